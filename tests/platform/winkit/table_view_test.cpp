// Tables: data source and delegate, selection by mouse and keys, editing in place, columns that move
// and resize (kept in the user's defaults), and row drag and drop.
#include "controls_fixture.h"

#include "platform/basekit/timer.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/winkit/number_formatter.h"
#include "platform/winkit/pasteboard.h"
#include "platform/winkit/pop_up_button_cell.h"
#include "platform/winkit/table_header_view.h"
#include "platform/winkit/table_view.h"
#include "platform/winkit/text_field.h"

namespace {

// Tracks as rows: a name and a number of frames.
class Tracks : public HXTableViewDataSource, public HXTableViewDelegate {
public:
    // Five tracks. A row number is an index into this vector, and the pair holds what the name
    // column and every other column show.
    std::vector<std::pair<std::string, int64_t>> rows { { "Video", 250 }, { "Sound", 0 }, { "Text", 12 }, { "Chapters", 3 }, { "Timecode", 1 } };
    std::vector<std::string> log;
    // -1 matches no row, so nothing is refused until a row number is set.
    long refuseRow = -1;
    // While set, the delegate refuses editing of every cell.
    bool refuseEditing = false;

    long numberOfRowsInTableView(HXTableView&) override { return long(rows.size()); }
    // Only the column named "name" gets the string; any other identifier, such as "frames", gets
    // the number.
    HXPropertyList objectValueForTableColumn(HXTableView&, HXTableColumn* column, long row) override
    {
        auto& r = rows.at(size_t(row));
        return column->identifier() == "name" ? HXPropertyList(r.first) : HXPropertyList(r.second);
    }
    void setObjectValue(HXTableView&, const HXPropertyList& value, HXTableColumn* column, long row) override
    {
        // Logs "set <column> <row>", for example "set frames 2", which the pop-up check looks for.
        log.push_back("set " + column->identifier() + " " + std::to_string(row));
        if (column->identifier() == "name")
            rows.at(size_t(row)).first = value.stringValue();
        else
            rows.at(size_t(row)).second = value.integerValue();
    }
    // Puts the dragged rows' indexes on the pasteboard under "test.rows" as an array of integers,
    // which acceptDrop reads back.
    bool writeRowsWithIndexes(HXTableView&, const HXIndexSet& which, HXPasteboard& pasteboard) override
    {
        HXPropertyList::Array list;
        for (long r : which)
            list.push_back(HXPropertyList(int64_t(r)));
        pasteboard.declareTypes({ "test.rows" }, nullptr);
        return pasteboard.setPropertyList(HXPropertyList(list), "test.rows");
    }
    unsigned validateDrop(HXTableView&, HXDraggingInfo&, long, HXTableViewDropOperation operation) override
    {
        // Only a drop between rows is taken, as a move; a drop onto a row gets no operation.
        return operation == HXTableViewDropAbove ? HXDragOperationMove : HXDragOperationNone;
    }
    bool acceptDrop(HXTableView&, HXDraggingInfo& info, long row, HXTableViewDropOperation) override
    {
        auto list = info.draggingPasteboard()->propertyListForType("test.rows");
        // Without "test.rows" on the pasteboard, the drop is refused and the rows stay as they
        // are.
        if (!list)
            return false;
        // Move the dragged rows to `row`, keeping their order.
        std::vector<std::pair<std::string, int64_t>> moved, rest;
        // Each dragged row above the target moves the insertion point up one once it is taken out.
        // Dragging row 0 to row 3: rest is Sound, Text, Chapters, Timecode, insertAt is 3 − 1 = 2,
        // giving Sound, Text, Video, Chapters, Timecode.
        long insertAt = row;
        for (long i = 0; i < long(rows.size()); ++i) {
            bool dragged = false;
            for (const auto& v : list->arrayValue())
                dragged = dragged || v.integerValue() == i;
            (dragged ? moved : rest).push_back(rows[size_t(i)]);
            if (dragged && i < row)
                --insertAt;
        }
        rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
        rows = rest;
        log.push_back("drop " + std::to_string(row));
        return true;
    }
    bool shouldSelectRow(HXTableView&, long row) override { return row != refuseRow; }
    bool shouldEditTableColumn(HXTableView&, HXTableColumn*, long) override { return !refuseEditing; }
    // Each selection change is logged as "selection".
    void tableViewSelectionDidChange(HXTableView&) override { log.push_back("selection"); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const auto& r : rows)
            n.push_back(r.first);
        return n;
    }
};

}  // namespace

