// Opening movies (files, URLs, data references, attributes, bad input), load states, attributes and the
// format representation.
#include "fixtures.h"
#include "movie_test_support.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

// Every bad input must give a null movie, an error with a description, and the expected domain.
// The missing path and the folder fail before any bytes are read, so they are expected in the
// POSIX domain. The last three open as files, so their failure comes from the contents and is
// expected in the OSStatus domain.
TEST(MovieOpen, BadInputGivesAClearError)
{
    TempDir dir;
    // The file exists and can be read, so only its bytes can make the open fail.
    writeFile(dir / "garbage.mov", std::string(4096, 'x'));
    // Zero bytes is still a file that opens, so it is expected in the contents domain like the
    // garbage, not the POSIX one.
    writeFile(dir / "empty.mov", "");
    // A 'moov' whose size runs past the end of the file.
    writeFile(dir / "truncated.mov", std::string("\0\0\x10\0moov\0\0\0\x6cmvhd", 16));
    struct Case {
        const char* name;
        std::string path;
        std::string domain;
    };
    const Case cases[] = {
        { "missing file", (dir / "missing.mov").string(), HXPOSIXErrorDomain },
        { "a folder", dir.path().string(), HXPOSIXErrorDomain },
        { "not a movie", (dir / "garbage.mov").string(), HXOSStatusErrorDomain },
        { "empty file", (dir / "empty.mov").string(), HXOSStatusErrorDomain },
        { "truncated header", (dir / "truncated.mov").string(), HXOSStatusErrorDomain },
    };
    for (const auto& c : cases) {
        // The trace names the failing case in the output, since all five share the same three
        // checks.
        SCOPED_TRACE(c.name);
        // A fresh error for each case means a domain left over from an earlier case cannot satisfy
        // this case's check.
        HXError error;
        EXPECT_EQ(MVMovie::movieWithFile(c.path, &error), nullptr);
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    HXError error;
    // Opening by attributes with a URL string that does not parse is checked by its error code
    // rather than its domain.
    EXPECT_EQ(MVMovie::movieWithAttributes({ { MVMovieURLAttribute, "not a url" } }, &error), nullptr);
    EXPECT_EQ(error.code(), -50);
}

// The same fixture is opened by path, URL, attributes and data reference. Each of the last three
// must agree with the path-opened movie on tracks, duration and file name.
TEST(MovieOpen, FileUrlAttributesAndDataReferenceOpenTheSameMovie)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov);
    // One error object serves all four opens. A failure after the first surfaces only as the
    // ASSERT_TRUE in the loop, without a description.
    HXError error;
    auto byPath = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(byPath) << error.localizedDescription();
    auto byURL = MVMovie::movieWithURL(HXURL::fileURLWithPath(path.string()), &error);
    // A volume is passed along with the file name, and the check further down shows it is applied
    // on open.
    auto byAttributes = MVMovie::movieWithAttributes(
        { { MVMovieFileNameAttribute, path.string() }, { MVMoviePreferredVolumeAttribute, 0.5 } }, &error);
    auto byReference = MVMovie::movieWithDataReference(
        MVDataReference::dataReferenceWithReferenceToFile(path.string()), &error);
    for (auto& m : { byURL, byAttributes, byReference }) {
        ASSERT_TRUE(m);
        // The fixture has two tracks, and the hasVideo and hasAudio checks below expect one of
        // each kind.
        EXPECT_EQ(m->trackCount(), 2);
        EXPECT_EQ(m->durationValue(), byPath->durationValue());
        EXPECT_EQ(m->fileName(), byPath->fileName());
    }
    EXPECT_FLOAT_EQ(byAttributes->preferredVolume(), 0.5f);
    EXPECT_TRUE(byPath->hasVideo());
    EXPECT_TRUE(byPath->hasAudio());
    EXPECT_EQ(byPath->naturalSize(), (std::pair<double, double>(160, 120)));
    // The duration in seconds is durationValue divided by timeScale, expected to be about 3 s
    // within 0.05.
    EXPECT_NEAR(double(byPath->durationValue()) / byPath->timeScale(), 3.0, 0.05);
    // The display name is expected to be the file's name, with no folder part.
    EXPECT_EQ(byPath->displayName(), "h264_aac.mov");
    EXPECT_TRUE(MVMovie::canInitWithURL(HXURL::fileURLWithPath(path.string())));
    EXPECT_FALSE(MVMovie::canInitWithFile("/tmp/notes.txt"));
    // A movie opened from a movie file can be written back to that file.
    EXPECT_TRUE(byPath->canUpdateMovieFile());
}

