// The standard player window with a real document: its views, its sizing by the document's user size and
// the size commands, live resizing, the zoom toggle, lending the movie view to full screen and taking it
// back, the keyboard loop, and the empty movie that may not play.
#include "window_test_fixture.h"

#include "player/controls/image_button.h"
#include "player/controls/image_slider.h"
#include "player/controls/movie_controls_view.h"
#include "player/controls/movie_volume_view.h"
#include "player/timeline/lcd_view.h"
#include "player/window/movie_window_background_view.h"
#include "player/window/movie_window_bevel_view.h"
#include "player/window/resize_thumb_view.h"

#include "platform/winkit/image_view.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using movara::test::PlayerWindowTest;
using movara::test::windowTestMovie;

// Bevel: 1 above the movie, 5 below it, then the 68-point controls strip.
constexpr double kChromeHeight = 1 + 5 + MVPMovieWindowController::controlsStripHeight;

// A fixture that adds nothing to PlayerWindowTest; every test below opens its documents through
// the fixture's openDocument and drives time through its clock.
class StandardWindow : public PlayerWindowTest { };

// Checks the containment chain: the movie view sits in the background view, which sits in the
// bevel view. The controls strip is a sibling at the window's bottom-left origin.
TEST_F(StandardWindow, BuildsTheViewTreeAroundTheMovie)
{
    auto doc = openDocument(windowTestMovie(480, 270));
    auto controller = controllerOf(doc);
    ASSERT_TRUE(controller);
    auto window = controller->window();
    ASSERT_TRUE(std::dynamic_pointer_cast<MVPMovieUIWindow>(window));
    EXPECT_TRUE(window->isVisible());

    auto view = controller->movieView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->movie(), doc->movie());
    EXPECT_EQ(view->superview(), controller->backgroundView());
    EXPECT_EQ(controller->backgroundView()->superview(), controller->bevelView());
    // The background view is given the movie's natural size, 480 × 270, as its aspect ratio,
    // unreduced.
    EXPECT_EQ(controller->backgroundView()->aspectRatio(), HXMakeSize(480, 270));
    // The strip runs along the bottom, the bevel fills the rest.
    EXPECT_EQ(controller->controlsStrip()->frame().origin, HXMakePoint(0, 0));
    // Frames are y-up, so the bevel's bottom edge meeting the strip's top edge means the bevel
    // stands directly on the strip with no gap.
    EXPECT_EQ(HXMinY(controller->bevelView()->frame()), HXMaxY(controller->controlsStrip()->frame()));
    // The three strip controls are checked as direct children of the strip, not of the bevel or
    // the window.
    std::vector<std::shared_ptr<HXView>> strip { controller->LCDView(), controller->movieVolumeView(),
        controller->movieControlsView() };
    for (auto& place : strip)
        EXPECT_EQ(place->superview(), controller->controlsStrip());
    // Every control of the strip follows the document's movie, in the window style.
    EXPECT_EQ(controller->movieControlsView()->movie(), doc->movie());
    // Style 0 is the value the standard window gives its transport bar.
    EXPECT_EQ(controller->movieControlsView()->style(), 0u);
    EXPECT_EQ(controller->movieVolumeView()->movie(), doc->movie());
    EXPECT_EQ(controller->LCDView()->movie(), doc->movie());
    // The time display holds the movie view as well as the movie, so it can follow what the view
    // shows.
    EXPECT_EQ(controller->LCDView()->movieView(), view);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPResizeThumbView>(controller->resizeThumb()));
    // Closing this window is expected to close the document too.
    EXPECT_TRUE(controller->shouldCloseDocument());
    // The document keeps a back reference to the window it is shown in.
    EXPECT_EQ(doc->movieWindow(), window);
}

// The content height is always the movie height plus kChromeHeight. The width is the larger of the
// movie width and the 350-point minimum window width.
TEST_F(StandardWindow, ContentAreaIsTheMovieWithItsChrome)
{
    const struct {
        double width, height;
        HXSize content, movie;
    } cases[] = {
        { 480, 270, { 480, 270 + kChromeHeight }, { 480, 270 } },
        // Narrower than the narrowest window: the window keeps 350 and the movie its own width.
        { 160, 120, { 350, 120 + kChromeHeight }, { 160, 120 } },
    };
    for (const auto& c : cases) {
        auto doc = openDocument(windowTestMovie(c.width, c.height));
        auto controller = controllerOf(doc);
        EXPECT_EQ(contentSize(controller->window()), c.content) << c.width;
        // Both the controller and the document report the movie's own size, even when the window
        // is wider than the movie.
        EXPECT_EQ(controller->movieSize(), c.movie) << c.width;
        EXPECT_EQ(doc->displayedMovieSize(), c.movie) << c.width;
    }
}

