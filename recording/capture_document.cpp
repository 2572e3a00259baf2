/*
 * Ties a recording window to the document system: initWithTemplateType builds the document and
 * announces its opening, and makeWindowControllers creates the capture window controller that
 * holds the recording and its state. Movie Info, the script commands start, pause and stop, and
 * the close question are all passed on to that controller, and each does nothing when there is no
 * controller. Closing while a recording runs or is paused asks whether to keep it, and close()
 * announces the will-close notification a single time.
 */
#include "recording/capture_document.h"

#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/event.h"
#include "platform/winkit/menu.h"
#include "recording/capture_window_controller.h"

namespace {

std::function<bool()>& scriptCommandProbe()
{
    // Allocated once and never deleted, so the function object is never destroyed at exit; it
    // stays empty until setScriptCommandProbe sets it.
    static auto* probe = new std::function<bool()>();
    return *probe;
}

} // namespace

std::shared_ptr<MVPCaptureDocument> MVPCaptureDocument::initWithTemplateType(int32_t templateType)
{
    // make_shared gives the document the shared owner that shared_from_this needs in movieInfo,
    // the command handlers and close. The will-open notification carries the new document.
    auto doc = std::make_shared<MVPCaptureDocument>(Token(), templateType);
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVPCaptureDocumentWillOpenNotification, doc));
    return doc;
}

MVPCaptureDocument::MVPCaptureDocument(Token, int32_t templateType)
    : _templateType(templateType)
    , _uniqueID(MVPMovieDocument::newDocumentUniqueID())
{
    // Window > Show Movie Info reaches the recording through the responder chain.
    setActionHandler("showMovieInfo:", [this](HXObject* sender) { showMovieInfo(sender); });
}

MVPCaptureDocument::~MVPCaptureDocument() = default;

void MVPCaptureDocument::setScriptCommandProbe(std::function<bool()> probe)
{
    scriptCommandProbe() = std::move(probe);
}

std::string MVPCaptureDocument::displayName() const
{
    auto& probe = scriptCommandProbe();
    // While a set probe returns true, the name comes from the template type: 0 gives "Audio
    // Recording", any other value "Movie Recording".
    if (probe && probe())
        return _templateType == 0 ? "Audio Recording" : "Movie Recording";
    return HXDocument::displayName();
}

void MVPCaptureDocument::makeWindowControllers()
{
    auto controller = MVPCaptureWindowController::init();
    // Kept so that captureWindowController() reaches this controller, which captureWindow,
    // attributes, the commands and closing all ask.
    _captureWindowController = controller;
    addWindowController(controller);
}

std::shared_ptr<HXWindow> MVPCaptureDocument::captureWindow() const
{
    auto controller = captureWindowController();
    // Without a controller the window is null, as the attributes at 512 are empty.
    return controller ? controller->window() : nullptr;
}

std::vector<MVPAttributePair> MVPCaptureDocument::attributes() const
{
    auto controller = captureWindowController();
    return controller ? controller->attributes() : std::vector<MVPAttributePair> {};
}


std::shared_ptr<MVPDocumentInfoPanel> MVPCaptureDocument::movieInfo()
{
    // Created on first use and kept for later calls.
    if (!_movieInfo)
        _movieInfo = MVPDocumentInfoPanel::panelForDocument(std::static_pointer_cast<HXDocument>(shared_from_this()));
    return _movieInfo;
}

void MVPCaptureDocument::showMovieInfo(HXObject*)
{
    if (auto info = movieInfo())
        info->showHidePanel();
}

bool MVPCaptureDocument::validateMenuItem(HXMenuItem& item)
{
    const std::string& action = item.action().name();
    // The item's title follows the panel's visibility, and the panel decides whether it is
    // enabled. Saving, reverting, printing and page layout are disabled; every other action stays
    // enabled.
    if (action == "showMovieInfo:") {
        auto info = movieInfo();
        item.setTitle(HXBundle::mainBundle()->localizedStringForKey(
            info && info->isVisible() ? "mvpHideMovieInfo" : "mvpShowMovieInfo", "", ""));
        return info && info->shouldMenuItemBeValid();
    }
    return !(action == "saveDocument:" || action == "saveDocumentAs:" || action == "revertDocumentToSaved:"
        || action == "printDocument:" || action == "runPageLayout:");
}

// ---- Scripting -------------------------------------------------------------------------------------------

