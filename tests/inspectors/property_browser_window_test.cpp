// The properties window's table: its columns and what the user defaults keep of them, sorting, the row
// keys, which actions are allowed, and extracting tracks.
#include "property_test_support.h"
#include "test_support.h"

#include "document/movie_document.h"
#include "inspectors/property_browser_table_view.h"
#include "inspectors/property_columns.h"
#include "inspectors/property_inspector_browser.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/undo_manager.h"
#include "platform/basekit/url.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace movara::test::inspectors;

namespace {

// Collects the columns' identifiers in the order given, so whole column layouts can be compared as
// plain string lists.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<HXTableColumn>>& columns)
{
    std::vector<std::string> out;
    for (const auto& c : columns)
        out.push_back(c->identifier());
    return out;
}

// Each test gets a fresh headless window server, the shared application, emptied browser defaults,
// two logging pane classes and a movie with a video and a sound track. The table therefore has
// three rows: the movie, then the video track, then the sound track.
class PropertyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One screen: a 1280 by 800 frame, and a second rectangle 22 points less high.
        server = HXHeadlessWindowServer::install(
            { HXScreen(1, { { 0, 0 }, { 1280, 800 } }, { { 0, 0 }, { 1280, 778 } }) });
        app = HXApplication::sharedApplication();
        // With the key removed, a browser opened here starts from the bundle's column list, not
        // from settings an earlier test stored when its window closed.
        HXUserDefaults::standardUserDefaults().removeObjectForKey(MVPPropertyBrowserDefaultsKey);
        alpha = std::make_unique<LoggingPaneClass>("MVPAlphaPane", "A", log);
        // Beta's predicate accepts only tracks, so its tab is offered only for a track row, while
        // alpha's has no predicate.
        beta = std::make_unique<LoggingPaneClass>(
            "MVPBetaPane", "B", log, [](const MVPInspectedObject& o) { return o.isTrack(); });
        // The order given is the tab order: index 0 is alpha's pane ("A"), index 1 beta's ("B").
        MVPPropertyInspectorBrowser::setInspectorClasses({ alpha.get(), beta.get() });
        movie = movieWithTracks({ MVFourCC("vide"), MVFourCC("soun") });
        movie->setUndoManager(&undo);
        // Without grouping by event, the click and key tests below make their own groups around
        // each event, so one undo() reverts exactly what one click or key press did.
        undo.setGroupsByEvent(false);
    }

    void TearDown() override
    {
        // The browser goes first, while the movie still has its undo manager and the pane classes
        // are still registered.
        browser.reset();
        // setUndoManager was given the address of the fixture's own member, so the movie is
        // detached from it before that member is destroyed.
        movie->setUndoManager(nullptr);
        HXUserDefaults::standardUserDefaults().removeObjectForKey(MVPPropertyBrowserDefaultsKey);
        // The registered classes point into alpha and beta, which the fixture owns, so they are
        // unregistered before those are freed.
        MVPPropertyInspectorBrowser::setInspectorClasses({});
        HXDocumentController::setSharedDocumentController(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }

    // The browser is looked up for the movie and its window is shown; most tests open through
    // here.
    std::shared_ptr<MVPPropertyInspectorBrowser> open(const std::shared_ptr<MVMovie>& m)
    {
        auto b = MVPPropertyInspectorBrowser::browserForMovie(m);
        b->showWindow();
        return b;
    }

    // Finds the column menu's item for one column. Items whose represented object is not a column
    // pointer are skipped, because the pointer form of any_cast yields null for them. If nothing
    // matches the result is null, and the callers dereference it, so the identifier must exist.
    std::shared_ptr<HXMenuItem> columnItem(MVPPropertyInspectorBrowser& b, const std::string& identifier)
    {
        auto menu = b.menuForTableColumns();
        for (const auto& item : menu->itemArray()) {
            auto column = std::any_cast<std::shared_ptr<HXTableColumn>>(&item->representedObject());
            if (column && (*column)->identifier() == identifier)
                return item;
        }
        return nullptr;
    }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXApplication> app;
    HXUndoManager undo;
    PaneLog log;
    std::unique_ptr<LoggingPaneClass> alpha, beta;
    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<MVPPropertyInspectorBrowser> browser;
};

