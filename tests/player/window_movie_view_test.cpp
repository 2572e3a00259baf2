// The player's movie view in a real player window: key events go through the window to the view and
// change the movie's rate, time and selection; the wheel steps; modified keys are left to others.
#include "window_test_fixture.h"

#include "core/notification_names.h"

#include "platform/mvkit/time.h"

namespace {

using movara::test::PlayerWindowTest;
using movara::test::windowTestMovie;

constexpr int64_t kFrame = 20; // units of 600 per frame at 30 frames per second

class MovieViewKeys : public PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        doc = openDocument(windowTestMovie(160, 120, 30));
        controller = controllerOf(doc);
        window = controller->window();
        view = controller->movieView();
        movie = doc->movie();
        // The keys below are posted to the window, not handed to the view. Only with the view as
        // first responder do they reach its key handling.
        window->makeFirstResponder(view);
    }

    // Each key is posted through the headless server and then dispatched at once, so the movie's
    // rate or time has changed by the time the call returns. The unknown key code leaves the
    // characters to decide what the key does.
    void key(const std::string& characters, uint32_t modifiers = 0, HXEventType type = HXKeyDown)
    {
        HXHeadlessWindowServer::postKey(window, characters, modifiers, HXKeyCodeUnknown, type);
        HXApp().processPendingEvents();
    }
    // The application posts every key event for the movie view to see; the key-up of K ends stepping.
    void keyUpNotification(const std::string& characters)
    {
        // The K release is not posted as a key event. It is posted as the key-up notification that
        // the view listens for, since that is how `holdKeyReleased` learns the hold has ended.
        auto event = HXEvent::keyEvent(HXKeyUp, {}, 0, 0, window->windowNumber(), characters, characters, false,
            HXKeyCodeUnknown);
        HXNotificationCenter::defaultCenter().postNotificationName(MVPKeyUpNotification, &event);
    }
    // The current time is converted to scale 600 and divided by 20, dropping any remainder. For
    // example, 220/600 gives frame 11.
    int64_t frame() const { return MVTimeInScale(view->playback()->currentTime(), 600).timeValue / kFrame; }
    // Moves the view's playback rather than the movie. The key handlers read their time from the
    // playback.
    void gotoFrame(int64_t n) { view->playback()->setCurrentTime(MVMakeTime(n * kFrame, 600)); }
    // Stops without moving (the manual clock never advances here).
    void stop() { movie->setRate(0); }

    std::shared_ptr<MVPMovieDocument> doc;
    std::shared_ptr<MVPMovieWindowController> controller;
    std::shared_ptr<HXWindow> window;
    std::shared_ptr<MVPMovieView> view;
    std::shared_ptr<MVMovie> movie;
};

// Each L raises the rate by one and stops at 3. Each J lowers it by one, so from 3 it goes through
// 0 to playing backward, and stops at -3.
TEST_F(MovieViewKeys, LAndJChangeTheRateWithinThreeEitherWay)
{
    std::vector<float> rates;
    for (int i = 0; i < 5; ++i) {
        key("l");
        rates.push_back(movie->rate());
    }
    EXPECT_EQ(rates, (std::vector<float> { 1, 2, 3, 3, 3 }));
    rates.clear();
    for (int i = 0; i < 7; ++i) {
        key("j");
        rates.push_back(movie->rate());
    }
    EXPECT_EQ(rates, (std::vector<float> { 2, 1, 0, -1, -2, -3, -3 }));
    stop();
}

TEST_F(MovieViewKeys, WhileKIsHeldJAndLStepOneFrame)
{
    // Playing from frame 10 and then pressing K stops the movie and marks K as held. While K is
    // held, L and J step one frame each (10 to 11 to 12 to 11) and leave the rate at 0.
    gotoFrame(10);
    key("l");
    key("k");
    EXPECT_EQ(movie->rate(), 0);
    EXPECT_FALSE(view->holdKeyReleased());
    key("l");
    EXPECT_EQ(frame(), 11);
    key("l");
    EXPECT_EQ(frame(), 12);
    key("j");
    EXPECT_EQ(frame(), 11);
    EXPECT_EQ(movie->rate(), 0);

    // Once the release arrives, L changes the rate again, from 0 to 1.
    keyUpNotification("k");
    EXPECT_TRUE(view->holdKeyReleased());
    key("l");
    EXPECT_EQ(movie->rate(), 1);
    stop();
}

TEST_F(MovieViewKeys, SpaceAndTheEndKeysOfTheMediaLayerStillWork)
{
    // Space toggles between rate 1 and 0.
    key(" ");
    EXPECT_EQ(movie->rate(), 1);
    key(" ");
    EXPECT_EQ(movie->rate(), 0);

    gotoFrame(10);
    key(HXStringFromCharacter(HXRightArrowFunctionKey));
    EXPECT_EQ(frame(), 11);
    key(HXStringFromCharacter(HXLeftArrowFunctionKey));
    EXPECT_EQ(frame(), 10);
    key(HXStringFromCharacter(HXEndFunctionKey));
    // End is checked against the movie's duration as a time, not as a frame number.
    EXPECT_EQ(MVTimeCompare(view->playback()->currentTime(), movie->duration()), 0);
    key(HXStringFromCharacter(HXHomeFunctionKey));
    EXPECT_EQ(frame(), 0);
}

// Each key here goes to handleKeyDown directly, so its return value shows whether the view took
// it. Every modifier declines the key, including caps lock (alpha shift).
TEST_F(MovieViewKeys, ModifiedKeysAreLeftToOthers)
{
    const struct {
        const char* characters;
        uint32_t modifiers;
    } cases[] = {
        { "L", HXShiftKeyMask },
        { "j", HXCommandKeyMask },
        { "l", HXAlphaShiftKeyMask },
        { "k", HXControlKeyMask },
        { "i", HXAlternateKeyMask },
    };
    for (const auto& c : cases) {
        auto event = HXEvent::keyEvent(HXKeyDown, {}, c.modifiers, 0, window->windowNumber(), c.characters,
            c.characters, false, HXKeyCodeUnknown);
        EXPECT_FALSE(view->handleKeyDown(event)) << c.characters << " " << c.modifiers;
    }
    // None of the declined keys had an effect: the rate is still 0, and the control-K did not
    // start a hold.
    EXPECT_EQ(movie->rate(), 0);
    EXPECT_TRUE(view->holdKeyReleased());
    // An unmodified key with no binding is also declined.
    auto unknown = HXEvent::keyEvent(HXKeyDown, {}, 0, 0, window->windowNumber(), "x", "x", false, HXKeyCodeUnknown);
    EXPECT_FALSE(view->handleKeyDown(unknown));
}

TEST_F(MovieViewKeys, IAndOSetTheSelectionAtTheCurrentTime)
{
    const struct {
        int64_t startFrame, startKeyFrame; // I at startKeyFrame with a selection [startFrame, 20)
        const char* key;
        int64_t expectStart, expectDuration;
    } cases[] = {
        { 5, 8, "i", 8, 12 },  // the start moves, the end stays
        { 5, 25, "i", 25, 0 }, // after the end: empty at the current time
        { 5, 12, "o", 5, 7 },  // the end moves, the start stays
        { 5, 2, "o", 2, 0 },   // before the start: empty at the current time
    };
    for (const auto& c : cases) {
        // The duration is 20 minus startFrame, so the end is frame 20 in every case.
        movie->setSelection(MVMakeTimeRange(MVMakeTime(c.startFrame * kFrame, 600), MVMakeTime((20 - c.startFrame) * kFrame, 600)));
        gotoFrame(c.startKeyFrame);
        key(c.key);
        auto s = movie->selection();
        EXPECT_EQ(MVTimeInScale(s.time, 600).timeValue, c.expectStart * kFrame) << c.key << c.startKeyFrame;
        EXPECT_EQ(MVTimeInScale(s.duration, 600).timeValue, c.expectDuration * kFrame) << c.key << c.startKeyFrame;
    }
}

TEST_F(MovieViewKeys, DeleteRemovesOnlyANonEmptySelection)
{
    int64_t duration = movie->durationValue();
    // An empty selection at 100 units: Delete must leave the duration unchanged.
    movie->setSelection(MVMakeTimeRange(MVMakeTime(100, 600), MVMakeTime(0, 600)));
    key(std::string(1, HXDeleteCharacter));
    EXPECT_EQ(movie->durationValue(), duration);
    // A selection of 200 units (scale 600): Delete removes exactly that much.
    movie->setSelection(MVMakeTimeRange(MVMakeTime(100, 600), MVMakeTime(200, 600)));
    key(std::string(1, HXDeleteCharacter));
    EXPECT_EQ(movie->durationValue(), duration - 200);
}

