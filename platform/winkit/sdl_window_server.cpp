#include "platform/winkit/sdl_window_server.h"

#include "platform/basekit/error.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/timer.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_key.h"
#include "platform/winkit/sdl_window_renderer.h"
#include "platform/winkit/sdl_window_shape.h"
#include "platform/winkit/window.h"
#include "platform/winkit/x11_drop_target.h"
#include "platform/winkit/x11_error_handling.h"
#include "platform/winkit/x11_gestures.h"
#include "platform/winkit/x11_window.h"

#include <SDL.h>
#include <SDL_shape.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace {

bool becomesKeyOnlyIfNeeded(const HXWindow& window)
{
    auto* panel = dynamic_cast<const HXPanel*>(&window);
    return panel && panel->becomesKeyOnlyIfNeeded();
}

// From SDL's client coordinates (top left) to the window's base coordinates (bottom left).
HXPoint basePoint(const std::shared_ptr<HXWindow>& w, int x, int y)
{
    double clientHeight = w->frame().size.height - ((w->styleMask() & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0);
    return { double(x), clientHeight - y };
}

// Tells the window manager to keep an X window above others or not (_NET_WM_STATE_ABOVE): a message to the
// root window once the window is mapped, its state property before. SDL does not do it for full-screen
// windows. False where the window is not on X.
bool setKeptAbove(SDL_Window* sdl, bool above)
{
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    Window window = info.info.x11.window;
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom aboveAtom = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN)) {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = above ? 1 : 0; // add, remove
        e.xclient.data.l[1] = long(aboveAtom);
        e.xclient.data.l[3] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    } else {
        std::vector<Atom> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            for (unsigned long i = 0; i < count; ++i)
                if (reinterpret_cast<Atom*>(data)[i] != aboveAtom)
                    atoms.push_back(reinterpret_cast<Atom*>(data)[i]);
        }
        if (data)
            XFree(data);
        if (above)
            atoms.push_back(aboveAtom);
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    }
    XFlush(display);
    return true;
}

uint32_t flagsFromSDL(SDL_Keymod mod)
{
    uint32_t flags = 0;
    if (mod & KMOD_SHIFT)
        flags |= HXShiftKeyMask;
    if (mod & KMOD_CTRL)
        flags |= HXCommandKeyMask;
    if (mod & KMOD_ALT)
        flags |= HXAlternateKeyMask;
    if (mod & KMOD_GUI)
        flags |= HXControlKeyMask;
    if (mod & KMOD_CAPS)
        flags |= HXAlphaShiftKeyMask;
    return flags;
}

uint16_t keyCodeFromScancode(SDL_Scancode s)
{
    switch (s) {
    case SDL_SCANCODE_A: return HXKeyCodeA;
    case SDL_SCANCODE_RETURN: return HXKeyCodeReturn;
    case SDL_SCANCODE_TAB: return HXKeyCodeTab;
    case SDL_SCANCODE_SPACE: return HXKeyCodeSpace;
    case SDL_SCANCODE_BACKSPACE: return HXKeyCodeDelete;
    case SDL_SCANCODE_ESCAPE: return HXKeyCodeEscape;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return HXKeyCodeCommand;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return HXKeyCodeShift;
    case SDL_SCANCODE_CAPSLOCK: return HXKeyCodeCapsLock;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return HXKeyCodeOption;
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI: return HXKeyCodeControl;
    case SDL_SCANCODE_KP_ENTER: return HXKeyCodeKeypadEnter;
    case SDL_SCANCODE_HOME: return HXKeyCodeHome;
    case SDL_SCANCODE_PAGEUP: return HXKeyCodePageUp;
    case SDL_SCANCODE_DELETE: return HXKeyCodeForwardDelete;
    case SDL_SCANCODE_END: return HXKeyCodeEnd;
    case SDL_SCANCODE_PAGEDOWN: return HXKeyCodePageDown;
    case SDL_SCANCODE_LEFT: return HXKeyCodeLeftArrow;
    case SDL_SCANCODE_RIGHT: return HXKeyCodeRightArrow;
    case SDL_SCANCODE_DOWN: return HXKeyCodeDownArrow;
    case SDL_SCANCODE_UP: return HXKeyCodeUpArrow;
    default: return HXKeyCodeUnknown;
    }
}