// All columns in the bundle's list are known to the browser, but only the seven named here are
// shown at first.
TEST_F(PropertyWindowTest, ColumnsComeFromTheBundlesListWithTheDefaultOnesShown)
{
    browser = open(movie);
    auto specs = MVPPropertyColumnsFromList(
        *HXPropertyList::readFromFile(HXBundle::mainBundle()->pathForResource("Columns", "plist")));
    ASSERT_FALSE(specs.empty());
    EXPECT_EQ(browser->columns().size(), specs.size());
    EXPECT_EQ(identifiers(browser->tableView()->tableColumns()),
        (std::vector<std::string> {
            "Name", "Enabled", "Type", "Language", "Start", "Duration", "DataSize" }));
    // The test movie has no file, so the title is the localized browser title formatted with the
    // localized untitled name.
    EXPECT_EQ(browser->window()->title(),
        HXString::format(HXLocalizedStringFromTable("browserTitle", "PropertyBrowser"),
            std::vector<std::string> { HXLocalizedStringFromTable("untitledMovie", "PropertyBrowser") }));
}

TEST_F(PropertyWindowTest, ColumnSpecsReadEveryDisplayKeyWithItsDefault)
{
    // Four entries: two full column specs, one dictionary without an Identifier, and a bare
    // string. Only the two with identifiers become specs.
    auto list = *HXPropertyList::fromXML(R"(<plist version="1.0"><array>
        <dict><key>Identifier</key><string>A</string><key>Key</key><string>k</string>
          <key>Sort Key</key><string>s</string>
          <key>Display Info</key><dict><key>Alignment</key><string>Right</string><key>Type</key><string>CheckBox</string>
          <key>Format</key><string>#,##0.00</string><key>Width</key><integer>40</integer><key>Editable</key><true/></dict></dict>
        <dict><key>Identifier</key><string>B</string><key>Key</key><string>k2</string>
          <key>Display Info</key><dict><key>Alignment</key><string>Justified</string><key>Type</key><string>Slider</string></dict></dict>
        <dict><key>Key</key><string>no identifier</string></dict>
        <string>not a column</string>
        </array></plist>)");
    auto specs = MVPPropertyColumnsFromList(list);
    ASSERT_EQ(specs.size(), 2u);
    // Each Display Info key is read when present. Where it is absent, the sort key falls back to
    // the key, alignment to natural, type to Default and editable to false.
    EXPECT_EQ(specs[0].sortKey, "s");
    EXPECT_EQ(specs[0].alignment, HXRightTextAlignment);
    EXPECT_EQ(specs[0].type, MVPPropertyColumn::Type::CheckBox);
    // Two digits follow the decimal point in "#,##0.00".
    EXPECT_EQ(MVPFractionDigitsOfFormat(specs[0].format), 2);
    EXPECT_EQ(specs[0].width, 40);
    EXPECT_TRUE(specs[0].editable);
    EXPECT_EQ(specs[1].sortKey, "k2") << "the sort key defaults to the key";
    EXPECT_EQ(specs[1].alignment, HXNaturalTextAlignment);
    EXPECT_EQ(specs[1].type, MVPPropertyColumn::Type::Default);
    EXPECT_FALSE(specs[1].editable);

    // Width: the larger of the title's width + 10 and the list's; the smaller is the minimum.
    auto narrow = MVPMakeTableColumn(specs[0], "A rather long column title");
    // The title plus 10 is wider than the listed 40, so the title sets the width and 40 becomes
    // the minimum.
    EXPECT_GT(narrow->width(), 40);
    EXPECT_EQ(narrow->minWidth(), 40);
    // Now the listed 400 is the larger value, so it becomes the width and the title's width plus
    // 10 becomes the minimum.
    specs[0].width = 400;
    auto wide = MVPMakeTableColumn(specs[0], "A rather long column title");
    EXPECT_EQ(wide->width(), 400);
    EXPECT_LT(wide->minWidth(), 400);
    // A CheckBox type gives the column the browser's own check box cell.
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPPropertyBrowserCheckBoxCell>(wide->dataCell()));
}

TEST_F(PropertyWindowTest, ACheckBoxShowsNothingForARowWithoutAValue)
{
    // With a value, the cell is enabled, opaque and on. With an empty property list, as for the
    // movie row, it is disabled and transparent, so no box is drawn.
    MVPPropertyBrowserCheckBoxCell cell;
    cell.setObjectValue(HXPropertyList(true));
    EXPECT_TRUE(cell.isEnabled());
    EXPECT_FALSE(cell.isTransparent());
    EXPECT_EQ(cell.state(), HXOnState);
    cell.setObjectValue(HXPropertyList());
    EXPECT_FALSE(cell.isEnabled());
    EXPECT_TRUE(cell.isTransparent());
}

