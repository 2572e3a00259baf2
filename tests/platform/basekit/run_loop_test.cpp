/*
 * Tests the shared main run loop: delayed and immediate performs, cancelling by target and by
 * name, run modes and common modes, nested and stopped runs, file descriptor sources, event hooks
 * that wait on a backend's descriptor, observers, performs sent from other threads, and recovery
 * after a callback throws. The fixture puts a manual clock on the loop before each test, so time
 * moves only when a test advances it, and that advance runs the work that comes due. Tests that
 * need real sleeping drop the clock and bound elapsed time with a monotonic clock instead.
 * TearDown cancels the delayed requests targeted at the fixture and removes the clock, because the
 * loop outlives every test.
 */
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every test runs the main loop on a manual clock of its own.
class RunLoopTest : public ::testing::Test {
protected:
    // Installs this test's manual clock; from here on, clock->advance and runInMode move time and
    // run what falls due.
    void SetUp() override { loop.setClock(clock); }
    void TearDown() override
    {
        // Delayed requests left targeted at the fixture are cancelled before the clock goes, so
        // none of them can fire during a later test.
        loop.cancelPerformRequests(this);
        // nullptr removes the manual clock; the tests that need real waiting make this call
        // themselves at their start.
        loop.setClock(nullptr);
    }

    // The loop is process-wide, so sources, observers and requests added by a test must be removed
    // by that test or by TearDown.
    HXRunLoop& loop = HXRunLoop::main();
    // Tests measure time as clock->now() minus a saved start rather than assuming the clock's
    // starting value.
    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
};

// At 0.49 s the request is still pending; the further 0.01 s reaches exactly 0.5 s and fires it;
// ten more seconds show that it runs only once.
TEST_F(RunLoopTest, DelayedPerformRunsOnceAtItsTime)
{
    int runs = 0;
    loop.performAfterDelay(this, 0.5, [&] { ++runs; });
    clock->advance(0.49);
    EXPECT_EQ(runs, 0);
    clock->advance(0.01);
    EXPECT_EQ(runs, 1);
    clock->advance(10);
    EXPECT_EQ(runs, 1);
}

// Even a zero delay defers the callback to a later pass; advance(0) runs a pass without moving
// time.
TEST_F(RunLoopTest, ZeroDelayPerformWaitsForAPass)
{
    int runs = 0;
    loop.performAfterDelay(this, 0, [&] { ++runs; });
    EXPECT_EQ(runs, 0); // never inline
    clock->advance(0);
    EXPECT_EQ(runs, 1);
}

// The requests are queued in the order 0.3, 0.1, 0.2 but must run sorted by due date. A single
// advance of 1 s must step the clock to each due date in turn, so each callback reads its own
// date, and then leave the clock at start + 1.
TEST_F(RunLoopTest, DelayedPerformsRunInDateOrderWithTheClockAtTheirDates)
{
    std::vector<std::pair<std::string, double>> ran;
    double start = clock->now();
    loop.performAfterDelay(this, 0.3, [&] { ran.push_back({ "c", clock->now() - start }); });
    loop.performAfterDelay(this, 0.1, [&] { ran.push_back({ "a", clock->now() - start }); });
    loop.performAfterDelay(this, 0.2, [&] { ran.push_back({ "b", clock->now() - start }); });
    clock->advance(1);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].first, "a");
    EXPECT_EQ(ran[1].first, "b");
    EXPECT_EQ(ran[2].first, "c");
    EXPECT_NEAR(ran[0].second, 0.1, 1e-9);
    EXPECT_NEAR(ran[2].second, 0.3, 1e-9);
    EXPECT_NEAR(clock->now() - start, 1.0, 1e-9);
}

