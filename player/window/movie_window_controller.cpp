/*
 * Builds the player window in code and keeps it bound to its movie document. The registered
 * interface builder lays out the controls strip and the bevel and hands those views, the window
 * and the delegate role to the controller. windowDidLoad then nests the movie view in a background
 * view inside the bevel. syncToNewMovie rebinds the strip and the movie view, replaces the movie's
 * notification observers and runs syncToChangeInMovieContent, which follows editability, rate and
 * the document's user size. Sizing calls go through MVPMovieWindowControllerResizing, for which
 * the controller answers margins, sizes and the window, and the observer tokens are removed when
 * they are replaced and in the destructor.
 */
#include "player/window/movie_window_controller.h"

#include "core/preferences.h"
#include "document/movie_document.h"
#include "player/controls/movie_controls_view.h"
#include "player/controls/movie_volume_view.h"
#include "player/timeline/lcd_view.h"
#include "player/window/image_for_current_os.h"
#include "player/window/movie_view.h"
#include "player/window/movie_window_background_view.h"
#include "player/window/movie_window_bevel_view.h"
#include "player/window/resize_thumb_view.h"
#include "player/window/smile_view.h"

#include "platform/mvkit/notifications.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/interface_loading.h"

#include <algorithm>
#include <cmath>

namespace {

// The strip under the movie. The transport bar sits in the middle of it, but never over the volume at
// its left: in a narrow window (a small movie, a sound file) it moves right of the volume, or the right
// end of the volume slider would lie under the bar and take no clicks.
class MVPControlsStripView : public HXView {
public:
    using HXView::HXView;

    // Holds both views weakly and places the transport bar at once, so it is right before any
    // resize.
    void setVolumeAndTransport(
        const std::shared_ptr<HXView>& volume, const std::shared_ptr<HXView>& transport)
    {
        _volume = volume;
        _transport = transport;
        placeTransport();
    }

    void resizeSubviewsWithOldSize(HXSize oldSize) override
    {
        HXView::resizeSubviewsWithOldSize(oldSize);
        // Autoresizing recentres the bar through its flexible margins, so it is pushed right of
        // the volume again after each resize.
        placeTransport();
    }

private:
    static constexpr double kGap = 4;

    void placeTransport()
    {
        auto volume = _volume.lock();
        auto transport = _transport.lock();
        // Nothing is done when either view is gone or the bar is not a subview of this strip.
        if (!volume || !transport || transport->superview().get() != this)
            return;
        HXRect frame = transport->frame();
        double centred = std::floor((bounds().size.width - frame.size.width) / 2);
        // For example, a 350-wide strip with a 150-wide bar centres it at 100; if the volume's
        // right edge is at 120, the bar goes to 124.
        double x = std::max(centred, HXMaxX(volume->frame()) + kGap);
        if (frame.origin.x != x)
            transport->setFrameOrigin(HXMakePoint(x, frame.origin.y));
    }

    std::weak_ptr<HXView> _volume;
    std::weak_ptr<HXView> _transport;
};

} // namespace

