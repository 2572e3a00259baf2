/*
 * Tests MVPScrollView, which slides a message field up over its content view in steps driven by
 * the test clock, and the MVPScrollViewKeyBinding helpers for HXScrollView. The fixture wraps a
 * 10×10 content view in a 200×20 scroller inside the headless window. `finish()` advances the
 * clock until every chained animation ends, and `shown()` names what is currently visible. The
 * key-binding tests check that page, line and end keys move towards the document's end in flipped
 * and unflipped documents. They also check that `install` and `installInEveryScrollView` expose
 * those keys as actions that `tryToPerform` can reach.
 */
#include "player/timeline/scroll_view.h"

#include "timeline_headless.h"

#include "platform/winkit/scroll_view.h"

namespace {

// Gets `window` and `clock` from TimelineHeadlessTest, so its own SetUp must run after the base's.
class ScrollViewTest : public TimelineHeadlessTest {
protected:
    void SetUp() override
    {
        TimelineHeadlessTest::SetUp();
        content = std::make_shared<HXView>(HXMakeRect(0, 0, 10, 10));
        // The content's 10×10 frame does not last: the scroller resizes it to its own 200×20, as
        // the first test asserts.
        scroller = MVPScrollView::scrollViewWithFrame(HXMakeRect(0, 0, 200, 20), content, 0);
        window->contentView()->addSubview(scroller);
    }

    // Runs the animation (and any that follow it) to its end.
    void finish()
    {
        // A queued message or hide keeps `isAnimating()` true, so this loop also runs the
        // animations that follow; the cap of 100 steps stops a test from spinning forever if an
        // animation never ends.
        for (int i = 0; i < 100 && scroller->isAnimating(); ++i)
            clock->advance(MVPScrollView::kScrollInterval);
    }
    std::string shown() const
    {
        // The active view is either a message field or the content itself, so a failed cast
        // reports "<content>".
        auto field = std::dynamic_pointer_cast<MVPMessageTextField>(scroller->activeView());
        return field ? field->stringValue() : "<content>";
    }

    std::shared_ptr<HXView> content;
    std::shared_ptr<MVPScrollView> scroller;
};

TEST_F(ScrollViewTest, AMessageScrollsUpIntoView)
{
    EXPECT_EQ(content->frame(), HXMakeRect(0, 0, 200, 20));
    scroller->showMessage(true, "Connecting", true);
    auto field = scroller->activeView();
    // The field starts one scroller height (20 points) below the view, and each tick moves the
    // field and the content up 2 points together, so the field is at -18 and the content at 2.
    EXPECT_EQ(field->frame().origin.y, -20);
    clock->advance(MVPScrollView::kScrollInterval);
    EXPECT_EQ(field->frame().origin.y, -18);
    EXPECT_EQ(content->frame().origin.y, 2);
    // Ten steps of two points bring it to rest; the content is hidden.
    for (int i = 0; i < 8; ++i)
        clock->advance(MVPScrollView::kScrollInterval);
    // After nine ticks the field is at -2 and the animation is still running; the tenth tick lands
    // it at 0 and ends the animation.
    EXPECT_TRUE(scroller->isAnimating());
    EXPECT_EQ(field->frame().origin.y, -2);
    clock->advance(MVPScrollView::kScrollInterval);
    EXPECT_FALSE(scroller->isAnimating());
    EXPECT_EQ(field->frame().origin.y, 0);
    EXPECT_TRUE(content->isHidden());
    EXPECT_EQ(shown(), "Connecting");
}

// Each case runs on a freshly built scroller, because SetUp and TearDown are called by hand around
// it.
TEST_F(ScrollViewTest, MessagesAndHidesInTurn)
{
    struct Step {
        bool show;
        const char* text;
        bool scroll;
        bool finishAfter;
        // Read only when `finishAfter` is set; otherwise it is nullptr and never compared.
        const char* shownAfter; // once everything settled, when finishAfter
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* finallyShown;
    } cases[] = {
        { "same text twice does not restart",
            { { true, "A", true, true, "A" }, { true, "A", true, false, "A" } }, "A" },
        { "replaced in place without scrolling",
            { { true, "A", true, true, "A" }, { true, "B", false, false, "B" } }, "B" },
        { "a message during an animation follows it",
            { { true, "A", true, false, nullptr }, { true, "B", true, false, nullptr } }, "B" },
        { "the later of two queued messages wins",
            { { true, "A", true, false, nullptr }, { true, "B", true, false, nullptr },
                { true, "C", true, false, nullptr } },
            "C" },
        { "hiding during an animation brings the content back after it",
            { { true, "A", true, false, nullptr }, { false, "", true, false, nullptr } }, "<content>" },
        { "a hide after a queued message is not lost",
            { { true, "A", true, true, "A" }, { false, "", true, false, nullptr },
                { true, "B", true, false, nullptr }, { false, "", true, false, nullptr } },
            "<content>" },
        { "hiding with no message shown does nothing", { { false, "", true, false, nullptr } }, "<content>" },
    };
    for (const auto& c : cases) {
        SetUp();
        for (const auto& s : c.steps) {
            scroller->showMessage(s.show, s.text, s.scroll);
            if (s.finishAfter) {
                finish();
                EXPECT_EQ(shown(), s.shownAfter) << c.name;
            }
        }
        finish();
        EXPECT_EQ(shown(), c.finallyShown) << c.name;
        // Whatever is active at rest, whether a message field or the content, must be visible.
        EXPECT_FALSE(scroller->activeView()->isHidden()) << c.name;
        TearDown();
    }
}

// Messages alternate between two fields, so C lands in A's field again; the three subviews are the
// content and the two fields.
TEST_F(ScrollViewTest, TwoFieldsAreReused)
{
    scroller->showMessage(true, "A", true);
    finish();
    auto first = scroller->activeView();
    scroller->showMessage(true, "B", true);
    finish();
    auto second = scroller->activeView();
    scroller->showMessage(true, "C", true);
    finish();
    EXPECT_NE(first, second);
    EXPECT_EQ(scroller->activeView(), first);
    EXPECT_EQ(scroller->subviews().size(), 3u);
}

// Removing the scroller mid-animation stops it at once and puts the content back at y 0; a later
// clock tick moves nothing.
TEST_F(ScrollViewTest, LeavingTheWindowEndsTheAnimation)
{
    scroller->showMessage(true, "A", true);
    scroller->showMessage(false, "", true);
    scroller->removeFromSuperview();
    EXPECT_FALSE(scroller->isAnimating());
    EXPECT_EQ(shown(), "<content>");
    EXPECT_EQ(content->frame().origin.y, 0);
    clock->advance(1);
    EXPECT_EQ(content->frame().origin.y, 0);
}

// ---- Keys of scroll views

// A document 1000 points high in a scroll view showing 100 of them, flipped or not.
class FlippableDocument : public HXView {
public:
    // The document is 200×1000 points, so a 100-point view can scroll to an origin of at most 900.
    FlippableDocument(bool flipped)
        : HXView(HXMakeRect(0, 0, 200, 1000))
        , _flipped(flipped)
    {
    }
    bool isFlipped() const override { return _flipped; }

private:
    bool _flipped;
};

// In a flipped document the beginning is y 0 and moving down raises y; unflipped, the beginning is
// y 900 and moving down lowers it. A page is 100 − 10 = 90 points. Flipped trace: 0, then 90, 100,
// 10, 0, 0 (clamped), 900, 900 (clamped), 0.
TEST(ScrollViewKeyBindingTest, KeysMoveTowardsTheDocumentsEndEitherWay)
{
    using namespace MVPScrollViewKeyBinding;
    struct Step {
        const char* name;
        void (*key)(HXScrollView&);
        double flippedY, unflippedY; // the visible area's origin after the key
    };
    // Pages keep 10 points of the last page; lines are 10 points.
    const Step steps[] = {
        { "page down", scrollPageDown, 90, 810 },
        { "line down", scrollLineDown, 100, 800 },
        { "page up", scrollPageUp, 10, 890 },
        { "line up", scrollLineUp, 0, 900 },
        { "line up at the start stays", scrollLineUp, 0, 900 },
        { "end", scrollToEndOfDocument, 900, 0 },
        { "page down at the end stays", scrollPageDown, 900, 0 },
        { "beginning", scrollToBeginningOfDocument, 0, 900 },
    };
    for (bool flipped : { true, false }) {
        auto scrollView = std::make_shared<HXScrollView>(HXMakeRect(0, 0, 200, 100));
        scrollView->setDrawsBorder(false);
        scrollView->setHasVerticalScroller(false);
        scrollView->setDocumentView(std::make_shared<FlippableDocument>(flipped));
        // Each orientation starts at its own beginning: 0 when flipped, 900 when not.
        scrollToBeginningOfDocument(*scrollView);
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(step.name) + (flipped ? ", flipped" : ", not flipped"));
            step.key(*scrollView);
            EXPECT_EQ(
                scrollView->contentView()->bounds().origin.y, flipped ? step.flippedY : step.unflippedY);
        }
    }
}

