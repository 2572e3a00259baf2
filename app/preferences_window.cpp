/*
 * Builds the preferences panel in code and keeps it in step with MVPPreferences. It has three
 * panes (General, Full Screen and Capture), and a toolbar switches between them. The controls are
 * made at the first showPreferences and filled by fillPreferenceValues. Every control action ends
 * in doPreference, which finds the key for the sender and writes it under the _writing flag, so
 * the change notification that write causes does not refill the controls. The Environment supplies
 * the preferences, screens, device list, folder chooser and notification center;
 * standardEnvironment gives the process-wide ones. Capture devices arrive later through the
 * device-list delegate callback, which refills the two device pop-ups and reselects the stored
 * device.
 */
#include "app/preferences_window.h"

#include "app/application_delegate.h"
#include "fullscreen/presentation_manager.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/drawing/color.h"
#include "platform/drawing/image.h"
#include "platform/winkit/button.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/file_icon.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/open_panel.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/progress_indicator.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <utility>

namespace {

// Every control except the toolbar items and the default-opener button sends this action. The
// constructor maps it to doPreference.
const HXSelector kDoPreference("doPreference:");
// Sent by the three toolbar items made in toolbarItemWithIdentifier; it switches the pane shown.
const HXSelector kDoPreferenceToolbarItem("doPreferenceToolbarItem:");
// Sent only by the General pane's default-opener button.
const HXSelector kMakeLauncherDefaultOpener("makeLauncherDefaultOpener:");

// Each pane is this wide. resizeWindowCurrentPreferenceView sizes the panel to the pane's bounds,
// so the panel is this wide too.
constexpr double kPaneWidth = 500;
// Vertical step between check-box rows in layoutGeneralView. Seven rows starting at kTopMargin end
// at 16 + 7 × 22 = 170, where the recent-items pop-up goes.
constexpr double kRowHeight = 22;
constexpr double kTopMargin = 16;
// Height of the professional-applications group. layoutGeneralView adds it to the pane only once
// the group has been inserted.
constexpr double kProAppsGroupHeight = 30;
// The Full Screen pane: the fixed rows at the bottom, the size, colour and mode group above them.
constexpr double kFullscreenBottomHeight = 104;
// Height of the size, colour and mode group. layoutFullscreenDisplayGroup puts the group's top at
// the screen picker's bottom edge, so its origin is that edge minus this height.
constexpr double kSizeColourModeHeight = 166;

// A pane whose rows are laid out from the top.
class MVPPreferencePaneView : public HXView {
public:
    using HXView::HXView;
    // A flipped view counts y downward from its top, so layoutGeneralView can add row heights from
    // kTopMargin. The Full Screen and Capture panes use a plain HXView, so their frame origins
    // count up from the bottom.
    bool isFlipped() const override { return true; }
};

// Every title, label and status text in the window goes through this lookup with a resource key.
std::string localized(const std::string& key)
{
    return HXLocalizedString(key);
}

// Labels end at x = 216 and are right-aligned, so their text ends just left of the controls, which
// start at x = 220.
std::shared_ptr<HXTextField> label(const std::shared_ptr<HXView>& pane, const std::string& key, HXRect frame)
{
    // The frame's y is often 0 here and is set later by the pane's layout, as for the recent-items
    // label.
    auto field = HXTextField::labelWithString(localized(key), frame);
    field->setAlignment(HXRightTextAlignment);
    pane->addSubview(field);
    return field;
}

// Formats a format description with the width and then the height. Only "%u", "%d", "%lu", "%ld" and
// "%%" are understood; anything else is shown as it stands, so a resource text cannot read past the two
// numbers it is given.
std::string formatSize(const std::string& format, uint64_t width, uint64_t height)
{
    // Walks the format one character at a time and copies everything that is not a recognised
    // directive. Example: "%u × %u" with 1280 and 720 gives "1280 × 720". In "%u %u %u" the third
    // directive finds used == 2, so only its '%' is written and the 'u' is then copied as plain
    // text, giving "1280 720 %u".
    std::string out;
    uint64_t values[] = { width, height };
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // "%%" is written as one '%', and the extra ++i skips its second character.
        if (format.compare(i, 2, "%%") == 0) {
            out += '%';
            ++i;
            continue;
        }
        size_t length = 0;
        // The longer directives are tried first. Only the length of the match matters, because
        // every directive takes the next of the two values.
        for (const char* directive : { "%lu", "%ld", "%u", "%d" }) {
            if (format.compare(i, std::char_traits<char>::length(directive), directive) == 0) {
                length = std::char_traits<char>::length(directive);
                break;
            }
        }
        // Covers a '%' followed by anything unrecognised, including a '%' at the very end of the
        // format, and any directive after both numbers are used. Each is shown as a literal '%'
        // and the loop goes on with the next character.
        if (length == 0 || used == 2) {
            out += '%';
            continue;
        }
        out += std::to_string(values[used++]);
        // The loop's own ++i adds the last step, so i lands just past the directive. For "%lu",
        // length is 3 and i moves on by 3.
        i += length - 1;
    }
    return out;
}

// Selects the item tagged `tag`, or the first item when none is.
void selectTagOrFirst(HXPopUpButton& popUp, long tag)
{
    // A stored value that no item carries is shown as the first item but is not written back. For
    // example, 7 recent items shows "None", because that item is at index 0. An empty pop-up is
    // left alone.
    if (!popUp.selectItemWithTag(tag) && popUp.numberOfItems() > 0)
        popUp.selectItemAtIndex(0);
}

const HXPropertyList* descriptionOf(const HXMenuItem& item)
{
    // Gives nullptr when the item's represented object is not an HXPropertyList. The "Automatic"
    // device item and the capture-format items (which hold strings) are therefore passed over by
    // the device code.
    return std::any_cast<HXPropertyList>(&item.representedObject());
}

} // namespace

// ---- Making ------------------------------------------------------------------------------------------

void MVPPreferencesWindow::installDeviceFixUp()
{
    // Stored devices are repaired against the devices the recording's list knows.
    MVPPreferences::preferences().setFixedDeviceDescription(
        [](const HXPropertyList& description, const std::string& key) {
            // Every stored device description is passed through the capture device list's repair
            // whenever the preferences read it, so a device saved under old details can still be
            // matched.
            return MVPPreferencesCaptureDeviceList::sharedCaptureDeviceList()
                .fixedDeviceDescriptionFromDeviceDescription(description, key);
        });
}

MVPPreferencesWindow::Environment MVPPreferencesWindow::standardEnvironment()
{
    // standardEnvironment has a side effect: it installs the device fix-up on the shared
    // preferences before handing them out.
    Environment environment;
    // Points at the process-wide preferences. The constructor falls back to the same object when
    // this is null.
    environment.preferences = &MVPPreferences::preferences();
    installDeviceFixUp();
    environment.availableScreens
        = [] { return FSPresentationManager::fsPresentationManager().availableScreens(); };
    // Answers false while there is no shared application delegate, so the professional group stays
    // out of the pane.
    environment.proAppsAreInstalled = [] {
        auto delegate = MVPApplicationDelegate::sharedDelegate();
        return delegate && delegate->proAppsAreInstalled();
    };
    environment.captureDeviceList = []() -> MVPPreferencesCaptureDeviceList& {
        return MVPPreferencesCaptureDeviceList::sharedCaptureDeviceList();
    };
    // Shows a folder-only chooser as a sheet on the preferences panel, starting at the current
    // folder. The answer is the first chosen path, or nullopt when the user cancels or nothing
    // comes back.
    environment.chooseDirectory = [](const std::shared_ptr<HXWindow>& window, const std::string& path,
                                      std::function<void(std::optional<std::string>)> answer) {
        auto chooser = HXOpenPanel::openPanel();
        chooser->setCanChooseFiles(false);
        chooser->setCanChooseDirectories(true);
        chooser->setCanCreateDirectories(true);
        chooser->setPrompt(localized("mvpPreferencesChoose"));
        chooser->setDirectory(path);
        // The completion lambda keeps the chooser alive by capturing it, so the panel still exists
        // when the sheet ends.
        chooser->beginSheetModalForWindow(window, [chooser, answer](long code) {
            if (code == HXModalResponseOK && !chooser->filenames().empty())
                answer(chooser->filenames().front());
            else
                answer(std::nullopt);
        });
    };
    // The request may finish later. The window waits for the result before it enables the button
    // again.
    environment.makeDefaultOpener = [](std::function<void(MVPDefaultOpener::Result)> done) {
        MVPDefaultOpener::makeLauncherDefault(std::move(done));
    };
    // loadInterface and the destructor both use this center. When it is null, both fall back to
    // the default center, so the observer is removed from the center it was added to.
    environment.notificationCenter = &HXNotificationCenter::defaultCenter();
    return environment;
}

