// Menus: items and notifications, key equivalents in every window, the delegate's update hook, and menus
// opened from the in-window menu bar.
#include "winkit_fixture.h"

#include "platform/basekit/timer.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_view.h"

namespace {

class Handlers : public HXObject, public HXApplicationDelegate {
public:
    std::vector<std::string> performed;
    void handle(const char* action)
    {
        setActionHandler(action, [this, action](HXObject*) { performed.push_back(action); });
    }
};

class UpdatingDelegate : public HXMenuDelegate {
public:
    int updates = 0;
    std::function<void(HXMenu&)> onUpdate;
    void menuNeedsUpdate(HXMenu& menu) override
    {
        ++updates;
        if (onUpdate)
            onUpdate(menu);
    }
};

}  // namespace

class MenuTest : public WinkitTest {
protected:
    void SetUp() override
    {
        WinkitTest::SetUp();
        handlers = std::make_shared<Handlers>();
        for (auto* a : { "quit:", "saveAs:", "play:", "openIt:", "closeIt:", "quitNow:" })
            handlers->handle(a);
        app->setDelegate(handlers);
        mainMenu = std::make_shared<HXMenu>("Main");
        auto fileItem = mainMenu->addItemWithTitle("File", HXSelector(), "");
        file = std::make_shared<HXMenu>("File");
        mainMenu->setSubmenu(file, fileItem);
        file->addItemWithTitle("Open", "openIt:", "o");
        file->addItem(HXMenuItem::separatorItem());
        file->addItemWithTitle("Close", "closeIt:", "w");
        file->addItemWithTitle("Save As", "saveAs:", "S");
        file->addItemWithTitle("Play", "play:", " ")->setKeyEquivalentModifierMask(0);
        file->addItemWithTitle("Quit", "quit:", "q");
        auto quitNow = file->addItemWithTitle("Quit Now", "quitNow:", "q");
        quitNow->setKeyEquivalentModifierMask(HXCommandKeyMask | HXAlternateKeyMask);
        quitNow->setAlternate(true);
        file->addItemWithTitle("Export", "export:", "e");  // nobody handles it
        app->setMainMenu(mainMenu);
        window = makeWindow(HXMakeRect(100, 100, 300, 200), HXTitledWindowMask | HXMenuBarWindowMask);
        window->makeKeyAndOrderFront();
    }

    std::shared_ptr<Handlers> handlers;
    std::shared_ptr<HXMenu> mainMenu;
    std::shared_ptr<HXMenu> file;
    std::shared_ptr<HXWindow> window;
};

TEST_F(MenuTest, KeyEquivalentsReachTheirActionsFromAnyWindow)
{
    struct Case {
        const char* characters;
        uint32_t modifiers;
        std::vector<std::string> performed;
        int beeps;
    };
    const Case cases[] = {
        { "q", HXCommandKeyMask, { "quit:" }, 0 },
        { "Q", HXCommandKeyMask | HXShiftKeyMask, {}, 1 },  // no item: the end of the chain beeps
        { "q", HXCommandKeyMask | HXAlternateKeyMask, { "quitNow:" }, 0 },
        { "s", HXCommandKeyMask | HXShiftKeyMask, { "saveAs:" }, 0 },
        { "s", HXCommandKeyMask, {}, 1 },
        { " ", 0, { "play:" }, 0 },
        { "e", HXCommandKeyMask, {}, 1 },  // disabled: nobody handles export:, so a beep
        { "x", 0, {}, 1 },                  // an ordinary key nobody takes beeps at the end of the chain
    };
    // A panel in front works too.
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 50, 50), HXTitledWindowMask);
    for (auto w : { window, std::static_pointer_cast<HXWindow>(panel) }) {
        w->makeKeyAndOrderFront();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.characters) + " " + std::to_string(c.modifiers));
            handlers->performed.clear();
            int beeps = server->beepCount();
            HXHeadlessWindowServer::postKey(w, c.characters, c.modifiers);
            app->processPendingEvents();
            EXPECT_EQ(handlers->performed, c.performed);
            EXPECT_EQ(server->beepCount() - beeps, c.beeps);
        }
    }
}

TEST_F(MenuTest, TheDelegateUpdatesTheMenuBeforeItIsUsed)
{
    auto delegate = std::make_shared<UpdatingDelegate>();
    file->setDelegate(delegate);
    // The delegate adds an item with the key equivalent being pressed: it works at once.
    delegate->onUpdate = [](HXMenu& menu) {
        if (menu.indexOfItemWithTitle("Recent") < 0)
            menu.addItemWithTitle("Recent", "openIt:", "r");
    };
    file->update();
    EXPECT_EQ(delegate->updates, 1);
    HXHeadlessWindowServer::postKey(window, "r", HXCommandKeyMask);
    app->processPendingEvents();
    EXPECT_EQ(handlers->performed, (std::vector<std::string> { "openIt:" }));
    EXPECT_GE(delegate->updates, 2);
}

