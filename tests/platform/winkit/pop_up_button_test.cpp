// Pop-up and pull-down buttons: items and selection, choosing from the menu with the mouse and keys.
#include "controls_fixture.h"

#include "platform/winkit/pop_up_button.h"

#include <functional>

// Builds on ControlsTest, whose window, app, target, clock and helpers (add, basePoint,
// functionKey) every test here uses; each test makes its own pop-up with popUp().
class PopUpButtonTest : public ControlsTest {
protected:
    // Makes a button with the four items Fit, Half, Actual, Double, tagged 10, 20, 30 and 40;
    // pullsDown gives the pull-down kind, which keeps Fit as its title (see
    // PullDownsKeepTheirFirstItemAsTitle).
    std::shared_ptr<HXPopUpButton> popUp(bool pullsDown = false)
    {
        auto p = add(std::make_shared<HXPopUpButton>(HXMakeRect(20, 100, 160, 26), pullsDown));
        p->addItemsWithTitles({ "Fit", "Half", "Actual", "Double" });
        // The tag is 10 × (index + 1), so Actual at index 2 gets 30, which selectItemWithTag(30)
        // relies on below.
        for (long i = 0; i < p->numberOfItems(); ++i)
            p->itemAtIndex(i)->setTag(10 * (i + 1));
        return p;
    }
    // Opens the menu from the keyboard (a pop-up's selected item highlighted, a pull-down's none), then
    // works it with keys.
    void chooseWithKeys(HXPopUpButton& p, const std::vector<std::string>& keys)
    {
        // The space key only reaches the button if it is first responder; the shared pointer is
        // cast to HXResponder for makeFirstResponder.
        window->makeFirstResponder(std::static_pointer_cast<HXResponder>(p.shared_from_this()));
        // Nothing posted runs until processPendingEvents, so the space that opens the menu and
        // every key after it are queued in order, and the later keys are handled by the open menu.
        HXHeadlessWindowServer::postKey(window, " ");
        for (const auto& k : keys)
            HXHeadlessWindowServer::postKey(window, k);
        app->processPendingEvents();
    }
};

TEST_F(PopUpButtonTest, ItemsAndSelection)
{
    auto p = popUp();
    // A fresh pop-up selects its first item, and its title follows the selection.
    EXPECT_EQ(p->indexOfSelectedItem(), 0);
    EXPECT_EQ(p->titleOfSelectedItem(), "Fit");
    EXPECT_EQ(p->title(), "Fit");
    EXPECT_TRUE(p->selectItemWithTag(30));
    EXPECT_EQ(p->titleOfSelectedItem(), "Actual");
    // The selected item is checked (HXOnState) and the one selected before it is unchecked.
    EXPECT_EQ(p->itemAtIndex(2)->state(), HXOnState);
    EXPECT_EQ(p->itemAtIndex(0)->state(), HXOffState);
    // An unknown tag answers false.
    EXPECT_FALSE(p->selectItemWithTag(99));
    EXPECT_EQ(p->selectedTag(), 30) << "an unknown tag leaves the selection";
    // Titles are unique: adding one again moves it to the end.
    p->addItemWithTitle("Fit");
    EXPECT_EQ(p->itemTitles(), (std::vector<std::string> { "Half", "Actual", "Double", "Fit" }));
    EXPECT_EQ(p->titleOfSelectedItem(), "Actual");
    // Removing items keeps the selected one selected; removing it selects a neighbour.
    p->removeItemAtIndex(0);
    // The first item here is Half, so Actual moves from index 1 to 0 and stays selected.
    EXPECT_EQ(p->titleOfSelectedItem(), "Actual");
    p->removeItemWithTitle("Actual");
    // Removing Actual from Actual, Double, Fit leaves Double at index 0, and it takes the
    // selection.
    EXPECT_EQ(p->indexOfSelectedItem(), 0);
    EXPECT_EQ(p->titleOfSelectedItem(), "Double");
    p->insertItemWithTitle("First", 0);
    // The insertion shifts Double to index 1 but keeps it selected.
    EXPECT_EQ(p->titleOfSelectedItem(), "Double");
    // An index past the end of the four items removes nothing and the test goes on; a negative
    // index then leaves nothing selected, so the title is empty.
    p->removeItemAtIndex(42);
    p->selectItemAtIndex(-3);
    EXPECT_EQ(p->selectedItem(), nullptr);
    EXPECT_EQ(p->titleOfSelectedItem(), "");
    p->removeAllItems();
    EXPECT_EQ(p->numberOfItems(), 0);
    // With no items, the selected index is -1.
    EXPECT_EQ(p->indexOfSelectedItem(), -1);
}

