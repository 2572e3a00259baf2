// The per-movie settings as bytes in the movie's metadata and user data.
#include "movie_document_test_support.h"

#include "core/program_mutes.h"
#include "document/persistence.h"
#include "platform/mvkit/metadata.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <cstring>
#include <functional>

using namespace movara::test::document;

namespace {

// Fixture in which each test gets a fresh movie and a document built over it. Tests write settings
// through MVPPersistence and then read the raw items back from the movie's metadata or user data.
class PersistenceTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        movie = MVMovie::movie();
        // The document is built over the fixture's movie, so anything it saves lands in the same
        // metadata and user data that item() and userData() read.
        doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
    }

    // Reads the first value stored under the key in the "mdta" key space. The key's bytes come
    // from strlen, so the terminating NUL is not part of the key.
    std::optional<MVMetadataValue> item(const char* key)
    {
        return MVMetadataFirstValue(
            movie->metadata(), MVMetadataKey { MVFourCC("mdta"), MVBytes(key, key + std::strlen(key)) });
    }
    // Counts every item under the same "mdta" key. A count of 1 after several writes shows that a
    // write replaced the earlier items instead of adding to them.
    int itemCount(const char* key)
    {
        return MVMetadataCountItems(
            movie->metadata(), MVMetadataKey { MVFourCC("mdta"), MVBytes(key, key + std::strlen(key)) });
    }

    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<MVPMovieDocument> doc;
};

TEST_F(PersistenceTest, WritingReplacesEveryItemOfTheKeyAndNothingOnlyRemoves)
{
    const uint8_t old1[] = { 1 }, old2[] = { 2 }, fresh[] = { 9, 8 };
    MVPMetaDataContainer container = MVPMetaDataContainer::forMovie(*movie);
    // Two user-data "SelO" items and one metadata item whose key has the same four letters:
    // duplicates in one key space, plus a look-alike in the other.
    MVUserDataAddItem(movie->userData(), MVFourCC("SelO"), { 1 });
    MVUserDataAddItem(movie->userData(), MVFourCC("SelO"), { 2 });
    MVMetadataAddItem(movie->metadata(), { MVFourCC("mdta"), { 'S', 'e', 'l', 'O' } }, { 0, 0, 0, { 5 } });
    // With the user-data key type, both "SelO" user-data items are replaced by a single one
    // holding {9, 8}. The "mdta" item with value {5} is not touched.
    MVPPersistence::setMetaDataItemValueForKey(container, fresh, 2, "SelO", 0, MVPPersistenceUserDataKeyType);
    EXPECT_EQ(MVUserDataCountItems(movie->userData(), MVFourCC("SelO")), 1);
    EXPECT_EQ(userData(*movie, "SelO"), (MVBytes { 9, 8 }));
    EXPECT_EQ(itemCount("SelO"), 1) << "the other key space is left alone";

    MVPPersistence::setMovieMetaDataItemValue(old1, 1, "com.example.k", 0, *movie);
    // The second write to the same key leaves one item holding {2}, not two items.
    MVPPersistence::setMovieMetaDataItemValue(old2, 1, "com.example.k", 0, *movie);
    EXPECT_EQ(itemCount("com.example.k"), 1);
    EXPECT_EQ(item("com.example.k")->bytes, MVBytes { 2 });
    // A null pointer with length 0 removes the item outright rather than storing an empty value.
    MVPPersistence::setMovieMetaDataItemValue(nullptr, 0, "com.example.k", 0, *movie);
    EXPECT_EQ(itemCount("com.example.k"), 0);
    EXPECT_FALSE(MVPPersistence::hasMovieMetaDataItem("com.example.k", *movie));

    // With an empty container, the write stores nothing and the read reports false.
    MVPPersistence::setMetaDataItemValueForKey({}, fresh, 2, "SelO", 0, MVPPersistenceUserDataKeyType);
    EXPECT_FALSE(
        MVPPersistence::metaDataItemValueForKey({}, "SelO", MVPPersistenceUserDataKeyType, nullptr, 0));
}

