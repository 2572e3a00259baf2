// What a movie holds, under a person's hands on a desktop of the test's own: the chapters of a movie made by
// ffmpeg on the timeline, a link under a line of text, and the sound of the person's language.
#include "user_session.h"

#include "tests/document/movie_links_test_support.h"

#include "platform/mvkit/movie.h"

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
    session.startPlayer({ "--no-featured-movie", movie.string() });
    auto window = session.waitForWindow("chapters.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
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

// A line of a text track with a link to a web page under it: a click on the line hands the page to the
// desktop's opener (a stand-in first on PATH notes what it was given).
TEST(MovieContentsUser, AClickOnALinkedLineOpensItsPage)
{
    UserSession session;
    ASSERT_TRUE(session.isReady());
    auto base = session.home() / "picture.mov";
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                           "-i", "testsrc=size=320x240:rate=10:duration=30", "-c:v",
                                           "libx264", "-pix_fmt", "yuv420p", base.string() })
                  .status,
        0);
    auto movie = session.home() / "linked.mov";
    const std::string page = "https://example.org/page.html";
    {
        HXError error;
        auto m = MVMovie::movieWithFile(base.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        const std::string line = "Follow the link";
        movara::test::document::addTextTrack(*m,
            std::vector<MVBytes>(
                30, MVMakeTextSample(line, MVMakeTextLinkAtom(0, uint16_t(line.size()), page))));
        ASSERT_TRUE(m->writeToFile(movie.string(), {}, &error)) << error.localizedDescription();
    }
    auto bin = session.home() / "bin";
    fs::create_directories(bin);
    auto opened = session.home() / "opened.txt";
    movara::test::writeFile(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Text tracks are subtitles, shown when the preferences say so.
    session.setPreferences({ { "GeneralPreferenceShowSubtitles", HXPropertyList(true) } });
    session.startPlayer(
        { "--no-featured-movie", movie.string() }, { "PATH=" + bin.string() + ":" + std::getenv("PATH") });
    auto window = session.waitForWindow("linked.mov");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.activate(window));
    auto picture = session.controlFrame(window, "Movie", "image");
    ASSERT_FALSE(picture.isEmpty()) << "the movie's picture is not in the window's controls";
    // Beside the line nothing is followed; on the line (along the picture's bottom) the link is.
    session.click({ picture.center().x, picture.y + picture.height / 5 });
    EXPECT_FALSE(session.waitUntil([&] { return fs::exists(opened); }, 2));
    session.click({ picture.center().x, picture.y + picture.height - picture.height / 12 });
    EXPECT_TRUE(session.waitUntil([&] { return fs::exists(opened); }));
    EXPECT_EQ(movara::test::readFile(opened), page + "\n");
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
        auto movie = session.home() / "two languages.mov";
        ASSERT_EQ(movara::test::runCommand(
                      { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=880:duration=2", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-metadata:s:a:0",
                          "language=eng", "-metadata:s:a:1", "language=fra", movie.string() })
                      .status,
            0);
        session.startPlayer({ "--no-featured-movie", movie.string() },
            { std::string("LANG=") + c.lang, "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=" });
        ASSERT_TRUE(session.waitForWindow("two languages.mov"));
        EXPECT_EQ(session.get("movies[1].tracks[*].trackEnabled"), c.enabled);
    }
}

} // namespace
