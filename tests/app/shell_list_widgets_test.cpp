// The list widgets of the auxiliary windows: keys that become requests to the data source, and the icon
// cell's geometry.
#include "app/combo_box.h"
#include "app/image_and_text_cell.h"
#include "app/mv_outline_view.h"
#include "app/mv_table_view.h"
#include "platform/basekit/notification_center.h"
#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/field_editor.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/text_view.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows 0..count-1, with the requests it answers recorded.
class Source : public HXOutlineViewDataSource,
               public HXTableViewDataSource,
               public MVOutlineViewDataSource,
               public MVTableViewDataSource {
public:
    // Number of top-level rows, returned by both data-source interfaces so the outline and the
    // table see the same list. Each answers flag switched off makes its request return nullopt,
    // and the views then behave as if the source lacked that request.
    long count = 5;
    bool answersPlain = true, answersConfirm = true, answersOpen = true;
    // Value every answered request returns; the Command-Delete test sets it to false to check that
    // the view passes the source's answer on.
    bool answer = true;
    // One entry per answered request, e.g. "confirm 13" for rows 1 and 3 deleted with
    // confirmation.
    std::vector<std::string> calls;

    // The null item is the root and has count children; every non-null item has none, so the
    // outline is a flat list of rows.
    long numberOfChildrenOfItem(HXOutlineView&, const HXOutlineItem& item) override
    {
        return item ? 0 : count;
    }
    HXOutlineItem child(HXOutlineView&, long index, const HXOutlineItem&) override
    {
        // Each call wraps the index in a new shared long, so two calls for the same row give
        // distinct items.
        return std::make_shared<long>(index);
    }
    bool isItemExpandable(HXOutlineView&, const HXOutlineItem&) override { return false; }
    HXPropertyList objectValueForTableColumn(HXOutlineView&, HXTableColumn*, const HXOutlineItem&) override
    {
        return {};
    }
    long numberOfRowsInTableView(HXTableView&) override { return count; }
    HXPropertyList objectValueForTableColumn(HXTableView&, HXTableColumn*, long) override { return {}; }

    // Row indexes are joined with no separator: {1, 3} gives "13" and {0, 4} gives "04", which is
    // enough for the single-digit rows used here.
    static std::string rowsText(const HXIndexSet& rows)
    {
        std::string text;
        for (long r : rows)
            text += std::to_string(r);
        return text;
    }
    // Plain delete request with no confirm flag. The outline falls back to it when the confirming
    // overload returns nullopt.
    std::optional<bool> mvOutlineViewDeleteObjectsAtRows(MVOutlineView&, const HXIndexSet& rows) override
    {
        if (!answersPlain)
            return std::nullopt;
        calls.push_back("delete " + rowsText(rows));
        return answer;
    }
    // Records whether confirmation was asked. Delete sends true ("confirm 13"), and Command-Delete
    // with only this overload answering sends false ("unconfirmed 2").
    std::optional<bool> mvOutlineViewDeleteObjectsAtRows(
        MVOutlineView&, const HXIndexSet& rows, bool confirm) override
    {
        if (!answersConfirm)
            return std::nullopt;
        calls.push_back(std::string(confirm ? "confirm " : "unconfirmed ") + rowsText(rows));
        return answer;
    }
    std::optional<bool> mvOutlineViewOpenObjectsAtRows(MVOutlineView&, const HXIndexSet& rows) override
    {
        if (!answersOpen)
            return std::nullopt;
        calls.push_back("open " + rowsText(rows));
        return answer;
    }
    // Shares answersPlain with the outline's plain delete, so one flag switches off both.
    std::optional<bool> mvTableViewDeleteObjectsAtRows(MVTableView&, const HXIndexSet& rows) override
    {
        if (!answersPlain)
            return std::nullopt;
        calls.push_back("table delete " + rowsText(rows));
        return answer;
    }
};

