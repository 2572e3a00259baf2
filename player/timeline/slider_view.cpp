/*
 * Builds the slider's parts (track, tick strip, selection markers and playhead) as subviews and
 * keeps only weak references to them. It routes presses, knob drags, Shift-drags, hover and drops
 * between those parts and the media source. The configuration setters only raise a flag. The
 * did-update observer that viewWillMoveToWindow installs then runs rebuild, which recreates the
 * parts from the current source, style and editing flag. A drop first passes through
 * draggingEntered and draggingUpdated, which place an indicator and set _dragPercent.
 * performDragOperation then hands a pasteboard and that percent to the source.
 */
#include "player/timeline/slider_view.h"

#include "core/preferences.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/application.h"
#include "platform/winkit/pasteboard.h"
#include "platform/winkit/window.h"
#include "player/timeline/slider_drag_indicator_view.h"
#include "player/timeline/slider_geometry.h"
#include "player/timeline/slider_media_source_protocol.h"
#include "player/timeline/slider_playhead_button.h"
#include "player/timeline/slider_rect_view.h"
#include "player/timeline/slider_selection_marker_button.h"
#include "player/timeline/slider_selection_ticks_view.h"

#include <algorithm>

namespace {

// This is the action of the track and of each knob; the constructor binds it to buttonClicked,
// which receives the sender.
const HXSelector kButtonClicked("buttonClicked:");
// Posted after every rebuild, with the window as object: the window's controller rebuilds its key loop.
constexpr const char* kKeyLoopChanged = "MVAKeyLoopChanged";

// A missing or hidden part never counts as hit, so hidden markers neither take presses nor shield
// the track beneath them.
bool contains(const std::shared_ptr<HXView>& view, HXPoint point)
{
    return view && !view->isHidden() && HXPointInRect(point, view->frame());
}

// Moves `view` to `origin`, redrawing where it was and where it is.
void moveKnob(HXView& slider, const std::shared_ptr<HXView>& view, HXPoint origin)
{
    if (!view)
        return;
    HXRect old = view->frame();
    // An unchanged origin returns without dirtying anything, so repeated updates at the same
    // percent cost no redraw.
    if (old.origin == origin)
        return;
    view->setFrameOrigin(origin);
    // The old frame is dirtied on the slider, because the knob's own setNeedsDisplay covers only
    // its new place.
    slider.setNeedsDisplayInRect(old);
    view->setNeedsDisplay(true);
}

// The first movie file among the pasteboard's file names, as a movie; null when there is none.
std::shared_ptr<MVMovie> movieFromFileNames(HXPasteboard& pasteboard)
{
    // Names the movie kit cannot open are skipped, and a file it claims but fails to load also
    // falls through to the next name.
    for (const auto& path : pasteboard.fileNames()) {
        if (!MVMovie::canInitWithFile(path))
            continue;
        if (auto movie = MVMovie::movieWithFile(path, nullptr))
            return movie;
    }
    return nullptr;
}

// This only checks that some file looks openable, without loading it. A drag can therefore be
// accepted that performDragOperation later refuses when no movie loads.
bool hasMovieFile(HXPasteboard& pasteboard)
{
    auto paths = pasteboard.fileNames();
    return std::any_of(
        paths.begin(), paths.end(), [](const std::string& path) { return MVMovie::canInitWithFile(path); });
}

} // namespace

