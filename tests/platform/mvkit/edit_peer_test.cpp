// Editing checked by ffmpeg: cut, undo and paste across movies decode to the expected frames.
#include "movie_peer_fixtures.h"
#include "platform/basekit/undo_manager.h"
#include "decoder_test_support.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/media_sample_source.h"
#include "platform/mvkit/playback/video_track_decoder.h"
#include "platform/mvkit/track.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace movara::test;
using namespace movara::test::movie;

namespace {

class EditPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        first = dir / "first.mov";
        second = dir / "second.mov";
        ASSERT_TRUE(makeMovie(first, 10));
        ASSERT_TRUE(makeMovie(second, 3, "aac", "smptebars"));
        firstVideo = frameHashes(first, "0:v");
        secondVideo = frameHashes(second, "0:v");
        ASSERT_EQ(firstVideo.size(), 100u);
        ASSERT_EQ(secondVideo.size(), 30u);
    }

    std::shared_ptr<MVMovie> open(const std::filesystem::path& path)
    {
        HXError error;
        auto m = MVMovie::movieWithFile(path.string(), &error);
        EXPECT_TRUE(m) << error.localizedDescription();
        return m;
    }

    std::vector<std::string> saveAndHash(MVMovie& m, const std::string& name, bool flatten = true)
    {
        HXError error;
        auto path = dir / name;
        EXPECT_TRUE(m.writeToFile(path.string(), { { MVMovieFlatten, flatten } }, &error))
            << error.localizedDescription();
        return frameHashes(path, "0:v",
            flatten ? std::vector<std::string> {} : std::vector<std::string> { "-enable_drefs", "1" });
    }

    static std::vector<std::string> slice(const std::vector<std::string>& v, size_t from, size_t to)
    {
        return { v.begin() + long(from), v.begin() + long(to) };
    }

    TempDir dir;
    std::filesystem::path first, second;
    std::vector<std::string> firstVideo, secondVideo;
};

TEST_F(EditPeerTest, CutTwoSecondsThenUndo)
{
    auto m = open(first);
    ASSERT_TRUE(m);
    HXUndoManager undo;
    m->setUndoManager(&undo);
    auto before = m->newEditState();
    m->setSelection({ MVMakeTime(2, 1), MVMakeTime(2, 1) });
    auto segment = m->cut();
    ASSERT_TRUE(segment);
    EXPECT_NEAR(double(m->durationValue()) / m->timeScale(), 8.0, 0.03);

    auto expected = slice(firstVideo, 0, 20);
    auto rest = slice(firstVideo, 40, 100);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(saveAndHash(*m, "cut.mov"), expected);
    auto streams = probeStreams(dir / "cut.mov");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[0].duration, 8.0, 0.05);

    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    for (size_t i = 0; i < before.tracks.size(); ++i) {
        EXPECT_EQ(m->tracks()[i], before.tracks[i].track);
        EXPECT_EQ(m->tracks()[i]->edits(), before.tracks[i].edits);
    }
    EXPECT_EQ(saveAndHash(*m, "undone.mov"), firstVideo);

    undo.redo();
    EXPECT_EQ(saveAndHash(*m, "redone.mov"), expected);
}

TEST_F(EditPeerTest, SegmentPastedIntoAnotherMoviePlaysThere)
{
    auto source = open(first);
    auto target = open(second);
    ASSERT_TRUE(source && target);
    source->setSelection({ MVMakeTime(5, 1), MVMakeTime(1, 1) });
    source->copy();
    target->setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
    HXUndoManager undo;
    target->setUndoManager(&undo);
    ASSERT_TRUE(target->paste(nullptr));

    // Second's first second, first's 5..6 s, then the rest of second.
    auto expected = slice(secondVideo, 0, 10);
    auto pasted = slice(firstVideo, 50, 60);
    auto rest = slice(secondVideo, 10, 30);
    expected.insert(expected.end(), pasted.begin(), pasted.end());
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(saveAndHash(*target, "pasted.mov"), expected);

    // The pasted media still lives in the first file: a reference movie names both files.
    EXPECT_EQ(target->dataReferences().size(), 2u);
    auto reference = dir / "pasted-ref.mov";
    HXError error;
    ASSERT_TRUE(target->writeToFile(reference.string(), { { MVMovieFlatten, false } }, &error));
    auto reopened = open(reference);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(saveAndHash(*reopened, "pasted-ref-flat.mov"), expected);

    undo.undo();
    EXPECT_EQ(target->dataReferences().size(), 1u);
    EXPECT_EQ(saveAndHash(*target, "paste-undone.mov"), secondVideo);
}

