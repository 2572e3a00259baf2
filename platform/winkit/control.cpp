/*
 * HXControl keeps one shared HXCell and forwards target, action, value, looks and accessibility to
 * it. The control adds the view-side work: redrawing, ending editing before a value is set, and
 * posting accessibility value-changed notifications. While a field editor is active, value reads
 * come from the editor's text, parsed through a throwaway cell rather than the real one. Mouse
 * tracking runs its own event loop until the button goes up, highlighting the cell only while the
 * pointer is inside. The cell points back at the control, and construction, replacement and
 * destruction keep that back pointer set only while this control is the cell's owner.
 */
#include "platform/winkit/control.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/undo_manager.h"
#include "platform/winkit/application.h"
#include "platform/winkit/text_view.h"
#include "platform/winkit/window.h"

#include <limits>
#include <optional>

HXCellFactory& HXControl::cellClass()
{
    // The factory is a function-local static, so every call returns the same object; assigning to
    // it changes the cell made by every later default construction.
    static HXCellFactory factory = [] { return std::make_shared<HXCell>(std::string()); };
    return factory;
}

HXControl::HXControl(HXRect frame)
    : HXControl(cellClass()(), frame)
{
}

HXControl::HXControl(std::shared_ptr<HXCell> cell, HXRect frame)
    : HXView(frame)
    , _cell(cell ? std::move(cell) : std::make_shared<HXCell>(std::string()))
{
    _cell->setControlView(this);
}

HXControl::~HXControl()
{
    // The back pointer is cleared only when it still names this control, so a cell that has since
    // been given to another control keeps that control's link.
    if (_cell && _cell->controlView() == this)
        _cell->setControlView(nullptr);
}

void HXControl::setCell(std::shared_ptr<HXCell> cell)
{
    // Ignoring null keeps the never-null rule for _cell.
    if (!cell)
        return;
    // The old cell is detached before it is replaced, so it is left without a pointer to this
    // control.
    if (_cell && _cell->controlView() == this)
        _cell->setControlView(nullptr);
    _cell = std::move(cell);
    _cell->setControlView(this);
    setNeedsDisplay(true);
}

void HXControl::updateCell(HXCell&) { setNeedsDisplay(true); }

HXSelector HXControl::action() const { return _cell->action(); }
void HXControl::setAction(HXSelector action) { _cell->setAction(action); }
std::shared_ptr<HXObject> HXControl::target() const { return _cell->target(); }
void HXControl::setTarget(const std::shared_ptr<HXObject>& target) { _cell->setTarget(target); }
HXEventMask HXControl::sendActionOn(HXEventMask mask) { return _cell->sendActionOn(mask); }
bool HXControl::isContinuous() const { return _cell->isContinuous(); }
void HXControl::setContinuous(bool flag) { _cell->setContinuous(flag); }

bool HXControl::sendAction(HXSelector action, HXObject* target)
{
    // A null selector sends nothing and reports that nobody handled it.
    if (!action)
        return false;
    // The strong reference keeps the control alive for the whole send, even if the action's
    // handler drops every other owner.
    auto keep = shared_from_this();
    return HXApplication::sharedApplication()->sendAction(action, target, this);
}

HXPropertyList HXControl::objectValue() const
{
    // A field being edited reads as what is typed so far.
    if (auto editor = currentEditor()) {
        // A throwaway cell with the control's formatter parses the typed text, so the result is
        // what the cell would hold if the text were committed now, and the real cell is left
        // untouched.
        HXCell probe;
        probe.setFormatter(_cell->formatter());
        probe.setStringValue(editor->string());
        return probe.objectValue();
    }
    return _cell->objectValue();
}

void HXControl::setObjectValue(const HXPropertyList& value)
{
    // Editing is aborted first, so later reads come from the cell again instead of from the
    // editor's text.
    abortEditing();
    _cell->setObjectValue(value);
    setNeedsDisplay(true);
    noteValueChanged();
}

std::string HXControl::stringValue() const
{
    if (auto editor = currentEditor())
        return editor->string();
    return _cell->stringValue();
}

void HXControl::setStringValue(const std::string& value)
{
    abortEditing();
    _cell->setStringValue(value);
    setNeedsDisplay(true);
    noteValueChanged();
}

long HXControl::intValue() const
{
    if (currentEditor()) {
        // Unlike objectValue, this probe is built from the text alone, so the control's formatter
        // plays no part in the parse.
        HXCell probe(stringValue());
        return probe.intValue();
    }
    return _cell->intValue();
}

// The long goes into the property list as int64_t and then through setObjectValue, which brings
// its editing abort, redraw and notification.
void HXControl::setIntValue(long value) { setObjectValue(HXPropertyList(int64_t(value))); }

