// Matrices: a radio group keeps exactly one cell on, by click, arrow keys and tag.
#include "controls_fixture.h"

#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/button_cell.h"
#include "platform/winkit/form.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/text_field_cell.h"

class MatrixTest : public ControlsTest {
protected:
    // Builds a radio matrix of three rows and one column, titled by row, with tag = row + 1. Row 2
    // has tag 3 and row 1 has tag 2, as the tests below rely on.
    std::shared_ptr<HXMatrix> group()
    {
        auto m = add(std::make_shared<HXMatrix>(HXMakeRect(20, 20, 200, 100), HXRadioModeMatrix, nullptr, 3, 1));
        const char* titles[] = { "Normal", "Loop", "Palindrome" };
        for (long r = 0; r < 3; ++r) {
            m->cellAtRowColumn(r, 0)->setTitle(titles[r]);
            m->cellAtRowColumn(r, 0)->setTag(r + 1);
        }
        return m;
    }
    // Clicks the middle of the cell's frame, converted from the matrix's own coordinates through
    // basePoint.
    void clickCell(HXMatrix& m, long row)
    {
        HXRect r = m.cellFrameAtRowColumn(row, 0);
        click(basePoint(m, { HXMidX(r), HXMidY(r) }));
    }
    // States in the order cells() gives them, which for a single column is row order.
    std::vector<int> states(const HXMatrix& m) const
    {
        std::vector<int> s;
        for (const auto& c : m.cells())
            s.push_back(c->state());
        return s;
    }
};

TEST_F(MatrixTest, ExactlyOneRadioCellIsOn)
{
    auto m = group();
    // A new radio matrix starts with its first cell on.
    EXPECT_EQ(states(*m), (std::vector<int> { 1, 0, 0 }));
    clickCell(*m, 2);
    EXPECT_EQ(states(*m), (std::vector<int> { 0, 0, 1 }));
    EXPECT_EQ(m->selectedTag(), 3);
    // The one click sends one action, with the matrix itself as the sender.
    EXPECT_EQ(target->count(), 1u);
    EXPECT_EQ(target->lastSender, m.get());
    clickCell(*m, 2);
    EXPECT_EQ(states(*m), (std::vector<int> { 0, 0, 1 })) << "clicking the chosen cell keeps it on";
    EXPECT_TRUE(m->selectCellWithTag(2));
    EXPECT_EQ(states(*m), (std::vector<int> { 0, 1, 0 }));
    // No cell has tag 9, so the call reports failure.
    EXPECT_FALSE(m->selectCellWithTag(9));
    m->deselectAllCells();
    EXPECT_EQ(m->selectedRow(), 1) << "a radio group without empty selection keeps its choice";
    m->setAllowsEmptySelection(true);
    m->deselectAllCells();
    EXPECT_EQ(m->selectedCell(), nullptr);
    // A click between cells chooses nothing.
    click(basePoint(*m, { 100, 21.5 }));
    EXPECT_EQ(m->selectedCell(), nullptr);
}

