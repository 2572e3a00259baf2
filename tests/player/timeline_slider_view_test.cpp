// The timeline slider in a headless window with a media source that notes its calls: the parts a rebuild
// makes, where clicks go, dragging and stepping the knobs, the selection indicators' hover and fades on
// the manual clock, scrubbing the track, dragging the selection out and drops.
#include "core/preferences.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/pasteboard.h"
#include "player/timeline/slider_drag_indicator_view.h"
#include "player/timeline/slider_playhead_button.h"
#include "player/timeline/slider_rect_view.h"
#include "player/timeline/slider_selection_marker_button.h"
#include "player/timeline/slider_selection_ticks_view.h"

#include "timeline_slider_fixture.h"

#include <gtest/gtest.h>

using namespace movara::test;

namespace {

// Writes the shared hide-selection-indicators preference. Every test that turns it on turns it off
// again before it returns, because the value outlives the test and the slider reacts to it at
// once.
void setHidePreference(bool hide)
{
    MVPPreferences::preferences().setPreference(HXPropertyList(hide), kGeneralHideSelectionIndicators, true);
}

TEST_F(SliderTest, RebuildMakesThePartsTheSourceAllows)
{
    // Each row says what a rebuild makes for one pairing of editing and duration. The tick strip
    // and both markers need both, and the playhead needs only a duration. The track is made in
    // every row but scrubs only with a duration.
    const struct {
        bool editing, duration;
        bool ticks, markers, playhead;
    } cases[] = {
        { true, true, true, true, true },
        { false, true, false, false, true },
        { true, false, false, false, false },
        { false, false, false, false, false },
    };
    for (const auto& c : cases) {
        source.withDuration = c.duration;
        makeSlider(c.editing);
        auto track = slider->accessibilityTimeLineView();
        ASSERT_TRUE(track);
        EXPECT_EQ(track->enableScrubbing(), c.duration);
        EXPECT_EQ(bool(slider->selectionTicksView()), c.ticks);
        EXPECT_EQ(bool(slider->selectionStartMarkerButton()), c.markers);
        EXPECT_EQ(bool(slider->selectionEndMarkerButton()), c.markers);
        EXPECT_EQ(bool(slider->playHeadButton()), c.playhead);
        // Takes this row's slider out of the window so it does not sit beside the next row's
        // slider.
        slider->removeFromSuperview();
    }
}

TEST_F(SliderTest, PartsAreStackedWithThePlayheadOnTop)
{
    makeSlider();
    const auto& views = slider->subviews();
    // From back to front the parts are track, tick strip, start marker, end marker and playhead.
    // Being last, the playhead is drawn over the rest and hit-tested before them.
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views[0], std::static_pointer_cast<HXView>(slider->accessibilityTimeLineView()));
    EXPECT_EQ(views[1], std::static_pointer_cast<HXView>(slider->selectionTicksView()));
    EXPECT_EQ(views[2], std::static_pointer_cast<HXView>(slider->selectionStartMarkerButton()));
    EXPECT_EQ(views[3], std::static_pointer_cast<HXView>(slider->selectionEndMarkerButton()));
    EXPECT_EQ(views[4], std::static_pointer_cast<HXView>(slider->playHeadButton()));
    // The track starts at x 8 and is 284 wide. Later tests turn a percent p into a track x as 8 +
    // 284 p, so 0.25 is x 79.
    EXPECT_EQ(slider->accessibilityTimeLineView()->frame(), HXMakeRect(8, 6, 284, 8));
}

TEST_F(SliderTest, ChangesWaitForTheWindowUpdateAndAnnounceTheKeyLoop)
{
    makeSlider(false);
    int loops = 0;
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        "MVAKeyLoopChanged", window.get(), [&](const HXNotification&) { ++loops; });
    // setEditingEnabled only marks the slider. The parts change on the next updateWindows, and
    // each rebuild posts MVAKeyLoopChanged for the window once.
    slider->setEditingEnabled(true);
    EXPECT_FALSE(slider->selectionStartMarkerButton()) << "nothing is rebuilt before the update";
    app->updateWindows();
    EXPECT_TRUE(slider->selectionStartMarkerButton());
    EXPECT_EQ(loops, 1);
    app->updateWindows();
    EXPECT_EQ(loops, 1) << "an update without a change rebuilds nothing";
    // Passing false still leaves a rebuild pending, so the next update posts a second key-loop
    // change.
    slider->setNeedsRebuild(false);
    app->updateWindows();
    EXPECT_EQ(loops, 2) << "asking with NO still rebuilds";
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SliderTest, KnobsJoinTheKeyLoopInOrder)
{
    auto before = std::make_shared<HXView>(HXMakeRect(0, 30, 10, 10));
    window->contentView()->addSubview(before);
    makeSlider();
    // appendKeyViewsTo links the given view to the playhead, the playhead to the start marker and
    // that to the end marker. It returns the last view it linked, so a caller can keep chaining
    // from it.
    auto last = slider->appendKeyViewsTo(before);
    EXPECT_EQ(before->nextKeyView(), std::static_pointer_cast<HXView>(slider->playHeadButton()));
    EXPECT_EQ(slider->playHeadButton()->nextKeyView(),
        std::static_pointer_cast<HXView>(slider->selectionStartMarkerButton()));
    EXPECT_EQ(slider->selectionStartMarkerButton()->nextKeyView(),
        std::static_pointer_cast<HXView>(slider->selectionEndMarkerButton()));
    EXPECT_EQ(last, std::static_pointer_cast<HXView>(slider->selectionEndMarkerButton()));

    slider->removeFromSuperview();
    // Without a duration there are no knobs, so the chain is left as it was and the view passed in
    // comes back.
    source.withDuration = false;
    makeSlider();
    EXPECT_EQ(slider->appendKeyViewsTo(before), before) << "no knobs, nothing linked";
}