TEST_F(EditPeerTest, ReferenceMovieOfOneFilePerTrackDecodesInFfmpeg)
{
    // The video of the first movie, the sound of the second: each track names one file.
    auto m = open(first);
    auto other = open(second);
    ASSERT_TRUE(m && other);
    m->setSelection({ MVMakeTime(0, 1), MVMakeTime(3, 1) });
    m->trim();
    m->removeTrack(m->tracksOfMediaType(MVFourCC("soun")).front());
    other->setSelection({ MVMakeTime(0, 1), MVMakeTime(3, 1) });
    auto soundOnly = other->copySelection();
    soundOnly->removeTrack(soundOnly->tracksOfMediaType(MVFourCC("vide")).front());
    m->setSelection({ MVMakeTime(0, 1), MVMakeTime(0, 1) });
    ASSERT_TRUE(m->add(soundOnly));

    EXPECT_EQ(saveAndHash(*m, "mixed-ref.mov", false), slice(firstVideo, 0, 30));
    auto sound = frameHashes(dir / "mixed-ref.mov", "0:a", { "-enable_drefs", "1" });
    EXPECT_EQ(sound, frameHashes(second, "0:a"));
}

// A segment of another codec or size pasted into a movie: each track that ffmpeg reads holds one kind of
// sample it decodes (no sample skipped, none decoded with the wrong setup), and each picture shows at
// its time; a track with nothing to show for a while shows nothing then.
TEST_F(EditPeerTest, PasteOfAnotherCodecOrSizeKeepsEveryPictureReadable)
{
    auto make
        = [&](const std::filesystem::path& path, const std::string& size, std::vector<std::string> codec) {
              std::vector<std::string> args = { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                  "-i", "testsrc=size=" + size + ":rate=10:duration=10", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=8000:duration=10" };
              args.insert(args.end(), codec.begin(), codec.end());
              args.insert(args.end(), { "-c:a", "aac", path.string() });
              return runCommand(args).status == 0;
          };
    const std::vector<std::string> mpeg4 = { "-c:v", "mpeg4", "-g", "1", "-q:v", "6" };
    const std::vector<std::string> mjpeg = { "-c:v", "mjpeg", "-q:v", "6" };
    const std::vector<std::string> h264
        = { "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "2" };
    struct Case {
        const char* name;
        std::string targetSize;
        std::vector<std::string> targetCodec;
        std::string sourceSize;
        std::vector<std::string> sourceCodec;
        bool joins; // the pasted pictures go into the target's own track
    };
    const Case cases[] = {
        { "MPEG-4 of another size into MPEG-4", "160x120", mpeg4, "320x240", mpeg4, false },
        { "Motion JPEG into MPEG-4", "160x120", mpeg4, "160x120", mjpeg, false },
        { "H.264 of another size into H.264", "160x120", h264, "320x240", h264, false },
        { "H.264 made alike into H.264", "160x120", h264, "160x120", h264, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto targetPath = dir / "target.mov";
        auto sourcePath = dir / "source.mov";
        ASSERT_TRUE(make(targetPath, c.targetSize, c.targetCodec));
        ASSERT_TRUE(make(sourcePath, c.sourceSize, c.sourceCodec));
        auto targetFrames = timedFrames(targetPath, "0:v").frames;
        auto sourceFrames = timedFrames(sourcePath, "0:v").frames;
        ASSERT_EQ(targetFrames.size(), 100u);
        ASSERT_EQ(sourceFrames.size(), 100u);
        auto source = open(sourcePath);
        auto target = open(targetPath);
        ASSERT_TRUE(source && target);
        source->setSelection({ MVMakeTime(0, 1), MVMakeTime(1, 1) });
        source->copy();
        target->setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
        ASSERT_TRUE(target->paste(nullptr));
        EXPECT_EQ(target->tracksOfMediaType(MVFourCC("vide")).size(), c.joins ? 1u : 2u);
        HXError error;
        auto saved = dir / "pasted.mov";
        ASSERT_TRUE(target->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();

        // What each video track of the file should show: (time, hash).
        std::vector<std::pair<double, std::string>> first, second;
        for (size_t i = 0; i < 10; ++i)
            first.push_back({ double(i) / 10, targetFrames[i].hash });
        for (size_t i = 0; i < 10; ++i)
            (c.joins ? first : second).push_back({ 1 + double(i) / 10, sourceFrames[i].hash });
        for (size_t i = 10; i < 100; ++i)
            first.push_back({ 1 + double(i) / 10, targetFrames[i].hash });
        for (auto [map, expected] : { std::pair { "0:v:0", first }, std::pair { "0:v:1", second } }) {
            SCOPED_TRACE(map);
            if (expected.empty())
                continue;
            auto decoded = timedFrames(saved, map);
            // (ffmpeg notes each empty edit after the first one it reads: no fault of the file.)
            EXPECT_EQ(decoded.warnings.find("fourcc"), std::string::npos) << decoded.warnings;
            EXPECT_EQ(decoded.warnings.find("corrupt"), std::string::npos) << decoded.warnings;
            ASSERT_EQ(decoded.frames.size(), expected.size()) << decoded.warnings;
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_NEAR(decoded.frames[i].time, expected[i].first, 0.001) << "frame " << i;
                EXPECT_EQ(decoded.frames[i].hash, expected[i].second) << "frame " << i;
            }
        }
    }
}

// A clip without sound pasted into a movie with sound: the sound track has nothing to play for the
// clip's length, and ffmpeg plays silence there (not the start of the track), then the rest on time.
TEST_F(EditPeerTest, PastedClipWithoutSoundIsSilentThere)
{
    auto clip = dir / "clip.mov";
    ASSERT_TRUE(makeMovie(clip, 2, ""));
    // The loudness of ffmpeg's sound of `movie` from `from` to `to` seconds (mono, 8 kHz).
    auto loudness = [](const std::filesystem::path& movie, double from, double to) {
        auto pcm = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:a:0",
                                  "-ac", "1", "-ar", "8000", "-f", "s16le", "-" })
                       .output;
        double sum = 0;
        size_t n = 0;
        for (size_t i = size_t(from * 8000); i < size_t(to * 8000) && 2 * i + 1 < pcm.size(); ++i, ++n) {
            int16_t v = int16_t(uint8_t(pcm[2 * i]) | (uint8_t(pcm[2 * i + 1]) << 8));
            sum += double(v) * v;
        }
        return n ? std::sqrt(sum / double(n)) : -1.0;
    };
    for (const char* codec : { "aac", "pcm_s16le", "libmp3lame" }) {
        SCOPED_TRACE(codec);
        // Sound at 48 kHz: a reader plays the packets at a seam whole, a few milliseconds past it.
        auto target = dir / "target.mov";
        ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc=size=160x120:rate=10:duration=10", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "mpeg4", "-g",
                                 "1", "-c:a", codec, target.string() })
                      .status,
            0);
        auto source = open(clip);
        auto m = open(target);
        ASSERT_TRUE(source && m);
        source->setSelection({ MVMakeTime(0, 1), MVMakeTime(1, 1) });
        source->copy();
        m->setSelection({ MVMakeTime(5, 1), MVMakeTime(0, 1) });
        ASSERT_TRUE(m->paste(nullptr));
        HXError error;
        auto saved = dir / "pasted.mov";
        ASSERT_TRUE(m->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
        double before = loudness(saved, 4.2, 4.9), during = loudness(saved, 5.1, 5.9),
               after = loudness(saved, 6.1, 6.9);
        EXPECT_GT(before, 1000);
        EXPECT_LT(during, 50);
        EXPECT_GT(after, 1000);
    }
}