class TableViewTest : public ControlsTest {
protected:
    // Builds a 280-point table with two 120-point columns inside a scroll view, with Tracks as
    // both data source and delegate. The frames cell's number formatter turns typed text into an
    // integer and refuses text that is not a number. A single click sends hit: and a double click
    // sends open: to the fixture's target.
    void SetUp() override
    {
        ControlsTest::SetUp();
        tracks = std::make_shared<Tracks>();
        scroll = std::make_shared<HXScrollView>(HXMakeRect(10, 10, 300, 200));
        window->contentView()->addSubview(scroll);
        table = std::make_shared<HXTableView>(HXMakeRect(0, 0, 280, 100));
        for (const char* id : { "name", "frames" }) {
            auto column = std::make_shared<HXTableColumn>(id);
            column->setTitle(id);
            column->setWidth(120);
            table->addTableColumn(column);
        }
        table->tableColumnWithIdentifier("frames")->dataCell()->setFormatter(std::make_shared<HXNumberFormatter>());
        scroll->setDocumentView(table);
        table->setDataSource(tracks);
        table->setDelegate(tracks);
        table->setTarget(target);
        table->setAction("hit:");
        table->setDoubleAction("open:");
        target->setActionHandler("open:", [this](HXObject*) { target->log.push_back("open:"); });
    }
    // The middle of a cell, in base coordinates.
    HXPoint cellPoint(long column, long row)
    {
        // Middle of the cell at that column and row, converted to base coordinates for posting
        // mouse events.
        HXRect r = table->frameOfCellAtColumn(column, row);
        return basePoint(*table, { HXMidX(r), HXMidY(r) });
    }
    // Posts a down and an up at the same point and then dispatches them. A clickCount of 2 makes
    // the pair a double click.
    void clickRow(long row, uint32_t modifiers = 0, int clickCount = 1)
    {
        HXPoint p = cellPoint(0, row);
        HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, p, modifiers, clickCount);
        HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, p, modifiers, clickCount);
        app->processPendingEvents();
    }
    // Copies the selected indexes, in the index set's order, into a vector for EXPECT_EQ.
    std::vector<long> selection() const { return { table->selectedRowIndexes().begin(), table->selectedRowIndexes().end() }; }

    std::shared_ptr<Tracks> tracks;
    std::shared_ptr<HXScrollView> scroll;
    std::shared_ptr<HXTableView> table;
};

TEST_F(TableViewTest, RowsComeFromTheDataSourceAndTheTableFillsTheScrollView)
{
    EXPECT_EQ(table->numberOfRows(), 5);
    // Rows are 20 points tall from y = 0, so row 4 spans 80 to 100. y = 101 lies below the five
    // rows and finds none.
    EXPECT_EQ(table->rowAtPoint({ 5, 0 }), 0);
    EXPECT_EQ(table->rowAtPoint({ 5, 4 * 20 + 19.9 }), 4);
    EXPECT_EQ(table->rowAtPoint({ 5, 5 * 20 + 1 }), -1);
    // x = 130 is past the first 120-point column, so it is in column 1; x = 400 is past both.
    EXPECT_EQ(table->columnAtPoint({ 130, 5 }), 1);
    EXPECT_EQ(table->columnAtPoint({ 400, 5 }), -1);
    EXPECT_GE(table->frame().size.height, scroll->contentSize().height);
    EXPECT_EQ(scroll->contentView()->documentView(), table);
    EXPECT_EQ(table->headerView()->superview(), scroll);
    // With 40 rows at 20 points, the table grows to 800 points and needs a vertical scroller.
    tracks->rows.resize(40, { "More", 1 });
    table->reloadData();
    EXPECT_EQ(table->frame().size.height, 40 * 20);
    EXPECT_FALSE(scroll->verticalScroller()->isHidden());
    table->scrollRowToVisible(39);
    EXPECT_TRUE(HXContainsRect(scroll->documentVisibleRect(), table->rectOfRow(39)));
    window->display();  // every row draws without trouble
}

