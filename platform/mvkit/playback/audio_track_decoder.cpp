/*
 * Turns one sound track into interleaved float frames at the requested rate and channel count,
 * placed on the movie timeline by the track's edit list. read() serves frames from a FIFO of
 * converted sound and calls produce() until the FIFO is long enough. produce() walks the edit
 * segments and fills gaps and empty edits with silence. For a media segment, startSegment() picks
 * the first sample and decodeNext() reads and decodes samples. convert() trims each decoded frame
 * to the segment's media range and resamples it with libswresample, using a mix matrix built from
 * the stored channel layout; all of these steps share the FIFO, its head offset and the frame
 * position of that head.
 */
#include "platform/mvkit/playback/audio_track_decoder.h"

#include "platform/mvkit/audio_channel_layout.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

__extension__ typedef __int128 Int128;

// Computes a*b/c rounded to the nearest integer, halves away from zero, for positive c. The
// 128-bit product keeps a*b from overflowing. With c = 2: a*b = 7 gives (7+1)/2 = 4, and a*b = −7
// gives (−7−1)/2 = −4.
int64_t mulDivRound(int64_t a, int64_t b, int64_t c)
{
    Int128 p = Int128(a) * b;
    Int128 q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return int64_t(q);
}

// The media duration is where the last sample ends (its decode time plus its duration), or 0 for a
// track with no samples.
int64_t mediaDurationOf(const MVSampleSource& source)
{
    int64_t count = source.sampleCount();
    if (count == 0)
        return 0;
    auto last = source.sample(count - 1);
    return last.decodeTime + last.duration;
}

// PCM samples are single frames; they are decoded in runs of about this many.
constexpr uint32_t kPCMRunFrames = 4096;
// Samples decoded before a segment's start after a jump, so overlapping codecs settle.
constexpr int64_t kPrerollSamples = 2;

// Where a speaker label of a stored channel layout plays; AV_CHAN_NONE for labels with no place of their
// own (unused, discrete channels).
AVChannel channelForLabel(uint32_t label)
{
    switch (label) {
    case 1: return AV_CHAN_FRONT_LEFT;
    case 2: return AV_CHAN_FRONT_RIGHT;
    case 3: return AV_CHAN_FRONT_CENTER;
    case 4: return AV_CHAN_LOW_FREQUENCY;
    case 5: return AV_CHAN_SIDE_LEFT;
    case 6: return AV_CHAN_SIDE_RIGHT;
    case 7: return AV_CHAN_FRONT_LEFT_OF_CENTER;
    case 8: return AV_CHAN_FRONT_RIGHT_OF_CENTER;
    case 9: return AV_CHAN_BACK_CENTER;
    case 10: return AV_CHAN_SURROUND_DIRECT_LEFT;
    case 11: return AV_CHAN_SURROUND_DIRECT_RIGHT;
    case 12: return AV_CHAN_TOP_CENTER;
    case 33: return AV_CHAN_BACK_LEFT;
    case 34: return AV_CHAN_BACK_RIGHT;
    case 35: return AV_CHAN_WIDE_LEFT;
    case 36: return AV_CHAN_WIDE_RIGHT;
    case 37: return AV_CHAN_LOW_FREQUENCY_2;
    case 38: return AV_CHAN_STEREO_LEFT;
    case 39: return AV_CHAN_STEREO_RIGHT;
    // Mono and unknown labels play from the centre, so a lone channel is heard in the middle
    // rather than on one side.
    case MVChannelLabelMono:
    case MVChannelLabelUnknown: return AV_CHAN_FRONT_CENTER;
    default: return AV_CHAN_NONE;
    }
}

// The side a speaker stands on: −1 left, 1 right, 0 the middle.
int sideOf(AVChannel channel)
{
    switch (channel) {
    case AV_CHAN_FRONT_LEFT: case AV_CHAN_SIDE_LEFT: case AV_CHAN_FRONT_LEFT_OF_CENTER: case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT: case AV_CHAN_WIDE_LEFT: case AV_CHAN_STEREO_LEFT: case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
        return -1;
    case AV_CHAN_FRONT_RIGHT: case AV_CHAN_SIDE_RIGHT: case AV_CHAN_FRONT_RIGHT_OF_CENTER: case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT: case AV_CHAN_WIDE_RIGHT: case AV_CHAN_STEREO_RIGHT: case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
        return 1;
    default:
        return 0;
    }
}

