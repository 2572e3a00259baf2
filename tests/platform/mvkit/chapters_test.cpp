// Chapters and text media: typed text descriptions at their exact offsets, text samples and their atoms,
// chapter tracks and text import.
#include "fixtures.h"
#include "movie_test_support.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/sample_text_description.h"

#include <gtest/gtest.h>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

// Reads n bytes of b as one big-endian unsigned value starting at index at, so {0, 0, 0, 16} read
// at 0 with n of 4 gives 16; at + n must stay within b and n must be at most 4.
uint32_t be(const MVBytes& b, size_t at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[at + size_t(i)];
    return v;
}

// The classic description is checked byte by byte: a 4-byte size equal to the whole length, the
// type at 4, then each field at a fixed offset.
TEST(TextSampleDescription, ClassicFieldsAtTheirOffsets)
{
    MVTextSampleDescription d;
    d.displayFlags = 0x1000;
    d.textJustification = -1;
    d.backgroundColor = { 0x1111, 0x2222, 0x3333 };
    d.defaultTextBox = { 1, 2, 30, 40 };
    d.fontNumber = 21;
    d.fontFace = 0x3;
    d.fontSize = 24;
    d.foregroundColor = { 0xAAAA, 0xBBBB, 0xCCCC };
    d.fontName = "Serif";
    auto bytes = MVSerializeTextSampleDescription(d);
    EXPECT_EQ(be(bytes, 0, 4), bytes.size());
    EXPECT_EQ(be(bytes, 4, 4), MVFourCC("text"));
    struct Field {
        size_t offset;
        int width;
        uint32_t value;
    };
    // Each entry is offset, width and expected value: the justification of -1 is written in 4
    // bytes, so it reads back as 0xFFFFFFFF; the text box starts at 30 with its first value 1 and
    // ends with 40 at 36; the 1-byte 5 at 58 is the length of "Serif", written ahead of its
    // characters.
    const Field fields[] = { { 16, 4, 0x1000 }, { 20, 4, 0xFFFFFFFF }, { 24, 2, 0x1111 }, { 28, 2, 0x3333 },
        { 30, 2, 1 }, { 36, 2, 40 }, { 46, 2, 21 }, { 48, 1, 3 }, { 50, 2, 24 }, { 52, 2, 0xAAAA },
        { 56, 2, 0xCCCC }, { 58, 1, 5 } };
    for (const auto& f : fields)
        EXPECT_EQ(be(bytes, f.offset, f.width), f.value) << f.offset;
    EXPECT_EQ(MVParseTextSampleDescription(bytes), d);
    // Bytes written as a classic description are rejected by the timed-text parser.
    EXPECT_EQ(MVParseText3GSampleDescription(bytes), std::nullopt);
    // Cut to 40 bytes, with the low byte of the big-endian size set to 40, the description is too
    // short for fields such as the font number at 46, so it must not parse.
    bytes.resize(40);
    bytes[3] = 40;
    EXPECT_EQ(MVParseTextSampleDescription(bytes), std::nullopt);
}

