/*
 * Implements a table view whose row count and cell values come from a data source, with a delegate
 * that may veto selection and editing and may supply or adjust cells. Several members are shared
 * across methods: _numberOfRows, cached by reloadData; the selection set with its anchor and lead
 * rows; the edited row and column with their field editor and private editing cell; and the drop
 * row and operation. tile sizes the view to its columns and rows and asks the enclosing scroll
 * view to retile. Every row and column rectangle is derived from the row height, the column widths
 * and the intercell spacing. Mouse, key and accessibility input all reach selectRowIndexes, which
 * filters through the delegate and announces changes through selectionDidChange. Edits end in
 * endEditing, which runs the formatter and writes the value back to the data source.
 */
#include "platform/winkit/table_view.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/bezier_path.h"
#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/field_editor.h"
#include "platform/winkit/formatter.h"
#include "platform/winkit/pasteboard.h"
#include "platform/winkit/pop_up_button_cell.h"
#include "platform/winkit/table_header_view.h"
#include "platform/winkit/text_field_cell.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>
#include <limits>

HXTableView::HXTableView(HXRect frame)
    : HXControl(std::make_shared<HXCell>(), frame)
{
    // The header view gets a raw back pointer to this table, which the destructor clears.
    _headerView = std::make_shared<HXTableHeaderView>(this);
    // Routes the "selectAll:" action to selectAll.
    setActionHandler("selectAll:", [this](HXObject* sender) { selectAll(sender); });
}

HXTableView::~HXTableView()
{
    // The header view and the columns are shared objects that may outlive the table, so their back
    // pointers are cleared rather than left pointing at a destroyed table.
    if (_headerView)
        _headerView->setTableView(nullptr);
    for (auto& c : _columns)
        c->setTableView(nullptr);
}

void HXTableView::setDataSource(const std::shared_ptr<HXTableViewDataSource>& source)
{
    _dataSource = source;
    // Changing the source reloads at once, so the row count and selection match the new source.
    reloadData();
}

long HXTableView::numberOfRows() const { return _numberOfRows; }

void HXTableView::reloadData()
{
    _typedPrefix.clear();  // new rows: a name typed from now on is a new one
    auto source = dataSource();
    // A negative count from the source is treated as zero rows.
    long rows = source ? source->numberOfRowsInTableView(*this) : 0;
    _numberOfRows = std::max(0L, rows);
    if (_editedRow >= _numberOfRows)
        endEditing(false);
    // Keeps only selected rows that still exist. For example, a selection of {2,5,9} with 6 rows
    // left becomes {2,5}.
    HXIndexSet kept;
    for (long r : _selection)
        if (r < _numberOfRows)
            kept.insert(r);
    bool changed = kept != _selection;
    _selection = kept;
    tile();
    setNeedsDisplay(true);
    // Observers are told only when rows were actually dropped, and only after the new size is laid
    // out.
    if (changed)
        selectionDidChange();
}

// ---- Columns --------------------------------------------------------------------------------------------------

void HXTableView::addTableColumn(const std::shared_ptr<HXTableColumn>& column)
{
    // Null columns and columns already in the table are ignored.
    if (!column || std::find(_columns.begin(), _columns.end(), column) != _columns.end())
        return;
    column->setTableView(this);
    _columns.push_back(column);
    tile();
    _headerView->setNeedsDisplay(true);
}

void HXTableView::removeTableColumn(const std::shared_ptr<HXTableColumn>& column)
{
    auto it = std::find(_columns.begin(), _columns.end(), column);
    if (it == _columns.end())
        return;
    // An edit in the removed column is discarded without committing. This check runs before the
    // erase shifts the column indices.
    if (_editedColumn == long(it - _columns.begin()))
        endEditing(false);
    column->setTableView(nullptr);
    _columns.erase(it);
    tile();
    _headerView->setNeedsDisplay(true);
}

void HXTableView::moveColumn(long from, long to)
{
    long n = numberOfColumns();
    // Out-of-range indices and a move onto the same place do nothing.
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    // Commits any edit first, because the edited column is kept as an index, and the move changes
    // which column an index names.
    endEditing(true);
    auto column = _columns[size_t(from)];
    // Erases first, then inserts into the shortened list. For example, A B C D with from 0 and to
    // 2 becomes B C D, then B C A D.
    _columns.erase(_columns.begin() + from);
    _columns.insert(_columns.begin() + to, column);
    setNeedsDisplay(true);
    _headerView->setNeedsDisplay(true);
    HXNotificationCenter::defaultCenter().postNotificationName(HXTableViewColumnDidMoveNotification, this,
        { { HXOldColumnKey, HXPropertyList(int64_t(from)) }, { HXNewColumnKey, HXPropertyList(int64_t(to)) } });
    if (auto d = delegate())
        d->columnDidMove(*this, from, to);
    // Stores the new order, if autosaving is on.
    saveColumns();
}

void HXTableView::columnDidResize(HXTableColumn& column, double oldWidth)
{
    // A width change alters the content width, so the table is retiled before anyone is told about
    // it.
    tile();
    setNeedsDisplay(true);
    _headerView->setNeedsDisplay(true);
    HXNotificationCenter::defaultCenter().postNotificationName(HXTableViewColumnDidResizeNotification, this,
        { { HXTableColumnKey, HXPropertyList(column.identifier()) }, { HXOldWidthKey, HXPropertyList(oldWidth) } });
    if (auto d = delegate())
        d->columnDidResize(*this, &column, oldWidth);
    saveColumns();
}

long HXTableView::columnWithIdentifier(const std::string& identifier) const
{
    // Linear search in display order. When identifiers repeat, the first match wins, and -1 means
    // none matched.
    for (size_t i = 0; i < _columns.size(); ++i)
        if (_columns[i]->identifier() == identifier)
            return long(i);
    return -1;
}

std::shared_ptr<HXTableColumn> HXTableView::tableColumnWithIdentifier(const std::string& identifier) const
{
    long i = columnWithIdentifier(identifier);
    return i < 0 ? nullptr : _columns[size_t(i)];
}

// The user-defaults key is a fixed prefix followed by the autosave name.
std::string HXTableView::autosaveKey() const { return "HXTableView Columns " + _autosaveName; }

