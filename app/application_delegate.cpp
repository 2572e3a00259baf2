/*
 * Carries the player through launch, focus changes, session changes and quit, reaching the outside
 * world through the Environment's callbacks so that a test can construct the delegate with its
 * own. Construction registers defaults, installs the document window makers and binds menu
 * actions. Launch runs in two steps, registering notification observers whose center and token are
 * kept in _observations so the destructor can remove them. Focus and preference notifications set
 * which movies are audible, and session notifications suspend or resume movies. Quit asks the
 * pending documents one at a time through asynchronous callbacks and replies to the application
 * only when the chain ends.
 */
#include "app/application_delegate.h"

#include "app/about_panel.h"
#include "app/content_guide_window_controller.h"
#include "app/document_controller.h"
#include "app/favorites_controller.h"
#include "app/preferences_window.h"
#include "core/alert.h"
#include "core/preferences.h"
#include "core/program_mutes.h"
#include "document/movie_document.h"
#include "export/job_manager.h"
#include "export/processing_document.h"
#include "fullscreen/presentation_window_controller.h"
#include "inspectors/av_controls.h"
#include "inspectors/movie_info.h"
#include "inspectors/property_inspector_browser.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/uncaught_exception.h"
#include "platform/basekit/user_defaults.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/media_keys.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"
#include "player/timeline/scroll_view.h"
#include "player/window/window_controller.h"
#include "recording/capture_document.h"

#include <cstdlib>

namespace {

// The property class passed with every setProcessProperty call made at launch.
constexpr uint32_t kProcessPropertyClass = 0x71676573; // 'qges'

// Null both when no shared application exists and when the notification came from some other
// object, which lets handlers ignore notifications they were not meant for.
HXApplication* applicationOf(const HXNotification& notification)
{
    return HXApplication::hasSharedApplication()
            && notification.object() == HXApplication::sharedApplication().get()
        ? HXApplication::sharedApplication().get()
        : nullptr;
}

bool preferenceBool(const char* key)
{
    return MVPPreferences::preferences().preference(key).boolValue();
}

} // namespace

// Construction

MVPApplicationDelegate::Environment MVPApplicationDelegate::standardEnvironment()
{
    // Only the callbacks assigned below are set; beginOpenURLSheet, showPreferencesWindow and
    // chooseImageSequenceFrameRate stay empty. The uses shown here test a callback before calling
    // it.
    Environment env;
    env.mediaKeys = [](const std::string& type) { return MVMediaKeys::mediaKeys().mediaKeysForType(type); };
    env.mediaKeyBool = [](const std::string& type, bool defaultValue) {
        return MVMediaKeys::mediaKeys().boolForType(type, defaultValue);
    };
    // The media layer keeps no process-wide switches of its own: these settings have no effect here.
    env.setProcessProperty = [](uint32_t, uint32_t, uint8_t) {};
    env.pathForResource = [](const std::string& name, const std::string& type) {
        return HXBundle::mainBundle()->pathForResource(name, type);
    };
    env.queueExportSession = [](const HXPropertyList& params) {
        ProcessingDocument::processingDocument()->addJobWithParams(params);
    };
    env.idleAllMovies = [] {};
    // When the software update application cannot be launched, an alert explains this instead.
    env.updateExistingSoftware = [] {
        if (HXWorkspace::sharedWorkspace().launchSoftwareUpdateApplication())
            return;
        auto alert = HXAlert::alertWithMessageText(HXLocalizedString("mvpNoSoftwareUpdateApplication"), {},
            {}, {}, HXLocalizedString("mvpNoSoftwareUpdateApplicationInfo"));
        alert->runModal();
    };
    env.presentOpenError = [](const HXError& error) { MVPAlert::alertWithError(error)->runModal(); };
    env.showMovieInspector = [] { MovieInfo::movieInspector()->showHidePanel(); };
    // ---- The audio/video panel: shown or hidden by its menu item and reopened at launch ----
    env.showAVControls = [] { AVControls::avControls()->toggleAVControlsVisibility(); };
    // hasAVControls is tested first, so the answer is false without going through avControls()
    // when no panel has been made.
    env.avControlsVisible = [] { return AVControls::hasAVControls() && AVControls::avControls()->isVisible(); };
    // ---- end of the audio/video panel block ----
    return env;
}

