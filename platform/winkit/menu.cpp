#include "platform/winkit/menu.h"

#include "platform/basekit/notification_center.h"
#include "platform/winkit/application.h"
#include "platform/drawing/image.h"
#include "platform/winkit/text_drawing.h"
#include "platform/winkit/window.h"
#include "platform/winkit/windows_menu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

bool HXObject::validateMenuItem(HXMenuItem& item) { return validateUserInterfaceItem(item); }

// Items

HXMenuItem::HXMenuItem(std::string title, HXSelector action, std::string keyEquivalent)
    : _title(std::move(title))
    , _action(action)
    , _keyEquivalent(std::move(keyEquivalent))
{
}

std::string HXMenuItem::keyEquivalentDisplayString() const
{
    if (_keyEquivalent.empty() || _separator)
        return {};
    uint32_t modifiers = _keyEquivalentModifierMask;
    std::string key = _keyEquivalent;
    // An upper-case letter is typed with Shift; the menu names the key by its capital either way.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
        if (std::isupper(static_cast<unsigned char>(key[0])))
            modifiers |= HXShiftKeyMask;
        key[0] = char(std::toupper(static_cast<unsigned char>(key[0])));
    }
    // Keys without a printable character of their own are named.
    static const struct {
        const char* characters;
        const char* name;
    } names[] = {
        { "\uF700", "Up" }, { "\uF701", "Down" }, { "\uF702", "Left" }, { "\uF703", "Right" },
        { "\uF728", "Delete" }, { "\uF729", "Home" }, { "\uF72B", "End" }, { "\uF72C", "Page Up" },
        { "\uF72D", "Page Down" }, { "\x08", "Backspace" }, { "\x7f", "Backspace" }, { "\t", "Tab" },
        { "\r", "Return" }, { "\x03", "Enter" }, { "\x1b", "Esc" }, { " ", "Space" },
    };
    for (const auto& n : names) {
        if (key == n.characters)
            key = n.name;
    }
    static const char* const functionKeys[] = { "\uF704", "\uF705", "\uF706", "\uF707", "\uF708", "\uF709",
        "\uF70A", "\uF70B", "\uF70C", "\uF70D", "\uF70E", "\uF70F" };
    for (size_t i = 0; i < std::size(functionKeys); ++i) {
        if (key == functionKeys[i])
            key = "F" + std::to_string(i + 1);
    }
    // The keys that make the modifiers here: Command is Ctrl, Option is Alt, Control is the Super key.
    std::string text;
    if (modifiers & HXCommandKeyMask)
        text += "Ctrl+";
    if (modifiers & HXAlternateKeyMask)
        text += "Alt+";
    if (modifiers & HXShiftKeyMask)
        text += "Shift+";
    if (modifiers & HXControlKeyMask)
        text += "Super+";
    return text + key;
}

std::shared_ptr<HXMenuItem> HXMenuItem::separatorItem()
{
    auto item = std::make_shared<HXMenuItem>();
    item->_separator = true;
    item->_enabled = false;
    return item;
}

void HXMenuItem::noteChanged()
{
    if (auto m = menu())
        m->itemChanged(*this);
}

void HXMenuItem::setImage(std::shared_ptr<HXImage> image)
{
    _image = std::move(image);
    noteChanged();
}

void HXMenuItem::setTitle(const std::string& title)
{
    _title = title;
    noteChanged();
}

void HXMenuItem::setState(int state)
{
    _state = state;
    _keepsState = true;
    noteChanged();
}

void HXMenuItem::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    noteChanged();
}

void HXMenuItem::setSubmenu(const std::shared_ptr<HXMenu>& menu)
{
    _submenu = menu;
    if (menu)
        menu->setSupermenu(this->menu());
}

bool HXMenuItem::matchesKeyEquivalent(const HXEvent& event) const
{
    if (_keyEquivalent.empty() || _separator)
        return false;
    const uint32_t relevant = HXCommandKeyMask | HXControlKeyMask | HXAlternateKeyMask | HXShiftKeyMask;
    uint32_t held = event.modifierFlags() & relevant;
    uint32_t wanted = _keyEquivalentModifierMask & relevant;
    std::string key = _keyEquivalent;
    // An upper-case letter implies Shift.
    if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) {
        wanted |= HXShiftKeyMask;
        key[0] = char(std::tolower(static_cast<unsigned char>(key[0])));
    }
    // Shift makes the symbol itself on keys that are not letters ("?" is Shift-/): it only counts when asked for.
    bool letter = key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
    if (!letter && !(wanted & HXShiftKeyMask))
        held &= ~HXShiftKeyMask;
    std::string typed = event.charactersIgnoringModifiers();
    if (typed.size() == 1)
        typed[0] = char(std::tolower(static_cast<unsigned char>(typed[0])));
    if (typed != key) {
        // Shifted symbols ("?" for Command-?) arrive with Shift held: compare the text as it is.
        if (event.characters() != _keyEquivalent)
            return false;
        held &= ~HXShiftKeyMask;
        wanted &= ~HXShiftKeyMask;
    }
    return held == wanted;
}

// Menus

HXMenu::HXMenu(std::string title)
    : _title(std::move(title))
{
}

void HXMenu::addItem(const std::shared_ptr<HXMenuItem>& item) { insertItem(item, numberOfItems()); }