TEST_F(PropertyWindowTest, TheUsersColumnsSortAndLastPaneSurviveTheWindow)
{
    browser = open(movie);
    auto table = browser->tableView();
    // Hiding Type leaves six of the seven default columns shown.
    browser->toggleTableColumn(*columnItem(*browser, "Type"));
    table->moveColumn(table->columnWithIdentifier("Start"), 0);
    table->tableColumnWithIdentifier("Name")->setWidth(222);
    browser->setSortDescriptors({ { "durationInSeconds", false } });
    // A track row is selected so that beta's pane is offered as the tab at index 1.
    table->selectRow(1);
    browser->tabView()->selectTabViewItemAtIndex(1);
    ASSERT_EQ(browser->lastFactory(), beta.get());
    // Closing the window is what writes the settings into the user defaults.
    browser->window()->performClose();

    auto stored = HXPropertyList(
        HXUserDefaults::standardUserDefaults().dictionaryForKey(MVPPropertyBrowserDefaultsKey));
    EXPECT_EQ(stored["Last Factory"].stringValue(), "MVPBetaPane");
    EXPECT_EQ(stored["Ordered Columns"][0].stringValue(), "Start");
    // Ordered Columns lists every column in the browser, shown or hidden.
    EXPECT_EQ(stored["Ordered Columns"].count(), browser->columns().size())
        << "hidden columns keep their place";
    EXPECT_EQ(stored["Visible Columns"].count(), 6u);
    EXPECT_DOUBLE_EQ(stored["Column Widths"]["Name"].realValue(), 222);
    EXPECT_EQ(stored["Sort Descriptors"][0]["key"].stringValue(), "durationInSeconds");
    // The frame is stored as a string in the "{{x, y}, {w, h}}" form that the next test writes by
    // hand.
    EXPECT_TRUE(stored["Frame"].isString());

    // A different movie with a single sound track: the settings belong to the browser window, not
    // to one movie.
    auto other = movieWithTracks({ MVFourCC("soun") });
    auto second = open(other);
    EXPECT_EQ(identifiers(second->tableView()->tableColumns()),
        (std::vector<std::string> { "Start", "Name", "Enabled", "Language", "Duration", "DataSize" }));
    EXPECT_EQ(identifiers(second->columns()), identifiers(browser->columns()))
        << "the full order, hidden ones too";
    EXPECT_DOUBLE_EQ(second->tableView()->tableColumnWithIdentifier("Name")->width(), 222);
    EXPECT_EQ(second->sortDescriptors(), (std::vector<MVPSortDescriptor> { { "durationInSeconds", false } }));
    EXPECT_EQ(second->lastFactory(), beta.get());
    // Panes follow the selection, so the only track (row 1) is selected before the tab is checked.
    second->tableView()->selectRow(1);
    ASSERT_TRUE(second->tabView()->selectedTabViewItem());
    EXPECT_EQ(second->tabView()->selectedTabViewItem()->label(), "B") << "the last pane opens again";
}

TEST_F(PropertyWindowTest, ASavedFrameSmallerThanTheWindowIsEnlargedInPlace)
{
    // The frame saved here, 100 by 50, is far below the window's size.
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList::Dictionary { { "Frame", std::string("{{10, 20}, {100, 50}}") } },
        MVPPropertyBrowserDefaultsKey);
    browser = open(movie);
    HXRect frame = browser->window()->frame();
    // The saved origin is kept, and the size is grown past 500 by 300.
    EXPECT_EQ(frame.origin, (HXPoint { 10, 20 }));
    EXPECT_GT(frame.size.width, 500);
    EXPECT_GT(frame.size.height, 300);
}

