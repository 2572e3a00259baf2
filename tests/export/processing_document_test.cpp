// The processing window: what each row shows (status texts, progress bar rules, time estimates, elapsed
// time), the rows' places and colours, the edited state and the close guard — headless.
#include "job_test_support.h"
#include "test_support.h"

#include "export/job_view.h"
#include "export/processing_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>

using namespace movara::test;
using namespace movara::test::jobs;
namespace fs = std::filesystem;

namespace {

// The texts below are the built-in English ones: the tests run against a bundle without strings tables.
const bool kEmptyBundle = [] {
    // Static, so the directory lasts for the whole test program rather than only the initializer;
    // the final 1 makes setenv replace a value already in the environment.
    static TempDir bundle;
    ::setenv("MOVARA_BUNDLE_DIR", bundle.path().c_str(), 1);
    // The value only shows that the setup ran; a test asserts it, which also keeps the variable
    // referenced.
    return true;
}();

// Builds a job with empty parameters and no delegate, then replaces its user info with the given
// dictionary, so a row's presentation can be checked without a queue or a worker process.
std::shared_ptr<Job> jobWith(HXPropertyList::Dictionary info)
{
    auto job = std::make_shared<Job>(HXPropertyList::Dictionary {}, std::weak_ptr<JobDelegate>());
    job->userInfo() = std::move(info);
    return job;
}

// A fixed base plus the offset, so two dates made here differ by exactly their arguments: at(0)
// and at(60) are 60 seconds apart, which is what the estimate tests measure.
HXDate at(double seconds)
{
    return HXDate { 800000000.0 + seconds };
}

TEST(ProcessingRows, StatusWordsDecideTextActionAndBar)
{
    ASSERT_TRUE(kEmptyBundle);
    // For Hidden, the bar's indeterminate flag and value are not checked; Determinate is the only
    // kind whose value is compared.
    enum Bar { Indeterminate, Hidden, Determinate };
    struct Case {
        const char* name;
        HXPropertyList::Dictionary info;
        std::string statusText;
        const char* action; // nullptr: left as it was
        Bar bar;
        double value;
    };
    // Worked cases: offset 512 of length 2048 gives 512/2048 = 0.25, as does 100 of 400; a length
    // of 0 leaves the amount unknown and the bar indeterminate; an offset past the length hides
    // the bar, like a progress of 1.5, while a progress of -1 makes it indeterminate.
    const Case cases[] = {
        { "new", { { "status", "new" }, { "progress", -1.0 } }, "", "jobStopAction:", Indeterminate, 0 },
        { "pending", { { "status", "pending" } }, "Waiting to start", "jobStopAction:", Hidden, 0 },
        { "starting", { { "status", "starting" } }, "Starting", "jobStopAction:", Indeterminate, 0 },
        { "started", { { "status", "started" } }, "Started", "jobStopAction:", Indeterminate, 0 },
        { "waiting", { { "status", "waiting" } }, "Waiting", "jobStopAction:", Hidden, 0 },
        { "continuing", { { "status", "continuing" } }, "Continuing", "jobStopAction:", Hidden, 0 },
        { "exporting", { { "status", "ExportState" }, { "progress", 0.5 }, { "operation", 13 } }, "Exporting",
            nullptr, Determinate, 0.5 },
        { "publishing", { { "status", "PublishState" }, { "progress", -1.0 } }, "Publishing", nullptr,
            Indeterminate, 0 },
        { "uploading", { { "status", "DAVQuillonUploadingState" }, { "progress", 1.5 } }, "Uploading",
            nullptr, Hidden, 0 },
        { "device", { { "status", "DSTransferringFileState" }, { "progress", 0.0 } }, "Transferring the file",
            nullptr, Determinate, 0 },
        { "unknown word keeps the text", { { "status", "Polishing" }, { "statusText", "Exporting" } },
            "Exporting", nullptr, Determinate, 0 },
        { "errored", { { "status", "errored" } }, "Failed", "jobRemoveAction:", Hidden, 0 },
        { "offset and length",
            { { "status", "ExportState" }, { "offset", 512 }, { "length", 2048 }, { "operation", 13 } },
            "Exporting", nullptr, Determinate, 0.25 },
        { "length below a kilobyte",
            { { "status", "ExportState" }, { "offset", 100 }, { "length", 400 }, { "operation", 13 } },
            "Exporting", nullptr, Determinate, 0.25 },
        { "length of nothing", { { "status", "ExportState" }, { "offset", 0 }, { "length", 0 } }, "Exporting",
            nullptr, Indeterminate, 0 },
        { "offset past the length", { { "status", "ExportState" }, { "offset", 4096 }, { "length", 2048 } },
            "Exporting", nullptr, Hidden, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = jobWith(c.info);
        // The presentation comes from the job's user info; the next check shows it also writes the
        // chosen status text back into that dictionary, which is how the unknown-word case keeps
        // the text stored before.
        auto shown = ProcessingDocument::rowPresentationForJob(*job);
        EXPECT_EQ(shown.statusText, c.statusText);
        EXPECT_EQ(job->userInfo()["statusText"].stringValue(), c.statusText);
        // An empty selector stands for a case that leaves the row's action as it was.
        EXPECT_EQ(shown.action, c.action ? HXSelector(c.action) : HXSelector());
        EXPECT_EQ(shown.progressHidden, c.bar == Hidden);
        // A hidden bar's indeterminate flag is not compared.
        if (c.bar != Hidden) {
            EXPECT_EQ(shown.indeterminate, c.bar == Indeterminate);
        }
        if (c.bar == Determinate) {
            EXPECT_DOUBLE_EQ(shown.progress, c.value);
        }
    }
}

TEST(ProcessingRows, FailureTextTellsWhatWentWrong)
{
    struct Case {
        int64_t errorCode;
        const char* errorMessage;
        int exitCode;
        int termSig;
        const char* text;
    };
    const Case cases[] = {
        { 0, nullptr, 0, 11, "Failed: the program doing this job stopped unexpectedly (Segmentation fault)." },
        { 0, nullptr, 3, 0, "Failed: the program doing this job ended with exit status 3." },
        { -36, nullptr, 0, 0, "Failed: The file could not be read or written. (-36)" },
        { -2019, nullptr, 0, 0, "Failed: The operation was stopped. (-2019)" },
        { -31337, nullptr, 0, 0, "Failed: An error occurred. (-31337)" }, // a code nobody knows
        { 5, "Disk full", 1, 0, "Failed: Disk full (5)" },
        { 0, nullptr, 0, 0, "Failed" },
    };
    for (const auto& c : cases) {
        // A fresh queue and delegate per case, so no job state carries from one case to the next.
        HXPropertyList::Dictionary message;
        // The job's fields are the queue's: fill them the way a worker does, through a scripted run.
        JobManager manager(INT_MAX, scriptedWorker);
        auto delegate = std::make_shared<RecordingDelegate>();
        Steps steps;
        // Only the fields a case sets go into the message; with neither set, no message is sent
        // and the failure comes from how the worker ended.
        if (c.errorCode)
            message["errorCode"] = c.errorCode;
        if (c.errorMessage)
            message["errorMessage"] = c.errorMessage;
        if (!message.empty())
            steps.push_back(send(message));
        // A nonzero termSig picks the crash step; the signal number itself is not passed to the
        // script, so the name expected in the first case comes from how that step ends the worker.
        steps.push_back(c.termSig ? step("crash", true) : step("exit", c.exitCode));
        auto job = manager.newJobWithParams(scriptParams(steps), delegate);
        manager.startJob(job, false);
        // The failure text is read only once the queue has marked the job final, when its error
        // fields and exit details are filled in.
        ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
        // In the last case, no message and a clean exit give the bare word with nothing after it.
        EXPECT_EQ(ProcessingDocument::failureText(*job), c.text);
    }
}

TEST(ProcessingRows, TimeEstimates)
{
    struct Case {
        double elapsed;
        double p;
        const char* text;
    };
    // Time left is elapsed × (1 − p) / p: 60 s at 0.25 leaves 180 s, about 3 minutes; 90 s at 0.5
    // leaves 90 s, shown as 1 minute, not 2; 12 s at 0.8 leaves 3 s, under a minute; 3600 s left
    // stays in minutes while 3660 s switches to hours and minutes; elapsed times of 1 and 2 s are
    // too early to estimate, and p of 0 gives no text.
    const Case cases[] = {
        { 60, 0.25, " \u2014 about 3 minutes left" },
        { 1, 0.5, " \u2014 estimating the time left" },
        { 2.0, 0.5, " \u2014 estimating the time left" },
        { 100, 0.99, " \u2014 less than a minute left" },
        { 12, 0.8, " \u2014 less than a minute left" }, // 3 s to go
        { 60, 0.5, " \u2014 about 1 minute left" },
        { 90, 0.5, " \u2014 about 1 minute left" },
        { 3660, 0.5, " \u2014 about 1 h 1 min left" },
        { 3600, 0.5, " \u2014 about 60 minutes left" },
        { 60, 0.0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessingDocument::timeEstimateText(c.elapsed, c.p), c.text) << c.elapsed << " " << c.p;
}

TEST(ProcessingRows, EstimateMeasuresFromStartToLatestUpdate)
{
    // Elapsed is updateTime minus startTime, 60 s, not the current clock: at 0.25 that leaves 180
    // s, about 3 minutes.
    auto job = jobWith({ { "status", "ExportState" }, { "progress", 0.25 }, { "startTime", at(0) },
        { "updateTime", at(60) } });
    EXPECT_EQ(ProcessingDocument::rowPresentationForJob(*job).timeText, " \u2014 about 3 minutes left");
}

TEST(ProcessingRows, OperationThirteenTurnsTheEstimateOffUntilTheStatusChanges)
{
    auto job = jobWith({ { "status", "ExportState" }, { "progress", 0.5 }, { "operation", 13 },
        { "startTime", at(0) }, { "updateTime", at(60) } });
    // Operation 13 blanks the estimate and records the current status word under noTimeEstimate;
    // the estimate stays off while the status word matches that record, whatever the operation
    // becomes.
    EXPECT_EQ(ProcessingDocument::rowPresentationForJob(*job).timeText, "");
    EXPECT_EQ(job->userInfo()["noTimeEstimate"].stringValue(), "ExportState");
    job->userInfo()["operation"] = 1;
    EXPECT_EQ(ProcessingDocument::rowPresentationForJob(*job).timeText, "") << "still the same status word";
    job->userInfo()["status"] = "PublishState";
    // A new status word lifts it: 60 s at 0.5 leaves 60 s, about 1 minute.
    EXPECT_EQ(ProcessingDocument::rowPresentationForJob(*job).timeText, " \u2014 about 1 minute left");
}

TEST(ProcessingRows, ElapsedTimeStrings)
{
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Minutes and seconds below an hour, hours added from 3600 s on: 3725 s is 1 h, 2 min, 5 s.
    const Case cases[] = {
        { 0, "Elapsed time: 00:00" },
        { 61, "Elapsed time: 01:01" },
        { 3599, "Elapsed time: 59:59" },
        { 3600, "Elapsed time: 01:00:00" },
        { 3725, "Elapsed time: 01:02:05" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobView::elapsedTimeString(c.seconds), c.text);
}

TEST(ProcessingRows, ElapsedTimeRunsPausesAndStops)
{
    auto clock = std::make_shared<HXManualClock>();
    // The row's elapsed time follows this manual clock, so advance() steps it exactly; fractions
    // of a second are dropped, 5.5 s showing as 00:05.
    HXRunLoop::main().setClock(clock);
    auto row = JobView::make(HXMakeRect(0, 0, 400, JobView::rowHeight));
    EXPECT_EQ(row->elapsedText(), "");
    row->startElapsedTime();
    clock->advance(5.5);
    EXPECT_EQ(row->elapsedText(), "Elapsed time: 00:05");
    // Pausing keeps the count: the 10 s that pass meanwhile are not added, and starting again
    // continues from 5 to 8.
    row->pauseElapsedTime();
    clock->advance(10);
    EXPECT_EQ(row->elapsedText(), "Elapsed time: 00:05");
    row->startElapsedTime();
    clock->advance(3);
    EXPECT_EQ(row->elapsedText(), "Elapsed time: 00:08");
    // Stopping, unlike pausing, resets the count, so the next start begins at zero.
    row->stopElapsedTime();
    row->startElapsedTime();
    clock->advance(1);
    EXPECT_EQ(row->elapsedText(), "Elapsed time: 00:01");
    row->stopElapsedTime();
    // The manual clock is removed so later tests do not run on it.
    HXRunLoop::main().setClock(nullptr);
}

TEST(ProcessingRows, AnIndeterminateBarMovesWhileItShowsInAWindow)
{
    auto server = HXHeadlessWindowServer::install();
    auto clock = std::make_shared<HXManualClock>();
    HXRunLoop::main().setClock(clock);
    auto window = std::make_shared<HXWindow>(HXMakeRect(0, 0, 400, JobView::rowHeight), HXTitledWindowMask);
    auto row = JobView::make(HXMakeRect(0, 0, 400, JobView::rowHeight));
    row->setProgressHidden(false);
    // The bar animates only while it is shown, indeterminate and inside a window; a new row is
    // indeterminate, since adding it to a window is enough to start it.
    EXPECT_FALSE(row->isAnimating()) << "not in a window";
    window->contentView()->addSubview(row);
    EXPECT_TRUE(row->isAnimating());
    clock->advance(1.0);
    // One second on the manual clock moves the phase at least this far.
    EXPECT_GE(row->animationPhase(), 11);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool animating;
    };
    const Step steps[] = {
        { "determinate", [&] { row->setIndeterminate(false); }, false },
        { "indeterminate again", [&] { row->setIndeterminate(true); }, true },
        { "hidden", [&] { row->setProgressHidden(true); }, false },
        { "shown", [&] { row->setProgressHidden(false); }, true },
        { "out of its window", [&] { row->removeFromSuperview(); }, false },
    };
    // Each step changes one condition, then checks both the animating flag and whether the phase
    // moves over the next half second, so a timer left running after the flag drops would show.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(row->isAnimating(), step.animating) << step.what;
        const long phase = row->animationPhase();
        clock->advance(0.5);
        EXPECT_EQ(row->animationPhase() > phase, step.animating) << step.what;
    }
    HXRunLoop::main().setClock(nullptr);
    // The shared application is cleared so the next test does not inherit it.
    HXApplication::setSharedApplication(nullptr);
}

// A processing document over its own queue, in a headless application on the real clock (its jobs run
// real worker processes).
class ProcessingDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = HXHeadlessWindowServer::install();
        app = HXApplication::sharedApplication();
        // One job runs at a time: a second job added while the first runs waits as Pending, which
        // several tests rely on.
        manager = std::make_unique<JobManager>(1, scriptedWorker);
        document = std::make_shared<ProcessingDocument>(*manager);
        document->makeWindowControllers();
    }
    void TearDown() override
    {
        // The alert handler is cleared first because the tests' handlers capture their locals by
        // reference; the document, made over *manager, goes before the manager.
        HXAlert::setAlertDidAppearHandler(nullptr);
        document.reset();
        manager.reset();
        HXDocumentController::setSharedDocumentController(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }

    // A job whose worker cannot be started: it fails at once and its row stays.
    std::shared_ptr<Job> addFailingJob(const std::string& title)
    {
        // A helper path that does not exist makes the worker fail to start, so the job ends
        // Errored at once; the path is put back so later jobs use the scripted worker.
        manager->setHelperPath("/nonexistent/MVPlayerHelper");
        auto job = document->addJobWithParams(HXPropertyList::Dictionary { { "description", title } });
        manager->setHelperPath(scriptedWorker);
        return job;
    }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXApplication> app;
    std::unique_ptr<JobManager> manager;
    std::shared_ptr<ProcessingDocument> document;
};

TEST_F(ProcessingDocumentTest, RowsStackNewestAtTheBottomAndTheWindowGrowsDownwards)
{
    auto first = addFailingJob("one");
    auto window = document->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    HXRect frame = window->frame();
    // Rows are 62 high and as wide as the window; a lone row sits at y 0.
    EXPECT_EQ(document->jobViewForJob(first)->frame(), HXMakeRect(0, 0, frame.size.width, 62));

    auto second = addFailingJob("two");
    auto third = addFailingJob("three");
    HXRect grown = window->frame();
    // Two more rows add 2 × 62 = 124 to the height while the top edge stays where it was, so the
    // window grows downwards.
    EXPECT_DOUBLE_EQ(grown.size.height, frame.size.height + 124);
    EXPECT_DOUBLE_EQ(grown.origin.y + grown.size.height, frame.origin.y + frame.size.height)
        << "top edge kept";
    // Y grows upwards: the oldest row sits at the top, at 124, and the newest at 0, the bottom.
    EXPECT_DOUBLE_EQ(document->jobViewForJob(first)->frame().origin.y, 124);
    EXPECT_DOUBLE_EQ(document->jobViewForJob(second)->frame().origin.y, 62);
    EXPECT_DOUBLE_EQ(document->jobViewForJob(third)->frame().origin.y, 0);

    // The failed rows stay, with the failure and a button that removes them.
    auto row = document->jobViewForJob(second);
    // A failed job keeps its row, its status begins with the failure text, and its action becomes
    // removal.
    EXPECT_EQ(second->state(), JobState::Errored);
    EXPECT_EQ(row->status().rfind("Failed: ", 0), 0u) << row->status();
    EXPECT_EQ(row->action(), HXSelector("jobRemoveAction:"));

    // Removing the middle row: the top one moves down, the window shrinks, the colours alternate again.
    auto secondRow = document->jobViewForJob(second);
    // Firing the remove action takes the row out of its superview and the job out of the queue;
    // the window loses 62 in height and the top row slides down to 62.
    secondRow->fireAction();
    EXPECT_EQ(document->jobCount(), 2u);
    EXPECT_EQ(secondRow->superview(), nullptr);
    EXPECT_DOUBLE_EQ(window->frame().size.height, frame.size.height + 62);
    EXPECT_DOUBLE_EQ(document->jobViewForJob(first)->frame().origin.y, 62);
    EXPECT_DOUBLE_EQ(document->jobViewForJob(third)->frame().origin.y, 0);
    // Colours follow each row's place, not its job: after the removal the top row is white and the
    // bottom one takes rowColor(1).
    EXPECT_EQ(document->jobViewForJob(first)->backgroundColor(), HXColor::whiteColor());
    EXPECT_EQ(document->jobViewForJob(third)->backgroundColor(), ProcessingDocument::rowColor(1));
    EXPECT_TRUE(manager->jobs().size() == 2);

    document->jobViewForJob(first)->fireAction();
    document->jobViewForJob(third)->fireAction();
    EXPECT_TRUE(document->isClosed()) << "the last row's removal closes the document";
}

TEST_F(ProcessingDocumentTest, EstimateClockRestartsOnlyWhenProgressStartsOver)
{
    auto job = addFailingJob("progress");
    struct Step {
        HXPropertyList::Dictionary message;
        bool restarts;
    };
    // Restarts come on the first fraction, on one below the last, on one after an unknown amount,
    // and on the first offset and length pair; not on a rise, on a value outside 0 to 1, on an
    // offset without a length, or on a status alone.
    const Step steps[] = {
        { { { "progress", 0.25 } }, true }, // the first progress
        { { { "progress", 0.5 } }, false },
        { { { "progress", 0.3 } }, true }, // went back
        { { { "progress", -1.0 } }, false }, // unknown: not a fraction
        { { { "progress", 0.4 } }, true }, // after an unknown amount
        { { { "progress", 1.5 } }, false },
        { { { "offset", 100 }, { "length", 1000 } }, true }, // first byte position
        { { { "offset", 200 }, { "length", 1000 } }, false },
        { { { "offset", 300 } }, false }, // no length: not a byte position
        { { { "status", "ExportState" } }, false },
    };
    auto& info = job->userInfo();
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // startTime is reset before each message, so a restart shows as a changed date.
        info["startTime"] = at(0);
        document->jobSentMessage(job, steps[i].message);
        EXPECT_EQ(info["startTime"].dateValue() != at(0), steps[i].restarts);
        // Progress and byte positions replace each other.
        if (steps[i].message.count("progress")) {
            EXPECT_FALSE(info.count("offset"));
            EXPECT_FALSE(info.count("length"));
        } else if (steps[i].message.count("length")) {
            EXPECT_FALSE(info.count("progress"));
        }
    }
}