// The steps run in order on one window. doubleSize: after halfSize: gives 800 × 600, not 400 ×
// 300, so each command scales the natural size rather than the current one.
TEST_F(StandardWindow, SizeCommandsScaleTheMovieKeepingTheTopEdge)
{
    auto doc = openDocument(windowTestMovie(400, 300));
    auto controller = controllerOf(doc);
    auto window = controller->window();
    const struct {
        const char* action;
        HXSize movie;
    } steps[] = {
        { "halfSize:", { 200, 150 } },
        { "doubleSize:", { 800, 600 } },
        { "normalSize:", { 400, 300 } },
    };
    for (const auto& s : steps) {
        // Frames are y-up, so MaxY is the top edge. It is read before each step because a resize
        // must move only the bottom edge.
        double top = HXMaxY(window->frame());
        ASSERT_TRUE(controller->performAction(s.action, nullptr)) << s.action;
        // Size commands animate; let the animation finish.
        clock->advance(2);
        // Running the main loop until "now" fires the timers that became due during the advance,
        // so the final frame is applied before the checks.
        HXRunLoop::main().runMode(HXDefaultRunLoopMode, HXRunLoop::main().now());
        EXPECT_EQ(controller->movieSize(), s.movie) << s.action;
        EXPECT_EQ(HXMaxY(window->frame()), top) << s.action;
        // The document's user size follows each command, so a later window or sync reopens at the
        // commanded size.
        EXPECT_EQ(doc->userSize(), s.movie) << s.action;
    }
}

// Includes odd sizes such as 161 × 121 and a tiny 3 × 5, where halving gives fractions that must
// be rounded.
TEST_F(StandardWindow, ThePictureHasTheMoviesSizeInWholePixelsAtEachScale)
{
    // Odd and even sizes, narrower and wider than the narrowest window, at each size command: the picture
    // covers exactly the scaled size rounded to whole pixels, on the window's pixel grid, never a column
    // or a row more.
    const struct {
        double width, height;
    } movies[] = { { 161, 121 }, { 160, 120 }, { 355, 201 }, { 480, 270 }, { 3, 5 } };
    const struct {
        const char* action;
        double scale;
    } commands[] = { { "halfSize:", 0.5 }, { "normalSize:", 1 }, { "doubleSize:", 2 } };
    for (const auto& m : movies) {
        auto doc = openDocument(windowTestMovie(m.width, m.height));
        auto controller = controllerOf(doc);
        auto view = controller->movieView();
        for (const auto& c : commands) {
            ASSERT_TRUE(controller->performAction(c.action, nullptr)) << c.action;
            clock->advance(2);
            HXRunLoop::main().runMode(HXDefaultRunLoopMode, HXRunLoop::main().now());
            // std::round rounds halves away from zero. For example, 161 × 121 at half size is 80.5
            // × 60.5, which gives 81 × 61. The 3 × 5 movie gives 1.5 × 2.5, which becomes 2 × 3.
            HXSize expected = HXMakeSize(std::round(m.width * c.scale), std::round(m.height * c.scale));
            // Converting to a nullptr view gives the movie view's rectangle in window coordinates,
            // the grid the window draws pixels on.
            HXRect inWindow = view->convertRectToView(view->bounds(), nullptr);
            std::string what
                = std::to_string(int(m.width)) + "x" + std::to_string(int(m.height)) + " " + c.action;
            EXPECT_EQ(inWindow.size, expected) << what;
            // An origin equal to its own floor is a whole number, so the picture starts on a pixel
            // boundary rather than straddling one.
            EXPECT_EQ(inWindow.origin.x, std::floor(inWindow.origin.x)) << what;
            EXPECT_EQ(inWindow.origin.y, std::floor(inWindow.origin.y)) << what;
            EXPECT_EQ(controller->movieSize(), expected) << what;
        }
    }
}

// setFrameFromBackend stands in for the window manager proposing a frame. The controller must turn
// it into a frame that keeps the proportions.
TEST_F(StandardWindow, LiveResizeKeepsTheMovieProportions)
{
    auto doc = openDocument(windowTestMovie(400, 300));
    auto controller = controllerOf(doc);
    auto window = controller->window();
    HXRect frame = window->frame();
    // The window manager proposes a wider, flatter window: the movie keeps 4:3, the smaller scale wins.
    HXRect proposed = frame;
    // Adding 200 to the width alone would allow a scale of 1.5 (600 / 400). Adding 30 to the
    // height allows only 1.1 (330 / 300). The smaller scale wins, giving 440 × 330.
    proposed.size.width += 200;
    proposed.size.height += 30;
    window->setFrameFromBackend(proposed);
    HXSize movie = controller->movieSize();
    EXPECT_NEAR(movie.width / movie.height, 4.0 / 3.0, 0.01);
    EXPECT_EQ(movie.height, 330);
    // A live resize also updates the document's user size, within rounding.
    EXPECT_NEAR(doc->userSize().width, movie.width, 0.01);
    EXPECT_NEAR(doc->userSize().height, movie.height, 0.01);
    // After the resize the bevel still sits directly on the strip.
    EXPECT_EQ(HXMinY(controller->bevelView()->frame()), HXMaxY(controller->controlsStrip()->frame()));
}

