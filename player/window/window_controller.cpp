/*
 * Binds the player's menu commands to handlers and decides when they are enabled, for any
 * controller showing a movie document. registerActions, run by every constructor, maps each action
 * name to a lambda: the editing and chapter commands go to the movie view, and the rest act on the
 * movie reached through movieDocument(), or call the controller's own virtual methods. Validation
 * works in two steps: menuState() takes a snapshot of the document, movie and window, and the
 * static validateAction turns it into a yes or no. All controllers share one cascade state. The
 * undo bracket keeps one snapshot between beginUndoOperation and commitUndoOperation.
 */
#include "player/window/window_controller.h"

#include "core/application_services.h"
#include "core/preferences.h"
#include "core/program_mutes.h"
#include "document/movie_document.h"
#include "player/window/movie_view.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/media.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/movie_pasteboard.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace {

// Where the next cascaded window goes, for every player window of the run.
struct Cascade {
    // The top-left point the next cascaded window is moved to.
    HXPoint point {};
    // Stays false until a cascade is first seeded; while false, cascadeWindow seeds it from the
    // front window or from the corner of the screen.
    bool started = false;
};
// A function-local static, so every controller shares one instance, made on first use;
// resetCascade overwrites it with default values.
Cascade& cascade()
{
    static Cascade c;
    return c;
}

// Reads the preference on each call, so a change takes effect the next time it is checked.
bool preferenceIsOn(const char* key)
{
    return MVPPreferences::preferences().preference(key).boolValue();
}

std::string localized(const std::string& key)
{
    return HXBundle::mainBundle()->localizedStringForKey(key, {}, {});
}

// Builds an HXSelector from each name and compares; an empty list gives false.
bool isOneOf(HXSelector action, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return action == HXSelector(n); });
}

} // namespace

// Checks in two stages: the file extension first, then the formats of the tracks' media, returning
// at the first match.
bool MVPMovieIsMPEG(const MVMovie& movie)
{
    std::string extension = std::filesystem::path(movie.fileName()).extension().string();
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; lowercasing lets
    // "clip.VOB" give ".vob" and match.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::array<const char*, 10> mpegFiles
        = { ".mpg", ".mpeg", ".m1v", ".m2v", ".mpv", ".vob", ".mod", ".m1s", ".mp2", ".mpa" };
    // path::extension keeps the leading dot, which is why every entry starts with one.
    if (std::find(mpegFiles.begin(), mpegFiles.end(), extension) != mpegFiles.end())
        return true;
    // Inside a movie file: a muxed MPEG media, or MPEG-1/2 video samples.
    static const std::array<uint32_t, 6> mpegFormats = { MVFourCC("MPEG"), MVFourCC("mpeg"), MVFourCC("m1v "),
        MVFourCC("m2v "), MVFourCC("mp1v"), MVFourCC("mp2v") };
    // Tracks without media are skipped rather than ending the search.
    for (const auto& track : movie.tracks()) {
        auto media = track->media();
        if (!media)
            continue;
        if (media->mediaType() == MVFourCC("MPEG"))
            return true;
        // Only the first sample description is looked at; one shorter than 8 bytes has no format
        // field to read and is passed over.
        MVBytes description = media->sampleDescription(1);
        if (description.size() >= 8) {
            // Bytes 4 to 7 are put together big-endian, with byte 4 in the top 8 bits, and the
            // result is compared with the codes in mpegFormats.
            uint32_t format = uint32_t(description[4]) << 24 | uint32_t(description[5]) << 16
                | uint32_t(description[6]) << 8 | uint32_t(description[7]);
            if (std::find(mpegFormats.begin(), mpegFormats.end(), format) != mpegFormats.end())
                return true;
        }
    }
    // Reached only when neither the extension nor any track matched.
    return false;
}

bool MVPMPEGEditingEnabled()
{
    // Only the first value of the key counts, and it must equal "enable" exactly; a key with no
    // values leaves editing off.
    auto values = MVMediaKeys::mediaKeys().mediaKeysForType("MVPlayerMPEGEditing");
    return !values.empty() && values.front() == "enable";
}

// Each constructor calls registerActions, so every controller gets the preference observer and the
// command handlers whichever way it is made.
MVPWindowController::MVPWindowController()
{
    registerActions();
}

MVPWindowController::MVPWindowController(const std::shared_ptr<HXWindow>& window)
    : HXWindowController(window)
{
    registerActions();
}