TEST(ScrollViewKeyBindingTest, TheKeysAreActionsOfTheScrollView)
{
    auto scrollView = std::make_shared<HXScrollView>(HXMakeRect(0, 0, 200, 100));
    scrollView->setDrawsBorder(false);
    scrollView->setHasVerticalScroller(false);
    scrollView->setDocumentView(std::make_shared<FlippableDocument>(true));
    MVPScrollViewKeyBinding::install(*scrollView);
    // After `install`, the key functions answer to their selector names. In the flipped document
    // the end is 900, and a page up then lands at 810.
    EXPECT_TRUE(scrollView->tryToPerform(HXSelector("scrollToEndOfDocument:"), nullptr));
    EXPECT_EQ(scrollView->contentView()->bounds().origin.y, 900);
    EXPECT_TRUE(scrollView->tryToPerform(HXSelector("scrollPageUp:"), nullptr));
    EXPECT_EQ(scrollView->contentView()->bounds().origin.y, 810);
}

// Installed for the whole program (as it starts), every scroll view made afterwards has the actions,
// once however often the installing is asked for.
TEST(ScrollViewKeyBindingTest, EveryScrollViewMadeAfterTheInstallingHasTheActions)
{
    // Made before the installing, so it is expected to lack the actions, as the last check shows.
    auto before = std::make_shared<HXScrollView>(HXMakeRect(0, 0, 200, 100));
    MVPScrollViewKeyBinding::installInEveryScrollView();
    MVPScrollViewKeyBinding::installInEveryScrollView();
    auto scrollView = std::make_shared<HXScrollView>(HXMakeRect(0, 0, 200, 100));
    scrollView->setDrawsBorder(false);
    scrollView->setHasVerticalScroller(false);
    scrollView->setDocumentView(std::make_shared<FlippableDocument>(false));
    MVPScrollViewKeyBinding::scrollToBeginningOfDocument(*scrollView);
    EXPECT_TRUE(scrollView->tryToPerform(HXSelector("scrollLineDown:"), nullptr));
    // Installing twice must not bind the action twice: from 900 one line down gives 890, not 880.
    EXPECT_EQ(scrollView->contentView()->bounds().origin.y, 890) << "one line, not two";
    EXPECT_FALSE(before->tryToPerform(HXSelector("scrollLineDown:"), nullptr));
}

} // namespace
