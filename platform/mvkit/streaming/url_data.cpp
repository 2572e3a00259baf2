/*
 * Reads a network location's whole contents into a string on the calling thread through libavio.
 * One deadline is armed afresh before the open and before each read, so `timeout` bounds every
 * single wait rather than the whole transfer, and a slow but steady server still finishes. Any
 * failure gives nullopt and, when the caller asks, an error whose text says why.
 */
#include "platform/mvkit/streaming/url_data.h"

#include "platform/mvkit/streaming/network_deadline.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <vector>

namespace {

constexpr int64_t kReadError = -36; // "The data could not be read."

// Fills `outError` only when the caller passed one, and always answers nullopt so callers can
// return its result directly.
std::optional<std::string> failure(HXError* outError, const std::string& why)
{
    if (outError)
        *outError = HXError::withDescription(HXOSStatusErrorDomain, kReadError, why);
    return std::nullopt;
}

} // namespace

std::optional<std::string> MVDataWithContentsOfURL(
    const HXURL& url, size_t maximumBytes, double timeout, HXError* outError)
{
    const std::string location = url.absoluteString();
    MVNetworkDeadline deadline;
    AVIOInterruptCB callback = deadline.callback();
    AVIOContext* io = nullptr;
    AVDictionary* options = nullptr;
    MVNetworkDeadline::addSecurityOptions(&options);
    deadline.arm(timeout);
    int result = avio_open2(&io, location.c_str(), AVIO_FLAG_READ, &callback, &options);
    av_dict_free(&options);
    if (result < 0 || !io)
        return failure(outError,
            "The location could not be read: "
                + MVNetworkDeadline::openFailureReason(result, deadline.timedOut(), timeout, location, "file")
                + ".");
    std::string data;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        deadline.arm(timeout);
        int n = avio_read(io, buffer.data(), int(buffer.size()));
        if (n == AVERROR_EOF)
            break;
        if (n < 0) {
            // Read before the close, so the message can tell a deadline that ran out from an error
            // the server caused.
            bool timedOut = deadline.timedOut();
            avio_closep(&io);
            return failure(outError,
                timedOut ? "The server stopped sending before the end: nothing came for "
                        + MVNetworkDeadline::secondsText(timeout) + "."
                         : "The server failed while sending: " + MVNetworkDeadline::errorText(n) + ".");
        }
        // Checked before appending: with a limit of 100 and 90 bytes held, a read of 20 refuses
        // the whole location instead of keeping 100 cut-off bytes.
        if (data.size() + size_t(n) > maximumBytes) {
            avio_closep(&io);
            return failure(outError, "The location holds more than the player reads of such a file.");
        }
        data.append(reinterpret_cast<const char*>(buffer.data()), size_t(n));
        // A read of zero bytes with no end of file reported loops again under a fresh deadline.
        if (n == 0 && avio_feof(io))
            break;
    }
    avio_closep(&io);
    return data;
}
