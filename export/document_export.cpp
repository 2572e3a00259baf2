/*
 * Runs the export of a movie. It shows the export dialog, then performs the export inside the
 * player, queues a serialised session as a job for separate processing, or writes that job to a
 * session file on the desktop. The route depends on whether the session can be serialised, on two
 * media-key switches and on the modifier keys held. A settable job queue and media-keys object
 * take the place of the default job receiver and key source when given. Failures other than quiet
 * statuses are logged and shown as an alert, attached to the document window when there is one.
 */
#include "export/document_export.h"

#include "export/processing_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/error.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/process_info.h"
#include "platform/mvkit/export/export_session_dialog.h"
#include "platform/mvkit/media_keys.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Empty until setJobQueue gives it a function; while it is empty, jobs go to the shared processing
// document.
MVPDocumentExport::JobQueue& jobQueue()
{
    static MVPDocumentExport::JobQueue queue;
    return queue;
}

const MVMediaKeys*& mediaKeysOverride()
{
    // A non-owning pointer: the caller must keep the keys alive while it is set, and null restores
    // the default keys.
    static const MVMediaKeys* keys = nullptr;
    return keys;
}

bool mediaKeyEnabled(const char* type)
{
    const MVMediaKeys& keys = mediaKeysOverride() ? *mediaKeysOverride() : MVMediaKeys::mediaKeys();
    auto values = keys.mediaKeysForType(type);
    // A switch is on only when its first value is exactly "enable"; a missing key means off.
    return !values.empty() && values.front() == "enable";
}

std::string localized(const std::string& key, const std::string& fallback)
{
    return HXBundle::mainBundle()->localizedStringForKey(key, fallback, "Export");
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives the filesystem root.
    return home && *home ? home : "/";
}

std::string moviesFolder()
{
    std::filesystem::path movies = HXMoviesDirectory();
    std::error_code ignored;
    // The movies folder is used only when it is an existing directory; an error while checking
    // counts as absent.
    return std::filesystem::is_directory(movies, ignored) ? movies.string() : homeFolder();
}

} // namespace

void MVPDocumentExport::queueJob(const HXPropertyList::Dictionary& job)
{
    if (jobQueue()) {
        jobQueue()(job);
        return;
    }
    ProcessingDocument::processingDocument()->addJobWithParams(job);
}

void MVPDocumentExport::setJobQueue(JobQueue queue)
{
    jobQueue() = std::move(queue);
}

void MVPDocumentExport::setMediaKeys(const MVMediaKeys* keys)
{
    mediaKeysOverride() = keys;
}

std::string MVPDocumentExport::suggestedDestination(const MVMovie& movie, const std::string& displayName)
{
    // Prefers the movie's own file path, then its file name, then a file inside the movies folder
    // named after the URL's last component or the display name.
    const auto& reference = movie.initialDataReference();
    std::string path = reference.referenceFilePath();
    if (path.empty() && !movie.fileName().empty())
        path = movie.fileName();
    if (!path.empty())
        return path;
    std::string name;
    if (auto url = reference.referenceURL())
        name = std::filesystem::path(url->path()).filename().string();
    if (name.empty())
        name = displayName;
    return (std::filesystem::path(moviesFolder())
        / fileNameFromTitle(name, localized("mvpShareDefaultName", "Movie")))
        .string();
}

std::string MVPDocumentExport::fileNameFromTitle(std::string title, const std::string& fallback)
{
    // Colons and slashes become dashes, so "a/b:c" gives "a-b-c"; an empty title, "." or ".."
    // gives the fallback. No extension is added.
    for (char& c : title)
        if (c == ':' || c == '/')
            c = '-';
    if (title.empty() || title == "." || title == "..")
        return fallback;
    return title;
}

std::optional<HXPropertyList::Dictionary> MVPDocumentExport::exportSessionJob(const MVExportSession& session)
{
    auto form = session.serialize();
    if (!form)
        return std::nullopt;
    std::string format = localized("mvpExport", "Export %@");
    auto at = format.find("%@");
    // Only the first %@ is replaced with the target name; a localised format without one is used
    // as it is.
    std::string description = at == std::string::npos ? format : format.replace(at, 2, session.targetName());
    return HXPropertyList::Dictionary {
        { "MVExpType", "ExportSession" },
        { "description", description },
        { "MVExportSession", *form },
    };
}

std::string MVPDocumentExport::exportSessionFilePath()
{
    return (std::filesystem::path(HXDesktopDirectory()) / "out.exportSession").string();
}

void MVPDocumentExport::reportFailure(
    int status, const std::string& detail, const std::shared_ptr<HXWindow>& window)
{
    // Quiet statuses produce neither a log line nor an alert.
    if (statusIsQuiet(status))
        return;
    std::string message = localized("mvpExportFailedError", "The movie could not be exported.") + " ("
        + std::to_string(status) + ")";
    HXLog("Export failed (" + std::to_string(status) + "): " + detail);
    auto alert = HXAlert::alertWithMessageText(
        localized("mvpExportFailed", "Export Failed"), localized("mvpOK", "OK"), {}, {}, message);
    // When there is detail, the informative text repeats the message and adds the detail on the
    // next line.
    if (!detail.empty())
        alert->setInformativeText(message + "\n" + detail);
    // The sheet's completion result is ignored, since the alert only informs.
    if (window)
        alert->beginSheetModalForWindow(window, [](long) {});
    else
        alert->runModal();
}

