/*
 * Runs one top-level window. It keeps a frame rectangle and a root FrameView that holds the
 * content view, an optional menu bar view and an optional toolbar view. It creates its platform
 * window the first time it is shown. Frame changes go through setFrame, which constrains the frame
 * to a screen and may animate it, into applyFrame, which clamps to the minimum and maximum sizes,
 * lays the views out, drops the backing surface and posts resize and move notifications. sendEvent
 * routes events to the hit view, the view that took the mouse down, the first responder or an
 * attached sheet. Drawing renders the view tree into a cairo backing surface and records damaged
 * pixel rectangles; flushWindow then presents either that surface with placed video layers or a
 * surface composed here. Most entry points call bind() first, and bind() only works once the
 * window is owned by a shared_ptr.
 */
#include "platform/winkit/window.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/process_info.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/undo_manager.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/control.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_view.h"
#include "platform/winkit/text_drawing.h"
#include "platform/winkit/toolbar.h"
#include "platform/winkit/window_controller.h"
#include "platform/winkit/window_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// The screen showing the largest part of `frame` (none when no screen shows any of it).
std::optional<HXScreen> screenShowingMostOf(HXRect frame)
{
    // Only an overlap larger than the best so far wins, and bestArea starts at 0. A frame touching
    // no screen therefore returns empty, and on a tie the earlier screen in the list is kept.
    // Example: a 100×100 frame with 60×100 on screen A (6000) and 40×100 on screen B (4000)
    // returns A.
    std::optional<HXScreen> best;
    double bestArea = 0;
    for (const auto& s : HXScreen::screens()) {
        HXRect common = HXIntersectionRect(s.frame(), frame);
        double area = common.size.width * common.size.height;
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best;
}

// The view behind everything: the window's background.
class FrameView : public HXView {
public:
    // Holds a raw pointer back to the window that creates it. It reads the window's background
    // colour and opacity at each draw rather than copying them, so a change to either shows at the
    // next redraw.
    FrameView(HXRect frame, HXWindow* window)
        : HXView(frame)
        , _window(window)
    {
    }
    void drawRect(HXRect dirtyRect) override { winkit::fillRect(dirtyRect, _window->backgroundColor(), true); }
    bool isOpaque() const override { return _window->isOpaque(); }

private:
    HXWindow* _window;
};

// A window without HXTitledWindowMask has no title bar height, so its frame and frame view are the
// same height.
double titleBarHeight(unsigned styleMask)
{
    return (styleMask & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0;
}

// Zero unless the style asks for a menu bar, so frame and content rectangles differ only by the
// title bar in that case.
double menuBarHeight(unsigned styleMask) { return (styleMask & HXMenuBarWindowMask) ? HXWindowMenuBarHeight : 0; }

// Linear interpolation of all four components: t = 0 gives a and t = 1 gives b. Example: origin x
// 0 → 100 at t = 0.5 gives 50.
HXRect lerp(HXRect a, HXRect b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return { { mix(a.origin.x, b.origin.x), mix(a.origin.y, b.origin.y) },
        { mix(a.size.width, b.size.width), mix(a.size.height, b.size.height) } };
}

}  // namespace

// Only sizes and handlers are set up here. Adding the content view to the frame view, creating the
// menu bar view and registering with the application wait for bind(), which needs the window to be
// owned by a shared_ptr, and that cannot be true yet inside the constructor.
HXWindow::HXWindow(HXRect contentRect, unsigned styleMask)
    : _styleMask(styleMask)
{
    // The frame is the content rectangle grown upward by the title bar and menu bar heights,
    // keeping the content's origin. With a 22-point title bar and a 24-point menu bar, 400×300
    // content gives a 400×346 frame.
    _frame = frameRectForContentRect(contentRect, styleMask);
    // The frame view covers the frame minus the title bar. The menu bar, toolbar and content are
    // stacked inside it by layoutFrameView.
    HXRect client { {}, { _frame.size.width, _frame.size.height - titleBarHeight(styleMask) } };
    _frameView = std::make_shared<FrameView>(client, this);
    _contentView = std::make_shared<HXView>(HXRect { {}, contentRect.size });
    _contentView->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    // The frame view does not autoresize its children, because layoutFrameView sets every child's
    // frame explicitly after each size change.
    _frameView->setAutoresizesSubviews(false);
    // A minimum of 1×1 keeps applyFrame's clamp from ever producing a zero or negative size.
    _minSize = { 1, 1 };
    // Undo and redo go through the delegate's undo manager. Without a delegate or without anything
    // to undo, the handlers do nothing.
    setActionHandler("undo:", [this](HXObject*) {
        if (auto* undo = undoManager(); undo && undo->canUndo())
            undo->undo();
    });
    setActionHandler("redo:", [this](HXObject*) {
        if (auto* undo = undoManager(); undo && undo->canRedo())
            undo->redo();
    });
    // The window commands act on the window whose responder chain they travel: the key window's, before
    // the main window's document behind it could take them.
    setActionHandler("performClose:", [this](HXObject* sender) { performClose(sender); });
    setActionHandler("performMiniaturize:", [this](HXObject* sender) { performMiniaturize(sender); });
    setActionHandler("performZoom:", [this](HXObject* sender) { performZoom(sender); });
}

HXWindow::~HXWindow()
{
    // The timer's callback holds only a weak pointer, but invalidating it here stops it from
    // firing again after the window is gone.
    if (_animationTimer)
        _animationTimer->invalidate();
    // The window owns both cairo surfaces; they are created in ensureBacking and composedSurface.
    if (_backing)
        cairo_surface_destroy(_backing);
    if (_composed)
        cairo_surface_destroy(_composed);
}

// Runs its wiring once. When the window is not yet owned by a shared_ptr, the lock fails and it
// returns without setting _bound, so a later call tries again.
void HXWindow::bind() const
{
    if (_bound)
        return;
    auto self = std::const_pointer_cast<HXWindow>(
        std::static_pointer_cast<const HXWindow>(weak_from_this().lock()));
    if (!self)
        return;
    // Marked bound before the steps below, so any call back into bind() made while they run
    // returns at once.
    _bound = true;
    // bind() is const so that const methods can call it; the members it changes are reached
    // through this non-const alias.
    auto* me = const_cast<HXWindow*>(this);
    // The content view goes in first, so the menu bar view added next sits after it in the subview
    // order.
    me->_frameView->addSubview(_contentView);
    if (_styleMask & HXMenuBarWindowMask) {
        me->_menuBarView = std::make_shared<HXMenuBarView>(HXZeroRect);
        me->_frameView->addSubview(_menuBarView);
    }
    // The frame view's next responder is the window, so anything no view handles reaches the
    // window's action handlers and then its controller.
    me->_frameView->setNextResponder(self);
    me->_frameView->setWindowForTree(self);
    me->layoutFrameView();
    // The window number used in enter and exit events and for ordering comes from this
    // registration.
    me->_windowNumber = HXApplication::sharedApplication()->registerWindow(self);
}

// Frame and content rectangles

HXRect HXWindow::frameRectForContentRect(HXRect r, unsigned styleMask)
{
    // Only the height grows; the origin stays, so the frame extends above the content's bottom
    // edge. This static form ignores any toolbar.
    double extra = titleBarHeight(styleMask) + menuBarHeight(styleMask);
    return { r.origin, { r.size.width, r.size.height + extra } };
}

HXRect HXWindow::contentRectForFrameRect(HXRect r, unsigned styleMask)
{
    double extra = titleBarHeight(styleMask) + menuBarHeight(styleMask);
    // The height is clamped at zero, so a frame shorter than its bars gives empty content rather
    // than a negative height.
    return { r.origin, { r.size.width, std::max(0.0, r.size.height - extra) } };
}

HXRect HXWindow::frameRectForContentRect(HXRect contentRect) const
{
    // Unlike the static form, this one also counts a visible toolbar. Example: 300-point content
    // with a 40-point toolbar needs 40 points more frame than the static form gives.
    HXRect frame = frameRectForContentRect(contentRect, _styleMask);
    if (_toolbar && _toolbar->isVisible())
        frame.size.height += _toolbar->height();
    return frame;
}

HXRect HXWindow::contentRectForFrameRect(HXRect frameRect) const
{
    // The toolbar's height is taken off after the bars, again clamped at zero.
    HXRect content = contentRectForFrameRect(frameRect, _styleMask);
    if (_toolbar && _toolbar->isVisible())
        content.size.height = std::max(0.0, content.size.height - _toolbar->height());
    return content;
}

void HXWindow::layoutFrameView()
{
    // Lays out from the top of the client area down: menu bar, then toolbar, then content filling
    // the rest down to y = 0. Each height is capped by what is left above, so no view gets a
    // negative height. Example with a 500-point frame, 22-point title bar, 24-point menu bar and
    // 40-point toolbar: client height 478, menu bar at y 454, toolbar at y 414, content 0…414.
    double clientHeight = std::max(0.0, _frame.size.height - titleBarHeight(_styleMask));
    double menuHeight = std::min(clientHeight, menuBarHeight(_styleMask));
    _frameView->setFrame({ {}, { _frame.size.width, clientHeight } });
    if (_menuBarView)
        _menuBarView->setFrame({ { 0, clientHeight - menuHeight }, { _frame.size.width, menuHeight } });
    double toolbarHeight = 0;
    if (_toolbar && _toolbar->isVisible()) {
        toolbarHeight = std::min(clientHeight - menuHeight, _toolbar->height());
        auto view = _toolbar->toolbarView();
        // The toolbar view is added on the first layout in which it is visible.
        // toolbarHeightDidChange takes it out again when the toolbar is hidden.
        if (!view->superview())
            _frameView->addSubview(view);
        view->setFrame({ { 0, clientHeight - menuHeight - toolbarHeight }, { _frame.size.width, toolbarHeight } });
    }
    if (_contentView)
        _contentView->setFrame({ {}, { _frame.size.width, clientHeight - menuHeight - toolbarHeight } });
}

// Detaches the old toolbar's view and its back pointer, then takes the new toolbar from any window
// that holds it before claiming it. Finally the frame is grown or shrunk by the difference in
// visible toolbar height.
void HXWindow::setToolbar(const std::shared_ptr<HXToolbar>& toolbar)
{
    bind();
    if (toolbar == _toolbar)
        return;
    // Measured before the swap, so toolbarHeightDidChange can resize by the difference between the
    // old toolbar and the new one.
    double oldHeight = (_toolbar && _toolbar->isVisible()) ? _toolbar->height() : 0;
    if (_toolbar) {
        if (_toolbar->_view)
            _toolbar->_view->removeFromSuperview();
        _toolbar->_window = nullptr;
    }
    _toolbar = toolbar;
    if (_toolbar) {
        // The other window's setToolbar(nullptr) removes the toolbar view from that window's frame
        // view and resizes that window, before this window takes the toolbar over.
        if (_toolbar->_window && _toolbar->_window != this)
            _toolbar->_window->setToolbar(nullptr);
        _toolbar->_window = this;
    }
    toolbarHeightDidChange(oldHeight);
}

void HXWindow::toggleToolbarShown(HXObject*)
{
    if (_toolbar)
        _toolbar->setVisible(!_toolbar->isVisible());
}

// Keeps the content's size and the window's top edge while the toolbar appears, disappears or
// changes height; only the bottom edge moves.
void HXWindow::toolbarHeightDidChange(double oldHeight)
{
    double newHeight = (_toolbar && _toolbar->isVisible()) ? _toolbar->height() : 0;
    // A hidden toolbar's view is taken out of the tree, because layoutFrameView only places
    // visible toolbars.
    if (_toolbar && !_toolbar->isVisible() && _toolbar->_view)
        _toolbar->_view->removeFromSuperview();
    if (newHeight == oldHeight) {
        // With no change in height only the layout runs. This still places a toolbar view that has
        // just been attached.
        layoutFrameView();
        return;
    }
    // The top edge stays; the frame grows or shrinks at the bottom so the content keeps its size.
    HXRect frame = _frame;
    // Example: showing a 40-point toolbar adds 40 to the height and lowers origin.y by 40, so
    // HXMaxY, the top edge, stays where it was.
    frame.size.height += newHeight - oldHeight;
    frame.origin.y -= newHeight - oldHeight;
    HXSize min = _minSize;
    // The minimum height is only ever lowered here, for the duration of applyFrame, so hiding the
    // toolbar can shrink a window that is already at its minimum. The old minimum is restored
    // right after.
    _minSize.height = std::min(_minSize.height, frame.size.height);
    // applyFrame is used directly, so the change is neither constrained to the screen nor
    // animated.
    applyFrame(frame, true);
    _minSize = min;
    // Also lays out when applyFrame returned early because clamping left the frame as it was.
    layoutFrameView();
}

void HXWindow::setFrame(HXRect frame, bool display, bool animate)
{
    bind();
    // Titled windows that are not full screen or unconstrained are moved and, if resizable, shrunk
    // into the area their screen can show.
    if (constrainsFrames())
        frame = constrainFrameRect(frame, screenForFrame(frame));
    // A newer request cancels any running animation. The new animation then starts from wherever
    // the old one had reached.
    if (_animationTimer) {
        _animationTimer->invalidate();
        _animationTimer = nullptr;
    }
    HXTimeInterval duration = animate ? animationResizeTime(frame) : 0;
    // Hidden windows and unanimated requests take the new frame at once.
    if (duration <= 0 || !_visible) {
        applyFrame(frame, display);
        return;
    }
    HXRect start = _frame;
    HXTimeInterval begin = HXRunLoop::main().now();
    // The timer captures only a weak pointer, so an animation never keeps the window alive. The
    // timer runs in the tracking and modal-panel modes too, so it keeps going during drags and
    // modal sessions.
    std::weak_ptr<HXWindow> weak = std::static_pointer_cast<HXWindow>(shared_from_this());
    _animationTimer = HXTimer::scheduledTimer(
        1.0 / 60,
        true,
        [weak, start, frame, begin, duration, display](HXTimer& timer) {
            auto self = weak.lock();
            if (!self) {
                timer.invalidate();
                return;
            }
            // The fraction of the duration elapsed, capped at 1. Example: 0.05 s into a 0.2 s
            // animation gives t = 0.25, a quarter of the way from start to target.
            double t = std::min(1.0, (HXRunLoop::main().now() - begin) / duration);
            if (t >= 1) {
                timer.invalidate();
                self->_animationTimer = nullptr;
                // The last tick applies the exact target rather than an interpolated frame, so
                // rounding in lerp cannot leave the window slightly off.
                self->applyFrame(frame, display);
            } else {
                self->applyFrame(lerp(start, frame, t), display);
            }
        },
        { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode, HXModalPanelRunLoopMode });
}

HXTimeInterval HXWindow::animationResizeTime(HXRect newFrame) const
{
    // Sums the absolute change in all four components. Any nonzero change animates for a fixed 0.2
    // s, and no change returns 0, so setFrame applies it directly.
    double change = std::fabs(newFrame.size.width - _frame.size.width) + std::fabs(newFrame.size.height - _frame.size.height)
        + std::fabs(newFrame.origin.x - _frame.origin.x) + std::fabs(newFrame.origin.y - _frame.origin.y);
    return change <= 0 ? 0 : 0.2;
}

void HXWindow::applyFrame(HXRect frame, bool display)
{
    bind();
    // The upper bound is never below the minimum, so std::clamp's requirement lo ≤ hi holds.
    // Example: min 100 and max 80 clamp any width to 100.
    frame.size.width = std::clamp(frame.size.width, _minSize.width, std::max(_minSize.width, _maxSize.width));
    frame.size.height = std::clamp(frame.size.height, _minSize.height, std::max(_minSize.height, _maxSize.height));
    HXRect old = _frame;
    // An unchanged frame returns before any layout, platform update or notification.
    if (old == frame)
        return;
    _frame = frame;
    bool resized = !(old.size == frame.size);
    if (resized) {
        layoutFrameView();
        // A resized window drops its backing surface, so the next draw makes one at the new size
        // and redraws everything into it.
        if (_backing) {
            cairo_surface_destroy(_backing);
            _backing = nullptr;
        }
        _frameView->setNeedsDisplay(true);
    }
    // The platform window is updated before the notifications, so observers see a native window
    // that already matches _frame.
    if (_platform)
        _platform->update();
    if (resized)
        postNotification(HXWindowDidResizeNotification);
    if (!(old.origin == frame.origin))
        postNotification(HXWindowDidMoveNotification);
    // Drawing happens only when asked for and the window is visible, because flushWindow would not
    // present a hidden window anyway.
    if (display && _visible)
        displayIfNeeded();
}

void HXWindow::setFrameFromBackend(HXRect frame, bool sizeIsTheDesktops)
{
    // The delegate may adjust only size changes the user made. A size the desktop imposes is taken
    // as given.
    if (auto d = delegate(); d && !sizeIsTheDesktops && !(frame.size == _frame.size))
        frame.size = d->windowWillResize(*this, frame.size);
    // _inLiveResize is true only while applyFrame runs for a real size change, so resize observers
    // called from there can tell a user resize from a programmatic one.
    _inLiveResize = !(frame.size == _frame.size);
    // Goes straight to applyFrame: the desktop has already placed the window, so there is no
    // screen constraint or animation.
    applyFrame(frame, true);
    _inLiveResize = false;
}

void HXWindow::startLiveResize()
{
    // Calls nest. The will-start notification goes out on the first start only, and endLiveResize
    // posts did-end only when the count returns to zero.
    if (_liveResizeRequests++ == 0)
        postNotification(HXWindowWillStartLiveResizeNotification);
}

void HXWindow::endLiveResize()
{
    // An end without a matching start is ignored, so the count never underflows.
    if (_liveResizeRequests == 0)
        return;
    if (--_liveResizeRequests == 0)
        postNotification(HXWindowDidEndLiveResizeNotification);
}

void HXWindow::setFrameOrigin(HXPoint origin) { setFrame({ origin, _frame.size }, true); }

void HXWindow::setFrameTopLeftPoint(HXPoint point)
{
    // Coordinates grow upward, so the top-left point's y is the top edge and the origin lies one
    // frame height below it.
    setFrame({ { point.x, point.y - _frame.size.height }, _frame.size }, true);
}

HXPoint HXWindow::cascadeTopLeftFromPoint(HXPoint point)
{
    // A zero point only asks for the next cascade point; the window is not moved.
    if (!(point == HXZeroPoint)) {
        HXRect f { { point.x, point.y - _frame.size.height }, _frame.size };
        auto s = screenForFrame(f);
        if (s) {
            // The area is the screen's visible frame inset by the window's decorations, as
            // constrainFrameRect uses.
            HXRect area = frameAreaOfScreen(*s);
            // Start again at the top left when the next position would leave the screen.
            if (HXMaxX(f) > HXMaxX(area) || HXMinY(f) < HXMinY(area))
                f.origin = { HXMinX(area), HXMaxY(area) - f.size.height };
        }
        // setFrame may constrain again when constrainsFrames() holds; this explicit constraint
        // also covers windows for which it does not hold.
        setFrame(constrainFrameRect(f, s), true);
    }
    HXPoint topLeft { HXMinX(_frame), HXMaxY(_frame) };
    // The next window's top left is one title bar height right of and below this window's top
    // left. Example with a 22-point title bar: a window at top left (100, 800) returns (122, 778).
    return { topLeft.x + HXWindowTitleBarHeight, topLeft.y - HXWindowTitleBarHeight };
}

HXRect HXWindow::constrainFrameRect(HXRect frame, const std::optional<HXScreen>& screen) const
{
    // Without a screen, or for an unconstrained window, the frame is returned as given.
    if (!screen || _unconstrained)
        return frame;
    HXRect area = frameAreaOfScreen(*screen);
    // Too large: a resizable window shrinks to fit (never below its minimum), keeping its top left.
    if (_styleMask & HXResizableWindowMask) {
        double top = HXMaxY(frame);
        frame.size.width = std::min(frame.size.width, std::max(_minSize.width, area.size.width));
        frame.size.height = std::min(frame.size.height, std::max(_minSize.height, area.size.height));
        // The top edge is kept, so the window shrinks from the bottom.
        frame.origin.y = top - frame.size.height;
    }
    // Within the area; a window larger than it keeps its top and left edges on it.
    if (HXMaxX(frame) > HXMaxX(area))
        frame.origin.x = HXMaxX(area) - frame.size.width;
    if (HXMinX(frame) < HXMinX(area))
        frame.origin.x = HXMinX(area);
    // Bottom first, then top, so for a window taller than the area the top-edge rule wins and its
    // title bar stays on screen.
    if (HXMinY(frame) < HXMinY(area))
        frame.origin.y = HXMinY(area);
    if (HXMaxY(frame) > HXMaxY(area))
        frame.origin.y = HXMaxY(area) - frame.size.height;
    return frame;
}

HXWindowDecoration HXWindow::decoration() const
{
    // A platform window reports its actual decoration. Before one exists, the window server's
    // decoration for the style is used, and without an application the decoration is empty, so
    // decorated and undecorated frames match.
    if (_platform)
        return _platform->decoration();
    if (!HXApplication::hasSharedApplication())
        return {};
    return HXApplication::sharedApplication()->windowServer().decorationForStyle(_styleMask);
}

HXRect HXWindow::decoratedFrameRect(HXRect frame) const
{
    HXWindowDecoration d = decoration();
    // Each side grows by that side's decoration. Example: decorations left 1, right 1, top 30,
    // bottom 1 turn 400×300 at (100, 100) into 402×331 at (99, 99).
    return { { frame.origin.x - d.left, frame.origin.y - d.bottom },
        { frame.size.width + d.left + d.right, frame.size.height + d.bottom + d.top } };
}

HXRect HXWindow::frameAreaOfScreen(const HXScreen& screen) const
{
    HXWindowDecoration d = decoration();
    HXRect visible = screen.visibleFrame();
    // The visible frame is inset by the decorations so they stay on screen, with both sizes
    // clamped at zero.
    return { { visible.origin.x + d.left, visible.origin.y + d.bottom },
        { std::max(0.0, visible.size.width - d.left - d.right), std::max(0.0, visible.size.height - d.bottom - d.top) } };
}

std::optional<HXScreen> HXWindow::screenForFrame(HXRect frame) const
{
    auto best = screenShowingMostOf(frame);
    // Falls back to the window's current screen, which itself falls back to the main screen, for a
    // frame that lies on no screen.
    return best ? best : screen();
}

bool HXWindow::constrainsFrames() const
{
    // Full-screen and unconstrained windows, and any window without a title bar, are placed
    // exactly where asked.
    return (_styleMask & HXTitledWindowMask) && !_fullScreen && !_unconstrained;
}

void HXWindow::center()
{
    auto s = screen();
    if (!s)
        return;
    HXRect vis = s->visibleFrame();
    // Centred horizontally. Vertically, two thirds of the spare height goes below the window, so
    // it sits above the middle. Example: a 300-point window on a 900-point visible frame at y 0
    // gets origin.y 400, with 200 points above it and 400 below. Both values are floored to whole
    // points.
    HXPoint origin { std::floor(HXMinX(vis) + (vis.size.width - _frame.size.width) / 2),
        std::floor(HXMinY(vis) + (vis.size.height - _frame.size.height) * 2 / 3) };
    setFrameOrigin(origin);
}

void HXWindow::setContentSize(HXSize size)
{
    // The frame height counts the bars and any visible toolbar.
    HXRect f = frameRectForContentRect({ {}, size });
    // The left and top edges are kept; the window grows or shrinks at the bottom.
    setFrame({ { _frame.origin.x, HXMaxY(_frame) - f.size.height }, f.size }, true);
}

// The content minimum is derived from the frame minimum, taking off the bars and any visible
// toolbar. Showing or hiding the toolbar therefore changes the value this returns.
HXSize HXWindow::contentMinSize() const { return contentRectForFrameRect({ {}, _minSize }).size; }

// The inverse of contentMinSize: the frame minimum is the content size plus the bars and any
// visible toolbar at this moment.
void HXWindow::setContentMinSize(HXSize size) { setMinSize(frameRectForContentRect({ {}, size }).size); }

std::optional<HXScreen> HXWindow::screen() const
{
    // A window whose frame lies on no screen reports the main screen.
    auto best = screenShowingMostOf(_frame);
    return best ? best : HXScreen::mainScreen();
}

// Window base coordinates are measured from the frame's bottom-left corner, so conversion is a
// translation and sizes are unchanged.
HXPoint HXWindow::convertBaseToScreen(HXPoint p) const { return { p.x + _frame.origin.x, p.y + _frame.origin.y }; }
HXPoint HXWindow::convertScreenToBase(HXPoint p) const { return { p.x - _frame.origin.x, p.y - _frame.origin.y }; }
HXRect HXWindow::convertRectToScreen(HXRect r) const { return { convertBaseToScreen(r.origin), r.size }; }
HXRect HXWindow::convertRectFromScreen(HXRect r) const { return { convertScreenToBase(r.origin), r.size }; }

HXPoint HXWindow::mouseLocationOutsideOfEventStream() const
{
    // Reads the window server's current pointer position rather than an event's location, so it is
    // current even between events.
    return convertScreenToBase(HXApplication::sharedApplication()->windowServer().mouseLocation());
}

// Looks

void HXWindow::setStyleMask(unsigned mask)
{
    // Keeps the content rectangle, measured with the old style and any visible toolbar, and
    // rebuilds the frame around it with the new style. The content's origin and size stay, and
    // only the frame's height changes. This path sets _frame directly rather than through
    // applyFrame, so it posts no resize notification.
    if (mask == _styleMask)
        return;
    bind();
    HXRect content = contentRectForFrameRect(_frame);
    _styleMask = mask;
    // A menu bar view that is added now goes after the content view in the frame view's subviews,
    // as bind() arranges.
    if ((mask & HXMenuBarWindowMask) && !_menuBarView) {
        _menuBarView = std::make_shared<HXMenuBarView>(HXZeroRect);
        _frameView->addSubview(_menuBarView);
    } else if (!(mask & HXMenuBarWindowMask) && _menuBarView) {
        _menuBarView->removeFromSuperview();
        _menuBarView = nullptr;
    }
    // The content keeps its place and size; the frame grows or shrinks around it.
    _frame = frameRectForContentRect(content);
    layoutFrameView();
    // The bar heights changed, so the old backing no longer matches the frame view and everything
    // is redrawn.
    if (_backing) {
        cairo_surface_destroy(_backing);
        _backing = nullptr;
    }
    _frameView->setNeedsDisplay(true);
    if (_platform)
        _platform->update();
}

void HXWindow::setMinSize(HXSize size)
{
    // Only stores the size and updates the platform window. The current frame is not clamped to
    // the new minimum until the next applyFrame.
    if (size == _minSize)
        return;
    _minSize = size;
    if (_platform)
        _platform->update();
}

void HXWindow::setTitle(const std::string& title)
{
    // There is no equality check: every call updates the platform window.
    _title = title;
    if (_platform)
        _platform->update();
}

std::string HXWindow::shownTitle() const
{
    // Falls back in order to the sheet parent's title, then the first main-menu item's title when
    // that item has a submenu, then the process name. An empty title always falls through.
    if (!_title.empty())
        return _title;
    if (auto parent = sheetParent(); parent && !parent->title().empty())
        return parent->title();
    if (HXApplication::hasSharedApplication()) {
        auto menu = HXApplication::sharedApplication()->mainMenu();
        if (menu && menu->numberOfItems() > 0 && menu->itemAtIndex(0)->hasSubmenu())
            return menu->itemAtIndex(0)->title();
    }
    return HXProcessInfo::processInfo().processName();
}

void HXWindow::setTitleWithRepresentedFilename(const std::string& path)
{
    _representedFilename = path;
    // Only the last path component becomes the title. Example: "/home/u/notes.txt" gives
    // "notes.txt", and a path with no slash is used whole. A path ending in "/" gives an empty
    // title, which shownTitle then replaces.
    auto slash = path.find_last_of('/');
    setTitle(slash == std::string::npos ? path : path.substr(slash + 1));
}

void HXWindow::setLevel(int level)
{
    // A visible window is reported to the application again, so it can be reordered under its new
    // level.
    _level = level;
    if (_platform)
        _platform->update();
    if (_visible)
        HXApplication::sharedApplication()->windowDidOrderFront(*this);
}

void HXWindow::setAlphaValue(double alpha)
{
    // Clamped to 0…1, so 1.5 is stored as 1 and −0.2 as 0.
    _alpha = std::clamp(alpha, 0.0, 1.0);
    if (_platform)
        _platform->update();
}

void HXWindow::setBackgroundColor(const HXColor& color)
{
    _backgroundColor = color;
    // The frame view reads the colour when it draws, so marking it for redraw is enough to apply
    // the change.
    _frameView->setNeedsDisplay(true);
}

void HXWindow::setFullScreen(bool fullScreen, const std::optional<HXScreen>& screen)
{
    // The screen is remembered only while full screen. setVisible uses it when the platform window
    // is created later.
    _fullScreen = fullScreen;
    _fullScreenScreen = fullScreen ? screen : std::nullopt;
    // _fullScreen is already set, so constrainsFrames() is false here and the full screen frame is
    // not reduced to the visible frame. Leaving full screen does not restore an earlier frame
    // here.
    if (fullScreen && screen)
        setFrame(screen->frame(), true);
    if (_platform)
        _platform->setFullScreen(fullScreen, screen);
}

// Content

void HXWindow::setContentView(const std::shared_ptr<HXView>& view)
{
    bind();
    // A null view or the current content view is ignored. The old view is removed before the new
    // one takes its place.
    if (!view || view == _contentView)
        return;
    if (_contentView)
        _contentView->removeFromSuperview();
    _contentView = view;
    // When bind() could not run because the window is not yet shared-owned, the view is only
    // stored; bind() later adds _contentView itself. The menu bar view is passed as the reference
    // for where the new view goes among the frame view's subviews.
    if (_bound)
        _frameView->addSubview(view, false, _menuBarView);
    layoutFrameView();
}

// Key and main

bool HXWindow::canBecomeKeyWindow() const
{
    // A titled or resizable window, or any sheet, can take the keys; a plain borderless window
    // cannot. HXPanel widens this for modal panels.
    return (_styleMask & (HXTitledWindowMask | HXResizableWindowMask)) != 0 || isSheet();
}

// Sheets are never main; the window they are attached to is main instead.
bool HXWindow::canBecomeMainWindow() const { return _visible && (_styleMask & HXTitledWindowMask) && !isSheet(); }

bool HXWindow::isKeyWindow() const
{
    // Compared against the application's key window, so this is always false when no shared
    // application exists.
    return HXApplication::hasSharedApplication() && HXApplication::sharedApplication()->keyWindow().get() == this;
}

bool HXWindow::isMainWindow() const
{
    return HXApplication::hasSharedApplication() && HXApplication::sharedApplication()->mainWindow().get() == this;
}

void HXWindow::makeKeyWindow()
{
    bind();
    // A window showing a sheet takes no keys: they go to the sheet (a question over a dialog that has just
    // gone, a click on the window behind it), so no command of the window acts behind its sheet.
    if (auto sheet = _attachedSheet; sheet && sheet.get() != this && sheet->isVisible()) {
        // The request is passed on, and repeats down through that sheet's own visible sheet.
        sheet->makeKeyWindow();
        return;
    }
    if (!canBecomeKeyWindow() || isKeyWindow())
        return;
    // The application records the change of key window.
    HXApplication::sharedApplication()->windowDidBecomeKey(*this);
}

void HXWindow::makeMainWindow()
{
    bind();
    if (!canBecomeMainWindow() || isMainWindow())
        return;
    HXApplication::sharedApplication()->windowDidBecomeMain(*this);
}

void HXWindow::setInitialFirstResponder(const std::shared_ptr<HXView>& view)
{
    // The view is stored in every case. It is made first responder at once only when the window is
    // key, the view is in this window, and the current first responder is missing or is a view in
    // another window.
    _initialFirstResponder = view;
    // Not when the window was made its own first responder on purpose (the keys go nowhere by choice).
    if (!view || !isKeyWindow() || view->window().get() != this || _choseItselfAsFirstResponder)
        return;
    auto current = _firstResponder.lock();
    auto currentView = std::dynamic_pointer_cast<HXView>(current);
    if (!current || (currentView && currentView->window().get() != this))
        makeFirstResponder(view);
}

void HXWindow::firstResponderIsLeaving()
{
    // The window becomes its own first responder, but this is not a choice to leave the keys
    // nowhere. The flag that makeFirstResponder has just set is cleared, so the initial first
    // responder can take the keys again later.
    makeFirstResponder(std::static_pointer_cast<HXResponder>(shared_from_this()));
    _choseItselfAsFirstResponder = false;
}

// Controls draw an active look in the key and main window and an inactive one elsewhere: each change of
// the window's standing redraws all of it.
void HXWindow::becomeKeyWindow()
{
    // _firstResponder is also empty when the window is its own first responder, since
    // makeFirstResponder stores the window as an empty weak pointer. Becoming key then moves to
    // the initial first responder.
    if (_firstResponder.expired()) {
        if (auto initial = initialFirstResponder())
            makeFirstResponder(initial);
    }
    _frameView->setNeedsDisplay(true);
    postNotification(HXWindowDidBecomeKeyNotification);
}

void HXWindow::resignKeyWindow()
{
    _frameView->setNeedsDisplay(true);
    // Mnemonic underlines follow Alt being held. The Alt release may reach another window, so they
    // are cleared here.
    if (_menuBarView)
        _menuBarView->setShowsMnemonics(false);
    postNotification(HXWindowDidResignKeyNotification);
}

void HXWindow::becomeMainWindow()
{
    _frameView->setNeedsDisplay(true);
    postNotification(HXWindowDidBecomeMainNotification);
}

void HXWindow::resignMainWindow()
{
    _frameView->setNeedsDisplay(true);
    postNotification(HXWindowDidResignMainNotification);
}

// Ordering

void HXWindow::setVisible(bool visible)
{
    // Showing posts the will-show notification, constrains the frame without drawing, marks the
    // window visible and creates its platform window on first show. It then tells the application,
    // shows the native window, and redraws and presents everything. Hiding keeps the platform
    // window for the next show. Both paths dereference the shared application.
    if (_visible == visible)
        return;
    auto& app = *HXApplication::sharedApplication();
    if (visible) {
        postNotification(HXWindowWillBecomeVisible);
        // Shown where it can be seen whole.
        if (constrainsFrames()) {
            // applyFrame is called with display false, because the window is not yet visible and
            // nothing would be presented.
            HXRect placed = constrainFrameRect(_frame, screenForFrame(_frame));
            if (!(placed == _frame))
                applyFrame(placed, false);
        }
        // Set before the platform window is created and before displayIfNeeded, which presents
        // only visible windows.
        _visible = true;
        if (!_platform) {
            _platform = app.windowServer().createWindow(*this);
            // A window made full screen before it was first shown is full screen from the start (the desktop
            // then keeps its panels under it).
            if (_platform && _fullScreen)
                _platform->setFullScreen(true, _fullScreenScreen);
        }
        app.windowDidOrderFront(*this);
        if (_platform)
            _platform->setVisible(true);
        _frameView->setNeedsDisplay(true);
        displayIfNeeded();
    } else {
        postNotification(HXWindowWillBecomeHidden);
        _visible = false;
        if (_platform)
            _platform->setVisible(false);
        app.windowDidOrderOut(*this);
    }
}

void HXWindow::makeKeyAndOrderFront(HXObject*)
{
    // With a sheet attached, the window is made main and the sheet takes the keys.
    orderFront();
    // A window with a sheet up is main; its sheet has the keys.
    if (auto sheet = _attachedSheet) {
        if (canBecomeMainWindow())
            makeMainWindow();
        sheet->makeKeyWindow();
        return;
    }
    makeKeyWindow();
    if (canBecomeMainWindow())
        makeMainWindow();
    // The platform is asked for keyboard focus only when the window really became key;
    // canBecomeKeyWindow may have refused.
    if (isKeyWindow() && _platform && _visible)
        _platform->takeKeys();
}

void HXWindow::orderFront(HXObject*)
{
    bind();
    // A closed window is reopened by ordering it front: the flag is cleared and the application
    // re-registers it.
    if (_closed) {
        _closed = false;
        HXApplication::sharedApplication()->windowDidReopen(*this);
    }
    // deminiaturize shows the window again through setMiniaturizedByBackend, so it is usually
    // visible by the check below.
    if (_miniaturized)
        deminiaturize();
    if (_visible) {
        // An already visible window is only raised.
        HXApplication::sharedApplication()->windowDidOrderFront(*this);
        if (_platform)
            _platform->orderFront();
    } else {
        setVisible(true);
    }
    // A sheet stays in front of its window, also one begun before the window was shown.
    if (auto sheet = _attachedSheet)
        sheet->orderFront();
}

// Identical to orderFront.
void HXWindow::orderFrontRegardless() { orderFront(); }

void HXWindow::orderBack(HXObject*)
{
    // orderWindow shows a hidden window before asking the application to place it.
    orderWindow(HXWindowBelow, 0);
}

void HXWindow::orderOut(HXObject*)
{
    bind();
    if (!_visible)
        return;
    // The sheet is hidden before its window.
    if (_attachedSheet)
        _attachedSheet->orderOut();
    setVisible(false);
}

void HXWindow::orderWindow(HXWindowOrderingMode place, int otherWindowNumber)
{
    bind();
    // HXWindowOut hides the window. Every other mode shows it if needed, and the application then
    // places it relative to the window numbered otherWindowNumber.
    if (place == HXWindowOut) {
        orderOut();
        return;
    }
    if (!_visible)
        setVisible(true);
    HXApplication::sharedApplication()->orderWindowRelative(*this, place, otherWindowNumber);
}

// Miniaturize, zoom, close

void HXWindow::miniaturize(HXObject*)
{
    // Posts the will-miniaturize notification and asks the platform first, then records the state.
    // If the backend later reports the same change through setMiniaturizedByBackend, the equal
    // state returns early, so notifications are not posted twice.
    bind();
    if (_miniaturized)
        return;
    postNotification(HXWindowWillMiniaturizeNotification);
    if (_platform)
        _platform->miniaturize();
    setMiniaturizedByBackend(true);
}

void HXWindow::deminiaturize(HXObject*)
{
    // Only a miniaturized window is restored.
    if (!_miniaturized)
        return;
    if (_platform)
        _platform->deminiaturize();
    setMiniaturizedByBackend(false);
}

void HXWindow::setMiniaturizedByBackend(bool miniaturized)
{
    // Shared by this window's own requests and the desktop's reports. Miniaturizing hides the
    // window through setVisible, and restoring shows it again, before the did- notifications are
    // posted.
    if (_miniaturized == miniaturized)
        return;
    _miniaturized = miniaturized;
    if (miniaturized) {
        setVisible(false);
        postNotification(HXWindowDidMiniaturizeNotification);
    } else {
        setVisible(true);
        postNotification(HXWindowDidDeminiaturizeNotification);
    }
}

void HXWindow::platformWindowDestroyedOutside()
{
    // The native window is gone. State is reset by hand rather than through setVisible, so no hide
    // notification is posted and no call is made on the platform. A window that is still open is
    // then closed the way the user would close it: performClose, which the delegate may refuse,
    // for a closable window, and close otherwise. A window still open after that is shown again;
    // with _platform now null, setVisible creates a new native window.
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this()); // alive to the end
    _platform.reset();
    _miniaturized = false;
    if (_visible) {
        _visible = false;
        HXApplication::sharedApplication()->windowDidOrderOut(*this);
    }
    if (_closed)
        return;
    if (_styleMask & HXClosableWindowMask)
        performClose();
    else
        close();
    if (!_closed)
        orderFront();
}