// The player window, built in code: the bevel with the movie above the controls strip.
struct MVPMovieWindowInterface {
    static std::vector<std::shared_ptr<HXObject>> build(const std::shared_ptr<HXObject>& owner)
    {
        // The strip sits at y 0 and the bevel above it at y strip, so the window is the movie's
        // height plus the strip's.
        const double width = 350, movieHeight = 200, strip = MVPMovieWindowController::controlsStripHeight;
        auto window = std::make_shared<MVPMovieUIWindow>(HXMakeRect(0, 0, width, movieHeight + strip),
            HXTitledWindowMask | HXClosableWindowMask | HXMiniaturizableWindowMask | HXResizableWindowMask);
        window->setReleasedWhenClosed(false);
        window->setBackgroundColor(HXColor::colorWithCalibratedWhite(0.84, 1));
        auto content = window->contentView();

        auto controls = std::make_shared<MVPControlsStripView>(HXMakeRect(0, 0, width, strip));
        controls->setAutoresizingMask(HXViewWidthSizable | HXViewMaxYMargin);
        auto smile = std::make_shared<MVPSmileView>(HXMakeRect(0, 0, width, strip));
        smile->setAutoresizingMask(HXViewWidthSizable);
        // The smile view is added first and therefore lies behind the strip's other subviews.
        controls->addSubview(smile);
        // The time display across the top of the strip, the volume at the left, the transport bar in the
        // middle, the grow box in the corner; all in the window style.
        auto lcd = MVPLCDView::LCDViewWithFrame(HXMakeRect(10, 42, width - 20, 24));
        lcd->setAutoresizingMask(HXViewWidthSizable);
        lcd->setStyle(0);
        HXSize volumeSize = MVPMovieVolumeView::naturalSize(0);
        // Volume and transport start with no movie.
        auto volume = MVPMovieVolumeView::create(HXMakeRect(10, 13, volumeSize.width, volumeSize.height), std::shared_ptr<MVMovie>(), 0);
        volume->setAutoresizingMask(HXViewMaxXMargin);
        HXSize barSize = MVPMovieControlsView::naturalSize(0);
        auto transport = MVPMovieControlsView::create(
            HXMakeRect(std::floor((width - barSize.width) / 2), 1, barSize.width, barSize.height), std::shared_ptr<MVMovie>(), 0);
        transport->setAutoresizingMask(HXViewMinXMargin | HXViewMaxXMargin);
        auto thumb = std::make_shared<MVPResizeThumbView>(HXMakeRect(width - 15, 0, 15, 15));
        thumb->setAutoresizingMask(HXViewMinXMargin);
        for (auto& v : std::vector<std::shared_ptr<HXView>> { lcd, volume, transport, thumb })
            controls->addSubview(v);
        // This runs after the bar has been added, because placeTransport returns early while the
        // bar is not a subview.
        controls->setVolumeAndTransport(volume, transport);
        content->addSubview(controls);

        auto bevel = std::make_shared<MVPMovieWindowBevelView>(HXMakeRect(0, strip, width, movieHeight));
        bevel->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
        content->addSubview(bevel);

        // Only an MVPMovieWindowController owner receives the views, the window and the delegate
        // role; any other owner gets only the returned window.
        if (auto controller = std::dynamic_pointer_cast<MVPMovieWindowController>(owner)) {
            controller->_controls = controls;
            controller->_LCDView = lcd;
            controller->_movieVolumeView = volume;
            controller->_movieControlsView = transport;
            controller->_resizeThumb = thumb;
            controller->_bevelView = bevel;
            controller->setWindow(window);
            window->setDelegate(controller);
        }
        return { window };
    }
};

MVPMovieWindowController::MVPMovieWindowController()
    : MVPWindowController(MVPMovieWindowInterfaceName)
{
    // The builder is registered once, by the first controller; later controllers find it already
    // there.
    if (!HXInterfaceLoader::hasInterface(MVPMovieWindowInterfaceName))
        HXInterfaceLoader::registerInterface(MVPMovieWindowInterfaceName, &MVPMovieWindowInterface::build);
}

MVPMovieWindowController::~MVPMovieWindowController()
{
    // The observers' closures capture this, so their tokens are removed before the controller
    // goes.
    auto& center = HXNotificationCenter::defaultCenter();
    if (_naturalSizeObserver)
        center.removeObserver(_naturalSizeObserver);
    if (_keyLoopObserver)
        center.removeObserver(_keyLoopObserver);
    stopObservingMovie();
    unbindControlsStrip();
    if (auto view = movieView())
        view->setMovie(nullptr);
}

void MVPMovieWindowController::setDocument(const std::shared_ptr<HXDocument>& document)
{
    auto& center = HXNotificationCenter::defaultCenter();
    // The old document's observer is removed and its token zeroed before the switch, so the
    // destructor cannot remove it a second time.
    if (_naturalSizeObserver)
        center.removeObserver(_naturalSizeObserver);
    _naturalSizeObserver = 0;
    MVPWindowController::setDocument(document);
    if (auto doc = movieDocument()) {
        // Filtered on this document object: its natural-size changes recompute the aspect ratio.
        _naturalSizeObserver = center.addObserver(this, MVPMovieDocumentDidChangeNaturalSizeNotification, doc.get(),
            [this](const HXNotification&) { updateBackgroundViewAspectRatio(); });
        updateBackgroundViewAspectRatio();
    }
    // This returns early when the window is not loaded yet; windowDidLoad repeats it.
    syncToNewMovie();
}