// A clip of another size, rate and sound pasted (or added) into a movie goes into tracks of its own that
// start later. Saved in place, then as a self-contained copy, then in place again, every file gives
// ffprobe those tracks' size and sound setup, and ffmpeg decodes every picture of the clip at its time.
void checkClipOfAnotherFormatPastedLater(const std::filesystem::path& dir, const std::string& video,
    const std::string& audio, const std::string& container, bool add)
{
    auto sourcePath = dir / ("source." + container);
    auto targetPath = dir / "target.mov";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
                             "sine=frequency=660:sample_rate=22050:duration=3", "-ac", "1", "-pix_fmt",
                             "yuv420p", "-c:v", video, "-c:a", audio, sourcePath.string() })
                  .status,
        0);
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "smptebars=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-c:a",
                             "aac", targetPath.string() })
                  .status,
        0);
    auto sourceFrames = timedFrames(sourcePath, "0:v").frames;
    ASSERT_EQ(sourceFrames.size(), 90u);

    HXError error;
    auto source = MVMovie::movieWithFile(sourcePath.string(), &error);
    auto target = MVMovie::movieWithFile(targetPath.string(), &error);
    ASSERT_TRUE(source && target) << error.localizedDescription();
    source->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
    target->setSelection({ MVMakeTime(2, 1), MVMakeTime(0, 1) });
    if (add) {
        ASSERT_TRUE(target->add(source->copySelection()));
    } else {
        source->copy();
        ASSERT_TRUE(target->paste(nullptr));
    }
    ASSERT_EQ(target->tracksOfMediaType(MVFourCC("vide")).size(), 2u);

    struct Save {
        const char* name;
        std::filesystem::path path;
        bool inPlace;
    };
    const Save saves[] = { { "in place", targetPath, true },
        { "self-contained copy", dir / "copy.mov", false }, { "in place again", targetPath, true } };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(
            s.inPlace ? target->updateMovieFile(&error) : target->writeToFile(s.path.string(), {}, &error))
            << error.localizedDescription();
        auto probe = runCommand({ "ffprobe", "-v", "error", "-show_entries",
            "stream=codec_type,width,height,sample_rate,channels", "-of", "csv=p=0", s.path.string() });
        for (const char* stream : { "video,320,240", "audio,48000,1", "video,640,360", "audio,22050,1" })
            EXPECT_NE(probe.output.find(stream), std::string::npos) << stream << " in:\n" << probe.output;

        auto pasted = timedFrames(s.path, "0:v:1");
        EXPECT_EQ(pasted.warnings.find("corrupt"), std::string::npos) << pasted.warnings;
        ASSERT_EQ(pasted.frames.size(), 30u) << pasted.warnings;
        for (size_t i = 0; i < 30; ++i) {
            EXPECT_NEAR(pasted.frames[i].time, 2 + double(i) / 30, 0.002) << "frame " << i;
            // What ffmpeg shows of the source at the pasted frame's time there (an AVI file's pictures are
            // not all at their place in the list).
            const double at = 1 + double(i) / 30 + 0.001;
            size_t shown = 0;
            while (shown + 1 < sourceFrames.size() && sourceFrames[shown + 1].time <= at)
                ++shown;
            size_t found = 0;
            while (found < sourceFrames.size() && sourceFrames[found].hash != pasted.frames[i].hash)
                ++found;
            EXPECT_EQ(pasted.frames[i].hash, sourceFrames[shown].hash)
                << "frame " << i << " shows the source's frame " << found << " at "
                << (found < sourceFrames.size() ? sourceFrames[found].time : -1) << " instead of frame " << shown
                << " at " << sourceFrames[shown].time;
        }
        auto decodeAll = runCommand(
            { "sh", "-c", "ffmpeg -nostdin -v error -i '" + s.path.string() + "' -map 0 -f null - 2>&1" });
        EXPECT_EQ(decodeAll.status, 0) << decodeAll.output;
        EXPECT_EQ(decodeAll.output, "");
    }
}

