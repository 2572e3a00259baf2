// Full screen under a person's hands on a 1920 x 1080 desktop: the player window comes back exactly where it
// was, trip after trip, and the heads-up display's playhead follows a drag.
#include "user_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;

// A minute of plain yellow: long enough that a presentation plays on while the test works, and plain
// enough that the dark heads-up display is found on it by its pixels.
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

TEST(FullScreenUser, TheHeadsUpPlayheadFollowsADrag)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = makeMovie(session);
    session.startPlayer({ "--no-featured-movie", movie.string() });
    auto window = session.waitForWindow("yellow.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return presenting(session); }));

    // The movie fills the screen with yellow once it shows.
    ASSERT_TRUE(session.waitUntil([&] { return session.meanColour({ 100, 100, 200, 200 })[0] > 200; }))
        << "the movie shows";
    // The pointer moving brings the panel up: a dark band in the lower half of the yellow screen, centred.
    auto dark = [&](int x, int y, int w, int h) { return session.meanColour({ x, y, w, h })[0] < 100; };
    std::optional<int> top, bottom;
    ASSERT_TRUE(session.waitUntil([&] {
        session.moveMouse({ 900, 500 });
        session.moveMouse({ 960, 560 });
        top.reset();
        bottom.reset();
        for (int y = 540; y < 1080; y += 2)
            if (dark(860, y, 200, 2)) {
                if (!top)
                    top = y;
                bottom = y;
            }
        return top && *bottom - *top > 40;
    })) << "the heads-up display shows";
    int left = 960;
    while (left > 0 && dark(left - 1, *top + 4, 1, 1))
        --left;
    // The playhead's bar: the brightest line across the middle of the panel; it begins where the panel's
    // dark ground gives way to it, coming from the left.
    int barY = *top, brightest = -1;
    for (int y = *top; y <= *bottom; ++y) {
        int mean = int(session.meanColour({ 810, y, 300, 1 })[0]);
        if (mean > brightest)
            brightest = mean, barY = y;
    }
    int barStart = left;
    while (barStart < 960 && session.meanColour({ barStart, barY, 1, 1 })[0] < 120)
        ++barStart;
    ASSERT_LT(barStart, 960) << "the bar at row " << barY;

    // Pressed at the start of the bar and dragged 150 points on: the movie goes with it, near the middle.
    session.drag({ barStart + 2, barY }, { barStart + 152, barY }, {}, 40);
    EXPECT_TRUE(session.waitUntil([&] { return std::stoi("0" + session.get("movies[1].currentTime")) > 15000; }))
        << "the time is " << session.get("movies[1].currentTime");
}

} // namespace
