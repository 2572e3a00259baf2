/*
 * Runs a movie document's full-screen presentation: it borrows the movie view from the player
 * window, moves it into a presentation window covering a chosen screen, and later puts it back
 * where it was. enterFullScreen picks the screen and registers it with FSPresentationManager,
 * saves the view's and movie's look, and may zoom out of the player window or switch the display's
 * resolution. It then lays out the chosen mode and starts the HUD, cursor hiding and notification
 * observers; exitFullScreen undoes these steps and returns to the player window. _state moves
 * Inactive, Entering, FullScreen, Exiting, Inactive, each change posting a notification, and most
 * handlers act only in FullScreen. setDocument and syncToNewMovie supply the document, movie and
 * natural size that entering reads.
 */
#include "fullscreen/presentation_window_controller.h"

#include "document/movie_document.h"
#include "fullscreen/display_services.h"
#include "fullscreen/panoramic_stretch_filter.h"
#include "fullscreen/presentation_manager.h"
#include "fullscreen/presentation_modes.h"
#include "fullscreen/presentation_resize_helper.h"
#include "fullscreen/presentation_settings_window_controller.h"
#include "fullscreen/screen_additions.h"
#include "fullscreen/window_additions.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_view.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/mvkit/skin_media.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/menu.h"
#include "player/window/movie_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Empty when there is no bundle or no text for the key; validateMenuItem keeps the item's own
// title then.
std::string localized(const std::string& key)
{
    auto bundle = HXBundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(key, "") : std::string();
}

// Screen updates held back for the lifetime of the object, so that swaps of windows show in one step.
class ScreenUpdatesDisabled {
public:
    ScreenUpdatesDisabled() { HXDisableScreenUpdates(); }
    ~ScreenUpdatesDisabled() { HXEnableScreenUpdates(); }
    // Not copyable, so each disable is matched by exactly one enable.
    ScreenUpdatesDisabled(const ScreenUpdatesDisabled&) = delete;
    ScreenUpdatesDisabled& operator=(const ScreenUpdatesDisabled&) = delete;
};

// Screen queries and entering full screen are skipped when there is no shared application.
bool haveApplication()
{
    return HXApplication::sharedApplication() != nullptr;
}

// Depth-first search returning the view itself or the first movie view among its descendants, in
// subview order.
std::shared_ptr<MVMovieView> findMovieView(const std::shared_ptr<HXView>& view)
{
    if (!view)
        return nullptr;
    if (auto movieView = std::dynamic_pointer_cast<MVMovieView>(view))
        return movieView;
    for (const auto& sub : view->subviews()) {
        if (auto found = findMovieView(sub))
            return found;
    }
    return nullptr;
}

} // namespace

// Registers factories so documents create these controllers for presentations and settings sheets;
// presentation is offered only when at least one screen is available.
void FSPresentationWindowController::installDocumentPresentationMakers()
{
    MVPDocumentPresentation::setMaker([] { return std::make_shared<FSPresentationWindowController>(); });
    MVPDocumentPresentationSettingsSheet::setMaker(
        [] { return FSPresentationSettingsWindowController::fsPresentationSettingsWindowController(); });
    MVPDocumentPresentation::setScreensAvailableCheck(
        [] { return !FSPresentationManager::fsPresentationManager().availableScreens().empty(); });
}

FSPresentationWindowController::FSPresentationWindowController()
{
    setShouldCascadeWindows(false);
    installActions();
    // Quitting ends a presentation while everything it gives back still exists: left to the document's
    // release at exit, it would reach the presentation manager after the manager is gone.
    HXNotificationCenter::defaultCenter().addObserver(
        this, HXApplicationWillTerminateNotification, nullptr, [this](const HXNotification&) { close(); });
}

// The terminate observer goes first so close() runs only from here; clearing the event delegate
// leaves the window without a pointer to this object, and the manager entry is removed last.
FSPresentationWindowController::~FSPresentationWindowController()
{
    HXNotificationCenter::defaultCenter().removeObserver(this, HXApplicationWillTerminateNotification);
    close();
    if (_fsWindow)
        _fsWindow->setEventDelegate(nullptr);
    stopObserving();
    if (_naturalSizeObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_naturalSizeObserver);
    if (_movieEndObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_movieEndObserver);
    if (_cursorTimer)
        _cursorTimer->invalidate();
    if (_fsPresentationHUDWindowController)
        _fsPresentationHUDWindowController->setDelegate(nullptr);
    FSPresentationManager::fsPresentationManager().removeFSPresentation(this);
}

void FSPresentationWindowController::installActions()
{
    const std::pair<const char*, void (FSPresentationWindowController::*)(HXObject*)> actions[] = {
        { "normalSize:", &FSPresentationWindowController::normalSize },
        { "doubleSize:", &FSPresentationWindowController::doubleSize },
        { "halfSize:", &FSPresentationWindowController::halfSize },
        { "fitToScreen:", &FSPresentationWindowController::fitToScreen },
        { "letterboxToScreen:", &FSPresentationWindowController::letterboxToScreen },
        { "cropToScreen:", &FSPresentationWindowController::cropToScreen },
        { "stretchToScreen:", &FSPresentationWindowController::stretchToScreen },
        { "panoramicStretchToScreen:", &FSPresentationWindowController::panoramicStretchToScreen },
        { "fullScreen:", &FSPresentationWindowController::fullScreen },
        { "cascadeWindow:", &FSPresentationWindowController::cascadeWindow },
    };
    // Each lambda copies the member pointer through an init-capture, since a structured binding
    // cannot be captured directly in C++17.
    for (auto [name, method] : actions)
        setActionHandler(HXSelector(name), [this, method = method](HXObject* sender) { (this->*method)(sender); });
}