TEST_F(EditPeerTest, ClipOfAnotherFormatPastedLaterIsReadableByFfmpeg)
{
    struct Case {
        const char* video;
        const char* audio;
        const char* container;
        bool add; // Add to Movie rather than Paste
    };
    const Case cases[] = {
        { "libx264", "aac", "mov", false },
        { "libx264", "aac", "mov", true },
        { "libx264", "pcm_s16le", "mov", false },
        { "libx264", "libmp3lame", "mov", false },
        { "libx264", "aac", "mp4", false },
        { "mpeg4", "libmp3lame", "avi", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.video) + " " + c.audio + " " + c.container + (c.add ? " added" : " pasted"));
        checkClipOfAnotherFormatPastedLater(dir.path(), c.video, c.audio, c.container, c.add);
    }
}

// An MPEG-4 picture tells its size only once decoded, so ffprobe must reach the clip's first picture
// within what it analyses. The movie's own picture track, which shows nothing while the clip plays, must
// not start further ahead of its pictures with every save: after a save in place it used to, and the
// copy saved next gave ffprobe no size for the clip.
TEST_F(EditPeerTest, Mpeg4ClipPastedLaterKeepsItsSizeThroughRepeatedSaves)
{
    checkClipOfAnotherFormatPastedLater(dir.path(), "mpeg4", "aac", "mov", false);
}

} // namespace

