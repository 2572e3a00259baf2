/*
 * Starts test programs and tracks their ids in _running. start() builds the exec arrays, forks,
 * execs and records the pid. waitForExit() polls the process and removes it once reaped. stop()
 * signals and blocks until reaped. stopAll(), run by the destructor, kills whatever remains,
 * newest first.
 */
#include "started_processes.h"

#include "child_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" char** environ;

namespace movara::test {

// A prefix only matches at the start of an entry. Kept entries keep their order, and an `extra`
// entry repeating a kept variable leaves both entries in place.
std::vector<std::string> environmentWith(
    const std::vector<std::string>& prefixes, const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool drop = std::any_of(prefixes.begin(), prefixes.end(),
            [&](const std::string& prefix) { return entry.rfind(prefix, 0) == 0; });
        if (!drop)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

StartedProcesses::~StartedProcesses()
{
    stopAll();
}

pid_t StartedProcesses::start(
    const std::vector<std::string>& argv, const std::vector<std::string>& environment, const Options& options)
{
    // Everything the child needs is made before the fork: after it only async-signal-safe calls run.
    auto a = execArray(argv), e = execArray(environment);
    std::string folder = options.folder.string();
    std::string errors = options.errors.string();

    // Taken before the fork for the check below.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A test program killed outright (a time-out, a closed pipe) takes what it started with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever arrive, so the
        // child gives up with 126.
        if (getppid() != parent)
            _exit(126);
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        if (!errors.empty()) {
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                dup2(fd, 2);
        }
        // Clears close-on-exec so this one descriptor survives execve.
        if (options.keptDescriptor >= 0)
            fcntl(options.keptDescriptor, F_SETFD, 0);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    if (pid > 0)
        _running.push_back(pid);
    return pid;
}

int StartedProcesses::waitForExit(pid_t pid, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A do-while, so even zero seconds checks once.
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::erase(_running, pid);
            // For example, a process ended by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

bool StartedProcesses::isRunning(pid_t pid) const
{
    return std::find(_running.begin(), _running.end(), pid) != _running.end();
}

void StartedProcesses::stop(pid_t pid, int signal)
{
    if (!isRunning(pid))
        return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    std::erase(_running, pid);
}

void StartedProcesses::stopAll()
{
    // stop() erases each pid it is given, so this loop always shrinks.
    while (!_running.empty())
        stop(_running.back(), SIGKILL);
}

} // namespace movara::test
