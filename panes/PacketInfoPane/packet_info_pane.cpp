/*
 * Builds the rows of the packet information pane for a hint track. The text comes from the track's
 * stored "hinf" user data or, when there is none, from "hinf" atoms that MVPHintInfoFromSamples
 * builds by walking every RTP hint sample and the track's SDP. MVPHintRowsFromData reads those
 * atoms back, formats each value through the localized "bytes", "milliseconds" and "bits/sec"
 * formats and returns the rows in a fixed key order. The pane lays them out as label and value
 * cells in a two-column matrix when inspection starts. The factory offers the pane only for tracks
 * that MVPTrackIsHinted accepts.
 */
#include "packet_info_pane.h"

#include "pane_views.h"

#include "platform/mvkit/track.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/text_field_cell.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kHintInfo = MVFourCC("hinf");
constexpr uint32_t kHintMediaType = MVFourCC("hint");

// Big-endian read: bytes 00 00 01 2C give 300. The caller must make sure four bytes exist at `at`.
uint32_t readBE32(const MVBytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

// `format` with its one integer placeholder replaced by `value` (64-bit: totals may pass 2^31).
std::string formatInteger(const std::string& format, int64_t value)
{
    // The first placeholder found, in this order, is replaced: "%d bytes" with 1500 gives "1500
    // bytes". A format with no placeholder is returned unchanged, without the value.
    for (const char* placeholder : { "%lld", "%ld", "%d", "%u", "%i" }) {
        size_t at = format.find(placeholder);
        if (at != std::string::npos)
            return format.substr(0, at) + std::to_string(value) + format.substr(at + std::strlen(placeholder));
    }
    // Only an empty format falls back to the bare number.
    return format.empty() ? std::to_string(value) : format;
}

uint16_t readBE16(const MVBytes& b, size_t at)
{
    return uint16_t((uint16_t(b[at]) << 8) | uint16_t(b[at + 1]));
}

void appendBE32(MVBytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

// Writes an atom header (size, then the four characters of `type`) followed by the payload. A
// 4-byte payload gives size 12. `type` must have at least four characters.
void appendAtom(MVBytes& out, const char* type, const MVBytes& payload)
{
    appendBE32(out, uint32_t(8 + payload.size()));
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(type[i]));
    out.insert(out.end(), payload.begin(), payload.end());
}

// The sizes of the packets an RTP hint sample describes (RTP header included); nothing when the sample is
// not one.
std::optional<std::vector<uint32_t>> packetSizes(const MVBytes& sample)
{
    // The packet count is at offset 0, and the packet entries start at offset 4.
    if (sample.size() < 4)
        return std::nullopt;
    std::vector<uint32_t> sizes;
    const uint16_t packets = readBE16(sample, 0);
    size_t at = 4;
    for (uint16_t p = 0; p < packets; ++p) {
        // Relative time (4), header info (2), sequence number (2), flags (2), entry count (2).
        if (sample.size() - at < 12)
            return std::nullopt;
        const uint16_t flags = readBE16(sample, at + 8);
        const uint16_t entries = readBE16(sample, at + 10);
        at += 12;
        // The extra block's length counts its own 4-byte size field, so anything under 4 is
        // rejected rather than looping in place.
        if (flags & 0x4) { // extra information, sized
            if (sample.size() - at < 4)
                return std::nullopt;
            uint32_t extra = readBE32(sample, at);
            if (extra < 4 || extra > sample.size() - at)
                return std::nullopt;
            at += extra;
        }
        // Each packet starts at 12 bytes for the RTP header. An immediate entry of 5 bytes plus a
        // sample entry of 1000 gives 1017.
        uint32_t size = 12;
        for (uint16_t e = 0; e < entries; ++e) {
            if (sample.size() - at < 16)
                return std::nullopt;
            switch (sample[at]) {
            case 0: break; // nothing
            case 1: size += std::min<uint32_t>(sample[at + 1], 14); break; // immediate bytes
            case 2: // from a sample
            case 3: size += readBE16(sample, at + 2); break; // from a sample description
            // One unknown entry type rejects the whole sample, and with it the whole track's
            // derived information.
            default: return std::nullopt;
            }
            at += 16;
        }
        sizes.push_back(size);
    }
    // A sample that declares zero packets yields an empty list, not nothing.
    return sizes;
}

// The payload number and name the track's SDP gives ("a=rtpmap:96 H264/90000").
std::optional<std::pair<uint32_t, std::string>> payloadOfSDP(const MVTrack& track)
{
    // Only the first "hnti" item is searched, as plain text.
    auto hnti = MVUserDataGetItem(track.userData(), MVFourCC("hnti"), 1);
    if (!hnti)
        return std::nullopt;
    std::string text(hnti->begin(), hnti->end());
    size_t at = text.find("a=rtpmap:");
    if (at == std::string::npos)
        return std::nullopt;
    at += 9;
    size_t space = text.find(' ', at);
    size_t end = text.find_first_of("\r\n", at);
    if (space == std::string::npos || (end != std::string::npos && space > end))
        return std::nullopt;
    // The name runs from after the space to the line end. "a=rtpmap:96 H264/90000\r\n" gives (96,
    // "H264/90000"). The 255 limit matches the one-byte length that "payt" stores.
    std::string name = text.substr(space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
    if (name.empty() || name.size() > 255)
        return std::nullopt;
    char* stop = nullptr;
    unsigned long number = std::strtoul(text.c_str() + at, &stop, 10);
    // No digits right after "a=rtpmap:" means no payload.
    if (stop == text.c_str() + at)
        return std::nullopt;
    return std::pair { uint32_t(number), name };
}

} // namespace

std::optional<MVBytes> MVPHintInfoFromSamples(const MVTrack& track)
{
    auto media = track.media();
    // A positive time scale is required because every duration below is divided by it.
    if (track.mediaType() != kHintMediaType || !media || media->sampleCount() == 0 || media->timeScale() <= 0)
        return std::nullopt;
    const double scale = media->timeScale();
    uint64_t packets = 0, total = 0;
    uint32_t largest = 0;
    int64_t longest = 0;
    std::map<int64_t, uint64_t> bytesPerSecond;
    for (int64_t i = 0; i < media->sampleCount(); ++i) {
        auto bytes = media->sampleBytes(i);
        auto sizes = bytes ? packetSizes(*bytes) : std::nullopt;
        if (!sizes)
            return std::nullopt;
        const int64_t start = media->sampleTime(i);
        // A sample lasts until the next sample starts. The last sample lasts until the media's
        // duration.
        const int64_t end = i + 1 < media->sampleCount() ? media->sampleTime(i + 1) : media->duration();
        longest = std::max(longest, end - start);
        for (uint32_t size : *sizes) {
            ++packets;
            total += size;
            largest = std::max(largest, size);
            // All of a sample's packets are counted in the whole second in which the sample
            // starts. At time scale 90000, a start of 135000 falls in second 1.
            bytesPerSecond[int64_t(double(start) / scale)] += size;
        }
    }
    uint64_t peak = 0;
    for (const auto& [second, bytes] : bytesPerSecond)
        peak = std::max(peak, bytes);
    MVBytes hinf;
    auto atom32 = [&](const char* type, std::initializer_list<uint32_t> values) {
        MVBytes payload;
        for (uint32_t v : values)
            appendBE32(payload, v);
        appendAtom(hinf, type, payload);
    };
    // The count is capped at INT32_MAX because MVPHintRowsFromData reads it back as a signed
    // 32-bit value.
    atom32("npck", { uint32_t(std::min<uint64_t>(packets, INT32_MAX)) });
    atom32("pmax", { largest });
    // The longest sample in milliseconds, rounded: 300 units at time scale 600 gives 500.
    atom32("dmax", { uint32_t(std::llround(double(longest) * 1000 / scale)) });
    atom32("totl", { uint32_t(std::min<uint64_t>(total, UINT32_MAX)) });
    // The period is fixed at 1000 ms, which is the only period MVPHintRowsFromData shows. The rate
    // is the busiest second's bytes times 8.
    atom32("maxr", { 1000, uint32_t(std::min<uint64_t>(peak * 8, UINT32_MAX)) });
    if (auto payload = payloadOfSDP(track)) {
        MVBytes bytes;
        appendBE32(bytes, payload->first);
        bytes.push_back(uint8_t(payload->second.size()));
        bytes.insert(bytes.end(), payload->second.begin(), payload->second.end());
        // "payt" holds the 4-byte payload number, a 1-byte name length and the name. It is written
        // only when the SDP yields both number and name.
        appendAtom(hinf, "payt", bytes);
    }
    return hinf;
}

bool MVPTrackIsHinted(const MVTrack& track)
{
    // Stored hint information is checked first. The fallback reads and parses every sample, so it
    // runs only when none is stored.
    return track.mediaType() == kHintMediaType
        && (MVUserDataCountItems(track.userData(), kHintInfo) > 0 || MVPHintInfoFromSamples(track));
}

MVPHintRows MVPHintRowsFromData(
    const MVBytes& data, double durationSeconds, const std::function<std::string(const std::string&)>& formats)
{
    std::map<std::string, std::string> values;
    size_t offset = 0;
    // The loop needs more than a bare 8-byte header left. A bad size stops reading entirely,
    // because the next atom's position cannot be known.
    while (data.size() - offset > 8) {
        uint32_t size = readBE32(data, offset);
        if (size < 8 || size > data.size() - offset)
            break;
        uint32_t type = readBE32(data, offset + 4);
        // Values are read only where the atom holds them.
        auto has = [&](size_t end) { return size >= end; };
        auto at = [&](size_t position) { return readBE32(data, offset + position); };
        if (type == MVFourCC("npck") && has(12)) {
            // The packet count is shown as a plain number, without a format.
            values[kMVPHintPacketCountKey] = std::to_string(int32_t(at(8)));
        } else if (type == MVFourCC("pmax") && has(12)) {
            values[kMVPHintMaxPacketSizeKey] = formatInteger(formats("bytes"), int32_t(at(8)));
        } else if (type == MVFourCC("dmax") && has(12)) {
            values[kMVPHintMaxPacketDurationKey] = formatInteger(formats("milliseconds"), int32_t(at(8)));
        } else if (type == MVFourCC("maxr") && has(16)) {
            // Only a 1000 ms period is shown as bits per second. Any other period is skipped.
            if (at(8) == 1000)
                values[kMVPHintMaxBitRateKey] = formatInteger(formats("bits/sec"), int32_t(at(12)));
        } else if (type == MVFourCC("totl") && has(12)) {
            if (durationSeconds > 0) {
                // Bits are computed in 64 bits because bytes times 8 can pass 2^32. For example,
                // 1,000,000 bytes over 10 s gives 800000. A duration of zero leaves out the row.
                int64_t bits = int64_t(at(8)) * 8;
                values[kMVPHintAverageBitRateKey]
                    = formatInteger(formats("bits/sec"), int64_t(std::llround(double(bits) / durationSeconds)));
            }
        } else if (type == MVFourCC("payt") && has(13)) {
            // The name's length is at offset 12 and the name starts at 13. The payload number at
            // offset 8 is not shown.
            size_t length = data[offset + 12];
            if (13 + length <= size) {
                std::string name(data.begin() + long(offset + 13), data.begin() + long(offset + 13 + length));
                bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
                if (ascii)
                    values[kMVPHintPayloadTypeKey] = name;
            }
        }
        // When an atom type repeats, the later atom's value replaces the earlier one.
        offset += size;
    }
    MVPHintRows rows;
    // Rows follow this fixed key order whatever the atom order in the data. Keys with no value
    // produce no row.
    for (const char* key : { kMVPHintPacketCountKey, kMVPHintMaxPacketSizeKey, kMVPHintMaxPacketDurationKey,
             kMVPHintMaxBitRateKey, kMVPHintAverageBitRateKey, kMVPHintPayloadTypeKey }) {
        auto it = values.find(key);
        if (it != values.end())
            rows.emplace_back(key, it->second);
    }
    return rows;
}

MVPPacketInfoPane::MVPPacketInfoPane(std::shared_ptr<MVTrack> track, std::shared_ptr<HXBundle> bundle)
    : _track(std::move(track))
    , _bundle(std::move(bundle))
{
}

std::shared_ptr<HXView> MVPPacketInfoPane::view()
{
    if (_view)
        return _view;
    // Every cell is a plain, non-editable, borderless text cell.
    auto prototype = [] {
        auto cell = std::make_shared<HXTextFieldCell>();
        cell->setEditable(false);
        cell->setSelectable(false);
        cell->setDrawsBackground(false);
        cell->setBordered(false);
        cell->setBezeled(false);
        return std::static_pointer_cast<HXCell>(cell);
    };
    // The matrix starts with no rows and two columns. configureViewForHints adds the rows.
    _view = std::make_shared<HXMatrix>(HXRect { {}, { 544, 255 } }, HXTrackModeMatrix, prototype, 0, 2);
    _view->setAllowsEmptySelection(true);
    // Each column is half of the 544-point width. The matrix's own row height is kept when it is
    // positive, and 17 is used otherwise.
    _view->setCellSize({ 272, _view->cellSize().height > 0 ? _view->cellSize().height : 17 });
    return _view;
}

void MVPPacketInfoPane::startInspection()
{
    MVPHintRows rows;
    auto hinf = MVUserDataGetItem(_track->userData(), kHintInfo, 1);
    if (!hinf)
        hinf = MVPHintInfoFromSamples(*_track);
    if (hinf) {
        double seconds = 0;
        if (!MVGetTimeInterval(_track->range().duration, &seconds))
            seconds = 0;
        rows = MVPHintRowsFromData(*hinf, seconds, [this](const std::string& key) { return MVPLocalizedString(_bundle, key); });
    }
    configureViewForHints(rows);
}

void MVPPacketInfoPane::configureViewForHints(const MVPHintRows& hints)
{
    // Builds the matrix if view() has not been called yet.
    view();
    // One row per hint: labels are right-aligned and localized from the key, and values are
    // left-aligned and already formatted.
    _view->renewRows(long(hints.size()), 2);
    for (size_t i = 0; i < hints.size(); ++i) {
        auto label = _view->cellAtRowColumn(long(i), 0);
        auto value = _view->cellAtRowColumn(long(i), 1);
        label->setStringValue(MVPLocalizedString(_bundle, hints[i].first));
        label->setAlignment(HXRightTextAlignment);
        value->setStringValue(hints[i].second);
        value->setAlignment(HXLeftTextAlignment);
    }
    _view->setNeedsDisplay(true);
}

bool MVPPacketInfoPaneFactory::canInspectObject(const MVPInspectedObject& object)
{
    return object.isTrack() && MVPTrackIsHinted(*object.track());
}

std::shared_ptr<MVPPropertyInspector> MVPPacketInfoPaneFactory::propertyInspectorForObject(const MVPInspectedObject& object)
{
    // Only tracks are accepted here. Whether the track is hinted is decided in canInspectObject.
    if (!object.isTrack())
        return nullptr;
    return std::make_shared<MVPPacketInfoPane>(object.track(), bundle());
}
