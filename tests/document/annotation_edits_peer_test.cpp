// Annotations edited in the annotations pane and saved with the document, in movies made by other
// writers (ffmpeg into .mov and .mp4, ffmpeg keeping its tags under keys, GStreamer's qtmux, AtomicParsley,
// exiftool's XMP packet):
// ffprobe, exiftool, mediainfo and GStreamer's discoverer read every file the save writes, and each reads
// what it read before with the one edit made: the new value once, in place of the old one.
#include "metadata_pane.h"
#include "movie_document_test_support.h"

#include "document/persistence.h"
#include "document/presentation_settings.h"
#include "platform/mvkit/movie.h"

#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

using namespace movara::test;
using namespace movara::test::document;

namespace {

namespace fs = std::filesystem;

// What a reader shows of the movie's title, comment and artist (every value, in order), and its warnings.
using Fields = std::map<std::string, std::vector<std::string>>;

struct Maker {
    const char* name;
    const char* extension;
    std::vector<std::string> tools;
    // Makes the movie at the path, titled "Old Title" with the comment "Old Comment".
    std::function<bool(const fs::path& folder, const fs::path& movie)> make;
};

bool run(const std::vector<std::string>& argv)
{
    return runCommand(argv).status == 0;
}

std::vector<std::string> ffmpeg(std::vector<std::string> args)
{
    std::vector<std::string> argv { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "sine=duration=0.3:sample_rate=8000" };
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

const std::vector<std::string> kTags = { "-metadata", "title=Old Title", "-metadata", "comment=Old Comment" };

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Maker>& makers()
{
    static const std::vector<Maker> list {
        { "FfmpegMov", ".mov", { "ffmpeg" },
            [](const fs::path&, const fs::path& movie) {
                return run(ffmpeg(kTags + std::vector<std::string> { "-c:a", "pcm_s16le", movie.string() }));
            } },
        { "FfmpegMp4", ".mp4", { "ffmpeg" },
            [](const fs::path&, const fs::path& movie) {
                return run(ffmpeg(kTags + std::vector<std::string> { "-c:a", "aac", movie.string() }));
            } },
        { "FfmpegKeys", ".mov", { "ffmpeg" },
            [](const fs::path&, const fs::path& movie) {
                return run(ffmpeg(kTags
                    + std::vector<std::string> {
                        "-movflags", "use_metadata_tags", "-c:a", "pcm_s16le", movie.string() }));
            } },
        // qtmux writes the tags that come with the stream as the movie's: a Matroska file's.
        { "Qtmux", ".mov", { "ffmpeg", "gst-launch-1.0" },
            [](const fs::path& folder, const fs::path& movie) {
                auto source = folder / "source.mkv";
                return run(ffmpeg(kTags + std::vector<std::string> { "-c:a", "pcm_s16le", source.string() }))
                    && run({ "gst-launch-1.0", "-q", "filesrc", "location=" + source.string(), "!",
                        "matroskademux", "!", "qtmux", "!", "filesink", "location=" + movie.string() });
            } },
        { "AtomicParsley", ".mp4", { "ffmpeg", "AtomicParsley" },
            [](const fs::path&, const fs::path& movie) {
                return run(ffmpeg(
                           { "-c:a", "aac", "-fflags", "+bitexact", "-map_metadata", "-1", movie.string() }))
                    && run({ "AtomicParsley", movie.string(), "--title", "Old Title", "--comment",
                        "Old Comment", "--overWrite" });
            } },
        // exiftool keeps an MPEG-4 file's XMP packet in a top-level box of its own.
        { "ExiftoolXmpMp4", ".mp4", { "ffmpeg", "exiftool" },
            [](const fs::path&, const fs::path& movie) {
                return run(ffmpeg(kTags + std::vector<std::string> { "-c:a", "aac", movie.string() }))
                    && run({ "exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Old Title",
                        movie.string() });
            } },
    };
    return list;
}

struct Edit {
    const char* name;
    const char* field; // the pane's field
    std::optional<std::string> value; // none: the row is removed
    const char* readAs; // the field as the readers here name it
};

const std::vector<Edit>& edits()
{
    static const std::vector<Edit> list {
        { "ChangeTitle", "Title", "New Title", "title" },
        { "ChangeComment", "Comment", "New Comment", "comment" },
        { "AddArtist", "Artist", "New Artist", "artist" },
        { "RemoveComment", "Comment", std::nullopt, "comment" },
    };
    return list;
}

// Files `value` under the field a reader's `name` stands for ("title", "title-eng", "Title", "Title-fra" ...
// stand for "title"); nothing for the names of other fields.
void note(Fields& fields, std::string name, const std::string& value,
    const std::vector<std::pair<std::string, std::string>>& names)
{
    if (auto dash = name.find('-'); dash != std::string::npos && dash + 4 == name.size())
        name.resize(dash);
    for (const auto& [shown, field] : names)
        if (name == shown)
            fields[field].push_back(value);
}

std::string trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

struct Reader {
    const char* name;
    const char* tool;
    std::function<std::optional<Fields>(const fs::path&)> read;
};

const std::vector<Reader>& readers()
{
    static const std::vector<Reader> list {
        { "ffprobe", "ffprobe",
            [](const fs::path& movie) -> std::optional<Fields> {
                auto result = runCommand({ "ffprobe", "-v", "error", "-show_format", movie.string() });
                if (result.status != 0)
                    return std::nullopt;
                Fields fields;
                std::istringstream lines(result.output);
                for (std::string line; std::getline(lines, line);) {
                    if (line.rfind("TAG:", 0) != 0 || line.find('=') == std::string::npos)
                        continue;
                    auto eq = line.find('=');
                    note(fields, line.substr(4, eq - 4), line.substr(eq + 1),
                        { { "title", "title" }, { "comment", "comment" }, { "artist", "artist" } });
                }
                return fields;
            } },
        { "exiftool", "exiftool",
            [](const fs::path& movie) -> std::optional<Fields> {
                auto result = runCommand({ "exiftool", "-a", "-G1", "-s", movie.string() });
                if (result.status != 0)
                    return std::nullopt;
                Fields fields;
                std::istringstream lines(result.output);
                for (std::string line; std::getline(lines, line);) {
                    // "[Group]  Tag  : value"; the tracks' own tags are not the movie's.
                    auto close = line.find(']');
                    auto colon = line.find(" : ");
                    if (line.empty() || line[0] != '[' || close == std::string::npos
                        || colon == std::string::npos || line.compare(1, 5, "Track") == 0)
                        continue;
                    note(fields, trimmed(line.substr(close + 1, colon - close - 1)),
                        trimmed(line.substr(colon + 3)),
                        { { "Title", "title" }, { "Comment", "comment" }, { "Artist", "artist" },
                            { "Warning", "warning" } });
                }
                return fields;
            } },
        { "mediainfo", "mediainfo",
            [](const fs::path& movie) -> std::optional<Fields> {
                auto result = runCommand({ "mediainfo", movie.string() });
                if (result.status != 0 || result.output.rfind("General", 0) != 0)
                    return std::nullopt;
                Fields fields;
                std::istringstream lines(result.output);
                std::string line;
                std::getline(lines, line);
                // The movie's section ends at the first blank line.
                while (std::getline(lines, line) && !trimmed(line).empty()) {
                    auto colon = line.find(" : ");
                    if (colon == std::string::npos)
                        continue;
                    note(fields, trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 3)),
                        { { "Movie name", "title" }, { "Track name", "title" }, { "Title", "title" },
                            { "title", "title" }, { "Comment", "comment" }, { "comment", "comment" },
                            { "Performer", "artist" }, { "artist", "artist" } });
                }
                return fields;
            } },
        { "gst-discoverer", "gst-discoverer-1.0",
            [](const fs::path& movie) -> std::optional<Fields> {
                auto result = runCommand({ "gst-discoverer-1.0", "-v", movie.string() });
                auto container = result.output.find("\n  container #");
                if (result.status != 0 || container == std::string::npos)
                    return std::nullopt;
                // The container's tags: "    Tags:", then one "      name: value" line each.
                Fields fields;
                std::istringstream lines(result.output.substr(container + 1));
                std::string line;
                std::getline(lines, line);
                if (!std::getline(lines, line) || trimmed(line) != "Tags:")
                    return fields;
                while (std::getline(lines, line) && line.rfind("      ", 0) == 0 && line[6] != ' ') {
                    auto colon = line.find(": ");
                    if (colon == std::string::npos)
                        continue;
                    note(fields, trimmed(line.substr(0, colon)), line.substr(colon + 2),
                        { { "title", "title" }, { "comment", "comment" }, { "artist", "artist" } });
                }
                return fields;
            } },
    };
    return list;
}