TEST_F(PropertyWindowTest, TheLastShownColumnStaysAndAHiddenOneComesBackInItsPlace)
{
    browser = open(movie);
    auto table = browser->tableView();
    auto type = columnItem(*browser, "Type");
    browser->toggleTableColumn(*type);
    EXPECT_EQ(table->columnWithIdentifier("Type"), -1);
    // A hidden column's item still validates, because it can be shown again.
    EXPECT_TRUE(browser->validateMenuItem(*type));
    EXPECT_EQ(type->state(), 0);
    browser->toggleTableColumn(*type);
    EXPECT_EQ(table->columnWithIdentifier("Type"), 2) << "back between Enabled and Start";
    // Toggling does not update the check mark; the next validation sets it to 1.
    EXPECT_EQ(type->state(), 0);
    browser->validateMenuItem(*type);
    EXPECT_EQ(type->state(), 1);

    // The identifiers are copied before the loop, because each toggle changes the table's column
    // list.
    for (const std::string& id : identifiers(table->tableColumns()))
        if (id != "Name")
            browser->toggleTableColumn(*columnItem(*browser, id));
    ASSERT_EQ(table->numberOfColumns(), 1);
    auto name = columnItem(*browser, "Name");
    // With only Name left, validation refuses its item, and toggling it anyway changes nothing.
    EXPECT_FALSE(browser->validateMenuItem(*name)) << "the last shown column cannot be hidden";
    browser->toggleTableColumn(*name);
    EXPECT_EQ(table->numberOfColumns(), 1);
}

TEST_F(PropertyWindowTest, HeaderClicksSortTheRowsAndTheMovieRowMoves)
{
    movie = MVMovie::movie();
    movie->setUndoManager(&undo);
    // The video track's edit lasts 600 and the sound track's 1200, so sorting by duration can tell
    // them apart.
    movie->newTrack(MVFourCC("vide"), 600, 320, 240)->setEdits({ { 600, 0, 0x10000 } });
    movie->newTrack(MVFourCC("soun"), 600)->setEdits({ { 1200, 0, 0x10000 } });
    browser = open(movie);
    auto table = browser->tableView();
    // Row 2 is the sound track, which the sort must keep selected wherever it moves.
    table->selectRow(2);
    auto sound = MVPInspectedObject(movie->tracks()[1]);
    auto duration = table->tableColumnWithIdentifier("Duration");
    // The first click sorts ascending and the second reverses the order. Both times the movie row
    // is sorted among the tracks instead of staying at the top.
    browser->didClickTableColumn(*table, duration.get());
    EXPECT_EQ(browser->objects(),
        (std::vector<MVPInspectedObject> { movie->tracks()[0], movie, movie->tracks()[1] }));
    browser->didClickTableColumn(*table, duration.get());
    EXPECT_EQ(browser->objects(),
        (std::vector<MVPInspectedObject> { movie, movie->tracks()[1], movie->tracks()[0] }));
    EXPECT_EQ(table->selectedRowIndexes(), (HXIndexSet { 1 })) << "the sound track stays selected";
    EXPECT_EQ(browser->inspectedObjects().front(), sound);
}

TEST_F(PropertyWindowTest, TableKeysMoveAndExtendTheSelection)
{
    // Each case starts from the rows in before, sends one command and expects the rows in after.
    // With three rows, moves stop at 0 and at 2.
    struct Case {
        const char* command;
        HXIndexSet before, after;
    };
    const Case cases[] = {
        { "moveUp:", { 1 }, { 0 } },
        { "moveUp:", { 0 }, { 0 } },
        { "moveDown:", { 1 }, { 2 } },
        { "moveDown:", { 2 }, { 2 } },
        { "moveUpAndModifySelection:", { 1 }, { 0, 1 } },
        { "moveDownAndModifySelection:", { 1 }, { 1, 2 } },
        { "moveToBeginningOfDocument:", { 2 }, { 0 } },
        { "moveToBeginningOfDocumentAndModifySelection:", { 2 }, { 0, 1, 2 } },
        { "moveToEndOfDocument:", { 0 }, { 2 } },
        { "moveToEndOfDocumentAndModifySelection:", { 1 }, { 1, 2 } },
        { "centerSelectionInVisibleArea:", { 1 }, { 1 } },
    };
    browser = open(movie);
    auto table = browser->tableView();
    for (const Case& c : cases) {
        // The trace names the command and the first row it started from.
        SCOPED_TRACE(std::string(c.command) + " from row " + std::to_string(*c.before.begin()));
        table->selectRowIndexes(c.before, false);
        table->doCommandBySelector(c.command);
        EXPECT_EQ(table->selectedRowIndexes(), c.after);
    }
    table->selectRow(2);
    // Row 2 is the sound track; the movie started with two tracks.
    table->doCommandBySelector("deleteBackward:");
    EXPECT_EQ(movie->tracks().size(), 1u) << "the delete keys delete the selected tracks";
}

