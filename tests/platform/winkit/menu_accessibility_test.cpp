// The menu bar's menus in the accessibility tree: roles, names, states and key bindings of menus and items
// as validated, choosing an item through its press action (and refusing a disabled one), menus that do
// not fit, menus their delegate rebuilds, and the focus following the highlight while a menu is open.
#include "winkit_fixture.h"

#include "platform/basekit/timer.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_accessibility.h"
#include "platform/winkit/menu_bar_view.h"

namespace {

// The application's delegate. It records each action it performs by selector name, and its
// validation decides what the menu shows. Close is enabled only while canClose is set, Loop's
// checkmark follows looping, and Loop Back is always off. export: gets no handler, so Export has
// nothing to perform it.
class Commands : public HXObject, public HXApplicationDelegate {
public:
    Commands()
    {
        // One handler per selector, each appending its own name to performed; the order of that
        // list is the order of the actions.
        for (const char* action :
            { "openIt:", "closeIt:", "loop:", "loopBack:", "recent:", "undo:", "play:" })
            setActionHandler(action, [this, action](HXObject*) { performed.push_back(action); });
    }
    // Returning canClose disables Close while it is false. The two loop items only get their state
    // set and stay enabled.
    bool validateMenuItem(HXMenuItem& item) override
    {
        if (item.action() == HXSelector("closeIt:"))
            return canClose;
        if (item.action() == HXSelector("loop:"))
            item.setState(looping ? HXOnState : HXOffState);
        if (item.action() == HXSelector("loopBack:"))
            item.setState(HXOffState);
        return true;
    }
    std::vector<std::string> performed;
    // Starts false, so Close begins disabled, as the expectations in the table below require.
    bool canClose = false;
    // Starts true, so Loop begins checked.
    bool looping = true;
};

// Rebuilds its menu each time it is asked, as the Window menu and the recent items are.
class Rebuilding : public HXMenuDelegate {
public:
    // Throws away the items and adds new ones each time it runs. The test for rebuilt menus relies
    // on elements and commands surviving this replacement.
    void menuNeedsUpdate(HXMenu& menu) override
    {
        menu.removeAllItems();
        menu.addItemWithTitle("a.mov", "recent:", "");
        menu.addItemWithTitle("b.mov", "recent:", "");
    }
};

std::string nameOf(const std::shared_ptr<HXObject>& element)
{
    return element ? HXATSPI::name(*element) : "<none>";
}

std::vector<std::shared_ptr<HXObject>> childrenOf(const std::shared_ptr<HXObject>& element)
{
    return HXAccessibility::attributeValue(*element, HXAccessibilityChildrenAttribute).elements();
}

// Returns the first child whose accessible name matches, or null when none does.
std::shared_ptr<HXObject> childNamed(const std::shared_ptr<HXObject>& element, const std::string& name)
{
    for (auto& child : childrenOf(element))
        if (nameOf(child) == name)
            return child;
    return nullptr;
}

bool has(const std::shared_ptr<HXObject>& element, HXATSPI::State state)
{
    return HXATSPI::hasState(HXATSPI::states(*element), state);
}

} // namespace