void HXTableView::setAutosaveName(const std::string& name)
{
    _autosaveName = name;
    // This setter and setAutosaveTableColumns each try a restore. Because restoreColumns returns
    // at once without a name, the saved layout is applied once both are set, in either order.
    if (_autosaveTableColumns)
        restoreColumns();
}

void HXTableView::setAutosaveTableColumns(bool flag)
{
    _autosaveTableColumns = flag;
    if (flag)
        restoreColumns();
}

void HXTableView::saveColumns()
{
    // Nothing is written while autosaving is off, with no name, or while restoreColumns is
    // running. That way nothing reached from inside the restore overwrites the saved list before
    // it has been fully read.
    if (!_autosaveTableColumns || _autosaveName.empty() || _restoring)
        return;
    // Saved as an array of Identifier/Width dictionaries in display order, hidden columns
    // included.
    HXPropertyList::Array saved;
    for (const auto& c : _columns) {
        HXPropertyList::Dictionary entry;
        entry["Identifier"] = c->identifier();
        entry["Width"] = c->width();
        saved.push_back(HXPropertyList(entry));
    }
    HXUserDefaults::standardUserDefaults().setObject(HXPropertyList(saved), autosaveKey());
}

void HXTableView::restoreColumns()
{
    if (_autosaveName.empty())
        return;
    auto saved = HXUserDefaults::standardUserDefaults().objectForKey(autosaveKey());
    if (!saved.isArray())
        return;  // nothing kept yet (or something that is not ours): the columns stay as they are
    _restoring = true;
    // place is the next slot to fill. Each saved column that still exists is moved there, so the
    // saved order wins, and columns missing from the saved list end up after them in their earlier
    // relative order. For example, columns A B C with saved [C, A] become C A B.
    long place = 0;
    for (const auto& entry : saved.arrayValue()) {
        if (!entry.isDictionary())
            continue;
        long at = columnWithIdentifier(entry["Identifier"].stringValue());
        if (at < 0)
            continue;  // a column that is gone
        // A missing or non-numeric width leaves that column's width unchanged, but its position is
        // still restored.
        if (entry["Width"].isNumber())
            _columns[size_t(at)]->setWidth(entry["Width"].realValue());
        if (at != place) {
            auto column = _columns[size_t(at)];
            _columns.erase(_columns.begin() + at);
            _columns.insert(_columns.begin() + place, column);
        }
        ++place;
    }
    // Retiling waits until every column is placed, so layout happens once.
    _restoring = false;
    tile();
    setNeedsDisplay(true);
    _headerView->setNeedsDisplay(true);
}

// ---- Geometry --------------------------------------------------------------------------------------------------

void HXTableView::setRowHeight(double height)
{
    // Kept at least 1 point, so the row step stays positive for the divisions in rowAtPoint,
    // drawRect and updateDrop.
    _rowHeight = std::max(1.0, height);
    tile();
}

void HXTableView::setIntercellSpacing(HXSize spacing)
{
    _intercellSpacing = spacing;
    tile();
}

void HXTableView::setUsesAlternatingRowBackgroundColors(bool flag)
{
    _alternatingRows = flag;
    setNeedsDisplay(true);
}

void HXTableView::setShowsGrid(bool flag)
{
    _showsGrid = flag;
    setNeedsDisplay(true);
}

HXRect HXTableView::rectOfRow(long row) const
{
    // Rows out of range give the zero rect, which callers test with HXIsEmptyRect.
    if (row < 0 || row >= _numberOfRows)
        return HXZeroRect;
    // Each row takes the row height plus the vertical spacing. With height 17 and spacing 2, row 3
    // starts at y 57 and is 19 tall.
    double h = _rowHeight + _intercellSpacing.height;
    return { { 0, double(row) * h }, { bounds().size.width, h } };
}

HXRect HXTableView::rectOfColumn(long column) const
{
    if (column < 0 || column >= numberOfColumns())
        return HXZeroRect;
    // Hidden columns take no room. With widths 100, (hidden), 50 and spacing 3, column 2 starts at
    // x 103.
    double x = 0;
    for (long i = 0; i < column; ++i)
        if (!_columns[size_t(i)]->isHidden())
            x += _columns[size_t(i)]->width() + _intercellSpacing.width;
    double w = _columns[size_t(column)]->isHidden() ? 0 : _columns[size_t(column)]->width() + _intercellSpacing.width;
    // A column reaches at least the view's height, so it also covers the empty area below the last
    // row.
    double height = std::max(bounds().size.height, double(_numberOfRows) * (_rowHeight + _intercellSpacing.height));
    return { { x, 0 }, { w, height } };
}

HXRect HXTableView::frameOfCellAtColumn(long column, long row) const
{
    HXRect c = rectOfColumn(column), r = rectOfRow(row);
    if (HXIsEmptyRect(c) || HXIsEmptyRect(r))
        return HXZeroRect;
    // Half the spacing on each side is left outside the cell. A 100-wide column with spacing 3 has
    // a 103-wide column rect, which gives a cell at x + 1.5 that is 100 wide and exactly the row
    // height tall.
    return { { c.origin.x + _intercellSpacing.width / 2, r.origin.y + _intercellSpacing.height / 2 },
        { std::max(0.0, c.size.width - _intercellSpacing.width), _rowHeight } };
}

long HXTableView::rowAtPoint(HXPoint point) const
{
    double h = _rowHeight + _intercellSpacing.height;
    if (point.y < 0 || h <= 0)
        return -1;
    // For example, y 40 with a 19-point step gives row 2. Points below the last row give -1.
    long row = long(std::floor(point.y / h));
    return row < _numberOfRows ? row : -1;
}

long HXTableView::columnAtPoint(HXPoint point) const
{
    for (long i = 0; i < numberOfColumns(); ++i) {
        HXRect r = rectOfColumn(i);
        // Half-open, so a shared edge belongs to the column on the right. Hidden columns are zero
        // wide and never match.
        if (point.x >= r.origin.x && point.x < HXMaxX(r))
            return i;
    }
    return -1;
}

void HXTableView::tile()
{
    // Stops a tile reached from inside tileOnce (through setFrameSize or the scroll view's tile)
    // from recursing.
    if (_tiling)
        return;
    _tiling = true;
    // Twice: the scroll view's answer (a scroller coming or going) changes the room the table has.
    for (int pass = 0; pass < 2; ++pass)
        tileOnce();
    _tiling = false;
}

