/*
 * Drives the capture window: it turns the action button, the space bar and the Option key into a
 * state machine (previewing, recording, paused, stopping) over a capture session and its movie
 * file output. Recording starts by creating an empty uniquely named movie file and handing its
 * path to the file output; stopping hands it an empty path, and the output's delegate callbacks,
 * which arrive on a capture thread, are moved to the main thread through weak references. When the
 * file is finished, the controller opens it as a movie document in the recording window's place,
 * or runs a pending close, or shows a failure sheet and closes. Timers read the recorded size,
 * duration and sound level, and a sleep delay is held whenever the state is not previewing.
 */
#include "recording/capture_window_controller.h"

#include "core/preferences.h"
#include "core/alert.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/logind_monitor.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/user_defaults.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/media_keys.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/progress_indicator.h"
#include "player/controls/accessibility_additions.h"
#include "player/controls/button_image_set.h"
#include "player/controls/image_button.h"
#include "player/controls/movie_volume_view.h"
#include "player/timeline/time_text_field.h"
#include "recording/capture_document.h"
#include "recording/capture_view.h"
#include "recording/data_size_text_field.h"
#include "recording/meter_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

namespace {

// Looks a key up in the default strings table.
std::string localized(const std::string& key)
{
    return HXLocalizedString(key);
}

// Looks a key up in the named strings table; the attribute labels use the "MovieInfo" table.
std::string localizedIn(const std::string& key, const std::string& table)
{
    return HXLocalizedStringFromTable(key, table);
}

} // namespace

// The factory hands out the kit subclass, so callers only see the base controller type.
std::shared_ptr<MVPCaptureWindowController> MVPCaptureWindowController::init()
{
    return std::make_shared<MVPKitCaptureWindowController>();
}

MVPKitCaptureWindowController::MVPKitCaptureWindowController()
    : MVPCaptureWindowController(std::string("CaptureWindow"))
{
}

MVPKitCaptureWindowController::~MVPKitCaptureWindowController()
{
    // Observers go first so no notification reaches a controller being torn down; then the timers,
    // then the session so no more buffers arrive, and last a wait for any file still being
    // finished on the output's own thread.
    removeObservers();
    if (_statisticsTimer)
        _statisticsTimer->invalidate();
    if (_meterTimer)
        _meterTimer->invalidate();
    if (_captureSession)
        _captureSession->stopRunning();
    if (_captureMovieFileOutput)
        _captureMovieFileOutput->waitUntilFinished();
}

void MVPKitCaptureWindowController::setOutlets(std::shared_ptr<MVPCaptureView> captureView,
    std::shared_ptr<MVPMovieWindowBevelView> bevel, std::shared_ptr<HXView> controls,
    std::shared_ptr<ImageButton> actionButton, std::shared_ptr<MVPMeterView> meter,
    std::shared_ptr<MVPMovieVolumeView> volume, std::shared_ptr<MVPDataSizeTextField> dataSize,
    std::shared_ptr<MVPTimeTextField> time, std::shared_ptr<HXProgressIndicator> progress)
{
    _captureView = std::move(captureView);
    _bevelView = std::move(bevel);
    _controls = std::move(controls);
    _actionButton = std::move(actionButton);
    _meterView = std::move(meter);
    _volumeView = std::move(volume);
    _dataSizeText = std::move(dataSize);
    _timeText = std::move(time);
    _finishingRecordingProgressIndicator = std::move(progress);
}

std::shared_ptr<MVPCaptureDocument> MVPKitCaptureWindowController::captureDocument() const
{
    // Null when there is no document or it is not a capture document.
    return std::dynamic_pointer_cast<MVPCaptureDocument>(document());
}

bool MVPKitCaptureWindowController::isAudioOnly() const
{
    auto doc = captureDocument();
    // Only template type 0 counts as audio-only; with no capture document the window is treated as
    // a movie recording.
    return doc && doc->templateType() == 0;
}

// ---- State and the button ------------------------------------------------------------------------------

void MVPKitCaptureWindowController::setState(MVPCaptureState state)
{
    // Every state change goes through here, so the sleep delay, the button and the title always
    // follow the state.
    _state = state;
    // The machine waits for a recording's file to be finished before it sleeps (see systemWillSleep).
    if (state == MVPCaptureStatePreviewing)
        _sleepDelay.reset();
    else if (!_sleepDelay)
        _sleepDelay = HXLogindMonitor::shared().delaySleep("A recording is finishing its movie file");
    updateButton();
    synchronizeWindowTitleWithDocumentName();
}

