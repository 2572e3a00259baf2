/*
 * Window geometry for the movie player. Free helpers turn the bevel's borders and the strip's
 * height into margins, fit rects to aspect ratios, snap scales and compare frames.
 * MVPMovieWindowControllerResizing uses the controller's answers (margins, minimum content size,
 * natural and user size, resizedWindow) to compute frames from movie sizes, fit them to the
 * visible screen, shape live drags and zoom. setMovieSize is the main path: setScale, zoom and the
 * controller's content sync reach it. It fits the size to the screen, places and clamps the frame,
 * updates the window's minimum and sets the frame; the frame change then lets windowDidResize
 * record the user size. _userFrame holds the frame that zoom and zoomWindow return to.
 */
#include "player/window/movie_window_controller_resizing.h"

#include "player/window/movie_window_bevel_view.h"

#include "platform/winkit/event.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>

MVPMovieWindowMargins MVPMovieWindowMarginsMake(
    const HXSize& bevelMinEdges, const HXSize& bevelMaxEdges, double controlsStripHeight)
{
    MVPMovieWindowMargins m;
    m.left = float(bevelMinEdges.width);
    m.right = float(bevelMaxEdges.width);
    m.top = float(bevelMaxEdges.height);
    // The strip lies below the bevel, so the bottom margin adds its height to the bevel's lower
    // border. For example, min edges of 1 and 2, max edges of 3 and 4 and a strip of 60 give left
    // 1, right 3, top 4 and bottom 62.
    m.bottom = float(controlsStripHeight + bevelMinEdges.height);
    return m;
}

MVPMovieWindowMargins MVPMovieWindowMarginsForViews(
    const MVPMovieWindowBevelView& bevelView, const HXView& controlsStrip)
{
    // The border thicknesses are converted to window coordinates so they add directly to frame
    // sizes.
    HXSize minEdges
        = bevelView.convertSizeToView(HXMakeSize(bevelView.contentBorderThicknessForEdge(HXMinXEdge),
                                          bevelView.contentBorderThicknessForEdge(HXMinYEdge)),
            nullptr);
    HXSize maxEdges
        = bevelView.convertSizeToView(HXMakeSize(bevelView.contentBorderThicknessForEdge(HXMaxXEdge),
                                          bevelView.contentBorderThicknessForEdge(HXMaxYEdge)),
            nullptr);
    double strip = MVPMinimumWindowContentSizeForControlsStrip(controlsStrip).height;
    return MVPMovieWindowMarginsMake(minEdges, maxEdges, strip);
}

HXSize MVPMinimumWindowContentSizeForControlsStrip(const HXView& controlsStrip)
{
    // A fixed width of 350, and the strip's own height.
    return controlsStrip.convertSizeToView(HXMakeSize(350, controlsStrip.bounds().size.height), nullptr);
}

HXRect MVPBestRectWithAspectRatio(const HXRect& bounds, const HXSize& aspect)
{
    double aw = aspect.width, ah = aspect.height;
    // A zero, negative, NaN or infinite aspect returns the bounds unchanged.
    if (!(aw > 0) || !(ah > 0) || !std::isfinite(aw) || !std::isfinite(ah))
        return bounds;
    double x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    float sx = float(w / aw), sy = float(h / ah);
    // For example, bounds of 400 by 400 with an aspect of 16 by 9 give sx 25 and sy about 44.4.
    // Width limits, so the height is 225, centred 87.5 up.
    if (sy > sx) {
        float height = float(sx * ah);
        return HXMakeRect(x, y + float((h - height) * 0.5), w, height);
    }
    float width = float(sy * aw);
    return HXMakeRect(x + float((w - width) * 0.5), y, width, h);
}

HXRect MVPPixelAlignedRect(const HXRect& rect)
{
    double width = std::round(rect.size.width), height = std::round(rect.size.height);
    // A size that rounds to zero or is not finite gives the zero rect.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return HXZeroRect;
    // The rounded size is centred on the old centre with its origin rounded. For example, a centre
    // x of 100.3 and a width of 50 give x 75.
    double x = std::floor(HXMidX(rect) - width * 0.5 + 0.5);
    double y = std::floor(HXMidY(rect) - height * 0.5 + 0.5);
    return HXMakeRect(x, y, width, height);
}

