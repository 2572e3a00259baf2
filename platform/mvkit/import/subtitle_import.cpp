/*
 * Decodes text subtitle streams with libavcodec into timed cues and turns them, together with
 * imported chapters, into tracks of a movie. One MVSubtitleStreamReader is made per stream with
 * create(), is given each packet of that stream through take(), and is asked for result() once the
 * packets are read; its cues are in microseconds from the movie's start. MVSubtitleTimeline
 * flattens overlapping cues into back-to-back spans of text, which MVAddSubtitleTracks writes as
 * one text sample per span at a millisecond scale. MVAddImportedChapters rescales chapter starts
 * to the movie's scale and sets them without leaving the movie marked as changed.
 */
#include "platform/mvkit/import/subtitle_import.h"

#include "platform/mvkit/chapters.h"
#include "platform/mvkit/media.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/sample_text_description.h"
#include "platform/mvkit/track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

// Owns the decoder context; because the destructor frees it, a reader that create() abandons after
// allocating the context releases it when its unique_ptr goes.
struct MVSubtitleStreamReader::Context {
    AVCodecContext* codec = nullptr;
    ~Context() { avcodec_free_context(&codec); }
};

MVSubtitleStreamReader::~MVSubtitleStreamReader() = default;

// Only codecs whose descriptor carries the text-subtitle property are taken, so bitmap subtitles
// fail here. Every failure writes its reason through why, which must not be null.
std::unique_ptr<MVSubtitleStreamReader> MVSubtitleStreamReader::create(
    const AVStream* stream, int64_t movieStartMicros, std::string* why)
{
    const AVCodecParameters* par = stream->codecpar;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
    if (!descriptor || !(descriptor->props & AV_CODEC_PROP_TEXT_SUB)) {
        *why = "subtitles drawn as pictures are not imported";
        return nullptr;
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
        *why = "no decoder reads these subtitles";
        return nullptr;
    }
    std::unique_ptr<MVSubtitleStreamReader> reader(new MVSubtitleStreamReader);
    reader->_context = std::make_unique<Context>();
    auto& codec = reader->_context->codec;
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, par) < 0) {
        *why = "out of memory";
        return nullptr;
    }
    // Lets the decoder read packet times in the stream's own time base.
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        *why = "the subtitle decoder does not take this stream";
        return nullptr;
    }
    reader->_stream = stream;
    reader->_movieStart = movieStartMicros;
    return reader;
}

// Packets with neither time, and packets the decoder rejects, are counted in _skipped; a packet
// that decodes to no subtitle is neither counted nor kept.
void MVSubtitleStreamReader::take(const AVPacket* packet)
{
    if (packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE) {
        ++_skipped;
        return;
    }
    AVSubtitle subtitle {};
    int got = 0;
    // The decoder takes a non-const packet but leaves it as it is.
    if (avcodec_decode_subtitle2(_context->codec, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0) {
        ++_skipped;
        return;
    }
    if (!got)
        return;
    const AVRational micros { 1, 1000000 };
    int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // The packet's time in microseconds plus the event's own delay in milliseconds: pts 90000 in a
    // 1/90000 time base with start_display_time 0 gives 1,000,000.
    int64_t start
        = av_rescale_q(at, _stream->time_base, micros) + int64_t(subtitle.start_display_time) * 1000;
    int64_t end = 0;
    // The end comes from the packet's duration first, then from the event's display times
    // (UINT32_MAX meaning no end), and otherwise five seconds after the start. With display times
    // 500 and 2500 ms, the end is start + 2,000,000.
    if (packet->duration > 0)
        end = av_rescale_q(at + packet->duration, _stream->time_base, micros);
    else if (subtitle.end_display_time > subtitle.start_display_time
        && subtitle.end_display_time != UINT32_MAX)
        end = start + int64_t(subtitle.end_display_time - subtitle.start_display_time) * 1000;
    else
        end = start + 5000000; // an event without an end stays up for a few seconds
    std::string text;
    // The rectangles' texts are joined by newlines; ASS events are reduced to plain text, and
    // rectangles that give no text (bitmaps) are passed over.
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        std::string part = rect->type == SUBTITLE_ASS && rect->ass ? MVPlainTextFromASS(rect->ass)
            : rect->type == SUBTITLE_TEXT && rect->text            ? std::string(rect->text)
                                                                   : std::string();
        if (part.empty())
            continue;
        text += (text.empty() ? "" : "\n") + part;
    }
    avsubtitle_free(&subtitle);
    // Times become relative to the movie's start. A cue ending at or before it is dropped, and one
    // that starts before it is cut to start at 0: with a start of 2,000,000, a cue from 1,500,000
    // to 3,000,000 becomes 0 to 1,000,000.
    start -= _movieStart;
    end -= _movieStart;
    if (text.empty() || end <= 0 || end <= start)
        return;
    _cues.push_back({ std::max<int64_t>(start, 0), end, std::move(text) });
}

