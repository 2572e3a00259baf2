/*
 * Implements the text field cell: measuring, background and bezel drawing, placeholder display,
 * field-editor setup and accessibility. drawWithFrame paints the frame decoration, then
 * drawInteriorWithFrame draws the text into titleRectForBounds, which sits 2 points inside the
 * drawing rectangle. While the control owning this cell has an editor open, the interior is left
 * to that editor. Accessibility reads and writes the value through the owning control when this is
 * its cell, so what is reported matches what the field shows.
 */
#include "platform/winkit/text_field_cell.h"

#include "platform/drawing/bezier_path.h"
#include "platform/winkit/control.h"
#include "platform/winkit/field_editor.h"
#include "platform/winkit/text_view.h"
#include "platform/winkit/window.h"

#include <algorithm>

// A new cell is editable, selectable, bezeled and left-aligned.
HXTextFieldCell::HXTextFieldCell(std::string text)
    : HXCell(std::move(text))
{
    setEditable(true);
    setSelectable(true);
    setBezeled(true);
    setAlignment(HXLeftTextAlignment);
}

// Each setter calls noteChanged after storing the value, so the change is reported to whatever
// depends on the cell.
void HXTextFieldCell::setPlaceholderString(const std::string& placeholder)
{
    _placeholderString = placeholder;
    noteChanged();
}

void HXTextFieldCell::setDrawsBackground(bool flag)
{
    _drawsBackground = flag;
    noteChanged();
}

void HXTextFieldCell::setBackgroundColor(const HXColor& color)
{
    _backgroundColor = color;
    noteChanged();
}

// Returns the field editor that HXFieldEditor keeps for the control view's window.
std::shared_ptr<HXTextView> HXTextFieldCell::fieldEditorForView(HXView& controlView)
{
    auto window = controlView.window();
    return HXFieldEditor::fieldEditorForWindow(window.get(), true);
}

// Measures the displayed text, else the placeholder, else a single space, so an empty field still
// gets one line's height. It adds 8 to the width, and 8 to the height with a bezel or border (else
// 2). The result is capped by `bounds`, e.g. 50×16 text, bezeled, in a 40-wide bounds gives 40×24.
HXSize HXTextFieldCell::cellSizeForBounds(HXRect bounds) const
{
    HXStringAttributes a;
    a.font = font();
    std::string text = displayedString();
    HXSize size = HXStringDrawing::sizeWithAttributes(text.empty() ? (_placeholderString.empty() ? " " : _placeholderString) : text, a);
    size.width += 8;
    size.height += isBezeled() || isBordered() ? 8 : 2;
    return { std::min(size.width, bounds.size.width), std::min(size.height, bounds.size.height) };
}

HXRect HXTextFieldCell::titleRectForBounds(HXRect bounds) const
{
    return HXInsetRect(drawingRectForBounds(bounds), 2, 0);
}

// A bezeled cell draws its background and border as one panel; the border takes the track colour
// when disabled. Otherwise the background and an optional hairline border are drawn separately.
// The border is inset 0.5 so the one-point line falls inside the frame.
void HXTextFieldCell::drawWithFrame(HXRect cellFrame, HXView& controlView)
{
    if (isBezeled())
        HXControlStyle::drawPanel(cellFrame, _drawsBackground ? _backgroundColor : HXColor::clearColor(),
            isEnabled() ? HXControlStyle::borderColor() : HXControlStyle::trackColor(), 3);
    else {
        if (_drawsBackground) {
            _backgroundColor.setFill();
            HXBezierPath::fillRect(cellFrame);
        }
        if (isBordered()) {
            HXControlStyle::borderColor().setStroke();
            HXBezierPath::strokeRect(HXInsetRect(cellFrame, 0.5, 0.5));
        }
    }
    drawInteriorWithFrame(cellFrame, controlView);
}