TEST_F(PropertyWindowTest, DeleteAndExtractNeedATrackOfAnEditableMovie)
{
    // One selected track is enough: the movie row alongside a track is allowed, but the movie row
    // alone or a movie that cannot be edited is not.
    struct Case {
        const char* what;
        HXIndexSet rows;
        bool editable;
        bool allowed;
    };
    const Case cases[] = {
        { "the movie alone", { 0 }, true, false },
        { "a track", { 1 }, true, true },
        { "the movie and a track", { 0, 2 }, true, true },
        { "a track of a movie that cannot be edited", { 1 }, false, false },
    };
    browser = open(movie);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        movie->setEditable(c.editable);
        browser->tableView()->selectRowIndexes(c.rows, false);
        // Each menu item is built only with its action, so it is validated by the action alone;
        // the delete button must agree with it.
        for (const char* action : { "deleteSelectedTracks:", "extractSelectedTracks:", "delete:" })
            EXPECT_EQ(browser->validateUserInterfaceItem(HXMenuItem("", action, "")), c.allowed) << action;
        EXPECT_EQ(browser->deleteButton()->isEnabled(), c.allowed);
    }
    // The direct call below checks that the action itself keeps the rule, not only its validation.
    movie->setEditable(false);
    browser->tableView()->selectRow(1);
    browser->deleteSelectedTracks();
    EXPECT_EQ(movie->tracks().size(), 2u) << "a key press cannot get round the rule";
}

TEST_F(PropertyWindowTest, AfterDeletingTracksTheMovieRowIsSelectedAndInspected)
{
    // Whichever tracks go (the last row, a middle one), the movie row is selected and its panes shown.
    for (long row : { long(movie->tracks().size()), 1L }) {
        SCOPED_TRACE(row);
        browser = open(movie);
        browser->tableView()->selectRow(row);
        // A single selected row means a single inspected object before the delete.
        ASSERT_EQ(browser->inspectedObjects().size(), 1u);
        size_t before = movie->tracks().size();
        browser->deleteSelectedTracks();
        ASSERT_EQ(movie->tracks().size(), before - 1);
        EXPECT_EQ(browser->tableView()->selectedRowIndexes(), HXIndexSet { 0 });
        ASSERT_EQ(browser->inspectedObjects().size(), 1u);
        EXPECT_TRUE(browser->inspectedObjects().front().isMovie());
        browser->close();
    }
}

