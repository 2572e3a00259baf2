#pragma once
// The keys the player's list views turn into requests to their data source.
#include "platform/winkit/event.h"

namespace MVListKeys {

inline constexpr char32_t kDelete = 127;
// The same key on a PC keyboard: BackSpace, which the desktop hands over as the backspace character.
inline constexpr char32_t kBackspace = HXBackspaceCharacter;
inline constexpr char32_t kEnter = 3;
inline constexpr char32_t kReturn = 13;

// The delete key that removes what lies before the insertion point (not forward delete).
inline bool isBackwardDelete(char32_t key)
{
    return key == kDelete || key == kBackspace;
}

inline bool isDelete(char32_t key)
{
    return isBackwardDelete(key) || key == HXDeleteFunctionKey;
}

inline bool isOpen(char32_t key)
{
    return key == kEnter || key == kReturn;
}

} // namespace MVListKeys
