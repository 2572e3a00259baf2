/*
 * Represents one frame of a track for scripts, either by its one-based index among the track's
 * interesting times or, before insertion, by a payload waiting to become a sample. Time and
 * duration are looked up from the track on each call, and the setters edit the track after taking
 * the movie's edit state, then register the edit and notify the chapter code. Sample details are
 * read lazily and cached until an edit or finalizePayload drops them.
 */
#include "scripting/model_frame.h"

#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/text_track_reader.h"
#include "platform/mvkit/track.h"
#include "scripting/script_values.h"
#include "scripting/text_frame.h"
#include "scripting/track_samples.h"
#include "scripting/track_scripting.h"

std::shared_ptr<MVPModelFrame> MVPModelFrame::frameWithIndex(int32_t index, std::shared_ptr<MVTrack> parent)
{
    std::shared_ptr<MVPModelFrame> frame(new MVPModelFrame());
    // A zero or negative index, or no track, leaves the frame detached, so time() reports -1 for
    // it.
    if (index > 0 && parent) {
        frame->_index = index;
        frame->_parent = std::move(parent);
    }
    return frame;
}

std::shared_ptr<MVPModelFrame> MVPModelFrame::frameWithPayload(
    HXScriptValue payload, std::shared_ptr<MVTrack> parent)
{
    std::shared_ptr<MVPModelFrame> frame(new MVPModelFrame());
    // A missing payload leaves the frame detached too; a present one waits with its track until
    // finalizePayload swaps it for an index.
    if (!payload.isMissing()) {
        frame->_payload = std::move(payload);
        frame->_parent = std::move(parent);
    }
    return frame;
}

int64_t MVPModelFrame::time() const
{
    return _parent ? MVPTrackSamples::getIndInterestingTimeRange(*_parent, _index).time : -1;
}

int64_t MVPModelFrame::duration() const
{
    if (!_parent)
        return 0;
    auto range = MVPTrackSamples::getIndInterestingTimeRange(*_parent, _index);
    // A lookup that finds no frame (a negative time) gives 0 rather than its duration.
    return range.time < 0 ? 0 : range.duration;
}

void MVPModelFrame::noteEdit(MVMovieEditState before, const std::string& actionName) const
{
    if (auto movie = _parent ? _parent->movie() : nullptr) {
        movie->registerEdit(std::move(before), actionName);
        MVMovieChapterTrackEdited(*movie, *_parent);
    }
}

void MVPModelFrame::setTime(int64_t newTime, HXScriptCommand& command)
{
    const int64_t current = time();
    auto movie = _parent ? _parent->movie() : nullptr;
    if (current < 0 || !movie) {
        command.fail(HXScriptNoSuchObjectError, "The track has no frame " + std::to_string(_index) + ".");
        return;
    }
    if (newTime < 0) {
        command.fail(HXScriptParameterError, "A frame cannot start before its track.");
        return;
    }
    // Only a later start lengthens the track, so only then is the growth checked.
    if (newTime > current && !MVPScriptValues::mayGrowBy(*movie, newTime - current)) {
        command.fail(HXScriptParameterError, "A frame cannot start that late.");
        return;
    }
    if (newTime == current)
        return;
    // A frame at 600 moved to 400 deletes 200 units from 400, pulling it and all after it earlier;
    // moved to 900, 300 empty units go in at 600.
    auto before = movie->newEditState();
    // Later: empty time goes in before the frame. Earlier: the time before it goes (what lay there with it).
    if (newTime > current)
        _parent->insertEmptySegment(current, newTime - current);
    else
        _parent->deleteSegment(newTime, current - newTime);
    noteEdit(std::move(before), "Move Frame");
}

