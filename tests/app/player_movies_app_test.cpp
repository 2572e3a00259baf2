// What the real program shows of the movies it opens, asked over its socket or with movara-script: the
// span of the timeline of a movie with chapters, the commands a stream leaves out, the sound track of the
// user's language, the About panel's version, and the capture profile's measure.
#include "player_user.h"
#include "stream_servers.h"

#include "app/request_server.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace {

using namespace movara::apptest;
namespace fs = std::filesystem;
using Dict = HXPropertyList::Dictionary;
using Array = HXPropertyList::Array;

const std::string kScript = std::string(MOVARA_BUNDLE_DIR) + "/bin/movara-script";

// The player window's status of the only movie document, once `ready` holds for it.
Dict playerWindowWhen(PlayerUser& user, const std::function<bool(const Dict&)>& ready)
{
    Dict last;
    user.documentsWhen([&](const Array& docs) {
        for (const auto& doc : docs)
            if (doc["kind"].stringValue() == "movie") {
                last = doc["playerWindow"].dictionaryValue();
                return ready(last);
            }
        return false;
    });
    return last;
}

double number(const Dict& d, const char* key)
{
    auto it = d.find(key);
    return it == d.end() ? -1 : it->second.realValue();
}

// The menu item of `action` as the program's menu bar shows it now.
HXPropertyList menuItem(PlayerUser& user, const std::string& action)
{
    auto reply = user.request("menuItem", { { "action", HXPropertyList(action) } });
    return reply ? *reply : HXPropertyList();
}

