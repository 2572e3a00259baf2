// Windows on a real X display: the pointer is where the server says it is, the screen's visible frame is
// the work area the desktop announces, titled windows show whole within it, and a window that is hidden
// and shown again comes back where its frame says, whatever the desktop did with it meanwhile.
#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/sdl_window_server.h"
#include "platform/winkit/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

// Xlib last: its macros (None, Bool, ...) clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class WindowPlacementDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "no X display";
        HXRunLoop::main().setClock(nullptr);
        // Kept until the program ends: SDL unloads the X libraries it opened when video stops, and their
        // process-wide caches would then show as leaks of an unknown module.
        static auto* kept = new std::shared_ptr<HXSDLWindowServer>(HXSDLWindowServer::create());
        server = *kept;
        ASSERT_TRUE(server);
        HXApplication::setSharedApplication(nullptr);
        app = std::make_shared<HXApplication>();
        app->setWindowServer(server);
        HXApplication::setSharedApplication(app);
        display = XOpenDisplay(name);
        ASSERT_TRUE(display);
        auto screens = HXScreen::screens();
        ASSERT_FALSE(screens.empty());
        screen = screens.front().frame();
    }

    void TearDown() override
    {
        if (display) {
            XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False));
            XCloseDisplay(display);
        }
        windows.clear();
        HXApplication::setSharedApplication(nullptr);
    }

    // Runs events for `seconds` on the real clock.
    void runFor(double seconds)
    {
        auto& loop = HXRunLoop::main();
        double end = loop.now() + seconds;
        while (loop.now() < end) {
            if (auto event = app->nextEventMatchingMask(HXAnyEventMask, std::min(end, loop.now() + 0.05), HXDefaultRunLoopMode, true))
                app->sendEvent(*event);
        }
    }

    std::shared_ptr<HXWindow> titledWindow(HXRect content)
    {
        auto w = std::make_shared<HXWindow>(content, HXTitledWindowMask | HXResizableWindowMask);
        w->setBackgroundColor(HXColor::whiteColor());
        windows.push_back(w);
        return w;
    }

    Window xWindowOf(const HXWindow& w) const
    {
        SDL_Window* sdl = server->sdlWindowFor(w);
        SDL_SysWMinfo info {};
        SDL_VERSION(&info.version);
        if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        return info.info.x11.window;
    }

    // The window's own top-left corner on the root window (X's top-left space).
    std::pair<int, int> rootPosition(Window w) const
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    std::shared_ptr<HXSDLWindowServer> server;
    std::shared_ptr<HXApplication> app;
    Display* display = nullptr;
    HXRect screen;
    std::vector<std::shared_ptr<HXWindow>> windows;
};

TEST_F(WindowPlacementDisplayTest, ThePointerIsWhereTheServerSaysEvenAfterAnotherProgramMovedIt)
{
    // A warp, as another program (a test driver, an accessibility tool) makes it, tells the input
    // extension nothing: the pointer must still be read right, move after move (a grow box follows it).
    titledWindow(HXMakeRect(300, 300, 200, 100))->orderFront();
    runFor(0.2);
    for (auto [x, y] : std::vector<std::pair<int, int>> { { 100, 200 }, { 640, 480 }, { 7, 9 } }) {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
        runFor(0.05);
        HXPoint p = HXEvent::mouseLocation();
        EXPECT_EQ(p, (HXPoint { double(x), HXHeight(screen) - y })) << x << ", " << y;
    }
}

TEST_F(WindowPlacementDisplayTest, TheWorkAreaIsTheVisibleFrameAndTitledWindowsShowWithinIt)
{
    Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
    Window root = DefaultRootWindow(display);
    // A panel of 30 pixels at the top and one of 40 at the bottom.
    long area[4] = { 0, 30, long(HXWidth(screen)), long(HXHeight(screen)) - 70 };
    XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(display, False);
    HXRect visible = HXScreen::screens().front().visibleFrame();
    EXPECT_EQ(visible, HXMakeRect(0, 40, HXWidth(screen), HXHeight(screen) - 70));

    // Made below the bottom panel and reaching past the right edge: shown whole above the panel.
    auto w = titledWindow(HXMakeRect(HXWidth(screen) - 100, 0, 300, 200));
    w->orderFront();
    runFor(0.3);
    EXPECT_TRUE(HXContainsRect(visible, w->frame())) << HXStringFromRect(w->frame());
    auto [x, y] = rootPosition(xWindowOf(*w));
    EXPECT_EQ(x, int(HXWidth(screen)) - 300);
    EXPECT_EQ(y + 200, int(HXHeight(screen)) - 40) << "its bottom on the panel's top";

    // Without a work area the whole screen is visible.
    XDeleteProperty(display, root, workArea);
    XSync(display, False);
    EXPECT_EQ(HXScreen::screens().front().visibleFrame(), screen);
}

