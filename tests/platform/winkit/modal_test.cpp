// Modal loops, alerts, sheets and nested event loops on the manual clock.
#include "winkit_fixture.h"

#include "platform/basekit/timer.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/control.h"
#include "platform/winkit/save_panel.h"

#include <functional>

namespace {

// Clicks the alert's button `index` the way a person would: a mouse down and up on it.
void clickButton(HXAlert& alert, size_t index)
{
    // at() throws std::out_of_range when the alert has fewer buttons than index, so a bad case
    // fails the test instead of reading past the list.
    auto button = alert.buttons().at(index);
    // With no target view the rect ends up in the window's own coordinates, which is what
    // postClick takes as its point.
    HXRect r = button->convertRectToView(button->bounds(), nullptr);
    // Aiming at the centre keeps the click inside the button whatever its size. The click is only
    // queued; it takes effect when a running modal loop or processPendingEvents delivers it.
    HXHeadlessWindowServer::postClick(alert.window(), { HXMidX(r), HXMidY(r) });
}

}  // namespace

// The fixture supplies the app, the manual clock, the headless window server and makeWindow that
// every test here uses.
class ModalTest : public WinkitTest {};

TEST_F(ModalTest, AlertRunsModallyUntilAButtonIsClicked)
{
    struct Case {
        size_t clicked;
        long expected;
    };
    // Button position maps to return code: the click on index 0 must give First, 1 Second and 2
    // Third, whatever the titles say.
    for (const auto& c : { Case { 0, HXAlertFirstButtonReturn }, Case { 1, HXAlertSecondButtonReturn },
             Case { 2, HXAlertThirdButtonReturn } }) {
        // SCOPED_TRACE tags each failure with the clicked index, so a failing case among the three
        // can be told apart.
        SCOPED_TRACE(c.clicked);
        auto alert = std::make_shared<HXAlert>();
        alert->setMessageText("Delete the track?");
        alert->setInformativeText("This cannot be undone.");
        alert->addButtonWithTitle("Delete");
        alert->addButtonWithTitle("Cancel");
        alert->addButtonWithTitle("Keep");
        bool appeared = false;
        // The handler is one static slot, not a member of this alert, and runs inside runModal
        // once the window is up. It captures c by reference, so each iteration replaces it before
        // c changes.
        HXAlert::setAlertDidAppearHandler([&](HXAlert& a) {
            appeared = true;
            EXPECT_TRUE(a.window()->isVisible());
            EXPECT_EQ(app->modalWindow(), a.window());
            clickButton(a, c.clicked);
        });
        EXPECT_EQ(alert->runModal(), c.expected);
        EXPECT_TRUE(appeared);
        // After runModal returns, the window must be hidden and no modal window left, or the next
        // case would start under a stale modal state.
        EXPECT_FALSE(alert->window()->isVisible());
        EXPECT_EQ(app->modalWindow(), nullptr);
    }
}

TEST_F(ModalTest, AScreenReaderReadsTheAlertsTexts)
{
    // The message and the reason under it, as one label, beside the buttons.
    const struct {
        const char* informative;
        const char* read;
    } cases[] = {
        { "The file has no movie header.", "The movie could not be opened. The file has no movie header." },
        { "", "The movie could not be opened." },
    };
    // With informative text the single label is message, one space, then informative. With an
    // empty informative text it is the message alone, with no trailing space.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        auto alert = std::make_shared<HXAlert>();
        alert->setMessageText("The movie could not be opened.");
        alert->setInformativeText(c.informative);
        std::vector<std::string> labels;
        HXAlert::setAlertDidAppearHandler([&](HXAlert& a) {
            // Only static-text children of the window are collected. Expecting exactly one proves
            // the two texts are joined into one element rather than read as two.
            for (const auto& child :
                HXAccessibility::attributeValue(*a.window(), HXAccessibilityChildrenAttribute).elements())
                if (HXAccessibility::attributeValue(*child, HXAccessibilityRoleAttribute).stringValue()
                    == HXAccessibilityStaticTextRole)
                    labels.push_back(
                        HXAccessibility::attributeValue(*child, HXAccessibilityValueAttribute).stringValue());
            // The loop must be answered to return. Without this click runModal would not come back
            // with a button answer.
            clickButton(a, 0);
        });
        alert->runModal();
        // The handler captures the local labels by reference. It is cleared so that no later alert
        // runs a lambda whose captures have gone.
        HXAlert::setAlertDidAppearHandler(nullptr);
        EXPECT_EQ(labels, std::vector<std::string> { c.read });
    }
}

