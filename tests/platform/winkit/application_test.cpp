// The application: terminating with the delegate's say, activation, the main loop and display after
// run-loop work.
#include "winkit_fixture.h"

#include "platform/basekit/timer.h"

namespace {

// Test double for the application delegate: each callback appends its own name to log in call
// order, and applicationShouldTerminate hands back whatever reply is set, so a test can both steer
// termination and check the order of delegate calls.
class Delegate : public HXApplicationDelegate {
public:
    HXApplicationTerminateReply reply = HXTerminateNow;
    // Names of the delegate callbacks in the order they ran; tests compare either the last entry
    // or the whole sequence.
    std::vector<std::string> log;
    HXApplicationTerminateReply applicationShouldTerminate(HXApplication&) override
    {
        log.push_back("should");
        return reply;
    }
    void applicationWillTerminate(HXApplication&) override { log.push_back("will"); }
    void applicationDidFinishLaunching(HXApplication&) override { log.push_back("launched"); }
    void applicationDidBecomeActive(HXApplication&) override { log.push_back("active"); }
    void applicationDidResignActive(HXApplication&) override { log.push_back("inactive"); }
};

}  // namespace

class ApplicationTest : public WinkitTest {};

TEST_F(ApplicationTest, TerminationFollowsTheDelegatesReply)
{
    // One row per reply: later holds the answer given to replyToApplicationShouldTerminate when
    // the reply defers the decision, and is empty when no answer is sent; terminated is the
    // expected outcome.
    struct Case {
        HXApplicationTerminateReply reply;
        std::optional<bool> later;
        bool terminated;
    };
    const Case cases[] = {
        { HXTerminateNow, {}, true },
        { HXTerminateCancel, {}, false },
        { HXTerminateLater, true, true },
        { HXTerminateLater, false, false },
    };
    // Each pass installs the headless server again and fetches the shared application again before
    // setting its own delegate, so the terminating state of one row is not tested against the
    // next.
    for (const auto& c : cases) {
        // Failures are labelled with the reply's integer value so a failing row can be told apart
        // from the others.
        SCOPED_TRACE(int(c.reply));
        server = HXHeadlessWindowServer::install();
        app = HXApplication::sharedApplication();
        auto delegate = std::make_shared<Delegate>();
        delegate->reply = c.reply;
        app->setDelegate(delegate);
        // Counts will-terminate notifications posted for this application object: 1 when it
        // terminates, 0 when it does not.
        int notified = 0;
        // Removed at the end of the pass: a later application may sit at this one's address.
        auto token = HXNotificationCenter::defaultCenter().addObserver(
            HXApplicationWillTerminateNotification, app.get(), [&](const HXNotification&) { ++notified; });
        // For HXTerminateNow and HXTerminateCancel the outcome is settled inside terminate; for
        // HXTerminateLater the application stays terminating until the answer below.
        app->terminate();
        // Example: the row {HXTerminateLater, false, false} sees isTerminating true after
        // terminate; answering false then leaves didTerminate false, sends no notification and
        // leaves "should" as the last log entry.
        if (c.later) {
            EXPECT_TRUE(app->isTerminating());
            app->replyToApplicationShouldTerminate(*c.later);
        }
        EXPECT_EQ(app->didTerminate(), c.terminated);
        // Every path must clear the terminating flag, whether it ends in termination or not.
        EXPECT_FALSE(app->isTerminating());
        EXPECT_EQ(notified, c.terminated ? 1 : 0);
        EXPECT_EQ(delegate->log.back(), c.terminated ? "will" : "should");
        HXNotificationCenter::defaultCenter().removeObserver(token);
    }
}

TEST_F(ApplicationTest, RunProcessesEventsUntilTerminateAndLaunchesOnce)
{
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    auto window = makeWindow(HXMakeRect(0, 0, 100, 100));
    auto view = std::make_shared<RecordingView>(HXMakeRect(0, 0, 100, 100));
    window->contentView()->addSubview(view);
    window->makeKeyAndOrderFront();
    // Both timers are one-shot (false) and fire in order of their intervals, so the click at 1
    // reaches the view as mouseDown then mouseUp before the terminate at 2 ends run.
    auto click = HXTimer::scheduledTimer(1, false, [&](HXTimer&) { HXHeadlessWindowServer::postClick(window, { 10, 10 }); });
    auto quit = HXTimer::scheduledTimer(2, false, [&](HXTimer&) { app->terminate(); });
    app->run();
    EXPECT_TRUE(app->didTerminate());
    EXPECT_EQ(view->log, (std::vector<std::string> { "mouseDown", "mouseUp" }));
    // run does the launch step itself; the delegate must hear of it exactly once.
    EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "launched"), 1);
}

// A quit that finishes inside a modal loop (a signal served while an alert waits, the alert shown from a
// timer) ends the main loop too, though nothing else happens after it.
TEST_F(ApplicationTest, AQuitThatFinishesInsideAModalLoopEndsTheRun)
{
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    auto alertWindow = makeWindow(HXMakeRect(0, 0, 100, 100));
    long response = 0;
    // This timer blocks inside runModalForWindow, so anything that fires afterwards fires within
    // the modal loop.
    auto alert = HXTimer::scheduledTimer(1, false, [&](HXTimer&) { response = app->runModalForWindow(alertWindow); });
    // Registered for the common modes so it can fire while the modal session runs, and not only in
    // the default mode.
    auto quit = HXTimer::scheduledTimer(2, false, [&](HXTimer&) { app->terminate(); }, { HXRunLoopCommonModes });
    // Something the program keeps doing, far apart; the run must not wait for it.
    int ticks = 0;
    // Repeats every 100; if run went on after the quit, the third tick records the failure and
    // stops the application, so the test cannot hang.
    auto idle = HXTimer::scheduledTimer(100, true, [&](HXTimer&) {
        if (++ticks == 3) {
            ADD_FAILURE() << "the run went on after the quit";
            app->stop();
        }
    });
    app->run();
    EXPECT_TRUE(app->didTerminate());
    // No tick means run returned before the first idle firing at 100.
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(delegate->log.back(), "will");
    // The repeating timer captures ticks and app by reference, so it is invalidated before those
    // go out of scope.
    idle->invalidate();
}

