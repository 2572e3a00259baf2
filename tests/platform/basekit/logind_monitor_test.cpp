// The monitor against a private bus daemon started here, with a fake login manager on it; the machine's own
// buses are never touched.
#include "platform/basekit/logind_monitor.h"

#include "platform/basekit/dbus_run_loop.h"

#include "platform/basekit/process_info.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/workspace.h"
#include "fake_logind.h"
#include "private_bus.h"
#include "test_support.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using movara::test::appendBool;
using movara::test::appendPropertiesChanged;
using movara::test::appendString;
using movara::test::FakeLogind;
using movara::test::haveProgram;
using movara::test::kLogind;
using movara::test::kManager;
using movara::test::kManagerPath;
using movara::test::kProperties;
using movara::test::kSession;
using movara::test::Peer;
using movara::test::PrivateBus;
using movara::test::TempDir;
using movara::test::writeFile;

// Records the workspace notifications.
class WorkspaceRecorder {
public:
    WorkspaceRecorder()
    {
        HXWorkspace::notificationCenter().addObserver(this, "", &HXWorkspace::sharedWorkspace(),
            [this](const HXNotification& n) { names.push_back(n.name()); });
    }
    ~WorkspaceRecorder() { HXWorkspace::notificationCenter().removeObserver(this); }
    WorkspaceRecorder(const WorkspaceRecorder&) = delete;
    WorkspaceRecorder& operator=(const WorkspaceRecorder&) = delete;
    std::vector<std::string> names;
};

// Runs the main loop and serves the peers until `done` or five seconds have passed.
bool pumpUntil(const std::function<bool()>& done, const std::vector<const Peer*>& peers, double seconds = 5)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto* peer : peers)
            peer->serve();
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.005);
        if (done())
            return true;
    }
    return done();
}

const std::string kWillSleep = HXWorkspaceWillSleepNotification;
const std::string kDidWake = HXWorkspaceDidWakeNotification;
const std::string kWillPowerOff = HXWorkspaceWillPowerOffNotification;
const std::string kPowerOffCalledOff = HXWorkspaceDidCancelPowerOffNotification;
const std::string kResign = HXWorkspaceSessionDidResignActiveNotification;
const std::string kBecome = HXWorkspaceSessionDidBecomeActiveNotification;

class LogindMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main loop opens its wake-up descriptor on first use; open it before the bus's descriptors so
        // that the descriptor numbers later tests in this program see stay as they are without these tests.
        HXRunLoop::main();
        if (!haveProgram("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed";
        ::unsetenv("XDG_SESSION_ID");
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty()) << "the private bus did not start";
        logind = std::make_unique<FakeLogind>(bus->address());
        ASSERT_NE(logind->bus(), nullptr);
    }

    // Starts the monitor and waits until it knows where its session starts from (its matches are then in
    // place).
    void startMonitor()
    {
        monitor = std::make_unique<HXLogindMonitor>(bus->address());
        ASSERT_TRUE(monitor->start());
        ASSERT_TRUE(pumpUntil([&] { return logind->activeQueries > 0; }, { logind.get() }));
    }

    bool waitForNames(size_t count)
    {
        return pumpUntil([&] { return recorder.names.size() >= count; }, { logind.get() });
    }

    WorkspaceRecorder recorder;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeLogind> logind;
    std::unique_ptr<HXLogindMonitor> monitor;
};

TEST_F(LogindMonitorTest, SleepAndSessionSignalsArriveAsWorkspaceNotificationsInOrder)
{
    startMonitor();
    EXPECT_EQ(monitor->sessionPath(), logind->sessionPath);

    logind->sleep(true);
    logind->sessionActive(false);
    logind->sessionActive(false); // the same state again announces nothing
    logind->sessionActive(true);
    logind->sleep(false);
    ASSERT_TRUE(waitForNames(4));
    EXPECT_EQ(recorder.names, (std::vector<std::string> { kWillSleep, kResign, kBecome, kDidWake }));
}

