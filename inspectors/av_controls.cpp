/*
 * Runs the single audio and video adjustments panel. It is a singleton made on first use that
 * loads its layout on first showing, follows the movie of the front player window through
 * application notifications, and pushes each slider's value straight into that movie. setMovie
 * swaps the per-movie observers and calls updateControls, which first enables each group from what
 * the movie supports and then sets the sliders to the movie's values, or to neutral ones. The jog
 * slider saves the rate and the all-frames setting when a drag starts, and resetJog puts them
 * back. Full-screen notifications hide the panel and reopen it only if hideAVControls closed it,
 * and quitting stores its visibility and frame.
 */
#include "inspectors/av_controls.h"

#include "document/media_attributes.h"
#include "document/movie_document.h"
#include "document/persistence.h"
#include "fullscreen/presentation_manager.h"
#include "fullscreen/presentation_modes.h"
#include "fullscreen/presentation_window_controller.h"
#include "inspectors/window_frame_defaults.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"
#include "player/controls/detent_slider.h"
#include "player/controls/hud_content_view.h"
#include "player/window/movie_ui_window.h"

#include <algorithm>
#include <cmath>

// The panel's layouts (av_controls_interface.cpp), registered on first use.
void AVControlsRegisterInterfaces();

namespace {

std::shared_ptr<AVControls>& singletonSlot()
{
    // Kept for the whole process unless released (never torn down after the window server is gone).
    static auto* controls = new std::shared_ptr<AVControls>();
    return *controls;
}

// The settings of a movie nobody adjusted: what the resets fall back on, and what the sliders show
// when there is no movie.
constexpr float kNeutralVolume = 1;
constexpr float kNeutralBalance = 0;
constexpr float kNeutralBass = 0;
constexpr float kNeutralTreble = 0;
constexpr float kNeutralPitch = 0;
constexpr float kNeutralBrightness = 0;
constexpr float kNeutralSaturation = 1;
constexpr float kNeutralContrast = 1;
constexpr float kNeutralHue = 0;

// A sender that is not an HXControl reads as 0.
float valueOf(HXObject* sender)
{
    auto* control = dynamic_cast<HXControl*>(sender);
    return control ? control->floatValue() : 0.0f;
}

// Outlets the loaded layout did not fill are null, and these helpers skip them.
void setValue(const std::shared_ptr<HXSlider>& slider, double value)
{
    if (slider)
        slider->setDoubleValue(value);
}

void enable(const std::shared_ptr<HXControl>& control, bool enabled)
{
    if (control)
        control->setEnabled(enabled);
}

// Labels cannot be disabled, so a group's state shows through their colour: white when enabled,
// grey when not.
void colorLabels(std::initializer_list<std::shared_ptr<HXTextField>> labels, bool enabled)
{
    for (const auto& label : labels) {
        if (label)
            label->setTextColor(enabled ? HXColor::whiteColor() : HXColor::grayColor());
    }
}

// The registered presentation that sent a state notification, or none.
FSPresentationWindowController* presentationOf(const HXNotification& notification)
{
    // The match is by address against the notification's object, so only a presentation the
    // manager lists counts. Any other sender gives nullptr, and the full-screen handlers then do
    // nothing.
    for (auto* presentation : FSPresentationManager::fsPresentationManager().fsPresentations()) {
        if (presentation == notification.object())
            return presentation;
    }
    return nullptr;
}

// The movie a player window shows: its document's, unless that is the featured movie.
std::shared_ptr<MVMovie> movieOfPlayerWindow(const HXWindow& window)
{
    if (!HXDocumentController::hasSharedDocumentController())
        return nullptr;
    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(
        HXDocumentController::sharedDocumentController()->documentForWindow(window));
    // A window without a movie document, or one whose document's isReelspot is true, yields no
    // movie, and setMovie turns that into an empty panel.
    return doc && !doc->isReelspot() ? doc->movie() : nullptr;
}

// The player window in front: the main window, or, while a heads-up panel (a movie's Info) is the main
// window itself, the visible player window nearest the front.
std::shared_ptr<HXWindow> frontPlayerWindow()
{
    if (!HXApplication::hasSharedApplication())
        return nullptr;
    auto app = HXApplication::sharedApplication();
    // A main window that is not a player window falls through to the ordered window list.
    if (auto main = app->mainWindow(); dynamic_cast<MVPMovieUIWindow*>(main.get()))
        return main;
    for (const auto& window : app->orderedWindows())
        if (dynamic_cast<MVPMovieUIWindow*>(window.get()) && window->isVisible())
            return window;
    return nullptr;
}

// A stored picture or sound setting of the movie, or the neutral value when the file has none.
float storedOr(const MVMovie& movie, const char* key, float (*reader)(const MVMovie&), float neutral)
{
    // A setting is read only when its key is present in the file's metadata. For example, a file
    // with no contrast item resets contrast to kNeutralContrast, 1.
    return MVPPersistence::hasMovieMetaDataItem(key, movie) ? reader(movie) : neutral;
}

} // namespace

