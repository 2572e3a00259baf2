/*
 * Draws a window's menu bar from its own menu or the application's main menu, lays the titles out
 * left to right, and folds the ones that do not fit into a trailing "»" title. It also opens menus
 * from clicks, the keyboard and mnemonic letters. layout() is recomputed from the menu and the
 * current bounds on each use, so drawing, hit testing and opening always agree on positions, and
 * titles() with mnemonicOffsets() gives drawing and mnemonic opening the same letters. openMenus()
 * runs a whole open session, going from menu to menu until one closes, with _highlighted,
 * _trackedMenu and _closing holding its state and the accessibility helper told when it starts and
 * ends.
 */
#include "platform/winkit/menu_bar_view.h"

#include "platform/winkit/application.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_accessibility.h"
#include "platform/winkit/text_drawing.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cctype>

namespace {
// Space on each side of a title's text, so a title is its text width plus 20.
constexpr double kTitlePadding = 10;
// The x at which the first title begins, and also the starting value of the total width in
// layout().
constexpr double kFirstTitleX = 6;
const std::string kOverflowTitle = "\u00BB"; // the menus that do not fit

// The bar's one title rule, so that widths, drawing and mnemonics all see identical strings.
std::string titleOf(const HXMenuItem& item)
{
    return HXMenuBarView::titleOfMenuItem(item);
}

double titleWidth(const std::string& title)
{
    return winkit::measureText(title, {}).width + 2 * kTitlePadding;
}
}  // namespace

HXMenuBarView::HXMenuBarView(HXRect frame)
    : HXView(frame)
{
    // Its width follows the superview, and the margin on its min-Y side absorbs changes in height.
    setAutoresizingMask(HXViewWidthSizable | HXViewMinYMargin);
}

HXMenuBarView::~HXMenuBarView() = default;

// The submenu's title is used unless there is no submenu or its title is empty, in which case the
// item's own title is used.
std::string HXMenuBarView::titleOfMenuItem(const HXMenuItem& item)
{
    auto submenu = item.submenu();
    return !submenu || submenu->title().empty() ? item.title() : submenu->title();
}

const std::string& HXMenuBarView::overflowTitle()
{
    return kOverflowTitle;
}

// index is an item index in the menu. A menu folded into the overflow reports the "»" rectangle,
// and a hidden item, one without a submenu or an unknown index gets the zero rect.
HXRect HXMenuBarView::rectOfMenuAtIndex(long index) const
{
    auto l = layout();
    for (size_t i = 0; i < l.indexes.size(); ++i)
        if (l.indexes[i] == index)
            return l.rects[i];
    if (std::find(l.overflow.begin(), l.overflow.end(), index) != l.overflow.end())
        return l.overflowRect;
    return HXZeroRect;
}

// Letters are assigned across all visible menus, overflowed ones included, so a menu's letter does
// not change when the window narrows. Returns the lower-case letter, or 0 when the menu has none.
char HXMenuBarView::mnemonicOfMenuAtIndex(long index) const
{
    auto all = titles();
    std::vector<std::string> names;
    for (const auto& [i, title] : all)
        names.push_back(title);
    auto offsets = mnemonicOffsets(names);
    for (size_t t = 0; t < all.size(); ++t)
        if (all[t].first == index && offsets[t] != std::string::npos)
            return char(std::tolower(static_cast<unsigned char>(names[t][offsets[t]])));
    return 0;
}

// Refuses while a menu of the bar is open or the bar is hidden. An overflowed index opens the "»"
// menu without opening that menu's row, and an index that is neither shown nor overflowed returns
// false.
bool HXMenuBarView::openMenuOfItemAtIndex(long index)
{
    if (!menu() || isHiddenOrHasHiddenAncestor() || hasOpenMenu())
        return false;
    auto l = layout();
    auto shown = std::find(l.indexes.begin(), l.indexes.end(), index);
    if (shown != l.indexes.end()) {
        openMenus(size_t(shown - l.indexes.begin()), false);
        return true;
    }
    if (std::find(l.overflow.begin(), l.overflow.end(), index) == l.overflow.end())
        return false;
    // The position one past the last shown title stands for the overflow title in openMenus.
    openMenus(l.rects.size(), false);
    return true;
}

