/*
 * Checks the player's request server and its command-line parsing. A request is a property-list
 * dictionary naming a command under MVPRequestCommandKey, and replyToRequest answers with that
 * command's handler or with a dictionary carrying MVPRequestErrorKey. Once started, the server
 * listens on a Unix socket in its own folder and works only while the main run loop turns. So each
 * socket test runs the loop on the test thread while clients on other threads block in
 * sendRequest. Further tests send garbage, crowd the server with idle connections, refuse a folder
 * open to others, and check MVPPlayerProgram::parseArguments.
 */
#include "app/player_program.h"
#include "app/request_server.h"

#include "platform/basekit/message_framing.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Dict = HXPropertyList::Dictionary;

// The command is set last, so it replaces any command key already in extra.
HXPropertyList request(const std::string& command, Dict extra = {})
{
    extra[MVPRequestCommandKey] = HXPropertyList(command);
    return HXPropertyList(std::move(extra));
}

// Runs the main run loop until `done` (a client on another thread sets it) or a few seconds pass.
void runUntil(const std::atomic<bool>& done)
{
    // At most 500 turns of up to 0.01 seconds each bound the wait to about five seconds.
    for (int i = 0; i < 500 && !done; ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
}

class RequestServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The echo reply carries the request's own value, so each client can check it got its own
        // answer.
        server.setHandler("echo", [](const HXPropertyList& r) {
            return HXPropertyList(Dict { { "value", r["value"] } });
        });
    }
    // Stopping frees the socket so the next test's server can start on it.
    void TearDown() override { server.stop(); }
    MVPRequestServer server;
};

TEST_F(RequestServerTest, RepliesToRequests)
{
    struct Case {
        const char* name;
        HXPropertyList request;
        bool isError;
    };
    // Only a dictionary naming a registered command succeeds. An unknown command, a missing
    // command and a non-dictionary each still get a dictionary, carrying the error key.
    const Case cases[] = {
        { "a known command", request("echo", { { "value", HXPropertyList(7) } }), false },
        { "an unknown command", request("launchMissiles"), true },
        { "no command", HXPropertyList(Dict {}), true },
        { "not a dictionary", HXPropertyList(std::string("open")), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = server.replyToRequest(c.request);
        ASSERT_TRUE(reply.isDictionary());
        EXPECT_EQ(reply.contains(MVPRequestErrorKey), c.isError);
    }
    // A successful echo passes the value through: 7 in, 7 out.
    EXPECT_EQ(
        server.replyToRequest(request("echo", { { "value", HXPropertyList(7) } }))["value"].integerValue(),
        7);
}

TEST_F(RequestServerTest, ASecondProgramReachesTheFirstThroughTheSocket)
{
    ASSERT_TRUE(server.start());
    struct stat st { };
    ASSERT_EQ(stat(MVPRequestServer::socketFolder().c_str(), &st), 0);
    // The socket folder is readable by its owner only, mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::atomic<bool> done = false;
    std::optional<HXPropertyList> reply;
    // sendRequest blocks, so it runs on its own thread while this thread turns the run loop the
    // server needs.
    std::thread client([&] {
        reply = MVPRequestServer::sendRequest(
            request("echo", { { "value", HXPropertyList(std::string("hi")) } }), 5);
        done = true;
    });
    runUntil(done);
    client.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["value"].stringValue(), "hi");

    // A second server on the same socket is refused while the first listens.
    MVPRequestServer second;
    HXError error;
    // The second start fails and reports its reason through error.
    EXPECT_FALSE(second.start(&error));
}

