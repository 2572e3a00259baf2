// The player window's size and place under a person's hands: a movie as large as the screen, the sizes of
// the View menu, the grow box in its corner, trips through full screen, which give the window back where it
// was, and a second movie opened from the open dialog.
#include "user_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// Opens `movie` in a player of its own and waits for its window's controls; that window.
void openMovie(UserSession& session, const std::filesystem::path& movie, XWindowID& window)
{
    ASSERT_TRUE(session.isReady());
    window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ASSERT_FALSE(session.waitForControl(window, "Play", "push button").isEmpty());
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

bool inside(const ScreenRect& outer, const ScreenRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
        && inner.y + inner.height <= outer.y + outer.height;
}

TEST(WindowFrameUser, AMovieAsLargeAsTheScreenKeepsItsWholeWindowAndControlsOnTheScreen)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.home() / "screen-sized.mov";
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=1920x1080:rate=5:duration=2", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", movie.string() })
                  .status,
        0);
    XWindowID window = 0;
    ASSERT_NO_FATAL_FAILURE(openMovie(session, movie, window));
    const ScreenRect area = session.workArea();

    // As it opens, then at the sizes a person picks from the View menu, each larger than the screen.
    struct Case {
        const char* size;
        const char* keys;
    } cases[] = { { "as opened", "" }, { "Actual Size", "ctrl+1" }, { "Double Size", "ctrl+2" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        if (*c.keys)
            session.key(c.keys);
        ScreenRect frame = settledFrame(session, window);
        EXPECT_TRUE(inside(area, session.outerFrame(window)))
            << "the window with its decoration is " << session.outerFrame(window) << " in " << area;
        EXPECT_TRUE(inside(area, frame)) << frame;
        // What a person reaches with the mouse: the transport buttons, the timeline and the volume.
        for (const auto& [name, role] : { std::pair { "Play", "push button" },
                 std::pair { "Go to end", "push button" }, std::pair { "current time", "slider" },
                 std::pair { "Volume", "slider" } }) {
            ScreenRect control = session.waitForControl(window, name, role);
            EXPECT_FALSE(control.isEmpty()) << name;
            EXPECT_TRUE(inside(area, control)) << name << " is at " << control << ", the screen's area " << area;
        }
    }
}

TEST(WindowFrameUser, DraggingTheGrowBoxResizesTheWindowFromItsCorner)
{
    UserSession session;
    XWindowID window = 0;
    ASSERT_NO_FATAL_FAILURE(openMovie(session, session.makeMovie("grow.mov", 10), window));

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
        after = settledFrame(session, window);
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
    }
}

TEST(WindowFrameUser, EachTripThroughFullScreenGivesTheWindowBackWhereItWas)
{
    UserSession session;
    XWindowID window = 0;
    ASSERT_NO_FATAL_FAILURE(openMovie(session, session.makeMovie("trips.mov", 30), window));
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
        ASSERT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() != 0; }));
        session.key(c.leave);
        ASSERT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() == 0; }));
        ScreenRect back;
        EXPECT_TRUE(session.waitUntil([&] { return (back = session.frame(window)) == placed; }))
            << "placed at " << placed << ", back at " << back;
    }
}

TEST(WindowFrameUser, AMovieOpenedFromTheOpenDialogDoesNotCoverTheOneOpenBefore)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto second = session.makeMovie("second.mov", 4);
    XWindowID first = 0;
    ASSERT_NO_FATAL_FAILURE(openMovie(session, session.makeMovie("first.mov", 4), first));

    session.key("ctrl+o");
    ASSERT_TRUE(session.waitForWindow("Open"));
    session.type(second.string());
    session.key("Return");
    auto opened = session.waitForWindow("second.mov");
    ASSERT_TRUE(opened);
    ScreenRect a = session.frame(first), b = settledFrame(session, opened);
    EXPECT_FALSE(a.x == b.x && a.y == b.y) << "both windows at " << a << " and " << b;
    EXPECT_TRUE(inside(session.workArea(), session.outerFrame(opened))) << session.outerFrame(opened);
}

// The heads-up panel of a full-screen movie, shown by moving the mouse over the picture; 0 when it never
// shows.
XWindowID headsUpPanel(UserSession& session)
{
    XWindowID panel = 0;
    int step = 0;
    session.waitUntil([&] {
        session.moveMouse({ 900 + 10 * (step % 7), 600 + 10 * (step % 5) });
        ++step;
        // Not a menu, nor the window manager's own small window off the screen.
        for (const auto& window : session.display().unmanagedWindows()) {
            ScreenRect frame = session.frame(window.id);
            if (window.title == "Movara Player" && frame.width > 200 && frame.width < 1000)
                panel = window.id;
        }
        return panel != 0;
    });
    return panel;
}

TEST(WindowFrameUser, TheHeadsUpPanelsPlayheadAndVolumeFollowADrag)
{
    UserSession session;
    XWindowID window = 0;
    ASSERT_NO_FATAL_FAILURE(openMovie(session, session.makeMovie("hud.mov", 60), window));
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() != 0; }));
    session.key("space");
    ASSERT_TRUE(session.becomes("movies[1].rate", "0"));
    session.key("Home");
    ASSERT_TRUE(session.becomes("movies[1].currentTime", "0"));

    XWindowID panel = headsUpPanel(session);
    ASSERT_TRUE(panel);
    // The panel is laid out in fixed places: the volume slider at the left of the buttons' row, the
    // playhead's bar along the bottom, each knob at its end now (full volume, the movie's start).
    ScreenRect hud = session.frame(panel);
    ScreenPoint playhead { hud.x + 31, hud.y + 86 }, volume { hud.x + 73, hud.y + 50 };
    ASSERT_EQ(session.get("movies[1].soundVolume"), "256");

    // A drag that starts on a knob and ends elsewhere: the value follows the pointer, not the press.
    session.drag(playhead, { playhead.x + 160, playhead.y });
    std::string time;
    EXPECT_TRUE(session.waitUntil([&] {
        time = session.get("movies[1].currentTime");
        return !time.empty() && std::stol(time) > 20000;
    })) << "the playhead dragged half way along its bar left the movie at " << time;
    session.moveMouse({ hud.x + 200, hud.y + 20 });
    session.drag(volume, { volume.x - 25, volume.y });
    std::string level;
    EXPECT_TRUE(session.waitUntil([&] {
        level = session.get("movies[1].soundVolume");
        return !level.empty() && std::stol(level) < 128;
    })) << "the volume dragged most of the way down is " << level;
}

} // namespace
