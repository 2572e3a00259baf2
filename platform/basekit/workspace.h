#pragma once
// HXWorkspace: the user's session as seen by the program. Its notification centre, separate from the default
// one, carries the session's sleep, wake and switch notifications, with the shared workspace as object.
#include "platform/basekit/notification_center.h"

#include <functional>
#include <string>

inline constexpr const char* HXWorkspaceWillSleepNotification = "HXWorkspaceWillSleepNotification";
inline constexpr const char* HXWorkspaceDidWakeNotification = "HXWorkspaceDidWakeNotification";
// The machine is about to power off or reboot.
inline constexpr const char* HXWorkspaceWillPowerOffNotification = "HXWorkspaceWillPowerOffNotification";
// The power-off or reboot announced before was called off: the session goes on.
inline constexpr const char* HXWorkspaceDidCancelPowerOffNotification = "HXWorkspaceDidCancelPowerOffNotification";
inline constexpr const char* HXWorkspaceSessionDidResignActiveNotification
    = "HXWorkspaceSessionDidResignActiveNotification";
inline constexpr const char* HXWorkspaceSessionDidBecomeActiveNotification
    = "HXWorkspaceSessionDidBecomeActiveNotification";

class HXWorkspace {
public:
    static HXWorkspace& sharedWorkspace();
    // The workspace's own centre (also reachable as HXWorkspace::sharedWorkspace().notificationCenter()).
    static HXNotificationCenter& notificationCenter();

    // Posts one of the notifications above on the workspace centre, with the shared workspace as object.
    void postNotificationName(const std::string& name);

    // Hands `url` to the desktop's opener for its kind (a web page to the browser): the xdg-open found on
    // PATH. False when there is none or it could not be started; what the opener then does is its own.
    bool openURL(const std::string& url);
    // Starts the desktop's software-update application at its list of updates (GNOME Software, KDE
    // Discover or the Update Manager, the first on PATH). False when none is installed or it could not be
    // started.
    bool launchSoftwareUpdateApplication();
    // Whether the desktop knows files ending in ".`extension`" as a kind of document: the shared MIME
    // database (mime/globs2, else mime/globs, in $XDG_DATA_HOME and each of $XDG_DATA_DIRS) lists "*.ext".
    // The case of letters does not matter.
    bool isFileExtensionOfKnownType(const std::string& extension) const;
    // What opens URLs instead (tests put a recorder here); unset, xdg-open.
    void setURLOpener(std::function<bool(const std::string& url)> opener) { _opener = std::move(opener); }

private:
    HXWorkspace() = default;
    std::function<bool(const std::string&)> _opener;
};
