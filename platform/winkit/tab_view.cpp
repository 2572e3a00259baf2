/*
 * Implements a tab view and its items. HXTabView keeps an ordered list of HXTabViewItem and one
 * selected item, and only that item's view is its subview, framed to the content rectangle of the
 * current tab type. Each item keeps a back pointer to its tab view, set on insertion and cleared
 * on removal or when the tab view is destroyed; label and view changes reach the tab view through
 * it. Tab rectangles are worked out again from the label widths on every query, so hit testing,
 * drawing and accessibility positions always agree with the current font. A delegate may veto a
 * selection and is told of selections and of changes in the number of items.
 */
#include "platform/winkit/tab_view.h"

#include "platform/drawing/attributed_string.h"
#include "platform/drawing/bezier_path.h"
#include "platform/winkit/application.h"
#include "platform/winkit/cell.h"
#include "platform/winkit/window.h"

#include <algorithm>

// The label starts as the identifier, read from the member rather than from the moved-from
// argument.
HXTabViewItem::HXTabViewItem(std::string identifier)
    : _identifier(std::move(identifier))
    , _label(_identifier)
{
}

void HXTabViewItem::setLabel(const std::string& label)
{
    // The tab widths follow the labels, so the whole strip is redrawn.
    _label = label;
    if (_tabView)
        _tabView->setNeedsDisplay(true);
}

void HXTabViewItem::setView(const std::shared_ptr<HXView>& view)
{
    // Only a view on screen as the selected pane is swapped. Reselecting the same item asks no
    // delegate and posts nothing, but placeSelectedView adds the new view. A background item just
    // keeps the view until it is selected. shared_from_this needs the item to be owned by a
    // shared_ptr.
    bool shown = _view && _view->superview() && _tabView && _tabView->selectedTabViewItem().get() == this;
    if (shown)
        _view->removeFromSuperview();
    _view = view;
    if (shown && _tabView)
        _tabView->selectTabViewItem(std::static_pointer_cast<HXTabViewItem>(shared_from_this()));
}

HXTabState HXTabViewItem::tabState() const
{
    return _tabView && _tabView->selectedTabViewItem().get() == this ? HXSelectedTab : HXBackgroundTab;
}

std::vector<std::string> HXTabViewItem::accessibilityAttributeNames() const
{
    return { HXAccessibilityRoleAttribute, HXAccessibilityRoleDescriptionAttribute, HXAccessibilityTitleAttribute,
        HXAccessibilityParentAttribute, HXAccessibilityWindowAttribute, HXAccessibilityTopLevelUIElementAttribute,
        HXAccessibilityPositionAttribute, HXAccessibilitySizeAttribute, HXAccessibilityEnabledAttribute,
        HXAccessibilitySelectedAttribute };
}

HXAccessibilityValue HXTabViewItem::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityPageTabRole;
    if (attribute == HXAccessibilityRoleDescriptionAttribute)
        return HXAccessibility::roleDescription(HXAccessibilityPageTabRole);
    if (attribute == HXAccessibilityTitleAttribute)
        return _label;
    if (attribute == HXAccessibilityEnabledAttribute)
        return true;
    if (attribute == HXAccessibilitySelectedAttribute)
        return tabState() == HXSelectedTab;
    // The role, title, enabled and selected attributes need no tab view; the rest answer empty
    // without one.
    if (!_tabView)
        return {};
    if (attribute == HXAccessibilityParentAttribute)
        return HXAccessibilityValue::Element(_tabView->weak_from_this().lock());
    if (attribute == HXAccessibilityWindowAttribute || attribute == HXAccessibilityTopLevelUIElementAttribute)
        return HXAccessibilityValue::Element(_tabView->window());
    const auto& items = _tabView->tabViewItems();
    auto index = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.get() == this; });
    // If the item is not found, the index equals the count and rectOfTabAtIndex gives the zero
    // rect.
    HXRect tab = _tabView->rectOfTabAtIndex(long(index - items.begin()));
    if (attribute == HXAccessibilityPositionAttribute)
        return _tabView->window() ? _tabView->convertRectToScreen(tab).origin : HXPoint {};
    if (attribute == HXAccessibilitySizeAttribute)
        return tab.size;
    return {};
}

std::vector<std::string> HXTabViewItem::accessibilityActionNames() const
{
    return { HXAccessibilityPressAction };
}

void HXTabViewItem::accessibilityPerformAction(const std::string& action)
{
    // The lock is null when no shared_ptr owns the item, and then nothing is selected.
    auto self = std::static_pointer_cast<HXTabViewItem>(weak_from_this().lock());
    if (action == HXAccessibilityPressAction && _tabView && self)
        _tabView->selectTabViewItem(self);
}