TEST_F(StandardWindow, DraggingTheGrowBoxResizesThroughTheRules)
{
    auto doc = openDocument(windowTestMovie(400, 300));
    auto controller = controllerOf(doc);
    auto window = controller->window();
    double top = HXMaxY(window->frame());
    // Point (8, 8) inside the resize thumb, converted to window coordinates, is where the drag
    // starts.
    HXPoint corner = controller->resizeThumb()->convertPointToView(HXMakePoint(8, 8), nullptr);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, corner);
    // The y axis points up, so dy = -10 drags the corner down and makes the window 10 points
    // taller. The extra 200 points of width is more than the proportions allow, so the height
    // decides.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, window, HXMakePoint(corner.x + 200, corner.y - 10));
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, HXMakePoint(corner.x + 200, corner.y - 10));
    // The posted mouse events wait in a queue until processPendingEvents delivers them.
    HXApp().processPendingEvents();
    HXSize movie = controller->movieSize();
    // The height decides (300 + 10); the width follows the proportions.
    EXPECT_NEAR(movie.height, 310, 0.5);
    EXPECT_NEAR(movie.width / movie.height, 4.0 / 3.0, 0.01);
    // Growing downward leaves the top edge where it was.
    EXPECT_EQ(HXMaxY(window->frame()), top);
}

// Each case starts again from 200 × 150. The drag's scale is snapped to the nearest scale step, as
// the case comments trace.
TEST_F(StandardWindow, DraggingWithOptionSnapsToTheScaleSteps)
{
    auto doc = openDocument(windowTestMovie(200, 150));
    auto controller = controllerOf(doc);
    auto window = controller->window();
    const struct {
        double dx, dy;
        uint32_t modifiers;
        HXSize movie;
    } cases[] = {
        { 95, -70, HXAlternateKeyMask, { 300, 225 } }, // scale 1.47 → 1.5
        { 10, -40, HXAlternateKeyMask, { 300, 225 } }, // 1.55 → 1.5
        { 150, -130, HXAlternateKeyMask, { 400, 300 } }, // 2.3 → 2 (the midpoint to 3 is 2.5)
        // Down to the smallest step, 0.125: 25 × 18.75, centred and rounded to whole pixels.
        { -250, 300, HXAlternateKeyMask, { 25, 19 } },
    };
    for (const auto& c : cases) {
        // Puts the movie back to 200 × 150, so every case measures its drag from the same starting
        // corner.
        controller->setMovieSize(HXMakeSize(200, 150), 0, false);
        HXPoint corner = controller->resizeThumb()->convertPointToView(HXMakePoint(8, 8), nullptr);
        // Negative dy enlarges the movie because the y axis points up. The last case's positive dy
        // and negative dx shrink it.
        HXPoint to = HXMakePoint(corner.x + c.dx, corner.y + c.dy);
        // The modifier flags travel on every event of the drag, so snapping is in force from
        // mouse-down to mouse-up.
        HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, corner, c.modifiers);
        HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, window, to, c.modifiers);
        HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, to, c.modifiers);
        HXApp().processPendingEvents();
        EXPECT_EQ(controller->movieSize(), c.movie) << c.dx << ", " << c.dy;
    }
}

TEST_F(StandardWindow, DraggingWithShiftFreesTheProportionsUntilASizeCommand)
{
    // A 200-point movie opens in the 350-point minimum window, which is why the stretched width
    // below starts from 350.
    auto doc = openDocument(windowTestMovie(200, 150));
    auto controller = controllerOf(doc);
    auto window = controller->window();
    HXPoint corner = controller->resizeThumb()->convertPointToView(HXMakePoint(8, 8), nullptr);
    HXPoint to = HXMakePoint(corner.x + 200, corner.y - 10);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, window, corner, HXShiftKeyMask);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, window, to, HXShiftKeyMask);
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, window, to, HXShiftKeyMask);
    HXApp().processPendingEvents();
    // Shift turns off aspect-ratio preservation in the background view, so the movie fills
    // whatever shape the drag makes.
    EXPECT_FALSE(controller->backgroundView()->preservesAspectRatio());
    // The movie fills the 350-point window made 200 wider and 10 taller: stretched.
    EXPECT_EQ(controller->movieSize(), HXMakeSize(550, 160));
    // No clock advance is needed: the background view preserves the aspect ratio again as soon as
    // the command runs, before any animation finishes.
    controller->performAction("normalSize:", nullptr);
    EXPECT_TRUE(controller->backgroundView()->preservesAspectRatio());
}

