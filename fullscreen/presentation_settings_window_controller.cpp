/*
 * Builds and runs the sheet in which the user picks how a movie is presented: a size pop-up and
 * background colour well, a normal or slide-show choice, a display picker with a
 * blank-other-displays check box, and Cancel and Play buttons. Settings come in through
 * setPresentationSettings or setPresentationSetting, which fold the stored size through
 * normalizedSize, and live in _settings. beginSettingsSheet loads the window on first use, copies
 * _settings into the controls, shows or hides the display and mode sections, resizes the sheet to
 * match, then opens it on the parent window or on its own. Either button, or a double click on a
 * display, reaches savePanelSettings. On Play only, it writes the controls back to _settings; in
 * every case it closes the sheet and calls the stored completion once with the button's tag.
 */
#include "fullscreen/presentation_settings_window_controller.h"

#include "fullscreen/presentation_manager.h"
#include "fullscreen/presentation_screen_view.h"
#include "platform/basekit/bundle.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/track.h"
#include "platform/winkit/box.h"
#include "platform/winkit/button.h"
#include "platform/winkit/button_cell.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"

#include <algorithm>

namespace {

// Panel width and section heights; loadWindow sums these with kDisplaySectionHeight for the full
// height, and beginSettingsSheet stacks the sections from the bottom by the same amounts.
constexpr double kWidth = 420;
constexpr double kButtonsHeight = 50;
constexpr double kSizeColourHeight = 70;
constexpr double kModeHeight = 60;

// Returns the main bundle's text for key, or fallback when there is no bundle or the lookup yields
// an empty string, so a label never ends up blank.
std::string localized(const std::string& key, const std::string& fallback)
{
    auto bundle = HXBundle::mainBundle();
    std::string text = bundle ? bundle->localizedStringForKey(key, fallback) : fallback;
    return text.empty() ? fallback : text;
}

} // namespace

std::shared_ptr<FSPresentationSettingsWindowController>
FSPresentationSettingsWindowController::fsPresentationSettingsWindowController()
{
    return std::make_shared<FSPresentationSettingsWindowController>();
}

FSPresentationSettingsWindowController::FSPresentationSettingsWindowController()
{
    setShouldCascadeWindows(false);
    setActionHandler(HXSelector("savePanelSettings:"), [this](HXObject* sender) { savePanelSettings(sender); });
    setActionHandler(HXSelector("presentationMonitorDoubleClicked:"),
        [this](HXObject* sender) { presentationMonitorDoubleClicked(sender); });
}

// Only the low 16 bits of size are kept, and any mode from FSPresentationModeLetterbox through
// FSPresentationModePanoramic becomes FSPresentationModeDefault, the tag of the pop-up's Full
// Screen item; for example 0x12345 is cut to 0x2345 before the range test.
int64_t FSPresentationSettingsWindowController::normalizedSize(int64_t size)
{
    uint16_t mode = uint16_t(uint64_t(size) & 0xFFFF);
    if (mode >= FSPresentationModeLetterbox && mode <= FSPresentationModePanoramic)
        return FSPresentationModeDefault;
    return mode;
}

// A settings object without a size keeps none, and beginSettingsSheet then selects Actual Size.
void FSPresentationSettingsWindowController::setPresentationSettings(const FSPresentationSettings& settings)
{
    _settings = settings;
    if (_settings.size)
        _settings.size = normalizedSize(*_settings.size);
}

void FSPresentationSettingsWindowController::setPresentationSetting(
    const HXPropertyList& value, const std::string& key)
{
    // Only a numeric value under the size key is normalized; any other key or value type is stored
    // as given.
    if (key == FullscreenPreferenceSize && value.isNumber()) {
        _settings.setValueForKey(HXPropertyList(normalizedSize(value.integerValue())), key);
        return;
    }
    _settings.setValueForKey(value, key);
}

