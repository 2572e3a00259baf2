/*
 * Signs in to a podcast server through an external command-line tool and prepares the job that
 * submits a movie to one of the server's workflows. The server and user name are kept in user
 * defaults and the password in the password store. _addedAuthView and _addedWorkflowView record
 * which of the two forms fills the pane, and placeholder() picks where the progress, error and
 * description views go. make builds the views and awakeFromInterface picks a form. authenticate
 * runs the tool with "--listworkflows" and waits, and taskDidEnd parses its XML property list into
 * the pop-up after the two fixed items. parameters reads the stored account, the chosen workflow
 * and the movie's file to build the submit job's settings.
 */
#include "export/share_quillon_controller.h"

#include "export/document_export.h"
#include "export/job_manager.h"
#include "export/password_store.h"
#include "export/publish_window.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/desktop_entry.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/task.h"
#include "platform/basekit/url.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/image.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/progress_indicator.h"
#include "platform/winkit/secure_text_field.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace {

constexpr const char* kInterfaceName = "ShareCastworks";
constexpr const char* kServerNameKey = "QuillonServerName";
constexpr const char* kUserNameKey = "QuillonUserName";
constexpr long kFirstWorkflowItem = 2; // items 0 and 1 come with the interface

// Where the tool is installed by default; a tool installed elsewhere is found along PATH.
constexpr const char* kToolPath = "/usr/bin/quillon";
constexpr const char* kToolName = "quillon";

// One path shared by all panes; while it is empty, toolPath searches for the tool.
std::string& toolPathStorage()
{
    static std::string path;
    return path;
}


// The store's item for a server string: its path and port read as a URL, with "https://" put in front
// of a string that is no URL (and that form then names the server).
MVPInternetPasswordItem keychainItem(const std::string& server, const std::string& user)
{
    MVPInternetPasswordItem item;
    item.server = server;
    item.account = user;
    auto url = HXURL::URLWithString(server);
    if (!url || url->scheme().empty()) {
        item.server = "https://" + server;
        url = HXURL::URLWithString(item.server);
    }
    if (url) {
        item.path = url->path();
        // A URL without a port gives port 0.
        item.port = url->port().value_or(0);
    }
    return item;
}

} // namespace

void ShareQuillonController::setToolPath(std::string path)
{
    toolPathStorage() = std::move(path);
}

// An explicit path set by setToolPath comes first, then the default install location, then a
// search by name; an empty result means no tool, which authenticate reports.
std::string ShareQuillonController::toolPath()
{
    if (!toolPathStorage().empty())
        return toolPathStorage();
    if (auto installed = HXProgramPathForCommand(kToolPath); !installed.empty())
        return installed;
    return HXProgramPathForCommand(kToolName);
}

std::shared_ptr<ShareQuillonController> ShareQuillonController::make(std::shared_ptr<HXBundle> resources)
{
    auto pane = std::make_shared<ShareQuillonController>(std::move(resources));
    // Share starts disabled and is enabled only once a workflow from a listing is chosen.
    pane->postSharingEnabled(false);
    // buildViews calls shared_from_this, so the object must already be held by the shared_ptr made
    // above.
    pane->buildViews();
    return pane;
}

ShareQuillonController::ShareQuillonController(std::shared_ptr<HXBundle> resources)
    : _resources(resources ? std::move(resources) : HXBundle::mainBundle())
{
    setActionHandler("loadWorkflows:", [this](HXObject* s) { loadWorkflows(s); });
    setActionHandler("workflowChanged:", [this](HXObject* s) { workflowChanged(s); });
    setActionHandler("showAuthPanel:", [this](HXObject* s) { showAuthPanel(s); });
}

ShareQuillonController::~ShareQuillonController()
{
    // The handler is cleared before the tool is stopped, so its end calls nothing back into a
    // controller being destroyed.
    if (_authTask && _authTask->isRunning()) {
        _authTask->setTerminationHandler(nullptr);
        _authTask->terminate();
    }
}