void MVPMovieWindowController::windowDidLoad()
{
    auto w = window();
    auto view = std::make_shared<MVPMovieView>();
    _backgroundView = std::make_shared<MVPMovieWindowBackgroundView>();
    // The nesting is bevel, then background, then movie view. The background view must exist
    // before updateBackgroundViewAspectRatio, which skips otherwise.
    _bevelView->setContentView(_backgroundView);
    _backgroundView->setContentView(view);
    updateBackgroundViewAspectRatio();
    setMovieView(view);
    if (auto doc = document())
        view->setUndoManager(doc->undoManager());

    // The key view loop is rebuilt on a later update (see windowDidUpdate), not during this
    // notification.
    _keyLoopObserver = HXNotificationCenter::defaultCenter().addObserver(
        this, MVAKeyLoopChanged, w.get(), [this](const HXNotification&) { keyViewLoopChanged(); });
    // Placement is the controller's (remembered position or its own cascade), and the window is the
    // document's.
    setShouldCascadeWindows(false);
    setShouldCloseDocument(true);

    // The image is set only when one is found; the accessibility values are set either way.
    if (auto image = MVPImageByNameForCurrentOS("ResizeWindowThumb"))
        _resizeThumb->setImage(image);
    HXAccessibility::setOverrideValue(*_resizeThumb, HXAccessibilityGrowAreaRole, HXAccessibilityRoleAttribute);
    HXAccessibility::setOverrideValue(*_resizeThumb, "grow area", HXAccessibilityRoleDescriptionAttribute);
    HXAccessibility::setOverrideValue(*_resizeThumb, "", HXAccessibilityTitleAttribute);

    // Sized for its movie first: the cascade tells from the window's real height whether the next step
    // would still be on the screen, or starts again at the top left.
    syncToNewMovie();
    cascadeWindow();
    // The loop is rebuilt on the next windowDidUpdate.
    _keyViewLoopDirty = true;
}

void MVPMovieWindowController::showWindow(HXObject* sender)
{
    MVPWindowController::showWindow(sender);
    // The window is updated only once it has been loaded.
    if (isWindowLoaded())
        window()->update();
}

// ---- Binding to the movie ----

void MVPMovieWindowController::syncToNewMovie()
{
    MVPWindowController::syncToNewMovie();
    if (!isWindowLoaded())
        return;
    bindControlsStrip();
    if (auto view = movieView()) {
        view->setMovie(movie());
        if (auto doc = document())
            view->setUndoManager(doc->undoManager());
    }
    // Stopping first leaves only the current movie's two observers in _movieObservers.
    stopObservingMovie();
    observeMovie();
    // A movie that replaces another keeps its own proportions, not those of the one before.
    updateBackgroundViewAspectRatio();
    syncToChangeInMovieContent();
}

void MVPMovieWindowController::observeMovie()
{
    auto m = movie();
    if (!m)
        return;
    _movieObservers.push_back(HXNotificationCenter::defaultCenter().addObserver(
        this, MVMovieRateDidChangeNotification, m.get(), [this](const HXNotification& note) {
            // A missing rate parameter counts as rate 0.
            auto it = note.userInfo().find(MVMovieRateDidChangeNotificationParameter);
            movieRateDidChange(it == note.userInfo().end() ? 0.0f : float(it->second.realValue()));
        }));
    // The time display's editing follows the movie's editability at once, not only at the next edit.
    _movieObservers.push_back(HXNotificationCenter::defaultCenter().addObserver(
        this, MVMovieEditabilityDidChangeNotification, m.get(), [this](const HXNotification&) {
            movieEditabilityDidChange();
        }));
}

