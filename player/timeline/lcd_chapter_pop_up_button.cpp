/*
 * Draws and sizes the time display's chapter pop-up in the look chosen by _style. Style 1 draws
 * the heads-up look from one image at a fixed width. Any other style draws the window look from a
 * three-part image, with a focus ring while the button is first responder. Both drawing and
 * naturalWidth pass titles through singleLineTitle, using the attributes textAttributes gives for
 * the style. addChapterItem tags each item with its chapter index and selects the first item
 * added.
 */
#include "player/timeline/lcd_chapter_pop_up_button.h"

#include "player/controls/image_drawing.h"

#include "platform/drawing/graphics_context.h"
#include "platform/drawing/image.h"
#include "platform/winkit/cell.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"

#include <algorithm>

namespace {

HXStringAttributes makeAttributes(const char* fontName, double size)
{
    HXStringAttributes attributes;
    attributes.font = HXFont::fontWithName(fontName, size);
    attributes.paragraphStyle = HXParagraphStyle { HXNaturalTextAlignment, HXLineBreakByTruncatingTail };
    return attributes;
}

// The height of the window look's background, measured once.
double centerImageHeight()
{
    // The lambda runs once, on the first call. Without the image, the text height stands in.
    static const double height = [] {
        auto image = HXImage::imageNamed("LCDChapterPopUpCenter.tif");
        return image ? image->size().height : MVPChapterPopUpButton::kChapterTextHeight;
    }();
    return height;
}

} // namespace

std::string MVPChapterPopUpButton::singleLineTitle(const std::string& title)
{
    // Line and paragraph separators (a chapter name may hold returns) each become one space.
    std::string line;
    line.reserve(title.size());
    for (size_t i = 0; i < title.size(); ++i) {
        char c = title[i];
        if (c == '\r' || c == '\n') {
            // "\r\n" is one break, so "A\r\nB" becomes "A B".
            if (c == '\r' && i + 1 < title.size() && title[i + 1] == '\n')
                ++i;
            line += ' ';
        } else if (title.compare(i, 3, "\u2028") == 0 || title.compare(i, 3, "\u2029") == 0) {
            i += 2;
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

std::shared_ptr<MVPChapterPopUpButton> MVPChapterPopUpButton::chapterPopUpButtonWithFrame(
    HXRect frame, unsigned style)
{
    return std::make_shared<MVPChapterPopUpButton>(frame, style);
}

MVPChapterPopUpButton::MVPChapterPopUpButton(HXRect frame, unsigned style)
    : HXPopUpButton(frame, false)
    , _style(style)
{
}

void MVPChapterPopUpButton::setStyle(unsigned style)
{
    _style = style;
    // The look changes, so the button is redrawn.
    setNeedsDisplay(true);
}

const HXStringAttributes& MVPChapterPopUpButton::textAttributes(unsigned style)
{
    // Each set of attributes is built once, on first use. Every style other than 1 gets the window
    // look.
    static const HXStringAttributes window = makeAttributes("Helvetica", 10);
    static const HXStringAttributes headsUp = makeAttributes("LucidaGrande-Bold", 9);
    return style == 1 ? headsUp : window;
}

void MVPChapterPopUpButton::addChapterItem(const std::string& title, long chapterIndex)
{
    bool first = numberOfItems() == 0;
    auto item = std::make_shared<HXMenuItem>(title, HXSelector(), "");
    item->setTag(chapterIndex);
    menu()->addItem(item);
    // Selecting the first item gives drawRect a selected title to show right away.
    if (first)
        selectItemAtIndex(0);
}

double MVPChapterPopUpButton::naturalWidth() const
{
    if (_style == 1)
        return kChapterTextFSWidth;
    double widest = 0;
    for (const auto& title : itemTitles())
        widest = std::max(
            widest, HXStringDrawing::sizeWithAttributes(singleLineTitle(title), textAttributes(0)).width);
    // The 16 points match the 16 that titleRectForBounds takes off the width for the title.
    return widest + 16;
}

HXRect MVPChapterPopUpButton::titleRectForBounds(HXRect b) const
{
    // The heads-up look has no vertical offset and a shorter line.
    if (_style == 1)
        return HXMakeRect(
            b.origin.x + kChapterTextXOffset, b.origin.y, b.size.width - 16, kChapterTextFSHeight);
    return HXMakeRect(b.origin.x + kChapterTextXOffset, b.origin.y + kChapterTextYOffset, b.size.width - 16,
        kChapterTextHeight);
}

void MVPChapterPopUpButton::drawRect(HXRect dirtyRect)
{
    HXRect b = bounds();
    if (_style == 1) {
        if (auto image = HXImage::imageNamed("FSLCDChapterPopUp.tif"))
            image->drawAtPoint(b.origin, HXZeroRect, HXCompositeSourceOver, 1.0);
    } else {
        DrawThreePartHorizontalImage(b, dirtyRect, true, "LCDChapterPopUpLeft.tif",
            "LCDChapterPopUpCenter.tif", "LCDChapterPopUpRight.tif", HXCompositeSourceOver, 1.0);
        // The ring appears only while this button is first responder. It is no taller than the
        // center image and is inset by 2 on each side.
        auto w = window();
        // Inside the bounds, which clip whatever is drawn outside them.
        if (w && w->firstResponder().get() == this)
            HXControlStyle::drawFocusRing(HXInsetRect(HXMakeRect(b.origin.x, b.origin.y, b.size.width,
                                                          std::min(b.size.height, centerImageHeight())),
                2, 2));
    }
    // One line, cut at the end where it is too long.
    HXStringDrawing::drawInRect(
        singleLineTitle(titleOfSelectedItem()), titleRectForBounds(b), textAttributes(_style));
}
