// The menu's window commands act on the window the person is typing into: Ctrl+W in the preferences, the
// properties window or a floating panel closes that window, never the movie window behind it.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;

TEST(KeyWindowUser, ControlWClosesTheKeyWindowAndNotTheMovieBehindIt)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movieWindow = session.startPlayerWithMovie(session.makeMovie("behind.mov", 10));
    ASSERT_TRUE(movieWindow);

    struct Case {
        const char* opens;
        const char* title;
    } cases[] = {
        { "ctrl+comma", "General" },
        { "ctrl+j", "behind.mov Properties" },
        // The floating panels, once the person has brought them to the front.
        { "ctrl+k", "A/V Controls" },
        { "ctrl+alt+i", "behind.mov Inspector" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(session.openWindow(movieWindow, c.opens, c.title));
        session.key("ctrl+w");
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow(c.title); }));
        EXPECT_TRUE(session.findWindow("behind.mov"));
        EXPECT_EQ(session.script({ "count", "movies[*]" }).output, "1\n");
    }
    // And in the movie window itself it closes the movie.
    ASSERT_TRUE(session.activate(movieWindow));
    session.key("ctrl+w");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("behind.mov"); }));
}

} // namespace
