#pragma once
// UserDisplay: an X display as a person's hands and eyes meet it. The windows are those the window manager
// manages, found by their titles, with their frames (the client area, and the frame with the manager's
// decoration) and the work area it leaves. Keys, text and the mouse go in through the XTest extension, by
// libxdo (xdotool's own library, so keys are named as for xdotool: "ctrl+w", "End", "shift+Right"); the
// server has taken every event before a call returns. Pixels are read back from the screen.
#include <array>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace movara::test {

// Screen pixels, top-left origin.
struct ScreenPoint {
    int x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    ScreenPoint center() const { return { x + width / 2, y + height / 2 }; }
    bool contains(ScreenPoint p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    // Whether `inner` is whole inside (an empty one never is).
    bool contains(const ScreenRect& inner) const
    {
        return !inner.isEmpty() && inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width
            && inner.y + inner.height <= y + height;
    }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const ScreenRect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScreenRect& rect);

using XWindowID = unsigned long;

class UserDisplay {
public:
    struct Window {
        XWindowID id = 0;
        std::string title;
    };

    // Connects to `name` (":12"); isOpen() says whether it could.
    explicit UserDisplay(const std::string& name);
    ~UserDisplay();
    UserDisplay(const UserDisplay&) = delete;
    UserDisplay& operator=(const UserDisplay&) = delete;

    bool isOpen() const;
    // Whether a window manager has announced itself on the screen.
    bool hasWindowManager() const;

    // The managed windows that are on the screen, bottom to top.
    std::vector<Window> windows() const;
    std::string title(XWindowID window) const;
    // The windows on the screen the manager does not manage (menus, heads-up panels), bottom to top.
    std::vector<Window> unmanagedWindows() const;
    // The pop-up menus on the screen (windows the manager does not manage, of the pop-up menu type).
    std::vector<ScreenRect> menus() const;
    // The window the manager made active, or 0.
    XWindowID activeWindow() const;
    // Asks the window manager to activate `window`, as a click on its task bar entry does.
    void requestActivation(XWindowID window);
    // Shows a plain window of another program titled `title` (this connection's own); it stays until the
    // display is closed.
    XWindowID showOtherWindow(const std::string& title, const ScreenRect& frame);

    // The client area on the screen; empty when the window is gone.
    ScreenRect frame(XWindowID window) const;
    // The client area with the window manager's decoration around it.
    ScreenRect outerFrame(XWindowID window) const;
    // The screen less the window manager's panels (_NET_WORKAREA), or the whole screen without one.
    ScreenRect workArea() const;
    ScreenRect screen() const;

    // Keys pressed and released in turn ("ctrl+w End"); held down or let go ("shift").
    bool key(const std::string& keys);
    bool keyDown(const std::string& keys);
    bool keyUp(const std::string& keys);
    // Types `text` (UTF-8) a character at a time.
    bool type(const std::string& text);

    bool moveMouse(ScreenPoint to);
    ScreenPoint mouseLocation() const;
    bool mouseDown(int button);
    bool mouseUp(int button);
    // `count` clicks in quick succession where the pointer is (2: a double click).
    bool click(int button, int count);

    // The whole screen as a PNG file.
    bool savePNG(const std::filesystem::path& path) const;
    // The mean colour of a part of the screen as r, g, b (0 to 255).
    std::array<double, 3> meanColour(const ScreenRect& rect) const;

private:
    bool giveKeysTo(const std::string& text);

    struct State;
    State* _state;
};

} // namespace movara::test
