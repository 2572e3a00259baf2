// The movie's play modes, sound and picture settings and its stepping, with and without a playback:
// what is set on the movie plays, what is set on the playback is the movie's, and a movie without a
// playback keeps its values and moves its stored time.
#include "fixtures.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/movie_playback.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace movara::test;

namespace {

// Each test runs with MOVARA_SILENT_AUDIO set and a manual clock on the main run loop, so playback
// time moves only when a test calls clock->advance and results do not depend on real time passing.
class MovieSettingsTest : public ::testing::Test {
protected:
    // The variable is set, overwriting any value, before any test opens a movie or makes a
    // playback, and the clock is installed before any playback starts running on the main run
    // loop.
    void SetUp() override
    {
        setenv("MOVARA_SILENT_AUDIO", "1", 1);
        HXRunLoop::main().setClock(clock);
    }
    // Clearing the run loop's clock stops later tests in the same process from running on this
    // fixture's clock, which goes away with the fixture.
    void TearDown() override { HXRunLoop::main().setClock(nullptr); }

    // An empty fixture path returns nullptr, which the tests take as "no ffmpeg" and skip; a path
    // that fails to open records a failure with the error text and still returns the null movie.
    std::shared_ptr<MVMovie> open(MovieFixture fixture)
    {
        auto path = fixturePath(fixture);
        if (path.empty())
            return nullptr;
        HXError error;
        auto movie = MVMovie::movieWithFile(path.string(), &error);
        EXPECT_TRUE(movie) << error.localizedDescription();
        return movie;
    }

    // Made per fixture instance, so each test starts from a fresh clock that the run loop and the
    // test share.
    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
};

// Converts any time to a 1000 scale so checks read in milliseconds, e.g. 15 in scale 10 reads
// 1500.
int64_t millis(MVTime time)
{
    return MVTimeInScale(time, 1000).timeValue;
}

} // namespace

// A blank movie starts with neutral adjustments: zero offsets for brightness, hue and pitch, and
// unit factors for saturation, contrast and gain.
TEST_F(MovieSettingsTest, NewMoviesHaveNeutralPictureAndSoundSettings)
{
    auto movie = MVMovie::movie();
    EXPECT_EQ(movie->visualBrightness(), 0);
    EXPECT_EQ(movie->visualSaturation(), 1);
    EXPECT_EQ(movie->visualHue(), 0);
    EXPECT_EQ(movie->visualContrast(), 1);
    EXPECT_EQ(movie->pitch(), 0);
    EXPECT_EQ(movie->gain(), 1);
}