// The global hooks are installed only here, so a delegate built with a test Environment leaves
// them alone.
MVPApplicationDelegate::MVPApplicationDelegate()
    : MVPApplicationDelegate(standardEnvironment())
{
    // Recording asks for its stored devices before anyone opens the preferences window.
    MVPPreferencesWindow::installDeviceFixUp();
    // Every scroll view of the program, the panes' included, takes the scrolling commands.
    MVPScrollViewKeyBinding::installInEveryScrollView();
}

MVPApplicationDelegate::MVPApplicationDelegate(Environment environment)
    : _environment(std::move(environment))
{
    // Defaults are registered before anything can read MVPUseForkedDecoderKey, which
    // applicationWillFinishLaunching does.
    initializeDefaults();
    installDocumentMakers();
    setActionHandler("orderFrontAboutPanel:", [](HXObject*) { MVPAboutPanel::orderFrontAboutPanel(); });
    registerMenuActions();
}

// Each observer recorded at launch is removed and the delayed launch call is cancelled, because
// their callbacks capture the raw `this`. The previous exception handler is restored only when
// this delegate replaced it.
MVPApplicationDelegate::~MVPApplicationDelegate()
{
    for (auto& [center, token] : _observations)
        center->removeObserver(token);
    HXRunLoop::main().cancelPerformRequests(this);
    if (_installedExceptionHandler)
        HXSetUncaughtExceptionHandler(std::move(_previousExceptionHandler));
}

void MVPApplicationDelegate::installDocumentMakers()
{
    // The documents cannot make what is shown of them themselves: the layers above install the makers.
    MVPWindowController::installDocumentWindowMakers();
    MVPContentGuideWindowController::installDocumentWindowMaker();
    FSPresentationWindowController::installDocumentPresentationMakers();
    MVPPropertyInspectorBrowser::installDocumentPropertiesWindowMaker();
    MovieInfo::installDocumentInfoPanelMaker();
}

void MVPApplicationDelegate::initializeDefaults()
{
    // The static flag keeps this to a single registration however many delegates are constructed.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    HXUserDefaults::standardUserDefaults().registerDefaults(
        { { MVPUseForkedDecoderKey, HXPropertyList(true) } });
}

std::shared_ptr<MVPApplicationDelegate> MVPApplicationDelegate::sharedDelegate()
{
    if (!HXApplication::hasSharedApplication())
        return nullptr;
    // The dynamic cast gives null when the application's delegate is of another class.
    return std::dynamic_pointer_cast<MVPApplicationDelegate>(HXApplication::sharedApplication()->delegate());
}

void MVPApplicationDelegate::observe(HXNotificationCenter& center, const std::string& name,
    const void* object, void (MVPApplicationDelegate::*handler)(const HXNotification&))
{
    // The lambda holds `this` without ownership, so the token stored next is what lets the
    // destructor detach it before the delegate goes.
    auto token = center.addObserver(
        this, name, object, [this, handler](const HXNotification& n) { (this->*handler)(n); });
    _observations.emplace_back(&center, token);
}

// Only the first value counts: for values {"enable", "disable"}, asking for "enable" gives true
// and asking for "disable" gives false. No values, or no mediaKeys callback, gives false.
bool MVPApplicationDelegate::mediaKeyIs(const std::string& type, const std::string& value) const
{
    if (!_environment.mediaKeys)
        return false;
    auto values = _environment.mediaKeys(type);
    return !values.empty() && values.front() == value;
}

// Launch

