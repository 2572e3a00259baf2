// The time display's structure: which parts each style makes, where they go, the lazy rebuild, the timers
// and the cached ranges.
#include "timeline_headless.h"
#include "timeline_lcd_test_view.h"
#include "timeline_test_movies.h"

#include "player/timeline/slider_playhead_button.h"
#include "player/timeline/time_code_field.h"
#include "player/timeline/time_text_field.h"

#include "platform/basekit/timer.h"
#include "platform/mvkit/chapters.h"
#include "platform/mvkit/movie_view.h"
#include "platform/winkit/menu.h"

#include <gmock/gmock.h>

using movara::test::TestLCDView;

namespace {

// Each test gets a fresh 10 s movie and a 300-point TestLCDView that is not yet in the window,
// since show() adds it. The observer counts "MVAKeyLoopChanged" notifications from the fixture's
// window, and the rebuild test reads that count as its number of rebuilds.
class LCDViewTest : public TimelineHeadlessTest {
protected:
    // The bundle variable is set before the base setup, so it is already in place for everything
    // made after it. The overwrite flag 0 keeps a value that is already in the environment.
    void SetUp() override
    {
        // The display's pictures and texts come from the program's bundle.
        ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 0);
        TimelineHeadlessTest::SetUp();
        // The arguments are time scale, units per frame and frame count: 300 frames of 20 units
        // make 6000 units, which is 10 s at 600 units a second.
        movie = movara::test::pictureMovie(600, 20, 300); // 10 s at 30 frames a second
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 300, 24));
        keyLoopObserver = HXNotificationCenter::defaultCenter().addObserver(
            "MVAKeyLoopChanged", window.get(), [this](const HXNotification&) { ++rebuilds; });
    }
    void TearDown() override
    {
        // The observer is removed before the view and the base fixture go, so its lambda, which
        // captures this, can no longer run into a half torn-down fixture.
        HXNotificationCenter::defaultCenter().removeObserver(keyLoopObserver);
        lcd.reset();
        TimelineHeadlessTest::TearDown();
    }

    // Binds the movie, puts the display in the window and lets the window update.
    void show()
    {
        // The movie is bound before the view joins the window. The rebuilds that setters ask for
        // only happen at updateWindows, so without that call the parts would not be made yet.
        lcd->setMovie(movie);
        window->contentView()->addSubview(lcd);
        app->updateWindows();
    }

    void addChapters(const std::vector<MVChapter>& chapters)
    {
        HXError error;
        // An ASSERT inside a void helper only leaves the helper, so the calling test goes on after
        // a failed chapter set and reports its own mismatches.
        ASSERT_TRUE(MVMovieSetChapters(*movie, chapters, &error)) << error.localizedDescription();
    }

    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<TestLCDView> lcd;
    HXObserverToken keyLoopObserver = 0;
    // Incremented by the key-loop observer; it starts at 0 for each test.
    int rebuilds = 0;
};

// Checks which parts each style (0, 1, 2) makes, with and without a panorama movie and chapters.
// The chapter pop-up appears only with chapters and never in style 2. Panorama drops the time
// field and the slider, and the equalizer shows only in style 0.
TEST_F(LCDViewTest, EachStyleMakesItsParts)
{
    struct Case {
        const char* name;
        unsigned style;
        bool vr;
        bool chapters;
        bool timeCodeField, timeTextField, slider, chapterPopUp, equalizer;
    };
    const Case cases[] = {
        { "window", 0, false, false, true, false, true, false, true },
        { "window with chapters", 0, false, true, true, false, true, true, true },
        { "heads-up", 1, false, true, false, true, true, true, false },
        { "recording", 2, false, true, true, false, true, false, false },
        { "panorama in the window", 0, true, true, false, false, false, false, true },
        { "panorama heads-up", 1, true, false, false, false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new movie, so chapters added for one case do not carry over to the
        // next.
        movie = movara::test::pictureMovie(600, 20, 300);
        if (c.chapters)
            addChapters({ { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(3000, 600) } });
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 400, 24));
        lcd->vr = c.vr;
        // Both the flag and the setter are switched on, so a missing equalizer in the table comes
        // from the style or from panorama, not from the equalizer being off.
        lcd->equalizer = true;
        lcd->setStyle(c.style);
        lcd->setEqualizerEnabled(true);
        show();
        EXPECT_EQ(lcd->timeCodeField() != nullptr, c.timeCodeField);
        EXPECT_EQ(lcd->timeTextField() != nullptr, c.timeTextField);
        EXPECT_EQ(lcd->sliderView() != nullptr, c.slider);
        EXPECT_EQ(lcd->chapterPopUpButton() != nullptr, c.chapterPopUp);
        EXPECT_EQ(lcd->equalizerView() != nullptr, c.equalizer);
        // The message area is always there; the slider, when made, is its content.
        ASSERT_NE(lcd->scrollView(), nullptr);
        // For panorama cases the slider is null, so the scroll view's content must also be null
        // for this check to pass.
        EXPECT_EQ(lcd->scrollView()->contentView(), lcd->sliderView());
        // The view is removed so the next case's show() does not stack a second display in the
        // same window.
        lcd->removeFromSuperview();
    }
}

