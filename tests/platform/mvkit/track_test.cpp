// Edit lists of tracks: segment insertion, deletion and scaling, time mapping and interesting times.
#include "fixtures.h"
#include "movie_test_support.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/track_geometry.h"

#include "platform/basekit/notification_center.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

// Each case runs one edit operation on a fresh ten-sample track whose single starting edit is
// {600, 0, 0x10000}, then compares the resulting edit list. An edit reads as track duration, media
// start (-1 for empty time) and a 16.16 rate, so 0x10000 is normal speed and 0x8000 is half speed.
TEST(TrackEdits, SegmentOperations)
{
    struct Case {
        const char* name;
        std::function<bool(MVTrack&)> operation;
        std::vector<MVTrackEdit> edits;
    };
    // Worked examples: deleting track time 120..240 leaves media 0..120, then the remaining 600 -
    // 240 = 360 units from media 240. Inserting media at 660, past the 600-unit end, first fills
    // 600..660 with an empty edit. Half speed stretches 60 media units to 120 track units, and
    // scaling 300 units to 600 gives the same 0x8000 rate.
    const Case cases[] = {
        { "delete the middle", [](MVTrack& t) { return t.deleteSegment(120, 120); },
            { { 120, 0, 0x10000 }, { 360, 240, 0x10000 } } },
        { "delete from the start", [](MVTrack& t) { return t.deleteSegment(0, 60); },
            { { 540, 60, 0x10000 } } },
        { "delete past the end keeps the rest", [](MVTrack& t) { return t.deleteSegment(540, 600); },
            { { 540, 0, 0x10000 } } },
        { "delete beyond the track does nothing", [](MVTrack& t) { return t.deleteSegment(700, 60); },
            { { 600, 0, 0x10000 } } },
        { "insert empty time", [](MVTrack& t) { return t.insertEmptySegment(300, 60); },
            { { 300, 0, 0x10000 }, { 60, -1, 0x10000 }, { 300, 300, 0x10000 } } },
        { "insert media at the start", [](MVTrack& t) { return t.insertMedia(0, 120, 60); },
            { { 60, 120, 0x10000 }, { 600, 0, 0x10000 } } },
        { "insert media past the end adds empty time first",
            [](MVTrack& t) { return t.insertMedia(660, 0, 60); },
            { { 600, 0, 0x10000 }, { 60, -1, 0x10000 }, { 60, 0, 0x10000 } } },
        { "insert media at half speed", [](MVTrack& t) { return t.insertMedia(600, 0, 60, 0.5); },
            { { 600, 0, 0x10000 }, { 120, 0, 0x8000 } } },
        { "scale the second half to double length", [](MVTrack& t) { return t.scaleSegment(300, 300, 600); },
            { { 300, 0, 0x10000 }, { 600, 300, 0x8000 } } },
        { "a negative time is refused", [](MVTrack& t) { return !t.deleteSegment(-1, 60); },
            { { 600, 0, 0x10000 } } },
        { "an empty insertion is refused", [](MVTrack& t) { return !t.insertMedia(0, 0, 0); },
            { { 600, 0, 0x10000 } } },
    };
    // A new movie per case keeps one case's edits out of the next. The refused cases negate their
    // result, so EXPECT_TRUE there checks that the call returned false and that the list stayed
    // whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = videoMovie(10);
        // Tracks are counted from 1 here.
        auto& track = *m->trackAtIndex(1);
        EXPECT_TRUE(c.operation(track));
        EXPECT_EQ(track.edits(), c.edits);
    }
}

