// Where the keys go after the mouse was used in the player window: a click on a button, a slider or a pop-up
// leaves the keys with the movie (as on a desktop without full keyboard access), and the controls look
// active whenever their window is.
#include "user_session.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

struct Player {
    UserSession session;
    XWindowID window = 0;

    // A minute-long movie in three chapters, its window in front and the movie stopped at its start.
    void open(const std::string& name)
    {
        auto movie = session.home() / name;
        ASSERT_TRUE(movara::test::makeChapteredMovie(movie, { "Intro", "Middle", "Close" }, 20));
        window = session.startPlayerWithMovie(movie);
        ASSERT_TRUE(window);
        ASSERT_FALSE(session.waitForControl(window, "Play", "push button").isEmpty());
    }
    std::string get(const std::string& property) { return session.get("movies[1]." + property); }
    bool becomes(const std::string& property, const std::string& value)
    {
        return session.becomes("movies[1]." + property, value);
    }
};

TEST(KeyboardFocusUser, KeysReachTheMovieAfterAClickOnAControl)
{
    Player player;
    ASSERT_NO_FATAL_FAILURE(player.open("focus.mov"));
    auto& session = player.session;

    // What each row clicks; the keys typed then, and what they must do to the movie.
    struct Case {
        const char* control;
        std::function<void()> click;
        const char* keys;
        const char* property;
        const char* expected;
    } cases[] = {
        { "the play button, twice",
            [&] {
                ASSERT_TRUE(session.clickControl(player.window, "Play", "push button"));
                ASSERT_TRUE(player.becomes("rate", "1"));
                ASSERT_TRUE(session.clickControl(player.window, "Pause", "push button"));
                ASSERT_TRUE(player.becomes("rate", "0"));
            },
            "End", "currentTime", "60000" },
        { "the go-to-end button",
            [&] { ASSERT_TRUE(session.clickControl(player.window, "Go to end", "push button")); }, "Home",
            "currentTime", "0" },
        { "the go-to-beginning button",
            [&] { ASSERT_TRUE(session.clickControl(player.window, "Go to beginning", "push button")); },
            "space", "rate", "1" },
        { "the volume slider", [&] { ASSERT_TRUE(session.clickControl(player.window, "Volume", "slider")); },
            "End", "currentTime", "60000" },
        { "the chapter pop-up",
            [&] {
                // The chapter pop-up is the pop-up at the right of the time display; a chapter chosen from
                // it.
                ScreenRect popUp;
                ASSERT_TRUE(session.waitUntil([&] {
                    for (const auto& element : session.controls(player.window))
                        if (element.role == "combo box" && element.frame.x > popUp.x)
                            popUp = element.frame;
                    return !popUp.isEmpty();
                }));
                session.click(popUp.center());
                if (session.waitUntil([&] { return !session.menus().empty(); }, 2)) {
                    ScreenRect menu = session.menus().back();
                    session.click(UserSession::menuItem(menu, 1));
                    ASSERT_TRUE(player.becomes("currentTime", "20000"));
                }
                ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
            },
            "space", "rate", "1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // The movie stopped at its start, the keys with the picture.
        session.click(session.waitForControl(player.window, "Movie", "image").center());
        session.key("k Home");
        ASSERT_TRUE(player.becomes("currentTime", "0") && player.becomes("rate", "0"));

        c.click();
        std::string volume = player.get("soundVolume");
        session.key(c.keys);
        EXPECT_TRUE(player.becomes(c.property, c.expected))
            << c.keys << ": " << c.property << " is " << player.get(c.property) << ", not " << c.expected;
        // No key went to the control instead (End on a focused volume slider turns it up all the way, Space
        // on a focused pop-up opens its menu).
        EXPECT_EQ(player.get("soundVolume"), volume);
        EXPECT_TRUE(session.menus().empty());
    }
}

TEST(KeyboardFocusUser, KeysReachTheMovieAfterTheTimelinesPlayheadIsDragged)
{
    Player player;
    ASSERT_NO_FATAL_FAILURE(player.open("timeline.mov"));
    auto& session = player.session;

    for (const char* modifiers : { "", "shift" }) {
        SCOPED_TRACE(std::string("a drag holding \"") + modifiers + "\"");
        session.click(session.waitForControl(player.window, "Movie", "image").center());
        session.key("k Home");
        ASSERT_TRUE(player.becomes("currentTime", "0"));

        ScreenRect knob = session.waitForControl(player.window, "current time", "slider");
        ASSERT_FALSE(knob.isEmpty());
        session.drag(knob.center(), { knob.center().x + 60, knob.center().y }, modifiers);
        std::string now;
        ASSERT_TRUE(
            session.waitUntil([&] { return (now = player.get("currentTime")) != "0" && !now.empty(); }));
        // I marks the selection's start where the movie is; Space plays it.
        session.key("i");
        EXPECT_TRUE(player.becomes("selectionStart", now))
            << "selection starts at " << player.get("selectionStart");
        session.key("space");
        EXPECT_TRUE(player.becomes("rate", "1"));
        session.key("k");
    }
}

TEST(KeyboardFocusUser, SpacePlaysWhileTheTimelinesPlayheadHasTheKeys)
{
    Player player;
    ASSERT_NO_FATAL_FAILURE(player.open("playhead.mov"));
    auto& session = player.session;

    // A time typed into the time display leaves the keys with the playhead, whether Return takes it or
    // Escape drops it.
    for (const char* ends : { "Return", "Escape" }) {
        SCOPED_TRACE(ends);
        session.click(session.waitForControl(player.window, "Movie", "image").center());
        session.key("k Home");
        ASSERT_TRUE(player.becomes("currentTime", "0") && player.becomes("rate", "0"));
        session.key("Tab");
        session.type("2");
        session.key(ends);
        session.key("space");
        EXPECT_TRUE(player.becomes("rate", "1")) << "Space did not play";
        session.key("space");
        EXPECT_TRUE(player.becomes("rate", "0")) << "Space did not stop";
        // The other keys still work there.
        session.key("End");
        EXPECT_TRUE(player.becomes("currentTime", "60000"));
    }
}

// The mean colour of the play button on the screen.
std::array<double, 3> playButtonColour(UserSession& session, XWindowID window)
{
    ScreenRect button = session.waitForControl(window, "Play", "push button");
    return session.meanColour(button);
}

bool sameColour(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 2)
            return false;
    return true;
}

