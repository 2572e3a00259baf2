// The job queue with real worker processes and loopback sockets: final states from exit statuses and
// signals, misbehaving workers, the concurrency limit, resources, cancel, kill and registered files.
#include "job_test_support.h"
#include "test_support.h"

#include "platform/basekit/message_framing.h"
#include "platform/basekit/process_info.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/files_in_use.h"
#include "platform/mvkit/movie.h"
#include "tests/platform/mvkit/movie_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace movara::test;
using namespace movara::test::jobs;
namespace fs = std::filesystem;

namespace {

// Gives each test a new JobManager that launches scriptedWorker with no practical concurrency
// limit, and one RecordingDelegate that records the events and messages of every job the test
// starts. Tests that need a limit replace manager with their own, and TearDown resets whichever
// manager is current.
class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before any job exists; TearDown and the power-off test compare against this
        // baseline.
        suddenTerminationCount = HXProcessInfo::processInfo().suddenTerminationDisableCount();
        manager = std::make_unique<JobManager>(INT_MAX, scriptedWorker);
        // Generous bounds, so that a loaded machine does not fail well-behaved workers; the tests of
        // misbehaving ones shorten the bound they test.
        manager->setConnectTimeout(20);
        manager->setExitTimeout(10);
        manager->setStallTimeout(10);
        manager->setCancelTimeout(10);
        delegate = std::make_shared<RecordingDelegate>();
    }

    void TearDown() override
    {
        // Reset before the check, so whatever the manager does as it is destroyed is counted too.
        manager.reset();
        // Every disable made for a job was balanced by one enable.
        EXPECT_EQ(HXProcessInfo::processInfo().suddenTerminationDisableCount(), suddenTerminationCount);
    }

    // Makes a job from the scripted steps with the fixture's delegate and starts it at once. force
    // is passed straight to startJob, and the forced-start test shows it can run a job past the
    // limit.
    std::shared_ptr<Job> start(Steps steps, bool force = false)
    {
        auto job = manager->newJobWithParams(scriptParams(std::move(steps)), delegate);
        manager->startJob(job, force);
        return job;
    }

    // A shell script written into the temporary folder, to stand in for the worker.
    std::string script(const std::string& name, const std::string& body)
    {
        auto path = temp / name;
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        // owner_all gives the owner read, write and execute, so the script can be run as the
        // worker; permissions replaces the mode rather than adding to it.
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    int suddenTerminationCount = 0;
    TempDir temp;
    std::unique_ptr<JobManager> manager;
    std::shared_ptr<RecordingDelegate> delegate;
};

// A null string means unset and gives INT_MAX. Otherwise leading spaces are skipped and reading
// stops at the first non-digit, so "4jobs" gives 4. Anything below 1, including no number at all,
// is raised to 1, and an overflowing value is held at INT_MAX.
TEST(JobManagerLimit, MaxConcurrentJobsReadsLikeAtoiAndIsAtLeastOne)
{
    struct Case {
        const char* text;
        int limit;
    };
    const Case cases[] = {
        { nullptr, INT_MAX },
        { "0", 1 },
        { "-5", 1 },
        { "abc", 1 },
        { "", 1 },
        { "2", 2 },
        { " 3", 3 },
        { "4jobs", 4 },
        { "99999999999999", INT_MAX },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobManager::maxConcurrentJobsFromString(c.text), c.limit) << (c.text ? c.text : "(unset)");
}

