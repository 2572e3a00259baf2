// Saving movies, checked by ffprobe and ffmpeg: self-contained and reference movies decode to the
// source's frames, a cancelled save leaves the target alone, and an interrupted in-place update leaves
// a file that opens with one of the two headers.
#include "fixtures.h"
#include "movie_peer_fixtures.h"
#include "platform/mvkit/atoms/movie_file_reader.h"
#include "platform/mvkit/atoms/sample_description.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_writer.h"
#include "platform/mvkit/playback/movie_frame_image.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

class SavePeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        source = dir / "source.mov";
        ASSERT_TRUE(makeMovie(source, 4));
        sourceHashes = frameHashes(source);
        ASSERT_FALSE(sourceHashes.empty());
    }

    std::shared_ptr<MVMovie> open(const std::filesystem::path& path)
    {
        HXError error;
        auto m = MVMovie::movieWithFile(path.string(), &error);
        EXPECT_TRUE(m) << error.localizedDescription();
        return m;
    }

    TempDir dir;
    std::filesystem::path source;
    std::vector<std::string> sourceHashes;
};

TEST_F(SavePeerTest, SelfContainedSaveKeepsStreamsAndFrames)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    auto target = dir / "flat.mov";
    HXError error;
    ASSERT_TRUE(m->writeToFile(target.string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();

    auto before = probeStreams(source);
    auto after = probeStreams(target);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].codec, before[i].codec);
        EXPECT_EQ(after[i].frames, before[i].frames);
        EXPECT_NEAR(after[i].duration, before[i].duration, 0.001);
    }
    EXPECT_EQ(frameHashes(target), sourceHashes);
    // The header comes first, then the data.
    auto bytes = readFile(target);
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(4, 4), "ftyp");
    size_t ftypSize = size_t(uint8_t(bytes[3]));
    EXPECT_EQ(bytes.substr(ftypSize + 4, 4), "moov");
    // The size the movie announces for a self-contained copy is the data the copy holds.
    auto layout = MVReadMovieFile(target.string(), &error);
    ASSERT_TRUE(layout);
    auto mdat = std::find_if(layout->topLevelAtoms.begin(), layout->topLevelAtoms.end(),
        [](auto& a) { return a.type == MVFourCC("mdat"); });
    ASSERT_NE(mdat, layout->topLevelAtoms.end());
    EXPECT_EQ(uint64_t(m->dataSize()), mdat->size - mdat->headerSize);
}

TEST_F(SavePeerTest, ACutAtKeyFramesIsOneEditOnceSelfContained)
{
    // Every picture of the source is a key frame: the pictures either side of the cut follow each other
    // in the copy, and one edit shows them. Readers that take only an edit list's first entry (mpv
    // tells libavformat so) and show the whole media then show the movie as edited.
    auto m = open(source);
    ASSERT_TRUE(m);
    m->setSelection({ MVMakeTime(600, 600), MVMakeTime(600, 600) });
    m->clear();
    auto target = dir / "cut.mov";
    HXError error;
    ASSERT_TRUE(m->writeToFile(target.string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto layout = MVReadMovieFile(target.string(), &error);
    ASSERT_TRUE(layout);
    auto video = std::find_if(layout->movie.tracks.begin(), layout->movie.tracks.end(),
        [](const auto& t) { return t.media.handler.componentSubtype == MVFourCC("vide"); });
    ASSERT_NE(video, layout->movie.tracks.end());
    ASSERT_TRUE(video->editList);
    EXPECT_EQ(video->editList->entries.size(), 1u);
    auto frames = frameHashes(source, "0:v");
    ASSERT_EQ(frames.size(), 40u);
    std::vector<std::string> expected(frames.begin(), frames.begin() + 10);
    expected.insert(expected.end(), frames.begin() + 20, frames.end());
    EXPECT_EQ(frameHashes(target, "0:v", { "-advanced_editlist", "0" }), expected);
    EXPECT_EQ(frameHashes(target, "0:v"), expected);
}

TEST_F(SavePeerTest, SelfContainedSaveInterleavesTheTracksInTimeOrder)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    auto target = dir / "flat.mov";
    HXError error;
    ASSERT_TRUE(m->writeToFile(target.string(), {}, &error));
    auto file = MVReadMovieFile(target.string(), &error);
    ASSERT_TRUE(file);
    // Every chunk with its start time in seconds, in file order.
    std::vector<std::pair<uint64_t, double>> chunks;
    for (auto& t : file->movie.tracks) {
        const auto& table = t.media.information.sampleTable;
        std::vector<uint64_t> sampleStarts;
        uint64_t time = 0;
        for (auto& run : table.timeToSample)
            for (uint32_t i = 0; i < run.sampleCount; ++i, time += run.sampleDuration)
                sampleStarts.push_back(time);
        size_t sample = 0, run = 0;
        for (size_t c = 0; c < table.chunkOffsets.size(); ++c) {
            while (run + 1 < table.sampleToChunk.size() && table.sampleToChunk[run + 1].firstChunk <= c + 1)
                ++run;
            chunks.push_back(
                { table.chunkOffsets[c], double(sampleStarts.at(sample)) / t.media.header.timeScale });
            sample += table.sampleToChunk[run].samplesPerChunk;
        }
    }
    std::sort(chunks.begin(), chunks.end());
    ASSERT_GT(chunks.size(), 8u); // both tracks in several chunks
    for (size_t i = 1; i < chunks.size(); ++i)
        EXPECT_LE(chunks[i - 1].second, chunks[i].second + 0.1) << "chunk " << i;
}

TEST_F(SavePeerTest, UpdateInPlaceOfAFileWhoseLastAtomRunsToTheEnd)
{
    // ffmpeg puts the header last; stored with size 0 it runs "to the end of the file".
    auto path = dir / "to-end.mov";
    std::filesystem::copy_file(source, path);
    HXError error;
    auto layout = MVReadMovieFile(path.string(), &error);
    ASSERT_TRUE(layout);
    const auto& last = layout->topLevelAtoms.back();
    ASSERT_EQ(last.type, MVFourCC("moov"));
    auto bytes = readFile(path);
    bytes.replace(size_t(last.offset), 4, std::string(4, '\0'));
    writeFile(path, bytes);
    auto m = open(path);
    ASSERT_TRUE(m);
    m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
    m->clear();
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    auto reopened = open(path);
    ASSERT_TRUE(reopened);
    EXPECT_NEAR(double(reopened->durationValue()) / reopened->timeScale(), 3.0, 0.05);
    auto video = frameHashes(source, "0:v");
    EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + 10, video.end()));
}