HXRect HXWindow::standardFrame() const
{
    // The standard frame is the screen's visible frame, or the current frame when there is no
    // screen. The delegate may replace it.
    auto s = screen();
    HXRect standard = s ? s->visibleFrame() : _frame;
    if (auto d = delegate()) {
        if (auto proposed = d->windowWillUseStandardFrame(*const_cast<HXWindow*>(this), standard))
            standard = *proposed;
    }
    return standard;
}

bool HXWindow::isZoomed() const { return _frame == standardFrame(); }

void HXWindow::zoom(HXObject*)
{
    // Toggles between the standard frame and the frame saved before the last zoom. Example: from a
    // 600×400 user frame, zoom saves it and fills the screen; zooming again while at the standard
    // frame restores 600×400 and forgets it.
    HXRect standard = standardFrame();
    if (_frame == standard && _userFrameBeforeZoom) {
        setFrame(*_userFrameBeforeZoom, true);
        _userFrameBeforeZoom.reset();
    } else {
        _userFrameBeforeZoom = _frame;
        setFrame(standard, true);
    }
}

void HXWindow::performClose(HXObject*)
{
    // A window without a close box only beeps. The window is held alive across the delegate's
    // answer and close().
    if (!(_styleMask & HXClosableWindowMask)) {
        HXBeep();
        return;
    }
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this());
    if (auto d = delegate(); d && !d->windowShouldClose(*this))
        return;
    close();
}