class MenuAccessibilityTest : public WinkitTest {
protected:
    // The delegate is set and the main menu is fully built before setMainMenu. Only then is the
    // window with a menu bar made, so its bar view is made after the menus are complete.
    void SetUp() override
    {
        WinkitTest::SetUp();
        commands = std::make_shared<Commands>();
        app->setDelegate(commands);
        mainMenu = std::make_shared<HXMenu>("Main");
        file = addMenu("File");
        // A lowercase key equivalent shows as a Control shortcut in the key binding.
        file->addItemWithTitle("Open\u2026", "openIt:", "o");
        file->addItem(HXMenuItem::separatorItem());
        file->addItemWithTitle("Close", "closeIt:", "w");
        // The uppercase E shows as Control plus Shift with a lowercase e.
        file->addItemWithTitle("Export", "export:", "E"); // nobody handles it
        // Open Recent has no action of its own; its submenu's delegate fills it each time it
        // updates.
        auto recentItem = file->addItemWithTitle("Open Recent", HXSelector(), "");
        recent = std::make_shared<HXMenu>("Open Recent");
        recent->setDelegate(rebuilding);
        file->setSubmenu(recent, recentItem);
        // A hidden item must not appear among the menu's accessibility children.
        auto hidden = file->addItemWithTitle("Hidden", "openIt:", "");
        hidden->setHidden(true);
        auto view = addMenu("View");
        view->addItemWithTitle("Loop", "loop:", "l");
        view->addItemWithTitle("Loop Back and Forth", "loopBack:", "");
        // A zero modifier mask leaves Play's shortcut as plain "space", with no Control.
        view->addItemWithTitle("Play", "play:", " ")->setKeyEquivalentModifierMask(0);
        app->setMainMenu(mainMenu);
        window = makeWindow(HXMakeRect(100, 100, 400, 200), HXTitledWindowMask | HXMenuBarWindowMask);
        window->makeKeyAndOrderFront();
    }

    // Adds a titled item with no action to the main menu and hangs a new, empty submenu of the
    // same title on it.
    std::shared_ptr<HXMenu> addMenu(const char* title)
    {
        auto item = mainMenu->addItemWithTitle(title, HXSelector(), "");
        auto menu = std::make_shared<HXMenu>(title);
        mainMenu->setSubmenu(menu, item);
        return menu;
    }

    // The bar is the window's first accessibility child, or null when the window has none.
    std::shared_ptr<HXObject> bar()
    {
        auto children = childrenOf(window);
        return children.empty() ? nullptr : children.front();
    }

    // The element reached by following names from the bar.
    std::shared_ptr<HXObject> element(const std::vector<std::string>& path)
    {
        auto found = bar();
        for (const auto& name : path)
            if (found)
                found = childNamed(found, name);
        return found;
    }

    std::shared_ptr<Commands> commands;
    std::shared_ptr<Rebuilding> rebuilding = std::make_shared<Rebuilding>();
    std::shared_ptr<HXMenu> mainMenu;
    std::shared_ptr<HXMenu> file;
    std::shared_ptr<HXMenu> recent;
    std::shared_ptr<HXWindow> window;
};

