// Save and open panels on real folders, answered the way a person would (or injected): names and paths
// typed, entries chosen and typed, the replace question asked on the panel.
#include "controls_fixture.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/open_panel.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/table_header_view.h"
#include "platform/winkit/table_view.h"
#include "platform/winkit/text_field.h"
#include "test_support.h"

#include <filesystem>
#include <functional>
#include <optional>

using movara::test::EnvironmentGuard;
using movara::test::readFile;
using movara::test::TempDir;
using movara::test::writeFile;

namespace {
// A panel delegate that records each path it is asked to vet and answers with accept, which is
// true unless a test sets it false.
class Vetting : public HXSavePanelDelegate {
public:
    // The full paths asked about, in order; the tests compare it with folder + "/name".
    std::vector<std::string> asked;
    bool accept = true;
    bool isValidFilename(HXSavePanel&, const std::string& path) override
    {
        asked.push_back(path);
        return accept;
    }
};
}  // namespace

class SavePanelTest : public ControlsTest {
protected:
    // Each test gets a temporary folder holding a Movies folder, a.mov, b.txt and the hidden
    // .hidden.
    void SetUp() override
    {
        ControlsTest::SetUp();
        // canonical resolves symlinks and dot segments, so expectations built as folder + "/..."
        // use the same form as the paths the panel reports.
        folder = std::filesystem::canonical(dir.path()).string();
        std::filesystem::create_directory(dir / "Movies");
        writeFile((dir / "a.mov").string(), "movie");
        writeFile((dir / "b.txt").string(), "text");
        writeFile((dir / ".hidden").string(), "");
    }
    void TearDown() override
    {
        // The appear handler is set on the class, not on one panel, so it is reset here and cannot
        // run in the next test.
        HXSavePanel::setPanelDidAppearHandler(nullptr);
        ControlsTest::TearDown();
    }
    // Types into the panel's focused control and presses a key at the end.
    static void typeInto(HXSavePanel& panel, const std::string& text, const std::string& last)
    {
        // The panel is itself a window, so its keys are posted to it; each character is posted as
        // its own key, then last.
        auto window = std::static_pointer_cast<HXWindow>(panel.shared_from_this());
        for (char c : text)
            HXHeadlessWindowServer::postKey(window, std::string(1, c));
        HXHeadlessWindowServer::postKey(window, last);
    }

    TempDir dir;
    std::string folder;
};

TEST_F(SavePanelTest, TypedNameGetsTheRequiredTypeAndTheFolderIsRemembered)
{
    // The handler set below runs from inside runModal once the panel shows; typing the name and
    // Return there ends the run with OK.
    auto panel = HXSavePanel::savePanel();
    ASSERT_TRUE(panel->setDirectory(folder));
    panel->setRequiredFileType("mov");
    panel->setNameFieldStringValue("untitled");
    HXSavePanel::setPanelDidAppearHandler([](HXSavePanel& p) {
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(p.firstResponder(), p.nameField()) << "the name field has the focus, its text selected";
        typeInto(p, "Holiday", "\r");
    });
    EXPECT_EQ(panel->runModal(), HXModalResponseOK);
    // The required type "mov" is added to the typed name Holiday.
    EXPECT_EQ(panel->filename(), folder + "/Holiday.mov");
    EXPECT_FALSE(panel->isVisible());
    // An OK stores the panel's folder under HXNavLastRootDirectoryKey, and a new panel starts in
    // it.
    EXPECT_EQ(HXUserDefaults::standardUserDefaults().objectForKey(HXNavLastRootDirectoryKey).stringValue(), folder);
    EXPECT_EQ(HXSavePanel::savePanel()->directory(), folder);
}