MVPWindowController::MVPWindowController(std::string interfaceName)
    : HXWindowController(std::move(interfaceName))
{
    registerActions();
}

MVPWindowController::~MVPWindowController()
{
    // A zero token means no observer was added. The observer's lambda captures this, so it has to
    // be removed before the controller is gone.
    if (_preferenceObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_preferenceObserver);
}

void MVPWindowController::registerActions()
{
    // Any preference change reaches preferenceDidChange, which filters for the colour-mode key.
    _preferenceObserver = HXNotificationCenter::defaultCenter().addObserver(this, kPreferenceChangedNotification,
        nullptr, [this](const HXNotification& note) { preferenceDidChange(note); });

    // These commands are carried out by the movie view under the same action name. Each captured
    // name is a string literal, so it lives as long as the program.
    for (const char* action : { "cut:", "copy:", "paste:", "delete:", "trim:", "add:", "addScaled:", "replace:" })
        setActionHandler(action, [this, action](HXObject* sender) { forwardToMovieView(action, sender); });
    for (const char* action : { "gotoPosterFrame:", "gotoNextChapter:", "gotoPreviousChapter:" })
        setActionHandler(action, [this, action](HXObject* sender) { forwardToMovieView(action, sender); });

    // The selection runs from time zero, in the movie's own time scale, for the whole duration.
    setActionHandler("selectAll:", [this](HXObject*) {
        if (auto m = movie())
            m->setSelection(MVMakeTimeRange(MVMakeTime(0, m->timeScale()), m->duration()));
    });
    setActionHandler("selectNone:", [this](HXObject*) {
        if (auto m = movie()) {
            MVTime now = m->currentTime();
            // A selection of zero length at the playhead, with the zero duration in the same time
            // scale as the current time.
            m->setSelection(MVMakeTimeRange(now, MVMakeTime(0, now.timeScale)));
        }
    });
    setActionHandler("loop:", [this](HXObject*) {
        if (auto m = movie())
            m->setLoopingMode(
                m->loopingMode() == MVMovieLoopingMode::None ? MVMovieLoopingMode::Loop : MVMovieLoopingMode::None);
    });
    setActionHandler("loopBackAndForth:", [this](HXObject*) {
        if (auto m = movie())
            m->setLoopingMode(m->loopingMode() == MVMovieLoopingMode::BackAndForth ? MVMovieLoopingMode::None
                                                                                    : MVMovieLoopingMode::BackAndForth);
    });
    setActionHandler("playSelectionOnly:", [this](HXObject*) {
        if (auto m = movie())
            m->setPlaysSelectionOnly(!m->playsSelectionOnly());
    });
    setActionHandler("playAllFrames:", [this](HXObject*) {
        if (auto m = movie())
            m->setPlaysAllFrames(!m->playsAllFrames());
    });
    setActionHandler("setPosterFrame:", [this](HXObject*) {
        if (auto m = movie())
            m->setPosterTime(m->currentTime());
    });
    setActionHandler("mutingChanged:", [this](HXObject*) {
        if (auto m = movie())
            m->setMuted(m->isMuted());
    });
    // These call member functions, so a subclass's overrides of the virtual ones (fitToScreen,
    // fillScreen, showSoundControls) are what run.
    setActionHandler("halfSize:", [this](HXObject* sender) { halfSize(sender); });
    setActionHandler("normalSize:", [this](HXObject* sender) { normalSize(sender); });
    setActionHandler("doubleSize:", [this](HXObject* sender) { doubleSize(sender); });
    setActionHandler("fitToScreen:", [this](HXObject* sender) { fitToScreen(sender); });
    setActionHandler("fillScreen:", [this](HXObject* sender) { fillScreen(sender); });
    setActionHandler("showSoundControls:", [this](HXObject* sender) { showSoundControls(sender); });
    setActionHandler("cascadeWindow:", [this](HXObject* sender) { cascadeWindow(sender); });
    setActionHandler("flattenOption:", [this](HXObject* sender) { flattenOption(sender); });
    setActionHandler("tiltSaveOptions:", [this](HXObject* sender) { tiltSaveOptions(sender); });
}

void MVPWindowController::forwardToMovieView(const char* action, HXObject* sender)
{
    // Without a movie view the command is dropped without notice.
    if (_movieView)
        _movieView->performAction(action, sender);
}

