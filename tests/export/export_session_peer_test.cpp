// Export sessions checked by ffprobe and ffmpeg: every kind of export writes a file they read, with the
// streams it should hold; the movie export copies the samples, so its frames decode exactly like the
// source's; the serialised session survives python's plistlib; a failing or stopped export leaves
// nothing behind and says why.
#include "audio_capture.h"
#include "tests/platform/mvkit/movie_peer_fixtures.h"

#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/export/export_session.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/track_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

using namespace movara::test;
namespace fs = std::filesystem;

namespace {

bool havePeers()
{
    return haveProgram("ffmpeg") && haveProgram("ffprobe");
}

std::shared_ptr<MVMovie> openMovie(const fs::path& path)
{
    HXError error;
    auto movie = MVMovie::movieWithFile(path.string(), &error);
    EXPECT_TRUE(movie) << error.localizedDescription();
    return movie;
}

class ExportSessionPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePeers())
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        source = temp / "source.mov";
        ASSERT_TRUE(movie::makeMovie(source, 2));
        out = temp / "out";
        fs::create_directory(out);
    }
    TempDir temp;
    fs::path source, out;
};

// The movie exported by a session of the given kind to `path`: "" when it succeeded, else the message.
std::string exportAs(const std::shared_ptr<MVMovie>& movie, MVExporterKind kind, const fs::path& path)
{
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(kind));
    session->setTargetPath(path.string());
    std::string message;
    return session->perform({}, &message) == 0 ? std::string() : "failed: " + message;
}

TEST_F(ExportSessionPeer, EveryKindWritesWhatFfprobeReads)
{
    struct Case {
        MVExporterKind kind;
        const char* file;
        std::vector<std::string> codecs;
        long videoFrames; // 0: not checked
    } cases[] = {
        { MVExporterKind::Movie, "a.mov", { "mpeg4", "aac" }, 20 },
        { MVExporterKind::MPEG4, "a.mp4", { "h264", "aac" }, 20 },
        { MVExporterKind::Phone, "a.m4v", { "h264", "aac" }, 20 },
        { MVExporterKind::AudioOnly, "a.m4a", { "aac" }, 0 },
        { MVExporterKind::Wave, "a.wav", { "pcm_s16le" }, 0 },
    };
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto session = MVExportSession::create(movie);
        session->setExporter(MVExporter::exporterOfKind(c.kind));
        session->setTargetPath((out / c.file).string());
        double last = -1;
        bool ordered = true;
        std::string message;
        EXPECT_EQ(session->perform(
                      [&](double f) {
                          ordered = ordered && f >= last;
                          last = f;
                          return 0;
                      },
                      &message),
            0)
            << message;
        EXPECT_TRUE(ordered);
        EXPECT_DOUBLE_EQ(last, 1.0);
        auto streams = movie::probeStreams(out / c.file);
        std::vector<std::string> codecs;
        for (const auto& s : streams)
            codecs.push_back(s.codec);
        EXPECT_EQ(codecs, c.codecs);
        if (c.videoFrames && !streams.empty()) {
            EXPECT_EQ(streams[0].frames, c.videoFrames);
            // Every picture is shown, the last one included (it lasts until the movie's end).
            EXPECT_EQ(long(movie::frameHashes(out / c.file, "0:v").size()), c.videoFrames);
        }
        if (!streams.empty()) {
            EXPECT_NEAR(streams.back().duration, 2.0, 0.15);
        }
    }
    // Only the finished files: no partial or intermediate file stays.
    EXPECT_EQ(movara::test::filesIn(out),
        (std::vector<std::string> { "a.m4a", "a.m4v", "a.mov", "a.mp4", "a.wav" }));
}

// The sound of an export ends where the movie's does: the padding its compressed sound carries past its
// end (a good part of a frame of compressed sound) is not heard, nor written.
TEST_F(ExportSessionPeer, TheSoundEndsWithTheMovie)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    for (auto [kind, file] :
        { std::pair { MVExporterKind::Wave, "a.wav" }, std::pair { MVExporterKind::AudioOnly, "a.m4a" },
            std::pair { MVExporterKind::MPEG4, "a.mp4" } }) {
        SCOPED_TRACE(file);
        ASSERT_EQ(exportAs(movie, kind, out / file), "");
        auto streams = movie::probeStreams(out / file);
        ASSERT_FALSE(streams.empty());
        EXPECT_NEAR(streams.back().duration, 2.0, 0.005);
    }
}

// The sound of `file` from `from` for `duration` seconds, mixed to one channel at 44.1 kHz as ffmpeg decodes
// it.
std::vector<float> decodedSound(const fs::path& file, double from, double duration)
{
    auto raw = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a", "-ss",
        std::to_string(from), "-t", std::to_string(duration), "-ac", "1", "-ar", "44100", "-f", "f32le",
        "-" });
    std::vector<float> samples(raw.status == 0 ? raw.output.size() / sizeof(float) : 0);
    if (!samples.empty())
        std::memcpy(samples.data(), raw.output.data(), samples.size() * sizeof(float));
    return samples;
}

