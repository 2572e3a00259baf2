/*
 * Turns a movie's current time into the readout's text through one cached formatter per display
 * mode, and feeds the field editor's keys, commands and clicks into the active formatter.
 * chooseFormatter is the hub: setMovie, the mode menu, setEditable and flushFormatterCache all go
 * through it. It updates the menu's check marks, gives the formatter the movie and posts the
 * mode-change notification. _formatter points into the _formatters cache and stays null until the
 * first chooseFormatter call. takeTimeString pulls the formatter's text into the cell, and
 * syncTextView pushes that text and the formatter's selection into the editor after each formatter
 * call.
 */
#include "player/timeline/time_code_cell.h"

#include "core/preferences.h"
#include "document/movie_document.h"
#include "player/controls/image_drawing.h"
#include "player/timeline/formatter_factory.h"
#include "player/timeline/time_code_field.h"

#include "platform/basekit/bundle.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/cursor.h"
#include "platform/winkit/text_view.h"

#include <algorithm>

#include "platform/winkit/control.h"
#include "platform/winkit/window.h"

namespace {

constexpr double kTimeCodeCellTextGreyScaleValue = 0.282353;
constexpr double kTimeCodeCellTextAlpha = 1.0;
constexpr double kTimeCodeCellTextFontSize = 10;
// Action selector given to each item added to the mode menu; the constructor routes it to
// menuItemWasChosen.
const HXSelector kMenuItemWasChosen("menuItemWasChosen:");

} // namespace

MVPTimeCodeCell::MVPTimeCodeCell(std::string text)
    : HXTextFieldCell(std::move(text))
{
    setBordered(false);
    // Selectable follows editable here, and setEditable keeps the two in step afterwards.
    setSelectable(isEditable());
    setAlignment(HXRightTextAlignment);
    setFont(HXFont::fontWithName("Helvetica", kTimeCodeCellTextFontSize));
    setTextColor(HXColor::colorWithCalibratedWhite(kTimeCodeCellTextGreyScaleValue, kTimeCodeCellTextAlpha));
    setDrawsBackground(false);
    // A sender that is not a menu item arrives as null, and menuItemWasChosen ignores it.
    setActionHandler(kMenuItemWasChosen,
        [this](HXObject* sender) { menuItemWasChosen(dynamic_cast<HXMenuItem*>(sender)); });
    // Mode 1 waits in the cache; nothing is shown (or announced) until there is a movie.
    _mode = 1;
    // _formatter is not set here; the first setMovie with a different movie makes this cached
    // formatter active through chooseFormatter(1).
    _formatters[1] = FormatterFactory::formatterOfType(1);
}

MVPTimeCodeCell::~MVPTimeCodeCell()
{
    // The observer's callback captures this, so it is removed before the cell goes away.
    if (_menuObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_menuObserver);
}

void MVPTimeCodeCell::setMovie(std::shared_ptr<MVMovie> movie)
{
    // The same movie again changes nothing and posts nothing; since _movie starts null,
    // setMovie(nullptr) on a new cell also returns here.
    if (movie == _movie)
        return;
    _movie = std::move(movie);
    // Choosing the current mode again hands the new movie to its formatter and posts the mode
    // again.
    chooseFormatter(_mode);
}

void MVPTimeCodeCell::chooseFormatter(int mode)
{
    // The check mark of the mode being left is cleared before _mode changes.
    if (_menu)
        if (auto item = _menu->itemWithTag(_mode))
            item->setState(HXOffState);
    _mode = mode;
    // operator[] inserts an empty slot when the mode is not cached yet.
    auto& cached = _formatters[mode];
    if (!cached)
        cached = FormatterFactory::formatterOfType(mode);
    // A mode the factory cannot make is erased, so the cache keeps no null entry; the cell then
    // has no formatter, but _mode still changes and the change is still posted.
    if (!cached) {
        _formatters.erase(mode);
        setTimeFormatter(nullptr);
        postModeChange();
        return;
    }
    if (_menu)
        if (auto item = _menu->itemWithTag(mode))
            item->setState(HXOnState);
    // Every choice gives the formatter the current movie, so a cached formatter follows the latest
    // setMovie.
    cached->setMovie(_movie);
    // The absolute-frame preference is read on each choice, so a change to it takes effect at the
    // next mode choice.
    if (MVPPreferences::preferences()
            .preference(kGeneralPreferenceShowTimeCodeAbsoluteFrameNumbers)
            .boolValue())
        cached->applyAbsoluteFrameNumberMode();
    setTimeFormatter(cached.get());
    postModeChange();
}