// A track brought from a movie file of the other kind keeps its handler's name as text: counted in a
// classic movie file, terminated in an MPEG-4 one, so that ffprobe reads the name and nothing else.
TEST_F(SavePeerTest, HandlerNamesAreWrittenInTheFormOfTheFilesBrand)
{
    // Two files of each kind (one to add to, one to add from), of two tracks each.
    auto mp4 = [&](const char* name) {
        auto path = dir / name;
        EXPECT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string(), "-c", "copy",
                                 path.string() })
                      .status,
            0);
        return path;
    };
    auto classic = [&](const char* name) {
        auto path = dir / name;
        std::filesystem::copy_file(source, path);
        return path;
    };
    struct Case {
        const char* name;
        std::filesystem::path into; // opened and saved in place
        std::filesystem::path from; // whose tracks are added
    };
    const Case cases[] = {
        { "classic tracks into an MPEG-4 file", mp4("into.mp4"), classic("from.mov") },
        { "MPEG-4 tracks into a classic file", classic("into.mov"), mp4("from.mp4") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = open(c.into);
        auto added = open(c.from);
        ASSERT_TRUE(m && added);
        m->setSelection({ MVMakeTime(0, 600), MVMakeTime(0, 600) });
        ASSERT_TRUE(m->add(added));
        HXError error;
        ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
        auto names = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream_tags=handler_name",
            "-of", "csv=p=0", c.into.string() });
        ASSERT_EQ(names.status, 0);
        std::istringstream lines(names.output);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count)
            EXPECT_TRUE(line == "VideoHandler" || line == "SoundHandler") << "[" << line << "]";
        EXPECT_EQ(count, 4);
    }
}

TEST_F(SavePeerTest, UpdateInPlaceKeepsTheBytesOfATruncatedLastAtom)
{
    // A file whose last atom was cut short (an unfinished download): its bytes stay in the file.
    auto path = dir / "cut.mov";
    std::filesystem::copy_file(source, path);
    auto bytes = readFile(path);
    std::string tail = std::string("\0\0\x10\0mdatPARTIAL-DATA", 20);
    writeFile(path, bytes + tail);
    auto m = open(path);
    ASSERT_TRUE(m);
    m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
    m->clear();
    HXError error;
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    auto after = readFile(path);
    EXPECT_NE(after.find("PARTIAL-DATA"), std::string::npos);
    auto video = frameHashes(source, "0:v");
    EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + 10, video.end()));
}

TEST_F(SavePeerTest, UpdateInPlaceCarriesSamplesMadeInMemory)
{
    auto path = dir / "update.mov";
    std::filesystem::copy_file(source, path);
    const auto before = readFile(path);
    struct Case {
        const char* name;
        mvmodel::UpdateInterruption stop;
        bool expectNew;
    };
    const Case cases[] = { { "stopped after the new data", { 1 }, false }, { "complete", { 3 }, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, before);
        auto m = open(path);
        ASSERT_TRUE(m);
        HXError error;
        ASSERT_TRUE(MVMovieSetChapters(*m, { { "A", MVMakeTime(0, 1) }, { "B", MVMakeTime(2, 1) } }, &error));
        EXPECT_EQ(mvmodel::updateMovieFile(*m, &error, c.stop), c.expectNew);
        auto reopened = open(path);
        ASSERT_TRUE(reopened);
        auto chapters = MVMovieChapters(*reopened);
        EXPECT_EQ(chapters.size(), c.expectNew ? 2u : 0u);
        if (c.expectNew) {
            EXPECT_EQ(chapters[1].name, "B");
            // The model now reads the chapter samples from the file, not from memory.
            EXPECT_EQ(MVMovieChapters(*m), chapters);
            auto out
                = runCommand({ "ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", path.string() })
                      .output;
            EXPECT_NE(out.find("B"), std::string::npos) << out;
        }
        EXPECT_EQ(frameHashes(path), sourceHashes);
    }
}

TEST_F(SavePeerTest, UpdateInPlaceWritesATextChangedInMemoryUnderItsOneDescription)
{
    // ffmpeg's timed-text subtitles; one line is then changed in memory with the description it was read
    // with, as a script changes the text of a frame.
    auto path = dir / "subtitles.mp4";
    writeFile(dir / "lines.srt",
        "1\n00:00:00,500 --> 00:00:01,500\nFirst\n\n2\n00:00:02,000 --> 00:00:03,000\nSecond\n");
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string(), "-i",
                             (dir / "lines.srt").string(), "-map", "0", "-map", "1", "-c", "copy", "-c:s",
                             "mov_text", path.string() })
                  .status,
        0);
    auto m = open(path);
    ASSERT_TRUE(m);
    std::shared_ptr<MVMedia> text;
    for (auto& t : m->tracks())
        if (t->media() && t->media()->mediaType() == MVFourCC("sbtl"))
            text = t->media();
    ASSERT_TRUE(text);
    ASSERT_EQ(text->sampleDescriptions().size(), 1u);
    const std::string line = "Gr\u00fc\u00dfe";
    MVBytes sample { 0, uint8_t(line.size()) };
    sample.insert(sample.end(), line.begin(), line.end());
    int64_t index = -1;
    for (int64_t i = 0; i < text->sampleCount(); ++i)
        if (text->samples()[size_t(i)].size > 2)
            index = i;
    ASSERT_GE(index, 0);
    ASSERT_TRUE(text->replaceSample(index, sample, MVSampleDescriptionBytes(text->sampleDescriptions()[0])));
    HXError error;
    ASSERT_TRUE(mvmodel::updateMovieFile(*m, &error)) << error.localizedDescription();

    auto codec = runCommand({ "ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
        "stream=codec_name", "-of", "csv=p=0", path.string() });
    EXPECT_EQ(codec.output, "mov_text\n");
    auto lines = runCommand(
        { "ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-map", "0:s", "-f", "srt", "-" });
    EXPECT_NE(lines.output.find("First"), std::string::npos) << lines.output;
    EXPECT_NE(lines.output.find(line), std::string::npos) << lines.output;
}