void ShareQuillonController::registerInterface(std::shared_ptr<HXBundle> resources)
{
    HXInterfaceLoader::registerInterface(kInterfaceName, [resources](const std::shared_ptr<HXObject>& owner) {
        auto pane = make(resources);
        if (auto parent = std::dynamic_pointer_cast<ParentingWindowController>(owner))
            parent->setChild(pane);
        return std::vector<std::shared_ptr<HXObject>> { pane };
    });
}

std::string ShareQuillonController::localized(const std::string& key, const std::string& fallback) const
{
    return _resources->localizedStringForKey(key, fallback, "Export");
}

void ShareQuillonController::buildViews()
{
    auto self = shared_from_this();
    // Edits in the three sign-in fields reach controlTextDidChange through this delegate.
    auto delegate = std::dynamic_pointer_cast<HXTextFieldDelegate>(self);
    setView(std::make_shared<HXView>(HXMakeRect(0, 0, 480, 190)));

    // The sign-in form.
    _authView = std::make_shared<HXView>(HXMakeRect(0, 0, 480, 190));
    _serverNameTextField = std::make_shared<HXTextField>(HXMakeRect(130, 150, 330, 22));
    _userNameTextField = std::make_shared<HXTextField>(HXMakeRect(130, 120, 330, 22));
    _passwordTextField = std::make_shared<HXSecureTextField>(HXMakeRect(130, 90, 330, 22));
    for (auto field : { _serverNameTextField, _userNameTextField, _passwordTextField })
        field->setDelegate(delegate);
    _loadWorkflowButton = std::make_shared<HXButton>(HXMakeRect(340, 56, 120, 28));
    _loadWorkflowButton->setTitle(localized("mvpPodcastLoadWorkflows", "Sign In"));
    _loadWorkflowButton->setTarget(self);
    _loadWorkflowButton->setAction("loadWorkflows:");
    // Return in the form signs in (the sheet's Share does not take it here).
    _loadWorkflowButton->setKeyEquivalent("\r");
    // Progress and error views are placed in this area under the sign-in form.
    _authPlaceHolderView = std::make_shared<HXView>(HXMakeRect(20, 0, 440, 50));
    for (auto v : std::vector<std::shared_ptr<HXView>> {
             makeLabel(HXMakeRect(20, 152, 105, 18), localized("mvpPodcastServer", "Server:")),
             makeLabel(HXMakeRect(20, 122, 105, 18), localized("mvpPodcastUser", "User name:")),
             makeLabel(HXMakeRect(20, 92, 105, 18), localized("mvpPodcastPassword", "Password:")),
             _serverNameTextField, _userNameTextField, _passwordTextField, _loadWorkflowButton,
             _authPlaceHolderView })
        _authView->addSubview(v);

    // The workflow form.
    _workFlowView = std::make_shared<HXView>(HXMakeRect(0, 0, 480, 190));
    _workFlowURLField = makeLabel(HXMakeRect(20, 160, 330, 18));
    auto change = std::make_shared<HXButton>(HXMakeRect(350, 154, 110, 28));
    change->setTitle(localized("mvpPodcastChangeAccount", "Change\u2026"));
    change->setTarget(self);
    change->setAction("showAuthPanel:");
    _workflowPopUpButton = std::make_shared<HXPopUpButton>(HXMakeRect(130, 120, 330, 26));
    _workflowPopUpButton->setTarget(self);
    _workflowPopUpButton->setAction("workflowChanged:");
    _workFlowPlaceHolderView = std::make_shared<HXView>(HXMakeRect(20, 0, 440, 110));
    for (auto v : std::vector<std::shared_ptr<HXView>> { _workFlowURLField, change,
             makeLabel(HXMakeRect(20, 124, 105, 18), localized("mvpPodcastWorkflow", "Workflow:")),
             _workflowPopUpButton, _workFlowPlaceHolderView })
        _workFlowView->addSubview(v);
    // Shown in the workflow form's placeholder only while a real workflow is selected.
    _metaDataView = std::make_shared<HXView>(HXMakeRect(0, 0, 440, 100));
    _description = std::make_shared<HXTextField>(HXMakeRect(0, 0, 440, 76));
    _metaDataView->addSubview(
        makeLabel(HXMakeRect(0, 80, 440, 18), localized("mvpPodcastDescription", "Description:")));
    _metaDataView->addSubview(_description);

    // Progress and errors, shown in the placeholder of the form that shows.
    _authProgressView = std::make_shared<HXView>(HXMakeRect(0, 0, 440, 30));
    _progressIndicator = std::make_shared<HXProgressIndicator>(HXMakeRect(0, 6, 20, 20));
    _progressIndicator->setIndeterminate(true);
    _progressTextField = makeLabel(HXMakeRect(26, 6, 410, 18));
    _authProgressView->addSubview(_progressIndicator);
    _authProgressView->addSubview(_progressTextField);
    _authErrorView = std::make_shared<HXView>(HXMakeRect(0, 0, 440, 44));
    // Two lines: the server's messages follow the sentence that the workflows cannot be loaded.
    _errorTextField = makeLabel(HXMakeRect(26, 0, 410, 40));
    _errorTextField->cell()->setLineBreakMode(HXLineBreakByWordWrapping);
    _authErrorView->addSubview(_errorTextField);

    // The prompt and the separator are the two fixed items kFirstWorkflowItem counts; listed
    // workflows are added after them from index 2.
    _workflowPopUpButton->addItemWithTitle(localized("mvpPodcastChooseWorkflow", "Choose a workflow"));
    _workflowPopUpButton->menu()->addItem(HXMenuItem::separatorItem());
}