MVPSliderView::MVPSliderView(HXRect frame, MVPSliderMediaSourceProtocol* source, unsigned style)
    : HXView(frame)
    , _style(style)
{
    setActionHandler(kButtonClicked, [this](HXObject* sender) { buttonClicked(sender); });
    // At construction, editing is off and no parts exist yet, so this stores the source and flags
    // a rebuild.
    setMediaSource(source);
    auto& center = HXNotificationCenter::defaultCenter();
    // Passing this view as the object limits the bounds and frame notifications to its own
    // changes.
    const HXView* self = this;
    _observers.push_back(center.addObserver(this, HXViewBoundsDidChangeNotification, self,
        [this](const HXNotification&) { frameOrBoundsDidChange(); }));
    _observers.push_back(center.addObserver(this, HXViewFrameDidChangeNotification, self,
        [this](const HXNotification&) { frameOrBoundsDidChange(); }));
    // The slider has no window yet, so every window's resize is heard.
    _observers.push_back(center.addObserver(this, HXWindowDidResizeNotification, window().get(),
        [this](const HXNotification&) { useTrackingRect(_editingEnabled); }));
    // A null object means a preference change from any poster reaches preferencesDidChange.
    _observers.push_back(center.addObserver(this, kPreferenceChangedNotification, nullptr,
        [this](const HXNotification&) { preferencesDidChange(); }));
}

MVPSliderView::~MVPSliderView()
{
    // The pending delayed hideSelection captures this, so it must not fire after destruction.
    cancelHideSelectionTimer();
    if (_trackingRectTag)
        removeTrackingRect(_trackingRectTag);
    auto& center = HXNotificationCenter::defaultCenter();
    // Every token taken in the constructor is removed, so no notification calls into a destroyed
    // view.
    for (auto token : _observers)
        center.removeObserver(token);
    if (_windowUpdateObserver)
        center.removeObserver(_windowUpdateObserver);
    unregisterDraggedTypes();
}

// ---- Configuration

void MVPSliderView::setMediaSource(MVPSliderMediaSourceProtocol* source)
{
    _mediaSource = source;
    // The parts hold the source too; they must not outlive it with a stale one until the rebuild.
    if (auto track = accessibilityTimeLineView())
        track->setMediaSource(source);
    if (auto ticks = selectionTicksView())
        ticks->setMediaSource(source);
    if (auto playhead = playHeadButton())
        playhead->setMediaSource(source);
    if (auto marker = selectionStartMarkerButton())
        marker->setMediaSource(source);
    if (auto marker = selectionEndMarkerButton())
        marker->setMediaSource(source);
    // Drag types come from the source, so they are registered again for the new one.
    if (_editingEnabled)
        registerDragTypes();
    setNeedsRebuild(true);
}

void MVPSliderView::setStyle(unsigned style)
{
    _style = style;
    setNeedsRebuild(true);
}

void MVPSliderView::setEditingEnabled(bool enabled)
{
    _editingEnabled = enabled;
    // Ticks and markers are built only with editing on, so the parts must be rebuilt.
    setNeedsRebuild(true);
    if (enabled)
        registerDragTypes();
    else
        unregisterDraggedTypes();
}

void MVPSliderView::registerDragTypes()
{
    // With no source, only file names are registered.
    std::vector<std::string> types;
    if (_mediaSource)
        types = _mediaSource->dragTypes();
    // Movie files dragged from the desktop go in like movies.
    types.push_back(HXFilenamesPboardType);
    registerForDraggedTypes(types);
}

void MVPSliderView::setNeedsRebuild(bool)
{
    _needsRebuild = true;
    // Asks for a window update so that the did-update observer runs rebuild soon. Without an
    // application, the flag waits for the next update or an explicit rebuild.
    if (HXApplication::hasSharedApplication())
        HXApplication::sharedApplication()->setWindowsNeedUpdate(true);
}

void MVPSliderView::viewWillMoveToWindow(HXWindow* newWindow)
{
    auto& center = HXNotificationCenter::defaultCenter();
    // The old window's observer is removed before the new window's is added, so at most one is
    // registered.
    if (_windowUpdateObserver) {
        center.removeObserver(_windowUpdateObserver);
        _windowUpdateObserver = 0;
    }
    if (newWindow) {
        _windowUpdateObserver = center.addObserver(
            this, HXWindowDidUpdateNotification, newWindow, [this](const HXNotification&) {
                // Window updates are frequent; when no rebuild is flagged, each costs just this
                // test.
                if (_needsRebuild)
                    rebuild();
            });
    }
}

