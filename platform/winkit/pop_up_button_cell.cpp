/*
 * Implements a pop-up or pull-down button cell over an HXMenu the cell holds. Item edits go to the
 * menu first. Then itemsChanged clamps _selectedIndex, and synchronizeTitleAndSelectedItem copies
 * the shown item's title and picture onto the button and, for pop-ups, sets the check marks. popUp
 * tracks the menu. During tracking it gives kChosenAction to items that have no action, and it
 * observes menu notifications to learn which item was picked. Afterwards it restores those items,
 * updates the selection and sends the button's action unless the item sent its own. _chosen is set
 * only by the constructor's handler and is cleared on both sides of tracking.
 */
#include "platform/winkit/pop_up_button_cell.h"

#include "platform/basekit/notification_center.h"
#include "platform/drawing/bezier_path.h"
#include "platform/winkit/control.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/view.h"

#include <algorithm>

namespace {
// Width kept free at the right edge for the chevrons, both when sizing and when drawing.
constexpr double kArrowArea = 20;
const HXSelector kChosenAction("_popUpItemChosen:");
}  // namespace

HXPopUpButtonCell::HXPopUpButtonCell(std::string title, bool pullsDown)
    : HXButtonCell(std::move(title))
    , _pullsDown(pullsDown)
{
    // Starts with an empty menu so that menu() has a menu from the start; setMenu keeps that true
    // for null.
    HXCell::setMenu(std::make_shared<HXMenu>());
    setAlignment(HXLeftTextAlignment);
    // Stores the matching shared item from the menu into _chosen. A sender that is not one of the
    // current items leaves _chosen unchanged.
    setActionHandler(kChosenAction, [this](HXObject* sender) {
        if (auto* item = dynamic_cast<HXMenuItem*>(sender))
            for (const auto& i : itemArray())
                if (i.get() == item)
                    _chosen = i;
    });
}

void HXPopUpButtonCell::setPullsDown(bool flag)
{
    _pullsDown = flag;
    synchronizeTitleAndSelectedItem();
}

bool HXPopUpButtonCell::autoenablesItems() const { return menu()->autoenablesItems(); }
void HXPopUpButtonCell::setAutoenablesItems(bool flag) { menu()->setAutoenablesItems(flag); }

void HXPopUpButtonCell::setArrowPosition(HXPopUpArrowPosition position)
{
    _arrowPosition = position;
    noteChanged();
}

const std::vector<std::shared_ptr<HXMenuItem>>& HXPopUpButtonCell::itemArray() const { return menu()->itemArray(); }
long HXPopUpButtonCell::numberOfItems() const { return menu()->numberOfItems(); }

// Clamps the selection after an edit. For example, 3 items with index 5 gives 2, and index -1 with
// items gives 0. An empty menu ends at -1, so only an empty menu is left without a selection.
void HXPopUpButtonCell::itemsChanged()
{
    if (_selectedIndex >= numberOfItems())
        _selectedIndex = numberOfItems() - 1;
    if (_selectedIndex < 0 && numberOfItems() > 0)
        _selectedIndex = 0;
    synchronizeTitleAndSelectedItem();
}

void HXPopUpButtonCell::addItemWithTitle(const std::string& title)
{
    // Titles are unique: an item with the same title goes first.
    removeItemWithTitle(title);
    menu()->addItemWithTitle(title, {});
    itemsChanged();
}

void HXPopUpButtonCell::addItemsWithTitles(const std::vector<std::string>& titles)
{
    for (const auto& t : titles)
        addItemWithTitle(t);
}

void HXPopUpButtonCell::insertItemWithTitle(const std::string& title, long index)
{
    // The same-titled item is removed first, so `index` is clamped against the count after
    // removal.
    removeItemWithTitle(title);
    index = std::clamp(index, 0L, numberOfItems());
    // The selected item is remembered as an object, so it stays selected as rows shift. For
    // example, selected at 2 with an insert at 0 ends at 3.
    auto selected = selectedItem();
    menu()->insertItemWithTitle(title, {}, {}, index);
    _selectedIndex = selected ? menu()->indexOfItem(selected) : _selectedIndex;
    itemsChanged();
}

void HXPopUpButtonCell::removeItemWithTitle(const std::string& title)
{
    long index = indexOfItemWithTitle(title);
    if (index >= 0)
        removeItemAtIndex(index);
}

