// The movie window under a person's hands: keys typed at it, and windows opened and closed, on a desktop of
// the test's own.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::UserSession;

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