void FSPresentationWindowController::loadWindow()
{
    auto window = std::make_shared<FSPresentationWindow>();
    // Events of the presentation window reach handleEvent through this delegate.
    window->setEventDelegate(this);
    _fsWindow = window;
    setWindow(window);
    hideMenuBar();
    // Titled after the document like any document window (set once the controller knows it).
    window->setTitle("");
}

void FSPresentationWindowController::hideMenuBar()
{
    // A document's windows show the menu bar; the presentation covers the whole screen with the movie.
    if (_fsWindow && (_fsWindow->styleMask() & HXMenuBarWindowMask))
        _fsWindow->setStyleMask(_fsWindow->styleMask() & ~unsigned(HXMenuBarWindowMask));
}

std::shared_ptr<FSPresentationWindow> FSPresentationWindowController::presentationWindow()
{
    // The window is made on first request.
    if (!_fsWindow)
        loadWindow();
    return _fsWindow;
}

// ---- Document and movie ----

void FSPresentationWindowController::setNaturalSize(HXSize size)
{
    // A spin lock on an atomic flag guards the two-field size, so a reader never pairs a width
    // from one size with a height from another; naturalSizeForFrames takes the same lock.
    while (_naturalSizeLock.test_and_set(std::memory_order_acquire)) { }
    _naturalSize = size;
    _naturalSizeLock.clear(std::memory_order_release);
}

HXSize FSPresentationWindowController::naturalSizeForFrames() const
{
    while (_naturalSizeLock.test_and_set(std::memory_order_acquire)) { }
    HXSize size = _naturalSize;
    _naturalSizeLock.clear(std::memory_order_release);
    return size;
}

void FSPresentationWindowController::setDocument(const std::shared_ptr<HXDocument>& document)
{
    auto& center = HXNotificationCenter::defaultCenter();
    // The previous document's observers and movie are dropped before the base class takes the new
    // one, so no notification from it reaches this controller.
    if (_naturalSizeObserver)
        center.removeObserver(_naturalSizeObserver);
    _naturalSizeObserver = 0;
    if (_movieEndObserver)
        center.removeObserver(_movieEndObserver);
    _movieEndObserver = 0;
    _movie.reset();
    if (_fsPresentationHUDWindowController)
        _fsPresentationHUDWindowController->setMovie(nullptr);
    MVPWindowController::setDocument(document);
    hideMenuBar();
    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(document);
    // A non-movie document leaves the controller with no observers and no movie.
    if (!doc)
        return;
    setNaturalSize(doc->naturalSize());
    // Only this document's size changes are observed.
    _naturalSizeObserver = center.addObserver(this, MVPMovieDocumentDidChangeNaturalSizeNotification, doc.get(),
        [this](const HXNotification&) { respondToChangeInNaturalSize(); });
}

void FSPresentationWindowController::respondToChangeInNaturalSize()
{
    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(document());
    if (doc)
        setNaturalSize(doc->naturalSize());
    // Only a running presentation is re-laid out: outside one the movie view is the player window's, and
    // no mode may be stored for it.
    if (_state == FSPresentationState::FullScreen)
        setPresentationMode(presentationMode(), false);
}

void FSPresentationWindowController::syncToNewMovie()
{
    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(document());
    // A missing document gives a null movie, which syncToChangeInMovieContent treats as nothing to
    // show and so leaves full screen.
    auto movie = doc ? doc->movie() : nullptr;
    _movie = movie;
    if (doc)
        setNaturalSize(doc->naturalSize());
    if (_fsPresentationHUDWindowController)
        _fsPresentationHUDWindowController->setMovie(movie);
    // The view is given the movie only when it holds another one.
    if (_movieView && movie && _movieView->movie() != movie)
        _movieView->setMovie(movie);
    auto& center = HXNotificationCenter::defaultCenter();
    // The end observer follows the current movie: the old one is removed, and a new one is added
    // only for a non-null movie.
    if (_movieEndObserver)
        center.removeObserver(_movieEndObserver);
    _movieEndObserver = 0;
    if (movie) {
        _movieEndObserver = center.addObserver(
            this, MVMovieDidEndNotification, movie.get(), [this](const HXNotification&) { movieEnded(); });
    }
    syncToChangeInMovieContent();
}

void FSPresentationWindowController::syncToChangeInMovieContent()
{
    auto m = movie();
    // Without an application there are no screens, and the scale counts as 1.
    auto screens = haveApplication() ? HXScreen::screens() : std::vector<HXScreen> {};
    bool unitScale = screens.empty() || screens.front().userSpaceScaleFactor() == 1.0;
    // A panorama is looked around in with the mouse: no zoom into it, no panel over it on its own.
    const bool panorama = m && m->isVRMovie();
    // Zooming needs a visual context, no skin, a first screen at scale 1 and no panorama; a movie
    // on a screen scaled by 2 is presented without zooming.
    _animate
        = m && FSPresentationMovieUsesVisualContext(m.get()) && !MVMovieHasSkin(*m) && unitScale && !panorama;
    _autoShowHUD = m && !panorama && !m->attributeForKey(MVMovieIsInteractiveAttribute).boolValue();
    // A stream (or a movie still arriving) that has not told its tracks yet may still bring pictures.
    bool buffering
        = m && (m->isStreaming() || m->movieType() == 2) && m->loadState() < MVMovieLoadStatePlayable;
    // No movie, or one without video that is not still buffering, ends the presentation;
    // exitFullScreen returns at once outside full screen, so there only _animate changes.
    if (!m || (!m->hasVideo() && !buffering)) {
        _animate = false;
        exitFullScreen();
        return;
    }
    // The title follows the document only while this controller owns the presentation window.
    if (_fsWindow && _fsWindow->windowController().get() == this)
        synchronizeWindowTitleWithDocumentName();
}