// The characters a key gives before any text input is known.
std::string charactersForKey(const SDL_Keysym& key, bool shift)
{
    switch (key.sym) {
    case SDLK_UP: return HXStringFromCharacter(HXUpArrowFunctionKey);
    case SDLK_DOWN: return HXStringFromCharacter(HXDownArrowFunctionKey);
    case SDLK_LEFT: return HXStringFromCharacter(HXLeftArrowFunctionKey);
    case SDLK_RIGHT: return HXStringFromCharacter(HXRightArrowFunctionKey);
    case SDLK_HOME: return HXStringFromCharacter(HXHomeFunctionKey);
    case SDLK_END: return HXStringFromCharacter(HXEndFunctionKey);
    case SDLK_PAGEUP: return HXStringFromCharacter(HXPageUpFunctionKey);
    case SDLK_PAGEDOWN: return HXStringFromCharacter(HXPageDownFunctionKey);
    case SDLK_DELETE: return HXStringFromCharacter(HXDeleteFunctionKey);
    case SDLK_APPLICATION:
    case SDLK_MENU:
        return HXStringFromCharacter(HXMenuFunctionKey);
    // With Num Lock off the keypad's decimal point is its Delete key.
    case SDLK_KP_PERIOD:
        if (!(key.mod & KMOD_NUM))
            return HXStringFromCharacter(HXDeleteFunctionKey);
        break;
    case SDLK_BACKSPACE: return std::string(1, HXBackspaceCharacter);
    case SDLK_TAB: return std::string(1, shift ? HXBackTabCharacter : HXTabCharacter);
    case SDLK_RETURN: return std::string(1, HXCarriageReturnCharacter);
    case SDLK_KP_ENTER: return std::string(1, HXEnterCharacter);
    case SDLK_ESCAPE: return std::string(1, HXEscapeCharacter);
    default: break;
    }
    if (key.sym >= SDLK_F1 && key.sym <= SDLK_F12)
        return HXStringFromCharacter(char32_t(HXF1FunctionKey + (key.sym - SDLK_F1)));
    if (key.sym >= 32 && key.sym < 127) {
        char c = char(key.sym);
        if (shift && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        return std::string(1, c);
    }
    return {};
}

class SDLPlatformWindow : public HXPlatformWindow {
public:
    SDLPlatformWindow(HXSDLWindowServer& server, HXWindow& window)
        : _server(server)
        , _window(window)
    {
        HXRect client = clientRect();
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (!(window.styleMask() & HXTitledWindowMask))
            flags |= SDL_WINDOW_BORDERLESS;
        if (window.styleMask() & HXResizableWindowMask)
            flags |= SDL_WINDOW_RESIZABLE;
        if (window.level() >= HXPopUpMenuWindowLevel)
            flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
        else if (wantsKeptAbove())
            flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        // Full screen from the start: the window manager reads it with the window's first hints.
        if (window.isFullScreen())
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // A window with a shape is made shapeable; where the display cannot shape windows it is an
        // ordinary one whose pixels outside the shape are transparent.
        if (window.windowShape())
            _sdl = HXSDLCreateShapedWindow(window.title(), int(std::lround(client.origin.x)),
                int(std::lround(_server.primaryHeight() - HXMaxY(client))),
                std::max(1, int(std::lround(client.size.width))), std::max(1, int(std::lround(client.size.height))),
                flags);
        // Other windows are shown through SDL's renderer, on the GPU where there is one.
        const bool renders = !window.windowShape();
        if (renders && !HXSDLWindowRenderer::rendersInSoftware())
            flags |= SDL_WINDOW_OPENGL;
        if (!_sdl)
            _sdl = SDL_CreateWindow(window.title().c_str(), int(std::lround(client.origin.x)),
                int(std::lround(_server.primaryHeight() - HXMaxY(client))),
                std::max(1, int(std::lround(client.size.width))), std::max(1, int(std::lround(client.size.height))),
                flags);
        if (!_sdl) {
            HXLog(std::string("SDL: cannot create a window: ") + SDL_GetError());
            return;
        }
        _titleShown.clear(); // a new X window has SDL's garbled title until it is written again
        _declaredDialog = false;
        _server.registerWindow(SDL_GetWindowID(_sdl), std::static_pointer_cast<HXWindow>(window.shared_from_this()));
        if (renders)
            _renderer = HXSDLWindowRenderer::create(_sdl);
        update();
        applyShape();
    }

    // Its X window was destroyed by another program: SDL must not touch it again (hiding or destroying
    // it waits for an answer about a window that is gone), so it is handed to the server to keep, and
    // the HXWindow is closed on a later turn, as its close box would close it.
    void abandon()
    {
        if (!_sdl)
            return;
        HXLog("The window \u201c" + _window.title() + "\u201d was destroyed by another program; it is closed.");
        handOverToServer();
        std::weak_ptr<HXWindow> later = std::static_pointer_cast<HXWindow>(_window.shared_from_this());
        HXRunLoop::main().perform([later] {
            if (auto window = later.lock())
                window->platformWindowDestroyedOutside();
        });
    }
    // Before SDL shows, hides or destroys the window: false (and the window abandoned) when it is gone.
    bool stillThere()
    {
        if (_sdl && HXX11ErrorHandling::isWindowGone(_sdl))
            abandon();
        return _sdl != nullptr;
    }

    void handOverToServer()
    {
        _server.unregisterWindow(SDL_GetWindowID(_sdl));
        _server.keepAbandonedWindow(_sdl, std::move(_renderer));
        _sdl = nullptr;
        _heldAbove = nullptr;
    }

    ~SDLPlatformWindow() override
    {
        if (_sdl && HXX11ErrorHandling::isWindowGone(_sdl))
            handOverToServer();
        _renderer.reset();
        if (_sdl) {
            _server.unregisterWindow(SDL_GetWindowID(_sdl));
            SDL_DestroyWindow(_sdl);
        }
    }

    // The client area (menu bar and content) in screen coordinates: the frame less the title bar, which
    // the desktop draws.
    HXRect clientRect() const
    {
        HXRect frame = _window.frame();
        double title = (_window.styleMask() & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0;
        return { frame.origin, { frame.size.width, std::max(1.0, frame.size.height - title) } };
    }

    // SDL writes the title again on every call, and on X in the locale's encoding alone: the title goes
    // out once per change, and on X as the window manager reads UTF-8.
    void showTitle()
    {
        const std::string& shown = _window.shownTitle();
        if (shown == _titleShown)
            return;
        // A name in another encoding (a file name's bytes) is shown with U+FFFD for what is no UTF-8.
        const std::string title = HXString::utf8ByReplacingInvalidSequences(shown);
        SDL_SetWindowTitle(_sdl, title.c_str());
        if (auto x11 = HXX11Window::forSDLWindow(_sdl))
            x11->setTitle(title);
        _titleShown = shown;
    }

    void update() override
    {
        if (!_sdl)
            return;
        showTitle();
        holdAbove(_window.sheetParent());
        declareDialog();
        HXRect client = clientRect();
        int x = int(std::lround(client.origin.x));
        int y = int(std::lround(_server.primaryHeight() - HXMaxY(client)));
        int w = std::max(1, int(std::lround(client.size.width)));
        int h = std::max(1, int(std::lround(client.size.height)));
        int cx, cy, cw, ch;
        SDL_GetWindowPosition(_sdl, &cx, &cy);
        SDL_GetWindowSize(_sdl, &cw, &ch);
        // The window manager's frame stops at the window's smallest size (never above the size it is
        // given now, which SDL would otherwise grow the window to behind the HXWindow's back).
        // A window the person may not resize is held at its size (the window manager then offers no
        // maximize button and no resizing edges); the program still sizes it.
        double title = (_window.styleMask() & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0;
        const bool fixedSize = !(_window.styleMask() & HXResizableWindowMask);
        int minWidth = fixedSize ? w : std::clamp(int(std::lround(_window.minSize().width)), 1, w);
        int minHeight = fixedSize ? h : std::clamp(int(std::lround(_window.minSize().height - title)), 1, h);
        if (minWidth != _minShownWidth || minHeight != _minShownHeight) {
            // On X the hint alone: SDL's call moves the window by its decoration and raises it, over the
            // window the person is working in (a window whose movie lost its picture gets smaller while
            // its properties are in front).
            if (auto x11 = HXX11Window::forSDLWindow(_sdl))
                x11->setMinimumSize(minWidth, minHeight);
            else
                SDL_SetWindowMinimumSize(_sdl, minWidth, minHeight);
            _minShownWidth = minWidth;
            _minShownHeight = minHeight;
        }
        _applying = true;
        if (cw != w || ch != h) {
            SDL_SetWindowSize(_sdl, w, h);
            noteAskedSize(w, h);
        }
        bool resized = cw != w || ch != h;
        // A window that is not shown is put in place when it is (placeForShowing).
        if (isShown() && (cx != x || cy != y)) {
            SDL_SetWindowPosition(_sdl, x, y);
            if (_placing)
                _placing->x = x, _placing->y = y;
        }
        _applying = false;
        SDL_SetWindowOpacity(_sdl, float(_window.alphaValue()));
        applyKeptAbove();
        const bool resizable = _window.styleMask() & HXResizableWindowMask;
        if (resizable != bool(SDL_GetWindowFlags(_sdl) & SDL_WINDOW_RESIZABLE)) {
            SDL_SetWindowResizable(_sdl, resizable ? SDL_TRUE : SDL_FALSE);
            // SDL wrote the size hints anew, without the smallest size: it is given again next time.
            _minShownWidth = _minShownHeight = -1;
        }
        if (resized && _window.windowShape())
            applyShape();
    }

    // A sheet is a dialog of its window: the desktop keeps it over that window and moves it with it.
    void holdAbove(const std::shared_ptr<HXWindow>& parent)
    {
        auto* platform = parent ? dynamic_cast<SDLPlatformWindow*>(parent->platformWindow()) : nullptr;
        SDL_Window* above = platform ? platform->_sdl : nullptr;
        if (!above || above == _heldAbove)
            return;
        SDL_SetWindowModalFor(_sdl, above);
        _heldAbove = above;
    }

    // A window run modally (an alert, a file panel that is not a sheet) is told to the window manager as
    // a dialog, once per X window, and held above the program's window in front when it first shows (a
    // sheet above its own window): the person cannot minimise what the whole program waits on.
    void declareDialog()
    {
        if (_declaredDialog || !_window.isModalPanel() || !_sdl)
            return;
        auto x11 = HXX11Window::forSDLWindow(_sdl);
        if (!x11)
            return;
        x11->declareDialog(_window.styleMask() & HXResizableWindowMask);
        _declaredDialog = true;
        if (_window.sheetParent() || !HXApplication::hasSharedApplication())
            return;
        auto app = HXApplication::sharedApplication();
        std::shared_ptr<HXWindow> owner;
        for (auto candidate : { app->keyWindow(), app->mainWindow() })
            if (candidate && candidate.get() != &_window && candidate->isVisible()
                && !candidate->isModalPanel()) {
                owner = candidate;
                break;
            }
        if (!owner)
            for (const auto& candidate : app->orderedWindows())
                if (candidate.get() != &_window && candidate->isVisible() && !candidate->isModalPanel()
                    && (candidate->styleMask() & HXTitledWindowMask)) {
                    owner = candidate;
                    break;
                }
        holdAbove(owner);
    }

    void setShape(const std::optional<HXRegion>& shape) override
    {
        (void)shape;
        applyShape();
    }

    // Cuts the window to the HXWindow's shape (a window without one keeps the last shape it had: only
    // skinned windows are shaped, and they always have one).
    void applyShape()
    {
        const auto& shape = _window.windowShape();
        if (!_sdl || !shape)
            return;
        int w, h;
        SDL_GetWindowSize(_sdl, &w, &h);
        bool first = !_shaped;
        _shaped = HXSDLSetWindowShape(_sdl, *shape, w, h) || _shaped;
        // The first shape puts the window where it was created; put it where it belongs.
        if (first && _shaped)
            update();
    }

    void setVisible(bool visible) override
    {
        if (!stillThere())
            return;
        if (visible) {
            if (!isShown()) {
                // Its kind goes to the window manager with the window's first hints.
                declareDialog();
                placeForShowing();
            }
            // A panel that becomes key only if needed comes up beside the window the person types at,
            // which keeps the keys; so do the windows that come back when the program is activated.
            bool withKeys = _window.canBecomeKeyWindow() && !_server.isActivatingForFocus()
                && (!becomesKeyOnlyIfNeeded(_window) || _window.isKeyWindow());
            if (!withKeys)
                if (auto x11 = HXX11Window::forSDLWindow(_sdl))
                    x11->showWithoutFocus();
            // The window manager forgets a window's place above the others when it leaves the screen.
            if (wantsKeptAbove() && !_window.isFullScreen())
                setKeptAbove(_sdl, true);
            SDL_ShowWindow(_sdl);
            if (withKeys)
                SDL_RaiseWindow(_sdl);
        } else {
            SDL_HideWindow(_sdl);
        }
    }

    void orderFront() override
    {
        if (_sdl && !isBeingClicked())
            SDL_RaiseWindow(_sdl);
    }

    void takeKeys() override
    {
        // SDL asks with the time of the window's own last press: one shown again after a while (the
        // player window when a presentation ends) is refused the focus, which then goes nowhere.
        if (!_sdl || isBeingClicked() || _server.lastPressTime() == 0)
            return;
        if (auto x11 = HXX11Window::forSDLWindow(_sdl))
            x11->requestFocus(_server.lastPressTime());
    }

    // The window is brought forward for a press of the mouse in it, which the window manager that
    // decorates it has already acted on, at the press: asked again when the program reads the press (late,
    // on a busy machine), it would take the focus back from a window activated since.
    bool isBeingClicked() const
    {
        const HXEvent* event
            = HXApplication::hasSharedApplication() ? HXApplication::sharedApplication()->currentEvent() : nullptr;
        if (!event || event->windowNumber() != _window.windowNumber()
            || (event->type() != HXLeftMouseDown && event->type() != HXRightMouseDown
                && event->type() != HXOtherMouseDown))
            return false;
        auto x11 = HXX11Window::forSDLWindow(_sdl);
        return x11 && isManagedPlacement() && x11->frameExtents().has_value();
    }

    std::optional<HXVideoLayerSupport> videoLayerSupport() const override
    {
        if (!_renderer || _window.windowShape())
            return std::nullopt;
        return _renderer->support();
    }

    void presentLayers(cairo_surface_t* surface, const std::vector<HXPixelRect>& damage,
        const std::vector<HXPlacedVideoLayer>& layers) override
    {
        if (_renderer)
            _renderer->present(surface, damage, layers);
        else
            present(surface);
    }

    void present(cairo_surface_t* surface) override
    {
        if (!_sdl || !surface)
            return;
        cairo_surface_flush(surface);
        if (_renderer) {
            // A window that took a shape after it was made keeps its renderer.
            _renderer->present(surface,
                { { 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface) } }, {});
            return;
        }
        SDL_Surface* target = SDL_GetWindowSurface(_sdl);
        if (!target)
            return;
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface),
            cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), 32,
            cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
        if (!source)
            return;
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(source, nullptr, target, nullptr);
        if (_window.windowShape() && !SDL_IsShapedWindow(_sdl))
            HXSDLClearOutsideShape(target, *_window.windowShape());
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(_sdl);
    }

    void miniaturize() override
    {
        if (_sdl)
            SDL_MinimizeWindow(_sdl);
    }

    void deminiaturize() override
    {
        if (stillThere())
            SDL_RestoreWindow(_sdl);
    }

    void setFullScreen(bool fullScreen, const std::optional<HXScreen>& screen) override
    {
        if (!stillThere())
            return;
        if (fullScreen && screen) {
            int index = int(screen->screenNumber()) - 1;
            SDL_Rect bounds{};
            if (SDL_GetDisplayBounds(index, &bounds) == 0)
                SDL_SetWindowPosition(_sdl, bounds.x, bounds.y);
        }
        SDL_SetWindowFullscreen(_sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        syncKeptAbove();
    }

    // Whether the window manager keeps the window above the ordinary ones: floating panels, alerts and the
    // dialog the person works in. The floating panels give way to that dialog while it is up, so that
    // none of them covers its controls; alerts and the levels above stay where they are.
    bool wantsKeptAbove() const
    {
        const int level = _window.level();
        if (level >= HXPopUpMenuWindowLevel)
            return false;
        auto dialog = _server.dialogAbovePanels();
        if (dialog.get() == &_window)
            return true;
        return level >= HXFloatingWindowLevel && (!dialog || level >= HXModalPanelWindowLevel);
    }

    // Tells SDL and the window manager whether the window is kept above the others now.
    void applyKeptAbove()
    {
        if (!_sdl)
            return;
        bool above = wantsKeptAbove() || _window.level() >= HXPopUpMenuWindowLevel;
        SDL_SetWindowAlwaysOnTop(_sdl, above ? SDL_TRUE : SDL_FALSE);
        syncKeptAbove();
    }

    // SDL leaves a full-screen window's keep-above state alone: we tell the window manager ourselves while
    // the window is full screen, and hand back to SDL's state when it is not.
    void syncKeptAbove()
    {
        Uint32 flags = SDL_GetWindowFlags(_sdl);
        bool want = wantsKeptAbove();
        if (flags & SDL_WINDOW_FULLSCREEN) {
            bool told = _toldAbove.value_or((flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0);
            if (told != want && setKeptAbove(_sdl, want))
                _toldAbove = want;
        } else if (_toldAbove) {
            bool sdlAbove = (flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
            if (*_toldAbove != sdlAbove)
                setKeptAbove(_sdl, sdlAbove);
            _toldAbove.reset();
        }
    }

    bool isApplying() const { return _applying; }

    // The server told the window's size (its ConfigureNotify): whether it is one we asked for before the
    // last we asked for, told late (a window resized step by step, a grow box dragged on a busy machine).
    // The desktop's own sizes, and the last one asked for, are the window's.
    void noteToldSize(int w, int h)
    {
        // Sizes the server never told back (the window manager changed them) are forgotten in time.
        const HXTimeInterval now = HXRunLoop::main().now();
        while (!_askedSizes.empty() && _askedSizes.front().until < now)
            _askedSizes.pop_front();
        auto it = std::find_if(_askedSizes.begin(), _askedSizes.end(),
            [&](const AskedSize& asked) { return asked.width == w && asked.height == h; });
        // Not asked for (or told again, as window managers do): the desktop's.
        _toldSizeOutdated = it != _askedSizes.end() && std::next(it) != _askedSizes.end();
        if (it != _askedSizes.end())
            _askedSizes.erase(_askedSizes.begin(), std::next(it));
    }
    // SDL's size of the window is the outdated one the server told last: the window's own stands.
    bool toldSizeIsOutdated() const { return _toldSizeOutdated; }

    bool isShown() const { return _sdl && !(SDL_GetWindowFlags(_sdl) & SDL_WINDOW_HIDDEN); }

    // Where the inside of the window goes on screen (SDL's top-left space).
    std::pair<int, int> wantedPosition() const
    {
        HXRect client = clientRect();
        return { int(std::lround(client.origin.x)), int(std::lround(_server.primaryHeight() - HXMaxY(client))) };
    }

    // The window manager decorates and places this window (not a pop-up menu, not full screen).
    bool isManagedPlacement() const
    {
        return _window.level() < HXPopUpMenuWindowLevel && !_window.isFullScreen()
            && !(SDL_GetWindowFlags(_sdl) & SDL_WINDOW_FULLSCREEN);
    }

    // The window manager puts a window it maps with its decoration where the window was: the window goes
    // that far up and left first, so that its inside lands where its frame says. What the decoration is
    // comes from the window manager before the window shows; where it does not tell, the correction after
    // mapping (placementAccepts) puts the window right.
    void placeForShowing()
    {
        auto [x, y] = wantedPosition();
        auto x11 = HXX11Window::forSDLWindow(_sdl);
        if (!x11 || !isManagedPlacement()) {
            _applying = true;
            SDL_SetWindowPosition(_sdl, x, y);
            _applying = false;
            return;
        }
        if (!_extents)
            _extents = _server.knownFrameExtents(_window.styleMask());
        if (!_extents)
            _extents = x11->requestFrameExtents(0.2);
        if (_extents)
            _server.noteFrameExtents(_window.styleMask(), *_extents);
        HXX11FrameExtents e = _extents.value_or(HXX11FrameExtents {});
        x11->moveTo(x - e.left, y - e.top);
        _placing = Placing { x, y, x - e.left, y - e.top, HXRunLoop::main().now() + 1.0, 0 };
    }

    // A move the desktop reports for the shown window: false when it is not the window's own (the window
    // manager placing a window it just mapped somewhere else than asked); the window is then moved back
    // where its frame says, up to twice.
    bool placementAccepts(int x, int y)
    {
        if (isShown() && isManagedPlacement()) {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (SDL_GetWindowBordersSize(_sdl, &top, &left, &bottom, &right) == 0 && (top || left || bottom || right)) {
                _extents = HXX11FrameExtents { left, right, top, bottom };
                _server.noteFrameExtents(_window.styleMask(), *_extents);
            }
        }
        if (!_placing)
            return true;
        if (x == _placing->x && y == _placing->y) {
            _placing.reset();
            return false;
        }
        if (HXRunLoop::main().now() > _placing->until) {
            _placing.reset();
            return true;
        }
        if (x == _placing->shownX && y == _placing->shownY)
            return false;  // our own move before the window showed, told late
        if (_placing->corrections >= 2) {
            _placing.reset();
            return true;
        }
        ++_placing->corrections;
        _applying = true;
        SDL_SetWindowPosition(_sdl, _placing->x, _placing->y);
        _applying = false;
        return false;
    }

    HXWindowDecoration decoration() const override
    {
        if (!_sdl || !isManagedPlacement())
            return {};
        if (!_extents)
            return _server.decorationForStyle(_window.styleMask());
        return HXSDLWindowServer::decorationForExtents(*_extents, _window.styleMask());
    }

private:
    void noteAskedSize(int w, int h)
    {
        _askedSizes.push_back({ w, h, HXRunLoop::main().now() + 5.0 });
        if (_askedSizes.size() > 64)
            _askedSizes.pop_front();
    }

    struct AskedSize {
        int width = 0;
        int height = 0;
        HXTimeInterval until = 0;
    };

    // A window being put in place after it was mapped: where its inside belongs, and where it went
    // before it was shown.
    struct Placing {
        int x = 0;
        int y = 0;
        int shownX = 0;
        int shownY = 0;
        HXTimeInterval until = 0;
        int corrections = 0;
    };

    HXSDLWindowServer& _server;
    HXWindow& _window;
    SDL_Window* _sdl = nullptr;
    std::string _titleShown;
    SDL_Window* _heldAbove = nullptr; // the window this one is a dialog of
    int _minShownWidth = 1, _minShownHeight = 1; // the smallest size the window manager was told
    std::unique_ptr<HXSDLWindowRenderer> _renderer;
    bool _applying = false;
    // The sizes asked of the server that it has not told back yet, oldest first.
    std::deque<AskedSize> _askedSizes;
    bool _toldSizeOutdated = false;
    bool _declaredDialog = false; // the X window is declared a dialog
    bool _shaped = false;
    // The keep-above state we told the window manager for a full-screen window (none: SDL's holds).
    std::optional<bool> _toldAbove;
    // The decoration the window manager gives this window, once known.
    std::optional<HXX11FrameExtents> _extents;
    std::optional<Placing> _placing;
};

}  // namespace

std::shared_ptr<HXSDLWindowServer> HXSDLWindowServer::create()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return nullptr;
    // Only the display asked for: SDL would otherwise fall back to drawing off screen when it cannot reach it
    // (a server that is resetting, say), and the program would run with windows no one sees.
    std::string drivers = std::string(x11 && *x11 ? "x11" : "") + (x11 && *x11 && wayland && *wayland ? "," : "")
        + (wayland && *wayland ? "wayland" : "");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Clicks count as double clicks within the desktop's interval, as the toolkit's delayed clicks wait.
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME,
        std::to_string(int(std::lround(HXEvent::doubleClickInterval() * 1000))).c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        HXLog(std::string("SDL: no video: ") + SDL_GetError());
        return nullptr;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
    auto server = std::shared_ptr<HXSDLWindowServer>(new HXSDLWindowServer);
    std::weak_ptr<HXSDLWindowServer> weak = server;
    // SDL has no descriptor of its own to wait on: off X (and on X until the display's connection is known)
    // it is polled every few milliseconds while the loop sleeps.
    server->_hook = HXRunLoop::main().addEventHook(
        [weak] {
            auto self = weak.lock();
            return self && self->pumpEvents();
        },
        0.005);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
        // On X the loop sleeps on the display's connections until the server sends something.
        HXRunLoop::main().setEventHookWait(
            server->_hook,
            [weak] {
                auto self = weak.lock();
                return self ? self->eventDescriptors() : std::vector<int> {};
            },
            [weak] {
                auto self = weak.lock();
                return self && self->hasPendingEvents();
            });
        // After SDL's own: an X error is logged and lived with, a lost display ends the program.
        HXX11ErrorHandling::install();
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // to hear of windows destroyed by others
        HXX11DropTarget::Handlers drops;
        drops.moved
            = [weak](unsigned long xWindow, int x, int y, const HXExternalDragItems& items) -> unsigned {
            auto self = weak.lock();
            return self ? self->externalDragMoved(xWindow, x, y, items) : HXDragOperationNone;
        };
        drops.exited = [] {
            if (HXApplication::hasSharedApplication())
                HXApplication::sharedApplication()->externalDragExited();
        };
        drops.dropped = [] {
            // The source has its answer; what the drop opens (an alert, say) comes after it.
            HXRunLoop::main().perform([] {
                if (HXApplication::hasSharedApplication())
                    HXApplication::sharedApplication()->externalDragDropped();
            });
        };
        server->_dropTarget = HXX11DropTarget::start(std::move(drops));
        server->_gestures = HXX11GestureSource::start(
            [weak]() -> std::optional<HXX11GestureTranslator::Target> {
                auto self = weak.lock();
                auto target = self ? self->pointerTarget() : std::nullopt;
                if (!target)
                    return std::nullopt;
                return HXX11GestureTranslator::Target { target->first->windowNumber(), target->second };
            },
            [](const HXEvent& event) {
                if (HXApplication::hasSharedApplication())
                    HXApplication::sharedApplication()->postEvent(event, false);
            });
    }
    return server;
}

