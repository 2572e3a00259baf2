// The share sheet under a person's hands: File > Share…, the Podcast target, and the sign-in filled in with
// the keyboard alone, Tab taking the typing from one field to the next. The sheet is not in the
// accessibility tree: it is reached where it draws its controls, and what was typed is read back from the
// preferences, where signing in keeps the server and the user name.
#include "user_session.h"

#include <gtest/gtest.h>


namespace {

using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

constexpr int kSeparatorHeight = 9;

TEST(ShareSheetUser, TabMovesThroughThePodcastSignIn)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("shared.mov", 4);
    XWindowID window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    // File is the bar's second title; Share… is the sixth item from the menu's bottom (Print, Page Setup, a
    // line, Export for Web, Export, Share).
    const ScreenRect frame = session.settledFrame(window);
    session.click({ frame.x + 137, frame.y + 11 });
    ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); }));
    ScreenRect menu = session.menus().back();
    ScreenPoint share = UserSession::menuItem(menu, -5);
    session.click({ share.x, share.y - kSeparatorHeight });
    XWindowID sheet = session.waitForSheet(window);
    ASSERT_TRUE(sheet);

    // The Podcast target, the second in the sheet's tool bar; the sheet grows to the sign-in form, whose
    // first empty field (the server) takes the typing.
    ScreenRect before = session.frame(sheet);
    session.click({ before.x + 115, before.y + 27 });
    // It grows in steps: the form is in place once its frame has stayed the same for a second.
    ASSERT_TRUE(session.waitUntil([&] { return session.frame(sheet).height > before.height; }));
    const ScreenRect form = session.settledFrame(sheet, 1);
    session.type("127.0.0.1");
    session.key("Tab");
    session.type("alice");
    session.key("Tab");
    session.type("secret");
    // Sign In (enabled once every field holds something) keeps the server and the user name as typed.
    auto signedIn = [&] {
        auto stored = session.storedPreferences();
        return stored["QuillonServerName"].stringValue() == "127.0.0.1"
            && stored["QuillonUserName"].stringValue() == "alice";
    };
    EXPECT_TRUE(session.clickControl(sheet, "Sign In", "push button"));
    EXPECT_TRUE(session.waitUntil(signedIn))
        << "server: '" << session.storedPreferences()["QuillonServerName"].stringValue() << "', user: '"
        << session.storedPreferences()["QuillonUserName"].stringValue() << "' in " << form;
}

} // namespace