// Each case scripts how the worker ends. Exit 0 completes; a nonzero exit or a segmentation fault
// errs, keeping the status or signal. A nonzero errorCode message makes the job err even though
// the worker then exits 0, while an errorCode of 0 does not. Every finished job has let go of its
// socket and process number.
TEST_F(JobManagerTest, WorkerEndingDecidesTheFinalState)
{
    struct Case {
        const char* name;
        Steps steps;
        JobState state;
        int exitCode;
        int termSig;
        int64_t errorCode;
    };
    const Case cases[] = {
        { "exit 0", { step("exit", 0) }, JobState::Complete, 0, 0, 0 },
        { "exit 3", { step("exit", 3) }, JobState::Errored, 3, 0, 0 },
        { "SIGSEGV", { step("crash", true) }, JobState::Errored, 0, SIGSEGV, 0 },
        { "errorCode 0 then exit 0", { send({ { "errorCode", 0 } }), step("exit", 0) }, JobState::Complete, 0,
            0, 0 },
        { "errorCode -36 then exit 0",
            { send({ { "errorCode", -36 }, { "errorMessage", "I/O error" } }), step("exit", 0) },
            JobState::Errored, 0, 0, -36 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = start(c.steps);
        // ASSERT, so a case that never ends stops here instead of reading the state of a job still
        // running.
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
        EXPECT_EQ(job->state(), c.state);
        EXPECT_EQ(job->exitCode(), c.exitCode);
        EXPECT_EQ(job->termSig(), c.termSig);
        EXPECT_EQ(job->errorCode(), c.errorCode);
        EXPECT_EQ(job->socket(), -1);
        EXPECT_EQ(job->pid(), 0);
    }
    // After all cases no job counts as running and the poll timer is gone.
    EXPECT_EQ(manager->runningJobs(), 0);
    EXPECT_FALSE(manager->hasTimer());
}

// Four workers break the protocol but stay alive for 30 seconds. With the stall and exit bounds
// lowered to 1, each must be failed with a message in under 8 seconds, long before it would end on
// its own.
TEST_F(JobManagerTest, MisbehavingWorkersFailWithinBoundedTime)
{
    // A properly framed message whose body does not parse as a property list.
    auto garbled = HXMessageFraming::frame("this is not a property list");
    // These bytes are written raw, without framing; the case names say what each is meant to
    // provoke.
    std::string oversized = "\xff\xff\xff\xf0";
    std::string stalled = std::string("\0\0\0\x64", 4) + "<?xml";
    struct Case {
        const char* name;
        Steps steps;
    };
    const Case cases[] = {
        { "garbled frame", { step("raw", HXData(garbled)), step("sleep", 30.0) } },
        { "oversized frame", { step("raw", HXData(oversized)), step("sleep", 30.0) } },
        { "stalls mid-frame", { step("raw", HXData(stalled)), step("sleep", 30.0) } },
        { "closes its socket but keeps running", { step("closeAndHang", 30.0) } },
    };
    manager->setStallTimeout(1);
    manager->setExitTimeout(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto began = std::chrono::steady_clock::now();
        auto job = start(c.steps);
        // The ten-second wait only bounds the test; the elapsed-time check below is what holds the
        // manager to its timeouts.
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }, 10));
        EXPECT_EQ(job->state(), JobState::Errored);
        EXPECT_TRUE(job->hasErrorMessage());
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
    }
}

// Each case points the manager at a helper that never connects back: one exits 42 at once, one
// exits 0 at once, one sleeps, and one path does not exist. All must end Errored with a message
// and without a started event. The recorded exit code is the helper's own status where it exited,
// else 0.
TEST_F(JobManagerTest, WorkersThatNeverProveThemselvesFail)
{
    struct Case {
        const char* name;
        std::string path;
        int exitCode;
    };
    const Case cases[] = {
        { "exec fails in the child", script("exit42", "exit 42"), 42 },
        { "ends at once with status 0", script("exit0", "exit 0"), 0 },
        { "never connects", script("sleeper", "exec sleep 30"), 0 },
        { "no such program", (temp / "missing").string(), 0 },
    };
    // Shortened so the sleeping helper is failed well inside the ten-second wait rather than after
    // its 30 seconds.
    manager->setConnectTimeout(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set per case on the shared manager; start gets no steps because none of these helpers
        // runs them.
        manager->setHelperPath(c.path);
        auto job = start({});
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }, 10));
        EXPECT_EQ(job->state(), JobState::Errored);
        EXPECT_EQ(job->exitCode(), c.exitCode);
        EXPECT_TRUE(job->hasErrorMessage());
        EXPECT_EQ(delegate->count("started"), 0);
    }
}

// With a limit of 2, the third job is Pending straight after startJob while the first two run. The
// hook samples runningJobs at every delegate event, so any moment with three running would raise
// mostRunning to 3.
TEST_F(JobManagerTest, ConcurrencyLimitKeepsTheThirdJobPendingUntilASlotFrees)
{
    // Replaces the fixture's manager. The hook below reads manager through the captured reference,
    // so it sees this one.
    manager = std::make_unique<JobManager>(JobManager::maxConcurrentJobsFromString("2"), scriptedWorker);
    int mostRunning = 0;
    delegate->onEvent = [&](const std::string&, const std::shared_ptr<Job>&) {
        mostRunning = std::max(mostRunning, manager->runningJobs());
    };
    auto first = start({ step("sleep", 0.5) });
    auto second = start({ step("sleep", 0.5) });
    auto third = start({ step("exit", 0) });
    EXPECT_EQ(third->state(), JobState::Pending);
    EXPECT_EQ(manager->runningJobs(), 2);
    ASSERT_TRUE(runUntil([&] { return isFinal(first) && isFinal(second) && isFinal(third); }));
    for (const auto& job : { first, second, third })
        EXPECT_EQ(job->state(), JobState::Complete);
    EXPECT_EQ(mostRunning, 2);
    EXPECT_FALSE(manager->queueRunning());
}

