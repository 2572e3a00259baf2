/*
 * Implements the slider's track. It draws from the source's load fraction and from a cached
 * selection, scrubs on press and drag, and can drag the selection out after a delay. A press
 * pauses the source, and mouse-up unpauses it. A press inside the selection also schedules
 * startDrag on the main run loop after kDragDelay; drag motion, mouse-up, removal from the
 * superview or destruction cancels it. The selection fractions are cached and refreshed only by
 * updateSelection, which redraws only the span that changed. The dragged media's data is produced
 * only when the pasteboard-owner callback asks for it.
 */
#include "player/timeline/slider_rect_view.h"

#include "platform/basekit/run_loop.h"
#include "platform/drawing/image.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/application.h"
#include "platform/winkit/window.h"
#include "player/controls/image_drawing.h"
#include "player/timeline/slider_geometry.h"
#include "player/timeline/slider_media_source_protocol.h"
#include "player/timeline/slider_view.h"

#include <algorithm>

namespace {

// One set of image names per style; past the loaded part, the unloaded pieces stand in for the
// center and right cap.
struct TrackImages {
    const char* left;
    const char* center;
    const char* right;
    const char* unloadedCenter;
    const char* unloadedRight;
};

const TrackImages& imagesForStyle(unsigned style)
{
    static const TrackImages player { "LCDSliderLeft.tif", "LCDSliderCenter.tif", "LCDSliderRight.tif",
        "LCDSliderProgressiveDownloadCenter.tif", "LCDSliderProgressiveDownloadRight.tif" };
    static const TrackImages fullScreen { "FSLCDSliderLeft.tif", "FSLCDSliderCenter.tif",
        "FSLCDSliderRight.tif", "FSLCDSliderProgressiveDownloadCenter.tif",
        "FSLCDSliderProgressiveDownloadRight.tif" };
    // Any style other than full screen uses the player images.
    return style == MVPSliderGeometry::kFullScreenStyle ? fullScreen : player;
}

double imageWidth(const char* name)
{
    auto image = HXImage::imageNamed(name);
    // A missing image counts as zero width, so its part takes no room.
    return image ? image->size().width : 0;
}

} // namespace

MVPSliderRectView::MVPSliderRectView(HXRect frame, MVPSliderMediaSourceProtocol* source, unsigned style)
    : HXView(frame)
    , _mediaSource(source)
    , _style(style)
{
}

MVPSliderRectView::~MVPSliderRectView()
{
    HXRunLoop::main().cancelPerformRequests(this);
}

void MVPSliderRectView::setStyle(unsigned style)
{
    _style = style;
    setNeedsDisplay(true);
}

std::shared_ptr<MVPSliderView> MVPSliderRectView::sliderView() const
{
    return std::dynamic_pointer_cast<MVPSliderView>(superview());
}

// ---- Drawing

