/*
 * Runs the publishing step that follows a written movie: either a shell script handed the movie,
 * or a command-line publishing program with its arguments. Each path checks its parameters,
 * acquires a named resource from the player, reports a status, runs the program through
 * HelperRunProgram and hands the outcome to finish, which releases the resource and reports
 * progress or an error. HelperRunProgram forks and execs the program, collecting up to 4096 bytes
 * of its error output while watching the player's socket for a cancel, and sends SIGTERM when one
 * arrives. HelperHandOnCopy gives the script a file of its own by hard link or copy under a hidden
 * partial name, then renames it into place.
 */
#include "export/helper/publish_job.h"

#include "export/helper/helper_connection.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Output past this is still read from the pipe, just not kept.
constexpr size_t kErrorOutputLimit = 4096;

// Only trailing newlines and spaces go; leading whitespace and tabs stay.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// `sentence`: the program's error output is one sentence for the user, shown alone.
HelperJobResult finish(HelperConnection& player, int status, const std::string& errorOutput,
    const std::string& what, const char* resource, bool sentence = false)
{
    // A cancel wins over the status, which after the SIGTERM from HelperRunProgram would only
    // describe the kill; no release or error is sent on this path.
    if (player.shouldStop())
        return HelperJobResult::Canceled;
    player.send(HXPropertyList::Dictionary { { "releaseResource", resource } });
    if (status != 0) {
        // Another program's own words are for the log; the processing window shows a sentence (the
        // status goes with it as the error's code).
        std::string message = status < 0 ? what + " cannot be started." : what + " failed.";
        // Only a program that ran and exited nonzero can put its own words before the user;
        // otherwise nonempty output goes to the log.
        if (sentence && status > 0 && !trimmed(errorOutput).empty())
            message = trimmed(errorOutput);
        else if (!trimmed(errorOutput).empty())
            std::fprintf(stderr, "MVPlayerHelper: %s (%d): %s\n", what.c_str(), status, trimmed(errorOutput).c_str());
        HelperReportError(player, status < 0 ? -1 : status, message);
        return HelperJobResult::Failed;
    }
    player.send(HXPropertyList::Dictionary { { "progress", 1.0 } });
    return HelperJobResult::Complete;
}

// Copies `source` into a new file at `destination`, watching the player for a cancel between chunks (a
// large movie takes a while). False with the reason in `why`; the caller removes what was written.
bool copyFile(
    HelperConnection& player, const std::string& source, const std::string& destination, std::string* why)
{
    auto failed = [&](int error, const std::string& path) {
        if (why)
            *why = path + ": " + std::strerror(error);
        return false;
    };
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(errno, source);
    // O_EXCL and O_NOFOLLOW make the copy fail when anything, a symbolic link included, already
    // has this name, instead of writing through it.
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return failed(error, destination);
    }
    std::vector<char> buffer(1 << 20);
    int error = 0;
    // Starts at the destination and moves to the source on a read error, so the reason names the
    // file at fault.
    const std::string* failedPath = &destination;
    while (!error) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0) {
                error = errno;
                failedPath = &source;
            }
            break;
        }
        for (ssize_t done = 0; done < n && !error;) {
            // Short writes are resumed; a write of zero counts as EIO so this loop cannot spin.
            ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w > 0)
                done += w;
            else if (w == 0 || errno != EINTR)
                error = w == 0 ? EIO : errno;
        }
        // The cancel check runs once per 1 MiB chunk; a cancel ends the copy with ECANCELED, and
        // the caller removes the partial file.
        player.poll();
        if (!error && player.shouldStop())
            error = ECANCELED;
    }
    ::close(in);
    // The data reaches the disk before the caller renames the file into place.
    if (!error && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    return error ? failed(error, *failedPath) : true;
}

HelperJobResult publishScript(HelperConnection& player, const HXPropertyList::Dictionary& params)
{
    auto script = params.find("PublishZantrelScriptScript");
    auto file = params.find("MVExpNameOut");
    if (script == params.end() || !script->second.isString() || file == params.end()
        || !file->second.isString()) {
        HelperReportError(player, HelperParameterError,
            "The job has no script or no file to hand it (\"PublishZantrelScriptScript\", "
            "\"MVExpNameOut\").");
        return HelperJobResult::Failed;
    }
    auto attachment = params.find("MVPublishAttachment");
    // An attachment, when given, must be a nonempty absolute path; without one the script gets the
    // written movie itself.
    if (attachment != params.end()
        && (!attachment->second.isString() || attachment->second.stringValue().empty()
            || attachment->second.stringValue()[0] != '/')) {
        HelperReportError(player, HelperParameterError,
            "The job has no full path for the copy it hands on (\"MVPublishAttachment\").");
        return HelperJobResult::Failed;
    }
    // When HelperAcquireResource returns a result the job ends with it before any work; past this
    // point each failure path other than a cancel releases "ZantrelScript" itself.
    if (auto refused = HelperAcquireResource(player, "ZantrelScript"))
        return *refused;
    player.send(HXPropertyList::Dictionary { { "status", "PublishState" }, { "progress", -1.0 } });
    // The program may read its file after the job, when the written movie is gone: it gets a copy of its own.
    std::string handedOn = file->second.stringValue();
    if (attachment != params.end()) {
        handedOn = attachment->second.stringValue();
        std::string why;
        if (!HelperHandOnCopy(player, file->second.stringValue(), handedOn, &why)) {
            if (player.shouldStop())
                return HelperJobResult::Canceled;
            player.send(HXPropertyList::Dictionary { { "releaseResource", "ZantrelScript" } });
            HelperReportError(player, -1, "The movie cannot be handed on: " + why);
            return HelperJobResult::Failed;
        }
    }
    auto name = params.find("MVExpSourceName");
    std::string errorOutput;
    // With sh -c, the script sees "sh" as $0, the handed-on path as $1 and the source name as $2,
    // empty when the job has none.
    int status = HelperRunProgram(player,
        { "/bin/sh", "-c", script->second.stringValue(), "sh", handedOn,
            name != params.end() ? name->second.stringValue() : std::string() },
        &errorOutput);
    return finish(player, status, errorOutput, "The sharing script", "ZantrelScript", true);
}

