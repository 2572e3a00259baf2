/*
 * Wraps the Xlib display and window behind an SDL window to do window-manager work: frame extents,
 * focus, pointer grabs, titles, dialog and size hints, maximized state. It works through the
 * window manager's standard root and window properties and client messages. Every method uses
 * SDL's own connection and flushes or syncs itself, so its requests leave at once. None takes
 * events from the queue, which stays SDL's.
 */
#include "platform/winkit/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdint>
#include <thread>

// Xlib last: its macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// _display is held untyped; this gives the Display back.
Display* displayOf(void* display) { return static_cast<Display*>(display); }

// The four cardinals of _NET_FRAME_EXTENTS (left, right, top, bottom) when the window has them.
std::optional<HXX11FrameExtents> readExtents(Display* display, Window window)
{
    Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<HXX11FrameExtents> result;
    if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32 && count == 4) {
        // Xlib hands 32-bit property items back as longs, whatever the size of long, so the four
        // values are read as longs.
        const long* v = reinterpret_cast<const long*>(data);
        result = HXX11FrameExtents { int(v[0]), int(v[1]), int(v[2]), int(v[3]) };
    }
    if (data)
        XFree(data);
    return result;
}

}  // namespace

// Nothing for a null window or one SDL shows through another backend than X11. SDL_VERSION must
// fill info.version before SDL_GetWindowWMInfo accepts the query.
std::optional<HXX11Window> HXX11Window::forSDLWindow(SDL_Window* window)
{
    if (!window)
        return std::nullopt;
    SDL_SysWMinfo info {};
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return HXX11Window(info.info.x11.display, info.info.x11.window);
}