TEST_F(SavePeerTest, ReferenceMovieHoldsNoSamplesAndDecodesLikeTheSource)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    auto ref = dir / "ref.mov";
    HXError error;
    ASSERT_TRUE(m->writeToFile(ref.string(), { { MVMovieFlatten, false } }, &error))
        << error.localizedDescription();
    EXPECT_LT(std::filesystem::file_size(ref), std::filesystem::file_size(source) / 5);

    // ffmpeg follows the alias records when asked to.
    EXPECT_EQ(frameHashes(ref, "", { "-enable_drefs", "1" }), sourceHashes);

    // We open it again and a self-contained copy of it decodes the same.
    auto reopened = open(ref);
    ASSERT_TRUE(reopened);
    auto flat = dir / "flat-from-ref.mov";
    ASSERT_TRUE(reopened->writeToFile(flat.string(), {}, &error)) << error.localizedDescription();
    EXPECT_EQ(frameHashes(flat), sourceHashes);
}

// A movie whose every moment was cut away is saved empty, whichever way: no reader plays the samples its
// tracks no longer show, and ffprobe still reads the file (its streams described, with no packets).
TEST_F(SavePeerTest, AMovieCutAwayWhollyIsSavedEmptyEveryWay)
{
    enum class Way { InPlace, Reference, SelfContained };
    const struct {
        const char* name;
        Way way;
    } cases[] = { { "in place", Way::InPlace }, { "as a reference movie", Way::Reference },
        { "self-contained", Way::SelfContained } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = dir / (std::string("whole-") + c.name + ".mov");
        std::filesystem::copy_file(source, copy);
        auto m = open(copy);
        ASSERT_TRUE(m);
        m->setSelection({ MVMakeTime(0, m->timeScale()), MVMakeTime(m->durationValue(), m->timeScale()) });
        m->clear();
        ASSERT_EQ(m->durationValue(), 0);
        auto saved = c.way == Way::InPlace ? copy : dir / (std::string("saved-") + c.name + ".mov");
        HXError error;
        bool written = c.way == Way::InPlace ? m->updateMovieFile(&error)
                                             : m->writeToFile(saved.string(),
                                                   { { MVMovieFlatten, c.way == Way::SelfContained } }, &error);
        ASSERT_TRUE(written) << error.localizedDescription();

        auto reopened = open(saved);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->durationValue(), 0);
        auto streams = probeStreams(saved);
        ASSERT_EQ(streams.size(), 2u) << "ffprobe could not read the file";
        for (const auto& stream : streams)
            EXPECT_EQ(stream.frames, 0) << stream.codec;
    }
}

TEST_F(SavePeerTest, ReferenceMovieOverItsOwnSourceIsRefused)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    auto bytes = readFile(source);
    HXError error;
    EXPECT_FALSE(m->writeToFile(source.string(), { { MVMovieFlatten, false } }, &error));
    EXPECT_EQ(error.domain(), HXOSStatusErrorDomain);
    EXPECT_EQ(readFile(source), bytes);
}

TEST_F(SavePeerTest, SelfContainedSaveOverItsSourceKeepsTheMovieWorking)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    HXError error;
    ASSERT_TRUE(m->writeToFile(source.string(), {}, &error)) << error.localizedDescription();
    EXPECT_EQ(frameHashes(source), sourceHashes);
    // The movie now reads its samples at their new places.
    auto again = dir / "again.mov";
    ASSERT_TRUE(m->writeToFile(again.string(), {}, &error)) << error.localizedDescription();
    EXPECT_EQ(frameHashes(again), sourceHashes);
}

TEST_F(SavePeerTest, MovieTakesTheFileItWasWrittenTo)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    auto target = dir / "written.mov";
    HXError error;
    ASSERT_TRUE(m->writeToFile(target.string(), {}, &error));
    m->setDataReference(MVDataReference::dataReferenceWithReferenceToFile(target.string()));
    EXPECT_EQ(m->fileName(), target.string());
    ASSERT_TRUE(m->canUpdateMovieFile());
    m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
    m->clear();
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    auto video = frameHashes(source, "0:v");
    EXPECT_EQ(frameHashes(target, "0:v", { "-enable_drefs", "1" }),
        std::vector<std::string>(video.begin() + 10, video.end()));
    m->setDataReference(MVDataReference::dataReferenceWithReferenceToFile((dir / "absent.mov").string()));
    EXPECT_FALSE(m->canUpdateMovieFile());
}

TEST_F(SavePeerTest, CancelledSaveLeavesTheTargetAsItWas)
{
    auto m = open(source);
    ASSERT_TRUE(m);
    auto target = dir / "target.mov";
    writeFile(target, "the old contents");
    struct Case {
        const char* name;
        MVMovieProgressMessage cancelAt;
        bool flatten;
    };
    const Case cases[] = {
        { "self-contained, at open", MVMovieProgressMessage::Open, true },
        { "self-contained, while copying", MVMovieProgressMessage::Percent, true },
        { "reference, at open", MVMovieProgressMessage::Open, false },
        { "reference, after writing", MVMovieProgressMessage::Percent, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MVMovieProgressMessage> seen;
        m->setProgressProc([&](MVMovieProgressMessage message, MVMovieProgressOperation, double) {
            seen.push_back(message);
            return message == c.cancelAt ? 1 : 0;
        });
        HXError error;
        EXPECT_FALSE(m->writeToFile(target.string(), { { MVMovieFlatten, c.flatten } }, &error));
        EXPECT_EQ(error.code(), -128);
        EXPECT_EQ(readFile(target), "the old contents");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2); // no temporary left
    }
    // Without cancelling: open, percents, close, and the file is replaced.
    std::vector<MVMovieProgressMessage> seen;
    m->setProgressProc([&](MVMovieProgressMessage message, MVMovieProgressOperation, double) {
        seen.push_back(message);
        return 0;
    });
    HXError error;
    ASSERT_TRUE(m->writeToFile(target.string(), {}, &error));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), MVMovieProgressMessage::Open);
    EXPECT_EQ(seen.back(), MVMovieProgressMessage::Close);
    EXPECT_EQ(frameHashes(target), sourceHashes);
}

