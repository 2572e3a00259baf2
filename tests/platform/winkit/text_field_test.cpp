// Text fields: the field editor's life cycle, formatter validation while typing and at the end, the
// editing notifications, Return/Tab/Escape, and accessibility.
#include "controls_fixture.h"

#include "platform/drawing/attributed_string.h"
#include "platform/winkit/field_editor.h"
#include "platform/winkit/number_formatter.h"
#include "platform/winkit/text_field.h"

namespace {

// Stands in for the field's delegate. Each callback appends a short tag to `log` in the order the
// field calls it, so a test can compare the whole sequence. `acceptBadText` is the answer given
// when the finished text fails to format. `takeMoveUp` makes the delegate claim the moveUp: editor
// command.
class RecordingDelegate : public HXTextFieldDelegate {
public:
    std::vector<std::string> log;
    bool acceptBadText = false;
    bool takeMoveUp = false;
    bool controlTextShouldBeginEditing(HXTextField&) override { log.push_back("shouldBegin"); return true; }
    void controlTextDidBeginEditing(HXTextField&) override { log.push_back("didBegin"); }
    // The tag carries the field's stringValue at the moment of the change. That is why typing "er"
    // after "old" logs "change:olde" and then "change:older": the field reads the editor's text so
    // far.
    void controlTextDidChange(HXTextField& f) override { log.push_back("change:" + f.stringValue()); }
    void controlTextDidEndEditing(HXTextField&, int movement) override { log.push_back("end:" + std::to_string(movement)); }
    // The return value decides whether the field takes text its formatter refused. With
    // acceptBadText set, Return ends editing with "420" in the cell even though it has no valid
    // object value.
    bool controlDidFailToFormatString(HXTextField&, const std::string& s, const std::string&) override
    {
        log.push_back("badText:" + s);
        return acceptBadText;
    }
    // Called for a single keystroke the formatter refuses while typing. There is no answer to
    // give, so this only records the refused string, for example "badPartial:4x" when x follows 4.
    void controlDidFailToValidatePartialString(HXTextField&, const std::string& s, const std::string&) override
    {
        log.push_back("badPartial:" + s);
    }
    // Returning true tells the field the delegate has handled the command, so the editor does
    // nothing with it. Only moveUp: is taken, and only when takeMoveUp is set; every other command
    // falls through with false.
    bool controlTextViewDoCommandBySelector(HXTextField&, HXTextView&, HXSelector command) override
    {
        if (takeMoveUp && command == HXSelector("moveUp:")) {
            log.push_back("moveUp");
            return true;
        }
        return false;
    }
};

}  // namespace

class TextFieldTest : public ControlsTest {
protected:
    // Adds a 200×24 field at x 20 and the given y, then sets its text. Tests that need two fields
    // pass different y values, such as 200 and 160, so that the fields do not overlap and clicks
    // land on the one intended.
    std::shared_ptr<HXTextField> field(const std::string& text, double y = 200)
    {
        auto f = add(std::make_shared<HXTextField>(HXMakeRect(20, y, 200, 24)));
        f->setStringValue(text);
        return f;
    }
    // Sends one key event per byte of the text. A multibyte character would therefore go out as
    // separate bytes, which is why only ASCII is typed through this helper.
    void type(const std::string& text)
    {
        for (char c : text)
            key(std::string(1, c));
    }
    // Tests compare the count before and after a step rather than its absolute value, since other
    // steps may already have beeped.
    int beeps() const { return server->beepCount(); }
};

