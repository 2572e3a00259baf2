/*
 * Implements the property table's keyboard and mouse handling. Each command from the key bindings
 * goes first to the command target, if it handles it, and otherwise to the table's own row moves,
 * a cancel, or the base table. A click, or Space on the selected rows, flips the value of an
 * editable check-box cell. The flip goes through the data source and the delegate and is done by
 * toggleCheckBox. A right click shows the menu built by the menu provider, or falls back to the
 * base table's handling when there is no menu.
 */
#include "inspectors/property_browser_table_view.h"

#include "inspectors/property_columns.h"
#include "platform/winkit/event.h"
#include "platform/winkit/menu.h"

void MVPPropertyBrowserTableView::moveUp(bool modifySelection)
{
    if (selectedRowIndexes().empty())
        return;
    // The step starts from the lowest selected index. With rows 3 and 4 selected, row 2 is
    // selected next, and row 0 has no row above it, so nothing happens.
    long row = *selectedRowIndexes().begin() - 1;
    if (row < 0)
        return;
    selectRow(row, modifySelection);
    scrollRowToVisible(row);
}

void MVPPropertyBrowserTableView::moveDown(bool modifySelection)
{
    if (selectedRowIndexes().empty())
        return;
    // The step starts from the highest selected index, so with rows 3 and 4 selected it goes to
    // row 5. It stops at the last row.
    long row = *selectedRowIndexes().rbegin() + 1;
    if (row >= numberOfRows())
        return;
    selectRow(row, modifySelection);
    scrollRowToVisible(row);
}

void MVPPropertyBrowserTableView::moveToBeginningOfDocument(bool modifySelection)
{
    if (numberOfRows() == 0)
        return;
    if (modifySelection) {
        // The extension covers the rows above the first selected one: a selection starting at row
        // 4 adds rows 0 to 3. With nothing selected, first is the row count, so every row is
        // taken.
        long first = selectedRowIndexes().empty() ? numberOfRows() : *selectedRowIndexes().begin();
        HXIndexSet rows;
        for (long r = 0; r < first; ++r)
            rows.insert(r);
        selectRowIndexes(rows, true);
    } else {
        selectRow(0);
    }
    scrollRowToVisible(0);
}

void MVPPropertyBrowserTableView::moveToEndOfDocument(bool modifySelection)
{
    long last = numberOfRows() - 1;
    if (last < 0)
        return;
    if (modifySelection) {
        // The extension covers the rows after the last selected one: with 10 rows and a selection
        // ending at 6, rows 7 to 9 are added. With nothing selected, it starts at 0 and takes
        // every row.
        long after = selectedRowIndexes().empty() ? 0 : *selectedRowIndexes().rbegin() + 1;
        HXIndexSet rows;
        for (long r = after; r <= last; ++r)
            rows.insert(r);
        selectRowIndexes(rows, true);
    } else {
        selectRow(last);
    }
    scrollRowToVisible(last);
}

void MVPPropertyBrowserTableView::centerSelectionInVisibleArea()
{
    if (!selectedRowIndexes().empty())
        scrollRowToVisible(*selectedRowIndexes().begin());
}

void MVPPropertyBrowserTableView::doCommandBySelector(HXSelector command)
{
    // The command target gets the first chance at every command; only what it refuses reaches the
    // table's own handlers below.
    if (_commandTarget && _commandTarget->respondsToAction(command)) {
        _commandTarget->performAction(command, this);
        return;
    }
    const std::string& name = command.name();
    // Each pair shares one handler; the flag is true exactly when the name is the
    // AndModifySelection form.
    if (name == "moveUp:" || name == "moveUpAndModifySelection:")
        moveUp(name != "moveUp:");
    else if (name == "moveDown:" || name == "moveDownAndModifySelection:")
        moveDown(name != "moveDown:");
    else if (name == "moveToBeginningOfDocument:" || name == "moveToBeginningOfDocumentAndModifySelection:")
        moveToBeginningOfDocument(name != "moveToBeginningOfDocument:");
    else if (name == "moveToEndOfDocument:" || name == "moveToEndOfDocumentAndModifySelection:")
        moveToEndOfDocument(name != "moveToEndOfDocument:");
    else if (name == "centerSelectionInVisibleArea:")
        centerSelectionInVisibleArea();
    else if (name == "cancelOperation:")
        abortEditing();
    else
        HXTableView::doCommandBySelector(command);
}

bool MVPPropertyBrowserTableView::toggleCheckBox(long column, long row)
{
    // Negative indexes, as for a point outside any row or column, are refused here, so callers can
    // pass them unchecked.
    if (row < 0 || column < 0 || size_t(column) >= tableColumns().size())
        return false;
    auto tableColumn = tableColumns()[size_t(column)];
    auto box = std::dynamic_pointer_cast<MVPPropertyBrowserCheckBoxCell>(tableColumn->dataCell());
    auto source = dataSource();
    auto del = delegate();
    // A cell is only flipped when it is a check-box cell in an editable column, a data source
    // exists, and the delegate, if any, allows editing that row.
    if (!box || !source || !tableColumn->isEditable()
        || (del && !del->shouldEditTableColumn(*this, tableColumn.get(), row)))
        return false;
    HXPropertyList value = source->objectValueForTableColumn(*this, tableColumn.get(), row);
    // A row with no value shows no box, so it reports false and the click or key goes on to the
    // base table.
    if (value.isNull())
        return false;
    // Holds a strong reference to the table while the data source writes the new value and the
    // table is marked for redraw.
    auto keep = shared_from_this();
    source->setObjectValue(*this, HXPropertyList(!value.boolValue()), tableColumn.get(), row);
    setNeedsDisplay(true);
    return true;
}

void MVPPropertyBrowserTableView::mouseDown(const HXEvent& event)
{
    HXPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    // A click that flips a box is consumed, so it neither changes the selection nor starts
    // editing.
    if (toggleCheckBox(columnAtPoint(p), rowAtPoint(p)))
        return;
    HXTableView::mouseDown(event);
}

void MVPPropertyBrowserTableView::keyDown(const HXEvent& event)
{
    // Space with Command, Control or Option held is left to the base table.
    bool plain = !(event.modifierFlags() & (HXCommandKeyMask | HXControlKeyMask | HXAlternateKeyMask));
    if (!currentEditor() && plain && event.characters() == " " && !selectedRowIndexes().empty()) {
        // The first column with boxes among those shown (Enabled, unless the person moved another first).
        for (long column = 0; column < long(tableColumns().size()); ++column) {
            if (!std::dynamic_pointer_cast<MVPPropertyBrowserCheckBoxCell>(
                    tableColumns()[size_t(column)]->dataCell()))
                continue;
            // The selection is taken as a local set before any box is flipped, so the loop walks
            // the rows selected when the key was pressed.
            HXIndexSet rows = selectedRowIndexes();
            bool any = false;
            // The toggle is written first so it runs for every row; writing any || toggle would
            // skip the rest after the first success.
            for (long row : rows)
                any = toggleCheckBox(column, row) || any;
            if (any)
                return;
            // Only the first check-box column is tried; if none of its boxes flipped, the key goes
            // to the base table.
            break;
        }
    }
    HXTableView::keyDown(event);
}

void MVPPropertyBrowserTableView::rightMouseDown(const HXEvent& event)
{
    // A missing provider, or one that returns no menu, leaves the right click to the base table.
    auto menu = _menuProvider ? _menuProvider() : nullptr;
    if (!menu) {
        HXTableView::rightMouseDown(event);
        return;
    }
    HXMenu::popUpContextMenu(menu, event, std::static_pointer_cast<HXView>(shared_from_this()));
}
