/*
 * Drives an LCD-style movie status strip: a time readout (a plain time field in style 1, a
 * format-switching time code field otherwise), a timeline slider inside a scroll view, a chapter
 * pop-up, an equalizer and a scrolling status message. Movie notifications and repeating timers
 * refresh times cached in the media source, which the slider reads through a raw pointer. Changes
 * to structure only set a flag; the subviews are torn down and rebuilt at the window's next
 * update, and a pure layout function then places them. Timers run only while the view is in a
 * window with a movie, and the time and slider timers only while it plays.
 */
#include "player/timeline/lcd_view.h"

#include "core/preferences.h"
#include "document/lcd_movie_time.h"
#include "document/movie_document.h"
#include "document/time_code_media.h"
#include "player/controls/image_drawing.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/timer.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie_view.h"
#include "platform/mvkit/panorama/node.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/winkit/application.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Posted after every rebuild with the window as object; the window's controller rebuilds its key loop.
constexpr const char* kKeyLoopChangedNotification = "MVAKeyLoopChanged";
// The chapter notification the movie posts when it has chapters to tell.
constexpr const char* kChapterDidChangeNotification = "MVMovieChapterDidChangeNotification";

// The preroll error is narrowed to int16_t before it is compared, and this value fits in that
// range.
constexpr int64_t kUserCanceledError = -128;

// Both selectors are bound to handlers in the constructor; the chapter pop-up and the movie-time
// menu item send them to this view.
const HXSelector kChangeChapter("changeChapter:");
const HXSelector kToggleMovieTime("toggleMovieTime:");
// The time field menu's item that counts from the movie's start in chapter-clip mode: a tag no mode has.
constexpr long kMovieTimeItemTag = 100;

// Looks the key up in the main bundle with empty defaults; gives the menu titles and the live
// broadcast notices.
std::string localized(const char* key)
{
    return HXBundle::mainBundle()->localizedStringForKey(key, {}, {});
}

// Points into the notification's own user info, so it is valid only while the notification lives;
// callers treat null as 0 or an empty string.
const HXPropertyList* userInfoValue(const HXNotification& notification, const char* key)
{
    auto it = notification.userInfo().find(key);
    return it == notification.userInfo().end() ? nullptr : &it->second;
}

} // namespace

// ---- Creation and binding

std::shared_ptr<MVPLCDView> MVPLCDView::LCDViewWithFrame(
    HXRect frame, std::shared_ptr<MVMovie> movie, std::shared_ptr<MVMovieView> movieView)
{
    // The movie is set before the movie view; setMovie already binds the media source, and
    // setMovieView then hands the source its view.
    auto view = std::make_shared<MVPLCDView>(frame);
    view->setMovie(std::move(movie));
    view->setMovieView(std::move(movieView));
    return view;
}

// The media source exists before any movie is set, and it takes the view's editing flag so both
// begin alike.
MVPLCDView::MVPLCDView(HXRect frame)
    : HXView(frame)
    , _mediaSource(std::make_shared<MVPLCDMediaSource>())
{
    _mediaSource->setEditingEnabled(_editingEnabled);
    setPostsBoundsChangedNotifications(true);
    setPostsFrameChangedNotifications(true);
    auto& center = HXNotificationCenter::defaultCenter();
    // The view's own bounds and frame changes trigger a relayout; the handlers capture a raw this,
    // so the destructor must remove these tokens.
    for (const char* name : { HXViewBoundsDidChangeNotification, HXViewFrameDidChangeNotification })
        _ownObservers.push_back(center.addObserver(this, name, static_cast<const HXView*>(this),
            [this](const HXNotification&) { repositionSubviews(); }));
    setActionHandler(kChangeChapter, [this](HXObject* sender) { changeChapter(sender); });
    setActionHandler(kToggleMovieTime, [this](HXObject*) { setShowsMovieTime(!_showsMovieTime); });
}

// Every observer and timer callback here captures a raw this, so each one is removed or
// invalidated before the view goes.
MVPLCDView::~MVPLCDView()
{
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : _ownObservers)
        center.removeObserver(token);
    if (_windowUpdateObserver)
        center.removeObserver(_windowUpdateObserver);
    if (_timeCodeModeObserver)
        center.removeObserver(_timeCodeModeObserver);
    stopObservingMovie();
    for (auto* slot : { &_timeTimer, &_sliderTimeTimer, &_equalizerTimer, &_loadPercentTimer })
        setTimer(*slot, nullptr);
    // The slider may outlive the display (someone may hold it): it must not ask a source that is gone.
    if (_sliderView)
        _sliderView->setMediaSource(nullptr);
}

// Observers of the old movie are removed first, so none of its notifications arrives while the
// state derived from the movie is half reset.
void MVPLCDView::setMovie(std::shared_ptr<MVMovie> movie)
{
    stopObservingMovie();
    bool changed = movie != _movie;
    _movie = std::move(movie);
    _isVRMovie = _movie && queryHasVRController();
    _isPlaying = _movie && _movie->isPlaying();
    _isBuffering = false;
    // Chapter-clip mode needs both the movie's chapter mode and at least one chapter.
    _isChapterModeClip = _movie && queryChapterMode() == 1 && MVMovieHasChapters(*_movie);
    _mediaSource->setMovie(_movie, _isChapterModeClip);
    _mediaSource->setLoadPercent(1.0);
    // Zeroed so that updateMovieType sees any nonzero type as a change; a loading movie then
    // starts at 0 percent and may start its timer.
    _movieType = 0;
    updateMovieType();
    // A live broadcast is announced by the next edit's look at the type.
    if (_movieType == kLCDMovieTypeLiveBroadcast)
        _movieType = 0;
    checkForTimecodeTrack();
    // The timers follow the new _isPlaying: with no movie, or outside a window, all four stop.
    runMovieTimers(inWindowWithMovie());
    // The chapter is the one of the movie's time now: the times are taken first.
    cacheMovieTimes();
    if (_isChapterModeClip)
        cacheCurrentChapterTimes();
    cacheSelectionTimes();
    // A baseline: movieEdited asks for a rebuild when the source's hasDuration differs from it.
    _hasDuration = _mediaSource->hasDuration();
    // The baseline that followPlayingChapter and movieTimeChanged compare against to notice a new
    // chapter.
    _shownChapterIndex = currentChapterIndex();
    observeMovie();
    // Only a different movie pointer asks for a rebuild, so setMovie(_movie) rebinds state and
    // observers without one.
    if (changed)
        setNeedsRebuild(true);
}

