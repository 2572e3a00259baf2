/*
 * Zooms a movie between its player window and a full-screen frame, moving the player window, the
 * full-screen window and a colour backdrop together. A prepare call records where the movie sat in
 * the player window and puts the full-screen window over it. The way in or back then fills two
 * animated frames, groups the windows, and blocks in runAnimation until a smooth animation ends.
 * On each step the delegate callbacks move every window, and cleanUpAnimation finishes. The
 * transform the full-screen window stands for is recomputed per step in window-server coordinates
 * and restored afterwards. The player window is put back to its old frame on a later run-loop
 * pass.
 */
#include "fullscreen/presentation_resize_helper.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_server.h"

#include <algorithm>
#include <utility>

HXRect FSPresentationServerRect(const HXRect& rect, double firstScreenHeight)
{
    // Flips y against the first screen's height. With H = 900, a rect at y = 100 of height 200
    // maps to y = 600.
    return { { rect.origin.x, firstScreenHeight - (rect.origin.y + rect.size.height) }, rect.size };
}

HXAffineTransformStruct FSPresentationTransformForRect(const HXRect& r, HXSize base, double firstScreenHeight)
{
    HXAffineTransformStruct t;
    // Scales `base` into r's size and moves r's server-space origin to zero. For example, base
    // 800x600 into a 400x300 rect gives m11 = m22 = 2.
    t.m11 = base.width / r.size.width;
    t.m22 = base.height / r.size.height;
    t.m12 = t.m21 = 0;
    t.tX = -r.origin.x * t.m11;
    t.tY = -(firstScreenHeight - (r.origin.y + r.size.height)) * t.m22;
    return t;
}

HXRect FSPresentationClampPlayerFrame(HXRect r, const HXRect& s0, const HXRect& F)
{
    // Each edge is clamped only if the start frame was inside the display on that side. Low edges
    // move the origin and keep the size, while high edges shrink the size from the possibly moved
    // origin.
    if (HXMinX(r) < HXMinX(F) && HXMinX(s0) >= HXMinX(F))
        r.origin.x = HXMinX(F);
    if (HXMinY(r) < HXMinY(F) && HXMinY(s0) >= HXMinY(F))
        r.origin.y = HXMinY(F);
    if (HXMaxX(r) > HXMaxX(F) && HXMaxX(s0) <= HXMaxX(F))
        r.size.width = HXMaxX(F) - r.origin.x;
    if (HXMaxY(r) > HXMaxY(F) && HXMaxY(s0) <= HXMaxY(F))
        r.size.height = HXMaxY(F) - r.origin.y;
    return r;
}

FSPresentationResizeHelper::FSPresentationResizeHelper(
    std::weak_ptr<HXWindow> fullScreenWindow, std::weak_ptr<HXView> movieView)
    : _fullScreenWindow(std::move(fullScreenWindow))
    , _movieView(std::move(movieView))
{
}

FSPresentationResizeHelper::~FSPresentationResizeHelper()
{
    // The delegate is cleared before stopping so that the stop cannot call cleanUpAnimation on an
    // object being destroyed.
    if (_resizeAnimation) {
        _resizeAnimation->setDelegate(nullptr);
        _resizeAnimation->stopAnimation();
    }
    // This cancels any queued cleanUpWindowStateAfterZoom, which captures `this`.
    HXRunLoop::current().cancelPerformRequests(this);
    if (_backgroundWindow)
        _backgroundWindow->orderOut();
}

double FSPresentationResizeHelper::firstScreenHeight() const
{
    auto screens = HXScreen::screens();
    // With no screens the height is 0, so server rects keep their flipped origin relative to zero.
    return screens.empty() ? 0 : screens.front().frame().size.height;
}

void FSPresentationResizeHelper::prepareZoomAnimationWithMovieFrameInPlayerWindow(
    const HXRect& movieFrameInPlayerWindow, const std::optional<FSPresentationZoomPlayer>& player)
{
    // An early return leaves the helper unprepared. A missing full-screen window still counts as
    // prepared once the player and the frame are stored.
    _prepared = false;
    if (!player || !player->window)
        return;
    auto window = _fullScreenWindow.lock();
    auto movieView = _movieView.lock();
    _player = player;
    _movieViewFrameInPlayerWindow = movieFrameInPlayerWindow;
    _prepared = true;
    if (!window)
        return;
    HXRect onScreen = player->window->convertRectToScreen(movieFrameInPlayerWindow);
    window->setFrame({ onScreen.origin, movieFrameInPlayerWindow.size }, false);
    if (movieView)
        movieView->setFrame({ { 0, 0 }, movieFrameInPlayerWindow.size });
    window->display();
    window->orderFront();
}