void MVPApplicationDelegate::applicationWillFinishLaunching(HXApplication& app)
{
    // An exception that escapes an event, a timer or a queued call is reported and the program goes on.
    if (!_installedExceptionHandler) {
        // The flag keeps a second launch call from overwriting the saved previous handler with
        // this delegate's own handler, which would then be "restored" at destruction.
        _previousExceptionHandler = HXSetUncaughtExceptionHandler(MVPUncaughtExceptionHandler);
        _installedExceptionHandler = true;
    }
    _isRecording = 0;
    _suppressReelspot = false;

    auto& center = HXNotificationCenter::defaultCenter();
    // Registered without observe() because syncFavoriteMenuItems takes a pointer rather than a
    // reference; a null object means a notification from any sender is accepted.
    _observations.emplace_back(&center,
        center.addObserver(this, MVPFavoritesDidChangeNotification, nullptr,
            [this](const HXNotification& n) { syncFavoriteMenuItems(&n); }));
    // Becoming active and resigning active both go to syncMovieVolumes, which tells them apart by
    // the notification's name.
    observe(
        center, HXApplicationDidBecomeActiveNotification, &app, &MVPApplicationDelegate::syncMovieVolumes);
    observe(
        center, HXApplicationDidResignActiveNotification, &app, &MVPApplicationDelegate::syncMovieVolumes);
    observe(center, HXApplicationWillResignActiveNotification, &app,
        &MVPApplicationDelegate::applicationWillResignActive);
    observe(center, kPreferenceChangedNotification, &MVPPreferences::preferences(),
        &MVPApplicationDelegate::syncMovieVolumes);
    observe(center, MVPCaptureDocumentWillOpenNotification, nullptr,
        &MVPApplicationDelegate::captureDocumentWillOpen);
    observe(center, MVPCaptureDocumentWillCloseNotification, nullptr,
        &MVPApplicationDelegate::captureDocumentWillClose);

    if (_environment.setProcessProperty) {
        // The forked-decoder default is read here, after the constructor registered its fallback
        // of true.
        bool forked = HXUserDefaults::standardUserDefaults().boolForKey(MVPUseForkedDecoderKey);
        _environment.setProcessProperty(kProcessPropertyClass, HXFourCharCode("miss"), 1);
        _environment.setProcessProperty(kProcessPropertyClass, HXFourCharCode("eflc"), 1);
        _environment.setProcessProperty(kProcessPropertyClass, HXFourCharCode("f264"), forked ? 1 : 0);
    }
}

void MVPApplicationDelegate::applicationDidFinishLaunching(HXApplication& app)
{
    // A delay of zero still defers the call to a later pass of the main run loop, after the
    // current launch work returns; the destructor cancels it by target.
    HXRunLoop::main().performAfterDelay(
        this, "delayedApplicationDidFinishLaunching", 0, [this] { delayedApplicationDidFinishLaunching(); });

    // The item goes into the second item of the main menu at position 19, or at the end when that
    // submenu is shorter: with 12 items it is appended at index 12. With no main menu, no second
    // item or no submenu, nothing is inserted.
    if (mediaKeyIs("MVPlayerExportModal", "enable")) {
        auto item = std::make_shared<HXMenuItem>("Export Modal\u2026", HXSelector("exportClassic:"), "e");
        item->setKeyEquivalentModifierMask(HXCommandKeyMask | HXAlternateKeyMask);
        auto main = app.mainMenu();
        auto fileItem = main ? main->itemAtIndex(1) : nullptr;
        if (auto submenu = fileItem ? fileItem->submenu() : nullptr)
            submenu->insertItem(item, std::min<long>(19, long(submenu->numberOfItems())));
    }

    // Session changes arrive on the workspace's own notification center, not the default center
    // used at launch.
    auto& workspace = HXWorkspace::notificationCenter();
    const void* ws = &HXWorkspace::sharedWorkspace();
    observe(workspace, HXWorkspaceSessionDidBecomeActiveNotification, ws,
        &MVPApplicationDelegate::sessionDidBecomeActive);
    observe(workspace, HXWorkspaceSessionDidResignActiveNotification, ws,
        &MVPApplicationDelegate::sessionDidResignActive);

    // The favorites menu is built once here, with no notification, before any change notification
    // arrives.
    syncFavoriteMenuItems(nullptr);

    if (_environment.setProcessProperty) {
        _environment.setProcessProperty(kProcessPropertyClass, HXFourCharCode("miss"), 1);
        _environment.setProcessProperty(kProcessPropertyClass, HXFourCharCode("rfst"), 1);
    }

    auto& defaults = HXUserDefaults::standardUserDefaults();
    // A panel comes back only when its stored default is set and its callback exists.
    if (defaults.boolForKey(MVPMovieInspectorShowPanelKey) && _environment.showMovieInspector)
        _environment.showMovieInspector();
    if (defaults.boolForKey(MVPAVControlsShowPanelKey) && _environment.showAVControls)
        _environment.showAVControls();
}

void MVPApplicationDelegate::delayedApplicationDidFinishLaunching()
{
    // What the jobs of a player killed earlier left in the temporary folder goes now, not only at the
    // next export.
    JobManager::removeAbandonedTemporaryFolders();
    reportLaunchTestResults();
}