double HXControl::doubleValue() const
{
    if (currentEditor()) {
        HXCell probe(stringValue());
        return probe.doubleValue();
    }
    return _cell->doubleValue();
}

void HXControl::setDoubleValue(double value) { setObjectValue(HXPropertyList(value)); }

void HXControl::takeDoubleValueFrom(HXObject* sender)
{
    // The sender is tried first as a control and then as a cell; any other sender, or null, leaves
    // the value unchanged.
    if (auto* control = dynamic_cast<HXControl*>(sender))
        setDoubleValue(control->doubleValue());
    else if (auto* cell = dynamic_cast<HXCell*>(sender))
        setDoubleValue(cell->doubleValue());
}

void HXControl::takeStringValueFrom(HXObject* sender)
{
    if (auto* control = dynamic_cast<HXControl*>(sender))
        setStringValue(control->stringValue());
    else if (auto* cell = dynamic_cast<HXCell*>(sender))
        setStringValue(cell->stringValue());
}

std::shared_ptr<HXFormatter> HXControl::formatter() const { return _cell->formatter(); }
void HXControl::setFormatter(std::shared_ptr<HXFormatter> formatter) { _cell->setFormatter(std::move(formatter)); }

bool HXControl::isEnabled() const { return _cell->isEnabled(); }

void HXControl::setEnabled(bool enabled)
{
    // Only disabling aborts editing; enabling leaves any editor as it is.
    if (!enabled)
        abortEditing();
    _cell->setEnabled(enabled);
    setNeedsDisplay(true);
}

HXTextAlignment HXControl::alignment() const { return _cell->alignment(); }
void HXControl::setAlignment(HXTextAlignment alignment) { _cell->setAlignment(alignment); }
HXFont HXControl::font() const { return _cell->font(); }
void HXControl::setFont(const HXFont& font) { _cell->setFont(font); }
HXControlSize HXControl::controlSize() const { return _cell->controlSize(); }
void HXControl::setControlSize(HXControlSize size) { _cell->setControlSize(size); }
bool HXControl::isHighlighted() const { return _cell->isHighlighted(); }

void HXControl::sizeToFit()
{
    HXSize size = _cell->cellSize();
    // A cell size with zero or negative width or height leaves the frame alone; any other size is
    // made integral by HXIntegralRect before it is applied.
    if (size.width > 0 && size.height > 0)
        setFrameSize(HXIntegralRect({ {}, size }).size);
}

void HXControl::performClick(HXObject* sender)
{
    // A disabled control ignores programmatic clicks as well, so nothing is sent and no
    // notification is posted.
    if (!isEnabled())
        return;
    auto keep = shared_from_this();
    _cell->performClick(sender);
    noteValueChanged();
}

bool HXControl::showsKeyboardFocus() const
{
    auto window = this->window();
    // Focus shows only in the key window, only when the cell's ring type is not None, and only
    // when this control itself is the first responder.
    if (!window || !window->isKeyWindow() || _cell->focusRingType() == HXFocusRingTypeNone)
        return false;
    return window->firstResponder().get() == this;
}

void HXControl::resetCursorRects()
{
    if (_cell)
        _cell->resetCursorRect(bounds(), *this);
}

void HXControl::drawRect(HXRect)
{
    _cell->drawWithFrame(bounds(), *this);
    // The ring mask is drawn only when the cell says the control draws it, and it uses the bounds
    // inset by 2 on each side.
    if (showsKeyboardFocus() && _cell->controlDrawsFocusRing())
        _cell->drawFocusRingMaskWithFrame(HXInsetRect(bounds(), 2, 2), *this);
}