void HXTableView::tileOnce()
{
    double width = 0;
    for (const auto& c : _columns)
        if (!c->isHidden())
            width += c->width() + _intercellSpacing.width;
    double height = double(_numberOfRows) * (_rowHeight + _intercellSpacing.height);
    HXSize visible {};
    if (auto clip = std::dynamic_pointer_cast<HXClipView>(superview()))
        visible = clip->bounds().size;
    // The view is never smaller than the clip view's visible area, so the background and stripes
    // fill it even with few rows or narrow columns.
    HXSize size { std::max(width, visible.width), std::max(height, visible.height) };
    // The frame is set only when the size changes.
    if (!HXEqualSizes(size, frame().size))
        setFrameSize(size);
    // The header always matches the table's width.
    _headerView->setFrameSize({ size.width, HXTableHeaderView::headerHeight() });
    if (auto clip = std::dynamic_pointer_cast<HXClipView>(superview()))
        if (auto scroll = std::dynamic_pointer_cast<HXScrollView>(clip->superview()))
            scroll->tile();
}

std::shared_ptr<HXView> HXTableView::scrollViewHeaderView() { return _headerView; }

// Moving into a clip view changes the visible size that tileOnce reads.
void HXTableView::viewDidMoveToSuperview() { tile(); }

void HXTableView::scrollRowToVisible(long row)
{
    HXRect r = rectOfRow(row);
    if (HXIsEmptyRect(r))
        return;
    auto clip = std::dynamic_pointer_cast<HXClipView>(superview());
    auto scroll = clip ? std::dynamic_pointer_cast<HXScrollView>(clip->superview()) : nullptr;
    // Scrolls only when the table sits in a clip view inside a scroll view; otherwise this does
    // nothing.
    if (scroll)
        scroll->scrollRectToVisible(r);
}

// ---- Selection --------------------------------------------------------------------------------------------------

long HXTableView::selectedRow() const
{
    if (_selection.empty())
        return -1;
    // Returns the lead row while it is still selected; otherwise the last row of the set in its
    // iteration order.
    return _leadRow >= 0 && _selection.count(_leadRow) ? _leadRow : *_selection.rbegin();
}

void HXTableView::selectionDidChange()
{
    setNeedsDisplay(true);
    HXNotificationCenter::defaultCenter().postNotificationName(HXTableViewSelectionDidChangeNotification, this);
    if (auto d = delegate())
        d->tableViewSelectionDidChange(*this);
    HXAccessibility::postNotification(*this, HXAccessibilitySelectedRowsChangedNotification);
}

void HXTableView::selectRowIndexes(const HXIndexSet& rows, bool extend)
{
    auto d = delegate();
    // When extending, the new rows are added to the current selection; otherwise the request
    // replaces it.
    HXIndexSet wanted = extend ? _selection : HXIndexSet {};
    bool anyTaken = false;
    for (long r : rows)
        if (r >= 0 && r < _numberOfRows && (!d || d->shouldSelectRow(*this, r))) {
            wanted.insert(r);
            anyTaken = true;
        }
    // Rows that may not be selected leave the selection as it was (rather than emptying it).
    if (!rows.empty() && !anyTaken)
        return;
    // In single-selection mode only one row is kept, normally the last one requested. For example,
    // {2,4} becomes {4}.
    if (!_allowsMultipleSelection && wanted.size() > 1) {
        long last = rows.empty() ? *wanted.rbegin() : *rows.rbegin();
        wanted = { last };
    }
    // An unchanged selection posts nothing.
    if (wanted == _selection)
        return;
    // The delegate can veto the whole change after it has been worked out.
    if (d && !d->selectionShouldChange(*this))
        return;
    // A pending edit is committed before the rows change under it.
    endEditing(true);
    _selection = wanted;
    // The lead moves only when the last requested row ended up selected.
    if (!rows.empty() && wanted.count(*rows.rbegin()))
        _leadRow = *rows.rbegin();
    selectionDidChange();
}

void HXTableView::deselectRow(long row)
{
    // The only selected row cannot be removed when an empty selection is not allowed.
    if (!_selection.count(row) || (!_allowsEmptySelection && _selection.size() == 1))
        return;
    if (auto d = delegate(); d && !d->selectionShouldChange(*this))
        return;
    _selection.erase(row);
    selectionDidChange();
}

void HXTableView::deselectAll(HXObject*)
{
    if (_selection.empty() || !_allowsEmptySelection)
        return;
    if (auto d = delegate(); d && !d->selectionShouldChange(*this))
        return;
    endEditing(true);
    _selection.clear();
    selectionDidChange();
}

void HXTableView::selectAll(HXObject*)
{
    if (!_allowsMultipleSelection)
        return;
    // Goes through selectRowIndexes, so the delegate can still refuse single rows.
    HXIndexSet all;
    for (long r = 0; r < _numberOfRows; ++r)
        all.insert(r);
    selectRowIndexes(all, false);
}

void HXTableView::moveSelection(long delta, bool extend)
{
    if (_numberOfRows == 0)
        return;
    // Without a valid lead, the move starts just outside the list on the side it comes from, so
    // Down selects row 0 and Up selects the last row. For example, with 10 rows and delta -1, from
    // is 10 and to is 9.
    long from = _leadRow >= 0 && _leadRow < _numberOfRows ? _leadRow : (delta > 0 ? -1 : _numberOfRows);
    // Clamping is what lets Home and End, which pass minus or plus the row count, land on the
    // first and last rows.
    long to = std::clamp(from + delta, 0L, _numberOfRows - 1);
    // Shift selects every row from the anchor to the target, replacing the selection, and moves
    // only the lead. A plain move selects one row and sets the anchor there.
    if (extend && _allowsMultipleSelection && _anchorRow >= 0) {
        HXIndexSet range;
        for (long r = std::min(_anchorRow, to); r <= std::max(_anchorRow, to); ++r)
            range.insert(r);
        selectRowIndexes(range, false);
        _leadRow = to;
    } else {
        selectRow(to);
        _anchorRow = to;
    }
    scrollRowToVisible(to);
}

// ---- Drawing -----------------------------------------------------------------------------------------------------

