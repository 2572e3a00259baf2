// Sliders of the player: snapping onto tick marks, the picture slider's knob and its dead ends, the
// titled controls' accessibility, and the shuttle slider that springs back and shuttles its movie.
#include "controls_fixture.h"

#include "document/movie_additions.h"
#include "platform/drawing/image.h"
#include "platform/winkit/accessibility.h"
#include "player/controls/accessibility_titled_text_field.h"
#include "player/controls/detent_slider.h"
#include "player/controls/hud_image_slider.h"
#include "player/controls/image_pop_up_button.h"
#include "player/controls/image_slider.h"
#include "player/controls/movie_jog_shuttle.h"
#include "player/controls/movie_jog_shuttle_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

using namespace controls_test;

namespace {

// A detent cell whose knob is a tenth of its track.
class TenthKnobCell : public MVPDetentSliderCell {
public:
    // Makes the knob a tenth of the track width (a 200-point track gives 20), so the snapping
    // cases rest on a known knob size.
    double knobThickness() const override { return trackRect().size.width / 10; }
};

// A 200 × 20 detent slider built on that cell.
class TenthKnobSlider : public MVPDetentSlider {
public:
    TenthKnobSlider()
        : MVPDetentSlider(std::make_shared<TenthKnobCell>(), HXMakeRect(0, 0, 200, 20))
    {
    }
};

class SlidersTest : public ControlsTest { };

} // namespace