void HXControl::mouseDown(const HXEvent& event)
{
    if (!isEnabled())
        return;
    auto keep = shared_from_this();
    // The cell and window are held in locals, so the whole tracking session works on the same cell
    // and window even if they change while events are processed.
    auto cell = _cell;
    auto window = this->window();
    HXRect frame = bounds();
    // The value from before the press decides afterwards whether a release outside still counts as
    // a change.
    double before = cell->doubleValue();
    // All that a continuous control changes while the mouse is down is one change: one undo takes the
    // whole drag back to where it started.
    HXUndoManager* undo = cell->isContinuous() && window ? window->undoManager() : nullptr;
    // Every path out of the loop reaches the matching endUndoGrouping below; nothing returns in
    // between.
    if (undo)
        undo->beginUndoGrouping();
    bool upInside = false;
    HXEvent current = event;
    // Each pass tracks with the cell highlighted, and trackMouse returning true means the button
    // went up inside, which ends the session.
    for (;;) {
        cell->highlight(true, frame, *this);
        if (window)
            window->displayIfNeeded();
        if (cell->trackMouse(current, frame, *this, cell->prefersTrackingUntilMouseUp())) {
            upInside = true;
            break;
        }
        // The mouse left while still down: wait until it comes back (tracking again) or goes up outside.
        cell->highlight(false, frame, *this);
        if (window)
            window->displayIfNeeded();
        std::optional<HXEvent> next;
        for (;;) {
            // The wait has no timeout, runs in the tracking mode and dequeues only left-up and
            // left-drag events, so drags outside the frame are consumed and dropped.
            next = HXApplication::sharedApplication()->nextEventMatchingMask(HXLeftMouseUpMask | HXLeftMouseDraggedMask,
                std::numeric_limits<double>::infinity(), HXEventTrackingRunLoopMode, true);
            if (!next || next->type() == HXLeftMouseUp)
                break;
            // The event's window location is converted to this view's coordinates (a nullptr view
            // means the window) before it is tested against the bounds.
            if (mouseInRect(convertPointFromView(next->locationInWindow(), nullptr), frame))
                break;
        }
        if (!next || next->type() == HXLeftMouseUp)
            break;
        // A drag that came back inside restarts tracking with that event.
        current = *next;
    }
    cell->highlight(false, frame, *this);
    if (upInside) {
        cell->mouseUpInside();
        // The action is sent here only when the cell's mask includes left-mouse-up; a release
        // outside never sends it from this point.
        if (cell->sendActionOnMask() & HXLeftMouseUpMask)
            sendAction();
    }
    // A release inside always posts, even with no change; a release outside posts only if the
    // double value moved, so a drag from 0.3 to 0.7 released outside still posts.
    if (cell->doubleValue() != before || upInside)
        noteValueChanged();
    if (undo)
        undo->endUndoGrouping();
    if (window)
        window->displayIfNeeded();
}

void HXControl::rightMouseDown(const HXEvent& event)
{
    // A menu from the cell takes precedence; without one the event goes on to HXView's handling.
    if (auto menu = _cell->menuForEvent(event, bounds(), *this)) {
        HXMenu::popUpContextMenu(menu, event, std::static_pointer_cast<HXView>(shared_from_this()));
        return;
    }
    HXView::rightMouseDown(event);
}

bool HXControl::acceptsFirstResponder() const { return _cell->acceptsFirstResponder(); }

bool HXControl::acceptsFirstResponderForMouseDown(const HXEvent&) const
{
    // A click gives focus only when the control accepts first responder and the cell also agrees
    // for mouse-down.
    return acceptsFirstResponder() && _cell->acceptsFirstResponderForMouseDown();
}

bool HXControl::becomeFirstResponder()
{
    // A redraw is needed because drawRect draws the focus ring according to showsKeyboardFocus,
    // which changes with first-responder status.
    setNeedsDisplay(true);
    HXAccessibility::postNotification(*this, HXAccessibilityFocusedUIElementChangedNotification);
    return true;
}

bool HXControl::resignFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

void HXControl::noteValueChanged() { HXAccessibility::postNotification(*this, HXAccessibilityValueChangedNotification); }

// ---- Accessibility ------------------------------------------------------------------------------------------

std::vector<std::string> HXControl::accessibilityAttributeNames() const { return HXAccessibility::attributeNames(*_cell); }

HXAccessibilityValue HXControl::accessibilityAttributeValue(const std::string& attribute) const
{
    return HXAccessibility::attributeValue(*_cell, attribute);
}

bool HXControl::accessibilityIsAttributeSettable(const std::string& attribute) const
{
    if (_cell->accessibilityIsAttributeSettable(attribute))
        return true;
    // The focused attribute is settable for any control that can become first responder, even when
    // the cell does not list it.
    return attribute == HXAccessibilityFocusedAttribute && acceptsFirstResponder();
}

void HXControl::accessibilitySetValue(const HXAccessibilityValue& value, const std::string& attribute)
{
    // Only attributes the cell can set go to the cell; every other attribute, focus included, goes
    // to the base element.
    if (_cell->accessibilityIsAttributeSettable(attribute)) {
        _cell->accessibilitySetValue(value, attribute);
        setNeedsDisplay(true);
        return;
    }
    HXAccessibilityElement::accessibilitySetValue(value, attribute);
}

std::vector<std::string> HXControl::accessibilityActionNames() const { return _cell->accessibilityActionNames(); }

std::string HXControl::accessibilityActionDescription(const std::string& action) const
{
    return _cell->accessibilityActionDescription(action);
}

void HXControl::accessibilityPerformAction(const std::string& action)
{
    // As in sendAction, this keeps the control alive while the cell performs an action that may
    // drop its other owners.
    auto keep = shared_from_this();
    _cell->accessibilityPerformAction(action);
}

bool HXControl::accessibilityIsIgnored() const { return _cell->accessibilityIsIgnored(); }
