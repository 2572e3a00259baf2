// The window's menu bar under a real pointer on an X display: while one of its menus is open, the pointer
// moved onto another title opens that one, a click on another title opens it at once, and the program
// losing the keys (to a click on the desktop, say) closes the menu.
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/winkit/application.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_view.h"
#include "platform/winkit/sdl_window_server.h"
#include "platform/winkit/window.h"
#include "x_test_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using FakeInput = movara::test::XTestInput;

class MenuBarDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "no X display";
        HXRunLoop::main().setClock(nullptr);
        // Kept until the program ends (SDL's X libraries keep process-wide caches).
        static auto* kept = new std::shared_ptr<HXSDLWindowServer>(HXSDLWindowServer::create());
        ASSERT_TRUE(*kept);
        HXApplication::setSharedApplication(nullptr);
        app = std::make_shared<HXApplication>();
        app->setWindowServer(*kept);
        HXApplication::setSharedApplication(app);
        ASSERT_TRUE(fake.load()) << "libXtst is not available";
        display = XOpenDisplay(name);
        ASSERT_TRUE(display);

        auto mainMenu = std::make_shared<HXMenu>("Main");
        for (const char* title : { "File", "Edit" }) {
            auto item = mainMenu->addItemWithTitle(title, HXSelector(), "");
            auto menu = std::make_shared<HXMenu>(title);
            menu->addItemWithTitle(std::string("First of ") + title, "first:", "");
            menu->addItemWithTitle(std::string("Second of ") + title, "second:", "");
            mainMenu->setSubmenu(menu, item);
        }
        file = mainMenu->itemWithTitle("File")->submenu();
        edit = mainMenu->itemWithTitle("Edit")->submenu();
        app->setMainMenu(mainMenu);
        window = std::make_shared<HXWindow>(
            HXMakeRect(100, 300, 300, 200), HXTitledWindowMask | HXMenuBarWindowMask);
        window->makeKeyAndOrderFront();
        app->activateIgnoringOtherApps(true);
        runFor(0.5);
    }
    void TearDown() override
    {
        if (window)
            window->orderOut();
        if (display)
            XCloseDisplay(display);
        HXApplication::setSharedApplication(nullptr);
    }

    void runFor(double seconds)
    {
        auto& loop = HXRunLoop::main();
        double end = loop.now() + seconds;
        while (loop.now() < end)
            if (auto event
                = app->nextEventMatchingMask(HXAnyEventMask, loop.now() + 0.02, HXDefaultRunLoopMode, true))
                app->sendEvent(*event);
    }
    // The middle of a title of the bar, in the X server's coordinates (y down).
    std::pair<int, int> titlePoint(size_t index)
    {
        auto bar = window->menuBarView();
        HXRect rect = bar->titleRects().at(index);
        HXPoint screen
            = window->convertBaseToScreen(bar->convertPointToView({ HXMidX(rect), HXMidY(rect) }, nullptr));
        double height = HXScreen::screens().front().frame().size.height;
        return { int(screen.x), int(height - screen.y) };
    }
    void moveTo(std::pair<int, int> at)
    {
        fake.motion(display, -1, at.first, at.second, 0);
        XSync(display, False);
    }
    void click(std::pair<int, int> at)
    {
        moveTo(at);
        fake.button(display, 1, True, 0);
        fake.button(display, 1, False, 0);
        XSync(display, False);
    }
    // Runs `steps` one after another, half a second apart, while a menu tracks; the first click opens
    // the bar's first menu. A late step closes whatever is still open.
    void whileTracking(std::vector<std::function<void()>> steps)
    {
        std::vector<std::shared_ptr<HXTimer>> timers;
        double at = 0.6;
        for (auto& step : steps) {
            // Also once the menus closed: a step then sees them closed.
            timers.push_back(HXTimer::scheduledTimer(at, false, [step](HXTimer&) { step(); },
                { HXEventTrackingRunLoopMode, HXDefaultRunLoopMode }));
            at += 0.6;
        }
        timers.push_back(HXTimer::scheduledTimer(at + 5, false,
            [this](HXTimer&) {
                file->cancelTracking();
                edit->cancelTracking();
            },
            { HXEventTrackingRunLoopMode }));
        click(titlePoint(0));
        runFor(at + 0.5);
        for (auto& t : timers)
            t->invalidate();
    }

    std::shared_ptr<HXApplication> app;
    FakeInput fake;
    Display* display = nullptr;
    std::shared_ptr<HXMenu> file, edit;
    std::shared_ptr<HXWindow> window;
};

} // namespace

TEST_F(MenuBarDisplay, ThePointerOrAClickOnAnotherTitleOpensItsMenu)
{
    std::vector<std::string> seen;
    auto note = [&] {
        seen.push_back(std::string(file->isTracking() ? "File" : "") + (edit->isTracking() ? "Edit" : ""));
    };
    whileTracking({
        note,
        [&] { moveTo(titlePoint(1)); }, // moved along the bar onto Edit
        note,
        [&] { click(titlePoint(0)); }, // a click on File while Edit is open
        note,
        [&] { moveTo(titlePoint(1)); },
        note,
        [&] { click(titlePoint(1)); }, // the click meant to open the menu the pointer opened: it stays
        note,
        [&] { click(titlePoint(1)); }, // another click on the open menu's title closes it
        note,
    });
    EXPECT_EQ(seen, (std::vector<std::string> { "File", "Edit", "File", "Edit", "Edit", "" }));
    EXPECT_FALSE(file->isTracking() || edit->isTracking());
}

// A click on the desktop goes to no window of the program; the window manager gives the keys to it, and
// the program losing them closes the menu, which does not take the next click.
TEST_F(MenuBarDisplay, TheKeysGoingToAnotherProgramCloseTheMenu)
{
    Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 100, 100, 100, 0, 0, 0);
    XMapWindow(display, other);
    // Our window has the keys first, as the window manager gives them to a window clicked.
    moveTo(titlePoint(0));
    Window root = 0, ours = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    ASSERT_TRUE(
        XQueryPointer(display, DefaultRootWindow(display), &root, &ours, &rootX, &rootY, &x, &y, &mask));
    ASSERT_NE(ours, Window(0));
    XSetInputFocus(display, ours, RevertToParent, CurrentTime);
    XSync(display, False);
    runFor(0.5);
    bool openBefore = false, openAfter = true;
    whileTracking({
        [&] { openBefore = file->isTracking(); },
        [&] {
            XSetInputFocus(display, other, RevertToParent, CurrentTime);
            XSync(display, False);
        },
        [&] {},
        [&] { openAfter = file->isTracking(); },
    });
    EXPECT_TRUE(openBefore);
    EXPECT_FALSE(openAfter) << "the menu stayed open";
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XDestroyWindow(display, other);
    XSync(display, False);
}
