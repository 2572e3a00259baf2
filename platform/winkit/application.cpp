/*
 * Serves as the one shared application object: it owns the event queue and pumps it through the
 * main run loop, keeps the front-to-back window order along with the key and main windows, and
 * runs modal loops. Windows report ordering, closing and key or main changes through the
 * windowDid… methods, which keep `_order`, `_windows`, `_openWindows` and the key and main
 * pointers in step. Every event goes through `sendEvent`: it filters the event against the
 * innermost modal session, then hands it to a window and redraws afterwards. Termination can be
 * answered at once or later, and it ends every running modal session so that nested loops unwind.
 * Hiding and deactivating remember the windows they take away, and unhiding and activating bring
 * them back in the same order.
 */
#include "platform/winkit/application.h"

#include "platform/basekit/notification_center.h"
#include "platform/basekit/uncaught_exception.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/accessibility_bridge.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/dragging.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/help_manager.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/menu_bar_view.h"
#include "platform/winkit/pasteboard.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace {

// Function-local static holding the one shared application. `sharedApplication` fills it lazily,
// and `setSharedApplication` replaces it.
std::shared_ptr<HXApplication>& sharedSlot()
{
    static std::shared_ptr<HXApplication> app;
    return app;
}

// An infinite `untilDate` means "no deadline". `nextEventMatchingMask` checks for it with
// `std::isinf` so that a manual clock never waits for ever.
constexpr HXTimeInterval kForever = std::numeric_limits<HXTimeInterval>::infinity();

// True only for an `HXPanel` with that flag set; any other kind of window answers false.
bool becomesKeyOnlyIfNeeded(const HXWindow& window)
{
    auto* panel = dynamic_cast<const HXPanel*>(&window);
    return panel && panel->becomesKeyOnlyIfNeeded();
}

// Turns the event's type into its mask bit and tests that bit against `mask`.
bool matches(const HXEvent& e, HXEventMask mask) { return (mask & HXEventMaskFromType(e.type())) != 0; }

// Removes the entries for `window` and also every expired weak pointer, so each call prunes the
// list of windows that have gone.
template<class T>
void eraseWindow(std::vector<std::weak_ptr<HXWindow>>& list, const T* window)
{
    std::erase_if(list, [&](const std::weak_ptr<HXWindow>& w) {
        auto locked = w.lock();
        return !locked || locked.get() == window;
    });
}

}  // namespace

// Shared application

HXApplication::HXApplication()
{
    // Actions are registered by selector name. `responderChainForActions` places the application
    // after the key and main window chains, so these handlers run only when nothing in front of it
    // answers the action.
    setActionHandler("terminate:", [this](HXObject* sender) { terminate(sender); });
    setActionHandler("stop:", [this](HXObject* sender) { stop(sender); });
    setActionHandler("hide:", [this](HXObject* sender) { hide(sender); });
    setActionHandler("unhide:", [this](HXObject* sender) { unhide(sender); });
    setActionHandler("miniaturizeAll:", [this](HXObject* sender) { miniaturizeAll(sender); });
    // The Help menu's item opens the program's help book at its first page.
    setActionHandler("showHelp:", [](HXObject*) {
        if (!HXHelpManager::sharedHelpManager().openHelpAnchor({}))
            HXBeep();
    });
    // The windows of the Windows menu in turn: the one at the back comes to the front, so that each press
    // brings up another until all were seen.
    setActionHandler("cycleWindows:", [this](HXObject*) {
        // `orderedWindows` runs front to back, so `back` ends as the backmost eligible window.
        // Example: with order A, B, C and A as main, C comes to the front; the order is then C, A,
        // B, so the next press brings B.
        std::shared_ptr<HXWindow> back;
        for (auto& w : orderedWindows())
            if (!w->isExcludedFromWindowsMenu() && w->canBecomeMainWindow() && !w->isSheet())
                back = w;
        if (back && back != mainWindow())
            back->makeKeyAndOrderFront();
    });
    // Walks a snapshot taken before any window moves, so the `orderFront` calls inside the loop
    // cannot disturb the iteration.
    setActionHandler("arrangeInFront:", [this](HXObject*) {
        for (auto& w : orderedWindows()) {
            if (!w->isExcludedFromWindowsMenu())
                w->orderFront();
        }
    });
    // What timers and other sources changed is shown before the loop sleeps, not only after events. A running
    // program also updates its windows then when asked to: views that rebuild lazily on the windows' update
    // (the time display, the timeline) are built without waiting for the user to touch anything. An update
    // may ask for another (a rebuilt view making parts that rebuild in turn), a few rounds at most.
    _displayObserver = HXRunLoop::main().addObserver(HXRunLoopBeforeWaiting | HXRunLoopExit, [this](HXRunLoopActivity) {
        // `updateWindows` clears `_windowsNeedUpdate` before updating, so a further round happens
        // only if an update sets the flag again. There are four rounds at most, and none before
        // launching.
        for (int round = 0; round < 4 && _launched && _windowsNeedUpdate; ++round)
            updateWindows();
        for (auto& w : orderedWindows())
            w->displayIfNeeded();
    });
}

