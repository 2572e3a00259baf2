#pragma once
// HXMenuBarView: the application's main menu drawn as a bar at the top of a document window. A click on a
// title opens that menu below it.
#include "platform/winkit/view.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HXMenu;

class HXMenuBarView : public HXView {
public:
    explicit HXMenuBarView(HXRect frame);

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
    void openMenus(size_t position, bool fromKeyboard);
    static constexpr long kOverflowHighlighted = -2;

    // Every menu's title with its item's index, in order, whether it shows or opens from the overflow.
    std::vector<std::pair<long, std::string>> titles() const;

    std::shared_ptr<HXMenu> _menu;
    long _highlighted = -1;
    bool _showsMnemonics = false;
};