TEST_F(LCDViewTest, PartsArePlacedFromBothEnds)
{
    using Input = MVPLCDView::LayoutInput;
    struct Case {
        const char* name;
        Input input;
        MVPLCDView::Layout expected;
    };
    const HXRect wide = HXMakeRect(0, 0, 400, 24);
    // Window style, 400 wide: the time field starts at x 3 with 70.6 cut to 70, ending at 73, and
    // the scroller starts 3 later at 76. From the right, the equalizer ends 4 short of 400, at
    // 396. The pop-up ends 5 before the equalizer's start of 351, at 346, and the scroller ends 4
    // before the pop-up's 286, at 282, giving 206. Without an equalizer the pop-up ends at 395, or
    // the scroller ends at 397 when there is no pop-up.
    const Case cases[] = {
        { "window, every part", { wide, 0, true, false, 70.6, 60.0, true },
            { HXMakeRect(351, 5, 45, 15), {}, HXMakeRect(3, 5, 70, 15), HXMakeRect(286, 2, 60, 18),
                HXMakeRect(76, 2, 206, 20) } },
        { "window, long time and chapter names cut to 120", { wide, 0, false, false, 150.0, 200.0, true },
            { {}, {}, HXMakeRect(3, 5, 120, 15), HXMakeRect(275, 2, 120, 18), HXMakeRect(126, 2, 145, 20) } },
        { "window, time and scroller only", { wide, 0, false, false, 70.0, std::nullopt, true },
            { {}, {}, HXMakeRect(3, 5, 70, 15), {}, HXMakeRect(76, 2, 321, 20) } },
        { "heads-up", { wide, 1, false, true, std::nullopt, 78.0, true },
            { {}, HXMakeRect(350, 0, 49, 13), {}, HXMakeRect(272, 0, 78, 13), HXMakeRect(0, 0, 272, 13) } },
        // The scroller keeps 120 points before the pop-up gives up width.
        { "narrow window", { HXMakeRect(0, 0, 260, 24), 0, false, false, 70.0, 100.0, true },
            { {}, {}, HXMakeRect(3, 5, 70, 15), HXMakeRect(193, 2, 62, 18), HXMakeRect(76, 2, 113, 20) } },
        // Too narrow even for the scroller: the pop-up has no width, never a negative one.
        { "too narrow", { HXMakeRect(0, 0, 150, 24), 0, false, false, 70.0, 100.0, true },
            { {}, {}, HXMakeRect(3, 5, 70, 15), HXMakeRect(145, 2, 0, 18), HXMakeRect(76, 2, 65, 20) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout comes from a static function of the input alone, so it can be checked with no
        // view, window or movie.
        auto l = MVPLCDView::layout(c.input);
        EXPECT_EQ(l.equalizer, c.expected.equalizer);
        EXPECT_EQ(l.timeTextField, c.expected.timeTextField);
        EXPECT_EQ(l.timeCodeField, c.expected.timeCodeField);
        EXPECT_EQ(l.chapterPopUpButton, c.expected.chapterPopUpButton);
        EXPECT_EQ(l.scrollView, c.expected.scrollView);
    }
}

TEST_F(LCDViewTest, TheViewLaysItsPartsOutAgainWhenResized)
{
    addChapters({ { "Opening titles", MVMakeTime(0, 600) }, { "End", MVMakeTime(3000, 600) } });
    show();
    auto field = lcd->timeCodeField();
    auto popUp = lcd->chapterPopUpButton();
    ASSERT_TRUE(field && popUp);
    // The field takes its natural width up to the cap of 120 that the layout applies.
    EXPECT_EQ(field->frame().size.width, std::min(120, field->naturalWidth()));
    // Only the frame changes here, with no window update, so the parts must be laid out again
    // inside setFrame itself.
    lcd->setFrame(HXMakeRect(0, 0, 500, 24));
    // At 500 wide with no equalizer, the pop-up ends 5 points from the right edge, at 495.
    EXPECT_EQ(HXMaxX(popUp->frame()), 500 - 2 - 3);
    EXPECT_EQ(HXMaxX(lcd->scrollView()->frame()), popUp->frame().origin.x - 3 - 1);
}

// Style and equalizer changes only mark the view. The rebuild happens once at the next window
// update, and setting a value that is already current marks nothing.
TEST_F(LCDViewTest, ChangesRebuildOnceAtTheNextWindowUpdate)
{
    // A panorama movie has no slider: every key-loop change counted is the display's own.
    lcd->vr = true;
    show();
    // show()'s window update makes the first build, which posts one key-loop change.
    EXPECT_EQ(rebuilds, 1);
    auto firstScroller = lcd->scrollView();
    // Twice each before the update: one rebuild.
    lcd->setStyle(1);
    lcd->setStyle(0);
    lcd->setEqualizerEnabled(true);
    lcd->setEqualizerEnabled(false);
    // The style and the equalizer are back at their first values, yet the view is still marked:
    // each change in between asked for a rebuild.
    EXPECT_TRUE(lcd->needsRebuild());
    EXPECT_EQ(lcd->scrollView(), firstScroller); // nothing rebuilt inside the calls
    app->updateWindows();
    EXPECT_EQ(rebuilds, 2);
    // A rebuild replaces the parts, so the scroll view is a new object.
    EXPECT_NE(lcd->scrollView(), firstScroller);
    EXPECT_FALSE(lcd->needsRebuild());
    // An update without a change rebuilds nothing; setting the same values asks for nothing.
    lcd->setStyle(0);
    // Editing is switched off here, and still no rebuild is counted; it reads the same as setting
    // a value that is already current.
    lcd->setEditingEnabled(false);
    app->updateWindows();
    EXPECT_EQ(rebuilds, 2);
}

// The field's mode is carried over into the new time field that the rebuild makes.
TEST_F(LCDViewTest, ARebuildKeepsTheShownTimeMode)
{
    show();
    lcd->timeCodeField()->chooseFormatter(5);
    lcd->setEqualizerEnabled(true);
    app->updateWindows();
    EXPECT_EQ(lcd->timeCodeField()->timeCodeCell()->mode(), 5);
}

TEST_F(LCDViewTest, KeyLoopRunsThroughTheTimeFieldTheSliderAndTheChapterMenu)
{
    addChapters({ { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(3000, 600) } });
    show();
    // The knobs are made at a later update than the slider itself, so the play head is null until
    // this second update.
    app->updateWindows(); // the slider makes its knobs at the update after it was made
    auto playhead = lcd->sliderView()->playHeadButton();
    ASSERT_NE(playhead, nullptr);
    auto start = std::make_shared<HXView>();
    // appendKeyViewsTo chains the display's parts after start and returns the last one, so a
    // caller can continue the window's loop from it.
    auto last = lcd->appendKeyViewsTo(start);
    EXPECT_EQ(start->nextKeyView(), lcd->timeCodeField());
    EXPECT_EQ(lcd->timeCodeField()->nextKeyView(), playhead);
    EXPECT_EQ(last, lcd->chapterPopUpButton());
}

// The slider reads its times through the display's media source, compared here by address. The
// display's editing switch reaches both the slider and the source, and a rebuild moves the switch
// and the source over to the new slider.
TEST_F(LCDViewTest, TheSliderAsksTheDisplayForItsTimes)
{
    show();
    auto slider = lcd->sliderView();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->mediaSource(), &lcd->mediaSource());
    EXPECT_TRUE(slider->editingEnabled());
    lcd->setEditingEnabled(false);
    EXPECT_FALSE(slider->editingEnabled());
    EXPECT_FALSE(lcd->mediaSource().editingEnabled());
    // A new slider for the new style; the old one no longer asks the display.
    lcd->setStyle(1);
    app->updateWindows();
    // The replaced slider is cut off from the source, so it no longer reads times from the
    // display.
    EXPECT_EQ(slider->mediaSource(), nullptr);
    ASSERT_NE(lcd->sliderView(), slider);
    EXPECT_EQ(lcd->sliderView()->style(), 1u);
    EXPECT_FALSE(lcd->sliderView()->editingEnabled());
    EXPECT_EQ(lcd->sliderView()->superview(), lcd->scrollView());
}

// Time and slider timers exist only while the view is in a window and the movie's rate is not
// zero. Rate 0 or leaving the window invalidates them and clears the pointers. Without level bars
// or loading there is no equalizer or load timer.
TEST_F(LCDViewTest, TimersRunOnlyInAWindowWithAPlayingMovie)
{
    lcd->setMovie(movie);
    movie->setRate(1);
    EXPECT_EQ(lcd->timeTimer(), nullptr) << "no window: no timers";
    window->contentView()->addSubview(lcd);
    app->updateWindows();
    ASSERT_NE(lcd->timeTimer(), nullptr);
    ASSERT_NE(lcd->sliderTimeTimer(), nullptr);
    EXPECT_EQ(lcd->equalizerTimer(), nullptr) << "no level bars";
    EXPECT_EQ(lcd->loadPercentTimer(), nullptr) << "nothing loading";
    EXPECT_DOUBLE_EQ(lcd->timeTimer()->timeInterval(), kLCDTimeTimerInterval);
    // A copy of the pointer is kept so that invalidation can still be checked after the view has
    // cleared its own.
    auto timer = lcd->timeTimer();

    movie->setRate(0);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(lcd->timeTimer(), nullptr);
    EXPECT_EQ(lcd->sliderTimeTimer(), nullptr);

    movie->setRate(1);
    timer = lcd->timeTimer();
    ASSERT_NE(timer, nullptr);
    lcd->removeFromSuperview();
    EXPECT_FALSE(timer->isValid()) << "leaving the window stops the timers";
    EXPECT_EQ(lcd->timeTimer(), nullptr);
}

// The time timer's interval depends on the style. The slider timer's interval is the movie's
// length over the slider's width in points, with a floor.
TEST_F(LCDViewTest, TimerRatesFollowTheStyleAndTheSliderWidth)
{
    struct Case {
        const char* name;
        unsigned style;
        int frames; // of 1/30 s
        double width;
        double timeInterval;
        double sliderInterval;
    };
    // The second case's 18000 frames of 20 units at scale 600 make 360000 units, or 600 s. Over a
    // 250-point scroller that gives 600/250 = 2.4 s a point.
    const Case cases[] = {
        // 10 s over a slider of about 200 points: the floor of 0.05 s.
        { "window, short movie", 0, 300, 300, 0.1, 0.05 },
        // 600 s over the heads-up scroller's 250 points.
        { "heads-up, ten minutes", 1, 18000, 300, 0.5, 600.0 / 250 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie = movara::test::pictureMovie(600, 20, c.frames);
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, c.width, 24));
        lcd->setStyle(c.style);
        show();
        movie->setRate(1);
        ASSERT_TRUE(lcd->timeTimer() && lcd->sliderTimeTimer());
        EXPECT_DOUBLE_EQ(lcd->timeTimer()->timeInterval(), c.timeInterval);
        EXPECT_NEAR(lcd->sliderTimeTimer()->timeInterval(), c.sliderInterval, 1e-9);
        movie->setRate(0);
        lcd->removeFromSuperview();
    }
}