void MVPSliderView::viewWillMoveToSuperview(HXView* newSuperview)
{
    // The old rectangle is dropped on any move. A rebuild, a frame or bounds change, or a window
    // resize puts one back while editing.
    useTrackingRect(false);
    // On removal from its superview, a pending fade is cancelled so it does not run on a detached
    // slider.
    if (!newSuperview && _hideSelectionTimerRunning)
        cancelHideSelectionTimer();
}

// ---- Rebuild

void MVPSliderView::rebuild()
{
    // The flag is cleared first, so a setter called during the rebuild flags another one.
    _needsRebuild = false;
    double width = bounds().size.width;
    // The parts need a shared target. shared_from_this requires the slider to be owned by a
    // shared_ptr already.
    auto self = std::static_pointer_cast<MVPSliderView>(shared_from_this());

    // Iterating a copy keeps the loop valid while each removal edits the live subview list.
    auto subviewsNow = subviews();
    for (auto& view : subviewsNow)
        view->removeFromSuperview();
    // The weak references are reset so that no accessor returns a part of the old build, even if
    // something else still holds it.
    _sliderRectView.reset();
    _selectionTicksView.reset();
    _playHeadButton.reset();
    _selectionStartMarkerButton.reset();
    _selectionEndMarkerButton.reset();
    _dragIndicatorView.reset();

    // Without a duration, no playhead, ticks or markers are built and the track does not scrub.
    bool hasDuration = _mediaSource && _mediaSource->hasDuration();
    auto track = MVPSliderRectView::sliderRectViewWithFrame(
        MVPSliderGeometry::trackFrame(width, _style), _mediaSource, _style);
    track->setAutoresizingMask(HXViewWidthSizable);
    track->setTarget(self);
    track->setAction(kButtonClicked);
    track->setEnableScrubbing(hasDuration);
    addSubview(track);
    _sliderRectView = track;

    if (_editingEnabled && hasDuration) {
        auto ticks = MVPSliderSelectionTicksView::sliderSelectionTicksViewWithFrame(
            MVPSliderGeometry::ticksFrame(width), _mediaSource);
        ticks->setAutoresizingMask(HXViewWidthSizable);
        addSubview(ticks);
        _selectionTicksView = ticks;

        // Both markers start at the origin; updateSelection below moves them to their percents.
        HXRect markerFrame { HXZeroPoint, MVPSliderGeometry::kMarkerSize };
        auto start = MVPSliderSelectionStartMarkerButton::sliderSelectionStartMarkerButtonWithFrame(
            markerFrame, _mediaSource);
        start->setTarget(self);
        start->setAction(kButtonClicked);
        addSubview(start);
        _selectionStartMarkerButton = start;
        auto end = MVPSliderSelectionEndMarkerButton::sliderSelectionEndMarkerButtonWithFrame(
            markerFrame, _mediaSource);
        end->setTarget(self);
        end->setAction(kButtonClicked);
        addSubview(end);
        _selectionEndMarkerButton = end;

        // Hidden while the mouse is away only when the user wants them hidden: nothing else would ever
        // show the ticks again, as the hover shows them only then.
        setSelectionHidden(hideSelectionIndicatorsPreference() && !mouseIsInside(), false);
        updateSelection();
    }

    if (hasDuration) {
        auto playhead = MVPSliderPlayheadButton::sliderPlayheadButtonWithFrame(
            HXRect { HXZeroPoint, MVPSliderGeometry::playheadSize(_style) }, _mediaSource, _style);
        playhead->setTarget(self);
        playhead->setAction(kButtonClicked);
        addSubview(playhead);
        _playHeadButton = playhead;
    }

    // The tracking rectangle and playhead are placed after the parts exist; updateCurrentTime
    // positions the playhead for the current time.
    useTrackingRect(_editingEnabled);
    updateCurrentTime();
    // Clears any selected knob, which would otherwise point at a part of the old build.
    selectButton(nullptr);
    setNeedsDisplay(true);

    if (auto w = window())
        HXNotificationCenter::defaultCenter().postNotificationName(kKeyLoopChanged, w.get());
}