void MVPWindowController::setMovieView(const std::shared_ptr<MVPMovieView>& view)
{
    // Setting the same view again does nothing; a null view is stored but receives no colour mode.
    if (view == _movieView)
        return;
    _movieView = view;
    if (_movieView)
        applyProAppsColorCompatibilityModeToMovieView();
}

std::shared_ptr<MVPMovieDocument> MVPWindowController::movieDocument() const
{
    // Null when there is no document or the document is not an MVPMovieDocument; movie() and every
    // command depend on this.
    return std::dynamic_pointer_cast<MVPMovieDocument>(document());
}

std::shared_ptr<MVMovie> MVPWindowController::movie() const
{
    auto doc = movieDocument();
    return doc ? doc->movie() : nullptr;
}

HXSize MVPWindowController::displayedMovieSize() const
{
    // Zero unless the movie view exists and sits in a window.
    return _movieView && _movieView->window() ? _movieView->displayedMovieSize() : HXSize {};
}

// ---- The movie view for full screen ----

void MVPWindowController::removeMovieViewFromWindow()
{
    auto w = window();
    if (!w)
        return;
    // The empty placeholder keeps the old content frame, so the window's layout does not change;
    // with no content view it gets the zero rectangle. _movieView still holds the view, which lets
    // restoreMovieViewToWindow put it back.
    HXRect frame = w->contentView() ? w->contentView()->frame() : HXZeroRect;
    w->setContentView(std::make_shared<HXView>(frame));
}

void MVPWindowController::restoreMovieViewToWindow()
{
    auto w = window();
    if (!w || !_movieView)
        return;
    w->setContentView(_movieView);
    // The view was out of the window, so it is marked for a full redraw.
    _movieView->setNeedsDisplay(true);
}

HXRect MVPWindowController::windowFrameForMovieViewScreenFrame(const HXRect& movieScreenFrame) const
{
    // window() is not const, hence the const_cast; with no window the rectangle comes back
    // unchanged.
    auto w = const_cast<MVPWindowController*>(this)->window();
    return w ? w->frameRectForContentRect(movieScreenFrame) : movieScreenFrame;
}

// ---- Size commands ----

void MVPWindowController::halfSize(HXObject*)
{
    auto m = movie();
    // The resize is animated only when there is a movie; setScale does nothing in this base class.
    setScale(HXMakeSize(0.5, 0.5), m != nullptr);
}

void MVPWindowController::normalSize(HXObject*)
{
    auto m = movie();
    setScale(HXMakeSize(1, 1), m != nullptr);
}

void MVPWindowController::doubleSize(HXObject*)
{
    auto m = movie();
    setScale(HXMakeSize(2, 2), m != nullptr);
}

// ---- Placement ----

void MVPWindowController::cascadeWindow(HXObject*)
{
    auto doc = movieDocument();
    HXPoint remembered = doc ? doc->persistentTopLeftPoint() : HXZeroPoint;
    auto w = window();
    if (!w)
        return;
    // A zero point means the document remembers no place; any other point wins over cascading and
    // leaves the shared cascade untouched.
    if (!(remembered == HXZeroPoint)) {
        w->setFrameTopLeftPoint(remembered);
        return;
    }
    // Counts the documents of the shared controller, this window's own document included.
    size_t open = HXDocumentController::hasSharedDocumentController()
        ? HXDocumentController::sharedDocumentController()->documents().size()
        : 0;
    auto& c = cascade();
    // A window that was not cascaded here (the featured movie's) may be in front: the new one steps on
    // from it rather than from the corner of the screen, where it would cover that one exactly.
    auto front = HXApplication::hasSharedApplication() ? HXApplication::sharedApplication()->mainWindow() : nullptr;
    if (open > 1 && !c.started && front && front != w && front->isVisible()) {
        // Seeds one title-bar height right of and below the front window's top-left corner: with
        // height h, a front window at left 100 and top 800 gives (100 + h, 800 − h). This happens
        // only once, while no cascade has started.
        c.point = HXMakePoint(HXMinX(front->frame()) + HXWindowTitleBarHeight, HXMaxY(front->frame()) - HXWindowTitleBarHeight);
        c.started = true;
    }
    // With one document or fewer, the seed is the top-left of the first screen's visible frame, so
    // a lone window starts at the corner again every time.
    if (open <= 1 || !c.started) {
        auto screens = HXScreen::screens();
        if (!screens.empty()) {
            HXRect visible = w->frameAreaOfScreen(screens.front());
            c.point = w->cascadeTopLeftFromPoint(HXMakePoint(HXMinX(visible), HXMaxY(visible)));
            c.started = true;
        }
    }
    c.point = w->cascadeTopLeftFromPoint(c.point);
}

