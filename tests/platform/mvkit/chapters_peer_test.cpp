// Chapters written by us, as ffprobe lists them.
#include "fixtures.h"
#include "movie_peer_fixtures.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/atoms/movie_file_reader.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/sample_text_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

TEST(ChaptersPeer, SavedChaptersShowInFfprobe)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir dir;
    auto source = dir / "source.mov";
    ASSERT_TRUE(makeMovie(source, 4));
    HXError error;
    auto m = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(m);
    ASSERT_TRUE(
        MVMovieSetChapters(*m, { { "Intro", MVMakeTime(0, 1) }, { "Middle", MVMakeTime(3, 2) } }, &error));
    auto target = dir / "chapters.mov";
    ASSERT_TRUE(m->writeToFile(target.string(), {}, &error)) << error.localizedDescription();
    auto out = runCommand({ "ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", target.string() })
                   .output;
    // id, time base, start, start time, end, end time, title
    EXPECT_NE(out.find("0.000000"), std::string::npos) << out;
    EXPECT_NE(out.find("Intro"), std::string::npos) << out;
    EXPECT_NE(out.find("1.500000"), std::string::npos) << out;
    EXPECT_NE(out.find("Middle"), std::string::npos) << out;
    // The picture is unchanged by the chapter track.
    EXPECT_EQ(frameHashes(target, "0:v"), frameHashes(source, "0:v"));
    auto reopened = MVMovie::movieWithFile(target.string(), &error);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(MVMovieChapters(*reopened).size(), 2u);
}

// The chapters ffmpeg writes from an ffmetadata file: the chapter track of a movie file, the chapter list
// an MP4 file keeps in its user data ('chpl', alone when no track refers to the chapter track), and the
// chapters of other containers (Matroska's editions, NUT's), which the import makes a chapter track of.
// The movie has the three chapters with their names and starts; ffmpeg's files ask for no chapter mode, so
// each plays as one movie.
TEST(ChaptersPeer, ChapterTracksMadeByFfmpegAreRead)
{
    if (!haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir;
    for (const char* name : { "three.mov", "three.mp4", "listed.mp4", "three.mkv", "three.nut" }) {
        SCOPED_TRACE(name);
        auto path = dir / name;
        ASSERT_TRUE(makeChapteredMovie(path, { "One", "Two", "Three" }));
        if (std::string(name) == "listed.mp4") {
            // No track refers to the chapter track any more: only the list names the chapters.
            std::string bytes = readFile(path);
            size_t reference = bytes.find("chap", bytes.find("tref"));
            ASSERT_NE(reference, std::string::npos);
            bytes.replace(reference, 4, "xxxx");
            writeFile(path, bytes);
        }
        HXError error;
        auto m = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        EXPECT_TRUE(MVMovieChapterTrack(*m));
        auto chapters = MVMovieChapters(*m);
        ASSERT_EQ(chapters.size(), 3u);
        const char* names[] = { "One", "Two", "Three" };
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(chapters[i].name, names[i]);
            double seconds = -1;
            EXPECT_TRUE(MVGetTimeInterval(chapters[i].startTime, &seconds));
            EXPECT_NEAR(seconds, double(i), 0.05) << i;
        }
        EXPECT_EQ(MVMovieChapterMode(*m), MVMovieChapterModeNone);
    }
    // Chapters set anew are the only ones other programs read from the saved file: the list an MP4 file
    // also kept in its user data goes.
    {
        HXError error;
        auto m = MVMovie::movieWithFile((dir / "three.mp4").string(), &error);
        ASSERT_TRUE(m);
        ASSERT_TRUE(MVMovieSetChapters(*m, { { "A", MVMakeTime(0, 1) }, { "B", MVMakeTime(2, 1) } }, &error));
        auto saved = dir / "renamed.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
        auto listed = runCommand({ "ffprobe", "-v", "error", "-show_entries", "chapter_tags=title", "-of",
            "csv=p=0", saved.string() });
        EXPECT_EQ(listed.output, "A\nB\n");
    }
    // A movie asked to play by chapter keeps the mode in the file it is saved to, which ffmpeg still reads
    // (with its chapters); the mode comes back as the movie opens.
    {
        HXError error;
        auto m = MVMovie::movieWithFile((dir / "three.mov").string(), &error);
        ASSERT_TRUE(m);
        MVMovieSetChapterMode(*m, MVMovieChapterModeClip);
        EXPECT_TRUE(m->hasChanged());
        auto saved = dir / "by chapter.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
        auto listed = runCommand({ "ffprobe", "-v", "error", "-show_entries", "chapter_tags=title", "-of",
            "csv=p=0", saved.string() });
        EXPECT_EQ(listed.output, "One\nTwo\nThree\n");
        auto reopened = MVMovie::movieWithFile(saved.string(), &error);
        ASSERT_TRUE(reopened) << error.localizedDescription();
        EXPECT_EQ(MVMovieChapterMode(*reopened), MVMovieChapterModeClip);
        MVMovieSetChapterMode(*reopened, MVMovieChapterModeNone);
        EXPECT_EQ(MVMovieChapterMode(*reopened), MVMovieChapterModeNone);
    }
    // A movie without a chapter track is not.
    auto plain = dir / "plain.mov";
    ASSERT_TRUE(makeMovie(plain, 1));
    HXError error;
    auto m = MVMovie::movieWithFile(plain.string(), &error);
    ASSERT_TRUE(m);
    EXPECT_FALSE(MVMovieHasChapters(*m));
    EXPECT_EQ(MVMovieChapterMode(*m), MVMovieChapterModeNone);
}

} // namespace

