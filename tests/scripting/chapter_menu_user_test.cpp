// A script renames and removes chapters of the movie a person is watching: the window's chapter pop-up
// offers the chapters as they now are.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;

TEST(ChapterMenuUser, ThePopUpFollowsTheChaptersAScriptChanges)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto chapters = session.home() / "chapters.txt";
    // Two chapters in milliseconds (timebase 1/1000): Intro from 0 to 4000 and Middle part from
    // 4000 to 12000, together covering the whole 12-second movie.
    movara::test::writeFile(chapters.string(),
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Intro\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=12000\ntitle=Middle part\n");
    UserSession::Movie picture { .seconds = 12,
        .size = "640x360",
        .pattern = "testsrc2",
        .soundRate = 0,
        .keyFramesOnly = false,
        .inputs = { "-i", chapters.string() },
        .arguments = { "-preset", "ultrafast", "-map_metadata", "1", "-map_chapters", "1" } };
    auto window = session.startPlayerWithMovie(session.makeMovie("chapters.mp4", picture));
    ASSERT_TRUE(window);
    ScreenRect popUp = session.waitForChapterPopUp(window);
    ASSERT_FALSE(popUp.isEmpty()) << "the chapter pop-up shows";
    // The height of the pop-up's menu: a row a chapter.
    auto menuHeight = [&] {
        session.click(popUp.center());
        int height = 0;
        // If no menu appears, the height stays 0, which the callers' greater-than-zero checks
        // catch.
        if (session.waitUntil([&] { return !session.menus().empty(); }))
            height = session.menus().front().height;
        session.key("Escape");
        // Waiting until the menu is gone makes sure the next click opens a fresh menu rather than
        // one still closing.
        session.waitUntil([&] { return session.menus().empty(); });
        return height;
    };
    const int two = menuHeight();
    ASSERT_GT(two, 0) << "the menu did not come up";

    // The rename comes before the delete because indices start at 1 and shift down: once chapter 1
    // is removed, Middle part would become chapters[1].
    auto renamed = session.script({ "set", "movies[1].chapters[2].name", "The middle" });
    ASSERT_EQ(renamed.status, 0) << renamed.output;
    auto removed = session.script({ "delete", "movies[1].chapters[1]" });
    ASSERT_EQ(removed.status, 0) << removed.output;
    ASSERT_EQ(session.get("movies[1].chapters[*].name"), "[The middle]");
    const int one = menuHeight();
    EXPECT_GT(one, 0) << "the menu did not come up";
    // Heights are compared rather than row counts, so the pixel height of a row never needs to be
    // known.
    EXPECT_LT(one, two) << "the menu still has a row for the chapter removed";
}

} // namespace