void HXPopUpButtonCell::removeItemAtIndex(long index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    // The selection follows its item. If that item was removed, the selection goes to the item now
    // at that index, or to the last one. For example, with 4 items, removing the selected index 3
    // gives min(3, 2) = 2, and emptying the menu gives min(0, -1) = -1.
    auto selected = selectedItem();
    menu()->removeItemAtIndex(index);
    long at = selected ? menu()->indexOfItem(selected) : -1;
    _selectedIndex = at >= 0 ? at : std::min(index, numberOfItems() - 1);
    itemsChanged();
}

void HXPopUpButtonCell::removeAllItems()
{
    menu()->removeAllItems();
    // Bypasses itemsChanged: with no items the selection is simply cleared.
    _selectedIndex = -1;
    synchronizeTitleAndSelectedItem();
}

std::shared_ptr<HXMenuItem> HXPopUpButtonCell::itemAtIndex(long index) const { return menu()->itemAtIndex(index); }
std::shared_ptr<HXMenuItem> HXPopUpButtonCell::itemWithTitle(const std::string& title) const { return menu()->itemWithTitle(title); }
std::shared_ptr<HXMenuItem> HXPopUpButtonCell::lastItem() const { return numberOfItems() ? itemAtIndex(numberOfItems() - 1) : nullptr; }
long HXPopUpButtonCell::indexOfItem(const std::shared_ptr<HXMenuItem>& item) const { return menu()->indexOfItem(item); }
long HXPopUpButtonCell::indexOfItemWithTitle(const std::string& title) const { return menu()->indexOfItemWithTitle(title); }
long HXPopUpButtonCell::indexOfItemWithTag(long tag) const { return menu()->indexOfItemWithTag(tag); }

std::vector<std::string> HXPopUpButtonCell::itemTitles() const
{
    std::vector<std::string> titles;
    for (const auto& item : itemArray())
        titles.push_back(item->title());
    return titles;
}

void HXPopUpButtonCell::setMenu(std::shared_ptr<HXMenu> menu)
{
    HXCell::setMenu(menu ? std::move(menu) : std::make_shared<HXMenu>());
    // A replaced menu selects its first item, or nothing when it is empty.
    _selectedIndex = numberOfItems() > 0 ? 0 : -1;
    synchronizeTitleAndSelectedItem();
}

std::shared_ptr<HXMenuItem> HXPopUpButtonCell::selectedItem() const
{
    return _selectedIndex >= 0 ? itemAtIndex(_selectedIndex) : nullptr;
}

void HXPopUpButtonCell::selectItem(const std::shared_ptr<HXMenuItem>& item) { selectItemAtIndex(item ? indexOfItem(item) : -1); }

void HXPopUpButtonCell::selectItemAtIndex(long index)
{
    // An index outside 0..count-1 clears the selection rather than clamping it.
    _selectedIndex = index >= 0 && index < numberOfItems() ? index : -1;
    synchronizeTitleAndSelectedItem();
}

void HXPopUpButtonCell::setObjectValue(const HXPropertyList& value)
{
    if (value.isNumber()) {
        // A real number is truncated, e.g. 1.7 selects 1. -0.5, or 3.0 with 3 items, clears the
        // selection.
        double index = value.isInteger() ? double(value.integerValue()) : value.realValue();
        selectItemAtIndex(index >= 0 && index < double(numberOfItems()) ? long(index) : -1);
        return;
    }
    HXButtonCell::setObjectValue(value);
}

void HXPopUpButtonCell::selectItemWithTitle(const std::string& title) { selectItemAtIndex(indexOfItemWithTitle(title)); }

bool HXPopUpButtonCell::selectItemWithTag(long tag)
{
    long index = indexOfItemWithTag(tag);
    if (index < 0)
        return false;
    selectItemAtIndex(index);
    return true;
}

std::string HXPopUpButtonCell::titleOfSelectedItem() const
{
    auto item = selectedItem();
    return item ? item->title() : std::string();
}

