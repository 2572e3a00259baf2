#pragma once
// The real movara-player program as a user starts it: headless, with configuration and runtime folders
// of its own, driven through its request socket.
#include "app/recent_documents.h"
#include "app/request_server.h"

#include "platform/basekit/property_list.h"
#include "platform/basekit/user_defaults.h"

#include "started_processes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace movara::apptest {

namespace fs = std::filesystem;
using movara::test::TempDir;
using Dict = HXPropertyList::Dictionary;
using Array = HXPropertyList::Array;

inline const std::string kProgram = std::string(MOVARA_BUNDLE_DIR) + "/bin/movara-player";

inline void makeTestMovie(const fs::path& path)
{
    auto result = movara::test::runCommand({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
        path.string() });
    ASSERT_EQ(result.status, 0);
}

// One user: configuration and runtime folders of its own, and the player programs it starts.
class PlayerUser {
public:
    PlayerUser()
    {
        fs::create_directories(config());
        setenv("XDG_RUNTIME_DIR", (_home / "runtime").c_str(), 1);
        fs::create_directories(_home / "runtime");
        fs::permissions(_home / "runtime", fs::perms::owner_all);
    }
    fs::path config() const { return _home / "config" / "movara-player"; }
    fs::path folder() const { return _home.path(); }

    // The user defaults as the player last wrote them (empty before the first write).
    HXPropertyList storedDefaults() const
    {
        auto stored = HXPropertyList::readFromFile(
            (config() / (std::string(HXUserDefaults::defaultIdentifier) + ".plist")).string());
        return stored ? *stored : HXPropertyList();
    }
    // Whether the stored recent items name `file`.
    bool recentItemsName(const std::string& file) const
    {
        auto recent = storedDefaults()[MVPRecentDocumentsUserDefault];
        return recent.isArray() && recent.toXML().find(file) != std::string::npos;
    }

    void setPreferences(const Dict& values)
    {
        std::string path = (config() / (std::string(HXUserDefaults::defaultIdentifier) + ".plist")).string();
        ASSERT_TRUE(HXPropertyList(values).writeToFile(path));
    }
    void setMediaKeys(const Dict& keys)
    {
        ASSERT_TRUE(HXPropertyList(keys).writeToFile((config() / "MediaKeys.plist").string()));
    }

    // Starts the program with `args`; without a display it runs headless.
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {})
    {
        // A variable given in `extraEnvironment` replaces the inherited one.
        std::vector<std::string> dropped { "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "MOVARA_BUNDLE_DIR=" };
        for (const auto& extra : extraEnvironment)
            dropped.push_back(extra.substr(0, extra.find('=') + 1));
        auto env = movara::test::environmentWith(
            dropped, { "XDG_CONFIG_HOME=" + (_home / "config").string(), std::string("MOVARA_BUNDLE_DIR=") + MOVARA_BUNDLE_DIR });
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<std::string> argv { kProgram };
        argv.insert(argv.end(), args.begin(), args.end());
        return _processes.start(argv, env);
    }

    // The exit status of `pid`, waiting at most `seconds`; -1 when it is still running.
    int waitForExit(pid_t pid, double seconds) { return _processes.waitForExit(pid, seconds); }

    std::optional<HXPropertyList> request(const std::string& command, Dict extra = {})
    {
        extra[MVPRequestCommandKey] = HXPropertyList(command);
        return MVPRequestServer::sendRequest(HXPropertyList(std::move(extra)), 10);
    }

    // Answers the alert the player shows (or the next one it shows within ten seconds) with `button`: the
    // reply (its "message" and "informativeText"), or the last error reply when none came.
    std::optional<HXPropertyList> answerAlert(const std::string& button)
    {
        std::optional<HXPropertyList> answered;
        for (int i = 0; i < 100; ++i) {
            answered = request("answerAlert", { { "button", HXPropertyList(button) } });
            if (answered && !answered->contains(MVPRequestErrorKey))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return answered;
    }

    // The player's documents once `ready` holds for them (or the last list after 30 seconds).
    Array documentsWhen(const std::function<bool(const Array&)>& ready)
    {
        Array last;
        for (int i = 0; i < 300; ++i) {
            if (auto reply = request("documents")) {
                last = (*reply)["documents"].arrayValue();
                if (ready(last))
                    return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }
    Array documentsOnceRunning()
    {
        return documentsWhen([](const Array&) { return true; });
    }

    void quit(pid_t pid)
    {
        ASSERT_TRUE(request("quit"));
        EXPECT_EQ(waitForExit(pid, 30), 0);
    }

private:
    TempDir _home;
    movara::test::StartedProcesses _processes;
};

} // namespace movara::apptest