// Without a movie the answer is the none mode, so chapter-clip mode cannot start.
int MVPLCDView::queryChapterMode() const
{
    return _movie ? MVMovieChapterMode(*_movie) : MVMovieChapterModeNone;
}

void MVPLCDView::setMovieView(std::shared_ptr<MVMovieView> movieView)
{
    _movieView = std::move(movieView);
    _mediaSource->setMediaView(_movieView);
}

std::shared_ptr<HXView> MVPLCDView::mediaView() const
{
    return _movieView;
}

// Style changes which subviews exist, so a real change asks for a rebuild.
void MVPLCDView::setStyle(unsigned style)
{
    if (style == _style)
        return;
    _style = style;
    setNeedsRebuild(true);
}

void MVPLCDView::setEqualizerEnabled(bool enabled)
{
    if (enabled == _equalizerEnabled)
        return;
    _equalizerEnabled = enabled;
    setNeedsRebuild(true);
}

// Editing needs no rebuild: the source and any slider take the flag directly.
void MVPLCDView::setEditingEnabled(bool enabled)
{
    if (enabled == _editingEnabled)
        return;
    _editingEnabled = enabled;
    _mediaSource->setEditingEnabled(enabled);
    if (_sliderView)
        _sliderView->setEditingEnabled(enabled);
}

// The last time code track in the movie's list becomes the time code track, or null when there is
// none.
void MVPLCDView::checkForTimecodeTrack()
{
    std::shared_ptr<MVTrack> track;
    if (_movie) {
        auto tracks = _movie->tracksOfMediaType(MVMediaTypeTimeCode);
        if (!tracks.empty())
            track = tracks.back();
    }
    setTimeCodeTrack(std::move(track));
}

// Each handler is registered for this movie's pointer only; the tokens are kept so that
// stopObservingMovie can remove them all.
void MVPLCDView::observeMovie()
{
    if (!_movie)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    const void* object = _movie.get();
    auto on = [&](const char* name, std::function<void(const HXNotification&)> handler) {
        _movieObservers.push_back(center.addObserver(this, name, object, std::move(handler)));
    };
    on(MVMovieRateDidChangeNotification, [this](const HXNotification& n) { movieRateChanged(n); });
    on(MVMovieTimeDidChangeNotification, [this](const HXNotification&) { movieTimeChanged(); });
    on(MVMovieEditedNotification, [this](const HXNotification&) { movieEdited(); });
    on(MVMovieSelectionDidChangeNotification, [this](const HXNotification&) { selectionChanged(); });
    on(kChapterDidChangeNotification, [this](const HXNotification&) { chapterChanged(); });
    on(MVMovieChapterListDidChangeNotification, [this](const HXNotification&) { chapterListChanged(); });
    on(MVMovieStatusStringPostedNotification, [this](const HXNotification& n) { statusStringPosted(n); });
    on(MVMoviePrerollCompleteNotification, [this](const HXNotification& n) { prerollComplete(n); });
    // A load state change may turn a loading movie into a complete one, or the reverse.
    on(MVMovieLoadStateDidChangeNotification, [this](const HXNotification&) { updateMovieType(); });
}

void MVPLCDView::stopObservingMovie()
{
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : _movieObservers)
        center.removeObserver(token);
    // Cleared so that a later observeMovie starts fresh and no token is removed twice.
    _movieObservers.clear();
}

// ---- Rebuild

void MVPLCDView::setNeedsRebuild(bool flag)
{
    // Only a flag and a request for window updates: several requests within one event collapse
    // into a single rebuild in windowDidUpdate.
    _needsRebuild = flag;
    if (auto app = HXApplication::sharedApplication())
        app->setWindowsNeedUpdate(true);
}

void MVPLCDView::windowDidUpdate()
{
    if (_needsRebuild)
        rebuild();
}