std::shared_ptr<HXCell> HXTableView::preparedCell(long column, long row)
{
    // The column index must be valid, because it is used unchecked. The callers here pass indices
    // taken from _columns.
    auto col = _columns[size_t(column)];
    std::shared_ptr<HXCell> cell;
    auto d = delegate();
    // A cell from the delegate wins; otherwise the column's cell is used, and with neither nothing
    // is drawn.
    if (d)
        cell = d->dataCellForTableColumn(*this, col.get(), row);
    if (!cell)
        cell = col->dataCellForRow(row);
    if (!cell)
        return nullptr;
    // Filled while it belongs to no view: changing a cell asks its view to draw again, and this is
    // done while drawing.
    cell->setControlView(nullptr);
    if (auto source = dataSource())
        cell->setObjectValue(source->objectValueForTableColumn(*this, col.get(), row));
    // The highlight follows the selection row by row.
    cell->setHighlighted(isRowSelected(row));
    // The delegate goes last, so it can override the value and highlight just set.
    if (d)
        d->willDisplayCell(*this, *cell, col.get(), row);
    return cell;
}

void HXTableView::drawRect(HXRect dirtyRect)
{
    HXColor::controlBackgroundColor().setFill();
    HXBezierPath::fillRect(dirtyRect);
    // The focused look is used only while this table is first responder of the key window.
    bool focused = window() && window()->isKeyWindow() && window()->firstResponder().get() == this;
    double rowStep = _rowHeight + _intercellSpacing.height;
    // Rows touched by the dirty rect. With a 19-point step and a dirty span of y 30 to 100, first
    // is 1 and last is ceil(100/19) = 6, capped at the last row.
    long first = std::max(0L, long(std::floor(dirtyRect.origin.y / rowStep)));
    long last = std::min(_numberOfRows - 1, long(std::ceil(HXMaxY(dirtyRect) / rowStep)));
    if (_alternatingRows) {
        HXColor::colorWithCalibratedWhite(0.955).setFill();
        // Stripes are not capped at the row count, so odd-numbered stripes continue into the empty
        // area below the last row.
        long lastStripe = long(std::ceil(HXMaxY(dirtyRect) / rowStep));
        for (long r = first; r <= lastStripe; ++r)
            if (r % 2 == 1)
                HXBezierPath::fillRect({ { dirtyRect.origin.x, double(r) * rowStep }, { dirtyRect.size.width, rowStep } });
    }
    for (long row = first; row <= last; ++row) {
        HXRect rowRect = rectOfRow(row);
        bool selected = isRowSelected(row);
        if (selected) {
            (focused ? HXControlStyle::accentColor() : HXColor::colorWithCalibratedWhite(0.82)).setFill();
            HXBezierPath::fillRect(rowRect);
        }
        drawRowDecoration(row);
        for (long column = 0; column < numberOfColumns(); ++column) {
            // The edited cell is skipped because the field editor sits over it; hidden columns are
            // skipped too.
            if (_columns[size_t(column)]->isHidden() || (row == _editedRow && column == _editedColumn))
                continue;
            auto cell = preparedCell(column, row);
            if (!cell)
                continue;
            // The colour is restored, so the white used for a focused selection does not stay on
            // the cell after this row.
            HXColor keep = cell->textColor();
            if (selected && focused)
                cell->setTextColor(HXColor::whiteColor());
            // The control view is set only for the draw and cleared right after, keeping to the
            // rule in preparedCell.
            cell->setControlView(this);
            cell->drawWithFrame(cellFrameForDrawing(column, row), *this);
            cell->setControlView(nullptr);
            cell->setTextColor(keep);
        }
    }
    if (_showsGrid) {
        HXColor::gridColor().setFill();
        for (long column = 0; column < numberOfColumns(); ++column) {
            HXRect c = rectOfColumn(column);
            // One-point lines along the right edge of each column and the bottom edge of each
            // drawn row.
            HXBezierPath::fillRect({ { HXMaxX(c) - 1, dirtyRect.origin.y }, { 1, dirtyRect.size.height } });
        }
        for (long row = first; row <= last; ++row)
            HXBezierPath::fillRect({ { dirtyRect.origin.x, HXMaxY(rectOfRow(row)) - 1 }, { dirtyRect.size.width, 1 } });
    }
    if (_dropRow >= 0) {
        HXControlStyle::accentColor().setStroke();
        // A drop onto an existing row is drawn as a rounded box. Otherwise a 2-point line is drawn
        // at the top of the drop row, which for a drop at the end is just below the last row.
        if (_dropOperation == HXTableViewDropOn && _dropRow < _numberOfRows) {
            auto box = HXBezierPath::bezierPathWithRoundedRect(HXInsetRect(rectOfRow(_dropRow), 1.5, 1.5), 3, 3);
            box.setLineWidth(2);
            box.stroke();
        } else {
            double y = double(_dropRow) * rowStep;
            HXControlStyle::accentColor().setFill();
            HXBezierPath::fillRect({ { 0, y - 1 }, { bounds().size.width, 2 } });
        }
    }
    // A ring inside the visible part while the list has the keys, also with no row selected.
    if (focused && _editedRow < 0)
        HXControlStyle::drawFocusRing(HXInsetRect(visibleRect(), 3, 3), 2);
}

// ---- Mouse and keys -------------------------------------------------------------------------------------------------