// An export's sound is what the player plays: every enabled sound track at its volume, together, for as
// long as the movie lasts (silence after a track that ends sooner), in each exporter that writes sound.
TEST_F(ExportSessionPeer, TheSoundIsEveryEnabledSoundTrackMixed)
{
    // Pictures for 2 s, and sound tracks of 440 Hz (2 s), 660 Hz (1.5 s) and 1000 Hz (2 s).
    auto tones = temp / "tones.mov";
    auto sine = [](int frequency, const char* seconds) {
        return "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100:duration=" + seconds;
    };
    ASSERT_EQ(runCommand(
                  { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i", sine(440, "2"), "-f",
                      "lavfi", "-i", sine(660, "1.5"), "-f", "lavfi", "-i", sine(1000, "2"), "-map", "0",
                      "-map", "1", "-map", "2", "-map", "3", "-c:v", "mpeg4", "-c:a", "aac", tones.string() })
                  .status,
        0);
    const double frequencies[] = { 440, 660, 1000 };
    struct Case {
        const char* name;
        std::array<float, 3> volumes; // of the 440, 660 and 1000 Hz tracks; below 0: the track is disabled
        std::array<bool, 3> heard; // from 0.2 s to 1.2 s
        std::array<bool, 3> heardAtTheEnd; // from 1.6 s to 2 s
    } cases[] = {
        { "two of three enabled", { 1, 1, -1 }, { true, true, false }, { true, false, false } },
        { "all three", { 1, 1, 1 }, { true, true, true }, { true, false, true } },
        { "one, shorter than the movie", { -1, 1, -1 }, { false, true, false }, { false, false, false } },
        { "one at volume 0", { 1, 0, -1 }, { true, false, false }, { true, false, false } },
    };
    for (const auto& c : cases) {
        auto movie = openMovie(tones);
        ASSERT_TRUE(movie);
        auto sound = movie->tracksOfMediaType(MVFourCC("soun"));
        ASSERT_EQ(sound.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            sound[i]->setEnabled(c.volumes[i] >= 0);
            sound[i]->setVolume(std::max(0.0f, c.volumes[i]));
        }
        for (auto [kind, file] :
            { std::pair { MVExporterKind::Wave, "mix.wav" }, std::pair { MVExporterKind::MPEG4, "mix.mp4" },
                std::pair { MVExporterKind::AudioOnly, "mix.m4a" } }) {
            SCOPED_TRACE(std::string(c.name) + ", " + file);
            ASSERT_EQ(exportAs(movie, kind, out / file), "");
            auto streams = movie::probeStreams(out / file);
            ASSERT_FALSE(streams.empty());
            EXPECT_EQ(streams.back().codec, kind == MVExporterKind::Wave ? "pcm_s16le" : "aac");
            EXPECT_NEAR(streams.back().duration, 2.0, 0.03);
            auto middle = decodedSound(out / file, 0.2, 1.0);
            auto end = decodedSound(out / file, 1.6, 0.4);
            ASSERT_GT(middle.size(), 40000u);
            ASSERT_GT(end.size(), 15000u);
            for (size_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(frequencies[i]);
                double level = toneAmplitude(middle, 1, 44100, frequencies[i]);
                double levelAtTheEnd = toneAmplitude(end, 1, 44100, frequencies[i]);
                if (c.heard[i])
                    EXPECT_GT(level, 0.04);
                else
                    EXPECT_LT(level, 0.005);
                if (c.heardAtTheEnd[i])
                    EXPECT_GT(levelAtTheEnd, 0.04);
                else
                    EXPECT_LT(levelAtTheEnd, 0.005);
            }
        }
    }
}

// A movie's chapters go into the MPEG-4 files made from it, with their names and times.
TEST_F(ExportSessionPeer, ChaptersGoIntoTheMPEG4Files)
{
    writeFile(temp / "chapters.txt",
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=Opening\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=The Rest\n");
    auto chaptered = temp / "chaptered.mov";
    ASSERT_EQ(
        runCommand({ "ffmpeg", "-v", "error", "-i", source.string(), "-i", (temp / "chapters.txt").string(),
                       "-map", "0", "-map_chapters", "1", "-c", "copy", chaptered.string() })
            .status,
        0);
    auto movie = openMovie(chaptered);
    ASSERT_TRUE(movie);
    for (auto [kind, file] :
        { std::pair { MVExporterKind::MPEG4, "a.mp4" }, std::pair { MVExporterKind::Phone, "a.m4v" },
            std::pair { MVExporterKind::AudioOnly, "a.m4a" } }) {
        SCOPED_TRACE(file);
        ASSERT_EQ(exportAs(movie, kind, out / file), "");
        auto chapters = runCommand({ "ffprobe", "-v", "error", "-show_entries",
            "chapter=start_time:chapter_tags=title", "-of", "csv=p=0", (out / file).string() });
        EXPECT_EQ(chapters.output, "0.000000,Opening\n0.800000,The Rest\n");
    }
}

// A movie cut at pictures between its key pictures (its file then holds pictures that are only decoded,
// at times apart from the ones shown) exports at its own rate: a picture for every frame of it, at its
// time, and the sound as long.
TEST_F(ExportSessionPeer, EditedMovieExportsAPictureForEveryFrame)
{
    auto source = temp / "long-groups.mov";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264", "-bf",
                             "3", "-g", "50", "-c:a", "aac", source.string() })
                  .status,
        0);
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    for (int i = 1; i <= 8; ++i) {
        movie->setSelection({ MVMakeTime(i * 900 + 130, 1000), MVMakeTime(200, 1000) });
        movie->clear();
    }
    ASSERT_EQ(exportAs(movie, MVExporterKind::MPEG4, out / "edited.mp4"), "");
    auto frames = movie::timedFrames(out / "edited.mp4", "0:v").frames;
    ASSERT_EQ(frames.size(), 210u); // 8.4 s
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i].time, double(i) / 25, 0.001) << "picture " << i;
    auto streams = movie::probeStreams(out / "edited.mp4");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_NEAR(streams[1].duration, 8.4, 0.03);
}

