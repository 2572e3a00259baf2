// Heads-up text: the inert label, and the text view's Control-click toggle and selection rules.
#include "player/controls/hud_text.h"
#include "platform/basekit/notification_center.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/headless_window_server.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a headless window server first and leaves no shared application behind.
class HUDTextTest : public ::testing::Test {
protected:
    void SetUp() override { HXHeadlessWindowServer::install(); }
    void TearDown() override { HXApplication::setSharedApplication(nullptr); }
};

// Builds a flags-changed event that carries only modifier bits, with no characters and no key
// code.
HXEvent flags(uint32_t modifiers)
{
    return HXEvent::keyEvent(HXFlagsChanged, {}, modifiers, 0, 0, "", "", false, 0);
}

TEST_F(HUDTextTest, TheLabelIsInert)
{
    HUDTextField field({ { 0, 0 }, { 100, 14 } });
    EXPECT_FALSE(field.isEditable());
    EXPECT_FALSE(field.isSelectable());
    EXPECT_FALSE(field.isBordered());
    EXPECT_FALSE(field.isBezeled()) << "no field frame around the full-screen panel's title";
    EXPECT_FALSE(field.drawsBackground());
}

// The text view takes the height of its lines: one for no text, whatever frame it was made with, and as
// many as the text has once sized again; its width stays.
TEST_F(HUDTextTest, TheTextViewIsAsHighAsItsLines)
{
    // Although it is made 300 high, the view must start one line tall: above lineHeight − 1 and
    // below two line heights.
    HUDTextView view({ { 0, 0 }, { 120, 300 } });
    double oneLine = view.frame().size.height;
    EXPECT_GT(oneLine, view.font().lineHeight() - 1);
    EXPECT_LT(oneLine, 2 * view.font().lineHeight());
    view.setString("one\ntwo\nthree");
    view.sizeToFit();
    // Three lines against one, so the frame grows by two line heights, to within a point.
    EXPECT_NEAR(view.frame().size.height - oneLine, 2 * view.font().lineHeight(), 1);
    EXPECT_EQ(view.frame().size.width, 120);
}

TEST_F(HUDTextTest, ControlClickPostsOnlyWithTheToggle)
{
    auto view = std::make_shared<HUDTextView>(HXRect { { 0, 0 }, { 100, 40 } });
    view->setString("Some text");
    int posted = 0;
    // The observer counts only the notifications whose sender is this view.
    auto token = HXNotificationCenter::defaultCenter().addObserver(
        HUDTextClickedNotification, view.get(), [&](const HXNotification&) { ++posted; });
    // The same Control mouse-up is sent before and after the toggle is set, so only the toggle
    // decides whether anything is posted.
    auto controlUp = HXEvent::mouseEvent(HXLeftMouseUp, { 5, 5 }, HXControlKeyMask, 0, 0);
    view->mouseUp(controlUp);
    EXPECT_EQ(posted, 0) << "no toggle, nothing posted";
    view->setHasToggle(true);
    view->mouseUp(HXEvent::mouseEvent(HXLeftMouseUp, { 5, 5 }, 0, 0, 0));
    EXPECT_EQ(posted, 0) << "no Control, nothing posted";
    view->mouseUp(controlUp);
    EXPECT_EQ(posted, 1);
    // The observer is removed before the test ends because the callback captures the local counter
    // by reference.
    HXNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HUDTextTest, ControlMakesToggleTextUnselectableAndLosingFocusClearsTheSelection)
{
    struct Case {
        bool toggle;
        uint32_t modifiers;
        bool selectable;
    };
    // Only a view with the toggle loses selectability under Control; without the toggle, Control
    // changes nothing.
    const Case cases[]
        = { { true, HXControlKeyMask, false }, { true, 0, true }, { false, HXControlKeyMask, true } };
    for (const auto& c : cases) {
        HUDTextView view({ { 0, 0 }, { 100, 40 } });
        view.setHasToggle(c.toggle);
        view.flagsChanged(flags(c.modifiers));
        EXPECT_EQ(view.isSelectable(), c.selectable) << c.toggle << " " << c.modifiers;
        view.flagsChanged(flags(0));
        EXPECT_TRUE(view.isSelectable()) << "Control up: selectable again";
    }
    HUDTextView view({ { 0, 0 }, { 100, 40 } });
    view.setString("Some text");
    // Selects four characters from index 2; giving up first responder must collapse the selection
    // to an empty range at 0.
    view.setSelectedRange({ 2, 4 });
    EXPECT_TRUE(view.resignFirstResponder());
    EXPECT_EQ(view.selectedRange().length, 0u);
    EXPECT_EQ(view.selectedRange().location, 0u);
}

} // namespace