MVPKitCaptureWindowController::ButtonLook MVPKitCaptureWindowController::buttonLookForState(
    MVPCaptureState state, bool optionKey)
{
    // With Option held, recording offers Pause and paused offers Stop; these looks match the
    // actions chosen in changeRecordingState(bool). Stopping and any other state show Stop.
    switch (state) {
    case MVPCaptureStatePreviewing: return { "Record", "mvpAXRecordButtonTitle" };
    case MVPCaptureStateRecording:
        return optionKey ? ButtonLook { "Pause", "mvpAXPauseButtonTitle" } : ButtonLook { "Stop", "mvpAXStopButtonTitle" };
    case MVPCaptureStatePaused:
        return optionKey ? ButtonLook { "Stop", "mvpAXStopButtonTitle" } : ButtonLook { "Record", "mvpAXRecordButtonTitle" };
    default: return { "Stop", "mvpAXStopButtonTitle" };
    }
}

void MVPKitCaptureWindowController::updateButton()
{
    if (!_actionButton)
        return;
    // The live modifier flags and the flag tracked from flags-changed events are both consulted,
    // so the look is right whichever has seen the key.
    bool option = (HXEvent::modifierFlagsNow() & HXAlternateKeyMask) || _optionKeyDown;
    ButtonLook look = buttonLookForState(_state, option);
    _actionButton->setButtonImageSet(MVPButtonImageSet::imageSetWithBaseImageName(look.imageSet));
    std::string title = localized(look.title);
    MVPAccessibility::invokeAccessibilitySetOverrideValue(
        *_actionButton->cell(), HXAccessibilityValue(title), HXAccessibilityTitleAttribute);
    MVPAccessibility::invokeAccessibilitySetOverrideValue(
        *_actionButton->cell(), HXAccessibilityValue(title), HXAccessibilityDescriptionAttribute);
    // Screen readers are told the title changed, since the same button stands for different
    // actions in different states.
    HXAccessibility::postNotification(*_actionButton, HXAccessibilityValueChangedNotification);
    _actionButton->setNeedsDisplay(true);
}

void MVPKitCaptureWindowController::changeRecordingState(HXObject*)
{
    auto* app = HXApplication::sharedApplication().get();
    const HXEvent* event = app ? app->currentEvent() : nullptr;
    // A click reads Option from the event that caused it; without a current event the tracked flag
    // decides.
    bool option = event ? (event->modifierFlags() & HXAlternateKeyMask) != 0 : _optionKeyDown;
    changeRecordingState(option);
}

void MVPKitCaptureWindowController::changeRecordingState(bool optionKey)
{
    // In stopping (or any other state) the button does nothing: the file is being finished and the
    // button is disabled meanwhile.
    switch (_state) {
    case MVPCaptureStatePreviewing: startRecording(); break;
    case MVPCaptureStateRecording: optionKey ? pauseRecording() : stopRecording(); break;
    case MVPCaptureStatePaused: optionKey ? stopRecording() : resumeRecording(); break;
    default: break;
    }
}

void MVPKitCaptureWindowController::keyDown(const HXEvent& event)
{
    // The space bar clicks the button, so it takes the same path as a mouse click, Option
    // included.
    if (event.charactersIgnoringModifiers() == " " && _actionButton) {
        _actionButton->performClick(nullptr);
        return;
    }
    MVPCaptureWindowController::keyDown(event);
}

bool MVPKitCaptureWindowController::interceptEvent(const HXEvent& event, HXWindow& window)
{
    // Only flags-changed events for this window update the tracked Option state; returning false
    // lets every event carry on to its usual handling.
    if (event.type() == HXFlagsChanged && &window == this->window().get()) {
        _optionKeyDown = (event.modifierFlags() & HXAlternateKeyMask) != 0;
        updateButton();
    }
    return false;
}

std::string MVPKitCaptureWindowController::windowTitleForDocumentDisplayName(const std::string& displayName)
{
    // While it records, the window is named after the file it records into ("Movie Recording 2"): the
    // document itself has no name yet.
    if (_state == MVPCaptureStateRecording)
        return _outputFile.empty() ? displayName : std::filesystem::path(_outputFile).stem().string();
    // Paused, stopping and previewing windows show the generic recording or audio recording title.
    return localized(isAudioOnly() ? "mvpAudioRecording" : "mvpMovieRecording");
}