// The gains from the track's channels, labelled by `layout`, to the channels of the standard layout of
// `out`, row by row (one row per output channel). A speaker the output has gets its channel as it is;
// the others fold down the usual way: a side to the front speaker of its side at −3 dB (a front one,
// beside the centre included, at full level), the middle to both front speakers at −3 dB; low frequencies
// only to a speaker of their own. A discrete channel plays on the output channel of its number, an unused one
// nowhere.
std::vector<double> mixMatrix(const MVAudioChannelLayout& layout, const AVChannelLayout& out)
{
    // m has one row per output and one column per input, row-major: the gain from input i to
    // output o sits at [o*inputs + i]. This is the order swr_set_matrix reads with a stride of
    // `inputs`.
    const int outputs = out.nb_channels, inputs = int(layout.descriptions.size());
    std::vector<double> m(size_t(outputs) * size_t(inputs), 0.0);
    // Adds rather than sets, so several inputs folded onto one speaker sum. It answers whether the
    // output layout has `to`, which lets the steps below try one place after another.
    auto gain = [&](AVChannel to, int input, double g) {
        int index = av_channel_layout_index_from_channel(&out, to);
        if (index >= 0)
            m[size_t(index) * size_t(inputs) + size_t(input)] += g;
        return index >= 0;
    };
    // 1/√2, about −3 dB.
    constexpr double kFold = 0.70710678118654752;
    for (int i = 0; i < inputs; ++i) {
        const uint32_t label = layout.descriptions[size_t(i)].label;
        // Discrete n goes to output n at unit gain. It is dropped when the output has n or fewer
        // channels: discrete 2 plays nowhere in stereo.
        if (label >= MVChannelLabelDiscrete0 && label <= MVChannelLabelDiscrete0 + 0xFFFF) {
            if (int n = int(label - MVChannelLabelDiscrete0); n < outputs)
                m[size_t(n) * size_t(inputs) + size_t(i)] = 1.0;
            continue;
        }
        const AVChannel channel = channelForLabel(label);
        // A label with no speaker is dropped. A speaker the output has takes its channel at full
        // level, and nothing more is done for it.
        if (channel == AV_CHAN_NONE || gain(channel, i, 1.0))
            continue;
        // Low frequencies never fold into other speakers.
        if (channel == AV_CHAN_LOW_FREQUENCY || channel == AV_CHAN_LOW_FREQUENCY_2)
            continue;
        const int side = sideOf(channel);
        const bool front = channel == AV_CHAN_FRONT_LEFT || channel == AV_CHAN_FRONT_RIGHT
            || channel == AV_CHAN_STEREO_LEFT || channel == AV_CHAN_STEREO_RIGHT
            || channel == AV_CHAN_FRONT_LEFT_OF_CENTER || channel == AV_CHAN_FRONT_RIGHT_OF_CENTER;
        // Example with a stereo output: the stereo-left label is not in the default stereo layout,
        // is on the left and counts as front, so it goes to front left at 1.0. Side left goes to
        // front left at 0.7071.
        if (side != 0 && gain(side < 0 ? AV_CHAN_FRONT_LEFT : AV_CHAN_FRONT_RIGHT, i, front ? 1.0 : kFold))
            continue;
        // A middle speaker other than the centre, such as back centre, goes to the centre at full
        // level when the output has one.
        if (side == 0 && channel != AV_CHAN_FRONT_CENTER && gain(AV_CHAN_FRONT_CENTER, i, 1.0))
            continue;
        // Neither: the middle (or a side without its front speaker) goes to both fronts, or the centre.
        bool placed = gain(AV_CHAN_FRONT_LEFT, i, kFold);
        placed = gain(AV_CHAN_FRONT_RIGHT, i, kFold) || placed;
        // Only a centre exists (mono output). A middle channel goes there at 1.0, and a left or
        // right one at kFold.
        if (!placed)
            gain(AV_CHAN_FRONT_CENTER, i, side == 0 ? 1.0 : kFold);
    }
    return m;
}

} // namespace