namespace {

// A Matroska clip whose first picture comes a little after its sound (as ffmpeg writes them: the sound's
// priming first) shows that picture from its start. Pasted twice, one copy after the other, the second
// copy too begins with the clip's first picture, in the player and in what ffmpeg reads of the saved
// movie: the second copy's samples follow the first's in one media, and its start showed the first copy's
// last pictures.
TEST_F(EditPeerTest, AClipPastedAfterItselfBeginsWithItsOwnFirstPicture)
{
    auto clipPath = dir.path() / "clip.mkv";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=160x120:rate=30:duration=2", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=22050:duration=2", "-pix_fmt", "yuv420p", "-c:v",
                             "libx264", "-c:a", "aac", clipPath.string() })
                  .status,
        0);
    auto clipFrames = timedFrames(clipPath, "0:v").frames;
    ASSERT_EQ(clipFrames.size(), 60u);
    auto source = open(clipPath);
    ASSERT_TRUE(source);
    source->setSelection({ MVMakeTime(0, 1), source->duration() });
    source->copy();
    auto movie = MVMovie::movie();
    ASSERT_TRUE(movie->paste(nullptr));
    const MVTime length = movie->duration();
    movie->setSelection({ length, MVMakeTime(0, 1) });
    ASSERT_TRUE(movie->paste(nullptr));
    auto videoTracks = movie->tracksOfMediaType(MVFourCC("vide"));
    ASSERT_EQ(videoTracks.size(), 1u);

    // The player: each copy opens on the clip's first picture.
    HXError error;
    auto decoder = MVVideoTrackDecoder::decoderWithSource(
        std::make_shared<MVMediaSampleSource>(*videoTracks[0]), &error);
    ASSERT_TRUE(decoder) << error.localizedDescription();
    const int32_t scale = movie->timeScale();
    const int64_t second = MVTimeInScale(length, scale).timeValue;
    for (int64_t at : { int64_t(0), second, second + 1 }) {
        auto picture = decoder->frameAtTime(at, &error);
        ASSERT_TRUE(picture) << at << ": " << error.localizedDescription();
        EXPECT_EQ(pictureMD5(picture->avFrame()), clipFrames[0].hash) << "at " << double(at) / scale << " s";
    }

    // ffmpeg, after a save (a reference movie would point into the Matroska file, which ffmpeg does not
    // follow): the second copy's first pictures are the clip's first, and none of its last shows there.
    {
        auto saved = dir.path() / "twice.mov";
        ASSERT_TRUE(movie->writeToFile(saved.string(), {}, &error)) << error.localizedDescription();
        auto frames = timedFrames(saved, "0:v").frames;
        ASSERT_GE(frames.size(), 120u) << timedFrames(saved, "0:v").warnings;
        const double seam = double(length.timeValue) / length.timeScale;
        for (const auto& frame : frames) {
            if (frame.time < seam - 0.001 || frame.time > seam + 0.05)
                continue;
            EXPECT_EQ(frame.hash, clipFrames[0].hash) << "at " << frame.time << " s";
        }
        for (const auto& frame : frames) {
            const bool clipEnd = frame.hash == clipFrames.back().hash
                || frame.hash == clipFrames[clipFrames.size() - 2].hash;
            EXPECT_FALSE(clipEnd && frame.time >= seam - 0.001 && frame.time < seam + 0.5)
                << "the clip's end shows at " << frame.time << " s";
        }
    }
}

} // namespace