TEST_F(PersistenceTest, ReadersCopyNoMoreThanTheirBufferAndShortItemsReadAsZeroPadded)
{
    // The first four bytes, 3F 80 00 00 read big-endian, are the IEEE single 1.0f. The two extra
    // bytes follow the float and are ignored by the gain reader.
    const uint8_t longValue[] = { 0x3F, 0x80, 0, 0, 0xAA, 0xBB };
    // Type 23 is the data type the float savers write (see
    // FloatsAreStoredBigEndianWithTheirDataType).
    MVPPersistence::setMovieMetaDataItemValue(longValue, 6, MVPPersistenceAudioGainKey, 23, *movie);
    EXPECT_FLOAT_EQ(MVPPersistence::movieAudioGain(*movie), 1.0f);
    uint8_t buffer[2] = {};
    // A 2-byte buffer receives only the first two bytes, 3F 80. The call still reports success
    // although the item holds 6 bytes.
    EXPECT_TRUE(MVPPersistence::movieMetaDataItemValueForKey(MVPPersistenceAudioGainKey, buffer, 2, *movie));
    EXPECT_EQ(buffer[1], 0x80);

    const uint8_t shortValue[] = { 0x3F };
    // One stored byte, 3F. The reader pads it to 3F 00 00 00, which is 0.5f.
    MVPPersistence::setMovieMetaDataItemValue(shortValue, 1, MVPPersistenceAudioBassKey, 23, *movie);
    float bass = MVPPersistence::movieAudioBass(*movie);
    uint32_t bits;
    // The float's bits are compared rather than its value, so the test pins the exact zero
    // padding.
    std::memcpy(&bits, &bass, 4);
    EXPECT_EQ(bits, 0x3F000000u) << "the missing bytes read as zero";
    // Items never written read as 0.0f and false.
    EXPECT_EQ(MVPPersistence::movieAudioTreble(*movie), 0.0f) << "absent";
    EXPECT_FALSE(MVPPersistence::movieAudioMute(*movie));
}

TEST_F(PersistenceTest, FloatsAreStoredBigEndianWithTheirDataType)
{
    // A sound track gives the track savers and readers a target.
    movie->newTrack(MVFourCC("soun"), 44100);
    auto track = movie->tracks().front();
    movie->setGain(0.5f);
    movie->setMuted(true);
    track->setGain(0.25f);
    track->setMuted(true);
    MVPPersistence::saveMovieAudioGain(*movie);
    MVPPersistence::saveMovieAudioMute(*movie);
    MVPPersistence::saveTrackAudioGain(*track);
    MVPPersistence::saveTrackAudioMute(*track);
    ASSERT_TRUE(item(MVPPersistenceAudioGainKey));
    // 0.25f would be 3E 80 00 00; the movie's 0.5f is 3F 00 00 00, stored high byte first.
    EXPECT_EQ(item(MVPPersistenceAudioGainKey)->bytes, (MVBytes { 0x3F, 0, 0, 0 }));
    EXPECT_EQ(item(MVPPersistenceAudioGainKey)->dataType, 23u);
    // A mute is a single byte, 1 for muted, with data type 0.
    EXPECT_EQ(item(MVPPersistenceAudioMuteKey)->bytes, MVBytes { 1 });
    EXPECT_EQ(item(MVPPersistenceAudioMuteKey)->dataType, 0u);
    EXPECT_FLOAT_EQ(MVPPersistence::trackAudioGain(*track), 0.25f);
    EXPECT_TRUE(MVPPersistence::trackAudioMute(*track));
    // Only the four settings saved above exist; treble was never saved, so it has no item.
    EXPECT_FALSE(MVPPersistence::hasMovieMetaDataItem(MVPPersistenceAudioTrebleKey, *movie));
}

// Only the person's mute is the movie's own: a mute the program made (sound in the front player only, a
// suspended session) is never saved, or the movie would open silent for good.
TEST_F(PersistenceTest, OnlyThePersonsMuteIsSaved)
{
    struct Case {
        const char* name;
        std::function<void()> mute;
        uint8_t saved;
    };
    // Each case mutes in its own way and gives the byte the mute item must then hold.
    const Case cases[] = {
        { "not muted", [] {}, 0 },
        { "muted by the person", [&] { movie->setMuted(true); }, 1 },
        { "muted for another player in front", [&] { MVPProgramMutes::mute(movie); }, 0 },
        { "muted by a suspended session", [&] { doc->suspend(); }, 0 },
        { "muted by the program, then by the person",
            [&] {
                // After forget, the program's mute is no longer on record, so the mute that
                // remains counts as the person's and is saved as 1.
                MVPProgramMutes::mute(movie);
                MVPProgramMutes::forget(*movie);
            },
            1 },
    };
    for (const auto& c : cases) {
        c.mute();
        MVPPersistence::saveMovieAudioMute(*movie);
        ASSERT_TRUE(item(MVPPersistenceAudioMuteKey)) << c.name;
        EXPECT_EQ(item(MVPPersistenceAudioMuteKey)->bytes, MVBytes { c.saved }) << c.name;
        // Saving also sets the movie's preferred mute, which must agree with the saved byte.
        doc->prepareMovieForSaving();
        EXPECT_EQ(movie->preferredMuted(), c.saved != 0) << c.name;
        // Undo every kind of mute so the next case starts from an unmuted movie.
        doc->resume();
        MVPProgramMutes::unmute(movie);
        movie->setMuted(false);
    }
}

