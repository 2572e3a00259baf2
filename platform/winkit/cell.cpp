/*
 * Generic cell state and behaviour shared by the control cells, plus the flat look's colours and
 * panel and focus-ring drawing used by them. A cell holds an object value (optionally read and
 * written through a formatter), a title, an image, an on/off/mixed state and display flags; every
 * setter that changes what is drawn calls noteChanged so the control view redraws. Clicks come in
 * either as performClick or through the trackMouse loop, which calls the start/continue/stop
 * tracking hooks and sends the action according to the send-action mask. Editing moves a field
 * editor into the control view over the title rectangle and writes the text back through
 * setStringValue when it ends.
 */
#include "platform/winkit/cell.h"

#include "platform/drawing/bezier_path.h"
#include "platform/drawing/graphics_context.h"
#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/formatter.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/text_view.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <cmath>
#include <limits>

bool HXCell::acceptsFirstResponderForMouseDown() const
{
    // A mouse-down makes the cell's view first responder only while full keyboard access is on.
    return HXApplication::isFullKeyboardAccessEnabled();
}

// ---- The flat look -------------------------------------------------------------------------------------

namespace HXControlStyle {

HXColor accentColor() { return HXColor::colorWithCalibratedRed(0.20, 0.48, 0.93); }
HXColor faceColor() { return HXColor::colorWithCalibratedWhite(0.98); }
HXColor pressedFaceColor() { return HXColor::colorWithCalibratedWhite(0.84); }
HXColor borderColor() { return HXColor::colorWithCalibratedWhite(0.68); }
HXColor trackColor() { return HXColor::colorWithCalibratedWhite(0.80); }
HXColor textColor(bool enabled)
{
    return enabled ? HXColor::colorWithCalibratedWhite(0.10) : HXColor::colorWithCalibratedWhite(0.60);
}

void drawPanel(HXRect rect, const HXColor& fill, const HXColor& stroke, double radius)
{
    // Insetting by half a point centres the 1-point stroke on the pixels just inside rect, so the
    // outline stays within it.
    HXRect r = HXInsetRect(rect, 0.5, 0.5);
    auto path = HXBezierPath::bezierPathWithRoundedRect(r, radius, radius);
    fill.setFill();
    path.fill();
    stroke.setStroke();
    path.setLineWidth(1);
    path.stroke();
}

void drawFocusRing(HXRect rect, double radius)
{
    // The ring lies outside rect: centred 1.5 points out and 3 points wide, it covers from the
    // edge to 3 points beyond, with the radius grown by the same 1.5 to stay concentric.
    auto path = HXBezierPath::bezierPathWithRoundedRect(HXInsetRect(rect, -1.5, -1.5), radius + 1.5, radius + 1.5);
    accentColor().colorWithAlphaComponent(0.55).setStroke();
    path.setLineWidth(3);
    path.stroke();
}

}  // namespace HXControlStyle

// ---- HXCell --------------------------------------------------------------------------------------------------

HXCell::HXCell() = default;

// A text cell starts with the text both as its object value and as its title.
HXCell::HXCell(std::string text)
    : _type(HXTextCellType)
    , _objectValue(text)
    , _title(std::move(text))
{
}

HXCell::HXCell(std::shared_ptr<HXImage> image)
    : _type(HXImageCellType)
    , _image(std::move(image))
{
}

HXCell::~HXCell() = default;

// Whether the cell can be selected or is enabled decides its cursor rectangles.
static void invalidateCursorRectsOf(HXView* view)
{
    if (view)
        if (auto w = view->window())
            w->invalidateCursorRectsForView(*view);
}

void HXCell::noteChanged()
{
    // A cell without a control view only keeps its new state; nothing is redrawn.
    if (_controlView)
        _controlView->setNeedsDisplay(true);
}

void HXCell::setObjectValue(const HXPropertyList& value)
{
    _objectValue = value;
    _validObjectValue = true;
    // Setting any value turns an empty cell into a text cell; image and text cells keep their
    // type.
    if (_type == HXNullCellType)
        _type = HXTextCellType;
    noteChanged();
}

std::string HXCell::stringValue() const
{
    // The formatter writes the string only while the value is valid; text it could not parse is
    // shown as typed. A real without a formatter is written with %g, e.g. 0.5 becomes "0.5" and
    // 1000000 becomes "1e+06"; values of other types give an empty string.
    if (_formatter && _validObjectValue)
        return _formatter->stringForObjectValue(_objectValue);
    switch (_objectValue.type()) {
    case HXPropertyList::Type::String:
        return _objectValue.stringValue();
    case HXPropertyList::Type::Integer:
        return std::to_string(_objectValue.integerValue());
    case HXPropertyList::Type::Real: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", _objectValue.realValue());
        return buffer;
    }
    case HXPropertyList::Type::Boolean:
        return _objectValue.boolValue() ? "1" : "0";
    default:
        return {};
    }
}