TEST_F(TableViewTest, ClicksAndModifiersSelectRows)
{
    struct Step {
        long row;
        uint32_t modifiers;
        std::vector<long> selected;
    };
    // Shift extends from the last clicked row, 1, to 3. Command toggles 2 off and then 4 on. A
    // plain click replaces the whole selection.
    const Step steps[] = {
        { 1, 0, { 1 } },
        { 3, HXShiftKeyMask, { 1, 2, 3 } },
        { 2, HXCommandKeyMask, { 1, 3 } },
        { 4, HXCommandKeyMask, { 1, 3, 4 } },
        { 0, 0, { 0 } },
    };
    for (const auto& s : steps) {
        clickRow(s.row, s.modifiers);
        EXPECT_EQ(selection(), s.selected) << "click on " << s.row;
    }
    // Each of the five clicks sends the single action once.
    EXPECT_EQ(target->count(), 5u);
    // The delegate may refuse a row; a click below the rows clears the selection.
    tracks->refuseRow = 2;
    // A click on the refused row keeps the selection as it was.
    clickRow(2);
    EXPECT_EQ(selection(), (std::vector<long> { 0 }));
    // y = 150 lies below the last row, which ends at 100, so nothing is hit and the selection
    // clears.
    click(basePoint(*table, { 10, 150 }));
    EXPECT_TRUE(selection().empty());
    table->setAllowsMultipleSelection(false);
    // Without multiple selection, asking for two rows leaves only one selected.
    table->selectRowIndexes({ 1, 3 }, false);
    EXPECT_EQ(selection().size(), 1u);
}

TEST_F(TableViewTest, ArrowKeysMoveAndExtendTheSelection)
{
    ASSERT_TRUE(window->makeFirstResponder(table));
    struct Step {
        char32_t key;
        uint32_t modifiers;
        std::vector<long> selected;
    };
    // Down with nothing selected picks row 0. Shift+Up shrinks the range made by Shift+Down. End
    // and Home jump to the ends, and Down at the bottom or Up at the top stays put.
    const Step steps[] = {
        { HXDownArrowFunctionKey, 0, { 0 } },
        { HXDownArrowFunctionKey, 0, { 1 } },
        { HXDownArrowFunctionKey, HXShiftKeyMask, { 1, 2 } },
        { HXDownArrowFunctionKey, HXShiftKeyMask, { 1, 2, 3 } },
        { HXUpArrowFunctionKey, HXShiftKeyMask, { 1, 2 } },
        { HXEndFunctionKey, 0, { 4 } },
        { HXDownArrowFunctionKey, 0, { 4 } },
        { HXHomeFunctionKey, 0, { 0 } },
        { HXUpArrowFunctionKey, 0, { 0 } },
    };
    for (const auto& s : steps) {
        key(functionKey(s.key), s.modifiers);
        EXPECT_EQ(selection(), s.selected);
    }
    // Commands the table does not know go up the responder chain.
    auto responder = std::make_shared<HXResponder>();
    int deleted = 0;
    responder->setActionHandler("deleteBackward:", [&](HXObject*) { ++deleted; });
    table->setNextResponder(responder);
    // The DEL character is the delete key. The table does not handle it, so deleteBackward:
    // reaches the next responder.
    key("\x7f");
    EXPECT_EQ(deleted, 1);
}

