// Window geometry, ordering, key and main status, notifications, closing, events to views, rendering.
#include "winkit_fixture.h"

#include "platform/basekit/user_defaults.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_view.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/text_drawing.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window_controller.h"
#include "test_support.h"

#include <functional>

// Every WindowTest runs with these two screens. The first is 1280×1024 with a visible frame
// 1280×1000 high. The second is 800×600 at x 1280 and is all visible.
class WindowTest : public WinkitTest {
protected:
    std::vector<HXScreen> screens() override
    {
        // Two screens side by side; the first has a 24-point panel at the top.
        return { HXScreen(1, HXMakeRect(0, 0, 1280, 1024), HXMakeRect(0, 0, 1280, 1000)),
            HXScreen(2, HXMakeRect(1280, 0, 800, 600), HXMakeRect(1280, 0, 800, 600)) };
    }
};

TEST_F(WindowTest, FrameHoldsTitleBarAndMenuBarAboveTheContent)
{
    struct Case {
        unsigned style;
        double extra;
    };
    // Both the title bar and the menu bar add 22 points above the content, so with both the frame
    // is 44 points taller. The origin is unchanged because the content stays at the frame's
    // bottom.
    const Case cases[] = {
        { HXBorderlessWindowMask, 0 },
        { HXTitledWindowMask, 22 },
        { HXTitledWindowMask | HXMenuBarWindowMask, 44 },
        { HXMenuBarWindowMask, 22 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        HXRect content = HXMakeRect(50, 60, 320, 240);
        HXRect frame = HXWindow::frameRectForContentRect(content, c.style);
        EXPECT_EQ(frame, HXMakeRect(50, 60, 320, 240 + c.extra));
        EXPECT_EQ(HXWindow::contentRectForFrameRect(frame, c.style), content);
        auto w = makeWindow(content, c.style);
        EXPECT_EQ(w->frame(), frame);
        // The content view fills the content rectangle at the bottom of the window's base space.
        EXPECT_EQ(w->contentView()->frame(), HXMakeRect(0, 0, 320, 240));
        if (c.style & HXMenuBarWindowMask) {
            ASSERT_TRUE(w->menuBarView());
            // The menu bar sits directly above the 240-point content, at y 240.
            EXPECT_EQ(w->menuBarView()->frame(), HXMakeRect(0, 240, 320, 22));
        }
    }
}

TEST_F(WindowTest, ResizingKeepsContentAndMenuBarInPlaceAndPostsNotifications)
{
    auto w = makeWindow(HXMakeRect(100, 100, 300, 200), HXTitledWindowMask | HXMenuBarWindowMask | HXResizableWindowMask);
    auto child = std::make_shared<HXView>(HXMakeRect(10, 10, 280, 20));
    child->setAutoresizingMask(HXViewWidthSizable | HXViewMaxYMargin);
    w->contentView()->addSubview(child);
    auto log = record({ HXWindowDidResizeNotification, HXWindowDidMoveNotification }, w.get());

    // The frame becomes 400×300. Title and menu bar take 44 points, leaving content 256 high with
    // the menu bar at y 256. The width-sizable child grows by the same 100 points, from 280 to
    // 380, while its max-Y margin keeps its bottom at 10.
    w->setFrame(HXMakeRect(100, 100, 400, 300), true);
    EXPECT_EQ(w->contentView()->frame(), HXMakeRect(0, 0, 400, 256));
    EXPECT_EQ(w->menuBarView()->frame(), HXMakeRect(0, 256, 400, 22));
    EXPECT_EQ(child->frame(), HXMakeRect(10, 10, 380, 20));
    w->setFrameOrigin({ 5, 6 });
    // Setting the same origin again posts nothing, so the log holds one resize and one move.
    w->setFrameOrigin({ 5, 6 });  // no change, no notification
    EXPECT_EQ(*log, (std::vector<std::string> { HXWindowDidResizeNotification, HXWindowDidMoveNotification }));
    // A top-left point of y 500 with a 300-point frame puts the origin at y 200.
    w->setFrameTopLeftPoint({ 20, 500 });
    EXPECT_EQ(w->frame(), HXMakeRect(20, 200, 400, 300));
}

TEST_F(WindowTest, ConstrainingKeepsTheWholeDecoratedFrameOnTheVisibleArea)
{
    // The default window is resizable with a 22-point title bar, so its frame is 400×322.
    auto w = makeWindow(HXMakeRect(0, 0, 400, 300));  // frame 400 × 322, resizable
    auto fixed = makeWindow(HXMakeRect(0, 0, 400, 300), HXTitledWindowMask);
    auto screen = HXScreen::screens().front();  // visible 0, 0, 1280 × 1000
    struct Case {
        const char* name;
        HXWindowDecoration decoration;
        std::shared_ptr<HXWindow> window;
        HXRect in;
        HXRect out;
    };
    // A window manager whose title bar is 2 points lower than the frame's, with a 1-point border and a
    // 5-point handle at the bottom.
    const HXWindowDecoration wm { 1, -2, 1, 5 };
    // Worked cases against the visible 0…1280 × 0…1000. A top at 900 + 322 runs past 1000, so y
    // becomes 678. A right edge at 1400 becomes 880. A width of 1500 is cut to 1280. The fixed
    // window cannot shrink, so its top is put at 1000 (y −100) and its left at 0. With the wm
    // decoration, the border puts x at 1 and the handle puts y at 5. The lowered title bar lets
    // the top reach 1002 (680 + 322). Shrinking gives 1278 = 1280 − 2 borders and 997 = 1002 − 5.
    const Case cases[] = {
        { "inside stays", {}, w, HXMakeRect(100, 100, 400, 322), HXMakeRect(100, 100, 400, 322) },
        { "above the panel moves down", {}, w, HXMakeRect(100, 900, 400, 322), HXMakeRect(100, 678, 400, 322) },
        { "below the screen comes up whole", {}, w, HXMakeRect(100, -600, 400, 322), HXMakeRect(100, 0, 400, 322) },
        { "past the right edge moves left", {}, w, HXMakeRect(1000, 100, 400, 322), HXMakeRect(880, 100, 400, 322) },
        { "too tall shrinks keeping the top", {}, w, HXMakeRect(0, -200, 400, 1100), HXMakeRect(0, 0, 400, 1000) },
        { "too wide shrinks keeping the left", {}, w, HXMakeRect(50, 100, 1500, 322), HXMakeRect(0, 100, 1280, 322) },
        { "one that cannot shrink keeps its top left on", {}, fixed, HXMakeRect(-50, -200, 400, 1100),
            HXMakeRect(0, -100, 400, 1100) },
        { "the decoration stays on too", wm, w, HXMakeRect(0, -10, 400, 322), HXMakeRect(1, 5, 400, 322) },
        { "a title bar lower than the frame's lets the frame reach higher", wm, w, HXMakeRect(1000, 900, 400, 322),
            HXMakeRect(879, 680, 400, 322) },
        { "a window shrinks to what the decoration leaves", wm, w, HXMakeRect(0, 0, 1500, 1100),
            HXMakeRect(1, 5, 1278, 997) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setDecoration(c.decoration);
        EXPECT_EQ(c.window->constrainFrameRect(c.in, screen), c.out);
    }
    // With no screen given, the rectangle comes back unchanged, even far above every screen.
    EXPECT_EQ(w->constrainFrameRect(HXMakeRect(0, 2000, 10, 10), std::nullopt), HXMakeRect(0, 2000, 10, 10));
}

TEST_F(WindowTest, TitledWindowsAreGivenAndShownOnlyWholeOnTheScreen)
{
    auto w = makeWindow(HXMakeRect(0, 0, 400, 300));
    // The frame is mostly on the first screen, so it is moved to x 880 (1280 − 400) and y 0.
    w->setFrame(HXMakeRect(1000, -50, 400, 322), false);
    EXPECT_EQ(w->frame(), HXMakeRect(880, 0, 400, 322)) << "a frame given is kept on the screen it is mostly on";
    // The frame is mostly on the second screen, so it is kept within that screen: 2080 − 400 =
    // 1680, and 600 − 322 = 278.
    w->setFrame(HXMakeRect(1800, 400, 400, 322), false);
    EXPECT_EQ(w->frame(), HXMakeRect(1680, 278, 400, 322)) << "on the second screen, within that one";
    // Borderless, unconstrained and full-screen windows go where they are put.
    auto panel = makeWindow(HXMakeRect(0, 0, 100, 100), HXBorderlessWindowMask);
    panel->setFrame(HXMakeRect(-40, 990, 100, 100), false);
    EXPECT_EQ(panel->frame(), HXMakeRect(-40, 990, 100, 100));
    auto loose = makeWindow(HXMakeRect(0, 0, 100, 100));
    loose->setUnconstrained(true);
    loose->setFrame(HXMakeRect(-40, 990, 100, 122), false);
    EXPECT_EQ(loose->frame(), HXMakeRect(-40, 990, 100, 122));

    // A window the window manager decorates is shown with its decoration on the screen, wherever it was
    // left while hidden.
    server->setDecoration({ 1, -2, 1, 5 });
    auto shown = makeWindow(HXMakeRect(0, 0, 200, 100));
    EXPECT_EQ(shown->frame(), HXMakeRect(0, 0, 200, 122));
    shown->orderFront();
    // The window is made at 0,0 and is only constrained when shown. The decoration then moves it
    // to 1,5.
    EXPECT_EQ(shown->frame(), HXMakeRect(1, 5, 200, 122));
}

TEST_F(WindowTest, CascadingStepsDownAndRightAndWrapsAtTheScreenEdge)
{
    auto a = makeWindow(HXMakeRect(0, 0, 400, 300));
    auto b = makeWindow(HXMakeRect(0, 0, 400, 300));
    // a's top-left goes to 50,900, so its origin is 900 − 322 = 578. The point returned is 22
    // right and 22 down: 72,878.
    HXPoint next = a->cascadeTopLeftFromPoint({ 50, 900 });
    EXPECT_EQ(a->frame().origin, (HXPoint { 50, 900 - 322 }));
    EXPECT_EQ(next, (HXPoint { 72, 878 }));
    b->cascadeTopLeftFromPoint(next);
    EXPECT_EQ(b->frame().origin, (HXPoint { 72, 878 - 322 }));
    // Zero leaves the window where it is.
    EXPECT_EQ(b->cascadeTopLeftFromPoint(HXZeroPoint), (HXPoint { 94, 856 }));
    // A point that would put the window past the right edge starts again at the top left.
    b->cascadeTopLeftFromPoint({ 1200, 900 });
    EXPECT_EQ(b->frame().origin, (HXPoint { 0, 1000 - 322 }));
}

TEST_F(WindowTest, AnimatedFrameChangeRunsOnTheRunLoop)
{
    auto w = makeWindow(HXMakeRect(100, 100, 200, 100));
    w->orderFront();
    int resizes = 0;
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
        HXWindowDidResizeNotification, w.get(), [&](const HXNotification&) { ++resizes; }));
    HXRect target = HXMakeRect(100, 100, 400, 300);
    // The third argument asks for animation. The frame stays at 200×122 until the clock advances,
    // and only the run loop moves it.
    w->setFrame(target, true, true);
    EXPECT_TRUE(w->isAnimating());
    EXPECT_EQ(w->frame(), HXMakeRect(100, 100, 200, 122));
    clock->advance(0.1);
    EXPECT_GT(w->frame().size.width, 200);
    EXPECT_LT(w->frame().size.width, 400);
    clock->advance(w->animationResizeTime(target) + 0.1);
    EXPECT_FALSE(w->isAnimating());
    EXPECT_EQ(w->frame(), target);
    // Each animation step posts its own resize notification, so there are more than two.
    EXPECT_GT(resizes, 2);
}

