// What a save decides before and around writing: synchronous or background, the background job's
// parameters, names refused at the panel; and what the writer guarantees the document: its progress is
// always closed, a replaced file keeps its permissions, a movie with samples in memory is not handed to
// the worker.
#include "movie_document_test_support.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/process_info.h"
#include "platform/winkit/control.h"
#include "platform/winkit/save_panel.h"
#include "test_support.h"
#include "tests/platform/mvkit/movie_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

using namespace movara::test;
using namespace movara::test::document;

namespace {

// The rows expect a background save only above the threshold for a flattened, serializable, not
// forced-synchronous choice, or when onlyAsync asks for it; onlyAsync overrides flatten being off
// and forceSynchronousSave, but not canSerialize being false, and noAsync keeps even a large save
// synchronous.
TEST(SavePathChoice, BackgroundOnlyForLargeSelfContainedSavesOrWhenAsked)
{
    using Choice = MVPMovieDocument::SavePathChoice;
    // The last assertion ties this value to backgroundSaveThreshold, so the two boundary rows pin
    // the comparison as strictly greater than: exactly this size stays synchronous, one byte more
    // goes to the background.
    constexpr int64_t limit = 209715199;
    // Sets only the size; every other field keeps its default, and the "one byte more" row shows
    // those defaults allow a background save, so each variant below flips one or two flags from an
    // eligible base.
    auto make = [](int64_t size) {
        Choice c;
        c.size = size;
        return c;
    };
    struct Row {
        const char* name;
        Choice choice;
        bool background;
    };
    // Each variant starts one byte over the limit, so any synchronous answer comes from its flag
    // and not from the size.
    Choice flattenOff = make(limit + 1);
    flattenOff.flatten = false;
    Choice flattenOffOnlyAsync = flattenOff;
    flattenOffOnlyAsync.onlyAsync = true;
    Choice forced = make(limit + 1);
    forced.forceSynchronousSave = true;
    Choice forcedOnlyAsync = forced;
    forcedOnlyAsync.onlyAsync = true;
    Choice noAsync = make(limit + 1);
    noAsync.noAsync = true;
    // A choice that cannot be serialized stands for a movie whose samples live in memory; even
    // with onlyAsync it is expected to be written here rather than by the worker, which only
    // receives the movie's serialized representation.
    Choice inMemory = make(limit + 1);
    inMemory.canSerialize = false;
    Choice inMemoryOnlyAsync = inMemory;
    inMemoryOnlyAsync.onlyAsync = true;
    const Row rows[] = {
        { "at the limit", make(limit), false },
        { "one byte more", make(limit + 1), true },
        { "small", make(1000), false },
        { "reference movie, however large", flattenOff, false },
        { "reference movie, always in the background", flattenOffOnlyAsync, true },
        { "forced synchronous", forced, false },
        { "forced synchronous, always in the background", forcedOnlyAsync, true },
        { "never in the background", noAsync, false },
        { "samples in memory", inMemory, false },
        { "samples in memory, always in the background", inMemoryOnlyAsync, false },
    };
    // The row name goes into the failure message, so a failing case can be told apart inside the
    // loop.
    for (const auto& row : rows)
        EXPECT_EQ(MVPMovieDocument::shouldSaveInBackground(row.choice), row.background) << row.name;
    EXPECT_EQ(MVPMovieDocument::backgroundSaveThreshold, limit);
}

class SavingChoicesTest : public DocumentTest { };

TEST_F(SavingChoicesTest, BackgroundJobParameters)
{
    // flattenJobParameters builds the dictionary handed to the background job: the job type, the
    // output path, a description, and the movie as its format representation bytes.
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie::videoMovie(3));
    ASSERT_TRUE(doc);
    auto params = doc->flattenJobParameters("/movies/My Movie.mov");
    EXPECT_EQ(params["MVExpType"].stringValue(), "Flatten");
    EXPECT_EQ(params["MVExpNameOut"].stringValue(), "/movies/My Movie.mov");
    // The description joins the localized flatten text and the file's name with one space; the
    // folder part of the path is left out.
    EXPECT_EQ(params["description"].stringValue(), HXLocalizedString("mvpFlatten", {}) + " My Movie.mov");
    EXPECT_EQ(params["MVExpMovieIn"].dataValue().bytes, doc->movie()->movieFormatRepresentation());
    // Samples held in memory do not travel in a movie's header: such a movie is written here.
    EXPECT_FALSE(doc->movie()->canSerialize());
    // A movie built by videoMovie holds its samples in memory, so the document's save choice
    // reports that it cannot serialize, which the first test makes a synchronous save.
    EXPECT_FALSE(doc->savePathChoice().canSerialize);
}

