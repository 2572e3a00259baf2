// (Named to sort after preferences_test.cpp: that test wants to be the first to make the shared preferences.)
#include "app_test_fixtures.h"

#include "app/document_controller.h"
#include "app/main_menu.h"
#include "document/movie_document.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/uncaught_exception.h"
#include "platform/basekit/user_defaults.h"
#include "platform/basekit/workspace.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/control.h"
#include "platform/winkit/menu.h"
#include "recording/capture_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>

namespace {

using namespace movara::apptest;

// Adds a launch step to the PlayerTest fixture. The tests below use the fixture's delegate, its
// open documents, and the `outside` record of media keys, shown panels, reported errors and
// process properties.
class ApplicationDelegateTest : public PlayerTest {
protected:
    // Some tests call this first and others use the delegate without launching. The main menu is
    // installed before finishLaunching, so the launch works on a menu bar that is already in
    // place, and the test at 158 can then find its item in the File menu.
    void launch()
    {
        HXApp().setMainMenu(MVPMainMenu::build());
        HXApp().finishLaunching();
    }
};

// One row of the table below. A null key is left out of outside.mediaKeys altogether. shouldOpen
// is the expected answer of applicationShouldOpenUntitledFile. featuredOpens and untitledOpens say
// which single document, if any, must open.
struct UntitledCase {
    const char* name;
    const char* emptyWindowKey; // "MVPlayerLaunchWithEmptyWindow"
    const char* reelspotKey; // "MVPlayerReelspot"
    bool preference; // "GeneralPreferenceShowReelspotMovieAutomatically"
    bool shouldOpen;
    bool featuredOpens;
    // Defaults to false, so the rows that give five values need no sixth.
    bool untitledOpens = false; // an empty movie window (what "MVPlayerLaunchWithEmptyWindow" asks for)
};

// Trace of the row "empty window wins over everything": both keys are "enable" and the preference
// is true. So should is true and one document opens. That document is not the featured movie, and
// its file type is the plain movie type rather than MVPAnythingDocumentType.
TEST_F(ApplicationDelegateTest, WhatOpensWithNothingToOpen)
{
    const UntitledCase cases[] = {
        { "defaults", nullptr, nullptr, true, true, true },
        { "preference off", nullptr, nullptr, false, false, false },
        { "empty window wins over everything", "enable", "enable", true, true, false, true },
        { "empty window with the preference off", "enable", nullptr, false, true, false, true },
        { "featured movie disabled", nullptr, "disable", true, false, false },
        { "featured movie key enabled, preference off", nullptr, "enable", false, false, false },
        { "empty window key disabled", "disable", nullptr, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are cleared each time so a key set by one row cannot change the next row's
        // answer.
        outside.mediaKeys.clear();
        if (c.emptyWindowKey)
            outside.mediaKeys["MVPlayerLaunchWithEmptyWindow"] = c.emptyWindowKey;
        if (c.reelspotKey)
            outside.mediaKeys["MVPlayerReelspot"] = c.reelspotKey;
        setPreference(kGeneralPreferenceShowReelspotMovieAutomatically, c.preference);

        bool should = delegate->applicationShouldOpenUntitledFile(HXApp());
        EXPECT_EQ(should, c.shouldOpen);
        // The && means applicationOpenUntitledFile runs only when the delegate agreed. For a
        // refused row, opened stays false, which matches a row where neither document opens.
        bool opened = should && delegate->applicationOpenUntitledFile(HXApp());
        EXPECT_EQ(opened, c.featuredOpens || c.untitledOpens);
        auto docs = documents();
        // This is an ASSERT, so a wrong count stops the loop rather than letting later rows start
        // with leftover documents.
        ASSERT_EQ(docs.size(), c.featuredOpens || c.untitledOpens ? 1u : 0u);
        if (!docs.empty()) {
            EXPECT_EQ(docs[0]->isReelspot(), c.featuredOpens);
            EXPECT_EQ(docs[0]->fileType(), c.featuredOpens ? MVPAnythingDocumentType : "Movie-Movara");
            // The document is closed so the next row begins with none open; the count check above
            // depends on that.
            docs[0]->close();
        }
    }
}

// The flag is one-shot. The first request is swallowed and clears it, so the second request opens
// the featured movie as usual.
TEST_F(ApplicationDelegateTest, SuppressionCoversExactlyOneFeaturedRequest)
{
    delegate->setSuppressReelspot(true);
    delegate->openReelspotMovie(false);
    EXPECT_TRUE(documents().empty());
    EXPECT_FALSE(delegate->suppressReelspot());
    delegate->openReelspotMovie(false);
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_TRUE(documents()[0]->isReelspot());
}

// Only an explicit boolean false under the featured-movie key in the launch parameters sets
// suppression. A missing key, true, or the string "no" all leave it off.
TEST_F(ApplicationDelegateTest, LaunchRequestCarriesTheFeaturedMovieFlag)
{
    struct Case {
        const char* name;
        HXPropertyList::Dictionary parameters;
        bool suppressed;
    };
    const Case cases[] = {
        { "no flag", {}, false },
        { "flag NO", { { MVPLaunchEventFeaturedMovieKey, HXPropertyList(false) } }, true },
        { "flag YES", { { MVPLaunchEventFeaturedMovieKey, HXPropertyList(true) } }, false },
        { "not a boolean", { { MVPLaunchEventFeaturedMovieKey, HXPropertyList("no") } }, false },
    };
    MVPMovieDocumentController controller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is reset before each row so the expectation reflects only this row's
        // parameters.
        delegate->setSuppressReelspot(false);
        // autoreopenDocuments is reached through the HXDocumentController base class, on the
        // player's own controller.
        static_cast<HXDocumentController&>(controller).autoreopenDocuments(c.parameters);
        EXPECT_EQ(delegate->suppressReelspot(), c.suppressed);
    }
}

TEST_F(ApplicationDelegateTest, MissingFeaturedResourceOpensNothingAndSaysNothing)
{
    delegate->openReelspotMovie(true); // only "tvbutton" exists in this bundle
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(outside.reportedErrors.empty());
}

// With the forked-decoder default stored as false, launching must set exactly this sequence of
// process properties, in this order, including the repeated one.
TEST_F(ApplicationDelegateTest, ProcessPropertiesAreSetWhileLaunching)
{
    HXUserDefaults::standardUserDefaults().setBool(false, MVPUseForkedDecoderKey);
    launch();
    EXPECT_EQ(outside.processProperties,
        (std::vector<std::string> { "miss=1", "eflc=1", "f264=0", "miss=1", "rfst=1" }));
    // The stored value is removed so later tests see the registered default again.
    HXUserDefaults::standardUserDefaults().removeObjectForKey(MVPUseForkedDecoderKey);
    EXPECT_TRUE(HXUserDefaults::standardUserDefaults().boolForKey(MVPUseForkedDecoderKey)); // registered YES
}

// applicationDidFinishLaunching is called directly, without launch(). Each row stores the two
// panel defaults and expects the inspector, then the A/V controls, for those that are on.
TEST_F(ApplicationDelegateTest, PanelsOpenAtQuitOpenAgainAtLaunch)
{
    struct Case {
        bool inspector;
        bool avControls;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        { false, false, {} },
        { true, false, { "inspector" } },
        { false, true, { "avControls" } },
        { true, true, { "inspector", "avControls" } },
    };
    auto& defaults = HXUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.inspector ? "inspector " : "") + (c.avControls ? "A/V controls" : ""));
        defaults.setBool(c.inspector, MVPMovieInspectorShowPanelKey);
        defaults.setBool(c.avControls, MVPAVControlsShowPanelKey);
        // The list is cleared so each row's check covers only the panels shown by this call.
        outside.panelsShown.clear();
        delegate->applicationDidFinishLaunching(HXApp());
        EXPECT_EQ(outside.panelsShown, c.shown);
    }
    // Both keys are removed so later tests start from the registered values.
    defaults.removeObjectForKey(MVPMovieInspectorShowPanelKey);
    defaults.removeObjectForKey(MVPAVControlsShowPanelKey);
}