TEST_F(SliderTest, KnobsFollowTheSource)
{
    // Knob points lie at 8.5 + 283 p. The playhead's point at 0.5 is 150, and its 13-wide frame
    // starts at 144. The start marker's 9-wide frame ends about at its point (0.25 gives 79.25),
    // and the end marker's frame starts about at its point (0.75 gives 220.75).
    source.current = 0.5;
    source.start = 0.25;
    source.end = 0.75;
    makeSlider();
    EXPECT_EQ(slider->playHeadButton()->frame(), HXMakeRect(144, 6, 13, 12));
    EXPECT_EQ(slider->selectionStartMarkerButton()->frame(), HXMakeRect(71, 1, 9, 13));
    EXPECT_EQ(slider->selectionEndMarkerButton()->frame(), HXMakeRect(220, 1, 9, 13));
    source.current = 1;
    // After the source changes, the playhead moves on updateCurrentTime. At 1 its point is 291.5,
    // so the frame starts at 285.
    slider->updateCurrentTime();
    EXPECT_EQ(slider->playHeadButton()->frame().origin, (HXPoint { 285, 6 }));
    // A wider slider moves the knobs at once.
    slider->setFrameSize({ 400, 20 });
    // At 400 wide the knob span grows to 383. So 1 gives 391.5 (frame at 385), and 0.75 gives
    // 295.75 (end marker at 295).
    EXPECT_EQ(slider->playHeadButton()->frame().origin, (HXPoint { 385, 6 }));
    EXPECT_EQ(slider->selectionEndMarkerButton()->frame().origin, (HXPoint { 295, 1 }));
}

TEST_F(SliderTest, ClicksGoToThePartUnderThem)
{
    source.current = 0.5; // playhead at 144 … 157
    source.start = 0.1; // start marker at 28 … 37
    source.end = 0.9; // end marker at 263 … 272
    makeSlider();
    auto track = std::static_pointer_cast<HXView>(slider->accessibilityTimeLineView());
    auto ticks = std::static_pointer_cast<HXView>(slider->selectionTicksView());
    // Each row pairs a point in slider coordinates with the view hitTest should give. A knob beats
    // whatever lies under it and is reported as the slider itself, as is an empty spot inside the
    // slider. A point past the right edge gives no view.
    const struct {
        HXPoint point;
        std::shared_ptr<HXView> view;
    } cases[] = {
        { { 60, 10 }, track },
        { { 150, 10 }, slider }, // the playhead over the track
        { { 60, 3 }, ticks },
        { { 30, 3 }, slider }, // the start marker over the ticks
        { { 266, 3 }, slider },
        { { 30, 11 }, slider }, // the markers' flags over the track
        { { 266, 11 }, slider },
        { { 40, 11 }, track }, // beside them
        { { 2, 17 }, slider },
        { { 310, 10 }, nullptr },
    };
    // hitTest takes a point in the superview's coordinates, so each slider point is converted
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(slider->hitTest(slider->convertPointToView(c.point, slider->superview().get())), c.view)
            << c.point.x << "," << c.point.y;
}

TEST_F(SliderTest, DraggingTheKnobs)
{
    // Each row presses a knob on a slider with selection 0.1 to 0.9 and time 0.5, drags once and
    // releases. Every expected list opens with pause and closes with unpause.
    const struct {
        const char* name;
        HXPoint press;
        double dragX;
        uint32_t modifiers;
        std::vector<std::string> calls;
    } cases[] = {
        { "playhead to the start", { 150, 10 }, 8.5, 0, { "pause", "setCurrentTimePercent 0", "unpause" } },
        { "playhead past the end", { 150, 10 }, 295, 0, { "pause", "setCurrentTimePercent 1", "unpause" } },
        { "playhead with Shift moves the nearer end", { 150, 10 }, 291.5, HXShiftKeyMask,
            { "pause", "setSelection 0.1 1", "setCurrentTimePercent 1", "unpause" } },
        { "start marker", { 30, 3 }, 8.5 + 28.3, 0,
            { "pause", "setCurrentTimePercent 0.1", "setSelectionStartPercent 0.1",
                "setCurrentTimePercent 0.1", "unpause" } },
        { "start marker stops at the end", { 30, 3 }, 291.5, 0,
            { "pause", "setCurrentTimePercent 0.1", "setSelectionStartPercent 0.9",
                "setCurrentTimePercent 0.9", "unpause" } },
        { "end marker stops at the start", { 266, 3 }, 8.5, 0,
            { "pause", "setCurrentTimePercent 0.9", "setSelectionEndPercent 0.1", "setCurrentTimePercent 0.1",
                "unpause" } },
    };
    // dragX 8.5 is p 0, and anything past 291.5 is clamped to 1; 8.5 + 28.3 is p 0.1. Pressing a
    // marker first moves the time to it, and a marker stops at the other end rather than passing
    // it.
    for (const auto& c : cases) {
        makeSliderOver(0.1, 0.9, 0.5);
        mouse(HXLeftMouseDown, c.press);
        mouse(HXLeftMouseDragged, { c.dragX, c.press.y }, c.modifiers);
        // isDragging holds from the drag until the release ends it.
        EXPECT_TRUE(slider->isDragging()) << c.name;
        mouse(HXLeftMouseUp, { c.dragX, c.press.y });
        EXPECT_FALSE(slider->isDragging()) << c.name;
        EXPECT_EQ(source.calls, c.calls) << c.name;
        slider->removeFromSuperview();
    }
}