TEST_F(SavePanelTest, EscapeCancelsAndBadNamesKeepThePanelOpen)
{
    auto panel = HXSavePanel::savePanel();
    panel->setDirectory(folder);
    auto vetting = std::make_shared<Vetting>();
    panel->setPanelDelegate(vetting);
    // Set to 1 at the end of the handler, proving the handler ran all its checks before Escape
    // ended the run.
    int step = 0;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        // Each refusal leaves the panel running, a folder missing or in the way saying why; Escape ends it.
        const struct {
            const char* name;
            const char* said; // nullptr: nothing but a beep
        } refusals[]
            = { { "", nullptr }, { "   ", nullptr }, { "a/b", "The folder \u201Ca\u201D does not exist." },
                  { "Movies", "\u201CMovies\u201D is a folder" },
                  // Only an extension, or any name that begins with a dot, would make a hidden file.
                  { ".mov", "begins with a dot" }, { ".hidden", "begins with a dot" } };
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(std::string("'") + refusal.name + "'");
            std::string said;
            // Answers each alert with its first button and keeps its text for the check below.
            HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
                said = alert.messageText();
                alert.buttons().at(0)->performClick();
            });
            p.setNameFieldStringValue(refusal.name);
            // A refused name must leave the panel running.
            p.ok();
            EXPECT_TRUE(p.isRunning());
            // An alert sheet appears exactly for the refusals that have a reason; the others only
            // beep.
            EXPECT_EQ(p.attachedSheet() != nullptr, refusal.said != nullptr);
            // Runs the modal panel mode for 50 ms so the alert shows, its handler clicks it, and
            // the sheet goes away.
            HXRunLoop::main().runInMode(HXModalPanelRunLoopMode, 0.05);
            if (refusal.said) {
                EXPECT_NE(said.find(refusal.said), std::string::npos) << said;
            }
            EXPECT_FALSE(p.attachedSheet()) << "answered";
            HXAlert::setAlertDidAppearHandler(nullptr);
        }
        vetting->accept = false;
        p.setNameFieldStringValue("refused");
        p.ok();
        EXPECT_TRUE(p.isRunning());
        step = 1;
        // Escape, posted as a key, ends the run with Cancel.
        HXHeadlessWindowServer::postKey(std::static_pointer_cast<HXWindow>(p.shared_from_this()), "\x1b");
    });
    HXUserDefaults::standardUserDefaults().setObject(HXPropertyList("/"), HXNavLastRootDirectoryKey);
    EXPECT_EQ(panel->runModal(), HXModalResponseCancel);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(panel->filename(), "");
    EXPECT_EQ(vetting->asked, (std::vector<std::string> { folder + "/refused" }));
    EXPECT_EQ(HXUserDefaults::standardUserDefaults().objectForKey(HXNavLastRootDirectoryKey).stringValue(), "/")
        << "a cancelled panel leaves the remembered folder alone";
}

TEST_F(SavePanelTest, ATypedPathChoosesItsFolder)
{
    std::filesystem::create_directories(dir / "Movies/Old");
    // HOME is set to the Movies folder so a leading ~ resolves there.
    EnvironmentGuard env;
    env.set("HOME", folder + "/Movies");
    // A typed path relative to the panel's folder, absolute (with @ standing for folder), or
    // starting with ~ moves the panel to its folder; a path ending in /, a missing folder, or a
    // file in a folder's place keeps the panel open.
    const struct {
        const char* typed;
        bool saved; // else the panel stays open
        std::string filename; // when saved
        std::string directory; // the panel's folder afterwards
    } cases[] = {
        { "Movies/Old/clip", true, folder + "/Movies/Old/clip.mov", folder + "/Movies/Old" },
        { "@/Movies/clip.mov", true, folder + "/Movies/clip.mov", folder + "/Movies" },
        { "~/Old/clip", true, folder + "/Movies/Old/clip.mov", folder + "/Movies/Old" },
        { "Movies/", false, {}, folder + "/Movies" },
        { "Missing/clip", false, {}, folder },
        { "@/a.mov/clip", false, {}, folder },
    };
    for (const auto& c : cases) {
        std::string typed = c.typed;
        // Every case's text is non-empty, so typed[0] is always in range.
        if (typed[0] == '@')
            typed = folder + typed.substr(1);
        SCOPED_TRACE(typed);
        auto panel = HXSavePanel::savePanel();
        ASSERT_TRUE(panel->setDirectory(folder));
        panel->setRequiredFileType("mov");
        bool stillRunning = false;
        // One ok; if the panel is still running it is cancelled, so runModal always returns.
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
            p.setNameFieldStringValue(typed);
            p.ok();
            stillRunning = p.isRunning();
            if (stillRunning)
                p.cancel();
        });
        long answer = panel->runModal();
        EXPECT_EQ(answer, c.saved ? HXModalResponseOK : HXModalResponseCancel);
        EXPECT_EQ(stillRunning, !c.saved);
        EXPECT_EQ(panel->filename(), c.saved ? c.filename : "");
        EXPECT_EQ(panel->directory(), c.directory);
    }

    // A folder's path typed over the suggested name goes to the folder and leaves the name as it was.
    auto panel = HXSavePanel::savePanel();
    ASSERT_TRUE(panel->setDirectory(folder));
    panel->setRequiredFileType("mov");
    std::string shownName;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        p.setNameFieldStringValue("My Movie");
        // Sets the field's text directly, so the folder's path replaces the suggested name in the
        // field.
        p.nameField()->setStringValue(folder + "/Movies/Old/");
        p.ok();
        // The first ok goes to Movies/Old and puts My Movie back; the second ok saves it there.
        shownName = p.nameFieldStringValue();
        p.ok();
    });
    EXPECT_EQ(panel->runModal(), HXModalResponseOK);
    EXPECT_EQ(shownName, "My Movie");
    EXPECT_EQ(panel->filename(), folder + "/Movies/Old/My Movie.mov");
}