// An AVI opens through the import path and plays as usual, but it cannot be updated in place.
TEST(MovieOpen, OtherContainersComeThroughTheImport)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::MjpegPcmAvi);
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    EXPECT_TRUE(m->hasVideo());
    EXPECT_FALSE(m->canUpdateMovieFile()); // not a movie file: save as instead
}

// The load-state notification must not be posted from inside the open call, only later from the
// main run loop.
TEST(MovieOpen, LoadStateReachesCompleteOnTheRunLoop)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::MjpegPcmMov);
    std::vector<int64_t> states;
    // A null object observes this notification from any movie.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVMovieLoadStateDidChangeNotification, nullptr, [&states](const HXNotification& n) {
            states.push_back(n.userInfo().at(MVMovieLoadStateNotificationParameter).integerValue());
        });
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m);
    // The state is already Complete when the open call returns, yet no notification has been
    // posted at that point.
    EXPECT_EQ(m->loadState(), MVMovieLoadStateComplete);
    EXPECT_TRUE(states.empty()); // not from inside the open call
    // Runs the main run loop for up to 0.2 s so that the queued notification can be delivered.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.2, true);
    // The observer is removed before `states` goes out of scope, because the block writes to it by
    // reference.
    HXNotificationCenter::defaultCenter().removeObserver(token);
    // Exactly one notification is expected, with no intermediate states before Complete.
    EXPECT_EQ(states, (std::vector<int64_t> { MVMovieLoadStateComplete }));
}

// Every attribute set by key must read back equal, times included as strings. An unknown key is
// stored as given.
TEST(MovieAttributes, GetAndSetByName)
{
    auto m = videoMovie(10);
    struct Case {
        const char* key;
        HXPropertyList value;
    };
    const Case cases[] = {
        { MVMoviePosterTimeAttribute, MVStringFromTime(MVMakeTime(120, 600)) },
        { MVMovieCurrentTimeAttribute, MVStringFromTime(MVMakeTime(60, 600)) },
        { MVMoviePreferredRateAttribute, 2.0 },
        { MVMoviePreferredVolumeAttribute, 0.25 },
        { MVMovieVolumeAttribute, 0.5 },
        { MVMovieMutedAttribute, true },
        { MVMovieRateAttribute, 1.0 },
        { MVMovieDisplayNameAttribute, "Holiday" },
        { "MVMovieSomethingElseAttribute", "kept as given" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        m->setAttributeForKey(c.value, c.key);
        // Comparing whole property lists means a time must come back as the same string, not just
        // the same moment.
        EXPECT_EQ(m->attributeForKey(c.key), c.value);
    }
    // Setting the rate attribute to 1.0 in the cases starts playback.
    EXPECT_TRUE(m->isPlaying());
    EXPECT_EQ(
        m->attributeForKey(MVMovieDurationAttribute).stringValue(), MVStringFromTime(MVMakeTime(600, 600)));
    EXPECT_TRUE(m->attributeForKey(MVMovieHasVideoAttribute).boolValue());
    // Derived attributes are computed from the tracks, so a set is ignored and the next read still
    // gives true.
    m->setAttributeForKey(false, MVMovieHasVideoAttribute); // derived: ignored
    EXPECT_TRUE(m->attributeForKey(MVMovieHasVideoAttribute).boolValue());
    // A movie not opened from a file has no file-name entry in its attribute dictionary.
    EXPECT_EQ(m->movieAttributes().count(MVMovieFileNameAttribute), 0u);
}

TEST(MovieAttributes, RateChangeIsNotifiedWithItsParameter)
{
    auto m = videoMovie(2);
    // The rate starts at -1, so a notification that never comes fails both checks.
    double rate = -1;
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVMovieRateDidChangeNotification, m.get(), [&rate](const HXNotification& n) {
            rate = n.userInfo().at(MVMovieRateDidChangeNotificationParameter).realValue();
        });
    m->setPreferredRate(1.5f);
    // Play starts at the preferred rate, so the notification is expected to carry 1.5.
    m->play();
    EXPECT_DOUBLE_EQ(rate, 1.5);
    m->stop();
    // Stopping is announced as a rate of 0.
    EXPECT_DOUBLE_EQ(rate, 0.0);
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

// Rates beyond what the file can hold are clamped to the range's edge: 1e30 becomes 32767 and
// minus infinity becomes -32768. A NaN leaves the old value unchanged. The clamped value is what a
// copy made from the header reads back.
TEST(MovieAttributes, RatesOutOfTheFileRangeAreHeldAtItsEdgeAndKeptSoInTheFile)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov);
    // Each rate given while the movie plays at 1 and prefers 1.
    struct Case {
        float given;
        float kept; // what the movie keeps, and its header holds
    } cases[] = {
        { 2.5f, 2.5f }, { -0.5f, -0.5f }, { 1e30f, 32767.0f },
        { -std::numeric_limits<float>::infinity(), -32768.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f }, // no number: the rate stays
    };
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Each case first sets the rate to 1, so the NaN case has a known value to keep.
        m->setRate(1);
        m->setRate(c.given);
        EXPECT_EQ(m->rate(), c.kept);
        // Stopping first means the preferred-rate half of the case starts from a stopped movie.
        m->setRate(0);
        // Resetting to 1 gives the NaN case a preferred rate of 1 to keep.
        m->setPreferredRate(1);
        m->setPreferredRate(c.given);
        EXPECT_EQ(m->preferredRate(), c.kept);
        // Rebuilding from the format representation shows what the header stores. The 1/65536
        // tolerance allows for the header's stored precision.
        auto copy = MVMovie::movieWithData(m->movieFormatRepresentation(), &error);
        ASSERT_TRUE(copy) << error.localizedDescription();
        EXPECT_NEAR(copy->preferredRate(), c.kept, 1.0 / 65536);
    }
}