// Encodes one code point as one, two or three UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3,
// then 0x80|0x29 = 0xA9.
std::string utf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// Characters and unmodified characters are the same string and the key code is unknown, so the
// views can tell keys apart only by character and modifiers.
HXEvent key(char32_t c, uint32_t modifiers = 0)
{
    return HXEvent::keyEvent(HXKeyDown, {}, modifiers, 0, 0, utf8(c), utf8(c), false, HXKeyCodeUnknown);
}

class ListWidgetsTest : public ::testing::Test {
protected:
    // The headless server is installed before any window exists. The outline sits in a scroll view
    // so Home and End have something to scroll. setDataSource supplies the rows,
    // setRequestDataSource receives delete and open requests, and reloadData comes last, once
    // everything is attached.
    void SetUp() override
    {
        HXHeadlessWindowServer::install();
        HXApplication::setSharedApplication(std::make_shared<HXApplication>());
        window = std::make_shared<HXWindow>(HXRect { { 0, 0 }, { 300, 100 } }, HXTitledWindowMask);
        scroll = std::make_shared<HXScrollView>(HXRect { { 0, 0 }, { 300, 100 } });
        outline = std::make_shared<MVOutlineView>(HXRect { { 0, 0 }, { 300, 100 } });
        outline->addTableColumn(std::make_shared<HXTableColumn>("name"));
        source = std::make_shared<Source>();
        outline->setDataSource(source);
        outline->setRequestDataSource(source);
        scroll->setDocumentView(outline);
        window->setContentView(scroll);
        window->makeKeyAndOrderFront();
        outline->reloadData();
    }
    void TearDown() override
    {
        // The window is closed while the shared application still exists, then the application is
        // cleared.
        window->close();
        HXApplication::setSharedApplication(nullptr);
    }

    std::shared_ptr<HXWindow> window;
    std::shared_ptr<HXScrollView> scroll;
    std::shared_ptr<MVOutlineView> outline;
    std::shared_ptr<Source> source;
};