TEST_F(WindowTest, KeyAndMainFollowOrderingAndPostNotifications)
{
    auto a = makeWindow(HXMakeRect(0, 0, 100, 100));
    auto b = makeWindow(HXMakeRect(0, 0, 100, 100));
    // A utility panel, which the test shows taking key without ever taking main.
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 50, 50), HXTitledWindowMask | HXUtilityWindowMask);
    auto logA = record({ HXWindowDidBecomeKeyNotification, HXWindowDidResignKeyNotification,
                           HXWindowDidBecomeMainNotification, HXWindowDidResignMainNotification },
        a.get());
    a->makeKeyAndOrderFront();
    b->makeKeyAndOrderFront();
    EXPECT_TRUE(b->isKeyWindow());
    EXPECT_TRUE(b->isMainWindow());
    // a becomes key and then main, and gives up both, in that order, when b is made key.
    EXPECT_EQ(*logA, (std::vector<std::string> { HXWindowDidBecomeKeyNotification, HXWindowDidBecomeMainNotification,
                         HXWindowDidResignKeyNotification, HXWindowDidResignMainNotification }));
    // A panel takes key but never main.
    panel->makeKeyAndOrderFront();
    EXPECT_EQ(app->keyWindow(), panel);
    EXPECT_EQ(app->mainWindow(), b);
    // Ordered windows run front to back.
    EXPECT_EQ(app->orderedWindows(), (std::vector<std::shared_ptr<HXWindow>> { panel, b, a }));
    // Ordering out the key and main windows hands both on.
    panel->orderOut();
    b->orderOut();
    EXPECT_EQ(app->keyWindow(), a);
    EXPECT_EQ(app->mainWindow(), a);
    // Floating windows stay in front of normal ones.
    panel->setLevel(HXFloatingWindowLevel);
    panel->orderFront();
    b->orderFront();
    EXPECT_EQ(app->orderedWindows().front(), panel);
    // b goes directly below a: panel, a, b.
    b->orderWindow(HXWindowBelow, a->windowNumber());
    EXPECT_EQ(app->orderedWindows(), (std::vector<std::shared_ptr<HXWindow>> { panel, a, b }));
}