TEST(TextSampleDescription, TimedTextFieldsAndFontTable)
{
    MVText3GSampleDescription d;
    d.displayFlags = 0x20;
    d.horizontalJustification = -1;
    d.backgroundColor = { 1, 2, 3, 4 };
    d.defaultTextBox = { 0, 0, 100, 200 };
    d.fontID = 2;
    d.fontFace = 1;
    d.fontSize = 30;
    d.foregroundColor = { 9, 8, 7, 6 };
    d.fontTable = { { 1, "Sans" }, { 2, "Serif, Times" } };
    auto bytes = MVSerializeText3GSampleDescription(d);
    struct Field {
        size_t offset;
        int width;
        uint32_t value;
    };
    // Here the justification is a single byte (0xFF for -1) and the background is one 4-byte RGBA
    // value that reads as 0x01020304. The font table atom begins at 46, with its type at 50, an
    // entry count of 2, then the first font's ID and the 4-byte length of its name.
    const Field fields[] = { { 16, 4, 0x20 }, { 20, 1, 0xFF }, { 22, 4, 0x01020304 }, { 32, 2, 200 },
        { 38, 2, 2 }, { 40, 1, 1 }, { 41, 1, 30 }, { 42, 4, 0x09080706 }, { 50, 4, MVFourCC("ftab") },
        { 54, 2, 2 }, { 56, 2, 1 }, { 58, 1, 4 } };
    for (const auto& f : fields)
        EXPECT_EQ(be(bytes, f.offset, f.width), f.value) << f.offset;
    // The font table atom's size runs exactly to the end of the description.
    EXPECT_EQ(be(bytes, 46, 4), bytes.size() - 46);
    EXPECT_EQ(MVParseText3GSampleDescription(bytes), d);
    // A font table whose size runs past the description is not trusted.
    bytes[49] = 0xFF;
    // Byte 49 is the low byte of that size; raising it leaves the description parseable but drops
    // the table.
    auto damaged = MVParseText3GSampleDescription(bytes);
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->fontTable.empty());
}

TEST(TextSample, TextAndAtoms)
{
    // The hlit atom is 16 bytes: its size, its type and two 4-byte values, 1 and 3.
    MVBytes hlit = { 0, 0, 0, 16, 'h', 'l', 'i', 't', 0, 0, 0, 1, 0, 0, 0, 3 };
    auto sample = MVMakeTextSample("Hi", hlit);
    EXPECT_EQ(MVTextSampleString(sample), "Hi");
    EXPECT_EQ(MVTextSampleAtom(sample, MVFourCC("hlit")), hlit);
    EXPECT_EQ(MVTextSampleAtom(sample, MVFourCC("dlay")), std::nullopt);
    struct Case {
        const char* name;
        MVBytes bytes;
    };
    // A sample begins with a 2-byte text length, then the text, then atoms. Each case breaks one
    // part: no length at all, a length of 9 with one byte after it, an atom of size 4 that is
    // smaller than its 8-byte size and type, and an atom of size 40 with only 8 bytes left.
    const Case bad[] = {
        { "empty", {} },
        { "length past the end", { 0, 9, 'a' } },
        { "atom smaller than its header", { 0, 0, 0, 0, 0, 4, 'h', 'l', 'i', 't' } },
        { "atom past the end", { 0, 0, 0, 0, 0, 40, 'h', 'l', 'i', 't' } },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MVTextSampleAtom(c.bytes, MVFourCC("hlit")), std::nullopt);
    }
    // A text length past the end of the sample also makes the string itself unreadable.
    EXPECT_EQ(MVTextSampleString(bad[1].bytes), std::nullopt);
}

