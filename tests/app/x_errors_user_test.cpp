// Another program destroys one of the player's windows (`xdotool windowclose`, which leaves the player an X
// error for every request it still makes on that window): the player closes it, goes on answering, and a
// SIGTERM then quits it at once with its user defaults written.
#include "user_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

using movara::test::UserSession;

TEST(XErrorsUser, AWindowDestroyedByAnotherProgramLeavesThePlayerAnsweringAndSIGTERMQuitsIt)
{
    if (!movara::test::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is needed to destroy a window from another program";
    UserSession session;
    ASSERT_TRUE(session.isReady());
    movara::test::writeFile(session.home() / "subs.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    auto movie = session.makeMovie("subs.mov",
        { .seconds = 2, .soundRate = 0, .keyFramesOnly = false,
            .inputs = { "-i", (session.home() / "subs.srt").string() }, .arguments = { "-c:s", "mov_text" } });
    ASSERT_FALSE(movie.empty());
    // (The sanitizers' leak check at exit is no part of the quit: it is left out of what is timed.)
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    pid_t player = session.startPlayer({ "--no-featured-movie", movie.string() },
        { std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0" });
    auto window = session.waitForWindow("subs.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    // The favorites panel's place is written at the quit alone: it shows that the quit wrote the defaults.
    session.key("ctrl+alt+d");
    ASSERT_TRUE(session.waitForWindow("Favorites"));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+f");
    auto find = session.waitForWindow("Find Text");
    ASSERT_TRUE(find);

    auto closed = movara::test::runCommand(
        { "env", "DISPLAY=" + session.displayName(), "xdotool", "windowclose", std::to_string(find) });
    ASSERT_EQ(closed.status, 0);
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Find Text"); }));
    EXPECT_EQ(session.get("movies[1].name"), "subs.mov") << "the player no longer answers";
    // Its keys still work: Find opens a new window.
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+f");
    EXPECT_TRUE(session.waitForWindow("Find Text", 20));
    EXPECT_FALSE(session.storedPreferences()["MVPFavoritesWindowLocation"].isString());

    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(player, SIGTERM), 0);
    EXPECT_EQ(session.waitForExit(player, 2), 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 2.0);
    EXPECT_TRUE(session.storedPreferences()["MVPFavoritesWindowLocation"].isString())
        << session.storedPreferences().toXML();
}

} // namespace