void MVPSliderRectView::drawRect(HXRect dirtyRect)
{
    // With no source the track draws nothing.
    if (!_mediaSource)
        return;
    const TrackImages& images = imagesForStyle(_style);
    HXRect b = bounds();
    double loaded = _mediaSource->loadPercent();
    // A fraction of 1 or more draws the whole bar as loaded.
    if (loaded >= 1) {
        DrawThreePartHorizontalImage(
            b, dirtyRect, false, images.left, images.center, images.right, HXCompositeSourceOver, 1);
    } else {
        // The loaded part up to its fraction of the width, then the unloaded pattern ending in its cap.
        double lw = b.size.width * std::max(loaded, 0.0);
        // Example: width 200, loaded 0.25, caps 6 wide each. lw is 50, the left cap covers 0–6,
        // the loaded center tiles 6–50, the unloaded pattern tiles 50–194 and the right cap covers
        // 194–200. A negative fraction gives lw 0.
        double cw = imageWidth(images.left);
        double rw = imageWidth(images.unloadedRight);
        auto left = HXImage::imageNamed(images.left);
        if (left)
            left->drawInRect(
                HXMakeRect(b.origin.x, b.origin.y, cw, b.size.height), HXZeroRect, HXCompositeSourceOver, 1);
        if (lw > cw)
            DrawHorizontalTileImage(HXMakeRect(b.origin.x + cw, b.origin.y, lw - cw, b.size.height), false,
                false, images.center, HXCompositeSourceOver, 1);
        // The unloaded pattern starts where the loaded part ends, but never inside the left cap.
        double unloadedX = std::max(b.origin.x + lw, b.origin.x + cw);
        double unloadedWidth = b.origin.x + b.size.width - rw - unloadedX;
        // When the loaded end reaches the right cap, the width is zero or less and the pattern is
        // skipped.
        if (unloadedWidth > 0)
            DrawHorizontalTileImage(HXMakeRect(unloadedX, b.origin.y, unloadedWidth, b.size.height), false,
                true, images.unloadedCenter, HXCompositeSourceOver, 1);
        if (auto right = HXImage::imageNamed(images.unloadedRight))
            right->drawInRect(HXMakeRect(b.origin.x + b.size.width - rw, b.origin.y, rw, b.size.height),
                HXZeroRect, HXCompositeSourceOver, 1);
    }
    // A zero-length selection draws no band.
    if (_selectionDurationPercent > 0) {
        HXRect band
            = MVPSliderGeometry::selectionRect(b, _selectionStartPercent, _selectionDurationPercent, false);
        if (!HXIsEmptyRect(HXIntersectionRect(band, dirtyRect)))
            DrawScaledImage(band, false, "LCDSliderSelectionFill.tif", HXCompositeSourceOver, 1);
    }
}

void MVPSliderRectView::updateSelection()
{
    if (!_mediaSource)
        return;
    double s = _mediaSource->selectionStartPercent();
    double d = _mediaSource->selectionDurationPercent();
    // Spans the old and the new selection before the cache is overwritten. Example: old 0.2+0.1
    // and new 0.5+0.2 give 0.2–0.7, which clears the old band and draws the new one.
    double from = std::min(s, _selectionStartPercent);
    double to = std::max(s + d, _selectionStartPercent + _selectionDurationPercent);
    _selectionStartPercent = s;
    _selectionDurationPercent = d;
    HXRect dirty
        = MVPSliderGeometry::selectionInvalidationRect(bounds(), std::min(from, to), std::abs(to - from));
    // In a window the span is drawn at once; otherwise it is only marked for later.
    if (window())
        displayRect(dirty);
    else
        setNeedsDisplayInRect(dirty);
}

void MVPSliderRectView::updateLoadPercent()
{
    if (window())
        display();
    else
        setNeedsDisplay(true);
}

// ---- Time operations

MVTime MVPSliderRectView::currentTime() const
{
    return _mediaSource ? _mediaSource->currentTime() : MVZeroTime;
}