// For each width, every second column across the slider's bounds must hit the slider or one of its
// subviews, never the transport bar.
TEST_F(StandardWindow, TheWholeVolumeSliderTakesClicksAtEveryWidth)
{
    // A small movie gets the narrowest window, where the centred transport bar would cover the right end
    // of the volume slider; a wide one leaves the bar in the middle.
    const struct {
        double movieWidth;
        bool centred;
    } cases[] = { { 160, false }, { 360, false }, { 640, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movieWidth);
        auto doc = openDocument(windowTestMovie(c.movieWidth, 120));
        auto controller = controllerOf(doc);
        auto strip = controller->controlsStrip();
        auto slider = controller->movieVolumeView()->volumeSlider();
        auto bar = controller->movieControlsView();
        ASSERT_TRUE(slider && bar);
        HXRect sliderBounds = slider->bounds();
        // Starting one point inside the left edge and stopping before the right edge keeps each
        // probe strictly inside the slider.
        for (double x = HXMinX(sliderBounds) + 1; x < HXMaxX(sliderBounds); x += 2) {
            HXPoint at
                = slider->convertPointToView(HXMakePoint(x, HXMidY(sliderBounds)), strip->superview().get());
            auto hit = strip->hitTest(at);
            // A descendant also counts, so a hit on a part drawn inside the slider passes.
            ASSERT_TRUE(hit && (hit == slider || hit->isDescendantOf(*slider))) << "x " << x;
        }
        // However it is placed, the bar lies between the volume view's right edge and the resize
        // thumb's left edge.
        EXPECT_GE(HXMinX(bar->frame()), HXMaxX(controller->movieVolumeView()->frame()));
        EXPECT_LE(HXMaxX(bar->frame()), HXMinX(controller->resizeThumb()->frame()));
        // This is the centred position, floored to a whole point. The bar matches it only in the
        // centred case.
        double middle = std::floor((strip->bounds().size.width - bar->frame().size.width) / 2);
        EXPECT_EQ(HXMinX(bar->frame()) == middle, c.centred) << HXMinX(bar->frame());
    }
}

TEST_F(StandardWindow, ZoomTogglesBetweenNaturalAndUserSize)
{
    auto doc = openDocument(windowTestMovie(400, 300));
    auto controller = controllerOf(doc);
    auto window = std::static_pointer_cast<MVPMovieUIWindow>(controller->window());
    // A user size different from the natural size gives zoom two distinct states to toggle
    // between.
    controller->setMovieSize(HXMakeSize(600, 450), 0, false);
    HXRect user = window->frame();
    // The first zoom goes to the natural 400 × 300. The second returns to the exact frame recorded
    // before.
    window->performZoom();
    clock->advance(2);
    HXRunLoop::main().runMode(HXDefaultRunLoopMode, HXRunLoop::main().now());
    EXPECT_EQ(controller->movieSize(), HXMakeSize(400, 300));
    window->performZoom();
    clock->advance(2);
    HXRunLoop::main().runMode(HXDefaultRunLoopMode, HXRunLoop::main().now());
    EXPECT_EQ(window->frame(), user);
}

TEST_F(StandardWindow, ContentChangeFollowsTheUserSizeButNotWhileDetached)
{
    auto doc = openDocument(windowTestMovie(400, 300));
    auto controller = controllerOf(doc);
    // With the view attached, a content sync resizes the movie to the document's user size.
    doc->setUserSize(HXMakeSize(200, 150));
    controller->syncToChangeInMovieContent();
    EXPECT_EQ(controller->movieSize(), HXMakeSize(200, 150));

    // Once the movie view is detached, neither a content sync with a new user size nor setScale
    // may move or resize the window.
    controller->removeMovieViewFromWindow();
    EXPECT_TRUE(controller->isMovieViewDetached());
    HXRect frame = controller->window()->frame();
    doc->setUserSize(HXMakeSize(800, 600));
    controller->syncToChangeInMovieContent();
    controller->setScale(HXMakeSize(2, 2), false);
    EXPECT_EQ(controller->window()->frame(), frame);
    // Restoring clears the detached state so syncs apply again.
    controller->restoreMovieViewToWindow();
    EXPECT_FALSE(controller->isMovieViewDetached());
}

