// Movie files over HTTP played while they arrive, from a python server on loopback that sends slowly
// and answers ranges: playing starts before the transfer ends, the loaded time grows, seeking into the
// loaded part shows the right picture, a header at the end and a seek past the loaded part are fetched
// by range, and a server that stops leaves an error text and a movie that still answers.
#include "audio_capture.h"
#include "decoder_test_support.h"
#include "stream_servers.h"

#include "platform/basekit/notification_center.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_delegate.h"
#include "platform/mvkit/playback/movie_playback.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace movara::test;

namespace {

// A 10 s movie, 160x120 at 10 pictures per second, every picture a key picture, with sound; the
// header at the start (fast start) or at the end.
bool makeMovie(const std::filesystem::path& path, bool headerFirst)
{
    std::vector<std::string> args = { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc=size=160x120:rate=10:duration=10", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=22050:duration=10", "-c:v", "mpeg4", "-g", "1", "-q:v", "4", "-c:a", "aac",
        "-b:a", "32k" };
    if (headerFirst)
        args.insert(args.end(), { "-movflags", "+faststart" });
    args.push_back(path.string());
    return runCommand(args).status == 0 && std::filesystem::exists(path);
}

struct StatusRecorder {
    HXObserverToken token = 0;
    std::vector<std::pair<int64_t, std::string>> statuses; // flags, text
    StatusRecorder()
    {
        token = HXNotificationCenter::defaultCenter().addObserver(
            MVMovieStatusStringPostedNotification, nullptr, [this](const HXNotification& n) {
                const auto& info = n.userInfo();
                statuses.push_back({ info.at(MVMovieStatusFlagsNotificationParameter).integerValue(),
                    info.at(MVMovieStatusStringNotificationParameter).stringValue() });
            });
    }
    ~StatusRecorder() { HXNotificationCenter::defaultCenter().removeObserver(token); }
    std::string lastError() const
    {
        for (auto it = statuses.rbegin(); it != statuses.rend(); ++it)
            if (it->first & MVMovieStatusFlagError)
                return it->second;
        return {};
    }
};

class StreamingHTTPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("ffmpeg") || !haveProgram("python3"))
            GTEST_SKIP() << "ffmpeg and python3 are needed";
        ASSERT_TRUE(makeMovie(dir / "fast.mov", true));
        ASSERT_TRUE(makeMovie(dir / "late.mov", false));
        size = int64_t(std::filesystem::file_size(dir / "fast.mov"));
        frames = ffmpegFrameHashes((dir / "fast.mov").string());
        ASSERT_EQ(frames.size(), 100u);
    }

    // Opens `name` from a server sending the whole file in about `seconds`.
    std::shared_ptr<MVMovie> open(const std::string& name, double seconds)
    {
        server = std::make_unique<RangeServer>(dir.path(), double(size) / seconds);
        EXPECT_GT(server->port, 0);
        HXError error;
        auto m = MVMovie::movieWithURL(*HXURL::URLWithString(server->url(name)), &error);
        EXPECT_TRUE(m) << error.localizedDescription();
        return m;
    }

    static int64_t seconds(const MVMovie& m, double s) { return int64_t(s * m.timeScale()); }
    static std::string shownPicture(MVMoviePlayback& playback)
    {
        const auto& pictures = playback.player().presentedPictures();
        if (pictures.empty() || !pictures[0].picture.frame)
            return {};
        return pictureMD5(pictures[0].picture.frame->avFrame());
    }

    TempDir dir;
    int64_t size = 0;
    std::vector<FrameLine> frames;
    std::unique_ptr<RangeServer> server;
};

} // namespace

