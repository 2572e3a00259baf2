/*
 * Draws one job's row: a title cut in the middle to fit, a gray status that may wrap into the
 * bar's place when the bar is hidden, a right-aligned elapsed time, and a progress bar that is
 * either filled to a fraction or striped and moving. Setters store a value and ask for a redraw
 * only when it changes, and drawRect reads the stored fields. Two repeating timers hold only weak
 * references to the view: one refreshes the elapsed text each second, the other moves the stripes
 * while the bar is indeterminate, shown and in a window. The corner button's click goes out as the
 * row's own action to the row's target.
 */
#include "export/job_view.h"

#include "export/roll_over_button.h"
#include "platform/basekit/timer.h"
#include "platform/drawing/bezier_path.h"
#include "platform/drawing/image.h"
#include "platform/winkit/text_drawing.h"

#include <cmath>
#include <cstdio>

namespace {

// The longest prefix-and-suffix cut of `text` with an ellipsis between that fits `width`.
std::string truncateMiddle(const std::string& text, const winkit::TextStyle& style, double width)
{
    // A zero or negative width returns the text whole rather than cutting it to nothing.
    if (width <= 0 || winkit::measureText(text, style).width <= width)
        return text;
    // Work on whole UTF-8 characters.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so every other byte starts one
        // and the cut never splits a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    size_t keep = starts.size();
    while (keep > 1) {
        --keep;
        // The head takes the odd character: for 8 characters the first try keeps 7, giving 4
        // before the ellipsis and 3 after, as "abcd…fgh".
        size_t head = (keep + 1) / 2;
        size_t tail = keep - head;
        std::string cut = text.substr(0, starts[head]) + "\u2026"
            + (tail ? text.substr(starts[starts.size() - tail]) : std::string());
        if (winkit::measureText(cut, style).width <= width)
            return cut;
    }
    // Even a single character beside the ellipsis did not fit.
    return "\u2026";
}

// `text` cut at its end (with an ellipsis) so that, wrapped at `width`, it takes at most `height`.
std::string truncateWrappedEnd(const std::string& text, winkit::TextStyle style, double width, double height)
{
    // The style is a copy, so turning wrapping on leaves the caller's style unchanged.
    style.wrap = true;
    if (width <= 0 || winkit::measureText(text, style, width).height <= height)
        return text;
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    // The longest prefix that fits, by halving.
    size_t low = 0;
    size_t high = starts.size();
    // Invariant: a prefix of `low` characters plus the ellipsis fits (zero is assumed to), and one
    // of `high` characters does not. This relies on the height never shrinking as the prefix
    // grows.
    while (low + 1 < high) {
        size_t mid = (low + high) / 2;
        if (winkit::measureText(text.substr(0, starts[mid]) + "\u2026", style, width).height <= height)
            low = mid;
        else
            high = mid;
    }
    return text.substr(0, low < starts.size() ? starts[low] : text.size()) + "\u2026";
}

} // namespace

JobView::JobView(HXRect frame)
    : HXControl(frame)
{
}

std::shared_ptr<JobView> JobView::make(HXRect frame)
{
    auto view = std::make_shared<JobView>(frame);
    // setUp calls shared_from_this, which needs the view already owned by a shared_ptr, so it runs
    // after make_shared and not in the constructor.
    view->setUp();
    return view;
}

JobView::~JobView()
{
    // The timers' callbacks hold only weak references, so invalidating them here ends their
    // repeating rather than leaving them firing at a dead view.
    dropTimer();
    if (_barTimer)
        _barTimer->invalidate();
}

void JobView::setUp()
{
    double width = frame().size.width;
    _actionButton = std::make_shared<RollOverButton>(HXMakeRect(width - 20, 23, 15, 15));
    _actionButton->setImage(HXImage::imageNamed("ExportStop"));
    _actionButton->setImageOver(HXImage::imageNamed("ExportStopRollover"));
    _actionButton->setAlternateImage(HXImage::imageNamed("ExportStopPressed"));
    // Keeps the button pinned to the right edge as the row widens.
    _actionButton->setAutoresizingMask(HXViewMinXMargin);
    auto self = std::static_pointer_cast<JobView>(shared_from_this());
    std::weak_ptr<JobView> weak = self;
    _actionButton->setTarget(self);
    _actionButton->setAction("fireAction:");
    // The handler captures a weak pointer so that the view does not hold itself alive through its
    // own handler.
    setActionHandler("fireAction:", [weak](HXObject*) {
        if (auto row = weak.lock())
            row->fireAction();
    });
    addSubview(_actionButton);
    setAutoresizingMask(HXViewWidthSizable);
}

void JobView::fireAction()
{
    sendAction(action(), target().get());
}

