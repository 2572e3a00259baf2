/*
 * A document that shows a composition when the composition layer is loaded in the process, and
 * hands off to the movie document when it is not. It loads a composition from a file, from a file
 * URL, or from data read whole from a network URL. setVCView ties the document to its view's
 * notifications: rendering starts a one-second timer that refreshes four attribute pairs and posts
 * a change notification. Full screen is toggled with the window controller's will/did callbacks,
 * and losing main-window status schedules an exit for the next run-loop turn. Saving renders the
 * composition into a movie file chosen in a save panel, opens that file as a movie document and
 * closes this one.
 */
#include "document/composition_document.h"

#include "platform/mvkit/streaming/url_data.h"

#include "core/preferences.h"
#include "document/movie_document.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/streaming/url_data.h"
#include "platform/vckit/composition_movie_export.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/window.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Looks the key up in the main bundle's "MovieInfo" string table, with an empty default.
std::string movieInfoString(const std::string& key)
{
    return HXBundle::mainBundle()->localizedStringForKey(key, "", "MovieInfo");
}

std::string localized(const std::string& key)
{
    return HXBundle::mainBundle()->localizedStringForKey(key, "", "");
}

// When it holds a value, isVitrelSupported returns that instead of its detection.
std::optional<bool>& supportOverride()
{
    static std::optional<bool> value;
    return value;
}

bool preferenceIsOn(const char* key)
{
    return MVPPreferences::preferences().preference(key).boolValue();
}

// Escape, Tab and the space bar.
constexpr uint16_t kEscapeKeyCode = 53;
constexpr uint16_t kTabKeyCode = 48;
constexpr uint16_t kSpaceKeyCode = 49;

} // namespace

// ==== The composition view ====

void MVPVCView::keyDown(const HXEvent& event)
{
    // Escape leaves full screen only while in it; otherwise it falls through to VCView. Tab goes
    // straight to HXView, passing over VCView's handler. Space goes to the delegate when there is
    // one.
    switch (event.keyCode()) {
    case kEscapeKeyCode:
        if (isInFullScreenMode()) {
            if (_delegate)
                _delegate->viewWillExitFullScreen();
            exitFullScreenModeWithOptions();
            if (_delegate)
                _delegate->viewDidExitFullScreen();
            return;
        }
        break;
    case kTabKeyCode:
        HXView::keyDown(event);
        return;
    case kSpaceKeyCode:
        if (_delegate) {
            _delegate->keyDown(event);
            return;
        }
        break;
    default:
        break;
    }
    VCView::keyDown(event);
}

void MVPVCView::exitFullScreenModeWithOptions(const HXPropertyList::Dictionary& options)
{
    VCView::exitFullScreenModeWithOptions(options);
    // Back in its window, the view takes first responder and the key view loop is rebuilt, so
    // keyboard input and Tab reach it again.
    if (auto w = window()) {
        w->makeFirstResponder(std::static_pointer_cast<HXResponder>(shared_from_this()));
        HXRecalculateKeyViewLoop(*w);
    }
}

// ==== The document ====

MVPVitrelCompDocument::MVPVitrelCompDocument()
{
    setActionHandler("showMovieInfo:", [this](HXObject* sender) { showMovieInfo(sender); });
    setActionHandler("fullScreen:", [this](HXObject* sender) { fullScreen(sender); });
    setActionHandler("saveDocument:", [this](HXObject* sender) { saveDocument(sender); });
    setActionHandler("saveDocumentAs:", [this](HXObject* sender) { saveDocumentAs(sender); });
}

MVPVitrelCompDocument::~MVPVitrelCompDocument()
{
    // Observers, timers and delayed performs are all removed first, since each of them calls back
    // into this object.
    stopObservingView();
    if (_timeTimer)
        _timeTimer->invalidate();
    if (_resignMainObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_resignMainObserver);
    _cancelPending = false;
    // Cancels a pending fullScreenWillCancelAfterDelay, whose closure holds this.
    HXRunLoop::main().cancelPerformRequests(this);
}

