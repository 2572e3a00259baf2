// Every text-frame property and every annotation code, written by scripts through the player's socket,
// saved, and read back by ffprobe and ffmpeg: the bytes of the timed-text and classic text descriptions and
// samples, the decoded subtitles, and the movie's tags.
#include "scripting_test_support.h"

#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/user_data.h"
#include "scripting/model_annotation.h"
#include "scripting/script_values.h"

#include <cstring>
#include <sstream>

namespace movara::scriptingtest {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of the hex dumps ffprobe prints after `field=` (the first one from `from` on).
Bytes hexDump(const std::string& text, const std::string& field)
{
    // Returns an empty list when the field is absent, and reads only the first dump whose header
    // is exactly the field name, '=' and a newline; later dumps of the same field are never
    // reached.
    Bytes out;
    auto at = text.find(field + "=\n");
    if (at == std::string::npos)
        return out;
    // Skips the field name, the '=' and the newline, so reading starts at the first line of the
    // dump itself.
    std::istringstream lines(text.substr(at + field.size() + 2));
    for (std::string line; std::getline(lines, line);) {
        // Each dump line starts with an eight-digit offset and a colon; the first line without
        // that shape ends the dump, so the fields ffprobe prints after it are never read as bytes.
        if (line.size() < 10 || line[8] != ':')
            break;
        // On a full dump line the hex groups lie between columns 10 and 50, and the printable text
        // ffprobe shows to their right is left out: for example '00000000: 0000 0820 ...' gives
        // the bytes 00 00 08 20.
        std::string hex = line.substr(10, 40);
        // Digits are taken in pairs and the spaces between groups are skipped; the i + 1 bound
        // keeps a lone digit at the end of the slice from being read as half a byte.
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
            if (hex[i] == ' ')
                continue;
            out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
            // Steps over the second digit of the pair, which together with the loop's own
            // increment moves on to the next pair.
            ++i;
        }
    }
    return out;
}

// Reads `width` bytes from `at` as an unsigned big-endian number, and bytes past the end count as
// zero, so a short or missing atom gives 0 rather than reading out of range: 00 03 00 04 at width
// 4 gives 0x00030004.
uint32_t be(const Bytes& b, size_t at, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | (at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
    return v;
}

// The data of the atom of `type` in a text sample; empty when there is none.
Bytes atom(const Bytes& sample, const char (&type)[5])
{
    // A text sample starts with a 16-bit text length and then the text, and atoms come after them,
    // so the walk begins 2 + length bytes in: with 'Line A' (length 6) the first atom header is at
    // byte 8.
    size_t at = 2 + be(sample, 0, 2);
    // An atom is only examined when its whole 8-byte header of size and type lies inside the
    // sample.
    while (at + 8 <= sample.size()) {
        size_t size = be(sample, at, 4);
        // A size smaller than its own header, or one that runs past the sample, ends the walk;
        // this also keeps a size of zero from looping forever.
        if (size < 8 || at + size > sample.size())
            break;
        // The type is compared with the code MVPScriptValues::fourCC gives for the four letters,
        // and the data returned leaves out the 8-byte header.
        if (be(sample, at + 4, 4) == MVPScriptValues::fourCC(type))
            return Bytes(sample.begin() + long(at + 8), sample.begin() + long(at + size));
        at += size;
    }
    return {};
}

// A colour record as scripts read it: red, green, blue, 16 bits each in the machine's order.
HXPropertyList rgb(uint16_t r, uint16_t g, uint16_t b)
{
    // The three values are copied as raw bytes in the machine's order, which is how a script reads
    // a colour back, so the expected value compares byte for byte with what `get` answers.
    uint16_t c[3] = { r, g, b };
    std::vector<uint8_t> bytes(6);
    std::memcpy(bytes.data(), c, 6);
    return HXPropertyList(HXData(std::move(bytes)));
}

// Wraps the items in a list value, the form scripts send and read for colours, pairs and style
// lists.
HXPropertyList list(std::initializer_list<HXPropertyList> items)
{
    return HXPropertyList(Array(items));
}

// Each test gets its own folder holding a movie ffmpeg made from two seconds of pictures and a
// two-cue SRT file; SetUp opens it and keeps its document in `doc`, and `probe` saves numbered
// copies and dumps them.
class TextAnnotationsPeerTest : public ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        // Two cues of one second each, so the text track has two text frames, 0 and 1.
        movara::test::writeFile(folder / "subs.srt",
            "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nAgain\n");
        // mov_text makes ffmpeg write the subtitles as timed text, the track the tests call timed;
        // the picture is mapped first and the text second.
        auto made = movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=size=160x120:rate=10:duration=2", "-i", (folder / "subs.srt").string(), "-map", "0",
            "-map", "1", "-c:v", "mpeg4", "-c:s", "mov_text", (folder / "subs.mp4").string() });
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(made.status, 0);
        // The document is found afterwards by its movie's file name among all open documents; if
        // several show the file, the last one found is kept.
        delegate->openFiles({ (folder / "subs.mp4").string() }, true);
        for (auto& d : documents())
            if (d->movie() && d->movie()->fileName() == (folder / "subs.mp4").string())
                doc = d;
        ASSERT_TRUE(doc);
    }

    // Saves the movie and answers ffprobe's dump of subtitle stream `stream`: its description after the
    // header and its first sample.
    std::pair<Bytes, Bytes> probe(int stream)
    {
        // Each call writes to a new name (saved1.mov, saved2.mov, ...), so no earlier save is
        // overwritten and lastSaved always names the newest.
        auto saved = folder / ("saved" + std::to_string(++saves) + ".mov");
        // The save goes through the same scripting command a script would send, aimed at the front
        // movie.
        auto reply = command(
            "saveSelfContained", frontMovie(), { { "DestinationFile", HXPropertyList(saved.string()) } });
        // A failed save is recorded as a failure that does not stop the test, and the probe still
        // goes on.
        EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        lastSaved = saved;
        // 's:N' counts subtitle streams only, so 0 is the first text track in the saved file and 1
        // the second.
        std::string s = "s:" + std::to_string(stream);
        auto streams = movara::test::runCommand({ "ffprobe", "-v", "error", "-select_streams", s,
            "-show_streams", "-show_data", saved.string() });
        // '%+#1' reads just one packet from the start, so the second dump is the first sample
        // only.
        auto packets = movara::test::runCommand({ "ffprobe", "-v", "error", "-select_streams", s,
            "-show_packets", "-show_data", "-read_intervals", "%+#1", saved.string() });
        // The stream's extradata is the description and the packet's data is the sample.
        return { hexDump(streams.output, "extradata"), hexDump(packets.output, "data") };
    }

    movara::test::TempDir folder;
    // The document of subs.mp4; tests read its movie's change flag, user data and undo manager
    // directly.
    std::shared_ptr<MVPMovieDocument> doc;
    // Path of the latest save made by probe, which tests hand to ffprobe, ffmpeg or MVMovie.
    std::filesystem::path lastSaved;
    // Number of saves so far, used to name each saved file.
    int saves = 0;
};