void FSPresentationSettingsWindowController::loadWindow()
{
    // The panel starts tall enough for every section; beginSettingsSheet shrinks it when a section
    // is hidden.
    const double height = kButtonsHeight + kSizeColourHeight + kModeHeight + kDisplaySectionHeight;
    auto window = std::make_shared<HXPanel>(HXRect { { 0, 0 }, { kWidth, height } }, HXTitledWindowMask);
    setWindow(window);
    auto content = window->contentView();
    // Held so the buttons below can take the controller itself as their target.
    auto self = shared_from_this();

    // Two labelled rows: the movie's size, then the colour round it.
    _sizeColourView = std::make_shared<HXBox>(HXRect { { 10, height - kSizeColourHeight }, { kWidth - 20, kSizeColourHeight - 5 } });
    // Zero here; beginSettingsSheet switches it to HXViewMinYMargin while the mode section is
    // hidden.
    _sizeColourView->setAutoresizingMask(0);
    content->addSubview(_sizeColourView);
    // Labels are right-aligned in a 150-wide column that ends just left of the controls at x 162.
    auto label = [&](const char* key, const char* text, double y) {
        auto field = HXTextField::labelWithString(localized(key, text), HXRect { { 6, y }, { 150, 20 } });
        field->setAlignment(HXRightTextAlignment);
        _sizeColourView->addSubview(field);
    };
    label("mvpFSMovieSizeLabel", "Movie size:", 35);
    label("mvpFSBackgroundColorLabel", "Background color:", 7);
    _movieSizePopUpButton = std::make_shared<HXPopUpButton>(HXRect { { 162, 33 }, { 200, 24 } });
    const struct {
        const char* key;
        const char* title;
        int64_t tag;
    } sizes[] = { { "mvpFSSizeActual", "Actual Size", FSPresentationModeActualSize },
        { "mvpFSSizeDouble", "Double Size", FSPresentationModeDoubleSize },
        { "mvpFSSizeHalf", "Half Size", FSPresentationModeHalfSize },
        { "mvpFSSizeFullScreen", "Full Screen", FSPresentationModeDefault },
        { "mvpFSSizeCurrent", "Current Size", FSPresentationModeCurrentSize } };
    // Each item's tag is its presentation mode: beginSettingsSheet selects by tag and
    // savePanelSettings stores the selected tag as the size, so titles can change without touching
    // either.
    for (auto [key, title, tag] : sizes) {
        _movieSizePopUpButton->addItemWithTitle(localized(key, title));
        _movieSizePopUpButton->lastItem()->setTag(tag);
    }
    _sizeColourView->addSubview(_movieSizePopUpButton);
    _backgroundColorWell = std::make_shared<HXColorWell>(HXRect { { 162, 6 }, { 44, 22 } });
    _sizeColourView->addSubview(_backgroundColorWell);

    _modeView = std::make_shared<HXBox>(HXRect { { 10, height - kSizeColourHeight - kModeHeight }, { kWidth - 20, kModeHeight - 5 } });
    content->addSubview(_modeView);
    _modeMatrix = std::make_shared<HXMatrix>(HXRect { { 10, 5 }, { 200, 44 } }, HXRadioModeMatrix, HXCellFactory {}, 2, 1);
    // Each choice as wide as the box leaves room: "Slide Show Mode" is more than a default cell holds.
    _modeMatrix->setCellSize({ 200, 22 });
    const struct {
        const char* key;
        const char* title;
    } modes[] = { { "mvpFSNormalMode", "Normal Mode" }, { "mvpFSSlideShowMode", "Slide Show Mode" } };
    // Tag equals row, 0 for normal and 1 for slide show; beginSettingsSheet and savePanelSettings
    // both rely on tag 1 meaning slide show.
    for (long row = 0; row < 2; ++row) {
        if (auto cell = _modeMatrix->cellAtRowColumn(row, 0)) {
            cell->setTag(row);
            cell->setTitle(localized(modes[row].key, modes[row].title));
        }
    }
    _modeView->addSubview(_modeMatrix);

    // The check box and screen view form the display section, between the buttons and the mode
    // box; beginSettingsSheet hides both when fewer than two screens are available.
    _captureAllDisplaysCheckBox = std::make_shared<HXButton>(
        HXRect { { 20, kButtonsHeight + 70 }, { 200, 20 } }, localized("mvpFSBlankOtherDisplays", "Blank other displays"));
    _captureAllDisplaysCheckBox->setButtonType(HXSwitchButton);
    content->addSubview(_captureAllDisplaysCheckBox);
    _fsScreenView = std::make_shared<FSPresentationScreenView>(HXRect { { 240, kButtonsHeight + 5 }, { 160, 90 } });
    content->addSubview(_fsScreenView);

    _cancelButton = std::make_shared<HXButton>(HXRect { { kWidth - 200, 12 }, { 90, 26 } }, localized("mvpCancel", "Cancel"));
    _cancelButton->setTag(kCancelTag);
    _playButton = std::make_shared<HXButton>(HXRect { { kWidth - 100, 12 }, { 90, 26 } }, localized("mvpFSPlay", "Play"));
    _playButton->setTag(kPlayTag);
    // Return plays and Escape cancels, as in every dialog.
    _cancelButton->setKeyEquivalent("\x1b");
    _playButton->setKeyEquivalent("\r");
    // Both buttons go to savePanelSettings, which tells them apart by the kCancelTag and kPlayTag
    // set above.
    for (const auto& button : { _cancelButton, _playButton }) {
        button->setTarget(self);
        button->setAction(HXSelector("savePanelSettings:"));
        content->addSubview(button);
    }
}

// False for a null movie; otherwise true when the movie reports itself interactive or has at least
// one stream track.
bool FSPresentationSettingsWindowController::movieIsInteractive(const MVMovie* movie)
{
    // A stream (tracks of the stream media type) plays as it arrives; a movie file over the network does not
    // count: it plays as a file does.
    return movie
        && (movie->attributeForKey(MVMovieIsInteractiveAttribute).boolValue()
            || !movie->tracksOfMediaType(MVMediaTypeStream).empty());
}

void FSPresentationSettingsWindowController::beginSettingsSheetWithMovie(
    const std::shared_ptr<MVMovie>& movie, const std::shared_ptr<HXWindow>& parent, DidEnd didEnd)
{
    beginSettingsSheet(movieIsInteractive(movie.get()), parent, std::move(didEnd));
}

