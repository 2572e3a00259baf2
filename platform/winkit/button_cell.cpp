/*
 * Button behaviour and drawing on top of the generic cell: a button type decides whether a click
 * toggles the state, whether alternate title and image show, and whether the cell draws as a small
 * mark (box or circle) with its title beside it or as a bezel. The shown title and image chosen by
 * shownTitle and shownImage feed both the drawing and the accessibility title, so they stay the
 * same. mouseUpInside applies the state change of a click, including turning off radio siblings.
 * The bezel fill, the white text drawn on it and the focus-ring line follow the same default-or-on
 * conditions, so those tests have to change together.
 */
#include "platform/winkit/button_cell.h"

#include "platform/drawing/bezier_path.h"
#include "platform/drawing/image.h"
#include "platform/winkit/button.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/view.h"

#include <algorithm>

HXButtonCell::HXButtonCell(std::string title)
    : HXCell(std::move(title))
{
    // The setBordered call also clears the bezel flag kept by the base cell.
    setBordered(true);
    setAlignment(HXCenterTextAlignment);
}

void HXButtonCell::setButtonType(HXButtonType type)
{
    _buttonType = type;
    // Mark types draw their mark and title inside the frame without a bezel, so the border goes
    // and the title aligns left; switching back to another type does not restore either.
    if (isMarkType()) {
        setBordered(false);
        setAlignment(HXLeftTextAlignment);
    }
    noteChanged();
}

// These are the types whose click advances the state through setNextState in mouseUpInside; the
// same test decides whether a value is offered to accessibility.
bool HXButtonCell::toggles() const
{
    switch (_buttonType) {
    case HXPushOnPushOffButton:
    case HXToggleButton:
    case HXSwitchButton:
    case HXRadioButton:
    case HXOnOffButton:
        return true;
    default:
        return false;
    }
}

void HXButtonCell::setTitle(const std::string& title)
{
    HXCell::setTitle(title);
    // The object value mirrors the title, so stringValue and the base cell's text paths read the
    // title too.
    HXCell::setObjectValue(HXPropertyList(title));
}

void HXButtonCell::setImage(std::shared_ptr<HXImage> image)
{
    HXCell::setImage(std::move(image));
    // The first image picks a position only while none is set: image-only when there is no title
    // yet, else image left. A title set later leaves image-only in place.
    if (_imagePosition == HXNoImage)
        _imagePosition = title().empty() ? HXImageOnly : HXImageLeft;
}

void HXButtonCell::setAlternateTitle(const std::string& title)
{
    _alternateTitle = title;
    noteChanged();
}

void HXButtonCell::setAlternateImage(std::shared_ptr<HXImage> image)
{
    _alternateImage = std::move(image);
    noteChanged();
}

void HXButtonCell::setImagePosition(HXCellImagePosition position)
{
    _imagePosition = position;
    noteChanged();
}

void HXButtonCell::setBezelStyle(HXBezelStyle style)
{
    _bezelStyle = style;
    noteChanged();
}

void HXButtonCell::setTransparent(bool flag)
{
    _transparent = flag;
    noteChanged();
}

void HXButtonCell::setKeyEquivalent(const std::string& key)
{
    _keyEquivalent = key;
    noteChanged();
}

std::string HXButtonCell::shownTitle() const
{
    // Only a momentary-change button while pressed, or a toggle button while on, shows the
    // alternate title, and only when that title is not empty; e.g. a toggle button that is on with
    // an empty alternate title still shows its title.
    bool alternate = (_buttonType == HXMomentaryChangeButton && isHighlighted())
        || (_buttonType == HXToggleButton && state() == HXOnState);
    return alternate && !_alternateTitle.empty() ? _alternateTitle : title();
}

std::shared_ptr<HXImage> HXButtonCell::shownImage() const
{
    // Unlike the title, the alternate image also shows for an on push-on-push-off button.
    bool alternate = (_buttonType == HXMomentaryChangeButton && isHighlighted())
        || ((_buttonType == HXToggleButton || _buttonType == HXPushOnPushOffButton) && state() == HXOnState);
    return alternate && _alternateImage ? _alternateImage : image();
}