// A limit parsed from "0" is 1, so the second job waits. The forced one is Starting at once and
// two run together, and the waiting job still completes once the slot frees.
TEST_F(JobManagerTest, ForcedStartRunsBeyondTheLimit)
{
    manager = std::make_unique<JobManager>(JobManager::maxConcurrentJobsFromString("0"), scriptedWorker);
    auto running = start({ step("sleep", 0.5) });
    auto queued = start({ step("exit", 0) });
    EXPECT_EQ(queued->state(), JobState::Pending);
    auto forced = start({ step("exit", 0) }, true);
    EXPECT_EQ(forced->state(), JobState::Starting);
    EXPECT_EQ(manager->runningJobs(), 2);
    ASSERT_TRUE(runUntil([&] { return isFinal(running) && isFinal(queued) && isFinal(forced); }));
    EXPECT_EQ(queued->state(), JobState::Complete);
}

// The resource has a single slot, as its availability of 1 at the end shows. Each job requests it,
// waits for the grant, then waits for a go from the test before releasing and exiting. mostHolders
// samples the holders at every event and must never pass 1.
TEST_F(JobManagerTest, SingleSlotResourceIsNeverHeldByTwoJobs)
{
    // Each holds the slot until the test says go (a second "Result").
    Steps steps = { send({ { "requestResource", "ZantrelScript" } }), step("waitFor", "Result"),
        step("waitFor", "Result"), send({ { "releaseResource", "ZantrelScript" } }), step("exit", 0) };
    size_t mostHolders = 0;
    delegate->onEvent = [&](const std::string&, const std::shared_ptr<Job>&) {
        mostHolders = std::max(mostHolders, manager->resourceAllocation("ZantrelScript").size());
    };
    auto first = start(steps);
    // Waits until the first job holds the slot before starting the second, so the second's request
    // is the one that blocks.
    ASSERT_TRUE(runUntil([&] { return manager->resourceAllocation("ZantrelScript").size() == 1; }));
    auto second = start(steps);
    ASSERT_TRUE(runUntil([&] { return second->blockingResource() == "ZantrelScript"; }));
    EXPECT_EQ(delegate->count("blocked:ZantrelScript"), 1);
    EXPECT_EQ(manager->resourceQueue("ZantrelScript").size(), 1u);
    // This Result answers the first job's second wait; the first job releases, and the slot must
    // pass to the second job alone.
    manager->sendDictionary(HXPropertyList::Dictionary { { "Result", true } }, first);
    ASSERT_TRUE(
        runUntil([&] { return manager->resourceAllocation("ZantrelScript") == std::vector { second }; }));
    manager->sendDictionary(HXPropertyList::Dictionary { { "Result", true } }, second);
    ASSERT_TRUE(runUntil([&] { return isFinal(first) && isFinal(second); }));
    EXPECT_EQ(first->state(), JobState::Complete);
    EXPECT_EQ(second->state(), JobState::Complete);
    EXPECT_EQ(delegate->count("unblocked:ZantrelScript"), 1);
    EXPECT_EQ(mostHolders, 1u);
    EXPECT_EQ(manager->resourceAvailability("ZantrelScript"), 1);
}