HXSDLWindowServer::~HXSDLWindowServer()
{
    HXRunLoop::main().cancelPerformRequests(this);
    if (_screenSaverTickle)
        _screenSaverTickle->invalidate();
    _gestures.reset();
    if (_hook)
        HXRunLoop::main().removeSource(_hook);
    for (auto& [type, cursor] : _cursors)
        if (cursor)
            SDL_FreeCursor(cursor);
    // SDL would destroy the windows others destroyed, and wait for them: the process ends without that.
    if (_abandoned.empty())
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void HXSDLWindowServer::keepAbandonedWindow(SDL_Window* window, std::unique_ptr<HXSDLWindowRenderer> renderer)
{
    _abandoned.emplace_back(window, std::move(renderer));
}

uint32_t HXSDLWindowServer::windowIDForXWindow(unsigned long xWindow) const
{
    for (auto& [id, weak] : _windows) {
        SDL_SysWMinfo info {};
        SDL_VERSION(&info.version);
        if (!weak.expired() && SDL_GetWindowWMInfo(SDL_GetWindowFromID(id), &info)
            && info.subsystem == SDL_SYSWM_X11 && info.info.x11.window == xWindow)
            return id;
    }
    return 0;
}

void HXSDLWindowServer::windowDestroyedOutside(unsigned long xWindow)
{
    auto w = windowForID(windowIDForXWindow(xWindow));
    if (auto* platform = w ? dynamic_cast<SDLPlatformWindow*>(w->platformWindow()) : nullptr)
        platform->abandon();
}

double HXSDLWindowServer::primaryHeight()
{
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return 0;
    return bounds.y + bounds.h;
}

std::vector<HXScreen> HXSDLWindowServer::screens()
{
    std::vector<HXScreen> result;
    double top = primaryHeight();
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds{}, usable{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        if (SDL_GetDisplayUsableBounds(i, &usable) != 0)
            usable = bounds;
        auto flip = [top](const SDL_Rect& r) {
            return HXMakeRect(r.x, top - (r.y + r.h), r.w, r.h);
        };
        SDL_DisplayMode mode{};
        int bits = 24;
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0)
            bits = SDL_BITSPERPIXEL(mode.format);
        result.emplace_back(uint32_t(i + 1), flip(bounds), flip(usable), bits);
    }
    return result;
}