TEST_F(TextAnnotationsPeerTest, EveryTextFramePropertyIsWrittenAsOthersReadIt)
{
    // A classic text track after ffmpeg's timed-text one.
    auto made = script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
        { "key", HXPropertyList("tracks") }, { "data", HXPropertyList("Classic one\rClassic two") } });
    // The new track must exist before the classic cases address it by index.
    ASSERT_FALSE(made.contains("errorNumber")) << made["error"].stringValue();
    // The reply's specifier gives the new track's index, used by every classic-text case.
    const int classicTrack = int(made["result"]["$specifier"]["value"].integerValue());

    // Each case writes one property of frame 0 of one track, reads it back from the open movie,
    // and later checks the saved bytes.
    struct Case {
        const char* key;
        bool timed; // the timed-text frame, else the classic one
        // `written` is what the script sends and `read` is what `get` must answer; they differ
        // where a kind of track drops or rounds a value, as green 32768 reads back as 128 × 257 =
        // 32896 and is saved as the byte 0x80.
        HXPropertyList written;
        HXPropertyList read;
        // The description after its 16-byte header and the first sample, as ffprobe dumps them.
        std::function<bool(const Bytes& description, const Bytes& sample)> saved;
    };
    using namespace MVPScriptValues;
    // Shared by the three font cases: whatever family name is set, the saved classic description
    // holds 4 at offset 30.
    auto savedMonospace = [](const Bytes& d, const Bytes&) { return be(d, 30, 2) == 4; };
    // All cases are set before anything is saved, so each saved check sees only the last write to
    // its key: only the third defaultFont write reaches the file, and the timed scroll and
    // antialias cases share one flags check.
    const Case cases[] = {
        { "contents", true, HXPropertyList("Bonjour \u00e0 tous"), HXPropertyList("Bonjour \u00e0 tous"),
            [](const Bytes&, const Bytes& s) {
                // The sample's first two bytes give the text's length in bytes, so the two UTF-8
                // bytes of the accented letter are counted as written.
                return std::string(s.begin() + 2, s.begin() + 2 + long(be(s, 0, 2))) == "Bonjour \u00e0 tous";
            } },
        { "defaultFontSize", true, HXPropertyList(24), HXPropertyList(24),
            [](const Bytes& d, const Bytes&) { return d[25] == 24; } },
        // Timed text keeps bold, italic and underline only.
        { "defaultFontStyles", true, list({ code("bold"), code("outl"), code("shad") }),
            list({ code("bold") }), [](const Bytes& d, const Bytes&) { return d[24] == 0x1; } },
        { "foregroundColor", true, list({ HXPropertyList(65535), HXPropertyList(32768), HXPropertyList(0) }),
            rgb(65535, 128 * 257, 0),
            [](const Bytes& d, const Bytes&) { return be(d, 26, 4) == 0xFF8000FF; } },
        { "backgroundColor", true, list({ HXPropertyList(0), HXPropertyList(65535), HXPropertyList(0) }),
            rgb(0, 65535, 0), [](const Bytes& d, const Bytes&) { return be(d, 6, 4) == 0x00FF00FF; } },
        { "justification", true, code("cent"), code("cent"),
            [](const Bytes& d, const Bytes&) { return d[4] == 1; } },
        { "scroll", true, list({ code("tfsi"), code("tfck") }), list({ code("tfsi") }),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) == 0x820; } },
        // Anti-aliasing is not among the flags timed text keeps.
        { "antialias", true, HXPropertyList(true), HXPropertyList(false),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) == 0x820; } },
        { "position", true, record(10, 20), record(10, 20),
            [](const Bytes& d, const Bytes&) { return be(d, 10, 2) == 10 && be(d, 12, 2) == 20; } },
        { "dimensions", true, record(30, 100), record(30, 100),
            [](const Bytes& d, const Bytes&) { return be(d, 14, 2) == 40 && be(d, 16, 2) == 120; } },
        { "highlight", true, record(5, 2), record(5, 2),
            [](const Bytes&, const Bytes& s) {
                // The timed highlight atom holds two 16-bit numbers, 2 and then 5, for a highlight
                // written as 5, 2: the saved order is the reverse of the record's.
                auto a = atom(s, "hlit");
                return a.size() >= 4 && be(a, 0, 2) == 2 && be(a, 2, 2) == 5;
            } },
        { "highlightColor", true, list({ HXPropertyList(65535), HXPropertyList(0), HXPropertyList(0) }),
            rgb(65535, 0, 0),
            [](const Bytes&, const Bytes& s) { return be(atom(s, "hclr"), 0, 4) == 0xFF0000FF; } },
        { "dropShadowOffset", true, record(3, 4), record(3, 4),
            [](const Bytes&, const Bytes& s) { return be(atom(s, "drpo"), 0, 4) == 0x00030004; } },
        { "dropShadowTransparency", true, HXPropertyList(50), HXPropertyList(50),
            [](const Bytes&, const Bytes& s) { return be(atom(s, "drpt"), 0, 2) == 50; } },
        { "scrollDelay", true, HXPropertyList(600), HXPropertyList(600),
            [](const Bytes&, const Bytes& s) { return be(atom(s, "dlay"), 0, 4) == 600; } },

        { "contents", false, HXPropertyList("Line A"), HXPropertyList("Line A"),
            [](const Bytes&, const Bytes& s) {
                // As in the timed case, the length prefix bounds the text compared.
                return std::string(s.begin() + 2, s.begin() + 2 + long(be(s, 0, 2))) == "Line A";
            } },
        { "defaultFontSize", false, HXPropertyList(18), HXPropertyList(18),
            [](const Bytes& d, const Bytes&) { return be(d, 34, 2) == 18; } },
        { "defaultFontStyles", false, list({ code("bold"), code("ital"), code("undl"), code("outl") }),
            list({ code("bold"), code("ital"), code("undl"), code("outl") }),
            [](const Bytes& d, const Bytes&) { return d[32] == 0xF; } },
        // Any installed family by its own name, one not installed ignored, then a classic font by its
        // number, which the file keeps.
        { "defaultFont", false, HXPropertyList("dejavu serif"), HXPropertyList("DejaVu Serif"),
            savedMonospace },
        { "defaultFont", false, HXPropertyList("No Such Family"), HXPropertyList("DejaVu Serif"),
            savedMonospace },
        { "defaultFont", false, HXPropertyList("monospace"), HXPropertyList("Monospace"), savedMonospace },
        { "foregroundColor", false, list({ HXPropertyList(1), HXPropertyList(2), HXPropertyList(3) }),
            rgb(1, 2, 3),
            [](const Bytes& d, const Bytes&) {
                // Classic text keeps each colour component as a 16-bit value, whereas the
                // timed-text checks compare one byte per component.
                return be(d, 36, 2) == 1 && be(d, 38, 2) == 2 && be(d, 40, 2) == 3;
            } },
        { "backgroundColor", false, list({ HXPropertyList(4), HXPropertyList(5), HXPropertyList(6) }),
            rgb(4, 5, 6),
            [](const Bytes& d, const Bytes&) {
                return be(d, 8, 2) == 4 && be(d, 10, 2) == 5 && be(d, 12, 2) == 6;
            } },
        { "justification", false, code("rght"), code("rght"),
            [](const Bytes& d, const Bytes&) { return be(d, 4, 4) == 0xFFFFFFFF; } },
        { "antialias", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x2000; } },
        { "clipToTextBox", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x4; } },
        { "shrinkTextBox", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x10; } },
        { "dropShadow", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x1000; } },
        { "keyed", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x4000; } },
        { "inverseHighlighting", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x8000; } },
        { "textColorHighlighting", false, HXPropertyList(true), HXPropertyList(true),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x10000; } },
        { "autoScale", false, HXPropertyList(false), HXPropertyList(false),
            [](const Bytes& d, const Bytes&) { return be(d, 0, 4) & 0x2; } },
        { "scroll", false, list({ code("tfso"), code("tfsh"), code("tfsr"), code("tfsc"), code("tffh") }),
            list({ code("tfso"), code("tfsh"), code("tfsr"), code("tfsc"), code("tffh") }),
            [](const Bytes& d, const Bytes&) { return (be(d, 0, 4) & 0xFE0) == 0x7C0; } },
        { "highlight", false, record(6, 1), record(6, 1),
            [](const Bytes&, const Bytes& s) {
                // The classic highlight atom holds two 32-bit numbers, 1 and then 6, for a
                // highlight written as 6, 1.
                auto a = atom(s, "hlit");
                return be(a, 0, 4) == 1 && be(a, 4, 4) == 6;
            } },
        { "highlightColor", false, list({ HXPropertyList(7), HXPropertyList(8), HXPropertyList(9) }),
            rgb(7, 8, 9),
            [](const Bytes&, const Bytes& s) {
                // The classic highlight colour is saved as three 16-bit components, in the order
                // written.
                auto a = atom(s, "hclr");
                return be(a, 0, 2) == 7 && be(a, 2, 2) == 8 && be(a, 4, 2) == 9;
            } },
    };
    // Text frames and tracks are indexed from 0 here: track 1 is ffmpeg's timed text after the
    // picture at 0, and the classic track is at the index the make returned.
    auto frame = [&](bool timed) {
        return Specifier::index(
            "textFrames", 0, ptr(Specifier::index("tracks", timed ? 1 : classicTrack, ptr(frontMovie()))));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.timed ? " of timed text" : " of classic text"));
        auto reply = set(Specifier::property(c.key, ptr(frame(c.timed))), c.written);
        // A refused write stops the test, since every saved check below assumes all the writes
        // went in.
        ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        EXPECT_EQ(get(Specifier::property(c.key, ptr(frame(c.timed))))["result"], c.read);
    }
    // After all the writes the two frames still tell their kinds apart: tx3g for the timed track
    // and text for the classic one.
    EXPECT_EQ(get(Specifier::property("kind", ptr(frame(true))))["result"], HXPropertyList("tx3g"));
    EXPECT_EQ(get(Specifier::property("kind", ptr(frame(false))))["result"], HXPropertyList("text"));

    // Each probe saves the same movie state to its own file and dumps one subtitle stream of it.
    auto timed = probe(0);
    auto classic = probe(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.timed ? " of timed text, saved" : " of classic text, saved"));
        const auto& [description, sample] = c.timed ? timed : classic;
        // A description or sample too short for the fields stops the test before the checks index
        // into it.
        ASSERT_GE(description.size(), 30u);
        ASSERT_GE(sample.size(), 2u);
        EXPECT_TRUE(c.saved(description, sample));
    }
}