TEST_F(ProcessingDocumentTest, SingleDocumentIsMadeOnFirstUseAndForgottenWhenClosed)
{
    EXPECT_EQ(ProcessingDocument::currentProcessingDocument(), nullptr);
    // The first call makes the single document and registers it with the shared document
    // controller; later calls hand back the same one, and currentProcessingDocument reads it
    // without making one.
    auto shared = ProcessingDocument::processingDocument();
    ASSERT_TRUE(shared);
    EXPECT_EQ(ProcessingDocument::processingDocument(), shared);
    EXPECT_EQ(ProcessingDocument::currentProcessingDocument(), shared);
    auto& documents = HXDocumentController::sharedDocumentController()->documents();
    EXPECT_NE(std::find(documents.begin(), documents.end(), shared), documents.end());
    EXPECT_EQ(shared->window()->title(), "Export Progress");
    // Closing clears the single document, so the next call makes a fresh one.
    shared->close();
    EXPECT_EQ(ProcessingDocument::currentProcessingDocument(), nullptr);
    auto fresh = ProcessingDocument::processingDocument();
    EXPECT_NE(fresh, shared);
    fresh->close();
}

TEST_F(ProcessingDocumentTest, RefusesParametersThatAreNoDictionary)
{
    // A property list that is empty or a string is no dictionary: no job is made and nothing
    // reaches the queue.
    EXPECT_EQ(document->addJobWithParams(HXPropertyList()), nullptr);
    EXPECT_EQ(document->addJobWithParams(HXPropertyList("not a job")), nullptr);
    EXPECT_EQ(document->jobCount(), 0u);
    EXPECT_TRUE(manager->jobs().empty());
}