void ShareQuillonController::awakeFromInterface()
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // The password is looked up only when both server and user are known.
    std::string server = defaults.stringForKey(kServerNameKey);
    std::string user = defaults.stringForKey(kUserNameKey);
    std::optional<std::string> password;
    if (!server.empty() && !user.empty())
        password = findQuillonPasswordInKeyChain(server, user);
    _settings.clear();
    // Sign In stays off until all three fields hold text.
    _loadWorkflowButton->setEnabled(false);
    // With a full stored account, the workflow form shows at once and signs in; the pop-up is
    // reset to the prompt and disabled until a list arrives.
    if (!server.empty() && !user.empty() && password && !password->empty()) {
        addWorkflowView(server, user);
        postSharingEnabled(false);
        _workflowPopUpButton->selectItemAtIndex(0);
        _workflowPopUpButton->setEnabled(false);
        // This blocks until the tool exits, and taskDidEnd fills the list.
        authenticate(server, user, *password);
    } else {
        addAuthenticationView(server, user);
    }
}

void ShareQuillonController::setMVMovie(const std::shared_ptr<MVMovie>& movie)
{
    _movie = movie;
}

void ShareQuillonController::controlTextDidChange(HXTextField&)
{
    // For example, a server and user with an empty password keep the button disabled.
    _loadWorkflowButton->setEnabled(!_serverNameTextField->stringValue().empty()
        && !_userNameTextField->stringValue().empty() && !_passwordTextField->stringValue().empty());
}

void ShareQuillonController::loadWorkflows(HXObject*)
{
    postSharingEnabled(false);
    authenticate(_serverNameTextField->stringValue(), _userNameTextField->stringValue(),
        _passwordTextField->stringValue());
}

void ShareQuillonController::showAuthPanel(HXObject*)
{
    // A sign-in still running is stopped with its handler cleared, so its result cannot switch the
    // pane back to the workflow form.
    if (_authTask) {
        _authTask->setTerminationHandler(nullptr);
        if (_authTask->isRunning())
            _authTask->terminate();
        _authTask.reset();
    }
    // This acts only while the workflow form shows, and it brings back the sign-in form filled
    // with the stored server and user.
    if (_addedWorkflowView) {
        removeStatusViews();
        _workFlowView->removeFromSuperview();
        _addedWorkflowView = false;
        auto& defaults = HXUserDefaults::standardUserDefaults();
        addAuthenticationView(defaults.stringForKey(kServerNameKey), defaults.stringForKey(kUserNameKey));
        postSharingEnabled(false);
    }
}