bool HXMenuBarView::openOverflowMenu()
{
    if (!menu() || isHiddenOrHasHiddenAncestor() || hasOpenMenu())
        return false;
    auto l = layout();
    if (l.overflow.empty())
        return false;
    openMenus(l.rects.size(), false);
    return true;
}

void HXMenuBarView::closeMenus()
{
    // Set before cancelling so that, when the popup returns into openMenus, the loop stops instead
    // of moving to a neighbouring menu.
    _closing = true;
    if (auto tracked = _trackedMenu.lock())
        tracked->cancelTracking();
}

HXMenuBarAccessibility& HXMenuBarView::accessibility() const
{
    // Created on first use. The const_cast is needed because the helper's constructor takes a
    // non-const reference to the bar, while this getter is const.
    if (!_accessibility)
        _accessibility = std::make_unique<HXMenuBarAccessibility>(const_cast<HXMenuBarView&>(*this));
    return *_accessibility;
}

std::vector<std::string> HXMenuBarView::accessibilityAttributeNames() const
{
    return HXAccessibility::viewAttributeNames();
}

HXAccessibilityValue HXMenuBarView::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityMenuBarRole;
    if (attribute == HXAccessibilityChildrenAttribute)
        return accessibility().children();
    // The bar itself never reports focus; while its menus are open the helper's elements carry it.
    if (attribute == HXAccessibilityFocusedAttribute)
        return false;
    return HXAccessibility::viewAttributeValue(*this, attribute);
}

std::shared_ptr<HXObject> HXMenuBarView::accessibilityHitTest(HXPoint point)
{
    // point is in screen coordinates and is converted to the window's base, then to this view. A
    // point not over a title, or a bar with no window, answers the bar itself.
    auto w = window();
    if (w) {
        HXPoint local = convertPointFromView(w->convertScreenToBase(point), nullptr);
        if (auto element = accessibility().elementAtPoint(local))
            return element;
    }
    return shared_from_this();
}

std::shared_ptr<HXMenu> HXMenuBarView::menu() const
{
    // A menu set on this bar comes first; otherwise the shared main menu is used, or null when
    // there is no application.
    if (_menu)
        return _menu;
    return HXApplication::hasSharedApplication() ? HXApplication::sharedApplication()->mainMenu() : nullptr;
}

// Example: titles 80, 100 and 90 wide in a 250-wide bar give a total of 276 > 250, so a "»" title
// (say 30 wide) is reserved. 6+80=86 and 86+100=186 fit within 220, but 186+90=276 does not, so
// the third title overflows and the "»" rect starts at x=186.
HXMenuBarView::Layout HXMenuBarView::layout() const
{
    Layout l;
    auto m = menu();
    if (!m)
        return l;
    std::vector<long> indexes;
    std::vector<double> widths;
    double total = kFirstTitleX;
    for (long i = 0; i < m->numberOfItems(); ++i) {
        auto item = m->itemAtIndex(i);
        if (!item->hasSubmenu() || item->isHidden())
            continue;
        indexes.push_back(i);
        widths.push_back(titleWidth(titleOf(*item)));
        total += widths.back();
    }
    // A window narrower than the bar keeps the titles that fit, and one more title at the end that
    // opens the others.
    const double available = bounds().size.width;
    const double overflowWidth = total > available ? titleWidth(kOverflowTitle) : 0;
    double x = kFirstTitleX;
    for (size_t i = 0; i < indexes.size(); ++i) {
        // Once one title overflows, every later one does too, so the overflow is always a tail of
        // the visible menus and the shown titles keep their order.
        if (overflowWidth > 0 && (x + widths[i] > available - overflowWidth || !l.overflow.empty())) {
            l.overflow.push_back(indexes[i]);
            continue;
        }
        l.indexes.push_back(indexes[i]);
        l.rects.push_back({ { x, 0 }, { widths[i], bounds().size.height } });
        x += widths[i];
    }
    if (!l.overflow.empty())
        l.overflowRect = { { x, 0 }, { overflowWidth, bounds().size.height } };
    return l;
}