// The named cancel removes only the first "hide". After 0.1 s a second "hide" is queued, due at
// 0.3 s. The target-wide cancel then removes it and "fade" alike, while the request of
// otherTarget, a different target, still runs.
TEST_F(RunLoopTest, CancelByTargetAndByName)
{
    int a = 0, b = 0, other = 0;
    int otherTarget = 0;
    loop.performAfterDelay(this, "hide", 0.2, [&] { ++a; });
    loop.performAfterDelay(this, "fade", 0.2, [&] { ++b; });
    loop.performAfterDelay(&otherTarget, 0.2, [&] { ++other; });

    loop.cancelPerformRequests(this, "hide");
    clock->advance(0.1);
    loop.performAfterDelay(this, "hide", 0.2, [&] { ++a; });
    loop.cancelPerformRequests(this); // every request of this target, named or not
    clock->advance(1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(other, 1);
}

// Both requests fall due in the same pass. The first cancels its target's remaining requests, so
// the second must not be called even though it was already due.
TEST_F(RunLoopTest, PerformCanCancelItsTargetsOtherRequestsWhileRunning)
{
    int later = 0;
    loop.performAfterDelay(this, 0.1, [&] { loop.cancelPerformRequests(this); });
    loop.performAfterDelay(this, 0.1, [&] { ++later; }); // due in the same pass
    clock->advance(1);
    EXPECT_EQ(later, 0);
}

// Each case schedules a request in a set of modes and runs the loop in one mode for 0.5 s of
// manual time, which covers the 0.1 s delay. The table expects the default, event tracking and
// modal panel modes to be served by the common modes, and a mode that was never added to them not
// to be.
TEST_F(RunLoopTest, DelayedPerformModes)
{
    struct Case {
        HXRunLoopModes modes;
        const char* runMode;
        bool runs;
    };
    const Case cases[] = {
        { { HXDefaultRunLoopMode }, HXDefaultRunLoopMode, true },
        { { HXDefaultRunLoopMode }, HXEventTrackingRunLoopMode, false },
        { { HXRunLoopCommonModes }, HXEventTrackingRunLoopMode, true },
        { { HXRunLoopCommonModes }, HXModalPanelRunLoopMode, true },
        { { HXModalPanelRunLoopMode }, HXEventTrackingRunLoopMode, false },
        { { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode }, HXEventTrackingRunLoopMode, true },
        { { HXRunLoopCommonModes }, "SomePrivateMode", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runMode);
        bool ran = false;
        loop.performAfterDelay(
            this, 0.1, [&] { ran = true; }, c.modes);
        loop.runInMode(c.runMode, 0.5);
        EXPECT_EQ(ran, c.runs);
        // Cancelled every round, so a request that did not run in its case cannot run during the
        // next case.
        loop.cancelPerformRequests(this);
    }
}

// Once a mode is added to the common set, requests scheduled for the common modes also run in it.
TEST_F(RunLoopTest, AddedCommonModeServesCommonSources)
{
    bool ran = false;
    loop.addCommonMode("MVPZoomAnimationMode");
    loop.performAfterDelay(this, 0.1, [&] { ran = true; }, { HXRunLoopCommonModes });
    loop.runInMode("MVPZoomAnimationMode", 0.2);
    EXPECT_TRUE(ran);
}

// perform takes an order: lower orders run first (0, then 1, then 5). The two requests with order
// 5 keep the order in which they were queued, which gives "abcd".
TEST_F(RunLoopTest, PerformOrderThenQueueingOrder)
{
    std::string ran;
    loop.perform([&] { ran += "c"; }, 5);
    loop.perform([&] { ran += "a"; }, 0);
    loop.perform([&] { ran += "d"; }, 5);
    loop.perform([&] { ran += "b"; }, 1);
    clock->advance(0);
    EXPECT_EQ(ran, "abcd");
}

// A pass-end observer counts passes. A perform queued while another perform runs must wait for the
// next pass rather than join the current one, so its recorded pass count is exactly one higher.
TEST_F(RunLoopTest, PerformQueuedDuringAPerformWaitsForTheNextPass)
{
    int passes = 0;
    auto observer = loop.addObserver(HXRunLoopPassEnd, [&](HXRunLoopActivity) { ++passes; });
    std::vector<int> ranInPass;
    loop.perform([&] {
        ranInPass.push_back(passes);
        loop.perform([&] { ranInPass.push_back(passes); });
    });
    clock->advance(0);
    clock->advance(0);
    // Observers are sources and must be removed here, because the loop outlives the test.
    loop.removeSource(observer);
    ASSERT_EQ(ranInPass.size(), 2u);
    EXPECT_EQ(ranInPass[1], ranInPass[0] + 1);
}

// The request due at 0.1 s starts a 1 s tracking-mode run from inside its callback. Inside that
// run only the tracking request due at 0.5 s fires. The default-mode request, due at the same
// time, waits until the nested run returns, which gives "[t]d".
TEST_F(RunLoopTest, NestedRunInAnotherModeFromACallback)
{
    // A tracking loop run from a timer: only tracking-mode work happens inside it.
    std::string ran;
    loop.performAfterDelay(this, 0.1, [&] {
        ran += "[";
        loop.runInMode(HXEventTrackingRunLoopMode, 1.0);
        ran += "]";
    });
    loop.performAfterDelay(this, 0.5, [&] { ran += "d"; }, { HXDefaultRunLoopMode });
    loop.performAfterDelay(this, 0.5, [&] { ran += "t"; }, { HXEventTrackingRunLoopMode });
    clock->advance(2);
    EXPECT_EQ(ran, "[t]d");
}

// stop at 0.25 s ends a run that was set to last 100 s, leaves the clock 0.25 s after the start
// and brings the run depth back to zero.
TEST_F(RunLoopTest, StopEndsTheInnermostRun)
{
    loop.performAfterDelay(this, 0.25, [&] { loop.stop(); });
    double start = clock->now();
    EXPECT_EQ(loop.runInMode(HXDefaultRunLoopMode, 100), HXRunLoopRunResult::Stopped);
    EXPECT_NEAR(clock->now() - start, 0.25, 1e-9);
    EXPECT_EQ(loop.runDepth(), 0);
}

// runMode takes an absolute deadline, where runInMode takes a duration, and returns true after
// handling something. Here that is the 0.2 s request, with the clock stopped at its date. With
// nothing left to handle, the second call must return false.
TEST_F(RunLoopTest, RunModeReturnsAfterHandlingSomething)
{
    bool ran = false;
    loop.performAfterDelay(this, 0.2, [&] { ran = true; });
    double start = clock->now();
    EXPECT_TRUE(loop.runMode(HXDefaultRunLoopMode, start + 5));
    EXPECT_TRUE(ran);
    EXPECT_NEAR(clock->now() - start, 0.2, 1e-9);
    EXPECT_FALSE(loop.runMode(HXDefaultRunLoopMode, clock->now() + 1));
}

// currentMode names the mode of the innermost active run. The expected list is: the default mode
// in the outer callback, the modal panel mode inside the nested run, the default mode again after
// it returns, and empty text once no run is active.
TEST_F(RunLoopTest, CurrentModeFollowsNestedRuns)
{
    std::vector<std::string> modes;
    loop.performAfterDelay(this, 0.1, [&] {
        modes.push_back(loop.currentMode());
        loop.performAfterDelay(
            this, 0.1, [&] { modes.push_back(loop.currentMode()); }, { HXModalPanelRunLoopMode });
        loop.runInMode(HXModalPanelRunLoopMode, 0.5);
        modes.push_back(loop.currentMode());
    });
    clock->advance(1);
    EXPECT_EQ(modes,
        (std::vector<std::string> { HXDefaultRunLoopMode, HXModalPanelRunLoopMode, HXDefaultRunLoopMode }));
    EXPECT_EQ(loop.currentMode(), "");
}

// The pipe is non-blocking, so the callback's read cannot stall the loop; the n > 0 check drops
// the error result an empty pipe gives.
TEST_F(RunLoopTest, FileDescriptorSourceReadableAndRemovable)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    std::string got;
    auto source = loop.addFileDescriptor(fds[0], HXFileDescriptorReadable, [&](int fd, uint32_t events) {
        EXPECT_TRUE(events & HXFileDescriptorReadable);
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, size_t(n));
    });
    // Nothing has been written yet, so the callback must add nothing.
    clock->advance(0);
    EXPECT_EQ(got, "");
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    clock->advance(0);
    EXPECT_EQ(got, "abc");

    // After removal the source is no longer polled, so "def" stays unread in the pipe.
    loop.removeSource(source);
    ASSERT_EQ(write(fds[1], "def", 3), 3);
    clock->advance(0);
    EXPECT_EQ(got, "abc");
    close(fds[0]);
    close(fds[1]);
}

