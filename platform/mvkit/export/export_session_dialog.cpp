#include "platform/mvkit/export/export_session_dialog.h"

#include "platform/basekit/file_manager.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/export/exporter_settings_dialog.h"
#include "platform/mvkit/files_in_use.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/button.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/view.h"

#include <filesystem>
#include <map>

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
    ExportDialog(std::shared_ptr<HXSavePanel> panel, const std::string& suggestedPath, size_t exporter)
        : _panel(std::move(panel))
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
        auto use = MVFilesInUse::useOfFile(path);
        if (!use)
            return true;
        auto alert = HXAlert::alertWithMessageText("The movie cannot be exported to this file.", "OK", {}, {},
            MVFilesInUse::refusalText(path, *use));
        alert->setAlertStyle(HXCriticalAlertStyle);
        alert->runModal();
        return false;
    }

private:
    void build()
    {
        const auto& exporters = MVExporter::exporters();
        _accessory = std::make_shared<HXView>(HXRect { { 0, 0 }, { 460, 34 } });
        auto label = std::make_shared<HXTextField>(HXRect { { 10, 8 }, { 60, 18 } });
        label->setStringValue("Export:");
        label->setEditable(false);
        label->setBezeled(false);
        label->setDrawsBackground(false);
        _kinds = std::make_shared<HXPopUpButton>(HXRect { { 74, 4 }, { 250, 26 } });
        for (const auto& e : exporters)
            _kinds->addItemWithTitle(e.name);
        _kinds->selectItemAtIndex(long(_exporter));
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
        if (index < 0 || size_t(index) >= MVExporter::exporters().size() || size_t(index) == _exporter)
            return;
        _previousProposal = _proposed;
        _exporter = size_t(index);
        followExporter(true);
    }

    void showOptions()
    {
        auto chosen = MVExporterSettingsDialog::run(exporter(), settings());
        if (!chosen)
            return;
        std::string before = extension();
        _settings[exporter().componentSubType] = *chosen;
        if (extension() != before) {
            _previousProposal = _proposed;
            followExporter(true);
        }
    }

    std::shared_ptr<HXSavePanel> _panel;
    size_t _exporter;
    std::string _folder, _stem;
    std::string _proposed, _previousProposal;
    std::map<uint32_t, Dict> _settings;
    std::shared_ptr<HXView> _accessory;
    std::shared_ptr<HXPopUpButton> _kinds;
    std::shared_ptr<HXButton> _options;
    std::shared_ptr<HXResponder> _target;
};

// The exporter the dialog starts with: the one used last, else the session's.
size_t initialExporter(const MVExportSession& session)
{
    const auto& exporters = MVExporter::exporters();
    auto last = HXUserDefaults::standardUserDefaults().objectForKey(kLastExporterKey);
    uint32_t wanted = last.isNumber() ? uint32_t(last.integerValue()) : session.exporter().componentSubType;
    for (size_t i = 0; i < exporters.size(); ++i)
        if (exporters[i].componentSubType == wanted)
            return i;
    return 0;
}

} // namespace

void MVExportSessionSetUIHandler(MVExportSessionUIHandler handler)
{
    uiHandler() = std::move(handler);
}

int MVExportSessionShowUI(MVExportSession& session, const std::string& suggestedPath)
{
    if (uiHandler())
        return uiHandler()(session, suggestedPath);

    auto panel = HXSavePanel::savePanel();
    auto dialog = std::make_shared<ExportDialog>(panel, suggestedPath, initialExporter(session));
    panel->setPanelDelegate(dialog);
    std::string name = dialog->proposedName();
    if (panel->runModalForDirectory(dialog->folder(), name) != 1 || panel->filename().empty())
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