TEST_F(TextAnnotationsPeerTest, FfmpegDecodesTheTextsWritten)
{
    // Texts and the atoms after them change samples only: the track keeps its one description, which is
    // what ffmpeg decodes subtitles of.
    auto frame = [](int index) {
        return Specifier::index("textFrames", index, ptr(Specifier::index("tracks", 1, ptr(frontMovie()))));
    };
    // Frame 0 gets a new text and frame 1 another, while both keep the cue times they came with.
    ASSERT_FALSE(set(Specifier::property("contents", ptr(frame(0))), HXPropertyList("Bonjour \u00e0 tous"))
                     .contains("errorNumber"));
    // A highlight of record(3, 0) covers the first three characters, 'Bon', which the srt output
    // below marks.
    ASSERT_FALSE(set(Specifier::property("highlight", ptr(frame(0))), MVPScriptValues::record(3, 0))
                     .contains("errorNumber"));
    ASSERT_FALSE(set(Specifier::property("contents", ptr(frame(1))), HXPropertyList("Encore"))
                     .contains("errorNumber"));
    // Called for its save only; the dumps are not needed, and lastSaved now names the file.
    probe(0);
    // ffmpeg turns the first subtitle stream into SRT on standard output, so cue times and markup
    // can be searched as text.
    auto srt = movara::test::runCommand(
        { "ffmpeg", "-nostdin", "-v", "error", "-i", lastSaved.string(), "-map", "0:s:0", "-f", "srt", "-" });
    // The first text, its first three characters highlighted as ffmpeg shows a highlight.
    EXPECT_NE(srt.output.find("00:00:00,000 --> 00:00:01,000\n"), std::string::npos) << srt.output;
    // The highlighted part and the rest each appear closed in by markup, so the checks look for
    // each between '>' and '<' without fixing which tags ffmpeg uses.
    EXPECT_NE(srt.output.find(">Bon<"), std::string::npos) << srt.output;
    EXPECT_NE(srt.output.find(">jour \u00e0 tous<"), std::string::npos) << srt.output;
    // The second cue keeps its one-second timing from the source and shows the new text.
    EXPECT_NE(srt.output.find("00:00:01,000 --> 00:00:02,000\nEncore"), std::string::npos) << srt.output;
}