// The empty-window key wins, then a "disable" Reelspot key, and only then the preference; with
// neither key set the preference alone decides.
bool MVPApplicationDelegate::applicationShouldOpenUntitledFile(HXApplication&)
{
    if (mediaKeyIs("MVPlayerLaunchWithEmptyWindow", "enable"))
        return true;
    if (mediaKeyIs("MVPlayerReelspot", "disable"))
        return false;
    return preferenceBool(kGeneralPreferenceShowReelspotMovieAutomatically);
}

bool MVPApplicationDelegate::applicationOpenUntitledFile(HXApplication&)
{
    // An empty window is what that key asks for: a new untitled movie, never the featured movie.
    if (mediaKeyIs("MVPlayerLaunchWithEmptyWindow", "enable"))
        return newDocumentWithTemplate() != nullptr;
    openReelspotMovie(false);
    return true;
}

bool MVPApplicationDelegate::applicationShouldHandleReopen(HXApplication&, bool)
{
    return false;
}

void MVPApplicationDelegate::openReelspotMovie(bool trampoline)
{
    // The suppression flag is cleared even when it blocked the open, so one
    // setSuppressReelspot(true) skips exactly one attempt. An empty resource path opens nothing.
    if (!_suppressReelspot && _environment.pathForResource) {
        std::string path = _environment.pathForResource(
            trampoline ? MVPFeaturedTrampolineResource : MVPFeaturedMovieResource, "mov");
        if (!path.empty())
            createMovieDocumentWithFile(path, preferenceBool(kGeneralPreferenceOpenMoviesInNewPlayers), true);
    }
    _suppressReelspot = false;
}

// Focus, session, recording

void MVPApplicationDelegate::syncMovieVolumes(const HXNotification& notification)
{
    // For focus changes nothing changes while background sound is on. For preference changes only
    // the two sound keys go on to the loop, and any other notification name is ignored.
    bool background = preferenceBool(kGeneralPreferencePlaySoundWhenAppInBackground);
    const std::string& name = notification.name();
    if (name == HXApplicationDidBecomeActiveNotification
        || name == HXApplicationDidResignActiveNotification) {
        if (background)
            return;
    } else if (name == kPreferenceChangedNotification) {
        auto key = notification.userInfo().find(kPreferenceChangedUserInfo);
        if (key == notification.userInfo().end())
            return;
        std::string changed = key->second.stringValue();
        if (changed != kGeneralPreferencePlaySoundInFrontPlayerOnly
            && changed != kGeneralPreferencePlaySoundWhenAppInBackground)
            return;
    } else {
        return;
    }

    bool active = HXApplication::hasSharedApplication() && HXApplication::sharedApplication()->isActive();
    bool frontOnly = preferenceBool(kGeneralPreferencePlaySoundInFrontPlayerOnly);
    auto current = HXDocumentController::sharedDocumentController()->currentDocument();
    for (auto& doc : movieDocuments()) {
        auto movie = doc->movie();
        if (!movie)
            continue;
        // Example: inactive with background sound off mutes every movie; active with front-only on
        // leaves only the current document audible.
        bool audible = (active || background) && (!frontOnly || doc == current);
        MVPProgramMutes::setAudible(movie, audible);
    }
}

void MVPApplicationDelegate::applicationWillResignActive(const HXNotification& notification)
{
    if (!applicationOf(notification))
        return;
    // Only when the preference does not keep full screen does every movie document leave it.
    if (preferenceBool(kFullscreenPreferenceRemainInFullScreenWhenInactive))
        return;
    for (auto& doc : movieDocuments())
        doc->exitFullScreen();
}

void MVPApplicationDelegate::sessionDidResignActive(const HXNotification&)
{
    // Suspend and resume each read the preference when their notification arrives.
    if (!preferenceBool(kGeneralPreferencePauseMoviesWhenLoggedOut))
        return;
    for (auto& doc : movieDocuments())
        doc->suspend();
}

void MVPApplicationDelegate::sessionDidBecomeActive(const HXNotification&)
{
    if (!preferenceBool(kGeneralPreferencePauseMoviesWhenLoggedOut))
        return;
    for (auto& doc : movieDocuments())
        doc->resume();
}

