// Exports made by the real worker carry the movie's title, artist, comment and copyright (as the movie has
// them, edits not yet saved included) and the date it was made into every format that holds them; ffprobe and
// exiftool read them there, and none of the player's own settings stored in the movie.
#include "job_test_support.h"
#include "tests/platform/mvkit/movie_peer_fixtures.h"

#include "export/document_export.h"
#include "platform/mvkit/atoms/user_data_values.h"
#include "platform/mvkit/export/export_session.h"
#include "platform/mvkit/metadata.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/user_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace movara::test;
using namespace movara::test::jobs;
namespace fs = std::filesystem;

namespace {

// "name=value" for the movie-level tags ffprobe reads.
std::vector<std::string> formatTags(const fs::path& file)
{
    auto probe = runCommand({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
        "default=nw=1:nk=0", file.string() });
    std::vector<std::string> tags;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("TAG:", 0) == 0)
            tags.push_back(line.substr(4));
    return tags;
}

// "Tag: value" lines of exiftool for the four texts, whichever group holds them.
std::vector<std::string> exiftoolTexts(const fs::path& file)
{
    auto result = runCommand(
        { "exiftool", "-s", "-s", "-Title", "-Artist", "-Comment", "-Copyright", file.string() });
    std::vector<std::string> texts;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        texts.push_back(line);
    return texts;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(ExportAnnotationsPeer, EveryFormatThatHoldsTextsGetsTheMovies)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir temp;
    auto made = temp / "made.mov";
    ASSERT_TRUE(movie::makeMovie(made, 1));
    // A movie with the date it was made in its header.
    auto source = temp / "source.mov";
    ASSERT_EQ(runCommand({ "ffmpeg", "-v", "error", "-i", made.string(), "-c", "copy", "-metadata",
                             "creation_time=2020-05-06T07:08:09Z", source.string() })
                  .status,
        0);
    HXError error;
    auto movie = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    // Edited, not saved: the export takes the movie as it is now.
    MVUserDataReplaceText(movie->userData(), 0xA96E616D, "A Title"); // ©nam
    MVUserDataReplaceText(movie->userData(), 0xA9415254, "An Artist"); // ©ART
    MVUserDataReplaceText(movie->userData(), 0xA9636D74, "A Comment \xE2\x98\x83"); // ©cmt, with a snowman
    MVUserDataReplaceText(movie->userData(), 0xA9637079, "2026 Us"); // ©cpy
    MVMetadataSetItem(movie->metadata(), MVMakeMetadataKey("com.zantrel.movara.player.movie.audio.gain"),
        MVMakeMetadataFloat32(0.5f));
    movie->movieChanged();
    auto out = temp / "out";
    fs::create_directory(out);

    JobManager manager(INT_MAX, helperProgram);
    auto delegate = std::make_shared<RecordingDelegate>();
    struct Case {
        MVExporterKind kind;
        const char* file;
    } cases[] = {
        { MVExporterKind::MPEG4, "a.mp4" },
        { MVExporterKind::Phone, "a.m4v" },
        { MVExporterKind::AudioOnly, "a.m4a" },
        { MVExporterKind::Movie, "a.mov" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto session = MVExportSession::create(movie);
        session->setExporter(MVExporter::exporterOfKind(c.kind));
        session->setTargetPath((out / c.file).string());
        auto job = MVPDocumentExport::exportSessionJob(*session);
        ASSERT_TRUE(job);
        auto done = manager.newJobWithParams(*job, delegate);
        manager.startJob(done, false);
        ASSERT_TRUE(runUntil([&] { return isFinal(done); }, 60));
        ASSERT_EQ(done->state(), JobState::Complete) << done->errorMessage();

        auto tags = formatTags(out / c.file);
        for (const char* tag : { "title=A Title", "artist=An Artist", "comment=A Comment \xE2\x98\x83",
                 "copyright=2026 Us", "creation_time=2020-05-06T07:08:09.000000Z" })
            EXPECT_TRUE(contains(tags, tag)) << tag;
        if (c.kind != MVExporterKind::Movie) {
            for (const auto& tag : tags)
                EXPECT_EQ(tag.find("com.zantrel"), std::string::npos) << tag;
        }
        if (haveProgram("exiftool")) {
            EXPECT_EQ(exiftoolTexts(out / c.file),
                (std::vector<std::string> { "Title: A Title", "Artist: An Artist",
                    "Comment: A Comment \xE2\x98\x83", "Copyright: 2026 Us" }));
        }
    }
}

// A Wave file's texts beyond ASCII read as they were set in ffprobe, exiftool (every copy it finds) and
// mediainfo; plain ones as well, and the sound is whole either way.
TEST(ExportAnnotationsPeer, WaveTextsReadAsSetInEveryReader)
{
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    TempDir temp;
    auto source = temp / "source.mov";
    ASSERT_TRUE(movie::makeMovie(source, 1));
    struct Case {
        const char* name;
        const char* title;
        const char* copyright;
        const char* comment;
    } cases[] = {
        { "beyond Latin-1", "Clip \xC5\x9C 1", "\xC2\xA9 2026 Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m",
            "A Comment \xE2\x98\x83" },
        { "Latin-1", "Clip Zo\xC3\xAB", "\xC2\xA9 2026", "Caf\xC3\xA9" },
        { "ASCII", "A Title", "2026 Us", "A Comment" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HXError error;
        auto movie = MVMovie::movieWithFile(source.string(), &error);
        ASSERT_TRUE(movie) << error.localizedDescription();
        MVUserDataReplaceText(movie->userData(), 0xA96E616D, c.title); // ©nam
        MVUserDataReplaceText(movie->userData(), 0xA9637079, c.copyright); // ©cpy
        MVUserDataReplaceText(movie->userData(), 0xA9636D74, c.comment); // ©cmt
        movie->movieChanged();
        auto wave = temp / "sound.wav";
        auto session = MVExportSession::create(movie);
        session->setExporter(MVExporter::exporterOfKind(MVExporterKind::Wave));
        session->setTargetPath(wave.string());
        std::string message;
        ASSERT_EQ(session->perform({}, &message), 0) << message;

        auto tags = formatTags(wave);
        std::erase_if(tags, [](const std::string& tag) { return tag.rfind("encoder=", 0) == 0; });
        std::sort(tags.begin(), tags.end());
        EXPECT_EQ(tags,
            (std::vector<std::string> { std::string("comment=") + c.comment,
                std::string("copyright=") + c.copyright, std::string("title=") + c.title }));
        auto streams = movie::probeStreams(wave);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_NEAR(streams[0].duration, 1.0, 0.005);
        EXPECT_EQ(runCommand({ "ffmpeg", "-v", "error", "-i", wave.string(), "-f", "null", "-" }).output, "");
        if (haveProgram("exiftool")) {
            // Every copy of a text exiftool finds (the list of texts, an ID3 tag) is the text set.
            auto all = runCommand(
                { "exiftool", "-a", "-s", "-s", "-Title", "-Copyright", "-Comment", wave.string() });
            std::istringstream lines(all.output);
            int found = 0;
            for (std::string line; std::getline(lines, line); ++found)
                EXPECT_TRUE(line == std::string("Title: ") + c.title
                    || line == std::string("Copyright: ") + c.copyright
                    || line == std::string("Comment: ") + c.comment)
                    << line;
            EXPECT_GE(found, 3);
        }
        if (haveProgram("mediainfo")) {
            auto info = runCommand(
                { "mediainfo", "--Output=General;%Track%|%Copyright%|%Comment%", wave.string() });
            EXPECT_EQ(info.output, std::string(c.title) + "|" + c.copyright + "|" + c.comment + "\n");
        }
    }
}

} // namespace
