// The A/V controls under a person's hands, on a desktop of the test's own: the jog let go and worked by keys,
// a click at the speed slider's normal mark, the ends of the brightness and contrast sliders on the picture,
// and the panel worked from the keyboard beside a player that keeps its own keys.
#include "user_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using movara::test::AccessibleElement;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// Half a minute of plain red with a tone.
const UserSession::Movie kRed { .seconds = 30, .colours = { "red" }, .soundRate = 44100, .keyFramesOnly = false };

// The panel's control of `role` on the row of the label `label`: its sliders are known by the label
// beside them.
ScreenRect besideLabel(
    UserSession& session, XWindowID panel, const std::string& label, const std::string& role)
{
    ScreenRect found;
    session.waitUntil([&] {
        auto elements = session.controls(panel);
        for (const AccessibleElement& name : elements) {
            if (name.role != "label" || name.name != label)
                continue;
            for (const AccessibleElement& element : elements)
                if (element.role == role && std::abs(element.frame.center().y - name.frame.center().y) <= 3)
                    found = element.frame;
        }
        return !found.isEmpty();
    });
    return found;
}

// The first element named `name` below `y` on the screen (the panel has a Reset button under each of its
// groups).
ScreenRect firstBelow(UserSession& session, XWindowID panel, const std::string& name, int y)
{
    for (const AccessibleElement& element : session.controls(panel))
        if (element.name == name && element.frame.y > y)
            return element.frame;
    return {};
}

// An integer property of the movie as movara-script prints it, or none.
std::optional<int> integerOf(UserSession& session, const std::string& path)
{
    std::string text = session.get(path);
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end)
        return std::nullopt;
    return int(value);
}

// A player on a new movie `name` and the A/V controls opened over it with their key: the panel, or none.
XWindowID openPanelOverNewMovie(
    UserSession& session, const std::string& name, XWindowID* playerWindow = nullptr)
{
    auto window = session.startPlayerWithMovie(session.makeMovie(name, kRed));
    if (!window)
        return {};
    if (playerWindow)
        *playerWindow = window;
    session.key("ctrl+k");
    return session.waitForWindow("A/V Controls", 20);
}

TEST(AVControlsUser, TheJogLetGoStopsAStoppedMovieAgainAndTheSpeedSnapsToNormal)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto panel = openPanelOverNewMovie(session, "jog.mov");
    ASSERT_TRUE(panel);

    // Held to the right the jog plays the stopped movie slowly forward; let go, it stops again.
    ScreenRect jog = besideLabel(session, panel, "Jog", "slider");
    ASSERT_FALSE(jog.isEmpty());
    session.moveMouse(jog.center());
    session.mouseDown();
    session.moveMouse({ jog.center().x + jog.width / 4, jog.center().y });
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }));
    session.mouseUp();
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") == "0"; }))
        << "rate " << session.get("movies[1].rate");

    // A click a little beside the "1×" mark plays at exactly the normal speed.
    ScreenRect speed = besideLabel(session, panel, "Speed", "slider");
    ScreenRect normal = session.waitForControl(panel, "1×");
    ASSERT_FALSE(speed.isEmpty());
    ASSERT_FALSE(normal.isEmpty());
    session.click({ normal.center().x + 2, speed.center().y });
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") == "1"; }))
        << "rate " << session.get("movies[1].rate");
    // The arrows then step the speed from mark to mark.
    session.key("Right");
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") == "1.25"; }))
        << "rate " << session.get("movies[1].rate");
}

TEST(AVControlsUser, TheEndsOfBrightnessAndContrastStillShowThePicture)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("red.mov", kRed);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ScreenRect picture = session.waitForControl(window, "Movie", "image");
    ASSERT_FALSE(picture.isEmpty());
    ScreenRect middle { picture.center().x - 10, picture.center().y - 10, 20, 20 };
    session.key("ctrl+k");
    auto panel = session.waitForWindow("A/V Controls", 20);
    ASSERT_TRUE(panel);

    // Each slider clicked near one end, then the video Reset: the red picture is neither white, black nor
    // grey, and red stays the strongest colour.
    const struct {
        const char* slider;
        bool right;
    } ends[] = {
        { "Brightness", true },
        { "Brightness", false },
        { "Contrast", false },
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(std::string(end.slider) + (end.right ? " right" : " left"));
        ScreenRect slider = besideLabel(session, panel, end.slider, "slider");
        ASSERT_FALSE(slider.isEmpty());
        session.click({ end.right ? slider.x + slider.width - 5 : slider.x + 5, slider.center().y });
        std::array<double, 3> c {};
        bool changed = session.waitUntil([&] {
            c = session.meanColour(middle);
            return c[0] < 240 || c[1] > 15;
        });
        EXPECT_TRUE(changed) << "the picture did not change";
        EXPECT_GT(c[0] - c[1], 40) << "red over green: " << c[0] << " " << c[1] << " " << c[2];
        EXPECT_GT(c[0], 60) << "not black";
        EXPECT_LT(c[1], 200) << "not white";
        ScreenRect reset = firstBelow(session, panel, "Reset", slider.y);
        ASSERT_FALSE(reset.isEmpty());
        session.click(reset.center());
        ASSERT_TRUE(session.waitUntil([&] { return session.meanColour(middle)[1] < 15; }))
            << "the video Reset";
    }
}