TEST_F(SavePeerTest, InterruptedUpdateInPlaceOpensWithOldOrNewHeader)
{
    struct Case {
        const char* name;
        mvmodel::UpdateInterruption stop;
        bool expectNew;
    };
    const Case cases[] = {
        { "after the new data", { 1 }, false },
        { "header cut after 8 bytes", { 3, 8 }, false },
        { "header cut halfway", { 3, 200 }, false },
        { "after the new header", { 2 }, false },
        { "complete", { 3 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / "update.mov";
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        auto m = open(path);
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->canUpdateMovieFile());
        // A change that shows in the header: the second track is disabled, and a movie annotation added.
        m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
        m->clear();
        HXError error;
        bool done = mvmodel::updateMovieFile(*m, &error, c.stop);
        EXPECT_EQ(done, c.expectNew);

        auto reopened = open(path);
        ASSERT_TRUE(reopened);
        double seconds = double(reopened->durationValue()) / reopened->timeScale();
        EXPECT_NEAR(seconds, c.expectNew ? 3.0 : 4.0, 0.05);
        auto hashes = frameHashes(path, "0:v");
        EXPECT_EQ(hashes.size(), c.expectNew ? 30u : 40u);
    }
}

TEST_F(SavePeerTest, UpdateInPlaceTakesInWhatWasPastedFromAnotherFile)
{
    // A second from another movie pasted in, then saved in place: the file holds those samples itself,
    // ffmpeg decodes them (it reads a track from one file), and the other movie can go.
    auto path = dir / "update.mov";
    std::filesystem::copy_file(source, path);
    auto other = dir / "other.mov";
    ASSERT_TRUE(makeMovie(other, 2, "aac", "smptebars"));
    auto otherVideo = frameHashes(other, "0:v");
    auto video = frameHashes(source, "0:v");
    auto m = open(path);
    auto o = open(other);
    ASSERT_TRUE(m && o);
    o->setSelection({ MVMakeTime(0, 1), MVMakeTime(1, 1) });
    o->copy();
    m->setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
    ASSERT_TRUE(m->paste(nullptr));
    HXError error;
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    o.reset();
    std::filesystem::remove(other);
    std::vector<std::string> expected(video.begin(), video.begin() + 10);
    expected.insert(expected.end(), otherVideo.begin(), otherVideo.begin() + 10);
    expected.insert(expected.end(), video.begin() + 10, video.end());
    EXPECT_EQ(frameHashes(path, "0:v"), expected);
    auto reopened = open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->dataReferences().size(), 1u);
}

TEST_F(SavePeerTest, SamplesOfAnUpdateStoppedBeforeItsHeaderGoAtTheNextUpdate)
{
    // A second pasted from another movie, saved in place by an update that stops once the samples are
    // written (the player killed then): the file opens as it was; the next update leaves the file no
    // larger than one update alone makes it, and with the movie pasted.
    auto other = dir / "other.mov";
    ASSERT_TRUE(makeMovie(other, 2, "aac", "smptebars"));
    auto o = open(other);
    ASSERT_TRUE(o);
    o->setSelection({ MVMakeTime(0, 1), MVMakeTime(1, 1) });
    o->copy();
    auto pasteAndUpdate = [&](const std::filesystem::path& path, std::vector<mvmodel::UpdateInterruption> stops,
                              bool fresh = true) {
        if (fresh)
            std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        auto m = open(path);
        EXPECT_TRUE(m);
        if (!m)
            return;
        m->setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
        ASSERT_TRUE(m->paste(nullptr));
        for (const auto& stop : stops) {
            HXError error;
            bool done = mvmodel::updateMovieFile(*m, &error, stop);
            EXPECT_EQ(done, stop.stopAfterStage == 3) << error.localizedDescription();
        }
    };
    auto once = dir / "once.mov";
    pasteAndUpdate(once, { { 3 } });
    auto stopped = dir / "stopped.mov";
    pasteAndUpdate(stopped, { { 1 } });
    const auto original = std::filesystem::file_size(source);
    EXPECT_GT(std::filesystem::file_size(stopped), original);
    auto reopened = open(stopped);
    ASSERT_TRUE(reopened);
    EXPECT_NEAR(double(reopened->durationValue()) / reopened->timeScale(), 4.0, 0.05);
    EXPECT_EQ(frameHashes(stopped, "0:v"), frameHashes(source, "0:v"));

    // Killed while it wrote them, the samples are cut short: the file reads without a warning.
    auto cut = dir / "cut.mov";
    std::filesystem::copy_file(stopped, cut);
    std::filesystem::resize_file(cut, original + 5000);
    auto read = MVReadMovieFile(cut.string(), nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->warnings.empty()) << read->warnings.front();
    pasteAndUpdate(cut, { { 3 } }, false);
    EXPECT_EQ(std::filesystem::file_size(cut), std::filesystem::file_size(once));

    // Opened again, as the player is after it was killed, and saved: twice stopped, then done.
    pasteAndUpdate(stopped, { { 1 }, { 1 }, { 3 } }, false);
    EXPECT_EQ(std::filesystem::file_size(stopped), std::filesystem::file_size(once));
    EXPECT_EQ(frameHashes(stopped, "0:v"), frameHashes(once, "0:v"));
    EXPECT_EQ(runCommand({ "ffmpeg", "-v", "error", "-i", stopped.string(), "-f", "null", "-" }).output, "");
}

TEST_F(SavePeerTest, UpdateInPlaceThatCannotWriteLeavesTheFileAsItWas)
{
    // A file that may not grow past its size and a little more (as on a full disk): the update fails with
    // the reason, and what it appended is taken back.
    struct Case {
        const char* name;
        bool samplesInMemory; // chapters made in memory: samples to append before the header
        uint64_t room;
    };
    const Case cases[] = {
        { "the new header does not fit", false, 64 },
        { "the new samples do not fit", true, 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / "update.mov";
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        const auto before = readFile(path);
        auto m = open(path);
        ASSERT_TRUE(m);
        m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
        m->clear();
        HXError error;
        if (c.samplesInMemory) {
            ASSERT_TRUE(
                MVMovieSetChapters(*m, { { "A", MVMakeTime(0, 1) }, { "B", MVMakeTime(2, 1) } }, &error));
        }
        rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small { rlim_t(before.size() + c.room), old.rlim_max };
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool updated = m->updateMovieFile(&error);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(updated);
        EXPECT_EQ(error.domain(), HXPOSIXErrorDomain);
        EXPECT_EQ(error.code(), EFBIG) << error.localizedDescription();
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(frameHashes(path), sourceHashes);
        // With room again, the same movie updates its file: a failed update of its own is no change
        // by another program.
        ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
        auto video = frameHashes(source, "0:v");
        EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + 10, video.end()));
    }
}