// Each case makes a fresh slider with five ticks, sets a value and snaps. With a 0…1 range the
// ticks sit at 0, 0.25, 0.5, 0.75 and 1.
TEST_F(SlidersTest, ValuesNearATickSnapOntoIt)
{
    struct Case {
        const char* name;
        bool detent;
        // A value of 0 or more means that only the detent at that value is used, set through
        // setDetentAtValue.
        float onlyAt; // < 0: every tick
        double value;
        double after;
    };
    // 0.27 and 0.21 lie 0.02 and 0.04 from the tick at 0.25 and snap, while 0.19 is 0.06 away and
    // stays. With a detent only at 0.5, 0.27 stays and 0.53 snaps to 0.5.
    const Case cases[] = {
        { "near a tick", true, -1, 0.27, 0.25 },
        { "just inside", true, -1, 0.21, 0.25 },
        { "too far", true, -1, 0.19, 0.19 },
        { "near the end", true, -1, 0.97, 1.0 },
        { "detent off", false, -1, 0.27, 0.27 },
        { "only at 0.5: another tick", true, 0.5f, 0.27, 0.27 },
        { "only at 0.5: that tick", true, 0.5f, 0.53, 0.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto slider = std::make_shared<TenthKnobSlider>();
        window->contentView()->addSubview(slider);
        slider->setNumberOfTickMarks(5);
        slider->setHasDetent(c.detent);
        if (c.onlyAt >= 0)
            slider->setDetentAtValue(c.onlyAt);
        // knobThickness reads trackRect, which comes from the cell frame, so the frame is set
        // before snapping.
        slider->sliderCell()->setCellFrame(slider->bounds());
        slider->setDoubleValue(c.value);
        // snapToDetent moves the slider's value itself; its result, used below, tells whether it
        // snapped.
        slider->detentCell()->snapToDetent(slider.get());
        EXPECT_NEAR(slider->doubleValue(), c.after, 1e-9);
        // Removed so that each case starts in a window with no earlier slider.
        slider->removeFromSuperview();
    }
    // A circular slider never snaps.
    auto circular = std::make_shared<TenthKnobSlider>();
    circular->setNumberOfTickMarks(5);
    circular->sliderCell()->setSliderType(HXCircularSlider);
    circular->sliderCell()->setCellFrame(circular->bounds());
    circular->setDoubleValue(0.27);
    // A circular slider reports no snap, even at 0.27 beside a tick.
    EXPECT_FALSE(circular->detentCell()->snapToDetent(circular.get()));
}

// Covers a plain 0…1 slider with a detent at 0.5, and the speed slider with range 2…8, seven ticks
// (one per whole number) and a detent at 4.
TEST_F(SlidersTest, APressOrADragNearTheDetentLandsOnIt)
{
    // The plain detent slider, and the heads-up speed slider of the A/V panel (½× … 3×, normal at 4).
    struct Case {
        const char* name;
        std::shared_ptr<MVPDetentSlider> slider;
        double minValue, maxValue, detent;
        int ticks;
        bool press; // a click beside the knob, else a drag
    };
    auto speed = [] { return std::make_shared<HUDImageSlider>(HXMakeRect(0, 0, 150, 20)); };
    const Case cases[] = {
        { "drag", std::make_shared<TenthKnobSlider>(), 0, 1, 0.5, 3, false },
        { "click", std::make_shared<TenthKnobSlider>(), 0, 1, 0.5, 3, true },
        { "speed slider, drag", speed(), 2, 8, 4, 7, false },
        { "speed slider, click", speed(), 2, 8, 4, 7, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& slider = c.slider;
        window->contentView()->addSubview(slider);
        slider->setMinValue(c.minValue);
        slider->setMaxValue(c.maxValue);
        slider->setNumberOfTickMarks(c.ticks);
        slider->setDetentAtValue(float(c.detent));
        slider->sliderCell()->setCellFrame(slider->bounds());
        // Two points right of where the knob sits at the detent, pressed with the knob far away.
        slider->setDoubleValue(c.detent);
        // The knob is first put at the detent to find its centre, then the value goes to the
        // minimum. The press or drag therefore lands two points from where the knob would be at
        // the detent, and far from where it is.
        double x = HXMidX(slider->sliderCell()->knobRectFlipped(slider->isFlipped())) + 2;
        slider->setDoubleValue(c.minValue);
        // startTrackingAt stands for a click beside the knob; continueTracking with an empty last
        // point stands for a drag passing through x.
        if (c.press)
            slider->cell()->startTrackingAt({ x, 10 }, *slider);
        else
            slider->cell()->continueTracking({}, { x, 10 }, *slider);
        EXPECT_DOUBLE_EQ(slider->doubleValue(), c.detent);
        // Ends tracking with the mouse up, so the cell leaves its tracking state before the slider
        // is removed.
        slider->cell()->stopTracking({ x, 10 }, { x, 10 }, *slider, true);
        slider->removeFromSuperview();
    }
}

TEST_F(SlidersTest, ThePictureSliderPlacesItsKnobBetweenItsInsets)
{
    // A 54 × 13 slider with a 7 × 7 knob; the cases below test what setOffset(13, 2, 0, 0) does.
    auto slider = std::make_shared<ImageSlider>(HXMakeRect(10, 10, 54, 13));
    window->contentView()->addSubview(slider);
    slider->setKnobImage(HXImage::initWithSize({ 7, 7 }));
    slider->setOffset(13, 2, 0, 0);
    struct Case {
        double value;
        HXRect knob;
    };
    // The cases fit insets of 13 and 2 at the two ends: travel = 54 − 13 − 2 − 7 = 32, so 0.5 puts
    // the knob at 13 + 16 = 29. A y of 3 centres the 7-high knob in 13: (13 − 7) / 2.
    const Case cases[] = {
        { 0, HXMakeRect(13, 3, 7, 7) },
        { 1, HXMakeRect(13 + 32, 3, 7, 7) },
        { 0.5, HXMakeRect(13 + 16, 3, 7, 7) },
    };
    for (const auto& c : cases) {
        slider->setDoubleValue(c.value);
        EXPECT_EQ(slider->imageSliderCell()->knobRectFlipped(false), c.knob) << c.value;
    }
    // An empty range keeps the knob at the start.
    slider->setMaxValue(0);
    // With a maximum of 0 the range is empty, and the knob stays at the left inset, x 13.
    EXPECT_EQ(slider->imageSliderCell()->knobRectFlipped(false).origin.x, 13);
}

TEST_F(SlidersTest, PressesOnThePictureSlidersInsetsAreIgnored)
{
    auto slider = std::make_shared<ImageSlider>(HXMakeRect(10, 10, 54, 13));
    window->contentView()->addSubview(slider);
    slider->setKnobImage(HXImage::initWithSize({ 7, 7 }));
    slider->setKnobAlternateImage(HXImage::initWithSize({ 8, 8 }));
    slider->setOffset(13, 2, 0, 0);
    slider->setDoubleValue(0.5);
    // Turns a slider-local x at y 6 into window coordinates for drag.
    auto at = [&](double x) { return slider->convertPointToView({ x, 6 }, nullptr); };
    struct Case {
        double x;
        bool moves;
    };
    // 5 and 12.5 fall in the 13-point left inset and 53 lies beyond 54 − 2 = 52 on the right, so
    // these presses are ignored. 15 and 50 are on the track and move the value off 0.5.
    for (auto c : { Case { 5, false }, Case { 12.5, false }, Case { 53, false }, Case { 15, true },
             Case { 50, true } }) {
        slider->setDoubleValue(0.5);
        // A drag with no further points is a press and a release at one place.
        drag(at(c.x), {});
        EXPECT_EQ(slider->doubleValue() != 0.5, c.moves) << c.x;
        // Tracking must be over after every case, whether the press was ignored or not.
        EXPECT_FALSE(slider->imageSliderCell()->isMouseTracking());
    }
    // While the knob is dragged it shows its alternate picture.
    EXPECT_TRUE(slider->imageSliderCell()->startTrackingAt({ 30, 6 }, *slider));
    // Starting tracking by hand at x 30, on the track, returns true and switches the knob picture
    // until stopTracking.
    EXPECT_EQ(slider->imageSliderCell()->currentKnobImage(), slider->knobAlternateImage());
    slider->imageSliderCell()->stopTracking({ 30, 6 }, { 30, 6 }, *slider, true);
    EXPECT_EQ(slider->imageSliderCell()->currentKnobImage(), slider->knobImage());
}

TEST_F(SlidersTest, ThePictureSliderLooksActiveInTheKeyWindowOrWhenTold)
{
    auto slider = std::make_shared<ImageSlider>(HXMakeRect(10, 10, 54, 13));
    window->contentView()->addSubview(slider);
    auto bar = HXImage::initWithSize({ 50, 5 }), disabledBar = HXImage::initWithSize({ 50, 4 });
    slider->setBarImage(bar);
    slider->setBarDisabledImage(disabledBar);
    auto cell = slider->imageSliderCell();
    // The fixture's window must be key for the active bar picture to show.
    ASSERT_TRUE(window->isKeyWindow());
    EXPECT_EQ(cell->currentBarImage(), bar);
    slider->setEnabled(false);
    // A disabled slider shows the disabled bar.
    EXPECT_EQ(cell->currentBarImage(), disabledBar);
    slider->setEnabled(true);
    window->resignKeyWindow();
    // Making another window key is what takes key status from the fixture's window.
    auto other = std::make_shared<HXWindow>(HXMakeRect(600, 100, 100, 100), HXTitledWindowMask);
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(cell->currentBarImage(), disabledBar);
    // setAlwaysActive makes the bar look active even outside the key window.
    slider->setAlwaysActive(true);
    EXPECT_EQ(cell->currentBarImage(), bar);
    // Without a disabled picture the plain one is used.
    slider->setAlwaysActive(false);
    slider->setBarDisabledImage(nullptr);
    EXPECT_EQ(cell->currentBarImage(), bar);
}

TEST_F(SlidersTest, TitledControlsKeepTheirAccessibilityTitle)
{
    // An accessibility-titled slider lists the title attribute and stores a text title set through
    // its cell.
    auto slider = std::make_shared<AccessibilityTitledSlider>(HXMakeRect(0, 0, 100, 20));
    auto cell = slider->titledCell();
    auto names = HXAccessibility::attributeNames(*slider);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(HXAccessibilityTitleAttribute)), names.end());
    EXPECT_TRUE(HXAccessibility::setValue(*cell, std::string("Speed"), HXAccessibilityTitleAttribute));
    // A number given as the slider cell's title is ignored, so the title stays "Speed".
    cell->accessibilitySetValue(HXAccessibilityValue(3.0), HXAccessibilityTitleAttribute);
    EXPECT_EQ(HXAccessibility::attributeValue(*slider, HXAccessibilityTitleAttribute).stringValue(), "Speed")
        << "a title that is not text is ignored";
    EXPECT_EQ(cell->accessibilityTitle(), "Speed");

    auto field = std::make_shared<AccessibilityTitledTextField>(HXMakeRect(0, 0, 100, 20));
    // The text field's cell keeps a numeric title as it is.
    field->titledCell()->accessibilitySetValue(HXAccessibilityValue(7.0), HXAccessibilityTitleAttribute);
    EXPECT_EQ(HXAccessibility::attributeValue(*field, HXAccessibilityTitleAttribute).doubleValue(), 7.0)
        << "a field keeps whatever it is given";

    // The image pop-up button has no value attribute but does have a description, taken from the
    // localized table.
    auto popUp = ImagePopUpButton::imagePopUpButtonWithFrame(HXMakeRect(0, 0, 30, 20));
    auto popUpNames = HXAccessibility::attributeNames(*popUp);
    EXPECT_EQ(std::find(popUpNames.begin(), popUpNames.end(), std::string(HXAccessibilityValueAttribute)),
        popUpNames.end());
    EXPECT_NE(
        std::find(popUpNames.begin(), popUpNames.end(), std::string(HXAccessibilityDescriptionAttribute)),
        popUpNames.end());
    EXPECT_EQ(HXAccessibility::attributeValue(*popUp, HXAccessibilityDescriptionAttribute).stringValue(),
        localized("mvpAXURLPopupButtonValue"));
}

// The shuttle goes back to 0, the middle of −1…1, when tracking stops with the mouse up; with the
// mouse still down it stays put.
TEST_F(SlidersTest, TheShuttleKnobSpringsBackOnlyWhenTheMouseGoesUp)
{
    auto shuttle = std::make_shared<MVPMovieJogShuttleView>(HXMakeRect(10, 10, 200, 20));
    window->contentView()->addSubview(shuttle);
    shuttle->setMinValue(-1);
    shuttle->setMaxValue(1);
    shuttle->setContinuous(true);
    // seen records the shuttle's value at each action the continuous shuttle sends.
    auto seen = std::make_shared<std::vector<double>>();
    auto target = std::make_shared<HXObject>();
    target->setActionHandler(
        "moved:", [seen, shuttle](HXObject*) { seen->push_back(shuttle->doubleValue()); });
    shuttle->setTarget(target);
    shuttle->setAction("moved:");

    auto cell = shuttle->cell();
    shuttle->setDoubleValue(0.6);
    // With mouseIsUp false, the knob stays at 0.6.
    cell->stopTracking({}, {}, *shuttle, false);
    EXPECT_DOUBLE_EQ(shuttle->doubleValue(), 0.6) << "not while the mouse is still down";
    cell->stopTracking({}, {}, *shuttle, true);
    EXPECT_DOUBLE_EQ(shuttle->doubleValue(), 0);

    // A real drag to the right end: the knob moves with it, then comes back.
    HXPoint middle = shuttle->convertPointToView({ 100, 10 }, nullptr);
    // A press at the middle is dragged 40 and then 150 points right. The next-to-last action sees
    // a value above 0.5, and the last one sees the 0 left by the spring back.
    drag(middle, { { middle.x + 40, middle.y }, { middle.x + 150, middle.y } });
    ASSERT_GE(seen->size(), 2u);
    EXPECT_GT(seen->at(seen->size() - 2), 0.5);
    EXPECT_DOUBLE_EQ(seen->back(), 0);
    EXPECT_DOUBLE_EQ(shuttle->doubleValue(), 0);
}

