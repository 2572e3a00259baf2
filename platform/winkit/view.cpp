/*
 * Implements the view tree: moving views between superviews and windows with their hooks, frames
 * and bounds with autoresizing, coordinate conversion, dirty marking and drawing to cairo
 * surfaces, hit testing, tracking and cursor rectangles, and the key-view loop. Every conversion
 * goes through a per-axis Map (scale plus offset, with y negated where a view's flip differs from
 * its superview's); these are composed up to the window's base coordinates and then to screen or
 * device pixels. The window is stored as a weak pointer on every view of a tree and set by
 * setWindowForTree, so hierarchy edits must run it after relinking. Dirty marks set by
 * setNeedsDisplayInRect are consumed by drawTree pass by pass.
 */
#include "platform/winkit/view.h"

#include "platform/basekit/notification_center.h"
#include "platform/drawing/graphics_context.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using Map = HXView::Map;

// Applies `inner` first, then `outer`. With inner sx=2, tx=3 and outer sx=1, tx=10 the result is
// sx=2, tx=13, so x=1 gives 15 either way.
Map compose(const Map& outer, const Map& inner)
{
    return { outer.sx * inner.sx, outer.sx * inner.tx + outer.tx, outer.sy * inner.sy, outer.sy * inner.ty + outer.ty };
}

HXPoint apply(const Map& m, HXPoint p) { return { m.sx * p.x + m.tx, m.sy * p.y + m.ty }; }

// A zero scale maps the coordinate to 0 instead of dividing by zero.
HXPoint applyInverse(const Map& m, HXPoint p)
{
    return { m.sx != 0 ? (p.x - m.tx) / m.sx : 0, m.sy != 0 ? (p.y - m.ty) / m.sy : 0 };
}

// Takes the corners in any order, since a flipped map swaps which mapped y is the minimum.
HXRect rectFromCorners(HXPoint a, HXPoint b)
{
    return { { std::min(a.x, b.x), std::min(a.y, b.y) }, { std::fabs(b.x - a.x), std::fabs(b.y - a.y) } };
}

// Shared by every view and pre-incremented, so tags start at 1 and never repeat between views.
HXTrackingRectTag nextTrackingTag = 0;

}  // namespace

HXView::HXView(HXRect frame)
    : _frame(frame)
    , _bounds { {}, frame.size }
{
}

HXView::~HXView() = default;

// Hierarchy

void HXView::addSubview(const std::shared_ptr<HXView>& view) { addSubview(view, true, nullptr); }

// Rejects null, the view itself and any ancestor of this view, since isDescendantOf counts a view
// as its own descendant and adding either would make a cycle.
void HXView::addSubview(const std::shared_ptr<HXView>& view, bool above, const std::shared_ptr<HXView>& relativeTo)
{
    if (!view || view.get() == this || isDescendantOf(*view))
        return;
    // shared_from_this requires this view to already be owned by a shared_ptr.
    auto self = std::static_pointer_cast<HXView>(shared_from_this());
    auto newWindow = window();
    {
        if (view->window() != newWindow)
            view->viewWillMoveToWindow(newWindow.get());
        view->viewWillMoveToSuperview(this);
        // A strong copy keeps the view alive while it is erased from the old sibling list, even
        // when `view` refers to that list's own element.
        auto keep = view;
        if (auto old = view->superview()) {
            old->willRemoveSubview(*view);
            auto& siblings = old->_subviews;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
            // Done while the view still hangs under the old parent, so the conversion uses the old
            // chain.
            old->setNeedsDisplayInRect(old->convertRectFromView(view->bounds(), view.get()));
        }
        // A missing `relativeTo` appends (topmost, drawn last and hit first) or prepends (bottom).
        auto it = std::find(_subviews.begin(), _subviews.end(), relativeTo);
        if (it == _subviews.end())
            _subviews.insert(above ? _subviews.end() : _subviews.begin(), view);
        else
            _subviews.insert(above ? it + 1 : it, view);
        view->_superview = self;
        view->setNextResponder(self);
        // Compared before setWindowForTree overwrites the window, matching the test that sent
        // viewWillMoveToWindow.
        bool windowChanged = view->window() != newWindow;
        view->setWindowForTree(newWindow);
        view->viewDidMoveToSuperview();
        if (windowChanged)
            view->viewDidMoveToWindow();
        didAddSubview(*view);
        view->setNeedsDisplay(true);
        view->invalidateCursorRects();
    }
}

