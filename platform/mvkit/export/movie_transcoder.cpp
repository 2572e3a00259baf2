#include "platform/mvkit/export/movie_transcoder.h"
#include "platform/mvkit/atoms/codec_parameters_description.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/atoms/movie_file_reader.h"
#include "platform/mvkit/libav_codec_parameters.h"
#include "platform/mvkit/libav_limits.h"
#include "platform/mvkit/playback/decoder.h"
#include "platform/mvkit/playback/frame_converter.h"
#include "platform/mvkit/playback/picture_compositor.h"

#include <cairo.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <unistd.h>

namespace {

struct Failure {
    int status;
    std::string message;
};

const char* const kUnreadablePictures = "The movie's pictures cannot be read: its file is damaged, or has "
                                        "changed since the movie was opened.";
const char* const kUnreadableSound = "The movie's sound cannot be read: its file is damaged, or has changed "
                                     "since the movie was opened.";

uint32_t codeSetting(const HXPropertyList::Dictionary& settings, const char* key, uint32_t fallback)
{
    auto found = settings.find(key);
    if (found == settings.end())
        return fallback;
    if (found->second.isNumber())
        return uint32_t(found->second.integerValue());
    if (found->second.isString() && !found->second.stringValue().empty())
        return MVOSTypeForString(found->second.stringValue());
    return fallback;
}

std::string avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void check(int result, int status, const std::string& what)
{
    if (result < 0)
        throw Failure { status, what + ": " + avErrorText(result) };
}

double setting(const HXPropertyList::Dictionary& settings, const char* key, double fallback)
{
    auto found = settings.find(key);
    if (found == settings.end() || !found->second.isNumber())
        return fallback;
    double value = found->second.realValue();
    return std::isfinite(value) && value > 0 ? value : fallback;
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

void turnPicture(const AVFrame& from, AVFrame& to, const MVExportOrientation& o);

struct PictureLayer;

// One stream being re-encoded.
struct Lane {
    int inIndex = -1;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* outStream = nullptr;
    // video
    SwsContext* scaler = nullptr;
    int64_t lastFrameIndex = -1;
    // The last picture decoded, held until the next one says until when it shows.
    FramePtr held;
    double heldSeconds = 0;
    // The pictures as the movie shows them: scaled to square pixels, then turned or mirrored by a
    // quarter-turn matrix (a, b, c, d as in libavutil's display matrix, each -1, 0 or 1) where the
    // track's matrix says so.
    MVExportOrientation orientation;
    AVFrame* upright = nullptr; // a turned picture before its turn
    // sound: a track read (its sound resampled into `fifo` for the mix), or the mix written (its encoder)
    SwrContext* resampler = nullptr; // made for the first sound decoded
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;
    int inChannels = 0;
    AVAudioFifo* fifo = nullptr; // planar float at the encoder's rate and channels
    float volume = 1; // the track's volume in the mix
    int64_t nextSample = 0;
    double expectedTime = 0; // seconds: where the next sound decoded follows on without a gap
    double endTime = 0; // seconds: where the track's sound ends (0: not known)
    // A picture track of several the movie shows together: its pictures go to its layer.
    PictureLayer* layer = nullptr;

    ~Lane()
    {
        avcodec_free_context(&decoder);
        avcodec_free_context(&encoder);
        sws_freeContext(scaler);
        av_frame_free(&upright);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
    }
};

// A picture track of a movie that shows several at once: its pictures as they come from its decoder, and
// where and when the movie shows them. The movie's picture is theirs drawn back to front.
struct PictureLayer {
    std::unique_ptr<Lane> lane; // its decoder
    MVCompositedPicture placement; // in the movie; the picture to draw is set for each frame
    std::vector<std::pair<double, double>> shown; // the times (seconds) the movie shows the track
    // Pictures decoded and not yet on screen, by time; and the one on screen.
    std::deque<std::pair<double, std::shared_ptr<MVDecodedFrame>>> waiting;
    std::shared_ptr<MVDecodedFrame> current;
    double lastSeconds = -1;
    double drainedUntil = -1; // the decoder gave all it holds for the times before this
    int64_t lastPosition = -1; // in the file, of the last sample read
    int64_t lastTimestamp = AV_NOPTS_VALUE; // and its decoding time (an edited movie reads a sample again,
                                            // from its key picture, for each cut inside its group)
    bool ended = false;
    MVFrameConverter converter;
    MVImageBuffer image;

    bool showsAt(double seconds) const
    {
        return std::any_of(shown.begin(), shown.end(),
            [&](const auto& span) { return seconds >= span.first - 1e-6 && seconds < span.second - 1e-6; });
    }
    // The end of the time shown that `seconds` lies in.
    double shownUntil(double seconds) const
    {
        for (const auto& span : shown)
            if (seconds >= span.first - 1e-6 && seconds < span.second - 1e-6)
                return span.second;
        return seconds;
    }
};

// A subtitle track going into the file: its samples copied (3GPP timed text), or decoded and encoded
// again (classic text, whose description MPEG-4 files have no room for).
struct SubtitleLane {
    int inIndex = -1;
    AVStream* outStream = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;

    ~SubtitleLane()
    {
        avcodec_free_context(&decoder);
        avcodec_free_context(&encoder);
    }
};

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

class Transcoder {
public:
    Transcoder(const MVExporterDescription& exporter, const HXPropertyList::Dictionary& settings,
        const std::function<int(double)>& progress)
        : _exporter(exporter)
        , _settings(settings)
        , _progress(progress)
    {
    }
    ~Transcoder()
    {
        if (_out) {
            if (_out->pb)
                avio_closep(&_out->pb);
            avformat_free_context(_out);
        }
        avformat_close_input(&_in);
    }

    void run(const std::string& source, const std::string& destination, MVTranscodeResult& result);

private:
    bool wantsVideo() const
    {
        return _exporter.kind == MVExporterKind::MPEG4 || _exporter.kind == MVExporterKind::Phone
            || _exporter.kind == MVExporterKind::ImageSequence;
    }
    bool wantsAudio() const { return _exporter.kind != MVExporterKind::ImageSequence; }
    bool isImageSequence() const { return _exporter.kind == MVExporterKind::ImageSequence; }
    bool wantsSubtitles() const
    {
        return _exporter.kind == MVExporterKind::MPEG4 || _exporter.kind == MVExporterKind::Phone;
    }
    bool composes() const { return !_layers.empty(); }

    void openInput(const std::string& source);
    void describeOwnCodecs(const std::string& source);
    void openVideo(int index);
    double sourceFrameRate(const AVStream& stream) const;
    void chooseFrameRate(double sourceRate);
    bool openLayers();
    void layerFrame(PictureLayer& layer, AVFrame* frame);
    bool canDrain(PictureLayer& layer);
    void drainLayer(PictureLayer& layer);
    void composeSlots(bool final);
    void emitComposed(int64_t slot, double seconds);
    std::vector<int> subtitleStreams() const;
    void openSubtitle(int index);
    void openSubtitleOutput(SubtitleLane& lane);
    void writeSubtitle(SubtitleLane& lane, AVPacket* packet);
    std::vector<std::pair<int, float>> soundStreams() const;
    std::vector<std::pair<int, float>> listedSoundStreams() const;
    void openAudio(int index, float volume);
    AVCodecContext* openDecoder(int index);
    void openOutput(const std::string& destination);
    void copyAnnotations();
    void appendWaveTexts(const std::string& path);
    void copyChapters();
    void copyLanguage(Lane& lane, int inIndex);
    void decodePacket(Lane& lane, AVPacket* packet);
    void videoFrame(AVFrame* frame);
    void emitPicture(const AVFrame* frame, int64_t index);
    void audioFrame(Lane& lane, AVFrame* frame);
    void prepareResampler(Lane& lane, const AVFrame& frame);
    void resample(Lane& lane, const uint8_t* const* data, int samples);
    void feedSilence(Lane& lane, double until);
    void catchUp(double seconds);
    void mixAudio(bool final);
    void encode(Lane& lane, AVFrame* frame);
    void writeImage(AVPacket* packet);
    void reportProgress(double seconds);

    const MVExporterDescription& _exporter;
    const HXPropertyList::Dictionary& _settings;
    const std::function<int(double)>& _progress;
    AVFormatContext* _in = nullptr;
    AVFormatContext* _out = nullptr;
    std::unique_ptr<Lane> _video; // the pictures written (decoded here too unless the movie shows several)
    std::vector<std::unique_ptr<PictureLayer>> _layers; // the picture tracks shown together, back to front
    MVPictureBox _movieBox; // the part of the movie's space its picture shows
    std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> _canvas;
    std::vector<std::unique_ptr<SubtitleLane>> _subtitles;
    std::unique_ptr<Lane> _audio; // the sound written: the mix of `_sounds`
    std::vector<std::unique_ptr<Lane>> _sounds; // the sound tracks the movie plays
    std::vector<float> _mix, _scratch;
    std::vector<std::pair<std::string, std::string>> _texts; // the movie's texts the file carries
    bool _waveTextsAfterSound = false;
    double _duration = 0;
    double _reported = 0;
    AVRational _frameRate { 0, 1 };
    std::string _imageBase; // image sequences: destination without its extension
    MVTranscodeResult* _result = nullptr;
};

void Transcoder::openInput(const std::string& source)
{
    MVLimitLibavAllocations();
    if (avformat_open_input(&_in, source.c_str(), nullptr, nullptr) < 0)
        throw Failure { MVExportInvalidMovieErr, "The movie cannot be read." };
    describeOwnCodecs(source);
    check(avformat_find_stream_info(_in, nullptr), MVExportInvalidMovieErr, "The movie cannot be read");
    _duration = _in->duration > 0 ? double(_in->duration) / AV_TIME_BASE : 0;
    int video = av_find_best_stream(_in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (wantsVideo() && !openLayers() && video >= 0)
        openVideo(video);
    if (wantsAudio())
        for (auto [index, volume] : soundStreams())
            openAudio(index, volume);
    if (wantsSubtitles())
        for (int index : subtitleStreams())
            openSubtitle(index);
    if (!_video && !_audio)
        throw Failure { MVExportInvalidMovieErr,
            isImageSequence() || _exporter.needsVideo ? "The movie has no pictures to export."
                                                      : "The movie has nothing to export." };
    if (_exporter.needsVideo && !_video)
        throw Failure { MVExportInvalidMovieErr, "The movie has no pictures to export." };
    if (_exporter.needsAudio && !_audio)
        throw Failure { MVExportInvalidMovieErr, "The movie has no sound to export." };
}

// Tracks of codecs no movie-file description names come with the program's own description, which
// libavformat does not know: their codec and parameters are read from it here (libavformat numbers a
// movie's streams by their track IDs).
void Transcoder::describeOwnCodecs(const std::string& source)
{
    std::optional<MVMovieFileDescription> file;
    for (unsigned i = 0; i < _in->nb_streams; ++i) {
        AVCodecParameters* par = _in->streams[i]->codecpar;
        if (par->codec_id != AV_CODEC_ID_NONE || par->codec_tag != MKTAG('M', 'V', 'a', 'v'))
            continue;
        if (!file && !(file = MVReadMovieFile(source, nullptr)))
            return;
        for (const auto& track : file->movie.tracks) {
            const auto& descriptions = track.media.information.sampleTable.sampleDescriptions;
            if (track.header.trackID != uint32_t(_in->streams[i]->id) || descriptions.empty())
                continue;
            if (auto own
                = MVCodecParametersOfDescription(descriptions.front(), track.media.handler.componentSubtype))
                MVFillAVCodecParameters(*own, par);
        }
    }
}

AVCodecContext* Transcoder::openDecoder(int index)
{
    auto* params = _in->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec)
        throw Failure { MVExportCodecErr, "The movie's media cannot be decoded." };
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        throw Failure { MVExportCodecErr, "Out of memory." };
    if (avcodec_parameters_to_context(context, params) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        throw Failure { MVExportCodecErr, "The movie's media cannot be decoded." };
    }
    context->pkt_timebase = _in->streams[index]->time_base;
    return context;
}

void Transcoder::openVideo(int index)
{
    _video = std::make_unique<Lane>();
    _video->inIndex = index;
    _video->decoder = openDecoder(index);
    if (_video->decoder->width <= 0 || _video->decoder->height <= 0)
        throw Failure { MVExportInvalidMovieErr, kUnreadablePictures };
    auto* stream = _in->streams[index];
    size_t matrixSize = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    _video->orientation = MVExportOrientationOfMatrix(
        matrix && matrixSize >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(matrix) : nullptr);
    chooseFrameRate(sourceFrameRate(*stream));
}

// The movie's own rate when the caller knows it: an edited movie's file holds samples that are only
// decoded (at each cut, from the key picture before it), which the stream's rates count in.
double Transcoder::sourceFrameRate(const AVStream& stream) const
{
    double sourceRate = setting(_settings, "MVExpSourceFrameRate", 0);
    if (sourceRate <= 0) {
        AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
        sourceRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    }
    return sourceRate;
}

void Transcoder::chooseFrameRate(double sourceRate)
{
    double wanted = setting(_settings, "MVExpFrameRate", sourceRate);
    _frameRate = av_d2q(std::min(wanted, sourceRate), 1001000);
    if (_frameRate.num <= 0)
        _frameRate = { 25, 1 };
}

// A movie that shows several picture tracks at once (a clip of another size pasted in goes into a track
// of its own) is drawn as the player draws it: each track's pictures where its matrix places them, over
// its box, back to front, at the times its edits show it. The caller lists the tracks, back to front
// ("MVExpVideoTracks"), and the part of the movie's space the picture shows ("MVExpMovieBox"). A movie
// showing one is encoded from that one as it is.
bool Transcoder::openLayers()
{
    auto list = _settings.find("MVExpVideoTracks");
    auto boxSetting = _settings.find("MVExpMovieBox");
    if (list == _settings.end() || !list->second.isArray() || list->second.arrayValue().size() < 2
        || boxSetting == _settings.end() || !boxSetting->second.isArray()
        || boxSetting->second.arrayValue().size() != 4)
        return false;
    // Sizes and places beyond these are no movie's: such a list is not followed.
    constexpr double kLargest = 1 << 15;
    auto number = [&](const HXPropertyList& value, double fallback) {
        double v = value.isNumber() ? value.realValue() : fallback;
        return std::isfinite(v) && std::fabs(v) <= kLargest ? v : fallback;
    };
    const auto& b = boxSetting->second.arrayValue();
    MVPictureBox box { number(b[0], 0), number(b[1], 0), number(b[2], 0), number(b[3], 0) };
    if (box.isEmpty())
        return false;
    constexpr size_t kMostLayers = 32;
    std::vector<std::unique_ptr<PictureLayer>> layers;
    for (const auto& entry : list->second.arrayValue()) {
        if (!entry.isDictionary() || layers.size() == kMostLayers)
            continue;
        const int64_t trackID = entry["MVExpTrackID"].integerValue();
        int index = -1;
        for (unsigned i = 0; i < _in->nb_streams; ++i)
            if (_in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && _in->streams[i]->id == trackID
                && !(_in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
                index = int(i);
        if (index < 0 || std::any_of(layers.begin(), layers.end(), [index](const auto& l) {
                return l->lane->inIndex == index;
            }))
            continue;
        auto layer = std::make_unique<PictureLayer>();
        MVCompositedPicture& p = layer->placement;
        p.trackWidth = number(entry["MVExpTrackWidth"], 0);
        p.trackHeight = number(entry["MVExpTrackHeight"], 0);
        const auto& m = entry["MVExpTrackMatrix"];
        if (m.isArray() && m.arrayValue().size() == 6) {
            const auto& v = m.arrayValue();
            p.matrix = { number(v[0], 1), number(v[1], 0), number(v[2], 0), number(v[3], 1), number(v[4], 0),
                number(v[5], 0) };
        }
        if (entry["MVExpTrackGraphicsMode"].isNumber())
            p.graphicsMode = uint16_t(entry["MVExpTrackGraphicsMode"].integerValue());
        if (const auto& c = entry["MVExpTrackOperationColor"]; c.isArray() && c.arrayValue().size() == 3)
            for (size_t k = 0; k < 3; ++k)
                p.opColor[k] = uint16_t(std::clamp<int64_t>(c.arrayValue()[k].integerValue(), 0, 0xFFFF));
        if (const auto& shown = entry["MVExpTrackShown"]; shown.isArray()) {
            for (const auto& span : shown.arrayValue())
                if (span.isArray() && span.arrayValue().size() == 2) {
                    double from = number(span.arrayValue()[0], -1), to = number(span.arrayValue()[1], -1);
                    if (from >= 0 && to > from)
                        layer->shown.emplace_back(from, to);
                }
        } else {
            layer->shown.emplace_back(0, HUGE_VAL);
        }
        layer->lane = std::make_unique<Lane>();
        layer->lane->inIndex = index;
        layer->lane->layer = layer.get();
        layer->lane->decoder = openDecoder(index);
        if (layer->lane->decoder->width <= 0 || layer->lane->decoder->height <= 0)
            throw Failure { MVExportInvalidMovieErr, kUnreadablePictures };
        if (p.trackWidth <= 0 || p.trackHeight <= 0) {
            p.trackWidth = layer->lane->decoder->width;
            p.trackHeight = layer->lane->decoder->height;
        }
        if (MVPictureBoxForTrack(p.trackWidth, p.trackHeight, p.matrix).isEmpty())
            continue;
        layer->converter.setHighQuality(true);
        layers.push_back(std::move(layer));
    }
    if (layers.size() < 2)
        return false;
    _layers = std::move(layers);
    _movieBox = box;
    _video = std::make_unique<Lane>(); // the pictures written: the layers drawn together
    // The rate of the movie, else of its front track.
    chooseFrameRate(sourceFrameRate(*_in->streams[_layers.back()->lane->inIndex]));
    return true;
}

void Transcoder::layerFrame(PictureLayer& layer, AVFrame* frame)
{
    const AVStream* stream = _in->streams[layer.lane->inIndex];
    const int64_t pts = frame->best_effort_timestamp;
    const double seconds = pts != AV_NOPTS_VALUE ? double(pts) * av_q2d(stream->time_base)
        : layer.lastSeconds >= 0                 ? layer.lastSeconds + 1 / av_q2d(_frameRate)
                                                 : 0;
    reportProgress(seconds);
    layer.lastSeconds = std::max(layer.lastSeconds, seconds);
    AVFrame* copy = av_frame_clone(frame);
    if (!copy)
        throw Failure { MVExportCodecErr, "Out of memory." };
    layer.waiting.emplace_back(seconds, std::make_shared<MVDecodedFrame>(copy));
}

// The pictures a decoder holds back (to put them in order) come out only with the next ones, or at the end
// of the stream. A track that has given all its samples (a clip pasted in, whose track shows nothing after
// it) gives what its decoder holds at once. One that has more gives them when its next samples come, which
// the export waits for: an edited movie reads a sample again, from its key picture, for each cut inside its
// group, so neither a sample's place in the file nor how far other tracks were read tells what is next.
bool Transcoder::canDrain(PictureLayer& layer)
{
    AVStream* stream = _in->streams[layer.lane->inIndex];
    const int count = avformat_index_get_entries_count(stream);
    if (count == 0)
        return true;
    const AVIndexEntry* last = avformat_index_get_entry(stream, count - 1);
    return layer.lastPosition >= 0 && last->pos == layer.lastPosition
        && (layer.lastTimestamp == AV_NOPTS_VALUE || last->timestamp == layer.lastTimestamp);
}

void Transcoder::drainLayer(PictureLayer& layer)
{
    decodePacket(*layer.lane, nullptr);
    avcodec_flush_buffers(layer.lane->decoder);
}

// Constant frame rate out: each output slot shows, for each track the movie shows at its time, the
// picture of the track that began at or before it. A slot is drawn once every such track has decoded
// a picture past it (or has no more for that time).
void Transcoder::composeSlots(bool final)
{
    // Pictures that wait for a slot hold memory: a track that lags this far behind the others is taken
    // to have nothing more for the time it holds them up.
    constexpr size_t kMostWaiting = 64;
    const double rate = av_q2d(_frameRate);
    double end = _duration > 0 ? _duration : HUGE_VAL;
    if (final && _duration <= 0) {
        end = 0;
        for (const auto& layer : _layers)
            end = std::max(end, layer->lastSeconds + 1 / rate);
    }
    while (true) {
        const int64_t slot = _video->lastFrameIndex + 1;
        const double seconds = double(slot) / rate;
        if (!(double(slot) < end * rate - 1e-3))
            return;
        bool crowded = false;
        for (const auto& layer : _layers)
            crowded = crowded || layer->waiting.size() > kMostWaiting;
        for (auto& layer : _layers) {
            auto ready = [&] {
                return final || crowded || layer->ended || !layer->showsAt(seconds) || !layer->waiting.empty()
                    || seconds < layer->drainedUntil;
            };
            auto takeUpToSlot = [&] {
                while (
                    !layer->waiting.empty() && layer->waiting.front().first * rate - 1e-3 <= double(slot)) {
                    layer->current = std::move(layer->waiting.front().second);
                    layer->waiting.pop_front();
                }
            };
            takeUpToSlot();
            if (ready())
                continue;
            const double until = layer->shownUntil(seconds);
            if (!canDrain(*layer))
                return; // its pictures for this slot are still to come
            drainLayer(*layer);
            layer->drainedUntil = until;
            takeUpToSlot();
        }
        emitComposed(slot, seconds);
    }
}

void Transcoder::emitComposed(int64_t slot, double seconds)
{
    auto& lane = *_video;
    lane.lastFrameIndex = slot;
    const int width = lane.encoder->width, height = lane.encoder->height;
    if (!_canvas) {
        _canvas.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(_canvas.get()) != CAIRO_STATUS_SUCCESS)
            throw Failure { MVExportCodecErr, "Out of memory." };
    }
    // What no track covers is black, as in the player.
    cairo_t* cr = cairo_create(_canvas.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<MVCompositedPicture> pictures;
    const double scaleX = width / _movieBox.width, scaleY = height / _movieBox.height;
    auto side = [](double length) { return int(std::clamp(std::lround(length), 1L, 8192L)); };
    for (auto& layer : _layers) {
        if (!layer->current || !layer->showsAt(seconds))
            continue;
        const MVDecodedFrame& frame = *layer->current;
        const MVAffine& m = layer->placement.matrix;
        MVApertureGeometry whole;
        whole.cropWidth = whole.displayWidth = frame.width();
        whole.cropHeight = whole.displayHeight = frame.height();
        const int w = side(layer->placement.trackWidth * std::hypot(m.a, m.b) * scaleX);
        const int h = side(layer->placement.trackHeight * std::hypot(m.c, m.d) * scaleY);
        if (!layer->converter.convert(frame, whole, w, h, layer->image))
            throw Failure { MVExportInvalidMovieErr, kUnreadablePictures };
        pictures.push_back(layer->placement);
        pictures.back().image = &layer->image;
    }
    MVComposePictures(_canvas.get(), _movieBox, pictures);
    cairo_surface_flush(_canvas.get());

    lane.scaler = sws_getCachedContext(lane.scaler, width, height, AV_PIX_FMT_BGRA, width, height,
        lane.encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!lane.scaler)
        throw Failure { MVExportCodecErr, "The pictures cannot be converted." };
    FramePtr out(av_frame_alloc());
    if (!out)
        throw Failure { MVExportCodecErr, "Out of memory." };
    out->format = lane.encoder->pix_fmt;
    out->width = width;
    out->height = height;
    check(av_frame_get_buffer(out.get(), 0), MVExportCodecErr, "Out of memory");
    const uint8_t* planes[4] = { cairo_image_surface_get_data(_canvas.get()), nullptr, nullptr, nullptr };
    const int strides[4] = { cairo_image_surface_get_stride(_canvas.get()), 0, 0, 0 };
    check(sws_scale(lane.scaler, planes, strides, 0, height, out->data, out->linesize), MVExportCodecErr,
        "The pictures cannot be converted");
    out->pts = isImageSequence() ? int64_t(_result->writtenFiles.size()) : slot;
    encode(lane, out.get());
}

// The subtitles the movie shows go into MPEG-4 files as 3GPP timed text: the tracks the caller lists
// ("MVExpTextTracks", each with its "MVExpTrackID"), else the file's enabled ones. Chapters are not among
// them: libavformat reads the chapter track as chapters, which go into the file as its chapters.
std::vector<int> Transcoder::subtitleStreams() const
{
    auto isText = [this](unsigned i) {
        const AVCodecParameters* par = _in->streams[i]->codecpar;
        return par->codec_type == AVMEDIA_TYPE_SUBTITLE && par->codec_id == AV_CODEC_ID_MOV_TEXT;
    };
    std::vector<int> streams;
    auto listed = _settings.find("MVExpTextTracks");
    if (listed != _settings.end() && listed->second.isArray()) {
        for (const auto& entry : listed->second.arrayValue()) {
            if (!entry.isDictionary())
                continue;
            const int64_t trackID = entry["MVExpTrackID"].integerValue();
            for (unsigned i = 0; i < _in->nb_streams; ++i)
                if (isText(i) && _in->streams[i]->id == trackID
                    && std::find(streams.begin(), streams.end(), int(i)) == streams.end())
                    streams.push_back(int(i));
        }
        return streams;
    }
    for (unsigned i = 0; i < _in->nb_streams; ++i)
        if (isText(i) && (_in->streams[i]->disposition & AV_DISPOSITION_DEFAULT))
            streams.push_back(int(i));
    return streams;
}

void Transcoder::openSubtitle(int index)
{
    auto lane = std::make_unique<SubtitleLane>();
    lane->inIndex = index;
    // Classic text: read by the timed-text decoder, which takes its samples (a length, the text, then
    // its styles) as they are.
    if (_in->streams[index]->codecpar->codec_tag == MKTAG('t', 'e', 'x', 't'))
        lane->decoder = openDecoder(index);
    _subtitles.push_back(std::move(lane));
}

void Transcoder::openSubtitleOutput(SubtitleLane& lane)
{
    const AVStream* in = _in->streams[lane.inIndex];
    lane.outStream = avformat_new_stream(_out, nullptr);
    if (!lane.outStream)
        throw Failure { MVExportCodecErr, "Out of memory." };
    if (!lane.decoder) {
        check(avcodec_parameters_copy(lane.outStream->codecpar, in->codecpar), MVExportCodecErr,
            "Out of memory");
        lane.outStream->codecpar->codec_tag = 0;
        lane.outStream->time_base = in->time_base;
    } else {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MOV_TEXT);
        if (!codec)
            throw Failure { MVExportCodecErr, "No encoder for the subtitles is available." };
        auto* enc = lane.encoder = avcodec_alloc_context3(codec);
        if (!enc)
            throw Failure { MVExportCodecErr, "Out of memory." };
        enc->time_base = in->time_base;
        // The encoder starts from the style the decoder read from the description.
        if (lane.decoder->subtitle_header_size > 0) {
            enc->subtitle_header
                = static_cast<uint8_t*>(av_mallocz(size_t(lane.decoder->subtitle_header_size) + 1));
            if (!enc->subtitle_header)
                throw Failure { MVExportCodecErr, "Out of memory." };
            std::memcpy(enc->subtitle_header, lane.decoder->subtitle_header,
                size_t(lane.decoder->subtitle_header_size));
            enc->subtitle_header_size = lane.decoder->subtitle_header_size;
        }
        check(avcodec_open2(enc, codec, nullptr), MVExportCodecErr, "The subtitle encoder cannot start");
        check(avcodec_parameters_from_context(lane.outStream->codecpar, enc), MVExportCodecErr,
            "The subtitle encoder cannot start");
        lane.outStream->time_base = in->time_base;
    }
    lane.outStream->disposition = in->disposition & AV_DISPOSITION_DEFAULT;
    if (const AVDictionaryEntry* language = av_dict_get(in->metadata, "language", nullptr, 0))
        av_dict_set(&lane.outStream->metadata, "language", language->value, 0);
}

// A subtitle sample goes in at its time, for as long as the movie lasts.
void Transcoder::writeSubtitle(SubtitleLane& lane, AVPacket* packet)
{
    const AVStream* in = _in->streams[lane.inIndex];
    if ((packet->flags & AV_PKT_FLAG_DISCARD) || packet->pts == AV_NOPTS_VALUE)
        return;
    if (packet->pts < 0) { // a text shown from before the movie's start: from its start
        if (packet->duration <= 0 || packet->pts + packet->duration <= 0)
            return;
        packet->duration += packet->pts;
        packet->pts = 0;
    }
    if (_duration > 0) {
        const int64_t end
            = av_rescale_q(std::llround(_duration * AV_TIME_BASE), AV_TIME_BASE_Q, in->time_base);
        if (packet->pts >= end)
            return;
        if (packet->duration > 0 && packet->pts + packet->duration > end)
            packet->duration = end - packet->pts;
    }
    if (!lane.decoder) {
        packet->dts = packet->pts;
        av_packet_rescale_ts(packet, in->time_base, lane.outStream->time_base);
        packet->stream_index = lane.outStream->index;
        check(av_interleaved_write_frame(_out, packet), MVExportIOErr, "The file cannot be written");
        return;
    }
    AVSubtitle subtitle {};
    int got = 0;
    const int64_t pts = packet->pts, duration = packet->duration;
    if (avcodec_decode_subtitle2(lane.decoder, &subtitle, &got, packet) < 0)
        throw Failure { MVExportInvalidMovieErr,
            "The movie's subtitles cannot be read: its file is damaged, or has changed since the movie was "
            "opened." };
    std::unique_ptr<AVSubtitle, void (*)(AVSubtitle*)> held(&subtitle, avsubtitle_free);
    if (!got || subtitle.num_rects == 0)
        return; // no text: the file shows none until the next sample
    // The sample's time and length as the file had them; the text is shown from its start.
    subtitle.pts = av_rescale_q(pts, in->time_base, AV_TIME_BASE_Q);
    subtitle.start_display_time = 0;
    subtitle.end_display_time
        = duration > 0 ? uint32_t(av_rescale_q(duration, in->time_base, { 1, 1000 })) : 0;
    std::vector<uint8_t> bytes(1 << 17);
    const int size = avcodec_encode_subtitle(lane.encoder, bytes.data(), int(bytes.size()), &subtitle);
    if (size < 0)
        throw Failure { MVExportCodecErr, "The subtitles cannot be encoded." };
    PacketPtr out(av_packet_alloc());
    if (!out)
        throw Failure { MVExportCodecErr, "Out of memory." };
    check(av_new_packet(out.get(), size), MVExportCodecErr, "Out of memory");
    std::memcpy(out->data, bytes.data(), size_t(size));
    out->pts = out->dts = av_rescale_q(pts, in->time_base, lane.outStream->time_base);
    out->duration = duration > 0 ? av_rescale_q(duration, in->time_base, lane.outStream->time_base) : 0;
    out->stream_index = lane.outStream->index;
    check(av_interleaved_write_frame(_out, out.get()), MVExportIOErr, "The file cannot be written");
}

// The sound the movie plays is that of all its enabled sound tracks together, each at its volume: the
// caller lists them ("MVExpSoundTracks": track ID and volume of each, libavformat numbering a movie's
// streams by their track IDs). Without the list, the tracks the file marks enabled play, or else the
// first one. A track no decoder here reads plays as nothing, as in the player, unless no other is left.
std::vector<std::pair<int, float>> Transcoder::soundStreams() const
{
    auto streams = listedSoundStreams();
    auto unreadable = [this](const std::pair<int, float>& s) {
        return !avcodec_find_decoder(_in->streams[s.first]->codecpar->codec_id);
    };
    if (!std::all_of(streams.begin(), streams.end(), unreadable))
        std::erase_if(streams, unreadable);
    return streams;
}

std::vector<std::pair<int, float>> Transcoder::listedSoundStreams() const
{
    std::vector<std::pair<int, float>> streams;
    auto listed = _settings.find("MVExpSoundTracks");
    if (listed != _settings.end() && listed->second.isArray()) {
        for (const auto& entry : listed->second.arrayValue()) {
            if (!entry.isDictionary())
                continue;
            const int64_t trackID = entry["MVExpTrackID"].integerValue();
            double volume = entry["MVExpTrackVolume"].isNumber() ? entry["MVExpTrackVolume"].realValue() : 1;
            if (!std::isfinite(volume) || volume < 0)
                volume = 0;
            for (unsigned i = 0; i < _in->nb_streams; ++i)
                if (_in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
                    && _in->streams[i]->id == trackID
                    && std::none_of(
                        streams.begin(), streams.end(), [i](auto& s) { return s.first == int(i); }))
                    streams.emplace_back(int(i), float(volume));
        }
        return streams;
    }
    for (unsigned i = 0; i < _in->nb_streams; ++i)
        if (_in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
            && (_in->streams[i]->disposition & AV_DISPOSITION_DEFAULT))
            streams.emplace_back(int(i), 1.0f);
    if (streams.empty())
        if (int best = av_find_best_stream(_in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0); best >= 0)
            streams.emplace_back(best, 1.0f);
    return streams;
}

void Transcoder::openAudio(int index, float volume)
{
    auto lane = std::make_unique<Lane>();
    lane->inIndex = index;
    lane->volume = volume;
    lane->decoder = openDecoder(index);
    // Compressed sound decodes to whole frames: the last one's padding runs on past the sound's end.
    const AVStream* stream = _in->streams[index];
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        lane->endTime = double(start + stream->duration) * av_q2d(stream->time_base);
    }
    _sounds.push_back(std::move(lane));
    if (!_audio)
        _audio = std::make_unique<Lane>();
}

void Transcoder::openOutput(const std::string& destination)
{
    const char* format = nullptr;
    switch (_exporter.kind) {
    case MVExporterKind::MPEG4:
        format = "mp4";
        break;
    case MVExporterKind::Phone:
    case MVExporterKind::AudioOnly:
        format = "mp4";
        break;
    case MVExporterKind::Wave:
        format = "wav";
        break;
    case MVExporterKind::ImageSequence:
    case MVExporterKind::Movie:
        break;
    }
    if (format) {
        check(avformat_alloc_output_context2(&_out, nullptr, format, destination.c_str()), MVExportIOErr,
            "The file cannot be made");
    }

    if (_video) {
        const AVCodec* codec = nullptr;
        const uint32_t imageFormat = codeSetting(_settings, "MVExpImageFormat", MVImageFormatPNG);
        const bool mpeg4Video = _exporter.kind == MVExporterKind::MPEG4
            && codeSetting(_settings, "MVExpVideoCodec", MVVideoCodecH264) == MVVideoCodecMPEG4;
        if (isImageSequence())
            codec = avcodec_find_encoder(imageFormat == MVImageFormatJPEG ? AV_CODEC_ID_MJPEG
                    : imageFormat == MVImageFormatTIFF                    ? AV_CODEC_ID_TIFF
                                                                          : AV_CODEC_ID_PNG);
        else if (mpeg4Video)
            codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        else if (!(codec = avcodec_find_encoder_by_name("libx264")))
            codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            throw Failure { MVExportCodecErr, "No encoder for the pictures is available." };
        auto* enc = _video->encoder = avcodec_alloc_context3(codec);
        // The size the movie shows: pixels made square (a wide picture stored narrow keeps its height),
        // then turned; or the movie's box where it shows several tracks.
        double shownWidth = _movieBox.width, shownHeight = _movieBox.height;
        if (!composes()) {
            shownWidth = _video->decoder->width;
            shownHeight = _video->decoder->height;
            AVRational aspect = av_guess_sample_aspect_ratio(_in, _in->streams[_video->inIndex], nullptr);
            if (aspect.num > 0 && aspect.den > 0 && av_q2d(aspect) >= 1.0 / 16 && av_q2d(aspect) <= 16)
                shownWidth *= av_q2d(aspect);
            if (_video->orientation.swapsSides())
                std::swap(shownWidth, shownHeight);
        }
        auto [w, h]
            = MVExportPictureSize(int(std::lround(shownWidth)), int(std::lround(shownHeight)), _settings);
        enc->width = w;
        enc->height = h;
        enc->sample_aspect_ratio = { 1, 1 };
        enc->pix_fmt = !isImageSequence()      ? AV_PIX_FMT_YUV420P
            : imageFormat == MVImageFormatJPEG ? AV_PIX_FMT_YUVJ420P
                                               : AV_PIX_FMT_RGB24;
        enc->time_base = av_inv_q(_frameRate);
        enc->framerate = _frameRate;
        double rate = setting(_settings, "MVExpVideoDataRate", 0);
        if (rate > 0 && !isImageSequence()) {
            enc->bit_rate = int64_t(rate * 8);
            enc->rc_max_rate = enc->bit_rate * 2;
            enc->rc_buffer_size = int(std::min<int64_t>(enc->bit_rate * 2, INT32_MAX));
        } else if (mpeg4Video || (isImageSequence() && imageFormat == MVImageFormatJPEG)) {
            // Without a data rate these encoders keep a good fixed quality rather than their thin default.
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * 3;
        }
        if (!isImageSequence()) {
            av_opt_set(enc->priv_data, "preset", "veryfast", 0);
            if (_exporter.kind == MVExporterKind::Phone)
                av_opt_set(enc->priv_data, "profile", "baseline", 0);
        }
        if (_out && (_out->oformat->flags & AVFMT_GLOBALHEADER))
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(enc, codec, nullptr), MVExportCodecErr, "The picture encoder cannot start");
        if (_out) {
            _video->outStream = avformat_new_stream(_out, nullptr);
            check(avcodec_parameters_from_context(_video->outStream->codecpar, enc), MVExportCodecErr,
                "The picture encoder cannot start");
            _video->outStream->time_base = enc->time_base;
            copyLanguage(*_video, composes() ? _layers.back()->lane->inIndex : _video->inIndex);
        }
    }

    if (_audio && _out) {
        bool wave = _exporter.kind == MVExporterKind::Wave;
        const AVCodec* codec = avcodec_find_encoder(wave ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        if (!codec)
            throw Failure { MVExportCodecErr, "No encoder for the sound is available." };
        auto* enc = _audio->encoder = avcodec_alloc_context3(codec);
        int channels = int(setting(_settings, "MVExpAudioNumChannels", 2)) == 1 ? 1 : 2;
        av_channel_layout_default(&enc->ch_layout, channels);
        enc->sample_rate = int(setting(_settings, "MVExpAudioSampleRate", 44100));
        enc->sample_fmt = wave ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        enc->time_base = { 1, enc->sample_rate };
        double rate = setting(_settings, "MVExpAudioDataRate", 0);
        if (!wave)
            enc->bit_rate = rate > 0 ? int64_t(rate * 8) : 128000;
        if (_out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(enc, codec, nullptr), MVExportCodecErr, "The sound encoder cannot start");
        _audio->outStream = avformat_new_stream(_out, nullptr);
        check(avcodec_parameters_from_context(_audio->outStream->codecpar, enc), MVExportCodecErr,
            "The sound encoder cannot start");
        _audio->outStream->time_base = enc->time_base;
        copyLanguage(*_audio, _sounds.front()->inIndex);
        for (auto& sound : _sounds)
            if (!(sound->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4096)))
                throw Failure { MVExportCodecErr, "Out of memory." };
    }

    if (_out)
        for (auto& subtitle : _subtitles)
            openSubtitleOutput(*subtitle);

    if (_out) {
        copyAnnotations();
        if (_exporter.kind != MVExporterKind::Wave)
            copyChapters();
        check(avio_open(&_out->pb, destination.c_str(), AVIO_FLAG_WRITE), MVExportIOErr,
            "The file cannot be made");
        AVDictionary* options = nullptr;
        if (_exporter.kind == MVExporterKind::MPEG4 || _exporter.kind == MVExporterKind::Phone)
            av_dict_set(&options, "movflags", "+faststart", 0); // playable while it downloads
        int result = avformat_write_header(_out, &options);
        av_dict_free(&options);
        check(result, MVExportIOErr, "The file cannot be written");
    }
}

// The movie's texts go with it. libavformat reads them from the movie's annotations, wherever its file
// keeps them, under its own names, and writes them under the same names as the output format keeps them
// (its item list, its 3GPP boxes, ...). The player's own settings stored in the movie stay behind.
void Transcoder::copyAnnotations()
{
    // "creation_time" is the movie's creation date, which the movie header of the file written keeps.
    static const char* const names[] = { "title", "artist", "album", "comment", "copyright", "composer",
        "genre", "date", "description", "creation_time" };
    bool plain = true;
    for (const char* name : names)
        if (const AVDictionaryEntry* entry = av_dict_get(_in->metadata, name, nullptr, 0)) {
            _texts.emplace_back(name, entry->value);
            plain = plain
                && std::all_of(_texts.back().second.begin(), _texts.back().second.end(),
                    [](char c) { return uint8_t(c) < 0x80; });
        }
    // A Wave file's texts have no encoding of their own: readers differ on what they take its bytes for.
    // Texts beyond ASCII are written after the sound by ourselves (appendWaveTexts), in a form all read.
    _waveTextsAfterSound = _exporter.kind == MVExporterKind::Wave && !plain;
    if (_waveTextsAfterSound) {
        _out->flags |= AVFMT_FLAG_BITEXACT; // nor does the muxer write its own name there
        return;
    }
    for (const auto& [name, value] : _texts)
        av_dict_set(&_out->metadata, name.c_str(), value.c_str(), 0);
}

// The texts of a Wave file, after its sound, as the tag readers of such files all read them:
// - a character set chunk naming UTF-8 (code page 65001) before the list of texts, for readers that
//   would take the bytes for Latin-1 otherwise;
// - the list of texts ('LIST' 'INFO'), in UTF-8;
// - the same texts as an ID3 tag ('id3 ' chunk, ID3v2.4, UTF-8 frames), which readers that heed no
//   character set chunk prefer to the list.
// The file's RIFF size then covers them.
void Transcoder::appendWaveTexts(const std::string& path)
{
    auto le16 = [](std::string& b, uint32_t v) {
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
    };
    auto le32 = [&](std::string& b, uint32_t v) {
        le16(b, v & 0xFFFF);
        le16(b, v >> 16);
    };
    auto chunk = [&](std::string& b, const char* id, const std::string& body) {
        b.append(id, 4);
        le32(b, uint32_t(body.size()));
        b += body;
        if (body.size() % 2)
            b += '\0';
    };
    auto syncsafe = [](std::string& b, uint32_t v) {
        for (int shift = 21; shift >= 0; shift -= 7)
            b += char((v >> shift) & 0x7F);
    };
    static const std::pair<const char*, const char*> infoIDs[]
        = { { "title", "INAM" }, { "artist", "IART" }, { "album", "IPRD" }, { "comment", "ICMT" },
              { "copyright", "ICOP" }, { "genre", "IGNR" }, { "date", "ICRD" }, { "encoder", "ISFT" } };
    static const std::pair<const char*, const char*> frameIDs[] = { { "title", "TIT2" }, { "artist", "TPE1" },
        { "album", "TALB" }, { "comment", "COMM" }, { "copyright", "TCOP" }, { "genre", "TCON" },
        { "date", "TDRC" }, { "composer", "TCOM" }, { "encoder", "TSSE" } };
    // The program that wrote the file, as the muxer names itself in the texts it writes.
    auto texts = _texts;
    texts.emplace_back("encoder", LIBAVFORMAT_IDENT);
    std::string info = "INFO", frames;
    for (const auto& [name, value] : texts) {
        if (value.empty() || value.size() > (1u << 20))
            continue;
        for (auto [key, id] : infoIDs)
            if (name == key)
                chunk(info, id, value + '\0');
        for (auto [key, id] : frameIDs) {
            if (name != key)
                continue;
            // UTF-8 text; a comment first names its language and (with none) its description.
            std::string body
                = std::string(1, '\3') + (name == "comment" ? std::string("und\0", 4) : "") + value;
            frames.append(id, 4);
            syncsafe(frames, uint32_t(body.size()));
            frames.append(2, '\0');
            frames += body;
        }
    }
    std::string tail;
    std::string codePage;
    le16(codePage, 65001);
    codePage.append(6, '\0'); // country, language, dialect: none
    chunk(tail, "CSET", codePage);
    chunk(tail, "LIST", info);
    if (!frames.empty()) {
        std::string tag = "ID3";
        tag += '\4';
        tag.append(2, '\0');
        syncsafe(tag, uint32_t(frames.size()));
        chunk(tail, "id3 ", tag + frames);
    }
    auto failed = [&] {
        return Failure { MVExportIOErr, "The file cannot be written: " + std::string(std::strerror(errno)) };
    };
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r+b"), std::fclose);
    char header[4] = {};
    if (!file || std::fread(header, 1, 4, file.get()) != 4 || std::fseek(file.get(), 0, SEEK_END) != 0)
        throw failed();
    long size = std::ftell(file.get());
    if (size < 12 || std::memcmp(header, "RIFF", 4) != 0)
        throw Failure { MVExportIOErr, "The sound file was not written as expected." };
    if (size % 2)
        tail.insert(tail.begin(), '\0');
    const uint64_t total = uint64_t(size) + tail.size();
    if (total - 8 > UINT32_MAX)
        throw Failure { MVExportIOErr, "The sound is too long for a Wave file." };
    std::string riffSize;
    le32(riffSize, uint32_t(total - 8));
    if (std::fwrite(tail.data(), 1, tail.size(), file.get()) != tail.size()
        || std::fseek(file.get(), 4, SEEK_SET) != 0 || std::fwrite(riffSize.data(), 1, 4, file.get()) != 4
        || std::fflush(file.get()) != 0)
        throw failed();
    if (std::fclose(file.release()) != 0)
        throw failed();
}

// A track's language goes with it (libavformat reads it from the movie's media header and writes it into
// the file's).
void Transcoder::copyLanguage(Lane& lane, int inIndex)
{
    if (const AVDictionaryEntry* language
        = av_dict_get(_in->streams[inIndex]->metadata, "language", nullptr, 0))
        av_dict_set(&lane.outStream->metadata, "language", language->value, 0);
}

// The movie's chapters go into the MPEG-4 files (libavformat writes them as a chapter track that players and
// audiobook readers list). The movie read here starts where the export does, so the times stay as they are.
void Transcoder::copyChapters()
{
    if (_in->nb_chapters == 0)
        return;
    _out->chapters = static_cast<AVChapter**>(av_calloc(_in->nb_chapters, sizeof(AVChapter*)));
    if (!_out->chapters)
        throw Failure { MVExportCodecErr, "Out of memory." };
    for (unsigned i = 0; i < _in->nb_chapters; ++i) {
        const AVChapter* from = _in->chapters[i];
        auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!to)
            throw Failure { MVExportCodecErr, "Out of memory." };
        _out->chapters[_out->nb_chapters++] = to;
        to->id = from->id;
        to->time_base = from->time_base;
        to->start = from->start;
        to->end = from->end;
        if (av_dict_copy(&to->metadata, from->metadata, 0) < 0)
            throw Failure { MVExportCodecErr, "Out of memory." };
    }
}

