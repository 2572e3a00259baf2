// The panels beside the movies when the person goes to another program and comes back, clicks a player
// window, or closes one: what was closed stays closed, the floating panels stay above the players, and the
// keys stay with the window the person works in.
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using movara::test::ScreenPoint;
using movara::test::UserSession;
using movara::test::XWindowID;

// The middle of the title bar the window manager puts above `window`.
ScreenPoint titleBarOf(UserSession& session, XWindowID window)
{
    auto outer = session.outerFrame(window);
    auto inner = session.frame(window);
    return { inner.center().x, outer.y + (inner.y - outer.y) / 2 };
}

// Whether `upper` is stacked above `lower` on the screen.
bool isAbove(UserSession& session, XWindowID upper, XWindowID lower)
{
    auto stack = session.display().windows();
    auto u = std::find_if(stack.begin(), stack.end(), [&](const auto& w) { return w.id == upper; });
    auto l = std::find_if(stack.begin(), stack.end(), [&](const auto& w) { return w.id == lower; });
    return u != stack.end() && l != stack.end() && u > l;
}

TEST(FloatingPanelsUser, BackFromAnotherProgramOnlyThePanelsThatWereShowingReturn)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("back.mov", 6));
    ASSERT_TRUE(window);

    // Open URL cancelled, the A/V Controls shown and hidden again, the Inspector left showing.
    ASSERT_TRUE(session.openWindow(window, "ctrl+u", "Open URL"));
    session.key("Escape");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("Open URL"); }));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+k");
    ASSERT_TRUE(session.waitForWindow("A/V Controls", 20));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+k");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("A/V Controls"); }));
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+alt+i");
    ASSERT_TRUE(session.waitForWindow("back.mov Inspector", 20));

    // Every time, not only the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto other = session.showOtherProgramWindow("Elsewhere " + std::to_string(round));
        ASSERT_TRUE(session.activate(other));
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("back.mov Inspector"); }))
            << "the inspector goes with the program";

        session.click(titleBarOf(session, window));
        EXPECT_TRUE(session.waitUntil([&] { return session.findWindow("back.mov Inspector") != 0; }))
            << "the inspector that was showing comes back";
        EXPECT_FALSE(session.waitUntil(
            [&] { return session.findWindow("Open URL") || session.findWindow("A/V Controls"); }, 3))
            << "a closed panel came back";
        EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }, 3))
            << "the active window is \"" << session.display().title(session.activeWindow()) << "\"";
        // The keys are the player's: Space plays and stops the movie.
        session.key("space");
        EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }));
        session.key("space");
        EXPECT_TRUE(session.becomes("movies[1].rate", "0"));
    }
    // Open URL still opens and closes as before.
    ASSERT_TRUE(session.openWindow(window, "ctrl+u", "Open URL"));
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Open URL"); }));
}

TEST(FloatingPanelsUser, ThePanelsStayAboveAPlayerWindowThatIsClicked)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("under.mov", 6));
    ASSERT_TRUE(window);

    struct Case {
        const char* keys;
        const char* title;
    } cases[] = {
        { "ctrl+k", "A/V Controls" },
        { "ctrl+alt+i", "under.mov Inspector" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Shown, closed and shown again: the second showing floats as the first.
        for (int showing = 0; showing < 3; ++showing) {
            ASSERT_TRUE(session.activate(window));
            session.key(c.keys);
            if (showing == 1) {
                ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow(c.title); }));
            }
        }
        auto panel = session.waitForWindow(c.title, 20);
        ASSERT_TRUE(panel);
        session.click(titleBarOf(session, window));
        EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }));
        EXPECT_TRUE(session.waitUntil([&] { return isAbove(session, panel, window); }))
            << "the player window went over the panel";
    }
}

TEST(FloatingPanelsUser, AfterAPlayerClosesTheKeysGoToTheNextPlayerAndNotToAPanel)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto first = session.startPlayerWithMovie(session.makeMovie("first.mov", 6));
    ASSERT_TRUE(first);
    ASSERT_EQ(session.script({ "open", session.makeMovie("second.mov", 6).string() }).status, 0);
    auto second = session.waitForWindow("second.mov");
    ASSERT_TRUE(second);
    ASSERT_TRUE(session.activate(second));
    session.key("ctrl+k");
    ASSERT_TRUE(session.waitForWindow("A/V Controls", 20));

    ASSERT_TRUE(session.activate(second));
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("second.mov"); }));
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == first; }))
        << "the active window is \"" << session.display().title(session.activeWindow()) << "\"";
    session.key("space");
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }))
        << "Space did not play the movie left";
}

