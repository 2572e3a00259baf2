#include "platform/winkit/x11_error_handling.h"

#include "platform/basekit/error.h"
#include "platform/basekit/user_defaults.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<uint64_t> gErrors { 0 };

int logError(Display* display, XErrorEvent* error)
{
    ++gErrors;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[512];
    std::snprintf(line, sizeof line, "X error ignored: %s (request %u.%u, resource 0x%lx)", text,
        unsigned(error->request_code), unsigned(error->minor_code), error->resourceid);
    HXLog(line);
    return 0;
}

[[noreturn]] int endOnLostDisplay(Display*)
{
    // Nothing that talks to the server may run now: no destructors, no exit handlers. What the user set
    // is kept; the rest of the program's state goes with the display.
    HXLog("The connection to the display was lost; the program ends.");
    HXUserDefaults::standardUserDefaults().synchronize();
    _exit(1);
}

} // namespace

void HXX11ErrorHandling::install()
{
    XSetErrorHandler(logError);
    XSetIOErrorHandler(endOnLostDisplay);
}

uint64_t HXX11ErrorHandling::errorCount()
{
    return gErrors.load();
}

std::optional<unsigned long> HXX11ErrorHandling::destroyedWindow(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify)
        return std::nullopt;
    return x.xdestroywindow.window;
}

bool HXX11ErrorHandling::isWindowGone(SDL_Window* window)
{
    SDL_SysWMinfo info {};
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    XWindowAttributes attributes {};
    // A round trip: a window destroyed meanwhile answers BadWindow (logged) and a zero status.
    return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0;
}