// Neither an unknown resource nor a release without a hold changes any count. The unknown one is
// granted at once and never gets an availability. After the stray releases, the single-slot
// resource is still 1 and CPU is still 0x7fffffff, not more.
TEST_F(JobManagerTest, ResourceRequestsThatChangeNothing)
{
    struct Case {
        const char* name;
        Steps steps;
    };
    const Case cases[] = {
        { "unknown resource is granted at once",
            { send({ { "requestResource", "Teleporter" } }), step("waitFor", "Result"),
                send({ { "releaseResource", "Teleporter" } }), step("exit", 0) } },
        { "releasing a slot it does not hold",
            { send({ { "releaseResource", "ZantrelScript" } }), send({ { "releaseResource", "CPU" } }),
                step("exit", 0) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = start(c.steps);
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
        EXPECT_EQ(job->state(), JobState::Complete);
        EXPECT_EQ(manager->resourceAvailability("Teleporter"), std::nullopt);
        EXPECT_EQ(manager->resourceAvailability("ZantrelScript"), 1);
        EXPECT_EQ(manager->resourceAvailability("CPU"), 0x7fffffff);
    }
}

// The holder keeps the only slot while two more jobs queue, older first. Blessing the newer one
// moves it to the front of the queue but grants nothing while the slot is held. When the holder
// exits, with no release step, its slot goes to the blessed job first and then to the older one,
// and availability ends at 1.
TEST_F(JobManagerTest, BlessedJobGetsTheNextSlotWithoutOvergranting)
{
    // The holder keeps the slot until the test says go (a second "Result").
    Steps holder = { send({ { "requestResource", "Bluetooth" } }), step("waitFor", "Result"),
        step("waitFor", "Result"), step("exit", 0) };
    Steps waiter
        = { send({ { "requestResource", "Bluetooth" } }), step("waitFor", "Result"), step("exit", 0) };
    std::vector<std::shared_ptr<Job>> unblockedOrder;
    delegate->onEvent = [&](const std::string& event, const std::shared_ptr<Job>& job) {
        if (event == "unblocked:Bluetooth")
            unblockedOrder.push_back(job);
    };
    auto first = start(holder);
    ASSERT_TRUE(runUntil([&] { return manager->resourceAllocation("Bluetooth").size() == 1; }));
    auto older = start(waiter);
    // Waits until older is blocked before starting blessed, so the queue holds older and then
    // blessed before the blessing.
    ASSERT_TRUE(runUntil([&] { return !older->blockingResource().empty(); }));
    auto blessed = start(waiter);
    ASSERT_TRUE(runUntil([&] { return !blessed->blockingResource().empty(); }));

    manager->blessJob(blessed);
    EXPECT_EQ(manager->resourceAllocation("Bluetooth").size(), 1u);
    EXPECT_EQ(manager->resourceAvailability("Bluetooth"), 0);
    ASSERT_EQ(manager->resourceQueue("Bluetooth").size(), 2u);
    EXPECT_EQ(manager->resourceQueue("Bluetooth").front(), blessed);
    // The holder's second wait ends here and it exits still holding the slot; the exit alone frees
    // it.
    manager->sendDictionary(HXPropertyList::Dictionary { { "Result", true } }, first);

    ASSERT_TRUE(runUntil([&] { return isFinal(first) && isFinal(older) && isFinal(blessed); }));
    ASSERT_EQ(unblockedOrder.size(), 2u);
    EXPECT_EQ(unblockedOrder[0], blessed);
    EXPECT_EQ(unblockedOrder[1], older);
    EXPECT_EQ(manager->resourceAvailability("Bluetooth"), 1);
}

// With one slot, canceling a job still in the queue makes it Canceled at once, without passing
// through Canceling, and it must never start afterwards.
TEST_F(JobManagerTest, CancelingAPendingJobTakesItOutOfTheQueue)
{
    manager = std::make_unique<JobManager>(1, scriptedWorker);
    auto running = start({ step("sleep", 0.3) });
    auto pending = start({ step("exit", 0) });
    manager->cancelJob(pending);
    EXPECT_EQ(pending->state(), JobState::Canceled);
    ASSERT_TRUE(runUntil([&] { return isFinal(running); }));
    // The predicate is never true, so this only runs the loop for 0.3 seconds more, time in which
    // a wrongly queued job would have started.
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(pending->state(), JobState::Canceled);
    EXPECT_EQ(delegate->count("starting"), 1);
    EXPECT_EQ(manager->runningJobs(), 0);
}

// Canceling a started job moves it to Canceling. A worker that waits for Cancel exits by itself,
// and one that sleeps through it is ended once the one-second cancel bound passes. Either way the
// job ends Canceled and the file it registered is deleted.
TEST_F(JobManagerTest, CancelEndsTheWorkerAndDeletesItsRegisteredFiles)
{
    struct Case {
        const char* name;
        const char* lastStep; // what the worker does after registering its file
    };
    const Case cases[] = {
        { "worker stops when told", "waitFor" },
        { "worker ignores the cancel", "sleep" },
    };
    manager->setCancelTimeout(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Named after the case, so the second case never sees the first case's file.
        auto partial = temp / (std::string(c.lastStep) + ".partial");
        Steps steps = { step("writeFile", partial.string()), send({ { "registerFile", partial.string() } }),
            std::string(c.lastStep) == "waitFor" ? step("waitFor", "Cancel") : step("sleep", 30.0),
            step("exit", 0) };
        auto job = start(steps);
        // Cancels only after the registration has reached the manager; before that the manager
        // would have no file to delete.
        ASSERT_TRUE(runUntil([&] { return job->registeredFiles().size() == 1; }));
        ASSERT_TRUE(fs::exists(partial));
        manager->cancelJob(job);
        EXPECT_EQ(job->state(), JobState::Canceling);
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }, 8));
        EXPECT_EQ(job->state(), JobState::Canceled);
        EXPECT_FALSE(fs::exists(partial));
    }
}

