/*
 * FakeSliderSource implements the slider's media-source protocol with plain fields. It keeps the
 * current time, selection and load as fractions and turns them into times at scale 600 against
 * `durationValue`. Mutating calls that the tests care about append a text entry to `calls`, and
 * some setters do nothing at all. FakeDrag hands a drop target whatever pasteboard, location and
 * operations a test puts in it. SliderTest builds a slider over the fake source in the headless
 * window and feeds it mouse events through the headless window server, processing each one before
 * returning.
 */
#pragma once
// A media source for the timeline slider's tests that keeps its fractions itself and notes every call, and
// a headless window holding one slider.
#include "platform/winkit/dragging.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/pasteboard.h"
#include "player/timeline/slider_media_source_protocol.h"
#include "player/timeline/slider_view.h"

#include "timeline_headless.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace movara::test {

// Setters change the fields immediately, so the matching getters reflect a call as soon as it
// returns.
class FakeSliderSource : public MVPSliderMediaSourceProtocol {
public:
    // Setters take effect at once, as the real source's do once the movie has told it.
    double current = 0, start = 0, end = 0, load = 1;
    bool withDuration = true;
    // 6000 at scale 600 makes a ten-second duration.
    int64_t durationValue = 6000; // at scale 600
    // Entries look like "setSelectionPercent 0.5"; tests look them up whole with `called`.
    std::vector<std::string> calls;
    std::shared_ptr<HXView> view;
    std::shared_ptr<MVMovie> boundMovie;

