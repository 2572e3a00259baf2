/*
 * Builds a modal panel of labeled pop-ups, one for each setting the chosen exporter reads, and
 * turns the user's picks back into a settings dictionary. settingsOf gives each kind its list of
 * Setting descriptions. build makes one pop-up per Setting and preselects the entry that
 * choiceMatching finds in the current settings. chosenSettings lays the picked entries over the
 * current dictionary. run shows the panel through the application's modal loop, which OK and
 * Cancel stop, and an optional appear handler lets tests drive the dialog once it is up.
 */
#include "platform/mvkit/export/exporter_settings_dialog.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>

namespace {

using Dict = HXPropertyList::Dictionary;
using Setting = MVExporterSettingsDialog::Setting;
using Choice = MVExporterSettingsDialog::Choice;

std::function<void(MVExporterSettingsDialog&)>& appearHandler()
{
    // A function-local static, so the handler outlives any one dialog and stays set for every
    // later run until it is replaced.
    static std::function<void(MVExporterSettingsDialog&)> handler;
    return handler;
}

Setting pictureCodec()
{
    return { "Picture codec:", { "MVExpVideoCodec" }, { { "MVExpVideoCodec", int64_t(MVVideoCodecH264) } },
        { { "H.264", { { "MVExpVideoCodec", int64_t(MVVideoCodecH264) } } },
            { "MPEG-4 Video", { { "MVExpVideoCodec", int64_t(MVVideoCodecMPEG4) } } } } };
}

Setting pictureSize()
{
    // The first entry sets nothing, so choosing it removes both keys and the movie's own size is
    // used; with no defaults, settings lacking both keys match it.
    Setting s { "Picture size:", { "MVExpWidth", "MVExpHeight" }, {}, { { "Same as the movie", {} } } };
    const std::pair<int, const char*> sizes[] = { { 1920, "1080" }, { 1280, "720" }, { 960, "540" },
        { 640, "480" }, { 640, "360" }, { 480, "270" }, { 320, "240" }, { 176, "144" } };
    // Heights are kept as text for the titles and parsed for the values: {1280, "720"} gives "1280
    // × 720", setting width 1280 and height 720.
    for (auto [width, height] : sizes)
        s.choices.push_back({ std::to_string(width) + " \u00d7 " + height,
            { { "MVExpWidth", int64_t(width) }, { "MVExpHeight", int64_t(std::atoi(height)) } } });
    return s;
}

Setting frameRate(bool stills)
{
    Setting s { stills ? "Images per second:" : "Frame rate:", { "MVExpFrameRate" }, {},
        { { "Same as the movie", {} } } };
    std::vector<double> rates = { 60, 30, 29.97, 25, 24, 15, 12, 10 };
    // Still images get slower rates, down to one a second.
    if (stills)
        rates = { 30, 25, 24, 15, 10, 5, 2, 1 };
    for (double rate : rates) {
        char title[32];
        // Whole rates show without decimals and others with two: 30 shows as "30", 29.97 as
        // "29.97". Rates are stored as reals, so matching against stored integers relies on
        // sameValue comparing numbers of either kind.
        std::snprintf(title, sizeof title, rate == std::floor(rate) ? "%.0f" : "%.2f", rate);
        s.choices.push_back({ title, { { "MVExpFrameRate", rate } } });
    }
    return s;
}

// Data rates are kept in bytes a second and shown in bits.
Setting dataRate(const char* label, const char* key, const std::vector<int>& kilobits)
{
    Setting s { label, { key }, {}, { { "Automatic", {} } } };
    // A kilobit a second is 125 bytes: 128 gives "128 kbit/s" and 16000 bytes, and 2000 gives "2
    // Mbit/s" and 250000 bytes. Only whole thousands from 1000 up switch to Mbit/s.
    for (int kbit : kilobits)
        s.choices.push_back({ kbit >= 1000 && kbit % 1000 == 0 ? std::to_string(kbit / 1000) + " Mbit/s"
                                                                : std::to_string(kbit) + " kbit/s",
            { { key, int64_t(kbit) * 125 } } });
    return s;
}

Setting sampleRate()
{
    // There is no "Same as the movie" entry here: a missing key takes the default 44100 and so
    // matches the 44.1 kHz entry.
    Setting s { "Sample rate:", { "MVExpAudioSampleRate" }, { { "MVExpAudioSampleRate", int64_t(44100) } }, {} };
    const std::pair<int, const char*> rates[]
        = { { 22050, "22.05 kHz" }, { 32000, "32 kHz" }, { 44100, "44.1 kHz" }, { 48000, "48 kHz" } };
    for (auto [rate, title] : rates)
        s.choices.push_back({ title, { { "MVExpAudioSampleRate", int64_t(rate) } } });
    return s;
}

Setting channels()
{
    // A missing channel count counts as 2, so such settings show as Stereo.
    return { "Channels:", { "MVExpAudioNumChannels" }, { { "MVExpAudioNumChannels", int64_t(2) } },
        { { "Mono", { { "MVExpAudioNumChannels", int64_t(1) } } },
            { "Stereo", { { "MVExpAudioNumChannels", int64_t(2) } } } } };
}

Setting imageFormat()
{
    return { "Image format:", { "MVExpImageFormat" }, { { "MVExpImageFormat", int64_t(MVImageFormatPNG) } },
        { { "PNG", { { "MVExpImageFormat", int64_t(MVImageFormatPNG) } } },
            { "JPEG", { { "MVExpImageFormat", int64_t(MVImageFormatJPEG) } } },
            { "TIFF", { { "MVExpImageFormat", int64_t(MVImageFormatTIFF) } } } } };
}

// Values as settings files and scripts give them: numbers of either kind, codes as numbers or text.
bool sameValue(const HXPropertyList& a, const HXPropertyList& b)
{
    auto number = [](const HXPropertyList& v) -> std::optional<double> {
        if (v.isNumber())
            return v.realValue();
        // Four-character strings become their code, so "avc1" equals the number stored for H.264.
        // Strings of any other length fall through to a plain property-list comparison.
        if (v.isString() && v.stringValue().size() == 4)
            return double(MVOSTypeForString(v.stringValue()));
        return std::nullopt;
    };
    auto x = number(a), y = number(b);
    if (x && y)
        return std::fabs(*x - *y) < 1e-6;
    return a == b;
}

const HXPropertyList* lookUp(const Dict& d, const std::string& key)
{
    auto found = d.find(key);
    return found == d.end() ? nullptr : &found->second;
}

} // namespace