TEST_F(TableViewTest, TabAndShiftTabLeaveTheListForTheControlsBesideIt)
{
    // A list with a field below it, as in the properties window: Tab goes on to the field and back.
    auto field = std::make_shared<HXTextField>(HXMakeRect(10, 230, 200, 22));
    window->contentView()->addSubview(field);
    ASSERT_TRUE(window->makeFirstResponder(table));
    key("\t");
    EXPECT_NE(window->firstResponder().get(), table.get()) << "Tab stayed in the list";
    // The focus may be the field itself or an editor placed inside it, so both count.
    auto* editor = dynamic_cast<HXView*>(window->firstResponder().get());
    EXPECT_TRUE(editor && (editor == field.get() || editor->isDescendantOf(*field))) << "Tab went to the field";
    window->makeFirstResponder(table);
    key("\t", HXShiftKeyMask);
    EXPECT_NE(window->firstResponder().get(), table.get()) << "Shift+Tab stayed in the list";
}

TEST_F(TableViewTest, DoubleClickEditsInPlaceAndReturnCommits)
{
    // The row is selected first, so the double click below lands on a selected row.
    clickRow(1);
    HXPoint p = cellPoint(0, 1);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, p, 0, 2);
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, p, 0, 2);
    app->processPendingEvents();
    ASSERT_EQ(table->editedRow(), 1);
    EXPECT_EQ(table->editedColumn(), 0);
    auto editor = table->currentEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->string(), "Sound");
    // The editor opens with all five letters of "Sound" selected, so typing replaces them.
    EXPECT_EQ(editor->selectedRange(), (HXRange { 0, 5 }));
    for (char c : std::string("Audio"))
        key(std::string(1, c));
    key("\t");  // commits and moves to the next editable column
    EXPECT_EQ(tracks->rows[1].first, "Audio");
    EXPECT_EQ(table->editedColumn(), 1);
    // Column 1 has the number formatter, so "42" is stored as the integer 42.
    key("4");
    key("2");
    key("\r");
    EXPECT_EQ(tracks->rows[1].second, 42);
    EXPECT_EQ(table->editedRow(), -1);
    EXPECT_EQ(table->currentEditor(), nullptr);
    // Escape drops the edit.
    table->editColumn(0, 2, nullptr, true);
    key("x");
    key("\x1b");
    EXPECT_EQ(tracks->rows[2].first, "Text");
    // Text the column's formatter refuses keeps the edit open.
    table->editColumn(1, 3, nullptr, true);
    // "z" replaces "3". The formatter refuses it, so Return leaves the edit open and the stored
    // value stays 3.
    key("z");
    key("\r");
    EXPECT_EQ(table->editedRow(), 3);
    EXPECT_EQ(tracks->rows[3].second, 3);
    // Escape closes the edit that was still open, so the next double click starts with no edit.
    key("\x1b");
    // A column that may not be edited sends the double action instead.
    tracks->refuseEditing = true;
    // p is still the name cell of row 1. With editing refused, the double click sends open:
    // instead.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, p, 0, 2);
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, p, 0, 2);
    app->processPendingEvents();
    EXPECT_EQ(target->count("open:"), 1u);
    EXPECT_EQ(table->editedRow(), -1);
}

