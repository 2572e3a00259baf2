// The player window on a 1920 x 1080 desktop under a person's hands: a movie as large as the screen shows its
// whole window at every size, the grow box resizes it, maximized it fills the screen with the movie in its
// middle, and a click on the chapter pop-up shows its menu.
#include "user_session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;

// Twelve seconds of the test picture at `size`, without sound.
UserSession::Movie picture(const std::string& size, const std::vector<std::string>& inputs = {},
    const std::vector<std::string>& arguments = {})
{
    UserSession::Movie movie { .seconds = 12, .size = size, .pattern = "testsrc2", .soundRate = 0,
        .keyFramesOnly = false, .inputs = inputs, .arguments = { "-preset", "ultrafast" } };
    movie.arguments.insert(movie.arguments.end(), arguments.begin(), arguments.end());
    return movie;
}

// The player on a 640 x 360 movie shown at its size, its window the active one; 0 when it never came.
movara::test::XWindowID startWideMovie(UserSession& session)
{
    if (!session.isReady())
        return 0;
    auto window = session.startPlayerWithMovie(session.makeMovie("wide.mov", picture("640x360")));
    if (!window || !session.waitUntil([&] { return session.frame(window).width == 640; }))
        return 0;
    return window;
}

// Where a person presses to drag the grow box: just inside the window's bottom-right corner.
ScreenPoint growBox(const UserSession& session, movara::test::XWindowID window)
{
    ScreenRect f = session.frame(window);
    return ScreenPoint { f.x + f.width - 4, f.y + f.height - 4 };
}

TEST(WindowUser, AMovieAsLargeAsTheScreenShowsItsWholeWindowAtEverySize)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("hd.mov", picture("1920x1080"));
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    const ScreenRect area = session.workArea();
    auto whole = [&] { return area.contains(session.outerFrame(window)); };
    EXPECT_TRUE(session.waitUntil(whole)) << session.outerFrame(window) << " on " << area;
    EXPECT_TRUE(area.contains(session.waitForControl(window, "Play", "push button"))) << "the controls can be reached";

    // Each size command from Half Size, so that the window is seen to change: Actual and Double Size give
    // the largest window of the movie's proportions that the screen holds.
    for (const char* command : { "ctrl+1", "ctrl+2" }) {
        session.key("ctrl+0");
        ASSERT_TRUE(session.waitUntil([&] { return session.frame(window).width < 1100; })) << "Half Size";
        int half = session.frame(window).width;
        session.key(command);
        EXPECT_TRUE(session.waitUntil([&] { return session.frame(window).width > half; })) << command;
        EXPECT_TRUE(session.waitUntil(whole)) << command << ": " << session.outerFrame(window) << " on " << area;
        EXPECT_TRUE(area.contains(session.waitForControl(window, "Play", "push button"))) << command;
    }
}

TEST(WindowUser, TheGrowBoxResizesInTheMoviesProportionsAndShiftFreesThem)
{
    UserSession session;
    auto window = startWideMovie(session);
    ASSERT_TRUE(window);
    const ScreenRect start = session.frame(window);
    // Everything but the movie: the menu bar above it, the controls below.
    const int chrome = start.height - 360;
    auto corner = [&] { return growBox(session, window); };
    auto proportions = [&] {
        ScreenRect f = session.frame(window);
        return double(f.width) / double(f.height - chrome);
    };

    // Along the movie's own diagonal, at a hand's pace: the corner follows the pointer, the proportions kept.
    ScreenPoint grow = corner();
    session.drag(grow, { grow.x + 160, grow.y + 90 }, {}, 80);
    EXPECT_TRUE(session.waitUntil([&] { return std::abs(session.frame(window).width - 800) <= 1; }))
        << session.frame(window);
    EXPECT_NEAR(proportions(), 16.0 / 9.0, 0.02) << session.frame(window);

    // Shift held: the drag is followed as it is, here to a narrower and a little shorter window.
    grow = corner();
    session.drag(grow, { grow.x - 250, grow.y - 60 }, "shift", 80);
    EXPECT_TRUE(session.waitUntil([&] { return std::abs(session.frame(window).width - 550) <= 1; }))
        << session.frame(window);
    EXPECT_GT(std::abs(proportions() - 16.0 / 9.0), 0.2) << session.frame(window);
}

