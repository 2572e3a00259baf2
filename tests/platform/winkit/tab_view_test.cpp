// Tab views: choosing panes by click, keys and accessibility; the delegate may refuse; the focus leaves
// a pane that goes away.
#include "controls_fixture.h"

#include "platform/drawing/bitmap_image_rep.h"
#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/tab_view.h"
#include "platform/winkit/text_field.h"

namespace {
// Delegate that refuses only the item whose identifier equals refuse and logs the will and did
// calls in order; while refuse matches no identifier, every selection goes through.
class Guard : public HXTabViewDelegate {
public:
    std::string refuse;
    // Only will and did are logged, so a selection the delegate refuses leaves no entry here.
    std::vector<std::string> log;
    bool shouldSelectTabViewItem(HXTabView&, HXTabViewItem& item) override { return item.identifier() != refuse; }
    void willSelectTabViewItem(HXTabView&, HXTabViewItem& item) override { log.push_back("will " + item.identifier()); }
    void didSelectTabViewItem(HXTabView&, HXTabViewItem& item) override { log.push_back("did " + item.identifier()); }
};
}  // namespace

class TabViewTest : public ControlsTest {
protected:
    // Each of the three panes gets a plain HXView, so the panes have content views to attach and
    // detach. The delegate is set only after the items are added, so anything selected while
    // adding them is not logged.
    void SetUp() override
    {
        ControlsTest::SetUp();
        tabs = std::make_shared<HXTabView>(HXMakeRect(10, 10, 380, 250));
        window->contentView()->addSubview(tabs);
        for (const char* id : { "General", "Video", "Audio" }) {
            auto item = std::make_shared<HXTabViewItem>(id);
            item->setView(std::make_shared<HXView>());
            tabs->addTabViewItem(item);
        }
        guard = std::make_shared<Guard>();
        tabs->setDelegate(guard);
    }
    // Clicks the centre of the tab's rect, which is in the tab view's coordinates and is converted
    // to base coordinates before posting.
    void clickTab(long index)
    {
        HXRect r = tabs->rectOfTabAtIndex(index);
        click(basePoint(*tabs, { HXMidX(r), HXMidY(r) }));
    }
    std::shared_ptr<HXTabView> tabs;
    std::shared_ptr<Guard> guard;
};

TEST_F(TabViewTest, ClicksKeysAndTheDelegateChooseThePane)
{
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "General");
    EXPECT_EQ(tabs->selectedTabViewItem()->view()->superview(), tabs);
    EXPECT_EQ(tabs->selectedTabViewItem()->view()->frame(), tabs->contentRect());
    clickTab(2);
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "Audio");
    // The pane no longer chosen has its view taken out of the view tree, not merely hidden.
    EXPECT_EQ(tabs->tabViewItemAtIndex(0)->view()->superview(), nullptr);
    guard->refuse = "Video";
    clickTab(1);
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "Audio");
    // A selection made in code asks the delegate too, and an identifier that no item has also
    // gives false.
    EXPECT_FALSE(tabs->selectTabViewItemWithIdentifier("Video"));
    EXPECT_FALSE(tabs->selectTabViewItemWithIdentifier("Nothing"));
    guard->refuse.clear();
    // Arrow keys reach the tab view only while it is first responder.
    ASSERT_TRUE(window->makeFirstResponder(tabs));
    key(functionKey(HXLeftArrowFunctionKey));
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "Video");
    key(functionKey(HXLeftArrowFunctionKey));
    // From Video, the first Left reaches General. The second, at the first tab, changes nothing:
    // the log below holds a single will/did pair for General.
    key(functionKey(HXLeftArrowFunctionKey));
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "General");
    // The click on the refused Video and the refused selectTabViewItemWithIdentifier add nothing,
    // which shows shouldSelect is asked before willSelect.
    EXPECT_EQ(guard->log, (std::vector<std::string> { "will Audio", "did Audio", "will Video", "did Video", "will General", "did General" }));
    // Setting the accessibility value selects by the item's name, as the value read back shows.
    EXPECT_TRUE(HXAccessibility::setValue(*tabs, "Audio", HXAccessibilityValueAttribute));
    EXPECT_EQ(HXAccessibility::attributeValue(*tabs, HXAccessibilityValueAttribute).stringValue(), "Audio");
    EXPECT_EQ(HXAccessibility::attributeValue(*tabs, HXAccessibilityRoleAttribute).stringValue(), HXAccessibilityTabGroupRole);
}