TEST_F(ApplicationDelegateTest, ExportModalItemFollowsItsMediaKey)
{
    outside.mediaKeys["MVPlayerExportModal"] = "enable";
    launch();
    auto file = HXApp().mainMenu()->itemAtIndex(MVPMainMenu::kFileMenuIndex)->submenu();
    auto item = file->itemWithTitle("Export Modal\u2026");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->action(), HXSelector("exportClassic:"));
    EXPECT_EQ(item->keyEquivalent(), "e");
}

TEST_F(ApplicationDelegateTest, KeyEventsAreAnnounced)
{
    std::vector<std::string> seen;
    // An empty name and a null object make the observer hear every notification. The filter keeps
    // the two key notifications and records each as name:characters.
    auto token = HXNotificationCenter::defaultCenter().addObserver("", nullptr, [&](const HXNotification& n) {
        if (n.name() == MVPKeyDownEventNotification || n.name() == MVPKeyUpNotification)
            seen.push_back(n.name() + ":" + static_cast<const HXEvent*>(n.object())->characters());
    });
    // The posted key events target this window.
    auto window = std::make_shared<HXWindow>(HXRect { { 10, 10 }, { 100, 100 } }, HXTitledWindowMask);
    HXHeadlessWindowServer::postKey(window, "a");
    HXHeadlessWindowServer::postKey(window, "a", 0, HXKeyCodeUnknown, HXKeyUp);
    // An application-defined event is queued after the two keys. Three dequeues then take all
    // three events, and the check below shows that this third event announces nothing.
    HXApp().postEvent(HXEvent::otherEvent(HXApplicationDefined, {}, 0, 0, 0, 0, 0, 0), false);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(HXApp().nextEventMatchingMask(HXAnyEventMask, 0, HXDefaultRunLoopMode, true));
    // The observer is removed before the check because its block captures the local `seen` by
    // reference.
    HXNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (std::vector<std::string> { "KeyDownEventNotification:a", "KeyUpNotification:a" }));
}