// Every call returns the same window; it is made on the first call, with the standard environment.
std::shared_ptr<MVPPreferencesWindow> MVPPreferencesWindow::sharedPreferencesWindow()
{
    // Kept for the life of the process, as the preferences themselves are.
    static auto* shared = new std::shared_ptr<MVPPreferencesWindow>(
        std::make_shared<MVPPreferencesWindow>(standardEnvironment()));
    // The static holds a heap pointer that is never deleted. The window's destructor therefore
    // does not run at process exit, whatever order other statics are destroyed in.
    return *shared;
}

// _preferences is initialised from _environment after the environment has been moved in. This
// holds only while _environment is declared before _preferences.
MVPPreferencesWindow::MVPPreferencesWindow(Environment environment)
    : _environment(std::move(environment))
    , _preferences(_environment.preferences ? *_environment.preferences : MVPPreferences::preferences())
{
    // The handlers capture this, not a shared pointer. They run only while the window exists,
    // because they are registered on the window itself.
    setActionHandler(kDoPreference, [this](HXObject* sender) { doPreference(sender); });
    setActionHandler(kDoPreferenceToolbarItem, [this](HXObject* sender) { doPreferenceToolbarItem(sender); });
    setActionHandler(kMakeLauncherDefaultOpener, [this](HXObject* sender) { makeLauncherDefaultOpener(sender); });
}

// The preferences outlive the window. Clearing the capture-pane flag and the refresher stops them
// from asking this window for device updates.
MVPPreferencesWindow::~MVPPreferencesWindow()
{
    // The observer exists only if loadInterface ran. A window that was never shown has nothing to
    // remove.
    if (_preferenceObserver)
        (_environment.notificationCenter ? *_environment.notificationCenter
                                         : HXNotificationCenter::defaultCenter())
            .removeObserver(_preferenceObserver);
    _preferences.setCapturePaneShown(false);
    _preferences.setDevicePopUpsRefresher(nullptr);
}

// Uses shared_from_this, which needs a shared_ptr already owning the window. All builders that set
// a target are therefore reached from loadInterface, never from the constructor.
std::shared_ptr<HXButton> MVPPreferencesWindow::makeCheckBox(
    const std::shared_ptr<HXView>& pane, const std::string& titleKey)
{
    // The y of 0 is a placeholder. The General pane's layout, or an explicit setFrameOrigin on the
    // other panes, gives the real position.
    auto box = std::make_shared<HXButton>(HXMakeRect(40, 0, kPaneWidth - 60, 18), localized(titleKey));
    box->setButtonType(HXSwitchButton);
    box->setTarget(shared_from_this());
    box->setAction(kDoPreference);
    pane->addSubview(box);
    return box;
}

std::shared_ptr<HXPopUpButton> MVPPreferencesWindow::makePopUp(
    const std::shared_ptr<HXView>& pane, HXRect frame, const std::vector<std::pair<std::string, long>>& items)
{
    // Each item's tag is the value doPreference writes for the pop-up. A tag absent from the
    // stored value's range is shown through selectTagOrFirst.
    auto popUp = std::make_shared<HXPopUpButton>(frame);
    for (auto& [title, tag] : items) {
        popUp->addItemWithTitle(localized(title));
        popUp->lastItem()->setTag(tag);
    }
    popUp->setTarget(shared_from_this());
    popUp->setAction(kDoPreference);
    pane->addSubview(popUp);
    return popUp;
}

// Makes the General pane, records each check box with its preference key in _checkBoxKeys, and
// leaves the positions to layoutGeneralView.
void MVPPreferencesWindow::buildGeneralView()
{
    auto& o = _outlets;
    // The 100-point height is provisional; layoutGeneralView sets the real height from the rows.
    auto pane = std::make_shared<MVPPreferencePaneView>(HXMakeRect(0, 0, kPaneWidth, 100));
    o._generalView = pane;
    struct Row {
        std::shared_ptr<HXButton>* outlet;
        const char* title;
        const char* key;
    };
    // The order of this table only decides the order of _checkBoxKeys. The screen positions come
    // from the two arrays in layoutGeneralView.
    const Row rows[] = {
        { &o._generalOpenNewPlayersCheckbox, "mvpPreferencesOpenMoviesInNewPlayers",
            kGeneralPreferenceOpenMoviesInNewPlayers },
        { &o._generalAutoPlayMoviesCheckbox, "mvpPreferencesAutoPlayMovies",
            kGeneralPreferenceAutoPlayMoviesWhenOpened },
        { &o._generalPlaySoundInFrontPlayerOnlyCheckbox, "mvpPreferencesPlaySoundInFrontPlayerOnly",
            kGeneralPreferencePlaySoundInFrontPlayerOnly },
        { &o._generalPlaySoundWhenInBackgroundCheckbox, "mvpPreferencesPlaySoundWhenInBackground",
            kGeneralPreferencePlaySoundWhenAppInBackground },
        { &o._generalShowEqualizerCheckbox, "mvpPreferencesShowEqualizer", kGeneralPreferenceShowEqualizer },
        { &o._generalShowReelspotAutomaticallyCheckbox, "mvpPreferencesShowFeaturedMovie",
            kGeneralPreferenceShowReelspotMovieAutomatically },
        { &o._generalPauseMoviesWhenLoggedOutCheckbox, "mvpPreferencesPauseMoviesWhenLoggedOut",
            kGeneralPreferencePauseMoviesWhenLoggedOut },
        { &o._generalHighQualityVideoCheckbox, "mvpPreferencesHighQualityVideo",
            kGeneralPreferenceHighQualityVideo },
        { &o._generalShowClosedCaptioning, "mvpPreferencesShowClosedCaptioning",
            kGeneralPreferenceShowClosedCaptioning },
        { &o._generalShowSubtitlesCheckbox, "mvpPreferencesShowSubtitles", kGeneralPreferenceShowSubtitles },
        { &o._generalShowTimeCodeCheckbox, "mvpPreferencesShowTimeCode", kGeneralPreferenceShowTimeCode },
        { &o._generalShowTimeCodeAbsoluteFramesCheckbox, "mvpPreferencesShowTimeCodeAbsoluteFrames",
            kGeneralPreferenceShowTimeCodeAbsoluteFrameNumbers },
        { &o._generalHideSelectionIndicators, "mvpPreferencesHideSelectionIndicators",
            kGeneralHideSelectionIndicators },
    };
    // One entry per box is added to _checkBoxKeys. doPreference finds the key of a clicked box by
    // comparing it with these entries.
    for (auto& row : rows) {
        *row.outlet = makeCheckBox(pane, row.title);
        _checkBoxKeys.emplace_back(*row.outlet, row.key);
    }
    // Tag 0 is "None" and the others are item counts. The same tags are what
    // kGeneralPreferenceNumberOfRecentItems stores.
    o._generalNumberOfRecentItemsPopUpButton = makePopUp(pane, HXMakeRect(220, 0, 90, 22),
        { { "mvpPreferencesRecentItemsNone", 0 }, { "5", 5 }, { "10", 10 }, { "15", 15 }, { "20", 20 },
            { "30", 30 }, { "50", 50 } });
    // Kept as a member so layoutGeneralView can move it beside the pop-up.
    _recentItemsLabel = label(pane, "mvpPreferencesNumberOfRecentItems", HXMakeRect(20, 0, 196, 18));
    // Revealed when the window is first shown.
    o._generalHideSelectionIndicators->setHidden(true);

    // The launcher as the file manager's default opener, and what came of the last request.
    o._generalDefaultOpenerButton = std::make_shared<HXButton>(
        HXMakeRect(40, 0, kPaneWidth - 80, 24), localized("mvpPreferencesMakeDefaultOpener"));
    // This button sends its own action rather than doPreference, so it writes no preference; its
    // result appears only in the status field below it.
    o._generalDefaultOpenerButton->setBezelStyle(HXRoundedBezelStyle);
    o._generalDefaultOpenerButton->setTarget(shared_from_this());
    o._generalDefaultOpenerButton->setAction(kMakeLauncherDefaultOpener);
    pane->addSubview(o._generalDefaultOpenerButton);
    o._generalDefaultOpenerStatus
        = HXTextField::labelWithString({}, HXMakeRect(40, 0, kPaneWidth - 80, kDefaultOpenerStatusHeight));
    // The answer is a sentence, with the desktop's reason after it when the change failed: it wraps.
    o._generalDefaultOpenerStatus->cell()->setLineBreakMode(HXLineBreakByWordWrapping);
    // The status text is set only by makeLauncherDefaultOpener, and it starts empty.
    pane->addSubview(o._generalDefaultOpenerStatus);

    // The group shown only when the professional applications are installed; kept aside until then.
    auto group = std::make_shared<MVPPreferencePaneView>(HXMakeRect(0, 0, kPaneWidth, kProAppsGroupHeight));
    // The group is made in full now but not added to the pane. fillPreferenceValues inserts it the
    // first time the professional applications are found.
    o._generalProAppsCompatibilityModeView = group;
    // A second reference, because the outlet is cleared once the group is inserted while
    // layoutGeneralView still places the group through this member.
    _proAppsGroup = group;
    o._generalProAppsCompatibilityModeCheckbox
        = makeCheckBox(group, "mvpPreferencesProAppsCompatibilityMode");
    // The group has its own flipped coordinates, so this position is fixed inside the group, and
    // layoutGeneralView moves only the group itself.
    o._generalProAppsCompatibilityModeCheckbox->setFrameOrigin(HXMakePoint(40, 6));
    _checkBoxKeys.emplace_back(
        o._generalProAppsCompatibilityModeCheckbox, kGeneralPreferenceEnableProAppsColorCompatibilityMode);
    // Runs with the hide-selection box still hidden, so the first layout leaves out its row.
    layoutGeneralView();
}