// ---- Following the source

void MVPSliderView::updateCurrentTime()
{
    updatePlayhead();
    // The track is the accessibility element for the time, so assistive tools hear of each time
    // change.
    if (auto track = accessibilityTimeLineView())
        HXAccessibility::postNotification(*track, HXAccessibilityValueChangedNotification);
}

void MVPSliderView::updatePlayhead()
{
    auto playhead = playHeadButton();
    if (!playhead || !_mediaSource)
        return;
    moveKnob(*this, playhead,
        MVPSliderGeometry::playheadOrigin(bounds().size.width, _style, _mediaSource->currentTimePercent()));
}

void MVPSliderView::updateSelection()
{
    if (auto track = accessibilityTimeLineView())
        track->updateSelection();
    updateSelectionMarkers();
}

void MVPSliderView::updateLoadPercent()
{
    if (auto track = accessibilityTimeLineView())
        track->updateLoadPercent();
}

void MVPSliderView::updateSelectionMarkers()
{
    auto start = selectionStartMarkerButton();
    auto end = selectionEndMarkerButton();
    // This returns only when both markers are absent; moveKnob skips whichever one is null.
    if (!_mediaSource || (!start && !end))
        return;
    double width = bounds().size.width;
    moveKnob(
        *this, start, MVPSliderGeometry::startMarkerOrigin(width, _mediaSource->selectionStartPercent()));
    moveKnob(*this, end, MVPSliderGeometry::endMarkerOrigin(width, _mediaSource->selectionEndPercent()));
    // During a knob drag, visibility is left alone. The pointer may leave the bounds or the
    // selection may shrink to empty, and either would otherwise hide the markers being dragged.
    if (_isDragging)
        return;
    // The markers hide only with the preference on, no selection and the pointer outside. A
    // selection of 0.2..0.5 keeps them shown wherever the pointer is.
    bool hidden = hideSelectionIndicatorsPreference() && !_mediaSource->hasSelection() && !mouseIsInside();
    for (MVPSliderSelectionMarkerButton* marker : { static_cast<MVPSliderSelectionMarkerButton*>(start.get()),
             static_cast<MVPSliderSelectionMarkerButton*>(end.get()) }) {
        if (marker)
            marker->setSelectionHidden(hidden, false);
    }
}

std::shared_ptr<HXView> MVPSliderView::appendKeyViewsTo(const std::shared_ptr<HXView>& view)
{
    // A null `view` makes the first present knob the chain's start without linking anything to it;
    // with no knobs, `view` itself is returned.
    std::shared_ptr<HXView> last = view;
    for (std::shared_ptr<HXView> knob :
        { std::shared_ptr<HXView>(playHeadButton()), std::shared_ptr<HXView>(selectionStartMarkerButton()),
            std::shared_ptr<HXView>(selectionEndMarkerButton()) }) {
        if (!knob)
            continue;
        if (last)
            last->setNextKeyView(knob);
        last = knob;
    }
    return last;
}

// ---- Mouse