// ---- Making

std::shared_ptr<AVControls> AVControls::avControls()
{
    auto& slot = singletonSlot();
    if (!slot) {
        // The object is made with new because the constructor is private. Observers are added
        // right after, and only once, since this is the only place the slot is filled.
        slot = std::shared_ptr<AVControls>(new AVControls());
        slot->observeApplication();
    }
    return slot;
}

bool AVControls::hasAVControls()
{
    return singletonSlot() != nullptr;
}

void AVControls::releaseAVControls()
{
    // The slot is emptied before the reference is dropped, so hasAVControls is already false if
    // this was the last owner and the destructor runs.
    auto controls = std::move(singletonSlot());
    controls.reset();
}

AVControls::AVControls()
{
    // The layout's controls send these action names. Each handler captures this and calls the
    // matching member with the sending control.
    setActionHandler("changeGain:", [this](HXObject* s) { changeGain(s); });
    setActionHandler("changeBalance:", [this](HXObject* s) { changeBalance(s); });
    setActionHandler("changeBass:", [this](HXObject* s) { changeBass(s); });
    setActionHandler("changeTreble:", [this](HXObject* s) { changeTreble(s); });
    setActionHandler("changePitch:", [this](HXObject* s) { changePitch(s); });
    setActionHandler("changeBrightness:", [this](HXObject* s) { changeBrightness(s); });
    setActionHandler("changeColor:", [this](HXObject* s) { changeColor(s); });
    setActionHandler("changeContrast:", [this](HXObject* s) { changeContrast(s); });
    setActionHandler("changeTint:", [this](HXObject* s) { changeTint(s); });
    setActionHandler("changeSpeed:", [this](HXObject* s) { changeSpeed(s); });
    setActionHandler("shuttleMovie:", [this](HXObject* s) { shuttleMovie(s); });
    setActionHandler("resetJog:", [this](HXObject* s) { resetJog(s); });
    setActionHandler("reset:", [this](HXObject* s) { reset(s); });
}

void AVControls::observeApplication()
{
    auto& center = HXNotificationCenter::defaultCenter();
    // Each observer uses a null object, so it hears these notifications from every sender. The
    // tokens are kept so the destructor can remove each one.
    auto add = [&](const char* name, void (AVControls::*handler)(const HXNotification&)) {
        _applicationObservers.push_back(center.addObserver(
            name, nullptr, [this, handler](const HXNotification& n) { (this->*handler)(n); }));
    };
    add(FSPresentationEnteringFullScreenStateNotification, &AVControls::enteringFullScreen);
    add(FSPresentationInactiveStateNotification, &AVControls::inactiveFullScreen);
    add(HXWindowDidBecomeMainNotification, &AVControls::documentWindowBecameMain);
    add(HXWindowWillCloseNotification, &AVControls::documentWindowClosing);
    add(MVPMovieDocumentSetMovieNotification, &AVControls::documentMovieChanged);
    add(HXApplicationWillTerminateNotification, &AVControls::appWillTerminate);
}

AVControls::~AVControls()
{
    // Both observer lists are removed before the panel is closed, so no handler holding this runs
    // from here on.
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : _applicationObservers)
        center.removeObserver(token);
    for (auto token : _movieObservers)
        center.removeObserver(token);
    if (_avControlsPanel && _avControlsPanel->isVisible())
        _avControlsPanel->close();
    _movie.reset();
}