int MVPDocumentExport::performInPlayer(
    const MVPExportDocument& document, MVExportSession& session, std::string* message)
{
    auto& movie = *document.movie;
    movie.stop();
    // Exporters that draw the movie box see white behind the movie, whatever the player shows.
    HXPropertyList color = movie.attributeForKey(MVMovieVisualMovieBoxBackgroundColorAttribute);
    HXPropertyList draws = movie.attributeForKey(MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
    movie.setAttributeForKey(HXPropertyList::Array { 1.0, 1.0, 1.0, 1.0 }, MVMovieVisualMovieBoxBackgroundColorAttribute);
    movie.setAttributeForKey(true, MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
    // The earlier color and drawing values are put back after the export, whatever status it
    // returns.
    int status = session.perform(document.progress, message);
    movie.setAttributeForKey(color, MVMovieVisualMovieBoxBackgroundColorAttribute);
    movie.setAttributeForKey(draws, MVMovieVisualDrawsMovieBoxBackgroundColorAttribute);
    // progressEnded is called once the export has ended, for any status.
    if (document.progressEnded)
        document.progressEnded();
    return status;
}

MVPDocumentExport::Result MVPDocumentExport::exportMovie(
    const MVPExportDocument& document, std::optional<uint32_t> modifierFlags)
{
    Result result;
    if (!document.movie)
        return result;
    auto session = MVExportSession::create(document.movie);
    // Only a session that can be serialised can leave the player as a job.
    bool mayLeave = session->canSerialize();
    result.status = MVExportSessionShowUI(
        *session, suggestedDestination(*document.movie, document.displayName), document.window);
    if (result.status != 0) {
        reportFailure(result.status, {}, document.window);
        return result;
    }
    std::string message;
    std::optional<HXPropertyList::Dictionary> job;
    // MVPlayerExportInproc keeps every export in the player; without it a serialisable session
    // becomes a job, and if serialisation fails the export also stays in the player.
    if (mayLeave && !mediaKeyEnabled("MVPlayerExportInproc"))
        job = exportSessionJob(*session);
    if (job && mediaKeyEnabled("MVPlayerExportCloneInproc")) {
        // The path a worker takes, in the player: the session rebuilt from its serialised form.
        result.route = Route::ClonedInPlayer;
        HXError error;
        auto clone = MVExportSession::createFromSerialization((*job)["MVExportSession"].dataValue(), &error);
        // A failed rebuild reports MVExportParamErr along with the error's description.
        result.status = clone ? clone->perform(document.progress, &message) : MVExportParamErr;
        if (!clone)
            message = error.localizedDescription();
        if (document.progressEnded)
            document.progressEnded();
    } else if (job) {
        result.job = *job;
        if (!modifierFlags) {
            // The keys held as the dialog is confirmed count. The application's current event is again the
            // one that opened the dialog once its modal run is over (the Export menu key or click), so the
            // keys are read from the keyboard instead.
            modifierFlags
                = HXApplication::hasSharedApplication() ? HXEvent::modifierFlagsNow() : uint32_t(0);
        }
        // Every bit of the mask must be held; holding only some of them queues the job instead.
        if ((*modifierFlags & MVPExportSessionFileModifierMask) == MVPExportSessionFileModifierMask) {
            result.route = Route::WroteSessionFile;
            HXError error;
            // A desktop folder the account never had (no desktop environment made it) is made, in a home
            // that exists, as for recordings.
            std::error_code ignored;
            // Errors here are ignored; any problem surfaces when the file is written.
            std::filesystem::create_directory(
                std::filesystem::path(exportSessionFilePath()).parent_path(), ignored);
            if (!HXPropertyList(*job).writeToFile(exportSessionFilePath(), &error)) {
                result.status = MVExportIOErr;
                message = error.localizedDescription();
            }
        } else {
            result.route = Route::Queued;
            queueJob(*job);
        }
    } else {
        result.route = Route::InPlayer;
        result.status = performInPlayer(document, *session, &message);
    }
    // Every route after the dialog ends here, and reportFailure skips quiet statuses itself.
    reportFailure(result.status, message, document.window);
    return result;
}

MVPDocumentExport::Result MVPDocumentExport::exportClassic(const MVPExportDocument& document)
{
    Result result;
    if (!document.movie)
        return result;
    auto session = MVExportSession::create(document.movie);
    // Stopped before the dialog so that the movie does not play while it is open.
    document.movie->stop();
    // The export is written in this process: it must not be ended without being asked while it runs.
    auto& process = HXProcessInfo::processInfo();
    process.disableSuddenTermination();
    std::string message;
    result.status = MVExportSessionShowUI(
        *session, suggestedDestination(*document.movie, document.displayName), document.window);
    if (result.status == 0) {
        result.route = Route::InPlayer;
        result.status = performInPlayer(document, *session, &message);
    }
    // Re-enabled on every path after the dialog, before any alert is shown.
    process.enableSuddenTermination();
    reportFailure(result.status, message, document.window);
    return result;
}
