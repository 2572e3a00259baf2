// Files that movies read are never written over: the open movies and the claims of work under way hold
// them under every name they have, the movie writer and the export refuse them, and nothing changes on
// disk.
#include "fixtures.h"

#include "platform/mvkit/atoms/atom_reader.h"
#include "platform/mvkit/export/export_session.h"
#include "platform/mvkit/files_in_use.h"
#include "platform/mvkit/movie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace movara::test;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<MVMovie> openMovie(const fs::path& path)
{
    HXError error;
    auto movie = MVMovie::movieWithFile(path.string(), &error);
    EXPECT_TRUE(movie) << error.localizedDescription();
    return movie;
}

TEST(FilesInUse, AnOpenMovieHoldsItsFileUnderEveryName)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::H264AacMov);
    TempDir dir;
    fs::create_directory(dir / "sub");
    fs::copy_file(fixture, dir / "movie.mov");
    fs::create_symlink(dir / "movie.mov", dir / "link.mov");
    fs::create_hard_link(dir / "movie.mov", dir / "hard.mov");
    writeFile(dir / "other.mov", "another file");
    auto movie = openMovie(dir / "movie.mov");
    ASSERT_TRUE(movie);
    const struct {
        fs::path path;
        bool inUse;
    } cases[] = {
        { dir / "movie.mov", true },
        { dir / "link.mov", true },
        { dir / "hard.mov", true },
        { dir / "sub" / ".." / "movie.mov", true },
        { dir / "other.mov", false },
        { dir / "missing.mov", false },
    };
    for (const auto& c : cases) {
        auto use = MVFilesInUse::useOfFile(c.path.string());
        EXPECT_EQ(use.has_value(), c.inUse) << c.path;
        if (use) {
            EXPECT_TRUE(use->isMovie);
            EXPECT_EQ(use->reader, "movie.mov");
        }
    }
    EXPECT_FALSE(MVFilesInUse::useOfFile((dir / "movie.mov").string(), movie.get())) << "the movie itself is excepted";
    movie.reset();
    EXPECT_FALSE(MVFilesInUse::isFileInUse((dir / "movie.mov").string())) << "a closed movie holds nothing";
}

// A movie holds its file open as it read it: renamed, the file is in use under its new name, and a file
// put under its old name is another file, which the movie does not read (a save may go there).
TEST(FilesInUse, AMovieWhoseFileWasRenamedHoldsItUnderItsNewNameOnly)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::H264AacMov);
    TempDir dir;
    fs::copy_file(fixture, dir / "movie.mov");
    auto movie = openMovie(dir / "movie.mov");
    ASSERT_TRUE(movie);
    fs::rename(dir / "movie.mov", dir / "renamed.mov");
    EXPECT_TRUE(MVFilesInUse::isFileInUse((dir / "renamed.mov").string()));
    EXPECT_FALSE(MVFilesInUse::isFileInUse((dir / "movie.mov").string()));
    writeFile(dir / "movie.mov", "another file");
    EXPECT_FALSE(MVFilesInUse::isFileInUse((dir / "movie.mov").string()));
    // Still read as it was: a self-contained copy of it can be made under the old name.
    HXError error;
    EXPECT_TRUE(movie->writeToFile((dir / "movie.mov").string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto copy = openMovie(dir / "movie.mov");
    ASSERT_TRUE(copy);
    EXPECT_EQ(MVTimeCompare(copy->duration(), movie->duration()), 0);
    EXPECT_EQ(copy->tracks().size(), movie->tracks().size());
}

// A refusal names the movie the person has open: a reference movie reading the file is named, never the
// file itself; parts copied or cut (movies without a name) are told of as such when nothing else reads it.
TEST(FilesInUse, TheRefusalNamesTheOpenMovieThatReadsTheFile)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::H264AacMov);
    TempDir dir;
    fs::copy_file(fixture, dir / "base.mov");
    auto base = openMovie(dir / "base.mov");
    ASSERT_TRUE(base);
    HXError error;
    ASSERT_TRUE(base->writeToFile((dir / "ref.mov").string(), { { MVMovieFlatten, false } }, &error))
        << error.localizedDescription();
    auto reference = openMovie(dir / "ref.mov");
    ASSERT_TRUE(reference);
    base->setSelection(MVMakeTimeRange(MVMakeTime(0, 1000), MVMakeTime(500, 1000)));
    std::vector<std::shared_ptr<MVMovie>> parts;
    for (int i = 0; i < 4; ++i)
        parts.push_back(base->copy());
    base.reset();
    const std::string target = (dir / "base.mov").string();

    auto use = MVFilesInUse::useOfFile(target);
    ASSERT_TRUE(use);
    EXPECT_EQ(use->reader, "ref.mov");
    EXPECT_NE(
        MVFilesInUse::refusalText(target, *use).find("open movie \u201cref.mov\u201d"), std::string::npos)
        << MVFilesInUse::refusalText(target, *use);

    reference.reset();
    use = MVFilesInUse::useOfFile(target);
    ASSERT_TRUE(use) << "the copied parts still read the file";
    const std::string text = MVFilesInUse::refusalText(target, *use);
    EXPECT_EQ(text.find("open movie"), std::string::npos) << text;
    EXPECT_NE(text.find("copied or cut"), std::string::npos) << text;
}