// Each picture of an export is the one on screen at its time. A cut in the middle of a picture leaves the
// rest of it on screen between two of the export's times: it is in none of them, and the picture after it
// comes at the next time (it was dropped, and everything after the cut came a picture early).
TEST_F(ExportSessionPeer, EachPictureOfAnExportIsTheOneOnScreenAtItsTime)
{
    // Picture N is a flat grey of brightness 40 + 2N; pictures reordered as a camera's are.
    auto source = temp / "numbered.mp4";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "nullsrc=s=64x64:r=25:d=4,format=yuv420p,geq=lum='40+2*N':cb=128:cr=128", "-c:v",
                             "libx264", "-bf", "2", "-g", "50", "-qp", "0", source.string() })
                  .status,
        0);
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    movie->setSelection({ MVMakeTime(1000, 1000), MVMakeTime(1500, 1000) }); // 1.0 s to 2.5 s
    movie->clear();
    ASSERT_EQ(exportAs(movie, MVExporterKind::MPEG4, out / "cut.mp4"), "");
    // Each picture's brightness, from a picture of 8 x 8.
    auto raw = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-i", (out / "cut.mp4").string(), "-vf",
                              "scale=8:8", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-" })
                   .output;
    const size_t frameBytes = 64 + 16 + 16;
    ASSERT_EQ(raw.size() % frameBytes, 0u);
    std::vector<long> shown;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        double sum = 0;
        for (size_t i = 0; i < 64; ++i)
            sum += double(uint8_t(raw[at + i]));
        shown.push_back(std::lround((sum / 64 - 40) / 2));
    }
    ASSERT_EQ(shown.size(), 63u); // 2.5 s at 25 a second: times 0 to 2.48 s
    for (size_t k = 0; k < shown.size(); ++k) {
        // Before the cut the movie's own pictures; after it, the picture on screen 1.5 s later: the time
        // k / 25 + 1.5 lies in picture k + 37.
        long expected = k < 25 ? long(k) : long(k) + 37;
        EXPECT_EQ(shown[k], expected) << "picture " << k;
    }
}

TEST_F(ExportSessionPeer, MovieExportCopiesSamplesSoFramesMatchTheSource)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::Movie));
    session->setTargetPath((out / "copy.mov").string());
    ASSERT_EQ(session->perform({}), 0);
    auto expected = movie::frameHashes(source);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(movie::frameHashes(out / "copy.mov"), expected);
}

TEST_F(ExportSessionPeer, ImageSequenceWritesOnePngPerFrameFittedToTheBox)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::ImageSequence));
    session->setSettings({ { "MVExpWidth", 80 }, { "MVExpHeight", 80 }, { "MVExpFrameRate", 5 } });
    session->setTargetPath((out / "shot.png").string());
    std::string message;
    ASSERT_EQ(session->perform({}, &message), 0) << message;
    auto names = movara::test::filesIn(out);
    ASSERT_EQ(names.size(), 10u); // 2 s at 5 frames per second
    EXPECT_EQ(names.front(), "shot0001.png");
    EXPECT_EQ(names.back(), "shot0010.png");
    auto probe = runCommand({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
        "-of", "csv=p=0", (out / "shot0004.png").string() });
    EXPECT_EQ(probe.output, "png,80,60\n");
}

TEST_F(ExportSessionPeer, SettingsScaleAndSlowTheVideo)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::MPEG4));
    session->setSettings({ { "MVExpWidth", 100 }, { "MVExpHeight", 100 }, { "MVExpFrameRate", 5.0 },
        { "MVExpAudioNumChannels", 1 }, { "MVExpAudioSampleRate", 22050 } });
    session->setTargetPath((out / "small.mp4").string());
    ASSERT_EQ(session->perform({}), 0);
    auto probe = runCommand(
        { "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,channels,sample_rate",
            "-of", "csv=p=0", (out / "small.mp4").string() });
    EXPECT_EQ(probe.output, "h264,100,76\naac,22050,1\n");
    auto streams = movie::probeStreams(out / "small.mp4");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].frames, 10); // 2 s at 5 frames per second
}

