// Closing a window whose sheet is still up ends the sheet first, with the abort answer.
#include "winkit_fixture.h"

#include <algorithm>

class SheetCloseTest : public WinkitTest {};

TEST_F(SheetCloseTest, ClosingTheParentEndsItsOnlyReferencedSheet)
{
    auto parent = makeWindow(HXMakeRect(100, 100, 400, 300));
    parent->makeKeyAndOrderFront();
    long answer = 0;
    int calls = 0;
    {
        // The parent holds the only reference to the sheet.
        auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 200, 100), HXTitledWindowMask);
        parent->beginSheet(sheet, [&](long code) {
            answer = code;
            ++calls;
        });
    }
    ASSERT_NE(parent->attachedSheet(), nullptr);
    parent->close();
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, HXModalResponseAbort);
}

TEST_F(SheetCloseTest, ASheetBegunOnAWindowNotYetShownComesUpInFrontOfItWithTheKeys)
{
    // A document that opens its sheet before its window is shown (a movie presented as it opens).
    auto parent = makeWindow(HXMakeRect(100, 100, 400, 300));
    auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 200, 100), HXTitledWindowMask);
    parent->beginSheet(sheet, [](long) { });
    parent->makeKeyAndOrderFront();
    auto ordered = HXApplication::sharedApplication()->orderedWindows();
    auto place = [&](const std::shared_ptr<HXWindow>& w) { return std::find(ordered.begin(), ordered.end(), w); };
    ASSERT_NE(place(sheet), ordered.end());
    ASSERT_NE(place(parent), ordered.end());
    EXPECT_LT(place(sheet), place(parent)) << "the sheet is in front of its window";
    EXPECT_TRUE(sheet->isKeyWindow());
    EXPECT_TRUE(parent->isMainWindow());
    // Brought forward again (a click on it, the Window menu), the window keeps its sheet in front.
    auto other = makeWindow(HXMakeRect(150, 150, 400, 300));
    other->makeKeyAndOrderFront();
    parent->orderFront();
    ordered = HXApplication::sharedApplication()->orderedWindows();
    EXPECT_LT(place(sheet), place(parent));
    EXPECT_LT(place(parent), place(other));
    parent->endSheet(sheet, 0);
}
