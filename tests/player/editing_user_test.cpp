// Editing in the movie window under a person's hands, on a desktop of the test's own: the delete keys and
// the other edits with where they leave the playhead, Shift-drags on the timeline, a deleted selection
// saved to the file, and the picture a saved or reopened movie shows.
#include "user_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using movara::test::ScreenPoint;
using movara::test::ScreenRect;
using movara::test::UserSession;
using movara::test::XWindowID;

// `key` pressed `times` times.
std::string times(int count, const std::string& key)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += (i ? " " : "") + key;
    return keys;
}

// The point of the timeline for `percent` of the movie: its bar runs 8 points in from either end, where
// the playhead's middle stands for the time too.
ScreenPoint along(const ScreenRect& timeline, double percent)
{
    return { timeline.x + 8 + int(percent * (timeline.width - 16) + 0.5), timeline.center().y };
}

// Five seconds of red, then five of blue, with a tone: where the playhead is shows in the picture.
const UserSession::Movie kRedThenBlue { .seconds = 10, .colours = { "red", "blue" }, .soundRate = 44100,
    .keyFramesOnly = false };

// The player on five seconds of red then five of blue, its window in front and its timeline found.
struct Editing {
    UserSession session;
    fs::path movie;
    XWindowID window = 0;
    ScreenRect track;

    void open(const std::string& name)
    {
        ASSERT_TRUE(session.isReady());
        movie = session.makeMovie(name, kRedThenBlue);
        window = session.startPlayerWithMovie(movie);
        ASSERT_TRUE(window);
        track = session.waitForControl(window, "timeline", "slider");
        ASSERT_FALSE(track.isEmpty());
    }
};

bool near(const std::string& value, long expected, long tolerance)
{
    return !value.empty() && std::labs(std::strtol(value.c_str(), nullptr, 10) - expected) <= tolerance;
}

TEST(EditingUser, DeleteKeysAndEditsRemoveTheSelectionAndLeaveThePlayheadOnTheCut)
{
    Editing editing;
    ASSERT_NO_FATAL_FAILURE(editing.open("edit.mov"));
    auto& session = editing.session;

    // One after the other, each from where the one before left the movie. The selection 2 to 3 s, chosen
    // with I and O, goes with each delete key and comes back with Undo.
    const struct Step {
        std::string keys;
        const char* duration;
        const char* currentTime;
    } steps[] = {
        { "Home " + times(20, "Right") + " i " + times(10, "Right") + " o", "10000", "3000" },
        { "Delete", "9000", "2000" },
        { "ctrl+z", "10000", "2000" },
        { "BackSpace", "9000", "2000" },
        { "ctrl+z", "10000", "2000" },
        { "KP_Delete", "9000", "2000" },
        { "ctrl+z", "10000", "2000" },
        // Cut with the playhead at the selection's end: the playhead goes to the cut.
        { times(10, "Right"), "10000", "3000" },
        { "ctrl+x", "9000", "2000" },
        { "ctrl+z", "10000", "2000" },
        // Trim with the playhead past what is kept: it stays within the movie, at its end.
        { "End", "10000", "10000" },
        { "ctrl+t", "1000", "1000" },
    };
    for (const auto& step : steps) {
        session.key(step.keys);
        EXPECT_TRUE(session.waitUntil([&] {
            return session.get("movies[1].duration") == step.duration
                && session.get("movies[1].currentTime") == step.currentTime;
        })) << step.keys.substr(0, 40)
            << ": duration " << session.get("movies[1].duration") << ", time "
            << session.get("movies[1].currentTime");
    }
}

TEST(EditingUser, AShiftDragSelectsFromWhereItBeganAndKeepsMovingTheSameEnd)
{
    Editing editing;
    ASSERT_NO_FATAL_FAILURE(editing.open("select.mov"));
    auto& session = editing.session;
    const ScreenRect track = editing.track;

    // Select None leaves an empty selection at 1 s; a click takes the playhead to 4 s; a Shift-drag of the
    // playhead to 5.5 s selects 4 to 5.5 s. Then a Shift-drag of it back past 4 s to 3 s keeps 4 s: 3 to 4.
    session.key("Home " + times(10, "Right") + " ctrl+shift+a");
    session.click(along(track, 0.4));
    ASSERT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].currentTime"), 4000, 100); }));
    const struct {
        double from, to;
        long start, end;
    } drags[] = {
        { 0.4, 0.55, 4000, 5500 },
        { 0.55, 0.3, 3000, 4000 },
    };
    for (const auto& drag : drags) {
        session.drag(along(track, drag.from), along(track, drag.to), "shift");
        EXPECT_TRUE(session.waitUntil([&] {
            std::string start = session.get("movies[1].selectionStart");
            long length = std::strtol(session.get("movies[1].selectionDuration").c_str(), nullptr, 10);
            return near(start, drag.start, 150)
                && near(std::to_string(std::strtol(start.c_str(), nullptr, 10) + length), drag.end, 150);
        })) << drag.from
            << " to " << drag.to << ": selection " << session.get("movies[1].selectionStart") << " + "
            << session.get("movies[1].selectionDuration");
    }
}