TEST_F(RequestServerTest, ALateReplyIsWaitedForWhileThePlayerSaysItWorks)
{
    ASSERT_TRUE(server.start());
    // "slow" answers after `after` seconds, saying every 0.2 seconds meanwhile that it works when `tells`;
    // its reply is large (two megabytes, twice what replies once could be) when asked.
    server.setAsyncHandler("slow", [](const HXPropertyList& r, std::shared_ptr<MVPRequestReply> reply) {
        auto started = HXRunLoop::main().now();
        bool tells = r["tells"].boolValue();
        // The timer is held through a shared pointer its own callback captures. It stays alive
        // until the reply goes out, when the callback invalidates it and resets the pointer.
        auto timer = std::make_shared<std::shared_ptr<HXTimer>>();
        *timer = HXTimer::scheduledTimer(0.2, true,
            [reply, started, tells, after = r["after"].realValue(), big = r["big"].boolValue(), timer](
                HXTimer& t) {
                // Before `after` seconds, a tick sends at most an interim progress of 0.5; after
                // that, the reply is sent once.
                if (HXRunLoop::main().now() - started < after) {
                    if (tells)
                        reply->sendInterim({ { "progress", HXPropertyList(0.5) } });
                    return;
                }
                reply->send(HXPropertyList(
                    Dict { { "value", HXPropertyList(std::string(big ? 2 << 20 : 2, 'x')) } }));
                t.invalidate();
                timer->reset();
            });
    });
    struct Case {
        const char* name;
        bool tells;
        bool big;
        bool answered; // within a silence limit of two seconds, for a reply four seconds late
    };
    // A reply four seconds late arrives within a two-second silence limit only if interim messages
    // keep coming; a silent handler lets the client give up.
    const Case cases[] = {
        { "a player that says it works", true, false, true },
        { "a silent one", false, false, false },
        { "a large reply", true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done = false;
        std::optional<HXPropertyList> reply;
        int interims = 0;
        std::thread client([&] {
            // Times out after 2.0 seconds of silence, with no error out, and counts the interims
            // whose progress is 0.5.
            reply = MVPRequestServer::sendRequest(
                request("slow",
                    { { "tells", HXPropertyList(c.tells) }, { "after", HXPropertyList(4.0) },
                        { "big", HXPropertyList(c.big) } }),
                2.0, nullptr,
                [&](const HXPropertyList& interim) { interims += interim["progress"].realValue() == 0.5; });
            done = true;
        });
        // The server works only while the run loop turns: it turns until the client is done, however slow.
        for (int i = 0; i < 3000 && !done; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
        client.join();
        EXPECT_EQ(reply.has_value(), c.answered);
        if (reply) {
            EXPECT_EQ((*reply)["value"].stringValue().size(), c.big ? size_t(2 << 20) : 2u);
            // Ticks every 0.2 seconds for four seconds give about twenty interims; at least two
            // are required.
            EXPECT_GE(interims, 2);
        }
        // What is left of an abandoned request goes before the next one.
        for (int i = 0; i < 100; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    }
}

TEST_F(RequestServerTest, GarbageEndsOnlyThatConnection)
{
    ASSERT_TRUE(server.start());
    // A raw client, not sendRequest, so it can write bytes no well-formed request would carry.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = MVPRequestServer::socketPath();
    // The path and its terminating zero are copied into sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A frame that claims 2 GB, then one that is no property list.
    std::string garbage = std::string("\x7f\xff\xff\xff", 4) + "xxxx";
    ASSERT_EQ(write(fd, garbage.data(), garbage.size()), ssize_t(garbage.size()));
    std::atomic<bool> closed = false;
    std::thread reader([&] {
        char buffer[64];
        // Drains until the server closes its end, when read returns 0 or fails.
        while (read(fd, buffer, sizeof(buffer)) > 0) { }
        closed = true;
    });
    runUntil(closed);
    reader.join();
    close(fd);
    EXPECT_TRUE(closed);

    std::atomic<bool> done = false;
    std::optional<HXPropertyList> reply;
    std::thread client([&] {
        // A new connection after the bad one still gets its echo.
        reply = MVPRequestServer::sendRequest(request("echo", { { "value", HXPropertyList(1) } }), 5);
        done = true;
    });
    runUntil(done);
    client.join();
    EXPECT_TRUE(reply);
}

// More clients at once than the server serves together, most of them connected and silent: the silent
// ones that waited longest make room, and every client with a request is answered.
TEST_F(RequestServerTest, ManyClientsAtOnceAreEachAnswered)
{
    ASSERT_TRUE(server.start());
    std::string path = MVPRequestServer::socketPath();
    std::vector<int> silent;
    // 250 connections that never send anything, more than the server serves at once.
    for (int i = 0; i < 250; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        silent.push_back(fd);
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.001); // accepted, so the backlog never fills
    }
    // Each of the 40 clients echoes its own index, so a reply meant for another client would not
    // count.
    constexpr int kClients = 40;
    std::atomic<int> answered = 0;
    std::atomic<bool> done = false;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            auto reply
                = MVPRequestServer::sendRequest(request("echo", { { "value", HXPropertyList(i) } }), 30);
            if (reply && (*reply)["value"].integerValue() == i)
                ++answered;
        });
    // The waiter joins the clients on another thread so this one can keep turning the run loop
    // until all are done.
    std::thread waiter([&] {
        for (auto& c : clients)
            c.join();
        done = true;
    });
    runUntil(done);
    waiter.join();
    EXPECT_EQ(answered, kClients);
    for (int fd : silent)
        close(fd);
}