std::vector<Setting> MVExporterSettingsDialog::settingsOf(const MVExporterDescription& exporter)
{
    const std::vector<int> pictureRates = { 250, 500, 1000, 2000, 4000, 8000 };
    const std::vector<int> soundRates = { 64, 96, 128, 160, 192, 256 };
    switch (exporter.kind) {
    case MVExporterKind::MPEG4:
        return { pictureCodec(), pictureSize(), frameRate(false),
            dataRate("Picture data rate:", "MVExpVideoDataRate", pictureRates),
            dataRate("Sound data rate:", "MVExpAudioDataRate", soundRates), sampleRate(), channels() };
    case MVExporterKind::Phone:
        return { pictureSize(), frameRate(false),
            dataRate("Picture data rate:", "MVExpVideoDataRate", pictureRates),
            dataRate("Sound data rate:", "MVExpAudioDataRate", soundRates), sampleRate(), channels() };
    case MVExporterKind::AudioOnly:
        return { dataRate("Sound data rate:", "MVExpAudioDataRate", soundRates), sampleRate(), channels() };
    case MVExporterKind::Wave:
        return { sampleRate(), channels() };
    case MVExporterKind::ImageSequence:
        return { imageFormat(), pictureSize(), frameRate(true) };
    case MVExporterKind::Movie:
        break;
    }
    return {};
}

std::optional<size_t> MVExporterSettingsDialog::choiceMatching(const Setting& setting, const Dict& settings)
{
    // Entries are tried in order, and the first whose every key agrees wins.
    for (size_t i = 0; i < setting.choices.size(); ++i) {
        bool all = true;
        for (const auto& key : setting.keys) {
            // A key missing on either side takes the setting's default; if one side still has no
            // value and the other does, the entry fails. Example: settings without MVExpWidth and
            // MVExpHeight match "Same as the movie", which gives neither, and not "1280 × 720".
            const HXPropertyList* held = lookUp(settings, key);
            if (!held)
                held = lookUp(setting.defaults, key);
            const HXPropertyList* given = lookUp(setting.choices[i].values, key);
            if (!given)
                given = lookUp(setting.defaults, key);
            if ((held == nullptr) != (given == nullptr) || (held && !sameValue(*held, *given))) {
                all = false;
                break;
            }
        }
        if (all)
            return i;
    }
    return std::nullopt;
}

void MVExporterSettingsDialog::setDialogDidAppearHandler(std::function<void(MVExporterSettingsDialog&)> handler)
{
    appearHandler() = std::move(handler);
}

MVExporterSettingsDialog::MVExporterSettingsDialog(const MVExporterDescription& exporter, Dict current)
    : _exporter(exporter)
    , _current(std::move(current))
    , _settings(settingsOf(exporter))
{
    // build reads _settings, which the initializer list has already filled.
    build();
}