HXSize MVPScaledMovieSize(const HXSize& natural, const HXSize& factors)
{
    // For example, 320 by 240 with factors of 1.5 gives 480 by 360.
    return HXMakeSize(std::round(natural.width * factors.width), std::round(natural.height * factors.height));
}

bool MVPEqualRectsWithinDelta(const HXRect& a, const HXRect& b, float delta)
{
    // All four edges must differ by strictly less than delta.
    return std::fabs(HXMinX(a) - HXMinX(b)) < delta && std::fabs(HXMaxX(a) - HXMaxX(b)) < delta
        && std::fabs(HXMinY(a) - HXMinY(b)) < delta && std::fabs(HXMaxY(a) - HXMaxY(b)) < delta;
}

HXRect MVPBevelFrameAboveControlsStrip(const HXRect& controlsStripFrame, const HXRect& contentViewBounds)
{
    double y = HXMaxY(controlsStripFrame);
    return HXMakeRect(
        HXMinX(controlsStripFrame), y, HXWidth(controlsStripFrame), HXMaxY(contentViewBounds) - y);
}

float MVPSnappedMagicScale(float scale)
{
    // Returns entry i for the first i whose midpoint with entry i+1 is above the scale, else the
    // last entry. For an array holding 0.5, 1 and 2, a scale of 0.8 passes the 0.75 midpoint and
    // gives 1.
    for (size_t i = 0; i + 1 < magicScalesArray.size(); ++i) {
        float sum = magicScalesArray[i] + magicScalesArray[i + 1];
        if (double(sum) * 0.5 > scale)
            return magicScalesArray[i];
    }
    return magicScalesArray.back();
}

HXRect MVPMovieWindowControllerResizing::windowFrame() const
{
    auto window = resizedWindow();
    return window ? window->frame() : HXZeroRect;
}

void MVPMovieWindowControllerResizing::setWindowFrame(const HXRect& frame, bool display, bool animate)
{
    if (auto window = resizedWindow())
        window->setFrame(frame, display, animate);
}

HXRect MVPMovieWindowControllerResizing::windowFrameRectForContentRect(const HXRect& contentRect) const
{
    auto window = resizedWindow();
    // Without a window, content and frame rects are the same.
    return window ? window->frameRectForContentRect(contentRect) : contentRect;
}

HXRect MVPMovieWindowControllerResizing::windowContentRectForFrameRect(const HXRect& frameRect) const
{
    auto window = resizedWindow();
    return window ? window->contentRectForFrameRect(frameRect) : frameRect;
}

HXRect MVPMovieWindowControllerResizing::visibleScreenFrame() const
{
    // Uses the window's screen, then the main screen, and with neither the window's frame.
    auto window = resizedWindow();
    std::optional<HXScreen> screen = window ? window->screen() : std::nullopt;
    if (!screen)
        screen = HXScreen::mainScreen();
    if (!screen)
        return windowFrame();
    return window ? window->frameAreaOfScreen(*screen) : screen->visibleFrame();
}

uint32_t MVPMovieWindowControllerResizing::currentModifierFlags() const
{
    auto window = resizedWindow();
    if (const HXEvent* event = window ? window->currentEvent() : nullptr) {
        // While the grow box is dragged the keys held now count: Shift may go down after the press.
        if (event->type() == HXLeftMouseDown)
            return event->modifierFlags() | HXEvent::modifierFlagsNow();
        return event->modifierFlags();
    }
    // With no current event, the keys held now are used.
    return HXEvent::modifierFlagsNow();
}

bool MVPMovieWindowControllerResizing::isSoundOnly() const
{
    HXSize natural = naturalSize();
    // A zero width or height counts as sound only.
    return natural.width == 0 || natural.height == 0;
}

// The frame of the smallest content area, at the origin.
HXRect MVPMovieWindowControllerResizing::minimumFrame() const
{
    HXSize minimum = minimumWindowContentSize();
    return windowFrameRectForContentRect(HXMakeRect(0, 0, minimum.width, minimum.height));
}

