#pragma once
// HXLogindMonitor: turns the login manager's D-Bus signals into the workspace's notifications.
//
//   Manager "PrepareForSleep" true / false      -> HXWorkspaceWillSleepNotification /
//                                                   HXWorkspaceDidWakeNotification
//   Manager "PrepareForShutdown" true / false   -> HXWorkspaceWillPowerOffNotification /
//                                                   HXWorkspaceDidCancelPowerOffNotification (only after true)
//   our session's "Active" becomes false / true  ->
//   HXWorkspaceSessionDidResignActiveNotification /
//                                                   HXWorkspaceSessionDidBecomeActiveNotification
//
// The connection is served by the main run loop (its descriptor is a run-loop source), and the notifications
// are posted on a later pass of that loop, on the main thread, in the order the signals came. Signals from
// anyone but the current owner of "org.freedesktop.login1", and signals whose arguments have the wrong types,
// are ignored. Our session is the one named by $XDG_SESSION_ID, or else the session of this process.
//
// Without a bus (containers, CI) start() answers false and nothing ever fires; if the bus goes away later the
// monitor goes quiet. It never ends the process.
//
// Work that must end before the machine sleeps (a recording finishing its file) asks for a sleep delay:
// while a token of delaySleep() lives the monitor holds the login manager's "delay" inhibitor lock, so the
// login manager, having announced sleep, waits (up to its InhibitDelayMaxSec) for the lock to go. It goes
// once the observers of HXWorkspaceWillSleepNotification have run, or when the last token goes, and is
// taken again on wake while tokens live.
//
// Work that must be wound up before the machine powers off or reboots (jobs whose half-written files must
// go) asks for a shutdown delay in the same way: its lock is held while tokens of delayShutdown() live, and
// goes once the observers of HXWorkspaceWillPowerOffNotification (posted on "PrepareForShutdown" true) have
// run.
#include <memory>
#include <string>

class HXLogindMonitor {
public:
    // `address` is a D-Bus address ("unix:path=..."); empty means the system bus (which honours
    // $DBUS_SYSTEM_BUS_ADDRESS).
    explicit HXLogindMonitor(std::string address = {});
    ~HXLogindMonitor();
    HXLogindMonitor(const HXLogindMonitor&) = delete;
    HXLogindMonitor& operator=(const HXLogindMonitor&) = delete;

    // Connects and starts listening; false (quietly) when there is no bus to connect to. Must be called on
    // the main thread; calling it again while connected does nothing and answers true.
    bool start();
    // Disconnects; nothing fires afterwards. Also done by the destructor.
    void stop();

    bool isConnected() const;
    // The object path of our session once the login manager has named it; empty before or without one.
    std::string sessionPath() const;

    // The monitor of the program, on the system bus, started on first use.
    static HXLogindMonitor& shared();

    // A token that delays sleep while it lives (see above); `why` is what the login manager shows of the
    // lock. Tokens may outlive the monitor. Without a bus the token holds nothing.
    std::shared_ptr<void> delaySleep(const std::string& why) { return delay(Kind::Sleep, why); }
    std::shared_ptr<void> delayShutdown(const std::string& why) { return delay(Kind::Shutdown, why); }
    // Whether the inhibitor lock is held now.
    bool holdsSleepDelay() const { return holdsDelay(Kind::Sleep); }
    bool holdsShutdownDelay() const { return holdsDelay(Kind::Shutdown); }

    struct Connection;
    enum class Kind { Sleep, Shutdown };

private:
    friend struct Connection;
    std::shared_ptr<void> delay(Kind kind, const std::string& why);
    bool holdsDelay(Kind kind) const;
    void releaseDelayToken(Kind kind);

    std::string _address;
    std::unique_ptr<Connection> _connection;
    struct Delay {
        int tokens = 0; // alive
        std::string reason;
    };
    Delay _delays[2];
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
