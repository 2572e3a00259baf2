/*
 * Swaps the strip's content view and its status message lines in and out with a vertical scroll
 * animation, and gives scroll views page, line and document-end key actions. A swap places the
 * incoming view one full height below the bounds. A repeating timer on the main run loop then
 * moves it and the outgoing view up by a fixed step until the incoming view rests at the origin. A
 * request made while an animation runs is kept as one queued view, which starts when that
 * animation ends. Two message fields take turns, so one message can scroll out while the next
 * scrolls in.
 */
#include "player/timeline/scroll_view.h"

#include "platform/basekit/run_loop.h"
#include "platform/basekit/timer.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/selector.h"

#include <algorithm>

std::shared_ptr<MVPScrollView> MVPScrollView::scrollViewWithFrame(
    HXRect frame, std::shared_ptr<HXView> contentView, unsigned style)
{
    auto view = std::make_shared<MVPScrollView>(frame, style);
    if (contentView) {
        view->setContentView(std::move(contentView));
    } else {
        // Without content the view starts out showing an (empty) message line.
        view->_activeView = view->inactiveMessageTextField();
        view->_activeView->setHidden(false);
    }
    return view;
}

MVPScrollView::MVPScrollView(HXRect frame, unsigned style)
    : HXView(frame)
    , _style(style)
{
}

MVPScrollView::~MVPScrollView()
{
    // The timer's closure holds a raw this, so the timer is invalidated before the view goes away.
    setScrollTimer(nullptr);
}

void MVPScrollView::setContentView(std::shared_ptr<HXView> view)
{
    if (_contentView && _activeView == _contentView)
        _activeView = nullptr;
    if (_contentView)
        _contentView->removeFromSuperview();
    _contentView = std::move(view);
    if (!_contentView)
        return;
    // New content appears at once, without animation: both message lines are hidden and the
    // content fills the bounds.
    if (_messageTextField1)
        _messageTextField1->setHidden(true);
    if (_messageTextField2)
        _messageTextField2->setHidden(true);
    _contentView->setAutoresizingMask(HXViewWidthSizable);
    _contentView->setFrame(bounds());
    addSubview(_contentView);
    _activeView = _contentView;
}

void MVPScrollView::setStyle(unsigned style)
{
    _style = style;
    setNeedsDisplay(true);
}

std::shared_ptr<MVPMessageTextField> MVPScrollView::createMessageTextField()
{
    auto field = MVPMessageTextField::messageTextFieldWithFrame(bounds(), _style);
    field->setHidden(true);
    field->setAutoresizingMask(HXViewWidthSizable);
    addSubview(field);
    return field;
}

std::shared_ptr<MVPMessageTextField> MVPScrollView::inactiveMessageTextField()
{
    // Answers the field not shown now: the second (made on first need) while the first is active,
    // otherwise the first. Successive messages thus alternate: with field 1 showing, the next
    // message goes to field 2, and the one after that to field 1.
    if (_messageTextField1 && _activeView == _messageTextField1) {
        if (!_messageTextField2)
            _messageTextField2 = createMessageTextField();
        return _messageTextField2;
    }
    if (!_messageTextField1)
        _messageTextField1 = createMessageTextField();
    return _messageTextField1;
}

bool MVPScrollView::messageFieldIsActive() const
{
    return _activeView && (_activeView == _messageTextField1 || _activeView == _messageTextField2);
}

