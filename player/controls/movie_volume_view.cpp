/*
 * A view that shows and changes a volume level with a speaker button and a slider, for a movie or,
 * in style 2, for a capture target. create sets the style and movie and then calls update, which
 * builds the subviews once and refreshes them from level and isMuted. setMovie observes the
 * movie's volume and mute notifications, which lead back to updateVolumeButtonAndSlider. In style
 * 2 the view keeps its own mute state by saving the target's volume and setting it to zero. The
 * subviews target this view through shared_from_this, so the view must be owned by a shared_ptr
 * before update runs.
 */
#include "player/controls/movie_volume_view.h"

#include "core/program_mutes.h"
#include "platform/drawing/image.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/event.h"
#include "player/controls/accessibility_additions.h"
#include "player/controls/button_image_set.h"
#include "player/controls/image_button.h"
#include "player/controls/image_slider.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kKeyLoopChanged = "MVAKeyLoopChanged";
// Volume change per unit of wheel delta: a vertical delta of 2 moves the volume by 0.1.
constexpr float kWheelStep = 0.05f;

} // namespace

// Style 0 is an 18-point button plus a 50-point slider, 68 by 18 in all; style 1 is 54 by 13; any
// other style gets an empty size.
HXSize MVPMovieVolumeView::naturalSize(unsigned style)
{
    if (style == 0)
        return { 68, 18 };
    if (style == 1)
        return { 54, 13 };
    return {};
}

// Picks the speaker image by level: 0.5 gives "VolumeMeter2" and 0.7 gives "VolumeMeter3"; zero or
// below gives the mute image.
std::string MVPMovieVolumeView::meterImageName(float level)
{
    if (level <= 0)
        return "VolumeMeterMute";
    if (level >= 0.66f)
        return "VolumeMeter3";
    if (level >= 0.33f)
        return "VolumeMeter2";
    return "VolumeMeter1";
}

std::shared_ptr<MVPMovieVolumeView> MVPMovieVolumeView::create(
    HXRect frame, std::shared_ptr<MVMovie> movie, unsigned style)
{
    // make_shared comes first because update calls shared_from_this. update must follow setStyle,
    // since the subviews it builds depend on _style.
    auto view = std::make_shared<MVPMovieVolumeView>(frame);
    view->setStyle(style);
    view->setMovie(std::move(movie));
    view->update();
    return view;
}

MVPMovieVolumeView::MVPMovieVolumeView(HXRect frame)
    : HXView(frame)
{
    // These action names match the setAction strings given to the button and the slider in update.
    setActionHandler("mute:", [this](HXObject* sender) { mute(sender); });
    setActionHandler("adjustVolume:", [this](HXObject* sender) { adjustVolume(sender); });
}

MVPMovieVolumeView::~MVPMovieVolumeView()
{
    // The observer callbacks capture this, so they must be removed before the view goes away.
    stopObservingMovie();
}

void MVPMovieVolumeView::stopObservingMovie()
{
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : _observers)
        center.removeObserver(token);
    _observers.clear();
}

void MVPMovieVolumeView::setMovie(std::shared_ptr<MVMovie> movie)
{
    // Drops the old movie's observers first; the new ones fire only for notifications sent by this
    // movie.
    stopObservingMovie();
    _movie = std::move(movie);
    if (!_movie)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    for (const char* name : { MVMovieVolumeDidChangeNotification, MVMovieMutedDidChangeNotification })
        _observers.push_back(center.addObserver(
            this, name, _movie.get(), [this](const HXNotification& n) { volumeChanged(n); }));
}

void MVPMovieVolumeView::setCaptureTarget(std::shared_ptr<MVPVolumeCaptureTarget> target)
{
    _captureTarget = std::move(target);
    updateVolumeButtonAndSlider();
}

void MVPMovieVolumeView::update()
{
    // The subviews are built only on the first call. Later calls, including ones after a style
    // change, only refresh them.
    if (!_volumeSlider) {
        if (_style == 1) {
            _volumeSlider = std::make_shared<ImageSlider>(bounds());
            _volumeSlider->setBarImage(HXImage::imageNamed("FSVolumeBackground.tif"));
            _volumeSlider->setKnobImage(HXImage::imageNamed("FSVolumeThumbOff.tif"));
            _volumeSlider->setKnobAlternateImage(HXImage::imageNamed("FSVolumeThumbOn.tif"));
            _volumeSlider->setOffset(13, 2, 0, 0);
        } else {
            // Styles 0 and 2 put an 18-point mute button at the left and start the 50-point slider
            // at x 18.
            _volumeButton = std::make_shared<ImageButton>(HXMakeRect(0, 0, 18, 18));
            _volumeButton->setButtonType(HXMomentaryChangeButton);
            _volumeButton->setBordered(false);
            _volumeButton->setTarget(shared_from_this());
            _volumeButton->setAction("mute:");
            addSubview(_volumeButton);
            _volumeSlider = std::make_shared<ImageSlider>(HXMakeRect(18, -2, 50, 18));
            _volumeSlider->setBarImage(HXImage::imageNamed("VolumeBackground.tif"));
            _volumeSlider->setBarDisabledImage(HXImage::imageNamed("VolumeBackgroundMute.tif"));
            _volumeSlider->setKnobImage(HXImage::imageNamed("VolumeThumbOff.tif"));
            _volumeSlider->setKnobAlternateImage(HXImage::imageNamed("VolumeThumbOn.tif"));
            _volumeSlider->setKnobDisabledImage(HXImage::imageNamed("VolumeThumbMute.tif"));
        }
        _volumeSlider->setTarget(shared_from_this());
        _volumeSlider->setAction("adjustVolume:");
        _volumeSlider->setMinValue(0.0);
        _volumeSlider->setMaxValue(1.0);
        _volumeSlider->setContinuous(true);
        addSubview(_volumeSlider);

        if (_volumeButton) {
            MVPAccessibility::invokeAccessibilitySetOverrideValue(*_volumeButton->cell(),
                MVPAccessibility::localizedString("mvpMute"), HXAccessibilityTitleAttribute);
            MVPAccessibility::invokeAccessibilitySetOverrideValue(*_volumeButton->cell(),
                MVPAccessibility::localizedString("mvpAXButtonRoleDescription"),
                HXAccessibilityRoleDescriptionAttribute);
        }
        MVPAccessibility::invokeAccessibilitySetOverrideValue(*_volumeSlider->cell(),
            MVPAccessibility::localizedString("mvpVolume"), HXAccessibilityTitleAttribute);
        HXNotificationCenter::defaultCenter().postNotificationName(kKeyLoopChanged, window().get());
    }
    updateVolumeButtonAndSlider();
}