std::shared_ptr<MVPCaptureDocument> MVPCaptureDocument::handleStartCommand()
{
    auto self = std::static_pointer_cast<MVPCaptureDocument>(shared_from_this());
    if (auto controller = captureWindowController()) {
        // Start resumes a paused recording or starts one from the preview; any other state is
        // ignored. Each handler returns the document itself.
        if (controller->state() == MVPCaptureStatePaused)
            controller->resumeRecording();
        else if (controller->state() == MVPCaptureStatePreviewing)
            controller->startRecording();
    }
    return self;
}

std::shared_ptr<MVPCaptureDocument> MVPCaptureDocument::handlePauseCommand()
{
    auto self = std::static_pointer_cast<MVPCaptureDocument>(shared_from_this());
    if (auto controller = captureWindowController())
        if (controller->state() == MVPCaptureStateRecording)
            controller->pauseRecording();
    return self;
}

std::shared_ptr<MVPCaptureDocument> MVPCaptureDocument::handleStopCommand(
    std::function<void(std::shared_ptr<MVPMovieDocument>)> resume)
{
    auto self = std::static_pointer_cast<MVPCaptureDocument>(shared_from_this());
    auto controller = captureWindowController();
    if (!controller)
        return self;
    auto state = controller->state();
    // Only a running or paused recording is stopped; otherwise `resume` is dropped without being
    // called.
    if (state != MVPCaptureStateRecording && state != MVPCaptureStatePaused)
        return self;
    // Handed over before the stop: a file that finishes at once still answers the command.
    if (resume)
        controller->setSuspendedStopCommand(std::move(resume));
    controller->stopRecording();
    return self;
}

// ---- Closing ---------------------------------------------------------------------------------------------

void MVPCaptureDocument::canCloseDocument(std::function<void(bool shouldClose)> completion)
{
    auto controller = captureWindowController();
    // A controller that refuses the close gets a beep and a refusal.
    bool canClose = !controller || controller->canCloseDocument();
    if (!canClose) {
        HXBeep();
        completion(false);
        return;
    }
    // The question is skipped when nothing was edited, there is no controller, or no recording is
    // running or paused.
    if (!isDocumentEdited() || !controller
        || (controller->state() != MVPCaptureStateRecording && controller->state() != MVPCaptureStatePaused)) {
        completion(true);
        return;
    }
    auto alert = HXAlert::alertWithMessageText(HXLocalizedString("mvpCaptureClose"), HXLocalizedString("mvpKeep"),
        HXLocalizedString("mvpDontKeep"), HXLocalizedString("mvpCancel"), HXLocalizedString("mvpCaptureCloseExplanation"));
    // Command-D answers "Don't Keep".
    for (auto& button : alert->buttons()) {
        // The button is found by the same localized title it was created with.
        if (button->title() == HXLocalizedString("mvpDontKeep")) {
            button->setKeyEquivalent("d");
            button->setKeyEquivalentModifierMask(HXCommandKeyMask);
        }
    }
    // The recording ends where the user asked to close; the question is only what becomes of it.
    controller->stopRecordingAndHold();
    // The weak pointer keeps the sheet from holding the document alive; a document already gone
    // answers false.
    std::weak_ptr<MVPCaptureDocument> weak = std::static_pointer_cast<MVPCaptureDocument>(shared_from_this());
    alert->beginSheetModalForWindow(captureWindow(), [weak, completion](long returnCode) {
        if (auto self = weak.lock())
            self->canCloseDocumentAlertDidEnd(returnCode, completion);
        else
            completion(false);
    });
}

void MVPCaptureDocument::canCloseDocumentAlertDidEnd(long returnCode, std::function<void(bool)> invocation)
{
    if (returnCode == HXAlertOtherReturn) {
        // Cancel: the window stays, and the recording, already stopped, ends as a stop ends it.
        invocation(false);
        if (auto controller = captureWindowController())
            controller->releaseHeldRecording();
        return;
    }
    if (auto alert = HXAlert::currentAlert())
        if (alert->window())
            alert->window()->orderOut(nullptr);
    auto controller = captureWindowController();
    if (!controller) {
        invocation(true);
        return;
    }
    // The second argument is true for Keep and false for Don't Keep, the alternate button.
    controller->stopRecordingAndCloseWithInvocation(invocation, returnCode != HXAlertAlternateReturn);
}

void MVPCaptureDocument::close()
{
    // A document closes once; its will-close is announced once, matching its will-open.
    if (!_announcedClose) {
        // The flag is set before posting, so a close that starts again during the notification
        // does not announce it a second time.
        _announcedClose = true;
        auto self = std::static_pointer_cast<MVPCaptureDocument>(shared_from_this());
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(MVPCaptureDocumentWillCloseNotification, self));
    }
    HXDocument::close();
}