TEST_F(ProcessingDocumentTest, EditedWhileJobsAreUnderWayAndStopButtonCancelsAPendingJob)
{
    // This worker waits for a Cancel message, so it keeps running until its Stop button is
    // pressed.
    auto running = document->addJobWithParams(scriptParams({ step("waitFor", "Cancel"), step("exit", 0) }));
    auto pending = document->addJobWithParams(scriptParams({ step("exit", 0) }));
    EXPECT_EQ(pending->state(), JobState::Pending);
    // Pending jobs count as running here, so two jobs give 2, and the document is edited while
    // either is under way.
    EXPECT_EQ(document->numRunningJobs(), 2);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->jobViewForJob(pending)->status(), "Waiting to start");

    // Stop on a job that never started cancels it outright and removes its row.
    document->jobViewForJob(pending)->fireAction();
    EXPECT_EQ(pending->state(), JobState::Canceled);
    EXPECT_EQ(document->jobCount(), 1u) << "a canceled job's row goes";
    EXPECT_EQ(document->numRunningJobs(), 1);

    ASSERT_TRUE(runUntil([&] { return running->state() == JobState::Started; }));
    auto row = document->jobViewForJob(running);
    EXPECT_EQ(row->status(), "Started");
    EXPECT_TRUE(row->isElapsedTimeRunning());
    // Stop on a started job asks the worker to cancel; its script then exits, the job becomes
    // final, and with no rows left the document closes.
    row->fireAction();
    ASSERT_TRUE(runUntil([&] { return isFinal(running); }));
    EXPECT_EQ(document->numRunningJobs(), 0);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(document->isClosed());
}