TEST_F(ApplicationTest, DeactivationHidesPanelsThatAskForIt)
{
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    // The expected log below shows "active" before "launched": finishing the launch activates the
    // application before the delegate hears that the launch is done.
    app->finishLaunching();
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 50, 50), HXTitledWindowMask);
    auto window = makeWindow(HXMakeRect(0, 0, 100, 100));
    panel->orderFront();
    window->orderFront();
    // Deactivation hides the panel but leaves the ordinary window on screen.
    app->deactivate();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(window->isVisible());
    app->activateIgnoringOtherApps(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "active", "launched", "inactive", "active" }));
}

TEST_F(ApplicationTest, HideTakesTheWindowsAwayUntilTheProgramIsActivatedAgain)
{
    app->finishLaunching();
    auto back = makeWindow(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask | HXMiniaturizableWindowMask);
    auto front = makeWindow(HXMakeRect(20, 20, 100, 100), HXTitledWindowMask | HXMiniaturizableWindowMask);
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 50, 50), HXTitledWindowMask);
    auto minimized = makeWindow(HXMakeRect(40, 40, 100, 100), HXTitledWindowMask | HXMiniaturizableWindowMask);
    // Miniaturized before the hide, so it can be checked that reactivation leaves it minimized.
    minimized->makeKeyAndOrderFront();
    minimized->miniaturize();
    // This order ends with front as the key window and frontmost, which reactivation is later
    // checked to restore.
    back->makeKeyAndOrderFront();
    panel->orderFront();
    front->makeKeyAndOrderFront();

    // hide: is sent through the action path with a null target and a null sender.
    app->sendAction(HXSelector("hide:"), nullptr, nullptr);
    EXPECT_TRUE(app->isHidden());
    EXPECT_FALSE(app->isActive());
    EXPECT_TRUE(app->orderedWindows().empty());
    EXPECT_TRUE(front->isMiniaturized());
    EXPECT_TRUE(back->isMiniaturized());
    EXPECT_FALSE(panel->isMiniaturized()) << "a panel cannot be minimized: it only leaves the screen";
    EXPECT_FALSE(panel->isVisible());

    // Activated again (a start of the program, a window taken from the desktop's list), everything it hid
    // comes back, the front window in front; what was minimized before stays so.
    app->activateIgnoringOtherApps(true);
    EXPECT_FALSE(app->isHidden());
    EXPECT_TRUE(front->isVisible() && back->isVisible() && panel->isVisible());
    EXPECT_FALSE(front->isMiniaturized() || back->isMiniaturized());
    EXPECT_TRUE(minimized->isMiniaturized());
    EXPECT_EQ(app->keyWindow(), front);
    ASSERT_FALSE(app->orderedWindows().empty());
    EXPECT_EQ(app->orderedWindows().front(), front);
}

TEST_F(ApplicationTest, ChangesMadeByTimersAreShownBeforeTheLoopSleeps)
{
    auto window = makeWindow(HXMakeRect(0, 0, 100, 100));
    auto view = std::make_shared<HXView>(HXMakeRect(0, 0, 100, 100));
    window->contentView()->addSubview(view);
    window->orderFront();
    // Baseline taken after orderFront, which may already have presented the window.
    int presents = server->presentCount();
    // The timer fires at 0.5 within the run to now+1; the loop must display the dirty view before
    // it sleeps again, giving exactly one extra present.
    auto timer = HXTimer::scheduledTimer(0.5, false, [&](HXTimer&) { view->setNeedsDisplay(true); });
    HXRunLoop::main().runUntilDate(clock->now() + 1);
    EXPECT_FALSE(window->viewsNeedDisplay());
    EXPECT_EQ(server->presentCount(), presents + 1);
}

TEST_F(ApplicationTest, CursorAndScreenSaverRequestsNest)
{
    // Hide requests nest: two hides need two unhides. A surplus unhide clamps at zero, so a single
    // hide after it hides the cursor again.
    HXCursor::hide();
    HXCursor::hide();
    HXCursor::unhide();
    EXPECT_TRUE(server->isCursorHidden());
    HXCursor::unhide();
    EXPECT_FALSE(server->isCursorHidden());
    HXCursor::unhide();  // one too many does not go negative
    HXCursor::hide();
    EXPECT_TRUE(server->isCursorHidden());
    HXCursor::unhide();
    // Screen-saver inhibition nests the same way: it stays inhibited until every true is matched
    // by a false.
    HXSetScreenSaverInhibited(true);
    HXSetScreenSaverInhibited(true);
    HXSetScreenSaverInhibited(false);
    EXPECT_TRUE(server->isScreenSaverInhibited());
    HXSetScreenSaverInhibited(false);
    EXPECT_FALSE(server->isScreenSaverInhibited());
}