// Settings flow both ways: a value set on the movie shows on its playback, and one set on the
// playback reads back from the movie.
TEST_F(MovieSettingsTest, MovieSettingsReachItsPlayback)
{
    auto movie = open(MovieFixture::H264AacMov);
    if (!movie)
        GTEST_SKIP() << "no ffmpeg";
    // Set before the playback exists: it starts from them.
    movie->setLoopingMode(MVMovieLoopingMode::BackAndForth);
    // Set before playbackForMovie, so the checks below show the playback takes the movie's values
    // when it is made, not only on a later change.
    movie->setPitch(300);
    movie->setVisualContrast(1.5f);
    auto playback = MVMoviePlayback::playbackForMovie(movie);
    EXPECT_EQ(playback->player().clock().loopMode(), MVLoopMode::BackAndForth);
    EXPECT_EQ(playback->player().pitch(), 300);
    EXPECT_EQ(playback->visualAdjustments().contrast, 1.5f);

    // Each case pairs a setter on the movie with a predicate reading its effect on the playback.
    struct Case {
        const char* name;
        std::function<void(MVMovie&)> set;
        std::function<bool(MVMoviePlayback&)> applied;
    };
    // Two cases check limits: a pitch of 5000 reads back as 1200, and a NaN contrast reads back as
    // 1.
    const Case cases[] = {
        { "no looping", [](MVMovie& m) { m.setLoops(false); },
            [](MVMoviePlayback& p) { return p.player().clock().loopMode() == MVLoopMode::None; } },
        { "looping", [](MVMovie& m) { m.setLoops(true); },
            [](MVMoviePlayback& p) { return p.player().clock().loopMode() == MVLoopMode::Loop; } },
        { "back and forth", [](MVMovie& m) { m.setLoopsBackAndForth(true); },
            [](MVMoviePlayback& p) { return p.loopsBackAndForth(); } },
        { "back and forth off keeps looping", [](MVMovie& m) { m.setLoopsBackAndForth(false); },
            [](MVMoviePlayback& p) { return p.player().clock().loopMode() == MVLoopMode::Loop; } },
        { "selection only", [](MVMovie& m) { m.setPlaysSelectionOnly(true); },
            [](MVMoviePlayback& p) { return p.player().clock().playsSelectionOnly(); } },
        { "all frames", [](MVMovie& m) { m.setPlaysAllFrames(true); },
            [](MVMoviePlayback& p) { return p.player().clock().playsAllFrames(); } },
        { "balance", [](MVMovie& m) { m.setBalance(-0.5f); },
            [](MVMoviePlayback& p) { return p.player().movieAudioSettings().balance == -0.5f; } },
        { "bass", [](MVMovie& m) { m.setBass(6); },
            [](MVMoviePlayback& p) { return p.player().movieAudioSettings().bass == 6; } },
        { "treble", [](MVMovie& m) { m.setTreble(-3); },
            [](MVMoviePlayback& p) { return p.player().movieAudioSettings().treble == -3; } },
        { "gain", [](MVMovie& m) { m.setGain(0.25f); },
            [](MVMoviePlayback& p) { return p.player().movieAudioSettings().gain == 0.25f; } },
        { "volume", [](MVMovie& m) { m.setVolume(0.5f); },
            [](MVMoviePlayback& p) { return p.player().movieAudioSettings().volume == 0.5f; } },
        { "pitch", [](MVMovie& m) { m.setPitch(-700); },
            [](MVMoviePlayback& p) { return p.player().pitch() == -700; } },
        { "pitch out of reach", [](MVMovie& m) { m.setPitch(5000); },
            [](MVMoviePlayback& p) { return p.player().pitch() == 1200; } },
        { "brightness", [](MVMovie& m) { m.setVisualBrightness(0.25f); },
            [](MVMoviePlayback& p) { return p.visualAdjustments().brightness == 0.25f; } },
        { "saturation", [](MVMovie& m) { m.setVisualSaturation(0); },
            [](MVMoviePlayback& p) { return p.visualAdjustments().saturation == 0; } },
        { "hue", [](MVMovie& m) { m.setVisualHue(90); },
            [](MVMoviePlayback& p) { return p.visualAdjustments().hue == 90; } },
        { "contrast not a number", [](MVMovie& m) { m.setVisualContrast(NAN); },
            [](MVMoviePlayback& p) { return p.visualAdjustments().contrast == 1; } },
    };
    // The cases share one movie and run in order, so each sees the state the earlier ones left:
    // turning back and forth off still reads Loop only because looping was turned on two cases
    // before.
    for (const auto& c : cases) {
        c.set(*movie);
        EXPECT_TRUE(c.applied(*playback)) << c.name;
    }

    // A track's sound settings are the track's, and each change of one reaches the playback at once.
    auto sound = movie->tracksOfMediaType(MVFourCC("soun")).front();
    // The track ID is the key for this track's settings in the player.
    const uint32_t id = sound->trackID();
    MVAudioMixSettings trackSettings;
    trackSettings.gain = 0.5f;
    trackSettings.balance = 0.25f;
    trackSettings.bass = 3;
    trackSettings.muted = true;
    // Setting through the playback writes to the track itself: gain, mute and balance read back
    // from the track, and the player holds the whole struct unchanged.
    playback->setTrackSoundSettings(id, trackSettings);
    EXPECT_EQ(sound->gain(), 0.5f);
    EXPECT_TRUE(sound->isMuted());
    EXPECT_EQ(sound->attributeForKey(MVTrackBalanceAttribute).realValue(), 0.25);
    EXPECT_EQ(playback->player().trackAudioSettings(id), trackSettings);
    // The other direction: each setter on the track reaches the player's settings at once, with no
    // call on the playback in between.
    sound->setTreble(-4);
    EXPECT_EQ(playback->player().trackAudioSettings(id).treble, -4);
    sound->setMuted(false);
    EXPECT_FALSE(playback->player().trackAudioSettings(id).muted);
    sound->setGain(2);
    EXPECT_EQ(playback->player().trackAudioSettings(id).gain, 2);
    sound->setBass(-1);
    EXPECT_EQ(playback->player().trackAudioSettings(id).bass, -1);
    sound->setVolume(0.75f);
    EXPECT_EQ(playback->player().trackAudioSettings(id).volume, 0.75f);
    // Balance is set as a track attribute with a real value; the player reads it back as the float
    // -0.5f.
    sound->setAttributeForKey(-0.5, MVTrackBalanceAttribute);
    EXPECT_EQ(playback->player().trackAudioSettings(id).balance, -0.5f);

    // The playback's setters are the movie's.
    playback->setLoops(false);
    // Reading the movie after each playback setter shows the playback stores its values on the
    // movie.
    EXPECT_FALSE(movie->loops());
    playback->setPlaysAllFrames(false);
    EXPECT_FALSE(movie->playsAllFrames());
    playback->setBass(-2);
    EXPECT_EQ(movie->bass(), -2);
    playback->setPitch(100);
    EXPECT_EQ(movie->pitch(), 100);
    // The brace order is brightness, contrast, saturation, hue, as the checks below show: 0.1, 2,
    // 0.5, 45.
    playback->setVisualAdjustments({ 0.1f, 2, 0.5f, 45 });
    EXPECT_EQ(movie->visualBrightness(), 0.1f);
    EXPECT_EQ(movie->visualContrast(), 2);
    EXPECT_EQ(movie->visualSaturation(), 0.5f);
    EXPECT_EQ(movie->visualHue(), 45);
}

