// The modifier keys of mouse events on a real X display: each press, drag, release, move and wheel click
// carries the keys the X server says were held at it, even when the keys went to another program's
// window (as a key pressed just before a click may, or one the window manager took).
#include "x_test_input.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/sdl_window_server.h"
#include "platform/winkit/window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using FakeInput = movara::test::XTestInput;

const char* typeName(HXEventType type)
{
    switch (type) {
    case HXLeftMouseDown: return "down";
    case HXLeftMouseDragged: return "dragged";
    case HXLeftMouseUp: return "up";
    case HXMouseMoved: return "moved";
    case HXScrollWheel: return "scroll";
    default: return "other";
    }
}

} // namespace

TEST(PointerModifiersDisplay, MouseEventsCarryTheKeysTheServerSaysWereHeld)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "no X display";
    HXRunLoop::main().setClock(nullptr);
    // Kept until the program ends (SDL's X libraries keep process-wide caches).
    static auto* kept = new std::shared_ptr<HXSDLWindowServer>(HXSDLWindowServer::create());
    auto server = *kept;
    ASSERT_TRUE(server);
    HXApplication::setSharedApplication(nullptr);
    auto app = std::make_shared<HXApplication>();
    app->setWindowServer(server);
    HXApplication::setSharedApplication(app);
    FakeInput fake;
    ASSERT_TRUE(fake.load()) << "libXtst is not available";
    Display* display = XOpenDisplay(name);
    ASSERT_TRUE(display);

    double screenHeight = HXScreen::screens().front().frame().size.height;
    auto window = std::make_shared<HXWindow>(HXMakeRect(100, 300, 300, 200), HXTitledWindowMask);
    window->setAcceptsMouseMovedEvents(true);
    window->makeKeyAndOrderFront();

    // The keys go to another program's window, to the side of ours.
    Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 100, 100, 100, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);

    // The mouse events read, by kind: the flags of each kind seen (or'ed, and'ed over its events).
    struct Seen {
        uint32_t any = 0, all = ~0u;
        int count = 0;
    };
    std::map<HXEventType, Seen> seen;
    auto runUntil = [&](const std::function<bool()>& done) {
        auto& loop = HXRunLoop::main();
        double end = loop.now() + 15;
        while (!done() && loop.now() < end) {
            if (auto event = app->nextEventMatchingMask(
                    HXAnyEventMask, std::min(end, loop.now() + 0.02), HXDefaultRunLoopMode, true)) {
                if (event->windowNumber() == window->windowNumber()) {
                    Seen& kind = seen[event->type()];
                    kind.any |= event->modifierFlags();
                    kind.all &= event->modifierFlags();
                    ++kind.count;
                }
                app->sendEvent(*event);
            }
        }
    };
    const int x = 250, y = int(screenHeight) - 400;
    fake.motion(display, -1, x, y, 0);
    XSync(display, False);
    runUntil([&] { return seen[HXMouseMoved].count > 0 && window->isVisible(); });

    const uint32_t modifiers = HXShiftKeyMask | HXCommandKeyMask | HXAlternateKeyMask;
    struct Case {
        KeySym key = NoSymbol;
        uint32_t flag = 0;
    } cases[] = { { NoSymbol, 0 }, { XK_Shift_L, HXShiftKeyMask }, { XK_Control_L, HXCommandKeyMask },
        { XK_Alt_L, HXAlternateKeyMask }, { NoSymbol, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key == NoSymbol ? "no key" : XKeysymToString(c.key));
        XSetInputFocus(display, other, RevertToParent, CurrentTime);
        XSync(display, False);
        seen.clear();
        unsigned code = c.key == NoSymbol ? 0 : XKeysymToKeycode(display, c.key);
        if (code)
            fake.key(display, code, True, 0);
        fake.motion(display, -1, x + 10, y, 0);
        fake.button(display, 1, True, 0);
        fake.motion(display, -1, x + 20, y + 5, 0);
        fake.motion(display, -1, x + 30, y + 10, 0);
        fake.button(display, 1, False, 0);
        fake.button(display, 4, True, 0);
        fake.button(display, 4, False, 0);
        if (code)
            fake.key(display, code, False, 0);
        XSync(display, False);
        runUntil([&] { return seen[HXScrollWheel].count > 0 && seen[HXLeftMouseUp].count > 0; });
        for (HXEventType type : { HXMouseMoved, HXLeftMouseDown, HXLeftMouseDragged, HXLeftMouseUp, HXScrollWheel }) {
            SCOPED_TRACE(typeName(type));
            const Seen& kind = seen[type];
            ASSERT_GT(kind.count, 0);
            EXPECT_EQ(kind.all & modifiers, c.flag);
            EXPECT_EQ(kind.any & modifiers, c.flag);
        }
    }
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
    window->orderOut();
    HXApplication::setSharedApplication(nullptr);
}