void HXButtonCell::mouseUpInside()
{
    // A radio click always sets on rather than advancing, so clicking a radio that is already on
    // keeps it on.
    if (_buttonType == HXRadioButton) {
        setState(HXOnState);
        // Radio buttons side by side with the same action form one group: only one is on.
        auto* view = controlView();
        // Without a control view or a superview there is no group to clear; the cell just stays
        // on.
        auto parent = view ? view->superview() : nullptr;
        if (!parent)
            return;
        for (const auto& sibling : parent->subviews()) {
            auto* button = dynamic_cast<HXButton*>(sibling.get());
            // Only other radio buttons in the same superview are looked at; other views and this
            // cell's own view are skipped.
            if (!button || button == view || button->buttonCell()->buttonType() != HXRadioButton)
                continue;
            if (button->action() == action())
                button->setState(HXOffState);
        }
        return;
    }
    if (toggles())
        setNextState();
}

HXRect HXButtonCell::markRect(HXRect frame) const
{
    // The mark is a 14-point square 2 points in from the left edge, centred vertically; for a
    // frame at (0,0) sized 100×20 it is (2,3) sized 14×14.
    double side = 14;
    return { { frame.origin.x + 2, HXMidY(frame) - side / 2 }, { side, side } };
}

// A mark type needs 22 points (2 inset, 14 mark, 6 gap, matching markRect and the text offset in
// drawInteriorWithFrame) plus the title width, and at least 18 high. An image-only button takes
// the image's size. Otherwise a bordered title of 40×16 gives 68×24 (28 wide padding, minimum 24
// high), and an image adds its width plus 4. The result never exceeds the bounds.
HXSize HXButtonCell::cellSizeForBounds(HXRect bounds) const
{
    HXStringAttributes a;
    a.font = font();
    HXSize text = title().empty() ? HXSize {} : HXStringDrawing::sizeWithAttributes(title(), a);
    HXSize size;
    if (isMarkType())
        size = { 22 + text.width, std::max(18.0, text.height + 2) };
    else if (_imagePosition == HXImageOnly && image())
        size = image()->size();
    else {
        size = { text.width + (isBordered() ? 28 : 8), std::max(isBordered() ? 24.0 : 18.0, text.height + 6) };
        if (image() && _imagePosition != HXNoImage)
            size.width += image()->size().width + 4;
    }
    size.width = std::min(size.width, bounds.size.width);
    size.height = std::min(size.height, bounds.size.height);
    return size;
}

void HXButtonCell::drawWithFrame(HXRect cellFrame, HXView& controlView)
{
    // A transparent button draws nothing at all, neither bezel nor title nor image.
    if (_transparent)
        return;
    if (isBordered() && !isMarkType()) {
        // A momentary-change button shows a press through its alternate title and image, so its
        // bezel does not darken.
        bool pressed = isHighlighted() && _buttonType != HXMomentaryChangeButton;
        bool on = state() == HXOnState && (_buttonType == HXPushOnPushOffButton || _buttonType == HXOnOffButton);
        // A key equivalent of a return makes the default button, filled with the accent colour
        // while enabled, as is an on push-on-push-off or on-off button.
        bool isDefault = _keyEquivalent == "\r";
        HXColor fill = pressed ? HXControlStyle::pressedFaceColor()
            : (isDefault && isEnabled()) || on ? HXControlStyle::accentColor()
                                               : HXControlStyle::faceColor();
        HXColor stroke = (isDefault && isEnabled()) || on ? HXControlStyle::accentColor().colorWithAlphaComponent(0.9)
                                                          : HXControlStyle::borderColor();
        // The panel is inset 1 point, and a rounded bezel gets one point more corner radius than
        // the style's value.
        double radius = _bezelStyle == HXRoundedBezelStyle ? HXControlStyle::cornerRadius + 1 : 2;
        HXControlStyle::drawPanel(HXInsetRect(cellFrame, 1, 1), fill, stroke, radius);
    }
    drawInteriorWithFrame(cellFrame, controlView);
}

