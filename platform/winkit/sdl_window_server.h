#pragma once
// The SDL2 backend: every visible HXWindow is a real window showing the pixels the toolkit drew with
// Cairo. Keyboard, mouse, wheel, window and drop events become HXEvents in the application's queue; they
// are read from a run-loop event hook, so modal loops and tracking loops get them in any mode. On X the loop
// sleeps on the display's connections until the server sends something; elsewhere the hook is polled.
//
// Modifier keys: Ctrl is the Command key (the key of menu shortcuts on this desktop), Alt is Option and the
// Super key is Control. Screens come from SDL's displays, turned into the bottom-left global space.
#include "platform/winkit/event.h"
#include "platform/winkit/window_server.h"
#include "platform/winkit/x11_modifier_map.h"
#include "platform/winkit/x11_window.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class HXSDLWindowRenderer;
class HXTimer;
class HXX11GestureSource;
class HXX11DropTarget;
struct HXExternalDragItems;
struct SDL_Cursor;
struct SDL_Window;
union SDL_Event;

class HXSDLWindowServer : public HXWindowServer, public std::enable_shared_from_this<HXSDLWindowServer> {
public:
    // Null when there is no display (neither DISPLAY nor WAYLAND_DISPLAY set) or SDL's video cannot start.
    static std::shared_ptr<HXSDLWindowServer> create();
    ~HXSDLWindowServer() override;

    std::string name() const override { return "sdl"; }
    bool isHeadless() const override { return false; }
    std::vector<HXScreen> screens() override;
    std::unique_ptr<HXPlatformWindow> createWindow(HXWindow& window) override;
    HXWindowDecoration decorationForStyle(unsigned styleMask) const override;
    HXPoint mouseLocation() override;
    uint32_t modifierFlags() override;
    void beep() override;
    void setCursorHidden(bool hidden) override;
    void setCursor(HXCursorType type) override;
    void setScreenSaverInhibited(bool inhibited) override;
    std::optional<std::string> clipboardText() override;
    void setClipboardText(const std::string& text) override;

    // Reads every pending SDL event into the application's queue; true when there was one.
    bool pumpEvents();
    // On X: the connections the events arrive on (none before the first window shows which SDL uses), and
    // whether events already wait in SDL's or Xlib's queues, where no poll of those connections sees them.
    std::vector<int> eventDescriptors() const;
    bool hasPendingEvents();
    // Touchpad gestures and fine scrolling from the X server's input extension (null where there is none).
    HXX11GestureSource* gestureSource() const { return _gestures.get(); }
    // The SDL window showing `window` (null when it is not on screen).
    SDL_Window* sdlWindowFor(const HXWindow& window) const;

    // Conversions between the global bottom-left space and SDL's top-left one.
    double primaryHeight();
    // The window manager's decoration of windows of a style, as last seen on one (none before).
    std::optional<HXX11FrameExtents> knownFrameExtents(unsigned styleMask) const;
    void noteFrameExtents(unsigned styleMask, const HXX11FrameExtents& extents);
    // The window manager's decoration measured from a frame of the style (whose title bar it replaces).
    static HXWindowDecoration decorationForExtents(const HXX11FrameExtents& extents, unsigned styleMask);
    void registerWindow(uint32_t id, const std::shared_ptr<HXWindow>& window);
    void unregisterWindow(uint32_t id);
    // Keeps, never to be touched again, an SDL window whose X window another program destroyed.
    void keepAbandonedWindow(SDL_Window* window, std::unique_ptr<HXSDLWindowRenderer> renderer);
    // The X window `xWindow` was destroyed by another program: its HXWindow is closed.
    void windowDestroyedOutside(unsigned long xWindow);
    // Whether the program is becoming active because the desktop gave one of its windows the keys: the
    // windows that come back with it are shown without taking them from that window.
    bool isActivatingForFocus() const { return _activatingForFocus; }
    // The X server's time of the person's latest key or button press in one of the program's windows (0
    // before the first).
    unsigned long lastPressTime() const { return _lastPressTime; }
    // The dialog the floating panels give way to now (HXApplication::dialogInFront, as last applied).
    std::shared_ptr<HXWindow> dialogAbovePanels() const { return _dialogAbovePanels.lock(); }

private:
    HXSDLWindowServer() = default;
    void handle(const SDL_Event& event);
    // The window under the pointer and where in it, for the touchpad gestures of x11_gestures.h.
    std::optional<std::pair<std::shared_ptr<HXWindow>, HXPoint>> pointerTarget() const;
    void flushPendingKey();
    // A dialog the person works in goes above the floating panels while it is up (the desktop keeps it
    // above them, and them no longer above everything); once it is gone they float again.
    void keepDialogAbovePanels();
    std::shared_ptr<HXWindow> windowForID(uint32_t id) const;
    // While a mouse button is held its events belong to the window it went down in, wherever SDL
    // reports them (a grab may give them to another window): `id`'s (x, y) made that window's.
    std::pair<uint32_t, HXPoint> pressedWindowPoint(uint32_t id, int x, int y);
    // Our front window whose client area holds the pointer as the server has it, and the pointer in it
    // (SDL's top-left client coordinates).
    std::optional<std::pair<uint32_t, HXPoint>> windowUnderPointer();
    // The X server's own report of the pointer while a button is held (SDL clamps positions to a window
    // size it may not have caught up with, and drops moves outside the window once it lost the pointer).
    void followHeldPointer(const SDL_Event& e);
    void releaseHeldPointer();
    // Window `id`'s (x, y) in screen coordinates (bottom-left origin), with the window where it is now.
    HXPoint screenPoint(uint32_t id, HXPoint at);
    // Follows the desktop moving or resizing a window.
    void windowGeometryChanged(const std::shared_ptr<HXWindow>& window, uint32_t id);
    // Notes the modifier keys an X pointer event says were held (SDL hands us each X event just before
    // the events it makes of it).
    void noteXEvent(const SDL_Event& event);
    // A drag of another program moved to (rootX, rootY), top left, over our X window `xWindow`: what a drop
    // there would do.
    unsigned externalDragMoved(unsigned long xWindow, int rootX, int rootY, const HXExternalDragItems& items);
    // The id of our window whose X window is `xWindow`, or 0.
    uint32_t windowIDForXWindow(unsigned long xWindow) const;
    // A press of `x` (an X ButtonPress) for a button we still take as held: its release never reached us.
    void pressAfterLostRelease(const XEvent& x);
    // The modifier keys held at the mouse event being handled.
    uint32_t mouseModifiers() const { return _pointerModifiers.value_or(_eventModifiers); }

