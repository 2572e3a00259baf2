// The zoom between the player window and the full-screen display: the smooth animation on the manual
// clock, interpolated frames, the window-server geometry, the player window's edge rule, and whole zooms
// in and out with headless windows.
#include "fullscreen/presentation_resize_helper.h"
#include "fullscreen/smooth_animation.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Fixture that installs its own manual clock on the main run loop for each test, so the timers
// these tests start follow that clock; TearDown takes the clock off again and clears the shared
// application so no test inherits either.
class ManualClock : public ::testing::Test {
protected:
    void SetUp() override { HXRunLoop::main().setClock(_clock); }
    void TearDown() override
    {
        HXRunLoop::main().setClock(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }
    // A fresh manual clock for each test.
    std::shared_ptr<HXManualClock> _clock = std::make_shared<HXManualClock>();
};

// Delegate that records every progress report in order and counts ends and stops; setting
// allowStart to false makes smoothAnimationShouldStart refuse, which lets a test check that a
// start can be declined.
struct Recorder : MVPSmoothAnimationDelegate {
    bool allowStart = true;
    std::vector<float> progress;
    int ended = 0, stopped = 0;
    bool smoothAnimationShouldStart(MVPSmoothAnimation&) override { return allowStart; }
    void smoothAnimationDidReachProgress(MVPSmoothAnimation&, float p) override { progress.push_back(p); }
    void smoothAnimationDidEnd(MVPSmoothAnimation&) override { ++ended; }
    void smoothAnimationDidStop(MVPSmoothAnimation&) override { ++stopped; }
};

TEST_F(ManualClock, SmoothAnimationTicksOnlyInTheTrackingMode)
{
    Recorder recorder;
    // A half-second animation; the next check fixes its default frame rate at 30.
    MVPSmoothAnimation animation(0.5);
    animation.setDelegate(&recorder);
    EXPECT_EQ(animation.frameRate(), 30.0f);
    animation.startAnimation();
    ASSERT_TRUE(animation.isAnimating());

    // Runs 0.2 s of the default mode, which moves the clock on but must not step the animation.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.2);
    EXPECT_TRUE(recorder.progress.empty()) << "the default mode does not move it";

    // The first tracking tick counts the time since the start, the default mode's 0.2 s included.
    while (animation.isAnimating())
        HXRunLoop::main().runInMode(HXEventTrackingRunLoopMode, 0.05);
    // With 0.2 s already counted by the first tracking tick, the remaining 0.3 s still has to
    // yield at least three reports, each strictly above the one before.
    ASSERT_GE(recorder.progress.size(), 3u);
    for (size_t i = 1; i < recorder.progress.size(); ++i)
        EXPECT_GT(recorder.progress[i], recorder.progress[i - 1]);
    EXPECT_EQ(recorder.progress.back(), 1.0f) << "an overshoot ends at exactly 1";
    // Reaching the end is reported once to smoothAnimationDidEnd and never to
    // smoothAnimationDidStop.
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_EQ(recorder.stopped, 0);
    EXPECT_FALSE(animation.timer()) << "the timer goes with the end";
    // At progress 1 the value curve also gives exactly 1.
    EXPECT_FLOAT_EQ(animation.currentValue(), 1.0f);

    // Starting a finished animation starts from 0 again.
    animation.startAnimation();
    EXPECT_EQ(animation.currentProgress(), 0.0f);
    // The second stop finds the animation already stopped, so the delegate hears of only one.
    animation.stopAnimation();
    animation.stopAnimation();
    EXPECT_EQ(recorder.stopped, 1) << "stop tells only a running animation's delegate";
}

TEST_F(ManualClock, SmoothAnimationRules)
{
    Recorder recorder;
    MVPSmoothAnimation animation(1.0);
    animation.setDelegate(&recorder);
    // With the delegate refusing, startAnimation leaves the animation idle.
    recorder.allowStart = false;
    animation.startAnimation();
    EXPECT_FALSE(animation.isAnimating()) << "the delegate may decline";
    recorder.allowStart = true;

    // Setting the same progress twice is reported twice; nothing filters repeats.
    animation.setCurrentProgress(0.5f);
    animation.setCurrentProgress(0.5f);
    EXPECT_EQ(recorder.progress.size(), 2u) << "every set is told";
    EXPECT_FLOAT_EQ(animation.currentValue(), 0.5f) << "sin² of a quarter turn";

    // Starting from progress 0.5 keeps it, unlike a finished animation: after 0.25 s of a 1 s
    // animation the progress is 0.5 + 0.25 / 1.0 = 0.75.
    animation.startAnimation();
    _clock->advance(0.25);
    // Calling the timer handler directly makes one step from the clock alone, without running the
    // run loop.
    animation.animationTimer();
    EXPECT_FLOAT_EQ(animation.currentProgress(), 0.75f);
    EXPECT_TRUE(animation.isAnimating());
    // Another 0.25 s lands on exactly 1.0, which ends the animation and tells the delegate once.
    _clock->advance(0.25);
    animation.animationTimer();
    EXPECT_EQ(animation.currentProgress(), 1.0f) << "reaching exactly 1 ends";
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_EQ(recorder.ended, 1);
}

TEST(AnimatedFrame, InterpolatesAndClamps)
{
    // Start and end differ by +100 in x, −50 in y and +200 in width; the height stays 50.
    MVPAnimatedFrame frame({ { 0, 0 }, { 100, 50 } }, { { 100, -50 }, { 300, 50 } });
    struct Case {
        float fraction;
        HXRect expected;
    };
    // Each field is start + fraction × (end − start), with fractions below 0 or above 1 clamped:
    // at 0.5, x = 0 + 50, y = 0 − 25 and width = 100 + 100.
    const Case cases[] = {
        { -0.5f, { { 0, 0 }, { 100, 50 } } },
        { 0, { { 0, 0 }, { 100, 50 } } },
        { 0.5f, { { 50, -25 }, { 200, 50 } } },
        { 1, { { 100, -50 }, { 300, 50 } } },
        { 1.5f, { { 100, -50 }, { 300, 50 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame.frameForAnimationPercentComplete(c.fraction), c.expected) << c.fraction;
    EXPECT_EQ(frame.startFrame(), (HXRect { { 0, 0 }, { 100, 50 } }));
    // The height does not change and says nothing about the progress.
    EXPECT_FLOAT_EQ(frame.animationPercentCompleteForFrame({ { 50, -25 }, { 200, 50 } }), 0.5f);
    // Going back, x gives 80 / 100 = 0.8, y gives −25 / −50 = 0.5 and width gives 160 / 200 = 0.8;
    // the smallest, 0.5, is returned.
    EXPECT_FLOAT_EQ(frame.animationPercentCompleteForFrame({ { 80, -25 }, { 260, 50 } }), 0.5f)
        << "the least of them";
    // A frame past the end on every side clamps to 1.
    EXPECT_FLOAT_EQ(frame.animationPercentCompleteForFrame({ { 900, -900 }, { 900, 50 } }), 1.0f);
    // Start and end are the same, so every change is zero and the result is 1 rather than a
    // division by zero.
    MVPAnimatedFrame still({ { 1, 2 }, { 3, 4 } }, { { 1, 2 }, { 3, 4 } });
    EXPECT_FLOAT_EQ(still.animationPercentCompleteForFrame({ { 1, 2 }, { 3, 4 } }), 1.0f)
        << "nothing to divide by";
}

TEST(ZoomGeometry, WindowServerRectsAndTransforms)
{
    // First screen 900 high: a rectangle 100 up from the bottom and 200 high starts 600 down from the top.
    EXPECT_EQ(
        FSPresentationServerRect({ { 30, 100 }, { 400, 200 } }, 900), (HXRect { { 30, 600 }, { 400, 200 } }));
    // Scales the server rectangle (30, 600, 400 × 200) onto an 800 × 600 target: m11 = 800 / 400 =
    // 2, m22 = 600 / 200 = 3, and the translations bring its origin to zero, tX = −30 × 2 = −60
    // and tY = −600 × 3 = −1800.
    auto t = FSPresentationTransformForRect({ { 30, 100 }, { 400, 200 } }, { 800, 600 }, 900);
    EXPECT_DOUBLE_EQ(t.m11, 2);
    EXPECT_DOUBLE_EQ(t.m22, 3);
    EXPECT_EQ(t.m12, 0);
    EXPECT_EQ(t.m21, 0);
    EXPECT_DOUBLE_EQ(t.tX, -60);
    EXPECT_DOUBLE_EQ(t.tY, -1800);
}

TEST(ZoomGeometry, PlayerWindowKeepsToTheDisplayEdgesItStartedInside)
{
    // The display frame every case is clamped against.
    const HXRect F { { 0, 0 }, { 1440, 900 } };
    struct Case {
        const char* name;
        HXRect r, s0, expected;
    };
    // r is the proposed frame and s0 the frame at the zoom's start; only an edge s0 lay inside
    // constrains r. Past the left or bottom edge the origin moves in and the size stays; past the
    // right or top edge the origin stays and the size is cut, as 1400 + 100 > 1440 gives width 40
    // and 850 + 100 > 900 gives height 50.
    const Case cases[] = {
        { "inside stays", { { 10, 10 }, { 100, 100 } }, { { 20, 20 }, { 50, 50 } },
            { { 10, 10 }, { 100, 100 } } },
        { "left edge", { { -30, 10 }, { 100, 100 } }, { { 20, 20 }, { 50, 50 } },
            { { 0, 10 }, { 100, 100 } } },
        { "bottom edge", { { 10, -30 }, { 100, 100 } }, { { 20, 20 }, { 50, 50 } },
            { { 10, 0 }, { 100, 100 } } },
        { "right edge", { { 1400, 10 }, { 100, 100 } }, { { 20, 20 }, { 50, 50 } },
            { { 1400, 10 }, { 40, 100 } } },
        { "top edge", { { 10, 850 }, { 100, 100 } }, { { 20, 20 }, { 50, 50 } },
            { { 10, 850 }, { 100, 50 } } },
        { "started off the left may stay off", { { -30, 10 }, { 100, 100 } }, { { -60, 20 }, { 50, 50 } },
            { { -30, 10 }, { 100, 100 } } },
        { "started past the top may stay past", { { 10, 850 }, { 100, 100 } }, { { 20, 870 }, { 50, 50 } },
            { { 10, 850 }, { 100, 100 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSPresentationClampPlayerFrame(c.r, c.s0, F), c.expected) << c.name;
}

// Fixture for whole zooms: one headless 1440 × 900 screen, a 640 × 500 player window at (200,
// 200), and a black full-screen window whose content is the movie view; the helper works on the
// full-screen window and the movie view, and its onStep hook records each step's player frame,
// movie rectangle and backdrop alpha.
class ZoomTest : public ManualClock {
protected:
    void SetUp() override
    {
        ManualClock::SetUp();
        // The screen's visible frame is 24 points shorter than its full frame.
        _server = HXHeadlessWindowServer::install(
            { HXScreen(1, { { 0, 0 }, { 1440, 900 } }, { { 0, 0 }, { 1440, 876 } }) });
        _player = std::make_shared<HXWindow>(HXRect { { 200, 200 }, { 640, 500 } }, HXBorderlessWindowMask);
        _fullScreen = std::make_shared<HXWindow>(HXRect { { 0, 0 }, { 1440, 900 } }, HXBorderlessWindowMask);
        _fullScreen->setBackgroundColor(HXColor::blackColor());
        _movieView = std::make_shared<HXView>(HXRect { { 0, 0 }, { 1440, 900 } });
        _fullScreen->setContentView(_movieView);
        _player->orderFront();
        _helper = std::make_unique<FSPresentationResizeHelper>(_fullScreen, _movieView);
        _helper->onStep = [this](const HXRect& player, const HXRect& movie, double alpha) {
            _playerFrames.push_back(player);
            _movieRects.push_back(movie);
            _alphas.push_back(alpha);
        };
    }
    void TearDown() override
    {
        _helper.reset();
        ManualClock::TearDown();
    }
    // Hands the helper the player window with a rule from a movie rectangle to the player frame
    // around it: the movie at (200, 220) 640 × 480 gives (200, 200) 640 × 500, the player window's
    // own frame.
    FSPresentationZoomPlayer player()
    {
        // The player window keeps a 20-point strip under its movie.
        return { _player, [](const HXRect& movie) {
                    return HXRect { { movie.origin.x, movie.origin.y - 20 },
                        { movie.size.width, movie.size.height + 20 } };
                } };
    }

    std::shared_ptr<HXHeadlessWindowServer> _server;
    std::shared_ptr<HXWindow> _player, _fullScreen;
    std::shared_ptr<HXView> _movieView;
    std::unique_ptr<FSPresentationResizeHelper> _helper;
    std::vector<HXRect> _playerFrames, _movieRects;
    std::vector<double> _alphas;
};

// The movie's place in the player window, 20 points up from its bottom, which on screen is (200,
// 220) since the window sits at (200, 200).
const HXRect kMovieInPlayer { { 0, 20 }, { 640, 480 } };
// A 1200 × 900 movie centred on the 1440-wide screen: (1440 − 1200) / 2 = 120 on each side.
const HXRect kLetterbox { { 120, 0 }, { 1200, 900 } };

TEST_F(ZoomTest, TheWayInGrowsTheMovieToItsPlaceAndFadesTheBackdropIn)
{
    // Preparing moves the full-screen window over the movie's place in the player window before
    // anything animates.
    _helper->prepareZoomAnimationWithMovieFrameInPlayerWindow(kMovieInPlayer, player());
    EXPECT_EQ(_fullScreen->frame(), (HXRect { { 200, 220 }, { 640, 480 } })) << "over the movie's old place";
    const double start = _clock->now();
    // The zoom runs to its end inside this call, moving the manual clock on by about its 0.5 s
    // duration.
    _helper->zoomMovieToFrame(kLetterbox, { { 0, 0 }, { 1440, 900 } });
    EXPECT_NEAR(_clock->now() - start, 0.5, 0.05);
    EXPECT_EQ(_helper->lastDuration(), 0.5);

    ASSERT_GT(_movieRects.size(), 10u);
    EXPECT_EQ(_movieRects.front(), (HXRect { { 200, 220 }, { 640, 480 } }));
    EXPECT_EQ(_movieRects.back(), kLetterbox);
    EXPECT_EQ(_alphas.front(), 0);
    EXPECT_EQ(_alphas.back(), 1);
    for (size_t i = 1; i < _alphas.size(); ++i)
        EXPECT_GE(_alphas[i], _alphas[i - 1]);
    // The player window starts inside the display, so every step keeps it to all four edges.
    for (const auto& frame : _playerFrames) {
        EXPECT_GE(frame.origin.x, 0);
        EXPECT_GE(frame.origin.y, 0);
        EXPECT_LE(HXMaxX(frame), 1440);
        EXPECT_LE(HXMaxY(frame), 900);
    }
    EXPECT_EQ(_fullScreen->frame(), (HXRect { { 0, 0 }, { 1440, 900 } }));
    EXPECT_EQ(_movieView->frame(), kLetterbox);
    EXPECT_FALSE(_helper->backgroundWindow()->isVisible()) << "the backdrop goes with the grouping";

    // The next pass puts the player window back, shadow and all.
    EXPECT_FALSE(_player->hasShadow());
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0);
    EXPECT_TRUE(_player->hasShadow());
    EXPECT_EQ(_player->frame(), (HXRect { { 200, 200 }, { 640, 500 } }));
}

// Both windows are in a live resize for the whole zoom (whoever redraws on each size can wait for its end),
// and each step shows the backdrop, the player window and the movie in one frame on screen.
TEST_F(ZoomTest, BothWindowsAreInALiveResizeWhileTheZoomRuns)
{
    // Records each window's live-resize start and end, tagged with the window that sent it.
    std::vector<std::string> notices;
    std::vector<HXObserverToken> tokens;
    for (const auto& window : { _player, _fullScreen })
        for (const char* name :
            { HXWindowWillStartLiveResizeNotification, HXWindowDidEndLiveResizeNotification })
            tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
                name, window.get(), [&, w = window.get()](const HXNotification& n) {
                    notices.push_back(
                        std::string(w == _player.get() ? "player " : "full screen ") + n.name());
                }));
    // Every step of the running animation (the first frame is set before it starts).
    bool liveThroughout = true;
    int stepsWhileRunning = 0;
    // Counts only steps after the first notice, since the first frame is set before the resize
    // starts.
    _helper->onStep = [&](const HXRect&, const HXRect&, double) {
        if (notices.empty())
            return;
        ++stepsWhileRunning;
        liveThroughout = liveThroughout && _player->inLiveResize() && _fullScreen->inLiveResize();
    };
    _helper->prepareZoomAnimationWithMovieFrameInPlayerWindow(kMovieInPlayer, player());
    _helper->zoomMovieToFrame(kLetterbox, { { 0, 0 }, { 1440, 900 } });
    for (auto token : tokens)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_GT(stepsWhileRunning, 10);
    EXPECT_TRUE(liveThroughout);
    EXPECT_FALSE(_player->inLiveResize());
    EXPECT_FALSE(_fullScreen->inLiveResize());
    // Both resizes start before the animation, player first, and both end after it in the same
    // order.
    EXPECT_EQ(notices,
        (std::vector<std::string> { std::string("player ") + HXWindowWillStartLiveResizeNotification,
            std::string("full screen ") + HXWindowWillStartLiveResizeNotification,
            std::string("player ") + HXWindowDidEndLiveResizeNotification,
            std::string("full screen ") + HXWindowDidEndLiveResizeNotification }));
}

TEST_F(ZoomTest, TheWayBackPlaysInReverseAndFadesTheBackdropOut)
{
    _helper->prepareZoomAnimationWithMovieFrameInPlayerWindow(kMovieInPlayer, player());
    _helper->zoomMovieToFrame(kLetterbox, { { 0, 0 }, { 1440, 900 } });
    // One run loop pass finishes restoring the player window, then the entry's records are cleared
    // so only the exit's steps remain.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0);
    _movieRects.clear();
    _alphas.clear();

    // Returns true because an entry was prepared; the steps then run from the letterbox at full
    // alpha back to the movie's old place at zero alpha.
    EXPECT_TRUE(_helper->restoreMovieToPlayerWindow(player()));
    ASSERT_GT(_alphas.size(), 10u);
    EXPECT_EQ(_alphas.front(), 1);
    EXPECT_EQ(_alphas.back(), 0);
    EXPECT_EQ(_movieRects.front(), kLetterbox);
    EXPECT_EQ(_movieRects.back(), (HXRect { { 200, 220 }, { 640, 480 } }));
    EXPECT_EQ(_fullScreen->frame(), (HXRect { { 200, 220 }, { 640, 480 } }));
    // The full-screen window sits over the old place and the movie view fills it from its own
    // origin.
    EXPECT_EQ(_movieView->frame(), (HXRect { { 0, 0 }, { 640, 480 } }));
    EXPECT_TRUE(_player->hasShadow());
    EXPECT_FALSE(_helper->isPrepared());

    // A second exit without a new entry has nothing prepared: the caller leaves at once.
    _alphas.clear();
    // The exit cleared the preparation, so a second one returns false and makes no step.
    EXPECT_FALSE(_helper->restoreMovieToPlayerWindow(player()));
    EXPECT_TRUE(_alphas.empty());
}

TEST_F(ZoomTest, NothingToZoomWithoutAPreparedEntryOrAPlayer)
{
    EXPECT_FALSE(_helper->restoreMovieToPlayerWindow(player())) << "an exit with no entry zoom";
    // Without a preparation the zoom does nothing and reports no step.
    _helper->zoomMovieToFrame(kLetterbox, { { 0, 0 }, { 1440, 900 } });
    EXPECT_TRUE(_movieRects.empty()) << "not prepared";
    // With no player the preparation is refused.
    _helper->prepareZoomAnimationWithMovieFrameInPlayerWindow(kMovieInPlayer, std::nullopt);
    EXPECT_FALSE(_helper->isPrepared());
    // A zero-width movie rectangle leaves nothing to zoom: the zoom after it makes no step.
    _helper->prepareZoomAnimationWithMovieFrameInPlayerWindow({ { 0, 0 }, { 0, 480 } }, player());
    _helper->zoomMovieToFrame(kLetterbox, { { 0, 0 }, { 1440, 900 } });
    EXPECT_TRUE(_movieRects.empty()) << "no movie rectangle";
}

TEST_F(ZoomTest, ShiftMakesItLastFiveSeconds)
{
    // With shift held on the window server the zoom lasts 5 s instead of 0.5 s, and the clock
    // moves on by that much.
    _server->setModifierFlags(HXShiftKeyMask);
    _helper->prepareZoomAnimationWithMovieFrameInPlayerWindow(kMovieInPlayer, player());
    const double start = _clock->now();
    _helper->zoomMovieToFrame(kLetterbox, { { 0, 0 }, { 1440, 900 } });
    EXPECT_EQ(_helper->lastDuration(), 5.0);
    EXPECT_NEAR(_clock->now() - start, 5.0, 0.05);
    EXPECT_EQ(_movieView->frame(), kLetterbox);
}

} // namespace