TEST_F(WindowTest, AClickMakesAPanelKeyOnlyWhenItNeedsTheKeys)
{
    struct Case {
        const char* name;
        bool onlyIfNeeded;
        bool onTextField;
        bool panelBecomesKey;
    };
    const Case cases[] = {
        { "an ordinary panel, a click on its button", false, false, true },
        { "a heads-up panel, a click on its button", true, false, false },
        { "a heads-up panel, a click in a field that takes typing", true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto front = makeWindow(HXMakeRect(0, 0, 400, 400));
        auto panel = std::make_shared<HXPanel>(HXMakeRect(500, 0, 200, 100), HXTitledWindowMask);
        panel->setBecomesKeyOnlyIfNeeded(c.onlyIfNeeded);
        auto button = std::make_shared<HXButton>(HXMakeRect(10, 10, 80, 24), "Play");
        auto field = std::make_shared<HXTextField>(HXMakeRect(100, 10, 80, 24));
        panel->contentView()->addSubview(button);
        panel->contentView()->addSubview(field);
        front->makeKeyAndOrderFront();
        panel->orderFront();
        // Point 30,20 falls on the button (x 10…90) and 120,20 on the field (x 100…180). A panel
        // that becomes key only if needed takes the keys for the field alone.
        HXHeadlessWindowServer::postClick(panel, c.onTextField ? HXPoint { 120, 20 } : HXPoint { 30, 20 });
        app->processPendingEvents();
        EXPECT_EQ(app->keyWindow(), c.panelBecomesKey ? std::shared_ptr<HXWindow>(panel) : front);
        // Both windows are closed so the next case starts with no windows left over.
        panel->close();
        front->close();
    }
}

TEST_F(WindowTest, AKeyWindowClosingHandsTheKeysToTheNextWindowNotToAPanelThatWaitsForAClick)
{
    auto back = makeWindow(HXMakeRect(0, 0, 400, 400));
    auto front = makeWindow(HXMakeRect(50, 50, 400, 400));
    auto panel = std::make_shared<HXPanel>(HXMakeRect(500, 0, 200, 100), HXTitledWindowMask);
    panel->setBecomesKeyOnlyIfNeeded(true);
    panel->setLevel(HXFloatingWindowLevel);
    back->makeKeyAndOrderFront();
    front->makeKeyAndOrderFront();
    panel->orderFront();
    ASSERT_EQ(app->orderedWindows().front(), panel);
    // The floating panel waits for a click, so when front closes the keys pass over it to back.
    front->close();
    EXPECT_EQ(app->keyWindow(), back);
    panel->close();
    back->close();
}

namespace {
// Answers windowShouldClose with `allow` and counts how often it is asked and how often
// windowWillClose runs.
class CloseDelegate : public HXWindowDelegate {
public:
    bool allow = false;
    int asked = 0;
    int willClose = 0;
    bool windowShouldClose(HXWindow&) override
    {
        ++asked;
        return allow;
    }
    void windowWillClose(HXWindow&) override { ++willClose; }
};
}  // namespace

TEST_F(WindowTest, PerformCloseAsksTheDelegateAndNeedsACloseButton)
{
    auto w = makeWindow(HXMakeRect(0, 0, 100, 100));
    auto d = std::make_shared<CloseDelegate>();
    w->setDelegate(d);
    w->makeKeyAndOrderFront();
    auto log = record({ HXWindowWillCloseNotification }, w.get());
    // The delegate refuses, so the window stays visible after one question.
    w->performClose();
    EXPECT_EQ(d->asked, 1);
    EXPECT_TRUE(w->isVisible());
    d->allow = true;
    w->performClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(d->willClose, 1);
    EXPECT_EQ(log->size(), 1u);
    // A closed window leaves the application's window list and is no longer key.
    EXPECT_TRUE(app->windows().empty());
    EXPECT_EQ(app->keyWindow(), nullptr);

    // This window has no closable mask. performClose only beeps once and leaves it shown.
    auto plain = makeWindow(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    plain->orderFront();
    plain->performClose();
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(server->beepCount(), 1);
}

// A titled window without a close box is answered through its buttons when the window manager asks
// to close it. The button with Escape as key equivalent is pressed, or a lone button, or else the
// application beeps.
TEST_F(WindowTest, TheWindowManagersCloseAnswersADialogAsEscapeOrItsOnlyButtonDoes)
{
    // A dialog that cannot close: its buttons by title, the Cancel one answering Escape.
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        const char* pressed; // nullptr: none, and a beep
    } cases[] = {
        { "Save, Don't Save, Cancel", { "Save", "Don't Save", "Cancel" }, "Cancel" },
        { "an alert's OK", { "OK" }, "OK" },
        { "two answers and no Cancel", { "Replace", "Keep Both" }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow(HXMakeRect(0, 0, 300, 100), HXTitledWindowMask);
        std::vector<std::string> pressed;
        auto target = std::make_shared<HXResponder>();
        double x = 10;
        for (const auto& title : c.buttons) {
            auto button = std::make_shared<HXButton>(HXMakeRect(x, 10, 80, 24), title);
            x += 90;
            if (title == "Cancel")
                button->setKeyEquivalent("\x1b");
            button->setTarget(target);
            button->setAction("pressed:");
            w->contentView()->addSubview(button);
        }
        // The handler is added after the buttons are set up and records the title of each button
        // that fires.
        target->setActionHandler("pressed:", [&](HXObject* sender) {
            pressed.push_back(dynamic_cast<HXButton*>(sender)->title());
        });
        w->makeKeyAndOrderFront();
        const int beeps = server->beepCount();
        w->windowManagerAskedToClose();
        EXPECT_EQ(pressed, c.pressed ? std::vector<std::string> { c.pressed } : std::vector<std::string> {});
        EXPECT_EQ(server->beepCount(), beeps + (c.pressed ? 0 : 1));
        EXPECT_TRUE(w->isVisible()) << "the buttons' actions say what becomes of the dialog";
        w->orderOut();
    }
    // A window that can close closes.
    auto closable = makeWindow(HXMakeRect(0, 0, 100, 100));
    closable->makeKeyAndOrderFront();
    closable->windowManagerAskedToClose();
    EXPECT_TRUE(closable->isClosed());
}

TEST_F(WindowTest, MiniaturizeAndZoom)
{
    auto w = makeWindow(HXMakeRect(100, 100, 200, 100), HXTitledWindowMask | HXMiniaturizableWindowMask | HXResizableWindowMask);
    w->makeKeyAndOrderFront();
    auto log = record({ HXWindowWillMiniaturizeNotification, HXWindowDidMiniaturizeNotification }, w.get());
    w->performMiniaturize();
    EXPECT_TRUE(w->isMiniaturized());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(log->size(), 2u);
    w->deminiaturize();
    EXPECT_TRUE(w->isVisible());
    HXRect before = w->frame();
    w->zoom();
    // Zooming fills the first screen's visible frame, 1280×1000. Zooming again restores the
    // earlier frame.
    EXPECT_EQ(w->frame(), HXMakeRect(0, 0, 1280, 1000));
    EXPECT_TRUE(w->isZoomed());
    w->zoom();
    EXPECT_EQ(w->frame(), before);
}

TEST_F(WindowTest, ScreensAndTheirDescription)
{
    auto all = HXScreen::screens();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].frame(), HXMakeRect(1280, 0, 800, 600));
    EXPECT_EQ(all[0].deviceDescription().at(HXScreenNumber).integerValue(), 1);
    EXPECT_EQ(HXScreen::mainScreen()->screenNumber(), 1u);
    // The window at x 1400 lies on the second screen. Once it is key, mainScreen follows it to
    // number 2.
    auto w = makeWindow(HXMakeRect(1400, 100, 300, 200));
    w->makeKeyAndOrderFront();
    EXPECT_EQ(w->screen()->screenNumber(), 2u);
    EXPECT_EQ(HXScreen::mainScreen()->screenNumber(), 2u);
    int changes = 0;
    tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
        HXApplicationDidChangeScreenParametersNotification, nullptr, [&](const HXNotification&) { ++changes; }));
    // Replacing the screens posts exactly one screen-parameters notification.
    server->setScreens({ HXScreen(7, HXMakeRect(0, 0, 640, 480), HXMakeRect(0, 0, 640, 480)) });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(HXScreen::screens().front().screenNumber(), 7u);
}

TEST_F(WindowTest, CoordinatesConvertBetweenFlippedViewsWindowAndScreen)
{
    class Flipped : public HXView {
    public:
        using HXView::HXView;
        // A flipped view's y axis runs down from its top.
        bool isFlipped() const override { return true; }
    };
    auto w = makeWindow(HXMakeRect(100, 200, 400, 300), HXTitledWindowMask);
    auto outer = std::make_shared<Flipped>(HXMakeRect(50, 50, 200, 100));
    auto inner = std::make_shared<HXView>(HXMakeRect(10, 20, 40, 30));
    w->contentView()->addSubview(outer);
    outer->addSubview(inner);
    // outer is flipped: its (0, 0) is the top left, at base (50, 150).
    EXPECT_EQ(outer->convertPointToView({ 0, 0 }, nullptr), (HXPoint { 50, 150 }));
    // inner sits 20 points below outer's top; its bottom left is 50 below the top.
    EXPECT_EQ(inner->convertPointToView({ 0, 0 }, nullptr), (HXPoint { 60, 100 }));
    // Relative to flipped outer, inner's origin is 10 across and 20 + 30 = 50 down from outer's
    // top.
    EXPECT_EQ(inner->convertPointToView({ 0, 0 }, outer.get()), (HXPoint { 10, 50 }));
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), nullptr), HXMakeRect(60, 100, 40, 30));
    // The window's origin at 100,200 adds to the base point 60,100, giving 160,300.
    EXPECT_EQ(inner->convertPointToScreen({ 0, 0 }), (HXPoint { 160, 300 }));
    EXPECT_EQ(inner->convertPointFromScreen({ 160, 300 }), (HXPoint { 0, 0 }));
    // Scaled bounds.
    outer->setBoundsSize({ 100, 50 });
    EXPECT_EQ(outer->convertPointToView({ 100, 50 }, nullptr), (HXPoint { 250, 50 }));
    EXPECT_EQ(outer->convertSizeToView({ 10, 10 }, nullptr), (HXSize { 20, 20 }));
}

TEST_F(WindowTest, MouseGoesToTheViewUnderItAndStaysWithItUntilRelease)
{
    auto w = makeWindow(HXMakeRect(0, 0, 200, 200), HXTitledWindowMask);
    auto a = std::make_shared<RecordingView>(HXMakeRect(0, 0, 100, 100));
    auto b = std::make_shared<RecordingView>(HXMakeRect(100, 0, 100, 100));
    auto hidden = std::make_shared<RecordingView>(HXMakeRect(0, 0, 200, 200));
    hidden->setHidden(true);
    w->contentView()->addSubview(a);
    w->contentView()->addSubview(b);
    w->contentView()->addSubview(hidden);
    w->makeKeyAndOrderFront();
    // The drag and the release at x 150 go to a, which took the press. The later press at 150 goes
    // to b. The hidden view covers everything but gets nothing.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, w, { 50, 50 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, w, { 150, 50 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, w, { 150, 50 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, w, { 150, 50 });
    app->processPendingEvents();
    EXPECT_EQ(a->log, (std::vector<std::string> { "mouseDown", "mouseDragged", "mouseUp" }));
    EXPECT_EQ(b->log, (std::vector<std::string> { "mouseDown" }));
    EXPECT_TRUE(hidden->log.empty());
}