TEST_F(ListWidgetsTest, KeysBecomeRequestsOnlyWhenTheyCan)
{
    // plain, confirm and open pick which requests answer. selected means rows 1 and 3 are
    // selected, and focused decides whether the outline is first responder.
    struct Case {
        const char* name;
        char32_t key;
        bool plain, confirm, open; // what the source answers
        bool selected, focused;
        std::vector<std::string> calls;
    };
    // 127 is Delete, 8 BackSpace, 13 Return and 3 Enter. Delete asks with confirmation and falls
    // back to the plain request. No request is made without a selection, without focus, or when
    // the source answers neither.
    const Case cases[] = {
        { "Delete asks with confirmation", 127, true, true, true, true, true, { "confirm 13" } },
        { "forward delete too", HXDeleteFunctionKey, true, true, true, true, true, { "confirm 13" } },
        { "BackSpace is Delete on a PC keyboard", 8, true, true, true, true, true, { "confirm 13" } },
        { "a source without the confirming request", 127, true, false, true, true, true, { "delete 13" } },
        { "a source with only the confirming request", 127, false, true, true, true, true, { "confirm 13" } },
        { "a source with neither", 127, false, false, true, true, true, {} },
        { "nothing selected", 127, true, true, true, false, true, {} },
        { "not the focus", 127, true, true, true, true, false, {} },
        { "Return opens", 13, true, true, true, true, true, { "open 13" } },
        { "Enter opens", 3, true, true, true, true, true, { "open 13" } },
        { "a source that does not open", 13, true, true, false, true, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's outline and source are shared by every case, so the calls, the answers and
        // the selection are reset each time.
        source->calls.clear();
        source->answersPlain = c.plain;
        source->answersConfirm = c.confirm;
        source->answersOpen = c.open;
        outline->deselectAll();
        if (c.selected)
            outline->selectRowIndexes({ 1, 3 }, false);
        // keyDown is still sent straight to the outline when it is not first responder, so the
        // outline has to check its focus itself.
        window->makeFirstResponder(c.focused ? std::static_pointer_cast<HXResponder>(outline) : nullptr);
        outline->keyDown(key(c.key));
        EXPECT_EQ(source->calls, c.calls);
    }
}

TEST_F(ListWidgetsTest, CommandDeleteDeletesWithoutAsking)
{
    // Row 2 stays selected and the outline focused for every case. performKeyEquivalent reports
    // whether the event was handled.
    window->makeFirstResponder(outline);
    outline->selectRowIndexes({ 2 }, false);
    struct Case {
        const char* name;
        HXEvent event;
        bool plain, confirm;
        bool handled;
        std::vector<std::string> calls;
    };
    // Command-Delete and Command-BackSpace delete without asking. Forward delete does so even with
    // only Shift held. With just the confirming request, it is called with confirm false. Delete
    // or BackSpace without Command is not taken as a key equivalent.
    const Case cases[] = {
        { "Command-Delete", key(127, HXCommandKeyMask), true, true, true, { "delete 2" } },
        { "Command-BackSpace", key(8, HXCommandKeyMask), true, true, true, { "delete 2" } },
        { "forward delete, any modifiers", key(HXDeleteFunctionKey, HXShiftKeyMask), true, true, true,
            { "delete 2" } },
        { "only the confirming request", key(127, HXCommandKeyMask), false, true, true, { "unconfirmed 2" } },
        { "Delete alone is no key equivalent", key(127), true, true, false, {} },
        { "nor is BackSpace alone", key(8), true, true, false, {} },
        { "a source with neither", key(127, HXCommandKeyMask), false, false, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->calls.clear();
        source->answersPlain = c.plain;
        source->answersConfirm = c.confirm;
        EXPECT_EQ(outline->performKeyEquivalent(c.event), c.handled);
        EXPECT_EQ(source->calls, c.calls);
    }
    // The plain request still answers but returns false, and that false must come back from
    // performKeyEquivalent.
    source->answer = false;
    source->answersPlain = true;
    EXPECT_FALSE(outline->performKeyEquivalent(key(127, HXCommandKeyMask)))
        << "the source's answer is passed on";
}

TEST_F(ListWidgetsTest, HomeAndEndScrollEvenAnEmptyListSafely)
{
    // 40 rows overflow the 100-point-high view, so End must move the visible top below 0 and bring
    // row 39 fully into view.
    source->count = 40;
    outline->reloadData();
    window->makeFirstResponder(outline);
    auto visibleTop = [&] { return scroll->documentVisibleRect().origin.y; };
    outline->keyDown(key(HXEndFunctionKey));
    EXPECT_GT(visibleTop(), 0.0);
    EXPECT_TRUE(HXContainsRect(scroll->documentVisibleRect(), outline->rectOfRow(39)));
    outline->keyDown(key(HXHomeFunctionKey));
    EXPECT_EQ(visibleTop(), 0.0);
    // With zero rows there is no row to scroll to, and End and Home must still return normally.
    source->count = 0;
    outline->reloadData();
    outline->keyDown(key(HXEndFunctionKey));
    outline->keyDown(key(HXHomeFunctionKey));
    // The drag mask is Link for both local and non-local destinations.
    EXPECT_EQ(outline->draggingSourceOperationMaskForLocal(true), HXDragOperationLink);
    EXPECT_EQ(outline->draggingSourceOperationMaskForLocal(false), HXDragOperationLink);
}

TEST_F(ListWidgetsTest, TheTableViewDeletesOnDelete)
{
    // The table is the window's content directly, with no scroll view, and shares the outline's
    // source.
    auto table = std::make_shared<MVTableView>(HXRect { { 0, 0 }, { 300, 100 } });
    table->addTableColumn(std::make_shared<HXTableColumn>("name"));
    table->setDataSource(source);
    table->setRequestDataSource(source);
    window->setContentView(table);
    window->makeFirstResponder(table);
    table->reloadData();
    // No selection yet, so Delete must make no request.
    table->keyDown(key(127));
    EXPECT_TRUE(source->calls.empty()) << "nothing selected";
    table->selectRowIndexes({ 0, 4 }, false);
    // Delete sends one request and forward delete none, unlike the outline, which treats both the
    // same.
    table->keyDown(key(127));
    table->keyDown(key(HXDeleteFunctionKey));
    EXPECT_EQ(source->calls, (std::vector<std::string> { "table delete 04" })) << "only Delete itself";
    // BackSpace repeats the identical request for rows 0 and 4.
    table->keyDown(key(8));
    EXPECT_EQ(source->calls, (std::vector<std::string> { "table delete 04", "table delete 04" }))
        << "and BackSpace, the same key on a PC keyboard";
}

TEST(ImageAndTextCellTest, TheIconTakesAStripBeforeTheText)
{
    // Frame at (10, 20), 100 by 17, and a 16 by 12 icon; the expected rects below are derived from
    // these.
    ImageAndTextCell plain("name");
    ImageAndTextCell withIcon("name");
    withIcon.setImage(HXImage::initWithSize({ 16, 12 }));
    HXRect frame { { 10, 20 }, { 100, 17 } };

    // A 3-point margin is always added; with the icon it is 3 + 16 = 19.
    EXPECT_EQ(plain.cellSize().width, HXTextFieldCell("name").cellSize().width + 3)
        << "3 points even without an icon";
    EXPECT_EQ(withIcon.cellSize().width, HXTextFieldCell("name").cellSize().width + 19);
    EXPECT_EQ(plain.imageFrameForCellFrame(frame), HXZeroRect);
    // Icon x = 10 + 3 = 13 and y = 20 + ceil((17 - 12) / 2) = 23. The text then starts at 13 + 16
    // = 29 with width 100 - 19 = 81. Without an icon, text starts at 13 with width 100 - 3 = 97.
    EXPECT_EQ(withIcon.imageFrameForCellFrame(frame), (HXRect { { 13, 23 }, { 16, 12 } })); // ceil(2.5)
    EXPECT_EQ(withIcon.textFrameForCellFrame(frame), (HXRect { { 29, 20 }, { 81, 17 } }));
    EXPECT_EQ(plain.textFrameForCellFrame(frame), (HXRect { { 13, 20 }, { 97, 17 } }));
}

TEST_F(ListWidgetsTest, TheFieldEditorStartsAfterTheIcon)
{
    // An editable cell with a 16-point icon must place the window's field editor after 3 + 16 = 19
    // points and inside the 200-point frame. endEditing lets go of the editor before teardown.
    auto cell = std::make_shared<ImageAndTextCell>("name");
    cell->setEditable(true);
    cell->setImage(HXImage::initWithSize({ 16, 16 }));
    auto editor = HXFieldEditor::fieldEditorForWindow(window.get());
    ASSERT_NE(editor, nullptr);
    HXRect frame { { 0, 0 }, { 200, 20 } };
    cell->selectWithFrame(frame, *outline, *editor, 0, 0);
    EXPECT_GE(editor->frame().origin.x, 19.0);
    EXPECT_LE(HXMaxX(editor->frame()), 200.0);
    cell->endEditing(*editor);
}

TEST_F(ListWidgetsTest, AComboBoxWithNoVisibleRowsNeverOpensItsList)
{
    // The box's cell must be a ComboBoxCell. With one item but zero visible rows, popUp must
    // return false and post no will-pop-up notification. The observer is removed before the check
    // so the lambda capturing opened cannot outlive it.
    auto box = std::make_shared<ComboBox>(HXRect { { 0, 0 }, { 200, 24 } });
    ASSERT_NE(std::dynamic_pointer_cast<ComboBoxCell>(box->cell()), nullptr);
    window->setContentView(box);
    box->addItemWithObjectValue(HXPropertyList(std::string("rtsp://cam.local/live")));
    box->setNumberOfVisibleItems(0);
    int opened = 0;
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        HXComboBoxWillPopUpNotification, nullptr, [&](const HXNotification&) { ++opened; });
    EXPECT_FALSE(box->popUp());
    HXNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(opened, 0);
}

} // namespace
