// Hiding the program and quitting it with several movies open: Ctrl+H hides every window each time it is
// pressed, and the question whether to save a movie in a window behind others comes with that window in
// front.
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using movara::test::UserSession;
using movara::test::XWindowID;

TEST(HideAndQuitUser, ControlHHidesEveryWindowEachTime)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    pid_t player = session.startPlayer({ "--no-featured-movie", session.makeMovie("one.mov", 4).string(),
        session.makeMovie("two.mov", 4).string() });
    auto one = session.waitForWindow("one.mov");
    auto two = session.waitForWindow("two.mov");
    ASSERT_TRUE(one && two);
    ASSERT_TRUE(session.activate(two));
    // The window manager hands the focus from each window it minimizes to the next: the program must
    // not take that for being brought back.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        session.key("ctrl+h");
        EXPECT_TRUE(session.waitUntil([&] {
            return !session.findWindow("one.mov") && !session.findWindow("two.mov");
        })) << "Ctrl+H left a window on the screen";
        // Still hidden a moment later: none came back by itself.
        EXPECT_FALSE(session.waitUntil(
            [&] { return session.findWindow("one.mov") || session.findWindow("two.mov"); }, 2));
        EXPECT_EQ(session.waitForExit(session.startPlayer({}), 30), 0);
        ASSERT_TRUE(session.waitUntil([&] {
            return session.findWindow("one.mov") && session.findWindow("two.mov");
        })) << "a start of the program did not bring the windows back";
        ASSERT_TRUE(session.waitUntil([&] {
            auto active = session.activeWindow();
            return active == one || active == two;
        }));
    }
    session.script({ "do", "quit" });
    EXPECT_EQ(session.waitForExit(player, 30), 0);
}

TEST(HideAndQuitUser, AtQuitAnEditedMovieBehindAnotherComesToTheFrontWithItsQuestion)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    pid_t player = session.startPlayer({ "--no-featured-movie", session.makeMovie("edited.mov", 4).string(),
        session.makeMovie("front.mov", 4).string() });
    auto edited = session.waitForWindow("edited.mov");
    auto front = session.waitForWindow("front.mov");
    ASSERT_TRUE(edited && front);
    ASSERT_TRUE(session.activate(edited));
    session.key("ctrl+a ctrl+x");
    ASSERT_TRUE(session.becomes("movies[\"edited.mov\"].modified", "true"));
    // The unchanged movie in front, over the changed one.
    ASSERT_TRUE(session.activate(front));

    session.key("ctrl+q");
    auto sheet = session.waitForSheet(edited);
    ASSERT_TRUE(sheet);
    auto stackedAbove = [&](XWindowID upper, XWindowID lower) {
        auto windows = session.display().windows();
        auto at = [&](XWindowID id) {
            return std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == id; });
        };
        return at(upper) != windows.end() && at(lower) != windows.end() && at(upper) > at(lower);
    };
    EXPECT_TRUE(session.waitUntil([&] { return stackedAbove(edited, front); }))
        << "the changed movie's window stayed behind the other";
    EXPECT_TRUE(stackedAbove(sheet, front));
    ASSERT_TRUE(session.clickControl(sheet, "Don't Save", "push button"));
    EXPECT_EQ(session.waitForExit(player, 30), 0);
}

} // namespace
