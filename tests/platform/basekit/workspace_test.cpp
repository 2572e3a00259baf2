#include "platform/basekit/workspace.h"

#include "platform/basekit/run_loop.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(WorkspaceTest, SessionNotificationsTravelOnTheWorkspaceCentreOnly)
{
    HXWorkspace& workspace = HXWorkspace::sharedWorkspace();
    std::vector<std::string> onWorkspace;
    int onDefault = 0;
    int observer = 0;
    HXWorkspace::notificationCenter().addObserver(
        &observer, "", &workspace, [&](const HXNotification& n) { onWorkspace.push_back(n.name()); });
    HXNotificationCenter::defaultCenter().addObserver(
        &observer, "", nullptr, [&](const HXNotification&) { ++onDefault; });

    for (const char* name : { HXWorkspaceWillSleepNotification, HXWorkspaceDidWakeNotification,
             HXWorkspaceSessionDidResignActiveNotification, HXWorkspaceSessionDidBecomeActiveNotification })
        workspace.postNotificationName(name);

    HXWorkspace::notificationCenter().removeObserver(&observer);
    HXNotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(onWorkspace,
        (std::vector<std::string> { "HXWorkspaceWillSleepNotification", "HXWorkspaceDidWakeNotification",
            "HXWorkspaceSessionDidResignActiveNotification",
            "HXWorkspaceSessionDidBecomeActiveNotification" }));
    EXPECT_EQ(onDefault, 0);
    EXPECT_NE(&HXWorkspace::notificationCenter(), &HXNotificationCenter::defaultCenter());
    EXPECT_EQ(&workspace.notificationCenter(), &HXWorkspace::notificationCenter());
}

// Runs the main loop until `path` holds `lines` lines (the stand-ins write one each), at most 10 seconds.
std::string waitForLines(const std::filesystem::path& path, size_t lines)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.02, true);
        text = std::filesystem::exists(path) ? movara::test::readFile(path) : std::string();
        if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines)
            break;
    }
    return text;
}

// The desktop's programs are found on PATH: stand-ins put first there note how they were started.
class DesktopProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "bin");
        environment.set("PATH", (dir / "bin").string() + ":/nonexistent");
    }
    void addStandIn(const std::string& name)
    {
        auto path = dir / "bin" / name;
        movara::test::writeFile(
            path, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (dir / "log").string() + "'\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    movara::test::TempDir dir;
    movara::test::EnvironmentGuard environment;
};

TEST_F(DesktopProgramsTest, AURLGoesToTheDesktopsOpener)
{
    auto& workspace = HXWorkspace::sharedWorkspace();
    EXPECT_FALSE(workspace.openURL("https://example.org/")) << "no opener on PATH";
    addStandIn("xdg-open");
    EXPECT_FALSE(workspace.openURL("")) << "nothing to open";
    ASSERT_TRUE(workspace.openURL("https://example.org/page.html"));
    EXPECT_EQ(waitForLines(dir / "log", 1), "xdg-open https://example.org/page.html\n");

    // A recorder put in the opener's place takes the URL instead.
    std::vector<std::string> recorded;
    workspace.setURLOpener([&](const std::string& url) {
        recorded.push_back(url);
        return true;
    });
    EXPECT_TRUE(workspace.openURL("mailto:someone@example.org"));
    workspace.setURLOpener(nullptr);
    EXPECT_EQ(recorded, std::vector<std::string> { "mailto:someone@example.org" });
}

TEST_F(DesktopProgramsTest, TheSoftwareUpdateApplicationIsTheFirstOneInstalled)
{
    auto& workspace = HXWorkspace::sharedWorkspace();
    EXPECT_FALSE(workspace.launchSoftwareUpdateApplication()) << "none installed";
    struct Case {
        const char* installed;
        const char* started;
    };
    const Case cases[] = {
        { "update-manager", "update-manager \n" },
        { "plasma-discover", "plasma-discover --mode update\n" },
        { "gnome-software", "gnome-software --mode=updates\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed);
        std::filesystem::remove(dir / "log");
        addStandIn(c.installed); // each one added is preferred to those before it
        ASSERT_TRUE(workspace.launchSoftwareUpdateApplication());
        EXPECT_EQ(waitForLines(dir / "log", 1), c.started);
    }
}

} // namespace