// ---- The file --------------------------------------------------------------------------------------------

std::string MVPKitCaptureWindowController::createUniqueMovieFile(
    const std::string& folder, const std::string& base, HXError* outError)
{
    // No folder means no file; the caller treats the empty result as failure.
    if (folder.empty())
        return {};
    std::filesystem::path directory(folder);
    for (int number = 1;; ++number) {
        // With base B the names tried are "B.mov", then "B 2.mov", "B 3.mov" and so on.
        std::string name = number == 1 ? base + ".mov" : base + " " + std::to_string(number) + ".mov";
        std::string path = (directory / name).string();
        // O_EXCL makes the existence check and the creation one step, so two windows can never get
        // the same file; the file is left empty, as the movie file output expects.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name moves on to the next number; anything else ends the search.
        if (errno != EEXIST || number == INT32_MAX) {
            // errno still holds open's error here, since close runs only on success; at the last
            // number it is EEXIST.
            if (outError)
                *outError = HXError::posix(errno, path);
            return {};
        }
    }
}

std::string MVPKitCaptureWindowController::recordingFolder()
{
    // A stored location is used only when it is a non-empty string naming an existing directory
    // after standardizing; otherwise the desktop fallback below applies.
    HXPropertyList stored = HXUserDefaults::standardUserDefaults().objectForKey(kCapturePreferenceDefaultSaveToLocation);
    if (stored.isString() && !stored.stringValue().empty()) {
        std::string path = HXString::stringByStandardizingPath(stored.stringValue());
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            return path;
    }
    // A desktop folder the account never had (no desktop environment made it) is made now, in a home
    // that exists; failing that, recordings go to the home folder itself.
    std::string desktop = HXDesktopDirectory();
    std::error_code error;
    if (!std::filesystem::is_directory(desktop, error))
        std::filesystem::create_directory(desktop, error);
    if (std::filesystem::is_directory(desktop, error))
        return desktop;
    std::string home = HXHomeDirectory();
    // When neither folder exists, the desktop path is still returned, and file creation there will
    // fail and report it.
    return std::filesystem::is_directory(home, error) ? home : desktop;
}

std::string MVPKitCaptureWindowController::createUniqueMovieFile()
{
    std::string base = localized(isAudioOnly() ? "mvpCaptureBaseAudioFileName" : "mvpCaptureBaseMovieFileName");
    // No error is collected here: an empty path makes startRecording show its generic failure
    // sheet.
    return createUniqueMovieFile(recordingFolder(), base, nullptr);
}

// ---- Recording -------------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::startRecording()
{
    // Only a previewing window with a file output can start; a second click while recording is
    // handled by the other cases of changeRecordingState.
    if (_state != MVPCaptureStatePreviewing || !_captureMovieFileOutput)
        return;
    std::string path = createUniqueMovieFile();
    // Without a file, the sheet's dismissal fails the recording with deletion asked, which resets
    // the window to previewing and closes the document.
    if (path.empty()) {
        auto alert = HXAlert::alertWithMessageText(
            localized("mvpCaptureFailedTitle"), {}, {}, {}, localized("mvpCaptureFailedMessage"));
        auto weak = weakSelf();
        alert->beginSheetModalForWindow(window(), [weak](long) {
            if (auto self = weak.lock())
                self->recordingFailed(true);
        });
        return;
    }
    // The path is stored and shown in the attributes before the state changes, so the title and
    // the destination field both name the new file.
    _outputFile = path;
    updateAttributes();
    // The state must be recording before the output starts, because the did-start callback only
    // runs the statistics timer while the state is recording.
    setState(MVPCaptureStateRecording);
    if (auto doc = document())
        doc->updateChangeCount(HXChangeDone);
    // Rearmed before the output starts, so a write failure in this recording can ask for one stop
    // of its own.
    _stopForFailureAsked = false;
    _captureMovieFileOutput->recordToOutputFileURL(path);
}

