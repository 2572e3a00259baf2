#include "platform/basekit/run_loop.h"
#include "platform/basekit/signal_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(SignalWatcherTest, SignalsBecomeCallsOnTheRunLoop)
{
    std::vector<int> seen;
    ASSERT_TRUE(HXSignalWatcher::start({ SIGUSR1, SIGUSR2 }, [&](int number) { seen.push_back(number); }));
    raise(SIGUSR1);
    raise(SIGUSR2);
    raise(SIGUSR1);
    EXPECT_TRUE(seen.empty()); // nothing runs inside the handler
    for (int i = 0; i < 50 && seen.size() < 3; ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.02);
    EXPECT_EQ(seen, (std::vector<int> { SIGUSR1, SIGUSR2, SIGUSR1 }));

    // Stopped: the default action is back (ignored here so that the test survives it).
    HXSignalWatcher::stop();
    EXPECT_FALSE(HXSignalWatcher::isWatching());
    struct sigaction current { };
    sigaction(SIGUSR1, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// Signals that end the program end it whatever its main loop does: a loop stuck where the callback never
// runs (waiting on a server that will not answer) ends at the deadline, and a second signal at once.
TEST(SignalWatcherTest, AStuckProgramStillEndsOnItsSignals)
{
    const struct {
        int signals;
        int status; // 128 + the signal that ended it
        double within;
    } cases[] = {
        { 1, 128 + SIGALRM, 5 }, // deadline of 1 s
        { 2, 128 + SIGTERM, 0.9 }, // before the deadline
    };
    for (const auto& c : cases) {
        pid_t child = fork();
        if (child == 0) {
            HXSignalWatcher::start({ SIGTERM }, [](int) {}, 1);
            for (;;)
                pause(); // stuck: the run loop never turns
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto sent = std::chrono::steady_clock::now();
        for (int i = 0; i < c.signals; ++i) {
            kill(child, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int status = 0;
        waitpid(child, &status, 0);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        EXPECT_EQ(code, c.status) << c.signals << " signal(s)";
        EXPECT_LT(took, c.within);
    }
}

} // namespace