TEST_F(StandardWindow, RestoringTheMovieViewGivesBackTheFocusItHad)
{
    for (bool focused : { true, false }) {
        auto doc = openDocument(windowTestMovie());
        auto controller = controllerOf(doc);
        auto window = controller->window();
        auto view = controller->movieView();
        // An extra view in the strip gives the window another key view besides the movie view.
        auto other = std::make_shared<HXView>();
        controller->controlsStrip()->addSubview(other);
        // The focused case makes the movie view first responder; the other makes the window itself
        // first responder.
        window->makeFirstResponder(focused ? std::static_pointer_cast<HXResponder>(view) : window);
        controller->removeMovieViewFromWindow();
        EXPECT_EQ(view->superview(), nullptr);
        // Focus is moved to the window before restoring. The restore must therefore decide from
        // the focus the view had when it was removed, not from the focus at restore time.
        window->makeFirstResponder(window);
        controller->restoreMovieViewToWindow();
        EXPECT_EQ(view->superview(), controller->backgroundView());
        // Restoring gives the movie view focus only when it had focus when it was removed.
        EXPECT_EQ(window->firstResponder() == view, focused) << focused;
    }
}

TEST_F(StandardWindow, TabbingGoesThroughTheStripAndBackToTheMovie)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    auto window = controller->window();
    // update builds the key-view loop; the loop-rebuild test below shows update clearing the dirty
    // flag.
    window->update();
    std::shared_ptr<HXView> volumeButton = controller->movieVolumeView()->volumeButton();
    std::shared_ptr<HXView> firstTransport = controller->movieControlsView()->button(MVPMovieControlsView::LeftButton);
    std::shared_ptr<HXView> lastTransport = controller->movieControlsView()->button(MVPMovieControlsView::RightButton);
    ASSERT_TRUE(volumeButton && firstTransport && lastTransport);
    // Walk the loop from the movie view; the volume comes before the transport bar, and the loop closes.
    std::vector<std::shared_ptr<HXView>> walk;
    auto view = std::static_pointer_cast<HXView>(controller->movieView());
    // The walk ends at a null link, at the return to the movie view, or after 50 steps, so a loop
    // that never closes cannot hang the test.
    for (auto next = view->nextKeyView(); next && next != view && walk.size() < 50; next = next->nextKeyView())
        walk.push_back(next);
    ASSERT_LT(walk.size(), 50u) << "the loop comes back to the movie view";
    // A view missing from the walk gets index walk.size(), which makes the ordering check below
    // fail.
    auto at = [&](const std::shared_ptr<HXView>& v) { return std::find(walk.begin(), walk.end(), v) - walk.begin(); };
    EXPECT_LT(at(volumeButton), at(firstTransport));
    EXPECT_EQ(walk.back(), lastTransport);
    // The last transport button links straight back to the movie view, closing the loop.
    EXPECT_EQ(lastTransport->nextKeyView(), view);
}

TEST_F(StandardWindow, TheTimeDisplayFollowsNothingWhileUpdatesAreStopped)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    // Stopping window updates detaches the time display from the movie.
    controller->stopWindowUpdates();
    EXPECT_EQ(controller->LCDView()->movie(), nullptr);
    controller->syncToNewMovie();
    EXPECT_EQ(controller->LCDView()->movie(), nullptr) << "a sync meanwhile does not bring it back";
    // Starting updates again reattaches the time display to the document's movie.
    controller->startWindowUpdates();
    EXPECT_EQ(controller->LCDView()->movie(), doc->movie());
}

TEST_F(StandardWindow, TheTimeDisplayEditsOnlyAnEditableMovie)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    EXPECT_TRUE(controller->isEditable());
    EXPECT_TRUE(controller->LCDView()->editingEnabled());
    // The movie tells of the change itself: the time display follows without a content sync.
    int posted = 0;
    // The observer counts only this movie's editability notifications.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        nullptr, MVMovieEditabilityDidChangeNotification, doc->movie().get(), [&](const HXNotification&) { ++posted; });
    doc->movie()->setEditable(false);
    EXPECT_FALSE(controller->LCDView()->editingEnabled());
    // Setting the same value a second time must post nothing, so the count stays at 1.
    doc->movie()->setEditable(false);
    EXPECT_EQ(posted, 1) << "only a change is told";
    doc->movie()->setEditable(true);
    EXPECT_TRUE(controller->LCDView()->editingEnabled());
    EXPECT_EQ(posted, 2);
    // The observer's lambda captures the local counter by reference, so it is removed before the
    // counter goes out of scope.
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

