/*
 * Sets up read-only light-grey text for the dark heads-up panels. `HUDTextField` is a plain label,
 * and `HUDTextView` is selectable text that drops its selection on losing focus. When `_hasToggle`
 * is on, holding Control makes the view unselectable and a Control-click posts
 * `HUDTextClickedNotification` with the view as its object.
 */
#include "player/controls/hud_text.h"

#include "platform/basekit/notification_center.h"
#include "platform/winkit/event.h"

HUDTextField::HUDTextField(HXRect frame)
    : HXTextField(frame)
{
    setTextColor(HXColor::colorWithCalibratedWhite(0.9, 1.0));
    setEditable(false);
    setBordered(false);
    // Light text straight on the dark panel: no frame of a field around it.
    setBezeled(false);
    setSelectable(false);
    setDrawsBackground(false);
}

HUDTextView::HUDTextView(HXRect frame)
    : HXTextView(frame)
{
    setEditable(false);
    setSelectable(true);
    setDrawsBackground(false);
    setTextColor(HXColor::colorWithCalibratedWhite(0.9, 1.0));
    // The view is sized to whatever text it holds at construction.
    sizeToFit();
}

bool HUDTextView::resignFirstResponder()
{
    HXTextView::resignFirstResponder();
    // The selection is cleared whatever the base answered, and true is always returned, so the
    // view never refuses to give up the focus.
    setSelectedRange({ 0, 0 });
    return true;
}

void HUDTextView::mouseUp(const HXEvent& event)
{
    HXTextView::mouseUp(event);
    // The notification is posted only when Control is held and `_hasToggle` is on.
    if ((event.modifierFlags() & HXControlKeyMask) && _hasToggle)
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(HUDTextClickedNotification, this));
}

void HUDTextView::flagsChanged(const HXEvent& event)
{
    bool control = (event.modifierFlags() & HXControlKeyMask) != 0;
    // Traced: Control down, toggle on, selectable gives false. Any other case, Control released
    // included, gives true, so without the toggle the view stays selectable.
    setSelectable(!(control && _hasToggle && isSelectable()));
    HXTextView::flagsChanged(event);
}