// The colour of the picture at (x, y) of the first frame ffmpeg decodes: "red", "green", "blue", "white" or
// "other".
std::string colourAt(const fs::path& file, int width, int x, int y)
{
    auto raw = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-frames:v", "1", "-f",
        "rawvideo", "-pix_fmt", "rgb24", "-" });
    size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    if (raw.status != 0 || raw.output.size() < at + 3)
        return "unread";
    auto level = [&](size_t k) { return int(static_cast<unsigned char>(raw.output[at + k])); };
    bool r = level(0) > 160, g = level(1) > 100, b = level(2) > 160;
    return r && g && b  ? "white"
        : r && !g && !b ? "red"
        : !r && g && !b ? "green"
        : !r && !g && b ? "blue"
                        : "other";
}

TEST_F(ExportSessionPeer, PicturesAreExportedAsTheMovieShowsThem)
{
    // Four coloured quarters, 64 × 32: red, blue above; green, white below. Once more with pixels twice
    // as wide as high, shown 128 × 32.
    const std::string quarters = "color=red:s=32x16[a];color=blue:s=32x16[b];color=green:s=32x16[c];"
                                 "color=white:s=32x16[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack";
    for (auto [name, filter] : { std::pair { "square.mov", "null" }, { "wide.mov", "setsar=2" } })
        ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 quarters + ",format=yuv420p", "-vf", filter, "-t", "0.5", "-r", "10", "-c:v",
                                 "mpeg4", "-q:v", "2", (temp / name).string() })
                      .status,
            0);
    struct Case {
        const char* name;
        const char* source;
        std::function<void(MVTrack&)> change;
        int width, height;
        std::array<const char*, 4> quarters; // top left, top right, bottom left, bottom right
    } cases[] = {
        { "as stored", "square.mov", [](MVTrack&) {}, 64, 32, { "red", "blue", "green", "white" } },
        { "turned right", "square.mov", [](MVTrack& t) { MVTrackRotate(t, M_PI / 2); }, 32, 64,
            { "green", "red", "white", "blue" } },
        { "turned left", "square.mov", [](MVTrack& t) { MVTrackRotate(t, -M_PI / 2); }, 32, 64,
            { "blue", "white", "red", "green" } },
        { "upside down", "square.mov", [](MVTrack& t) { MVTrackRotate(t, M_PI); }, 64, 32,
            { "white", "green", "blue", "red" } },
        { "mirrored", "square.mov", [](MVTrack& t) { MVTrackFlipX(t); }, 64, 32,
            { "blue", "red", "white", "green" } },
        { "mirrored top to bottom", "square.mov", [](MVTrack& t) { MVTrackFlipY(t); }, 64, 32,
            { "green", "white", "red", "blue" } },
        { "wide pixels", "wide.mov", [](MVTrack&) {}, 128, 32, { "red", "blue", "green", "white" } },
        { "wide pixels turned right", "wide.mov", [](MVTrack& t) { MVTrackRotate(t, M_PI / 2); }, 32, 128,
            { "green", "red", "white", "blue" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = openMovie(temp / c.source);
        ASSERT_TRUE(movie);
        c.change(*movie->tracks().front());
        for (auto kind : { MVExporterKind::MPEG4, MVExporterKind::ImageSequence }) {
            bool images = kind == MVExporterKind::ImageSequence;
            fs::path target = out / (images ? "shot.png" : "turned.mp4");
            fs::path written = out / (images ? "shot0001.png" : "turned.mp4");
            auto session = MVExportSession::create(movie);
            session->setExporter(MVExporter::exporterOfKind(kind));
            session->setTargetPath(target.string());
            std::string message;
            ASSERT_EQ(session->perform({}, &message), 0) << message;
            auto probe = runCommand({ "ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                "stream=width,height", "-of", "csv=p=0", written.string() });
            EXPECT_EQ(probe.output, std::to_string(c.width) + "," + std::to_string(c.height) + "\n");
            const int x[] = { c.width / 4, c.width * 3 / 4 }, y[] = { c.height / 4, c.height * 3 / 4 };
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(colourAt(written, c.width, x[k % 2], y[k / 2]), c.quarters[size_t(k)])
                    << (images ? "image, quarter " : "MPEG-4, quarter ") << k;
            std::error_code ignored;
            fs::remove_all(out, ignored);
            fs::create_directory(out);
        }
    }
}

TEST_F(ExportSessionPeer, TracksKeepTheirLanguages)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto packed = [](const char* l) {
        return uint16_t(((l[0] - 0x60) << 10) | ((l[1] - 0x60) << 5) | (l[2] - 0x60));
    };
    for (const auto& track : movie->tracks())
        track->setLanguage(packed(track->mediaType() == MVFourCC("vide") ? "deu" : "jpn"));
    const struct {
        MVExporterKind kind;
        const char* file;
        const char* languages; // ffprobe's stream types and languages
    } cases[] = {
        { MVExporterKind::MPEG4, "a.mp4", "video,deu\naudio,jpn\n" },
        { MVExporterKind::Phone, "a.m4v", "video,deu\naudio,jpn\n" },
        { MVExporterKind::AudioOnly, "a.m4a", "audio,jpn\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(exportAs(movie, c.kind, out / c.file), "");
        auto probe = runCommand({ "ffprobe", "-v", "error", "-show_entries",
            "stream=codec_type:stream_tags=language", "-of", "csv=p=0", (out / c.file).string() });
        EXPECT_EQ(probe.output, c.languages);
    }
}

// What each picture of `file` (`width` × `height`) shows at each of `points`: "red", "black", or the
// number of a grey picture of brightness 30 + 2 × its number ("#12"); else "other".
// A red clip of 80 × 44 at 30 pictures a second, three seconds long.
bool makeRedClip(const fs::path& file)
{
    return runCommand(
               { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=80x44:r=30:d=3",
                   "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", file.string() })
               .status
        == 0;
}

// The first subtitle stream of a file, as ffmpeg writes it out in SubRip.
std::string subtitleCues(const fs::path& file)
{
    return runCommand(
        { "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:s:0", "-f", "srt", "-" })
        .output;
}

std::vector<std::vector<std::string>> picturesAt(
    const fs::path& file, int width, int height, const std::vector<std::pair<int, int>>& points)
{
    auto raw = runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v", "-f",
        "rawvideo", "-pix_fmt", "yuv444p", "-" });
    const size_t plane = size_t(width) * size_t(height);
    std::vector<std::vector<std::string>> pictures;
    for (size_t at = 0; raw.status == 0 && at + 3 * plane <= raw.output.size(); at += 3 * plane) {
        auto& picture = pictures.emplace_back();
        for (auto [x, y] : points) {
            const size_t p = at + size_t(y) * size_t(width) + size_t(x);
            auto level = [&](size_t k) { return int(static_cast<unsigned char>(raw.output[p + k * plane])); };
            const int luma = level(0), u = level(1), v = level(2);
            const bool grey = std::abs(u - 128) < 12 && std::abs(v - 128) < 12;
            picture.push_back(v > 200   ? "red"
                    : grey && luma < 24 ? "black"
                    : grey              ? "#" + std::to_string(std::lround((luma - 30) / 2.0))
                                        : "other");
        }
    }
    return pictures;
}

// A clip of another size pasted or added into a movie plays as a track of its own: the MPEG-4 and phone
// exports show it where, when and over or under what the player shows it, with each picture of the movie
// at its time, at the movie's size and a steady rate.
TEST_F(ExportSessionPeer, PicturesOfEveryTrackShownAreExported)
{
    // A movie of 160 × 90 at 25 pictures a second with sound, picture N a grey of brightness 30 + 2N and
    // pictures reordered as a camera's are; and a red clip of 80 × 44 at 30.
    auto numbered = temp / "numbered.mp4", red = temp / "red.mp4";
    ASSERT_EQ(
        runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "nullsrc=s=160x90:r=25:d=4,format=yuv420p,geq=lum='30+2*N':cb=128:cr=128", "-f",
                       "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:v", "libx264",
                       "-bf", "2", "-g", "50", "-qp", "0", "-c:a", "aac", numbered.string() })
            .status,
        0);
    ASSERT_TRUE(makeRedClip(red));
    // The same with chapters and subtitles: their samples, read for their place in the file ahead of
    // the pictures of their time, must not make the export take a picture track for done.
    auto withTexts = temp / "numbered-texts.mp4", cues = temp / "cues.srt", marks = temp / "marks.txt";
    {
        std::ofstream(cues)
            << "1\n00:00:00,500 --> 00:00:03,500\nOne\n\n2\n00:00:03,600 --> 00:00:03,900\nTwo\n";
        std::ofstream(marks) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=Start\n"
                                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=4000\ntitle=End\n";
    }
    ASSERT_EQ(
        runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", numbered.string(), "-i", cues.string(),
                       "-i", marks.string(), "-map", "0", "-map", "1", "-map_metadata", "2", "-map_chapters",
                       "2", "-c", "copy", "-c:s", "mov_text", withTexts.string() })
            .status,
        0);
    // Two points: in the clip's box at its place (top left, or moved), and outside it.
    const std::pair<int, int> inClip { 20, 10 }, moved { 100, 50 }, outside { 140, 80 };
    struct Case {
        const char* name;
        bool added; // in parallel at 1 s rather than pasted in at 1 s
        int layer; // of the clip's track
        bool move; // the clip's box moved to (60, 30)
        bool cut; // then pictures 70 to 84 cut, inside a group of pictures (the movie's 45 to 59)
        double duration;
    } cases[] = {
        { "pasted", false, 0, false, false, 5 },
        { "added over the movie", true, 0, true, false, 4 },
        { "added under the movie", true, 1, true, false, 4 },
        { "pasted, then a cut after it", false, 0, false, true, 4.4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = openMovie(c.cut ? withTexts : numbered);
        auto clip = openMovie(red);
        ASSERT_TRUE(movie && clip);
        clip->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
        auto copied = clip->copySelection();
        ASSERT_TRUE(copied);
        movie->setSelection({ MVMakeTime(1, 1), MVMakeTime(0, 1) });
        ASSERT_TRUE(c.added ? movie->add(copied) : movie->paste(copied));
        auto pictures = movie->tracksOfMediaType(MVFourCC("vide"));
        ASSERT_EQ(pictures.size(), 2u);
        pictures[1]->setLayer(int16_t(c.layer));
        if (c.move)
            MVTrackSetOffset(*pictures[1], 60, 30);
        if (c.cut) {
            ASSERT_TRUE(movie->deleteSegment({ MVMakeTime(70, 25), MVMakeTime(15, 25) }));
        }
        // What the player shows at picture i of the export, in the clip's box and outside it.
        auto expected = [&](size_t i) -> std::array<std::string, 2> {
            const bool during = i >= 25 && i < 50;
            const size_t after = c.cut && i >= 70 ? i + 15 : i;
            const std::string own = "#" + std::to_string(!c.added && after >= 50 ? after - 25 : after);
            if (!during)
                return { own, own };
            if (!c.added)
                return { "red", "black" }; // the movie's own track shows nothing there
            return { c.layer == 0 ? "red" : own, own };
        };
        for (auto [kind, file] : { std::pair { MVExporterKind::MPEG4, "both.mp4" },
                 std::pair { MVExporterKind::Phone, "both.m4v" } }) {
            SCOPED_TRACE(file);
            ASSERT_EQ(exportAs(movie, kind, out / file), "");
            auto probe = runCommand({ "ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                "stream=width,height", "-of", "csv=p=0", (out / file).string() });
            EXPECT_EQ(probe.output, "160,90\n");
            auto frames = movie::timedFrames(out / file, "0:v").frames;
            ASSERT_EQ(frames.size(), size_t(std::lround(c.duration * 25)));
            for (size_t i = 0; i < frames.size(); ++i)
                EXPECT_NEAR(frames[i].time, double(i) / 25, 0.001) << "picture " << i;
            auto shown = picturesAt(out / file, 160, 90, { c.move ? moved : inClip, outside });
            ASSERT_EQ(shown.size(), frames.size());
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(shown[i][0], expected(i)[0]) << "picture " << i;
                EXPECT_EQ(shown[i][1], expected(i)[1]) << "picture " << i;
            }
            auto streams = movie::probeStreams(out / file);
            ASSERT_GE(streams.size(), 2u);
            EXPECT_NEAR(streams[1].duration, c.duration, 0.03);
        }
    }
}

// The same after a cut, in a movie whose subtitles and chapters lie at the end of its file: read early for
// their place there, they tell nothing of how far the pictures have come.
TEST_F(ExportSessionPeer, PicturesAfterACutComeInTimeWhateverTheTextsAhead)
{
    // Ten seconds at ten pictures a second, one group of pictures (every cut falls inside it), picture N
    // a grey of brightness 30 + 2N; cues at 1, 3 and 5 s and chapters at 0 and 5 s.
    auto plain = temp / "ten.mp4", movieFile = temp / "ten-texts.mp4", red = temp / "red.mp4";
    auto cues = temp / "ten.srt", marks = temp / "ten.txt";
    std::ofstream(cues)
        << "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n\n"
           "3\n00:00:05,000 --> 00:00:06,000\nThree\n";
    std::ofstream(marks) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=Start\n"
                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=10000\ntitle=Middle\n";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "nullsrc=s=160x90:r=10:d=10,format=yuv420p,geq=lum='30+2*N':cb=128:cr=128", "-f",
                             "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=10", "-c:v",
                             "libx264", "-bf", "2", "-g", "100", "-qp", "0", "-c:a", "aac", plain.string() })
                  .status,
        0);
    ASSERT_EQ(
        runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", plain.string(), "-i", cues.string(),
                       "-i", marks.string(), "-map", "0", "-map", "1", "-map_metadata", "2", "-map_chapters",
                       "2", "-c", "copy", "-c:s", "mov_text", movieFile.string() })
            .status,
        0);
    ASSERT_TRUE(makeRedClip(red));
    auto movie = openMovie(movieFile);
    auto clip = openMovie(red);
    ASSERT_TRUE(movie && clip);
    ASSERT_TRUE(movie->deleteSegment({ MVMakeTime(2, 1), MVMakeTime(2, 1) }));
    clip->setSelection({ MVMakeTime(1, 1), MVMakeTime(1, 1) });
    auto copied = clip->copySelection();
    ASSERT_TRUE(copied);
    movie->setSelection({ MVMakeTime(5, 1), MVMakeTime(0, 1) });
    ASSERT_TRUE(movie->paste(copied));
    // Picture i of the export, outside the clip's box: the movie's own picture, black while the clip shows.
    auto expected = [](size_t i) -> std::string {
        if (i >= 50 && i < 60)
            return "black";
        return "#" + std::to_string(i < 20 ? i : i < 50 ? i + 20 : i + 10);
    };
    ASSERT_EQ(exportAs(movie, MVExporterKind::MPEG4, out / "cut.mp4"), "");
    auto shown = picturesAt(out / "cut.mp4", 160, 90, { { 140, 80 } });
    ASSERT_EQ(shown.size(), 90u);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i][0], expected(i)) << "picture " << i;
}

