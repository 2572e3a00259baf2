// The values of the properties window's columns for a movie and its tracks.
#include "property_test_support.h"

#include "inspectors/property_column_values.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/locale.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/user_data.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace movara::test::inspectors;

namespace {

std::string localized(const char* key)
{
    return HXLocalizedString(key);
}

// Reads the list column's value through the generic lookup on an inspected-object row, the same
// way every column value in these tests is read.
std::string listName(const std::shared_ptr<MVTrack>& track)
{
    return MVPPropertyValueForKey(MVPInspectedObject(track), "stringForList").stringValue();
}

} // namespace

// The tracks are sound, video, sound and an unknown code: the sound tracks are numbered 1 and 2 by
// their order among sound tracks alone, so the video track between them does not move the count.
TEST(PropertyColumnValues, UnnamedTracksAreNamedByTypeAndNumberedOnlyAmongTheirKind)
{
    auto movie = movieWithTracks({ MVFourCC("soun"), MVFourCC("vide"), MVFourCC("soun"), MVFourCC("zzzz") });
    const auto& t = movie->tracks();
    // A lookup that found nothing would hand back the key itself, so this guards every later
    // comparison against two identical fallbacks passing by accident.
    ASSERT_NE(localized("mvTrackSoundTrackName"), "mvTrackSoundTrackName")
        << "the program's strings are found";
    EXPECT_EQ(listName(t[0]), localized("mvTrackSoundTrackName") + " 1");
    EXPECT_EQ(listName(t[2]), localized("mvTrackSoundTrackName") + " 2");
    // With a single video track its type name appears bare, with no number after it.
    EXPECT_EQ(listName(t[1]), localized("mvTrackVideoTrackName")) << "one of its kind: no number";
    // An unknown type has no table entry and falls back to its four-character code followed by "
    // Track".
    EXPECT_EQ(listName(t[3]), "zzzz Track") << "an unknown type shows its code";

    // An explicit display name replaces the whole list name, number and all.
    t[2]->setAttributeForKey(HXPropertyList("Commentary"), MVTrackDisplayNameAttribute);
    EXPECT_EQ(listName(t[2]), "Commentary");
    // The first sound track would be the only unnamed one of its kind if renamed tracks were
    // skipped; it keeps "1", so numbering still counts the renamed track.
    EXPECT_EQ(listName(t[0]), localized("mvTrackSoundTrackName") + " 1") << "named tracks still count";
}

// Every media-type code maps to a localized key; sbtl and subt share the subtitle key, and gnrc
// maps to the unknown-track key rather than to the code fallback.
TEST(PropertyColumnValues, MediaTypeNamesFollowTheTable)
{
    const std::pair<const char*, const char*> cases[] = {
        { "vide", "mvTrackVideoTrackName" },
        { "soun", "mvTrackSoundTrackName" },
        { "sprt", "mvTrackSpriteTrackName" },
        { "MPEG", "mvTrackMPEGTrackName" },
        { "flsh", "mvTrackFlashTrackName" },
        { "musi", "mvTrackMusicTrackName" },
        { "twen", "mvTrackTweenTrackName" },
        { "tmcd", "mvTrackTimeCodeTrackName" },
        { "text", "mvTrackTextTrackName" },
        { "moov", "mvTrackMovieTrackName" },
        { "sx3d", "mvTrackThreeDeeTrackName" },
        { "skin", "mvTrackSkinTrackName" },
        { "gnrc", "mvTrackUnknownTrackName" },
        { "sbtl", "mvTrackSubtitleTrackName" },
        { "subt", "mvTrackSubtitleTrackName" },
        { "clcp", "mvTrackClosedCaptionTrackName" },
        { "hint", "mvTrackHintTrackName" },
        { "strm", "mvTrackStreamingTrackName" },
        { "meta", "mvTrackMetadataTrackName" },
    };
    for (const auto& [code, key] : cases) {
        // Tags any failure with the code under test, since all cases share one loop.
        SCOPED_TRACE(code);
        std::string name = MVPTrackAdditions::mediaTypeName(HXFourCharCode(code));
        // Comparing with the localized text and with the bare key checks both that the mapping is
        // right and that the string was actually found.
        EXPECT_EQ(name, localized(key));
        EXPECT_NE(name, key);
    }
}