TEST_F(LCDViewTest, TimersKeepRunningWhileAControlIsTracked)
{
    show();
    movie->setRate(1);
    // An initializer list of shared pointers, so the loop below holds its own references to both
    // timers.
    auto timers = { lcd->timeTimer(), lcd->sliderTimeTimer() };
    std::vector<double> before;
    for (auto& t : timers) {
        ASSERT_NE(t, nullptr);
        before.push_back(t->fireDate());
    }
    // The loop runs in the tracking mode only, as it does while the mouse drags a control.
    auto& loop = HXRunLoop::main();
    // The clock advance is queued for the tracking mode only, so it runs only if the loop is run
    // in that mode. A timer fire date that moves past before + 0.2 shows the timers also fire in
    // that mode.
    loop.perform([this] { clock->advance(0.35); }, 0, { HXEventTrackingRunLoopMode });
    loop.runInMode(HXEventTrackingRunLoopMode, 0);
    size_t i = 0;
    for (auto& t : timers)
        EXPECT_GT(t->fireDate(), before[i++] + 0.2) << "the timer fired on its way";
    movie->setRate(0);
}

// With the movie unbound, changes to it must reach neither the timers nor the displayed time.
// Rebinding and rebuilding pick up the state the movie reached in between.
TEST_F(LCDViewTest, ADetachedMovieNoLongerReachesTheDisplay)
{
    // The window takes the movie away while it is shown full screen, and gives it back afterwards.
    show();
    movie->setRate(1);
    ASSERT_NE(lcd->timeTimer(), nullptr);
    lcd->setMovie(nullptr);
    // The view is rebuilt directly here instead of waiting for a window update, so the timers'
    // state is settled before the checks.
    lcd->rebuild();
    EXPECT_EQ(lcd->timeTimer(), nullptr);
    EXPECT_EQ(lcd->sliderTimeTimer(), nullptr);
    // The parts stay after the unbinding; only the movie's link and the timers go.
    EXPECT_NE(lcd->timeCodeField(), nullptr);
    movie->setRate(0);
    movie->setRate(1);
    movie->setCurrentTime(MVMakeTime(3000, 600));
    EXPECT_FALSE(lcd->isPlaying());
    EXPECT_EQ(lcd->timeTimer(), nullptr);
    EXPECT_EQ(lcd->mediaSource().currentTime().timeValue, 0);

    lcd->setMovie(movie);
    lcd->rebuild();
    EXPECT_TRUE(lcd->isPlaying());
    EXPECT_NE(lcd->timeTimer(), nullptr);
    EXPECT_EQ(lcd->mediaSource().currentTime().timeValue, 3000);
    movie->setRate(0);
}