// ---- elapsed time ---------------------------------------------------------------------------------------

std::string JobView::elapsedTimeString(int64_t seconds)
{
    char text[64];
    int64_t hours = seconds / 3600;
    // 3725 seconds give "Elapsed time: 01:02:05"; 125 seconds give "Elapsed time: 02:05", where
    // the minutes are below 60 because the hours are zero.
    if (hours != 0)
        std::snprintf(text, sizeof text, "Elapsed time: %02lld:%02lld:%02lld", static_cast<long long>(hours),
            static_cast<long long>((seconds / 60) % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "Elapsed time: %02lld:%02lld", static_cast<long long>(seconds / 60),
            static_cast<long long>(seconds % 60));
    return text;
}

void JobView::startElapsedTime()
{
    // A running start time is kept, so calling this again does not restart the count.
    if (!_startTime)
        _startTime = HXRunLoop::main().now();
    if (!_elapsedTimer) {
        std::weak_ptr<JobView> weak = std::static_pointer_cast<JobView>(shared_from_this());
        // Runs in the common modes, so the time keeps advancing during menu tracking and drags.
        _elapsedTimer = HXTimer::scheduledTimer(1.0, true,
            [weak](HXTimer&) {
                if (auto row = weak.lock())
                    row->updateElapsedTime();
            },
            { HXRunLoopCommonModes });
    }
    updateElapsedTime();
}

void JobView::updateElapsedTime()
{
    // Time from earlier runs, folded in by pauseElapsedTime, plus the current run if one is going.
    double seconds = _timeAccumulator;
    if (_startTime)
        seconds += HXRunLoop::main().now() - *_startTime;
    std::string text = elapsedTimeString(int64_t(std::max(0.0, seconds)));
    // The timer fires each second, but a redraw follows only when the shown text changed.
    if (text != _elapsedText) {
        _elapsedText = text;
        setNeedsDisplay(true);
    }
}

void JobView::pauseElapsedTime()
{
    dropTimer();
    if (_startTime)
        _timeAccumulator += HXRunLoop::main().now() - *_startTime;
    _startTime.reset();
}

void JobView::stopElapsedTime()
{
    dropTimer();
    _startTime.reset();
    _timeAccumulator = 0;
}

void JobView::dropTimer()
{
    if (_elapsedTimer) {
        _elapsedTimer->invalidate();
        _elapsedTimer.reset();
    }
}

void JobView::viewWillMoveToWindow(HXWindow* newWindow)
{
    HXControl::viewWillMoveToWindow(newWindow);
    // Leaving the window drops the timer but keeps the start time, so a later start counts the
    // time spent away.
    if (!newWindow)
        dropTimer();
}

void JobView::viewDidMoveToWindow()
{
    HXControl::viewDidMoveToWindow();
    updateBarAnimation();
}

HXRect JobView::barRect() const
{
    return HXMakeRect(10, 22 + 4, bounds().size.width - 40, 7);
}

void JobView::updateBarAnimation()
{
    const bool wanted = _indeterminate && !_progressHidden && window() != nullptr;
    // Returns when a timer already exists exactly when one is wanted, so repeated calls never add
    // a second timer.
    if (wanted == (_barTimer != nullptr))
        return;
    if (!wanted) {
        _barTimer->invalidate();
        _barTimer.reset();
        return;
    }
    std::weak_ptr<JobView> weak = std::static_pointer_cast<JobView>(shared_from_this());
    // The bar moves while a menu or a drag tracks events too.
    _barTimer = HXTimer::scheduledTimer(1.0 / 12, true, [weak](HXTimer& timer) {
        auto self = weak.lock();
        if (!self) {
            timer.invalidate();
            return;
        }
        ++self->_barPhase;
        // Only the bar is redrawn, twelve times a second.
        self->setNeedsDisplayInRect(self->barRect());
    }, { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode });
}

// ---- parts ----------------------------------------------------------------------------------------------

void JobView::setBackgroundColor(const HXColor& color)
{
    _backgroundColor = color;
    _hasBackgroundColor = true;
    setNeedsDisplay(true);
}

bool JobView::isOpaque() const
{
    return _hasBackgroundColor && _backgroundColor.alphaComponent() >= 1.0;
}

void JobView::setProgressHidden(bool hidden)
{
    if (hidden != _progressHidden) {
        _progressHidden = hidden;
        setNeedsDisplay(true);
        updateBarAnimation();
    }
}

void JobView::setIndeterminate(bool indeterminate)
{
    if (indeterminate != _indeterminate) {
        _indeterminate = indeterminate;
        setNeedsDisplay(true);
        // A bar that becomes indeterminate starts moving from the beginning.
        _barPhase = 0;
        updateBarAnimation();
    }
}

void JobView::setProgress(double value)
{
    // A bar cannot show what is not a number.
    if (!std::isfinite(value))
        value = 0;
    // For example 1.7 becomes 1.0 and -0.2 becomes 0.
    value = std::clamp(value, 0.0, 1.0);
    if (value != _progress) {
        _progress = value;
        setNeedsDisplay(true);
    }
}

void JobView::setStatus(const std::string& status)
{
    if (status != _statusText) {
        _statusText = status;
        setNeedsDisplay(true);
    }
}

void JobView::setTitle(const std::string& title)
{
    if (title != _titleText) {
        _titleText = title;
        setNeedsDisplay(true);
    }
}

void JobView::drawRect(HXRect)
{
    double width = bounds().size.width;
    if (_hasBackgroundColor)
        winkit::fillRect(bounds(), _backgroundColor);

    winkit::TextStyle titleStyle;
    titleStyle.size = 11;
    HXRect titleRect = HXMakeRect(10, 40, width - 40, 15);
    winkit::drawText(truncateMiddle(_titleText, titleStyle, titleRect.size.width), titleRect, titleStyle);

    winkit::TextStyle statusStyle;
    statusStyle.size = 9;
    statusStyle.color = HXColor::grayColor();
    // The status keeps clear of the elapsed time. A failure's message may be long: where the bar is
    // hidden it takes the bar's place too (three lines), and what does not fit then is cut at its end.
    const double statusWidth = _elapsedText.empty() ? width - 40 : width - 170;
    const double lineHeight = winkit::measureText("Ag", statusStyle).height;
    // Three lines held between 15 and 35 points: a line height of 11 gives 33, one of 13 gives 39,
    // cut to 35.
    const double statusHeight = _progressHidden ? std::max(15.0, std::min(35.0, 3 * lineHeight)) : 15.0;
    std::string status = truncateWrappedEnd(_statusText, statusStyle, statusWidth, statusHeight);
    winkit::TextStyle wrapped = statusStyle;
    wrapped.wrap = true;
    const double needed = winkit::measureText(status, wrapped, statusWidth).height;
    // The half point of slack keeps a single wrapped line drawn unwrapped, at the single-line
    // position.
    if (needed <= lineHeight + 0.5)
        winkit::drawText(status, HXMakeRect(10, 5, statusWidth, 15), statusStyle);
    else
        winkit::drawText(status, HXMakeRect(10, 3, statusWidth, std::min(needed, statusHeight)), wrapped);

    if (!_elapsedText.empty()) {
        winkit::TextStyle elapsedStyle = statusStyle;
        elapsedStyle.color = HXColor::lightGrayColor();
        double textWidth = winkit::measureText(_elapsedText, elapsedStyle).width;
        HXRect box = HXMakeRect(width - 150, 5, 120, 15);
        // Right-aligns the text in the box: an 80-point text moves in by 40 and gets a width of
        // 81.
        box.origin.x += std::max(0.0, box.size.width - textWidth);
        box.size.width = std::min(box.size.width, textWidth + 1);
        winkit::drawText(_elapsedText, box, elapsedStyle);
    }

    if (!_progressHidden) {
        HXRect bar = barRect();
        auto track = HXBezierPath::bezierPathWithRoundedRect(bar, 3.5, 3.5);
        HXColor::colorWithCalibratedWhite(0.85).setFill();
        track.fill();
        HXColor fill = HXColor::colorWithCalibratedRed(0.25, 0.5, 0.9);
        if (_indeterminate) {
            // Stripes for work of unknown length, running along the bar two points a step.
            fill.setFill();
            // Period 12 and 2 points a frame: phases 0 to 5 cover one period, so at 12 frames a
            // second the stripes repeat each half second.
            const double shift = double((_barPhase * 2) % 12);
            // Starting one period left of the bar lets a stripe enter from the left edge, clipped
            // by left and right.
            for (double x = bar.origin.x - 12 + shift; x < bar.origin.x + bar.size.width; x += 12) {
                const double left = std::max(x, bar.origin.x);
                const double right = std::min(x + 6, bar.origin.x + bar.size.width);
                if (right > left)
                    HXBezierPath::fillRect(HXMakeRect(left, bar.origin.y, right - left, bar.size.height));
            }
        } else if (_progress > 0) {
            HXRect done = bar;
            // A 7-point bar never fills narrower than its height, so the rounded ends stay whole:
            // 1% of 300 points, 3, becomes 7.
            done.size.width = std::max(bar.size.height, bar.size.width * _progress);
            fill.setFill();
            HXBezierPath::bezierPathWithRoundedRect(done, 3.5, 3.5).fill();
        }
    }
}