// The window manager's close (the title bar's button, Alt+F4). A window that cannot close, a dialog that
// waits for an answer, takes it as the answer Escape gives (its Cancel button); one with a single button
// (an alert's OK) as that button. Anything else stays, as a window that cannot close does.
void HXWindow::windowManagerAskedToClose()
{
    if (_styleMask & HXClosableWindowMask) {
        performClose();
        return;
    }
    // Collects, depth first, every button in the content view that is not hidden and has no hidden
    // ancestor, to find the answer a close should give.
    std::vector<std::shared_ptr<HXButton>> buttons;
    std::function<void(const std::shared_ptr<HXView>&)> collect = [&](const std::shared_ptr<HXView>& view) {
        for (const auto& sub : view->subviews()) {
            if (auto button = std::dynamic_pointer_cast<HXButton>(sub); button && !button->isHiddenOrHasHiddenAncestor())
                buttons.push_back(button);
            collect(sub);
        }
    };
    if (auto content = contentView())
        collect(content);
    // The first enabled button whose key equivalent is Escape wins, in collection order.
    for (const auto& button : buttons)
        if (button->keyEquivalent() == "\x1b" && button->isEnabled()) {
            button->performClick();
            return;
        }
    // Otherwise an enabled lone button, such as an alert's only button, answers. Two or more
    // buttons without an Escape button leave the window as it is.
    if (buttons.size() == 1 && buttons.front()->isEnabled()) {
        buttons.front()->performClick();
        return;
    }
    HXBeep();
}