// Both observers capture `this`, so they are removed here to keep the run loop from calling into a
// destroyed application.
HXApplication::~HXApplication()
{
    if (_queueHook)
        HXRunLoop::main().removeSource(_queueHook);
    if (_displayObserver)
        HXRunLoop::main().removeSource(_displayObserver);
}

// Made lazily with a headless server, so code that runs without a display still gets a working
// application.
std::shared_ptr<HXApplication> HXApplication::sharedApplication()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<HXApplication>();
        slot->setWindowServer(std::make_shared<HXHeadlessWindowServer>());
    }
    return slot;
}

void HXApplication::setSharedApplication(std::shared_ptr<HXApplication> app)
{
    auto& slot = sharedSlot();
    // `_openWindows` holds strong references to the windows on screen. Clearing it after ordering
    // them out releases the old application's hold on them.
    if (slot) {
        // Windows of the old application go away with it.
        for (auto& w : slot->windows())
            w->orderOut();
        slot->_openWindows.clear();
    }
    slot = std::move(app);
    // A replacement application that comes without a server gets a headless one, as a lazily made
    // application does.
    if (slot && !slot->_server)
        slot->setWindowServer(std::make_shared<HXHeadlessWindowServer>());
}

bool HXApplication::hasSharedApplication() { return sharedSlot() != nullptr; }

bool HXApplication::isFullKeyboardAccessEnabled()
{
    // Bit 2 of the setting turns full keyboard access on. Example: a value of 3 enables it, while
    // 1 does not.
    return (HXUserDefaults::standardUserDefaults().integerForKey("HXKeyboardUIMode") & 2) != 0;
}

HXApplication& HXApp() { return *HXApplication::sharedApplication(); }

// Also made lazily, so the returned reference always refers to a server.
HXWindowServer& HXApplication::windowServer()
{
    if (!_server)
        _server = std::make_shared<HXHeadlessWindowServer>();
    return *_server;
}

void HXApplication::setWindowServer(std::shared_ptr<HXWindowServer> server) { _server = std::move(server); }

// `_ownedDelegate` keeps a strong reference, so the application keeps this delegate alive for as
// long as it holds it.
void HXApplication::setDelegateOwned(std::shared_ptr<HXApplicationDelegate> delegate)
{
    _ownedDelegate = delegate;
    _delegate = delegate;
}

// Running

void HXApplication::finishLaunching()
{
    // Runs once. `_launched` is set before any notification or delegate call, so a reentrant call
    // returns at once; the flag also gates the update rounds in the run-loop observer.
    if (_launched)
        return;
    _launched = true;
    auto& center = HXNotificationCenter::defaultCenter();
    center.postNotificationName(HXApplicationWillFinishLaunchingNotification, this);
    if (auto d = delegate())
        d->applicationWillFinishLaunching(*this);
    // Activation happens between the will- and did-finish steps, so the delegate's
    // `applicationDidFinishLaunching` already sees an active application.
    activateIgnoringOtherApps(true);
    // On a display, screen readers see the windows through the desktop's accessibility bus.
    if (!windowServer().isHeadless())
        HXAccessibilityBridge::shared().start();
    center.postNotificationName(HXApplicationDidFinishLaunchingNotification, this);
    if (auto d = delegate())
        d->applicationDidFinishLaunching(*this);
}

void HXApplication::run()
{
    finishLaunching();
    // A quit that finished while launching (a signal served by an early modal loop) ends the run at once.
    _running = !_terminated;
    while (_running) {
        // Waits without a deadline and dequeues. An empty result comes only from the manual-clock
        // case in `nextEventMatchingMask`.
        auto event = nextEventMatchingMask(HXAnyEventMask, kForever, HXDefaultRunLoopMode, true);
        if (!event) {
            // Nothing can ever arrive (a manual clock with nothing scheduled).
            if (HXRunLoop::main().clock().isManual())
                break;
            continue;
        }
        // Each event runs under the exception catcher, so one failing handler does not end the run
        // loop.
        HXRunCatchingUncaughtExceptions([&] { sendEvent(*event); });
    }
    _running = false;
}

void HXApplication::stop(HXObject*)
{
    // The flag alone would not be seen while the loop blocks. The posted application-defined event
    // makes `nextEventMatchingMask` return, and `sendEvent` then drops it.
    _running = false;
    // Wakes the loop so that it notices.
    postEvent(HXEvent::otherEvent(HXApplicationDefined, {}, 0, HXRunLoop::main().now(), 0, 0, 0, 0), false);
}

void HXApplication::terminate(HXObject*)
{
    // A second quit while one is pending or done is ignored. `_terminating` stays set until the
    // quit finishes or is cancelled.
    if (_terminating || _terminated)
        return;
    _terminating = true;
    // The review of unsaved documents and the delegate may answer later, for example from a sheet.
    // The weak pointer lets those answers do nothing once the application has gone.
    std::weak_ptr<HXApplication> weak = std::static_pointer_cast<HXApplication>(shared_from_this());
    auto askDelegate = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // With no delegate the quit goes ahead. Any reply other than Now or Cancel leaves
        // `_terminating` set until `replyToApplicationShouldTerminate` arrives.
        HXApplicationTerminateReply reply = HXTerminateNow;
        if (auto d = self->delegate())
            reply = d->applicationShouldTerminate(*self);
        if (reply == HXTerminateNow)
            self->finishTermination();
        else if (reply == HXTerminateCancel)
            self->_terminating = false;
        // Later: the delegate answers with replyToApplicationShouldTerminate.
    };
    // Unsaved documents are reviewed first; the delegate is asked only when the review says go,
    // and a refusal clears `_terminating`.
    if (HXDocumentController::hasSharedDocumentController()) {
        HXDocumentController::sharedDocumentController()->reviewUnsavedDocuments([weak, askDelegate](bool go) {
            auto self = weak.lock();
            if (!self)
                return;
            if (go)
                askDelegate();
            else
                self->_terminating = false;
        });
    } else {
        askDelegate();
    }
}

void HXApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    // A reply with no quit pending, or one arriving after a cancel, is ignored.
    if (!_terminating)
        return;
    if (shouldTerminate)
        finishTermination();
    else
        _terminating = false;
}

void HXApplication::finishTermination()
{
    HXNotificationCenter::defaultCenter().postNotificationName(HXApplicationWillTerminateNotification, this);
    if (auto d = delegate())
        d->applicationWillTerminate(*this);
    _terminated = true;
    _terminating = false;
    // Marks every running modal loop as ended with its response untouched, so that nested
    // `runModalForWindow` loops unwind. `stop` then wakes the outermost loop.
    for (auto& s : _modalSessions)
        s->ended = true;
    stop();
}

// Activation

void HXApplication::activateIgnoringOtherApps(bool)
{
    // Returns at once if already active, so the notifications are posted only on a real change.
    if (_active)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    center.postNotificationName(HXApplicationWillBecomeActiveNotification, this);
    _active = true;
    unhide();
    // Back to front, so that they keep their order.
    auto taken = std::exchange(_inactiveHidden, {});
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        auto w = it->lock();
        // Skips windows that were closed, minimised or shown again in the meantime.
        if (w && w->hidesOnDeactivate() && !w->isClosed() && !w->isMiniaturized() && !w->isVisible())
            w->orderFront();
    }
    center.postNotificationName(HXApplicationDidBecomeActiveNotification, this);
    if (auto d = delegate())
        d->applicationDidBecomeActive(*this);
}

void HXApplication::hide(HXObject*)
{
    // Returns early if already hidden. `_hiddenWindows` is rebuilt front to back on each hide.
    if (_hidden)
        return;
    _hidden = true;
    _hiddenWindows.clear();
    for (auto& w : orderedWindows()) {
        if (!w->isVisible() || w->isMiniaturized())
            continue;
        _hiddenWindows.push_back(w);
        // A sheet goes with its window; a window the desktop cannot minimize (a panel) leaves the screen.
        if ((w->styleMask() & HXMiniaturizableWindowMask) && !w->sheetParent())
            w->miniaturize();
        else
            w->orderOut();
    }
    // Hiding also deactivates, so windows that hide on deactivation are recorded in
    // `_inactiveHidden` as well.
    deactivate();
}

void HXApplication::unhide(HXObject*)
{
    if (!_hidden)
        return;
    _hidden = false;
    // The list is taken and cleared first, so a later hide starts from an empty list.
    auto hidden = std::exchange(_hiddenWindows, {});
    // Back to front, so that the front one ends in front.
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) {
        auto w = it->lock();
        if (!w || w->isClosed())
            continue;
        if (w->isMiniaturized())
            w->deminiaturize();
        else
            w->orderFront();
    }
    // The first entry was the frontmost when hidden, so it becomes key again if it still can.
    if (!hidden.empty())
        if (auto front = hidden.front().lock(); front && !front->isClosed() && front->canBecomeKeyWindow())
            front->makeKeyAndOrderFront();
}

void HXApplication::deactivate()
{
    if (!_active)
        return;
    auto& center = HXNotificationCenter::defaultCenter();
    center.postNotificationName(HXApplicationWillResignActiveNotification, this);
    _active = false;
    // Rebuilt front to back on each deactivation; `activateIgnoringOtherApps` reads it back in
    // reverse order.
    _inactiveHidden.clear();
    for (auto& w : orderedWindows()) {
        if (!w->hidesOnDeactivate())
            continue;
        _inactiveHidden.push_back(w);
        w->orderOut();
    }
    center.postNotificationName(HXApplicationDidResignActiveNotification, this);
    if (auto d = delegate())
        d->applicationDidResignActive(*this);
}

// Windows

int HXApplication::registerWindow(const std::shared_ptr<HXWindow>& window)
{
    _windows.push_back(window);
    // Pre-increment makes window numbers start at 1, so 0 is never a window's number.
    // `orderWindowRelative` relies on this and treats 0 as "no other window".
    return ++_nextWindowNumber;
}

// Returns windows in registration order, skipping closed windows and windows that no longer exist.
std::vector<std::shared_ptr<HXWindow>> HXApplication::windows() const
{
    std::vector<std::shared_ptr<HXWindow>> result;
    for (auto& w : _windows) {
        if (auto locked = w.lock(); locked && !locked->isClosed())
            result.push_back(locked);
    }
    return result;
}

