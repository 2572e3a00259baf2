// Commands scripts send to a movie: stepping, selecting, editing, geometry, saving and the export stand-in.
#include "scripting_test_support.h"

#include "export/job_manager.h"
#include "export/job_progress_window_controller.h"
#include "fullscreen/presentation_window_controller.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_pasteboard.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/save_panel.h"
#include "scripting/script_values.h"
#include "test_support.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace movara::scriptingtest {
namespace {

class MovieDocCommandsTest : public ScriptingTest {
protected:
    void SetUp() override
    {
        ScriptingTest::SetUp();
        doc = openPlayer("commands.mov");
        ASSERT_TRUE(doc && doc->movie());
        movie = doc->movie();
    }
    int64_t now() { return get(movieProperty("currentTime"))["result"].integerValue(); }
    // The movie's frames last 1/10 s.
    int64_t frames(int n) const { return int64_t(n) * movie->timeScale() / 10; }

    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVMovie> movie;
};

TEST_F(MovieDocCommandsTest, StepsCountBothWays)
{
    struct Case {
        const char* command;
        std::optional<HXPropertyList> steps;
        int from, to; // frames
        int error = 0;
    };
    const Case cases[] = {
        { "stepForward", HXPropertyList(2), 0, 2 },
        { "stepForward", std::nullopt, 0, 1 },
        { "stepForward", HXPropertyList(0), 1, 1 },
        { "stepForward", HXPropertyList(-1), 2, 1 },
        { "stepBackward", HXPropertyList(1), 2, 1 },
        { "stepBackward", HXPropertyList(-2), 0, 2 },
        // Far past the end stops at the end, at once.
        { "stepForward", HXPropertyList(int64_t(1) << 40), 0, 4 },
        { "stepForward", HXPropertyList("many"), 1, 1, HXScriptCoercionError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.steps ? c.steps->toXML() : "(default)"));
        movie->setCurrentTime(MVMakeTime(frames(c.from), movie->timeScale()));
        Dict args;
        if (c.steps)
            args["NumberOfSteps"] = *c.steps;
        auto reply = command(c.command, frontMovie(), args);
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error);
        EXPECT_EQ(now(), frames(c.to));
    }
}

TEST_F(MovieDocCommandsTest, SelectionCommands)
{
    struct Case {
        const char* command;
        Dict arguments;
        int64_t start, duration; // -1 duration: the whole movie; -2: from the start to the movie's end
    };
    const Case cases[] = {
        { "select", { { "At", HXPropertyList(60) }, { "To", HXPropertyList(180) } }, 60, 120 },
        { "select", {}, 0, -1 },
        { "select", { { "At", HXPropertyList(100) } }, 100, 0 },
        { "select", { { "To", HXPropertyList(50) } }, 0, 50 },
        // Backwards makes no negative selection.
        { "select", { { "At", HXPropertyList(180) }, { "To", HXPropertyList(60) } }, 60, 120 },
        // Times past either end select what the movie has there, also the widest a request can hold.
        { "select", { { "At", HXPropertyList(INT64_MIN) }, { "To", HXPropertyList(INT64_MAX) } }, 0, -1 },
        { "select", { { "At", HXPropertyList(-500) }, { "To", HXPropertyList(100) } }, 0, 100 },
        { "select", { { "At", HXPropertyList(100) }, { "To", HXPropertyList(99999999) } }, 100, -2 },
        { "selectAll", {}, 0, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        command(c.command, frontMovie(), c.arguments);
        EXPECT_EQ(get(movieProperty("selectionStart"))["result"].integerValue(), c.start);
        EXPECT_EQ(get(movieProperty("selectionDuration"))["result"].integerValue(),
            c.duration == -1       ? movie->durationValue()
                : c.duration == -2 ? movie->durationValue() - c.start
                                   : c.duration);
    }
    // The selection's start, length and end set one by one keep within the movie too.
    const struct {
        const char* property;
        int64_t value;
        int64_t start, end; // -1: the movie's end
    } sets[] = {
        { "selectionEnd", 99999999, 0, -1 },
        { "selectionStart", 100, 100, -1 },
        { "selectionDuration", -50, 50, 100 },
        { "selectionEnd", -7, 0, 50 },
        { "selectionStart", -300, 0, 0 },
    };
    command("select", frontMovie(), { { "At", HXPropertyList(0) }, { "To", HXPropertyList(100) } });
    for (const auto& set : sets) {
        SCOPED_TRACE(std::string(set.property) + " " + std::to_string(set.value));
        this->set(movieProperty(set.property), HXPropertyList(set.value));
        EXPECT_EQ(movie->selection().time.timeValue, set.start);
        EXPECT_EQ(MVTimeRangeEnd(movie->selection()).timeValue, set.end < 0 ? movie->durationValue() : set.end);
    }
    movie->setCurrentTime(MVMakeTime(frames(2), movie->timeScale()));
    command("selectNone", frontMovie());
    EXPECT_EQ(movie->selection().time.timeValue, frames(2));
    EXPECT_EQ(movie->selection().duration.timeValue, 0);
    // The application sends select to the front movie.
    command("select", std::nullopt, { { "At", HXPropertyList(10) }, { "To", HXPropertyList(20) } });
    EXPECT_EQ(movie->selection().time.timeValue, 10);
}

TEST_F(MovieDocCommandsTest, EditsChangeTheMovie)
{
    int64_t duration = movie->durationValue();
    command("select", frontMovie(), { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(2)) } });
    command("copy", frontMovie());
    EXPECT_FALSE(movie->hasChanged());
    command("cut", frontMovie());
    EXPECT_EQ(movie->durationValue(), duration - frames(2));
    EXPECT_TRUE(movie->hasChanged());
    command("paste", frontMovie());
    EXPECT_EQ(movie->durationValue(), duration);
}

