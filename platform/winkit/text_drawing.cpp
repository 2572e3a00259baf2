/*
 * Lays out text with Pango on cairo and draws it, along with filled and stroked rectangles, for
 * the toolkit's own drawing. makeLayout builds one configured layout per call. measureText runs it
 * on a throwaway 1×1 image surface, since only the size is needed. drawText and the rectangle
 * helpers draw into the current HXGraphicsContext's cairo context and do nothing when there is
 * none. Each one brackets its work in cairo_save/cairo_restore, so source colour, operator, line
 * width and transforms never leak into later drawing.
 */
#include "platform/winkit/text_drawing.h"

#include "platform/drawing/graphics_context.h"

#include <pango/pangocairo.h>

namespace winkit {
namespace {

// Builds a layout for `text` at `style.size` in the "Sans" family. A positive `width` bounds each
// line, and then the text either wraps at word or character breaks or is cut to one line with an
// ellipsis. Pango works in PANGO_SCALE units, so point values are multiplied by it here and
// divided by it in the callers.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const TextStyle& style, double width)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description, so it can be freed at once; the attribute
    // list below follows the same pattern.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    // A word broken over lines (a long file name) keeps its letters: no hyphen is added where it breaks.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        if (style.wrap)
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        else
            pango_layout_set_ellipsize(
                layout, style.truncateMiddle ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    }
    if (style.centered)
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    return layout;
}

}  // namespace

// Passes `width` on only when wrapping: an unwrapped line is measured at its full length rather
// than its ellipsized one.
HXSize measureText(const std::string& text, const TextStyle& style, double width)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = makeLayout(cr, text, style, style.wrap ? width : 0);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return { double(w) / PANGO_SCALE, double(h) / PANGO_SCALE };
}

// Empty text returns before any layout is built. With no current context nothing is drawn.
void drawText(const std::string& text, HXRect rect, const TextStyle& style)
{
    auto context = HXGraphicsContext::currentContext();
    if (!context || text.empty())
        return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    PangoLayout* layout = makeLayout(cr, text, style, rect.size.width);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    double textHeight = double(h) / PANGO_SCALE;
    // Device rows go downwards; a user space whose y goes up (unflipped view) needs the text turned over.
    cairo_matrix_t m{};
    cairo_get_matrix(cr, &m);
    // A negative yy in the current matrix means user-space y grows upward on the device.
    bool yUp = m.yy < 0;
    // In a y-up space the rectangle's visual top is its max y. The flip below then makes the
    // layout's downward lines go down the screen.
    double top = yUp ? HXMaxY(rect) : HXMinY(rect);
    // Centres one unwrapped line vertically, e.g. rect height 20 and text height 16 give an inset
    // of 2. It is never negative, so tall text starts at the top.
    double inset = style.wrap ? 0 : std::max(0.0, (rect.size.height - textHeight) / 2);
    cairo_translate(cr, rect.origin.x, top);
    if (yUp)
        cairo_scale(cr, 1, -1);
    cairo_translate(cr, 0, inset);
    cairo_set_source_rgba(cr, style.color.redComponent(), style.color.greenComponent(), style.color.blueComponent(),
        style.color.alphaComponent());
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

}  // namespace winkit

namespace winkit {

// CAIRO_OPERATOR_SOURCE writes the colour, alpha included, over what was there; OVER blends it.
void fillRect(HXRect rect, const HXColor& color, bool copy)
{
    auto context = HXGraphicsContext::currentContext();
    if (!context)
        return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_set_operator(cr, copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent());
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void strokeRect(HXRect rect, const HXColor& color, double width)
{
    auto context = HXGraphicsContext::currentContext();
    if (!context)
        return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent());
    cairo_set_line_width(cr, width);
    // Cairo strokes centre on the path, so insetting by half the width keeps the whole line inside
    // `rect`. For example, width 1 puts the edge at 0.5 and covers exactly the first pixel row and
    // column.
    rect = HXInsetRect(rect, width / 2, width / 2);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace winkit
