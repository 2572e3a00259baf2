#include "app/start_window_controller.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/text_field.h"

#include <algorithm>

namespace {

std::shared_ptr<MVPStartWindowController>& sharedSlot()
{
    static std::shared_ptr<MVPStartWindowController> controller;
    return controller;
}

constexpr double kWidth = 480;
constexpr double kHeight = 150;

bool hasDocuments()
{
    return HXDocumentController::hasSharedDocumentController()
        && !HXDocumentController::sharedDocumentController()->documents().empty();
}

} // namespace

void MVPStartWindowController::install()
{
    if (!sharedSlot())
        sharedSlot() = std::make_shared<MVPStartWindowController>();
}

std::shared_ptr<MVPStartWindowController> MVPStartWindowController::startWindowController()
{
    return sharedSlot();
}

void MVPStartWindowController::reopen()
{
    auto& app = HXApp();
    // Re-opening the program opens no document (the delegate says so); it only comes forward.
    auto windows = app.orderedWindows();
    bool visible = std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w->isVisible(); });
    if (auto d = app.delegate())
        d->applicationShouldHandleReopen(app, visible);
    app.activateIgnoringOtherApps(true);
    app.unhide();
    if (auto controller = startWindowController())
        controller->syncWithDocuments();
    for (auto& window : app.orderedWindows())
        if (window->isVisible() && window->canBecomeKeyWindow()) {
            window->makeKeyAndOrderFront();
            return;
        }
    // Every window is minimized: one comes back. Where the desktop has no task bar, there is no
    // other way back to it (the Window menu is in the minimized window itself).
    for (auto& window : app.windows())
        if (window->isMiniaturized()) {
            window->deminiaturize();
            window->makeKeyAndOrderFront();
            return;
        }
}

MVPStartWindowController::MVPStartWindowController()
{
    // The documents change as windows close and as new ones become key; once the program has launched,
    // every such change is followed on the next pass of the main loop, when the change has settled (a
    // replaced movie, a closing document's last window).
    auto& center = HXNotificationCenter::defaultCenter();
    auto follow = [this](const HXNotification&) { scheduleSync(); };
    _observers.push_back(center.addObserver(HXApplicationDidFinishLaunchingNotification, nullptr, follow));
    _observers.push_back(center.addObserver(HXWindowWillCloseNotification, nullptr, follow));
    _observers.push_back(center.addObserver(HXWindowDidBecomeKeyNotification, nullptr, follow));
    _observers.push_back(center.addObserver(HXApplicationWillTerminateNotification, nullptr,
        [this](const HXNotification&) { _quitting = true; }));
}

MVPStartWindowController::~MVPStartWindowController()
{
    for (auto token : _observers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    HXRunLoop::main().cancelPerformRequests(this);
}

void MVPStartWindowController::scheduleSync()
{
    if (_syncScheduled)
        return;
    _syncScheduled = true;
    std::weak_ptr<MVPStartWindowController> weak
        = std::static_pointer_cast<MVPStartWindowController>(shared_from_this());
    HXRunLoop::main().perform(
        [weak] {
            if (auto self = weak.lock()) {
                self->_syncScheduled = false;
                self->syncWithDocuments();
            }
        },
        0, { HXDefaultRunLoopMode }, this);
}

void MVPStartWindowController::syncWithDocuments()
{
    // Without a display nobody would see it: a headless player only serves scripts.
    if (_quitting || HXApp().isTerminating() || HXApp().windowServer().isHeadless())
        return;
    if (hasDocuments()) {
        if (isWindowLoaded() && window()->isVisible())
            window()->orderOut();
        return;
    }
    if (!isWindowLoaded())
        makeWindow();
    if (!window()->isVisible()) {
        window()->center();
        showWindow();
    }
}

bool MVPStartWindowController::isShowing()
{
    return isWindowLoaded() && window()->isVisible();
}

void MVPStartWindowController::makeWindow()
{
    auto w = std::make_shared<HXWindow>(HXMakeRect(0, 0, kWidth, kHeight),
        HXTitledWindowMask | HXClosableWindowMask | HXMiniaturizableWindowMask | HXMenuBarWindowMask);
    w->setTitle("Movara Player");
    w->setReleasedWhenClosed(false);
    auto content = w->contentView();
    auto message = HXTextField::labelWithString(
        HXLocalizedString("mvpStartWindowMessage"), HXMakeRect(20, kHeight - 44, kWidth - 40, 20));
    message->setAlignment(HXCenterTextAlignment);
    content->addSubview(message);
    auto hint = HXTextField::labelWithString(
        HXLocalizedString("mvpStartWindowHint"), HXMakeRect(20, kHeight - 68, kWidth - 40, 20));
    hint->setAlignment(HXCenterTextAlignment);
    content->addSubview(hint);
    // The button sends the File > Open command along the responder chain, as the menu item does.
    auto open = std::make_shared<HXButton>(
        HXMakeRect((kWidth - 120) / 2, 24, 120, 28), HXLocalizedString("mvpStartWindowOpen"));
    open->setBezelStyle(HXRoundedBezelStyle);
    open->setAction(HXSelector("openDocument:"));
    open->setKeyEquivalent("\r");
    content->addSubview(open);
    setWindow(w);
}

bool MVPStartWindowController::windowShouldClose(HXWindow& window)
{
    // Closing the program's only window is leaving it; the window is kept should the quit be cancelled.
    window.orderOut();
    HXRunLoop::main().perform([] { HXApp().terminate(); }, 0, { HXDefaultRunLoopMode });
    return false;
}
