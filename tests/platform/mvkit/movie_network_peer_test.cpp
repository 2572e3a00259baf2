// Movies opened from a network URL: fetched from a loopback HTTP server (python3) on a worker thread,
// with the load states arriving on the main run loop.
#include "movie_peer_fixtures.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/media.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/track.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

// Serves the folder named by the first argument and silences request logs. It binds port 0 so the
// system picks a free port, and prints that port flushed as the first stdout line, which the
// constructor reads.
const char* serverScript = R"(
import http.server, os, sys
os.chdir(sys.argv[1])
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// A loopback HTTP server over a folder, ended with the test.
class LoopbackServer {
public:
    // The child points stdout at the pipe and execs python3; _exit(127) keeps a failed exec from
    // running on inside the test. The parent closes its write end so a dead child gives EOF
    // instead of a hang. If the pipe fails, port stays 0 and no child exists.
    explicit LoopbackServer(const std::filesystem::path& folder)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        _pid = fork();
        if (_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execlp("python3", "python3", "-c", serverScript, folder.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        char c;
        // Reads byte by byte up to the first newline, so only the port line is consumed.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(fds[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    // Only a forked child (_pid > 0) is stopped; waitpid reaps it so no zombie outlives the test.
    ~LoopbackServer()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    // 0 means the server never reported a port; SetUp asserts it is above 0.
    int port = 0;

private:
    pid_t _pid = -1;
};

class NetworkMovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves token at 0, which TearDown checks before removing.
        if (!haveProgram("ffmpeg") || !haveProgram("python3"))
            GTEST_SKIP() << "ffmpeg and python3 are needed";
        source = dir / "source.mov";
        ASSERT_TRUE(makeMovie(source, 3));
        // The server serves the temporary folder, so every file a test writes there is reachable
        // through url(name).
        server = std::make_unique<LoopbackServer>(dir.path());
        ASSERT_GT(server->port, 0);
        // Records each load state in arrival order. The lambda captures this, so TearDown must
        // remove it before the fixture goes.
        token = HXNotificationCenter::defaultCenter().addObserver(
            MVMovieLoadStateDidChangeNotification, nullptr, [this](const HXNotification& n) {
                states.push_back(n.userInfo().at(MVMovieLoadStateNotificationParameter).integerValue());
            });
    }
    void TearDown() override
    {
        if (token)
            HXNotificationCenter::defaultCenter().removeObserver(token);
    }

    // name is used as given: callers escape it first when it holds spaces or other reserved
    // characters.
    HXURL url(const std::string& name) const
    {
        return *HXURL::URLWithString("http://127.0.0.1:" + std::to_string(server->port) + "/" + name);
    }

    // Runs the main loop until the movie is complete or failed.
    void waitForLoad(const MVMovie& m)
    {
        // Runs the main loop in 0.05 s slices until the movie reaches Complete or Error, giving up
        // after 30 s.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline
            && !(m.loadState() == MVMovieLoadStateComplete || m.loadState() == MVMovieLoadStateError))
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05, true);
        // One more slice after the final state, so notifications still queued reach states before
        // the checks.
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
    }

    TempDir dir;
    std::filesystem::path source;
    std::unique_ptr<LoopbackServer> server;
    HXObserverToken token = 0;
    // Load states from the notification observer, in arrival order.
    std::vector<int64_t> states;
};

