/*
 * Provides a pop-up button drawn only as a picture that fills its bounds, with a focus ring when
 * it shows keyboard focus. Its cell reports a localized description to accessibility in place of a
 * value, so the menu's current item is not read out.
 */
#include "player/controls/image_pop_up_button.h"

#include "platform/drawing/image.h"
#include "platform/winkit/cell.h"
#include "player/controls/accessibility_additions.h"

#include <algorithm>

std::vector<std::string> ImagePopUpButtonCell::accessibilityAttributeNames() const
{
    auto names = HXPopUpButtonCell::accessibilityAttributeNames();
    // Every copy of the value attribute is removed, and the description is added only when the
    // base list lacks it, so it appears once.
    names.erase(
        std::remove(names.begin(), names.end(), std::string(HXAccessibilityValueAttribute)), names.end());
    if (std::find(names.begin(), names.end(), HXAccessibilityDescriptionAttribute) == names.end())
        names.push_back(HXAccessibilityDescriptionAttribute);
    return names;
}

HXAccessibilityValue ImagePopUpButtonCell::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityDescriptionAttribute)
        return MVPAccessibility::localizedString("mvpAXURLPopupButtonValue");
    // An empty value is returned even when asked directly, matching the list above.
    if (attribute == HXAccessibilityValueAttribute)
        return {};
    return HXPopUpButtonCell::accessibilityAttributeValue(attribute);
}

ImagePopUpButton::ImagePopUpButton(HXRect frame)
    : HXPopUpButton(frame, false)
{
    auto cell = std::make_shared<ImagePopUpButtonCell>();
    // The pop-up button's own cell is replaced, so the accessibility answers above are the ones
    // used.
    setCell(cell);
}

void ImagePopUpButton::setImage(std::shared_ptr<HXImage> image)
{
    _image = std::move(image);
    // Drawn upright in the button's own coordinates.
    if (_image)
        _image->setFlipped(isFlipped());
    setNeedsDisplay(true);
}

void ImagePopUpButton::drawRect(HXRect)
{
    // The image is stretched to the whole bounds; with no image, only the focus ring can be drawn.
    if (_image)
        _image->drawInRect(bounds(), HXZeroRect, HXCompositeSourceOver, 1.0);
    // Reached with Tab, it shows that Space opens it.
    if (showsKeyboardFocus())
        HXControlStyle::drawFocusRing(HXInsetRect(bounds(), 2, 2));
}