// The same steps run twice on one movie, first without a playback and then with one, so stepping
// and jumping must give the same times either way.
TEST_F(MovieSettingsTest, SteppingAndJumpingWithAndWithoutAPlayback)
{
    // 2 s at 10 frames a second, every frame a key frame.
    auto movie = open(MovieFixture::MjpegPcmMov);
    if (!movie)
        GTEST_SKIP() << "no ffmpeg";
    const int32_t scale = movie->timeScale();
    // With a scale divisible by 10, one frame of this 10 fps fixture is a whole number of units,
    // e.g. scale 600 gives a frame of 60.
    ASSERT_EQ(scale % 10, 0);
    const int64_t frame = scale / 10;
    // Selection from 0.5 s lasting 1 s, so its ends are 0.5 s and 1.5 s.
    movie->setSelection({ MVMakeTime(scale / 2, scale), MVMakeTime(scale, scale) });
    for (bool withPlayback : { false, true }) {
        std::shared_ptr<MVMoviePlayback> playback;
        if (withPlayback)
            playback = MVMoviePlayback::playbackForMovie(movie);
        const std::string name = withPlayback ? "with playback" : "without playback";
        // Reset at the start of each pass, since the first pass leaves selection-only play on.
        movie->setPlaysSelectionOnly(false);
        movie->setCurrentTime(MVMakeTime(0, scale));
        movie->stepForward();
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), scale).timeValue, frame) << name;
        movie->step(3);
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), scale).timeValue, 4 * frame) << name;
        movie->stepBackward();
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), scale).timeValue, 3 * frame) << name;
        // From 3 frames, ten steps back stop at 0 rather than going below the start.
        movie->step(-10); // stops at the start
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), scale).timeValue, 0) << name;
        // Half a second from 0 lands on 500 ms.
        movie->stepByTime(MVMakeTime(1, 2));
        EXPECT_EQ(millis(movie->currentTime()), 500) << name;

        movie->gotoEnd();
        EXPECT_EQ(millis(movie->currentTime()), 2000) << name;
        EXPECT_TRUE(movie->isDone()) << name;
        // Play on the last picture starts the movie again from its start, forward and backward alike.
        movie->play();
        EXPECT_TRUE(movie->isPlaying()) << name;
        // Under 100 ms means the restart lands within the first frame.
        EXPECT_LT(millis(movie->currentTime()), 100) << name;
        movie->stop();
        // Backward play from the start mirrors it: the time jumps to the last frame, above 1900
        // ms.
        movie->setPreferredRate(-1.0f);
        movie->gotoBeginning();
        movie->play();
        EXPECT_TRUE(movie->isPlaying()) << name;
        EXPECT_GT(millis(movie->currentTime()), 1900) << name;
        movie->stop();
        movie->setPreferredRate(1.0f);
        movie->gotoEnd();
        movie->stepBackward(); // at the end the last frame shows: back to the one before it
        // 2 s less two frames is 1.8 s, and having stepped off the end the movie is no longer
        // done.
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), scale).timeValue, 2 * scale - 2 * frame) << name;
        EXPECT_FALSE(movie->isDone()) << name;

        // Only the selection (0.5 s to 1.5 s) plays: its ends are the ends.
        movie->setPlaysSelectionOnly(true);
        // With selection-only play the ends are the selection's: at 1.5 s isDone stays false since
        // the movie itself has not ended, while the selection-aware check is true.
        movie->gotoBeginning();
        EXPECT_EQ(millis(movie->currentTime()), 500) << name;
        EXPECT_FALSE(movie->isDoneConsideringPlaySelectionOnly()) << name;
        movie->gotoEnd();
        EXPECT_EQ(millis(movie->currentTime()), 1500) << name;
        EXPECT_TRUE(movie->isDoneConsideringPlaySelectionOnly()) << name;
        EXPECT_FALSE(movie->isDone()) << name;

        // A poster time of a quarter second is 250 ms, outside the selection, yet gotoPosterTime
        // still lands there while selection-only play is on.
        movie->setPosterTime(MVMakeTime(scale / 4, scale));
        movie->gotoPosterTime();
        EXPECT_EQ(millis(movie->currentTime()), 250) << name;
        if (playback) { // the playback went along
            EXPECT_EQ(millis(playback->currentTime()), 250);
        }
    }
    // The fixture has no time code track; the time code fixture must open here, as this is
    // asserted rather than skipped.
    EXPECT_FALSE(movie->hasTimeCodeTrack());
    auto timecode = open(MovieFixture::TimecodeMov);
    ASSERT_TRUE(timecode);
    EXPECT_TRUE(timecode->hasTimeCodeTrack());
}

