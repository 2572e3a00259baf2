#include "platform/winkit/x11_error_handling.h"

#include "platform/basekit/error.h"
#include "platform/basekit/user_defaults.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace {

std::atomic<uint64_t> gErrors { 0 };

// The X windows of the program that another program destroyed, newest last; a few are enough, as the
// errors about one come soon after it went.
std::mutex gGoneLock;
std::deque<unsigned long> gGoneWindows;
constexpr size_t kGoneWindowsKept = 64;

bool isGone(unsigned long resource)
{
    std::lock_guard lock(gGoneLock);
    return std::find(gGoneWindows.begin(), gGoneWindows.end(), resource) != gGoneWindows.end();
}

int logError(Display* display, XErrorEvent* error)
{
    if (error->resourceid && isGone(error->resourceid))
        return 0;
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

void HXX11ErrorHandling::noteWindowGone(unsigned long xWindow)
{
    std::lock_guard lock(gGoneLock);
    if (std::find(gGoneWindows.begin(), gGoneWindows.end(), xWindow) != gGoneWindows.end())
        return;
    gGoneWindows.push_back(xWindow);
    if (gGoneWindows.size() > kGoneWindowsKept)
        gGoneWindows.pop_front();
}

namespace {
Bool isUnmapOf(Display*, XEvent* event, XPointer window)
{
    return event->type == UnmapNotify && event->xunmap.window == *reinterpret_cast<Window*>(window);
}
} // namespace

void HXX11ErrorHandling::destroyGoneWindow(SDL_Window* window)
{
    if (!window)
        return;
    SDL_SysWMinfo info {};
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        SDL_DestroyWindow(window);
        return;
    }
    Display* display = info.info.x11.display;
    Window xWindow = info.info.x11.window;
    noteWindowGone(xWindow);
    // SDL hides a window before it destroys it, and waits for the server to tell that it was unmapped,
    // which it never tells of a window that is gone: that answer is in the queue before SDL looks.
    XEvent unmapped {};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.send_event = True;
    unmapped.xunmap.display = display;
    unmapped.xunmap.event = xWindow;
    unmapped.xunmap.window = xWindow;
    XPutBackEvent(display, &unmapped);
    SDL_DestroyWindow(window);
    // Left over where SDL did not wait for it: the program has nothing to learn from it.
    XEvent left {};
    while (XCheckIfEvent(display, &left, isUnmapOf, reinterpret_cast<XPointer>(&xWindow))) { }
}