// Front-to-back order of the windows currently ordered in, skipping expired entries.
std::vector<std::shared_ptr<HXWindow>> HXApplication::orderedWindows() const
{
    std::vector<std::shared_ptr<HXWindow>> result;
    for (auto& w : _order) {
        if (auto locked = w.lock())
            result.push_back(locked);
    }
    return result;
}

std::shared_ptr<HXWindow> HXApplication::windowWithWindowNumber(int number) const
{
    for (auto& w : _windows) {
        if (auto locked = w.lock(); locked && locked->windowNumber() == number)
            return locked;
    }
    return nullptr;
}

std::shared_ptr<HXWindow> HXApplication::modalWindow() const
{
    // The innermost session that has not ended. Sessions are pushed in nesting order, so the
    // search goes backwards.
    for (auto it = _modalSessions.rbegin(); it != _modalSessions.rend(); ++it) {
        if (!(*it)->ended)
            return (*it)->window;
    }
    return nullptr;
}

// A visible modal window always counts. Otherwise only the key window counts, and only while the
// application is active, the window is visible and below floating level, and it is a sheet or a
// panel that takes keys on its own. A plain document window gives null.
std::shared_ptr<HXWindow> HXApplication::dialogInFront() const
{
    if (auto modal = modalWindow(); modal && modal->isVisible())
        return modal;
    auto key = keyWindow();
    if (!_active || !key || !key->isVisible() || key->level() >= HXFloatingWindowLevel)
        return nullptr;
    // A heads-up panel that takes the keys only for a click in one of its fields is no dialog.
    auto* panel = dynamic_cast<HXPanel*>(key.get());
    if (key->isSheet() || (panel && !panel->becomesKeyOnlyIfNeeded()))
        return key;
    return nullptr;
}

void HXApplication::makeWindowsPerform(const std::function<bool(HXWindow&)>& fn, bool inOrder)
{
    // Stops at the first window for which `fn` returns true.
    auto list = inOrder ? orderedWindows() : windows();
    for (auto& w : list) {
        if (fn(*w))
            return;
    }
}

void HXApplication::updateWindows()
{
    // Cleared before updating, so that an update asking for another round is seen by the
    // observer's loop.
    _windowsNeedUpdate = false;
    auto& center = HXNotificationCenter::defaultCenter();
    center.postNotificationName(HXApplicationWillUpdateNotification, this);
    for (auto& w : windows())
        w->update();
    center.postNotificationName(HXApplicationDidUpdateNotification, this);
}

void HXApplication::miniaturizeAll(HXObject*)
{
    for (auto& w : orderedWindows()) {
        if (w->styleMask() & HXMiniaturizableWindowMask)
            w->miniaturize();
    }
}

void HXApplication::windowDidOrderFront(HXWindow& window)
{
    // Requires the window to be owned by a `shared_ptr`; otherwise `shared_from_this` throws.
    auto self = std::static_pointer_cast<HXWindow>(window.shared_from_this());
    eraseWindow(_order, &window);
    eraseWindow(_inactiveHidden, &window); // shown again: no longer one the deactivation took away
    // In front of every window of its level or lower.
    auto it = std::find_if(_order.begin(), _order.end(), [&](const std::weak_ptr<HXWindow>& w) {
        auto other = w.lock();
        return other && other->level() <= window.level();
    });
    _order.insert(it, self);
    // Holds a strong reference for as long as the window is on screen, at most once per window.
    if (std::find(_openWindows.begin(), _openWindows.end(), self) == _openWindows.end())
        _openWindows.push_back(self);
}

void HXApplication::orderWindowRelative(HXWindow& window, int place, int otherWindowNumber)
{
    auto self = std::static_pointer_cast<HXWindow>(window.shared_from_this());
    eraseWindow(_order, &window);
    // A number of 0 (or a window not found) places the window by level alone.
    auto other = otherWindowNumber ? windowWithWindowNumber(otherWindowNumber) : nullptr;
    auto it = _order.end();
    if (other) {
        it = std::find_if(_order.begin(), _order.end(), [&](const auto& w) { return w.lock() == other; });
        // Below the other window means the slot right after it in the front-to-back list.
        if (it != _order.end() && place == HXWindowBelow)
            ++it;
    } else if (place == HXWindowAbove) {
        it = std::find_if(_order.begin(), _order.end(), [&](const std::weak_ptr<HXWindow>& w) {
            auto o = w.lock();
            return o && o->level() <= window.level();
        });
    } else {
        // Behind every window of its level or higher.
        it = std::find_if(_order.begin(), _order.end(), [&](const std::weak_ptr<HXWindow>& w) {
            auto o = w.lock();
            return o && o->level() < window.level();
        });
    }
    _order.insert(it, self);
}

