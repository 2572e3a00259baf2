// The full-screen heads-up panel: its layout, where it is placed, the toggle's look and the title, the
// fades and the idle count-down on the run loop's clock, and what disabling it keeps for next time.
#include "player/controls/hud_text.h"
#include "fullscreen/presentation_hud_window_controller.h"
#include "document/presentation_settings.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/event.h"
#include "platform/winkit/headless_window_server.h"
#include "player/controls/movie_controls_view.h"
#include "player/controls/movie_volume_view.h"
#include "player/timeline/lcd_view.h"

#include <gtest/gtest.h>

namespace {

// The expected rectangles are worked from a 429 x 104 panel, a 218 x 41 transport bar and a 54 x
// 13 volume control. The title and the time display run the panel's width less a 25-point margin
// on each side: 429 - 50 = 379.
TEST(HUDLayout, PartsFollowTheNaturalSize)
{
    auto l = FSPresentationHUDLayoutForSize({ 429, 104 }, { 218, 41 }, { 54, 13 });
    // T = H - 20 = 84; C = T - (41 + 8) = 35.
    EXPECT_EQ(l.title, (HXRect { { 25, 84 }, { 379, 12 } }));
    // The transport bar is centred across: (429 - 218) / 2 = 105.5, and the expected origin keeps
    // the half point.
    EXPECT_EQ(l.transport, (HXRect { { 105.5, 35 }, { 218, 41 } }));
    // The volume control keeps the title's 25-point left margin and its own natural size.
    EXPECT_EQ(l.volume, (HXRect { { 25, 47 }, { 54, 13 } }));
    // The toggle ends 10 points left of the exit button: 350 + 22 = 372, and 382 - 372 = 10.
    EXPECT_EQ(l.toggle, (HXRect { { 350, 44 }, { 22, 22 } }));
    // The exit button's right edge is 382 + 22 = 404, which leaves the same 25-point margin on the
    // right (429 - 404).
    EXPECT_EQ(l.exit, (HXRect { { 382, 44 }, { 22, 22 } }));
    // The time display runs below the transport bar, 12 points up from the panel's bottom and as
    // wide as the title.
    EXPECT_EQ(l.timeDisplay, (HXRect { { 25, 12 }, { 379, 15 } }));
}

// Each case gives a saved origin, or none, and the origin the panel should end at. The parent is a
// 1024 x 768 screen starting at x = 1280, so every expectation is in global coordinates.
TEST(HUDLayout, Placement)
{
    const HXRect parent { { 1280, 0 }, { 1024, 768 } };
    const HXSize size { 429, 104 };
    struct Case {
        const char* name;
        std::optional<HXPoint> saved;
        HXPoint expected;
    };
    // With nothing saved, x = 1280 + (1024 - 429) / 2 = 1577.5, expected as 1578, and y = (768 -
    // 104) / 4 = 166. The highest origin allowed is 768 - 104 = 664 and the furthest right is 1280
    // + 1024 - 429 = 1875. A saved panel that misses the parent altogether (x = 100, spanning 100
    // to 529) falls back to the default, while one that overlaps it (x = 900, spanning to 1329) is
    // pulled in to x = 1280.
    const Case cases[] = {
        { "nothing saved: centred across, a quarter up", std::nullopt, { 1578, 166 } },
        { "a saved origin on the screen", HXPoint { 1300, 600 }, { 1300, 600 } },
        { "a panel that only touches the screen comes wholly onto it", HXPoint { 900, 10 }, { 1280, 10 } },
        { "kept from a wider screen: the right edge comes in", HXPoint { 2100, 244 }, { 1875, 244 } },
        { "the top edge comes down", HXPoint { 1500, 700 }, { 1500, 664 } },
        { "below the bottom: up onto the screen", HXPoint { 1500, -60 }, { 1500, 0 } },
        { "a saved origin off the screen", HXPoint { 100, 100 }, { 1578, 166 } },
        { "whole points", HXPoint { 1300.4, 600.6 }, { 1300, 601 } },
    };
    // Every case also checks that placement only moves the panel and keeps its size.
    for (const auto& c : cases) {
        HXRect frame = FSPresentationHUDFrameForParent(parent, size, c.saved);
        EXPECT_EQ(frame.origin, c.expected) << c.name;
        EXPECT_EQ(frame.size, size) << c.name;
    }
    // The fourth argument scales the panel: at 2 the 429 x 104 size becomes 858 x 208.
    EXPECT_EQ(FSPresentationHUDFrameForParent(parent, size, std::nullopt, 2).size, (HXSize { 858, 208 }));
    // A screen smaller than the panel: its left and bottom edges stay on it.
    EXPECT_EQ(FSPresentationHUDOriginInside({ { 0, 0 }, { 400, 90 } }, size, { 50, 50 }), (HXPoint { 0, 0 }));
}

// The image name depends on three things: whether the content is wider or narrower than the
// display (1920/800 = 2.4 and 640/480 ≈ 1.33, against 1440/900 = 1.6), the mode passed last, and
// whether a panoramic stretch is available. An equal shape (720/450 = 1.6), or no panoramic
// stretch, gives an empty name, meaning no toggle.
TEST(HUDLayout, ToggleLookAndModeNames)
{
    struct Case {
        const char* name;
        HXSize content, display;
        bool panoramic;
        uint16_t mystery;
        const char* expected;
    };
    const Case cases[] = {
        { "wider than the display, to letterbox", { 1920, 800 }, { 1440, 900 }, true, 16, "FSLetterboxIn" },
        { "wider than the display, to crop", { 1920, 800 }, { 1440, 900 }, true, 17, "FSLetterboxOut" },
        { "narrower, to letterbox", { 640, 480 }, { 1440, 900 }, true, 16, "FSPillarboxIn" },
        { "narrower, to panoramic", { 640, 480 }, { 1440, 900 }, true, 19, "FSPillarboxOut" },
        { "the display's own shape: no toggle", { 720, 450 }, { 1440, 900 }, true, 16, "" },
        { "no panoramic stretch: no toggle", { 1920, 800 }, { 1440, 900 }, false, 17, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSPresentationHUDToggleImageName(c.content, c.display, c.panoramic, c.mystery), c.expected)
            << c.name;
    // Modes 0 to 2 and 16 to 19 have title keys; modes 3 and 4 map to an empty key.
    const std::pair<uint16_t, const char*> names[] = { { 0, "mvpActualSize" }, { 1, "mvpDoubleSize" },
        { 2, "mvpHalfSize" }, { 16, "mvpLetterbox" }, { 17, "mvpZoom" }, { 18, "mvpStretch" },
        { 19, "mvpPanoramicStretch" }, { 3, "" }, { 4, "" } };
    for (auto [mode, key] : names)
        EXPECT_EQ(FSPresentationHUDModeTitleKey(mode), key) << mode;
}

// The panel's delegate in these tests. The tests set its answers through its public fields, and it
// counts exit requests and records every mode it is asked to set.
struct FakePresentation : FSPresentationHUDDelegate {
    // Cleared in TitleToggleAndButtons, where the title then equals windowTitle(false).
    bool answers = true;
    HXSize content { 640, 480 };
    HXSize display { 1440, 900 };
    uint16_t mode = 16;
    bool hideCursor = true;
    int exits = 0;
    std::vector<uint16_t> modesSet;
    bool scrollHandled = false;

    bool answersPresentationQueries() const override { return answers; }
    HXSize contentSize() const override { return content; }
    HXSize displaySize() override { return display; }
    uint16_t presentationMode() const override { return mode; }
    // Flips between 16 and 19 so that the toggle's target follows the current mode. From 16 it
    // offers 19; once 19 is set it offers 16, which turns the image from FSPillarboxOut to
    // FSPillarboxIn.
    uint16_t mysteryPresentationMode() override { return mode == 16 ? 19 : 16; }
    bool isPanoramicStretchAvailable() const override { return true; }
    // Keeps the mode so that later queries see it, and appends it to modesSet so tests can check
    // the calls in order; the second argument is ignored.
    void setPresentationMode(uint16_t m, bool) override
    {
        mode = m;
        modesSet.push_back(m);
    }
    void endFullScreen() override { ++exits; }
    bool shouldHideCursor() const override { return hideCursor; }
    void letterboxToScreen(HXObject*) override { }
    void cropToScreen(HXObject*) override { }
    void panoramicStretchToScreen(HXObject*) override { }
    // Claims only scroll-wheel events, and only while scrollHandled is set.
    bool handleEvent(const HXEvent& event) override { return scrollHandled && event.type() == HXScrollWheel; }
};

// Each panel test runs on one 1440 x 900 headless screen with a manual clock behind the main run
// loop. Fades and count-downs therefore move only when a test advances the clock.
class HUDPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = HXHeadlessWindowServer::install({ HXScreen(1, { { 0, 0 }, { 1440, 900 } }, { { 0, 0 }, { 1440, 900 } }) });
        HXRunLoop::main().setClock(clock);
        // Clears the saved panel origin so that every test starts from the default placement, not
        // from one left behind by an earlier test.
        HXUserDefaults::standardUserDefaults().removeObjectForKey(FSPresentationHUDPosition);
        movie = MVMovie::movie();
        movie->setDisplayName("Harbour");
        // The presentation is passed by address. TearDown releases hud before anything else, while
        // the fixture's members are all still alive.
        hud = FSPresentationHUDWindowController::fsPresentationHUDWindowControllerWithMovie(movie, &presentation);
        // Gives the panel the area it is placed in, here the whole 1440 x 900 screen.
        hud->setParentWindowRect({ { 0, 0 }, { 1440, 900 } });
    }
    void TearDown() override
    {
        hud.reset();
        HXUserDefaults::standardUserDefaults().removeObjectForKey(FSPresentationHUDPosition);
        HXRunLoop::main().setClock(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }
    // The panel window's opacity, the value the fades move between 0 and 1.
    double alpha() { return hud->window()->alphaValue(); }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
    FakePresentation presentation;
    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<FSPresentationHUDWindowController> hud;
};

// The panel is shown at time 0. At 0.125 s the quarter-second fade is half done, and by 0.325 s
// the panel is opaque and no longer fading. A second show at 1.325 s leaves the count-down as it
// was, so at 2.125 s, past the 2-second fade-out time, the panel counts as hidden while its window
// is still fading out. By 2.425 s the alpha is 0 and the window is off the screen.
TEST_F(HUDPanelTest, FadesInCountsDownAndFadesOut)
{
    hud->setFadeOutTime(2);
    hud->showHUD(true);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_TRUE(hud->hasCountDown());
    clock->advance(0.125);
    EXPECT_NEAR(alpha(), 0.5, 0.06) << "half-way through a quarter-second fade";
    EXPECT_TRUE(hud->window()->isVisible());
    clock->advance(0.2);
    EXPECT_EQ(alpha(), 1);
    EXPECT_FALSE(hud->isFading());

    clock->advance(1.0);
    hud->showHUD(true);
    EXPECT_TRUE(hud->hasCountDown()) << "showing a visible panel restarts nothing";
    clock->advance(0.8);
    EXPECT_FALSE(hud->isVisible()) << "the count-down ran out 2 s after it started";
    clock->advance(0.3);
    EXPECT_EQ(alpha(), 0);
    EXPECT_FALSE(hud->window()->isVisible());
    EXPECT_TRUE(server->isCursorHidden()) << "the presentation asked for the cursor to hide";
}

// With hideCursor false, the count-down still hides the panel after 1 s but leaves the pointer
// showing.
TEST_F(HUDPanelTest, NoCursorHidingUnlessThePresentationAsks)
{
    presentation.hideCursor = false;
    hud->setFadeOutTime(1);
    hud->showHUD(true);
    clock->advance(2);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_FALSE(server->isCursorHidden());
}

// A fade-out time of 0 turns the count-down off: a minute later the panel is still fully shown.
TEST_F(HUDPanelTest, AFadeOutTimeOfZeroNeverCountsDown)
{
    hud->setFadeOutTime(0);
    hud->showHUD(true);
    EXPECT_FALSE(hud->hasCountDown());
    clock->advance(60);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(alpha(), 1);
}

// At 0.05 s into the quarter-second fade in, alpha is about 0.2. Reversing the fade keeps its
// start time, so 0.0125 s later the fade has run 0.0625 s, a quarter of its length. The alpha is
// then about 1 - 0.25 = 0.75, which is the expected 1 - (before + 0.05). The extra 0.3 s ends the
// fade at 0.
TEST_F(HUDPanelTest, AReversedFadeKeepsItsStartTime)
{
    hud->setFadeOutTime(0);
    hud->showHUD(false);
    clock->advance(0.05);
    double before = alpha();
    hud->hideHUD(true);
    EXPECT_TRUE(hud->isFading()) << "the running fade goes on, in the other direction";
    clock->advance(0.0125);
    EXPECT_NEAR(alpha(), 1 - (before + 0.05), 0.06);
    clock->advance(0.3);
    EXPECT_EQ(alpha(), 0);
    EXPECT_FALSE(hud->isFading());
}

// Disabling must record the panel's origin even if the panel never showed, and must hide a shown
// panel at once, window included. Enabling again puts the panel back at the recorded origin.
TEST_F(HUDPanelTest, DisabledPanelsStayHiddenAndKeepTheirPlace)
{
    hud->setEnabled(false);
    hud->showHUD(true);
    EXPECT_FALSE(hud->isVisible());
    // The origin is kept as a string under FSPresentationHUDPosition and read back below with
    // HXPointFromString.
    EXPECT_FALSE(HXUserDefaults::standardUserDefaults().stringForKey(FSPresentationHUDPosition).empty())
        << "the origin is kept even when the panel was not showing";

    hud->setEnabled(true);
    // The point 200, 700 keeps the 104-high panel inside the 900-high screen, so enabling again
    // has no reason to move it.
    hud->window()->setFrameOrigin({ 200, 700 });
    hud->showHUD(false);
    hud->setEnabled(false);
    EXPECT_FALSE(hud->isVisible()) << "hidden at once";
    EXPECT_FALSE(hud->window()->isVisible());
    EXPECT_EQ(HXPointFromString(HXUserDefaults::standardUserDefaults().stringForKey(FSPresentationHUDPosition)),
        (HXPoint { 200, 700 }));
    hud->setEnabled(true);
    EXPECT_EQ(hud->window()->frame().origin, (HXPoint { 200, 700 })) << "placed where it was left";
}

// Builds the window and checks its parts against the layout worked out from the natural sizes at
// scale 1, then walks the toggle through FakePresentation's modes.
TEST_F(HUDPanelTest, TitleToggleAndButtons)
{
    hud->loadWindow();
    EXPECT_EQ(hud->title(), "Harbour");
    auto layout = FSPresentationHUDLayoutForSize(FSPresentationHUDContentView::naturalSize(),
        MVPMovieControlsView::naturalSize(1), MVPMovieVolumeView::naturalSize(1));
    auto transport = std::dynamic_pointer_cast<MVPMovieControlsView>(hud->movieControlsView());
    ASSERT_TRUE(transport) << "the player's transport bar in its full-screen style";
    EXPECT_EQ(transport->frame(), layout.transport);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPMovieVolumeView>(hud->movieVolumeView()));
    auto lcd = std::dynamic_pointer_cast<MVPLCDView>(hud->lcdView());
    ASSERT_TRUE(lcd);
    EXPECT_EQ(lcd->style(), 1u);
    EXPECT_FALSE(lcd->equalizerEnabled());
    EXPECT_EQ(lcd->movie(), movie);
    ASSERT_TRUE(hud->toggleButton());
    EXPECT_FALSE(hud->toggleButton()->isHidden());
    // Content of 640 x 480 is narrower than the 1440 x 900 display, and mode 16 offers 19; that is
    // the ToggleLookAndModeNames row that gives FSPillarboxOut.
    EXPECT_EQ(hud->toggleImageName(), "FSPillarboxOut") << "a 4:3 movie on a wide display, toggling to panoramic";