bool AVControls::imageFiltersAvailable()
{
    // The picture adjustments are the playback's own pass over the decoded pictures, which a media key
    // can switch off: then the panel has no picture group.
    return MVMoviePlayback::imageFiltersAvailable();
}

bool AVControls::movieUsesAudioContext(const MVMovie& movie)
{
    // Every sound the playback mixes passes through its tempo and pitch filter.
    return movie.hasAudio();
}

// ---- Loading

void AVControls::loadPanel()
{
    // Once the panel outlet is set, later calls do nothing, so the layout is loaded and the frame
    // restored only once.
    if (_avControlsPanel)
        return;
    AVControlsRegisterInterfaces();
    auto self = std::static_pointer_cast<HXObject>(shared_from_this());
    bool full = imageFiltersAvailable();
    // The loader fills the outlets of self, so the panel and the sliders exist only after this
    // call, and awakeFromInterface must come after it. The layout is chosen by
    // imageFiltersAvailable only at this first load.
    HXInterfaceLoader::loadInterfaceNamed(
        full ? AVControlsInterfaceName : AVControlsMinimalInterfaceName, self);
    awakeFromInterface();
    // Back where the person left it at the last quit (the size is the layout's own).
    if (_avControlsPanel)
        HXWindowFrameDefaults::setFrameUsingName(*_avControlsPanel, MVPAVControlsFrameName, false);
}

void AVControls::awakeFromInterface()
{
    if (!_avControlsPanel)
        return;
    auto& panel = *_avControlsPanel;
    // Only a HUD content view gets hide-on-deactivate and undivided subviews.
    if (auto content = std::dynamic_pointer_cast<HUDContentView>(panel.contentView())) {
        panel.setHidesOnDeactivate(true);
        content->setDividedSubViews(false);
    }
    panel.setExcludedFromWindowsMenu(true);
    panel.setTitle(HXLocalizedString("avControls"));
    if (auto content = panel.contentView())
        content->setAutoresizesSubviews(true);
    panel.setBecomesKeyOnlyIfNeeded(true);
    // Every group starts disabled, and updateControls enables them once a movie is known.
    setVideoControlsEnabledState(false);
    setAudioControlsEnabledState(false);
    setRateControlsEnabledState(false);
    // The detent sits at 4.0, which rateForSpeedValue turns into rate 1.0 (4 × 0.25).
    if (_speedControlSlider)
        _speedControlSlider->setDetentAtValue(float(AVControlsNormalSpeedValue));
}

// ---- Showing

void AVControls::toggleAVControlsVisibility()
{
    loadPanel();
    if (!_avControlsPanel)
        return;
    if (_avControlsPanel->isVisible()) {
        _avControlsPanel->close();
        // _isVisible is the flag written to the defaults at quit, whereas isVisible() asks the
        // window itself.
        _isVisible = false;
    } else {
        // Opened while a player window is in front: that window's movie, at once. A heads-up panel (a
        // movie's Info) can be the main window itself: then the player window nearest the front.
        if (!_movie)
            if (auto player = frontPlayerWindow())
                setMovie(movieOfPlayerWindow(*player));
        _avControlsPanel->setLevel(HXFloatingWindowLevel);
        _avControlsPanel->orderFront();
        _isVisible = true;
    }
    updateControls();
    // Any toggle clears the hidden-for-full-screen mark, so leaving full screen later does not
    // reopen a panel the person toggled.
    _hidAVControls = false;
}

void AVControls::hideAVControls()
{
    if (_avControlsPanel)
        _avControlsPanel->close();
    // This mark lets inactiveFullScreen reopen only a panel that was closed this way.
    _hidAVControls = true;
    _isVisible = false;
}

bool AVControls::isVisible() const
{
    return _avControlsPanel && _avControlsPanel->isVisible();
}

bool AVControls::isKey() const
{
    return _avControlsPanel && _avControlsPanel->isKeyWindow();
}

// ---- The movie