void MVPTimeCodeCell::setTimeFormatter(GenericFormatter* formatter)
{
    _formatter = formatter;
    // With a null formatter the text keeps its last value.
    if (_formatter)
        setStringValue(_formatter->timeString());
    // Any formatter change hides the pop-up frame until setDrawFrame(true) is called again.
    _drawFrame = false;
}

void MVPTimeCodeCell::postModeChange()
{
    // The notification's sender is the control view; its info carries the mode and the movie's
    // time-mode value.
    HXPropertyList::Dictionary info { { MVPLCDTimeModeKey, HXPropertyList(int64_t(_mode)) },
        { MVPLCDTimeModeMovieKey, HXPropertyList(MVPMovieDocument::timeModeMovieValue(_movie.get())) } };
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVPTimeCodeModeDidChange, static_cast<const void*>(controlView()), info));
}

std::shared_ptr<HXMenu> MVPTimeCodeCell::menu()
{
    // Only an editable cell has a menu; it is built once and kept.
    if (!isEditable())
        return nullptr;
    if (!_menu) {
        _menu = std::make_shared<HXMenu>("");
        // Each item added to the menu later is wired here: this cell as target, the shared action,
        // enabled, and checked when its tag equals the current mode.
        _menuObserver = HXNotificationCenter::defaultCenter().addObserver(
            HXMenuDidAddItemNotification, _menu.get(), [this](const HXNotification& n) {
                auto it = n.userInfo().find(HXMenuItemIndex);
                // Notifications without an item index are ignored.
                if (it == n.userInfo().end() || !_menu)
                    return;
                auto item = _menu->itemAtIndex(it->second.integerValue());
                if (!item)
                    return;
                item->setTarget(shared_from_this());
                item->setAction(kMenuItemWasChosen);
                item->setEnabled(true);
                item->setState(item->tag() == _mode ? HXOnState : HXOffState);
            });
    }
    return _menu;
}

void MVPTimeCodeCell::menuItemWasChosen(HXMenuItem* item)
{
    if (!item)
        return;
    // Any edit in progress is aborted before the formatter changes under it.
    if (auto control = dynamic_cast<HXControl*>(controlView()))
        control->abortEditing();
    // The item's tag is the mode number.
    chooseFormatter(int(item->tag()));
}

void MVPTimeCodeCell::removeAllItems()
{
    if (!_menu)
        return;
    // Removing index 0 until the menu is empty avoids index shifts during removal.
    while (_menu->numberOfItems() > 0)
        _menu->removeItemAtIndex(0);
}

void MVPTimeCodeCell::flushFormatterCache()
{
    // Without a menu no mode counts as offered, so the whole cache is cleared.
    auto offered = [this](int mode) { return _menu && _menu->itemWithTag(mode) != nullptr; };
    for (auto it = _formatters.begin(); it != _formatters.end();)
        it = offered(it->first) ? std::next(it) : _formatters.erase(it);
    int mode = _mode;
    // Falls back until an offered mode or mode 1 is reached: mode 4 tries 5 and then 1, and any
    // other mode goes straight to 1. Mode 1 is chosen even when not offered, and chooseFormatter
    // rebuilds it if it was erased.
    while (mode != 1 && !offered(mode))
        mode = mode == 4 ? 5 : 1; // frames of a time-code track that went away: frames from the rate
    chooseFormatter(mode);
}

void MVPTimeCodeCell::setTimeMaximum(int64_t maximum)
{
    // With no formatter the value is dropped and takeTimeString returns false at once.
    if (_formatter)
        _formatter->setMaximum(maximum);
    takeTimeString();
}

