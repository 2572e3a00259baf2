// The controller-less and the skinned windows, headless: which window a document chooses, how the size
// commands place them on the screen, the skin data a movie carries and how the skinned window scales its
// regions, drags by its drag region, zooms and validates.
#include "player/window/controllerless_window_controller.h"
#include "player/window/skinned_window.h"
#include "player/window/skinned_window_controller.h"
#include "window_test_fixture.h"

#include "platform/mvkit/skin_media.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_key.h"

#include <gtest/gtest.h>

#include <functional>

namespace movara::test {
namespace {

// Screen 1 is 1440 × 900 with a visible frame from y 40 up to 878. The placement cases clamp
// within this visible frame, with its top inset by 4 to 874.
const HXScreen kScreen(1, HXMakeRect(0, 0, 1440, 900), HXMakeRect(0, 40, 1440, 838));

// A skin over a 160 × 120 picture: a round-ish shape (three bands) and a drag strip along the top.
MVSkinData testSkin()
{
    // The clip has three bands: rows 0–10 and 110–120 span x 20–140, and rows 10–110 span the full
    // 160. The drag region is the first band. Rows count from the top, as the drag-area hits near
    // y 235 of a 240-high frame show.
    return { HXRegion::regionWithRects(
                 { HXMakeRect(20, 0, 120, 10), HXMakeRect(0, 10, 160, 100), HXMakeRect(20, 110, 120, 10) }),
        HXRegion::regionWithRect(HXMakeRect(20, 0, 120, 10)) };
}

// Big-endian: 0x0000001C becomes the bytes 00 00 00 1C.
std::vector<uint8_t> u32(uint32_t v)
{
    return { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) };
}

// The size field counts 12 header bytes (size, type, count) plus 16 per rectangle of four 32-bit
// values, so one rectangle gives 28. sizeDelta and countDelta skew those fields for the malformed
// cases. `type` must point to four bytes.
std::vector<uint8_t> chunk(const char* type, std::vector<std::array<int32_t, 4>> rects, int64_t sizeDelta = 0,
    int64_t countDelta = 0)
{
    std::vector<uint8_t> out = u32(uint32_t(12 + 16 * int64_t(rects.size()) + sizeDelta));
    out.insert(out.end(), type, type + 4);
    auto count = u32(uint32_t(int64_t(rects.size()) + countDelta));
    out.insert(out.end(), count.begin(), count.end());
    for (auto& r : rects)
        for (int32_t v : r) {
            auto b = u32(uint32_t(v));
            out.insert(out.end(), b.begin(), b.end());
        }
    return out;
}

// `a` is taken by value so it can be appended to and returned.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SkinData, SampleBytesRoundTrip)
{
    auto skin = testSkin();
    auto back = MVSkinDataFromSampleBytes(MVSkinSampleBytes(skin));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, skin);
    // A skin without a drag region reads back without one; unknown chunks are skipped.
    auto clipOnly = MVSkinDataFromSampleBytes(cat(chunk("clip", { { 0, 0, 4, 4 } }), chunk("note", {})));
    ASSERT_TRUE(clipOnly);
    EXPECT_TRUE(clipOnly->drag.isEmpty());
}

TEST(SkinData, MalformedSamplesAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The 28-byte clip chunk cut to 25 bytes ends partway through its rectangle.
    std::vector<uint8_t> truncated = chunk("clip", { { 0, 0, 4, 4 } });
    truncated.resize(truncated.size() - 3);
    // With countDelta 0x10000000 the count becomes 0x10000001. Times 16, that wraps in 32 bits to
    // 16, the size of the one rectangle present, so the count must be checked without that wrap.
    // The final case is a bare size field of 4, which is smaller than a chunk's 12-byte header.
    const Case cases[] = {
        { "empty", {} },
        { "no clip region", chunk("drag", { { 0, 0, 4, 4 } }) },
        { "empty clip region", chunk("clip", {}) },
        { "truncated rectangle", truncated },
        { "header cut short", { 0, 0, 0 } },
        { "size beyond the data", chunk("clip", { { 0, 0, 4, 4 } }, 16) },
        { "count larger than the size", chunk("clip", { { 0, 0, 4, 4 } }, 0, 1) },
        { "count wrapping the size", chunk("clip", { { 0, 0, 4, 4 } }, 0, 0x10000000) },
        { "negative width", chunk("clip", { { 0, 0, -4, 4 } }) },
        { "zero height", chunk("clip", { { 0, 0, 4, 0 } }) },
        { "coordinate out of range", chunk("clip", { { 0x7FFFFFF0, 0, 4, 4 } }) },
        { "clip twice", cat(chunk("clip", { { 0, 0, 4, 4 } }), chunk("clip", { { 0, 0, 4, 4 } })) },
        { "chunk size below its header", cat(chunk("clip", { { 0, 0, 4, 4 } }), u32(4)) },
    };
    for (const auto& c : cases) {
        HXError error;
        EXPECT_FALSE(MVSkinDataFromSampleBytes(c.bytes, &error)) << c.what;
        // A refusal must also fill in the error with a non-empty domain.
        EXPECT_FALSE(error.domain().empty()) << c.what;
    }
}