std::vector<HXRect> HXMenuBarView::titleRects() const
{
    return layout().rects;
}

HXRect HXMenuBarView::overflowRect() const
{
    return layout().overflowRect;
}

// Uses the same filter as layout() (has a submenu, not hidden) but ignores width, so overflowed
// menus are included; each pair carries the item index.
std::vector<std::pair<long, std::string>> HXMenuBarView::titles() const
{
    std::vector<std::pair<long, std::string>> result;
    if (auto m = menu())
        for (long i = 0; i < m->numberOfItems(); ++i)
            if (auto item = m->itemAtIndex(i); item->hasSubmenu() && !item->isHidden())
                result.emplace_back(i, titleOf(*item));
    return result;
}

// Only ASCII letters a–z qualify, compared in lower case. Each letter is used at most once, and a
// title with no free letter keeps npos. Example: "File", "Format", "Edit" give f at 0 and e at 0,
// then "Format" gets o at 1.
std::vector<size_t> HXMenuBarView::mnemonicOffsets(const std::vector<std::string>& titles)
{
    std::vector<size_t> offsets(titles.size(), std::string::npos);
    std::string taken;
    auto letterAt = [](const std::string& title, size_t i) {
        return char(std::tolower(static_cast<unsigned char>(title[i])));
    };
    auto isLetter = [](char c) { return c >= 'a' && c <= 'z'; };
    // First letters first, so that a later title's first letter is not taken by an earlier title's second.
    for (size_t t = 0; t < titles.size(); ++t) {
        if (titles[t].empty() || !isLetter(letterAt(titles[t], 0))
            || taken.find(letterAt(titles[t], 0)) != std::string::npos)
            continue;
        offsets[t] = 0;
        taken += letterAt(titles[t], 0);
    }
    // Second pass: a title that did not get its first letter takes the first free letter after
    // position 0.
    for (size_t t = 0; t < titles.size(); ++t) {
        for (size_t i = 1; offsets[t] == std::string::npos && i < titles[t].size(); ++i) {
            char c = letterAt(titles[t], i);
            if (isLetter(c) && taken.find(c) == std::string::npos) {
                offsets[t] = i;
                taken += c;
            }
        }
    }
    return offsets;
}

bool HXMenuBarView::openMenuWithMnemonic(char32_t letter)
{
    // Accepts only ASCII letters. A mnemonic of a menu shown in the bar opens that menu directly;
    // one of an overflowed menu opens the "»" menu with that menu's row already open.
    if (letter >= 128 || !std::isalpha(int(letter)) || isHiddenOrHasHiddenAncestor() || !menu())
        return false;
    const char wanted = char(std::tolower(int(letter)));
    auto all = titles();
    std::vector<std::string> names;
    for (const auto& [index, title] : all)
        names.push_back(title);
    auto offsets = mnemonicOffsets(names);
    for (size_t t = 0; t < all.size(); ++t) {
        if (offsets[t] == std::string::npos
            || char(std::tolower(static_cast<unsigned char>(names[t][offsets[t]]))) != wanted)
            continue;
        auto l = layout();
        auto shown = std::find(l.indexes.begin(), l.indexes.end(), all[t].first);
        // A menu that does not fit opens from the overflow title, its row there highlighted and open.
        if (shown != l.indexes.end())
            openMenus(size_t(shown - l.indexes.begin()), true);
        else
            openMenus(l.rects.size(), true, all[t].first);
        return true;
    }
    return false;
}

void HXMenuBarView::setShowsMnemonics(bool shows)
{
    // Redraws only when the setting actually changes.
    if (shows == _showsMnemonics)
        return;
    _showsMnemonics = shows;
    setNeedsDisplay(true);
}