// Each tab is an element of its own for a screen reader: named, where it is drawn, telling whether it is
// the chosen one, and chosen by pressing it (unless the delegate refuses). The pane shown follows the tabs.
TEST_F(TabViewTest, EachTabIsANamedElementThatAScreenReaderCanPress)
{
    // The children list the three tabs first, then whatever the chosen pane's view holds.
    auto children = HXAccessibility::attributeValue(*tabs, HXAccessibilityChildrenAttribute).elements();
    ASSERT_EQ(children.size(), 3u) << "the tabs; the chosen pane's plain view holds nothing to show";
    for (long i = 0; i < 3; ++i) {
        auto& tab = *children[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(HXATSPI::role(tab), HXATSPI::RolePageTab);
        EXPECT_EQ(HXATSPI::name(tab), tabs->tabViewItemAtIndex(i)->label());
        EXPECT_EQ(HXAccessibility::attributeValue(tab, HXAccessibilityParentAttribute).element(), tabs);
        // Position and size are reported in screen coordinates, so the expected rect is converted
        // from the tab view's coordinates.
        HXRect expected = tabs->convertRectToScreen(tabs->rectOfTabAtIndex(i));
        EXPECT_EQ(HXAccessibility::attributeValue(tab, HXAccessibilityPositionAttribute).pointValue(), expected.origin);
        EXPECT_EQ(HXAccessibility::attributeValue(tab, HXAccessibilitySizeAttribute).sizeValue(), expected.size);
        // Only the first tab, General from SetUp, carries the selected state at the start.
        EXPECT_EQ(HXATSPI::hasState(HXATSPI::states(tab), HXATSPI::StateSelected), i == 0);
    }

    EXPECT_TRUE(HXAccessibility::performAction(*children[2], HXAccessibilityPressAction));
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "Audio");
    EXPECT_TRUE(HXATSPI::hasState(HXATSPI::states(*children[2]), HXATSPI::StateSelected));
    guard->refuse = "Video";
    // The result is not checked; only the unchanged selection matters.
    HXAccessibility::performAction(*children[1], HXAccessibilityPressAction);
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "Audio") << "the delegate refused";

    // A pane with something in it is listed after the tabs.
    auto field = std::make_shared<HXTextField>(HXMakeRect(10, 10, 100, 22));
    // Index 2 is Audio, the pane chosen by the press above, so the field belongs to the shown
    // pane.
    tabs->tabViewItemAtIndex(2)->view()->addSubview(field);
    children = HXAccessibility::attributeValue(*tabs, HXAccessibilityChildrenAttribute).elements();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[3], field);

    // Without tabs on show there are none to find.
    tabs->setTabViewType(HXNoTabsBezelBorder);
    // With no tabs drawn, the children are only the shown pane's contents.
    children = HXAccessibility::attributeValue(*tabs, HXAccessibilityChildrenAttribute).elements();
    EXPECT_EQ(children, (HXAccessibilityValue::Elements { field }));
}

TEST_F(TabViewTest, RemovingAndSwitchingPanesLeavesNoStaleFocus)
{
    auto field = std::make_shared<HXTextField>(HXMakeRect(10, 10, 100, 22));
    // The field sits in General's pane, the one shown at the start.
    tabs->tabViewItemAtIndex(0)->view()->addSubview(field);
    ASSERT_TRUE(window->makeFirstResponder(field));
    tabs->selectTabViewItemAtIndex(1);
    // Switching panes detaches General's view, so the focus must leave the field and its editing
    // must end.
    EXPECT_NE(window->firstResponder(), field);
    EXPECT_FALSE(field->isEditing());
    // Removing the chosen Video leaves two items, and the selection passes to the neighbour.
    tabs->removeTabViewItem(tabs->selectedTabViewItem());
    EXPECT_EQ(tabs->numberOfTabViewItems(), 2);
    EXPECT_EQ(tabs->selectedTabViewItem()->identifier(), "Audio") << "the neighbour takes over";
    tabs->removeTabViewItem(tabs->tabViewItemAtIndex(0));
    tabs->removeTabViewItem(tabs->tabViewItemAtIndex(0));
    // Once every item is gone, nothing is selected and no pane view remains inside the tab view.
    EXPECT_EQ(tabs->selectedTabViewItem(), nullptr);
    EXPECT_TRUE(tabs->subviews().empty());
    // Drawing an empty tab view must work.
    window->display();
}

// A clear tint draws the selected tab without the accent colour: a strip that offers nothing to choose does
// not look like a choice.
TEST_F(TabViewTest, AClearTintLeavesTheAccentOffTheSelectedTab)
{
    // The pixels of the selected tab's middle row that are the accent's blue.
    auto accented = [&] {
        auto rep = window->renderedImageRep();
        // A nullptr target converts to the window's base coordinates, the space of the rendered
        // image.
        HXRect r = tabs->convertRectToView(tabs->rectOfTabAtIndex(0), nullptr);
        int count = 0;
        int y = int(HXMidY(r));
        // Three pixels are skipped at each end to keep the tab's border out of the count.
        for (int x = int(r.origin.x) + 3; x < int(HXMaxX(r)) - 3; ++x) {
            // Image rows count from the top while base y counts from the bottom, hence the flip.
            HXRGBAPixel p = rep->pixelAt(x, rep->pixelsHigh() - y);
            // A pixel counts as accent when its blue exceeds its red by more than 60.
            count += p.b > p.r + 60;
        }
        return count;
    };
    EXPECT_GT(accented(), 10);
    tabs->setControlTint(HXClearControlTint);
    EXPECT_EQ(accented(), 0);
    tabs->setControlTint(HXDefaultControlTint);
    EXPECT_GT(accented(), 10);
}
