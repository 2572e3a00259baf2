// The properties window under a person's hands: closed with Ctrl+W and shown again with Ctrl+J, it still
// answers the mouse; Ctrl+J shows it also while the movie's Info panel is the window in front; a track
// switched off there, which makes the movie's window smaller, leaves the properties window in front, and
// switched off and on again and again leaves the movie's window where it was, only its height changing.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::AccessibleElement;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// The Enabled box on the video track's row: the track table is the one at the top, the movie's row first,
// then the tracks'; Enabled is its second column. The origin when the table never shows.
ScreenPoint videoTrackEnabledBox(UserSession& session, XWindowID properties)
{
    ScreenRect table;
    session.waitUntil([&] {
        for (const AccessibleElement& element : session.controls(properties))
            if (element.role == "table" && (table.isEmpty() || element.frame.y < table.y))
                table = element.frame;
        return !table.isEmpty();
    });
    if (table.isEmpty())
        return {};
    // Rows are 16 points high; the Name column takes the first 150 points.
    return { table.x + 153, table.y + 16 + 8 };
}

TEST(PropertyBrowserUser, AWindowShownAgainAfterClosingAnswersClicks)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movieWindow = session.startPlayerWithMovie(session.makeMovie("again.mov", { .seconds = 2 }));
    ASSERT_TRUE(movieWindow);
    auto properties = session.openWindow(movieWindow, "ctrl+j", "again.mov Properties");
    ASSERT_TRUE(properties);
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("again.mov Properties"); }));

    properties = session.openWindow(movieWindow, "ctrl+j", "again.mov Properties");
    ASSERT_TRUE(properties);
    // The movie's audio tab, clicked, shows its sliders (a pane is made only when its tab is chosen).
    ASSERT_TRUE(session.clickControl(properties, "Audio", "page tab"));
    EXPECT_FALSE(session.waitForControl(properties, "Volume", {}, 10).isEmpty())
        << "the click on the tab did not reach the window";
}

TEST(PropertyBrowserUser, CtrlJInTheMoviesInfoPanelShowsTheMoviesProperties)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movieWindow = session.startPlayerWithMovie(session.makeMovie("info.mov", { .seconds = 2 }));
    ASSERT_TRUE(movieWindow);
    auto info = session.openWindow(movieWindow, "ctrl+i", "info.mov Info");
    ASSERT_TRUE(info);
    session.key("ctrl+j");
    EXPECT_TRUE(session.waitForWindow("info.mov Properties", 20)) << "Ctrl+J did nothing in the Info panel";
}

TEST(PropertyBrowserUser, SwitchingATrackOffKeepsThePropertiesWindowInFront)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movieWindow = session.startPlayerWithMovie(session.makeMovie("tracks.mov", { .seconds = 4 }));
    ASSERT_TRUE(movieWindow);
    auto properties = session.openWindow(movieWindow, "ctrl+j", "tracks.mov Properties");
    ASSERT_TRUE(properties);
    auto isOnTop = [&](XWindowID window) {
        auto windows = session.display().windows();
        return !windows.empty() && windows.back().id == window;
    };
    ASSERT_TRUE(session.waitUntil([&] { return isOnTop(properties); }));

    const ScreenPoint enabledBox = videoTrackEnabledBox(session, properties);
    ASSERT_FALSE(enabledBox == ScreenPoint {});
    const ScreenRect before = session.frame(movieWindow);
    session.click(enabledBox);
    // The movie has no picture to show now: its window becomes the controls' height, behind.
    EXPECT_TRUE(session.waitUntil([&] { return session.frame(movieWindow).height < before.height; }))
        << "the click did not switch the video track off";
    EXPECT_FALSE(session.waitUntil([&] { return !isOnTop(properties); }, 2))
        << "the movie's window came over the properties window";
    EXPECT_EQ(session.activeWindow(), properties);
}

TEST(PropertyBrowserUser, SwitchingTheVideoTrackOffAndOnLeavesTheWindowWhereItWas)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movieWindow = session.startPlayerWithMovie(session.makeMovie("toggled.mov", { .seconds = 4 }));
    ASSERT_TRUE(movieWindow);
    const ScreenRect before = session.settledFrame(movieWindow);
    const ScreenRect outerBefore = session.outerFrame(movieWindow);
    auto properties = session.openWindow(movieWindow, "ctrl+j", "toggled.mov Properties");
    ASSERT_TRUE(properties);
    const ScreenPoint enabledBox = videoTrackEnabledBox(session, properties);
    ASSERT_FALSE(enabledBox == ScreenPoint {});

    // Off, the window is as high as its controls; on again, as high as before. Its top left stays, on
    // the screen and with the window manager's frame round it.
    for (int turn = 1; turn <= 6; ++turn) {
        SCOPED_TRACE(turn % 2 ? "switched off" : "switched on again");
        session.click(enabledBox);
        ASSERT_TRUE(session.waitUntil([&] {
            int height = session.frame(movieWindow).height;
            return turn % 2 ? height < before.height : height == before.height;
        })) << "the click did not switch the video track "
            << (turn % 2 ? "off" : "on");
        const ScreenRect now = session.settledFrame(movieWindow);
        EXPECT_EQ(now.x, before.x);
        EXPECT_EQ(now.y, before.y) << "the window's top moved by " << before.y - now.y;
        const ScreenRect outer = session.outerFrame(movieWindow);
        EXPECT_EQ(outer.x, outerBefore.x);
        EXPECT_EQ(outer.y, outerBefore.y);
    }
}

} // namespace
