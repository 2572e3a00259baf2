// Every per-movie setting written on save, read back from a real file on open and applied when the movie
// is playable; ffprobe reads the reverse-DNS keys we write.
#include "movie_document_test_support.h"

#include "core/preferences.h"
#include "document/persistence.h"
#include "platform/mvkit/metadata.h"
#include "platform/winkit/window.h"
#include "tests/platform/mvkit/fixtures.h"

#include <cstring>
#include <sstream>

using namespace movara::test;
using namespace movara::test::document;

namespace {

// Uses DocumentTest's setup and teardown as they are; the tests keep no state of their own.
class PersistenceRoundTripTest : public DocumentTest { };

// Returns the bytes of the first movie-level item in the "mdta" key space whose key is the given
// name, without its terminating NUL. A missing item gives empty bytes, which fail any comparison
// with non-empty expected bytes and make the track pitch check a plain emptiness test.
MVBytes metadataBytes(const MVMetadata& metadata, const char* key)
{
    auto value = MVMetadataFirstValue(
        metadata, MVMetadataKey { MVFourCC("mdta"), MVBytes(key, key + std::strlen(key)) });
    return value ? value->bytes : MVBytes {};
}

// Does the same lookup as metadataBytes but returns the item's data type, where 0xFFFFFFFF marks a
// missing item so it cannot equal any expected type.
uint32_t metadataType(const MVMetadata& metadata, const char* key)
{
    auto value = MVMetadataFirstValue(
        metadata, MVMetadataKey { MVFourCC("mdta"), MVBytes(key, key + std::strlen(key)) });
    return value ? value->dataType : 0xFFFFFFFF;
}

TEST_F(PersistenceRoundTripTest, EverySettingSurvivesSaveAndReopen)
{
    // Skips rather than fails when the fixture movie could not be made or ffprobe is not
    // installed, since the saved file and the tag checks depend on both.
    auto fixture = fixturePath(MovieFixture::H264AacMov);
    if (fixture.empty() || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir dir;
    auto saved = dir.path() / "settings.mov";

    auto doc = MVPMovieDocument::documentWithContentsOfFile(fixture.string(), "Movie", false, nullptr);
    ASSERT_TRUE(doc);
    doc->makeWindowControllers();
    // Sets the frame before saving so the stored window location can be checked: its top edge here
    // is 300 + 240 = 540, which the reopened window must reproduce.
    doc->movieWindow()->setFrame({ { 40, 300 }, { 320, 240 } }, false);
    MVMovie& movie = *doc->movie();
    movie.setGain(0.75f);
    movie.setTreble(3);
    movie.setBass(-2);
    movie.setBalance(-0.5f);
    movie.setPitch(100);
    movie.setMuted(true);
    movie.setVisualBrightness(0.25f);
    movie.setVisualSaturation(1.5f);
    movie.setVisualHue(10);
    movie.setVisualContrast(1.25f);
    movie.setLoopingMode(MVMovieLoopingMode::BackAndForth);
    movie.setPlaysSelectionOnly(true);
    movie.setPlaysAllFrames(true);
    // The sound track's settings are stored on the track itself, apart from the movie's own; at(0)
    // throws if the fixture has no sound track.
    auto sound = movie.tracksOfMediaType(MVFourCC("soun")).at(0);
    sound->setGain(0.5f);
    sound->setTreble(-4);
    sound->setBass(5);
    sound->setMuted(true);
    // Full-screen settings go through the document rather than the movie, and must come back field
    // by field on reopen, color included.
    FSPresentationSettings settings;
    settings.size = 1;
    settings.slideShowMode = true;
    settings.autoPresent = false;
    settings.captureAllDisplays = true;
    settings.color = HXColor::colorWithCalibratedRed(0, 0.5, 1);
    doc->setPersistentFullscreenSettings(settings);

    // Turns the document's settings into metadata and user data items on the movie before it is
    // written, so writeToFile carries them into the file.
    MVPPersistence::saveMetaDataItemsFromMovie(*doc);
    HXError error;
    ASSERT_TRUE(movie.writeToFile(saved.string(), {}, &error)) << error.localizedDescription();

    // The bytes in the file, read back by the model.
    auto stored = MVMovie::movieWithFile(saved.string(), &error);
    ASSERT_TRUE(stored) << error.localizedDescription();
    const MVMetadata& m = stored->metadata();
    EXPECT_EQ(metadataBytes(m, MVPPersistenceAudioGainKey), (MVBytes { 0x3F, 0x40, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceAudioTrebleKey), (MVBytes { 0x40, 0x40, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceAudioBassKey), (MVBytes { 0xC0, 0, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceAudioBalanceKey), (MVBytes { 0xBF, 0, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceAudioPitchShiftKey), (MVBytes { 0x42, 0xC8, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceAudioMuteKey), MVBytes { 1 });
    // The mute flag is checked with data type 0, the float settings with type 23 and the player
    // version item with type 1; these are compared as given.
    EXPECT_EQ(metadataType(m, MVPPersistenceAudioMuteKey), 0u);
    EXPECT_EQ(metadataBytes(m, MVPPersistenceVisualBrightnessKey), (MVBytes { 0x3E, 0x80, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceVisualColorKey), (MVBytes { 0x3F, 0xC0, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceVisualTintKey), (MVBytes { 0x41, 0x20, 0, 0 }));
    EXPECT_EQ(metadataBytes(m, MVPPersistenceVisualContrastKey), (MVBytes { 0x3F, 0xA0, 0, 0 }));
    for (const char* key : { MVPPersistenceAudioGainKey, MVPPersistenceVisualContrastKey })
        EXPECT_EQ(metadataType(m, key), 23u) << key;
    EXPECT_EQ(metadataType(m, MVPPersistencePlayerVersionKey), 1u);
    // Track items live in the sound track's own metadata, where the track's gain is checked apart
    // from the movie's and no pitch item may be written.
    auto storedSound = stored->tracksOfMediaType(MVFourCC("soun")).at(0);
    EXPECT_EQ(
        metadataBytes(storedSound->metadata(), MVPPersistenceAudioGainKey), (MVBytes { 0x3F, 0, 0, 0 }));
    EXPECT_EQ(metadataBytes(storedSound->metadata(), MVPPersistenceAudioMuteKey), MVBytes { 1 });
    EXPECT_TRUE(metadataBytes(storedSound->metadata(), MVPPersistenceAudioPitchShiftKey).empty())
        << "tracks have no pitch shift";
    // Looping, selection-only, all-frames and full-screen settings are stored as user data under
    // four-character types, not as metadata, and their bytes are compared exactly.
    EXPECT_EQ(userData(*stored, "LOOP"), (MVBytes { 0, 0, 0, 1 }));
    EXPECT_EQ(userData(*stored, "SelO"), MVBytes { 1 });
    EXPECT_EQ(userData(*stored, "AllF"), MVBytes { 1 });
    EXPECT_EQ(userData(*stored, "ptv "), (MVBytes { 0, 1, 0, 0, 0, 0, 1, 0 }));
    EXPECT_EQ(userData(*stored, "ptvc"), (MVBytes { 0, 0, 0x7F, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(userData(*stored, "ptva"), MVBytes { 1 });
    // Top = 800 − (300 + 240) = 260 (0x0104), left = 40 (0x0028).
    EXPECT_EQ(userData(*stored, "WLOC"), (MVBytes { 0x01, 0x04, 0x00, 0x28 }));

    // Reopened in a document, the settings apply; a stored mute stays when the window comes to the front
    // with "play sound in the front player only" on (that rule gives back only the sound it took).
    MVPPreferences::preferences().setPreference(
        HXPropertyList(true), kGeneralPreferencePlaySoundInFrontPlayerOnly, false);
    // Opening through a document applies the stored items; showing the window and bringing it to
    // the front brings in the front-player sound rule just enabled.
    auto reopened = MVPMovieDocument::documentWithContentsOfFile(saved.string(), "Movie", false, nullptr);
    ASSERT_TRUE(reopened);
    reopened->makeWindowControllers();
    reopened->showWindows();
    reopened->movieWindow()->makeKeyAndOrderFront();
    const MVMovie& r = *reopened->movie();
    EXPECT_FLOAT_EQ(r.gain(), 0.75f);
    EXPECT_FLOAT_EQ(r.treble(), 3);
    EXPECT_FLOAT_EQ(r.bass(), -2);
    EXPECT_FLOAT_EQ(r.balance(), -0.5f);
    EXPECT_FLOAT_EQ(r.pitch(), 100);
    EXPECT_TRUE(r.isMuted());
    EXPECT_FLOAT_EQ(r.visualBrightness(), 0.25f);
    EXPECT_FLOAT_EQ(r.visualSaturation(), 1.5f);
    EXPECT_FLOAT_EQ(r.visualHue(), 10);
    EXPECT_FLOAT_EQ(r.visualContrast(), 1.25f);
    EXPECT_EQ(r.loopingMode(), MVMovieLoopingMode::BackAndForth);
    EXPECT_TRUE(r.playsSelectionOnly());
    EXPECT_TRUE(r.playsAllFrames());
    auto reopenedSound = r.tracksOfMediaType(MVFourCC("soun")).at(0);
    EXPECT_FLOAT_EQ(reopenedSound->gain(), 0.5f);
    EXPECT_FLOAT_EQ(reopenedSound->treble(), -4);
    EXPECT_FLOAT_EQ(reopenedSound->bass(), 5);
    EXPECT_TRUE(reopenedSound->isMuted());
    const auto& fs = reopened->persistentFullscreenSettings();
    EXPECT_EQ(fs.size, 1);
    EXPECT_EQ(fs.slideShowMode, true);
    EXPECT_EQ(fs.autoPresent, false);
    EXPECT_EQ(fs.captureAllDisplays, true);
    // The color must exist before its green component is read, which is compared within a
    // tolerance rather than exactly.
    ASSERT_TRUE(fs.color);
    EXPECT_NEAR(fs.color->greenComponent(), 0.5, 1e-4);
    // With autoPresent stored as false, the reopened document is expected to stay out of full
    // screen even though its presentation settings came back.
    EXPECT_FALSE(reopened->isFullScreen());
    HXRect frame = reopened->movieWindow()->frame();
    // Only the left edge and the top edge, origin.y plus height, are compared against the saved
    // frame.
    EXPECT_EQ(frame.origin.x, 40);
    EXPECT_EQ(frame.origin.y + frame.size.height, 540);

    // ffprobe sees the keys and the text stamps.
    auto probe = runCommand(
        { "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default", saved.string() });
    ASSERT_EQ(probe.status, 0) << probe.output;
    for (const char* key :
        { MVPPersistenceAudioGainKey, MVPPersistenceAudioMuteKey, MVPPersistenceVisualBrightnessKey,
            MVPPersistencePlayerVersionKey, MVPPersistenceFrameworkVersionKey })
        EXPECT_NE(probe.output.find(std::string("TAG:") + key + "="), std::string::npos) << key << "\n"
                                                                                         << probe.output;
    // The framework version tag must carry exactly the string the persistence code reports.
    EXPECT_NE(probe.output.find(std::string("TAG:") + MVPPersistenceFrameworkVersionKey + "="
                  + MVPPersistence::frameworkVersionString()),
        std::string::npos)
        << probe.output;
    // The gain tag's text must parse back to 0.75; rfind from position 0 only tests whether the
    // line starts with the prefix.
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        std::string prefix = std::string("TAG:") + MVPPersistenceAudioGainKey + "=";
        if (line.rfind(prefix, 0) == 0) {
            EXPECT_NEAR(std::stod(line.substr(prefix.size())), 0.75, 1e-6) << line;
        }
    }
}

// A loop item written by an earlier save must be removed once looping is turned off, so the movie
// is saved twice, through a reopened document in between.
TEST_F(PersistenceRoundTripTest, AMovieThatStoppedLoopingLosesItsLoopItem)
{
    // Only the fixture is needed here, since ffprobe is not used.
    auto fixture = fixturePath(MovieFixture::H264AacMov);
    if (fixture.empty())
        GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir;
    auto first = dir.path() / "first.mov", second = dir.path() / "second.mov";
    auto doc = MVPMovieDocument::documentWithContentsOfFile(fixture.string(), "Movie", false, nullptr);
    ASSERT_TRUE(doc);
    doc->movie()->setLoopingMode(MVMovieLoopingMode::Loop);
    MVPPersistence::saveMetaDataItemsFromMovie(*doc);
    HXError error;
    ASSERT_TRUE(doc->movie()->writeToFile(first.string(), {}, &error)) << error.localizedDescription();

    auto reopened = MVPMovieDocument::documentWithContentsOfFile(first.string(), "Movie", false, nullptr);
    ASSERT_TRUE(reopened);
    // Confirms the first save brought back Loop, so the second save has an existing item to
    // remove.
    EXPECT_EQ(reopened->movie()->loopingMode(), MVMovieLoopingMode::Loop);
    reopened->movie()->setLoopingMode(MVMovieLoopingMode::None);
    MVPPersistence::saveMetaDataItemsFromMovie(*reopened);
    ASSERT_TRUE(reopened->movie()->writeToFile(second.string(), {}, &error)) << error.localizedDescription();
    auto last = MVMovie::movieWithFile(second.string(), &error);
    ASSERT_TRUE(last);
    // The second file must hold no LOOP user data at all, and a bare movie read from it reports no
    // looping.
    EXPECT_FALSE(userData(*last, "LOOP"));
    EXPECT_EQ(last->loopingMode(), MVMovieLoopingMode::None);
}

} // namespace