HXTabView::HXTabView(HXRect frame)
    : HXView(frame)
{
}

HXTabView::~HXTabView()
{
    // Items can outlive the tab view, so their back pointers are cleared.
    for (auto& item : _items)
        item->setTabView(nullptr);
}

void HXTabView::addTabViewItem(const std::shared_ptr<HXTabViewItem>& item) { insertTabViewItem(item, numberOfTabViewItems()); }

void HXTabView::insertTabViewItem(const std::shared_ptr<HXTabViewItem>& item, long index)
{
    // A null item or one already in the list is ignored. The index is clamped: index 10 with 3
    // items inserts at 3, at the end.
    if (!item || indexOfTabViewItem(item) >= 0)
        return;
    index = std::clamp(index, 0L, numberOfTabViewItems());
    item->setTabView(this);
    _items.insert(_items.begin() + index, item);
    // The first item added to an empty view becomes selected, unless the delegate vetoes it.
    if (!_selected)
        selectTabViewItem(item);
    setNeedsDisplay(true);
    if (auto d = delegate())
        d->didChangeNumberOfTabViewItems(*this);
}

void HXTabView::removeTabViewItem(const std::shared_ptr<HXTabViewItem>& item)
{
    long index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    // Clearing _selected first makes the selection below a change from nothing, so the removed
    // pane is not taken off again.
    if (_selected == item) {
        if (item->view())
            item->view()->removeFromSuperview();
        _selected = nullptr;
    }
    item->setTabView(nullptr);
    _items.erase(_items.begin() + index);
    // The neighbour at the same index is chosen, or the last one: removing index 2 of 3 selects
    // the new index 1.
    if (!_selected && !_items.empty())
        selectTabViewItemAtIndex(std::min(index, numberOfTabViewItems() - 1));
    setNeedsDisplay(true);
    if (auto d = delegate())
        d->didChangeNumberOfTabViewItems(*this);
}

long HXTabView::indexOfTabViewItem(const std::shared_ptr<HXTabViewItem>& item) const
{
    auto it = std::find(_items.begin(), _items.end(), item);
    return it == _items.end() ? -1 : long(it - _items.begin());
}

long HXTabView::indexOfTabViewItemWithIdentifier(const std::string& identifier) const
{
    for (size_t i = 0; i < _items.size(); ++i)
        if (_items[i]->identifier() == identifier)
            return long(i);
    return -1;
}

std::shared_ptr<HXTabViewItem> HXTabView::tabViewItemAtIndex(long index) const
{
    return index >= 0 && index < numberOfTabViewItems() ? _items[size_t(index)] : nullptr;
}

bool HXTabView::selectTabViewItem(const std::shared_ptr<HXTabViewItem>& item)
{
    if (!item || indexOfTabViewItem(item) < 0)
        return false;
    auto d = delegate();
    // The delegate is only asked when the item differs from the current one. Reselecting the
    // current item still places its view and redraws.
    if (item != _selected) {
        if (d && !d->shouldSelectTabViewItem(*this, *item))
            return false;
        if (d)
            d->willSelectTabViewItem(*this, *item);
    }
    // The window's focus leaves the pane going away.
    if (_selected && _selected != item && _selected->view()) {
        auto window = this->window();
        auto focus = window ? std::dynamic_pointer_cast<HXView>(window->firstResponder()) : nullptr;
        // Dropping the first responder before its pane leaves the window keeps focus from staying
        // on a view outside the hierarchy.
        if (focus && (focus == _selected->view() || focus->isDescendantOf(*_selected->view())))
            window->makeFirstResponder(nullptr);
        _selected->view()->removeFromSuperview();
    }
    bool changed = item != _selected;
    _selected = item;
    placeSelectedView();
    setNeedsDisplay(true);
    if (changed) {
        if (d)
            d->didSelectTabViewItem(*this, *item);
        HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification);
    }
    return true;
}

bool HXTabView::selectTabViewItemWithIdentifier(const std::string& identifier)
{
    return selectTabViewItemAtIndex(indexOfTabViewItemWithIdentifier(identifier));
}

void HXTabView::selectNextTabViewItem(HXObject*)
{
    // There is no wrap-around. With nothing selected, the index is -1 (items are never null), so
    // next selects index 0 and previous does nothing.
    long index = indexOfTabViewItem(_selected);
    if (index + 1 < numberOfTabViewItems())
        selectTabViewItemAtIndex(index + 1);
}