TEST_F(SavePanelTest, ReplacingAFileIsAskedFirst)
{
    auto panel = HXSavePanel::savePanel();
    panel->setDirectory(folder);
    // With several allowed types, the typed "a" becomes a.mov, the first of them.
    panel->setAllowedFileTypes({ "mov", "m4v" });
    // Each answer picks a button by its offset from HXAlertFirstButtonReturn: 1 is the second
    // button, 0 the first.
    std::vector<long> answers { HXAlertSecondButtonReturn, HXAlertFirstButtonReturn };  // Cancel, then Replace
    size_t asked = 0;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        EXPECT_NE(alert.messageText().find("a.mov"), std::string::npos);
        EXPECT_EQ(alert.window()->sheetParent(), panel) << "asked on the panel";
        EXPECT_EQ(panel->attachedSheet(), alert.window());
        // Pressing OK again while the question is up does nothing; the panel waits for the answer.
        panel->ok();  // the panel waits for the answer
        alert.buttons().at(size_t(answers.at(asked++) - HXAlertFirstButtonReturn))->performClick();
        // After Cancel (asked == 1) the panel is still running; after Replace it has ended.
        EXPECT_TRUE(panel->isRunning() == (asked == 1));
        if (asked == 1)
            panel->ok();  // asked again
    });
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        p.setNameFieldStringValue("a");  // becomes a.mov, which is there
        p.ok();
        // The question comes after ok, so the panel is still running here.
        EXPECT_TRUE(p.isRunning());
    });
    EXPECT_EQ(panel->runModal(), HXModalResponseOK);
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(panel->filename(), folder + "/a.mov");
    // a.mov keeps its content.
    EXPECT_EQ(readFile((dir / "a.mov").string()), "movie") << "the panel only answers; it writes nothing";
}

TEST_F(SavePanelTest, ANameEndingInAnotherKindsExtensionIsAskedAbout)
{
    // The desktop's type database, as the panel finds it: ".mp4" is a known kind, ".zzq" is not.
    std::filesystem::create_directories(dir / "data/mime");
    // One glob per line as weight:type:pattern after a comment line, so .mp4 and .mkv are known
    // kinds.
    writeFile(
        (dir / "data/mime/globs2").string(), "# comment\n50:video/mp4:*.mp4\n50:video/x-matroska:*.mkv\n");
    EnvironmentGuard env;
    // Points the data directories at the temporary folder only (none does not exist), so no other
    // type database is read.
    env.set("XDG_DATA_HOME", folder + "/data");
    env.set("XDG_DATA_DIRS", folder + "/none");
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    // answer picks a button: the first saves with .mov in place of the typed extension, the second
    // keeps the panel open, and the third keeps both extensions (clip.MP4.mov).
    const struct {
        const char* typed;
        long answer; // 0: not asked
        const char* saved; // else the panel stays open
    } cases[] = {
        { "clip.mp4", HXAlertFirstButtonReturn, "clip.mov" },
        { "clip.MP4", HXAlertThirdButtonReturn, "clip.MP4.mov" },
        { "clip.mp4", HXAlertSecondButtonReturn, nullptr },
        { "Dr. Who", 0, "Dr. Who.mov" },
        { "notes.zzq", 0, "notes.zzq.mov" },
        { "clip.mov", 0, "clip.mov" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.answer));
        auto panel = HXSavePanel::savePanel();
        ASSERT_TRUE(panel->setDirectory(folder));
        panel->setRequiredFileType("mov");
        int asked = 0;
        bool stillRunning = false;
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            ++asked;
            EXPECT_EQ(alert.messageText(),
                "You cannot save this document with extension \u201C." + std::string(c.typed).substr(5)
                    + "\u201D at the end of the name. The required extension is \u201C.mov\u201D.");
            EXPECT_EQ(alert.window()->sheetParent(), panel);
            alert.buttons().at(size_t(c.answer - HXAlertFirstButtonReturn))->performClick();
            // After the second button the panel still runs and is cancelled here, so runModal
            // returns.
            stillRunning = panel->isRunning();
            if (stillRunning)
                panel->cancel();
        });
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
            p.setNameFieldStringValue(c.typed);
            p.ok();
            if (c.answer)
                return; // the question comes up on the panel
            stillRunning = p.isRunning();
            if (stillRunning)
                p.cancel();
        });
        panel->runModal();
        // Reset before the checks so that no alert handler refers to this case once the loop goes
        // on.
        HXAlert::setAlertDidAppearHandler(nullptr);
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        EXPECT_EQ(stillRunning, c.saved == nullptr);
        EXPECT_EQ(panel->filename(), c.saved ? folder + "/" + c.saved : "");
    }
    HXDocumentController::setSharedDocumentController(nullptr);
}