void HXApplication::windowDidOrderOut(HXWindow& window)
{
    eraseWindow(_order, &window);
    // Both states are captured before either is reset, because resetting key would change what
    // `mainWindow` reports for the checks that follow.
    bool wasKey = keyWindow().get() == &window;
    bool wasMain = mainWindow().get() == &window;
    if (wasKey) {
        window.resignKeyWindow();
        _keyWindow.reset();
    }
    if (wasMain) {
        window.resignMainWindow();
        _mainWindow.reset();
    }
    if (wasKey || wasMain)
        chooseNewKeyAndMainWindow(&window);
    // The desktop would hand the focus to whatever window it likes next (a floating panel, another
    // program's): the window that has the keys now gets it, so that the desktop shows where typing goes.
    if (wasKey && _active && !_hidden)
        if (auto key = keyWindow(); key && key.get() != &window && key->platformWindow())
            key->platformWindow()->orderFront();
    // Drops the strong reference that `windowDidOrderFront` took.
    std::erase_if(_openWindows, [&](const std::shared_ptr<HXWindow>& w) { return w.get() == &window; });
}

void HXApplication::windowDidClose(HXWindow& window)
{
    windowDidOrderOut(window);
    eraseWindow(_windows, &window);
    eraseWindow(_inactiveHidden, &window);
    // The quit is deferred with `perform`, so the close that triggered it finishes before
    // termination starts. It is skipped while a quit is already pending.
    if (windows().empty() && !_terminating) {
        if (auto d = delegate(); d && d->applicationShouldTerminateAfterLastWindowClosed(*this))
            HXRunLoop::main().perform([weak = std::weak_ptr<HXApplication>(
                                           std::static_pointer_cast<HXApplication>(shared_from_this()))] {
                if (auto self = weak.lock())
                    self->terminate();
            });
    }
}

// A window kept when it closed and shown again is one of the application's again: its events reach it.
void HXApplication::windowDidReopen(HXWindow& window)
{
    // Re-registers the window only if it is missing, so a reopened window is never listed twice.
    bool listed = std::any_of(_windows.begin(), _windows.end(),
        [&](const std::weak_ptr<HXWindow>& w) { return w.lock().get() == &window; });
    if (!listed)
        if (auto self = window.weak_from_this().lock())
            _windows.push_back(std::static_pointer_cast<HXWindow>(self));
}

void HXApplication::chooseNewKeyAndMainWindow(HXWindow* leaving)
{
    // A visible modal window takes the keys first. The loop that follows still fills in the main
    // window, and fills in the key window only if none is set.
    if (auto modal = modalWindow(); modal && modal.get() != leaving && modal->isVisible()) {
        if (!keyWindow())
            modal->makeKeyWindow();
    }
    for (auto& w : orderedWindows()) {
        if (w.get() == leaving)
            continue;
        if (!mainWindow() && w->canBecomeMainWindow())
            w->makeMainWindow();
        // A panel that becomes key only if needed waits for a click that needs it.
        if (!keyWindow() && w->canBecomeKeyWindow() && !w->isSheet() && !becomesKeyOnlyIfNeeded(*w))
            w->makeKeyWindow();
    }
}

void HXApplication::windowDidBecomeKey(HXWindow& window)
{
    // `_keyWindow` is switched before the old window resigns, so code running during the
    // resignation already sees the new key window.
    auto old = keyWindow();
    if (old.get() == &window)
        return;
    _keyWindow = std::static_pointer_cast<HXWindow>(window.shared_from_this());
    if (old)
        old->resignKeyWindow();
    window.becomeKeyWindow();
}

void HXApplication::windowDidResignKey(HXWindow& window)
{
    if (keyWindow().get() == &window) {
        _keyWindow.reset();
        window.resignKeyWindow();
    }
}

void HXApplication::windowDidBecomeMain(HXWindow& window)
{
    auto old = mainWindow();
    if (old.get() == &window)
        return;
    // Same order as for key: the pointer first, then the old window's resignation, then the new
    // window's notice.
    _mainWindow = std::static_pointer_cast<HXWindow>(window.shared_from_this());
    if (old)
        old->resignMainWindow();
    window.becomeMainWindow();
}

void HXApplication::windowDidResignMain(HXWindow& window)
{
    if (mainWindow().get() == &window) {
        _mainWindow.reset();
        window.resignMainWindow();
    }
}

// Events

void HXApplication::postEvent(const HXEvent& event, bool atStart)
{
    // `atStart` puts the event ahead of everything queued, so it is the next one served.
    if (atStart)
        _queue.push_front(event);
    else
        _queue.push_back(event);
    // Wakes a run loop that is blocked in `runMode`, so the waiting `nextEventMatchingMask`
    // rescans the queue.
    HXRunLoop::main().wakeUp();
}

void HXApplication::discardEventsMatchingMask(HXEventMask mask, const HXEvent* beforeEvent)
{
    std::erase_if(_queue, [&](const HXEvent& e) {
        // Without `beforeEvent`, every matching event is removed; with it, only those stamped at
        // or before its timestamp.
        return matches(e, mask) && (!beforeEvent || e.timestamp() <= beforeEvent->timestamp());
    });
}

