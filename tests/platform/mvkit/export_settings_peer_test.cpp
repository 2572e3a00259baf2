// What the exporters' options choose is what ffprobe finds in the files written, and a movie whose file
// changed under it fails to export with a reason, never by ending the program, and leaves nothing behind.
#include "fixtures.h"

#include "platform/mvkit/export/export_session.h"
#include "platform/mvkit/movie.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace movara::test;
namespace fs = std::filesystem;

namespace {

using Dict = HXPropertyList::Dictionary;

// ffmpeg renders a test pattern at 25 fps with a 440 Hz sine at 48 kHz for the given number of
// seconds. mjpeg takes the full-range yuvj420p pixel format, other codecs yuv420p, and -shortest
// stops at the shorter stream. The function returns true only on exit status 0.
bool makeMovie(const fs::path& path, const std::string& size, double seconds, const std::string& codec)
{
    auto result = runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds), "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds), "-c:v", codec, "-pix_fmt",
        codec == "mjpeg" ? "yuvj420p" : "yuv420p", "-c:a", "aac", "-shortest", path.string() });
    return result.status == 0;
}

// With csv=p=0, ffprobe prints each stream's requested fields comma-separated on its own line,
// without a section name. That gives expected strings such as "h264,640,360\naac\n", video line
// first.
std::string probe(const fs::path& path, const std::string& entries)
{
    return runCommand({ "ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", path.string() })
        .output;
}

class ExportSettingsPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        // Pointing TMPDIR into the test's folder places any temporary copy the export makes where
        // the tests check fs::is_empty.
        environment.set("TMPDIR", (dir / "tmp").string());
        fs::create_directory(dir / "tmp");
        ASSERT_TRUE(makeMovie(dir / "source.mov", "640x360", 1, "libx264"));
        HXError error;
        movie = MVMovie::movieWithFile((dir / "source.mov").string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
    }
    // Each call builds a fresh session, sets its exporter, settings and target, and runs perform
    // synchronously. It returns perform's status and leaves a reason in message when the export
    // fails.
    int exportAs(MVExporterKind kind, const Dict& settings, const fs::path& target, std::string* message)
    {
        auto session = MVExportSession::create(movie);
        session->setExporter(MVExporter::exporterOfKind(kind));
        session->setSettings(settings);
        session->setTargetPath(target.string());
        return session->perform(nullptr, message);
    }

    TempDir dir;
    EnvironmentGuard environment;
    std::shared_ptr<MVMovie> movie;
};

TEST_F(ExportSettingsPeer, TheOptionsChosenAreWhatTheFileHolds)
{
    const struct {
        MVExporterKind kind;
        Dict settings;
        const char* file;
        const char* entries;
        const char* expected;
    } cases[] = {
        { MVExporterKind::MPEG4, {}, "plain.mp4", "stream=codec_name,width,height", "h264,640,360\naac\n" },
        { MVExporterKind::MPEG4,
            { { "MVExpVideoCodec", int64_t(MVVideoCodecMPEG4) }, { "MVExpWidth", int64_t(320) },
                { "MVExpHeight", int64_t(240) }, { "MVExpFrameRate", 15.0 } },
            "small.mp4", "stream=codec_name,width,height,r_frame_rate", "mpeg4,320,180,15/1\naac,0/0\n" },
        { MVExporterKind::Phone, { { "MVExpWidth", int64_t(480) }, { "MVExpHeight", int64_t(270) } },
            "phone.m4v", "stream=codec_name,width,height", "h264,480,270\naac\n" },
        { MVExporterKind::Wave,
            { { "MVExpAudioNumChannels", int64_t(1) }, { "MVExpAudioSampleRate", int64_t(22050) } },
            "sound.wav", "stream=codec_name,sample_rate,channels", "pcm_s16le,22050,1\n" },
        { MVExporterKind::AudioOnly, { { "MVExpAudioDataRate", int64_t(8000) } }, "sound.m4a",
            "stream=codec_name", "aac\n" },
    };
    for (const auto& c : cases) {
        std::string message;
        ASSERT_EQ(exportAs(c.kind, c.settings, dir / c.file, &message), 0) << c.file << ": " << message;
        EXPECT_EQ(probe(dir / c.file, c.entries), c.expected) << c.file;
    }
}

TEST_F(ExportSettingsPeer, ImageSequencesTakeTheImageFormatChosen)
{
    const struct {
        uint32_t format;
        const char* first;
        const char* codec;
    } cases[] = {
        { MVImageFormatPNG, "still0001.png", "png\n" },
        { MVImageFormatJPEG, "still0001.jpg", "mjpeg\n" },
        { MVImageFormatTIFF, "still0001.tif", "tiff\n" },
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "images");
        fs::create_directory(dir / "images");
        std::string message;
        Dict settings { { "MVExpImageFormat", int64_t(c.format) }, { "MVExpFrameRate", 5.0 } };
        // The target ends in .png, but the chosen format decides the files written; with JPEG, for
        // example, the first is still0001.jpg.
        ASSERT_EQ(exportAs(MVExporterKind::ImageSequence, settings, dir / "images" / "still.png", &message), 0)
            << message;
        EXPECT_EQ(probe(dir / "images" / c.first, "stream=codec_name"), c.codec) << c.first;
        size_t images = size_t(std::distance(fs::directory_iterator(dir / "images"), fs::directory_iterator()));
        // At 5.0 images a second, the one-second source gives exactly five files.
        EXPECT_EQ(images, 5u) << "a second at 5 images a second";
    }
}

// Another program wrote a different movie into the file behind the movie's back: its samples are now other
// bytes. The export says so and leaves no file, no temporary copy. A file renamed over it is another file:
// the movie holds its own open as it read it, and exports that.
TEST_F(ExportSettingsPeer, AMovieWhoseFileChangedUnderItFailsCleanly)
{
    ASSERT_TRUE(makeMovie(dir / "other.mov", "176x144", 3, "mjpeg"));
    const auto otherBytes = readFile(dir / "other.mov");
    // The new bytes go into the same path in place while the movie still reads it, so the samples
    // it located now lie at other bytes.
    writeFile(dir / "source.mov", otherBytes);
    for (auto kind : { MVExporterKind::MPEG4, MVExporterKind::ImageSequence, MVExporterKind::Wave }) {
        std::string message;
        auto target = dir / ("out." + MVExporter::exporterOfKind(kind).fileNameExtension());
        int status = exportAs(kind, {}, target, &message);
        EXPECT_NE(status, 0) << int(kind);
        EXPECT_FALSE(message.empty());
        EXPECT_FALSE(fs::exists(target));
        // Checked because an image sequence named from the target would start at out0001.png.
        EXPECT_FALSE(fs::exists(dir / "out0001.png"));
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary copy went too";

    // Renamed over: the movie's own file is still the one it holds.
    ASSERT_TRUE(makeMovie(dir / "fresh.mov", "640x360", 1, "libx264"));
    HXError error;
    movie = MVMovie::movieWithFile((dir / "fresh.mov").string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    // The rename puts another file under the name fresh.mov. The movie still holds the file it
    // opened, so the export must come out 640×360 rather than 176×144.
    fs::rename(dir / "other.mov", dir / "fresh.mov");
    std::string message;
    auto target = dir / "renamed-over.mp4";
    ASSERT_EQ(exportAs(MVExporterKind::MPEG4, {}, target, &message), 0) << message;
    EXPECT_NE(probe(target, "stream=width,height").find("640,360"), std::string::npos)
        << "the movie as it was opened";
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

} // namespace