// Where a panel is dragged from: the title bar the window manager draws, or the panel's own heads-up one.
ScreenPoint dragPointOf(UserSession& session, XWindowID panel)
{
    auto outer = session.outerFrame(panel);
    auto inner = session.frame(panel);
    if (inner.y - outer.y >= 8)
        return titleBarOf(session, panel);
    return { inner.center().x, inner.y + 8 };
}

bool isShown(UserSession& session, XWindowID window)
{
    auto stack = session.display().windows();
    return std::any_of(stack.begin(), stack.end(), [&](const auto& w) { return w.id == window; });
}

// A dialog the person opens over a floating panel comes above it, so that none of its controls is hidden
// and a click on one reaches it; when the dialog is gone the panel floats above the players again.
TEST(FloatingPanelsUser, ADialogComesAboveTheFloatingPanelsWhileItIsUp)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("over.mov", 6));
    ASSERT_TRUE(window);

    struct Case {
        const char* panelKeys;
        const char* panel;
        const char* dialogKeys;
        const char* dialog; // its title; none for a sheet that carries the window's
    } cases[] = {
        { "ctrl+k", "A/V Controls", "ctrl+shift+s", "Save" },
        { "ctrl+alt+i", "over.mov Inspector", "ctrl+shift+f", nullptr },
        { "ctrl+alt+i", "over.mov Inspector", "ctrl+comma", "General" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " and " + (c.dialog ? c.dialog : "Present Movie"));
        auto openDialog = [&]() -> XWindowID {
            if (!session.activate(window))
                return 0;
            session.key(c.dialogKeys);
            return c.dialog ? session.waitForWindow(c.dialog, 20) : session.waitForSheet(window);
        };
        auto closeDialog = [&](XWindowID dialog) {
            session.key("Escape");
            if (!session.waitUntil([&] { return !isShown(session, dialog); }, 5) && session.activate(dialog))
                session.key("ctrl+w");
            return session.waitUntil([&] { return !isShown(session, dialog); });
        };
        // Where the dialog comes up.
        auto dialog = openDialog();
        ASSERT_TRUE(dialog);
        auto place = session.settledFrame(dialog);
        ASSERT_TRUE(closeDialog(dialog));

        // The panel dragged over that place.
        auto panel = session.findWindow(c.panel);
        if (!panel) {
            ASSERT_TRUE(session.activate(window));
            session.key(c.panelKeys);
            panel = session.waitForWindow(c.panel, 20);
        }
        ASSERT_TRUE(panel);
        auto from = dragPointOf(session, panel);
        auto before = session.settledFrame(panel);
        ScreenPoint to { from.x + place.center().x - before.center().x,
            from.y + place.center().y - before.center().y };
        session.drag(from, to);
        ASSERT_TRUE(session.waitUntil([&] { return session.frame(panel).contains(place.center()); }, 5))
            << "the panel did not go over the dialog's place";
        auto moved = session.settledFrame(panel);

        dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(session.waitUntil([&] { return isAbove(session, dialog, panel); }, 10))
            << "the panel covers the dialog";
        EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == dialog; }, 3))
            << "the keys are with \"" << session.display().title(session.activeWindow()) << "\"";

        ASSERT_TRUE(closeDialog(dialog));
        // (The panel lies over the player's title bar now.)
        ASSERT_TRUE(session.activate(window));
        EXPECT_TRUE(session.waitUntil([&] { return isAbove(session, panel, window); }))
            << "the panel no longer floats above the player";
        EXPECT_EQ(session.frame(panel), moved) << "the panel stays where it was put";
    }
}

} // namespace

// With the keyboard alone, Ctrl+F6 goes from the movie's window to the floating panels beside it and back,
// so that the panels' controls can be reached without the mouse.
TEST(FloatingPanelsUser, ControlF6ReachesTheFloatingPanelsAndComesBack)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto window = session.startPlayerWithMovie(session.makeMovie("cycle.mov", 6));
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    session.key("ctrl+k");
    auto panel = session.waitForWindow("A/V Controls", 20);
    ASSERT_TRUE(panel);
    // Shown from the menu, the panel leaves the keys with the movie.
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }));

    session.key("ctrl+F6");
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == panel; }))
        << "the active window is \"" << session.display().title(session.activeWindow()) << "\"";
    // Tab goes from control to control of the panel, which keeps the keys.
    session.key("Tab");
    session.key("Tab");
    EXPECT_FALSE(session.waitUntil([&] { return session.activeWindow() != panel; }, 1));
    session.key("ctrl+F6");
    EXPECT_TRUE(session.waitUntil([&] { return session.activeWindow() == window; }))
        << "the active window is \"" << session.display().title(session.activeWindow()) << "\"";
    session.key("space");
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].rate") != "0"; }))
        << "Space did not play the movie";
    session.key("space");
}
