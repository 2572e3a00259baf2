/*
 * Backs each HXWindow with a HeadlessWindow that shows nothing and only counts presents on its
 * server, while the server holds the screens, decoration, mouse and other desktop state that tests
 * set and read. install drops the shared application and builds a new one wired to a fresh server.
 * The post functions are static and work through whatever shared application exists. postMouse
 * moves the headless mouse only when that application's window server is a headless one.
 */
#include "platform/winkit/headless_window_server.h"

#include "platform/basekit/notification_center.h"
#include "platform/winkit/window.h"

namespace {

// Holds references to its server and its window, so both must outlive it; the server makes one per
// window in createWindow.
class HeadlessWindow : public HXPlatformWindow {
public:
    HeadlessWindow(HXHeadlessWindowServer& server, HXWindow& window)
        : _server(server)
        , _window(window)
    {
    }
    void update() override {}
    void setVisible(bool) override {}
    void orderFront() override {}
    // The pixels are dropped; each present, plain or layered, adds one to presentCount.
    void present(cairo_surface_t*) override { _server.notePresent(); }
    // Nothing is shown: pictures are composed only when the window's image is asked for.
    std::optional<HXVideoLayerSupport> videoLayerSupport() const override { return HXVideoLayerSupport {}; }
    void presentLayers(cairo_surface_t*, const std::vector<HXPixelRect>&, const std::vector<HXPlacedVideoLayer>&) override
    {
        _server.notePresent();
    }
    void miniaturize() override {}
    void deminiaturize() override {}
    void setFullScreen(bool, const std::optional<HXScreen>&) override {}
    HXWindowDecoration decoration() const override
    {
        // A full-screen window has no decoration; any other gets what the server gives for its
        // style mask.
        return _window.isFullScreen() ? HXWindowDecoration {} : _server.decorationForStyle(_window.styleMask());
    }

private:
    HXHeadlessWindowServer& _server;
    HXWindow& _window;
};

std::vector<HXScreen> defaultScreens()
{
    // Screen number 1 with frame 1440×900 and visible frame 1440×876, which is 24 points shorter
    // than the frame.
    return { HXScreen(1, HXMakeRect(0, 0, 1440, 900), HXMakeRect(0, 0, 1440, 876)) };
}

}  // namespace

HXHeadlessWindowServer::HXHeadlessWindowServer()
    : _screens(defaultScreens())
{
}

// An empty list falls back to the default screen, so the server never has zero screens.
HXHeadlessWindowServer::HXHeadlessWindowServer(std::vector<HXScreen> screens)
    : _screens(screens.empty() ? defaultScreens() : std::move(screens))
{
}

std::shared_ptr<HXHeadlessWindowServer> HXHeadlessWindowServer::install(std::vector<HXScreen> screens)
{
    // Clears the shared application before making the new server and application, then publishes
    // the new application with the server attached.
    HXApplication::setSharedApplication(nullptr);
    auto server = std::make_shared<HXHeadlessWindowServer>(std::move(screens));
    auto app = std::make_shared<HXApplication>();
    app->setWindowServer(server);
    HXApplication::setSharedApplication(app);
    return server;
}

void HXHeadlessWindowServer::setScreens(std::vector<HXScreen> screens)
{
    _screens = screens.empty() ? defaultScreens() : std::move(screens);
    // The notification's object is the shared application, or null when there is none.
    HXNotificationCenter::defaultCenter().postNotificationName(HXApplicationDidChangeScreenParametersNotification,
        HXApplication::hasSharedApplication() ? HXApplication::sharedApplication().get() : nullptr);
}

std::unique_ptr<HXPlatformWindow> HXHeadlessWindowServer::createWindow(HXWindow& window)
{
    return std::make_unique<HeadlessWindow>(*this, window);
}

HXWindowDecoration HXHeadlessWindowServer::decorationForStyle(unsigned styleMask) const
{
    // Only titled windows get the set decoration; every other style gets an empty one.
    return (styleMask & HXTitledWindowMask) ? _decoration : HXWindowDecoration {};
}

void HXHeadlessWindowServer::postMouse(HXEventType type, const std::shared_ptr<HXWindow>& window, HXPoint location,
    uint32_t modifiers, int clickCount)
{
    // Dereferences the shared application, so one must exist, as after install.
    auto& app = *HXApplication::sharedApplication();
    if (window) {
        // The mouse follows the event only on a headless server, converted from the window's base
        // coordinates to screen coordinates.
        if (auto server = std::dynamic_pointer_cast<HXHeadlessWindowServer>(app.windowServerPointer()))
            server->setMouseLocation(window->convertBaseToScreen(location));
    }
    // The event keeps the base-coordinate location, takes window number 0 when no window is given,
    // the next event number and the main run loop's current time.
    app.postEvent(HXEvent::mouseEvent(type, location, modifiers, HXRunLoop::main().now(),
                      window ? window->windowNumber() : 0, app.nextEventNumber(), clickCount),
        false);
}

void HXHeadlessWindowServer::postClick(const std::shared_ptr<HXWindow>& window, HXPoint location, uint32_t modifiers)
{
    // Both events use the default click count of 1.
    postMouse(HXLeftMouseDown, window, location, modifiers);
    postMouse(HXLeftMouseUp, window, location, modifiers);
}

void HXHeadlessWindowServer::postKey(const std::shared_ptr<HXWindow>& window, const std::string& characters,
    uint32_t modifiers, uint16_t keyCode, HXEventType type)
{
    auto& app = *HXApplication::sharedApplication();
    // The characters-ignoring-modifiers field gets the same text as the characters, whatever the
    // modifiers are.
    std::string ignoring = characters;
    app.postEvent(HXEvent::keyEvent(type, {}, modifiers, HXRunLoop::main().now(), window ? window->windowNumber() : 0,
                      characters, ignoring, false, keyCode),
        false);
}
