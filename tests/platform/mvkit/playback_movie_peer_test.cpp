// Playback of the movie model: pictures after edits and across a segment pasted from another file,
// and the movie's notifications while it plays.
#include "audio_capture.h"
#include "decoder_test_support.h"
#include "fixtures.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/movie_playback.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace movara::test;

namespace {

// The frontmost picture shown (tracks in an empty segment show nothing and let those behind show).
std::string hashOfTopPicture(const std::vector<MVMoviePlayer::PresentedPicture>& pictures)
{
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it)
        if (it->picture.frame)
            return pictureMD5(it->picture.frame->avFrame());
    return "none";
}

} // namespace

TEST(MoviePlaybackTest, PicturesAcrossASegmentPastedFromAnotherFile)
{
    MOVARA_REQUIRE_FIXTURE(pathA, MovieFixture::H264AacMov); // 3 s, 25 fps
    MOVARA_REQUIRE_FIXTURE(pathB, MovieFixture::MjpegPcmMov); // 2 s, 10 fps
    auto hashesA = ffmpegFrameHashes(pathA);
    auto hashesB = ffmpegFrameHashes(pathB);
    ASSERT_EQ(hashesA.size(), 75u);
    ASSERT_EQ(hashesB.size(), 20u);
    ManualClockScope scope;
    HXError error;
    auto movieA = MVMovie::movieWithFile(pathA, &error);
    auto movieB = MVMovie::movieWithFile(pathB, &error);
    ASSERT_TRUE(movieA && movieB) << error.localizedDescription();
    auto playback = MVMoviePlayback::playbackForMovie(movieA, silentOptions());
    EXPECT_EQ(MVMoviePlayback::playbackForMovie(movieA), playback);

    // Paste all of B at 1 s: A[0, 1) B[0, 2) A[1, 3).
    const int32_t scale = movieA->timeScale();
    movieA->setSelection({ MVMakeTime(scale, scale), MVMakeTime(0, scale) });
    ASSERT_TRUE(movieA->paste(movieB));
    ASSERT_EQ(movieA->duration().timeValue * 1000 / scale, 5000);

    struct Case {
        double seconds;
        const std::vector<FrameLine>* file;
        size_t picture;
    };
    const Case cases[] = {
        { 0.0, &hashesA, 0 },
        { 0.5, &hashesA, 12 },
        { 0.99, &hashesA, 24 },
        { 1.0, &hashesB, 0 },
        { 1.55, &hashesB, 5 },
        { 2.95, &hashesB, 19 },
        { 3.0, &hashesA, 25 },
        { 4.2, &hashesA, 55 },
        { 4.99, &hashesA, 74 },
        { 1.3, &hashesB, 3 },
        { 0.2, &hashesA, 5 },
    };
    for (const auto& c : cases) {
        MVTime t = MVMakeTime(int64_t(std::llround(c.seconds * scale)), scale);
        EXPECT_EQ(hashOfTopPicture(playback->picturesAtTime(t)), (*c.file)[c.picture].md5)
            << "still " << c.seconds;
        movieA->setCurrentTime(t); // the movie's own setter: the playback seeks and presents
        EXPECT_EQ(hashOfTopPicture(playback->player().presentedPictures()), (*c.file)[c.picture].md5)
            << "presented " << c.seconds;
    }

    // Undo of the paste by edit state: the pictures of A alone again.
    movieA->deleteSegment({ MVMakeTime(scale, scale), MVMakeTime(2 * scale, scale) });
    EXPECT_EQ(
        hashOfTopPicture(playback->picturesAtTime(MVMakeTime(scale + scale / 2, scale))), hashesA[37].md5);
}

TEST(MoviePlaybackTest, APlaybackMadeLaterShowsTheMoviesTime)
{
    // A movie that comes with a time of its own (a reopened file keeps where it was): the picture shown
    // is that time's, not the first one.
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov); // 3 s, 25 fps
    auto hashes = ffmpegFrameHashes(path);
    ASSERT_EQ(hashes.size(), 75u);
    ManualClockScope scope;
    HXError error;
    auto movie = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    const int32_t scale = movie->timeScale();
    movie->setCurrentTime(MVMakeTime(2 * scale, scale));
    auto playback = MVMoviePlayback::playbackForMovie(movie, silentOptions());
    EXPECT_EQ(MVTimeInScale(playback->currentTime(), 1000).timeValue, 2000);
    EXPECT_EQ(hashOfTopPicture(playback->player().presentedPictures()), hashes[50].md5);
    EXPECT_EQ(MVTimeInScale(movie->currentTime(), 1000).timeValue, 2000);
}