// The flag is cleared first; the mode of the old time code field is read before the field is
// dropped, so the chosen format survives the rebuild.
void MVPLCDView::rebuild()
{
    _needsRebuild = false;
    int mode = _timeCodeField ? _timeCodeField->timeCodeCell()->mode() : 0;

    // Keep the views alive until the new ones are in: a handler up the stack may be one of them.
    auto oldSubviews = subviews();
    for (auto& view : oldSubviews)
        view->removeFromSuperview();
    // The observer watched the old time code field; a new one is added for the new field below.
    if (_timeCodeModeObserver) {
        HXNotificationCenter::defaultCenter().removeObserver(_timeCodeModeObserver);
        _timeCodeModeObserver = 0;
    }
    // The slider may be held elsewhere and must stop reading the source before it is released.
    if (_sliderView)
        _sliderView->setMediaSource(nullptr);
    _scrollView.reset();
    _timeTextField.reset();
    _sliderView.reset();
    _chapterPopUpButton.reset();
    _timeCodeField.reset();
    _equalizerView.reset();
    _levels.reset();

    // A panorama gets no time readout and no slider; only the scroll view is built for its
    // messages.
    if (!_isVRMovie) {
        if (_style == 1) {
            _timeTextField = MVPTimeTextField::timeTextFieldWithFrame(
                HXMakeRect(0, 0, kLCDFSTimeWidth, kLCDFSTimeHeight), 1);
            addSubview(_timeTextField);
        } else {
            _timeCodeField = std::make_shared<MVPTimeCodeField>(HXZeroRect);
            _timeCodeField->setMovie(_movie);
            addSubview(_timeCodeField);
            // The menu is filled before a mode is chosen, so the formatter can pick among its
            // items.
            updateTimeCodeList();
            // A mode of 0 means there was no time code field before (first build, or a change from
            // style 1), so the defaults come from the time code track and the preferences.
            if (mode == 0) {
                setupTimeCodeFormat();
                mode = _timeCodeField->timeCodeCell()->mode();
            }
            // A drop-frame or non-drop-frame mode is reapplied only while a time code track
            // exists; otherwise the field keeps the mode setupTimeCodeFormat or the cell gave it.
            if (isValidFormat(mode))
                _timeCodeField->chooseFormatter(mode);
            // A mode chosen later counts from the same start as the one before it.
            _timeCodeModeObserver
                = HXNotificationCenter::defaultCenter().addObserver(this, MVPTimeCodeModeDidChange,
                    static_cast<const HXView*>(_timeCodeField.get()), [this](const HXNotification&) {
                        applyTimeReadoutRange();
                        repositionSubviews();
                    });
            if (_isChapterModeClip)
                cacheCurrentChapterTimes();
            applyTimeReadoutRange();
        }
    }

    // Fills the new readout at once rather than waiting for a timer tick.
    updateTime();

    if (!_isVRMovie) {
        // The slider gets a raw pointer to the source that this view owns, which is why it is
        // detached on rebuild and in the destructor.
        _sliderView = MVPSliderView::sliderViewWithFrame(HXZeroRect, _mediaSource.get(), _style);
        _sliderView->setEditingEnabled(_editingEnabled);
    }

    // The width is left at 0 here; repositionSubviews sets it. Only a time code field moves the
    // scroll view by an x offset.
    HXRect scrollFrame = _style == 1 ? HXMakeRect(0, 0, 0, kLCDFSScrollViewHeight)
        : _timeCodeField ? HXMakeRect(kLCDScrollViewXOffset, kLCDScrollViewYOffset, 0, kLCDScrollViewHeight)
                         : HXMakeRect(0, kLCDScrollViewYOffset, 0, kLCDScrollViewHeight);
    // For a panorama the slider is null and the scroll view only shows messages.
    _scrollView = MVPScrollView::scrollViewWithFrame(scrollFrame, _sliderView, _style);
    addSubview(_scrollView);
    // A panorama's display names the node in view (each later node change posts its name as a status).
    if (_isVRMovie && _movie)
        if (auto node = _movie->currentNode())
            showMessage(true, node->name(), false);

    // The pop-up exists only in styles 0 and 1 and only for movies that have chapters.
    if (!_isVRMovie && _movie && MVMovieHasChapters(*_movie) && _style <= 1) {
        _chapterPopUpButton = MVPChapterPopUpButton::chapterPopUpButtonWithFrame(HXZeroRect, _style);
        // shared_from_this needs this view to be owned by a shared_ptr, as LCDViewWithFrame
        // arranges.
        _chapterPopUpButton->setTarget(shared_from_this());
        _chapterPopUpButton->setAction(kChangeChapter);
        addSubview(_chapterPopUpButton);
        updateChapterList();
    }

    // The equalizer appears only in style 0, and only when the movie's playback offers one.
    if (_style == 0 && _equalizerEnabled && _movie && queryHasEqualizer()) {
        if (queryNumberOfEqualizerBandLevels() != kLCDEqualizerNumberOfBandLevels)
            querySetNumberOfEqualizerBandLevels(kLCDEqualizerNumberOfBandLevels);
        // Capped at 255 because the equalizer view takes its channel count as a uint8_t.
        unsigned channels = std::min(queryNumberOfEqualizerDeviceChannels(), 255u);
        MVAudioFrequencyLevels levels;
        levels.numberOfChannels = channels;
        levels.numberOfBandLevels = kLCDEqualizerNumberOfBandLevels;
        // A flat buffer, channel after channel: with 2 channels and B bands it holds 2B floats,
        // and channel c, band b sits at c*B+b.
        levels.levels.assign(size_t(channels) * kLCDEqualizerNumberOfBandLevels, 0.0f);
        _levels = std::move(levels);
        _equalizerView = MVPEqualizerView::equalizerViewWithFrame(
            HXMakeRect(0, kLCDEqualizerYOffset, kLCDEqualizerWidth, kLCDEqualizerHeight));
        _equalizerView->setNumberOfChannels(uint8_t(channels), uint8_t(kLCDEqualizerNumberOfBandLevels));
        addSubview(_equalizerView);
        updateEqualizer();
    }

    repositionSubviews();
    setNeedsDisplay(true);
    // Sent after every rebuild, because the set of key views has changed.
    if (auto w = window())
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(kKeyLoopChangedNotification, static_cast<const void*>(w.get())));
    // Run again because the time interval depends on which field exists, the slider interval on
    // its width, and the equalizer timer on _levels.
    runMovieTimers(inWindowWithMovie());
}

// ---- Layout

MVPLCDView::Layout MVPLCDView::layout(const LayoutInput& input)
{
    // A pure function of its input. In style 0 with a 300-point width at x 0 and an equalizer: the
    // margins leave x 2 and width 296, the equalizer goes at x 251, and 247 points remain for the
    // rest.
    Layout out;
    HXRect r = input.bounds;
    // Style 1 has no side margins; the other styles keep 2 points on each side.
    if (input.style != 1) {
        r.origin.x += 2;
        r.size.width -= 4;
    }
    if (input.equalizer) {
        out.equalizer = HXMakeRect(
            r.origin.x + r.size.width - 47, kLCDEqualizerYOffset, kLCDEqualizerWidth, kLCDEqualizerHeight);
        r.size.width -= 49;
    }
    if (input.style == 1) {
        // In style 1 the time text field takes the right 50 points.
        if (input.timeTextField) {
            out.timeTextField
                = HXMakeRect(r.origin.x + r.size.width - 50, 0, kLCDFSTimeWidth, kLCDFSTimeHeight);
            r.size.width -= 50;
        }
    } else if (input.timeCodeNaturalWidth) {
        double w = std::min(kLCDTimeCodeWidthMax, std::floor(*input.timeCodeNaturalWidth));
        out.timeCodeField = HXMakeRect(r.origin.x + 1, kLCDTimeCodeYOffset, w, kLCDTimeCodeHeight);
        r.origin.x += w + 4;
        r.size.width -= w + 4;
    }
    if (input.chapterNaturalWidth) {
        double n = *input.chapterNaturalWidth;
        // In style 1 the pop-up takes its full natural width at the right.
        if (input.style == 1) {
            out.chapterPopUpButton = HXMakeRect(r.origin.x + r.size.width - n, 0, n, kLCDFSChapterHeight);
            r.size.width -= n;
        } else {
            // The scroll view keeps its minimum before the pop-up shrinks; a pop-up never gets a
            // negative width.
            double w
                = std::max(0.0, std::min({ n, r.size.width - kLCDScrollViewWidthMin, kLCDChapterWidthMax }));
            out.chapterPopUpButton
                = HXMakeRect(r.origin.x + r.size.width - w - 3, kLCDChapterYOffset, w, kLCDChapterHeight);
            // The 6 points are 3 on the right of the pop-up and 3 between the scroll view and the
            // pop-up.
            r.size.width -= w + 6;
        }
    }
    // Clamped at 0, so a view narrower than its fixed parts gives the scroll view no width rather
    // than a negative one.
    if (input.scrollView) {
        out.scrollView = input.style == 1
            ? HXMakeRect(r.origin.x, 0, std::max(0.0, r.size.width), kLCDFSScrollViewHeight)
            : HXMakeRect(
                r.origin.x, kLCDScrollViewYOffset, std::max(0.0, r.size.width - 1), kLCDScrollViewHeight);
    }
    return out;
}

