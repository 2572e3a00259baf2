// A script closes a movie the person changed: the question whether to save goes up for the person, and the
// script is told at once that the movie waits for their answer. The person's Cancel keeps the movie; a
// script's save while the question is up leaves nothing to ask, and the window goes.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;

TEST(CloseQuestionUser, TheQuestionIsThePersonsUntilTheMovieIsSaved)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    const auto file = session.makeMovie("asked.mov", 4);
    auto window = session.startPlayerWithMovie(file);
    ASSERT_TRUE(window);
    ASSERT_EQ(session.script({ "do", "select", "movies[1]", "At=0", "To=1000" }).status, 0);
    ASSERT_EQ(session.script({ "do", "clear", "movies[1]" }).status, 0);
    ASSERT_TRUE(session.becomes("movies[1].modified", "true"));

    auto closeAsking = [&] {
        auto r = session.script({ "do", "close", "movies[1]" });
        EXPECT_EQ(r.status, 1) << "the close was answered as done";
        return session.waitForSheet(window);
    };
    auto sheet = closeAsking();
    ASSERT_TRUE(sheet) << "the question whether to save did not come up";
    EXPECT_TRUE(session.showsText(sheet, "Do you want to save"));
    ASSERT_TRUE(session.clickControl(sheet, "Cancel", "push button"));
    EXPECT_TRUE(session.waitUntil([&] { return session.findWindows("asked.mov").size() == 1; }))
        << "the question stayed after Cancel";
    EXPECT_EQ(session.get("movies[1].modified"), "true");

    ASSERT_TRUE(closeAsking()) << "the question did not come up again";
    auto saved = session.script({ "do", "save", "movies[1]" });
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_TRUE(session.waitUntil([&] { return session.findWindows("asked.mov").empty(); }))
        << "the window stayed, asking about changes already saved";
    EXPECT_EQ(session.script({ "count", "movies[*]" }).output, "0\n");
    EXPECT_LT(UserSession::probedDuration(file), 3.5);
}

} // namespace