// A number the sample's field cannot hold is refused with a parameter error that says what fits: nothing is
// written, the movie is unchanged and the frame reads what it read before (not the number wrapped round).
TEST_F(TextAnnotationsPeerTest, ValuesTheSampleCannotHoldAreRefused)
{
    auto made = script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
        { "key", HXPropertyList("tracks") }, { "data", HXPropertyList("Classic") } });
    ASSERT_FALSE(made.contains("errorNumber")) << made["error"].stringValue();
    // The reply's specifier gives the classic track's index for the cases below.
    const int classicTrack = int(made["result"]["$specifier"]["value"].integerValue());
    auto frame = [&](bool timed) {
        return Specifier::index(
            "textFrames", 0, ptr(Specifier::index("tracks", timed ? 1 : classicTrack, ptr(frontMovie()))));
    };
    // Builds the two-number list that position, dimensions, drop-shadow offset and highlight take.
    auto pair = [](double v, double h) { return list({ HXPropertyList(v), HXPropertyList(h) }); };
    // Near the edge of the 16-bit range, to move and size the box against it.
    ASSERT_FALSE(
        set(Specifier::property("position", ptr(frame(false))), pair(32000, 0)).contains("errorNumber"));
    // No read value here: every case must be refused and leave the value read before it.
    struct Case {
        const char* key;
        bool timed;
        HXPropertyList written;
    };
    // The classic dimensions case is refused together with the position set above (a box of height
    // 1000 from 32000 would end at 33000), and 1 << 33 is 8589934592, past 4294967295, the largest
    // unsigned 32-bit number.
    const Case cases[] = {
        { "defaultFontSize", false, HXPropertyList(-5) }, { "defaultFontSize", false, HXPropertyList(99999) },
        { "defaultFontSize", true, HXPropertyList(256) }, // timed text keeps the size in 8 bits
        { "defaultFontSize", true, HXPropertyList(-1) }, { "position", false, pair(40000, 0) },
        { "position", false, pair(0, -40000) }, { "position", true, pair(0, 40000) },
        { "dimensions", false, pair(1000, 10) }, // from a top of 32000
        { "dimensions", true, pair(0, 99999) }, { "dropShadowOffset", false, pair(70000, 1) },
        { "dropShadowTransparency", false, HXPropertyList(40000) },
        { "dropShadowTransparency", false, HXPropertyList(-40000) },
        { "scrollDelay", false, HXPropertyList(-1) },
        { "scrollDelay", false, HXPropertyList(int64_t(1) << 33) }, { "highlight", false, pair(1, 99999) },
        { "highlight", true, pair(-2, 1) }, // timed text counts characters unsigned
    };
    for (const auto& c : cases) {
        // The trace shows the written value as XML, so a failing case can be told apart from
        // another of the same key.
        SCOPED_TRACE(std::string(c.key) + " = " + c.written.toXML() + (c.timed ? " of timed text" : ""));
        auto target = Specifier::property(c.key, ptr(frame(c.timed)));
        // The value before the write is what must still be read after the refusal.
        const HXPropertyList before = get(target)["result"];
        // The change flag is cleared before each write, so hasChanged below shows only what this
        // refused write did to the movie.
        doc->movie()->setChanged(false);
        auto reply = set(target, c.written);
        // Every case must come back with the parameter error and a message that is not empty.
        EXPECT_EQ(reply["errorNumber"].integerValue(), HXScriptParameterError) << reply.toXML();
        EXPECT_FALSE(reply["error"].stringValue().empty());
        EXPECT_EQ(get(target)["result"], before);
        EXPECT_FALSE(doc->movie()->hasChanged());
    }
    // The largest sizes each kind holds are taken.
    for (auto [timed, size] : { std::pair { false, 65535 }, std::pair { true, 255 } }) {
        // The limits are exact: 65535 is taken for classic text where 99999 was refused, and 255
        // for timed text where 256 was refused.
        auto target = Specifier::property("defaultFontSize", ptr(frame(timed)));
        EXPECT_FALSE(set(target, HXPropertyList(size)).contains("errorNumber"));
        EXPECT_EQ(get(target)["result"], HXPropertyList(size));
    }
}