std::optional<HXEvent> HXApplication::nextEventMatchingMask(HXEventMask mask, HXTimeInterval untilDate,
    const std::string& mode, bool dequeue)
{
    auto& loop = HXRunLoop::main();
    // Guarantees at least one run-loop pass even when `untilDate` has already passed.
    // `runModalSession` passes `now()`, so timers due now still fire before nothing is returned.
    bool ranOnce = false;
    for (;;) {
        auto it = std::find_if(_queue.begin(), _queue.end(), [&](const HXEvent& e) { return matches(e, mask); });
        if (it != _queue.end()) {
            HXEvent event = *it;
            if (dequeue)
                _queue.erase(it);
            return event;
        }
        if (ranOnce && loop.now() >= untilDate)
            return std::nullopt;
        // On a manual clock, time never advances by itself. The loop first serves what is due now;
        // it returns nothing if no event matches and no fire date is scheduled, and it loops to
        // take the event if one matches.
        if (loop.clock().isManual() && std::isinf(untilDate)) {
            // Nothing but a timer or a queued perform can produce an event here: serve what is queued,
            // and give up when nothing is scheduled at all rather than sleep for ever.
            loop.runMode(mode, loop.now());
            ranOnce = true;
            if (std::none_of(_queue.begin(), _queue.end(), [&](const HXEvent& e) { return matches(e, mask); })
                && std::isinf(loop.nextFireDate(mode)))
                return std::nullopt;
            if (std::any_of(_queue.begin(), _queue.end(), [&](const HXEvent& e) { return matches(e, mask); }))
                continue;
        }
        loop.runMode(mode, untilDate);
        ranOnce = true;
    }
}

void HXApplication::processPendingEvents()
{
    // Drains the queue until it is empty, including events posted while earlier ones were handled.
    while (!_queue.empty()) {
        HXEvent event = _queue.front();
        _queue.pop_front();
        HXRunCatchingUncaughtExceptions([&] { sendEvent(event); });
    }
}

bool HXApplication::isEventAllowedInModal(const HXEvent& event) const
{
    // With no modal session, every event is allowed.
    auto modal = modalWindow();
    if (!modal)
        return true;
    auto window = event.window();
    // Events without a window pass through unless they are mouse events.
    if (!window)
        return !event.isMouseEvent();
    // The modal window, its sheets and panels that work while modal are the only windows that get
    // events.
    if (window == modal || window->sheetParent() == modal)
        return true;
    auto panel = std::dynamic_pointer_cast<HXPanel>(window);
    return panel && panel->worksWhenModal();
}

bool HXApplication::keyEquivalentsHandled(const HXEvent& event)
{
    auto modal = modalWindow();
    auto key = keyWindow();
    // While a modal session runs, only the modal window or its sheet, when that sheet is key, may
    // take the keystroke; the main menu is not consulted.
    if (modal)
        return modal->performKeyEquivalent(event) || (key && key->sheetParent() == modal && key->performKeyEquivalent(event));
    if (key && key->performKeyEquivalent(event))
        return true;
    // The main menu sees a keystroke only when Command or Control is held.
    if ((event.modifierFlags() & (HXCommandKeyMask | HXControlKeyMask)) && _mainMenu)
        return _mainMenu->performKeyEquivalent(event);
    return false;
}

void HXApplication::sendEvent(const HXEvent& event)
{
    // Saved and restored, so a nested `sendEvent` from a modal loop started inside a handler
    // leaves the outer event as current.
    std::optional<HXEvent> previous = _currentEvent;
    _currentEvent = event;
    // Wake-up events from `stop` and `endModalLoop` go no further.
    if (event.type() == HXApplicationDefined || event.type() == HXPeriodic) {
        _currentEvent = previous;
        return;
    }
    if (event.type() == HXKeyDown && keyEquivalentsHandled(event)) {
        // Handled by a button or a menu.
    } else {
        std::shared_ptr<HXWindow> window;
        // Key events go to the key window and fall back to the event's own window.
        if (event.isKeyEvent())
            window = keyWindow();
        if (!window)
            window = event.window();
        if (window && !isEventAllowedInModal(event)) {
            if (event.type() == HXLeftMouseDown || event.type() == HXRightMouseDown) {
                HXBeep();
                // What the program waits on comes back in front, minimised or behind another window:
                // the person must see why the click did nothing.
                if (auto modal = modalWindow(); modal && modal != window) {
                    if (modal->isMiniaturized())
                        modal->deminiaturize();
                    if (modal->isVisible())
                        modal->makeKeyAndOrderFront();
                }
            }
            window = nullptr;
        }
        // A key event headed for a window outside the modal session is sent to the modal window
        // instead of being dropped.
        if (event.isKeyEvent() && modalWindow() && window && window != modalWindow() && window->sheetParent() != modalWindow())
            window = modalWindow();
        if (window)
            window->sendEvent(event);
    }
    // Windows are updated and redrawn after every event.
    if (_windowsNeedUpdate)
        updateWindows();
    for (auto& w : orderedWindows())
        w->displayIfNeeded();
    _currentEvent = previous;
}

// Actions

void HXApplication::appendChainFor(const std::shared_ptr<HXWindow>& window, std::vector<HXObject*>& chain) const
{
    if (!window)
        return;
    // `seen` guards against a responder cycle and against adding objects twice when the main
    // window's chain follows the key window's.
    std::set<HXObject*> seen(chain.begin(), chain.end());
    auto add = [&](HXObject* o) {
        if (o && seen.insert(o).second)
            chain.push_back(o);
    };
    for (auto r = window->firstResponder(); r; r = r->nextResponder()) {
        if (seen.count(r.get()))
            break;
        add(r.get());
    }
    add(window.get());
    if (auto d = window->delegate())
        add(dynamic_cast<HXObject*>(d.get()));
    if (auto controller = window->windowController()) {
        add(controller.get());
        if (auto document = controller->document())
            add(document.get());
    }
}