// ---- Borrowing the player window's movie view ----

std::shared_ptr<HXWindowController> FSPresentationWindowController::playerWindowController() const
{
    // Null for a non-movie document.
    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(document());
    return doc ? doc->playerWindowController() : nullptr;
}

std::shared_ptr<HXWindow> FSPresentationWindowController::playerWindow() const
{
    auto player = playerWindowController();
    // Only an already loaded player window is returned; asking never loads it.
    return player && player->isWindowLoaded() ? player->window() : nullptr;
}

std::shared_ptr<MVPWindowController> FSPresentationWindowController::playerMVPWindowController() const
{
    return std::dynamic_pointer_cast<MVPWindowController>(playerWindowController());
}

std::shared_ptr<MVMovieView> FSPresentationWindowController::playerMovieView() const
{
    // The player controller's own view wins; otherwise the player's content view is searched for
    // any movie view.
    if (auto player = playerMVPWindowController())
        return player->movieView();
    auto window = playerWindow();
    return window ? findMovieView(window->contentView()) : nullptr;
}

void FSPresentationWindowController::setMovieView(std::shared_ptr<MVMovieView> view)
{
    // The stored view stays an MVMovieView; only an MVPMovieView is handed to the base class as
    // well.
    _movieView = std::move(view);
    // The player's own kind of view also answers the controller's movie commands.
    if (auto playerView = std::dynamic_pointer_cast<MVPMovieView>(_movieView))
        MVPWindowController::setMovieView(playerView);
}

std::shared_ptr<MVMovieView> FSPresentationWindowController::movieView()
{
    auto player = playerMovieView();
    // The stored view is kept unless the player now has a different one; with no player view and
    // nothing stored, an empty zero-rectangle view is made so callers always get a view.
    if (_movieView && (!player || player == _movieView))
        return _movieView;
    setMovieView(player ? player : std::make_shared<MVMovieView>(HXZeroRect));
    return _movieView;
}

HXSize FSPresentationWindowController::displayedMovieSize() const
{
    // Zero unless presenting with the view in a window; the size is converted to the window's base
    // coordinates.
    if (!_isFullscreen || !_movieView || !_movieView->window())
        return {};
    return _movieView->convertSizeToView(_movieView->movieBounds().size, nullptr);
}

void FSPresentationWindowController::removeMovieViewFromPlayerWindow(const std::shared_ptr<MVMovieView>& view)
{
    // The record is cleared first so a restore can never use places from an earlier presentation.
    _viewPlace = {};
    auto player = playerMVPWindowController();
    // A player controller that owns the view takes it out and puts it back itself, so only the
    // controller is recorded.
    if (player && player->movieView() == view) {
        _viewPlace.player = player;
        player->removeMovieViewFromWindow();
        view->removeFromSuperview();
        return;
    }
    auto superview = view->superview();
    if (!superview)
        return;
    _viewPlace.frame = view->frame();
    _viewPlace.autoresizingMask = view->autoresizingMask();
    auto window = view->window();
    if (window && window->contentView() == view) {
        // The view is the player window's whole content: an empty view holds its place, so that the
        // player window's own layout never reaches the borrowed view.
        _viewPlace.contentOf = window;
        window->setContentView(std::make_shared<HXView>(view->frame()));
        view->removeFromSuperview();
        return;
    }
    const auto& siblings = superview->subviews();
    _viewPlace.superview = superview;
    // The view's position among its siblings; a view not found records the sibling count, which
    // restoring treats as append.
    _viewPlace.index = size_t(std::find(siblings.begin(), siblings.end(), view) - siblings.begin());
    view->removeFromSuperview();
}

void FSPresentationWindowController::restoreMovieViewToPlayerWindow(const std::shared_ptr<MVMovieView>& view)
{
    view->removeFromSuperview();
    // Restoring checks the cases in the same order as removal: controller, then whole content
    // view, then sibling position.
    if (auto player = _viewPlace.player.lock()) {
        player->restoreMovieViewToWindow();
        return;
    }
    view->setAutoresizingMask(_viewPlace.autoresizingMask);
    if (auto window = _viewPlace.contentOf.lock()) {
        window->setContentView(view);
        return;
    }
    auto superview = _viewPlace.superview.lock();
    if (!superview)
        return;
    const auto& siblings = superview->subviews();
    // Inserted relative to the sibling now at the recorded index; if siblings have since gone, the
    // view is appended.
    if (_viewPlace.index < siblings.size())
        superview->addSubview(view, false, siblings[_viewPlace.index]);
    else
        superview->addSubview(view);
    view->setFrame(_viewPlace.frame);
    superview->setNeedsDisplay(true);
}

// ---- Entering and leaving ----

