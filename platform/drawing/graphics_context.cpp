/*
 * Wraps a cairo context on a surface. A base matrix maps points to device pixels by the scale and,
 * unless flipped is set, turns y upward from the bottom edge; user transforms are read and written
 * relative to that base. Fill and stroke colours, the compositing operation and the other drawing
 * settings live in _state, which saveState and restoreState stack in step with cairo_save and
 * cairo_restore. Each thread keeps its own current context and a stack of saved current contexts.
 * The free functions and the colour and transform methods act on that current context and do
 * nothing when there is none.
 */
#include "platform/drawing/graphics_context.h"

#include "platform/drawing/bitmap_image_rep.h"
#include "platform/drawing/drawing_internal.h"

#include <cmath>

namespace {

// One entry per saveGraphicsState call, remembering which context was current then, even when that
// was none.
struct SavedCurrent {
    std::shared_ptr<HXGraphicsContext> context;
};

// Per thread, so contexts made current on one thread are invisible to the others; this stack is
// separate from each context's own _saved stack.
thread_local std::shared_ptr<HXGraphicsContext> currentGraphicsContext;
thread_local std::vector<SavedCurrent> savedCurrentContexts;

HXAffineTransformStruct structFromCairo(const cairo_matrix_t& m)
{
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}

cairo_matrix_t cairoFromStruct(const HXAffineTransformStruct& s)
{
    cairo_matrix_t m{};
    cairo_matrix_init(&m, s.m11, s.m12, s.m21, s.m22, s.tX, s.tY);
    return m;
}

} // namespace

HXGraphicsContext::HXGraphicsContext(cairo_surface_t* surface, double scale, bool flipped, HXSize size)
    : _surface(cairo_surface_reference(surface))
    , _cr(cairo_create(surface))
    , _scale(scale)
    , _flipped(flipped)
    , _size(size)
{
    // With flipped set the base is a plain scale, so y grows downward. Otherwise, with scale 2 and
    // a height of 100 points, point y = 0 maps to pixel row 200 and y = 100 maps to row 0.
    if (flipped)
        cairo_matrix_init_scale(&_base, scale, scale);
    else
        cairo_matrix_init(&_base, scale, 0, 0, -scale, 0, size.height * scale);
    cairo_set_matrix(_cr, &_base);
}

HXGraphicsContext::~HXGraphicsContext()
{
    cairo_destroy(_cr);
    // The cairo_t goes first, then the surface is flushed before this context drops its own
    // reference to it.
    cairo_surface_flush(_surface);
    cairo_surface_destroy(_surface);
}

std::shared_ptr<HXGraphicsContext> HXGraphicsContext::graphicsContextWithImageSize(
    int pixelWidth, int pixelHeight, double scale, bool flipped)
{
    // The !(scale > 0) form also rejects NaN; infinite scales are caught separately.
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > HXBitmapImageRep::maximumPixelExtent
        || pixelHeight > HXBitmapImageRep::maximumPixelExtent || !(scale > 0) || !std::isfinite(scale))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The context took its own reference, so the one from cairo_image_surface_create is released
    // here and the surface lives as long as the context.
    auto context = graphicsContextWithSurface(surface, scale, flipped);
    cairo_surface_destroy(surface);
    return context;
}

std::shared_ptr<HXGraphicsContext> HXGraphicsContext::graphicsContextWithSurface(
    cairo_surface_t* surface, double scale, bool flipped, std::optional<HXSize> pointSize)
{
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !(scale > 0)
        || !std::isfinite(scale))
        return nullptr;
    HXSize size;
    // A given point size wins. Otherwise only an image surface can supply one, as pixels divided
    // by the scale: 200×100 pixels at scale 2 gives 100×50 points. Other surface types without a
    // size yield null.
    if (pointSize) {
        size = *pointSize;
    } else if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        size = { cairo_image_surface_get_width(surface) / scale,
            cairo_image_surface_get_height(surface) / scale };
    } else {
        return nullptr;
    }
    auto context = std::shared_ptr<HXGraphicsContext>(new HXGraphicsContext(surface, scale, flipped, size));
    // An unusable cairo_t yields null, and the shared_ptr frees the half-made context.
    if (cairo_status(context->_cr) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return context;
}