void FSPresentationResizeHelper::showMovieInRect(const HXRect& screenRect)
{
    _transform = FSPresentationTransformForRect(screenRect, _baseTransformSize, firstScreenHeight());
    if (auto window = _fullScreenWindow.lock())
        window->setFrame(screenRect, false);
    if (auto movieView = _movieView.lock())
        movieView->setFrame({ { 0, 0 }, screenRect.size });
}

void FSPresentationResizeHelper::zoomMovieToFrame(const HXRect& movieViewFrame, const HXRect& screenFrame)
{
    const HXRect& R = _movieViewFrameInPlayerWindow;
    auto window = _fullScreenWindow.lock();
    // A zero-sized movie rect would make the transform divide by zero, so nothing runs.
    if (!_prepared || !_player || !_player->window || !window || R.size.width == 0 || R.size.height == 0)
        return;
    auto playerWindow = _player->window;
    const HXRect P0 = playerWindow->convertRectToScreen(R);
    // T is the movie's target rect in screen coordinates. Without a frame callback the player
    // window stays where it is.
    const HXRect T = HXOffsetRect(movieViewFrame, screenFrame.origin.x, screenFrame.origin.y);
    const HXRect PW = playerWindow->frame();
    HXRect playerEnd
        = _player->windowFrameForMovieViewScreenFrame ? _player->windowFrameForMovieViewScreenFrame(T) : PW;
    _playerWindowAnimatedFrame.emplace(PW, playerEnd);
    _fullScreenWindowAnimatedFrame.emplace(P0, T);
    // The window is sized to the larger of the start and end sizes, which is the base that every
    // step's transform scales from.
    _baseTransformSize = { std::max(R.size.width, movieViewFrame.size.width),
        std::max(R.size.height, movieViewFrame.size.height) };
    _fullScreenFrame = screenFrame;
    if (!_resizeAnimation) {
        _resizeAnimation = std::make_unique<MVPSmoothAnimation>(0.5);
        _resizeAnimation->setDelegate(this);
    } else {
        _resizeAnimation->stopAnimation();
    }
    playerWindow->setHasShadow(false);

    setupBackgroundWindow(window->backgroundColor());
    // The way in starts with the backdrop invisible over the whole target screen and fades it in.
    setBackgroundAlpha(0);
    setBackgroundWindowFrame(screenFrame);
    window->setFrame({ { 0, 0 }, _baseTransformSize }, false);
    if (auto movieView = _movieView.lock())
        movieView->setFrame({ { 0, 0 }, _baseTransformSize });
    // The transform is saved here and put back by cleanUpAnimation, so the per-step values do not
    // outlive the zoom.
    _savedTransform = _transform;
    showMovieInRect(P0);
    groupWindows();
    window->display();

    _zooming = true;
    runAnimation();

    // On the next pass the player window is back where it was, with its shadow (at the latest when the
    // way back starts).
    _pendingPlayerFrame = PW;
    // The player window keeps its animated frame until this pass runs. restoreMovieToPlayerWindow
    // runs it first if it is still pending.
    HXRunLoop::current().perform([this] { cleanUpWindowStateAfterZoom(); }, 0, { HXRunLoopCommonModes }, this);
}

void FSPresentationResizeHelper::cleanUpWindowStateAfterZoom()
{
    if (!_pendingPlayerFrame)
        return;
    if (_player && _player->window) {
        _player->window->setHasShadow(true);
        _player->window->setFrame(*_pendingPlayerFrame, false);
    }
    _pendingPlayerFrame.reset();
}

