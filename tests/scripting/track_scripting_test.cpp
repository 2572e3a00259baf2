// A track's properties, commands and the tracks scripts make, read and written through the player's
// socket against a movie made by ffmpeg (a picture and two tones); every change is undone again.
#include "scripting_test_support.h"

#include "inspectors/property_column_values.h"
#include "platform/basekit/fourcc.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"
#include "scripting/script_values.h"
#include "scripting/track_scripting.h"

#include <cstring>

namespace movara::scriptingtest {
namespace {

// Picture (64 x 48, 10 frames a second, 1 s) and two 16-bit tones, in a .mov.
bool makeTracksMovie(const std::filesystem::path& path)
{
    // Three generated inputs are mapped in order, so the movie's tracks are the picture, then the
    // 440 Hz tone, then the 880 Hz tone; -nostdin keeps ffmpeg off the test's input and -y
    // overwrites a file left from before.
    auto result = movara::test::runCommand({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
        "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
        "-f", "lavfi", "-i", "sine=frequency=880:duration=1", "-map", "0:v", "-map", "1:a", "-map", "2:a",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", path.string() });
    // Only the exit status is looked at; whatever ffmpeg prints at its error level is not checked.
    return result.status == 0;
}

// Each test starts from a freshly made movie in its own temporary folder, opened through the
// delegate, so no test sees another's changes.
class TrackScriptingTest : public ScriptingTest {
protected:
    void SetUp() override
    {
        // Runs first, so whatever the base fixture prepares is in place before the movie is
        // opened.
        ScriptingTest::SetUp();
        auto path = folder / "tracks.mov";
        ASSERT_TRUE(makeTracksMovie(path));
        delegate->openFiles({ path.string() }, true);
        // The document is picked by file name rather than by position, so other open documents
        // cannot be mistaken for it; if none matches, doc stays null and the assertion below ends
        // the test.
        for (auto& d : documents())
            if (d->movie() && d->movie()->fileName() == path.string())
                doc = d;
        ASSERT_TRUE(doc);
        movie = doc->movie();
        // The three tracks come in the order the ffmpeg mapping gives them: picture, first tone,
        // second tone.
        ASSERT_EQ(movie->trackCount(), 3);
        // Every test undoes through this manager, so without one none of the undo checks could
        // run.
        ASSERT_TRUE(movie->undoManager());
    }

    // Specifier indexes count from 0 while trackAtIndex counts from 1: track(1) is the first tone,
    // movie->trackAtIndex(2).
    static Specifier track(int index) { return Specifier::index("tracks", index, ptr(frontMovie())); }
    static Specifier trackProperty(const std::string& key, int index)
    {
        return Specifier::property(key, ptr(track(index)));
    }
    // Sends a "make" event asking `container` for a new element of kind `key`, built from `data`.
    HXPropertyList make(const Specifier& container, const std::string& key, HXPropertyList data)
    {
        return script({ { "event", HXPropertyList("make") }, { "target", container.propertyList() },
            { "key", HXPropertyList(key) }, { "data", std::move(data) } });
    }
    // Undoing goes straight to the movie's manager, not through a script, so it shows whether the
    // script's change left an undo step.
    void undo() { movie->undoManager()->undo(); }

    // Holds tracks.mov for the fixture's lifetime; doc and movie are filled in by SetUp.
    movara::test::TempDir folder;
    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVMovie> movie;
};

HXPropertyList list(std::initializer_list<HXPropertyList> items)
{
    return HXPropertyList(Array(items));
}

// The vertical value comes first: sizeRecord(24, 32) sets a track 32 wide and 24 high, and as a
// position it means x 20, y 10 for sizeRecord(10, 20).
HXPropertyList sizeRecord(int16_t v, int16_t h)
{
    return MVPScriptValues::record(v, h);
}

// The three 16-bit components are copied in the machine's own byte order, six bytes in all, which
// is the form a colour is compared in below.
HXPropertyList colorRecord(uint16_t r, uint16_t g, uint16_t b)
{
    uint16_t c[3] = { r, g, b };
    std::vector<uint8_t> bytes(6);
    std::memcpy(bytes.data(), c, 6);
    return HXPropertyList(HXData(std::move(bytes)));
}

// Each case writes one property of one track through a script, reads it back, optionally checks
// the track itself, then undoes and expects the first reading again.
TEST_F(TrackScriptingTest, PropertiesAreWrittenHeardAndUndone)
{
    struct Case {
        const char* key;
        // Index as in the specifier, from 0, so 1 is the first tone.
        int track; // from 0: video, tone 1, tone 2
        HXPropertyList written;
        HXPropertyList read; // what a read answers afterwards
        // An optional check on the track object itself, beyond what the script reads back.
        std::function<bool(MVTrack&)> holds = nullptr;
        bool changes = true; // false: the movie is left as it was
    };
    // Worked values: volume counts 256 to full, so 128 is 0.5; balance 200 is held to 128, the
    // full 1.0; bass 64 becomes 2.0 and treble -300 is held to -256, which is -8.0, at 32 to the
    // unit; a colour component of 65536 + 7 keeps only its low 16 bits, 7; a language number with
    // no name is stored as given but reads as "SystemDefault"; a list of two numbers sets
    // dimensions like a size record.
    const Case cases[] = {
        { "name", 1, HXPropertyList("Left tone"), HXPropertyList("Left tone") },
        { "trackEnabled", 1, HXPropertyList(false), HXPropertyList(false),
            [](MVTrack& t) { return !t.isEnabled(); } },
        { "trackEnabled", 2, HXPropertyList(true), HXPropertyList(true),
            [](MVTrack& t) { return t.isEnabled(); } },
        { "trackLayer", 0, HXPropertyList(-2), HXPropertyList(-2),
            [](MVTrack& t) { return t.layer() == -2; } },
        { "trackLanguage", 1, HXPropertyList("German"), HXPropertyList("German"),
            [](MVTrack& t) { return t.language() == 2; } },
        { "trackLanguage", 1, HXPropertyList(40), HXPropertyList("SystemDefault"),
            [](MVTrack& t) { return t.language() == 40; } },
        { "trackLanguage", 1, HXPropertyList("Klingon"), HXPropertyList("SystemDefault"), nullptr, false },
        { "trackLanguage", 1, HXPropertyList("SystemDefault"), HXPropertyList("SystemDefault"), nullptr,
            false },
        { "soundVolume", 1, HXPropertyList(128), HXPropertyList(128),
            [](MVTrack& t) { return t.volume() == 0.5f; } },
        { "soundVolume", 2, HXPropertyList(256), HXPropertyList(256),
            [](MVTrack& t) { return t.volume() == 1.0f; } },
        { "soundBalance", 1, HXPropertyList(200), HXPropertyList(128),
            [](MVTrack& t) { return t.attributeForKey(MVTrackBalanceAttribute).realValue() == 1.0; } },
        { "soundBalance", 2, HXPropertyList(-64), HXPropertyList(-64) },
        { "bassGain", 1, HXPropertyList(64), HXPropertyList(64), [](MVTrack& t) { return t.bass() == 2.0f; } },
        { "trebleGain", 2, HXPropertyList(-300), HXPropertyList(-256), [](MVTrack& t) { return t.treble() == -8.0f; } },
        { "gain", 1, HXPropertyList(0.5), HXPropertyList(0.5), [](MVTrack& t) { return t.gain() == 0.5f; } },
        { "muted", 2, HXPropertyList(true), HXPropertyList(true), [](MVTrack& t) { return t.isMuted(); } },
        { "trackDimensions", 0, sizeRecord(24, 32), sizeRecord(24, 32),
            [](MVTrack& t) { return t.width() == 32 && t.height() == 24; } },
        { "trackDimensions", 0, list({ HXPropertyList(96), HXPropertyList(128) }), sizeRecord(96, 128) },
        { "trackPosition", 0, sizeRecord(10, 20), sizeRecord(10, 20),
            [](MVTrack& t) {
                // Both values are 16.16 fixed point: the horizontal 20 becomes the x translation,
                // values[6], and the vertical 10 the y translation, values[7].
                return t.matrix().values[6] == 20 * 65536 && t.matrix().values[7] == 10 * 65536;
            } },
        { "trackHref", 0, HXPropertyList("http://example.com/"), HXPropertyList("http://example.com/") },
        { "trackOperationColor", 0,
            list({ HXPropertyList(65535), HXPropertyList(0), HXPropertyList(65536 + 7) }),
            colorRecord(65535, 0, 7) },
        // Anything that is no colour is black.
        { "trackOperationColor", 0, HXPropertyList("pink"), colorRecord(0, 0, 0) },
        { "transparency", 0, HXPropertyList(150), HXPropertyList(100),
            [](MVTrack& t) {
                // A transparency of 150 is held to 100, which puts 0 in the first component of the
                // operation colour.
                return t.attributeForKey(MVTrackOperationColorAttribute)[size_t(0)].integerValue() == 0;
            } },
        { "transparency", 0, HXPropertyList(-5), HXPropertyList(0),
            [](MVTrack& t) {
                // A transparency of -5 is held to 0, which puts 65535 in the first component.
                return t.attributeForKey(MVTrackOperationColorAttribute)[size_t(0)].integerValue() == 65535;
            } },
        { "transparency", 0, HXPropertyList(50), HXPropertyList(50) },
        { "trackTransferMode", 0, code("tmwa"), code("tmwa"),
            [](MVTrack& t) {
                // "tmwa" maps to mode 257, as the transfer mode table test lists.
                return t.attributeForKey(MVTrackTransferModeAttribute).integerValue() == 257;
            } },
        // The mode the track has already, a mode not in the table, and any mode of a sound track change
        // nothing.
        { "trackTransferMode", 0, code("tmcp"), code("tmcp"), nullptr, false },
        { "trackTransferMode", 0, code("zzzz"), code("tmcp"), nullptr, false },
        { "trackTransferMode", 1, code("tmbl"), code("tmuk"), nullptr, false },
        { "currentMatrix", 0,
            list({ list({ HXPropertyList(2), HXPropertyList(0), HXPropertyList(0) }),
                list({ HXPropertyList(0), HXPropertyList(2), HXPropertyList(0) }),
                list({ HXPropertyList(5), HXPropertyList(6), HXPropertyList(1) }) }),
            list({ list({ HXPropertyList(2.0), HXPropertyList(0.0), HXPropertyList(0.0) }),
                list({ HXPropertyList(0.0), HXPropertyList(2.0), HXPropertyList(0.0) }),
                list({ HXPropertyList(5.0), HXPropertyList(6.0), HXPropertyList(1.0) }) }) },
        // A row of two numbers is no matrix.
        { "currentMatrix", 0,
            list({ list({ HXPropertyList(2), HXPropertyList(0) }),
                list({ HXPropertyList(0), HXPropertyList(2), HXPropertyList(0) }),
                list({ HXPropertyList(0), HXPropertyList(0), HXPropertyList(1) }) }),
            list({ list({ HXPropertyList(1.0), HXPropertyList(0.0), HXPropertyList(0.0) }),
                list({ HXPropertyList(0.0), HXPropertyList(1.0), HXPropertyList(0.0) }),
                list({ HXPropertyList(0.0), HXPropertyList(0.0), HXPropertyList(1.0) }) }),
            nullptr, false },
        { "startTime", 2, HXPropertyList(300), HXPropertyList(300),
            [](MVTrack& t) {
                // Starting the second tone at 300 puts an empty edit (media time -1) lasting 300
                // in front of its media.
                return t.edits().front().mediaTime == -1 && t.edits().front().duration == 300;
            } },
        { "highQuality", 0, HXPropertyList(true), HXPropertyList(true) },
        { "deinterlaceFields", 0, HXPropertyList(true), HXPropertyList(true) },
        { "neverPurge", 1, HXPropertyList(true), HXPropertyList(true) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.key) + " of track " + std::to_string(c.track + 1) + " = " + c.written.toXML());
        // Cleared first, so hasChanged below reports only what this case's write did.
        movie->setChanged(false);
        // Read before the write, this is what undo must give back.
        auto before = get(trackProperty(c.key, c.track))["result"];
        auto reply = set(trackProperty(c.key, c.track), c.written);
        // An assertion returns from the whole test, so the first failing write stops every case
        // after it.
        ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        EXPECT_EQ(get(trackProperty(c.key, c.track))["result"], c.read);
        // trackAtIndex counts from 1, the case's index from 0.
        auto t = movie->trackAtIndex(c.track + 1);
        if (c.holds) {
            EXPECT_TRUE(c.holds(*t));
        }
        // Cases with changes false still expect the write to succeed without an error, only to
        // leave the movie untouched.
        EXPECT_EQ(movie->hasChanged(), c.changes);
        // An unchanged case leaves no undo step, so undo runs only after a change; either way the
        // next case starts from the original track.
        if (c.changes) {
            undo();
            EXPECT_EQ(get(trackProperty(c.key, c.track))["result"], before) << "after undo";
        }
    }
}

// Read-only answers of the freshly made movie, each compared with a fixed value or with what the
// movie itself reports.
TEST_F(TrackScriptingTest, WhatTracksAnswer)
{
    struct Case {
        const char* key;
        int track;
        HXPropertyList read;
    };
    // The third track's name is its media type's name with " 2", being the second sound track; the
    // natural size record (48, 64) is ffmpeg's 64 by 48 picture; 44100 is the sample rate of
    // ffmpeg's sine source.
    const Case cases[] = {
        { "id", 1, HXPropertyList(int64_t(movie->trackAtIndex(2)->trackID())) },
        { "type", 0, HXPropertyList("vide") },
        { "type", 2, HXPropertyList("soun") },
        { "kind", 0, HXPropertyList(MVPTrackAdditions::mediaTypeName(HXFourCharCode("vide"))) },
        { "name", 2, HXPropertyList(MVPTrackAdditions::mediaTypeName(HXFourCharCode("soun")) + " 2") },
        { "trackNaturalDimensions", 0, sizeRecord(48, 64) },
        { "visualCharacteristic", 0, HXPropertyList(true) },
        { "audioCharacteristic", 0, HXPropertyList(false) },
        { "audioCharacteristic", 1, HXPropertyList(true) },
        { "trackAudioSampleRate", 1, HXPropertyList(44100.0) },
        { "videoDepth", 0, HXPropertyList(24) },
        { "isVideoGrayScale", 0, HXPropertyList(false) },
        { "trackTransferMode", 1, code("tmuk") },
        { "streamingBitRate", 0, HXPropertyList(-1.0) },
        { "streamingQuality", 0, HXPropertyList(-1.0) },
        { "bassGain", 1, HXPropertyList(0) },
        { "trackChapterlist", 0, list({}) },
        { "trackAlternate", 0, list({}) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of track " + std::to_string(c.track + 1));
        EXPECT_EQ(get(trackProperty(c.key, c.track))["result"], c.read);
    }
    // A sound track lasts what its samples last: a second, in the movie's units.
    EXPECT_EQ(get(trackProperty("duration", 1))["result"].integerValue(), movie->timeScale());
    // 44100 samples a second at 2 bytes each is 88200 bytes a second, so the bound holds with room
    // to spare.
    EXPECT_GT(
        get(trackProperty("trackDataRate", 1))["result"].integerValue(), 80000); // 16-bit mono at 44.1 kHz
    // A track names itself by position under its movie.
    auto reply = get(track(2));
    EXPECT_EQ(reply["result"]["$specifier"]["key"].stringValue(), "tracks");
    EXPECT_EQ(reply["result"]["$specifier"]["value"].integerValue(), 2);
    // Codes and records say what they are.
    EXPECT_EQ(get(trackProperty("trackTransferMode", 0))["resultType"].stringValue(), "code");
    EXPECT_EQ(get(trackProperty("trackDimensions", 0))["resultType"].stringValue(), "size");
}

TEST_F(TrackScriptingTest, AlternatesAndChapterLists)
{
    // ffmpeg puts the two tones in one group: they are each other's alternates.
    EXPECT_EQ(
        get(trackProperty("trackAlternate", 1))["result"][size_t(0)]["$specifier"]["value"].integerValue(),
        2);
    // Group 0 leaves a track with no alternates; these are set directly, not by script, so there
    // is nothing to undo here.
    movie->trackAtIndex(2)->setAlternateGroup(0);
    movie->trackAtIndex(3)->setAlternateGroup(0);
    EXPECT_EQ(get(trackProperty("trackAlternate", 1))["result"], list({}));
    // The second tone becomes the first one's alternate: both share a group, and each names the other.
    ASSERT_FALSE(set(trackProperty("trackAlternate", 1),
        list({ HXPropertyList(Dict { { "$specifier", track(2).propertyList() } }) }))
                     .contains("errorNumber"));
    // The script put both tones into one shared, non-zero group.
    EXPECT_NE(movie->trackAtIndex(2)->alternateGroup(), 0);
    EXPECT_EQ(movie->trackAtIndex(2)->alternateGroup(), movie->trackAtIndex(3)->alternateGroup());
    // From the second tone, its alternate is index 1, the first tone.
    EXPECT_EQ(
        get(trackProperty("trackAlternate", 2))["result"][size_t(0)]["$specifier"]["value"].integerValue(),
        1);
    // Undo returns both to group 0, the state set directly above, not to the group ffmpeg wrote.
    undo();
    EXPECT_EQ(movie->trackAtIndex(2)->alternateGroup(), 0);
    EXPECT_EQ(movie->trackAtIndex(3)->alternateGroup(), 0);

    // A chapter list names a track of the same movie; a list of two tracks names none.
    auto chapters = MVMovieSetChapters(*movie, { { "One", MVMakeTime(0, 600) } }, nullptr);
    ASSERT_TRUE(chapters);
    // index() counts from 1 and specifiers from 0, so this is the chapter track's script index.
    const int text = chapters->index() - 1;
    EXPECT_EQ(
        get(trackProperty("trackChapterlist", 0))["result"][size_t(0)]["$specifier"]["value"].integerValue(),
        text);
    set(trackProperty("trackChapterlist", 0),
        list({ HXPropertyList(Dict { { "$specifier", track(1).propertyList() } }),
            HXPropertyList(Dict { { "$specifier", track(2).propertyList() } }) }));
    // The write's reply is not checked; the empty reading shows the two-track list left the video
    // with no chapter track at all.
    EXPECT_EQ(get(trackProperty("trackChapterlist", 0))["result"], list({}));
    set(trackProperty("trackChapterlist", 0),
        HXPropertyList(Dict { { "$specifier", track(text).propertyList() } }));
    // A single specifier, not wrapped in a list, is accepted, and the video's first "chap"
    // reference is again the chapter track.
    EXPECT_EQ(movie->trackAtIndex(1)->referenceTrack(MVPScriptValues::fourCC("chap"), 1), chapters);
}

TEST_F(TrackScriptingTest, TransferModeTable)
{
    // Each mode must map to its code and back again.
    const std::pair<int64_t, const char*> table[] = { { 0, "tmcp" }, { 32, "tmbl" }, { 36, "tmtr" },
        { 64, "tmdc" }, { 256, "tmsa" }, { 257, "tmwa" }, { 258, "tmba" }, { 259, "tmcm" }, { 260, "tmab" } };
    for (auto [mode, text] : table) {
        uint32_t c = HXFourCharCode(text);
        EXPECT_EQ(MVPTrackScripting::MapTransferModeToEnum(mode), c) << text;
        EXPECT_EQ(MVPTrackScripting::MapEnumToTransferMode(c), mode) << text;
    }
    // A mode missing from the table, such as 1, reads as "tmuk", and "tmuk" maps back to -1.
    EXPECT_EQ(MVPTrackScripting::MapTransferModeToEnum(1), MVPScriptValues::fourCC("tmuk"));
    EXPECT_EQ(MVPTrackScripting::MapEnumToTransferMode(MVPScriptValues::fourCC("tmuk")), -1);
}

// Files name languages by ISO letters, in either of the two sets of three-letter codes (ffmpeg writes
// "ger", "fre"); both read as the language's script name.
TEST_F(TrackScriptingTest, LanguageNamesOfISOLetters)
{
    // "deu" and "ger" both give "German"; "und" and letters of no language both give
    // "SystemDefault".
    const std::pair<const char*, const char*> table[] = { { "eng", "English" }, { "deu", "German" },
        { "ger", "German" }, { "fre", "French" }, { "dut", "Dutch" }, { "chi", "TraditionalChinese" },
        { "und", "SystemDefault" }, { "xyz", "SystemDefault" } };
    for (auto [letters, name] : table)
        EXPECT_EQ(MVPTrackScripting::languageName(*MVPackedLanguage(letters)), name) << letters;
    // The packed number 2 is German as well, the value the trackLanguage case expects after
    // writing "German".
    EXPECT_EQ(MVPTrackScripting::languageName(2), "German");
}

TEST_F(TrackScriptingTest, CommandsMoveTheTrackAndAreUndone)
{
    // Runs a command on the picture track, records its matrix, undoes and checks the original is
    // back, so every call starts from the same matrix and each result is a single transform.
    auto matrixAfter = [&](const std::string& command, Dict arguments) {
        auto original = movie->trackAtIndex(1)->matrix();
        auto reply = this->command(command, track(0), std::move(arguments));
        EXPECT_FALSE(reply.contains("errorNumber")) << command << ": " << reply["error"].stringValue();
        auto after = movie->trackAtIndex(1)->matrix();
        undo();
        EXPECT_EQ(movie->trackAtIndex(1)->matrix(), original) << command << " undone";
        return after;
    };
    // A quarter turn by degrees is the turn to the right; turns about a point turn about that point.
    EXPECT_EQ(matrixAfter("rotate", { { "By", HXPropertyList(90) } }), matrixAfter("rotateRight", {}));
    EXPECT_NE(matrixAfter("rotateLeft", {}), matrixAfter("rotateRight", {}));
    // The point record (10, 20) is x 20, y 10.
    auto about = matrixAfter("rotate", { { "By", HXPropertyList(90) }, { "Around", sizeRecord(10, 20) } });
    // A point at (20, 10) stays where it is: x' = a x + c y + tx.
    double x = about.values[0] / 65536.0 * 20 + about.values[3] / 65536.0 * 10 + about.values[6] / 65536.0;
    // Likewise y' = b x + d y + ty, with b, d and ty at values[1], [4] and [7].
    double y = about.values[1] / 65536.0 * 20 + about.values[4] / 65536.0 * 10 + about.values[7] / 65536.0;
    // The tolerance allows for the rounding of 16.16 fixed point.
    EXPECT_NEAR(x, 20, 1e-3);
    EXPECT_NEAR(y, 10, 1e-3);
    // Scaling without a point scales about the origin.
    auto scaled = matrixAfter("scale", { { "By", HXPropertyList(2) } });
    // 2 * 65536 is 2.0 in 16.16, and the x translation stays 0 because no point was given.
    EXPECT_EQ(scaled.values[0], 2 * 65536);
    EXPECT_EQ(scaled.values[6], 0);
    auto moved = matrixAfter("translate", { { "By", sizeRecord(5, 7) } });
    // Translating by the record (5, 7) moves x by 7 and y by 5.
    EXPECT_EQ(moved.values[6], 7 * 65536);
    EXPECT_EQ(moved.values[7], 5 * 65536);
    EXPECT_EQ(matrixAfter("flipHorizontal", {}).values[0], -65536);
    EXPECT_EQ(matrixAfter("flipVertical", {}).values[4], -65536);
    // Skewing by horizontal 1 puts 1.0 in c, values[3].
    EXPECT_EQ(matrixAfter("skew", { { "By", sizeRecord(0, 1) } }).values[3], 65536);
    // Translating by nothing changes nothing; a point that is no point is an error.
    movie->setChanged(false);
    // With no By argument the command still succeeds, yet leaves the movie unchanged.
    EXPECT_FALSE(command("translate", track(0)).contains("errorNumber"));
    EXPECT_FALSE(movie->hasChanged());
    // The text "here" cannot be turned into a point, so the command answers a coercion error.
    EXPECT_EQ(command("rotate", track(0),
                  { { "By", HXPropertyList(90) }, { "Around", HXPropertyList("here") } })["errorNumber"]
                  .integerValue(),
        HXScriptCoercionError);
}

TEST_F(TrackScriptingTest, ScriptsMakeTracks)
{
    struct Case {
        const char* name;
        HXPropertyList data;
        std::string type; // of the track made ("" when none is)
        // -1 means the count is not checked.
        int64_t samples; // in the new track
        // The error number the make must answer, 0 when it must succeed.
        int error = 0;
    };
    movara::test::TempDir files;
    // A second movie for the case that makes tracks from a file.
    apptest::makeMovie(files / "other.mov");
    // Text split at carriage returns gives one sample a line, three here; a list of texts gives
    // one sample per item; a number cannot become a track and an empty list fails.
    const Case cases[] = {
        { "a text", HXPropertyList("one\rtwo\rthree"), "text", 3 },
        { "a list of texts", list({ HXPropertyList("a"), HXPropertyList("b") }), "text", 2 },
        { "a track of the movie", HXPropertyList(Dict { { "$specifier", track(1).propertyList() } }), "soun",
            -1 },
        { "a movie file", HXPropertyList((files / "other.mov").string()), "vide", -1 },
        { "a number", HXPropertyList(12), "", 0, HXScriptCoercionError },
        { "an empty list", list({}), "", 0, HXScriptFailedError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = movie->trackCount();
        auto reply = make(frontMovie(), "tracks", c.data);
        if (c.error) {
            EXPECT_EQ(reply["errorNumber"].integerValue(), c.error);
            // A failed make must add no track.
            EXPECT_EQ(movie->trackCount(), before);
            continue;
        }
        ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        ASSERT_GT(movie->trackCount(), before);
        // The answer names the track made, which a script can use at once.
        auto made = reply["result"].isArray() ? reply["result"][size_t(0)] : reply["result"];
        int64_t position = made["$specifier"]["value"].integerValue();
        // New tracks go last, so the zero-based position equals the old count.
        EXPECT_EQ(position, before);
        auto t = movie->trackAtIndex(int(position) + 1);
        EXPECT_EQ(HXStringFromFourCharCode(t->mediaType()), c.type);
        if (c.samples >= 0) {
            EXPECT_EQ(t->media()->sampleCount(), c.samples);
        }
        // A fresh specifier reads the same type, so a script can use the new track at once.
        EXPECT_EQ(get(Specifier::property(
                      "type", ptr(Specifier::index("tracks", position, ptr(frontMovie())))))["result"]
                      .stringValue(),
            c.type);
        // Undo must take out everything the make added.
        undo();
        EXPECT_EQ(movie->trackCount(), before) << "undone";
    }
}

TEST_F(TrackScriptingTest, TracksAreDeletedWithUndo)
{
    // Kept to check that undo brings back this very track, not a copy.
    auto second = movie->trackAtIndex(2);
    // track(1) is the first tone, the movie's second track.
    EXPECT_FALSE(script({ { "event", HXPropertyList("delete") }, { "target", track(1).propertyList() } })
                     .contains("errorNumber"));
    EXPECT_EQ(movie->trackCount(), 2);
    undo();
    EXPECT_EQ(movie->trackCount(), 3);
    EXPECT_EQ(movie->trackAtIndex(2), second);
    // A track past the last is named in the error as the script typed it.
    auto reply = script({ { "event", HXPropertyList("delete") }, { "target", track(7).propertyList() } });
    EXPECT_EQ(reply["errorNumber"].integerValue(), HXScriptNoSuchObjectError);
    EXPECT_NE(reply["error"].stringValue().find("tracks[8]"), std::string::npos)
        << reply["error"].stringValue();
}

} // namespace
} // namespace movara::scriptingtest