void HXWindow::performMiniaturize(HXObject*)
{
    // Miniaturizing needs the style flag, as zooming needs the resizable one.
    if (!(_styleMask & HXMiniaturizableWindowMask)) {
        HXBeep();
        return;
    }
    miniaturize();
}

void HXWindow::performZoom(HXObject*)
{
    if (!(_styleMask & HXResizableWindowMask)) {
        HXBeep();
        return;
    }
    zoom();
}

void HXWindow::close()
{
    // _closed is set before anything else, so a second close, including one made from the
    // notifications or handlers below, returns at once.
    if (_closed)
        return;
    bind();
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this());  // alive until the end
    _closed = true;
    // Observers and the delegate hear of the close while the window is still visible and holds its
    // sheet.
    postNotification(HXWindowWillCloseNotification);
    // The window's own sheet is ended with an abort response, so its handler runs.
    if (_attachedSheet)
        endSheet(_attachedSheet, HXModalResponseAbort);
    // A window that is itself a sheet is ended by its parent, which runs the parent's handler.
    if (auto parent = sheetParent(); parent && parent->attachedSheet() == self)
        parent->endSheet(self, HXModalResponseAbort);
    orderOut();
    if (_animationTimer) {
        _animationTimer->invalidate();
        _animationTimer = nullptr;
    }
    // The window can still be reopened later by orderFront, which clears _closed.
    HXApplication::sharedApplication()->windowDidClose(*this);
}