MVImportedSubtitles MVSubtitleStreamReader::result() const
{
    MVImportedSubtitles out;
    out.language = MVImportedStreamLanguage(_stream);
    // A stream marked default or forced is preferred.
    out.preferred = (_stream->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED)) != 0;
    out.cues = _cues;
    return out;
}

// Packs a three-letter lowercase code into five bits per letter, 'a' being 1: "eng" gives (5 <<
// 10) | (14 << 5) | 7 = 5575. Any other length or character gives 0.
uint16_t MVImportedStreamLanguage(const AVStream* stream)
{
    const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "language", nullptr, 0);
    if (!tag || std::strlen(tag->value) != 3)
        return 0;
    uint16_t packed = 0;
    for (int i = 0; i < 3; ++i) {
        char c = tag->value[i];
        if (c < 'a' || c > 'z')
            return 0;
        packed = uint16_t((packed << 5) | uint16_t(c - 0x60));
    }
    return packed;
}

// Example: "0,0,Default,,0,0,0,,Hi{\i1}there\Nyou" has eight commas before its text, which comes
// out as "Hithere" and "you" on two lines.
std::string MVPlainTextFromASS(std::string_view event)
{
    // An event line of the decoder holds eight fields before the text; a bare text has no "{", "\\" or
    // eight commas before its first override block, which is how the two are told apart.
    std::string_view text = event;
    size_t commas = 0, i = 0;
    for (; i < event.size() && commas < 8; ++i) {
        if (event[i] == '{' || event[i] == '\\')
            break;
        if (event[i] == ',')
            ++commas;
    }
    if (commas == 8)
        text = event.substr(i);
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        // A "{" without a closing "}" is kept as a character.
        if (c == '{') {
            size_t close = text.find('}', k);
            if (close != std::string_view::npos) {
                k = close;
                continue;
            }
        }
        // \N and \n become line breaks and \h a space; any other backslash is kept as it is.
        if (c == '\\' && k + 1 < text.size()) {
            char next = text[k + 1];
            if (next == 'N' || next == 'n') {
                out += '\n';
                ++k;
                continue;
            }
            if (next == 'h') {
                out += ' ';
                ++k;
                continue;
            }
        }
        if (c == '\r')
            continue;
        out += c;
    }
    // No blank lines at either end.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    // Leading spaces and line breaks are cut too; text made of nothing else gives an empty string.
    size_t first = out.find_first_not_of("\n ");
    return first == std::string::npos ? std::string() : out.substr(first);
}

// The edges always include 0, so time before the first cue becomes a span with empty text. Cues A
// [0, 2 s) and B [1 s, 3 s) give spans (1 s, "A"), (1 s, "A\nB"), (1 s, "B"); neighbouring spans
// with equal text are merged. Without any cue the result is empty.
std::vector<std::pair<int64_t, std::string>> MVSubtitleTimeline(const std::vector<MVSubtitleCue>& cues)
{
    std::set<int64_t> edges { 0 };
    for (const auto& c : cues)
        if (c.end > c.start) {
            edges.insert(c.start);
            edges.insert(c.end);
        }
    std::vector<std::pair<int64_t, std::string>> out;
    for (auto it = edges.begin(); std::next(it) != edges.end(); ++it) {
        int64_t from = *it, to = *std::next(it);
        // The cues shown in [from, to), in the order they started.
        std::string text;
        for (const auto& c : cues)
            if (c.start <= from && c.end >= to)
                text += (text.empty() ? "" : "\n") + c.text;
        if (!out.empty() && out.back().second == text)
            out.back().first += to - from;
        else
            out.push_back({ to - from, std::move(text) });
    }
    return out;
}