TEST_F(StreamingHTTPTest, PlaysBeforeTheTransferEndsWhileTheLoadedTimeGrows)
{
    auto m = open("fast.mov", 8);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->movieType(), MVMovieTypeLoading);
    ASSERT_TRUE(runLoopUntil([&] { return m->loadState() >= MVMovieLoadStatePlayable; }, 20));
    EXPECT_LT(m->loadState(), MVMovieLoadStateComplete);
    EXPECT_LT(m->maxTimeLoaded().timeValue, m->durationValue());

    auto playback = MVMoviePlayback::playbackForMovie(m, silentOptions());
    m->play();
    std::set<int64_t> loaded;
    bool playedWhileLoading = false;
    runLoopUntil(
        [&] {
            loaded.insert(m->maxTimeLoaded().timeValue);
            if (m->loadState() < MVMovieLoadStateComplete && m->currentTime().timeValue > seconds(*m, 1))
                playedWhileLoading = true;
            return m->loadState() == MVMovieLoadStateComplete;
        },
        30);
    EXPECT_TRUE(playedWhileLoading);
    // The load grew in many steps up to the whole movie.
    EXPECT_GE(loaded.size(), 5u);
    EXPECT_EQ(m->maxTimeLoaded().timeValue, m->durationValue());
    EXPECT_EQ(*loaded.rbegin(), m->durationValue());
    m->stop();
}

TEST_F(StreamingHTTPTest, SeekingIntoTheLoadedPartShowsTheRightPicture)
{
    auto m = open("fast.mov", 8);
    ASSERT_TRUE(m);
    auto playback = MVMoviePlayback::playbackForMovie(m, silentOptions());
    ASSERT_TRUE(runLoopUntil([&] { return m->maxTimeLoaded().timeValue >= seconds(*m, 3); }, 20));
    ASSERT_LT(m->loadState(), MVMovieLoadStateComplete);
    m->setCurrentTime(MVMakeTime(seconds(*m, 2.55), m->timeScale()));
    runLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(shownPicture(*playback), frames[25].md5);
}

TEST_F(StreamingHTTPTest, AHeaderAtTheEndAndAPlaceNotLoadedYetAreFetchedByRange)
{
    auto m = open("late.mov", 20);
    ASSERT_TRUE(m);
    auto playback = MVMoviePlayback::playbackForMovie(m, silentOptions());
    // The header comes from the end of the file long before the transfer gets there.
    ASSERT_TRUE(runLoopUntil([&] { return m->loadState() >= MVMovieLoadStatePlayable; }, 10));
    EXPECT_LT(m->maxTimeLoaded().timeValue, seconds(*m, 5));
    // A picture near the end shows long before the transfer from the start reaches it.
    m->setCurrentTime(MVMakeTime(seconds(*m, 8.05), m->timeScale()));
    EXPECT_TRUE(runLoopUntil([&] { return shownPicture(*playback) == frames[80].md5; }, 8));
    EXPECT_LT(m->maxTimeLoaded().timeValue, seconds(*m, 8));
    EXPECT_LT(m->loadState(), MVMovieLoadStateComplete);
}

TEST_F(StreamingHTTPTest, AServerThatStopsLeavesAnErrorTextAndAMovieThatAnswers)
{
    StatusRecorder recorder;
    auto m = open("fast.mov", 10);
    ASSERT_TRUE(m);
    auto playback = MVMoviePlayback::playbackForMovie(m, silentOptions());
    ASSERT_TRUE(runLoopUntil([&] { return m->maxTimeLoaded().timeValue >= seconds(*m, 2); }, 20));
    m->play();
    server->kill();
    double longestPass = 0;
    ASSERT_TRUE(runLoopUntil([&] { return !recorder.lastError().empty(); }, 20, &longestPass));
    EXPECT_NE(recorder.lastError().find("movie"), std::string::npos) << recorder.lastError();
    // Playing stops where the data ends; the movie is still playable up to there.
    EXPECT_TRUE(runLoopUntil([&] { return !m->isPlaying(); }, 20, &longestPass));
    EXPECT_GE(m->loadState(), MVMovieLoadStatePlayable);
    EXPECT_LT(longestPass, 0.5);
    m->setCurrentTime(MVMakeTime(seconds(*m, 1.05), m->timeScale()));
    EXPECT_EQ(shownPicture(*playback), frames[10].md5);
}