TEST_F(MatrixTest, ArrowKeysMoveTheChoiceAndDisabledCellsRefuseClicks)
{
    auto m = group();
    ASSERT_TRUE(window->makeFirstResponder(m));
    // Three Down presses on three rows: the first two move the choice from row 0 to 1 to 2, and
    // the third finds no row below. That is why two actions are counted, not three.
    key(functionKey(HXDownArrowFunctionKey));
    key(functionKey(HXDownArrowFunctionKey));
    key(functionKey(HXDownArrowFunctionKey));
    EXPECT_EQ(m->selectedRow(), 2);
    EXPECT_EQ(target->count(), 2u);
    // With row 0 disabled, a click on it must leave row 2 chosen.
    m->cellAtRowColumn(0, 0)->setEnabled(false);
    clickCell(*m, 0);
    EXPECT_EQ(m->selectedRow(), 2);
    EXPECT_EQ(HXAccessibility::attributeValue(*m, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityRadioGroupRole);
    // The group's accessible value is the chosen cell's title: row 2 reads "Palindrome".
    EXPECT_EQ(HXAccessibility::attributeValue(*m, HXAccessibilityValueAttribute).stringValue(), "Palindrome");
    // Rows come and go; the choice stays sane.
    m->removeRow(2);
    EXPECT_EQ(m->numberOfRows(), 2);
    // Removing the chosen last row leaves row 0 chosen.
    EXPECT_EQ(m->selectedRow(), 0);
    // With no rows at all, nothing can be chosen.
    m->renewRows(0, 0);
    EXPECT_EQ(m->selectedCell(), nullptr);
    // A Down press and a redraw on an empty matrix must run with no cell to act on.
    key(functionKey(HXDownArrowFunctionKey));
    window->display();
}

// Each cell is an element of its own, row by row, named by what it reads and placed where it is drawn, with
// the role of its kind.
TEST_F(MatrixTest, EachCellIsAnElementOfItsKindNamedAsItReads)
{
    // Returns a prototype factory that makes a button cell of the given type, cast to the base
    // cell type so it fits HXCellFactory.
    auto button = [](HXButtonType type) {
        return [type] {
            auto cell = std::make_shared<HXButtonCell>();
            cell->setButtonType(type);
            return std::static_pointer_cast<HXCell>(cell);
        };
    };
    // One case per kind of cell: how to make it, the role it must report, how its text is set, and
    // whether its on state reads as checked.
    struct Case {
        const char* kind;
        HXCellFactory prototype;
        uint32_t role;
        bool byTitle; // the text goes in as a button's title rather than as a value
        // Whether the on state is reported as the checked state.
        bool checkable;
    } cases[] = {
        { "text",
            [] {
                auto cell = std::make_shared<HXTextFieldCell>();
                cell->setEditable(false);
                return std::static_pointer_cast<HXCell>(cell);
            },
            HXATSPI::RoleLabel, false, false },
        { "push button", button(HXMomentaryPushInButton), HXATSPI::RolePushButton, true, false },
        { "check box", button(HXSwitchButton), HXATSPI::RoleCheckBox, true, true },
        { "radio button", button(HXRadioButton), HXATSPI::RoleRadioButton, true, true },
    };
    // Texts for the 2 by 2 cells in row-major order: index i is row i / 2, column i % 2, so index
    // 3 is row 1, column 1.
    const char* texts[] = { "Payload", "MP4V-ES/90000", "Packets", "60" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // In highlight mode the matrix makes all four cells from the case's prototype.
        auto m = add(std::make_shared<HXMatrix>(HXMakeRect(10, 10, 300, 60), HXHighlightModeMatrix, c.prototype, 2, 2));
        for (size_t i = 0; i < 4; ++i)
            c.byTitle ? m->cells()[i]->setTitle(texts[i]) : m->cells()[i]->setStringValue(texts[i]);
        // Only the last cell, index 3, is turned on, so only a checkable kind reports checked, and
        // only at i == 3.
        m->cellAtRowColumn(1, 1)->setState(HXOnState);

        auto children = HXAccessibility::attributeValue(*m, HXAccessibilityChildrenAttribute).elements();
        ASSERT_EQ(children.size(), 4u);
        for (long i = 0; i < 4; ++i) {
            auto& cell = *children[size_t(i)];
            SCOPED_TRACE(i);
            // The accessibility children are the cells themselves, in the matrix's cell order.
            EXPECT_EQ(children[size_t(i)], m->cells()[size_t(i)]);
            EXPECT_EQ(HXATSPI::role(cell), c.role);
            EXPECT_EQ(HXATSPI::name(cell), texts[i]);
            EXPECT_EQ(HXAccessibility::attributeValue(cell, HXAccessibilityParentAttribute).element(), m);
            EXPECT_EQ(HXAccessibility::attributeValue(cell, HXAccessibilityWindowAttribute).element(), window);
            EXPECT_TRUE(HXAccessibility::attributeValue(cell, HXAccessibilityChildrenAttribute).elements().empty());
            // Cell frames are in the matrix's coordinates and must be converted to the screen's
            // before comparing. For example, i = 2 is row 1, column 0.
            HXRect expected = m->convertRectToScreen(m->cellFrameAtRowColumn(i / 2, i % 2));
            EXPECT_EQ(HXAccessibility::attributeValue(cell, HXAccessibilityPositionAttribute).pointValue(), expected.origin);
            EXPECT_EQ(HXAccessibility::attributeValue(cell, HXAccessibilitySizeAttribute).sizeValue(), expected.size);
            EXPECT_EQ(HXATSPI::hasState(HXATSPI::states(cell), HXATSPI::StateChecked), c.checkable && i == 3);
        }
        // The later rows are placed lower on the screen (the matrix is flipped, the screen is not).
        EXPECT_GT(HXAccessibility::attributeValue(*children[0], HXAccessibilityPositionAttribute).pointValue().y,
            HXAccessibility::attributeValue(*children[2], HXAccessibilityPositionAttribute).pointValue().y);
        // Removed so that the next case's matrix, at the same frame, is the only one in the
        // window.
        m->removeFromSuperview();
    }

    // Without rows there is nothing to read.
    auto empty = add(std::make_shared<HXMatrix>(HXMakeRect(10, 10, 100, 20), HXTrackModeMatrix, nullptr, 0, 2));
    EXPECT_TRUE(HXAccessibility::attributeValue(*empty, HXAccessibilityChildrenAttribute).elements().empty());
}

// Pressing a radio cell through the accessibility tree chooses that cell, as a click on it does; a disabled
// matrix refuses.
TEST_F(MatrixTest, PressingACellChoosesIt)
{
    auto m = group();
    auto children = HXAccessibility::attributeValue(*m, HXAccessibilityChildrenAttribute).elements();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(HXATSPI::name(*children[1]), "Loop");
    // Loop is row 1 with tag 2; pressing it must turn on only that cell and send one action.
    EXPECT_TRUE(HXAccessibility::performAction(*children[1], HXAccessibilityPressAction));
    EXPECT_EQ(states(*m), (std::vector<int> { 0, 1, 0 }));
    EXPECT_EQ(target->count(), 1u);
    EXPECT_EQ(target->lastSender, m.get());
    m->setEnabled(false);
    // The result is not checked: the disabled matrix must leave the choice at tag 2 either way.
    HXAccessibility::performAction(*children[2], HXAccessibilityPressAction);
    EXPECT_EQ(m->selectedTag(), 2);
}

// A form's entries are fields named by their titles and described by what they show.
TEST_F(MatrixTest, FormEntriesReadByTitleAndShowTheirValues)
{
    auto form = add(std::make_shared<HXForm>(HXMakeRect(10, 10, 170, 90)), nullptr);
    // addEntry returns the entry's cell; its string value is what the element's description reads
    // below.
    form->addEntry("Current")->setStringValue("12.5");
    form->addEntry("Maximum")->setStringValue("40.0");
    auto children = HXAccessibility::attributeValue(*form, HXAccessibilityChildrenAttribute).elements();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(HXATSPI::role(*children[0]), HXATSPI::RoleEntry);
    EXPECT_EQ(HXATSPI::name(*children[0]), "Current");
    EXPECT_EQ(HXATSPI::description(*children[0]), "12.5");
    EXPECT_EQ(HXATSPI::name(*children[1]), "Maximum");
    EXPECT_EQ(HXATSPI::description(*children[1]), "40.0");
}