void HXTabView::selectPreviousTabViewItem(HXObject*)
{
    long index = indexOfTabViewItem(_selected);
    if (index > 0)
        selectTabViewItemAtIndex(index - 1);
}

void HXTabView::placeSelectedView()
{
    // Called after a selection, a frame change or a type change; the view is added only if it is
    // not already a child, and is reframed each time.
    if (!_selected || !_selected->view())
        return;
    auto view = _selected->view();
    if (view->superview().get() != this)
        addSubview(view);
    view->setFrame(contentRect());
}

void HXTabView::setTabViewType(HXTabViewType type)
{
    _type = type;
    placeSelectedView();
    setNeedsDisplay(true);
}

void HXTabView::setFont(const HXFont& font)
{
    _font = font;
    setNeedsDisplay(true);
}

void HXTabView::setControlSize(HXControlSize size)
{
    _controlSize = size;
    // The font's size follows the control size through the system size for it.
    _font = _font.fontWithSize(HXFont::systemFontSizeForControlSize(size));
    setNeedsDisplay(true);
}

void HXTabView::setFrame(HXRect frame)
{
    HXView::setFrame(frame);
    placeSelectedView();
}

HXRect HXTabView::contentRect() const
{
    // For top tabs, the content starts tabHeight into the bounds and is inset by 8. Were tabHeight
    // 24, bounds 300×200 give {8, 32, 284, 160}. The height is clamped at 0 before the inset.
    HXRect b = bounds();
    switch (_type) {
    case HXTopTabsBezelBorder:
        return HXInsetRect({ { b.origin.x, b.origin.y + tabHeight() }, { b.size.width, std::max(0.0, b.size.height - tabHeight()) } }, 8, 8);
    case HXNoTabsNoBorder:
        return b;
    default:
        return HXInsetRect(b, 2, 2);
    }
}

HXRect HXTabView::rectOfTabAtIndex(long index) const
{
    // Only the top-tabs type has tab rects; the other types, and out-of-range indexes, get the
    // zero rect.
    if (_type != HXTopTabsBezelBorder || index < 0 || index >= numberOfTabViewItems())
        return HXZeroRect;
    HXStringAttributes a;
    a.font = _font;
    std::vector<double> widths;
    double total = 0;
    for (const auto& item : _items) {
        // Each tab is its label's width plus 24 of padding.
        widths.push_back(HXStringDrawing::sizeWithAttributes(item->label(), a).width + 24);
        total += widths.back();
    }
    // The tabs are centred along the top edge.
    double x = bounds().origin.x + std::max(0.0, (bounds().size.width - total) / 2);
    for (long i = 0; i < index; ++i)
        x += widths[size_t(i)];
    return { { x, bounds().origin.y + 2 }, { widths[size_t(index)], tabHeight() - 4 } };
}

std::shared_ptr<HXTabViewItem> HXTabView::tabViewItemAtPoint(HXPoint point) const
{
    // The first tab holding the point wins; only top tabs can ever be hit.
    for (long i = 0; i < numberOfTabViewItems(); ++i)
        if (HXMouseInRect(point, rectOfTabAtIndex(i), true))
            return _items[size_t(i)];
    return nullptr;
}

void HXTabView::drawRect(HXRect)
{
    if (_type == HXNoTabsNoBorder)
        return;
    // The panel starts halfway down the tab strip, so the strip sits across its top edge.
    HXRect pane = _type == HXTopTabsBezelBorder
        ? HXRect { { bounds().origin.x, bounds().origin.y + tabHeight() / 2 }, { bounds().size.width, bounds().size.height - tabHeight() / 2 } }
        : bounds();
    HXControlStyle::drawPanel(pane, HXColor::colorWithCalibratedWhite(0, 0.03), HXColor::colorWithCalibratedWhite(0, 0.16), 6);
    if (_type != HXTopTabsBezelBorder || _items.empty())
        return;
    // One segmented strip: the selected segment in the accent colour.
    HXRect strip = HXUnionRect(rectOfTabAtIndex(0), rectOfTabAtIndex(numberOfTabViewItems() - 1));
    HXControlStyle::drawPanel(strip, HXControlStyle::faceColor(), HXControlStyle::borderColor(), 5);
    bool focused = window() && window()->isKeyWindow() && window()->firstResponder().get() == this;
    for (long i = 0; i < numberOfTabViewItems(); ++i) {
        HXRect r = rectOfTabAtIndex(i);
        bool selected = _items[size_t(i)] == _selected;
        // With the clear tint, the selected tab gets the pressed face and plain text instead of
        // the accent.
        bool accent = selected && _tint != HXClearControlTint;
        if (selected || i == _pressed) {
            HXColor fill = accent ? HXControlStyle::accentColor() : HXControlStyle::pressedFaceColor();
            HXControlStyle::drawPanel(HXInsetRect(r, 1, 1), fill, fill, 4);
        } else if (i > 0) {
            HXControlStyle::borderColor().setFill();
            HXBezierPath::fillRect({ { r.origin.x, r.origin.y + 4 }, { 1, r.size.height - 8 } });
        }
        HXStringAttributes a;
        a.font = _font;
        a.foregroundColor = accent ? HXColor::whiteColor() : HXControlStyle::textColor(_tint != HXClearControlTint);
        a.paragraphStyle = HXParagraphStyle { HXCenterTextAlignment, HXLineBreakByTruncatingTail };
        // The text is centred vertically by a line height measured on "Ag", the same for every
        // tab.
        double h = HXStringDrawing::sizeWithAttributes("Ag", a).height;
        HXStringDrawing::drawInRect(_items[size_t(i)]->label(), { { r.origin.x, HXMidY(r) - h / 2 }, { r.size.width, h } }, a);
        // The focus ring appears only while this view is the key window's first responder.
        if (selected && focused)
            HXControlStyle::drawFocusRing(HXInsetRect(r, 1, 1));
    }
}