HelperJobResult publishPodcast(HelperConnection& player, const HXPropertyList::Dictionary& params)
{
    auto tool = params.find("CmdLinePath");
    auto args = params.find("SubmitArgs");
    if (tool == params.end() || !tool->second.isString() || tool->second.stringValue().empty()
        || args == params.end() || !args->second.isArray()) {
        HelperReportError(player, HelperParameterError,
            "The job has no publishing program or no arguments (\"CmdLinePath\", \"SubmitArgs\").");
        return HelperJobResult::Failed;
    }
    // execv takes argv[0] as the program's path and searches no PATH, so CmdLinePath must name the
    // file itself; each SubmitArgs element follows in order.
    std::vector<std::string> argv { tool->second.stringValue() };
    for (const auto& arg : args->second.arrayValue())
        argv.push_back(arg.stringValue());
    if (auto refused = HelperAcquireResource(player, "Network"))
        return *refused;
    player.send(
        HXPropertyList::Dictionary { { "status", "DAVQuillonUploadingState" }, { "progress", -1.0 } });
    std::string errorOutput;
    int status = HelperRunProgram(player, argv, &errorOutput);
    return finish(player, status, errorOutput, "The publishing program", "Network");
}

} // namespace

int HelperRunProgram(HelperConnection& player, const std::vector<std::string>& argv, std::string* errorOutput)
{
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
        }
        ::close(player.fileDescriptor());
        std::vector<char*> cargv;
        for (const auto& a : argv)
            cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        ::execv(cargv[0], cargv.data());
        // 127 marks a failed exec; _exit skips the parent's exit handlers and stdio buffers that
        // the child inherited.
        _exit(127);
    }
    ::close(errPipe[1]);
    // The error output is read as it comes (so a talkative program never stalls on a full pipe) while
    // the player is watched for a cancel.
    bool open = true;
    while (open) {
        pollfd fds[2] = { { errPipe[0], POLLIN, 0 }, { player.fileDescriptor(), POLLIN, 0 } };
        // The 200 ms limit rechecks shouldStop even when neither descriptor has data.
        int ready = ::poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char buffer[1024];
            ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
            // The append is capped at the space left: with 4000 bytes kept and 1024 read, only 96
            // are kept.
            if (n > 0 && errorOutput && errorOutput->size() < kErrorOutputLimit)
                errorOutput->append(
                    buffer, size_t(std::min<ssize_t>(n, ssize_t(kErrorOutputLimit - errorOutput->size()))));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                open = false;
        }
        if (fds[1].revents)
            player.poll();
        // After SIGTERM the loop stops reading, and waitpid below still collects the child.
        if (player.shouldStop()) {
            ::kill(pid, SIGTERM);
            break;
        }
    }
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 127 && errorOutput && errorOutput->empty() ? -1 : WEXITSTATUS(status);
    // A signal maps as shells report it: SIGTERM (15) gives 143.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

bool HelperHandOnCopy(
    HelperConnection& player, const std::string& source, const std::string& destination, std::string* why)
{
    // "/out/movie.mov" gives "/out/.movie.mov.partial-<pid>"; a name without a slash gives ""
    // before the dot, since npos + 1 wraps to 0.
    auto slash = destination.rfind('/');
    const std::string partial = destination.substr(0, slash + 1) + "." + destination.substr(slash + 1)
        + ".partial-" + std::to_string(::getpid());
    ::unlink(partial.c_str());
    // The same file under a second name where the file system allows it; a copy otherwise.
    bool made = ::link(source.c_str(), partial.c_str()) == 0 || copyFile(player, source, partial, why);
    // rename replaces the destination in one step, so no reader sees a half-written file there.
    if (made && ::rename(partial.c_str(), destination.c_str()) != 0) {
        if (why)
            *why = destination + ": " + std::strerror(errno);
        made = false;
    }
    // Any failure, a canceled copy included, leaves no partial file behind.
    if (!made)
        ::unlink(partial.c_str());
    return made;
}

HelperJobResult performPublishStep(HelperConnection& player, const HXPropertyList::Dictionary& params)
{
    // main calls this only when "MVPublishStep" is present, so at() finds it.
    std::string step = params.at("MVPublishStep").stringValue();
    if (step == "PublishZantrelScript")
        return publishScript(player, params);
    if (step == "PublishPodcast")
        return publishPodcast(player, params);
    HelperReportError(player, HelperUnimplementedError,
        "MVPlayerHelper cannot perform the publishing step \"" + step + "\".");
    return HelperJobResult::Failed;
}