TEST_F(SavingChoicesTest, NamesWithAColonAreRefusedWithAnAlert)
{
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie::videoMovie(1));
    ASSERT_TRUE(doc);
    std::vector<std::string> shown;
    // Replaces the alert so none is actually shown; each call is recorded as "message|informative"
    // and answered with 1.
    doc->runAlert = [&](const std::string& message, const std::string& informative, const std::string&,
                        const std::string&) {
        shown.push_back(message + "|" + informative);
        return 1L;
    };
    EXPECT_TRUE(doc->panelIsValidFilename("/movies/holiday.mov"));
    // The colon sits in a folder name here and the path still passes: only the last path component
    // is checked.
    EXPECT_TRUE(doc->panelIsValidFilename("/mo:vies/holiday.mov")) << "only the name itself counts";
    EXPECT_TRUE(shown.empty());
    // A colon in the name itself is refused, and exactly one alert is raised, carrying the Save As
    // failure message and its explanation.
    EXPECT_FALSE(doc->panelIsValidFilename("/movies/10:30.mov"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
        HXLocalizedString("mvpSaveAsFailed", {}) + "|" + HXLocalizedString("mvpSaveAsFailedError", {}));
}

// Whether the write completes or is cancelled at Open or at Percent, the progress callback must
// see Open first, Close last, and Close exactly once.
TEST(MovieWriterGuarantees, ProgressIsClosedOnceHoweverTheWriteEnds)
{
    TempDir dir;
    auto target = dir.path() / "out.mov";
    auto m = movie::videoMovie(5);
    struct Row {
        const char* name;
        bool flatten;
        // The message on which the callback returns 1 to cancel; nullopt lets the write run to its
        // end.
        std::optional<MVMovieProgressMessage> cancelAt;
    };
    const Row rows[] = {
        { "self-contained, written", true, std::nullopt },
        { "self-contained, cancelled at open", true, MVMovieProgressMessage::Open },
        { "self-contained, cancelled while copying", true, MVMovieProgressMessage::Percent },
        { "reference, cancelled at open", false, MVMovieProgressMessage::Open },
        { "reference, cancelled after writing", false, MVMovieProgressMessage::Percent },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<MVMovieProgressMessage> seen;
        // The callback is replaced for each row and captures that row; a nonzero return cancels,
        // and writeToFile then returns false, which is why the expected result is the negation of
        // cancelAt.
        m->setProgressProc([&](MVMovieProgressMessage message, MVMovieProgressOperation, double) {
            seen.push_back(message);
            return row.cancelAt == message ? 1 : 0;
        });
        HXError error;
        EXPECT_EQ(
            m->writeToFile(target.string(), { { MVMovieFlatten, row.flatten } }, &error), !row.cancelAt);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), MVMovieProgressMessage::Open);
        EXPECT_EQ(seen.back(), MVMovieProgressMessage::Close);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), MVMovieProgressMessage::Close), 1);
    }
}

