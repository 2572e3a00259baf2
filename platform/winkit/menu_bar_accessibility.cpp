/*
 * Builds the accessibility tree for a menu bar view and keeps it in step with live menus. There is
 * one element per top-level menu, one for the "»" menu, and one per shown item of a submenu. Each
 * MenuElement answers attribute queries by reading the current HXMenu state and the bar's layout,
 * and caches nothing but its children and what its item last looked like. State is shared by the
 * elements, which hold it only weakly; it keeps the top-level and overflow elements, the focused
 * element and the notification observers. Between menusWillOpen and menusDidClose, menu tracking
 * notifications move the accessibility focus to the highlighted item or the open menu. When the
 * bar's menus close, a run-loop block hands the focus back to the key window.
 */
#include "platform/winkit/menu_bar_accessibility.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_view.h"
#include "platform/winkit/window.h"

#include <algorithm>

namespace {

// elementForItem climbs one supermenu per call with depth + 1, and past 16 it returns null. A menu
// that is its own ancestor therefore ends the climb instead of recursing without end.
constexpr int kMaxMenuDepth = 16; // deeper than any menu a person could follow; guards a menu in itself

// A title on the one line its row shows it on.
std::string titleOnOneLine(const std::string& title)
{
    std::string line;
    for (size_t i = 0; i < title.size(); ++i) {
        char c = title[i];
        // A "\r\n" pair becomes a single space, because the '\r' is skipped and the '\n' that
        // follows is replaced. For example, "Save\r\nAs" gives "Save As" and "a\tb" gives "a b".
        if (c == '\r' && i + 1 < title.size() && title[i + 1] == '\n')
            continue;
        line += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    return line;
}

// Leaves out null, hidden and alternate entries, so the elements line up with the rows the menu
// shows; an alternate only replaces the row before it while its modifiers are held.
std::vector<std::shared_ptr<HXMenuItem>> shownItems(const HXMenu& menu)
{
    std::vector<std::shared_ptr<HXMenuItem>> items;
    for (const auto& item : menu.itemArray())
        if (item && !item->isHidden() && !item->isAlternate())
            items.push_back(item);
    return items;
}

// The item of the menu above `menu` that opens it.
std::shared_ptr<HXMenuItem> openerOf(const HXMenu& menu)
{
    // Null when the menu has no supermenu, or when no item of the supermenu points at this menu
    // any more. If two items share the submenu, the first one wins.
    auto above = menu.supermenu();
    if (!above)
        return nullptr;
    for (const auto& item : above->itemArray())
        if (item && item->submenu().get() == &menu)
            return item;
    return nullptr;
}

// After a menu was rebuilt (the Window menu is, each time it opens), the item that stands where another
// stood: the same title, action and tag.
std::shared_ptr<HXMenuItem> counterpart(
    const HXMenu& menu, const std::string& title, HXSelector action, long tag)
{
    // The first item matching all three values wins, so two items alike in title, action and tag
    // can't be told apart.
    for (const auto& candidate : menu.itemArray())
        if (candidate && candidate->title() == title && candidate->action() == action
            && candidate->tag() == tag)
            return candidate;
    return nullptr;
}

// Declared ahead because State stores MenuElements before the class is defined below.
class MenuElement;
using MenuElements = std::vector<std::shared_ptr<MenuElement>>;

} // namespace

// Held by shared_ptr so that elements, notification handlers and run-loop blocks can keep weak
// pointers to it and do nothing once it is gone.
struct HXMenuBarAccessibility::State : std::enable_shared_from_this<State> {
    HXMenuBarView* bar = nullptr; // owns this state
    MenuElements topLevel; // one per menu of the main menu, whether its title shows or not
    // Made once by syncTopLevel and kept for the life of the state, so clients see one stable "»"
    // element.
    std::shared_ptr<MenuElement> overflow;
    // Set by setOverflowMenu and cleared by menusDidClose; submenu(), isShowing and isSelected of
    // overflowed menus read it.
    std::weak_ptr<HXMenu> overflowMenu;
    // The element this code last announced as focused; focus() compares against it to post only on
    // a change.
    std::weak_ptr<HXObject> focused;
    // Tokens from menusWillOpen; while the list is non-empty the tracking notifications are
    // observed.
    std::vector<HXObserverToken> observers;
    // Set when the bar's menu closes, and cleared by any later begin or highlight notification.
    // The queued restore runs only if it is still set.
    bool restoringFocus = false;