TEST_F(PopUpButtonTest, ChoosingFromTheMenuSelectsAndSendsTheAction)
{
    auto p = popUp();
    // The arrows go on from the current choice, Fit.
    chooseWithKeys(*p, { functionKey(HXDownArrowFunctionKey), functionKey(HXDownArrowFunctionKey), "\r" });
    // Two Downs from Fit go to Half, then Actual, and Return chooses it.
    EXPECT_EQ(p->titleOfSelectedItem(), "Actual");
    // One action reaches the fixture's target, with the button itself as sender.
    EXPECT_EQ(target->count(), 1u);
    EXPECT_EQ(target->lastSender, p.get());
    EXPECT_FALSE(p->menu()->isTracking());
    EXPECT_FALSE(p->itemAtIndex(0)->action()) << "the items get back their own (empty) action";
    // Escape: nothing chosen, nothing sent.
    chooseWithKeys(*p, { functionKey(HXDownArrowFunctionKey), "\x1b" });
    // The Down moved only the highlight; Escape leaves Actual selected and adds no action.
    EXPECT_EQ(p->titleOfSelectedItem(), "Actual");
    EXPECT_EQ(target->count(), 1u);
}

TEST_F(PopUpButtonTest, AnItemWithItsOwnActionSendsThatInstead)
{
    auto p = popUp();
    // A target of its own for the item, so the count shows which target the choice reached.
    auto itemTarget = std::make_shared<ActionTarget>(std::vector<std::string> { "double:" });
    p->itemAtIndex(3)->setAction("double:");
    p->itemAtIndex(3)->setTarget(itemTarget);
    // Three Downs from Fit reach Double at index 3, the item that has its own action.
    chooseWithKeys(*p, { functionKey(HXDownArrowFunctionKey), functionKey(HXDownArrowFunctionKey),
                           functionKey(HXDownArrowFunctionKey), "\r" });
    EXPECT_EQ(itemTarget->count("double:"), 1u);
    // The button's own target gets nothing when the item sends its action.
    EXPECT_EQ(target->count(), 0u);
    EXPECT_EQ(p->titleOfSelectedItem(), "Double");
    // The item keeps its own action after the menu closes.
    EXPECT_EQ(p->itemAtIndex(3)->action(), HXSelector("double:"));
}