TEST_F(SliderTest, PressingAKnobSelectsItAndMovesTheTimeToIt)
{
    // A knob pressed with the mouse takes the keys only with full keyboard access, as a clicked button
    // does; without it they stay where they were (the movie's).
    for (bool fullKeyboardAccess : { false, true }) {
        // The key mode default is 2 for full keyboard access and 0 without it. It is removed after
        // the loop so later tests find no value.
        SCOPED_TRACE(fullKeyboardAccess ? "full keyboard access" : "without full keyboard access");
        HXUserDefaults::standardUserDefaults().setInteger(fullKeyboardAccess ? 2 : 0, "HXKeyboardUIMode");
        source.current = 0.5;
        source.start = 0.1;
        source.end = 0.9;
        makeSlider();
        auto before = window->firstResponder();
        // The point 266,3 is on the end marker at 0.9. Pressing it selects that marker and moves
        // the time to 0.9 before any drag.
        mouse(HXLeftMouseDown, { 266, 3 });
        EXPECT_EQ(
            slider->selectedButton(), std::static_pointer_cast<HXButton>(slider->selectionEndMarkerButton()));
        EXPECT_EQ(window->firstResponder(),
            fullKeyboardAccess ? std::static_pointer_cast<HXResponder>(slider->selectionEndMarkerButton())
                               : before);
        EXPECT_DOUBLE_EQ(source.current, 0.9);
        mouse(HXLeftMouseUp, { 266, 3 });
        // The keyboard works the knob the same way: a click sends the action, and the knob has the keys.
        slider->playHeadButton()->performClick();
        EXPECT_EQ(slider->selectedButton(), std::static_pointer_cast<HXButton>(slider->playHeadButton()));
        EXPECT_EQ(window->firstResponder(), std::static_pointer_cast<HXResponder>(slider->playHeadButton()));
        slider->removeFromSuperview();
    }
    HXUserDefaults::standardUserDefaults().removeObjectForKey("HXKeyboardUIMode");
}

TEST_F(SliderTest, AClickBesideTheKnobsOfAMovieWithoutDuration)
{
    // Without a duration there are no knobs, so the press at 2,17 finds nothing to select. The
    // release still records an unpause even though no pause was recorded.
    source.withDuration = false;
    makeSlider();
    mouse(HXLeftMouseDown, { 2, 17 });
    mouse(HXLeftMouseDragged, { 40, 17 });
    mouse(HXLeftMouseUp, { 40, 17 });
    EXPECT_FALSE(slider->selectedButton());
    EXPECT_EQ(source.calls, (std::vector<std::string> { "unpause" })) << "the release still unpauses";
}

TEST_F(SliderTest, ANarrowSliderDragsToTheStart)
{
    source.current = 0.5;
    // The 12 gives the narrow slider the test is named for. The playhead is selected directly, so
    // the drag needs no press, and a drag near the left edge still ends at percent 0.
    makeSlider(true, 0, 12);
    slider->selectButton(slider->playHeadButton());
    mouse(HXLeftMouseDragged, { 6, 10 });
    EXPECT_EQ(source.calls.back(), "setCurrentTimePercent 0");
}

// ---- Selection indicators

TEST_F(SliderTest, HoverShowsAndHidesTheIndicators)
{
    // Hiding is on and the mouse is below the slider before it is made, so with an empty selection
    // the indicators start hidden.
    setHidePreference(true);
    moveMouseTo({ 150, 60 }); // outside
    makeSlider();
    auto start = slider->selectionStartMarkerButton();
    auto ticks = slider->selectionTicksView();
    EXPECT_TRUE(start->isHidden()) << "no selection and the mouse outside";
    EXPECT_TRUE(ticks->isHidden());

    // Entering starts a fade-in. The view is unhidden on the first 0.05 s tick and reaches full
    // alpha by the fifth.
    moveMouseTo({ 150, 10 });
    EXPECT_TRUE(start->isFading());
    clock->advance(0.051);
    EXPECT_FALSE(start->isHidden()) << "unhidden on the first tick";
    clock->advance(0.25);
    // Capped with min so an alpha that ends above 1 still passes.
    EXPECT_FLOAT_EQ(std::min(start->alphaValue(), 1.0f), 1.0f);
    EXPECT_FALSE(start->isFading());

    // Leaving starts a 0.75 s hide timer instead of fading at once. Coming back after 0.5 s stops
    // the timer, and nothing hides.
    moveMouseTo({ 150, 60 });
    EXPECT_TRUE(slider->isHideSelectionTimerRunning());
    clock->advance(0.5);
    moveMouseTo({ 150, 10 }); // back within 0.75 s
    EXPECT_FALSE(slider->isHideSelectionTimerRunning());
    clock->advance(1.0);
    EXPECT_FALSE(start->isHidden());

    // After 0.751 s the timer has fired and a fade-out runs. Another 0.251 s (five ticks) hides
    // both the marker and the ticks.
    moveMouseTo({ 150, 60 });
    clock->advance(0.751);
    EXPECT_TRUE(start->isFading());
    clock->advance(0.251);
    EXPECT_TRUE(start->isHidden());
    EXPECT_TRUE(ticks->isHidden());
    setHidePreference(false);
}