    std::map<uint32_t, std::weak_ptr<HXWindow>> _windows;
    // Whether the keys are with another program's window (not with one of ours, nor with nothing).
    bool keysAreWithAnotherProgram() const;
    // The window the held mouse buttons went down in (0: none held), and how many are held.
    uint32_t _pressWindow = 0;
    // The modifier keys as of the event being read: SDL's own state is the one after every event it has
    // read, and a key let go right after a click would otherwise be taken as up at the click.
    uint32_t _eventModifiers = 0;
    // The modifier keys held at the X pointer event being read, as the server tells them (the event's own
    // state, or the keyboard's changes before it): the keys may have gone to another window, or come after
    // the press. Unknown off X, and after a key event of ours until the server tells more.
    std::optional<uint32_t> _pointerModifiers;
    std::optional<HXX11ModifierMap> _xModifierMap;
    int _buttonsHeld = 0;
    // Where the X server last reported the pointer with a button or a move (root coordinates, top left),
    // and whether we hold the pointer ourselves after the press's own hold on it ended early.
    std::optional<std::pair<int, int>> _serverPointer;
    bool _pointerGrabbed = false;
    // SDL's buttons (SDL_BUTTON masks) held as the events we handled say, and the button whose press we
    // posted ourselves (SDL drops a press of a button it takes as held).
    uint32_t _heldButtons = 0;
    uint8_t _postedPress = 0;
    // The window manager's decoration by window style (decorationStyle), as seen or asked for.
    mutable std::map<unsigned, HXX11FrameExtents> _extentsByStyle;
    mutable std::set<unsigned> _probedStyles;
    uint64_t _hook = 0;
    void* _xDisplay = nullptr; // SDL's Display*, once a window showed it
    std::shared_ptr<HXTimer> _screenSaverTickle;
    std::optional<HXEvent> _pendingKey;
    // The event handled last was a key press: text input that follows is that key's, sent or dropped
    // with it; text after anything else came from the input method alone (a dead key and a letter, a
    // compose sequence, a key SDL knows no scan code of).
    bool _afterKeyDown = false;
    // The modifier keys as of the event being handled: SDL's own state is already that of the last event
    // it read, which may come after this one (a Shift let go just after a drag).
    uint16_t _modifiers = 0;
    // What SDL hands over of a drop from a source that ignores our drop target: files, or text.
    std::vector<std::string> _droppedFiles;
    std::string _droppedText;
    // On X: the drags of other programs over our windows.
    std::unique_ptr<HXX11DropTarget> _dropTarget;
    int _beeps = 0;
    // The system cursors shown so far, by HXCursorType; freed with the server.
    std::map<int, SDL_Cursor*> _cursors;
    // On X: touchpad gestures and fine scrolling from the input extension (null where it is too old).
    std::unique_ptr<HXX11GestureSource> _gestures;
    std::vector<std::pair<SDL_Window*, std::unique_ptr<HXSDLWindowRenderer>>> _abandoned;
    bool _activatingForFocus = false;
    unsigned long _lastPressTime = 0;
    std::weak_ptr<HXWindow> _dialogAbovePanels;
};