// The chapters live in their own track, and each set goes through the undo manager, so one undo()
// takes back one set.
TEST(Chapters, SetListAndUndo)
{
    auto m = videoMovie(50); // 5 s
    HXUndoManager undo;
    m->setUndoManager(&undo);
    EXPECT_FALSE(MVMovieHasChapters(*m));
    std::vector<MVChapter> chapters
        = { { "One", MVMakeTime(0, 1) }, { "Two", MVMakeTime(2, 1) }, { "Three", MVMakeTime(4500, 1000) } };
    HXError error;
    auto track = MVMovieSetChapters(*m, chapters, &error);
    ASSERT_TRUE(track);
    EXPECT_EQ(MVMovieChapterTrack(*m), track);
    // The chapter track is created disabled and spans the movie's whole duration.
    EXPECT_FALSE(track->isEnabled());
    EXPECT_EQ(MVMovieChapters(*m), chapters);
    EXPECT_EQ(track->duration(), m->durationValue());
    undo.undo();
    EXPECT_FALSE(MVMovieHasChapters(*m));
    // Undoing the set leaves only the video track.
    EXPECT_EQ(m->trackCount(), 1);

    // A cut inside a chapter keeps it one chapter, which starts where it did; the ones after it move up.
    ASSERT_TRUE(MVMovieSetChapters(*m, chapters, &error));
    // Deletes 1/2 s starting at 3 s, which is inside "Two" (2 s to 4.5 s), so "Three" moves from
    // 4.5 s to 4.0 s.
    ASSERT_TRUE(m->deleteSegment({ MVMakeTime(3, 1), MVMakeTime(1, 2) }));
    EXPECT_EQ(MVMovieChapters(*m),
        (std::vector<MVChapter> {
            { "One", MVMakeTime(0, 1) }, { "Two", MVMakeTime(2, 1) }, { "Three", MVMakeTime(4000, 1000) } }));
    // Two undos take back the cut and then the chapters, so the next step starts from a movie
    // without chapters.
    undo.undo();
    undo.undo();

    // Replacing chapters and undoing gives back the old list (the tracks refer to the old track again).
    ASSERT_TRUE(MVMovieSetChapters(*m, chapters, &error));
    const std::vector<MVChapter> others = { { "Other", MVMakeTime(1, 1) } };
    ASSERT_TRUE(MVMovieSetChapters(*m, others, &error));
    EXPECT_EQ(MVMovieChapters(*m), others);
    undo.undo();
    EXPECT_EQ(MVMovieChapters(*m), chapters);
    undo.redo();
    EXPECT_EQ(MVMovieChapters(*m), others);
    // Both sets are undone, so each invalid list below is tried on a movie without chapters.
    undo.undo();
    undo.undo();

    // A start past the 5 s end, starts out of order and a negative start each make the set return
    // a null track with error code -50.
    const std::vector<MVChapter> invalid[] = {
        { { "Late", MVMakeTime(9, 1) } },
        { { "B", MVMakeTime(2, 1) }, { "A", MVMakeTime(1, 1) } },
        { { "Negative", MVMakeTime(-1, 1) } },
    };
    for (const auto& list : invalid) {
        EXPECT_EQ(MVMovieSetChapters(*m, list, &error), nullptr);
        EXPECT_EQ(error.code(), -50);
    }
}

TEST(Chapters, ReadFromAFileMadeByFfmpeg)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::ChaptersMp4);
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    auto chapters = MVMovieChapters(*m);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].name, "Opening");
    EXPECT_EQ(chapters[1].name, "Closing");
    // The start is converted to a scale of 1000 and compared in seconds, allowing 10 ms either
    // way.
    double second = double(MVTimeInScale(chapters[1].startTime, 1000).timeValue) / 1000.0;
    EXPECT_NEAR(second, 1.5, 0.01);
}

TEST(TextImport, OneSecondPerLine)
{
    auto m = videoMovie(30);
    // CRLF, CR and LF each end one line, which gives three samples of 600 units from track time
    // 600, 1800 units in all.
    auto result = MVImportText(*m, "first\r\nsecond\rthird\n", nullptr, 600);
    ASSERT_TRUE(result.track);
    EXPECT_EQ(result.durationAdded, 1800);
    EXPECT_EQ(result.track->media()->sampleCount(), 3);
    auto sample = result.track->media()->getSample(600);
    ASSERT_TRUE(sample);
    EXPECT_EQ(MVTextSampleString(sample->bytes), "second");
    // Media time 0 begins at track time 600; one unit earlier there is no media, which is reported
    // as -1.
    EXPECT_EQ(result.track->trackTimeToMediaTime(600), 0);
    EXPECT_EQ(result.track->trackTimeToMediaTime(599), -1);
    // Into the same track, later.
    auto more = MVImportText(*m, "fourth", result.track, 2400);
    EXPECT_EQ(more.track, result.track);
    EXPECT_EQ(result.track->media()->sampleCount(), 4);
    // Empty text yields no track.
    EXPECT_EQ(MVImportText(*m, "", nullptr, 0).track, nullptr);
}

} // namespace

