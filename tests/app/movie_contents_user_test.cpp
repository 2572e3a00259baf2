// What a movie holds, under a person's hands on a desktop of the test's own: the chapters of a movie made by
// ffmpeg on the timeline, a link under a line of text, and the sound of the person's language.
#include "user_session.h"

#include "stream_servers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using movara::test::UserSession;

// The timeline's playhead: the slider's value indicator where the window's accessibility tree puts it.
movara::test::ScreenRect playheadOf(UserSession& session, movara::test::XWindowID window)
{
    auto elements = session.controls(window);
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].role == "slider")
            for (size_t j = i + 1; j < elements.size() && elements[j].depth > elements[i].depth; ++j)
                if (!elements[j].frame.isEmpty())
                    return elements[j].frame;
    return {};
}

// A movie with three chapters of four seconds each, made by ffmpeg: its timeline spans the whole movie, so
// the playhead dragged to the timeline's right end goes to the movie's end, not the first chapter's.
TEST(MovieContentsUser, TheTimelineOfAMovieWithChaptersSpansTheWholeMovie)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto movie = session.home() / "chapters.mov";
    ASSERT_TRUE(movara::test::makeChapteredMovie(movie, { "One", "Two", "Three" }, 4));
    auto window = session.startPlayerWithMovie(movie);
    ASSERT_TRUE(window);
    movara::test::ScreenRect knob;
    ASSERT_TRUE(session.waitUntil([&] { return !(knob = playheadOf(session, window)).isEmpty(); }))
        << "no playhead in the window's controls";
    auto right = movara::test::ScreenPoint { session.frame(window).x + session.frame(window).width - 2,
        knob.center().y };
    session.drag(knob.center(), right, {}, 20);
    EXPECT_TRUE(session.waitUntil([&] {
        return std::atoi(session.get("movies[1].currentTime").c_str()) > 11000;
    })) << "the playhead stopped at "
        << session.get("movies[1].currentTime") << " ms";
}

// A 30-second movie made by ffmpeg whose text track shows one line with a link to `target` under it, all the
// way through, written as `name` in the session's home (empty when it cannot be made). ffmpeg writes the
// line followed by as many filler characters as the link's modifier takes; the filler is then replaced by
// the modifier (start and end character, the URL) and the text's length shortened to the line, so that the
// sample keeps its size and nothing else in the file moves.
std::filesystem::path makeLinkedMovie(UserSession& session, const std::string& name, const std::string& target)
{
    const std::string line = "Follow the link";
    const size_t modifierSize = 8 + 4 + 1 + target.size() + 1;
    const std::string filler(modifierSize, '#');
    auto subtitles = session.home() / (name + ".srt");
    movara::test::writeFile(subtitles, "1\n00:00:00,000 --> 00:00:30,000\n" + line + filler + "\n");
    if (target.size() > 255)
        return {};
    auto movie = session.makeMovie(name,
        { .seconds = 30, .size = "320x240", .soundRate = 0, .keyFramesOnly = false,
            .inputs = { "-i", subtitles.string() }, .arguments = { "-map", "0:v", "-map", "1:s", "-c:s", "mov_text" } });
    if (movie.empty())
        return {};
    std::string bytes = movara::test::readFile(movie);
    size_t at = bytes.find(line + filler);
    if (at == std::string::npos || at < 2 || bytes.find(line + filler, at + 1) != std::string::npos)
        return {};
    bytes[at - 2] = 0;
    bytes[at - 1] = char(line.size());
    std::string modifier = { 0, 0, char(modifierSize >> 8), char(modifierSize & 0xFF), 'h', 'l', 'n', 'k', 0, 0, 0, char(line.size()),
        char(target.size()) };
    modifier += target;
    modifier += '\0'; // no alternative text
    bytes.replace(at + line.size(), modifierSize, modifier);
    movara::test::writeFile(movie, bytes);
    return movie;
}