// Delegate, controller, undo

void HXWindow::setWindowController(const std::shared_ptr<HXWindowController>& controller)
{
    // The controller becomes the next responder, so actions the window does not handle travel on
    // to it.
    _windowController = controller;
    setNextResponder(controller);
}

HXUndoManager* HXWindow::undoManager()
{
    // Only a delegate can supply an undo manager. Without one there is nothing to undo, and undo
    // and redo are disabled.
    if (auto d = delegate())
        return d->windowWillReturnUndoManager(*this);
    return nullptr;
}

bool HXWindow::validateMenuItem(HXMenuItem& item)
{
    // Close is enabled only for closable windows, as validateUserInterfaceItem decides.
    if (item.action() == HXSelector("performClose:"))
        return validateUserInterfaceItem(item);
    auto* undo = undoManager();
    if (item.action() == HXSelector("undo:")) {
        // The item is retitled from the undo manager. Without one it reads "Undo" and is disabled.
        item.setTitle(undo ? undo->undoMenuItemTitle() : "Undo");
        return undo && undo->canUndo();
    }
    if (item.action() == HXSelector("redo:")) {
        item.setTitle(undo ? undo->redoMenuItemTitle() : "Redo");
        return undo && undo->canRedo();
    }
    return HXResponder::validateMenuItem(item);
}

bool HXWindow::validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item)
{
    // A window without a close box is not closed by the Close command either.
    if (item.action() == HXSelector("performClose:"))
        return (_styleMask & HXClosableWindowMask) != 0;
    auto* undo = undoManager();
    if (item.action() == HXSelector("undo:"))
        return undo && undo->canUndo();
    if (item.action() == HXSelector("redo:"))
        return undo && undo->canRedo();
    return HXResponder::validateUserInterfaceItem(item);
}

// First responder

std::shared_ptr<HXResponder> HXWindow::firstResponder() const
{
    // Never returns null: the window itself stands in when no responder is stored or the stored
    // one has gone.
    if (auto r = _firstResponder.lock())
        return r;
    return std::const_pointer_cast<HXResponder>(std::static_pointer_cast<const HXResponder>(shared_from_this()));
}

bool HXWindow::commitEditing()
{
    // Only a control with an active editor has anything to commit.
    auto control = std::dynamic_pointer_cast<HXControl>(firstResponder());
    if (!control || !control->currentEditor())
        return true;
    // Resigning the control ends its editing, and so commits it. If the control refuses, editing
    // stays open and false is returned.
    if (!makeFirstResponder(nullptr))
        return false;
    // Focus then returns to the control, so committing does not move the keys.
    makeFirstResponder(control);
    return true;
}

bool HXWindow::makeFirstResponder(const std::shared_ptr<HXResponder>& responder)
{
    bind();
    auto self = std::static_pointer_cast<HXResponder>(shared_from_this());
    // A null responder means the window itself. An unchanged responder succeeds without asking
    // anyone.
    auto current = firstResponder();
    auto wanted = responder ? responder : self;
    if (current == wanted)
        return true;
    // The current responder may refuse to resign and so keep the keys. The window itself always
    // lets them go.
    if (current != self && !current->resignFirstResponder())
        return false;
    // When the new responder declines, the stored one is cleared, so the window itself holds the
    // keys. The previous responder has already resigned.
    if (wanted != self && (!wanted->acceptsFirstResponder() || !wanted->becomeFirstResponder())) {
        _firstResponder.reset();
        return false;
    }
    // The window is stored as an empty weak pointer, and the flag records whether it chose itself.
    _firstResponder = wanted == self ? std::weak_ptr<HXResponder>() : std::weak_ptr<HXResponder>(wanted);
    _choseItselfAsFirstResponder = wanted == self;
    return true;
}

void HXWindow::makeKeyViewLoopIfNone(const HXView* from)
{
    if (from && (from->nextKeyView() || from->previousKeyView()))
        return; // linked by hand, or computed before
    // An initial first responder chosen by hand says where typing starts, not that the views are linked:
    // without links Tab would stay on it.
    auto initial = initialFirstResponder();
    // The initial first responder counts only when it is still in this window.
    bool initialHere = initial && initial->window().get() == this;
    if (initialHere && (initial->nextKeyView() || initial->previousKeyView()))
        return;
    auto content = contentView();
    if (!content)
        return;
    // An initial first responder that is no longer in this window is forgotten before the loop is
    // recalculated.
    if (!initialHere)
        _initialFirstResponder.reset(); // one of views no longer here
    HXRecalculateKeyViewLoop(*this);
}

void HXWindow::selectKeyViewFollowingView(const std::shared_ptr<HXView>& view)
{
    // The loop is computed on demand, so Tab works in windows where no views were linked by hand.
    makeKeyViewLoopIfNone(view.get());
    std::shared_ptr<HXView> next = view ? view->nextValidKeyView() : nullptr;
    if (!next) {
        // When no valid next view exists, the initial first responder is used if it can be a key
        // view; otherwise the keys stay where they are.
        auto initial = initialFirstResponder();
        if (initial && initial->canBecomeKeyView())
            next = initial;
    }
    if (next)
        makeFirstResponder(next);
}

void HXWindow::selectKeyViewPrecedingView(const std::shared_ptr<HXView>& view)
{
    makeKeyViewLoopIfNone(view.get());
    // Unlike the forward case, there is no fallback to the initial first responder.
    std::shared_ptr<HXView> previous = view ? view->previousValidKeyView() : nullptr;
    if (previous)
        makeFirstResponder(previous);
}

void HXWindow::selectNextKeyView(HXObject*)
{
    // When the window itself is first responder the cast gives null, and Tab starts from the
    // initial first responder. If that cannot be a key view and has no valid next view,
    // makeFirstResponder(nullptr) leaves the window first responder.
    auto current = std::dynamic_pointer_cast<HXView>(firstResponder());
    makeKeyViewLoopIfNone(current.get());
    if (current)
        selectKeyViewFollowingView(current);
    else if (auto initial = initialFirstResponder())
        makeFirstResponder(initial->canBecomeKeyView() ? initial : initial->nextValidKeyView());
}

void HXWindow::selectPreviousKeyView(HXObject*)
{
    auto current = std::dynamic_pointer_cast<HXView>(firstResponder());
    makeKeyViewLoopIfNone(current.get());
    if (current)
        selectKeyViewPrecedingView(current);
    else if (auto initial = initialFirstResponder())
        makeFirstResponder(initial->canBecomeKeyView() ? initial : initial->previousValidKeyView());
}

// Events

const HXEvent* HXWindow::currentEvent() const { return HXApplication::sharedApplication()->currentEvent(); }

std::optional<HXEvent> HXWindow::nextEventMatchingMask(HXEventMask mask)
{
    // Waits without a time limit in the event tracking mode and removes the event it returns from
    // the queue.
    return nextEventMatchingMask(mask, std::numeric_limits<double>::infinity(), HXEventTrackingRunLoopMode, true);
}

std::optional<HXEvent> HXWindow::nextEventMatchingMask(HXEventMask mask, HXTimeInterval untilDate,
    const std::string& mode, bool dequeue)
{
    // Events come from the application's queue; the window only forwards the request.
    return HXApplication::sharedApplication()->nextEventMatchingMask(mask, untilDate, mode, dequeue);
}

void HXWindow::discardEventsMatchingMask(HXEventMask mask, const HXEvent* beforeEvent)
{
    // Discarding also acts on the application's shared queue, not on events for this window only.
    HXApplication::sharedApplication()->discardEventsMatchingMask(mask, beforeEvent);
}

bool HXWindow::performKeyEquivalent(const HXEvent& event)
{
    bind();
    // An attached sheet takes every key equivalent, so no shortcut acts on the window behind it.
    if (_attachedSheet)
        return _attachedSheet->performKeyEquivalent(event);
    // F10 opens the window's menu bar, as on other desktops: the menus a person reaches from the keyboard.
    if (_menuBarView && event.firstCharacterIgnoringModifiers() == char32_t(HXF1FunctionKey + 9)
        && !(event.modifierFlags() & (HXShiftKeyMask | HXControlKeyMask | HXAlternateKeyMask | HXCommandKeyMask))
        && !_menuBarView->isHiddenOrHasHiddenAncestor() && _menuBarView->superview()) {
        // A local reference keeps the bar alive while its menu opens, even if _menuBarView is
        // reset meanwhile.
        auto bar = _menuBarView;
        bar->openFirstMenuFromKeyboard();
        return true;
    }
    // Alt and a menu's mnemonic letter opens that menu, as on other desktops.
    const uint32_t held
        = event.modifierFlags() & (HXShiftKeyMask | HXControlKeyMask | HXAlternateKeyMask | HXCommandKeyMask);
    // Ctrl+F6 takes the keys from the main window to the floating panels beside it (the A/V controls, an
    // inspector: shown from a menu, they leave the keys where they were), one after another, then back.
    // (The Ctrl key arrives as the command modifier, as for the menus' shortcuts.)
    if (event.firstCharacterIgnoringModifiers() == char32_t(HXF1FunctionKey + 5)
        && (held == HXCommandKeyMask || held == HXControlKeyMask) && moveKeysToNextFloatingPanel())
        return true;
    // Only Alt held alone among the four modifiers counts. The mnemonic underlines are hidden
    // before the menu opens.
    if (_menuBarView && held == HXAlternateKeyMask && _menuBarView->superview()) {
        auto bar = _menuBarView;
        bar->setShowsMnemonics(false);
        if (bar->openMenuWithMnemonic(event.firstCharacterIgnoringModifiers()))
            return true;
    }
    // Anything left over goes down the view tree from the frame view.
    return _frameView->performKeyEquivalent(event);
}