TEST(SkinData, MovieSkinTrackGivesItsRegions)
{
    auto movie = windowTestMovie();
    EXPECT_FALSE(MVMovieHasSkin(*movie));
    auto track = MVMovieAddSkinTrack(*movie, testSkin());
    ASSERT_TRUE(track);
    EXPECT_TRUE(MVTrackHasMediaCharacteristic(*track, MVMediaCharacteristicHasSkinData));
    EXPECT_EQ(MVMovieLastTrackWithMediaCharacteristic(*movie, MVMediaCharacteristicHasSkinData), track);
    EXPECT_TRUE(MVMovieHasSkin(*movie));
    EXPECT_EQ(MVMediaCopySkinClipRegion(*track->media()), testSkin().clip);
    EXPECT_EQ(MVMediaCopySkinDragRegion(*track->media()), testSkin().drag);
    // A default MVSkinData has an empty clip, and the track is refused just as an empty clip chunk
    // is.
    EXPECT_FALSE(MVMovieAddSkinTrack(*movie, MVSkinData {})) << "a skin without a shape is refused";
}

// ---- Placement of the size commands ----

TEST(ScaledWindowPlacement, ClampsToTheAreaThatHoldsTheWindow)
{
    struct Case {
        const char* what;
        HXRect current;
        HXSize size;
        HXRect expected;
    };
    // Worked through the first case, the window (400, 300, 320, 240) has centre x 560 and top 540.
    // At 640 × 480 it becomes x 560 − 320 = 240 and y 540 − 480 = 60. In the second case the
    // result would fall below the visible bottom 40, so y becomes 40 + 4 and x is clamped to 4. In
    // the last case the window starts at x −100, off every screen, and is not clamped.
    const Case cases[] = {
        { "doubling keeps the top edge and the horizontal centre", HXMakeRect(400, 300, 320, 240),
            { 640, 480 }, HXMakeRect(240, 60, 640, 480) },
        { "inside the visible frame: kept above its bottom inset", HXMakeRect(100, 50, 320, 240),
            { 640, 480 }, HXMakeRect(4, 44, 640, 480) },
        { "partly off the visible frame but on the screen: the full frame inset by 4",
            HXMakeRect(100, 10, 320, 240), { 640, 480 }, HXMakeRect(4, 4, 640, 480) },
        { "taller than the area: the top edge wins", HXMakeRect(100, 100, 320, 240), { 320, 2000 },
            HXMakeRect(100, 874 - 2000, 320, 2000) },
        { "wider than the area: the left edge wins", HXMakeRect(100, 100, 320, 240), { 3000, 240 },
            HXMakeRect(4, 100, 3000, 240) },
        { "partly off every screen: not clamped", HXMakeRect(-100, 100, 320, 240), { 640, 480 },
            HXMakeRect(-260, -140, 640, 480) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVPRectForScaledWindow(c.current, c.size, kScreen), c.expected) << c.what;
    // With no screen nothing is clamped. The centre x 5 and top 10 of (0, 0, 10, 10) give (−5,
    // −10) for 20 × 20.
    EXPECT_EQ(MVPRectForScaledWindow(HXMakeRect(0, 0, 10, 10), { 20, 20 }, std::nullopt),
        HXMakeRect(-5, -10, 20, 20));
}

// ---- Regions ----

TEST(SkinRegions, RectToRectTransform)
{
    // Scales are 300/100 = 3 and 100/50 = 2. The translation maps the source origin to 0: −10 × 3
    // = −30 and −20 × 2 = −40.
    auto t = MVPAffineTransformMakeRectToRect(HXMakeRect(10, 20, 100, 50), HXMakeRect(0, 0, 300, 100))
                 .transformStruct();
    EXPECT_DOUBLE_EQ(t.m11, 3);
    EXPECT_DOUBLE_EQ(t.m22, 2);
    EXPECT_DOUBLE_EQ(t.m12, 0);
    EXPECT_DOUBLE_EQ(t.m21, 0);
    EXPECT_DOUBLE_EQ(t.tX, -30);
    EXPECT_DOUBLE_EQ(t.tY, -40);
}

TEST(SkinRegions, TransformKeepsEveryRectangleOfALargeRegion)
{
    // A checkerboard of 1200 separate squares: more than any fixed buffer would hold.
    std::vector<HXRect> squares;
    // That is 40 rows of 30 squares, offset by 2 on odd rows. Rows are two apart, so no two
    // squares touch and the region keeps all 1200 rectangles.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 30; ++x)
            squares.push_back(HXMakeRect(x * 4 + (y % 2) * 2, y * 2, 1, 1));
    HXRegion region = HXRegion::regionWithRects(squares);
    ASSERT_EQ(region.rectCount(), 1200);
    HXRegion doubled;
    // The transform returns 0 on success. Doubling must give the same rectangles as scaling the
    // region by 2.
    ASSERT_EQ(MVPNewRegionByTransformingRegion(region,
                  MVPAffineTransformMakeRectToRect(HXMakeRect(0, 0, 1, 1), HXMakeRect(0, 0, 2, 2)), &doubled),
        0);
    EXPECT_EQ(doubled.rectCount(), 1200);
    EXPECT_EQ(doubled, region.scaledBy(2, 2));

    HXRegion same;
    EXPECT_EQ(MVPNewRegionByTransformingRegion(region, HXAffineTransform(), &same), 0);
    EXPECT_EQ(same, region);
    // With no output region the call returns MVPRegionTransformNoResult instead of 0.
    EXPECT_EQ(
        MVPNewRegionByTransformingRegion(region, HXAffineTransform(), nullptr), MVPRegionTransformNoResult);
}

TEST(SkinRegions, FlippedFrameMeasuresFromTheTopOfTheFirstScreen)
{
    // 900 minus the rectangle's top (600 + 100) gives 200.
    EXPECT_EQ(MVPFlippedFrame(HXMakeRect(10, 600, 200, 100), HXMakeRect(0, 0, 1440, 900)),
        HXMakeRect(10, 200, 200, 100));
}

TEST(SkinFrame, DoublingTheFrameDoublesTheDragArea)
{
    MVPSkinFrame frame;
    frame.setBoundingBox(HXMakeRect(0, 0, 160, 120));
    frame.setDragRegion(testSkin().drag);
    frame.setClipRegion(testSkin().clip);
    // The bounding box 160 × 120 goes to a 320 × 240 frame, a factor of 2. The drag band (20, 0,
    // 120, 10) becomes (40, 0, 240, 20).
    auto area = frame.dragAreaForFrameSize({ 320, 240 });
    ASSERT_TRUE(area);
    EXPECT_EQ(area->bounds(), HXMakeRect(40, 0, 240, 20));
    EXPECT_EQ(frame.shapeForFrameSize({ 320, 240 })->bounds(), HXMakeRect(0, 0, 320, 240));

    struct Case {
        HXPoint point; // base coordinates of a 320 × 240 frame, y up
        bool hits;
    };
    // Points are y up. 235 is 5 from the top and 221 is 19 from the top, both inside the 20-row
    // band; 215 is 25 from the top and outside it. x 30 is left of the band's 40, and (160, 100)
    // is in the picture's middle.
    const Case cases[] = { { { 160, 235 }, true }, { { 45, 221 }, true }, { { 160, 215 }, false },
        { { 30, 235 }, false }, { { 160, 100 }, false } };
    for (const auto& c : cases)
        EXPECT_EQ(frame.hitsDragRegion(c.point, HXMakeRect(0, 0, 320, 240)), c.hits)
            << c.point.x << "," << c.point.y;
    // A frame given no regions hits nothing.
    MVPSkinFrame none;
    EXPECT_FALSE(none.hitsDragRegion({ 1, 1 }, HXMakeRect(0, 0, 10, 10)));
}

// ---- The windows of documents ----

class SkinWindowTest : public PlayerWindowTest {
protected:
    void SetUp() override
    {
        PlayerWindowTest::SetUp();
        // The placement and fitting checks in these tests are worked against kScreen's visible
        // frame.
        server->setScreens({ kScreen });
    }

    std::shared_ptr<MVMovie> skinnedMovie()
    {
        auto movie = windowTestMovie(160, 120);
        EXPECT_TRUE(MVMovieAddSkinTrack(*movie, testSkin()));
        return movie;
    }
};

TEST_F(SkinWindowTest, DocumentChoosesTheWindowForItsMovie)
{
    // A controller type of None with a picture gets the controller-less window. A skin track gets
    // the skinned window.
    auto none = windowTestMovie(320, 240);
    none->setControllerType(MVMovieControllerTypeNone);
    auto noneDoc = openDocument(none);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPNoneWindowController>(noneDoc->playerWindowController()));

    auto skinDoc = openDocument(skinnedMovie());
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPSkinWindowController>(skinDoc->playerWindowController()));

    // A skin track with malformed data is no skin.
    auto broken = windowTestMovie();
    auto track = MVMovieAddSkinTrack(*broken, testSkin());
    MVSampleDescription d;
    d.format = MVSkinMediaType;
    // Sample 0 is replaced by a clip chunk with width −1, keeping the skin media format. The
    // document then falls back to the standard player window.
    track->media()->replaceSample(0, chunk("clip", { { 0, 0, -1, 4 } }), MVSampleDescriptionBytes(d));
    auto brokenDoc = openDocument(broken);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPMovieWindowController>(brokenDoc->playerWindowController()));

    // Without a picture neither kind applies.
    auto sound = windowTestMovie(0, 0);
    sound->setControllerType(MVMovieControllerTypeNone);
    auto soundDoc = openDocument(sound);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVPMovieWindowController>(soundDoc->playerWindowController()));
}