void MVAddSubtitleTracks(MVMovie& movie, const std::vector<MVImportedSubtitles>& subtitles)
{
    // Span durations in microseconds are rounded to the nearest millisecond, at least 1: 1,499,600
    // becomes 1500.
    constexpr int32_t kScale = 1000;
    if (subtitles.empty())
        return;
    // The text is laid over the picture as shown (turned pictures included), or over a wide frame alone.
    // The movie's own matrix, if any, places the text track with the rest.
    auto [width, height] = movie.naturalSizeBeforeMovieMatrix();
    if (width <= 0 || height <= 0) {
        width = 640;
        height = 360;
    }
    bool anyPreferred = std::any_of(
        subtitles.begin(), subtitles.end(), [](const MVImportedSubtitles& s) { return s.preferred; });
    bool shown = false;
    for (const auto& s : subtitles) {
        auto timeline = MVSubtitleTimeline(s.cues);
        if (timeline.empty())
            continue;
        MVText3GSampleDescription d;
        // The text box covers the whole frame, clamped to the 16-bit range; the font is a twelfth
        // of the height within 10 to 96, so 360 gives 30.
        d.defaultTextBox = { 0, 0, int16_t(std::min(height, 32767.0)), int16_t(std::min(width, 32767.0)) };
        d.fontSize = uint8_t(std::clamp(height / 12, 10.0, 96.0));
        auto description = MVSerializeText3GSampleDescription(d);
        auto track = movie.newTrack(MVFourCC("sbtl"), kScale, width, height);
        auto media = track->media();
        media->beginEdits();
        for (const auto& [duration, text] : timeline)
            media->addSample(
                MVMakeTextSample(text), std::max<int64_t>(1, (duration + 500) / 1000), 1, description, 0);
        media->endEdits();
        // The samples are placed from the movie's time 0 over the media's whole length.
        track->insertMedia(0, 0, media->duration());
        if (s.language)
            track->setLanguage(s.language);
        // Subtitle tracks are alternatives to each other: one shows at a time.
        track->setAlternateGroup(2);
        // Only the first stream with cues that is preferred, or the first with cues when no stream
        // is preferred, is enabled; every other is disabled.
        bool show = !shown && (s.preferred || !anyPreferred);
        track->setEnabled(show);
        shown = shown || show;
    }
}

void MVAddImportedChapters(MVMovie& movie, const std::vector<MVImportedChapter>& chapters)
{
    // Of chapters that start together at the movie's scale (or before the movie starts) the last is the
    // one shown; chapters past the movie's end are left out.
    const int32_t scale = movie.timeScale();
    const int64_t end = movie.durationValue();
    std::vector<MVChapter> kept;
    int64_t last = -1;
    for (const auto& c : chapters) {
        // Negative starts count as 0; at a scale of 600, 1,500,000 µs gives 900. A chapter
        // starting at the same value as the one kept just before replaces that one's name.
        const int64_t start = av_rescale(std::max<int64_t>(c.start, 0), scale, 1000000);
        if (start >= end)
            continue;
        if (start == last)
            kept.back().name = c.name;
        else
            kept.push_back({ c.name, MVMakeTime(start, scale) });
        last = start;
    }
    if (kept.empty())
        return;
    // Setting the chapters would otherwise leave the import looking like an edit of the movie.
    const bool changed = movie.hasChanged();
    MVMovieSetChapters(movie, kept, nullptr);
    movie.setChanged(changed);
}
