// The Window menu lists the application's windows below its own items, follows their titles and the key
// window, and brings a chosen window to the front.
#include "winkit_fixture.h"

#include "platform/winkit/menu.h"
#include "platform/winkit/windows_menu.h"

namespace {

class WindowsMenuTest : public WinkitTest {
protected:
    void SetUp() override
    {
        WinkitTest::SetUp();
        menu = std::make_shared<HXMenu>("Window");
        menu->addItemWithTitle("Bring All to Front", "arrangeInFront:");
        app->setWindowsMenu(menu);
    }
    std::shared_ptr<HXWindow> titled(const std::string& title, bool show = true)
    {
        auto w = makeWindow(HXMakeRect(100, 100, 300, 200));
        w->setTitle(title);
        if (show)
            w->makeKeyAndOrderFront();
        windows.push_back(w);
        return w;
    }
    // The menu as it opens: its items' titles, with "*" before the checked one and "-" for a separator.
    std::vector<std::string> shown()
    {
        menu->update();
        std::vector<std::string> titles;
        for (const auto& item : menu->itemArray())
            titles.push_back(item->isSeparatorItem() ? "-" : (item->state() == HXOnState ? "*" : "") + item->title());
        return titles;
    }

    std::shared_ptr<HXMenu> menu;
    std::vector<std::shared_ptr<HXWindow>> windows;
};

TEST_F(WindowsMenuTest, ListsTheWindowsAUserCanGoTo)
{
    EXPECT_EQ(shown(), std::vector<std::string> { "Bring All to Front" }) << "no window, no list";
    auto first = titled("First Movie");
    auto second = titled("Second Movie");
    titled("Hidden", false);
    titled(""); // no title
    auto excluded = titled("Excluded");
    excluded->setExcludedFromWindowsMenu(true);
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask | HXUtilityWindowMask);
    panel->setTitle("A Panel");
    panel->orderFront();
    auto listedPanel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 100, 100), HXTitledWindowMask);
    listedPanel->setTitle("First Movie Info");
    listedPanel->setExcludedFromWindowsMenu(false);
    listedPanel->orderFront();
    second->makeKeyAndOrderFront();
    EXPECT_EQ(shown(),
        (std::vector<std::string> { "Bring All to Front", "-", "First Movie", "*Second Movie", "First Movie Info" }));

    // A new title shows at once; a miniaturized window stays listed; a closed one goes.
    first->setTitle("Renamed");
    first->miniaturize();
    listedPanel->close();
    EXPECT_EQ(shown(), (std::vector<std::string> { "Bring All to Front", "-", "Renamed", "*Second Movie" }));

    // Choosing an item brings its window back, to the front, as key window.
    auto item = menu->itemWithTitle("Renamed");
    ASSERT_TRUE(item);
    EXPECT_TRUE(HXMenu::validateItem(*item));
    menu->performActionForItemAtIndex(menu->indexOfItem(item));
    EXPECT_FALSE(first->isMiniaturized());
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_EQ(shown(), (std::vector<std::string> { "Bring All to Front", "-", "*Renamed", "Second Movie" }));
}

} // namespace
