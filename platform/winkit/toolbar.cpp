/*
 * Keeps a toolbar's items, selection and display mode, and draws them and turns clicks, arrow keys
 * and accessibility presses into item actions. reload and insertItemWithItemIdentifier take items
 * from the delegate and accept only allowed identifiers not already present; each item holds a raw
 * back pointer to its toolbar, which is cleared whenever the item leaves or the toolbar is
 * destroyed. The selection is kept as an identifier and is dropped when its item goes.
 * HXToolbarView lays items out left to right and routes input through performItemAction, which
 * selects selectable items and then sends the action to the item's target or through the
 * application.
 */
#include "platform/winkit/toolbar.h"

#include "platform/drawing/attributed_string.h"
#include "platform/drawing/bezier_path.h"
#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/cell.h"
#include "platform/winkit/event.h"
#include "platform/winkit/window.h"

#include <algorithm>

namespace {

// Layout metrics in view points. height() and itemRects() derive from them; for example,
// icon-and-label mode is 32 + 2*8 + 11 + 6 = 65 high.
constexpr double kIconSize = 32;
constexpr double kMinItemWidth = 56;
constexpr double kItemPadding = 8;
constexpr double kLabelFontSize = 11;

// `enabled` only picks the normal or disabled label color. itemRects measures with true, so an
// item's width does not change when it is enabled or disabled.
HXStringAttributes labelAttributes(bool enabled)
{
    HXStringAttributes attributes;
    attributes.font = HXFont::systemFontOfSize(kLabelFontSize);
    attributes.foregroundColor = HXControlStyle::textColor(enabled);
    return attributes;
}

// Linear membership test used for the delegate's identifier lists.
bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// ---- Items ----

std::vector<std::string> HXToolbarItem::accessibilityAttributeNames() const
{
    // Position and size come from the toolbar's view layout, so both are zero while the toolbar is
    // hidden or its view is not in a window.
    return { HXAccessibilityRoleAttribute, HXAccessibilityRoleDescriptionAttribute, HXAccessibilityTitleAttribute,
        HXAccessibilityHelpAttribute, HXAccessibilityEnabledAttribute, HXAccessibilityParentAttribute,
        HXAccessibilityWindowAttribute, HXAccessibilityPositionAttribute, HXAccessibilitySizeAttribute };
}

HXAccessibilityValue HXToolbarItem::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityButtonRole;
    if (attribute == HXAccessibilityRoleDescriptionAttribute)
        return HXAccessibility::roleDescription(HXAccessibilityButtonRole);
    if (attribute == HXAccessibilityTitleAttribute)
        return _label;
    if (attribute == HXAccessibilityHelpAttribute)
        return _toolTip;
    if (attribute == HXAccessibilityEnabledAttribute)
        return _enabled;
    // A null element once the item has been removed or its toolbar destroyed, since both of those
    // clear _toolbar.
    if (attribute == HXAccessibilityParentAttribute)
        return HXAccessibilityValue::Element(_toolbar ? _toolbar->shared_from_this() : nullptr);
    // The toolbar answers the window attribute with its own window.
    if (attribute == HXAccessibilityWindowAttribute)
        return _toolbar ? _toolbar->accessibilityAttributeValue(attribute) : HXAccessibilityValue {};
    if (attribute == HXAccessibilityPositionAttribute || attribute == HXAccessibilitySizeAttribute) {
        HXRect frame = _toolbar ? _toolbar->screenRectOfItem(*this) : HXZeroRect;
        if (attribute == HXAccessibilityPositionAttribute)
            return frame.origin;
        return frame.size;
    }
    return {};
}

std::vector<std::string> HXToolbarItem::accessibilityActionNames() const
{
    // Press is offered only while enabled; performItemAction also refuses disabled items.
    return _enabled ? std::vector<std::string> { HXAccessibilityPressAction } : std::vector<std::string> {};
}