TEST_F(MenuTest, AddingAndRemovingItemsPostsTheirIndex)
{
    std::vector<std::pair<std::string, int64_t>> seen;
    for (auto* name : { HXMenuDidAddItemNotification, HXMenuDidRemoveItemNotification })
        tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
            name, file.get(), [&](const HXNotification& n) { seen.emplace_back(n.name(), n.userInfo().at(HXMenuItemIndex).integerValue()); }));
    file->insertItemWithTitle("First", "openIt:", "", 0);
    file->removeItemAtIndex(2);
    file->removeItemAtIndex(99);  // out of range: nothing
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int64_t>> { { HXMenuDidAddItemNotification, 0 }, { HXMenuDidRemoveItemNotification, 2 } }));
    EXPECT_EQ(file->itemAtIndex(0)->title(), "First");
    EXPECT_EQ(file->indexOfItemWithTitle("Close"), 2);
    auto tagged = file->itemAtIndex(0);
    tagged->setTag(42);
    EXPECT_EQ(file->itemWithTag(42), tagged);
    EXPECT_EQ(mainMenu->indexOfItemWithSubmenu(file), 0);
    // Moving an item into another menu takes it out of the first.
    auto other = std::make_shared<HXMenu>("Other");
    other->addItem(tagged);
    EXPECT_EQ(file->indexOfItem(tagged), -1);
    EXPECT_EQ(tagged->menu(), other);
}

namespace {
// Posts a click on the row of `title` in the menu window in front.
void clickRow(HXApplication& app, const std::string& title)
{
    auto menuWindow = app.orderedWindows().front();
    ASSERT_EQ(menuWindow->level(), HXPopUpMenuWindowLevel);
    // Rows are 20 points from a 4-point margin at the top; separators are 9 points.
    double y = 4;
    for (auto& item : app.mainMenu()->itemAtIndex(0)->submenu()->itemArray()) {
        if (item->isAlternate())
            continue;
        if (item->title() == title)
            break;
        y += item->isSeparatorItem() ? 9 : 20;
    }
    double height = menuWindow->frame().size.height;
    HXHeadlessWindowServer::postClick(menuWindow, { 30, height - y - 10 });
}

// The same from a timer in the tracking mode, once the menu is up.
std::shared_ptr<HXTimer> chooseLater(HXApplication& app, const std::string& title)
{
    return HXTimer::scheduledTimer(0.1, false, [&app, title](HXTimer& timer) {
        timer.invalidate();
        clickRow(app, title);
    }, { HXEventTrackingRunLoopMode });
}
}  // namespace

TEST_F(MenuTest, ClickingTheMenuBarOpensTheMenuAndAChoiceSendsItsAction)
{
    auto bar = window->menuBarView();
    ASSERT_TRUE(bar);
    auto rects = bar->titleRects();
    ASSERT_EQ(rects.size(), 1u);
    HXRect title = bar->convertRectToView(rects[0], nullptr);
    auto timer = chooseLater(*app, "Close");
    HXHeadlessWindowServer::postClick(window, { HXMidX(title), HXMidY(title) });
    app->processPendingEvents();
    EXPECT_EQ(handlers->performed, (std::vector<std::string> { "closeIt:" }));
    // The menu window is gone.
    EXPECT_EQ(app->orderedWindows().size(), 1u);
    EXPECT_FALSE(file->isTracking());
    timer->invalidate();
}