TEST_F(TextFieldTest, ClickingLendsTheFieldEditorAndReturnCommitsTheText)
{
    auto f = field("old");
    auto delegate = std::make_shared<RecordingDelegate>();
    f->setDelegate(delegate);
    // Records, in posting order, only the three editing notifications whose object is f.
    auto notes = record({ HXControlTextDidBeginEditingNotification, HXControlTextDidChangeNotification,
                            HXControlTextDidEndEditingNotification },
        f.get());
    click(*f);
    ASSERT_TRUE(f->isEditing());
    auto editor = HXFieldEditor::fieldEditorForWindow(window.get(), false);
    ASSERT_TRUE(editor);
    EXPECT_EQ(f->currentEditor(), editor);
    EXPECT_EQ(editor->superview(), f);
    EXPECT_EQ(window->firstResponder(), f);
    EXPECT_EQ(editor->string(), "old");

    // End moves the insertion point past "old", so the typed "er" is appended and gives "older".
    key(functionKey(HXEndFunctionKey));
    type("er");
    EXPECT_EQ(f->stringValue(), "older") << "the value reads what is typed so far";
    EXPECT_EQ(f->cell()->stringValue(), "old") << "the cell keeps the old value until editing ends";
    key("\r");
    EXPECT_EQ(f->cell()->stringValue(), "older");
    EXPECT_EQ(target->count(), 1u);
    EXPECT_TRUE(f->isEditing()) << "Return leaves the field focused, text selected";
    // After Return, the whole of "older" is selected: five bytes from 0.
    EXPECT_EQ(editor->selectedRange(), (HXRange { 0, 5 }));
    // There is one change notification per typed character, two here, and a single end
    // notification when Return commits.
    EXPECT_EQ(*notes, (std::vector<std::string> { HXControlTextDidBeginEditingNotification, HXControlTextDidChangeNotification,
                          HXControlTextDidChangeNotification, HXControlTextDidEndEditingNotification }));
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "shouldBegin", "didBegin", "change:olde", "change:older",
                                 "end:" + std::to_string(HXReturnTextMovement) }));
}

TEST_F(TextFieldTest, TabAndShiftTabMoveTheOneFieldEditorAlongTheKeyViewLoop)
{
    auto a = field("a", 200);
    auto b = field("b", 160);
    // The loop a → b → a means that both Tab and Shift-Tab from either field land on the other
    // one.
    a->setNextKeyView(b);
    b->setNextKeyView(a);
    ASSERT_TRUE(window->makeFirstResponder(a));
    type("1");
    // The vector sits behind a shared_ptr so that the observer's lambda holds its own reference to
    // it. The token is kept in the fixture's `tokens`.
    auto ends = std::make_shared<std::vector<int64_t>>();
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(HXControlTextDidEndEditingNotification, nullptr,
        [ends](const HXNotification& n) { ends->push_back(n.userInfo().at(HXTextMovementKey).integerValue()); }));
    key("\t");
    EXPECT_EQ(a->stringValue(), "1");
    EXPECT_FALSE(a->isEditing());
    EXPECT_TRUE(b->isEditing());
    EXPECT_EQ(window->firstResponder(), b);
    EXPECT_EQ(a->currentEditor(), nullptr);
    EXPECT_EQ(b->currentEditor(), HXFieldEditor::fieldEditorForWindow(window.get(), false));
    // Shift-Tab moves back to a. The end notifications record a Tab movement, then a Backtab
    // movement.
    key("\t", HXShiftKeyMask);
    EXPECT_TRUE(a->isEditing());
    EXPECT_EQ(*ends, (std::vector<int64_t> { HXTabTextMovement, HXBacktabTextMovement }));
    EXPECT_EQ(target->count(), 0u) << "Tab does not send the action unless asked to";
}

TEST_F(TextFieldTest, EscapeDropsWhatWasTyped)
{
    auto f = field("keep");
    click(*f);
    type("gone");
    // "\x1b" is Escape. The typed "gone" is dropped and "keep" comes back, but the field stays in
    // editing and no action is sent.
    key("\x1b");
    EXPECT_EQ(f->stringValue(), "keep");
    EXPECT_TRUE(f->isEditing());
    EXPECT_EQ(target->count(), 0u);
}