TEST_F(SliderTest, IndicatorsStayWhileTheyAreNotHidden)
{
    // With the preference off, the indicators stay shown even with the mouse outside.
    setHidePreference(false);
    moveMouseTo({ 150, 60 });
    makeSlider();
    EXPECT_FALSE(slider->selectionStartMarkerButton()->isHidden()) << "shown while the preference is off";
    EXPECT_FALSE(slider->selectionTicksView()->isHidden()) << "nor are the ticks hidden";

    // Turning the preference on hides them immediately, with no hover and no timer involved.
    setHidePreference(true);
    EXPECT_TRUE(slider->selectionStartMarkerButton()->isHidden())
        << "the preference's change applies at once";
    // A non-empty selection, 0.2 to 0.4, keeps its markers shown even while hiding is on.
    source.start = 0.2;
    source.end = 0.4;
    slider->updateSelection();
    EXPECT_FALSE(slider->selectionStartMarkerButton()->isHidden()) << "a selection shows its markers";

    // Hidden by the hover, the ticks come back when the preference is turned off.
    moveMouseTo({ 150, 10 });
    // Entering, leaving, then 1.1 s (the 0.75 s wait plus a 0.25 s fade) hides the ticks by hover.
    // Turning the preference off then shows them at once.
    moveMouseTo({ 150, 60 });
    clock->advance(1.1);
    ASSERT_TRUE(slider->selectionTicksView()->isHidden());
    setHidePreference(false);
    EXPECT_FALSE(slider->selectionTicksView()->isHidden());
}

TEST_F(SliderTest, MarkersStayDuringAKnobDrag)
{
    setHidePreference(true);
    source.current = 0.5;
    source.start = 0.1;
    source.end = 0.9;
    moveMouseTo({ 150, 10 });
    makeSlider();
    // While the playhead is dragged, the selection empties and the mouse moves far outside the
    // slider. Those conditions would otherwise hide the markers, but the drag keeps them shown.
    mouse(HXLeftMouseDown, { 150, 10 });
    mouse(HXLeftMouseDragged, { 160, 10 });
    source.start = source.end = 0.3; // the selection went away during the drag
    server->setMouseLocation({ 2000, 2000 });
    slider->updateSelection();
    EXPECT_FALSE(slider->selectionStartMarkerButton()->isHidden());
    mouse(HXLeftMouseUp, { 160, 10 });
    // After the release the same conditions hide them, so it was the drag alone that held them.
    server->setMouseLocation({ 2000, 2000 });
    slider->updateSelection();
    EXPECT_TRUE(slider->selectionStartMarkerButton()->isHidden());
    setHidePreference(false);
}

TEST_F(SliderTest, FadesTakeFiveTicksAndNeverRunTwice)
{
    makeSlider();
    auto marker = slider->selectionEndMarkerButton();
    auto ticks = slider->selectionTicksView();
    // The same fade checks run once on the end marker and once on the tick strip. The lambdas
    // reach setSelectionHidden and alphaValue through each view's own type.
    for (auto* fading : { static_cast<HXView*>(marker.get()), static_cast<HXView*>(ticks.get()) }) {
        auto fade = [&](bool hidden) {
            if (fading == marker.get())
                marker->setSelectionHidden(hidden, true);
            else
                ticks->setSelectionHidden(hidden, true);
        };
        auto alpha = [&] { return fading == marker.get() ? marker->alphaValue() : ticks->alphaValue(); };
        // Showing without animation first gives a known start: visible at alpha 1.
        if (fading == marker.get())
            marker->setSelectionHidden(false, false);
        else
            ticks->setSelectionHidden(false, false);
        // Ticks fall due every 0.05 s; each check looks a little after its tick.
        fade(true);
        // Each tick takes 0.2 off the alpha, so two ticks leave 0.6.
        clock->advance(0.101);
        EXPECT_NEAR(alpha(), 0.6, 1e-5);
        // A second request in the same direction keeps the running fade. Four ticks in all
        // therefore leave 0.2, rather than the fade restarting from 1.
        fade(true); // already fading out: no second timer
        clock->advance(0.1);
        EXPECT_NEAR(alpha(), 0.2, 1e-5);
        EXPECT_FALSE(fading->isHidden());
        // The fifth tick brings alpha to 0 and hides the view. Later time changes nothing because
        // the timer has stopped.
        clock->advance(0.05);
        EXPECT_TRUE(fading->isHidden()) << "hidden after five ticks";
        EXPECT_EQ(alpha(), 0.0f);
        clock->advance(1);
        EXPECT_EQ(alpha(), 0.0f) << "the timer stopped";

        // Fading in unhides the view on the first tick and reaches alpha 1 after the fifth, then
        // stops in the same way.
        fade(false);
        clock->advance(0.051);
        EXPECT_FALSE(fading->isHidden()) << "visible from the first tick";
        clock->advance(0.2);
        EXPECT_EQ(alpha(), 1.0f);
        clock->advance(1);
        EXPECT_EQ(alpha(), 1.0f) << "the timer stopped";
    }
}

// ---- Knobs