TEST_F(ModalTest, ReturnAndEscapeChooseTheDefaultAndCancelButtons)
{
    struct Case {
        const char* key;
        long expected;
    };
    // Return picks the first (default) button, and Escape picks the second, here titled Cancel.
    for (const auto& c : { Case { "\r", HXAlertFirstButtonReturn }, Case { "\x1b", HXAlertSecondButtonReturn } }) {
        auto alert = std::make_shared<HXAlert>();
        alert->addButtonWithTitle("OK");
        alert->addButtonWithTitle("Cancel");
        // The key goes to the alert's window, so the alert's own key handling chooses the button,
        // not a click.
        HXAlert::setAlertDidAppearHandler(
            [&](HXAlert& a) { HXHeadlessWindowServer::postKey(a.window(), c.key); });
        EXPECT_EQ(alert->runModal(), c.expected);
    }
    // An alert of one button answers Escape with it; the close question's Don't Save has its letter.
    struct Keyed {
        std::vector<const char*> buttons;
        const char* key;
        uint32_t modifiers;
        long expected;
    };
    // One button: Escape answers it. Save/Cancel/Don't Save: Command-d picks the third button, and
    // Escape still picks the second.
    const Keyed keyed[] = {
        { { "OK" }, "\x1b", 0, HXAlertFirstButtonReturn },
        { { "Save", "Cancel", "Don't Save" }, "d", HXCommandKeyMask, HXAlertThirdButtonReturn },
        { { "Save", "Cancel", "Don't Save" }, "\x1b", 0, HXAlertSecondButtonReturn },
    };
    for (const auto& k : keyed) {
        SCOPED_TRACE(std::string(k.buttons.front()) + " " + k.key);
        auto alert = std::make_shared<HXAlert>();
        // Buttons are added in list order, so index 2 in a three-button case is the third, Don't
        // Save.
        for (const char* title : k.buttons)
            alert->addButtonWithTitle(title);
        HXAlert::setAlertDidAppearHandler(
            [&](HXAlert& a) { HXHeadlessWindowServer::postKey(a.window(), k.key, k.modifiers); });
        EXPECT_EQ(alert->runModal(), k.expected);
    }
}

TEST_F(ModalTest, ClassicAlertPanelReturnCodes)
{
    struct Case {
        size_t clicked;
        long expected;
    };
    // The appear handler fires for HXRunAlertPanel too, with Yes, No and Maybe at positions 0, 1
    // and 2. They map to the Default, Alternate and Other codes rather than the First/Second/Third
    // ones.
    for (const auto& c : { Case { 0, HXAlertDefaultReturn }, Case { 1, HXAlertAlternateReturn }, Case { 2, HXAlertOtherReturn } }) {
        HXAlert::setAlertDidAppearHandler([&](HXAlert& a) { clickButton(a, c.clicked); });
        EXPECT_EQ(HXRunAlertPanel("Title", "Message", "Yes", "No", "Maybe"), c.expected);
    }
}

TEST_F(ModalTest, EventsForOtherWindowsAreHeldBackDuringAModalLoop)
{
    // The other window's RecordingView logs whatever reaches it. An empty log afterwards proves
    // the click was withheld.
    auto other = makeWindow(HXMakeRect(0, 0, 100, 100));
    auto view = std::make_shared<RecordingView>(HXMakeRect(0, 0, 100, 100));
    other->contentView()->addSubview(view);
    other->makeKeyAndOrderFront();
    auto alert = std::make_shared<HXAlert>();
    alert->addButtonWithTitle("OK");
    HXAlert::setAlertDidAppearHandler([&](HXAlert& a) {
        // The click on the blocked window is queued before the alert's button click, so the loop
        // meets it first while still modal.
        HXHeadlessWindowServer::postClick(other, { 50, 50 });
        clickButton(a, 0);
    });
    EXPECT_EQ(alert->runModal(), HXAlertFirstButtonReturn);
    EXPECT_TRUE(view->log.empty());
    // A click the modal loop refuses makes the server beep. EXPECT_GE is used because only "at
    // least one" is what this case needs.
    EXPECT_GE(server->beepCount(), 1);
}