TEST_F(SkinWindowTest, ControllerLessWindowShowsOnlyTheMovieAndScales)
{
    auto movie = windowTestMovie(320, 240);
    movie->setControllerType(MVMovieControllerTypeNone);
    auto doc = openDocument(movie);
    auto controller = std::dynamic_pointer_cast<MVPNoneWindowController>(doc->playerWindowController());
    ASSERT_TRUE(controller);
    auto window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->styleMask() & HXResizableWindowMask);
    EXPECT_TRUE(window->styleMask() & HXTitledWindowMask);
    EXPECT_EQ(window->contentView(), controller->movieView());
    EXPECT_EQ(window->title(), doc->displayName());
    EXPECT_EQ(contentSize(window), (HXSize { 320, 240 }));
    EXPECT_EQ(controller->movieView()->movie(), movie);

    // The window is placed at (400, 300) so that the doubled size is not clamped by the screen.
    window->setFrameOrigin({ 400, 300 }); // room to grow on every side
    HXRect before = window->contentRectForFrameRect(window->frame());
    controller->doubleSize();
    // doubleSize animates. Advancing the manual clock one second lets the animation finish before
    // the frame is read.
    clock->advance(1.0); // the size commands animate
    HXRect after = window->contentRectForFrameRect(window->frame());
    EXPECT_EQ(after.size, (HXSize { 640, 480 }));
    EXPECT_DOUBLE_EQ(HXMaxY(after), HXMaxY(before)) << "top edge kept";
    EXPECT_DOUBLE_EQ(HXMidX(after), HXMidX(before)) << "horizontal centre kept";
    EXPECT_EQ(doc->userSize(), (HXSize { 640, 480 }));

    // A content change resizes to the user size, keeping the top edge.
    doc->setUserSize({ 160, 120 });
    // The resize takes the document's user size, 160 × 120, not the movie's 320 × 240. The top
    // edge of the doubled window is kept.
    controller->syncToChangeInMovieContent();
    HXRect synced = window->contentRectForFrameRect(window->frame());
    EXPECT_EQ(synced.size, (HXSize { 160, 120 }));
    EXPECT_DOUBLE_EQ(HXMaxY(synced), HXMaxY(after));
}