// The larger of the two deltas wins. The horizontal one is negated: dx -4 against dy 1 gives +4. A
// nonzero delta under 1 still steps a frame: dx 0.3 gives -1. Two zero deltas leave the frame
// unchanged.
TEST_F(MovieViewKeys, TheWheelStepsByTheLargerAmount)
{
    const struct {
        double dx, dy;
        int64_t frames;
    } cases[] = {
        { 0.3, 0, -1 },  // the horizontal delta is negated; a tiny scroll still steps
        { 0, -2.6, -3 },
        { 0, 2.4, 2 },
        { -4, 1, 4 },
        { 0, 0, 0 },
    };
    for (const auto& c : cases) {
        gotoFrame(10);
        view->scrollWheel(HXEvent::scrollEvent({}, 0, 0, window->windowNumber(), c.dx, c.dy));
        EXPECT_EQ(frame(), 10 + c.frames) << c.dx << " " << c.dy;
    }
}

// ---- The jog gesture: a two-finger drag scrubs a paused movie, shuttles a playing one ----

class JogGesture : public MovieViewKeys {
protected:
    // Subtype defaults to the jog gesture. Any other subtype is declined, as
    // OtherGesturesAndALostEndAreHandled shows.
    HXEvent begin(int16_t subtype = MVPJogGestureSubtype)
    {
        return HXEvent::gestureEvent(HXEventTypeBeginGesture, {}, 0, window->windowNumber(), subtype);
    }
    // Steps are queued, not dispatched. handleBeginGestureWithEvent reads them from the queue
    // itself, which is why the scrub test finds the queue empty afterwards.
    void queueStep(double dx, double dy = 0)
    {
        HXApp().postEvent(
            HXEvent::gestureEvent(HXEventTypeGesture, {}, 0, window->windowNumber(), MVPJogGestureSubtype, dx, dy),
            false);
    }
    // The end event carries subtype 0; only the begin event is given the jog subtype.
    void queueEnd()
    {
        HXApp().postEvent(HXEvent::gestureEvent(HXEventTypeEndGesture, {}, 0, window->windowNumber(), 0), false);
    }
};

// Steps and the end are queued before the begin is handed in, so the whole gesture runs inside
// that one call. Summed negated dx decides the direction: -8 and -4 sum to 12 and move on two
// frames, while +10 moves back two.
TEST_F(JogGesture, APausedMovieIsScrubbedByTheSummedTravel)
{
    const struct {
        std::vector<std::pair<double, double>> steps;
        int64_t frames;
    } cases[] = {
        { { { -8, 0 }, { -4, 0 } }, 2 },  // travel 12 (the translation is negated): 2 frames on
        { { { 10, 0 } }, -2 },            // back
        { { { -1, 0 } }, 1 },             // a small travel still steps one frame
        { { { -2, 30 } }, 0 },            // more vertical than horizontal: no travel
    };
    for (const auto& c : cases) {
        gotoFrame(10);
        for (auto [dx, dy] : c.steps)
            queueStep(dx, dy);
        queueEnd();
        EXPECT_TRUE(view->handleBeginGestureWithEvent(begin()));
        EXPECT_EQ(frame(), 10 + c.frames) << c.steps.front().first;
        // The gesture must consume every event it was given, including the end, so none reach
        // later handling.
        EXPECT_FALSE(window->nextEventMatchingMask(HXAnyEventMask, 0, HXDefaultRunLoopMode, false))
            << "what the gesture left is drained";
    }
}

TEST_F(JogGesture, APlayingMovieShuttlesAndGetsItsRateBack)
{
    // The movie is playing at rate 1, so travel changes the shuttle speed instead of the position.
    // After the end event the rate set before the gesture is restored.
    movie->setRate(1);
    for (int i = 0; i < 6; ++i)
        queueStep(-100); // each step adds 1 to the travel: 2×, 4× ... up to 32×
    queueEnd();
    EXPECT_TRUE(view->handleBeginGestureWithEvent(begin()));
    EXPECT_EQ(movie->rate(), 1) << "the rate before the gesture comes back";
    stop();
}

TEST_F(JogGesture, OtherGesturesAndALostEndAreHandled)
{
    // Subtype 3 is not the jog gesture, so the view returns false.
    EXPECT_FALSE(view->handleBeginGestureWithEvent(begin(3))) << "not a two-finger drag";
    // No end ever comes: the gesture gives up after its time-out.
    gotoFrame(10);
    // Only a step is queued, no end. The call must still return, and the one step of -5 has moved
    // the paused movie one frame on.
    queueStep(-5);
    EXPECT_TRUE(view->handleBeginGestureWithEvent(begin()));
    EXPECT_EQ(frame(), 11);
}