void AVControls::setMovie(const std::shared_ptr<MVMovie>& movie)
{
    // Passing the same pointer, including null to null, keeps the observers and refreshes nothing.
    if (movie == _movie)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    // The old movie's observers go first, so its notifications stop reaching the panel.
    for (auto token : _movieObservers)
        center.removeObserver(token);
    _movieObservers.clear();
    _movie = movie;
    if (movie) {
        // Observers are registered with the movie as their object, so only this movie's
        // notifications arrive. Its sound notifications refresh only the sound sliders.
        const void* object = movie.get();
        _movieObservers.push_back(center.addObserver(MVMovieLoadStateDidChangeNotification, object,
            [this](const HXNotification& n) { monitorMovieLoadState(n); }));
        _movieObservers.push_back(center.addObserver(
            MVMovieEditedNotification, object, [this](const HXNotification&) { updateControls(); }));
        for (const char* name : { MVMovieVolumeDidChangeNotification, MVMovieBalanceDidChangeNotification,
                 MVMovieTrebleDidChangeNotification, MVMovieBassDidChangeNotification,
                 MVMovieMutedDidChangeNotification })
            _movieObservers.push_back(
                center.addObserver(name, object, [this](const HXNotification& n) { updateAudioValues(&n); }));
    }
    updateControls();
}

void AVControls::updateControls(HXObject*)
{
    // The enabled state is decided first, then the sliders are set to the movie's values, or to
    // the neutral ones when there is no movie.
    updateAudioTabItem();
    updateVideoTabItem();
    updateRateTabItem();
    updateAudioValues();
    updateVideoValues();
    updateRateValues();
}

void AVControls::updateAudioTabItem()
{
    bool enabled = _movie && _movie->hasAudio() && _movie->hasDuration();
    setAudioControlsEnabledState(enabled);
    // The && short-circuits, so *_movie is read only when enabled is true, which requires a movie.
    // The pitch slider also needs sound that passes through the pitch shifter.
    enable(_pitchControlSlider, enabled && movieUsesAudioContext(*_movie));
}

void AVControls::updateVideoTabItem()
{
    setVideoControlsEnabledState(imageFiltersAvailable() && _movie && _movie->hasVideo()
        && FSPresentationMovieUsesVisualContext(_movie.get()));
}

void AVControls::updateRateTabItem()
{
    // Streams, movies with a VR controller and movies not yet playable get no speed or jog.
    // monitorMovieLoadState reruns this check as the load state changes.
    setRateControlsEnabledState(_movie && _movie->hasDuration() && !MVPMediaAttributes::isStreaming(*_movie)
        && !_movie->hasVRController() && _movie->loadState() >= MVMovieLoadStatePlayable);
}

void AVControls::setAudioControlsEnabledState(bool enabled)
{
    for (const auto& slider :
        { _gainControlSlider, _bassControlSlider, _balanceControlSlider, _trebleControlSlider })
        enable(slider, enabled);
    enable(_audioResetButton, enabled);
    // Pitch is only ever switched off here. Turning it on is left to updateAudioTabItem, which
    // adds the movieUsesAudioContext test.
    if (!enabled)
        enable(_pitchControlSlider, false);
    colorLabels({ _audioLabel, _gainTextLabel, _balanceTextLabel, _bassTextLabel, _trebleTextLabel,
                    _pitchTextLabel, _leftTextLabel, _rightTextLabel },
        enabled);
}

void AVControls::setVideoControlsEnabledState(bool enabled)
{
    for (const auto& slider :
        { _brightnessControlSlider, _colorControlSlider, _contrastControlSlider, _tintControlSlider })
        enable(slider, enabled);
    enable(_videoResetButton, enabled);
    colorLabels(
        { _videoLabel, _brightnessTextLabel, _colorTextLabel, _contrastTextLabel, _tintTextLabel }, enabled);
}

void AVControls::setRateControlsEnabledState(bool enabled)
{
    enable(_speedControlSlider, enabled);
    enable(_jogControlSlider, enabled);
    colorLabels({ _playbackLabel, _jogTextLabel, _speedTextLabel, _reverseTextLabel, _forwardTextLabel,
                    _oneHalfTextLabel, _onexTextLabel, _twoxTextLabel, _threexTextLabel },
        enabled);
}