std::shared_ptr<HXView> MVPSliderView::hitTest(HXPoint point)
{
    // A hidden slider returns no hit, so presses fall through to views beneath.
    if (isHidden())
        return nullptr;
    auto superview = this->superview();
    // hitTest receives `point` in the superview's coordinates, while the parts' frames are in the
    // slider's.
    HXPoint local = convertPointFromView(point, superview.get());
    // The knobs lie over the track and the ticks: a press on one's visible part takes the knob (the
    // slider's own mouseDown), one beside them scrubs or moves the nearer end.
    bool onKnob = contains(playHeadButton(), local) || contains(selectionStartMarkerButton(), local)
        || contains(selectionEndMarkerButton(), local);
    auto track = accessibilityTimeLineView();
    // The track or ticks take the press only off the knobs. On a knob, or elsewhere in the bounds,
    // the slider itself is returned and its mouseDown looks up the knob.
    if (contains(track, local) && !onKnob)
        return track;
    auto ticks = selectionTicksView();
    if (contains(ticks, local) && !onKnob)
        return ticks;
    if (HXPointInRect(local, bounds()))
        return std::static_pointer_cast<HXView>(shared_from_this());
    return nullptr;
}

std::shared_ptr<HXButton> MVPSliderView::knobAt(HXPoint point) const
{
    // The playhead is checked first, so where it overlaps a marker the playhead wins.
    if (auto playhead = playHeadButton(); contains(playhead, point))
        return playhead;
    if (auto start = selectionStartMarkerButton(); contains(start, point))
        return start;
    if (auto end = selectionEndMarkerButton(); contains(end, point))
        return end;
    return nullptr;
}

void MVPSliderView::mouseDown(const HXEvent& event)
{
    auto knob = knobAt(convertPointFromView(event.locationInWindow(), nullptr));
    // A press beside every knob clears the selected knob and starts nothing.
    if (!knob) {
        selectButton(nullptr);
        return;
    }
    // Each press on a knob starts a new Shift-drag, which picks its own anchor.
    _shiftDragAnchor.reset();
    // Playback is paused for the drag; mouseUp unpauses.
    if (_mediaSource)
        _mediaSource->pause();
    selectButton(knob);
}

void MVPSliderView::mouseDragged(const HXEvent& event)
{
    // This is set before the checks, so updateSelectionMarkers leaves marker visibility alone
    // until mouseUp.
    _isDragging = true;
    auto selected = selectedButton();
    if (!selected || !_mediaSource)
        return;
    double x = convertPointFromView(event.locationInWindow(), nullptr).x;
    double p = MVPSliderGeometry::knobDragPercent(x, bounds().size.width);
    if (selected == std::static_pointer_cast<HXButton>(playHeadButton())) {
        // The selection first: with none, it grows from the time the knob was at when Shift came in.
        if (event.modifierFlags() & HXShiftKeyMask)
            _shiftDragAnchor.extend(*_mediaSource, p);
        _mediaSource->setCurrentTimePercent(p);
    } else if (selected == std::static_pointer_cast<HXButton>(selectionStartMarkerButton())) {
        // The start is clamped at the end marker: with the end at 0.6, a drag to 0.8 sets the
        // start and the current time to 0.6.
        double s = std::min(p, _mediaSource->selectionEndPercent());
        _mediaSource->setSelectionStartPercent(s);
        _mediaSource->setCurrentTimePercent(s);
    } else if (selected == std::static_pointer_cast<HXButton>(selectionEndMarkerButton())) {
        // The end is clamped at the start marker: with the start at 0.3, a drag to 0.1 sets the
        // end and the current time to 0.3.
        double e = std::max(p, _mediaSource->selectionStartPercent());
        _mediaSource->setSelectionEndPercent(e);
        _mediaSource->setCurrentTimePercent(e);
    }
}

void MVPSliderView::mouseUp(const HXEvent&)
{
    _isDragging = false;
    // Ends the Shift-drag so the next one picks its own anchor.
    _shiftDragAnchor.reset();
    if (_mediaSource)
        _mediaSource->unpause();
    if (auto track = accessibilityTimeLineView())
        HXAccessibility::postNotification(*track, HXAccessibilityValueChangedNotification);
}