void MVPWindowController::resetCascade()
{
    cascade() = {};
}

// ---- Front-player sound ----

void MVPWindowController::windowDidBecomeMain(HXWindow& window)
{
    // The base class handles the notification before the front-player rule runs.
    HXWindowController::windowDidBecomeMain(window);
    mainWindowChanged(true);
}

void MVPWindowController::mainWindowChanged(bool becameMain)
{
    auto doc = movieDocument();
    // Nothing happens unless this is a movie document, the window has just become main and the
    // preference is on.
    if (!doc || !becameMain || !preferenceIsOn(kGeneralPreferencePlaySoundInFrontPlayerOnly))
        return;
    if (HXDocumentController::hasSharedDocumentController()
        && HXDocumentController::sharedDocumentController()->documents().size() > 1)
        muteRestOfTheMovies(true, doc.get());
    // Its sound back, when this rule took it: a movie the person muted stays muted.
    MVPProgramMutes::unmute(doc->movie());
}

void MVPWindowController::muteRestOfTheMovies(bool muted, const HXDocument* except)
{
    if (!HXDocumentController::hasSharedDocumentController())
        return;
    auto controller = HXDocumentController::sharedDocumentController();
    if (!except)
        except = controller->currentDocument().get();
    // Loops over a copy of the document list; documents that are not movie documents, the excepted
    // one and full-screen ones are skipped. With no exception given, the current document is the
    // one spared.
    for (const auto& document : std::vector(controller->documents())) {
        auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(document);
        if (!doc || doc.get() == except || doc->isFullScreen())
            continue;
        MVPProgramMutes::setAudible(doc->movie(), !muted);
    }
}

// ---- Gestures ----

void MVPWindowController::swipeWithEvent(const HXEvent& event)
{
    if (_movieView)
        _movieView->swipeWithEvent(event);
}

void MVPWindowController::beginGestureWithEvent(const HXEvent& event)
{
    if (_movieView)
        _movieView->handleBeginGestureWithEvent(event);
}

void MVPWindowController::magnifyWithEvent(const HXEvent& event)
{
    auto w = window();
    if (!w)
        return;
    // Magnifications add up over the whole pinch, so pinching in (negative values) takes back
    // progress: with threshold t, steps of 0.3t, 0.4t and 0.4t reach full screen on the third.
    double sum = event.magnification();
    const double threshold = HXEvent::standardMagnificationThreshold();
    const HXEventMask pinch = HXEventMaskFromType(HXEventTypeMagnify) | HXEventMaskFromType(HXEventTypeEndGesture);
    bool fullScreen = sum >= threshold;
    auto& loop = HXRunLoop::main();
    while (!fullScreen) {
        // A pinch whose end never arrives counts as over after a while without events.
        auto next = w->nextEventMatchingMask(pinch, loop.now() + gestureTimeout, HXEventTrackingRunLoopMode, true);
        if (!next || next->type() == HXEventTypeEndGesture)
            break;
        sum += next->magnification();
        fullScreen = sum >= threshold;
    }
    // Discards what is left of the gesture so the same pinch is not handled again by the usual
    // event path.
    w->discardEventsMatchingMask(HXEventMaskFromType(HXEventTypeGesture) | HXEventMaskFromType(HXEventTypeMagnify)
        | HXEventMaskFromType(HXEventTypeSwipe) | HXEventMaskFromType(HXEventTypeRotate)
        | HXEventMaskFromType(HXEventTypeBeginGesture) | HXEventMaskFromType(HXEventTypeEndGesture));
    if (fullScreen)
        if (auto doc = movieDocument())
            doc->enterFullScreenWithSettings(std::nullopt);
}

// ---- Undo bracket ----

void MVPWindowController::beginUndoOperation()
{
    // Without a movie, any earlier snapshot stays in place.
    if (auto m = movie())
        _undoOperation = MVPMovieAdditions::editState(*m);
}

