#pragma once
// The few simple elements of an XMP packet (the 'XMP_' item some writers put in a movie's user data beside
// its other texts) that repeat an annotation: "dc:title", "dc:creator" and the like. Only the element's own
// text or, for a list (rdf:Alt, rdf:Seq, rdf:Bag), its first item's text is read and changed; everything
// else of the packet is kept byte for byte. A packet that is not well formed around the element is left
// alone (read as lacking it).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The element's text, with the XML character references resolved; nothing when the packet lacks it.
std::optional<std::string> MVXMPElementText(std::string_view packet, std::string_view element);

// The packet with the element's text replaced by `text` (escaped as XML needs), or with the whole element
// removed when `text` is empty. Nothing when the packet lacks the element: then there is nothing to change.
std::optional<std::string> MVXMPReplacingElementText(
    std::string_view packet, std::string_view element, const std::string& text);

// The extended type of the top-level 'uuid' box in which MPEG-4 writers keep a file's XMP packet. A movie
// read from such a file keeps the packet in its user data instead, where it is saved with the movie.
inline constexpr std::array<uint8_t, 16> MVXMPBoxUUID { 0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C,
    0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC };
