#pragma once
// The application's Window menu lists its windows below its own items, as a desktop's programs do: one item
// per window that has a title, is on screen or miniaturized, is no sheet and is not excluded from the
// menu (panels are excluded unless they ask otherwise), in the order the windows were made; the key window's
// item is checked. Choosing an item brings its window to the front as key window, out of the Dock first
// when miniaturized. The list is made again each time the menu is updated (before it opens), so a window's
// new title shows there at once.
class HXMenu;

// Lists the windows in `menu` (the application's windows menu), replacing what an earlier call listed.
void HXUpdateWindowsMenu(HXMenu& menu);

// Marks the items HXUpdateWindowsMenu adds (the separator before them too).
inline constexpr long HXWindowsMenuItemTag = 0x57696E64; // 'Wind'