TEST_F(WindowPlacementDisplayTest, AWindowShownAgainIsWhereItsFrameSaysWhateverTheDesktopDidMeanwhile)
{
    auto w = titledWindow(HXMakeRect(200, 300, 320, 180));
    w->orderFront();
    runFor(0.3);
    const HXRect frame = w->frame();
    Window x = xWindowOf(*w);
    ASSERT_NE(x, 0u);
    const auto shownAt = rootPosition(x);
    EXPECT_EQ(shownAt, std::make_pair(200, int(HXHeight(screen)) - (300 + 180)));
    for (int trip = 0; trip < 3; ++trip) {
        w->orderOut();
        runFor(0.1);
        // A window manager puts a window it unmaps where its decoration was: up and to the left.
        XMoveWindow(display, x, shownAt.first - 1, shownAt.second - 20);
        XSync(display, False);
        runFor(0.2);
        EXPECT_EQ(w->frame(), frame) << "a hidden window is not moved by the desktop, trip " << trip;
        w->orderFront();
        runFor(0.3);
        EXPECT_EQ(w->frame(), frame) << "trip " << trip;
        EXPECT_EQ(rootPosition(x), shownAt) << "trip " << trip;
    }
}

}  // namespace

TEST_F(WindowPlacementDisplayTest, TheWindowManagerIsToldTheSmallestSizeOfAResizableWindow)
{
    // The desktop's own frame resizes the window: it must stop at the window's smallest size rather than
    // leave the window smaller than its contents allow. Never above the size the window has now.
    auto w = titledWindow(HXMakeRect(200, 200, 400, 300));
    w->orderFront();
    struct Case {
        const char* name;
        HXSize contentMin;
        long width, height;
    };
    const Case cases[] = {
        { "a smallest size", { 350, 112 }, 350, 112 },
        { "larger than the window is now", { 500, 400 }, 400, 300 },
        { "back to none", { 1, 1 }, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->setContentMinSize(c.contentMin);
        runFor(0.1);
        XSizeHints hints {};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, xWindowOf(*w), &hints, &supplied));
        ASSERT_TRUE(hints.flags & PMinSize);
        EXPECT_EQ(hints.min_width, c.width);
        EXPECT_EQ(hints.min_height, c.height);
    }
}

TEST_F(WindowPlacementDisplayTest, AWindowThePersonMayNotResizeIsHeldAtItsSize)
{
    // A window without a resize control (the featured movie, a movie without controller) gets no resizing
    // edges and no maximize from the window manager, whatever its smallest size; the program still sizes it.
    auto w = std::make_shared<HXWindow>(HXMakeRect(200, 200, 320, 240), HXTitledWindowMask);
    w->setContentMinSize({ 20, 20 });
    windows.push_back(w);
    w->orderFront();
    for (HXSize size : { HXSize { 320, 240 }, HXSize { 640, 480 } }) {
        SCOPED_TRACE(std::to_string(int(size.width)));
        w->setContentSize(size);
        runFor(0.1);
        XSizeHints hints {};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, xWindowOf(*w), &hints, &supplied));
        ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
        EXPECT_EQ(hints.min_width, long(size.width));
        EXPECT_EQ(hints.min_height, long(size.height));
        EXPECT_EQ(hints.max_width, long(size.width));
        EXPECT_EQ(hints.max_height, long(size.height));
    }
}

TEST_F(WindowPlacementDisplayTest, TheApplicationResignsWhenAnotherProgramTakesTheKeysNotBetweenItsOwnWindows)
{
    auto first = titledWindow(HXMakeRect(100, 300, 200, 100));
    first->makeKeyAndOrderFront();
    runFor(0.3);
    app->activateIgnoringOtherApps(true);
    ASSERT_TRUE(app->isActive());
    // From one of its windows to another: still the active application.
    auto second = titledWindow(HXMakeRect(400, 300, 200, 100));
    second->makeKeyAndOrderFront();
    runFor(0.5);
    EXPECT_TRUE(app->isActive());
    // Another program's window takes the keys.
    Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 100, 120, 80, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    runFor(0.3);
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    runFor(0.6);
    EXPECT_FALSE(app->isActive());
    XDestroyWindow(display, other);
    XSync(display, False);
}