// Collects which subviews exist, along with the natural widths of the field and the pop-up, feeds
// them to layout, and applies only the frames of views that exist.
void MVPLCDView::repositionSubviews()
{
    LayoutInput input;
    input.bounds = bounds();
    input.style = _style;
    input.equalizer = _equalizerView != nullptr;
    input.timeTextField = _timeTextField != nullptr;
    if (_timeCodeField)
        input.timeCodeNaturalWidth = double(_timeCodeField->naturalWidth());
    if (_chapterPopUpButton)
        input.chapterNaturalWidth = _chapterPopUpButton->naturalWidth();
    input.scrollView = _scrollView != nullptr;
    Layout l = layout(input);
    if (_equalizerView)
        _equalizerView->setFrame(l.equalizer);
    if (_timeTextField)
        _timeTextField->setFrame(l.timeTextField);
    if (_timeCodeField)
        _timeCodeField->setFrame(l.timeCodeField);
    if (_chapterPopUpButton)
        _chapterPopUpButton->setFrame(l.chapterPopUpButton);
    if (_scrollView)
        _scrollView->setFrame(l.scrollView);
    setNeedsDisplay(true);
}

// Chains the time code field, the slider's own key views, then the chapter pop-up after previous,
// which may be null, and returns the last one so the caller can continue the chain.
std::shared_ptr<HXView> MVPLCDView::appendKeyViewsTo(const std::shared_ptr<HXView>& previous)
{
    std::shared_ptr<HXView> last = previous;
    auto link = [&last](const std::shared_ptr<HXView>& view) {
        if (last)
            last->setNextKeyView(view);
        last = view;
    };
    if (_timeCodeField)
        link(_timeCodeField);
    if (_sliderView)
        last = _sliderView->appendKeyViewsTo(last);
    if (_chapterPopUpButton)
        link(_chapterPopUpButton);
    return last;
}

// ---- Timers

void MVPLCDView::setTimer(std::shared_ptr<HXTimer>& slot, std::shared_ptr<HXTimer> timer)
{
    // Invalidates the old timer before replacing it, so no two timers ever fill one slot.
    if (slot)
        slot->invalidate();
    slot = std::move(timer);
}

// Scheduled in the event-tracking mode too, so the readouts keep moving during mouse tracking.
std::shared_ptr<HXTimer> MVPLCDView::scheduleRepeating(double interval, void (MVPLCDView::*action)())
{
    return HXTimer::scheduledTimer(interval, true, [this, action](HXTimer&) { (this->*action)(); },
        { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode });
}

// With run false all four timers stop; with run true each timer starts or stops depending on
// _isPlaying.
void MVPLCDView::runMovieTimers(bool run)
{
    if (!run) {
        for (auto* slot : { &_timeTimer, &_sliderTimeTimer, &_equalizerTimer, &_loadPercentTimer })
            setTimer(*slot, nullptr);
        return;
    }
    runTimeTimer(_isPlaying);
    runSliderTimeTimer(_isPlaying);
    runEqualizerTimer(_isPlaying);
    // The load timer is started here only for a loading movie that has not finished; it is never
    // stopped here.
    if (_movieType == kLCDMovieTypeLoading && loadPercent() < 1.0)
        runLoadPercentTimer(true);
}

// Stopping does one last update, so the readout shows the time where playback stopped.
void MVPLCDView::runTimeTimer(bool run)
{
    if (run) {
        setTimer(_timeTimer,
            scheduleRepeating(_timeCodeField ? kLCDTimeTimerInterval : kLCDFSTimeTimerInterval,
                &MVPLCDView::timeTimerFired));
        return;
    }
    setTimer(_timeTimer, nullptr);
    updateTime();
}

void MVPLCDView::runSliderTimeTimer(bool run)
{
    // A slider timer without a duration would have nothing to move along, so it needs one.
    if (run && _mediaSource->hasDuration()) {
        setTimer(
            _sliderTimeTimer, scheduleRepeating(sliderTimerInterval(), &MVPLCDView::sliderTimeTimerFired));
        return;
    }
    setTimer(_sliderTimeTimer, nullptr);
    updateSliderTime();
}

void MVPLCDView::runEqualizerTimer(bool run)
{
    // Stopping calls updateEqualizer, which clears the bars once the movie is no longer playing.
    if (run && _levels) {
        setTimer(
            _equalizerTimer, scheduleRepeating(kLCDEqualizerTimerInterval, &MVPLCDView::updateEqualizer));
        return;
    }
    setTimer(_equalizerTimer, nullptr);
    updateEqualizer();
}

void MVPLCDView::runLoadPercentTimer(bool run)
{
    if (run) {
        setTimer(_loadPercentTimer,
            scheduleRepeating(kLCDSliderLoadPercentTimerInterval, &MVPLCDView::updateLoadPercent));
        return;
    }
    setTimer(_loadPercentTimer, nullptr);
    updateLoadPercent();
}

// One tick for each point of slider width: 600 seconds over 300 points gives 2 seconds, and 10
// seconds over 500 points gives 0.02, raised to the minimum if that is larger.
double MVPLCDView::sliderTimerInterval() const
{
    double seconds = 0;
    if (!MVGetTimeInterval(_mediaSource->duration(), &seconds) || !std::isfinite(seconds))
        return kLCDSliderTimeDefaultTimerInterval;
    // The slider's width is used, or the scroll view's when there is no slider.
    double width = _sliderView ? _sliderView->frame().size.width
        : _scrollView          ? _scrollView->frame().size.width
                               : 0;
    // A slider not laid out yet has no points to move over: the playhead moves at the default pace.
    if (width < 1)
        return kLCDSliderTimeDefaultTimerInterval;
    return std::max(kLCDSliderTimeMinimumTimerInterval, seconds / width);
}