void MVPKitCaptureWindowController::pauseRecording()
{
    if (_state != MVPCaptureStateRecording)
        return;
    // The state changes even if the output has not begun writing; the output and the timer are
    // only touched once it has.
    setState(MVPCaptureStatePaused);
    if (_captureMovieFileOutput && _captureMovieFileOutput->isRecording()) {
        _captureMovieFileOutput->pauseRecording();
        // Stopping the timer also takes a last reading, so the shown size and duration freeze at
        // the pause point.
        runStatisticsTimer(false);
    }
}

void MVPKitCaptureWindowController::resumeRecording()
{
    if (_state != MVPCaptureStatePaused)
        return;
    setState(MVPCaptureStateRecording);
    if (_captureMovieFileOutput && _captureMovieFileOutput->isRecording()) {
        _captureMovieFileOutput->resumeRecording();
        runStatisticsTimer(true);
    }
}

void MVPKitCaptureWindowController::stopRecording()
{
    // No state check: any caller moves the window to stopping, and the steps below run only when a
    // file is actually being written.
    setState(MVPCaptureStateStopping);
    if (_captureMovieFileOutput && _captureMovieFileOutput->isRecording()) {
        if (_finishingRecordingProgressIndicator)
            _finishingRecordingProgressIndicator->startAnimation();
        if (_actionButton)
            _actionButton->setEnabled(false);
        // The button and close box stay off until cleanUpRecordingWithMovieDocument turns them
        // back on once the file is dealt with.
        setCloseButtonEnabled(false);
        runMeterTimer(false);
        if (_volumeView)
            _volumeView->setCaptureTarget(nullptr);
        if (_captureAudioPreviewOutput)
            _captureAudioPreviewOutput->setVolume(0);
        // An empty path finishes the file on the output's own thread; its delegate then reports
        // back through captureOutputDidFinishRecording.
        _captureMovieFileOutput->recordToOutputFileURL({});
    }
}

void MVPKitCaptureWindowController::stopRecordingAndCloseWithInvocation(
    MVPCloseInvocation invocation, bool keepRecordedFile)
{
    _closeInvocation = std::move(invocation);
    // Deletion can only be turned on here, never off: once any caller asked to drop the file, a
    // later keep does not undo it.
    if (!_deleteFileOnClose)
        _deleteFileOnClose = !keepRecordedFile;
    // The answer to the close question is in, so a finish that arrives from now on is acted on at
    // once rather than held.
    _holdingForClose = false;
    if (_heldFinish) {
        // The file was finished while the question was up.
        auto finished = std::move(*_heldFinish);
        _heldFinish.reset();
        didFinishRecording(finished);
        return;
    }
    // Calling stopRecording again while already stopping would redo its steps, so it is skipped.
    if (_state != MVPCaptureStateStopping)
        stopRecording();
    // Nothing was being written (a start that failed): the file is done with at once.
    if (!_captureMovieFileOutput || !_captureMovieFileOutput->isRecording())
        if (_state == MVPCaptureStateStopping && _outputFile.empty())
            finishRecording();
}

void MVPKitCaptureWindowController::stopRecordingAndHold()
{
    if (_state != MVPCaptureStateRecording && _state != MVPCaptureStatePaused)
        return;
    // Nothing more goes into the file while the user decides: it ends where the close was asked.
    _holdingForClose = true;
    stopRecording();
}

void MVPKitCaptureWindowController::releaseHeldRecording()
{
    // With no close invocation stored, a released finish takes the usual path and opens the
    // recorded movie.
    _holdingForClose = false;
    if (_heldFinish) {
        auto finished = std::move(*_heldFinish);
        _heldFinish.reset();
        didFinishRecording(finished);
    }
}

void MVPKitCaptureWindowController::setSuspendedStopCommand(MVPSuspendedStopCommand command)
{
    // The command runs once, in cleanUpRecordingWithMovieDocument, with the movie document opened
    // from the recording or null.
    _suspendedStopCommand = std::move(command);
}

void MVPKitCaptureWindowController::removeObservers()
{
    // Tokens were registered with two different centers, so each set is removed from the center it
    // came from.
    for (auto token : _observerTokens)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    _observerTokens.clear();
    for (auto token : _workspaceTokens)
        HXWorkspace::notificationCenter().removeObserver(token);
    _workspaceTokens.clear();
}

void MVPKitCaptureWindowController::setCloseButtonEnabled(bool enabled)
{
    // A window that is not closable refuses its close box (and Close) with a beep.
    if (auto w = window()) {
        const unsigned mask = w->styleMask();
        // Only the closable bit of the style mask changes; every other bit is kept.
        w->setStyleMask(enabled ? mask | HXClosableWindowMask : mask & ~HXClosableWindowMask);
    }
}