namespace {

// A subtitle whose text was replaced in memory names a description equal to the one of the samples in the
// file, but for where its samples are: saved self-contained, the track has one description again, which
// is what ffmpeg decodes subtitles of.
// An MP4 file from ffmpeg keeps its chapters twice: as a chapter track and as a list in its user data,
// which other programs read first. Saved after its chapters changed, the list says what the track says.
TEST(ChaptersPeer, TheChapterListInTheUserDataIsSavedAsTheChaptersAreNow)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir dir;
    auto source = dir / "three.mp4";
    ASSERT_TRUE(makeChapteredMovie(source, { "One", "Two", "Three" }, 2));
    struct Case {
        const char* name;
        std::function<void(MVMovie&)> change;
        std::vector<MVChapterListEntry> list; // 100-nanosecond units
        std::string probed; // ffprobe's chapter starts and titles
    } cases[] = {
        { "as it was", [](MVMovie&) {}, { { 0, "One" }, { 20000000, "Two" }, { 40000000, "Three" } },
            "0.000000,One|2.000000,Two|4.000000,Three|" },
        { "a cut across two chapters",
            [](MVMovie& m) {
                m.setSelection({ MVMakeTime(1, 1), MVMakeTime(2, 1) });
                m.cut();
            },
            { { 0, "One" }, { 10000000, "Two" }, { 20000000, "Three" } },
            "0.000000,One|1.000000,Two|2.000000,Three|" },
        { "a cut inside a chapter",
            [](MVMovie& m) {
                m.setSelection({ MVMakeTime(5, 2), MVMakeTime(12, 10) });
                m.cut();
            },
            { { 0, "One" }, { 20000000, "Two" }, { 28000000, "Three" } },
            "0.000000,One|2.000000,Two|2.800000,Three|" },
        { "the chapter track removed", [](MVMovie& m) { m.removeTrack(MVMovieChapterTrack(m)); }, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HXError error;
        auto m = MVMovie::movieWithFile(source.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        c.change(*m);
        auto target = dir / "saved.mov";
        ASSERT_TRUE(m->writeToFile(target.string(), { { MVMovieFlatten, true } }, &error))
            << error.localizedDescription();
        auto file = MVReadMovieFile(target.string(), nullptr);
        ASSERT_TRUE(file);
        EXPECT_EQ(
            file->movie.userData ? MVChapterList(*file->movie.userData) : std::vector<MVChapterListEntry> {},
            c.list);
        auto probed
            = runCommand({ "ffprobe", "-v", "error", "-show_entries", "chapter=start_time:chapter_tags=title",
                             "-of", "csv=p=0", target.string() })
                  .output;
        std::replace(probed.begin(), probed.end(), '\n', '|');
        EXPECT_EQ(probed, c.probed);
        auto reopened = MVMovie::movieWithFile(target.string(), &error);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(MVMovieChapters(*reopened).size(), c.list.size());
    }
}

TEST(ChaptersPeer, TextsEditedInMemorySaveWithOneDescription)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir dir;
    writeFile(dir / "subs.srt",
        "1\n00:00:00,000 --> 00:00:01,000\nFirst\n\n2\n00:00:01,000 --> 00:00:02,000\nSecond\n");
    auto source = dir / "subs.mp4";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=64x48:rate=10:duration=2", "-i", (dir / "subs.srt").string(),
                             "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:s", "mov_text", source.string() })
                  .status,
        0);
    HXError error;
    auto m = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    auto text = m->tracksOfMediaType(MVFourCC("text")).empty() ? m->tracksOfMediaType(MVFourCC("sbtl"))
                                                               : m->tracksOfMediaType(MVFourCC("text"));
    ASSERT_FALSE(text.empty());
    auto media = text.front()->media();
    ASSERT_TRUE(media->replaceSample(0, MVMakeTextSample("Changed"), media->sampleDescription(1)));
    ASSERT_EQ(media->sampleDescriptions().size(), 2u);
    auto target = dir / "changed.mov";
    ASSERT_TRUE(m->writeToFile(target.string(), {}, &error)) << error.localizedDescription();
    auto srt = runCommand(
        { "ffmpeg", "-nostdin", "-v", "error", "-i", target.string(), "-map", "0:s:0", "-f", "srt", "-" })
                   .output;
    EXPECT_NE(srt.find("Changed"), std::string::npos) << srt;
    EXPECT_NE(srt.find("Second"), std::string::npos) << srt;
    auto reopened = MVMovie::movieWithFile(target.string(), &error);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(
        reopened->tracksOfMediaType(text.front()->mediaType()).front()->media()->sampleDescriptions().size(),
        1u);
}

} // namespace

