/*
 * Shows a document view through a clip view, with a vertical and a horizontal scroller and, when
 * the document provides one, a header view above it. The parts join the scroll view lazily through
 * ensureParts, because adding subviews needs the scroll view to be owned already; each public
 * entry point calls it first. tile lays out the clip view, header and scrollers.
 * reflectScrolledClipView then sets the scroller knobs from the clip view's bounds. Scroller
 * clicks, the wheel and keys move the clip view back through scrollToPoint or scrollBy, measuring
 * from the top whether the clip view is flipped or not.
 */
#include "platform/winkit/scroll_view.h"

#include "platform/drawing/bezier_path.h"
#include "platform/winkit/application.h"
#include "platform/winkit/table_view.h"

#include <algorithm>
#include <cmath>

HXScrollView::HXScrollView(HXRect frame)
    : HXView(frame)
{
    _clipView = std::make_shared<HXClipView>();
    _vertical = std::make_shared<HXScroller>(HXMakeRect(0, 0, HXScroller::scrollerWidth(), 100));
    _horizontal = std::make_shared<HXScroller>(HXMakeRect(0, 0, 100, HXScroller::scrollerWidth()));
    for (auto& scroller : { _vertical, _horizontal }) {
        // Sends each scroller's action to scrollerMoved; the sender tells which of the two
        // scrollers moved.
        scroller->setActionHandler("_scrollerMoved:", [this](HXObject* sender) {
            if (auto* s = dynamic_cast<HXScroller*>(sender))
                scrollerMoved(*s);
        });
        scroller->setAction("_scrollerMoved:");
    }
    // Each installer registered through addInstaller runs on every new scroll view, in the order
    // registered, once the scrollers exist.
    for (const auto& installer : installers())
        installer(*this);
}

std::vector<std::function<void(HXScrollView&)>>& HXScrollView::installers()
{
    // A function-local static shared by all scroll views; entries are only ever added.
    static std::vector<std::function<void(HXScrollView&)>> list;
    return list;
}

void HXScrollView::addInstaller(std::function<void(HXScrollView&)> installer)
{
    // Empty functions are dropped, so the constructor can call each entry without checking it.
    if (installer)
        installers().push_back(std::move(installer));
}

// Subviews can only join once the scroll view is owned; every entry point makes sure they did.
void HXScrollView::ensureParts() const
{
    // The parts have already joined when the clip view's superview is this scroll view.
    if (_clipView->superview().get() == this)
        return;
    auto* self = const_cast<HXScrollView*>(this);
    // If the view is not owned yet, std::bad_weak_ptr leaves the parts out, and a later entry
    // point tries again.
    try {
        self->addSubview(_clipView);
        self->addSubview(_vertical);
        self->addSubview(_horizontal);
    } catch (const std::bad_weak_ptr&) {
        return;
    }
    // Each scroller is its own target, so the handler it holds under "_scrollerMoved:" receives
    // its action.
    for (auto& scroller : { _vertical, _horizontal })
        scroller->setTarget(scroller);
    self->tile();
}

std::shared_ptr<HXClipView> HXScrollView::contentView() const
{
    ensureParts();
    return _clipView;
}

std::shared_ptr<HXScroller> HXScrollView::verticalScroller() const
{
    ensureParts();
    return _vertical;
}

std::shared_ptr<HXScroller> HXScrollView::horizontalScroller() const
{
    ensureParts();
    return _horizontal;
}

std::shared_ptr<HXView> HXScrollView::documentView() const { return _clipView->documentView(); }

void HXScrollView::setDocumentView(const std::shared_ptr<HXView>& view)
{
    ensureParts();
    // The old document's header is removed before the new document is asked for one.
    if (_headerView) {
        _headerView->removeFromSuperview();
        _headerView = nullptr;
    }
    if (auto* provider = dynamic_cast<HXScrollViewHeaderProvider*>(view.get())) {
        _headerView = provider->scrollViewHeaderView();
        if (_headerView)
            addSubview(_headerView);
    }
    // Tiling before the document is set gives the header its place. Tiling again afterwards lets
    // autohiding see the new document's size.
    tile();
    _clipView->setDocumentView(view);
    if (auto* table = dynamic_cast<HXTableView*>(view.get()))
        _lineScroll = table->rowHeight() + table->intercellSpacing().height;
    tile();
}

HXRect HXScrollView::documentVisibleRect() const { return _clipView->documentVisibleRect(); }
HXSize HXScrollView::contentSize() const { return _clipView->frame().size; }

void HXScrollView::setHasVerticalScroller(bool flag)
{
    _hasVerticalScroller = flag;
    tile();
}

void HXScrollView::setHasHorizontalScroller(bool flag)
{
    _hasHorizontalScroller = flag;
    tile();
}

void HXScrollView::setAutohidesScrollers(bool flag)
{
    _autohidesScrollers = flag;
    tile();
}

void HXScrollView::setDrawsBorder(bool flag)
{
    _drawsBorder = flag;
    tile();
    setNeedsDisplay(true);
}