TEST_F(SkinWindowTest, SkinnedWindowTakesItsShapeAndScales)
{
    auto doc = openDocument(skinnedMovie());
    auto controller = std::dynamic_pointer_cast<MVPSkinWindowController>(doc->playerWindowController());
    ASSERT_TRUE(controller);
    auto window = controller->skinWindow();
    // The skinned window has no title bar and is not opaque, yet can still become key. Its frame
    // is the movie's 160 × 120, and its shape and drag area are the skin's regions as given.
    EXPECT_EQ(window->styleMask() & HXTitledWindowMask, 0u);
    EXPECT_FALSE(window->isOpaque());
    EXPECT_TRUE(window->canBecomeKeyWindow());
    EXPECT_EQ(window->frame().size, (HXSize { 160, 120 }));
    ASSERT_TRUE(window->windowShape());
    EXPECT_EQ(*window->windowShape(), testSkin().clip);
    EXPECT_EQ(window->dragArea(), testSkin().drag);

    window->setFrameOrigin({ 400, 300 });
    HXRect before = window->frame();
    controller->doubleSize();
    clock->advance(1.0);
    HXRect after = window->frame();
    EXPECT_EQ(after.size, (HXSize { 320, 240 }));
    EXPECT_DOUBLE_EQ(HXMaxY(after), HXMaxY(before));
    EXPECT_DOUBLE_EQ(HXMidX(after), HXMidX(before));
    EXPECT_EQ(doc->userSize(), (HXSize { 320, 240 }));
    // The shape and drag area are rescaled with the frame. The drag band at double size is (40, 0,
    // 240, 20).
    EXPECT_EQ(*window->windowShape(), testSkin().clip.scaledBy(2, 2)) << "the shape follows the size";
    EXPECT_EQ(window->dragArea()->bounds(), HXMakeRect(40, 0, 240, 20));
}

