// A script's open location: the answer waits for the server (python's HTTP server on loopback) to be
// asked, or for the movie to connect and arrive, and carries the movie opened or the reason it was not.
#include "scripting_test_support.h"
#include "stream_servers.h"

#include "platform/winkit/alert.h"

namespace movara::scriptingtest {
namespace {

class OpenLocationScriptingTest : public ScriptingTest { };

TEST_F(OpenLocationScriptingTest, TheAnswerSaysWhatOpenedOrWhyNot)
{
    if (!movara::test::haveProgram("ffmpeg") || !movara::test::haveProgram("python3"))
        GTEST_SKIP() << "ffmpeg and python3 are needed";
    movara::test::TempDir dir;
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=64x48:rate=10:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-f",
                  "mpegts", (dir / "channel").string() })
                  .status,
        0);
    movara::test::writeFile(dir / "page", "<html><body>Welcome</body></html>\n");
    movara::test::writeFile(dir / "page.type", "text/html");
    movara::test::RangeServer server(dir.path());
    ASSERT_GT(server.port, 0);

    auto refused = command("openLocation", std::nullopt, {}, HXPropertyList(server.url("page")));
    EXPECT_EQ(refused["errorNumber"].integerValue(), -2102) << refused.toXML();
    EXPECT_NE(refused["error"].stringValue().find("(text/html) is not a movie"), std::string::npos)
        << refused.toXML();
    EXPECT_TRUE(movieFiles().empty());

    auto opened = command("openLocation", std::nullopt, {}, HXPropertyList(server.url("channel")));
    EXPECT_FALSE(opened.contains("errorNumber")) << opened.toXML();
    EXPECT_EQ(opened["result"].count(), 1u) << opened.toXML();
    EXPECT_EQ(movieFiles().size(), 1u);

    // A movie read from the network through this program's copy: its files are none of the copy's.
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=64x48:rate=10:duration=2", "-c:v", "libx264",
                                           "-preset", "ultrafast", (dir / "clip.mp4").string() })
                  .status,
        0);
    auto fetched = command("openLocation", std::nullopt, {}, HXPropertyList(server.url("clip.mp4")));
    ASSERT_FALSE(fetched.contains("errorNumber")) << fetched.toXML();
    auto clip = Specifier::name("movies", "clip.mp4");
    EXPECT_EQ(get(Specifier::every("files", ptr(clip)))["result"], HXPropertyList(Array {}))
        << get(Specifier::every("files", ptr(clip))).toXML();
}