TEST_F(ModalTest, AClickOnABlockedWindowBringsTheModalWindowBack)
{
    // This shadows the fixture's app with the shared application. Both are used the same way
    // below.
    auto app = HXApplication::sharedApplication();
    auto other = makeWindow(HXMakeRect(0, 0, 100, 100));
    other->makeKeyAndOrderFront();
    auto dialog = makeWindow(HXMakeRect(200, 200, 100, 60));
    // A session, unlike runModalForWindow, does not block. Events are delivered by
    // processPendingEvents at each step instead.
    auto session = app->beginModalSessionForWindow(dialog);
    // Minimised by the person, then behind the window it blocks: a click on that window each time.
    const std::function<void()> away[]
        = { [&] { dialog->miniaturize(); }, [&] { other->makeKeyAndOrderFront(); } };
    // Each entry hides the dialog a different way before the same click. The checks require the
    // click to undo either.
    for (size_t i = 0; i < std::size(away); ++i) {
        SCOPED_TRACE(i);
        away[i]();
        // The beep count is read fresh each round, so each blocked click must add exactly one
        // beep, not merely some.
        int beeps = server->beepCount();
        HXHeadlessWindowServer::postClick(other, { 50, 50 });
        app->processPendingEvents();
        EXPECT_EQ(server->beepCount(), beeps + 1);
        EXPECT_FALSE(dialog->isMiniaturized());
        EXPECT_TRUE(dialog->isVisible());
        // Being visible is not enough; the dialog must also take back the keys from the window
        // that was clicked.
        EXPECT_EQ(app->keyWindow(), dialog);
    }
    // The session must be ended, or the app would stay modal for whatever runs after this test.
    app->endModalSession(session);
}

TEST_F(ModalTest, StopModalFromATimerEndsTheLoopAndNestedLoopsUnwindInOrder)
{
    auto outer = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    auto inner = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    std::vector<std::string> steps;
    // The timer is scheduled only for the modal panel run loop mode, so it fires inside
    // runModalForWindow's loop. Fired at 1 s, it opens a second loop nested in the first.
    auto t1 = HXTimer::scheduledTimer(1, false, [&](HXTimer& self) {
        // Done with before the nested loop runs, so that the nested loop does not fire it again.
        self.invalidate();
        steps.push_back("inner starts");
        // A modal loop inside the outer one, stopped by a later timer.
        auto t2 = HXTimer::scheduledTimer(2, false, [&](HXTimer&) {
            steps.push_back("inner stops");
            // This stops the innermost running loop, the inner one, with 7. The outer loop keeps
            // running.
            app->stopModalWithCode(7);
        }, { HXModalPanelRunLoopMode });
        // The nested loop returns only after t2 stops it, so "inner returned 7" is recorded after
        // "inner stops".
        steps.push_back("inner returned " + std::to_string(app->runModalForWindow(inner)));
        app->stopModalWithCode(3);
    }, { HXModalPanelRunLoopMode });
    HXTimeInterval start = clock->now();
    long code = app->runModalForWindow(outer);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(steps, (std::vector<std::string> { "inner starts", "inner stops", "inner returned 7" }));
    // On the manual clock the loops jump to each timer's date instead of waiting, so the elapsed
    // time is exactly 1 + 2 = 3.
    EXPECT_DOUBLE_EQ(clock->now() - start, 3);
}

TEST_F(ModalTest, ADismissedAlertEndsItsOwnLoopUnderAnotherOne)
{
    // The outer alert's owner goes while an inner alert waits: the inner one is still answered, and then
    // the outer loop returns as dismissed instead of running on.
    auto outer = HXAlert::alertWithMessageText("The movie could not be opened", {}, {}, {}, "");
    auto inner = HXAlert::alertWithMessageText("Save changes?", "Save", "Don't Save", {}, "");
    long innerAnswer = 0;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& a) {
        // The outer alert's appearance starts the inner alert's loop nested inside the outer one.
        // The handler then returns only after the inner alert is answered.
        if (&a == outer.get()) {
            innerAnswer = inner->runModal();
            return;
        }
        // Dismissing the outer alert while the inner loop runs must not end or steal the inner
        // loop. The next line checks the inner one is still the modal window.
        outer->dismiss();
        EXPECT_EQ(app->modalWindow(), inner->window()) << "the inner alert is the one answered first";
        // Index 1 is Don't Save, so innerAnswer must read as the alternate return.
        clickButton(a, 1);
    });
    // Once the inner loop unwinds, the dismissed outer loop returns Abort instead of waiting for a
    // click on a button it never offered.
    EXPECT_EQ(outer->runModal(), HXModalResponseAbort);
    EXPECT_EQ(innerAnswer, HXAlertAlternateReturn);
    EXPECT_FALSE(outer->window()->isVisible());
    EXPECT_EQ(app->modalWindow(), nullptr);
}

