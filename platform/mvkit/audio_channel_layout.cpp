/*
 * Converts audio channel layouts between their stored big-endian record and the in-memory struct,
 * reads and writes them through a track's sound sample descriptions, and works out channel counts
 * from MPEG-4 audio configurations. Reading goes from the track's media to its first sound
 * description, through the parsed sound fields to the 'chan' extension, whose payload after four
 * version and flag bytes is the record. Writing runs the other way over a copy of the media state,
 * which is restored only when a description changed. A fixed table of known tags drives tag
 * expansion, the reverse lookup from labels to a tag, and label naming.
 */
#include "platform/mvkit/audio_channel_layout.h"

#include "platform/mvkit/atoms/sample_description.h"
#include "platform/mvkit/media.h"
#include "platform/mvkit/playback/decoder_configuration.h"
#include "platform/mvkit/track.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kChanType = MVFourCC("chan");
constexpr uint32_t kSoundType = MVFourCC("soun");

// The caller must ensure four bytes exist at `at`; no bounds check is made here.
uint32_t readBE32(const MVBytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}

void appendBE32(MVBytes& b, uint32_t v)
{
    // Shifts 24, 16, 8, 0 emit the most significant byte first, so 0x00650002 appends 00 65 00 02.
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

// The labels of the layout tags the library knows, in channel order.
const std::map<uint32_t, std::vector<uint32_t>>& knownTags()
{
    // A function-local static, built once on first use; both the tag expansion and the reverse
    // label lookup read this same table.
    static const std::map<uint32_t, std::vector<uint32_t>> tags {
        { MVChannelLayoutTagMono, { 42 } },
        { MVChannelLayoutTagStereo, { 1, 2 } },
        { 0x670002, { 38, 39 } }, // matrix stereo
        { 0x6C0004, { 1, 2, 5, 6 } }, // quadraphonic
        { 0x790006, { 1, 2, 3, 4, 5, 6 } }, // 5.1
        { 0x7E0008, { 1, 2, 3, 4, 5, 6, 7, 8 } }, // 7.1 with front centre speakers
        { 0x800008, { 1, 2, 3, 4, 5, 6, 33, 34 } }, // 7.1 with rear speakers
    };
    return tags;
}

// The tag stays at its default of UseChannelDescriptions, so callers that expand a tag or bitmap
// set the tag themselves; each description has flags 0 and zero coordinates.
MVAudioChannelLayout layoutOfLabels(const std::vector<uint32_t>& labels)
{
    MVAudioChannelLayout layout;
    for (uint32_t label : labels)
        layout.descriptions.push_back({ label, 0, {} });
    return layout;
}

// The first sound description of the track's media and its parsed fields.
const MVSampleDescription* firstSoundDescription(const MVTrack& track)
{
    const auto& media = track.media();
    // Null when the track has no media, the media is not sound, or it has no descriptions.
    if (!media || media->mediaType() != kSoundType || media->sampleDescriptions().empty())
        return nullptr;
    return &media->sampleDescriptions().front();
}

} // namespace

std::optional<MVAudioChannelLayout> MVAudioChannelLayoutFromRecord(const MVBytes& record)
{
    // Twelve bytes cover the tag, bitmap and count; any less cannot hold a header.
    if (record.size() < 12)
        return std::nullopt;
    MVAudioChannelLayout layout;
    layout.tag = readBE32(record, 0);
    layout.bitmap = readBE32(record, 4);
    uint32_t count = readBE32(record, 8);
    // Dividing the spare bytes rather than multiplying the count keeps a huge count from
    // overflowing; for a 52-byte record (52 - 12) / 20 = 2, so a count of 3 is rejected. Bytes
    // past the last counted description are ignored.
    if (count > (record.size() - 12) / 20)
        return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = 12 + size_t(i) * 20;
        MVAudioChannelDescription d;
        d.label = readBE32(record, at);
        d.flags = readBE32(record, at + 4);
        for (size_t c = 0; c < 3; ++c)
            d.coordinates[c] = std::bit_cast<float>(readBE32(record, at + 8 + c * 4));
        layout.descriptions.push_back(d);
    }
    return layout;
}

// Writes exactly the layout that the record parser reads, with no version or flags; each
// description adds 20 bytes.
MVBytes MVAudioChannelLayoutRecord(const MVAudioChannelLayout& layout)
{
    MVBytes out;
    appendBE32(out, layout.tag);
    appendBE32(out, layout.bitmap);
    appendBE32(out, uint32_t(layout.descriptions.size()));
    for (const auto& d : layout.descriptions) {
        appendBE32(out, d.label);
        appendBE32(out, d.flags);
        for (float c : d.coordinates)
            appendBE32(out, std::bit_cast<uint32_t>(c));
    }
    return out;
}