void MVPPreferencesWindow::layoutGeneralView()
{
    // Rows from the top: seven check boxes, the recent-items pop-up, five check boxes, then the
    // hide-selection check box when it shows; the professional group stays 20 points above the bottom.
    auto& o = _outlets;
    // Worked through: the seven boxes sit at y = 16, 38 and so on up to 148. The pop-up goes at
    // 170, with its label 2 points lower to line up the text.
    std::shared_ptr<HXButton> first[] = { o._generalOpenNewPlayersCheckbox, o._generalAutoPlayMoviesCheckbox,
        o._generalPlaySoundInFrontPlayerOnlyCheckbox, o._generalPlaySoundWhenInBackgroundCheckbox,
        o._generalShowEqualizerCheckbox, o._generalShowReelspotAutomaticallyCheckbox,
        o._generalPauseMoviesWhenLoggedOutCheckbox };
    // After the pop-up's extra 6 points, y is 198. These five boxes take 198 through 286, and the
    // hide-selection box sits at 308.
    std::shared_ptr<HXButton> second[] = { o._generalHighQualityVideoCheckbox, o._generalShowClosedCaptioning,
        o._generalShowSubtitlesCheckbox, o._generalShowTimeCodeCheckbox,
        o._generalShowTimeCodeAbsoluteFramesCheckbox };
    double y = kTopMargin;
    for (auto& box : first) {
        box->setFrameOrigin(HXMakePoint(40, y));
        y += kRowHeight;
    }
    o._generalNumberOfRecentItemsPopUpButton->setFrameOrigin(HXMakePoint(220, y));
    _recentItemsLabel->setFrameOrigin(HXMakePoint(20, y + 2));
    y += kRowHeight + 6;
    for (auto& box : second) {
        box->setFrameOrigin(HXMakePoint(40, y));
        y += kRowHeight;
    }
    o._generalHideSelectionIndicators->setFrameOrigin(HXMakePoint(40, y));
    // The hide-selection row counts toward the height only once the box is revealed. Before that,
    // the default-opener row moves up into its place.
    if (!o._generalHideSelectionIndicators->isHidden())
        y += kHideSelectionGroupHeight;
    o._generalDefaultOpenerButton->setFrameOrigin(HXMakePoint(40, y + 4));
    o._generalDefaultOpenerStatus->setFrameOrigin(HXMakePoint(40, y + 28));
    // The pane's height is the end of the default-opener row plus the bottom margin, with
    // kProAppsGroupHeight added once the group is inserted.
    double height = y + kDefaultOpenerRowHeight + kProAppsGroupBottom;
    if (_proAppsGroupInserted)
        height += kProAppsGroupHeight;
    o._generalView->setFrameSize(HXMakeSize(kPaneWidth, height));
    // The group's top edge is placed kProAppsGroupHeight above the bottom margin, so the group
    // sits under the default-opener row. It is positioned even before it is inserted, so it is
    // already in place when it appears.
    _proAppsGroup->setFrameOrigin(HXMakePoint(0, height - kProAppsGroupBottom - kProAppsGroupHeight));
}

// Disables the button while a request is pending, so a second click cannot start another request.
// The result message then replaces the cleared status.
void MVPPreferencesWindow::makeLauncherDefaultOpener(HXObject*)
{
    auto& o = _outlets;
    // Without the hook the click does nothing; the button stays enabled and the status is
    // unchanged.
    if (!_environment.makeDefaultOpener)
        return;
    o._generalDefaultOpenerButton->setEnabled(false);
    o._generalDefaultOpenerStatus->setStringValue({});
    // A weak reference, so a window gone by the time the answer comes is left alone.
    std::weak_ptr<MVPPreferencesWindow> weak = std::static_pointer_cast<MVPPreferencesWindow>(shared_from_this());
    _environment.makeDefaultOpener([weak](MVPDefaultOpener::Result result) {
        auto self = weak.lock();
        if (!self)
            return;
        self->_outlets._generalDefaultOpenerButton->setEnabled(true);
        self->_outlets._generalDefaultOpenerStatus->setStringValue(result.message);
    });
}