void HXButtonCell::drawInteriorWithFrame(HXRect cellFrame, HXView& controlView)
{
    (void)controlView;
    bool enabled = isEnabled();
    HXStringAttributes a;
    a.font = font();
    // White text is used exactly where drawWithFrame fills with the accent colour and not with the
    // pressed face, so the title stays readable on the fill.
    bool onAccent = isBordered() && !isMarkType() && enabled && !isHighlighted()
        && (_keyEquivalent == "\r" || (state() == HXOnState && (_buttonType == HXPushOnPushOffButton || _buttonType == HXOnOffButton)));
    a.foregroundColor = onAccent ? HXColor::whiteColor() : HXControlStyle::textColor(enabled);
    if (isMarkType()) {
        HXRect mark = markRect(cellFrame);
        // Mixed counts as on here, so a mixed box gets the accent fill and then the bar drawn
        // below.
        bool on = state() != HXOffState;
        HXColor fill = on && enabled ? HXControlStyle::accentColor() : HXControlStyle::faceColor();
        if (isHighlighted())
            fill = on ? HXControlStyle::accentColor().colorWithAlphaComponent(0.7) : HXControlStyle::pressedFaceColor();
        HXColor stroke = on && enabled ? HXControlStyle::accentColor() : HXControlStyle::borderColor();
        if (_buttonType == HXRadioButton) {
            // The circle is inset half a point so its 1-point stroke stays inside the mark; the
            // inner dot, inset 4.5 points, is 5 points across on a 14-point mark.
            auto circle = HXBezierPath::bezierPathWithOvalInRect(HXInsetRect(mark, 0.5, 0.5));
            fill.setFill();
            circle.fill();
            stroke.setStroke();
            circle.stroke();
            if (on) {
                HXColor::whiteColor().setFill();
                HXBezierPath::bezierPathWithOvalInRect(HXInsetRect(mark, 4.5, 4.5)).fill();
            }
        } else {
            HXControlStyle::drawPanel(mark, fill, stroke, 3);
            if (state() == HXMixedState) {
                HXColor::whiteColor().setFill();
                // The mixed bar is 2 points high and 6 points narrower than the mark, centred
                // vertically.
                HXBezierPath::fillRect({ { mark.origin.x + 3, HXMidY(mark) - 1 }, { mark.size.width - 6, 2 } });
            } else if (on) {
                auto check = HXBezierPath::bezierPath();
                bool flipped = controlView.isFlipped();
                // The check is given in fractions of the mark with y going up; in a flipped view
                // the fractions are mirrored so the check keeps its shape.
                auto at = [&](double fx, double fy) {
                    double y = flipped ? mark.origin.y + mark.size.height * (1 - fy) : mark.origin.y + mark.size.height * fy;
                    return HXPoint { mark.origin.x + mark.size.width * fx, y };
                };
                check.moveToPoint(at(0.22, 0.52));
                check.lineToPoint(at(0.42, 0.30));
                check.lineToPoint(at(0.78, 0.72));
                check.setLineWidth(2);
                HXColor::whiteColor().setStroke();
                check.stroke();
            }
        }
        a.paragraphStyle = HXParagraphStyle { HXLeftTextAlignment, lineBreakMode() };
        // The title starts 6 points after the mark; its width never goes below zero in a narrow
        // frame.
        HXRect text { { HXMaxX(mark) + 6, cellFrame.origin.y }, { std::max(0.0, HXMaxX(cellFrame) - HXMaxX(mark) - 6), cellFrame.size.height } };
        // An empty title is measured as a space so the line still gets the font's height and stays
        // centred.
        double h = HXStringDrawing::sizeWithAttributes(title().empty() ? " " : title(), a).height;
        HXStringDrawing::drawInRect(title(), { { text.origin.x, HXMidY(text) - h / 2 }, { text.size.width, h } }, a);
        return;
    }
    // Bordered buttons keep their content 6 points in from the left and right edges.
    HXRect content = HXInsetRect(cellFrame, isBordered() ? 6 : 0, 0);
    auto picture = shownImage();
    if (picture && _imagePosition != HXNoImage) {
        HXSize s = picture->size();
        HXRect imageRect;
        // Image-only, overlapping, or title-less images are scaled down to fit the content (never
        // up) and centred; only an overlapping image with a title goes on to draw the title over
        // it.
        if (_imagePosition == HXImageOnly || _imagePosition == HXImageOverlaps || shownTitle().empty()) {
            double scale = std::min({ 1.0, s.width > 0 ? content.size.width / s.width : 1, s.height > 0 ? content.size.height / s.height : 1 });
            HXSize fitted { s.width * scale, s.height * scale };
            imageRect = HXIntegralRect({ { HXMidX(content) - fitted.width / 2, HXMidY(content) - fitted.height / 2 }, fitted });
            picture->drawInRect(imageRect, HXZeroRect, HXCompositeSourceOver, enabled ? 1.0 : 0.5);
            if (_imagePosition == HXImageOnly || shownTitle().empty())
                return;
        } else {
            // A left or right image keeps its natural size and the title area shrinks by its width
            // plus a 4-point gap; a disabled button draws its image at half opacity.
            imageRect = HXIntegralRect({ { content.origin.x, HXMidY(content) - s.height / 2 }, s });
            if (_imagePosition == HXImageRight)
                imageRect.origin.x = HXMaxX(content) - s.width;
            picture->drawInRect(imageRect, HXZeroRect, HXCompositeSourceOver, enabled ? 1.0 : 0.5);
            if (_imagePosition == HXImageLeft)
                content = { { HXMaxX(imageRect) + 4, content.origin.y }, { HXMaxX(content) - HXMaxX(imageRect) - 4, content.size.height } };
            else if (_imagePosition == HXImageRight)
                content.size.width -= s.width + 4;
        }
    }
    // The title's alignment comes from the cell but is cut at the tail when too long, whatever
    // line-break mode is set.
    a.paragraphStyle = HXParagraphStyle { alignment(), HXLineBreakByTruncatingTail };
    std::string text = shownTitle();
    double h = HXStringDrawing::sizeWithAttributes(text.empty() ? " " : text, a).height;
    HXStringDrawing::drawInRect(text, { { content.origin.x, HXMidY(content) - h / 2 }, { content.size.width, h } }, a);
}