void MVPApplicationDelegate::syncFavoriteMenuItems(const HXNotification*)
{
    if (auto controller = MVPMovieDocumentController::sharedController())
        controller->rebuildFavoriteDocumentsMenu();
}

void MVPApplicationDelegate::captureDocumentWillOpen(const HXNotification&)
{
    // A count rather than a flag, because several recording documents can be open at once.
    ++_isRecording;
}

void MVPApplicationDelegate::captureDocumentWillClose(const HXNotification&)
{
    // A close without a matching open never takes the count below zero.
    if (_isRecording > 0)
        --_isRecording;
}

bool MVPApplicationDelegate::proAppsAreInstalled()
{
    // Worked out on first use and kept; refreshProAppsAreInstalled recomputes it.
    if (!_checkedIfProAppsAreInstalled)
        refreshProAppsAreInstalled();
    return _proAppsAreInstalled;
}

void MVPApplicationDelegate::refreshProAppsAreInstalled()
{
    // There is no registry of installed applications by identifier to ask on this system: the media key
    // is the only source of the answer.
    _proAppsAreInstalled
        = _environment.mediaKeyBool && _environment.mediaKeyBool("MVPlayerProAppsAreInstalled", false);
    _checkedIfProAppsAreInstalled = true;
}

std::vector<std::shared_ptr<MVPMovieDocument>> MVPApplicationDelegate::movieDocuments()
{
    std::vector<std::shared_ptr<MVPMovieDocument>> result;
    // Empty without a shared document controller; documents that are not movie documents are
    // skipped by the cast.
    if (!HXDocumentController::hasSharedDocumentController())
        return result;
    for (auto& doc : HXDocumentController::sharedDocumentController()->documents()) {
        if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc))
            result.push_back(movieDoc);
    }
    return result;
}

// Quit

HXApplicationTerminateReply MVPApplicationDelegate::applicationShouldTerminate(HXApplication&)
{
    // The application has had the document controller review every edited document before asking here,
    // so the chain starts with nothing left to ask and replies at once.
    documentShouldClose(true, {});
    // The reply has already been sent through replyToApplicationShouldTerminate by the call above.
    return HXTerminateLater;
}

void MVPApplicationDelegate::documentShouldClose(
    bool shouldClose, std::vector<std::shared_ptr<HXDocument>> pending)
{
    auto& app = *HXApplication::sharedApplication();
    // The first refusal ends the chain and cancels the quit. Example: with pending {A, B}, A is
    // asked; if it agrees, B is asked with nothing left; if B agrees, the empty list replies true.
    if (!shouldClose) {
        app.replyToApplicationShouldTerminate(false);
        return;
    }
    if (pending.empty()) {
        app.replyToApplicationShouldTerminate(true);
        return;
    }
    auto doc = pending.front();
    pending.erase(pending.begin());
    // The shared pointer captured by the callback keeps the delegate alive until the document
    // answers; `pending` is copied into it without its front.
    auto self = std::static_pointer_cast<MVPApplicationDelegate>(shared_from_this());
    doc->canCloseDocument([self, pending](bool close) { self->documentShouldClose(close, pending); });
}

void MVPApplicationDelegate::applicationWillTerminate(HXApplication& app)
{
    app.makeWindowsPerform([](HXWindow& w) { return MVPWindowHide::hide(w); }, true);
    // The favorites panel comes back where the user left it; the Open URL sheet stores its history.
    MVPFavoritesController::saveWindowState();
    // The featured movie's window, while it is open, comes back where it was.
    MVPContentGuideWindowController::saveWindowState();
    // Dropping the Open URL panel stores its history, and synchronize comes last so that this and
    // the window states saved above are written.
    setOpenURLPanel(nullptr);
    HXUserDefaults::standardUserDefaults().synchronize();
}

bool MVPWindowHide::hide(HXWindow& window)
{
    window.orderOut();
    return false;
}

void MVPUncaughtExceptionHandler(const std::exception& exception)
{
    // The exception is reported to the application when one exists; an empty reason stops there,
    // with no alert.
    if (HXApplication::hasSharedApplication())
        HXApplication::sharedApplication()->reportException(exception);
    std::string reason = exception.what();
    if (reason.empty())
        return;
    // The reason is shown as it stands, never used as a format.
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText(reason);
    alert->addButtonWithTitle("OK");
    alert->runModal();
}