    // One toggle asks the delegate for mode 19 only. The image then follows the new mode, which
    // offers 16.
    hud->togglePresentationMode();
    EXPECT_EQ(presentation.modesSet, (std::vector<uint16_t> { 19 }));
    EXPECT_EQ(hud->toggleImageName(), "FSPillarboxIn");

    // Content of the display's own shape: update must hide the toggle.
    presentation.content = { 1440, 900 };
    hud->update();
    EXPECT_TRUE(hud->toggleButton()->isHidden()) << "nothing to toggle for the display's own shape";

    // The delegate gives no answers and the movie has no name, so the title is whatever
    // windowTitle(false) gives.
    presentation.answers = false;
    movie->setDisplayName("");
    hud->update();
    EXPECT_EQ(hud->title(), hud->windowTitle(false)) << "the movie's name only";

    // The close button asks the delegate to end the full screen exactly once.
    hud->closeButton()->performClick();
    EXPECT_EQ(presentation.exits, 1);
}

// handleEvent returns true only for an event the delegate claims, here the scroll once
// scrollHandled is set. A mouse move still reaches the panel but returns false.
TEST_F(HUDPanelTest, EventsShowPanelsAndScrollsGoToThePresentation)
{
    auto mouse = HXEvent::mouseEvent(HXMouseMoved, { 5, 5 }, 0, 0, 0);
    EXPECT_FALSE(hud->handleEvent(mouse)) << "the panel still handles the move";
    auto scroll = HXEvent::mouseEvent(HXScrollWheel, { 5, 5 }, 0, 0, 0);
    EXPECT_FALSE(hud->handleEvent(scroll));
    presentation.scrollHandled = true;
    EXPECT_TRUE(hud->handleEvent(scroll));
    auto key = HXEvent::mouseEvent(HXRightMouseDown, { 5, 5 }, 0, 0, 0);
    EXPECT_FALSE(hud->handleEvent(key));
}