void MVExporterSettingsDialog::build()
{
    const double rowHeight = 30, width = 440;
    // Each row adds 30 points to 70 for the buttons and margins, and y grows upward, so rows are
    // laid from the top down. For MPEG-4, with seven rows, the height is 280, the first row sits
    // at 236, the last at 56 and the buttons at 12.
    const double height = 70 + rowHeight * double(_settings.size());
    _panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, width, height), HXTitledWindowMask);
    _panel->setTitle(_exporter.name + " Settings");
    auto content = _panel->contentView();
    double y = height - 14 - rowHeight;
    for (size_t i = 0; i < _settings.size(); ++i, y -= rowHeight) {
        const Setting& setting = _settings[i];
        auto label = std::make_shared<HXTextField>(HXMakeRect(16, y + 4, 160, 18));
        label->setStringValue(setting.label);
        label->setEditable(false);
        label->setSelectable(false); // a caption: Tab goes past it
        label->setBezeled(false);
        label->setDrawsBackground(false);
        label->setAlignment(HXRightTextAlignment);
        content->addSubview(label);
        auto popUp = std::make_shared<HXPopUpButton>(HXMakeRect(184, y, 236, 26));
        for (const auto& choice : setting.choices)
            popUp->addItemWithTitle(choice.title);
        // The pop-up's indices line up with setting.choices, so the matched index selects its
        // entry directly. The extra item added otherwise sits past the last choice, and
        // chosenSettings reads it as keeping the old values.
        if (auto chosen = choiceMatching(setting, _current)) {
            popUp->selectItemAtIndex(long(*chosen));
        } else {
            // Values no entry gives (a settings file's own) stay as they are unless another is chosen.
            popUp->addItemWithTitle("As set before");
            popUp->selectItemAtIndex(popUp->numberOfItems() - 1);
        }
        content->addSubview(popUp);
        // _popUps stays parallel to _settings; popUpForKey and chosenSettings index both with the
        // same i.
        _popUps.push_back(popUp);
    }
    auto target = _target = std::make_shared<HXResponder>();
    // The handlers capture this, which holds while the dialog lives; run keeps the dialog alive
    // through the whole modal loop.
    target->setActionHandler("cancel:", [this](HXObject*) { cancel(); });
    target->setActionHandler("ok:", [this](HXObject*) { ok(); });
    auto button = [&](const std::string& title, HXRect frame, const char* action, const std::string& key) {
        auto b = std::make_shared<HXButton>(frame);
        b->setButtonType(HXMomentaryPushInButton);
        b->setTitle(title);
        b->setTarget(target);
        b->setAction(action);
        b->setKeyEquivalent(key);
        content->addSubview(b);
    };
    // Escape cancels and Return confirms.
    button("Cancel", HXMakeRect(width - 220, 12, 96, 28), "cancel:", "\x1b");
    button("OK", HXMakeRect(width - 116, 12, 96, 28), "ok:", "\r");
}

std::shared_ptr<HXPopUpButton> MVExporterSettingsDialog::popUpForKey(const std::string& key) const
{
    // Returns the first setting that lists the key; width and height share the picture-size
    // pop-up.
    for (size_t i = 0; i < _settings.size(); ++i)
        if (std::find(_settings[i].keys.begin(), _settings[i].keys.end(), key) != _settings[i].keys.end())
            return _popUps[i];
    return nullptr;
}

Dict MVExporterSettingsDialog::chosenSettings() const
{
    // Starts from the current settings, so keys that no pop-up sets, and the values under "As set
    // before", pass through unchanged.
    Dict chosen = _current;
    for (size_t i = 0; i < _settings.size(); ++i) {
        long index = _popUps[i]->indexOfSelectedItem();
        if (index < 0 || size_t(index) >= _settings[i].choices.size())
            continue; // "As set before"
        // Erasing the setting's keys first lets an entry with no values, such as "Same as the
        // movie", remove them.
        for (const auto& key : _settings[i].keys)
            chosen.erase(key);
        for (const auto& [key, value] : _settings[i].choices[size_t(index)].values)
            chosen[key] = value;
    }
    return chosen;
}

void MVExporterSettingsDialog::ok()
{
    // Ends runModalForWindow in run, whose result decides between returning the chosen settings
    // and returning nothing.
    HXApplication::sharedApplication()->stopModalForWindow(_panel, HXModalResponseOK);
}

void MVExporterSettingsDialog::cancel()
{
    HXApplication::sharedApplication()->stopModalForWindow(_panel, HXModalResponseCancel);
}

std::optional<Dict> MVExporterSettingsDialog::run(const MVExporterDescription& exporter, const Dict& current)
{
    // With no pop-ups to show, or when alerts are answered unattended, the dialog is skipped and
    // the caller gets nothing, as after Cancel.
    if (!hasOptions(exporter) || HXUnattendedAlerts::isActive())
        return std::nullopt;
    MVExporterSettingsDialog dialog(exporter, current);
    dialog._panel->center();
    // The block is posted for the modal panel mode and may still be pending when this run ends. It
    // reaches the dialog only through this pointer, which is cleared after the loop, so the
    // handler is never called with a dialog that no longer exists.
    auto shown = std::make_shared<MVExporterSettingsDialog*>(&dialog);
    HXRunLoop::main().perform(
        [shown] {
            if (*shown && appearHandler())
                appearHandler()(**shown);
        },
        0, { HXModalPanelRunLoopMode });
    long code = HXApplication::sharedApplication()->runModalForWindow(dialog._panel);
    *shown = nullptr;
    dialog._panel->orderOut();
    // Cancel, or any other end of the modal loop, gives nothing.
    if (code != HXModalResponseOK)
        return std::nullopt;
    return dialog.chosenSettings();
}