// The pixels `view` covers as the window last drew them, top row first. Reading them draws nothing more
// than the window would draw anyway.
std::vector<uint32_t> drawnPixelsOf(HXWindow& window, const HXView& view)
{
    // The view's bounds in window coordinates, y-up.
    HXRect r = view.convertRectToView(view.bounds(), nullptr);
    // The frame view's height turns y-up window coordinates into pixel rows counted from the top.
    double height = window.frameView()->frame().size.height;
    std::vector<uint32_t> pixels;
    // ceil on the start and floor on the end keep only pixels lying wholly inside the view. In a
    // 200-high window, a rect from y 10 to y 30 covers rows 170 through 189.
    for (int y = int(std::ceil(height - HXMaxY(r))); y < int(std::floor(height - HXMinY(r))); ++y)
        for (int x = int(std::ceil(HXMinX(r))); x < int(std::floor(HXMaxX(r))); ++x)
            pixels.push_back(window.renderedPixelRGBA(x, y));
    return pixels;
}

TEST_F(StandardWindow, ThePlayButtonsPictureFollowsAStopFromOutsideTheButton)
{
    // A script's stop reaches the movie, not the button: the button hears of it from the movie, and what
    // the window draws next shows Play again, even when another view draws itself at once as the movie
    // stops (the equalizer clearing its bars, the status line showing why a stream stopped).
    struct Case {
        const char* name;
        std::function<void(MVPMovieDocument&, MVPMovieWindowController&)> stop;
        bool anotherViewDrawsAtOnce;
    };
    const Case cases[] = {
        { "the movie's rate set to 0", [](MVPMovieDocument& d, MVPMovieWindowController&) { d.movie()->setRate(0); },
            false },
        { "the playback stopped by a call",
            [](MVPMovieDocument&, MVPMovieWindowController& c) { c.movieView()->playback()->stop(); }, false },
        { "the movie stopped while the time display draws itself",
            [](MVPMovieDocument& d, MVPMovieWindowController&) { d.movie()->stop(); }, true },
        { "the rate set to 0 while the time display draws itself",
            [](MVPMovieDocument& d, MVPMovieWindowController&) { d.movie()->setRate(0); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = openDocument(windowTestMovie(160, 120, 300));
        auto controller = controllerOf(doc);
        auto window = controller->window();
        auto bar = controller->movieControlsView();
        auto button = bar->button(MVPMovieControlsView::CenterButton);
        ASSERT_TRUE(button);
        // A full display draws the button first, giving the Play picture to compare against.
        window->display();
        const auto play = drawnPixelsOf(*window, *button);
        ASSERT_FALSE(play.empty());

        // Starting playback switches the button to Pause.
        doc->movie()->setRate(1);
        window->displayIfNeeded();
        ASSERT_EQ(bar->imageNameForButton(button.get()), "Pause");
        const auto pause = drawnPixelsOf(*window, *button);
        // If Play and Pause drew alike, the final comparison could not tell them apart.
        ASSERT_NE(pause, play) << "Play and Pause look different";

        // A token of 0 means no observer was added, so it is also the test for removal.
        HXObserverToken token = 0;
        if (c.anotherViewDrawsAtOnce)
            token = HXNotificationCenter::defaultCenter().addObserver(nullptr, MVMovieRateDidChangeNotification,
                doc->movie().get(), [lcd = controller->LCDView()](const HXNotification&) { lcd->display(); });
        c.stop(*doc, *controller);
        // The observer is removed right after the stop, so only the stop itself sees the immediate
        // draw.
        if (token)
            HXNotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(doc->movie()->rate(), 0);
        // The button's image name switches to Play at once. The pixels are checked separately
        // after the next pass.
        EXPECT_EQ(bar->imageNameForButton(button.get()), "Play");
        // What the run loop draws before it waits.
        window->displayIfNeeded();
        const auto shown = drawnPixelsOf(*window, *button);
        // The message distinguishes a stale Pause picture from a picture that matches neither
        // state.
        EXPECT_TRUE(shown == play) << (shown == pause ? "the button still shows Pause" : "the button shows neither");
        // The document is closed and the fixture's list cleared, so each case starts from a fresh
        // document and window.
        doc->close();
        documents.clear();
    }
}

TEST_F(StandardWindow, AnIdlePausedWindowDrawsNothing)
{
    // Two seconds of a paused movie's window, the run loop turning a hundred times a second: no view
    // marks itself again when nothing it shows has changed, so no pass draws anything.
    HXApplication::sharedApplication();
    auto doc = openDocument(windowTestMovie(160, 120, 300));
    auto window = controllerOf(doc)->window();
    // 3000 in units of 1/600 s is 5 seconds, a position away from the start.
    doc->movie()->setCurrentTime(MVMakeTime(3000, 600));
    // Half a second and one display pass let pending drawing finish, so the present count below is
    // a settled baseline.
    clock->advance(0.5);
    window->displayIfNeeded();
    int presents = server->presentCount();
    // 200 steps of 0.01 s make the two idle seconds. The present count must not move.
    for (int turn = 0; turn < 200; ++turn)
        clock->advance(0.01);
    EXPECT_EQ(server->presentCount(), presents);
    // A change is still drawn, once: a second on, the time display and the playhead move.
    doc->movie()->setCurrentTime(MVMakeTime(3600, 600));
    for (int turn = 0; turn < 200; ++turn)
        clock->advance(0.01);
    // The change is presented exactly once across the following two seconds, not once per turn.
    EXPECT_EQ(server->presentCount(), presents + 1);
}

TEST_F(StandardWindow, KeyLoopIsRebuiltAtTheNextUpdateAfterAChange)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    auto window = controller->window();
    window->update();
    EXPECT_FALSE(controller->keyViewLoopDirty());
    // Posting the key-loop notification with this window as its object marks the loop dirty
    // without rebuilding it.
    HXNotificationCenter::defaultCenter().postNotificationName(MVAKeyLoopChanged, window.get());
    EXPECT_TRUE(controller->keyViewLoopDirty());
    window->update();
    EXPECT_FALSE(controller->keyViewLoopDirty());
    // After the rebuild, the movie view is the view the window focuses first.
    EXPECT_EQ(window->initialFirstResponder(), controller->movieView());
}

TEST_F(StandardWindow, AnEmptyMovieThatIsToldToPlayStops)
{
    // A fresh empty movie with no content.
    auto doc = openDocument(MVMovie::movie());
    doc->movie()->setRate(1);
    // Asked to play, the empty movie ends with rate 0.
    EXPECT_EQ(doc->movie()->rate(), 0);

    auto playable = openDocument(windowTestMovie());
    playable->movie()->setRate(1);
    EXPECT_EQ(playable->movie()->rate(), 1);
    // Leaves the playable movie stopped.
    playable->movie()->setRate(0);
}

TEST_F(StandardWindow, AMovieWithoutPictureShowsOnlyTheControls)
{
    auto doc = openDocument(MVMovie::movie());
    auto controller = controllerOf(doc);
    auto window = controller->window();
    // With no picture, the content is the 350-point minimum width by the strip height only, with
    // no bevel chrome.
    EXPECT_EQ(contentSize(window), HXMakeSize(350, MVPMovieWindowController::controlsStripHeight));
    // Only the width follows a drag, never below the narrowest window.
    HXRect proposed = window->frame();
    proposed.size.width += 100;
    proposed.size.height += 100;
    // The height part of the proposal is dropped and the width is taken: 350 + 100 = 450.
    window->setFrameFromBackend(proposed);
    EXPECT_EQ(contentSize(window), HXMakeSize(450, MVPMovieWindowController::controlsStripHeight));
    // A width below the minimum is raised back to 350.
    proposed.size.width = 100;
    window->setFrameFromBackend(proposed);
    EXPECT_EQ(contentSize(window).width, 350);
}

TEST_F(StandardWindow, BackFromTheDockTheViewAnnouncesItOnItsFirstDraw)
{
    auto doc = openDocument(windowTestMovie());
    auto window = controllerOf(doc)->window();
    int announced = 0;
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        MVPWindowWillDeminiaturizeNotification, window.get(), [&](const HXNotification&) { ++announced; });
    // A draw before any miniaturize announces nothing.
    window->display();
    EXPECT_EQ(announced, 0);
    window->miniaturize();
    // The announcement comes on the first draw after the return, not from deminiaturize itself.
    window->deminiaturize();
    window->display();
    EXPECT_EQ(announced, 1);
    window->display();
    EXPECT_EQ(announced, 1) << "once per return";
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(StandardWindow, DocumentChoosesItsKindOfWindow)
{
    using Kind = MVPMovieDocument::PlayerWindowKind;
    // Zero natural height marks a movie without picture; the 320 × 0 case shows width alone does
    // not count as a picture.
    const HXSize picture { 320, 240 }, sound { 0, 0 };
    const struct {
        HXSize natural;
        bool skin;
        uint32_t controller;
        bool reelspot;
        Kind kind;
    } cases[] = {
        { picture, true, MVMovieControllerTypeStandard, false, Kind::Skinned },
        { picture, true, MVMovieControllerTypeNone, true, Kind::Skinned },
        { picture, false, MVMovieControllerTypeNone, true, Kind::ControllerLess },
        { sound, true, MVMovieControllerTypeNone, false, Kind::Standard },
        { sound, true, MVMovieControllerTypeNone, true, Kind::Featured },
        { { 320, 0 }, false, MVMovieControllerTypeNone, false, Kind::Standard },
        { picture, false, MVMovieControllerTypeStandard, true, Kind::Featured },
        { picture, false, MVMovieControllerTypeStandard, false, Kind::Standard },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MVPMovieDocument::windowControllerKindForMovie(c.natural, c.skin, c.controller, c.reelspot), c.kind)
            << c.natural.width << "x" << c.natural.height << " skin " << c.skin << " reelspot " << c.reelspot;
    }
    // The factory for the Standard kind produces an MVPMovieWindowController.
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPMovieWindowController>(
        MVPMovieDocument::makeWindowControllerOfKind(Kind::Standard)));
}

} // namespace

