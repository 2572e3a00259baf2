/*
 * HXDocument holds a file location, a change count and the window controllers that show it, and
 * runs saving and the close question. Edits are counted through updateChangeCount, which pushes
 * the edited flag to every controller. When an open close question's document becomes clean,
 * updateChangeCount answers that question with Don't Save on a later main run-loop pass. Closing a
 * window goes through shouldCloseWindowController and canCloseDocument, which commits editing,
 * asks Save, Cancel or Don't Save in a sheet, and may choose a location and save before reporting
 * yes or no to its completion. The shown readFromURL and writeToURL only report that the type
 * cannot be read or saved.
 */
#include "platform/winkit/document.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/page_layout.h"
#include "platform/winkit/window_controller.h"

#include <algorithm>

HXDocument::HXDocument()
{
    // The two action names are routed to this document's own methods; performClose goes to the
    // window used for sheets and does nothing when there is none.
    setActionHandler("saveDocument:", [this](HXObject* sender) { saveDocument(sender); });
    setActionHandler("performClose:", [this](HXObject*) {
        if (auto w = windowForSheet())
            w->performClose();
    });
}

HXDocument::~HXDocument() = default;

HXPrintInfo& HXDocument::printInfo()
{
    // The shared print info is fetched on first use and kept from then on.
    if (!_printInfo)
        _printInfo = HXPrintInfo::sharedPrintInfo();
    return *_printInfo;
}

void HXDocument::runPageLayout(HXObject*)
{
    auto panel = HXPageLayout::pageLayout();
    // The sheet handler holds the document weakly, so an open page-layout sheet does not keep it
    // alive, and it captures the panel so it can read the edited info; only an OK keeps the
    // change.
    std::weak_ptr<HXDocument> weak = std::static_pointer_cast<HXDocument>(shared_from_this());
    panel->beginSheetWithPrintInfo(printInfo(), windowForSheet(), [weak, panel](long code) {
        if (auto document = weak.lock(); document && code == HXModalResponseOK)
            document->setPrintInfo(panel->printInfo());
    });
}

void HXDocument::setFileURL(const HXURL& url)
{
    _fileURL = url;
    // A non-file URL clears the file name, which makes displayName fall back to Untitled and makes
    // saveDocument refuse to save.
    _fileName = url.isFileURL() ? url.path() : std::string();
    for (auto& c : _windowControllers)
        c->synchronizeWindowTitleWithDocumentName();
}

void HXDocument::setFileName(const std::string& path)
{
    // An empty path clears both the URL and the name; this method and setFileURL keep the two in
    // step, and both retitle every window.
    if (path.empty()) {
        _fileURL = HXURL();
        _fileName.clear();
    } else {
        _fileURL = HXURL::fileURLWithPath(path);
        _fileName = path;
    }
    for (auto& c : _windowControllers)
        c->synchronizeWindowTitleWithDocumentName();
}

std::string HXDocument::displayName() const
{
    if (!_fileName.empty()) {
        std::string name = _fileName;
        // Trailing slashes are stripped before the last component is taken, so "/docs/Notes.txt/"
        // gives "Notes.txt"; a name with no slash is returned whole.
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        auto slash = name.find_last_of('/');
        return slash == std::string::npos ? name : name.substr(slash + 1);
    }
    // Numbers 1 and below read plain "Untitled"; 2 reads "Untitled 2".
    if (_untitledNumber <= 1)
        return "Untitled";
    return "Untitled " + std::to_string(_untitledNumber);
}

bool HXDocument::readFromURL(const HXURL&, const std::string& type, HXError* error)
{
    // The error pointer may be null, and it is filled only when given.
    if (error)
        *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileReadUnknownError,
            "Documents of type \u201c" + type + "\u201d cannot be read.");
    return false;
}

bool HXDocument::writeToURL(const HXURL&, const std::string& type, HXError* error)
{
    if (error)
        *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileWriteUnknownError,
            "Documents of type \u201c" + type + "\u201d cannot be saved.");
    return false;
}

bool HXDocument::saveDocument(HXObject*)
{
    HXError error;
    // Without a file name nothing is written; saveDocument never picks a location itself, since
    // canCloseDocument does that before calling it.
    if (_fileName.empty()) {
        error = HXError::withDescription(HXBaseKitErrorDomain, HXFileWriteUnknownError,
            "The document \u201c" + displayName() + "\u201d has no file to be saved to.");
        presentError(error);
        return false;
    }
    if (!writeToURL(_fileURL, _fileType, &error)) {
        presentError(error);
        return false;
    }
    // Only a successful write clears the count, and clearing it may finish an open close question
    // below.
    updateChangeCount(HXChangeCleared);
    return true;
}

