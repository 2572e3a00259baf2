/*
 * Draws heads-up buttons from left-cap, fill and right-cap images. `HUDButtonCellLayout` works out
 * where each part goes, and `drawWithFrame` composites the parts, then draws the title or the
 * cell's interior. `HUDButton` swaps the plain cell its base builds for a `HUDButtonCell` copied
 * from it, so settings made before the swap carry over. When any artwork image is missing, the
 * plain button drawing is used.
 */
#include "player/controls/hud_button.h"

#include "platform/drawing/attributed_string.h"
#include "platform/drawing/image.h"
#include "platform/winkit/view.h"

#include <algorithm>
#include <memory>

HUDButtonLayout HUDButtonCellLayout(HXRect frame, HXSize leftCap, HXSize rightCap, HXSize fill, bool flipped)
{
    const double x = frame.origin.x, y = frame.origin.y, w = frame.size.width, h = frame.size.height;
    // Caps and tiles are anchored at y + h in a flipped view and at y otherwise, the edge that
    // compositing places the images from.
    const double capY = flipped ? y + h : y;
    HUDButtonLayout layout;
    layout.leftCap = { x, capY };
    layout.rightCap = { x + w - rightCap.width, capY };
    // Fill tiles stop where the right cap begins.
    const double end = x + w - rightCap.width;
    // A fill width of zero or less would keep the loop from ever advancing, so no tiles are made
    // then.
    if (fill.width > 0) {
        // Example: x 0, width 100, caps 10 wide, fill 30 gives tiles at 10 (30 wide), 40 (30) and
        // 70 (cut to 20). When the caps meet or overlap, the loop does not run.
        for (double at = x + leftCap.width; at < end; at += fill.width)
            layout.fillTiles.push_back({ { at, capY }, { std::min(fill.width, end - at), fill.height } });
    }
    layout.interior = { { x + 1, y + 1 }, { w - 2, h + 4 } };
    return layout;
}

namespace {

struct ButtonImages {
    std::shared_ptr<HXImage> left, right, fill;
};

// The images, loaded once for the process.
const ButtonImages& images(bool pressed)
{
    // Static locals: each image set is loaded once, on first use, and shared by every button.
    static const ButtonImages normal { HXImage::imageNamed("hud_buttonLeft-N"),
        HXImage::imageNamed("hud_buttonRight-N"), HXImage::imageNamed("hud_buttonFill-N") };
    static const ButtonImages down { HXImage::imageNamed("hud_buttonLeft-P"),
        HXImage::imageNamed("hud_buttonRight-P"), HXImage::imageNamed("hud_buttonFill-P") };
    return pressed ? down : normal;
}

} // namespace

HUDButtonCell::HUDButtonCell(std::string title)
    : HXButtonCell(std::move(title))
{
    setBordered(false);
    // Momentary-change: the pressed look lasts only while the mouse is held, and it is picked
    // below through `isHighlighted`.
    setButtonType(HXMomentaryChangeButton);
}

void HUDButtonCell::drawWithFrame(HXRect frame, HXView& controlView)
{
    // The title follows the enabled state at every draw.
    setTextColor(isEnabled() ? HXColor::whiteColor() : HXColor::grayColor());
    const ButtonImages& parts = images(isHighlighted());
    // All three parts must be loaded; a single missing image sends the whole button to the plain
    // look at the end.
    if (parts.left && parts.right && parts.fill) {
        auto layout = HUDButtonCellLayout(
            frame, parts.left->size(), parts.right->size(), parts.fill->size(), controlView.isFlipped());
        parts.left->compositeToPoint(layout.leftCap, HXCompositeSourceOver);
        parts.right->compositeToPoint(layout.rightCap, HXCompositeSourceOver);
        for (const auto& tile : layout.fillTiles)
            parts.fill->drawInRect(tile, { { 0, 0 }, tile.size }, HXCompositeSourceOver, 1);
        // With no title, the interior, laid out one point in from the frame, is drawn instead of
        // text.
        if (title().empty()) {
            drawInteriorWithFrame(layout.interior, controlView);
            return;
        }
        // The title in its own colour (the plain button's would be dark on the dark caps), centred on
        // the button.
        HXStringAttributes attributes;
        attributes.font = font();
        attributes.foregroundColor = textColor();
        attributes.paragraphStyle = HXParagraphStyle { HXCenterTextAlignment, HXLineBreakByTruncatingTail };
        // The text's own height centres it vertically. Example: a frame at y 0, height 20, and a
        // text 14 high start at 10 - 7 = 3.
        double h = HXStringDrawing::sizeWithAttributes(title(), attributes).height;
        // One point is kept clear on each side, and a long title is cut at its tail by the
        // paragraph style.
        HXStringDrawing::drawInRect(title(),
            { { frame.origin.x + 1, HXMidY(frame) - h / 2 }, { frame.size.width - 2, h } }, attributes);
        return;
    }
    // Without the artwork the plain button look stands in.
    HXButtonCell::drawWithFrame(frame, controlView);
}

std::shared_ptr<HUDButtonCell> HUDButtonCell::cellWithCell(const HXButtonCell& from)
{
    // The copy starts from the source's title and then takes over its other settings one by one;
    // anything not copied keeps the new cell's default.
    auto cell = std::make_shared<HUDButtonCell>(from.title());
    cell->setButtonType(from.buttonType());
    cell->setImage(from.image());
    cell->setAlternateTitle(from.alternateTitle());
    cell->setAlternateImage(from.alternateImage());
    cell->setImagePosition(from.imagePosition());
    cell->setBezelStyle(from.bezelStyle());
    cell->setTransparent(from.isTransparent());
    cell->setKeyEquivalent(from.keyEquivalent());
    cell->setKeyEquivalentModifierMask(from.keyEquivalentModifierMask());
    cell->setState(from.state());
    cell->setEnabled(from.isEnabled());
    cell->setFont(from.font());
    cell->setTarget(from.target());
    cell->setAction(from.action());
    cell->setTag(from.tag());
    return cell;
}

HUDButton::HUDButton(HXRect frame, std::string title)
    : HXButton(frame, title)
{
    // The base constructor has already built a plain cell with the frame and title, and its
    // settings are moved onto the HUD cell that replaces it.
    setCell(HUDButtonCell::cellWithCell(*buttonCell()));
}