bool HXWindow::moveKeysToNextFloatingPanel()
{
    auto app = HXApplication::sharedApplication();
    // Not during a modal session or from a sheet, where the keys must stay put.
    if (app->modalWindow() || isSheet())
        return false;
    std::vector<std::shared_ptr<HXWindow>> ring;
    // The ring is the visible main window first, then visible, non-miniaturized floating panels
    // that can take the keys and are not modal, in window-number order.
    if (auto main = app->mainWindow(); main && main->isVisible())
        ring.push_back(main);
    std::vector<std::shared_ptr<HXWindow>> panels;
    for (auto& w : app->windows()) {
        auto* panel = dynamic_cast<HXPanel*>(w.get());
        if (panel && panel->isFloatingPanel() && !panel->isModalPanel() && w->isVisible()
            && !w->isMiniaturized() && w->canBecomeKeyWindow())
            panels.push_back(w);
    }
    std::sort(panels.begin(), panels.end(),
        [](const auto& a, const auto& b) { return a->windowNumber() < b->windowNumber(); });
    ring.insert(ring.end(), panels.begin(), panels.end());
    auto at = std::find_if(ring.begin(), ring.end(), [this](const auto& w) { return w.get() == this; });
    // The window pressing the keys must be in the ring, and the ring needs at least two windows.
    // Example: with [main, panel 3, panel 7], panel 7 passes the keys to main and main passes them
    // to panel 3.
    if (ring.size() < 2 || at == ring.end())
        return false;
    auto next = at + 1 == ring.end() ? ring.front() : *(at + 1);
    next->makeKeyAndOrderFront();
    return true;
}

void HXWindow::keyDown(const HXEvent& event)
{
    // Main-menu shortcuts go first, except while a modal window runs.
    auto menu = HXApplication::sharedApplication()->mainMenu();
    if (menu && !HXApplication::sharedApplication()->modalWindow() && menu->performKeyEquivalent(event))
        return;
    char32_t c = event.firstCharacterIgnoringModifiers();
    // Tab moves forward through the key view loop; Shift-Tab or back-tab moves back.
    if (c == U'\t' && !(event.modifierFlags() & HXShiftKeyMask)) {
        selectNextKeyView();
        return;
    }
    if (c == char32_t(HXBackTabCharacter) || (c == U'\t' && (event.modifierFlags() & HXShiftKeyMask))) {
        selectPreviousKeyView();
        return;
    }
    // Escape sends cancelOperation: along the responder chain, and falls through to the default
    // handling only when nothing takes it.
    if (c == char32_t(HXEscapeCharacter) && tryToPerform("cancelOperation:", this))
        return;
    HXResponder::keyDown(event);
}

void HXWindow::mouseDownInWindow(const HXEvent& event)
{
    // While a sheet is up, clicks on the window only beep and bring the sheet forward.
    if (_attachedSheet) {
        HXBeep();
        _attachedSheet->orderFront();
        return;
    }
    bool wasKey = isKeyWindow();
    // Hit-tests in window coordinates from the frame view, so the menu bar and toolbar can be hit
    // too.
    auto hit = _frameView->hitTest(event.locationInWindow());
    // A panel that becomes key only if needed stays out of the keys' way unless the click is on a view
    // that takes typing: the window in front keeps its keys (a full-screen presentation its Escape).
    auto* panel = dynamic_cast<HXPanel*>(this);
    // Windows that are not panels, and panels that do not become key only when needed, always take
    // the keys on a click. Other panels take them only when the hit view needs them.
    bool takesKey = !panel || !panel->becomesKeyOnlyIfNeeded() || (hit && hit->needsPanelToBecomeKey());
    // Only a left mouse down activates. Right and other buttons are delivered without changing the
    // key window.
    if (!wasKey && canBecomeKeyWindow() && takesKey && event.type() == HXLeftMouseDown) {
        makeKeyAndOrderFront();
        // The click that only brings the window forward goes no further unless the view wants it.
        if (hit && !hit->acceptsFirstMouse(&event) && hit != _frameView && hit != _contentView)
            return;
    }
    // A click on no view is dropped after any activation.
    if (!hit)
        return;
    // A window movable by its background follows the mouse from any view that lets it (controls never do).
    if (event.type() == HXLeftMouseDown && _movableByBackground && hit->mouseDownCanMoveWindow()
        && !dynamic_cast<HXControl*>(hit.get())) {
        dragWindow(event);
        return;
    }
    // Only left clicks move the focus, and only to a view that accepts it for this event.
    if (event.type() == HXLeftMouseDown && firstResponder() != hit
        && hit->acceptsFirstResponderForMouseDown(event))
        makeFirstResponder(hit);
    // Remembered so the drags and the mouse up of this press reach the same view even when the
    // pointer leaves it.
    _mouseDownView = hit;
    HXDispatchEventToResponder(*hit, event);
}

void HXWindow::dragWindow(const HXEvent& down)
{
    // Runs its own event loop until the mouse up. The window is kept alive while it runs.
    auto keep = shared_from_this();
    HXPoint startMouse = convertBaseToScreen(down.locationInWindow());
    HXPoint startOrigin = _frame.origin;
    for (;;) {
        auto next = HXApplication::sharedApplication()->nextEventMatchingMask(HXLeftMouseDraggedMask | HXLeftMouseUpMask,
            std::numeric_limits<double>::infinity(), HXEventTrackingRunLoopMode, true);
        if (!next)
            break;
        // Locations are relative to where the window was when the event happened: its frame now.
        HXPoint mouse = convertBaseToScreen(next->locationInWindow());
        // The window follows the mouse's movement in screen coordinates. Example: pressing at
        // screen (500, 400) with the origin at (300, 200) and dragging to (520, 390) moves the
        // origin to (320, 190).
        HXPoint origin { startOrigin.x + mouse.x - startMouse.x, startOrigin.y + mouse.y - startMouse.y };
        if (!(origin == _frame.origin))
            setFrameOrigin(origin);
        if (next->type() == HXLeftMouseUp)
            break;
    }
}

void HXWindow::sendEvent(const HXEvent& event)
{
    bind();
    switch (event.type()) {
    case HXLeftMouseDown:
    case HXRightMouseDown:
    case HXOtherMouseDown:
        // Ignoring mouse events drops only mouse downs. Drags and ups still reach the view that
        // took an earlier press.
        if (_ignoresMouseEvents)
            return;
        mouseDownInWindow(event);
        break;
    case HXLeftMouseDragged:
    case HXRightMouseDragged:
    case HXOtherMouseDragged:
    case HXLeftMouseUp:
    case HXRightMouseUp:
    case HXOtherMouseUp: {
        auto target = _mouseDownView;
        // Without a remembered view, such as a drag that began elsewhere, the view under the
        // pointer gets the event.
        if (!target)
            target = _frameView->hitTest(event.locationInWindow());
        // The view that took the press is forgotten on any button's up, before the event is
        // delivered.
        if (event.type() == HXLeftMouseUp || event.type() == HXRightMouseUp || event.type() == HXOtherMouseUp)
            _mouseDownView = nullptr;
        if (target)
            HXDispatchEventToResponder(*target, event);
        break;
    }
    case HXMouseMoved:
        // Tracking rectangles are updated before the cursor. mouseMoved goes to the first
        // responder only when the window asks for moved events.
        updateTrackingRects(event.locationInWindow(), &event);
        updateCursor(event.locationInWindow());
        if (_acceptsMouseMoved)
            firstResponder()->mouseMoved(event);
        break;
    case HXKeyDown:
    case HXKeyUp:
    case HXFlagsChanged:
        // Key events go to an attached sheet, so nothing typed reaches the window behind it.
        if (_attachedSheet) {
            _attachedSheet->sendEvent(event);
            break;
        }
        // Alt alone held shows which letter opens each menu.
        if (event.type() == HXFlagsChanged && _menuBarView)
            _menuBarView->setShowsMnemonics(
                (event.modifierFlags()
                    & (HXShiftKeyMask | HXControlKeyMask | HXAlternateKeyMask | HXCommandKeyMask))
                == HXAlternateKeyMask);
        // Key events go to the first responder, which is the window itself when no view holds the
        // keys.
        HXDispatchEventToResponder(*firstResponder(), event);
        break;
    case HXScrollWheel:
    case HXEventTypeMagnify:
    case HXEventTypeSwipe:
    case HXEventTypeRotate:
    case HXEventTypeBeginGesture:
    case HXEventTypeEndGesture:
    case HXEventTypeGesture:
        // Scroll and gesture events go to the view under the pointer, not to the first responder.
        if (auto hit = _frameView->hitTest(event.locationInWindow()))
            HXDispatchEventToResponder(*hit, event);
        break;
    default:
        break;
    }
}

void HXWindow::updateTrackingRects(HXPoint location, const HXEvent* event)
{
    // Visits every view, depth first from the frame view. A hidden view is still visited, so
    // rectangles that had the mouse inside get their exit event.
    std::vector<std::shared_ptr<HXView>> stack { _frameView };
    while (!stack.empty()) {
        auto view = stack.back();
        stack.pop_back();
        for (auto& sub : view->subviews())
            stack.push_back(sub);
        if (view->trackingRects().empty())
            continue;
        HXPoint local = view->convertPointFromView(location, nullptr);
        // Inside a hidden window or a hidden view nothing counts as inside, so hiding sends exit
        // events on the next update.
        bool visible = _visible && !view->isHiddenOrHasHiddenAncestor();
        auto rects = view->trackingRects();  // owners may add or remove rectangles
        for (auto& t : rects) {
            bool inside = visible && view->mouseInRect(local, t.rect);
            // Events are sent only on a change between inside and outside.
            if (inside == t.inside)
                continue;
            // The stored state is updated by tag before the owner is called, so an update started
            // from the callback sees the new state and does not send the event again.
            for (auto& live : view->trackingRects()) {
                if (live.tag == t.tag)
                    live.inside = inside;
            }
            auto owner = t.owner.lock();
            // An owner that has gone gets no event, but its state is still recorded.
            if (!owner)
                continue;
            // Without an event, the run loop's current time and no modifiers are used.
            HXEvent e = HXEvent::enterExitEvent(inside ? HXMouseEntered : HXMouseExited, location,
                event ? event->modifierFlags() : 0, event ? event->timestamp() : HXRunLoop::main().now(), _windowNumber,
                int(t.tag), t.userData);
            if (inside)
                owner->mouseEntered(e);
            else
                owner->mouseExited(e);
        }
    }
}