TEST_F(SavePanelTest, BrowsingRealFolders)
{
    auto panel = HXSavePanel::savePanel();
    ASSERT_TRUE(panel->setDirectory(folder));
    // .hidden is left out; Movies is a folder and a.mov and b.txt are files.
    EXPECT_EQ(panel->listedNames(), (std::vector<std::string> { "Movies", "a.mov", "b.txt" }));
    EXPECT_TRUE(panel->isListedNameEnabled(0));
    // Index 0 (Movies) can be chosen, since folders are entered even when saving.
    EXPECT_FALSE(panel->isListedNameEnabled(1)) << "files are shown but not chosen when saving";
    // A missing path and a file both answer false and leave the panel where it was.
    EXPECT_FALSE(panel->setDirectory(folder + "/nothing"));
    EXPECT_FALSE(panel->setDirectory(folder + "/a.mov"));
    EXPECT_EQ(panel->directory(), folder);
    // A double click enters a folder; the path pop-up goes back up.
    auto list = panel->fileList();
    panel->makeKeyAndOrderFront();
    // The middle of Movies' row in the list, converted to window coordinates for the mouse events.
    HXRect row = list->frameOfCellAtColumn(0, 0);
    HXPoint p = list->convertPointToView({ HXMidX(row), HXMidY(row) }, nullptr);
    // The last argument goes from 1 to 2 between the two press-and-release pairs; the second pair
    // makes the double click that enters Movies.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, panel, p, 0, 1);
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, panel, p, 0, 1);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, panel, p, 0, 2);
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, panel, p, 0, 2);
    app->processPendingEvents();
    EXPECT_EQ(panel->directory(), folder + "/Movies");
    // Movies is empty, so nothing is listed.
    EXPECT_TRUE(panel->listedNames().empty());
    // New folders never replace what is there.
    EXPECT_TRUE(panel->newFolder("untitled folder"));
    EXPECT_EQ(panel->directory(), folder + "/Movies/untitled folder");
    // Back in Movies, where "untitled folder" now exists, the same name gets " 2" on the end.
    panel->setDirectory(folder + "/Movies");
    EXPECT_TRUE(panel->newFolder("untitled folder"));
    EXPECT_EQ(panel->directory(), folder + "/Movies/untitled folder 2");
    // A name with a slash makes no folder.
    EXPECT_FALSE(panel->newFolder("a/b"));
    panel->setShowsHiddenFiles(true);
    panel->setDirectory(folder);
    // With hidden files shown, the four entries include .hidden.
    EXPECT_EQ(panel->listedNames().size(), 4u);
}