TEST(AVControlsUser, OpenedWhileTheMoviesInfoIsInFrontTheyWorkOnThatMovie)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("info.mov", kRed);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    // The Info panel, a heads-up panel, becomes the main window when it opens.
    auto info = session.openWindow(window, "ctrl+i", "info.mov Info");
    ASSERT_TRUE(info);
    session.key("ctrl+k");
    auto panel = session.waitForWindow("A/V Controls", 20);
    ASSERT_TRUE(panel);

    ScreenRect speed = besideLabel(session, panel, "Speed", "slider");
    ScreenRect normal = session.waitForControl(panel, "1×");
    ASSERT_FALSE(speed.isEmpty());
    ASSERT_FALSE(normal.isEmpty());
    session.click({ normal.center().x + 2, speed.center().y });
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") == "1"; }))
        << "rate " << session.get("movies[1].rate");
}

TEST(AVControlsUser, TheJogWorkedByKeysGoesBackWhenTheKeyIsLetGo)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto panel = openPanelOverNewMovie(session, "jogkeys.mov");
    ASSERT_TRUE(panel);
    ScreenRect jog = besideLabel(session, panel, "Jog", "slider");
    ASSERT_FALSE(jog.isEmpty());
    // A click on the knob gives the jog the keys and leaves it in the middle.
    session.click(jog.center());
    ASSERT_TRUE(session.becomes("movies[1].rate", "0"));

    // Each key that moves it shuttles while it is held; let go, the movie stops again, and nothing the
    // jog switched on for itself stays on.
    for (const char* key : { "Right", "Left", "End", "Home" }) {
        SCOPED_TRACE(key);
        session.holdKeys(key);
        EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }))
            << "the jog did not shuttle";
        session.releaseKeys(key);
        EXPECT_TRUE(session.becomes("movies[1].rate", "0")) << "the jog went on";
        EXPECT_TRUE(session.becomes("movies[1].playAllFrames", "false"));
    }
}

TEST(AVControlsUser, ThePanelWorksFromTheKeyboardAndThePlayerKeepsItsKeys)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID window {};
    auto panel = openPanelOverNewMovie(session, "keys.mov", &window);
    ASSERT_TRUE(panel);

    // Opening the panel leaves the keys with the player: Space plays and stops the movie.
    session.key("space");
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }))
        << "Space did not play";
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].rate", "0")) << "Space did not stop";

    // A click on the Bass slider gives it the keys: the arrows move it, Tab goes on to Treble, and Tab
    // twice more (past Pitch) to the audio Reset, which Space presses.
    ScreenRect bass = besideLabel(session, panel, "Bass", "slider");
    ASSERT_FALSE(bass.isEmpty());
    session.click(bass.center());
    std::optional<int> bassAfterClick = integerOf(session, "movies[1].bassGain");
    ASSERT_TRUE(bassAfterClick);
    session.key("Right Right");
    EXPECT_TRUE(session.waitUntil([&] {
        auto bass = integerOf(session, "movies[1].bassGain");
        return bass && *bass > *bassAfterClick + 50;
    })) << "the arrows did not move the Bass slider: "
        << session.get("movies[1].bassGain");
    session.key("Tab Left");
    EXPECT_TRUE(session.waitUntil([&] {
        auto treble = integerOf(session, "movies[1].trebleGain");
        return treble && *treble < -20;
    })) << "Tab and Left did not move the Treble slider: "
        << session.get("movies[1].trebleGain");
    session.key("Tab Tab space");
    EXPECT_TRUE(session.becomes("movies[1].bassGain", "0")) << "the audio Reset from the keyboard";
    EXPECT_TRUE(session.becomes("movies[1].trebleGain", "0"));

    // A click on the player's title bar hands the keys back to it.
    ScreenRect outer = session.outerFrame(window);
    ScreenRect inner = session.frame(window);
    ASSERT_GT(inner.y, outer.y);
    session.click({ inner.center().x, outer.y + (inner.y - outer.y) / 2 });
    session.key("space");
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }))
        << "Space in the player after working the panel";
}

} // namespace