TEST_F(LCDViewTest, TheHeadsUpTimeFollowsTheMovie)
{
    lcd->setStyle(1);
    show();
    // Heads-up style shows the time as text. 4800/600 = 8 s, and the field follows the movie's
    // time change with no update call.
    EXPECT_EQ(lcd->timeTextField()->stringValue(), "00:00:00");
    movie->setCurrentTime(MVMakeTime(4800, 600));
    EXPECT_EQ(lcd->timeTextField()->stringValue(), "00:00:08");
}

// A loading movie is polled at a fixed interval, and only while the view is in a window. The poll
// stops once it reads the whole movie as loaded.
TEST_F(LCDViewTest, ALoadingMovieIsPolledUntilLoaded)
{
    lcd->type = kLCDMovieTypeLoading;
    lcd->setMovie(movie);
    EXPECT_EQ(lcd->loadPercent(), 0.0);
    EXPECT_EQ(lcd->loadPercentTimer(), nullptr) << "no window: no polling";
    window->contentView()->addSubview(lcd);
    app->updateWindows();
    ASSERT_NE(lcd->loadPercentTimer(), nullptr);
    EXPECT_DOUBLE_EQ(lcd->loadPercentTimer()->timeInterval(), kLCDSliderLoadPercentTimerInterval);
    // The movie made in memory is all there: the first poll finds it loaded and stops.
    clock->advance(kLCDSliderLoadPercentTimerInterval);
    EXPECT_EQ(lcd->loadPercent(), 1.0);
    EXPECT_EQ(lcd->loadPercentTimer(), nullptr);
}

