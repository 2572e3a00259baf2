// Windows that come up beside the movie, under a person's hands on a 1920 x 1080 desktop: the open dialog
// takes a typed path, and the panels and the recording window come up whole on the screen.
#include "user_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;

// Twelve seconds of the test picture at 640x360, without sound.
UserSession::Movie picture(const std::vector<std::string>& inputs = {}, const std::vector<std::string>& arguments = {})
{
    UserSession::Movie movie { .seconds = 12, .size = "640x360", .pattern = "testsrc2", .soundRate = 0,
        .keyFramesOnly = false, .inputs = inputs, .arguments = { "-preset", "ultrafast" } };
    movie.arguments.insert(movie.arguments.end(), arguments.begin(), arguments.end());
    return movie;
}

TEST(PanelsUser, APathTypedIntoTheOpenDialogOpensThatFile)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto first = session.makeMovie("first.mov", picture());
    // A folder the dialog does not start in, with a name a list would put far down.
    auto clip = session.makeMovie("Some/Deep Folder/clip.mov", picture());
    session.makeMovie("Some/Deep Folder/cut.mov", picture());
    auto window = session.startPlayerWithMovie(first);
    ASSERT_TRUE(window);

    // "/" over the dialog's list begins a path; Return takes it.
    ASSERT_TRUE(session.openWindow(window, "ctrl+o", "Open"));
    session.type(clip.string());
    session.key("Return");
    EXPECT_TRUE(session.waitForWindow("clip.mov", 20)) << "the file typed opens";
    EXPECT_FALSE(session.findWindow("Open"));

    // Ctrl+L and a folder: the dialog goes there, and typing the start of a name selects it.
    ASSERT_TRUE(session.openWindow(window, "ctrl+o", "Open"));
    session.key("ctrl+l");
    session.type((session.home() / "Some").string());
    session.key("Return");
    session.type("dee");
    session.key("Return");  // into the folder selected
    session.type("cu");
    session.key("Return");
    EXPECT_TRUE(session.waitForWindow("cut.mov", 20)) << session.script({ "get", "movies[*].name" }).output;
}

TEST(PanelsUser, TheFindPanelComesUpWholeBesideTheMovie)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    // Find is there for a movie with text to search.
    auto subtitles = session.home() / "find.srt";
    movara::test::writeFile(subtitles.string(), "1\n00:00:01,000 --> 00:00:04,000\nHello there\n");
    auto movie = session.makeMovie("find.mov", picture({ "-i", subtitles.string() }, { "-c:s", "mov_text" }));
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    session.key("ctrl+f");
    auto panel = session.waitForWindow("Find Text", 10);
    ASSERT_TRUE(panel);
    const ScreenRect area = session.workArea();
    EXPECT_TRUE(session.waitUntil([&] { return area.contains(session.outerFrame(panel)); }))
        << session.outerFrame(panel) << " on " << area;
    ScreenRect movieFrame, shown;
    session.waitUntil([&] {
        movieFrame = session.outerFrame(window);
        shown = session.outerFrame(panel);
        return std::abs(shown.center().x - movieFrame.center().x) < 5
            && std::abs(shown.y - (movieFrame.y + movieFrame.height)) < 10;
    });
    EXPECT_LT(std::abs(shown.center().x - movieFrame.center().x), 5) << "under the movie";
    EXPECT_LT(std::abs(shown.y - (movieFrame.y + movieFrame.height)), 10) << "just below it";

    // Escape closes it, from the text to find as from a check box, and leaves the movie open.
    for (const char* before : { "", "Tab" }) {
        SCOPED_TRACE(std::string("after \"") + before + "\"");
        if (!session.findWindow("Find Text")) {
            ASSERT_TRUE(session.openWindow(window, "ctrl+f", "Find Text"));
        }
        session.type("Hel");
        if (*before)
            session.key(before);
        session.key("Escape");
        EXPECT_TRUE(session.waitUntil([&] { return !session.findWindow("Find Text"); }));
        EXPECT_TRUE(session.findWindow("find.mov"));
    }
}

TEST(PanelsUser, TheMoviesPanelsComeUpWholeOnTheScreen)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("panels.mov", picture());
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    const ScreenRect area = session.workArea();
    struct Panel {
        const char* keys;
        const char* title;
    } panels[] = {
        { "ctrl+k", "A/V Controls" },
        { "ctrl+alt+i", "panels.mov Inspector" },
        { "ctrl+i", "panels.mov Info" },
    };
    for (const auto& panel : panels) {
        ASSERT_TRUE(session.activate(window));
        session.key(panel.keys);
        auto shown = session.waitForWindow(panel.title, 20);
        ASSERT_TRUE(shown) << panel.title;
        EXPECT_TRUE(session.waitUntil([&] { return area.contains(session.outerFrame(shown)); }))
            << panel.title << ": " << session.outerFrame(shown) << " on " << area;
    }
}

TEST(PanelsUser, TheRecordingWindowComesUpWholeOnTheScreen)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.makeMovie("movie.mov", picture());
    auto window = session.startPlayerWithMovie(movie, { "MOVARA_CAPTURE_DEVICES=standin" });
    ASSERT_TRUE(window);
    session.key("ctrl+alt+n");
    auto recording = session.waitForWindow("Movie Recording", 20);
    ASSERT_TRUE(recording);
    const ScreenRect area = session.workArea();
    // The window takes the camera's size once it has it: whole on the screen then, and still after.
    EXPECT_TRUE(session.waitUntil([&] { return session.frame(recording).width >= 640; }, 20)) << session.frame(recording);
    EXPECT_TRUE(session.waitUntil([&] { return area.contains(session.outerFrame(recording)); }))
        << session.outerFrame(recording) << " on " << area;
    EXPECT_TRUE(area.contains(session.waitForControl(recording, "Record", "push button"))) << "the button can be reached";
}

} // namespace
