#pragma once
// The programs a test starts: each runs with exactly the environment it is given, in a folder of the test's
// choosing, its standard error in a file when asked. Whatever still runs when the object goes is killed and
// reaped, the last started first, however the test ended.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace movara::test {

// This process's environment without the variables whose entries begin with one of `prefixes` ("DISPLAY="),
// followed by `extra`.
std::vector<std::string> environmentWith(
    const std::vector<std::string>& prefixes, const std::vector<std::string>& extra);

class StartedProcesses {
public:
    struct Options {
        std::filesystem::path folder; // the working folder; the test's own when empty
        std::filesystem::path errors; // standard error goes to this file when given
        int keptDescriptor = -1; // a descriptor the program inherits (a pipe it reports on)
    };

    StartedProcesses() = default;
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;
    ~StartedProcesses();

    // Starts argv[0] (a path) with `environment`; the process id, or -1 when it could not be forked.
    pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const Options& options);
    pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    {
        return start(argv, environment, Options());
    }
    // A process the test forked itself, ended with the others.
    void adopt(pid_t pid) { _running.push_back(pid); }

    // The exit status of `pid` (128 + the signal when a signal ended it) within `seconds`; -1 while it runs.
    int waitForExit(pid_t pid, double seconds);
    bool isRunning(pid_t pid) const;
    // Sends `signal` and reaps the process.
    void stop(pid_t pid, int signal);
    // Kills and reaps every process still running, the last started first.
    void stopAll();

private:
    std::vector<pid_t> _running;
};

} // namespace movara::test