// Order: the key window's chain, then the main window's, then the application, its delegate and
// the shared document controller.
std::vector<HXObject*> HXApplication::responderChainForActions() const
{
    std::vector<HXObject*> chain;
    auto key = keyWindow();
    auto main = mainWindow();
    appendChainFor(key, chain);
    if (main != key)
        appendChainFor(main, chain);
    chain.push_back(const_cast<HXApplication*>(this));
    if (auto d = delegate()) {
        if (auto* o = dynamic_cast<HXObject*>(d.get()))
            chain.push_back(o);
    }
    if (HXDocumentController::hasSharedDocumentController())
        chain.push_back(HXDocumentController::sharedDocumentController().get());
    return chain;
}

HXObject* HXApplication::targetForAction(HXSelector action) const
{
    if (!action)
        return nullptr;
    for (auto* o : responderChainForActions()) {
        if (o->respondsToAction(action))
            return o;
    }
    return nullptr;
}

HXObject* HXApplication::targetForAction(HXSelector action, HXObject* target, HXObject*) const
{
    // An explicit target is the only candidate; the responder chain is not searched.
    if (target)
        return target->respondsToAction(action) ? target : nullptr;
    return targetForAction(action);
}

bool HXApplication::sendAction(HXSelector action, HXObject* target, HXObject* sender)
{
    if (!action)
        return false;
    HXObject* receiver = targetForAction(action, target, sender);
    if (!receiver)
        return false;
    // Holds the receiver for the duration of the call, in case the action releases its last owner.
    auto keep = receiver->weak_from_this().lock();  // the action may close what handles it
    return receiver->performAction(action, sender);
}

bool HXApplication::tryToPerform(HXSelector action, HXObject* sender)
{
    // Only the application itself and its delegate are tried, not the responder chain.
    if (performAction(action, sender))
        return true;
    if (auto d = delegate()) {
        if (auto* o = dynamic_cast<HXObject*>(d.get()); o && o->performAction(action, sender))
            return true;
    }
    return false;
}

void HXApplication::setMainMenu(const std::shared_ptr<HXMenu>& menu)
{
    _mainMenu = menu;
    // Menu bars drawn inside windows are redrawn so they show the new menu.
    for (auto& w : windows()) {
        if (w->menuBarView())
            w->menuBarView()->setNeedsDisplay(true);
    }
}

// Modal loops

std::shared_ptr<HXModalSession> HXApplication::beginModalSessionForWindow(const std::shared_ptr<HXWindow>& window)
{
    auto session = std::make_shared<HXModalSession>();
    session->window = window;
    // Sessions are stacked; `modalWindow` and `stopModalWithCode` both work from the innermost one
    // that has not ended.
    _modalSessions.push_back(session);
    if (window) {
        window->setIsModalPanel(true);
        window->makeKeyAndOrderFront();
    }
    return session;
}

long HXApplication::runModalSession(const std::shared_ptr<HXModalSession>& session)
{
    auto& loop = HXRunLoop::main();
    while (!session->ended) {
        // `untilDate` is now, so one call serves what is queued and returns
        // `HXModalResponseContinue`; the caller repeats the call between pieces of its own work.
        auto event = nextEventMatchingMask(HXAnyEventMask, loop.now(), HXModalPanelRunLoopMode, true);
        if (!event)
            break;
        HXRunCatchingUncaughtExceptions([&] { sendEvent(*event); });
    }
    return session->ended ? session->response : HXModalResponseContinue;
}

void HXApplication::endModalSession(const std::shared_ptr<HXModalSession>& session)
{
    session->ended = true;
    if (session->window)
        session->window->setIsModalPanel(false);
    std::erase(_modalSessions, session);
}

long HXApplication::runModalForWindow(const std::shared_ptr<HXWindow>& window)
{
    // A modal window waits for someone to read it: screen updates held off by the work that runs it (an
    // open that keeps the screen still) resume while it is up, and are held off again afterwards.
    int heldOff = std::exchange(_screenUpdatesDisabled, 0);
    if (heldOff > 0)
        for (auto& w : orderedWindows())
            w->flushWindowIfNeeded();
    auto session = beginModalSessionForWindow(window);
    while (!session->ended) {
        auto event = nextEventMatchingMask(HXAnyEventMask, kForever, HXModalPanelRunLoopMode, true);
        if (!event) {
            if (session->ended)
                break;
            // On a manual clock, an empty result means nothing can ever end the loop, so it ends
            // itself with abort.
            if (HXRunLoop::main().clock().isManual()) {
                HXLog("HXApplication: a modal loop was left waiting with nothing scheduled; it is aborted");
                session->response = HXModalResponseAbort;
                session->ended = true;
                break;
            }
            continue;
        }
        HXRunCatchingUncaughtExceptions([&] { sendEvent(*event); });
    }
    long response = session->response;
    endModalSession(session);
    _screenUpdatesDisabled += heldOff;
    // A quit that finished while this loop ran woke this loop only: the loop outside it, waiting for an
    // event of its own, must notice as well.
    if (_terminated)
        postEvent(HXEvent::otherEvent(HXApplicationDefined, {}, 0, HXRunLoop::main().now(), 0, 0, 0, 0), false);
    return response;
}

