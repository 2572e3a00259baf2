/*
 * Keeps a row-major vector of _rows×_columns cells, addressed as row*_columns+column, laid out in
 * flipped view coordinates as fixed-size cells with spacing between them. The selection is a
 * row/column pair, -1/-1 for none. In radio mode without empty selection, construction, setMode
 * and removeRow reselect cell 0,0, and deselectAllCells does nothing. Clicks, keys and
 * accessibility presses all end in choose, which updates the states and sends the cell's action or
 * the matrix's.
 */
#include "platform/winkit/matrix.h"

#include "platform/winkit/application.h"
#include "platform/winkit/button_cell.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>

// A click makes the matrix first responder only when it can take the focus at all and at least one
// cell wants it on a click.
bool HXMatrix::acceptsFirstResponderForMouseDown(const HXEvent&) const
{
    return acceptsFirstResponder() && std::any_of(_cells.begin(), _cells.end(), [](const auto& cell) {
        return cell->acceptsFirstResponderForMouseDown();
    });
}

// The control's own cell is a plain HXCell; the grid's cells come from renewRows.
HXMatrix::HXMatrix(HXRect frame, HXMatrixMode mode, HXCellFactory prototype, long rows, long columns)
    : HXControl(std::make_shared<HXCell>(), frame)
    , _mode(mode)
    , _prototype(std::move(prototype))
{
    renewRows(rows, columns);
    if (_mode == HXRadioModeMatrix && !_cells.empty())
        selectCellAtRowColumn(0, 0);
}

HXMatrix::HXMatrix(HXRect frame)
    : HXMatrix(frame, HXRadioModeMatrix, nullptr, 0, 0)
{
}

std::shared_ptr<HXCell> HXMatrix::makeCell()
{
    // A factory that is missing or returns null falls back to a radio button cell; each new cell
    // points at this matrix and copies its enabled flag.
    std::shared_ptr<HXCell> cell = _prototype ? _prototype() : nullptr;
    if (!cell) {
        auto radio = std::make_shared<HXButtonCell>();
        radio->setButtonType(HXRadioButton);
        cell = radio;
    }
    cell->setControlView(this);
    cell->setEnabled(isEnabled());
    return cell;
}

void HXMatrix::setMode(HXMatrixMode mode)
{
    _mode = mode;
    // Switching to radio mode with nothing chosen picks the first cell unless empty selection is
    // allowed.
    if (_mode == HXRadioModeMatrix && _selectedRow < 0 && !_allowsEmptySelection && !_cells.empty())
        selectCellAtRowColumn(0, 0);
}

void HXMatrix::renewRows(long rows, long columns)
{
    rows = std::max(0L, rows);
    columns = std::max(0L, columns);
    std::vector<std::shared_ptr<HXCell>> cells;
    // Cells keep their row and column: a 2×3 grid renewed to 3×2 keeps (0,0), (0,1), (1,0) and
    // (1,1), read at old index r*3+c, and makes new cells for row 2; the cells of the dropped
    // column 2 are released.
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < columns; ++c)
            cells.push_back(r < _rows && c < _columns ? _cells[size_t(r * _columns + c)] : makeCell());
    _cells = std::move(cells);
    _rows = rows;
    _columns = columns;
    // A selection off the new grid is cleared; renewRows does not reselect in radio mode and
    // leaves cell states as they were.
    if (_selectedRow >= rows || _selectedColumn >= columns)
        _selectedRow = _selectedColumn = -1;
    setNeedsDisplay(true);
}

// Adding a row to a matrix with no columns gives it one column.
void HXMatrix::addRow() { renewRows(_rows + 1, std::max(1L, _columns)); }

