#include "user_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
extern "C" {
#include <xdo.h>
}

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>
#include <unistd.h>

// libxdo reads the keyboard's map when it starts and never gives it back: the user test programs leave
// that to the leak checker's list of known leaks themselves, whatever the environment they run in says.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:XkbGetMap\n";
}

namespace movara::test {

namespace {

// Windows come and go under the test's feet (a dialog closes while we read its title): a request about a
// window that is gone answers nothing instead of ending the test program as Xlib's default handler would.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Microseconds between the keys of one call: what xdotool waits by default.
constexpr useconds_t kKeyDelay = 12000;
// Between the clicks of a double click: well within any double-click interval.
constexpr useconds_t kClickDelay = 60000;

} // namespace

std::ostream& operator<<(std::ostream& out, const ScreenRect& rect)
{
    return out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

struct UserDisplay::State {
    Display* display = nullptr;
    xdo_t* xdo = nullptr;
    ::Window root = 0;
    std::string name;
    std::set<KeySym> boundKeys; // letters given keys of their own by `giveKeysTo`

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // The items of a property of `window` in `format` (8 or 32 bits), at most `length` 32-bit words of them,
    // handed to `take` (items, count) while they are held; nothing is handed on when it has another format.
    template <typename Take>
    void property(::Window window, const char* name, Atom type, int format, long length, Take take) const
    {
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, atom(name), 0, length, False, type, &actualType, &actualFormat,
                &count, &after, &data)
                == Success
            && data && actualFormat == format)
            take(data, count);
        if (data)
            XFree(data);
    }

    // The 32-bit items of a property (windows, cardinals) of `window`.
    std::vector<unsigned long> longs(::Window window, const char* name, Atom type) const
    {
        std::vector<unsigned long> values;
        property(window, name, type, 32, 4096, [&](unsigned char* data, unsigned long count) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            values.assign(items, items + count);
        });
        return values;
    }

    std::string text(::Window window, const char* name, Atom type) const
    {
        std::string value;
        property(window, name, type, 8, 65536,
            [&](unsigned char* data, unsigned long count) { value.assign(reinterpret_cast<char*>(data), count); });
        return value;
    }

    bool synced(int xdoResult) const
    {
        XSync(display, False);
        return xdoResult == 0;
    }
};

UserDisplay::UserDisplay(const std::string& name)
    : _state(new State)
{
    XSetErrorHandler(ignoreErrors);
    _state->display = XOpenDisplay(name.c_str());
    if (!_state->display)
        return;
    _state->root = DefaultRootWindow(_state->display);
    _state->name = name;
    _state->xdo = xdo_new_with_opened_display(_state->display, _state->name.c_str(), False);
}

UserDisplay::~UserDisplay()
{
    if (_state->xdo)
        xdo_free(_state->xdo);
    if (_state->display)
        XCloseDisplay(_state->display);
    delete _state;
}

bool UserDisplay::isOpen() const
{
    return _state->display && _state->xdo;
}

bool UserDisplay::hasWindowManager() const
{
    auto check = _state->longs(_state->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !check.empty() && check[0] != 0;
}

std::vector<UserDisplay::Window> UserDisplay::windows() const
{
    std::vector<Window> list;
    for (unsigned long id : _state->longs(_state->root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(_state->display, id, &attributes) && attributes.map_state == IsViewable)
            list.push_back({ id, title(id) });
    }
    return list;
}

std::vector<UserDisplay::Window> UserDisplay::unmanagedWindows() const
{
    std::vector<Window> list;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(_state->display, _state->root, &root, &parent, &children, &count))
        return list;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(_state->display, children[i], &attributes) && attributes.override_redirect
            && attributes.map_state == IsViewable)
            list.push_back({ children[i], title(children[i]) });
    }
    if (children)
        XFree(children);
    return list;
}