TEST(WindowUser, AWindowShapedWithShiftKeepsItsShapeAfterTheDragAndWhenMovedByItsTitleBar)
{
    UserSession session;
    auto window = startWideMovie(session);
    ASSERT_TRUE(window);
    auto corner = [&] { return growBox(session, window); };

    // In the movie's proportions, mostly down: a height of the movie's whose width has a fraction. Then
    // Shift, for a shape of its own.
    ScreenPoint grow = corner();
    session.moveMouse(grow);
    session.mouseDown();
    session.moveMouse({ grow.x + 100, grow.y + 60 });
    session.moveMouse({ grow.x + 150, grow.y + 100 });
    session.mouseUp();
    ASSERT_TRUE(session.waitUntil([&] { return session.frame(window).width > 760; })) << session.frame(window);
    session.settledFrame(window);
    grow = corner();
    session.drag(grow, { grow.x + 200, grow.y + 20 }, "shift", 40);
    ASSERT_TRUE(session.waitUntil([&] { return session.frame(window).width > 960; })) << session.frame(window);
    // Once the server has told its last size, with Shift up by then.
    const ScreenRect shaped = session.settledFrame(window);
    ASSERT_GT(shaped.width, 960) << shaped;

    // Moved by its title bar, with no key held: the window goes along as it is.
    const ScreenRect outer = session.outerFrame(window);
    const ScreenPoint title { outer.x + outer.width / 3, outer.y + (shaped.y - outer.y) / 2 };
    session.drag(title, { title.x + 150, title.y + 80 }, {}, 20);
    ASSERT_TRUE(session.waitUntil([&] { return session.frame(window).x >= shaped.x + 100; })) << session.frame(window);
    const ScreenRect moved = session.settledFrame(window);
    EXPECT_EQ(moved.width, shaped.width) << shaped << " moved to " << moved;
    EXPECT_EQ(moved.height, shaped.height) << shaped << " moved to " << moved;
}

TEST(WindowUser, AFastGrowBoxDragReleasedFarOutsideTheWindowEndsThereAndClicksWorkAfter)
{
    UserSession session;
    auto window = startWideMovie(session);
    ASSERT_TRUE(window);
    auto corner = [&] { return growBox(session, window); };

    // One flick along the movie's diagonal, let go at once: the pointer is hundreds of pixels beyond the
    // window when the button comes up, before the window has grown to it.
    const ScreenPoint grow = corner();
    session.moveMouse(grow);
    session.mouseDown();
    session.moveMouse({ grow.x + 480, grow.y + 270 });
    session.mouseUp();
    EXPECT_TRUE(session.waitUntil([&] { return std::abs(session.frame(window).width - 1120) <= 1; }))
        << session.frame(window);

    // The drag ended with the release: moving the pointer about afterwards no longer resizes the window.
    const ScreenRect grown = session.frame(window);
    session.moveMouse({ grown.x + 40, grown.y + 40 });
    session.moveMouse({ grow.x + 100, grow.y + 50 });
    EXPECT_FALSE(session.waitUntil([&] { return !(session.frame(window) == grown); }, 2)) << session.frame(window);

    // Back up and left, past the window's top left corner and off it: the window shrinks to its smallest,
    // and the release there, over nothing of ours, ends the drag too.
    const ScreenPoint back = corner();
    session.moveMouse(back);
    session.mouseDown();
    session.moveMouse({ back.x - 300, back.y - 200 });
    session.moveMouse({ 2, 2 });
    session.mouseUp();
    EXPECT_TRUE(session.waitUntil([&] { return session.frame(window).width < 640; })) << session.frame(window);
    const ScreenRect small = session.frame(window);
    session.moveMouse({ 1500, 900 });
    EXPECT_FALSE(session.waitUntil([&] { return !(session.frame(window) == small); }, 2)) << session.frame(window);

    // A click afterwards is an ordinary click.
    ASSERT_TRUE(session.clickControl(window, "Play", "push button"));
    EXPECT_TRUE(session.becomes("movies[1].rate", "1")) << session.get("movies[1].rate");
}

TEST(WindowUser, AMaximizedWindowCentresTheMovieWithTheControlsAcrossItsWidth)
{
    UserSession session;
    auto window = startWideMovie(session);
    ASSERT_TRUE(window);
    const ScreenRect normal = session.settledFrame(window);
    // A double click on the title bar maximizes the window, as the window manager is set up.
    const ScreenRect outer = session.outerFrame(window);
    session.doubleClick({ normal.x + normal.width / 3, outer.y + (normal.y - outer.y) / 2 });
    const ScreenRect area = session.workArea();
    ASSERT_TRUE(session.waitUntil([&] { return session.frame(window).width == area.width; }))
        << "not maximized: " << session.frame(window);
    const ScreenRect maximized = session.settledFrame(window);
    ScreenRect picture, play;
    ASSERT_TRUE(session.waitUntil([&] {
        picture = session.controlFrame(window, "Movie", "image");
        play = session.controlFrame(window, "Play", "push button");
        return !picture.isEmpty() && !play.isEmpty() && picture.height > normal.height;
    })) << "the movie did not grow: "
        << picture;
    // The picture keeps its proportions in the middle; the transport bar is laid out across the window.
    const int middle = maximized.x + maximized.width / 2;
    EXPECT_LE(std::abs(picture.center().x - middle), 2) << picture << " in " << maximized;
    EXPECT_LE(std::abs(picture.width * 360 - picture.height * 640), 640 * 2) << picture;
    EXPECT_LE(std::abs(play.center().x - middle), 2) << play << " in " << maximized;

    // Back from maximized, it is the window it was.
    session.doubleClick({ maximized.x + maximized.width / 3, session.outerFrame(window).y + 4 });
    EXPECT_TRUE(session.waitUntil([&] { return session.frame(window).width == normal.width; }))
        << session.frame(window);
}