void ShareQuillonController::removeStatusViews()
{
    // The status views share one placeholder, so clearing all three first leaves only the one
    // added next.
    for (auto v : { _authProgressView, _metaDataView, _authErrorView })
        v->removeFromSuperview();
}

std::shared_ptr<HXView> ShareQuillonController::placeholder() const
{
    return _addedWorkflowView ? _workFlowPlaceHolderView : _authPlaceHolderView;
}

void ShareQuillonController::workflowChanged(HXObject*)
{
    removeStatusViews();
    // Index 0 (the prompt) or 1 (the separator) means no workflow, so Share stays off and no
    // description form shows.
    if (_workflowPopUpButton->indexOfSelectedItem() >= kFirstWorkflowItem) {
        postSharingEnabled(true);
        _workFlowPlaceHolderView->addSubview(_metaDataView);
    } else {
        postSharingEnabled(false);
    }
}

void ShareQuillonController::showForm(const std::shared_ptr<HXView>& form)
{
    // The pane takes the form's height, its top edge staying where it is.
    auto pane = view();
    HXRect frame = pane->frame();
    // A 150-point pane given a 190-point form has d = 40: its origin moves down by 40 and its
    // height becomes 190.
    double d = form->frame().size.height - frame.size.height;
    pane->setFrame(HXMakeRect(frame.origin.x, frame.origin.y - d, frame.size.width, frame.size.height + d));
    form->setFrameOrigin({ 0, 0 });
    pane->addSubview(form);
    if (auto window = pane->window()) {
        if (d != 0) {
            HXRect w = window->frame();
            // The window changes by the same d, so it keeps its top edge too; a form of equal
            // height leaves the window alone.
            window->setFrame(HXMakeRect(w.origin.x, w.origin.y - d, w.size.width, w.size.height + d), true, true);
        }
        // Tab goes through the form's fields too.
        HXRecalculateKeyViewLoop(*window);
    }
}

void ShareQuillonController::addAuthenticationView(const std::string& server, const std::string& user)
{
    // The other form is not removed here; the callers that switch forms remove it first.
    showForm(_authView);
    if (!server.empty())
        _serverNameTextField->setStringValue(server);
    if (!user.empty())
        _userNameTextField->setStringValue(user);
    _addedAuthView = true;
    // Recomputes the Sign In state for the values just filled in.
    controlTextDidChange(*_serverNameTextField);
    // Typing starts where something is missing.
    if (auto window = _authView->window()) {
        // The first empty field takes the keyboard: server, then user, otherwise the password.
        auto first = _serverNameTextField->stringValue().empty() ? _serverNameTextField
            : _userNameTextField->stringValue().empty()          ? _userNameTextField
                                                                  : _passwordTextField;
        window->makeFirstResponder(first);
    }
}

void ShareQuillonController::addWorkflowView(const std::string& server, const std::string& user)
{
    showForm(_workFlowView);
    // Shows the account as "user@server".
    _workFlowURLField->setStringValue(user + "@" + server);
    _addedWorkflowView = true;
}

bool ShareQuillonController::cacheServer(const std::string& server, const std::string& account)
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    defaults.setString(server, kServerNameKey);
    defaults.setString(account, kUserNameKey);
    // Always returns true; authenticate ignores the result.
    return true;
}

std::optional<std::string> ShareQuillonController::findQuillonPasswordInKeyChain(
    const std::string& server, const std::string& user)
{
    auto password = MVPPasswordStore::defaultStore().findInternetPassword(keychainItem(server, user));
    // A password found in the store fills the field only when nothing was typed there.
    if (password && _passwordTextField->stringValue().empty())
        _passwordTextField->setStringValue(*password);
    return password;
}