namespace {

// The times at which ffmpeg shows the texts of a saved movie: subtitles as "start-end" in milliseconds,
// chapters by their start in milliseconds.
std::vector<std::string> textTimes(const std::filesystem::path& movie, bool chapters)
{
    std::vector<std::string> out;
    if (chapters) {
        auto csv = runCommand({ "ffprobe", "-v", "error", "-show_entries", "chapter=start_time", "-of",
                                  "csv=p=0", movie.string() })
                       .output;
        std::istringstream in(csv);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(std::to_string(std::lround(std::stod(line) * 1000)));
        return out;
    }
    auto srt = runCommand(
        { "ffmpeg", "-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:s:0", "-f", "srt", "-" })
                   .output;
    std::istringstream in(srt);
    auto millis = [](const std::string& t) {
        return std::stol(t.substr(0, 2)) * 3600000 + std::stol(t.substr(3, 2)) * 60000
            + std::stol(t.substr(6, 2)) * 1000 + std::stol(t.substr(9, 3));
    };
    for (std::string line; std::getline(in, line);)
        if (line.size() >= 29 && line.find(" --> ") == 12)
            out.push_back(std::to_string(millis(line.substr(0, 12))) + "-"
                + std::to_string(millis(line.substr(17, 12))));
    return out;
}

// A cut that begins or ends inside a subtitle or a chapter: the texts after it show at their new times,
// not early by the part of the text cut off.
TEST(TextsPeer, CutsInsideATextKeepTheTextsAfterItOnTime)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    struct Case {
        const char* name;
        MovieFixture fixture;
        bool chapters;
        int cutFrom, cutTo; // milliseconds
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Hello 0.5-1.5 s, World 2.0-2.8 s.
        { "subtitles, cut inside the first", MovieFixture::SubtitleMov, false, 1000, 1800,
            { "500-1000", "1200-2000" } },
        { "subtitles, cut from one to the next", MovieFixture::SubtitleMov, false, 1200, 2400,
            { "500-1200", "1200-1600" } },
        // The movie then begins inside a subtitle: what is left of it shows from the start.
        { "subtitles, cut from the start into the first", MovieFixture::SubtitleMov, false, 0, 1000,
            { "0-500", "1000-1800" } },
        // Opening from 0 s, Closing from 1.5 s.
        // The first chapter stays one chapter, shorter by the cut.
        { "chapters, cut inside the first", MovieFixture::ChaptersMp4, true, 500, 1000, { "0", "1000" } },
        { "chapters, cut into the second", MovieFixture::ChaptersMp4, true, 1000, 2000, { "0", "1000" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MOVARA_REQUIRE_FIXTURE(path, c.fixture);
        TempDir dir;
        HXError error;
        auto m = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        m->setSelection({ MVMakeTime(c.cutFrom, 1000), MVMakeTime(c.cutTo - c.cutFrom, 1000) });
        m->clear();
        auto saved = dir / "cut.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
        EXPECT_EQ(textTimes(saved, c.chapters), c.expected);
    }
}

// Pastes one second of a movie with neither subtitles nor chapters at 1 s into `m`.
void pasteClipWithoutTexts(MVMovie& m, const TempDir& dir)
{
    auto clipPath = dir / "clip.mov";
    ASSERT_TRUE(makeMovie(clipPath, 2, ""));
    HXError error;
    auto clip = MVMovie::movieWithFile(clipPath.string(), &error);
    ASSERT_TRUE(clip) << error.localizedDescription();
    clip->setSelection({ MVMakeTime(0, 1), MVMakeTime(1, 1) });
    clip->copy();
    m.setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
    ASSERT_TRUE(m.paste(nullptr));
}

// A clip without subtitles pasted into a movie with them: the subtitle track shows nothing for the clip's
// length (not the track's first subtitle), then the rest at their new times.
TEST(TextsPeer, AClipWithoutTextsShowsNoneOfTheMovies)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::SubtitleMov); // Hello 0.5-1.5 s, World 2.0-2.8 s
    TempDir dir;
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    ASSERT_NO_FATAL_FAILURE(pasteClipWithoutTexts(*m, dir));
    auto saved = dir / "pasted.mov";
    ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
    EXPECT_EQ(textTimes(saved, false), (std::vector<std::string> { "500-1000", "2000-2500", "3000-3800" }));
}