std::unique_ptr<HXPlatformWindow> HXSDLWindowServer::createWindow(HXWindow& window)
{
    return std::make_unique<SDLPlatformWindow>(*this, window);
}

namespace {
// Window managers decorate by whether a window has a title bar and whether it can be resized.
unsigned decorationStyle(unsigned styleMask) { return styleMask & (HXTitledWindowMask | HXResizableWindowMask); }
}  // namespace

std::optional<HXX11FrameExtents> HXSDLWindowServer::knownFrameExtents(unsigned styleMask) const
{
    auto it = _extentsByStyle.find(decorationStyle(styleMask));
    if (it == _extentsByStyle.end())
        return std::nullopt;
    return it->second;
}

void HXSDLWindowServer::noteFrameExtents(unsigned styleMask, const HXX11FrameExtents& extents)
{
    _extentsByStyle[decorationStyle(styleMask)] = extents;
}

HXWindowDecoration HXSDLWindowServer::decorationForExtents(const HXX11FrameExtents& extents, unsigned styleMask)
{
    double title = (styleMask & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0;
    return { double(extents.left), extents.top - title, double(extents.right), double(extents.bottom) };
}

HXWindowDecoration HXSDLWindowServer::decorationForStyle(unsigned styleMask) const
{
    unsigned style = decorationStyle(styleMask);
    if (!(style & HXTitledWindowMask))
        return {};
    // Windows are sized before they are first shown: a hidden window of the style asks the window manager
    // once what it would draw round it.
    if (!_extentsByStyle.count(style) && !_probedStyles.count(style)) {
        _probedStyles.insert(style);
        Uint32 flags = SDL_WINDOW_HIDDEN | ((style & HXResizableWindowMask) ? SDL_WINDOW_RESIZABLE : 0);
        if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 100, 100, flags)) {
            auto x11 = HXX11Window::forSDLWindow(probe);
            if (auto extents = x11 ? x11->requestFrameExtents(0.2) : std::nullopt)
                _extentsByStyle[style] = *extents;
            SDL_DestroyWindow(probe);
        }
    }
    auto known = knownFrameExtents(styleMask);
    return known ? decorationForExtents(*known, styleMask) : HXWindowDecoration {};
}