void HXMatrix::removeRow(long row)
{
    if (row < 0 || row >= _rows)
        return;
    // Erases the row's run of _columns cells; later rows shift up by one, so a selection below the
    // row moves up with them.
    _cells.erase(_cells.begin() + row * _columns, _cells.begin() + (row + 1) * _columns);
    --_rows;
    if (_selectedRow == row)
        _selectedRow = _selectedColumn = -1;
    else if (_selectedRow > row)
        --_selectedRow;
    // If the chosen row was removed, radio mode without empty selection picks 0,0 again.
    if (_mode == HXRadioModeMatrix && _selectedRow < 0 && !_allowsEmptySelection && !_cells.empty())
        selectCellAtRowColumn(0, 0);
    setNeedsDisplay(true);
}

std::shared_ptr<HXCell> HXMatrix::cellAtRowColumn(long row, long column) const
{
    if (row < 0 || column < 0 || row >= _rows || column >= _columns)
        return nullptr;
    return _cells[size_t(row * _columns + column)];
}

std::shared_ptr<HXCell> HXMatrix::cellWithTag(long tag) const
{
    for (const auto& c : _cells)
        if (c->tag() == tag)
            return c;
    return nullptr;
}

void HXMatrix::setCellSize(HXSize size)
{
    _cellSize = size;
    setNeedsDisplay(true);
}

void HXMatrix::setIntercellSpacing(HXSize spacing)
{
    _intercellSpacing = spacing;
    setNeedsDisplay(true);
}

HXRect HXMatrix::cellFrameAtRowColumn(long row, long column) const
{
    // For example, column 2, row 1 with size 120×20 and spacing 4×4 gives origin (248, 24).
    return { { double(column) * (_cellSize.width + _intercellSpacing.width), double(row) * (_cellSize.height + _intercellSpacing.height) },
        _cellSize };
}

bool HXMatrix::getRowColumnForPoint(HXPoint point, long& row, long& column) const
{
    // A point in the spacing falls in a slot of the pitch but outside the cell frame, so it hits
    // nothing: x 122 with pitch 124 is column 0 but past width 120.
    double w = _cellSize.width + _intercellSpacing.width, h = _cellSize.height + _intercellSpacing.height;
    if (point.x < 0 || point.y < 0 || w <= 0 || h <= 0)
        return false;
    long c = long(std::floor(point.x / w)), r = long(std::floor(point.y / h));
    if (r >= _rows || c >= _columns || !HXPointInRect(point, cellFrameAtRowColumn(r, c)))
        return false;
    row = r;
    column = c;
    return true;
}

void HXMatrix::sizeToCells()
{
    // Spacing counts only between cells: 3 columns of 120 with spacing 4 give width 368.
    setFrameSize({ double(_columns) * _cellSize.width + double(std::max(0L, _columns - 1)) * _intercellSpacing.width,
        double(_rows) * _cellSize.height + double(std::max(0L, _rows - 1)) * _intercellSpacing.height });
}

std::shared_ptr<HXCell> HXMatrix::selectedCell() const { return cellAtRowColumn(_selectedRow, _selectedColumn); }

long HXMatrix::selectedTag() const
{
    auto cell = selectedCell();
    // Gives -1 when nothing is selected, the same as a selected cell tagged -1.
    return cell ? cell->tag() : -1;
}

void HXMatrix::selectCellAtRowColumn(long row, long column)
{
    auto cell = cellAtRowColumn(row, column);
    if (!cell) {
        // An off-grid position clears the selection only when that is allowed; in radio mode
        // without empty selection it is ignored.
        if (_allowsEmptySelection || _mode != HXRadioModeMatrix)
            deselectAllCells();
        return;
    }
    // Radio mode turns every other cell off; the other modes turn only this one on and leave the
    // rest.
    if (_mode == HXRadioModeMatrix)
        for (const auto& other : _cells)
            other->setState(other == cell ? HXOnState : HXOffState);
    else
        cell->setState(HXOnState);
    _selectedRow = row;
    _selectedColumn = column;
    setNeedsDisplay(true);
    // noteValueChanged runs on each successful select, even when the same cell is chosen again.
    noteValueChanged();
}

bool HXMatrix::selectCellWithTag(long tag)
{
    for (long i = 0; i < long(_cells.size()); ++i)
        if (_cells[size_t(i)]->tag() == tag) {
            // The first cell with the tag wins; with 3 columns, index 7 is row 2, column 1.
            selectCellAtRowColumn(i / _columns, i % _columns);
            return true;
        }
    return false;
}

