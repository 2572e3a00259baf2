// The recording window: unique file names, the button, and the recording states driven with the
// generated stand-in devices.
#include "recording_test_support.h"

#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/movie.h"
#include "inspectors/movie_info.h"
#include "inspectors/movie_info_item_view.h"
#include "recording/meter_view.h"
#include "platform/winkit/button.h"
#include "player/controls/image_button.h"
#include "recording/capture_document.h"
#include "recording/capture_window_controller.h"

#include <filesystem>

using namespace movara::test;
using namespace movara::test::recording;
namespace fs = std::filesystem;

namespace {

using Controller = MVPKitCaptureWindowController;

// Looks through the alert's buttons for the one whose title is the localized text for `key` and
// clicks it. If no button matches, it records a failure but does not end the test, so a caller
// waiting for an answer then runs into its time limit instead.
void click(HXAlert& alert, const std::string& key)
{
    // The first button with a matching title is clicked and the search ends, so at most one button
    // is ever clicked.
    for (auto& button : alert.buttons()) {
        if (button->title() == HXLocalizedString(key)) {
            button->performClick();
            return;
        }
    }
    ADD_FAILURE() << "no button " << key;
}

// The first case with no number is the bare base name, then " 2", " 3" and so on. A gap is filled:
// with only "Movie Recording 2.mov" present the bare name is free, and with the bare name and " 3"
// present, " 2" is chosen.
TEST(CaptureFileNameTest, TakesTheFirstFreeNumber)
{
    const struct {
        std::vector<std::string> existing;
        const char* expected;
    } cases[] = {
        { {}, "Movie Recording.mov" },
        { { "Movie Recording.mov" }, "Movie Recording 2.mov" },
        { { "Movie Recording.mov", "Movie Recording 2.mov" }, "Movie Recording 3.mov" },
        { { "Movie Recording 2.mov" }, "Movie Recording.mov" },
        { { "Movie Recording.mov", "Movie Recording 3.mov" }, "Movie Recording 2.mov" },
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, so files made by earlier cases never count as taken.
        TempDir dir;
        for (auto& name : c.existing)
            writeFile(dir / name, "taken");
        HXError error;
        // Takes the folder, the base name without extension and an error out-parameter, and
        // returns the full path of the file it made.
        std::string path = Controller::createUniqueMovieFile(dir.path().string(), "Movie Recording", &error);
        EXPECT_EQ(path, (dir / c.expected).string());
        // The name is claimed by creating the file empty, so a second call in the same folder
        // would move on to the next number.
        EXPECT_TRUE(fs::exists(path)) << "the file is made, empty, for the recording";
        EXPECT_EQ(fs::file_size(path), 0u);
        for (auto& name : c.existing)
            EXPECT_EQ(readFile(dir / name), "taken") << "an existing file is never touched";
    }
}

// A folder that does not exist and a path that is a plain file both give an empty path and a
// nonzero error code, with no retrying of numbers.
TEST(CaptureFileNameTest, AFolderThatTakesNoFileGivesNoneAtOnce)
{
    TempDir dir;
    writeFile(dir / "plain", "a file, not a folder");
    const std::string folders[] = { (dir / "missing").string(), (dir / "plain").string() };
    for (const auto& folder : folders) {
        HXError error;
        EXPECT_EQ(Controller::createUniqueMovieFile(folder, "Audio Recording", &error), "") << folder;
        EXPECT_NE(error.code(), 0);
    }
}

// Option changes the look only while recording (Stop becomes Pause) and while paused (Record
// becomes Stop). Previewing always shows Record and stopping always shows Stop.
TEST(CaptureButtonTest, ImageAndTitleFollowStateAndOption)
{
    const struct {
        MVPCaptureState state;
        bool option;
        Controller::ButtonLook look;
    } cases[] = {
        { MVPCaptureStatePreviewing, false, { "Record", "mvpAXRecordButtonTitle" } },
        { MVPCaptureStatePreviewing, true, { "Record", "mvpAXRecordButtonTitle" } },
        { MVPCaptureStateRecording, false, { "Stop", "mvpAXStopButtonTitle" } },
        { MVPCaptureStateRecording, true, { "Pause", "mvpAXPauseButtonTitle" } },
        { MVPCaptureStatePaused, false, { "Record", "mvpAXRecordButtonTitle" } },
        { MVPCaptureStatePaused, true, { "Stop", "mvpAXStopButtonTitle" } },
        { MVPCaptureStateStopping, false, { "Stop", "mvpAXStopButtonTitle" } },
        { MVPCaptureStateStopping, true, { "Stop", "mvpAXStopButtonTitle" } },
    };
    // Each look pairs an image name with an accessibility title key, and the whole pair is
    // compared.
    for (const auto& c : cases)
        EXPECT_EQ(Controller::buttonLookForState(c.state, c.option), c.look) << c.state << " " << c.option;
}

TEST(CaptureStateTest, StatesAreBigEndianCodes)
{
    // Four ASCII letters are packed with the first one in the highest byte, so the codes read in
    // order when printed big-endian.
    EXPECT_EQ(MVPCaptureStatePreviewing, int32_t('p' << 24 | 'r' << 16 | 'v' << 8 | 'w'));
    EXPECT_EQ(MVPCaptureStateRecording, int32_t('r' << 24 | 'e' << 16 | 'c' << 8 | 'd'));
    EXPECT_EQ(MVPCaptureStatePaused, int32_t('p' << 24 | 'a' << 16 | 's' << 8 | 'd'));
    EXPECT_EQ(MVPCaptureStateStopping, int32_t('s' << 24 | 't' << 16 | 'p' << 8 | 'd'));
}

// A recording window on the generated devices.
class CaptureWindowTest : public RecordingTest {
protected:
    // Installs the generated devices for every test, so windows open on the test pattern and the
    // tone unless a test sets another backend.
    void SetUp() override
    {
        RecordingTest::SetUp();
        MVCaptureDevice::setBackend(std::make_shared<MVCaptureStandInBackend>());
    }