void HXTableView::mouseDown(const HXEvent& event)
{
    // Holds a strong reference for the whole method, since delegate calls, a nested event loop and
    // sent actions may drop the table's other owners.
    auto keep = shared_from_this();
    HXPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    long row = rowAtPoint(p);
    long column = columnAtPoint(p);
    // The clicked row and column are recorded first, even when they are -1.
    _clickedRow = row;
    _clickedColumn = column;
    // A click outside the edited cell commits the edit. If the commit is rejected, the click is
    // swallowed and the editor stays.
    if (_editedRow >= 0 && (row != _editedRow || column != _editedColumn) && !endEditing(true))
        return;
    // Clicks inside the edited cell go to the field editor.
    if (_editedRow >= 0 && row == _editedRow && column == _editedColumn) {
        if (auto editor = currentEditor())
            editor->mouseDown(event);
        return;
    }
    uint32_t flags = event.modifierFlags();
    // A click below the rows clears the selection unless Command or Shift is held, and deselectAll
    // still respects allowsEmptySelection.
    if (row < 0) {
        if (!(flags & (HXCommandKeyMask | HXShiftKeyMask)))
            deselectAll();
        return;
    }
    // A pop-up in an editable column opens its menu on a click (the second click of a double click too:
    // it is not edited as text); the choice goes to the data source as the item's index.
    if (column >= 0 && !(flags & (HXCommandKeyMask | HXShiftKeyMask)) && popUpCell(column, row))
        return;
    // A double click edits when the column is editable, a data source exists and the delegate
    // agrees. Otherwise it sends the double action, if one is set.
    if (event.clickCount() >= 2) {
        bool editable = column >= 0 && _columns[size_t(column)]->isEditable() && dataSource();
        if (editable)
            if (auto d = delegate(); d && !d->shouldEditTableColumn(*this, _columns[size_t(column)].get(), row))
                editable = false;
        if (editable)
            editColumn(column, row, nullptr, true);
        else if (_doubleAction)
            sendAction(_doubleAction, target().get());
        return;
    }
    // Command toggles the row and makes it the new anchor for later Shift clicks.
    if ((flags & HXCommandKeyMask) && _allowsMultipleSelection) {
        if (isRowSelected(row))
            deselectRow(row);
        else
            selectRow(row, true);
        _anchorRow = row;
    } else if ((flags & HXShiftKeyMask) && _allowsMultipleSelection && _anchorRow >= 0) {
        HXIndexSet range;
        for (long r = std::min(_anchorRow, row); r <= std::max(_anchorRow, row); ++r)
            range.insert(r);
        selectRowIndexes(range, false);
        _leadRow = row;
    } else {
        // A press on a selected row may start a drag of the selection, so it is kept until the release.
        if (!isRowSelected(row))
            selectRow(row);
        _anchorRow = row;
        _leadRow = row;
    }
    // Track: a drag of more than a few points drags the rows; otherwise the release settles the click.
    for (;;) {
        // The nested loop pulls only release and drag events, waits without limit, and removes
        // each one from the queue.
        auto next = HXApp().nextEventMatchingMask(HXLeftMouseUpMask | HXLeftMouseDraggedMask,
            std::numeric_limits<double>::infinity(), HXEventTrackingRunLoopMode, true);
        if (!next || next->type() == HXLeftMouseUp) {
            // This is the choice put off at the press: releasing on a row of a multi-row
            // selection, with no modifier, narrows the selection to that row.
            if (!(flags & (HXCommandKeyMask | HXShiftKeyMask)) && _selection.size() > 1)
                selectRow(row);
            break;
        }
        HXPoint q = convertPointFromView(next->locationInWindow(), nullptr);
        // A drag starts once the pointer is more than 4 points from the press, on a selected row,
        // with a data source. For example, moving 3 right and 3 down is about 4.24 points and
        // starts it.
        if (std::hypot(q.x - p.x, q.y - p.y) > 4 && isRowSelected(row) && dataSource()) {
            startRowDrag(event, row);
            break;
        }
    }
    // The single action is sent after both a click and a drag.
    sendAction();
}

bool HXTableView::popUpCell(long column, long row)
{
    auto* col = _columns[size_t(column)].get();
    auto source = dataSource();
    // Only editable columns with a data source to receive the choice are handled here.
    if (!col->isEditable() || !source)
        return false;
    auto popUp = std::dynamic_pointer_cast<HXPopUpButtonCell>(preparedCell(column, row));
    // Pull-down menus and disabled pop-ups fall through to normal click handling.
    if (!popUp || popUp->pullsDown() || !popUp->isEnabled())
        return false;
    if (auto d = delegate(); d && !d->shouldEditTableColumn(*this, col, row))
        return false;
    auto keep = shared_from_this();
    // The row is made the only selection, and the action is sent, before the menu opens.
    if (!isRowSelected(row) || _selection.size() > 1)
        selectRow(row);
    _anchorRow = row;
    _leadRow = row;
    sendAction();
    // The value is written only when the menu reports a choice, the index actually changed, and
    // the row still exists after the menu's event loop.
    const long before = popUp->indexOfSelectedItem();
    if (popUp->popUp(*this, frameOfCellAtColumn(column, row)) && popUp->indexOfSelectedItem() != before
        && row < _numberOfRows)
        source->setObjectValue(*this, HXPropertyList(int64_t(popUp->indexOfSelectedItem())), col, row);
    setNeedsDisplay(true);
    return true;
}

void HXTableView::keyDown(const HXEvent& event)
{
    // While editing, every key goes to the field editor.
    if (auto editor = currentEditor()) {
        auto keep = shared_from_this();
        editor->keyDown(event);
        return;
    }
    if (typeSelect(event))
        return;
    if (auto command = HXTextView::commandForKeyEvent(event, true)) {
        // Tab and Shift+Tab leave the list for the next control (the window moves the focus).
        if (command.name() != "insertTab:" && command.name() != "insertBacktab:") {
            doCommandBySelector(command);
            return;
        }
    }
    HXControl::keyDown(event);
}

bool HXTableView::typeSelect(const HXEvent& event)
{
    // Not consumed when type select is off, there are no columns, or Command or Control is held.
    if (!_allowsTypeSelect || _columns.empty() || (event.modifierFlags() & (HXCommandKeyMask | HXControlKeyMask)))
        return false;
    const std::string& typed = event.characters();
    if (typed.empty() || static_cast<unsigned char>(typed[0]) < 0x20 || typed[0] == 0x7f
        || (event.firstCharacterIgnoringModifiers() >= 0xF700 && event.firstCharacterIgnoringModifiers() <= 0xF8FF))
        return false;  // control characters and function keys (arrows, Home ...) move as they do
    // A pause starts a new name; a space only continues one.
    if (event.timestamp() - _typedAt > 1.0)
        _typedPrefix.clear();
    // A leading space is not consumed, so Space keeps its usual meaning.
    if (_typedPrefix.empty() && typed == " ")
        return false;
    _typedAt = event.timestamp();
    _typedPrefix += typed;
    auto source = dataSource();
    if (!source)
        return true;
    // Case-insensitive prefix match on the first column's string value (first in _columns, hidden
    // or not), scanning from row 0.
    std::string prefix = HXString::lowercaseString(_typedPrefix);
    for (long row = 0; row < _numberOfRows; ++row) {
        std::string text = HXString::lowercaseString(
            source->objectValueForTableColumn(*this, _columns.front().get(), row).stringValue());
        if (text.compare(0, prefix.size(), prefix) != 0)
            continue;
        selectRow(row);
        // A row the delegate refuses leaves the selection as it was, and the search goes on to the
        // next match.
        if (isRowSelected(row)) {
            _anchorRow = row;
            scrollRowToVisible(row);
            return true;
        }
    }
    // The keystroke counts as handled even with no match or no data source.
    return true;
}