// The edit map reads the source at once, so `source` must be non-null here; decoderWithSource
// checks that first.
MVAudioTrackDecoder::MVAudioTrackDecoder(std::shared_ptr<MVSampleSource> source, MVAudioFormat format)
    : _source(std::move(source))
    , _format(format)
    , _editMap(
          _source->edits(), _source->movieTimeScale(), _source->mediaTimeScale(), mediaDurationOf(*_source))
{
}

MVAudioTrackDecoder::~MVAudioTrackDecoder()
{
    swr_free(&_swr);
}

// Fails on a missing source or on a rate or channel count that is not positive. It copies every
// sample's decode time so that startSegment can search them with upper_bound, which needs them in
// ascending order. It also opens a decoder for the first sample's description at once, so a codec
// that cannot be decoded fails here. A track with no samples gets no decoder.
std::unique_ptr<MVAudioTrackDecoder> MVAudioTrackDecoder::decoderWithSource(
    std::shared_ptr<MVSampleSource> source, MVAudioFormat format, HXError* outError)
{
    if (!source || format.sampleRate <= 0 || format.channelCount <= 0) {
        if (outError)
            *outError
                = HXError::withDescription(HXOSStatusErrorDomain, MVStatusCodecError, "No sound to decode.");
        return nullptr;
    }
    std::unique_ptr<MVAudioTrackDecoder> d(new MVAudioTrackDecoder(std::move(source), format));
    int64_t count = d->_source->sampleCount();
    d->_decodeTimes.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i)
        d->_decodeTimes.push_back(d->_source->sample(i).decodeTime);
    if (count > 0) {
        uint32_t index = d->_source->sample(0).descriptionIndex;
        auto description = d->_source->sampleDescription(index);
        std::optional<MVDecoderConfiguration> configuration;
        if (description)
            configuration
                = MVDecoderConfigurationForDescription(*description, d->_source->mediaType(), outError);
        // A missing description fails here too.
        if (!configuration)
            return nullptr;
        d->_decoder
            = MVDecoder::decoderWithConfiguration(*configuration, d->_source->mediaTimeScale(), outError);
        if (!d->_decoder)
            return nullptr;
        d->_decoderDescription = index;
    }
    return d;
}

// Converts movie time to an output frame. Example: movie time 1500 in a 600 time scale at 48000 Hz
// gives 1500*48000/600 = 120000.
int64_t MVAudioTrackDecoder::frameForMovieTime(int64_t movieTime) const
{
    return mulDivRound(movieTime, _format.sampleRate, _editMap.movieTimeScale());
}

// Silence is channelCount zero floats per frame; a count of zero or less adds nothing.
void MVAudioTrackDecoder::appendSilence(int64_t frames)
{
    if (frames > 0)
        _fifo.insert(_fifo.end(), size_t(frames) * size_t(_format.channelCount), 0.0f);
}

// Cuts the FIFO so that it ends at frame `position`; a position before the head keeps nothing past
// the head. Example: 2 channels, head frame 100, position 130: the FIFO keeps _fifoHead + 60
// floats.
void MVAudioTrackDecoder::truncateAt(int64_t position)
{
    if (fifoEnd() > position)
        _fifo.resize(_fifoHead
            + size_t(std::max<int64_t>(0, position - _fifoPosition)) * size_t(_format.channelCount));
}

