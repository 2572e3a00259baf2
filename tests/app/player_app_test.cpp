// The real movara-player program, started headless with its own user folders.
#include "player_user.h"

#include "app/recent_documents.h"
#include "app/request_server.h"

#include "platform/basekit/property_list.h"
#include "platform/basekit/user_defaults.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace movara::apptest;
using movara::test::TempDir;
using Dict = HXPropertyList::Dictionary;
using Array = HXPropertyList::Array;

// Forwards to makeTestMovie, whose ASSERT on ffmpeg's exit status only returns from that void
// helper, so a failed movie does not stop the calling test by itself.
void makeMovie(const fs::path& path)
{
    makeTestMovie(path);
}

// Returns the file-name part of each document's `key` entry, in list order: "/tmp/u/a.mov" becomes
// "a.mov", so folder paths never enter the comparisons.
std::vector<std::string> names(const Array& docs, const char* key = "movieFileName")
{
    std::vector<std::string> result;
    for (auto& d : docs)
        result.push_back(fs::path(d[key].stringValue()).filename().string());
    return result;
}

// Each case starts the player with nothing to open and counts its documents; on a first launch the
// one document is the featured movie, marked "reelspot".
TEST(PlayerAppTest, WhatOpensAtLaunchWithNothingToOpen)
{
    // `documents` is the expected count; `featured` is what the first document's "reelspot" flag
    // must be, and is checked only when that count is not zero.
    struct Case {
        const char* name;
        Dict preferences;
        Dict mediaKeys;
        int documents;
        bool featured;
    };
    const Case cases[] = {
        { "first launch", {}, {}, 1, true },
        { "preference off", { { "GeneralPreferenceShowReelspotMovieAutomatically", HXPropertyList(false) } },
            {}, 0, false },
        { "featured movie disabled", {},
            { { "MVPlayerReelspot", HXPropertyList(Array { HXPropertyList("disable") }) } }, 0, false },
        { "empty window", {},
            { { "MVPlayerLaunchWithEmptyWindow", HXPropertyList(Array { HXPropertyList("enable") }) },
                { "MVPlayerReelspot", HXPropertyList(Array { HXPropertyList("enable") }) } },
            1, false },
    };
    // A new PlayerUser per case gives fresh folders, so one case's preferences or media keys never
    // reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerUser user;
        // An empty dictionary writes no file at all, so the program sees the same defaults as on a
        // first launch.
        if (!c.preferences.empty())
            user.setPreferences(c.preferences);
        if (!c.mediaKeys.empty())
            user.setMediaKeys(c.mediaKeys);
        pid_t pid = user.start({});
        auto docs = user.documentsOnceRunning();
        // ASSERT ends the case before docs[0] is read when the count differs.
        ASSERT_EQ(int(docs.size()), c.documents);
        if (c.documents) {
            EXPECT_EQ(docs[0]["reelspot"].boolValue(), c.featured);
            if (c.featured) {
                EXPECT_EQ(names(docs)[0], "tvbutton.mov");
            }
        }
        user.quit(pid);
    }
}

// A player that is already running takes the files of any later start, and the later program exits
// with status 0 instead of staying up as a second player.
TEST(PlayerAppTest, ASecondStartHandsItsFilesToTheFirst)
{
    PlayerUser user;
    for (auto n : { "a.mov", "b.mov", "c.mov" })
        makeMovie(user.folder() / n);
    pid_t first = user.start({ (user.folder() / "a.mov").string() });
    // documentsWhen polls for up to 30 seconds; on timeout it returns the last list, so the
    // failure shows what was open.
    EXPECT_EQ(names(user.documentsWhen([](const Array& d) { return d.size() == 1; })),
        (std::vector<std::string> { "a.mov" }));

    // New players by default; a relative path is resolved in the second program's folder.
    auto cwd = fs::current_path();
    // The started program inherits the working directory, so it is switched only around start()
    // and put back at once for the rest of the test.
    fs::current_path(user.folder());
    pid_t second = user.start({ "b.mov" });
    fs::current_path(cwd);
    EXPECT_EQ(user.waitForExit(second, 30), 0);
    EXPECT_EQ(names(user.documentsWhen([](const Array& d) { return d.size() == 2; })),
        (std::vector<std::string> { "a.mov", "b.mov" }));

    // A file that is already open opens nothing more.
    pid_t again = user.start({ (user.folder() / "a.mov").string() });
    EXPECT_EQ(user.waitForExit(again, 30), 0);
    // The pause lets the first player act on the handed-over path before the count is taken;
    // counting at once could miss a wrongly added third document.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(user.documentsOnceRunning().size(), 2u);

    // Replacing instead of a new player: the front player shows the new file.
    ASSERT_TRUE(user.request("open",
        { { "items", HXPropertyList(Array { HXPropertyList((user.folder() / "c.mov").string()) }) },
            { "newPlayer", HXPropertyList(false) } }));
    // Waits until some document shows c.mov, whichever player it is in.
    auto docs = user.documentsWhen([](const Array& d) {
        return std::any_of(d.begin(), d.end(), [](const HXPropertyList& x) {
            return fs::path(x["movieFileName"].stringValue()).filename() == "c.mov";
        });
    });
    // Still two documents, with c.mov once: a player's file was replaced rather than a third
    // player added.
    EXPECT_EQ(docs.size(), 2u);
    auto shown = names(docs);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "c.mov"), 1);
    user.quit(first);
}

