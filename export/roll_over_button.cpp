/*
 * Shows one of several images on a borderless button, switching to the "over" variants while the
 * mouse is inside. The four setters and the mouse enter and exit handlers all keep two shown
 * pointers and the _inside flag in step, and each asks for a redraw. The mouse events depend on a
 * tracking rect over the bounds. That rect is rebuilt whenever the frame changes or the view joins
 * a window. drawRect paints the chosen image, or draws a shaded circle with a cross when no valid
 * image exists.
 */
#include "export/roll_over_button.h"

#include "platform/drawing/bezier_path.h"
#include "platform/drawing/image.h"
#include "platform/winkit/cell.h"
#include "platform/winkit/text_drawing.h"

RollOverButton::RollOverButton(HXRect frame)
    : HXButton(frame, {})
{
}

RollOverButton::~RollOverButton() = default;

void RollOverButton::setImage(std::shared_ptr<HXImage> image)
{
    _image = std::move(image);
    // While the mouse is inside and an over image exists, that image keeps showing; in every other
    // case the new plain image shows at once.
    if (!(_inside && _imageOver))
        _shownImage = _image;
    setNeedsDisplay(true);
}

void RollOverButton::setImageOver(std::shared_ptr<HXImage> image)
{
    _imageOver = std::move(image);
    // Clearing the over image while the mouse is inside falls back to the plain image, so the
    // shown pointer never points at an image that was removed.
    if (_inside)
        _shownImage = _imageOver ? _imageOver : _image;
    setNeedsDisplay(true);
}

void RollOverButton::setAlternateImage(std::shared_ptr<HXImage> image)
{
    _altImage = std::move(image);
    if (!(_inside && _altImageOver))
        _shownAltImage = _altImage;
    setNeedsDisplay(true);
}

void RollOverButton::setAlternateImageOver(std::shared_ptr<HXImage> image)
{
    _altImageOver = std::move(image);
    if (_inside)
        _shownAltImage = _altImageOver ? _altImageOver : _altImage;
    setNeedsDisplay(true);
}

void RollOverButton::mouseEntered(const HXEvent&)
{
    _inside = true;
    // Without an over variant the shown pointer is left alone, so the plain image keeps showing
    // under the mouse.
    if (_imageOver)
        _shownImage = _imageOver;
    if (_altImageOver)
        _shownAltImage = _altImageOver;
    setNeedsDisplay(true);
}

void RollOverButton::mouseExited(const HXEvent&)
{
    _inside = false;
    // Only an over variant can have replaced the shown image, so only then is the plain one put
    // back.
    if (_imageOver)
        _shownImage = _image;
    if (_altImageOver)
        _shownAltImage = _altImage;
    setNeedsDisplay(true);
}

void RollOverButton::resetTrackingRect()
{
    // A tag of 0 means no rect is registered; removing the old rect before adding keeps a single
    // rect per button.
    if (_trackingTag) {
        removeTrackingRect(_trackingTag);
        _trackingTag = 0;
    }
    // Without a window no rect is added; viewDidMoveToWindow runs this again once the button has
    // one.
    if (!window())
        return;
    auto self = std::dynamic_pointer_cast<HXResponder>(shared_from_this());
    _trackingTag = addTrackingRect(bounds(), self, nullptr, _inside);
}

void RollOverButton::setFrame(HXRect frame)
{
    HXButton::setFrame(frame);
    // The rect covers the bounds, so it must follow every resize.
    resetTrackingRect();
}

void RollOverButton::viewDidMoveToWindow()
{
    HXButton::viewDidMoveToWindow();
    resetTrackingRect();
}

void RollOverButton::drawRect(HXRect)
{
    drawFace();
    // Reached with Tab, the button shows that it has the keyboard, round as its face.
    if (showsKeyboardFocus())
        HXControlStyle::drawFocusRing(HXInsetRect(bounds(), 1, 1), bounds().size.width / 2 - 1);
}

void RollOverButton::drawFace()
{
    // While pressed, the alternate image is used if there is one; otherwise the same image shows
    // pressed or not.
    auto image = isHighlighted() && _shownAltImage ? _shownAltImage : _shownImage;
    if (image && image->isValid()) {
        image->drawInRect(bounds());
        return;
    }
    // No images in the bundle: a round stop mark, darker while pressed or under the mouse.
    HXRect box = HXInsetRect(bounds(), 1, 1);
    // Calibrated white from dark to light: 0.35 when pressed, 0.5 under the mouse, 0.65 otherwise.
    double shade = isHighlighted() ? 0.35 : (_inside ? 0.5 : 0.65);
    auto circle = HXBezierPath::bezierPathWithOvalInRect(box);
    HXColor::colorWithCalibratedWhite(shade).setFill();
    circle.fill();
    auto cross = HXBezierPath::bezierPath();
    // For 22×22 bounds the box is 20×20 at (1,1) and the inset is 6, so both strokes run between 7
    // and 15 on each axis.
    double inset = box.size.width * 0.3;
    cross.moveToPoint({ box.origin.x + inset, box.origin.y + inset });
    cross.lineToPoint({ box.origin.x + box.size.width - inset, box.origin.y + box.size.height - inset });
    cross.moveToPoint({ box.origin.x + inset, box.origin.y + box.size.height - inset });
    cross.lineToPoint({ box.origin.x + box.size.width - inset, box.origin.y + inset });
    cross.setLineWidth(1.5);
    HXColor::whiteColor().setStroke();
    cross.stroke();
}