void HXButtonCell::drawFocusRingMaskWithFrame(HXRect cellFrame, HXView& controlView)
{
    if (isMarkType()) {
        // A mark type rings only its mark: radius 7 makes a circle around the 14-point radio, 3
        // matches the box's panel radius.
        HXControlStyle::drawFocusRing(markRect(cellFrame), _buttonType == HXRadioButton ? 7 : 3);
        return;
    }
    // A button filled with the accent colour (the default one) would hide a ring of that colour: a white
    // line inside its edge shows it has the keys.
    bool filled = isBordered() && isEnabled()
        && (_keyEquivalent == "\r" || (state() == HXOnState && (_buttonType == HXPushOnPushOffButton || _buttonType == HXOnOffButton)));
    // The white line is inset 1.5 points, inside the 1-point panel inset, with the same corner
    // radius the bezel uses less one.
    if (filled) {
        double radius = _bezelStyle == HXRoundedBezelStyle ? HXControlStyle::cornerRadius : 1;
        auto path = HXBezierPath::bezierPathWithRoundedRect(HXInsetRect(cellFrame, 1.5, 1.5), radius, radius);
        HXColor::whiteColor().colorWithAlphaComponent(0.9).setStroke();
        path.setLineWidth(1.5);
        path.stroke();
    }
    HXCell::drawFocusRingMaskWithFrame(cellFrame, controlView);
}

std::vector<std::string> HXButtonCell::accessibilityAttributeNames() const
{
    auto names = HXAccessibility::viewAttributeNames();
    names.push_back(HXAccessibilityTitleAttribute);
    names.push_back(HXAccessibilityHelpAttribute);
    // Buttons that neither toggle nor draw a mark have no value, so it is left out of the list.
    if (isMarkType() || toggles())
        names.push_back(HXAccessibilityValueAttribute);
    return names;
}

HXAccessibilityValue HXButtonCell::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute) {
        // A switch reads as a check box; every other non-radio type reads as a plain button.
        if (_buttonType == HXSwitchButton)
            return HXAccessibilityCheckBoxRole;
        if (_buttonType == HXRadioButton)
            return HXAccessibilityRadioButtonRole;
        return HXAccessibilityButtonRole;
    }
    if (attribute == HXAccessibilityValueAttribute) {
        if (!isMarkType() && !toggles())
            return {};
        // Mixed is reported as 2; off and on pass the state number through.
        return state() == HXMixedState ? 2 : state();
    }
    if (attribute == HXAccessibilityTitleAttribute)
        return shownTitle();
    return HXCell::accessibilityAttributeValue(attribute);
}

std::vector<std::string> HXButtonCell::accessibilityActionNames() const { return { HXAccessibilityPressAction }; }

void HXButtonCell::accessibilityPerformAction(const std::string& action)
{
    if (action != HXAccessibilityPressAction)
        return;
    // A press goes through the matrix when the cell lives in one, else through the control so it
    // highlights and sends as a click would, else through the cell alone.
    if (auto* matrix = dynamic_cast<HXMatrix*>(controlView()))
        matrix->accessibilityPressCell(*this);
    else if (auto* control = dynamic_cast<HXControl*>(controlView()))
        control->performClick(nullptr);
    else
        performClick(nullptr);
}
