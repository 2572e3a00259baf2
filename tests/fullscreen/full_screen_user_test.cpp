// Full screen under a person's hands on a 1920 x 1080 desktop: the player window comes back exactly where it
// was, trip after trip, Tab leaves the keys with the movie, and quitting while presenting ends the program
// cleanly. (The heads-up display's drags: window_frame_user_test.cpp.)
#include "user_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenRect;
using movara::test::UserSession;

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

} // namespace
