// Setting a view's frame, size or origin with and without redrawing: asked to redraw a real change, where
// the view was and the view itself are marked; a frame that stays is not redrawn.
#include "export/improved_view.h"

#include "platform/winkit/view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Every setter runs twice, with display off and on, against a fresh 30x40 view at (10, 20) inside
// a 200x200 parent.
TEST(ImprovedView, SetsTheFrameAndRedrawsOnlyARealChangeWhenAsked)
{
    const HXRect start { { 10, 20 }, { 30, 40 } };
    struct Case {
        const char* name;
        std::function<void(HXView&, bool)> set;
        HXRect expected;
    };
    const Case cases[] = {
        { "frame", [](HXView& v, bool d) { improvedSetFrame(v, HXRect { { 50, 60 }, { 70, 80 } }, d); },
            { { 50, 60 }, { 70, 80 } } },
        { "size", [](HXView& v, bool d) { improvedSetFrameSize(v, HXSize { 70, 80 }, d); },
            { { 10, 20 }, { 70, 80 } } },
        { "origin", [](HXView& v, bool d) { improvedSetFrameOrigin(v, HXPoint { 50, 60 }, d); },
            { { 50, 60 }, { 30, 40 } } },
        { "same frame", [&](HXView& v, bool d) { improvedSetFrame(v, start, d); }, start },
        { "same size", [](HXView& v, bool d) { improvedSetFrameSize(v, HXSize { 30, 40 }, d); }, start },
        { "same origin", [](HXView& v, bool d) { improvedSetFrameOrigin(v, HXPoint { 10, 20 }, d); }, start },
    };
    for (const auto& c : cases) {
        for (bool display : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (display ? ", displayed" : ", not displayed"));
            // A new parent and view each pass, so marks left by the previous pass cannot satisfy
            // this one.
            auto parent = std::make_shared<HXView>(HXRect { {}, { 200, 200 } });
            auto view = std::make_shared<HXView>(start);
            parent->addSubview(view);
            // Marks are cleared after addSubview, so any mark checked below comes from the setter
            // alone.
            parent->setNeedsDisplay(false);
            view->setNeedsDisplay(false);
            c.set(*view, display);
            EXPECT_EQ(view->frame(), c.expected);
            // Only the frame, size and origin cases change the frame; the three same cases hand
            // back start's own values.
            const bool changed = !(c.expected == start);
            // (Without display the toolkit's own setFrame decides what it redraws.)
            if (display && changed) {
                EXPECT_TRUE(view->needsDisplay());
                EXPECT_EQ(view->dirtyRect(), view->bounds());
                EXPECT_TRUE(parent->needsDisplay());
                HXRect dirty = parent->dirtyRect();
                // The parent's dirty rectangle must cover the old frame. For start that means x <=
                // 10, y <= 20, a right edge >= 40 and a bottom edge >= 60.
                EXPECT_TRUE(dirty.origin.x <= start.origin.x && dirty.origin.y <= start.origin.y
                    && dirty.origin.x + dirty.size.width >= start.origin.x + start.size.width
                    && dirty.origin.y + dirty.size.height >= start.origin.y + start.size.height)
                    << "where the view was is redrawn";
            }
            // An unchanged frame leaves both views unmarked in both passes, so even with display
            // on nothing is redrawn.
            if (!changed) {
                EXPECT_FALSE(view->needsDisplay());
                EXPECT_FALSE(parent->needsDisplay());
            }
        }
    }
}