// Pull-downs leave the check marks alone and always show item 0.
void HXPopUpButtonCell::synchronizeTitleAndSelectedItem()
{
    if (!_pullsDown)
        for (long i = 0; i < numberOfItems(); ++i)
            itemAtIndex(i)->setState(i == _selectedIndex ? HXOnState : HXOffState);
    auto shown = _pullsDown ? itemAtIndex(0) : selectedItem();
    HXButtonCell::setTitle(shown ? shown->title() : std::string());
    // The shown item's picture goes before its title; pop-ups whose items have none stay text only.
    auto picture = shown ? shown->image() : nullptr;
    // When neither the shown item nor the cell has a picture, the image is left untouched. A cell
    // picture with no item picture is cleared, and the position becomes no image.
    if (picture || image()) {
        HXButtonCell::setImage(picture);
        setImagePosition(picture ? HXImageLeft : HXNoImage);
    }
    noteChanged();
}

bool HXPopUpButtonCell::popUp(HXView& controlView)
{
    return popUp(controlView, controlView.bounds());
}

bool HXPopUpButtonCell::popUp(HXView& controlView, HXRect cellFrame)
{
    auto theMenu = menu();
    // Refuses when disabled, empty or already tracking. The two `keep` references hold the cell
    // and the view alive through tracking.
    if (!isEnabled() || numberOfItems() == 0 || theMenu->isTracking())
        return false;
    auto keep = shared_from_this();
    auto viewKeep = controlView.shared_from_this();
    HXNotificationCenter::defaultCenter().postNotificationName(HXPopUpButtonWillPopUpNotification, &controlView);
    // Items without an action of their own report the choice to the cell: those there now, and those a
    // delegate puts in the menu as it opens (the menu is filled again then).
    std::vector<std::shared_ptr<HXMenuItem>> borrowed;
    // Items borrowed once then have an action, so the second pass when tracking begins adds only
    // items put in since. Only the recorded items are restored afterwards.
    auto borrow = [&] {
        for (const auto& item : itemArray())
            if (!item->action() && !item->isSeparatorItem() && !item->hasSubmenu()) {
                item->setAction(kChosenAction);
                item->setTarget(keep);
                borrowed.push_back(item);
            }
    };
    borrow();
    auto opened = HXNotificationCenter::defaultCenter().addObserver(
        HXMenuDidBeginTrackingNotification, theMenu.get(), [&](const HXNotification&) { borrow(); });
    // Items with actions announce themselves when they send.
    std::shared_ptr<HXMenuItem> sentItem;
    // The sent item is looked up by the index in the notice's user info.
    auto token = HXNotificationCenter::defaultCenter().addObserver(HXMenuDidSendActionNotification, theMenu.get(),
        [&](const HXNotification& n) {
            auto index = n.userInfo().find(HXMenuItemIndex);
            if (index != n.userInfo().end())
                sentItem = itemAtIndex(long(index->second.integerValue()));
        });
    _chosen = nullptr;
    HXRect b = cellFrame;
    bool flipped = controlView.isFlipped();
    // A pull-down opens at the button's bottom edge and a pop-up at its top, placing the selected
    // item over the button. In a flipped view MaxY is the bottom, hence the swap.
    HXPoint location = _pullsDown ? HXPoint { b.origin.x, flipped ? HXMaxY(b) : HXMinY(b) }
                                  : HXPoint { b.origin.x, flipped ? HXMinY(b) : HXMaxY(b) };
    // A pull-down's first item is its title, shown on the button and not in its menu.
    auto titleItem = _pullsDown ? itemAtIndex(0) : nullptr;
    const bool titleWasHidden = titleItem && titleItem->isHidden();
    if (titleItem)
        titleItem->setHidden(true);
    // Tracking runs inside this call; the steps below run after the menu closes.
    theMenu->popUpMenuPositioningItem(_pullsDown ? nullptr : selectedItem(), location,
        std::static_pointer_cast<HXView>(controlView.shared_from_this()));
    if (titleItem)
        titleItem->setHidden(titleWasHidden);
    HXNotificationCenter::defaultCenter().removeObserver(token);
    HXNotificationCenter::defaultCenter().removeObserver(opened);
    for (const auto& item : borrowed) {
        item->setAction({});
        item->setTarget(nullptr);
    }
    // A borrowed item reports through the handler; an item with its own action only through the notice.
    bool ownAction = !_chosen && sentItem;
    auto chosen = _chosen ? _chosen : sentItem;
    _chosen = nullptr;
    if (!chosen)
        return false;
    if (!_pullsDown)
        selectItem(chosen);
    else
        _selectedIndex = indexOfItem(chosen);
    if (!ownAction) {
        // A control's sendAction is used when the view is one; otherwise the cell sends.
        if (auto* control = dynamic_cast<HXControl*>(&controlView))
            control->sendAction();
        else
            sendAction();
    }
    HXAccessibility::postNotification(controlView, HXAccessibilityValueChangedNotification);
    return true;
}