void MVPSliderView::buttonClicked(HXObject* sender)
{
    auto track = accessibilityTimeLineView();
    // A null sender or the track's action deselects: a click on the track scrubs rather than
    // taking a knob.
    if (!sender || (track && sender == static_cast<HXObject*>(track.get()))) {
        selectButton(nullptr);
        return;
    }
    // Any other sender must be a button; anything else is ignored.
    auto* button = dynamic_cast<HXButton*>(sender);
    if (!button)
        return;
    selectButton(std::static_pointer_cast<HXButton>(button->shared_from_this()));
}

void MVPSliderView::selectButton(const std::shared_ptr<HXButton>& button)
{
    // The selection is held weakly, so a knob removed by a rebuild reads as none.
    _selectedButton = button;
    if (button) {
        // A knob pressed with the mouse takes the keys only as a click gives them to any button (with full
        // keyboard access); otherwise they stay with the movie, which answers Space, I and O.
        const HXEvent* event = HXApplication::sharedApplication()->currentEvent();
        bool pressed = event && event->type() == HXLeftMouseDown;
        // With no current event, or one that is not a left press, the knob takes first responder
        // without asking.
        if (auto w = window(); w && (!pressed || button->acceptsFirstResponderForMouseDown(*event)))
            w->makeFirstResponder(button);
    }
    if (!_mediaSource)
        return;
    // Selecting a marker moves the current time to that end of the selection.
    if (button && button == std::static_pointer_cast<HXButton>(selectionStartMarkerButton()))
        _mediaSource->setCurrentTimePercent(_mediaSource->selectionStartPercent());
    else if (button && button == std::static_pointer_cast<HXButton>(selectionEndMarkerButton()))
        _mediaSource->setCurrentTimePercent(_mediaSource->selectionEndPercent());
}

bool MVPSliderView::mouseIsInside() const
{
    auto w = window();
    if (!w)
        return false;
    // The pointer is read from the window rather than from an event, so this also works during a
    // rebuild or a preference change.
    HXPoint local = convertPointFromView(w->mouseLocationOutsideOfEventStream(), nullptr);
    return HXPointInRect(local, bounds());
}

bool MVPSliderView::hideSelectionIndicatorsPreference() const
{
    // The preference is read on each call, so a change applies at once.
    return MVPPreferences::preferences().preference(kGeneralHideSelectionIndicators).boolValue();
}

void MVPSliderView::preferencesDidChange()
{
    updateSelectionMarkers();
    // Ticks hidden by the hover come back once the user no longer wants the indicators hidden.
    auto ticks = selectionTicksView();
    // Ticks are only shown again here, never hidden. Turning the preference on leaves them visible
    // until the mouse next leaves.
    if (ticks && ticks->isHidden() && !hideSelectionIndicatorsPreference())
        ticks->setSelectionHidden(false, false);
}

void MVPSliderView::frameOrBoundsDidChange()
{
    // Knobs are re-placed at their percents for the new width, and the tracking rectangle is
    // replaced to cover the new bounds.
    updatePlayhead();
    updateSelectionMarkers();
    useTrackingRect(_editingEnabled);
}

// ---- Selection indicators

void MVPSliderView::setSelectionHidden(bool hidden, bool fade)
{
    if (auto ticks = selectionTicksView())
        ticks->setSelectionHidden(hidden, fade);
    // While a selection exists, this call leaves the markers as they are; the ticks follow in
    // either case.
    if (!_mediaSource || !_mediaSource->hasSelection())
        setSelectionMarkersHidden(hidden, fade);
}

void MVPSliderView::setSelectionMarkersHidden(bool hidden, bool fade)
{
    if (auto start = selectionStartMarkerButton())
        start->setSelectionHidden(hidden, fade);
    if (auto end = selectionEndMarkerButton())
        end->setSelectionHidden(hidden, fade);
    // A hidden marker must not stay selected, so any selected knob is cleared.
    if (hidden)
        selectButton(nullptr);
}

void MVPSliderView::hideSelection()
{
    // The timer has fired, so its flag is cleared before the fade starts.
    _hideSelectionTimerRunning = false;
    setSelectionHidden(true, true);
}