TEST(EditingUser, TheSelectionMarkersDraggedByTheirFlagsMoveTheEndsTheyMark)
{
    Editing editing;
    ASSERT_NO_FATAL_FAILURE(editing.open("markers.mov"));
    auto& session = editing.session;
    const ScreenRect track = editing.track;

    // I at 2 s and O at 6 s; then each marker is taken by its flag, the part of it over the bar, and
    // dragged: the start to 1 s, the end to 8 s.
    session.key("Home " + times(20, "Right") + " i " + times(40, "Right") + " o");
    ASSERT_TRUE(session.waitUntil([&] {
        return session.get("movies[1].selectionStart") == "2000"
            && session.get("movies[1].selectionEnd") == "6000";
    }));
    const struct {
        const char* marker;
        double to;
        long start, end;
    } drags[] = {
        { "selection start", 0.1, 1000, 6000 },
        { "selection end", 0.8, 1000, 8000 },
    };
    for (const auto& drag : drags) {
        ScreenRect marker = session.waitForControl(editing.window, drag.marker);
        ASSERT_FALSE(marker.isEmpty()) << drag.marker;
        session.drag({ marker.center().x, marker.y + 3 }, along(track, drag.to));
        EXPECT_TRUE(session.waitUntil([&] {
            return near(session.get("movies[1].selectionStart"), drag.start, 150)
                && near(session.get("movies[1].selectionEnd"), drag.end, 150);
        })) << drag.marker
            << ": selection " << session.get("movies[1].selectionStart") << " to "
            << session.get("movies[1].selectionEnd");
    }
}

// The duration of each stream of the movie file as ffprobe reads it, in milliseconds, and of the whole.
std::vector<long> probedDurations(const fs::path& movie)
{
    auto result = movara::test::runCommand({ "ffprobe", "-v", "error", "-show_entries",
        "stream=duration:format=duration", "-of", "csv=p=0", movie.string() });
    std::vector<long> durations;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            durations.push_back(long(std::strtod(line.c_str(), nullptr) * 1000 + 0.5));
    return durations;
}

TEST(EditingUser, ASelectionDraggedOnTheTimelineAndDeletedIsGoneFromTheSavedFile)
{
    Editing editing;
    ASSERT_NO_FATAL_FAILURE(editing.open("cut.mov"));
    auto& session = editing.session;
    const ScreenRect track = editing.track;
    const fs::path movie = editing.movie;

    // A click takes the playhead to 2 s; a Shift-drag of it to 5 s selects 2 to 5 s; Delete takes the
    // three seconds out and Ctrl+S writes the movie where it was.
    session.click(along(track, 0.2));
    ASSERT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].currentTime"), 2000, 100); }));
    session.drag(along(track, 0.2), along(track, 0.5), "shift");
    ASSERT_TRUE(session.waitUntil([&] {
        return near(session.get("movies[1].selectionStart"), 2000, 150)
            && near(session.get("movies[1].selectionDuration"), 3000, 250);
    })) << "selection " << session.get("movies[1].selectionStart") << " + "
        << session.get("movies[1].selectionDuration");
    long selected = std::strtol(session.get("movies[1].selectionDuration").c_str(), nullptr, 10);
    session.key("Delete");
    ASSERT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].duration"), 10000 - selected, 1); }))
        << "duration " << session.get("movies[1].duration");
    EXPECT_TRUE(session.becomes("movies[1].modified", "true"));
    session.key("ctrl+s");
    EXPECT_TRUE(session.becomes("movies[1].modified", "false"));

    // Another program reads the file as the shorter movie, every stream of it.
    std::vector<long> durations;
    EXPECT_TRUE(session.waitUntil([&] {
        durations = probedDurations(movie);
        return durations.size() == 3
            && std::all_of(durations.begin(), durations.end(),
                [&](long d) { return std::labs(d - (10000 - selected)) <= 150; });
    })) << "ffprobe: " << ::testing::PrintToString(durations) << ", expected " << 10000 - selected;
    EXPECT_FALSE(session.findWindow("Save")) << "Save asked for a name";
}