TEST_F(WindowTest, AClickGivesTheKeysToAControlOnlyWhenItTakesTypingOrWithFullKeyboardAccess)
{
    auto w = makeWindow(HXMakeRect(0, 0, 400, 200));
    auto picture = std::make_shared<RecordingView>(HXMakeRect(0, 0, 100, 100));
    picture->acceptsFirst = true;
    auto button = std::make_shared<HXButton>(HXMakeRect(110, 0, 80, 30), "Play");
    auto slider = std::make_shared<HXSlider>(HXMakeRect(110, 40, 100, 20));
    auto field = std::make_shared<HXTextField>(HXMakeRect(110, 70, 100, 22));
    for (std::shared_ptr<HXView> view :
        std::initializer_list<std::shared_ptr<HXView>> { picture, button, slider, field })
        w->contentView()->addSubview(view);
    w->makeKeyAndOrderFront();

    struct Case {
        const char* name;
        std::shared_ptr<HXView> view;
        bool takesKeys; // without full keyboard access
        bool takesKeysWithFullAccess;
    } cases[] = {
        { "button", button, false, true },
        { "slider", slider, false, true },
        { "text field", field, true, true },
        { "a view that takes keys", picture, true, true },
    };
    for (bool fullAccess : { false, true }) {
        // HXKeyboardUIMode 2 turns on full keyboard access and 0 turns it off. The key is removed
        // after the loops so that later tests do not see it.
        HXUserDefaults::standardUserDefaults().setInteger(fullAccess ? 2 : 0, "HXKeyboardUIMode");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fullAccess ? ", full keyboard access" : ""));
            // First responder is first moved to a different view, so a change shows whether the
            // click gave the keys away. For the picture itself, the window is used instead.
            auto elsewhere = c.view == picture ? std::static_pointer_cast<HXResponder>(w) : picture;
            ASSERT_TRUE(w->makeFirstResponder(elsewhere));
            HXRect frame = c.view->frame();
            HXHeadlessWindowServer::postClick(w, { HXMidX(frame), HXMidY(frame) });
            app->processPendingEvents();
            EXPECT_EQ(w->firstResponder() != elsewhere, fullAccess ? c.takesKeysWithFullAccess : c.takesKeys);
        }
    }
    HXUserDefaults::standardUserDefaults().removeObjectForKey("HXKeyboardUIMode");
}

TEST_F(WindowTest, WindowCommandsActOnTheKeyWindowBeforeTheDocumentBehindIt)
{
    // A document window, main, and a panel in front of it with the keys.
    auto documentWindow = makeWindow(HXMakeRect(0, 0, 300, 200));
    auto document = std::make_shared<HXDocument>();
    auto controller = std::make_shared<HXWindowController>(documentWindow);
    document->addWindowController(controller);
    documentWindow->makeKeyAndOrderFront();
    auto panel
        = std::make_shared<HXPanel>(HXMakeRect(50, 50, 200, 100), HXTitledWindowMask | HXClosableWindowMask);
    panel->makeKeyAndOrderFront();
    ASSERT_EQ(app->keyWindow(), std::static_pointer_cast<HXWindow>(panel));
    ASSERT_EQ(app->mainWindow(), documentWindow);

    // With no target, performClose: reaches the key panel before the main document window, closing
    // only the panel.
    EXPECT_TRUE(app->sendAction(HXSelector("performClose:"), nullptr, nullptr));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(documentWindow->isVisible());

    // A key window without a close box is not closed, and nothing behind it is either: the command is off.
    auto plain = std::make_shared<HXPanel>(HXMakeRect(50, 50, 200, 100), HXTitledWindowMask);
    plain->makeKeyAndOrderFront();
    HXMenuItem close("Close", HXSelector("performClose:"), "w");
    // The key window has no close box, so the Close item fails validation and the window behind is
    // not closed.
    EXPECT_FALSE(app->targetForAction(close.action())->validateMenuItem(close));
    EXPECT_TRUE(documentWindow->isVisible());
    plain->close();
    documentWindow->close();
}

TEST_F(WindowTest, TabWalksTheKeyViewLoopAndKeysGoToTheFirstResponder)
{
    auto w = makeWindow(HXMakeRect(0, 0, 200, 200));
    std::vector<std::shared_ptr<RecordingView>> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(std::make_shared<RecordingView>(HXMakeRect(0, 50.0 * i, 100, 40)));
        views.back()->acceptsFirst = true;
        w->contentView()->addSubview(views.back());
    }
    views[0]->setNextKeyView(views[1]);
    views[1]->setNextKeyView(views[2]);
    views[2]->setNextKeyView(views[0]);
    // The hidden view is skipped, so Tab from views[0] goes directly to views[2].
    views[1]->setHidden(true);  // skipped
    w->setInitialFirstResponder(views[0]);
    w->makeKeyAndOrderFront();
    EXPECT_EQ(w->firstResponder(), views[0]);
    HXHeadlessWindowServer::postKey(w, "\t");
    HXHeadlessWindowServer::postKey(w, "x");
    app->processPendingEvents();
    EXPECT_EQ(w->firstResponder(), views[2]);
    EXPECT_EQ(views[2]->log, (std::vector<std::string> { "keyDown:x" }));
    HXHeadlessWindowServer::postKey(w, "\t", HXShiftKeyMask);
    app->processPendingEvents();
    EXPECT_EQ(w->firstResponder(), views[0]);
    // A loop of views that cannot take focus ends without hanging.
    views[0]->acceptsFirst = false;
    views[2]->acceptsFirst = false;
    // With no view in the loop able to take focus, the search returns null instead of going round
    // forever.
    EXPECT_EQ(views[0]->nextValidKeyView(), nullptr);
}

TEST_F(WindowTest, TabLeavesAnInitialFirstResponderChosenWithoutLinkingTheViews)
{
    // A field over two buttons, the field chosen for typing; no view linked to another.
    auto w = makeWindow(HXMakeRect(0, 0, 300, 200));
    auto field = std::make_shared<HXTextField>(HXMakeRect(10, 150, 200, 24));
    auto cancel = std::make_shared<HXButton>(HXMakeRect(10, 10, 80, 24), "Cancel");
    auto ok = std::make_shared<HXButton>(HXMakeRect(100, 10, 80, 24), "OK");
    for (const auto& v : std::vector<std::shared_ptr<HXView>> { field, cancel, ok })
        w->contentView()->addSubview(v);
    w->setInitialFirstResponder(field);
    w->makeKeyAndOrderFront();
    ASSERT_EQ(w->firstResponder(), field);
    // The views are never linked, yet Tab runs field, Cancel, OK and back to the field, and
    // Shift-Tab goes back to OK.
    const struct {
        const char* keys;
        uint32_t modifiers;
        std::shared_ptr<HXView> focus;
    } steps[] = {
        { "\t", 0, cancel },
        { "\t", 0, ok },
        { "\t", 0, field },
        { "\t", HXShiftKeyMask, ok },
    };
    for (const auto& step : steps) {
        HXHeadlessWindowServer::postKey(w, step.keys, step.modifiers);
        app->processPendingEvents();
        // The field edits through a field editor of its own, which has the keys.
        if (step.focus == field)
            EXPECT_TRUE(field->currentEditor());
        else
            EXPECT_EQ(w->firstResponder(), step.focus);
    }
    EXPECT_EQ(w->initialFirstResponder(), field) << "where typing starts stays the field";
}