// A column of pop-ups: a click on a cell, of a selected row or another, opens its menu, and the choice
// goes to the data source as the item's index. A double click opens the menu too, never a text editor.
TEST_F(TableViewTest, APopUpCellOpensItsMenuOnAClick)
{
    auto popUp = std::make_shared<HXPopUpButtonCell>();
    popUp->addItemsWithTitles({ "None", "One", "Two", "Three" });
    auto column = table->tableColumnWithIdentifier("frames");
    // The pop-up's item index becomes the frames value. Every value is set to 0 so that choosing
    // index 2 shows up as a change.
    column->setDataCell(popUp);
    column->setEditable(true);
    for (auto& r : tracks->rows)
        r.second = 0;
    struct Case {
        const char* name;
        long selectedFirst;
        long row;
        int clickCount;
    };
    // The row selected first and the row clicked: another row, the same row, and a double click on
    // the selected row.
    const Case cases[] = {
        { "another row", 0, 1, 1 },
        { "the selected row", 2, 2, 1 },
        { "double click", 3, 3, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clickRow(c.selectedFirst);
        tracks->log.clear();
        bool menuShown = false;
        // This timer runs in the tracking mode, so it fires while the menu is tracking. It checks
        // that the frontmost window is at the pop-up menu level.
        auto choose = HXTimer::scheduledTimer(0.1, false,
            [&](HXTimer& t) {
                t.invalidate();
                auto menuWindow = app->orderedWindows().front();
                menuShown = menuWindow->level() == HXPopUpMenuWindowLevel;
                // "Two": rows are 20 points from a 4-point margin at the top.
                if (menuShown)
                    HXHeadlessWindowServer::postClick(
                        menuWindow, { 30, menuWindow->frame().size.height - 4 - 40 - 10 });
            },
            { HXEventTrackingRunLoopMode });
        // If the menu never closes, Escape ends its tracking after five seconds so the case cannot
        // hang.
        auto escape = HXTimer::scheduledTimer(5, false,
            [](HXTimer&) { HXHeadlessWindowServer::postKey(nullptr, "\x1b"); },
            { HXEventTrackingRunLoopMode });
        HXPoint p = cellPoint(1, c.row);
        HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, p, 0, c.clickCount);
        HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, p, 0, c.clickCount);
        app->processPendingEvents();
        EXPECT_TRUE(menuShown) << "the pop-up's menu did not open";
        EXPECT_EQ(tracks->rows[size_t(c.row)].second, 2);
        EXPECT_NE(std::find(tracks->log.begin(), tracks->log.end(), "set frames " + std::to_string(c.row)),
            tracks->log.end());
        EXPECT_EQ(table->editedRow(), -1) << "the pop-up became a text field";
        // The clicked row becomes the only selected row.
        EXPECT_EQ(selection(), (std::vector<long> { c.row }));
        // Both timers are invalidated so that neither fires during a later case.
        choose->invalidate();
        escape->invalidate();
    }
}

TEST_F(TableViewTest, WhileACellIsEditedTheEditMenuActsOnItsTextAndCommittingTakesIt)
{
    table->editColumn(0, 1, nullptr, true);
    auto editor = table->currentEditor();
    ASSERT_TRUE(editor);
    // Collapsing the selection makes the later selection of the whole text visible.
    editor->setSelectedRange({ 0, 0 });
    // Select All (the menu's, sent up the chain from the table) selects the text, not every row.
    EXPECT_TRUE(window->firstResponder()->tryToPerform("selectAll:", nullptr));
    EXPECT_EQ(editor->selectedRange(), (HXRange { 0, 5 }));
    EXPECT_EQ(selection(), (std::vector<long> { 1 }));
    EXPECT_EQ(table->editedRow(), 1);
    // Copy and Paste are the text's too; without an edit they are not the table's to answer.
    EXPECT_TRUE(table->respondsToAction("copy:"));
    key("A");
    key("u");
    // The window takes what is typed (before a save, or a close) and the table keeps the keys.
    EXPECT_TRUE(window->commitEditing());
    EXPECT_EQ(tracks->rows[1].first, "Au");
    EXPECT_EQ(table->editedRow(), -1);
    EXPECT_EQ(window->firstResponder().get(), table.get());
    EXPECT_FALSE(table->respondsToAction("copy:"));
    EXPECT_TRUE(window->commitEditing()) << "nothing being typed";
}

// While one cell is edited, the field editor covers that cell alone: the other cells show their text.
TEST_F(TableViewTest, OtherCellsShowTheirTextWhileOneIsEdited)
{
    // The dark pixels (text) of a cell as the window shows it.
    auto inked = [&](long column, long row) {
        // Counts the pixels darker than mid-grey in all three channels inside the cell, inset by
        // one pixel, in the rendered window.
        auto rep = window->renderedImageRep();
        HXRect r = table->convertRectToView(table->frameOfCellAtColumn(column, row), nullptr);
        int count = 0;
        for (int x = int(r.origin.x) + 1; x < int(HXMaxX(r)) - 1; ++x)
            for (int y = int(r.origin.y) + 1; y < int(HXMaxY(r)) - 1; ++y) {
                HXRGBAPixel p = rep->pixelAt(x, rep->pixelsHigh() - y);
                count += p.r < 128 && p.g < 128 && p.b < 128;
            }
        return count;
    };
    int name = inked(0, 0), frames = inked(1, 2);
    ASSERT_GT(name, 0);
    ASSERT_GT(frames, 0);
    // The edited cell is name, row 1. Cells (0, 0) and (1, 2) are outside it and must draw as
    // before.
    table->editColumn(0, 1, nullptr, true);
    ASSERT_EQ(table->editedRow(), 1);
    EXPECT_EQ(inked(0, 0), name);
    EXPECT_EQ(inked(1, 2), frames);
}