// Hooks run first, the first-responder handover and the parent's invalidation run while the window
// and superview links still hold, and unlinking comes last.
void HXView::removeFromSuperview()
{
    auto parent = superview();
    if (!parent)
        return;
    // Holds this view alive while it is erased from the parent's list, which may have held the
    // last strong reference.
    auto self = std::static_pointer_cast<HXView>(shared_from_this());
    bool hadWindow = window() != nullptr;
    if (hadWindow)
        viewWillMoveToWindow(nullptr);
    viewWillMoveToSuperview(nullptr);
    parent->willRemoveSubview(*this);
    if (auto w = window()) {
        // A first responder leaving the window hands over to the window.
        auto first = w->firstResponder();
        if (auto firstView = std::dynamic_pointer_cast<HXView>(first); firstView && (firstView.get() == this || firstView->isDescendantOf(*this)))
            w->firstResponderIsLeaving();
    }
    parent->setNeedsDisplayInRect(parent->convertRectFromView(bounds(), this));
    invalidateCursorRects();
    auto& siblings = parent->_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    _superview.reset();
    setNextResponder(nullptr);
    setWindowForTree(nullptr);
    viewDidMoveToSuperview();
    if (hadWindow)
        viewDidMoveToWindow();
}

void HXView::replaceSubview(const std::shared_ptr<HXView>& oldView, const std::shared_ptr<HXView>& newView)
{
    auto it = std::find(_subviews.begin(), _subviews.end(), oldView);
    // A null newView leaves oldView in place.
    if (it == _subviews.end() || !newView)
        return;
    // The sibling just above oldView, so newView is inserted below it and takes oldView's place in
    // the order; without one, newView is appended on top.
    std::shared_ptr<HXView> below = it + 1 != _subviews.end() ? *(it + 1) : nullptr;
    oldView->removeFromSuperview();
    if (below)
        addSubview(newView, false, below);
    else
        addSubview(newView);
}

bool HXView::isDescendantOf(const HXView& view) const
{
    // Starts at this view, so a view is a descendant of itself.
    for (const HXView* v = this; v; v = v->_superview.lock().get()) {
        if (v == &view)
            return true;
    }
    return false;
}

// Walks up from this view (itself included) to the first view that contains `view`; null when the
// two are in different trees.
std::shared_ptr<HXView> HXView::ancestorSharedWithView(const HXView& view) const
{
    for (auto v = std::const_pointer_cast<HXView>(std::static_pointer_cast<const HXView>(shared_from_this())); v;
         v = v->superview()) {
        if (view.isDescendantOf(*v))
            return v;
    }
    return nullptr;
}