void HXTableView::doCommandBySelector(HXSelector command)
{
    const std::string& name = command.name();
    // The "AndModifySelection" variants extend the selection from the anchor.
    if (name == "moveUp:" || name == "moveUpAndModifySelection:")
        moveSelection(-1, name != "moveUp:");
    else if (name == "moveDown:" || name == "moveDownAndModifySelection:")
        moveSelection(1, name != "moveDown:");
    else if (name == "moveToBeginningOfDocument:")
        moveSelection(-_numberOfRows, false);
    else if (name == "moveToEndOfDocument:")
        moveSelection(_numberOfRows, false);
    else if (name == "pageUp:" || name == "pageDown:") {
        auto clip = std::dynamic_pointer_cast<HXClipView>(superview());
        // A page is the number of visible rows minus one, at least 1, and 10 without a clip view.
        // For example, a 200-tall clip with a 19-point step gives 10 - 1 = 9.
        long page = clip ? std::max(1L, long(clip->bounds().size.height / (_rowHeight + _intercellSpacing.height)) - 1) : 10;
        moveSelection(name == "pageUp:" ? -page : page, false);
    } else if (name == "selectAll:")
        selectAll();
    else if (name == "insertNewline:" && !_selection.empty() && _doubleAction)
        sendAction(_doubleAction, target().get()); // Return acts on the selected rows as a double click
    else if (name == "insertNewline:" && _selection.size() == 1 && editFirstTextColumn(*_selection.begin()))
        return; // in a list of values to edit, Return starts editing the selected row
    else
        HXControl::doCommandBySelector(command);  // delete, cancel, moveLeft ... go up the chain
}

bool HXTableView::editFirstTextColumn(long row)
{
    // Without a data source there is nowhere to write an edit.
    if (!dataSource())
        return false;
    for (long column = 0; column < numberOfColumns(); ++column) {
        auto* col = _columns[size_t(column)].get();
        // A column of pop-ups or checkboxes is changed by its own cell, not by typing.
        if (col->isHidden() || !col->isEditable()
            || !std::dynamic_pointer_cast<HXTextFieldCell>(col->dataCellForRow(row)))
            continue;
        // A column the delegate refuses is passed over for the next one.
        if (auto d = delegate(); d && !d->shouldEditTableColumn(*this, col, row))
            continue;
        editColumn(column, row, nullptr, true);
        return true;
    }
    return false;
}

bool HXTableView::resignFirstResponder()
{
    // Focus is kept while the pending edit cannot be committed.
    if (_editedRow >= 0 && !endEditing(true))
        return false;
    setNeedsDisplay(true);
    return HXControl::resignFirstResponder();
}

// ---- Editing in place ----------------------------------------------------------------------------------------------

void HXTableView::editColumn(long column, long row, const HXEvent* event, bool select)
{
    // Invalid positions and a table outside a window are ignored.
    if (column < 0 || column >= numberOfColumns() || row < 0 || row >= _numberOfRows || !window())
        return;
    // Only one edit at a time: a rejected commit of the current edit blocks the new one.
    if (_editedRow >= 0 && !endEditing(true))
        return;
    auto editor = HXFieldEditor::fieldEditorForWindow(window().get(), true);
    if (!editor)
        return;
    // The table takes focus first, so the field editor works on its behalf.
    if (window()->firstResponder().get() != this)
        window()->makeFirstResponder(std::static_pointer_cast<HXResponder>(shared_from_this()));
    if (!isRowSelected(row))
        selectRow(row);
    // A cell of its own for the edit, looking like the column's.
    auto shown = preparedCell(column, row);
    // A fresh cell is used, so the displayed cell, which may be shared between rows, is left
    // untouched.
    _editingCell = std::make_shared<HXTextFieldCell>();
    _editingCell->setBezeled(false);
    _editingCell->setBordered(true);
    if (shown) {
        _editingCell->setFont(shown->font());
        _editingCell->setAlignment(shown->alignment());
        _editingCell->setFormatter(shown->formatter());
        _editingCell->setObjectValue(shown->objectValue());
    }
    _editingCell->setControlView(this);
    // Set before the editor goes up, so drawRect already skips this cell.
    _editedRow = row;
    _editedColumn = column;
    // As the editor's delegate, the table receives Return, Escape and Tab through
    // textViewDoCommandBySelector.
    editor->setDelegate(std::dynamic_pointer_cast<HXTextViewDelegate>(shared_from_this()));
    HXRect frame = frameOfCellAtColumn(column, row);
    // With select, all the text is selected; otherwise the caret goes to the start with nothing
    // selected.
    _editingCell->selectWithFrame(frame, *this, *editor, 0, select ? std::string::npos : 0);
    editor->setFrame(frame);
    setCurrentEditor(editor);
    // A forwarded event places the caret where the click fell.
    if (event)
        editor->mouseDown(*event);
    setNeedsDisplay(true);
}

namespace {

// While editing, these standard actions are claimed and forwarded to the field editor instead of
// the table.
bool isTextEditingAction(HXSelector action)
{
    const std::string& name = action.name();
    return name == "selectAll:" || name == "copy:" || name == "cut:" || name == "paste:";
}

} // namespace

bool HXTableView::respondsToAction(HXSelector action) const
{
    if (currentEditor() && isTextEditingAction(action))
        return true;
    return HXControl::respondsToAction(action);
}

bool HXTableView::performAction(HXSelector action, HXObject* sender)
{
    if (auto editor = currentEditor(); editor && isTextEditingAction(action))
        return editor->performAction(action, sender);
    return HXControl::performAction(action, sender);
}

