/*
 * Holds the fixed table of exporters and answers lookups into it by component description, by kind
 * or by subtype. It also keeps settings for each exporter: built-in presets by name, and the
 * last-used settings in the user defaults. Each lookup walks exporters() in table order and takes
 * the first match, so the table's order is both the dialog's order and what settles ties.
 * Extensions come from the blank-padded four-character code, except that an image sequence's
 * settings may choose another format.
 */
#include "platform/mvkit/export/exporter.h"

#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/atoms/four_char_code.h"

#include <map>

std::string MVExporterDescription::fileNameExtension() const
{
    std::string text;
    // Reads the code from its high byte down, dropping blanks and NULs wherever they fall: 'mov '
    // gives "mov" and 'png ' gives "png".
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((fileExtension >> shift) & 0xFF);
        if (c != ' ' && c != '\0')
            text.push_back(c);
    }
    return text;
}

std::string MVExporterDescription::fileNameExtension(const HXPropertyList::Dictionary& settings) const
{
    auto format = settings.find("MVExpImageFormat");
    if (kind != MVExporterKind::ImageSequence || format == settings.end())
        return fileNameExtension();
    // The format may be stored as a four-character string or as its number; both become the same
    // code before the comparisons below.
    uint32_t code = format->second.isString() ? MVOSTypeForString(format->second.stringValue())
                                              : uint32_t(format->second.integerValue());
    if (code == MVImageFormatJPEG)
        return "jpg";
    if (code == MVImageFormatTIFF)
        return "tif";
    // PNG, and any format not named above, keeps the table's extension, "png".
    return fileNameExtension();
}

const std::vector<MVExporterDescription>& MVExporter::exporters()
{
    constexpr uint32_t movieFlags = MVCanMovieExportFiles;
    // Built once, on the first call. The two trailing flags say whether the kind needs pictures or
    // sound; appliesTo checks them so that kinds with nothing to write are not offered.
    static const std::vector<MVExporterDescription> list = {
        { MVMovieExportType, MVFourCC("MooV"), MVExporterManufacturer, movieFlags, MVExporterKind::Movie,
            "Movie", MVFourCC("mov "), false, false },
        { MVMovieExportType, MVFourCC("mpg4"), MVExporterManufacturer, movieFlags, MVExporterKind::MPEG4,
            "MPEG-4", MVFourCC("mp4 "), false, false },
        { MVMovieExportType, MVFourCC("M4V "), MVExporterManufacturer, movieFlags, MVExporterKind::Phone,
            "Movie for Phone", MVFourCC("m4v "), true, false },
        { MVMovieExportType, MVFourCC("M4A "), MVExporterManufacturer, movieFlags, MVExporterKind::AudioOnly,
            "Sound to MPEG-4 Audio", MVFourCC("m4a "), false, true },
        { MVMovieExportType, MVFourCC("WAVE"), MVExporterManufacturer, movieFlags, MVExporterKind::Wave,
            "Sound to Wave", MVFourCC("wav "), false, true },
        { MVMovieExportType, MVFourCC("grex"), MVExporterManufacturer, movieFlags,
            MVExporterKind::ImageSequence, "Movie to Image Sequence", MVFourCC("png "), true, false },
    };
    return list;
}

std::optional<MVExporterDescription> MVExporter::findExporter(
    uint32_t type, uint32_t subType, uint32_t manufacturer, uint32_t flags, uint32_t flagsMask)
{
    for (const auto& e : exporters()) {
        // A zero type, subtype or manufacturer matches anything, and a zero flagsMask makes the
        // flags test pass. So findExporter(0, 0, 0, 0, 0) returns the first exporter listed, the
        // movie exporter.
        if (type && e.componentType != type)
            continue;
        if (subType && e.componentSubType != subType)
            continue;
        if (manufacturer && e.componentManufacturer != manufacturer)
            continue;
        if ((e.componentFlags & flagsMask) != (flags & flagsMask))
            continue;
        return e;
    }
    return std::nullopt;
}