// A job the machine's power-off stopped waits again in its row, still counted once; when the power-off is
// called off it runs again, and the window is no longer edited once it is done.
TEST_F(ProcessingDocumentTest, AJobStoppedForAPowerOffWaitsInItsRowAndRunsAgain)
{
    auto job = document->addJobWithParams(scriptParams({ step("waitFor", "Cancel"), step("exit", 0) }));
    ASSERT_TRUE(runUntil([&] { return job->state() == JobState::Started; }));
    auto row = document->jobViewForJob(job);
    ASSERT_TRUE(row->isElapsedTimeRunning());
    // A power-off hold puts the started job back to Pending and stops its elapsed time, but keeps
    // its one row and its one place in the count.
    manager->holdForPowerOff();
    EXPECT_EQ(job->state(), JobState::Pending);
    EXPECT_EQ(row->status(), "Waiting to start");
    EXPECT_FALSE(row->isElapsedTimeRunning());
    EXPECT_EQ(document->numRunningJobs(), 1);
    EXPECT_EQ(document->jobCount(), 1u);
    // Resuming starts the same job again, in the same row.
    manager->resumeAfterPowerOff();
    ASSERT_TRUE(runUntil([&] { return job->state() == JobState::Started; }));
    EXPECT_EQ(document->numRunningJobs(), 1);
    row->fireAction();
    ASSERT_TRUE(runUntil([&] { return isFinal(job); }));
    EXPECT_EQ(document->numRunningJobs(), 0);
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(ProcessingDocumentTest, ProgressMessagesMoveTheBar)
{
    auto job = document->addJobWithParams(
        scriptParams({ send({ { "status", "ExportState" }, { "progress", 0.25 } }), step("waitFor", "Cancel"),
            step("exit", 0) }));
    auto row = document->jobViewForJob(job);
    // A prefix test: the row's status may have more after the word.
    ASSERT_TRUE(runUntil([&] { return row->status().rfind("Exporting", 0) == 0; }));
    EXPECT_FALSE(row->isProgressHidden());
    EXPECT_FALSE(row->isIndeterminate());
    EXPECT_DOUBLE_EQ(row->progress(), 0.25);
    // The progress message also stamps startTime, from which estimates are measured.
    EXPECT_TRUE(job->userInfo().count("startTime"));
    // The worker waits for a Cancel that never comes, so it is killed to end the test.
    manager->killAllJobs();
}

TEST_F(ProcessingDocumentTest, CloseGuardAsksAndStoppingEndsTheJobsAndTheirFiles)
{
    TempDir temp;
    auto partial = temp / "export.partial";
    // The running job writes a partial file and registers it with the queue, then sleeps; the
    // second job waits behind it as Pending.
    auto running = document->addJobWithParams(scriptParams({ step("writeFile", partial.string()),
        send({ { "registerFile", partial.string() } }), step("sleep", 30.0) }));
    auto pending = document->addJobWithParams(scriptParams({ step("exit", 0) }));
    // Waits until the file is registered, so stopping the job has a file to take away.
    ASSERT_TRUE(runUntil([&] { return running->registeredFiles().size() == 1; }));
    // This worker does not stop when asked: the queue ends it a second after.
    manager->setCancelTimeout(1);

    // Closing the window asks whether to stop the jobs and close it (the program goes on); Escape answers
    // as Don't Close does.
    struct Case {
        const char* button; // "Escape": the key
        bool closes;
    };
    for (const Case& c :
        { Case { "Escape", false }, Case { "Don't Close", false }, Case { "Close", true } }) {
        SCOPED_TRACE(c.button);
        // The handler captures c by reference and is replaced on each pass, so it answers with
        // this case's button.
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            EXPECT_EQ(alert.messageText(), "Stop the jobs in progress and close the window?");
            EXPECT_FALSE(alert.informativeText().empty());
            if (std::string(c.button) == "Escape") {
                HXHeadlessWindowServer::postKey(alert.window(), "\x1b");
                return;
            }
            for (auto& button : alert.buttons()) {
                if (button->title() == c.button) {
                    // The bounds are converted to window coordinates, nullptr standing for the
                    // window, so the click is posted at the button's centre.
                    HXRect r = button->convertRectToView(button->bounds(), nullptr);
                    HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
                    return;
                }
            }
            ADD_FAILURE() << "no button " << c.button;
        });
        std::optional<bool> answer;
        // The answer arrives through the completion, once the alert has been dealt with.
        document->canCloseDocument([&](bool shouldClose) { answer = shouldClose; });
        ASSERT_TRUE(runUntil(
            [&] {
                // Events are processed while waiting, so the posted key or click reaches the
                // alert.
                app->processPendingEvents();
                return answer.has_value();
            },
            5));
        EXPECT_EQ(*answer, c.closes);
        if (!c.closes) {
            EXPECT_EQ(pending->state(), JobState::Pending) << "the queue is left as it was";
            EXPECT_EQ(running->state(), JobState::Started);
        }
    }
    // Close stops both jobs: the worker that ignores the request is ended after the 1 s timeout,
    // and its registered partial file is deleted.
    EXPECT_EQ(running->state(), JobState::Canceled);
    EXPECT_EQ(pending->state(), JobState::Canceled);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(manager->runningJobs(), 0);
}