// Fills `out` with `count` interleaved frames starting at frame `position`. A position inside the
// FIFO, or at its end, drops the frames before it and continues. Any other position clears the
// FIFO and starts again outside any segment. When produce fails, the missing frames become silence
// and false is answered, so `out` is filled in every case.
bool MVAudioTrackDecoder::read(int64_t position, int count, float* out, HXError* outError)
{
    const size_t channels = size_t(_format.channelCount);
    if (count <= 0)
        return true;
    if (position < _fifoPosition || position > fifoEnd()) {
        // A jump: start over at `position`.
        _fifo.clear();
        _fifoHead = 0;
        _fifoPosition = position;
        _inSegment = false;
    } else {
        _fifoHead += size_t(position - _fifoPosition) * channels;
        _fifoPosition = position;
    }
    bool ok = true;
    const int64_t want = position + count;
    while (fifoEnd() < want) {
        if (!produce(want, outError)) {
            ok = false;
            appendSilence(want - fifoEnd());
            // Leaving the segment makes the next produce search the edits again and restart the
            // decoder there.
            _inSegment = false;
        }
    }
    std::memcpy(out, _fifo.data() + _fifoHead, size_t(count) * channels * sizeof(float));
    _fifoHead += size_t(count) * channels;
    _fifoPosition += count;
    // Consumed floats are erased only past 65536, so the FIFO stays bounded without being shifted
    // on every read.
    if (_fifoHead > (1u << 16)) {
        _fifo.erase(_fifo.begin(), _fifo.begin() + ptrdiff_t(_fifoHead));
        _fifoHead = 0;
    }
    return ok;
}

// Extends the FIFO from fifoEnd(). Outside a segment it looks for the first segment whose end
// frame lies past `at`. If there is no such segment, or `at` falls before it, or the edit is
// empty, silence fills up to `want` or to the segment boundary. Otherwise the segment starts at
// `at`. Each call then decodes one sample or one PCM run. The segment closes once its end frame is
// reached.
bool MVAudioTrackDecoder::produce(int64_t want, HXError* outError)
{
    const int64_t at = fifoEnd();
    const auto& segments = _editMap.segments();
    if (!_inSegment) {
        // The segment holding `at`, or silence until the next one begins.
        size_t k = 0;
        while (k < segments.size() && frameForMovieTime(segments[k].movieEnd()) <= at)
            ++k;
        if (k == segments.size()) {
            appendSilence(want - at);
            return true;
        }
        int64_t start = frameForMovieTime(segments[k].movieStart);
        if (at < start) {
            appendSilence(std::min(want, start) - at);
            return true;
        }
        if (segments[k].isEmpty()) {
            appendSilence(std::min(want, frameForMovieTime(segments[k].movieEnd())) - at);
            return true;
        }
        if (!startSegment(k, at, outError))
            return false;
    }
    if (!decodeNext(outError))
        return false;
    // A decoded frame or PCM run can overrun the segment. The excess is cut so the next segment
    // starts exactly at _segmentEnd.
    if (fifoEnd() >= _segmentEnd) {
        truncateAt(_segmentEnd);
        _inSegment = false;
    }
    return true;
}

// The media start is the segment's media time plus the offset of `position` into the segment,
// turned from output frames into media units and scaled by mediaRate/0x10000. Example: at 48000 Hz
// with a media scale of 44100, 4800 frames in at rate 0x10000 gives 4410 media units past
// mediaTime.
bool MVAudioTrackDecoder::startSegment(size_t k, int64_t position, HXError* outError)
{
    (void)outError;
    const auto& s = _editMap.segments()[k];
    const int64_t segmentStart = frameForMovieTime(s.movieStart);
    _segment = k;
    _segmentEnd = frameForMovieTime(s.movieEnd());
    _mediaStart = s.mediaTime
        + mulDivRound(mulDivRound(position - segmentStart, _editMap.mediaTimeScale(), _format.sampleRate),
            s.mediaRate, 0x10000);
    _mediaEnd = s.mediaTime + _editMap.mediaDuration(s);
    // upper_bound finds the first sample decoding after _mediaStart; the sample before it holds
    // _mediaStart, or sample 0 when none does. Compressed codecs back up kPrerollSamples further,
    // and convert() trims what lies before _mediaStart.
    auto it = std::upper_bound(_decodeTimes.begin(), _decodeTimes.end(), _mediaStart);
    int64_t sample = it == _decodeTimes.begin() ? 0 : int64_t(it - _decodeTimes.begin()) - 1;
    if (_decoder && !_decoder->configuration().isPCM)
        sample = std::max<int64_t>(0, sample - kPrerollSamples);
    _nextSample = sample;
    _drained = false;
    // The decoder and resampler are emptied so nothing from the previous place leaks in; the next
    // convert() builds a new resampler.
    if (_decoder)
        _decoder->reset();
    swr_free(&_swr);
    _inSegment = true;
    return true;
}

