/*
 * `ImageSliderCell` draws a slider from bar and knob images, with separate images for disabled or
 * inactive windows and an alternate knob while dragging. It maps between values and knob positions
 * inside the left and right offsets. Geometry comes from the control view's bounds, so
 * `drawWithFrame` and `startTrackingAt` store the view before anything reads it. `ImageSlider`
 * starts with the detent off, and it watches its window's key state so the inactive look is
 * redrawn. Its observers are replaced on each move to a window and removed in the destructor.
 */
#include "player/controls/image_slider.h"

#include "platform/basekit/notification_center.h"
#include "platform/drawing/bezier_path.h"
#include "platform/drawing/color.h"
#include "platform/drawing/graphics_context.h"
#include "platform/drawing/image.h"
#include "platform/winkit/window.h"

#include <algorithm>

// ---- ImageSliderCell
// ---------------------------------------------------------------------------------------

void ImageSliderCell::setOffset(double left, double right, double top, double bottom)
{
    _leftOffset = left;
    _rightOffset = right;
    _topOffset = top;
    _bottomOffset = bottom;
    // Offsets change the knob's travel and the area that takes presses, so the cell is marked
    // changed.
    noteChanged();
}

bool ImageSliderCell::isActive() const
{
    // Without `_alwaysActive`, the slider counts as active only in the key window; with no view or
    // no window, it is inactive.
    if (_alwaysActive)
        return true;
    auto* view = controlView();
    auto window = view ? view->window() : nullptr;
    return window && window->isKeyWindow();
}

std::shared_ptr<HXImage> ImageSliderCell::currentBarImage() const
{
    if (isActive() && isEnabled())
        return _barImage;
    // Disabled or inactive, the disabled bar is used when there is one, and the normal bar
    // otherwise.
    return _barDisabledImage ? _barDisabledImage : _barImage;
}

std::shared_ptr<HXImage> ImageSliderCell::currentKnobImage() const
{
    // The alternate knob shows while the mouse tracks; the disabled knob still takes precedence
    // over it.
    auto normal = _mouseTracking && _knobAlternateImage ? _knobAlternateImage : _knobImage;
    if (isActive() && isEnabled())
        return normal;
    return _knobDisabledImage ? _knobDisabledImage : normal;
}

HXRect ImageSliderCell::frameForGeometry() const
{
    auto* view = controlView();
    // The cell frame is not used: all geometry comes from the view's bounds, or a zero rectangle
    // before a view is set.
    return view ? view->bounds() : HXZeroRect;
}

double ImageSliderCell::knobThickness() const
{
    return _knobImage ? _knobImage->size().width : 0;
}

// The flipped argument is ignored; the knob's place depends only on the bounds, offsets and value.
HXRect ImageSliderCell::knobRectFlipped(bool) const
{
    HXRect b = frameForGeometry();
    HXSize knob = _knobImage ? _knobImage->size() : HXSize {};
    double span = maxValue() - minValue();
    // An empty or reversed range puts the knob at the left end instead of dividing by zero.
    double fraction = minValue() < maxValue() ? (doubleValue() - minValue()) / span : 0;
    // Example: bounds width 100, knob 10, offsets 0 and 1 leave 89 points of travel, so a value of
    // 0.5 in a 0 to 1 range puts x at 44.5.
    double x = b.origin.x + _leftOffset + fraction * (b.size.width - knob.width - _leftOffset - _rightOffset);
    // The knob is centred vertically between the bottom and top offsets.
    double y = b.origin.y + _bottomOffset + (b.size.height - knob.height - _topOffset - _bottomOffset) * 0.5;
    return { { x, y }, knob };
}

double ImageSliderCell::valueForKnobAtPoint(HXPoint point) const
{
    HXRect b = frameForGeometry();
    double knob = knobThickness();
    double usable = b.size.width - knob - _leftOffset - _rightOffset;
    // No usable travel or an empty range gives the minimum value.
    if (!(usable > 0) || !(minValue() < maxValue()))
        return minValue();
    // The grab offset and half the knob are subtracted so the point maps to the knob's centre.
    // Example: width 100, knob 10, offsets 0 and 1, x 50, grab 0 gives (50 - 5) / 89, about 0.506.
    double fraction = (point.x - _grabOffset - b.origin.x - _leftOffset - knob / 2) / usable;
    // Points beyond either end of the travel give the minimum or maximum.
    fraction = std::clamp(fraction, 0.0, 1.0);
    return minValue() + fraction * (maxValue() - minValue());
}

void ImageSliderCell::drawWithFrame(HXRect cellFrame, HXView& controlView)
{
    // Both are stored before drawing, because the knob geometry and the active state read the
    // control view.
    setControlView(&controlView);
    setCellFrame(cellFrame);
    if (numberOfTickMarks() > 0)
        drawTickMarks();
    drawBarInside(cellFrame, controlView.isFlipped());
    // Drawing order: tick marks, bar, the (empty) interior, then the knob on top.
    drawInteriorWithFrame(cellFrame, controlView);
    auto* control = dynamic_cast<HXControl*>(&controlView);
    bool focused = control && control->showsKeyboardFocus();
    // The state is saved around the knob and its focus ring, so the ring's drawing settings do not
    // leak out.
    HXGraphicsContext::saveGraphicsState();
    drawKnob(knobRectFlipped(controlView.isFlipped()));
    if (focused) {
        HXRect knob = knobRectFlipped(controlView.isFlipped());
        // The ring is one point outside the knob, with a corner radius of half its shorter side,
        // which makes it a circle for a square knob.
        HXControlStyle::drawFocusRing(
            HXInsetRect(knob, -1, -1), std::min(knob.size.width, knob.size.height) / 2);
    }
    HXGraphicsContext::restoreGraphicsState();
}

