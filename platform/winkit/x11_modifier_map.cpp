/*
 * Translates the modifier bits of X events into the toolkit's modifier flags, and follows the
 * keyboard's modifier state through the keyboard extension. read builds the Mod1 ... Mod5 table
 * from the server's modifier mapping; flags then combines the fixed Shift, Lock and Control bits
 * with that table. followModifiers has to be called once on a connection before changedModifiers
 * can find state events on it.
 */
#include "platform/winkit/x11_modifier_map.h"

#include "platform/winkit/event.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

HXX11ModifierMap::HXX11ModifierMap()
{
    // Index 0 is Mod1 and index 3 is Mod4: Alt gives the alternate flag and Super the control
    // flag.
    _mods[0] = HXAlternateKeyMask;
    _mods[3] = HXControlKeyMask;
}

HXX11ModifierMap HXX11ModifierMap::read(Display* display)
{
    HXX11ModifierMap map;
    XModifierKeymap* keymap = display ? XGetModifierMapping(display) : nullptr;
    if (!keymap)
        return map;
    // Once the server has answered, the defaults are cleared, so a Mod row holding no Alt, Meta,
    // Super or Hyper key gives no flag.
    map._mods = {};
    // Rows 3 ... 7 of the mapping are Mod1 ... Mod5; a row holds the keys that set it.
    for (int mod = 0; mod < 5; ++mod) {
        for (int i = 0; i < keymap->max_keypermod; ++i) {
            KeyCode code = keymap->modifiermap[(mod + 3) * keymap->max_keypermod + i];
            if (!code)
                continue;
            // Only each key's first keysym is looked at. A Mod row holding both an Alt and a Super
            // key gets both flags.
            switch (XkbKeycodeToKeysym(display, code, 0, 0)) {
            case XK_Alt_L:
            case XK_Alt_R:
            case XK_Meta_L:
            case XK_Meta_R:
                map._mods[size_t(mod)] |= HXAlternateKeyMask;
                break;
            case XK_Super_L:
            case XK_Super_R:
            case XK_Hyper_L:
            case XK_Hyper_R:
                map._mods[size_t(mod)] |= HXControlKeyMask;
                break;
            default:
                break;
            }
        }
    }
    XFreeModifiermap(keymap);
    return map;
}

namespace {
// The keyboard extension's event type by display (Xlib numbers extension events per connection).
int xkbEventType(Display* display)
{
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // -1 when the server has no keyboard extension; both callers then give nothing.
    return XkbQueryExtension(display, &opcode, &event, &error, &major, &minor) ? event : -1;
}
} // namespace

std::optional<unsigned> HXX11ModifierMap::followModifiers(Display* display)
{
    // Only the modifier-state detail of StateNotify is selected, so other keyboard changes send
    // nothing.
    if (!display || xkbEventType(display) < 0
        || !XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask))
        return std::nullopt;
    XkbStateRec now {};
    if (XkbGetState(display, XkbUseCoreKbd, &now) != Success)
        return std::nullopt;
    return now.mods;
}

std::optional<unsigned> HXX11ModifierMap::changedModifiers(Display* display, const XEvent& event)
{
    int type = display ? xkbEventType(display) : -1;
    if (type < 0 || event.type != type)
        return std::nullopt;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    // Other keyboard extension events are not modifier changes.
    if (xkb.any.xkb_type != XkbStateNotify)
        return std::nullopt;
    return xkb.state.mods;
}

uint32_t HXX11ModifierMap::flags(unsigned state) const
{
    // As SDL's keys read: the Control key is the command key, Super the control key.
    uint32_t flags = 0;
    if (state & ShiftMask)
        flags |= HXShiftKeyMask;
    if (state & ControlMask)
        flags |= HXCommandKeyMask;
    if (state & LockMask)
        flags |= HXAlphaShiftKeyMask;
    // Mod1Mask ... Mod5Mask are consecutive bits, so shifting Mod1Mask walks them in _mods's
    // order.
    for (int mod = 0; mod < 5; ++mod)
        if (state & (Mod1Mask << mod))
            flags |= _mods[size_t(mod)];
    return flags;
}