// The chapter is checked first, so a chapter crossing updates the clip range before the time is
// cached and shown.
void MVPLCDView::timeTimerFired()
{
    followPlayingChapter();
    cacheMovieTimes();
    updateTime();
}

void MVPLCDView::sliderTimeTimerFired()
{
    followPlayingChapter();
    cacheMovieTimes();
    updateSliderTime();
}

// A playing movie passes from chapter to chapter without a jump in its time: the chapter pop-up and, in
// chapter-clip mode, the timeline's range follow it here.
void MVPLCDView::followPlayingChapter()
{
    if ((_chapterPopUpButton || _isChapterModeClip) && currentChapterIndex() != _shownChapterIndex)
        chapterChanged();
}

// ---- Cached state

void MVPLCDView::cacheMovieTimes()
{
    _mediaSource->cacheMovieTimes();
}

void MVPLCDView::cacheSelectionTimes()
{
    _mediaSource->cacheSelectionTimes();
}

void MVPLCDView::cacheCurrentChapterTimes()
{
    _mediaSource->cacheCurrentChapterTimes();
    applyTimeReadoutRange();
}

// The chapter's start in chapter-clip mode unless the whole movie's time is asked for; otherwise
// 0, in the movie's scale or in 600 without a movie.
MVTime MVPLCDView::timeReadoutStart() const
{
    if (_isChapterModeClip && !_showsMovieTime)
        return _mediaSource->timeStart();
    return MVMakeTime(0, _movie ? _movie->timeScale() : 600);
}

void MVPLCDView::applyTimeReadoutRange()
{
    if (!_timeCodeField)
        return;
    // 64-bit counts: long chapters at fine time scales keep their true ends. The whole movie has no
    // maximum of the field's own: the movie keeps a time within itself.
    if (_isChapterModeClip && !_showsMovieTime) {
        MVTime start = _mediaSource->timeStart();
        // In one scale, a start of 1200 and a duration of 600 give an origin of 1200 and a maximum
        // of 1800.
        MVTime end = MVTimeIncrement(start, _mediaSource->duration());
        _timeCodeField->setTimeOrigin(start.timeValue);
        _timeCodeField->setTimeMaximum(end.timeValue);
    } else {
        _timeCodeField->setTimeOrigin(0);
        _timeCodeField->setTimeMaximum(0);
    }
}

// The menu checkmark is kept in step. The range is set before the time is updated, and layout runs
// last because the readout's width may change.
void MVPLCDView::setShowsMovieTime(bool flag)
{
    if (flag == _showsMovieTime)
        return;
    _showsMovieTime = flag;
    if (_timeCodeField)
        if (auto menu = _timeCodeField->menu())
            if (auto item = menu->itemWithTag(kMovieTimeItemTag))
                item->setState(flag ? HXOnState : HXOffState);
    applyTimeReadoutRange();
    updateTime();
    repositionSubviews();
}

void MVPLCDView::updateLoadPercent()
{
    int64_t loaded = 0;
    int64_t duration = 0;
    if (_movie) {
        // Floored into the movie's own scale, so it counts in the same units as durationValue. For
        // example, 300 loaded of 1200 gives 0.25.
        loaded = MVTimeInScaleFloor(_movie->maxTimeLoaded(), _movie->timeScale()).timeValue;
        duration = _movie->durationValue();
    }
    // The whole 64-bit count: a long movie's fraction neither wraps nor stays below its end.
    double percent = duration > 0 ? std::clamp(double(loaded) / double(duration), 0.0, 1.0) : 1.0;
    _mediaSource->setLoadPercent(percent);
    // Once everything is loaded the timer stops; runLoadPercentTimer(false) then calls this again
    // with no timer, which updates the slider. A duration of 0 counts as fully loaded.
    if (_loadPercentTimer && loaded >= duration)
        runLoadPercentTimer(false);
    else
        sliderUpdateLoadPercent();
}

// Without a movie the type is 0.
unsigned MVPLCDView::queryMovieType() const
{
    if (!_movie)
        return 0;
    return unsigned(_movie->movieType());
}

// Acts only on a change. A loading movie starts at 0 percent with its timer running; any other
// type shows as fully loaded and stops the timer without the final update.
void MVPLCDView::updateMovieType()
{
    unsigned type = queryMovieType();
    if (type == _movieType)
        return;
    _movieType = type;
    if (type == kLCDMovieTypeLoading) {
        _mediaSource->setLoadPercent(0);
        if (inWindowWithMovie())
            runLoadPercentTimer(true);
    } else {
        _mediaSource->setLoadPercent(1.0);
        if (_loadPercentTimer)
            setTimer(_loadPercentTimer, nullptr);
    }
    sliderUpdateLoadPercent();
}

// Returns a 1-based chapter index, or 0 with no movie or no chapters. The first chapter counts
// even before its start. With starts at 0, 10 and 20 seconds and the time at 15, the result is 2.
int MVPLCDView::currentChapterIndex() const
{
    if (!_movie)
        return 0;
    auto chapters = MVMovieChapters(*_movie);
    MVTime now = MVPLCDMovieCurrentTime(*_movie);
    int index = 0;
    for (size_t i = 0; i < chapters.size(); ++i)
        if (i == 0 || MVTimeCompare(now, chapters[i].startTime) >= 0)
            index = int(i) + 1;
    return index;
}

// The index is 1-based like the pop-up's tags; an index outside the list is ignored.
void MVPLCDView::setCurrentChapterIndex(int index)
{
    if (!_movie)
        return;
    auto chapters = MVMovieChapters(*_movie);
    if (index < 1 || size_t(index) > chapters.size())
        return;
    _movie->setCurrentTime(chapters[size_t(index) - 1].startTime);
}

// ---- Equalizer queries, answered by the movie's playback

namespace {

// Only a playback bound to this very movie is used; otherwise every equalizer query answers no or
// 0 and the setter does nothing.
std::shared_ptr<MVMoviePlayback> playbackOf(const std::shared_ptr<MVMovie>& movie)
{
    if (!movie)
        return nullptr;
    auto playback = MVMoviePlayback::existingPlaybackForMovie(movie.get());
    return playback && playback->movie() == movie ? playback : nullptr;
}

} // namespace