TEST_F(SavePeerTest, AFileAnotherProgramWroteSinceItWasOpenedIsNeitherUpdatedNorSavedFrom)
{
    // A file written into since holds other bytes where the movie's header says its samples are: an update
    // would append a header that describes them (spoiling the other program's file too), a save would copy
    // them. A file renamed, removed or replaced under its name is no longer there to update, but the movie
    // holds it open as it read it: it can still be saved elsewhere.
    auto other = dir / "other.mov";
    ASSERT_TRUE(makeMovie(other, 2, "aac", "testsrc2"));
    const auto otherBytes = readFile(other);
    const auto otherHashes = frameHashes(other);
    ASSERT_FALSE(otherHashes.empty());
    enum class Change { Overwritten, RenamedOver, Moved, Removed };
    struct Case {
        const char* name;
        Change change;
        bool inPlace; // else a self-contained save to another file
        int64_t refusal; // 0: saved
    };
    // A file no longer there has no file to update (the player offers to save it elsewhere instead).
    const Case cases[] = {
        { "overwritten, update in place", Change::Overwritten, true, -36 },
        { "renamed over, update in place", Change::RenamedOver, true, -36 },
        { "moved, update in place", Change::Moved, true, -50 },
        { "overwritten, saved elsewhere", Change::Overwritten, false, -36 },
        { "renamed over, saved elsewhere", Change::RenamedOver, false, 0 },
        { "moved, saved elsewhere", Change::Moved, false, 0 },
        { "removed, saved elsewhere", Change::Removed, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / "edited.mov";
        auto elsewhere = dir / "elsewhere.mov";
        auto moved = dir / "moved.mov";
        std::filesystem::remove(elsewhere);
        std::filesystem::remove(moved);
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
        const auto sourceBytes = readFile(path);
        auto m = open(path);
        ASSERT_TRUE(m);
        m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
        m->clear();
        EXPECT_TRUE(m->canSerialize());
        if (c.change == Change::Overwritten) {
            writeFile(path, otherBytes);
        } else if (c.change == Change::RenamedOver) {
            auto copy = dir / "copy.mov";
            writeFile(copy, otherBytes);
            std::filesystem::rename(copy, path);
        } else if (c.change == Change::Moved) {
            std::filesystem::rename(path, moved);
        } else {
            std::filesystem::remove(path);
        }
        // Its header alone no longer leads to its samples: a worker program would read another file or
        // none, so the player writes it itself.
        EXPECT_FALSE(m->canSerialize());
        HXError error;
        bool saved = c.inPlace ? m->updateMovieFile(&error)
                               : m->writeToFile(elsewhere.string(), { { MVMovieFlatten, true } }, &error);
        EXPECT_EQ(saved, c.refusal == 0) << error.localizedDescription();
        if (saved) {
            auto video = frameHashes(source, "0:v");
            EXPECT_EQ(
                frameHashes(elsewhere, "0:v"), std::vector<std::string>(video.begin() + 10, video.end()));
        } else {
            EXPECT_EQ(error.code(), c.refusal) << error.localizedDescription();
            if (c.refusal == -36) {
                // Only another file under its name: the movie can still go elsewhere.
                bool elsewhere = c.change == Change::RenamedOver;
                EXPECT_EQ(error.localizedDescription().find("Save As") != std::string::npos, elsewhere)
                    << error.localizedDescription();
            }
            EXPECT_FALSE(std::filesystem::exists(elsewhere));
        }
        if (c.change == Change::Overwritten || c.change == Change::RenamedOver) {
            EXPECT_EQ(readFile(path), otherBytes);
            EXPECT_EQ(frameHashes(path), otherHashes);
        } else if (c.change == Change::Moved) {
            EXPECT_EQ(readFile(moved), sourceBytes);
        }
    }
}

TEST_F(SavePeerTest, APartPastedFromAFileAnotherProgramWroteIntoSinceIsNotSavedFromIt)
{
    // The pasted samples are read from the file they came from when the movie is saved: after another
    // program wrote into that file they are not there any more, and a save would copy its bytes as
    // pictures. The movie holds the file open as it read it: renamed over or removed, it is read as it was
    // (but a reference movie would read what its name now leads to).
    auto other = dir / "other.mov";
    ASSERT_TRUE(makeMovie(other, 2, "aac", "testsrc2"));
    const auto otherBytes = readFile(other);
    enum class Change { None, Overwritten, RenamedOver, Removed, UpdatedInPlaceHere };
    struct Case {
        const char* name;
        Change change;
        bool selfContained; // else a reference movie, which would read the samples from that file
        bool saved;
    };
    const Case cases[] = {
        { "unchanged", Change::None, true, true },
        { "unchanged, reference", Change::None, false, true },
        { "overwritten", Change::Overwritten, true, false },
        { "overwritten, reference", Change::Overwritten, false, false },
        // The movie holds the file as it was: what was pasted is read from it.
        { "renamed over", Change::RenamedOver, true, true },
        { "renamed over, reference", Change::RenamedOver, false, false },
        { "removed", Change::Removed, true, true },
        // This program's own update in place only appends: what was pasted is still where it was.
        { "updated in place by this program", Change::UpdatedInPlaceHere, true, true },
        { "updated in place by this program, reference", Change::UpdatedInPlaceHere, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto from = dir / "from.mov";
        auto target = dir / "target.mov";
        std::filesystem::remove(target);
        std::filesystem::copy_file(source, from, std::filesystem::copy_options::overwrite_existing);
        auto fromMovie = open(from);
        ASSERT_TRUE(fromMovie);
        fromMovie->setSelection({ MVMakeTime(600, 600), MVMakeTime(1200, 600) });
        auto clip = fromMovie->copySelection();
        ASSERT_TRUE(clip);
        auto into = MVMovie::movie();
        ASSERT_TRUE(into->paste(clip));
        clip.reset();
        if (c.change == Change::Overwritten) {
            fromMovie.reset();
            writeFile(from, otherBytes);
        } else if (c.change == Change::RenamedOver) {
            fromMovie.reset();
            auto copy = dir / "copy.mov";
            writeFile(copy, otherBytes);
            std::filesystem::rename(copy, from);
        } else if (c.change == Change::Removed) {
            fromMovie.reset();
            std::filesystem::remove(from);
        } else if (c.change == Change::UpdatedInPlaceHere) {
            fromMovie->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
            fromMovie->clear();
            HXError error;
            ASSERT_TRUE(fromMovie->updateMovieFile(&error)) << error.localizedDescription();
            fromMovie.reset();
        }
        HXError error;
        bool saved = into->writeToFile(target.string(), { { MVMovieFlatten, c.selfContained } }, &error);
        EXPECT_EQ(saved, c.saved) << error.localizedDescription();
        into.reset();
        if (c.saved) {
            auto video = frameHashes(source, "0:v");
            auto options = c.selfContained ? std::vector<std::string> {}
                                           : std::vector<std::string> { "-enable_drefs", "1" };
            EXPECT_EQ(frameHashes(target, "0:v", options),
                std::vector<std::string>(video.begin() + 10, video.begin() + 30));
        } else {
            EXPECT_EQ(error.code(), -36);
            EXPECT_NE(error.localizedDescription().find("from.mov"), std::string::npos)
                << error.localizedDescription();
            EXPECT_EQ(error.userInfo()[HXFilePathErrorKey].stringValue(),
                std::filesystem::absolute(from).lexically_normal().string());
            EXPECT_FALSE(std::filesystem::exists(target));
            EXPECT_EQ(readFile(from), otherBytes);
            if (c.change == Change::RenamedOver) { // the movie still holds the file as it was
                EXPECT_NE(error.localizedDescription().find("self-contained"), std::string::npos);
            }
        }
    }
}

TEST_F(SavePeerTest, UpdateInPlaceTwiceAndAfterAnInterruptedOne)
{
    auto path = dir / "update.mov";
    std::filesystem::copy_file(source, path);
    auto m = open(path);
    ASSERT_TRUE(m);
    m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
    m->clear();
    HXError error;
    EXPECT_FALSE(mvmodel::updateMovieFile(*m, &error, { 3, 100 }));
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    m->setSelection({ MVMakeTime(0, 600), MVMakeTime(600, 600) });
    m->clear();
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    EXPECT_FALSE(m->hasChanged());
    EXPECT_EQ(frameHashes(path, "0:v").size(), 20u);
    auto expected = std::vector<std::string>(sourceHashes.begin(), sourceHashes.end());
    auto video = frameHashes(source, "0:v");
    EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + 20, video.end()));
}