// 1800 frames of 90000 × 60 units make 9,720,000,000 units, more than 2^32 (about 4.29e9). The
// loaded fraction must still come out as exactly 1.0 and stop the polling.
TEST_F(LCDViewTest, LoadedFractionOfALongMovieUsesTheWholeCount)
{
    // 30 hours at 90 kHz: the duration's count is far beyond 32 bits.
    movie = movara::test::pictureMovie(90000, 90000 * 60, 30 * 60);
    ASSERT_GT(movie->durationValue(), int64_t(1) << 32);
    lcd->type = kLCDMovieTypeLoading;
    show();
    clock->advance(kLCDSliderLoadPercentTimerInterval);
    EXPECT_EQ(lcd->loadPercent(), 1.0);
    EXPECT_EQ(lcd->loadPercentTimer(), nullptr) << "a loaded long movie stops the polling";
}

TEST_F(LCDViewTest, ChapterRangeGivesTheTimeFieldItsOriginAndEnd)
{
    // Chapters of a long movie at 90 kHz: their times do not fit 32 bits.
    movie = movara::test::pictureMovie(90000, 90000 * 60, 30 * 60);
    // One hour at 90 kHz is 324,000,000 units. Ten hours, 3.24e9, is beyond a signed 32-bit value,
    // and twenty hours is beyond 2^32.
    const int64_t hour = int64_t(90000) * 3600;
    addChapters({ { "One", MVMakeTime(0, 90000) }, { "Two", MVMakeTime(10 * hour, 90000) },
        { "Three", MVMakeTime(20 * hour, 90000) } });
    lcd->chapterMode = 1;
    movie->setCurrentTime(MVMakeTime(12 * hour, 90000));
    show();
    ASSERT_TRUE(lcd->isChapterModeClip());
    auto field = lcd->timeCodeField();
    EXPECT_EQ(field->timeOrigin(), 10 * hour);
    // The field's range runs from the chapter's start to one unit before the next chapter. For the
    // last chapter it ends one unit before the movie's duration, 30 hours.
    EXPECT_EQ(field->timeMaximum(), 20 * hour - 1);
    EXPECT_EQ(lcd->mediaSource().timeStart().timeValue, 10 * hour);
    // Into the last chapter.
    movie->setCurrentTime(MVMakeTime(25 * hour, 90000));
    EXPECT_EQ(field->timeOrigin(), 20 * hour);
    EXPECT_EQ(field->timeMaximum(), movie->durationValue() - 1);
}

