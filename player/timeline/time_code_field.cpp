/*
 * Wraps MVPTimeCodeCell in a text field and decides what each click and key does: clicks either
 * pop up the cell's mode menu or start editing, and while editing the field editor's delegate
 * calls go to the cell. A single click schedules the menu on the main run loop after the
 * double-click interval, and a second click cancels it and lets editing begin. _startingEditing is
 * true only for that click, so it can give the field the focus. A tracking rectangle over the
 * bounds switches the cell's pop-up frame on and off as the mouse enters and leaves.
 */
#include "player/timeline/time_code_field.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/window.h"

MVPTimeCodeField::MVPTimeCodeField(HXRect frame)
    : HXTextField(std::make_shared<MVPTimeCodeCell>(), frame)
{
    setBezeled(false);
    setDrawsBackground(false);
    setAlignment(HXRightTextAlignment);
}

MVPTimeCodeField::~MVPTimeCodeField()
{
    // Pending delayed clicks capture this, so they are cancelled before the field goes away.
    HXRunLoop::main().cancelPerformRequests(this);
}

HXRect MVPTimeCodeField::textRectForBounds(HXRect b) const
{
    // Same rectangle the cell draws its text in, so hit testing matches the drawing.
    return timeCodeCell()->drawingRectForBounds(b);
}

void MVPTimeCodeField::drawRect(HXRect dirtyRect)
{
    bool changed = timeCodeCell()->takeTimeString(false);
    HXTextField::drawRect(dirtyRect);
    // The dirty rectangle is widened by a tiny amount so rounding does not make a full redraw look
    // partial.
    if (changed && !HXContainsRect(HXInsetRect(dirtyRect, -1e-6, -1e-6), bounds()))
        setNeedsDisplay(true);
}

bool MVPTimeCodeField::cellMouseDown(const HXEvent& event)
{
    // The click's window location is converted to the field's own coordinates.
    HXPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    HXRect b = bounds();
    bool inBounds = HXPointInRect(p, b);
    // A click in the bounds but outside the text rectangle lands on the pop-up frame; it and any
    // right click open the menu at once.
    if ((inBounds && !HXPointInRect(p, textRectForBounds(b))) || event.type() == HXRightMouseDown) {
        contextMenuWithEvent(event);
        return true;
    }
    // Other event types are swallowed here.
    if (event.type() != HXLeftMouseDown)
        return true;
    if (!isEditing() && event.clickCount() == 1) {
        // The event is copied because the closure runs after this handler returns.
        HXEvent copy = event;
        // The menu waits out the desktop's double-click interval: a second click edits instead.
        HXRunLoop::main().performAfterDelay(this, "performDelayedClick:", HXEvent::doubleClickInterval(),
            [this, copy] { performDelayedClick(copy); });
        return true;
    }
    if (isEditing() && event.clickCount() == 1)
        return true;
    // A second click: no menu after all, the field starts editing.
    HXRunLoop::main().cancelPerformRequests(this, "performDelayedClick:");
    return false;
}

void MVPTimeCodeField::performDelayedClick(const HXEvent& event)
{
    contextMenuWithEvent(event);
}

void MVPTimeCodeField::mouseDown(const HXEvent& event)
{
    if (cellMouseDown(event))
        return;
    // The double click that starts editing is the one click that may give the field the focus.
    _startingEditing = true;
    HXTextField::mouseDown(event);
    // Cleared once the base handling returns, so later focus requests need Tab again.
    _startingEditing = false;
}

void MVPTimeCodeField::rightMouseDown(const HXEvent& event)
{
    // For a right mouse-down cellMouseDown has already opened the menu and returns true.
    if (!cellMouseDown(event))
        HXTextField::rightMouseDown(event);
}

void MVPTimeCodeField::contextMenuWithEvent(const HXEvent& event)
{
    auto modes = menu();
    // The cell has no menu when not editable, so nothing pops up.
    if (!modes)
        return;
    // Under the field: its origin in the window, five points down.
    HXPoint origin = convertPointToView(bounds().origin, nullptr);
    // Only the location changes; type, flags, time, window and click count come from the given
    // event.
    HXEvent below = HXEvent::mouseEvent(event.type(), HXMakePoint(origin.x, origin.y - 5),
        event.modifierFlags(), event.timestamp(), event.windowNumber(), 0, event.clickCount());
    HXMenu::popUpContextMenu(modes, below, std::static_pointer_cast<HXView>(shared_from_this()));
}

bool MVPTimeCodeField::textViewShouldChangeTextInRange(
    HXTextView& textView, HXRange range, const std::string& replacement)
{
    (void)range;
    if (timeCodeCell()->textViewShouldChangeText(textView, replacement))
        return true;
    // Reached only when the cell refused the change, that is, when a formatter took the keys.
    noteFormatterEdit(textView);
    return false;
}