void HXScrollView::tile()
{
    // The guard stops re-entry while frames are being set, and does nothing until the parts have
    // joined.
    if (_tiling || _clipView->superview().get() != this)
        return;
    _tiling = true;
    HXRect area = _drawsBorder ? HXInsetRect(bounds(), 1, 1) : bounds();
    double header = _headerView ? _headerView->frame().size.height : 0;
    auto doc = documentView();
    HXSize docSize = doc ? doc->frame().size : HXSize {};
    double w = HXScroller::scrollerWidth();
    // Which scrollers are needed depends on each other: try without, add what the document asks for.
    bool showV = _hasVerticalScroller, showH = _hasHorizontalScroller;
    // Two passes settle scrollers that depend on each other. Example: area 200×100, scroller width
    // 15, document 190×120. Pass 0 shows only the vertical scroller (120 > 100.5). Pass 1 leaves
    // 185 of width, so the horizontal scroller is needed too (190 > 185.5). The 0.5 absorbs
    // rounding.
    if (_autohidesScrollers) {
        showV = showH = false;
        for (int pass = 0; pass < 2; ++pass) {
            double availW = area.size.width - (showV ? w : 0);
            double availH = area.size.height - header - (showH ? w : 0);
            showV = _hasVerticalScroller && docSize.height > availH + 0.5;
            showH = _hasHorizontalScroller && docSize.width > availW + 0.5;
        }
    }
    _vertical->setHidden(!showV);
    _horizontal->setHidden(!showH);
    double clipW = std::max(0.0, area.size.width - (showV ? w : 0));
    double clipH = std::max(0.0, area.size.height - header - (showH ? w : 0));
    // Unflipped: y grows up; the header goes at the top, the horizontal scroller at the bottom.
    double bottom = area.origin.y + (showH ? w : 0);
    _clipView->setFrame({ { area.origin.x, bottom }, { clipW, clipH } });
    if (_headerView)
        _headerView->setFrame({ { area.origin.x, bottom + clipH }, { clipW, header } });
    // The vertical scroller runs alongside both the clip view and the header.
    _vertical->setFrame({ { area.origin.x + clipW, bottom }, { w, clipH + header } });
    _horizontal->setFrame({ { area.origin.x, area.origin.y }, { clipW, w } });
    _tiling = false;
    reflectScrolledClipView();
}

double HXScrollView::topOfVisible() const
{
    HXRect visible = _clipView->bounds();
    // The top of the visible part is the origin's y when flipped, and the maximum y otherwise.
    return _clipView->isFlipped() ? visible.origin.y : HXMaxY(visible);
}

// Scroller values run from 0 at the document's top to 1 at its end, whatever the flip. Example:
// unflipped document 1000 high at y 0, visible 200 from y 600. fromTop = 1000 − 800 = 200 over a
// range of 800, giving 0.25, with a knob proportion of 0.2.
void HXScrollView::reflectScrolledClipView()
{
    HXRect doc = _clipView->documentRect();
    HXRect visible = _clipView->bounds();
    double rangeY = doc.size.height - visible.size.height;
    double rangeX = doc.size.width - visible.size.width;
    _vertical->setKnobProportion(doc.size.height > 0 ? visible.size.height / doc.size.height : 1);
    _horizontal->setKnobProportion(doc.size.width > 0 ? visible.size.width / doc.size.width : 1);
    double fromTop = _clipView->isFlipped() ? visible.origin.y - doc.origin.y : HXMaxY(doc) - HXMaxY(visible);
    _vertical->setDoubleValue(rangeY > 0 ? fromTop / rangeY : 0);
    _horizontal->setDoubleValue(rangeX > 0 ? (visible.origin.x - doc.origin.x) / rangeX : 0);
    // The header follows horizontal scrolling only.
    if (_headerView)
        _headerView->setBoundsOrigin({ visible.origin.x, _headerView->bounds().origin.y });
}

void HXScrollView::scrollToPoint(HXPoint p)
{
    ensureParts();
    _clipView->scrollToPoint(p);
    reflectScrolledClipView();
    setNeedsDisplay(true);
}

void HXScrollView::scrollRectToVisible(HXRect rect)
{
    auto doc = documentView();
    if (!doc)
        return;
    HXRect visible = _clipView->bounds();
    HXPoint origin = visible.origin;
    // What does not fit shows its start (left, and top in a flipped document).
    if (rect.origin.x < visible.origin.x || rect.size.width > visible.size.width)
        origin.x = rect.origin.x;
    else if (HXMaxX(rect) > HXMaxX(visible))
        origin.x = HXMaxX(rect) - visible.size.width;
    bool flipped = _clipView->isFlipped();
    // A rect too tall for the view shows its top in both orientations; a shorter one is brought in
    // with the smallest move.
    if (rect.size.height > visible.size.height)
        origin.y = flipped ? rect.origin.y : HXMaxY(rect) - visible.size.height;
    else if (rect.origin.y < visible.origin.y)
        origin.y = rect.origin.y;
    else if (HXMaxY(rect) > HXMaxY(visible))
        origin.y = HXMaxY(rect) - visible.size.height;
    scrollToPoint(origin);
}