TEST(TrackEdits, TrackToMediaTime)
{
    auto m = videoMovie(10);
    auto track = m->trackAtIndex(1);
    track->deleteSegment(120, 120); // shows media 0..120, then 240..600
    track->insertEmptySegment(0, 60); // and starts with 0.1 s of nothing
    struct Case {
        int64_t trackTime;
        int64_t mediaTime;
    };
    // After the two edits the list is {60,-1},{120,0},{360,240}. Track 60 maps to media 0, and
    // track 180 starts the third edit, so it maps to 240. Track 540 is the end, so it and any
    // negative time give -1.
    const Case cases[] = { { 0, -1 }, { 59, -1 }, { 60, 0 }, { 179, 119 }, { 180, 240 }, { 539, 599 },
        { 540, -1 }, { -5, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(track->trackTimeToMediaTime(c.trackTime), c.mediaTime) << c.trackTime;
    // With 60-unit samples the track shows empty time, then samples 0 and 1, then samples 4 to 9,
    // because samples 2 and 3 fell in the deleted range.
    EXPECT_EQ(shownBytes(*track), (std::vector<int> { -1, 0, 1, 4, 5, 6, 7, 8, 9 }));
    // The reverse mapping gives -1 for media 150, which no edit shows, and for media 600, one past
    // the media's end.
    const Case back[] = { { 60, 0 }, { 179, 119 }, { 180, 240 }, { -1, 150 }, { 539, 599 }, { -1, 600 } };
    for (const auto& c : back)
        EXPECT_EQ(track->mediaTimeToTrackTime(c.mediaTime), c.trackTime) << c.mediaTime;
}

TEST(TrackEdits, NextInterestingTime)
{
    auto m = videoMovie(10, 5); // sync samples 0 and 5
    auto track = m->trackAtIndex(1);
    track->insertEmptySegment(300, 120); // samples at 0..240, nothing 300..420, then 420..720
    struct Case {
        const char* name;
        int64_t from;
        uint16_t flags;
        double rate;
        int64_t time;
        int64_t duration;
    };
    // The edits are {300,0},{120,-1},{300,300}, so media sample 5 at 300 appears at track 420 and
    // the last sample starts at 660. Without MVNextTimeEdgeOK the start time itself is passed
    // over. From 250, the next sample start lies beyond the empty edit, at 420. The edit-edge case
    // reports the empty edit's own 120-unit length as its duration.
    const Case cases[] = {
        { "first sample counts at the edge", 0, MVNextTimeMediaSample | MVNextTimeEdgeOK, 1, 0, 60 },
        { "next sample after the start", 0, MVNextTimeMediaSample, 1, 60, 60 },
        { "from inside a sample", 70, MVNextTimeMediaSample, 1, 120, 60 },
        { "empty time is skipped", 250, MVNextTimeMediaSample, 1, 420, 60 },
        { "last sample has no next", 660, MVNextTimeMediaSample, 1, -1, 0 },
        { "sync samples only", 0, MVNextTimeSyncSample, 1, 420, 60 },
        { "edit edges", 10, MVNextTimeMediaEdit, 1, 300, 120 },
        { "backward from inside", 130, MVNextTimeMediaSample, -1, 120, 60 },
        { "backward over empty time", 420, MVNextTimeMediaSample, -1, 240, 60 },
        { "backward from the start", 0, MVNextTimeMediaSample, -1, -1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sign of the rate picks the direction: with -1 the search looks for a sample start
        // earlier than the given time, so 130 finds 120, 420 skips the empty edit to 240, and 0
        // finds nothing.
        auto r = track->nextInterestingTime(c.from, c.flags, c.rate);
        EXPECT_EQ(r.time, c.time);
        // A time of -1 means nothing was found, and its duration is not checked.
        if (c.time >= 0) {
            EXPECT_EQ(r.duration, c.duration);
        }
    }
}

// References are kept per type as a 1-based list: index count+1 appends and a farther index is
// ignored. Setting null at an index removes that entry and moves later ones down, as the second
// track moving from 2 to 1 shows.
TEST(TrackReferences, SetGetAndRemove)
{
    auto m = videoMovie(2);
    auto video = m->trackAtIndex(1);
    auto text = m->newTrack(MVFourCC("text"), 600);
    auto other = m->newTrack(MVFourCC("text"), 600);
    video->setReference(text, MVFourCC("chap"), 1);
    video->setReference(other, MVFourCC("chap"), 2);
    video->setReference(other, MVFourCC("chap"), 5); // out of range: ignored
    EXPECT_EQ(video->referenceCount(MVFourCC("chap")), 2);
    EXPECT_EQ(video->referenceTrack(MVFourCC("chap"), 2), other);
    video->setReference(nullptr, MVFourCC("chap"), 1);
    EXPECT_EQ(video->referenceTrack(MVFourCC("chap"), 1), other);
    EXPECT_EQ(video->referenceTrack(MVFourCC("chap"), 2), nullptr);
}

TEST(TrackAttributes, HeaderFieldsByName)
{
    auto m = videoMovie(10);
    auto video = m->trackAtIndex(1);
    auto text = m->newTrack(MVFourCC("text"), 600);
    struct Case {
        const char* key;
        HXPropertyList value;
    };
    // Every value written through a key is expected to read back unchanged through the same key.
    // The writes also change the track's own fields, which are checked after the loop.
    const Case cases[] = {
        { MVTrackSourceDimensionsAttribute,
            HXPropertyList::Dictionary { { "width", 320.0 }, { "height", 240.0 } } },
        { MVTrackSourcePositionAttribute, HXPropertyList::Dictionary { { "x", 10.0 }, { "y", -4.5 } } },
        { MVTrackOperationColorAttribute, HXPropertyList::Array { 0x1000, 0x2000, 0xFFFF } },
        { MVTrackTransferModeAttribute, 36 },
        { MVTrackChapterlistAttribute, int64_t(text->trackID()) },
        { MVTrackHrefAttribute, "http://127.0.0.1/" },
        { MVTrackPreloadTrackAttribute, true },
        { MVTrackRangeAttribute,
            HXPropertyList::Dictionary { { "time", MVStringFromTime(MVMakeTime(120, 600)) },
                { "duration", MVStringFromTime(MVMakeTime(600, 600)) } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        video->setAttributeForKey(c.value, c.key);
        EXPECT_EQ(video->attributeForKey(c.key), c.value);
    }
    // Side effects of the writes: the chapter list attribute becomes chap reference 1, the x
    // position becomes the matrix's translation entry in 16.16 fixed point, and the range start of
    // 120 at timescale 600 puts a 0.2 s empty edit first.
    EXPECT_EQ(video->referenceTrack(MVFourCC("chap"), 1), text);
    EXPECT_EQ(video->matrix().values[6], 10 * 65536);
    EXPECT_EQ(video->edits().front(), (MVTrackEdit { 120, -1, 0x10000 })); // moved by 0.2 s
    // The video media header payload holds four bytes of version and flags, then the graphics mode
    // at bytes 4 and 5, then three 16-bit colour values at bytes 6 to 11. Byte 10 is therefore the
    // high byte of 0xFFFF.
    auto stored = video->media()->storedDescription().information.header;
    EXPECT_EQ(stored.type, MVFourCC("vmhd"));
    EXPECT_EQ(stored.payload[4], 0);
    EXPECT_EQ(stored.payload[5], 36); // graphics mode, big-endian
    EXPECT_EQ(stored.payload[10], 0xFF);
    // A chapter list of 0 drops the chap reference rather than pointing at a track.
    video->setAttributeForKey(0, MVTrackChapterlistAttribute);
    EXPECT_EQ(video->referenceCount(MVFourCC("chap")), 0);
    // A matrix needs nine numbers; a balance needs a sound track.
    video->setAttributeForKey(HXPropertyList::Array { 1, 2 }, MVTrackMatrixAttribute);
    // The two-number array is refused, so the matrix keeps its identity entry of 0x10000.
    EXPECT_EQ(video->matrix().values[0], 0x10000);
    video->setAttributeForKey(0.5, MVTrackBalanceAttribute);
    EXPECT_TRUE(video->attributeForKey(MVTrackBalanceAttribute).isNull());
    auto sound = m->newTrack(MVFourCC("soun"), 8000);
    sound->setAttributeForKey(-0.5, MVTrackBalanceAttribute);
    EXPECT_DOUBLE_EQ(sound->attributeForKey(MVTrackBalanceAttribute).realValue(), -0.5);
}

TEST(TrackAttributes, AChangeOfTheMovieBoxIsAnnounced)
{
    // A window follows the movie's box: a track turned, resized or switched off or on changes it.
    auto m = videoMovie(2);
    auto video = m->trackAtIndex(1);
    int announced = 0;
    // The observer listens to this movie only. Removing it at the end matters because the closure
    // holds announced by reference, and that local is gone once the test returns.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVMovieNaturalSizeDidChangeNotification, m.get(), [&](const HXNotification&) { ++announced; });
    struct Case {
        const char* name;
        std::function<void()> change;
        bool announces;
    };
    const std::pair<double, double> size = m->naturalSize();
    // A quarter turn swaps the box's width and height, while a horizontal flip mirrors the track
    // inside the same box. Setting the current matrix again is expected to cause no announcement.
    const Case cases[] = {
        { "a quarter turn", [&] { MVTrackRotate(*video, std::numbers::pi / 2); }, true },
        { "a mirror image keeps the box", [&] { MVTrackFlipX(*video); }, false },
        { "the same matrix again", [&] { video->setMatrix(video->matrix()); }, false },
        { "switched off", [&] { video->setEnabled(false); }, true },
        { "switched on", [&] { video->setEnabled(true); }, true },
        { "a new size", [&] { video->setDimensions(size.first / 2, size.second / 2); }, true },
    };
    for (const auto& c : cases) {
        // The count is reset per case, so each change must announce exactly once or not at all.
        announced = 0;
        c.change();
        EXPECT_EQ(announced, c.announces ? 1 : 0) << c.name;
    }
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

TEST(TrackAttributes, ReadBackAsSet)
{
    auto m = videoMovie(2);
    auto t = m->trackAtIndex(1);
    t->setAttributeForKey(false, MVTrackEnabledAttribute);
    t->setAttributeForKey(3, MVTrackLayerAttribute);
    t->setAttributeForKey(0.5, MVTrackVolumeAttribute);
    t->setAttributeForKey("Camera", MVTrackDisplayNameAttribute);
    EXPECT_FALSE(t->attributeForKey(MVTrackEnabledAttribute).boolValue());
    EXPECT_EQ(t->attributeForKey(MVTrackLayerAttribute).integerValue(), 3);
    EXPECT_DOUBLE_EQ(t->attributeForKey(MVTrackVolumeAttribute).realValue(), 0.5);
    EXPECT_EQ(t->attributeForKey(MVTrackDisplayNameAttribute).stringValue(), "Camera");
    // The media type is read from the track's media, here vide, and an unknown key reads as null
    // rather than failing.
    EXPECT_EQ(t->attributeForKey(MVTrackMediaTypeAttribute).stringValue(), "vide");
    EXPECT_TRUE(t->attributeForKey("NoSuchAttribute").isNull());
    // Setting the ID key is ignored, while the earlier writes still mark the movie as changed.
    t->setAttributeForKey(7, MVTrackIDAttribute); // identity is not settable
    EXPECT_EQ(t->trackID(), 1u);
    EXPECT_TRUE(m->hasChanged());
}

} // namespace

namespace {

TEST(TrackLanguages, ISOCodesOfPackedAndClassicLanguages)
{
    // .mov files store a classic number for the languages it has (0 English), others the
    // ISO letters packed.
    const struct {
        // Each case stores a language number on a sound track and expects the ISO code as three
        // letters in the upper three bytes with a zero low byte. A classic number with no language
        // and the unspecified 0x7FFF both give 0. A packed bibliographic code comes back as it was
        // packed.
        const char* what;
        uint16_t stored;
        uint32_t iso;
    } cases[] = {
        { "packed eng", *MVPackedLanguage("eng"), 0x656E6700u },
        { "packed fre (bibliographic)", *MVPackedLanguage("fre"), 0x66726500u },
        { "classic English", 0, 0x656E6700u },
        { "classic French", 1, 0x66726100u },
        { "classic German", 2, 0x64657500u },
        { "classic Traditional Chinese", 19, 0x7A686F00u },
        { "classic Welsh", 128, 0x63796D00u },
        { "classic number of no language", 100, 0u },
        { "unspecified", 0x7FFF, 0u },
    };
    auto m = videoMovie(10);
    auto track = m->newTrack(MVFourCC("soun"), 8000);
    for (const auto& c : cases) {
        track->setLanguage(c.stored);
        EXPECT_EQ(track->isoLanguageCode(), c.iso) << c.what;
    }
}

// Alternate groups alone do not decide: the subtitle and text tracks share group 2 yet count as
// subtitle tracks, not alternates, while the sound track in group 1 is an alternate.
TEST(TrackLanguages, SubtitlesAreNoAlternateLanguageOfTheMovie)
{
    auto m = videoMovie(10);
    auto sound = m->newTrack(MVFourCC("soun"), 8000);
    auto subtitles = m->newTrack(MVFourCC("sbtl"), 600);
    auto text = m->newTrack(MVFourCC("text"), 600);
    sound->setAlternateGroup(1);
    subtitles->setAlternateGroup(2);
    text->setAlternateGroup(2);
    EXPECT_EQ(m->alternateTracks(), std::vector<std::shared_ptr<MVTrack>> { sound });
    EXPECT_EQ(m->subtitleTracks(), (std::vector<std::shared_ptr<MVTrack>> { subtitles, text }));
}

TEST(TrackLanguages, AlternatesAndSubtitles)
{
    auto m = videoMovie(10);
    auto english = m->newTrack(MVFourCC("soun"), 8000);
    auto french = m->newTrack(MVFourCC("soun"), 8000);
    english->setLanguage(*MVPackedLanguage("eng"));
    french->setLanguage(*MVPackedLanguage("fra"));
    english->setAlternateGroup(1);
    french->setAlternateGroup(1);
    EXPECT_EQ(english->isoLanguageCode(), 0x656E6700u);
    EXPECT_EQ(m->audioLanguageTracks().size(), 2u);
    EXPECT_EQ(m->alternateTracks().size(), 2u);
    // Choosing a movie language enables the track with that language in its alternate group and
    // disables the others in the group. setMovieLanguage does the same starting from a chosen
    // track.
    m->setLanguage(*MVPackedLanguage("fra"));
    EXPECT_TRUE(french->isEnabled());
    EXPECT_FALSE(english->isEnabled());
    m->setMovieLanguage(english);
    EXPECT_TRUE(english->isEnabled());
    EXPECT_FALSE(french->isEnabled());
    EXPECT_TRUE(m->trackAtIndex(1)->isEnabled()); // the video is in no group

    EXPECT_FALSE(m->hasSubtitles());
    auto subtitles = m->newTrack(MVFourCC("sbtl"), 600);
    auto other = m->newTrack(MVFourCC("sbtl"), 600);
    other->setLanguage(*MVPackedLanguage("deu"));
    EXPECT_TRUE(m->hasSubtitles());
    m->setSubtitlesVisible(false);
    EXPECT_FALSE(m->subtitlesVisible());
    m->setSubtitlesVisible(true);
    EXPECT_TRUE(subtitles->isEnabled());
    // Picking a subtitle language enables the subtitle track in that language and disables the
    // other subtitle track.
    m->setSubtitlesLanguage(*MVPackedLanguage("deu"));
    EXPECT_TRUE(other->isEnabled());
    EXPECT_FALSE(subtitles->isEnabled());
}

TEST(TrackLanguages, SubtitlesOfAFileMadeByFfmpeg)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::SubtitleMov);
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    EXPECT_TRUE(m->hasSubtitles());
    // Chapters are text too, but not subtitles.
    ASSERT_TRUE(MVMovieSetChapters(*m, { { "One", MVMakeTime(0, 1) } }, &error));
    // Adding the chapter text track leaves the subtitle count at one, and that one is not the
    // chapter track.
    EXPECT_EQ(m->subtitleTracks().size(), 1u);
    EXPECT_NE(m->subtitleTracks().front(), MVMovieChapterTrack(*m));
}

} // namespace
