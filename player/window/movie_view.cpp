/*
 * Shows a document's movie and turns the input it gets into movie navigation. Keys,
 * application-wide key notifications, the scroll wheel, swipes and a two-finger jog gesture all go
 * to _navigation. _navigation calls back into this view's private target methods, which act on the
 * movie's playback when there is one and on the movie otherwise. The view also watches its
 * window's miniaturization so its first draw after leaving the Dock can post a notification. While
 * the document is full screen, it turns menus and deletion off. For accessibility it presents
 * itself as an image. Its observers are added in the constructor and in viewWillMoveToWindow, and
 * removed in the destructor.
 */
#include "player/window/movie_view.h"

#include "core/notification_names.h"
#include "document/movie_document.h"
#include "player/controls/movie_jog_shuttle.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/chapters.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <cmath>

namespace {

constexpr uint32_t kTimeCodeMediaType = 0x746D6364; // 'tmcd'

// Every gesture kind the jog loop reads, and the same with the scroll wheel (what it discards at the end).
constexpr HXEventMask kGestureMask = HXEventMaskFromType(HXEventTypeRotate)
    | HXEventMaskFromType(HXEventTypeBeginGesture) | HXEventMaskFromType(HXEventTypeEndGesture)
    | HXEventMaskFromType(HXEventTypeGesture) | HXEventMaskFromType(HXEventTypeMagnify)
    | HXEventMaskFromType(HXEventTypeSwipe);
// The jog loop discards this wider mask at the end, so wheel events queued during the gesture do
// not step the movie afterwards.
constexpr HXEventMask kGestureAndWheelMask = kGestureMask | HXScrollWheelMask;

// The horizontal travel of one gesture event (its translation is in deltaX and deltaY).
float gestureTravel(const HXEvent& event)
{
    // Only the jog's own gesture moves it: another kind of gesture (a pinch, a rotation) arriving meanwhile
    // travels nowhere.
    if (event.type() != HXEventTypeGesture || event.subtype() != MVPJogGestureSubtype)
        return 0;
    return MVPRelativeXTranslation(event.deltaX(), event.deltaY());
}

} // namespace

MVPMovieView::MVPMovieView(HXRect frame)
    : MVMovieView(frame)
{
    // The view's own controller bar is hidden; stepping and shuttling come from _navigation
    // instead.
    setFillColor(HXColor::blackColor());
    setControllerVisible(false);
    // The background view keeps the proportions; the movie fills whatever it is given.
    setPreservesAspectRatio(false);
    auto& center = HXNotificationCenter::defaultCenter();
    // Both observers pass a null object filter, so key events from any sender arrive. The event
    // rides in the notification's object, and a null object is ignored.
    auto onKey = [this](const HXNotification& note) {
        if (const auto* event = static_cast<const HXEvent*>(note.object()))
            keyEventNotification(*event);
    };
    _keyDownObserver = center.addObserver(this, MVPKeyDownEventNotification, nullptr, onKey);
    _keyUpObserver = center.addObserver(this, MVPKeyUpNotification, nullptr, onKey);
    setActionHandler("gotoNextChapter:", [this](HXObject* sender) { gotoNextChapter(sender); });
    setActionHandler("gotoPreviousChapter:", [this](HXObject* sender) { gotoPreviousChapter(sender); });
}