TEST_F(OpenLocationScriptingTest, AMovieThatConnectsOrArrivesIsAnsweredOnceItPlaysOrWithWhyNot)
{
    if (!movara::test::haveProgram("ffmpeg") || !movara::test::haveProgram("python3"))
        GTEST_SKIP() << "ffmpeg and python3 are needed";
    movara::test::TempDir dir;
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=64x48:rate=10:duration=2", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-f", "hls", "-hls_time", "1",
                                           "-hls_playlist_type", "vod", (dir / "clip.m3u8").string() })
                  .status,
        0);
    movara::test::RangeServer server(dir.path());
    ASSERT_GT(server.port, 0);
    // A loopback port that was free a moment ago: connecting to it is refused.
    std::string refused;
    {
        movara::test::RangeServer gone(dir.path());
        refused = "127.0.0.1:" + std::to_string(gone.port);
    }
    // Nobody is there to answer an alert: none may come up.
    std::vector<std::string> alerts;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        alerts.push_back(alert.messageText() + " " + alert.informativeText());
        alert.buttons().front()->performClick();
    });

    // Locations named like movies and streams are not asked first: the movie itself tells.
    struct Case {
        std::string url;
        const char* reason; // nullptr: it opens
    };
    const Case cases[] = {
        { "http://" + refused + "/movie.mp4", "refused the connection" },
        { "http://" + refused + "/live.m3u8", "refused the connection" },
        { "rtsp://" + refused + "/camera.sdp", "refused the connection" },
        { server.url("missing.m3u8"), "has nothing at this location" },
        { server.url("clip.m3u8"), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto reply = command("openLocation", std::nullopt, {}, HXPropertyList(c.url));
        if (c.reason) {
            EXPECT_NE(reply["errorNumber"].integerValue(), 0) << reply.toXML();
            EXPECT_NE(reply["error"].stringValue().find(c.reason), std::string::npos) << reply.toXML();
            // The failed movie's document goes on the next turn of the loop.
            EXPECT_TRUE(movara::test::runLoopUntil([&] { return documents().empty(); }, 5));
        } else {
            EXPECT_FALSE(reply.contains("errorNumber")) << reply.toXML();
            ASSERT_EQ(reply["result"].count(), 1u) << reply.toXML();
            ASSERT_EQ(documents().size(), 1u);
            EXPECT_GE(documents()[0]->movie()->loadState(), MVMovieLoadStatePlayable);
        }
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    HXAlert::setAlertDidAppearHandler(nullptr);
}

TEST_F(OpenLocationScriptingTest, SeveralLocationsOpenTogetherAndTheFailuresAreTheAnswer)
{
    if (!movara::test::haveProgram("ffmpeg") || !movara::test::haveProgram("python3"))
        GTEST_SKIP() << "ffmpeg and python3 are needed";
    movara::test::TempDir dir;
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=64x48:rate=10:duration=2", "-c:v", "libx264",
                                           "-preset", "ultrafast", "-f", "hls", "-hls_time", "1",
                                           "-hls_playlist_type", "vod", (dir / "clip.m3u8").string() })
                  .status,
        0);
    movara::test::RangeServer server(dir.path());
    ASSERT_GT(server.port, 0);
    std::string refused;
    {
        movara::test::RangeServer gone(dir.path());
        refused = "http://127.0.0.1:" + std::to_string(gone.port) + "/dead.mov";
    }
    std::vector<std::string> alerts;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        alerts.push_back(alert.messageText() + " " + alert.informativeText());
        alert.buttons().front()->performClick();
    });
    auto playable = [&] {
        auto docs = documents();
        return docs.size() == 1 && docs[0]->movie()
            && docs[0]->movie()->loadState() >= MVMovieLoadStatePlayable;
    };

    // A list: the location that fails is the answer's error, naming it; the other one opens and plays,
    // and the failed one leaves no document behind.
    auto reply = command("openLocation", std::nullopt, {},
        HXPropertyList(Array { HXPropertyList(refused), HXPropertyList(server.url("clip.m3u8")) }));
    EXPECT_NE(reply["errorNumber"].integerValue(), 0) << reply.toXML();
    EXPECT_NE(reply["error"].stringValue().find(refused), std::string::npos) << reply.toXML();
    EXPECT_NE(reply["error"].stringValue().find("refused the connection"), std::string::npos)
        << reply.toXML();
    EXPECT_TRUE(movara::test::runLoopUntil(playable, 5));
    for (auto& doc : documents())
        doc->close();

    // A favorite that names a network location opens the same way.
    script({ { "event", HXPropertyList("make") }, { "key", HXPropertyList("favorites") },
        { "data", HXPropertyList(refused) } });
    auto favorite = command("open", Specifier::name("favorites", "dead.mov"));
    EXPECT_NE(favorite["errorNumber"].integerValue(), 0) << favorite.toXML();
    EXPECT_NE(favorite["error"].stringValue().find("refused the connection"), std::string::npos)
        << favorite.toXML();
    EXPECT_TRUE(movara::test::runLoopUntil([&] { return documents().empty(); }, 5));

    EXPECT_TRUE(alerts.empty()) << alerts.front();
    HXAlert::setAlertDidAppearHandler(nullptr);
}

} // namespace
} // namespace movara::scriptingtest