unsigned long HXX11Window::windowWithTheKeys() const
{
    Display* display = displayOf(_display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // No focus, focus following the pointer and focus on the root window all mean no particular
    // window, given as 0.
    return focus == None || focus == PointerRoot || focus == DefaultRootWindow(display) ? 0 : focus;
}

std::optional<HXX11FrameExtents> HXX11Window::frameExtents() const
{
    return readExtents(displayOf(_display), _window);
}

bool HXX11Window::windowManagerSupports(const char* atomName) const
{
    Display* display = displayOf(_display);
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom wanted = XInternAtom(display, atomName, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Up to 1024 atoms of the root window's _NET_SUPPORTED are scanned. Without that property the
    // answer is false.
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 1024, False, XA_ATOM, &type, &format,
            &count, &after, &data)
            == Success
        && data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return found;
}

std::optional<HXX11FrameExtents> HXX11Window::requestFrameExtents(double timeout) const
{
    Display* display = displayOf(_display);
    // Extents already set need no request.
    if (auto known = readExtents(display, _window))
        return known;
    if (!windowManagerSupports("_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = _window;
    e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    // Requests to the window manager go to the root window with these masks.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(display);
    // The answer is a property the window manager sets; reading it leaves the event queue to SDL.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    // The property is polled every 2 ms until timeout seconds have passed. A timeout of 0.1 allows
    // about 50 reads; a timeout of 0 still reads once after the sync.
    for (;;) {
        XSync(display, False);
        if (auto extents = readExtents(display, _window))
            return extents;
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void HXX11Window::moveTo(int x, int y) const
{
    Display* display = displayOf(_display);
    XMoveWindow(display, _window, x, y);
    // The sync returns only after the server has processed the move.
    XSync(display, False);
}

bool HXX11Window::grabPointer() const
{
    Display* display = displayOf(_display);
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // False when the server refuses the grab, for instance while another client holds the pointer.
    bool grabbed = XGrabPointer(display, _window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
        == GrabSuccess;
    XFlush(display);
    return grabbed;
}

void HXX11Window::ungrabPointer() const
{
    Display* display = displayOf(_display);
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
}

std::optional<std::pair<int, int>> HXX11Window::pointerLocation() const
{
    Display* display = displayOf(_display);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // XQueryPointer fails when the pointer is on another screen than the window's.
    if (!XQueryPointer(display, _window, &root, &child, &rootX, &rootY, &x, &y, &mask))
        return std::nullopt;
    return std::make_pair(rootX, rootY);
}

// Decodes UTF-8 and keeps the code points up to 0xFF. "é" is C3 A9: C3 >> 5 is 0x6, a length of 2,
// and C3 & 0x1F is 0x03. (0x03 << 6) | 0x29 gives 0xE9, kept. "€" (E2 82 AC) decodes to 0x20AC and
// becomes one '?'.
std::string HXX11Window::latin1Title(const std::string& title)
{
    std::string text;
    for (size_t i = 0; i < title.size();) {
        auto byte = uint8_t(title[i]);
        int length = byte < 0x80   ? 1
            : (byte >> 5) == 0x6   ? 2
            : (byte >> 4) == 0xE   ? 3
            : (byte >> 3) == 0x1E ? 4
                                   : 0;
        // A byte that starts no sequence, or a sequence cut off by the end, becomes '?' and the
        // walk moves one byte on.
        if (length == 0 || i + size_t(length) > title.size()) {
            text += '?';
            ++i;
            continue;
        }
        // The lead byte keeps only its payload bits: 0x7F >> 2 is 0x1F for two bytes and 0x7F >> 4
        // is 0x07 for four.
        uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            auto next = uint8_t(title[i + size_t(k)]);
            valid = valid && (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        text += valid && point <= 0xFF ? char(point) : '?';
        // After an invalid sequence only one byte is passed over; the stray continuation bytes
        // that follow each become '?' in turn.
        i += valid ? size_t(length) : 1;
    }
    return text;
}

void HXX11Window::showWithoutFocus() const
{
    Display* display = displayOf(_display);
    long never = 0;
    // A user time of 0 asks the window manager not to give the window the focus when it appears.
    XChangeProperty(display, _window, XInternAtom(display, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
    XFlush(display);
}

void HXX11Window::declareDialog(bool resizable) const
{
    Display* display = displayOf(_display);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, _window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    // The Motif hints: flags, functions, decorations, input mode, status.
    constexpr long functionsGiven = 1L << 0;
    constexpr long resize = 1L << 1, move = 1L << 2, close = 1L << 5;
    // Only the functions field is flagged as given: move and close always, resize only when
    // resizable. The zero decorations are not flagged, so the window manager decides them.
    long hints[5] = { functionsGiven, move | close | (resizable ? resize : 0), 0, 0, 0 };
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, _window, motif, motif, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(hints), 5);
    XFlush(display);
}

void HXX11Window::setTitle(const std::string& title) const
{
    Display* display = displayOf(_display);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    // The standard name properties take the UTF-8 bytes as they are.
    for (const char* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
        XChangeProperty(display, _window, XInternAtom(display, name, False), utf8, 8, PropModeReplace, bytes,
            int(title.size()));
    std::string latin1 = latin1Title(title);
    const auto* old = reinterpret_cast<const unsigned char*>(latin1.data());
    // The older properties' STRING type is Latin-1, hence the converted copy.
    for (Atom property : { XA_WM_NAME, XA_WM_ICON_NAME })
        XChangeProperty(display, _window, property, XA_STRING, 8, PropModeReplace, old, int(latin1.size()));
    XFlush(display);
}

void HXX11Window::setMinimumSize(int width, int height) const
{
    Display* display = displayOf(_display);
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    long supplied = 0;
    // The hints already set are read first, so the other sizes stay as they were; `supplied` is
    // not used.
    XGetWMNormalHints(display, _window, hints, &supplied);
    hints->min_width = width;
    hints->min_height = height;
    hints->flags |= PMinSize;
    XSetWMNormalHints(display, _window, hints);
    XFree(hints);
    XFlush(display);
}

bool HXX11Window::isMaximized() const
{
    Display* display = displayOf(_display);
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool maximized = false;
    if (XGetWindowProperty(
            display, _window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        // Either maximized direction counts, and up to 64 state atoms are read.
        for (unsigned long i = 0; i < count; ++i)
            maximized = maximized || atoms[i] == vertical || atoms[i] == horizontal;
    }
    if (data)
        XFree(data);
    return maximized;
}

void HXX11Window::requestFocus(unsigned long time) const
{
    Display* display = displayOf(_display);
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = _window;
    e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1; // from an application
    // The time of the user's event lets the window manager weigh the request against focus
    // stealing. The last field, the requester's active window, is given as none.
    e.xclient.data.l[1] = long(time);
    e.xclient.data.l[2] = 0;
    XSendEvent(
        display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(display);
}
