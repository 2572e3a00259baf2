// Exports from scripts through the player's socket: which exporter a kind of file finds, the files an export
// may and may not replace, and exporter settings saved by one script and used by the next.
#include "scripting_test_support.h"

#include "platform/basekit/fourcc.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/movie.h"
#include "scripting/scripted_export.h"

namespace movara::scriptingtest {
namespace {

class ScriptedExportTest : public ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        HXUserDefaults::standardUserDefaults().removeObjectForKey("MVExporterMostRecentSettings");
        doc = openPlayer("exported.mov");
        ASSERT_TRUE(doc && doc->movie());
    }
    void TearDown() override
    {
        HXUserDefaults::standardUserDefaults().removeObjectForKey("MVExporterMostRecentSettings");
        ScriptingTest::TearDown();
    }
    HXPropertyList exportAs(HXPropertyList as, const std::filesystem::path& destination, Dict more = {})
    {
        more["As"] = std::move(as);
        more["Destination"] = HXPropertyList(destination.string());
        return command("export", frontMovie(), std::move(more));
    }

    movara::test::TempDir out;
    std::shared_ptr<MVPMovieDocument> doc;
};

TEST_F(ScriptedExportTest, AnExporterIsFoundForAKindOfFile)
{
    struct Case {
        const char* name;
        HXPropertyList as;
        bool soundOnly; // of a movie without pictures
        std::optional<uint32_t> exporter; // its subtype; nothing: none
    };
    const Case cases[] = {
        { "MPEG-4 by its code", code("mpg4"), false, HXFourCharCode("mpg4") },
        { "MPEG-4 by its text", HXPropertyList("mpg4"), false, HXFourCharCode("mpg4") },
        { "a movie file, named by the maker of the movie exporter", code("MooV"), false,
            HXFourCharCode("MooV") },
        { "a movie file by its text", HXPropertyList("MooV"), false, HXFourCharCode("MooV") },
        { "sound of a movie", HXPropertyList("M4A"), false, HXFourCharCode("M4A ") },
        { "pictures of a movie without any", HXPropertyList("grex"), true, std::nullopt },
        { "timed text", HXPropertyList("tx3g"), false, std::nullopt },
        { "a kind nobody writes", HXPropertyList("zzzz"), false, std::nullopt },
        { "no kind", HXPropertyList(true), false, std::nullopt },
    };
    auto sound = MVMovie::movie();
    sound->insertTrack(doc->movie()->tracksOfMediaType(HXFourCharCode("soun")).front());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MVMovie* movie = c.soundOnly ? sound.get() : doc->movie().get();
        auto found = MVPScriptedExport::CanExport(
            MVPScriptedExport::targetCode(HXScriptValue(c.as)), movie, nullptr);
        ASSERT_EQ(found.has_value(), c.exporter.has_value());
        if (found) {
            EXPECT_EQ(found->componentSubType, *c.exporter);
        }
        if (!c.soundOnly) {
            EXPECT_EQ(command("canExport", frontMovie(), { { "As", c.as } })["result"],
                HXPropertyList(c.exporter.has_value()));
        }
    }
    // Without a kind, or for a movie without tracks, nothing exports.
    EXPECT_EQ(command("canExport", frontMovie())["result"], HXPropertyList(false));
    EXPECT_FALSE(MVPScriptedExport::CanExport(HXFourCharCode("mpg4"), MVMovie::movie().get(), nullptr));
}

TEST_F(ScriptedExportTest, ExportsReplaceOnlyWhenAllowed)
{
    struct Case {
        const char* name;
        bool existing;
        Dict arguments;
        int error;
        bool replaced; // the destination holds the export afterwards
    };
    const Case cases[] = {
        { "a new file", false, {}, 0, true },
        { "an existing file", true, {}, -48, false },
        { "an existing file, replacing", true, { { "Replacing", HXPropertyList(true) } }, 0, true },
        { "a kind nobody writes", false, { { "As", HXPropertyList("zzzz") } }, -2005, false },
        { "a preset the exporter lacks", false, { { "UsingSettingsPreset", HXPropertyList("Huge") } }, -10008,
            false },
        { "a settings file that is not there", false,
            { { "UsingSettingsFile", HXPropertyList("/no/such.plist") } }, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto destination = out / "copy.mov";
        std::filesystem::remove(destination);
        if (c.existing)
            movara::test::writeFile(destination, "keep me");
        Dict arguments = c.arguments;
        if (!arguments.count("As"))
            arguments["As"] = code("MooV");
        arguments["Destination"] = HXPropertyList(destination.string());
        auto reply = command("export", frontMovie(), arguments);
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error) << reply["error"].stringValue();
        if (c.error) {
            EXPECT_FALSE(reply["error"].stringValue().empty());
        }
        if (c.replaced) {
            HXError error;
            EXPECT_TRUE(MVMovie::movieWithFile(destination.string(), &error)) << error.localizedDescription();
        } else if (c.existing) {
            EXPECT_EQ(movara::test::readFile(destination), "keep me");
        } else {
            EXPECT_FALSE(std::filesystem::exists(destination));
        }
    }
}