// For example, a widest title of 80 with height 15 gives {80 + 16 + 20, max(24, 23)} = {116, 24},
// then clamped to `bounds`. An empty title is measured as a space.
HXSize HXPopUpButtonCell::cellSizeForBounds(HXRect bounds) const
{
    HXStringAttributes a;
    a.font = font();
    double widest = 0, height = 0;
    for (const auto& item : itemArray()) {
        HXSize s = HXStringDrawing::sizeWithAttributes(item->title().empty() ? " " : item->title(), a);
        widest = std::max(widest, s.width);
        height = std::max(height, s.height);
    }
    HXSize size { widest + 16 + kArrowArea, std::max(24.0, height + 8) };
    return { std::min(size.width, bounds.size.width), std::min(size.height, bounds.size.height) };
}

void HXPopUpButtonCell::drawInteriorWithFrame(HXRect cellFrame, HXView& controlView)
{
    HXRect textArea = cellFrame;
    // Any position other than no arrow draws the same chevrons, centred vertically and
    // kArrowArea/2 in from the right edge.
    if (_arrowPosition != HXPopUpNoArrow) {
        textArea.size.width = std::max(0.0, cellFrame.size.width - kArrowArea);
        // Two small chevrons (up and down) for a pop-up, one down chevron for a pull-down.
        double cx = HXMaxX(cellFrame) - kArrowArea / 2, cy = HXMidY(cellFrame);
        double dir = controlView.isFlipped() ? 1 : -1;  // towards the bottom of the screen
        // The sides sit 2 against `towards` and the tip 1.5 along it, so the chevron points along
        // `towards`. For example, flipped with cy=12: the lower chevron at 15.5 has its tip at 17,
        // and the upper one at 8.5 has its tip at 7.
        auto chevron = [&](double y, double towards) {
            auto path = HXBezierPath::bezierPath();
            path.moveToPoint({ cx - 3.5, y - towards * 2 });
            path.lineToPoint({ cx, y + towards * 1.5 });
            path.lineToPoint({ cx + 3.5, y - towards * 2 });
            path.setLineWidth(1.5);
            HXControlStyle::textColor(isEnabled()).setStroke();
            path.stroke();
        };
        if (_pullsDown)
            chevron(cy, dir);
        else {
            chevron(cy + dir * 3.5, dir);
            chevron(cy - dir * 3.5, -dir);
        }
    }
    HXButtonCell::drawInteriorWithFrame(textArea, controlView);
}

std::vector<std::string> HXPopUpButtonCell::accessibilityAttributeNames() const
{
    auto names = HXButtonCell::accessibilityAttributeNames();
    if (std::find(names.begin(), names.end(), HXAccessibilityValueAttribute) == names.end())
        names.push_back(HXAccessibilityValueAttribute);
    return names;
}

HXAccessibilityValue HXPopUpButtonCell::accessibilityAttributeValue(const std::string& attribute) const
{
    // The role depends on the style. A title is reported only for a pull-down, whose title is its
    // first item, while the value is always the selected item's title.
    if (attribute == HXAccessibilityRoleAttribute)
        return _pullsDown ? HXAccessibilityMenuButtonRole : HXAccessibilityPopUpButtonRole;
    if (attribute == HXAccessibilityValueAttribute)
        return titleOfSelectedItem();
    if (attribute == HXAccessibilityTitleAttribute)
        return _pullsDown ? title() : std::string();
    return HXButtonCell::accessibilityAttributeValue(attribute);
}

std::vector<std::string> HXPopUpButtonCell::accessibilityActionNames() const
{
    return { HXAccessibilityPressAction, HXAccessibilityShowMenuAction };
}

void HXPopUpButtonCell::accessibilityPerformAction(const std::string& action)
{
    // Both actions open the menu; a cell without a control view does nothing.
    if ((action == HXAccessibilityPressAction || action == HXAccessibilityShowMenuAction) && controlView())
        popUp(*controlView());
}