TEST_F(SavePanelTest, AccessoryViewAndSheet)
{
    auto panel = HXSavePanel::savePanel();
    panel->setDirectory(folder);
    auto accessory = std::make_shared<HXView>(HXMakeRect(0, 0, 300, 40));
    auto option = std::make_shared<HXButton>(HXMakeRect(0, 10, 200, 20), "Self-contained");
    option->setButtonType(HXSwitchButton);
    accessory->addSubview(option);
    panel->setAccessoryView(accessory);
    // The panel takes the accessory view into its own window.
    EXPECT_EQ(accessory->window(), panel);
    HXRect acc = accessory->convertRectToView(accessory->bounds(), nullptr);
    // The list's superview's superview is the scroll view around it.
    auto scroll = panel->fileList()->superview()->superview();
    HXRect listRect = scroll->convertRectToView(scroll->bounds(), nullptr);
    EXPECT_GE(listRect.origin.y, HXMaxY(acc)) << "the list makes room for the accessory view";
    HXRect ok = panel->okButton()->convertRectToView(panel->okButton()->bounds(), nullptr);
    // The accessory's lowest y is at or past the OK button's highest.
    EXPECT_GE(acc.origin.y, HXMaxY(ok));
    EXPECT_TRUE(HXAccessibility::attributeValue(*option, HXAccessibilityWindowAttribute).element() == panel);

    long answer = -1;
    HXSavePanel::setPanelDidAppearHandler([](HXSavePanel& p) {
        p.setNameFieldStringValue("Export");
        p.okButton()->performClick();
    });
    // As a sheet the panel does not block; the handler gets the answer code.
    panel->beginSheetModalForWindow(window, [&](long code) { answer = code; });
    EXPECT_EQ(window->attachedSheet(), panel);
    // Runs the pending work once, so the appear handler fires and its OK click ends the sheet.
    HXRunLoop::main().runUntilDate(HXRunLoop::main().now());
    EXPECT_EQ(answer, HXModalResponseOK);
    // No required type is set, so the name stays Export.
    EXPECT_EQ(panel->filename(), folder + "/Export");
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST_F(SavePanelTest, OpenPanelListsWhatCanBeOpenedAndAnswersTheChoice)
{
    std::filesystem::create_directory(dir / "Movies" / "Inner");
    // c.MOV is listed under the allowed type mov, so extensions match in any case; b.txt is left
    // out, and the Movies folder is still listed.
    writeFile((dir / "c.MOV").string(), "movie");
    auto panel = HXOpenPanel::openPanel();
    panel->setDirectory(folder);
    panel->setAllowedFileTypes({ "mov" });
    EXPECT_EQ(panel->listedNames(), (std::vector<std::string> { "Movies", "a.mov", "c.MOV" }));
    // An open panel has no name to type, so its name field is hidden.
    EXPECT_TRUE(panel->nameField()->isHidden());
    HXOpenPanel* seen = nullptr;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        auto& open = static_cast<HXOpenPanel&>(p);
        seen = &open;
        open.selectListedNames({ "Movies" });
        open.ok();  // a folder that cannot be chosen is entered
        EXPECT_EQ(open.directory(), folder + "/Movies");
        open.setDirectory(folder);
        open.selectListedNames({ "a.mov", "c.MOV" });
        // With multiple selection allowed, both files are chosen; filenames follows the listing
        // order.
        open.ok();
    });
    panel->setAllowsMultipleSelection(true);
    EXPECT_EQ(panel->runModal(), HXModalResponseOK);
    EXPECT_EQ(seen, panel.get());
    EXPECT_EQ(panel->filenames(), (std::vector<std::string> { folder + "/a.mov", folder + "/c.MOV" }));

    // Folders only: nothing selected chooses the folder shown.
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        static_cast<HXOpenPanel&>(p).setDirectory(folder + "/Movies");
        p.ok();
    });
    EXPECT_EQ(panel->runModal(), HXModalResponseOK);
    EXPECT_EQ(panel->filenames(), (std::vector<std::string> { folder + "/Movies" }));
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) { p.cancel(); });
    EXPECT_EQ(panel->runModal(), HXModalResponseCancel);
    // A cancelled run leaves no filenames from the run before it.
    EXPECT_TRUE(panel->filenames().empty());
}