void HXMenu::insertItem(const std::shared_ptr<HXMenuItem>& item, long index)
{
    if (!item || index < 0 || index > numberOfItems())
        return;
    if (auto old = item->menu())
        old->removeItem(item);
    _items.insert(_items.begin() + index, item);
    auto self = std::static_pointer_cast<HXMenu>(shared_from_this());
    item->setMenu(self);
    if (auto sub = item->submenu())
        sub->setSupermenu(self);
    postItemNotification(HXMenuDidAddItemNotification, index);
}

std::shared_ptr<HXMenuItem> HXMenu::addItemWithTitle(const std::string& title, HXSelector action,
    const std::string& keyEquivalent)
{
    return insertItemWithTitle(title, action, keyEquivalent, numberOfItems());
}

std::shared_ptr<HXMenuItem> HXMenu::insertItemWithTitle(const std::string& title, HXSelector action,
    const std::string& keyEquivalent, long index)
{
    auto item = std::make_shared<HXMenuItem>(title, action, keyEquivalent);
    insertItem(item, index);
    return item->menu() ? item : nullptr;
}

void HXMenu::removeItem(const std::shared_ptr<HXMenuItem>& item) { removeItemAtIndex(indexOfItem(item)); }

void HXMenu::removeItemAtIndex(long index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    auto item = _items[size_t(index)];
    _items.erase(_items.begin() + index);
    item->setMenu(nullptr);
    postItemNotification(HXMenuDidRemoveItemNotification, index);
}

void HXMenu::removeAllItems()
{
    while (!_items.empty())
        removeItemAtIndex(numberOfItems() - 1);
}

void HXMenu::setSubmenu(const std::shared_ptr<HXMenu>& menu, const std::shared_ptr<HXMenuItem>& item)
{
    if (item)
        item->setSubmenu(menu);
}

std::shared_ptr<HXMenuItem> HXMenu::itemAtIndex(long index) const
{
    return index >= 0 && index < numberOfItems() ? _items[size_t(index)] : nullptr;
}

std::shared_ptr<HXMenuItem> HXMenu::itemWithTitle(const std::string& title) const
{
    return itemAtIndex(indexOfItemWithTitle(title));
}

std::shared_ptr<HXMenuItem> HXMenu::itemWithTag(long tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }

long HXMenu::indexOfItem(const std::shared_ptr<HXMenuItem>& item) const
{
    auto it = std::find(_items.begin(), _items.end(), item);
    return it == _items.end() ? -1 : long(it - _items.begin());
}

long HXMenu::indexOfItemWithTitle(const std::string& title) const
{
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i]->title() == title)
            return long(i);
    }
    return -1;
}

long HXMenu::indexOfItemWithTag(long tag) const
{
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i]->tag() == tag)
            return long(i);
    }
    return -1;
}

long HXMenu::indexOfItemWithSubmenu(const std::shared_ptr<HXMenu>& submenu) const
{
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i]->submenu() == submenu)
            return long(i);
    }
    return -1;
}

void HXMenu::postItemNotification(const char* name, long index)
{
    auto self = std::static_pointer_cast<HXMenu>(shared_from_this());
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(name, self, { { HXMenuItemIndex, HXPropertyList(int64_t(index)) } }));
}

void HXMenu::itemChanged(HXMenuItem& item)
{
    long index = -1;
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i].get() == &item)
            index = long(i);
    }
    if (index >= 0)
        postItemNotification(HXMenuDidChangeItemNotification, index);
}

bool HXMenu::validateItem(HXMenuItem& item)
{
    if (!item.action())
        return item.hasSubmenu();
    if (!HXApplication::hasSharedApplication())
        return false;
    auto& app = *HXApplication::sharedApplication();
    auto explicitTarget = item.target();
    HXObject* target = app.targetForAction(item.action(), explicitTarget.get(), &item);
    if (!target)
        return false;
    return target->validateMenuItem(item);
}

void HXMenu::update()
{
    if (auto d = delegate())
        d->menuNeedsUpdate(*this);
    if (HXApplication::hasSharedApplication() && HXApplication::sharedApplication()->windowsMenu().get() == this)
        HXUpdateWindowsMenu(*this);
    if (!_autoenablesItems)
        return;
    auto items = _items;
    for (auto& item : items) {
        if (item->isSeparatorItem())
            continue;
        if (item->action() || !item->hasSubmenu())
            item->setEnabled(validateItem(*item));
    }
}

bool HXMenu::performKeyEquivalent(const HXEvent& event)
{
    if (event.type() != HXKeyDown)
        return false;
    auto items = _items;
    for (size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        if (item->hasSubmenu()) {
            if (item->submenu()->performKeyEquivalent(event))
                return true;
            continue;
        }
        if (item->isHidden() || !item->matchesKeyEquivalent(event))
            continue;
        // Validation first: the delegate may rebuild the menu, and a disabled item does nothing.
        update();
        long index = indexOfItem(item);
        if (index < 0)
            return false;
        if (!item->isEnabled()) {
            HXBeep();
            return true;
        }
        performActionForItemAtIndex(index);
        return true;
    }
    return false;
}

void HXMenu::performActionForItemAtIndex(long index)
{
    auto item = itemAtIndex(index);
    if (!item || !item->action())
        return;
    postItemNotification(HXMenuWillSendActionNotification, index);
    HXApplication::sharedApplication()->sendAction(item->action(), item->target().get(), item.get());
    postItemNotification(HXMenuDidSendActionNotification, index);
}

