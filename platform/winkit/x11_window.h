#pragma once
// HXX11Window: what the SDL backend asks the X server and its window manager about one of its windows,
// which SDL does not tell or tells too late: how wide the borders and the title bar the window manager
// draws round the window are (before the window is first shown too), where the pointer is now, and
// putting an unmapped window where its frame is to appear.
//
// Window managers place a window that is mapped with its frame (their decoration) at the position the
// window had, so a window whose inside must land at (x, y) is moved to (x - left, y - top) first.
#include <optional>
#include <string>
#include <utility>

struct SDL_Window;

struct HXX11FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const HXX11FrameExtents&) const = default;
};

class HXX11Window {
public:
    // Null where the window is not on X.
    static std::optional<HXX11Window> forSDLWindow(SDL_Window* window);

    // The decoration the window manager gives the window now (none before it manages it).
    std::optional<HXX11FrameExtents> frameExtents() const;
    // Asks the window manager which decoration it would give the window (a window not shown yet), and
    // waits up to `timeout` seconds for the answer; none where the window manager does not tell.
    std::optional<HXX11FrameExtents> requestFrameExtents(double timeout) const;
    // Moves the window's own top-left corner to (x, y) of the root window; for a window that is not
    // shown, where the window manager will put its frame.
    void moveTo(int x, int y) const;
    // The pointer in root-window coordinates, read from the server now.
    std::optional<std::pair<int, int>> pointerLocation() const;
    // The window that has the keys, as the server says now; 0 when they are with nothing in particular
    // (no window, the root, the pointer's), as they are for a moment while windows come and go.
    unsigned long windowWithTheKeys() const;
    unsigned long window() const { return _window; }
    // Takes the pointer's moves and buttons for this window wherever the pointer goes, as the press of a
    // button does until its release; whether the server agreed. ungrabPointer gives them back.
    bool grabPointer() const;
    void ungrabPointer() const;
    // Names the window for the window manager and the task lists, in UTF-8 (_NET_WM_NAME) and, for
    // those that read only the old property, in Latin-1 with '?' for what it cannot hold. SDL writes the
    // old property alone, in the locale's encoding, which turns any non-ASCII name into mojibake.
    void setTitle(const std::string& title) const;
    // Asks the window manager not to give the window the keys when it is next shown (a user time of 0):
    // for a window the program shows beside the one the person works in.
    void showWithoutFocus() const;
    // Declares the window a dialog (_NET_WM_WINDOW_TYPE_DIALOG) that can be moved and closed, and resized
    // when `resizable`, but neither minimised nor maximised (the functions of _MOTIF_WM_HINTS): a dialog
    // the program waits on must not vanish into the task list while it blocks every other window.
    void declareDialog(bool resizable) const;
    // Tells the window manager the smallest size of the window's inside (WM_NORMAL_HINTS), and nothing
    // else: SDL's own call for it also moves the window by its decoration and raises it over the window
    // the person works in.
    void setMinimumSize(int width, int height) const;
    // Whether the window manager has maximized the window, in either direction (_NET_WM_STATE): its
    // size is then the desktop's to choose.
    bool isMaximized() const;
    // Asks the window manager to raise the window and give it the keys (_NET_ACTIVE_WINDOW from an
    // application), for a press of the person's at the X server's `time`.
    void requestFocus(unsigned long time) const;
    // The old property's Latin-1 text of a UTF-8 title.
    static std::string latin1Title(const std::string& title);

private:
    HXX11Window(void* display, unsigned long window)
        : _display(display)
        , _window(window)
    {
    }
    bool windowManagerSupports(const char* atomName) const;

    void* _display; // Display*
    unsigned long _window; // Window
};
