// The share sheet under a person's hands: File > Share…, the Podcast target, and the sign-in filled in with
// the keyboard alone, Tab taking the typing from one field to the next and Return signing in. The sheet is
// not in the accessibility tree: it is reached where it draws its controls, and what was typed is read back
// from the preferences, where signing in keeps the server and the user name.
#include "user_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

constexpr int kSeparatorHeight = 9;

// File > Share… on the movie's window; the sheet (on the mail target), or 0.
XWindowID openShareSheet(UserSession& session, XWindowID window)
{
    // File is the bar's second title; Share… is the sixth item from the menu's bottom (Print, Page Setup, a
    // line, Export for Web, Export, Share).
    const ScreenRect frame = session.settledFrame(window);
    session.click({ frame.x + 137, frame.y + 11 });
    if (!session.waitUntil([&] { return !session.menus().empty(); }))
        return 0;
    ScreenRect menu = session.menus().back();
    ScreenPoint share = UserSession::menuItem(menu, -5);
    session.click({ share.x, share.y - kSeparatorHeight });
    return session.waitForSheet(window);
}

// The player on a movie, File > Share… open on it and the Podcast target chosen; the sheet, or 0.
XWindowID openPodcastSignIn(UserSession& session, const std::vector<std::string>& environment = {})
{
    auto movie = session.makeMovie("shared.mov", 4);
    XWindowID window = session.startPlayerWithMovie(movie, environment);
    if (!window)
        return 0;
    XWindowID sheet = openShareSheet(session, window);
    if (!sheet)
        return 0;

    // The Podcast target, the second in the sheet's tool bar; the sheet grows to the sign-in form, whose
    // first empty field (the server) takes the typing.
    ScreenRect before = session.frame(sheet);
    session.click({ before.x + 115, before.y + 27 });
    // It grows in steps: the form is in place once its frame has stayed the same for a second.
    if (!session.waitUntil([&] { return session.frame(sheet).height > before.height; }))
        return 0;
    session.settledFrame(sheet, 1);
    return sheet;
}

TEST(ShareSheetUser, TabMovesThroughThePodcastSignIn)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    XWindowID sheet = openPodcastSignIn(session);
    ASSERT_TRUE(sheet);
    session.type("127.0.0.1");
    session.key("Tab");
    session.type("alice");
    session.key("Tab");
    session.type("secret");
    // Return there signs in (Sign In is enabled once every field holds something), which keeps the server
    // and the user name as typed; it does not share: the sheet stays.
    session.key("Return");
    auto signedIn = [&] {
        auto stored = session.storedPreferences();
        return stored["QuillonServerName"].stringValue() == "127.0.0.1"
            && stored["QuillonUserName"].stringValue() == "alice";
    };
    EXPECT_TRUE(session.waitUntil(signedIn))
        << "server: '" << session.storedPreferences()["QuillonServerName"].stringValue() << "', user: '"
        << session.storedPreferences()["QuillonUserName"].stringValue() << "' in " << session.frame(sheet);
}

// Escape cancels the sheet and Return shares, as in the other panels: with no mail program set up, the
// movie shared by mail is kept in the videos folder.
TEST(ShareSheetUser, EscapeCancelsAndReturnShares)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("shared.mov", 2);
    XWindowID window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    const auto kept = session.home() / "Videos" / "shared.mov";

    XWindowID sheet = openShareSheet(session, window);
    ASSERT_TRUE(sheet);
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return !session.waitForSheet(window, 0.2); }))
        << "Escape left the sheet";
    EXPECT_FALSE(session.findWindow("Export Progress")) << "canceling queued a job";

    sheet = openShareSheet(session, window);
    ASSERT_TRUE(sheet);
    session.key("Return");
    EXPECT_TRUE(session.waitUntil([&] { return UserSession::probedDuration(kept) > 1.9; }, 60))
        << ::testing::PrintToString(session.windowTitles());
}

// A job's row in the processing window is reached with Tab: Space on its button removes a failed job (a
// share by mail without a mail program), and with its last row the window goes.
TEST(ShareSheetUser, AFailedJobsRowIsRemovedFromTheKeyboard)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("shared.mov", 2);
    XWindowID window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ASSERT_TRUE(openShareSheet(session, window));
    session.key("Return");
    XWindowID progress = session.waitForWindow("Export Progress", 30);
    ASSERT_TRUE(progress);
    ASSERT_TRUE(session.waitUntil(
        [&] { return UserSession::probedDuration(session.home() / "Videos" / "shared.mov") > 1.9; }, 60))
        << "the share did not end";
    ASSERT_TRUE(session.activate(progress));
    session.key("Tab space");
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Export Progress"); }))
        << ::testing::PrintToString(session.windowTitles());
}

// The publishing program is looked for where it is installed by default and then along PATH: found in a
// folder of the player's PATH it is asked for the account's workflows; found nowhere, the sheet says so.
TEST(ShareSheetUser, ThePodcastProgramIsFoundAlongThePathOrMissingIsSaid)
{
    if (std::filesystem::exists("/usr/bin/quillon"))
        GTEST_SKIP() << "a podcast publishing program is installed on this machine";
    const auto folder = std::filesystem::temp_directory_path() / ("share-user-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto calls = folder / "calls";
    {
        std::ofstream tool(folder / "quillon");
        tool << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\nexit 21\n";
    }
    std::filesystem::permissions(folder / "quillon", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    struct Case {
        const char* name;
        std::string path;
        bool found;
    } cases[] = {
        { "on the PATH", folder.string() + ":" + (path ? path : "/usr/bin:/bin"), true },
        { "nowhere", path ? path : "/usr/bin:/bin", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserSession session;
        ASSERT_TRUE(session.isReady());
        XWindowID sheet = openPodcastSignIn(session, { "PATH=" + c.path });
        ASSERT_TRUE(sheet);
        session.type("127.0.0.1");
        session.key("Tab");
        session.type("bob");
        session.key("Tab");
        session.type("secret");
        EXPECT_TRUE(session.clickControl(sheet, "Sign In", "push button"));
        const std::string missing = "The podcast publishing program \u201Cquillon\u201D is not installed.";
        auto says = [&](const std::string& text) {
            for (const auto& e : session.controls(sheet))
                if (e.name == text)
                    return true;
            return false;
        };
        if (c.found) {
            EXPECT_TRUE(session.waitUntil([&] { return std::filesystem::exists(calls); }));
            EXPECT_FALSE(says(missing));
        } else {
            EXPECT_TRUE(session.waitUntil([&] { return says(missing); }));
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