std::string describe(const Fields& fields)
{
    std::string out;
    for (const auto& [field, values] : fields) {
        out += field + ":";
        for (const auto& v : values)
            out += " [" + v + "]";
        out += "; ";
    }
    return out;
}

class AnnotationEditsPeerTest : public DocumentTest,
                                public ::testing::WithParamInterface<std::tuple<size_t, size_t>> { };

TEST_P(AnnotationEditsPeerTest, EveryReaderReadsTheEditAsWritten)
{
    const Maker& maker = makers()[std::get<0>(GetParam())];
    const Edit& edit = edits()[std::get<1>(GetParam())];
    for (const auto& tool : maker.tools)
        if (!haveProgram(tool))
            GTEST_SKIP() << tool << " is needed to make the movie";
    TempDir dir;
    auto movie = dir.path() / (std::string(maker.name) + maker.extension);
    ASSERT_TRUE(maker.make(dir.path(), movie)) << maker.name << " could not make the movie";

    std::map<std::string, Fields> before;
    for (const auto& reader : readers()) {
        if (!haveProgram(reader.tool))
            continue;
        auto fields = reader.read(movie);
        ASSERT_TRUE(fields) << reader.name << " cannot read the movie as made";
        before[reader.name] = *fields;
    }

    HXError error;
    auto doc = MVPMovieDocument::documentWithContentsOfFile(movie.string(), "Movie", false, &error);
    ASSERT_TRUE(doc) << error.localizedDescription();
    doc->makeWindowControllers();
    doc->showWindows();
    auto pane = std::make_shared<MVPMetadataPane>(MVPInspectedObject(doc->movie()), nullptr);
    pane->view();
    ASSERT_EQ(pane->objectForKey("Title"), "Old Title") << "the pane reads what the maker wrote";
    ASSERT_EQ(pane->objectForKey("Comment"), "Old Comment");
    if (!edit.value) {
        pane->removeKey(edit.field);
    } else {
        if (!pane->objectForKey(edit.field))
            pane->addKey(edit.field);
        pane->setObjectForKey(*edit.value, edit.field);
    }
    // The settings the player keeps in the movie are written with it: sound, window place, full screen.
    doc->movie()->setGain(0.5f);
    doc->movie()->setBalance(-0.25f);
    FSPresentationSettings settings;
    settings.size = 2;
    settings.autoPresent = false;
    settings.captureAllDisplays = true;
    doc->setPersistentFullscreenSettings(settings);
    std::optional<bool> saved;
    doc->saveDocumentWithDelegate([&](MVPMovieDocument&, bool ok) { saved = ok; });
    ASSERT_EQ(saved, true);

    auto reopened = MVMovie::movieWithFile(movie.string(), &error);
    ASSERT_TRUE(reopened) << error.localizedDescription();
    EXPECT_TRUE(MVPPersistence::hasMovieMetaDataItem(MVPPersistenceAudioGainKey, *reopened));
    EXPECT_TRUE(MVPPersistence::hasMovieDefaultMetaDataItem("WLOC", *reopened));
    EXPECT_TRUE(MVPPersistence::hasMovieDefaultMetaDataItem("ptv ", *reopened));
    EXPECT_EQ(
        MVUserDataGetText(reopened->userData(), MVPUserDataCodeForField(GetAnnotationTypeForKey(edit.field))),
        edit.value);

    for (const auto& reader : readers()) {
        if (!before.count(reader.name))
            continue;
        SCOPED_TRACE(reader.name);
        auto after = reader.read(movie);
        ASSERT_TRUE(after) << reader.name << " cannot read the saved movie";
        // A reader that reads the movie's annotations reads the edit, and the rest as before: the new value
        // wherever it read the old one (once, unless the maker repeats it in two places, as qtmux does in
        // an XMP packet), a new field once.
        Fields expected = before[reader.name];
        if (!expected.empty()) {
            if (edit.value)
                expected[edit.readAs] = std::vector<std::string>(
                    std::max<size_t>(1, expected[edit.readAs].size()), *edit.value);
            else
                expected.erase(edit.readAs);
        }
        EXPECT_EQ(*after, expected) << "before: " << describe(before[reader.name])
                                    << "\nafter: " << describe(*after);
    }
}

INSTANTIATE_TEST_SUITE_P(MakersAndEdits, AnnotationEditsPeerTest,
    ::testing::Combine(
        ::testing::Range(size_t(0), makers().size()), ::testing::Range(size_t(0), edits().size())),
    [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
        return std::string(makers()[std::get<0>(info.param)].name) + "_"
            + edits()[std::get<1>(info.param)].name;
    });

} // namespace