// Sound follows focus: which movies are muted after the application changes focus.
struct MuteCase {
    // Whether the row activates or deactivates the application.
    const char* name;
    bool active;
    // The two sound preferences, stored before the focus changes.
    bool background;
    bool frontOnly;
    // Expected muting of the current document's movie and of the other one after the focus change.
    bool frontMuted;
    bool otherMuted;
};

// Example row "background with background sound, front only": the application is deactivated and
// both preferences are true. The front movie keeps its sound and the other one is muted.
TEST_F(ApplicationDelegateTest, SoundFollowsFocus)
{
    launch();
    delegate->openFiles({ movie("a.mov"), movie("b.mov") }, true);
    auto docs = documents();
    ASSERT_EQ(docs.size(), 2u);
    auto front = std::dynamic_pointer_cast<MVPMovieDocument>(
        HXDocumentController::sharedDocumentController()->currentDocument());
    ASSERT_NE(front, nullptr);
    // The other movie is found by comparing with front, since the order of documents() need not
    // say which one is current.
    auto other = docs[0] == front ? docs[1] : docs[0];

    const MuteCase cases[] = {
        { "front, all players", true, false, false, false, false },
        { "front, front player only", true, false, true, false, true },
        { "background without background sound", false, false, false, true, true },
        { "background with background sound, all players", false, true, false, false, false },
        { "background with background sound, front only", false, true, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPreference(kGeneralPreferencePlaySoundWhenAppInBackground, c.background);
        setPreference(kGeneralPreferencePlaySoundInFrontPlayerOnly, c.frontOnly);
        // A preference change of a sound key applies the rule whatever the focus.
        HXNotificationCenter::defaultCenter().postNotificationName(kPreferenceChangedNotification,
            &MVPPreferences::preferences(),
            { { kPreferenceChangedUserInfo, HXPropertyList(kGeneralPreferencePlaySoundInFrontPlayerOnly) } });
        // The focus change comes last, so each row's muting is the result of that change after the
        // preference rule has been applied.
        if (c.active)
            HXApp().activateIgnoringOtherApps(true);
        else
            HXApp().deactivate();
        EXPECT_EQ(front->movie()->isMuted(), c.frontMuted);
        EXPECT_EQ(other->movie()->isMuted(), c.otherMuted);
    }
}

// The movie is muted by hand, which is not a mute the sound rules set. Neither a change to an
// unrelated key nor one to a sound key may unmute it.
TEST_F(ApplicationDelegateTest, OtherPreferenceChangesLeaveMutingAlone)
{
    launch();
    delegate->openFiles({ movie("a.mov") }, true);
    auto doc = documents().at(0);
    doc->movie()->setMuted(true);
    setPreference(kGeneralPreferencePlaySoundWhenAppInBackground, true);
    HXNotificationCenter::defaultCenter().postNotificationName(kPreferenceChangedNotification,
        &MVPPreferences::preferences(),
        { { kPreferenceChangedUserInfo, HXPropertyList(kGeneralPreferenceShowEqualizer) } });
    EXPECT_TRUE(doc->movie()->isMuted());
    HXNotificationCenter::defaultCenter().postNotificationName(kPreferenceChangedNotification,
        &MVPPreferences::preferences(),
        { { kPreferenceChangedUserInfo, HXPropertyList(kGeneralPreferencePlaySoundWhenAppInBackground) } });
    EXPECT_TRUE(doc->movie()->isMuted()) << "the sound rules give back only the sound they took";
}

// When the pause preference is on, a session that resigns active leaves the movie muted; when it
// is off, the movie is left alone. Becoming active again must leave sound on in both cases.
TEST_F(ApplicationDelegateTest, SessionSwitchPausesOnlyWhenAsked)
{
    launch();
    delegate->openFiles({ movie("a.mov") }, true);
    auto doc = documents().at(0);
    for (bool pause : { false, true }) {
        SCOPED_TRACE(pause ? "pausing" : "not pausing");
        setPreference(kGeneralPreferencePauseMoviesWhenLoggedOut, pause);
        // Sound is turned on at the start of each pass so the check after resigning sees only what
        // the session switch did.
        doc->movie()->setMuted(false);
        HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceSessionDidResignActiveNotification);
        EXPECT_EQ(doc->movie()->isMuted(), pause);
        HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceSessionDidBecomeActiveNotification);
        EXPECT_FALSE(doc->movie()->isMuted());
    }
}

