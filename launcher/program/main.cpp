// player-chooser: hands each file it is asked to open to Movara Player or to the newer player, and quits
// by itself 10 seconds after the last request. The files of a request are its arguments.
#include "launcher/brannock.h"
#include "launcher/command_line.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/version.h"

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// How long the launcher stays after a request (or after starting without one).
constexpr double kTerminateDelay = 10.0;

} // namespace

int main(int argc, char** argv)
{
    auto line = MVPLauncherCommandLine::parse(std::vector<std::string>(argv, argv + argc));
    if (!line.error.empty()) {
        std::cerr << "player-chooser: " << line.error << "\n" << kPlayerChooserUsage << std::endl;
        return 2;
    }
    if (line.help) {
        std::cout
            << kPlayerChooserUsage << "\n\n"
            << "Hands each movie file to the player that suits it; quits 10 seconds after the last request.\n"
            << "  --help, --version  print this, or the version, and quit" << std::endl;
        return 0;
    }
    if (line.version) {
        std::cout << "player-chooser " << MVKitShortVersionString() << std::endl;
        return 0;
    }

    // The players run on their own; the launcher does not wait for them.
    std::signal(SIGCHLD, SIG_IGN);

    MVPLauncherSystemWorkspace workspace;
    Brannock delegate(workspace);
    HXRunLoop& loop = HXRunLoop::main();
    static const int terminateTarget = 0;
    auto scheduleTerminate = [&loop] {
        loop.cancelPerformRequests(&terminateTarget, "terminate");
        loop.performAfterDelay(&terminateTarget, "terminate", kTerminateDelay, [&loop] { loop.stop(); },
            { HXRunLoopCommonModes });
    };
    scheduleTerminate();

    std::vector<std::string> files;
    for (const auto& file : line.files) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(file, ec);
        files.push_back(ec ? file : absolute.string());
    }
    bool allOpened = true;
    if (!files.empty()) {
        loop.perform([&] {
            allOpened = delegate.openFiles(files);
            scheduleTerminate();
        });
    }
    loop.run();
    return allOpened ? 0 : 1;
}