TEST_F(PersistenceTest, LoopingIsWrittenOnlyWhileTheMovieLoops)
{
    struct Case {
        MVMovieLoopingMode mode;
        std::optional<MVBytes> expected;
    };
    // Loop stores 0, back-and-forth stores 1, both as 4 big-endian bytes. Not looping removes the
    // item entirely.
    const Case cases[] = {
        { MVMovieLoopingMode::Loop, MVBytes { 0, 0, 0, 0 } },
        { MVMovieLoopingMode::BackAndForth, MVBytes { 0, 0, 0, 1 } },
        { MVMovieLoopingMode::None, std::nullopt },
    };
    // An existing LOOP item lets the None case show that saving removes it.
    setUserData(*movie, "LOOP", { 0, 0, 0, 1 });
    for (const auto& c : cases) {
        movie->setLoopingMode(c.mode);
        MVPPersistence::saveMovieLooping(*movie);
        EXPECT_EQ(userData(*movie, "LOOP"), c.expected) << int(c.mode);
    }
    movie->setPlaysSelectionOnly(true);
    MVPPersistence::saveMoviePlayOnlySelection(*movie);
    // Play-all-frames was never turned on, so it is written as 0 rather than left out.
    MVPPersistence::saveMoviePlayAllFrames(*movie);
    EXPECT_EQ(userData(*movie, "SelO"), MVBytes { 1 });
    EXPECT_EQ(userData(*movie, "AllF"), MVBytes { 0 });
}