    void TearDown() override
    {
        // Several tests close the document themselves (sleep, no devices, a failed start), so only
        // a document that is still open is closed here.
        if (doc && !doc->isClosed())
            doc->close();
        doc.reset();
        RecordingTest::TearDown();
    }

    // Template 0 makes an audio recording and 1 a movie recording, as the expected file and
    // display names below show. The cast gives null if the document's controller is of another
    // class, and callers assert on it.
    std::shared_ptr<Controller> open(int32_t templateType)
    {
        doc = MVPCaptureDocument::initWithTemplateType(templateType);
        HXDocumentController::sharedDocumentController()->addDocument(doc);
        doc->makeWindowControllers();
        doc->showWindows();
        return std::dynamic_pointer_cast<Controller>(doc->captureWindowController());
    }

    // Lists every entry in the test's folder; the tests use it to count the files that recordings
    // left there.
    std::vector<fs::path> recordings() const
    {
        std::vector<fs::path> files;
        for (auto& entry : fs::directory_iterator(folder.path()))
            files.push_back(entry.path());
        return files;
    }

    std::shared_ptr<MVPCaptureDocument> doc;
};

// With option off, Previewing goes to Recording. With option on, Recording goes to Paused. Option
// off resumes Paused to Recording. Option on stops Paused into Stopping, and later clicks leave
// Stopping as it is.
TEST_F(CaptureWindowTest, TheButtonWalksThroughTheStates)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->state(), MVPCaptureStatePreviewing);
    EXPECT_FALSE(doc->isDocumentEdited());
    // The keyboard starts at the button, and Tab goes on from it to the window's other controls.
    EXPECT_EQ(controller->window()->initialFirstResponder(), controller->actionButton());
    ASSERT_TRUE(controller->actionButton()->nextValidKeyView());
    EXPECT_NE(controller->actionButton()->nextValidKeyView(), controller->actionButton());
    struct Step {
        bool option;
        MVPCaptureState after;
    };
    const Step steps[] = {
        { false, MVPCaptureStateRecording },
        { true, MVPCaptureStatePaused },
        { false, MVPCaptureStateRecording },
        { true, MVPCaptureStatePaused },
        { true, MVPCaptureStateStopping },
        { false, MVPCaptureStateStopping },
    };
    // The bool is whether Option is taken as held for this click.
    for (const auto& step : steps) {
        controller->changeRecordingState(step.option);
        EXPECT_EQ(controller->state(), step.after);
        if (step.after == MVPCaptureStateRecording) {
            EXPECT_TRUE(doc->isDocumentEdited()) << "a recording that started counts as a change";
            EXPECT_EQ(controller->window()->title(), "Audio Recording") << "named after the file it records";
        }
    }
    // Pausing and resuming twice still gives one file, named after the audio template.
    EXPECT_EQ(recordings().size(), 1u);
    EXPECT_EQ(recordings()[0].filename(), "Audio Recording.mov");
}