int64_t MVPTimeCodeCell::timeMaximum() const
{
    return _formatter ? _formatter->maximum() : 0;
}

void MVPTimeCodeCell::setTimeOrigin(int64_t origin)
{
    if (_formatter)
        _formatter->setOrigin(origin);
    takeTimeString();
}

int64_t MVPTimeCodeCell::timeOrigin() const
{
    return _formatter ? _formatter->origin() : 0;
}

void MVPTimeCodeCell::setEditable(bool flag)
{
    // Leaving edit mode forces hours, minutes and seconds before the base class changes the flag.
    if (!flag && _mode != 1)
        chooseFormatter(1);
    HXTextFieldCell::setEditable(flag);
    setSelectable(flag);
}

int MVPTimeCodeCell::naturalWidth() const
{
    if (!_formatter)
        return 0;
    // Measured on a copy showing the longest text, so the shown text stays as it is.
    HXTextFieldCell measure(_formatter->maxTimeString());
    measure.setFont(font());
    measure.setBordered(false);
    measure.setEditable(isEditable());
    // The 10000-point bounds leave the text unconstrained, so the size is the text's own.
    HXSize size = measure.cellSizeForBounds(HXMakeRect(0, 0, 10000, 10000));
    // Adds back the 16 points drawingRectForBounds takes from an editable cell; 60 points of text
    // give 76.
    if (isEditable())
        size.width += 16;
    return int(size.width);
}

HXRect MVPTimeCodeCell::drawingRectForBounds(HXRect b) const
{
    // Bounds (0, 0, 100, 20) give (0, 1, 100, 18), and when editable (5, 1, 84, 18).
    HXRect r = HXMakeRect(b.origin.x, b.origin.y + 1, b.size.width, b.size.height - 2);
    if (isEditable()) {
        r.origin.x += 5;
        r.size.width -= 16;
    }
    return r;
}

HXSize MVPTimeCodeCell::cellSizeForBounds(HXRect bounds) const
{
    HXSize size = HXTextFieldCell::cellSizeForBounds(bounds);
    if (isEditable()) {
        // 10 + 6 is the same 16 points naturalWidth adds; the height is fixed at 15 whatever the
        // font.
        size.width += 10 + 6;
        size.height = 15;
    }
    return size;
}

bool MVPTimeCodeCell::takeTimeString(bool markControlView)
{
    if (!_formatter)
        return false;
    std::string text = _formatter->timeString();
    // Equal text leaves the cell untouched, so nothing is marked for drawing.
    if (text == stringValue())
        return false;
    if (markControlView) {
        setStringValue(text);
        return true;
    }
    // Held without a control view for the moment, the new text marks nothing.
    HXView* view = controlView();
    HXCell::setControlView(nullptr);
    setStringValue(text);
    // The control view is restored at once, so later changes mark it as usual.
    HXCell::setControlView(view);
    return true;
}

void MVPTimeCodeCell::drawWithFrame(HXRect cellFrame, HXView& controlView)
{
    takeTimeString(false);
    // The frame images and the text share a rectangle as wide as the longest time, starting at
    // cellFrame's left edge, not the whole cell frame.
    HXRect rect = HXMakeRect(cellFrame.origin.x, cellFrame.origin.y, naturalWidth(), cellFrame.size.height);
    if (shouldDrawFrame())
        DrawThreePartHorizontalImage(rect, rect, controlView.isFlipped(), "LCDTimeCodePopUpLeft.tif",
            "LCDTimeCodePopUpCenter.tif", "LCDTimeCodePopUpRight.tif", HXCompositeSourceOver, 1.0);
    HXTextFieldCell::drawWithFrame(rect, controlView);
}

// ---- Accessibility

HXAccessibilityValue MVPTimeCodeCell::accessibilityAttributeValue(const std::string& attribute) const
{
    if (attribute == HXAccessibilityRoleAttribute)
        return std::string(HXAccessibilityPopUpButtonRole);
    // What a screen reader names the field by; its value is the time it shows.
    if (attribute == HXAccessibilityDescriptionAttribute)
        return HXLocalizedString("mvpAXTimeCodeFieldDescription");
    return HXTextFieldCell::accessibilityAttributeValue(attribute);
}