// A plain MVPLCDView follows the mode set on the movie with no rebuild or window update. Chapters
// alone leave it in whole-movie mode.
TEST_F(LCDViewTest, AMovieIsShownChapterByChapterOnlyWhenItAsksForIt)
{
    // The display as the player makes it, asking the movie itself for its chapter mode.
    auto plainLCD = std::make_shared<MVPLCDView>(HXMakeRect(0, 0, 300, 24));
    // 60 frames of 60 units at scale 600 make 3600 units, or 6 s. Time 1500 falls in chapter
    // "Two", which spans 1200 to 2400.
    movie = movara::test::pictureMovie(600, 60, 60);
    addChapters({ { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(1200, 600) },
        { "Three", MVMakeTime(2400, 600) } });
    movie->setCurrentTime(MVMakeTime(1500, 600));
    plainLCD->setMovie(movie);
    EXPECT_FALSE(plainLCD->isChapterModeClip()) << "chapters alone: the whole movie";
    EXPECT_EQ(plainLCD->mediaSource().timeStart().timeValue, 0);
    EXPECT_EQ(plainLCD->mediaSource().duration().timeValue, 3600);
    // A whole-movie selection is a selection.
    movie->setSelection({ MVMakeTime(0, 600), MVMakeTime(3600, 600) });
    EXPECT_TRUE(plainLCD->mediaSource().hasSelection());

    // The movie asks to be played by chapter: the display follows at once.
    MVMovieSetChapterMode(*movie, MVMovieChapterModeClip);
    ASSERT_TRUE(plainLCD->isChapterModeClip());
    EXPECT_EQ(plainLCD->mediaSource().timeStart().timeValue, 1200);
    // The selection 0 to 3600 reaches past the chapter's 1200 to 2400, so in clip mode it reads as
    // no selection.
    EXPECT_FALSE(plainLCD->mediaSource().hasSelection()) << "a selection beyond the chapter";
    MVMovieSetChapterMode(*movie, MVMovieChapterModeNone);
    EXPECT_FALSE(plainLCD->isChapterModeClip());
    EXPECT_EQ(plainLCD->mediaSource().timeStart().timeValue, 0);
    // The movie is unbound before the test ends, since this view is not the fixture's.
    plainLCD->setMovie(nullptr);
}