// Pause and Stop while previewing change nothing. Start acts on both Previewing and Paused: from
// Paused it resumes.
TEST_F(CaptureWindowTest, ScriptCommandsActOnlyInTheirStates)
{
    auto controller = open(1);
    ASSERT_TRUE(controller);
    bool resumed = false;
    doc->handlePauseCommand();
    EXPECT_EQ(controller->state(), MVPCaptureStatePreviewing);
    // The stop handler is dropped at once when the state does not allow a stop; the final check
    // shows it does not run once recording later starts.
    doc->handleStopCommand([&](std::shared_ptr<MVPMovieDocument>) { resumed = true; });
    EXPECT_EQ(controller->state(), MVPCaptureStatePreviewing) << "stop while previewing does nothing";
    doc->handleStartCommand();
    EXPECT_EQ(controller->state(), MVPCaptureStateRecording);
    doc->handlePauseCommand();
    EXPECT_EQ(controller->state(), MVPCaptureStatePaused);
    doc->handleStartCommand();
    EXPECT_EQ(controller->state(), MVPCaptureStateRecording);
    EXPECT_FALSE(resumed) << "and is not kept for later";
}

// Capture and movie documents share one counter. If it last gave N, the capture document gets N+1,
// the movie N+2 and the next capture N+3, and a document's ID never changes after it is made.
TEST_F(CaptureWindowTest, RecordingDocumentsDrawFromTheDocumentCounter)
{
    uint64_t before = MVPMovieDocument::newDocumentUniqueID();
    auto first = MVPCaptureDocument::initWithTemplateType(1);
    auto movie = MVPMovieDocument::document();
    EXPECT_EQ(first->uniqueID(), before + 1);
    EXPECT_EQ(movie->uniqueID(), before + 2);
    EXPECT_EQ(MVPCaptureDocument::initWithTemplateType(0)->uniqueID(), before + 3);
    EXPECT_EQ(movie->uniqueID(), before + 2);
}

TEST_F(CaptureWindowTest, ScriptsSeeTheRecordingKindAsItsName)
{
    auto audio = MVPCaptureDocument::initWithTemplateType(0);
    auto movie = MVPCaptureDocument::initWithTemplateType(1);
    bool scripting = true;
    // The probe stands for whether a script command is running. While it returns true, the
    // document is named by its kind; otherwise it carries the plain untitled name.
    MVPCaptureDocument::setScriptCommandProbe([&] { return scripting; });
    EXPECT_EQ(audio->displayName(), "Audio Recording");
    EXPECT_EQ(movie->displayName(), "Movie Recording");
    scripting = false;
    EXPECT_EQ(movie->displayName(), HXDocument().displayName()) << "menus and windows see the untitled name";
    MVPCaptureDocument::setScriptCommandProbe(nullptr);
}