    std::shared_ptr<HXMenuBarView> barPointer() const
    {
        // Goes through the bar's shared_from_this and casts the result to the view type, for the
        // parent links of the bar's own children.
        return std::static_pointer_cast<HXMenuBarView>(bar->shared_from_this());
    }
    std::shared_ptr<MenuElement> topLevelElement(const HXMenuItem& item);
    void syncTopLevel();
    std::shared_ptr<HXObject> elementForItem(const HXMenuItem& item, int depth);
    std::shared_ptr<HXObject> elementForMenu(const HXMenu& menu, int depth);
    void focus(const std::shared_ptr<HXObject>& element);
    void menuChanged(const std::shared_ptr<HXMenu>& menu, bool ended);
    void restoreFocus();
};

namespace {

// One menu of the bar, the "»" menu, or one item of a menu reached from the bar.
class MenuElement : public HXObject, public HXAccessibilityElement {
public:
    // A null item makes this the "»" element, whose answers come from the bar and the overflow
    // menu rather than from an item.
    MenuElement(const std::shared_ptr<HXMenuBarAccessibility::State>& state, std::shared_ptr<HXMenuItem> item)
        : _state(state)
        , _overflow(item == nullptr)
    {
        if (item)
            rebind(item);
    }

    // The item, or the one that took its place in its menu since.
    std::shared_ptr<HXMenuItem> item() const
    {
        // A live item that still belongs to a menu is returned as is. Otherwise the last known
        // menu is searched for an item with the same title, action and tag, and the element
        // rebinds to it. If none is found, the old pointer comes back, which may be null or an
        // item no longer in any menu.
        auto current = _item.lock();
        if (current && current->menu())
            return current;
        auto menu = _menu.lock();
        if (auto again = menu ? counterpart(*menu, _title, _action, _tag) : nullptr) {
            rebind(again);
            return again;
        }
        return current;
    }
    const std::string& lastTitle() const { return _title; }
    // Const and writing mutable fields because item(), itself const, rebinds when it finds a
    // counterpart.
    void rebind(const std::shared_ptr<HXMenuItem>& item) const
    {
        _item = item;
        _menu = item->menu();
        _title = item->title();
        _action = item->action();
        _tag = item->tag();
    }
    void setParent(const std::shared_ptr<HXObject>& parent) { _parent = parent; }

    // The menu this element opens: an item's submenu, or the "»" menu while it is open.
    std::shared_ptr<HXMenu> submenu() const;
    // The children after they were brought up to date (`validate`: the menu validated first, as it is
    // when it opens; never while it is open, so that what shows is what is read).
    MenuElements children(bool validate);
    // Uses children(false), so finding an element never makes a menu update itself.
    std::shared_ptr<MenuElement> childFor(const HXMenuItem& item);

    std::vector<std::string> accessibilityAttributeNames() const override;
    HXAccessibilityValue accessibilityAttributeValue(const std::string& attribute) const override;
    std::vector<std::string> accessibilityActionNames() const override;
    std::string accessibilityActionDescription(const std::string& action) const override;
    void accessibilityPerformAction(const std::string& action) override;
    // Elements have no sub-parts to hit-test or focus, so both queries answer with the element
    // itself.
    std::shared_ptr<HXObject> accessibilityHitTest(HXPoint) override { return shared_from_this(); }
    std::shared_ptr<HXObject> accessibilityFocusedUIElement() override { return shared_from_this(); }

private:
    // Weak, so elements alive in a client don't keep the state alive; once it is gone, every query
    // answers empty, false or zero.
    std::shared_ptr<HXMenuBarAccessibility::State> state() const { return _state.lock(); }
    bool isTopLevel() const;
    bool isOverflowed() const;
    bool isSeparator() const
    {
        auto i = item();
        return i && i->isSeparatorItem();
    }
    std::string role() const;
    bool isEnabled() const;
    bool isShowing() const;
    bool isSelected() const;
    HXRect screenFrame() const;
    std::shared_ptr<HXObject> parent() const;
    void choose();
    void open();