// The Open button is enabled only when there is something to open: a selected entry, the folder shown
// when folders may be chosen, or a typed path.
TEST_F(SavePanelTest, OpenPanelsButtonNeedsSomethingToOpen)
{
    struct Case {
        const char* name;
        bool folders;
        std::function<void(HXOpenPanel&)> act;
        bool enabled;
    };
    // act runs once the panel shows, and enabled is the OK button's state expected after it.
    const Case cases[] = {
        { "nothing selected", false, [](HXOpenPanel&) {}, false },
        { "a movie selected", false, [](HXOpenPanel& p) { p.selectListedNames({ "a.mov" }); }, true },
        { "selection gone with another folder", false,
            [&](HXOpenPanel& p) {
                // Moving to another folder drops the selection made in the old one.
                p.selectListedNames({ "a.mov" });
                p.setDirectory(folder + "/Movies");
            },
            false },
        { "folders may be chosen", true, [](HXOpenPanel&) {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = HXOpenPanel::openPanel();
        panel->setCanChooseDirectories(c.folders);
        panel->setAllowedFileTypes({ "mov" });
        panel->setDirectory(folder);
        std::optional<bool> enabled;
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
            auto& open = static_cast<HXOpenPanel&>(p);
            c.act(open);
            // Read before ok, because a working OK would end the run.
            enabled = open.okButton()->isEnabled();
            // With nothing to open, the button does nothing either.
            open.ok();
            // A disabled OK left the panel up, so it is cancelled for runModal to return.
            if (open.isVisible())
                open.cancel();
        });
        panel->runModal();
        // The handler must have run for the check below to mean anything.
        ASSERT_TRUE(enabled.has_value());
        EXPECT_EQ(*enabled, c.enabled);
    }
}

// A click on the Name header turns the order of the list round, folders still first; the header shows the
// order, and the selected entry stays selected.
TEST_F(SavePanelTest, TheNameHeaderSortsTheList)
{
    // c.mov and the Art folder give two folders and two files to sort.
    writeFile((dir / "c.mov").string(), "movie");
    std::filesystem::create_directory(dir / "Art");
    auto panel = HXOpenPanel::openPanel();
    panel->setAllowedFileTypes({ "mov" });
    panel->setDirectory(folder);
    std::vector<std::vector<std::string>> orders;
    std::vector<std::string> titles;
    std::vector<std::string> selected;
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        auto& open = static_cast<HXOpenPanel&>(p);
        auto window = std::static_pointer_cast<HXWindow>(open.shared_from_this());
        auto list = open.fileList();
        open.selectListedNames({ "a.mov" });
        // Records the order, the Name column's title and the selected entry before each of three
        // clicks, so the three states seen are the start, after one click, and after two.
        for (int click = 0; click < 3; ++click) {
            orders.push_back(open.listedNames());
            titles.push_back(list->tableColumnWithIdentifier("name")->title());
            selected.push_back(
                list->selectedRow() >= 0 ? open.listedNames()[size_t(list->selectedRow())] : "");
            auto header = list->headerView();
            HXRect b = header->bounds();
            // A click 30 points into the header at its middle height lands on the Name column.
            HXHeadlessWindowServer::postClick(window, basePoint(*header, { 30, HXMidY(b) }));
            app->processPendingEvents();
        }
        open.cancel();
    });
    panel->runModal();
    const std::vector<std::string> up { "Art", "Movies", "a.mov", "c.mov" };
    // Reversed, folders still come first: Movies before Art, then c.mov before a.mov.
    const std::vector<std::string> down { "Movies", "Art", "c.mov", "a.mov" };
    EXPECT_EQ(orders, (std::vector<std::vector<std::string>> { up, down, up }));
    EXPECT_EQ(titles, (std::vector<std::string> { "Name \u25B2", "Name \u25BC", "Name \u25B2" }));
    EXPECT_EQ(selected, (std::vector<std::string> { "a.mov", "a.mov", "a.mov" }));
}