// While previewing the answer comes back synchronously with no sheet. While recording, a sheet
// titled mvpCaptureClose appears, and cancelling it still ends the recording.
TEST_F(CaptureWindowTest, ClosingAskesOnlyWhileSomethingIsRecorded)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    std::optional<bool> answer;
    doc->canCloseDocument([&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, true) << "previewing closes at once";

    controller->startRecording();
    ASSERT_TRUE(runUntil([&] { return controller->movieFileOutput()->recordedDuration() > 0.3; }));
    int sheets = 0;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        if (alert.messageText() != HXLocalizedString("mvpCaptureClose")) {
            // Alerts that are not the close question are dismissed with their first button, so
            // they neither block the run loop nor count as sheets.
            alert.buttons().at(0)->performClick(); // what follows the close: not this test's
            return;
        }
        ++sheets;
        click(alert, "mvpCancel");
    });
    answer.reset();
    doc->canCloseDocument([&](bool ok) { answer = ok; });
    runUntil([&] { return answer.has_value(); }, 5);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(answer, false) << "cancel";
    EXPECT_NE(controller->state(), MVPCaptureStateRecording) << "the recording stopped at the close";

    answer.reset();
    int beeps = server->beepCount();
    // Finishing may already be done by now, so the refusal is checked only while the file is still
    // being finished. There the answer is false at once, with one beep.
    if (controller->state() == MVPCaptureStateStopping) {
        doc->canCloseDocument([&](bool ok) { answer = ok; });
        EXPECT_EQ(answer, false) << "not while the file is finished";
        EXPECT_EQ(server->beepCount(), beeps + 1);
    }
}

// The recording ends when the window is asked to close, not when the question is answered: the kept
// file is as long as what was recorded before the close.
TEST_F(CaptureWindowTest, AClosedRecordingIsAsLongAsWhatWasRecordedBeforeTheClose)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    controller->startRecording();
    ASSERT_TRUE(runUntil([&] { return controller->movieFileOutput()->recordedDuration() > 0.5; }));
    std::string file = controller->outputFile();
    HXAlert* shown = nullptr;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) { shown = &alert; });
    std::optional<bool> answer;
    doc->canCloseDocument([&](bool ok) { answer = ok; });
    ASSERT_TRUE(runUntil([&] { return shown != nullptr; }, 5));
    // The length is read once the sheet is up, to compare with the kept file: it must lie between
    // 0.3 s less and 0.6 s more. The 1.5 s wait before answering would push it well past that if
    // it were recorded.
    double atClose = controller->movieFileOutput()->recordedDuration();
    // The user takes a while to answer.
    runUntil([] { return false; }, 1.5);
    click(*shown, "mvpKeep");
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 20));
    EXPECT_EQ(answer, true);
    HXError error;
    auto movie = MVMovie::movieWithFile(file, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    double seconds = 0;
    MVGetTimeInterval(movie->duration(), &seconds);
    EXPECT_LT(seconds, atClose + 0.6) << "recorded " << atClose << " s before the close";
    EXPECT_GT(seconds, atClose - 0.3);
}

TEST_F(CaptureWindowTest, DontKeepDeletesTheRecordingBeforeTheDocumentCloses)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    controller->startRecording();
    ASSERT_TRUE(runUntil([&] { return controller->movieFileOutput()->recordedDuration() > 0.3; }));
    std::string file = controller->outputFile();
    ASSERT_TRUE(fs::exists(file));
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) { click(alert, "mvpDontKeep"); });
    std::optional<bool> answer;
    bool existedAtAnswer = true;
    // Whether the file exists is sampled inside the answer itself, which shows that the deletion
    // happens before the document is told it may close.
    doc->canCloseDocument([&](bool ok) {
        answer = ok;
        existedAtAnswer = fs::exists(file);
    });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 20));
    EXPECT_EQ(answer, true);
    EXPECT_FALSE(existedAtAnswer);
    EXPECT_EQ(controller->state(), MVPCaptureStatePreviewing);
}

