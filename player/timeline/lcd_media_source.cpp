/*
 * Backs the time display's slider and transport with a movie. It caches the current time, duration
 * and selection both as times and as fractions of the slider's range, and it refreshes that cache
 * whenever the movie posts a time, selection or edit notification. In chapter clip mode the range
 * is the current chapter rather than the whole movie: timeStart and duration return the chapter's
 * range, and timeForPercent and percentForTime convert against it. Selection setters take
 * fractions or times and write to the movie, while stepping, pausing, pasting and deleting also
 * act on the movie directly. setMovie attaches a movie and moves the observers onto it.
 */
#include "player/timeline/lcd_media_source.h"

#include "core/alert.h"
#include "core/movie_error.h"
#include "document/lcd_movie_time.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_view.h"
#include "platform/winkit/pasteboard.h"
#include "platform/winkit/selector.h"

#include <cmath>
#include <limits>

namespace {

// trunc(x) as a 64-bit count; NaN counts 0 and values beyond the range stop at its ends. A fraction made
// from a time and multiplied back may miss the whole count by a rounding error: within that error of a
// whole count, x is that count (a knob left where it was keeps its time; the right end is the duration).
int64_t truncated(double x)
{
    // NaN counts 0. The ±9.2e18 limits lie just inside the int64 range.
    if (std::isnan(x))
        return 0;
    if (x >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (x <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    double whole = std::round(x);
    // A value within 1e-12 of a whole count is that count. 2999.9999999998 gives 3000, while
    // 2999.5 gives 2999.
    if (std::fabs(x - whole) <= std::fabs(x) * 1e-12)
        return int64_t(whole);
    return int64_t(std::trunc(x));
}

} // namespace

MVPLCDMediaSource::MVPLCDMediaSource() = default;

MVPLCDMediaSource::~MVPLCDMediaSource()
{
    // Each observer's callback captures this, so all of them are removed before the object goes
    // away.
    for (auto token : _observers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
}

void MVPLCDMediaSource::setMovie(std::shared_ptr<MVMovie> movie, bool chapterClip)
{
    // The previous movie's observers go before the new movie is attached, so its notifications no
    // longer refresh this cache.
    for (auto token : _observers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    _observers.clear();
    _movie = std::move(movie);
    // Chapter clip mode holds only for a movie that has chapters.
    _chapterModeClip = chapterClip && _movie && MVMovieHasChapters(*_movie);
    // A rate saved by pause belongs to the old movie.
    _savedRate = 0;
    observeMovie();
    cacheMovieTimes();
}

void MVPLCDMediaSource::observeMovie()
{
    if (!_movie)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    for (const char* name : { MVMovieTimeDidChangeNotification, MVMovieSelectionDidChangeNotification,
             MVMovieEditedNotification })
        _observers.push_back(center.addObserver(
            this, name, _movie.get(), [this](const HXNotification&) { cacheMovieTimes(); }));
}

// ---- Cache

void MVPLCDMediaSource::cacheMovieTimes()
{
    if (!_movie) {
        _currentTime = _movieDuration = {};
        _hasDuration = false;
        _currentTimePercent = 0;
        // With no movie, cacheSelectionTimes clears the selection as well.
        cacheSelectionTimes();
        return;
    }
    int32_t scale = _movie->timeScale();
    _movieDuration = _movie->duration();
    _hasDuration = _movie->hasDuration();
    _currentTime = MVTimeInScale(MVPLCDMovieCurrentTime(*_movie), scale);
    // The chapter has to be found from _currentTime before any fraction is taken, because
    // percentForTime measures against the chapter's range.
    cacheCurrentChapterTimes();
    _currentTimePercent = _hasDuration ? percentForTime(_currentTime) : 0;
    cacheSelectionTimes();
}

void MVPLCDMediaSource::cacheSelectionTimes()
{
    // The fractions stay zero unless every check below passes.
    _selectionStartPercent = _selectionEndPercent = _selectionDurationPercent = 0;
    if (!_movie) {
        _selection = {};
        _selectionEnd = {};
        return;
    }
    int32_t scale = _movie->timeScale();
    MVTimeRange selection = _movie->selection();
    _selection = { MVTimeInScale(selection.time, scale), MVTimeInScale(selection.duration, scale) };
    _selectionEnd = MVTimeIncrement(_selection.time, _selection.duration);
    if (!_hasDuration)
        return;
    // A selection that reaches outside the current chapter gets no fractions.
    if (_chapterModeClip && (!insideChapter(_selection.time) || !insideChapter(_selectionEnd)))
        return;
    double d = double(duration().timeValue);
    if (d <= 0)
        return;
    _selectionStartPercent = percentForTime(_selection.time);
    _selectionEndPercent = percentForTime(_selectionEnd);
    _selectionDurationPercent = double(_selection.duration.timeValue) / d;
}

void MVPLCDMediaSource::cacheCurrentChapterTimes()
{
    // The index is 1-based, and 0 means no chapter (clip mode off or no chapters).
    _currentChapterIndex = 0;
    _chapterRange = {};
    if (!_movie || !_chapterModeClip)
        return;
    auto chapters = MVMovieChapters(*_movie);
    int32_t scale = _movie->timeScale();
    int64_t now = _currentTime.timeValue;
    for (size_t i = 0; i < chapters.size(); ++i) {
        int64_t start = MVTimeInScale(chapters[i].startTime, scale).timeValue;
        int64_t end = i + 1 < chapters.size() ? MVTimeInScale(chapters[i + 1].startTime, scale).timeValue
                                              : _movieDuration.timeValue;
        // The last chapter starting at or before now wins, and the first chapter is taken even
        // before its start. With chapters at 0, 600 and 1200, a duration of 1800 and now = 700,
        // chapter 2 wins, with start 600 and duration 599.
        if (i == 0 || now >= start) {
            _currentChapterIndex = int(i) + 1;
            // One unit short of the next chapter, as the chapter list gives its end.
            _chapterRange
                = { MVMakeTime(start, scale), MVMakeTime(std::max<int64_t>(end - start - 1, 0), scale) };
        }
    }
}

MVTime MVPLCDMediaSource::timeStart() const
{
    if (_chapterModeClip && _currentChapterIndex > 0)
        return _chapterRange.time;
    return MVMakeTime(0, _movie ? _movie->timeScale() : 600);
}

MVTime MVPLCDMediaSource::duration() const
{
    if (_chapterModeClip && _currentChapterIndex > 0)
        return _chapterRange.duration;
    return _movieDuration;
}

bool MVPLCDMediaSource::insideChapter(MVTime time) const
{
    // With no chapter, every time counts as inside. Otherwise both ends of the chapter count as
    // inside.
    if (_currentChapterIndex == 0)
        return true;
    return MVTimeCompare(time, _chapterRange.time) >= 0
        && MVTimeCompare(time, MVTimeIncrement(_chapterRange.time, _chapterRange.duration)) <= 0;
}

MVTime MVPLCDMediaSource::timeForPercent(double percent) const
{
    MVTime d = duration();
    // The fraction is scaled by the range's length and offset by its start. With start 600,
    // duration 599 and 0.5, this gives 899.5 + 0 offset, truncated to 899 in the duration's scale.
    return MVMakeTime(truncated(percent * double(d.timeValue) + double(timeStart().timeValue)), d.timeScale);
}

double MVPLCDMediaSource::percentForTime(MVTime time) const
{
    double d = double(duration().timeValue);
    if (d <= 0)
        return 0;
    int32_t scale = duration().timeScale;
    // The time is converted into the duration's scale first. For example, 899 gives (899 - 600) /
    // 599 ≈ 0.499.
    return double(MVTimeInScale(time, scale).timeValue - timeStart().timeValue) / d;
}

bool MVPLCDMediaSource::hasSelection() const
{
    // A selection of zero length counts as none.
    if (_selection.duration.timeValue == 0)
        return false;
    if (_chapterModeClip)
        return insideChapter(_selection.time) && insideChapter(_selectionEnd);
    return true;
}

// ---- Selection

void MVPLCDMediaSource::clampSelectionForChapterModeClip()
{
    if (!_movie || !_chapterModeClip || _currentChapterIndex == 0)
        return;
    if (!insideChapter(_selection.time) || !insideChapter(_selectionEnd))
        _movie->setSelection({ _chapterRange.time, MVMakeTime(0, _chapterRange.time.timeScale) });
}

void MVPLCDMediaSource::setSelectionPercent(double percent)
{
    // Moves whichever end is nearer. With the ends at 0.2 and 0.6, the midpoint is 0.4, so 0.3
    // moves the start.
    if ((_selectionStartPercent + _selectionEndPercent) * 0.5 > percent)
        setSelectionStartPercent(percent);
    else
        setSelectionEndPercent(percent);
}

void MVPLCDMediaSource::setSelectionStartPercentSelectionEndPercent(double start, double end)
{
    clampSelectionForChapterModeClip();
    // Each end from its own fraction: the end that was not moved comes back to its very time, which a
    // duration taken from the difference of the fractions would miss by a unit.
    MVTime first = timeForPercent(start);
    MVTime last = timeForPercent(end);
    int64_t length = 0;
    // The length saturates instead of wrapping.
    if (__builtin_sub_overflow(last.timeValue, first.timeValue, &length))
        length = last.timeValue < first.timeValue ? std::numeric_limits<int64_t>::min()
                                                  : std::numeric_limits<int64_t>::max();
    setSelection(MVTimeRange { first, MVMakeTime(length, first.timeScale) });
}

void MVPLCDMediaSource::setSelectionStartPercentSelectionDurationPercent(double start, double duration)
{
    MVTime d = this->duration();
    double dv = double(d.timeValue);
    // Both fractions here are scaled by the range's length only, with no timeStart added.
    setSelection(MVTimeRange {
        MVMakeTime(truncated(dv * start), d.timeScale), MVMakeTime(truncated(duration * dv), d.timeScale) });
}

void MVPLCDMediaSource::setSelectionDurationPercent(double duration)
{
    MVTime d = this->duration();
    setSelectionDuration(MVMakeTime(truncated(duration * double(d.timeValue)), d.timeScale));
}

void MVPLCDMediaSource::setSelectionStartPercent(double start)
{
    clampSelectionForChapterModeClip();
    setSelectionStart(timeForPercent(start));
}

void MVPLCDMediaSource::setSelectionEndPercent(double end)
{
    clampSelectionForChapterModeClip();
    setSelectionEnd(timeForPercent(end));
}

void MVPLCDMediaSource::setSelection(MVTimeRange range)
{
    if (_movie)
        _movie->setSelection(range);
}

void MVPLCDMediaSource::setSelection(MVTime start, MVTime end)
{
    setSelection(MVTimeRange { start, MVTimeDecrement(end, start) });
}

void MVPLCDMediaSource::setSelectionDuration(MVTime duration)
{
    setSelection(MVTimeRange { _selection.time, duration });
}

void MVPLCDMediaSource::setSelectionStart(MVTime start)
{
    // A start past the end gives an empty selection at the new start.
    if (MVTimeCompare(start, _selectionEnd) > 0) {
        setSelection(MVTimeRange { start, MVMakeTime(0, start.timeScale) });
        return;
    }
    // Keeps the end where it was.
    setSelection(MVTimeRange { start, MVTimeDecrement(_selectionEnd, start) });
}

void MVPLCDMediaSource::setSelectionEnd(MVTime end)
{
    // An end before the start gives an empty selection at that end.
    if (MVTimeCompare(end, _selection.time) >= 0)
        setSelection(MVTimeRange { _selection.time, MVTimeDecrement(end, _selection.time) });
    else
        setSelection(MVTimeRange { end, MVMakeTime(0, end.timeScale) });
}

// ---- Current time, stepping and transport

void MVPLCDMediaSource::setCurrentTimePercent(double percent)
{
    setCurrentTime(timeForPercent(percent));
}

void MVPLCDMediaSource::setCurrentTime(MVTime time)
{
    if (_movie)
        _movie->setCurrentTime(time);
}

std::shared_ptr<HXImage> MVPLCDMediaSource::currentFrameImage() const
{
    if (auto view = std::dynamic_pointer_cast<MVMovieView>(_mediaView))
        return view->currentFrameImage();
    return nullptr;
}

void MVPLCDMediaSource::step(int direction)
{
    if (!_movie)
        return;
    // Frames are the pictures' samples; a movie without pictures steps through whatever it has.
    std::vector<uint32_t> types;
    if (_movie->hasVideo())
        types = { MVFourCC("vide") };
    int32_t scale = _movie->timeScale();
    int64_t now = MVTimeInScaleFloor(_movie->currentTime(), scale).timeValue;
    // With no video, types is empty and every sample counts.
    int64_t next = _movie->nextInterestingTime(now, MVNextTimeMediaSample, types, direction > 0 ? 1.0 : -1.0);
    // A negative result, or one at or past the end, leaves the current time where it is.
    if (next >= 0 && next < _movie->durationValue())
        _movie->setCurrentTime(MVMakeTime(next, scale));
}

void MVPLCDMediaSource::stepForward()
{
    step(1);
}

void MVPLCDMediaSource::stepBackward()
{
    step(-1);
}

void MVPLCDMediaSource::stepSelectionEndForward()
{
    setCurrentTime(_selectionEnd);
    stepForward();
    // _currentTime is the cached value, which the movie's time notification refreshes.
    setSelectionEnd(_currentTime);
}

void MVPLCDMediaSource::stepSelectionEndBackward()
{
    // An empty selection cannot move its end back past its start, so nothing happens.
    if (MVTimeCompare(_selection.time, _selectionEnd) >= 0)
        return;
    setCurrentTime(_selectionEnd);
    stepBackward();
    setSelectionEnd(_currentTime);
}

void MVPLCDMediaSource::stepSelectionStartBackward()
{
    setCurrentTime(_selection.time);
    stepBackward();
    setSelectionStart(_currentTime);
}

void MVPLCDMediaSource::stepSelectionStartForward()
{
    if (MVTimeCompare(_selection.time, _selectionEnd) >= 0)
        return;
    setCurrentTime(_selection.time);
    stepForward();
    setSelectionStart(_currentTime);
}

void MVPLCDMediaSource::pause()
{
    if (!_movie)
        return;
    // A second pause of a stopped movie keeps the rate saved by the first, so playback still resumes.
    float rate = _movie->rate();
    // A rate of 0 means the movie is already stopped, so nothing is saved.
    if (rate != 0) {
        _savedRate = rate;
        _movie->stop();
    }
}

void MVPLCDMediaSource::unpause()
{
    // Only a rate saved by pause is resumed. It is then cleared, so a second unpause does nothing.
    if (!_movie || _savedRate == 0)
        return;
    _movie->setRate(_savedRate);
    _savedRate = 0;
}

void MVPLCDMediaSource::stop()
{
    if (_movie)
        _movie->stop();
}

void MVPLCDMediaSource::play()
{
    if (_movie)
        _movie->play();
}

// ---- Pasteboard and deletion

namespace {

std::shared_ptr<MVMovie> movieFromPasteboard(HXPasteboard& pasteboard)
{
    auto data = pasteboard.dataForType(HXMoviePboardType);
    if (!data)
        return nullptr;
    return MVMovie::movieWithData(data->bytes, nullptr);
}

} // namespace

std::vector<std::string> MVPLCDMediaSource::dragTypes() const
{
    return { HXMoviePboardType };
}

void MVPLCDMediaSource::addSelectionToPasteboard(HXPasteboard& pasteboard, const std::string& type)
{
    if (!_movie || type != HXMoviePboardType)
        return;
    auto piece = _movie->copySelection();
    if (!piece)
        return;
    pasteboard.declareTypes({ type }, nullptr);
    pasteboard.setData(HXData(piece->movieFormatRepresentation()), type);
}

double MVPLCDMediaSource::durationPercentOfMediaFromPasteboard(HXPasteboard& pasteboard) const
{
    auto pasted = movieFromPasteboard(pasteboard);
    double p = 0, m = 0;
    // The result is the pasted length as a share of the combined length. A 10 s piece into a 30 s
    // movie gives 0.25, and 0 is returned when either duration cannot be read.
    if (!pasted || !MVGetTimeInterval(pasted->duration(), &p) || !MVGetTimeInterval(_movieDuration, &m))
        return 0;
    if (p + m <= 0)
        return 0;
    return p / (p + m);
}

void MVPLCDMediaSource::insertMediaFromPasteboard(
    HXPasteboard& pasteboard, double timePercent, bool deleteSelection)
{
    auto pasted = _movie ? movieFromPasteboard(pasteboard) : nullptr;
    if (!pasted)
        return;
    // The drop point is a fraction of the slider's range, placed on the timeline before any deletion.
    MVTime at = timeForPercent(timePercent);
    // A move (the selection taken out, put in at the drop) is one step for Undo, which brings the movie
    // back whole rather than without the part moved.
    HXUndoManager* undo = _movie->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    // Closes the undo group on every return, the error paths included.
    struct GroupEnd {
        HXUndoManager* undo;
        ~GroupEnd()
        {
            if (undo)
                undo->endUndoGrouping();
        }
    } groupEnd { undo };
    // The deletion happens only when the selection is not empty.
    if (deleteSelection && _selection.duration.timeValue > 0) {
        MVTimeRange removed = _selection;
        MVTime removedEnd = _selectionEnd;
        if (!_movie->deleteSegment(removed)) {
            presentError(4);
            return;
        }
        // Moving the selection later in the movie: the drop point moved back with what followed it.
        if (MVTimeCompare(at, removedEnd) >= 0)
            at = MVTimeDecrement(at, removed.duration);
        else if (MVTimeCompare(at, removed.time) > 0)
            at = removed.time;
    }
    MVTime pastedDuration = pasted->duration();
    // The whole pasted movie is inserted.
    if (!_movie->insertSegment(pasted, { MVMakeTime(0, pastedDuration.timeScale), pastedDuration }, at)) {
        presentError(4);
        return;
    }
    // The pasted part ends up selected, its duration given in the movie's scale.
    _movie->setSelection({ at, MVTimeInScale(pastedDuration, _movie->timeScale()) });
}

void MVPLCDMediaSource::deleteSelection()
{
    if (!_movie || _selection.duration.timeValue <= 0)
        return;
    // With a media view, deletion goes through the view's delete: action instead.
    if (_mediaView) {
        _mediaView->tryToPerform(HXSelector("delete:"), nullptr);
        return;
    }
    MVTimeRange removed = _selection;
    if (!_movie->deleteSegment(removed)) {
        presentError(5);
        return;
    }
    // An empty selection is left at the point where the removed part began.
    _movie->setSelection({ removed.time, MVMakeTime(0, removed.time.timeScale) });
}

void MVPLCDMediaSource::presentError(int64_t code)
{
    HXError error = MVPMovieErrorWithCode(code, _movie, std::nullopt);
    // The error goes to _errorPresenter when one is set, and otherwise to a modal alert.
    if (_errorPresenter)
        _errorPresenter(error);
    else
        MVPAlert::alertWithError(error)->runModal();
}