void HXToolbarItem::accessibilityPerformAction(const std::string& action)
{
    // Goes through the identifier so that the toolbar's lookup and enabled check apply.
    if (action == HXAccessibilityPressAction && _toolbar)
        _toolbar->performItemAction(_identifier);
}

// ---- Toolbar ----

HXToolbar::HXToolbar(std::string identifier)
    : _identifier(std::move(identifier))
{
}

HXToolbar::~HXToolbar()
{
    // Items are shared and can outlive the toolbar; clearing the back pointer stops them from
    // reaching a destroyed toolbar.
    for (auto& item : _items)
        item->_toolbar = nullptr;
}

void HXToolbar::setDelegate(const std::shared_ptr<HXToolbarDelegate>& delegate)
{
    // Setting a delegate rebuilds the items at once and discards the previous ones.
    _delegate = delegate;
    reload();
}

void HXToolbar::reload()
{
    // Old items are detached before the list is cleared, so that copies held elsewhere no longer
    // point here.
    for (auto& item : _items)
        item->_toolbar = nullptr;
    _items.clear();
    if (auto delegate = _delegate.lock()) {
        auto allowed = delegate->toolbarAllowedItemIdentifiers(*this);
        for (const auto& identifier : delegate->toolbarDefaultItemIdentifiers(*this)) {
            // Defaults missing from the allowed list are skipped, and a repeated identifier keeps
            // only its first place: defaults {A, B, A} give A, B.
            if (!contains(allowed, identifier) || itemWithIdentifier(identifier))
                continue;
            // A delegate that returns no item for an identifier simply leaves it out.
            if (auto item = delegate->toolbarItemForItemIdentifier(*this, identifier, true)) {
                item->_toolbar = this;
                _items.push_back(item);
            }
        }
    }
    // The selection survives a reload only if its item came back.
    if (!_selected.empty() && !itemWithIdentifier(_selected))
        _selected.clear();
    itemsChanged();
}

std::shared_ptr<HXToolbarItem> HXToolbar::itemWithIdentifier(const std::string& identifier) const
{
    for (const auto& item : _items)
        if (item->itemIdentifier() == identifier)
            return item;
    return nullptr;
}

void HXToolbar::insertItemWithItemIdentifier(const std::string& identifier, long index)
{
    auto delegate = _delegate.lock();
    // The same rules as reload: without a delegate, or for an identifier that is not allowed or
    // already present, nothing is inserted.
    if (!delegate || !contains(delegate->toolbarAllowedItemIdentifiers(*this), identifier) || itemWithIdentifier(identifier))
        return;
    auto item = delegate->toolbarItemForItemIdentifier(*this, identifier, true);
    if (!item)
        return;
    item->_toolbar = this;
    // Out-of-range indexes are clamped: with 3 items, -5 inserts at the front and 99 at the end
    // (index 3).
    index = std::clamp<long>(index, 0, long(_items.size()));
    _items.insert(_items.begin() + index, item);
    itemsChanged();
}

void HXToolbar::removeItemAtIndex(long index)
{
    if (index < 0 || index >= long(_items.size()))
        return;
    // Removing the selected item also clears the selection.
    if (_items[size_t(index)]->itemIdentifier() == _selected)
        _selected.clear();
    _items[size_t(index)]->_toolbar = nullptr;
    _items.erase(_items.begin() + index);
    itemsChanged();
}

void HXToolbar::setSelectedItemIdentifier(const std::string& identifier)
{
    // An empty identifier clears the selection. Any other identifier must name a present item that
    // the delegate lists as selectable; otherwise the call is ignored and the old selection stays.
    if (identifier.empty()) {
        _selected.clear();
    } else {
        auto delegate = _delegate.lock();
        if (!delegate || !itemWithIdentifier(identifier)
            || !contains(delegate->toolbarSelectableItemIdentifiers(*this), identifier))
            return;
        _selected = identifier;
    }
    if (_view)
        _view->setNeedsDisplay(true);
}