namespace {

TEST(TextSearch, ForwardBackwardCaseAndWrap)
{
    auto m = videoMovie(60); // 6 s
    auto subtitles = MVImportText(*m, "hello world\rnothing\rsay Hello", nullptr, 0).track; // track 2
    auto notes = MVImportText(*m, "x\rworld again", nullptr, 1200).track; // track 3
    auto accented = MVImportText(*m, "Ünïcode Été\rété", nullptr, 0).track; // track 4
    auto roman = MVImportText(*m, "Caf\x8E au lait", nullptr, 0).track; // track 5, the classic encoding
    ASSERT_TRUE(subtitles && notes && accented && roman);
    // These are flag bits for findText; with no flags set, a search goes forward, ignores case and
    // does not wrap around.
    const int caseSensitive = 2, backward = 4, wrap = 8;
    struct Case {
        const char* name;
        const char* text;
        int track;
        int64_t start;
        int32_t offset;
        int flags;
        int64_t time; // −1: no hit
        int hitTrack;
        int32_t hitOffset;
    };
    // A backward search only takes hits that start before the given offset: "l" searched from 4
    // gives 3, and "world" at offset 0 of track 3's sample at 1800 is passed over for the one in
    // track 2. Searching forward from 7, the "again" at 6 is already behind, so only wrap-around
    // finds it. The expected 10 for "Été" counts Ü and ï as two bytes each.
    const Case cases[] = {
        { "first hit", "world", 1, 0, 0, 0, 0, 2, 6 },
        { "past the first hit in the same sample", "world", 2, 0, 7, 0, 1800, 3, 0 },
        { "ignoring case", "hello", 2, 600, 0, 0, 1200, 2, 4 },
        { "matching case", "hello", 2, 600, 0, caseSensitive, -1, 0, -1 },
        { "matching case with wrap-around", "hello", 2, 600, 0, caseSensitive | wrap, 0, 2, 0 },
        { "backward", "world", 3, 1900, 0, backward, 0, 2, 6 },
        { "backward within the start sample", "l", 2, 0, 4, backward, 0, 2, 3 },
        { "not there", "absent", 1, 0, 0, wrap, -1, 0, -1 },
        { "past the only hit: none without wrap-around", "again", 3, 1800, 7, 0, -1, 0, -1 },
        { "past the only hit with wrap-around: the same hit", "again", 3, 1800, 7, wrap, 1800, 3, 6 },
        { "before the only hit backward: none without wrap-around", "again", 3, 1800, 6, backward, -1, 0,
            -1 },
        { "before the only hit backward with wrap-around: the same hit", "again", 3, 1800, 6, backward | wrap,
            1800, 3, 6 },
        { "ignoring the case of accented letters", "éTÉ", 4, 0, 0, 0, 0, 4, 10 },
        { "matching the case of accented letters", "été", 4, 0, 0, caseSensitive, 600, 4, 0 },
        { "accented letters backward", "ÉTÉ", 4, 600, 0, backward, 0, 4, 10 },
        { "text in the classic encoding, as it is shown", "CAFÉ AU", 5, 0, 0, 0, 0, 5, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // findText takes the text, the track index to start in, a start time at scale 600, an
        // offset within that sample and the flags. A hit reports its time, its track index and its
        // offset.
        auto hit = m->findText(c.text, c.track, MVMakeTime(c.start, 600), c.offset, c.flags);
        if (c.time < 0) {
            EXPECT_TRUE(MVTimeIsIndefinite(hit.time));
        } else {
            EXPECT_TRUE(MVTimeEqual(hit.time, MVMakeTime(c.time, 600))) << MVStringFromTime(hit.time);
        }
        // The track and offset are checked in both branches, so a miss must also report track 0
        // and offset -1.
        EXPECT_EQ(hit.trackIndex, c.hitTrack);
        EXPECT_EQ(hit.offset, c.hitOffset);
    }
    // Both 1250 and 1230 fall in the video frame that begins at 1200, so each maps back to 1200.
    EXPECT_TRUE(MVTimeEqual(m->frameStartTime(MVMakeTime(1250, 600)), MVMakeTime(1200, 600)));
    EXPECT_TRUE(MVTimeEqual(m->frameStartTime(MVMakeTime(1230, 600)), MVMakeTime(1200, 600)));
}

} // namespace