const MVExporterDescription& MVExporter::exporterOfKind(MVExporterKind kind)
{
    // Every kind has an entry in the table; a kind without one falls back to the first exporter,
    // the movie exporter.
    for (const auto& e : exporters())
        if (e.kind == kind)
            return e;
    return exporters().front();
}

std::optional<MVExporterDescription> MVExporter::exporterWithSubType(uint32_t subType)
{
    // Flags are not compared here: the zero mask makes every exporter pass the flag test.
    return findExporter(MVMovieExportType, subType, 0, 0, 0);
}

namespace {

constexpr const char* kMostRecentSettings = "MVExporterMostRecentSettings";

std::string subTypeKey(const MVExporterDescription& exporter)
{
    // Stored settings are keyed by the subtype's text form rather than by the exporter's name.
    return MVStringForOSType(exporter.componentSubType);
}

using Presets = std::vector<std::pair<std::string, HXPropertyList::Dictionary>>;

// Movie and ImageSequence get the empty list, so they offer no preset names. Example: the High
// picture preset, 500000 bytes a second, is 4 Mbit/s of video.
const Presets& presetsOf(const MVExporterDescription& exporter)
{
    // Data rates in bytes a second.
    static const Presets picture = {
        { "Low", { { "MVExpVideoDataRate", int64_t(48000) }, { "MVExpAudioDataRate", int64_t(8000) } } },
        { "Medium", { { "MVExpVideoDataRate", int64_t(125000) }, { "MVExpAudioDataRate", int64_t(16000) } } },
        { "High", { { "MVExpVideoDataRate", int64_t(500000) }, { "MVExpAudioDataRate", int64_t(24000) } } },
    };
    static const Presets sound = {
        { "Low", { { "MVExpAudioDataRate", int64_t(8000) } } },
        { "Medium", { { "MVExpAudioDataRate", int64_t(16000) } } },
        { "High", { { "MVExpAudioDataRate", int64_t(32000) } } },
    };
    static const Presets wave = {
        { "Mono", { { "MVExpAudioNumChannels", int64_t(1) } } },
        { "Stereo", { { "MVExpAudioNumChannels", int64_t(2) } } },
    };
    static const Presets none;
    switch (exporter.kind) {
    case MVExporterKind::MPEG4:
    case MVExporterKind::Phone:
        return picture;
    case MVExporterKind::AudioOnly:
        return sound;
    case MVExporterKind::Wave:
        return wave;
    default:
        return none;
    }
}

} // namespace

std::optional<HXPropertyList::Dictionary> MVExporter::mostRecentSettings(
    const MVExporterDescription& exporter)
{
    auto all = HXUserDefaults::standardUserDefaults().dictionaryForKey(kMostRecentSettings);
    auto it = all.find(subTypeKey(exporter));
    // An entry that is missing, or that is not a dictionary, counts as never used.
    if (it == all.end() || !it->second.isDictionary())
        return std::nullopt;
    return it->second.dictionaryValue();
}

void MVExporter::setMostRecentSettings(
    const MVExporterDescription& exporter, const HXPropertyList::Dictionary& settings)
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Reads the whole dictionary, replaces one exporter's entry and writes it all back, so the
    // other exporters' entries are kept. The new settings replace the old entry whole; they are
    // not merged with it.
    auto all = defaults.dictionaryForKey(kMostRecentSettings);
    all[subTypeKey(exporter)] = settings;
    defaults.setObject(HXPropertyList(std::move(all)), kMostRecentSettings);
}

std::vector<std::string> MVExporter::presetNames(const MVExporterDescription& exporter)
{
    std::vector<std::string> names;
    // Names come back in the preset table's order: Low, Medium, High, or Mono, Stereo.
    for (const auto& [name, settings] : presetsOf(exporter))
        names.push_back(name);
    return names;
}

std::optional<HXPropertyList::Dictionary> MVExporter::namedPresetSettings(
    const MVExporterDescription& exporter, const std::string& name)
{
    // Names compare exactly, case included; an unknown name, or an exporter with no presets, gives
    // nothing.
    for (const auto& [preset, settings] : presetsOf(exporter))
        if (preset == name)
            return settings;
    return std::nullopt;
}
