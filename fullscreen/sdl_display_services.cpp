/*
 * Implements the display services on SDL. Display numbers map to SDL indexes, and SDL modes are
 * read into FSDisplayMode. A switch is held by a 1×1 borderless full-screen window per display,
 * kept in _switches together with the mode the display had before. Switching back to that mode
 * destroys the holding window, and the destructor destroys any window still held.
 */
#include "fullscreen/sdl_display_services.h"

#include <SDL2/SDL.h>

namespace {

// Our display numbers count from 1; SDL's display indexes from 0.
int displayIndex(uint32_t display)
{
    // Display 1 gives index 0; display 0 or a number past the display count gives -1, which every
    // caller treats as failure.
    int index = int(display) - 1;
    return index >= 0 && index < SDL_GetNumVideoDisplays() ? index : -1;
}

FSDisplayMode modeFrom(const SDL_DisplayMode& m)
{
    // The depth comes from the pixel format's bits per pixel; the refresh rate is SDL's
    // whole-hertz value.
    return { uint32_t(m.w), uint32_t(m.h), int(SDL_BITSPERPIXEL(m.format)), double(m.refresh_rate) };
}

} // namespace

FSSDLDisplayServices::~FSSDLDisplayServices()
{
    for (auto& [display, held] : _switches) {
        if (held.holder)
            SDL_DestroyWindow(held.holder);
    }
}

std::optional<FSDisplayMode> FSSDLDisplayServices::currentMode(uint32_t display)
{
    int index = displayIndex(display);
    SDL_DisplayMode mode{};
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0)
        return std::nullopt;
    return modeFrom(mode);
}

std::vector<FSDisplayMode> FSSDLDisplayServices::availableModes(uint32_t display)
{
    std::vector<FSDisplayMode> modes;
    int index = displayIndex(display);
    if (index < 0)
        return modes;
    int count = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(index, i, &mode) == 0)
            modes.push_back(modeFrom(mode));
    }
    return modes;
}

bool FSSDLDisplayServices::switchToMode(uint32_t display, const FSDisplayMode& wanted)
{
    int index = displayIndex(display);
    if (index < 0)
        return false;
    // A display already switched keeps the original mode from its first switch, so a later switch
    // back still returns to the mode from before any switch.
    auto held = _switches.find(display);
    // Back to the display's own mode: the window holding the switch goes.
    if (held != _switches.end() && held->second.original == wanted) {
        if (held->second.holder)
            SDL_DestroyWindow(held->second.holder);
        _switches.erase(held);
        SDL_PumpEvents();
        return true;
    }
    SDL_DisplayMode target {};
    bool found = false;
    int count = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count && !found; ++i) {
        SDL_DisplayMode mode{};
        // Only an exact match on width, height, depth and refresh rate is taken, the first one in
        // SDL's list.
        if (SDL_GetDisplayMode(index, i, &mode) == 0 && modeFrom(mode) == wanted) {
            target = mode;
            found = true;
        }
    }
    if (!found)
        return false;
    // Read before any holder exists, so a first switch records the display's own mode.
    auto current = currentMode(display);
    if (!current)
        return false;
    if (held == _switches.end()) {
        // A switch away from the display's own mode holds on while other windows take the focus.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_Window* holder = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED_DISPLAY(index),
            SDL_WINDOWPOS_UNDEFINED_DISPLAY(index), 1, 1, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (!holder)
            return false;
        held = _switches.emplace(display, Switch { *current, holder }).first;
    }
    if (SDL_SetWindowDisplayMode(held->second.holder, &target) != 0
        || SDL_SetWindowFullscreen(held->second.holder, SDL_WINDOW_FULLSCREEN) != 0) {
        SDL_DestroyWindow(held->second.holder);
        _switches.erase(held);
        return false;
    }
    SDL_PumpEvents();
    return true;
}