// A stored language is either three ISO letters packed by MVPackedLanguage or a classic number,
// where 0 means English; both show as the locale's display name, while "und" and 0x7FFF show
// nothing.
TEST(PropertyColumnValues, TheLanguageColumnNamesTheTracksLanguage)
{
    const struct {
        const char* what;
        uint16_t stored;
        std::string expected;
    } cases[] = {
        { "packed ISO letters", *MVPackedLanguage("fre"),
            HXLocale::displayNameForIdentifier("fr").value_or("?") },
        { "classic number (English)", 0, HXLocale::displayNameForIdentifier("en").value_or("?") },
        { "undetermined", *MVPackedLanguage("und"), "" },
        { "unspecified", 0x7FFF, "" },
    };
    // A single track is reused, and each case overwrites its language before reading the column
    // back.
    auto movie = movieWithTracks({ MVFourCC("sbtl") });
    auto track = movie->tracks()[0];
    for (const auto& c : cases) {
        track->setLanguage(c.stored);
        EXPECT_EQ(
            MVPPropertyValueForKey(MVPInspectedObject(track), "languageString").stringValue(), c.expected)
            << c.what;
    }
}

// The movie row reads the localized "mvpMovie" label until it has a display name; the verbose form
// then appends any user-data name in parentheses, so display name "Holiday" with text T gives
// "Holiday (T)".
TEST(PropertyColumnValues, VerboseNamesAddTheFullName)
{
    auto movie = movieWithTracks({ MVFourCC("vide") });
    MVPInspectedObject movieRow(movie), trackRow(movie->tracks()[0]);
    EXPECT_EQ(MVPPropertyValueForKey(movieRow, "stringForList").stringValue(), localized("mvpMovie"));
    movie->setDisplayName("Holiday");
    EXPECT_EQ(MVPPropertyValueForKey(movieRow, "verboseStringForList").stringValue(), "Holiday");
    // The same user-data key is written first on the movie and then on the track.
    MVUserDataSetText(movie->userData(), 0xA96E616D, "Our Holiday 2026");
    EXPECT_EQ(
        MVPPropertyValueForKey(movieRow, "verboseStringForList").stringValue(), "Holiday (Our Holiday 2026)");
    // A track without a display name starts its verbose form from its type name, giving the video
    // type name followed by " (Main)".
    MVUserDataSetText(movie->tracks()[0]->userData(), 0xA96E616D, "Main");
    EXPECT_EQ(MVPPropertyValueForKey(trackRow, "verboseStringForList").stringValue(),
        localized("mvTrackVideoTrackName") + " (Main)");
}

TEST(PropertyColumnValues, TrackTimesAreItsRangeWithinTheMovie)
{
    auto movie = MVMovie::movie();
    // With 600 units a second, the 6000-unit empty edit (media time -1) is 10 s and the 3000-unit
    // edit from media time 0 is 5 s, so the track spans 10 to 15 s.
    auto track = movie->newTrack(MVFourCC("vide"), 600, 320, 240);
    // 10 s of nothing, then 5 s shown.
    track->setEdits({ { 6000, -1, 0x10000 }, { 3000, 0, 0x10000 } });
    MVPInspectedObject row(track);
    struct Case {
        const char* key;
        double seconds;
    };
    for (const Case& c : { Case { "startTimeInSeconds", 10 }, Case { "durationInSeconds", 5 },
             Case { "stopTimeInSeconds", 15 } }) {
        SCOPED_TRACE(c.key);
        EXPECT_DOUBLE_EQ(MVPPropertyValueForKey(row, c.key).realValue(), c.seconds);
    }
    MVPInspectedObject movieRow(movie);
    // The movie always starts at 0, and its duration ends where its only track stops, at 15 s.
    EXPECT_DOUBLE_EQ(MVPPropertyValueForKey(movieRow, "startTimeInSeconds").realValue(), 0);
    EXPECT_DOUBLE_EQ(MVPPropertyValueForKey(movieRow, "durationInSeconds").realValue(), 15);
    EXPECT_DOUBLE_EQ(MVPPropertyValueForKey(movieRow, "stopTimeInSeconds").realValue(), 15);
    // The track's stop time and the movie's duration are both 15 s, so their formatted strings
    // must match.
    EXPECT_EQ(MVPPropertyValueForKey(row, "stopTimeString").stringValue(),
        MVPPropertyValueForKey(movieRow, "durationString").stringValue());
    // 10 s against 0 s: this shows the string columns follow the row rather than being fixed.
    EXPECT_NE(MVPPropertyValueForKey(row, "startTimeString").stringValue(),
        MVPPropertyValueForKey(movieRow, "startTimeString").stringValue());
}