// "PrepareForShutdown" false means a shutdown called off only after it was announced; on its own (a login
// manager restarted, a stray signal) it tells nothing.
TEST_F(LogindMonitorTest, AShutdownCalledOffIsAnnouncedOnlyAfterTheShutdownWas)
{
    startMonitor();
    logind->shutdown(false);
    logind->shutdown(true);
    logind->shutdown(false);
    logind->shutdown(false);
    logind->sleep(true); // a marker: everything before it has been handled once it arrives
    ASSERT_TRUE(waitForNames(3));
    EXPECT_EQ(recorder.names, (std::vector<std::string> { kWillPowerOff, kPowerOffCalledOff, kWillSleep }));
}

TEST_F(LogindMonitorTest, ASleepDelayHoldsTheLockUntilTheWillSleepObserversHaveRun)
{
    startMonitor();
    auto token = monitor->delaySleep("A recording is finishing");
    ASSERT_TRUE(pumpUntil([&] { return logind->heldLocks() == 1; }, { logind.get() }));
    EXPECT_EQ(logind->inhibitions(),
        std::vector<std::string> { "sleep Movara Player A recording is finishing delay" });
    EXPECT_TRUE(monitor->holdsSleepDelay());
    auto second = monitor->delaySleep("again"); // one lock for every token
    // The observers of the will-sleep notification work with the lock still held; it goes after them.
    int heldDuringObservers = -1;
    HXWorkspace::notificationCenter().addObserver(this, HXWorkspaceWillSleepNotification,
        &HXWorkspace::sharedWorkspace(), [&](const HXNotification&) {
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.2); // a nested loop, as a recording runs
            logind->serve();
            heldDuringObservers = logind->heldLocks();
        });
    logind->sleep(true);
    ASSERT_TRUE(pumpUntil([&] { return heldDuringObservers >= 0 && logind->heldLocks() == 0; }, { logind.get() }));
    EXPECT_EQ(heldDuringObservers, 1);
    HXWorkspace::notificationCenter().removeObserver(this);
    // Taken again on wake while tokens live; let go with the last of them.
    logind->sleep(false);
    ASSERT_TRUE(pumpUntil([&] { return logind->heldLocks() == 1; }, { logind.get() }));
    token.reset();
    pumpUntil([&] { return false; }, { logind.get() }, 0.1);
    EXPECT_EQ(logind->heldLocks(), 1);
    second.reset();
    EXPECT_EQ(logind->heldLocks(), 0);
    EXPECT_FALSE(monitor->holdsSleepDelay());
    // A token that outlives its monitor is harmless.
    auto late = monitor->delaySleep("late");
    monitor.reset();
    late.reset();
}

TEST_F(LogindMonitorTest, AShutdownDelayHoldsTheLockUntilTheWillPowerOffObserversHaveRun)
{
    startMonitor();
    auto token = monitor->delayShutdown("Jobs are running");
    ASSERT_TRUE(pumpUntil([&] { return logind->heldLocks() == 1; }, { logind.get() }));
    EXPECT_EQ(logind->inhibitions(), std::vector<std::string> { "shutdown Movara Player Jobs are running delay" });
    EXPECT_TRUE(monitor->holdsShutdownDelay());
    EXPECT_FALSE(monitor->holdsSleepDelay()) << "sleep is not held up by it";
    int heldDuringObservers = -1;
    HXWorkspace::notificationCenter().addObserver(this, HXWorkspaceWillPowerOffNotification,
        &HXWorkspace::sharedWorkspace(), [&](const HXNotification&) {
            logind->serve();
            heldDuringObservers = logind->heldLocks();
        });
    logind->shutdown(true);
    ASSERT_TRUE(pumpUntil([&] { return heldDuringObservers >= 0 && logind->heldLocks() == 0; }, { logind.get() }));
    EXPECT_EQ(heldDuringObservers, 1);
    HXWorkspace::notificationCenter().removeObserver(this);
    // A shutdown called off: held again while the token lives, and let go with it.
    logind->shutdown(false);
    ASSERT_TRUE(pumpUntil([&] { return logind->heldLocks() == 1; }, { logind.get() }));
    token.reset();
    EXPECT_EQ(logind->heldLocks(), 0);
    EXPECT_FALSE(monitor->holdsShutdownDelay());
}