std::shared_ptr<HXGraphicsContext> HXGraphicsContext::currentContext()
{
    return currentGraphicsContext;
}

void HXGraphicsContext::setCurrentContext(std::shared_ptr<HXGraphicsContext> context)
{
    currentGraphicsContext = std::move(context);
}

void HXGraphicsContext::saveGraphicsState()
{
    // A null current context is pushed as well, so each restore pops exactly one entry and can
    // reinstate "no current context".
    savedCurrentContexts.push_back({ currentGraphicsContext });
    if (currentGraphicsContext)
        currentGraphicsContext->saveState();
}

void HXGraphicsContext::restoreGraphicsState()
{
    if (savedCurrentContexts.empty())
        return;
    auto saved = std::move(savedCurrentContexts.back());
    savedCurrentContexts.pop_back();
    // The state is restored on the context saved earlier, not on whichever is current now. Save
    // with A current, make B current, restore: A's state is restored and A becomes current again.
    if (saved.context)
        saved.context->restoreState();
    currentGraphicsContext = std::move(saved.context);
}

void HXGraphicsContext::saveState()
{
    // _saved and cairo's save stack grow together, which lets restoreState use _saved.empty() to
    // guard cairo_restore.
    _saved.push_back(_state);
    cairo_save(_cr);
}

void HXGraphicsContext::restoreState()
{
    // An unbalanced cairo_restore would put the cairo_t in an error state for good; ignore it instead.
    if (_saved.empty())
        return;
    _state = std::move(_saved.back());
    _saved.pop_back();
    cairo_restore(_cr);
}

HXCompositingOperation HXGraphicsContext::compositingOperation() const
{
    return _state.operation;
}
// The operation is only recorded; fillRect(rect) and HXFrameRectWithWidth read it when they draw.
void HXGraphicsContext::setCompositingOperation(HXCompositingOperation op)
{
    _state.operation = op;
}
HXImageInterpolation HXGraphicsContext::imageInterpolation() const
{
    return _state.interpolation;
}
void HXGraphicsContext::setImageInterpolation(HXImageInterpolation i)
{
    _state.interpolation = i;
}
bool HXGraphicsContext::isDrawingToScreen() const
{
    // Only PDF and PostScript surfaces count as off-screen; every other type, image surfaces
    // included, counts as the screen.
    switch (cairo_surface_get_type(_surface)) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
        return false;
    default:
        return true;
    }
}
bool HXGraphicsContext::shouldAntialias() const
{
    return _state.antialias;
}