void HXScrollView::scrollerMoved(HXScroller& scroller)
{
    HXRect doc = _clipView->documentRect();
    HXRect visible = _clipView->bounds();
    HXPoint origin = visible.origin;
    if (&scroller == _vertical.get()) {
        double range = doc.size.height - visible.size.height;
        // Page clicks move by the visible height less _pageScroll, at least 1 point. A knob drag
        // maps the value back to an origin, the inverse of reflectScrolledClipView.
        if (scroller.hitPart() == HXScrollerDecrementPage || scroller.hitPart() == HXScrollerIncrementPage) {
            scrollBy(0, (scroller.hitPart() == HXScrollerIncrementPage ? 1 : -1) * std::max(1.0, visible.size.height - _pageScroll));
            return;
        }
        double fromTop = scroller.doubleValue() * range;
        origin.y = _clipView->isFlipped() ? doc.origin.y + fromTop : HXMaxY(doc) - visible.size.height - fromTop;
    } else {
        if (scroller.hitPart() == HXScrollerDecrementPage || scroller.hitPart() == HXScrollerIncrementPage) {
            scrollBy((scroller.hitPart() == HXScrollerIncrementPage ? 1 : -1) * std::max(1.0, visible.size.width - _pageScroll), 0);
            return;
        }
        origin.x = doc.origin.x + scroller.doubleValue() * (doc.size.width - visible.size.width);
    }
    // The scroller already shows the new value, so only the header is realigned here.
    _clipView->scrollToPoint(origin);
    if (_headerView)
        _headerView->setBoundsOrigin({ _clipView->bounds().origin.x, _headerView->bounds().origin.y });
}

// dyTowardsEnd > 0 moves towards the end of the document (down on screen).
void HXScrollView::scrollBy(double dx, double dyTowardsEnd)
{
    HXPoint origin = _clipView->bounds().origin;
    origin.x += dx;
    // In an unflipped clip view, moving towards the end lowers y.
    origin.y += _clipView->isFlipped() ? dyTowardsEnd : -dyTowardsEnd;
    scrollToPoint(origin);
}

void HXScrollView::scrollWheel(const HXEvent& event)
{
    // A positive deltaY means the wheel turned away from the user: towards the start.
    constexpr double kLinesPerClick = 3;
    // A wheel click scrolls three lines; with a line of 19 points, one click moves 57 points.
    scrollBy(-event.deltaX() * _lineScroll * kLinesPerClick, -event.deltaY() * _lineScroll * kLinesPerClick);
}

void HXScrollView::keyDown(const HXEvent& event)
{
    // A page keeps _pageScroll of the old view in sight and is never below 1 point.
    double page = std::max(1.0, _clipView->bounds().size.height - _pageScroll);
    switch (event.firstCharacterIgnoringModifiers()) {
    case HXPageDownFunctionKey:
        scrollBy(0, page);
        return;
    case HXPageUpFunctionKey:
        scrollBy(0, -page);
        return;
    case HXHomeFunctionKey:
        // Home and End move towards the start or end by a distance larger than any document.
        scrollBy(0, -1e12);
        return;
    case HXEndFunctionKey:
        scrollBy(0, 1e12);
        return;
    case HXDownArrowFunctionKey:
        scrollBy(0, _lineScroll);
        return;
    case HXUpArrowFunctionKey:
        scrollBy(0, -_lineScroll);
        return;
    default:
        // Other keys go on to HXView's handling.
        HXView::keyDown(event);
    }
}

void HXScrollView::setFrame(HXRect frame)
{
    HXView::setFrame(frame);
    tile();
}

void HXScrollView::resizeSubviewsWithOldSize(HXSize) { tile(); }

void HXScrollView::drawRect(HXRect)
{
    // Drawing is another entry point where the parts may join. The border stroke sits inside the
    // 1-point inset that tile leaves.
    ensureParts();
    if (!_drawsBorder)
        return;
    HXColor::colorWithCalibratedWhite(0.68).setStroke();
    HXBezierPath::strokeRect(HXInsetRect(bounds(), 0.5, 0.5));
}

std::vector<std::string> HXScrollView::accessibilityAttributeNames() const
{
    auto names = HXAccessibility::viewAttributeNames();
    return names;
}

HXAccessibilityValue HXScrollView::accessibilityAttributeValue(const std::string& attribute) const
{
    // An ignored document view is replaced by its unignored children, and only visible scrollers
    // are listed.
    ensureParts();
    if (attribute == HXAccessibilityRoleAttribute)
        return HXAccessibilityScrollAreaRole;
    if (attribute == HXAccessibilityChildrenAttribute) {
        HXAccessibilityValue::Elements children;
        if (auto doc = documentView()) {
            if (HXAccessibility::isIgnored(*doc)) {
                auto inner = HXAccessibility::unignoredChildren(*doc);
                children.insert(children.end(), inner.begin(), inner.end());
            } else
                children.push_back(doc);
        }
        for (auto& s : { _vertical, _horizontal })
            if (!s->isHidden())
                children.push_back(s);
        return children;
    }
    return HXAccessibilityElement::accessibilityAttributeValue(attribute);
}