// ---- MPEG movies: read-only in the time display and the menus unless the media keys allow editing ----

#include "platform/mvkit/media_keys.h"
#include "platform/winkit/menu.h"

#include "test_support.h"

#include <filesystem>

namespace {

// The MPEG tests write the media-keys file that decides whether MPEG movies may be edited.
class MPEGWindow : public movara::test::PlayerWindowTest {
protected:
    void TearDown() override
    {
        // Deleting the file and reloading returns later tests to the default media keys.
        std::filesystem::remove(MVMediaKeys::defaultPath());
        MVMediaKeys::mediaKeys().reload();
        PlayerWindowTest::TearDown();
    }
    // Writes a dictionary whose MVPlayerMPEGEditing entry is an array holding one string, then
    // reloads so the running keys object sees it.
    static void setMPEGEditing(const char* value)
    {
        // The parent directory may not exist yet, and writeToFile is expected to succeed.
        std::filesystem::create_directories(std::filesystem::path(MVMediaKeys::defaultPath()).parent_path());
        HXPropertyList keys(HXPropertyList::Dictionary {
            { "MVPlayerMPEGEditing", HXPropertyList(HXPropertyList::Array { HXPropertyList(std::string(value)) }) } });
        ASSERT_TRUE(keys.writeToFile(MVMediaKeys::defaultPath()));
        MVMediaKeys::mediaKeys().reload();
    }
};

TEST_F(MPEGWindow, EditingOnlyWithTheMediaKey)
{
    // The MPEG clip is generated by ffmpeg, so without it there is nothing to test.
    if (!movara::test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg makes the MPEG movie";
    movara::test::TempDir dir;
    // MPEG-1 video in a movie file.
    std::string path = (dir.path() / "clip.mov").string();
    // The lavfi test source gives a 64 × 48, 25 fps clip of 0.4 s, encoded as MPEG-1 video. -y
    // overwrites any earlier file at the path.
    auto made = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        "testsrc=size=64x48:rate=25:duration=0.4", "-c:v", "mpeg1video", path });
    ASSERT_EQ(made.status, 0);