void HXTextFieldCell::drawInteriorWithFrame(HXRect cellFrame, HXView& controlView)
{
    // While the field editor is over the text, it draws it. A control that draws other cells too (a
    // table's rows) edits one of them at a time: the others show their text.
    if (auto* control = dynamic_cast<HXControl*>(&controlView);
        control && control->currentEditor() && control->cell().get() == this)
        return;
    // The placeholder is drawn in a light grey so it reads as a hint. Disabled text takes the
    // control style's disabled text colour.
    HXRect r = titleRectForBounds(cellFrame);
    std::string text = displayedString();
    HXStringAttributes a;
    a.font = font();
    a.paragraphStyle = HXParagraphStyle { alignment(), lineBreakMode() };
    if (text.empty()) {
        if (_placeholderString.empty())
            return;
        text = _placeholderString;
        a.foregroundColor = HXColor::colorWithCalibratedWhite(0.62);
    } else
        a.foregroundColor = isEnabled() ? textColor() : HXControlStyle::textColor(false);
    // A field that wraps lays its text out in lines as wide as the field; one that is too short for them
    // shows the first ones.
    const bool wraps
        = lineBreakMode() == HXLineBreakByWordWrapping || lineBreakMode() == HXLineBreakByCharWrapping;
    // Wrapping text is measured as a block at the title width; other text is measured as one line.
    HXRect laidOut = wraps ? HXStringDrawing::boundingRectWithSize(
                         text, { r.size.width, 0 }, HXStringDrawingUsesLineFragmentOrigin, a)
                           : HXRect { {}, HXStringDrawing::sizeWithAttributes(text, a) };
    double h = laidOut.size.height;
    // Too tall to centre: the text is drawn from the top of the title rectangle.
    if (wraps && h > r.size.height) {
        HXStringDrawing::drawInRect(text, r, a);
        return;
    }
    // Otherwise the block is centred vertically, e.g. a title rectangle from y 0 with height 22
    // and text height 16 puts it at y 3.
    double y = HXMidY(r) - h / 2;
    HXStringDrawing::drawInRect(text, { { r.origin.x, y }, { r.size.width, h } }, a);
}

// Runs the base set-up first, then carries this cell's background into the editor so editing looks
// like the field.
void HXTextFieldCell::setUpFieldEditorAttributes(HXTextView& editor)
{
    HXCell::setUpFieldEditorAttributes(editor);
    editor.setDrawsBackground(_drawsBackground);
    editor.setBackgroundColor(_backgroundColor);
    // The window's one field editor also edits secure fields, which set this again.
    editor.setSecure(false);
}

std::vector<std::string> HXTextFieldCell::accessibilityAttributeNames() const
{
    auto names = HXAccessibility::viewAttributeNames();
    names.push_back(HXAccessibilityValueAttribute);
    names.push_back(HXAccessibilityPlaceholderValueAttribute);
    names.push_back(HXAccessibilityHelpAttribute);
    return names;
}

// Editable cells report the text-field role; others report static text.
HXAccessibilityValue HXTextFieldCell::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return isEditable() ? HXAccessibilityTextFieldRole : HXAccessibilityStaticTextRole;
    if (attribute == HXAccessibilityValueAttribute) {
        // A field's own cell reads as the field does; one of a matrix's many reads for itself.
        auto* control = dynamic_cast<HXControl*>(controlView());
        if (control && control->cell().get() == this)
            return control->stringValue();
        return stringValue();
    }
    if (attribute == HXAccessibilityPlaceholderValueAttribute)
        return _placeholderString;
    return HXCell::accessibilityAttributeValue(attribute);
}

bool HXTextFieldCell::accessibilityIsAttributeSettable(const std::string& attribute) const
{
    // Only the value can be set, and only while the cell is editable and enabled.
    return attribute == HXAccessibilityValueAttribute && isEditable() && isEnabled();
}

void HXTextFieldCell::accessibilitySetValue(const HXAccessibilityValue& value, const std::string& attribute)
{
    if (!accessibilityIsAttributeSettable(attribute))
        return;
    // Sets the value through the control when there is one, otherwise on the cell itself.
    if (auto* control = dynamic_cast<HXControl*>(controlView()))
        control->setStringValue(value.stringValue());
    else
        setStringValue(value.stringValue());
}
