/*
 * Checks the helpers that turn a movie and its tracks into display strings and figures, and those
 * that change a movie: edit-state restore with undo, metadata clearing, the forced-playing mark,
 * subtitle choice and writing one track to its own file. Most tests open a fixture through
 * openFixture and OPEN_OR_SKIP, then compare the helpers' answers with the movie's own figures,
 * with each other, or with fixed strings. The remaining tests build an empty movie or make a small
 * file with ffmpeg.
 */
#include "document/movie_additions.h"
#include "document/track_additions.h"

#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/data_reference.h"
#include "document/time_code_media.h"
#include "test_support.h"
#include "tests/platform/mvkit/fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using movara::test::fixturePath;
using movara::test::MovieFixture;

// Returns null when fixturePath gives an empty path, which OPEN_OR_SKIP turns into a skip; a
// fixture that exists but fails to open also returns null, but the failed EXPECT_TRUE has already
// been recorded, so that test fails rather than being skipped.
std::shared_ptr<MVMovie> openFixture(MovieFixture fixture)
{
    auto path = fixturePath(fixture);
    if (path.empty())
        return nullptr;
    HXError error;
    auto movie = MVMovie::movieWithFile(path.string(), &error);
    EXPECT_TRUE(movie) << error.localizedDescription();
    return movie;
}

// GTEST_SKIP returns from the whole test function, so inside a loop over cases one missing fixture
// ends every remaining case, not just the current one.
#define OPEN_OR_SKIP(var, fixture)                                                                           \
    auto var = openFixture(fixture);                                                                         \
    if (!var)                                                                                                \
        GTEST_SKIP() << "ffmpeg is needed for the fixtures";