// Work that must be asked before the program ends holds the program's monitor's shutdown delay, on the
// system bus (here the private one), from the first disable to the last enable.
TEST_F(LogindMonitorTest, SuddenTerminationOffHoldsTheShutdownDelay)
{
    movara::test::EnvironmentGuard env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", bus->address());
    auto& process = HXProcessInfo::processInfo();
    const int before = process.suddenTerminationDisableCount();
    process.disableSuddenTermination();
    process.disableSuddenTermination();
    ASSERT_TRUE(pumpUntil([&] { return logind->heldLocks() == 1; }, { logind.get() }));
    EXPECT_EQ(logind->inhibitions().size(), 1u);
    EXPECT_EQ(logind->inhibitions()[0].substr(0, 23), "shutdown Movara Player ");
    process.enableSuddenTermination();
    pumpUntil([&] { return false; }, { logind.get() }, 0.1);
    EXPECT_EQ(logind->heldLocks(), 1) << "one enable of two";
    process.enableSuddenTermination();
    EXPECT_EQ(logind->heldLocks(), 0);
    EXPECT_EQ(process.suddenTerminationDisableCount(), before);
}

TEST_F(LogindMonitorTest, TheSessionIsTheNamedOneOrElseOursByProcess)
{
    struct Case {
        const char* sessionID;
        std::string expected;
    };
    const Case cases[] = {
        { "c7", "GetSession c7" },
        { nullptr, "GetSessionByPID " + std::to_string(::getpid()) },
        { "", "GetSessionByPID " + std::to_string(::getpid()) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionID ? c.sessionID : "(unset)");
        if (c.sessionID)
            ::setenv("XDG_SESSION_ID", c.sessionID, 1);
        else
            ::unsetenv("XDG_SESSION_ID");
        logind->askedFor.clear();
        logind->activeQueries = 0;
        startMonitor();
        EXPECT_EQ(logind->askedFor, c.expected);
        monitor.reset();
    }
    ::unsetenv("XDG_SESSION_ID");
}

TEST_F(LogindMonitorTest, AStartInAnInactiveSessionAnnouncesOnlyTheReturn)
{
    logind->active = false;
    startMonitor();
    logind->sessionActive(false);
    logind->sessionActive(true);
    ASSERT_TRUE(waitForNames(1));
    EXPECT_EQ(recorder.names, std::vector<std::string> { kBecome });
}

TEST_F(LogindMonitorTest, AnActiveChangeWithoutItsValueIsReadBack)
{
    startMonitor();
    logind->active = false;
    logind->emit(logind->sessionPath, kProperties, "PropertiesChanged",
        [](DBusMessageIter* a) { appendPropertiesChanged(a, kSession, nullptr, 0, nullptr, "Active"); });
    ASSERT_TRUE(waitForNames(1));
    EXPECT_EQ(recorder.names, std::vector<std::string> { kResign });
}