// Makes the Full Screen pane. The display group at the top is included in the starting height, and
// fillDisplayGroup takes it away again when there is only one screen.
void MVPPreferencesWindow::buildFullscreenView()
{
    auto& o = _outlets;
    // The starting height is 104 + 166 + kMultipleScreenSupportGroupHeight + 10. The 10 is extra
    // space above the size group.
    double height = kFullscreenBottomHeight + kSizeColourModeHeight + kMultipleScreenSupportGroupHeight + 10;
    auto pane = std::make_shared<HXView>(HXMakeRect(0, 0, kPaneWidth, height));
    o._fullscreenView = pane;

    // The display group at the top: capture-all and the display picker.
    o._fullscreenCaptureAllDisplaysCheckBox = makeCheckBox(pane, "mvpPreferencesCaptureAllDisplays");
    _checkBoxKeys.emplace_back(
        o._fullscreenCaptureAllDisplaysCheckBox, kFullscreenPreferenceCaptureAllDisplays);
    // The y is set by layoutFullscreenDisplayGroup, because this view is not flipped and its place
    // depends on the pane's height.
    o._fullscreenFSScreenView = std::make_shared<FSPresentationScreenView>(HXMakeRect(20, 0, 200, 80));
    pane->addSubview(o._fullscreenFSScreenView);

    // Sizes, background colour and mode.
    auto group = std::make_shared<HXView>(HXMakeRect(0, 0, kPaneWidth, kSizeColourModeHeight));
    o._fullscreenSizeColourModeView = group;
    pane->addSubview(group);
    // The three size pop-ups share these tags. 3 is deliberately missing, and fillPreferenceValues
    // maps a stored 3 to 16.
    const std::vector<std::pair<std::string, long>> sizes
        = { { "mvpFSSizeActual", 0 }, { "mvpFSSizeDouble", 1 }, { "mvpFSSizeHalf", 2 },
              { "mvpFSSizeCurrent", 4 }, { "mvpFSSizeFitToScreen", 16 }, { "mvpFSSizeFillScreen", 17 },
              { "mvpFSSizeStretch", 18 }, { "mvpFSSizePanoramic", 19 } };
    // The group is not flipped, so these y values count up from the group's bottom: the widescreen
    // pop-up is the top row and the mode matrix the bottom one.
    o._fullscreenWidescreenSizePopUpButton = makePopUp(group, HXMakeRect(220, 136, 200, 22), sizes);
    label(group, "mvpPreferencesWidescreenSize", HXMakeRect(20, 139, 196, 18));
    o._fullscreenStandardSizePopUpButton = makePopUp(group, HXMakeRect(220, 108, 200, 22), sizes);
    label(group, "mvpPreferencesStandardSize", HXMakeRect(20, 111, 196, 18));
    o._fullscreenMovieSizePopUpButton = makePopUp(group, HXMakeRect(220, 80, 200, 22), sizes);
    label(group, "mvpPreferencesMovieSize", HXMakeRect(20, 83, 196, 18));
    o._fullscreenBackgroundColorWell = std::make_shared<HXColorWell>(HXMakeRect(222, 50, 44, 22));
    o._fullscreenBackgroundColorWell->setTarget(shared_from_this());
    o._fullscreenBackgroundColorWell->setAction(kDoPreference);
    group->addSubview(o._fullscreenBackgroundColorWell);
    label(group, "mvpPreferencesBackgroundColor", HXMakeRect(20, 53, 196, 18));
    // Two rows in one column of radio cells. In radio mode exactly one is on, so the slide-show
    // preference always has a definite value.
    o._fullscreenModeMatrix = std::make_shared<HXMatrix>(
        HXMakeRect(220, 4, 200, 40), HXRadioModeMatrix,
        [] {
            auto cell = std::make_shared<HXButtonCell>();
            cell->setButtonType(HXRadioButton);
            return std::static_pointer_cast<HXCell>(cell);
        },
        2, 1);
    o._fullscreenModeMatrix->setCellSize(HXMakeSize(200, 18));
    const char* modes[] = { "mvpPreferencesModeNormal", "mvpPreferencesModeSlideShow" };
    for (long row = 0; row < 2; ++row) {
        auto cell = std::static_pointer_cast<HXButtonCell>(o._fullscreenModeMatrix->cellAtRowColumn(row, 0));
        cell->setTitle(localized(modes[row]));
        // A cell's tag is its row: 0 is normal and 1 is slide show. doPreference writes "selected
        // tag != 0" as the slide-show flag.
        cell->setTag(row);
    }
    o._fullscreenModeMatrix->setTarget(shared_from_this());
    o._fullscreenModeMatrix->setAction(kDoPreference);
    group->addSubview(o._fullscreenModeMatrix);
    label(group, "mvpPreferencesMode", HXMakeRect(20, 25, 196, 18));

    // The rows at the bottom.
    o._fullscreenEnableHUDCheckbox = makeCheckBox(pane, "mvpPreferencesEnableHUD");
    // These bottom rows use fixed positions counted up from the pane's bottom, so they stay put
    // when the pane grows or shrinks at the top.
    o._fullscreenEnableHUDCheckbox->setFrameOrigin(HXMakePoint(40, 76));
    _checkBoxKeys.emplace_back(o._fullscreenEnableHUDCheckbox, kFullscreenPreferenceEnableHUD);
    o._fullscreenHUDFadeTimePopUpButton = makePopUp(pane, HXMakeRect(220, 46, 120, 22),
        { { "mvpPreferencesFade1", 1 }, { "mvpPreferencesFade2", 2 }, { "mvpPreferencesFade3", 3 },
            { "mvpPreferencesFade5", 5 }, { "mvpPreferencesFade10", 10 } });
    label(pane, "mvpPreferencesHUDFadeOutTime", HXMakeRect(20, 49, 196, 18));
    o._fullscreenRemainInFullScreenCheckBox = makeCheckBox(pane, "mvpPreferencesRemainInFullScreen");
    o._fullscreenRemainInFullScreenCheckBox->setFrameOrigin(HXMakePoint(40, 18));
    _checkBoxKeys.emplace_back(
        o._fullscreenRemainInFullScreenCheckBox, kFullscreenPreferenceRemainInFullScreenWhenInactive);
    // The pane starts at its taller, multiple-screen height, so the first layout is the shown
    // state, which fits that height.
    layoutFullscreenDisplayGroup(true);
}

void MVPPreferencesWindow::layoutFullscreenDisplayGroup(bool shown)
{
    // The display group keeps to the top of the pane; the size group's top is the picker's bottom edge
    // when the group shows, else the top of the pane.
    auto& o = _outlets;
    // Everything is placed from the current pane height, so this must run after fillDisplayGroup
    // has changed that height.
    double height = o._fullscreenView->frame().size.height;
    o._fullscreenCaptureAllDisplaysCheckBox->setFrameOrigin(HXMakePoint(240, height - 40));
    // Worked through: the pane's height is 280 + G, where G is the display group's height. The
    // picker then sits at 280 + G − G + 11 = 291 whatever G is, so the size group's origin is 291
    // − 166 = 125.
    o._fullscreenFSScreenView->setFrameOrigin(
        HXMakePoint(20, height - kMultipleScreenSupportGroupHeight + 11));
    // When hidden, the pane has shrunk to 280, so the size group's top is 280 and its origin 114.
    // The group stays just under the top edge.
    double top = shown ? HXMinY(o._fullscreenFSScreenView->frame()) : height;
    o._fullscreenSizeColourModeView->setFrameOrigin(HXMakePoint(0, top - kSizeColourModeHeight));
}

void MVPPreferencesWindow::buildCaptureView()
{
    auto& o = _outlets;
    // The Capture pane has a fixed height. None of its rows are shown or hidden by the pane's own
    // layout.
    auto pane = std::make_shared<HXView>(HXMakeRect(0, 0, kPaneWidth, 230));
    o._captureView = pane;
    // Both device pop-ups start empty. fillControls gives each a blank item, and the device-list
    // answer fills them.
    o._captureDefaultMovieCaptureDevicePopUpButton = makePopUp(pane, HXMakeRect(220, 190, 250, 22), {});
    label(pane, "mvpPreferencesVideoDevice", HXMakeRect(20, 193, 196, 18));
    o._captureDefaultAudioCaptureDevicePopUpButton = makePopUp(pane, HXMakeRect(220, 160, 250, 22), {});
    label(pane, "mvpPreferencesAudioDevice", HXMakeRect(20, 163, 196, 18));
    o._captureFormatPopUpButton = makePopUp(pane, HXMakeRect(220, 120, 250, 22), {});
    label(pane, "mvpPreferencesCaptureFormat", HXMakeRect(20, 123, 196, 18));
    o._captureFormatDescriptionText = HXTextField::labelWithString("", HXMakeRect(222, 98, 250, 18));
    pane->addSubview(o._captureFormatDescriptionText);
    // Item 0 is a placeholder that fillCaptureLocation replaces with the current folder. "Other"
    // (tag 1) chooses a new folder.
    o._captureSaveCapturedFilesToPopUpButton
        = makePopUp(pane, HXMakeRect(220, 58, 250, 22), { { "", 0 }, { "mvpPreferencesOther", 1 } });
    // After this, the menu holds the folder, a separator and "Other". doPreference treats any
    // selection but index 0 as "Other".
    o._captureSaveCapturedFilesToPopUpButton->menu()->insertItem(HXMenuItem::separatorItem(), 1);
    label(pane, "mvpPreferencesSaveCapturedFilesTo", HXMakeRect(20, 61, 196, 18));
    o._captureReadingDevicesProgressIndicator
        = std::make_shared<HXProgressIndicator>(HXMakeRect(222, 20, 16, 16));
    o._captureReadingDevicesProgressIndicator->setStyle(HXProgressIndicatorSpinningStyle);
    // The spinner is invisible except while it animates, which is between a device request and its
    // answer.
    o._captureReadingDevicesProgressIndicator->setDisplayedWhenStopped(false);
    pane->addSubview(o._captureReadingDevicesProgressIndicator);
    // Shown and hidden together with the spinner by the device-list code.
    o._captureReadingDevicesTestField = HXTextField::labelWithString(
        localized("mvpPreferencesReadingDevices"), HXMakeRect(244, 19, 220, 18));
    o._captureReadingDevicesTestField->setHidden(true);
    pane->addSubview(o._captureReadingDevicesTestField);
}