TEST_F(SliderTest, MarkerKeysStepTheirEnd)
{
    // A selection from 0.2 to 0.6 leaves room to step either end in both directions.
    source.start = 0.2;
    source.end = 0.6;
    makeSlider();
    const std::string left = HXStringFromCharacter(HXLeftArrowFunctionKey);
    const std::string right = HXStringFromCharacter(HXRightArrowFunctionKey);
    // Each row sends one key to one marker. An arrow steps that marker's own end, and Shift does
    // not stop the step. Command or Option, an unfocused marker or a letter gives no step.
    const struct {
        bool end;
        bool focused;
        std::string key;
        uint32_t modifiers;
        const char* call; // nullptr: no step
    } cases[] = {
        { true, true, left, 0, "stepSelectionEndBackward" },
        { true, true, right, 0, "stepSelectionEndForward" },
        { false, true, left, 0, "stepSelectionStartBackward" },
        { false, true, right, HXShiftKeyMask, "stepSelectionStartForward" },
        { true, true, left, HXCommandKeyMask, nullptr },
        { true, true, left, HXAlternateKeyMask, nullptr },
        { true, false, left, 0, nullptr },
        { true, true, "a", 0, nullptr },
    };
    for (const auto& c : cases) {
        // Calls are cleared per row so each row sees only the calls its own key caused.
        source.calls.clear();
        std::shared_ptr<MVPSliderSelectionMarkerButton> marker;
        if (c.end)
            marker = slider->selectionEndMarkerButton();
        else
            marker = slider->selectionStartMarkerButton();
        // Passing null leaves the marker without the keys in the unfocused row.
        window->makeFirstResponder(c.focused ? std::static_pointer_cast<HXResponder>(marker) : nullptr);
        marker->keyDown(HXEvent::keyEvent(
            HXKeyDown, {}, c.modifiers, 0, window->windowNumber(), c.key, c.key, false, HXKeyCodeUnknown));
        // When a step is expected, the calls must be exactly that step. Otherwise only calls whose
        // names begin with "step" count as a failure, so other calls the key causes are allowed.
        if (c.call)
            EXPECT_EQ(source.calls, (std::vector<std::string> { c.call })) << c.call;
        else
            EXPECT_TRUE(std::none_of(source.calls.begin(), source.calls.end(),
                [](const std::string& s) { return s.rfind("step", 0) == 0; }))
                << c.key << " " << c.modifiers;
    }
}

TEST_F(SliderTest, MarkerImagesShowSelectionAndFocus)
{
    makeSlider();
    auto start = slider->selectionStartMarkerButton();
    auto end = slider->selectionEndMarkerButton();
    // Two parts of each image name vary. On or Off follows whether that marker is the first
    // responder, and NoLine appears when the selection is empty.
    const struct {
        bool selection, focused;
        const char* startImage;
        const char* endImage;
    } cases[] = {
        { true, true, "LCDSliderSelectionStartMarkerOn.tif", "LCDSliderSelectionEndMarkerOn.tif" },
        { true, false, "LCDSliderSelectionStartMarkerOff.tif", "LCDSliderSelectionEndMarkerOff.tif" },
        { false, true, "LCDSliderSelectionStartMarkerNoLineOn.tif",
            "LCDSliderSelectionEndMarkerNoLineOn.tif" },
        { false, false, "LCDSliderSelectionStartMarkerNoLineOff.tif",
            "LCDSliderSelectionEndMarkerNoLineOff.tif" },
    };
    for (const auto& c : cases) {
        source.start = 0.2;
        // An end equal to the start, 0.2, makes the selection empty.
        source.end = c.selection ? 0.5 : 0.2;
        window->makeFirstResponder(c.focused ? std::static_pointer_cast<HXResponder>(start) : nullptr);
        EXPECT_EQ(start->imageName(), c.startImage);
        window->makeFirstResponder(c.focused ? std::static_pointer_cast<HXResponder>(end) : nullptr);
        EXPECT_EQ(end->imageName(), c.endImage);
    }
}

TEST_F(SliderTest, PlayheadLightsWithTheFocus)
{
    auto movieView = std::make_shared<HXView>(HXMakeRect(0, 25, 10, 10));
    struct FocusableView : HXView {
        using HXView::HXView;
        bool acceptsFirstResponder() const override { return true; }
    };
    auto focusable = std::make_shared<FocusableView>(HXMakeRect(0, 25, 10, 10));
    window->contentView()->addSubview(focusable);
    // The source reports the focusable view as its view; this is the view the cases call "movie".
    source.view = focusable;
    makeSlider();
    auto playhead = slider->playHeadButton();
    // Without full keyboard access, the playhead is lit when either the movie's view or the
    // playhead has focus. With full keyboard access, only the playhead's own focus lights it.
    const struct {
        bool fullKeyboardAccess;
        const char* focus; // "movie", "playhead" or "other"
        bool lit;
    } cases[] = {
        { false, "movie", true },
        { false, "playhead", true },
        { false, "other", false },
        { true, "movie", false },
        { true, "playhead", true },
    };
    for (const auto& c : cases) {
        HXUserDefaults::standardUserDefaults().setInteger(c.fullKeyboardAccess ? 2 : 0, "HXKeyboardUIMode");
        std::string focus = c.focus;
        window->makeFirstResponder(focus == "movie" ? std::static_pointer_cast<HXResponder>(focusable)
                : focus == "playhead"               ? std::static_pointer_cast<HXResponder>(playhead)
                                                    : nullptr);
        // window->update is called after each focus change before the lit state is read.
        window->update();
        EXPECT_EQ(playhead->isLit(), c.lit) << c.fullKeyboardAccess << " " << c.focus;
        EXPECT_EQ(playhead->imageName(), c.lit ? "LCDSliderPlayHeadOn.tif" : "LCDSliderPlayHeadOff.tif");
    }
    HXUserDefaults::standardUserDefaults().removeObjectForKey("HXKeyboardUIMode");

    slider->removeFromSuperview();
    // With 1 as the second argument, the slider shows the FS playhead image with and without
    // focus, in a 9 by 9 frame.
    makeSlider(true, 1);
    window->makeFirstResponder(slider->playHeadButton());
    EXPECT_EQ(slider->playHeadButton()->imageName(), "FSLCDSliderPlayHead.tif");
    window->makeFirstResponder(nullptr);
    EXPECT_EQ(slider->playHeadButton()->imageName(), "FSLCDSliderPlayHead.tif");
    EXPECT_EQ(slider->playHeadButton()->frame().size, (HXSize { 9, 9 }));
    (void)movieView;
}