void ShareQuillonController::storePasswordInKeyChain(const std::string&)
{
    auto alert = std::make_shared<HXAlert>();
    alert->setIcon(HXImage::imageNamed("Keychain.tiff"));
    alert->setMessageText(localized("mvpKeyChainMessage", "Keep the password?"));
    alert->setInformativeText(localized("mvpKeyChainPasswordQuestion",
        "The password can be kept for you, readable by you alone, so that you need not type it again."));
    alert->addButtonWithTitle(localized("mvpSave", "Save"));
    alert->addButtonWithTitle(localized("mvpCancel", "Cancel"));
    std::weak_ptr<ShareQuillonController> weak
        = std::static_pointer_cast<ShareQuillonController>(shared_from_this());
    // The alert becomes a sheet on the window beneath the pane's own sheet when there is one;
    // otherwise it runs modally and its result is handled at once.
    auto sheetParent = parent() ? parent()->window() : nullptr;
    auto parentWindow = sheetParent && sheetParent->sheetParent() ? sheetParent->sheetParent() : nullptr;
    if (parentWindow) {
        // The weak pointer keeps a pane that has closed from receiving the answer.
        alert->beginSheetModalForWindow(parentWindow, [weak](long code) {
            if (auto self = weak.lock())
                self->alertDidEnd(code);
        });
    } else {
        alertDidEnd(alert->runModal());
    }
}

void ShareQuillonController::alertDidEnd(long returnCode)
{
    // Only the first button (Save) keeps the password.
    if (returnCode != HXAlertFirstButtonReturn)
        return;
    auto& defaults = HXUserDefaults::standardUserDefaults();
    HXError error;
    // The item is built from the server and user that authenticate stored in defaults, with the
    // password from the field.
    if (!MVPPasswordStore::defaultStore().addInternetPassword(
            keychainItem(defaults.stringForKey(kServerNameKey), defaults.stringForKey(kUserNameKey)),
            _passwordTextField->stringValue(), &error))
        HXLog("The podcast server's password could not be kept: " + error.localizedDescription());
}

std::optional<std::string> ShareQuillonController::workFlowNameForTitle(const std::string& title) const
{
    // The listing is expected to hold {"workflows": [{title, name}, …]}; the first workflow whose
    // title matches wins, and one without a string name gives nothing.
    const auto& workflows = _workflowDictionary["workflows"];
    for (const auto& workflow : workflows.arrayValue())
        if (workflow["title"].stringValue() == title && workflow["name"].isString())
            return workflow["name"].stringValue();
    return std::nullopt;
}