// Cursor rectangles

void HXWindow::invalidateCursorRectsForView(HXView& view)
{
    (void)view;
    // Any view's invalidation marks the whole window, and the next cursorForPoint rebuilds every
    // view's rectangles.
    _cursorRectsValid = false;
}

void HXWindow::discardCursorRects()
{
    // Discards the cursor rectangles of all views, hidden ones included, so none remain from
    // before.
    std::vector<std::shared_ptr<HXView>> stack { _frameView };
    while (!stack.empty()) {
        auto view = stack.back();
        stack.pop_back();
        view->discardCursorRects();
        for (auto& sub : view->subviews())
            stack.push_back(sub);
    }
    _cursorRectsValid = false;
}

void HXWindow::resetCursorRects()
{
    discardCursorRects();
    std::vector<std::shared_ptr<HXView>> stack { _frameView };
    while (!stack.empty()) {
        auto view = stack.back();
        stack.pop_back();
        // A hidden view is skipped along with its whole subtree, because its subviews are never
        // pushed.
        if (view->isHidden())
            continue;
        view->resetCursorRects();
        for (auto& sub : view->subviews())
            stack.push_back(sub);
    }
    // Views may have invalidated while adding; what they added is current.
    _cursorRectsValid = true;
}

std::shared_ptr<HXCursor> HXWindow::cursorForPoint(HXPoint location)
{
    // Rebuilt lazily here, on the first lookup after an invalidation.
    if (!_cursorRectsValid)
        resetCursorRects();
    // Searches from the deepest view under the point up through its superviews. The first match
    // wins, so a subview's cursor beats its ancestors'.
    for (auto view = _frameView->hitTest(location); view; view = view->superview()) {
        const auto& rects = view->cursorRects();
        if (rects.empty())
            continue;
        HXPoint local = view->convertPointFromView(location, nullptr);
        HXRect visible = view->visibleRect();
        // Later rectangles are checked first, so the one added last wins where rectangles overlap.
        // Each is limited to the view's visible part.
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if (view->mouseInRect(local, HXIntersectionRect(it->rect, visible)))
                return it->cursor;
    }
    // The arrow is used where no rectangle applies.
    return HXCursor::arrowCursor();
}

void HXWindow::updateCursor(HXPoint location)
{
    auto cursor = cursorForPoint(location);
    // The cursor is set again when the current cursor was changed elsewhere, even if this window
    // last set the same type.
    if (_shownCursor == cursor->type() && HXCursor::currentCursor()->type() == cursor->type())
        return;
    _shownCursor = cursor->type();
    cursor->set();
}

// Sheets

void HXWindow::beginSheet(const std::shared_ptr<HXWindow>& sheet, std::function<void(long)> handler)
{
    // Only one sheet at a time is allowed. The sheet's top edge sits at the bottom of the title
    // bar, and the sheet is centred on the window. Example: a window at x 100 with width 600 has
    // its middle at 400, so a 300-wide sheet goes to x 250.
    bind();
    if (!sheet)
        return;
    if (_attachedSheet) {
        // One sheet at a time. The one refused is answered at once, as if cancelled: whoever waits for its
        // answer (a quit asking about unsaved changes, a close) goes on instead of waiting for good.
        HXBeep();
        if (handler)
            handler(HXModalResponseAbort);
        return;
    }
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this());
    _attachedSheet = sheet;
    _sheetHandler = std::move(handler);
    sheet->setSheetParent(self);
    // The sheet drops down from the bottom of the title bar, centred; one wider than a window near the
    // screen's edge moves in to stay whole on the screen.
    HXRect f = sheet->frame();
    double top = HXMaxY(_frame) - titleBarHeight(_styleMask);
    double x = std::floor(HXMidX(_frame) - f.size.width / 2);
    if (auto onScreen = screen()) {
        HXRect visible = onScreen->visibleFrame();
        // Kept within the screen's visible frame. A sheet wider than the screen gets the left
        // edge, since std::max is applied last.
        x = std::max(HXMinX(visible), std::min(x, HXMaxX(visible) - f.size.width));
    }
    // Placed without drawing; makeKeyAndOrderFront shows and draws it next.
    sheet->setFrame({ { x, top - f.size.height }, f.size }, false);
    sheet->makeKeyAndOrderFront();
}

void HXWindow::endSheet(const std::shared_ptr<HXWindow>& sheetArgument, long returnCode)
{
    // The caller may pass _attachedSheet itself, which is cleared below: hold the sheet here.
    std::shared_ptr<HXWindow> sheet = sheetArgument;
    // Only the attached sheet can be ended; any other window is ignored.
    if (!sheet || sheet != _attachedSheet)
        return;
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this());
    // The handler and the sheet are cleared before the handler runs, so the handler may begin
    // another sheet without being refused.
    auto handler = std::move(_sheetHandler);
    _sheetHandler = nullptr;
    _attachedSheet = nullptr;
    sheet->orderOut();
    sheet->setSheetParent(nullptr);
    // A visible window takes the keys back from its sheet.
    if (_visible)
        makeKeyWindow();
    postNotification(HXWindowDidEndSheetNotification);
    if (handler)
        handler(returnCode);
}

// Display

void HXWindow::setViewsNeedDisplay(bool flag) { _viewsNeedDisplay = flag; }

void HXWindow::ensureBacking()
{
    // The surface matches the frame view rounded up to whole pixels, at least 1×1. Example:
    // 400.5×0 gives 401×1.
    int w = std::max(1, int(std::ceil(_frameView->frame().size.width)));
    int h = std::max(1, int(std::ceil(_frameView->frame().size.height)));
    // The surface is kept while its size matches. A new surface starts blank, so the whole tree is
    // marked for redraw and the video layers are collected again.
    if (_backing && cairo_image_surface_get_width(_backing) == w && cairo_image_surface_get_height(_backing) == h)
        return;
    if (_backing)
        cairo_surface_destroy(_backing);
    _backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    _frameView->setNeedsDisplay(true);
    _videoLayersValid = false;
}

void HXWindow::noteDamage(HXRect base)
{
    // Expects a backing surface to exist; callers run ensureBacking first.
    const int height = cairo_image_surface_get_height(_backing);
    const int width = cairo_image_surface_get_width(_backing);
    const int x0 = std::max(0, int(std::floor(base.origin.x)));
    const int x1 = std::min(width, int(std::ceil(HXMaxX(base))));
    // Base coordinates grow upward and pixel rows downward, so y is flipped. Example on a 300-row
    // surface: base y 20…50 becomes rows 250…280.
    const int y0 = std::max(0, int(std::floor(height - HXMaxY(base))));
    const int y1 = std::min(height, int(std::ceil(height - base.origin.y)));
    // Rectangles entirely off the surface add no damage.
    if (x1 <= x0 || y1 <= y0)
        return;
    HXPixelRect rect { x0, y0, x1 - x0, y1 - y0 };
    // A few rectangles at most: a new one that touches the last grows it.
    if (!_damage.empty() && !HXIntersectionPixelRect(_damage.back(), { rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2 }).isEmpty())
        _damage.back() = HXUnionPixelRect(_damage.back(), rect);
    else if (_damage.size() >= 8)
        _damage.back() = HXUnionPixelRect(_damage.back(), rect);
    else
        _damage.push_back(rect);
    // Damage changes the pixels under any composed copy, so that copy has to be built again.
    _composedValid = false;
}

void HXWindow::drawWindow(bool onlyDirty)
{
    bind();
    ensureBacking();
    // Whole pixels: a clip through the middle of a pixel would blend what is drawn there with what was
    // there (a seam where translucent views are drawn again).
    HXRect clip = HXIntegralRect(onlyDirty ? _frameView->dirtyRectInBase() : _frameView->frame());
    // Cleared even when the clip is empty, since then nothing is dirty.
    _viewsNeedDisplay = false;
    if (HXIsEmptyRect(clip))
        return;
    // The frame view's height is passed for flipping its upward coordinates onto the surface's
    // rows.
    _frameView->drawTree(_backing, _frameView->frame().size.height, clip);
    // cairo_surface_flush completes pending drawing before the pixels are presented or composed.
    cairo_surface_flush(_backing);
    noteDamage(clip);
    // Drawing may move or change the pictures of the views that show video.
    _videoLayersValid = false;
    // Drawing only marks the window for presenting; flushWindow presents it.
    _needsFlush = true;
}

void HXWindow::display()
{
    // Redraws everything and presents it at once.
    drawWindow(false);
    flushWindow();
}

void HXWindow::displayIfNeeded()
{
    bind();
    // Nothing to do when no view is dirty, no video frame waits and a backing exists.
    if (!_viewsNeedDisplay && !_needsVideoPresent && _backing)
        return;
    // Without a backing there is nothing to draw over, so everything is drawn.
    if (!_backing) {
        display();
        return;
    }
    if (_viewsNeedDisplay)
        drawWindow(true);
    // A new video frame alone needs only presenting, not drawing.
    if (_needsVideoPresent)
        _needsFlush = true;
    flushWindow();
}

void HXWindow::displayRectOfView(HXView& view, HXRect rect)
{
    bind();
    ensureBacking();
    // Draws the view's rectangle right away, whether or not it was marked dirty, then presents it.
    HXRect base = HXIntegralRect(view.convertRectToView(rect, nullptr));
    _frameView->drawTree(_backing, _frameView->frame().size.height, base);
    cairo_surface_flush(_backing);
    noteDamage(base);
    _videoLayersValid = false;
    _needsFlush = true;
    flushWindow();
}

void HXWindow::setNeedsVideoPresent()
{
    // The next displayIfNeeded presents, and both the layer list and the composed surface are
    // rebuilt.
    _needsVideoPresent = true;
    _videoLayersValid = false;
    _composedValid = false;
}