TEST_F(PropertyWindowTest, BeforeASaveTheShownPaneIsStoppedAndStartedAgain)
{
    // What a pane sets only while it is shown (the audio pane's solo) ends before the document is saved
    // or closed; a window not shown has nothing to end.
    browser = open(movie);
    ASSERT_TRUE(browser->activeInspector());
    log.clear();
    EXPECT_TRUE(browser->commitEditing());
    ASSERT_EQ(log.size(), 2u);
    // rfind from position 0 only matches at the start, so this checks that the entry begins with
    // "stop ".
    EXPECT_EQ(log[0].rfind("stop ", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("start ", 0), 0u) << log[1];
    browser->close();
    log.clear();
    // After close no pane is shown, so committing still succeeds but logs nothing.
    EXPECT_TRUE(browser->commitEditing());
    EXPECT_TRUE(log.empty());
}

TEST_F(PropertyWindowTest, ExtractingTracksOpensANewMovieWithOnlyThem)
{
    // Extraction opens a new document, so a document controller must be set.
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    // A text item in the movie's user data lets each case see whether the movie's metadata went
    // along with the track.
    MVUserDataSetText(movie->userData(), 0xA96E616D, "Holiday");
    browser = open(movie);
    struct Case {
        const char* what;
        HXIndexSet rows;
        bool keepsMetadata;
    };
    for (const Case& c :
        { Case { "a track alone", { 2 }, false }, Case { "with the movie row", { 0, 2 }, true } }) {
        SCOPED_TRACE(c.what);
        auto controller = HXDocumentController::sharedDocumentController();
        size_t before = controller->documents().size();
        browser->tableView()->selectRowIndexes(c.rows, false);
        browser->extractSelectedTracks();
        ASSERT_EQ(controller->documents().size(), before + 1);
        auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(controller->documents().back());
        ASSERT_TRUE(doc && doc->movie());
        ASSERT_EQ(doc->movie()->tracks().size(), 1u);
        // The sound track is the movie's second track, shown on row 2.
        EXPECT_EQ(doc->movie()->tracks()[0]->trackID(), movie->tracks()[1]->trackID());
        EXPECT_EQ(MVUserDataGetText(doc->movie()->userData(), 0xA96E616D).has_value(), c.keepsMetadata);
        EXPECT_TRUE(doc->isDocumentEdited()) << "a new, unsaved movie";
        EXPECT_EQ(movie->tracks().size(), 2u) << "the original keeps its tracks";
        doc->close();
    }
}

TEST_F(PropertyWindowTest, ClickingADecodedBoxSwitchesTheTrackWithUndo)
{
    browser = open(movie);
    auto table = browser->tableView();
    // The Enabled column's cells hold each row's box; the movie row shows none.
    long column = table->columnWithIdentifier("Enabled");
    ASSERT_GE(column, 0);
    auto click = [&](long row) {
        HXRect cell = table->frameOfCellAtColumn(column, row);
        HXPoint centre { cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2 };
        // The cell's centre is converted into the window's coordinates, which postClick takes.
        HXPoint inWindow = table->convertPointToView(centre, nullptr);
        undo.beginUndoGrouping();
        HXHeadlessWindowServer::postClick(browser->window(), inWindow);
        // The click is handled only once the pending events are processed, and that happens inside
        // the undo group opened just before.
        app->processPendingEvents();
        undo.endUndoGrouping();
    };
    // Row 1 is the video track, the movie's first track.
    click(1);
    EXPECT_FALSE(movie->tracks()[0]->isEnabled());
    EXPECT_TRUE(movie->tracks()[1]->isEnabled());
    undo.undo();
    EXPECT_TRUE(movie->tracks()[0]->isEnabled());
    click(0);
    // A click on row 0 leaves the undo manager with nothing to undo.
    EXPECT_FALSE(undo.canUndo()) << "the movie row has no box: nothing changed";
    EXPECT_TRUE(movie->tracks()[0]->isEnabled());
    EXPECT_TRUE(movie->tracks()[1]->isEnabled());
}

TEST_F(PropertyWindowTest, SpaceSwitchesTheSelectedTracksBoxWithUndo)
{
    browser = open(movie);
    auto table = browser->tableView();
    auto window = browser->window();
    // The table must be first responder for the posted Space key to reach it.
    window->makeFirstResponder(table);
    auto space = [&](const HXIndexSet& rows) {
        table->selectRowIndexes(rows, false);
        undo.beginUndoGrouping();
        HXHeadlessWindowServer::postKey(window, " ");
        app->processPendingEvents();
        undo.endUndoGrouping();
    };
    space({ 1 });
    EXPECT_FALSE(movie->tracks()[0]->isEnabled());
    EXPECT_TRUE(movie->tracks()[1]->isEnabled());
    space({ 1 });
    EXPECT_TRUE(movie->tracks()[0]->isEnabled()) << "Space again switches it back";
    // Both selected tracks are switched in one group, so the single undo below restores both.
    space({ 1, 2 });
    EXPECT_FALSE(movie->tracks()[0]->isEnabled());
    EXPECT_FALSE(movie->tracks()[1]->isEnabled());
    undo.undo();
    EXPECT_TRUE(movie->tracks()[0]->isEnabled());
    EXPECT_TRUE(movie->tracks()[1]->isEnabled());
    // With only the movie row selected, Space has nothing to switch.
    space({ 0 });
    EXPECT_TRUE(movie->tracks()[0]->isEnabled()) << "the movie row has no box: nothing changed";
    EXPECT_TRUE(movie->tracks()[1]->isEnabled());
}

TEST_F(PropertyWindowTest, AMovieThatCannotBeSavedYetShowsItsPaneDisabled)
{
    // Still loading from a loopback port nobody listens on: not playable, so not savable.
    auto loading = MVMovie::movieWithURL(*HXURL::URLWithString("http://127.0.0.1:9/none.mov"), nullptr);
    ASSERT_TRUE(loading);
    // The movie must still be short of playable when the browser opens, or the pane would not be
    // disabled.
    ASSERT_LT(loading->loadState(), MVMovieLoadStatePlayable);
    browser = open(loading);
    // last holds the pane alpha made most recently; it is weak, so lock() tells whether the pane
    // still exists.
    auto pane = alpha->last.lock();
    ASSERT_TRUE(pane) << "the pane still opens";
    EXPECT_FALSE(pane->button()->isEnabled()) << "but its controls are disabled";
    auto name = browser->tableView()->tableColumnWithIdentifier("Name");
    // Row 0, the movie's name, cannot be edited either.
    EXPECT_FALSE(browser->shouldEditTableColumn(*browser->tableView(), name.get(), 0));
    browser.reset();
}

TEST_F(PropertyWindowTest, WhileKeyTheWindowLendsItsColumnMenuToTheMainMenu)
{
    auto main = std::make_shared<HXMenu>("Main");
    // Each top menu gets a submenu holding one existing item, so the test can count what the
    // browser adds and takes away.
    for (const char* title : { "App", "File", "Edit", "View", "Window" }) {
        auto item = std::make_shared<HXMenuItem>(title, HXSelector(), "");
        item->setSubmenu(std::make_shared<HXMenu>(title));
        item->submenu()->addItem(std::make_shared<HXMenuItem>("Existing", "noop:", ""));
        main->addItem(item);
    }
    app->setMainMenu(main);
    // View is at index 3 of App, File, Edit, View, Window.
    auto view = main->itemAtIndex(3)->submenu();
    browser = open(movie);
    ASSERT_TRUE(browser->window()->isKeyWindow());
    // While the window is key, View holds its existing item, a separator and the columns item,
    // which has one entry for every column.
    ASSERT_EQ(view->numberOfItems(), 3);
    EXPECT_TRUE(view->itemAtIndex(1)->isSeparatorItem());
    auto columns = view->itemAtIndex(2);
    EXPECT_EQ(columns->tag(), MVPColumnMenuItemTag);
    ASSERT_TRUE(columns->submenu());
    EXPECT_EQ(size_t(columns->submenu()->numberOfItems()), browser->columns().size());

    browser->window()->resignKeyWindow();
    EXPECT_EQ(view->numberOfItems(), 1) << "taken away when the window stops being key";
    // The settings are written when the window stops being key, not only when it closes.
    EXPECT_TRUE(HXUserDefaults::standardUserDefaults()
                    .dictionaryForKey(MVPPropertyBrowserDefaultsKey)
                    .count("Ordered Columns"))
        << "and the settings are kept";
}

} // namespace