// While a menu of the bar is open, the pointer moved onto another title opens that title's menu, and so
// does a click on it (whose release leaves it open): the first menu closes.
TEST_F(MenuTest, ThePointerOnAnotherTitleOfTheBarOpensItsMenu)
{
    auto editItem = mainMenu->addItemWithTitle("Edit", HXSelector(), "");
    auto edit = std::make_shared<HXMenu>("Edit");
    edit->addItemWithTitle("Play Here", "play:", "");
    mainMenu->setSubmenu(edit, editItem);
    auto bar = window->menuBarView();
    ASSERT_TRUE(bar);
    auto rects = bar->titleRects();
    ASSERT_EQ(rects.size(), 2u);
    HXRect fileTitle = bar->convertRectToView(rects[0], nullptr);
    HXRect editTitle = bar->convertRectToView(rects[1], nullptr);
    struct Case {
        const char* name;
        std::function<void()> reach;
    };
    const Case cases[] = {
        { "moved",
            [&] {
                HXHeadlessWindowServer::postMouse(
                    HXMouseMoved, window, { HXMidX(editTitle), HXMidY(editTitle) });
            } },
        { "clicked",
            [&] {
                HXHeadlessWindowServer::postClick(window, { HXMidX(editTitle), HXMidY(editTitle) });
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handlers->performed.clear();
        bool editOpen = false, fileOpen = true;
        std::vector<std::shared_ptr<HXTimer>> timers;
        timers.push_back(HXTimer::scheduledTimer(
            0.1, false, [&](HXTimer&) { c.reach(); }, { HXEventTrackingRunLoopMode }));
        timers.push_back(HXTimer::scheduledTimer(0.3, false,
            [&](HXTimer&) {
                editOpen = edit->isTracking();
                fileOpen = file->isTracking();
                auto menuWindow = app->orderedWindows().front();
                ASSERT_EQ(menuWindow->level(), HXPopUpMenuWindowLevel);
                HXHeadlessWindowServer::postClick(
                    menuWindow, { 30, menuWindow->frame().size.height - 4 - 10 });
            },
            { HXEventTrackingRunLoopMode }));
        // Only a late Escape would close the menus otherwise.
        timers.push_back(HXTimer::scheduledTimer(5, false,
            [](HXTimer&) { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); },
            { HXEventTrackingRunLoopMode }));
        HXHeadlessWindowServer::postClick(window, { HXMidX(fileTitle), HXMidY(fileTitle) });
        app->processPendingEvents();
        EXPECT_TRUE(editOpen) << "the Edit menu did not open";
        EXPECT_FALSE(fileOpen) << "the File menu stayed open";
        EXPECT_EQ(handlers->performed, (std::vector<std::string> { "play:" }));
        EXPECT_EQ(app->orderedWindows().size(), 1u);
        for (auto& t : timers)
            t->invalidate();
    }
}

// A click outside every window of the program reaches only the one whose window it is; the program losing
// the keys to it closes an open menu, as a click outside the menu does.
TEST_F(MenuTest, AMenuClosesWhenTheProgramLosesTheKeys)
{
    app->activateIgnoringOtherApps(true);
    auto away = HXTimer::scheduledTimer(
        0.1, false, [&](HXTimer&) { app->deactivate(); }, { HXEventTrackingRunLoopMode });
    auto escape = HXTimer::scheduledTimer(10, false,
        [](HXTimer&) { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); }, { HXEventTrackingRunLoopMode });
    double start = HXRunLoop::main().now();
    EXPECT_FALSE(file->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView()));
    EXPECT_LT(HXRunLoop::main().now() - start, 5) << "the menu stayed open";
    EXPECT_EQ(app->orderedWindows().size(), 1u);
    away->invalidate();
    escape->invalidate();
}

TEST_F(MenuTest, MenusThatDoNotFitANarrowWindowOpenFromTheBarsLastTitle)
{
    for (const char* title : { "Movie", "Window" }) {
        auto item = mainMenu->addItemWithTitle(title, HXSelector(), "");
        auto menu = std::make_shared<HXMenu>(title);
        menu->addItemWithTitle(std::string("Play from ") + title, "play:", "");
        mainMenu->setSubmenu(menu, item);
    }
    auto bar = window->menuBarView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->titleRects().size(), 3u) << "all fit in 300 points";
    EXPECT_TRUE(HXIsEmptyRect(bar->overflowRect()));

    window->setFrame({ window->frame().origin, { 120, window->frame().size.height } }, true);
    auto rects = bar->titleRects();
    ASSERT_GE(rects.size(), 1u);
    ASSERT_LT(rects.size(), 3u);
    HXRect overflow = bar->overflowRect();
    ASSERT_FALSE(HXIsEmptyRect(overflow));
    EXPECT_LE(HXMaxX(overflow), bar->bounds().size.width);
    EXPECT_GE(HXMinX(overflow), HXMaxX(rects.back()));

    // The last title opens the menus that did not fit; "Window" is always among them.
    auto hidden = mainMenu->itemWithTitle("Window")->submenu();
    HXRect onScreen = bar->convertRectToView(overflow, nullptr);
    std::vector<std::shared_ptr<HXTimer>> timers;
    size_t rows = 3 - rects.size();
    // Over the last row of the overflow menu (its hidden "Window"), then a click on its submenu's row.
    timers.push_back(HXTimer::scheduledTimer(0.1, false, [&](HXTimer&) {
        auto w = app->orderedWindows().front();
        HXHeadlessWindowServer::postMouse(HXMouseMoved, w, { 30, w->frame().size.height - 14 - 20.0 * double(rows - 1) });
    }, { HXEventTrackingRunLoopMode }));
    timers.push_back(HXTimer::scheduledTimer(0.2, false, [&](HXTimer&) {
        EXPECT_EQ(app->orderedWindows().size(), 3u) << "the overflow menu, its submenu and the window";
        auto submenuWindow = app->orderedWindows().front();
        HXHeadlessWindowServer::postClick(submenuWindow, { 30, submenuWindow->frame().size.height - 14 });
    }, { HXEventTrackingRunLoopMode }));
    HXHeadlessWindowServer::postClick(window, { HXMidX(onScreen), HXMidY(onScreen) });
    app->processPendingEvents();
    EXPECT_EQ(handlers->performed, (std::vector<std::string> { "play:" }));
    EXPECT_EQ(app->orderedWindows().size(), 1u);
    EXPECT_EQ(hidden->supermenu(), mainMenu) << "the menu is the main menu's again";
    for (auto& t : timers)
        t->invalidate();
}