void HXMatrix::deselectAllCells()
{
    // In radio mode with empty selection off this returns at once, so the chosen cell stays on.
    if (_mode == HXRadioModeMatrix && !_allowsEmptySelection)
        return;
    for (const auto& c : _cells)
        c->setState(HXOffState);
    _selectedRow = _selectedColumn = -1;
    setNeedsDisplay(true);
}

void HXMatrix::setEnabled(bool enabled)
{
    HXControl::setEnabled(enabled);
    for (const auto& c : _cells)
        c->setEnabled(enabled);
}

void HXMatrix::choose(long row, long column, bool send)
{
    auto cell = cellAtRowColumn(row, column);
    // A missing or disabled cell is ignored and no action is sent.
    if (!cell || !cell->isEnabled())
        return;
    if (_mode == HXRadioModeMatrix)
        selectCellAtRowColumn(row, column);
    else {
        // Non-radio modes advance the cell's own state and move the selection there, without
        // noteValueChanged.
        cell->setNextState();
        _selectedRow = row;
        _selectedColumn = column;
        setNeedsDisplay(true);
    }
    if (!send)
        return;
    // Holds a reference so the matrix outlives the action it sends.
    auto keep = shared_from_this();
    // A cell with its own action sends it to the cell's target from this matrix; otherwise the
    // matrix sends its own action.
    if (cell->action())
        HXApp().sendAction(cell->action(), cell->target().get(), this);
    else
        sendAction();
}

void HXMatrix::drawRect(HXRect)
{
    // The focus ring goes only round the selected cell, and only while this matrix is first
    // responder of the key window.
    bool focused = window() && window()->isKeyWindow() && window()->firstResponder().get() == this;
    for (long r = 0; r < _rows; ++r)
        for (long c = 0; c < _columns; ++c) {
            auto cell = cellAtRowColumn(r, c);
            HXRect frame = cellFrameAtRowColumn(r, c);
            cell->drawWithFrame(frame, *this);
            if (focused && r == _selectedRow && c == _selectedColumn)
                cell->drawFocusRingMaskWithFrame(frame, *this);
        }
}

void HXMatrix::mouseDown(const HXEvent& event)
{
    if (!isEnabled())
        return;
    auto keep = shared_from_this();
    long row = -1, column = -1;
    // The location is converted from window base coordinates; a miss outside the grid or in the
    // spacing does nothing.
    if (!getRowColumnForPoint(convertPointFromView(event.locationInWindow(), nullptr), row, column))
        return;
    auto cell = cellAtRowColumn(row, column);
    if (!cell->isEnabled())
        return;
    HXRect frame = cellFrameAtRowColumn(row, column);
    // The cell stays highlighted while trackMouse runs, and is chosen only when trackMouse returns
    // true.
    cell->highlight(true, frame, *this);
    bool inside = cell->trackMouse(event, frame, *this, false);
    cell->highlight(false, frame, *this);
    if (inside)
        choose(row, column, true);
}

void HXMatrix::keyDown(const HXEvent& event)
{
    if (!isEnabled() || _cells.empty()) {
        HXControl::keyDown(event);
        return;
    }
    // With nothing selected, moves start from 0,0: Down in a one-row matrix stays at row 0, which
    // still differs from -1, so cell 0,0 is chosen.
    long row = std::max(0L, _selectedRow), column = std::max(0L, _selectedColumn);
    switch (event.firstCharacterIgnoringModifiers()) {
    case HXUpArrowFunctionKey:
        row = std::max(0L, row - 1);
        break;
    case HXDownArrowFunctionKey:
        // Arrows stop at the edges instead of wrapping.
        row = std::min(_rows - 1, row + 1);
        break;
    case HXLeftArrowFunctionKey:
        column = std::max(0L, column - 1);
        break;
    case HXRightArrowFunctionKey:
        column = std::min(_columns - 1, column + 1);
        break;
    case U' ':
        // Space toggles the current cell in non-radio modes; in radio mode it goes on to the
        // control's own key handling.
        if (_mode != HXRadioModeMatrix) {
            choose(row, column, true);
            return;
        }
        [[fallthrough]];
    default:
        HXControl::keyDown(event);
        return;
    }
    // An arrow at an edge changes nothing and sends nothing.
    if (row == _selectedRow && column == _selectedColumn)
        return;
    // Radio mode chooses and sends the action on each move; the other modes only move the
    // selection.
    if (_mode == HXRadioModeMatrix)
        choose(row, column, true);
    else {
        _selectedRow = row;
        _selectedColumn = column;
        setNeedsDisplay(true);
    }
}

