#include "export/helper/crash_report.h"

#include "export/helper/helper_connection.h"
#include "platform/basekit/message_framing.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

volatile sig_atomic_t HelperCrashReport::sendingFrame = 0;

namespace {

// The code the player shows with the text: the job failed, for no reason a code of its own says.
constexpr int64_t kCrashErrorCode = -1;
constexpr const char* kCrashText
    = "A library this job uses gave up on the movie's data: the movie's file may be damaged, or may have "
      "changed since the movie was opened.";

int gFD = -1;
const char* gFrame = nullptr;
size_t gFrameSize = 0;

extern "C" void reportCrash(int number)
{
    int fd = gFD;
    gFD = -1; // once
    if (fd >= 0 && gFrame && !HelperCrashReport::sendingFrame) {
        size_t written = 0;
        while (written < gFrameSize) {
            ssize_t n = ::send(fd, gFrame + written, gFrameSize - written, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += size_t(n);
        }
    }
    // The default action ends the process with this signal, as the player expects of a crash.
    std::signal(number, SIG_DFL);
    ::raise(number);
}

} // namespace

void HelperCrashReport::install(HelperConnection& player)
{
    static std::string frame; // lives as long as the process
    frame = HXMessageFraming::encode(
        HXPropertyList::Dictionary { { "errorCode", kCrashErrorCode }, { "errorMessage", kCrashText } });
    gFrame = frame.data();
    gFrameSize = frame.size();
    gFD = player.fileDescriptor();
    // A stack overflow has no stack left for the handler: it runs on one of its own.
    static char alternateStack[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = reportCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int number : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        ::sigaction(number, &action, nullptr);
}