void MVPTimeCodeField::noteFormatterEdit(HXTextView& textView)
{
    // The formatter takes the keys and sets the editor's text itself, so the editor never reports a
    // change: the field counts as edited all the same, so that however the editing ends (a click
    // elsewhere too) it reaches the cell, which drops what was not committed.
    auto formatter = timeCodeCell()->formatter();
    if (formatter && formatter->isModified() && isEditing())
        HXTextField::textDidChange(textView);
}

bool MVPTimeCodeField::textViewDoCommandBySelector(HXTextView& textView, HXSelector command)
{
    auto cell = timeCodeCell();
    // Set before each command so the cell can end editing through this field.
    cell->onEndEditing = [this](int movement) {
        endEditing(movement);
        // Return and Escape leave the field for the next control.
        if (auto w = window())
            w->makeFirstResponder(nextValidKeyView());
    };
    if (cell->doCommandBySelector(textView, command)) {
        noteFormatterEdit(textView);
        return true;
    }
    // Commands the cell does not handle go to the text field.
    return HXTextField::textViewDoCommandBySelector(textView, command);
}

bool MVPTimeCodeField::textViewShouldHandleEvent(HXTextView& textView, const HXEvent& event)
{
    bool right = event.type() == HXRightMouseDown;
    // Only mouse-downs are examined; other events reach the editor.
    if (!right && event.type() != HXLeftMouseDown)
        return true;
    int index = int(
        textView.characterIndexForPoint(textView.convertPointFromView(event.locationInWindow(), nullptr)));
    switch (timeCodeCell()->editorClick(textView, right, event.clickCount(), index)) {
    case MVPTimeCodeCell::EditorClick::OpenMenu:
        contextMenuWithEvent(event);
        // False keeps the editor from handling a click the cell has used.
        return false;
    case MVPTimeCodeCell::EditorClick::Handled:
        return false;
    case MVPTimeCodeCell::EditorClick::Pass:
        return true;
    }
    return true;
}

std::shared_ptr<HXMenu> MVPTimeCodeField::textViewMenuForEvent(HXTextView& textView, const HXEvent& event)
{
    (void)textView;
    (void)event;
    return menu();
}

bool MVPTimeCodeField::isCurrentEventTabKey(const HXWindow* window, bool* backwards)
{
    const HXEvent* event = window ? window->currentEvent() : nullptr;
    if (!event || event->type() != HXKeyDown || event->charactersIgnoringModifiers().empty())
        return false;
    char c = event->charactersIgnoringModifiers()[0];
    // 9 is Tab; 25 always counts as backwards, and 9 does so only with Shift held.
    if (c != 9 && c != 25)
        return false;
    if (backwards)
        *backwards = c == 25 || (event->modifierFlags() & HXShiftKeyMask);
    return true;
}

bool MVPTimeCodeField::acceptsFirstResponder() const
{
    // Clicks get the focus only during the double click that starts editing; otherwise only Tab or
    // Shift-Tab does.
    return isEditable() && (_startingEditing || isCurrentEventTabKey(window().get(), nullptr));
}

bool MVPTimeCodeField::becomeFirstResponder()
{
    if (!HXTextField::becomeFirstResponder())
        return false;
    bool backwards = false;
    // Only a Tab arrival preselects a field; after a click the click places the selection.
    if (isCurrentEventTabKey(window().get(), &backwards)) {
        auto editor = currentEditor();
        if (backwards)
            timeCodeCell()->selectLastField(editor.get());
        else
            timeCodeCell()->selectFirstField(editor.get());
    }
    return true;
}

void MVPTimeCodeField::mouseEntered(const HXEvent& event)
{
    (void)event;
    timeCodeCell()->setDrawFrame(true);
    setNeedsDisplay(true);
}

void MVPTimeCodeField::mouseExited(const HXEvent& event)
{
    (void)event;
    timeCodeCell()->setDrawFrame(false);
    setNeedsDisplay(true);
}

void MVPTimeCodeField::updateTrackingRect()
{
    // The old tracking rectangle is removed first, so at most one stays registered.
    if (_trackingRectTag)
        removeTrackingRect(_trackingRectTag);
    _trackingRectTag = 0;
    // Without a window no rectangle is added and the tag stays 0.
    if (window())
        _trackingRectTag = addTrackingRect(
            bounds(), std::static_pointer_cast<HXResponder>(shared_from_this()), nullptr, false);
}

void MVPTimeCodeField::viewDidMoveToWindow()
{
    HXTextField::viewDidMoveToWindow();
    updateTrackingRect();
}

void MVPTimeCodeField::setFrame(HXRect frame)
{
    HXTextField::setFrame(frame);
    // Rebuilt only when a rectangle exists, so it tracks the new bounds.
    if (_trackingRectTag)
        updateTrackingRect();
}