TEST_F(MenuTest, EscapeOrAClickElsewhereClosesThePopUpWithoutAChoice)
{
    struct Case {
        const char* name;
        std::function<void()> dismiss;
    };
    const Case cases[] = {
        { "escape", [&] { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); } },
        { "click outside", [&] { HXHeadlessWindowServer::postClick(window, { 250, 10 }); } },
        { "disabled item", [&] { clickRow(*app, "Export"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timer = HXTimer::scheduledTimer(0.1, false, [&](HXTimer& t) {
            t.invalidate();
            c.dismiss();
            // A disabled row does not close the menu: dismiss it after.
            HXRunLoop::main().performAfterDelay(&c, 0.2, [] { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); },
                { HXEventTrackingRunLoopMode });
        }, { HXEventTrackingRunLoopMode });
        bool chosen = file->popUpMenuPositioningItem(nullptr, { 10, 10 }, window->contentView());
        EXPECT_FALSE(chosen);
        EXPECT_TRUE(handlers->performed.empty());
        EXPECT_EQ(app->orderedWindows().size(), 1u);
        timer->invalidate();
        HXRunLoop::main().cancelPerformRequests(&c);
    }
}

// A line break in a title (a file named with one, listed among recent files) is drawn as a space on the
// item's own row: the rest of the title does not spill over the item below.
TEST_F(MenuTest, ATitleWithALineBreakStaysOnItsRow)
{
    auto render = [&](const std::string& title) {
        auto item = file->insertItemWithTitle(title, "openIt:", "", 0);
        std::vector<uint8_t> pixels;
        HXSize size;
        auto timer = HXTimer::scheduledTimer(0.1, false, [&](HXTimer& t) {
            t.invalidate();
            auto menuWindow = app->orderedWindows().front();
            EXPECT_EQ(menuWindow->level(), HXPopUpMenuWindowLevel);
            size = menuWindow->frame().size;
            if (auto rep = menuWindow->renderedImageRep())
                pixels = rep->RGBAData();
            HXHeadlessWindowServer::postKey(nullptr, "\x1b");
        }, { HXEventTrackingRunLoopMode });
        file->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView());
        timer->invalidate();
        file->removeItem(item);
        return std::make_pair(size, pixels);
    };
    auto oneLine = render("Recent movie.mov");
    ASSERT_FALSE(oneLine.second.empty());
    for (const char* title : { "Recent\nmovie.mov", "Recent\r\nmovie.mov", "Recent\tmovie.mov" }) {
        SCOPED_TRACE(title);
        auto broken = render(title);
        EXPECT_EQ(broken.first.width, oneLine.first.width);
        EXPECT_EQ(broken.first.height, oneLine.first.height);
        EXPECT_TRUE(broken.second == oneLine.second) << "drawn otherwise than its one-line form";
    }
}

