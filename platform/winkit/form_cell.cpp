/*
 * HXFormCell is a text field cell with a title drawn to its left, and the field takes the
 * remaining width. The title's width comes from one of three places: an explicit width, the
 * enclosing HXForm's widest title (which lets a form's rows line up), or the title's own measured
 * width. Each setter calls noteChanged() after storing its value.
 */
#include "platform/winkit/form_cell.h"

#include "platform/winkit/form.h"

#include <algorithm>
#include <cmath>

HXFormCell::HXFormCell(std::string title)
    : HXTextFieldCell()
{
    HXCell::setTitle(std::move(title));
}

double HXFormCell::titleWidth() const
{
    // A negative _titleWidth means automatic. The dynamic_cast yields null when the control view
    // is not an HXForm, and then the title's own width is used.
    if (_titleWidth >= 0)
        return _titleWidth;
    if (auto* form = dynamic_cast<HXForm*>(controlView()))
        return form->widestTitleWidth();
    return naturalTitleWidth();
}

double HXFormCell::naturalTitleWidth() const
{
    // An empty title takes no room, not even the gap. Otherwise, text 47.3 wide becomes ceil(47.3)
    // = 48 plus titleGap.
    if (title().empty())
        return 0;
    HXStringAttributes a;
    a.font = _titleFont;
    return std::ceil(HXStringDrawing::sizeWithAttributes(title(), a).width) + titleGap;
}

double HXFormCell::titleWidth(HXSize size) const
{
    // max(0, width) keeps the upper bound from going negative, so a zero or negative size gives a
    // title width of 0.
    return std::clamp(titleWidth(), 0.0, std::max(0.0, size.width));
}

void HXFormCell::setTitleWidth(double width)
{
    // Any negative width becomes -1, which hands the width back to the automatic choice.
    _titleWidth = width < 0 ? -1 : width;
    noteChanged();
}

void HXFormCell::setTitleFont(const HXFont& font)
{
    _titleFont = font;
    noteChanged();
}

void HXFormCell::setTitleAlignment(HXTextAlignment alignment)
{
    _titleAlignment = alignment;
    noteChanged();
}

HXRect HXFormCell::fieldFrameForBounds(HXRect bounds) const
{
    // Example: bounds at x = 10 with width 200 and a title width of 60 give a field at x = 70 with
    // width 140.
    double title = titleWidth(bounds.size);
    HXRect field = bounds;
    field.origin.x += title;
    field.size.width = std::max(0.0, bounds.size.width - title);
    return field;
}

HXSize HXFormCell::cellSizeForBounds(HXRect bounds) const
{
    // The field is measured with a width of 1e9 so that its natural width is not limited. The sum
    // with the title is then capped at the width that bounds allows.
    HXSize field = HXTextFieldCell::cellSizeForBounds({ bounds.origin, { 1e9, bounds.size.height } });
    return { std::min(bounds.size.width, titleWidth() + field.width), field.height };
}

void HXFormCell::drawWithFrame(HXRect cellFrame, HXView& controlView)
{
    double width = titleWidth(cellFrame.size);
    // The title rect is width minus titleGap wide and centred vertically, which leaves the gap
    // empty before the field. The field is drawn even when the title is not.
    if (width > titleGap && !title().empty()) {
        HXStringAttributes a;
        a.font = _titleFont;
        a.foregroundColor = HXControlStyle::textColor(isEnabled());
        a.paragraphStyle = HXParagraphStyle { _titleAlignment, HXLineBreakByTruncatingTail };
        double h = HXStringDrawing::sizeWithAttributes(title(), a).height;
        HXRect r { { cellFrame.origin.x, HXMidY(cellFrame) - h / 2 }, { width - titleGap, h } };
        HXStringDrawing::drawInRect(title(), r, a);
    }
    HXTextFieldCell::drawWithFrame(fieldFrameForBounds(cellFrame), controlView);
}

HXAccessibilityValue HXFormCell::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityTitleAttribute)
        return title();
    // Read after the title, what the field shows ("Current", "12.5").
    if (attribute == HXAccessibilityDescriptionAttribute)
        return stringValue();
    return HXTextFieldCell::accessibilityAttributeValue(attribute);
}
