// How elements of the accessibility model read to the desktop's assistive software: roles, names, states,
// actions and positions in the X screen's coordinates.
#include "controls_fixture.h"

#include "platform/winkit/accessibility.h"
#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/button.h"
#include "platform/winkit/progress_indicator.h"
#include "platform/winkit/slider.h"
#include "platform/winkit/text_field.h"

using namespace HXATSPI;

// Fixture with one screen whose frame is 1280x1024 and whose visible area is 1280x1000; the full
// height, 1024, is the top from which the protocol's y coordinates are measured.
class ATSPIMappingTest : public ControlsTest {
protected:
    std::vector<HXScreen> screens() override
    {
        return { HXScreen(1, HXMakeRect(0, 0, 1280, 1024), HXMakeRect(0, 0, 1280, 1000)) };
    }
};

TEST_F(ATSPIMappingTest, RolesNamesAndStatesOfControls)
{
    auto push = add(std::make_shared<HXButton>(HXMakeRect(10, 10, 80, 24), "Play"));
    auto check = add(std::make_shared<HXButton>(HXMakeRect(10, 40, 80, 24), "Loop"));
    check->setButtonType(HXSwitchButton);
    check->setState(1);
    auto slider = add(std::make_shared<HXSlider>(HXMakeRect(10, 70, 150, 20)));
    auto field = add(std::make_shared<HXTextField>(HXMakeRect(10, 100, 150, 22)));
    auto disabled = add(std::make_shared<HXButton>(HXMakeRect(100, 10, 80, 24), "Stop"));
    disabled->setEnabled(false);

    // For each element: the role it must map to, the states that must be in its set, and the
    // states that must not be.
    struct Case {
        std::shared_ptr<HXObject> element;
        uint32_t role;
        std::vector<State> present;
        std::vector<State> absent;
    };
    // The fixture window maps to a frame that is active but not modal; a plain button is not
    // checkable; a switch button with state 1 maps to a checked check box; the disabled button
    // stays visible but is neither enabled nor sensitive.
    const std::vector<Case> cases {
        { window, RoleFrame, { StateActive, StateVisible, StateShowing, StateEnabled }, { StateModal } },
        { push, RolePushButton, { StateEnabled, StateSensitive, StateVisible, StateShowing },
            { StateCheckable } },
        { check, RoleCheckBox, { StateCheckable, StateChecked }, {} },
        { slider, RoleSlider, { StateHorizontal }, { StateVertical } },
        { field, RoleEntry, { StateEditable, StateSingleLine, StateFocusable }, {} },
        { disabled, RolePushButton, { StateVisible }, { StateEnabled, StateSensitive } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(role(*c.element), c.role);
        auto set = states(*c.element);
        for (auto s : c.present)
            EXPECT_TRUE(hasState(set, s)) << roleName(c.role) << " lacks state " << s;
        for (auto s : c.absent)
            EXPECT_FALSE(hasState(set, s)) << roleName(c.role) << " has state " << s;
    }
    EXPECT_EQ(name(*push), "Play");
    // A window goes by its title; one without any, by the program's name, as its title bar does.
    EXPECT_EQ(name(*window), window->shownTitle());
    EXPECT_FALSE(name(*window).empty());
    window->setTitle("clip.mov");
    EXPECT_EQ(name(*window), "clip.mov");
    // A slider exposes a value; a push button does not.
    EXPECT_TRUE(hasValue(*slider));
    EXPECT_FALSE(hasValue(*push));

    // A hidden control is neither visible nor showing; an ordered-out window hides all it holds.
    push->setHidden(true);
    EXPECT_FALSE(hasState(states(*push), StateShowing));
    push->setHidden(false);
    // Ordering the window out removes showing from its controls and visible from the window
    // itself.
    window->orderOut();
    EXPECT_FALSE(hasState(states(*slider), StateShowing));
    EXPECT_FALSE(hasState(states(*window), StateVisible));
}

TEST_F(ATSPIMappingTest, NamesComeFromTitleThenDescription)
{
    auto button = add(std::make_shared<HXButton>(HXMakeRect(10, 10, 80, 24), ""));
    // An empty title with no description yields an empty name.
    EXPECT_EQ(name(*button), "");
    HXAccessibility::setOverrideValue(*button, std::string("timeline"), HXAccessibilityDescriptionAttribute);
    EXPECT_EQ(name(*button), "timeline");
    EXPECT_EQ(description(*button), "") << "a description that became the name is not said twice";
    // A title takes precedence over the description for the name, and the description is then
    // reported on its own.
    HXAccessibility::setOverrideValue(*button, std::string("Mute"), HXAccessibilityTitleAttribute);
    EXPECT_EQ(name(*button), "Mute");
    EXPECT_EQ(description(*button), "timeline");
    HXAccessibility::setOverrideValue(
        *button, std::string("Silences the movie"), HXAccessibilityHelpAttribute);
    // A help text, once set, becomes the description in place of the description attribute.
    EXPECT_EQ(description(*button), "Silences the movie");
}

TEST_F(ATSPIMappingTest, ActionNamesBothWays)
{
    const std::pair<const char*, const char*> names[] = {
        { HXAccessibilityPressAction, "click" },
        { HXAccessibilityIncrementAction, "increment" },
        { HXAccessibilityDecrementAction, "decrement" },
        { HXAccessibilityShowMenuAction, "showmenu" },
    };
    // Each pair is checked both ways; modelAction also passes a model name through unchanged, and
    // an unknown name maps to an empty string.
    for (auto [model, protocol] : names) {
        EXPECT_EQ(actionName(model), protocol);
        EXPECT_EQ(modelAction(protocol), model);
        EXPECT_EQ(modelAction(model), model);
    }
    EXPECT_EQ(modelAction("explode"), "");
}

TEST_F(ATSPIMappingTest, ExtentsAreMeasuredFromTheTopOfTheFirstScreen)
{
    auto button = add(std::make_shared<HXButton>(HXMakeRect(30, 40, 100, 24), "OK"));
    // The top is the first screen's full frame height, 1024, not its visible height of 1000.
    EXPECT_EQ(primaryScreenTop(), 1024);
    HXRect onScreen = button->convertRectToScreen(button->bounds());
    HXRect extents = screenExtents(*button, 1024);
    EXPECT_EQ(extents.origin.x, onScreen.origin.x);
    // The y axis flips: a control spanning screen y 100 to 124 gets extents y = 1024 - 124 = 900.
    EXPECT_EQ(extents.origin.y, 1024 - HXMaxY(onScreen));
    EXPECT_EQ(extents.size, onScreen.size);
    // Extents relative to the window are taken against the window's own extents, so x is the
    // offset from the window frame's left edge.
    HXRect inWindow = relativeExtents(extents, screenExtents(*window, 1024));
    // The window's top edge is its frame's (title bar included); the button lies below it.
    EXPECT_EQ(inWindow.origin.x, onScreen.origin.x - window->frame().origin.x);
    EXPECT_GT(inWindow.origin.y, 0);
}

TEST_F(ATSPIMappingTest, OnlyTheFocusOfTheKeyWindowIsFocused)
{
    // Each window keeps a first responder; only the one of the window with the keys has them.
    auto field = add(std::make_shared<HXTextField>(HXMakeRect(10, 100, 150, 22)));
    auto other = makeWindow(HXMakeRect(400, 100, 200, 200), HXTitledWindowMask);
    auto otherField = std::make_shared<HXTextField>(HXMakeRect(10, 10, 150, 22));
    other->contentView()->addSubview(otherField);
    // Each window keeps its own first responder, and both requests must succeed.
    ASSERT_TRUE(window->makeFirstResponder(field));
    ASSERT_TRUE(other->makeFirstResponder(otherField));
    window->makeKeyAndOrderFront();
    // other is ordered front without becoming key, so window keeps the keys and only field is
    // focused.
    other->orderFront();
    EXPECT_TRUE(hasState(states(*field), StateFocused));
    EXPECT_FALSE(hasState(states(*otherField), StateFocused));
    // Moving the keys to other moves the focused state with them.
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(hasState(states(*field), StateFocused));
    EXPECT_TRUE(hasState(states(*otherField), StateFocused));
    other->close();
}