HXRect MVPMovieWindowControllerResizing::windowFrameForMovieViewScreenFrame(const HXRect& movieRect) const
{
    MVPMovieWindowMargins m = margins();
    float x = float(movieRect.origin.x), y = float(movieRect.origin.y);
    float w = float(movieRect.size.width), h = float(movieRect.size.height);
    float neededWidth = m.left + w + m.right;
    float minimumWidth = float(minimumWindowContentSize().width);
    float contentX, contentWidth;
    // A movie narrower than the minimum gets a minimum-width content area centred on it. For
    // example, x 100 and width 200 with zero side margins give contentX 25 for a minimum of 350.
    if (neededWidth < minimumWidth) {
        contentWidth = minimumWidth;
        contentX = x + w * 0.5f - minimumWidth * 0.5f;
    } else {
        contentWidth = neededWidth;
        contentX = x - m.left;
    }
    // The content starts below the movie by the bottom margin, which holds the strip.
    float contentY = y - m.bottom;
    float contentHeight = m.bottom + h + m.top;
    return windowFrameRectForContentRect(HXMakeRect(contentX, contentY, contentWidth, contentHeight));
}

void MVPMovieWindowControllerResizing::setMovieSize(const HXSize& size, int resizeMode, bool animate)
{
    // With the view detached, nothing changes, not even the aspect flag.
    if (isMovieViewDetached())
        return;
    float w = float(size.width), h = float(size.height);
    HXSize natural = naturalSize();
    float nw = float(natural.width), nh = float(natural.height);

    // A size within 2 points of the natural proportions is shown with them kept; any other is stretched.
    bool keepsAspect = nw != 0 && nh != 0 && std::fabs(nw * h / nh - w) < 2 && std::fabs(nh * w / nw - h) < 2;
    setPreservesAspectRatio(keepsAspect);

    HXRect current = windowFrame();
    HXRect visible = visibleScreenFrame();
    HXRect target;
    HXSize shown = size;
    // Sound only uses the minimum frame. If the current window is wider or taller, the current
    // width is kept, but the height stays the minimum.
    if (isSoundOnly()) {
        target = minimumFrame();
        if (current.size.width > target.size.width || current.size.height > target.size.height)
            target.size.width = current.size.width;
    } else {
        shown = sizeFittingArea(size, visible.size);
        target = windowFrameForMovieViewScreenFrame(HXMakeRect(0, 0, shown.width, shown.height));
    }

    double fw = target.size.width, fh = target.size.height;
    double x = target.origin.x, y = target.origin.y;
    // Mode 0 keeps the top-left corner; mode 1 keeps the top edge and the horizontal centre; any
    // other mode keeps the computed origin.
    if (resizeMode == 0) {
        x = current.origin.x;
        y = float(HXMaxY(current) - fh);
    } else if (resizeMode == 1) {
        y = float(HXMaxY(current) - fh);
        x = current.origin.x + (current.size.width - fw) * 0.5;
    }

    // The bottom clamp runs before the top clamp, so a window taller than the screen keeps its top
    // on screen. The left clamp runs last, so the left edge wins over the right.
    y = std::max(HXMinY(visible), y);
    if (x + fw > HXMaxX(visible))
        x = HXMaxX(visible) - fw;
    if (y + fh > HXMaxY(visible))
        y = HXMaxY(visible) - fh;
    x = std::max(HXMinX(visible), x);

    HXRect frame = HXMakeRect(x, y, fw, fh);
    // The window's smallest size follows what it shows (a movie that lost its picture may be lower than
    // one with a picture): set first, so that the window does not raise the new frame to the old smallest
    // size from its bottom edge, which would move its top.
    updateWindowMinimumSize();
    if (frame == current) {
        // The window stays, so no resize will record the size shown: record it here.
        if (shown != userSize())
            setUserSize(shown);
        return;
    }
    // The resulting windowDidResize records the user size.
    setWindowFrame(frame, true, animate);
}

