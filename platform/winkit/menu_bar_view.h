#pragma once
// HXMenuBarView: the application's main menu drawn as a bar at the top of a document window. A click on a
// title opens that menu below it. To assistive software it is a menu bar with the menus as its children
// (menu_bar_accessibility.h).
#include "platform/winkit/accessibility.h"
#include "platform/winkit/view.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HXMenu;
class HXMenuBarAccessibility;

class HXMenuBarView : public HXView, public HXAccessibilityElement {
public:
    explicit HXMenuBarView(HXRect frame);
    ~HXMenuBarView() override;

    // The menu shown (the application's main menu unless set).
    std::shared_ptr<HXMenu> menu() const;
    void setMenu(const std::shared_ptr<HXMenu>& menu) { _menu = menu; setNeedsDisplay(true); }
    // The titles' rectangles (bounds coordinates), one per top-level item with a submenu, in order, as
    // far as they fit; the menus that do not fit open from one more title at the end (overflowRect,
    // empty when all fit).
    std::vector<HXRect> titleRects() const;
    HXRect overflowRect() const;
    long highlightedIndex() const { return _highlighted; }

    void drawRect(HXRect dirtyRect) override;
    void mouseDown(const HXEvent& event) override;
    // F10: the first menu opens with its first item highlighted, for the arrows and Return.
    void openFirstMenuFromKeyboard();
    // Alt and a letter: the menu whose title has that letter as its mnemonic opens as F10 opens the
    // first; false when no title has it. A title's mnemonic is its first letter, or where another title
    // took that, its next letter no title took.
    bool openMenuWithMnemonic(char32_t letter);
    // The byte offset of each title's mnemonic letter among `titles`, or npos for a title without one.
    static std::vector<size_t> mnemonicOffsets(const std::vector<std::string>& titles);
    // The mnemonics are underlined while Alt alone is held.
    void setShowsMnemonics(bool shows);
    bool showsMnemonics() const { return _showsMnemonics; }
    bool isOpaque() const override { return true; }
    bool acceptsFirstMouse(const HXEvent*) const override { return true; }
    bool mouseDownCanMoveWindow() const override { return false; }

    // True while one of the bar's menus is open.
    bool hasOpenMenu() const { return _highlighted != -1; }
    // Opens the menu of the main menu's item at `index` as a click on its title does (from the "»" title
    // when it does not fit); false when no title opens it.
    bool openMenuOfItemAtIndex(long index);
    // Opens the "»" menu as a click does; false when every menu fits.
    bool openOverflowMenu();
    // Closes the open menus without a choice.
    void closeMenus();
    // The main menu's indexes of the menus whose titles show, and of those that open from "»".
    std::vector<long> shownMenuIndexes() const { return layout().indexes; }
    std::vector<long> overflowMenuIndexes() const { return layout().overflow; }
    // The title's rectangle (bounds coordinates) of the main menu's item at `index`; "»"'s for one that
    // does not fit; zero for one without a title.
    HXRect rectOfMenuAtIndex(long index) const;
    // The mnemonic letter of the main menu's item at `index` (lower case), or 0.
    char mnemonicOfMenuAtIndex(long index) const;
    static const std::string& overflowTitle();
    // The title the bar shows for an item of the main menu (its submenu's title, else its own).
    static std::string titleOfMenuItem(const HXMenuItem& item);
    bool isOverflowOpen() const { return _highlighted == kOverflowHighlighted; }
    long openMenuIndex() const { return _highlighted >= 0 ? _highlighted : -1; }

    std::vector<std::string> accessibilityAttributeNames() const override;
    HXAccessibilityValue accessibilityAttributeValue(const std::string& attribute) const override;
    bool accessibilityIsIgnored() const override { return false; }
    std::shared_ptr<HXObject> accessibilityHitTest(HXPoint point) override;
    HXMenuBarAccessibility& accessibility() const;

private:
    struct Layout {
        std::vector<long> indexes; // of the menu's items whose titles show
        std::vector<HXRect> rects; // theirs
        std::vector<long> overflow; // the items that open from the overflow title
        HXRect overflowRect {};
    };
    Layout layout() const;
    // Opens the menu at `position` among the titles (the overflow title last), then the one beside it for
    // as long as Left or Right leave one for the next.
    // Opens the menu at `position` of the bar (the overflow title's after the shown ones); `overflowed`,
    // the index in the menu of one under the overflow title, comes up open there.
    void openMenus(size_t position, bool fromKeyboard, long overflowed = -1);
    static constexpr long kOverflowHighlighted = -2;

    // Every menu's title with its item's index, in order, whether it shows or opens from the overflow.
    std::vector<std::pair<long, std::string>> titles() const;

    std::shared_ptr<HXMenu> _menu;
    std::weak_ptr<HXMenu> _trackedMenu; // the menu open below a title
    mutable std::unique_ptr<HXMenuBarAccessibility> _accessibility;
    long _highlighted = -1;
    bool _showsMnemonics = false;
    bool _closing = false; // closeMenus was asked: Left and Right go to no other menu
};