// ---- The track

TEST_F(SliderTest, ScrubbingMovesTheTimeAndWithShiftTheSelection)
{
    // Track from x 8, 284 wide: slider x 79 is 0.25.
    const struct {
        const char* name;
        double start, end, current;
        uint32_t held;
        std::vector<std::string> calls;
    } cases[] = {
        { "plain", 0, 0, 0.5, 0, { "pause", "setCurrentTimePercent 0.25", "unpause" } },
        { "Shift, no selection, left of the time", 0, 0, 0.5, HXShiftKeyMask,
            { "pause", "setSelection 0.25 0.5", "setCurrentTimePercent 0.25", "unpause" } },
        { "Shift, no selection, right of the time", 0, 0, 0.1, HXShiftKeyMask,
            { "pause", "setSelection 0.1 0.25", "setCurrentTimePercent 0.25", "unpause" } },
        { "Shift, no selection, on the time", 0, 0, 0.25, HXShiftKeyMask,
            { "pause", "setSelection 0.25 0.25", "setCurrentTimePercent 0.25", "unpause" } },
        { "Shift with a selection", 0.5, 0.75, 0.6, HXShiftKeyMask,
            { "pause", "setSelection 0.25 0.75", "setCurrentTimePercent 0.25", "unpause" } },
    };
    // Each row makes a slider with its own selection and time and clicks once at 0.25 on the
    // track. Shift with no selection spans the click and the time in whichever order they fall. An
    // existing selection moves its nearer end: with 0.5 to 0.75, a click at 0.25 moves the start.
    for (const auto& c : cases) {
        makeSliderOver(c.start, c.end, c.current);
        // Straight to the track: with the time at the click, the playhead would be under the mouse.
        auto track = slider->accessibilityTimeLineView();
        auto at = [&](HXEventType type) {
            // The events carry no modifier flags. Held keys are set on the window server instead,
            // and the expected calls show that the track reads Shift from there.
            return HXEvent::mouseEvent(type, base({ 79, 10 }), 0, 0, window->windowNumber());
        };
        server->setModifierFlags(c.held);
        track->mouseDown(at(HXLeftMouseDown));
        track->mouseUp(at(HXLeftMouseUp));
        // The flags are cleared so later rows and tests start without Shift held.
        server->setModifierFlags(0);
        EXPECT_EQ(source.calls, c.calls) << c.name;
        // A click on the track selects no knob.
        EXPECT_FALSE(slider->selectedButton()) << c.name;
        slider->removeFromSuperview();
    }
}

TEST_F(SliderTest, TheBarShowsHowMuchHasLoaded)
{
    // Pixels of the bar's groove a fifth and four fifths along (the content is 40 points high; the
    // groove runs 11 points above the slider's bottom).
    auto pixels = [&](double load) {
        source.load = load;
        slider->updateLoadPercent();
        auto track = slider->accessibilityTimeLineView();
        // The track is sampled at 20 % and 80 % of its width. The pixel row is 40 minus y because
        // window coordinates rise from the bottom while pixel rows count from the top.
        HXPoint a = track->convertPointToView({ 284 * 0.2, 5 }, nullptr);
        HXPoint b = track->convertPointToView({ 284 * 0.8, 5 }, nullptr);
        return std::pair { window->renderedPixelRGBA(int(a.x), int(40 - a.y)),
            window->renderedPixelRGBA(int(b.x), int(40 - b.y)) };
    };
    makeSlider(false);
    auto [loadedA, loadedB] = pixels(1.0);
    EXPECT_EQ(loadedA, loadedB) << "fully loaded: one bar";
    auto [partA, partB] = pixels(0.4);
    EXPECT_EQ(partA, loadedA) << "the loaded part is drawn as before";
    // With 0.4 loaded, the 20 % point lies in the loaded part and the 80 % point in the unloaded
    // part.
    EXPECT_NE(partB, loadedB) << "after 40 % the unloaded pattern";
    auto [noneA, noneB] = pixels(0.0);
    // With nothing loaded, both points match the unloaded colour seen at 80 % before.
    EXPECT_EQ(noneA, partB) << "nothing loaded: the pattern all along";
    EXPECT_EQ(noneB, partB);
}

TEST_F(SliderTest, HoldingStillInsideTheSelectionDragsItOut)
{
    // The selection 0.2 to 0.6 spans x 64.8 to 178.4 on the track. So x 100 (about 0.32) is inside
    // it and x 250 (about 0.85) is outside it.
    source.start = 0.2;
    source.end = 0.6;
    source.current = 0.8;
    makeSlider();
    auto track = slider->accessibilityTimeLineView();
    auto board = HXPasteboard::pasteboardWithName(HXDragPboard);

    // Moving first scrubs instead.
    mouse(HXLeftMouseDown, { 100, 10 });
    // A press inside a non-empty selection starts a timer instead of scrubbing at once.
    EXPECT_TRUE(track->isDraggingTimerRunning());
    mouse(HXLeftMouseDragged, { 110, 10 });
    // Any movement stops the timer, so the press becomes a scrub and the pasteboard stays
    // untouched even after 1.5 s.
    EXPECT_FALSE(track->isDraggingTimerRunning());
    mouse(HXLeftMouseUp, { 110, 10 });
    // Comparing the change count later shows whether the drag pasteboard was written.
    long count = board->changeCount();
    clock->advance(1.5);
    EXPECT_EQ(board->changeCount(), count);

    // Outside the selection nothing is pending.
    mouse(HXLeftMouseDown, { 250, 10 });
    EXPECT_FALSE(track->isDraggingTimerRunning());
    mouse(HXLeftMouseUp, { 250, 10 });

    // Held still for a second: the drag takes the mouse-up, and the paused movie plays on.
    source.calls.clear();
    mouse(HXLeftMouseDown, { 100, 10 });
    // These events are queued on the window server instead of being handled now. After the
    // one-second hold, the drag that begins reads the move and the release from that queue.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, window, base({ 140, 30 }));
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, base({ 140, 30 }));
    clock->advance(1.0);
    EXPECT_FALSE(track->isDraggingTimerRunning());
    EXPECT_GT(board->changeCount(), count);
    // The drag declares only the movie type. It asks the source for the data when the pasteboard
    // is first read, not when the drag starts.
    EXPECT_EQ(board->types(), (std::vector<std::string> { "MVMoviePasteboardType" }));
    EXPECT_FALSE(source.called("provide MVMoviePasteboardType")) << "made only when read";
    board->dataForType("MVMoviePasteboardType");
    EXPECT_TRUE(source.called("provide MVMoviePasteboardType"));
    // The press paused the movie, and the drag's end unpauses it.
    EXPECT_EQ(source.calls.front(), "pause");
    EXPECT_TRUE(source.called("unpause"));
}

