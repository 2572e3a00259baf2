/*
 * Turns key presses, swipes, wheel bursts and jog gestures into calls on an
 * MVPMovieViewNavigationTarget, which supplies the movie's time, rate, selection, steps and
 * chapters. Pressing K clears _holdKeyReleased and the key-up of K sets it again; while it is
 * false, J and L step, otherwise they change the rate. Each chapter jump stores the time it left
 * in _lastTimeBeforeChapterChange, and the opposite jump returns there once, then resets it to the
 * indefinite time. The free functions at the end hold the gesture arithmetic and keep no state.
 */
#include "player/window/movie_view_navigation.h"

#include "platform/winkit/event.h"

#include <algorithm>
#include <cmath>

namespace {

bool isDefined(MVTime time)
{
    return !MVTimeIsIndefinite(time);
}

// How far the previous-chapter command may be into a chapter and still go to the one before it.
const MVTime kChapterBackTolerance = MVMakeTime(2, 1);

} // namespace

bool MVPMovieViewNavigation::handleKeyDown(const HXEvent& event)
{
    // Any device-independent modifier bit, Shift included, sends the key on unused.
    if (event.modifierFlags() & HXDeviceIndependentModifierFlagsMask)
        return false;
    // The first character is read only after this check has found one.
    if (event.charactersIgnoringModifiers().empty())
        return false;
    switch (event.firstCharacterIgnoringModifiers()) {
    case U'i':
        setSelectionStart(_target.currentTime());
        return true;
    case U'o':
        setSelectionEnd(_target.currentTime());
        return true;
    case U'k':
        // Only keyEventNotification's key-up of K sets the flag back, so J and L step until then.
        _holdKeyReleased = false;
        _target.setRate(0);
        return true;
    case U'j':
        // While K is held, each press steps one frame when there is a time code track, or one
        // plain step otherwise.
        if (!_holdKeyReleased) {
            if (_target.hasTimeCodeTrack())
                _target.stepFrameBackward();
            else
                _target.stepBackward();
        } else {
            // For example, a rate of 1 becomes 0, and -2.5 becomes -3 rather than -3.5.
            _target.setRate(std::max(_target.rate() - 1.0f, -3.0f));
        }
        return true;
    case U'l':
        if (!_holdKeyReleased) {
            if (_target.hasTimeCodeTrack())
                _target.stepFrameForward();
            else
                _target.stepForward();
        } else {
            _target.setRate(std::min(_target.rate() + 1.0f, 3.0f));
        }
        return true;
    // Delete as it comes from every keyboard here: the delete character, Backspace, and the Delete key
    // of the main block or the keypad (forward delete).
    case char32_t(HXDeleteCharacter):
    case char32_t(HXBackspaceCharacter):
    case HXDeleteFunctionKey:
        deleteSelection();
        return true;
    default:
        return false;
    }
}

void MVPMovieViewNavigation::keyEventNotification(const HXEvent& event)
{
    // Only a key-up whose first character is k counts, checked after the string is found
    // non-empty.
    if (event.type() == HXKeyUp && !event.charactersIgnoringModifiers().empty()
        && event.charactersIgnoringModifiers()[0] == 'k')
        _holdKeyReleased = true;
}

void MVPMovieViewNavigation::setSelectionStart(MVTime time)
{
    // The end is start plus duration. For example, with a selection from 2 to 5, a start at 3
    // gives a start of 3 and a duration of 2; a start at 6 gives an empty selection at 6, in the
    // timescale of 6.
    MVTime end = MVTimeRangeEnd(_target.selection());
    if (MVTimeCompare(time, end) <= 0)
        _target.setSelection(MVMakeTimeRange(time, MVTimeDecrement(end, time)));
    else
        _target.setSelection(MVMakeTimeRange(time, MVMakeTime(0, time.timeScale)));
}

void MVPMovieViewNavigation::setSelectionEnd(MVTime time)
{
    // Mirrors setSelectionStart: an end at or after the start keeps the start; an earlier end
    // gives an empty selection there.
    MVTime start = _target.selection().time;
    if (MVTimeCompare(time, start) >= 0)
        _target.setSelection(MVMakeTimeRange(start, MVTimeDecrement(time, start)));
    else
        _target.setSelection(MVMakeTimeRange(time, MVMakeTime(0, time.timeScale)));
}

void MVPMovieViewNavigation::deleteSelection()
{
    // A zero or negative duration deletes nothing.
    if (MVTimeCompare(_target.selection().duration, MVZeroTime) > 0)
        _target.deleteSelectedSegment();
}