TEST_F(ModalTest, ModalLoopWithNothingLeftToHappenIsAbortedInsteadOfHanging)
{
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    // With no events and no timers nothing could ever stop the loop. It returns Abort and clears
    // the modal window rather than blocking the test forever.
    EXPECT_EQ(app->runModalForWindow(panel), HXModalResponseAbort);
    EXPECT_EQ(app->modalWindow(), nullptr);
}

TEST_F(ModalTest, ModalSessionsRunWithoutWaiting)
{
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    auto button = std::make_shared<HXButton>(HXMakeRect(10, 10, 80, 30), "Stop");
    auto stopper = std::make_shared<HXObject>();
    // The action handler is keyed by the selector name the button sends. Here it stops the session
    // with 42.
    stopper->setActionHandler("stop:", [&](HXObject*) { app->stopModalWithCode(42); });
    button->setTarget(stopper);
    button->setAction("stop:");
    panel->contentView()->addSubview(button);
    auto session = app->beginModalSessionForWindow(panel);
    HXTimeInterval before = clock->now();
    // With nothing queued one pass of the session returns Continue at once, since sessions never
    // wait for events.
    EXPECT_EQ(app->runModalSession(session), HXModalResponseContinue);
    // The point (50, 25) lies inside the button's rect, which spans x 10 to 90 and y 10 to 40.
    HXHeadlessWindowServer::postClick(panel, { 50, 25 });
    EXPECT_EQ(app->runModalSession(session), 42);
    app->endModalSession(session);
    // The clock has not moved: neither session pass waited on it.
    EXPECT_EQ(clock->now(), before);
}

TEST_F(ModalTest, NextEventWaitsUntilTheDateOnTheManualClock)
{
    HXTimeInterval start = clock->now();
    // The arguments are the mask, the date to wait until, the run loop mode and whether to
    // dequeue. With nothing to come it returns empty only once the clock reaches start + 2.
    auto none = app->nextEventMatchingMask(HXAnyEventMask, start + 2, HXEventTrackingRunLoopMode, true);
    EXPECT_FALSE(none);
    EXPECT_DOUBLE_EQ(clock->now(), start + 2);
    // An event posted by a timer in the tracking mode arrives; peeking leaves it queued.
    auto timer = HXTimer::scheduledTimer(1, false, [&](HXTimer&) {
        app->postEvent(HXEvent::keyEvent(HXKeyDown, {}, 0, clock->now(), 0, "a", "a", false, HXKeyCodeA), false);
    }, { HXEventTrackingRunLoopMode });
    // Passing false peeks: the key event is returned but stays queued, which is why the pending
    // count is still 1.
    auto peeked = app->nextEventMatchingMask(HXKeyDownMask, start + 10, HXEventTrackingRunLoopMode, false);
    ASSERT_TRUE(peeked);
    EXPECT_EQ(peeked->characters(), "a");
    EXPECT_EQ(app->pendingEventCount(), 1u);
    // Events not in the mask stay queued for later; discarding removes them.
    auto mouse = app->nextEventMatchingMask(HXLeftMouseDownMask, clock->now(), HXEventTrackingRunLoopMode, true);
    EXPECT_FALSE(mouse);
    app->discardEventsMatchingMask(HXKeyDownMask);
    EXPECT_EQ(app->pendingEventCount(), 0u);
}