TEST_F(WindowTest, AControlThatWasOffWhenTheLoopWasMadeIsReachedOnceItIsOn)
{
    // A caption and a pop-up over Options… (off until the pop-up's choice has options), Cancel and OK.
    auto w = makeWindow(HXMakeRect(0, 0, 400, 200));
    auto caption = HXTextField::labelWithString("Export:", HXMakeRect(10, 150, 60, 18));
    auto kinds = std::make_shared<HXButton>(HXMakeRect(80, 150, 150, 24), "Movie");
    auto options = std::make_shared<HXButton>(HXMakeRect(240, 150, 100, 24), "Options…");
    auto cancel = std::make_shared<HXButton>(HXMakeRect(10, 10, 80, 24), "Cancel");
    auto ok = std::make_shared<HXButton>(HXMakeRect(100, 10, 80, 24), "OK");
    options->setEnabled(false);
    for (const auto& v : std::vector<std::shared_ptr<HXView>> { caption, kinds, options, cancel, ok })
        w->contentView()->addSubview(v);
    w->makeKeyAndOrderFront();
    // Options is skipped while disabled and reached once enabled. The label never takes the keys.
    const struct {
        bool optionsOn;
        uint32_t modifiers;
        std::shared_ptr<HXView> focus;
    } steps[] = {
        { false, 0, kinds }, // the caption takes no keys
        { false, 0, cancel },
        { false, HXShiftKeyMask, kinds },
        { true, 0, options },
        { true, 0, cancel },
        { true, HXShiftKeyMask, options },
        { false, HXShiftKeyMask, kinds },
    };
    for (const auto& step : steps) {
        options->setEnabled(step.optionsOn);
        HXHeadlessWindowServer::postKey(w, "\t", step.modifiers);
        app->processPendingEvents();
        EXPECT_EQ(w->firstResponder(), step.focus);
    }
}

TEST_F(WindowTest, AViewThatReplacesTheFirstResponderOfAKeyWindowTakesTheKeys)
{
    auto w = makeWindow(HXMakeRect(0, 0, 200, 200));
    auto first = std::make_shared<RecordingView>(HXMakeRect(0, 0, 100, 40));
    auto field = std::make_shared<RecordingView>(HXMakeRect(0, 50, 100, 40));
    for (auto& v : { first, field }) {
        v->acceptsFirst = true;
        w->contentView()->addSubview(v);
    }
    w->setInitialFirstResponder(first);
    w->makeKeyAndOrderFront();
    ASSERT_EQ(w->firstResponder(), first);

    // The view is rebuilt while the window is key: the new one takes the keys at once.
    first->removeFromSuperview();
    auto rebuilt = std::make_shared<RecordingView>(HXMakeRect(0, 0, 100, 40));
    rebuilt->acceptsFirst = true;
    w->contentView()->addSubview(rebuilt);
    w->setInitialFirstResponder(rebuilt);
    EXPECT_EQ(w->firstResponder(), rebuilt);
    HXHeadlessWindowServer::postKey(w, " ");
    app->processPendingEvents();
    EXPECT_EQ(rebuilt->log, (std::vector<std::string> { "keyDown: " }));

    // A first responder still in the window keeps the keys, as does one of a window that is not key.
    w->makeFirstResponder(field);
    auto another = std::make_shared<RecordingView>(HXMakeRect(100, 0, 100, 40));
    another->acceptsFirst = true;
    w->contentView()->addSubview(another);
    w->setInitialFirstResponder(another);
    EXPECT_EQ(w->firstResponder(), field);
    // So does a window made its own first responder on purpose.
    w->makeFirstResponder(w);
    field->removeFromSuperview();
    w->setInitialFirstResponder(another);
    EXPECT_EQ(w->firstResponder(), w);
}

TEST_F(WindowTest, TrackingRectanglesReportEnteringAndLeaving)
{
    auto w = makeWindow(HXMakeRect(0, 0, 200, 200));
    auto view = std::make_shared<RecordingView>(HXMakeRect(50, 50, 100, 100));
    w->contentView()->addSubview(view);
    w->orderFront();
    // The tracking rectangle is 0…50 in the view, which places it at 50…100 in the window. Point
    // 10,10 is outside, 60,60 enters, 70,70 stays inside, and 120,120 exits: one entered and one
    // exited.
    auto tag = view->addTrackingRect(HXMakeRect(0, 0, 50, 50), view, nullptr, false);
    for (HXPoint p : { HXPoint { 10, 10 }, HXPoint { 60, 60 }, HXPoint { 70, 70 }, HXPoint { 120, 120 } })
        HXHeadlessWindowServer::postMouse(HXMouseMoved, w, p);
    app->processPendingEvents();
    std::string t = std::to_string(tag);
    EXPECT_EQ(view->log, (std::vector<std::string> { "entered:" + t, "exited:" + t }));
    // After removal, moving back inside reports nothing, so the log stays at two entries.
    view->removeTrackingRect(tag);
    HXHeadlessWindowServer::postMouse(HXMouseMoved, w, { 60, 60 });
    app->processPendingEvents();
    EXPECT_EQ(view->log.size(), 2u);
}

TEST_F(WindowTest, FrameAndBoundsNotifications)
{
    auto view = std::make_shared<HXView>(HXMakeRect(0, 0, 10, 10));
    auto log = record({ HXViewFrameDidChangeNotification, HXViewBoundsDidChangeNotification }, view.get());
    view->setFrameSize({ 20, 20 });
    view->setBoundsOrigin({ 5, 5 });
    // With frame notifications off, the origin change posts nothing.
    view->setPostsFrameChangedNotifications(false);
    view->setFrameOrigin({ 1, 1 });
    EXPECT_EQ(*log, (std::vector<std::string> { HXViewFrameDidChangeNotification, HXViewBoundsDidChangeNotification }));
}

namespace {
// Counts its draws and fills a 10×10 square at its own bottom-left corner in the given colour.
class FillView : public HXView {
public:
    FillView(HXRect frame, HXColor color)
        : HXView(frame)
        , _color(color)
    {
    }
    void drawRect(HXRect) override
    {
        ++draws;
        winkit::fillRect(HXMakeRect(0, 0, 10, 10), _color);  // the bottom-left corner of the view
    }
    int draws = 0;

private:
    HXColor _color;
};
}  // namespace