TEST_F(MenuAccessibilityTest, TheMenuBarListsItsMenusAndTheirItemsAsValidated)
{
    auto menuBar = bar();
    ASSERT_TRUE(menuBar);
    EXPECT_EQ(menuBar, window->menuBarView());
    EXPECT_EQ(HXATSPI::role(*menuBar), HXATSPI::RoleMenuBar);
    EXPECT_EQ(HXAccessibility::attributeValue(*menuBar, HXAccessibilityParentAttribute).element(), window);
    std::vector<std::string> menus;
    for (auto& menu : childrenOf(menuBar)) {
        menus.push_back(nameOf(menu));
        EXPECT_EQ(HXATSPI::role(*menu), HXATSPI::RoleMenu);
        EXPECT_EQ(HXAccessibility::attributeValue(*menu, HXAccessibilityParentAttribute).element(), menuBar);
    }
    EXPECT_EQ(menus, (std::vector<std::string> { "File", "View" }));

    struct Row {
        std::vector<std::string> path;
        uint32_t role;
        bool enabled;
        bool checked;
        std::string keyBinding;
    };
    // Key bindings use AT-SPI's three fields: mnemonic, sequence and shortcut, separated by
    // semicolons. File has only an Alt mnemonic, while the items have only a shortcut.
    const Row rows[] = {
        { { "File" }, HXATSPI::RoleMenu, true, false, "<Alt>f;;" },
        { { "File", "Open\u2026" }, HXATSPI::RoleMenuItem, true, false, ";;<Control>o" },
        { { "File", "Close" }, HXATSPI::RoleMenuItem, false, false, ";;<Control>w" },
        { { "File", "Export" }, HXATSPI::RoleMenuItem, false, false, ";;<Control><Shift>e" },
        { { "File", "Open Recent" }, HXATSPI::RoleMenu, true, false, "" },
        { { "File", "Open Recent", "b.mov" }, HXATSPI::RoleMenuItem, true, false, "" },
        { { "View", "Loop" }, HXATSPI::RoleCheckMenuItem, true, true, ";;<Control>l" },
        { { "View", "Loop Back and Forth" }, HXATSPI::RoleCheckMenuItem, true, false, "" },
        { { "View", "Play" }, HXATSPI::RoleMenuItem, true, false, ";;space" },
    };
    for (const auto& row : rows) {
        std::string where = row.path.back();
        auto found = element(row.path);
        ASSERT_TRUE(found) << where;
        EXPECT_EQ(HXATSPI::role(*found), row.role) << where;
        EXPECT_EQ(has(found, HXATSPI::StateEnabled), row.enabled) << where;
        // Enabled and sensitive must always agree.
        EXPECT_EQ(has(found, HXATSPI::StateSensitive), row.enabled) << where;
        EXPECT_EQ(has(found, HXATSPI::StateChecked), row.checked) << where;
        EXPECT_EQ(HXATSPI::keyBinding(*found), row.keyBinding) << where;
        // Nothing is open: the bar's menus show, their items do not.
        EXPECT_EQ(has(found, HXATSPI::StateShowing), row.path.size() == 1) << where;
    }

    // Separators are there as separators; hidden and alternate items are not there at all.
    auto fileItems = childrenOf(element({ "File" }));
    // Open…, the separator, Close, Export and Open Recent make five; Hidden is left out.
    ASSERT_EQ(fileItems.size(), 5u);
    EXPECT_EQ(HXATSPI::role(*fileItems[1]), HXATSPI::RoleSeparator);
    EXPECT_FALSE(element({ "File", "Hidden" }));
    // A submenu nests under its item.
    auto recentMenu = element({ "File", "Open Recent" });
    EXPECT_EQ(HXAccessibility::attributeValue(
                  *element({ "File", "Open Recent", "a.mov" }), HXAccessibilityParentAttribute)
                  .element(),
        recentMenu);

    // Validation is read anew: what the menu would show when it opens now.
    commands->canClose = true;
    commands->looping = false;
    EXPECT_TRUE(has(element({ "File", "Close" }), HXATSPI::StateEnabled));
    EXPECT_FALSE(has(element({ "View", "Loop" }), HXATSPI::StateChecked));
}

TEST_F(MenuAccessibilityTest, PressingAnItemChoosesItAsAClickDoes)
{
    // Collects the File menu's will-send and did-send notifications, so the press can be checked
    // to take the same route as a click.
    auto sent = record({ HXMenuWillSendActionNotification, HXMenuDidSendActionNotification }, file.get());
    auto open = element({ "File", "Open\u2026" });
    ASSERT_TRUE(open);
    auto actions = HXAccessibility::actionNames(*open);
    EXPECT_EQ(actions, (std::vector<std::string> { HXAccessibilityPressAction }));
    EXPECT_TRUE(HXAccessibility::performAction(*open, HXAccessibilityPressAction));
    EXPECT_EQ(commands->performed, (std::vector<std::string> { "openIt:" }));
    EXPECT_EQ(sent->size(), 2u) << "the menu's own send path";

    // Disabled items are refused and do nothing: by validation, or because nobody handles them.
    for (const char* title : { "Close", "Export" }) {
        auto item = element({ "File", title });
        ASSERT_TRUE(item) << title;
        // Close is refused because canClose is still false, and Export because no handler exists
        // for export:.
        EXPECT_FALSE(HXAccessibility::performAction(*item, HXAccessibilityPressAction)) << title;
    }
    EXPECT_EQ(commands->performed.size(), 1u);
    // Separators have no action.
    EXPECT_TRUE(HXAccessibility::actionNames(*childrenOf(element({ "File" }))[1]).empty());

    // Enabled by validation at the time of the press.
    commands->canClose = true;
    // The same item is now accepted, because validation runs at the moment of the press.
    EXPECT_TRUE(HXAccessibility::performAction(*element({ "File", "Close" }), HXAccessibilityPressAction));
    EXPECT_EQ(commands->performed.back(), "closeIt:");
}