TEST_F(PersistenceTest, FullScreenItemsAreWrittenOnlyForSettingsTheDocumentHas)
{
    struct Case {
        const char* name;
        FSPresentationSettings settings;
        MVBytes ptv, ptvc, ptva; // empty: the old item stays
    };
    // Every case starts from these old items. A case with an empty expectation checks that the old
    // item survives.
    const MVBytes oldPtv { 0, 4, 0, 0, 0, 0, 0, 0 }, oldPtvc { 1, 2, 3, 4, 5, 6 }, oldPtva { 7 };
    // Builds settings that hold only a size and, optionally, the slide show and auto-present
    // flags.
    auto sized = [](std::optional<int64_t> size, std::optional<bool> slideShow = {},
                     std::optional<bool> autoPresent = {}) {
        FSPresentationSettings s;
        s.size = size;
        s.slideShowMode = slideShow;
        s.autoPresent = autoPresent;
        return s;
    };
    auto colored = [](HXColor color) {
        FSPresentationSettings s;
        s.color = color;
        return s;
    };
    FSPresentationSettings capturing;
    capturing.captureAllDisplays = false;
    // Size sits in bytes 0–1; 2 is kept, while 7, 16 and -1 all become 3. Slide show and
    // auto-present are bytes 6 and 7. A colour takes two bytes per channel: red 1 → FF FF, green
    // 0.5 → 7F FF, blue 0 → 00 00.
    const Case cases[] = {
        { "nothing", {}, {}, {}, {} },
        { "size 2, slide show, auto-present", sized(2, true, true), { 0, 2, 0, 0, 0, 0, 1, 1 }, {}, {} },
        { "size 7 is written as 3", sized(7), { 0, 3, 0, 0, 0, 0, 0, 0 }, {}, {} },
        { "letterbox is written as 3", sized(16), { 0, 3, 0, 0, 0, 0, 0, 0 }, {}, {} },
        { "negative size is written as 3", sized(-1), { 0, 3, 0, 0, 0, 0, 0, 0 }, {}, {} },
        { "no size but auto-present", sized(std::nullopt, std::nullopt, true), { 0, 3, 0, 0, 0, 0, 0, 1 }, {},
            {} },
        { "colour", colored(HXColor::colorWithCalibratedRed(1, 0.5, 0)), {}, { 0xFF, 0xFF, 0x7F, 0xFF, 0, 0 },
            {} },
        { "grey colour in RGB", colored(HXColor::colorWithCalibratedWhite(1)), {},
            { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, {} },
        { "capture all displays", capturing, {}, {}, { 0 } },
    };
    for (const auto& c : cases) {
        setUserData(*movie, "ptv ", oldPtv);
        setUserData(*movie, "ptvc", oldPtvc);
        setUserData(*movie, "ptva", oldPtva);
        doc->setPersistentFullscreenSettings(c.settings);
        MVPPersistence::saveMoviePrintToVideo(*doc);
        MVPPersistence::saveMoviePTVBackgroundColor(*doc);
        MVPPersistence::saveMoviePTVDisplayID(*doc);
        // Each of the three items is written only when its setting is present; otherwise the old
        // bytes stay.
        EXPECT_EQ(*userData(*movie, "ptv "), c.ptv.empty() ? oldPtv : c.ptv) << c.name;
        EXPECT_EQ(*userData(*movie, "ptvc"), c.ptvc.empty() ? oldPtvc : c.ptvc) << c.name;
        EXPECT_EQ(*userData(*movie, "ptva"), c.ptva.empty() ? oldPtva : c.ptva) << c.name;
    }
}

TEST_F(PersistenceTest, WindowLocationIsTheTopLeftInDisplayCoordinatesAndReadsBack)
{
    // Window controllers must exist before movieWindow() returns a window.
    doc->makeWindowControllers();
    auto window = doc->movieWindow();
    ASSERT_TRUE(window);
    // The origin is the bottom-left corner, in coordinates where y grows upward.
    window->setFrame({ { 100, 200 }, { 320, 240 } }, false);
    MVPPersistence::saveMovieLocation(*doc);
    // Top = 800 − (200 + 240) = 360, left = 100.
    EXPECT_EQ(userData(*movie, "WLOC"), (MVBytes { 0x01, 0x68, 0x00, 0x64 }));

    // A second document over the same movie reads WLOC back. Stored top 360 becomes y = 800 − 360
    // = 440, the top edge in those upward coordinates.
    auto reopened = MVPMovieDocument::movieDocumentWithMVMovie(movie);
    HXPoint topLeft = reopened->persistentTopLeftPoint();
    EXPECT_EQ(topLeft.x, 100);
    EXPECT_EQ(topLeft.y, 440);
    // The new window opens with its top-left corner at the stored point.
    reopened->makeWindowControllers();
    HXRect frame = reopened->movieWindow()->frame();
    EXPECT_EQ(frame.origin.x, 100);
    EXPECT_EQ(frame.origin.y + frame.size.height, 440);

    // A window is kept on a screen: a far one lets it be that far away.
    auto far = twoScreens();
    // A third screen far out lets the window be placed there, since windows are kept on some
    // screen.
    far.push_back(HXScreen(9, { { -70500, 89500 }, { 2000, 2000 } }, { { -70500, 89500 }, { 2000, 2000 } }));
    server->setScreens(far);
    // Left −70000 and top 800 − (90000 + 240) = −89440 both lie below the signed 16-bit range, so
    // each is stored as 0x8000, that is −32768.
    window->setFrame({ { -70000, 90000 }, { 320, 240 } }, false);
    MVPPersistence::saveMovieLocation(*doc);
    EXPECT_EQ(userData(*movie, "WLOC"), (MVBytes { 0x80, 0x00, 0x80, 0x00 })) << "limited to 16 bits";
}

TEST_F(PersistenceTest, ApplyingSetsOnlyWhatIsStored)
{
    auto sound = movie->newTrack(MVFourCC("soun"), 44100);
    // The track has no samples, so the movie has no sound of its own: only the track's items apply.
    const uint8_t half[] = { 0x3F, 0, 0, 0 }, on[] = { 1 };
    // The track gets gain 0.5 (3F 00 00 00, type 23) and a mute byte of 1.
    MVPPersistence::setTrackMetaDataItemValue(half, 4, MVPPersistenceAudioGainKey, 23, *sound);
    MVPPersistence::setTrackMetaDataItemValue(on, 1, MVPPersistenceAudioMuteKey, 0, *sound);
    // Bass has no stored item, so applying must leave this value of 3 in place.
    sound->setBass(3);
    MVPPersistence::applyMetaDataItemsToMovie(*doc);
    EXPECT_FLOAT_EQ(sound->gain(), 0.5f);
    EXPECT_TRUE(sound->isMuted());
    EXPECT_FLOAT_EQ(sound->bass(), 3) << "no item: the track keeps its value";
}

TEST_F(PersistenceTest, VersionStampsNameThePlayerAndTheSystem)
{
    // Writes both version items into the movie's metadata.
    MVPPersistence::saveVersionStamps(*movie);
    auto player = item(MVPPersistencePlayerVersionKey);
    auto framework = item(MVPPersistenceFrameworkVersionKey);
    ASSERT_TRUE(player && framework);
    // Data type 1 marks both version items as text.
    EXPECT_EQ(player->dataType, 1u);
    std::string playerText(player->bytes.begin(), player->bytes.end());
    EXPECT_NE(playerText[0], ' ') << "a version comes first: " << playerText;
    EXPECT_EQ(playerText.back(), ')');
    std::string text(framework->bytes.begin(), framework->bytes.end());
    // The system stamp holds a hexadecimal number written with a "0x" prefix, ends in ")", and
    // contains no NUL bytes.
    EXPECT_NE(text.find(" 0x"), std::string::npos) << text;
    EXPECT_EQ(text.back(), ')');
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

} // namespace