bool HXTableView::endEditing(bool commit)
{
    auto editor = currentEditor();
    if (!editor || _editedRow < 0)
        return true;
    auto keep = shared_from_this();
    long row = _editedRow, column = _editedColumn;
    std::string text = editor->string();
    // The formatter is checked before anything is torn down. A rejected value beeps and returns
    // false with the edit still open, which callers use to stay put.
    if (commit && _editingCell && _editingCell->formatter()) {
        HXPropertyList parsed;
        std::string error;
        if (!_editingCell->formatter()->getObjectValue(parsed, text, &error)) {
            HXBeep();
            return false;
        }
    }
    // The edit state is cleared before the data source is called. A reload inside setObjectValue
    // then finds no edit, and its endEditing call returns at once.
    editor->removeFromSuperview();
    editor->setDelegate(nullptr);
    setCurrentEditor(nullptr);
    _editedRow = _editedColumn = -1;
    if (commit && _editingCell) {
        // The text passes through the cell, and so through its formatter, to get the object value.
        _editingCell->setStringValue(text);
        // The column index is checked against the current column count before use.
        if (auto source = dataSource(); source && column < numberOfColumns())
            source->setObjectValue(*this, _editingCell->objectValue(), _columns[size_t(column)].get(), row);
    }
    if (_editingCell)
        _editingCell->setControlView(nullptr);
    // When cancelled, the typed text is simply dropped with the cell.
    _editingCell = nullptr;
    setNeedsDisplay(true);
    return true;
}

bool HXTableView::textViewDoCommandBySelector(HXTextView&, HXSelector command)
{
    const std::string& name = command.name();
    auto keep = shared_from_this();
    // Return commits, Escape cancels, and both are consumed.
    if (name == "insertNewline:") {
        endEditing(true);
        return true;
    }
    if (name == "cancelOperation:") {
        endEditing(false);
        return true;
    }
    if (name == "insertTab:" || name == "insertBacktab:") {
        // Saved because endEditing resets both to -1.
        long row = _editedRow, column = _editedColumn;
        // A rejected commit keeps editing in the same cell.
        if (!endEditing(true))
            return true;
        // On to the next editable column of the row (or back).
        long step = name == "insertTab:" ? 1 : -1;
        // Moves to the nearest editable column in the chosen direction, without wrapping, so Tab
        // in the last editable column just ends the edit.
        for (long c = column + step; c >= 0 && c < numberOfColumns(); c += step)
            if (_columns[size_t(c)]->isEditable()) {
                editColumn(c, row, nullptr, true);
                break;
            }
        return true;
    }
    // Any other command is left to the field editor.
    return false;
}

// ---- Drag and drop ----------------------------------------------------------------------------------------------------

unsigned HXTableView::draggingSourceOperationMaskForLocal(bool isLocal)
{
    // Inside the application a drag may move, copy or be generic; outside it, only copy is
    // offered.
    return isLocal ? (HXDragOperationMove | HXDragOperationCopy | HXDragOperationGeneric) : HXDragOperationCopy;
}

void HXTableView::startRowDrag(const HXEvent& downEvent, long row)
{
    auto source = dataSource();
    if (!source)
        return;
    auto pasteboard = HXPasteboard::pasteboardWithName(HXDragPboard);
    // The data source writes the whole selection, not just the pressed row; if it declines, no
    // drag starts.
    if (!source->writeRowsWithIndexes(*this, _selection, *pasteboard))
        return;
    // The row as it shows follows the pointer, from where it lies.
    HXRect r = rectOfRow(row);
    // In a flipped view this point is the row's bottom-left corner.
    HXPoint at { r.origin.x, isFlipped() ? HXMaxY(r) : r.origin.y };
    dragImage(imageOfRow(row), at, {}, downEvent, pasteboard, this, true);
}

std::shared_ptr<HXImage> HXTableView::imageOfRow(long row)
{
    HXRect r = rectOfRow(row);
    // The bitmap is the row's size rounded up.
    auto rep = HXBitmapImageRep::initWithSize(int(std::ceil(r.size.width)), int(std::ceil(r.size.height)));
    if (!rep || HXIsEmptyRect(r))
        return nullptr;
    // The whole table drawn so that the row fills the image.
    HXRect b = bounds();
    // The table's bounds are shifted so the row lands at the image's origin. For example, with
    // flipped bounds 300x1000 at 0,0 and a 19-tall row at y 57, the y offset is 19 + 57 - 0 - 1000
    // = -924.
    HXRect placed = HXMakeRect(b.origin.x - r.origin.x,
        isFlipped() ? r.size.height + r.origin.y - b.origin.y - b.size.height : b.origin.y - r.origin.y,
        b.size.width, b.size.height);
    drawHierarchyOnPage(rep->cairoSurface(), r.size, placed);
    return HXImage::initWithBitmapImageRep(rep);
}

void HXTableView::setDropRow(long row, HXTableViewDropOperation operation)
{
    _dropRow = row;
    _dropOperation = operation;
    setNeedsDisplay(true);
}

void HXTableView::updateDrop(HXDraggingInfo& info, unsigned& operation)
{
    auto source = dataSource();
    HXPoint p = convertPointFromView(info.draggingLocation(), nullptr);
    double step = _rowHeight + _intercellSpacing.height;
    // The upper and lower quarters of a row drop between rows; the middle drops on it.
    long row = long(std::floor(p.y / step));
    // For example, with a 20-point step, y 43 gives row 2 with within 3 (less than 5), a drop
    // above row 2; y 57 gives within 17 (more than 15), above row 3; y 50 drops on row 2.
    double within = p.y - double(row) * step;
    HXTableViewDropOperation kind = HXTableViewDropOn;
    // Outside the rows, the drop goes above row 0 or at the end, at index _numberOfRows.
    if (row >= _numberOfRows || row < 0) {
        row = row < 0 ? 0 : _numberOfRows;
        kind = HXTableViewDropAbove;
    } else if (within < step / 4) {
        kind = HXTableViewDropAbove;
    } else if (within > step * 3 / 4) {
        kind = HXTableViewDropAbove;
        row += 1;
    }
    setDropRow(row, kind);
    // The data source gets the members just set. A refused drop clears the indicator.
    operation = source ? source->validateDrop(*this, info, _dropRow, _dropOperation) : HXDragOperationNone;
    if (operation == HXDragOperationNone)
        setDropRow(-1, HXTableViewDropOn);
}

unsigned HXTableView::draggingEntered(HXDraggingInfo& info)
{
    unsigned operation = HXDragOperationNone;
    updateDrop(info, operation);
    return operation;
}

// Every move re-runs the same hit test and validation.
unsigned HXTableView::draggingUpdated(HXDraggingInfo& info) { return draggingEntered(info); }

void HXTableView::draggingExited(HXDraggingInfo&) { setDropRow(-1, HXTableViewDropOn); }

