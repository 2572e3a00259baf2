// The Window menu under a person's hands: it lists the open movie windows, and choosing one brings it to the
// front. A small movie's window is too narrow for every menu title, so the menu is reached through the
// bar's last title, which opens the others.
#include "user_session.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// Opens the Window menu of `window` through the bar's overflow title (the rightmost one); the menu's frame,
// empty when it never showed. `overflowX` keeps where the title was found (from the window's left), for the
// next time.
ScreenRect openWindowMenu(UserSession& session, XWindowID window, int& overflowX)
{
    if (!session.activate(window))
        return {};
    // Where the window came to rest: its frame the same for half a second.
    const ScreenRect frame = session.settledFrame(window, 0.5);
    // The titles sit in the bar along the window's top; the first one found from the right is the overflow.
    // The search starts clear of the right end, where a frame read before the window manager framed the
    // window would put a click on its maximise button. Each try waits long enough for a busy machine to
    // show the menu, so no click lands on a half-open one.
    for (int x = overflowX > 0 ? overflowX : frame.width - 60; x > frame.width / 3; x -= 8) {
        session.click({ frame.x + x, frame.y + 11 });
        if (!session.waitUntil([&] { return !session.menus().empty(); }, 4))
            continue;
        overflowX = x;
        // The overflow lists the titles that did not fit, Window first; its submenu opens to the right.
        session.key("Down Right");
        if (!session.waitUntil([&] { return session.menus().size() == 2; }, 5))
            return {};
        return session.menus().back();
    }
    return {};
}

TEST(WindowMenuUser, ListsTheOpenMoviesAndBringsTheChosenOneForward)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto one = session.makeMovie("one.mov", 4);
    auto two = session.makeMovie("two.mov", 4);
    session.startPlayer({ "--no-featured-movie", one.string(), two.string() });
    XWindowID windows[] = { session.waitForWindow("one.mov"), session.waitForWindow("two.mov") };
    ASSERT_TRUE(windows[0] && windows[1]);

    // The movie windows are the menu's last items, in the order they opened; whichever window the menu
    // was opened from, choosing each of them in turn brings both forward.
    std::set<XWindowID> chosen;
    int overflowX = 0;
    for (int fromBottom : { 2, 1 }) {
        SCOPED_TRACE(fromBottom);
        XWindowID from = session.activeWindow() == windows[0] ? windows[0] : windows[1];
        ScreenRect menu = openWindowMenu(session, from, overflowX);
        ASSERT_FALSE(menu.isEmpty());
        session.click(UserSession::menuItem(menu, -fromBottom));
        ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
        XWindowID front = 0;
        ASSERT_TRUE(session.waitUntil([&] {
            front = session.activeWindow();
            return front == windows[0] || front == windows[1];
        }));
        chosen.insert(front);
    }
    EXPECT_EQ(chosen, (std::set<XWindowID> { windows[0], windows[1] }));

    // A closed movie leaves the menu: it is one item shorter.
    ScreenRect before = openWindowMenu(session, windows[1], overflowX);
    ASSERT_FALSE(before.isEmpty());
    session.key("Escape Escape");
    ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
    ASSERT_TRUE(session.activate(windows[0]));
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("one.mov"); }));
    ScreenRect after = openWindowMenu(session, windows[1], overflowX);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.height, before.height - UserSession::kMenuItemHeight);
    session.key("Escape Escape");
}

} // namespace