bool FSPresentationResizeHelper::restoreMovieToPlayerWindow(
    const std::optional<FSPresentationZoomPlayer>& player)
{
    const HXRect R = _movieViewFrameInPlayerWindow;
    auto window = _fullScreenWindow.lock();
    auto movieView = _movieView.lock();
    // Only a prepared way in has a place to go back to; anything else leaves at once.
    if (!_prepared || !player || !player->window || !window || !movieView || R.size.width == 0
        || R.size.height == 0) {
        // A failed restore also drops the prepared state, so a second call fails too.
        _prepared = false;
        return false;
    }
    cleanUpWindowStateAfterZoom();
    _player = player;
    auto playerWindow = player->window;
    const HXRect F = window->frame();
    const HXRect PW = playerWindow->frame();
    // A is the movie view's current rect on screen, and Bp is its old place in the player window,
    // also on screen.
    const HXRect A = HXOffsetRect(movieView->frame(), F.origin.x, F.origin.y);
    const HXRect Bp = HXOffsetRect(R, PW.origin.x, PW.origin.y);
    HXRect playerEnd
        = player->windowFrameForMovieViewScreenFrame ? player->windowFrameForMovieViewScreenFrame(A) : PW;
    _playerWindowAnimatedFrame.emplace(PW, playerEnd);
    _fullScreenWindowAnimatedFrame.emplace(Bp, A);
    _baseTransformSize = { std::max(A.size.width, Bp.size.width), std::max(A.size.height, Bp.size.height) };
    if (!_resizeAnimation) {
        _resizeAnimation = std::make_unique<MVPSmoothAnimation>(0.5);
        _resizeAnimation->setDelegate(this);
    } else {
        _resizeAnimation->stopAnimation();
    }
    playerWindow->setHasShadow(false);

    setupBackgroundWindow(window->backgroundColor());
    // The way back starts with the backdrop opaque and the player window already at its end frame.
    // Steps run with _zooming false, so frames go from A back to Bp.
    setBackgroundAlpha(1.0);
    playerWindow->setFrame(playerEnd, false);
    setBackgroundWindowFrame(F);
    window->setFrame({ { 0, 0 }, _baseTransformSize }, false);
    movieView->setFrame({ { 0, 0 }, _baseTransformSize });
    _savedTransform = _transform;
    showMovieInRect(A);
    groupWindows();
    playerWindow->makeMainWindow();

    _zooming = false;
    runAnimation();
    playerWindow->setHasShadow(true);
    _prepared = false;
    return true;
}

void FSPresentationResizeHelper::runAnimation()
{
    bool shift = false;
    // Holding Shift slows the zoom tenfold to 5 s.
    if (auto app = HXApplication::sharedApplication()) {
        // The event being handled says; outside of one, the keys held now do.
        uint32_t flags = 0;
        if (const HXEvent* event = app->currentEvent())
            flags = event->modifierFlags();
        else if (auto server = app->windowServerPointer())
            flags = server->modifierFlags();
        shift = (flags & HXShiftKeyMask) != 0;
    }
    _lastDuration = shift ? 5.0 : 0.5;
    _resizeAnimation->setDuration(_lastDuration);
    _resizeAnimation->setCurrentProgress(0);
    _done = false;
    _resizeAnimation->startAnimation();
    auto& loop = HXRunLoop::current();
    // The loop waits at most one second past the set duration.
    const HXTimeInterval limit = loop.now() + _lastDuration + 1;
    while (!_done) {
        if (loop.now() >= limit) {
            // Past its time (the timer never got to run): end it rather than spin.
            _resizeAnimation->stopAnimation();
            // If the stop did not reach cleanUpAnimation, it is called directly so that _done ends
            // the loop and the windows are still settled.
            if (!_done)
                cleanUpAnimation();
            break;
        }
        // The event-tracking mode is the one this loop runs the animation's steps in.
        loop.runMode(HXEventTrackingRunLoopMode, limit);
    }
}

bool FSPresentationResizeHelper::smoothAnimationShouldStart(MVPSmoothAnimation&)
{
    // Both windows enter a live resize, and each one begun is recorded so cleanUpAnimation can end
    // exactly those.
    for (auto window : { _player ? _player->window : nullptr, _fullScreenWindow.lock() })
        if (window) {
            window->startLiveResize();
            _liveResizing.push_back(window);
        }
    return true;
}

