// The colour well and the shared colour panel: activation, picking, the action, accessibility.
#include "controls_fixture.h"

#include "platform/winkit/color_panel.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/slider.h"

class ColorWellTest : public ControlsTest {
protected:
    // Adds a 44x24 well at the given x, wired to colorChanged:, and then sets its colour in code,
    // which must not count as an action.
    std::shared_ptr<HXColorWell> well(double x, const HXColor& color)
    {
        auto w = add(std::make_shared<HXColorWell>(HXMakeRect(x, 20, 44, 24)), "colorChanged:");
        w->setColor(color);
        return w;
    }
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The target is created after the base SetUp so that it answers colorChanged:.
        target = std::make_shared<ActionTarget>(std::vector<std::string> { "colorChanged:" });
    }
};

TEST_F(ColorWellTest, AClickActivatesTheWellAndOpensThePanelOnItsColour)
{
    auto red = HXColor::colorWithCalibratedRed(1, 0, 0);
    auto w = well(20, red);
    EXPECT_FALSE(w->isActive());
    click(*w);
    EXPECT_TRUE(w->isActive());
    EXPECT_EQ(HXColorWell::activeWell(), w);
    auto panel = HXColorPanel::sharedColorPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->color(), red);
    // The panel's component sliders follow the well's colour: for pure red, slider 0 reads 1 and
    // slider 1 reads 0.
    EXPECT_DOUBLE_EQ(panel->componentSlider(0)->doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(panel->componentSlider(1)->doubleValue(), 0.0);
    // Setting the colour in code is no user action.
    EXPECT_EQ(target->count("colorChanged:"), 0u);
    // A second click deactivates.
    click(*w);
    EXPECT_FALSE(w->isActive());
    EXPECT_EQ(HXColorWell::activeWell(), nullptr);
}

TEST_F(ColorWellTest, AClickOnThePanelGivesItTheKeysSoItsCloseIsItsOwn)
{
    auto w = well(20, HXColor::colorWithCalibratedRed(1, 0, 0));
    click(*w);
    auto panel = HXColorPanel::sharedColorPanel();
    ASSERT_TRUE(panel->isVisible());
    HXHeadlessWindowServer::postClick(panel, HXPoint { 10, 10 });
    app->processPendingEvents();
    // Clicking the panel makes it the key window, so the close below closes the panel rather than
    // the document window behind it.
    EXPECT_EQ(app->keyWindow(), std::shared_ptr<HXWindow>(panel));
    app->keyWindow()->performClose(); // what Ctrl+W sends to the key window
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(window->isVisible()) << "the window behind stays";
}

TEST_F(ColorWellTest, PickedColoursReachOnlyTheActiveWellAndSendItsAction)
{
    auto a = well(20, HXColor::whiteColor());
    auto b = well(80, HXColor::blackColor());
    a->activate();
    b->activate();  // exclusive: a stops being active
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isActive());

    auto panel = HXColorPanel::sharedColorPanel();
    auto blue = HXColor::colorWithCalibratedRed(0, 0, 1);
    // A pick goes only to the active well b and sends one action with b as the sender; a keeps
    // white.
    panel->pickColor(blue);
    EXPECT_EQ(b->color(), blue);
    EXPECT_EQ(a->color(), HXColor::whiteColor());
    EXPECT_EQ(target->count("colorChanged:"), 1u);
    EXPECT_EQ(target->lastSender, b.get());

    // Moving a slider picks a colour too (the panel's sliders are continuous).
    panel->componentSlider(0)->setDoubleValue(0.5);
    panel->componentSlider(0)->sendAction();
    EXPECT_NEAR(b->color().redComponent(), 0.5, 1e-9);
    EXPECT_NEAR(b->color().blueComponent(), 1.0, 1e-9);
    EXPECT_EQ(target->count("colorChanged:"), 2u);

    // Closing the panel deactivates the well; later picks go nowhere.
    panel->close();
    EXPECT_FALSE(b->isActive());
    panel->pickColor(HXColor::colorWithCalibratedRed(0, 1, 0));
    EXPECT_NEAR(b->color().redComponent(), 0.5, 1e-9);
    EXPECT_EQ(target->count("colorChanged:"), 2u);
}

TEST_F(ColorWellTest, ADisabledWellNeitherActivatesNorTakesColours)
{
    auto w = well(20, HXColor::whiteColor());
    w->activate();
    // Disabling an active well deactivates it; a click and a pick are then both ignored, and it
    // offers no accessibility actions.
    w->setEnabled(false);
    EXPECT_FALSE(w->isActive());
    click(*w);
    EXPECT_FALSE(w->isActive());
    HXColorPanel::sharedColorPanel()->pickColor(HXColor::blackColor());
    EXPECT_EQ(w->color(), HXColor::whiteColor());
    EXPECT_TRUE(w->accessibilityActionNames().empty());
}

TEST_F(ColorWellTest, TakeColorFromCopiesAnotherWellAndIgnoresOtherSenders)
{
    auto a = well(20, HXColor::colorWithCalibratedRed(0.2, 0.4, 0.6));
    auto b = well(80, HXColor::whiteColor());
    // A well sender's colour is copied and sends the action once; the plain HXObject sender is
    // ignored and the count stays at 1.
    b->takeColorFrom(a.get());
    EXPECT_EQ(b->color(), a->color());
    EXPECT_EQ(target->count("colorChanged:"), 1u);
    HXObject stranger;
    b->takeColorFrom(&stranger);
    EXPECT_EQ(target->count("colorChanged:"), 1u);
}

TEST_F(ColorWellTest, AccessibilityReadsTheColourAndPressOpensThePanel)
{
    struct Case {
        HXColor color;
        const char* text;
    } cases[] = {
        { HXColor::colorWithCalibratedRed(1, 0.5, 0), "red 100%, green 50%, blue 0%" },
        { HXColor::colorWithCalibratedWhite(1), "red 100%, green 100%, blue 100%" },
        { HXColor::colorWithCalibratedRed(0, 0, 0, 0.25), "red 0%, green 0%, blue 0%, opacity 25%" },
    };
    // Components are given as percentages; opacity appears only in the row with alpha 0.25, not in
    // the opaque rows.
    for (const auto& c : cases)
        EXPECT_EQ(HXColorWell::colorDescription(c.color), c.text);

    auto w = well(20, cases[0].color);
    EXPECT_EQ(w->accessibilityAttributeValue(HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityColorWellRole);
    EXPECT_EQ(w->accessibilityAttributeValue(HXAccessibilityValueAttribute).stringValue(), cases[0].text);
    ASSERT_EQ(w->accessibilityActionNames(), std::vector<std::string> { HXAccessibilityPressAction });
    EXPECT_FALSE(w->accessibilityActionDescription(HXAccessibilityPressAction).empty());
    // The press action activates the well just as a click does.
    w->accessibilityPerformAction(HXAccessibilityPressAction);
    EXPECT_TRUE(w->isActive());
}

TEST_F(ColorWellTest, APanelWithoutOpacityKeepsColoursOpaque)
{
    auto w = well(20, HXColor::whiteColor());
    w->activate();
    auto panel = HXColorPanel::sharedColorPanel();
    // With opacity hidden, a colour picked at alpha 0.3 reaches the well with alpha 1, and the
    // alpha slider (index 3) is disabled.
    panel->setShowsAlpha(false);
    panel->pickColor(HXColor::colorWithCalibratedRed(1, 0, 0, 0.3));
    EXPECT_DOUBLE_EQ(w->color().alphaComponent(), 1.0);
    EXPECT_FALSE(panel->componentSlider(3)->isEnabled());
}
