// The image that follows the pointer while something is dragged out of a view.
#include "winkit_fixture.h"

#include "platform/drawing/image.h"
#include "platform/winkit/drag_image_window.h"

namespace {

class DragImageWindowTest : public WinkitTest {
protected:
    std::vector<HXScreen> screens() override
    {
        // A single 1280 by 1024 screen, so every frame checked below is in that one screen's
        // coordinates.
        return { HXScreen(1, HXMakeRect(0, 0, 1280, 1024), HXMakeRect(0, 0, 1280, 1000)) };
    }
};

TEST_F(DragImageWindowTest, TheImageKeepsItsPlaceUnderThePointerAndSlidesBack)
{
    auto image = HXImage::initWithSize({ 80, 60 });
    HXRect start;
    {
        // The image is placed with its origin at (100, 200) while the pointer is at (130, 220), so
        // the pointer sits 30 across and 20 up inside the image.
        HXDragImageWindow shown(image, HXMakePoint(100, 200), HXMakePoint(130, 220));
        auto window = shown.window();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->ignoresMouseEvents())
            << "the drag looks through it for the window under the pointer";
        EXPECT_GE(window->level(), HXStatusWindowLevel);
        start = window->frame();
        EXPECT_EQ(start, HXMakeRect(100, 200, 80, 60));
        shown.moveTo(HXMakePoint(530, 420));
        // The pointer keeps that offset inside the image: 530 - 30 = 500 and 420 - 20 = 400, and
        // the size stays 80 by 60.
        EXPECT_EQ(window->frame(), HXMakeRect(500, 400, 80, 60));
        shown.slideBack();
        // Checked right after the call, so the slide back must be finished when slideBack returns.
        EXPECT_EQ(window->frame(), start);
    }
    // Without an image nothing shows.
    HXDragImageWindow none(nullptr, HXMakePoint(0, 0), HXMakePoint(0, 0));
    EXPECT_FALSE(none.window());
    // There is no window to move, so this call must simply do nothing.
    none.moveTo(HXMakePoint(5, 5));
}

TEST_F(DragImageWindowTest, TheImageGoesWhenTheDragEnds)
{
    auto image = HXImage::initWithSize({ 10, 10 });
    std::shared_ptr<HXWindow> window;
    {
        HXDragImageWindow shown(image, HXMakePoint(10, 10), HXMakePoint(10, 10));
        window = shown.window();
        ASSERT_TRUE(window);
    }
    // The shared pointer kept here outlives the drag image object, so the window can still be
    // asked whether that object's destruction hid it.
    EXPECT_FALSE(window->isVisible());
}

} // namespace
