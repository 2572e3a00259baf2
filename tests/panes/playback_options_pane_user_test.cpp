// The movie settings under a person's hands: "No Controller" chosen in the properties window takes the
// controls away, and the movie saved with Ctrl+S, closed and opened again comes back without them;
// "Close when done" checked and the movie played to its end asks about saving that change first.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

bool hasPlayButton(UserSession& session, XWindowID window)
{
    for (const auto& e : session.controls(window))
        if (e.name == "Play")
            return true;
    return false;
}

TEST(PlaybackOptionsPaneUser, NoControllerSurvivesASaveAndAReopen)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("bare.mov", 4);
    XWindowID window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.waitUntil([&] { return hasPlayButton(session, window); }));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+j");
    XWindowID properties = session.waitForWindow("bare.mov Properties");
    ASSERT_TRUE(properties);

    // Movie Settings, then the controller's pop-up: its second item.
    // The tabs are not elements of their own: the strip at the top of the tab list holds Annotations,
    // Audio, Movie Settings and Resources, centred; Movie Settings lies right of the middle. Its
    // controller pop-up is the one after the "Controller:" label.
    ScreenRect tabs = session.waitForControl(properties, "", "page tab list");
    ASSERT_FALSE(tabs.isEmpty());
    auto controllerPopUp = [&] {
        bool afterLabel = false;
        for (const auto& e : session.controls(properties)) {
            if (afterLabel && e.role == "combo box")
                return e.frame;
            afterLabel = afterLabel || e.name == "Controller:";
        }
        return ScreenRect {};
    };
    ScreenRect popUp;
    for (int x = tabs.width / 2 + 10; x < tabs.width && popUp.isEmpty(); x += 20) {
        session.click({ tabs.x + x, tabs.y + 12 });
        session.waitUntil([&] { return !(popUp = controllerPopUp()).isEmpty(); }, 2);
    }
    ASSERT_FALSE(popUp.isEmpty());
    // Its menu: Standard Controller, No Controller.
    session.click(popUp.center());
    ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); }));
    ScreenRect menu = session.menus().back();
    session.click(UserSession::menuItem(menu, 1));
    ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));

    // The movie's window shows no controls now (the document may give it a window of another kind).
    ASSERT_TRUE(session.waitUntil([&] {
        window = session.findWindow("bare.mov");
        return window && !hasPlayButton(session, window);
    }));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+s");
    ASSERT_TRUE(session.becomes("movies[1].modified", "false"));
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("bare.mov"); }));

    // Opened again, as from a file manager: still without controls.
    session.startPlayer({ movie.string() });
    window = session.waitForWindow("bare.mov");
    ASSERT_TRUE(window);
    EXPECT_TRUE(session.becomes("movies[1].controllerType", "'none'"));
    // Once its elements are on the bus, none of them is the play button.
    ASSERT_TRUE(session.waitUntil([&] { return session.controls(window).size() > 1; }));
    EXPECT_FALSE(hasPlayButton(session, window));
}

TEST(PlaybackOptionsPaneUser, CloseWhenDoneAsksToSaveTheSettingFirst)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID window = session.startPlayerWithMovie(session.makeMovie("ending.mov", 2));
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.waitUntil([&] { return hasPlayButton(session, window); }));
    XWindowID properties = session.openWindow(window, "ctrl+j", "ending.mov Properties");
    ASSERT_TRUE(properties);

    ASSERT_TRUE(session.clickControl(properties, "Movie Settings", "page tab"));
    ScreenRect closeBox = session.waitForControl(properties, "Close when done", "check box");
    ASSERT_FALSE(closeBox.isEmpty());
    session.click(closeBox.center());
    ASSERT_TRUE(session.becomes("movies[1].autoCloseWhenDone", "true"));
    // Another tab: the properties window lets go of the undo of what was set, not of the change.
    ASSERT_TRUE(session.clickControl(properties, "Annotations", "page tab"));

    ASSERT_TRUE(session.activate(window));
    session.key("space");
    XWindowID sheet = session.waitForSheet(window, 30);
    ASSERT_TRUE(sheet) << "the movie ended without asking about its changed setting";
    EXPECT_TRUE(session.showsText(sheet, "Do you want to save the changes"));
    ASSERT_TRUE(session.clickControl(sheet, "Cancel", "push button"));
    EXPECT_FALSE(session.waitUntil([&] { return !session.findWindow("ending.mov"); }, 3))
        << "Cancel closed the movie all the same";
    EXPECT_EQ(session.get("movies[1].name"), "ending.mov");
}

} // namespace