// A server that stops sending halfway without closing: the transfer is asked for again up to 4 times
// (after 0.5, 1, 2 and 4 seconds, each try waiting 10 s for data), the display says "Reconnecting…", and
// the movie tells why it stopped, naming the server, the window answering all along. A movie whose
// header is at the start plays up to there; one whose header had not come fails to load.
TEST_F(StreamingHTTPTest, AServerThatStallsHalfwayIsAskedAgainFourTimes)
{
    const struct {
        const char* name;
        bool playable;
    } cases[] = { { "fast.mov", true }, { "late.mov", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / (std::string(c.name) + ".stall"), std::to_string(size / 2));
        StatusRecorder recorder;
        auto m = open(c.name, 0);
        ASSERT_TRUE(m);
        auto playback = MVMoviePlayback::playbackForMovie(m, silentOptions());
        if (c.playable) {
            ASSERT_TRUE(runLoopUntil([&] { return m->loadState() >= MVMovieLoadStatePlayable; }, 10));
            m->play();
        }
        const auto started = std::chrono::steady_clock::now();
        double longestPass = 0;
        ASSERT_TRUE(runLoopUntil(
            [&] { return !recorder.lastError().empty() || m->loadState() == MVMovieLoadStateError; }, 90,
            &longestPass));
        // Five waits of 10 s for data and 7.5 s between the tries.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_GT(took, 45);
        EXPECT_LT(took, 75);
        EXPECT_LT(longestPass, 0.5);
        const std::string error = c.playable ? recorder.lastError() : m->loadError().localizedDescription();
        EXPECT_NE(error.find("no data arrived from the server at 127.0.0.1:" + std::to_string(server->port)),
            std::string::npos)
            << error;
        EXPECT_TRUE(std::any_of(recorder.statuses.begin(), recorder.statuses.end(),
            [](const auto& s) { return s.second.find("Reconnecting") != std::string::npos; }));
        if (c.playable) {
            EXPECT_GE(m->loadState(), MVMovieLoadStatePlayable);
            EXPECT_TRUE(runLoopUntil([&] { return !m->isPlaying(); }, 10));
        }
    }
}

// A server that goes away while a movie arrives and comes back a second later: its connection is
// refused at first, which counts as one try; a later try reaches the server again, the display said
// "Reconnecting…" meanwhile, and the whole movie arrives without an error.
TEST_F(StreamingHTTPTest, AServerThatComesBackASecondLaterIsConnectedAgain)
{
    StatusRecorder recorder;
    auto m = open("fast.mov", 8);
    ASSERT_TRUE(m);
    auto playback = MVMoviePlayback::playbackForMovie(m, silentOptions());
    ASSERT_TRUE(runLoopUntil([&] { return m->maxTimeLoaded().timeValue >= seconds(*m, 2); }, 20));
    const int port = server->port;
    server.reset();
    // Played from where the data ends: the player waits for what the new connection brings.
    m->setCurrentTime(MVMakeTime(m->maxTimeLoaded().timeValue, m->timeScale()));
    m->play();
    runLoopUntil([] { return false; }, 1.0);
    EXPECT_TRUE(recorder.lastError().empty()) << recorder.lastError();
    server = std::make_unique<RangeServer>(dir.path(), 0, port);
    ASSERT_EQ(server->port, port);
    double longestPass = 0;
    EXPECT_TRUE(runLoopUntil([&] { return m->loadState() == MVMovieLoadStateComplete; }, 20, &longestPass));
    EXPECT_LT(longestPass, 0.5);
    EXPECT_TRUE(recorder.lastError().empty()) << recorder.lastError();
    EXPECT_TRUE(std::any_of(recorder.statuses.begin(), recorder.statuses.end(),
        [](const auto& s) { return s.second.find("Reconnecting") != std::string::npos; }));
    EXPECT_EQ(m->maxTimeLoaded().timeValue, m->durationValue());
}