HXPoint HXSDLWindowServer::mouseLocation()
{
    int x = 0, y = 0;
    // SDL keeps the pointer it saw last until the input extension reports a move, and a pointer warped
    // by another program (or moved while a grab holds it) is not reported: ask the server.
    for (auto& [id, weak] : _windows) {
        if (auto x11 = HXX11Window::forSDLWindow(SDL_GetWindowFromID(id))) {
            if (auto pointer = x11->pointerLocation())
                return { double(pointer->first), primaryHeight() - pointer->second };
            break;
        }
    }
    SDL_GetGlobalMouseState(&x, &y);
    return { double(x), primaryHeight() - y };
}

uint32_t HXSDLWindowServer::modifierFlags()
{
    return flagsFromSDL(SDL_Keymod(_modifiers));
}

void HXSDLWindowServer::beep()
{
    ++_beeps;
    // SDL has no bell: ring the X server's through any of our windows.
    for (auto& [id, weak] : _windows) {
        SDL_Window* sdl = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info{};
        SDL_VERSION(&info.version);
        if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
            XBell(info.info.x11.display, 0);
            XFlush(info.info.x11.display);
            return;
        }
    }
}

void HXSDLWindowServer::setCursorHidden(bool hidden) { SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE); }

void HXSDLWindowServer::setCursor(HXCursorType type)
{
    SDL_Cursor*& cursor = _cursors[int(type)];
    if (!cursor)
        cursor = SDL_CreateSystemCursor(
            type == HXCursorType::IBeam ? SDL_SYSTEM_CURSOR_IBEAM : SDL_SYSTEM_CURSOR_ARROW);
    if (cursor)
        SDL_SetCursor(cursor);
}

void HXSDLWindowServer::setScreenSaverInhibited(bool inhibited)
{
    if (_screenSaverTickle)
        _screenSaverTickle->invalidate();
    _screenSaverTickle.reset();
    if (!inhibited) {
        SDL_EnableScreenSaver();
        return;
    }
    SDL_DisableScreenSaver();
    // SDL tells the desktop the screen is in use while it reads events, every half minute at most; a loop
    // that sleeps until something happens would let it lapse in front of a still picture.
    _screenSaverTickle
        = HXTimer::scheduledTimer(20.0, true, [](HXTimer&) { SDL_PumpEvents(); }, { HXRunLoopCommonModes });
}

std::optional<std::string> HXSDLWindowServer::clipboardText()
{
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    std::string result = text;
    SDL_free(text);
    return result;
}

void HXSDLWindowServer::setClipboardText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

bool HXSDLWindowServer::keysAreWithAnotherProgram() const
{
    if (SDL_GetKeyboardFocus())
        return false;
    // The server's word, not SDL's, which takes the keys' arrival at a window of ours a moment later.
    std::vector<unsigned long> ours;
    std::optional<HXX11Window> any;
    for (const auto& [id, weak] : _windows)
        if (auto x11 = HXX11Window::forSDLWindow(SDL_GetWindowFromID(id))) {
            ours.push_back(x11->window());
            any = x11;
        }
    if (!any)
        return false;
    unsigned long focus = any->windowWithTheKeys();
    return focus != 0 && std::find(ours.begin(), ours.end(), focus) == ours.end();
}

void HXSDLWindowServer::registerWindow(uint32_t id, const std::shared_ptr<HXWindow>& window)
{
    _windows[id] = window;
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(SDL_GetWindowFromID(id), &info) && info.subsystem == SDL_SYSWM_X11) {
        // Every window of SDL's is on its one connection, open until the video subsystem quits.
        _xDisplay = info.info.x11.display;
        if (_gestures)
            _gestures->watchWindow(info.info.x11.window);
        if (_dropTarget)
            _dropTarget->adopt(info.info.x11.window);
    }
}

unsigned HXSDLWindowServer::externalDragMoved(
    unsigned long xWindow, int rootX, int rootY, const HXExternalDragItems& items)
{
    if (!HXApplication::hasSharedApplication())
        return HXDragOperationNone;
    auto& app = *HXApplication::sharedApplication();
    const uint32_t id = windowIDForXWindow(xWindow);
    auto w = windowForID(id);
    if (!w || !w->isVisible()) {
        app.externalDragExited();
        return HXDragOperationNone;
    }
    int left = 0, top = 0;
    SDL_GetWindowPosition(SDL_GetWindowFromID(id), &left, &top);
    return app.externalDragMoved(w, basePoint(w, rootX - left, rootY - top), items);
}

std::optional<std::pair<std::shared_ptr<HXWindow>, HXPoint>> HXSDLWindowServer::pointerTarget() const
{
    SDL_Window* focus = SDL_GetMouseFocus();
    auto w = focus ? windowForID(SDL_GetWindowID(focus)) : nullptr;
    if (!w)
        return std::nullopt;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return std::make_pair(w, basePoint(w, x, y));
}

