#pragma once
// The context-menu key of a PC keyboard (beside the right Ctrl key), as key events give it in
// characters(): a function key of its own, like those of event.h. Shift+F10 does the same on most desktops.
inline constexpr char32_t HXMenuFunctionKey = 0xF735;
