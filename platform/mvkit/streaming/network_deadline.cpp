/*
 * Puts time limits on libavformat network calls and turns their failures into readable reasons. A
 * deadline is armed before each blocking call. `interrupted`, handed to libavformat as its
 * interrupt callback, aborts the call on cancellation or once the limit passes, and records a
 * timeout. Failure texts name the server and pick the likeliest cause from the error code; an
 * input/output error on https is tested with a second connection that skips certificate checks.
 */
#include "platform/mvkit/streaming/network_deadline.h"

#include "platform/basekit/url.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace {

// Seconds on the steady clock, which changes to the wall clock do not move.
double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Clears the earlier timeout, so `timedOut` describes only the call guarded now.
void MVNetworkDeadline::arm(double seconds)
{
    _timedOut = false;
    _limit = steadyNow() + seconds;
}

// Polled by libavformat while a call blocks; a nonzero answer aborts the call. Cancellation is
// checked first, so a cancelled call is never reported as timed out.
int MVNetworkDeadline::interrupted(void* opaque)
{
    auto* self = static_cast<MVNetworkDeadline*>(opaque);
    if (self->_cancelled)
        return 1;
    if (steadyNow() > self->_limit.load()) {
        self->_timedOut = true;
        return 1;
    }
    return 0;
}

void MVNetworkDeadline::addSecurityOptions(AVDictionary** options)
{
    av_dict_set(options, "tls_verify", "1", 0);
}

bool MVNetworkDeadline::certificateRejected(int code, const std::string& url, double timeout)
{
    // A failed check of the certificate comes back as an input/output error, like a broken connection.
    if (code != AVERROR(EIO))
        return false;
    auto parsed = HXURL::URLWithString(url);
    if (!parsed)
        return false;
    std::string scheme = parsed->scheme();
    for (auto& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https")
        return false;
    MVNetworkDeadline deadline;
    AVIOInterruptCB callback = deadline.callback();
    AVIOContext* io = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "tls_verify", "0", 0);
    // Only the answer matters: no range, no data read.
    av_dict_set(&options, "seekable", "0", 0);
    // At most 5 seconds: a 15-second timeout gives 5, a 2-second one gives 2.
    deadline.arm(std::min(timeout, 5.0));
    int result = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &callback, &options);
    av_dict_free(&options);
    if (io)
        avio_closep(&io);
    // Counted as a rejection when, without verification, the server answers, or fails for a reason
    // that is neither EIO, a timeout nor an unreachable host.
    return result >= 0 || (result != AVERROR(EIO) && !deadline.timedOut() && !isUnreachable(result));
}

std::string MVNetworkDeadline::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool MVNetworkDeadline::isUnreachable(int code)
{
    for (int e : { ECONNREFUSED, ETIMEDOUT, ENETUNREACH, EHOSTUNREACH, ENETDOWN, EHOSTDOWN, ECONNRESET, EIO })
        if (code == AVERROR(e))
            return true;
    return false;
}

std::string MVNetworkDeadline::errorClause(int code)
{
    std::string text = errorText(code);
    // "Connection refused" reads "connection refused" after a colon; "Server returned 400 Bad Request"
    // keeps the capitals of its status.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0]))
        && !std::isupper(static_cast<unsigned char>(text[1])))
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// IPv6 hosts are bracketed to keep the port apart: host ::1 with port 8080 gives "the server at
// [::1]:8080".
std::string MVNetworkDeadline::serverOf(const std::string& url)
{
    auto parsed = HXURL::URLWithString(url);
    if (!parsed || parsed->host().empty())
        return "the server";
    std::string host = parsed->host();
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    if (auto port = parsed->port())
        host += ":" + std::to_string(*port);
    return "the server at " + host;
}

// With %g, 15 gives "15 seconds" and 0.5 gives "0.5 seconds".
std::string MVNetworkDeadline::secondsText(double seconds)
{
    char number[32];
    std::snprintf(number, sizeof number, "%g", seconds);
    return std::string(number) + (seconds == 1 ? " second" : " seconds");
}

std::optional<std::string> MVNetworkDeadline::openFailureWords(
    int code, bool timedOut, double timeout, const std::string& url, const std::string& what)
{
    const std::string server = serverOf(url);
    // A timeout outranks whatever code the aborted call returned.
    if (timedOut)
        return server + " did not answer within " + secondsText(timeout);
    switch (code) {
    case AVERROR(ECONNREFUSED):
        return server + " refused the connection";
    case AVERROR_HTTP_NOT_FOUND:
        return server + " has nothing at this location (not found)";
    case AVERROR_HTTP_UNAUTHORIZED:
        return server + " does not let the player have this location (it asks for a name and password)";
    case AVERROR_HTTP_FORBIDDEN:
        return server + " does not let the player have this location (forbidden)";
    case AVERROR_HTTP_SERVER_ERROR:
        return server + " failed while answering (a server error)";
    case AVERROR_INVALIDDATA:
        return "what " + server + " sends is not a " + what + " the player can play";
    default:
        break;
    }
    // Tried after the fixed codes because it opens a new connection, and before the unreachable
    // test, which would otherwise claim EIO.
    if (certificateRejected(code, url, timeout))
        return server + " cannot be trusted (" + kUntrustedCertificateWords + ")";
    if (isUnreachable(code))
        return server + " cannot be reached (" + errorClause(code) + ")";
    return std::nullopt;
}

std::string MVNetworkDeadline::openFailureReason(
    int code, bool timedOut, double timeout, const std::string& url, const std::string& what)
{
    // Codes with no wording of their own fall back to libavformat's text.
    return openFailureWords(code, timedOut, timeout, url, what).value_or(errorClause(code));
}