bool MVPVitrelCompDocument::isVitrelSupported()
{
    // The override is checked on every call; the detection below runs only on the first call that
    // reaches it, and its result is then fixed for the process.
    if (supportOverride())
        return *supportOverride();
    // Looked up once: the composition layer answers when it is loaded in the process.
    static const bool supported = dlsym(RTLD_DEFAULT, "VCComposerFrameworkVersion") != nullptr;
    return supported;
}

void MVPVitrelCompDocument::setVitrelSupportedOverride(std::optional<bool> supported)
{
    supportOverride() = supported;
}

std::shared_ptr<HXDocument> MVPVitrelCompDocument::documentWithContentsOfFile(
    const std::string& path, const std::string& type, HXError* outError)
{
    if (!isVitrelSupported())
        return MVPMovieDocument::documentWithContentsOfFile(path, type, false, outError);
    auto doc = std::make_shared<MVPVitrelCompDocument>();
    // The file type is set only on success; on failure only the null document is returned.
    if (!doc->readFromFile(path, type, outError))
        return nullptr;
    doc->setFileType(type);
    return doc;
}

std::shared_ptr<HXDocument> MVPVitrelCompDocument::documentWithContentsOfURL(
    const HXURL& url, const std::string& type, HXError* outError)
{
    if (!isVitrelSupported())
        return MVPMovieDocument::documentWithContentsOfURL(url, type, outError);
    auto doc = std::make_shared<MVPVitrelCompDocument>();
    if (!doc->readFromURL(url, type, outError))
        return nullptr;
    doc->setFileType(type);
    return doc;
}

// The file name is recorded even when loading fails; the result is whether a composition was made.
bool MVPVitrelCompDocument::readFromFile(const std::string& path, const std::string&, HXError* outError)
{
    _composition.reset();
    _composition = VCComposition::compositionWithFile(path, outError);
    setFileName(path);
    return _composition != nullptr;
}

namespace {

// A composition is a small file: anything far larger is no composition.
constexpr size_t kMaximumNetworkCompositionSize = 16 * 1024 * 1024;
constexpr double kNetworkReadTimeout = 15;

} // namespace

bool MVPVitrelCompDocument::readFromURL(const HXURL& url, const std::string& type, HXError* outError)
{
    if (url.isFileURL()) {
        // A file URL is read from its path, then recorded as the URL itself, after readFromFile
        // has set the file name.
        bool ok = readFromFile(url.path(), type, outError);
        setFileURL(url);
        return ok;
    }
    // A composition on a server is read whole, then loaded as a file's data would be (in safe mode, since
    // it comes from the network: see the window).
    HXError error;
    auto data = MVDataWithContentsOfURL(url, kMaximumNetworkCompositionSize, kNetworkReadTimeout, &error);
    if (!data) {
        _composition.reset();
        // The network failure is reported as a composition read error, carrying the network
        // error's description.
        if (outError)
            *outError = HXError::withDescription(
                VCCompositionErrorDomain, VCCompositionReadError, error.localizedDescription());
        return false;
    }
    return readFromData(*data, url, outError);
}

bool MVPVitrelCompDocument::readFromData(const std::string& data, const HXURL& url, HXError* outError)
{
    _composition.reset();
    // A file URL passes its folder along with the data; data from a network URL gets an empty
    // folder.
    std::string folder
        = url.isFileURL() ? std::filesystem::path(url.path()).parent_path().string() : std::string();
    _composition = VCComposition::compositionWithData(data, folder, outError);
    setFileURL(url);
    return _composition != nullptr;
}

// The composition's non-empty name attribute comes first, then the file's display name, then the
// base class's name.
std::string MVPVitrelCompDocument::displayName() const
{
    if (_composition) {
        auto it = _composition->attributes().find(VCCompositionAttributeNameKey);
        if (it != _composition->attributes().end() && !it->second.stringValue().empty())
            return it->second.stringValue();
    }
    const std::string path = fileURL().isFileURL() ? fileURL().path() : fileName();
    if (!path.empty())
        return HXFileManager::defaultManager().displayNameAtPath(path);
    return HXDocument::displayName();
}

