// Drags onto the player's windows on a desktop of the test's own: from other programs, by the X
// drag-and-drop protocol, a movie file dragged over the timeline shows where it would go and goes there, a
// web link or text that names a movie opens it, and text that names none is refused, the source told so;
// from the Favorites window, a favorite dropped on a player opens, its row following the pointer.
#include "stream_servers.h"
#include "user_drag_source.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserDragSource;
using movara::test::UserSession;
using movara::test::XWindowID;

// The point of the timeline for `percent` of the movie: its bar runs 8 points in from either end.
ScreenPoint along(const ScreenRect& timeline, double percent)
{
    return { timeline.x + 8 + int(percent * (timeline.width - 16) + 0.5), timeline.center().y };
}

double difference(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

std::string fileURI(const fs::path& path)
{
    return "file://" + path.string() + "\r\n";
}

TEST(DragsFromOtherProgramsUser, AMovieDraggedOverTheTimelineShowsWhereItGoesAndGoesThere)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie
        = session.makeMovie("long.mov", UserSession::Movie { .seconds = 10, .colours = { "red", "blue" } });
    auto clip = session.makeMovie("clip.mov", UserSession::Movie { .seconds = 2, .colours = { "green" } });
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    const ScreenRect track = session.waitForControl(window, "timeline", "slider");
    ASSERT_FALSE(track.isEmpty());
    // The end of the timeline, where the indicator snaps to near the end.
    const ScreenRect end { track.x + track.width - 14, track.y, 14, track.height };
    const auto before = session.meanColour(end);

    {
        UserDragSource drag(session.displayName(), "text/uri-list", fileURI(clip));
        const ScreenPoint nearEnd = along(track, 0.95);
        session.moveMouse(nearEnd);
        EXPECT_TRUE(drag.moveTo(window, nearEnd)) << "a movie file over the timeline was refused";
        EXPECT_TRUE(drag.dataWasAsked());
        EXPECT_TRUE(session.waitUntil([&] { return difference(session.meanColour(end), before) > 3; }, 10))
            << "no drop indicator at the end of the timeline";
        // Gone once the drag leaves without a drop; the movie as it was.
        drag.leave();
        EXPECT_TRUE(session.waitUntil([&] { return difference(session.meanColour(end), before) < 1; }, 10))
            << "the drop indicator stayed after the drag left";
        EXPECT_EQ(session.get("movies[1].duration"), "10000");
    }

    UserDragSource drag(session.displayName(), "text/uri-list", fileURI(clip));
    const ScreenPoint first = along(track, 0.6), nearEnd = along(track, 0.97);
    session.moveMouse(first);
    EXPECT_TRUE(drag.moveTo(window, first));
    session.moveMouse(nearEnd);
    EXPECT_TRUE(drag.moveTo(window, nearEnd));
    EXPECT_TRUE(drag.drop());
    EXPECT_TRUE(session.becomes("movies[1].duration", "12000")) << session.get("movies[1].duration");
    EXPECT_TRUE(session.becomes("movies[1].modified", "true"));
}

TEST(DragsFromOtherProgramsUser, LinksAndTextThatNameAMovieOpenItAndOtherTextIsRefused)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
    auto first = session.makeMovie("first.mov", 4);
    auto served = session.home() / "served";
    fs::create_directories(served);
    session.makeMovie("served/web clip.mov", 3);
    auto local = session.makeMovie("local clip.mov", 3);
    movara::test::RangeServer server(served);
    ASSERT_GT(server.port, 0);
    auto window = session.startPlayerWithMovie(first);
    ASSERT_TRUE(window);
    const ScreenPoint picture = session.frame(window).center();
    session.moveMouse(picture);

    struct Case {
        const char* name;
        std::string type;
        std::string data;
        const char* opens; // the title of the window it opens, or none: refused
    };
    const Case cases[] = {
        { "a web link", "text/uri-list", server.url("web%20clip.mov") + "\r\n", "web clip.mov" },
        { "a path as text", "text/plain;charset=utf-8", local.string(), "local clip.mov" },
        { "words", "text/plain", "a movie I like", nullptr },
        { "a mail address", "text/uri-list", "mailto:someone@example.invalid\r\n", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDragSource drag(session.displayName(), c.type, c.data);
        bool taken = drag.moveTo(window, picture);
        EXPECT_TRUE(drag.answered());
        EXPECT_EQ(taken, c.opens != nullptr);
        if (!c.opens) {
            // The source leaves a drag the target refuses; a drop anyway is answered as not taken.
            EXPECT_FALSE(drag.drop());
            continue;
        }
        EXPECT_TRUE(drag.drop());
        EXPECT_TRUE(session.waitForWindow(c.opens)) << ::testing::PrintToString(session.windowTitles());
    }
    // Nothing else opened, and no alert came.
    EXPECT_EQ(session.windowTitles().size(), 3u) << ::testing::PrintToString(session.windowTitles());
}

TEST(DragsFromOtherProgramsUser, AFavoriteDroppedOnAPlayerOpensItsRowFollowingThePointer)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    session.setPreferences({ { "GeneralPreferenceOpenMoviesInNewPlayers", HXPropertyList(true) } });
    auto favorite = session.makeMovie("favorite.mov", 3);
    auto other = session.makeMovie("other.mov", 3);
    auto window = session.startPlayerWithMovie(favorite);
    ASSERT_TRUE(window);
    session.key("ctrl+d");
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("favorite.mov"); }));
    session.startPlayer({ other.string() });
    auto player = session.waitForWindow("other.mov");
    ASSERT_TRUE(player);
    ASSERT_TRUE(session.activate(player));
    session.key("ctrl+alt+d");
    auto favorites = session.waitForWindow("Favorites", 20);
    ASSERT_TRUE(favorites);
    auto list = session.waitForControl(favorites, "", "tree table");
    ASSERT_FALSE(list.isEmpty());
    // A point of the player that the Favorites window leaves free to drop on.
    const ScreenRect playerFrame = session.frame(player), panel = session.outerFrame(favorites);
    ScreenPoint target { -1, -1 };
    for (double fx : { 0.5, 0.2, 0.8 })
        for (double fy : { 0.4, 0.2, 0.7 }) {
            ScreenPoint p { playerFrame.x + int(fx * playerFrame.width),
                playerFrame.y + int(fy * playerFrame.height) };
            if (target.x < 0 && !panel.contains(p))
                target = p;
        }
    ASSERT_GE(target.x, 0) << "the Favorites window " << panel << " covers the player " << playerFrame;

    const ScreenPoint row { list.x + 40, list.y + 9 };
    // Beside the pointer, where the dragged row shows over the player.
    const ScreenRect besidePointer { target.x + 10, target.y - 4, 60, 8 };
    const auto before = session.meanColour(besidePointer);
    session.moveMouse(row);
    session.mouseDown();
    session.moveMouse({ row.x + 10, row.y + 10 });
    session.moveMouse({ (row.x + target.x) / 2, (row.y + target.y) / 2 });
    session.moveMouse(target);
    EXPECT_TRUE(
        session.waitUntil([&] { return difference(session.meanColour(besidePointer), before) > 20; }, 10))
        << "no drag image follows the pointer";
    session.mouseUp();
    EXPECT_TRUE(session.waitForWindow("favorite.mov", 30))
        << ::testing::PrintToString(session.windowTitles());
}

} // namespace
