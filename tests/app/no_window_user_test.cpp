// A player with no movie open shows a window of its own, with the program's menus, whichever way it came to
// have none: started without the featured movie, after a failed open at its start, after its last movie
// closed. A start without a file while it runs brings it forward.
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using movara::test::UserSession;
using movara::test::XWindowID;

constexpr const char* kStartWindow = "Movara Player";
constexpr const char* kShowFeaturedMovie = "GeneralPreferenceShowReelspotMovieAutomatically";

// The player as it starts without the featured movie.
void withoutFeaturedMovie(UserSession& session)
{
    session.setPreferences({ { kShowFeaturedMovie, HXPropertyList(false) } });
}

TEST(NoWindowUser, APlayerWithNoMovieShowsItsWindowWithTheMenus)
{
    struct Case {
        const char* how;
        std::function<void(UserSession&)> start;
    } cases[] = {
        { "started without the featured movie",
            [](UserSession& session) {
                withoutFeaturedMovie(session);
                session.startPlayer({});
            } },
        { "started with a file that is not there",
            [](UserSession& session) {
                session.startPlayer({ "--no-featured-movie", (session.home() / "missing.mov").string() });
                // The alert says so (the program's only window then); the person acknowledges it.
                std::vector<movara::test::UserDisplay::Window> shown;
                ASSERT_TRUE(
                    session.waitUntil([&] { return (shown = session.display().windows()).size() == 1; }));
                auto alert = shown.front().id;
                ASSERT_TRUE(session.activate(alert));
                session.key("Return");
                ASSERT_TRUE(session.waitUntil([&] { return session.frame(alert).isEmpty(); }));
            } },
        { "after its last movie closed",
            [](UserSession& session) {
                auto window = session.startPlayerWithMovie(session.makeMovie("only.mov", 4));
                ASSERT_TRUE(window);
                ASSERT_FALSE(session.findWindow(kStartWindow));
                session.key("ctrl+w");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        UserSession session;
        ASSERT_TRUE(session.isReady());
        ASSERT_NO_FATAL_FAILURE(c.start(session));
        auto window = session.waitForWindow(kStartWindow);
        ASSERT_TRUE(window);
        // Its menus work: File > Open shows the open dialog.
        ASSERT_TRUE(session.activate(window));
        session.key("ctrl+o");
        auto dialog = session.waitForWindow("Open");
        EXPECT_TRUE(dialog);
        session.key("Escape");
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Open"); }));
    }
}

TEST(NoWindowUser, TheWindowGivesWayToAMovieAndClosingItQuits)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    withoutFeaturedMovie(session);
    auto movie = session.makeMovie("later.mov", 4);
    pid_t player = session.startPlayer({});
    ASSERT_TRUE(session.waitForWindow(kStartWindow));

    // A movie opened meanwhile takes its place; when the movie closes it comes back.
    EXPECT_EQ(session.waitForExit(session.startPlayer({ movie.string() }), 30), 0);
    auto movieWindow = session.waitForWindow("later.mov");
    ASSERT_TRUE(movieWindow);
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow(kStartWindow); }));
    ASSERT_TRUE(session.activate(movieWindow));
    session.key("ctrl+w");
    auto window = session.waitForWindow(kStartWindow);
    ASSERT_TRUE(window);

    // Closing it leaves the program, as closing the last window of a desktop program does.
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+w");
    EXPECT_EQ(session.waitForExit(player, 30), 0);
}

TEST(NoWindowUser, AStartWithoutAFileBringsTheRunningPlayerForward)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    withoutFeaturedMovie(session);
    auto movie = session.makeMovie("running.mov", 4);

    // With its own window, and with a movie: each comes to the front of another program's window, and a
    // start without a file opens nothing (no featured movie, no start window beside the movie).
    struct Case {
        const char* shows;
        std::vector<std::string> firstStart;
        const char* title;
    } cases[] = {
        { "its own window", {}, kStartWindow },
        { "a movie", { movie.string() }, "running.mov" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        pid_t player = session.startPlayer(c.firstStart);
        auto window = session.waitForWindow(c.title);
        ASSERT_TRUE(window);
        auto other = session.showOtherProgramWindow(std::string("Another program for ") + c.shows);
        ASSERT_TRUE(session.activate(other));

        EXPECT_EQ(session.waitForExit(session.startPlayer({}), 30), 0);
        EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }))
            << "the active window is \"" << session.display().title(session.activeWindow()) << "\"";
        auto titles = session.windowTitles();
        EXPECT_EQ(std::count_if(titles.begin(), titles.end(),
                      [](const std::string& title) { return title.rfind("Another program", 0) != 0; }),
            1)
            << "the player shows only the window it showed";
        session.script({ "do", "quit" });
        EXPECT_EQ(session.waitForExit(player, 30), 0);
    }
}

TEST(NoWindowUser, AStartWithoutAFileBringsBackAMinimizedOrHiddenPlayer)
{
    // On a desktop without a task bar a minimized or hidden player has no other way back: the Window
    // menu is in the window that went.
    struct Case {
        const char* how;
        const char* keys;
    } cases[] = {
        { "minimized", "ctrl+m" },
        { "hidden", "ctrl+h" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        UserSession session;
        ASSERT_TRUE(session.isReady());
        auto window = session.startPlayerWithMovie(session.makeMovie("small.mov", 4));
        ASSERT_TRUE(window);
        session.key(c.keys);
        ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("small.mov"); }));

        EXPECT_EQ(session.waitForExit(session.startPlayer({}), 30), 0);
        EXPECT_TRUE(session.waitUntil([&] { return session.findWindow("small.mov") == window; }));
        EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }));
        EXPECT_FALSE(session.findWindow(kStartWindow)) << "a movie is open: no start window beside it";
        session.script({ "do", "quit" });
    }
}

TEST(NoWindowUser, AQuitWhileAQuestionIsUpLeavesTheProgramAbleToQuit)
{
    // A quit given while the edited movie asks whether to save is refused (the window takes one sheet at
    // a time); it must not leave the program half quitting, with every later quit ignored and no window
    // when the last movie closes.
    UserSession session;
    ASSERT_TRUE(session.isReady());
    pid_t player = session.startPlayer({ "--no-featured-movie", session.makeMovie("edited.mov", 4).string() });
    auto window = session.waitForWindow("edited.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+a ctrl+x");
    ASSERT_TRUE(session.becomes("movies[1].modified", "true"));

    session.key("ctrl+w");
    ASSERT_TRUE(session.waitForSheet(window));
    session.key("ctrl+q");
    session.key("Escape");
    ASSERT_TRUE(session.waitUntil([&] { return session.findWindows("edited.mov").size() == 1; }));
    EXPECT_EQ(session.waitForExit(player, 1), -1) << "the quit was refused";

    // The movie closed without saving: the program's own window comes, and Quit quits.
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+w");
    auto sheet = session.waitForSheet(window);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(session.clickControl(sheet, "Don't Save", "push button"));
    auto start = session.waitForWindow(kStartWindow);
    ASSERT_TRUE(start);
    ASSERT_TRUE(session.activate(start));
    session.key("ctrl+q");
    EXPECT_EQ(session.waitForExit(player, 30), 0);
}

} // namespace