// The subtitles a movie shows go into its MPEG-4 and phone exports as timed text, each cue at its time
// with its language; the chapter track stays the file's chapters, and a subtitle track turned off stays
// out.
TEST_F(ExportSessionPeer, SubtitlesGoIntoTheMPEG4Files)
{
    writeFile(temp / "cues.srt",
        "1\n00:00:01,000 --> 00:00:03,000\nHello subtitle\n\n2\n00:00:05,000 --> 00:00:07,000\nSecond "
        "line\n");
    writeFile(temp / "chapters.txt",
        ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Start\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=8000\ntitle=Middle\n");
    auto subtitled = temp / "subtitled.mp4";
    ASSERT_EQ(
        runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=size=160x90:rate=25:duration=8", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=8", "-i", (temp / "cues.srt").string(),
                       "-i", (temp / "chapters.txt").string(), "-map", "0", "-map", "1", "-map", "2",
                       "-map_chapters", "3", "-c:v", "libx264", "-c:a", "aac", "-c:s", "mov_text",
                       "-metadata:s:s:0", "language=fra", subtitled.string() })
            .status,
        0);
    const std::string asMade = subtitleCues(subtitled);
    ASSERT_NE(asMade.find("Hello subtitle"), std::string::npos);
    struct Case {
        const char* name;
        std::function<void(MVMovie&)> change;
        std::string cues; // none: no subtitle stream
    } cases[] = {
        { "as made", [](MVMovie&) {}, asMade },
        { "2 s to 4 s cut",
            [](MVMovie& m) {
                m.setSelection({ MVMakeTime(2, 1), MVMakeTime(2, 1) });
                m.clear();
            },
            "1\n00:00:01,000 --> 00:00:02,000\nHello subtitle\n\n2\n00:00:03,000 --> 00:00:05,000\nSecond "
            "line\n\n" },
        { "subtitles turned off",
            [](MVMovie& m) {
                for (const auto& t : m.tracks()) {
                    const bool text
                        = t->mediaType() == MVFourCC("sbtl") || t->mediaType() == MVFourCC("text");
                    if (text && t != MVMovieChapterTrack(m))
                        t->setEnabled(false);
                }
            },
            "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = openMovie(subtitled);
        ASSERT_TRUE(movie);
        c.change(*movie);
        for (auto [kind, file] :
            { std::pair { MVExporterKind::MPEG4, "a.mp4" }, std::pair { MVExporterKind::Phone, "a.m4v" } }) {
            SCOPED_TRACE(file);
            ASSERT_EQ(exportAs(movie, kind, out / file), "");
            auto streams = runCommand({ "ffprobe", "-v", "error", "-show_entries",
                "stream=codec_type,codec_name:stream_tags=language", "-of", "csv=p=0",
                (out / file).string() });
            EXPECT_EQ(streams.output,
                "h264,video,und\naac,audio,und\n"
                    + std::string(c.cues.empty() ? "" : "mov_text,subtitle,fra\n")
                    + "bin_data,data,eng\n"); // the last: the chapters' track
            if (!c.cues.empty()) {
                EXPECT_EQ(subtitleCues(out / file), c.cues);
            }
            auto chapters = runCommand({ "ffprobe", "-v", "error", "-show_entries", "chapter_tags=title",
                "-of", "csv=p=0", (out / file).string() });
            EXPECT_EQ(chapters.output, "Start\nMiddle\n");
        }
    }
}

