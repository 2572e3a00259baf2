// The Preferences window worked from the keyboard: Tab and Shift+Tab move the focus through the controls of
// the pane that shows and the toolbar (the loop made anew for a pane shown from the toolbar, whose items a
// screen reader finds too), Left and Right on the toolbar choose the pane, Space sets a check box, and what
// was set is the stored preference.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;

TEST(PreferencesWindowUser, TabAndSpaceSetItsCheckBoxesOnEveryPane)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    session.setPreferences({ { "GeneralPreferenceAutoPlayMoviesWhenOpened", HXPropertyList(false) },
        { "kFullscreenPreferenceRemainInFullScreenWhenInactive", HXPropertyList(false) } });
    auto movie = session.makeMovie("clip.mov", 2);
    ASSERT_FALSE(movie.empty());
    pid_t player = session.startPlayer({ "--no-featured-movie", movie.string() });
    auto window = session.waitForWindow("clip.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));

    auto preferences = session.openWindow(window, "ctrl+comma", "General");
    ASSERT_TRUE(preferences);
    // The second check box of the General pane: "Automatically play movies when opened".
    session.key("Tab");
    session.key("Tab");
    session.key("space");

    // The Full Screen pane, shown with a click: its last control ("Stay in full screen ...") is two
    // Shift+Tabs back from its first (the toolbar, which chooses the pane, lies between them).
    ASSERT_TRUE(session.clickControl(preferences, "Full Screen"));
    ASSERT_TRUE(session.waitForWindow("Full Screen", 20));
    session.key("Tab");
    session.key("shift+Tab");
    session.key("shift+Tab");
    session.key("space");

    // The Recording pane, chosen from the keyboard: Tab from the last control reaches the toolbar, Right.
    session.key("Tab");
    session.key("Right");
    EXPECT_TRUE(session.waitForWindow("Recording", 20));

    session.key("ctrl+q");
    ASSERT_EQ(session.waitForExit(player, 60), 0);
    auto stored = session.storedPreferences();
    EXPECT_TRUE(stored["GeneralPreferenceAutoPlayMoviesWhenOpened"].boolValue()) << stored.toXML();
    EXPECT_TRUE(stored["kFullscreenPreferenceRemainInFullScreenWhenInactive"].boolValue()) << stored.toXML();
}

} // namespace