std::vector<std::string> HXMatrix::accessibilityAttributeNames() const
{
    auto names = HXAccessibility::viewAttributeNames();
    names.push_back(HXAccessibilityValueAttribute);
    return names;
}

HXAccessibilityValue HXMatrix::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityChildrenAttribute) {
        // The cells in reading order, then anything shown on top of them (a field editor is ignored).
        HXAccessibilityValue::Elements children(_cells.begin(), _cells.end());
        auto shown = HXAccessibility::viewAttributeValue(*this, attribute).elements();
        children.insert(children.end(), shown.begin(), shown.end());
        return children;
    }
    if (attribute == HXAccessibilityRoleAttribute)
        return _mode == HXRadioModeMatrix ? HXAccessibilityRadioGroupRole : HXAccessibilityMatrixRole;
    if (attribute == HXAccessibilityValueAttribute) {
        auto cell = selectedCell();
        // The value is the selected cell's title, empty when nothing is selected.
        return cell ? cell->title() : std::string();
    }
    if (attribute == HXAccessibilityEnabledAttribute)
        return isEnabled();
    return HXAccessibility::viewAttributeValue(*this, attribute);
}

long HXMatrix::indexOfCell(const HXCell& cell) const
{
    auto it = std::find_if(_cells.begin(), _cells.end(), [&](const auto& c) { return c.get() == &cell; });
    return it == _cells.end() ? -1 : long(it - _cells.begin());
}

std::optional<HXAccessibilityValue> HXMatrix::accessibilityAttributeValueOfCell(
    const HXCell& cell, const std::string& attribute) const
{
    long index = indexOfCell(cell);
    if (index < 0)
        return std::nullopt;
    // Turns the row-major index back into row and column.
    long row = index / _columns, column = index % _columns;
    HXRect frame = cellFrameAtRowColumn(row, column);
    if (attribute == HXAccessibilityParentAttribute)
        return HXAccessibilityValue::Element(std::const_pointer_cast<HXObject>(weak_from_this().lock()));
    if (attribute == HXAccessibilityChildrenAttribute)
        return HXAccessibilityValue::Elements {};
    if (attribute == HXAccessibilityWindowAttribute || attribute == HXAccessibilityTopLevelUIElementAttribute)
        return HXAccessibilityValue::Element(window());
    if (attribute == HXAccessibilityPositionAttribute)
        return window() ? convertRectToScreen(frame).origin : HXPoint {};
    if (attribute == HXAccessibilitySizeAttribute)
        return frame.size;
    if (attribute == HXAccessibilityFocusedAttribute)
        return row == _selectedRow && column == _selectedColumn
            && HXAccessibility::viewAttributeValue(*this, attribute).boolValue();
    if (attribute == HXAccessibilityRoleDescriptionAttribute) {
        auto& element = const_cast<HXCell&>(cell);
        return HXAccessibility::roleDescription(
            HXAccessibility::attributeValue(element, HXAccessibilityRoleAttribute).stringValue());
    }
    // Attributes not handled here give nullopt.
    return std::nullopt;
}

void HXMatrix::accessibilityPressCell(const HXCell& cell)
{
    long index = indexOfCell(cell);
    // An accessibility press needs the matrix enabled; choose also skips a disabled cell.
    if (index >= 0 && isEnabled())
        choose(index / _columns, index % _columns, true);
}
