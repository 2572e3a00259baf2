/*
 * Tests the movie's time code field in a headless timeline window. The field tells a single click,
 * which opens its mode menu after the double-click interval, from a double click, which starts
 * editing. The tests cover typing and committing a time, tab focus, sizing, the hover frame, the
 * accessible pop-up, cursor rects, and dropping an uncommitted edit when focus moves.
 * RecordingTimeCodeField counts menu requests instead of showing a menu. The fixture's clock is
 * advanced by hand so the delayed menu fires at a known moment.
 */
#include "player/timeline/time_code_field.h"

#include "platform/winkit/accessibility.h"

#include "timeline_headless.h"
#include "timeline_test_movies.h"

#include "platform/winkit/cursor.h"

#include <algorithm>
#include <functional>

using namespace movara::test;

namespace {

// Counts menu requests instead of showing a menu, so a test can check whether a click, a key or an
// accessibility action asked for the menu, and how many times.
class RecordingTimeCodeField : public MVPTimeCodeField {
public:
    using MVPTimeCodeField::MVPTimeCodeField;
    void contextMenuWithEvent(const HXEvent& event) override
    {
        (void)event;
        ++menus;
    }
    int menus = 0;
};

class TimeCodeFieldTest : public TimelineHeadlessTest {
protected:
    // The base SetUp must run first because the window, clock and app used here come from it. The
    // field sits at x 10 to 110 and y 5 to 20 of the content view.
    void SetUp() override
    {
        TimelineHeadlessTest::SetUp();
        field = std::make_shared<RecordingTimeCodeField>(HXMakeRect(10, 5, 100, 15));
        window->contentView()->addSubview(field);
        field->setEditable(true);
        field->setMovie(movie);
    }

    // Builds a mouse event at height 12, inside the field's y span of 5 to 20. A count of 2 marks
    // the second press of a double click.
    HXEvent click(HXEventType type, double x, int count)
    {
        return HXEvent::mouseEvent(type, HXMakePoint(x, 12), 0, 0, window->windowNumber(), 0, count);
    }

    std::shared_ptr<MVMovie> movie = pictureMovie(600, 20, 3600 * 30); // an hour at 30 fps
    std::shared_ptr<RecordingTimeCodeField> field;
};

TEST_F(TimeCodeFieldTest, ASingleClickOpensTheMenuAfterTheDoubleClickInterval)
{
    field->mouseDown(click(HXLeftMouseDown, 50, 1));
    EXPECT_EQ(field->menus, 0);
    EXPECT_FALSE(field->isEditing());
    // Half an interval after the press the menu is still pending. After a further full interval,
    // 1.5 intervals in all, it has opened exactly once.
    clock->advance(HXEvent::doubleClickInterval() / 2);
    EXPECT_EQ(field->menus, 0);
    clock->advance(HXEvent::doubleClickInterval());
    EXPECT_EQ(field->menus, 1);
}

TEST_F(TimeCodeFieldTest, ADoubleClickStartsEditingAndNoMenuOpens)
{
    field->mouseDown(click(HXLeftMouseDown, 50, 1));
    // The second press, with count 2, turns the pending click into editing. Waiting two intervals
    // afterwards shows the deferred menu was cancelled, not just delayed.
    field->mouseDown(click(HXLeftMouseDown, 50, 2));
    EXPECT_TRUE(field->isEditing());
    clock->advance(2 * HXEvent::doubleClickInterval());
    EXPECT_EQ(field->menus, 0);
}

TEST_F(TimeCodeFieldTest, TheArrowsAndTheRightButtonOpenTheMenuAtOnce)
{
    const struct {
        const char* name;
        HXEventType type;
        double x;
    } cases[] = {
        { "the pop-up arrows beside the text", HXLeftMouseDown, 105 },
        { "a right click on the text", HXRightMouseDown, 50 },
    };
    for (const auto& c : cases) {
        // The counter is reset for each case so each one proves exactly one menu.
        field->menus = 0;
        // The 105 case lies 95 in from the field's left edge, past the editable text rectangle's
        // right end at 5 + 84 = 89.
        EXPECT_TRUE(field->cellMouseDown(click(c.type, c.x, 1))) << c.name;
        EXPECT_EQ(field->menus, 1) << c.name;
    }
    // When editable, the text is inset 5 on the left and is 84 wide, leaving 11 points on the
    // right for the arrows. Once not editable it spans the full 100. Both keep 1 point at the top
    // and a height of 13.
    EXPECT_EQ(field->textRectForBounds(HXMakeRect(0, 0, 100, 15)), HXMakeRect(5, 1, 84, 13));
    field->setEditable(false);
    EXPECT_EQ(field->textRectForBounds(HXMakeRect(0, 0, 100, 15)), HXMakeRect(0, 1, 100, 13));
}

} // namespace

