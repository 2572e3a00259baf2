/*
 * Implements HXRegion as the owner of one cairo_region_t and converts between HXRect and cairo's
 * integer rectangles. The destructor frees the region; copies duplicate it, and moves hand it over
 * while leaving a valid region behind. Set operations copy this region and apply the cairo
 * operation to the copy. Transforms map each rectangle and rebuild the region through
 * regionWithRects.
 */
#include "platform/drawing/region.h"

#include "platform/drawing/graphics_context.h"

#include <algorithm>
#include <cmath>

namespace {

// 2^30 keeps clamped edges within int range for cairo_rectangle_int_t and for containsPoint.
constexpr double coordinateLimit = double(1 << 30);

// A rectangle of whole numbers around `r`, clamped to the coordinate limit; false when it has no area.
bool toCairoRect(const HXRect& r, cairo_rectangle_int_t* out)
{
    if (HXIsEmptyRect(r) || !std::isfinite(r.origin.x) || !std::isfinite(r.origin.y)
        || !std::isfinite(r.size.width) || !std::isfinite(r.size.height))
        return false;
    // Rounding is outwards: {0.5, 1.2, 2, 2} becomes x 0..3 and y 1..4, that is {0, 1, 3, 3}.
    double x0 = std::clamp(std::floor(HXMinX(r)), -coordinateLimit, coordinateLimit);
    double y0 = std::clamp(std::floor(HXMinY(r)), -coordinateLimit, coordinateLimit);
    double x1 = std::clamp(std::ceil(HXMaxX(r)), -coordinateLimit, coordinateLimit);
    double y1 = std::clamp(std::ceil(HXMaxY(r)), -coordinateLimit, coordinateLimit);
    // Clamping can collapse a rectangle lying wholly beyond the limit to zero width, and such a
    // rectangle is then dropped.
    if (x1 <= x0 || y1 <= y0)
        return false;
    *out = { int(x0), int(y0), int(x1 - x0), int(y1 - y0) };
    return true;
}

HXRect fromCairoRect(const cairo_rectangle_int_t& r)
{
    return HXMakeRect(r.x, r.y, r.width, r.height);
}

} // namespace

HXRegion::HXRegion()
    : _region(cairo_region_create())
{
}

// Takes ownership of `region`, which the destructor destroys.
HXRegion::HXRegion(cairo_region_t* region)
    : _region(region)
{
}

HXRegion::HXRegion(const HXRegion& other)
    : _region(cairo_region_copy(other._region))
{
}

HXRegion::HXRegion(HXRegion&& other) noexcept
    : _region(other._region)
{
    // The moved-from object gets a fresh empty region, so its destructor and any later use stay
    // valid.
    other._region = cairo_region_create();
}

HXRegion& HXRegion::operator=(const HXRegion& other)
{
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other._region);
        cairo_region_destroy(_region);
        _region = copy;
    }
    return *this;
}

HXRegion& HXRegion::operator=(HXRegion&& other) noexcept
{
    // After the swap, `other` owns this object's old region and destroys it.
    std::swap(_region, other._region);
    return *this;
}

HXRegion::~HXRegion()
{
    cairo_region_destroy(_region);
}

HXRegion HXRegion::regionWithRect(const HXRect& rect)
{
    return regionWithRects({ rect });
}

HXRegion HXRegion::regionWithRects(const std::vector<HXRect>& rects)
{
    std::vector<cairo_rectangle_int_t> list;
    list.reserve(rects.size());
    for (const auto& r : rects) {
        cairo_rectangle_int_t c{};
        // Empty or non-finite rectangles are skipped; cairo joins overlapping ones into one area.
        if (toCairoRect(r, &c))
            list.push_back(c);
    }
    if (list.empty())
        return HXRegion();
    return HXRegion(cairo_region_create_rectangles(list.data(), int(list.size())));
}

bool HXRegion::isEmpty() const
{
    return cairo_region_is_empty(_region);
}

