#include "platform/basekit/workspace.h"

#include "platform/basekit/desktop_entry.h"
#include "platform/basekit/task.h"

#include <utility>
#include <vector>

HXWorkspace& HXWorkspace::sharedWorkspace()
{
    static HXWorkspace* workspace = new HXWorkspace();
    return *workspace;
}

HXNotificationCenter& HXWorkspace::notificationCenter()
{
    static HXNotificationCenter* center = new HXNotificationCenter();
    return *center;
}

void HXWorkspace::postNotificationName(const std::string& name)
{
    notificationCenter().postNotificationName(name, this);
}

bool HXWorkspace::openURL(const std::string& url)
{
    if (url.empty())
        return false;
    if (_opener)
        return _opener(url);
    std::string program = HXProgramPathForCommand("xdg-open");
    return !program.empty() && HXTask::launchedDetached(program, { url });
}

bool HXWorkspace::launchSoftwareUpdateApplication()
{
    const std::pair<const char*, std::vector<std::string>> updaters[] = {
        { "gnome-software", { "--mode=updates" } },
        { "plasma-discover", { "--mode", "update" } },
        { "update-manager", {} },
    };
    for (const auto& [name, arguments] : updaters)
        if (std::string program = HXProgramPathForCommand(name); !program.empty())
            return HXTask::launchedDetached(program, arguments) != nullptr;
    return false;
}