// A quit asks whether to stop the jobs and quit; Escape answers Don't Quit, and the program and its jobs
// go on.
TEST_F(ProcessingDocumentTest, AQuitAsksWhetherToQuit)
{
    auto running = document->addJobWithParams(
        scriptParams({ send({ { "status", "ExportState" } }), step("sleep", 30.0) }));
    ASSERT_TRUE(runUntil([&] { return running->userInfo()["status"].stringValue() == "ExportState"; }));
    // Registering the document with the controller is what makes a quit ask it whether it can
    // close.
    HXDocumentController::sharedDocumentController()->addDocument(document);
    std::vector<std::string> asked;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        std::string question = alert.messageText();
        for (const auto& button : alert.buttons())
            question += " | " + button->title();
        asked.push_back(question);
        // Every alert is dismissed with Escape; asked keeps each one's message and button titles
        // in order.
        HXHeadlessWindowServer::postKey(alert.window(), "\x1b");
    });
    app->terminate();
    ASSERT_TRUE(runUntil(
        [&] {
            app->processPendingEvents();
            return !app->isTerminating();
        },
        5));
    EXPECT_EQ(asked, std::vector<std::string> { "Stop the jobs in progress and quit? | Quit | Don't Quit" });
    EXPECT_FALSE(app->didTerminate());
    EXPECT_EQ(running->state(), JobState::Started);
    manager->killAllJobs();
}