// A movie extracted from a file plays and saves from that file as it was, though the file is renamed
// afterwards (with or without the source movie still open).
TEST_F(PropertyWindowTest, AnExtractedMovieSavesAfterItsSourceFileIsRenamed)
{
    // ffmpeg makes the source file and ffprobe checks the saved one.
    if (!movara::test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    HXDocumentController::setSharedDocumentController(std::make_shared<HXDocumentController>());
    movara::test::TempDir dir;
    const auto source = dir / "source.mov";
    // Writes one second of a 64 by 48 test pattern at 10 frames a second, as mpeg4, together with
    // sine audio as 16-bit PCM.
    ASSERT_EQ(movara::test::runCommand(
                  { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v",
                      "mpeg4", "-c:a", "pcm_s16le", source.string() })
                  .status,
        0);
    HXError error;
    auto fromFile = MVMovie::movieWithFile(source.string(), &error);
    ASSERT_TRUE(fromFile) << error.localizedDescription();
    browser = open(fromFile);
    // Row 1 is the file's first track, the video the ffprobe check below expects.
    browser->tableView()->selectRowIndexes(HXIndexSet { 1 }, false);
    auto controller = HXDocumentController::sharedDocumentController();
    browser->extractSelectedTracks();
    auto doc = std::dynamic_pointer_cast<MVPMovieDocument>(controller->documents().back());
    ASSERT_TRUE(doc && doc->movie());
    // The source is renamed only after extraction, so the save must still find the media data the
    // extracted movie refers to.
    std::filesystem::rename(source, dir / "renamed.mov");
    const auto saved = dir / "extracted.mov";
    // Flattening writes the media into the saved file itself.
    EXPECT_TRUE(doc->movie()->writeToFile(saved.string(), { { MVMovieFlatten, true } }, &error))
        << error.localizedDescription();
    auto probed = movara::test::runCommand({ "ffprobe", "-v", "error", "-count_frames", "-show_entries",
        "stream=codec_type,nb_read_frames", "-of", "csv=p=0", saved.string() });
    // One stream, video, with all ten frames (10 a second for one second) read back.
    EXPECT_EQ(probed.output, "video,10\n");
    doc->close();
}