void MVPScrollView::showMessage(bool show, const std::string& text, bool scroll)
{
    bool messageActive = messageFieldIsActive();
    // A request whose text equals the active message's text does nothing, a hide included.
    if (messageActive && static_cast<MVPMessageTextField&>(*_activeView).stringValue() == text)
        return;
    if (show) {
        // Without scroll, an active message with nothing queued is replaced in place. During an
        // animation only the latest request is queued, replacing any earlier one.
        if (messageActive && !scroll && !_queuedView) {
            static_cast<MVPMessageTextField&>(*_activeView).setStringValue(text);
        } else if (isAnimating() && (!messageActive || scroll)) {
            _queuedView = inactiveMessageTextField();
            _queuedMessageString = text;
        } else if (!isAnimating() && (!messageActive || scroll)) {
            auto field = inactiveMessageTextField();
            field->setStringValue(text);
            scrollInView(field);
        }
        return;
    }
    if (!_contentView)
        return;
    // A queued content view is not a queued message, so on its own it does not trigger a hide.
    bool messageQueued = _queuedView && _queuedView != _contentView;
    if (messageActive || messageQueued) {
        // A message waiting behind a running animation is dropped too: the hide comes after it.
        if (isAnimating()) {
            _queuedView = messageActive ? _contentView : nullptr;
            _queuedMessageString.reset();
        } else {
            scrollInView(_contentView);
        }
    }
}

void MVPScrollView::scrollInView(const std::shared_ptr<HXView>& view)
{
    // Starting one full height below the bounds, at y = -20 for a 20-point line, the view moves up
    // into place one step per tick.
    view->setFrameOrigin(HXMakePoint(0, -view->frame().size.height));
    view->setHidden(false);
    _scrollOutView = _activeView;
    _activeView = view;
    auto timer = HXTimer::timer(kScrollInterval, true, [this](HXTimer&) { updateScrollTimer(); });
    // The event-tracking mode keeps the animation moving while the mouse is held down.
    HXRunLoop::main().addTimer(timer, HXRunLoopModes { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode });
    setScrollTimer(timer);
}

void MVPScrollView::updateScrollTimer()
{
    if (!_activeView) {
        setScrollTimer(nullptr);
        return;
    }
    double activeY = _activeView->frame().origin.y;
    double outY = _scrollOutView ? _scrollOutView->frame().origin.y : 0;
    bool outMoving = _scrollOutView && outY + kScrollStep < bounds().size.height;
    // With a step of 5 and a height of 20, the incoming view moves -20, -15, -10, -5 and the
    // outgoing one 0, 5, 10, 15. The next tick finds neither condition true and snaps the incoming
    // view to 0.
    if (activeY + kScrollStep < 0 || outMoving) {
        _activeView->setFrameOrigin(HXMakePoint(0, activeY + kScrollStep));
        if (_scrollOutView)
            _scrollOutView->setFrameOrigin(HXMakePoint(0, outY + kScrollStep));
        setNeedsDisplay(true);
        return;
    }
    _activeView->setFrameOrigin(HXMakePoint(0, 0));
    if (_scrollOutView && _scrollOutView != _activeView)
        _scrollOutView->setHidden(true);
    _scrollOutView = nullptr;
    setScrollTimer(nullptr);
    // The queued view starts only after the running swap has settled. Its text is set just before
    // it scrolls in, so the latest queued message is the one shown.
    if (auto queued = std::move(_queuedView)) {
        _queuedView = nullptr;
        if (_queuedMessageString)
            if (auto field = std::dynamic_pointer_cast<MVPMessageTextField>(queued))
                field->setStringValue(*_queuedMessageString);
        _queuedMessageString.reset();
        scrollInView(queued);
    }
    setNeedsDisplay(true);
}

void MVPScrollView::setScrollTimer(std::shared_ptr<HXTimer> timer)
{
    // Replacing or clearing the timer stops the old one; passing the current timer again keeps it
    // running.
    if (_scrollTimer && _scrollTimer != timer)
        _scrollTimer->invalidate();
    _scrollTimer = std::move(timer);
}