// Both pipes are readable before the pass starts. Whichever callback runs first removes the other
// source, and exactly one call is expected. A removal made inside a pass must therefore stop
// sources that have not yet been dispatched in that pass.
TEST_F(RunLoopTest, SourceRemovedByAnEarlierCallbackInTheSamePassIsNotCalled)
{
    int a[2], b[2];
    ASSERT_EQ(pipe2(a, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(b, O_CLOEXEC), 0);
    ASSERT_EQ(write(a[1], "x", 1), 1);
    ASSERT_EQ(write(b[1], "x", 1), 1);
    int calls = 0;
    // These start at zero and are captured by reference, so the callbacks see the identifiers
    // assigned below.
    HXRunLoopSourceID first = 0, second = 0;
    auto removeOther = [&](int fd, uint32_t) {
        ++calls;
        char c;
        EXPECT_EQ(read(fd, &c, 1), 1);
        // The callback picks the other pipe's source by comparing the descriptor it was handed.
        loop.removeSource(fd == a[0] ? second : first);
    };
    first = loop.addFileDescriptor(a[0], HXFileDescriptorReadable, removeOther);
    second = loop.addFileDescriptor(b[0], HXFileDescriptorReadable, removeOther);
    clock->advance(0);
    EXPECT_EQ(calls, 1);
    // Both are removed because either one may have survived, depending on which callback ran
    // first.
    loop.removeSource(first);
    loop.removeSource(second);
    for (int fd : { a[0], a[1], b[0], b[1] })
        close(fd);
}

// The write end is added with no interest (0), so it is not reported even though an empty pipe is
// writable. Switching the interest to writable makes the next pass report it exactly once.
TEST_F(RunLoopTest, WritableInterestCanBeSwitched)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    int writable = 0;
    auto source = loop.addFileDescriptor(fds[1], 0, [&](int, uint32_t events) {
        if (events & HXFileDescriptorWritable)
            ++writable;
    });
    clock->advance(0);
    EXPECT_EQ(writable, 0);
    loop.setFileDescriptorEvents(source, HXFileDescriptorWritable);
    clock->advance(0);
    EXPECT_EQ(writable, 1);
    loop.removeSource(source);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(RunLoopTest, EventHookIsCalledEachPassInItsModes)
{
    int calls = 0;
    auto hook = loop.addEventHook(
        [&] {
            ++calls;
            return false;
        },
        0.01, { HXEventTrackingRunLoopMode });
    // The hook runs only in tracking mode: a zero-length default-mode run must not call it, while
    // a zero-length tracking run still makes one pass and calls it once.
    loop.runInMode(HXDefaultRunLoopMode, 0);
    EXPECT_EQ(calls, 0);
    loop.runInMode(HXEventTrackingRunLoopMode, 0);
    EXPECT_EQ(calls, 1);
    // With a 10 ms cap on waits, a tenth of a second is at least ten passes.
    loop.runInMode(HXEventTrackingRunLoopMode, 0.1);
    EXPECT_GE(calls, 10);
    loop.removeSource(hook);
}

// A backend whose events arrive on a pipe and may also be read ahead into a queue of its own, as a window
// system's client library does during round trips.
struct PipeBackend {
    // Read end at index 0 and write end at index 1; -1 until pipe2 fills them in.
    int fds[2] = { -1, -1 };
    int queued = 0; // events read off the pipe but not handled
    int handled = 0;
    // Counts every dispatch call, so the test can tell how often the loop polled an idle backend.
    int dispatches = 0;
    // Non-blocking, so the read loop in readAhead ends once the pipe is drained.
    PipeBackend() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~PipeBackend()
    {
        close(fds[0]);
        close(fds[1]);
    }
    // Moves every byte in the pipe into queued. Events read this way sit in memory, where waiting
    // on the descriptor can no longer reveal them.
    void readAhead()
    {
        char buffer[64];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            queued += int(n);
    }
    // Handles what is still in the pipe together with what was read ahead, and returns whether
    // there was any event at all.
    bool dispatch()
    {
        ++dispatches;
        readAhead();
        handled += queued;
        bool any = queued > 0;
        queued = 0;
        return any;
    }
};

// Each case runs in real time. Idle for 0.2 s, a backend the loop can wait on must be dispatched
// at most three times, while a polled one costs at least ten passes under the 5 ms cap. The second
// run may last 3 s but must end after the single event, well under 1 s. That event is either
// written from another thread after 50 ms or read ahead just before the loop would sleep, where
// only the pending check reveals it.
TEST_F(RunLoopTest, HookWithADescriptorSleepsUntilItsBackendHasSomething)
{
    // Drops the manual clock so the loop really sleeps, which is what these cases measure.
    loop.setClock(nullptr);
    HXMonotonicClock real;
    struct Case {
        const char* name;
        bool knowsDescriptor; // false: the backend cannot tell its connection yet and is polled
        bool readAhead; // the event comes in during a round trip made by drawing just before the loop sleeps
    };
    const Case cases[] = {
        { "waits on the descriptor", true, false },
        { "event read ahead before the sleep", true, true },
        { "no descriptor yet: polled", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipeBackend backend;
        // The hook caps each wait at 5 ms, and its result tells the loop whether the backend
        // handled anything.
        auto hook = loop.addEventHook([&] { return backend.dispatch(); }, 0.005);
        // The first function gives the descriptors to sleep on, empty while the backend cannot
        // name its connection. The second reports events already queued in memory, which sleeping
        // on the descriptor would miss.
        loop.setEventHookWait(
            hook,
            [&] { return c.knowsDescriptor ? std::vector<int> { backend.fds[0] } : std::vector<int> {}; },
            [&] { return backend.queued > 0; });
        bool arrives = false;
        // Runs just before the loop sleeps. In the read-ahead case it writes one event and pulls
        // it straight into the queue, and std::exchange clears the flag so this happens only once.
        auto observer = loop.addObserver(HXRunLoopBeforeWaiting, [&](HXRunLoopActivity) {
            if (!std::exchange(arrives, false))
                return;
            EXPECT_EQ(write(backend.fds[1], "e", 1), 1);
            backend.readAhead();
        });

        // Idle: a polled backend costs a pass every few milliseconds, one that is waited on none.
        loop.runInMode(HXDefaultRunLoopMode, 0.2);
        if (c.knowsDescriptor)
            EXPECT_LE(backend.dispatches, 3);
        else
            EXPECT_GE(backend.dispatches, 10);

        // An event arrives while the loop sleeps, or just before: it is handled at once, however long the
        // loop meant to wait.
        std::thread sender;
        if (c.readAhead) {
            arrives = true;
        } else {
            sender = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(write(backend.fds[1], "e", 1), 1);
            });
        }
        double start = real.now();
        auto result = loop.runInMode(HXDefaultRunLoopMode, 3, true);
        // The sender is joined before the checks, so its write has happened whatever the run
        // returned.
        if (sender.joinable())
            sender.join();
        EXPECT_EQ(result, HXRunLoopRunResult::HandledSource);
        EXPECT_EQ(backend.handled, 1);
        EXPECT_LT(real.now() - start, 1.0);

        loop.removeSource(observer);
        loop.removeSource(hook);
    }
}