void MVPVitrelCompDocument::makeWindowControllers()
{
    auto made = MVPVitrelCompWindow::make();
    // When no maker is set, or it makes another kind of controller, no window controller is added
    // and _vitrelController keeps its old value.
    if (!dynamic_cast<MVPVitrelCompWindow*>(made.get()))
        return;
    _vitrelController = made;
    addWindowController(_vitrelController);
}

std::shared_ptr<MVPVitrelCompWindow> MVPVitrelCompDocument::vitrelController() const
{
    auto window = dynamic_cast<MVPVitrelCompWindow*>(_vitrelController.get());
    if (!window)
        return nullptr;
    // The aliasing constructor shares ownership with _vitrelController while pointing at the
    // derived window.
    return { _vitrelController, window };
}

void MVPVitrelCompDocument::stopObservingView()
{
    for (auto token : _viewObservers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    _viewObservers.clear();
}

void MVPVitrelCompDocument::setVCView(const std::shared_ptr<MVPVCView>& view)
{
    // Observers of a previous view are dropped first, so its notifications no longer reach this
    // document.
    stopObservingView();
    _vcView = view;
    if (!view)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    _viewObservers.push_back(center.addObserver(this, VCViewDidStartRenderingNotification, view.get(),
        [this](const HXNotification&) { renderingStarted(); }));
    _viewObservers.push_back(center.addObserver(this, VCViewDidStopRenderingNotification, view.get(),
        [this](const HXNotification&) { renderingStopped(); }));
    _viewObservers.push_back(center.addObserver(this, HXViewFrameDidChangeNotification, view.get(),
        [this](const HXNotification&) { updateStaticAttributes(); }));
    // A view that is already rendering has sent its start notification before these observers
    // existed, so the start is handled here.
    if (view->isRendering())
        renderingStarted();
}

void MVPVitrelCompDocument::renderingStarted()
{
    updateAttributes();
    // Invalidating first keeps a single timer running. The run-loop modes include event tracking
    // and modal panels, so the rate and load keep updating during menu tracking and modal dialogs.
    if (_timeTimer)
        _timeTimer->invalidate();
    _timeTimer = HXTimer::scheduledTimer(1.0, true, [this](HXTimer&) { updateDynamicAttributes(); },
        { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode, HXModalPanelRunLoopMode });
}

void MVPVitrelCompDocument::renderingStopped()
{
    updateAttributes();
    if (_timeTimer)
        _timeTimer->invalidate();
    _timeTimer.reset();
}

// ---- Attributes ----

std::string MVPVitrelCompDocument::fpsStringForRate(double rate)
{
    char text[64];
    // Whole rates print without decimals, 30.0 as "30", while 29.97 prints as "29.97". The 1e15
    // bound sends very large values down the decimal path instead of converting them to long.
    if (std::isfinite(rate) && rate == std::floor(rate) && std::fabs(rate) < 1e15)
        std::snprintf(text, sizeof text, "%ld", long(rate));
    else
        std::snprintf(text, sizeof text, "%3.2lf", rate);
    return text;
}

std::string MVPVitrelCompDocument::loadStringForLoad(double load)
{
    // For example, 42.5 gives "42.50%".
    return fpsStringForRate(load) + "%";
}

std::string MVPVitrelCompDocument::formatString() const
{
    return movieInfoString("vitrelComposerTrack");
}

std::string MVPVitrelCompDocument::sizeString() const
{
    HXRect f = _vcView ? _vcView->frame() : HXZeroRect;
    char text[64];
    // Without a view the frame is empty, giving "0 x 0".
    std::snprintf(text, sizeof text, "%d x %d", int(f.size.width), int(f.size.height));
    return text;
}

std::string MVPVitrelCompDocument::fpsString() const
{
    // A view that is not rendering reports rate 0, shown as "0".
    return fpsStringForRate(_vcView && _vcView->isRendering() ? _vcView->averageFrameRate() : 0);
}

std::string MVPVitrelCompDocument::loadString() const
{
    return loadStringForLoad(_vcView && _vcView->isRendering() ? _vcView->averageLoad() : 0);
}

void MVPVitrelCompDocument::updateAttributes()
{
    // The pairs are made once, in a fixed order: 0 format, 1 rate, 2 load, 3 size. The static and
    // dynamic updates index them this way and do nothing until all four exist.
    if (_attributes.empty())
        for (const char* label : { "formatLabel", "averageFPSLabel", "averageLoadLabel", "currentSizeLabel" })
            _attributes.push_back(
                MVPAttributePair::attributePairWithLabel(movieInfoString(label), std::string()));
    updateStaticAttributes();
    updateDynamicAttributes();
}

void MVPVitrelCompDocument::updateStaticAttributes()
{
    if (_attributes.size() < 4)
        return;
    _attributes[0].value = formatString();
    _attributes[3].value = sizeString();
    HXNotificationCenter::defaultCenter().postNotificationName(
        kMVPMediaAttributesHaveChangedNotification, this);
    updateInformation();
}

void MVPVitrelCompDocument::updateDynamicAttributes()
{
    if (_attributes.size() < 4)
        return;
    _attributes[1].value = fpsString();
    _attributes[2].value = loadString();
    HXNotificationCenter::defaultCenter().postNotificationName(
        kMVPMediaAttributesHaveChangedNotification, this);
}

void MVPVitrelCompDocument::updateInformation()
{
    _information.clear();
    if (!_composition)
        return;
    for (const char* key : { VCCompositionAttributeDescriptionKey, VCCompositionAttributeCopyrightKey }) {
        auto it = _composition->attributes().find(key);
        if (it != _composition->attributes().end())
            _information.push_back(it->second.stringValue());
    }
}

// ---- Info panel ----

std::shared_ptr<MVPDocumentInfoPanel> MVPVitrelCompDocument::movieInfo()
{
    // Made once, on first use; shared_from_this requires the document to be owned by a shared_ptr.
    if (!_movieInfo)
        _movieInfo = MVPDocumentInfoPanel::panelForDocument(std::static_pointer_cast<HXDocument>(shared_from_this()));
    return _movieInfo;
}

void MVPVitrelCompDocument::showMovieInfo(HXObject*)
{
    if (auto info = movieInfo())
        info->showHidePanel();
}

bool MVPVitrelCompDocument::validateMenuItem(HXMenuItem& item)
{
    // Every other action stays enabled.
    if (item.action() != HXSelector("showMovieInfo:"))
        return true;
    if (_vcView && _vcView->isInFullScreenMode())
        return false;
    auto info = movieInfo();
    // The title follows the panel's visibility; the item is disabled while in full screen or
    // without a panel.
    item.setTitle(localized(info && info->isVisible() ? "mvpHideMovieInfo" : "mvpShowMovieInfo"));
    return info && info->shouldMenuItemBeValid();
}

// ---- Full screen ----

void MVPVitrelCompDocument::fullScreen(HXObject*)
{
    // Toggles: a view in full screen leaves it, otherwise it enters it.
    if (!_vcView)
        return;
    auto controller = vitrelController();
    if (_vcView->isInFullScreenMode()) {
        if (controller)
            controller->viewWillExitFullScreen();
        _vcView->exitFullScreenModeWithOptions();
        if (controller)
            controller->viewDidExitFullScreen();
        return;
    }
    auto screens = HXScreen::screens();
    std::optional<HXScreen> screen;
    int64_t number
        = MVPPreferences::preferences().preference("FullscreenPreferenceScreenNumber").integerValue();
    // The preferred screen number picks a screen; when none matches, the first screen is used, and
    // with no screens the view gets no screen at all.
    for (const auto& s : screens)
        if (int64_t(s.screenNumber()) == number)
            screen = s;
    if (!screen && !screens.empty())
        screen = screens.front();
    HXPropertyList::Dictionary options { { HXFullScreenModeAllScreens,
        HXPropertyList(preferenceIsOn("FullscreenPreferenceCaptureAllDisplays")) } };
    if (controller)
        controller->viewWillEnterFullScreen();
    _vcView->enterFullScreenMode(screen, options);
    if (controller)
        controller->viewDidEnterFullScreen();
    if (auto w = _vcView->window()) {
        // A previous observer is replaced, so at most one resign-main observer exists.
        if (_resignMainObserver)
            HXNotificationCenter::defaultCenter().removeObserver(_resignMainObserver);
        _resignMainObserver
            = HXNotificationCenter::defaultCenter().addObserver(this, HXWindowDidResignMainNotification,
                w.get(), [this](const HXNotification&) { fullScreenWindowDidResignMain(); });
    }
}

void MVPVitrelCompDocument::fullScreenWindowDidResignMain()
{
    if (_vcView && _vcView->isInFullScreenMode()) {
        // Staying in full screen returns before the observer is removed, so it keeps watching
        // later resignations.
        if (preferenceIsOn("kFullscreenPreferenceRemainInFullScreenWhenInactive"))
            return;
        // _cancelPending keeps repeated resignations from queuing more than one exit.
        if (!_cancelPending) {
            _cancelPending = true;
            HXRunLoop::main().performAfterDelay(this, 0, [this] { fullScreenWillCancelAfterDelay(); });
        }
    }
    if (_resignMainObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_resignMainObserver);
    _resignMainObserver = 0;
}

void MVPVitrelCompDocument::fullScreenWillCancelAfterDelay()
{
    _cancelPending = false;
    // Checked again, since full screen may have ended before the delayed call ran; fullScreen then
    // takes its leave path.
    if (_vcView && _vcView->isInFullScreenMode())
        fullScreen(nullptr);
}

// ---- Scripting ----

void MVPVitrelCompDocument::handlePlayCommand()
{
    // Plays only when the view is stopped or paused; pause below acts only while it runs unpaused.
    if (auto controller = vitrelController();
        controller && _vcView && (!_vcView->isRendering() || _vcView->isPausedRendering()))
        controller->play();
}

void MVPVitrelCompDocument::handlePauseCommand()
{
    if (auto controller = vitrelController();
        controller && _vcView && _vcView->isRendering() && !_vcView->isPausedRendering())
        controller->pause();
}

void MVPVitrelCompDocument::handleRewindCommand()
{
    if (auto controller = vitrelController())
        controller->rewind();
}

// ---- Saving ----

bool MVPVitrelCompDocument::saveDocument(HXObject* sender)
{
    // Saving always goes through the save panel, because a composition is saved only as a rendered
    // movie; true is returned whether or not anything gets saved.
    saveDocumentAs(sender);
    return true;
}

void MVPVitrelCompDocument::prepareSavePanel(const std::shared_ptr<HXSavePanel>& panel)
{
    panel->setRequiredFileType("mov");
    if (auto controller = vitrelController())
        panel->setAccessoryView(controller->saveAccessoryView());
}

void MVPVitrelCompDocument::saveDocumentAs(HXObject*)
{
    auto panel = HXSavePanel::savePanel();
    prepareSavePanel(panel);
    // Saved while full screen (the movie then takes the screen in its turn): the panel drops from the top
    // of the full-screen window, over it, not from the hidden composition window behind it.
    std::shared_ptr<HXWindow> parent = windowForSheet();
    if (_vcView && _vcView->isInFullScreenMode())
        if (auto fullScreen = _vcView->window()) {
            panel->setLevel(fullScreen->level() + 1);
            parent = fullScreen;
        }
    // A weak reference, so a panel that finishes after the document is gone does nothing.
    std::weak_ptr<MVPVitrelCompDocument> weak
        = std::static_pointer_cast<MVPVitrelCompDocument>(shared_from_this());
    auto finish = [weak, panel](long response) {
        auto self = weak.lock();
        if (self && response == HXModalResponseOK && !panel->filename().empty())
            self->saveToURL(HXURL::fileURLWithPath(panel->filename()));
    };
    // Without a window to attach a sheet to, the panel runs modally and its answer goes to the
    // same completion.
    if (parent)
        panel->beginSheetModalForWindow(parent, finish);
    else
        finish(panel->runModal());
}

bool MVPVitrelCompDocument::saveToURL(const HXURL& url, HXError* outError)
{
    // Keeps this document alive until the method returns, since close() below may drop its other
    // owners.
    auto keep = shared_from_this();
    HXError error;
    auto fail = [&] {
        if (outError)
            *outError = error;
        presentError(error);
        return false;
    };
    if (!_composition || !url.isFileURL()) {
        error = HXError::withDescription(
            VCCompositionErrorDomain, VCCompositionRenderError, "The composition cannot be saved there.");
        return fail();
    }
    // The view's bounds set the movie size; with no view, the composition's canvas size does.
    HXRect bounds = _vcView ? _vcView->bounds() : HXRect { {}, _composition->canvasSize() };
    unsigned width = unsigned(std::max(0.0, bounds.size.width));
    unsigned height = unsigned(std::max(0.0, bounds.size.height));
    auto controller = vitrelController();
    double duration = controller ? controller->saveDuration() : MVPVitrelCompWindow::defaultSaveDuration;
    // The composition as loaded: one from the network renders in safe mode too.
    bool safeMode = _vcView && _vcView->isSafeMode();
    if (!VCCompositionWriteMovieFile(*_composition, url.path(), width, height, duration, &error, safeMode))
        return fail();
    auto movie = MVMovie::movieWithFile(url.path(), &error);
    if (!movie)
        return fail();
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
    doc->setFileURL(url);
    if (auto controller = HXDocumentController::sharedDocumentController())
        controller->addDocument(doc);
    doc->makeWindowControllers();
    bool fullScreen = _vcView && _vcView->isInFullScreenMode();
    // Outside full screen, the movie window's top-left corner is put at the composition window's
    // top-left corner (origin y plus height).
    if (!fullScreen) {
        if (_vitrelController && _vitrelController->isWindowLoaded())
            if (auto movieWindow = doc->movieWindow()) {
                HXRect f = _vitrelController->window()->frame();
                movieWindow->setFrameTopLeftPoint({ f.origin.x, f.origin.y + f.size.height });
            }
    } else {
        fullScreen = false;
        // In full screen the composition leaves it and the new movie is presented in its place.
        _vcView->exitFullScreenModeWithOptions();
        doc->presentMovie(nullptr);
    }
    doc->showWindows();
    // The saved movie document is kept before this document closes.
    _savedMovieDocument = doc;
    close();
    return true;
}

void MVPVitrelCompDocument::close()
{
    // Full screen is left and rendering stopped before the base close; clearing the view
    // afterwards also removes its observers, and the controller is released last.
    if (_vcView) {
        if (_vcView->isInFullScreenMode())
            _vcView->exitFullScreenModeWithOptions();
        _vcView->stopRendering();
    }
    if (_timeTimer)
        _timeTimer->invalidate();
    _timeTimer.reset();
    HXDocument::close();
    setVCView(nullptr);
    _vitrelController.reset();
}

// ==== The window's maker ====

namespace {

MVPVitrelCompWindow::Maker& compositionWindowMaker()
{
    static MVPVitrelCompWindow::Maker maker;
    return maker;
}

} // namespace

void MVPVitrelCompWindow::setMaker(Maker maker)
{
    // Replaces any earlier maker; make() returns null while none is set.
    compositionWindowMaker() = std::move(maker);
}

std::shared_ptr<HXWindowController> MVPVitrelCompWindow::make()
{
    const auto& maker = compositionWindowMaker();
    return maker ? maker() : nullptr;
}