// A document with changes that only records that it was asked whether it can close.
class AskedDocument : public HXDocument {
public:
    // Must be set before the document is asked, since canCloseDocument writes through it.
    std::vector<std::string>* asked = nullptr;
    std::string displayName() const override { return "movie"; }
    void canCloseDocument(std::function<void(bool shouldClose)> completion) override
    {
        // Records its name and agrees to close at once, so the test sees when it was asked and
        // nothing more.
        asked->push_back(displayName());
        completion(true);
    }
};

// A quit asks about the jobs before any other document is asked about its changes or closed: Don't Quit
// leaves every document as it was; Quit goes on to the others and stops the jobs once they agreed to
// close, without asking a second time.
TEST_F(ProcessingDocumentTest, AQuitAsksAboutTheJobsBeforeTheOtherDocuments)
{
    auto running = document->addJobWithParams(
        scriptParams({ send({ { "status", "ExportState" } }), step("waitFor", "Cancel"), step("exit", 0) }));
    ASSERT_TRUE(runUntil([&] { return running->userInfo()["status"].stringValue() == "ExportState"; }));
    auto controller = HXDocumentController::sharedDocumentController();
    controller->addDocument(document);
    std::vector<std::string> asked;
    auto movie = std::make_shared<AskedDocument>();
    movie->asked = &asked;
    // Marking a change makes the document edited, so a quit asks it before closing it.
    movie->updateChangeCount(HXChangeDone);
    controller->addDocument(movie);
    struct Case {
        const char* answer;
        std::vector<std::string> asked;
        bool quits;
    } cases[] = {
        { "Don't Quit", { "Stop the jobs in progress and quit?" }, false },
        { "Quit", { "Stop the jobs in progress and quit?", "movie" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        asked.clear();
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            asked.push_back(alert.messageText());
            for (const auto& button : alert.buttons())
                if (button->title() == c.answer)
                    HXRunLoop::main().perform([button] { button->performClick(); });
        });
        app->terminate();
        ASSERT_TRUE(runUntil(
            [&] {
                app->processPendingEvents();
                return !app->isTerminating();
            },
            10));
        // Cleared so no later alert is answered by a handler whose case has ended.
        HXAlert::setAlertDidAppearHandler(nullptr);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(app->didTerminate(), c.quits);
        EXPECT_EQ(movie->isClosed(), c.quits);
        // Quit stops the job only after the other document has agreed and closed; Don't Quit
        // leaves it running.
        EXPECT_EQ(running->state(), c.quits ? JobState::Canceled : JobState::Started);
    }
    manager->killAllJobs();
}

