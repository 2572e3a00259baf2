#include "core/movie_error.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/scripting_command.h"
#include "platform/basekit/strings.h"

#include <cerrno>
#include <optional>

std::string MVPMovieErrorMessageKey(int64_t code)
{
    switch (code) {
    case MVPMovieErrorCouldNotCreateMovie:
        return "mvpCouldNotCreateMovie";
    case MVPMovieErrorCouldNotOpenMovie:
        return "mvpCouldNotOpenMovie";
    case MVPMovieErrorCouldNotSaveMovie:
        return "mvpCouldNotSaveMovie";
    case MVPMovieErrorCouldNotPaste:
        return "mvpCouldNotPaste";
    case MVPMovieErrorCouldNotDeleteSelection:
        return "mvpCouldNotDeleteSelection";
    case MVPMovieErrorMightExperiencePlaybackProblems:
        return "mvpMightExperiencePlaybackProblems";
    default:
        return "mvpUnknownError";
    }
}

HXError MVPMovieErrorWithCode(int64_t code, const std::optional<MVPMovieErrorSubject>& movie,
    const std::optional<HXError>& underlyingError)
{
    if (underlyingError && underlyingError->domain() == MVPMovieErrorDomain)
        return *underlyingError;

    const std::string key = MVPMovieErrorMessageKey(code);
    std::string message;
    if (movie && !movie->displayName.empty()) {
        // The translated text is a format with one object placeholder; the formatter never reads
        // past its one argument, whatever the translation holds.
        const std::string withNameKey = key + "WithName";
        std::string formatted = HXString::format(
            HXLocalizedString(withNameKey), std::vector<std::string> { movie->displayName });
        if (formatted != withNameKey)
            message = formatted;
    }
    if (message.empty())
        message = HXLocalizedString(key);

    HXPropertyList::Dictionary userInfo;
    if (message != key)
        userInfo[MVPLocalizedDescriptionKey] = HXPropertyList(message);
    if (underlyingError) {
        userInfo[MVPLocalizedRecoverySuggestionErrorKey]
            = HXPropertyList(underlyingError->localizedDescription());
        userInfo[MVPUnderlyingErrorKey] = underlyingError->archived();
    }
    if (movie)
        userInfo[MVPMovieErrorKey] = HXPropertyList(movie->displayName);
    return HXError(MVPMovieErrorDomain, code, std::move(userInfo));
}

HXError MVPMovieErrorWithCode(
    int64_t code, const std::shared_ptr<MVMovie>& movie, const std::optional<HXError>& underlyingError)
{
    std::optional<MVPMovieErrorSubject> subject;
    if (movie)
        subject = MVPMovieErrorSubject { movie->displayName() };
    return MVPMovieErrorWithCode(code, subject, underlyingError);
}

namespace {

// The media layer's number for a file that is not there or may not be read; nothing for other errors.
std::optional<int> fileErrorNumber(const HXError& error)
{
    if (error.domain() == HXBaseKitErrorDomain && error.code() == HXFileNoSuchFileError)
        return -43;
    if (error.domain() != HXPOSIXErrorDomain)
        return std::nullopt;
    switch (error.code()) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return -43; // the file could not be found
    case EACCES:
    case EPERM:
        return -54; // not with the permissions it has
    default:
        return std::nullopt;
    }
}

} // namespace

int MVPScriptErrorNumber(const HXError& error)
{
    // A script hears the media layer's numbers, as for every other failure: a system error number (ENOENT
    // is 2), or the number of the message that wraps it, would read as some other error to it. A missing
    // or unreadable file is told as such, however deep in the error it is.
    HXError e = error;
    for (int depth = 0; depth < 4 && !e.domain().empty(); ++depth, e = e.underlyingError())
        if (auto number = fileErrorNumber(e))
            return *number;
    if (error.domain() == HXPOSIXErrorDomain)
        return -36; // reading or writing failed
    return error.code() != 0 ? int(error.code()) : int(HXScriptFailedError);
}

bool MVPFailCurrentScriptCommand(const HXError& error)
{
    auto* command = HXScriptCommand::currentCommand();
    if (!command)
        return false;
    std::string text = error.localizedDescription();
    for (const auto& more : { error.localizedFailureReason(), error.localizedRecoverySuggestion() })
        if (!more.empty() && text.find(more) == std::string::npos)
            text += " " + more;
    // The file the failure is about is named, whatever the message says.
    const std::string path = error.userInfo().contains(HXFilePathErrorKey)
        ? error.userInfo().at(HXFilePathErrorKey).stringValue()
        : std::string();
    if (!path.empty() && text.find(path) == std::string::npos)
        text += " (" + path + ")";
    command->fail(MVPScriptErrorNumber(error), text);
    return true;
}