// A very long title (a movie's file name among recent items) keeps the menu on the screen at a readable
// width: the title loses its middle, its start and its end still show.
TEST_F(MenuTest, AVeryLongTitleIsShortenedInItsMiddle)
{
    auto widthWith = [&](const std::string& title) {
        auto item = file->insertItemWithTitle(title, "openIt:", "", 0);
        double width = 0;
        auto timer = HXTimer::scheduledTimer(0.1, false,
            [&](HXTimer& t) {
                t.invalidate();
                width = app->orderedWindows().front()->frame().size.width;
                HXHeadlessWindowServer::postKey(nullptr, "\x1b");
            },
            { HXEventTrackingRunLoopMode });
        file->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView());
        timer->invalidate();
        file->removeItem(item);
        return width;
    };
    std::string longName;
    for (int i = 0; i < 12; ++i)
        longName += "A holiday by the sea ";
    double shortMenu = widthWith("Beach.mov");
    double longMenu = widthWith(longName + ".mov");
    double longerMenu = widthWith(longName + longName + ".mov");
    EXPECT_GT(longMenu, shortMenu);
    EXPECT_LE(longMenu, 640) << "the menu grows no wider than a readable title";
    EXPECT_EQ(longerMenu, longMenu);
}

TEST_F(MenuTest, KeyEquivalentMatchingRules)
{
    struct Case {
        const char* key;
        uint32_t mask;
        const char* typed;
        uint32_t held;
        bool match;
    };
    const Case cases[] = {
        { "n", HXCommandKeyMask, "n", HXCommandKeyMask, true },
        { "n", HXCommandKeyMask, "N", HXCommandKeyMask | HXShiftKeyMask, false },
        { "N", HXCommandKeyMask, "n", HXCommandKeyMask | HXShiftKeyMask, true },
        { "?", HXCommandKeyMask, "?", HXCommandKeyMask | HXShiftKeyMask, true },
        { "n", HXCommandKeyMask | HXControlKeyMask, "n", HXCommandKeyMask, false },
        { "n", HXCommandKeyMask, "n", HXCommandKeyMask | HXAlphaShiftKeyMask, true },  // Caps Lock does not count
        { "", HXCommandKeyMask, "", HXCommandKeyMask, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.typed);
        HXMenuItem item("Item", "x:", c.key);
        item.setKeyEquivalentModifierMask(c.mask);
        HXEvent e = HXEvent::keyEvent(HXKeyDown, {}, c.held, 0, 0, c.typed, c.typed, false, 0);
        EXPECT_EQ(item.matchesKeyEquivalent(e), c.match);
    }
}