void HXToolbar::setVisible(bool flag)
{
    if (flag == _visible)
        return;
    // Read before the change; it is 0 when hidden, so the window is given the height the toolbar
    // took up before.
    double oldHeight = _visible ? height() : 0;
    _visible = flag;
    if (_window)
        _window->toolbarHeightDidChange(oldHeight);
}

void HXToolbar::setDisplayMode(HXToolbarDisplayMode mode)
{
    if (mode == _displayMode)
        return;
    // Captured before the mode changes, because height() reads _displayMode.
    double oldHeight = _visible ? height() : 0;
    _displayMode = mode;
    if (_window)
        _window->toolbarHeightDidChange(oldHeight);
    if (_view)
        _view->setNeedsDisplay(true);
}

double HXToolbar::height() const
{
    switch (_displayMode) {
    case HXToolbarDisplayModeIconOnly:
        // 32 + 16 = 48. Label-only is a fixed 28.
        return kIconSize + 2 * kItemPadding;
    case HXToolbarDisplayModeLabelOnly:
        return 28;
    default:
        return kIconSize + 2 * kItemPadding + kLabelFontSize + 6;
    }
}

void HXToolbar::itemsChanged()
{
    if (_view)
        _view->setNeedsDisplay(true);
}

void HXToolbar::validateVisibleItems()
{
    auto app = HXApplication::sharedApplication();
    for (auto& item : _items) {
        // Items without an action keep their enabled state as it is.
        if (!item->action()) {
            continue;
        }
        auto target = item->target();
        // An explicit target validates the item itself; otherwise the application looks up a
        // receiver for the action with the item as sender. With no receiver the item is disabled.
        HXObject* receiver = target ? target.get() : app->targetForAction(item->action(), nullptr, item.get());
        bool enabled = receiver && receiver->validateUserInterfaceItem(*item);
        // Redraws only when the state actually flips.
        if (enabled != item->isEnabled()) {
            item->setEnabled(enabled);
            itemsChanged();
        }
    }
}

bool HXToolbar::performItemAction(const std::string& identifier)
{
    auto item = itemWithIdentifier(identifier);
    if (!item || !item->isEnabled())
        return false;
    // A selectable item is selected before its action runs, and stays selected even when it has no
    // action and false is returned.
    if (auto delegate = _delegate.lock(); delegate && contains(delegate->toolbarSelectableItemIdentifiers(*this), identifier))
        setSelectedItemIdentifier(identifier);
    if (!item->action())
        return false;
    if (auto target = item->target())
        return target->performAction(item->action(), item.get());
    // With no target of its own, the action is sent through the application with a null target and
    // the item as sender.
    return HXApplication::sharedApplication()->sendAction(item->action(), nullptr, item.get());
}

std::shared_ptr<HXToolbarView> HXToolbar::toolbarView()
{
    // Created once, on first request; the view keeps a raw pointer to this toolbar.
    if (!_view)
        _view = std::make_shared<HXToolbarView>(this);
    return _view;
}

std::vector<std::string> HXToolbar::accessibilityAttributeNames() const
{
    return { HXAccessibilityRoleAttribute, HXAccessibilityRoleDescriptionAttribute, HXAccessibilityChildrenAttribute,
        HXAccessibilityParentAttribute, HXAccessibilityWindowAttribute, HXAccessibilityPositionAttribute,
        HXAccessibilitySizeAttribute };
}

HXRect HXToolbar::screenRectOfItem(const HXToolbarItem& item) const
{
    // The rects come from itemRects, in the same order as _items, so an item's index picks its
    // rect.
    if (!_view || !_view->window() || !_visible)
        return HXZeroRect;
    auto rects = _view->itemRects();
    for (size_t i = 0; i < _items.size() && i < rects.size(); ++i)
        if (_items[i].get() == &item)
            return _view->convertRectToScreen(rects[i]);
    return HXZeroRect;
}