TEST_F(MenuAccessibilityTest, AMenuItsDelegateRebuildsKeepsItsElementsAndTheirCommands)
{
    // Looking up the submenu's items lets its delegate replace them. The two lookups must still
    // give the same element object.
    auto first = element({ "File", "Open Recent", "b.mov" });
    ASSERT_TRUE(first);
    auto again = element({ "File", "Open Recent", "b.mov" });
    EXPECT_EQ(first, again) << "the same element for the rebuilt item";
    // The item it stood for is gone by the time of the press: its successor is chosen.
    recent->update();
    EXPECT_TRUE(HXAccessibility::performAction(*first, HXAccessibilityPressAction));
    EXPECT_EQ(commands->performed, (std::vector<std::string> { "recent:" }));
}

TEST_F(MenuAccessibilityTest, MenusThatDoNotFitAreTheChildrenOfTheOverflowMenu)
{
    // At 70 wide the bar cannot fit every title, so at least one menu must move into the overflow
    // menu.
    window->setFrame({ window->frame().origin, { 70, window->frame().size.height } }, true);
    auto bar = window->menuBarView();
    ASSERT_FALSE(bar->overflowMenuIndexes().empty());
    auto children = childrenOf(window->menuBarView());
    ASSERT_FALSE(children.empty());
    auto overflow = children.back();
    // The overflow menu is named by the » sign.
    EXPECT_EQ(nameOf(overflow), "\u00BB");
    EXPECT_EQ(HXATSPI::role(*overflow), HXATSPI::RoleMenu);
    auto hidden = childrenOf(overflow);
    ASSERT_FALSE(hidden.empty());
    // View, the last menu of the bar, is the one pushed out.
    EXPECT_EQ(nameOf(hidden.back()), "View");
    EXPECT_EQ(
        HXAccessibility::attributeValue(*hidden.back(), HXAccessibilityParentAttribute).element(), overflow);
    EXPECT_FALSE(has(hidden.back(), HXATSPI::StateShowing)) << "until the overflow menu opens";
    auto loop = childNamed(hidden.back(), "Loop");
    ASSERT_TRUE(loop);
    // An item reached through the overflow menu still performs its action.
    EXPECT_TRUE(HXAccessibility::performAction(*loop, HXAccessibilityPressAction));
    EXPECT_EQ(commands->performed, (std::vector<std::string> { "loop:" }));

    // Wide again: View is back on the bar, and the same element.
    window->setFrame({ window->frame().origin, { 400, window->frame().size.height } }, true);
    children = childrenOf(window->menuBarView());
    ASSERT_EQ(children.size(), 2u);
    // The element that stood in the overflow menu is the very one the bar lists again.
    EXPECT_EQ(children[1], hidden.back());
}