TEST_F(SavePeerTest, UpdatesInPlaceOneAfterAnotherDoNotGrowTheFileByAHeaderEach)
{
    auto path = dir / "often.mov";
    std::filesystem::copy_file(source, path);
    auto m = open(path);
    ASSERT_TRUE(m);
    const auto video = frameHashes(source, "0:v");
    HXError error;
    std::vector<uintmax_t> sizes;
    // Each save takes one more picture off the start and changes a setting kept only in the header.
    for (int save = 1; save <= 6; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        m->setSelection({ MVMakeTime(0, 600), MVMakeTime(60, 600) });
        m->clear();
        m->setPreferredVolume(save % 2 ? 0.5f : 1.0f);
        ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
        sizes.push_back(std::filesystem::file_size(path));
        EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + save, video.end()));
        auto reopened = open(path);
        ASSERT_TRUE(reopened);
        EXPECT_FLOAT_EQ(reopened->preferredVolume(), save % 2 ? 0.5f : 1.0f);
        // One header in effect, and nothing ffprobe warns of.
        auto probe = runCommand({ "sh", "-c", "ffprobe -v warning \"$0\" 2>&1", path.string() });
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(probe.output, "");
    }
    // After the first two, a new header goes where an old one was.
    for (size_t i = 2; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], sizes[1]) << "save " << i + 1;

    // A header written over a retired one and stopped before it took effect changes nothing; the next
    // update goes through.
    const auto before = readFile(path);
    m->setSelection({ MVMakeTime(0, 600), MVMakeTime(60, 600) });
    m->clear();
    for (auto stop : { mvmodel::UpdateInterruption { 2 }, mvmodel::UpdateInterruption { 3, 100 } }) {
        EXPECT_FALSE(mvmodel::updateMovieFile(*m, &error, stop));
        EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + 6, video.end()));
        auto reopened = open(path);
        ASSERT_TRUE(reopened);
        EXPECT_FLOAT_EQ(reopened->preferredVolume(), 1.0f);
        EXPECT_EQ(readFile(path).size(), before.size());
    }
    ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
    EXPECT_EQ(frameHashes(path, "0:v"), std::vector<std::string>(video.begin() + 7, video.end()));
    EXPECT_EQ(std::filesystem::file_size(path), sizes[1]);
}

} // namespace

namespace {

// Reordered frames (H.264 with B-frames: composition offsets, sync-sample table, an edit list that skips
// the decoder delay): a plain save and a cut between key frames decode to the expected frames.
TEST(SavePeerReordered, SaveAndCutBetweenKeyFrames)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov);
    TempDir dir;
    auto video = frameHashes(path, "0:v");
    ASSERT_EQ(video.size(), 75u); // 3 s at 25 fps, a key frame every 12
    HXError error;
    auto m = MVMovie::movieWithFile(path.string(), &error);
    ASSERT_TRUE(m) << error.localizedDescription();
    auto saved = dir / "saved.mov";
    ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
    EXPECT_EQ(frameHashes(saved, "0:v"), video);

    m->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
    m->clear();
    auto cut = dir / "cut.mov";
    ASSERT_TRUE(m->writeToFile(cut.string(), {}, &error)) << error.localizedDescription();
    std::vector<std::string> expected(video.begin(), video.begin() + 25);
    expected.insert(expected.end(), video.begin() + 50, video.end());
    EXPECT_EQ(frameHashes(cut, "0:v"), expected);
}

} // namespace