void HXCell::setStringValue(const std::string& value)
{
    if (_formatter) {
        HXPropertyList parsed;
        // Parsed text replaces the value through setObjectValue, which also marks it valid.
        if (_formatter->getObjectValue(parsed, value, nullptr)) {
            setObjectValue(parsed);
            return;
        }
        // Text the formatter cannot read is kept as text, and the cell says it holds no valid value.
        _objectValue = HXPropertyList(value);
        // Callers can see through the invalid flag that stringValue now returns the raw text
        // instead of the formatter's output.
        _validObjectValue = false;
        noteChanged();
        return;
    }
    setObjectValue(HXPropertyList(value));
}

long HXCell::intValue() const
{
    // Reals round half away from zero, so 2.5 gives 3 and -2.5 gives -3; strings give their
    // leading decimal number, so "12px" gives 12 and "px" gives 0.
    if (_objectValue.isNumber() || _objectValue.isBoolean())
        return long(_objectValue.isReal() ? std::lround(_objectValue.realValue()) : _objectValue.integerValue());
    if (_objectValue.isString())
        return std::strtol(_objectValue.stringValue().c_str(), nullptr, 10);
    return 0;
}

double HXCell::doubleValue() const
{
    if (_objectValue.isNumber())
        return _objectValue.realValue();
    if (_objectValue.isBoolean())
        return _objectValue.boolValue() ? 1 : 0;
    if (_objectValue.isString()) {
        // Text such as "inf" or "nan" parses to a non-finite value and is reported as 0.
        double d = std::strtod(_objectValue.stringValue().c_str(), nullptr);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

void HXCell::setFormatter(std::shared_ptr<HXFormatter> formatter)
{
    _formatter = std::move(formatter);
    noteChanged();
}

void HXCell::setTitle(const std::string& title)
{
    _title = title;
    noteChanged();
}

void HXCell::setImage(std::shared_ptr<HXImage> image)
{
    _image = std::move(image);
    if (_type == HXNullCellType)
        _type = HXImageCellType;
    noteChanged();
}

void HXCell::setState(int state)
{
    // States are normalised: mixed becomes on when the cell does not allow mixed, and any number
    // other than off and mixed becomes on, so setState(5) sets on.
    if (state == HXMixedState && !_allowsMixedState)
        state = HXOnState;
    else if (state != HXMixedState && state != HXOffState)
        state = HXOnState;  // any other number counts as on
    // Setting the same state again does not redraw.
    if (_state == state)
        return;
    _state = state;
    noteChanged();
}

// Clicks cycle off, mixed (only when allowed), on, off; a cell without mixed just alternates off
// and on.
int HXCell::nextState() const
{
    if (_state == HXOnState)
        return HXOffState;
    if (_state == HXOffState)
        return _allowsMixedState ? HXMixedState : HXOnState;
    return HXOnState;
}

void HXCell::setEnabled(bool enabled)
{
    _enabled = enabled;
    noteChanged();
    // resetCursorRect adds the I-beam only for enabled cells, so the view's cursor rectangles must
    // be rebuilt.
    invalidateCursorRectsOf(_controlView);
}

void HXCell::setHighlighted(bool flag)
{
    if (_highlighted == flag)
        return;
    _highlighted = flag;
    noteChanged();
}

void HXCell::setEditable(bool flag)
{
    _editable = flag;
    noteChanged();
    invalidateCursorRectsOf(_controlView);
}

void HXCell::setSelectable(bool flag)
{
    // A cell that cannot be selected cannot be edited either; turning selection back on does not
    // restore editing. Nothing is redrawn here.
    _selectable = flag;
    if (!flag)
        _editable = false;
    invalidateCursorRectsOf(_controlView);
}

void HXCell::setBordered(bool flag)
{
    _bordered = flag;
    // Border and bezel exclude each other: turning one on turns the other off, turning one off
    // leaves the other alone.
    if (flag)
        _bezeled = false;
    noteChanged();
}

void HXCell::setBezeled(bool flag)
{
    _bezeled = flag;
    if (flag)
        _bordered = false;
    noteChanged();
}

void HXCell::setAlignment(HXTextAlignment alignment)
{
    _alignment = alignment;
    noteChanged();
}

void HXCell::setFont(const HXFont& font)
{
    _font = font;
    noteChanged();
}

void HXCell::setLineBreakMode(HXLineBreakMode mode)
{
    _lineBreakMode = mode;
    noteChanged();
}

void HXCell::setControlSize(HXControlSize size)
{
    _controlSize = size;
    // The font keeps its face but takes the system size for the new control size.
    _font = _font.fontWithSize(HXFont::systemFontSizeForControlSize(size));
    noteChanged();
}

void HXCell::setShowsFirstResponder(bool flag)
{
    _showsFirstResponder = flag;
    noteChanged();
}

void HXCell::setTextColor(const HXColor& color)
{
    // Cells that pick their colour while drawing set it on every draw; only a real change redraws.
    if (color == _textColor)
        return;
    _textColor = color;
    noteChanged();
}

HXEventMask HXCell::sendActionOn(HXEventMask mask)
{
    // The previous mask is returned so a caller can restore it.
    HXEventMask old = _sendActionOnMask;
    _sendActionOnMask = mask;
    return old;
}

std::shared_ptr<HXMenu> HXCell::menuForEvent(const HXEvent&, HXRect, HXView&) { return _menu; }

// ---- Actions and tracking ---------------------------------------------------------------------------------

bool HXCell::sendAction()
{
    // Without an action nothing is sent and false is returned; otherwise the result of the
    // application's send is returned.
    if (!_action)
        return false;
    // The action may drop the last other reference to the cell; this keeps it alive until the send
    // returns.
    auto keep = shared_from_this();
    // The control view is the sender when there is one, so targets see the control and not the
    // cell.
    HXObject* sender = _controlView ? static_cast<HXObject*>(_controlView) : this;
    return HXApplication::sharedApplication()->sendAction(_action, target().get(), sender);
}

void HXCell::performClick(HXObject*)
{
    // A disabled cell ignores clicks entirely, with no highlight and no action.
    if (!_enabled)
        return;
    auto keep = shared_from_this();
    // The highlight is set and cleared at once, before mouseUpInside changes the state, so the
    // action is sent with the new state.
    if (_controlView)
        highlight(true, _controlView->bounds(), *_controlView);
    if (_controlView)
        highlight(false, _controlView->bounds(), *_controlView);
    mouseUpInside();
    sendAction();
}

void HXCell::highlight(bool flag, HXRect, HXView&) { setHighlighted(flag); }

// Tracking continues only for continuous cells or cells sending periodically; the others just wait
// for the mouse-up.
bool HXCell::startTrackingAt(HXPoint, HXView&) { return _continuous || (_sendActionOnMask & HXPeriodicMask); }

bool HXCell::continueTracking(HXPoint, HXPoint, HXView&) { return _continuous || (_sendActionOnMask & HXPeriodicMask); }

void HXCell::stopTracking(HXPoint, HXPoint, HXView&, bool) {}

// Runs its own loop on mouse-up and drag events, blocking without a time limit. Returns true when
// the mouse goes up inside, or anywhere with untilMouseUp; returns false as soon as a drag leaves
// the frame without untilMouseUp. Drags send the action only while the tracking hooks keep
// tracking. The state change of a click is not applied here.
bool HXCell::trackMouse(const HXEvent& event, HXRect cellFrame, HXView& controlView, bool untilMouseUp)
{
    auto keep = shared_from_this();
    auto window = controlView.window();
    HXPoint start = controlView.convertPointFromView(event.locationInWindow(), nullptr);
    HXPoint last = start;
    if (_sendActionOnMask & HXLeftMouseDownMask)
        sendAction();
    bool tracking = startTrackingAt(start, controlView);
    for (;;) {
        auto next = HXApplication::sharedApplication()->nextEventMatchingMask(HXLeftMouseUpMask | HXLeftMouseDraggedMask,
            std::numeric_limits<double>::infinity(), HXEventTrackingRunLoopMode, true);
        if (!next) {
            // Nothing more can come (a test ran out of events): treat it as released where it was.
            stopTracking(last, last, controlView, true);
            // The position of the last drag is used as both points, since no release position
            // exists.
            return true;
        }
        HXPoint p = controlView.convertPointFromView(next->locationInWindow(), nullptr);
        bool inside = controlView.mouseInRect(p, cellFrame);
        if (next->type() == HXLeftMouseUp) {
            stopTracking(last, p, controlView, true);
            return inside || untilMouseUp;
        }
        if (!inside && !untilMouseUp) {
            stopTracking(last, p, controlView, false);
            return false;
        }
        if (tracking) {
            // Once continueTracking returns false, later drags neither track nor send, but the
            // loop keeps running until the mouse goes up or leaves.
            tracking = continueTracking(last, p, controlView);
            if (_continuous || (_sendActionOnMask & HXLeftMouseDraggedMask))
                sendAction();
        }
        last = p;
        // The loop takes events itself, so the window is redrawn here for the highlight and drag
        // changes to show.
        if (window)
            window->displayIfNeeded();
    }
}

// ---- Geometry and drawing -----------------------------------------------------------------------------------

HXSize HXCell::cellSize() const { return cellSizeForBounds({ {}, { 1e6, 1e6 } }); }

// Image cells measure the image; text cells measure stringValue with 4 points of padding; an
// empty-type cell measures zero. A border or bezel adds 6 points each way (3 per side, as
// drawingRectForBounds takes off), and the result is clamped to the bounds; cellSize passes 10^6
// by 10^6 so the clamp does not apply.
HXSize HXCell::cellSizeForBounds(HXRect bounds) const
{
    HXSize size;
    if (_type == HXImageCellType && _image)
        size = _image->size();
    else if (_type == HXTextCellType) {
        HXStringAttributes a;
        a.font = _font;
        size = HXStringDrawing::sizeWithAttributes(stringValue(), a);
        size.width += 4;
    }
    if (_bordered || _bezeled) {
        size.width += 6;
        size.height += 6;
    }
    size.width = std::min(size.width, bounds.size.width);
    size.height = std::min(size.height, bounds.size.height);
    return size;
}

HXRect HXCell::drawingRectForBounds(HXRect bounds) const
{
    // The 3-point inset matches the 6 points cellSizeForBounds adds for a border or bezel.
    if (_bordered || _bezeled)
        return HXInsetRect(bounds, 3, 3);
    return bounds;
}

void HXCell::resetCursorRect(HXRect cellFrame, HXView& controlView)
{
    // Image cells and disabled or unselectable cells get no I-beam cursor.
    if (_type != HXImageCellType && isSelectable() && isEnabled())
        controlView.addCursorRect(titleRectForBounds(cellFrame), HXCursor::IBeamCursor());
}

// The title keeps 2 more points on the left and right than the drawing area.
HXRect HXCell::titleRectForBounds(HXRect bounds) const { return HXInsetRect(drawingRectForBounds(bounds), 2, 0); }

HXRect HXCell::imageRectForBounds(HXRect bounds) const
{
    HXRect area = drawingRectForBounds(bounds);
    if (!_image)
        return area;
    HXSize s = _image->size();
    // The image is only scaled down, keeping its proportions: a 40×40 image in a 20×30 area gets
    // scale min(1, 0.5, 0.75) = 0.5 and is drawn 20×20, centred and on whole points.
    double scale = std::min({ 1.0, s.width > 0 ? area.size.width / s.width : 1, s.height > 0 ? area.size.height / s.height : 1 });
    HXSize fitted { s.width * scale, s.height * scale };
    return HXIntegralRect({ { HXMidX(area) - fitted.width / 2, HXMidY(area) - fitted.height / 2 }, fitted });
}

void HXCell::drawWithFrame(HXRect cellFrame, HXView& controlView)
{
    // A bezel is a rounded panel with a text background; a plain border is a square 1-point line
    // half a point inside the frame.
    if (_bezeled)
        HXControlStyle::drawPanel(cellFrame, HXColor::textBackgroundColor(), HXControlStyle::borderColor(), 3);
    else if (_bordered) {
        HXControlStyle::borderColor().setStroke();
        HXBezierPath::strokeRect(HXInsetRect(cellFrame, 0.5, 0.5));
    }
    drawInteriorWithFrame(cellFrame, controlView);
}

void HXCell::drawInteriorWithFrame(HXRect cellFrame, HXView& controlView)
{
    if (_type == HXImageCellType && _image) {
        HXRect r = imageRectForBounds(cellFrame);
        // A disabled image cell draws its image at half opacity.
        _image->drawInRect(r, HXZeroRect, HXCompositeSourceOver, _enabled ? 1.0 : 0.5);
        return;
    }
    // Empty-type cells, and image cells without an image, draw nothing inside.
    if (_type != HXTextCellType)
        return;
    (void)controlView;
    HXRect r = titleRectForBounds(cellFrame);
    HXStringAttributes a;
    a.font = _font;
    // A disabled cell draws grey text whatever its text colour.
    a.foregroundColor = _enabled ? _textColor : HXControlStyle::textColor(false);
    a.paragraphStyle = HXParagraphStyle { _alignment, _lineBreakMode };
    std::string text = stringValue();
    double h = HXStringDrawing::sizeWithAttributes(text.empty() ? " " : text, a).height;
    HXRect line { { r.origin.x, HXMidY(r) - h / 2 }, { r.size.width, h } };
    HXStringDrawing::drawInRect(text, line, a);
}

void HXCell::drawFocusRingMaskWithFrame(HXRect cellFrame, HXView&) { HXControlStyle::drawFocusRing(cellFrame); }

// ---- Editing --------------------------------------------------------------------------------------------------

void HXCell::setUpFieldEditorAttributes(HXTextView& editor)
{
    // The editor takes the cell's font, colour and editable flags; natural alignment is given to
    // the editor as left.
    editor.setFont(_font);
    editor.setTextColor(_textColor);
    editor.setAlignment(_alignment == HXNaturalTextAlignment ? HXLeftTextAlignment : _alignment);
    editor.setEditable(_editable);
    editor.setSelectable(isSelectable());
    editor.setDrawsBackground(true);
    editor.setBackgroundColor(HXColor::textBackgroundColor());
}

void HXCell::editWithFrame(HXRect frame, HXView& controlView, HXTextView& editor, const HXEvent* event)
{
    // The editor is set up with the caret at the start, then gets the mouse-down so the click
    // places the caret or starts a selection.
    selectWithFrame(frame, controlView, editor, 0, 0);
    if (event)
        editor.mouseDown(*event);
}

void HXCell::selectWithFrame(HXRect frame, HXView& controlView, HXTextView& editor, size_t start, size_t length)
{
    // A cell that cannot be selected does not start editing; the editor is left untouched.
    if (!isSelectable())
        return;
    setUpFieldEditorAttributes(editor);
    editor.setFieldEditor(true);
    // The editor gets the formatter's editing form of a valid value, else the plain string value.
    std::string text = _formatter && _validObjectValue ? _formatter->editingStringForObjectValue(_objectValue) : stringValue();
    editor.setString(text);
    editor.setFrame(titleRectForBounds(frame));
    auto editorPointer = std::static_pointer_cast<HXView>(editor.shared_from_this());
    // The editor is moved into the control view only when it sits elsewhere, so an editor already
    // in place is not removed and added again.
    if (editor.superview().get() != &controlView) {
        editor.removeFromSuperview();
        controlView.addSubview(editorPointer);
    }
    editor.setSelectedRange({ start, length });
}

void HXCell::endEditing(HXTextView& editor)
{
    // The text goes through setStringValue, so a formatter parses it and unreadable text leaves
    // the value marked invalid.
    setStringValue(editor.string());
    editor.removeFromSuperview();
    noteChanged();
}

// ---- Accessibility ---------------------------------------------------------------------------------------------

std::vector<std::string> HXCell::accessibilityAttributeNames() const
{
    auto names = HXAccessibility::viewAttributeNames();
    names.push_back(HXAccessibilityTitleAttribute);
    names.push_back(HXAccessibilityValueAttribute);
    names.push_back(HXAccessibilityHelpAttribute);
    return names;
}

HXAccessibilityValue HXCell::accessibilityAttributeValue(const std::string& attribute) const
{
    // Role, enabled state, title and value are answered from the cell before a matrix is asked, so
    // a matrix can only supply the other attributes.
    if (attribute == HXAccessibilityRoleAttribute)
        return _type == HXImageCellType ? HXAccessibilityImageRole : HXAccessibilityStaticTextRole;
    if (attribute == HXAccessibilityEnabledAttribute)
        return _enabled;
    if (attribute == HXAccessibilityTitleAttribute)
        return _title;
    if (attribute == HXAccessibilityValueAttribute)
        return _type == HXTextCellType ? HXAccessibilityValue(stringValue()) : HXAccessibilityValue();
    // A matrix's cells are elements of their own, each in its place.
    if (auto* matrix = dynamic_cast<HXMatrix*>(_controlView))
        if (auto value = matrix->accessibilityAttributeValueOfCell(*this, attribute))
            return *value;
    // The role description follows the role of the control view when there is one, else the cell's
    // own role.
    if (attribute == HXAccessibilityRoleDescriptionAttribute) {
        auto* self = const_cast<HXCell*>(this);
        HXObject& element = _controlView ? static_cast<HXObject&>(*_controlView) : static_cast<HXObject&>(*self);
        return HXAccessibility::roleDescription(HXAccessibility::attributeValue(element, HXAccessibilityRoleAttribute).stringValue());
    }
    // Any other attribute is answered by the control view; a cell without one has no value for it.
    if (_controlView)
        return HXAccessibility::viewAttributeValue(*_controlView, attribute);
    return {};
}