HXVideoLayerSupport HXWindow::videoLayerSupport() const
{
    // Empty when there is no platform window or the platform has no video layers.
    if (_platform)
        if (auto support = _platform->videoLayerSupport())
            return *support;
    return {};
}

namespace {

// Walks the tree depth first, parents before children, collecting every video layer that shows a
// valid picture and can be seen. A hidden view skips its whole subtree.
void collectLayers(HXView& view, const HXVideoLayerSupport& support, int width, int height,
    std::vector<std::shared_ptr<HXVideoLayer>>& store, std::vector<HXPlacedVideoLayer>& placed)
{
    if (view.isHidden())
        return;
    if (auto layer = view.videoLayer(support); layer && layer->picture.isValid()) {
        // Converts a view rectangle to surface pixels, rounding each edge to the nearest pixel and
        // flipping y as noteDamage does.
        auto pixels = [&](HXRect r) {
            HXRect base = view.convertRectToView(r, nullptr);
            const int x0 = int(std::lround(base.origin.x)), x1 = int(std::lround(HXMaxX(base)));
            const int y0 = int(std::lround(height - HXMaxY(base))), y1 = int(std::lround(height - base.origin.y));
            return HXPixelRect { x0, y0, x1 - x0, y1 - y0 };
        };
        HXPixelRect rect = pixels(layer->rect);
        // The part drawn is the layer's rectangle cut to the view's visible rectangle and to the
        // surface.
        HXPixelRect visible = HXIntersectionPixelRect(
            HXIntersectionPixelRect(rect, pixels(view.visibleRect())), { 0, 0, width, height });
        if (!rect.isEmpty() && !visible.isEmpty()) {
            // Each layer is moved into its own heap object owned by store. The pointer kept in
            // placed stays valid as store grows.
            store.push_back(std::make_shared<HXVideoLayer>(std::move(*layer)));
            placed.push_back({ rect, visible, store.back().get() });
        }
    }
    for (auto& sub : view.subviews())
        collectLayers(*sub, support, width, height, store, placed);
}

} // namespace

void HXWindow::collectVideoLayers()
{
    // Cached until drawing or a new video frame marks the list invalid.
    if (_videoLayersValid)
        return;
    _videoLayersValid = true;
    // A new list changes what the composed surface shows, so that surface is rebuilt.
    _composedValid = false;
    std::vector<std::shared_ptr<HXVideoLayer>> store;
    std::vector<HXPlacedVideoLayer> placed;
    // Without a backing the list is left empty, since the surface size that bounds layers is
    // unknown.
    if (_backing)
        collectLayers(*_frameView, videoLayerSupport(), cairo_image_surface_get_width(_backing),
            cairo_image_surface_get_height(_backing), store, placed);
    _videoLayerStore = std::move(store);
    _videoLayers = std::move(placed);
}

const std::vector<HXPlacedVideoLayer>& HXWindow::videoLayers()
{
    // The list is refreshed before it is returned.
    bind();
    collectVideoLayers();
    return _videoLayers;
}

cairo_surface_t* HXWindow::composedSurface()
{
    collectVideoLayers();
    // With no video layers, or no backing, the backing itself is the picture.
    if (_videoLayers.empty() || !_backing)
        return _backing;
    const int width = cairo_image_surface_get_width(_backing), height = cairo_image_surface_get_height(_backing);
    // A composed surface of the wrong size is replaced.
    if (_composed && (cairo_image_surface_get_width(_composed) != width || cairo_image_surface_get_height(_composed) != height)) {
        cairo_surface_destroy(_composed);
        _composed = nullptr;
        _composedValid = false;
    }
    if (_composed && _composedValid)
        return _composed;
    if (!_composed)
        _composed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(_composed);
    // The surface is cleared, the pictures are copied in with SOURCE, and the window's drawing is
    // then laid OVER them. Transparent parts of the view tree let the video show through.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (const auto& placed : _videoLayers) {
        const HXVideoLayer& layer = *placed.layer;
        const HXPixelRect& r = placed.rect;
        HXVideoPicture picture = layer.picture;
        // YUV is converted by the layer's producer, at the size shown; BGRA is scaled here.
        if (picture.isYUV())
            picture = layer.rgbPicture ? layer.rgbPicture(r.width, r.height) : HXVideoPicture {};
        // A picture still not in BGRA, or an empty one, is skipped, leaving that area clear under
        // the window's drawing.
        if (!picture.isValid() || picture.isYUV())
            continue;
        // cairo_image_surface_create_for_data wraps the picture's pixels without copying them; the
        // wrapper is destroyed right after painting.
        cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(picture.planes[0]),
            CAIRO_FORMAT_ARGB32, picture.width, picture.height, picture.strides[0]);
        cairo_save(cr);
        cairo_rectangle(cr, placed.visible.x, placed.visible.y, placed.visible.width, placed.visible.height);
        cairo_clip(cr);
        cairo_translate(cr, r.x, r.y);
        // The picture is scaled to fill its pixel rectangle. Example: 1920×1080 into 960×540
        // scales by 0.5 both ways.
        cairo_scale(cr, double(r.width) / picture.width, double(r.height) / picture.height);
        cairo_set_source_surface(cr, image, 0, 0);
        // With EXTEND_PAD, edge pixels extend past the picture instead of transparency, so scaling
        // does not fade the edges.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(image);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, _backing, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(_composed);
    // Stays valid until new damage, a new layer list or a new video frame.
    _composedValid = true;
    return _composed;
}

void HXWindow::update()
{
    // Notifies observers and the delegate's windowDidUpdate.
    postNotification(HXWindowDidUpdateNotification);
}

void HXWindow::enableFlushWindow()
{
    // A nesting count that never drops below zero; flushing happens only when it is zero.
    if (_flushDisabled > 0)
        --_flushDisabled;
}

void HXWindow::flushWindow()
{
    // Nothing is presented for a hidden window, while flushing is disabled, or when nothing
    // changed.
    if (_flushDisabled > 0 || !_visible || !_needsFlush)
        return;
    // When screen updates are disabled the flags stay set, so a later flush presents everything
    // pending.
    if (HXApplication::hasSharedApplication() && HXApplication::sharedApplication()->areScreenUpdatesDisabled())
        return;
    // Cleared before presenting, so a flush started from within the platform calls returns early.
    _needsFlush = false;
    _needsVideoPresent = false;
    // Without a platform window or a backing the damage is discarded, since nothing could show it.
    if (!_platform || !_backing) {
        _damage.clear();
        return;
    }
    collectVideoLayers();
    if (_platform->videoLayerSupport()) {
        // A backend with its own compositor gets the window's drawing, the damaged rectangles and
        // the video layers separately.
        _platform->presentLayers(_backing, _damage, _videoLayers);
    } else {
        // A backend without a compositor is given the window composed here.
        _platform->present(composedSurface());
    }
    _damage.clear();
}

void HXWindow::flushWindowIfNeeded() { flushWindow(); }

bool HXWindow::writeRenderedPNG(const std::string& path)
{
    // Draws everything even for a hidden window, so the file shows the current state. Returns true
    // only when cairo reports success.
    drawWindow(false);
    cairo_surface_t* surface = composedSurface();
    return surface && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<HXBitmapImageRep> HXWindow::renderedImageRep()
{
    // The image rep built over the composed surface is copied before it is returned.
    drawWindow(false);
    cairo_surface_t* surface = composedSurface();
    if (!surface)
        return nullptr;
    auto rep = HXBitmapImageRep::imageRepWithCairoSurface(surface);
    return rep ? rep->copy() : nullptr;
}

uint32_t HXWindow::renderedPixelRGBA(int x, int y)
{
    // Draws everything when there is no backing, and only the dirty part otherwise.
    if (!_backing || _viewsNeedDisplay)
        drawWindow(!(!_backing));
    cairo_surface_t* surface = composedSurface();
    if (!surface)
        return 0;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // Coordinates outside the surface give 0.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    uint32_t argb;
    // Pixel rows start at the top, and each pixel is four bytes in cairo's premultiplied ARGB32
    // format.
    std::memcpy(&argb, data + size_t(y) * cairo_image_surface_get_stride(surface) + size_t(x) * 4, 4);
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Undoes the premultiplication, rounding to the nearest value and capping at 255. Example:
    // alpha 128 with a stored red of 64 gives (64·255 + 64) / 128 = 128. Fully transparent pixels
    // keep zero colour.
    if (a && a != 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
    }
    // The result is packed as RGBA, red in the top byte.
    return (r << 24) | (g << 16) | (b << 8) | a;
}

// Notifications

void HXWindow::postNotification(const char* name)
{
    // Posts to the default notification centre with the window as the object, then calls the
    // matching delegate method. Names without one, such as the live-resize, visibility and
    // end-sheet notifications, reach observers only. shared_from_this needs the window to be owned
    // by a shared_ptr.
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this());
    HXNotificationCenter::defaultCenter().postNotification(HXNotification(name, self));
    auto d = delegate();
    if (!d)
        return;
    // Compared as strings, so a name matches by its text and not by its pointer.
    std::string n = name;
    if (n == HXWindowDidResizeNotification)
        d->windowDidResize(*this);
    else if (n == HXWindowDidMoveNotification)
        d->windowDidMove(*this);
    else if (n == HXWindowDidBecomeKeyNotification)
        d->windowDidBecomeKey(*this);
    else if (n == HXWindowDidResignKeyNotification)
        d->windowDidResignKey(*this);
    else if (n == HXWindowDidBecomeMainNotification)
        d->windowDidBecomeMain(*this);
    else if (n == HXWindowDidResignMainNotification)
        d->windowDidResignMain(*this);
    else if (n == HXWindowWillMiniaturizeNotification)
        d->windowWillMiniaturize(*this);
    else if (n == HXWindowDidMiniaturizeNotification)
        d->windowDidMiniaturize(*this);
    else if (n == HXWindowDidDeminiaturizeNotification)
        d->windowDidDeminiaturize(*this);
    else if (n == HXWindowDidUpdateNotification)
        d->windowDidUpdate(*this);
    else if (n == HXWindowWillCloseNotification)
        d->windowWillClose(*this);
}

// Panels

HXPanel::HXPanel(HXRect contentRect, unsigned styleMask)
    : HXWindow(contentRect, styleMask)
{
    // Panels hide when the application is deactivated unless told otherwise.
    setHidesOnDeactivate(true);
    // Panels stay out of the Window menu unless they ask to be listed.
    setExcludedFromWindowsMenu(true);
}

// A modal panel can take the keys even without a title bar or resize handle.
bool HXPanel::canBecomeKeyWindow() const { return HXWindow::canBecomeKeyWindow() || isModalPanel(); }