// Movies written with 1000 units a second whose pictures do not start on whole milliseconds (23.976 and
// 60 a second): a cut from one picture's start to another's removes exactly those pictures; no sliver of a
// cut picture is left for other players to show, and no kept one is lost.
TEST_F(EditPeerTest, CutsLandOnPictureStartsAtEveryFrameRate)
{
    struct Case {
        const char* name;
        const char* rate;
        int64_t pictureNum, pictureDen; // seconds a picture lasts
        size_t from, to;
    };
    const Case cases[] = {
        { "23.976", "24000/1001", 1001, 24000, 25, 50 },
        { "29.97", "30000/1001", 1001, 30000, 7, 61 },
        { "60", "60", 1, 60, 61, 121 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / (std::string("rate") + c.rate[0] + c.rate[1] + ".mov");
        ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 std::string("testsrc=size=96x64:duration=3:rate=") + c.rate, "-c:v", "mpeg4",
                                 "-g", "1", "-q:v", "6", path.string() })
                      .status,
            0);
        auto pictures = frameHashes(path, "0:v");
        ASSERT_GT(pictures.size(), c.to);
        auto m = open(path);
        ASSERT_TRUE(m);
        const int64_t scale = m->timeScale();
        // Every picture starts on a whole unit of the movie's time.
        ASSERT_EQ(c.pictureNum * scale % c.pictureDen, 0) << "time scale " << scale;
        auto start = [&](size_t picture) {
            return MVMakeTime(int64_t(picture) * c.pictureNum * scale / c.pictureDen, int32_t(scale));
        };
        m->setSelection(
            { start(c.from), MVMakeTime(start(c.to).timeValue - start(c.from).timeValue, int32_t(scale)) });
        ASSERT_TRUE(m->cut());
        auto expected = slice(pictures, 0, c.from);
        auto rest = slice(pictures, c.to, pictures.size());
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(saveAndHash(*m, std::string("cut") + c.rate[0] + c.rate[1] + ".mov"), expected);
    }
}

// Undo and redo that make the movie shorter leave the playhead within it, at its new end.
TEST_F(EditPeerTest, UndoAndRedoKeepThePlayheadWithinTheMovie)
{
    auto m = open(first); // 10 s
    ASSERT_TRUE(m);
    HXUndoManager undo;
    m->setUndoManager(&undo);
    m->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
    m->trim();
    ASSERT_NEAR(double(m->durationValue()) / m->timeScale(), 1.0, 0.01);
    undo.undo();
    m->setCurrentTime(m->duration()); // End
    undo.redo(); // trimmed again
    EXPECT_LE(m->currentTime().timeValue * m->timeScale() / m->currentTime().timeScale, m->durationValue());
    EXPECT_NEAR(double(m->currentTime().timeValue) / m->currentTime().timeScale, 1.0, 0.01);

    // Undoing a paste at the end.
    m->setCurrentTime(m->duration());
    m->setSelection({ m->duration(), MVMakeTime(0, m->timeScale()) });
    auto other = open(second); // 3 s
    ASSERT_TRUE(other && m->paste(other));
    m->setCurrentTime(m->duration());
    undo.undo();
    EXPECT_NEAR(double(m->currentTime().timeValue) / m->currentTime().timeScale, 1.0, 0.01);
}

// Everything cut and a movie of another kind pasted: the saved file is the pasted movie, which other
// players open (the tracks left without a picture or a sound are not written).
TEST_F(EditPeerTest, TracksLeftEmptyAreNotSaved)
{
    auto m = open(first);
    ASSERT_TRUE(m);
    auto other = dir / "other.mov";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=96x64:rate=25:duration=2", "-f", "lavfi", "-i",
                             "sine=duration=2:sample_rate=44100", "-c:v", "libx264", "-c:a", "pcm_s16le",
                             other.string() })
                  .status,
        0);
    auto pasted = open(other);
    ASSERT_TRUE(pasted);
    m->setSelection({ MVMakeTime(0, 1), m->duration() });
    ASSERT_TRUE(m->cut());
    ASSERT_TRUE(m->paste(pasted));
    for (bool flatten : { true, false }) {
        SCOPED_TRACE(flatten ? "self-contained" : "with references");
        HXError error;
        auto path = dir / (flatten ? "flat.mov" : "ref.mov");
        ASSERT_TRUE(m->writeToFile(path.string(), { { MVMovieFlatten, flatten } }, &error))
            << error.localizedDescription();
        auto probed = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
            "csv=p=0", path.string() });
        EXPECT_EQ(probed.output, "h264\npcm_s16le\n");
    }
}