void FSPresentationResizeHelper::smoothAnimationDidReachProgress(
    MVPSmoothAnimation& animation, float progress)
{
    if (!_playerWindowAnimatedFrame || !_fullScreenWindowAnimatedFrame)
        return;
    float eased = animation.currentValue();
    // On the way back, eased and linear progress are mirrored. The frames use the eased value, and
    // the backdrop alpha uses the linear one.
    float v = _zooming ? eased : 1 - eased;
    float a = _zooming ? progress : 1 - progress;
    HXRect r = FSPresentationClampPlayerFrame(_playerWindowAnimatedFrame->frameForAnimationPercentComplete(v),
        _playerWindowAnimatedFrame->startFrame(), _fullScreenFrame);
    HXRect movieRect = _fullScreenWindowAnimatedFrame->frameForAnimationPercentComplete(v);
    {
        // The backdrop, the player window and the movie change in one frame on screen.
        bool app = HXApplication::hasSharedApplication();
        if (app)
            HXDisableScreenUpdates();
        // At v = 0 the backdrop is forced to fully transparent, and it is only set again if it is
        // not already there.
        if (v > 0)
            setBackgroundAlpha(a);
        else if (_backgroundWindowAlpha != 0)
            setBackgroundAlpha(0);
        if (_player && _player->window)
            _player->window->setFrame(r, true);
        showMovieInRect(movieRect);
        if (app)
            HXEnableScreenUpdates();
    }
    if (onStep)
        onStep(r, movieRect, _backgroundWindowAlpha);
}

void FSPresentationResizeHelper::cleanUpAnimation()
{
    ungroupWindows();
    _transform = _savedTransform;
    auto window = _fullScreenWindow.lock();
    auto movieView = _movieView.lock();
    if (_fullScreenWindowAnimatedFrame && window) {
        if (_zooming) {
            // Coming in, the window takes the whole screen frame. The movie view keeps its final
            // rect, shifted to window coordinates.
            HXRect f = HXIntegralRect(_fullScreenWindowAnimatedFrame->frameForAnimationPercentComplete(1));
            window->setFrame(_fullScreenFrame, false);
            if (movieView)
                movieView->setFrame(HXOffsetRect(f, -_fullScreenFrame.origin.x, -_fullScreenFrame.origin.y));
        } else {
            // Going back, the window ends over the movie's place in the player window, with the
            // view filling it.
            HXRect s = _fullScreenWindowAnimatedFrame->startFrame();
            window->setFrame(s, false);
            if (movieView)
                movieView->setFrame({ { 0, 0 }, s.size });
        }
        window->display();
    }
    // Exchanging the list empties it before the live resizes are ended, so a second cleanup ends
    // none.
    for (auto& resizing : std::exchange(_liveResizing, {}))
        resizing->endLiveResize();
    _playerWindowAnimatedFrame.reset();
    _fullScreenWindowAnimatedFrame.reset();
    _done = true;
}

void FSPresentationResizeHelper::setupBackgroundWindow(const HXColor& color)
{
    if (!_backgroundWindow) {
        // The backdrop is made once as a 1x1 borderless window that lets clicks through. It is
        // sized per zoom by setBackgroundWindowFrame.
        _backgroundWindow = std::make_shared<HXWindow>(HXRect { { 0, 0 }, { 1, 1 } }, HXBorderlessWindowMask);
        _backgroundWindow->setHasShadow(false);
        _backgroundWindow->setIgnoresMouseEvents(true);
        _backgroundWindow->setReleasedWhenClosed(false);
    }
    // The colour is made opaque, so fading depends only on the window's alpha.
    _backgroundWindow->setBackgroundColor(
        color.colorUsingSpace(HXColor::Space::DeviceRGB).colorWithAlphaComponent(1));
}

void FSPresentationResizeHelper::setBackgroundWindowFrame(const HXRect& frame)
{
    if (_backgroundWindow)
        _backgroundWindow->setFrame(frame, false);
}

void FSPresentationResizeHelper::setBackgroundAlpha(double alpha)
{
    // The value is recorded even without a window, so backgroundWindowAlpha and onStep report it.
    _backgroundWindowAlpha = alpha;
    if (_backgroundWindow)
        _backgroundWindow->setAlphaValue(alpha);
}

void FSPresentationResizeHelper::groupWindows()
{
    auto window = _fullScreenWindow.lock();
    if (!window)
        return;
    // The full-screen window goes to the front, and the player window and then the backdrop are
    // each ordered below it.
    window->orderFront();
    if (_player && _player->window)
        _player->window->orderWindow(HXWindowBelow, window->windowNumber());
    if (_backgroundWindow)
        _backgroundWindow->orderWindow(HXWindowBelow, window->windowNumber());
}

void FSPresentationResizeHelper::ungroupWindows()
{
    // Only the backdrop is removed; the other two windows stay where they are.
    if (_backgroundWindow)
        _backgroundWindow->orderOut();
}