// An edit with nothing to act on (a paste or an add with nothing copied, a cut or a clear with nothing
// selected) leaves the movie as it was, and not counted as changed.
TEST_F(MovieDocCommandsTest, EditsWithNothingToActOnLeaveTheMovieUnchanged)
{
    const int64_t duration = movie->durationValue();
    MVMoviePasteboard::generalPasteboard().clear();
    command("selectNone", frontMovie());
    for (const char* name : { "paste", "add", "cut", "clear" }) {
        SCOPED_TRACE(name);
        auto reply = command(name, frontMovie());
        EXPECT_FALSE(reply.contains("errorNumber")) << reply.toXML();
        EXPECT_EQ(movie->durationValue(), duration);
        EXPECT_EQ(get(movieProperty("modified"))["result"], HXPropertyList(false));
    }
}

// While the movie is saved in the background, the document takes the written file over when the save
// ends: an edit or a selection meanwhile would be lost, so a script's is refused with why.
TEST_F(MovieDocCommandsTest, ChangesWaitForABackgroundSave)
{
    movara::test::TempDir dir;
    // A worker that never answers keeps the save under way until it is cancelled.
    const auto worker = dir / "worker";
    movara::test::writeFile(worker, "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    auto& jobs = JobManager::sharedJobManager();
    const std::string helper = jobs.helperPath();
    jobs.setHelperPath(worker.string());
    std::filesystem::create_directories(std::filesystem::path(MVMediaKeys::defaultPath()).parent_path());
    movara::test::writeFile(MVMediaKeys::defaultPath(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>MVPlayerSaveAsOnlyAsync</key><array><string>enable</string></array></dict></plist>\n");
    MVMediaKeys::mediaKeys().reload();
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
        panel.setDirectory(dir.path().string());
        panel.setNameFieldStringValue("saved.mov");
        panel.ok();
    });
    doc->performSaveOperation(HXSaveAsOperation, nullptr);
    for (int i = 0; i < 500 && doc->flatteningFileName().empty(); ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    HXSavePanel::setPanelDidAppearHandler(nullptr);
    ASSERT_FALSE(doc->flatteningFileName().empty());

    const int64_t duration = movie->durationValue();
    const struct {
        const char* command;
        Dict arguments;
    } cases[] = {
        { "select", { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(2)) } } },
        { "selectAll", {} },
        { "cut", {} },
        { "rotateRight", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = command(c.command, frontMovie(), c.arguments);
        EXPECT_EQ(reply["errorNumber"].integerValue(), HXScriptFailedError) << reply.toXML();
        EXPECT_NE(reply["error"].stringValue().find("saved.mov"), std::string::npos) << reply.toXML();
    }
    EXPECT_EQ(movie->durationValue(), duration);
    EXPECT_EQ(movie->selection().duration.timeValue, 0);

    doc->flattenJobController()->cancel();
    for (int i = 0; i < 1000 && !doc->flatteningFileName().empty(); ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    EXPECT_TRUE(doc->flatteningFileName().empty());
    jobs.setHelperPath(helper);
    std::filesystem::remove(MVMediaKeys::defaultPath());
    MVMediaKeys::mediaKeys().reload();
    // Once the save is over, the movie changes again.
    auto selected = command("selectAll", frontMovie());
    EXPECT_FALSE(selected.contains("errorNumber")) << selected.toXML();
}

TEST_F(MovieDocCommandsTest, ATrimWithNothingSelectedIsRefusedAndChangesNothing)
{
    int64_t duration = movie->durationValue();
    command("selectNone", frontMovie());
    auto refused = command("trim", frontMovie());
    EXPECT_EQ(refused["errorNumber"].integerValue(), HXScriptFailedError) << refused.toXML();
    EXPECT_EQ(movie->durationValue(), duration);
    EXPECT_FALSE(movie->hasChanged());
    EXPECT_EQ(get(movieProperty("modified"))["result"], HXPropertyList(false));

    command(
        "select", frontMovie(), { { "At", HXPropertyList(frames(1)) }, { "To", HXPropertyList(frames(3)) } });
    auto trimmed = command("trim", frontMovie());
    EXPECT_FALSE(trimmed.contains("errorNumber")) << trimmed.toXML();
    EXPECT_EQ(movie->durationValue(), frames(2));
    EXPECT_EQ(get(movieProperty("modified"))["result"], HXPropertyList(true));
}

TEST_F(MovieDocCommandsTest, GeometryWorksOnTheMatrix)
{
    auto identity = movie->matrix();
    command("rotateRight", frontMovie());
    auto right = movie->matrix();
    EXPECT_EQ(right.values[0], 0);
    EXPECT_EQ(right.values[1], 0x10000);
    EXPECT_EQ(right.values[3], -0x10000);
    // Rotating by 90 degrees around the centre is the same turn.
    movie->setMatrix(identity);
    command("rotate", frontMovie(), { { "By", HXPropertyList(90) } });
    EXPECT_EQ(movie->matrix(), right);
    command("rotateLeft", frontMovie());
    EXPECT_EQ(movie->matrix(), identity);
    command("flipHorizontal", frontMovie());
    command("flipHorizontal", frontMovie());
    EXPECT_EQ(movie->matrix(), identity);
    command("translate", frontMovie(),
        { { "By", HXPropertyList(Array { HXPropertyList(5), HXPropertyList(7) }) } });
    EXPECT_EQ(movie->matrix().values[6], 7 * 0x10000); // h
    EXPECT_EQ(movie->matrix().values[7], 5 * 0x10000); // v
    auto bad = command("translate", frontMovie(), { { "By", HXPropertyList("far") } });
    EXPECT_EQ(bad["errorNumber"].integerValue(), HXScriptCoercionError);
    command("scale", frontMovie(), { { "By", HXPropertyList(2) } });
    EXPECT_EQ(movie->matrix().values[0], 2 * 0x10000);
}

TEST_F(MovieDocCommandsTest, SaveSelfContained)
{
    movara::test::TempDir out;
    auto path = out / "copy.mov";
    doc->setFlatten(false);
    auto reply = command(
        "saveSelfContained", frontMovie(), { { "DestinationFile", HXPropertyList(path.string()) } });
    EXPECT_FALSE(reply.contains("errorNumber")) << reply["error"].stringValue();
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(doc->flatten());

    // A folder the file cannot go in: -36, and the flag is as it was.
    auto locked = out / "locked";
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0500);
    auto failed = command("saveSelfContained", frontMovie(),
        { { "DestinationFile", HXPropertyList((locked / "x.mov").string()) } });
    chmod(locked.c_str(), 0700);
    if (geteuid() != 0) {
        EXPECT_EQ(failed["errorNumber"].integerValue(), -36);
        EXPECT_NE(failed["error"].stringValue().find(std::strerror(EACCES)), std::string::npos)
            << failed["error"].stringValue();
    }
    auto missing = command("saveSelfContained", frontMovie(),
        { { "DestinationFile", HXPropertyList((out / "no" / "x.mov").string()) } });
    EXPECT_EQ(missing["errorNumber"].integerValue(), -36);
    // The answer says why.
    EXPECT_NE(missing["error"].stringValue().find(std::strerror(ENOENT)), std::string::npos)
        << missing["error"].stringValue();
    EXPECT_FALSE(doc->flatten());
    EXPECT_FALSE(doc->forceSynchronousSave());

    // A destination that is a folder is refused before anything is written, by either save, and says why.
    const struct {
        const char* command;
        const char* argument;
    } saves[] = { { "saveSelfContained", "DestinationFile" }, { "save", "In" } };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.command);
        auto folder
            = command(save.command, frontMovie(), { { save.argument, HXPropertyList(out.path().string()) } });
        EXPECT_EQ(folder["errorNumber"].integerValue(), -36);
        EXPECT_NE(folder["error"].stringValue().find(std::strerror(EISDIR)), std::string::npos)
            << folder["error"].stringValue();
        EXPECT_TRUE(std::filesystem::is_directory(out.path()));
    }
}