// New Folder asks for the folder's name on the panel first; Cancel makes nothing, and a name that is taken
// or cannot be a folder's is refused with the reason, nothing made.
TEST_F(SavePanelTest, NewFolderAsksForTheName)
{
    struct Case {
        const char* name;
        const char* typed;
        long answer;
        std::string directory; // where the panel is afterwards
        const char* problem; // part of the refusal shown, if any
    };
    // answer picks the name question's button: the first makes the folder, the second cancels;
    // directory is what is added to folder once the run ends.
    const Case cases[] = {
        { "a name", "Clips", HXAlertFirstButtonReturn, "/Clips", nullptr },
        { "cancelled", "Unmade", HXAlertSecondButtonReturn, "", nullptr },
        { "a taken name", "Movies", HXAlertFirstButtonReturn, "", "already taken" },
        { "a slash", "a/b", HXAlertFirstButtonReturn, "", "cannot be used" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = HXSavePanel::savePanel();
        panel->setDirectory(folder);
        std::vector<std::string> asked;
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            asked.push_back(alert.messageText());
            EXPECT_EQ(alert.window()->sheetParent(), panel) << "asked on the panel";
            // Only the name question has a text field, filled with "untitled folder"; any other
            // alert is a refusal and is closed with its first button.
            if (auto field = std::dynamic_pointer_cast<HXTextField>(alert.accessoryView())) {
                EXPECT_EQ(field->stringValue(), "untitled folder");
                field->setStringValue(c.typed);
                alert.buttons().at(size_t(c.answer - HXAlertFirstButtonReturn))->performClick();
            } else {
                alert.buttons().front()->performClick();
            }
        });
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
            // Opens the name question on the panel.
            p.askForNewFolder();
            // Once the questions are answered.
            HXRunLoop::main().performAfterDelay(
                &c, 0.5, [&] { panel->cancel(); }, { HXModalPanelRunLoopMode });
        });
        panel->runModal();
        HXRunLoop::main().cancelPerformRequests(&c);
        HXAlert::setAlertDidAppearHandler(nullptr);
        ASSERT_GE(asked.size(), 1u);
        EXPECT_EQ(asked.front(), "New Folder");
        // Only a made folder is entered; in every other case the panel stays in folder.
        EXPECT_EQ(panel->directory(), folder + c.directory);
        if (c.problem) {
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_NE(asked.back().find(c.problem), std::string::npos) << asked.back();
        } else {
            EXPECT_EQ(asked.size(), 1u);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "Unmade"));
        EXPECT_FALSE(std::filesystem::exists(dir / "Movies 2"));
    }
}

// The delegate's refusal comes before the question whether to replace: a file that may not be written is
// never offered for replacing.
TEST_F(SavePanelTest, ARefusedNameIsNotOfferedForReplacing)
{
    auto panel = HXSavePanel::savePanel();
    panel->setDirectory(folder);
    auto vetting = std::make_shared<Vetting>();
    // The delegate refuses every name, here the existing a.mov.
    vetting->accept = false;
    panel->setPanelDelegate(vetting);
    int alerts = 0;
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        ++alerts;
        alert.buttons().at(0)->performClick();
    });
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
        p.setNameFieldStringValue("a.mov");
        p.ok();
        EXPECT_TRUE(p.isRunning());
        p.cancel();
    });
    EXPECT_EQ(panel->runModal(), HXModalResponseCancel);
    HXAlert::setAlertDidAppearHandler(nullptr);
    // No alert at all: the refusal came first, so the replace question was never asked.
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(vetting->asked, (std::vector<std::string> { folder + "/a.mov" }));
}

TEST_F(SavePanelTest, OpenPanelTakesATypedPath)
{
    std::filesystem::create_directories(dir / "Movies/Old");
    writeFile((dir / "Movies/Old/clip.mov").string(), "movie");
    EnvironmentGuard env;
    env.set("HOME", folder + "/Movies");
    auto panel = HXOpenPanel::openPanel();
    panel->setAllowedFileTypes({ "mov" });
    auto window = std::static_pointer_cast<HXWindow>(panel->shared_from_this());
    // Posts "l" with HXCommandKeyMask, the Ctrl+L of the case names.
    auto ctrlL = [&] { HXHeadlessWindowServer::postKey(window, "l", HXCommandKeyMask); };
    const struct {
        const char* name;
        std::string start; // the panel's folder before
        std::function<void()> open; // how the field comes up
        std::string typed; // then typed into it, then Return
        std::string directory; // the panel's folder afterwards
        std::string opened; // the file opened (empty: the panel stays)
        std::string said = {}; // what an alert on the panel says (empty: none)
    } cases[] = {
        { "Ctrl+L, a folder", folder, ctrlL, "Movies", folder + "/Movies", "" },
        { "\"/\" begins the path", folder, [&] { HXHeadlessWindowServer::postKey(window, "/"); },
            folder.substr(1) + "/Movies/Old", folder + "/Movies/Old", "" },
        { "\"~\" begins the path, of a file", folder, [&] { HXHeadlessWindowServer::postKey(window, "~"); },
            "/Old/clip.mov", "", folder + "/Movies/Old/clip.mov" },
        { "a file of another type", folder + "/Movies", ctrlL, "../b.txt", folder + "/Movies", "" },
        { "nothing there", folder, ctrlL, "nowhere", folder, "", "\u201Cnowhere\u201D does not exist." },
        { "no such folder", folder, ctrlL, "Movies/Gone/clip.mov", folder, "",
            "\u201Cclip.mov\u201D does not exist." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same panel is used by every case, starting each one in its own folder.
        ASSERT_TRUE(panel->setDirectory(c.start));
        std::string said;
        HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
            said = alert.messageText();
            alert.buttons().at(0)->performClick();
        });
        HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& p) {
            EXPECT_TRUE(p.locationField()->isHidden()) << "it shows only when asked for";
            EXPECT_EQ(p.firstResponder(), p.fileList()) << "the list has the keys";
            c.open();
            typeInto(p, c.typed, "\r");
            HXRunLoop::main().performAfterDelay(&c, 0.1, [&] {
                EXPECT_FALSE(p.locationField()->isHidden());
                EXPECT_EQ(p.directory(), c.directory);
                p.cancel();
            }, { HXModalPanelRunLoopMode });
        });
        long answer = panel->runModal();
        HXRunLoop::main().cancelPerformRequests(&c);
        HXAlert::setAlertDidAppearHandler(nullptr);
        EXPECT_EQ(said, c.said);
        // Only a case that opens a file ends with OK.
        EXPECT_EQ(answer, c.opened.empty() ? HXModalResponseCancel : HXModalResponseOK);
        if (!c.opened.empty()) {
            EXPECT_EQ(panel->filenames(), (std::vector<std::string> { c.opened }));
        }
    }
}

