// The movie window under a person's hands: keys typed at it, and windows opened and closed, on a desktop of
// the test's own.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;
using movara::test::XWindowID;

TEST(MovieWindowUser, KeysAndTransportButtonsPlayStepAndGoToTheEnds)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("keys.mov"));
    ASSERT_TRUE(window);

    // One after the other, each from where the one before left the movie: keys typed at the window, or a
    // click on the button of that name.
    struct Step {
        const char* keys;
        const char* button;
        const char* property;
        const char* expected;
    } steps[] = {
        { "Right", nullptr, "currentTime", "100" },
        { "Right Right", nullptr, "currentTime", "300" },
        { "Left", nullptr, "currentTime", "200" },
        { "End", nullptr, "currentTime", "60000" },
        { "Home", nullptr, "currentTime", "0" },
        { "l", nullptr, "rate", "1" },
        { "l l", nullptr, "rate", "3" },
        { "j", nullptr, "rate", "2" },
        { "k", nullptr, "rate", "0" },
        { "Home", nullptr, "currentTime", "0" },
        { "space", nullptr, "rate", "1" },
        { "space", nullptr, "rate", "0" },
        { nullptr, "Go to end", "currentTime", "60000" },
        { nullptr, "Go to beginning", "currentTime", "0" },
        { nullptr, "Play", "rate", "1" },
        { nullptr, "Pause", "rate", "0" },
    };
    for (const auto& step : steps) {
        std::string action = step.keys ? step.keys : step.button;
        if (step.keys)
            session.key(step.keys);
        else
            EXPECT_TRUE(session.clickControl(window, step.button, "push button")) << step.button;
        std::string path = std::string("movies[1].") + step.property;
        EXPECT_TRUE(session.becomes(path, step.expected))
            << action << ": " << step.property << " is " << session.get(path) << ", not " << step.expected;
    }
}

// Most movies' sound lasts a little longer than their picture: at the end, gone to with End or played to,
// the window shows the last picture (blue here), not an empty black picture; Left steps back from there.
TEST(MovieWindowUser, TheEndShowsTheLastPictureWhenTheSoundLastsALittleLonger)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    // Two seconds of red, then two of blue; the tone padded with 50 ms of silence past the picture.
    const UserSession::Movie redThenBlue { .seconds = 4,
        .colours = { "red", "blue" },
        .soundRate = 44100,
        .arguments = { "-af", "apad=pad_dur=0.05" } };
    auto movie = session.makeMovie("ending.mov", redThenBlue);
    ASSERT_FALSE(movie.empty());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.becomes("movies[1].duration", "4050"));
    auto shows = [&](const char* colour) {
        return session.waitUntil([&] {
            auto picture = session.waitForControl(window, "Movie", "image");
            if (picture.isEmpty())
                return false;
            auto c = session.meanColour({ picture.center().x - 10, picture.center().y - 10, 20, 20 });
            return std::string(colour) == "blue" ? c[2] > 150 && c[0] < 80 : c[0] > 150 && c[2] < 80;
        });
    };
    ASSERT_TRUE(shows("red"));

    session.key("End");
    ASSERT_TRUE(session.becomes("movies[1].currentTime", "4050"));
    EXPECT_TRUE(shows("blue")) << "gone to the end";
    session.key("Left"); // the picture before the last
    EXPECT_TRUE(session.becomes("movies[1].currentTime", "3800"));
    EXPECT_TRUE(shows("blue"));

    session.key("Home");
    ASSERT_TRUE(shows("red"));
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].rate", "1"));
    EXPECT_TRUE(session.becomes("movies[1].currentTime", "4050", 30)) << "played to the end";
    EXPECT_EQ(session.get("movies[1].rate"), "0");
    EXPECT_TRUE(shows("blue")) << "played to the end";
}

TEST(MovieWindowUser, ASecondStartOpensInTheRunningPlayerAndControlWClosesTheFrontWindow)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto first = session.makeMovie("first.mov", 4);
    auto second = session.makeMovie("second.mov", 4);
    auto firstWindow = session.startPlayerWithMovie(first);
    ASSERT_TRUE(firstWindow);

    // The second start hands its file over and ends; the running player shows it beside the first.
    pid_t handing = session.startPlayer({ second.string() });
    EXPECT_EQ(session.waitForExit(handing, 30), 0);
    auto secondWindow = session.waitForWindow("second.mov");
    ASSERT_TRUE(secondWindow);
    EXPECT_NE(session.settledFrame(secondWindow), session.frame(firstWindow));

    ASSERT_TRUE(session.activate(secondWindow));
    session.key("ctrl+w");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("second.mov"); }));
    EXPECT_TRUE(session.findWindow("first.mov"));
    EXPECT_EQ(session.script({ "count", "movies[*]" }).output, "1\n");
}

} // namespace

namespace {

// Ctrl+` brings up the player windows in turn, from the keyboard alone.
TEST(MovieWindowUser, ControlBackquoteGoesThroughThePlayerWindows)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto first = session.startPlayerWithMovie(session.makeMovie("first.mov", 4));
    ASSERT_TRUE(first);
    ASSERT_EQ(session.script({ "open", session.makeMovie("second.mov", 4).string() }).status, 0);
    auto second = session.waitForWindow("second.mov");
    ASSERT_TRUE(second);
    ASSERT_TRUE(session.activate(second));
    ASSERT_TRUE(session.openWindow(second, "ctrl+k", "A/V Controls"));
    ASSERT_TRUE(session.activate(second));

    // The panel is not one of the windows gone through.
    for (XWindowID expected : { first, second, first }) {
        session.key("ctrl+grave");
        EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == expected; }))
            << "the active window is \"" << session.display().title(session.activeWindow()) << "\"";
        EXPECT_TRUE(session.becomes("movies[1].name", session.display().title(expected)));
    }
}

// A script's movies[1] is the movie in front: the one the person raised with a click on its title bar or
// from the task bar, not the one the player itself put in front last.
TEST(MovieWindowUser, TheWindowAPersonRaisesIsTheFrontMovieForScripts)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto firstWindow = session.startPlayerWithMovie(session.makeMovie("first.mov", 4));
    ASSERT_TRUE(firstWindow);
    ASSERT_EQ(session.script({ "open", session.makeMovie("second.mov", 4).string() }).status, 0);
    auto secondWindow = session.waitForWindow("second.mov");
    ASSERT_TRUE(secondWindow);
    session.settledFrame(secondWindow);
    EXPECT_TRUE(session.becomes("movies[*].name", "[second.mov, first.mov]"));

    auto titleBar = session.outerFrame(firstWindow);
    session.click({ titleBar.center().x, titleBar.y + (session.frame(firstWindow).y - titleBar.y) / 2 });
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == firstWindow; }));
    EXPECT_TRUE(session.becomes("movies[*].name", "[first.mov, second.mov]"));

    ASSERT_TRUE(session.activate(secondWindow));
    EXPECT_TRUE(session.becomes("movies[*].name", "[second.mov, first.mov]"));
    // And what a script does to the front movie happens to the one in front.
    ASSERT_EQ(session.script({ "do", "selectAll", "movies[1]" }).status, 0);
    ASSERT_EQ(session.script({ "do", "clear", "movies[1]" }).status, 0);
    EXPECT_TRUE(session.becomes("movies[2].duration", "4000"));
    EXPECT_EQ(session.get("movies[1].name"), "second.mov");
    EXPECT_EQ(session.get("movies[1].duration"), "0");
}

} // namespace