TEST_F(MovieDocCommandsTest, PanoramaAndExportCommandsAnswer)
{
    // Zoom and nudge answer the movie; an export that names no kind of file finds no exporter and says so.
    auto zoom = command("zoom", frontMovie(), { { "Direction", code("inwa") } });
    EXPECT_EQ(zoom["result"]["$class"].stringValue(), "movie");
    EXPECT_EQ(command("canExport", frontMovie(), { { "As", code("MooV") } })["result"], HXPropertyList(true));
    auto exported = command("export", frontMovie());
    EXPECT_EQ(exported["errorNumber"].integerValue(), -2005);
    EXPECT_FALSE(exported["error"].stringValue().empty());
}

TEST_F(MovieDocCommandsTest, PlayAndStop)
{
    command("play", frontMovie());
    EXPECT_EQ(get(movieProperty("playing"))["result"], HXPropertyList(true));
    command("stop", frontMovie());
    EXPECT_EQ(get(movieProperty("playing"))["result"], HXPropertyList(false));
    auto started = command("start", frontMovie());
    EXPECT_EQ(started["result"]["$class"].stringValue(), "movie");
    command("pause", frontMovie());
    command("rewind", frontMovie());
    EXPECT_EQ(now(), 0);
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

TEST_F(MovieDocCommandsTest, PresentMergesTheScriptsSettings)
{
    useTwoScreens();
    auto stored = doc->persistentFullscreenSettings();
    // A third display on a two-display system is no display; a colour that is no list is black.
    auto reply = command("present", frontMovie(),
        { { "Scale", code("half") }, { "Mode", code("pmss") }, { "Display", HXPropertyList(3) },
            { "BackgroundColor", HXPropertyList("blue") } });
    EXPECT_EQ(reply["result"]["$class"].stringValue(), "movie");
    ASSERT_TRUE(doc->isFullScreen());
    auto fs = doc->fsPresentationWindowController();
    EXPECT_EQ(fs->presentationSettingForKey(FullscreenPreferenceSize),
        HXPropertyList(int64_t(FSPresentationModeHalfSize)));
    EXPECT_EQ(fs->presentationSettingForKey(FullscreenPreferenceSlideShowMode), HXPropertyList(true));
    EXPECT_EQ(fs->presentationSettings().color, HXColor::colorWithCalibratedRed(0, 0, 0, 1));
    EXPECT_EQ(get(movieProperty("displayState"))["result"], code("prsf"));
    // The movie's own settings are not changed by presenting.
    EXPECT_EQ(doc->persistentFullscreenSettings(), stored);
    // Stop leaves full screen and stops the movie.
    command("stop", frontMovie());
    for (int i = 0; i < 200 && doc->isFullScreen(); ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_EQ(get(movieProperty("playing"))["result"], HXPropertyList(false));
}

TEST_F(MovieDocCommandsTest, CloseWithoutSaving)
{
    command("select", frontMovie(), { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(2)) } });
    command("cut", frontMovie());
    ASSERT_TRUE(movie->hasChanged());
    command("close", frontMovie(), { { "Saving", code("no  ") } });
    EXPECT_TRUE(documents().empty());
}