std::optional<std::pair<uint32_t, HXPoint>> HXSDLWindowServer::windowUnderPointer()
{
    if (!HXApplication::hasSharedApplication())
        return std::nullopt;
    HXPoint pointer = mouseLocation();
    const double x = pointer.x, y = primaryHeight() - pointer.y;
    for (auto& w : HXApplication::sharedApplication()->orderedWindows()) {
        if (!w->isVisible())
            continue;
        for (auto& [id, weak] : _windows) {
            SDL_Window* sdl = weak.lock() == w ? SDL_GetWindowFromID(id) : nullptr;
            if (!sdl)
                continue;
            // The size is the window's own: SDL's lags behind a resize it has not heard of yet.
            int left = 0, top = 0;
            SDL_GetWindowPosition(sdl, &left, &top);
            double title = (w->styleMask() & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0;
            HXSize size = w->frame().size;
            if (x >= left && y >= top && x < left + size.width && y < top + size.height - title)
                return std::make_pair(id, HXPoint { x - left, y - top });
        }
    }
    return std::nullopt;
}

void HXSDLWindowServer::unregisterWindow(uint32_t id) { _windows.erase(id); }

std::pair<uint32_t, HXPoint> HXSDLWindowServer::pressedWindowPoint(uint32_t id, int x, int y)
{
    SDL_Window* from = SDL_GetWindowFromID(id);
    SDL_Window* to = _pressWindow ? SDL_GetWindowFromID(_pressWindow) : nullptr;
    if (to && _serverPointer) {
        // As the server reported it with the event: in the window pressed, however far outside it.
        int tx = 0, ty = 0;
        SDL_GetWindowPosition(to, &tx, &ty);
        return { _pressWindow, { double(_serverPointer->first - tx), double(_serverPointer->second - ty) } };
    }
    if (!from && to) {
        // Reported with no window (SDL lost the pointer): where the server has it, in the window pressed.
        HXPoint pointer = mouseLocation();
        int tx = 0, ty = 0;
        SDL_GetWindowPosition(to, &tx, &ty);
        return { _pressWindow, { pointer.x - tx, primaryHeight() - pointer.y - ty } };
    }
    if (!from || !to || from == to)
        return { id, { double(x), double(y) } };
    int fx = 0, fy = 0, tx = 0, ty = 0;
    SDL_GetWindowPosition(from, &fx, &fy);
    SDL_GetWindowPosition(to, &tx, &ty);
    return { _pressWindow, { double(fx + x - tx), double(fy + y - ty) } };
}

HXPoint HXSDLWindowServer::screenPoint(uint32_t id, HXPoint at)
{
    int left = 0, top = 0;
    if (SDL_Window* sdl = SDL_GetWindowFromID(id))
        SDL_GetWindowPosition(sdl, &left, &top);
    return { left + at.x, primaryHeight() - (top + at.y) };
}

void HXSDLWindowServer::followHeldPointer(const SDL_Event& e)
{
    if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11 || !HXApplication::hasSharedApplication())
        return;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type == ButtonPress || x.type == ButtonRelease) {
        _serverPointer = std::make_pair(x.xbutton.x_root, x.xbutton.y_root);
        return;
    }
    SDL_Window* pressed = _buttonsHeld > 0 && _pressWindow ? SDL_GetWindowFromID(_pressWindow) : nullptr;
    auto w = pressed ? windowForID(_pressWindow) : nullptr;
    if ((x.type == LeaveNotify || x.type == EnterNotify) && x.xcrossing.mode == NotifyUngrab && w) {
        // The hold on the pointer ended with the button still down (SDL lets go of the pointer when it
        // leaves the window or the window changes): hold it again, so that the moves and the release come
        // to the window pressed.
        if (auto x11 = HXX11Window::forSDLWindow(pressed))
            _pointerGrabbed = x11->grabPointer();
        return;
    }
    if (x.type != MotionNotify || !w)
        return;
    _serverPointer = std::make_pair(x.xmotion.x_root, x.xmotion.y_root);
    const unsigned state = x.xmotion.state;
    if (!(state & (Button1Mask | Button2Mask | Button3Mask)))
        return;
    auto& app = *HXApplication::sharedApplication();
    HXEventType type = (state & Button1Mask) ? HXLeftMouseDragged
        : (state & Button3Mask)               ? HXRightMouseDragged
                                              : HXOtherMouseDragged;
    auto [id, at] = pressedWindowPoint(_pressWindow, 0, 0);
    app.postEvent(HXEvent::mouseEvent(type, basePoint(w, int(at.x), int(at.y)), mouseModifiers(),
                      HXRunLoop::main().now(), w->windowNumber(), app.nextEventNumber(), 0)
                      .setLocationOnScreen(screenPoint(id, at)),
        false);
}

void HXSDLWindowServer::releaseHeldPointer()
{
    _serverPointer.reset();
    if (!_pointerGrabbed)
        return;
    _pointerGrabbed = false;
    for (auto& [id, weak] : _windows) {
        if (auto x11 = HXX11Window::forSDLWindow(SDL_GetWindowFromID(id))) {
            x11->ungrabPointer();
            break;
        }
    }
}

std::shared_ptr<HXWindow> HXSDLWindowServer::windowForID(uint32_t id) const
{
    auto it = _windows.find(id);
    return it == _windows.end() ? nullptr : it->second.lock();
}

SDL_Window* HXSDLWindowServer::sdlWindowFor(const HXWindow& window) const
{
    for (auto& [id, weak] : _windows) {
        if (weak.lock().get() == &window)
            return SDL_GetWindowFromID(id);
    }
    return nullptr;
}

void HXSDLWindowServer::keepDialogAbovePanels()
{
    if (!HXApplication::hasSharedApplication())
        return;
    auto dialog = HXApplication::sharedApplication()->dialogInFront();
    bool same = !_dialogAbovePanels.owner_before(dialog) && !dialog.owner_before(_dialogAbovePanels);
    if (same)
        return;
    auto before = _dialogAbovePanels.lock();
    _dialogAbovePanels = dialog;
    // The dialog goes up first and the panels come down after it, so that none is left above it.
    std::vector<std::shared_ptr<HXWindow>> windows;
    if (dialog)
        windows.push_back(dialog);
    if (before && before != dialog)
        windows.push_back(before);
    for (const auto& [id, weak] : _windows)
        if (auto window = weak.lock(); window && window != dialog && window != before)
            windows.push_back(window);
    for (const auto& window : windows)
        if (auto* platform = dynamic_cast<SDLPlatformWindow*>(window->platformWindow()))
            platform->applyKeptAbove();
}

bool HXSDLWindowServer::pumpEvents()
{
    keepDialogAbovePanels();
    bool any = false;
    SDL_Event event{};
    // Every event read before this pass has been handled: this is the state the next one starts from.
    _modifiers = uint16_t(SDL_GetModState());
    while (SDL_PollEvent(&event)) {
        any = true;
        handle(event);
    }
    if (_dropTarget)
        _dropTarget->pump();
    flushPendingKey();
    return any;
}

std::vector<int> HXSDLWindowServer::eventDescriptors() const
{
    if (!_xDisplay)
        return {};
    std::vector<int> fds { ConnectionNumber(static_cast<Display*>(_xDisplay)) };
    if (_dropTarget)
        fds.push_back(_dropTarget->connectionNumber());
    return fds;
}

bool HXSDLWindowServer::hasPendingEvents()
{
    // Events SDL made without the server (a window shown or resized by a call of ours), events Xlib read
    // during a round trip, and a key press still waiting for its text.
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || _pendingKey)
        return true;
    // XPending also sends what is still buffered of our own requests, which the server must see before
    // we sleep.
    if (_xDisplay && XPending(static_cast<Display*>(_xDisplay)) > 0)
        return true;
    return _dropTarget && _dropTarget->hasPendingEvents();
}

void HXSDLWindowServer::flushPendingKey()
{
    if (_pendingKey && HXApplication::hasSharedApplication())
        HXApplication::sharedApplication()->postEvent(*_pendingKey, false);
    _pendingKey.reset();
}

void HXSDLWindowServer::windowGeometryChanged(const std::shared_ptr<HXWindow>& w, uint32_t id)
{
    auto* platform = dynamic_cast<SDLPlatformWindow*>(w->platformWindow());
    // Our own change, or a window that is not on screen: the window manager moves windows it unmaps
    // (to where their decoration was), which is no move of the window's.
    if (!platform || platform->isApplying() || !w->isVisible() || !platform->isShown())
        return;
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    int x, y, width, height;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &width, &height);
    double title = (w->styleMask() & HXTitledWindowMask) ? HXWindowTitleBarHeight : 0;
    const HXSize own = w->frame().size;
    if (platform->toldSizeIsOutdated()) {
        // Taken as the desktop's, it would size the window back, and through the delegate's rules with
        // the keys held now rather than those of the drag that asked for it.
        width = int(std::lround(own.width));
        height = int(std::lround(own.height - title));
    }
    HXRect frame = HXMakeRect(x, primaryHeight() - (y + height), width, height + title);
    if (std::lround(own.width) == width && std::lround(own.height - title) == height) {
        // The server's whole pixels of the window's own size (a movie's proportions have fractions): no
        // change of size, which the delegate's rules would take with the keys held now (a window moved
        // after a drag of the grow box with Shift would lose the shape Shift gave it). The top stays.
        frame.origin.y = primaryHeight() - y + title - own.height;
        frame.size = own;
    }
    if (!platform->placementAccepts(x, y)) {
        // Being put in place: only a change of size is the desktop's; the top left stays.
        HXRect now = w->frame();
        frame.origin = { now.origin.x, HXMaxY(now) - frame.size.height };
    }
    // A maximized window takes the size the window manager gives it: the movie is then centred in it
    // rather than the window drawing only the part its proportions would have kept.
    auto x11 = HXX11Window::forSDLWindow(sdl);
    if (!(frame == w->frame()))
        w->setFrameFromBackend(frame, x11 && x11->isMaximized());
}