// A classic text track goes into the MPEG-4 file as timed text converted as ffmpeg converts it.
TEST_F(ExportSessionPeer, ClassicTextBecomesTimedText)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto text = MVImportText(*movie, "First words\nCaf\xC3\xA9 au lait", nullptr, movie->timeScale() / 2);
    ASSERT_TRUE(text.track);
    ASSERT_EQ(text.track->mediaType(), MVFourCC("text"));
    HXError error;
    auto saved = temp / "classic.mov";
    ASSERT_TRUE(movie->writeToFile(saved.string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto converted = temp / "converted.mp4";
    ASSERT_EQ(runCommand({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", saved.string(), "-map", "0:s",
                             "-c:s", "mov_text", converted.string() })
                  .status,
        0);
    const std::string expected = subtitleCues(converted);
    ASSERT_NE(expected.find("First words"), std::string::npos);
    ASSERT_EQ(exportAs(movie, MVExporterKind::MPEG4, out / "classic.mp4"), "");
    EXPECT_EQ(subtitleCues(out / "classic.mp4"), expected);
}

TEST_F(ExportSessionPeer, SerialisedSessionRoundTripsThroughPlistlib)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 is needed";
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::AudioOnly));
    session->setSettings({ { "MVExpAudioDataRate", 8000 } });
    session->setTargetPath((out / "sound.m4a").string());
    auto form = session->serialize();
    ASSERT_TRUE(form);
    writeFile(temp / "session.plist", std::string(form->view()));
    // python reads it, checks it and writes it back in its own way.
    auto result = runCommand({ "python3", "-c",
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "assert d['MVExportSessionVersion']==1\n"
        "assert d['MVExportSessionExporter']==0x4D344120\n"
        "assert d['MVExportSessionSettings']=={'MVExpAudioDataRate':8000}\n"
        "assert d['MVExportSessionMovie'][4:8]==b'moov'\n"
        "d['MVExportSessionTarget']=sys.argv[2]\n"
        "plistlib.dump(d,open(sys.argv[1],'wb'))\n"
        "print('ok')\n",
        (temp / "session.plist").string(), (out / "again.m4a").string() });
    ASSERT_EQ(result.output, "ok\n");
    HXError error;
    auto back = MVExportSession::createFromSerialization(HXData(readFile(temp / "session.plist")), &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_EQ(back->exporter().kind, MVExporterKind::AudioOnly);
    EXPECT_EQ(back->targetName(), "again.m4a");
    std::string message;
    ASSERT_EQ(back->perform({}, &message), 0) << message;
    auto streams = movie::probeStreams(out / "again.m4a");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "aac");
}

