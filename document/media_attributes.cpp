/*
 * Produces the texts of a movie info window's rows: source, track formats, file and playing frame
 * rates, data size and rate, current time and duration, normal and displayed size, streaming bit
 * rate and quality, the visual context, and annotations. Each row function returns nothing when
 * its row does not apply to the movie. MVPMovieDocument keeps the rows in _attributes, indexed by
 * the row constants, and creates them lazily in every update method, so any update may run first.
 * updateStaticAttributes fills the rows tied to the movie's content and size,
 * updateDynamicAttributes the playback rows, and updateCurrentSizeAttribute only the displayed
 * size. Each update posts kMVPMediaAttributesHaveChangedNotification with the document as object.
 */
#include "document/media_attributes.h"

#include "core/time_strings.h"
#include "document/movie_additions.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/atoms/sample_description.h"
#include "platform/mvkit/audio_channel_layout.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/metadata.h"
#include "platform/mvkit/playback/decoder_configuration.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <map>

namespace MVPMediaAttributes {

namespace {

constexpr const char* kMovieInfoTable = "MovieInfo";

std::string infoString(const char* key)
{
    // Keys are looked up in the "MovieInfo" strings table, not the default one.
    return HXLocalizedStringFromTable(key, kMovieInfoTable);
}

std::string printf1(const char* format, double value)
{
    char buffer[64];
    // snprintf truncates anything past 63 characters and always terminates the buffer.
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string sizeText(HXSize size)
{
    char buffer[64];
    // The int casts truncate fractional sizes: 640.7 x 360.2 prints as "640 x 360".
    std::snprintf(buffer, sizeof buffer, "%d x %d", int(size.width), int(size.height));
    return buffer;
}

void replaceAll(std::string& text, const std::string& marker, const std::string& value)
{
    // The next search starts past the inserted value, so text brought in by the replacement is
    // never rescanned for the marker.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

std::string localizedDecimalPoint(std::string text)
{
    // Every '.' is replaced, so this may only be given text whose dots are all decimal points;
    // "29.97" becomes "29,97" under a comma locale.
    const char* separator = std::localeconv()->decimal_point;
    if (separator && std::string(separator) != ".")
        replaceAll(text, ".", separator);
    return text;
}

std::shared_ptr<MVTrack> firstEnabledVideoTrack(const MVMovie& movie)
{
    // Tracks are checked in movie order; a visual track with no media or no samples does not
    // count.
    for (const auto& track : movie.tracks())
        if (track->isEnabled() && track->isVisual() && track->media() && track->media()->sampleCount() > 0)
            return track;
    return nullptr;
}

bool hasFrameRate(const MVMovie& movie)
{
    return firstEnabledVideoTrack(movie) != nullptr;
}

// Codec names of the sample formats the info window describes; others come from the decoding library.
std::string codecName(const MVSampleDescription& description, uint32_t mediaType)
{
    // The table is consulted first; formats missing from it go to the decoder configuration and
    // the codec library, and failing both, the four-character code itself is shown.
    static const std::map<uint32_t, const char*> names = {
        { MVFourCC("avc1"), "H.264" },
        { MVFourCC("avc3"), "H.264" },
        { MVFourCC("hvc1"), "HEVC" },
        { MVFourCC("hev1"), "HEVC" },
        { MVFourCC("mp4v"), "MPEG-4 Video" },
        { MVFourCC("jpeg"), "Photo - JPEG" },
        { MVFourCC("mjpa"), "Motion JPEG A" },
        { MVFourCC("mjpb"), "Motion JPEG B" },
        { MVFourCC("png "), "PNG" },
        { MVFourCC("mp4a"), "AAC" },
        { MVFourCC(".mp3"), "MPEG Layer 3" },
        { MVFourCC("ac-3"), "AC3" },
        { MVFourCC("lpcm"), "Linear PCM" },
        { MVFourCC("sowt"), "Linear PCM" },
        { MVFourCC("twos"), "Linear PCM" },
        { MVFourCC("in24"), "Linear PCM" },
        { MVFourCC("in32"), "Linear PCM" },
        { MVFourCC("fl32"), "Linear PCM" },
        { MVFourCC("fl64"), "Linear PCM" },
        { MVFourCC("raw "), "Linear PCM" },
        { MVFourCC("tx3g"), "Timed Text" },
        { MVFourCC("text"), "Text" },
    };
    if (auto it = names.find(description.format); it != names.end())
        return it->second;
    if (auto configuration = MVDecoderConfigurationForDescription(description, mediaType, nullptr)) {
        // The long codec name is preferred, with the short name as fallback.
        if (const AVCodecDescriptor* codec = avcodec_descriptor_get(AVCodecID(configuration->codecID)))
            return codec->long_name ? codec->long_name : codec->name;
    }
    return MVStringForOSType(description.format);
}

const MVSampleDescription* firstDescription(const MVTrack& track)
{
    // Only the first sample description of a track is ever described.
    if (!track.media() || track.media()->sampleDescriptions().empty())
        return nullptr;
    return &track.media()->sampleDescriptions().front();
}

std::string trackCodecName(const MVTrack& track)
{
    const MVSampleDescription* description = firstDescription(track);
    return description ? codecName(*description, track.mediaType()) : std::string();
}

// The codec's name, then its channels and rate with the locale's decimal separator.
std::string localizedAudioFormat(const std::string& codec, int channels, double rate)
{
    // The summary is built with an empty codec and localized alone, so a dot in a codec name such
    // as "H.264" is never turned into a separator.
    return codec + localizedDecimalPoint(MVAudioFormatSummary({}, channels, rate));
}

std::string audioFormatString(const MVTrack& track)
{
    const MVSampleDescription* description = firstDescription(track);
    if (!description)
        return {};
    std::string text = codecName(*description, track.mediaType());
    // Non-sound descriptions are shown as the codec name only.
    if (auto sound = MVParseSoundSampleDescription(*description)) {
        int channels = sound->channelCount;
        double rate = sound->sampleRate;
        // Compressed formats often leave the fields of the description at their defaults; the decoder
        // configuration reads the codec's own.
        if (auto configuration
            = MVDecoderConfigurationForDescription(*description, track.mediaType(), nullptr)) {
            if (configuration->channelCount > 0)
                channels = configuration->channelCount;
            if (configuration->sampleRate > 0)
                rate = configuration->sampleRate;
        }
        // A channel count stated in the MPEG-4 audio data overrides both the description's and the
        // decoder configuration's counts.
        if (int stated = MVMPEG4AudioChannelCount(*description); stated > 0)
            channels = stated;
        return localizedAudioFormat(text, channels, rate);
    }
    return text;
}

std::string videoFormatString(const MVTrack& track, std::optional<HXSize> size)
{
    const MVSampleDescription* description = firstDescription(track);
    if (!description)
        return {};
    std::string text = codecName(*description, track.mediaType());
    // A size appears only when the description has positive dimensions; a size given by the caller
    // replaces them in the text.
    if (auto video = MVParseVideoSampleDescription(*description);
        video && video->width > 0 && video->height > 0)
        text += ", " + sizeText(size.value_or(HXSize { double(video->width), double(video->height) }));
    return text;
}

bool isTrackOfInterestForFormat(const MVTrack& track)
{
    static const uint32_t types[] = { MVFourCC("soun"), MVFourCC("musi"), MVFourCC("vtrl"), MVFourCC("text"),
        MVFourCC("vide"), MVFourCC("flsh"), MVFourCC("strm") };
    return std::find(std::begin(types), std::end(types), track.mediaType()) != std::end(types);
}

// The annotation types in the order the info window lists them, with the user-data code and the last
// component of the reverse-DNS key that hold each.
struct AnnotationType {
    const char* userDataCode; // '©' codes as the annotations map writes them
    // Matched against the text after the last '.' of an "mdta" metadata key: a key "a.b.artist"
    // yields "artist".
    const char* keySuffix;
};

const std::vector<AnnotationType>& annotationTypes()
{
    // The position in this list is the index annotationStrings sorts by.
    static const std::vector<AnnotationType> types = {
        { "\xC2\xA9"
          "cpy",
            "copyright" },
        { "\xC2\xA9"
          "inf",
            "information" },
        { "\xC2\xA9"
          "ART",
            "artist" },
        { "\xC2\xA9"
          "prf",
            "performer" },
        { "\xC2\xA9"
          "alb",
            "album" },
        { "\xC2\xA9"
          "aut",
            "author" },
        { "\xC2\xA9"
          "com",
            "composer" },
        { "\xC2\xA9"
          "wrt",
            "writer" },
        { "\xC2\xA9"
          "dir",
            "director" },
        { "\xC2\xA9"
          "prd",
            "producer" },
        { "\xC2\xA9"
          "des",
            "description" },
        { "\xC2\xA9"
          "cmt",
            "comment" },
    };
    return types;
}

// Annotation texts by type index.
void addAnnotations(
    std::map<size_t, std::string>& out, const MVUserData& userData, const MVMetadata& metadata)
{
    const auto& types = annotationTypes();
    // User data is read first, so metadata of the same type, handled below, overwrites it.
    auto texts = MVUserDataAnnotations(userData);
    for (size_t i = 0; i < types.size(); ++i) {
        if (auto it = texts.find(types[i].userDataCode); it != texts.end() && !it->second.empty())
            out[i] = it->second;
    }
    for (const auto& item : metadata.items) {
        if (item.key.keyNamespace != MVFourCC("mdta") || item.values.empty())
            continue;
        std::string key(item.key.keyValue.begin(), item.key.keyValue.end());
        // A key without any '.' is compared whole.
        std::string last
            = key.substr(key.find_last_of('.') == std::string::npos ? 0 : key.find_last_of('.') + 1);
        const MVMetadataValue& value = item.values.front();
        // Only a non-empty UTF-8 first value is shown; other data types and further values are
        // skipped.
        if (value.dataType != MVMetadataDataTypeUTF8 || value.bytes.empty())
            continue;
        // The suffixes are all distinct, so at most one type matches a key.
        for (size_t i = 0; i < types.size(); ++i)
            if (last == types[i].keySuffix)
                out[i] = std::string(value.bytes.begin(), value.bytes.end());
    }
}

} // namespace

std::vector<MVPAttributePair> makeRows()
{
    // Entries without a label give empty rows, except at VisualContextRow, whose label comes from
    // the default strings table.
    static const char* labels[RowCount] = { "sourceLabel", "formatLabel", "fpsLabel", "playingFPSLabel",
        "dataSizeLabel", "dataRateLabel", "currentTimeLabel", "durationLabel", "normalSizeLabel",
        "currentSizeLabel", "bitRateLabel", "qualityLabel", nullptr, nullptr };
    std::vector<MVPAttributePair> rows;
    // One row is pushed per index, so the vector index always equals the row constant used by the
    // document.
    for (int i = 0; i < RowCount; ++i) {
        if (i == VisualContextRow)
            rows.push_back(
                MVPAttributePair::attributePairWithLabel(HXLocalizedString("visualContexts"), std::nullopt));
        else if (labels[i])
            rows.push_back(MVPAttributePair::attributePairWithLabel(infoString(labels[i]), std::nullopt));
        else
            rows.push_back({});
    }
    return rows;
}

bool isLongerThanOneSecond(const MVMovie& movie)
{
    // Strictly longer: with time scale 600, a duration value of 600 (one second exactly) fails.
    return movie.durationValue() > int64_t(movie.timeScale());
}

bool isStreaming(const MVMovie& movie)
{
    return movie.isStreaming();
}

double staticFrameRate(const MVMovie& movie)
{
    // Movies that are VR, have no duration, no video track with samples, or last one second or
    // less get no rate.
    if (movie.isVRMovie() || !hasFrameRate(movie) || !movie.hasDuration() || !isLongerThanOneSecond(movie))
        return 0;
    auto track = firstEnabledVideoTrack(movie);
    const auto& media = *track->media();
    if (media.duration() <= 0 || media.timeScale() <= 0)
        return 0;
    // Samples per second of media time: 300 samples, time scale 600 and duration 6000 give 300 *
    // 600 / 6000 = 30.
    return double(media.sampleCount()) * media.timeScale() / double(media.duration());
}

double dynamicFrameRate(const MVMovie& movie)
{
    // Without a file rate no playing rate is shown either.
    if (staticFrameRate(movie) <= 0)
        return 0;
    // The pictures shown while it plays, as the movie's playback counts them; the file's own rate until
    // a second of playing has been counted.
    auto playback = MVMoviePlayback::existingPlaybackForMovie(&movie);
    double measured = playback ? playback->measuredFrameRate() : 0;
    return measured > 0 ? measured : staticFrameRate(movie);
}

std::string frameRateText(double rate)
{
    // Whole rates print with no decimals, "30"; others with two, 29.97 as "29.97".
    if (std::ceil(rate) == std::floor(rate))
        return localizedDecimalPoint(printf1("%.0f", rate));
    return localizedDecimalPoint(printf1("%3.2f", rate));
}

std::string locationWithoutPassword(const std::string& location)
{
    const size_t scheme = location.find("://");
    if (scheme == std::string::npos)
        return location;
    const size_t authority = scheme + 3;
    const size_t end = std::min(location.find_first_of("/?#", authority), location.size());
    // The search for '@' runs back from the end of the authority, so an '@' in the path or query
    // is ignored.
    const size_t at = location.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < authority)
        return location;
    const size_t colon = location.find(':', authority);
    // A colon after the '@', as in "user@host:554", is a port, and the location is kept as it is.
    if (colon == std::string::npos || colon > at)
        return location;
    return location.substr(0, colon) + location.substr(at);
}

std::optional<std::string> sourceString(const MVMovie& movie)
{
    // Remote URLs come first; a file URL falls back to the file name, then to the display name,
    // and nothing when all are empty.
    if (auto url = movie.URL(); url && !url->isFileURL())
        return locationWithoutPassword(url->absoluteString());
    if (!movie.fileName().empty())
        return movie.fileName();
    std::string name = movie.displayName();
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

std::string trackFormatString(const MVMovie& movie, const MVTrack& track)
{
    uint32_t type = track.mediaType();
    if (type == MVFourCC("soun"))
        return audioFormatString(track);
    if (type == MVFourCC("vide"))
        return videoFormatString(track, std::nullopt);
    if (type == MVFourCC("text"))
        return MVMovieHasChapters(movie) ? MVPMovieAdditions::chapterFormatString() : std::string();
    return trackCodecName(track);
}

std::string videoFormatString(const MVTrack& track, HXSize size)
{
    return videoFormatString(track, std::optional<HXSize>(size));
}

std::optional<std::string> formatString(const MVMovie& movie, const Context& context)
{
    std::string text;
    // Empty lines are skipped and the others joined with newlines, so tracks with no description
    // leave no blank line.
    auto addLine = [&text](const std::string& line) {
        if (line.empty())
            return;
        if (!text.empty())
            text += "\n";
        text += line;
    };
    for (const auto& track : movie.tracks()) {
        if (!track->isEnabled() || !isTrackOfInterestForFormat(*track))
            continue;
        uint32_t type = track->mediaType();
        if (type == MVFourCC("strm")) {
            // One line per stream: sound as its format, pictures in the template with the movie's size.
            for (const auto& stream : track->streams()) {
                if (MVPStreamAdditions::isAudio(*stream)) {
                    const auto& d = stream->description();
                    addLine(localizedAudioFormat(d.codecName, d.channelCount, d.sampleRate));
                } else if (MVPStreamAdditions::isVideo(*stream)) {
                    std::string line = infoString("videoFormatForMPEGString");
                    // The "^C" marker takes the codec and "^S" the movie's natural size, each
                    // falling back to the localized "unknown".
                    bool hasSize = context.naturalSize.width > 0 && context.naturalSize.height > 0;
                    std::string codec = stream->videoFormatString();
                    replaceAll(line, "^C", codec.empty() ? infoString("unknown") : codec);
                    replaceAll(line, "^S", hasSize ? sizeText(context.naturalSize) : infoString("unknown"));
                    addLine(line);
                } else {
                    addLine(MVPStreamAdditions::codecName(*stream));
                }
            }
        } else {
            addLine(trackFormatString(movie, *track));
        }
    }
    // Text made only of whitespace, or none at all, yields no format row.
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::nullopt;
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::optional<std::string> fpsString(const MVMovie& movie)
{
    double rate = staticFrameRate(movie);
    if (!hasFrameRate(movie) || !(rate > 0))
        return std::nullopt;
    return frameRateText(rate);
}

std::optional<std::string> playingFPSString(const MVMovie& movie)
{
    double rate = staticFrameRate(movie);
    if (!hasFrameRate(movie) || !(rate > 0))
        return std::nullopt;
    // While stopped, the row shows the localized "playingFPS" text instead of a number.
    if (!movie.isPlaying())
        return infoString("playingFPS");
    return frameRateText(dynamicFrameRate(movie));
}

std::optional<std::string> dataSizeString(const MVMovie& movie)
{
    if (isStreaming(movie))
        return std::nullopt;
    return MVPMovieAdditions::dataSizeString(movie);
}

std::optional<std::string> dataRateString(const MVMovie& movie)
{
    // No rate when the data size is zero, so the division inside dataRateString is never reached
    // with empty data.
    if (movie.isVRMovie() || isStreaming(movie) || movie.dataSize() == 0 || !movie.hasDuration()
        || !isLongerThanOneSecond(movie))
        return std::nullopt;
    return MVPMovieAdditions::dataRateString(movie);
}

std::optional<std::string> durationString(const MVMovie& movie, const Context& context)
{
    if (movie.isVRMovie() || isStreaming(movie) || !movie.hasDuration() || !isLongerThanOneSecond(movie))
        return std::nullopt;
    return MVPMovieAdditions::durationStringForInfoPanel(movie, context.timeModeTC);
}

std::optional<std::string> currentTimeString(const MVMovie& movie, const Context& context)
{
    if (movie.isVRMovie() || !movie.hasDuration() || !isLongerThanOneSecond(movie))
        return std::nullopt;
    return MVPMovieAdditions::currentTimeStringForInfoPanel(movie, context.timeModeTC);
}

std::optional<std::string> normalSizeString(const Context& context)
{
    // Only a 0 x 0 size counts as missing; a size with a single zero side is still printed.
    if (context.naturalSize.width == 0 && context.naturalSize.height == 0)
        return std::nullopt;
    return sizeText(context.naturalSize) + " " + infoString("pixels");
}

bool isNaturalSizeAtScale(HXSize size, HXSize naturalSize, double scale)
{
    // A side matches the exact scaled size or that size rounded: natural 641 at half scale gives
    // 320.5, so 320.5 and 321 both count, but 320 does not.
    constexpr double slack = 1e-6;
    auto side = [&](double shown, double natural) {
        double scaled = natural * scale;
        return std::fabs(shown - scaled) < slack || std::fabs(shown - std::round(scaled)) < slack;
    };
    return side(size.width, naturalSize.width) && side(size.height, naturalSize.height);
}

std::string stringForMovieDisplaySize(HXSize size, HXSize naturalSize)
{
    const char* note = nullptr;
    // Scales are tried as 1, 0.5 and 2, and the first match names the note.
    if (isNaturalSizeAtScale(size, naturalSize, 1))
        note = "actualSize";
    else if (isNaturalSizeAtScale(size, naturalSize, 0.5))
        note = "halfSize";
    else if (isNaturalSizeAtScale(size, naturalSize, 2))
        note = "doubleSize";
    if (!note)
        return sizeText(size) + " " + infoString("pixels");
    // The template is filled by replacing its markers, never used as a format.
    std::string text = infoString("curPixels");
    replaceAll(text, "^0", sizeText(size));
    replaceAll(text, "^1", infoString(note));
    return text;
}

std::optional<std::string> currentSizeString(const Context& context)
{
    if (!(context.displayedSize.width > 0 && context.displayedSize.height > 0))
        return std::nullopt;
    // Without a picture (no normal size) the view is only a strip under the controls: no size to tell.
    if (context.naturalSize.width == 0 && context.naturalSize.height == 0)
        return std::nullopt;
    return stringForMovieDisplaySize(context.displayedSize, context.naturalSize);
}

std::optional<std::string> bitRateString(const MVMovie& movie)
{
    if (!isStreaming(movie))
        return std::nullopt;
    return MVPMovieAdditions::bitRateString(movie);
}

std::optional<std::string> qualityString(const MVMovie& movie)
{
    if (!isStreaming(movie))
        return std::nullopt;
    if (!movie.isPlaying())
        return infoString("unknown");
    // The lost packets of the first stream of the first streaming track (16.16 percent; −1 unknown).
    double quality = 100.0;
    auto tracks = movie.tracksOfMediaType(MVMediaTypeStream);
    auto stream = tracks.empty() ? nullptr : tracks.front()->streamAtIndex(1);
    if (stream) {
        int32_t lost = stream->packetsLostPercent();
        quality = lost == -1 ? -1.0 : 100.0 - double(lost) / 65536.0;
    }
    std::string text = infoString("percent");
    replaceAll(text, "^0", printf1("%3.2f", quality));
    return text;
}

std::optional<std::string> visualContextString(const MVMovie& movie)
{
    auto& keys = MVMediaKeys::mediaKeys();
    auto info = keys.mediaKeysForType("MVPlayerVisualContextInfo");
    // The row exists only when the first "MVPlayerVisualContextInfo" key is "enable" and the movie
    // has video.
    if (info.empty() || info.front() != "enable" || !movie.hasVideo())
        return std::nullopt;
    auto context = keys.mediaKeysForType("MVKitVisualContext");
    std::string value = context.empty() ? std::string() : context.front();
    // Pictures are always drawn through a visual context here.
    std::string text = HXLocalizedString("usingVisualContext");
    text += "\r";
    text += HXLocalizedString("visualContextsMediaKeySetTo");
    text += "\"" + value + "\" -> ";
    // Every value other than "disable", the empty value included, reads as enabled.
    text += HXLocalizedString(value == "disable" ? "disabled" : "enabled");
    return text;
}

std::vector<std::string> annotationStrings(const MVMovie& movie)
{
    std::map<size_t, std::string> byType;
    addAnnotations(byType, movie.userData(), movie.metadata());
    for (const auto& track : movie.tracks()) {
        // Track annotations are added after the movie's, so an enabled track's text of the same
        // type replaces the movie's, and a later track's replaces an earlier one's.
        if (track->isEnabled()
            && (isTrackOfInterestForFormat(*track) || MVPMovieAdditions::isTrackOfInterest(movie, *track)))
            addAnnotations(byType, track->userData(), track->metadata());
    }
    std::vector<std::string> strings;
    // The map is ordered by type index, so texts come out in annotationTypes order, one per type.
    for (const auto& [index, text] : byType)
        strings.push_back(text);
    return strings;
}

} // namespace MVPMediaAttributes

// ---- The document's rows ----

namespace {

MVPMediaAttributes::Context contextFor(const MVPMovieDocument& document)
{
    // Aggregate order: natural size, displayed size, then time-code mode.
    return { document.naturalSize(), document.displayedMovieSize(), document.isTimeModeTC() };
}

void postAttributesChanged(MVPMovieDocument& document)
{
    // shared_from_this requires the document to be owned by a shared_ptr when this runs.
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(kMVPMediaAttributesHaveChangedNotification, document.shared_from_this()));
}

} // namespace

void MVPMovieDocument::updateAttributes()
{
    // The row vector is created on first use; each update method repeats this, so none depends on
    // another having run.
    if (_attributes.empty())
        _attributes = MVPMediaAttributes::makeRows();
    updateStaticAttributes();
    updateDynamicAttributes();
}

void MVPMovieDocument::updateStaticAttributes()
{
    if (_attributes.empty())
        _attributes = MVPMediaAttributes::makeRows();
    // Without a movie the rows keep their previous values; only the annotations are emptied.
    if (_movie) {
        auto context = contextFor(*this);
        const MVMovie& movie = *_movie;
        _attributes[MVPMediaAttributes::SourceRow].setValue(MVPMediaAttributes::sourceString(movie));
        _attributes[MVPMediaAttributes::FormatRow].setValue(MVPMediaAttributes::formatString(movie, context));
        _attributes[MVPMediaAttributes::FPSRow].setValue(MVPMediaAttributes::fpsString(movie));
        _attributes[MVPMediaAttributes::DataSizeRow].setValue(MVPMediaAttributes::dataSizeString(movie));
        _attributes[MVPMediaAttributes::DataRateRow].setValue(MVPMediaAttributes::dataRateString(movie));
        _attributes[MVPMediaAttributes::DurationRow].setValue(
            MVPMediaAttributes::durationString(movie, context));
        _attributes[MVPMediaAttributes::NormalSizeRow].setValue(
            MVPMediaAttributes::normalSizeString(context));
        _attributes[MVPMediaAttributes::CurrentSizeRow].setValue(
            MVPMediaAttributes::currentSizeString(context));
        _attributes[MVPMediaAttributes::VisualContextRow].setValue(
            MVPMediaAttributes::visualContextString(movie));
        _annotationStrings = MVPMediaAttributes::annotationStrings(movie);
    } else {
        _annotationStrings.clear();
    }
    // The change is posted even when there is no movie.
    postAttributesChanged(*this);
}

void MVPMovieDocument::updateDynamicAttributes()
{
    if (_attributes.empty())
        _attributes = MVPMediaAttributes::makeRows();
    if (_movie) {
        auto context = contextFor(*this);
        const MVMovie& movie = *_movie;
        _attributes[MVPMediaAttributes::PlayingFPSRow].setValue(MVPMediaAttributes::playingFPSString(movie));
        _attributes[MVPMediaAttributes::CurrentTimeRow].setValue(
            MVPMediaAttributes::currentTimeString(movie, context));
        // The duration row is written by both the static and the dynamic update.
        _attributes[MVPMediaAttributes::DurationRow].setValue(
            MVPMediaAttributes::durationString(movie, context));
        _attributes[MVPMediaAttributes::BitRateRow].setValue(MVPMediaAttributes::bitRateString(movie));
        _attributes[MVPMediaAttributes::QualityRow].setValue(MVPMediaAttributes::qualityString(movie));
    }
    postAttributesChanged(*this);
}

void MVPMovieDocument::updateCurrentSizeAttribute()
{
    if (_attributes.empty())
        _attributes = MVPMediaAttributes::makeRows();
    if (_movie)
        _attributes[MVPMediaAttributes::CurrentSizeRow].setValue(
            MVPMediaAttributes::currentSizeString(contextFor(*this)));
    postAttributesChanged(*this);
}

// ---- Forwards to the movie ----

int32_t MVPMovieDocument::timeScale() const
{
    // Without a movie every forward returns zero or false; duration() returns 0 at time scale 600.
    return _movie ? _movie->timeScale() : 0;
}

int64_t MVPMovieDocument::loadState() const
{
    return _movie ? _movie->loadState() : 0;
}

int64_t MVPMovieDocument::dataSize() const
{
    return _movie ? _movie->dataSize() : 0;
}

bool MVPMovieDocument::isStreaming() const
{
    return _movie && MVPMediaAttributes::isStreaming(*_movie);
}

bool MVPMovieDocument::hasVideo() const
{
    return _movie && _movie->hasVideo();
}

bool MVPMovieDocument::hasDuration() const
{
    return _movie && _movie->hasDuration();
}

bool MVPMovieDocument::hasChapters() const
{
    return _movie && MVMovieHasChapters(*_movie);
}

MVTime MVPMovieDocument::duration() const
{
    return _movie ? _movie->duration() : MVMakeTime(0, 600);
}

float MVPMovieDocument::rate() const
{
    return _movie ? _movie->rate() : 0;
}

bool MVPMovieDocument::isPlaying() const
{
    return _movie && _movie->isPlaying();
}

bool MVPMovieDocument::hasFrameRate() const
{
    // Stricter than MVPMediaAttributes::hasFrameRate: the movie must also have a duration longer
    // than one second, must not be VR, and must have a positive media rate.
    return _movie && MVPMediaAttributes::staticFrameRate(*_movie) > 0;
}

std::optional<std::string> MVPMovieDocument::sourceString() const
{
    return _movie ? MVPMediaAttributes::sourceString(*_movie) : std::nullopt;
}

std::optional<std::string> MVPMovieDocument::chapterFormatString() const
{
    // Streaming movies never report a chapter format, even when they have chapters.
    if (!_movie || isStreaming() || !hasChapters())
        return std::nullopt;
    return MVPMovieAdditions::chapterFormatString();
}

std::shared_ptr<HXView> MVPMovieDocument::contentView() const
{
    auto window = movieWindow();
    // Null when the document has no movie window.
    return window ? window->contentView() : nullptr;
}