// The bar and the knob are the whole picture: nothing is drawn between them.
void ImageSliderCell::drawInteriorWithFrame(HXRect, HXView&)
{
}

void ImageSliderCell::drawBarInside(HXRect rect, bool flipped)
{
    auto bar = currentBarImage();
    if (!bar)
        return;
    HXSize s = bar->size();
    HXPoint at { HXMidX(rect) - s.width / 2, HXMidY(rect) - s.height / 2 };
    // In a flipped view the image is placed from its far edge, one image height further down.
    if (flipped)
        at.y += s.height;
    bar->compositeToPoint(at, HXCompositeSourceOver);
}

void ImageSliderCell::drawKnob(HXRect knobRect)
{
    auto knob = currentKnobImage();
    if (!knob)
        return;
    HXPoint at = knobRect.origin;
    auto* view = controlView();
    if (view && view->isFlipped())
        at.y += knob->size().height;
    knob->compositeToPoint(at, HXCompositeSourceOver);
}

void ImageSliderCell::drawTickMarks()
{
    // Tick marks follow the same rule as the images: white when active and enabled, grey
    // otherwise.
    HXColor color = isActive() && isEnabled() ? HXColor::whiteColor() : HXColor::grayColor();
    color.setFill();
    for (long i = 0; i < numberOfTickMarks(); ++i)
        HXBezierPath::fillRect(rectOfTickMarkAtIndex(i));
}

bool ImageSliderCell::startTrackingAt(HXPoint startPoint, HXView& controlView)
{
    setControlView(&controlView);
    HXRect b = controlView.bounds();
    // Presses in the left or right offset margins do not start tracking; false leaves the value
    // unchanged.
    if (!(startPoint.x > _leftOffset && startPoint.x < b.size.width - _rightOffset))
        return false;
    _mouseTracking = true;
    setCellFrame(b);
    HXRect knob = knobRectFlipped(controlView.isFlipped());
    // A press on the knob keeps its distance from the knob's centre, so the knob does not jump.
    // Example: centre at 49.5 and a press at 52 give a grab offset of 2.5.
    _grabOffset = HXPointInRect(startPoint, knob) ? startPoint.x - HXMidX(knob) : 0;
    // A press off the knob moves the knob's centre under the pointer and may snap. A press exactly
    // on the centre also lands here, and it maps back to the same value.
    if (_grabOffset == 0) {
        setDoubleValue(valueForKnobAtPoint(startPoint));
        snapToDetent(&controlView);
    }
    controlView.setNeedsDisplay(true);
    return true;
}

bool ImageSliderCell::continueTracking(HXPoint, HXPoint currentPoint, HXView& controlView)
{
    setDoubleValue(valueForKnobAtPoint(currentPoint));
    snapToDetent(&controlView);
    controlView.setNeedsDisplay(true);
    // Tracking always continues until the mouse is released.
    return true;
}

void ImageSliderCell::stopTracking(HXPoint lastPoint, HXPoint stopPoint, HXView& controlView, bool mouseIsUp)
{
    MVPDetentSliderCell::stopTracking(lastPoint, stopPoint, controlView, mouseIsUp);
    // Tracking state is cleared after the base call, so the normal knob image comes back, and the
    // next press measures its own grab offset.
    _mouseTracking = false;
    _grabOffset = 0;
    controlView.setNeedsDisplay(true);
}

// ---- ImageSlider
// -------------------------------------------------------------------------------------------

HXCellFactory& ImageSlider::cellClass()
{
    static HXCellFactory factory = [] { return std::make_shared<ImageSliderCell>(); };
    return factory;
}

ImageSlider::ImageSlider(HXRect frame)
    : ImageSlider(std::static_pointer_cast<ImageSliderCell>(cellClass()()), frame)
{
}

ImageSlider::ImageSlider(std::shared_ptr<ImageSliderCell> cell, HXRect frame)
    : MVPDetentSlider(cell ? std::move(cell) : std::make_shared<ImageSliderCell>(), frame)
{
    // Image sliders start without a detent; subclasses that want one turn it back on after this.
    setHasDetent(false);
}

ImageSlider::~ImageSlider()
{
    // The observers' callbacks capture `this`, so they must be removed before the slider goes
    // away.
    for (auto token : _keyObservers)
        if (token)
            HXNotificationCenter::defaultCenter().removeObserver(token);
}

void ImageSlider::viewDidMoveToWindow()
{
    MVPDetentSlider::viewDidMoveToWindow();
    // The observers are set up again for the new window, or dropped when there is none.
    observeWindowKeyState();
}

void ImageSlider::observeWindowKeyState()
{
    auto& center = HXNotificationCenter::defaultCenter();
    // The previous window's observers are removed first, and the tokens zeroed, so an early return
    // below leaves none behind.
    for (auto& token : _keyObservers) {
        if (token)
            center.removeObserver(token);
        token = 0;
    }
    auto window = this->window();
    if (!window)
        return;
    // The bar and knob look different in a window that is not key.
    auto redisplay = [this](const HXNotification&) { setNeedsDisplay(true); };
    // The observers are tied to this window object, so key changes in other windows do not redraw
    // the slider.
    _keyObservers[0] = center.addObserver(HXWindowDidBecomeKeyNotification, window.get(), redisplay);
    _keyObservers[1] = center.addObserver(HXWindowDidResignKeyNotification, window.get(), redisplay);
}