    std::weak_ptr<HXMenuBarAccessibility::State> _state;
    bool _overflow = false;
    // The item, and what it was as last seen, to know it again after its menu was rebuilt.
    mutable std::weak_ptr<HXMenuItem> _item;
    mutable std::weak_ptr<HXMenu> _menu;
    mutable std::string _title;
    mutable HXSelector _action;
    mutable long _tag = 0;
    std::weak_ptr<HXObject> _parent;
    // Kept so that synced can hand the same element objects back on the next children() call.
    MenuElements _children;
};

// Brings `elements` in step with `items`: an item keeps its element, and an item that replaced one of the
// same title (a menu its delegate rebuilds) takes over that element, so that paths stay as clients knew them.
MenuElements synced(const MenuElements& old, const std::vector<std::shared_ptr<HXMenuItem>>& items,
    const std::shared_ptr<HXMenuBarAccessibility::State>& state)
{
    // Each item is matched in two passes. The first looks for an old element already bound to that
    // very item. The second takes an untaken old element whose item is no longer listed and whose
    // last title is the same, and rebinds it. Only then is a new element made. For example, with
    // old elements for "Minimize" (item M, since destroyed) and "Zoom" (Z), and a new list [Z, M2
    // "Minimize"]: Z keeps its element in the first pass and M2 takes over M's in the second. Old
    // elements left unmatched are dropped.
    MenuElements result;
    std::vector<bool> taken(old.size(), false);
    // Null never counts as listed, so an element whose item has vanished can still be taken over
    // by title.
    auto stillListed = [&](const std::shared_ptr<HXMenuItem>& item) {
        return item && std::find(items.begin(), items.end(), item) != items.end();
    };
    for (const auto& item : items) {
        std::shared_ptr<MenuElement> element;
        for (size_t i = 0; i < old.size() && !element; ++i)
            if (!taken[i] && old[i]->item() == item)
                element = old[i], taken[i] = true;
        for (size_t i = 0; i < old.size() && !element; ++i)
            if (!taken[i] && !stillListed(old[i]->item()) && old[i]->lastTitle() == item->title()) {
                element = old[i], taken[i] = true;
                element->rebind(item);
            }
        if (!element)
            element = std::make_shared<MenuElement>(state, item);
        result.push_back(element);
    }
    return result;
}

std::shared_ptr<HXMenu> MenuElement::submenu() const
{
    // The "»" element opens the overflow menu only while one was set through setOverflowMenu.
    if (_overflow) {
        auto s = state();
        return s ? s->overflowMenu.lock() : nullptr;
    }
    auto i = item();
    return i ? i->submenu() : nullptr;
}

bool MenuElement::isTopLevel() const
{
    auto s = state();
    auto i = item();
    // True for the items of the bar's main menu, whose titles the bar draws.
    return s && i && i->menu() && i->menu() == s->bar->menu();
}

bool MenuElement::isOverflowed() const
{
    auto s = state();
    auto i = item();
    if (!s || !i || !isTopLevel())
        return false;
    // True when the item's index is among the bar's overflow indexes, that is, the menu is reached
    // through "»".
    auto overflowed = s->bar->overflowMenuIndexes();
    return std::find(overflowed.begin(), overflowed.end(), i->menu()->indexOfItem(i)) != overflowed.end();
}

MenuElements MenuElement::children(bool validate)
{
    auto s = state();
    if (!s)
        return {};
    auto self = std::static_pointer_cast<MenuElement>(shared_from_this());
    // The "»" element's children are the top-level elements of the overflowed menus, in the bar's
    // overflow order. Their parent is not set here because parent() works it out for top-level
    // elements.
    if (_overflow) {
        s->syncTopLevel();
        MenuElements list;
        auto m = s->bar->menu();
        for (long index : s->bar->overflowMenuIndexes())
            if (auto element = s->topLevelElement(*m->itemAtIndex(index)))
                list.push_back(element);
        return list;
    }
    auto menu = submenu();
    // A separator or an item without a submenu has no children; the cache is emptied so stale
    // elements are not reused later.
    if (!menu || isSeparator()) {
        _children.clear();
        return {};
    }
    // Only a closed menu is updated, so a menu on the screen is read exactly as it is drawn.
    if (validate && !menu->isShown())
        menu->update();
    _children = synced(_children, shownItems(*menu), s);
    // Set on every call because parent() of a nested element returns this stored link.
    for (auto& child : _children)
        child->setParent(self);
    return _children;
}

std::shared_ptr<MenuElement> MenuElement::childFor(const HXMenuItem& item)
{
    for (auto& child : children(false))
        if (child->item().get() == &item)
            return child;
    return nullptr;
}

std::string MenuElement::role() const
{
    // An element whose item vanished reads as a plain menu item; an item with a submenu reads as a
    // menu.
    if (_overflow)
        return HXAccessibilityMenuRole;
    auto i = item();
    if (!i)
        return HXAccessibilityMenuItemRole;
    if (i->isSeparatorItem())
        return HXAccessibilitySeparatorRole;
    return i->hasSubmenu() ? HXAccessibilityMenuRole : HXAccessibilityMenuItemRole;
}

bool MenuElement::isEnabled() const
{
    // Bar titles and "»" are always enabled. With autoenabling, an item with an action, or one
    // without a submenu, gets what validateItem gives. A submenu item without an action keeps its
    // own enabled flag.
    if (_overflow || isTopLevel())
        return true;
    auto i = item();
    auto menu = i ? i->menu() : nullptr;
    if (!i || !menu || i->isSeparatorItem())
        return false;
    // As the menu validates its items when it opens (the delegate's rebuilding aside).
    if (menu->autoenablesItems() && (i->action() || !i->hasSubmenu()))
        return HXMenu::validateItem(*i);
    return i->isEnabled();
}

bool MenuElement::isShowing() const
{
    auto s = state();
    if (!s)
        return false;
    // Nothing shows while the bar's window is hidden or the bar or an ancestor is hidden. An
    // overflowed top-level menu shows only while the "»" menu is on the screen.
    auto window = s->bar->window();
    if (!window || !window->isVisible() || s->bar->isHiddenOrHasHiddenAncestor())
        return false;
    if (_overflow)
        return !s->bar->overflowMenuIndexes().empty();
    if (isTopLevel()) {
        if (!isOverflowed())
            return true;
        auto more = s->overflowMenu.lock();
        return more && more->isShown();
    }
    auto i = item();
    auto menu = i ? i->menu() : nullptr;
    return menu && menu->isShown();
}

bool MenuElement::isSelected() const
{
    auto s = state();
    if (!s)
        return false;
    // The "»" element is selected while its menu is open, and a bar title while the bar's open
    // index is its own. An overflowed one is selected when the highlighted row of "»" opens the
    // same submenu, since those rows are other items.
    if (_overflow)
        return s->bar->isOverflowOpen();
    auto i = item();
    auto menu = i ? i->menu() : nullptr;
    if (!menu)
        return false;
    if (isTopLevel()) {
        if (!isOverflowed())
            return s->bar->openMenuIndex() == menu->indexOfItem(i);
        auto more = s->overflowMenu.lock();
        auto highlighted = more ? more->highlightedItem() : nullptr;
        return highlighted && highlighted->submenu() == i->submenu();
    }
    return menu->isShown() && menu->highlightedItem() == i;
}

HXRect MenuElement::screenFrame() const
{
    auto s = state();
    if (!s || !s->bar->window())
        return HXZeroRect;
    auto& bar = *s->bar;
    if (_overflow) {
        // The "»" element takes the bar's rect at the first overflowed index, and zero when
        // nothing overflows.
        auto overflowed = bar.overflowMenuIndexes();
        return overflowed.empty() ? HXZeroRect
                                  : bar.convertRectToScreen(bar.rectOfMenuAtIndex(overflowed.front()));
    }
    auto i = item();
    auto menu = i ? i->menu() : nullptr;
    if (!menu)
        return HXZeroRect;
    if (isTopLevel()) {
        if (!isOverflowed())
            return bar.convertRectToScreen(bar.rectOfMenuAtIndex(menu->indexOfItem(i)));
        // Its row in the "»" menu while that shows.
        if (auto more = s->overflowMenu.lock(); more && more->isShown())
            for (const auto& entry : more->itemArray())
                if (entry->submenu() == i->submenu())
                    return more->shownFrameOfItem(*entry);
        return HXZeroRect;
    }
    // shownFrameOfItem gives zero while the item's menu is not on the screen.
    return menu->shownFrameOfItem(*i);
}

std::shared_ptr<HXObject> MenuElement::parent() const
{
    auto s = state();
    if (!s)
        return nullptr;
    // The "»" element hangs off the bar, and a top-level element off "»" or the bar. A nested
    // element returns the link children() stored.
    if (_overflow)
        return s->barPointer();
    if (isTopLevel())
        return isOverflowed() ? std::static_pointer_cast<HXObject>(s->overflow) : s->barPointer();
    return _parent.lock();
}

std::vector<std::string> MenuElement::accessibilityAttributeNames() const
{
    std::vector<std::string> names { HXAccessibilityRoleAttribute, HXAccessibilityRoleDescriptionAttribute,
        HXAccessibilityTitleAttribute, HXAccessibilityParentAttribute, HXAccessibilityChildrenAttribute,
        HXAccessibilityWindowAttribute, HXAccessibilityTopLevelUIElementAttribute,
        HXAccessibilityPositionAttribute, HXAccessibilitySizeAttribute, HXAccessibilityEnabledAttribute,
        HXAccessibilityFocusedAttribute, HXAccessibilitySelectedAttribute, HXAccessibilityShowingAttribute };
    // Menus get Expanded. Items with a key equivalent, and every top-level element for its
    // mnemonic, get the command attributes. Plain items that keep state get the mark.
    auto i = item();
    if (role() == HXAccessibilityMenuRole)
        names.push_back(HXAccessibilityExpandedAttribute);
    if (i && (!i->keyEquivalent().empty() || isTopLevel())) {
        names.push_back(HXAccessibilityMenuItemCmdCharAttribute);
        names.push_back(HXAccessibilityMenuItemCmdModifiersAttribute);
    }
    if (i && i->keepsState() && role() == HXAccessibilityMenuItemRole)
        names.push_back(HXAccessibilityMenuItemMarkCharAttribute);
    return names;
}

HXAccessibilityValue MenuElement::accessibilityAttributeValue(const std::string& attribute) const
{
    auto s = state();
    auto i = item();
    // With no state, or an item that vanished (outside "»"), every attribute is empty.
    if (!s || (!i && !_overflow))
        return {};
    if (attribute == HXAccessibilityRoleAttribute)
        return role();
    if (attribute == HXAccessibilityRoleDescriptionAttribute)
        return HXAccessibility::roleDescription(role());
    if (attribute == HXAccessibilityTitleAttribute) {
        if (_overflow)
            return HXMenuBarView::overflowTitle();
        // Top-level titles come from the bar so they read as drawn there; other titles are
        // flattened to one line.
        return isTopLevel() ? HXMenuBarView::titleOfMenuItem(*i) : titleOnOneLine(i->title());
    }
    if (attribute == HXAccessibilityParentAttribute)
        return parent();
    if (attribute == HXAccessibilityChildrenAttribute) {
        HXAccessibilityValue::Elements list;
        // children() refreshes the cache, hence the const_cast; passing true validates closed
        // menus before they are read.
        for (auto& child : const_cast<MenuElement*>(this)->children(true))
            list.push_back(child);
        return list;
    }
    if (attribute == HXAccessibilityWindowAttribute || attribute == HXAccessibilityTopLevelUIElementAttribute)
        return HXAccessibilityValue::Element(s->bar->window());
    if (attribute == HXAccessibilityPositionAttribute)
        return screenFrame().origin;
    if (attribute == HXAccessibilitySizeAttribute)
        return screenFrame().size;
    if (attribute == HXAccessibilityEnabledAttribute)
        return isEnabled();
    if (attribute == HXAccessibilityFocusedAttribute)
        return s->focused.lock().get() == this;
    if (attribute == HXAccessibilitySelectedAttribute)
        return isSelected();
    if (attribute == HXAccessibilityShowingAttribute)
        return isShowing();
    if (attribute == HXAccessibilityExpandedAttribute && role() == HXAccessibilityMenuRole) {
        auto menu = submenu();
        return _overflow ? s->bar->isOverflowOpen() : menu && menu->isShown();
    }
    if (i
        && (attribute == HXAccessibilityMenuItemCmdCharAttribute
            || attribute == HXAccessibilityMenuItemCmdModifiersAttribute)) {
        if (isTopLevel()) {
            // The mnemonic: Alt and the letter open it.
            char letter = s->bar->mnemonicOfMenuAtIndex(i->menu()->indexOfItem(i));
            if (!letter)
                return {};
            if (attribute == HXAccessibilityMenuItemCmdCharAttribute)
                return std::string(1, letter);
            return long(HXAlternateKeyMask);
        }
        // A submenu item reports no key equivalent, even when it has one.
        if (i->keyEquivalent().empty() || i->hasSubmenu())
            return {};
        if (attribute == HXAccessibilityMenuItemCmdCharAttribute)
            return i->keyEquivalent();
        return long(i->keyEquivalentModifierMask());
    }
    if (attribute == HXAccessibilityMenuItemMarkCharAttribute && i && i->keepsState())
        return i->state() == HXOnState ? "\u2713" : "";
    return {};
}

std::vector<std::string> MenuElement::accessibilityActionNames() const
{
    // A submenu opens with its menu, from the keys or the pointer; the menus of the bar open by themselves.
    if (_overflow || isTopLevel() || role() == HXAccessibilityMenuItemRole)
        return { HXAccessibilityPressAction };
    return {};
}

std::string MenuElement::accessibilityActionDescription(const std::string& action) const
{
    if (action == HXAccessibilityPressAction)
        return role() == HXAccessibilityMenuRole ? "open the menu" : "choose the item";
    return HXAccessibilityElement::accessibilityActionDescription(action);
}

void MenuElement::accessibilityPerformAction(const std::string& action)
{
    if (action != HXAccessibilityPressAction)
        return;
    auto s = state();
    if (!s)
        return;
    // Menus that are open close first; the request is carried out once their tracking has ended.
    if (s->bar->hasOpenMenu()) {
        // The press is queued on the main run loop with no delay, in default and modal-panel
        // modes. If menus are still open when it runs, it closes them and queues itself again.
        // Holding only a weak pointer, it does nothing once the element is gone.
        s->bar->closeMenus();
        std::weak_ptr<HXObject> weak = shared_from_this();
        HXRunLoop::main().perform(
            [weak] {
                if (auto self = std::static_pointer_cast<MenuElement>(weak.lock()))
                    self->accessibilityPerformAction(HXAccessibilityPressAction);
            },
            0, { HXDefaultRunLoopMode, HXModalPanelRunLoopMode });
        return;
    }
    // Bar titles and "»" open; other items are chosen.
    if (_overflow || isTopLevel())
        open();
    else
        choose();
}

void MenuElement::open()
{
    auto s = state();
    auto i = item();
    if (!s)
        return;
    // Opens the "»" menu, or the bar's menu at this item's index; nothing happens when the item
    // has left the bar.
    if (_overflow)
        s->bar->openOverflowMenu();
    else if (i && i->menu())
        s->bar->openMenuOfItemAtIndex(i->menu()->indexOfItem(i));
}

void MenuElement::choose()
{
    auto i = item();
    auto menu = i ? i->menu() : nullptr;
    if (!menu) {
        HXBeep();
        return;
    }
    // The validation the menu does when it opens, then what a click on the item does.
    menu->update();
    i = item();
    long index = i ? menu->indexOfItem(i) : -1;
    // Beeps rather than acting for disabled, hidden, separator and submenu items.
    if (index < 0 || !i->isEnabled() || i->isHidden() || i->isSeparatorItem() || i->hasSubmenu()) {
        HXBeep();
        return;
    }
    menu->performActionForItemAtIndex(index);
}

} // namespace

// MARK: The bar's tree

std::shared_ptr<MenuElement> HXMenuBarAccessibility::State::topLevelElement(const HXMenuItem& item)
{
    // Matches by identity, so it is null for items syncTopLevel left out (hidden, or without a
    // submenu).
    for (auto& element : topLevel)
        if (element->item().get() == &item)
            return element;
    return nullptr;
}

void HXMenuBarAccessibility::State::syncTopLevel()
{
    // Only visible items with a submenu count as bar menus.
    std::vector<std::shared_ptr<HXMenuItem>> items;
    if (auto m = bar->menu())
        for (const auto& item : m->itemArray())
            if (item && item->hasSubmenu() && !item->isHidden())
                items.push_back(item);
    topLevel = synced(topLevel, items, shared_from_this());
    if (!overflow)
        overflow = std::make_shared<MenuElement>(shared_from_this(), nullptr);
}

std::shared_ptr<HXObject> HXMenuBarAccessibility::State::elementForItem(const HXMenuItem& item, int depth)
{
    // Resolves an item by walking up its menus. An item of the bar's menu maps to its top-level
    // element, and a row of "»" to the top-level element with the same submenu. Any other item
    // goes through the element of the item that opens its menu, then childFor. For example, an
    // item of a submenu of the Window menu climbs to the Window title first, then comes back down
    // one level at a time.
    auto menu = item.menu();
    if (!menu || depth > kMaxMenuDepth)
        return nullptr;
    auto main = bar->menu();
    if (menu == main) {
        syncTopLevel();
        return topLevelElement(item);
    }
    if (auto more = overflowMenu.lock(); more && menu == more) {
        // A row of the "»" menu stands for the menu of the bar it opens.
        syncTopLevel();
        for (auto& element : topLevel)
            if (auto own = element->item(); own && own->submenu() == item.submenu())
                return element;
        return nullptr;
    }
    auto opener = openerOf(*menu);
    auto above
        = opener ? std::dynamic_pointer_cast<MenuElement>(elementForItem(*opener, depth + 1)) : nullptr;
    return above ? above->childFor(item) : nullptr;
}

std::shared_ptr<HXObject> HXMenuBarAccessibility::State::elementForMenu(const HXMenu& menu, int depth)
{
    // The bar's own menu maps to the bar view and the "»" menu to its element. Any other menu maps
    // to the element of its opener, with no extra depth, since the menu itself adds no level.
    if (bar->menu().get() == &menu)
        return barPointer();
    if (auto more = overflowMenu.lock(); more.get() == &menu) {
        syncTopLevel();
        return overflow;
    }
    auto opener = openerOf(menu);
    return opener ? elementForItem(*opener, depth) : nullptr;
}

// MARK: Focus while the menus are open

void HXMenuBarAccessibility::State::focus(const std::shared_ptr<HXObject>& element)
{
    // Null and repeats are ignored, so the notification is posted once per change.
    if (!element || element == focused.lock())
        return;
    focused = element;
    HXAccessibility::postNotification(*element, HXAccessibilityFocusedUIElementChangedNotification);
}

void HXMenuBarAccessibility::State::menuChanged(const std::shared_ptr<HXMenu>& menu, bool ended)
{
    // Begin and highlight notifications focus the highlighted item's element, or the menu's
    // element when nothing is highlighted. On an end notification, the focus moves to the
    // supermenu if that is still shown.
    if (!menu)
        return;
    auto shown = menu;
    if (ended) {
        // A submenu closed: the focus goes back to the menu it came from, while that shows.
        auto above = menu->supermenu();
        // The bar's menu as supermenu means a top-level menu closed, as does a missing or hidden
        // supermenu.
        if (!above || !above->isShown() || above == bar->menu()) {
            // The bar's menu closed: the next one may open at once (Left, Right); if none does, the focus
            // goes back to where it was.
            restoringFocus = true;
            std::weak_ptr<State> weak = shared_from_this();
            HXRunLoop::main().perform([weak] {
                if (auto self = weak.lock(); self && self->restoringFocus)
                    self->restoreFocus();
            });
            return;
        }
        shown = above;
    }
    // Any later begin or highlight cancels a restore still queued.
    restoringFocus = false;
    if (auto highlighted = shown->highlightedItem())
        focus(elementForItem(*highlighted, 0));
    else
        focus(elementForMenu(*shown, 0));
}

void HXMenuBarAccessibility::State::restoreFocus()
{
    restoringFocus = false;
    // Does nothing if the menus never took the focus or a menu is open again. Otherwise it forgets
    // the menus' focus and announces the window's own.
    if (!focused.lock() || bar->hasOpenMenu())
        return;
    focused.reset();
    // The focus as it was: in the key window (a panel the chosen command opened, say), else the bar's.
    std::shared_ptr<HXWindow> window;
    if (HXApplication::hasSharedApplication())
        window = HXApplication::sharedApplication()->keyWindow();
    if (!window)
        window = bar->window();
    if (!window)
        return;
    if (auto element = HXAccessibility::focusedUIElement(*window))
        HXAccessibility::postNotification(*element, HXAccessibilityFocusedUIElementChangedNotification);
}

// MARK: HXMenuBarAccessibility

HXMenuBarAccessibility::HXMenuBarAccessibility(HXMenuBarView& bar)
    : _state(std::make_shared<State>())
{
    _state->bar = &bar;
}

HXMenuBarAccessibility::~HXMenuBarAccessibility()
{
    // Clearing restoringFocus makes a restore already queued do nothing, should State outlive this
    // object.
    menusDidClose();
    _state->restoringFocus = false;
}

HXAccessibilityValue::Elements HXMenuBarAccessibility::children()
{
    // The bar's shown titles in its order, then "»" only while some menu overflows.
    _state->syncTopLevel();
    HXAccessibilityValue::Elements list;
    auto m = _state->bar->menu();
    if (!m)
        return list;
    for (long index : _state->bar->shownMenuIndexes())
        if (auto element = _state->topLevelElement(*m->itemAtIndex(index)))
            list.push_back(element);
    if (!_state->bar->overflowMenuIndexes().empty())
        list.push_back(_state->overflow);
    return list;
}

std::shared_ptr<HXObject> HXMenuBarAccessibility::elementAtPoint(HXPoint pointInBar)
{
    auto& bar = *_state->bar;
    // Points are in the bar's coordinates. The element without an item, the "»" one, is tested
    // against the rect of the first overflowed menu.
    for (auto& child : children()) {
        auto element = std::static_pointer_cast<MenuElement>(child);
        auto item = element->item();
        auto m = bar.menu();
        HXRect rect = item && m ? bar.rectOfMenuAtIndex(m->indexOfItem(item))
                                : bar.rectOfMenuAtIndex(bar.overflowMenuIndexes().front());
        if (HXMouseInRect(pointInBar, rect, bar.isFlipped()))
            return element;
    }
    return nullptr;
}

std::shared_ptr<HXObject> HXMenuBarAccessibility::elementForItem(const HXMenuItem& item)
{
    return _state->elementForItem(item, 0);
}

std::shared_ptr<HXObject> HXMenuBarAccessibility::elementForMenu(const HXMenu& menu)
{
    return _state->elementForMenu(menu, 0);
}

std::shared_ptr<HXObject> HXMenuBarAccessibility::focusedElement() const
{
    return _state->focused.lock();
}

void HXMenuBarAccessibility::menusWillOpen()
{
    // Observing once is enough; later calls before menusDidClose return at once. A null object
    // means every menu's tracking notifications arrive.
    if (!_state->observers.empty())
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    std::weak_ptr<State> weak = _state;
    // Makes a handler per notification, with `ended` telling a close from a begin or highlight. It
    // holds State weakly so the notification center does not keep it alive.
    auto on = [weak](bool ended) {
        return [weak, ended](const HXNotification& note) {
            if (auto self = weak.lock())
                self->menuChanged(note.objectAs<HXMenu>(), ended);
        };
    };
    _state->observers.push_back(center.addObserver(HXMenuDidBeginTrackingNotification, nullptr, on(false)));
    _state->observers.push_back(center.addObserver(HXMenuDidHighlightItemNotification, nullptr, on(false)));
    _state->observers.push_back(center.addObserver(HXMenuDidEndTrackingNotification, nullptr, on(true)));
}

void HXMenuBarAccessibility::setOverflowMenu(const std::shared_ptr<HXMenu>& overflow)
{
    _state->overflowMenu = overflow;
}

std::shared_ptr<HXMenu> HXMenuBarAccessibility::overflowMenu() const
{
    return _state->overflowMenu.lock();
}

void HXMenuBarAccessibility::menusDidClose()
{
    // Removes the observers and forgets the overflow menu; the focused element is left as it is.
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : _state->observers)
        center.removeObserver(token);
    _state->observers.clear();
    _state->overflowMenu.reset();
}