// The window has no file to save to: Save is off while it is in front; closing it is not.
TEST_F(ProcessingDocumentTest, SaveIsOffWhileTheWindowIsInFront)
{
    addFailingJob("one");
    document->window()->makeKeyAndOrderFront(nullptr);
    struct Case {
        const char* action;
        bool enabled;
    } cases[] = { { "saveDocument:", false }, { "performClose:", true } };
    // The item titles are the selectors themselves; after update, the enabled state of each item
    // is what gets checked.
    auto menu = std::make_shared<HXMenu>("File");
    for (const auto& c : cases)
        menu->addItemWithTitle(c.action, HXSelector(c.action), "");
    menu->update();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(menu->itemAtIndex(long(i))->isEnabled(), cases[i].enabled) << cases[i].action;
}

// Quit asks the workers to stop and waits for them: a worker takes away what it half wrote and was never
// registered (the images of a sequence so far) before the quit goes on.
TEST_F(ProcessingDocumentTest, QuittingWaitsForTheWorkersToTakeAwayWhatTheyHalfWrote)
{
    TempDir temp;
    // An output never registered with the queue, so only the worker itself removes it, after its
    // Cancel.
    auto image = temp / "clip0001.png";
    auto running = document->addJobWithParams(
        scriptParams({ step("writeFile", image.string()), send({ { "status", "ExportState" } }),
            step("waitFor", "Cancel"), step("removeFile", image.string()), step("exit", 0) }));
    ASSERT_TRUE(runUntil([&] { return running->userInfo()["status"].stringValue() == "ExportState"; }));
    ASSERT_TRUE(fs::exists(image));
    // Pressing button 0 starts the stop.
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) { alert.buttons().at(0)->performClick(); }); // Quit
    std::optional<bool> answer;
    // Read inside the completion, so it tells whether the image was already gone at the moment the
    // close was allowed.
    bool imageLeftAtAnswer = true;
    document->canCloseDocument([&](bool shouldClose) {
        answer = shouldClose;
        imageLeftAtAnswer = fs::exists(image);
    });
    ASSERT_TRUE(runUntil(
        [&] {
            app->processPendingEvents();
            return answer.has_value();
        },
        10));
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(imageLeftAtAnswer) << "the quit went on before the worker took its output away";
    EXPECT_EQ(running->state(), JobState::Canceled);
    // A pid of 0: the worker process is gone, not merely asked to stop.
    EXPECT_EQ(running->pid(), 0);
    EXPECT_EQ(manager->runningJobs(), 0);
}