// The flag stays true while any capture document is open. Closing one of two keeps it true, and
// closing the last turns it off.
TEST_F(ApplicationDelegateTest, RecordingFlagCountsOpenRecordings)
{
    launch();
    EXPECT_FALSE(delegate->recording());
    auto first = MVPCaptureDocument::initWithTemplateType(0);
    auto second = MVPCaptureDocument::initWithTemplateType(1);
    EXPECT_TRUE(delegate->recording());
    first->close();
    first->close(); // closing twice announces once
    EXPECT_TRUE(delegate->recording());
    second->close();
    EXPECT_FALSE(delegate->recording());
}

// The first query reads the media key and keeps the answer. Clearing the keys does not change it;
// only refreshProAppsAreInstalled reads the key again, now absent, which gives false.
TEST_F(ApplicationDelegateTest, ProfessionalApplicationsComeFromTheMediaKeyOnce)
{
    outside.mediaKeys["MVPlayerProAppsAreInstalled"] = "YES";
    EXPECT_TRUE(delegate->proAppsAreInstalled());
    outside.mediaKeys.clear();
    EXPECT_TRUE(delegate->proAppsAreInstalled()); // cached
    delegate->refreshProAppsAreInstalled();
    EXPECT_FALSE(delegate->proAppsAreInstalled());
}

