#pragma once
// Helpers of the tests that start programs as a user's session would (the profiling runs, the launcher) and
// read the property lists they write with python's plistlib.
#include "started_processes.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace movara::test {

// One started program; killed and reaped with the object unless it has ended.
class StartedProgram {
public:
    // Starts argv[0] with `env`; its standard error goes to `errors` when that is given.
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::string& errors = {})
    {
        StartedProcesses::Options options;
        options.errors = errors;
        _pid = _processes.start(argv, env, options);
    }
    pid_t pid() const { return _pid; }

    // The exit status (128 + the signal for a signal), or -1 when it still runs after `seconds`.
    int waitForExit(double seconds)
    {
        int status = _pid > 0 ? _processes.waitForExit(_pid, seconds) : -1;
        if (status >= 0)
            _pid = 0;
        return status;
    }
    void stop(int signal)
    {
        _processes.stop(_pid, signal);
        _pid = 0;
    }

private:
    StartedProcesses _processes;
    pid_t _pid = 0;
};

// An entry of a property list as plistlib gives it: its python type name and its printed value.
struct PlistlibEntry {
    std::string type;
    std::string value;
    double number() const { return value.empty() ? 0 : std::stod(value); }
    bool operator==(const PlistlibEntry&) const = default;
};

// The entries of a property-list file read by plistlib, the entries of nested dictionaries as "key.key".
inline std::map<std::string, PlistlibEntry> readWithPlistlib(const std::string& path)
{
    static const char* dump = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
for k, v in sorted(d.items()):
    if isinstance(v, dict):
        for k2, v2 in sorted(v.items()):
            print(k + '.' + k2, type(v2).__name__, v2)
    else:
        print(k, type(v).__name__, v)
)";
    std::map<std::string, PlistlibEntry> entries;
    auto result = runCommand({ "python3", "-c", dump, path });
    if (result.status != 0)
        return entries;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        auto last = line.rfind(' ');
        auto middle = last == std::string::npos || last == 0 ? std::string::npos : line.rfind(' ', last - 1);
        if (middle == std::string::npos)
            continue;
        entries[line.substr(0, middle)]
            = { line.substr(middle + 1, last - middle - 1), line.substr(last + 1) };
    }
    return entries;
}

} // namespace movara::test