namespace {

// Cuts that begin at any kind of picture (key, reordered B, P) leave every later picture at its time
// for ffmpeg (which times each segment from the first sample it decodes): no picture late, none held
// twice, whether the samples are copied, referred to, or the file is updated in place.
TEST(SavePeerReordered, CutsAtReorderedPicturesKeepTheirTimes)
{
    MOVARA_REQUIRE_FIXTURE(path, MovieFixture::H264AacMov);
    TempDir dir;
    auto source = timedFrames(path, "0:v");
    ASSERT_EQ(source.frames.size(), 75u); // 25 fps, a key frame every 12, two B-frames between the others
    HXError openError;
    auto original = MVMovie::movieWithFile(path.string(), &openError);
    ASSERT_TRUE(original) << openError.localizedDescription();
    enum class Save { SelfContained, Reference, InPlace };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cuts; // first frame and count, each in the movie as it then is
        Save save;
    };
    const Case cases[] = {
        { "at a key frame", { { 24, 12 } }, Save::SelfContained },
        { "at a B-frame", { { 13, 10 } }, Save::SelfContained },
        { "at a P-frame", { { 15, 20 } }, Save::SelfContained },
        { "one B-frame", { { 26, 1 } }, Save::SelfContained },
        { "two cuts", { { 5, 3 }, { 40, 7 } }, Save::SelfContained },
        { "at a B-frame, reference movie", { { 13, 10 } }, Save::Reference },
        { "two cuts, updated in place", { { 5, 3 }, { 40, 7 } }, Save::InPlace },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = dir / "opened.mov";
        std::filesystem::copy_file(path, opened, std::filesystem::copy_options::overwrite_existing);
        HXError error;
        auto m = MVMovie::movieWithFile(opened.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        std::vector<size_t> kept; // the source frame each frame of the result shows
        for (size_t i = 0; i < source.frames.size(); ++i)
            kept.push_back(i);
        for (auto [first, count] : c.cuts) {
            m->setSelection({ MVMakeTime(first, 25), MVMakeTime(count, 25) });
            m->clear();
            kept.erase(kept.begin() + first, kept.begin() + first + count);
        }
        auto saved = dir / "saved.mov";
        std::vector<std::string> options;
        if (c.save == Save::InPlace) {
            ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
            saved = opened;
        } else {
            ASSERT_TRUE(
                m->writeToFile(saved.string(), { { MVMovieFlatten, c.save == Save::SelfContained } }, &error))
                << error.localizedDescription();
            if (c.save == Save::Reference)
                options = { "-enable_drefs", "1" };
        }
        auto decoded = timedFrames(saved, "0:v", options);
        ASSERT_EQ(decoded.frames.size(), kept.size()) << decoded.warnings;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(decoded.frames[i].hash, source.frames[kept[i]].hash) << "frame " << i;
            EXPECT_NEAR(decoded.frames[i].time, double(i) / 25, 0.001) << "frame " << i;
        }
        // Our own reading of the file shows the same pictures around each seam.
        auto reopened = MVMovie::movieWithFile(saved.string(), &error);
        ASSERT_TRUE(reopened) << error.localizedDescription();
        EXPECT_EQ(reopened->durationValue() * 25, int64_t(kept.size()) * reopened->timeScale());
        for (size_t i = 1; i < kept.size(); ++i) {
            if (kept[i] == kept[i - 1] + 1)
                continue;
            for (size_t j : { i - 1, i, i + 1 }) {
                if (j >= kept.size())
                    continue;
                auto ours = MVMovieFrameImageAtTime(reopened, MVMakeTime(int64_t(2 * j + 1), 50));
                auto theirs = MVMovieFrameImageAtTime(original, MVMakeTime(int64_t(2 * kept[j] + 1), 50));
                ASSERT_TRUE(ours && theirs) << "frame " << j;
                EXPECT_EQ(ours->bitmapImageRep()->RGBAData(), theirs->bitmapImageRep()->RGBAData())
                    << "frame " << j;
            }
        }
    }
}

} // namespace