void AVControls::updateAudioValues(const HXNotification*)
{
    // Without a movie the disabled sliders rest at the neutral settings, not at the last movie's.
    if (!_movie) {
        setValue(_gainControlSlider, kNeutralVolume);
        setValue(_balanceControlSlider, kNeutralBalance);
        setValue(_bassControlSlider, kNeutralBass);
        setValue(_trebleControlSlider, kNeutralTreble);
        setValue(_pitchControlSlider, kNeutralPitch);
        return;
    }
    setValue(_gainControlSlider, _movie->volume());
    setValue(_balanceControlSlider, _movie->balance());
    setValue(_bassControlSlider, _movie->bass());
    setValue(_trebleControlSlider, _movie->treble());
    setValue(_pitchControlSlider, _movie->pitch());
}

void AVControls::updateVideoValues()
{
    // When filters are unavailable, the picture sliders are left where they are.
    if (!imageFiltersAvailable())
        return;
    if (!_movie) {
        setValue(_brightnessControlSlider, kNeutralBrightness);
        setValue(_colorControlSlider, kNeutralSaturation);
        setValue(_contrastControlSlider, kNeutralContrast);
        setValue(_tintControlSlider, kNeutralHue);
        return;
    }
    setValue(_brightnessControlSlider, _movie->visualBrightness());
    setValue(_colorControlSlider, _movie->visualSaturation());
    setValue(_contrastControlSlider, _movie->visualContrast());
    setValue(_tintControlSlider, _movie->visualHue());
}

void AVControls::updateRateValues()
{
    // Without a movie, the speed slider rests at its detent, 4.0.
    if (_speedControlSlider)
        _speedControlSlider->setDoubleValue(
            _movie ? speedValueForRate(_movie->preferredRate()) : AVControlsNormalSpeedValue);
}

// ---- Speed and jog

float AVControls::rateForSpeedValue(double value)
{
    // Values from 2 to 7 give quarter steps (value × 0.25), from 0.5 to 1.75. Above 7 the rate is
    // value − 5, so 8 gives 3.0. Below 2, value − 5 is negative and the floor gives 0.5.
    double rate = value >= 2.0 && value <= 7.0 ? value * 0.25 : value - 5.0;
    return float(std::max(rate, 0.5));
}

double AVControls::speedValueForRate(float rate)
{
    // The inverse of the mapping wherever it has one: ×4 from half speed to 1.75, +5 above (twice the
    // speed sits just past 7, where the ×4 part ends). The rates in between, which the slider cannot
    // give, show at its 1.75 end.
    if (rate >= 2.0f)
        return std::max(double(rate) + 5.0, std::nextafter(7.0, 8.0));
    if (rate > 1.75f)
        return 7.0;
    return std::max(2.0, double(rate) * 4.0);
}

float AVControls::shuttleRateForValue(double value)
{
    double x = value / 10.0;
    // The rate grows with the square of the distance from the middle. Value 10 gives 0.3 × 1² =
    // 0.3, and value 5 gives 0.075, which is raised to the 0.25 floor. The sign follows the value,
    // so −10 gives −0.3, and value 0 stays 0.
    double speed = 0.3 * x * x;
    if (speed > 0)
        speed = std::max(speed, 0.25);
    return float(std::copysign(speed, x));
}

void AVControls::changeSpeed(HXObject* sender)
{
    if (!_movie)
        return;
    float rate = rateForSpeedValue(valueOf(sender));
    _movie->setRate(rate);
    // The preferred rate is set too, so a jog that ends on a playing movie resumes at this speed,
    // and updateRateValues shows it.
    _movie->setPreferredRate(rate);
}

void AVControls::shuttleMovie(HXObject* sender)
{
    if (!_movie)
        return;
    double value = valueOf(sender);
    // The middle position of the jog slider ends the jog as if the slider were released.
    if (value == 0) {
        resetJog(sender);
        return;
    }
    // The rate is saved once per jog, at its first move, and resetJog clears the flag.
    if (!_didSetOldPlayRate) {
        // When the jog ends a movie that was playing plays on at its preferred rate; one that was
        // stopped stops again, where the jog left it.
        _oldRate = _movie->rate() != 0 ? _movie->preferredRate() : 0.0f;
        _didSetOldPlayRate = true;
    }
    if (!_movie->playsAllFrames()) {
        // This is remembered so resetJog turns off only an all-frames setting that the jog itself
        // turned on.
        _movie->setPlaysAllFrames(true);
        _didPlayAllFrames = true;
    }
    float speed = shuttleRateForValue(value);
    MVTime now = _movie->currentTime();
    // The movie goes backwards only after time 0 and forwards only before the duration. At either
    // end, the rate is left as it was.
    bool canGo = speed < 0 ? MVTimeCompare(now, MVMakeTime(0, _movie->timeScale())) > 0
                           : MVTimeCompare(now, _movie->duration()) < 0;
    if (canGo)
        _movie->setRate(speed);
}

