// What a screen reader finds in the player's windows on a desktop of the test's own: the time display has a
// name, and the Favorites list has its entries as rows, each read by what it shows.
#include "user_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using movara::test::AccessibleElement;
using movara::test::UserSession;

TEST(ScreenReaderNamesUser, TheTimeDisplayHasANameAndTheFavoritesHaveRows)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("liked.mov", 3);
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);

    auto named = [&](const std::string& title, const std::string& role, const std::string& text) {
        for (const AccessibleElement& element : session.accessibility().elements(title))
            if (element.role == role && element.name.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(session.waitUntil([&] { return named("liked.mov", "combo box", "time"); }))
        << "the time display has no name";

    session.key("ctrl+d");
    session.key("ctrl+alt+d");
    ASSERT_TRUE(session.waitForWindow("Favorites", 20));
    EXPECT_TRUE(session.waitUntil([&] { return named("Favorites", "table row", "liked.mov"); }))
        << "the favorite is no row of the list";
}

} // namespace
