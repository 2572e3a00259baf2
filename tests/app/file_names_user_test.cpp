// File names beyond ASCII under a person's hands: a movie is saved under a name typed with accented
// letters, and its window is titled with that name as the desktop shows it.
#include "user_session.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using movara::test::UserSession;

TEST(FileNamesUserTest, ASaveAsNameWithAccentedLettersIsKeptAndTitlesTheWindow)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("clip.mov", 2);
    ASSERT_FALSE(movie.empty());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    // The letters reach the name field whether the keyboard has a key of their own for them or the
    // input method makes them.
    ASSERT_TRUE(session.openWindow(window, "ctrl+shift+s", "Save"));
    session.type("Pel\u00EDcula \u00F1");
    session.key("Return");
    const std::string name = "Pel\u00EDcula \u00F1.mov";
    EXPECT_TRUE(session.waitForWindow(name, 30)) << "the window is titled with the name as typed";
    EXPECT_TRUE(session.waitUntil([&] { return fs::exists(session.home() / name); }));
    EXPECT_TRUE(session.becomes("movies[1].name", name));
}

} // namespace