TEST_F(MenuTest, KeyEquivalentsShowTheKeysAUserPresses)
{
    // Command is the Ctrl key here, Option the Alt key and Control the Super key.
    const struct {
        const char* key;
        uint32_t mask;
        const char* shown;
    } cases[] = {
        { "n", HXCommandKeyMask, "Ctrl+N" },
        { "N", HXCommandKeyMask, "Ctrl+Shift+N" },
        { "n", HXCommandKeyMask | HXAlternateKeyMask, "Ctrl+Alt+N" },
        { "n", HXCommandKeyMask | HXAlternateKeyMask | HXControlKeyMask, "Ctrl+Alt+Super+N" },
        { "\uF703", HXCommandKeyMask | HXShiftKeyMask, "Ctrl+Shift+Right" },
        { "\uF702", HXCommandKeyMask, "Ctrl+Left" },
        { "\uF705", 0, "F2" },
        { " ", 0, "Space" },
        { "?", HXCommandKeyMask, "Ctrl+?" },
        { ",", HXCommandKeyMask, "Ctrl+," },
        { "", HXCommandKeyMask, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        HXMenuItem item("Item", "x:", c.key);
        item.setKeyEquivalentModifierMask(c.mask);
        EXPECT_EQ(item.keyEquivalentDisplayString(), c.shown);
    }
    EXPECT_EQ(HXMenuItem::separatorItem()->keyEquivalentDisplayString(), "");
}

// With nothing highlighted, the first Down goes to the first item and the first Up to the last.
TEST_F(MenuTest, TheArrowKeysStartAtEitherEndOfTheMenu)
{
    auto menu = std::make_shared<HXMenu>("Recent");
    menu->addItemWithTitle("a.mov", "openIt:", "");
    menu->addItemWithTitle("b.mov", "saveAs:", "");
    menu->addItemWithTitle("c.mov", "closeIt:", "");
    const struct {
        const char* key;
        const char* action;
    } cases[] = { { "\uF701", "openIt:" }, { "\uF700", "closeIt:" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        handlers->performed.clear();
        auto timer = HXTimer::scheduledTimer(0.1, false, [&](HXTimer& t) {
            t.invalidate();
            HXHeadlessWindowServer::postKey(nullptr, c.key);
            HXHeadlessWindowServer::postKey(nullptr, "\r");
        }, { HXEventTrackingRunLoopMode });
        EXPECT_TRUE(menu->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView()));
        EXPECT_EQ(handlers->performed, (std::vector<std::string> { c.action }));
        timer->invalidate();
    }
}

TEST_F(MenuTest, SubmenusOpenBesideTheirRowAndTheirItemsCanBeChosen)
{
    auto recentItem = file->insertItemWithTitle("Open Recent", HXSelector(), "", 1);
    auto recent = std::make_shared<HXMenu>("Open Recent");
    recent->addItemWithTitle("a.mov", "openIt:", "");
    recent->addItemWithTitle("b.mov", "closeIt:", "");
    file->setSubmenu(recent, recentItem);
    handlers->performed.clear();

    auto frontMenuWindow = [&] { return app->orderedWindows().front(); };
    std::vector<std::shared_ptr<HXTimer>> timers;
    // Over "Open Recent" (the second row, 24 ... 44 points from the top): the submenu opens to the right.
    timers.push_back(HXTimer::scheduledTimer(0.1, false, [&](HXTimer&) {
        auto w = frontMenuWindow();
        HXHeadlessWindowServer::postMouse(HXMouseMoved, w, { 30, w->frame().size.height - 34 });
    }, { HXEventTrackingRunLoopMode }));
    // Then a click on its second row.
    timers.push_back(HXTimer::scheduledTimer(0.2, false, [&](HXTimer&) {
        auto w = frontMenuWindow();
        EXPECT_EQ(app->orderedWindows().size(), 3u) << "the menu, its submenu and the document window";
        HXHeadlessWindowServer::postClick(w, { 30, w->frame().size.height - 34 });
    }, { HXEventTrackingRunLoopMode }));
    bool chosen = file->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView());
    EXPECT_TRUE(chosen);
    EXPECT_EQ(handlers->performed, (std::vector<std::string> { "closeIt:" }));
    EXPECT_EQ(app->orderedWindows().size(), 1u);

    // Escape closes only the submenu; a second one closes the menu.
    handlers->performed.clear();
    timers.push_back(HXTimer::scheduledTimer(0.1, false, [&](HXTimer&) {
        auto w = frontMenuWindow();
        HXHeadlessWindowServer::postMouse(HXMouseMoved, w, { 30, w->frame().size.height - 34 });
    }, { HXEventTrackingRunLoopMode }));
    timers.push_back(HXTimer::scheduledTimer(0.2, false, [&](HXTimer&) {
        HXHeadlessWindowServer::postKey(nullptr, "\x1b");
    }, { HXEventTrackingRunLoopMode }));
    timers.push_back(HXTimer::scheduledTimer(0.3, false, [&](HXTimer&) {
        EXPECT_EQ(app->orderedWindows().size(), 2u);
        HXHeadlessWindowServer::postKey(nullptr, "\x1b");
    }, { HXEventTrackingRunLoopMode }));
    EXPECT_FALSE(file->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView()));
    EXPECT_TRUE(handlers->performed.empty());
    for (auto& t : timers)
        t->invalidate();
}

TEST_F(MenuTest, RightGoesOnToTheNextMenuOfTheBarFromASubmenuWhoseItemsAreDisabled)
{
    // Edit's only enabled item opens a submenu of disabled items; View comes after it.
    auto addMenu = [&](const char* title) {
        auto item = mainMenu->addItemWithTitle(title, HXSelector(), "");
        auto menu = std::make_shared<HXMenu>(title);
        mainMenu->setSubmenu(menu, item);
        return menu;
    };
    auto edit = addMenu("Edit");
    edit->addItemWithTitle("Undo", "undo:", "");
    auto findItem = edit->addItemWithTitle("Find", HXSelector(), "");
    auto find = std::make_shared<HXMenu>("Find");
    find->addItemWithTitle("Find Next", "findNext:", "");
    edit->setSubmenu(find, findItem);
    addMenu("View")->addItemWithTitle("Play", "play:", "");
    handlers->performed.clear();

    const std::string f10 = "\uF70D";
    const std::string right = "\uF703";
    // F10 opens File; Right goes to Edit (Find highlighted), opens Find, then goes on to View; Return
    // chooses Play. The Escapes end the menus if the keys got stuck on the way.
    HXHeadlessWindowServer::postKey(window, f10);
    for (const std::string& key : { right, right, right, std::string("\r"), std::string("\x1b"),
             std::string("\x1b"), std::string("\x1b") })
        HXHeadlessWindowServer::postKey(nullptr, key);
    app->processPendingEvents();
    EXPECT_EQ(handlers->performed, (std::vector<std::string> { "play:" }));
    EXPECT_EQ(app->orderedWindows().size(), 1u);
}

