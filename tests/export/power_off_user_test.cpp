// An export under way when the machine is about to power off, on a desktop of the test's own with a login
// manager stand-in on a private system bus: the export stops and lets the power-off go on at once, leaving
// no half-written file; the power-off called off, the export runs again and writes the whole movie.
#include "fake_logind.h"
#include "private_bus.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenRect;
using movara::test::UserSession;

constexpr auto probedDuration = &UserSession::probedDuration;

TEST(PowerOffUser, AnExportStoppedForAPowerOffRunsAgainWhenItIsCalledOff)
{
    if (!movara::test::haveProgram("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is not installed";
    movara::test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    movara::test::FakeLogind logind(bus.address());
    ASSERT_NE(logind.bus(), nullptr);
    logind.serveInBackground();

    UserSession session;
    ASSERT_TRUE(session.isReady());
    // Long enough that its export to MPEG-4 is still under way when the power-off is announced.
    const auto movie = session.makeMovie(
        "long.mov", UserSession::Movie { .seconds = 30, .size = "1280x720", .rate = 30, .soundRate = 0 });
    ASSERT_FALSE(movie.empty());
    auto window = session.startPlayerWithMovie(
        movie, { "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address(), "XDG_SESSION_ID=" });
    ASSERT_TRUE(window);

    // File > Export…, the kind MPEG-4 (the second of the dialog's Export pop-up), Save.
    session.key("ctrl+e");
    auto panel = session.waitForWindow("Save");
    ASSERT_TRUE(panel);
    ASSERT_FALSE(session.waitForControl(panel, "Save", "push button").isEmpty());
    ScreenRect kinds;
    for (const auto& e : session.controls(panel))
        if (e.role == "combo box")
            kinds = e.frame; // the last one: the folder's comes first
    ASSERT_FALSE(kinds.isEmpty());
    session.click(kinds.center());
    ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); }));
    ScreenRect menu = session.menus().back();
    session.click({ menu.x + menu.width / 2, menu.y + 4 + 20 + 10 });
    ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
    ASSERT_TRUE(session.clickControl(panel, "Save", "push button"));
    const fs::path exported = session.home() / "long.mp4";

    // Under way: the machine's shutdown waits for it.
    ASSERT_TRUE(session.waitUntil([&] { return logind.heldLocks() == 1; }, 30));
    ASSERT_LT(probedDuration(exported), 29.9) << "the export ended before the test could announce anything";
    logind.shutdown(true);
    // It lets go at once, and what it half wrote goes.
    EXPECT_TRUE(session.waitUntil([&] { return logind.heldLocks() == 0; }, 30));
    EXPECT_TRUE(session.waitUntil([&] { return !fs::exists(exported); }, 10));

    // Called off: the export runs again, from the start, to the end.
    logind.shutdown(false);
    EXPECT_TRUE(session.waitUntil([&] { return probedDuration(exported) > 29.9; }, 240))
        << probedDuration(exported);
    EXPECT_TRUE(session.waitUntil([&] { return logind.heldLocks() == 0; }, 30));
}

} // namespace