// An export-session file that flattens a movie that does not exist: a job that runs and then fails.
bool writeFlattenSession(PlayerUser& user, const std::filesystem::path& session)
{
    // The input names missing.mov, which is never created, so the job is queued and then fails.
    // Returns writeToFile's result for the caller to ASSERT on.
    return HXPropertyList(Dict { { "MVExpType", HXPropertyList("Flatten") },
                              { "MVExpMovieIn", HXPropertyList((user.folder() / "missing.mov").string()) },
                              { "MVExpNameOut", HXPropertyList((user.folder() / "out.mov").string()) },
                              { "description", HXPropertyList("Flattening") } })
        .writeToFile(session.string());
}

TEST(PlayerAppTest, ExportSessionFilesBecomeJobs)
{
    PlayerUser user;
    auto session = user.folder() / "job.exportSession";
    ASSERT_TRUE(writeFlattenSession(user, session));
    auto broken = user.folder() / "broken.exportSession";
    // A property list cut off mid-key, which cannot be parsed.
    movara::test::writeFile(broken, "<plist><dict><key>MVExpType");

    pid_t pid = user.start({ session.string() });
    auto docs = user.documentsWhen([](const Array& d) { return d.size() == 1; });
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["kind"].stringValue(), "processing");
    EXPECT_EQ(docs[0]["jobCount"].integerValue(), 1);

    // A broken one is reported in an alert and queues nothing.
    ASSERT_TRUE(
        user.request("open", { { "items", HXPropertyList(Array { HXPropertyList(broken.string()) }) } }));
    // answerAlert retries for about ten seconds until a reply without an error key; without one it
    // returns the last error reply, which the next check rejects.
    auto answered = user.answerAlert("OK");
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->contains(MVPRequestErrorKey));
    docs = user.documentsOnceRunning();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["jobCount"].integerValue(), 1);
    // Quitting while the job may still run asks first; answering "Quit" ends its worker with the player.
    ASSERT_TRUE(user.request("quit"));
    int status = -1;
    for (int i = 0; i < 300 && status == -1; ++i) {
        user.request("answerAlert", { { "button", HXPropertyList("Quit") } });
        status = user.waitForExit(pid, 0.1);
    }
    EXPECT_EQ(status, 0);
}

TEST(PlayerAppTest, QuitWritesTheUserDefaults)
{
    PlayerUser user;
    pid_t pid = user.start({});
    user.documentsOnceRunning();
    user.quit(pid);
    // The same file that PlayerUser::storedDefaults reads.
    auto stored = HXPropertyList::readFromFile(
        (user.config() / (std::string(HXUserDefaults::defaultIdentifier) + ".plist")).string());
    ASSERT_TRUE(stored);
    // The preferences' first-launch values were stored.
    EXPECT_TRUE((*stored)["GeneralPreferenceOpenMoviesInNewPlayers"].isBoolean());
}

