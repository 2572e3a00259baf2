/*
 * VCView shows a VCComposition, drawing it in drawRect at _renderTime. While rendering, a
 * repeating timer calls renderFrame, which advances _renderTime by the time elapsed since the last
 * tick unless paused, redraws at once, and records (tick, draw duration) pairs for the last
 * second, from which averageFrameRate and averageLoad are worked out. Loading a composition stops
 * any rendering and resets the time to 0, without starting again. Full-screen mode moves the view
 * into a borderless window above others and, on exit, puts it back in its former superview and
 * frame.
 */
#include "platform/vckit/view.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/drawing/graphics_context.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <chrono>

// Lets other code find out at run time that the composition layer is in the process.
extern "C" __attribute__((visibility("default"))) const char* VCComposerFrameworkVersion()
{
    return "1.0";
}

namespace {

// The window a composition fills the screen in. Borderless, yet it takes the keys, so that Escape and the
// space bar reach the view; the composition's own window stays main, so the menus still reach its document.
class VCFullScreenWindow : public HXWindow {
public:
    using HXWindow::HXWindow;
    bool canBecomeKeyWindow() const override { return true; }
};

} // namespace

VCView::VCView(HXRect frame)
    : HXView(frame)
{
    setPostsFrameChangedNotifications(true);
}

VCView::~VCView()
{
    // The timer's block captures `this`, so it is invalidated before the view goes away.
    if (_timer)
        _timer->invalidate();
}

bool VCView::loadComposition(const std::shared_ptr<VCComposition>& composition)
{
    return loadComposition(composition, {}, nullptr);
}

bool VCView::loadComposition(const std::shared_ptr<VCComposition>& composition,
    const HXPropertyList::Dictionary& options, bool* stateOK)
{
    // `stateOK` reports only whether a composition was given; options other than safe mode are
    // ignored.
    if (stateOK)
        *stateOK = composition != nullptr;
    if (!composition)
        return false;
    // Stopping first ends the old composition's timer and statistics and posts the stop
    // notification; rendering is not restarted afterwards.
    if (isRendering())
        stopRendering();
    _composition = composition;
    auto safe = options.find(VCViewEnableSafeModeOption);
    _safeMode = safe != options.end() && safe->second.boolValue();
    _renderTime = 0;
    setNeedsDisplay(true);
    return true;
}

bool VCView::loadCompositionFromFile(const std::string& path, HXError* outError)
{
    return loadComposition(VCComposition::compositionWithFile(path, outError));
}

void VCView::unloadComposition()
{
    stopRendering();
    _composition.reset();
    setNeedsDisplay(true);
}

bool VCView::startRendering()
{
    if (!_composition)
        return false;
    if (isRendering())
        return true;
    // Resetting the last tick keeps time spent stopped out of _renderTime, which carries on from
    // its current value.
    _lastTick = HXRunLoop::main().now();
    _frames.clear();
    scheduleTimer();
    HXNotificationCenter::defaultCenter().postNotificationName(VCViewDidStartRenderingNotification, this);
    return true;
}

void VCView::scheduleTimer()
{
    if (_timer)
        _timer->invalidate();
    // The timer fires in all three modes, so frames keep coming while the run loop tracks events
    // or runs a modal panel.
    _timer = HXTimer::scheduledTimer(1.0 / _frameRate, true, [this](HXTimer&) { renderFrame(); },
        { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode, HXModalPanelRunLoopMode });
}

void VCView::stopRendering()
{
    if (!_timer)
        return;
    _timer->invalidate();
    _timer.reset();
    // Stopping also clears a pause, so the next start runs.
    _paused = false;
    _frames.clear();
    HXNotificationCenter::defaultCenter().postNotificationName(VCViewDidStopRenderingNotification, this);
}

void VCView::pauseRendering()
{
    if (isRendering())
        _paused = true;
}

void VCView::resumeRendering()
{
    if (!_paused)
        return;
    _paused = false;
    // Resetting the last tick keeps the gap since the last paused tick out of _renderTime.
    _lastTick = HXRunLoop::main().now();
}

void VCView::setRenderTime(double seconds)
{
    _renderTime = std::max(0.0, seconds);
    setNeedsDisplay(true);
}

void VCView::setMaxRenderingFrameRate(double fps)
{
    // The rate is clamped to 1...120, so 240 becomes 120 and the timer interval about 8.3 ms; a
    // running timer is replaced to take the new interval.
    _frameRate = std::clamp(fps, 1.0, 120.0);
    if (isRendering())
        scheduleTimer();
}