HXAccessibilityValue HXToolbar::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityToolbarRole;
    if (attribute == HXAccessibilityRoleDescriptionAttribute)
        return HXAccessibility::roleDescription(HXAccessibilityToolbarRole);
    if (attribute == HXAccessibilityChildrenAttribute) {
        // Children in item order.
        HXAccessibilityValue::Elements children(_items.begin(), _items.end());
        return children;
    }
    if (attribute == HXAccessibilityParentAttribute || attribute == HXAccessibilityWindowAttribute)
        return HXAccessibilityValue::Element(_window ? _window->shared_from_this() : nullptr);
    if (attribute == HXAccessibilityPositionAttribute || attribute == HXAccessibilitySizeAttribute) {
        // The whole view's bounds in screen coordinates, or zero when the toolbar is hidden or its
        // view has no window.
        HXRect frame = _view && _view->window() && _visible ? _view->convertRectToScreen(_view->bounds()) : HXZeroRect;
        if (attribute == HXAccessibilityPositionAttribute)
            return frame.origin;
        return frame.size;
    }
    return {};
}

// ---- The view ----

HXToolbarView::HXToolbarView(HXToolbar* toolbar)
    : HXView(HXZeroRect)
    , _toolbar(toolbar)
{
    // The width follows the superview, and the min-Y margin is flexible.
    setAutoresizingMask(HXViewWidthSizable | HXViewMinYMargin);
}

std::vector<HXRect> HXToolbarView::itemRects() const
{
    std::vector<HXRect> rects;
    if (!_toolbar)
        return rects;
    // Items start 8 in, 2 apart, each at least 56 wide and, when labels show, the label width plus
    // 16. A 70-wide label gives 86, so the next item starts at 8 + 86 + 2 = 96. Heights are inset
    // by 2 at each edge and never negative.
    double x = kItemPadding;
    double h = bounds().size.height;
    for (const auto& item : _toolbar->items()) {
        double width = kMinItemWidth;
        if (_toolbar->displayMode() != HXToolbarDisplayModeIconOnly)
            width = std::max(width, HXStringDrawing::sizeWithAttributes(item->label(), labelAttributes(true)).width + 2 * kItemPadding);
        rects.push_back({ { x, 2 }, { width, std::max(0.0, h - 4) } });
        x += width + 2;
    }
    return rects;
}

void HXToolbarView::drawRect(HXRect)
{
    HXRect b = bounds();
    HXControlStyle::faceColor().setFill();
    HXBezierPath::fillRect(b);
    HXControlStyle::borderColor().setStroke();
    // The half-point offset puts the one-point border line on a pixel row along the origin.y edge.
    HXBezierPath::strokeLineFromPoint({ b.origin.x, b.origin.y + 0.5 }, { HXMaxX(b), b.origin.y + 0.5 });
    if (!_toolbar)
        return;
    auto rects = itemRects();
    const auto& items = _toolbar->items();
    auto mode = _toolbar->displayMode();
    // The focus ring is drawn only while this view is the key window's first responder.
    bool focused = window() && window()->isKeyWindow() && window()->firstResponder().get() == this;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = *items[i];
        HXRect r = rects[i];
        if (item.itemIdentifier() == _toolbar->selectedItemIdentifier()) {
            HXControlStyle::drawPanel(r, HXControlStyle::pressedFaceColor(), HXControlStyle::borderColor());
            if (focused)
                HXControlStyle::drawFocusRing(HXInsetRect(r, 1, 1));
        }
        if (mode != HXToolbarDisplayModeLabelOnly && item.image()) {
            // A 32-point icon, centred horizontally and ending 6 points short of the rect's max Y;
            // disabled items draw it at 40% opacity.
            HXRect icon { { HXMidX(r) - kIconSize / 2, HXMaxY(r) - kItemPadding + 2 - kIconSize }, { kIconSize, kIconSize } };
            item.image()->drawInRect(icon, HXZeroRect, HXCompositeSourceOver, item.isEnabled() ? 1.0 : 0.4);
        }
        if (mode != HXToolbarDisplayModeIconOnly) {
            auto attributes = labelAttributes(item.isEnabled());
            HXSize size = HXStringDrawing::sizeWithAttributes(item.label(), attributes);
            // Label-only mode centres the label vertically; otherwise it sits 2 points in from the
            // rect's origin.y edge.
            double y = mode == HXToolbarDisplayModeLabelOnly ? HXMidY(r) - size.height / 2 : r.origin.y + 2;
            HXStringDrawing::drawAtPoint(item.label(), { HXMidX(r) - size.width / 2, y }, attributes);
        }
    }
}