HXRect HXRegion::bounds() const
{
    if (isEmpty())
        return HXZeroRect;
    cairo_rectangle_int_t r{};
    cairo_region_get_extents(_region, &r);
    return fromCairoRect(r);
}

bool HXRegion::containsPoint(const HXPoint& p) const
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > coordinateLimit
        || std::abs(p.y) > coordinateLimit)
        return false;
    // Flooring picks the pixel cell: (2.5, 3.9) tests cell (2, 3), so a region {0,0,3,4} contains
    // the point while one at x = 3 falls outside.
    return cairo_region_contains_point(_region, int(std::floor(p.x)), int(std::floor(p.y)));
}

bool HXRegion::containsRect(const HXRect& r) const
{
    cairo_rectangle_int_t c{};
    if (!toCairoRect(r, &c))
        return false;
    // A partial overlap counts as false, and an empty or non-finite rectangle is never contained.
    return cairo_region_contains_rectangle(_region, &c) == CAIRO_REGION_OVERLAP_IN;
}

std::vector<HXRect> HXRegion::rects() const
{
    std::vector<HXRect> out;
    enumerateRects([&](const HXRect& r) { out.push_back(r); });
    return out;
}

int HXRegion::rectCount() const
{
    return cairo_region_num_rectangles(_region);
}

void HXRegion::enumerateRects(const std::function<void(const HXRect&)>& body) const
{
    int n = cairo_region_num_rectangles(_region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r{};
        cairo_region_get_rectangle(_region, i, &r);
        body(fromCairoRect(r));
    }
}

HXRegion HXRegion::unionWith(const HXRegion& other) const
{
    // The operation works on a copy, so this region stays unchanged.
    HXRegion result(*this);
    cairo_region_union(result._region, other._region);
    return result;
}

HXRegion HXRegion::intersectWith(const HXRegion& other) const
{
    HXRegion result(*this);
    cairo_region_intersect(result._region, other._region);
    return result;
}

HXRegion HXRegion::subtract(const HXRegion& other) const
{
    HXRegion result(*this);
    cairo_region_subtract(result._region, other._region);
    return result;
}

HXRegion HXRegion::xorWith(const HXRegion& other) const
{
    HXRegion result(*this);
    cairo_region_xor(result._region, other._region);
    return result;
}

HXRegion HXRegion::offsetBy(double dx, double dy) const
{
    HXAffineTransform t;
    t.translateXBy(dx, dy);
    return transformedBy(t);
}

HXRegion HXRegion::scaledBy(double sx, double sy) const
{
    HXAffineTransform t;
    t.scaleXBy(sx, sy);
    return transformedBy(t);
}

HXRegion HXRegion::transformedBy(const HXAffineTransform& t) const
{
    // The identity returns a copy without rebuilding the region.
    if (t.isIdentity())
        return *this;
    std::vector<HXRect> mapped;
    mapped.reserve(size_t(rectCount()));
    // Each mapped rectangle goes back through regionWithRects, so it is rounded outwards again and
    // overlaps merge.
    enumerateRects([&](const HXRect& r) { mapped.push_back(t.transformRect(r)); });
    return regionWithRects(mapped);
}

void HXRegion::addClip() const
{
    auto context = HXGraphicsContext::currentContext();
    if (!context)
        return;
    cairo_t* cr = context->cairo();
    // Discards any path the caller had built, since cairo_clip uses the current path.
    cairo_new_path(cr);
    enumerateRects(
        [cr](const HXRect& r) { cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height); });
    // An empty region still needs a path: a zero-size rectangle makes the clip empty, so nothing
    // drawn afterwards shows.
    if (isEmpty())
        cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_fill_rule_t previous = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    // Restoring the fill rule leaves the caller's state as it was, apart from the narrower clip.
    cairo_set_fill_rule(cr, previous);
}

bool HXRegion::operator==(const HXRegion& other) const
{
    return cairo_region_equal(_region, other._region);
}