void MVPSliderRectView::setCurrentTime(MVTime time)
{
    if (_mediaSource)
        _mediaSource->setCurrentTime(time);
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

void MVPSliderRectView::stepForward()
{
    if (_mediaSource)
        _mediaSource->stepForward();
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

void MVPSliderRectView::stepBackward()
{
    if (_mediaSource)
        _mediaSource->stepBackward();
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

// ---- Scrubbing

void MVPSliderRectView::scrub(const HXEvent& event)
{
    if (!_mediaSource)
        return;
    HXPoint local = convertPointFromView(event.locationInWindow(), nullptr);
    double p = MVPSliderGeometry::stripPercent(local.x, bounds().size.width);
    // Shift held now extends the selection: from the playhead when there is none.
    if (HXEvent::modifierFlagsNow() & HXShiftKeyMask)
        _extendAnchor.extend(*_mediaSource, p);
    _mediaSource->setCurrentTimePercent(p);
    // Tells the target after the time has moved.
    sendAction();
}

void MVPSliderRectView::sendAction()
{
    // The target is held weakly; once it is gone, nothing is sent.
    if (auto target = _target.lock())
        target->performAction(_action, this);
}

void MVPSliderRectView::mouseDown(const HXEvent& event)
{
    // Each press starts without an anchor, so a Shift-scrub picks a fresh fixed end.
    _extendAnchor.reset();
    if (_enableScrubbing && _mediaSource) {
        // Paused here and unpaused in mouseUp, but only when scrubbing is enabled.
        _mediaSource->pause();
        scrub(event);
    }
    HXPoint local = convertPointFromView(event.locationInWindow(), nullptr);
    if (_selectionDurationPercent > 0
        && HXPointInRect(local,
            MVPSliderGeometry::selectionRect(
                bounds(), _selectionStartPercent, _selectionDurationPercent, false))) {
        // The event is copied because the block runs after this handler returns.
        HXEvent press = event;
        // Registered under this view, so cancelPerformRequests(this) in cancelDragTimer and the
        // destructor removes it.
        HXRunLoop::main().performAfterDelay(this, "startDrag", kDragDelay, [this, press] {
            _draggingTimerRunning = false;
            startDrag(press);
        });
        _draggingTimerRunning = true;
    }
}

void MVPSliderRectView::mouseDragged(const HXEvent& event)
{
    // Any motion cancels the pending drag, so only a press held still for kDragDelay drags the
    // selection out.
    cancelDragTimer();
    if (_enableScrubbing)
        scrub(event);
}

void MVPSliderRectView::mouseUp(const HXEvent&)
{
    cancelDragTimer();
    _extendAnchor.reset();
    if (_enableScrubbing && _mediaSource)
        _mediaSource->unpause();
    // The value is announced once the press ends, after scrubbing has settled.
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

void MVPSliderRectView::cancelDragTimer()
{
    HXRunLoop::main().cancelPerformRequests(this);
    _draggingTimerRunning = false;
}

void MVPSliderRectView::viewWillMoveToSuperview(HXView* newSuperview)
{
    // Leaving the superview cancels the pending drag, whose block holds a raw this.
    if (!newSuperview)
        cancelDragTimer();
}

// ---- Dragging the selection out

void MVPSliderRectView::startDrag(const HXEvent& event)
{
    if (!_mediaSource)
        return;
    // Keeps the view alive through the drag, which runs until it ends; self also serves as the
    // pasteboard owner.
    auto keep = shared_from_this();
    auto self = std::static_pointer_cast<MVPSliderRectView>(keep);
    auto pasteboard = HXPasteboard::pasteboardWithName(HXDragPboard);
    // Only the types are declared now; the data comes later through pasteboardProvideDataForType.
    pasteboard->declareTypes(_mediaSource->dragTypes(), self);

    // The current frame at half opacity.
    std::shared_ptr<HXImage> image;
    // Without a current frame, the image stays null and the drag goes on without one.
    if (auto frame = _mediaSource->currentFrameImage()) {
        image = HXImage::initWithSize(frame->size());
        image->drawInto([&] {
            frame->drawInRect(HXRect { HXZeroPoint, frame->size() }, HXZeroRect, HXCompositeSourceOver, 0.5);
        });
    }
    HXPoint at = convertPointFromView(event.locationInWindow(), nullptr);
    // Places the drag image 20 points off the press point on both axes.
    at.x += 20;
    at.y += 20;
    dragImage(image, at, HXSize {}, event, pasteboard, this, true);

    // The drag took the mouse-up that ends the press: resume what the press paused.
    if (_enableScrubbing && _mediaSource)
        _mediaSource->unpause();
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

unsigned MVPSliderRectView::draggingSourceOperationMaskForLocal(bool)
{
    // Copy and move are offered the same for local and outside destinations.
    return HXDragOperationCopy | HXDragOperationMove;
}

void MVPSliderRectView::pasteboardProvideDataForType(HXPasteboard& pasteboard, const std::string& type)
{
    // Writes the selection in the type a destination asked for; without a source nothing is
    // written.
    if (_mediaSource)
        _mediaSource->addSelectionToPasteboard(pasteboard, type);
}