FSPresentationZoomPlayer FSPresentationWindowController::zoomPlayerFor(const std::shared_ptr<HXWindow>& player) const
{
    // The player window that shows the movie at a rectangle of the screen keeps the margins it has round
    // the movie now.
    const HXRect movie = _movieRectInPlayer;
    // Returns the player window with a mapping from a movie rectangle on screen to the window
    // frame that would show it: a movie at (10, 40), 640 by 360, in a 660 by 430 window maps (0,
    // 0) 1280 by 720 to (-10, -40) 1300 by 790. Both mappings hold weak pointers, so the animation
    // keeps neither window nor controller alive.
    std::weak_ptr<HXWindow> weak = player;
    if (auto controller = playerMVPWindowController()) {
        std::weak_ptr<MVPWindowController> weakController = controller;
        return { player, [weakController](const HXRect& r) {
                    auto c = weakController.lock();
                    return c ? c->windowFrameForMovieViewScreenFrame(r) : r;
                } };
    }
    return { player, [weak, movie](const HXRect& r) {
                auto window = weak.lock();
                HXRect frame = window ? window->frame() : r;
                return HXRect { { r.origin.x - movie.origin.x, r.origin.y - movie.origin.y },
                    { r.size.width + frame.size.width - movie.size.width,
                        r.size.height + frame.size.height - movie.size.height } };
            } };
}

void FSPresentationWindowController::setState(FSPresentationState state)
{
    // Every call posts, even when the state is unchanged, with this controller as the object.
    _state = state;
    const char* name = FSPresentationInactiveStateNotification;
    switch (state) {
    case FSPresentationState::Entering:
        name = FSPresentationEnteringFullScreenStateNotification;
        break;
    case FSPresentationState::FullScreen:
        name = FSPresentationFullScreenStateNotification;
        break;
    case FSPresentationState::Exiting:
        name = FSPresentationExitingFullScreenStateNotification;
        break;
    case FSPresentationState::Inactive:
        break;
    }
    HXNotificationCenter::defaultCenter().postNotification(HXNotification(name, this));
}

HXSize FSPresentationWindowController::resolutionSwitchSize(uint16_t mode, HXSize natural, HXSize user)
{
    // A 640 by 480 movie asks for 320 by 240 at half size and 1280 by 960 at double; Current Size
    // uses the document's user size, and every other mode the natural size.
    switch (mode) {
    case FSPresentationModeHalfSize:
        return { natural.width * 0.5, natural.height * 0.5 };
    case FSPresentationModeDoubleSize:
        return { natural.width * 2, natural.height * 2 };
    case FSPresentationModeCurrentSize:
        return user;
    default:
        return natural;
    }
}