TEST_F(TextAnnotationsPeerTest, EveryAnnotationCodeIsWrittenAsOthersReadIt)
{
    // The test walks the whole table of codes and names, which must hold 40 entries.
    const auto& codes = MVPAnnotationScripting::annotationCodes();
    ASSERT_EQ(codes.size(), 40u);
    // Counts the codes ffprobe printed with their text; the others only need to appear under a raw
    // key.
    int shown = 0;
    for (const auto& [code, name] : codes) {
        SCOPED_TRACE(name);
        const std::string text = "text of " + name;
        // Each annotation is made by name through a script's make, with a text naming it, so every
        // code's text differs from every other's.
        auto reply = script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
            { "key", HXPropertyList("annotationElements") },
            { "data",
                HXPropertyList(
                    Dict { { "name", HXPropertyList(name) }, { "fullText", HXPropertyList(text) } }) } });
        ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
        auto annotation = Specifier::name("annotationElements", name, ptr(frontMovie()));
        // The made item is named by annotationElements and its name, not by an index.
        EXPECT_EQ(reply["result"]["$specifier"]["key"].stringValue(), "annotationElements");
        EXPECT_EQ(reply["result"]["$specifier"]["value"].stringValue(), name);
        EXPECT_EQ(get(Specifier::property("fullText", ptr(annotation)))["result"], HXPropertyList(text));

        // ffprobe finds the item; the codes it has a name for, it reads with their text.
        probe(0);
        // probe has just saved the movie; -export_all makes ffprobe list user-data items it has no
        // name for, and JSON keeps each key and value in quotes.
        auto tags = movara::test::runCommand({ "ffprobe", "-v", "error", "-export_all", "1", "-show_entries",
            "format_tags", "-of", "json", lastSaved.string() });
        // The low three bytes of the code as characters; a code ffprobe has no name for is
        // accepted when its key is '[169]' followed by these letters.
        const std::string letters { char(code >> 16), char(code >> 8), char(code) };
        // The quoted text found anywhere in the JSON counts as read with its text, whatever key
        // ffprobe gave it.
        bool withText = tags.output.find("\"" + text + "\"") != std::string::npos;
        EXPECT_TRUE(withText || tags.output.find("[169]" + letters) != std::string::npos) << tags.output;
        shown += withText;
        // Our own reading of the saved file has it, under its code.
        HXError error;
        // The saved file is also read back by MVMovie, so each code is checked without relying on
        // ffprobe's names for it.
        auto reopened = MVMovie::movieWithFile(lastSaved.string(), &error);
        ASSERT_TRUE(reopened) << error.localizedDescription();
        // The text must be found under the same code the name mapped to.
        EXPECT_EQ(MVUserDataGetText(reopened->userData(), code), text);

        // Removed by name, the item goes.
        EXPECT_FALSE(
            script({ { "event", HXPropertyList("delete") }, { "target", annotation.propertyList() } })
                .contains("errorNumber"));
        // After the delete the open movie holds no text for the code, so each round of the loop
        // starts from nothing.
        EXPECT_FALSE(MVUserDataGetText(doc->movie()->userData(), code));
    }
    // At least half of the 40 codes must be ones ffprobe reads with their text.
    EXPECT_GE(shown, 20) << "the common codes are read with their texts";

    // A name outside the table names nothing to write.
    auto unknown = script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
        { "key", HXPropertyList("annotationElements") },
        { "data",
            HXPropertyList(
                Dict { { "name", HXPropertyList("Mood") }, { "fullText", HXPropertyList("calm") } }) } });
    // 'Mood' is not in the table, so the make is refused with the parameter error instead of
    // writing an item.
    EXPECT_EQ(unknown["errorNumber"].integerValue(), HXScriptParameterError);

    // An empty text removes the item; the removal is undone with the Edit menu.
    auto copyright = Specifier::name("annotationElements", "Copyright", ptr(frontMovie()));
    // The reply is not checked; the reads of the code after the set and after the undo show
    // whether the item was there.
    script({ { "event", HXPropertyList("make") }, { "target", frontMovie().propertyList() },
        { "key", HXPropertyList("annotationElements") },
        { "data",
            HXPropertyList(
                Dict { { "name", HXPropertyList("Copyright") }, { "fullText", HXPropertyList("Us") } }) } });
    set(Specifier::property("fullText", ptr(copyright)), HXPropertyList(""));
    // Setting the text to empty removes the item, so no text is found for the code.
    EXPECT_FALSE(MVUserDataGetText(doc->movie()->userData(), 0xA9637079));
    // One undo brings the removed item back with its earlier text.
    doc->movie()->undoManager()->undo();
    EXPECT_EQ(MVUserDataGetText(doc->movie()->userData(), 0xA9637079), "Us");
}