// The player shows text tracks (they are subtitles when the preferences say so), starts on `movie` and
// gives back the frame of the movie's picture in its window, empty when the window never shows.
movara::test::ScreenRect startOnLinkedMovie(
    UserSession& session, const fs::path& movie, const std::vector<std::string>& environment = {})
{
    session.setPreferences({ { "GeneralPreferenceShowSubtitles", HXPropertyList(true) } });
    auto window = session.startPlayerWithMovie(movie, environment);
    return window ? session.waitForControl(window, "Movie", "image") : movara::test::ScreenRect {};
}

// A line of a text track with a link to a web page under it: a click on the line hands the page to the
// desktop's opener (a stand-in first on PATH notes what it was given).
TEST(MovieContentsUser, AClickOnALinkedLineOpensItsPage)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    const std::string page = "https://example.org/page.html";
    auto movie = makeLinkedMovie(session, "linked.mov", page);
    ASSERT_FALSE(movie.empty());
    auto bin = session.home() / "bin";
    fs::create_directories(bin);
    auto opened = session.home() / "opened.txt";
    movara::test::writeFile(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    auto picture = startOnLinkedMovie(session, movie, { "PATH=" + bin.string() + ":" + std::getenv("PATH") });
    ASSERT_FALSE(picture.isEmpty()) << "the movie's picture is not in the window's controls";
    // Beside the line nothing is followed; on the line (along the picture's bottom) the link is.
    session.click({ picture.center().x, picture.y + picture.height / 5 });
    EXPECT_FALSE(session.waitUntil([&] { return fs::exists(opened); }, 2));
    session.click({ picture.center().x, picture.y + picture.height - picture.height / 12 });
    EXPECT_TRUE(session.waitUntil([&] { return fs::exists(opened); }));
    EXPECT_EQ(movara::test::readFile(opened), page + "\n");
}

// A line linked to a movie on a web server (here on loopback): a click on the line has the player fetch
// that movie from the server and open it in a window of its own.
TEST(MovieContentsUser, AClickOnALineLinkedToAMovieOnAServerOpensThatMovie)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto next = session.makeMovie("served/next.mov", { .seconds = 2, .soundRate = 0, .keyFramesOnly = false });
    ASSERT_FALSE(next.empty());
    auto served = next.parent_path();
    movara::test::RangeServer server(served);
    ASSERT_NE(server.port, 0) << "python3 serves the movie";
    auto movie = makeLinkedMovie(session, "linked.mov", server.url("next.mov"));
    ASSERT_FALSE(movie.empty());
    auto picture = startOnLinkedMovie(session, movie);
    ASSERT_FALSE(picture.isEmpty()) << "the movie's picture is not in the window's controls";
    session.click({ picture.center().x, picture.y + picture.height - picture.height / 12 });
    EXPECT_TRUE(session.waitForWindow("next.mov")) << "the linked movie did not open";
}

// A movie with an English and a French sound track opens with the French one for a person whose LANG is
// French, and with the English one (the movie's own choice) for one whose language it lacks.
TEST(MovieContentsUser, AMovieOpensWithTheSoundOfThePersonsLanguage)
{
    struct Case {
        const char* lang;
        const char* enabled;
    };
    for (const auto& c :
        { Case { "fr_FR.UTF-8", "[true, false, true]" }, Case { "de_DE.UTF-8", "[true, true, false]" } }) {
        SCOPED_TRACE(c.lang);
        UserSession session;
        ASSERT_TRUE(session.isReady());
        // A second tone, an octave up, for the second language.
        auto movie = session.makeMovie("two languages.mov",
            { .seconds = 2, .size = "64x48", .soundRate = 44100, .keyFramesOnly = false,
                .inputs = { "-f", "lavfi", "-i", "sine=frequency=880:duration=2" },
                .arguments = { "-map", "0:v", "-map", "1:a", "-map", "2:a", "-metadata:s:a:0", "language=eng",
                    "-metadata:s:a:1", "language=fra" } });
        ASSERT_FALSE(movie.empty());
        ASSERT_TRUE(session.startPlayerWithMovie(
            movie, { std::string("LANG=") + c.lang, "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=" }));
        EXPECT_TRUE(session.becomes("movies[1].tracks[*].trackEnabled", c.enabled))
            << session.get("movies[1].tracks[*].trackEnabled");
    }
}

} // namespace