// A clip without chapters pasted inside a chapter: the chapter goes on through it, for other readers as
// for the player, who list the same chapters (no chapter without a name for the clip's time).
TEST(TextsPeer, AClipWithoutChaptersIsPartOfTheChapterItIsPastedInto)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::ChaptersMp4); // Opening from 0 s, Closing from 1.5 s
    TempDir dir;
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    ASSERT_NO_FATAL_FAILURE(pasteClipWithoutTexts(*m, dir));
    auto starts = [](const MVMovie& movie) {
        std::vector<std::string> out;
        for (const auto& chapter : MVMovieChapters(movie)) {
            double seconds = 0;
            MVGetTimeInterval(chapter.startTime, &seconds);
            out.push_back(std::to_string(std::lround(seconds * 1000)));
        }
        return out;
    };
    const std::vector<std::string> shown = starts(*m);
    EXPECT_EQ(shown, (std::vector<std::string> { "0", "2500" }));
    for (bool selfContained : { false, true }) {
        SCOPED_TRACE(selfContained ? "self-contained" : "reference");
        auto saved = dir / (selfContained ? "flat.mov" : "ref.mov");
        ASSERT_TRUE(m->writeToFile(saved.string(), { { MVMovieFlatten, selfContained } }, &error))
            << error.localizedDescription();
        EXPECT_EQ(textTimes(saved, true), shown);
        auto reopened = MVMovie::movieWithFile(saved.string(), &error);
        ASSERT_TRUE(reopened) << error.localizedDescription();
        EXPECT_EQ(starts(*reopened), shown);
    }
}