TEST_F(ModalTest, SheetEndsWithItsContinuationAndBlocksItsWindow)
{
    auto window = makeWindow(HXMakeRect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
    auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 200, 100), HXTitledWindowMask);
    std::vector<long> codes;
    // The continuation is called with the code the sheet ends with. It is the only way the sheet's
    // result comes back, since beginSheet does not block when a window is given.
    app->beginSheet(sheet, window, [&](long code) { codes.push_back(code); });
    EXPECT_EQ(window->attachedSheet(), sheet);
    EXPECT_EQ(sheet->sheetParent(), window);
    EXPECT_TRUE(sheet->isKeyWindow());
    // Hangs from the top of the content, centred.
    EXPECT_DOUBLE_EQ(HXMaxY(sheet->frame()), HXMaxY(window->frame()) - HXWindowTitleBarHeight);
    // The window's centre is 100 + 400 / 2 = 300, so the 200-wide sheet spans x 200 to 400.
    EXPECT_DOUBLE_EQ(HXMidX(sheet->frame()), HXMidX(window->frame()));
    // A second sheet is refused while one is up, and its continuation hears so at once: left waiting, a
    // quit or a close behind it would never go on.
    auto second = std::make_shared<HXPanel>(HXMakeRect(0, 0, 10, 10), HXTitledWindowMask);
    // The refused sheet's continuation runs before beginSheet returns, with Abort. The 100 offset
    // keeps its code apart from the first sheet's in codes.
    window->beginSheet(second, [&](long code) { codes.push_back(100 + code); });
    EXPECT_EQ(window->attachedSheet(), sheet);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(codes, (std::vector<long> { 100 + HXModalResponseAbort }));
    // The window behind takes no keys while its sheet is up (the desktop focusing it when a question over
    // the sheet went): they stay with the sheet, so none of the window's commands acts behind it.
    window->makeKeyWindow();
    EXPECT_TRUE(sheet->isKeyWindow());
    EXPECT_FALSE(window->isKeyWindow());
    codes.clear();
    // Ending the sheet runs its continuation with 5, hides the sheet and hands the keys back to
    // the parent window.
    app->endSheet(sheet, 5);
    EXPECT_EQ(codes, (std::vector<long> { 5 }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    // Ending a sheet that is not attached does nothing.
    app->endSheet(sheet, 6);
    EXPECT_EQ(codes.size(), 1u);
}

// The dialog the floating panels give way to: a modal window, or the key window when it is a sheet or a
// panel of its own, while the program is active; never a player window or a heads-up panel.
TEST_F(ModalTest, TheDialogInFrontIsTheOneThePersonWorksIn)
{
    // The program is made active first, since dialogInFront reports a dialog only while the
    // program is active.
    app->activateIgnoringOtherApps(true);
    auto window = makeWindow(HXMakeRect(100, 100, 400, 300));
    auto floating
        = std::make_shared<HXPanel>(HXMakeRect(600, 100, 200, 300), HXTitledWindowMask | HXUtilityWindowMask);
    floating->setFloatingPanel(true);
    // The floating panel is a utility panel that takes the keys only when needed. The case "the
    // floating panel took the keys" expects it never to count as the dialog.
    floating->setBecomesKeyOnlyIfNeeded(true);
    floating->orderFront();
    auto preferences = std::make_shared<HXPanel>(HXMakeRect(200, 200, 300, 200), HXTitledWindowMask);
    auto heading = std::make_shared<HXPanel>(HXMakeRect(200, 200, 300, 200), HXTitledWindowMask);
    // heading differs from preferences only in taking the keys only if needed. That alone is what
    // makes the heads-up case below answer nullptr while preferences counts.
    heading->setBecomesKeyOnlyIfNeeded(true);
    auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 200, 100), HXTitledWindowMask);

    struct Case {
        const char* name;
        std::function<void()> step;
        std::shared_ptr<HXWindow> dialog;
    };
    const Case cases[] = {
        { "a player window is key", [&] { window->makeKeyAndOrderFront(); }, nullptr },
        { "a sheet on it", [&] { app->beginSheet(sheet, window, nullptr); }, sheet },
        { "the sheet ended", [&] { app->endSheet(sheet, 0); }, nullptr },
        { "a panel of its own is key", [&] { preferences->makeKeyAndOrderFront(); }, preferences },
        { "the program went to the background", [&] { app->deactivate(); }, nullptr },
        { "back, and the person clicked it",
            [&] {
                app->activateIgnoringOtherApps(true);
                preferences->makeKeyAndOrderFront();
            },
            preferences },
        { "the floating panel took the keys", [&] { floating->makeKeyWindow(); }, nullptr },
        { "a heads-up panel is key", [&] { heading->makeKeyAndOrderFront(); }, nullptr },
        { "the panel of its own closed",
            [&] {
                preferences->close();
                window->makeKeyAndOrderFront();
            },
            nullptr },
    };
    // The steps run in order and each starts from the state the one before left. So the cases are
    // not independent, and reordering them changes what is tested.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.step();
        EXPECT_EQ(app->dialogInFront(), c.dialog);
    }

    // A modal window, whichever window has the keys.
    auto modal = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    // Starting a modal session makes this panel the dialog even after the keys move to the player
    // window.
    auto session = app->beginModalSessionForWindow(modal);
    modal->orderFront();
    window->makeKeyWindow();
    EXPECT_EQ(app->dialogInFront(), modal);
    app->endModalSession(session);
    // After the session ends and the panel is gone, with the player window key, no dialog is left.
    modal->orderOut();
    EXPECT_EQ(app->dialogInFront(), nullptr);
}

