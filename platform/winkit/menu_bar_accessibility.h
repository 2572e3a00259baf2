#pragma once
// HXMenuBarAccessibility: the menus of one window's menu bar as elements of the accessibility model, so
// that assistive software finds every menu command. The bar's children are its menus in order (the "»"
// menu last, holding those that do not fit), each with its items as children, submenus nested. An item
// reads as the menu would show it when opened: validated the same way, titled, checked or disabled.
// Pressing an item chooses it as a click does; pressing a menu of the bar opens it as a click does.
//
// While the bar's menus are open, the highlighted item (or the open menu itself when nothing is
// highlighted) is the focused element, and focus notifications follow the highlight; when the menus close
// the focus goes back to where it was. The main menu is shared by every window's bar: each bar keeps
// elements of its own, so that each element has one parent.
#include "platform/winkit/accessibility.h"

#include <memory>

class HXMenu;
class HXMenuItem;
class HXMenuBarView;

class HXMenuBarAccessibility {
public:
    explicit HXMenuBarAccessibility(HXMenuBarView& bar);
    ~HXMenuBarAccessibility();
    HXMenuBarAccessibility(const HXMenuBarAccessibility&) = delete;
    HXMenuBarAccessibility& operator=(const HXMenuBarAccessibility&) = delete;

    // The bar's children: the menus whose titles show, then the "»" menu when some do not fit.
    HXAccessibilityValue::Elements children();
    // The element of the bar's menu whose title is at `pointInBar` (bounds coordinates), or null.
    std::shared_ptr<HXObject> elementAtPoint(HXPoint pointInBar);
    // The element that stands for `item` (of any menu reached from the bar), or for `menu` (the bar for
    // its main menu); null when it is not among the bar's menus.
    std::shared_ptr<HXObject> elementForItem(const HXMenuItem& item);
    std::shared_ptr<HXObject> elementForMenu(const HXMenu& menu);
    // The element with the focus while the menus are open (null when they are closed).
    std::shared_ptr<HXObject> focusedElement() const;

    // Around the bar's menus being open: `overflow` is the menu of the menus that do not fit while it shows.
    void menusWillOpen();
    void setOverflowMenu(const std::shared_ptr<HXMenu>& overflow);
    std::shared_ptr<HXMenu> overflowMenu() const;
    void menusDidClose();

    struct State;

private:
    std::shared_ptr<State> _state;
};