// Pop-up menus

namespace {

constexpr double kItemHeight = 20;
constexpr double kSeparatorHeight = 9;
constexpr double kMenuPadding = 4;
constexpr double kScrollArrowHeight = 16; // the strip with an arrow at a cut-off edge of a menu
// The least of a menu taller than the screen shown where it was opened: a few rows between its arrows.
constexpr double kMinScrollingHeight = 6 * kItemHeight + 2 * kScrollArrowHeight;
constexpr double kScrollInterval = 0.04; // between two steps of a menu scrolling under the pointer
constexpr double kScrollStep = 10; // points per step
constexpr double kWheelStep = 3 * kItemHeight; // points per turn of the wheel: three rows
constexpr double kShortcutMargin = 10; // between a key equivalent and the menu's right edge
// The widest title a menu makes room for: a longer one (a movie's long file name in the Window menu or among
// the recent items) loses its middle, so that its start and its extension still show.
constexpr double kMaxTitleWidth = 460;

// A title on the one line of its item: a line break in it (a file named with one, in a list of recent
// files) would draw the rest over the item below.
std::string titleOnOneLine(const std::string& title)
{
    std::string line;
    line.reserve(title.size());
    for (size_t i = 0; i < title.size(); ++i) {
        char c = title[i];
        if (c == '\r' && i + 1 < title.size() && title[i + 1] == '\n')
            continue;  // one break, one space
        line += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    return line;
}

// The list of items of a menu on screen (flipped: the first item on top).
class MenuView : public HXView {
public:
    MenuView(HXRect frame, std::shared_ptr<HXMenu> menu)
        : HXView(frame)
        , _menu(std::move(menu))
    {
    }
    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }

    static double rowHeight(const HXMenuItem& item) { return item.isSeparatorItem() ? kSeparatorHeight : kItemHeight; }

    std::vector<std::shared_ptr<HXMenuItem>> visibleItems() const
    {
        std::vector<std::shared_ptr<HXMenuItem>> items;
        for (auto& item : _menu->itemArray()) {
            if (!item->isHidden() && !item->isAlternate())
                items.push_back(item);
        }
        return items;
    }

    // The height of every item with the padding above and below, however much of it the screen shows.
    static double contentHeight(const HXMenu& menu)
    {
        double height = 2 * kMenuPadding;
        for (auto& item : menu.itemArray())
            if (!item->isHidden() && !item->isAlternate())
                height += rowHeight(*item);
        return height;
    }

    // Rows in view coordinates: scrolled by how far the menu has been scrolled down.
    HXRect rectOfItem(const HXMenuItem& item) const
    {
        double y = kMenuPadding - _scroll;
        for (auto& i : visibleItems()) {
            if (i.get() == &item)
                return { { 0, y }, { bounds().size.width, rowHeight(*i) } };
            y += rowHeight(*i);
        }
        return HXZeroRect;
    }

    std::shared_ptr<HXMenuItem> itemAtPoint(HXPoint p) const
    {
        if (scrollArrowAtPoint(p) != 0)
            return nullptr;
        double y = kMenuPadding - _scroll;
        for (auto& i : visibleItems()) {
            if (p.y >= y && p.y < y + rowHeight(*i) && p.x >= 0 && p.x < bounds().size.width)
                return i;
            y += rowHeight(*i);
        }
        return nullptr;
    }

    // Scrolling, for a menu taller than the screen: an arrow at the top while items are hidden above,
    // one at the bottom while items are hidden below.
    double maxScroll() const { return std::max(0.0, contentHeight(*_menu) - bounds().size.height); }
    double scrollOffset() const { return _scroll; }
    bool canScrollUp() const { return _scroll > 0; }
    bool canScrollDown() const { return _scroll < maxScroll(); }
    // -1 over the top arrow (scrolls towards the first item), +1 over the bottom one, 0 elsewhere.
    int scrollArrowAtPoint(HXPoint p) const
    {
        if (p.x < 0 || p.x >= bounds().size.width)
            return 0;
        if (canScrollUp() && p.y >= 0 && p.y < kScrollArrowHeight)
            return -1;
        if (canScrollDown() && p.y < bounds().size.height && p.y >= bounds().size.height - kScrollArrowHeight)
            return 1;
        return 0;
    }
    // True when the menu moved.
    bool scrollTo(double offset)
    {
        offset = std::clamp(std::round(offset), 0.0, maxScroll());
        if (offset == _scroll)
            return false;
        _scroll = offset;
        setNeedsDisplay(true);
        return true;
    }
    bool scrollBy(double delta) { return scrollTo(_scroll + delta); }
    // Scrolls just enough that the item's row shows whole between the arrows.
    void scrollItemVisible(const HXMenuItem& item)
    {
        HXRect r = rectOfItem(item);
        if (r.size.height <= 0)
            return;
        double top = r.origin.y + _scroll, bottom = top + r.size.height;
        double height = bounds().size.height;
        if (top < _scroll + (canScrollUp() ? kScrollArrowHeight : 0))
            scrollTo(top - kScrollArrowHeight <= kMenuPadding ? 0 : top - kScrollArrowHeight);
        else if (bottom > _scroll + height - (canScrollDown() ? kScrollArrowHeight : 0))
            scrollTo(bottom + kScrollArrowHeight - height >= maxScroll() - kMenuPadding
                    ? maxScroll()
                    : bottom + kScrollArrowHeight - height);
    }

    void drawRect(HXRect) override
    {
        winkit::fillRect(bounds(), HXColor::colorWithCalibratedWhite(0.97), true);
        winkit::strokeRect(bounds(), HXColor::colorWithCalibratedWhite(0.6));
        for (auto& item : visibleItems()) {
            HXRect r = rectOfItem(*item);
            if (item->isSeparatorItem()) {
                winkit::fillRect({ { 8, HXMidY(r) }, { r.size.width - 16, 1 } }, HXColor::colorWithCalibratedWhite(0.8));
                continue;
            }
            bool highlighted = item == highlighted_ && item->isEnabled();
            if (highlighted)
                winkit::fillRect(r, HXColor::alternateSelectedControlColor());
            winkit::TextStyle style;
            style.color = item->isEnabled() ? (highlighted ? HXColor::whiteColor() : HXColor::blackColor())
                                            : HXColor::colorWithCalibratedWhite(0.6);
            if (item->state() == HXOnState)
                winkit::drawText("\u2713", { { 6, r.origin.y }, { 14, r.size.height } }, style);
            double titleX = 22 + 10.0 * item->indentationLevel();
            if (auto& image = item->image(); image && image->isValid()) {
                image->drawInRect({ { titleX, HXMidY(r) - 8 }, { 16, 16 } });
                titleX += 20;
            }
            // The title stops short of the key equivalent (or the submenu's arrow); one too long for that
            // loses its middle.
            double titleEnd = r.size.width - 38;
            if (item->hasSubmenu()) {
                winkit::drawText("\u25B8", { { r.size.width - 18, r.origin.y }, { 12, r.size.height } }, style);
            } else if (std::string shortcut = item->keyEquivalentDisplayString(); !shortcut.empty()) {
                double shortcutWidth = winkit::measureText(shortcut, {}).width;
                winkit::drawText(shortcut,
                    { { r.size.width - kShortcutMargin - shortcutWidth, r.origin.y }, { shortcutWidth + 2, r.size.height } },
                    style);
                titleEnd = std::min(titleEnd, r.size.width - kShortcutMargin - shortcutWidth - 16);
            }
            winkit::TextStyle titleStyle = style;
            titleStyle.truncateMiddle = true;
            winkit::drawText(titleOnOneLine(item->title()),
                { { titleX, r.origin.y }, { std::max(1.0, titleEnd - titleX), r.size.height } }, titleStyle);
        }
        // The arrows cover the rows that scroll under them.
        winkit::TextStyle arrowStyle;
        arrowStyle.color = HXColor::colorWithCalibratedWhite(0.3);
        auto drawArrow = [&](double y, const char* arrow) {
            HXRect strip { { 1, y }, { bounds().size.width - 2, kScrollArrowHeight } };
            winkit::fillRect(strip, HXColor::colorWithCalibratedWhite(0.97), true);
            double w = winkit::measureText(arrow, arrowStyle).width;
            winkit::drawText(
                arrow, { { HXMidX(strip) - w / 2, y }, { w + 2, kScrollArrowHeight } }, arrowStyle);
        };
        if (canScrollUp())
            drawArrow(0, "\u25B4");
        if (canScrollDown())
            drawArrow(bounds().size.height - kScrollArrowHeight, "\u25BE");
        winkit::strokeRect(bounds(), HXColor::colorWithCalibratedWhite(0.6));
    }

    std::shared_ptr<HXMenuItem> highlighted_;

private:
    std::shared_ptr<HXMenu> _menu;
    double _scroll = 0; // how far the rows are scrolled up, in points
};

}  // namespace

