/*
 * Adds snapping to a slider cell: every start and step of a drag first lets the base cell move the
 * value, then `snapToDetent` may pull it onto the closest tick mark. The snapping distance is half
 * a knob's length, turned into value units through the track's length. `MVPDetentSlider` builds
 * its cell from a process-wide factory and sends mouse presses to `MVPTrackMouseInControl`.
 */
#include "player/controls/detent_slider.h"

#include "player/controls/control_tracking.h"

#include <cmath>

bool MVPDetentSliderCell::startTrackingAt(HXPoint startPoint, HXView& controlView)
{
    // A click beside the knob lands on the detent as a drag there would.
    bool answer = AccessibilityTitledSliderCell::startTrackingAt(startPoint, controlView);
    // The base cell's answer is kept, so whether tracking goes on does not depend on whether the
    // value snapped.
    snapToDetent(&controlView);
    return answer;
}

bool MVPDetentSliderCell::continueTracking(HXPoint lastPoint, HXPoint currentPoint, HXView& controlView)
{
    bool answer = AccessibilityTitledSliderCell::continueTracking(lastPoint, currentPoint, controlView);
    snapToDetent(&controlView);
    return answer;
}

bool MVPDetentSliderCell::snapToDetent(HXView* controlView)
{
    // Snapping needs a linear slider with its detent on and at least one tick mark; in any other
    // case the value stays where the base cell put it.
    if (sliderType() != HXLinearSlider || !_hasDetent || numberOfTickMarks() <= 0)
        return false;
    HXRect track = trackRect();
    double length = isVertical() ? track.size.height : track.size.width;
    // A zero, negative or NaN track length would make the division below meaningless, so such a
    // track never snaps.
    if (!(length > 0))
        return false;
    double k = knobThickness() / length;
    // The window is half a knob's length, in value units. Example: range 0 to 100, knob 10, track
    // 200 gives k = 0.05 and a window of 2.5.
    double window = (maxValue() - minValue()) * 0.5 * k;
    double value = doubleValue();
    double c = closestTickMarkValueToValue(value);
    // The bounds are strict. With a tick at 50 and a window of 2.5, a value of 48 snaps, while
    // 47.5 and 52.5 do not.
    if (!(c - window < value && value < c + window))
        return false;
    // With only the detent value snapping, the closest tick must equal that value exactly;
    // nearness to any other tick does nothing.
    if (_detentOnlyAtValue && c != double(_detentAtValue))
        return false;
    setDoubleValue(c);
    // Only the knob's rectangle is redrawn, and only when a view is given, so callers may pass
    // null.
    if (controlView)
        controlView->setNeedsDisplayInRect(knobRectFlipped(controlView->isFlipped()));
    return true;
}

HXCellFactory& MVPDetentSlider::cellClass()
{
    // The static factory lives for the whole process, and each call of it makes a new cell.
    static HXCellFactory factory = [] { return std::make_shared<MVPDetentSliderCell>(); };
    return factory;
}

// The factory makes an `MVPDetentSliderCell`, so the static cast holds as long as `cellClass` is
// not given a factory of another kind.
MVPDetentSlider::MVPDetentSlider(HXRect frame)
    : MVPDetentSlider(std::static_pointer_cast<MVPDetentSliderCell>(cellClass()()), frame)
{
}

// A null cell is replaced by a new default cell, so the base slider always gets one.
MVPDetentSlider::MVPDetentSlider(std::shared_ptr<MVPDetentSliderCell> cell, HXRect frame)
    : AccessibilityTitledSlider(cell ? std::move(cell) : std::make_shared<MVPDetentSliderCell>(), frame)
{
}

void MVPDetentSlider::mouseDown(const HXEvent& event)
{
    // The press is tracked by `MVPTrackMouseInControl` rather than by the base slider's
    // `mouseDown`.
    MVPTrackMouseInControl(*this, event);
}