TEST(MovieFormatRepresentation, RoundTripsThroughData)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov);
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m);
    // The selection starts at 1 s and lasts 1 s. Clearing it leaves edits that differ from the
    // source, so the round trip has real edit lists to carry.
    m->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
    m->clear();
    auto data = m->movieFormatRepresentation();
    ASSERT_GT(data.size(), 100u);
    auto copy = MVMovie::movieWithData(data, &error);
    ASSERT_TRUE(copy) << error.localizedDescription();
    ASSERT_EQ(copy->trackCount(), m->trackCount());
    // Track indices start at 1, as trackAtIndex(0) giving null in the tracks test shows.
    for (int i = 1; i <= m->trackCount(); ++i) {
        EXPECT_EQ(copy->trackAtIndex(i)->edits(), m->trackAtIndex(i)->edits());
        EXPECT_EQ(copy->trackAtIndex(i)->media()->samples(), m->trackAtIndex(i)->media()->samples());
        EXPECT_EQ(
            copy->trackAtIndex(i)->media()->dataReferences(), m->trackAtIndex(i)->media()->dataReferences());
    }
    EXPECT_EQ(copy->dataSize(), m->dataSize());
    EXPECT_LT(m->dataSize(), int64_t(std::filesystem::file_size(path)));
    // Damaged data is refused.
    data.resize(data.size() / 2);
    EXPECT_EQ(MVMovie::movieWithData(data, &error), nullptr);
    // Three bytes are too few to hold any header at all.
    EXPECT_EQ(MVMovie::movieWithData({ 1, 2, 3 }, &error), nullptr);
}

// The data of a movie counts each sample once: after a cut, the pictures both parts decode from (the key
// picture and those up to the cut) and a part shown twice are not counted again, so a shorter movie never
// has more data.
TEST(MovieDataSize, EachSampleCountsOnceHoweverManyEditsShowIt)
{
    // Each case builds a fresh movie whose data size starts at 10, applies one edit, and checks
    // the new size.
    const struct {
        const char* name;
        int syncEvery;
        std::function<void(MVMovie&)> edit;
        int64_t dataSize;
    } cases[] = {
        { "whole", 10, [](MVMovie&) {}, 10 },
        { "a cut after the only key picture", 10,
            [](MVMovie& m) {
                // At a scale of 600, the selection runs from 120 to 180, which is 0.2 s to 0.3 s.
                m.setSelection({ MVMakeTime(120, 600), MVMakeTime(180, 600) });
                m.clear();
            },
            10 },
        { "every picture a key picture", 1,
            [](MVMovie& m) {
                m.setSelection({ MVMakeTime(120, 600), MVMakeTime(180, 600) });
                m.clear();
            },
            7 },
        { "a part shown twice", 10, [](MVMovie& m) { m.trackAtIndex(1)->insertMedia(600, 0, 300); }, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = videoMovie(10, c.syncEvery);
        // Checked for each key-picture spacing, so all cases start from the same count.
        ASSERT_EQ(m->dataSize(), 10);
        c.edit(*m);
        EXPECT_EQ(m->dataSize(), c.dataSize);
    }
}

TEST(MovieOpen, WholeMovieFileInMemory)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::MjpegPcmMov);
    auto bytes = readFile(path);
    // The file's bytes go into a shared block that the data reference is given in place of a path.
    auto block = std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end());
    HXError error;
    auto m
        = MVMovie::movieWithDataReference(MVDataReference::dataReferenceWithReferenceToData(block), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    auto fromFile = MVMovie::movieWithFile(path.string(), &error);
    auto track = m->tracksOfMediaType(MVFourCC("vide")).front();
    auto fileTrack = fromFile->tracksOfMediaType(MVFourCC("vide")).front();
    // Sample 0 of the video media is read from memory and from the file. Equal bytes show the
    // in-memory reference reaches the same data.
    auto a = track->media()->getSample(0, &error);
    auto b = fileTrack->media()->getSample(0, &error);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->bytes, b->bytes);
}

