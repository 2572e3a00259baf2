// The player window's place under a person's hands: a second movie opened from the open dialog, and the
// heads-up display's controls in full screen. (A movie as large as the screen, the View menu's sizes and the
// grow box: window_user_test.cpp; trips through full screen: full_screen_user_test.cpp.)
#include "user_session.h"

#include <gtest/gtest.h>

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

bool inside(const ScreenRect& outer, const ScreenRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
        && inner.y + inner.height <= outer.y + outer.height;
}

TEST(WindowFrameUser, AMovieOpenedFromTheOpenDialogDoesNotCoverTheOneOpenBefore)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto second = session.makeMovie("second.mov", 4);
    XWindowID first = 0;
    ASSERT_NO_FATAL_FAILURE(openMovie(session, session.makeMovie("first.mov", 4), first));

    ASSERT_TRUE(session.openWindow(first, "ctrl+o", "Open"));
    session.type(second.string());
    session.key("Return");
    auto opened = session.waitForWindow("second.mov");
    ASSERT_TRUE(opened);
    ScreenRect a = session.frame(first), b = session.settledFrame(opened);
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
    ScreenRect hud = session.settledFrame(panel);
    ScreenPoint playhead { hud.x + 31, hud.y + 86 }, volume { hud.x + 73, hud.y + 50 };
    ASSERT_EQ(session.get("movies[1].soundVolume"), "256");

    // The pointer rests on the panel first: the panel stays while it is there, and fades out a few seconds
    // after the last move elsewhere (which, on a busy machine, may come before the drag).
    auto restOnPanel = [&] {
        session.moveMouse({ hud.x + 200, hud.y + 20 });
        session.moveMouse({ hud.x + 202, hud.y + 22 });
        return session.waitUntil([&] {
            for (const auto& shown : session.display().unmanagedWindows())
                if (shown.id == panel)
                    return true;
            return false;
        });
    };
    ASSERT_TRUE(restOnPanel());
    // A drag that starts on a knob and ends elsewhere: the value follows the pointer, not the press.
    session.drag(playhead, { playhead.x + 160, playhead.y });
    std::string time;
    EXPECT_TRUE(session.waitUntil([&] {
        time = session.get("movies[1].currentTime");
        return !time.empty() && std::stol(time) > 20000;
    })) << "the playhead dragged half way along its bar left the movie at " << time;
    ASSERT_TRUE(restOnPanel());
    session.drag(volume, { volume.x - 25, volume.y });
    std::string level;
    EXPECT_TRUE(session.waitUntil([&] {
        level = session.get("movies[1].soundVolume");
        return !level.empty() && std::stol(level) < 128;
    })) << "the volume dragged most of the way down is " << level;
}

} // namespace