// A movie with three chapters of two seconds each, made by ffmpeg: the player shows the whole movie on the
// timeline and counts the time from the movie's start. Saved again by the player with the chapter mode that
// asks to be played by chapter, it shows the current chapter only.
TEST(PlayerMoviesAppTest, AMovieWithChaptersShowsAllOfItUnlessItAsksToBePlayedByChapter)
{
    PlayerUser user;
    auto plain = user.folder() / "chapters.mov";
    ASSERT_TRUE(movara::test::makeChapteredMovie(plain, { "One", "Two", "Three" }, 2));
    auto byChapter = user.folder() / "by chapter.mov";
    {
        HXError error;
        auto movie = MVMovie::movieWithFile(plain.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        EXPECT_EQ(MVMovieChapterMode(*movie), MVMovieChapterModeNone) << "ffmpeg's file names no mode";
        MVMovieSetChapterMode(*movie, MVMovieChapterModeClip);
        ASSERT_TRUE(movie->writeToFile(byChapter.string(), {}, &error)) << error.localizedDescription();
    }
    struct Case {
        const char* name;
        fs::path file;
        double start, duration; // of the timeline, in seconds
        const char* outerActions[2];
    };
    const Case cases[] = {
        { "as one movie", plain, 0, 6, { "gotoBeginning:", "gotoEnd:" } },
        { "by chapter", byChapter, 0, 2, { "gotoBeginningOfChapter:", "gotoNextChapter:" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = user.start({ c.file.string() });
        auto status = playerWindowWhen(user, [](const Dict& s) { return s.count("timelineDuration") > 0; });
        EXPECT_NEAR(number(status, "timelineStart"), c.start, 0.01);
        EXPECT_NEAR(number(status, "timelineDuration"), c.duration, 0.01);
        const auto& actions = status["transportActions"].arrayValue();
        ASSERT_EQ(actions.size(), 5u);
        EXPECT_EQ(actions[0].stringValue(), c.outerActions[0]);
        EXPECT_EQ(actions[4].stringValue(), c.outerActions[1]);
        user.quit(pid);
    }
}

// A live stream (HLS from a loopback server, its playlist still growing) cannot be saved: Save and Save
// As are disabled for it, while a movie file is saved as usual.
TEST(PlayerMoviesAppTest, SaveIsDisabledForALiveStream)
{
    if (!movara::test::haveProgram("python3"))
        GTEST_SKIP() << "python3 serves the stream";
    PlayerUser user;
    movara::test::TempDir site;
    movara::test::ServerProcess encoder({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-re", "-f", "lavfi",
        "-i", "testsrc=size=160x120:rate=25:duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-g",
        "25", "-pix_fmt", "yuv420p", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "event",
        (site / "live.m3u8").string() });
    for (int i = 0; i < 200 && !fs::exists(site / "live2.ts"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(site / "live2.ts"));
    movara::test::RangeServer http(site.path());
    ASSERT_GT(http.port, 0);
    auto file = user.folder() / "file.mov";
    makeTestMovie(file);

    struct Case {
        const char* name;
        std::string location;
        bool saveable;
    };
    const Case cases[] = {
        { "a movie file", file.string(), true },
        { "a live stream", http.url("live.m3u8"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = user.start({ c.location });
        // Once the movie plays (its duration known or its stream begun), its commands are settled.
        playerWindowWhen(
            user, [](const Dict& s) { return s.count("visible") && s.at("visible").boolValue(); });
        HXPropertyList save;
        for (int i = 0; i < 100; ++i) {
            save = menuItem(user, "saveDocument:");
            if (save.contains("enabled") && save["enabled"].boolValue() == c.saveable)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(save.contains("enabled")) << save.toXML();
        EXPECT_EQ(save["enabled"].boolValue(), c.saveable);
        EXPECT_EQ(menuItem(user, "saveDocumentAs:")["enabled"].boolValue(), c.saveable);
        user.quit(pid);
    }
}

// A movie with an English and a French sound track (made by ffmpeg, the English one first and enabled)
// opens with the sound of the user's language, as LANG and LANGUAGE say; a language the movie lacks keeps
// the movie's own choice.
TEST(PlayerMoviesAppTest, AMovieOpensInTheLanguageOfTheUser)
{
    PlayerUser user;
    auto path = user.folder() / "two languages.mov";
    auto made = movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-f",
        "lavfi", "-i", "sine=frequency=880:duration=2", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v",
        "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
        "language=fra", path.string() });
    ASSERT_EQ(made.status, 0);

    struct Case {
        const char* lang;
        const char* language;
        const char* playing; // the language of the sound track that plays
    };
    const Case cases[] = {
        { "fr_FR.UTF-8", "", "French" }, { "en_US.UTF-8", "", "English" },
        { "en_GB.UTF-8", "de:fr", "French" }, // the list first: German is not there, French is
        { "de_DE.UTF-8", "", "English" }, // no German: the movie's own choice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.language);
        pid_t pid = user.start({ path.string() },
            { std::string("LANG=") + c.lang, std::string("LANGUAGE=") + c.language,
                "LC_ALL=", "LC_MESSAGES=", "MOVARA_SILENT_AUDIO=1" });
        ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);
        auto enabled = movara::test::runCommand({ kScript, "get", "movies[1].tracks[*].trackEnabled" });
        auto languages = movara::test::runCommand({ kScript, "get", "movies[1].tracks[*].trackLanguage" });
        ASSERT_EQ(enabled.status, 0);
        ASSERT_EQ(languages.status, 0);
        // Tracks: the picture, then the two sounds.
        EXPECT_EQ(enabled.output,
            std::string("[true, ")
                + (std::strcmp(c.playing, "English") == 0 ? "true, false]\n" : "false, true]\n"))
            << languages.output;
        user.quit(pid);
    }
}

// The About panel says the project's version (written into the bundle at build time) and the media
// layer's, and the copyright.
TEST(PlayerMoviesAppTest, TheAboutPanelShowsTheProjectsVersion)
{
    PlayerUser user;
    pid_t pid = user.start({ "--featured-movie=no" });
    user.documentsOnceRunning();
    // The panel is modal: the request that shows it is answered once it is closed.
    std::thread showing([&] {
        user.request("performAction", { { "action", HXPropertyList("orderFrontAboutPanel:") } });
    });
    auto answered = user.answerAlert("OK");
    showing.join();
    ASSERT_TRUE(answered && !answered->contains(MVPRequestErrorKey)) << (answered ? answered->toXML() : "");
    EXPECT_EQ((*answered)["message"].stringValue(), "Movara Player");
    std::string text = (*answered)["informativeText"].stringValue();
    // 1.0.0 shows as "1", 1.2.0 as "1.2", 1.2.3 as "1.2.3".
    std::string version = MOVARA_PROJECT_VERSION;
    while (version.size() > 2 && version.compare(version.size() - 2, 2, ".0") == 0)
        version.resize(version.size() - 2);
    EXPECT_NE(text.find("Version " + version + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Engineering Build"), std::string::npos) << text;
    EXPECT_NE(
        text.find("Media layer " + std::string(MOVARA_PROJECT_VERSION) + " (FFmpeg "), std::string::npos)
        << text;
    EXPECT_NE(text.find("Copyright"), std::string::npos) << text;
    user.quit(pid);
}

// With the capture profile switched on, a new recording window is measured: the results file gets the
// elapsed seconds and microseconds and the processor load, and the player quits.
TEST(PlayerMoviesAppTest, TheCaptureProfileMeasuresANewRecordingThenQuits)
{
    PlayerUser user;
    // The results path is the variable's first word: what follows a blank is not part of it.
    auto results = user.folder() / "capture-results";
    pid_t pid = user.start({ "--featured-movie=no" },
        { "MOVIEPLAYERCAPTUREPROFILE=1", "MOVIEPLAYERRESULTSPATH=" + results.string() + " ignored" });
    user.documentsOnceRunning();
    ASSERT_TRUE(user.request("performAction", { { "action", HXPropertyList("newCaptureWithTemplate:") } }));
    EXPECT_EQ(user.waitForExit(pid, 30), 0);
    std::string bytes = movara::test::readFile(results);
    ASSERT_EQ(bytes.size(), 12u);
    int32_t seconds = 0, microseconds = 0;
    float load = -1;
    std::memcpy(&seconds, bytes.data(), 4);
    std::memcpy(&microseconds, bytes.data() + 4, 4);
    std::memcpy(&load, bytes.data() + 8, 4);
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 30);
    EXPECT_GE(microseconds, 0);
    EXPECT_LT(microseconds, 1000000);
    EXPECT_GE(load, 0.0f);
}

} // namespace