TEST_F(WindowTest, RenderingPutsViewsWhereTheirFramesSay)
{
    auto w = makeWindow(HXMakeRect(0, 0, 100, 80), HXTitledWindowMask | HXMenuBarWindowMask);
    w->setBackgroundColor(HXColor::whiteColor());
    auto red = std::make_shared<FillView>(HXMakeRect(20, 30, 40, 40), HXColor::colorWithDeviceRed(1, 0, 0));
    w->contentView()->addSubview(red);
    w->orderFront();
    // The client area is 102 points high: 22 of menu bar above 80 of content. The red square's bottom-left
    // corner is at base (20, 30), i.e. rows 102-40 ... 102-31 from the top.
    EXPECT_EQ(w->renderedPixelRGBA(25, 102 - 35), 0xFF0000FFu);
    // x 35 is past the red square's right edge at 30, and base y 45 is above its top at 40, so
    // both pixels are white.
    EXPECT_EQ(w->renderedPixelRGBA(35, 102 - 35), 0xFFFFFFFFu);
    EXPECT_EQ(w->renderedPixelRGBA(25, 102 - 45), 0xFFFFFFFFu);
    // The menu bar is at the top.
    EXPECT_NE(w->renderedPixelRGBA(1, 5), 0xFFFFFFFFu);
    // Only what is dirty is drawn again; screen updates held back are shown when enabled.
    int before = red->draws;
    int presents = server->presentCount();
    // While screen updates are disabled, a dirty view is still drawn, but nothing is presented
    // until they are enabled again.
    HXDisableScreenUpdates();
    red->setNeedsDisplay(true);
    w->displayIfNeeded();
    EXPECT_EQ(red->draws, before + 1);
    EXPECT_EQ(server->presentCount(), presents);
    HXEnableScreenUpdates();
    EXPECT_EQ(server->presentCount(), presents + 1);
    // Nothing is dirty now, so the view is not drawn again.
    w->displayIfNeeded();
    EXPECT_EQ(red->draws, before + 1);

    auto rep = w->renderedImageRep();
    ASSERT_TRUE(rep);
    // The rendered image holds the whole 102-point client area, menu bar included.
    EXPECT_EQ(rep->pixelsHigh(), 102);
    EXPECT_EQ(rep->pixelAt(25, 102 - 35), (HXRGBAPixel { 255, 0, 0, 255 }));

    movara::test::TempDir dir;
    EXPECT_TRUE(w->writeRenderedPNG(dir / "w.png"));
    EXPECT_GT(std::filesystem::file_size(dir / "w.png"), 100u);
}

namespace {
// Records the rectangles it is asked to draw; `onDraw` runs inside drawRect.
class LoggingView : public HXView {
public:
    using HXView::HXView;
    // Logs each rectangle it is asked to draw, then runs onDraw so that a case can dirty another
    // view while drawing is under way.
    void drawRect(HXRect rect) override
    {
        drawn.push_back(rect);
        if (onDraw)
            onDraw();
    }
    std::vector<HXRect> drawn;
    std::function<void()> onDraw;
};
}  // namespace