void HXToolbarView::mouseDown(const HXEvent& event)
{
    if (!_toolbar)
        return;
    // The click's window location is converted to view coordinates before hit-testing the item
    // rects.
    HXPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    auto rects = itemRects();
    const auto& items = _toolbar->items();
    for (size_t i = 0; i < rects.size() && i < items.size(); ++i)
        if (HXPointInRect(p, rects[i])) {
            // Keep the item alive through its action (which may rebuild the toolbar).
            auto item = items[i];
            // A click on a disabled item does nothing, because performItemAction refuses it.
            _toolbar->performItemAction(item->itemIdentifier());
            return;
        }
}

// ---- Keyboard ----

namespace {

std::vector<std::string> selectableIdentifiers(HXToolbar& toolbar)
{
    auto delegate = toolbar.delegate();
    return delegate ? delegate->toolbarSelectableItemIdentifiers(toolbar) : std::vector<std::string>();
}

} // namespace

bool HXToolbarView::acceptsFirstResponder() const
{
    // Focus is accepted only while the toolbar is visible and at least one present item is
    // selectable.
    if (!_toolbar || !_toolbar->isVisible())
        return false;
    auto selectable = selectableIdentifiers(*_toolbar);
    const auto& items = _toolbar->items();
    return std::any_of(items.begin(), items.end(),
        [&](const auto& item) { return contains(selectable, item->itemIdentifier()); });
}

bool HXToolbarView::acceptsFirstResponderForMouseDown(const HXEvent&) const
{
    // A click takes focus only when full keyboard access is on.
    return acceptsFirstResponder() && HXApplication::isFullKeyboardAccessEnabled();
}

bool HXToolbarView::becomeFirstResponder()
{
    // Redraws to show or hide the focus ring around the selected item.
    setNeedsDisplay(true);
    return true;
}

bool HXToolbarView::resignFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

void HXToolbarView::keyDown(const HXEvent& event)
{
    char32_t key = event.firstCharacterIgnoringModifiers();
    // Only the left and right arrows are handled here; every other key goes to HXView::keyDown.
    long step = key == HXLeftArrowFunctionKey ? -1 : key == HXRightArrowFunctionKey ? 1 : 0;
    if (!_toolbar || step == 0) {
        HXView::keyDown(event);
        return;
    }
    // Keeps this view alive while the action runs.
    auto keep = shared_from_this();
    auto selectable = selectableIdentifiers(*_toolbar);
    // Copied: the item's action may rebuild the toolbar.
    auto items = _toolbar->items();
    long count = long(items.size());
    long at = -1;
    for (long i = 0; i < count; ++i)
        if (items[size_t(i)]->itemIdentifier() == _toolbar->selectedItemIdentifier())
            at = i;
    // With no selection, right starts before the first item and left after the last: with 4 items
    // and step -1, at = 4 and the scan visits 3, 2, 1, 0.
    if (at < 0)
        at = step > 0 ? -1 : count;
    // Disabled and unselectable items are skipped. The first match is performed, which selects it
    // and runs its action.
    for (long i = at + step; i >= 0 && i < count; i += step) {
        const auto& item = items[size_t(i)];
        if (item->isEnabled() && contains(selectable, item->itemIdentifier())) {
            _toolbar->performItemAction(item->itemIdentifier());
            setNeedsDisplay(true);
            return;
        }
    }
    // At either end the selection stays.
}