float MVPMovieVolumeView::level() const
{
    if (_style == 2) {
        // While a capture target is muted its real volume is 0, so the saved volume is reported
        // and the slider keeps its place.
        if (_captureMuted)
            return _savedCaptureVolume;
        return _captureTarget ? _captureTarget->volume() : 0;
    }
    return _movie ? _movie->volume() : 0;
}

bool MVPMovieVolumeView::isMuted() const
{
    if (_style == 2)
        return _captureMuted;
    return _movie && _movie->isMuted();
}

void MVPMovieVolumeView::updateVolumeButtonAndSlider()
{
    float volume = level();
    bool muted = isMuted();
    // Style 1 has no button. Otherwise a fresh image set is built on every refresh; the second
    // image is the opposite of the first, so pressing shows the other state.
    if (_style != 1 && _volumeButton) {
        // A set of our own, not the shared one of a name: it changes with every level.
        auto images = std::make_shared<MVPButtonImageSet>();
        std::string meter = meterImageName(volume);
        auto meterImage = HXImage::imageNamed(meter);
        auto muteImage = HXImage::imageNamed("VolumeMeterMute");
        images->setImage(muted ? muteImage : meterImage, 0, 0, true, false);
        images->setImage(muted ? meterImage : muteImage, 0, 1, true, false);
        _volumeButton->setButtonImageSet(images);
    }
    if (_volumeSlider) {
        _volumeSlider->setDoubleValue(volume);
        // The style 1 slider has no disabled images, so it stays enabled while muted.
        if (_style != 1)
            _volumeSlider->setEnabled(!muted);
        _volumeSlider->setNeedsDisplay(true);
    }
}

void MVPMovieVolumeView::setAlwaysActive(bool flag)
{
    if (_volumeSlider)
        _volumeSlider->setAlwaysActive(flag);
}

// Chains the button, then the slider, after the given view, skipping any that are null. It returns
// the last one so the caller can go on linking. If neither exists, the given view is returned.
std::shared_ptr<HXView> MVPMovieVolumeView::appendKeyViewsTo(const std::shared_ptr<HXView>& view)
{
    std::shared_ptr<HXView> last = view;
    for (std::shared_ptr<HXView> next :
        { std::shared_ptr<HXView>(_volumeButton), std::shared_ptr<HXView>(_volumeSlider) }) {
        if (!next)
            continue;
        if (last)
            last->setNextKeyView(next);
        last = next;
    }
    return last;
}

void MVPMovieVolumeView::adjustVolume(HXObject* sender)
{
    // A sender that is not a control falls back to the view's own slider.
    auto* slider = dynamic_cast<HXControl*>(sender);
    if (!slider)
        slider = _volumeSlider.get();
    if (!slider)
        return;
    float value = slider->floatValue();
    if (_style == 2) {
        if (_captureTarget)
            _captureTarget->setVolume(value);
        // A capture target sends no notification here, so the view refreshes itself. The movie
        // path relies on the movie's volume notification instead.
        updateVolumeButtonAndSlider();
        return;
    }
    if (_movie)
        _movie->setVolume(value);
}

void MVPMovieVolumeView::mute(HXObject*)
{
    if (_style == 2) {
        if (!_captureTarget)
            return;
        // Unmuting restores the volume saved when muting. Muting saves the current volume first,
        // then sets it to 0.
        if (_captureMuted) {
            _captureTarget->setVolume(_savedCaptureVolume);
            _captureMuted = false;
        } else {
            _savedCaptureVolume = _captureTarget->volume();
            _captureTarget->setVolume(0);
            _captureMuted = true;
        }
        updateVolumeButtonAndSlider();
        return;
    }
    if (_movie) {
        MVPProgramMutes::forget(*_movie); // the person's own choice from now on
        _movie->setMuted(!_movie->isMuted());
    }
}

void MVPMovieVolumeView::volumeChanged(const HXNotification&)
{
    updateVolumeButtonAndSlider();
}

void MVPMovieVolumeView::scrollWheel(const HXEvent& event)
{
    // The axis with the largest step wins. With deltaX 1 and deltaY −3 the steps are −0.05 and
    // −0.15, so −0.15 is used. The result is clamped to 0..1 and changes only the movie, never a
    // capture target.
    double amount = -kWheelStep * event.deltaX();
    double vertical = kWheelStep * event.deltaY();
    double depth = -kWheelStep * event.deltaZ();
    if (std::fabs(vertical) > std::fabs(amount))
        amount = vertical;
    if (std::fabs(depth) > std::fabs(amount))
        amount = depth;
    if (!_movie)
        return;
    _movie->setVolume(float(std::clamp(double(_movie->volume()) + amount, 0.0, 1.0)));
}

void MVPMovieVolumeView::beginGestureWithEvent(const HXEvent&)
{
}