std::optional<MVAudioChannelLayout> MVAudioChannelLayoutOfDescription(const MVSampleDescription& description)
{
    auto sound = MVParseSoundSampleDescription(description);
    if (!sound)
        return std::nullopt;
    // Only the first 'chan' extension of at least four bytes counts: every path inside the loop
    // returns once one is found.
    for (const auto& extension : sound->extensions) {
        if (extension.type != kChanType || extension.payload.size() < 4)
            continue;
        auto layout = MVAudioChannelLayoutFromRecord(MVBytes(extension.payload.begin() + 4, extension.payload.end()));
        // A failed parse returns nothing, and a layout that already lists its descriptions is
        // returned as stored.
        if (!layout || layout->tag == MVChannelLayoutTagUseChannelDescriptions)
            return layout;
        auto expanded = layout->tag == MVChannelLayoutTagUseChannelBitmap ? MVAudioChannelLayoutForBitmap(layout->bitmap)
                                                                          : MVAudioChannelLayoutForTag(layout->tag);
        // When expansion succeeds, the stored descriptions and bitmap are replaced by the
        // library's; an unknown tag with no descriptions gives nothing.
        if (!expanded && !layout->descriptions.empty())
            return layout; // a tag we do not know, with its channels described as well
        return expanded;
    }
    return std::nullopt;
}