TEST_F(ModalTest, ASheetWiderThanItsWindowStaysOnTheScreen)
{
    ASSERT_FALSE(HXScreen::screens().empty());
    HXRect visible = HXScreen::screens().front().visibleFrame();
    const struct {
        const char* name;
        double windowX; // from the visible frame's left edge (negative: from its right edge)
        double expectedMinX; // the same
    } cases[] = {
        { "at the left edge", 10, 0 },
        { "at the right edge", -210, -400 },
        { "with room", 300, 200 },
    };
    // The window is 200 wide and the sheet 400. Centred, the sheet would start 100 left of the
    // window's left edge.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Negative windowX counts from the visible frame's right edge. For example, -210 puts the
        // window at maxX - 210 to maxX - 10.
        double left = c.windowX >= 0 ? HXMinX(visible) + c.windowX : HXMaxX(visible) + c.windowX;
        auto window = makeWindow(HXMakeRect(left, HXMinY(visible) + 100, 200, 300));
        window->makeKeyAndOrderFront();
        auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 400, 100), HXTitledWindowMask);
        app->beginSheet(sheet, window, nullptr);
        // At the left edge, centring gives minX + 10 - 100 = minX - 90, so the sheet is pushed to
        // minX. At the right edge it would end at maxX + 90, so it moves to maxX - 400. With room,
        // 300 - 100 = 200 is used as is.
        double expected = c.expectedMinX >= 0 ? HXMinX(visible) + c.expectedMinX : HXMaxX(visible) + c.expectedMinX;
        EXPECT_DOUBLE_EQ(HXMinX(sheet->frame()), expected);
        // Only x is shifted to keep the sheet on screen. It still hangs from the content's top.
        EXPECT_DOUBLE_EQ(HXMaxY(sheet->frame()), HXMaxY(window->frame()) - HXWindowTitleBarHeight);
        app->endSheet(sheet, 0);
        // The sheet is ended and the window hidden, so the next case starts with no sheet attached
        // and no leftover window in front.
        window->orderOut();
    }
}