void MVPSliderView::cancelHideSelectionTimer()
{
    // Cancels by target and name, which matches the request that mouseExited registers.
    HXRunLoop::main().cancelPerformRequests(this, "hideSelection");
    _hideSelectionTimerRunning = false;
}

void MVPSliderView::mouseEntered(const HXEvent&)
{
    // With the preference off, hover changes nothing.
    if (!hideSelectionIndicatorsPreference())
        return;
    cancelHideSelectionTimer();
    auto w = window();
    // The indicators come back on hover only in the main window. In other windows the pending hide
    // is still cancelled, leaving them as they are.
    if (w && w->isMainWindow())
        setSelectionHidden(false, true);
}

void MVPSliderView::mouseExited(const HXEvent&)
{
    if (!hideSelectionIndicatorsPreference())
        return;
    // Cancelling first leaves a single pending hide, timed from the latest exit.
    cancelHideSelectionTimer();
    HXRunLoop::main().performAfterDelay(
        this, "hideSelection", kHideSelectionDelay, [this] { hideSelection(); });
    _hideSelectionTimerRunning = true;
}

void MVPSliderView::useTrackingRect(bool use)
{
    // The old rectangle is always removed first, so repeated calls never stack rectangles.
    if (_trackingRectTag) {
        removeTrackingRect(_trackingRectTag);
        _trackingRectTag = 0;
    }
    if (use)
        _trackingRectTag = addTrackingRect(
            bounds(), std::static_pointer_cast<HXResponder>(shared_from_this()), nullptr, false);
}

// ---- Drops

bool MVPSliderView::dragComesFromOwnTrack(const HXDraggingInfo& info) const
{
    auto track = accessibilityTimeLineView();
    // Compares the dragging source's pointer with this slider's track; the drop is treated as a
    // move only when they are the same.
    return track && info.draggingSource() == static_cast<HXDraggingSource*>(track.get());
}

void MVPSliderView::updateDragIndicator(HXPoint point)
{
    auto track = accessibilityTimeLineView();
    if (!track || !_mediaSource)
        return;
    HXRect t = track->frame();
    // Each candidate pairs an x with the percent a drop there inserts at. The track's left edge
    // (0) and right edge (1) are always candidates, and the markers are added only while editing
    // with a selection.
    std::vector<MVPSliderGeometry::DropCandidate> candidates { { t.origin.x, 0.0 } };
    if (auto playhead = playHeadButton())
        candidates.push_back({ playhead->frame().origin.x + 6, _mediaSource->currentTimePercent() });
    if (_editingEnabled && _mediaSource->hasSelection()) {
        if (auto start = selectionStartMarkerButton())
            candidates.push_back({ start->frame().origin.x + 8, _mediaSource->selectionStartPercent() });
        if (auto end = selectionEndMarkerButton())
            candidates.push_back({ end->frame().origin.x, _mediaSource->selectionEndPercent() });
    }
    candidates.push_back({ t.origin.x + t.size.width - 1, 1.0 });
    auto best = MVPSliderGeometry::nearestDropCandidate(candidates, point.x);
    // This percent is what performDragOperation inserts at.
    _dragPercent = best.percent;
    if (auto indicator = dragIndicatorView())
        indicator->setFrameOrigin({ best.x - 1, 4 });
}

unsigned MVPSliderView::draggingEntered(HXDraggingInfo& info)
{
    // Remembering the location lets the draggingUpdated call below skip moving the indicator
    // again.
    _lastDragLocation = info.draggingLocation();
    // Drops any indicator left from an earlier drag, so only one exists.
    removeDragIndicator();
    auto indicator = MVPSliderDragIndicatorView::sliderDragIndicatorViewWithFrame(
        HXRect { HXZeroPoint, MVPSliderGeometry::kDragIndicatorSize });
    _dragIndicatorView = indicator;
    updateDragIndicator(convertPointFromView(_lastDragLocation, nullptr));
    addSubview(indicator, true, nullptr);
    indicator->setNeedsDisplay(true);
    // The answer for this location (the location is remembered, so nothing moves again).
    return draggingUpdated(info);
}