void FSPresentationSettingsWindowController::beginSettingsSheet(
    bool interactive, const std::shared_ptr<HXWindow>& parent, DidEnd didEnd)
{
    // The controls exist only after loadWindow, so every access below needs this first.
    if (!isWindowLoaded())
        loadWindow();
    auto sheet = window();
    _didEnd = std::move(didEnd);

    // An unset size selects Actual Size.
    _movieSizePopUpButton->selectItemWithTag(long(_settings.size.value_or(FSPresentationModeActualSize)));
    _backgroundColorWell->setColor(_settings.color.value_or(HXColor::blackColor()));

    HXRect frame = sheet->frame();
    auto available = FSPresentationManager::fsPresentationManager().availableScreens();
    // The display section shows only when there are at least two screens to choose from.
    bool showDisplays = available.size() > 1;
    // The height changes only when visibility actually flips, so a second call with the same
    // screens does not grow the sheet twice; lowering the origin by the same amount keeps the top
    // edge fixed, e.g. showing the section adds kDisplaySectionHeight to the height and subtracts
    // it from origin.y.
    if (_fsScreenView->isHidden() == showDisplays) {
        _fsScreenView->setHidden(!showDisplays);
        _captureAllDisplaysCheckBox->setHidden(!showDisplays);
        double change = showDisplays ? kDisplaySectionHeight : -kDisplaySectionHeight;
        frame.size.height += change;
        frame.origin.y -= change;
    }
    if (showDisplays) {
        _captureAllDisplaysCheckBox->setState(_settings.captureAllDisplays.value_or(false) ? HXOnState : HXOffState);
        _fsScreenView->setSelectedScreen(_settings.screen);
        _fsScreenView->updateScreens();
    }
    // Interactive movies get no slide-show choice.
    bool showMode = !interactive;
    if (_modeView->isHidden() == showMode) {
        // The change is the mode box's own frame height, added when it appears and taken off when
        // it goes.
        double change = showMode ? _modeView->frame().size.height : -_modeView->frame().size.height;
        _sizeColourView->setAutoresizingMask(showMode ? 0u : unsigned(HXViewMinYMargin));
        _modeView->setHidden(!showMode);
        frame.size.height += change;
        frame.origin.y -= change;
    }
    // Tag 1 is slide show; an unset value selects normal.
    if (showMode)
        _modeMatrix->selectCellWithTag(_settings.slideShowMode.value_or(false) ? 1 : 0);
    sheet->setFrame(frame, false);
    // Place the sections from the bottom up after the changes of height.
    double y = kButtonsHeight;
    if (showDisplays)
        y += kDisplaySectionHeight;
    if (showMode) {
        _modeView->setFrameOrigin({ 10, y });
        y += kModeHeight;
    }
    _sizeColourView->setFrameOrigin({ 10, y });

    _fsScreenView->setTarget(shared_from_this());
    _fsScreenView->setDoubleAction(HXSelector("presentationMonitorDoubleClicked:"));
    _running = true;
    // The sheet's return code is ignored here because savePanelSettings ends the sheet itself and
    // runs the completion.
    if (parent)
        parent->beginSheet(sheet, [](long) { });
    else
        sheet->makeKeyAndOrderFront();
}

void FSPresentationSettingsWindowController::savePanelSettings(HXObject* sender)
{
    // A sender that is not a validated item counts as Cancel.
    auto* item = dynamic_cast<HXValidatedUserInterfaceItem*>(sender);
    long tag = item ? item->tag() : kCancelTag;
    if (tag == kPlayTag) {
        std::optional<HXScreen> screen;
        // With the display picker hidden, the first available screen is taken, or no screen when
        // none is available.
        if (!_fsScreenView->isHidden()) {
            screen = _fsScreenView->selectedScreen();
        } else {
            auto available = FSPresentationManager::fsPresentationManager().availableScreens();
            if (!available.empty())
                screen = available.front();
        }
        _settings.screen = screen;
        if (auto selected = _movieSizePopUpButton->selectedItem())
            _settings.size = int64_t(selected->tag());
        // Slide show is recorded as on only when the mode section was visible, so interactive
        // movies always store false.
        _settings.slideShowMode = !_modeView->isHidden() && _modeMatrix->selectedTag() == 1;
        _settings.color = _backgroundColorWell->color();
        _settings.captureAllDisplays = _captureAllDisplaysCheckBox->state() == HXOnState;
    }
    auto sheet = window();
    // A sheet ends on its parent with the tag; a standalone window is only ordered out.
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet, tag);
    sheet->orderOut();
    _running = false;
    // The completion may let go of this controller.
    auto keep = shared_from_this();
    // The completion is moved out and cleared before it runs, so it fires once, and a completion
    // that begins a new sheet keeps the _didEnd it installs.
    if (auto didEnd = std::move(_didEnd)) {
        _didEnd = nullptr;
        didEnd(*this, tag);
    }
}

void FSPresentationSettingsWindowController::presentationMonitorDoubleClicked(HXObject*)
{
    // A double click on a display acts as Play.
    savePanelSettings(_playButton.get());
}