// ---- Capture output callbacks: capture thread -> main thread ---------------------------------------------

void MVPKitCaptureWindowController::captureOutputDidStartRecording(MVCaptureMovieFileOutput&, const std::string&)
{
    // Every callback from the output holds only a weak reference, so work posted after the
    // controller is gone does nothing.
    auto weak = weakSelf();
    HXRunLoop::performOnMainThread([weak] {
        if (auto self = weak.lock())
            if (self->_state == MVPCaptureStateRecording)
                self->runStatisticsTimer(true);
    });
}

void MVPKitCaptureWindowController::captureOutputWillFinishRecording(MVCaptureMovieFileOutput&, const std::string&)
{
    auto weak = weakSelf();
    HXRunLoop::performOnMainThread([weak] {
        // Once the file is to be finished, the session stops reading its devices, so no more
        // buffers reach the outputs.
        if (auto self = weak.lock())
            if (self->_captureSession)
                self->_captureSession->stopRunning();
    });
}

void MVPKitCaptureWindowController::captureOutputDidFinishRecording(
    MVCaptureMovieFileOutput&, const std::string&, const std::optional<HXError>& error)
{
    // Sheets, documents and windows belong to the main thread.
    auto weak = weakSelf();
    // The error is copied into the block, since the caller's reference does not outlive this call.
    HXRunLoop::performOnMainThread([weak, error] {
        if (auto self = weak.lock())
            self->didFinishRecording(error);
    });
}

void MVPKitCaptureWindowController::captureOutputDidOutputSampleBuffer(
    MVCaptureMovieFileOutput& output, const std::shared_ptr<MVCaptureConnection>& connection)
{
    // A file that can no longer be written (the disk is full) ends the recording at once, and the person
    // hears why, rather than recording on into nothing until Stop.
    if (output.recordingHasFailed() && !_stopForFailureAsked.exchange(true)) {
        HXRunLoop::performOnMainThread([weak = weakSelf()] {
            auto self = weak.lock();
            // By the time the block runs the user may already have stopped; only a recording or
            // paused window is stopped.
            if (self && (self->_state == MVPCaptureStateRecording || self->_state == MVPCaptureStatePaused))
                self->stopRecording();
        });
    }
    auto format = connection->formatDescription();
    bool video = connection->mediaType() == MVMediaTypeVideo;
    {
        // Runs on a capture thread for every buffer, so the last seen format per media type is
        // compared under the lock, and only a change is posted to the main thread.
        std::lock_guard lock(_formatMutex);
        auto& current = video ? _currentVideoFormat : _currentAudioFormat;
        if (current == format)
            return;
        current = format;
    }
    auto weak = weakSelf();
    HXRunLoop::performOnMainThread(
        [weak, format, video] {
            auto self = weak.lock();
            if (!self)
                return;
            if (video)
                self->setVideoFormatSummary(format.localizedFormatSummary());
            else
                self->setAudioFormatSummary(format.localizedFormatSummary());
        },
        false, { HXDefaultRunLoopMode });
}

// Stopping both timers takes a last size, duration and level reading before the window is cleaned
// up or closed.
void MVPKitCaptureWindowController::didFinishRecording(const std::optional<HXError>& error)
{
    runStatisticsTimer(false);
    runMeterTimer(false);
    // The spinner stops even while held, since no more work on the file happens until the close
    // question is answered.
    if (_holdingForClose) {
        // The close question decides what becomes of the file; its answer finishes it.
        if (_finishingRecordingProgressIndicator)
            _finishingRecordingProgressIndicator->stopAnimation();
        _heldFinish = error;
        return;
    }
    // A finish can arrive without stopRecording having run (the output ending by itself), so the
    // state is forced to stopping here.
    if (_state != MVPCaptureStateStopping)
        setState(MVPCaptureStateStopping);
    if (_finishingRecordingProgressIndicator)
        _finishingRecordingProgressIndicator->stopAnimation();
    if (!error) {
        finishRecording();
        return;
    }
    auto finished = error->userInfo().find(MVErrorRecordingSuccesfullyFinishedKey);
    // A missing key or YES means the file is usable: after the sheet it is opened as a movie; NO
    // deletes it and closes the window.
    bool usable = finished == error->userInfo().end() || finished->second.boolValue();
    auto weak = weakSelf();
    auto alert = MVPAlert::alertWithError(*error);
    alert->beginSheetModalForWindow(window(), [weak, usable](long) {
        auto self = weak.lock();
        if (!self)
            return;
        if (usable)
            self->finishRecording();
        else
            self->recordingFailed(true);
    });
}