// The sound of most files lasts a few milliseconds longer than their picture: at the movie's end (gone to,
// or played to) the last picture shows, not an empty window, and a step back goes to the one before it.
// A picture that ends long before the sound shows nothing once it has ended.
TEST(MoviePlaybackTest, AMovieWhoseSoundOutlastsItsPictureEndsOnItsLastPicture)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::MjpegPcmMov); // 2 s at 10 pictures a second, every one a key
    auto hashes = ffmpegFrameHashes(path);
    ASSERT_EQ(hashes.size(), 20u);
    struct Case {
        const char* name;
        int64_t pictureShorterByMillis;
        bool played; // else gone to
        std::string atTheEnd; // the picture shown at the movie's end
    };
    const Case cases[] = {
        { "20 ms shorter, gone to the end", 20, false, hashes[19].md5 },
        { "20 ms shorter, played to the end", 20, true, hashes[19].md5 },
        { "a whole second shorter", 1000, false, "none" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClockScope scope;
        HXError error;
        auto movie = MVMovie::movieWithFile(path, &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        const int32_t scale = movie->timeScale();
        auto video = movie->tracksOfMediaType(MVFourCC("vide")).at(0);
        const int64_t cut = c.pictureShorterByMillis * scale / 1000;
        ASSERT_TRUE(video->deleteSegment(2 * scale - cut, cut));
        ASSERT_EQ(MVTimeInScale(movie->duration(), 1000).timeValue, 2000) << "the sound's length";
        auto playback = MVMoviePlayback::playbackForMovie(movie, silentOptions());
        if (c.played) {
            movie->setCurrentTime(MVMakeTime(scale + scale / 2, scale));
            movie->play();
            scope.clock->advance(1.0); // past the end
            EXPECT_FALSE(playback->isPlaying());
        } else {
            movie->gotoEnd();
        }
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), 1000).timeValue, 2000);
        EXPECT_EQ(hashOfTopPicture(playback->player().presentedPictures()), c.atTheEnd);
        if (c.pictureShorterByMillis < 100) {
            movie->stepBackward();
            EXPECT_EQ(MVTimeInScale(movie->currentTime(), 1000).timeValue, 1800);
            EXPECT_EQ(hashOfTopPicture(playback->player().presentedPictures()), hashes[18].md5);
        }
    }
}

TEST(MoviePlaybackTest, MovieSettersPlayAndPlaybackPostsTheMovieNotifications)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov);
    ManualClockScope scope;
    HXError error;
    auto movie = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(movie);
    auto playback = MVMoviePlayback::playbackForMovie(movie, silentOptions());
    std::vector<std::string> posted;
    std::vector<double> rates;
    auto& center = HXNotificationCenter::defaultCenter();
    std::vector<HXObserverToken> tokens;
    for (const char* name :
        { MVMovieRateDidChangeNotification, MVMovieTimeDidChangeNotification, MVMovieDidEndNotification })
        tokens.push_back(center.addObserver(name, movie.get(), [&, name](const HXNotification& n) {
            posted.push_back(name);
            if (std::string(name) == MVMovieRateDidChangeNotification)
                rates.push_back(n.userInfo().at(MVMovieRateDidChangeNotificationParameter).realValue());
        }));

    const int32_t scale = movie->timeScale();
    movie->setCurrentTime(MVMakeTime(2 * scale, scale));
    movie->play();
    EXPECT_TRUE(playback->isPlaying());
    scope.clock->advance(0.5);
    EXPECT_NEAR(MVTimeInScale(playback->currentTime(), 1000).timeValue, 2500, 20);
    scope.clock->advance(1.0); // past the end
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(movie->rate(), 0);
    EXPECT_TRUE(MVTimeEqual(movie->currentTime(), movie->duration()));
    EXPECT_TRUE(playback->isDone());
    EXPECT_EQ(posted,
        (std::vector<std::string> { MVMovieTimeDidChangeNotification, MVMovieRateDidChangeNotification,
            MVMovieTimeDidChangeNotification, MVMovieRateDidChangeNotification, MVMovieDidEndNotification }));
    EXPECT_EQ(rates, (std::vector<double> { 1.0, 0.0 }));

    // Looping: no end, the time wraps.
    posted.clear();
    playback->setLoops(true);
    playback->gotoBeginning();
    playback->play();
    scope.clock->advance(3.5);
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_NEAR(MVTimeInScale(playback->currentTime(), 1000).timeValue, 500, 20);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), std::string(MVMovieDidEndNotification)), 0);

    // Muting the movie silences the mix; the level bars read zero when stopped.
    movie->setMuted(true);
    EXPECT_TRUE(playback->player().movieAudioSettings().muted);
    playback->stop();
    for (float level : playback->equalizerBandLevels().levels)
        EXPECT_EQ(level, 0.0f);
    for (auto token : tokens)
        center.removeObserver(token);
}

// A file cut short under an open movie: the pictures from there on cannot be read, and the display is
// told why (once) instead of showing black in silence.
TEST(MoviePlaybackTest, AFileCutShortWhileOpenIsToldOnce)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::MjpegPcmMov); // 2 s, every picture a key
    TempDir dir;
    const std::string path = (dir / "movie.mov").string();
    std::filesystem::copy_file(fixture, path);
    ManualClockScope scope;
    HXError error;
    auto movie = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    auto playback = MVMoviePlayback::playbackForMovie(movie, silentOptions());
    std::vector<std::string> texts;
    auto& center = HXNotificationCenter::defaultCenter();
    auto token = center.addObserver(
        MVMovieStatusStringPostedNotification, movie.get(), [&](const HXNotification& n) {
            const auto& info = n.userInfo();
            if (info.at(MVMovieStatusFlagsNotificationParameter).integerValue() & MVMovieStatusFlagError)
                texts.push_back(info.at(MVMovieStatusStringNotificationParameter).stringValue());
        });
    const int32_t scale = movie->timeScale();
    movie->setCurrentTime(MVMakeTime(scale / 2, scale));
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(movie->status().code(), 0);

    std::filesystem::resize_file(path, 0);
    for (double seconds : { 1.5, 1.0, 0.2 })
        movie->setCurrentTime(MVMakeTime(int64_t(seconds * scale), scale));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("cannot be read"), std::string::npos) << texts[0];
    EXPECT_NE(movie->status().code(), 0);
    center.removeObserver(token);
}