// Decodes the next sample, or PCM run, of the current segment and appends its converted sound.
// Past the last sample or the segment's media end, it drains the decoder once, flushes the
// resampler and pads with silence. A sample of another description first drains the old decoder
// and opens a new one. Answers false only when opening, reading or decoding fails.
bool MVAudioTrackDecoder::decodeNext(HXError* outError)
{
    std::vector<std::shared_ptr<MVDecodedFrame>> frames;
    const int64_t count = _source->sampleCount();
    // The sample count is tested first, so _decodeTimes is only indexed in range.
    bool pastEnd = _nextSample >= count || _decodeTimes[size_t(_nextSample)] >= _mediaEnd;
    if (pastEnd) {
        if (!_drained && _decoder) {
            _decoder->drain(frames);
            _drained = true;
            for (const auto& f : frames)
                convert(*f);
            flushResampler();
        }
        // Nothing more to decode: the segment ends in silence.
        appendSilence(_segmentEnd - fifoEnd());
        return true;
    }
    auto first = _source->sample(_nextSample);
    if (!_decoder || first.descriptionIndex != _decoderDescription) {
        if (_decoder) {
            _decoder->drain(frames);
            for (const auto& f : frames)
                convert(*f);
            frames.clear();
        }
        auto description = _source->sampleDescription(first.descriptionIndex);
        std::optional<MVDecoderConfiguration> configuration;
        if (description)
            configuration
                = MVDecoderConfigurationForDescription(*description, _source->mediaType(), outError);
        if (!configuration)
            return false;
        _decoder = MVDecoder::decoderWithConfiguration(*configuration, _source->mediaTimeScale(), outError);
        if (!_decoder)
            return false;
        _decoderDescription = first.descriptionIndex;
    }
    // PCM: one read for a run of samples that lie one after another.
    int64_t last = _nextSample;
    uint64_t size = first.size;
    int64_t duration = first.duration;
    if (_decoder->configuration().isPCM) {
        // Samples are merged while they share the description and each starts in the file where
        // the run ends, up to kPCMRunFrames samples. Example: three 4-byte samples at offsets 0, 4
        // and 8 become one 12-byte read.
        while (last + 1 < count && last + 1 - _nextSample < kPCMRunFrames) {
            auto next = _source->sample(last + 1);
            if (next.descriptionIndex != first.descriptionIndex || next.offset != first.offset + size)
                break;
            size += next.size;
            duration += next.duration;
            ++last;
        }
    }
    // The merged size must fit readData's 32-bit size.
    if (size > UINT32_MAX
        || !_source->readData(first.descriptionIndex, first.offset, uint32_t(size), _buffer, outError))
        return false;
    // A run goes in as one packet with the first sample's times and the summed duration.
    if (!_decoder->decode(_buffer.data(), _buffer.size(), first.decodeTime, first.presentationTime(),
            duration, frames, outError))
        return false;
    _nextSample = last + 1;
    for (const auto& f : frames)
        convert(*f);
    return true;
}