void MVPMovieWindowController::stopObservingMovie()
{
    for (auto token : _movieObservers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    _movieObservers.clear();
}

bool MVPMovieWindowController::editingAllowed() const
{
    auto m = movie();
    // Editing is allowed with no movie, with a non-MPEG movie, or when MPEG editing is enabled.
    return !m || !MVPMovieIsMPEG(*m) || MVPMPEGEditingEnabled();
}

void MVPMovieWindowController::syncToChangeInMovieContent()
{
    MVPWindowController::syncToChangeInMovieContent();
    if (!isWindowLoaded())
        return;
    // A movie view that is not in this window skips editability, rate and size.
    if (!isMovieViewDetached()) {
        movieEditabilityDidChange();
        if (auto m = movie())
            movieRateDidChange(m->rate());
        auto view = movieView();
        // During a live resize, the document's stored size is not applied, so it does not fight
        // the drag.
        if (auto doc = movieDocument(); doc && !(view && view->inLiveResize()))
            setMovieSize(doc->userSize(), 0, false);
    }
    synchronizeWindowTitleWithDocumentName();
}

void MVPMovieWindowController::updateBackgroundViewAspectRatio()
{
    auto doc = movieDocument();
    if (!doc || !_backgroundView)
        return;
    HXSize natural = doc->naturalSize();
    // A zero natural size, as for sound only, keeps the ratio already set.
    if (natural.width > 0 && natural.height > 0)
        _backgroundView->setAspectRatio(natural);
}

void MVPMovieWindowController::movieEditabilityDidChange()
{
    // The movie's own editability and the MPEG rule together: an MPEG movie stays read-only in the
    // time display unless the media keys allow its editing, whatever the movie says.
    auto m = movie();
    setEditable(m && m->isEditable() && editingAllowed());
}

void MVPMovieWindowController::setEditable(bool editable)
{
    // An unchanged value does not rebind the strip.
    if (editable == _editable)
        return;
    _editable = editable;
    bindControlsStrip();
}

void MVPMovieWindowController::movieRateDidChange(float rate)
{
    auto m = movie();
    // A movie with no tracks and no duration is stopped as soon as it gets any nonzero rate.
    if (m && m->trackCount() == 0 && !m->hasDuration() && rate != 0)
        m->stop();
}

// ---- Keyboard loop ----

void MVPMovieWindowController::windowDidUpdate(HXWindow& window)
{
    MVPWindowController::windowDidUpdate(window);
    // The loop is rebuilt once per update after it has been marked dirty, and then the mark is
    // cleared.
    if (_keyViewLoopDirty) {
        rebuildKeyViewLoop();
        _keyViewLoopDirty = false;
    }
}

void MVPMovieWindowController::flagsChanged(const HXEvent& event)
{
    // The movie and volume controls are updated before the base class sees the modifier change.
    updateMovieAndVolumeControls();
    MVPWindowController::flagsChanged(event);
}

void MVPMovieWindowController::stopWindowUpdates()
{
    _windowUpdatesStopped = true;
    // The time display is detached from the movie and rebuilt; startWindowUpdates reattaches it.
    if (_LCDView) {
        _LCDView->setMovie(nullptr);
        _LCDView->rebuild();
    }
}

void MVPMovieWindowController::startWindowUpdates()
{
    _windowUpdatesStopped = false;
    if (_LCDView) {
        _LCDView->setMovie(movie());
        _LCDView->rebuild();
    }
}

void MVPMovieWindowController::removeMovieViewFromWindow()
{
    auto w = window();
    auto view = movieView();
    // Whether the view had focus is recorded, so restoreMovieViewToWindow can give it back.
    _removedMovieViewWasFirstResponder = w && view && w->firstResponder() == view;
    if (_backgroundView)
        _backgroundView->setContentView(nullptr);
}

void MVPMovieWindowController::restoreMovieViewToWindow()
{
    auto w = window();
    auto view = movieView();
    if (!w || !view || !_backgroundView)
        return;
    _backgroundView->setContentView(view);
    // The loop is rebuilt before focus returns, and the flag is cleared whether or not it was set.
    rebuildKeyViewLoop();
    if (_removedMovieViewWasFirstResponder)
        w->makeFirstResponder(view);
    _removedMovieViewWasFirstResponder = false;
    w->display();
}

// ---- Sizing ----

void MVPMovieWindowController::fitToScreen(HXObject*)
{
    // Passing true makes a second call return to the saved frame.
    zoomWindow(true);
}

void MVPMovieWindowController::zoom(HXObject*)
{
    MVPMovieWindowControllerResizing::zoom();
}

HXSize MVPMovieWindowController::windowWillResize(HXWindow&, HXSize proposedFrameSize)
{
    return MVPMovieWindowControllerResizing::windowWillResize(proposedFrameSize);
}

void MVPMovieWindowController::windowDidResize(HXWindow& window)
{
    MVPWindowController::windowDidResize(window);
    MVPMovieWindowControllerResizing::windowDidResize();
}

std::optional<HXRect> MVPMovieWindowController::windowWillUseStandardFrame(HXWindow& window, HXRect)
{
    HXRect frame = window.frame();
    auto doc = movieDocument();
    HXSize natural = doc ? doc->naturalSize() : HXSize {};
    HXRect standard = windowFrameForMovieViewScreenFrame(HXMakeRect(0, 0, natural.width, natural.height));
    // The natural-size frame keeps the current left and top edges. For example, a frame at y 300
    // with height 400 has its top at 700, so a standard height of 350 gives y 350.
    return HXMakeRect(HXMinX(frame), HXMaxY(frame) - standard.size.height, standard.size.width, standard.size.height);
}

bool MVPMovieWindowController::isMovieViewDetached() const
{
    auto view = movieView();
    auto w = resizedWindow();
    // The view counts as detached when there is no view or no loaded window, or when it is in
    // another window.
    return !view || !w || view->window() != w;
}

MVPMovieWindowMargins MVPMovieWindowController::margins() const
{
    // Before the views exist, margins are zero.
    if (!_bevelView || !_controls)
        return {};
    return MVPMovieWindowMarginsForViews(*_bevelView, *_controls);
}

HXSize MVPMovieWindowController::minimumWindowContentSize() const
{
    // Before the strip exists, the minimum is 350 by the strip's built height.
    if (!_controls)
        return HXMakeSize(350, controlsStripHeight);
    return MVPMinimumWindowContentSizeForControlsStrip(*_controls);
}

HXSize MVPMovieWindowController::movieSize() const
{
    if (!_backgroundView)
        return {};
    // The background's content rect is returned in window coordinates, the same space as the
    // margins.
    return _backgroundView->convertSizeToView(_backgroundView->contentRect().size, nullptr);
}

std::shared_ptr<HXWindow> MVPMovieWindowController::resizedWindow() const
{
    // Gives null until the window is loaded, so the resizing code never loads it; const_cast
    // reaches the non-const window().
    return isWindowLoaded() ? const_cast<MVPMovieWindowController*>(this)->window() : nullptr;
}

HXSize MVPMovieWindowController::naturalSize() const
{
    auto doc = movieDocument();
    return doc ? doc->naturalSize() : HXSize {};
}

HXSize MVPMovieWindowController::userSize() const
{
    auto doc = movieDocument();
    return doc ? doc->userSize() : HXSize {};
}

void MVPMovieWindowController::setUserSize(const HXSize& size)
{
    if (auto doc = movieDocument())
        doc->setUserSize(size);
}

void MVPMovieWindowController::setPreservesAspectRatio(bool preserves)
{
    if (_backgroundView)
        _backgroundView->setPreservesAspectRatio(preserves);
}

bool MVPMovieWindowController::usesVisualContext() const
{
    auto doc = movieDocument();
    return doc && doc->usesVisualContext();
}

void MVPMovieWindowController::layoutBevelAboveControlsStrip()
{
    auto w = resizedWindow();
    if (!w || !_bevelView || !_controls)
        return;
    // The bevel spans from the strip's top to the content view's top and is set only when its
    // frame differs.
    HXRect frame = MVPBevelFrameAboveControlsStrip(_controls->frame(), w->contentView()->bounds());
    if (!(frame == _bevelView->frame()))
        _bevelView->setFrame(frame);
}