TEST(KeyboardFocusUser, ControlsLookActiveWhenTheirWindowIsActivatedAgain)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto sound = session.makeSoundFile("sound.flac", 10);
    auto movie = session.makeMovie("picture.mov", 10);
    session.startPlayer({ "--no-featured-movie", sound.string(), movie.string() });
    auto soundWindow = session.waitForWindow("sound.flac");
    auto movieWindow = session.waitForWindow("picture.mov");
    ASSERT_TRUE(soundWindow && movieWindow);

    ASSERT_TRUE(session.activate(soundWindow));
    std::array<double, 3> active, inactive;
    // The sound window stays active (the program, still opening the movie, may bring that window forward
    // after it), and each window draws its look once it has heard whether it is active: the two looks
    // differ, and then stay.
    auto settled = [&] {
        return session.activeWindow() == soundWindow
            && sameColour(playButtonColour(session, soundWindow), active)
            && sameColour(playButtonColour(session, movieWindow), inactive);
    };
    ASSERT_TRUE(session.waitUntil([&] {
        if (!session.activate(soundWindow))
            return false;
        active = playButtonColour(session, soundWindow);
        inactive = playButtonColour(session, movieWindow);
        return !sameColour(active, inactive) && !session.waitUntil([&] { return !settled(); }, 0.5);
    })) << "the active and the inactive window look alike";
    // A click into the other window, then the first brought forward again by the window manager.
    session.click(session.waitForControl(movieWindow, "Movie", "image").center());
    ASSERT_TRUE(session.waitUntil([&] { return session.activeWindow() == movieWindow; }));
    ASSERT_TRUE(session.activate(soundWindow));
    EXPECT_TRUE(session.waitUntil([&] { return sameColour(playButtonColour(session, soundWindow), active); }))
        << "the controls of the window brought forward keep their inactive look";
    session.click(session.waitForControl(movieWindow, "Movie", "image").center());
    EXPECT_TRUE(session.waitUntil([&] {
        return !sameColour(playButtonColour(session, movieWindow), inactive);
    })) << "the controls of the window brought forward by a click keep their inactive look";
}

} // namespace