void MVPWindowController::commitUndoOperation(const std::string& actionKey)
{
    // Without a bracket that was begun, nothing is registered.
    if (!_undoOperation)
        return;
    auto m = movie();
    HXUndoManager* undo = _movieView ? _movieView->undoManager() : nullptr;
    if (m && undo) {
        std::weak_ptr<MVMovie> weak = m;
        MVPMovieEditState state = *_undoOperation;
        // The snapshot is copied into the closure, and the movie is held weakly: the undo does not
        // keep the movie alive and does nothing once it is gone.
        undo->registerUndo(m.get(), [weak, state] {
            if (auto movie = weak.lock())
                MVPMovieAdditions::useEditState(movie, state);
        });
        undo->setActionName(localized(actionKey));
    }
    // The bracket is cleared even when no undo manager or movie was there to register with.
    _undoOperation.reset();
}

// ---- Colour mode ----

void MVPWindowController::applyProAppsColorCompatibilityModeToMovieView()
{
    if (!_movieView)
        return;
    bool installed = false;
    if (auto services = MVPApplicationServices::shared())
        installed = services->proAppsAreInstalled();
    // On only when the application services report the pro apps installed and the preference is
    // on; missing services count as not installed.
    _movieView->setDrawsWithTessalineCompatibleColors(
        installed && preferenceIsOn(kGeneralPreferenceEnableProAppsColorCompatibilityMode));
}

void MVPWindowController::preferenceDidChange(const HXNotification& notification)
{
    auto it = notification.userInfo().find(kPreferenceChangedUserInfo);
    // Reacts only to a notification naming the colour-mode preference; every other change is
    // ignored.
    if (it != notification.userInfo().end()
        && it->second.stringValue() == kGeneralPreferenceEnableProAppsColorCompatibilityMode)
        applyProAppsColorCompatibilityModeToMovieView();
}

// ---- Validation ----

MVPWindowController::MenuState MVPWindowController::menuState() const
{
    MenuState s;
    auto doc = movieDocument();
    auto m = doc ? doc->movie() : nullptr;
    s.reelspot = doc && doc->isReelspot();
    s.mpegEditingEnabled = MVPMPEGEditingEnabled();
    if (auto w = const_cast<MVPWindowController*>(this)->window())
        s.windowResizable = w->styleMask() & HXResizableWindowMask;
    // Without a movie every movie field keeps its default of false.
    if (!m)
        return s;
    s.hasMovie = true;
    s.isMPEG = MVPMovieIsMPEG(*m);
    // A panorama is not edited: its nodes each own their stretch of time.
    s.hasVRController = m->hasVRController();
    const bool panorama = m->isVRMovie();
    // A zero-length selection counts as no selection, so cut and copy stay off.
    bool hasSelection = m->selection().duration.timeValue > 0;
    s.canCut = m->isEditable() && hasSelection && !panorama;
    s.canCopy = hasSelection && !panorama;
    // Paste needs an editable movie and a movie on the general pasteboard.
    s.canPaste = m->isEditable() && MVMoviePasteboard::generalPasteboard().movie() != nullptr && !panorama;
    s.isStreaming = m->isStreaming();
    s.movieType = int(m->movieType());
    s.isLoopable = m->hasDuration();
    s.isLinear = m->isLinear();
    s.saveable = m->loadState() >= MVMovieLoadStatePlayable;
    s.hasVideo = m->hasVideo();
    s.hasAudio = m->hasAudio();
    s.hasPosterTime = MVTimeIsNumeric(m->posterTime());
    return s;
}

