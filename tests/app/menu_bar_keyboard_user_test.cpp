// The menu bar of a movie's window from the keyboard alone: F10 opens its first menu, Alt and a title's
// letter opens that menu, Left and Right go to the menus beside it, the arrows and Return choose, and
// Escape gives the keys back to the movie.
#include "user_session.h"

#include <gtest/gtest.h>

namespace {

using movara::test::ScreenRect;
using movara::test::UserSession;

TEST(MenuBarKeyboardUser, F10OpensTheMenusAndTheArrowsAndReturnChooseFromThem)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("keys.mov", 20);
    ASSERT_FALSE(movie.empty());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    auto openMenu = [&] {
        ScreenRect shown;
        session.waitUntil([&] {
            auto menus = session.menus();
            if (menus.size() == 1)
                shown = menus.front();
            return !shown.isEmpty();
        });
        return shown;
    };

    // Opened and closed again: the space bar then plays the movie.
    session.key("F10");
    ScreenRect first = openMenu();
    ASSERT_FALSE(first.isEmpty()) << "F10 opened no menu";
    session.key("Escape");
    EXPECT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].playing", "true"));
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].playing", "false"));

    // The File menu, one to the right; Return chooses its first item, New Player.
    session.key("F10");
    ASSERT_FALSE(openMenu().isEmpty());
    session.key("Right");
    EXPECT_TRUE(session.waitUntil([&] {
        auto menus = session.menus();
        return menus.size() == 1 && menus.front().x > first.x;
    })) << "Right did not go to the next menu";
    session.key("Return");
    EXPECT_TRUE(session.waitForWindow("Untitled", 20)) << "New Player was not chosen";
    EXPECT_TRUE(session.menus().empty());
}

TEST(MenuBarKeyboardUser, AltAndATitlesLetterOpensThatMenu)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("letters.mov", 20);
    ASSERT_FALSE(movie.empty());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    auto openMenu = [&] {
        ScreenRect shown;
        session.waitUntil([&] {
            auto menus = session.menus();
            if (menus.size() == 1)
                shown = menus.front();
            return !shown.isEmpty();
        });
        return shown;
    };

    // Each menu opens under its own title, left to right as the titles stand.
    const char* keys[] = { "alt+m", "alt+f", "alt+e", "alt+v" };
    int lastX = -1;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        session.key(key);
        ScreenRect menu = openMenu();
        ASSERT_FALSE(menu.isEmpty()) << key << " opened no menu";
        EXPECT_GT(menu.x, lastX) << "not the menu of the next title";
        lastX = menu.x;
        session.key("Escape");
        ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
    }
    // A letter no title has opens nothing, and the keys stay with the movie.
    session.key("alt+q");
    EXPECT_FALSE(session.waitUntil([&] { return !session.menus().empty(); }, 2));
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].playing", "true"));
    session.key("space");

    // The small window's bar has no room for Window and Help: their letters open them from the overflow
    // title, beside the list of the menus there; Escape goes back to that list, then closes it.
    for (const char* key : { "alt+h", "alt+w" }) {
        SCOPED_TRACE(key);
        session.key(key);
        std::vector<ScreenRect> shown;
        EXPECT_TRUE(session.waitUntil([&] {
            shown = session.menus();
            return shown.size() == 2;
        })) << key
            << " did not open its menu under the overflow title";
        if (shown.size() == 2) {
            EXPECT_NE(shown[0].x, shown[1].x);
        }
        session.key("Escape");
        EXPECT_TRUE(session.waitUntil([&] { return session.menus().size() == 1; }));
        session.key("Escape");
        ASSERT_TRUE(session.waitUntil([&] { return session.menus().empty(); }));
    }

    // Opened from the keyboard, the menu's first item is chosen with Return: File's New Player.
    session.key("alt+f");
    ASSERT_FALSE(openMenu().isEmpty());
    session.key("Return");
    EXPECT_TRUE(session.waitForWindow("Untitled", 20)) << "New Player was not chosen";
}

} // namespace