void HXApplication::stopModalWithCode(long code)
{
    for (auto it = _modalSessions.rbegin(); it != _modalSessions.rend(); ++it) {
        if (!(*it)->ended) {
            // Ends only the innermost session that has not ended.
            endModalLoop(**it, code);
            return;
        }
    }
}

void HXApplication::stopModalForWindow(const std::shared_ptr<HXWindow>& window, long code)
{
    for (auto& session : _modalSessions) {
        if (session->window == window && !session->ended) {
            endModalLoop(*session, code);
            return;
        }
    }
}

void HXApplication::endModalLoop(HXModalSession& session, long code)
{
    // The response is stored before `ended` is set, so a loop that sees the session end reads the
    // right code.
    session.response = code;
    session.ended = true;
    // The loop waits for an event: this one wakes it.
    postEvent(HXEvent::otherEvent(HXApplicationDefined, {}, 0, HXRunLoop::main().now(), 0, 0, 0, 0), false);
}

void HXApplication::stopModal() { stopModalWithCode(HXModalResponseStop); }
void HXApplication::abortModal() { stopModalWithCode(HXModalResponseAbort); }

// Sheets

void HXApplication::beginSheet(const std::shared_ptr<HXWindow>& sheet, const std::shared_ptr<HXWindow>& docWindow,
    std::function<void(long)> handler)
{
    // A null sheet is ignored, and the handler is never called.
    if (!sheet)
        return;
    if (docWindow) {
        docWindow->beginSheet(sheet, std::move(handler));
        return;
    }
    // No window to attach to: the sheet runs as a modal panel.
    sheet->center();
    // Blocks until the sheet's modal loop ends; the handler runs after the sheet is ordered out.
    long code = runModalForWindow(sheet);
    sheet->orderOut();
    if (handler)
        handler(code);
}

void HXApplication::endSheet(const std::shared_ptr<HXWindow>& sheet, long returnCode)
{
    if (!sheet)
        return;
    // An attached sheet is ended by its parent. A sheet running as a modal panel stops its loop
    // only if it is the innermost modal window.
    if (auto parent = sheet->sheetParent()) {
        parent->endSheet(sheet, returnCode);
        return;
    }
    if (modalWindow() == sheet)
        stopModalWithCode(returnCode);
}

// Screen updates

void HXApplication::enableScreenUpdates()
{
    // Calls made while the count is already zero are ignored. Windows flush only when the count
    // reaches zero.
    if (_screenUpdatesDisabled > 0 && --_screenUpdatesDisabled == 0) {
        for (auto& w : orderedWindows())
            w->flushWindowIfNeeded();
    }
}

void HXDisableScreenUpdates() { HXApp().disableScreenUpdates(); }
void HXEnableScreenUpdates() { HXApp().enableScreenUpdates(); }

// Files

void HXApplication::openFiles(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    // The delegate may take the whole list. Otherwise each file is opened and displayed in turn;
    // an error is presented and the next file is still tried.
    if (auto d = delegate(); d && d->applicationOpenFiles(*this, paths))
        return;
    auto controller = HXDocumentController::sharedDocumentController();
    for (const auto& path : paths) {
        HXError error;
        if (!controller->openDocumentWithContentsOfURL(HXURL::fileURLWithPath(path), true, &error))
            controller->presentError(error);
    }
}

void HXApplication::reportException(const std::exception& exception)
{
    HXLog(std::string("HXApplication: uncaught exception: ") + exception.what());
}

void HXApplication::beep() { windowServer().beep(); }

void HXBeep()
{
    if (HXApplication::hasSharedApplication())
        HXApplication::sharedApplication()->beep();
}

// Cursor and screen saver

namespace {
int cursorHideCount = 0;
int screenSaverInhibitCount = 0;
}  // namespace

void HXCursor::hide()
{
    // Nested hides are counted, and only the first hide and the last unhide reach the server.
    // Example: after two hides and one unhide the cursor stays hidden.
    if (cursorHideCount++ == 0)
        HXApp().windowServer().setCursorHidden(true);
}

void HXCursor::unhide()
{
    if (cursorHideCount > 0 && --cursorHideCount == 0)
        HXApp().windowServer().setCursorHidden(false);
}

// Goes straight to the server and bypasses the counter, so `isHidden` does not reflect this call.
void HXCursor::setHiddenUntilMouseMoves(bool flag) { HXApp().windowServer().setCursorHidden(flag); }

bool HXCursor::isHidden() { return cursorHideCount > 0; }

void HXSetScreenSaverInhibited(bool inhibited)
{
    if (inhibited) {
        // Counted like the cursor: only the first inhibit and the last release reach the server,
        // and a release with the count at zero does nothing.
        if (screenSaverInhibitCount++ == 0)
            HXApp().windowServer().setScreenSaverInhibited(true);
    } else if (screenSaverInhibitCount > 0 && --screenSaverInhibitCount == 0) {
        HXApp().windowServer().setScreenSaverInhibited(false);
    }
}
