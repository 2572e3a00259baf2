#include "platform/mvkit/export/export_session_dialog.h"

#include "platform/basekit/file_manager.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/export/exporter_settings_dialog.h"
#include "platform/mvkit/files_in_use.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <filesystem>
#include <map>
#include <vector>

namespace {

using Dict = HXPropertyList::Dictionary;

MVExportSessionUIHandler& uiHandler()
{
    static MVExportSessionUIHandler handler;
    return handler;
}

// The exporter of the last export, by subtype.
constexpr const char* kLastExporterKey = "MVExportSessionLastExporter";

// The dialog's state: the exporter chosen, the settings chosen for each exporter so far, the name the
// dialog proposed last. It vets the name chosen: a file an open movie reads is never written over.
class ExportDialog : public HXSavePanelDelegate {
public:
    ExportDialog(std::shared_ptr<HXSavePanel> panel, const std::string& suggestedPath,
        std::vector<size_t> offered, size_t exporter)
        : _panel(std::move(panel))
        , _offered(std::move(offered))
        , _exporter(exporter)
    {
        std::filesystem::path suggested(suggestedPath);
        _folder = suggested.parent_path().string();
        _stem = suggested.has_extension() ? suggested.stem().string() : suggested.filename().string();
        for (const auto& e : MVExporter::exporters())
            _settings[e.componentSubType] = MVExporter::mostRecentSettings(e).value_or(Dict {});
        build();
    }

    const std::string& folder() const { return _folder; }
    const MVExporterDescription& exporter() const { return MVExporter::exporters()[_exporter]; }
    const Dict& settings() const { return _settings.at(exporter().componentSubType); }
    std::string extension() const { return exporter().fileNameExtension(settings()); }

    // A name nothing in the folder has yet, for what the exporter writes now.
    std::string proposedName()
    {
        const std::string ext = extension();
        bool sequence = exporter().kind == MVExporterKind::ImageSequence;
        auto taken = [&](const std::string& path) {
            // An image sequence's first image must be free too (they are made one by one, never replaced).
            std::filesystem::path p(path);
            std::error_code ec;
            return sequence
                && std::filesystem::exists(p.parent_path() / (p.stem().string() + "0001." + ext), ec);
        };
        _proposed = std::filesystem::path(
            HXFileManager::defaultManager().unusedPathInFolder(_folder, _stem, ext, taken))
                        .filename()
                        .string();
        return _proposed;
    }

    bool isValidFilename(HXSavePanel&, const std::string& path) override
    {
        // An image sequence is made of new files: images of that name there already are another name's.
        if (exporter().kind == MVExporterKind::ImageSequence) {
            std::filesystem::path p(path);
            std::string first = p.stem().string() + "0001." + extension();
            std::error_code ec;
            if (std::filesystem::exists(p.parent_path() / first, ec)) {
                auto alert = HXAlert::alertWithMessageText("The images cannot be exported with this name.",
                    "OK", {}, {},
                    "The folder holds an image named \u201C" + first
                        + "\u201D already, which the export would not replace. Choose another name.");
                alert->setAlertStyle(HXWarningAlertStyle);
                alert->runModal();
                return false;
            }
        }
        auto use = MVFilesInUse::useOfFile(path);
        if (!use)
            return true;
        auto alert = HXAlert::alertWithMessageText("The movie cannot be exported to this file.", "OK", {}, {},
            MVFilesInUse::refusalText(path, *use));
        alert->setAlertStyle(HXCriticalAlertStyle);
        alert->runModal();
        return false;
    }

    // The window the dialog exports from went (its document was closed, by a script say): the dialog goes
    // with it, canceled, and so does an Options… dialog over it. Nothing is exported from a closed
    // document.
    void ownerClosed()
    {
        if (_ownerClosed)
            return;
        _ownerClosed = true;
        auto app = HXApplication::sharedApplication();
        if (_inOptions)
            app->stopModalWithCode(HXModalResponseAbort); // the innermost loop: Options…
        app->stopModalForWindow(_panel, HXModalResponseAbort);
    }
    bool ownerClosedWhileShown() const { return _ownerClosed; }

private:
    void build()
    {
        const auto& exporters = MVExporter::exporters();
        _accessory = std::make_shared<HXView>(HXRect { { 0, 0 }, { 460, 34 } });
        auto label = std::make_shared<HXTextField>(HXRect { { 10, 8 }, { 60, 18 } });
        label->setStringValue("Export:");
        label->setEditable(false);
        label->setSelectable(false); // a caption: Tab goes past it
        label->setBezeled(false);
        label->setDrawsBackground(false);
        _kinds = std::make_shared<HXPopUpButton>(HXRect { { 74, 4 }, { 250, 26 } });
        for (size_t i = 0; i < _offered.size(); ++i) {
            _kinds->addItemWithTitle(exporters[_offered[i]].name);
            if (_offered[i] == _exporter)
                _kinds->selectItemAtIndex(long(i));
        }
        _options = std::make_shared<HXButton>(HXRect { { 334, 4 }, { 112, 28 } });
        _options->setButtonType(HXMomentaryPushInButton);
        _options->setTitle("Options\u2026");
        _target = std::make_shared<HXResponder>();
        _target->setActionHandler("exporterChosen:", [this](HXObject*) { exporterChosen(); });
        _target->setActionHandler("showOptions:", [this](HXObject*) { showOptions(); });
        _kinds->setTarget(_target);
        _kinds->setAction("exporterChosen:");
        _options->setTarget(_target);
        _options->setAction("showOptions:");
        _accessory->addSubview(label);
        _accessory->addSubview(_kinds);
        _accessory->addSubview(_options);
        _panel->setAccessoryView(_accessory);
        _panel->setCanCreateDirectories(true);
        followExporter(false);
    }