bool MVPLCDView::queryHasEqualizer() const
{
    auto playback = playbackOf(_movie);
    return playback && playback->hasEqualizer();
}

unsigned MVPLCDView::queryNumberOfEqualizerDeviceChannels() const
{
    auto playback = playbackOf(_movie);
    // A negative count from the playback becomes 0.
    return playback ? unsigned(std::max(0, playback->numberOfEqualizerDeviceChannels())) : 0;
}

unsigned MVPLCDView::queryNumberOfEqualizerBandLevels() const
{
    auto playback = playbackOf(_movie);
    return playback ? unsigned(std::max(0, playback->numberOfEqualizerBandLevels())) : 0;
}

void MVPLCDView::querySetNumberOfEqualizerBandLevels(unsigned bands)
{
    if (auto playback = playbackOf(_movie))
        playback->setNumberOfEqualizerBandLevels(int(bands));
}

// Each buffer has its own stride. With 2 channels of 8 bands here and 1 channel of 10 bands in the
// playback, only channel 0, bands 0 to 7, are copied, and channel 1 keeps its old values.
void MVPLCDView::queryEqualizerBandLevels(MVAudioFrequencyLevels& levels) const
{
    auto playback = playbackOf(_movie);
    if (!playback)
        return;
    MVAudioFrequencyLevels now = playback->equalizerBandLevels();
    // Copy band by band what both have; the rest stays as it was.
    unsigned channels = std::min(levels.numberOfChannels, now.numberOfChannels);
    unsigned bands = std::min(levels.numberOfBandLevels, now.numberOfBandLevels);
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned b = 0; b < bands; ++b) {
            size_t from = size_t(c) * now.numberOfBandLevels + b;
            size_t to = size_t(c) * levels.numberOfBandLevels + b;
            if (from < now.levels.size() && to < levels.levels.size())
                levels.levels[to] = now.levels[from];
        }
}

// ---- Readouts

void MVPLCDView::updateTime()
{
    // Style 1 shows the time from the readout's start: with a chapter that starts at 30 seconds
    // and a time of 45 seconds, it shows 15 seconds. The time code field reads its time through
    // its own movie and origin.
    if (_style == 1 && _timeTextField) {
        _timeTextField->setTime(MVTimeDecrement(_mediaSource->currentTime(), timeReadoutStart()));
        return;
    }
    if (_timeCodeField)
        _timeCodeField->updateTimeString();
}

void MVPLCDView::updateSliderTime()
{
    if (_sliderView)
        _sliderView->updateCurrentTime();
}

// The slider shows a selection only while editing is enabled.
void MVPLCDView::updateSliderSelection()
{
    if (_editingEnabled && _sliderView)
        _sliderView->updateSelection();
}

// The cell can be edited when there is a time code track or any enabled visual track.
bool MVPLCDView::shouldDisplayTimecode() const
{
    if (_timeCode)
        return true;
    if (!_movie)
        return false;
    // The first enabled track with a visual characteristic.
    for (const auto& track : _movie->tracks())
        if (track->isEnabled() && track->isVisual())
            return true;
    return false;
}

// The menu is rebuilt from scratch each call, and each item's tag is the formatter mode it
// selects: 1 standard; 2 or 3 by the track's drop-frame flag; 4 frame numbers with a time code
// track; 5 frame numbers without one.
void MVPLCDView::updateTimeCodeList()
{
    if (!_timeCodeField)
        return;
    auto cell = _timeCodeField->timeCodeCell();
    cell->setEditable(shouldDisplayTimecode());
    _timeCodeField->removeAllItems();
    if (auto menu = _timeCodeField->menu()) {
        auto add = [&menu](int mode, const char* key) {
            auto item = std::make_shared<HXMenuItem>(localized(key), HXSelector(), "");
            item->setTag(mode);
            menu->addItem(item);
            return item;
        };
        add(1, "mvpLCDTimeCodeStandard");
        if (_timeCode) {
            auto definition = MVTimeCodeMedia(_timeCode).definition();
            bool dropFrame = definition && (definition->flags & MVTimeCodeDropFrameFlag);
            // Only the one mode that matches the track appears, which agrees with isValidFormat.
            auto item = dropFrame ? add(3, "mvpLCDTimeCodeDropFrame") : add(2, "mvpLCDTimeCodeNonDropFrame");
            item->setEnabled(true);
            add(4, "mvpLCDTimeCodeFrameNumber");
        } else {
            add(5, "mvpLCDTimeCodeFrameNumber");
        }
        // In chapter-clip mode the readout counts within the chapter; this item counts the whole movie.
        if (_isChapterModeClip) {
            menu->addItem(HXMenuItem::separatorItem());
            auto item = add(int(kMovieTimeItemTag), "mvpLCDTimeFromMovieStart");
            // The cell takes every item it is given as a mode; this one toggles the readout's start.
            item->setTarget(shared_from_this());
            item->setAction(kToggleMovieTime);
            item->setState(_showsMovieTime ? HXOnState : HXOffState);
        }
    }
    // The formatters are flushed because the list of modes changed, and layout runs because the
    // field's natural width may change.
    _timeCodeField->flushFormatterCache();
    repositionSubviews();
}

// Without time code the standard mode is used. With time code but the preference off, the cell
// keeps its mode; otherwise the drop-frame flag picks mode 3 over 2.
void MVPLCDView::setupTimeCodeFormat()
{
    if (!_timeCodeField)
        return;
    if (!_timeCode) {
        _timeCodeField->chooseFormatter(1);
        return;
    }
    if (!MVPPreferences::preferences().preference(kGeneralPreferenceShowTimeCode).boolValue())
        return;
    auto definition = MVTimeCodeMedia(_timeCode).definition();
    bool dropFrame = definition && (definition->flags & MVTimeCodeDropFrameFlag);
    _timeCodeField->chooseFormatter(dropFrame ? 3 : 2);
}

bool MVPLCDView::isValidFormat(int mode) const
{
    if (mode == 2 || mode == 3)
        return _timeCode != nullptr;
    return true;
}