void HXGraphicsContext::setShouldAntialias(bool antialias)
{
    _state.antialias = antialias;
    // Unlike the colours, this reaches cairo at once; cairo_save and cairo_restore also cover
    // antialiasing, so restoreState brings both back together.
    cairo_set_antialias(_cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

bool HXGraphicsContext::shouldSmoothFonts() const
{
    return _state.smoothFonts;
}
void HXGraphicsContext::setShouldSmoothFonts(bool smooth)
{
    _state.smoothFonts = smooth;
}

const HXColor& HXGraphicsContext::fillColor() const
{
    return _state.fill;
}
const HXColor& HXGraphicsContext::strokeColor() const
{
    return _state.stroke;
}
// Colours reach cairo only when prepareFill or prepareStroke sets them as the source.
void HXGraphicsContext::setFillColor(const HXColor& color)
{
    _state.fill = color;
}
void HXGraphicsContext::setStrokeColor(const HXColor& color)
{
    _state.stroke = color;
}

HXAffineTransform HXGraphicsContext::transform() const
{
    cairo_matrix_t ctm{}, inverseBase = _base, user{};
    cairo_get_matrix(_cr, &ctm);
    cairo_matrix_invert(&inverseBase); // the base is a scale and a flip: never singular
    // The CTM is the user transform followed by the base, so removing the base leaves the user
    // part: at scale 2 with flipped set, a CTM of plain scale 2 reads back as the identity.
    cairo_matrix_multiply(&user, &ctm, &inverseBase);
    return HXAffineTransform(structFromCairo(user));
}

void HXGraphicsContext::setTransform(const HXAffineTransform& t)
{
    cairo_matrix_t user = cairoFromStruct(t.transformStruct()), ctm{};
    if (cairo_matrix_invert(&user) != CAIRO_STATUS_SUCCESS)
        return; // a singular transform would break the context for good
    // The inversion test overwrote user in place, so it is rebuilt from the transform.
    user = cairoFromStruct(t.transformStruct());
    // The user transform acts on points first, then the base applies scale and flip.
    cairo_matrix_multiply(&ctm, &user, &_base);
    cairo_set_matrix(_cr, &ctm);
}

void HXGraphicsContext::concatTransform(const HXAffineTransform& t)
{
    cairo_matrix_t m = cairoFromStruct(t.transformStruct()), check = m;
    // The test inverts a copy so m stays intact; a singular transform is dropped silently.
    if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_transform(_cr, &m);
}

void HXGraphicsContext::clipToRect(const HXRect& rect)
{
    // Starts a fresh path so leftover segments don't join the clip; the clip only ever narrows,
    // and only a cairo_restore widens it again.
    cairo_new_path(_cr);
    bool finite = std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y)
        && std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
    // An empty or unusable rectangle clips everything away.
    if (finite && !HXIsEmptyRect(rect))
        cairo_rectangle(_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    else
        cairo_rectangle(_cr, 0, 0, 0, 0);
    cairo_clip(_cr);
}

HXRect HXGraphicsContext::clipBoundingBox() const
{
    double x1, y1, x2, y2;
    cairo_clip_extents(_cr, &x1, &y1, &x2, &y2);
    // The extents are in user space; min and abs keep the origin at the smaller corner and the
    // size non-negative.
    return { { std::min(x1, x2), std::min(y1, y2) }, { std::abs(x2 - x1), std::abs(y2 - y1) } };
}

void HXGraphicsContext::prepareFill(HXCompositingOperation)
{
    // The operation argument is ignored; only the source colour is set.
    hx_drawing::setSourceColor(_cr, _state.fill);
}

void HXGraphicsContext::prepareStroke(HXCompositingOperation)
{
    hx_drawing::setSourceColor(_cr, _state.stroke);
}

void HXGraphicsContext::fillRect(const HXRect& rect)
{
    fillRect(rect, _state.operation);
}

void HXGraphicsContext::fillRect(const HXRect& rect, HXCompositingOperation op)
{
    if (HXIsEmptyRect(rect))
        return;
    cairo_save(_cr);
    // Painting through a clip keeps operators that reach the whole clip, such as source-in, inside
    // the rectangle; the save and restore drop both clip and source afterwards.
    clipToRect(rect);
    prepareFill(op);
    hx_drawing::paintWithOperation(_cr, op);
    cairo_restore(_cr);
}

void HXGraphicsContext::frameRect(const HXRect& rect, double width, HXCompositingOperation op)
{
    // The !(width > 0) test also rejects NaN widths.
    if (HXIsEmptyRect(rect) || !(width > 0))
        return;
    // The frame lies inside the rectangle: the rectangle minus its inset, as one even-odd shape.
    cairo_save(_cr);
    cairo_new_path(_cr);
    cairo_rectangle(_cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    HXRect inner = HXInsetRect(rect, width, width);
    // When the inset leaves nothing, only the outer rectangle is added and the whole rectangle is
    // painted.
    if (!HXIsEmptyRect(inner))
        cairo_rectangle(_cr, inner.origin.x, inner.origin.y, inner.size.width, inner.size.height);
    // Both rectangles wind the same way, so nonzero filling would cover the inner one; even-odd
    // makes it a hole.
    cairo_set_fill_rule(_cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(_cr);
    prepareFill(op);
    hx_drawing::paintWithOperation(_cr, op);
    cairo_restore(_cr);
}

void HXGraphicsContext::flushGraphics()
{
    cairo_surface_flush(_surface);
}

// MARK: - Scope

HXGraphicsContextScope::HXGraphicsContextScope(std::shared_ptr<HXGraphicsContext> context)
    : _previous(HXGraphicsContext::currentContext())
{
    // The previous current context, null or not, is kept and reinstated by the destructor.
    HXGraphicsContext::setCurrentContext(std::move(context));
}

HXGraphicsContextScope::~HXGraphicsContextScope()
{
    HXGraphicsContext::setCurrentContext(std::move(_previous));
}

// MARK: - Functions on the current context

void HXRectFill(const HXRect& rect)
{
    // Like the other free functions, this does nothing when no context is current.
    if (auto c = HXGraphicsContext::currentContext())
        c->fillRect(rect);
}

void HXRectFillUsingOperation(const HXRect& rect, HXCompositingOperation op)
{
    if (auto c = HXGraphicsContext::currentContext())
        c->fillRect(rect, op);
}

void HXRectFillList(const std::vector<HXRect>& rects)
{
    if (auto c = HXGraphicsContext::currentContext()) {
        // Each rectangle gets its own clip and paint with the current operation.
        for (const auto& r : rects)
            c->fillRect(r);
    }
}

void HXFrameRect(const HXRect& rect)
{
    HXFrameRectWithWidth(rect, 1);
}

void HXFrameRectWithWidth(const HXRect& rect, double width)
{
    if (auto c = HXGraphicsContext::currentContext())
        c->frameRect(rect, width, c->compositingOperation());
}

void HXFrameRectWithWidthUsingOperation(const HXRect& rect, double width, HXCompositingOperation op)
{
    if (auto c = HXGraphicsContext::currentContext())
        c->frameRect(rect, width, op);
}

void HXRectClip(const HXRect& rect)
{
    if (auto c = HXGraphicsContext::currentContext())
        c->clipToRect(rect);
}

void HXDrawFocusRingAroundRect(const HXRect& rect)
{
    auto c = HXGraphicsContext::currentContext();
    if (!c || HXIsEmptyRect(rect))
        return;
    cairo_t* cr = c->cairo();
    cairo_save(cr);
    cairo_new_path(cr);
    // The 3-wide stroke is centred on a rectangle grown by 1.5 each side, so it covers from the
    // rectangle's edge to 3 points outside it. It uses a plain cairo_stroke, so the context's
    // compositing operation plays no part.
    HXRect ring = HXInsetRect(rect, -1.5, -1.5);
    cairo_rectangle(cr, ring.origin.x, ring.origin.y, ring.size.width, ring.size.height);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    hx_drawing::setSourceColor(cr, HXColor::keyboardFocusIndicatorColor());
    cairo_stroke(cr);
    cairo_restore(cr);
}

// MARK: - Colours and transforms applied to the current context

void HXColor::set() const
{
    if (auto c = HXGraphicsContext::currentContext()) {
        // set changes both colours; setFill and setStroke change one each.
        c->setFillColor(*this);
        c->setStrokeColor(*this);
    }
}

void HXColor::setFill() const
{
    if (auto c = HXGraphicsContext::currentContext())
        c->setFillColor(*this);
}

void HXColor::setStroke() const
{
    if (auto c = HXGraphicsContext::currentContext())
        c->setStrokeColor(*this);
}

void HXAffineTransform::concat() const
{
    if (auto c = HXGraphicsContext::currentContext())
        c->concatTransform(*this);
}

void HXAffineTransform::set() const
{
    if (auto c = HXGraphicsContext::currentContext())
        c->setTransform(*this);
}