// The base class takes the movie first. A null movie gets no attributes; otherwise the box is
// painted opaque black, with the values read as red, green, blue and alpha.
void MVPMovieView::setMovie(const std::shared_ptr<MVMovie>& movie)
{
    MVMovieView::setMovie(movie);
    if (!movie)
        return;
    movie->setAttributeForKey(
        HXPropertyList::Array { 0.0, 0.0, 0.0, 1.0 }, MVMovieVisualMovieBoxBackgroundColorAttribute);
    movie->setAttributeForKey(true, MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
}

MVPMovieView::~MVPMovieView()
{
    auto& center = HXNotificationCenter::defaultCenter();
    center.removeObserver(_keyDownObserver);
    center.removeObserver(_keyUpObserver);
    // This token is 0 until the view has joined a window, so it is removed only when set.
    if (_miniaturizeObserver)
        center.removeObserver(_miniaturizeObserver);
}

// ---- Keys ----

bool MVPMovieView::handleKeyDown(const HXEvent& event)
{
    // The media layer's keys take precedence. The player's keys apply only while a movie is shown.
    if (MVMovieView::handleKeyDown(event))
        return true;
    if (!movie())
        return false;
    return _navigation.handleKeyDown(event);
}

void MVPMovieView::keyEventNotification(const HXEvent& event)
{
    _navigation.keyEventNotification(event);
}

void MVPMovieView::keyDown(const HXEvent& event)
{
    // Keys neither layer takes go to HXView's implementation, not MVMovieView's.
    if (!handleKeyDown(event))
        HXView::keyDown(event);
}

// ---- Chapters ----

void MVPMovieView::gotoNextChapter(HXObject*)
{
    // Without a movie, the chapter commands do nothing.
    if (movie())
        _navigation.gotoNextChapter();
}

void MVPMovieView::gotoPreviousChapter(HXObject*)
{
    if (movie())
        _navigation.gotoPreviousChapter();
}

// ---- Wheel and gestures ----

void MVPMovieView::scrollWheel(const HXEvent& event)
{
    // Without a movie, wheel events are ignored.
    auto movie = this->movie();
    if (!movie)
        return;
    // A panorama looks around: the horizontal delta pans, the vertical one tilts.
    if (movie->isVRMovie()) {
        // For a panorama, each event's delta is added straight to the angle without coalescing. A
        // pan angle of 30 with deltaX 2.5 becomes 32.5.
        if (event.deltaX() != 0)
            movie->setPanAngle(float(movie->panAngle() + event.deltaX()));
        if (event.deltaY() != 0)
            movie->setTiltAngle(float(movie->tiltAngle() + event.deltaY()));
        return;
    }
    double sumX = event.deltaX(), sumY = event.deltaY();
    // A burst of wheel events becomes one step of the movie.
    if (auto window = this->window()) {
        // Wheel events already queued are dequeued without waiting and added in. Three events with
        // deltaY 1, 2 and 1 make one call with sumY 4.
        while (auto next = window->nextEventMatchingMask(
                   HXScrollWheelMask, HXRunLoop::main().now(), HXEventTrackingRunLoopMode, true)) {
            sumX += next->deltaX();
            sumY += next->deltaY();
        }
    }
    _navigation.scrollWheel(sumX, sumY);
}

void MVPMovieView::swipeWithEvent(const HXEvent& event)
{
    // Only the horizontal delta counts for a swipe.
    if (movie())
        _navigation.swipe(event.deltaX());
}

void MVPMovieView::beginGestureWithEvent(const HXEvent& event)
{
    // Anything that is not a jog gesture goes to the base class.
    if (!handleBeginGestureWithEvent(event))
        MVMovieView::beginGestureWithEvent(event);
}

bool MVPMovieView::handleBeginGestureWithEvent(const HXEvent& event)
{
    auto movie = this->movie();
    auto window = this->window();
    // The loop runs only for a begin-gesture event with the jog subtype, and only while a movie
    // and a window exist.
    if (!movie || !window || event.type() != HXEventTypeBeginGesture || event.subtype() != MVPJogGestureSubtype)
        return false;

    // A playing movie is shuttled, starting at rate 1. A stopped one is stepped frame by frame.
    const bool wasPlaying = rate() != 0;
    std::unique_ptr<MVPMovieJogShuttle> shuttle;
    if (wasPlaying) {
        shuttle = std::make_unique<MVPMovieJogShuttle>(movie);
        shuttle->setRate(1.0f);
    }
    float travel = 0;
    auto& loop = HXRunLoop::main();
    // Each pass waits up to MVPJogGestureTimeout for one gesture event, ending on a timeout or an
    // end event. It then drains the events already queued without waiting. An end event among them
    // sets ended, so the travel gathered so far is still applied before the loop leaves.
    for (;;) {
        // A gesture whose end never comes (a lost event) ends after a while without events.
        auto next = window->nextEventMatchingMask(
            kGestureMask, loop.now() + MVPJogGestureTimeout, HXEventTrackingRunLoopMode, true);
        if (!next || next->type() == HXEventTypeEndGesture)
            break;
        float sum = gestureTravel(*next);
        bool ended = false;
        while (auto queued = window->nextEventMatchingMask(kGestureMask, loop.now(), HXDefaultRunLoopMode, true)) {
            if (queued->type() == HXEventTypeEndGesture) {
                ended = true;
                break;
            }
            sum += gestureTravel(*queued);
        }
        // Zero travel on a stopped movie takes no step.
        if (wasPlaying)
            shuttle->setRate(MVPJogShuttleRate(travel, sum));
        else if (sum != 0)
            step(MVPJogScrubStepCount(sum));
        if (ended)
            break;
    }
    // The shuttle is reset once the gesture is over.
    if (shuttle)
        shuttle->reset();
    window->discardEventsMatchingMask(kGestureAndWheelMask);
    return true;
}

// ---- Window ----

void MVPMovieView::mouseDown(const HXEvent& event)
{
    auto w = window();
    // The window is dragged only if it moves by its background, the movie is not a panorama, a
    // link shows and the click misses the link. Every other click goes to the media layer.
    if (w && w->isMovableByWindowBackground() && movie() && !movie()->isVRMovie() && showsLink()
        && !linkAtPoint(convertPointFromView(event.locationInWindow(), nullptr))) {
        w->dragWindow(event);
        return;
    }
    MVMovieView::mouseDown(event);
}

void MVPMovieView::viewWillMoveToWindow(HXWindow* newWindow)
{
    // The old window's observer is dropped, and the token cleared so the destructor does not
    // remove it again. A new window's miniaturization then sets _inDock.
    auto& center = HXNotificationCenter::defaultCenter();
    if (_miniaturizeObserver)
        center.removeObserver(_miniaturizeObserver);
    _miniaturizeObserver = 0;
    if (newWindow)
        _miniaturizeObserver = center.addObserver(
            this, HXWindowDidMiniaturizeNotification, newWindow, [this](const HXNotification&) { _inDock = true; });
    MVMovieView::viewWillMoveToWindow(newWindow);
}

void MVPMovieView::drawRect(HXRect dirtyRect)
{
    // On the first draw after the window left the Dock, the flag is cleared so the notification is
    // posted only once.
    if (_inDock) {
        if (auto window = this->window(); window && !window->isMiniaturized()) {
            _inDock = false;
            HXNotificationCenter::defaultCenter().postNotification(
                HXNotification(MVPWindowWillDeminiaturizeNotification, window.get()));
        }
    }
    MVMovieView::drawRect(dirtyRect);
}

HXSize MVPMovieView::displayedMovieSize() const
{
    // The null view converts the movie box's size to window coordinates.
    return convertSizeToView(movieBounds().size, nullptr);
}

bool MVPMovieView::isPresentedFullScreen() const
{
    // The result is false without a window, without a controller, or when the document is not an
    // MVPMovieDocument.
    if (auto window = this->window()) {
        if (auto controller = window->windowController()) {
            auto document = std::dynamic_pointer_cast<MVPMovieDocument>(controller->document());
            return document && document->isFullScreen();
        }
    }
    return false;
}

bool MVPMovieView::validateMenuItem(HXMenuItem& item)
{
    // While the document is full screen the menus leave its movie alone.
    if (isPresentedFullScreen())
        return false;
    // Outside full screen, menu validation is left to the media layer.
    return MVMovieView::validateMenuItem(item);
}

void MVPMovieView::deleteSelectedSegment()
{
    // A presentation is watched, not edited: the Delete keys leave the movie alone, as the menus do.
    if (!isPresentedFullScreen())
        MVMovieView::delete_(this);
}

// ---- Accessibility ----

std::vector<std::string> MVPMovieView::accessibilityAttributeNames() const
{
    // The list is built once on first use: the generic view names plus the extras, with no
    // duplicates removed.
    static const std::vector<std::string> names = [] {
        auto list = HXAccessibility::viewAttributeNames();
        for (const char* extra : { HXAccessibilityFocusedAttribute, HXAccessibilityTitleAttribute,
                 HXAccessibilityRoleAttribute, HXAccessibilityParentAttribute, HXAccessibilityPositionAttribute,
                 HXAccessibilitySizeAttribute, HXAccessibilityWindowAttribute, HXAccessibilityEnabledAttribute })
            list.push_back(extra);
        return list;
    }();
    return names;
}

HXAccessibilityValue MVPMovieView::accessibilityAttributeValue(const std::string& attribute) const
{
    // Children are always empty. Parent and window both answer the view's window.
    if (attribute == HXAccessibilityEnabledAttribute)
        return true;
    if (attribute == HXAccessibilityChildrenAttribute)
        return HXAccessibilityValue::Elements {};
    if (attribute == HXAccessibilityParentAttribute || attribute == HXAccessibilityWindowAttribute)
        return HXAccessibilityValue::Element(window());
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityImageRole;
    if (attribute == HXAccessibilityTitleAttribute)
        return HXBundle::mainBundle()->localizedStringForKey("mvMovieViewAccessibilityMovie", {}, "Localizable");
    if (attribute == HXAccessibilitySizeAttribute)
        return movieBounds().size;
    // The position is the screen origin of the movie's drawn rectangle, so it matches the size
    // reported above.
    if (attribute == HXAccessibilityPositionAttribute)
        return convertRectToScreen(movieBounds()).origin;
    if (attribute == HXAccessibilityFocusedAttribute) {
        auto w = window();
        return w && w->firstResponder().get() == this;
    }
    return HXAccessibility::viewAttributeValue(*this, attribute);
}

bool MVPMovieView::accessibilityIsIgnored() const
{
    // A movie box of zero width or height hides the view from accessibility.
    HXRect bounds = movieBounds();
    return bounds.size.width == 0 || bounds.size.height == 0;
}

// ---- The movie, through its playback ----

MVTime MVPMovieView::currentTime() const
{
    // Playback is preferred; with neither playback nor a movie, the time is zero.
    if (const auto& p = playback())
        return p->currentTime();
    return movie() ? movie()->currentTime() : MVZeroTime;
}

void MVPMovieView::setCurrentTime(MVTime time)
{
    if (const auto& p = playback())
        p->setCurrentTime(time);
    else if (auto m = movie())
        m->setCurrentTime(time);
}

MVTime MVPMovieView::duration() const
{
    return movie() ? movie()->duration() : MVZeroTime;
}

float MVPMovieView::rate() const
{
    if (const auto& p = playback())
        return p->rate();
    return movie() ? movie()->rate() : 0;
}

void MVPMovieView::setRate(float rate)
{
    if (const auto& p = playback())
        p->setRate(rate);
    else if (auto m = movie())
        m->setRate(rate);
}

MVTimeRange MVPMovieView::selection() const
{
    // The selection always comes from the movie, even when there is a playback.
    return movie() ? movie()->selection() : MVTimeRange { MVZeroTime, MVZeroTime };
}

void MVPMovieView::setSelection(MVTimeRange selection)
{
    if (auto m = movie())
        m->setSelection(selection);
}

bool MVPMovieView::hasTimeCodeTrack() const
{
    auto m = movie();
    return m && !m->tracksOfMediaType(kTimeCodeMediaType).empty();
}

void MVPMovieView::step(int frames)
{
    // Stepping works only through a playback; without one it does nothing.
    if (const auto& p = playback())
        p->step(frames);
}

bool MVPMovieView::hasChapters() const
{
    auto m = movie();
    return m && MVMovieHasChapters(*m);
}

int MVPMovieView::chapterCount() const
{
    auto m = movie();
    return m ? int(MVMovieChapters(*m).size()) : 0;
}

int MVPMovieView::chapterIndexForTime(MVTime time) const
{
    auto m = movie();
    if (!m)
        return 0;
    auto chapters = MVMovieChapters(*m);
    // The result is the last chapter, in list order, whose start is at or before the time; it is 0
    // when none is. Starts at 0, 10 and 20 seconds with a time of 15 give 1.
    int index = 0;
    for (size_t i = 0; i < chapters.size(); ++i)
        if (MVTimeCompare(chapters[i].startTime, time) <= 0)
            index = int(i);
    return index;
}

MVTime MVPMovieView::startTimeOfChapter(int index) const
{
    auto m = movie();
    if (!m)
        return MVZeroTime;
    auto chapters = MVMovieChapters(*m);
    // A negative or too-large index answers zero time, as a missing movie does.
    if (index < 0 || size_t(index) >= chapters.size())
        return MVZeroTime;
    return chapters[size_t(index)].startTime;
}