void FSPresentationWindowController::enterFullScreen()
{
    // Entering twice is ignored.
    if (_isFullscreen || !haveApplication())
        return;
    auto& manager = FSPresentationManager::fsPresentationManager();
    auto available = manager.availableScreens();
    auto screen = presentationScreenSetting();
    // A saved screen that is gone, or none at all, falls back to the first available screen, which
    // is saved too; with no screen available nothing changes.
    if (!screen || std::find(available.begin(), available.end(), *screen) == available.end()) {
        if (available.empty())
            return;
        screen = available.front();
        _settings.screen = screen;
    }
    _screen = screen;
    // The monitor is kept so applicationDidChangeScreenParameters can tell whether the screen
    // number later names another monitor.
    _screenMonitor = FSDisplayServices::shared().monitorOfDisplay(screen->screenNumber());
    _isFullscreen = true;
    manager.beginPresentationOnScreen(*screen);
    manager.addFSPresentation(this);
    setState(FSPresentationState::Entering);

    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(document());
    if (doc)
        setNaturalSize(doc->naturalSize());
    auto m = movie();
    // An unset size, or one whose low 16 bits are FSPresentationModeDefault, becomes the mode
    // chosen for this movie on this screen.
    if (!_settings.size || (*_settings.size & 0xFFFF) == FSPresentationModeDefault)
        _settings.size = int64_t(defaultPresentationModeForMovie(m.get(), _screen));
    // A panoramic stretch that this movie's pictures cannot take is a plain stretch.
    if (presentationMode() == FSPresentationModePanoramic && !isPanoramicStretchAvailable())
        _settings.size = int64_t(FSPresentationModeStretch);
    uint16_t mode = presentationMode();
    _doPanoramicStretch = mode == FSPresentationModePanoramic;
    // An unset slide-show setting becomes false, so handleEvent and the start of playback below
    // see a definite value.
    if (presentationSettingForKey(FullscreenPreferenceSlideShowMode).isNull())
        _settings.slideShowMode = false;
    // Black when no colour is set, stored back so the settings hold the colour in use.
    HXColor color = presentationColorSetting().value_or(HXColor::blackColor());
    _settings.color = color;

    if (m) {
        // Muting is remembered and lifted for the presentation; exitFullScreen restores it as its
        // last step.
        _initial.muted = m->isMuted();
        m->setMuted(false);
    }
    auto view = movieView();
    if (m && view->movie() != m)
        view->setMovie(m);

    auto& center = HXNotificationCenter::defaultCenter();
    // Used to hide the cursor again when the presentation window becomes main.
    _becameMainObserver = center.addObserver(this, HXWindowDidBecomeMainNotification, nullptr,
        [this](const HXNotification& n) { windowDidBecomeMain(n); });

    // The view's and movie's appearance is saved before it is changed, so exitFullScreen can put
    // each value back.
    _initial.fillColor = view->fillColor();
    _initial.imageHook = view->willDisplayImage;
    _initial.preservesAspectRatio = view->preservesAspectRatio();
    view->setFillColor(color);
    view->willDisplayImage = nullptr;
    if (m) {
        _initial.movieBoxColor = m->attributeForKey(MVMovieVisualMovieBoxBackgroundColorAttribute);
        _initial.drawsMovieBoxColor = m->attributeForKey(MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
        m->setAttributeForKey(
            HXPropertyList::Array { 0.0, 0.0, 0.0, 1.0 }, MVMovieVisualMovieBoxBackgroundColorAttribute);
        m->setAttributeForKey(false, MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
    }

    if (shouldHideCursor())
        HXCursor::setHiddenUntilMouseMoves(true);
    manager.enableSystemActivityTimer(true);

    auto fsWindow = presentationWindow();
    auto player = playerWindow();
    fsWindow->setBackgroundColor(color);
    if (player)
        HXWindow_FSPresentationWorkspaceAdditions::moveToSameWorkspaceAsWindow(*fsWindow, *player);

    const bool wantsSwitch = wantsResolutionSwitch();
    // The zoom plays only when animation is allowed, no resolution switch is wanted and a player
    // window exists to zoom out of.
    const bool zoom = _animate && !wantsSwitch && player;
    _zoomedIn = false;
    {
        ScreenUpdatesDisabled held;
        // Measured before removal, in the player window's base coordinates; zero when the view is
        // in no window.
        HXRect movieRectInPlayer = view->window() ? view->convertRectToView(view->movieBounds(), nullptr) : HXZeroRect;
        removeMovieViewFromPlayerWindow(view);
        fsWindow->contentView()->addSubview(view);
        // Fixed size, since setPresentationMode sets the frame for each mode.
        view->setAutoresizingMask(HXViewNotSizable);

        if (zoom) {
            // One helper is kept and reused on later entries.
            if (!_fsPresentationResizeHelper)
                _fsPresentationResizeHelper = std::make_unique<FSPresentationResizeHelper>(fsWindow, view);
            _movieRectInPlayer = movieRectInPlayer;
            FSPresentationZoomPlayer zoomPlayer = zoomPlayerFor(player);
            _fsPresentationResizeHelper->prepareZoomAnimationWithMovieFrameInPlayerWindow(
                movieRectInPlayer, zoomPlayer);
            view->setPreservesAspectRatio(false);
            // Updates are let through so the zoom is seen, then held again so the guard's enable
            // at the end of the block stays balanced.
            HXEnableScreenUpdates();
            HXRect viewFrame, windowFrame;
            getMovieViewFrame(&viewFrame, &windowFrame, mode);
            _fsPresentationResizeHelper->zoomMovieToFrame(viewFrame, windowFrame);
            // Only a prepared zoom is recorded, and exitFullScreen plays the way back only then.
            _zoomedIn = _fsPresentationResizeHelper->isPrepared();
            HXDisableScreenUpdates();
        } else {
            view->setPreservesAspectRatio(false);
            if (wantsSwitch) {
                HXSize size = resolutionSwitchSize(mode, naturalSizeForFrames(), doc ? doc->userSize() : HXSize {});
                switchResolutionToSize(size);
                // The switch may change the display's frame, so the screen is looked up again by
                // number.
                if (_switchedResolution) {
                    // The display's frame follows its new mode.
                    if (auto now = HXScreen::screenWithNumber(_screen->screenNumber()))
                        _screen = _settings.screen = *now;
                }
            }
        }

        fsWindow->setFrame(_screen->frame(), false);
        // A display whose mode we switched keeps it only while nothing else is full screen on it: the
        // window then just covers the display.
        if (!_switchedResolution)
            fsWindow->setFullScreen(true, _screen);
        setPresentationMode(mode, false);
        fsWindow->makeKeyAndOrderFront();
        // The keys the movie answers (Space, the arrows, Home) go to it from the start, not after a click.
        fsWindow->makeFirstResponder(view);
    }

    setState(FSPresentationState::FullScreen);
    // Where the pointer rests now: the window appearing under it is no movement of the mouse.
    _restingPointer = HXEvent::mouseLocation();
    fsWindow->setAcceptsMouseMovedEvents(true);
    // The HUD is set up only after FullScreen is posted.
    configureHUD();
    _screenParametersObserver = center.addObserver(this, HXApplicationDidChangeScreenParametersNotification,
        nullptr, [this](const HXNotification&) { applicationDidChangeScreenParameters(); });

    if (m) {
        // Slide show stops the movie so clicks step it; otherwise a linear movie at least
        // MVMakeTime(1, 1) long starts playing, and shorter or non-linear ones are left as they
        // are.
        if (_settings.slideShowMode.value_or(false)) {
            if (m->isPlaying())
                m->stop();
        } else if (m->isLinear() && MVTimeCompare(m->duration(), MVMakeTime(1, 1)) >= 0) {
            m->play();
        }
    }
}

void FSPresentationWindowController::configureHUD()
{
    auto m = movie();
    // An existing HUD controller is reused with the current movie and this delegate, which
    // exitFullScreen clears again.
    if (_fsPresentationHUDWindowController) {
        _fsPresentationHUDWindowController->setMovie(m);
        _fsPresentationHUDWindowController->setDelegate(this);
    } else {
        _fsPresentationHUDWindowController = FSPresentationHUDWindowController::fsPresentationHUDWindowControllerWithMovie(m, this);
    }
    auto& hud = *_fsPresentationHUDWindowController;
    hud.setFadeOutTime(double(presentationSettingForKey(FullscreenPreferenceHUDFadeOutTime).integerValue()));
    hud.setParentWindowRect(_screen ? _screen->frame() : HXZeroRect);
    HXPropertyList enable = presentationSettingForKey(FullscreenPreferenceEnableHUD);
    // The HUD is enabled unless the setting is present and false.
    hud.setEnabled(enable.isNull() || enable.boolValue());
    // With a fade-out time of zero the HUD is shown on a later pass of the run loop; the weak
    // pointer skips a panel already released, and the "showHUD" key lets exitFullScreen cancel it.
    if (hud.enabled() && _autoShowHUD && hud.fadeOutTime() == 0) {
        std::weak_ptr<FSPresentationHUDWindowController> weak = _fsPresentationHUDWindowController;
        HXRunLoop::main().performAfterDelay(this, "showHUD", 0, [weak] {
            if (auto panel = weak.lock())
                panel->showHUD(false);
        });
    }
}

void FSPresentationWindowController::exitFullScreen()
{
    // Only a running presentation exits, so repeated calls and calls during Entering do nothing.
    if (_state != FSPresentationState::FullScreen)
        return;
    auto view = movieView();
    auto player = playerWindow();
    auto fsWindow = presentationWindow();
    setState(FSPresentationState::Exiting);
    if (player)
        HXWindow_FSPresentationWorkspaceAdditions::moveToSameWorkspaceAsWindow(*player, *fsWindow);

    auto& center = HXNotificationCenter::defaultCenter();
    if (_screenParametersObserver)
        center.removeObserver(_screenParametersObserver);
    _screenParametersObserver = 0;
    // Read before restoreResolution so the zoom-back test below still knows the display was
    // switched.
    bool switched = _switchedResolution;
    if (switched)
        restoreResolution();
    // Cancels a HUD show still pending from configureHUD.
    HXRunLoop::main().cancelPerformRequests(this, "showHUD");
    if (_fsPresentationHUDWindowController) {
        _fsPresentationHUDWindowController->setEnabled(false);
        _fsPresentationHUDWindowController->hideHUD(false);
    }
    fsWindow->setAcceptsMouseMovedEvents(false);
    fsWindow->setFullScreen(false);

    // The way back plays only after a way in that was prepared; anything else returns at once.
    if (_animate && !switched && _zoomedIn && _fsPresentationResizeHelper && player) {
        FSPresentationZoomPlayer zoomPlayer = zoomPlayerFor(player);
        _fsPresentationResizeHelper->restoreMovieToPlayerWindow(zoomPlayer);
    }
    _zoomedIn = false;

    if (_becameMainObserver)
        center.removeObserver(_becameMainObserver);
    _becameMainObserver = 0;
    FSPresentationManager::fsPresentationManager().enableSystemActivityTimer(false);
    HXCursor::setHiddenUntilMouseMoves(false);
    if (_cursorTimer)
        _cursorTimer->invalidate();
    _cursorTimer.reset();

    {
        // Appearance is restored before the view goes back, so the player window never shows
        // presentation colours.
        ScreenUpdatesDisabled held;
        view->willDisplayImage = _initial.imageHook;
        view->setFillColor(_initial.fillColor);
        if (auto m = movie()) {
            m->setAttributeForKey(_initial.movieBoxColor, MVMovieVisualMovieBoxBackgroundColorAttribute);
            m->setAttributeForKey(_initial.drawsMovieBoxColor, MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
        }
        view->setPreservesAspectRatio(_initial.preservesAspectRatio);
        _doPanoramicStretch = false;
        restoreMovieViewToPlayerWindow(view);
        fsWindow->orderOut();
        if (player)
            player->makeKeyAndOrderFront();
    }

    // Inactive is posted before the manager releases the screen and forgets this presentation.
    setState(FSPresentationState::Inactive);
    auto& manager = FSPresentationManager::fsPresentationManager();
    if (_screen)
        manager.endPresentationOnScreen(*_screen);
    manager.removeFSPresentation(this);
    _screen.reset();
    _screenMonitor.reset();
    _isFullscreen = false;
    // Last, after the player window took over again: the movie is as muted as it was before.
    if (auto m = movie())
        m->setMuted(_initial.muted);
    // Outside a presentation the HUD keeps no delegate pointer to this controller.
    if (_fsPresentationHUDWindowController)
        _fsPresentationHUDWindowController->setDelegate(nullptr);
}

void FSPresentationWindowController::setScale(double widthScale, double heightScale, bool animate)
{
    // Only positive pairs are remembered in _scale; every pair still goes to applyScale.
    if (widthScale > 0 && heightScale > 0)
        _scale = { widthScale, heightScale };
    applyScale({ widthScale, heightScale }, animate);
}

void FSPresentationWindowController::fullScreen(HXObject*)
{
    // The action only leaves full screen; entering goes through enterFullScreen.
    exitFullScreen();
}

void FSPresentationWindowController::close()
{
    if (_isFullscreen) {
        // Animation is turned off so leaving is immediate.
        _animate = false;
        exitFullScreen();
    }
}

void FSPresentationWindowController::stopObserving()
{
    auto& center = HXNotificationCenter::defaultCenter();
    // Each token is removed if set and then zeroed, so a second call does nothing for them; every
    // delayed perform for this object is cancelled too.
    for (auto* token : { &_becameMainObserver, &_screenParametersObserver }) {
        if (*token)
            center.removeObserver(*token);
        *token = 0;
    }
    HXRunLoop::main().cancelPerformRequests(this);
}

void FSPresentationWindowController::applicationDidChangeScreenParameters()
{
    if (_state != FSPresentationState::FullScreen || !_screen)
        return;
    // The display presented on is the monitor it showed at entry: a number that now names another monitor
    // has gone as much as one that went away.
    auto& displays = FSDisplayServices::shared();
    // With no monitor recorded, the display counts as the same one.
    bool sameMonitor
        = !_screenMonitor || displays.monitorOfDisplay(_screen->screenNumber()) == _screenMonitor;
    if (!HXScreen_Additions::isActive(*_screen) || !sameMonitor) {
        std::optional<HXScreen> replacement;
        // An alias of the old screen among the current screens takes over the presentation.
        for (const auto& candidate : HXScreen::screens()) {
            if (HXScreen_Additions::isAliasOfScreen(*_screen, candidate)) {
                replacement = candidate;
                break;
            }
        }
        // With no replacement the presentation ends without animation.
        if (!replacement) {
            _animate = false;
            exitFullScreen();
            return;
        }
        // The manager counts the screen presented on: the old one is free, the new one taken.
        auto& manager = FSPresentationManager::fsPresentationManager();
        manager.endPresentationOnScreen(*_screen);
        manager.beginPresentationOnScreen(*replacement);
        _screen = _settings.screen = *replacement;
    } else if (auto now = HXScreen::screenWithNumber(_screen->screenNumber())) {
        _screen = _settings.screen = *now;
    }
    // The window and the mode's layout are redone on the new frame in one visible step.
    ScreenUpdatesDisabled held;
    auto fsWindow = presentationWindow();
    fsWindow->setFrame(_screen->frame(), false);
    setPresentationMode(presentationMode(), false);
    fsWindow->display();
}

// ---- Events ----

bool FSPresentationWindowController::handleEvent(const HXEvent& event)
{
    // Returns true when the event is consumed here; false lets it continue to the window.
    const bool slideShow = _settings.slideShowMode.value_or(false);
    auto& manager = FSPresentationManager::fsPresentationManager();
    auto hud = _fsPresentationHUDWindowController;
    switch (event.type()) {
    case HXLeftMouseDown:
        // In slide show a click steps the view's playback forward; otherwise the HUDs appear when
        // auto-show is on. The click is passed on either way.
        if (slideShow) {
            if (auto view = _movieView; view && view->playback())
                view->playback()->stepForward();
        } else if (_autoShowHUD) {
            manager.showHUDs(true);
        }
        return false;
    case HXMouseMoved:
        // The pointer entering the window as it appeared under it (full screen entered by the keyboard)
        // is no mouse activity: the controls wait for the mouse to move.
        if (auto window = event.window()) {
            HXPoint at = window->convertBaseToScreen(event.locationInWindow());
            // Rounded to whole points so a fraction of a point is not taken as movement; once the
            // pointer really moves, the resting point is dropped for good.
            if (_restingPointer && std::lround(at.x) == std::lround(_restingPointer->x)
                && std::lround(at.y) == std::lround(_restingPointer->y))
                return false;
            _restingPointer.reset();
        }
        [[fallthrough]];
    case HXLeftMouseUp:
    case HXLeftMouseDragged:
        // Mouse activity shows the HUDs when allowed; otherwise the cursor is hidden again after a
        // delay.
        if (!slideShow && _autoShowHUD && hud && hud->enabled())
            manager.showHUDs(true);
        else if (shouldHideCursor())
            hideCursorAfterDelay();
        return false;
    case HXKeyDown: {
        const std::string& chars = event.charactersIgnoringModifiers();
        if (chars.empty())
            return false;
        const char c = chars[0];
        const uint32_t flags = event.modifierFlags();
        // Escape, Command-period and Command-W leave; period or W without Command are passed on.
        if (c == HXEscapeCharacter) {
            exitFullScreen();
            return true;
        }
        if (c == '.' || c == 'w' || c == 'W') {
            if (!(flags & HXCommandKeyMask))
                return false;
            exitFullScreen();
            return true;
        }
        // Control-C toggles the HUDs; a repeated key, or C without Control, is swallowed without
        // effect.
        if (c == 'c' || c == 'C') {
            if (event.isARepeat() || !(flags & HXControlKeyMask))
                return true;
            if (hud && hud->isVisible())
                manager.hideHUDs(true);
            else
                manager.showHUDs(false);
            return true;
        }
        return false;
    }
    case HXEventTypeBeginGesture:
        // The movie view's gestures (the jog) work in full screen as in the window.
        if (_movieView)
            _movieView->beginGestureWithEvent(event);
        return true;
    // Scrolls and swipes go to the movie view and wake the HUDs outside slide show; both are
    // consumed.
    case HXScrollWheel:
    case HXEventTypeSwipe:
        if (_movieView)
            HXDispatchEventToResponder(*_movieView, event);
        if (!slideShow && _autoShowHUD)
            manager.showHUDs(true);
        return true;
    case HXEventTypeMagnify:
        magnifyWithEvent(event);
        return true;
    default:
        return false;
    }
}

void FSPresentationWindowController::magnifyWithEvent(const HXEvent& event)
{
    if (_state != FSPresentationState::FullScreen)
        return;
    // Pinches are summed while the gesture lasts, and full screen is left once the total reaches
    // -threshold: with a threshold of 0.3, events of -0.1, -0.15 and -0.1 sum to -0.35 and leave.
    // Positive magnification only moves the sum away.
    double sum = event.magnification();
    const double threshold = HXEvent::standardMagnificationThreshold();
    auto window = presentationWindow();
    auto& loop = HXRunLoop::main();
    bool leave = sum <= -threshold;
    while (!leave) {
        // A gesture whose end never comes counts as over once its events stop.
        auto next = window->nextEventMatchingMask(
            HXEventMaskFromType(HXEventTypeMagnify) | HXEventMaskFromType(HXEventTypeEndGesture),
            loop.now() + FSPresentationGestureTimeout, HXEventTrackingRunLoopMode, true);
        // No event before the timeout, or the gesture's end, stops tracking without leaving.
        if (!next || next->type() == HXEventTypeEndGesture)
            break;
        sum += next->magnification();
        leave = sum <= -threshold;
    }
    // Gesture events still queued are dropped so the rest of this pinch does not reach
    // handleEvent.
    window->discardEventsMatchingMask(HXEventMaskFromType(HXEventTypeGesture)
        | HXEventMaskFromType(HXEventTypeMagnify) | HXEventMaskFromType(HXEventTypeSwipe)
        | HXEventMaskFromType(HXEventTypeRotate) | HXEventMaskFromType(HXEventTypeBeginGesture)
        | HXEventMaskFromType(HXEventTypeEndGesture));
    if (leave)
        exitFullScreen();
}

// ---- Cursor, main window, movie end ----

bool FSPresentationWindowController::shouldHideCursor() const
{
    // The pointer stays over a panorama, whose hot spots and views it works (our movies are never
    // interactive otherwise).
    auto m = movie();
    return !(m && m->isVRMovie());
}

void FSPresentationWindowController::hideCursorAfterDelay()
{
    // At most one timer is pending: each new movement restarts the two-second wait.
    if (_cursorTimer)
        _cursorTimer->invalidate();
    _cursorTimer.reset();
    // Outside full screen the cursor is never scheduled to hide.
    if (!_isFullscreen)
        return;
    // One-shot after two seconds; the panorama check is repeated because the movie may have
    // changed during the wait.
    _cursorTimer = HXTimer::scheduledTimer(2.0, false, [this](HXTimer&) {
        if (shouldHideCursor())
            HXCursor::setHiddenUntilMouseMoves(true);
        _cursorTimer.reset();
    });
}

void FSPresentationWindowController::windowDidBecomeMain(const HXNotification& notification)
{
    if (_state != FSPresentationState::FullScreen)
        return;
    if (_cursorTimer)
        _cursorTimer->invalidate();
    _cursorTimer.reset();
    // Only the presentation window becoming main, with no HUD on screen, hides the cursor; any
    // main-window change cancels a pending hide.
    bool ours = _fsWindow && notification.object() == _fsWindow.get();
    bool hudVisible = _fsPresentationHUDWindowController && _fsPresentationHUDWindowController->isVisible();
    if (ours && shouldHideCursor() && !hudVisible)
        HXCursor::setHiddenUntilMouseMoves(true);
}

void FSPresentationWindowController::movieEnded()
{
    auto m = movie();
    // Looping movies, and ends outside full screen, are ignored.
    if (!m || m->loopingMode() != MVMovieLoopingMode::None || _state != FSPresentationState::FullScreen)
        return;
    exitFullScreen();
}

// ---- Menus ----

bool FSPresentationWindowController::validateMenuItem(HXMenuItem& item)
{
    // Each mode item is checked when its mode number equals the current presentation mode.
    const std::pair<const char*, uint16_t> modes[] = { { "normalSize:", 0 }, { "doubleSize:", 1 },
        { "halfSize:", 2 }, { "fitToScreen:", 3 }, { "letterboxToScreen:", 16 }, { "cropToScreen:", 17 },
        { "stretchToScreen:", 18 }, { "panoramicStretchToScreen:", 19 } };
    for (auto [name, mode] : modes) {
        if (item.action() == HXSelector(name))
            item.setState(presentationMode() == mode ? HXOnState : HXOffState);
    }
    const std::pair<const char*, const char*> titles[] = { { "fitToScreen:", "mvpFitToScreen" },
        { "letterboxToScreen:", "mvpLetterbox" }, { "cropToScreen:", "mvpZoom" },
        { "stretchToScreen:", "mvpStretch" }, { "panoramicStretchToScreen:", "mvpPanoramicStretch" },
        { "fullScreen:", "mvpExitFullScreen" } };
    for (auto [name, key] : titles) {
        if (item.action() == HXSelector(name)) {
            std::string title = localized(key);
            // A missing localization leaves the item's title unchanged.
            if (!title.empty())
                item.setTitle(title);
        }
    }
    return validateUserInterfaceItem(item);
}

bool FSPresentationWindowController::validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item)
{
    const HXSelector action = item.action();
    // The fit, letterbox, crop and exit items are always enabled.
    for (const char* name : { "fitToScreen:", "letterboxToScreen:", "cropToScreen:", "fullScreen:" }) {
        if (action == HXSelector(name))
            return true;
    }
    if (action == HXSelector("stretchToScreen:") || action == HXSelector("panoramicStretchToScreen:"))
        return _animate && imageFiltersAreAccelerated();
    // Editing commands are off while presenting; every other action is left to the base class.
    for (const char* name : { "cut:", "copy:", "paste:", "delete:", "add:", "addScaled:", "replace:", "trim:",
             "selectAll:", "selectNone:" }) {
        if (action == HXSelector(name))
            return false;
    }
    return MVPWindowController::validateUserInterfaceItem(item);
}