void HXMenuBarView::drawRect(HXRect)
{
    // Background first, then a one-point line along the y=0 edge, then the titles. The shown title
    // whose item index equals _highlighted is filled and drawn in white.
    winkit::fillRect(bounds(), HXColor::colorWithCalibratedWhite(0.93), true);
    winkit::fillRect({ { 0, 0 }, { bounds().size.width, 1 } }, HXColor::colorWithCalibratedWhite(0.75));
    auto m = menu();
    if (!m)
        return;
    auto l = layout();
    auto drawTitle = [](const std::string& title, HXRect rect, bool highlighted) {
        winkit::TextStyle style;
        style.centered = true;
        if (highlighted) {
            winkit::fillRect(rect, HXColor::alternateSelectedControlColor());
            style.color = HXColor::whiteColor();
        }
        winkit::drawText(title, rect, style);
    };
    for (size_t i = 0; i < l.rects.size(); ++i)
        drawTitle(titleOf(*m->itemAtIndex(l.indexes[i])), l.rects[i], l.indexes[i] == _highlighted);
    if (_showsMnemonics) {
        // A line under each shown title's mnemonic letter, under the text centred in its rectangle.
        auto all = titles();
        std::vector<std::string> names;
        for (const auto& [index, title] : all)
            names.push_back(title);
        auto offsets = mnemonicOffsets(names);
        for (size_t t = 0; t < all.size(); ++t) {
            auto shown = std::find(l.indexes.begin(), l.indexes.end(), all[t].first);
            if (offsets[t] == std::string::npos || shown == l.indexes.end())
                continue;
            const HXRect rect = l.rects[size_t(shown - l.indexes.begin())];
            const HXSize text = winkit::measureText(names[t], {});
            // The underline starts at the left edge of the centred text plus the width of the
            // letters before the mnemonic, and is as wide as the mnemonic letter itself.
            const double left = rect.origin.x + (rect.size.width - text.width) / 2
                + winkit::measureText(names[t].substr(0, offsets[t]), {}).width;
            const double width = winkit::measureText(names[t].substr(offsets[t], 1), {}).width;
            const double below = rect.origin.y + (rect.size.height - text.height) / 2 + 2;
            const bool highlighted = all[t].first == _highlighted;
            // In a flipped view the y is mirrored within the bar's height. The line is white under
            // the highlighted title to match its white text.
            winkit::fillRect({ { left, isFlipped() ? rect.size.height - below - 1 : below }, { width, 1 } },
                highlighted ? HXColor::whiteColor() : HXColor::blackColor());
        }
    }
    // The "»" title is drawn last and only when something overflowed; it never gets a mnemonic
    // underline.
    if (!l.overflow.empty())
        drawTitle(kOverflowTitle, l.overflowRect, _highlighted == kOverflowHighlighted);
}

void HXMenuBarView::mouseDown(const HXEvent& event)
{
    if (!menu())
        return;
    HXPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    auto l = layout();
    // Position i stands for a shown title and rects.size() for the overflow title, matching what
    // openMenus expects.
    for (size_t i = 0; i < l.rects.size(); ++i) {
        if (HXMouseInRect(p, l.rects[i], isFlipped()))
            return openMenus(i, false);
    }
    if (!l.overflow.empty() && HXMouseInRect(p, l.overflowRect, isFlipped()))
        openMenus(l.rects.size(), false);
}

void HXMenuBarView::openFirstMenuFromKeyboard()
{
    // When every menu overflows there are no shown rects, so position 0 is clamped to the "»"
    // title.
    if (menu() && !isHiddenOrHasHiddenAncestor())
        openMenus(0, true);
}