void VCView::renderFrame()
{
    double now = HXRunLoop::main().now();
    if (!_paused)
        _renderTime += std::max(0.0, now - _lastTick);
    _lastTick = now;
    auto started = std::chrono::steady_clock::now();
    setNeedsDisplay(true);
    // Displaying now, rather than waiting for the run loop, makes `spent` cover the actual
    // drawing.
    if (auto w = window())
        w->displayIfNeeded();
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    _frames.emplace_back(now, spent);
    // Samples older than one second are dropped, so both averages describe the last second only.
    while (!_frames.empty() && _frames.front().first <= now - 1.0)
        _frames.pop_front();
}

double VCView::averageFrameRate() const
{
    if (!isRendering() || _frames.size() < 2)
        return 0;
    double span = _frames.back().first - _frames.front().first;
    // Rate is intervals over span: 31 samples spread over 0.5 s give 30 / 0.5 = 60 frames per
    // second.
    return span > 0 ? double(_frames.size() - 1) / span : 0;
}

double VCView::averageLoad() const
{
    if (!isRendering() || _frames.empty())
        return 0;
    double spent = 0;
    for (const auto& f : _frames)
        spent += f.second;
    // Load is the mean draw time as a share of the frame budget, capped at 100: a 5 ms mean at 60
    // fps gives 0.005 × 60 × 100 = 30.
    return std::min(100.0, spent / double(_frames.size()) * _frameRate * 100);
}

void VCView::drawRect(HXRect)
{
    auto context = HXGraphicsContext::currentContext();
    if (!context)
        return;
    cairo_t* cr = context->cairo();
    HXRect b = bounds();
    if (_drawsBackground) {
        double r, g, bl, a;
        _eraseColor.getRed(&r, &g, &bl, &a);
        cairo_save(cr);
        cairo_set_source_rgba(cr, r, g, bl, a);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
        // Light grey squares of side _checkerboard are laid on every other cell, shifted by one
        // cell on alternate rows, and filled together in a single call.
        if (_checkerboard > 0) {
            cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
            int columns = int(b.size.width / _checkerboard) + 1,
                rows = int(b.size.height / _checkerboard) + 1;
            for (int y = 0; y < rows; ++y)
                for (int x = (y % 2); x < columns; x += 2)
                    cairo_rectangle(cr, b.origin.x + x * _checkerboard, b.origin.y + y * _checkerboard,
                        _checkerboard, _checkerboard);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    if (_composition)
        _composition->renderAtTime(cr, b, _renderTime, _safeMode);
}

bool VCView::enterFullScreenMode(
    const std::optional<HXScreen>& screen, const HXPropertyList::Dictionary& options)
{
    (void)options;
    if (isInFullScreenMode())
        return true;
    auto target = screen ? screen : HXScreen::mainScreen();
    if (!target)
        return false;
    // `self` keeps the view owned while it has no superview during the move.
    auto self = std::static_pointer_cast<HXView>(shared_from_this());
    // Where the view came from is remembered so that exitFullScreenModeWithOptions can put it
    // back.
    _formerSuperview = superview();
    _formerFrame = frame();
    _formerWindow = window();
    std::shared_ptr<HXWindow> fullScreen
        = std::make_shared<VCFullScreenWindow>(target->frame(), HXBorderlessWindowMask);
    fullScreen->setReleasedWhenClosed(false);
    fullScreen->setLevel(HXScreenSaverWindowLevel);
    removeFromSuperview();
    setFrame(HXRect { {}, target->frame().size });
    fullScreen->contentView()->addSubview(self);
    _fullScreenWindow = fullScreen;
    fullScreen->setFullScreen(true, target);
    fullScreen->makeKeyAndOrderFront();
    fullScreen->makeFirstResponder(self);
    return true;
}

void VCView::exitFullScreenModeWithOptions(const HXPropertyList::Dictionary& options)
{
    (void)options;
    if (!_fullScreenWindow)
        return;
    auto self = std::static_pointer_cast<HXView>(shared_from_this());
    // Moving the window out of the member first means a second exit call returns at once.
    auto fullScreen = std::move(_fullScreenWindow);
    removeFromSuperview();
    fullScreen->orderOut();
    fullScreen->close();
    setFrame(_formerFrame);
    // The view goes back only if its former superview and window still exist; otherwise it stays
    // detached.
    if (auto former = _formerSuperview.lock())
        former->addSubview(self);
    if (auto w = _formerWindow.lock())
        w->makeKeyAndOrderFront();
}