TEST_F(SkinWindowTest, DragRegionMovesTheWindowElsewhereTheMovieGetsTheClick)
{
    auto doc = openDocument(skinnedMovie());
    auto window
        = std::dynamic_pointer_cast<MVPSkinWindowController>(doc->playerWindowController())->skinWindow();
    HXPoint origin = window->frame().origin;
    // Press in the strip along the top (base coordinates: y up), drag by (30, -20), let go.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, window, { 110, 95 });
    HXHeadlessWindowServer::postMouse(
        HXLeftMouseUp, window, { 80, 115 }); // where the moved window has the mouse
    window->sendEvent(HXEvent::mouseEvent(HXLeftMouseDown, { 80, 115 }, 0, 0, window->windowNumber()));
    EXPECT_EQ(window->frame().origin, (HXPoint { origin.x + 30, origin.y - 20 }));

    // A press in the middle of the picture leaves the window where it is.
    HXPoint moved = window->frame().origin;
    // (80, 60) is in the clip but not the drag strip, so the click goes to the movie and the frame
    // stays.
    HXHeadlessWindowServer::postClick(window, { 80, 60 });
    HXApplication::sharedApplication()->processPendingEvents();
    EXPECT_EQ(window->frame().origin, moved);
}

TEST_F(SkinWindowTest, ZoomTogglesAndFitAlwaysFits)
{
    auto doc = openDocument(skinnedMovie());
    auto window
        = std::dynamic_pointer_cast<MVPSkinWindowController>(doc->playerWindowController())->skinWindow();
    HXRect original = window->frame();
    // Fitting is computed from kScreen's visible frame and the window's own size.
    HXRect fitted = MVPBestRectWithAspectRatio(kScreen.visibleFrame(), original.size);

    // With true, zoom toggles between the fitted rectangle and the frame before the first zoom.
    // With false it fits every time, and the user size follows the fitted size.
    window->zoomWindow(true);
    EXPECT_EQ(window->frame(), fitted);
    EXPECT_EQ(doc->userSize(), fitted.size);
    window->zoomWindow(true);
    EXPECT_EQ(window->frame(), original) << "the second zoom goes back";
    window->zoomWindow(false);
    EXPECT_EQ(window->frame(), fitted);
    window->zoomWindow(false);
    EXPECT_EQ(window->frame(), fitted) << "fit always fits";
}