TEST_F(NetworkMovieTest, LoadsThroughTheStatesAndPlaysLikeTheFile)
{
    HXError error;
    ASSERT_TRUE(MVMovie::canInitWithURL(url("source.mov")));
    auto m = MVMovie::movieWithURL(url("source.mov"), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    EXPECT_EQ(m->loadState(), MVMovieLoadStateLoading);
    EXPECT_EQ(m->trackCount(), 0);
    waitForLoad(*m);
    // Every state is expected once, in this exact order, ending in Complete.
    EXPECT_EQ(states,
        (std::vector<int64_t> { MVMovieLoadStateLoading, MVMovieLoadStateLoaded, MVMovieLoadStatePlayable,
            MVMovieLoadStatePlaythroughOK, MVMovieLoadStateComplete }));
    ASSERT_EQ(m->trackCount(), 2);
    // A movie from a network location cannot update its file, but it can still be written
    // elsewhere with the same frames as the source.
    EXPECT_FALSE(m->canUpdateMovieFile());
    auto saved = dir / "saved.mov";
    ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
    EXPECT_EQ(frameHashes(saved), frameHashes(source));
}

// The samples come from this program's copy of what the server sent, but the media is known by its
// location: the copy's references say where it came from, for a movie file and for one imported from
// another container alike. The references stay the copy's, so the movie still reads and saves them.
TEST_F(NetworkMovieTest, TheMediaIsKnownByItsLocationNotByTheCopy)
{
    auto made = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
        "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mjpeg", (dir / "clip \xC3\xA9.mkv").string() });
    ASSERT_EQ(made.status, 0) << made.output;
    // Spaces, parentheses, an ampersand and quotes exercise the escaping of the location.
    std::filesystem::copy_file(source, dir / "My Movie (1) & 'q'.mov");
    struct Case {
        std::string name;
    };
    const Case cases[] = { { "My Movie (1) & 'q'.mov" }, { "clip \xC3\xA9.mkv" } };
    for (const auto& c : cases) {
        // The name is percent-escaped as one path component; shown.name() must give back the
        // unescaped name.
        const HXURL location = url(HXURL::addingPercentEscapes(c.name, HXURL::EscapeKind::Component));
        HXError error;
        auto m = MVMovie::movieWithURL(location, &error);
        ASSERT_TRUE(m) << c.name << ": " << error.localizedDescription();
        waitForLoad(*m);
        ASSERT_EQ(m->loadState(), MVMovieLoadStateComplete) << c.name;
        auto references = m->dataReferences();
        // One reference: the local copy, which must exist as a file.
        ASSERT_EQ(references.size(), 1u) << c.name;
        const auto& copy = references[0];
        EXPECT_EQ(copy.kind(), MVDataReference::Kind::File) << c.name;
        EXPECT_TRUE(std::filesystem::exists(copy.referenceFilePath())) << c.name;
        ASSERT_TRUE(copy.originURL()) << c.name;
        EXPECT_EQ(copy.originURL()->absoluteString(), location.absoluteString()) << c.name;
        auto shown = copy.sourceReference();
        EXPECT_EQ(shown.kind(), MVDataReference::Kind::URL) << c.name;
        EXPECT_EQ(shown.name(), c.name);
        // Each track's media references also carry the origin, not just the movie's list.
        for (const auto& track : m->tracks())
            for (const auto& ref : track->media()->dataReferences())
                EXPECT_TRUE(ref.originURL()) << c.name << ": track " << track->trackID();
    }
}

TEST_F(NetworkMovieTest, AnImportedFileKeepsItsSubtitles)
{
    // One cue from 0 to 1 s, muxed as a subtitle stream beside the video.
    writeFile(dir / "cues.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
    auto made = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
        "testsrc=size=64x48:rate=10:duration=2", "-i", (dir / "cues.srt").string(), "-c:v", "mjpeg", "-c:s", "srt",
        (dir / "subtitles.mkv").string() });
    ASSERT_EQ(made.status, 0) << made.output;
    HXError error;
    auto m = MVMovie::movieWithURL(url("subtitles.mkv"), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    waitForLoad(*m);
    ASSERT_EQ(m->loadState(), MVMovieLoadStateComplete);
    EXPECT_EQ(m->tracksOfMediaType(MVFourCC("vide")).size(), 1u);
    ASSERT_EQ(m->subtitleTracks().size(), 1u);
    EXPECT_TRUE(m->subtitleTracks()[0]->isEnabled());
}

TEST_F(NetworkMovieTest, AFragmentedFileArrivesWhole)
{
    struct Case {
        const char* name;
        const char* movflags;
    };
    // Fragmented layouts with an empty header, with samples in the header, and with negative
    // composition offsets; B-frames (-bf 2) make decode and display order differ.
    const Case cases[] = {
        { "empty.mp4", "frag_keyframe+empty_moov" },
        { "header_samples.mp4", "frag_keyframe" }, // the header holds the first fragment's samples
        { "negative.mp4", "frag_keyframe+empty_moov+negative_cts_offsets" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / c.name;
        auto made = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
            "testsrc=size=64x48:rate=25:duration=2", "-c:v", "mpeg4", "-g", "10", "-bf", "2", "-movflags",
            c.movflags, path.string() });
        ASSERT_EQ(made.status, 0) << made.output;
        auto probed = runCommand({ "ffprobe", "-v", "error", "-count_packets", "-show_entries",
            "stream=nb_read_packets:format=duration,start_time", "-of", "default=nw=1:nk=1", path.string() });
        // The values are read as packet count, start, then duration; 2 s at 25 fps gives the 50
        // packets asserted.
        std::istringstream in(probed.output);
        int64_t packets = 0;
        double start = 0, duration = 0;
        in >> packets >> start >> duration;
        ASSERT_EQ(packets, 50);

        HXError error;
        auto m = MVMovie::movieWithURL(url(c.name), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        waitForLoad(*m);
        ASSERT_EQ(m->loadState(), MVMovieLoadStateComplete);
        auto video = m->tracksOfMediaType(MVFourCC("vide"));
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0]->media()->sampleCount(), packets);
        // The loaded duration in seconds must match start plus duration within one frame (1/25 s)
        // plus 1 ms.
        EXPECT_NEAR(double(m->durationValue()) / m->timeScale(), start + duration, 1.0 / 25 + 1e-3);
    }
}