void MVPScrollView::viewWillMoveToSuperview(HXView* newSuperview)
{
    // Only removal from a superview is handled; moving into a new superview changes nothing here.
    if (newSuperview || !superview())
        return;
    // Leaving the window: no timer runs. The animation (and whatever waited for it) ends at once, so the
    // view does not stay "animating" with nothing to finish it.
    setScrollTimer(nullptr);
    while (_scrollOutView || _queuedView) {
        // Each pass puts the views past their final spots, so updateScrollTimer ends the swap at
        // once. If that starts a queued swap, the loop finishes it too.
        if (_activeView)
            _activeView->setFrameOrigin(HXMakePoint(0, -kScrollStep));
        if (_scrollOutView)
            _scrollOutView->setFrameOrigin(HXMakePoint(0, bounds().size.height));
        updateScrollTimer();
    }
    // A queued swap started in the loop made a new timer, which is stopped here.
    setScrollTimer(nullptr);
}

// ---- Scroll-view keys

namespace MVPScrollViewKeyBinding {

namespace {

// Moves the visible area `towardsEnd` points towards the end of the document (negative: the start).
void scrollBy(HXScrollView& scrollView, double towardsEnd)
{
    auto clip = scrollView.contentView();
    HXPoint origin = clip->bounds().origin;
    // In a flipped clip view y grows towards the document's end, otherwise towards its start, so
    // the sign flips.
    origin.y += clip->isFlipped() ? towardsEnd : -towardsEnd;
    clip->scrollToPoint(clip->constrainScrollPoint(origin));
    scrollView.reflectScrolledClipView();
}

void scrollToY(HXScrollView& scrollView, double y)
{
    auto clip = scrollView.contentView();
    HXPoint origin = HXMakePoint(clip->bounds().origin.x, y);
    clip->scrollToPoint(clip->constrainScrollPoint(origin));
    scrollView.reflectScrolledClipView();
}

double pageAmount(HXScrollView& scrollView)
{
    // A page is the visible height less pageScroll, kept at least 1: with 300 visible and an
    // overlap of 40, a page moves 260.
    return std::max(1.0, scrollView.contentView()->bounds().size.height - scrollView.pageScroll());
}

} // namespace

void scrollPageDown(HXScrollView& scrollView)
{
    scrollBy(scrollView, pageAmount(scrollView));
}

void scrollPageUp(HXScrollView& scrollView)
{
    scrollBy(scrollView, -pageAmount(scrollView));
}

void scrollLineDown(HXScrollView& scrollView)
{
    scrollBy(scrollView, scrollView.lineScroll());
}

void scrollLineUp(HXScrollView& scrollView)
{
    scrollBy(scrollView, -scrollView.lineScroll());
}

void scrollToBeginningOfDocument(HXScrollView& scrollView)
{
    auto clip = scrollView.contentView();
    HXRect doc = clip->documentRect();
    // The document's beginning is its top edge: origin.y when flipped, otherwise the top minus one
    // visible height.
    scrollToY(scrollView,
        clip->isFlipped() ? doc.origin.y : doc.origin.y + doc.size.height - clip->bounds().size.height);
}

void scrollToEndOfDocument(HXScrollView& scrollView)
{
    auto clip = scrollView.contentView();
    HXRect doc = clip->documentRect();
    scrollToY(scrollView,
        clip->isFlipped() ? doc.origin.y + doc.size.height - clip->bounds().size.height : doc.origin.y);
}

void install(HXScrollView& scrollView)
{
    HXScrollView* view = &scrollView;
    const std::pair<const char*, void (*)(HXScrollView&)> actions[] = {
        { "scrollPageDown:", scrollPageDown },
        { "scrollPageUp:", scrollPageUp },
        { "scrollLineDown:", scrollLineDown },
        { "scrollLineUp:", scrollLineUp },
        { "scrollToBeginningOfDocument:", scrollToBeginningOfDocument },
        { "scrollToEndOfDocument:", scrollToEndOfDocument },
    };
    for (auto [name, action] : actions)
        scrollView.setActionHandler(HXSelector(name), [view, action](HXObject*) { action(*view); });
}

void installInEveryScrollView()
{
    // The installer is registered with HXScrollView only once, however often this is called.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    HXScrollView::addInstaller(install);
}

} // namespace MVPScrollViewKeyBinding