TEST_F(SkinWindowTest, CloseIsDisabledWhileASheetIsAttached)
{
    auto doc = openDocument(skinnedMovie());
    auto window
        = std::dynamic_pointer_cast<MVPSkinWindowController>(doc->playerWindowController())->skinWindow();
    HXMenuItem close("Close", HXSelector("performClose:"), "");
    HXMenuItem zoom("Zoom", HXSelector("performZoom:"), "");
    // Close is enabled with no sheet and disabled while one is attached. Zoom stays enabled
    // throughout.
    EXPECT_TRUE(window->validateUserInterfaceItem(close));
    auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 50), HXTitledWindowMask);
    window->beginSheet(sheet, [](long) {});
    EXPECT_FALSE(window->validateUserInterfaceItem(close));
    EXPECT_TRUE(window->validateUserInterfaceItem(zoom));
    window->endSheet(sheet);
    EXPECT_TRUE(window->validateUserInterfaceItem(close));
}

TEST_F(SkinWindowTest, TheMenusComeUpAtARightClickAndFromTheKeyboard)
{
    // The application's menus: the commands the window has no bar for. The View menu's Zoom reaches the
    // window through its responder chain.
    auto main = std::make_shared<HXMenu>("Main");
    auto viewItem = main->addItemWithTitle("View", HXSelector());
    auto view = std::make_shared<HXMenu>("View");
    view->addItemWithTitle("Zoom", HXSelector("performZoom:"));
    main->setSubmenu(view, viewItem);
    HXApplication::sharedApplication()->setMainMenu(main);

    auto doc = openDocument(skinnedMovie());
    auto window
        = std::dynamic_pointer_cast<MVPSkinWindowController>(doc->playerWindowController())->skinWindow();
    // The commands menu offers the main menu's items. Here that is one item, View, sharing its
    // submenu object with the main menu.
    auto menu = window->commandsMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->numberOfItems(), 1);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "View");
    EXPECT_EQ(menu->itemAtIndex(0)->submenu(), view);

    HXRect original = window->frame();
    HXRect fitted = MVPBestRectWithAspectRatio(kScreen.visibleFrame(), original.size);
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "right-click in the picture",
            [&] {
                HXHeadlessWindowServer::postMouse(HXRightMouseDown, window, { 80, 60 });
            } },
        { "right-click in the drag strip",
            [&] {
                HXHeadlessWindowServer::postMouse(HXRightMouseDown, window, { 80, 115 });
            } },
        { "Shift+F10",
            [&] {
                // F1 + 9 is F10. With or without Shift, it opens the menu from the keyboard just
                // as the context-menu key does.
                HXHeadlessWindowServer::postKey(
                    window, HXStringFromCharacter(HXF1FunctionKey + 9), HXShiftKeyMask);
            } },
        { "F10",
            [&] { HXHeadlessWindowServer::postKey(window, HXStringFromCharacter(HXF1FunctionKey + 9)); } },
        { "the context-menu key",
            [&] { HXHeadlessWindowServer::postKey(window, HXStringFromCharacter(HXMenuFunctionKey)); } },
    };
    bool zoomed = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        // Down to View, Right into it (Zoom highlighted), Return.
        for (char32_t key :
            { char32_t(HXDownArrowFunctionKey), char32_t(HXRightArrowFunctionKey), char32_t(U'\r') })
            HXHeadlessWindowServer::postKey(nullptr, HXStringFromCharacter(key));
        HXApplication::sharedApplication()->processPendingEvents();
        // Each case chooses Zoom once more. The frame alternates fitted, original, fitted…,
        // starting from the original frame.
        zoomed = !zoomed;
        EXPECT_EQ(window->frame(), zoomed ? fitted : original) << "Zoom was chosen";
        // The View submenu is borrowed for the commands menu and must hang from the main menu
        // again once the menu closes.
        EXPECT_EQ(view->supermenu(), main) << "the menu is the menu bar's again";
    }
    // The main menu is cleared so that later tests do not start with this one installed.
    HXApplication::sharedApplication()->setMainMenu(nullptr);
}

} // namespace
} // namespace movara::test