// A range with chapters pasted or added: its chapters join the movie's list (no text track of their own,
// which other programs would show as subtitles), and the chapter it was pasted into goes on after it.
// The player and ffprobe list the same chapters, and undo brings back the old list.
TEST(TextsPeer, PastedChaptersJoinTheMoviesChapters)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::ChaptersMp4); // Opening from 0 s, Closing from 1.5 s
    auto starts = [](const MVMovie& movie) {
        std::vector<std::string> out;
        for (const auto& chapter : MVMovieChapters(movie)) {
            double seconds = 0;
            MVGetTimeInterval(chapter.startTime, &seconds);
            out.push_back(chapter.name + "@" + std::to_string(std::lround(seconds * 1000)));
        }
        return out;
    };
    struct Case {
        const char* name;
        bool intoChapters; // into the chapters movie itself, else into one without chapters
        bool add; // Add (in parallel) instead of Paste
        int at; // milliseconds
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // The clip is 1.0-2.0 s of the chapters movie: Opening from its start, Closing from 0.5 s.
        { "into a movie without chapters", false, false, 1000, { "Opening@1000", "Closing@1500" } },
        { "inside a chapter", true, false, 500,
            { "Opening@0", "Opening@500", "Closing@1000", "Opening@1500", "Closing@2500" } },
        { "where a chapter starts", true, false, 1500,
            { "Opening@0", "Opening@1500", "Closing@2000", "Closing@2500" } },
        { "added in parallel", false, true, 1000, { "Opening@1000", "Closing@1500" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HXError error;
        auto clipSource = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(clipSource) << error.localizedDescription();
        clipSource->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
        clipSource->copy();
        std::shared_ptr<MVMovie> m;
        if (c.intoChapters) {
            m = MVMovie::movieWithFile(path.string(), &error);
        } else {
            auto plain = dir / "plain.mov";
            ASSERT_TRUE(makeMovie(plain, 4, ""));
            m = MVMovie::movieWithFile(plain.string(), &error);
        }
        ASSERT_TRUE(m) << error.localizedDescription();
        HXUndoManager undo;
        m->setUndoManager(&undo);
        const auto before = starts(*m);
        const size_t textTracksBefore = m->tracksOfMediaType(MVFourCC("text")).size();
        m->setSelection({ MVMakeTime(c.at, 1000), MVMakeTime(0, 1) });
        ASSERT_TRUE(c.add ? m->add(nullptr) : m->paste(nullptr));
        EXPECT_EQ(starts(*m), c.expected);
        EXPECT_EQ(m->tracksOfMediaType(MVFourCC("text")).size(), 1u);
        auto saved = dir / "pasted.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), { { MVMovieFlatten, true } }, &error))
            << error.localizedDescription();
        std::vector<std::string> expectedStarts;
        for (const auto& e : c.expected)
            expectedStarts.push_back(e.substr(e.find('@') + 1));
        EXPECT_EQ(textTimes(saved, true), expectedStarts);
        // Other programs find no subtitles in it.
        EXPECT_EQ(runCommand({ "ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                                 "stream=index", "-of", "csv=p=0", saved.string() })
                      .output,
            "");
        undo.undo();
        EXPECT_EQ(starts(*m), before);
        EXPECT_EQ(m->tracksOfMediaType(MVFourCC("text")).size(), textTracksBefore);
    }
}

// Subtitles pasted into a movie without them: a track of their own that shows each at its new time and,
// after the pasted part, nothing (the last one does not last to the movie's end). (A reference movie's
// track pasted from another file is read there only by the player.)
TEST(TextsPeer, PastedSubtitlesEndWithThePastedPart)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::SubtitleMov); // Hello 0.5-1.5 s, World 2.0-2.8 s
    struct Case {
        const char* name;
        int from, to; // the copied range, milliseconds
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "both whole", 0, 3000, { "1500-2500", "3000-3800" } },
        { "the last cut short", 0, 2500, { "1500-2500", "3000-3500" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HXError error;
        auto clip = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(clip) << error.localizedDescription();
        clip->setSelection({ MVMakeTime(c.from, 1000), MVMakeTime(c.to - c.from, 1000) });
        clip->copy();
        auto plain = dir / "plain.mov";
        ASSERT_TRUE(makeMovie(plain, 6, ""));
        auto m = MVMovie::movieWithFile(plain.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        m->setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
        ASSERT_TRUE(m->paste(nullptr));
        auto saved = dir / "flat.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), { { MVMovieFlatten, true } }, &error))
            << error.localizedDescription();
        EXPECT_EQ(textTimes(saved, false), c.expected);
    }
}

} // namespace
