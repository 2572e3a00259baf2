// A player nobody uses sleeps: with a movie paused, or with nothing open, its threads wake only for what
// is due (the clock of the time display, say), not tens or hundreds of times a second to look for events.
// It still answers at once when the person comes back.
#include "user_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using movara::test::UserSession;
using movara::test::XWindowID;

namespace fs = std::filesystem;

// How often the threads of process `pid` gave up the processor since they started (each time one sleeps
// and is woken again), summed over its threads.
long wakeUps(pid_t pid)
{
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Wake-ups a second over `seconds` during which nobody touches the player.
double wakeUpRate(pid_t pid, double seconds)
{
    long before = wakeUps(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return double(wakeUps(pid) - before) / seconds;
}

TEST(IdlePlayerUser, AnIdlePlayerSleepsAndStillAnswersAtOnce)
{
    struct Case {
        const char* what;
        // Starts the player and brings it to rest: its process and the window to come back to.
        std::function<std::pair<pid_t, XWindowID>(UserSession&)> start;
    } cases[] = {
        { "a paused movie",
            [](UserSession& session) -> std::pair<pid_t, XWindowID> {
                pid_t player = session.startPlayer(
                    { "--no-featured-movie", session.makeMovie("still.mov", 4).string() });
                auto window = session.waitForWindow("still.mov");
                if (!window || !session.activate(window))
                    return { 0, 0 };
                session.key("space");
                EXPECT_TRUE(session.becomes("movies[1].rate", "1"));
                session.key("space");
                EXPECT_TRUE(session.becomes("movies[1].rate", "0"));
                return { player, window };
            } },
        { "nothing open",
            [](UserSession& session) -> std::pair<pid_t, XWindowID> {
                pid_t player = session.startPlayer({ "--no-featured-movie" });
                auto window = session.waitForWindow("Movara Player");
                return { player, window && session.activate(window) ? window : 0 };
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserSession session;
        ASSERT_TRUE(session.isReady());
        auto [player, window] = c.start(session);
        ASSERT_TRUE(player && window);
        // Whatever the start and the last keys left to do (a heads-up display fading, the accessibility
        // bus catching up) is done within a few seconds.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // A slow machine may add a few, a loop that polls for events adds hundreds.
        double rate = wakeUpRate(player, 4);
        EXPECT_LT(rate, 30) << rate << " wake-ups a second";

        // Asleep, it still hears the keyboard: Ctrl+W closes the movie, or the window of a player without
        // one, which then quits.
        session.key("ctrl+w");
        EXPECT_TRUE(session.waitUntil([&] { return session.frame(window).isEmpty(); }, 5));
    }
}

} // namespace