HXSize MVPMovieWindowControllerResizing::sizeFittingArea(const HXSize& size, const HXSize& area) const
{
    // A non-positive size is returned unchanged.
    if (!(size.width > 0) || !(size.height > 0))
        return size;
    HXRect frame = windowFrameForMovieViewScreenFrame(HXMakeRect(0, 0, size.width, size.height));
    // The window's parts round the movie; the narrowest window's width does not shrink with it.
    double chromeWidth = frame.size.width - size.width, chromeHeight = frame.size.height - size.height;
    // At the narrowest window, the width does not follow the movie, so width never limits it.
    bool widthFollows = chromeWidth >= 0 && frame.size.width > minimumFrame().size.width;
    // For example, a size of 1920 by 1080 with chrome of 20 by 80 and an area of 1440 by 900 gives
    // byHeight about 0.759 and byWidth about 0.740. Width decides: 1420 by 798.
    double byHeight = frame.size.height > area.height ? (area.height - chromeHeight) / size.height : 1;
    double byWidth = widthFollows && frame.size.width > area.width ? (area.width - chromeWidth) / size.width : 1;
    if (byHeight >= 1 && byWidth >= 1)
        return size;
    // The side that decides gets exactly the room there is; the other follows in proportion.
    HXSize fitted;
    if (byHeight <= byWidth) {
        fitted.height = std::floor(area.height - chromeHeight);
        fitted.width = std::floor(size.width * fitted.height / size.height);
    } else {
        fitted.width = std::floor(area.width - chromeWidth);
        fitted.height = std::floor(size.height * fitted.width / size.width);
    }
    if (fitted.width < 16 || fitted.height < 16)
        return size;  // no screen to speak of: leave it to the clamping below
    return fitted;
}

void MVPMovieWindowControllerResizing::setScale(const HXSize& factors, bool animate)
{
    // Mode 1 keeps the top edge and the horizontal centre while scaling.
    setMovieSize(MVPScaledMovieSize(naturalSize(), factors), 1, animate);
}

HXSize MVPMovieWindowControllerResizing::windowWillResize(const HXSize& proposedFrameSize)
{
    if (isMovieViewDetached())
        return proposedFrameSize;
    HXSize minimum = minimumWindowContentSize();
    if (isSoundOnly()) {
        // Only the width follows the drag, and never below the narrowest window.
        double width = std::max(proposedFrameSize.width, minimum.width);
        return windowFrameRectForContentRect(HXMakeRect(0, 0, width, minimum.height)).size;
    }

    uint32_t flags = currentModifierFlags();
    // Holding Shift frees the aspect ratio; without it, the natural proportions hold.
    bool aspectLocked = !(flags & HXShiftKeyMask);
    MVPMovieWindowMargins m = margins();
    HXRect content
        = windowContentRectForFrameRect(HXMakeRect(0, 0, proposedFrameSize.width, proposedFrameSize.height));
    // The movie area keeps at least 16 points each way.
    float movieWidth = std::max(16.0f, float(content.size.width) - m.left - m.right);
    float movieHeight = std::max(16.0f, float(content.size.height) - m.top - m.bottom);

    if (aspectLocked) {
        HXSize natural = naturalSize();
        float nw = float(natural.width), nh = float(natural.height);
        // The smaller factor fits both sides. For example, 640 by 480 in 700 by 500 gives about
        // 1.042, so about 667 by 500. Option snaps the factor to a listed scale.
        float scale = std::min(movieWidth / nw, movieHeight / nh);
        if (flags & HXAlternateKeyMask)
            scale = MVPSnappedMagicScale(scale);
        movieWidth = nw * scale;
        movieHeight = nh * scale;
    }
    setPreservesAspectRatio(aspectLocked);

    float contentHeight = m.top + movieHeight + m.bottom;
    // The width is raised to the minimum; the height is not.
    float contentWidth = std::max(m.left + movieWidth + m.right, float(minimum.width));
    return windowFrameRectForContentRect(HXMakeRect(0, 0, contentWidth, contentHeight)).size;
}

void MVPMovieWindowControllerResizing::windowDidResize()
{
    if (isMovieViewDetached())
        return;
    // The bevel is laid out first so that movieSize reads the new content rect, which becomes the
    // user size; the minimum follows.
    layoutBevelAboveControlsStrip();
    setUserSize(movieSize());
    updateWindowMinimumSize();
}

void MVPMovieWindowControllerResizing::updateWindowMinimumSize()
{
    // The window manager's frame is held at the narrowest window and the height of its controls, as the
    // grow box is, rather than going smaller and being sized back (or not) after the drag.
    if (auto window = resizedWindow()) {
        HXSize minimum = minimumWindowContentSize();
        MVPMovieWindowMargins m = margins();
        // A movie window may shrink to its margins; a sound-only window keeps the strip's full
        // minimum height.
        double height = isSoundOnly() ? minimum.height : m.top + m.bottom;
        window->setContentMinSize(HXMakeSize(minimum.width, height));
    }
}