// A before-waiting observer records "idle". The pass that runs a perform must not report idle,
// while an advance with nothing due reaches the point where the loop would wait, so "idle" comes
// second.
TEST_F(RunLoopTest, IdleObserversRunOnlyWhenNothingElseIsReady)
{
    std::vector<std::string> events;
    auto observer
        = loop.addObserver(HXRunLoopBeforeWaiting, [&](HXRunLoopActivity) { events.push_back("idle"); });
    loop.perform([&] { events.push_back("perform"); });
    clock->advance(0); // busy pass: no idle
    EXPECT_EQ(events, (std::vector<std::string> { "perform" }));
    clock->advance(1); // nothing to do: the loop goes idle
    EXPECT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], "idle");
    loop.removeSource(observer);
}

// The worker queues three performs without waiting and then a fourth that blocks until the main
// thread has run it. The main thread runs real half-second loops until all four have run, and the
// order 0, 1, 2, 99 shows that one thread's requests run in the order they were sent.
TEST_F(RunLoopTest, PerformOnMainThreadFromOtherThreads)
{
    loop.setClock(nullptr); // real waiting: the work arrives from real threads
    std::vector<int> order;
    std::thread worker([&] {
        // i is captured by value because the loop variable changes before the main thread runs the
        // callback.
        for (int i = 0; i < 3; ++i)
            HXRunLoop::performOnMainThread([&, i] { order.push_back(i); });
        // Blocks until the main thread ran it.
        HXRunLoop::performOnMainThread(
            [&] {
                EXPECT_TRUE(HXRunLoop::isMainThread());
                order.push_back(99);
            },
            true);
    });
    HXMonotonicClock real;
    double deadline = real.now() + 10;
    // The ten-second deadline keeps the test from spinning forever if the work never arrives.
    while (order.size() < 4 && real.now() < deadline)
        loop.runInMode(HXDefaultRunLoopMode, 0.5, true);
    // By the time the loop above ends, the worker's blocking call has returned, so the join does
    // not wait long.
    worker.join();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 99 }));
    bool workerIsMain = true;
    // A newly started thread must not count as the main thread.
    std::thread([&] { workerIsMain = HXRunLoop::isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

// A waiting perform called from the main thread has already run when the call returns, without any
// run of the loop.
TEST_F(RunLoopTest, PerformOnMainThreadWithWaitFromTheMainThreadRunsAtOnce)
{
    bool ran = false;
    HXRunLoop::performOnMainThread([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
}

// A 30 s real wait must end soon after another thread queues an empty perform at 50 ms; the 10 s
// bound leaves room for a slow machine.
TEST_F(RunLoopTest, WakeUpEndsARealWait)
{
    loop.setClock(nullptr);
    HXMonotonicClock real;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HXRunLoop::performOnMainThread([] {});
    });
    double start = real.now();
    loop.runInMode(HXDefaultRunLoopMode, 30, true);
    waker.join();
    EXPECT_LT(real.now() - start, 10.0);
}

} // namespace

namespace {

// The exception leaves runInMode, and the test expects the run depth and current mode back at
// their idle values. A new perform must then still run on the next pass, so the throw leaves the
// queue usable.
TEST_F(RunLoopTest, ThrowingCallbackLeavesTheLoopUsable)
{
    loop.perform([] { throw std::runtime_error("programming error"); });
    EXPECT_THROW(loop.runInMode(HXEventTrackingRunLoopMode, 1), std::runtime_error);
    EXPECT_EQ(loop.runDepth(), 0);
    EXPECT_EQ(loop.currentMode(), "");
    bool ran = false;
    loop.perform([&] { ran = true; });
    clock->advance(0);
    EXPECT_TRUE(ran);
}

}  // namespace