// Depth-first: this view first, then each subview's subtree in order.
std::shared_ptr<HXView> HXView::viewWithTag(long tag)
{
    if (this->tag() == tag)
        return std::static_pointer_cast<HXView>(shared_from_this());
    for (auto& sub : _subviews) {
        if (auto found = sub->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

// Sets the window on this view without a hook (the caller sends them) and sends
// viewWillMoveToWindow to each descendant whose window changes before recursing.
void HXView::setWindowForTree(const std::shared_ptr<HXWindow>& window)
{
    _window = window;
    for (auto& sub : _subviews) {
        if (sub->window() != window)
            sub->viewWillMoveToWindow(window.get());
        sub->setWindowForTree(window);
    }
}

// Geometry

void HXView::setFrame(HXRect frame)
{
    HXSize oldSize = _frame.size;
    HXRect oldFrame = _frame;
    // Nothing is invalidated, resized or posted when the frame is unchanged.
    if (oldFrame == frame)
        return;
    if (auto parent = superview())
        parent->setNeedsDisplayInRect(oldFrame);
    _frame = frame;
    // Unscaled bounds copy the new size; scaled bounds keep their scale, e.g. frame 100×50 with
    // bounds 200×100 resized to 50×50 gives bounds 100×100. A zero old size leaves the bounds
    // alone.
    if (!(oldSize == frame.size)) {
        // Bounds follow the frame's size unless they were scaled.
        if (_bounds.size == oldSize)
            _bounds.size = frame.size;
        else if (oldSize.width > 0 && oldSize.height > 0)
            _bounds.size = { _bounds.size.width * frame.size.width / oldSize.width,
                _bounds.size.height * frame.size.height / oldSize.height };
    }
    didChangeFrame(oldSize);
}

void HXView::setFrameOrigin(HXPoint origin) { setFrame({ origin, _frame.size }); }
void HXView::setFrameSize(HXSize size) { setFrame({ _frame.origin, size }); }

void HXView::didChangeFrame(HXSize oldSize)
{
    // Subviews are autoresized only when the size changed, not on a pure move.
    if (!(oldSize == _frame.size) && _autoresizesSubviews)
        resizeSubviewsWithOldSize(oldSize);
    setNeedsDisplay(true);
    invalidateCursorRects();
    if (_postsFrameChanged) {
        // Without an owning shared_ptr (e.g. during construction or destruction) the notification
        // carries only the raw pointer.
        if (auto self = weak_from_this().lock())
            HXNotificationCenter::defaultCenter().postNotification(
                HXNotification(HXViewFrameDidChangeNotification, std::static_pointer_cast<HXView>(self)));
        else
            HXNotificationCenter::defaultCenter().postNotificationName(HXViewFrameDidChangeNotification, this);
    }
}

void HXView::setBounds(HXRect bounds)
{
    if (bounds == _bounds)
        return;
    _bounds = bounds;
    setNeedsDisplay(true);
    invalidateCursorRects();
    if (_postsBoundsChanged) {
        if (auto self = weak_from_this().lock())
            HXNotificationCenter::defaultCenter().postNotification(
                HXNotification(HXViewBoundsDidChangeNotification, std::static_pointer_cast<HXView>(self)));
        else
            HXNotificationCenter::defaultCenter().postNotificationName(HXViewBoundsDidChangeNotification, this);
    }
}

void HXView::setBoundsOrigin(HXPoint origin) { setBounds({ origin, _bounds.size }); }
void HXView::setBoundsSize(HXSize size) { setBounds({ _bounds.origin, size }); }

HXRect HXView::visibleRect() const
{
    // A hidden view or hidden ancestor sees nothing.
    if (isHiddenOrHasHiddenAncestor())
        return HXZeroRect;
    HXRect visible = _bounds;
    const HXView* child = this;
    for (auto parent = superview(); parent; parent = parent->superview()) {
        // Each ancestor's bounds are brought into the child's coordinates, then through base into
        // this view's, and intersected, so every ancestor clips the result.
        HXRect inChild = child->convertRectFromView(parent->bounds(), parent.get());
        visible = HXIntersectionRect(visible, convertRectFromView(child->convertRectToView(inChild, nullptr), nullptr));
        child = parent.get();
    }
    return visible;
}

void HXView::resizeSubviewsWithOldSize(HXSize oldSize)
{
    // Iterates a copy, so a resize that adds or removes subviews does not invalidate the loop.
    auto subviews = _subviews;
    for (auto& sub : subviews)
        sub->resizeWithOldSuperviewSize(oldSize);
}

void HXView::resizeWithOldSuperviewSize(HXSize oldSize)
{
    auto parent = superview();
    // Without a superview or with no flexible parts nothing moves.
    if (!parent || _autoresizingMask == HXViewNotSizable)
        return;
    HXSize newSize = parent->bounds().size;
    HXRect f = _frame;
    // Splits the size change evenly among the flexible parts; a flexible max margin takes its
    // share implicitly by moving nothing. Width +30 with MinX, Width and MaxX gives share 10:
    // origin +10, width +10, right margin +10.
    auto distribute = [](double delta, bool minMargin, bool size, bool maxMargin, double& origin, double& extent) {
        int parts = int(minMargin) + int(size) + int(maxMargin);
        if (parts == 0)
            return;
        double share = delta / parts;
        if (minMargin)
            origin += share;
        if (size)
            extent = std::max(0.0, extent + share);
    };
    distribute(newSize.width - oldSize.width, _autoresizingMask & HXViewMinXMargin, _autoresizingMask & HXViewWidthSizable,
        _autoresizingMask & HXViewMaxXMargin, f.origin.x, f.size.width);
    distribute(newSize.height - oldSize.height, _autoresizingMask & HXViewMinYMargin,
        _autoresizingMask & HXViewHeightSizable, _autoresizingMask & HXViewMaxYMargin, f.origin.y, f.size.height);
    setFrame(f);
}

bool HXView::inLiveResize() const
{
    auto w = window();
    return w && w->inLiveResize();
}

// Coordinates

HXView::Map HXView::mapToSuperview() const
{
    Map m;
    double sx = _bounds.size.width != 0 ? _frame.size.width / _bounds.size.width : 1;
    double sy = _bounds.size.height != 0 ? _frame.size.height / _bounds.size.height : 1;
    m.sx = sx;
    m.tx = _frame.origin.x - _bounds.origin.x * sx;
    auto parent = superview();
    bool parentFlipped = parent ? parent->isFlipped() : false;
    if (isFlipped() == parentFlipped) {
        m.sy = sy;
        m.ty = _frame.origin.y - _bounds.origin.y * sy;
    } else {
        m.sy = -sy;
        m.ty = _frame.origin.y + _frame.size.height + _bounds.origin.y * sy;
    }
    return m;
}

// Composes each ancestor's map outside the previous result; the root has no superview and is
// treated as under an unflipped parent.
HXView::Map HXView::mapToBase() const
{
    Map m = mapToSuperview();
    for (auto parent = superview(); parent; parent = parent->superview())
        m = compose(parent->mapToSuperview(), m);
    return m;
}

HXPoint HXView::convertPointToView(HXPoint point, const HXView* view) const
{
    // Goes through base coordinates; a null `view` stops at base.
    HXPoint base = apply(mapToBase(), point);
    return view ? applyInverse(view->mapToBase(), base) : base;
}

HXPoint HXView::convertPointFromView(HXPoint point, const HXView* view) const
{
    HXPoint base = view ? apply(view->mapToBase(), point) : point;
    return applyInverse(mapToBase(), base);
}

HXSize HXView::convertSizeToView(HXSize size, const HXView* view) const
{
    // A size is the distance between two converted points, taken as absolute so flips and offsets
    // do not make it negative.
    HXPoint a = convertPointToView({ 0, 0 }, view);
    HXPoint b = convertPointToView({ size.width, size.height }, view);
    return { std::fabs(b.x - a.x), std::fabs(b.y - a.y) };
}

HXSize HXView::convertSizeFromView(HXSize size, const HXView* view) const
{
    HXPoint a = convertPointFromView({ 0, 0 }, view);
    HXPoint b = convertPointFromView({ size.width, size.height }, view);
    return { std::fabs(b.x - a.x), std::fabs(b.y - a.y) };
}

HXRect HXView::convertRectToView(HXRect rect, const HXView* view) const
{
    return rectFromCorners(convertPointToView(rect.origin, view),
        convertPointToView({ HXMaxX(rect), HXMaxY(rect) }, view));
}

HXRect HXView::convertRectFromView(HXRect rect, const HXView* view) const
{
    return rectFromCorners(convertPointFromView(rect.origin, view),
        convertPointFromView({ HXMaxX(rect), HXMaxY(rect) }, view));
}

HXPoint HXView::convertPointToScreen(HXPoint point) const
{
    HXPoint base = convertPointToView(point, nullptr);
    auto w = window();
    // Without a window, base coordinates are returned as they are.
    return w ? w->convertBaseToScreen(base) : base;
}

HXPoint HXView::convertPointFromScreen(HXPoint point) const
{
    auto w = window();
    return convertPointFromView(w ? w->convertScreenToBase(point) : point, nullptr);
}

HXRect HXView::convertRectToScreen(HXRect rect) const
{
    HXRect base = convertRectToView(rect, nullptr);
    auto w = window();
    return w ? w->convertRectToScreen(base) : base;
}

// Visibility and drawing

void HXView::setHidden(bool hidden)
{
    if (_hidden == hidden)
        return;
    _hidden = hidden;
    // The frame area is redrawn in the parent whether hiding or showing.
    if (auto parent = superview())
        parent->setNeedsDisplayInRect(_frame);
    invalidateCursorRects();
    if (hidden) {
        if (auto w = window()) {
            auto firstView = std::dynamic_pointer_cast<HXView>(w->firstResponder());
            // Hiding a view that is, or contains, the first responder makes the window take the
            // first responder back.
            if (firstView && firstView->isDescendantOf(*this))
                w->firstResponderIsLeaving();
        }
    }
}

bool HXView::isHiddenOrHasHiddenAncestor() const
{
    for (const HXView* v = this; v; v = v->_superview.lock().get()) {
        if (v->_hidden)
            return true;
    }
    return false;
}

void HXView::setNeedsDisplay(bool flag)
{
    if (flag)
        setNeedsDisplayInRect(_bounds);
    else {
        _needsDisplay = false;
        _dirtyRect = HXZeroRect;
    }
}

void HXView::setNeedsDisplayInRect(HXRect rect)
{
    // Clipped to the bounds; an empty result marks nothing. Marks accumulate: (0,0,10,10) then
    // (20,0,10,10) leaves (0,0,30,10).
    rect = HXIntersectionRect(rect, _bounds);
    if (HXIsEmptyRect(rect))
        return;
    _dirtyRect = _needsDisplay ? HXUnionRect(_dirtyRect, rect) : rect;
    _needsDisplay = true;
    invalidateWindow();
}

void HXView::setNeedsVideoPresent()
{
    if (auto w = window())
        w->setNeedsVideoPresent();
}

void HXView::invalidateWindow()
{
    if (auto w = window())
        w->setViewsNeedDisplay(true);
}

void HXView::invalidateCursorRects()
{
    if (auto w = window())
        w->invalidateCursorRectsForView(*this);
}

void HXView::addCursorRect(HXRect rect, const std::shared_ptr<HXCursor>& cursor)
{
    // Null cursors and empty rectangles are ignored.
    if (cursor && !HXIsEmptyRect(rect))
        _cursorRects.push_back({ rect, cursor });
}

void HXView::removeCursorRect(HXRect rect, const std::shared_ptr<HXCursor>& cursor)
{
    // Removes only entries with an equal rectangle and the same cursor pointer.
    std::erase_if(_cursorRects, [&](const CursorRect& c) { return c.rect == rect && c.cursor == cursor; });
}

void HXView::display() { displayRect(_bounds); }

void HXView::displayRect(HXRect rect)
{
    auto w = window();
    // Without a window nothing is drawn.
    if (!w)
        return;
    w->displayRectOfView(*this, rect);
}

void HXView::displayIfNeeded()
{
    if (auto w = window())
        w->displayIfNeeded();
}

namespace {

// The bounding box of the part of `dirty` that `drawn` leaves out: empty when `drawn` covers it, the
// uncovered band when `drawn` spans it across one axis, else all of `dirty`. Edges within a millionth of
// a point count as covered (rectangles that went through coordinate arithmetic are off by a few ulps).
HXRect remainderOutside(HXRect dirty, HXRect drawn)
{
    constexpr double slack = 1e-6;
    if (HXIsEmptyRect(dirty))
        return HXZeroRect;
    if (HXIsEmptyRect(drawn))
        return dirty;
    const bool spansX = HXMinX(drawn) <= HXMinX(dirty) + slack && HXMaxX(drawn) >= HXMaxX(dirty) - slack;
    const bool spansY = HXMinY(drawn) <= HXMinY(dirty) + slack && HXMaxY(drawn) >= HXMaxY(dirty) - slack;
    if (spansX && spansY)
        return HXZeroRect;
    // Along the axis `drawn` does not span, what is left on either side of it.
    auto band = [&](double dirtyMin, double dirtyMax, double drawnMin, double drawnMax, double& lo, double& hi) {
        // Start from the whole dirty span. Dirty x 0..100 with drawn x 0..40 leaves 40..100; drawn
        // 30..60 covers neither end, so the bounding box stays 0..100.
        lo = dirtyMin;
        hi = dirtyMax;
        if (drawnMax <= dirtyMin || drawnMin >= dirtyMax)
            return;  // no overlap: all of it is left
        const bool coversLow = drawnMin <= dirtyMin + slack;
        const bool coversHigh = drawnMax >= dirtyMax - slack;
        if (coversLow && !coversHigh)
            lo = drawnMax;
        else if (coversHigh && !coversLow)
            hi = drawnMin;
    };
    double lo = 0, hi = 0;
    if (spansY) {
        band(HXMinX(dirty), HXMaxX(dirty), HXMinX(drawn), HXMaxX(drawn), lo, hi);
        return HXMakeRect(lo, HXMinY(dirty), hi - lo, dirty.size.height);
    }
    if (spansX) {
        band(HXMinY(dirty), HXMaxY(dirty), HXMinY(drawn), HXMaxY(drawn), lo, hi);
        return HXMakeRect(HXMinX(dirty), lo, dirty.size.width, hi - lo);
    }
    return dirty;
}

}  // namespace

HXRect HXView::dirtyRectInBase() const
{
    // The starting visible area is this view's own bounds in base coordinates.
    return dirtyRectInBase(convertRectToView(_bounds, nullptr));
}

HXRect HXView::dirtyRectInBase(HXRect visibleArea) const
{
    HXRect dirty = HXZeroRect;
    // A hidden view's whole subtree is skipped.
    if (_hidden)
        return dirty;
    // Only what can be seen counts: the parts of a view its ancestors clip away are never drawn.
    visibleArea = HXIntersectionRect(visibleArea, convertRectToView(_bounds, nullptr));
    if (HXIsEmptyRect(visibleArea))
        return dirty;
    if (_needsDisplay)
        dirty = HXIntersectionRect(convertRectToView(_dirtyRect, nullptr), visibleArea);
    // Each subview is limited by this view's visible area, so clipping accumulates down the tree.
    for (auto& sub : _subviews)
        dirty = HXUnionRect(dirty, sub->dirtyRectInBase(visibleArea));
    return dirty;
}

void HXView::drawTree(cairo_surface_t* surface, double height, HXRect baseClip)
{
    drawTree(surface, height, baseClip, convertRectToView(_bounds, nullptr));
}

void HXView::drawTree(cairo_surface_t* surface, double height, HXRect passClip, HXRect visibleArea)
{
    if (_hidden)
        return;
    // Narrows the ancestors' visible area by this view's bounds; visibleBase is what this pass may
    // draw.
    visibleArea = HXIntersectionRect(visibleArea, convertRectToView(_bounds, nullptr));
    HXRect visibleBase = HXIntersectionRect(passClip, visibleArea);
    // What this pass does not draw stays dirty for the next one, and so do the views it does not reach:
    // a view marked while a pass with a smaller clip runs (one view's display, or a view drawn earlier in
    // this pass marking another) is drawn by the next pass instead of being forgotten. The mark is dropped
    // before drawing, so what drawRect marks again is kept.
    if (_needsDisplay) {
        HXRect dirty = HXIntersectionRect(convertRectToView(_dirtyRect, nullptr), visibleArea);
        HXRect left = remainderOutside(dirty, passClip);
        if (HXIsEmptyRect(left)) {
            _needsDisplay = false;
            _dirtyRect = HXZeroRect;
        } else
            _dirtyRect = HXIntersectionRect(convertRectFromView(left, nullptr), _bounds);
    }
    // Bookkeeping runs first, so a view outside this pass's clip still updates its mark; its
    // subviews are not reached and keep theirs.
    if (HXIsEmptyRect(visibleBase))
        return;
    auto context = HXGraphicsContext::graphicsContextWithSurface(surface, 1, isFlipped());
    if (context) {
        HXGraphicsContextScope scope(context);
        cairo_t* cr = context->cairo();
        // Clipping works in device space, where y runs down from the top row, so the base
        // rectangle's top maps to height - maxY.
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, visibleBase.origin.x, height - HXMaxY(visibleBase), visibleBase.size.width,
            visibleBase.size.height);
        cairo_clip(cr);
        Map m = mapToBase();
        cairo_matrix_t matrix{};
        // Device x = sx·x + tx and device y = height − (sy·y + ty); with height 300 a base y of 0
        // lands on row 300, the bottom.
        cairo_matrix_init(&matrix, m.sx, 0, 0, -m.sy, m.tx, height - m.ty);
        cairo_set_matrix(cr, &matrix);
        // drawRect receives the drawable part in this view's bounds coordinates.
        drawRect(convertRectFromView(visibleBase, nullptr));
        context->flushGraphics();
    }
    // A copy, since drawRect may change the subviews.
    auto subviews = _subviews;
    for (auto& sub : subviews)
        sub->drawTree(surface, height, passClip, visibleArea);
}

void HXView::drawHierarchyOnPage(cairo_surface_t* surface, HXSize pageSize, HXRect rect)
{
    // Zero or negative bounds dimensions draw nothing.
    if (_bounds.size.width <= 0 || _bounds.size.height <= 0)
        return;
    // Bounds (0,0,100,50) onto rect (10,20,200,100): sx=2, tx=10; unflipped sy=2, ty=20, so
    // (100,50) lands on (210,120), the rect's far corner.
    Map m;
    m.sx = rect.size.width / _bounds.size.width;
    m.tx = rect.origin.x - _bounds.origin.x * m.sx;
    double sy = rect.size.height / _bounds.size.height;
    if (isFlipped()) {
        m.sy = -sy;
        // Flipped: the bounds' origin goes to the rect's top edge and y runs down.
        m.ty = HXMaxY(rect) + _bounds.origin.y * sy;
    } else {
        m.sy = sy;
        m.ty = rect.origin.y - _bounds.origin.y * sy;
    }
    drawTreeOnPage(surface, pageSize, m, rect);
}

void HXView::drawTreeOnPage(cairo_surface_t* surface, HXSize pageSize, const Map& toPage, HXRect pageClip)
{
    if (_hidden)
        return;
    // The bounds' page rectangle, clipped below by the parent's visible area.
    HXPoint a = apply(toPage, _bounds.origin);
    HXPoint b = apply(toPage, { HXMaxX(_bounds), HXMaxY(_bounds) });
    HXRect onPage = HXMakeRect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    HXRect visible = HXIntersectionRect(pageClip, onPage);
    if (HXIsEmptyRect(visible))
        return;
    if (auto context = HXGraphicsContext::graphicsContextWithSurface(surface, 1, isFlipped(), pageSize)) {
        HXGraphicsContextScope scope(context);
        cairo_t* cr = context->cairo();
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, visible.origin.x, pageSize.height - HXMaxY(visible), visible.size.width,
            visible.size.height);
        cairo_clip(cr);
        cairo_matrix_t matrix{};
        cairo_matrix_init(&matrix, toPage.sx, 0, 0, -toPage.sy, toPage.tx, pageSize.height - toPage.ty);
        cairo_set_matrix(cr, &matrix);
        // Unlike a screen pass, drawRect gets the whole bounds, relying on the clip.
        drawRect(_bounds);
        context->flushGraphics();
    }
    auto subviews = _subviews;
    for (auto& sub : subviews)
        sub->drawTreeOnPage(surface, pageSize, compose(toPage, sub->mapToSuperview()), visible);
}

// Events

std::shared_ptr<HXView> HXView::hitTest(HXPoint point)
{
    if (_hidden)
        return nullptr;
    // `point` is in superview coordinates; local is in this view's bounds, which is what each
    // subview expects.
    HXPoint local = applyInverse(mapToSuperview(), point);
    if (!HXMouseInRect(local, _bounds, isFlipped()))
        return nullptr;
    // Reverse order: the last subview is drawn on top, so it is hit first.
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
        if (auto hit = (*it)->hitTest(local))
            return hit;
    }
    return std::static_pointer_cast<HXView>(shared_from_this());
}