// overflowed is an item index whose row opens inside the "»" menu on the first round only; -1
// means none.
void HXMenuBarView::openMenus(size_t position, bool fromKeyboard, long overflowed)
{
    auto m = menu();
    // Keeps a shared reference to the view for the whole session and gives each popup the view as
    // its anchor.
    auto self = std::static_pointer_cast<HXView>(shared_from_this());
    auto& a11y = accessibility();
    a11y.menusWillOpen();
    _closing = false;
    // Runs on every exit, the early count==0 return included, so each menusWillOpen is paired with
    // a menusDidClose and the highlight and tracked menu are cleared.
    struct Closed {
        HXMenuBarView& bar;
        HXMenuBarAccessibility& a11y;
        ~Closed()
        {
            bar._trackedMenu.reset();
            bar._highlighted = -1;
            a11y.menusDidClose();
        }
    } closed { *this, a11y };
    // One menu after another while Left and Right go to the ones beside it, or the pointer to another
    // title; the last position is the overflow title's when some menus do not fit.
    std::optional<HXEvent> openedBy;
    for (;;) {
        // The layout is recomputed and the position clamped on each round, because the window or
        // the menu may have changed while the previous menu was open.
        auto l = layout();
        size_t count = l.rects.size() + (l.overflow.empty() ? 0 : 1);
        if (count == 0)
            return;
        position = std::min(position, count - 1);
        // Screen rects of every title, "»" included, let the popup notice the pointer moving to
        // another title and report it in reached.
        HXMenu::MenuBarTitles titles;
        for (const HXRect& rect : l.rects)
            titles.rects.push_back(convertRectToScreen(rect));
        if (!l.overflow.empty())
            titles.rects.push_back(convertRectToScreen(l.overflowRect));
        titles.current = long(position);
        titles.openedBy = openedBy;
        int moved = 0;
        if (position < l.rects.size()) {
            _highlighted = l.indexes[position];
            setNeedsDisplay(true);
            // Draws the highlight at once, before the popup runs.
            displayIfNeeded();
            auto submenu = m->itemAtIndex(l.indexes[position])->submenu();
            _trackedMenu = submenu;
            moved = submenu->popUpMenuBarMenu(
                { l.rects[position].origin.x, 0 }, self, fromKeyboard, nullptr, titles);
        } else {
            // The menus that do not fit, each as a submenu of one menu; they go back to the bar afterwards.
            auto more = std::make_shared<HXMenu>(kOverflowTitle);
            std::shared_ptr<HXMenuItem> opened;
            for (long index : l.overflow) {
                auto item = m->itemAtIndex(index);
                // setSubmenu hangs the bar's own submenu under the new entry; the loop after the
                // popup sets each one back on its item in the bar's menu.
                auto entry = more->addItemWithTitle(titleOf(*item), HXSelector());
                more->setSubmenu(item->submenu(), entry);
                if (index == overflowed)
                    opened = entry;
            }
            // Only the first time round: Left and Right then go from menu to menu as usual.
            overflowed = -1;
            _highlighted = kOverflowHighlighted;
            setNeedsDisplay(true);
            displayIfNeeded();
            _trackedMenu = more;
            // While it shows, the accessibility helper treats this temporary menu as the overflow
            // menu; the setting is cleared as soon as the popup returns.
            a11y.setOverflowMenu(more);
            moved
                = more->popUpMenuBarMenu({ l.overflowRect.origin.x, 0 }, self, fromKeyboard, opened, titles);
            a11y.setOverflowMenu(nullptr);
            for (long index : l.overflow) {
                auto item = m->itemAtIndex(index);
                m->setSubmenu(item->submenu(), item);
            }
        }
        _highlighted = -1;
        setNeedsDisplay(true);
        // 0 means the menus closed. A lost window, or a closeMenus call during the popup, also
        // ends the session.
        if (moved == 0 || !window() || _closing)
            return;
        if (moved == HXMenu::kMovedToTitle && titles.reached >= 0) {
            // The pointer's title: its menu opens as from the mouse, a click on it taken as the opening
            // press.
            position = size_t(titles.reached);
            fromKeyboard = false;
            openedBy = titles.reachedBy;
            continue;
        }
        openedBy.reset();
        // Wraps around, "»" included: with 4 positions, Left from 0 gives 3 and Right from 3 gives
        // 0.
        position = moved < 0 ? (position + count - 1) % count : (position + 1) % count;
        // The next menu opens as if from the keyboard: its first item highlighted.
        fromKeyboard = true;
    }
}