// Runs once, at the first showPreferences. showPreferences tests _preferencesPanel to know whether
// this has happened.
void MVPPreferencesWindow::loadInterface()
{
    // The 300-point height is provisional. showPreferenceView resizes the panel to each pane's
    // bounds.
    auto panel = std::make_shared<HXPanel>(
        HXMakeRect(0, 0, kPaneWidth, 300), HXTitledWindowMask | HXClosableWindowMask);
    panel->setHidesOnDeactivate(false);
    _outlets._preferencesPanel = panel;
    buildGeneralView();
    buildFullscreenView();
    buildCaptureView();
    _toolbar = std::make_shared<HXToolbar>(PreferenceToolbarIdentifier);
    // The window is its own toolbar delegate. The cast gives null unless the class derives from
    // HXToolbarDelegate, and then no toolbar items are made.
    _toolbar->setDelegate(std::dynamic_pointer_cast<HXToolbarDelegate>(shared_from_this()));
    panel->setToolbar(_toolbar);
    auto& center = _environment.notificationCenter ? *_environment.notificationCenter
                                                   : HXNotificationCenter::defaultCenter();
    std::weak_ptr<MVPPreferencesWindow> weak
        = std::static_pointer_cast<MVPPreferencesWindow>(shared_from_this());
    // Every preference change anywhere reaches preferenceChanged. The weak reference keeps the
    // center's block from keeping the window alive.
    _preferenceObserver
        = center.addObserver(kPreferenceChangedNotification, nullptr, [weak](const HXNotification&) {
              if (auto window = weak.lock())
                  window->preferenceChanged();
          });
}

// ---- Showing -----------------------------------------------------------------------------------------

bool MVPPreferencesWindow::boolPreference(const char* key) const
{
    return _preferences.preference(key).boolValue();
}

// Either brings back a panel made earlier, refreshing its values, or builds the interface, fills
// it and shows it centred on the General pane.
void MVPPreferencesWindow::showPreferences()
{
    auto& o = _outlets;
    if (o._preferencesPanel) {
        // What changed while the window was away (a script, or a write that announced nothing) shows.
        fillPreferenceValues();
        o._preferencesPanel->makeKeyAndOrderFront();
        // Tells the preferences whether the Capture pane is the one in front, since the panel may
        // have been closed with it selected.
        _preferences.setCapturePaneShown(_selectedView == o._captureView);
        return;
    }
    loadInterface();
    fillControls();
    // The hide-selection check box is revealed at the first showing.
    if (o._generalHideSelectionIndicators->isHidden()) {
        o._generalHideSelectionIndicators->setHidden(false);
        layoutGeneralView();
    }
    _toolbar->setSelectedItemIdentifier(PreferenceToolbarItemIdentifierGeneral);
    if (!_toolbar->isVisible())
        _toolbar->setVisible(true);
    o._preferencesPanel->setShowsToolbarButton(true);
    // Needed at first showing because fillPreferenceValues skips this box while it is hidden, and
    // it was hidden when fillControls ran.
    o._generalHideSelectionIndicators->setState(boolPreference(kGeneralHideSelectionIndicators) ? 1 : 0);
    // _selectedView is still empty here, so this always installs the General pane and resizes the
    // panel to it.
    showPreferenceView(o._generalView, localized("mvpPreferencesToolbarLabelGeneral"));
    o._preferencesPanel->center();
    o._preferencesPanel->makeKeyAndOrderFront();
    std::weak_ptr<MVPPreferencesWindow> weak
        = std::static_pointer_cast<MVPPreferencesWindow>(shared_from_this());
    // Installed only at the first showing. hidePreferences removes it, and later device changes
    // then refresh the pane only when the Capture pane is shown again.
    _preferences.setDevicePopUpsRefresher([weak] {
        if (auto window = weak.lock())
            window->updateCaptureDevicePopups();
    });
}

// Fills every preference control, then gives the two device pop-ups a blank selected item until
// the device list answers.
void MVPPreferencesWindow::fillControls()
{
    auto& o = _outlets;
    fillPreferenceValues();
    // Capture: the device pop-ups stay blank until the device list answers.
    for (auto& popUp :
        { o._captureDefaultMovieCaptureDevicePopUpButton, o._captureDefaultAudioCaptureDevicePopUpButton }) {
        // An empty pop-up gets one blank item, so there is a selected item to blank.
        if (popUp->numberOfItems() == 0)
            popUp->addItemWithTitle("");
        if (auto item = popUp->selectedItem())
            item->setTitle("");
    }
}

// Refills the controls for changes made elsewhere. A change the window made itself arrives with
// _writing set and is skipped.
void MVPPreferencesWindow::preferenceChanged()
{
    // The window's own writes show already; a hidden window catches up when it is shown again.
    if (_writing || !isVisible())
        return;
    fillPreferenceValues();
}

void MVPPreferencesWindow::fillPreferenceValues()
{
    // Sets every control from the stored preferences. It can be called repeatedly, and
    // showPreferences calls it on each later showing.
    auto& o = _outlets;
    // Filling may put a stored value right (the capture format), which is no change to show again.
    bool was = std::exchange(_writing, true);
    // Check boxes of the General pane and the Full Screen pane's rows (the hide-selection and the
    // compatibility boxes are set on their own).
    for (auto& [view, key] : _checkBoxKeys) {
        // Only buttons are ever put into _checkBoxKeys, which is why this cast is made without a
        // check.
        auto box = std::static_pointer_cast<HXButton>(view);
        // These three are set by their own code below: the hide-selection box only while revealed,
        // the compatibility box together with its group, and the capture-all box only when several
        // screens show.
        if (box == o._generalHideSelectionIndicators || box == o._generalProAppsCompatibilityModeCheckbox
            || box == o._fullscreenCaptureAllDisplaysCheckBox)
            continue;
        box->setState(boolPreference(key) ? 1 : 0);
    }
    selectTagOrFirst(*o._generalNumberOfRecentItemsPopUpButton,
        long(_preferences.preference(kGeneralPreferenceNumberOfRecentItems).integerValue()));

    // Inserted once. _proAppsGroupInserted keeps a later refill from adding the group again, and
    // the new layout makes room for it.
    if (_environment.proAppsAreInstalled && _environment.proAppsAreInstalled() && !_proAppsGroupInserted) {
        _proAppsGroupInserted = true;
        o._generalView->addSubview(o._generalProAppsCompatibilityModeView);
        // The outlet is cleared once the group is in the pane. The group stays alive through the
        // pane's subviews and _proAppsGroup.
        o._generalProAppsCompatibilityModeView = nullptr;
        layoutGeneralView();
    }
    // Set even while the group is not inserted, so the box is already right when the group
    // appears.
    o._generalProAppsCompatibilityModeCheckbox->setState(
        boolPreference(kGeneralPreferenceEnableProAppsColorCompatibilityMode) ? 1 : 0);

    selectTagOrFirst(*o._fullscreenWidescreenSizePopUpButton,
        long(_preferences.preference(kFullscreenPreferenceWidescreenSize).integerValue()));
    selectTagOrFirst(*o._fullscreenStandardSizePopUpButton,
        long(_preferences.preference(kFullscreenPreferenceStandardSize).integerValue()));
    // Read as a long before the mapping below. A stored value with no item, such as 7, shows the
    // first item through selectTagOrFirst.
    long size = long(_preferences.preference(kFullscreenPreferenceSize).integerValue());
    // "Fit to screen" is stored as 3 by older versions; the pop-up offers it as letterbox.
    selectTagOrFirst(*o._fullscreenMovieSizePopUpButton, size == 3 ? 16 : size);
    // Tag 1 is the slide-show cell and tag 0 the normal one; a missing or false preference selects
    // normal.
    o._fullscreenModeMatrix->selectCellWithTag(boolPreference(kFullscreenPreferenceSlideShowMode) ? 1 : 0);
    // Missing or unreadable colour data gives no colour, and the well then shows black.
    auto color = HXColor::colorWithArchivedData(
        _preferences.preference(kFullscreenPreferenceBackgroundColorData).dataValue());
    o._fullscreenBackgroundColorWell->setColor(color.value_or(HXColor::blackColor()));
    fillDisplayGroup();
    bool hud = boolPreference(kFullscreenPreferenceEnableHUD);
    selectTagOrFirst(*o._fullscreenHUDFadeTimePopUpButton,
        long(_preferences.preference(kFullscreenPreferenceHUDFadeOutTime).integerValue()));
    // The fade time means nothing without the HUD, so its pop-up follows the HUD box. doPreference
    // does the same when the box is clicked.
    o._fullscreenHUDFadeTimePopUpButton->setEnabled(hud);
    if (!o._generalHideSelectionIndicators->isHidden())
        o._generalHideSelectionIndicators->setState(boolPreference(kGeneralHideSelectionIndicators) ? 1 : 0);
    fillCaptureLocation();
    fillCaptureFormats();
    // Restores the earlier value rather than clearing it, so a fill nested inside a write leaves
    // _writing set for that write.
    _writing = was;
}