TEST_F(ExportSessionPeer, FailingExportsLeaveNothingAndSayWhy)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    auto silentSource = temp / "silent.mov";
    ASSERT_TRUE(movie::makeMovie(silentSource, 1, ""));
    auto silent = openMovie(silentSource);
    ASSERT_TRUE(silent);
    writeFile(out / "keep.mp4", "old contents");
    writeFile(out / "photo0001.png", "the user's own picture");
    struct Case {
        const char* name;
        std::shared_ptr<MVMovie> movie;
        MVExporterKind kind;
        fs::path target;
        int stopAt; // progress calls before the stop (-1: never)
        int status;
        const char* messagePart;
    } cases[] = {
        { "missing folder", movie, MVExporterKind::MPEG4, out / "nowhere" / "a.mp4", -1, MVExportIOErr, "" },
        { "movie into missing folder", movie, MVExporterKind::Movie, out / "nowhere" / "a.mov", -1,
            MVExportIOErr, "" },
        { "stopped encoding", movie, MVExporterKind::MPEG4, out / "keep.mp4", 20, MVExportProgressStoppedErr,
            "" },
        { "stopped copying", movie, MVExporterKind::Movie, out / "b.mov", 0, MVExportProgressStoppedErr, "" },
        { "stopped images", movie, MVExporterKind::ImageSequence, out / "img.png", 5,
            MVExportProgressStoppedErr, "" },
        { "images into missing folder", movie, MVExporterKind::ImageSequence, out / "nowhere" / "img.png", -1,
            MVExportIOErr, "No such file or directory" },
        { "images over a file of that name", movie, MVExporterKind::ImageSequence, out / "photo.png", -1,
            MVExportIOErr, "File exists" },
        { "no sound", silent, MVExporterKind::AudioOnly, out / "c.m4a", -1, MVExportInvalidMovieErr,
            "no sound" },
        { "relative target", movie, MVExporterKind::MPEG4, "d.mp4", -1, MVExportParamErr, "destination" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = MVExportSession::create(c.movie);
        session->setExporter(MVExporter::exporterOfKind(c.kind));
        session->setTargetPath(c.target.string());
        int calls = 0;
        std::string message;
        int status = session->perform(
            [&](double) { return c.stopAt >= 0 && calls++ >= c.stopAt ? 1 : 0; }, &message);
        EXPECT_EQ(status, c.status) << message;
        if (c.status != MVExportProgressStoppedErr) {
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        }
    }
    // The old files an export would have replaced are untouched; nothing else was left.
    EXPECT_EQ(readFile(out / "keep.mp4"), "old contents");
    EXPECT_EQ(readFile(out / "photo0001.png"), "the user's own picture");
    EXPECT_EQ(movara::test::filesIn(out), (std::vector<std::string> { "keep.mp4", "photo0001.png" }));
}