namespace {

// The channels an MPEG-4 audio configuration states, and whether SBR may be in the stream: HE-AAC, whose
// parametric stereo makes two channels of a configuration that states one.
struct MPEG4AudioConfiguration {
    int channels = 0;
    bool plain = false; // AAC without SBR: it decodes to the channels stated
};

MPEG4AudioConfiguration readMPEG4AudioConfiguration(const MVSampleDescription& description)
{
    auto esds = MVSampleDescriptionExtension(description, MVFourCC("esds"));
    if (!esds)
        return {};
    auto stream = MVParseElementaryStreamDescriptor(*esds);
    if (!stream)
        return {};
    const MVBytes& config = stream->decoderSpecificInfo;
    size_t bit = 0;
    // Reads `count` bits most significant first, advancing the shared cursor `bit`; it answers -1
    // once it runs past the data, and every later read also answers -1.
    auto read = [&config, &bit](int count) -> int {
        int value = 0;
        for (int i = 0; i < count; ++i, ++bit) {
            if (bit / 8 >= config.size())
                return -1;
            value = (value << 1) | ((config[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return value;
    };
    int objectType = read(5);
    // A 5-bit value of 31 is followed by six more bits added to 32.
    if (objectType == 31)
        objectType = 32 + read(6);
    int frequencyIndex = read(4);
    // An index of 15 is followed by 24 bits that are skipped, keeping the cursor aligned for the
    // channel field.
    if (frequencyIndex == 15)
        read(24);
    int channelConfiguration = read(4);
    // Short data makes these reads -1, and a configuration of 0 states no count, so both return
    // zero channels.
    if (objectType < 0 || channelConfiguration <= 0)
        return {};
    // Maps configurations 1 to 6 to themselves and 7 to 8; 8 and above give 0 channels.
    static const int channels[] = { 0, 1, 2, 3, 4, 5, 6, 8 };
    MPEG4AudioConfiguration result;
    result.channels = channelConfiguration < 8 ? channels[channelConfiguration] : 0;
    // AAC main, LC, SSR and LTP: the general configuration, then, where the rest of the bytes hold one,
    // the extension that says whether SBR is present.
    if (objectType < 1 || objectType > 4)
        return result;
    read(1); // frame length
    if (read(1) == 1) // depends on a core coder
        read(14);
    if (read(1) != 0) // extension flag: none with these object types
        return result;
    // The bits left after the cursor; the min keeps the subtraction from wrapping when the cursor
    // has passed the end. Example: bytes 12 10 read object type 2, index 4, configuration 2, then
    // three zero flag bits, leaving the cursor at 16 and rest 0, so the result is 2 channels,
    // plain.
    const size_t rest = config.size() * 8 - std::min(config.size() * 8, bit);
    if (rest >= 16 && read(11) == 0x2B7) {
        if (read(5) == 5 && read(1) != 0)
            return result; // SBR present
    }
    // Also reached when too few bits remain for the extension, or when its 11-bit value does not
    // match.
    result.plain = true;
    return result;
}

} // namespace

int MVMPEG4AudioChannelCount(const MVSampleDescription& description)
{
    return readMPEG4AudioConfiguration(description).channels;
}

int MVMPEG4AudioPlainChannelCount(const MVSampleDescription& description)
{
    auto configuration = readMPEG4AudioConfiguration(description);
    return configuration.plain ? configuration.channels : 0;
}

std::optional<int> MVTrackAudioChannelCount(const MVTrack& track)
{
    const auto* description = firstSoundDescription(track);
    if (!description)
        return std::nullopt;
    // The sound fields must parse even when the esds count is used instead of them.
    auto sound = MVParseSoundSampleDescription(*description);
    if (!sound)
        return std::nullopt;
    // A mono AAC stream in an MPEG-4 file has a description that says 2 channels.
    if (int stated = MVMPEG4AudioChannelCount(*description); stated > 0)
        return stated;
    // Used when no esds states a count.
    return int(sound->channelCount);
}

std::optional<MVAudioChannelLayout> MVTrackAudioChannelLayout(const MVTrack& track)
{
    const auto* description = firstSoundDescription(track);
    if (!description)
        return std::nullopt;
    // The media is sound, so its descriptions are read as sound descriptions (guessing the kind from
    // the bytes can take a long sound description for a video one).
    auto sound = MVParseSoundSampleDescription(*description);
    if (!sound)
        return std::nullopt;
    // Unlike the per-description reader, this returns the record as stored, without expanding a
    // tag or bitmap.
    for (const auto& extension : sound->extensions) {
        if (extension.type == kChanType && extension.payload.size() >= 4)
            return MVAudioChannelLayoutFromRecord(MVBytes(extension.payload.begin() + 4, extension.payload.end()));
    }
    return std::nullopt;
}

bool MVTrackSetAudioChannelLayout(MVTrack& track, const MVAudioChannelLayout& layout)
{
    const auto& media = track.media();
    if (!media || media->mediaType() != kSoundType)
        return false;
    // Four zero bytes for the version and flags go before the record.
    MVBytes payload(4, 0);
    MVBytes record = MVAudioChannelLayoutRecord(layout);
    payload.insert(payload.end(), record.begin(), record.end());
    auto state = media->state();
    bool changed = false;
    // Descriptions that do not parse as sound are left untouched; every other one has its existing
    // 'chan' extensions removed and the new one appended last.
    for (auto& description : state.descriptions) {
        auto sound = MVParseSoundSampleDescription(description);
        if (!sound)
            continue;
        std::erase_if(sound->extensions, [](const MVRawAtom& a) { return a.type == kChanType; });
        sound->extensions.push_back({ kChanType, payload });
        description.data = MVSerializeSoundSampleDescription(*sound);
        changed = true;
    }
    // Nothing is restored or announced when no description parsed.
    if (!changed)
        return false;
    media->restoreState(state);
    track.noteUserDataChanged();
    track.audioPropertyChanged("tlay");
    return true;
}

std::optional<std::string> MVAudioChannelLabelName(uint32_t label)
{
    static const std::map<uint32_t, const char*> names {
        { 0, "Unused" },
        { 1, "Left" },
        { 2, "Right" },
        { 3, "Center" },
        { 4, "LFE Screen" },
        { 5, "Left Surround" },
        { 6, "Right Surround" },
        { 7, "Left Center" },
        { 8, "Right Center" },
        { 9, "Center Surround" },
        { 10, "Left Surround Direct" },
        { 11, "Right Surround Direct" },
        { 12, "Top Center Surround" },
        { 33, "Rear Surround Left" },
        { 34, "Rear Surround Right" },
        { 35, "Left Wide" },
        { 36, "Right Wide" },
        { 37, "LFE 2" },
        { 38, "Left Total" },
        { 39, "Right Total" },
        { 42, "Mono" },
        { MVChannelLabelUnknown, "Unknown" },
    };
    auto it = names.find(label);
    if (it != names.end())
        return std::string(it->second);
    // Labels from the discrete base up to base + 0xFFFF are named by their offset: 0x10003 gives
    // "Discrete 3". Named labels are looked up first.
    if (label >= MVChannelLabelDiscrete0 && label <= MVChannelLabelDiscrete0 + 0xFFFF)
        return "Discrete " + std::to_string(label - MVChannelLabelDiscrete0);
    return std::nullopt;
}

std::optional<MVAudioChannelLayout> MVAudioChannelLayoutForTag(uint32_t tag)
{
    auto it = knownTags().find(tag);
    if (it == knownTags().end())
        return std::nullopt;
    auto layout = layoutOfLabels(it->second);
    layout.tag = tag;
    return layout;
}

std::optional<MVAudioChannelLayout> MVAudioChannelLayoutForBitmap(uint32_t bitmap)
{
    // An empty bitmap names no channels, so it gives nothing.
    if (bitmap == 0)
        return std::nullopt;
    std::vector<uint32_t> labels;
    // Bit n gives label n + 1, lowest bit first: bitmap 0xB (bits 0, 1, 3) gives labels 1, 2, 4.
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (bitmap & (1u << bit))
            labels.push_back(bit + 1);
    auto layout = layoutOfLabels(labels);
    // The bitmap is kept next to its expanded descriptions, so a record written from this layout
    // still carries it.
    layout.tag = MVChannelLayoutTagUseChannelBitmap;
    layout.bitmap = bitmap;
    return layout;
}

std::optional<uint32_t> MVAudioChannelLayoutTagForDescriptions(const std::vector<MVAudioChannelDescription>& descriptions)
{
    // Only labels are compared, position by position; flags and coordinates are ignored. Tags are
    // tried in ascending order, so the smallest matching tag wins.
    for (const auto& [tag, labels] : knownTags()) {
        if (labels.size() != descriptions.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < labels.size() && same; ++i)
            same = labels[i] == descriptions[i].label;
        if (same)
            return tag;
    }
    return std::nullopt;
}