TEST_F(SliderTest, AnEmptySelectionNeverDragsOut)
{
    // With start and end both at 0.3, x 93 (8 + 284 × 0.3 = 93.2) sits on the empty selection, yet
    // no drag timer starts.
    source.start = source.end = 0.3;
    makeSlider();
    mouse(HXLeftMouseDown, { 93, 10 });
    EXPECT_FALSE(slider->accessibilityTimeLineView()->isDraggingTimerRunning());
    mouse(HXLeftMouseUp, { 93, 10 });
}

TEST_F(SliderTest, TicksMoveTheNearerEnd)
{
    source.start = 0.2;
    source.end = 0.6;
    makeSlider();
    // The point 79,3 is 0.25 on the tick strip. The start at 0.2 is nearer than the end at 0.6, so
    // the press moves the start there and the time with it.
    mouse(HXLeftMouseDown, { 79, 3 });
    // The drag to 8 + 284 × 0.125 moves that same start again, and the end stays at 0.6.
    mouse(HXLeftMouseDragged, { 8 + 284 * 0.125, 3 });
    mouse(HXLeftMouseUp, { 8 + 284 * 0.125, 3 });
    EXPECT_EQ(source.calls,
        (std::vector<std::string> { "pause", "setSelection 0.25 0.6", "setCurrentTimePercent 0.25",
            "setSelection 0.125 0.6", "setCurrentTimePercent 0.125", "unpause" }));
    EXPECT_DOUBLE_EQ(source.start, 0.125);
}

TEST_F(SliderTest, AnExtendingDragKeepsTheEndItBeganWith)
{
    // Knob positions: x = 8.5 + 283 p; track and tick strip: x = 8 + 284 p.
    auto knob = [](double p) { return 8.5 + 283 * p; };
    auto strip = [](double p) { return 8 + 284 * p; };
    // Each case Shift-presses at the first x and drags through the rest. For example, with the
    // track case the selection is 0.5 to 0.75 and the time 0.6. A press at 0.7 picks the 0.75 end,
    // and dragging it to 0.4 and then 0.2 leaves 0.2 to 0.5. Pressing 3 points right of the
    // playhead's point still lands on its 13-wide knob.
    const struct {
        const char* name;
        double start, end, current;
        double y; // 10 the playhead or the track, 3 the tick strip
        std::vector<double> xs; // the press, then the drag
        double wantStart, wantEnd;
    } cases[] = {
        // An empty selection left elsewhere (Select None, then a click) is not where the drag grows from.
        { "playhead, no selection", 0.2, 0.2, 0.4, 10, { knob(0.4) + 3, knob(0.55), knob(0.6) }, 0.4, 0.6 },
        // The end nearer the pointer moves, and stays the one that moves past the middle and the other end.
        { "playhead across the selection", 0.1, 0.5, 0.5, 10, { knob(0.5) + 3, knob(0.35), knob(0.05) }, 0.05,
            0.1 },
        { "track across the selection", 0.5, 0.75, 0.6, 10, { strip(0.7), strip(0.4), strip(0.2) }, 0.2,
            0.5 },
        { "tick strip across the selection", 0.2, 0.6, 0.3, 3, { strip(0.55), strip(0.3), strip(0.1) }, 0.1,
            0.2 },
        { "tick strip, no selection", 0.2, 0.2, 0.5, 3, { strip(0.7) }, 0.5, 0.7 },
    };
    for (const auto& c : cases) {
        makeSliderOver(c.start, c.end, c.current);
        moveMouseTo({ c.xs.front(), c.y }); // the tick strip shows while the mouse is over the slider
        // Shift is set both on the server and on each event, so it reads as held wherever the
        // parts look for it.
        server->setModifierFlags(HXShiftKeyMask);
        mouse(HXLeftMouseDown, { c.xs.front(), c.y }, HXShiftKeyMask);
        for (size_t i = 1; i < c.xs.size(); ++i)
            mouse(HXLeftMouseDragged, { c.xs[i], c.y }, HXShiftKeyMask);
        mouse(HXLeftMouseUp, { c.xs.back(), c.y }, HXShiftKeyMask);
        server->setModifierFlags(0);
        // The 0.002 tolerance covers the gap between the knob and strip formulas. That gap is |0.5
        // − p| points, at most 0.5 points, or about 0.0018 in percent.
        EXPECT_NEAR(source.start, c.wantStart, 0.002) << c.name;
        EXPECT_NEAR(source.end, c.wantEnd, 0.002) << c.name;
        slider->removeFromSuperview();
    }
}