TEST_F(MenuTest, QuittingClosesAMenuLeftOpen)
{
    auto quit = HXTimer::scheduledTimer(
        0.1, false, [&](HXTimer&) { app->terminate(); }, { HXEventTrackingRunLoopMode });
    // Only a late Escape would close it otherwise.
    auto escape = HXTimer::scheduledTimer(10, false,
        [](HXTimer&) { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); }, { HXEventTrackingRunLoopMode });
    double start = HXRunLoop::main().now();
    EXPECT_FALSE(file->popUpMenuPositioningItem(nullptr, { 10, 150 }, window->contentView()));
    EXPECT_TRUE(app->didTerminate());
    EXPECT_LT(HXRunLoop::main().now() - start, 5) << "the menu stayed open after the quit";
    EXPECT_EQ(app->orderedWindows().size(), 1u);
    quit->invalidate();
    escape->invalidate();
}

// A menu whose window goes away while it is open (closed by a script, minimized) closes with it, without a
// choice: left open it would take the keys meant for the next window.
TEST_F(MenuTest, AMenuClosesWithItsWindow)
{
    const struct {
        const char* name;
        std::function<void(HXWindow&)> takeAway;
    } cases[] = {
        { "closed", [](HXWindow& w) { w.close(); } },
        { "minimized", [](HXWindow& w) { w.miniaturize(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = makeWindow(HXMakeRect(500, 100, 300, 200));
        owner->makeKeyAndOrderFront();
        handlers->performed.clear();
        auto goAway = HXTimer::scheduledTimer(
            0.1, false, [&](HXTimer&) { c.takeAway(*owner); }, { HXEventTrackingRunLoopMode });
        // Only a late Escape would close the menu otherwise.
        auto escape = HXTimer::scheduledTimer(10, false,
            [](HXTimer&) { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); },
            { HXEventTrackingRunLoopMode });
        double start = HXRunLoop::main().now();
        EXPECT_FALSE(file->popUpMenuPositioningItem(nullptr, { 10, 150 }, owner->contentView()));
        EXPECT_LT(HXRunLoop::main().now() - start, 5) << "the menu outlived its window";
        EXPECT_TRUE(handlers->performed.empty());
        for (auto& w : app->orderedWindows())
            EXPECT_NE(w->level(), HXPopUpMenuWindowLevel) << "a menu window is still up";
        goAway->invalidate();
        escape->invalidate();
        owner->close();
    }
}

namespace {
// Records the tags of the menu items that send it their action.
class Picker : public HXObject {
public:
    Picker()
    {
        setActionHandler("pick:", [this](HXObject* sender) {
            if (auto* item = dynamic_cast<HXMenuItem*>(sender))
                picked.push_back(item->tag());
        });
    }
    std::vector<long> picked;
};
} // namespace

// A menu taller than the screen (a movie's hundred chapters) stays on the screen and scrolls: the arrow
// keys bring their item into view, the wheel and a pointer resting on a scroll arrow scroll it, and a
// pop-up opens with its chosen item under the pointer. Each case ends with a click whose row tells how
// far the menu scrolled (rows are 20 points from a 4-point margin; the arrows' strips are 16 points).
TEST_F(MenuTest, AMenuTallerThanTheScreenScrollsToEveryItem)
{
    auto chapters = std::make_shared<HXMenu>("Chapters");
    auto picker = std::make_shared<Picker>();
    for (int i = 0; i < 100; ++i) {
        auto item = chapters->addItemWithTitle("Chapter " + std::to_string(i + 1), "pick:", "");
        item->setTag(i);
        item->setTarget(picker);
    }
    const HXRect visible = HXScreen::screens().front().visibleFrame();
    auto menuWindow = [&] { return app->orderedWindows().front(); };
    // A point `fromTop` points below the menu's top edge, in the menu window.
    auto rowPoint = [&](double fromTop) {
        return HXPoint { 30, menuWindow()->frame().size.height - fromTop };
    };
    struct Step {
        double at;
        std::function<void()> post;
    };
    const struct {
        const char* name;
        long positioned;
        HXPoint location; // screen
        std::vector<Step> steps;
        long picked;
    } cases[] = {
        { "opens on its item under the pointer", 50, { 200, 500 },
            { { 0.1,
                [&] {
                    HXHeadlessWindowServer::postClick(
                        menuWindow(), menuWindow()->convertScreenToBase({ 230, 490 }));
                } } },
            50 },
        { "near the bottom: cut off below, its item under the pointer", 0, { 200, 300 },
            { { 0.1,
                [&] {
                    HXHeadlessWindowServer::postClick(
                        menuWindow(), menuWindow()->convertScreenToBase({ 230, 290 }));
                } } },
            0 },
        { "Up from the first item shows the last", 0, { 200, HXMaxY(visible) - 100 },
            { { 0.1, [&] { HXHeadlessWindowServer::postKey(nullptr, "\uF700"); } },
                { 0.2,
                    [&] {
                        HXHeadlessWindowServer::postClick(menuWindow(), { 30, 14 });
                    } } },
            99 },
        { "an arrow the keys bring under the resting pointer does not scroll", 0,
            { 200, HXMaxY(visible) - 100 },
            { { 0.1, [&] { HXHeadlessWindowServer::postMouse(HXMouseMoved, menuWindow(), rowPoint(10)); } },
                { 0.2, [&] { HXHeadlessWindowServer::postKey(nullptr, "\uF700"); } },
                { 1.5,
                    [&] {
                        HXHeadlessWindowServer::postClick(menuWindow(), { 30, 14 });
                    } } },
            99 },
        { "Down past the bottom edge brings the item above the arrow", 0, { 200, HXMaxY(visible) - 100 },
            { { 0.1,
                  [&] {
                      for (int i = 0; i < 50; ++i)
                          HXHeadlessWindowServer::postKey(nullptr, "\uF701");
                  } },
                { 0.2,
                    [&] {
                        HXHeadlessWindowServer::postClick(menuWindow(), HXPoint { 30, 26 });
                    } } },
            50 },
        { "the wheel scrolls three rows a turn", 0, { 200, HXMaxY(visible) - 100 },
            { { 0.1,
                  [&] {
                      app->postEvent(HXEvent::scrollEvent(rowPoint(400), 0, HXRunLoop::main().now(),
                                         menuWindow()->windowNumber(), 0, -1),
                          false);
                  } },
                { 0.2, [&] { HXHeadlessWindowServer::postClick(menuWindow(), rowPoint(30)); } } },
            4 },
        { "resting on the bottom arrow scrolls", 0, { 200, HXMaxY(visible) - 100 },
            { { 0.1,
                  [&] {
                      HXHeadlessWindowServer::postMouse(HXMouseMoved, menuWindow(), HXPoint { 30, 8 });
                  } },
                { 0.15,
                    [&] {
                        HXHeadlessWindowServer::postMouse(HXMouseMoved, menuWindow(), HXPoint { 30, 6 });
                    } },
                { 2.0, [&] { HXHeadlessWindowServer::postClick(menuWindow(), rowPoint(30)); } } },
            -1 }, // a row further down than the one under the pointer unscrolled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker->picked.clear();
        std::vector<std::shared_ptr<HXTimer>> timers;
        for (const auto& step : c.steps)
            timers.push_back(HXTimer::scheduledTimer(
                step.at, false, [&step](HXTimer&) { step.post(); }, { HXEventTrackingRunLoopMode }));
        timers.push_back(HXTimer::scheduledTimer(0.05, false,
            [&](HXTimer&) {
                EXPECT_TRUE(HXContainsRect(visible, menuWindow()->frame()))
                    << HXStringFromRect(menuWindow()->frame());
            },
            { HXEventTrackingRunLoopMode }));
        timers.push_back(HXTimer::scheduledTimer(5, false,
            [](HXTimer&) { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); },
            { HXEventTrackingRunLoopMode }));
        EXPECT_TRUE(
            chapters->popUpMenuPositioningItem(chapters->itemAtIndex(c.positioned), c.location, nullptr));
        ASSERT_EQ(picker->picked.size(), 1u);
        if (c.picked >= 0)
            EXPECT_EQ(picker->picked.front(), c.picked);
        else
            EXPECT_GT(picker->picked.front(), 5);
        for (auto& t : timers)
            t->invalidate();
    }
}

TEST(MenuBarMnemonics, EachTitleGetsALetterNoOtherTitleHas)
{
    const size_t none = std::string::npos;
    const struct {
        std::vector<std::string> titles;
        std::vector<size_t> offsets;
    } cases[] = {
        { { "Movara Player", "File", "Edit", "View", "Window", "Help" }, { 0, 0, 0, 0, 0, 0 } },
        // A first letter taken goes to the title's next free letter, not to one a later title begins with.
        { { "File", "Format", "Options" }, { 0, 2, 0 } },
        { { "Edit", "edit" }, { 0, 1 } },
        // Digits and signs are no mnemonics; a title whose letters are all taken has none.
        { { "3D", "\u00BB", "D" }, { none, none, 0 } },
        { {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HXMenuBarView::mnemonicOffsets(c.titles), c.offsets)
            << (c.titles.empty() ? "" : c.titles[0]);
}