unsigned MVPSliderView::draggingUpdated(HXDraggingInfo& info)
{
    HXPoint location = info.draggingLocation();
    // Only a changed location moves the indicator, dirtying its old frame as moveKnob does.
    if (!(location == _lastDragLocation)) {
        if (auto indicator = dragIndicatorView()) {
            HXRect old = indicator->frame();
            updateDragIndicator(convertPointFromView(location, nullptr));
            setNeedsDisplayInRect(old);
            indicator->setNeedsDisplay(true);
        }
        _lastDragLocation = location;
    }
    auto pasteboard = info.draggingPasteboard();
    // The drag is accepted when the pasteboard offers one of the source's types or an openable
    // file; with no source, only files count.
    bool takesIt = pasteboard
        && (!pasteboard
                 ->availableTypeFromArray(
                     _mediaSource ? _mediaSource->dragTypes() : std::vector<std::string> {})
                 .empty()
            || hasMovieFile(*pasteboard));
    if (!takesIt)
        return HXDragOperationNone;
    unsigned mask = info.draggingSourceOperationMask();
    // A move is offered only for a drag out of this slider's own track. Other drags are copied, or
    // refused when the source allows no copy.
    if ((mask & HXDragOperationMove) && dragComesFromOwnTrack(info))
        return HXDragOperationMove;
    if (mask & HXDragOperationCopy)
        return HXDragOperationCopy;
    return HXDragOperationNone;
}

void MVPSliderView::draggingExited(HXDraggingInfo&)
{
    removeDragIndicator();
}

void MVPSliderView::removeDragIndicator()
{
    if (auto indicator = dragIndicatorView()) {
        setNeedsDisplayInRect(indicator->frame());
        indicator->removeFromSuperview();
    }
    _dragIndicatorView.reset();
}

bool MVPSliderView::performDragOperation(HXDraggingInfo& info)
{
    unsigned mask = info.draggingSourceOperationMask();
    auto pasteboard = info.draggingPasteboard();
    // With neither copy nor move allowed, or no pasteboard or source, the drop is refused and the
    // indicator removed.
    if (!(mask & (HXDragOperationCopy | HXDragOperationMove)) || !pasteboard || !_mediaSource) {
        removeDragIndicator();
        return false;
    }
    bool move = (mask & HXDragOperationMove) && dragComesFromOwnTrack(info);
    std::shared_ptr<HXPasteboard> source = pasteboard;
    // The source's own types take precedence; files are read only when none of those types is on
    // the pasteboard.
    if (pasteboard->availableTypeFromArray(_mediaSource->dragTypes()).empty()) {
        // Movie files: their movie goes in as if it had been on the pasteboard.
        auto movie = movieFromFileNames(*pasteboard);
        if (!movie) {
            removeDragIndicator();
            return false;
        }
        // A private pasteboard carrying the movie lets insertMediaFromPasteboard treat a dropped
        // file like a pasted movie.
        source = HXPasteboard::pasteboardWithUniqueName();
        source->declareTypes({ HXMoviePboardType }, nullptr);
        source->setData(HXData(movie->movieFormatRepresentation()), HXMoviePboardType);
    }
    // A strong reference to self is held until concludeDragOperation releases it, so the slider
    // outlives whatever the insertion does to its owner.
    _selfDuringDrop = std::static_pointer_cast<HXView>(shared_from_this());
    _mediaSource->insertMediaFromPasteboard(*source, _dragPercent, move);
    removeDragIndicator();
    return true;
}

void MVPSliderView::concludeDragOperation(HXDraggingInfo&)
{
    // Releases the self-reference taken in performDragOperation.
    _selfDuringDrop.reset();
}