// A sheet on the movie's window waits for the person: a scripted close, with or without saving, is refused
// with a reason instead of being answered as done while the movie stays open; the movie is not presented
// full screen over the sheet either (where a key would answer it unseen).
TEST_F(MovieDocCommandsTest, AMovieWhoseWindowShowsASheetIsNeitherClosedNorPresentedByAScript)
{
    auto window = doc->windowForSheet();
    ASSERT_TRUE(window);
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText("A question the person has not answered yet");
    alert->addButtonWithTitle("OK");
    alert->beginSheetModalForWindow(window, [](long) {});
    for (int i = 0; i < 50 && !window->attachedSheet(); ++i)
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    ASSERT_TRUE(window->attachedSheet());
    const std::optional<HXPropertyList> savings[] = { std::nullopt, code("no  "), code("yes ") };
    for (const auto& saving : savings) {
        SCOPED_TRACE(saving ? saving->toXML() : "asking");
        Dict arguments;
        if (saving)
            arguments["Saving"] = *saving;
        auto reply = command("close", frontMovie(), arguments);
        EXPECT_EQ(reply["errorNumber"].integerValue(), HXScriptFailedError) << reply.toXML();
        EXPECT_NE(reply["error"].stringValue().find("sheet"), std::string::npos) << reply.toXML();
        EXPECT_EQ(documents().size(), 1u);
    }
    auto presented = command("present", frontMovie());
    EXPECT_EQ(presented["errorNumber"].integerValue(), HXScriptFailedError) << presented.toXML();
    EXPECT_FALSE(doc->isFullScreen());
    window->endSheet(window->attachedSheet(), 0);
    command("close", frontMovie(), { { "Saving", code("no  ") } });
    EXPECT_TRUE(documents().empty()) << "closed once the sheet is answered";
}

