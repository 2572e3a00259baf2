// A composition under a person's hands: shown full screen, the keys reach it there; saved, the movie it
// renders is as long as the seconds typed in the save panel.
#include "user_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// A small composition named as its file, so that its window bears the file's name.
std::filesystem::path writeComposition(const UserSession& session)
{
    auto path = session.home() / "glow.vcomp";
    std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>name</key><string>glow.vcomp</string>
  <key>size</key><array><integer>160</integer><integer>90</integer></array>
  <key>layers</key><array>
    <dict><key>type</key><string>color</string><key>color</key><array><real>0</real><real>0.5</real><real>1</real></array></dict>
  </array>
</dict></plist>)";
    return path;
}

// Whether the composition's blue covers the screen's far corner, where its window never reaches.
bool fillsTheScreen(const UserSession& session)
{
    auto c = session.meanColour({ 1860, 1020, 40, 40 });
    return c[0] < 40 && c[2] > 200;
}

TEST(CompositionUser, EscapeAndTheMenuKeyLeaveFullScreen)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID window = session.startPlayerWithMovie(writeComposition(session));
    ASSERT_TRUE(window);

    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return fillsTheScreen(session); }));
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return !fillsTheScreen(session); }))
        << "Escape leaves full screen";

    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return fillsTheScreen(session); }));
    session.key("ctrl+super+f");
    EXPECT_TRUE(session.waitUntil([&] { return !fillsTheScreen(session); }))
        << "the menu's key leaves full screen as it entered it";
}

TEST(CompositionUser, TheMovieSavedIsAsLongAsTheSecondsTyped)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID window = session.startPlayerWithMovie(writeComposition(session));
    ASSERT_TRUE(window);
    XWindowID panel = session.openWindow(window, "ctrl+s", "Save");
    ASSERT_TRUE(panel);
    auto saved = session.home() / "glow.mov";
    session.type(saved.string());

    // The seconds field: the entry on the line of its label.
    auto label = session.waitForControl(panel, "Seconds of movie to render:", "label");
    ASSERT_FALSE(label.isEmpty());
    ScreenRect seconds {};
    for (const auto& element : session.controls(panel))
        if (element.role == "entry" && element.frame.x > label.x && std::abs(element.frame.y - label.y) < 10)
            seconds = element.frame;
    ASSERT_FALSE(seconds.isEmpty());
    session.click(seconds.center());
    session.key("ctrl+a");
    session.type("4");
    ASSERT_TRUE(session.clickControl(panel, "Save", "push button"));

    ASSERT_TRUE(session.waitForWindow("glow.mov", 60)) << "the saved movie never opened";
    EXPECT_NEAR(UserSession::probedDuration(saved), 4, 0.2);
}

TEST(CompositionUser, SavedInFullScreenItsMovieOpensAskingHowToPresentItInFront)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID window = session.startPlayerWithMovie(writeComposition(session));
    ASSERT_TRUE(window);
    session.key("ctrl+super+f");
    ASSERT_TRUE(session.waitUntil([&] { return fillsTheScreen(session); }));
    session.key("ctrl+s");
    // The save panel drops from the top of the screen, over the composition, centred: grey there, the
    // composition's blue on either side.
    auto grey = [&](ScreenRect r) {
        auto c = session.meanColour(r);
        return c[0] > 200 && c[2] > 200 && c[2] < 250;
    };
    EXPECT_TRUE(session.waitUntil([&] { return grey({ 900, 60, 120, 40 }); })) << "no panel at the top middle";
    EXPECT_FALSE(grey({ 200, 60, 120, 40 })) << "the panel is not centred";
    auto saved = session.home() / "glow.mov";
    session.type(saved.string());
    session.key("Return");

    // The saved movie's window, with the Present Movie sheet on it: the smaller of the two of that name.
    XWindowID movieWindow = 0, sheet = 0;
    ASSERT_TRUE(session.waitUntil(
        [&] {
            auto found = session.findWindows("glow.mov");
            if (found.size() != 2)
                return false;
            auto area = [&](XWindowID w) { return session.frame(w).width * session.frame(w).height; };
            movieWindow = area(found[0]) > area(found[1]) ? found[0] : found[1];
            sheet = movieWindow == found[0] ? found[1] : found[0];
            return true;
        },
        90))
        << "the saved movie never opened with its sheet";
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == sheet; }))
        << "the sheet has the keys";
    // Seen in front of its window: its grey face, not the movie's blue.
    auto face = session.settledFrame(sheet);
    EXPECT_TRUE(session.waitUntil([&] { return session.meanColour(face)[2] < 240 && session.meanColour(face)[0] > 150; }))
        << "the sheet is hidden behind its window";

    // Return plays the movie on the whole screen; Escape ends it.
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() != 0; })) << "Return presents the movie";
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return session.fullScreenWindow() == 0; }));
    EXPECT_NEAR(UserSession::probedDuration(saved), 15, 0.2);
}

} // namespace