TEST_F(TextFieldTest, FormatterRefusesBadKeysAndBadValues)
{
    auto f = field("");
    auto formatter = std::make_shared<HXNumberFormatter>();
    // The formatter accepts integers only, from 0 through 100.
    formatter->setAllowsFloats(false);
    formatter->setMinimum(0);
    formatter->setMaximum(100);
    f->setFormatter(formatter);
    // The value is set before focusing. makeFirstResponder then selects all of "7", so the first
    // typed key replaces it.
    f->setIntValue(7);
    auto delegate = std::make_shared<RecordingDelegate>();
    f->setDelegate(delegate);
    ASSERT_TRUE(window->makeFirstResponder(f));  // all selected
    int before = beeps();
    // The 'x' fails partial validation: it is refused with one beep and reported as
    // "badPartial:4x". Only "42" reaches the editor.
    type("4x2");
    EXPECT_EQ(f->stringValue(), "42");
    EXPECT_EQ(beeps(), before + 1);
    key("\r");
    // The committed object value is the integer 42, not the string "42".
    EXPECT_EQ(f->objectValue(), HXPropertyList(int64_t(42)));
    EXPECT_TRUE(f->cell()->objectValue().isInteger());

    // Out of range: Return is refused, the field keeps editing, the value stays.
    key(functionKey(HXEndFunctionKey));
    // Appending 0 gives "420". That is above the maximum of 100, so the following Return is
    // refused.
    type("0");
    key("\r");
    EXPECT_TRUE(f->isEditing());
    EXPECT_EQ(f->cell()->objectValue(), HXPropertyList(int64_t(42)));
    EXPECT_EQ(f->stringValue(), "420");
    // Nor can the focus leave.
    auto other = field("other", 100);
    // While the text cannot be formatted, the field refuses to give up first responder, so focus
    // cannot move to another field.
    EXPECT_FALSE(window->makeFirstResponder(other));
    EXPECT_EQ(window->firstResponder(), f);
    // A delegate may accept the text anyway; the cell then has no valid value.
    delegate->acceptBadText = true;
    key("\r");
    EXPECT_EQ(f->cell()->stringValue(), "420");
    EXPECT_FALSE(f->cell()->hasValidObjectValue());
    EXPECT_NE(std::find(delegate->log.begin(), delegate->log.end(), "badPartial:4x"), delegate->log.end());
    EXPECT_NE(std::find(delegate->log.begin(), delegate->log.end(), "badText:420"), delegate->log.end());
}

TEST_F(TextFieldTest, ClickingAnotherFieldEndsEditingAndMayNotSendTheAction)
{
    // Each round builds fresh fields, clears the target's log, and removes both fields at the end.
    // This keeps the round with sendsActionOnEndEditing off from affecting the round with it on.
    for (bool sendsOnEnd : { false, true }) {
        auto a = field("a", 200);
        auto b = field("b", 150);
        a->setSendsActionOnEndEditing(sendsOnEnd);
        target->log.clear();
        click(*a);  // the insertion point goes where the click was: after the text
        type("z");
        click(*b);
        EXPECT_EQ(a->stringValue(), "az");
        EXPECT_FALSE(a->isEditing());
        EXPECT_TRUE(b->isEditing());
        // Ending edits by clicking elsewhere sends the action only when sendsActionOnEndEditing is
        // set.
        EXPECT_EQ(target->count(), sendsOnEnd ? 1u : 0u);
        a->removeFromSuperview();
        b->removeFromSuperview();
    }
}