// A movie with changes and no file: a script cannot choose one in a panel, so saving it without a path
// fails, and a close that was to save it leaves it open. A close that asks leaves the question to the user
// (no button is pressed for them), the movie open meanwhile, and tells the script so.
TEST_F(MovieDocCommandsTest, AnUntitledMovieIsNotLostBySavingOrClosing)
{
    auto untitled = delegate->newDocumentWithTemplate();
    ASSERT_TRUE(untitled);
    untitled->updateChangeCount(HXChangeDone);
    const auto target
        = Specifier::uniqueID("orderedDocuments", HXPropertyList(int64_t(untitled->uniqueID())));
    struct Case {
        const char* command;
        Dict arguments;
        int error;
    };
    const Case cases[] = {
        { "save", {}, HXScriptMissingParameterError },
        { "close", { { "Saving", code("yes ") } }, HXScriptMissingParameterError },
        { "close", {}, HXScriptNoUserInteractionError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.arguments.empty() ? "" : " saving"));
        auto reply = command(c.command, target, c.arguments);
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error) << reply.toXML();
        EXPECT_FALSE(reply.contains("alerts")) << reply.toXML();
        auto open = documents();
        EXPECT_NE(std::find(open.begin(), open.end(), untitled), open.end());
        EXPECT_TRUE(untitled->isDocumentEdited());
    }
}

} // namespace
} // namespace movara::scriptingtest