// A request to hide becomes a scrolling live broadcast notice, playing or paused, for a live
// broadcast movie. Without a scroll view nothing is shown.
void MVPLCDView::showMessage(bool show, const std::string& text, bool scroll)
{
    std::string message = text;
    if (!show && _movieType == kLCDMovieTypeLiveBroadcast) {
        show = true;
        message = localized(_isPlaying ? "mvpLCDLiveBroadcast" : "mvpLCDLiveBroadcastPaused");
        scroll = true;
    }
    if (_scrollView)
        _scrollView->showMessage(show, message, scroll);
}

void MVPLCDView::refreshStatusForLiveBroadcast()
{
    showMessage(false, {}, true);
}

// Absent keys read as 0 or empty. A streaming status without a code is ignored, and so is code 5;
// code 0 is shown only while playing, and code 2 is shown without scrolling. Any code outside the
// buffering group ends buffering.
void MVPLCDView::statusStringPosted(const HXNotification& notification)
{
    const auto* flagsValue = userInfoValue(notification, MVMovieStatusFlagsNotificationParameter);
    const auto* stringValue = userInfoValue(notification, MVMovieStatusStringNotificationParameter);
    const auto* codeValue = userInfoValue(notification, MVMovieStatusCodeNotificationParameter);
    long flags = flagsValue ? long(flagsValue->integerValue()) : 0;
    std::string string = stringValue ? stringValue->stringValue() : std::string();
    long code = codeValue ? long(codeValue->integerValue()) : 0;
    // Panorama messages never scroll.
    bool scroll = !_isVRMovie;
    std::string message;

    if (flags & MVMovieStatusFlagStreaming) {
        if (!(flags & MVMovieStatusFlagHasCode))
            return;
        message = string;
        switch (code) {
        case 0:
            if (!_isPlaying)
                return;
            break;
        case 2:
            scroll = false;
            break;
        case 5:
            return;
        case 12:
        case 17:
        case 51:
        case 52:
            // A buffering message that follows another stays in place.
            if (_isBuffering)
                scroll = false;
            _isBuffering = true;
            break;
        default:
            _isBuffering = false;
        }
    } else if (flags & MVMovieStatusFlagError) {
        if (flags & MVMovieStatusFlagHasCode) {
            char number[32];
            std::snprintf(number, sizeof number, "%ld", code);
            message = number;
            if (!string.empty())
                message += ": " + string;
        } else {
            message = string;
        }
    } else {
        message = string;
    }

    // A panorama shows even an empty message in place of the node name; otherwise an empty message
    // hides, which for a live broadcast brings back its notice.
    if (_isVRMovie || !message.empty())
        showMessage(true, message, scroll);
    else
        showMessage(false, {}, scroll);
}

// The error is narrowed to int16_t. Zero does nothing, and a user cancel only hides the message.
void MVPLCDView::prerollComplete(const HXNotification& notification)
{
    const auto* errorValue = userInfoValue(notification, MVMovieErrorNotificationParameter);
    int16_t error = errorValue ? int16_t(errorValue->integerValue()) : 0;
    if (error == 0)
        return;
    if (error == kUserCanceledError) {
        showMessage(false, {}, true);
        return;
    }
    if (!_movie)
        return;
    // Everyone who shows the rate (the play button, this display) shows the movie stopped.
    auto movie = _movie;
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVMovieRateDidChangeNotification, static_cast<const void*>(movie.get()),
            { { MVMovieRateDidChangeNotificationParameter, HXPropertyList(0.0) } }));
}

// Unnamed chapters get no item, but counting goes on, so every tag is the chapter's 1-based index:
// for chapters A, unnamed, C, the tags are 1 and 3.
void MVPLCDView::updateChapterList()
{
    if (!_chapterPopUpButton)
        return;
    _chapterPopUpButton->removeAllItems();
    if (_movie) {
        auto chapters = MVMovieChapters(*_movie);
        for (size_t i = 0; i < chapters.size(); ++i)
            if (!chapters[i].name.empty())
                _chapterPopUpButton->addChapterItem(chapters[i].name, long(i) + 1);
    }
    updateChapter();
    repositionSubviews();
}

// Selects the item tagged with the current index, or the first item at index 0; when the current
// chapter is unnamed the selection stays as it was.
void MVPLCDView::updateChapter()
{
    if (!_chapterPopUpButton)
        return;
    int index = currentChapterIndex();
    long item = _chapterPopUpButton->indexOfItemWithTag(index);
    if (item >= 0)
        _chapterPopUpButton->selectItemAtIndex(item);
    else if (index == 0 && _chapterPopUpButton->numberOfItems() > 0)
        _chapterPopUpButton->selectItemAtIndex(0);
    _chapterPopUpButton->setNeedsDisplay(true);
}

void MVPLCDView::changeChapter(HXObject* sender)
{
    if (!_chapterPopUpButton)
        return;
    auto item = _chapterPopUpButton->selectedItem();
    if (!item)
        return;
    // Keeps the pop-up referenced across the time change, whose notifications run other handlers
    // of this view.
    auto keep = _chapterPopUpButton;
    setCurrentChapterIndex(int(item->tag()));
    auto w = window();
    // The menu keeps the keyboard: no knob of the slider stays selected.
    if (sender == keep.get() && w && w->firstResponder() == keep && _sliderView)
        _sliderView->selectButton(nullptr);
}

// Without a playing movie the bars are cleared instead of read.
void MVPLCDView::updateEqualizer()
{
    if (!_levels || !_equalizerView)
        return;
    if (!_isPlaying) {
        _equalizerView->clearBandLevels();
        return;
    }
    queryEqualizerBandLevels(*_levels);
    _equalizerView->updateBandLevels(*_levels);
}

// ---- Movie notifications

void MVPLCDView::movieRateChanged(const HXNotification& notification)
{
    if (!_movie)
        return;
    bool hasContent = _movie->hasDuration() || _movie->trackCount() > 0;
    const auto* rate = userInfoValue(notification, MVMovieRateDidChangeNotificationParameter);
    bool moving = rate ? rate->realValue() != 0 : _movie->isPlaying();
    _isPlaying = hasContent && moving;
    cacheMovieTimes();
    // runMovieTimers(true) also stops each timer when the movie is not playing.
    if (inWindowWithMovie())
        runMovieTimers(true);
    if (_movieType == kLCDMovieTypeLiveBroadcast)
        refreshStatusForLiveBroadcast();
}