void MVPMovieWindowControllerResizing::zoom()
{
    bool animate = usesVisualContext();
    HXRect current = windowFrame();
    HXSize standard = isSoundOnly()
        ? minimumFrame().size
        : windowFrameForMovieViewScreenFrame(HXMakeRect(0, 0, naturalSize().width, naturalSize().height))
              .size;
    // A window that is not at its natural size forgets where it came from: zoom takes it to that size.
    if (!MVPEqualRectsWithinDelta(HXMakeRect(0, 0, current.size.width, current.size.height),
            HXMakeRect(0, 0, standard.width, standard.height), 5))
        _userFrame = HXZeroRect;

    // A second zoom at the standard size returns to the frame saved before it and clears it.
    if (_userFrame != HXZeroRect) {
        HXRect back = _userFrame;
        _userFrame = HXZeroRect;
        setWindowFrame(back, true, animate);
        return;
    }
    // Sound only keeps the window's origin at the minimum size; a movie goes through setMovieSize
    // with its top-left kept.
    _userFrame = current;
    if (isSoundOnly())
        setWindowFrame(
            HXMakeRect(current.origin.x, current.origin.y, standard.width, standard.height), true, animate);
    else
        setMovieSize(naturalSize(), 0, animate);
}

HXRect MVPMovieWindowControllerResizing::fittedFrame(bool capsLock) const
{
    HXRect visible = visibleScreenFrame();
    HXSize minimum = minimumWindowContentSize();
    double x, y, width, height;
    if (!isSoundOnly()) {
        MVPMovieWindowMargins m = margins();
        HXRect content = windowContentRectForFrameRect(visible);
        // The movie gets the visible content minus the margins. With Caps Lock, the full width and
        // all but the top margin are used, so the strip can fall below the screen.
        float availableWidth = float(content.size.width) - (m.right + m.left);
        float availableHeight = float(content.size.height) - (m.bottom + m.top);
        if (capsLock) {
            // The controls strip may leave the screen.
            availableWidth = float(content.size.width);
            availableHeight = float(content.size.height) - m.top;
        }
        HXSize natural = naturalSize();
        float aspect = float(natural.width / natural.height);
        float contentWidth, contentHeight;
        // A movie wider than the available area uses the full width and derives its height;
        // otherwise the full height is used and the width is derived. Both are raised to the
        // minimum.
        if (aspect > availableWidth / availableHeight) {
            contentWidth = std::max(m.left + availableWidth + m.right, float(minimum.width));
            contentHeight
                = float(std::max((1.0 / aspect) * availableWidth + m.bottom + m.top, minimum.height));
        } else {
            contentWidth = std::max(aspect * availableHeight + m.left + m.right, float(minimum.width));
            contentHeight = std::max(availableHeight + m.bottom + m.top, float(minimum.height));
        }
        HXSize frameSize = windowFrameRectForContentRect(HXMakeRect(0, 0, contentWidth, contentHeight)).size;
        width = frameSize.width;
        height = frameSize.height;
        x = float(HXMinX(visible) + (HXWidth(visible) - width) * 0.5);
        y = float(HXMinY(visible) + (HXHeight(visible) - height) * 0.5);
    } else {
        height = minimumFrame().size.height;
        width = std::max(HXWidth(visible), minimum.width);
        x = HXMinX(visible);
        y = std::max(HXMaxY(windowFrame()) - height, HXMinY(visible)); // the top edge stays
    }
    // The top is held on screen; with Caps Lock, the left edge may leave it.
    if (y + height > HXMaxY(visible))
        y = HXMaxY(visible) - height;
    if (x < HXMinX(visible) && !capsLock)
        x = HXMinX(visible);
    return HXMakeRect(x, y, width, height);
}

void MVPMovieWindowControllerResizing::zoomWindow(bool toggle)
{
    bool animate = usesVisualContext();
    // Caps Lock is passed on as the choice to let the strip leave the screen.
    HXRect fitted = fittedFrame(currentModifierFlags() & HXAlphaShiftKeyMask);
    if (!toggle) {
        setWindowFrame(fitted, true, animate);
        return;
    }
    HXRect current = windowFrame();
    // The first toggle with no saved frame saves the current one.
    if (_userFrame == HXZeroRect)
        _userFrame = current;
    // A window within 35 of the fitted frame goes back to the saved frame, which stays set.
    if (MVPEqualRectsWithinDelta(current, fitted, 35)) {
        setWindowFrame(_userFrame, true, animate);
        return;
    }
    _userFrame = current;
    setWindowFrame(fitted, true, animate);
}