TEST_F(RequestServerTest, NoPlayerMeansNoReply)
{
    HXError error;
    // With no server started, sendRequest fails within its one-second limit and gives a readable
    // reason in error.
    EXPECT_FALSE(MVPRequestServer::sendRequest(request("echo"), 1, &error));
    EXPECT_FALSE(error.localizedDescription().empty());
}

TEST_F(RequestServerTest, AFolderOpenToOthersIsRefused)
{
    std::string folder = MVPRequestServer::socketFolder();
    // Makes sure the folder exists, then opens it to group and others with mode 0755.
    ASSERT_TRUE(MVPRequestServer::prepareSocketFolder(nullptr));
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    HXError error;
    // Start refuses such a folder and leaves the server not listening; once the mode is back to
    // 0700 it starts.
    EXPECT_FALSE(server.start(&error));
    EXPECT_FALSE(server.isListening());
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    EXPECT_TRUE(server.start());
}

TEST(PlayerProgramTest, FeaturedMovieFlagOnTheCommandLine)
{
    struct Case {
        std::vector<std::string> argv;
        std::optional<bool> flag;
        bool error;
    };
    // With no flag, featuredMovie stays empty. "--no-featured-movie" and "=no" give false, the
    // bare flag and "=yes" give true, and any other value is an error.
    const Case cases[] = {
        { { "movara-player" }, std::nullopt, false },
        { { "movara-player", "--no-featured-movie" }, false, false },
        { { "movara-player", "--featured-movie=no", "a.mov" }, false, false },
        { { "movara-player", "--featured-movie" }, true, false },
        { { "movara-player", "--featured-movie=yes" }, true, false },
        { { "movara-player", "--featured-movie=maybe" }, std::nullopt, true },
    };
    for (const auto& c : cases) {
        auto options = MVPPlayerProgram::parseArguments(c.argv);
        EXPECT_EQ(options.featuredMovie, c.flag);
        EXPECT_EQ(!options.error.empty(), c.error);
    }
}

TEST(PlayerProgramTest, CommandLines)
{
    struct Case {
        std::vector<std::string> argv;
        std::string screenshot;
        std::vector<std::string> items;
        bool error;
    };
    // --screenshot takes its path from the next argument or after "=", and a missing path is an
    // error. An unknown option and a lone "-" are errors too. After "--", every argument is an
    // item, even one starting with "-".
    const Case cases[] = {
        { { "movara-player" }, "", {}, false },
        { { "movara-player", "a.mov", "http://h/b.mov" }, "", { "a.mov", "http://h/b.mov" }, false },
        { { "movara-player", "--screenshot", "shot.png" }, "shot.png", {}, false },
        { { "movara-player", "--screenshot=shot.png", "a.mov" }, "shot.png", { "a.mov" }, false },
        { { "movara-player", "--screenshot" }, "", {}, true },
        { { "movara-player", "--frobnicate" }, "", {}, true },
        { { "movara-player", "-x", "a.mov" }, "", {}, true },
        { { "movara-player", "-" }, "", {}, true },
        { { "movara-player", "--", "-x.mov", "--help" }, "", { "-x.mov", "--help" }, false },
    };
    for (const auto& c : cases) {
        auto options = MVPPlayerProgram::parseArguments(c.argv);
        EXPECT_EQ(options.screenshotPath, c.screenshot);
        EXPECT_EQ(options.items, c.items);
        EXPECT_EQ(!options.error.empty(), c.error);
        if (!c.error) {
            // The application is given the program name and the items only.
            auto expected = c.items;
            // An item starting with "-" gets "./" in front, so the application does not take it
            // for an option.
            for (auto& item : expected)
                if (item[0] == '-')
                    item = "./" + item;
            expected.insert(expected.begin(), "movara-player");
            EXPECT_EQ(options.applicationArguments, expected);
        }
    }
}

TEST(PlayerProgramTest, HelpAndVersionAreOptions)
{
    struct Case {
        std::vector<std::string> argv;
        bool help;
        bool version;
    };
    // "-h" works like --help even with items after it; --version after "--" is only an item.
    const Case cases[] = {
        { { "movara-player", "--help" }, true, false },
        { { "movara-player", "-h", "a.mov" }, true, false },
        { { "movara-player", "--version" }, false, true },
        { { "movara-player", "--", "--version" }, false, false },
    };
    for (const auto& c : cases) {
        auto options = MVPPlayerProgram::parseArguments(c.argv);
        EXPECT_EQ(options.help, c.help) << c.argv[1];
        EXPECT_EQ(options.version, c.version) << c.argv[1];
        EXPECT_TRUE(options.error.empty());
        // --help, once read as an option, never remains among the items.
        EXPECT_EQ(std::count(options.items.begin(), options.items.end(), "--help"), 0);
    }
}

} // namespace