    void note(const std::string& call) { calls.push_back(call); }
    static std::string num(double v)
    {
        char text[32];
        // `%g` keeps numbers short, so 0.25 is written "0.25" and 1 is written "1", which lets
        // tests match entries exactly.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    bool called(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Converts a fraction to time at scale 600, truncating toward zero: 0.25 of 6000 gives
    // 1500/600.
    MVTime time(double p) const { return MVMakeTime(int64_t(p * double(durationValue)), 600); }

    std::shared_ptr<HXView> mediaView() const override { return view; }
    std::shared_ptr<MVMovie> movie() const override { return boundMovie; }
    bool editingEnabled() const override { return true; }
    void setSelectionPercent(double p) override
    {
        note("setSelectionPercent " + num(p));
        // Moves whichever end is nearer p. With start 0.2 and end 0.6 the midpoint is 0.4, so p
        // 0.3 moves the start and p 0.5 moves the end; p exactly at the midpoint moves the end.
        if ((start + end) * 0.5 > p)
            start = p;
        else
            end = p;
    }
    void setSelectionStartPercentSelectionEndPercent(double s, double e) override
    {
        note("setSelection " + num(s) + " " + num(e));
        start = s;
        end = e;
    }
    // These setters are deliberately inert and unlogged, so calls to them leave no trace.
    void setSelectionStartPercentSelectionDurationPercent(double, double) override { }
    void setSelectionDurationPercent(double) override { }
    void setSelectionStartPercent(double s) override
    {
        note("setSelectionStartPercent " + num(s));
        start = s;
        // Keeps start ≤ end: a start of 0.7 over an end of 0.5 pushes the end to 0.7.
        end = std::max(end, s);
    }
    void setSelectionEndPercent(double e) override
    {
        note("setSelectionEndPercent " + num(e));
        end = e;
        // Mirrors the start setter: an end below the start pulls the start down with it.
        start = std::min(start, e);
    }
    double selectionDurationPercent() const override { return end - start; }
    double selectionStartPercent() const override { return start; }
    double selectionEndPercent() const override { return end; }
    void setSelection(MVTime, MVTime) override { }
    void setSelection(MVTimeRange) override { }
    void setSelectionDuration(MVTime) override { }
    MVTime selectionDuration() const override { return time(end - start); }
    void setSelectionEnd(MVTime t) override
    {
        // Only logs the raw value/scale and leaves `end` unchanged.
        note("setSelectionEnd " + std::to_string(t.timeValue) + "/" + std::to_string(t.timeScale));
    }
    MVTime selectionEnd() const override { return time(end); }
    void setSelectionStart(MVTime t) override
    {
        note("setSelectionStart " + std::to_string(t.timeValue) + "/" + std::to_string(t.timeScale));
    }
    MVTime selectionStart() const override { return time(start); }
    // A selection whose ends are equal counts as none.
    bool hasSelection() const override { return end > start; }
    MVTime timeStart() const override { return MVMakeTime(0, 600); }
    // With `withDuration` false, the duration is zero and `hasDuration` is false together.
    MVTime duration() const override { return MVMakeTime(withDuration ? durationValue : 0, 600); }
    bool hasDuration() const override { return withDuration; }
    void setCurrentTimePercent(double p) override
    {
        note("setCurrentTimePercent " + num(p));
        current = p;
    }
    double currentTimePercent() const override { return current; }
    void setCurrentTime(MVTime t) override
    {
        note("setCurrentTime " + std::to_string(t.timeValue) + "/" + std::to_string(t.timeScale));
    }
    MVTime currentTime() const override { return time(current); }
    std::shared_ptr<HXImage> currentFrameImage() const override { return nullptr; }
    double loadPercent() const override { return load; }
    double durationPercentOfMediaFromPasteboard(HXPasteboard&) const override { return 0; }
    // Logs the drop fraction and whether the selection is replaced, e.g. "insert 0.5 delete".
    void insertMediaFromPasteboard(HXPasteboard&, double p, bool deleteSelection) override
    {
        note("insert " + num(p) + (deleteSelection ? " delete" : " keep"));
    }
    void addSelectionToPasteboard(HXPasteboard&, const std::string& type) override
    {
        note("provide " + type);
    }
    std::vector<std::string> dragTypes() const override { return { "MVMoviePasteboardType" }; }
    void deleteSelection() override { }
    void stepSelectionEndBackward() override { note("stepSelectionEndBackward"); }
    void stepSelectionEndForward() override { note("stepSelectionEndForward"); }
    void stepSelectionStartBackward() override { note("stepSelectionStartBackward"); }
    void stepSelectionStartForward() override { note("stepSelectionStartForward"); }
    void stepBackward() override { note("stepBackward"); }
    void stepForward() override { note("stepForward"); }
    void unpause() override { note("unpause"); }
    void pause() override { note("pause"); }
    void stop() override { }
    void play() override { }
};

// What a drop target learns of a drag, set by the test.
class FakeDrag : public HXDraggingInfo {
public:
    // Each FakeDrag gets its own uniquely named pasteboard, so drags in different tests never
    // share contents.
    std::shared_ptr<HXPasteboard> board = HXPasteboard::pasteboardWithUniqueName();
    HXPoint location;
    HXDraggingSource* source = nullptr;
    // By default the source offers both copy and move.
    unsigned mask = HXDragOperationCopy | HXDragOperationMove;
    std::shared_ptr<HXPasteboard> draggingPasteboard() const override { return board; }
    HXPoint draggingLocation() const override { return location; }
    std::shared_ptr<HXWindow> draggingDestinationWindow() const override { return nullptr; }
    HXDraggingSource* draggingSource() const override { return source; }
    unsigned draggingSourceOperationMask() const override { return mask; }
    int draggingSequenceNumber() const override { return 1; }
    std::shared_ptr<HXImage> draggedImage() const override { return nullptr; }
};

// A 300-point-wide slider (style `style`) in the content of the headless window, at (0, 0).
class SliderTest : public TimelineHeadlessTest {
protected:
    // Ordering the window front and updating the windows lets the slider lay out before any event
    // is sent to it.
    void makeSlider(bool editing = true, unsigned style = 0, double width = 300)
    {
        slider = MVPSliderView::sliderViewWithFrame(HXMakeRect(0, 0, width, 20), &source, style);
        slider->setEditingEnabled(editing);
        window->contentView()->addSubview(slider);
        window->makeKeyAndOrderFront();
        app->updateWindows();
    }
    // A fresh source with the selection and time given, and a slider on it.
    void makeSliderOver(double start, double end, double current)
    {
        // Replacing the whole source also clears `calls`, and the values are set before
        // `makeSlider` so the new slider reads them.
        source = FakeSliderSource {};
        source.start = start;
        source.end = end;
        source.current = current;
        makeSlider();
    }
    void TearDown() override
    {
        // The source is detached before removal so the slider keeps no pointer to this fixture's
        // source.
        if (slider) {
            slider->setMediaSource(nullptr);
            slider->removeFromSuperview();
        }
        slider.reset();
        TimelineHeadlessTest::TearDown();
    }
    // Mouse events at slider coordinates (the slider sits at the content's origin).
    HXPoint base(HXPoint p) const { return window->contentView()->convertPointToView(p, nullptr); }
    void mouse(HXEventType type, HXPoint p, uint32_t modifiers = 0)
    {
        // Events are processed right away, so their effects are visible when `mouse` returns.
        HXHeadlessWindowServer::postMouse(type, window, base(p), modifiers);
        app->processPendingEvents();
    }
    void moveMouseTo(HXPoint p)
    {
        // The server's mouse location is set in screen coordinates first, so code that asks where
        // the mouse is agrees with the event.
        server->setMouseLocation(window->convertBaseToScreen(base(p)));
        mouse(HXMouseMoved, p);
    }

    FakeSliderSource source;
    std::shared_ptr<MVPSliderView> slider;
};

} // namespace movara::test