bool MVPWindowController::validateAction(HXSelector action, const MenuState& s)
{
    // Editing is allowed for a non-reelspot document that is not MPEG, or is MPEG while the media
    // key turns MPEG editing on.
    const bool editing = !s.reelspot && (!s.isMPEG || s.mpegEditingEnabled);
    const bool selectable = s.hasMovie && !s.hasVRController;
    // The editing result waits in enabled; it is returned only when none of the specific rules
    // below matches the action.
    bool enabled = false;
    if (editing) {
        if (isOneOf(action, { "cut:", "delete:", "trim:" }))
            enabled = s.canCut;
        else if (action == HXSelector("copy:"))
            enabled = s.canCopy;
        else if (isOneOf(action, { "paste:", "add:", "addScaled:", "replace:" }))
            enabled = s.canPaste;
        else if (isOneOf(action, { "selectAll:", "selectNone:" }))
            enabled = selectable;
    } else if (!s.reelspot) {
        // An MPEG movie may still get tracks added and its selection changed.
        if (isOneOf(action, { "add:", "addScaled:" }))
            enabled = s.canPaste;
        else if (isOneOf(action, { "selectAll:", "selectNone:" }))
            enabled = selectable;
    }

    // Type 3 is a live stream: simple looping and chapter moves are off only for that type, while
    // back-and-forth looping is off for any streaming movie.
    const bool liveStream = s.movieType == 3;
    if (isOneOf(action, { "halfSize:", "normalSize:", "doubleSize:" }))
        return s.hasMovie && s.hasVideo && !s.reelspot;
    if (action == HXSelector("fitToScreen:"))
        return s.hasMovie && s.hasVideo && !s.reelspot && s.windowResizable;
    if (action == HXSelector("loop:"))
        return s.hasMovie && s.isLoopable && !s.hasVRController && !liveStream;
    if (action == HXSelector("loopBackAndForth:"))
        return s.hasMovie && s.isLoopable && !s.hasVRController && !s.isStreaming;
    if (isOneOf(action, { "playSelectionOnly:", "playAllFrames:" }))
        return s.hasMovie && s.isLinear && !s.hasVRController && !liveStream;
    if (action == HXSelector("setPosterFrame:"))
        return s.hasMovie && s.saveable && s.isLinear && s.hasVideo && !s.hasVRController && !s.reelspot;
    if (action == HXSelector("gotoPosterFrame:"))
        return s.hasMovie && s.isLinear && s.hasVideo && !s.hasVRController && !s.reelspot && s.hasPosterTime;
    if (action == HXSelector("showSoundControls:"))
        return s.hasMovie && s.hasAudio;
    if (action == HXSelector("chapterSelected:"))
        return s.hasMovie;
    // Without chapters the commands go to the ends of the movie.
    if (isOneOf(action, { "gotoNextChapter:", "gotoPreviousChapter:" }))
        return s.hasMovie && s.isLinear && !s.hasVRController && !liveStream;
    // An action matched by no rule and no editing group ends up disabled.
    return enabled;
}

void MVPWindowController::showSoundControls(HXObject*)
{
    // Sends showAVControls: with no target, so whatever object in the application answers it
    // handles the request; this controller is the sender.
    if (HXApplication::hasSharedApplication())
        HXApplication::sharedApplication()->sendAction(HXSelector("showAVControls:"), nullptr, this);
}

bool MVPWindowController::validateMenuItem(HXMenuItem& item)
{
    HXSelector action = item.action();
    auto m = movie();
    // The checkmark tracks the movie's current mode; without a movie every checked item shows as
    // off.
    auto check = [&](bool on) { item.setState(on ? HXOnState : HXOffState); };
    if (action == HXSelector("loop:"))
        check(m && m->loopingMode() != MVMovieLoopingMode::None);
    else if (action == HXSelector("loopBackAndForth:"))
        check(m && m->loopingMode() == MVMovieLoopingMode::BackAndForth);
    else if (action == HXSelector("playSelectionOnly:"))
        check(m && m->playsSelectionOnly());
    else if (action == HXSelector("playAllFrames:"))
        check(m && m->playsAllFrames());
    else if (action == HXSelector("showSoundControls:")) {
        // The title says what choosing the item does: hide the controls while they show.
        auto services = MVPApplicationServices::shared();
        bool visible = m && m->hasAudio() && services && services->soundControlsVisible();
        item.setTitle(localized(visible ? "mvpHideSoundControls" : "mvpShowSoundControls"));
    } else if (action == HXSelector("fitToScreen:")) {
        item.setTitle(localized("mvpFitToScreen"));
        check(false);
    } else if (isOneOf(action, { "halfSize:", "normalSize:", "doubleSize:" }))
        check(false);
    // Enabling comes from validateUserInterfaceItem once the item's state and title are set.
    return validateUserInterfaceItem(item);
}

bool MVPWindowController::validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item)
{
    // Only the commands this controller answers are decided here; others keep their own validation.
    HXSelector action = item.action();
    // respondsToAction covers the handlers registered in registerActions; chapterSelected: has
    // none here but is still decided by validateAction.
    if (!respondsToAction(action) && action != HXSelector("chapterSelected:"))
        return HXWindowController::validateUserInterfaceItem(item);
    // Commands that do not depend on the movie stay usable.
    if (isOneOf(action, { "cascadeWindow:", "mutingChanged:", "flattenOption:", "tiltSaveOptions:" }))
        return true;
    return validateAction(action, menuState());
}