TEST_F(WindowTest, AViewDirtiedOutsideWhatAPassDrawsIsDrawnByTheNextPass)
{
    // Side by side in a 100×40 content view: `a` on the left, `b` on the right.
    struct Views {
        std::shared_ptr<HXWindow> w;
        std::shared_ptr<LoggingView> a, b;
    };
    // Each case gets a window that has been displayed once, with both logs cleared, so only the
    // case's own passes are recorded.
    auto make = [&] {
        Views v;
        v.w = makeWindow(HXMakeRect(0, 0, 100, 40));
        v.a = std::make_shared<LoggingView>(HXMakeRect(0, 0, 50, 40));
        v.b = std::make_shared<LoggingView>(HXMakeRect(50, 0, 50, 40));
        v.w->contentView()->addSubview(v.a);
        v.w->contentView()->addSubview(v.b);
        v.w->orderFront();
        v.w->displayIfNeeded();
        v.a->drawn.clear();
        v.b->drawn.clear();
        return v;
    };
    struct Case {
        const char* name;
        // Runs the first pass, which draws less than what is dirty.
        std::function<void(Views&)> firstPass;
        // What the next pass draws of `b`.
        HXRect expectedInB;
    };
    // a->display() draws a alone, so b's dirt is left for the next pass. Adding a again moves it
    // after b in drawing order. Drawing 0…75 of the content covers b's left 25 points, leaving
    // 25…50 for the next pass.
    const Case cases[] = {
        { "b dirty when a displays itself",
            [](Views& v) {
                v.b->setNeedsDisplay(true);
                v.a->display();
            },
            HXMakeRect(0, 0, 50, 40) },
        { "a's drawing marks b while a displays itself",
            [](Views& v) {
                v.a->onDraw = [b = v.b.get()] { b->setNeedsDisplay(true); };
                v.a->display();
                v.a->onDraw = nullptr;
            },
            HXMakeRect(0, 0, 50, 40) },
        { "b drawn before a marks it in the same pass",
            [](Views& v) {
                // b comes first in the drawing order now; the pass draws b, then a marks b again.
                v.w->contentView()->addSubview(v.a);
                v.w->displayIfNeeded();
                v.a->onDraw = [b = v.b.get()] { b->setNeedsDisplayInRect(HXMakeRect(5, 5, 10, 10)); };
                v.b->drawn.clear();
                v.a->setNeedsDisplay(true);
                v.b->setNeedsDisplay(true);
                v.w->displayIfNeeded();
                v.a->onDraw = nullptr;
                ASSERT_EQ(v.b->drawn.size(), 1u);
                v.b->drawn.clear();
            },
            HXMakeRect(5, 5, 10, 10) },
        { "b dirty all over, the pass covers its left half",
            [](Views& v) {
                v.b->setNeedsDisplay(true);
                v.w->contentView()->displayRect(HXMakeRect(0, 0, 75, 40));
                ASSERT_EQ(v.b->drawn.size(), 1u);
                EXPECT_EQ(v.b->drawn[0], HXMakeRect(0, 0, 25, 40));
                v.b->drawn.clear();
            },
            HXMakeRect(25, 0, 25, 40) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = make();
        c.firstPass(v);
        v.w->displayIfNeeded();
        EXPECT_EQ(v.b->drawn, (std::vector<HXRect> { c.expectedInB }));
        // Drawn once, it is clean: the pass after that draws nothing.
        v.a->drawn.clear();
        v.b->drawn.clear();
        v.w->displayIfNeeded();
        EXPECT_TRUE(v.a->drawn.empty());
        EXPECT_TRUE(v.b->drawn.empty());
    }
}

TEST_F(WindowTest, DirtyPartsThatCannotShowAreNotDrawn)
{
    // A subview hanging half out of its superview: marking it all over draws only the part that shows,
    // and leaves nothing dirty behind for later passes.
    auto w = makeWindow(HXMakeRect(0, 0, 100, 40));
    auto box = std::make_shared<LoggingView>(HXMakeRect(0, 0, 50, 40));
    // over reaches x 70 inside a 50-point box, so only its left 20 points can show and be drawn.
    auto over = std::make_shared<LoggingView>(HXMakeRect(30, 0, 40, 40));
    box->addSubview(over);
    w->contentView()->addSubview(box);
    w->orderFront();
    w->displayIfNeeded();
    over->drawn.clear();
    box->drawn.clear();
    over->setNeedsDisplay(true);
    w->displayIfNeeded();
    ASSERT_EQ(over->drawn.size(), 1u);
    EXPECT_EQ(over->drawn[0], HXMakeRect(0, 0, 20, 40));
    over->drawn.clear();
    box->drawn.clear();
    // The dirty 10×10 lies left of over's start at x 30, so over is not drawn.
    box->setNeedsDisplayInRect(HXMakeRect(0, 0, 10, 10));
    w->displayIfNeeded();
    EXPECT_EQ(box->drawn, (std::vector<HXRect> { HXMakeRect(0, 0, 10, 10) }));
    EXPECT_TRUE(over->drawn.empty());
}

TEST_F(WindowTest, WindowsNeedUpdatePostsDidUpdateAfterTheEvent)
{
    auto w = makeWindow(HXMakeRect(0, 0, 100, 100));
    w->orderFront();
    auto log = record({ HXWindowDidUpdateNotification }, w.get());
    HXHeadlessWindowServer::postMouse(HXMouseMoved, w, { 1, 1 });
    app->processPendingEvents();
    EXPECT_TRUE(log->empty());
    // A did-update notification follows an event only once windowsNeedUpdate has been set.
    app->setWindowsNeedUpdate(true);
    HXHeadlessWindowServer::postMouse(HXMouseMoved, w, { 2, 2 });
    app->processPendingEvents();
    EXPECT_EQ(log->size(), 1u);
}

namespace {
// Logs the wheel, magnify and swipe events it receives, as text.
class GestureView : public HXView {
public:
    using HXView::HXView;
    std::vector<std::string> log;
    void scrollWheel(const HXEvent& e) override { log.push_back("scroll " + std::to_string(int(e.deltaY()))); }
    void magnifyWithEvent(const HXEvent& e) override { log.push_back("magnify " + std::to_string(e.magnification())); }
    void swipeWithEvent(const HXEvent& e) override { log.push_back("swipe " + std::to_string(int(e.deltaX()))); }
};
}  // namespace

TEST_F(WindowTest, WheelAndGesturesGoToTheViewUnderTheMouseAndUpTheChain)
{
    auto w = makeWindow(HXMakeRect(0, 0, 200, 100), HXTitledWindowMask);
    auto left = std::make_shared<GestureView>(HXMakeRect(0, 0, 100, 100));
    auto inner = std::make_shared<RecordingView>(HXMakeRect(10, 10, 20, 20));  // passes everything on
    auto right = std::make_shared<GestureView>(HXMakeRect(100, 0, 100, 100));
    w->contentView()->addSubview(left);
    left->addSubview(inner);
    w->contentView()->addSubview(right);
    w->makeKeyAndOrderFront();
    auto now = clock->now();
    // The scroll at 150,50 is over right. The magnify at 15,15 hits inner, which passes it up to
    // left. The swipe at 50,50 is over left.
    app->postEvent(HXEvent::scrollEvent({ 150, 50 }, 0, now, w->windowNumber(), 0, -3), false);
    app->postEvent(HXEvent::magnifyEvent({ 15, 15 }, now, w->windowNumber(), 0.5), false);
    app->postEvent(HXEvent::swipeEvent({ 50, 50 }, now, w->windowNumber(), -1, 0), false);
    app->processPendingEvents();
    EXPECT_EQ(right->log, (std::vector<std::string> { "scroll -3" }));
    EXPECT_EQ(left->log, (std::vector<std::string> { "magnify 0.500000", "swipe -1" }));
}

TEST_F(WindowTest, WindowMovableByItsBackgroundFollowsTheMouse)
{
    auto w = makeWindow(HXMakeRect(100, 100, 200, 100), HXBorderlessWindowMask);
    class Opaque : public RecordingView {
    public:
        using RecordingView::RecordingView;
        bool isOpaque() const override { return true; }
    };
    auto solid = std::make_shared<Opaque>(HXMakeRect(150, 0, 50, 50));
    w->contentView()->addSubview(solid);
    w->setMovableByWindowBackground(true);
    w->orderFront();
    // Drag from the background: 20 right and 15 up.
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, w, { 10, 10 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, w, { 30, 25 });
    // The window has moved with the mouse, so the release lands back at 10,10 in window
    // coordinates. The drag of 20,15 leaves the origin at 120,115.
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, w, { 10, 10 });  // the window moved with the mouse
    app->processPendingEvents();
    EXPECT_EQ(w->frame().origin, (HXPoint { 120, 115 }));
    // An opaque view keeps its clicks.
    HXHeadlessWindowServer::postClick(w, { 160, 10 });
    app->processPendingEvents();
    EXPECT_EQ(w->frame().origin, (HXPoint { 120, 115 }));
    EXPECT_EQ(solid->log, (std::vector<std::string> { "mouseDown", "mouseUp" }));
    // Not movable: the background does not drag.
    w->setMovableByWindowBackground(false);
    HXHeadlessWindowServer::postMouse(HXLeftMouseDown, w, { 10, 10 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseDragged, w, { 60, 60 });
    HXHeadlessWindowServer::postMouse(HXLeftMouseUp, w, { 60, 60 });
    app->processPendingEvents();
    EXPECT_EQ(w->frame().origin, (HXPoint { 120, 115 }));
}

// A window about to leave the screen says so (those that keep state while hidden remember it then), and a
// resize spread over many frames is a live resize from its start to its end, nested starts counted.
TEST_F(WindowTest, OrderingOutAndLiveResizesAreAnnounced)
{
    auto window = makeWindow(HXMakeRect(100, 100, 200, 150));
    // Only the first orderOut announces hiding. Live resize starts are counted, so two starts need
    // two ends, and only the outermost pair posts the notifications.
    auto log = record({ HXWindowWillBecomeVisible, HXWindowWillBecomeHidden,
                          HXWindowWillStartLiveResizeNotification, HXWindowDidEndLiveResizeNotification },
        window.get());
    window->orderFront();
    window->orderOut();
    window->orderOut(); // already hidden: nothing more
    EXPECT_EQ(*log, (std::vector<std::string> { HXWindowWillBecomeVisible, HXWindowWillBecomeHidden }));

    log->clear();
    EXPECT_FALSE(window->inLiveResize());
    window->startLiveResize();
    window->startLiveResize();
    EXPECT_TRUE(window->inLiveResize());
    window->endLiveResize();
    EXPECT_TRUE(window->inLiveResize()) << "one start is still open";
    window->endLiveResize();
    window->endLiveResize(); // no start open: nothing
    EXPECT_FALSE(window->inLiveResize());
    EXPECT_EQ(*log,
        (std::vector<std::string> {
            HXWindowWillStartLiveResizeNotification, HXWindowDidEndLiveResizeNotification }));
}
