/*
 * Finds one element of an XMP packet by plain text search rather than by XML parsing, then reads
 * or rewrites its text in place. findStartTag and findElement produce a Span of byte offsets: one
 * covering the whole element and one covering the text inside it or inside its first rdf:li item.
 * The public functions either cut that text out and resolve its references with unescaped, or
 * splice escaped new text into a copy of the packet. Every offset refers to the packet as passed
 * in.
 */
#include "platform/mvkit/xmp_packet.h"

#include "platform/basekit/strings.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Where an element's text lies in the packet, and where the whole element does.
struct Span {
    // The element range is half-open, from its '<' to just past its closing tag; the text range is
    // the half-open run of characters between tags.
    size_t elementBegin = 0;
    size_t elementEnd = 0;
    size_t textBegin = 0;
    size_t textEnd = 0;
};

// Checks whether the character at `at` can end a tag name, so that "<dc:title" does not match
// "<dc:titles"; returns false past the end.
bool endsName(std::string_view packet, size_t at)
{
    if (at >= packet.size())
        return false;
    char c = packet[at];
    return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/';
}

// The first start tag `<name ...>` at or after `from` that is not empty (`<name/>`); npos when none.
// `contentBegin` is set to the position after its '>'.
size_t findStartTag(std::string_view packet, std::string_view name, size_t from, size_t& contentBegin)
{
    std::string open = "<" + std::string(name);
    for (size_t at = packet.find(open, from); at != std::string_view::npos; at = packet.find(open, at + 1)) {
        if (!endsName(packet, at + open.size()))
            continue;
        // The first match whose name ends properly decides the result: if it is self-closing, npos
        // is returned rather than searching further.
        size_t close = packet.find('>', at);
        if (close == std::string_view::npos)
            return std::string_view::npos;
        if (packet[close - 1] == '/')
            return std::string_view::npos; // an empty element holds no text to change
        contentBegin = close + 1;
        return at;
    }
    return std::string_view::npos;
}

std::optional<Span> findElement(std::string_view packet, std::string_view element)
{
    Span span;
    size_t contentBegin = 0;
    span.elementBegin = findStartTag(packet, element, 0, contentBegin);
    if (span.elementBegin == std::string_view::npos)
        return std::nullopt;
    std::string closing = "</" + std::string(element) + ">";
    size_t contentEnd = packet.find(closing, contentBegin);
    if (contentEnd == std::string_view::npos)
        return std::nullopt;
    span.elementEnd = contentEnd + closing.size();
    std::string_view content = packet.substr(contentBegin, contentEnd - contentBegin);
    // Content with no '<' is plain text: `<dc:format>video/mp4</dc:format>` gives the span of
    // "video/mp4".
    if (content.find('<') == std::string_view::npos) {
        span.textBegin = contentBegin;
        span.textEnd = contentEnd;
        return span;
    }
    // A list: the text of its first item.
    size_t itemBegin = 0;
    // Otherwise the content must hold an rdf:li item that starts before the element's end and
    // whose own text has no markup; anything else counts as not found.
    size_t item = findStartTag(packet, "rdf:li", contentBegin, itemBegin);
    if (item == std::string_view::npos || item >= contentEnd)
        return std::nullopt;
    size_t itemEnd = packet.find("</rdf:li>", itemBegin);
    if (itemEnd == std::string_view::npos || itemEnd > contentEnd
        || packet.substr(itemBegin, itemEnd - itemBegin).find('<') != std::string_view::npos)
        return std::nullopt;
    span.textBegin = itemBegin;
    span.textEnd = itemEnd;
    return span;
}

// A character reference's character as UTF-8; nothing for a surrogate or a number past Unicode.
std::optional<std::string> characterOf(unsigned long c)
{
    if (c == 0 || c > 0x10FFFF)
        return std::nullopt;
    std::u16string units;
    // Code points past the Basic Multilingual Plane become a surrogate pair: for 0x1F600, 0xF600
    // >> 10 = 0x3D gives 0xD83D and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
    if (c >= 0x10000)
        units = { char16_t(0xD800 + ((c - 0x10000) >> 10)), char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)) };
    else
        units = { char16_t(c) };
    return HXString::utf8FromUTF16(units);
}

// Resolves the five named XML entities and decimal or hexadecimal references; any other '&'
// sequence is copied unchanged, so "&nbsp;" stays as it is.
std::string unescaped(std::string_view text)
{
    static const std::pair<std::string_view, char> named[]
        = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        // A reference is tried only when its ';' lies at most ten characters after the '&'.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        std::string_view name = text.substr(i + 1, semicolon - i - 1);
        bool known = false;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            // The whole digit string must be consumed: "&#x41;" yields 'A', while "&#12a;" is kept
            // as text.
            unsigned long c = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            auto character = !digits.empty() && end && *end == 0 ? characterOf(c) : std::nullopt;
            if (character) {
                out += *character;
                known = true;
            }
        } else {
            for (const auto& [entity, c] : named)
                if (name == entity) {
                    out += c;
                    known = true;
                }
        }
        if (known)
            i = semicolon;
        else
            out += text[i];
    }
    return out;
}

// Escapes only '&', '<' and '>'; quotes stay as they are, which suffices for element content.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace

std::optional<std::string> MVXMPElementText(std::string_view packet, std::string_view element)
{
    auto span = findElement(packet, element);
    if (!span)
        return std::nullopt;
    return unescaped(packet.substr(span->textBegin, span->textEnd - span->textBegin));
}

std::optional<std::string> MVXMPReplacingElementText(
    std::string_view packet, std::string_view element, const std::string& text)
{
    auto span = findElement(packet, element);
    if (!span)
        return std::nullopt;
    std::string out(packet);
    // An empty text removes the element from its start tag through its closing tag, list and all.
    if (text.empty())
        out.erase(span->elementBegin, span->elementEnd - span->elementBegin);
    else
        out.replace(span->textBegin, span->textEnd - span->textBegin, escaped(text));
    return out;
}