bool HXView::performKeyEquivalent(const HXEvent& event)
{
    if (_hidden)
        return false;
    // Subviews get the event in order on a copy of the list; this base view handles none itself.
    auto subviews = _subviews;
    for (auto& sub : subviews) {
        if (sub->performKeyEquivalent(event))
            return true;
    }
    return false;
}

HXTrackingRectTag HXView::addTrackingRect(HXRect rect, const std::shared_ptr<HXResponder>& owner, void* userData,
    bool assumeInside)
{
    TrackingRect t;
    // Unique across views, so removeTrackingRect needs only the tag.
    t.tag = ++nextTrackingTag;
    t.rect = rect;
    t.owner = owner;
    t.userData = userData;
    t.inside = assumeInside;
    _trackingRects.push_back(t);
    return t.tag;
}

void HXView::removeTrackingRect(HXTrackingRectTag tag)
{
    std::erase_if(_trackingRects, [&](const TrackingRect& t) { return t.tag == tag; });
}

// Key-view loop

void HXView::setNextKeyView(const std::shared_ptr<HXView>& view)
{
    // The old next view's back-link is cleared only if it still points here.
    if (auto old = nextKeyView(); old && old->previousKeyView().get() == this)
        old->_previousKeyView.reset();
    _nextKeyView = view;
    if (view)
        view->_previousKeyView = std::static_pointer_cast<HXView>(shared_from_this());
}

// Not in a window that is out of sight (a player window while its movie shows full screen keeps the keys for
// the movie): Tab does not send them to controls no one sees.
bool HXView::canBecomeKeyView() const
{
    auto w = window();
    // With no window only the responder and hidden tests apply.
    return acceptsFirstResponder() && !isHiddenOrHasHiddenAncestor() && (!w || w->isVisible());
}

std::shared_ptr<HXView> HXView::nextValidKeyView() const
{
    // This view starts in the set, so it is never returned, and a loop stops after one round; null
    // when no view qualifies.
    std::set<const HXView*> seen { this };
    for (auto v = nextKeyView(); v && seen.insert(v.get()).second; v = v->nextKeyView()) {
        if (v->canBecomeKeyView())
            return v;
    }
    return nullptr;
}

std::shared_ptr<HXView> HXView::previousValidKeyView() const
{
    // The same search run backwards, through the previous-key links.
    std::set<const HXView*> seen { this };
    for (auto v = previousKeyView(); v && seen.insert(v.get()).second; v = v->previousKeyView()) {
        if (v->canBecomeKeyView())
            return v;
    }
    return nullptr;
}