bool HXTableView::performDragOperation(HXDraggingInfo& info)
{
    auto source = dataSource();
    // Saved because the indicator is cleared before the data source is asked.
    long row = _dropRow;
    auto operation = _dropOperation;
    setDropRow(-1, HXTableViewDropOn);
    if (!source || row < 0)
        return false;
    bool accepted = source->acceptDrop(*this, info, row, operation);
    // An accepted drop reloads, because the data source has usually changed its rows.
    if (accepted)
        reloadData();
    return accepted;
}

// ---- Accessibility -------------------------------------------------------------------------------------------------------

namespace {

// One row of a table as assistive software reads it: the texts of its cells, where it is, whether it is
// selected. The table keeps one for each of its rows.
class TableRowElement : public HXObject, public HXAccessibilityElement {
public:
    // Keeps a reference to the table, which must outlive the element. The table holds these
    // elements in _accessibleRows.
    TableRowElement(HXTableView& table, long row)
        : _table(table)
        , _row(row)
    {
    }

    std::vector<std::string> accessibilityAttributeNames() const override
    {
        return { HXAccessibilityRoleAttribute, HXAccessibilityTitleAttribute, HXAccessibilityParentAttribute,
            HXAccessibilityWindowAttribute, HXAccessibilityPositionAttribute, HXAccessibilitySizeAttribute,
            HXAccessibilitySelectedAttribute, HXAccessibilityEnabledAttribute, HXAccessibilityChildrenAttribute };
    }

    HXAccessibilityValue accessibilityAttributeValue(const std::string& attribute) const override
    {
        if (attribute == HXAccessibilityRoleAttribute)
            return HXAccessibilityRowRole;
        if (attribute == HXAccessibilityTitleAttribute)
            return text();
        if (attribute == HXAccessibilityParentAttribute)
            return HXAccessibilityValue::Element(_table.shared_from_this());
        if (attribute == HXAccessibilityWindowAttribute)
            return HXAccessibilityValue::Element(_table.window());
        if (attribute == HXAccessibilityPositionAttribute || attribute == HXAccessibilitySizeAttribute) {
            // Position and size come from the row's rect converted to screen coordinates.
            HXRect onScreen = _table.convertRectToScreen(_table.rectOfRow(_row));
            if (attribute == HXAccessibilitySizeAttribute)
                return onScreen.size;
            return onScreen.origin;
        }
        if (attribute == HXAccessibilitySelectedAttribute)
            return _table.isRowSelected(_row);
        if (attribute == HXAccessibilityEnabledAttribute)
            return _table.isEnabled();
        // Rows expose no child elements.
        if (attribute == HXAccessibilityChildrenAttribute)
            return HXAccessibilityValue::Elements {};
        return {};
    }

    // Rows are never hidden from assistive software.
    bool accessibilityIsIgnored() const override { return false; }

private:
    // What its cells show, column by column.
    std::string text() const
    {
        auto source = _table.dataSource();
        // An element kept for a row that no longer exists gets an empty title.
        if (!source || _row >= _table.numberOfRows())
            return {};
        std::string text;
        for (auto& column : _table.tableColumns()) {
            auto value = source->objectValueForTableColumn(_table, column.get(), _row);
            // Only string and integer values are read, and empty texts are left out. Cells reading
            // "Apple" and 3 give "Apple, 3".
            std::string shown = value.isString() ? value.stringValue()
                : value.isInteger()                 ? std::to_string(value.integerValue())
                                                    : std::string();
            if (!shown.empty())
                text += (text.empty() ? "" : ", ") + shown;
        }
        return text;
    }

    HXTableView& _table;
    long _row;
};

} // namespace

std::vector<std::string> HXTableView::accessibilityAttributeNames() const
{
    auto names = HXAccessibility::viewAttributeNames();
    names.push_back(HXAccessibilitySelectedRowsAttribute);
    names.push_back(HXAccessibilityRowsAttribute);
    names.push_back(HXAccessibilityColumnsAttribute);
    return names;
}

HXAccessibilityValue HXTableView::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityTableRole;
    // Counts are given as doubles.
    if (attribute == HXAccessibilityRowsAttribute)
        return double(_numberOfRows);
    if (attribute == HXAccessibilityColumnsAttribute)
        return double(_columns.size());
    if (attribute == HXAccessibilitySelectedRowsAttribute) {
        // Row numbers, as text ("0,2,3"): rows are not elements of their own here.
        std::string rows;
        for (long r : _selection)
            rows += (rows.empty() ? "" : ",") + std::to_string(r);
        return rows;
    }
    if (attribute == HXAccessibilityEnabledAttribute)
        return isEnabled();
    if (attribute == HXAccessibilityChildrenAttribute) {
        // The cache is grown from a const method, so a mutable reference to the table is needed
        // for new elements.
        auto* self = const_cast<HXTableView*>(this);
        // The cache is trimmed to the row count and grown one element per missing row. Existing
        // elements are kept, so each row index keeps the same element across calls.
        if (long(_accessibleRows.size()) > _numberOfRows)
            _accessibleRows.resize(size_t(std::max(0L, _numberOfRows)));
        while (long(_accessibleRows.size()) < _numberOfRows)
            _accessibleRows.push_back(std::make_shared<TableRowElement>(*self, long(_accessibleRows.size())));
        return HXAccessibilityValue::Elements(_accessibleRows.begin(), _accessibleRows.end());
    }
    return HXAccessibility::viewAttributeValue(*this, attribute);
}

bool HXTableView::accessibilityIsAttributeSettable(const std::string& attribute) const
{
    // Only focus and the selected rows can be set.
    return attribute == HXAccessibilityFocusedAttribute || attribute == HXAccessibilitySelectedRowsAttribute;
}

void HXTableView::accessibilitySetValue(const HXAccessibilityValue& value, const std::string& attribute)
{
    if (attribute != HXAccessibilitySelectedRowsAttribute) {
        HXAccessibilityElement::accessibilitySetValue(value, attribute);
        return;
    }
    // Parses the same comma-separated form that the getter returns. Parts that do not start with a
    // number are skipped, so "1,x,4" gives {1,4}. Out-of-range rows are dropped later by
    // selectRowIndexes.
    HXIndexSet rows;
    std::string text = value.stringValue();
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        long r = std::strtol(part.c_str(), &end, 10);
        if (end != part.c_str())
            rows.insert(r);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // An empty string gives an empty set, which selectRowIndexes applies as an empty selection if
    // the delegate allows the change.
    selectRowIndexes(rows, false);
}
