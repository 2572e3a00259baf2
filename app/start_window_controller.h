#pragma once
// MVPStartWindowController: the window the player shows while no document is open (nothing opened at
// launch, the last movie closed, a failed open at start). The desktop has no menu bar of its own, so
// without a window the menus (File > Open, Open URL, Open Recent, Preferences) would be out of reach and
// the program would run on unseen. The window goes away when a document shows; closing it quits the
// program, as closing the last window of a desktop program does. A start of the player without a file
// while it runs brings it forward, with this window when nothing else is open.
#include "platform/basekit/notification_center.h"
#include "platform/winkit/window_controller.h"

#include <memory>
#include <vector>

class MVPStartWindowController : public HXWindowController {
public:
    // Makes the program's controller, which from then on follows the documents. The program calls it once
    // before it launches; without it (the tests of the shell) no start window ever shows.
    static void install();
    static std::shared_ptr<MVPStartWindowController> startWindowController();
    // The program was started again without a file: it comes forward, opening nothing.
    static void reopen();

    MVPStartWindowController();
    ~MVPStartWindowController() override;

    // Shows the window while no document is open, takes it away once one is.
    void syncWithDocuments();
    bool isShowing();

    // Window delegate: closing the window quits.
    bool windowShouldClose(HXWindow& window) override;

private:
    void makeWindow();
    void scheduleSync();

    std::vector<HXObserverToken> _observers;
    bool _syncScheduled = false;
    bool _quitting = false;
};
