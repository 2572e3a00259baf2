/*
 * Rebuilds the tail of a Window menu from the application's windows. Every item tagged
 * HXWindowsMenuItemTag is first removed. When there is a menu item above it, a tagged separator is
 * then added, followed by one tagged item for each listable window in the order app.windows()
 * gives them. Each item targets its own window, and that window's action handler brings it
 * forward.
 */
#include "platform/winkit/windows_menu.h"

#include "platform/winkit/application.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"

namespace {

bool listed(const HXWindow& window)
{
    return !window.isExcludedFromWindowsMenu() && !window.title().empty() && !window.isSheet()
        && (window.isVisible() || window.isMiniaturized());
}

} // namespace

void HXUpdateWindowsMenu(HXMenu& menu)
{
    // Walks from the end, so removing an item never shifts the indices still to be visited.
    for (long i = menu.numberOfItems() - 1; i >= 0; --i)
        if (menu.itemAtIndex(i)->tag() == HXWindowsMenuItemTag)
            menu.removeItemAtIndex(i);
    // Without an application, the earlier list is still cleared and nothing new is added.
    if (!HXApplication::hasSharedApplication())
        return;
    auto& app = *HXApplication::sharedApplication();
    bool first = true;
    for (const auto& window : app.windows()) {
        if (!listed(*window))
            continue;
        // The separator goes in only once, before the first listed window, and only when items
        // remain above it. When no window is listed, nothing is added.
        if (first && menu.numberOfItems() > 0) {
            auto separator = HXMenuItem::separatorItem();
            separator->setTag(HXWindowsMenuItemTag);
            menu.addItem(separator);
        }
        first = false;
        // The window answers its own item.
        std::weak_ptr<HXWindow> weak = window;
        // Holds the window weakly, so the handler stored on the window does not keep that window
        // alive.
        window->setActionHandler("makeKeyAndOrderFront:", [weak](HXObject* sender) {
            auto w = weak.lock();
            if (!w)
                return;
            if (w->isMiniaturized())
                w->deminiaturize(sender);
            w->makeKeyAndOrderFront(sender);
        });
        auto item = menu.addItemWithTitle(window->title(), "makeKeyAndOrderFront:");
        item->setTag(HXWindowsMenuItemTag);
        item->setTarget(window);
        item->setState(window->isKeyWindow() ? HXOnState : HXOffState);
    }
}