// Keeps the part of a decoded frame inside [_mediaStart, _mediaEnd), measured in the frame's own
// samples from its presentation time. Example: scale 44100, frame rate 44100, pts 1000,
// _mediaStart 1500 and 1024 samples give skip 500 and end 1024, so 524 samples are converted.
// Frames with no samples, no rate or no time are dropped.
void MVAudioTrackDecoder::convert(const MVDecodedFrame& decoded)
{
    const AVFrame* frame = decoded.avFrame();
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return;
    const int64_t scale = _editMap.mediaTimeScale();
    const int64_t pts = decoded.time();
    if (pts == INT64_MIN)
        return;
    // The part of the frame inside [_mediaStart, _mediaEnd).
    int64_t skip = std::max<int64_t>(0, mulDivRound(_mediaStart - pts, frame->sample_rate, scale));
    int64_t end
        = std::min<int64_t>(frame->nb_samples, mulDivRound(_mediaEnd - pts, frame->sample_rate, scale));
    if (end <= skip)
        return;
    const int channels = frame->ch_layout.nb_channels;
    // A change of rate, format or channel count rebuilds the resampler; what the old one still
    // holds is flushed into the FIFO first.
    if (!_swr || _swrRate != frame->sample_rate || _swrFormat != frame->format || _swrChannels != channels) {
        flushResampler();
        swr_free(&_swr);
        AVChannelLayout out{};
        // The output uses the default layout for the channel count, and so does an input whose
        // order is unspecified.
        av_channel_layout_default(&out, _format.channelCount);
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, channels);
        else
            av_channel_layout_copy(&in, &frame->ch_layout);
        int err = swr_alloc_set_opts2(&_swr, &out, AV_SAMPLE_FMT_FLT, _format.sampleRate, &in,
            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        // The speakers the stored channel layout assigns decide where each channel plays.
        if (err >= 0) {
            auto description = _source->sampleDescription(_decoderDescription);
            auto layout = description ? MVAudioChannelLayoutOfDescription(*description) : std::nullopt;
            // The matrix applies only when the stored layout lists exactly as many channels as
            // were decoded; otherwise libswresample's own rematrixing is used.
            if (layout && int(layout->descriptions.size()) == channels) {
                auto matrix = mixMatrix(*layout, out);
                err = swr_set_matrix(_swr, matrix.data(), channels);
            }
        }
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        // A setup failure drops this frame and leaves no resampler, so the next frame tries again.
        if (err < 0 || swr_init(_swr) < 0) {
            swr_free(&_swr);
            return;
        }
        _swrRate = frame->sample_rate;
        _swrFormat = frame->format;
        _swrChannels = channels;
    }
    const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    // Planar formats have one plane per channel and packed formats a single one. The skip moves
    // each plane's start by skip*bytes, times the channel count when packed.
    const int planes = planar ? channels : 1;
    if (planes > AV_NUM_DATA_POINTERS)
        return;
    for (int p = 0; p < planes; ++p)
        in[p] = frame->extended_data[p] + skip * bytes * (planar ? 1 : channels);
    const int inCount = int(end - skip);
    // swr_get_out_samples gives an upper bound that includes what the resampler still buffers, so
    // _converted is large enough; `made` is what actually came out.
    const int outCount = swr_get_out_samples(_swr, inCount);
    if (outCount <= 0)
        return;
    _converted.resize(size_t(outCount) * size_t(_format.channelCount));
    uint8_t* outPlanes[1] = { reinterpret_cast<uint8_t*>(_converted.data()) };
    int made = swr_convert(_swr, outPlanes, outCount, in, inCount);
    if (made > 0)
        _fifo.insert(
            _fifo.end(), _converted.begin(), _converted.begin() + ptrdiff_t(made) * _format.channelCount);
}

// Calls swr_convert with no input, which gives out the samples the resampler still holds back.
void MVAudioTrackDecoder::flushResampler()
{
    if (!_swr)
        return;
    const int outCount = swr_get_out_samples(_swr, 0);
    if (outCount <= 0)
        return;
    _converted.resize(size_t(outCount) * size_t(_format.channelCount));
    uint8_t* outPlanes[1] = { reinterpret_cast<uint8_t*>(_converted.data()) };
    int made = swr_convert(_swr, outPlanes, outCount, nullptr, 0);
    if (made > 0)
        _fifo.insert(
            _fifo.end(), _converted.begin(), _converted.begin() + ptrdiff_t(made) * _format.channelCount);
}