TEST_F(TextFieldTest, EditableSelectableAndLabels)
{
    auto readOnly = field("read only", 200);
    // The field is not editable but is still selectable. A click therefore lends it the field
    // editor, but typing does not change its text.
    readOnly->setEditable(false);
    click(*readOnly);
    EXPECT_TRUE(readOnly->isEditing()) << "selectable text can be selected";
    type("x");
    EXPECT_EQ(readOnly->stringValue(), "read only");
    // Command-A is sent to the read-only field; nothing is checked after it.
    key("a", HXCommandKeyMask);

    // A label made by labelWithString is sized to its text, hence the width above 20. A click
    // neither starts editing nor makes it first responder.
    auto label = HXTextField::labelWithString("Volume:");
    label->setFrameOrigin({ 20, 100 });
    window->contentView()->addSubview(label);
    click(*label);
    EXPECT_FALSE(label->isEditing());
    EXPECT_NE(window->firstResponder(), label);
    EXPECT_GT(label->frame().size.width, 20);
    EXPECT_EQ(HXAccessibility::attributeValue(*label, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityStaticTextRole);
}

TEST_F(TextFieldTest, DelegateTakesEditorCommandsFirst)
{
    auto f = field("12:00");
    auto delegate = std::make_shared<RecordingDelegate>();
    // The delegate claims moveUp:, so the Up arrow must reach the delegate before the editor moves
    // the selection.
    delegate->takeMoveUp = true;
    f->setDelegate(delegate);
    ASSERT_TRUE(window->makeFirstResponder(f));
    key(functionKey(HXUpArrowFunctionKey));
    EXPECT_EQ(delegate->log.back(), "moveUp");
    // makeFirstResponder selected all five bytes of "12:00", and the claimed Up arrow leaves that
    // selection untouched.
    EXPECT_EQ(f->currentEditor()->selectedRange(), (HXRange { 0, 5 })) << "the editor did not move itself";
}

// Ranges count bytes. In "añb", ñ is two bytes, so the string is 4 bytes long; each arrow or
// delete must still step over a whole character.
TEST_F(TextFieldTest, EditingKeysWorkOnWholeCharacters)
{
    auto f = field("añb");
    click(*f);
    auto editor = f->currentEditor();
    struct Step {
        std::string key;
        uint32_t modifiers;
        std::string text;
        HXRange selection;
    };
    // Trace: Right collapses to {4,0}, and Left steps over b to 3. Shift-Left selects ñ as {1,2}.
    // Backspace ("\x7f") deletes it, leaving "ab" at 1. Backspace again deletes a. With nothing
    // before the insertion point, a further Backspace only beeps. Forward Delete removes b, and
    // typing é (two bytes) leaves the insertion point at 2.
    const Step steps[] = {
        { functionKey(HXRightArrowFunctionKey), 0, "añb", { 4, 0 } },  // collapses to the end
        { functionKey(HXLeftArrowFunctionKey), 0, "añb", { 3, 0 } },
        { functionKey(HXLeftArrowFunctionKey), HXShiftKeyMask, "añb", { 1, 2 } },  // ñ is two bytes
        { "\x7f", 0, "ab", { 1, 0 } },
        { "\x7f", 0, "b", { 0, 0 } },
        { "\x7f", 0, "b", { 0, 0 } },  // nothing to delete: a beep
        { functionKey(HXDeleteFunctionKey), 0, "", { 0, 0 } },
        { "é", 0, "é", { 2, 0 } },
    };
    for (const auto& s : steps) {
        key(s.key, s.modifiers);
        EXPECT_EQ(editor->string(), s.text) << s.key;
        EXPECT_EQ(editor->selectedRange(), s.selection) << s.key;
    }
    // Offset 1 falls between the two bytes of é, so the selection is moved back to 0.
    editor->setSelectedRange({ 1, 0 });  // inside é: widened to the character's start
    EXPECT_EQ(editor->selectedRange(), (HXRange { 0, 0 }));
    // A length running past the end is cut to the 2 bytes that exist.
    editor->setSelectedRange({ 0, 99 });
    EXPECT_EQ(editor->selectedRange(), (HXRange { 0, 2 }));
}

TEST_F(TextFieldTest, AccessibilityValueFocusAndPlaceholder)
{
    auto f = field("");
    f->setPlaceholderString("Search");
    EXPECT_EQ(HXAccessibility::attributeValue(*f, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityTextFieldRole);
    EXPECT_EQ(HXAccessibility::attributeValue(*f, HXAccessibilityPlaceholderValueAttribute).stringValue(), "Search");
    EXPECT_FALSE(HXAccessibility::attributeValue(*f, HXAccessibilityFocusedAttribute).boolValue());
    // Setting the focused attribute through accessibility starts editing, just as a click does.
    EXPECT_TRUE(HXAccessibility::setValue(*f, true, HXAccessibilityFocusedAttribute));
    EXPECT_TRUE(f->isEditing());
    EXPECT_TRUE(HXAccessibility::attributeValue(*f, HXAccessibilityFocusedAttribute).boolValue());
    EXPECT_EQ(HXAccessibility::focusedUIElement(*window), f) << "the field editor is not an element of its own";
    type("abc");
    EXPECT_EQ(HXAccessibility::attributeValue(*f, HXAccessibilityValueAttribute).stringValue(), "abc");
    // The field editor's view is not reported as a child of the field.
    auto children = HXAccessibility::attributeValue(*f, HXAccessibilityChildrenAttribute).elements();
    EXPECT_TRUE(children.empty());
    // A value set through accessibility becomes the field's string value.
    EXPECT_TRUE(HXAccessibility::setValue(*f, "set", HXAccessibilityValueAttribute));
    EXPECT_EQ(f->stringValue(), "set");
    // A disabled field reports its value as not settable.
    f->setEnabled(false);
    EXPECT_FALSE(HXAccessibility::isAttributeSettable(*f, HXAccessibilityValueAttribute));
}

// A label that wraps shows every line of a text too long for one; one that truncates shows one line.
TEST_F(TextFieldTest, AWrappingLabelShowsEveryLine)
{
    const std::string text = "The workflows cannot be loaded. The user name or password is wrong.";
    struct Case {
        const char* what;
        HXLineBreakMode mode;
        double minLines, maxLines; // the height of the ink, in lines
    };
    const Case cases[] = {
        { "wraps", HXLineBreakByWordWrapping, 2, 10 },
        { "truncates", HXLineBreakByTruncatingTail, 0.5, 1.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Tall enough for all the lines, narrower than the text.
        auto label = add(std::make_shared<HXTextField>(HXMakeRect(20, 60, 160, 150)), nullptr);
        // The label has no bezel and no background, so the only pixels that differ from the window
        // background are the text's ink.
        label->setEditable(false);
        label->setBezeled(false);
        label->setDrawsBackground(false);
        label->setStringValue(text);
        label->cell()->setLineBreakMode(c.mode);
        HXStringAttributes a;
        a.font = label->font();
        // "Xg" has both a capital and a descender, so its height serves as the height of one line
        // of ink.
        const double line = HXStringDrawing::sizeWithAttributes("Xg", a).height;
        // The text is wider than two 160-point lines, so a wrapping label needs at least three
        // lines for it.
        ASSERT_GT(HXStringDrawing::sizeWithAttributes(text, a).width, 2 * 160.0)
            << "the text takes three lines";

        window->display();
        const double height = window->contentView()->frame().size.height;
        // The background colour is sampled at x 2, one point above the content view's bottom,
        // which lies outside the label's frame. Rows are counted from the top, hence height minus
        // 2.
        const uint32_t background = window->renderedPixelRGBA(2, int(height) - 2);
        HXRect r = label->convertRectToView(label->bounds(), nullptr);
        // The scan goes up the label's rows from its bottom. A row counts as inked if any pixel in
        // it differs from the background. bottom keeps the first inked row and top the last one.
        int top = -1, bottom = -1;
        for (int y = int(r.origin.y); y < int(HXMaxY(r)); ++y)
            for (int x = int(r.origin.x); x < int(HXMaxX(r)); ++x)
                if (window->renderedPixelRGBA(x, int(height) - 1 - y) != background) {
                    bottom = bottom < 0 ? y : bottom;
                    top = y;
                    break;
                }
        ASSERT_GE(bottom, 0) << "nothing drawn";
        // The height of the ink is converted into lines. Three wrapped lines give about 3, inside
        // [2, 10]; one truncated line gives about 1, inside [0.5, 1.5].
        const double lines = double(top - bottom + 1) / line;
        EXPECT_GE(lines, c.minLines);
        EXPECT_LE(lines, c.maxLines);
        label->removeFromSuperview();
    }
}

TEST(TextColorTest, SettingTheSameColourDoesNotAskForAnotherDraw)
{
    // Cells that choose their colour while drawing would otherwise redraw for ever.
    auto field = std::make_shared<HXTextField>(HXRect { { 0, 0 }, { 100, 20 } });
    // The colour is set and then needsDisplay is cleared, so the checks below see only what the
    // cell's own setter marks.
    field->setTextColor(HXColor::whiteColor());
    field->setNeedsDisplay(false);
    // Setting the colour the cell already has must leave the field clean.
    field->cell()->setTextColor(HXColor::whiteColor());
    EXPECT_FALSE(field->needsDisplay());
    // A different colour marks the field for display again.
    field->cell()->setTextColor(HXColor::grayColor());
    EXPECT_TRUE(field->needsDisplay());
}