TEST_F(ExportSessionPeer, AFolderRenamedWhileEncodingKeepsNoPartialFile)
{
    auto movie = openMovie(source);
    ASSERT_TRUE(movie);
    fs::create_directory(out / "site");
    auto session = MVExportSession::create(movie);
    session->setExporter(MVExporter::exporterOfKind(MVExporterKind::MPEG4));
    session->setTargetPath((out / "site" / "a.mp4").string());
    int calls = 0;
    std::string message;
    int status = session->perform(
        [&](double) {
            if (calls++ == 20) // the person renames the folder while the encoders write
                fs::rename(out / "site", out / "renamed");
            return 0;
        },
        &message);
    EXPECT_EQ(status, MVExportIOErr) << message;
    EXPECT_TRUE(movara::test::filesIn(out / "renamed").empty())
        << "no partial file stays in the moved folder";
}

TEST(ExportSession, UnreadableSerialisationsAreRefused)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "garbage", "not a property list" },
        { "truncated",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MVExportSessionVersion</key>" },
        { "wrong version",
            HXPropertyList(HXPropertyList::Dictionary { { "MVExportSessionVersion", 7 } }).toXML() },
        { "unknown exporter",
            HXPropertyList(HXPropertyList::Dictionary { { "MVExportSessionVersion", 1 },
                               { "MVExportSessionExporter", 1234 }, { "MVExportSessionTarget", "/tmp/x" } })
                .toXML() },
        { "no movie",
            HXPropertyList(
                HXPropertyList::Dictionary { { "MVExportSessionVersion", 1 },
                    { "MVExportSessionExporter", 0x6D706734 }, { "MVExportSessionTarget", "/tmp/x" } })
                .toXML() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HXError error;
        EXPECT_FALSE(MVExportSession::createFromSerialization(HXData(std::string_view(c.bytes)), &error));
        EXPECT_NE(error.code(), 0);
    }
}

} // namespace