// In chapter-clip mode the time field counts from the current chapter's start in every mode it shows
// (the time in seconds and the frame number alike), and from the movie's start when its menu's "Time from
// Movie Start" is chosen; the heads-up display's time does the same.
TEST_F(LCDViewTest, InChapterClipModeEveryTimeShownCountsFromTheSameStart)
{
    // 60 units a frame at scale 600 is 10 frames a second.
    movie = movara::test::pictureMovie(600, 60, 60); // 6 s at 10 frames a second
    addChapters({ { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(1200, 600) },
        { "Three", MVMakeTime(2400, 600) } });
    lcd->chapterMode = 1;
    movie->setCurrentTime(MVMakeTime(2100, 600)); // 3.5 s: 1.5 s into the second chapter
    show();
    ASSERT_TRUE(lcd->isChapterModeClip());
    auto field = lcd->timeCodeField();
    ASSERT_TRUE(field);
    auto menu = field->menu();
    ASSERT_TRUE(menu);
    auto movieTimeItem = menu->itemWithTag(100);
    ASSERT_TRUE(movieTimeItem) << "the menu offers the time from the movie's start";
    EXPECT_EQ(movieTimeItem->title(), "Time from Movie Start");
    struct Case {
        int mode;
        bool movieTime;
        const char* shown;
    };
    // The cases switch the movie-time setting both ways and repeat a mode. In the chapter, 2100 −
    // 1200 = 900 units is 1.5 s, which shows as "00:00:01" or 15 frames. From the movie's start,
    // 2100 units is 3.5 s, which shows as "00:00:03" or 35 frames at 60 units a frame.
    const Case cases[] = {
        { 1, false, "00:00:01" },
        { 5, false, "15 F" },
        { 5, true, "35 F" },
        { 1, true, "00:00:03" },
        { 5, true, "35 F" },
        { 1, false, "00:00:01" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.movieTime ? " from the movie's start" : " in the chapter"));
        // The item's action is sent only when the current setting differs from the case's, so each
        // send moves the setting to the case's value.
        if (lcd->showsMovieTime() != c.movieTime)
            app->sendAction(movieTimeItem->action(), movieTimeItem->target().get(), movieTimeItem.get());
        field->chooseFormatter(c.mode);
        // The string is refreshed before reading, so it reflects both the chosen mode and the
        // setting.
        field->updateTimeString();
        EXPECT_EQ(field->stringValue(), c.shown);
        EXPECT_EQ(movieTimeItem->state(), c.movieTime ? HXOnState : HXOffState);
        EXPECT_EQ(field->timeOrigin(), c.movieTime ? 0 : 1200);
    }
    // A movie played as one movie offers no such item.
    lcd->chapterMode = 0;
    lcd->setMovie(nullptr);
    lcd->setMovie(movie);
    app->updateWindows();
    ASSERT_TRUE(lcd->timeCodeField());
    EXPECT_FALSE(lcd->timeCodeField()->menu()->itemWithTag(100));
    EXPECT_EQ(lcd->timeCodeField()->timeOrigin(), 0);
}

TEST_F(LCDViewTest, TheHeadsUpTimeCountsFromTheChapterOrTheMovie)
{
    movie = movara::test::pictureMovie(600, 60, 60);
    addChapters({ { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(1200, 600) } });
    lcd->chapterMode = 1;
    lcd->setStyle(1);
    // Chapter "Two" starts at 1200 units (2 s), so 3000 units (5 s) is 3 s into it.
    movie->setCurrentTime(MVMakeTime(3000, 600)); // 5 s: 3 s into the second chapter
    show();
    ASSERT_TRUE(lcd->timeTextField());
    lcd->updateTime();
    EXPECT_EQ(lcd->timeTextField()->stringValue(), "00:00:03");
    // The setter changes the shown text right away, with no update call.
    lcd->setShowsMovieTime(true);
    EXPECT_EQ(lcd->timeTextField()->stringValue(), "00:00:05");
}