namespace movara::scriptingtest {
namespace {

TEST_F(MovieDocCommandsTest, FindMovesToSuccessiveHits)
{
    movara::test::TempDir folder;
    movara::test::writeFile(folder / "words.srt",
        "1\n00:00:00,000 --> 00:00:00,500\nhello there\n\n2\n00:00:00,500 --> 00:00:01,000\nquiet\n\n"
        "3\n00:00:01,000 --> 00:00:01,500\nhello again\n");
    auto path = folder / "words.mov";
    auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1.5", "-i", (folder / "words.srt").string(),
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:s", "mov_text", path.string() });
    ASSERT_EQ(made.status, 0);
    delegate->openFiles({ path.string() }, true);
    auto words = Specifier::name("movies", "words.mov");
    auto docs = documents();
    std::shared_ptr<MVPMovieDocument> wordsDoc;
    for (auto& d : docs)
        if (d->displayName().find("words") != std::string::npos)
            wordsDoc = d;
    ASSERT_TRUE(wordsDoc);
    words = Specifier::uniqueID("orderedDocuments", HXPropertyList(int64_t(wordsDoc->uniqueID())));
    const int64_t scale = wordsDoc->movie()->timeScale();

    struct Step {
        Dict arguments;
        int64_t found; // movie units, -1 none
    };
    const Step steps[] = {
        { { { "SearchString", HXPropertyList("hello") } }, 0 },
        { { { "SearchString", HXPropertyList("hello") } }, scale },
        { { { "SearchString", HXPropertyList("HELLO") }, { "SearchBackwards", HXPropertyList(true) } }, 0 },
        { { { "SearchString", HXPropertyList("absent") } }, -1 },
        { {}, -1 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(
            s.arguments.count("SearchString") ? s.arguments.at("SearchString").stringValue() : "(nothing)");
        auto reply = command("find", words, s.arguments);
        EXPECT_EQ(reply["result"], HXPropertyList(s.found)) << reply.toXML();
        if (s.found >= 0) {
            EXPECT_EQ(
                MVPScriptValues::timeValue(*wordsDoc->movie(), wordsDoc->movie()->currentTime()), s.found);
        }
    }
}

TEST_F(MovieDocCommandsTest, FindLandsOnTheSubtitleAndFindsASingleHitAgain)
{
    // Subtitles that start between the pictures and the sound's samples.
    movara::test::TempDir folder;
    auto path = folder / "once.mov";
    ASSERT_TRUE(movara::test::makeSubtitledMovie(path,
        { { 0.5, 1.0, "just once" }, { 1.234, 2.0, "other words" }, { 2.345, 2.9, "Ça va, ÇA VA" } }, 3));
    delegate->openFiles({ path.string() }, true);
    std::shared_ptr<MVPMovieDocument> doc;
    for (auto& d : documents())
        if (d->displayName().find("once") != std::string::npos)
            doc = d;
    ASSERT_TRUE(doc);
    auto once = Specifier::uniqueID("orderedDocuments", HXPropertyList(int64_t(doc->uniqueID())));
    const int64_t scale = doc->movie()->timeScale();

    struct Step {
        const char* text;
        bool backwards;
        int64_t ms; // -1 none
    };
    // Each row runs on the state the previous one left.
    const Step steps[] = {
        { "once", false, 500 },
        { "once", false, 500 }, // the only hit, found again from the start
        { "words", false, 1234 },
        { "once", true, 500 },
        { "words", true, 1234 }, // backward around the start, to the start of the subtitle
        { "words", true, 1234 },
        { "ça va", false, 2345 },
        { "ça va", false, 2345 },
        { "ça va", true, 2345 },
        { "absent", false, -1 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.text) + (s.backwards ? " backwards" : ""));
        Dict arguments { { "SearchString", HXPropertyList(s.text) } };
        if (s.backwards)
            arguments["SearchBackwards"] = HXPropertyList(true);
        auto reply = command("find", once, arguments);
        int64_t found = s.ms < 0 ? -1 : s.ms * scale / 1000;
        EXPECT_EQ(reply["result"], HXPropertyList(found)) << reply.toXML();
        if (found >= 0) {
            EXPECT_EQ(MVPScriptValues::timeValue(*doc->movie(), doc->movie()->currentTime()), found);
        }
    }
}

TEST_F(MovieDocCommandsTest, FindInAMovieWithoutTextAnswersNone)
{
    movara::test::TempDir folder;
    auto path = folder / "plain.mov";
    auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", path.string() });
    ASSERT_EQ(made.status, 0);
    delegate->openFiles({ path.string() }, true);
    std::shared_ptr<MVPMovieDocument> doc;
    for (auto& d : documents())
        if (d->displayName().find("plain") != std::string::npos)
            doc = d;
    ASSERT_TRUE(doc);
    auto plain = Specifier::uniqueID("orderedDocuments", HXPropertyList(int64_t(doc->uniqueID())));
    for (bool backwards : { false, true }) {
        Dict arguments { { "SearchString", HXPropertyList("anything") },
            { "SearchBackwards", HXPropertyList(backwards) } };
        auto reply = command("find", plain, arguments);
        EXPECT_EQ(reply["result"], HXPropertyList(int64_t(-1))) << reply.toXML();
    }
}

// A self-contained save is a Save As: the movie goes on from the file written, saved, under its name; the
// file it came from stays as it was, and later saves go to the new one.
TEST_F(MovieDocCommandsTest, ASelfContainedSaveGoesOnFromTheNewFileAndLeavesTheOldOne)
{
    // Nothing cut before plays from the movie's file.
    MVMoviePasteboard::generalPasteboard().clear();
    movara::test::TempDir out;
    const std::string own = doc->fileName();
    const auto byName = Specifier::name("movies", doc->displayName());
    command("select", byName, { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(2)) } });
    command("clear", byName);
    ASSERT_TRUE(doc->isDocumentEdited());
    const int64_t edited = movie->durationValue();
    const auto before = movara::test::readFile(own);