// A new track gets the next ID and the last index. Removing it sets its index to 0 and drops it
// from lookup by ID. Inserting it at 1 makes it first. Indices outside 1 to the track count give
// null.
TEST(MovieTracks, NewRemoveAndIdentity)
{
    auto m = videoMovie(3);
    auto text = m->newTrack(MVFourCC("text"), 600);
    EXPECT_EQ(text->trackID(), 2u);
    EXPECT_EQ(text->index(), 2);
    EXPECT_EQ(m->trackByID(2), text);
    EXPECT_EQ(m->tracksOfMediaType(MVFourCC("text")).size(), 1u);
    m->removeTrack(text);
    EXPECT_EQ(text->index(), 0);
    EXPECT_EQ(m->trackByID(2), nullptr);
    m->insertTrack(text, 1);
    EXPECT_EQ(m->trackAtIndex(1), text);
    EXPECT_EQ(m->trackAtIndex(0), nullptr);
    EXPECT_EQ(m->trackAtIndex(3), nullptr);
}

} // namespace

namespace {

TEST(MoviePlaybackSettings, StoredAndAnnouncedOnChange)
{
    auto m = videoMovie(2);
    std::vector<std::string> posted;
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        "", m.get(), [&posted](const HXNotification& n) { posted.push_back(n.name()); });
    struct Case {
        std::function<void()> change;
        const char* notification;
    };
    const Case cases[] = {
        { [&] { m->setBalance(-0.5f); }, MVMovieBalanceDidChangeNotification },
        { [&] { m->setBass(0.25f); }, MVMovieBassDidChangeNotification },
        { [&] { m->setTreble(-0.25f); }, MVMovieTrebleDidChangeNotification },
        { [&] { m->setVolume(0.5f); }, MVMovieVolumeDidChangeNotification },
        { [&] { m->setMuted(true); }, MVMovieMutedDidChangeNotification },
        { [&] { m->setVisualContrast(0.2f); }, MVMovieVisualAdjustmentsDidChangeNotification },
        { [&] { m->setLoopingMode(MVMovieLoopingMode::BackAndForth); }, MVMovieLoopingDidChangeNotification },
        { [&] { m->setControllerType(MVMovieControllerTypeNone); }, MVMovieControllerDidChangeNotification },
    };
    for (const auto& c : cases) {
        // The list is cleared before each change, so each change must post exactly its own
        // notification.
        posted.clear();
        c.change();
        EXPECT_EQ(posted, std::vector<std::string> { c.notification });
        posted.clear();
        c.change(); // the same value again: nothing to announce
        EXPECT_TRUE(posted.empty()) << c.notification;
    }
    // The observer is removed before the checks below, so their changes post to no block.
    HXNotificationCenter::defaultCenter().removeObserver(token);
    // A balance of 7 is clamped to 1, the top of its range.
    m->setBalance(7);
    EXPECT_FLOAT_EQ(m->balance(), 1.0f);
    EXPECT_EQ(m->loopingMode(), MVMovieLoopingMode::BackAndForth);
    EXPECT_EQ(m->controllerType(), MVMovieControllerTypeNone);
}

// Every save stores the current volume and mute as the preferred ones: a save given up in its panel, or
// one with nothing to store, leaves an unedited movie unedited.
TEST(MoviePreferredSettings, ChangeTheMovieOnlyWhenTheyChange)
{
    // Each case changes one preferred setting on a fresh movie. The changed flag must be set only
    // when the value really differs.
    struct Case {
        const char* name;
        std::function<void(MVMovie&)> set;
        bool changes;
    };
    const Case cases[] = {
        { "volume as it is", [](MVMovie& m) { m.setPreferredVolume(m.preferredVolume()); }, false },
        { "mute as it is", [](MVMovie& m) { m.setPreferredMuted(m.preferredMuted()); }, false },
        { "rate as it is", [](MVMovie& m) { m.setPreferredRate(m.preferredRate()); }, false },
        { "another volume", [](MVMovie& m) { m.setPreferredVolume(m.preferredVolume() / 2); }, true },
        { "muted", [](MVMovie& m) { m.setPreferredMuted(!m.preferredMuted()); }, true },
        { "another rate", [](MVMovie& m) { m.setPreferredRate(m.preferredRate() * 2); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = videoMovie(2);
        // Clearing the flag first means only the set call in the case can raise it.
        m->setChanged(false);
        c.set(*m);
        EXPECT_EQ(m->hasChanged(), c.changes);
    }
}

} // namespace