// Stepping must stop at frames of either picture track, here on the same 10 fps grid since both
// come from one file.
TEST_F(MovieSettingsTest, SteppingGoesFromFrameToFrameOfEveryPictureTrack)
{
    // 2 s at 10 frames a second, with half a second of itself added in a picture track of its own from
    // 1.0 s to 1.5 s: the frames of the first track are frames before, within and after the added part.
    auto movie = open(MovieFixture::MjpegPcmMov);
    auto part = open(MovieFixture::MjpegPcmMov);
    if (!movie || !part)
        GTEST_SKIP() << "no ffmpeg";
    const int32_t scale = movie->timeScale();
    const int64_t frame = scale / 10;
    part->setSelection({ MVMakeTime(0, scale), MVMakeTime(scale / 2, scale) });
    // A zero-length selection at 1 s is an insertion point; add puts the copied half second into a
    // picture track of its own, as the next check confirms.
    movie->setSelection({ MVMakeTime(scale, scale), MVMakeTime(0, scale) });
    ASSERT_TRUE(movie->add(part->copySelection()));
    ASSERT_EQ(movie->tracksOfMediaType(MVFourCC("vide")).size(), 2u);
    for (bool withPlayback : { false, true }) {
        SCOPED_TRACE(withPlayback ? "with playback" : "without playback");
        std::shared_ptr<MVMoviePlayback> playback;
        if (withPlayback)
            playback = MVMoviePlayback::playbackForMovie(movie);
        // Each row sets a time, steps, and expects one, e.g. from 3 frames nine steps forward land
        // on 12 frames, 1.2 s, inside the added part.
        const struct {
            int64_t from;
            int steps;
            int64_t to;
        } steps[] = {
            { 0, 1, frame },
            { 3 * frame, 9, 12 * frame },
            { 16 * frame, -2, 14 * frame },
            { 2 * scale, -1, 18 * frame }, // from the end: the frame before the last one
            { 9 * frame, 1, 10 * frame }, // onto the added part's start
            { 15 * frame, -1, 14 * frame },
        };
        for (const auto& step : steps) {
            movie->setCurrentTime(MVMakeTime(step.from, scale));
            movie->step(step.steps);
            EXPECT_EQ(MVTimeInScale(movie->currentTime(), scale).timeValue, step.to)
                << step.from << " by " << step.steps;
        }
    }
}

// A step while playing stops play: rate 0, playback stopped, and the time is at least the 500 ms
// the clock advanced before the step.
TEST_F(MovieSettingsTest, SteppingStopsAPlayingMovie)
{
    auto movie = open(MovieFixture::H264AacMov);
    if (!movie)
        GTEST_SKIP() << "no ffmpeg";
    auto playback = MVMoviePlayback::playbackForMovie(movie);
    movie->play();
    clock->advance(0.5);
    movie->stepForward();
    EXPECT_EQ(movie->rate(), 0);
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_GE(millis(movie->currentTime()), 500);

    // Without a playback the movie stops too.
    auto alone = open(MovieFixture::H264AacMov);
    alone->setRate(1);
    alone->stepBackward();
    EXPECT_EQ(alone->rate(), 0);
}

// Observers of a time change read the movie's time inside the notification and must get the new
// time, not one left from playing.
TEST_F(MovieSettingsTest, WhoHearsOfANewTimeWhilePlayingReadsThatTime)
{
    auto movie = open(MovieFixture::H264AacMov);
    if (!movie)
        GTEST_SKIP() << "no ffmpeg";
    auto playback = MVMoviePlayback::playbackForMovie(movie);
    movie->play();
    clock->advance(0.2);
    // The time display and the timeline read the time back when told of it.
    std::vector<int64_t> heard;
    // Added after the clock has advanced and never advanced again, so the only time change heard
    // is the one from setCurrentTime; the checks want exactly one.
    auto token = HXNotificationCenter::defaultCenter().addObserver(MVMovieTimeDidChangeNotification,
        movie.get(), [&](const HXNotification&) { heard.push_back(millis(movie->currentTime())); });
    movie->setCurrentTime(MVMakeTime(1500, 1000));
    HXNotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0], 1500, 1);
    // Setting the time while playing leaves the playback playing.
    EXPECT_TRUE(playback->isPlaying());
}