    const auto copy = out / "self.mov";
    auto reply
        = command("saveSelfContained", byName, { { "DestinationFile", HXPropertyList(copy.string()) } });
    EXPECT_FALSE(reply.contains("errorNumber")) << reply.toXML();
    HXError error;
    auto written = MVMovie::movieWithFile(copy.string(), &error);
    ASSERT_TRUE(written) << error.localizedDescription();
    EXPECT_EQ(written->durationValue(), edited);
    EXPECT_EQ(std::filesystem::path(doc->fileName()), copy);
    EXPECT_EQ(doc->displayName(), "self.mov");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(movara::test::readFile(own), before);

    // The next save goes to the new file; the old one stays as it was.
    const auto now = Specifier::name("movies", "self.mov");
    command("select", now, { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(1)) } });
    command("clear", now);
    ASSERT_TRUE(doc->isDocumentEdited());
    auto saved = command("save", now);
    EXPECT_FALSE(saved.contains("errorNumber")) << saved.toXML();
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(movara::test::readFile(own), before);
    auto reread = MVMovie::movieWithFile(copy.string(), &error);
    ASSERT_TRUE(reread) << error.localizedDescription();
    EXPECT_EQ(reread->durationValue(), doc->movie()->durationValue()); // the movie the document took on
}

// A save a script asks for that cannot be written fails to the script, with why, and no alert comes up
// (none answered for it, none left on the window); the movie is as it was.
TEST_F(MovieDocCommandsTest, AScriptsSaveThatCannotBeWrittenFailsToTheScriptAlone)
{
    movara::test::TempDir out;
    command("select", frontMovie(), { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(2)) } });
    command("cut", frontMovie());
    const std::string own = doc->fileName();
    const struct {
        const char* command;
        const char* argument;
        std::string path;
        int error;
    } cases[] = {
        // The folder lets the super-user in; the writer still cannot make a file there.
        { "saveSelfContained", "DestinationFile", "/proc/nope.mov", -36 },
        { "saveSelfContained", "DestinationFile", (out / "missing" / "x.mov").string(), -36 },
        { "save", "In", "/proc/nope.mov", geteuid() == 0 ? int(HXScriptFailedError) : -36 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        auto reply = command(c.command, frontMovie(), { { c.argument, HXPropertyList(c.path) } });
        EXPECT_EQ(reply["errorNumber"].integerValue(), c.error) << reply.toXML();
        EXPECT_FALSE(reply["error"].stringValue().empty()) << reply.toXML();
        EXPECT_FALSE(reply.contains("alerts")) << reply.toXML();
        EXPECT_FALSE(doc->windowForSheet()->attachedSheet());
        EXPECT_EQ(doc->fileName(), own);
        EXPECT_TRUE(doc->isDocumentEdited());
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

// Whether to save a movie's changes is the person's to decide: a close that leaves it to them answers the
// script at once (-1713) and leaves the question up on the movie's window; a later close saving yes or no
// is the answer to it, a save leaves nothing to ask, and the person's Cancel keeps the movie open.
TEST_F(MovieDocCommandsTest, TheQuestionWhetherToSaveStaysThePersonsUntilAScriptAnswersIt)
{
    enum class Then { CloseNo, CloseYes, Save, PersonCancels, Unedited };
    const struct {
        const char* name;
        bool personAsks; // the person closed the window (else a script's close asked)
        Then then;
        bool closed, saved;
    } cases[] = {
        { "close saving no", false, Then::CloseNo, true, false },
        { "close saving yes", false, Then::CloseYes, true, true },
        { "saved meanwhile", false, Then::Save, true, true },
        { "the person cancels", false, Then::PersonCancels, false, false },
        { "asked by the close box, closed saving no", true, Then::CloseNo, true, false },
        { "asked by the close box, saved meanwhile", true, Then::Save, true, true },
        { "nothing to save", false, Then::Unedited, true, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = openPlayer("asked" + std::to_string(++n) + ".mov");
        ASSERT_TRUE(d);
        const auto target = Specifier::name("movies", d->displayName());
        const auto before = movara::test::readFile(d->fileName());
        auto window = d->windowForSheet();
        ASSERT_TRUE(window);
        auto isOpen = [&] {
            auto open = documents();
            return std::find(open.begin(), open.end(), d) != open.end();
        };
        if (c.then != Then::Unedited) {
            command("select", target, { { "At", HXPropertyList(0) }, { "To", HXPropertyList(frames(2)) } });
            command("cut", target);
            ASSERT_TRUE(d->isDocumentEdited());
            if (c.personAsks)
                window->performClose();
            for (int asked = 0; asked < 2; ++asked) {
                auto reply = command("close", target, asked ? Dict { { "Saving", code("ask ") } } : Dict {});
                EXPECT_EQ(reply["errorNumber"].integerValue(), HXScriptNoUserInteractionError)
                    << reply.toXML();
                EXPECT_NE(reply["error"].stringValue().find("asks whether to save"), std::string::npos)
                    << reply.toXML();
                EXPECT_FALSE(reply.contains("alerts")) << reply.toXML();
                EXPECT_TRUE(isOpen());
                EXPECT_TRUE(d->isAskingWhetherToClose());
                EXPECT_TRUE(window->attachedSheet());
            }
        }
        switch (c.then) {
        case Then::CloseNo:
        case Then::CloseYes:
        case Then::Unedited: {
            Dict saving;
            if (c.then != Then::Unedited)
                saving["Saving"] = code(c.then == Then::CloseYes ? "yes " : "no  ");
            auto reply = command("close", target, saving);
            EXPECT_FALSE(reply.contains("errorNumber")) << reply.toXML();
            break;
        }
        case Then::Save:
            EXPECT_FALSE(command("save", target).contains("errorNumber"));
            break;
        case Then::PersonCancels: {
            auto alert = HXAlert::currentAlert();
            ASSERT_TRUE(alert);
            alert->buttons().at(1)->performClick(); // Cancel
            break;
        }
        }
        for (int i = 0; i < 100 && isOpen() == c.closed; ++i)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
        EXPECT_EQ(isOpen(), !c.closed);
        EXPECT_FALSE(d->isAskingWhetherToClose());
        EXPECT_FALSE(window->attachedSheet());
        EXPECT_EQ(movara::test::readFile(d->fileName()) != before, c.saved);
        if (!c.closed) {
            // Still the person's movie, changes and all; a script's close without saving closes it.
            EXPECT_TRUE(d->isDocumentEdited());
            command("close", target, { { "Saving", code("no  ") } });
            EXPECT_FALSE(isOpen());
        }
    }
}

} // namespace
} // namespace movara::scriptingtest