TEST_F(MenuAccessibilityTest, TheFocusFollowsTheHighlightAndGoesBackWhenTheMenuCloses)
{
    std::vector<std::string> focused;
    std::vector<std::string> during; // states read while the menu is open
    // Logs each focus change by the element's name, or as "window" once focus is back on the
    // window.
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
        HXAccessibilityFocusedUIElementChangedNotification, nullptr, [&](const HXNotification& note) {
            auto element = note.objectAs<HXObject>();
            focused.push_back(element == window ? "window" : nameOf(element));
        }));
    auto fileMenu = element({ "File" });
    auto open = element({ "File", "Open\u2026" });
    auto loop = element({ "View", "Loop" });
    ASSERT_TRUE(fileMenu && open && loop);
    // Scheduled only in the event tracking mode, so it fires while the open menu tracks. There it
    // records focus and states, then posts Escape to close the menu.
    auto check = HXTimer::scheduledTimer(0.1, false,
        [&](HXTimer&) {
            auto focus = window->menuBarView()->accessibility().focusedElement();
            during.push_back("focus " + nameOf(focus));
            if (focus)
                during.push_back(std::string("focused ") + (has(focus, HXATSPI::StateFocused) ? "yes" : "no")
                    + " selected " + (has(focus, HXATSPI::StateSelected) ? "yes" : "no"));
            during.push_back(std::string("View selected ")
                + (has(element({ "View" }), HXATSPI::StateSelected) ? "yes" : "no"));
            during.push_back(
                std::string("Loop showing ") + (has(loop, HXATSPI::StateShowing) ? "yes" : "no"));
            during.push_back(std::string("Loop on screen ")
                + (HXAccessibility::attributeValue(*loop, HXAccessibilitySizeAttribute).sizeValue().height > 0
                        ? "yes"
                        : "no"));
            HXHeadlessWindowServer::postKey(nullptr, "\x1b");
        },
        { HXEventTrackingRunLoopMode });

    // F10 opens File with Open… highlighted; Down skips the separator and the disabled items to Open
    // Recent; Right opens its submenu and Escape closes it; Left goes round to View (Loop highlighted), where
    // the timer looks and closes it.
    HXHeadlessWindowServer::postKey(window, "\uF70D");
    for (const char* key : { "\uF701", "\uF703", "\x1b", "\uF702" })
        HXHeadlessWindowServer::postKey(nullptr, key);
    app->processPendingEvents();
    // Runs the main loop at most 20 times, stopping once focus is back on the window, so a failure
    // cannot hang the test.
    for (int i = 0; i < 20 && (focused.empty() || focused.back() != "window"); ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0);
    // Stops a timer that has not fired from firing after the test.
    check->invalidate();
    EXPECT_EQ(focused,
        (std::vector<std::string> {
            "File", "Open\u2026", "Open Recent", "a.mov", "Open Recent", "View", "Loop", "window" }));
    EXPECT_EQ(during,
        (std::vector<std::string> { "focus Loop", "focused yes selected yes", "View selected yes",
            "Loop showing yes", "Loop on screen yes" }));
    EXPECT_FALSE(has(loop, HXATSPI::StateShowing));
    EXPECT_FALSE(has(loop, HXATSPI::StateFocused));
    // Every menu was closed by Escape, so no item was chosen.
    EXPECT_EQ(commands->performed, std::vector<std::string> {});
}

TEST_F(MenuAccessibilityTest, PressingAMenuOfTheBarOpensIt)
{
    // Counts how often File begins tracking: the press must open it exactly once.
    auto shown = record({ HXMenuDidBeginTrackingNotification }, file.get());
    bool expanded = false;
    // performAction opens the menu and returns only after tracking ends. So this timer reads the
    // expanded state while File is open, then closes it with Escape.
    auto close = HXTimer::scheduledTimer(0.1, false,
        [&](HXTimer&) {
            expanded = has(element({ "File" }), HXATSPI::StateExpanded);
            HXHeadlessWindowServer::postKey(nullptr, "\x1b");
        },
        { HXEventTrackingRunLoopMode });
    auto fileMenu = element({ "File" });
    ASSERT_TRUE(fileMenu);
    // Before the press, File is listed but not open.
    EXPECT_FALSE(has(fileMenu, HXATSPI::StateExpanded));
    EXPECT_TRUE(HXAccessibility::performAction(*fileMenu, HXAccessibilityPressAction));
    close->invalidate();
    EXPECT_EQ(shown->size(), 1u);
    EXPECT_TRUE(expanded);
    // Only the main window is left, so the menu's own window has gone away.
    EXPECT_EQ(app->orderedWindows().size(), 1u) << "closed again";
}
