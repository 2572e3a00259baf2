// Full screen under a person's hands on a 1920 x 1080 desktop: the player window comes back exactly where it
// was, trip after trip. (The heads-up display's drags: window_frame_user_test.cpp.)
#include "user_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenRect;
using movara::test::UserSession;

// A minute of plain yellow: long enough that a presentation plays on while the test works.
fs::path makeMovie(const UserSession& session)
{
    auto path = session.home() / "yellow.mov";
    auto result = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
        "-i", "color=c=yellow:size=640x360:rate=10:duration=60", "-c:v", "libx264", "-preset", "ultrafast",
        "-pix_fmt", "yuv420p", path.string() });
    EXPECT_EQ(result.status, 0) << "ffmpeg could not make " << path;
    return path;
}

bool presenting(const UserSession& session) { return session.get("movies[1].displayState") == "'prsf'"; }

TEST(FullScreenUser, FiveTripsThroughFullScreenLeaveTheWindowWhereItWas)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = makeMovie(session);
    session.startPlayer({ "--no-featured-movie", movie.string() });
    auto window = session.waitForWindow("yellow.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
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

} // namespace