// Shows the display group only when more than one screen is available, growing or shrinking the
// pane by the group's height on each change. The group's controls are filled only when it shows.
void MVPPreferencesWindow::fillDisplayGroup()
{
    auto& o = _outlets;
    auto screens = _environment.availableScreens ? _environment.availableScreens() : std::vector<HXScreen>();
    bool multiple = screens.size() > 1;
    bool hidden = o._fullscreenFSScreenView->isHidden();
    // Acts only on a change. Example: the group is hidden and two screens appear; the pane grows
    // by kMultipleScreenSupportGroupHeight, the group is shown and laid out, and the size group
    // moves down under the picker.
    if ((hidden && multiple) || (!hidden && !multiple)) {
        double change = multiple ? kMultipleScreenSupportGroupHeight : -kMultipleScreenSupportGroupHeight;
        HXSize size = o._fullscreenView->frame().size;
        o._fullscreenView->setFrameSize(HXMakeSize(size.width, size.height + change));
        o._fullscreenCaptureAllDisplaysCheckBox->setHidden(!multiple);
        o._fullscreenFSScreenView->setHidden(!multiple);
        layoutFullscreenDisplayGroup(multiple);
    }
    if (!multiple)
        return;
    o._fullscreenCaptureAllDisplaysCheckBox->setState(
        boolPreference(kFullscreenPreferenceCaptureAllDisplays) ? 1 : 0);
    auto picker = o._fullscreenFSScreenView;
    // A screen number that is not a number, or that matches no screen, selects nothing here, and
    // the picker keeps whatever it had selected.
    auto number = _preferences.preference(kFullscreenPreferenceScreenNumber);
    for (auto& screen : screens)
        if (number.isNumber() && int64_t(screen.screenNumber()) == number.integerValue())
            picker->setSelectedScreen(screen);
    picker->updateScreens();
    // The target and action are set on every fill, so the picker reports choices to doPreference
    // after each refill.
    picker->setTarget(shared_from_this());
    picker->setAction(kDoPreference);
}

// Replaces item 0 of the save-to pop-up with the stored folder and selects it. The separator and
// "Other" items stay as they are.
void MVPPreferencesWindow::fillCaptureLocation()
{
    auto popUp = _outlets._captureSaveCapturedFilesToPopUpButton;
    // Standardised so the display name and icon are those of the folder as written, for example
    // after "~" is expanded.
    std::string folder = HXString::stringByStandardizingPath(
        _preferences.preference(kCapturePreferenceDefaultSaveToLocation).stringValue());
    auto item = std::make_shared<HXMenuItem>(
        HXFileManager::defaultManager().displayNameAtPath(folder), HXSelector(), "");
    // The folder's path is kept on the item, which the file manager's display name alone does not
    // give.
    item->setRepresentedObject(folder);
    item->setImage(HXIconForFile(folder, 16));
    // Removing and inserting at index 0 keeps the menu at exactly three items however often this
    // runs.
    popUp->removeItemAtIndex(0);
    popUp->menu()->insertItem(item, 0);
    popUp->selectItemAtIndex(0);
}

// Rebuilds the format pop-up from the preferences' format list and selects the stored format.
void MVPPreferencesWindow::fillCaptureFormats()
{
    auto popUp = _outlets._captureFormatPopUpButton;
    // Runs first, because it may replace a stored identifier that is not in the list. The
    // selection below then finds a real item.
    _preferences.makeCaptureFormatPreferenceValid();
    popUp->removeAllItems();
    const auto& list = _preferences.captureFormatList();
    // A list that is not an array leaves the pop-up empty, and the summary then comes from the
    // stored identifier alone.
    if (list.isArray()) {
        for (auto& entry : list.arrayValue()) {
            // An entry named "-" becomes a separator with no identifier, so doPreference writes
            // nothing when the separator is chosen.
            if (entry["Name"].stringValue() == "-") {
                popUp->menu()->addItem(HXMenuItem::separatorItem());
                continue;
            }
            auto item = popUp->menu()->addItemWithTitle(localized(entry["Name"].stringValue()), HXSelector());
            // Formats carry their identifier as a string, not a property list, so descriptionOf
            // finds nothing on these items.
            item->setRepresentedObject(entry["Identifier"].stringValue());
        }
    }
    std::string stored = _preferences.preference(kCapturePreferenceFormatIdentifier).stringValue();
    // The first item whose identifier matches is selected. Separators have no string and are
    // passed over.
    for (auto& item : popUp->itemArray()) {
        auto* identifier = std::any_cast<std::string>(&item->representedObject());
        if (identifier && *identifier == stored) {
            popUp->selectItem(item);
            break;
        }
    }
    updateCaptureFormatSummary();
}

// The window and its controls are kept, so the next showPreferences only refills them.
void MVPPreferencesWindow::hidePreferences()
{
    // Device changes no longer refresh the pane (showing the Capture pane again still does).
    _preferences.setDevicePopUpsRefresher(nullptr);
    _preferences.setCapturePaneShown(false);
    if (_outlets._preferencesPanel)
        _outlets._preferencesPanel->close();
}

// False before loadInterface has made the panel, so preferenceChanged ignores notifications until
// then.
bool MVPPreferencesWindow::isVisible() const
{
    return _outlets._preferencesPanel && _outlets._preferencesPanel->isVisible();
}

void MVPPreferencesWindow::doPreferenceToolbarItem(HXObject* sender)
{
    // Only toolbar items are acted on. Any other sender is ignored.
    auto* item = dynamic_cast<HXToolbarItem*>(sender);
    if (!item)
        return;
    const std::string& identifier = item->itemIdentifier();
    // An identifier that matches none of the three leaves view empty, and showPreferenceView then
    // changes nothing.
    std::shared_ptr<HXView> view;
    if (identifier == PreferenceToolbarItemIdentifierGeneral)
        view = _outlets._generalView;
    else if (identifier == PreferenceToolbarItemIdentifierFullscreen)
        view = _outlets._fullscreenView;
    else if (identifier == PreferenceToolbarItemIdentifierCapture)
        view = _outlets._captureView;
    // The item's label becomes the panel title, so the title matches the toolbar button.
    showPreferenceView(view, item->label());
    if (_toolbar)
        _toolbar->setSelectedItemIdentifier(identifier);
}

// Swaps the panel's content for the given pane, resizing the panel first. It does nothing for an
// empty pane, before the panel exists, or when the pane is already shown.
void MVPPreferencesWindow::showPreferenceView(const std::shared_ptr<HXView>& view, const std::string& title)
{
    auto panel = _outlets._preferencesPanel;
    if (!view || !panel || view == _selectedView)
        return;
    // The pane is refreshed before it is shown. For Capture, this starts a new device read.
    updatePreferenceView(view);
    auto content = panel->contentView();
    // The subviews are copied first, because removing a view from its superview changes the list
    // being walked.
    for (auto& subview : std::vector(content->subviews()))
        subview->removeFromSuperview();
    panel->setTitle(title);
    // Resizing comes before the new pane is added, so the pane goes into content already of its
    // size with its origin at 0, 0.
    resizeWindowCurrentPreferenceView(view);
    view->setFrameOrigin(HXMakePoint(0, 0));
    content->addSubview(view);
    // doPreference accepts only senders inside this view, so controls on the other panes cannot
    // write while hidden.
    _selectedView = view;
    // A pane shown in place of another: Tab goes on from the toolbar into its controls (at the first
    // showing the loop is made when the keys first need it).
    if (panel->isVisible())
        HXRecalculateKeyViewLoop(*panel);
    // The preferences are told on each switch whether Capture is now in front.
    _preferences.setCapturePaneShown(view == _outlets._captureView);
}

// Only the Capture pane has content to refresh when it comes to the front; the other panes are
// kept current by fillPreferenceValues.
void MVPPreferencesWindow::updatePreferenceView(const std::shared_ptr<HXView>& view)
{
    if (view && view == _outlets._captureView)
        updateCaptureDevicePopups();
}