namespace {

// A cut that ends inside a picture's time: that picture shows from the cut on, once, and every picture
// after it at its time; with pictures reordered or not (whose decoders may not drop the pictures
// decoded but not shown).
TEST(SavePeerCutInsideAPicture, EachPictureShowsOnceAtItsTime)
{
    struct Case {
        const char* name;
        MovieFixture fixture;
        int fps;
        int cutFrom, cutTo; // milliseconds
    };
    const Case cases[] = {
        { "Motion JPEG", MovieFixture::MjpegPcmMov, 10, 530, 1270 },
        { "H.264 with B-frames", MovieFixture::H264AacMov, 25, 530, 1270 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MOVARA_REQUIRE_FIXTURE(path, c.fixture);
        TempDir dir;
        auto source = timedFrames(path, "0:v");
        HXError error;
        auto m = MVMovie::movieWithFile(path.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        m->setSelection({ MVMakeTime(c.cutFrom, 1000), MVMakeTime(c.cutTo - c.cutFrom, 1000) });
        m->clear();
        auto saved = dir / "cut.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
        // Before the cut each picture at its time; the one showing where the cut ends, from the cut on;
        // the rest earlier by the cut's length.
        std::vector<std::pair<double, std::string>> expected;
        const int frame = 1000 / c.fps;
        for (size_t k = 0; k < source.frames.size(); ++k) {
            int from = int(k) * frame, to = from + frame;
            if (to <= c.cutFrom || from < c.cutFrom)
                expected.push_back({ from / 1000.0, source.frames[k].hash });
            else if (from <= c.cutTo && to > c.cutTo)
                expected.push_back({ c.cutFrom / 1000.0, source.frames[k].hash });
            else if (from > c.cutTo)
                expected.push_back({ (from - (c.cutTo - c.cutFrom)) / 1000.0, source.frames[k].hash });
        }
        auto decoded = timedFrames(saved, "0:v");
        ASSERT_EQ(decoded.frames.size(), expected.size()) << decoded.warnings;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(decoded.frames[i].time, expected[i].first, 0.001) << "picture " << i;
            EXPECT_EQ(decoded.frames[i].hash, expected[i].second) << "picture " << i;
        }
    }
}

} // namespace

namespace {

// Pastes into a movie of reordered pictures (x264's B-pyramid, a key frame every 25), saved in place:
// ffmpeg shows every picture once, at its time, and so do we. A paste of the same pictures over
// themselves leaves edits that continue one another in the media; the others cut inside groups of
// pictures, at key frames and between them. At 30 pictures a second the movie's milliseconds do not
// hold a picture's time exactly.
TEST(SavePeerReordered, PastesSavedInPlaceKeepEveryPictureAtItsTime)
{
    if (!haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir;
    struct Source {
        std::filesystem::path path;
        TimedFrames frames;
        std::shared_ptr<MVMovie> movie;
    };
    std::map<int, Source> sources; // by pictures a second
    auto sourceAt = [&](int fps) -> const Source* {
        if (auto found = sources.find(fps); found != sources.end())
            return &found->second;
        Source s;
        s.path = dir / ("pyramid" + std::to_string(fps) + ".mp4");
        auto made = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=160x120:rate=" + std::to_string(fps), "-frames:v", "100", "-c:v", "libx264",
            "-preset", "veryfast", "-bf", "3", "-g", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
            s.path.string() });
        if (made.status != 0)
            return nullptr;
        s.frames = timedFrames(s.path, "0:v");
        HXError error;
        s.movie = MVMovie::movieWithFile(s.path.string(), &error);
        if (s.frames.frames.size() != 100 || !s.movie)
            return nullptr;
        return &sources.emplace(fps, std::move(s)).first->second;
    };
    struct Paste {
        int from, count; // copied, in pictures of the movie as it then is
        int at, replaced; // where it goes, over how many pictures (none: inserted)
    };
    struct Case {
        const char* name;
        std::vector<Paste> pastes;
        int rounds = 1; // the pastes and a save in place, this many times
        int fps = 25;
    };
    const Case cases[] = {
        { "the same pictures over themselves", { { 2, 2, 2, 2 } } },
        { "the same pictures over themselves, saved thirty times", { { 2, 2, 2, 2 } }, 30 },
        { "the same pictures over themselves across a key frame", { { 23, 4, 23, 4 } } },
        { "the same pictures over themselves at 30 a second", { { 2, 2, 2, 2 } }, 1, 30 },
        { "other pictures over them", { { 10, 2, 2, 2 } } },
        { "other pictures over a key frame", { { 40, 5, 48, 4 } } },
        { "other pictures at 30 a second", { { 10, 2, 2, 2 } }, 1, 30 },
        { "inserted at a key frame", { { 5, 3, 25, 0 } } },
        { "inserted between key frames", { { 30, 4, 13, 0 } } },
        { "from across a key frame into a group", { { 22, 6, 7, 3 }, { 60, 2, 61, 0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Source* source = sourceAt(c.fps);
        ASSERT_TRUE(source) << "no movie at " << c.fps << " pictures a second";
        auto opened = dir / "opened.mp4";
        std::filesystem::copy_file(source->path, opened, std::filesystem::copy_options::overwrite_existing);
        HXError error;
        auto m = MVMovie::movieWithFile(opened.string(), &error);
        ASSERT_TRUE(m) << error.localizedDescription();
        std::vector<size_t> kept; // the source picture each picture of the result shows
        for (size_t i = 0; i < source->frames.frames.size(); ++i)
            kept.push_back(i);
        for (int round = 0; round < c.rounds; ++round) {
            for (const Paste& p : c.pastes) {
                m->setSelection({ MVMakeTime(p.from, c.fps), MVMakeTime(p.count, c.fps) });
                auto copied = m->copySelection();
                m->setSelection({ MVMakeTime(p.at, c.fps), MVMakeTime(p.replaced, c.fps) });
                ASSERT_TRUE(m->paste(copied));
                std::vector<size_t> pasted(kept.begin() + p.from, kept.begin() + p.from + p.count);
                kept.erase(kept.begin() + p.at, kept.begin() + p.at + p.replaced);
                kept.insert(kept.begin() + p.at, pasted.begin(), pasted.end());
            }
            ASSERT_TRUE(m->updateMovieFile(&error)) << error.localizedDescription();
        }
        auto decoded = timedFrames(opened, "0:v");
        ASSERT_EQ(decoded.frames.size(), kept.size()) << decoded.warnings;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(decoded.frames[i].hash, source->frames.frames[kept[i]].hash) << "picture " << i;
            EXPECT_NEAR(decoded.frames[i].time, double(i) / c.fps, 0.001) << "picture " << i;
        }
        // Our own reading of the saved file shows the same pictures around each seam.
        auto reopened = MVMovie::movieWithFile(opened.string(), &error);
        ASSERT_TRUE(reopened) << error.localizedDescription();
        EXPECT_NEAR(
            double(reopened->durationValue()) / reopened->timeScale(), double(kept.size()) / c.fps, 0.001);
        for (size_t i = 1; i < kept.size(); ++i) {
            if (kept[i] == kept[i - 1] + 1)
                continue;
            for (size_t j : { i - 1, i }) {
                auto ours = MVMovieFrameImageAtTime(reopened, MVMakeTime(int64_t(2 * j + 1), 2 * c.fps));
                auto theirs
                    = MVMovieFrameImageAtTime(source->movie, MVMakeTime(int64_t(2 * kept[j] + 1), 2 * c.fps));
                ASSERT_TRUE(ours && theirs) << "picture " << j;
                EXPECT_EQ(ours->bitmapImageRep()->RGBAData(), theirs->bitmapImageRep()->RGBAData())
                    << "picture " << j;
            }
        }
    }
}

} // namespace

// A movie file's (.mov) sound description states the stream's channels: MPEG-4 files leave it at 2 for any
// AAC stream, and a movie saved from one states what the stream's configuration says.
TEST(SavePeerSoundDescription, StatesTheChannelsOfTheAACStream)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir dir;
    struct Case {
        const char* name;
        const char* file;
        int channels;
        int stated; // by the saved movie's sound description
    } cases[] = {
        { "mono from MPEG-4", "mono.mp4", 1, 1 },
        { "stereo from MPEG-4", "stereo.mp4", 2, 2 },
        { "mono from a .mov movie", "mono.mov", 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = dir.path() / c.file;
        ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=1", "-ac",
                                 std::to_string(c.channels), "-c:a", "aac", source.string() })
                      .status,
            0);
        HXError error;
        auto movie = MVMovie::movieWithFile(source.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        for (bool flatten : { true, false }) {
            SCOPED_TRACE(flatten ? "self-contained" : "reference");
            auto saved = dir.path() / (std::string(flatten ? "flat-" : "ref-") + c.file + ".mov");
            ASSERT_TRUE(movie->writeToFile(saved.string(), { { MVMovieFlatten, flatten } }, &error))
                << error.localizedDescription();
            auto file = MVReadMovieFile(saved.string(), nullptr);
            ASSERT_TRUE(file);
            ASSERT_EQ(file->movie.tracks.size(), 1u);
            const auto& descriptions = file->movie.tracks[0].media.information.sampleTable.sampleDescriptions;
            ASSERT_EQ(descriptions.size(), 1u);
            auto sound = MVParseSoundSampleDescription(descriptions[0]);
            ASSERT_TRUE(sound);
            EXPECT_EQ(sound->channelCount, c.stated);
            if (flatten) {
                auto probe = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=channels", "-of",
                    "csv=p=0", saved.string() });
                EXPECT_EQ(probe.output, std::to_string(c.channels) + "\n");
            }
        }
    }
}