std::optional<std::string> ShareQuillonController::createMetadataForWorkflow(const std::string& title)
{
    // Metadata is made only for a workflow that the last listing knows.
    if (!workFlowNameForTitle(title))
        return std::nullopt;
    auto metadata = HXPropertyList::readFromFile(_resources->pathForResource("quillon_metadata", "plist"));
    // A missing template plist starts from an empty dictionary; Title and Description are always
    // set over its values.
    HXPropertyList values
        = metadata && metadata->isDictionary() ? *metadata : HXPropertyList(HXPropertyList::Dictionary {});
    // Without a movie the title is empty.
    values.mutableDictionary()["Title"] = _movie ? _movie->displayName() : std::string();
    values.mutableDictionary()["Description"] = _description->stringValue();
    // A share folder of its own in the user's temporary folder (a fixed name there could be taken over by
    // someone else's link). The job queue removes it with the file once the job has ended, however it
    // ended: the tool reads it only while it submits.
    std::string folder = JobManager::makeShareFolder();
    if (folder.empty())
        return std::nullopt;
    std::string path = HXString::stringByAppendingPathComponent(folder, "metadatafile");
    // On a failed write, the file and its folder are removed so nothing is left, and no path is
    // returned.
    if (!values.writeToFile(path)) {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return path;
}

bool ShareQuillonController::errorShown() const
{
    // The error state is just whether the error view is in a superview.
    return _authErrorView->superview() != nullptr;
}

void ShareQuillonController::processError(const std::optional<std::string>& message)
{
    _progressIndicator->stopAnimation();
    _progressTextField->setHidden(true);
    removeStatusViews();
    // The error goes under whichever form shows, as chosen by placeholder().
    placeholder()->addSubview(_authErrorView);
    // Without a message the text field keeps its previous text.
    if (message)
        _errorTextField->setStringValue(*message);
    _errorTextField->setHidden(false);
    view()->setNeedsDisplay(true);
    postSharingEnabled(false);
}

std::string ShareQuillonController::parseErrorCode(int status) const
{
    static const std::set<int> known
        = { 10, 11, 12, 20, 21, 22, 23, 24, 25, 26, 30, 31, 32, 33, 34, 35, 36, 37 };
    // Any status outside the set, such as 99 or the -1 that taskDidEnd uses when the tool did not
    // exit normally, is reported as 37.
    int code = known.count(status) ? status : 37;
    // Each code has its own localized text, with a generic fallback naming the code; it follows
    // the lead sentence through the "%@ %@" format.
    std::string text = localized("mvpSharePodcastServerMessage_" + std::to_string(code),
        "The podcast server reported a problem (" + std::to_string(code) + ").");
    return HXString::format(localized("mvpSharePodcastServerMessageFormat", "%@ %@"),
        std::vector<std::string> {
            localized("mvpSharePodcastServerMessage", "The workflows cannot be loaded."), text });
}

bool ShareQuillonController::authenticate(
    const std::string& server, const std::string& user, const std::string& password)
{
    // A previous sign-in still running is stopped first, so only the latest one can reach
    // taskDidEnd.
    if (_authTask) {
        _authTask->setTerminationHandler(nullptr);
        if (_authTask->isRunning())
            _authTask->terminate();
        _authTask.reset();
    }
    _stdOutData.clear();
    _workflowDictionary = HXPropertyList();
    removeStatusViews();
    _errorTextField->setHidden(true);
    // An empty server or user shows the error view with no new text and returns before the tool
    // runs.
    if (server.empty() || user.empty()) {
        processError(std::nullopt);
        return false;
    }
    // The account is stored before the tool runs; taskDidEnd, alertDidEnd and parameters all read
    // it back from the defaults.
    cacheServer(server, user);
    _progressIndicator->setHidden(false);
    _progressTextField->setHidden(false);
    _progressTextField->setStringValue(localized("mvpPodcastWorkflowLoading", "Loading workflows\u2026"));
    _progressIndicator->startAnimation();
    placeholder()->addSubview(_authProgressView);

    const std::string tool = toolPath();
    if (tool.empty()) {
        _progressIndicator->setHidden(true);
        processError(HXString::format(localized("mvpPodcastToolNotInstalled",
                                          "The podcast publishing program \u201C%@\u201D is not installed."),
            std::vector<std::string> { kToolName }));
        return false;
    }
    auto task = HXTask::task();
    task->setLaunchPath(tool);
    // The tool gets the server, user, and password flags followed by "--listworkflows".
    task->setArguments({ "-s", server, "-u", user, "-p", password, "--listworkflows" });
    // With no input, the tool cannot wait on the pane for text.
    task->setStandardInput(HXTaskStream::Null);
    task->setStandardOutput(HXTaskStream::Pipe);
    // The error output is drained too (the run loop reads it), so a talkative tool never stalls.
    task->setStandardError(HXTaskStream::Pipe);
    std::weak_ptr<ShareQuillonController> weak
        = std::static_pointer_cast<ShareQuillonController>(shared_from_this());
    // The handler holds only a weak pointer, so the task never keeps the controller alive.
    task->setTerminationHandler([weak](HXTask& ended) {
        if (auto self = weak.lock())
            self->taskDidEnd(ended);
    });
    _authTask = task;
    HXError error;
    // On a failed launch the task is dropped, so a later sign-in finds no old task to stop.
    if (!task->launch(&error)) {
        _authTask.reset();
        _progressIndicator->setHidden(true);
        processError(HXString::format(
            localized("mvpPodcastToolMissing", "The podcast publishing program %@ cannot be started."),
            std::vector<std::string> { tool }));
        return false;
    }
    // The pane waits for the tool, as the user does: the list is there when this returns.
    task->waitUntilExit();
    return true;
}

void ShareQuillonController::taskDidEnd(HXTask& task)
{
    _progressIndicator->stopAnimation();
    _progressIndicator->setHidden(true);
    // A tool that did not exit normally counts as status -1 and takes the error path.
    int status = task.terminationReason() == HXTaskTerminationReason::Exit ? task.terminationStatus() : -1;
    if (status != 0) {
        processError(parseErrorCode(status));
    } else {
        _progressTextField->setStringValue(localized("mvpPodcastWorkflowDone", "Workflows loaded."));
        _loadWorkflowButton->setEnabled(true);
        auto& defaults = HXUserDefaults::standardUserDefaults();
        std::string server = defaults.stringForKey(kServerNameKey),
                    user = defaults.stringForKey(kUserNameKey);
        // The offer to keep the password appears only when the store has none for this server and
        // user.
        if (!MVPPasswordStore::defaultStore().findInternetPassword(keychainItem(server, user)))
            storePasswordInKeyChain(_passwordTextField->stringValue());
        // After a sign-in from the form, the pane switches to the workflow form for the same
        // account.
        if (_addedAuthView) {
            removeStatusViews();
            _authView->removeFromSuperview();
            _addedAuthView = false;
            addWorkflowView(server, user);
        }
        _stdOutData = task.standardOutputData();
        // Output that is not a dictionary with a non-empty "workflows" array leaves the pop-up as
        // it was, and Share stays as it was.
        auto list = HXPropertyList::fromXML(_stdOutData);
        if (list && list->isDictionary() && (*list)["workflows"].isArray()
            && (*list)["workflows"].count() > 0) {
            // Workflows from an earlier listing are removed, and the two fixed items stay.
            while (_workflowPopUpButton->numberOfItems() > kFirstWorkflowItem)
                _workflowPopUpButton->removeItemAtIndex(kFirstWorkflowItem);
            for (const auto& workflow : (*list)["workflows"].arrayValue())
                _workflowPopUpButton->addItemWithTitle(workflow["title"].stringValue());
            _workflowPopUpButton->selectItemAtIndex(kFirstWorkflowItem);
            _workflowPopUpButton->setEnabled(true);
            _workflowDictionary = *list;
            postSharingEnabled(true);
            // Selecting the first workflow above shows the description form through the same path
            // as a choice by the user.
            workflowChanged(nullptr);
        }
    }
    // When an error shows, its progress text is left as processError set it.
    if (!errorShown())
        _progressTextField->setHidden(true);
    _progressIndicator->setHidden(true);
    _authProgressView->removeFromSuperview();
}

HXPropertyList::Dictionary ShareQuillonController::parameters()
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    std::string server = defaults.stringForKey(kServerNameKey);
    std::string user = defaults.stringForKey(kUserNameKey);
    auto stored = MVPPasswordStore::defaultStore().findInternetPassword(keychainItem(server, user));
    // A stored password takes precedence over the text in the field.
    std::string password = stored ? *stored : _passwordTextField->stringValue();
    auto error = [&](const char* title, const char* message, const char* titleText, const char* messageText) {
        return HXPropertyList::Dictionary { { "ErrorTitle", localized(title, titleText) },
            { "ErrorMessage", localized(message, messageText) } };
    };
    if (server.empty())
        return error("mvpSharePodcastNoServerName", "mvpSharePodcastNoServerNameMessage", "No server",
            "Type the name of the podcast server and sign in.");
    if (user.empty())
        return error("mvpSharePodcastNoUserName", "mvpSharePodcastNoUserNameMessage", "No user name",
            "Type your user name on the podcast server and sign in.");
    if (password.empty())
        return error("mvpSharePodcastNoPassword", "mvpSharePodcastNoPasswordMessage", "No password",
            "Type your password for the podcast server and sign in.");
    // Publishing takes a workflow of the listing: without one the account was never checked either.
    long chosen = _workflowPopUpButton->indexOfSelectedItem();
    auto chosenItem = chosen >= kFirstWorkflowItem ? _workflowPopUpButton->itemAtIndex(chosen) : nullptr;
    // The item's title must still name a workflow of the last listing.
    if (!chosenItem || !workFlowNameForTitle(chosenItem->title()))
        return error("mvpSharePodcastNoWorkflow", "mvpSharePodcastNoWorkflowMessage", "No workflow",
            "Sign in to the podcast server and choose a workflow.");

    // The tool submits a file: the movie's own while the movie is as it was opened or saved. A movie changed
    // since (or never saved) is what the person sees, not what its file holds: the job writes it first,
    // self-contained, into a folder of the share's own, and that copy is submitted (and removed after).
    std::string file = _movie ? _movie->fileName() : std::string();
    // Flatten keys left from an earlier call are removed, so a saved, unchanged movie submits its
    // own file.
    _settings.erase("MVExpType");
    _settings.erase("MVExpNameOut");
    _settings.erase("MVExpNameOutTemporary");
    // A copy is written when the movie changed, or when it was never saved but has a duration.
    if (_movie && (_movie->hasChanged() || (file.empty() && _movie->hasDuration()))) {
        std::string folder = JobManager::makeShareFolder();
        if (folder.empty())
            folder = HXTemporaryDirectory();
        // The copy is named from the movie's display name without its extension, or the default
        // name when that gives nothing.
        std::string name = MVPDocumentExport::fileNameFromTitle(
            HXString::stringByDeletingPathExtension(_movie->displayName()),
            localized("mvpShareDefaultName", "My Movie"));
        file = HXString::stringByAppendingPathComponent(folder, name + ".mov");
        _settings["MVExpType"] = "Flatten";
        _settings["MVExpNameOut"] = file;
        _settings["MVExpNameOutTemporary"] = true;
    }
    // Reached when there is no movie, or when an unsaved movie has no duration.
    if (file.empty())
        return error("mvpSharePodcastNoFile", "mvpSharePodcastNoFileMessage", "The movie has no file",
            "Save the movie, then publish it.");

    auto item = _workflowPopUpButton->itemAtIndex(_workflowPopUpButton->indexOfSelectedItem());
    std::string title = item ? item->title() : std::string();
    // Without metadata the key is erased, so no path from an earlier call is passed on.
    auto metadata = createMetadataForWorkflow(title);
    // The queue deletes it when the job ends (the share's own folder only, whatever the key names).
    if (metadata)
        _settings["MVPublishMetadataFile"] = *metadata;
    else
        _settings.erase("MVPublishMetadataFile");
    std::string movieName = _movie ? _movie->displayName() : std::string();
    _settings["description"]
        = HXString::format(localized("mvpShareToPodcast", "Publish \u201C%@\u201D with %@"),
            std::vector<std::string> { movieName, title });
    _settings["MVPublishStep"] = "PublishPodcast";
    const std::string tool = toolPath();
    // When no tool is found, the default install path is written anyway, so the job always has a
    // path.
    _settings["CmdLinePath"] = tool.empty() ? std::string(kToolPath) : tool;
    // The arguments end before the first value that is missing.
    HXPropertyList::Array args = { "-s", server, "-u", user, "-p", password, "--submit", "--file" };
    auto workflow = workFlowNameForTitle(title);
    // The first value with no content stops the list: with a file and workflow "w1" but no
    // metadata, the arguments end with "--file", the file, "--workflow", "w1".
    for (const auto& [flag, value] : std::vector<std::pair<const char*, std::optional<std::string>>> {
             { nullptr, file.empty() ? std::nullopt : std::optional<std::string>(file) },
             { "--workflow", workflow }, { "--metadata", metadata } }) {
        if (!value)
            break;
        if (flag)
            args.push_back(flag);
        args.push_back(*value);
    }
    // The arguments go out as a property-list array, in this order.
    _settings["SubmitArgs"] = args;
    return _settings;
}