TEST(MovieAdditions, DataSizeStrings)
{
    // Values under 1024 stay in bytes, right-aligned to at least three characters (0 prints as "
    // 0"). 1048575 is still below the MB step, so it prints as 1048575/1024 = 1023.999 KB, rounded
    // to 1024.00. 2^60 × 4096 has no unit above EB, so it prints as 4096.00 EB.
    const std::pair<double, const char*> cases[] = {
        { 0, "  0 bytes" },
        { 5, "  5 bytes" },
        { 1023, "1023 bytes" },
        { 1024, "1.00 KB" },
        { 1536, "1.50 KB" },
        { 1048575, "1024.00 KB" },
        { 1048576, "1.00 MB" },
        { 3.0 * (1 << 30), "3.00 GB" },
        { 1099511627776.0, "1.00 TB" },
        { 1125899906842624.0, "1.00 PB" },
        { 1152921504606846976.0 * 2, "2.00 EB" },
        { 1152921504606846976.0 * 4096, "4096.00 EB" },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(MVPMovieAdditions::dataSizeStringForSize(bytes), expected) << bytes;
}

TEST(MovieAdditions, DataRateStringsChooseTheUnitOnBytesAndPrintBits)
{
    // The unit is chosen at 1000, 10^6 and 10^9 bytes a second, but the figure printed is in bits.
    // So 999 bytes is still under the first step and prints as 999 × 8 = 7992 bits/s, and 999999
    // bytes prints as 7999.992 kbit/s, rounded to 7999.99.
    const std::pair<int64_t, const char*> cases[] = {
        { 0, "0.00 bits/s" },
        { 999, "7992.00 bits/s" },
        { 1000, "8.00 kbit/s" },
        { 999999, "7999.99 kbit/s" },
        { 1000000, "8.00 Mbit/s" },
        { 1000000000, "8.00 Gbit/s" },
    };
    for (const auto& [rate, expected] : cases)
        EXPECT_EQ(MVPMovieAdditions::dataRateStringForRate(rate), expected) << rate;
}

TEST(MovieAdditions, InfoTextsOfARealMovie)
{
    OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
    EXPECT_EQ(MVPMovieAdditions::normalSizeString(*movie), std::optional<std::string>("160 x 120 pixels"));
    // Only the first twelve characters are compared, which leaves the trailing digits unchecked.
    EXPECT_EQ(MVPMovieAdditions::durationStringForInfoPanel(*movie).substr(0, 12), "0:00:00:03.0");
    EXPECT_EQ(MVPMovieAdditions::currentTimeStringForInfoPanel(*movie), "0:00:00:00.00");
    // A stopped movie reports no bit rate; right after play is called it reports 0.00 kbit/s.
    EXPECT_EQ(MVPMovieAdditions::bitRateString(*movie), "(while playing)");
    movie->play();
    EXPECT_EQ(MVPMovieAdditions::bitRateString(*movie), "0.00 kbit/s");
    movie->stop();
    EXPECT_EQ(MVPMovieAdditions::chapterFormatString(), "Chapters");
    EXPECT_EQ(MVPMovieAdditions::layer(*movie), -32768);

    const int64_t size = movie->dataSize();
    // The size must exceed 1024 so that the size string below falls in the KB range the find looks
    // for.
    ASSERT_GT(size, 1024);
    EXPECT_EQ(
        MVPMovieAdditions::dataSizeString(*movie), MVPMovieAdditions::dataSizeStringForSize(double(size)));
    EXPECT_NE(MVPMovieAdditions::dataSizeString(*movie).find(" KB"), std::string::npos);

    // 3 s of 64 kbit/s sound and tiny pictures: tens of kilobytes a second.
    const int64_t rate = MVPMovieAdditions::dataRate(*movie);
    // The tolerance is one twentieth of the whole size, not of the rate.
    EXPECT_NEAR(double(rate), double(size) / 3.0, double(size) * 0.05);
    EXPECT_EQ(MVPMovieAdditions::dataRateString(*movie), MVPMovieAdditions::dataRateStringForRate(rate));
    uint64_t trackBytes = 0;
    for (const auto& track : movie->tracks()) {
        trackBytes += MVPTrackAdditions::dataSize(*track);
        EXPECT_EQ(MVPTrackAdditions::dataSizeString(*track),
            MVPMovieAdditions::dataSizeStringForSize(double(MVPTrackAdditions::dataSize(*track))));
        if (track->mediaType() == MVFourCC("soun")) {
            // AAC at 64 kbit/s: about 8000 bytes a second, printed in kilobits.
            EXPECT_NEAR(double(MVPTrackAdditions::dataRate(*track)), 8000.0, 1500.0);
            EXPECT_NE(MVPTrackAdditions::dataRateString(*track).find("kbit/s"), std::string::npos);
        }
    }
    EXPECT_EQ(trackBytes, uint64_t(size)) << "the movie shows every sample of its tracks";

    int64_t samples = 0;
    for (const auto& track : movie->tracks())
        samples += MVPTrackAdditions::sampleCount(*track);
    EXPECT_EQ(MVPMovieAdditions::sampleCount(*movie), samples);
    EXPECT_GE(samples, 75) << "3 s of video at 25 fps, plus the sound";

    // Cut to its first second: each track's size follows the edit, and they still add up to the movie's.
    movie->setSelection({ MVMakeTime(1, 1), MVMakeTime(2, 1) });
    // The selection starts at 1 s and lasts 2 s, so the cut removes all but the first of the three
    // seconds. The remaining track bytes must still sum to the movie's size and fall below three
    // quarters of the uncut total.
    ASSERT_TRUE(movie->cut());
    uint64_t edited = 0;
    for (const auto& track : movie->tracks())
        edited += MVPTrackAdditions::dataSize(*track);
    EXPECT_EQ(edited, uint64_t(movie->dataSize()));
    EXPECT_LT(edited, trackBytes * 3 / 4);
}

TEST(MovieAdditions, EmptyMovieHasNoNormalSize)
{
    auto movie = MVMovie::movie();
    // A movie with no tracks has no size to show, so normalSizeString answers nullopt rather than
    // an empty string. Its size string is the zero case of dataSizeStringForSize.
    EXPECT_EQ(MVPMovieAdditions::normalSizeString(*movie), std::nullopt);
    EXPECT_EQ(MVPMovieAdditions::sampleCount(*movie), 0);
    EXPECT_EQ(MVPMovieAdditions::dataSizeString(*movie), "  0 bytes");
    EXPECT_EQ(MVPMovieAdditions::dataRate(*movie), 0) << "no duration, no division";
}

TEST(MovieAdditions, TracksOfInterest)
{
    OPEN_OR_SKIP(movie, MovieFixture::TimecodeMov);
    int interesting = 0;
    for (const auto& track : movie->tracks()) {
        // In this fixture only video and sound tracks count as of interest. The count below shows
        // at least one such track exists, and the any_of shows at least one other track is
        // excluded.
        bool expected = track->mediaType() == MVFourCC("vide") || track->mediaType() == MVFourCC("soun");
        EXPECT_EQ(MVPMovieAdditions::isTrackOfInterest(*movie, *track), expected) << track->mediaType();
        interesting += expected;
    }
    EXPECT_GE(interesting, 1);
    EXPECT_TRUE(std::any_of(movie->tracks().begin(), movie->tracks().end(), [&](const auto& t) {
        return !MVPMovieAdditions::isTrackOfInterest(*movie, *t);
    })) << "the timecode track is of no interest";
}

TEST(MovieAdditions, UseEditStateIsUndoable)
{
    OPEN_OR_SKIP(movie, MovieFixture::MjpegPcmMov);
    const int64_t fullDuration = movie->durationValue();
    // The edit state is taken before the first second is cleared, so restoring it must bring back
    // the full duration.
    auto full = MVPMovieAdditions::editState(*movie);
    movie->setSelection(
        { MVMakeTime(0, movie->timeScale()), MVMakeTime(movie->timeScale(), movie->timeScale()) });
    movie->clear();
    const int64_t cutDuration = movie->durationValue();
    ASSERT_LT(cutDuration, fullDuration);

    HXUndoManager undo;
    // The undo manager is attached only after the clear, so the one undo below can only take back
    // useEditState. setChanged(false) lets the hasChanged check prove that useEditState marked the
    // movie changed.
    movie->setUndoManager(&undo);
    movie->setChanged(false);
    MVPMovieAdditions::useEditState(movie, full);
    EXPECT_EQ(movie->durationValue(), fullDuration);
    EXPECT_TRUE(movie->hasChanged());
    ASSERT_TRUE(undo.canUndo());

    undo.undo();
    EXPECT_EQ(movie->durationValue(), cutDuration);
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(movie->durationValue(), fullDuration);
    // undo is declared after movie, so it is destroyed first when the test ends; the movie is
    // detached from it before then.
    movie->setUndoManager(nullptr);
}

TEST(MovieAdditions, ClearMetaDataRemovesStoredItems)
{
    OPEN_OR_SKIP(movie, MovieFixture::MetadataMov);
    // One user-data item and two metadata items are added to the fixture's: one in key space 0 and
    // one in the kvst space.
    movie->userData().items.push_back({ MVFourCC("LOOP"), { 0, 0, 0, 1 } });
    MVMetadataItem other;
    other.key = { 0, { 0xA9, 'n', 'a', 'm' } };
    movie->metadata().items.push_back(other);
    MVMetadataItem keyValue;
    keyValue.key = { MVFourCC("kvst"), { 'k' } };
    movie->metadata().items.push_back(keyValue);

    // Afterwards user data is empty and exactly one metadata item remains, in key space 0.
    MVPMovieAdditions::clearMetaData(*movie);
    EXPECT_TRUE(movie->userData().items.empty());
    for (const auto& item : movie->metadata().items)
        EXPECT_EQ(item.key.keyNamespace, 0u) << "only items outside the three key spaces stay";
    EXPECT_EQ(movie->metadata().items.size(), 1u);
}

TEST(MovieAdditions, ForcedToAppearToBePlaying)
{
    auto a = MVMovie::movie();
    auto b = MVMovie::movie();
    EXPECT_FALSE(MVPMovieAdditions::isForcedToAppearToBePlaying(a));
    // Marking twice and clearing once leaves the movie unmarked, so the mark is a yes-or-no per
    // movie, not a count. Marking a leaves b unmarked, and null answers false.
    MVPMovieAdditions::setForcedToAppearToBePlaying(a, true);
    MVPMovieAdditions::setForcedToAppearToBePlaying(a, true);
    EXPECT_TRUE(MVPMovieAdditions::isForcedToAppearToBePlaying(a));
    EXPECT_FALSE(MVPMovieAdditions::isForcedToAppearToBePlaying(b));
    MVPMovieAdditions::setForcedToAppearToBePlaying(a, false);
    EXPECT_FALSE(MVPMovieAdditions::isForcedToAppearToBePlaying(a)) << "one removal undoes repeated adds";
    EXPECT_FALSE(MVPMovieAdditions::isForcedToAppearToBePlaying(nullptr));

    // A movie freed while marked is never touched again, and a new movie is not taken for it.
    MVPMovieAdditions::setForcedToAppearToBePlaying(b, true);
    // b is freed while still marked. The eight movies made afterwards give the allocator chances
    // to reuse its memory, and each of them must still read as unmarked.
    b.reset();
    for (int i = 0; i < 8; ++i) {
        auto fresh = MVMovie::movie();
        EXPECT_FALSE(MVPMovieAdditions::isForcedToAppearToBePlaying(fresh));
    }
}

TEST(TrackAdditions, UndefinedKeysAnswerNothing)
{
    OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
    // Stderr is captured to check that the track version logs exactly one line naming the key,
    // while the movie version returns null and writes nothing.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(MVPTrackAdditions::valueForUndefinedKey(*movie->tracks().front(), "bogus").isNull());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("MVPTrackAdditions: Undefined Key: bogus"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(MVPMovieAdditions::valueForUndefinedKey(*movie, "bogus").isNull());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MovieAdditions, FormatSummaryOfRealMovies)
{
    struct Case {
        MovieFixture fixture;
        const char* expected;
    };
    // Each line describes one summarized track: the codec and size for video, and the codec,
    // channels and sample rate for sound.
    const Case cases[] = {
        { MovieFixture::H264AacMov, "H.264, 160 x 120\nAAC, Mono, 44.100 kHz" },
        { MovieFixture::MjpegPcmMov, "Photo - JPEG, 160 x 120\nLinear PCM, Mono, 22.050 kHz" },
        { MovieFixture::PcmWav, "Linear PCM, Mono, 16.000 kHz" },
        // The time-code track adds no line.
        { MovieFixture::TimecodeMov, "H.264, 160 x 120" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(movara::test::fixtureName(c.fixture));
        OPEN_OR_SKIP(movie, c.fixture);
        EXPECT_EQ(MVPMovieAdditions::formatString(*movie), c.expected);
    }
}

TEST(MovieAdditions, FormatSummarySkipsDisabledTracksAndEmptyMovies)
{
    // An empty movie gives an empty string; disabling the video track drops its line and leaves
    // only the sound line.
    EXPECT_EQ(MVPMovieAdditions::formatString(*MVMovie::movie()), "");
    OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
    for (const auto& track : movie->tracks())
        if (track->mediaType() == MVFourCC("vide"))
            track->setEnabled(false);
    EXPECT_EQ(MVPMovieAdditions::formatString(*movie), "AAC, Mono, 44.100 kHz");
}

// As shown, a video track's line has the size the movie shows it at: turned by the track's matrix, scaled
// by the movie's. The summary as stored keeps the size of the pictures.
TEST(MovieAdditions, FormatSummaryAsShownTakesTheTurnAndScale)
{
    struct Case {
        const char* what;
        MVMatrixRecord track, movie;
        const char* asShown;
    };
    // plain keeps the default values, which the "as made" case shows leave the size as stored.
    // turned swaps the axes and shifts the picture back into view, and doubled scales both axes by
    // two. So 160 x 120 shows as 120 x 160 after the turn and as 240 x 320 with the doubling.
    MVMatrixRecord plain, turned, doubled;
    turned.values[0] = 0;
    turned.values[1] = 0x10000;
    turned.values[3] = -0x10000;
    turned.values[4] = 0;
    turned.values[6] = 120 << 16; // back into view
    doubled.values[0] = doubled.values[4] = 0x20000;
    const Case cases[] = {
        { "as made", plain, plain, "H.264, 160 x 120\nAAC, Mono, 44.100 kHz" },
        { "turned a quarter", turned, plain, "H.264, 120 x 160\nAAC, Mono, 44.100 kHz" },
        { "turned and doubled", turned, doubled, "H.264, 240 x 320\nAAC, Mono, 44.100 kHz" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is reopened for each case so that matrices set in one case do not carry into
        // the next.
        OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
        for (const auto& track : movie->tracks())
            if (track->mediaType() == MVFourCC("vide"))
                track->setMatrix(c.track);
        movie->setMatrix(c.movie);
        EXPECT_EQ(MVPMovieAdditions::formatStringAsShown(*movie), c.asShown);
        EXPECT_EQ(MVPMovieAdditions::formatString(*movie), "H.264, 160 x 120\nAAC, Mono, 44.100 kHz");
    }
}

TEST(MovieAdditions, MPEGVideoIsOfInterestAndNamesItsCodecAndSize)
{
    if (!movara::test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    movara::test::TempDir dir;
    auto path = dir.path() / "mpeg1.mov";
    // The lavfi test source gives 0.4 s of 96 x 64 pictures at 25 fps, which is ten frames. They
    // are encoded as MPEG-1 video with no sound, so the movie should hold one track.
    auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=0.4", "-c:v", "mpeg1video", path.string() });
    ASSERT_EQ(made.status, 0);
    HXError error;
    auto movie = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    ASSERT_FALSE(movie->tracks().empty());
    const auto& track = *movie->tracks().front();
    // The track must be recognized by its MPEG characteristic and counted as of interest, and its
    // summary line must carry the 96 x 64 size.
    EXPECT_TRUE(MVPMovieAdditions::hasMPEGCharacteristic(track));
    EXPECT_TRUE(MVPMovieAdditions::isTrackOfInterest(*movie, track));
    std::string format = MVPMovieAdditions::formatString(*movie);
    EXPECT_NE(format.find("96 x 64"), std::string::npos) << format;
    EXPECT_EQ(format.find('\n'), std::string::npos) << "one line for one track: " << format;
}

TEST(MovieAdditions, TimeStringsAsTimeCode)
{
    OPEN_OR_SKIP(movie, MovieFixture::TimecodeMov);
    struct Case {
        const char* name;
        bool timeCode;
        std::string duration, current;
    };
    // The clock case is built from the calls that leave out the time-code flag, so passing false
    // must match the default.
    const Case cases[] = {
        // 3 s at 25 frames a second; the track counts from one hour.
        { "time code", true, "00:00:03:00", "01:00:00:00" },
        { "clock", false, MVPMovieAdditions::durationStringForInfoPanel(*movie),
            MVPMovieAdditions::currentTimeStringForInfoPanel(*movie) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MVPMovieAdditions::durationStringForInfoPanel(*movie, c.timeCode), c.duration);
        EXPECT_EQ(MVPMovieAdditions::currentTimeStringForInfoPanel(*movie, c.timeCode), c.current);
    }
    movie->setCurrentTime(MVMakeTime(1, 1));
    // Moving the current time by one second moves the time-code reading one second past its
    // starting hour.
    EXPECT_EQ(MVPMovieAdditions::currentTimeStringForInfoPanel(*movie, true), "01:00:01:00");
}

TEST(MovieAdditions, TimeCodeWithoutATimeCodeTrackFallsBackToTheClock)
{
    OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
    // Without a time-code track, asking for time code gives the same clock strings as the default.
    // The empty movie checks the same fall-back when there are no tracks at all.
    EXPECT_EQ(MVPMovieAdditions::durationStringForInfoPanel(*movie, true),
        MVPMovieAdditions::durationStringForInfoPanel(*movie));
    EXPECT_EQ(MVPMovieAdditions::currentTimeStringForInfoPanel(*movie, true),
        MVPMovieAdditions::currentTimeStringForInfoPanel(*movie));
    auto empty = MVMovie::movie();
    EXPECT_EQ(MVPMovieAdditions::durationStringForInfoPanel(*empty, true),
        MVPMovieAdditions::durationStringForInfoPanel(*empty));
}

TEST(MovieAdditions, LanguageAndSubtitleChoice)
{
    OPEN_OR_SKIP(movie, MovieFixture::SubtitleMov);
    auto subtitles = movie->subtitleTracks();
    ASSERT_FALSE(subtitles.empty());
    // Choosing a subtitle track enables it and turns subtitle display on; choosing null turns
    // display off.
    MVPMovieAdditions::setSubtitlesLanguageTrack(*movie, subtitles.front());
    EXPECT_TRUE(subtitles.front()->isEnabled());
    EXPECT_TRUE(movie->subtitlesVisible());
    MVPMovieAdditions::setSubtitlesLanguageTrack(*movie, nullptr);
    EXPECT_FALSE(movie->subtitlesVisible()) << "no track hides the subtitles";
}

TEST(TrackAdditions, FramesPerSecond)
{
    struct Case {
        MovieFixture fixture;
        uint32_t type;
        double expected;
    };
    const Case cases[] = {
        { MovieFixture::H264AacMov, MVFourCC("vide"), 25 },
        { MovieFixture::MjpegPcmMov, MVFourCC("vide"), 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(movara::test::fixtureName(c.fixture));
        OPEN_OR_SKIP(movie, c.fixture);
        for (const auto& track : movie->tracks()) {
            if (track->mediaType() == c.type) {
                // Rates are compared exactly as doubles, so the fixtures' 25 and 10 fps must come
                // out with no rounding error. Tracks of other types are skipped.
                EXPECT_EQ(MVPTrackAdditions::framesPerSecond(*track), c.expected);
            }
        }
    }
}

TEST(TrackAdditions, ConvertToDataRefWritesAMovieOfThatTrackAlone)
{
    OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
    std::shared_ptr<MVTrack> sound;
    for (const auto& track : movie->tracks())
        if (track->mediaType() == MVFourCC("soun"))
            sound = track;
    ASSERT_TRUE(sound);
    movara::test::TempDir dir;
    auto path = (dir.path() / "sound.mov").string();
    HXError error;
    // Only the sound track is written, through a file data reference, and the source movie must
    // keep both of its tracks.
    ASSERT_TRUE(MVPTrackAdditions::convertToDataRef(
        sound, MVDataReference::dataReferenceWithReferenceToFile(path), &error))
        << error.localizedDescription();
    EXPECT_EQ(movie->tracks().size(), 2u) << "the source keeps its tracks";

    auto written = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(written) << error.localizedDescription();
    ASSERT_EQ(written->tracks().size(), 1u);
    EXPECT_EQ(written->tracks().front()->mediaType(), MVFourCC("soun"));
    // The written movie must hold that one sound track with as many samples as the source track.
    EXPECT_EQ(
        MVPTrackAdditions::sampleCount(*written->tracks().front()), MVPTrackAdditions::sampleCount(*sound));
}

TEST(TrackAdditions, ConvertToDataRefRefusesWhatItCannotWrite)
{
    OPEN_OR_SKIP(movie, MovieFixture::H264AacMov);
    movara::test::TempDir dir;
    struct Case {
        const char* name;
        std::shared_ptr<MVTrack> track;
        MVDataReference dataRef;
    };
    // Each case must fail and fill in an error domain: a null track, a track made from cloned
    // media but never added to a movie, an in-memory reference, an empty reference, and a file in
    // a folder that does not exist.
    const Case cases[] = {
        { "no track", nullptr,
            MVDataReference::dataReferenceWithReferenceToFile((dir.path() / "a.mov").string()) },
        { "a track outside a movie", MVTrack::trackWithMedia(movie->tracks().front()->media()->clone(), 1),
            MVDataReference::dataReferenceWithReferenceToFile((dir.path() / "b.mov").string()) },
        { "memory", movie->tracks().front(),
            MVDataReference::dataReferenceWithReferenceToData(std::make_shared<std::vector<uint8_t>>()) },
        { "no reference", movie->tracks().front(), MVDataReference() },
        { "a missing folder", movie->tracks().front(),
            MVDataReference::dataReferenceWithReferenceToFile((dir.path() / "none" / "c.mov").string()) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HXError error;
        EXPECT_FALSE(MVPTrackAdditions::convertToDataRef(c.track, c.dataRef, &error));
        EXPECT_FALSE(error.domain().empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing half-written";
}

} // namespace