    // The name's extension, the panel's file type and the Options button follow the exporter. A name the
    // dialog proposed is proposed again for the new kind of file (the old may be free, the new not); a
    // name the user typed only changes its extension.
    void followExporter(bool renaming)
    {
        _panel->setRequiredFileType(extension());
        _panel->setAllowsOtherFileTypes(false);
        _options->setEnabled(MVExporterSettingsDialog::hasOptions(exporter()));
        if (!renaming)
            return;
        std::string typed = _panel->nameFieldStringValue();
        if (typed.empty() || typed == _previousProposal) {
            _panel->setNameFieldStringValue(proposedName());
        } else {
            std::filesystem::path name(typed);
            name.replace_extension(extension());
            _panel->setNameFieldStringValue(name.string());
        }
    }

    void exporterChosen()
    {
        long index = _kinds->indexOfSelectedItem();
        if (index < 0 || size_t(index) >= _offered.size() || _offered[size_t(index)] == _exporter)
            return;
        _previousProposal = _proposed;
        _exporter = _offered[size_t(index)];
        followExporter(true);
    }

    void showOptions()
    {
        _inOptions = true;
        auto chosen = MVExporterSettingsDialog::run(exporter(), settings());
        _inOptions = false;
        if (!chosen || _ownerClosed)
            return;
        std::string before = extension();
        _settings[exporter().componentSubType] = *chosen;
        if (extension() != before) {
            _previousProposal = _proposed;
            followExporter(true);
        }
    }

    std::shared_ptr<HXSavePanel> _panel;
    std::vector<size_t> _offered; // the exporters the pop-up lists, as indexes into MVExporter::exporters()
    size_t _exporter;
    std::string _folder, _stem;
    std::string _proposed, _previousProposal;
    std::map<uint32_t, Dict> _settings;
    std::shared_ptr<HXView> _accessory;
    std::shared_ptr<HXPopUpButton> _kinds;
    std::shared_ptr<HXButton> _options;
    std::shared_ptr<HXResponder> _target;
    bool _inOptions = false;
    bool _ownerClosed = false;
};

// The exporters that have something to write for the session's movie: a movie that has only sound is
// offered no kind of file made of pictures, one without sound none made of sound. The movie exporter needs
// neither, so the list is never empty.
std::vector<size_t> offeredExporters(const MVExportSession& session)
{
    const auto& movie = session.movie();
    bool video = movie && movie->hasVideo();
    bool audio = movie && movie->hasAudio();
    std::vector<size_t> offered;
    const auto& exporters = MVExporter::exporters();
    for (size_t i = 0; i < exporters.size(); ++i)
        if (exporters[i].appliesTo(video, audio))
            offered.push_back(i);
    return offered;
}

// The exporter the dialog starts with: the one used last, else the session's, else the first offered (the
// one used last may have nothing to write for this movie).
size_t initialExporter(const MVExportSession& session, const std::vector<size_t>& offered)
{
    const auto& exporters = MVExporter::exporters();
    auto last = HXUserDefaults::standardUserDefaults().objectForKey(kLastExporterKey);
    for (uint32_t wanted :
        { last.isNumber() ? uint32_t(last.integerValue()) : 0u, session.exporter().componentSubType })
        for (size_t i : offered)
            if (wanted && exporters[i].componentSubType == wanted)
                return i;
    return offered.front();
}

} // namespace

void MVExportSessionSetUIHandler(MVExportSessionUIHandler handler)
{
    uiHandler() = std::move(handler);
}

int MVExportSessionShowUI(
    MVExportSession& session, const std::string& suggestedPath, const std::shared_ptr<HXWindow>& owner)
{
    if (uiHandler())
        return uiHandler()(session, suggestedPath);
    if (owner && owner->isClosed())
        return MVExportUserCanceledErr;

    auto panel = HXSavePanel::savePanel();
    auto offered = offeredExporters(session);
    size_t initial = initialExporter(session, offered);
    auto dialog = std::make_shared<ExportDialog>(panel, suggestedPath, std::move(offered), initial);
    panel->setPanelDelegate(dialog);
    std::string name = dialog->proposedName();
    HXObserverToken watch = 0;
    if (owner) {
        std::weak_ptr<ExportDialog> weak = dialog;
        watch = HXNotificationCenter::defaultCenter().addObserver(
            HXWindowWillCloseNotification, owner.get(), [weak](const HXNotification&) {
                if (auto d = weak.lock())
                    d->ownerClosed();
            });
    }
    long code = panel->runModalForDirectory(dialog->folder(), name);
    if (watch)
        HXNotificationCenter::defaultCenter().removeObserver(watch);
    if (code != 1 || panel->filename().empty() || dialog->ownerClosedWhileShown())
        return MVExportUserCanceledErr;
    const auto& exporter = dialog->exporter();
    session.setExporter(exporter);
    session.setSettings(dialog->settings());
    session.setTargetPath(panel->filename());
    // The next export starts from this one's kind of file, and a script may ask for these settings.
    HXUserDefaults::standardUserDefaults().setInteger(int64_t(exporter.componentSubType), kLastExporterKey);
    MVExporter::setMostRecentSettings(exporter, session.settings());
    return 0;
}
