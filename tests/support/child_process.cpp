/*
 * Starts a program as a child process in its own process group, with an exact argument list and
 * environment, and takes the whole group down when the object goes. The constructor forks and
 * execs, waitForExit polls without blocking and keeps the first status it gets, and the destructor
 * sends SIGTERM, waits up to ten seconds, then SIGKILL.
 */
#include "child_process.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace movara::test {

// The pointers point into `strings`, which must outlive the array.
std::vector<char*> execArray(const std::vector<std::string>& strings)
{
    std::vector<char*> array;
    array.reserve(strings.size() + 1);
    for (const auto& s : strings)
        array.push_back(const_cast<char*>(s.c_str()));
    array.push_back(nullptr);
    return array;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
{
    auto a = execArray(argv), e = execArray(environment);
    _pid = fork();
    if (_pid == 0) {
        // Set in both the child and the parent, so the group exists whichever runs first.
        setpgid(0, 0);
        // execve searches no PATH, so argv[0] must be a full path.
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    if (_pid > 0)
        setpgid(_pid, _pid);
}

ChildProcess::~ChildProcess()
{
    if (_pid <= 0)
        return;
    kill(-_pid, SIGTERM);
    if (waitForExit(10) < 0) {
        kill(-_pid, SIGKILL);
        waitForExit(10);
    }
    // Whatever the group still holds (daemons the child started) goes too.
    kill(-_pid, SIGKILL);
}

int ChildProcess::waitForExit(double seconds)
{
    if (_exited)
        return _status;
    if (_pid <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            // Exit code, or 128 plus the signal number, as shells report it.
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            _exited = true;
            return _status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

} // namespace movara::test