    // The disable value is tried first, then enable; the expected result of each check follows
    // from allowed.
    for (const char* key : { "disable", "enable" }) {
        SCOPED_TRACE(key);
        const bool allowed = std::string(key) == "enable";
        setMPEGEditing(key);
        HXError error;
        // The document is opened by hand instead of through openDocument, then registered, given
        // its window controllers and shown in the same way.
        auto doc = MVPMovieDocument::documentWithContentsOfFile(path, "Movie", false, &error);
        ASSERT_TRUE(doc) << error.localizedDescription();
        HXDocumentController::sharedDocumentController()->addDocument(doc);
        doc->makeWindowControllers();
        doc->showWindows();
        // Added to the fixture's list so the document is closed at teardown.
        documents.push_back(doc);
        auto controller = controllerOf(doc);
        // The clip must be recognised as MPEG, or the checks below would not test the media-key
        // rule.
        ASSERT_TRUE(MVPMovieIsMPEG(*doc->movie()));
        EXPECT_EQ(controller->LCDView()->editingEnabled(), allowed);

        // A selection of 60 / 600 s, a tenth of a second, gives Cut something to act on.
        doc->movie()->setSelection(MVMakeTimeRange(MVMakeTime(0, 600), MVMakeTime(60, 600)));
        HXMenuItem cut("Cut", "cut:", "");
        // Cut is enabled only when the media key allows MPEG editing.
        EXPECT_EQ(controller->validateMenuItem(cut), allowed);
        HXMenuItem selectAll("Select All", "selectAll:", "");
        EXPECT_TRUE(controller->validateMenuItem(selectAll)) << "the selection may change either way";

        // The movie turning editable again does not lift the rule.
        doc->movie()->setEditable(false);
        controller->syncToChangeInMovieContent();
        EXPECT_FALSE(controller->LCDView()->editingEnabled());
        doc->movie()->setEditable(true);
        controller->syncToChangeInMovieContent();
        // Making the movie editable again brings back only what the media key allows.
        EXPECT_EQ(controller->LCDView()->editingEnabled(), allowed);
    }
}

} // namespace
