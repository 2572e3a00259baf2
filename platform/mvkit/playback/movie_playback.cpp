/*
 * Ties one movie model to one MVMoviePlayer, kept in a registry by movie address so each movie has
 * at most one live playback. Construction copies the movie's time, selection, settings and tracks
 * into the player and its clock. Notifications from the movie and its tracks then push later
 * changes into the player. The player's rate changes, time jumps, read failures and ends are
 * written back to the movie or posted. The _writingBack and _applyingTime flags stop a value
 * written one way from echoing back the other.
 */
#include "platform/mvkit/playback/movie_playback.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/playback/media_sample_source.h"

#include <algorithm>
#include <cmath>

namespace {

MVAudioMixSettings soundSettingsOf(const MVTrack& track);

// Holds weak pointers, so an entry never keeps a playback alive; it only finds one that something
// else still holds.
std::map<const MVMovie*, std::weak_ptr<MVMoviePlayback>>& registry()
{
    // Never destroyed: views that outlive static destruction (windows still open at exit) end their
    // playbacks after it.
    static auto* playbacks = new std::map<const MVMovie*, std::weak_ptr<MVMoviePlayback>>;
    return *playbacks;
}

} // namespace

std::shared_ptr<MVMoviePlayback> MVMoviePlayback::existingPlaybackForMovie(const MVMovie* movie)
{
    // A stale entry whose playback has gone locks to null, which callers treat as no playback.
    auto it = registry().find(movie);
    return it == registry().end() ? nullptr : it->second.lock();
}

std::shared_ptr<MVMoviePlayback> MVMoviePlayback::playbackForMovie(
    const std::shared_ptr<MVMovie>& movie, MVMoviePlayerOptions options)
{
    if (!movie)
        return nullptr;
    // A playback outliving its movie may sit under the address of a new movie: it is not this one's.
    if (auto existing = existingPlaybackForMovie(movie.get()); existing && existing->movie() == movie)
        return existing;
    // The playback is owned by a shared_ptr before observe() runs, because observe() takes
    // weak_from_this() for its callbacks. Assigning the entry replaces any stale one left at the
    // same address.
    std::shared_ptr<MVMoviePlayback> playback(new MVMoviePlayback(movie, std::move(options)));
    registry()[movie.get()] = playback;
    playback->observe(movie);
    return playback;
}

MVMoviePlayback::MVMoviePlayback(const std::shared_ptr<MVMovie>& movie, MVMoviePlayerOptions options)
    : _movie(movie)
    , _identity(movie.get())
    , _player(MVMoviePlayer::player(movie->timeScale(), std::move(options)))
{
    // The movie's length first: the clock keeps its time within it, and a movie may come with a time
    // of its own (a reopened file, a saved copy).
    _player->clock().setDuration(movie->durationValue());
    // The duration is set before the time because the clock clamps a new time into [0, duration].
    // With the duration still 0, a stored time of 300 would land at 0.
    _player->clock().setCurrentTime(movieUnits(movie->storedCurrentTime()));
    auto selection = movie->selection();
    _player->clock().setSelection(movieUnits(selection.time), movieUnits(selection.duration));
    applyMovieSettings();
    reloadTracks();
}