TEST_F(TableViewTest, ColumnsMoveAndResizeAndAreRemembered)
{
    // The observer adds to this shared vector, so it keeps its own reference to the vector. The
    // observer's token is kept in the fixture's tokens.
    auto moves = std::make_shared<std::vector<std::pair<int64_t, int64_t>>>();
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(HXTableViewColumnDidMoveNotification, table.get(),
        [moves](const HXNotification& n) {
            moves->push_back({ n.userInfo().at(HXOldColumnKey).integerValue(), n.userInfo().at(HXNewColumnKey).integerValue() });
        }));
    // Autosaving is turned on before the changes, so each move and resize is saved under "Tracks".
    table->setAutosaveName("Tracks");
    table->setAutosaveTableColumns(true);
    // Drag the "frames" title to the left of "name".
    auto header = table->headerView();
    HXPoint from = basePoint(*header, { HXMidX(header->headerRectOfColumn(1)), 10 });
    // Dragging the frames title 150 points left takes it past the name column, which moves it from
    // column 1 to column 0 and posts exactly one move.
    drag(from, { { from.x - 60, from.y }, { from.x - 150, from.y } });
    EXPECT_EQ(table->tableColumns()[0]->identifier(), "frames");
    EXPECT_EQ(*moves, (std::vector<std::pair<int64_t, int64_t>> { { 1, 0 } }));
    // Drag the right edge of the first column: it resizes, within its limits.
    table->tableColumns()[0]->setMinWidth(40);
    HXPoint edge = basePoint(*header, { HXMaxX(header->headerRectOfColumn(0)), 10 });
    // Column 0, now frames, was 120 wide; pulling its right edge 30 points out makes it 150.
    drag(edge, { { edge.x + 30, edge.y } });
    EXPECT_DOUBLE_EQ(table->tableColumns()[0]->width(), 150);
    // Dragging the edge to x = 0 would shrink the column below zero, so it stops at its minimum
    // width of 40.
    drag(basePoint(*header, { HXMaxX(header->headerRectOfColumn(0)), 10 }), { { 0, edge.y } });
    EXPECT_DOUBLE_EQ(table->tableColumns()[0]->width(), 40);

    // A new table with the same autosave name comes back as it was left.
    auto again = std::make_shared<HXTableView>(HXMakeRect(0, 0, 280, 100));
    for (const char* id : { "name", "frames", "new" })
        again->addTableColumn(std::make_shared<HXTableColumn>(id));
    again->setAutosaveName("Tracks");
    again->setAutosaveTableColumns(true);
    // The saved order and width come back, and "new", which was not saved, is placed after the
    // saved columns.
    EXPECT_EQ(again->tableColumns()[0]->identifier(), "frames");
    EXPECT_EQ(again->tableColumns()[1]->identifier(), "name");
    EXPECT_EQ(again->tableColumns()[2]->identifier(), "new");
    EXPECT_DOUBLE_EQ(again->tableColumns()[0]->width(), 40);
    // Something else stored under the key is ignored.
    HXUserDefaults::standardUserDefaults().setObject(HXPropertyList("garbage"), "HXTableView Columns Broken");
    auto broken = std::make_shared<HXTableView>();
    broken->addTableColumn(std::make_shared<HXTableColumn>("a"));
    broken->setAutosaveName("Broken");
    broken->setAutosaveTableColumns(true);
    EXPECT_EQ(broken->numberOfColumns(), 1);
    // Moving to a column index that does not exist posts no move, so the count stays at one.
    table->moveColumn(0, 7);
    EXPECT_EQ(moves->size(), 1u);
}