// A track's annotations are written where other programs read a track's texts, in UTF-8: exiftool and ffprobe
// read them as set. The classic item an older file of ours keeps for a track still reads, and once changed
// goes where the new ones go.
TEST_F(TextAnnotationsPeerTest, TrackAnnotationsReadAsSetInOtherPrograms)
{
    constexpr uint32_t fullName = 0xA96E616D, comment = 0xA9636D74; // ©nam, ©cmt
    // tracks() counts from 0, so at(1) is the subtitle track after the picture.
    auto subtitles = doc->movie()->tracks().at(1);
    // The text is written straight into the track's user data in the serialized international-text
    // form, as the pair of 0 and the text, not through a script.
    MVUserDataAddItem(
        subtitles->userData(), fullName, MVSerializeInternationalText({ { 0, "Untertitel \u00FC" } }));
    // Script track indices count from 0 like tracks(), so track(1) is the subtitle track and
    // track(0) the picture.
    auto track = [](int index) { return Specifier::index("tracks", index, ptr(frontMovie())); };
    auto fullText = [&](int index, const char* name) {
        return Specifier::property(
            "fullText", ptr(Specifier::name("annotationElements", name, ptr(track(index)))));
    };
    // The item added directly is read by a script under the name Full Name.
    EXPECT_EQ(get(fullText(1, "Full Name"))["result"], HXPropertyList("Untertitel \u00FC"));
    // A Comment is made on track 0, the picture track, while the subtitle track's Full Name is
    // changed below.
    auto made = script({ { "event", HXPropertyList("make") }, { "target", track(0).propertyList() },
        { "key", HXPropertyList("annotationElements") },
        { "data",
            HXPropertyList(Dict { { "name", HXPropertyList("Comment") },
                { "fullText", HXPropertyList("track cmt \u00FC") } }) } });
    ASSERT_FALSE(made.contains("errorNumber")) << made["error"].stringValue();
    set(fullText(1, "Full Name"), HXPropertyList("Subtitles \u015C"));
    EXPECT_EQ(get(fullText(1, "Full Name"))["result"], HXPropertyList("Subtitles \u015C"));
    // Called for its save; the file is then checked with format and stream tags together.
    probe(0);

    auto tags = movara::test::runCommand({ "ffprobe", "-v", "error", "-show_entries",
        "format_tags:stream_tags", "-of", "default=nw=1", lastSaved.string() });
    // Both texts must appear as whole tag values, their non-ASCII letters intact.
    EXPECT_NE(tags.output.find("=track cmt \u00FC\n"), std::string::npos) << tags.output;
    EXPECT_NE(tags.output.find("=Subtitles \u015C\n"), std::string::npos) << tags.output;
    // exiftool is optional; without it the file is checked by ffprobe and by the player's own
    // reading only.
    if (movara::test::haveProgram("exiftool")) {
        auto read = movara::test::runCommand({ "exiftool", "-a", "-G1", "-s", "-s", "-Track1Comment",
            "-Track2Title", "-Comment", "-Title", lastSaved.string() });
        // exiftool numbers tracks from 1, so the picture is Track1 and the subtitles Track2; the
        // movie-level Comment and Title asked for must print nothing.
        EXPECT_EQ(read.output, "[Track1] Comment: track cmt \u00FC\n[Track2] Title: Subtitles \u015C\n");
    }
    HXError error;
    auto reopened = MVMovie::movieWithFile(lastSaved.string(), &error);
    ASSERT_TRUE(reopened) << error.localizedDescription();
    // Read back by the player, each text lies on its own track under the code it was set by.
    EXPECT_EQ(MVUserDataGetText(reopened->tracks().at(0)->userData(), comment), "track cmt \u00FC");
    EXPECT_EQ(MVUserDataGetText(reopened->tracks().at(1)->userData(), fullName), "Subtitles \u015C");
}