std::vector<std::string> MVPTimeCodeCell::accessibilityActionNames() const
{
    auto names = HXTextFieldCell::accessibilityActionNames();
    // The press action is appended only when the base class does not list it already, so it never
    // appears twice.
    if (std::find(names.begin(), names.end(), HXAccessibilityPressAction) == names.end())
        names.push_back(HXAccessibilityPressAction);
    return names;
}

std::string MVPTimeCodeCell::accessibilityActionDescription(const std::string& action) const
{
    if (action == HXAccessibilityPressAction)
        return HXLocalizedString("mvpPress");
    return HXTextFieldCell::accessibilityActionDescription(action);
}

void MVPTimeCodeCell::accessibilityPerformAction(const std::string& action)
{
    if (action != HXAccessibilityPressAction) {
        HXTextFieldCell::accessibilityPerformAction(action);
        return;
    }
    // Press does nothing unless the control view is an MVPTimeCodeField.
    auto field = dynamic_cast<MVPTimeCodeField*>(controlView());
    if (!field)
        return;
    auto window = field->window();
    // A left mouse-down at (0, 0) with the field's window number (0 without a window) is built for
    // contextMenuWithEvent, which moves its location under the field.
    field->contextMenuWithEvent(HXEvent::mouseEvent(
        HXLeftMouseDown, HXMakePoint(0, 0), 0, 1.0, window ? window->windowNumber() : 0, 1, 1, 0));
}

// ---- Editing

void MVPTimeCodeCell::syncTextView(HXTextView& editor) const
{
    if (!_formatter)
        return;
    std::string text = _formatter->timeString();
    editor.setString(text);
    int start = _formatter->selectionStart();
    int end = _formatter->selectionEnd();
    // Both ends -1 puts the caret after the last character; start 0 with end -1 selects all;
    // otherwise the end is inclusive, so start 3 and end 4 give location 3, length 2, with
    // negatives clamped to 0.
    if (start == -1 && end == -1)
        editor.setSelectedRange({ text.size(), 0 });
    else if (start == 0 && end == -1)
        editor.setSelectedRange({ 0, text.size() });
    else
        editor.setSelectedRange({ size_t(std::max(start, 0)), size_t(std::max(end - start + 1, 0)) });
}

void MVPTimeCodeCell::selectFirstField(HXTextView* editor)
{
    if (!_formatter)
        return;
    _formatter->timeString();
    // Selection starts from the field at character 0.
    _formatter->select(0, false);
    if (editor)
        syncTextView(*editor);
}

void MVPTimeCodeCell::selectLastField(HXTextView* editor)
{
    if (!_formatter)
        return;
    _formatter->timeString();
    _formatter->select(0, false);
    // Steps right until moveField reports no further field, leaving the last one selected.
    while (_formatter->moveField(1)) { }
    if (editor)
        syncTextView(*editor);
}

bool MVPTimeCodeCell::textViewShouldChangeText(HXTextView& editor, const std::string& replacement)
{
    if (!_formatter)
        return true;
    // Each character goes to the formatter on its own, with a resync after each, so pasted text
    // acts as a run of keystrokes.
    for (char c : replacement) {
        _formatter->doKeyDown(c);
        syncTextView(editor);
    }
    // False stops the editor inserting the text itself; syncTextView has already set what it
    // shows.
    return false;
}

void MVPTimeCodeCell::leaveToKeyView(bool forward)
{
    auto view = controlView();
    auto window = view ? view->window() : nullptr;
    if (!window)
        return;
    // Tab past either end hands the focus to the next or previous valid key view.
    window->makeFirstResponder(forward ? view->nextValidKeyView() : view->previousValidKeyView());
}