// Holds the shuttle at its right end with no further events and checks the key-frame steps against
// the fake clock, then does a slow drag on a playing movie.
TEST_F(SlidersTest, HoldingTheShuttleStepsKeyFramesOnTheClockAndLettingGoRestoresTheRate)
{
    // One second at 600, key frames at 0, 180, 360 and 540.
    auto movie = keyFrameMovie(600, 10, 60, 3);
    auto shuttle = std::make_shared<MVPMovieJogShuttleView>(HXMakeRect(10, 10, 200, 20));
    window->contentView()->addSubview(shuttle);
    shuttle->setMovie(movie);
    // Setting a movie gives the shuttle a −8…8 range, so its right end is 8×.
    EXPECT_EQ(shuttle->minValue(), -8);
    EXPECT_EQ(shuttle->maxValue(), 8);

    std::vector<std::pair<int64_t, double>> steps;
    double start = clock->now();
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
        MVMovieTimeDidChangeNotification, movie.get(), [&](const HXNotification&) {
            // Each new time, on a 600 scale, is recorded with the fake-clock seconds since the
            // press. The first comparison is with 0, so the start time itself is not recorded.
            int64_t now = MVTimeInScale(movie->currentTime(), 600).timeValue;
            if (now != (steps.empty() ? 0 : steps.back().first))
                steps.push_back({ now, clock->now() - start });
        }));
    std::vector<bool> forcedWhileStepping;
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
        MVMovieTimeDidChangeNotification, movie.get(), [&](const HXNotification&) {
            // Records, at each time change, whether the movie is forced to look as if it were
            // playing.
            forcedWhileStepping.push_back(MVPMovieAdditions::isForcedToAppearToBePlaying(movie));
        }));

    // Pressed, dragged to the right end (8×) and held there: no more events come. Key frames follow one
    // another at the pace of the rate until the end; then the press times out and the knob springs back.
    HXPoint middle = shuttle->convertPointToView({ 100, 10 }, nullptr);
    // A down and a drag with no mouse up; processPendingEvents then runs until the held press
    // times out.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, middle);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, window, { middle.x + 150, middle.y });
    app->processPendingEvents();

    // At 8×, a time of t units at scale 600 is reached after t / 600 / 8 seconds: 180 at 0.0375 s,
    // and the end at 600 at 0.125 s.
    const std::pair<int64_t, double> expected[] = {
        { 180, 180.0 / 600 / 8 },
        { 360, 360.0 / 600 / 8 },
        { 540, 540.0 / 600 / 8 },
        { 600, 600.0 / 600 / 8 },
    };
    ASSERT_EQ(steps.size(), std::size(expected));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].first, expected[i].first) << i;
        EXPECT_NEAR(steps[i].second, expected[i].second, 1e-6) << i;
    }
    EXPECT_TRUE(forcedWhileStepping.front()) << "the controls showed the movie as playing";
    EXPECT_FALSE(MVPMovieAdditions::isForcedToAppearToBePlaying(movie));
    EXPECT_DOUBLE_EQ(shuttle->doubleValue(), 0);
    EXPECT_FALSE(shuttle->jogShuttle()->isInUse());
    // The rate goes back to the 0 it had before the press.
    EXPECT_EQ(movie->rate(), 0.0f) << "it was paused before, and it reached the end";

    // A slow drag on a playing movie: a quarter speed at least while held, the old rate after.
    movie->setCurrentTime(MVMakeTime(300, 600));
    // Starts from time 300 of 600 at rate 1, before a one-point drag.
    movie->setRate(1);
    std::vector<float> rates;
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(MVMovieRateDidChangeNotification,
        movie.get(), [&](const HXNotification&) { rates.push_back(movie->rate()); }));
    drag(middle, { { middle.x + 1, middle.y } });
    ASSERT_FALSE(rates.empty());
    // The first rate change is the shuttle's own, above 0.24 and below 0.5; by the end the old
    // rate of 1 is back.
    EXPECT_GT(rates.front(), 0.24f);
    EXPECT_LT(rates.front(), 0.5f);
    EXPECT_EQ(movie->rate(), 1.0f);
}

TEST_F(SlidersTest, AnImagePopUpButtonShowsTheKeyboardFocus)
{
    auto popUp = ImagePopUpButton::imagePopUpButtonWithFrame(HXMakeRect(20, 20, 30, 20));
    window->contentView()->addSubview(popUp);
    double contentHeight = window->contentView()->bounds().size.height;
    // On the ring, at the left edge halfway up.
    auto edge = [&] {
        // The pop-up spans x 20…50 and y 20…40, counted upward. x 21 is just inside its left edge,
        // and row contentHeight − 30 is halfway up, flipped to a top-down row. The window is
        // redrawn before each read so the pixel shows the current focus.
        window->display();
        return window->renderedPixelRGBA(20 + 1, int(contentHeight - 30));
    };
    uint32_t unfocused = edge();
    ASSERT_TRUE(window->makeFirstResponder(popUp));
    uint32_t focused = edge();
    EXPECT_NE(focused, unfocused);
    // The value packs red in the top byte and blue in bits 8–15; the focused ring's blue must
    // exceed its red by more than 40.
    EXPECT_GT((focused >> 8) & 0xFF, (focused >> 24) + 40) << std::hex << focused << ": blue over red";
}