namespace {

TEST_F(TimeCodeFieldTest, TypingInTheEditorMovesTheMovie)
{
    // 90 * 600 at scale 600 is 90 seconds, shown as 00:01:30.
    movie->setCurrentTime(MVMakeTime(90 * 600, 600));
    // Formatter 1 is the one this test reads back as hours:minutes:seconds text.
    field->timeCodeCell()->chooseFormatter(1);
    field->mouseDown(click(HXLeftMouseDown, 50, 1));
    field->mouseDown(click(HXLeftMouseDown, 50, 2));
    auto editor = field->currentEditor();
    ASSERT_NE(editor, nullptr);
    // Everything selected: typed keys replace the whole text, Return commits.
    field->timeCodeCell()->formatter()->select(0, true);
    EXPECT_FALSE(editor->insertText("2.5."));
    EXPECT_EQ(editor->string(), "2.5.");
    // Return commits. The movie jumps, editing ends, and the formatter's string follows the new
    // time.
    editor->doCommandBySelector(HXSelector("insertNewline:"));
    EXPECT_EQ(MVTimeInScale(movie->currentTime(), 600).timeValue, (2 * 60 + 5) * 600);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->timeCodeCell()->formatter()->timeString(), "00:02:05");
}

} // namespace

namespace {

TEST_F(TimeCodeFieldTest, TabAndBackTabSelectTheFirstOrLastField)
{
    movie->setCurrentTime(MVMakeTime(90 * 600, 600));
    field->timeCodeCell()->chooseFormatter(1);
    // 9 is the tab character and 25 the back-tab. 'S' marks a tab sent with the shift key instead.
    const struct {
        const char* name;
        char key;
        int start, end;
    } cases[] = {
        { "tab", 9, 0, 1 },
        { "back-tab", 25, 6, 7 },
        { "shift-tab", 'S', 6, 7 },
    };
    window->makeKeyAndOrderFront();
    window->setInitialFirstResponder(field);
    for (const auto& c : cases) {
        // Focus is cleared before each case so the key has to move focus into the field again.
        window->makeFirstResponder(nullptr);
        EXPECT_FALSE(field->acceptsFirstResponder()) << c.name; // not by a click
        // 'S' becomes a tab character, with HXShiftKeyMask set in the flags on the next line.
        std::string key(1, c.key == 'S' ? '\t' : c.key);
        uint32_t flags = c.key == 'S' ? uint32_t(HXShiftKeyMask) : 0u;
        app->sendEvent(HXEvent::keyEvent(
            HXKeyDown, HXMakePoint(0, 0), flags, 0, window->windowNumber(), key, key, false, 48));
        // Reading the selection only while editing keeps a focus failure from showing up as a
        // misleading selection mismatch.
        if (field->isEditing()) {
            EXPECT_EQ(field->timeCodeCell()->formatter()->selectionStart(), c.start) << c.name;
            EXPECT_EQ(field->timeCodeCell()->formatter()->selectionEnd(), c.end) << c.name;
        } else {
            ADD_FAILURE() << c.name << ": the field did not take the focus";
        }
    }
}

TEST_F(TimeCodeFieldTest, SizeFollowsTheLongestTime)
{
    field->timeCodeCell()->chooseFormatter(1);
    int editable = field->naturalWidth();
    EXPECT_GT(editable, 16);
    // The height is 15 even when the cell is offered 40.
    EXPECT_EQ(field->timeCodeCell()->cellSizeForBounds(HXMakeRect(0, 0, 200, 40)).height, 15);
    field->setEditable(false);
    EXPECT_EQ(field->naturalWidth(), editable - 16);
}

} // namespace

namespace {

TEST_F(TimeCodeFieldTest, ThePopUpFrameShowsWhileTheMouseIsOver)
{
    window->makeKeyAndOrderFront();
    auto cell = field->timeCodeCell();
    EXPECT_FALSE(cell->shouldDrawFrame());
    // (50, 12) is inside the field, so the frame shows. (250, 30) is outside the field's x range
    // of 10 to 110, so the frame goes.
    HXHeadlessWindowServer::postMouse(HXMouseMoved, window, HXMakePoint(50, 12));
    app->processPendingEvents();
    EXPECT_TRUE(cell->shouldDrawFrame());
    field->display(); // draws the frame images (or nothing where an image is missing)
    HXHeadlessWindowServer::postMouse(HXMouseMoved, window, HXMakePoint(250, 30));
    app->processPendingEvents();
    EXPECT_FALSE(cell->shouldDrawFrame());
}

} // namespace

namespace {

TEST_F(TimeCodeFieldTest, PressingTheAccessiblePopUpOpensTheMenu)
{
    auto cell = field->timeCodeCell();
    // The cell presents itself as a pop-up button. Its press action reaches the same menu path as
    // a click, as the counter at 190 shows.
    EXPECT_EQ(cell->accessibilityAttributeValue(HXAccessibilityRoleAttribute).stringValue(),
        HXAccessibilityPopUpButtonRole);
    // A screen reader has a name to call it by.
    EXPECT_FALSE(
        cell->accessibilityAttributeValue(HXAccessibilityDescriptionAttribute).stringValue().empty());
    auto actions = cell->accessibilityActionNames();
    EXPECT_NE(std::find(actions.begin(), actions.end(), HXAccessibilityPressAction), actions.end());
    EXPECT_FALSE(cell->accessibilityActionDescription(HXAccessibilityPressAction).empty());
    cell->accessibilityPerformAction(HXAccessibilityPressAction);
    EXPECT_EQ(field->menus, 1);
}

} // namespace