// Writing over an existing file must keep its permission bits, while a new file gets the mode the
// process umask leaves.
TEST(MovieWriterGuarantees, AReplacedFileKeepsItsPermissions)
{
    TempDir dir;
    auto m = movie::videoMovie(2);
    HXError error;
    const struct {
        const char* name;
        std::optional<mode_t> existing;
        mode_t expected;
    } rows[] = { { "private movie", 0600, 0600 }, { "shared movie", 0664, 0664 },
        { "new file", std::nullopt, 0 } };
    // The umask is fixed so a new file's mode is predictable: with 022, group and others lose
    // write, giving the 0644 expected below; the previous mask is restored after the loop.
    mode_t mask = ::umask(022);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto target = dir.path() / (std::string(row.name) + ".mov");
        if (row.existing) {
            // The old file gets different content and a chosen mode first; a file at 0600 must
            // stay 0600 after the write even though the umask alone would give 0644.
            writeFile(target, "old");
            ::chmod(target.c_str(), *row.existing);
        }
        ASSERT_TRUE(m->writeToFile(target.string(), {}, &error)) << error.localizedDescription();
        struct stat st { };
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // Only the permission bits are compared; the file type bits in st_mode are masked away.
        EXPECT_EQ(st.st_mode & 0777, row.existing ? row.expected : mode_t(0644));
    }
    ::umask(mask);
}

} // namespace

// A movie with tracks gets an accessory view on the panel, while an empty movie gets none;
// prepareSavePanel succeeds in both cases.
TEST_F(SavingChoicesTest, TheSavePanelOffersReferenceOrSelfContainedOnlyForAMovieWithTracks)
{
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie::videoMovie(3));
    ASSERT_TRUE(doc);
    doc->makeWindowControllers();
    auto panel = HXSavePanel::savePanel();
    EXPECT_TRUE(doc->prepareSavePanel(panel));
    EXPECT_NE(panel->accessoryView(), nullptr);
    EXPECT_EQ(panel->requiredFileType(), "mov");
    doc->close();

    auto empty = MVPMovieDocument::movieDocumentWithMVMovie(MVMovie::movie());
    ASSERT_TRUE(empty);
    empty->makeWindowControllers();
    auto emptyPanel = HXSavePanel::savePanel();
    EXPECT_TRUE(empty->prepareSavePanel(emptyPanel));
    EXPECT_EQ(emptyPanel->accessoryView(), nullptr);
    empty->close();
}

// While a save writes the file the program may not be ended without asking (sudden termination is off),
// and it is on again afterwards, whatever the outcome. The save panel starts where the program's panels
// start: the front document's folder.
TEST_F(SavingChoicesTest, SavesHoldOffSuddenTerminationAndThePanelStartsInTheFrontDocumentsFolder)
{
    TempDir dir;
    // A fresh shared controller is installed, so its current document and current directory at the
    // end of the test reflect only this document.
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie::videoMovie(3));
    ASSERT_TRUE(doc);
    HXDocumentController::sharedDocumentController()->addDocument(doc);
    doc->makeWindowControllers();
    doc->showWindows();
    // Making the window key is what lets the controller report this document as current, which the
    // check of the panel's folder relies on.
    doc->movieWindow()->makeKeyAndOrderFront();
    auto& process = HXProcessInfo::processInfo();
    ASSERT_TRUE(process.isSuddenTerminationEnabled());
    // The progress sheet closes while the writer still runs: that is when it is looked at.
    std::vector<bool> whileWriting;
    // Observes sheets ending on the movie window; the progress sheet ends while the writer is
    // still running, so each recorded value is the sudden-termination state during the write.
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(HXWindowDidEndSheetNotification,
        doc->movieWindow().get(),
        [&](const HXNotification&) { whileWriting.push_back(process.isSuddenTerminationEnabled()); }));
    // Any alert, such as the error sheet for the missing folder, is dismissed with its first
    // button on the next run-loop turn, so the failed save can report its result.
    HXAlert::setAlertDidAppearHandler([](HXAlert& alert) {
        HXRunLoop::main().perform([&alert] { alert.buttons().at(0)->performClick(); });
    });
    struct Case {
        const char* name;
        std::filesystem::path target;
        bool written;
    };
    const Case cases[] = {
        { "written", dir / "saved.mov", true },
        { "a folder that does not exist", dir / "missing" / "saved.mov", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        whileWriting.clear();
        std::optional<bool> result;
        doc->saveToURL(HXURL::fileURLWithPath(c.target.string()), "mov", HXSaveToOperation,
            [&](MVPMovieDocument&, bool ok) { result = ok; });
        // The failing case reports only after its error sheet has been answered, so the loop runs
        // briefly before the result is checked.
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.1); // the error sheet, when there is one
        EXPECT_EQ(result, c.written);
        EXPECT_EQ(std::filesystem::exists(c.target), c.written);
        if (c.written) {
            ASSERT_FALSE(whileWriting.empty());
            // Every recorded state must be off: termination stayed disabled for the whole write.
            EXPECT_TRUE(std::none_of(whileWriting.begin(), whileWriting.end(), [](bool on) { return on; }));
        }
        // Checked after both outcomes, so a failed save must also turn termination back on.
        EXPECT_TRUE(process.isSuddenTerminationEnabled()) << "back on after the save";
    }

    // The panel's folder: the front document's file's folder.
    doc->setFileName((dir / "saved.mov").string());
    ASSERT_EQ(HXDocumentController::sharedDocumentController()->currentDocument(), doc);
    EXPECT_EQ(HXDocumentController::sharedDocumentController()->currentDirectory(), dir.path().string());
    std::string shown;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
        shown = panel.directory();
        // Cancelling inside the handler closes the panel, so saveDocumentAs ends without writing
        // anything.
        panel.cancel();
    });
    doc->saveDocumentAs();
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
    HXSavePanel::setPanelDidAppearHandler(nullptr);
    EXPECT_EQ(shown, dir.path().string());
    doc->close();
}