TEST_F(CaptureWindowTest, WithoutDevicesTheWindowSaysSoAndCloses)
{
    // An empty test backend offers no devices, so opening a window shows the no-device alert,
    // closes the document and leaves no file.
    auto none = std::make_shared<TestCaptureBackend>();
    MVCaptureDevice::setBackend(none);
    std::string message;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        message = alert.messageText();
        alert.buttons().at(0)->performClick();
    });
    auto controller = open(1);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(runUntil([&] { return doc->isClosed(); }, 5));
    EXPECT_EQ(message, HXLocalizedString("mvpCaptureNoDeviceTitle"));
    EXPECT_TRUE(recordings().empty());
}

TEST_F(CaptureWindowTest, AStartThatFindsNoFolderFailsAndCloses)
{
    // The preferred folder does not exist, and HOME and the desktop variable point into a folder
    // that is never made. No fallback can be found, so the start shows exactly one alert and the
    // document closes.
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList((folder / "missing").string()), kCapturePreferenceDefaultSaveToLocation);
    EnvironmentGuard environment;
    environment.set("HOME", (folder / "no-home").string()); // no desktop folder either, nor one to make
    environment.set("XDG_DESKTOP_DIR", (folder / "no-home" / "Desktop").string());
    auto controller = open(0);
    ASSERT_TRUE(controller);
    int alerts = 0;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        ++alerts;
        alert.buttons().at(0)->performClick();
    });
    controller->startRecording();
    ASSERT_TRUE(runUntil([&] { return doc->isClosed(); }, 5));
    EXPECT_EQ(alerts, 1);
}

TEST_F(CaptureWindowTest, RecordingsGoToTheDesktopFolderMadeIfMissingElseToTheHomeFolder)
{
    // With no preferred location, the folder is the Desktop inside HOME, created if missing. When
    // a plain file sits where Desktop would be, HOME itself is used.
    HXUserDefaults::standardUserDefaults().removeObjectForKey(kCapturePreferenceDefaultSaveToLocation);
    EnvironmentGuard environment;
    std::filesystem::create_directories(folder / "fresh");
    std::filesystem::create_directories(folder / "odd");
    writeFile(folder / "odd" / "Desktop", "a file where the folder would be");
    const struct {
        const char* name;
        std::filesystem::path home;
        std::filesystem::path expected;
    } cases[] = {
        { "missing desktop is made", folder / "fresh", folder / "fresh" / "Desktop" },
        { "desktop that cannot be made", folder / "odd", folder / "odd" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard puts HOME back when the test ends, and each case overrides the previous one.
        environment.set("HOME", c.home.string());
        EXPECT_EQ(MVPKitCaptureWindowController::recordingFolder(), c.expected.string());
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
}

TEST_F(CaptureWindowTest, SleepFinishesTheRecordingFirst)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    controller->startRecording();
    ASSERT_TRUE(runUntil([&] { return controller->movieFileOutput()->recordedDuration() > 0.3; }));
    std::string file = controller->outputFile();
    // Sleep comes from the session, on the workspace's centre: the same name on the default centre is
    // nothing to the window.
    HXNotificationCenter::defaultCenter().postNotificationName(HXWorkspaceWillSleepNotification);
    EXPECT_EQ(controller->state(), MVPCaptureStateRecording);
    // The post is synchronous: by the time it returns, the file is written, the capture document
    // is closed and the window is back to previewing.
    HXWorkspace::sharedWorkspace().postNotificationName(HXWorkspaceWillSleepNotification);
    // The notification returns only once the file is finished and open as a movie.
    EXPECT_EQ(controller->state(), MVPCaptureStatePreviewing);
    EXPECT_TRUE(doc->isClosed());
    EXPECT_GT(fs::file_size(file), 1000u);
    HXError error;
    auto movie = MVMovie::movieWithFile(file, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    EXPECT_GT(movie->durationValue(), 0);
}

TEST_F(CaptureWindowTest, TheCloseBoxIsOffWhileTheFileIsFinished)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    auto window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->styleMask() & HXClosableWindowMask);
    controller->startRecording();
    ASSERT_TRUE(runUntil([&] { return controller->movieFileOutput()->recordedDuration() > 0.2; }));
    // While recording, closing stays enabled because it goes through the close question. Only the
    // Stopping state removes the close box.
    EXPECT_TRUE(window->styleMask() & HXClosableWindowMask) << "recording: closing asks";
    controller->stopRecording();
    ASSERT_EQ(controller->state(), MVPCaptureStateStopping);
    EXPECT_FALSE(window->styleMask() & HXClosableWindowMask) << "finishing the file";
    int beeps = server->beepCount();
    // A close attempt while the file is finished beeps once and leaves the window up.
    window->performClose();
    EXPECT_EQ(server->beepCount(), beeps + 1) << "the close box refuses";
    EXPECT_TRUE(window->isVisible());
    // Waits for finishing to end, so TearDown does not close the document mid-write.
    ASSERT_TRUE(runUntil([&] { return controller->state() == MVPCaptureStatePreviewing; }));
}