namespace {

// The I-beam shows over the text only while the field edits (a click otherwise opens the mode menu), and the
// field editor covers the text's drawing rectangle, where the text was drawn.
TEST_F(TimeCodeFieldTest, TheTextCursorAndTheEditorBelongToEditing)
{
    // The cursor rects are rebuilt on every call, so the count reflects whether the field is
    // editing at that moment.
    auto iBeams = [&] {
        field->discardCursorRects();
        field->resetCursorRects();
        return std::count_if(field->cursorRects().begin(), field->cursorRects().end(),
            [](const auto& r) { return r.cursor && r.cursor->type() == HXCursorType::IBeam; });
    };
    EXPECT_EQ(iBeams(), 0) << "not editing";
    field->mouseDown(click(HXLeftMouseDown, 50, 1));
    field->mouseDown(click(HXLeftMouseDown, 50, 2));
    auto editor = field->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(iBeams(), 1);
    auto cell = field->timeCodeCell();
    // The editor sits exactly where the cell draws its text.
    EXPECT_EQ(editor->frame(), cell->drawingRectForBounds(field->bounds()));
    // Cancelling ends editing without committing, and the I-beam rect goes with it.
    editor->doCommandBySelector(HXSelector("cancelOperation:"));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(iBeams(), 0);
}

} // namespace

namespace {

// A view beside the field that takes the keys from a click, as the movie view does.
class ClickableView : public HXView {
public:
    using HXView::HXView;
    bool acceptsFirstResponder() const override { return true; }
};

// Typed text that was not committed goes when the focus goes elsewhere, by whatever the field was edited
// (a whole new time typed, or a field stepped with the arrows): the field follows the movie again.
TEST_F(TimeCodeFieldTest, AClickElsewhereDropsTheEditAndTheFieldFollowsTheMovieAgain)
{
    // The other view spans x 150 to 200, so the click at x 170 lands on it.
    auto other = std::make_shared<ClickableView>(HXMakeRect(150, 5, 50, 15));
    window->contentView()->addSubview(other);
    window->makeKeyAndOrderFront();
    field->timeCodeCell()->chooseFormatter(1);
    const struct {
        const char* name;
        std::function<void(HXTextView&)> edit;
    } cases[] = {
        { "typed over the whole time",
            [&](HXTextView& editor) {
                // Selecting with true covers the whole time, so the typed keys replace it.
                field->timeCodeCell()->formatter()->select(0, true);
                editor.insertText("7.");
            } },
        { "a field stepped up",
            [&](HXTextView& editor) {
                // Selecting with false instead, the up arrow steps one field rather than replacing
                // the text.
                field->timeCodeCell()->formatter()->select(0, false);
                editor.doCommandBySelector(HXSelector("moveUp:"));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time and the field's string are reset for each case because the previous case leaves
        // the movie at 12 seconds.
        movie->setCurrentTime(MVMakeTime(90 * 600, 600));
        field->updateTimeString();
        field->mouseDown(click(HXLeftMouseDown, 50, 1));
        field->mouseDown(click(HXLeftMouseDown, 50, 2));
        auto editor = field->currentEditor();
        ASSERT_NE(editor, nullptr);
        c.edit(*editor);
        // Precondition: the edit really changed the text, or dropping it would prove nothing.
        ASSERT_NE(editor->string(), "00:01:30");

        // The click goes through the window, so hit testing and the change of first responder
        // happen as they would for a real click.
        window->sendEvent(
            HXEvent::mouseEvent(HXLeftMouseDown, HXMakePoint(170, 12), 0, 0, window->windowNumber(), 0, 1));
        ASSERT_EQ(window->firstResponder(), other);
        EXPECT_FALSE(field->isEditing());
        // After the drop, the edit state is cleared, the string shows the movie's 00:01:30 again,
        // and the movie did not move.
        EXPECT_EQ(field->timeCodeCell()->formatter()->editState(), GenericFormatter::NoEdit);
        EXPECT_EQ(field->stringValue(), "00:01:30");
        EXPECT_EQ(MVTimeInScale(movie->currentTime(), 600).timeValue, 90 * 600) << "nothing was committed";
        // Moving the movie after the drop shows the field tracks the movie again rather than
        // holding stale text.
        movie->setCurrentTime(MVMakeTime(12 * 600, 600));
        field->updateTimeString();
        EXPECT_EQ(field->stringValue(), "00:00:12");
        window->makeFirstResponder(nullptr);
    }
}

} // namespace