namespace {

// The mouse press that opened the menu, while its button is still down. Its release leaves the menu
// open (a click shows the menu) unless the pointer was dragged first (press, drag to an item, release
// chooses it).
struct OpeningPress {
    bool pending = false;
    bool dragged = false;
    HXPoint start;
};

// How far the pointer moves before a press counts as a drag, in points.
constexpr double kDragDistance = 4;

// How tracking one level of pop-up menus ended.
struct TrackResult {
    enum Kind { Chosen, Escaped, Dismissed, Returned, Sideways } kind = Dismissed;
    std::shared_ptr<HXMenuItem> item;   // Chosen: the item (of this menu or a submenu)
    std::optional<HXEvent> event;       // Returned: the event that belongs to a menu further up
    int direction = 0;                  // Sideways: -1 for the menu bar's menu to the left, +1 to the right
    long title = -1; // Sideways: the position of the menu bar's title the pointer reached
};

// How a pop-up menu is tracked beyond the mouse and the keys every menu takes.
struct TrackOptions {
    bool sideways = false;        // a menu bar's: Left and Right at its top level go to the menus beside it
    bool highlightFirst = false;  // opened from the keyboard: its first enabled item highlighted
    // A pop-up button's menu, placed on its selected item: that item highlighted from the start, so that
    // the arrow keys go on from the current choice.
    std::shared_ptr<HXMenuItem> highlighted;
    // Comes up highlighted with its submenu open (a menu bar's menu reached by its letter under the
    // overflow title).
    std::shared_ptr<HXMenuItem> opened;
    // A menu bar's: its titles, the pointer over another one or a click on it going to that one's menu.
    HXMenu::MenuBarTitles* titles = nullptr;
};

struct MenuLevel {
    std::shared_ptr<HXPanel> panel;
    std::shared_ptr<MenuView> view;
};

// Shows `menu` with its top-left corner at `topLeft` (screen), `offset` points above that for the item
// the menu is positioned by. A menu taller than the screen's visible area is cut off at the screen's
// edges and scrolls, the positioned item staying at `topLeft`; where that would leave only a sliver of
// it, it takes the screen's height.
MenuLevel showMenu(const std::shared_ptr<HXMenu>& menu, HXPoint topLeft, double offset)
{
    double width = 120, height = MenuView::contentHeight(*menu);
    for (auto& item : menu->itemArray()) {
        if (item->isHidden() || item->isAlternate())
            continue;
        // The title, then its key equivalent at the right, a good gap apart.
        double shortcut = 0;
        if (std::string keys = item->keyEquivalentDisplayString(); !keys.empty() && !item->hasSubmenu())
            shortcut = winkit::measureText(keys, {}).width + kShortcutMargin;
        width = std::max(width,
            22 + std::min(kMaxTitleWidth, winkit::measureText(titleOnOneLine(item->title()), {}).width) + 30
                + std::max(shortcut, 48.0) + (item->image() ? 20 : 0));
    }
    MenuLevel level;
    HXRect frame { { topLeft.x, topLeft.y - height + offset }, { width, height } };
    level.panel = std::make_shared<HXPanel>(frame, HXBorderlessWindowMask);
    level.panel->setLevel(HXPopUpMenuWindowLevel);
    level.panel->setHidesOnDeactivate(false);
    level.panel->setExcludedFromWindowsMenu(true);
    double scroll = 0;
    if (auto s = level.panel->screen()) {
        HXRect vis = s->visibleFrame();
        frame.origin.x = std::clamp(frame.origin.x, HXMinX(vis), std::max(HXMinX(vis), HXMaxX(vis) - width));
        double top = HXMaxY(frame), bottom = HXMinY(frame);
        if (height <= vis.size.height) {
            frame.origin.y = std::clamp(frame.origin.y, HXMinY(vis), HXMaxY(vis) - height);
        } else if (double cut = std::min(top, HXMaxY(vis)) - std::max(bottom, HXMinY(vis));
                   cut >= kMinScrollingHeight) {
            // Cut off by the screen's edges where it stands, the positioned item at topLeft.y.
            frame.origin.y = std::max(bottom, HXMinY(vis));
            frame.size.height = cut;
            scroll = top - std::min(top, HXMaxY(vis));
        } else {
            // Too little of it would show there: the screen's height of it, scrolled as near to that as
            // the rows allow.
            frame.origin.y = HXMinY(vis);
            frame.size.height = vis.size.height;
            scroll = std::clamp(offset - (HXMaxY(vis) - topLeft.y), 0.0, height - vis.size.height);
        }
        level.panel->setFrame(frame, false);
    }
    level.view = std::make_shared<MenuView>(HXRect { {}, frame.size }, menu);
    level.view->scrollTo(scroll);
    level.panel->setContentView(level.view);
    level.panel->orderFront();
    return level;
}

bool pointInAny(const std::vector<HXWindow*>& windows, HXPoint screen)
{
    return std::any_of(windows.begin(), windows.end(), [&](HXWindow* w) { return HXPointInRect(screen, w->frame()); });
}

TrackResult trackMenu(const std::shared_ptr<HXMenu>& menu, HXPoint topLeft, double offset,
    std::vector<HXWindow*> ancestors, const bool& cancelled, OpeningPress& press, TrackOptions options = {})
{
    auto& app = *HXApplication::sharedApplication();
    menu->update();
    if (auto d = menu->delegate())
        d->menuWillOpen(*menu);
    MenuLevel level = showMenu(menu, topLeft, offset);
    auto& view = level.view;
    auto& panel = level.panel;
    menu->setShownView(view);
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(HXMenuDidBeginTrackingNotification, menu));
    const HXEventMask mask = HXLeftMouseDownMask | HXLeftMouseUpMask | HXLeftMouseDraggedMask
        | HXMouseMovedMask | HXRightMouseDownMask | HXRightMouseUpMask | HXRightMouseDraggedMask
        | HXKeyDownMask | HXScrollWheelMask | HXApplicationDefinedMask;
    TrackResult result;
    std::optional<HXEvent> replay;