// The reason is shown exactly as it stands, with %@ and %d%% not expanded. An empty reason shows
// no alert, which is why only one message is expected.
TEST_F(ApplicationDelegateTest, UncaughtExceptionsShowTheirReasonAsItStands)
{
    std::vector<std::string> shown;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        shown.push_back(alert.messageText());
        // The click is queued on the main run loop rather than made inside the appear callback. It
        // then lands while the alert's own modal loop is running and dismisses it.
        HXRunLoop::main().perform([&alert] { alert.buttons().at(0)->performClick(); });
    });
    MVPUncaughtExceptionHandler(std::runtime_error("%@ went %d%% wrong"));
    MVPUncaughtExceptionHandler(std::runtime_error(""));
    // The handler is removed before the locals it captures by reference go away.
    HXAlert::setAlertDidAppearHandler(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string> { "%@ went %d%% wrong" }));
}

// Once launched, an exception that escapes an event, a timer or a queued call shows its reason and the
// program carries on with what comes next; a quit takes the handler away again.
TEST_F(ApplicationDelegateTest, ExceptionsFromTheEventLoopAreShownAndTheProgramGoesOn)
{
    // The test launches first, because launching installs the handler that this test removes again
    // at its end.
    launch();
    std::vector<std::string> shown;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        shown.push_back(alert.messageText());
        HXRunLoop::main().perform([&alert] { alert.buttons().at(0)->performClick(); });
    });
    std::vector<std::string> ran;
    auto& loop = HXRunLoop::main();
    loop.perform([] { throw std::runtime_error("a queued call failed"); });
    loop.perform([&] { ran.push_back("queued call after it"); });
    auto failing = HXTimer::scheduledTimer(0.01, false, [](HXTimer&) { throw std::logic_error("a timer failed"); });
    loop.performAfterDelay(nullptr, 0.02, [&] { ran.push_back("timer after it"); });
    loop.perform([] { throw 42; }); // no reason: reported, nothing shown
    // (The alerts run modal loops of their own that take their time: the loop runs until all is done.)
    for (int pass = 0; pass < 500 && ran.size() < 2; ++pass)
        ASSERT_NO_THROW(loop.runInMode(HXDefaultRunLoopMode, 0.01, true));
    // Each pass of the loop above runs for up to 0.01 s, and the loop stops once both follow-ups
    // have run (at most 500 passes). These extra 0.05 s let whatever is still queued finish before
    // the checks. ASSERT_NO_THROW shows that no exception leaves the run loop.
    ASSERT_NO_THROW(loop.runUntilDate(loop.now() + 0.05));
    HXAlert::setAlertDidAppearHandler(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string> { "a queued call failed", "a timer failed" }));
    EXPECT_EQ(ran, (std::vector<std::string> { "queued call after it", "timer after it" }));
    EXPECT_TRUE(HXHasUncaughtExceptionHandler());
    // The delegate is detached from the application and then released. After that no
    // uncaught-exception handler is installed.
    HXApp().setDelegate(nullptr);
    delegate.reset();
    EXPECT_FALSE(HXHasUncaughtExceptionHandler());
}

// The answer is false both with and without visible windows.
TEST_F(ApplicationDelegateTest, ReopeningTheApplicationOpensNothing)
{
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(HXApp(), false));
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(HXApp(), true));
}