void Transcoder::reportProgress(double seconds)
{
    if (!_progress)
        return;
    // Sound and pictures arrive interleaved, a little apart in time: the bar only moves forward.
    double fraction = _duration > 0 ? std::clamp(seconds / _duration, 0.0, 1.0) : 0;
    _reported = std::max(_reported, fraction);
    if (_progress(_reported) != 0)
        throw Failure { MVExportProgressStoppedErr, "The export was stopped." };
}

void Transcoder::decodePacket(Lane& lane, AVPacket* packet)
{
    check(avcodec_send_packet(lane.decoder, packet), MVExportInvalidMovieErr,
        "The movie's media cannot be decoded");
    FramePtr frame(av_frame_alloc());
    while (true) {
        int result = avcodec_receive_frame(lane.decoder, frame.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        check(result, MVExportInvalidMovieErr, "The movie's media cannot be decoded");
        if (&lane == _video.get())
            videoFrame(frame.get());
        else if (lane.layer)
            layerFrame(*lane.layer, frame.get());
        else
            audioFrame(lane, frame.get());
        av_frame_unref(frame.get());
    }
}

// Constant frame rate out: each output slot shows the picture that is on screen at its time, the last one
// that began at or before it. A picture is held until the next one begins (or the pictures end): one that
// shows only between two slots (the rest of a picture cut in the middle) is in none, and the next one
// takes the slot it reaches. Null: the pictures ended.
void Transcoder::videoFrame(AVFrame* frame)
{
    auto& lane = *_video;
    const double rate = av_q2d(_frameRate);
    auto firstSlot = [&](double seconds) {
        return std::max(lane.lastFrameIndex + 1, int64_t(std::ceil(seconds * rate - 1e-3)));
    };
    if (!frame) {
        // The last picture shows until the movie ends (for a picture's time when that is not known).
        const double end = _duration > 0 ? _duration : lane.heldSeconds + 1 / rate;
        if (const int64_t slot = lane.held ? firstSlot(lane.heldSeconds) : -1;
            slot >= 0 && double(slot) < end * rate - 1e-3)
            emitPicture(lane.held.get(), slot);
        lane.held.reset();
        return;
    }
    int64_t pts = frame->best_effort_timestamp;
    double seconds = pts != AV_NOPTS_VALUE ? pts * av_q2d(_in->streams[lane.inIndex]->time_base)
        : lane.held                        ? lane.heldSeconds + 1 / rate
                                           : 0;
    reportProgress(seconds);
    if (lane.held) {
        const int64_t slot = firstSlot(lane.heldSeconds);
        if (slot >= 0 && double(slot) < seconds * rate - 1e-3)
            emitPicture(lane.held.get(), slot);
    } else {
        lane.held.reset(av_frame_alloc());
        if (!lane.held)
            throw Failure { MVExportCodecErr, "Out of memory." };
    }
    av_frame_unref(lane.held.get());
    check(av_frame_ref(lane.held.get(), frame), MVExportCodecErr, "Out of memory");
    lane.heldSeconds = seconds;
}

void Transcoder::emitPicture(const AVFrame* frame, int64_t index)
{
    auto& lane = *_video;
    lane.lastFrameIndex = index;
    // The scaler follows each picture's own size and format: a file that changed under the movie, or a
    // damaged one, may decode to other pictures than its header says, or to none a scaler takes.
    auto format = AVPixelFormat(frame->format);
    if (frame->width <= 0 || frame->height <= 0 || !av_pix_fmt_desc_get(format)
        || !sws_isSupportedInput(format))
        throw Failure { MVExportInvalidMovieErr, kUnreadablePictures };
    const bool turned = !lane.orientation.isUpright();
    const bool swapped = lane.orientation.swapsSides();
    const int uprightWidth = swapped ? lane.encoder->height : lane.encoder->width;
    const int uprightHeight = swapped ? lane.encoder->width : lane.encoder->height;
    lane.scaler = sws_getCachedContext(lane.scaler, frame->width, frame->height, format, uprightWidth,
        uprightHeight, lane.encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!lane.scaler)
        throw Failure { MVExportCodecErr, "The pictures cannot be converted." };
    FramePtr out(av_frame_alloc());
    out->format = lane.encoder->pix_fmt;
    out->width = lane.encoder->width;
    out->height = lane.encoder->height;
    check(av_frame_get_buffer(out.get(), 0), MVExportCodecErr, "Out of memory");
    if (turned && !lane.upright) {
        if (!(lane.upright = av_frame_alloc()))
            throw Failure { MVExportCodecErr, "Out of memory." };
        lane.upright->format = lane.encoder->pix_fmt;
        lane.upright->width = uprightWidth;
        lane.upright->height = uprightHeight;
        check(av_frame_get_buffer(lane.upright, 0), MVExportCodecErr, "Out of memory");
    }
    AVFrame* scaled = turned ? lane.upright : out.get();
    check(sws_scale(
              lane.scaler, frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize),
        MVExportCodecErr, "The pictures cannot be converted");
    if (turned)
        turnPicture(*lane.upright, *out, lane.orientation);
    out->pts = isImageSequence() ? int64_t(_result->writtenFiles.size()) : index;
    encode(lane, out.get());
}

void Transcoder::audioFrame(Lane& lane, AVFrame* frame)
{
    if (frame)
        prepareResampler(lane, *frame);
    else if (!lane.resampler)
        return; // no sound was decoded: nothing is held back
    int samples = frame ? frame->nb_samples : 0;
    if (frame && frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        double at = frame->pts * av_q2d(_in->streams[lane.inIndex]->time_base);
        reportProgress(at);
        // Sound decoded past the end of the track's sound is padding: it is left out.
        if (lane.endTime > 0) {
            samples
                = int(std::clamp<long>(std::lround((lane.endTime - at) * frame->sample_rate), 0, samples));
            if (samples == 0)
                return;
        }
        // The sound keeps its times, so that it stays with the pictures: where the reader leaves a gap
        // (the part of a packet it drops at a seam of the movie's edits, a time with no sound) silence
        // fills it, and sound that comes again over what was written already is left out.
        double gap = at - lane.expectedTime;
        if (gap > 0.002)
            check(swr_inject_silence(lane.resampler, int(std::lround(gap * frame->sample_rate))),
                MVExportCodecErr, "The sound cannot be converted");
        else if (gap < -0.002)
            check(swr_drop_output(lane.resampler, int(std::lround(-gap * _audio->encoder->sample_rate))),
                MVExportCodecErr, "The sound cannot be converted");
        lane.expectedTime = at + double(samples) / frame->sample_rate;
    }
    resample(lane, frame ? frame->extended_data : nullptr, samples);
    mixAudio(false);
}

// Converts `samples` of the track's sound (none and no data: what the resampler still holds) into the
// mix's form, after the sound waiting in the track's queue.
void Transcoder::resample(Lane& lane, const uint8_t* const* data, int samples)
{
    int capacity = swr_get_out_samples(lane.resampler, samples);
    if (capacity <= 0)
        return;
    const AVCodecContext& enc = *_audio->encoder;
    FramePtr converted(av_frame_alloc());
    if (!converted)
        throw Failure { MVExportCodecErr, "Out of memory." };
    converted->format = AV_SAMPLE_FMT_FLTP;
    check(av_channel_layout_copy(&converted->ch_layout, &enc.ch_layout), MVExportCodecErr, "Out of memory");
    converted->sample_rate = enc.sample_rate;
    converted->nb_samples = capacity;
    check(av_frame_get_buffer(converted.get(), 0), MVExportCodecErr, "Out of memory");
    int got
        = swr_convert(lane.resampler, converted->data, capacity, const_cast<const uint8_t**>(data), samples);
    check(got, MVExportCodecErr, "The sound cannot be converted");
    if (got > 0)
        check(av_audio_fifo_write(lane.fifo, reinterpret_cast<void**>(converted->data), got),
            MVExportCodecErr, "Out of memory");
}

void Transcoder::prepareResampler(Lane& lane, const AVFrame& frame)
{
    // The resampler is made for the first sound decoded; sound that comes in another form later is not
    // what the movie's header described (its file changed, or is damaged) and is refused rather than
    // read as the first form.
    auto format = AVSampleFormat(frame.format);
    bool usable = frame.sample_rate > 0 && frame.ch_layout.nb_channels > 0 && frame.nb_samples >= 0
        && av_get_bytes_per_sample(format) > 0;
    if (!usable)
        throw Failure { MVExportInvalidMovieErr, kUnreadableSound };
    if (lane.resampler) {
        if (format != lane.inFormat || frame.sample_rate != lane.inRate
            || frame.ch_layout.nb_channels != lane.inChannels)
            throw Failure { MVExportInvalidMovieErr, kUnreadableSound };
        return;
    }
    auto* enc = _audio->encoder;
    AVChannelLayout inLayout {};
    check(av_channel_layout_copy(&inLayout, &frame.ch_layout), MVExportCodecErr, "Out of memory");
    int made = swr_alloc_set_opts2(&lane.resampler, &enc->ch_layout, AV_SAMPLE_FMT_FLTP, enc->sample_rate,
        &inLayout, format, frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    check(made, MVExportCodecErr, "The sound cannot be converted");
    check(swr_init(lane.resampler), MVExportCodecErr, "The sound cannot be converted");
    lane.inFormat = format;
    lane.inRate = frame.sample_rate;
    lane.inChannels = frame.ch_layout.nb_channels;
}

// A track that has no sound until `until` (seconds) is silent until then: its queue gets silence, a
// second at a time, mixed as it goes.
void Transcoder::feedSilence(Lane& lane, double until)
{
    const int channels = _audio->encoder->ch_layout.nb_channels;
    while (until - lane.expectedTime > 0.002) {
        const double step = std::min(until - lane.expectedTime, 1.0);
        if (lane.resampler) {
            // Through the resampler, behind the sound it still holds.
            FramePtr silence(av_frame_alloc());
            if (!silence)
                throw Failure { MVExportCodecErr, "Out of memory." };
            silence->format = lane.inFormat;
            av_channel_layout_default(&silence->ch_layout, lane.inChannels);
            silence->sample_rate = lane.inRate;
            silence->nb_samples = std::max(1, int(std::lround(step * lane.inRate)));
            check(av_frame_get_buffer(silence.get(), 0), MVExportCodecErr, "Out of memory");
            check(av_samples_set_silence(
                      silence->extended_data, 0, silence->nb_samples, lane.inChannels, lane.inFormat),
                MVExportCodecErr, "Out of memory");
            resample(lane, silence->extended_data, silence->nb_samples);
        } else {
            const int samples = std::max(1, int(std::lround(step * _audio->encoder->sample_rate)));
            _scratch.assign(size_t(samples) * size_t(channels), 0.0f);
            std::vector<void*> planes;
            for (int c = 0; c < channels; ++c)
                planes.push_back(_scratch.data() + size_t(c) * size_t(samples));
            check(av_audio_fifo_write(lane.fifo, planes.data(), samples), MVExportCodecErr, "Out of memory");
        }
        lane.expectedTime += step;
        mixAudio(false);
    }
}

// The tracks are mixed as far as all of them have sound, so a track that is silent for a while (it starts
// later, stops sooner, or pauses) would hold the others' sound back: once the file has been read a few
// seconds past it, it is silent there. (libavformat gives a movie's samples no more than about a second
// out of time order.)
void Transcoder::catchUp(double seconds)
{
    constexpr double kLead = 3.0;
    if (_sounds.size() < 2 || !_audio->encoder)
        return;
    for (auto& lane : _sounds)
        if (seconds - kLead > lane->expectedTime)
            feedSilence(*lane, seconds - kLead);
}

// Encodes the sound the tracks have in common, frame by frame: their sum, each at its volume, limited as
// the sound output limits it. `final`: every track has all its sound queued; the shorter ones are silent
// to the end, and the sound lasts as long as the movie.
void Transcoder::mixAudio(bool final)
{
    auto& out = *_audio;
    const int frameSize = out.encoder->frame_size > 0 ? out.encoder->frame_size : 1024;
    const int channels = out.encoder->ch_layout.nb_channels;
    const int64_t end = _duration > 0 ? std::llround(_duration * out.encoder->sample_rate) : -1;
    while (true) {
        int ready = INT32_MAX, most = 0;
        for (auto& lane : _sounds) {
            ready = std::min(ready, av_audio_fifo_size(lane->fifo));
            most = std::max(most, av_audio_fifo_size(lane->fifo));
        }
        int64_t n = final ? std::max<int64_t>(most, end - out.nextSample) : ready;
        n = std::min<int64_t>(n, frameSize);
        if (end >= 0)
            n = std::min(n, end - out.nextSample);
        if (n <= 0 || (!final && n < frameSize && (end < 0 || out.nextSample + n < end)))
            break;
        const size_t count = size_t(n);
        _mix.assign(count * size_t(channels), 0.0f);
        _scratch.resize(count * size_t(channels));
        std::vector<void*> planes;
        for (int c = 0; c < channels; ++c)
            planes.push_back(_scratch.data() + size_t(c) * count);
        for (auto& lane : _sounds) {
            const int got = av_audio_fifo_read(lane->fifo, planes.data(), int(n));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < got; ++i)
                    _mix[size_t(c) * count + size_t(i)]
                        += lane->volume * _scratch[size_t(c) * count + size_t(i)];
        }
        FramePtr frame(av_frame_alloc());
        if (!frame)
            throw Failure { MVExportCodecErr, "Out of memory." };
        frame->format = out.encoder->sample_fmt;
        check(av_channel_layout_copy(&frame->ch_layout, &out.encoder->ch_layout), MVExportCodecErr,
            "Out of memory");
        frame->sample_rate = out.encoder->sample_rate;
        frame->nb_samples = int(n);
        check(av_frame_get_buffer(frame.get(), 0), MVExportCodecErr, "Out of memory");
        for (int c = 0; c < channels; ++c)
            for (size_t i = 0; i < count; ++i) {
                const float v = std::clamp(_mix[size_t(c) * count + i], -1.0f, 1.0f);
                if (frame->format == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<int16_t*>(frame->data[0])[i * size_t(channels) + size_t(c)]
                        = int16_t(std::clamp(std::lrintf(v * 32768.0f), -32768L, 32767L));
                else
                    reinterpret_cast<float*>(frame->extended_data[c])[i] = v;
            }
        frame->pts = out.nextSample;
        out.nextSample += n;
        encode(out, frame.get());
    }
    // Sound past the movie's end is not heard.
    if (end >= 0 && out.nextSample >= end)
        for (auto& lane : _sounds)
            av_audio_fifo_drain(lane->fifo, av_audio_fifo_size(lane->fifo));
}

void Transcoder::encode(Lane& lane, AVFrame* frame)
{
    check(avcodec_send_frame(lane.encoder, frame), MVExportCodecErr, "The media cannot be encoded");
    PacketPtr packet(av_packet_alloc());
    while (true) {
        int result = avcodec_receive_packet(lane.encoder, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        check(result, MVExportCodecErr, "The media cannot be encoded");
        if (isImageSequence()) {
            writeImage(packet.get());
        } else {
            // A picture lasts one frame of the output rate: without a duration the muxer would end the
            // movie where the last picture begins, and readers would leave that picture out.
            if (&lane == _video.get() && packet->duration <= 0)
                packet->duration = 1;
            av_packet_rescale_ts(packet.get(), lane.encoder->time_base, lane.outStream->time_base);
            packet->stream_index = lane.outStream->index;
            check(
                av_interleaved_write_frame(_out, packet.get()), MVExportIOErr, "The file cannot be written");
        }
        av_packet_unref(packet.get());
    }
}

void Transcoder::writeImage(AVPacket* packet)
{
    char number[16];
    std::snprintf(number, sizeof number, "%04zu", _result->writtenFiles.size() + 1);
    std::string path = _imageBase + number + "." + _exporter.fileNameExtension(_settings);
    // The reason goes with the failure: a missing folder, a full disk and a file there already differ.
    auto failed = [&] {
        return Failure { MVExportIOErr, "The image " + path + " cannot be written: " + std::strerror(errno) };
    };
    // Images are made new, never over a file of the same name, which stays as it is.
    FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file)
        throw failed();
    _result->writtenFiles.push_back(path); // made: a half-written image is removed too
    bool ok = std::fwrite(packet->data, 1, size_t(packet->size), file) == size_t(packet->size);
    int writeError = ok ? 0 : errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        if (writeError)
            errno = writeError;
        throw failed();
    }
}

void Transcoder::run(const std::string& source, const std::string& destination, MVTranscodeResult& result)
{
    _result = &result;
    if (isImageSequence()) {
        auto dot = destination.rfind('.');
        auto slash = destination.rfind('/');
        _imageBase = dot != std::string::npos && (slash == std::string::npos || dot > slash)
            ? destination.substr(0, dot)
            : destination;
    }
    openInput(source);
    openOutput(destination);
    PacketPtr packet(av_packet_alloc());
    while (true) {
        int read = av_read_frame(_in, packet.get());
        if (read == AVERROR_EOF)
            break;
        check(read, MVExportInvalidMovieErr, "The movie cannot be read");
        Lane* lane = _video && packet->stream_index == _video->inIndex ? _video.get() : nullptr;
        for (auto& layer : _layers)
            if (packet->stream_index == layer->lane->inIndex) {
                lane = layer->lane.get();
                layer->lastPosition = packet->pos;
                layer->lastTimestamp = packet->dts;
            }
        if (_audio && _audio->encoder)
            for (auto& sound : _sounds)
                if (packet->stream_index == sound->inIndex)
                    lane = sound.get();
        if (lane)
            decodePacket(*lane, packet.get());
        for (auto& subtitle : _subtitles)
            if (packet->stream_index == subtitle->inIndex)
                writeSubtitle(*subtitle, packet.get());
        if (composes())
            composeSlots(false);
        if (const int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            at != AV_NOPTS_VALUE)
            catchUp(double(at) * av_q2d(_in->streams[packet->stream_index]->time_base));
        av_packet_unref(packet.get());
    }
    if (composes()) {
        for (auto& layer : _layers) {
            decodePacket(*layer->lane, nullptr);
            layer->ended = true;
        }
        composeSlots(true);
        encode(*_video, nullptr);
    } else if (_video) {
        decodePacket(*_video, nullptr);
        videoFrame(nullptr); // the picture held last
        encode(*_video, nullptr);
    }
    if (_audio && _audio->encoder) {
        for (auto& sound : _sounds) {
            decodePacket(*sound, nullptr);
            audioFrame(*sound, nullptr); // what the resampler still holds
        }
        mixAudio(true);
        encode(*_audio, nullptr);
    }
    if (_out) {
        check(av_write_trailer(_out), MVExportIOErr, "The file cannot be written");
        check(avio_closep(&_out->pb), MVExportIOErr, "The file cannot be written");
        if (_waveTextsAfterSound)
            appendWaveTexts(destination);
    }
    if (isImageSequence() && result.writtenFiles.empty())
        throw Failure { MVExportInvalidMovieErr, "The movie has no pictures to export." };
}

// Copies `from` into `to` turned as `orientation` says; both 8-bit (planar or packed) in one format, `to`
// of the turned size. Each output row walks the source along a row or a column.
void turnPicture(const AVFrame& from, AVFrame& to, const MVExportOrientation& o)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(from.format));
    const int planes = av_pix_fmt_count_planes(AVPixelFormat(from.format));
    for (int plane = 0; plane < planes; ++plane) {
        const bool chroma = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && (plane == 1 || plane == 2);
        const int sw = chroma ? AV_CEIL_RSHIFT(from.width, desc->log2_chroma_w) : from.width;
        const int sh = chroma ? AV_CEIL_RSHIFT(from.height, desc->log2_chroma_h) : from.height;
        const int ow = o.swapsSides() ? sh : sw, oh = o.swapsSides() ? sw : sh;
        const int bytes = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ? 1 : desc->comp[0].step;
        // Pixel centres in doubled coordinates: output (x, y) comes from the source pixel whose centre
        // the inverse turn (the transpose) takes it to, after the turned box is moved back to the origin.
        const int minX = std::min(0, o.a * sw) + std::min(0, o.c * sh);
        const int minY = std::min(0, o.b * sw) + std::min(0, o.d * sh);
        const ptrdiff_t stepX = ptrdiff_t(o.a) * bytes + ptrdiff_t(o.c) * from.linesize[plane];
        for (int y = 0; y < oh; ++y) {
            const int px = 1 + 2 * minX, py = 2 * y + 1 + 2 * minY;
            const int sx = (o.a * px + o.b * py) >> 1, sy = (o.c * px + o.d * py) >> 1;
            const uint8_t* source
                = from.data[plane] + ptrdiff_t(sy) * from.linesize[plane] + ptrdiff_t(sx) * bytes;
            uint8_t* row = to.data[plane] + ptrdiff_t(y) * to.linesize[plane];
            for (int x = 0; x < ow; ++x, source += stepX)
                std::memcpy(row + ptrdiff_t(x) * bytes, source, size_t(bytes));
        }
    }
}

} // namespace

