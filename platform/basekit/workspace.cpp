/*
 * Gives one process-wide workspace and its own notification centre, both made on first use and
 * never destroyed. openURL and launchSoftwareUpdateApplication start programs found on PATH,
 * detached from this process; openURL can be redirected to a replacement opener.
 * isFileExtensionOfKnownType scans the shared MIME glob files in the user and local library
 * directories for a literal "*.ext" pattern.
 */
#include "platform/basekit/workspace.h"

#include "platform/basekit/desktop_entry.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/task.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <utility>
#include <vector>

HXWorkspace& HXWorkspace::sharedWorkspace()
{
    // Never deleted, so it stays usable while the program exits.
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
    // A set opener replaces xdg-open entirely, and its answer is returned as it is.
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
    // The first updater found on PATH is the only one tried, even if it fails to start.
    for (const auto& [name, arguments] : updaters)
        if (std::string program = HXProgramPathForCommand(name); !program.empty())
            return HXTask::launchedDetached(program, arguments) != nullptr;
    return false;
}

bool HXWorkspace::isFileExtensionOfKnownType(const std::string& extension) const
{
    // Patterns are compared as plain text, so an extension with glob characters or a slash could
    // only match by accident.
    if (extension.empty() || extension.find_first_of("*?[/") != std::string::npos)
        return false;
    auto lower = [](std::string text) {
        std::transform(
            text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    const std::string wanted = "*." + lower(extension);
    for (const auto& library :
        HXSearchPathForDirectoriesInDomains(HXLibraryDirectory, HXUserDomainMask | HXLocalDomainMask, true)) {
        // globs2 lines are "weight:type:pattern[:flags]", globs lines "type:pattern"; "#" starts a comment.
        for (const char* name : { "/mime/globs2", "/mime/globs" }) {
            std::ifstream globs(library + name);
            if (!globs)
                continue;
            const bool weighted = std::string(name) == "/mime/globs2";
            std::string line;
            while (std::getline(globs, line)) {
                if (line.empty() || line[0] == '#')
                    continue;
                size_t start = line.find(':');
                // globs2 has a weight field first. Example: "50:text/plain:*.txt" yields "*.txt".
                if (weighted && start != std::string::npos)
                    start = line.find(':', start + 1);
                if (start == std::string::npos)
                    continue;
                std::string pattern = line.substr(start + 1);
                // Drops a trailing flags field.
                pattern = pattern.substr(0, pattern.find(':'));
                if (lower(pattern) == wanted)
                    return true;
            }
            // globs is read only when globs2 cannot be opened in that folder.
            break; // globs2 holds everything globs does
        }
    }
    return false;
}