// Called on each time change; it also catches a jump into another chapter, which the timers would
// otherwise notice only at their next tick.
void MVPLCDView::movieTimeChanged()
{
    // The chapter is the one of the movie's time now: the times are taken first.
    cacheMovieTimes();
    if (_isChapterModeClip)
        cacheCurrentChapterTimes();
    updateTime();
    updateSliderTime();
    // The movie tells a new chapter by its time.
    int index = currentChapterIndex();
    if (index != _shownChapterIndex)
        chapterChanged();
}

void MVPLCDView::movieEdited()
{
    if (!_movie)
        return;
    // The chapter is the one of the movie's time now: the times are taken first.
    cacheMovieTimes();
    if (_isChapterModeClip)
        cacheCurrentChapterTimes();
    cacheSelectionTimes();
    // An edit may add or remove the panorama controller, and the next rebuild follows it.
    _isVRMovie = queryHasVRController();
    unsigned oldType = _movieType;
    updateMovieType();
    // The notice is shown only on the change into live broadcast, and not while buffering messages
    // are up.
    if (_movieType == kLCDMovieTypeLiveBroadcast && oldType != kLCDMovieTypeLiveBroadcast && !_isBuffering)
        refreshStatusForLiveBroadcast();
    if (_equalizerEnabled && _style == 0) {
        bool hasEqualizer = queryHasEqualizer();
        // A rebuild is asked for when the equalizer comes or goes, or when its channel count no
        // longer matches the buffer.
        if (hasEqualizer != _levels.has_value()
            || (_levels && _levels->numberOfChannels != queryNumberOfEqualizerDeviceChannels()))
            setNeedsRebuild(true);
    }
    updateTime();
    updateSliderTime();
    updateSliderSelection();
    // The time code track is read again before the menu is rebuilt, so the menu's modes match the
    // new track.
    checkForTimecodeTrack();
    updateTimeCodeList();
    bool hasDuration = _mediaSource->hasDuration();
    if (hasDuration != _hasDuration) {
        _hasDuration = hasDuration;
        setNeedsRebuild(true);
    }
}

void MVPLCDView::selectionChanged()
{
    cacheMovieTimes();
    cacheSelectionTimes();
    updateTime();
    updateSliderTime();
    updateSliderSelection();
}

// The shown index is recorded first, so later comparisons measure against it; outside chapter-clip
// mode only the pop-up changes.
void MVPLCDView::chapterChanged()
{
    _shownChapterIndex = currentChapterIndex();
    updateChapter();
    if (!_isChapterModeClip)
        return;
    cacheMovieTimes();
    cacheCurrentChapterTimes();
    cacheSelectionTimes();
    updateSliderTime();
    updateSliderSelection();
    updateTime();
}

// A rebuild is asked for when the pop-up should appear or disappear; otherwise an existing pop-up
// only refills its items.
void MVPLCDView::chapterListChanged()
{
    if (!_movie)
        return;
    bool wantsPopUp = MVMovieHasChapters(*_movie) && !_isVRMovie && _style <= 1;
    if (wantsPopUp != (_chapterPopUpButton != nullptr))
        setNeedsRebuild(true);
    else if (_chapterPopUpButton)
        updateChapterList();
    // Chapters that came or went, or a new chapter mode, may start or end chapter-clip mode: bound anew.
    bool clip = queryChapterMode() == MVMovieChapterModeClip && MVMovieHasChapters(*_movie);
    if (clip != _isChapterModeClip) {
        // setMovie with the same pointer rebinds state, timers and observers without a rebuild,
        // and the readouts are then refreshed for the new mode.
        setMovie(_movie);
        updateTimeCodeList();
        applyTimeReadoutRange();
        updateTime();
        updateSliderTime();
        updateSliderSelection();
        return;
    }
    // The same time may now lie in another chapter, or keep its index in a changed list: the chapter
    // shown (and in chapter-clip mode its range) is taken anew, so that the next move of the time is
    // measured against what is shown.
    chapterChanged();
}

// ---- Events and drawing

void MVPLCDView::keyDown(const HXEvent& event)
{
    char32_t c = event.firstCharacterIgnoringModifiers();
    bool chapterMenuFocused = false;
    if (auto w = window(); w && _chapterPopUpButton)
        chapterMenuFocused = w->firstResponder() == _chapterPopUpButton;
    // Characters 25 and 9, and a space while the chapter pop-up has focus, go to the default
    // handling and never to the movie view; other keys are offered to the movie view first.
    if (c == 25 || c == 9 || (c == ' ' && chapterMenuFocused)) {
        HXView::keyDown(event);
        return;
    }
    if (_movieView && _movieView->handleKeyDown(event))
        return;
    HXView::keyDown(event);
}

// Scrolling over the strip acts on the movie view; without one, the event is dropped.
void MVPLCDView::scrollWheel(const HXEvent& event)
{
    if (_movieView)
        _movieView->scrollWheel(event);
}

// Style 1 draws no background; the other styles draw a three-part image across the whole bounds.
void MVPLCDView::drawRect(HXRect dirtyRect)
{
    if (_style == 1)
        return;
    DrawThreePartHorizontalImage(bounds(), dirtyRect, false, "LCDBackgroundLeft.tif",
        "LCDBackgroundCenter.tif", "LCDBackgroundRight.tif", HXCompositeSourceOver, 1.0);
}

void MVPLCDView::viewWillMoveToWindow(HXWindow* newWindow)
{
    auto old = window();
    // Timers change only when the view enters or leaves a window; a move from one window straight
    // to another leaves them as they are.
    if (bool(old) != (newWindow != nullptr))
        runMovieTimers(newWindow && _movie);
    auto& center = HXNotificationCenter::defaultCenter();
    if (_windowUpdateObserver) {
        center.removeObserver(_windowUpdateObserver);
        _windowUpdateObserver = 0;
    }
    if (newWindow) {
        // The update observer follows the new window, since windowDidUpdate is what carries out
        // rebuilds.
        _windowUpdateObserver = center.addObserver(this, HXWindowDidUpdateNotification,
            static_cast<const void*>(newWindow), [this](const HXNotification&) { windowDidUpdate(); });
        // A rebuild asked for before there was a window runs at this window's next update.
        if (_needsRebuild)
            setNeedsRebuild(true);
    }
}

// ---- The slider

void MVPLCDView::sliderUpdateLoadPercent()
{
    if (_sliderView)
        _sliderView->updateLoadPercent();
}