// The files in the cache folder of network movies.
size_t networkCacheFiles()
{
    // A missing folder sets ec, so the loop never runs and the count is 0; an error while
    // advancing stops the count there.
    std::error_code ec;
    const auto folder = std::filesystem::path(HXUserCacheDirectory()) / "Network";
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

TEST_F(NetworkMovieTest, MissingMovieEndsInTheErrorState)
{
    // Counted before loading, so the check after the movie goes compares against this baseline.
    const size_t cached = networkCacheFiles();
    HXError error;
    auto m = MVMovie::movieWithURL(url("missing.mov"), &error);
    ASSERT_TRUE(m);
    waitForLoad(*m);
    EXPECT_EQ(m->loadState(), MVMovieLoadStateError);
    EXPECT_EQ(states.back(), MVMovieLoadStateError);
    EXPECT_EQ(m->loadError().localizedDescription(),
        "The movie cannot be fetched: the server at 127.0.0.1:" + std::to_string(server->port)
            + " has nothing at this location (not found).");
    // The movie goes, and with it the cache file it had nothing in.
    m.reset();
    // Destroying the movie must leave the cache folder with the same number of files as before.
    EXPECT_EQ(networkCacheFiles(), cached);
}

TEST_F(NetworkMovieTest, NotAMovieEndsInTheErrorState)
{
    const size_t cached = networkCacheFiles();
    // 1000 bytes of text served under a movie name: the fetch succeeds but the content is not a
    // movie.
    writeFile(dir / "notes.mov", std::string(1000, 'n'));
    HXError error;
    auto m = MVMovie::movieWithURL(url("notes.mov"), &error);
    ASSERT_TRUE(m);
    waitForLoad(*m);
    EXPECT_EQ(m->loadState(), MVMovieLoadStateError);
    m.reset();
    EXPECT_EQ(networkCacheFiles(), cached);
}

TEST_F(NetworkMovieTest, ClosingWhileLoadingStopsTheTransfer)
{
    HXError error;
    auto m = MVMovie::movieWithURL(url("source.mov"), &error);
    ASSERT_TRUE(m);
    m.reset(); // joins the worker; nothing arrives afterwards
    // Runs the loop 0.2 s so any queued notification would arrive; states stays empty, so not even
    // Loading was posted.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.2);
    EXPECT_TRUE(states.empty());
}

TEST(NetworkMovie, UnsupportedSchemesAreRefused)
{
    HXError error;
    auto url = *HXURL::URLWithString("gopher://127.0.0.1/movie.mov");
    EXPECT_FALSE(MVMovie::canInitWithURL(url));
    // Refused outright: no movie, and the error is in the OSStatus domain.
    EXPECT_EQ(MVMovie::movieWithURL(url, &error), nullptr);
    EXPECT_EQ(error.domain(), HXOSStatusErrorDomain);
}

TEST(NetworkMovie, ALocationWithoutAServerIsRefusedAsSuch)
{
    // Each location has a scheme but no host.
    for (const char* text : { "http://", "https:///movie.mov", "rtsp://:554/live", "http://:8080/a.mp4" }) {
        SCOPED_TRACE(text);
        auto url = HXURL::URLWithString(text);
        ASSERT_TRUE(url);
        std::string reason;
        EXPECT_FALSE(MVMovie::canInitWithURL(*url, &reason));
        EXPECT_EQ(reason, "The location names no server.");
        // The refusal comes from the text of the location alone.
        EXPECT_FALSE(MVMovie::urlNeedsProbe(*url)) << "refused without asking anyone";
        HXError error;
        EXPECT_FALSE(MVMovie::movieWithURL(*url, &error));
        EXPECT_NE(error.localizedDescription().find("names no server"), std::string::npos) << error.localizedDescription();
    }
    // A receiver's location names the port alone: it listens on every address.
    EXPECT_TRUE(MVMovie::canInitWithURL(*HXURL::URLWithString("udp://@:1234")));
    EXPECT_TRUE(MVMovie::canInitWithURL(*HXURL::URLWithString("rtp://:5004")));
}

} // namespace