// Unlike cancel, kill finishes before it returns: the checks after killJob run without the run
// loop turning.
TEST_F(JobManagerTest, KillEndsAJobAtOnce)
{
    auto partial = temp / "killed.partial";
    auto job = start({ step("writeFile", partial.string()), send({ { "registerFile", partial.string() } }),
        step("sleep", 30.0) });
    ASSERT_TRUE(runUntil([&] { return job->registeredFiles().size() == 1; }));
    int pid = job->pid();
    // A positive pid matters for the probe below: kill(0, 0) would address this process's own
    // group and always succeed.
    ASSERT_GT(pid, 0);
    manager->killJob(job);
    EXPECT_EQ(job->state(), JobState::Canceled);
    EXPECT_EQ(delegate->count("canceled"), 1);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(manager->runningJobs(), 0);
    EXPECT_FALSE(manager->hasTimer());
    // The worker is gone (reaped by the run loop).
    EXPECT_TRUE(runUntil([&] { return ::kill(pid, 0) != 0; }, 5));
}

// killAllJobs cancels the queued job and kills the running one, deleting its registered file, all
// before it returns.
TEST_F(JobManagerTest, QuittingCancelsPendingAndKillsRunningJobs)
{
    manager = std::make_unique<JobManager>(1, scriptedWorker);
    auto partial = temp / "quit.partial";
    auto running = start({ step("writeFile", partial.string()),
        send({ { "registerFile", partial.string() } }), step("sleep", 30.0) });
    auto pending = start({ step("exit", 0) });
    ASSERT_TRUE(runUntil([&] { return running->registeredFiles().size() == 1; }));
    manager->killAllJobs();
    EXPECT_EQ(running->state(), JobState::Canceled);
    EXPECT_EQ(pending->state(), JobState::Canceled);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(manager->runningJobs(), 0);
}

// The machine powering off does not wait for the jobs, while the login manager waits for us: the running
// job stops at once (what it half wrote goes), every job waits, nothing starts, and the count that holds the
// shutdown delay comes back to where it was. The jobs are not given up: a power-off called off lets the job
// it stopped run again from the start, and the queue goes on behind it.
TEST_F(JobManagerTest, APowerOffStopsTheJobsAndOneCalledOffRunsThemAgain)
{
    // One slot, so the second job is still queued when the power-off comes.
    manager = std::make_unique<JobManager>(1, scriptedWorker);
    auto partial = temp / "poweroff.partial";
    // The one-second sleep keeps the first job running while the notification is posted.
    const Steps steps { step("writeFile", partial.string()), send({ { "registerFile", partial.string() } }),
        step("sleep", 1.0), step("exit", 0) };
    auto running = start(steps);
    auto pending = start({ step("exit", 0) });
    ASSERT_TRUE(runUntil([&] { return running->registeredFiles().size() == 1; }));
    // A running job holds the count above the baseline; after the power-off it must be back at the
    // baseline.
    EXPECT_GT(HXProcessInfo::processInfo().suddenTerminationDisableCount(), suddenTerminationCount);
    std::vector<std::pair<std::string, std::shared_ptr<Job>>> seen;
    // Set after the jobs started, so seen holds only what follows the power-off; message events
    // are left out.
    delegate->onEvent = [&](const std::string& event, const std::shared_ptr<Job>& job) {
        if (event != "message")
            seen.emplace_back(event, job);
    };

    HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceWillPowerOffNotification);
    // Posting acts before it returns, so the states can be read straight after it.
    EXPECT_EQ(running->state(), JobState::Pending);
    EXPECT_EQ(pending->state(), JobState::Pending);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(running->pid(), 0);
    EXPECT_EQ(manager->runningJobs(), 0);
    EXPECT_EQ(HXProcessInfo::processInfo().suddenTerminationDisableCount(), suddenTerminationCount);
    // Queued meanwhile, even forced, a job waits too.
    auto queued = start({ step("exit", 0) }, true);
    EXPECT_EQ(queued->state(), JobState::Pending);
    EXPECT_EQ(manager->runningJobs(), 0);
    EXPECT_FALSE(manager->hasTimer());

    HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceDidCancelPowerOffNotification);
    EXPECT_EQ(running->state(), JobState::Starting) << "the job stopped runs first";
    EXPECT_EQ(pending->state(), JobState::Pending) << "one job at a time, as before";
    ASSERT_TRUE(runUntil([&] { return isFinal(running) && isFinal(pending) && isFinal(queued); }, 30));
    for (const auto& job : { running, pending, queued })
        EXPECT_EQ(job->state(), JobState::Complete);
    using Seen = std::vector<std::pair<std::string, std::shared_ptr<Job>>>;
    // The power-off puts the running job back to pending, and the job started while held arrives
    // pending though forced; nothing is reported for the job that was already waiting. Then the
    // three run one after another in queue order.
    const Seen expected { { "pending", running }, { "pending", queued }, { "starting", running },
        { "started", running }, { "complete", running }, { "starting", pending }, { "started", pending },
        { "complete", pending }, { "starting", queued }, { "started", queued }, { "complete", queued } };
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(fs::exists(partial)) << "registered again by the second run, and deleted at its end";
}

