// The player window's size and place under a person's hands: the grow box in its corner, and trips through
// full screen, which give the window back where it was.
#include "user_session.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// The window that covers the whole screen, or 0.
XWindowID presentationWindow(UserSession& session)
{
    for (const auto& window : session.display().windows())
        if (session.frame(window.id) == session.display().screen())
            return window.id;
    return 0;
}

// The window's frame once it has stopped changing for a while (a size chosen from the menu is animated).
ScreenRect settledFrame(UserSession& session, XWindowID window)
{
    using Clock = std::chrono::steady_clock;
    ScreenRect last = session.frame(window);
    auto since = Clock::now();
    session.waitUntil([&] {
        ScreenRect now = session.frame(window);
        if (!(now == last)) {
            last = now;
            since = Clock::now();
        }
        return Clock::now() - since > std::chrono::milliseconds(800);
    });
    return last;
}

TEST(WindowFrameUser, DraggingTheGrowBoxResizesTheWindowFromItsCorner)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("grow.mov", 10));
    ASSERT_TRUE(window);
    ASSERT_FALSE(session.waitForControl(window, "Play", "push button").isEmpty());

    // Each drag starts on the grow box's ridges, a few points inside the window's bottom right corner
    // (just below it is the window manager's frame, which is not the player's).
    struct Case {
        const char* drag;
        int dx, dy;
        bool grows;
    } cases[] = {
        { "down and to the right", 200, 200, true },
        { "up and to the left", -60, -45, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drag);
        ScreenRect before = session.frame(window);
        ScreenPoint corner { before.x + before.width - 7, before.y + before.height - 7 };
        session.drag(corner, { corner.x + c.dx, corner.y + c.dy });
        ScreenRect after;
        ASSERT_TRUE(session.waitUntil([&] {
            after = session.frame(window);
            return c.grows ? after.width > before.width && after.height > before.height
                           : after.width < before.width && after.height < before.height;
        })) << "the window stayed " << before << " (now " << after << ")";
        // The top left corner stays where it was; the movie keeps its proportions, so both sides change.
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
    }
}

TEST(WindowFrameUser, EachTripThroughFullScreenGivesTheWindowBackWhereItWas)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("trips.mov", 30));
    ASSERT_TRUE(window);
    ASSERT_FALSE(session.waitForControl(window, "Play", "push button").isEmpty());
    // The window at the size the person chose: double size (the picture 320 x 240).
    session.key("ctrl+2");
    ASSERT_TRUE(session.waitUntil([&] { return session.frame(window).height > 300; }));
    ScreenRect placed = settledFrame(session, window);

    struct Case {
        const char* leave;
    } cases[] = { { "Escape" }, { "Escape" }, { "ctrl+super+f" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("left with ") + c.leave);
        ASSERT_TRUE(session.activate(window));
        session.key("ctrl+super+f");
        ASSERT_TRUE(session.waitUntil([&] { return presentationWindow(session) != 0; }));
        session.key(c.leave);
        ASSERT_TRUE(session.waitUntil([&] { return presentationWindow(session) == 0; }));
        ScreenRect back;
        EXPECT_TRUE(session.waitUntil([&] { return (back = session.frame(window)) == placed; }))
            << "placed at " << placed << ", back at " << back;
    }
}

} // namespace