// The last job ends while the user is asked whether to stop the jobs: the question goes, and the close it
// held up goes on (there is nothing left to stop), whether the job's row goes with it or stays to show a
// failure.
TEST_F(ProcessingDocumentTest, TheStopQuestionGoesWhenTheLastJobEndsMeanwhile)
{
    struct Case {
        const char* name;
        int exitStatus;
        JobState end;
    };
    for (const Case& c :
        { Case { "completes", 0, JobState::Complete }, Case { "fails", 3, JobState::Errored } }) {
        SCOPED_TRACE(c.name);
        auto job = document->addJobWithParams(scriptParams(
            { send({ { "status", "ExportState" } }), step("sleep", 1.0), step("exit", c.exitStatus) }));
        ASSERT_TRUE(runUntil([&] { return job->userInfo()["status"].stringValue() == "ExportState"; }));
        bool asked = false;
        // No answer is posted, so only the job's end can release the held-up close.
        HXAlert::setAlertDidAppearHandler([&](HXAlert&) { asked = true; }); // nobody answers
        std::optional<bool> answer;
        document->canCloseDocument([&](bool shouldClose) { answer = shouldClose; });
        ASSERT_TRUE(runUntil(
            [&] {
                app->processPendingEvents();
                return answer.has_value();
            },
            10));
        EXPECT_TRUE(asked);
        EXPECT_TRUE(*answer) << "the close was given up";
        EXPECT_EQ(job->state(), c.end);
        EXPECT_FALSE(HXAlert::currentAlert()) << "the question stays";
        HXAlert::setAlertDidAppearHandler(nullptr);
        // The failed row stays, so it is removed here; a closed document is replaced so the next
        // case has one.
        if (c.end == JobState::Errored)
            document->removeJob(job);
        if (document->isClosed()) {
            document = std::make_shared<ProcessingDocument>(*manager);
            document->makeWindowControllers();
        }
    }
}

} // namespace