// A power-off called off that was never announced (or announced with nothing under way) changes nothing; a
// job that was asked to stop before the power-off ends canceled, as it would have.
TEST_F(JobManagerTest, APowerOffCalledOffWithoutOneOrForAStoppingJob)
{
    // Posted with no power-off before it, this must not leave the manager held.
    HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceDidCancelPowerOffNotification);
    EXPECT_FALSE(manager->isHeldForPowerOff());
    auto stopping = start({ step("waitFor", "Cancel"), step("sleep", 30.0) });
    // Waits for Started, so cancelJob asks the worker to stop rather than taking the job out of
    // the queue.
    ASSERT_TRUE(runUntil([&] { return stopping->state() == JobState::Started; }));
    manager->cancelJob(stopping);
    ASSERT_EQ(stopping->state(), JobState::Canceling);
    HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceWillPowerOffNotification);
    // A job already Canceling is not put back in the queue by the power-off; it ends Canceled
    // there and then.
    EXPECT_EQ(stopping->state(), JobState::Canceled);
    HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceDidCancelPowerOffNotification);
    EXPECT_EQ(stopping->state(), JobState::Canceled);
    EXPECT_FALSE(manager->isHeldForPowerOff());
    EXPECT_EQ(manager->runningJobs(), 0);
}

// Registered paths are deleted when the job completes, except a path registered and unregistered
// in the same message. A registered folder survives, and a path that never existed causes no
// failure. The job's list is empty afterwards.
TEST_F(JobManagerTest, RegisteredFilesAreDeletedWhenTheJobEnds)
{
    auto kept = temp / "kept";
    auto deleted = temp / "deleted";
    auto folder = temp / "folder";
    fs::create_directory(folder);
    auto job = start({ step("writeFile", kept.string()), step("writeFile", deleted.string()),
        send({ { "registerFile", kept.string() }, { "unregisterFile", kept.string() } }),
        send({ { "registerFile", deleted.string() } }), send({ { "registerFile", folder.string() } }),
        send({ { "registerFile", (temp / "never-made").string() } }), step("exit", 0) });
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    EXPECT_EQ(job->state(), JobState::Complete);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(job->registeredFiles().empty());
}

// Both messages reach the delegate as message events, in order, between started and complete. The
// errorMessage is kept on the job, and without an errorCode it leaves the job Complete.
TEST_F(JobManagerTest, MessagesReachTheDelegateAfterTheQueueHandledThem)
{
    auto job = start({ send({ { "status", "ExportState" }, { "progress", 0.5 }, { "log", "half way" } }),
        send({ { "errorMessage", "kept for the row" } }), step("exit", 0) });
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    ASSERT_EQ(delegate->messages.size(), 2u);
    EXPECT_EQ(delegate->messages[0]["status"].stringValue(), "ExportState");
    EXPECT_DOUBLE_EQ(delegate->messages[0]["progress"].realValue(), 0.5);
    EXPECT_EQ(job->errorMessage(), "kept for the row");
    // A message without an error code does not make the job fail.
    EXPECT_EQ(job->state(), JobState::Complete);
    std::vector<std::string> expected
        = { "pending", "starting", "started", "message", "message", "complete" };
    EXPECT_EQ(delegate->events, expected);
}

// The worker reports its own argv and environment. argv must be exactly the program and a positive
// port. The descriptor named in the environment is at least 3, past standard input, output and
// error.
TEST_F(JobManagerTest, SecretIsNeitherOnTheCommandLineNorInTheEnvironment)
{
    auto job = start({ step("describeSelf", true), step("exit", 0) });
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    ASSERT_EQ(job->state(), JobState::Complete);
    ASSERT_EQ(delegate->messages.size(), 1u);
    const auto& seen = delegate->messages[0];
    ASSERT_EQ(seen["argv"].count(), 2u);
    EXPECT_EQ(seen["argv"][0].stringValue(), scriptedWorker);
    int port = std::stoi(seen["argv"][1].stringValue());
    EXPECT_GT(port, 0);
    // The environment names only the descriptor the secret came through.
    std::string descriptor = seen["environment"]["MVPLAYERHELPER_SECRET_FD"].stringValue();
    EXPECT_GE(std::stoi(descriptor), 3);
    // The secret is 64 hexadecimal digits: no such run anywhere the worker's command line or environment.
    auto holdsSecret = [](const std::string& text) {
        size_t run = 0;
        for (char c : text) {
            // Cast to unsigned char because isxdigit is undefined for negative char values other
            // than EOF.
            run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
            if (run >= 64)
                return true;
        }
        return false;
    };
    for (const auto& argument : seen["argv"].arrayValue())
        EXPECT_FALSE(holdsSecret(argument.stringValue()));
    for (const auto& [name, value] : seen["environment"].dictionaryValue())
        EXPECT_FALSE(holdsSecret(value.stringValue())) << name;
}