TEST_F(ScriptedExportTest, SettingsAreSavedAndUsedAgain)
{
    auto settings = out / "settings.plist";
    // An exporter never used has no settings to save.
    auto reply = command("saveExportSettings", frontMovie(),
        { { "As", HXPropertyList("mpg4") }, { "DestinationFile", HXPropertyList(settings.string()) } });
    EXPECT_EQ(reply["errorNumber"].integerValue(), -2107);
    EXPECT_FALSE(std::filesystem::exists(settings));

    // An export with a preset leaves the preset's settings as the ones used last; 'expr' wins over a preset.
    ASSERT_FALSE(exportAs(
        HXPropertyList("mpg4"), out / "low.mp4", { { "UsingSettingsPreset", HXPropertyList("Low") } })
                     .contains("errorNumber"));
    reply = command("saveExportSettings", frontMovie(),
        { { "As", HXPropertyList("mpg4") }, { "DestinationFile", HXPropertyList(settings.string()) } });
    ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
    EXPECT_EQ(reply["result"]["$class"].stringValue(), "movie");
    auto saved = HXPropertyList::readFromFile(settings.string());
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["MVExpVideoDataRate"].integerValue(), 48000);
    EXPECT_EQ((*saved)["MVExpComponentSubType"].integerValue(), int64_t(HXFourCharCode("mpg4")));
    // Saving over it again needs leave.
    EXPECT_EQ(command("saveExportSettings", frontMovie(),
                  { { "As", HXPropertyList("mpg4") },
                      { "DestinationFile", HXPropertyList(settings.string()) } })["errorNumber"]
                  .integerValue(),
        -48);
    ASSERT_FALSE(exportAs(HXPropertyList("mpg4"), out / "again.mp4",
        { { "Using", code("expr") }, { "UsingSettingsPreset", HXPropertyList("High") } })
                     .contains("errorNumber"));
    EXPECT_EQ(MVExporter::mostRecentSettings(*MVExporter::exporterWithSubType(HXFourCharCode("mpg4")))
                  ->at("MVExpVideoDataRate")
                  .integerValue(),
        48000);
    // The file serves a later export.
    ASSERT_FALSE(exportAs(HXPropertyList("mpg4"), out / "fromfile.mp4",
        { { "UsingSettingsFile", HXPropertyList(settings.string()) } })
                     .contains("errorNumber"));
    EXPECT_TRUE(std::filesystem::exists(out / "fromfile.mp4"));
    // A file that holds no settings is refused.
    movara::test::writeFile(out / "junk.plist", "not a list");
    EXPECT_EQ(exportAs(HXPropertyList("mpg4"), out / "junk.mp4",
                  { { "UsingSettingsFile", HXPropertyList((out / "junk.plist").string()) } })["errorNumber"]
                  .integerValue(),
        HXScriptParameterError);
}