// A movie that keeps its tags under keys ("title", "comment"): a script changes one there, adds a new one
// beside them and removes another; ffprobe and exiftool read the saved movie's texts once each.
TEST_F(TextAnnotationsPeerTest, ScriptedAnnotationsStayWhereTheMovieKeepsItsTags)
{
    auto path = folder / "keyed.mov";
    // use_metadata_tags makes ffmpeg keep the title and comment under keys rather than as classic
    // items.
    ASSERT_EQ(movara::test::runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=duration=0.3:sample_rate=8000", "-c:a", "pcm_s16le",
                                           "-movflags", "use_metadata_tags", "-metadata", "title=Old Title",
                                           "-metadata", "comment=A Note", path.string() })
                  .status,
        0);
    delegate->openFiles({ path.string() }, true);
    // The movie is addressed by its file's name, not as the front movie, since the document opened
    // in SetUp is open too.
    auto movie = Specifier::name("movies", "keyed.mov");
    auto element = [&](const char* name) {
        return Specifier::property("fullText", ptr(Specifier::name("annotationElements", name, ptr(movie))));
    };
    // The keyed title is read under the name Full Name.
    EXPECT_EQ(get(element("Full Name"))["result"], HXPropertyList("Old Title"));
    set(element("Full Name"), HXPropertyList("New Title"));
    script({ { "event", HXPropertyList("make") }, { "target", movie.propertyList() },
        { "key", HXPropertyList("annotationElements") },
        { "data",
            HXPropertyList(
                Dict { { "name", HXPropertyList("Artist") }, { "fullText", HXPropertyList("Band") } }) } });
    set(element("Comment"), HXPropertyList(""));
    auto saved = folder / "keyed-saved.mov";
    auto reply
        = command("saveSelfContained", movie, { { "DestinationFile", HXPropertyList(saved.string()) } });
    ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();

    auto probe = movara::test::runCommand({ "ffprobe", "-v", "error", "-show_entries",
        "format_tags=title,artist,comment", "-of", "default=nw=1", saved.string() });
    EXPECT_EQ(probe.status, 0);
    // Exactly these two lines: the emptied comment is gone, and the changed title and the new
    // artist each appear once.
    EXPECT_EQ(probe.output, "TAG:title=New Title\nTAG:artist=Band\n");
    if (movara::test::haveProgram("exiftool")) {
        auto tags = movara::test::runCommand(
            { "exiftool", "-a", "-G1", "-s", "-s", "-Title", "-Artist", "-Comment", saved.string() });
        // exiftool places both texts in the Keys group, where the file kept its tags before.
        EXPECT_EQ(tags.output, "[Keys] Title: New Title\n[Keys] Artist: Band\n");
    }
}

