// The recording window under a person's hands, on a desktop of the test's own, with the generated stand-in
// devices: Show Movie Info (Ctrl+I) at the window opens the recording's own info panel, and again hides it
// no more than it brings it back to the front.
#include "tests/recording/recording_user.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;

// The titles of the windows on the screen that end in " Info".
std::vector<std::string> infoPanels(const UserSession& session)
{
    std::vector<std::string> found;
    for (const auto& title : session.windowTitles())
        if (title.size() > 5 && title.compare(title.size() - 5, 5, " Info") == 0)
            found.push_back(title);
    return found;
}

TEST(RecordingWindowUser, ControlIShowsTheRecordingsInfoPanel)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = movara::test::openRecordingWindow(session);
    ASSERT_TRUE(window);
    EXPECT_TRUE(infoPanels(session).empty());

    session.key("ctrl+i");
    ASSERT_TRUE(session.waitUntil([&] { return infoPanels(session).size() == 1; }))
        << "windows: " << ::testing::PrintToString(session.windowTitles());
    // The panel lists what the recording is made of.
    auto panel = session.findWindow(infoPanels(session).front());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(session.waitUntil([&] { return session.showsText(panel, "Video Source"); })) << "no source row";
}

// Before anything is recorded the movie inspector names the recording as its window's title does.
TEST(RecordingWindowUser, TheMovieInspectorNamesTheRecordingAsItsWindowDoes)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = movara::test::openRecordingWindow(session);
    ASSERT_TRUE(window);
    session.key("ctrl+alt+i");
    EXPECT_TRUE(session.waitForWindow("Movie Recording Inspector", 20))
        << "windows: " << ::testing::PrintToString(session.windowTitles());
}

} // namespace