    auto highlight = [&](const std::shared_ptr<HXMenuItem>& item) {
        if (item == view->highlighted_)
            return;
        view->highlighted_ = item;
        view->setNeedsDisplay(true);
        panel->displayIfNeeded();
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(HXMenuDidHighlightItemNotification, menu,
                { { HXMenuItemIndex, HXPropertyList(int64_t(item ? menu->indexOfItem(item) : -1)) } }));
    };
    // Opens the highlighted item's submenu beside its row (from the keyboard with its first item
    // highlighted); true when tracking ends with it.
    auto openSubmenu = [&](bool fromKeyboard = false) -> bool {
        auto item = view->highlighted_;
        if (!item || !item->hasSubmenu() || !item->isEnabled())
            return false;
        HXRect row = view->convertRectToView(view->rectOfItem(*item), nullptr);
        HXPoint corner = panel->convertBaseToScreen({ HXMaxX(row), HXMaxY(row) });
        auto chain = ancestors;
        chain.push_back(panel.get());
        TrackOptions subOptions;
        subOptions.sideways = options.sideways;
        subOptions.highlightFirst = fromKeyboard;
        subOptions.titles = options.titles;
        TrackResult sub = trackMenu(item->submenu(), { corner.x - 2, corner.y + kMenuPadding }, 0, chain,
            cancelled, press, subOptions);
        switch (sub.kind) {
        case TrackResult::Chosen:
        case TrackResult::Dismissed:
        case TrackResult::Sideways: // on to the menu bar's next menu: every menu of this one closes
            result = sub;
            return true;
        case TrackResult::Escaped:
            return false;
        case TrackResult::Returned:
            replay = sub.event;
            return false;
        }
        return false;
    };

    // An item highlighted for the keys (the first one, or a pop-up's current choice) is held until the
    // pointer moves: a pointer at rest under the menu as it comes up does not take it away.
    bool heldForKeys = false;
    if (options.highlighted && ancestors.empty())
        view->scrollItemVisible(*options.highlighted);
    if (options.highlighted && options.highlighted->isEnabled() && ancestors.empty()) {
        for (auto& item : view->visibleItems())
            if (item == options.highlighted)
                highlight(item);
    } else if (options.highlightFirst) {
        for (auto& item : view->visibleItems())
            if (item->isEnabled()) {
                highlight(item);
                break;
            }
    }
    if (options.opened && ancestors.empty()) {
        for (auto& item : view->visibleItems())
            if (item == options.opened)
                highlight(item);
    }
    heldForKeys = view->highlighted_ != nullptr;
    panel->displayIfNeeded();
    // The submenu opened at the start may end the tracking at once (a choice in it).
    const bool endedInSubmenu = options.opened && view->highlighted_ == options.opened && openSubmenu(true);
    // Where the pointer was last seen over the menu (view coordinates), for the hover over a scroll arrow.
    std::optional<HXPoint> pointerInMenu;
    // The scroll arrow the pointer was moved onto (-1 the top one, +1 the bottom one): the menu scrolls
    // while it stays there. An arrow that comes up under a pointer at rest (the keys scrolled the menu)
    // does not scroll it.
    int hoveredArrow = 0;
    auto scrollArrowUnderPointer = [&] {
        return pointerInMenu && view->scrollArrowAtPoint(*pointerInMenu) == hoveredArrow ? hoveredArrow : 0;
    };
    // After a scroll the row under a pointer at rest is another one.
    auto scrolled = [&] {
        if (pointerInMenu && !heldForKeys)
            highlight(view->itemAtPoint(*pointerInMenu));
        view->setNeedsDisplay(true);
        panel->displayIfNeeded();
    };
    const bool sideways = options.sideways && ancestors.empty();
    std::optional<HXPoint> restingPointer;

    while (!endedInSubmenu) {
        // The application quitting (a signal, a script) closes the menus the person left open.
        if (cancelled || app.didTerminate()) {
            result.kind = TrackResult::Dismissed;
            break;
        }
        std::optional<HXEvent> event;
        if (replay) {
            event = replay;
            replay.reset();
        } else {
            // Over a scroll arrow the menu scrolls on its own until the pointer leaves it or the end shows.
            bool hovering = scrollArrowUnderPointer() != 0;
            double until = hovering ? HXRunLoop::main().now() + kScrollInterval
                                    : std::numeric_limits<double>::infinity();
            event = app.nextEventMatchingMask(mask, until, HXEventTrackingRunLoopMode, true);
            if (!event && hovering) {
                if (view->scrollBy(scrollArrowUnderPointer() * kScrollStep))
                    scrolled();
                continue;
            }
        }
        if (!event) {
            result.kind = TrackResult::Dismissed;  // nothing can come any more
            break;
        }
        if (event->type() == HXApplicationDefined)
            continue;
        if (event->type() == HXKeyDown) {
            hoveredArrow = 0;
            char32_t c = event->firstCharacterIgnoringModifiers();
            auto items = view->visibleItems();
            if (c == char32_t(HXEscapeCharacter) || (c == HXLeftArrowFunctionKey && !ancestors.empty())) {
                result.kind = TrackResult::Escaped;
                break;
            }
            // Right on an item without a submenu goes on to the menu bar's next menu, from the bar's menu
            // or any submenu of it (one whose items are all disabled would otherwise hold the keys there).
            auto highlighted = view->highlighted_;
            bool opensSubmenu = highlighted && highlighted->hasSubmenu() && highlighted->isEnabled();
            if ((sideways && c == HXLeftArrowFunctionKey)
                || (options.sideways && c == HXRightArrowFunctionKey && !opensSubmenu)) {
                result.kind = TrackResult::Sideways;
                result.direction = c == HXLeftArrowFunctionKey ? -1 : 1;
                break;
            }
            if (c == U'\r' || c == char32_t(HXEnterCharacter) || c == U' ' || c == HXRightArrowFunctionKey) {
                auto item = view->highlighted_;
                if (item && item->hasSubmenu()) {
                    if (openSubmenu(true))
                        break;
                    continue;
                }
                if (c == HXRightArrowFunctionKey)
                    continue;
                if (item && item->isEnabled()) {
                    result = { TrackResult::Chosen, item, {} };
                    break;
                }
                result.kind = TrackResult::Escaped;
                break;
            }
            if (c == HXDownArrowFunctionKey || c == HXUpArrowFunctionKey) {
                auto it = std::find(items.begin(), items.end(), view->highlighted_);
                long n = long(items.size()), i = it == items.end() ? -1 : long(it - items.begin());
                // With nothing highlighted, Down starts at the first item and Up at the last.
                if (i < 0 && c == HXUpArrowFunctionKey)
                    i = n;
                for (long step = 0; step < n; ++step) {
                    i = c == HXDownArrowFunctionKey ? (i + 1) % n : (i - 1 + n) % n;
                    if (items[size_t(i)]->isEnabled()) {
                        highlight(items[size_t(i)]);
                        // The keys' item shows, even where the pointer rests over the menu.
                        view->scrollItemVisible(*items[size_t(i)]);
                        panel->displayIfNeeded();
                        break;
                    }
                }
            }
            continue;
        }
        // Mouse: where is it?
        auto source = event->window();
        HXPoint screen = source ? source->convertBaseToScreen(event->locationInWindow()) : event->locationInWindow();
        HXPoint local = view->convertPointFromView(panel->convertScreenToBase(screen), nullptr);
        bool inside = HXPointInRect(local, view->bounds());
        if (!inside && pointInAny(ancestors, screen)) {
            // Back over a menu further up: it takes over from here.
            result = { TrackResult::Returned, nullptr, event };
            break;
        }
        if (event->type() == HXScrollWheel) {
            // The wheel turned away from the user (a positive deltaY) goes towards the first item.
            if (inside && view->scrollBy(-event->deltaY() * kWheelStep))
                scrolled();
            continue;
        }
        if (inside)
            pointerInMenu = local;
        else
            pointerInMenu.reset();
        hoveredArrow = inside ? view->scrollArrowAtPoint(local) : 0;
        // Opened from the keyboard: a menu that comes up under a pointer at rest is told of it; the
        // item highlighted for the keys stays until the pointer moves.
        if (heldForKeys && event->type() == HXMouseMoved) {
            if (!restingPointer || (restingPointer->x == screen.x && restingPointer->y == screen.y)) {
                restingPointer = screen;
                continue;
            }
            heldForKeys = false;
        }
        // Over another title of the menu bar, moved, dragged or clicked: on to that title's menu.
        if (options.titles && !inside
            && (event->type() == HXMouseMoved || event->type() == HXLeftMouseDragged
                || event->type() == HXLeftMouseDown)) {
            const auto& rects = options.titles->rects;
            auto over = std::find_if(
                rects.begin(), rects.end(), [&](const HXRect& r) { return HXPointInRect(screen, r); });
            if (over != rects.end() && long(over - rects.begin()) != options.titles->current) {
                result.kind = TrackResult::Sideways;
                result.title = long(over - rects.begin());
                options.titles->reachedBy = event;
                break;
            }
            // A click on the title the pointer just opened is the click meant to open it: the menu stays.
            // Another click on it then closes it.
            if (over != rects.end() && event->type() == HXLeftMouseDown && options.titles->openedBy
                && options.titles->openedBy->type() == HXMouseMoved) {
                options.titles->openedBy.reset();
                press = { true, false, screen };
                continue;
            }
        }
        auto under = inside ? view->itemAtPoint(local) : nullptr;
        if (inside)
            highlight(under);
        if (press.pending && (event->type() == HXLeftMouseDragged || event->type() == HXRightMouseDragged)
            && std::hypot(screen.x - press.start.x, screen.y - press.start.y) >= kDragDistance)
            press.dragged = true;
        if (event->type() == HXLeftMouseDown || event->type() == HXRightMouseDown) {
            press.pending = false;
            if (!inside) {
                result.kind = TrackResult::Dismissed;  // a click elsewhere closes every menu
                break;
            }
            continue;
        }
        if (event->type() == HXLeftMouseUp || event->type() == HXRightMouseUp) {
            // The release of the click that opened the menu leaves it open, whatever is under it.
            bool opening = press.pending && !press.dragged;
            press.pending = false;
            if (opening)
                continue;
            if (under && under->hasSubmenu()) {
                if (openSubmenu())
                    break;
                continue;
            }
            if (under && under->isEnabled() && !under->isSeparatorItem()) {
                result = { TrackResult::Chosen, under, {} };
                break;
            }
            // A release outside the menu after a drag closes it.
            if (!inside) {
                result.kind = TrackResult::Dismissed;
                break;
            }
            continue;
        }
        // Moved or dragged onto an item with a submenu: it opens.
        if (under && under->hasSubmenu() && openSubmenu())
            break;
    }
    panel->close();
    menu->setShownView(nullptr);
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(HXMenuDidEndTrackingNotification, menu));
    if (auto d = menu->delegate())
        d->menuDidClose(*menu);
    return result;
}

}  // namespace