// An annotation longer than its item can hold is refused whole, with the reason, rather than cut where a
// reader finds half a character and shows nothing.
TEST_F(TextAnnotationsPeerTest, AnAnnotationTooLongForItsItemIsRefused)
{
    auto movie = Specifier::name("movies", "subs.mp4");
    auto fullName = Specifier::property(
        "fullText", ptr(Specifier::name("annotationElements", "Full Name", ptr(movie))));
    auto makeAnnotation = [&](const char* name, const std::string& text) {
        return script({ { "event", HXPropertyList("make") }, { "target", movie.propertyList() },
            { "key", HXPropertyList("annotationElements") },
            { "data",
                HXPropertyList(
                    Dict { { "name", HXPropertyList(name) }, { "fullText", HXPropertyList(text) } }) } });
    };
    // Full Name must hold a short text before the cases, so a refused set can be told from a taken
    // one.
    ASSERT_FALSE(makeAnnotation("Full Name", "Short").contains("errorNumber"));
    std::string accents;
    // 33000 copies of é at two UTF-8 bytes each make 66000 bytes, more than the 65535 the last
    // case has taken, though only 33000 characters.
    for (int i = 0; i < 33000; ++i)
        accents += "\u00e9";
    const struct {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        { "66000 bytes of accents", accents, false },
        { "70000 letters", std::string(70000, 'a'), false },
        { "65535 letters", std::string(65535, 'b'), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read afresh for each case, since a taken case changes it.
        std::string before = get(fullName)["result"].stringValue();
        auto reply = set(fullName, HXPropertyList(c.text));
        // A taken text must answer no error number and a refused one the parameter error.
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.taken ? 0 : HXScriptParameterError)
            << reply["error"].stringValue();
        EXPECT_EQ(get(fullName)["result"].stringValue(), c.taken ? c.text : before);
        // The same text made as a new Comment must be taken or refused alike.
        EXPECT_EQ(makeAnnotation("Comment", c.text)["errorNumber"].integerValue(),
            c.taken ? 0 : HXScriptParameterError);
    }
}

// A script's saves write what the menu's Save As writes: the movie's playback settings go into the file
// with it, and the open movie keeps them.
TEST_F(TextAnnotationsPeerTest, AScriptsSavesKeepThePlaybackSettings)
{
    auto movie = Specifier::name("movies", "subs.mp4");
    auto property = [&](const char* name) { return Specifier::property(name, ptr(movie)); };
    set(property("looping"), HXPropertyList(true));
    set(property("playSelectionOnly"), HXPropertyList(true));
    set(property("soundVolume"), HXPropertyList(100));
    auto saved = folder / "settings-self-contained.mov";
    auto reply
        = command("saveSelfContained", movie, { { "DestinationFile", HXPropertyList(saved.string()) } });
    ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
    // After the save the open movie answers to the saved file's name.
    auto now = Specifier::name("movies", "settings-self-contained.mov");
    auto nowProperty = [&](const char* name) { return Specifier::property(name, ptr(now)); };
    EXPECT_EQ(get(nowProperty("looping"))["result"], HXPropertyList(true));
    EXPECT_EQ(get(nowProperty("playSelectionOnly"))["result"], HXPropertyList(true));
    // soundVolume is compared as a number, whatever form the reply gives it.
    EXPECT_EQ(get(nowProperty("soundVolume"))["result"].integerValue(), 100);
    // The file holds them: opened on its own, the movie loops and plays the selection only.
    auto copy = folder / "settings-copy.mov";
    // A copy under another name opens as a new document, so what is read from it can only come
    // from the file.
    std::filesystem::copy_file(saved, copy);
    delegate->openFiles({ copy.string() }, true);
    auto reopened = Specifier::name("movies", "settings-copy.mov");
    EXPECT_EQ(get(Specifier::property("looping", ptr(reopened)))["result"], HXPropertyList(true));
    EXPECT_EQ(get(Specifier::property("playSelectionOnly", ptr(reopened)))["result"], HXPropertyList(true));
    // The reopened copy keeps all three settings as the script set them.
    EXPECT_EQ(get(Specifier::property("soundVolume", ptr(reopened)))["result"].integerValue(), 100);
}

} // namespace
} // namespace movara::scriptingtest
