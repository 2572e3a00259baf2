/*
 * Configures the heads-up sliders. `HUDImageSlider` loads the HUD track and knob images into the
 * image slider, turns its detent on and keeps it looking active. `HUDJogShuttleSlider` resets its
 * value to 0 whenever the mouse is released, a key is let go, or it gives up the keyboard focus.
 * The keyboard paths also send the action, so the target always sees the return to 0.
 */
#include "player/controls/hud_image_slider.h"

#include "platform/drawing/image.h"

HXCellFactory& HUDImageSlider::cellClass()
{
    // Each call of the factory makes a new `HUDImageSliderCell`.
    static HXCellFactory factory = [] { return std::make_shared<HUDImageSliderCell>(); };
    return factory;
}

HUDImageSlider::HUDImageSlider(HXRect frame)
    : HUDImageSlider(std::static_pointer_cast<HUDImageSliderCell>(cellClass()()), frame)
{
}

HUDImageSlider::HUDImageSlider(std::shared_ptr<HUDImageSliderCell> cell, HXRect frame)
    : ImageSlider(cell ? std::move(cell) : std::make_shared<HUDImageSliderCell>(), frame)
{
    // Run after the base constructor, so that the detent and look set here replace the image
    // slider's defaults.
    sharedInit();
}

void HUDImageSlider::sharedInit()
{
    // This undoes `ImageSlider`'s default of no detent.
    setHasDetent(true);
    setBarImage(HXImage::imageNamed("hud_slider-track.tif"));
    setKnobImage(HXImage::imageNamed("hud_slider-knob.tif"));
    setKnobDisabledImage(HXImage::imageNamed("hud_slider-knob-disabled.tif"));
    setBarDisabledImage(HXImage::imageNamed("hud_slider-track-disabled.tif"));
    // The alternate knob is the same picture, so the knob does not change while it is dragged.
    setKnobAlternateImage(HXImage::imageNamed("hud_slider-knob.tif"));
    setAlwaysActive(true);
    // The one-point right margin shortens the knob's travel and keeps presses in that last point
    // from starting a drag.
    setOffset(0, 1, 0, 0);
}

void HUDImageSlider::setWideSlider()
{
    setBarDisabledImage(HXImage::imageNamed("hud_slider-track_long-disabled.tif"));
    setBarImage(HXImage::imageNamed("hud_slider-track_long.tif"));
    // Only the track images change; the knob and its travel stay as they were.
    setNeedsDisplay(true);
}

void HUDJogShuttleSliderCell::stopTracking(HXPoint lastPoint, HXPoint stopPoint, HXView& controlView, bool mouseIsUp)
{
    // The base cell ends its tracking first, before the value is forced to 0.
    HUDImageSliderCell::stopTracking(lastPoint, stopPoint, controlView, mouseIsUp);
    // Tracking that ends without the mouse being up leaves the value where it is.
    if (mouseIsUp)
        setDoubleValue(0);
}

HXCellFactory& HUDJogShuttleSlider::cellClass()
{
    static HXCellFactory factory = [] { return std::make_shared<HUDJogShuttleSliderCell>(); };
    return factory;
}

HUDJogShuttleSlider::HUDJogShuttleSlider(HXRect frame)
    : HUDImageSlider(std::static_pointer_cast<HUDJogShuttleSliderCell>(cellClass()()), frame)
{
}

void HUDJogShuttleSlider::springBack()
{
    // Already at 0, nothing is redrawn and no action is sent.
    if (doubleValue() == 0)
        return;
    setDoubleValue(0);
    setNeedsDisplay(true);
    // The action is sent after the value is reset, so the target reads 0.
    sendAction();
    noteValueChanged();
}

void HUDJogShuttleSlider::keyUp(const HXEvent& event)
{
    // The spring-back comes before the base handles the key.
    springBack();
    HUDImageSlider::keyUp(event);
}

bool HUDJogShuttleSlider::resignFirstResponder()
{
    // The value is reset even when the base then refuses to give up the focus.
    springBack();
    return HUDImageSlider::resignFirstResponder();
}
