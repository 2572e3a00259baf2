#pragma once
// The Options… of an exporter: one pop-up for each setting it reads (exporter.h): the picture codec,
// size and frame rate, the data rates, the sound's sample rate and channels, an image sequence's image
// format. The movie exporter copies samples as they are and has none.
#include "platform/basekit/property_list.h"
#include "platform/mvkit/export/exporter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HXPanel;
class HXResponder;
class HXPopUpButton;

class MVExporterSettingsDialog {
public:
    // One entry of a pop-up: the values it sets (none: its keys are left out, the movie's own value or
    // the encoder's choice).
    struct Choice {
        std::string title;
        HXPropertyList::Dictionary values;
    };
    // One pop-up: the keys it sets, what a missing key means, its entries.
    struct Setting {
        std::string label;
        std::vector<std::string> keys;
        HXPropertyList::Dictionary defaults;
        std::vector<Choice> choices;
    };

    static std::vector<Setting> settingsOf(const MVExporterDescription& exporter);
    static bool hasOptions(const MVExporterDescription& exporter) { return !settingsOf(exporter).empty(); }
    // The entry of `setting` that `settings` hold; nothing when they hold values none of them gives.
    static std::optional<size_t> choiceMatching(const Setting& setting, const HXPropertyList::Dictionary& settings);

    // Shows the dialog modally over `current`; the settings after OK, nothing after Cancel.
    static std::optional<HXPropertyList::Dictionary> run(
        const MVExporterDescription& exporter, const HXPropertyList::Dictionary& current);
    // Tests answer the dialog from here once it shows.
    static void setDialogDidAppearHandler(std::function<void(MVExporterSettingsDialog& dialog)> handler);

    MVExporterSettingsDialog(const MVExporterDescription& exporter, HXPropertyList::Dictionary current);
    MVExporterSettingsDialog(const MVExporterSettingsDialog&) = delete;
    MVExporterSettingsDialog& operator=(const MVExporterSettingsDialog&) = delete;
    const std::shared_ptr<HXPanel>& panel() const { return _panel; }
    // The pop-up of the setting that sets `key` (null when the exporter has none).
    std::shared_ptr<HXPopUpButton> popUpForKey(const std::string& key) const;
    // `current` with the pop-ups' choices in place.
    HXPropertyList::Dictionary chosenSettings() const;
    void ok();
    void cancel();

private:
    void build();

    MVExporterDescription _exporter;
    HXPropertyList::Dictionary _current;
    std::vector<Setting> _settings;
    std::vector<std::shared_ptr<HXPopUpButton>> _popUps; // one per setting, in order
    std::shared_ptr<HXPanel> _panel;
    std::shared_ptr<HXResponder> _target; // the buttons' target (they hold it weakly)
};