// Save As offers a name no file has yet, and refuses a file a movie reads (this one's own included) with
// an alert that says why: the panel stays, nothing is written.
TEST_F(SavingChoicesTest, SaveAsOffersAFreeNameAndRefusesAFileAMovieReads)
{
    TempDir dir;
    HXError error;
    // Writing the movie to disk first means the document is opened from a real file, one that the
    // Save As below then tries to write over.
    ASSERT_TRUE(movie::videoMovie(3)->writeToFile((dir / "trip.mov").string(), {}, &error))
        << error.localizedDescription();
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    auto doc = MVPMovieDocument::documentWithContentsOfFile((dir / "trip.mov").string(), "mov", false, &error);
    ASSERT_TRUE(doc) << error.localizedDescription();
    HXDocumentController::sharedDocumentController()->addDocument(doc);
    doc->makeWindowControllers();
    doc->showWindows();
    doc->movieWindow()->makeKeyAndOrderFront();
    const std::string before = readFile(dir / "trip.mov");
    std::vector<std::string> alerts;
    doc->runAlert = [&](const std::string& message, const std::string& informative, const std::string&,
                        const std::string&) {
        // (The fixture's made-up codec has an alert of its own when the window shows.)
        if (informative.find("decoder") == std::string::npos)
            alerts.push_back(message + "|" + informative);
        return 1L;
    };
    std::string offered;
    bool stayed = false;
    // Acts only on the first panel: it records the proposed name, types the document's own file
    // name, presses OK, and records whether the panel is still running before cancelling it.
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
        if (!offered.empty())
            return; // once
        offered = panel.nameFieldStringValue();
        panel.setNameFieldStringValue("trip.mov");
        panel.ok();
        stayed = panel.isRunning();
        panel.cancel();
    });
    doc->saveDocumentAs();
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
    HXSavePanel::setPanelDidAppearHandler(nullptr);
    // Because trip.mov already exists, the panel is expected to offer the next free name.
    EXPECT_EQ(offered, "trip 2.mov");
    EXPECT_TRUE(stayed);
    ASSERT_EQ(alerts.size(), 1u) << alerts.front();
    // The one alert left after filtering out the codec's must explain that the movie plays from
    // that file; the unchanged file contents show that nothing was written.
    EXPECT_NE(alerts[0].find("plays from it"), std::string::npos) << alerts[0];
    EXPECT_EQ(readFile(dir / "trip.mov"), before);
    doc->close();
}