MVMoviePlayback::~MVMoviePlayback()
{
    for (auto token : _observers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    // The entry is erased only while expired. If a newer playback for a movie now at the same
    // address has replaced it, that live entry is left alone.
    auto it = registry().find(_identity);
    if (it != registry().end() && it->second.expired())
        registry().erase(it);
}

void MVMoviePlayback::observe(const std::shared_ptr<MVMovie>& movie)
{
    auto& center = HXNotificationCenter::defaultCenter();
    std::weak_ptr<MVMoviePlayback> weak = weak_from_this();
    // Registers an observer for notifications posted by this movie. It does nothing once the
    // playback is gone, or while the playback itself is writing to the movie, so its own writes do
    // not come back to the player.
    auto on = [&](const char* name, std::function<void(MVMoviePlayback&)> action) {
        _observers.push_back(center.addObserver(name, movie.get(), [weak, action](const HXNotification&) {
            if (auto self = weak.lock(); self && !self->_writingBack)
                action(*self);
        }));
    };
    on(MVMovieRateDidChangeNotification, [](MVMoviePlayback& p) {
        if (auto m = p.movie())
            p._player->setRate(m->rate());
    });
    // A new time of the movie: the movie calls followMovieTime() itself, before its observers hear of it.
    on(MVMovieVolumeDidChangeNotification, [](MVMoviePlayback& p) { p.applyMovieSound(); });
    on(MVMovieMutedDidChangeNotification, [](MVMoviePlayback& p) { p.applyMovieSound(); });
    on(MVMovieSelectionDidChangeNotification, [](MVMoviePlayback& p) {
        if (auto m = p.movie()) {
            auto s = m->selection();
            p._player->clock().setSelection(p.movieUnits(s.time), p.movieUnits(s.duration));
        }
    });
    on(MVMovieEditedNotification, [](MVMoviePlayback& p) { p.reloadTracks(); });
    on(MVMovieClosedCaptionsDidChangeNotification, [](MVMoviePlayback& p) { p.reloadTracks(); });
    on(MVMovieLoadStateDidChangeNotification, [](MVMoviePlayback& p) { p.movieLoadStateChanged(); });
    // A stream holds its first pictures now: show the one for the present time.
    on(MVMoviePrerollCompleteNotification, [](MVMoviePlayback& p) { p._player->reloadPictures(); });
    // A track's sound is heard changed at once; tracks post from themselves, so listen to all and pick ours.
    _observers.push_back(center.addObserver(
        MVTrackAudioPropertyDidChangeNotification, nullptr, [weak](const HXNotification& notification) {
            auto self = weak.lock();
            auto track = notification.objectAs<MVTrack>();
            auto m = self ? self->movie() : nullptr;
            // Any object may post track notifications, so this filters for an enabled track of
            // this movie. These observers do not check _writingBack.
            if (!m || !track || track->movie() != m || !track->isEnabled())
                return;
            // A new speaker assignment needs decoders that read it.
            auto code = notification.userInfo().find(MVTrackAudioPropertyParameter);
            // A "tlay" change rebuilds the tracks. Any other audio property only sends the track's
            // new mix settings to the player.
            if (code != notification.userInfo().end() && code->second.stringValue() == "tlay")
                self->reloadTracks();
            else
                self->_player->setTrackAudioSettings(track->trackID(), soundSettingsOf(*track));
        }));

    // Which tracks play and how pictures are drawn: a new layer or enabled state needs the tracks again,
    // the rest only the pictures drawn again.
    _observers.push_back(center.addObserver(
        MVTrackPropertyDidChangeNotification, nullptr, [weak](const HXNotification& notification) {
            auto self = weak.lock();
            auto track = notification.objectAs<MVTrack>();
            auto m = self ? self->movie() : nullptr;
            if (!m || !track || track->movie() != m)
                return;
            auto code = notification.userInfo().find(MVTrackPropertyParameter);
            const std::string what = code != notification.userInfo().end() ? code->second.stringValue() : "";
            // "enab" and "layr" change which tracks play and how they stack, so they rebuild the
            // tracks. Every other code only asks for the pictures to be drawn again.
            if (what == "enab" || what == "layr")
                self->reloadTracks();
            else if (self->_player->onPictureChange)
                self->_player->onPictureChange();
        }));

    _player->onRateChange = [weak](double rate) {
        if (auto self = weak.lock())
            self->writeRate(rate);
    };
    _player->onTimeJump = [weak] {
        if (auto self = weak.lock())
            self->writeTime();
    };
    _player->onReadFailure = [weak](const HXError& error) {
        auto self = weak.lock();
        if (auto m = self ? self->movie() : nullptr)
            m->playbackReadFailed(error);
    };
    _player->onDidEnd = [weak] {
        auto self = weak.lock();
        auto m = self ? self->movie() : nullptr;
        if (m)
            HXNotificationCenter::defaultCenter().postNotification(
                HXNotification(MVMovieDidEndNotification, m));
    };
}

int64_t MVMoviePlayback::movieUnits(MVTime time) const
{
    // Non-numeric times count as 0. Numeric ones are rounded down into the clock's scale: 1001 in
    // scale 1000 is 600.6 in scale 600, giving 600.
    if (!MVTimeIsNumeric(time))
        return 0;
    return MVTimeInScaleFloor(time, _player->clock().timeScale()).timeValue;
}

void MVMoviePlayback::writeRate(double rate)
{
    auto m = movie();
    if (!m)
        return;
    // The movie's own rate and time setters post notifications, and _writingBack makes this
    // playback's observers ignore them.
    _writingBack = true;
    if (rate == 0)
        m->setCurrentTime(currentTime()); // the stored time catches up when play stops
    m->setRate(float(rate));
    _writingBack = false;
}

void MVMoviePlayback::followMovieTime()
{
    if (auto m = movie()) {
        // The movie has the time already: no need to write it back (and post again).
        _applyingTime = true;
        _player->setCurrentTime(movieUnits(m->storedCurrentTime()));
        _applyingTime = false;
    }
}

void MVMoviePlayback::writeTime()
{
    auto m = movie();
    if (!m || _applyingTime)
        return;
    _writingBack = true;
    m->setCurrentTime(currentTime());
    _writingBack = false;
}

int MVMoviePlayback::outputDeviceChannelCount(const MVMovie& movie)
{
    // Returns the channel count of a live playback's output device, or the default device's count
    // when the movie has none.
    if (auto playback = existingPlaybackForMovie(&movie))
        return playback->player().outputDeviceChannelCount();
    return MVDefaultAudioDeviceChannelCount();
}

void MVMoviePlayback::reloadTracks()
{
    auto m = movie();
    if (!m)
        return;
    // The time scale is converted first, so the clock rescales its duration, selection and time
    // before the new tracks are measured in the new units.
    if (m->timeScale() != _player->clock().timeScale())
        _player->clock().setTimeScale(m->timeScale());
    std::vector<MVPlayerTrack> tracks;
    auto captions = m->closedCaptionsVisible() ? m->closedCaptionTrack() : nullptr;
    for (const auto& track : m->tracks()) {
        MVPlayerTrack t;
        t.trackID = track->trackID();
        t.enabled = track->isEnabled();
        t.layer = track->layer();
        // Each reload makes fresh sample sources, which are snapshots of the track as it stands
        // now. An edit is therefore only seen after this runs again.
        t.source = std::make_shared<MVMediaSampleSource>(*track);
        t.audio = soundSettingsOf(*track);
        t.showsCaptions = track == captions;
        tracks.push_back(std::move(t));
    }
    HXError error;
    // A track no decoder here can read plays as nothing: the movie's status tells of it.
    m->setPlaybackStatus(_player->setTracks(tracks, m->durationValue(), &error) ? HXError() : error);
    attachArrival(*m);
}

void MVMoviePlayback::attachArrival(const MVMovie& m)
{
    // A movie still arriving, or a stream that brings its own pictures and sound.
    auto feed = m.playbackFeed();
    // The feed goes to the player only when it changes. It carries the first track's ID, layer and
    // sound, or zeros and default sound when the movie has no tracks.
    if (feed != _feed) {
        _feed = feed;
        auto track = feed && !m.tracks().empty() ? m.tracks().front() : nullptr;
        _player->setFeed(feed, track ? track->trackID() : 0, track ? track->layer() : 0,
            track ? soundSettingsOf(*track) : MVAudioMixSettings {});
    }
    // A supply is only used without a feed. _supply is updated in both cases, so a supply that
    // returns after a feed goes away counts as a change and reaches the player.
    auto supply = feed ? nullptr : m.playbackSupply();
    if (!feed && supply != _supply)
        _player->setSupply(supply);
    _supply = supply;
}

void MVMoviePlayback::movieLoadStateChanged()
{
    // A download that completed needs no more waiting; a stream became ready to be fed.
    if (auto m = movie())
        attachArrival(*m);
}

void MVMoviePlayback::applyMovieSound()
{
    applyMovieSettings();
}

MVTime MVMoviePlayback::currentTime() const
{
    // Whole clock units, as the clock last updated them, in the clock's time scale.
    return MVMakeTime(_player->currentTime(), _player->clock().timeScale());
}

void MVMoviePlayback::setCurrentTime(MVTime time)
{
    _player->setCurrentTime(movieUnits(time));
}

void MVMoviePlayback::setRate(float rate)
{
    _player->setRate(rate);
}

void MVMoviePlayback::play()
{
    auto m = movie();
    // A preferred rate of 0 would not start play, so 1 is used instead, as it is when there is no
    // movie.
    float preferred = m ? m->preferredRate() : 1.0f;
    const float rate = preferred != 0 ? preferred : 1.0f;
    // Stopped at the end it plays towards (the last picture showing), the movie starts again from the
    // other end rather than ending at once.
    const auto& clock = _player->clock();
    if (!clock.isPlaying()) {
        // Only a stopped clock restarts: rate 1 standing at rangeEnd jumps to rangeStart first,
        // and a negative rate standing at rangeStart jumps to rangeEnd.
        if (rate > 0 && clock.currentTime() >= clock.rangeEnd())
            _player->setCurrentTime(clock.rangeStart());
        else if (rate < 0 && clock.currentTime() <= clock.rangeStart())
            _player->setCurrentTime(clock.rangeEnd());
    }
    setRate(rate);
}

void MVMoviePlayback::step(int frames)
{
    _player->step(frames);
}

void MVMoviePlayback::stepByTime(MVTime delta)
{
    // Non-numeric deltas are ignored. Unlike movieUnits(), this uses MVTimeInScale rather than the
    // floor conversion.
    if (MVTimeIsNumeric(delta))
        _player->stepByTime(MVTimeInScale(delta, _player->clock().timeScale()).timeValue);
}

void MVMoviePlayback::gotoBeginning()
{
    _player->gotoBeginning();
}
void MVMoviePlayback::gotoEnd()
{
    _player->gotoEnd();
}

void MVMoviePlayback::gotoPosterTime()
{
    if (auto m = movie())
        _player->setCurrentTime(movieUnits(m->posterTime()));
}

namespace {

float finiteOr(float value, float otherwise)
{
    return std::isfinite(value) ? value : otherwise;
}

} // namespace

void MVMoviePlayback::applyMovieSettings()
{
    auto m = movie();
    if (!m)
        return;
    auto& clock = _player->clock();
    // Maps each movie looping mode onto the clock's mode of the same name.
    switch (m->loopingMode()) {
    case MVMovieLoopingMode::None:
        clock.setLoopMode(MVLoopMode::None);
        break;
    case MVMovieLoopingMode::Loop:
        clock.setLoopMode(MVLoopMode::Loop);
        break;
    case MVMovieLoopingMode::BackAndForth:
        clock.setLoopMode(MVLoopMode::BackAndForth);
        break;
    }
    clock.setPlaysSelectionOnly(m->playsSelectionOnly());
    // The player is told only on a change, since setting this may make it fetch frame times.
    if (m->playsAllFrames() != clock.playsAllFrames())
        _player->setPlaysAllFrames(m->playsAllFrames());

    // Starting from the last settings sent keeps any fields this does not set, and the comparison
    // below sends settings only when something differs.
    MVAudioMixSettings sound = _movieSound;
    sound.volume = m->volume();
    sound.muted = m->isMuted();
    // Non-finite values fall back to neutral: balance 0, bass and treble 0, gain 1. Balance is
    // clamped to [-1, 1] and gain to at least 0, so NaN balance becomes 0 and gain -2 becomes 0.
    sound.balance = std::clamp(finiteOr(m->balance(), 0), -1.0f, 1.0f);
    sound.bass = finiteOr(m->bass(), 0);
    sound.treble = finiteOr(m->treble(), 0);
    sound.gain = std::max(0.0f, finiteOr(m->gain(), 1));
    if (!(sound == _movieSound)) {
        _movieSound = sound;
        _player->setMovieAudioSettings(_movieSound);
    }
    // Pitch is sent on every call, not only when it changes.
    _player->setPitch(finiteOr(m->pitch(), 0));
    applyTrackSettings();

    MVPictureAdjustments adjustments;
    // Without image filters, the adjustments stay at their defaults whatever the movie holds.
    if (imageFiltersAvailable()) {
        adjustments.brightness = std::clamp(finiteOr(m->visualBrightness(), 0), -1.0f, 1.0f);
        adjustments.saturation = std::max(0.0f, finiteOr(m->visualSaturation(), 1));
        adjustments.hue = finiteOr(m->visualHue(), 0);
        adjustments.contrast = std::max(0.0f, finiteOr(m->visualContrast(), 1));
    }
    if (!(adjustments == _adjustments)) {
        _adjustments = adjustments;
        // The same pictures look different now.
        if (_player->onPictureChange)
            _player->onPictureChange();
    }
}

void MVMoviePlayback::setLoops(bool flag)
{
    if (auto m = movie())
        m->setLoops(flag);
}

void MVMoviePlayback::setLoopsBackAndForth(bool flag)
{
    if (auto m = movie())
        m->setLoopsBackAndForth(flag);
}

void MVMoviePlayback::setPlaysSelectionOnly(bool flag)
{
    if (auto m = movie())
        m->setPlaysSelectionOnly(flag);
}

void MVMoviePlayback::setPlaysAllFrames(bool flag)
{
    if (auto m = movie())
        m->setPlaysAllFrames(flag);
}

void MVMoviePlayback::setBalance(float balance)
{
    if (auto m = movie())
        m->setBalance(finiteOr(balance, 0));
}

void MVMoviePlayback::setBass(float decibels)
{
    if (auto m = movie())
        m->setBass(finiteOr(decibels, 0));
}

void MVMoviePlayback::setTreble(float decibels)
{
    if (auto m = movie())
        m->setTreble(finiteOr(decibels, 0));
}

void MVMoviePlayback::setGain(float gain)
{
    // A negative or non-finite gain is stored as 1.
    if (auto m = movie())
        m->setGain(std::isfinite(gain) && gain >= 0 ? gain : 1.0f);
}

void MVMoviePlayback::setPitch(float cents)
{
    if (auto m = movie())
        m->setPitch(cents);
}

bool MVMoviePlayback::imageFiltersAvailable()
{
    // Read from the media keys, and true when the key is absent.
    return MVMediaKeys::mediaKeys().boolForType("MVImageFiltersAvailable", true);
}

void MVMoviePlayback::setVisualAdjustments(const MVPictureAdjustments& adjustments)
{
    auto m = movie();
    if (!m)
        return;
    m->setVisualBrightness(adjustments.brightness);
    m->setVisualSaturation(adjustments.saturation);
    m->setVisualHue(adjustments.hue);
    m->setVisualContrast(adjustments.contrast);
}

namespace {

MVAudioMixSettings soundSettingsOf(const MVTrack& track)
{
    MVAudioMixSettings s;
    // Volume and gain default to 1 when not finite and are floored at 0. Balance is set only when
    // the track attribute holds a number, clamped into [-1, 1]; otherwise it keeps the settings'
    // default.
    s.volume = std::max(0.0f, finiteOr(track.volume(), 1));
    s.gain = std::max(0.0f, finiteOr(track.gain(), 1));
    s.bass = finiteOr(track.bass(), 0);
    s.treble = finiteOr(track.treble(), 0);
    s.muted = track.isMuted();
    auto balance = track.attributeForKey(MVTrackBalanceAttribute);
    if (balance.isNumber())
        s.balance = std::clamp(finiteOr(float(balance.realValue()), 0), -1.0f, 1.0f);
    return s;
}

} // namespace

MVAudioMixSettings MVMoviePlayback::trackSoundSettings(uint32_t trackID) const
{
    auto m = movie();
    auto track = m ? m->trackByID(trackID) : nullptr;
    // An unknown ID, or no movie, gives default settings.
    return track ? soundSettingsOf(*track) : MVAudioMixSettings {};
}

void MVMoviePlayback::setTrackSoundSettings(uint32_t trackID, const MVAudioMixSettings& settings)
{
    auto m = movie();
    auto track = m ? m->trackByID(trackID) : nullptr;
    if (!track)
        return;
    // The values go into the track model first, and applyTrackSettings() then reads them back from
    // each enabled track and sends them to the player.
    track->setGain(settings.gain);
    track->setBass(settings.bass);
    track->setTreble(settings.treble);
    track->setMuted(settings.muted);
    track->setAttributeForKey(double(settings.balance), MVTrackBalanceAttribute);
    applyTrackSettings();
}

void MVMoviePlayback::applyTrackSettings()
{
    if (auto m = movie())
        for (const auto& track : m->tracks())
            if (track->isEnabled())
                _player->setTrackAudioSettings(track->trackID(), soundSettingsOf(*track));
}

void MVMoviePlayback::setNumberOfEqualizerBandLevels(int bands)
{
    // The band count is kept within 1 to 32: 0 becomes 1, and 40 becomes 32.
    _bands = std::clamp(bands, 1, 32);
    _player->setNumberOfBandLevels(_bands);
}

MVAudioFrequencyLevels MVMoviePlayback::equalizerBandLevels()
{
    auto levels = _player->audioLevels();
    // The player's last levels stay in it after play stops, so a stopped movie reports all bands
    // as 0.
    if (!isPlaying())
        std::fill(levels.levels.begin(), levels.levels.end(), 0.0f);
    return levels;
}

std::vector<MVMoviePlayer::PresentedPicture> MVMoviePlayback::picturesAtTime(MVTime time)
{
    return _player->picturesAtTime(movieUnits(time));
}

double MVMoviePlayback::measuredFrameRate()
{
    if (!isPlaying()) {
        // Stopping discards the measuring window, so the next play measures from scratch.
        _frameRateStart.reset();
        _measuredFrameRate = 0;
        return 0;
    }
    double now = HXRunLoop::main().now();
    const MVFrameCounts& counts = _player->frameCounts();
    // Counts drawn frames when any have been drawn, otherwise presented frames.
    int64_t count = counts.drawn > 0 ? counts.drawn : counts.presented;
    // The window starts again when there is none, or when the count or clock has gone backwards.
    // Until then the last rate is returned.
    if (!_frameRateStart || count < _frameRateStart->second || now < _frameRateStart->first) {
        _frameRateStart = std::make_pair(now, count);
        return _measuredFrameRate;
    }
    double elapsed = now - _frameRateStart->first;
    // A rate is taken only over at least half a second. For example, 15 frames over 0.5 s gives 30
    // per second. The window then restarts from now.
    if (elapsed >= 0.5) {
        _measuredFrameRate = double(count - _frameRateStart->second) / elapsed;
        _frameRateStart = std::make_pair(now, count);
    }
    return _measuredFrameRate;
}