TEST_F(JogGesture, ASwipeGoesToTheEndsWithoutChapters)
{
    gotoFrame(10);
    // The movie has no chapters, so a swipe with deltaX -1 jumps to the movie's end.
    view->swipeWithEvent(HXEvent::swipeEvent({}, 0, window->windowNumber(), -1, 0));
    EXPECT_EQ(MVTimeCompare(view->playback()->currentTime(), movie->duration()), 0) << "left: on";
    // A swipe with deltaX +1 returns to frame 10, the time the previous jump started from.
    view->swipeWithEvent(HXEvent::swipeEvent({}, 0, window->windowNumber(), 1, 0));
    EXPECT_EQ(frame(), 10) << "right: back to where the jump left";
}

} // namespace

namespace {

using movara::test::PlayerWindowTest;
using movara::test::windowTestMovie;

// Adds nothing to PlayerWindowTest; it groups the accessibility tests.
class MovieViewAccessibility : public PlayerWindowTest { };

TEST_F(MovieViewAccessibility, AnImageWhereTheMovieIsDrawn)
{
    auto doc = openDocument(windowTestMovie(160, 120));
    auto view = controllerOf(doc)->movieView();
    auto window = controllerOf(doc)->window();
    // The view is exposed as an enabled image. Its size is the movie bounds' size and its position
    // is their screen origin. It has no children.
    EXPECT_FALSE(HXAccessibility::isIgnored(*view));
    EXPECT_EQ(HXAccessibility::attributeValue(*view, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityImageRole);
    EXPECT_TRUE(HXAccessibility::attributeValue(*view, HXAccessibilityEnabledAttribute).boolValue());
    EXPECT_EQ(HXAccessibility::attributeValue(*view, HXAccessibilitySizeAttribute).sizeValue(), view->movieBounds().size);
    EXPECT_EQ(HXAccessibility::attributeValue(*view, HXAccessibilityPositionAttribute).pointValue(),
        view->convertRectToScreen(view->movieBounds()).origin);
    EXPECT_EQ(HXAccessibility::attributeValue(*view, HXAccessibilityWindowAttribute).element(), window);
    EXPECT_TRUE(HXAccessibility::attributeValue(*view, HXAccessibilityChildrenAttribute).elements().empty());
    // Focus follows the first responder: the view is focused only while it holds first responder.
    window->makeFirstResponder(view);
    EXPECT_TRUE(HXAccessibility::attributeValue(*view, HXAccessibilityFocusedAttribute).boolValue());
    window->makeFirstResponder(window);
    EXPECT_FALSE(HXAccessibility::attributeValue(*view, HXAccessibilityFocusedAttribute).boolValue());

    // With zero width no movie is drawn, and the view drops out of the accessibility tree.
    view->setFrameSize(HXMakeSize(0, 80));
    EXPECT_TRUE(HXAccessibility::isIgnored(*view)) << "no movie drawn";
}

// Whatever fill the player window's view is given, the movie's box is black behind pictures that let it
// through.
TEST_F(MovieViewAccessibility, TheMovieBoxIsBlackBehindThePictures)
{
    auto doc = openDocument(windowTestMovie(160, 120));
    auto view = controllerOf(doc)->movieView();
    auto window = controllerOf(doc)->window();
    // A red fill, with every frame replaced by a fully clear image of the same size. Red would
    // show through wherever the movie box is not painted black.
    view->setFillColor(HXColor::colorWithDeviceRed(1, 0, 0));
    view->willDisplayImage = [](MVMovieView&, const std::shared_ptr<HXImage>& image) {
        return HXImage::initWithSize(image->size()); // clear throughout
    };
    auto rendered = window->renderedImageRep();
    ASSERT_TRUE(rendered);
    HXRect box = view->convertRectToView(view->movieBounds(), nullptr);
    // Rows of the rendered image count from the top while window coordinates grow upward, so y is
    // pixelsHigh minus the box's mid-height. Opaque black in RGBA is 0x000000FF.
    EXPECT_EQ(window->renderedPixelRGBA(int(HXMidX(box)), int(rendered->pixelsHigh() - HXMidY(box))), 0x000000FFu);
}

} // namespace