void HXMenu::setShownView(const std::shared_ptr<HXView>& view)
{
    _shownView = view;
}

std::shared_ptr<HXMenuItem> HXMenu::highlightedItem() const
{
    auto view = std::static_pointer_cast<MenuView>(_shownView.lock());
    return view ? view->highlighted_ : nullptr;
}

HXRect HXMenu::shownFrame() const
{
    auto view = _shownView.lock();
    return view && view->window() ? view->window()->frame() : HXZeroRect;
}

HXRect HXMenu::shownFrameOfItem(const HXMenuItem& item) const
{
    auto view = std::static_pointer_cast<MenuView>(_shownView.lock());
    if (!view || !view->window())
        return HXZeroRect;
    HXRect row = view->rectOfItem(item);
    if (row.size.height <= 0)
        return HXZeroRect;
    // A row scrolled out of sight is clipped to the menu; one wholly out of it has no size.
    row = HXIntersectionRect(row, view->bounds());
    if (row.size.height <= 0)
        return HXZeroRect;
    return view->convertRectToScreen(row);
}

bool HXMenu::popUpMenuPositioningItem(const std::shared_ptr<HXMenuItem>& positioned, HXPoint location,
    const std::shared_ptr<HXView>& view)
{
    return popUp(positioned, location, view, nullptr, false, false) > 0;
}