TEST(PlayerAppTest, QuitSignalsRunTheQuitAndKeepTheRecentItems)
{
    // Each signal gets a fresh user and player, so every recent-items check reads only that run's
    // defaults.
    for (int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(number));
        PlayerUser user;
        makeMovie(user.folder() / "a.mov");
        pid_t pid = user.start({ (user.folder() / "a.mov").string() });
        ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);
        ASSERT_EQ(kill(pid, number), 0);
        // waitForExit reports a death by signal as 128 plus its number (see the SIGKILL test), so
        // 0 means the program ran its own quit.
        EXPECT_EQ(user.waitForExit(pid, 30), 0); // the program's own quit, not death by the signal
        EXPECT_TRUE(user.recentItemsName("a.mov"));
    }
}

TEST(PlayerAppTest, ASignalQuitWithoutADisplayAnswersWhatTheQuitAsks)
{
    // A job that may still run makes the quit ask whether to stop it; nobody can answer without a display.
    PlayerUser user;
    auto session = user.folder() / "job.exportSession";
    ASSERT_TRUE(writeFlattenSession(user, session));
    pid_t pid = user.start({ session.string() });
    ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(user.waitForExit(pid, 30), 0);
    // storedDefaults returns an empty list when no file exists, so a dictionary here shows the
    // quit wrote the defaults.
    EXPECT_TRUE(user.storedDefaults().isDictionary());
}