// A movie saved self-contained while it is still arriving: the holes of its cache file are not written as
// samples (a broken copy reported as saved). The save fails with the reason and leaves no file; once every
// byte is there, the same save writes the whole movie.
TEST_F(StreamingHTTPTest, ASelfContainedSaveWaitsForEveryByte)
{
    writeFile(dir / "fast.mov.stall", std::to_string(size / 2));
    auto m = open("fast.mov", 0);
    ASSERT_TRUE(m);
    ASSERT_TRUE(runLoopUntil([&] { return m->loadState() >= MVMovieLoadStatePlayable; }, 20));
    TempDir out;
    HXError error;
    EXPECT_FALSE(m->writeToFile((out / "copy.mov").string(), { { MVMovieFlatten, true } }, &error));
    EXPECT_NE(error.localizedDescription().find("not all arrived"), std::string::npos)
        << error.localizedDescription();
    EXPECT_TRUE(movara::test::filesIn(out.path()).empty());

    std::filesystem::remove(dir / "fast.mov.stall");
    auto whole = open("fast.mov", 0);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(runLoopUntil([&] { return whole->loadState() >= MVMovieLoadStateComplete; }, 20));
    ASSERT_TRUE(whole->writeToFile((out / "copy.mov").string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto copied = ffmpegFrameHashes((out / "copy.mov").string());
    ASSERT_EQ(copied.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(copied[i].md5, frames[i].md5) << "picture " << i;
}

// A server that ends every response early, the connection closed: the transfer is taken up again 4
// times, the display saying "Reconnecting…", and then fails naming the server, even when the main thread
// looks at what arrived only later. Whatever the file (a movie file whose header had not come, another
// container to import once whole), the movie fails to load.
TEST_F(StreamingHTTPTest, ATransferCutShortEveryTimeFailsToLoad)
{
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", (dir / "fast.mov").string(), "-c",
                             "copy", (dir / "fast.mkv").string() })
                  .status,
        0);
    for (const char* name : { "late.mov", "fast.mkv" }) {
        SCOPED_TRACE(name);
        writeFile(
            dir / (std::string(name) + ".cut"), std::to_string(std::filesystem::file_size(dir / name) / 2));
        StatusRecorder recorder;
        auto m = open(name, 0);
        ASSERT_TRUE(m);
        // The main thread hears of the transfer only now.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(runLoopUntil([&] { return m->loadState() == MVMovieLoadStateError; }, 20))
            << m->loadState();
        const std::string error = m->loadError().localizedDescription();
        EXPECT_NE(error.find("the server at 127.0.0.1:" + std::to_string(server->port)
                      + " ended the transfer early"),
            std::string::npos)
            << error;
        EXPECT_TRUE(std::any_of(recorder.statuses.begin(), recorder.statuses.end(),
            [](const auto& s) { return s.second.find("Reconnecting") != std::string::npos; }));
    }
}

// A server on https whose certificate nobody vouches for (made here, signed by itself): the player does
// not take what it sends. The movie fails to open with a reason that names the server and says its
// certificate is not trusted, whether the location names a movie file or says nothing of what it holds.
TEST_F(StreamingHTTPTest, AServerWithAnUntrustedCertificateIsRefused)
{
    if (!haveProgram("openssl"))
        GTEST_SKIP() << "openssl is needed";
    ASSERT_EQ(runCommand({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                             "/CN=127.0.0.1", "-keyout", (dir / "key.pem").string(), "-out",
                             (dir / "cert.pem").string() })
                  .status,
        0);
    std::filesystem::copy_file(dir / "fast.mov", dir / "fast");
    std::string script = kRangeServerScript;
    script.insert(script.find("print(server.server_address"),
        "import ssl\n"
        "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "context.load_cert_chain(sys.argv[4], sys.argv[5])\n"
        "server.socket = context.wrap_socket(server.socket, server_side=True)\n");
    ServerProcess tls({ "python3", "-c", script, dir.path().string(), "0", "0", (dir / "cert.pem").string(),
                          (dir / "key.pem").string() },
        true);
    ASSERT_FALSE(tls.firstLine.empty());
    const std::string there = "127.0.0.1:" + tls.firstLine;
    for (const char* name : { "fast.mov", "fast" }) {
        SCOPED_TRACE(name);
        HXError error;
        auto m = MVMovie::movieWithURL(*HXURL::URLWithString("https://" + there + "/" + name), &error);
        if (m) {
            ASSERT_TRUE(runLoopUntil([&] { return m->loadState() == MVMovieLoadStateError; }, 20))
                << m->loadState();
            error = m->loadError();
        }
        const std::string reason = error.localizedDescription();
        EXPECT_NE(reason.find("the server at " + there), std::string::npos) << reason;
        EXPECT_NE(reason.find("its certificate is not trusted"), std::string::npos) << reason;
        // The server was reached: no diagnosis of the network is offered in place of the reason.
        EXPECT_FALSE(error.userInfo().count(MVNetworkUnreachableErrorKey)
            && error.userInfo().at(MVNetworkUnreachableErrorKey).boolValue());
    }
}