// Quit with an edited movie: the document is asked first, and the answer decides.
class QuitTest : public ApplicationDelegateTest {
protected:
    // The file is copied over any file already at the path, so the repeated cases at 472 can reuse
    // one name. The method opens the copy, marks it edited with one change, and returns the first
    // document, so no other document may be open.
    std::shared_ptr<MVPMovieDocument> editedMovie(const std::string& path)
    {
        std::filesystem::copy_file(movie("a.mov"), path, std::filesystem::copy_options::overwrite_existing);
        delegate->openFiles({ path }, true);
        auto doc = documents().at(0);
        doc->updateChangeCount(HXChangeDone);
        return doc;
    }
    // Each alert's message is recorded. The last button titled `button` is clicked, through the
    // run loop so the alert's modal loop sees it; an alert without buttons gets no click.
    void answerAlertsWith(const std::string& button)
    {
        HXAlert::setAlertDidAppearHandler([this, button](HXAlert& alert) {
            alerts.push_back(alert.messageText());
            auto chosen = alert.buttons().empty() ? nullptr : alert.buttons().front();
            for (auto& b : alert.buttons()) {
                if (b->title() == button)
                    chosen = b;
            }
            // Any other alert (an error) is dismissed with its first button.
            if (chosen)
                HXRunLoop::main().perform([chosen] { chosen->performClick(); });
        });
    }
    // The alert handler captures `this`, so it is removed before the fixture is torn down.
    void TearDown() override
    {
        HXAlert::setAlertDidAppearHandler(nullptr);
        ApplicationDelegateTest::TearDown();
    }
    // Twenty passes of up to 0.01 s each give a quit time for its questions, queued clicks and
    // saves before the checks.
    void runUntilQuiet()
    {
        for (int i = 0; i < 20; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    }
    // `dir` holds the files the tests write. `alerts` holds every alert message seen, in order.
    movara::test::TempDir dir;
    std::vector<std::string> alerts;
};

// Cancel answers the single save question. The application neither finishes nor stays terminating,
// and the edited document stays open.
TEST_F(QuitTest, CancelKeepsTheProgramRunning)
{
    launch();
    auto doc = editedMovie((dir / "kept.mov").string());
    answerAlertsWith("Cancel");
    HXApp().terminate();
    runUntilQuiet();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(HXApp().didTerminate());
    EXPECT_FALSE(HXApp().isTerminating());
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(documents().size(), 1u);
}

TEST_F(QuitTest, SaveWritesAnEditedMovieThenQuits)
{
    launch();
    auto path = (dir / "saved.mov").string();
    auto doc = editedMovie(path);
    std::string before = movara::test::readFile(path);
    answerAlertsWith("Save");
    HXApp().terminate();
    runUntilQuiet();
    EXPECT_EQ(alerts.size(), 1u) << "only the question, no save error";
    EXPECT_TRUE(HXApp().didTerminate());
    EXPECT_FALSE(doc->isDocumentEdited());
    // The movie's file was updated in place: a new header after the old one.
    EXPECT_GT(movara::test::readFile(path).size(), before.size());
}

// A document whose saving is plain: its text into its file.
class TextDocument : public HXDocument {
public:
    // The text that writeToURL writes to the file.
    std::string text;
    // If the file cannot be opened, the write fails. In that case the error is filled in when one
    // is asked for, and false is returned. The test at 447 uses this to make a save fail.
    bool writeToURL(const HXURL& url, const std::string&, HXError* error) override
    {
        std::ofstream out(url.path(), std::ios::binary);
        if (!(out << text)) {
            if (error)
                *error
                    = HXError::withDescription(HXBaseKitErrorDomain, HXFileWriteUnknownError, "cannot write");
            return false;
        }
        return true;
    }
};

// The document is added straight to the shared controller with one change counted, so a quit asks
// about it. Nothing is written to the file until it is saved.
std::shared_ptr<TextDocument> editedText(const std::string& path)
{
    auto doc = std::make_shared<TextDocument>();
    doc->setFileName(path);
    doc->setFileType("Text");
    doc->text = "edited";
    doc->updateChangeCount(HXChangeDone);
    HXDocumentController::sharedDocumentController()->addDocument(doc);
    return doc;
}

// Saving writes the document's text, "edited", to its file, and the quit then finishes.
TEST_F(QuitTest, SaveWritesTheDocumentThenQuits)
{
    launch();
    std::string path = (dir / "notes.txt").string();
    auto doc = editedText(path);
    answerAlertsWith("Save");
    HXApp().terminate();
    runUntilQuiet();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(HXApp().didTerminate());
    EXPECT_EQ(movara::test::readFile(path), "edited");
}

// The folder does not exist, so writeToURL fails. That failure shows a second alert and cancels
// the quit, and the edit and the open document both remain.
TEST_F(QuitTest, ASaveThatFailsKeepsTheProgramAndTheEdit)
{
    launch();
    auto doc = editedText((dir / "no such folder" / "notes.txt").string());
    answerAlertsWith("Save");
    HXApp().terminate();
    runUntilQuiet();
    EXPECT_EQ(alerts.size(), 2u); // the question, then the failure
    EXPECT_FALSE(HXApp().didTerminate());
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(HXDocumentController::sharedDocumentController()->documents().size(), 1u);
}

// editedText never writes the file, so its absence shows that Don't Save wrote nothing.
TEST_F(QuitTest, DontSaveQuitsWithoutWriting)
{
    launch();
    std::string path = (dir / "notes.txt").string();
    editedText(path);
    answerAlertsWith("Don't Save");
    HXApp().terminate();
    runUntilQuiet();
    EXPECT_TRUE(HXApp().didTerminate());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(QuitTest, AQuitWhileTheMovieAsksSomethingIsRefusedAndTheNextOneWorks)
{
    // The movie's window can show one sheet at a time: a quit's save question cannot come while another
    // question or the save panel is up. That quit is refused; the program must not stay half quitting
    // (every later quit ignored, no window when the last movie closes).
    struct Case {
        // Name of the sheet, used for the trace.
        const char* sheet;
        // Puts the sheet up on the document's window.
        std::function<void(MVPMovieDocument&)> show;
    } cases[] = {
        { "the close question", [](MVPMovieDocument& doc) { doc.canCloseDocument([](bool) { }); } },
        { "the save panel", [](MVPMovieDocument& doc) { doc.saveDocumentAs(nullptr); } },
        { "the revert question", [](MVPMovieDocument& doc) { doc.revertDocumentToSaved(nullptr); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        launch();
        auto doc = editedMovie((dir / "asked.mov").string());
        ASSERT_TRUE(doc);
        // The window is taken before the sheet is shown so the checks below can read its attached
        // sheet.
        auto window = doc->windowForSheet();
        ASSERT_TRUE(window);
        c.show(*doc);
        // This confirms the sheet really is up; otherwise the refused quit would not be tested.
        ASSERT_TRUE(window->attachedSheet());

        HXApp().terminate();
        runUntilQuiet();
        EXPECT_FALSE(HXApp().isTerminating());
        EXPECT_FALSE(HXApp().didTerminate());
        EXPECT_TRUE(window->attachedSheet()) << "the question up stays";
        EXPECT_TRUE(doc->isDocumentEdited());

        // Once that question is cancelled, a quit asks about the edits and quits.
        window->endSheet(window->attachedSheet(), HXModalResponseAbort);
        // The handler is set only after the refused quit, so the single expected alert is the save
        // question of this second quit.
        answerAlertsWith("Don't Save");
        HXApp().terminate();
        runUntilQuiet();
        EXPECT_EQ(alerts.size(), 1u);
        EXPECT_TRUE(HXApp().didTerminate());
        // Each case needs a fresh fixture after its quit finished, so the fixture is torn down and
        // set up by hand. `alerts` is cleared here because TearDown leaves it alone.
        TearDown();
        alerts.clear();
        SetUp();
    }
}

// With no edits there is no question at all, even though Cancel would be chosen, and the quit
// finishes.
TEST_F(QuitTest, NothingEditedQuitsWithoutAsking)
{
    launch();
    delegate->openFiles({ movie("a.mov") }, true);
    answerAlertsWith("Cancel");
    HXApp().terminate();
    runUntilQuiet();
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(HXApp().didTerminate());
}

} // namespace