TEST_F(LCDViewTest, ThePanelIsDrawnOnlyInTheWindowStyle)
{
    struct Case {
        unsigned style;
        bool panel;
    };
    for (const auto& c : { Case { 0, true }, Case { 1, false } }) {
        SCOPED_TRACE(c.style);
        lcd = std::make_shared<TestLCDView>(HXMakeRect(0, 0, 300, 24));
        lcd->setStyle(c.style);
        show();
        // Three points in from the left, halfway up the display (the window is 40 high).
        uint32_t rgba = window->renderedPixelRGBA(3, 40 - 12);
        // The pixel is packed red in the top byte, then green and blue, so the shifts take bits
        // 24–31, 16–23 and 8–15.
        int r = int(rgba >> 24), g = int((rgba >> 16) & 0xFF), b = int((rgba >> 8) & 0xFF);
        if (c.panel)
            EXPECT_GT(g, b + 8) << "the pale green panel: " << r << " " << g << " " << b;
        else
            EXPECT_LE(std::abs(g - b), 4) << "the window's grey: " << r << " " << g << " " << b;
        lcd->removeFromSuperview();
    }
}

// With the chapter pop-up as first responder, a space given to the display goes on to the next
// responder. The movie view does not take it, so the movie does not start playing.
TEST_F(LCDViewTest, SpaceStaysWithAFocusedChapterMenu)
{
    addChapters({ { "One", MVMakeTime(0, 600) }, { "Two", MVMakeTime(3000, 600) } });
    auto movieView = std::make_shared<MVMovieView>(HXMakeRect(0, 40, 160, 120));
    movieView->setMovie(movie);
    lcd->setMovieView(movieView);
    show();
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(window->makeFirstResponder(lcd->chapterPopUpButton()));
    struct Recorder : HXResponder {
        std::vector<char32_t> keys;
        void keyDown(const HXEvent& event) override
        {
            keys.push_back(event.firstCharacterIgnoringModifiers());
        }
    };
    auto recorder = std::make_shared<Recorder>();
    lcd->setNextResponder(recorder);
    // The key is sent to the display directly, not through the window's event dispatch.
    lcd->keyDown(HXEvent::keyEvent(HXKeyDown, HXZeroPoint, 0, 0, window->windowNumber(), " ", " ", false, 0));
    EXPECT_THAT(recorder->keys, ::testing::ElementsAre(U' '));
    EXPECT_FALSE(movie->isPlaying()) << "the movie view did not take the space";
}

// The display passes most keys to its movie view, so a down arrow changes the movie's volume. Tab
// and back-tab (character 25) instead go to the next responder and leave the volume as it was.
TEST_F(LCDViewTest, KeysGoToTheMovieViewExceptTabs)
{
    auto movieView = std::make_shared<MVMovieView>(HXMakeRect(0, 40, 160, 120));
    movieView->setMovie(movie);
    lcd->setMovieView(movieView);
    show();
    auto key = [this](std::string characters) {
        return HXEvent::keyEvent(
            HXKeyDown, HXZeroPoint, 0, 0, window->windowNumber(), characters, characters, false, 0);
    };
    std::string down = HXStringFromCharacter(HXDownArrowFunctionKey);
    lcd->keyDown(key(down));
    // The down arrow reached the movie view, which lowered the volume to 0.9.
    EXPECT_FLOAT_EQ(movie->volume(), 0.9f) << "the movie view took the arrow";

    // Tab and back-tab take the ordinary way (to the next responder), not the movie view's.
    struct Recorder : HXResponder {
        std::vector<char32_t> keys;
        void keyDown(const HXEvent& event) override
        {
            keys.push_back(event.firstCharacterIgnoringModifiers());
        }
    };
    auto recorder = std::make_shared<Recorder>();
    lcd->setNextResponder(recorder);
    lcd->keyDown(key("\t"));
    lcd->keyDown(key(std::string(1, char(25))));
    EXPECT_THAT(recorder->keys, ::testing::ElementsAre(U'\t', char32_t(25)));
    // The volume is unchanged after both tab keys, so the movie view saw neither.
    EXPECT_FLOAT_EQ(movie->volume(), 0.9f);
}

} // namespace