void MVPKitCaptureWindowController::finishRecording()
{
    // Keeps this controller alive to the end, whatever the invocation or the close does to the document.
    auto self = weakSelf().lock();
    // A pending close takes precedence over opening the movie: the window is reset and the
    // invocation is told the recording ended.
    if (_closeInvocation) {
        // The invocation is moved out and the member cleared before it runs, so it cannot run
        // twice if it leads back here.
        auto invocation = std::move(_closeInvocation);
        _closeInvocation = nullptr;
        cleanUpRecordingWithMovieDocument(nullptr);
        invocation(true);
        return;
    }
    auto recording = captureDocument();
    if (!window() || !window()->isVisible() || !recording) {
        // Nothing to show the movie in: the file stays where it is and the window is ready again.
        cleanUpRecordingWithMovieDocument(nullptr);
        return;
    }
    HXError error;
    // The movie document is given the capture document's unique ID, so it takes that document's
    // identity.
    auto movie = MVPMovieDocument::documentWithContentsOfFile(
        _outputFile, MVPAnythingDocumentType, recording->uniqueID(), &error);
    if (!movie) {
        // The recording stays on disk: the user may open it with another program.
        showFailedSheet(error, false);
        return;
    }
    HXDocumentController::sharedDocumentController()->addDocument(movie);
    movie->setUserSize(_videoSize);
    movie->makeWindowControllers();
    // The freshly recorded file opens as an unchanged document, so closing it asks nothing.
    movie->updateChangeCount(HXChangeCleared);
    // The frame is read before showing the movie, and the movie window is then placed at the
    // recording window's origin.
    HXRect recordingFrame = window()->frame();
    movie->showWindows();
    if (!movie->windowControllers().empty()) {
        if (auto movieWindow = movie->windowControllers().front()->window())
            movieWindow->setFrameOrigin(recordingFrame.origin);
    }
    cleanUpRecordingWithMovieDocument(movie);
    // The capture document closes only after cleanup has run the suspended command with the new
    // movie.
    closeDocument();
}

void MVPKitCaptureWindowController::cleanUpRecordingWithMovieDocument(const std::shared_ptr<MVPMovieDocument>& document)
{
    // Moved out and cleared before running, so the command runs at most once even if it re-enters
    // cleanup.
    if (_suspendedStopCommand) {
        auto command = std::move(_suspendedStopCommand);
        _suspendedStopCommand = nullptr;
        command(document);
    }
    if (_actionButton)
        _actionButton->setEnabled(true);
    setCloseButtonEnabled(true);
    // Returning to previewing also drops the sleep delay held since recording began.
    setState(MVPCaptureStatePreviewing);
    if (_deleteFileOnClose && !_outputFile.empty()) {
        std::error_code error;
        // Only an existing non-directory path is removed; failures land in the error code and are
        // ignored, and the stored path is kept.
        if (std::filesystem::exists(_outputFile, error) && !std::filesystem::is_directory(_outputFile, error))
            std::filesystem::remove(_outputFile, error);
    }
    _deleteFileOnClose = false;
}

void MVPKitCaptureWindowController::showFailedSheet(const std::optional<HXError>& error, bool deleteFile)
{
    std::shared_ptr<HXAlert> alert;
    // An error with code 0 carries nothing to show, so it gets the generic failure message like a
    // missing error.
    if (error && error->code() != 0)
        alert = MVPAlert::alertWithError(*error);
    else
        alert = HXAlert::alertWithMessageText(
            localized("mvpCaptureFailedTitle"), {}, {}, {}, localized("mvpCaptureFailedMessage"));
    auto weak = weakSelf();
    alert->beginSheetModalForWindow(window(), [weak, deleteFile](long) {
        if (auto self = weak.lock())
            self->recordingFailed(deleteFile);
    });
}