TEST_F(SavePanelTest, TypingSelectsAnEntryAndAFolderShowsFromItsTop)
{
    std::filesystem::create_directory(dir / "Zoo");
    // Forty files, clip10 to clip49, beside Zoo, which holds z10 to z49, so the list is long
    // enough to scroll.
    for (int i = 0; i < 40; ++i) {
        writeFile((dir / ("clip" + std::to_string(10 + i) + ".mov")).string(), "movie");
        writeFile((dir / "Zoo" / ("z" + std::to_string(10 + i) + ".mov")).string(), "movie");
    }
    auto panel = HXOpenPanel::openPanel();
    panel->setAllowedFileTypes({ "mov" });
    panel->setDirectory(folder);
    panel->makeKeyAndOrderFront();
    auto list = panel->fileList();
    panel->makeFirstResponder(list);
    auto window = std::static_pointer_cast<HXWindow>(panel->shared_from_this());
    auto scroll = std::dynamic_pointer_cast<HXScrollView>(list->superview()->superview());
    ASSERT_TRUE(scroll);
    auto top = [&] { return scroll->documentVisibleRect().origin.y; };
    auto selected = [&] {
        long row = list->selectedRow();
        return row < 0 ? std::string() : panel->listedNames().at(size_t(row));
    };
    // The keys of one second make one name, whatever their case; after a pause a new one begins.
    for (char c : std::string("CLIP3"))
        HXHeadlessWindowServer::postKey(window, std::string(1, c));
    app->processPendingEvents();
    // "CLIP3" matches clip30.mov, the first name starting with clip3 in any case.
    EXPECT_EQ(selected(), "clip30.mov");
    EXPECT_GT(top(), 0) << "scrolled to the entry";
    // Two seconds is past the one-second pause, so "z" starts a new name and selects Zoo.
    clock->advance(2);
    HXHeadlessWindowServer::postKey(window, "z");
    app->processPendingEvents();
    EXPECT_EQ(selected(), "Zoo");

    // A click of the wheel scrolls three rows.
    panel->setDirectory(folder);
    EXPECT_DOUBLE_EQ(top(), 0);
    // One row's step: the row height plus the spacing between rows.
    double row = list->rowHeight() + list->intercellSpacing().height;
    // One click of the wheel over the list; the top must then move by three rows.
    app->postEvent(
        HXEvent::scrollEvent(list->convertPointToView({ 20, 20 }, nullptr), 0, 0, panel->windowNumber(), 0, -1), false);
    app->processPendingEvents();
    EXPECT_DOUBLE_EQ(top(), 3 * row);
    // A folder entered from there shows from its top.
    ASSERT_TRUE(panel->openListedFolder("Zoo"));
    EXPECT_DOUBLE_EQ(top(), 0);
    panel->orderOut();
}
