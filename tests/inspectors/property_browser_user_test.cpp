// The properties window under a person's hands: closed with Ctrl+W and shown again with Ctrl+J, it still
// answers the mouse; Ctrl+J shows it also while the movie's Info panel is the window in front.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;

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

} // namespace
