/*
 * Implements the playhead knob: time changes and steps go to the media source, and each is
 * followed by an accessibility value-change notification. The knob caches whether the source's
 * media view is its window's first responder. While the knob is in a window, it refreshes that
 * flag on the window's did-update notification. Drawing picks a lit or unlit image from that flag
 * and from the knob's own focus. The observer is added in viewWillMoveToWindow and removed there
 * or in the destructor, so the knob holds at most one token at a time.
 */
#include "player/timeline/slider_playhead_button.h"

#include "platform/drawing/image.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/application.h"
#include "platform/winkit/window.h"
#include "player/timeline/slider_geometry.h"
#include "player/timeline/slider_media_source_protocol.h"

bool MVPIsFullKeyboardAccessEnabled()
{
    return HXApplication::isFullKeyboardAccessEnabled();
}

MVPSliderPlayheadButton::MVPSliderPlayheadButton(
    HXRect frame, MVPSliderMediaSourceProtocol* source, unsigned style)
    : HXButton(frame)
    , _style(style)
{
    setBordered(false);
    setMediaSource(source);
}

MVPSliderPlayheadButton::~MVPSliderPlayheadButton()
{
    if (_windowUpdateObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_windowUpdateObserver);
}

void MVPSliderPlayheadButton::setMediaSource(MVPSliderMediaSourceProtocol* source)
{
    _mediaSource = source;
    // Outside a window this caches false, because mediaViewIsFirstResponderOf has no window to
    // ask.
    _mediaSourceViewIsFirstResponder = mediaViewIsFirstResponderOf(window().get());
}

void MVPSliderPlayheadButton::setStyle(unsigned style)
{
    _style = style;
    setNeedsDisplay(true);
}

// ---- Time operations

MVTime MVPSliderPlayheadButton::currentTime() const
{
    return _mediaSource ? _mediaSource->currentTime() : MVZeroTime;
}

void MVPSliderPlayheadButton::setCurrentTime(MVTime time)
{
    if (_mediaSource)
        _mediaSource->setCurrentTime(time);
    // Posted even without a source, so assistive tools still re-read the value.
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

void MVPSliderPlayheadButton::stepForward()
{
    if (_mediaSource)
        _mediaSource->stepForward();
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

void MVPSliderPlayheadButton::stepBackward()
{
    if (_mediaSource)
        _mediaSource->stepBackward();
    HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
}

// ---- Focus

bool MVPSliderPlayheadButton::mediaViewIsFirstResponderOf(const HXWindow* window) const
{
    if (!window || !_mediaSource)
        return false;
    auto view = _mediaSource->mediaView();
    // A source that has no media view counts as not focused.
    return view && window->firstResponder() == std::static_pointer_cast<HXResponder>(view);
}

void MVPSliderPlayheadButton::viewWillMoveToWindow(HXWindow* newWindow)
{
    auto& center = HXNotificationCenter::defaultCenter();
    if (_windowUpdateObserver) {
        center.removeObserver(_windowUpdateObserver);
        _windowUpdateObserver = 0;
    }
    if (newWindow) {
        _mediaSourceViewIsFirstResponder = mediaViewIsFirstResponderOf(window().get());
        // The block captures a raw this, which is why every move and the destructor remove the
        // token first; a zero token means none is held.
        _windowUpdateObserver = center.addObserver(this, HXWindowDidUpdateNotification, newWindow,
            [this](const HXNotification&) { windowDidUpdate(); });
    }
    HXButton::viewWillMoveToWindow(newWindow);
}

void MVPSliderPlayheadButton::windowDidUpdate()
{
    bool focused = mediaViewIsFirstResponderOf(window().get());
    // Redraws only when the flag flips, so updates that leave the focus unchanged cost no drawing.
    if (focused != _mediaSourceViewIsFirstResponder) {
        _mediaSourceViewIsFirstResponder = focused;
        setNeedsDisplay(true);
    }
}

void MVPSliderPlayheadButton::keyDown(const HXEvent& event)
{
    // Space skips HXButton's key handling, so it never presses the knob, and goes to HXControl's
    // handling instead.
    if (event.firstCharacterIgnoringModifiers() == U' ') {
        HXControl::keyDown(event);
        return;
    }
    HXButton::keyDown(event);
}

bool MVPSliderPlayheadButton::becomeFirstResponder()
{
    // The base's answer is ignored: the knob always reports that it took the focus, and it redraws
    // to light up.
    HXButton::becomeFirstResponder();
    setNeedsDisplay(true);
    return true;
}

bool MVPSliderPlayheadButton::resignFirstResponder()
{
    // Redraws to change the lit state, but passes on the base's answer.
    bool resigned = HXButton::resignFirstResponder();
    setNeedsDisplay(true);
    return resigned;
}

// ---- Drawing

bool MVPSliderPlayheadButton::isLit() const
{
    auto w = window();
    if (w && w->firstResponder().get() == static_cast<const HXResponder*>(this))
        return true;
    // With full keyboard access, only the knob's own focus lights it. Without it, the movie view's
    // focus lights it too.
    return !MVPIsFullKeyboardAccessEnabled() && _mediaSourceViewIsFirstResponder;
}

std::string MVPSliderPlayheadButton::imageName() const
{
    // The full-screen style has a single image, whatever the focus.
    if (_style == MVPSliderGeometry::kFullScreenStyle)
        return "FSLCDSliderPlayHead.tif";
    return isLit() ? "LCDSliderPlayHeadOn.tif" : "LCDSliderPlayHeadOff.tif";
}

void MVPSliderPlayheadButton::drawRect(HXRect)
{
    auto image = HXImage::imageNamed(imageName());
    // A missing image leaves the knob undrawn, and it is not opaque.
    if (!image)
        return;
    // Matches the view's flipping so the image keeps its orientation in either coordinate system.
    image->setFlipped(isFlipped());
    image->drawInRect(bounds(), HXZeroRect, HXCompositeSourceOver, 1);
}