TEST_F(CaptureWindowTest, TheInfoRowsNameSourcesDestinationAndFormat)
{
    auto controller = open(1);
    ASSERT_TRUE(controller);
    auto rows = doc->attributes();
    // The rows are, in order, video source, sound source (the camera's linked microphone),
    // destination and format. Values are optional, as the dereferences below show.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "Video Source");
    EXPECT_EQ(rows[0].value, "Test Pattern");
    EXPECT_EQ(rows[1].value, "Test Tone") << "the camera's linked microphone";
    EXPECT_EQ(rows[2].value, "Available when recording");
    EXPECT_EQ(rows[3].value, "Unknown");
    controller->startRecording();
    // The format row gains a second line only once both the video and the sound formats are known,
    // so the poll waits for that newline rather than for any change.
    ASSERT_TRUE(runUntil([&] {
        auto now = doc->attributes();
        return now[3].value->find('\n') != std::string::npos;
    }));
    rows = doc->attributes();
    EXPECT_EQ(rows[2].value, controller->outputFile());
    EXPECT_EQ(rows[3].value, "320 x 240, Uncompressed\n44.1 kHz, Mono, Linear PCM")
        << "video, then sound, their codecs by the names a person knows";

    // An info panel on the recording shows the rows, and follows them.
    auto info = MovieInfo::movieInfoForDocument(doc);
    ASSERT_TRUE(info);
    info->showHidePanel();
    ASSERT_TRUE(info->isVisible());
    ASSERT_EQ(info->infoItems().size(), 4u);
    EXPECT_EQ(info->infoItems()[0]->label(), "Video Source");
    EXPECT_EQ(info->infoItems()[2]->value(), controller->outputFile());
    EXPECT_EQ(info->infoItems()[3]->value(), *rows[3].value);
    EXPECT_EQ(info->informationView()->value(), "") << "a recording has no information lines";
    info->hidePanel();

    // Window > Show Movie Info reaches the recording's own panel from its window, and its title follows.
    MovieInfo::installDocumentInfoPanelMaker();
    controller->window()->makeKeyAndOrderFront(nullptr);
    auto item = std::make_shared<HXMenuItem>("Show Movie Info", HXSelector("showMovieInfo:"), "i");
    ASSERT_TRUE(HXMenu::validateItem(*item));
    ASSERT_TRUE(app->sendAction(HXSelector("showMovieInfo:"), nullptr, item.get()));
    auto own = std::dynamic_pointer_cast<MovieInfo>(doc->movieInfo());
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(own->infoItems().size(), 4u);
    controller->window()->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(HXMenu::validateItem(*item));
    // With no localized text in the test bundle, the title falls back to its key, which names the
    // hide action now that the panel is showing.
    EXPECT_EQ(item->title(), "mvpHideMovieInfo"); // the test bundle has no text for it
    own->hidePanel();
    MVPDocumentInfoPanel::setMaker(nullptr);
}