// A selection held and dragged along its own timeline moves there (taken out, put in, one step to undo):
// the movie is changed, so closing it asks first; one Undo gives it back as it was, and then closing asks
// nothing.
TEST(EditingUser, ASelectionMovedAlongTheTimelineIsAChangeThatClosingAsksAbout)
{
    Editing editing;
    ASSERT_NO_FATAL_FAILURE(editing.open("moved.mov"));
    auto& session = editing.session;
    const ScreenRect track = editing.track;

    session.click(along(track, 0.2));
    ASSERT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].currentTime"), 2000, 100); }));
    session.drag(along(track, 0.2), along(track, 0.4), "shift");
    ASSERT_TRUE(session.waitUntil([&] {
        return near(session.get("movies[1].selectionDuration"), 2000, 250);
    })) << "selection "
        << session.get("movies[1].selectionDuration");
    ASSERT_EQ(session.get("movies[1].modified"), "false");

    // Pressed inside the selection and held, then dragged later along the timeline and let go.
    session.moveMouse(along(track, 0.3));
    session.mouseDown(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    for (double p = 0.32; p <= 0.76; p += 0.04) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        session.moveMouse(along(track, p));
    }
    session.mouseUp(1);
    // It lands later in the movie (where exactly depends on how the drop snaps to the marks near it).
    ASSERT_TRUE(session.waitUntil([&] {
        return std::strtol(session.get("movies[1].selectionStart").c_str(), nullptr, 10) >= 4000;
    })) << "selection "
        << session.get("movies[1].selectionStart") << ": the selection did not move";
    EXPECT_EQ(session.get("movies[1].duration"), "10000");
    EXPECT_TRUE(session.becomes("movies[1].modified", "true"));

    // Closing asks; Cancel keeps it open.
    session.key("ctrl+w");
    auto sheet = session.waitForSheet(editing.window);
    ASSERT_TRUE(sheet) << "the moved movie closed without a question";
    session.key("Escape");
    ASSERT_TRUE(session.waitUntil([&] { return !session.waitForSheet(editing.window, 0.2); }, 10));
    ASSERT_TRUE(session.activate(editing.window));
    session.key("ctrl+z");
    ASSERT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].selectionStart"), 2000, 250); }))
        << "after undo: selection " << session.get("movies[1].selectionStart");
    // Undone, it is the movie as it was: closing asks nothing.
    session.key("ctrl+w");
    EXPECT_TRUE(session.waitUntil([&] { return session.findWindows("moved.mov").empty(); }, 20))
        << "closing the movie undone to how it was still asked";
}

TEST(EditingUser, ASavedOrReopenedMovieShowsThePictureOfItsTime)
{
    Editing editing;
    ASSERT_NO_FATAL_FAILURE(editing.open("colours.mov"));
    auto& session = editing.session;
    const ScreenRect track = editing.track;
    const XWindowID window = editing.window;
    session.click(along(track, 0.7));
    ASSERT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].currentTime"), 7000, 150); }));

    // The middle of the picture is blue at 7 s (red before 5 s).
    auto showsBlue = [&](XWindowID w) {
        ScreenRect picture = session.waitForControl(w, "Movie", "image");
        if (picture.isEmpty())
            return false;
        auto c = session.meanColour({ picture.center().x - 10, picture.center().y - 10, 20, 20 });
        return c[2] > 150 && c[0] < 80;
    };
    EXPECT_TRUE(session.waitUntil([&] { return showsBlue(window); }));

    // Save As under another name: the window is the saved movie's, at the same time and picture.
    ASSERT_TRUE(session.openWindow(window, "ctrl+shift+s", "Save"));
    session.type("saved");
    session.key("Return");
    auto saved = session.waitForWindow("saved.mov", 30);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].currentTime"), 7000, 150); }))
        << session.get("movies[1].currentTime");
    EXPECT_TRUE(session.waitUntil([&] { return showsBlue(saved); })) << "the picture after Save As";

    // Closed and opened again: it comes back at its time, with that time's picture.
    ASSERT_TRUE(session.activate(saved));
    session.key("ctrl+w");
    ASSERT_TRUE(session.waitUntil([&] { return !session.findWindow("saved.mov"); }));
    session.startPlayer({ (session.home() / "saved.mov").string() });
    auto reopened = session.waitForWindow("saved.mov", 30);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(session.waitUntil([&] { return near(session.get("movies[1].currentTime"), 7000, 150); }))
        << session.get("movies[1].currentTime");
    EXPECT_TRUE(session.waitUntil([&] { return showsBlue(reopened); })) << "the picture when reopened";
}

} // namespace