TEST(PlayerAppTest, ASignalQuitsWhileAnAlertWaitsForAnAnswer)
{
    // A movie whose chunk table claims more than its atom holds opens with a warning nobody answers.
    PlayerUser user;
    makeMovie(user.folder() / "good.mov");
    std::string bytes = movara::test::readFile(user.folder() / "good.mov");
    // After the atom's four-byte type come the version byte and three flag bytes, so offset 8 is
    // the top byte of the chunk-offset count. Setting it to 0x40 makes the count at least
    // 0x40000000 entries, far more than the atom holds.
    size_t stco = bytes.find("stco");
    ASSERT_NE(stco, std::string::npos);
    bytes[stco + 8] = 0x40;
    movara::test::writeFile(user.folder() / "damaged.mov", bytes);
    pid_t pid = user.start({ (user.folder() / "damaged.mov").string() });
    std::optional<HXPropertyList> shown;
    // The button "-" matches no alert's button. A "has no button" error means an alert is up, and
    // the same error text carries that alert's message. Up to 300 tries, 100 ms apart.
    for (int i = 0; i < 300; ++i) {
        // An alert is up when it answers that it has no such button.
        shown = user.request("answerAlert", { { "button", HXPropertyList("-") } });
        if (shown && (*shown)[MVPRequestErrorKey].stringValue().find("has no button") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown);
    ASSERT_NE((*shown)[MVPRequestErrorKey].stringValue().find("might not play smoothly"), std::string::npos)
        << shown->toXML();
    // The alert is still unanswered when the signal arrives; the quit must end the program anyway
    // and keep the recent items.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(user.waitForExit(pid, 30), 0);
    EXPECT_TRUE(user.recentItemsName("damaged.mov"));
}

// A movie whose video track names a format no decoder here reads (its sample description patched to a
// made-up code) opens in the real program with the playback-problems alert: Continue keeps it open, Close
// closes it. The same file with its real format opens without one.
TEST(PlayerAppTest, AnUndecodableVideoTrackOpensWithThePlaybackProblemsAlert)
{
    PlayerUser user;
    auto good = user.folder() / "good.mov";
    // ffmpeg stores MJPEG video in a .mov under the sample format "jpeg", which the ASSERT below
    // checks.
    auto made = movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
        "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "mjpeg", "-c:a",
        "aac", good.string() });
    ASSERT_EQ(made.status, 0) << made.output;
    std::string bytes = movara::test::readFile(good);
    // In stsd, the type is followed by four bytes of version and flags, four of entry count and
    // four of the first entry's size, so offset 16 is that entry's format. The replacement keeps
    // the file's length, so every other offset stays valid.
    size_t stsd = bytes.find("stsd");
    ASSERT_NE(stsd, std::string::npos);
    ASSERT_EQ(bytes.substr(stsd + 16, 4), "jpeg") << "the video track's description comes first";
    auto bad = user.folder() / "undecodable.mov";
    movara::test::writeFile(bad, bytes.substr(0, stsd + 16) + "xvqz" + bytes.substr(stsd + 20));

    struct Case {
        const char* name;
        fs::path file;
        const char* answer; // none: no alert is expected
        size_t documentsAfter;
    };
    const Case cases[] = {
        { "real format", good, nullptr, 1 },
        { "unknown format, Continue", bad, "Continue", 1 },
        { "unknown format, Close", bad, "Close", 0 },
    };
    // One user serves all cases; each case quits its player before the next one starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = user.start({ c.file.string() });
        ASSERT_EQ(user.documentsWhen([](const Array& d) { return d.size() == 1; }).size(), 1u);
        std::optional<HXPropertyList> answered;
        // Without an alert the request says none is shown; with one, it takes the answer.
        for (int i = 0; i < (c.answer ? 100 : 15); ++i) {
            answered = user.request("answerAlert", { { "button", HXPropertyList(c.answer ? c.answer : "-") } });
            // Any reply that is not "No alert…" ends the loop: the alert was answered, or some
            // other error came.
            if (answered && !(*answered)[MVPRequestErrorKey].stringValue().starts_with("No alert"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(answered);
        if (c.answer) {
            EXPECT_FALSE(answered->contains(MVPRequestErrorKey)) << answered->toXML();
            EXPECT_NE((*answered)["message"].stringValue().find("might not play smoothly"), std::string::npos)
                << answered->toXML();
        } else {
            EXPECT_EQ((*answered)[MVPRequestErrorKey].stringValue(), "No alert is shown.");
        }
        // documentsWhen returns on timeout too, so the size is compared again; with Close the
        // count must fall to 0.
        EXPECT_EQ(user.documentsWhen([&](const Array& d) { return d.size() == c.documentsAfter; }).size(),
            c.documentsAfter);
        user.quit(pid);
    }
}

TEST(PlayerAppTest, AKilledPlayerKeepsTheChangesOfASecondAgo)
{
    PlayerUser user;
    makeMovie(user.folder() / "b.mov");
    pid_t pid = user.start({});
    user.documentsOnceRunning();
    ASSERT_TRUE(user.request("open",
        { { "items", HXPropertyList(Array { HXPropertyList((user.folder() / "b.mov").string()) }) },
            { "newPlayer", HXPropertyList(true) } }));
    user.documentsWhen([](const Array& d) {
        return std::any_of(d.begin(), d.end(), [](const HXPropertyList& x) {
            return fs::path(x["movieFileName"].stringValue()).filename() == "b.mov";
        });
    });
    // The change is on disk within about a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // 128 + SIGKILL is how waitForExit reports the kill, unlike the 0 of a handled quit.
    EXPECT_EQ(user.waitForExit(pid, 30), 128 + SIGKILL);
    EXPECT_TRUE(user.recentItemsName("b.mov"));
}

TEST(PlayerAppTest, ScreenshotOfTheFeaturedMovie)
{
    PlayerUser user;
    auto shot = user.folder() / "shot.png";
    // With --screenshot the program writes the file and exits by itself, so the test only waits.
    pid_t pid = user.start({ "--screenshot", shot.string() });
    ASSERT_EQ(user.waitForExit(pid, 60), 0);
    auto bytes = movara::test::readFile(shot);
    ASSERT_GT(bytes.size(), 8u);
    // The eight-byte PNG signature; the explicit length keeps the byte count exact.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // ffprobe printing a width and height shows the file decodes as an image, not just that its
    // header is right.
    auto probe = movara::test::runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=width,height",
        "-of", "csv=p=0", shot.string() });
    EXPECT_EQ(probe.status, 0);
    EXPECT_FALSE(probe.output.empty());
}

TEST(PlayerAppTest, LaunchProfileMeasuresThenQuits)
{
    PlayerUser user;
    auto results = user.folder() / "launch.plist";
    // The profile's variables make the program measure its launch, write the results list and quit
    // without a request.
    pid_t pid
        = user.start({}, { "MOVIEPLAYERLAUNCHPROFILE=1", "MOVIEPLAYERRESULTSPATH=" + results.string() });
    ASSERT_EQ(user.waitForExit(pid, 60), 0);
    auto written = HXPropertyList::readFromFile(results.string());
    ASSERT_TRUE(written);
    EXPECT_GT((*written)["launch_resident_memory"].integerValue(), 0);
}

TEST(PlayerAppTest, BadCommandLinesAreRefused)
{
    PlayerUser user;
    pid_t pid = user.start({ "--no-such-option" });
    // An unknown option ends the program with status 2 before it opens anything.
    EXPECT_EQ(user.waitForExit(pid, 30), 2);
}

} // namespace