// The stand-in devices, with pictures of another size than the window starts with.
class LargerPictureBackend : public MVCaptureDeviceBackend {
public:
    std::vector<MVCaptureDeviceInfo> devices() override
    {
        auto camera = MVCaptureStandInBackend::testPatternDevice();
        camera.url = "testsrc=size=400x300:rate=15";
        return { camera, MVCaptureStandInBackend::toneDevice() };
    }
};

TEST_F(CaptureWindowTest, TheWindowTakesTheSizeOfTheDevicesPicturesOnceTheyCome)
{
    MVCaptureDevice::setBackend(std::make_shared<LargerPictureBackend>());
    auto controller = open(1);
    ASSERT_TRUE(controller);
    // The window starts at another size and changes only when the first pictures report theirs, so
    // the test polls for the width.
    ASSERT_TRUE(runUntil([&] { return controller->videoSize().width == 400; }));
    EXPECT_EQ(controller->videoSize().height, 300);
}

TEST_F(CaptureWindowTest, TheMeterFollowsTheSound)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    // The tone is at half scale: about -9 dB average power, a linear level near 0.35.
    ASSERT_TRUE(runUntil([&] { return controller->meterView()->value() > 0; }));
    // 0.35 is the linear level of about -9 dB. It is checked only after the meter has left 0, with
    // 0.05 of tolerance for the averaging.
    EXPECT_NEAR(controller->meterView()->value(), 0.35, 0.05);
}

TEST_F(CaptureWindowTest, APictureLargerThanTheScreenIsHalvedUntilItFits)
{
    auto controller = open(1);
    ASSERT_TRUE(controller);
    controller->setVideoSize({ 640, 480 }, false);
    EXPECT_EQ(controller->videoSize().width, 640);
    // The size is halved until it fits: 2560x1920 becomes 1280x960, which is still too tall for
    // the 778-point screen, and then 640x480, which fits.
    controller->setVideoSize({ 2560, 1920 }, false);
    EXPECT_EQ(controller->videoSize().width, 640) << "2560 and 1280 do not fit on 1280 x 778";
    EXPECT_EQ(controller->videoSize().height, 480);
    HXRect frame = controller->window()->frame();
    // The placed frame keeps a 4-point margin from the bottom and top of the 778-point screen.
    EXPECT_GE(frame.origin.y, 4);
    EXPECT_LE(HXMaxY(frame), 778 - 4);
}

TEST_F(CaptureWindowTest, SpaceClicksTheButtonAndOptionTurnsStopIntoPause)
{
    auto controller = open(0);
    ASSERT_TRUE(controller);
    auto window = controller->window();
    // Key code 49 with the text " " is the space bar, which clicks the action button and starts
    // the recording from previewing.
    controller->keyDown(HXEvent::keyEvent(HXKeyDown, {}, 0, 0, window->windowNumber(), " ", " ", false, 49));
    EXPECT_EQ(controller->state(), MVPCaptureStateRecording);
    // Option goes down: the button's next click pauses rather than stops; the event goes on to the window.
    EXPECT_FALSE(controller->interceptEvent(
        HXEvent::keyEvent(HXFlagsChanged, {}, HXAlternateKeyMask, 0, window->windowNumber(), "", "", false, 58), *window));
    // Passing null leaves the decision to the Option state the controller noted from the events.
    // With Option held, a recording pauses.
    controller->changeRecordingState(nullptr);
    EXPECT_EQ(controller->state(), MVPCaptureStatePaused);
    // A flags event with no modifiers releases Option, so the next click resumes instead of
    // stopping.
    controller->interceptEvent(HXEvent::keyEvent(HXFlagsChanged, {}, 0, 0, window->windowNumber(), "", "", false, 58), *window);
    controller->changeRecordingState(nullptr);
    EXPECT_EQ(controller->state(), MVPCaptureStateRecording) << "without Option a paused recording resumes";
}

} // namespace
