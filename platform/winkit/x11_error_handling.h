#pragma once
// HXX11ErrorHandling: what becomes of the program when the X server reports a problem. Xlib's own
// handlers end the program on any error, and their exit then runs destructors that may wait forever for a
// server that will not answer. Ours:
// - an X error (a request about a window another program destroyed, a window manager that went away)
//   is written to the log and the program goes on;
// - a lost display (the server ended, the connection broke) ends the program at once, after the user
//   defaults are written, without running anything that could wait for the server.
// Windows destroyed by another program are found from the events of the SDL backend (destroyedWindow)
// and closed as if their close box had been clicked.
#include <cstdint>
#include <optional>

struct SDL_Window;
union SDL_Event;

class HXX11ErrorHandling {
public:
    // Installs both handlers for every connection of the process; again after a library replaced them.
    static void install();
    // X errors logged since the start (tests).
    static uint64_t errorCount();
    // The X window of the program that `event` (an SDL window-manager event) says was destroyed.
    static std::optional<unsigned long> destroyedWindow(const SDL_Event& event);
    // Whether the X window of `window` no longer exists (another program destroyed it). SDL waits for
    // the server's answer when it shows, hides or destroys a window: for a window that is gone, forever.
    static bool isWindowGone(SDL_Window* window);
};