void AVControls::resetJog(HXObject*)
{
    if (!_movie)
        return;
    // Without a saved rate, nothing has jogged since the last reset, and the movie is stopped.
    if (_didSetOldPlayRate) {
        _movie->setRate(_oldRate);
        _didSetOldPlayRate = false;
    } else {
        _movie->setRate(0);
    }
    if (_didPlayAllFrames) {
        _movie->setPlaysAllFrames(false);
        _didPlayAllFrames = false;
    }
}

// ---- Sound and picture

void AVControls::changeGain(HXObject* sender)
{
    // Each sound and picture action is dropped when there is no movie.
    if (_movie)
        _movie->setVolume(valueOf(sender));
}

void AVControls::changeBalance(HXObject* sender)
{
    if (_movie)
        _movie->setBalance(valueOf(sender));
}

void AVControls::changeBass(HXObject* sender)
{
    if (_movie)
        _movie->setBass(valueOf(sender));
}

void AVControls::changeTreble(HXObject* sender)
{
    if (_movie)
        _movie->setTreble(valueOf(sender));
}

void AVControls::changePitch(HXObject* sender)
{
    if (_movie)
        _movie->setPitch(valueOf(sender));
}

void AVControls::changeBrightness(HXObject* sender)
{
    if (_movie)
        _movie->setVisualBrightness(valueOf(sender));
}

void AVControls::changeColor(HXObject* sender)
{
    if (_movie)
        _movie->setVisualSaturation(valueOf(sender));
}

void AVControls::changeContrast(HXObject* sender)
{
    if (_movie)
        _movie->setVisualContrast(valueOf(sender));
}

void AVControls::changeTint(HXObject* sender)
{
    if (_movie)
        _movie->setVisualHue(valueOf(sender));
}

void AVControls::reset(HXObject* sender)
{
    // Resetting needs a movie document as the current document, not just a movie in the panel.
    if (!_movie || !HXDocumentController::hasSharedDocumentController())
        return;
    if (!std::dynamic_pointer_cast<MVPMovieDocument>(
            HXDocumentController::sharedDocumentController()->currentDocument()))
        return;
    auto* control = dynamic_cast<HXControl*>(sender);
    // A sender that is not a control has tag 0 and matches neither reset button, so nothing
    // changes.
    long tag = control ? control->tag() : 0;
    MVMovie& movie = *_movie;
    if (tag == AVControlsVideoResetTag) {
        movie.setVisualBrightness(storedOr(
            movie, MVPPersistenceVisualBrightnessKey, &MVPPersistence::movieBrightness, kNeutralBrightness));
        movie.setVisualSaturation(
            storedOr(movie, MVPPersistenceVisualColorKey, &MVPPersistence::movieColor, kNeutralSaturation));
        movie.setVisualHue(
            storedOr(movie, MVPPersistenceVisualTintKey, &MVPPersistence::movieTint, kNeutralHue));
        movie.setVisualContrast(storedOr(
            movie, MVPPersistenceVisualContrastKey, &MVPPersistence::movieContrast, kNeutralContrast));
        // The sliders are refreshed here because only the group that was touched gets reset.
        updateVideoValues();
    } else if (tag == AVControlsAudioResetTag) {
        // Volume returns to the movie's preferredVolume rather than to a stored metadata item.
        movie.setVolume(movie.preferredVolume());
        movie.setBalance(storedOr(
            movie, MVPPersistenceAudioBalanceKey, &MVPPersistence::movieAudioBalance, kNeutralBalance));
        movie.setBass(
            storedOr(movie, MVPPersistenceAudioBassKey, &MVPPersistence::movieAudioBass, kNeutralBass));
        movie.setTreble(
            storedOr(movie, MVPPersistenceAudioTrebleKey, &MVPPersistence::movieAudioTreble, kNeutralTreble));
        movie.setPitch(storedOr(
            movie, MVPPersistenceAudioPitchShiftKey, &MVPPersistence::movieAudioPitchShift, kNeutralPitch));
        updateAudioValues();
    }
}