int HXMenu::popUpMenuBarMenu(HXPoint location, const std::shared_ptr<HXView>& view, bool fromKeyboard,
    const std::shared_ptr<HXMenuItem>& opened)
{
    int outcome = popUp(nullptr, location, view, opened, true, fromKeyboard);
    return outcome == kMovedLeft ? -1 : outcome == kMovedRight ? 1 : 0;
}

int HXMenu::popUpMenuBarMenu(HXPoint location, const std::shared_ptr<HXView>& view, bool fromKeyboard,
    const std::shared_ptr<HXMenuItem>& opened, MenuBarTitles& titles)
{
    titles.reached = -1;
    titles.reachedBy.reset();
    int outcome = popUp(nullptr, location, view, opened, true, fromKeyboard, &titles);
    return outcome == kReachedTitle ? kMovedToTitle
        : outcome == kMovedLeft     ? -1
        : outcome == kMovedRight    ? 1
                                    : 0;
}

int HXMenu::popUp(const std::shared_ptr<HXMenuItem>& positioned, HXPoint location,
    const std::shared_ptr<HXView>& view, const std::shared_ptr<HXMenuItem>& opened, bool sideways,
    bool fromKeyboard, MenuBarTitles* titles)
{
    if (_tracking)
        return 0;
    auto self = std::static_pointer_cast<HXMenu>(shared_from_this());
    HXPoint screenPoint = view ? view->convertPointToScreen(location) : location;
    double offset = kMenuPadding;
    if (positioned) {
        MenuView probe(HXZeroRect, self);
        offset = probe.rectOfItem(*positioned).origin.y;
    }
    // Opened by a press whose button is still down (a click on a pop-up button, the menu bar, a right
    // click): its release is told from a choice.
    OpeningPress press;
    auto& app = *HXApplication::sharedApplication();
    // A menu bar's menu beside the first one was opened by the event that reached its title (a click,
    // the button still held while dragged there, a move, a key), not by the one being handled.
    const HXEvent* opening = titles && titles->openedBy ? &*titles->openedBy : app.currentEvent();
    if (opening) {
        HXEventType type = opening->type();
        if (type == HXLeftMouseDown || type == HXRightMouseDown || type == HXOtherMouseDown
            || (titles && titles->openedBy && type == HXLeftMouseDragged)) {
            auto source = opening->window();
            press.pending = true;
            press.start = source ? source->convertBaseToScreen(opening->locationInWindow()) : opening->locationInWindow();
        }
    }
    // A menu goes with its window: closed (by a script, say) or minimized while the menu is open, it
    // takes the menu along rather than leave it holding the keys.
    std::vector<HXObserverToken> ownerGone;
    if (auto owner = view ? view->window() : nullptr) {
        for (const char* name : { HXWindowWillCloseNotification, HXWindowWillMiniaturizeNotification })
            ownerGone.push_back(HXNotificationCenter::defaultCenter().addObserver(
                name, owner.get(), [self](const HXNotification&) { self->cancelTracking(); }));
    }
    // A click outside every window of the program (the desktop, another program's window) reaches only
    // the program whose window it is: the keys going there close the menu, as a click outside it does.
    ownerGone.push_back(
        HXNotificationCenter::defaultCenter().addObserver(HXApplicationWillResignActiveNotification, nullptr,
            [self](const HXNotification&) { self->cancelTracking(); }));
    _tracking = true;
    _cancelTracking = false;
    TrackResult result = trackMenu(self, screenPoint, offset, {}, _cancelTracking, press,
        { sideways, fromKeyboard, positioned, opened, titles });
    _tracking = false;
    for (auto token : ownerGone)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    if (result.kind == TrackResult::Sideways && result.title >= 0 && titles) {
        titles->reached = result.title;
        return kReachedTitle;
    }
    if (result.kind == TrackResult::Sideways)
        return result.direction < 0 ? kMovedLeft : kMovedRight;
    if (result.kind != TrackResult::Chosen || !result.item)
        return 0;
    auto owner = result.item->menu();
    long index = owner ? owner->indexOfItem(result.item) : -1;
    if (index >= 0)
        owner->performActionForItemAtIndex(index);
    return index >= 0 ? 1 : 0;
}

void HXMenu::popUpContextMenu(const std::shared_ptr<HXMenu>& menu, const HXEvent& event, const std::shared_ptr<HXView>& view)
{
    if (!menu)
        return;
    HXPoint location = event.locationInWindow();
    if (view)
        location = view->convertPointFromView(location, nullptr);
    menu->popUpMenuPositioningItem(nullptr, location, view);
}

void HXMenu::cancelTracking()
{
    if (!_tracking)
        return;
    _cancelTracking = true;
    if (HXApplication::hasSharedApplication())
        HXApplication::sharedApplication()->postEvent(
            HXEvent::otherEvent(HXApplicationDefined, {}, 0, HXRunLoop::main().now(), 0, 0, 0, 0), false);
}