TEST_F(ScriptedExportTest, ATrackExportsAlone)
{
    auto destination = out / "sound.mov";
    auto reply = command("export", Specifier::index("tracks", -1, ptr(frontMovie())),
        { { "As", code("MooV") }, { "Destination", HXPropertyList(destination.string()) } });
    ASSERT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
    HXError error;
    auto movie = MVMovie::movieWithFile(destination.string(), &error);
    ASSERT_TRUE(movie) << error.localizedDescription();
    EXPECT_EQ(movie->trackCount(), 1);
    EXPECT_EQ(movie->trackAtIndex(1)->mediaType(),
        doc->movie()->trackAtIndex(doc->movie()->trackCount())->mediaType());
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

// Whatever a script asks, a file an open movie reads is never written over (nor removed to make room):
// the command fails with -47 and says why, and the file stays as it was.
TEST_F(ScriptedExportTest, AFileAnOpenMovieReadsIsNeverWrittenOver)
{
    const std::string path = doc->movie()->fileName();
    ASSERT_FALSE(path.empty());
    const std::string before = movara::test::readFile(path);
    const HXPropertyList file(path);
    const struct {
        const char* name;
        std::optional<Specifier> target;
        Dict arguments;
    } cases[] = {
        { "export", frontMovie(), { { "As", code("MooV") }, { "Destination", file }, { "Replacing", true } } },
        { "export", frontMovie(), { { "As", code("mpg4") }, { "Destination", file }, { "Replacing", true } } },
        { "save", frontMovie(), { { "In", file } } },
        { "saveExportSettings", frontMovie(),
            { { "As", code("MooV") }, { "DestinationFile", file }, { "Replacing", true } } },
        { "saveReferenceMovie", std::nullopt,
            { { "Destination", file }, { "UsingDescriptors", HXPropertyList::Array {} }, { "Replacing", true } } },
    };
    // The settings a script saves exist, so that only the destination can refuse.
    command("export", frontMovie(), { { "As", code("MooV") }, { "Destination", HXPropertyList((out / "x.mov").string()) } });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = command(c.name, c.target, c.arguments);
        EXPECT_EQ(reply["errorNumber"].integerValue(), -47) << reply.toXML();
        EXPECT_NE(reply["error"].stringValue().find("plays from it"), std::string::npos) << reply.toXML();
        EXPECT_EQ(movara::test::readFile(path), before);
    }

    // A movie may make its own file self-contained, but not while another movie reads it too.
    HXError error;
    auto second = MVMovie::movieWithFile(path, &error);
    ASSERT_TRUE(second) << error.localizedDescription();
    auto refused = command("saveSelfContained", frontMovie(), { { "DestinationFile", file } });
    EXPECT_EQ(refused["errorNumber"].integerValue(), -47) << refused.toXML();
    EXPECT_EQ(movara::test::readFile(path), before);
    second.reset();
    auto done = command("saveSelfContained", frontMovie(), { { "DestinationFile", file } });
    EXPECT_FALSE(done.contains("errorNumber")) << done.toXML();
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

// Replacing lets an export write over a file, never over a folder: a folder at the destination (and all
// it holds) stays, and the script hears why nothing was written.
TEST_F(ScriptedExportTest, AFolderAtTheDestinationIsNeverRemoved)
{
    const auto folder = out / "clips.mp4";
    std::filesystem::create_directory(folder);
    movara::test::writeFile(folder / "keep.txt", "keep me");
    const HXPropertyList destination(folder.string());
    // The settings a script saves exist, so that only the destination can refuse.
    ASSERT_FALSE(exportAs(code("mpg4"), out / "first.mp4").contains("errorNumber"));
    const struct {
        const char* name;
        Dict arguments;
    } cases[] = {
        { "export", { { "As", code("mpg4") }, { "Destination", destination }, { "Replacing", true } } },
        { "export", { { "As", code("MooV") }, { "Destination", destination }, { "Replacing", true } } },
        { "export", { { "As", code("mpg4") }, { "Destination", destination } } },
        { "saveExportSettings",
            { { "As", code("mpg4") }, { "DestinationFile", destination }, { "Replacing", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + HXPropertyList(c.arguments).toXML());
        auto reply = command(c.name, frontMovie(), c.arguments);
        EXPECT_EQ(reply["errorNumber"].integerValue(), -48) << reply.toXML();
        EXPECT_NE(reply["error"].stringValue().find("folder"), std::string::npos) << reply.toXML();
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_EQ(movara::test::readFile(folder / "keep.txt"), "keep me");
    }
}

// A file replaced by an export goes only once the export is written: an export that fails leaves it.
TEST_F(ScriptedExportTest, AReplacedFileStaysWhenTheExportFails)
{
    const auto destination = out / "old.mp4";
    movara::test::writeFile(destination, "keep me");
    // The movie's samples are gone from under it: nothing can be exported from it.
    const std::string source = doc->movie()->fileName();
    std::filesystem::resize_file(source, 0);
    // The fixture movie is made once per program: the next test that opens it gets a whole one again.
    struct RemovedAfter {
        std::string path;
        ~RemovedAfter() { std::filesystem::remove(path); }
    } damaged { source };
    for (const auto& as : { code("mpg4"), code("MooV") }) {
        SCOPED_TRACE(as.toXML());
        auto reply = exportAs(as, destination, { { "Replacing", true } });
        EXPECT_NE(reply["errorNumber"].integerValue(), 0) << reply.toXML();
        EXPECT_EQ(movara::test::readFile(destination), "keep me");
    }
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

// An export that cannot write its file tells the script why, not only that a file could not be written.
TEST_F(ScriptedExportTest, AFailedExportSaysWhy)
{
    const struct {
        HXPropertyList as;
        const char* name;
    } cases[] = {
        { code("MooV"), "clip.mov" },
        { code("mpg4"), "clip.mp4" },
        { code("WAVE"), "clip.wav" },
        { code("grex"), "clip.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = exportAs(c.as, out / "no such folder" / c.name);
        EXPECT_EQ(reply["errorNumber"].integerValue(), -36) << reply.toXML();
        EXPECT_NE(reply["error"].stringValue().find("No such file or directory"), std::string::npos)
            << reply.toXML();
        EXPECT_FALSE(std::filesystem::exists(out / "no such folder"));
    }
}

} // namespace
} // namespace movara::scriptingtest