// Sets the panel's content to the pane's size while keeping the top edge fixed.
void MVPPreferencesWindow::resizeWindowCurrentPreferenceView(const std::shared_ptr<HXView>& view)
{
    auto panel = _outlets._preferencesPanel;
    if (!panel || !view)
        return;
    // The top-left corner stays where it is.
    HXRect content = panel->contentRectForFrameRect(panel->frame());
    // Uses the view's bounds, which layoutGeneralView and fillDisplayGroup keep current as rows
    // appear and disappear.
    HXSize size = view->bounds().size;
    double top = HXMaxY(content);
    // Worked through: content from y = 100 to 400 and a 230-point pane give new content at y =
    // 170, still with its top at 400.
    HXRect newContent = HXMakeRect(content.origin.x, top - size.height, size.width, size.height);
    // Animates only when the environment allows it and the panel is on screen. The resize at first
    // showing, before the panel is ordered front, is immediate.
    panel->setFrame(
        panel->frameRectForContentRect(newContent), true, _environment.animatesResize && panel->isVisible());
}

// ---- Toolbar -----------------------------------------------------------------------------------------

std::shared_ptr<HXToolbarItem> MVPPreferencesWindow::toolbarItemWithIdentifier(
    const std::string& identifier, const std::string& labelKey, const std::string& image)
{
    // Every item is given the same target and action, and doPreferenceToolbarItem tells them apart
    // by identifier.
    auto item = std::make_shared<HXToolbarItem>(identifier);
    std::string text = localized(labelKey);
    item->setLabel(text);
    item->setToolTip(text);
    // Images come by name from the application's resources.
    item->setImage(HXImage::imageNamed(image));
    item->setTarget(shared_from_this());
    item->setAction(kDoPreferenceToolbarItem);
    return item;
}

std::shared_ptr<HXToolbarItem> MVPPreferencesWindow::toolbarItemForItemIdentifier(
    HXToolbar&, const std::string& identifier, bool)
{
    // The toolbar asks for items by identifier. These three are the only ones made, and any other
    // identifier gets null.
    if (identifier == PreferenceToolbarItemIdentifierGeneral)
        return toolbarItemWithIdentifier(identifier, "mvpPreferencesToolbarLabelGeneral", "General.tif");
    if (identifier == PreferenceToolbarItemIdentifierFullscreen)
        return toolbarItemWithIdentifier(
            identifier, "mvpPreferencesToolbarLabelFullscreen", "FullScreen.tif");
    if (identifier == PreferenceToolbarItemIdentifierCapture)
        return toolbarItemWithIdentifier(identifier, "mvpPreferencesToolbarLabelCapture", "Capture.tif");
    return nullptr;
}

std::vector<std::string> MVPPreferencesWindow::toolbarDefaultItemIdentifiers(HXToolbar&)
{
    // The order here is the order of the buttons: General, Full Screen, Capture.
    return { PreferenceToolbarItemIdentifierGeneral, PreferenceToolbarItemIdentifierFullscreen,
        PreferenceToolbarItemIdentifierCapture };
}

std::vector<std::string> MVPPreferencesWindow::toolbarAllowedItemIdentifiers(HXToolbar& toolbar)
{
    // The toolbar allows no other items, so customising cannot add any.
    return toolbarDefaultItemIdentifiers(toolbar);
}

std::vector<std::string> MVPPreferencesWindow::toolbarSelectableItemIdentifiers(HXToolbar& toolbar)
{
    // All three can be selected, and the selected one marks the pane shown.
    return toolbarDefaultItemIdentifiers(toolbar);
}

// ---- Writing -----------------------------------------------------------------------------------------

void MVPPreferencesWindow::writePreference(const HXPropertyList& value, const char* key)
{
    // Marks the write as the window's own, so the change notification it sends is ignored by
    // preferenceChanged. The earlier value is restored after the write, so nested writes keep the
    // flag set.
    bool was = std::exchange(_writing, true);
    // The third argument is true on every write made through here. The only direct setPreference
    // call, which clears a device, passes false.
    _preferences.setPreference(value, key, true);
    _writing = was;
}

// Turns a control's action into a preference write. It checks, in order, the check boxes, the
// tagged pop-ups, and then the controls that need their own handling.
void MVPPreferencesWindow::doPreference(HXObject* sender)
{
    auto& o = _outlets;
    auto* view = dynamic_cast<HXView*>(sender);
    // A sender outside the pane on screen is ignored, as is any sender before a pane is selected.
    if (!view || !_selectedView || !(view == _selectedView.get() || view->isDescendantOf(*_selectedView)))
        return;

    for (auto& [control, key] : _checkBoxKeys) {
        if (control.get() == view) {
            // A check box is on when its state is 1. Any other state, including a mixed one, is
            // stored as false.
            bool on = static_cast<HXButton*>(view)->state() == 1;
            writePreference(HXPropertyList(on), key);
            // The fade-time pop-up follows the HUD box at once, without waiting for a refill.
            if (view == o._fullscreenEnableHUDCheckbox.get())
                o._fullscreenHUDFadeTimePopUpButton->setEnabled(on);
            return;
        }
    }
    struct TagPopUp {
        std::shared_ptr<HXPopUpButton> popUp;
        const char* key;
    };
    const TagPopUp tagged[]
        = { { o._generalNumberOfRecentItemsPopUpButton, kGeneralPreferenceNumberOfRecentItems },
              { o._fullscreenWidescreenSizePopUpButton, kFullscreenPreferenceWidescreenSize },
              { o._fullscreenStandardSizePopUpButton, kFullscreenPreferenceStandardSize },
              { o._fullscreenMovieSizePopUpButton, kFullscreenPreferenceSize },
              { o._fullscreenHUDFadeTimePopUpButton, kFullscreenPreferenceHUDFadeOutTime } };
    for (auto& t : tagged) {
        if (t.popUp.get() == view) {
            // Writes the selected item's tag. For example, choosing "10" in the recent-items
            // pop-up stores 10, and choosing "None" stores 0.
            writePreference(HXPropertyList(int64_t(t.popUp->selectedTag())), t.key);
            return;
        }
    }
    if (view == o._fullscreenFSScreenView.get()) {
        // Nothing is written when the picker has no screen selected.
        if (auto screen = o._fullscreenFSScreenView->selectedScreen())
            writePreference(
                HXPropertyList(int64_t(screen->screenNumber())), kFullscreenPreferenceScreenNumber);
    } else if (view == o._fullscreenModeMatrix.get()) {
        // Stored as a flag, so only the two cells with tags 0 and 1 give distinct values.
        writePreference(
            HXPropertyList(o._fullscreenModeMatrix->selectedTag() != 0), kFullscreenPreferenceSlideShowMode);
    } else if (view == o._fullscreenBackgroundColorWell.get()) {
        // The colour is stored as archived data. fillPreferenceValues reads it back the same way
        // and shows black when it cannot.
        writePreference(HXPropertyList(o._fullscreenBackgroundColorWell->color().archivedData()),
            kFullscreenPreferenceBackgroundColorData);
    } else if (view == o._captureDefaultMovieCaptureDevicePopUpButton.get()
        || view == o._captureDefaultAudioCaptureDevicePopUpButton.get()) {
        // Both device pop-ups are handled alike; the key depends on which one sent the action.
        auto* popUp = static_cast<HXPopUpButton*>(view);
        const char* key = view == o._captureDefaultMovieCaptureDevicePopUpButton.get()
            ? kCapturePreferenceDefaultMovieVideoDevice
            : kCapturePreferenceDefaultMovieAudioDevice;
        auto item = popUp->selectedItem();
        const HXPropertyList* description = item ? descriptionOf(*item) : nullptr;
        // Index 0 is "Automatic", and choosing it stores an empty value. An item with no
        // description is treated the same way.
        if (popUp->indexOfSelectedItem() == 0 || !description)
            _preferences.setPreference(HXPropertyList(), key, false);
        else
            writePreference(*description, key);
    } else if (view == o._captureFormatPopUpButton.get()) {
        // Choosing a separator or an item without an identifier writes nothing, but the summary is
        // still updated.
        auto item = o._captureFormatPopUpButton->selectedItem();
        auto* identifier = item ? std::any_cast<std::string>(&item->representedObject()) : nullptr;
        if (identifier)
            writePreference(HXPropertyList(*identifier), kCapturePreferenceFormatIdentifier);
        updateCaptureFormatSummary();
    } else if (view == o._captureSaveCapturedFilesToPopUpButton.get()) {
        auto popUp = o._captureSaveCapturedFilesToPopUpButton;
        // Any selection but the folder at index 0 is "Other". The chooser starts in the current
        // folder and answers later, through chooseCaptureLocationDidEnd.
        if (popUp->indexOfSelectedItem() != 0 && _environment.chooseDirectory) {
            std::string folder = HXString::stringByStandardizingPath(
                _preferences.preference(kCapturePreferenceDefaultSaveToLocation).stringValue());
            std::weak_ptr<MVPPreferencesWindow> weak
                = std::static_pointer_cast<MVPPreferencesWindow>(shared_from_this());
            _environment.chooseDirectory(
                o._preferencesPanel, folder, [weak](std::optional<std::string> chosen) {
                    if (auto window = weak.lock())
                        window->chooseCaptureLocationDidEnd(chosen);
                });
        }
        // The folder item is selected again at once, so the pop-up never stays on "Other". After a
        // choice, fillCaptureLocation replaces that item.
        popUp->selectItemAtIndex(0);
    }
}