TEST_F(PopUpButtonTest, AClickShowsTheMenuUntilAChoiceAndAPressDragReleaseChooses)
{
    // The menu opens with the selected item ("Actual") over the button, 20 points a row: the row of item
    // `index` in the window's base coordinates.
    auto row = [](const HXPopUpButton& p, long index) {
        // The point 30 points in from the button's left edge at its maximum y, in base
        // coordinates; the selected row's middle is 10 points from there (half a row).
        HXPoint top = basePoint(p, { 30, HXMaxY(p.bounds()) });
        // Each index away from the selected one moves 20 points: with Actual (2) selected, row(p,
        // 3) is top.y − 30 and row(p, 1) is top.y + 10.
        return HXPoint { top.x, top.y - 10 - 20.0 * double(index - p.indexOfSelectedItem()) };
    };
    using Post = std::function<void(HXPopUpButton&)>;
    // Posts one mouse event of the given type at a base point in the fixture's window.
    auto at = [this](HXEventType type, HXPoint where) { HXHeadlessWindowServer::postMouse(type, window, where); };
    struct Case {
        const char* name;
        Post events;
        const char* selected;
        size_t actions;
    };
    const Case cases[] = {
        { "a click leaves the menu up, a click on an item chooses it",
            [&](HXPopUpButton& p) {
                HXHeadlessWindowServer::postClick(window, basePoint(p));
                HXHeadlessWindowServer::postClick(window, row(p, 3));
            },
            "Double", 1 },
        { "press, drag to an item, release there",
            [&](HXPopUpButton& p) {
                at(HXLeftMouseDown, basePoint(p));
                // Dragging over Actual and then Half moves the highlight; only the row under the
                // release is chosen.
                at(HXLeftMouseDragged, row(p, 2));
                at(HXLeftMouseDragged, row(p, 1));
                at(HXLeftMouseUp, row(p, 1));
            },
            "Half", 1 },
        { "a click, then Escape",
            [&](HXPopUpButton& p) {
                HXHeadlessWindowServer::postClick(window, basePoint(p));
                HXHeadlessWindowServer::postKey(window, "\x1b");
            },
            "Actual", 0 },
        { "a click, then a click elsewhere",
            [&](HXPopUpButton& p) {
                HXHeadlessWindowServer::postClick(window, basePoint(p));
                // A point in the window well away from the button at y 100 to 126, so the menu
                // closes with nothing chosen.
                HXHeadlessWindowServer::postClick(window, { 390, 10 });
            },
            "Actual", 0 },
        { "a press that hardly moves before its release",
            [&](HXPopUpButton& p) {
                HXPoint start = basePoint(p);
                at(HXLeftMouseDown, start);
                // A 2-point move before the release; the case expects Actual kept, no action, and
                // no tracking once the Escape is handled.
                at(HXLeftMouseDragged, { start.x + 2, start.y });
                at(HXLeftMouseUp, { start.x + 2, start.y });
                HXHeadlessWindowServer::postKey(window, "\x1b");
            },
            "Actual", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = popUp();
        p->selectItemAtIndex(2);
        // Cleared so that the count covers this case only.
        target->log.clear();
        c.events(*p);
        app->processPendingEvents();
        EXPECT_EQ(p->titleOfSelectedItem(), c.selected);
        EXPECT_EQ(target->count(), c.actions);
        EXPECT_FALSE(p->menu()->isTracking());
        // Every case's pop-up takes the same frame, so the old one is removed before the next case
        // is built.
        p->removeFromSuperview();
    }
}

TEST_F(PopUpButtonTest, PullDownsKeepTheirFirstItemAsTitle)
{
    auto p = popUp(true);
    // Its menu leaves out the title: the first Down goes to the first choice below it.
    chooseWithKeys(*p, { functionKey(HXDownArrowFunctionKey), "\r" });
    EXPECT_EQ(p->title(), "Fit");
    // The title stays Fit, but the chosen item, Half at index 1, is the selection.
    EXPECT_EQ(p->indexOfSelectedItem(), 1);
    EXPECT_FALSE(p->itemAtIndex(0)->isHidden()) << "the title item is back after the menu";
    EXPECT_EQ(target->count(), 1u);
    for (const auto& item : p->itemArray())
        EXPECT_EQ(item->state(), HXOffState) << "pull-downs check nothing";
    EXPECT_EQ(HXAccessibility::attributeValue(*p, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityMenuButtonRole);
}

TEST_F(PopUpButtonTest, KeyboardAndAccessibilityOpenTheMenu)
{
    auto p = popUp();
    // The button must be first responder for the space to open its menu.
    ASSERT_TRUE(window->makeFirstResponder(p));
    HXHeadlessWindowServer::postKey(window, " ");
    HXHeadlessWindowServer::postKey(window, functionKey(HXDownArrowFunctionKey));
    HXHeadlessWindowServer::postKey(window, "\r");
    app->processPendingEvents();
    // Space opens the menu on Fit; Down goes to Half.
    EXPECT_EQ(p->titleOfSelectedItem(), "Half");
    // Opened again, the menu starts on Half: Return keeps it, Down goes on to Actual.
    HXHeadlessWindowServer::postKey(window, " ");
    HXHeadlessWindowServer::postKey(window, "\r");
    app->processPendingEvents();
    EXPECT_EQ(p->titleOfSelectedItem(), "Half");
    HXHeadlessWindowServer::postKey(window, " ");
    HXHeadlessWindowServer::postKey(window, functionKey(HXDownArrowFunctionKey));
    HXHeadlessWindowServer::postKey(window, "\r");
    app->processPendingEvents();
    EXPECT_EQ(p->titleOfSelectedItem(), "Actual");
    // The value reported for accessibility is the selected item's title.
    EXPECT_EQ(HXAccessibility::attributeValue(*p, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityPopUpButtonRole);
    EXPECT_EQ(HXAccessibility::attributeValue(*p, HXAccessibilityValueAttribute).stringValue(), "Actual");
    // Press with events queued for the menu it opens: up from Actual to Fit.
    HXHeadlessWindowServer::postKey(window, functionKey(HXUpArrowFunctionKey));
    HXHeadlessWindowServer::postKey(window, functionKey(HXUpArrowFunctionKey));
    HXHeadlessWindowServer::postKey(window, "\r");
    // No processPendingEvents follows, so the press runs the menu on the queued keys before it
    // returns: two Ups from Actual go to Half, then Fit.
    EXPECT_TRUE(HXAccessibility::performAction(*p, HXAccessibilityPressAction));
    EXPECT_EQ(p->titleOfSelectedItem(), "Fit");
    // A disabled button opens no menu on a click.
    p->setEnabled(false);
    HXHeadlessWindowServer::postClick(window, basePoint(*p));
    app->processPendingEvents();
    EXPECT_FALSE(p->menu()->isTracking());
}

TEST_F(PopUpButtonTest, ANumberAsObjectValueSelectsThatItem)
{
    // A table hands its pop-up data cell the row's value as a number.
    auto p = popUp();
    // value is what the cell is given, and selected is the index expected afterwards.
    struct Case {
        HXPropertyList value;
        long selected;
    };
    // Both an integer and a floating-point number select by index; -1 and 99 (past the four items)
    // leave nothing selected.
    const Case cases[] = {
        { HXPropertyList(2), 2 },
        { HXPropertyList(1.0), 1 },
        { HXPropertyList(-1), -1 },
        { HXPropertyList(99), -1 },
    };
    for (const auto& c : cases) {
        p->popUpCell()->setObjectValue(c.value);
        EXPECT_EQ(p->indexOfSelectedItem(), c.selected);
    }
    // After a case that cleared the selection, 0 selects Fit again.
    p->popUpCell()->setObjectValue(HXPropertyList(0));
    EXPECT_EQ(p->titleOfSelectedItem(), "Fit");
}