// A movie without a file (opened from a location) is offered its display name as the name to save it
// under, less an extension that names a movie kind: the panel gives it the movie's own.
TEST_F(SavingChoicesTest, AMovieWithoutAFileIsOfferedItsNameWithoutAMovieExtension)
{
    TempDir dir;
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    // Registers mov and mp4 as the movie kind's extensions; the cases expect such an extension to
    // be replaced by .mov regardless of letter case, while any other, like .txt or the ". Who" in
    // "Dr. Who", is kept and .mov appended.
    HXDocumentController::sharedDocumentController()->registerDocumentType(
        { "Movie", { "mov", "mp4" }, "Editor", [] { return std::shared_ptr<HXDocument>(); } });
    HXUserDefaults::standardUserDefaults().setString(dir.path().string(), HXNavLastRootDirectoryKey);
    const struct {
        const char* displayName;
        const char* offered;
    } cases[] = {
        { "big8.mov", "big8.mov" },
        { "clip.MP4", "clip.mov" },
        { "Dr. Who", "Dr. Who.mov" },
        { "notes.txt", "notes.txt.mov" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displayName);
        auto movie = movie::videoMovie(3);
        movie->setDisplayName(c.displayName);
        auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
        // (The fixture's made-up codec has an alert of its own when the window shows.)
        doc->runAlert = [](const std::string&, const std::string&, const std::string&, const std::string&) {
            return 1L;
        };
        HXDocumentController::sharedDocumentController()->addDocument(doc);
        doc->makeWindowControllers();
        doc->showWindows();
        std::string offered;
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
            offered = panel.nameFieldStringValue();
            panel.cancel();
        });
        // Plain Save, not Save As: a movie with no file still has to go through the panel to get a
        // name.
        doc->saveDocument(nullptr);
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
        HXSavePanel::setPanelDidAppearHandler(nullptr);
        EXPECT_EQ(offered, c.offered);
        doc->close();
    }
}

// The featured movie is one of the program's own files: Save never writes it over, it asks where to save
// the edited copy, starting outside the program's folder.
TEST_F(SavingChoicesTest, SaveOfTheFeaturedMovieNeverWritesItsFile)
{
    TempDir dir;
    // The featured movie is put in a Resources folder under the temp folder, while the navigation
    // default points at the temp folder itself; the panel is expected to start there, outside
    // Resources.
    std::filesystem::create_directories(dir / "Resources");
    const auto featured = dir / "Resources" / "tvbutton.mov";
    HXError error;
    ASSERT_TRUE(movie::videoMovie(3)->writeToFile(featured.string(), {}, &error)) << error.localizedDescription();
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    HXUserDefaults::standardUserDefaults().setString(dir.path().string(), HXNavLastRootDirectoryKey);
    // Opened with true where the other tests pass false, and isReelspot is asserted right after.
    auto doc = MVPMovieDocument::documentWithContentsOfFile(featured.string(), "mov", true, &error);
    ASSERT_TRUE(doc) << error.localizedDescription();
    ASSERT_TRUE(doc->isReelspot());
    HXDocumentController::sharedDocumentController()->addDocument(doc);
    doc->makeWindowControllers();
    doc->showWindows();
    doc->movieWindow()->makeKeyAndOrderFront();
    doc->runAlert = [](const std::string&, const std::string&, const std::string&, const std::string&) {
        return 1L;
    };
    // Marking a change gives Save something to write, so the test can show that it is sent to a
    // panel instead of to the file.
    doc->updateChangeCount(HXChangeDone);
    const std::string before = readFile(featured);

    int panels = 0;
    std::string shownFolder;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
        ++panels;
        shownFolder = panel.directory();
        panel.cancel();
    });
    // Save reports false because the only panel is cancelled; the featured file's bytes stay the
    // same and the change mark remains.
    EXPECT_FALSE(doc->saveDocument(nullptr));
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
    HXSavePanel::setPanelDidAppearHandler(nullptr);
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(shownFolder, dir.path().string());
    EXPECT_EQ(readFile(featured), before);
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->close();
    // The navigation default is removed, so later tests do not start their panels in this temp
    // folder.
    HXUserDefaults::standardUserDefaults().removeObjectForKey(HXNavLastRootDirectoryKey);
}