TEST(FilesInUse, ClaimsHoldTheirFilesUntilReleased)
{
    TempDir dir;
    writeFile(dir / "source.mov", "x");
    auto claim = MVFilesInUse::claim({ (dir / "source.mov").string() }, "Export clip.mp4");
    auto use = MVFilesInUse::useOfFile((dir / "source.mov").string());
    ASSERT_TRUE(use);
    EXPECT_FALSE(use->isMovie);
    EXPECT_NE(MVFilesInUse::refusalText((dir / "source.mov").string(), *use).find("Export clip.mp4"),
        std::string::npos);
    MVFilesInUse::releaseClaim(claim);
    EXPECT_FALSE(MVFilesInUse::isFileInUse((dir / "source.mov").string()));
    EXPECT_EQ(MVFilesInUse::claim({}, "nothing"), 0u);
}

// Another movie reading the file (a copy on the pasteboard, a second window) keeps a movie from writing
// over its own file; alone, the movie takes over what it wrote.
TEST(FilesInUse, AMovieReplacesItsOwnFileOnlyWhenNothingElseReadsIt)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::H264AacMov);
    TempDir dir;
    fs::copy_file(fixture, dir / "movie.mov");
    auto movie = openMovie(dir / "movie.mov");
    auto second = openMovie(dir / "movie.mov");
    ASSERT_TRUE(movie && second);
    std::string before = readFile(dir / "movie.mov");
    HXError error;
    EXPECT_FALSE(movie->writeToFile((dir / "movie.mov").string(), { { MVMovieFlatten, true } }, &error));
    EXPECT_EQ(error.code(), MVStatusFileInUse);
    EXPECT_EQ(readFile(dir / "movie.mov"), before) << "nothing was written";
    second.reset();
    EXPECT_TRUE(movie->writeToFile((dir / "movie.mov").string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
}

TEST(FilesInUse, AnExportNeverWritesOverAFileItsMovieReads)
{
    MOVARA_REQUIRE_FIXTURE(fixture, MovieFixture::H264AacMov);
    TempDir dir;
    fs::copy_file(fixture, dir / "movie.mov");
    auto movie = openMovie(dir / "movie.mov");
    ASSERT_TRUE(movie);
    std::string before = readFile(dir / "movie.mov");
    for (auto kind : { MVExporterKind::Movie, MVExporterKind::MPEG4 }) {
        auto session = MVExportSession::create(movie);
        session->setExporter(MVExporter::exporterOfKind(kind));
        session->setTargetPath((dir / "movie.mov").string());
        std::string message;
        EXPECT_EQ(session->perform(nullptr, &message), MVExportFileInUseErr);
        EXPECT_NE(message.find("movie.mov"), std::string::npos) << message;
    }
    EXPECT_EQ(readFile(dir / "movie.mov"), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "movie.mov" }) << "and nothing beside it";
}

} // namespace