void MVPKitCaptureWindowController::recordingFailed(bool deleteFile)
{
    // Holding a strong reference keeps the controller alive while closing the document may release
    // it.
    auto self = weakSelf().lock();
    if (deleteFile)
        _deleteFileOnClose = true;
    cleanUpRecordingWithMovieDocument(nullptr);
    closeDocument();
}

void MVPKitCaptureWindowController::closeDocument()
{
    if (auto doc = document())
        doc->close();
}

// ---- Timers ----------------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::updateStatistics()
{
    if (!_captureMovieFileOutput)
        return;
    if (_dataSizeText)
        _dataSizeText->setDataSize(_captureMovieFileOutput->recordedFileSize());
    if (_timeText)
        _timeText->setTime(MVMakeTime(int64_t(std::llround(_captureMovieFileOutput->recordedDuration() * 600)), 600));
}

void MVPKitCaptureWindowController::updateMeter()
{
    // The meter tick also redraws the capture view, so previewed pictures are refreshed at the
    // meter's rate.
    if (_captureView)
        _captureView->setNeedsDisplay(true);
    // Sound levels come from the sound connection that the file output sees among the session's
    // enabled connections.
    auto connection = _captureMovieFileOutput ? _captureMovieFileOutput->defaultConnectionForMediaType(MVMediaTypeSound)
                                              : nullptr;
    if (!connection)
        return;
    auto levels = connection->averagePowerLevels();
    if (levels.empty())
        return;
    // The loudest channel drives the meter; decibels become a linear amplitude by 10^(dB/20): 0 dB
    // gives 1.0, -20 dB gives 0.1.
    float loudest = *std::max_element(levels.begin(), levels.end());
    if (_meterView)
        _meterView->setValue(float(std::pow(10.0, loudest * 0.05)));
}

void MVPKitCaptureWindowController::runStatisticsTimer(bool run)
{
    if (run) {
        // Starting an already running timer is a no-op, so the callbacks may ask for it
        // repeatedly.
        if (_statisticsTimer)
            return;
        auto weak = weakSelf();
        // The timer also runs in the event-tracking mode, so readings keep coming while the user
        // holds a control or menu.
        _statisticsTimer = HXTimer::scheduledTimer(0.5, true, [weak](HXTimer&) {
            if (auto self = weak.lock())
                self->updateStatistics();
        }, { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode });
    } else if (_statisticsTimer) {
        _statisticsTimer->invalidate();
        _statisticsTimer = nullptr;
        updateStatistics(); // the last reading
    }
}

void MVPKitCaptureWindowController::runMeterTimer(bool run)
{
    if (run) {
        if (_meterTimer)
            return;
        auto weak = weakSelf();
        // About fifteen meter readings a second.
        _meterTimer = HXTimer::scheduledTimer(1.0 / 15, true, [weak](HXTimer&) {
            if (auto self = weak.lock())
                self->updateMeter();
        }, { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode });
    } else if (_meterTimer) {
        updateMeter(); // the last reading
        _meterTimer->invalidate();
        _meterTimer = nullptr;
    }
}

// ---- Attributes ------------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::setAudioFormatSummary(const std::string& summary)
{
    // Unchanged summaries are dropped here, so repeated formats do not post attribute
    // notifications.
    if (summary == _audioFormatSummary)
        return;
    _audioFormatSummary = summary;
    updateAttributes();
}

void MVPKitCaptureWindowController::setVideoFormatSummary(const std::string& summary)
{
    if (summary == _videoFormatSummary)
        return;
    _videoFormatSummary = summary;
    updateAttributes();
}