// The poll timer exists from startJob until the last running job ends, and is made again for a
// later job.
TEST_F(JobManagerTest, PollTimerLivesWhileJobsRun)
{
    EXPECT_FALSE(manager->hasTimer());
    auto first = start({ step("exit", 0) });
    EXPECT_TRUE(manager->hasTimer());
    ASSERT_TRUE(runUntil([&] { return isFinal(first); }));
    EXPECT_FALSE(manager->hasTimer());
    auto second = start({ step("exit", 0) });
    EXPECT_TRUE(manager->hasTimer());
    ASSERT_TRUE(runUntil([&] { return isFinal(second); }));
    EXPECT_FALSE(manager->hasTimer());
}

// removeJob drops a running job from jobs() at once, but its worker is still told to cancel. The
// test's own reference shows the job ending Canceled with its file deleted.
TEST_F(JobManagerTest, RemovingARunningJobStillEndsItsWorker)
{
    auto partial = temp / "removed.partial";
    auto job = start({ step("writeFile", partial.string()), send({ { "registerFile", partial.string() } }),
        step("waitFor", "Cancel"), step("exit", 0) });
    ASSERT_TRUE(runUntil([&] { return job->registeredFiles().size() == 1; }));
    manager->removeJob(job);
    EXPECT_TRUE(manager->jobs().empty());
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    EXPECT_EQ(job->state(), JobState::Canceled);
    EXPECT_FALSE(fs::exists(partial));
}

} // namespace

// A worker keeps its intermediate files in a folder the queue makes for its job ($TMPDIR); the folder goes
// however the job ends, whatever the worker left in it.
TEST_F(JobManagerTest, TheJobsTemporaryFolderGoesHoweverTheJobEnds)
{
    EnvironmentGuard environment;
    environment.set("TMPDIR", (temp / "tmp").string());
    fs::create_directory(temp / "tmp");
    enum class End { Completes, Fails, Crashes, Canceled, Killed };
    const struct {
        End end;
        JobState state;
    } cases[] = {
        { End::Completes, JobState::Complete },
        { End::Fails, JobState::Errored },
        { End::Crashes, JobState::Errored },
        { End::Canceled, JobState::Canceled },
        { End::Killed, JobState::Canceled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.end));
        Steps steps = { step("writeTemporaryFile", "source.mov"), send({ { "status", "ExportState" } }) };
        if (c.end == End::Completes)
            steps.push_back(step("exit", 0));
        else if (c.end == End::Fails)
            steps.push_back(step("exit", 1));
        else if (c.end == End::Crashes)
            steps.push_back(step("crash", true));
        else
            steps.push_back(step("waitFor", "Cancel"));
        auto job = start(steps);
        // A crashing or failing worker may end before its status message is seen, so an end also
        // stops the wait. Clearing the messages keeps the next case from seeing this one's.
        ASSERT_TRUE(runUntil([&] { return !delegate->messages.empty() || isFinal(job); }));
        delegate->messages.clear();
        std::string folder = job->temporaryFolder();
        // The folder can be checked only while the job still runs: it must sit inside TMPDIR and
        // hold the file the worker wrote.
        if (!isFinal(job)) {
            EXPECT_EQ(fs::path(folder).parent_path(), temp / "tmp");
            EXPECT_TRUE(fs::exists(fs::path(folder) / "source.mov"));
        }
        if (c.end == End::Canceled)
            manager->cancelJob(job);
        else if (c.end == End::Killed)
            manager->killJob(job);
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
        EXPECT_EQ(job->state(), c.state);
        EXPECT_TRUE(fs::is_empty(temp / "tmp")) << "left: " << folder;
    }
}

// What a player that ended without its queue (killed, or its display lost) left in the temporary folder goes
// when the next one starts: its jobs' folders and its share folders, with what they hold. Folders of players
// still running, of this one, and anything not ours stay.
TEST(JobManagerFolders, FoldersOfPlayersThatAreGoneAreRemoved)
{
    TempDir temp;
    EnvironmentGuard environment;
    environment.set("TMPDIR", temp.path().string());
    // A process that has ended: its number is free.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    // Reaping before the sweep is what frees the number; an unreaped child would still exist as a
    // zombie.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string own = std::to_string(::getpid());
    const struct {
        std::string name;
        bool directory;
        bool stays;
    } cases[] = {
        { "movara-job-" + dead + "-a1b2c3", true, false },
        { "movara-share-" + dead + "-a1b2c3", true, false },
        { "movara-job-" + own + "-a1b2c3", true, true },
        { "movara-share-" + own + "-a1b2c3", true, true },
        { "movara-share-1-a1b2c3", true, true }, // a process that runs
        { "movara-share-" + dead + "-file", false, true }, // not a folder
        { "other-" + dead + "-a1b2c3", true, true },
    };
    for (const auto& c : cases) {
        if (c.directory) {
            fs::create_directory(temp / c.name);
            writeFile(temp / c.name / "shared.mov", "movie");
        } else {
            writeFile(temp / c.name, "movie");
        }
    }
    JobManager::removeAbandonedTemporaryFolders();
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(temp / c.name), c.stays) << c.name;

    // The share folders made now are this player's own.
    std::string made = JobManager::makeShareFolder();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), temp.path());
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // the share prefix and this process's number.
    EXPECT_EQ(fs::path(made).filename().string().rfind("movara-share-" + own + "-", 0), 0u) << made;
    EXPECT_TRUE(fs::is_directory(made));
}