void HXSDLWindowServer::noteXEvent(const SDL_Event& e)
{
    if (!e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    Display* display = x.xany.display;
    _postedPress = 0;
    if (x.type == KeyPress)
        _lastPressTime = x.xkey.time;
    else if (x.type == ButtonPress)
        _lastPressTime = x.xbutton.time;
    if (!_xModifierMap) {
        // SDL reads the pointer's moves through the input extension, whose events come to us after
        // SDL's own and without their state: the keyboard's changes tell the keys held in between.
        _xModifierMap = HXX11ModifierMap::read(display);
        if (auto held = HXX11ModifierMap::followModifiers(display))
            _pointerModifiers = _xModifierMap->flags(*held);
    }
    if (x.type == MappingNotify && x.xmapping.request == MappingModifier)
        _xModifierMap = HXX11ModifierMap::read(display);
    if (auto held = HXX11ModifierMap::changedModifiers(display, x)) {
        _pointerModifiers = _xModifierMap->flags(*held);
        return;
    }
    switch (x.type) {
    case ConfigureNotify:
        if (auto w = windowForID(windowIDForXWindow(x.xconfigure.window)))
            if (auto* platform = dynamic_cast<SDLPlatformWindow*>(w->platformWindow()))
                platform->noteToldSize(x.xconfigure.width, x.xconfigure.height);
        break;
    case ButtonPress:
    case ButtonRelease:
        _pointerModifiers = _xModifierMap->flags(x.xbutton.state);
        if (x.type == ButtonPress)
            pressAfterLostRelease(x);
        break;
    case MotionNotify:
        _pointerModifiers = _xModifierMap->flags(x.xmotion.state);
        break;
    case EnterNotify:
    case LeaveNotify:
        _pointerModifiers = _xModifierMap->flags(x.xcrossing.state);
        break;
    default:
        break;
    }
}

void HXSDLWindowServer::pressAfterLostRelease(const XEvent& x)
{
    const unsigned button = x.xbutton.button;
    if (button < 1 || button > 3 || (x.xbutton.state & (Button1Mask << (button - 1))))
        return;
    const uint8_t sdlButton = button == 1 ? SDL_BUTTON_LEFT : button == 2 ? SDL_BUTTON_MIDDLE : SDL_BUTTON_RIGHT;
    if (!(_heldButtons & SDL_BUTTON(sdlButton)))
        return;
    // The server says the button was up before this press, and SDL never told us (a window manager's grab
    // may take the release): a drag followed until then ends here, where the new one starts, and the new
    // press, which SDL drops, is ours to post.
    const uint32_t windowID = windowIDForXWindow(x.xbutton.window);
    auto w = windowForID(windowID);
    auto& app = *HXApplication::sharedApplication();
    const HXTimeInterval now = HXRunLoop::main().now();
    auto post = [&](const std::shared_ptr<HXWindow>& to, HXPoint at, bool down) {
        HXEventType type = sdlButton == SDL_BUTTON_LEFT ? (down ? HXLeftMouseDown : HXLeftMouseUp)
            : sdlButton == SDL_BUTTON_RIGHT            ? (down ? HXRightMouseDown : HXRightMouseUp)
                                                       : (down ? HXOtherMouseDown : HXOtherMouseUp);
        // The release lost goes with no click: where it happened is unknown.
        HXEvent event = HXEvent::mouseEvent(type, basePoint(to, int(at.x), int(at.y)), mouseModifiers(), now,
            to->windowNumber(), app.nextEventNumber(), down ? 1 : 0);
        if (type == HXOtherMouseDown || type == HXOtherMouseUp)
            event.setButtonNumber(sdlButton - 1);
        app.postEvent(event, false);
    };
    auto [upID, upAt] = pressedWindowPoint(windowID, x.xbutton.x, x.xbutton.y);
    if (auto pressed = windowForID(upID))
        post(pressed, upAt, false);
    _heldButtons &= ~SDL_BUTTON(sdlButton);
    _buttonsHeld = 0, _pressWindow = 0;
    if (!w)
        return;
    post(w, { double(x.xbutton.x), double(x.xbutton.y) }, true);
    _heldButtons |= SDL_BUTTON(sdlButton);
    _buttonsHeld = 1, _pressWindow = windowID;
    _postedPress = sdlButton;
}

void HXSDLWindowServer::handle(const SDL_Event& e)
{
    if (!HXApplication::hasSharedApplication())
        return;
    auto& app = *HXApplication::sharedApplication();
    HXTimeInterval now = HXRunLoop::main().now();
    if (e.type != SDL_TEXTINPUT)
        flushPendingKey();
    const bool afterKeyDown = std::exchange(_afterKeyDown, e.type == SDL_KEYDOWN);
    // Base coordinates: from SDL's top-left client position to the window's bottom-left.
    auto base = basePoint;
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down && e.button.button == _postedPress) {
            _postedPress = 0;  // posted already (pressAfterLostRelease)
            break;
        }
        if (down)
            _heldButtons |= SDL_BUTTON(e.button.button);
        else
            _heldButtons &= ~SDL_BUTTON(e.button.button);
        uint32_t windowID = e.button.windowID;
        int x = e.button.x, y = e.button.y;
        // SDL gives a button no window when it has lost the pointer (a window grown under it faster than
        // SDL heard of its new size, say): the server knows where the pointer is.
        if (!windowID && (down || !_pressWindow)) {
            if (auto under = windowUnderPointer())
                windowID = under->first, x = int(under->second.x), y = int(under->second.y);
        }
        if (down && _buttonsHeld++ == 0)
            _pressWindow = windowID;
        auto [id, at] = pressedWindowPoint(windowID, x, y);
        if (!down && _buttonsHeld > 0 && --_buttonsHeld == 0) {
            _pressWindow = 0;
            releaseHeldPointer();
        }
        auto w = windowForID(id);
        if (!w)
            break;
        HXEventType type = e.button.button == SDL_BUTTON_LEFT ? (down ? HXLeftMouseDown : HXLeftMouseUp)
            : e.button.button == SDL_BUTTON_RIGHT           ? (down ? HXRightMouseDown : HXRightMouseUp)
                                                            : (down ? HXOtherMouseDown : HXOtherMouseUp);
        HXEvent event = HXEvent::mouseEvent(type, base(w, int(at.x), int(at.y)), mouseModifiers(), now,
            w->windowNumber(), app.nextEventNumber(), e.button.clicks);
        if (type == HXOtherMouseDown || type == HXOtherMouseUp)
            event.setButtonNumber(e.button.button - 1);
        // A tracking loop may handle the release after the window has changed size under it.
        event.setLocationOnScreen(screenPoint(id, at));
        app.postEvent(event, false);
        break;
    }
    case SDL_MOUSEMOTION: {
        if (e.motion.state && _buttonsHeld > 0 && _serverPointer)
            break; // followed from the server's own reports (followHeldPointer)
        if (!e.motion.state) {
            _buttonsHeld = 0, _pressWindow = 0, _heldButtons = 0;  // a release we never saw (outside our windows)
            releaseHeldPointer();
        }
        auto [id, at] = e.motion.state ? pressedWindowPoint(e.motion.windowID, e.motion.x, e.motion.y)
                                       : std::make_pair(e.motion.windowID, HXPoint { double(e.motion.x), double(e.motion.y) });
        auto w = windowForID(id);
        if (!w)
            break;
        HXEventType type = (e.motion.state & SDL_BUTTON_LMASK) ? HXLeftMouseDragged
            : (e.motion.state & SDL_BUTTON_RMASK)              ? HXRightMouseDragged
            : (e.motion.state & SDL_BUTTON_MMASK)              ? HXOtherMouseDragged
                                                               : HXMouseMoved;
        app.postEvent(HXEvent::mouseEvent(type, base(w, int(at.x), int(at.y)), mouseModifiers(), now, w->windowNumber(),
                          app.nextEventNumber(), 0).setLocationOnScreen(screenPoint(id, at)),
            false);
        break;
    }
    case SDL_MOUSEWHEEL: {
        auto w = windowForID(e.wheel.windowID);
        // The input extension gives the same wheel finer, and tells a touchpad's scroll from a wheel's.
        if (!w || (_gestures && _gestures->deliversWheel()))
            break;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // SDL counts to the right, the toolkit to the left (deltaX), as a scroll away from the user (deltaY).
        app.postEvent(HXEvent::scrollEvent(base(w, x, y), mouseModifiers(), now, w->windowNumber(),
                          -sign * e.wheel.preciseX, sign * e.wheel.preciseY),
            false);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        auto w = windowForID(e.key.windowID);
        _modifiers = e.key.keysym.mod;
        uint32_t flags = flagsFromSDL(SDL_Keymod(e.key.keysym.mod));
        _eventModifiers = flags;
        _pointerModifiers.reset();
        uint16_t code = keyCodeFromScancode(e.key.keysym.scancode);
        if (code == HXKeyCodeShift || code == HXKeyCodeCommand || code == HXKeyCodeOption || code == HXKeyCodeControl
            || code == HXKeyCodeCapsLock) {
            app.postEvent(HXEvent::keyEvent(HXFlagsChanged, {}, flags, now, w ? w->windowNumber() : 0, "", "", false, code),
                false);
            break;
        }
        bool shift = flags & HXShiftKeyMask;
        std::string chars = charactersForKey(e.key.keysym, shift);
        std::string ignoring = chars;
        HXEvent event = HXEvent::keyEvent(e.type == SDL_KEYDOWN ? HXKeyDown : HXKeyUp, {}, flags, now,
            w ? w->windowNumber() : 0, chars, ignoring, e.key.repeat != 0, code);
        // A key of a letter beyond ASCII (ö on a German keyboard, a key given a new symbol) has no
        // characters of its own either: the text input that follows tells them.
        bool textKey = (e.key.keysym.sym >= 32 && e.key.keysym.sym < 127)
            || (chars.empty() && !(e.key.keysym.sym & SDLK_SCANCODE_MASK));
        // The right Alt key is, on many keyboards, the one for the third letter of a key (@, € or { on a
        // German one): its text, when it differs, says so.
        bool thirdLevel = (e.key.keysym.mod & KMOD_RALT) && !(e.key.keysym.mod & (KMOD_LALT | KMOD_CTRL | KMOD_GUI));
        bool plain = !(flags & (HXCommandKeyMask | HXAlternateKeyMask | HXControlKeyMask));
        if (e.type == SDL_KEYDOWN && (plain || thirdLevel) && textKey)
            _pendingKey = event;  // the text input that follows tells the real characters
        else
            app.postEvent(event, false);
        break;
    }
    case SDL_TEXTINPUT:
        if (_pendingKey) {
            HXEvent key = *_pendingKey;
            uint32_t flags = key.modifierFlags();
            if ((flags & HXAlternateKeyMask) && key.characters() != e.text.text)
                flags &= ~HXAlternateKeyMask;  // a letter of the key's third level, not an Option key
            _pendingKey = HXEvent::keyEvent(key.type(), key.locationInWindow(), flags, key.timestamp(),
                key.windowNumber(), e.text.text, e.text.text, key.isARepeat(), key.keyCode());
            flushPendingKey();
        } else if (!afterKeyDown && e.text.text[0]) {
            // Letters made by the input method without a key press of their own (é from a dead key and
            // e, ñ from a key only the keyboard map knows) are typed as a key of those characters.
            auto w = windowForID(e.text.windowID);
            app.postEvent(HXEvent::keyEvent(HXKeyDown, {}, _eventModifiers & (HXShiftKeyMask | HXAlphaShiftKeyMask),
                              now, w ? w->windowNumber() : 0, e.text.text, e.text.text, false, HXKeyCodeUnknown),
                false);
        }
        break;
    case SDL_WINDOWEVENT: {
        auto w = windowForID(e.window.windowID);
        if (!w)
            break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            windowGeometryChanged(w, e.window.windowID);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            w->display();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            w->windowManagerAskedToClose();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // While the program hides, the window manager hands the focus from each window it minimizes
            // to the next one it is about to minimize: no activation, which would bring them all back.
            if (app.isHidden() && w->isMiniaturized())
                break;
            _eventModifiers = modifierFlags();  // keys may have changed while another program had them
            _pointerModifiers.reset();
            if (!app.isActive()) {
                // The panels that went away with the program come back behind the window that was
                // clicked or raised; it keeps the keys.
                size_t shown = app.orderedWindows().size();
                _activatingForFocus = true;
                app.activateIgnoringOtherApps(true);
                _activatingForFocus = false;
                if (app.orderedWindows().size() != shown && w->isVisible())
                    if (SDL_Window* focused = sdlWindowFor(*w))
                        SDL_RaiseWindow(focused);
            }
            // The window manager raised it (a click, the task bar): it is in front now, for scripts that
            // address the front movie and for finding the window under the pointer. A sheet stays just in
            // front of its window.
            if (w->isVisible()) {
                auto parent = w->sheetParent();
                if (parent && parent->isVisible())
                    app.windowDidOrderFront(*parent);
                app.windowDidOrderFront(*w);
                if (auto sheet = w->attachedSheet(); sheet && sheet->isVisible())
                    app.windowDidOrderFront(*sheet);
            }
            // The window manager focuses whatever is clicked or raised, and the keys go where the desktop
            // shows them. The program shows a panel that becomes key only if needed without the focus
            // (above), so such a panel gets it only from the person: a click on it, its title, the
            // task bar.
            if (w->canBecomeKeyWindow())
                w->makeKeyWindow();
            if (w->canBecomeMainWindow())
                w->makeMainWindow();
            // A window showing a sheet passes the keys to it (the window manager focused the window when a
            // question over the sheet went): the desktop's focus follows, for the sheet's caret and ring.
            if (auto sheet = w->attachedSheet(); sheet && sheet->isVisible()) {
                while (auto over = sheet->attachedSheet()) {
                    if (!over->isVisible())
                        break;
                    sheet = over;
                }
                if (SDL_Window* s = sdlWindowFor(*sheet))
                    SDL_RaiseWindow(s);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            // Another program took the keys, or another window of ours is about to: the application
            // resigns (a presentation ends, background sound follows its preference) only when none
            // of its windows has them a moment later. Also while a menu tracks: the keys going elsewhere
            // (a click on the desktop, which no window of ours sees) close it.
            std::weak_ptr<HXApplication> weakApp = HXApplication::sharedApplication();
            HXRunLoop::main().cancelPerformRequests(this, "resignActive");
            HXRunLoop::main().performAfterDelay(this, "resignActive", 0.25,
                [this, weakApp] {
                    auto application = weakApp.lock();
                    if (application && application == HXApplication::sharedApplication()
                        && keysAreWithAnotherProgram())
                        application->deactivate();
                },
                { HXDefaultRunLoopMode, HXEventTrackingRunLoopMode });
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            w->setMiniaturizedByBackend(true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            w->setMiniaturizedByBackend(false);
            // Back from maximized: the size the window manager gives back now follows the window's rules.
            windowGeometryChanged(w, e.window.windowID);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The size may have come before the window manager said the window was maximized.
            windowGeometryChanged(w, e.window.windowID);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_DROPBEGIN:
        _droppedFiles.clear();
        _droppedText.clear();
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            _droppedFiles.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    case SDL_DROPTEXT:
        // One line of the text at a time.
        if (e.drop.file) {
            _droppedText += std::string(_droppedText.empty() ? "" : "\n") + e.drop.file;
            SDL_free(e.drop.file);
        }
        break;
    case SDL_DROPCOMPLETE: {
        HXExternalDragItems items;
        items.files = std::move(_droppedFiles);
        _droppedFiles.clear();
        if (items.files.empty())
            items = HXExternalDragItems::fromText(_droppedText);
        _droppedText.clear();
        auto w = windowForID(e.drop.windowID);
        if (items.empty())
            break;
        if (!w) {
            items.files.insert(items.files.end(), items.urls.begin(), items.urls.end());
            app.openFiles(items.files);
            break;
        }
        app.externalDragExited();
        app.externalDragMoved(w, w->mouseLocationOutsideOfEventStream(), items);
        app.externalDragDropped();
        break;
    }
    case SDL_DISPLAYEVENT:
        HXNotificationCenter::defaultCenter().postNotificationName(HXApplicationDidChangeScreenParametersNotification, &app);
        break;
    case SDL_MULTIGESTURE:
        if (std::fabs(e.mgesture.dDist) > 0.002) {
            auto w = app.keyWindow();
            if (w)
                app.postEvent(HXEvent::magnifyEvent(w->mouseLocationOutsideOfEventStream(), now, w->windowNumber(),
                                  e.mgesture.dDist * 4),
                    false);
        }
        break;
    case SDL_QUIT:
        app.terminate();
        break;
    case SDL_SYSWMEVENT:
        noteXEvent(e);
        if (auto destroyed = HXX11ErrorHandling::destroyedWindow(e))
            windowDestroyedOutside(*destroyed);
        followHeldPointer(e);
        break;
    default:
        break;
    }
}