TEST_F(TableViewTest, RowsDragAndDropThroughTheDataSource)
{
    table->registerForDraggedTypes({ "test.rows" });
    // Selects Video so that the drag carries row 0.
    clickRow(0);
    // Drag "Video" to just below "Text" (the lower quarter of row 2 drops above row 3).
    HXPoint from = cellPoint(0, 0);
    HXRect row2 = table->rectOfRow(2);
    // The table's y grows downward, so 2 points above the bottom edge of row 2 falls in its lower
    // quarter, a drop above row 3.
    HXPoint to = basePoint(*table, { 20, HXMaxY(row2) - 2 });
    drag(from, { { from.x, from.y - 10 }, to });
    EXPECT_EQ(tracks->names(), (std::vector<std::string> { "Sound", "Text", "Video", "Chapters", "Timecode" }));
    EXPECT_EQ(tracks->log.back(), "drop 3");
    // Once the drag ends, no drop row is left marked.
    EXPECT_EQ(table->dropRow(), -1);
    // A drop the data source refuses (onto the middle of a row) changes nothing.
    clickRow(0);
    auto before = tracks->names();
    HXRect row3 = table->rectOfRow(3);
    // After the earlier move, row 0 is Sound. Its middle is a drop onto row 3, which validateDrop
    // refuses.
    drag(cellPoint(0, 0), { { from.x, from.y - 10 }, basePoint(*table, { 20, HXMidY(row3) }) });
    EXPECT_EQ(tracks->names(), before);
}

TEST_F(TableViewTest, AccessibilityOfTheTable)
{
    EXPECT_EQ(HXAccessibility::attributeValue(*table, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityTableRole);
    EXPECT_EQ(HXAccessibility::attributeValue(*table, HXAccessibilityRowsAttribute).doubleValue(), 5);
    // Row 9 does not exist, so only rows 1 and 3 are selected.
    EXPECT_TRUE(HXAccessibility::setValue(*table, "1,3,9", HXAccessibilitySelectedRowsAttribute));
    EXPECT_EQ(selection(), (std::vector<long> { 1, 3 }));
    EXPECT_EQ(HXAccessibility::attributeValue(*table, HXAccessibilitySelectedRowsAttribute).stringValue(), "1,3");
    EXPECT_EQ(HXAccessibility::attributeValue(*scroll, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityScrollAreaRole);
    auto children = HXAccessibility::attributeValue(*scroll, HXAccessibilityChildrenAttribute).elements();
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children.front(), table);

    // Each row is an element a screen reader reads by what its cells show, and follows the rows there are.
    auto rows = HXAccessibility::attributeValue(*table, HXAccessibilityChildrenAttribute).elements();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(HXAccessibility::attributeValue(*rows[2], HXAccessibilityRoleAttribute).stringValue(),
        HXAccessibilityRowRole);
    EXPECT_EQ(
        HXAccessibility::attributeValue(*rows[2], HXAccessibilityTitleAttribute).stringValue(), "Text, 12");
    EXPECT_TRUE(HXAccessibility::attributeValue(*rows[1], HXAccessibilitySelectedAttribute).boolValue());
    EXPECT_FALSE(HXAccessibility::attributeValue(*rows[2], HXAccessibilitySelectedAttribute).boolValue());
    EXPECT_EQ(HXAccessibility::attributeValue(*rows[2], HXAccessibilityParentAttribute).element(), table);
    EXPECT_EQ(HXAccessibility::attributeValue(*rows[2], HXAccessibilitySizeAttribute).sizeValue().height,
        table->rectOfRow(2).size.height);
    tracks->rows.pop_back();
    table->reloadData();
    auto fewer = HXAccessibility::attributeValue(*table, HXAccessibilityChildrenAttribute).elements();
    ASSERT_EQ(fewer.size(), 4u);
    // After the reload the rows that remain keep the same accessibility objects.
    EXPECT_EQ(fewer[2], rows[2]) << "a row stays the same element";
}