// A library that gives up (a failed assertion aborts the worker) is a failed job with a sentence the user
// reads, not only a signal number.
TEST_F(JobManagerTest, AWorkerThatAbortsSaysWhyBeforeItEnds)
{
    auto job = start({ step("abort", true) });
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    EXPECT_EQ(job->state(), JobState::Errored);
    EXPECT_EQ(job->termSig(), SIGABRT);
    EXPECT_NE(job->errorMessage().find("gave up on the movie's data"), std::string::npos) << job->errorMessage();
}

// While a job is queued or runs, its source movie's files are not to be written over.
TEST_F(JobManagerTest, AJobsSourceFilesAreInUseUntilItEnds)
{
    // The source movie is written to disk and opened, and its movie-format data goes into the
    // job's parameters as MVExpMovieIn.
    auto source = temp / "source.mov";
    HXError error;
    ASSERT_TRUE(movara::test::movie::videoMovie(3)->writeToFile(source.string(), {}, &error))
        << error.localizedDescription();
    auto movie = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    auto params = scriptParams({ step("waitFor", "Cancel") });
    params["MVExpMovieIn"] = HXData(movie->movieFormatRepresentation());
    // The test's own movie is released first, so the in-use checks that follow reflect the job
    // alone.
    movie.reset();
    EXPECT_FALSE(MVFilesInUse::isFileInUse(source.string()));
    // Creating the job, before it starts, already marks the file in use under the reader name test
    // job.
    auto job = manager->newJobWithParams(params, delegate);
    ASSERT_EQ(job->sourceFiles().size(), 1u);
    EXPECT_TRUE(fs::equivalent(job->sourceFiles()[0], source));
    auto use = MVFilesInUse::useOfFile(source.string());
    ASSERT_TRUE(use);
    EXPECT_EQ(use->reader, "test job");
    manager->startJob(job, false);
    EXPECT_TRUE(MVFilesInUse::isFileInUse(source.string()));
    manager->cancelJob(job);
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    EXPECT_FALSE(MVFilesInUse::isFileInUse(source.string()));

    // A second job from the same parameters marks the file again, and removing it before it starts
    // clears the mark.
    auto never = manager->newJobWithParams(params, delegate);
    EXPECT_TRUE(MVFilesInUse::isFileInUse(source.string()));
    manager->removeJob(never);
    EXPECT_FALSE(MVFilesInUse::isFileInUse(source.string())) << "a job removed before it started";
}

// An export that comes to run after a movie was opened from its destination (queued earlier, or a saved
// export session opened later) fails without writing: the movie plays from that file.
TEST_F(JobManagerTest, AnExportDoesNotReplaceAFileAMoviePlaysFrom)
{
    auto playing = temp / "playing.mov";
    HXError error;
    ASSERT_TRUE(movara::test::movie::videoMovie(3)->writeToFile(playing.string(), {}, &error))
        << error.localizedDescription();
    const auto before = fs::file_size(playing);
    auto movie = MVMovie::movieWithFile(playing.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    const struct {
        const char* type;
        bool refused;
    } cases[] = {
        { "Export", true },
        { "Flatten", false }, // a save takes its result over: its own checks decide
    };
    // An Export job to the open movie's file ends Errored before running its steps. A Flatten job
    // is left running and then canceled. Neither may change the file's size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto params = scriptParams({ step("waitFor", "Cancel") });
        params["MVExpType"] = c.type;
        params["MVExpNameOut"] = playing.string();
        auto job = manager->newJobWithParams(params, delegate);
        manager->startJob(job, false);
        if (c.refused) {
            ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
            EXPECT_EQ(job->state(), JobState::Errored);
            EXPECT_NE(job->errorMessage().find("plays from it"), std::string::npos) << job->errorMessage();
        } else {
            EXPECT_FALSE(isFinal(job));
            manager->cancelJob(job);
            ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
        }
        EXPECT_EQ(fs::file_size(playing), before);
    }
}