void HXTabView::setControlTint(HXControlTint tint)
{
    if (tint == _tint)
        return;
    _tint = tint;
    setNeedsDisplay(true);
}

void HXTabView::mouseDown(const HXEvent& event)
{
    // Clicks outside the tabs are ignored; the tab is selected on the press, not on the release.
    HXPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    auto item = tabViewItemAtPoint(p);
    if (!item)
        return;
    selectTabViewItem(item);
}

void HXTabView::keyDown(const HXEvent& event)
{
    // The arrows step one tab without wrapping; other keys go to HXView::keyDown.
    switch (event.firstCharacterIgnoringModifiers()) {
    case HXLeftArrowFunctionKey:
        selectPreviousTabViewItem();
        return;
    case HXRightArrowFunctionKey:
        selectNextTabViewItem();
        return;
    default:
        HXView::keyDown(event);
    }
}

bool HXTabView::acceptsFirstResponderForMouseDown(const HXEvent&) const
{
    // A click only takes focus when full keyboard access is on.
    return acceptsFirstResponder() && HXApplication::isFullKeyboardAccessEnabled();
}

bool HXTabView::becomeFirstResponder()
{
    // Redraws to show the focus ring; resigning redraws to hide it.
    setNeedsDisplay(true);
    return true;
}

bool HXTabView::resignFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

std::vector<std::string> HXTabView::accessibilityAttributeNames() const
{
    auto names = HXAccessibilityElement::accessibilityAttributeNames();
    names.push_back(HXAccessibilityValueAttribute);
    names.push_back(HXAccessibilityTabsAttribute);
    return names;
}

HXAccessibilityValue HXTabView::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityTabGroupRole;
    if (attribute == HXAccessibilityValueAttribute)
        return _selected ? _selected->label() : std::string();
    // The tab items come first in the children; other types report only the base children.
    if (attribute == HXAccessibilityChildrenAttribute && _type == HXTopTabsBezelBorder) {
        // The tabs first, then what the chosen one shows.
        HXAccessibilityValue::Elements children(_items.begin(), _items.end());
        auto shown = HXAccessibilityElement::accessibilityAttributeValue(attribute).elements();
        children.insert(children.end(), shown.begin(), shown.end());
        return children;
    }
    if (attribute == HXAccessibilityTabsAttribute) {
        std::string labels;
        for (const auto& item : _items)
            labels += (labels.empty() ? "" : "\n") + item->label();
        return labels;
    }
    return HXAccessibilityElement::accessibilityAttributeValue(attribute);
}

bool HXTabView::accessibilityIsAttributeSettable(const std::string& attribute) const
{
    return attribute == HXAccessibilityValueAttribute || HXAccessibilityElement::accessibilityIsAttributeSettable(attribute);
}

void HXTabView::accessibilitySetValue(const HXAccessibilityValue& value, const std::string& attribute)
{
    if (attribute != HXAccessibilityValueAttribute) {
        HXAccessibilityElement::accessibilitySetValue(value, attribute);
        return;
    }
    // The first item whose label matches is selected; a value matching no label changes nothing.
    for (const auto& item : _items)
        if (item->label() == value.stringValue()) {
            selectTabViewItem(item);
            return;
        }
}
