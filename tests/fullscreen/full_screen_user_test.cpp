// Full screen under a person's hands on a 1920 x 1080 desktop: the player window comes back exactly where it
// was, trip after trip, Tab leaves the keys with the movie, the heads-up display's exit button gives the
// keys back to the player window, and quitting while presenting ends the program cleanly. (The heads-up
// display's drags: window_frame_user_test.cpp.)
#include "user_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using movara::test::AccessibleElement;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// A minute of plain yellow: long enough that a presentation plays on while the test works.
const UserSession::Movie kYellow { .seconds = 60, .size = "640x360", .colours = { "yellow" }, .soundRate = 0,
    .keyFramesOnly = false, .arguments = { "-preset", "ultrafast" } };

bool presenting(const UserSession& session) { return session.get("movies[1].displayState") == "'prsf'"; }

TEST(FullScreenUser, FiveTripsThroughFullScreenLeaveTheWindowWhereItWas)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("yellow.mov", kYellow);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    const ScreenRect before = session.outerFrame(window);
    for (int trip = 1; trip <= 5; ++trip) {
        session.key("ctrl+super+f");
        ASSERT_TRUE(session.waitUntil([&] { return presenting(session); })) << "trip " << trip;
        session.key("Escape");
        ASSERT_TRUE(session.waitUntil([&] { return !presenting(session); })) << "trip " << trip;
        EXPECT_TRUE(session.waitUntil([&] { return session.outerFrame(window) == before; }, 5))
            << "trip " << trip << ": " << session.outerFrame(window) << ", not " << before;
        ASSERT_TRUE(session.activate(window));
    }
}

TEST(FullScreenUser, QuittingWhilePresentingEndsTheProgramCleanlyAndItOpensAgainInAWindow)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("yellow.mov", kYellow);
    pid_t player = session.startPlayer({ "--no-featured-movie", movie.string() });
    auto window = session.waitForWindow("yellow.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return presenting(session); }));
    session.key("ctrl+q");
    EXPECT_EQ(session.waitForExit(player, 30), 0);

    window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    EXPECT_FALSE(presenting(session));
    EXPECT_FALSE(session.fullScreenWindow());
}

TEST(FullScreenUser, TabLeavesTheKeysWithThePresentedMovie)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("yellow.mov", kYellow);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return presenting(session) && session.fullScreenWindow(); }));
    session.settledFrame(session.fullScreenWindow());
    // The player window, out of sight, still holds the controls that followed the movie in its key loop:
    // Tab must not send the keys there, where the space bar would no longer reach the movie.
    const std::string before = session.get("movies[1].playing");
    ASSERT_FALSE(before.empty());
    const std::string other = before == "true" ? "false" : "true";
    session.key("Tab");
    session.key("Tab");
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].playing", other)) << "after Tab";
    session.key("shift+Tab");
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].playing", before)) << "after Shift+Tab";
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return !presenting(session); }));
}

// The heads-up panel of a presentation, shown by moving the pointer over the picture; 0 when it never showed.
XWindowID headsUpPanel(UserSession& session)
{
    XWindowID panel = 0;
    int step = 0;
    session.waitUntil([&] {
        session.moveMouse({ 900 + 10 * (step % 7), 600 + 10 * (step % 5) });
        ++step;
        for (const auto& window : session.display().unmanagedWindows()) {
            ScreenRect frame = session.frame(window.id);
            if (window.title == "Movara Player" && frame.width > 200 && frame.width < 1000)
                panel = window.id;
        }
        return panel != 0;
    });
    return panel;
}

TEST(FullScreenUser, TheHeadsUpExitButtonGivesTheKeysBackToThePlayerAfterThePanelsWereUsed)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("yellow.mov", kYellow));
    ASSERT_TRUE(window);
    // The A/V Controls beside the movie, which a presentation hides and brings back at its end; the
    // colour of the presentation's background chosen in the Colors panel, from its settings sheet.
    session.key("ctrl+k");
    ASSERT_TRUE(session.waitForWindow("A/V Controls", 20));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+shift+f");
    XWindowID sheet = session.waitForSheet(window);
    ASSERT_TRUE(sheet);
    // The sheet's first box holds the size pop-up and, under it, the colour well, 184 points in.
    ScreenRect box;
    ASSERT_TRUE(session.waitUntil([&] {
        for (const AccessibleElement& element : session.controls(sheet))
            if (element.role == "panel" && (box.isEmpty() || element.frame.y < box.y))
                box = element.frame;
        return !box.isEmpty();
    }));
    session.click({ box.x + 184, box.y + 47 });
    auto colors = session.waitForWindow("Colors", 20);
    ASSERT_TRUE(colors);
    const ScreenRect colorsFrame = session.settledFrame(colors);
    session.click({ colorsFrame.x + 20, colorsFrame.y + 30 });
    ASSERT_TRUE(session.clickControl(sheet, "Play", "push button"));
    ASSERT_TRUE(session.waitUntil([&] { return presenting(session) && session.fullScreenWindow(); }));
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return !presenting(session); }));
    ASSERT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }));

    // Presented again, a click where the panel was, then the heads-up display's exit button.
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return presenting(session) && session.fullScreenWindow(); }));
    session.click({ colorsFrame.x + 80, colorsFrame.y + 60 });
    XWindowID panel = headsUpPanel(session);
    ASSERT_TRUE(panel);
    const ScreenRect hud = session.settledFrame(panel);
    session.moveMouse({ hud.x + 200, hud.y + 20 });
    session.click(ScreenPoint { hud.x + hud.width - 36, hud.y + 48 });
    ASSERT_TRUE(session.waitUntil([&] { return !presenting(session); })) << "the exit button did not end it";
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }))
        << "no window has the keys after the presentation";
    const std::string before = session.get("movies[1].playing");
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].playing", before == "true" ? "false" : "true"))
        << "the space bar went nowhere";
}

} // namespace