void HXDocument::updateChangeCount(HXDocumentChangeType change)
{
    // Done and redone add one, undone subtracts one, cleared and read-other-contents reset to
    // zero, and autosaved leaves the count alone; for example, two edits and one undo leave 1.
    switch (change) {
    case HXChangeDone:
    case HXChangeRedone:
        ++_changeCount;
        break;
    case HXChangeUndone:
        --_changeCount;
        break;
    case HXChangeCleared:
    case HXChangeReadOtherContents:
        _changeCount = 0;
        break;
    case HXChangeAutosaved:
        break;
    }
    for (auto& c : _windowControllers)
        c->setDocumentEdited(isDocumentEdited());
    // Saved (or its changes undone) while asked whether to save them: there is nothing left to ask, and the
    // close goes on. Once the save that cleared them is over, not inside it.
    if (isAskingWhetherToClose() && !isDocumentEdited()) {
        // Posting to the main run loop makes the answer run after the current save returns; the
        // weak reference lets a released document skip it, and the edited state is checked again
        // in case a new edit came first.
        std::weak_ptr<HXDocument> weak = std::static_pointer_cast<HXDocument>(shared_from_this());
        HXRunLoop::main().perform(
            [weak] {
                if (auto self = weak.lock(); self && !self->isDocumentEdited())
                    self->answerCloseQuestion(CloseAnswer::DontSave);
            },
            0, { HXDefaultRunLoopMode });
    }
}

void HXDocument::makeWindowControllers()
{
    // No nib name means no controller is made.
    std::string name = windowNibName();
    if (name.empty())
        return;
    addWindowController(std::make_shared<HXWindowController>(name, shared_from_this()));
}

void HXDocument::addWindowController(const std::shared_ptr<HXWindowController>& controller)
{
    // Null and duplicate controllers are ignored, so each appears once and setDocument runs once
    // per controller.
    if (!controller || std::find(_windowControllers.begin(), _windowControllers.end(), controller) != _windowControllers.end())
        return;
    _windowControllers.push_back(controller);
    controller->setDocument(std::static_pointer_cast<HXDocument>(shared_from_this()));
}

void HXDocument::removeWindowController(const std::shared_ptr<HXWindowController>& controller)
{
    // Removal only drops the controller from the list; its document link is not reset here.
    std::erase(_windowControllers, controller);
}

void HXDocument::showWindows()
{
    // The loop runs over a copy, so it is not disturbed if showing a window changes the list.
    auto controllers = _windowControllers;
    for (auto& c : controllers)
        c->showWindow();
}

std::shared_ptr<HXWindow> HXDocument::windowForSheet() const
{
    // The document's own window (the one whose closing closes it) before the others it shows, such as
    // an inspector made before the document's window was made again.
    for (auto& c : _windowControllers) {
        if (auto w = c->window(); w && w->isVisible() && c->shouldCloseDocument())
            return w;
    }
    for (auto& c : _windowControllers) {
        if (auto w = c->window(); w && w->isVisible())
            return w;
    }
    // When no window is visible, the first controller's window is used even if hidden; the result
    // is null when there are no controllers.
    return _windowControllers.empty() ? nullptr : _windowControllers.front()->window();
}

void HXDocument::shouldCloseWindowController(const std::shared_ptr<HXWindowController>& controller,
    std::function<void(bool)> completion)
{
    // The document closes when the controller says so or when it is the last one, so closing an
    // extra window while the main one stays skips the question.
    bool closesDocument = controller->shouldCloseDocument() || _windowControllers.size() <= 1;
    if (!closesDocument) {
        completion(true);
        return;
    }
    canCloseDocument(std::move(completion));
}

bool HXDocument::commitEditing()
{
    bool committed = true;
    // Every controller is asked even after one refuses, because the call sits left of &&; the loop
    // runs over a copy of the list.
    for (auto& controller : std::vector(_windowControllers))
        committed = controller->commitEditing() && committed;
    return committed;
}