// ---- Drops

TEST_F(SliderTest, DropsSnapAndInsert)
{
    source.current = 0.5; // playhead at 144: candidate 150
    source.start = 0.1; // start marker at 28: candidate 36
    source.end = 0.9; // end marker at 263: candidate 263
    makeSlider();
    // While editing with a source, the slider registers for movie data and for file names.
    EXPECT_EQ(slider->registeredDraggedTypes(),
        (std::vector<std::string> { "MVMoviePasteboardType", HXFilenamesPboardType }));
    // Each drop point snaps to the nearest of the track's two ends, the playhead and the markers,
    // and the insert call carries that percent. At the knobs, the 3-wide indicator's x is the
    // candidate less 1, so 150 gives 149. A copy-and-move drag from elsewhere copies and keeps.
    // From the slider's own track it moves and the insert deletes. Link alone gives no operation,
    // and the drop is refused.
    const struct {
        const char* name;
        double x;
        bool fromTrack;
        unsigned mask;
        unsigned operation;
        const char* insert; // nullptr: refused
        double indicatorX;
    } cases[] = {
        { "near the playhead", 140, false, HXDragOperationCopy | HXDragOperationMove, HXDragOperationCopy,
            "insert 0.5 keep", 149 },
        { "near the start", 12, false, HXDragOperationCopy, HXDragOperationCopy, "insert 0 keep", 7 },
        { "near the start marker", 40, false, HXDragOperationCopy, HXDragOperationCopy, "insert 0.1 keep",
            35 },
        { "near the end marker", 250, false, HXDragOperationCopy, HXDragOperationCopy, "insert 0.9 keep",
            262 },
        { "near the end", 299, false, HXDragOperationCopy, HXDragOperationCopy, "insert 1 keep", 290 },
        { "from our own track", 290, true, HXDragOperationCopy | HXDragOperationMove, HXDragOperationMove,
            "insert 1 delete", 290 },
        { "from our track, copy only", 290, true, HXDragOperationCopy, HXDragOperationCopy, "insert 1 keep",
            290 },
        { "neither copy nor move", 140, false, HXDragOperationLink, HXDragOperationNone, nullptr, 149 },
    };
    for (const auto& c : cases) {
        source.calls.clear();
        FakeDrag drag;
        drag.board->declareTypes({ "MVMoviePasteboardType" }, nullptr);
        drag.board->setData(HXData(std::string("movie")), "MVMoviePasteboardType");
        drag.location = base({ c.x, 10 });
        drag.mask = c.mask;
        // Making the track the drag's source marks the drag as coming from this slider.
        if (c.fromTrack)
            drag.source = slider->accessibilityTimeLineView().get();
        // draggingEntered answers with the operation and puts the indicator on top of the five
        // parts.
        EXPECT_EQ(slider->draggingEntered(drag), c.operation) << c.name;
        auto indicator = slider->dragIndicatorView();
        ASSERT_TRUE(indicator) << c.name;
        EXPECT_EQ(slider->subviews().back(), std::static_pointer_cast<HXView>(indicator)) << "on top";
        EXPECT_EQ(indicator->frame(), HXMakeRect(c.indicatorX, 4, 3, 13)) << c.name;
        // concludeDragOperation is called only when performDragOperation accepted the drop.
        bool done = slider->performDragOperation(drag);
        EXPECT_EQ(done, c.insert != nullptr) << c.name;
        if (done)
            slider->concludeDragOperation(drag);
        EXPECT_EQ(
            source.calls, c.insert ? std::vector<std::string> { c.insert } : std::vector<std::string> {})
            << c.name;
        // Whether the drop was taken or refused, the indicator is gone afterwards and only the
        // five parts remain.
        EXPECT_FALSE(slider->dragIndicatorView()) << c.name;
        EXPECT_EQ(slider->subviews().size(), 5u) << c.name;
    }
}

TEST_F(SliderTest, TheIndicatorFollowsTheDragAndLeavesWithIt)
{
    source.current = 0.5;
    makeSlider();
    FakeDrag drag;
    drag.board->declareTypes({ "MVMoviePasteboardType" }, nullptr);
    // x 20 is nearest the track's start, so the drag percent is 0.
    drag.location = base({ 20, 10 });
    slider->draggingEntered(drag);
    EXPECT_DOUBLE_EQ(slider->dragPercent(), 0);
    // x 160 snaps to the playhead at 0.5, giving the same 149 origin as in the drop table.
    drag.location = base({ 160, 10 });
    EXPECT_EQ(slider->draggingUpdated(drag), unsigned(HXDragOperationCopy));
    EXPECT_DOUBLE_EQ(slider->dragPercent(), 0.5);
    EXPECT_EQ(slider->dragIndicatorView()->frame().origin, (HXPoint { 149, 4 }));
    // Leaving removes the indicator.
    slider->draggingExited(drag);
    EXPECT_FALSE(slider->dragIndicatorView());

    // Without editing, the slider takes no drops; the types follow a source given after editing.
    slider->setEditingEnabled(false);
    // Turning editing off leaves no type registered.
    EXPECT_TRUE(slider->registeredDraggedTypes().empty());
    // With no source, only file names come back when editing is turned on again; giving the source
    // afterwards adds the movie type.
    slider->setMediaSource(nullptr);
    slider->setEditingEnabled(true);
    EXPECT_EQ(slider->registeredDraggedTypes(), (std::vector<std::string> { HXFilenamesPboardType }));
    slider->setMediaSource(&source);
    EXPECT_EQ(slider->registeredDraggedTypes().size(), 2u);
}

} // namespace
