#pragma once
// What the modifier bits of an X event's state mean as the toolkit's modifier flags. Shift, Lock and Control
// are fixed bits; Alt and Super sit on whichever of Mod1 ... Mod5 the server's modifier mapping put them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class HXX11ModifierMap {
public:
    // The usual mapping: Alt on Mod1, Super on Mod4.
    HXX11ModifierMap();
    // The mapping the server has now.
    static HXX11ModifierMap read(Display* display);

    // Asks the server to tell `display` of every change of the keyboard's modifiers, wherever the keys go:
    // they come in order with the pointer's events on that connection. The modifiers held now, or nothing
    // where the server cannot tell.
    static std::optional<unsigned> followModifiers(Display* display);
    // The modifiers held from now on when `event` is such a change.
    static std::optional<unsigned> changedModifiers(Display* display, const XEvent& event);

    // The toolkit's flags for an X state (ShiftMask, LockMask, ControlMask, Mod1Mask ... Mod5Mask).
    uint32_t flags(unsigned state) const;
    // Mod1 ... Mod5 (0 ... 4) stand for `flags`.
    void setModFlags(int mod, uint32_t flags) { _mods[std::size_t(mod)] = flags; }

private:
    std::array<uint32_t, 5> _mods {};
};