void MVPMovieViewNavigation::gotoNextChapter()
{
    MVTime now = _target.currentTime();
    MVTime& last = _lastTimeBeforeChapterChange;
    if (_target.hasChapters()) {
        int following = _target.chapterIndexForTime(now) + 1;
        if (following < _target.chapterCount()) {
            MVTime next = _target.startTimeOfChapter(following);
            // The remembered time is used only when it lies strictly between now and the next
            // chapter's start. For example, a jump back from 70 to a chapter start at 60 stores
            // 70; with the next chapter at 90, the next press returns to 70 and clears it.
            if (isDefined(last) && MVTimeCompare(last, now) > 0 && MVTimeCompare(last, next) < 0) {
                _target.setCurrentTime(last);
                last = MVIndefiniteTime;
            } else {
                _target.setCurrentTime(next);
                last = now;
            }
            return;
        }
    }
    // No chapters, or the last one: towards the end.
    if (isDefined(last) && MVTimeCompare(last, now) > 0 && MVTimeCompare(last, _target.duration()) < 0) {
        _target.setCurrentTime(last);
        last = MVIndefiniteTime;
    } else {
        last = now;
        _target.gotoEnd();
    }
}

void MVPMovieViewNavigation::gotoPreviousChapter()
{
    MVTime now = _target.currentTime();
    MVTime& last = _lastTimeBeforeChapterChange;
    if (_target.hasChapters()) {
        int index = _target.chapterIndexForTime(now);
        MVTime target = _target.startTimeOfChapter(index);
        // Just after a chapter's start, "previous" means the chapter before it.
        if (index > 0 && MVTimeCompare(MVTimeDecrement(now, target), kChapterBackTolerance) < 0)
            target = _target.startTimeOfChapter(index - 1);
        if (isDefined(last) && MVTimeCompare(last, now) < 0 && MVTimeCompare(last, target) > 0) {
            _target.setCurrentTime(last);
            last = MVIndefiniteTime;
        } else {
            _target.setCurrentTime(target);
            last = now;
        }
        return;
    }
    // With no chapters, zero plays the part of the chapter start.
    if (isDefined(last) && MVTimeCompare(last, now) < 0 && MVTimeCompare(last, MVZeroTime) > 0) {
        _target.setCurrentTime(last);
        last = MVIndefiniteTime;
    } else {
        _target.gotoBeginning();
        last = now;
    }
}

void MVPMovieViewNavigation::swipe(double deltaX)
{
    // A zero delta does nothing.
    if (deltaX < 0)
        gotoNextChapter();
    else if (deltaX > 0)
        gotoPreviousChapter();
}

void MVPMovieViewNavigation::scrollWheel(double sumDeltaX, double sumDeltaY)
{
    double horizontal = -sumDeltaX, vertical = sumDeltaY;
    // The larger size wins, and a tie goes to the horizontal sum. For example, sums of -3 and 2
    // give 3 frames forward.
    double amount = std::fabs(horizontal) >= std::fabs(vertical) ? horizontal : vertical;
    if (int frames = MVPStepCountForAmount(amount))
        _target.step(frames);
}

int MVPStepCountForAmount(double amount)
{
    if (amount == 0 || std::isnan(amount))
        return 0;
    // The size is raised to 1 and then rounded, and it is capped at 1e9 so that it fits an int; an
    // infinite amount gives 1e9. For example, 0.3 gives 1 and -2.6 gives -3.
    double size = std::min(std::round(std::max(std::fabs(amount), 1.0)), 1e9);
    return int(amount < 0 ? -size : size);
}

float MVPRelativeXTranslation(double translationX, double translationY)
{
    // A tie counts as horizontal.
    if (std::fabs(translationY) > std::fabs(translationX))
        return 0;
    return float(-translationX);
}

float MVPJogShuttleRate(float& travel, float sum)
{
    travel = travel + 0.01f * sum;
    // For example, with travel at 0 and a sum of 150, travel becomes 1.5 and the rate is about
    // 2.83; a sum of -1000 clamps travel to -5, which gives -32.
    travel = std::isnan(travel) ? -5.0f : std::clamp(travel, -5.0f, 5.0f);
    float rate = std::pow(2.0f, std::fabs(travel));
    return travel < 0 ? -rate : rate;
}

int MVPJogScrubStepCount(float sum)
{
    // For example, a sum of 3 gives 0.6, which steps 1 frame; a sum of 20 steps 4.
    return sum == 0 ? 0 : MVPStepCountForAmount(0.2 * sum);
}