void MVPKitCaptureWindowController::updateAttributes()
{
    // The list is built once: optional video and audio source names, then destination and format,
    // so destination is always second to last and format last.
    if (_attributes.empty()) {
        if (_captureVideoDeviceInput)
            _attributes.push_back(MVPAttributePair::attributePairWithLabel(localizedIn("videoSourceLabel", "MovieInfo"),
                _captureVideoDeviceInput->device()->localizedDeviceAndInputSourceName()));
        if (_captureAudioDeviceInput)
            _attributes.push_back(MVPAttributePair::attributePairWithLabel(localizedIn("audioSourceLabel", "MovieInfo"),
                _captureAudioDeviceInput->device()->localizedDeviceAndInputSourceName()));
        _attributes.push_back(MVPAttributePair::attributePairWithLabel(localizedIn("destinationLabel", "MovieInfo"), {}));
        _attributes.push_back(MVPAttributePair::attributePairWithLabel(localizedIn("formatLabel", "MovieInfo"), {}));
    }
    auto& destination = _attributes[_attributes.size() - 2];
    auto& format = _attributes.back();
    // The destination field only names a file while one exists; before that it shows a
    // placeholder.
    destination.value = _outputFile.empty() ? localizedIn("availableWhenRecording", "MovieInfo") : _outputFile;
    // Both summaries are shown on two lines, video first; with neither the format is unknown.
    if (!_videoFormatSummary.empty() && !_audioFormatSummary.empty())
        format.value = _videoFormatSummary + "\n" + _audioFormatSummary;
    else if (!_videoFormatSummary.empty())
        format.value = _videoFormatSummary;
    else if (!_audioFormatSummary.empty())
        format.value = _audioFormatSummary;
    else
        format.value = localizedIn("unknown", "MovieInfo");
    // Posted with the document as object so attribute views for this document refresh.
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(kMVPMediaAttributesHaveChangedNotification, document()));
}

void MVPKitCaptureWindowController::deviceAttributeDidChange(const HXNotification& notification)
{
    auto key = notification.userInfo().find(MVCaptureDeviceChangedAttributeKey);
    // Only a change of input source clears the list, so the source names are rebuilt with the new
    // one.
    if (key != notification.userInfo().end()
        && key->second.stringValue() == MVCaptureDeviceInputSourceIdentifierAttribute) {
        _attributes.clear();
        updateAttributes();
    }
}

// ---- Failures --------------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::captureSessionRuntimeError(const HXNotification& notification)
{
    // While a file is written or finished, the file output's finishing reports what went wrong.
    if (_state == MVPCaptureStateRecording || _state == MVPCaptureStatePaused || _state == MVPCaptureStateStopping)
        return;
    std::optional<HXError> error;
    auto found = notification.userInfo().find(MVCaptureSessionErrorKey);
    if (found != notification.userInfo().end())
        error = HXError::fromArchive(found->second);
    showFailedSheet(error, true);
}

void MVPKitCaptureWindowController::initRecordingErrored(const std::optional<HXError>& error)
{
    // Any recording in progress is stopped before the sheet so nothing more is written while it is
    // up.
    stopRecording();
    std::shared_ptr<HXAlert> alert;
    if (error && error->code() != 0)
        alert = MVPAlert::alertWithError(*error);
    else
        alert = HXAlert::alertWithMessageText(
            localized("mvpCaptureNoDeviceTitle"), {}, {}, {}, localized("mvpCaptureNoDeviceMessage"));
    auto weak = weakSelf();
    alert->beginSheetModalForWindow(window(), [weak](long) {
        if (auto self = weak.lock()) {
            // After the sheet the state returns to previewing, releasing the sleep delay, before
            // the document closes.
            self->setState(MVPCaptureStatePreviewing);
            self->closeDocument();
        }
    });
}

// ---- Sleep -----------------------------------------------------------------------------------------------

void MVPKitCaptureWindowController::systemWillSleep()
{
    // The setting defaults to true, so without one the machine's sleep stops recording.
    if (!MVMediaKeys::mediaKeys().boolForType("MVPlayerStopRecordingOnSleep", true))
        return;
    // Previewing writes no file, so only the session stops; systemDidWake starts it again.
    if (_state == MVPCaptureStatePreviewing) {
        if (_captureSession)
            _captureSession->stopRunning();
        return;
    }
    if (_state != MVPCaptureStateStopping)
        stopRecording();
    // The file is finished before the machine sleeps, within 30 seconds.
    auto& loop = HXRunLoop::main();
    HXTimeInterval limit = loop.now() + 30;
    // The strong reference keeps the controller alive while the run loop below may close its
    // document.
    auto self = weakSelf().lock();
    // The main run loop runs in slices of at most 0.1 seconds until cleanup returns the state to
    // previewing or 30 seconds pass; a held finish or an open sheet keeps the state unchanged
    // until the limit.
    while (_state != MVPCaptureStatePreviewing && loop.now() < limit)
        loop.runMode(HXDefaultRunLoopMode, std::min(limit, loop.now() + 0.1));
}

void MVPKitCaptureWindowController::systemDidWake()
{
    // The session restarts only for a visible window; a hidden or closed one stays stopped.
    if (_captureSession && window() && window()->isVisible())
        _captureSession->startRunning();
}