TEST(WindowUser, AClickOnTheChapterPopUpShowsItsMenuUntilAChoice)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto chapters = session.home() / "chapters.txt";
    movara::test::writeFile(chapters.string(),
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Intro\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=9000\ntitle=Middle part\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=9000\nEND=12000\ntitle=End\n");
    auto movie = session.makeMovie("chapters.mov",
        picture("640x360", { "-i", chapters.string() }, { "-map_metadata", "1", "-map_chapters", "1" }));
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ScreenRect popUp = session.waitForChapterPopUp(window);
    ASSERT_FALSE(popUp.isEmpty()) << "the chapter pop-up shows";
    EXPECT_EQ(session.get("movies[1].currentTime"), "0");

    // A click: the menu comes up with the current chapter (the first) over the button and stays; a click on
    // the last chapter's row, two rows down, chooses it.
    session.click(popUp.center());
    ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); })) << "the menu did not come up";
    session.click({ popUp.center().x, popUp.center().y + 40 });
    EXPECT_TRUE(session.waitUntil([&] { return session.get("movies[1].currentTime") == "9000"; }))
        << "the time is " << session.get("movies[1].currentTime");
}

// A movie of a hundred chapters: the chapter pop-up's menu is taller than the screen. It comes up on the
// screen with the current chapter under the pointer and scrolls, so that every chapter can be reached: Up
// goes round to the last one and brings it into view, the wheel scrolls three rows a turn.
TEST(WindowUser, AChapterMenuTallerThanTheScreenScrollsToEveryChapter)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    std::vector<std::string> titles;
    for (int i = 1; i <= 100; ++i)
        titles.push_back("Chapter " + std::to_string(i));
    auto movie = session.home() / "hundred.mov";
    ASSERT_TRUE(movara::test::makeChapteredMovie(movie, titles));
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    ScreenRect popUp = session.waitForChapterPopUp(window);
    ASSERT_FALSE(popUp.isEmpty()) << "the chapter pop-up shows";
    const ScreenRect screen = session.workArea();
    auto openMenu = [&] {
        session.click(popUp.center());
        EXPECT_TRUE(session.waitUntil([&] { return !session.menus().empty(); }))
            << "the menu did not come up";
        return session.menus().empty() ? ScreenRect {} : session.menus().back();
    };

    ScreenRect menu = openMenu();
    EXPECT_GE(menu.y, screen.y) << menu;
    EXPECT_LE(menu.y + menu.height, screen.y + screen.height) << menu;
    EXPECT_TRUE(menu.contains(popUp.center())) << "the first chapter is not under the pointer: " << menu;
    session.key("Up");
    session.click(UserSession::menuItem(menu, -1));
    EXPECT_TRUE(session.becomes("movies[1].currentTime", "99000"))
        << "the time is " << session.get("movies[1].currentTime");

    // From the last chapter, Down goes round to the first; then two turns of the wheel scroll six rows, and
    // the third row from the top is the ninth chapter.
    menu = openMenu();
    session.key("Down");
    session.moveMouse(menu.center());
    session.click(menu.center(), 5);
    session.click(menu.center(), 5);
    session.click(UserSession::menuItem(menu, 2));
    EXPECT_TRUE(session.becomes("movies[1].currentTime", "8000"))
        << "the time is " << session.get("movies[1].currentTime");
}

// A script closes the window whose menu is open: the menu goes with it, and the keys go to the window
// that is in front now.
TEST(WindowUser, AMenuGoesWithItsWindowClosedByAScript)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto behind = session.makeMovie("behind.mov", picture("320x240"));
    auto movie = session.home() / "chapters.mov";
    ASSERT_TRUE(movara::test::makeChapteredMovie(movie, { "Intro", "Middle", "End" }, 4));
    auto first = session.startPlayerWithMovie(behind);
    ASSERT_TRUE(first);
    session.startPlayer({ movie.string() }); // the running player takes it
    auto window = session.waitForWindow("chapters.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    ScreenRect popUp = session.waitForChapterPopUp(window);
    ASSERT_FALSE(popUp.isEmpty()) << "the chapter pop-up shows";
    session.click(popUp.center());
    ASSERT_TRUE(session.waitUntil([&] { return !session.menus().empty(); })) << "the menu did not come up";

    auto closed = session.script({ "do", "close", "movies[1]" });
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("chapters.mov"); }));
    EXPECT_TRUE(session.waitUntil([&] { return session.menus().empty(); })) << "the menu outlived its window";
    ASSERT_TRUE(session.activate(first));
    session.key("space");
    EXPECT_TRUE(session.becomes("movies[1].rate", "1")) << "the keys did not reach the window in front";
}

} // namespace