// A titled window is made key first. Dragging the panel must move it without taking key status
// away from that window.
TEST_F(HUDPanelTest, ADragOnThePanelMovesItAndLeavesTheKeysAlone)
{
    auto front = std::make_shared<HXWindow>(HXRect { { 0, 0 }, { 1440, 800 } }, HXTitledWindowMask);
    front->makeKeyAndOrderFront();
    hud->showHUD(false);
    auto panel = hud->window();
    HXPoint origin = panel->frame().origin;
    // Beside the volume control, on the panel's own background; then twice 20 right and 50 up (each
    // location taken in the panel where it is by then).
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, panel, { 12, 52 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, panel, { 32, 102 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, panel, { 32, 102 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, panel, { 12, 52 });
    // The posted events take effect only once the queue is processed here.
    HXApplication::sharedApplication()->processPendingEvents();
    // Two drags of 20 right and 50 up, each measured in the panel where it stands by then, add up
    // to 40 and 100.
    EXPECT_EQ(panel->frame().origin, (HXPoint { origin.x + 40, origin.y + 100 }));
    EXPECT_EQ(HXApplication::sharedApplication()->keyWindow(), front)
        << "Escape still reaches the presentation";
    front->close();
}

// The saved origin 746, 244 would put the panel past the 1024-wide screen's right edge, so x is
// pulled in to 1024 - width while y stays 244.
TEST_F(HUDPanelTest, ThePanelStaysOnItsScreenAndTheNextPresentationPutsItWhereItWasDragged)
{
    // The position kept from a 1920-wide screen, presented on a 1024 x 768 one.
    HXUserDefaults::standardUserDefaults().setObject(HXPropertyList("{746, 244}"), FSPresentationHUDPosition);
    hud->setParentWindowRect({ { 0, 0 }, { 1024, 768 } });
    hud->setEnabled(true);
    hud->showHUD(false);
    auto panel = hud->window();
    const HXSize size = panel->frame().size;
    EXPECT_EQ(panel->frame().origin, (HXPoint { 1024 - size.width, 244 })) << "the exit button on the screen";

    // Dragged by its background far past the top right corner: it stops at the screen's edges.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, panel, { 12, 52 });
    // Dragged 500 right and 800 up from the grab point at 12, 52, the panel stops with its right
    // and top edges on the screen's edges.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, panel, { 512, 852 });
    HXApplication::sharedApplication()->processPendingEvents();
    EXPECT_EQ(panel->frame().origin, (HXPoint { 1024 - size.width, 768 - size.height }));
    // Then left and down, inside the screen, and released.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, panel, { -188, -48 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, panel, { -188, -48 });
    HXApplication::sharedApplication()->processPendingEvents();
    const HXPoint dropped { 1024 - size.width - 200, 768 - size.height - 100 };
    EXPECT_EQ(panel->frame().origin, dropped);

    // Disabling records the dropped origin, and enabling brings the panel back to it instead of to
    // a default.
    hud->setEnabled(false);
    EXPECT_EQ(
        HXPointFromString(HXUserDefaults::standardUserDefaults().stringForKey(FSPresentationHUDPosition)),
        dropped);
    hud->setEnabled(true);
    EXPECT_EQ(hud->window()->frame().origin, dropped);
}

} // namespace