void HXDocument::canCloseDocument(std::function<void(bool)> completion)
{
    // A closed document has nothing left to ask about (a quit may reach one a script closed meanwhile).
    if (_closed) {
        completion(true);
        return;
    }
    // The commit result is not used, and the edited check follows either way.
    commitEditing();
    if (!isDocumentEdited()) {
        completion(true);
        return;
    }
    auto self = std::static_pointer_cast<HXDocument>(shared_from_this());
    // The document is held strongly until the answer comes. Save with a file name saves there,
    // Save without one asks for a location, and an empty path from that request counts as
    // cancelled.
    beginCloseQuestion([self, completion](CloseAnswer answer) {
        if (answer == CloseAnswer::Cancel) {
            completion(false);
        } else if (answer == CloseAnswer::DontSave) {
            completion(true);
        } else if (!self->fileName().empty()) {
            completion(self->saveDocument());
        } else {
            self->chooseSaveLocation([self, completion](std::string path) {
                if (path.empty()) {
                    completion(false);
                    return;
                }
                // The name is set before the save, so windows are retitled, and a failed save
                // still leaves the new name in place.
                self->setFileName(path);
                completion(self->saveDocument());
            });
        }
    });
}

void HXDocument::beginCloseQuestion(std::function<void(CloseAnswer)> handler)
{
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText(
        "Do you want to save the changes you made in the document \u201c" + displayName() + "\u201d?");
    alert->setInformativeText("Your changes will be lost if you don't save them.");
    alert->addButtonWithTitle("Save");
    alert->addButtonWithTitle("Cancel");
    alert->addButtonWithTitle("Don't Save");
    // A visible or miniaturized window is brought forward first, so the sheet is seen.
    orderWindowForSheetFront();
    std::weak_ptr<HXDocument> weak = std::static_pointer_cast<HXDocument>(shared_from_this());
    auto window = windowForSheet();
    // _closeQuestion is cleared only if it still points to this alert, so a newer question is not
    // forgotten. The second button or an abort means Cancel, the third means Don't Save, and any
    // other code means Save.
    alert->beginSheetModalForWindow(window, [weak, question = alert.get(), handler](long code) {
        if (auto self = weak.lock(); self && self->_closeQuestion.lock().get() == question)
            self->_closeQuestion.reset();
        if (code == HXAlertSecondButtonReturn || code == HXModalResponseAbort)
            handler(CloseAnswer::Cancel);
        else if (code == HXAlertThirdButtonReturn)
            handler(CloseAnswer::DontSave);
        else
            handler(CloseAnswer::Save);
    });
    // Only a question that went up is the one up: one the window refused (it shows another sheet, perhaps
    // the question asked before) was answered already.
    if (window && window->attachedSheet() && window->attachedSheet() == alert->window())
        _closeQuestion = alert;
}

void HXDocument::answerCloseQuestion(CloseAnswer answer)
{
    auto alert = _closeQuestion.lock();
    // With no question up this does nothing; otherwise it presses the matching button, so the
    // answer runs through the same handler as a click.
    if (!alert)
        return;
    alert->answerWithButton(answer == CloseAnswer::Save ? HXAlertFirstButtonReturn
            : answer == CloseAnswer::Cancel             ? HXAlertSecondButtonReturn
                                                        : HXAlertThirdButtonReturn);
}

void HXDocument::orderWindowForSheetFront()
{
    if (auto window = windowForSheet(); window && (window->isVisible() || window->isMiniaturized()))
        window->makeKeyAndOrderFront();
}

void HXDocument::close()
{
    // A second call does nothing, and _closed also makes canCloseDocument answer yes at once.
    if (_closed)
        return;
    _closed = true;
    // The strong reference keeps the document alive while the controllers and the document
    // controller drop theirs.
    auto self = std::static_pointer_cast<HXDocument>(shared_from_this());
    auto controllers = _windowControllers;
    for (auto& c : controllers) {
        c->close();
        removeWindowController(c);
    }
    if (HXDocumentController::hasSharedDocumentController())
        HXDocumentController::sharedDocumentController()->removeDocument(self);
}

bool HXDocument::presentError(const HXError& error)
{
    // The error goes through willPresentError first, and the call always returns false after the
    // modal alert.
    HXAlert::alertWithError(willPresentError(error))->runModal();
    return false;
}

void HXDocument::presentError(const HXError& error, const std::shared_ptr<HXWindow>& window,
    std::function<void(bool)> completion)
{
    // The sheet form reports false to its completion whatever button ends it, and the completion
    // may be empty.
    HXAlert::alertWithError(willPresentError(error))->beginSheetModalForWindow(window, [completion](long) {
        if (completion)
            completion(false);
    });
}