MVExportOrientation MVExportOrientationOfMatrix(const int32_t* matrix)
{
    MVExportOrientation o;
    if (!matrix)
        return o;
    auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    const double straight = std::fabs(double(matrix[0])) + std::fabs(double(matrix[4]));
    const double across = std::fabs(double(matrix[1])) + std::fabs(double(matrix[3]));
    MVExportOrientation turned;
    if (straight >= across)
        turned = { sign(matrix[0]), 0, 0, sign(matrix[4]) };
    else
        turned = { 0, sign(matrix[1]), sign(matrix[3]), 0 };
    // A matrix that flattens the picture along one side has no orientation to take.
    if (turned.a * turned.d + turned.b * turned.c == 0)
        return o;
    return turned;
}

std::pair<int, int> MVExportPictureSize(int width, int height, const HXPropertyList::Dictionary& settings)
{
    double w = width, h = height;
    double boxW = setting(settings, "MVExpWidth", 0), boxH = setting(settings, "MVExpHeight", 0);
    if (boxW > 0 && boxH > 0 && (w > boxW || h > boxH)) {
        double k = std::min(boxW / w, boxH / h);
        w *= k;
        h *= k;
    }
    auto even = [](double v) { return std::max(2, int(std::lround(v / 2)) * 2); };
    return { even(w), even(h) };
}

MVTranscodeResult MVTranscodeMovieFile(const std::string& sourcePath, const std::string& destinationPath,
    const MVExporterDescription& exporter, const HXPropertyList::Dictionary& settings,
    const std::function<int(double fraction)>& progress)
{
    MVTranscodeResult result;
    // The libraries' own chatter stays out of the program's output; failures come back as statuses.
    if (av_log_get_level() > AV_LOG_ERROR)
        av_log_set_level(AV_LOG_ERROR);
    try {
        Transcoder transcoder(exporter, settings, progress);
        transcoder.run(sourcePath, destinationPath, result);
        return result;
    } catch (const Failure& failure) {
        result.status = failure.status;
        result.message = failure.message;
    }
    // Nothing half-made stays behind.
    if (exporter.kind == MVExporterKind::ImageSequence) {
        for (const auto& path : result.writtenFiles)
            ::unlink(path.c_str());
        result.writtenFiles.clear();
    } else {
        ::unlink(destinationPath.c_str());
    }
    return result;
}