TEST_F(LogindMonitorTest, GarbageWrongTypesAndStrangersAreIgnored)
{
    startMonitor();
    Peer stranger(bus->address());
    ASSERT_NE(stranger.bus(), nullptr);
    const std::string other = "/org/freedesktop/login1/session/_99";
    dbus_bool_t no = FALSE;
    const char* text = "no";

    struct Case {
        const char* name;
        std::function<void()> send;
    };
    const Case cases[] = {
        { "sleep with a string",
            [&] {
                logind->emit(kManagerPath, kManager, "PrepareForSleep",
                    [&](DBusMessageIter* a) { appendString(a, "true"); });
            } },
        { "sleep without arguments",
            [&] { logind->emit(kManagerPath, kManager, "PrepareForSleep", nullptr); } },
        { "sleep with two booleans",
            [&] {
                logind->emit(kManagerPath, kManager, "PrepareForSleep", [&](DBusMessageIter* a) {
                    appendBool(a, false);
                    appendBool(a, false);
                });
            } },
        { "sleep on another object",
            [&] {
                logind->emit("/org/freedesktop/login1/seat/seat0", kManager, "PrepareForSleep",
                    [&](DBusMessageIter* a) { appendBool(a, false); });
            } },
        { "Active as a string",
            [&] {
                logind->emit(logind->sessionPath, kProperties, "PropertiesChanged", [&](DBusMessageIter* a) {
                    appendPropertiesChanged(a, kSession, "Active", DBUS_TYPE_STRING, &text);
                });
            } },
        { "Active of another interface",
            [&] {
                logind->emit(logind->sessionPath, kProperties, "PropertiesChanged", [&](DBusMessageIter* a) {
                    appendPropertiesChanged(
                        a, "org.freedesktop.login1.User", "Active", DBUS_TYPE_BOOLEAN, &no);
                });
            } },
        { "Active of another session", [&] { logind->sessionActive(false, other); } },
        { "PropertiesChanged with a bare string",
            [&] {
                logind->emit(logind->sessionPath, kProperties, "PropertiesChanged",
                    [&](DBusMessageIter* a) { appendString(a, kSession); });
            } },
        { "a stranger's broadcast",
            [&] {
                stranger.emit(kManagerPath, kManager, "PrepareForSleep",
                    [&](DBusMessageIter* a) { appendBool(a, false); });
            } },
        { "a stranger's signal sent straight to us",
            [&] {
                stranger.emit(
                    kManagerPath, kManager, "PrepareForSleep",
                    [&](DBusMessageIter* a) { appendBool(a, false); }, logind->client);
                stranger.emit(
                    logind->sessionPath, kProperties, "PropertiesChanged",
                    [&](DBusMessageIter* a) {
                        appendPropertiesChanged(a, kSession, "Active", DBUS_TYPE_BOOLEAN, &no);
                    },
                    logind->client);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.names.clear();
        c.send();
        logind->sleep(true); // the marker: everything sent before it has been delivered when it arrives
        ASSERT_TRUE(waitForNames(1));
        EXPECT_EQ(recorder.names, std::vector<std::string> { kWillSleep });
    }
    // Still listening, and still in the state it started in.
    recorder.names.clear();
    logind->sessionActive(false);
    ASSERT_TRUE(waitForNames(1));
    EXPECT_EQ(recorder.names, std::vector<std::string> { kResign });
}

TEST_F(LogindMonitorTest, ARestartedLoginManagerIsHeardAndItsPredecessorIsNot)
{
    startMonitor();
    ASSERT_TRUE(dbus_bus_release_name(logind->bus(), kLogind, nullptr) == DBUS_RELEASE_NAME_REPLY_RELEASED);
    FakeLogind successor(bus->address());
    ASSERT_NE(successor.bus(), nullptr);

    logind->sleep(true); // no longer the login manager
    successor.sleep(false);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.names.empty(); }, { logind.get(), &successor }));
    EXPECT_EQ(recorder.names, std::vector<std::string> { kDidWake });
}

TEST_F(LogindMonitorTest, StoppedOrDisconnectedMonitorsStayQuiet)
{
    startMonitor();
    monitor->stop();
    EXPECT_FALSE(monitor->isConnected());
    logind->sleep(true);
    pumpUntil([&] { return !recorder.names.empty(); }, { logind.get() }, 0.5);
    EXPECT_TRUE(recorder.names.empty());

    // The bus going away leaves the program running and the monitor quiet.
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->isConnected());
    logind.reset();
    bus->kill();
    EXPECT_TRUE(pumpUntil([&] { return !monitor->isConnected(); }, {}));
    EXPECT_TRUE(recorder.names.empty());
}

TEST(LogindMonitorWithoutBusTest, StartAnswersFalseQuietly)
{
    TempDir dir;
    // The system bus of this test is a socket that does not exist: the machine's own is never tried.
    std::string missing = "unix:path=" + (dir / "no-bus").string();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", missing.c_str(), 1);
    for (const std::string& address : { std::string(), missing, std::string("nonsense") }) {
        SCOPED_TRACE(address);
        HXLogindMonitor monitor(address);
        EXPECT_FALSE(monitor.start());
        EXPECT_FALSE(monitor.isConnected());
        EXPECT_EQ(monitor.sessionPath(), "");
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
