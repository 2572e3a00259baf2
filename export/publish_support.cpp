/*
 * Shows the share sheet for a movie and turns a finished sheet into a queued export job. share
 * registers the panes, refuses a movie whose files have changed since it was opened, and shows a
 * PublishWindow over the given window. When that sheet ends with Share, shareSheetDidEnd takes the
 * current pane's parameters and merges them into a job dictionary with jobForParameters, then
 * queues it. If the parameters carry an error, an alert is shown instead. Alerts are sheets on the
 * window when there is one, otherwise app-modal.
 */
#include "export/publish_support.h"

#include "export/document_export.h"
#include "export/publish_window.h"
#include "export/share_mail_controller.h"
#include "export/share_quillon_controller.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/strings.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/window.h"

void MVPPublishSupport::registerPanes()
{
    // Each pane is registered only when its interface is not yet known, so later shares reuse the
    // earlier registration; the "ShareCastworks" name is served by ShareQuillonController.
    if (!HXInterfaceLoader::hasInterface("ShareMail"))
        ShareMailController::registerInterface();
    if (!HXInterfaceLoader::hasInterface("ShareCastworks"))
        ShareQuillonController::registerInterface();
}

std::optional<HXPropertyList::Dictionary> MVPPublishSupport::jobForParameters(
    const HXPropertyList::Dictionary& parameters, const MVMovie& movie, const std::string& fileName)
{
    // A pane reports a failure by putting "ErrorTitle" in its parameters; shareSheetDidEnd shows
    // that title instead of queueing anything.
    if (parameters.count("ErrorTitle"))
        return std::nullopt;
    HXPropertyList::Dictionary job = {
        { "MVExpMovieIn", HXData(movie.movieFormatRepresentation()) },
        { "MVExpSourceName",
            fileName.empty()
                ? HXBundle::mainBundle()->localizedStringForKey("mvpShareDefaultName", "My Movie", "Export")
                : HXString::stringByDeletingPathExtension(HXString::lastPathComponent(fileName)) },
    };
    // The pane's keys are copied after the two defaults, so a pane that sets "MVExpSourceName" or
    // "MVExpMovieIn" overrides them. The default name for "/a/Trip.mov" is "Trip"; an empty
    // fileName gives the localized default.
    for (const auto& [key, value] : parameters)
        job[key] = value;
    return job;
}

std::shared_ptr<PublishWindow> MVPPublishSupport::share(const std::shared_ptr<MVMovie>& movie,
    const std::string& fileName, const std::shared_ptr<HXWindow>& window)
{
    registerPanes();
    // The worker program that shares the movie reads its files by name: one renamed, removed or written
    // into since the movie was opened would be read wrongly or not at all.
    if (movie && !movie->filesAreUnderTheirNames()) {
        auto alert = HXAlert::alertWithMessageText(
            HXBundle::mainBundle()->localizedStringForKey(
                "mvpShareFilesMoved", "The movie cannot be shared as it is.", "Export"),
            HXBundle::mainBundle()->localizedStringForKey("mvpOK", "OK", "Export"), {}, {},
            HXBundle::mainBundle()->localizedStringForKey("mvpShareFilesMovedInfo",
                "A file it plays from was renamed, moved, removed or written into since it was opened. Save "
                "the movie self-contained first, then share the saved movie.",
                "Export"));
        if (window)
            alert->beginSheetModalForWindow(window, [](long) {});
        else
            alert->runModal();
        return nullptr;
    }
    auto sheet = std::make_shared<PublishWindow>();
    sheet->setMVMovie(movie);
    // The sheet keeps itself alive until it ends.
    auto keep = std::make_shared<std::shared_ptr<PublishWindow>>(sheet);
    sheet->modalForWindow(
        window, [keep, movie, fileName, window](const std::shared_ptr<HXWindow>& s, long code) {
            // Moving the pointer out of keep drops the callback's hold, so the sheet is freed once
            // this call returns. A second call finds self empty and skips shareSheetDidEnd.
            auto self = std::move(*keep);
            if (s)
                s->orderOut();
            if (self)
                shareSheetDidEnd(*self, code, movie, fileName, window);
        });
    return sheet;
}

void MVPPublishSupport::shareSheetDidEnd(PublishWindow& sheet, long returnCode,
    const std::shared_ptr<MVMovie>& movie, const std::string& fileName,
    const std::shared_ptr<HXWindow>& window)
{
    // Only code 1 (Share) builds a job; Cancel ends with 0, and a null movie leaves nothing to
    // export.
    if (returnCode != 1 || !movie)
        return;
    auto parameters = sheet.parameters();
    auto job = jobForParameters(parameters, *movie, fileName);
    if (!job) {
        auto alert = HXAlert::alertWithMessageText(HXPropertyList(parameters)["ErrorTitle"].stringValue(),
            HXBundle::mainBundle()->localizedStringForKey("mvpOK", "OK", "Export"), {}, {},
            HXPropertyList(parameters)["ErrorMessage"].stringValue());
        if (window)
            alert->beginSheetModalForWindow(window, [](long) {});
        else
            alert->runModal();
        return;
    }
    MVPDocumentExport::queueJob(*job);
}