TEST_F(ModalTest, AlertSheetAnswersThroughItsContinuation)
{
    auto window = makeWindow(HXMakeRect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
    auto alert = std::make_shared<HXAlert>();
    alert->setAlertStyle(HXCriticalAlertStyle);
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle("Cancel");
    long answer = 0;
    // beginSheetModalForWindow returns at once, and the answer comes later through the
    // continuation.
    alert->beginSheetModalForWindow(window, [&](long code) { answer = code; });
    EXPECT_EQ(window->attachedSheet(), alert->window());
    clickButton(*alert, 1);
    // The click is only queued; processing it here is what answers the sheet and detaches it.
    app->processPendingEvents();
    EXPECT_EQ(answer, HXAlertSecondButtonReturn);
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(ModalTest, AnAlertSheetOnAWindowWithASheetIsAnsweredAsCancelled)
{
    // A question asked of a window that already asks one (a quit's save question behind a close's) is
    // answered at once; the question up stays up and is answered as usual.
    auto window = makeWindow(HXMakeRect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
    auto first = std::make_shared<HXAlert>();
    first->addButtonWithTitle("OK");
    long firstAnswer = 0;
    first->beginSheetModalForWindow(window, [&](long code) { firstAnswer = code; });
    ASSERT_EQ(window->attachedSheet(), first->window());

    auto second = std::make_shared<HXAlert>();
    second->addButtonWithTitle("Save");
    second->addButtonWithTitle("Cancel");
    std::vector<long> secondAnswers;
    // A window can hold one sheet, so the second question's continuation is answered with Abort
    // before this call returns.
    second->beginSheetModalForWindow(window, [&](long code) { secondAnswers.push_back(code); });
    EXPECT_EQ(secondAnswers, (std::vector<long> { HXModalResponseAbort }));
    EXPECT_EQ(window->attachedSheet(), first->window());
    // The refused alert does not become current. The first one is still the alert on screen.
    EXPECT_EQ(HXAlert::currentAlert(), first);

    clickButton(*first, 0);
    app->processPendingEvents();
    EXPECT_EQ(firstAnswer, HXAlertFirstButtonReturn);
    // Answering the first sheet must not call the refused alert's continuation a second time.
    EXPECT_EQ(secondAnswers.size(), 1u);
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(ModalTest, AModalWindowIsDrawnWhileItsCallerHoldsScreenUpdatesOff)
{
    // An alert shown in the middle of work that holds the screen still (opening a recent item) must still
    // be seen and read; the hold is back in force when it is answered.
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    // Updates are turned off before the modal loop, as a caller in mid-work would have them.
    app->disableScreenUpdates();
    bool disabledInside = true;
    auto timer = HXTimer::scheduledTimer(0.5, false, [&](HXTimer&) {
        // This is read inside the loop to show the modal run lifts the hold while its window is
        // up.
        disabledInside = app->areScreenUpdatesDisabled();
        app->stopModalWithCode(4);
    }, { HXModalPanelRunLoopMode });
    EXPECT_EQ(app->runModalForWindow(panel), 4);
    EXPECT_FALSE(disabledInside);
    // After the loop the caller's hold is back in force until the caller's own enableScreenUpdates
    // on the next line.
    EXPECT_TRUE(app->areScreenUpdatesDisabled());
    app->enableScreenUpdates();
    EXPECT_FALSE(app->areScreenUpdatesDisabled());
}

TEST_F(ModalTest, AScreenReaderNamesAnAlertAsItsTitleBarDoes)
{
    // An alert has no title of its own: as a sheet it goes by its window's, on its own by the program's.
    auto window = makeWindow(HXMakeRect(100, 100, 400, 300));
    window->setTitle("clip.mov");
    window->makeKeyAndOrderFront();
    auto sheet = std::make_shared<HXAlert>();
    sheet->setMessageText("Replace it?");
    // A null continuation is accepted; the answer is simply not reported.
    sheet->beginSheetModalForWindow(window, nullptr);
    EXPECT_EQ(HXAccessibility::attributeValue(*sheet->window(), HXAccessibilityTitleAttribute).stringValue(),
        "clip.mov");
    // The AT-SPI name must match the accessibility title, so both routes a screen reader might
    // take give the window's title.
    EXPECT_EQ(HXATSPI::name(*sheet->window()), "clip.mov");
    // Answering the sheet detaches it before the standalone alert below is run.
    clickButton(*sheet, 0);
    app->processPendingEvents();

    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText("The movie could not be opened.");
    std::string title;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& a) {
        title = HXATSPI::name(*a.window());
        clickButton(a, 0);
    });
    alert->runModal();
    HXAlert::setAlertDidAppearHandler(nullptr);
    EXPECT_FALSE(title.empty());
    // On its own the alert is not named after the player window even though that window is still
    // on screen.
    EXPECT_NE(title, "clip.mov");
}

TEST_F(ModalTest, SheetOnNoWindowRunsAsAModalPanel)
{
    auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    long answer = 0;
    // The timer fires only in the modal panel mode. So it can end the sheet only if beginSheet
    // runs a modal loop when there is no parent window.
    auto timer = HXTimer::scheduledTimer(0.5, false, [&](HXTimer&) { app->endSheet(sheet, 9); },
        { HXModalPanelRunLoopMode });
    app->beginSheet(sheet, nullptr, [&](long code) { answer = code; });
    // answer is already 9 here, which shows beginSheet with no window blocked until the sheet
    // ended.
    EXPECT_EQ(answer, 9);
}

TEST_F(ModalTest, AlertFromAnErrorShowsItsTexts)
{
    HXError error(HXBaseKitErrorDomain, HXFileReadCorruptFileError,
        { { HXLocalizedDescriptionKey, "The movie could not be opened." },
            { HXLocalizedFailureReasonErrorKey, "The file is damaged." },
            { HXLocalizedRecoveryOptionsErrorKey, HXPropertyList::Array { "Try Again", "Cancel" } } });
    // The description becomes the message, the failure reason becomes the informative text, and
    // the recovery options become buttons in order.
    auto alert = HXAlert::alertWithError(error);
    EXPECT_EQ(alert->messageText(), "The movie could not be opened.");
    EXPECT_EQ(alert->informativeText(), "The file is damaged.");
    ASSERT_EQ(alert->buttons().size(), 2u);
    EXPECT_EQ(alert->buttons()[0]->title(), "Try Again");
    // An error with no texts still gets a non-empty message and a single OK button.
    auto plain = HXAlert::alertWithError(HXError(HXPOSIXErrorDomain, 2));
    ASSERT_EQ(plain->buttons().size(), 1u);
    EXPECT_EQ(plain->buttons()[0]->title(), "OK");
    EXPECT_FALSE(plain->messageText().empty());
}

TEST_F(ModalTest, UnattendedAlertsAnswerThemselvesWithTheirDefault)
{
    std::vector<std::string> reported, outer;
    auto window = makeWindow(HXMakeRect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
    bool appeared = false;
    // The appear handler records any alert shown on screen. It must stay false, since unattended
    // alerts answer without appearing.
    HXAlert::setAlertDidAppearHandler([&](HXAlert&) { appeared = true; });
    // Scopes nest: a report goes only to the innermost scope alive, so the outer one hears nothing
    // while the inner one lives.
    HXUnattendedAlerts outerScope([&](const std::string& message, const std::string& answer) {
        outer.push_back(message + "=" + answer);
    });
    {
        HXUnattendedAlerts scope([&](const std::string& message, const std::string& answer) {
            reported.push_back(message + "=" + answer);
        });
        auto modal = HXAlert::alertWithMessageText("Stop?", "Quit", "Don't Quit", {}, {});
        // With no one to click, the alert answers with its default button, Quit, and reports
        // "Stop?=Quit".
        EXPECT_EQ(modal->runModal(), HXAlertDefaultReturn);

        auto sheet = std::make_shared<HXAlert>();
        sheet->setMessageText("Save?");
        sheet->addButtonWithTitle("Save");
        sheet->addButtonWithTitle("Cancel");
        long answer = 0;
        sheet->beginSheetModalForWindow(window, [&](long code) { answer = code; });
        // Unattended, the sheet is answered with its first button before this call returns, and it
        // never attaches.
        EXPECT_EQ(answer, HXAlertFirstButtonReturn); // answered before beginSheet returns
        EXPECT_EQ(window->attachedSheet(), nullptr);

        auto bare = std::make_shared<HXAlert>();
        bare->setMessageText("Nothing to choose");
        // An alert given no buttons still answers First, and it is reported with an OK answer.
        EXPECT_EQ(bare->runModal(), HXAlertFirstButtonReturn);

        // The reason under the message goes with it.
        auto failed = HXAlert::alertWithMessageText("Not saved.", "OK", {}, {}, "No space left on device");
        // The report joins message and informative text with one space: "Not saved. No space left
        // on device=OK".
        EXPECT_EQ(failed->runModal(), HXAlertDefaultReturn);

        auto save = HXSavePanel::savePanel();
        save->setTitle("Export");
        // A save panel is answered Cancel and reported under its title, Export.
        EXPECT_EQ(save->runModal(), HXModalResponseCancel);
    }
    // The innermost scope hears of them; once it ends, the outer one does.
    EXPECT_EQ(reported,
        (std::vector<std::string> { "Stop?=Quit", "Save?=Save", "Nothing to choose=OK",
            "Not saved. No space left on device=OK", "Export=Cancel" }));
    EXPECT_TRUE(outer.empty());
    // The inner scope has ended, so this report reaches the outer scope.
    HXAlert::alertWithMessageText("Again", "OK", {}, {}, {})->runModal();
    EXPECT_EQ(outer, (std::vector<std::string> { "Again=OK" }));
    EXPECT_FALSE(appeared);
    HXAlert::setAlertDidAppearHandler(nullptr);
}

TEST_F(ModalTest, AlertsWaitForAnAnswerOutsideUnattendedScopes)
{
    {
        HXUnattendedAlerts scope([](const std::string&, const std::string&) {});
        // isActive is static and reflects whether any scope is alive at that moment.
        EXPECT_TRUE(HXUnattendedAlerts::isActive());
    }
    EXPECT_FALSE(HXUnattendedAlerts::isActive());
    auto alert = HXAlert::alertWithMessageText("Sure?", "Yes", "No", {}, {});
    HXAlert::setAlertDidAppearHandler([&](HXAlert& a) { clickButton(a, 1); });
    // Outside any scope the alert waits for a real answer: the handler's click on button 1, the
    // alternate.
    EXPECT_EQ(alert->runModal(), HXAlertAlternateReturn);
    HXAlert::setAlertDidAppearHandler(nullptr);
}