// ---- Following the main window

void AVControls::documentWindowBecameMain(const HXNotification& notification)
{
    auto window = notification.objectAs<HXWindow>();
    // Only player windows change the movie. Any other window becoming main, such as the panel,
    // keeps the current one.
    if (dynamic_cast<MVPMovieUIWindow*>(window.get()))
        setMovie(movieOfPlayerWindow(*window));
    if (isVisible())
        updateControls();
}

void AVControls::documentWindowClosing(const HXNotification& notification)
{
    auto window = notification.objectAs<HXWindow>();
    // When the panel itself closes, it drops the movie and clears the visibility flag.
    if (window && window == _avControlsPanel) {
        windowWillClose(notification);
        return;
    }
    if (dynamic_cast<MVPMovieUIWindow*>(window.get())
        && HXDocumentController::hasSharedDocumentController()) {
        auto controller = HXDocumentController::sharedDocumentController();
        // The closing window's movie goes with it, however many documents stay open.
        auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(controller->documentForWindow(*window));
        // With no documents left, the movie is dropped even when this window's document cannot be
        // found.
        if (controller->documents().empty() || (doc && doc->movie() == _movie))
            setMovie(nullptr);
    }
    if (isVisible())
        updateControls();
}

void AVControls::documentMovieChanged(const HXNotification& notification)
{
    auto movieDocument = std::dynamic_pointer_cast<MVPMovieDocument>(notification.objectAs<HXObject>());
    if (!movieDocument || !HXDocumentController::hasSharedDocumentController())
        return;
    // Only the document of the player in front hands the panel its new movie. A document being made for
    // an open gets a movie before it has a window, and the open may still fail: the movie in front keeps
    // the panel. A new player's own movie comes with its window becoming main.
    auto player = frontPlayerWindow();
    // A document that gets a new movie in the front player hands it over, while a document whose
    // window sits behind another player's is ignored.
    if (player
        && HXDocumentController::sharedDocumentController()->documentForWindow(*player) == movieDocument)
        setMovie(movieOfPlayerWindow(*player));
}

void AVControls::monitorMovieLoadState(const HXNotification&)
{
    // Only the playback group depends on the load state.
    updateRateTabItem();
}

void AVControls::windowWillClose(const HXNotification&)
{
    setMovie(nullptr);
    _isVisible = false;
}

// ---- Full screen

void AVControls::enteringFullScreen(const HXNotification& notification)
{
    auto* presentation = presentationOf(notification);
    auto screen = presentation ? presentation->presentingScreen() : std::nullopt;
    // Only a panel lying on the screen the presentation takes is hidden; a panel on another
    // monitor stays.
    if (screen && _avControlsPanel && isVisible()
        && HXIntersectsRect(_avControlsPanel->frame(), screen->frame()))
        hideAVControls();
}

void AVControls::inactiveFullScreen(const HXNotification& notification)
{
    auto* presentation = presentationOf(notification);
    auto screen = presentation ? presentation->presentingScreen() : std::nullopt;
    // toggleAVControlsVisibility finds the panel closed, so it shows it again and clears the mark.
    if (screen && _avControlsPanel && _hidAVControls
        && HXIntersectsRect(_avControlsPanel->frame(), screen->frame()))
        toggleAVControlsVisibility();
}

// ---- Quitting

void AVControls::writeStateToDefaults()
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // The flag, not the window's state, is stored, so a panel hidden for full screen is saved as
    // not shown.
    defaults.setBool(_isVisible, MVPAVControlsShowPanelDefault);
    // The panel is loaded only to be shown: a loaded panel has stood somewhere the person chose or saw.
    if (_avControlsPanel)
        HXWindowFrameDefaults::saveFrameUsingName(*_avControlsPanel, MVPAVControlsFrameName);
    defaults.synchronize();
}

void AVControls::appWillTerminate(const HXNotification&)
{
    writeStateToDefaults();
}