bool MVPTimeCodeCell::doCommandBySelector(HXTextView& editor, HXSelector command)
{
    // Read-only or formatter-less, nothing is handled, so the caller's own handling runs.
    if (!isEditable() || !_formatter)
        return false;
    const std::string& name = command.name();
    if (name == "moveLeft:") {
        _formatter->moveField(-1);
    } else if (name == "moveRight:") {
        _formatter->moveField(1);
    } else if (name == "moveUp:") {
        _formatter->incrementField(1);
    } else if (name == "moveDown:") {
        _formatter->incrementField(-1);
    } else if (name == "deleteBackward:") {
        // Delete goes in as character 8, the backspace code, so the formatter treats it as a typed
        // key.
        _formatter->doKeyDown(8);
    } else if (name == "cancelOperation:" || name == "insertNewline:") {
        // Escape drops the edit and Return applies it; either way the editor is resynced before
        // the field learns that editing ended.
        if (name == "cancelOperation:")
            _formatter->cancelEdit();
        else
            _formatter->applyEdit();
        syncTextView(editor);
        // Without a handler editing is not ended here.
        if (onEndEditing)
            onEndEditing(name == "cancelOperation:" ? HXCancelTextMovement : HXReturnTextMovement);
        return true;
    } else if (name == "insertTab:" || name == "insertBacktab:") {
        bool forward = name == "insertTab:";
        // Tab moves between the time's fields; only when no field lies further that way is the
        // edit applied and the focus moved on. A successful move falls through to the resync
        // below.
        if (!_formatter->moveField(forward ? 1 : -1)) {
            _formatter->applyEdit();
            syncTextView(editor);
            leaveToKeyView(forward);
            return true;
        }
    } else {
        // Any other command is left to the caller.
        return false;
    }
    syncTextView(editor);
    return true;
}

MVPTimeCodeCell::EditorClick MVPTimeCodeCell::editorClick(
    HXTextView& editor, bool rightMouse, int clickCount, int characterIndex)
{
    // A right click always asks for the menu, even without a formatter.
    if (rightMouse)
        return EditorClick::OpenMenu;
    if (!_formatter)
        return EditorClick::Pass;
    bool selection = _formatter->selectionMode() != 0;
    bool selected = false;
    // Outside selection mode a single click opens the menu.
    if (!selection && clickCount == 1)
        return EditorClick::OpenMenu;
    // A single click in selection mode, or a double click outside it, selects at the index with
    // false; a double or triple click in selection mode selects with true; four or more clicks
    // pass.
    if (clickCount == 1 || (!selection && clickCount == 2))
        selected = _formatter->select(characterIndex, false);
    else if (clickCount == 2 || clickCount == 3)
        selected = _formatter->select(characterIndex, true);
    else
        return EditorClick::Pass;
    // A click that selects nothing passes to the editor.
    if (!selected)
        return EditorClick::Pass;
    syncTextView(editor);
    return EditorClick::Handled;
}

void MVPTimeCodeCell::resetCursorRect(HXRect cellFrame, HXView& controlView)
{
    auto control = dynamic_cast<HXControl*>(&controlView);
    // The I-beam area is the drawing rectangle, where the editor sits.
    if (control && control->currentEditor())
        controlView.addCursorRect(drawingRectForBounds(cellFrame), HXCursor::IBeamCursor());
}

void MVPTimeCodeCell::editWithFrame(
    HXRect frame, HXView& controlView, HXTextView& editor, const HXEvent* event)
{
    // Editing starts with an empty selection at 0; the mouse-down, if any, is then sent to the
    // editor so the click lands in the text.
    selectWithFrame(frame, controlView, editor, 0, 0);
    if (event)
        editor.mouseDown(*event);
}

void MVPTimeCodeCell::selectWithFrame(
    HXRect frame, HXView& controlView, HXTextView& editor, size_t start, size_t length)
{
    HXTextFieldCell::selectWithFrame(frame, controlView, editor, start, length);
    // The editor is resized only when it sits directly in the control view, so its frame matches
    // the drawn text.
    if (editor.superview().get() == &controlView)
        editor.setFrame(drawingRectForBounds(frame));
}

void MVPTimeCodeCell::endEditing(HXTextView& editor)
{
    // The formatter's edit is cancelled before the base class ends editing; takeTimeString then
    // marks the view only if the shown time differs.
    if (_formatter)
        _formatter->cancelEdit();
    HXTextFieldCell::endEditing(editor);
    takeTimeString();
}