TEST(PropertyColumnValues, SecondsOfATimeThatCannotBeConvertedAreInfinite)
{
    // Infinity is returned both for the indefinite time and for a scale of 0 (5 units over scale
    // 0), where no division is possible; 1500 units over 600 gives 2.5 s.
    EXPECT_TRUE(std::isinf(MVPSecondsForTime(MVIndefiniteTime)));
    EXPECT_TRUE(std::isinf(MVPSecondsForTime(MVMakeTime(5, 0))));
    EXPECT_DOUBLE_EQ(MVPSecondsForTime(MVMakeTime(1500, 600)), 2.5);
}

TEST(PropertyColumnValues, DecodedSwitchesTheTrackWithUndo)
{
    auto movie = movieWithTracks({ MVFourCC("soun") });
    HXUndoManager undo;
    // Groups open and close only at the explicit begin and end calls below, so each bracket forms
    // exactly one undo step.
    undo.setGroupsByEvent(false);
    movie->setUndoManager(&undo);
    MVPInspectedObject row(movie->tracks()[0]);
    // A new sound track starts out decoded, which the no-op check below depends on.
    ASSERT_TRUE(MVPPropertyValueForKey(row, "decoded").boolValue());

    undo.beginUndoGrouping();
    // Writing the state the track already has still reports success.
    EXPECT_TRUE(MVPSetPropertyValueForKey(row, HXPropertyList(true), "decoded"));
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo()) << "setting the state it has registers nothing";

    undo.beginUndoGrouping();
    // Setting false disables the track, and that one group undoes and redoes as a single step.
    MVPSetPropertyValueForKey(row, HXPropertyList(false), "decoded");
    undo.endUndoGrouping();
    EXPECT_FALSE(movie->tracks()[0]->isEnabled());
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_TRUE(movie->tracks()[0]->isEnabled());
    undo.redo();
    EXPECT_FALSE(movie->tracks()[0]->isEnabled());
    // undo is declared after movie and so is destroyed first at scope end; the movie must drop its
    // pointer before then.
    movie->setUndoManager(nullptr);
}

// Unknown keys and keys that do not fit the row read as null and refuse writes; the derived time
// columns are read-only, the list name is writable, and an empty row answers nothing.
TEST(PropertyColumnValues, OnlyKnownKeysAnswerOrAreSet)
{
    auto movie = movieWithTracks({ MVFourCC("vide") });
    MVPInspectedObject movieRow(movie), trackRow(movie->tracks()[0]);
    EXPECT_TRUE(MVPPropertyValueForKey(movieRow, "noSuchKey").isNull());
    EXPECT_TRUE(MVPPropertyValueForKey(movieRow, "decoded").isNull()) << "the movie has no decoded switch";
    EXPECT_FALSE(MVPSetPropertyValueForKey(movieRow, HXPropertyList(false), "decoded"));
    // The start time is derived from the track's edits, so writing it returns false and changes
    // nothing.
    EXPECT_FALSE(MVPSetPropertyValueForKey(trackRow, HXPropertyList(1.0), "startTimeInSeconds"));
    EXPECT_TRUE(MVPSetPropertyValueForKey(trackRow, HXPropertyList("Picture"), "stringForList"));
    EXPECT_EQ(MVPPropertyValueForKey(trackRow, "stringForList").stringValue(), "Picture");
    // A default-constructed row has no object, so even a key that every row supports gives null.
    EXPECT_TRUE(MVPPropertyValueForKey(MVPInspectedObject(), "stringForList").isNull());
}