std::vector<ScreenRect> UserDisplay::menus() const
{
    std::vector<ScreenRect> list;
    Atom popUpMenu = _state->atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
    Atom dropDownMenu = _state->atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    for (const auto& window : unmanagedWindows())
        for (unsigned long type : _state->longs(window.id, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            if (type == popUpMenu || type == dropDownMenu) {
                list.push_back(frame(window.id));
                break;
            }
    return list;
}

std::string UserDisplay::title(XWindowID window) const
{
    std::string name = _state->text(window, "_NET_WM_NAME", _state->atom("UTF8_STRING"));
    return name.empty() ? _state->text(window, "WM_NAME", AnyPropertyType) : name;
}

XWindowID UserDisplay::activeWindow() const
{
    auto active = _state->longs(_state->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active[0];
}

void UserDisplay::requestActivation(XWindowID window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = _state->atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: the manager does not second-guess it
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(
        _state->display, _state->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(_state->display, False);
}

XWindowID UserDisplay::showOtherWindow(const std::string& title, const ScreenRect& frame)
{
    int number = DefaultScreen(_state->display);
    ::Window window = XCreateSimpleWindow(_state->display, _state->root, frame.x, frame.y,
        unsigned(frame.width), unsigned(frame.height), 0, BlackPixel(_state->display, number),
        WhitePixel(_state->display, number));
    XStoreName(_state->display, window, title.c_str());
    XChangeProperty(_state->display, window, _state->atom("_NET_WM_NAME"), _state->atom("UTF8_STRING"), 8,
        PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XMapWindow(_state->display, window);
    XSync(_state->display, False);
    return window;
}

ScreenRect UserDisplay::frame(XWindowID window) const
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(_state->display, window, &attributes))
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(_state->display, window, _state->root, 0, 0, &x, &y, &child))
        return {};
    return { x, y, attributes.width, attributes.height };
}

ScreenRect UserDisplay::outerFrame(XWindowID window) const
{
    ScreenRect rect = frame(window);
    auto extents = _state->longs(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (rect.isEmpty() || extents.size() < 4)
        return rect;
    int left = int(extents[0]), right = int(extents[1]), top = int(extents[2]), bottom = int(extents[3]);
    return { rect.x - left, rect.y - top, rect.width + left + right, rect.height + top + bottom };
}

ScreenRect UserDisplay::workArea() const
{
    auto area = _state->longs(_state->root, "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4)
        return screen();
    return { int(area[0]), int(area[1]), int(area[2]), int(area[3]) };
}

ScreenRect UserDisplay::screen() const
{
    int number = DefaultScreen(_state->display);
    return { 0, 0, DisplayWidth(_state->display, number), DisplayHeight(_state->display, number) };
}

bool UserDisplay::key(const std::string& keys)
{
    // xdo takes one combination at a time; xdotool's command line splits them at blanks as this does.
    std::istringstream list(keys);
    bool sent = false;
    for (std::string combination; list >> combination;) {
        if (sent)
            usleep(kKeyDelay);
        if (!_state->synced(
                xdo_send_keysequence_window(_state->xdo, CURRENTWINDOW, combination.c_str(), kKeyDelay)))
            return false;
        sent = true;
    }
    return sent;
}

bool UserDisplay::keyDown(const std::string& keys)
{
    return _state->synced(
        xdo_send_keysequence_window_down(_state->xdo, CURRENTWINDOW, keys.c_str(), kKeyDelay));
}

bool UserDisplay::keyUp(const std::string& keys)
{
    return _state->synced(
        xdo_send_keysequence_window_up(_state->xdo, CURRENTWINDOW, keys.c_str(), kKeyDelay));
}

namespace {

// The characters of UTF-8 `text` (a malformed byte stands for itself).
std::vector<char32_t> charactersOf(const std::string& text)
{
    std::vector<char32_t> characters;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
        if (i + size_t(length) > text.size())
            length = 1;
        char32_t character = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            character = (character << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        characters.push_back(character);
        i += size_t(length);
    }
    return characters;
}

} // namespace

// A letter the keyboard's map lacks is given a spare key of its own for good before it is typed. libxdo
// would lend it one and take it back at once, and a program that reads the key after that (a busy player)
// finds nothing on it and the letter is lost; a person's keyboard makes its letters without such a race.
bool UserDisplay::giveKeysTo(const std::string& text)
{
    bool changed = false;
    int first = 0, last = 0;
    XDisplayKeycodes(_state->display, &first, &last);
    for (char32_t character : charactersOf(text)) {
        if (character < 0x20 || character == 0x7F)
            continue;
        const KeySym symbol = character < 0x100 ? KeySym(character) : KeySym(0x1000000 | character);
        if (_state->boundKeys.count(symbol) || XKeysymToKeycode(_state->display, symbol) != 0)
            continue;
        int perKey = 0;
        KeySym* map = XGetKeyboardMapping(_state->display, KeyCode(first), last - first + 1, &perKey);
        if (!map)
            return changed;
        int spare = 0;
        for (int code = last; code >= first && !spare; --code) {
            const KeySym* symbols = map + (code - first) * perKey;
            if (std::all_of(symbols, symbols + perKey, [](KeySym s) { return s == NoSymbol; }))
                spare = code;
        }
        XFree(map);
        if (!spare)
            return changed;
        KeySym both[2] = { symbol, symbol };
        XChangeKeyboardMapping(_state->display, spare, 2, both, 1);
        XSync(_state->display, False);
        _state->boundKeys.insert(symbol);
        changed = true;
    }
    return changed;
}

bool UserDisplay::type(const std::string& text)
{
    // libxdo reads the keyboard's map once, when it starts: one that knows the new keys takes over.
    if (giveKeysTo(text)) {
        xdo_free(_state->xdo);
        _state->xdo = xdo_new_with_opened_display(_state->display, _state->name.c_str(), False);
        if (!_state->xdo)
            return false;
    }
    return _state->synced(xdo_enter_text_window(_state->xdo, CURRENTWINDOW, text.c_str(), kKeyDelay));
}

bool UserDisplay::moveMouse(ScreenPoint to)
{
    return _state->synced(xdo_move_mouse(_state->xdo, to.x, to.y, DefaultScreen(_state->display)));
}

ScreenPoint UserDisplay::mouseLocation() const
{
    ::Window root = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    XQueryPointer(_state->display, _state->root, &root, &child, &x, &y, &windowX, &windowY, &mask);
    return { x, y };
}

bool UserDisplay::mouseDown(int button)
{
    return _state->synced(xdo_mouse_down(_state->xdo, CURRENTWINDOW, button));
}

bool UserDisplay::mouseUp(int button)
{
    return _state->synced(xdo_mouse_up(_state->xdo, CURRENTWINDOW, button));
}

bool UserDisplay::click(int button, int count)
{
    return _state->synced(xdo_click_window_multiple(_state->xdo, CURRENTWINDOW, button, count, kClickDelay));
}

namespace {

// The screen's pixels as a Cairo image (one 32-bit word per pixel, the way Xvfb keeps a 24-bit screen).
cairo_surface_t* capture(Display* display, ::Window root, const ScreenRect& rect)
{
    XImage* image = XGetImage(
        display, root, rect.x, rect.y, unsigned(rect.width), unsigned(rect.height), AllPlanes, ZPixmap);
    if (!image)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, rect.width, rect.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < rect.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < rect.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            auto channel = [&](unsigned long mask) {
                if (!mask)
                    return 0u;
                int shift = __builtin_ctzl(mask);
                unsigned long bits = mask >> shift;
                return unsigned(((pixel & mask) >> shift) * 255 / bits);
            };
            row[x] = (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8)
                | channel(image->blue_mask);
        }
    }
    cairo_surface_mark_dirty(surface);
    XDestroyImage(image);
    return surface;
}

} // namespace

bool UserDisplay::savePNG(const std::filesystem::path& path) const
{
    cairo_surface_t* surface = capture(_state->display, _state->root, screen());
    if (!surface)
        return false;
    bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

std::array<double, 3> UserDisplay::meanColour(const ScreenRect& rect) const
{
    std::array<double, 3> sum {};
    if (rect.isEmpty())
        return sum;
    cairo_surface_t* surface = capture(_state->display, _state->root, rect);
    if (!surface)
        return sum;
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < rect.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < rect.width; ++x) {
            sum[0] += (row[x] >> 16) & 0xFF;
            sum[1] += (row[x] >> 8) & 0xFF;
            sum[2] += row[x] & 0xFF;
        }
    }
    cairo_surface_destroy(surface);
    double n = double(rect.width) * rect.height;
    return { sum[0] / n, sum[1] / n, sum[2] / n };
}

} // namespace movara::test
