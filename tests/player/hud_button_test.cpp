// The heads-up push button: where its caps, fill tiles and interior go, and its title's colour.
#include "player/controls/hud_button.h"
#include "platform/winkit/application.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/window.h"

#include "platform/drawing/bitmap_image_rep.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each case lays a 6-wide left cap, a 7-wide right cap and 16-wide fill tiles across a frame and
// checks where every piece lands.
TEST(HUDButtonLayout, CapsFillAndInterior)
{
    struct Case {
        const char* name;
        HXRect frame;
        bool flipped;
        HXPoint left, right;
        std::vector<HXRect> tiles;
    };
    const HXSize leftCap { 6, 20 }, rightCap { 7, 20 }, fill { 16, 20 };
    // In the first row the frame runs from x 10 to 110, so the left cap sits at 10 and the right
    // cap at 110 − 7 = 103. The fill covers 16 to 103: five whole tiles, then one cut to 103 − 96
    // = 7 wide. The flipped row puts every piece at y 20, the frame's height, and fills 6 to 38
    // with two tiles. In the 10-wide row the caps overlap and leave no room for fill.
    const Case cases[] = {
        { "tiles with the last one cut", { { 10, 5 }, { 100, 20 } }, false, { 10, 5 }, { 103, 5 },
            { { { 16, 5 }, { 16, 20 } }, { { 32, 5 }, { 16, 20 } }, { { 48, 5 }, { 16, 20 } },
                { { 64, 5 }, { 16, 20 } }, { { 80, 5 }, { 16, 20 } }, { { 96, 5 }, { 7, 20 } } } },
        { "flipped views draw from the far edge", { { 0, 0 }, { 45, 20 } }, true, { 0, 20 }, { 38, 20 },
            { { { 6, 20 }, { 16, 20 } }, { { 22, 20 }, { 16, 20 } } } },
        { "narrower than its caps: no fill", { { 10, 5 }, { 10, 20 } }, false, { 10, 5 }, { 13, 5 }, {} },
    };
    for (const auto& c : cases) {
        auto layout = HUDButtonCellLayout(c.frame, leftCap, rightCap, fill, c.flipped);
        EXPECT_EQ(layout.leftCap, c.left) << c.name;
        EXPECT_EQ(layout.rightCap, c.right) << c.name;
        EXPECT_EQ(layout.fillTiles, c.tiles) << c.name;
        // In every case the interior is expected one point in from the left and top edges, two
        // points narrower and four points taller than the frame.
        EXPECT_EQ(layout.interior,
            (HXRect { { c.frame.origin.x + 1, c.frame.origin.y + 1 },
                { c.frame.size.width - 2, c.frame.size.height + 4 } }))
            << c.name;
    }
    // A zero-width fill must give an empty tile list, even though the 50-wide frame leaves room
    // between the caps.
    EXPECT_TRUE(
        HUDButtonCellLayout({ { 0, 0 }, { 50, 20 } }, leftCap, rightCap, { 0, 0 }, false).fillTiles.empty())
        << "a fill without width is not tiled";
}

TEST(HUDButtonLayout, TheTitleIsWhiteWhenEnabledAndGreyWhenNot)
{
    // The headless server is installed before the window is made. The shared application is
    // cleared at the end so that later tests start without it.
    HXHeadlessWindowServer::install();
    auto window = std::make_shared<HXWindow>(HXRect { { 0, 0 }, { 200, 100 } }, HXBorderlessWindowMask);
    auto button = std::make_shared<HUDButton>(HXRect { { 10, 10 }, { 80, 20 } }, "Done");
    // With a black background, only the title can yield a pixel near white.
    window->setBackgroundColor(HXColor::blackColor());
    window->contentView()->addSubview(button);
    ASSERT_TRUE(std::dynamic_pointer_cast<HUDButtonCell>(button->cell()));
    EXPECT_EQ(button->title(), "Done");
    window->display();
    EXPECT_EQ(button->cell()->textColor(), HXColor::whiteColor());
    // The title is drawn in that colour: light strokes over the dark caps.
    auto rep = window->renderedImageRep();
    ASSERT_TRUE(rep);
    // Whiteness is weighted by alpha, so a transparent pixel counts as dark whatever its colour.
    double lightest = 0;
    for (int x = 0; x < rep->pixelsWide(); ++x)
        for (int y = 0; y < rep->pixelsHigh(); ++y)
            if (auto c = rep->colorAtX(x, y))
                lightest = std::max(lightest, c->whiteComponent() * c->alphaComponent());
    EXPECT_GT(lightest, 0.8) << "white title strokes";
    button->setEnabled(false);
    window->display();
    EXPECT_EQ(button->cell()->textColor(), HXColor::grayColor());
    HXApplication::setSharedApplication(nullptr);
}

} // namespace

namespace {

// The heads-up cell that stands in for a button's plain cell takes over everything the plain one was given.
TEST(HUDButtonCell, AStandInCellTakesOverThePlainCellsSettings)
{
    auto target = std::make_shared<HXObject>();
    HXButtonCell plain("Play");
    plain.setButtonType(HXToggleButton);
    plain.setAlternateTitle("Pause");
    plain.setImagePosition(HXImageLeft);
    plain.setTransparent(true);
    plain.setKeyEquivalent("p");
    plain.setKeyEquivalentModifierMask(0);
    plain.setState(1);
    plain.setEnabled(false);
    plain.setTarget(target);
    plain.setAction(HXSelector("play:"));
    plain.setTag(42);
    // Every setting given to the plain cell above is read back from the new cell below, including
    // the target, which must be the same object.
    auto cell = HUDButtonCell::cellWithCell(plain);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->title(), "Play");
    EXPECT_EQ(cell->buttonType(), HXToggleButton);
    EXPECT_EQ(cell->alternateTitle(), "Pause");
    EXPECT_EQ(cell->imagePosition(), HXImageLeft);
    EXPECT_TRUE(cell->isTransparent());
    EXPECT_EQ(cell->keyEquivalent(), "p");
    EXPECT_EQ(cell->keyEquivalentModifierMask(), 0u);
    EXPECT_EQ(cell->state(), 1);
    EXPECT_FALSE(cell->isEnabled());
    EXPECT_EQ(cell->target(), target);
    EXPECT_EQ(cell->action(), HXSelector("play:"));
    EXPECT_EQ(cell->tag(), 42);
}

} // namespace