// Runs when the folder chooser answers. A cancel, given as no folder, leaves the stored folder and
// the pop-up as they were.
void MVPPreferencesWindow::chooseCaptureLocationDidEnd(const std::optional<std::string>& folder)
{
    if (!folder)
        return;
    // The chosen path is written as given. fillCaptureLocation standardises it for display.
    writePreference(HXPropertyList(*folder), kCapturePreferenceDefaultSaveToLocation);
    fillCaptureLocation();
}

// ---- Capture devices ---------------------------------------------------------------------------------

void MVPPreferencesWindow::updateCaptureDevicePopups()
{
    auto& o = _outlets;
    // Does nothing before the Capture pane has been built, which can happen when the refresher
    // fires early.
    if (!o._captureView)
        return;
    o._captureDefaultMovieCaptureDevicePopUpButton->setEnabled(false);
    o._captureDefaultAudioCaptureDevicePopUpButton->setEnabled(false);
    o._captureReadingDevicesTestField->setHidden(false);
    o._captureReadingDevicesProgressIndicator->startAnimation();
    // The cast gives null unless the window is an MVPCaptureDeviceListDelegate, and then the list
    // has no one to answer.
    if (_environment.captureDeviceList)
        _environment.captureDeviceList().requestDeviceDescriptionsWithDelegate(
            std::dynamic_pointer_cast<MVPCaptureDeviceListDelegate>(shared_from_this()));
}

// The audio list comes first and the video list second. The video list fills the movie device
// pop-up.
void MVPPreferencesWindow::captureDeviceListDidReadAudioDeviceDescriptions(
    const HXPropertyList::Array& audio, const HXPropertyList::Array& video)
{
    auto& o = _outlets;
    // Rebuilds a pop-up as "Automatic", a separator when there are devices, and then one item per
    // device that holds its description.
    auto fill = [](HXPopUpButton& popUp, const HXPropertyList::Array& devices, bool isVideo) {
        popUp.removeAllItems();
        popUp.addItemWithTitle(localized("mvpPreferencesCaptureDeviceAutomatic"));
        if (!devices.empty())
            popUp.menu()->addItem(HXMenuItem::separatorItem());
        for (auto& description : devices) {
            std::string name = description[MVPPreferencesCaptureDeviceDisplayNameKey].stringValue();
            auto item = popUp.menu()->addItemWithTitle(
                isVideo ? localizeVideoDeviceName(name) : localizeAudioDeviceName(name), HXSelector());
            item->setRepresentedObject(description);
        }
        // With only "Automatic" there is nothing to choose, so the pop-up stays disabled.
        popUp.setEnabled(popUp.numberOfItems() > 1);
        popUp.selectItemAtIndex(0);
    };
    // Each pop-up is filled before its stored choice is looked up, so the lookup sees only current
    // devices.
    fill(*o._captureDefaultMovieCaptureDevicePopUpButton, video, true);
    fill(*o._captureDefaultAudioCaptureDevicePopUpButton, audio, false);
    updateCaptureDevicePopUp(
        *o._captureDefaultMovieCaptureDevicePopUpButton, kCapturePreferenceDefaultMovieVideoDevice);
    updateCaptureDevicePopUp(
        *o._captureDefaultAudioCaptureDevicePopUpButton, kCapturePreferenceDefaultMovieAudioDevice);
    // The indicator is hidden only after both pop-ups are filled and selected.
    o._captureReadingDevicesTestField->setHidden(true);
    o._captureReadingDevicesProgressIndicator->stopAnimation();
}

// Selects the stored device in the pop-up, or adds it as an unavailable item when it is not
// connected.
void MVPPreferencesWindow::updateCaptureDevicePopUp(HXPopUpButton& popUp, const std::string& key)
{
    // The stored value comes back already repaired by the fix-up from installDeviceFixUp.
    HXPropertyList stored = _preferences.fixedDevicePreferenceForKey(key);
    // No stored dictionary means "Automatic", which the fill has already selected.
    if (!stored.isDictionary())
        return;
    // Selects the first item whose description has the same text in the field. A stored field that
    // is not text matches nothing.
    auto matches = [&popUp, &stored](const char* field) {
        const HXPropertyList& wanted = stored[field];
        if (!wanted.isString())
            return false;
        for (auto& item : popUp.itemArray()) {
            auto* description = descriptionOf(*item);
            if (description && (*description)[field] == wanted) {
                popUp.selectItem(item);
                return true;
            }
        }
        return false;
    };
    // The unique ID is tried first. The name is tried only when no item has the same ID.
    if (matches(MVPPreferencesCaptureDeviceUIDKey) || matches(MVPPreferencesCaptureDeviceNameKey))
        return;
    // The configured device is not here now: it stays visible, marked unavailable.
    if (popUp.numberOfItems() == 1) {
        popUp.menu()->addItem(HXMenuItem::separatorItem());
        popUp.setEnabled(true);
    }
    // The item holds the stored description, so choosing it again writes the same device back.
    auto item = popUp.menu()->addItemWithTitle(stored[MVPPreferencesCaptureDeviceDisplayNameKey].stringValue()
            + localized("mvpPreferencesCaptureDeviceUnavailable"),
        HXSelector());
    item->setRepresentedObject(stored);
    popUp.selectItem(item);
}

namespace {

// The table translates the stand-in devices' names; any other device is shown as it names itself.
std::string localizedDeviceName(const std::string& name, const char* standInName, const char* key)
{
    // Only the exact built-in name is translated; every other device name is returned unchanged.
    if (name != standInName)
        return name;
    std::string text = localized(key);
    // A lookup that gives back the key itself, or nothing, means there is no translation, and the
    // device's own name is kept.
    return text == key || text.empty() ? name : text;
}

} // namespace

std::string MVPPreferencesWindow::localizeVideoDeviceName(const std::string& name)
{
    // "Test Pattern" is the only video device name translated, with the key built from that name.
    return localizedDeviceName(name, "Test Pattern", "mvpPreferencesCaptureVideoDeviceNameTest Pattern");
}

std::string MVPPreferencesWindow::localizeAudioDeviceName(const std::string& name)
{
    // "Test Tone" is the only audio device name translated, with the key built from that name.
    return localizedDeviceName(name, "Test Tone", "mvpPreferencesCaptureAudioDeviceNameTest Tone");
}

// Writes a summary of the stored capture format under the format pop-up. The summary is empty when
// the identifier names no format.
void MVPPreferencesWindow::updateCaptureFormatSummary()
{
    auto entry = _preferences.captureFormatWithIdentifier(
        _preferences.preference(kCapturePreferenceFormatIdentifier).stringValue());
    std::string summary;
    // A missing entry is not a dictionary, and the summary then stays empty.
    if (entry.isDictionary()) {
        const HXPropertyList& settings = entry["VideoSettings"];
        int64_t width = settings["Width"].integerValue();
        int64_t height = settings["Height"].integerValue();
        // A format without a size of its own (the device's native one) has no size to tell.
        if (width <= 0 || height <= 0)
            summary = localized("mvpCapturePresetDescriptionNativeSize");
        else
            summary = formatSize(
                localized(entry["Description"].stringValue()), uint64_t(width), uint64_t(height));
    }
    // Set even when empty, so the text of an earlier format does not remain.
    _outlets._captureFormatDescriptionText->setStringValue(summary);
}