void MVPModelFrame::setDuration(int64_t newDuration, HXScriptCommand& command)
{
    const int64_t current = time();
    auto movie = _parent ? _parent->movie() : nullptr;
    if (current < 0 || !movie) {
        command.fail(HXScriptNoSuchObjectError, "The track has no frame " + std::to_string(_index) + ".");
        return;
    }
    if (newDuration <= 0) {
        command.fail(HXScriptParameterError, "A frame lasts a positive time.");
        return;
    }
    // The growth is the new duration minus the present one, negative when shortening.
    if (!MVPScriptValues::mayGrowBy(*movie, newDuration - duration())) {
        command.fail(HXScriptParameterError, "A frame cannot last that long.");
        return;
    }
    if (newDuration == duration())
        return;
    auto before = movie->newEditState();
    // The sample at the frame's own time is replaced with the new length; a negative result means
    // failure, and the saved state is put back first.
    if (MVPTrackSamples::replaceOneSampleReference(*_parent, current, current, newDuration) < 0) {
        movie->useEditState(before);
        command.fail(HXScriptFailedError, "The frame could not be given that duration.");
        return;
    }
    // A replaced sample may carry different details, so the cached ones are dropped.
    forgetSample();
    noteEdit(std::move(before), "Frame Duration");
}

std::optional<MVSample> MVPModelFrame::getSample()
{
    int64_t t = time();
    if (t < 0)
        return std::nullopt;
    auto sample = MVPTrackSamples::getSample(*_parent, t);
    if (sample) {
        _descriptionIndex = sample->descriptionIndex;
        _sampleFlags = sample->flags;
    }
    return sample;
}

int32_t MVPModelFrame::getSampleDescriptionIndex()
{
    // 0 marks not yet read, so a frame whose sample cannot be found looks again on each call.
    if (_descriptionIndex == 0)
        getSample();
    return _descriptionIndex;
}

MVBytes MVPModelFrame::getSampleDescription()
{
    int32_t index = getSampleDescriptionIndex();
    // Index 0, a detached frame or a track without media gives empty bytes.
    if (index == 0 || !_parent || !_parent->media())
        return {};
    return _parent->media()->sampleDescription(index);
}

void MVPModelFrame::beginEdits()
{
    if (_parent && _parent->media())
        _parent->media()->beginEdits();
}

void MVPModelFrame::endEdits()
{
    if (_parent && _parent->media())
        _parent->media()->endEdits();
}

void MVPModelFrame::finalizePayload(std::shared_ptr<MVTrack> track, int32_t index)
{
    // The payload now sits in `track` as frame `index`; from here on the frame is found by index
    // like any other.
    _payload = {};
    _parent = std::move(track);
    _index = index;
    forgetSample();
}

namespace MVPModelFrameScripting {

const HXScriptClass<MVPModelFrame>& classDescription()
{
    static const HXScriptClass<MVPModelFrame> cls = [] {
        HXScriptClass<MVPModelFrame> c("frame");
        addFrameKeys(c);
        c.specifier([](MVPModelFrame& f) -> std::optional<HXScriptObjectSpecifier> {
            auto track = f.parent() ? MVPTrackScripting::specifier(*f.parent()) : std::nullopt;
            // Scripts count frames from one, specifiers from zero: frame 3 becomes index 2 of the
            // track's frames; detached frames and index 0 have none.
            if (!track || f.index() < 1)
                return std::nullopt;
            return HXScriptObjectSpecifier::index(
                "frames", f.index() - 1, std::make_shared<HXScriptObjectSpecifier>(*track));
        });
        return c;
    }();
    return cls;
}

HXScriptReference reference(const std::shared_ptr<MVPModelFrame>& frame)
{
    return classDescription().reference(frame);
}

HXScriptValue frame(const std::shared_ptr<MVTrack>& track, int32_t index)
{
    // Frames of text media come back as text frame objects, all others as plain frames.
    if (track && MVTextTrackReader::isTextMedia(track->mediaType()))
        return MVPTextFrameScripting::textFrame(track, index);
    return HXScriptValue(reference(MVPModelFrame::frameWithIndex(index, track)));
}

std::shared_ptr<MVPModelFrame> frameOfValue(const HXScriptValue& value)
{
    if (!value.isObject())
        return nullptr;
    const auto* cls = value.object().classDescription();
    // Text frames and chapters are accepted as well, all read as MVPModelFrame; any other value
    // gives null.
    if (cls != &classDescription() && cls != &MVPTextFrameScripting::textFrameClassDescription()
        && cls != &MVPTextFrameScripting::chapterClassDescription())
        return nullptr;
    return value.object().as<MVPModelFrame>();
}

} // namespace MVPModelFrameScripting
