// The preferences window, headless: every control edits its preference and posts the change (a table
// over all of them), the controls show the stored values when the window is built, the panes and their
// sizes, the display group with one or two displays, the capture devices and formats, and the folder
// chooser.
#include "app/preferences_window.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/attributed_string.h"
#include "platform/drawing/color.h"
#include "platform/drawing/image.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/color_well.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/progress_indicator.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using movara::test::TempDir;
using Dict = HXPropertyList::Dictionary;
using Array = HXPropertyList::Array;

// Builds a device description with the two entries the capture pane reads: the identifier under
// "DUID" and the shown name under "DisplayName". Equal arguments give equal property lists, so a
// test can compare a stored value with a fresh call.
HXPropertyList device(const char* uid, const char* name)
{
    return HXPropertyList(Dict { { "DUID", HXPropertyList(uid) }, { "DisplayName", HXPropertyList(name) } });
}

// A device list with the devices the test says, answering on the next pass of the loop.
class TestDeviceList : public MVPPreferencesCaptureDeviceList {
public:
    // Each test fills these before the Capture pane is shown. The overrides return them as they
    // are at the time of each call, so a later push_back changes what the next read returns.
    Array audio, video;
    // Counts the window's requests for device descriptions. CaptureDevices uses it to check that
    // reading starts only when the Capture pane shows, and again when the list changes.
    int requests = 0;
    HXPropertyList::Array videoDeviceDescriptions() const override { return video; }
    HXPropertyList::Array audioDeviceDescriptions() const override { return audio; }
    void requestDeviceDescriptionsWithDelegate(
        const std::shared_ptr<MVPCaptureDeviceListDelegate>& d) override
    {
        // Counts first, then hands the request to the base class, which sends the answer to the
        // delegate.
        ++requests;
        MVPPreferencesCaptureDeviceList::requestDeviceDescriptionsWithDelegate(d);
    }
};

// Each test gets its own temporary defaults, notification center, preferences object and headless
// window server. The window is built only when the test calls makeWindow, so stored values, the
// display count and the pro-apps flag must be set before that call.
class PreferencesWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    // The defaults are kept under the temporary directory, so a value written in one test never
    // reaches another.
    HXUserDefaults defaults { dir.path().string(), "com.example.prefs-window-test" };
    HXNotificationCenter center;
    // Holds the key named by each preference-changed notification, in posting order. Tests clear
    // it just before the action they check.
    std::vector<std::string> changed;
    std::unique_ptr<MVPPreferences> preferences;
    TestDeviceList devices;
    // Sets how many displays screens() reports. It is read when makeWindow runs and whenever the
    // window asks for the available screens.
    int screenCount = 1;
    bool proApps = false;
    // Holds every starting path handed to the folder chooser, so a test can check where the
    // chooser opened.
    std::vector<std::string> chooserStarts;
    // The answer the chooser gives at once; nullopt stands for a cancelled chooser.
    std::optional<std::string> chooserAnswer;
    // Holds the completion callbacks of default-opener requests. Nothing answers them until a test
    // calls one, which lets the test see the button while a request is pending.
    std::vector<std::function<void(MVPDefaultOpener::Result)>> defaultOpenerRequests;
    std::shared_ptr<MVPPreferencesWindow> window;
    std::shared_ptr<HXHeadlessWindowServer> server;

    // Lays the displays side by side. Display i gets number i + 1 and a 1024 by 768 frame at x = i
    // × 1024, with a visible frame 28 points shorter. With two displays the second is number 2 at
    // x 1024, the number the display row of the table expects.
    std::vector<HXScreen> screens() const
    {
        std::vector<HXScreen> out;
        for (int i = 0; i < screenCount; ++i)
            out.emplace_back(
                uint32_t(i + 1), HXMakeRect(i * 1024, 0, 1024, 768), HXMakeRect(i * 1024, 0, 1024, 740));
        return out;
    }

    void SetUp() override
    {
        // The texts come from the program's bundle.
        ::setenv("MOVARA_BUNDLE_DIR", MOVARA_BUNDLE_DIR, 1);
        // Installs a server with no displays passed. makeWindow installs a new one that knows the
        // displays chosen by the test.
        server = HXHeadlessWindowServer::install();
        HXApplication::setSharedApplication(std::make_shared<HXApplication>());
        // Records the key from the user info of every preference-changed notification, whichever
        // object posts it.
        center.addObserver(kPreferenceChangedNotification, nullptr, [this](const HXNotification& n) {
            changed.push_back(n.userInfo().at(kPreferenceChangedUserInfo).stringValue());
        });
        // A capture-format list of three formats and a separator.
        Array list;
        // Each format has an identifier, a name, a description template whose first two fields
        // take the width and height, and the video settings. The native format gets 0 by 0, for
        // which the summary test expects the localized no-size text instead of numbers.
        auto format = [](const char* id, const char* name, int w, int h) {
            return HXPropertyList(Dict { { "Identifier", HXPropertyList(id) },
                { "Name", HXPropertyList(name) }, { "Description", HXPropertyList("%u by %u, %s%n") },
                { "VideoSettings",
                    HXPropertyList(Dict { { "Width", HXPropertyList(int64_t(w)) },
                        { "Height", HXPropertyList(int64_t(h)) } }) } });
        };
        list.push_back(format(MVPCapturePresetIdentifierBest, "Best", 1280, 720));
        // An entry with only the name "-" becomes a separator in the format pop-up, as
        // ControlsShowTheStoredValues checks.
        list.push_back(HXPropertyList(Dict { { "Name", HXPropertyList("-") } }));
        list.push_back(format("Medium", "Medium", 640, 480));
        list.push_back(format(MVPCapturePresetIdentifierDeviceNative, "Native", 0, 0));
        // The preferences find the format list through pathForResource, so the list is written
        // into the temporary directory first. If the write fails, the assertion ends SetUp before
        // the preferences are built and the test fails.
        std::string path = (dir / "captureSettingsCore2.plist").string();
        ASSERT_TRUE(HXPropertyList(list).writeToFile(path));
        MVPPreferences::Environment env;
        env.userDefaults = &defaults;
        env.notificationCenter = &center;
        // Only this one resource name resolves; every other name gets an empty path.
        env.pathForResource = [path](const std::string& name, const std::string&) {
            return name == "captureSettingsCore2" ? path : std::string();
        };
        env.blackColorData = [] { return HXColor::blackColor().archivedData(); };
        // Reports display 1 as the first screen, the number the first display from screens() has.
        env.firstScreenNumber = [] { return std::optional<int64_t>(1); };
        // Media-key lookups give back the caller's default and no keys, so nothing comes from
        // outside the test.
        env.mediaKeyBool = [](const std::string&, bool d) { return d; };
        env.mediaKeys = [](const std::string&) { return std::vector<std::string>(); };
        // Goes through the test's device list, so the preferences and the window use the same list
        // object.
        env.fixedDeviceDescription = [this](const HXPropertyList& d, const std::string& key) {
            return devices.fixedDeviceDescriptionFromDeviceDescription(d, key);
        };
        preferences = std::make_unique<MVPPreferences>(env);
        // Posts whatever the construction queued and then clears the record, so each test starts
        // with no changes seen.
        preferences->postDeferredNotifications();
        changed.clear();
    }

    void TearDown() override
    {
        // The window holds a plain pointer to the preferences (env.preferences), so it is
        // destroyed before them.
        window.reset();
        preferences.reset();
        HXApplication::setSharedApplication(nullptr);
    }

    // Can be called more than once in a test. Each call installs a fresh server and builds a new
    // window, so it picks up the current screenCount and proApps.
    void makeWindow()
    {
        MVPPreferencesWindow::Environment env;
        env.preferences = preferences.get();
        // The display picker reads the displays from the window server.
        server = HXHeadlessWindowServer::install(screens());
        // These lambdas read the fixture fields at call time, not at the time makeWindow runs.
        env.availableScreens = [this] { return screens(); };
        env.proAppsAreInstalled = [this] { return proApps; };
        env.captureDeviceList = [this]() -> MVPPreferencesCaptureDeviceList& { return devices; };
        // The chooser answers synchronously with chooserAnswer, so the outcome is settled by the
        // time doPreference returns.
        env.chooseDirectory = [this](const std::shared_ptr<HXWindow>&, const std::string& path,
                                  std::function<void(std::optional<std::string>)> answer) {
            chooserStarts.push_back(path);
            answer(chooserAnswer);
        };
        // Without animation the frame changes at once, so size checks right after a pane switch
        // see the final frames.
        env.animatesResize = false;
        env.notificationCenter = &center;
        env.makeDefaultOpener = [this](std::function<void(MVPDefaultOpener::Result)> done) {
            defaultOpenerRequests.push_back(std::move(done));
        };
        window = std::make_shared<MVPPreferencesWindow>(env);
        // The window shows with the General pane selected, which the tests take as their starting
        // point.
        window->showPreferences();
    }

    const MVPPreferencesWindow::Outlets& o() const { return window->outlets(); }

    // Sends the toolbar action for each item whose identifier matches; an unknown identifier does
    // nothing. It then runs one pass of the main run loop with no wait, so work queued for the
    // next pass, such as the device list's answer, is done before the test checks.
    void showPane(const char* identifier)
    {
        for (auto& item : window->preferencesPanel()->toolbar()->items())
            if (item->itemIdentifier() == identifier)
                window->doPreferenceToolbarItem(item.get());
        HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0);
    }

    // Passes false as the last argument. Tests use this to store a value without the window being
    // told, unlike the true calls in ChangesMadeElsewhereShowInTheControls.
    void set(const char* key, HXPropertyList value) { preferences->setPreference(value, key, false); }
    HXPropertyList stored(const char* key) const { return preferences->preference(key); }

    // Clicks a check box (its state moves on, then it sends its action).
    void click(HXButton& box)
    {
        // The state moves before the action, as in a real click, so the window reads the new state
        // from the box.
        box.setNextState();
        window->doPreference(&box);
    }
    void choose(HXPopUpButton& popUp, long tag)
    {
        // The assertion only leaves this helper. When no item has the tag, the tag is printed and
        // doPreference is never sent.
        ASSERT_TRUE(popUp.selectItemWithTag(tag)) << tag;
        window->doPreference(&popUp);
    }
};

TEST_F(PreferencesWindowTest, EveryControlWritesItsPreferenceAndTellsSo)
{
    // Two displays and installed pro apps make the display picker, the capture-all box and the
    // compatibility-mode box take part, so every row has a live control.
    screenCount = 2;
    proApps = true;
    makeWindow();
    const char* general = PreferenceToolbarItemIdentifierGeneral;
    const char* fullscreen = PreferenceToolbarItemIdentifierFullscreen;
    struct Row {
        const char* pane;
        const char* key;
        std::function<void()> act;
        HXPropertyList expected;
    };
    // Turns a pointer to an Outlets member into an action that clicks that box. The outlet is
    // looked up when the row runs, not when the table is built.
    auto box = [this](std::shared_ptr<HXButton> MVPPreferencesWindow::Outlets::*outlet) {
        return [this, outlet] { click(*(window->outlets().*outlet)); };
    };
    using O = MVPPreferencesWindow::Outlets;
    // Each check box starts at its stored value, so one click writes the opposite.
    auto flipped = [this](const char* key) { return HXPropertyList(!stored(key).boolValue()); };
    // The table's expected values are computed here, before any click. So each flipped value is
    // the opposite of what was stored when the window was built, and that stored value is what the
    // box shows.
    std::vector<Row> rows = {
        { general, kGeneralPreferenceOpenMoviesInNewPlayers, box(&O::_generalOpenNewPlayersCheckbox),
            flipped(kGeneralPreferenceOpenMoviesInNewPlayers) },
        { general, kGeneralPreferenceAutoPlayMoviesWhenOpened, box(&O::_generalAutoPlayMoviesCheckbox),
            flipped(kGeneralPreferenceAutoPlayMoviesWhenOpened) },
        { general, kGeneralPreferencePlaySoundInFrontPlayerOnly,
            box(&O::_generalPlaySoundInFrontPlayerOnlyCheckbox),
            flipped(kGeneralPreferencePlaySoundInFrontPlayerOnly) },
        { general, kGeneralPreferencePlaySoundWhenAppInBackground,
            box(&O::_generalPlaySoundWhenInBackgroundCheckbox),
            flipped(kGeneralPreferencePlaySoundWhenAppInBackground) },
        { general, kGeneralPreferenceShowEqualizer, box(&O::_generalShowEqualizerCheckbox),
            flipped(kGeneralPreferenceShowEqualizer) },
        { general, kGeneralPreferenceShowReelspotMovieAutomatically,
            box(&O::_generalShowReelspotAutomaticallyCheckbox),
            flipped(kGeneralPreferenceShowReelspotMovieAutomatically) },
        { general, kGeneralPreferencePauseMoviesWhenLoggedOut,
            box(&O::_generalPauseMoviesWhenLoggedOutCheckbox),
            flipped(kGeneralPreferencePauseMoviesWhenLoggedOut) },
        { general, kGeneralPreferenceNumberOfRecentItems,
            [this] { choose(*o()._generalNumberOfRecentItemsPopUpButton, 30); },
            HXPropertyList(int64_t(30)) },
        { general, kGeneralPreferenceHighQualityVideo, box(&O::_generalHighQualityVideoCheckbox),
            flipped(kGeneralPreferenceHighQualityVideo) },
        { general, kGeneralPreferenceShowClosedCaptioning, box(&O::_generalShowClosedCaptioning),
            flipped(kGeneralPreferenceShowClosedCaptioning) },
        { general, kGeneralHideSelectionIndicators, box(&O::_generalHideSelectionIndicators),
            flipped(kGeneralHideSelectionIndicators) },
        { general, kGeneralPreferenceShowTimeCode, box(&O::_generalShowTimeCodeCheckbox),
            flipped(kGeneralPreferenceShowTimeCode) },
        { general, kGeneralPreferenceShowTimeCodeAbsoluteFrameNumbers,
            box(&O::_generalShowTimeCodeAbsoluteFramesCheckbox),
            flipped(kGeneralPreferenceShowTimeCodeAbsoluteFrameNumbers) },
        { general, kGeneralPreferenceShowSubtitles, box(&O::_generalShowSubtitlesCheckbox),
            flipped(kGeneralPreferenceShowSubtitles) },
        { general, kGeneralPreferenceEnableProAppsColorCompatibilityMode,
            box(&O::_generalProAppsCompatibilityModeCheckbox),
            flipped(kGeneralPreferenceEnableProAppsColorCompatibilityMode) },
        { fullscreen, kFullscreenPreferenceWidescreenSize,
            [this] { choose(*o()._fullscreenWidescreenSizePopUpButton, 1); }, HXPropertyList(int64_t(1)) },
        { fullscreen, kFullscreenPreferenceStandardSize,
            [this] { choose(*o()._fullscreenStandardSizePopUpButton, 18); }, HXPropertyList(int64_t(18)) },
        { fullscreen, kFullscreenPreferenceSize, [this] { choose(*o()._fullscreenMovieSizePopUpButton, 2); },
            HXPropertyList(int64_t(2)) },
        { fullscreen, kFullscreenPreferenceSlideShowMode,
            [this] {
                // Selecting tag 1 in the mode matrix is expected to store true for slide-show
                // mode.
                o()._fullscreenModeMatrix->selectCellWithTag(1);
                window->doPreference(o()._fullscreenModeMatrix.get());
            },
            HXPropertyList(true) },
        { fullscreen, kFullscreenPreferenceBackgroundColorData,
            [this] {
                // The expected value is the archived data of the same color, so the check compares
                // the two archives.
                o()._fullscreenBackgroundColorWell->setColor(HXColor::colorWithCalibratedRed(1, 0, 0));
                window->doPreference(o()._fullscreenBackgroundColorWell.get());
            },
            HXPropertyList(HXColor::colorWithCalibratedRed(1, 0, 0).archivedData()) },
        { fullscreen, kFullscreenPreferenceCaptureAllDisplays, box(&O::_fullscreenCaptureAllDisplaysCheckBox),
            flipped(kFullscreenPreferenceCaptureAllDisplays) },
        { fullscreen, kFullscreenPreferenceScreenNumber,
            [this] {
                // A failed assertion here only leaves the lambda; the row then also fails on its
                // expected value.
                auto picker = o()._fullscreenFSScreenView;
                ASSERT_EQ(picker->screens().size(), 2u);
                picker->setSelectedScreen(picker->screens()[1]);
                window->doPreference(picker.get());
            },
            HXPropertyList(int64_t(2)) },
        { fullscreen, kFullscreenPreferenceEnableHUD, box(&O::_fullscreenEnableHUDCheckbox),
            flipped(kFullscreenPreferenceEnableHUD) },
        { fullscreen, kFullscreenPreferenceHUDFadeOutTime,
            [this] { choose(*o()._fullscreenHUDFadeTimePopUpButton, 5); }, HXPropertyList(int64_t(5)) },
        { fullscreen, kFullscreenPreferenceRemainInFullScreenWhenInactive,
            box(&O::_fullscreenRemainInFullScreenCheckBox),
            flipped(kFullscreenPreferenceRemainInFullScreenWhenInactive) },
        { PreferenceToolbarItemIdentifierCapture, kCapturePreferenceFormatIdentifier,
            [this] {
                auto popUp = o()._captureFormatPopUpButton;
                // The format is picked by title. For "Medium" the title and the stored identifier
                // are the same text.
                popUp->selectItemWithTitle("Medium");
                window->doPreference(popUp.get());
            },
            HXPropertyList("Medium") },
    };
    // Each row shows its pane first, because controls of a pane that is not shown are ignored.
    // changed is cleared after the switch, so the row must give exactly one notification, naming
    // its own key.
    for (auto& row : rows) {
        SCOPED_TRACE(row.key);
        showPane(row.pane);
        changed.clear();
        row.act();
        EXPECT_EQ(stored(row.key), row.expected);
        EXPECT_EQ(changed, std::vector<std::string> { row.key }) << "one change notification, naming the key";
    }
    // The last row chose Medium, so the summary takes 640 and 480 into the two size fields and
    // keeps the rest of the template as literal text.
    EXPECT_EQ(o()._captureFormatDescriptionText->stringValue(), "640 by 480, %s%n")
        << "the summary follows, safely";

    // A control of a pane that is not shown is ignored.
    showPane(general);
    changed.clear();
    // The HUD box belongs to the Full Screen pane, which is hidden while General shows.
    click(*o()._fullscreenEnableHUDCheckbox);
    EXPECT_TRUE(changed.empty());
}

TEST_F(PreferencesWindowTest, ControlsShowTheStoredValues)
{
    set(kGeneralPreferenceAutoPlayMoviesWhenOpened, HXPropertyList(true));
    set(kGeneralPreferenceShowEqualizer, HXPropertyList(false));
    set(kGeneralHideSelectionIndicators, HXPropertyList(true));
    set(kGeneralPreferenceNumberOfRecentItems, HXPropertyList(int64_t(7))); // no such item
    set(kFullscreenPreferenceSize, HXPropertyList(int64_t(3))); // older "fit to screen"
    set(kFullscreenPreferenceStandardSize, HXPropertyList(int64_t(2)));
    set(kFullscreenPreferenceSlideShowMode, HXPropertyList(true));
    set(kFullscreenPreferenceEnableHUD, HXPropertyList(false));
    set(kFullscreenPreferenceHUDFadeOutTime, HXPropertyList(int64_t(10)));
    set(kFullscreenPreferenceBackgroundColorData,
        HXPropertyList(HXColor::colorWithCalibratedRed(0, 0, 1).archivedData()));
    set(kCapturePreferenceFormatIdentifier, HXPropertyList("Medium"));
    set(kFullscreenPreferenceScreenNumber, HXPropertyList(int64_t(2)));
    set(kFullscreenPreferenceCaptureAllDisplays, HXPropertyList(true));
    // Two displays, so the stored display number 2 exists and can be selected.
    screenCount = 2;
    makeWindow();
    ASSERT_TRUE(o()._fullscreenFSScreenView->selectedScreen());
    EXPECT_EQ(o()._fullscreenFSScreenView->selectedScreen()->screenNumber(), 2u)
        << "the stored display is chosen";
    EXPECT_EQ(o()._fullscreenCaptureAllDisplaysCheckBox->state(), 1);
    EXPECT_EQ(o()._generalAutoPlayMoviesCheckbox->state(), 1);
    EXPECT_EQ(o()._generalShowEqualizerCheckbox->state(), 0);
    EXPECT_EQ(o()._generalHideSelectionIndicators->state(), 1);
    EXPECT_FALSE(o()._generalHideSelectionIndicators->isHidden()) << "revealed at the first showing";
    // When no item carries the stored tag, the pop-up is left on its first item.
    EXPECT_EQ(o()._generalNumberOfRecentItemsPopUpButton->indexOfSelectedItem(), 0) << "no item tagged 7";
    EXPECT_EQ(o()._fullscreenMovieSizePopUpButton->selectedTag(), 16) << "3 shows as letterbox";
    EXPECT_EQ(o()._fullscreenStandardSizePopUpButton->selectedTag(), 2);
    EXPECT_EQ(o()._fullscreenModeMatrix->selectedTag(), 1);
    // The fade time is disabled because the HUD is stored off, yet it still shows its stored value
    // of 10.
    EXPECT_FALSE(o()._fullscreenHUDFadeTimePopUpButton->isEnabled()) << "the HUD is off";
    EXPECT_EQ(o()._fullscreenHUDFadeTimePopUpButton->selectedTag(), 10);
    EXPECT_EQ(o()._fullscreenBackgroundColorWell->color().archivedData(),
        HXColor::colorWithCalibratedRed(0, 0, 1).archivedData());
    EXPECT_EQ(o()._captureFormatPopUpButton->titleOfSelectedItem(), "Medium");
    EXPECT_EQ(o()._captureFormatDescriptionText->stringValue(), "640 by 480, %s%n");
    std::vector<std::string> formats;
    for (auto& item : o()._captureFormatPopUpButton->itemArray())
        formats.push_back(item->isSeparatorItem() ? "---" : item->title());
    EXPECT_EQ(formats, (std::vector<std::string> { "Best", "---", "Medium", "Native" }));
    EXPECT_TRUE(changed.empty()) << "showing the window writes nothing";

    // Choosing letterbox writes 16; turning the HUD on enables the fade time at once, off disables it.
    showPane(PreferenceToolbarItemIdentifierFullscreen);
    // A pane must be shown before its controls are acted on, hence the switch to Full Screen
    // first.
    choose(*o()._fullscreenMovieSizePopUpButton, 16);
    EXPECT_EQ(stored(kFullscreenPreferenceSize), HXPropertyList(int64_t(16)));
    // Each click flips the stored HUD flag, and the fade-time pop-up's enabled state follows on
    // the same call.
    click(*o()._fullscreenEnableHUDCheckbox);
    EXPECT_TRUE(o()._fullscreenHUDFadeTimePopUpButton->isEnabled());
    click(*o()._fullscreenEnableHUDCheckbox);
    EXPECT_FALSE(o()._fullscreenHUDFadeTimePopUpButton->isEnabled());
}

TEST_F(PreferencesWindowTest, ChangesMadeElsewhereShowInTheControls)
{
    set(kGeneralPreferenceOpenMoviesInNewPlayers, HXPropertyList(true));
    set(kGeneralPreferenceShowEqualizer, HXPropertyList(false));
    makeWindow();
    ASSERT_EQ(o()._generalOpenNewPlayersCheckbox->state(), 1);
    ASSERT_EQ(o()._generalShowEqualizerCheckbox->state(), 0);

    // A script changes them while the window is up: the controls follow at once.
    preferences->setPreference(HXPropertyList(false), kGeneralPreferenceOpenMoviesInNewPlayers, true);
    preferences->setPreference(HXPropertyList(true), kGeneralPreferenceShowEqualizer, true);
    preferences->setPreference(HXPropertyList(int64_t(20)), kGeneralPreferenceNumberOfRecentItems, true);
    preferences->setPreference(HXPropertyList(true), kFullscreenPreferenceSlideShowMode, true);
    EXPECT_EQ(o()._generalOpenNewPlayersCheckbox->state(), 0);
    EXPECT_EQ(o()._generalShowEqualizerCheckbox->state(), 1);
    EXPECT_EQ(o()._generalNumberOfRecentItemsPopUpButton->selectedTag(), 20);
    EXPECT_EQ(o()._fullscreenModeMatrix->selectedTag(), 1);

    // Changed while the window was closed, without a notification: shown when it comes back.
    window->hidePreferences();
    set(kGeneralPreferenceShowEqualizer, HXPropertyList(false));
    set(kFullscreenPreferenceEnableHUD, HXPropertyList(false));
    // Showing the window again reads every stored value anew, which catches the two changes made
    // with no notification.
    window->showPreferences();
    EXPECT_EQ(o()._generalShowEqualizerCheckbox->state(), 0);
    EXPECT_FALSE(o()._fullscreenHUDFadeTimePopUpButton->isEnabled());

    // A click then writes what the user sees the box change to.
    click(*o()._generalShowEqualizerCheckbox);
    EXPECT_EQ(stored(kGeneralPreferenceShowEqualizer), HXPropertyList(true));
    EXPECT_EQ(o()._generalShowEqualizerCheckbox->state(), 1);
}

TEST_F(PreferencesWindowTest, ThePanesAreChosenFromTheKeyboard)
{
    makeWindow();
    auto panel = window->preferencesPanel();
    auto toolbarView = panel->toolbar()->toolbarView();
    // Posts one key event to the panel and handles the pending events, so the window has reacted
    // before the checks run.
    auto press = [&](char32_t key, uint32_t modifiers = 0) {
        HXHeadlessWindowServer::postKey(panel, HXStringFromCharacter(key), modifiers);
        HXApp().processPendingEvents();
    };
    // Yields null when the first responder is not a view.
    auto focus = [&] { return std::dynamic_pointer_cast<HXView>(panel->firstResponder()); };
    panel->makeFirstResponder(o()._generalOpenNewPlayersCheckbox);
    // Shift+Tab from the first control reaches the toolbar, which comes first in the loop.
    press(U'\t', HXShiftKeyMask);
    ASSERT_EQ(focus(), toolbarView);

    struct Step {
        char32_t key;
        const char* selected;
        std::shared_ptr<HXView> MVPPreferencesWindow::Outlets::*pane;
    };
    using O = MVPPreferencesWindow::Outlets;
    // The steps start from General. The third right arrow is pressed at the last item and leaves
    // Capture selected; the left arrow then goes back one item.
    const Step steps[] = {
        { HXRightArrowFunctionKey, PreferenceToolbarItemIdentifierFullscreen, &O::_fullscreenView },
        { HXRightArrowFunctionKey, PreferenceToolbarItemIdentifierCapture, &O::_captureView },
        { HXRightArrowFunctionKey, PreferenceToolbarItemIdentifierCapture, &O::_captureView }, // the last
        { HXLeftArrowFunctionKey, PreferenceToolbarItemIdentifierFullscreen, &O::_fullscreenView },
    };
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(panel->toolbar()->selectedItemIdentifier(), step.selected);
        EXPECT_EQ(window->selectedView(), o().*step.pane);
        EXPECT_EQ(focus(), toolbarView) << "the toolbar keeps the focus";
    }
    // Tab goes on into the pane now shown, and Shift+Tab back to the toolbar.
    press(U'\t');
    ASSERT_TRUE(focus());
    // Tab must land on a control inside the Full Screen pane, which is the pane the last step left
    // shown.
    EXPECT_TRUE(focus()->isDescendantOf(*o()._fullscreenView));
    press(U'\t', HXShiftKeyMask);
    EXPECT_EQ(focus(), toolbarView);
}

TEST_F(PreferencesWindowTest, TheFormatSummaryTellsNoSizeWhereTheFormatHasNone)
{
    makeWindow();
    showPane(PreferenceToolbarItemIdentifierCapture);
    const struct {
        const char* title;
        std::string summary;
    } rows[] = {
        { "Medium", "640 by 480, %s%n" },
        { "Native", HXLocalizedString("mvpCapturePresetDescriptionNativeSize") },
        { "Best", "1280 by 720, %s%n" },
    };
    // Each row sends the pop-up's action after selecting, the same as a user choosing the item.
    auto& popUp = *o()._captureFormatPopUpButton;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        popUp.selectItemWithTitle(row.title);
        window->doPreference(&popUp);
        EXPECT_EQ(o()._captureFormatDescriptionText->stringValue(), row.summary);
    }
    // Checks that the Native row compares against a real localized text and not against the key
    // itself.
    EXPECT_NE(
        HXLocalizedString("mvpCapturePresetDescriptionNativeSize"), "mvpCapturePresetDescriptionNativeSize");
}

TEST_F(PreferencesWindowTest, PanesAndTheirSizes)
{
    struct Case {
        int screens;
        bool proApps;
    };
    // Three cases vary one setting at a time: one display, two displays, and one display with pro
    // apps installed.
    for (const Case c : { Case { 1, false }, Case { 2, false }, Case { 1, true } }) {
        SCOPED_TRACE(std::to_string(c.screens) + (c.proApps ? " screens, pro" : " screens"));
        screenCount = c.screens;
        proApps = c.proApps;
        makeWindow();
        auto panel = window->preferencesPanel();
        ASSERT_TRUE(panel && panel->isVisible());
        EXPECT_EQ(panel->toolbar()->identifier(), PreferenceToolbarIdentifier);
        EXPECT_EQ(panel->toolbar()->selectedItemIdentifier(), PreferenceToolbarItemIdentifierGeneral);
        EXPECT_EQ(panel->toolbar()->items().size(), 3u);
        EXPECT_EQ(window->selectedView(), o()._generalView);
        EXPECT_EQ(panel->title(), HXLocalizedString("mvpPreferencesToolbarLabelGeneral"));

        // The General pane: the hide-selection row, and the professional group when installed.
        double general = o()._generalView->frame().size.height;
        // With pro apps installed, the separate compatibility-mode view outlet is expected to be
        // null; without them, the outlet is set.
        bool grouped = o()._generalProAppsCompatibilityModeView == nullptr;
        EXPECT_EQ(grouped, c.proApps);
        // The Full Screen pane: the display group only with more than one display, 95 points.
        double fullscreen = o()._fullscreenView->frame().size.height;
        EXPECT_EQ(o()._fullscreenFSScreenView->isHidden(), c.screens < 2);
        EXPECT_EQ(o()._fullscreenCaptureAllDisplaysCheckBox->isHidden(), c.screens < 2);
        // With one display, the top of the size group meets the top of the pane. With two, it
        // meets the bottom of the display picker.
        HXRect group = o()._fullscreenSizeColourModeView->frame();
        if (c.screens < 2)
            EXPECT_EQ(HXMaxY(group), fullscreen) << "the size group moves to the top";
        else
            EXPECT_EQ(HXMaxY(group), HXMinY(o()._fullscreenFSScreenView->frame()));

        // Each pane fills the content, and the window keeps its top-left corner as it changes.
        auto topLeft = [&panel] { return HXMakePoint(HXMinX(panel->frame()), HXMaxY(panel->frame())); };
        // The corner is taken while General shows, and every pane switch must leave it in the same
        // place.
        HXPoint corner = topLeft();
        // The loop ends on General, so each pane is visited and the window finishes back on its
        // first pane.
        for (auto [id, view, height] :
            { std::tuple { PreferenceToolbarItemIdentifierFullscreen, o()._fullscreenView, fullscreen },
                std::tuple { PreferenceToolbarItemIdentifierCapture, o()._captureView,
                    o()._captureView->frame().size.height },
                std::tuple { PreferenceToolbarItemIdentifierGeneral, o()._generalView, general } }) {
            showPane(id);
            EXPECT_EQ(window->selectedView(), view);
            EXPECT_EQ(panel->contentView()->subviews(), std::vector<std::shared_ptr<HXView>> { view });
            // The panel's content height must equal the height of the pane it now shows.
            EXPECT_EQ(panel->contentRectForFrameRect(panel->frame()).size.height, height);
            EXPECT_EQ(topLeft(), corner);
        }
        window->hidePreferences();
        EXPECT_FALSE(window->isVisible());
        window->showPreferences();
        EXPECT_TRUE(window->isVisible()) << "the same panel comes back";
        // Dropping the window lets the next case build a fresh one with its own settings.
        window.reset();
    }
    // The sizes differ by the constants: 95 points for the display group.
    screenCount = 1;
    makeWindow();
    // Both heights come from fresh windows that differ only in the display count.
    double one = o()._fullscreenView->frame().size.height;
    screenCount = 2;
    makeWindow();
    EXPECT_EQ(o()._fullscreenView->frame().size.height - one,
        MVPPreferencesWindow::kMultipleScreenSupportGroupHeight);
}

TEST_F(PreferencesWindowTest, CaptureDevices)
{
    devices.video = { device("cam-1", "FaceCam"), device("cam-2", "Desk Camera") };
    // With no audio devices reported, the stored microphone can appear only as an unavailable
    // entry.
    devices.audio = {};
    // A stored camera that is present, and a stored microphone that is not.
    set(kCapturePreferenceDefaultMovieVideoDevice, device("cam-2", "Desk Camera"));
    set(kCapturePreferenceDefaultMovieAudioDevice, device("mic-9", "Old Mic"));
    makeWindow();
    EXPECT_EQ(devices.requests, 0) << "devices are read when the Capture pane shows";
    showPane(PreferenceToolbarItemIdentifierCapture);
    EXPECT_EQ(devices.requests, 1);
    auto cameras = o()._captureDefaultMovieCaptureDevicePopUpButton;
    auto microphones = o()._captureDefaultAudioCaptureDevicePopUpButton;
    auto titles = [](const HXPopUpButton& p) {
        std::vector<std::string> out;
        for (auto& item : p.itemArray())
            out.push_back(item->isSeparatorItem() ? "---" : item->title());
        return out;
    };
    const std::string automatic = HXLocalizedString("mvpPreferencesCaptureDeviceAutomatic");
    // The pop-up lists Automatic, then a separator, then the devices in the order the list gives
    // them.
    EXPECT_EQ(titles(*cameras), (std::vector<std::string> { automatic, "---", "FaceCam", "Desk Camera" }));
    EXPECT_EQ(cameras->titleOfSelectedItem(), "Desk Camera");
    EXPECT_TRUE(cameras->isEnabled());
    EXPECT_EQ(titles(*microphones),
        (std::vector<std::string> {
            automatic, "---", "Old Mic" + HXLocalizedString("mvpPreferencesCaptureDeviceUnavailable") }));
    EXPECT_EQ(microphones->indexOfSelectedItem(), 2);
    EXPECT_TRUE(microphones->isEnabled());
    // Once the descriptions have been read, the reading text is hidden and the progress indicator
    // has stopped.
    EXPECT_TRUE(o()._captureReadingDevicesTestField->isHidden());
    EXPECT_FALSE(o()._captureReadingDevicesProgressIndicator->isAnimating());

    // Picking a device writes its description; "Automatic" removes the key without a notification.
    changed.clear();
    // Index 2 is the first device, after Automatic and the separator.
    cameras->selectItemAtIndex(2);
    window->doPreference(cameras.get());
    EXPECT_EQ(stored(kCapturePreferenceDefaultMovieVideoDevice), device("cam-1", "FaceCam"));
    EXPECT_EQ(changed, std::vector<std::string> { kCapturePreferenceDefaultMovieVideoDevice });
    changed.clear();
    // Index 0 is Automatic. It clears the stored device, and unlike picking a device it posts no
    // change.
    cameras->selectItemAtIndex(0);
    window->doPreference(cameras.get());
    EXPECT_TRUE(stored(kCapturePreferenceDefaultMovieVideoDevice).isNull());
    EXPECT_TRUE(changed.empty());

    // Devices coming and going refresh the pane while it shows.
    devices.video.push_back(device("cam-3", "New Camera"));
    // The change notification makes the window ask again at once, so requests reaches 2. The
    // answer comes on the next loop pass, which is why the loop runs once before the items are
    // counted: Automatic, the separator and three cameras make 5.
    center.postNotification(HXNotification(MVPPreferencesCaptureDeviceListDidChangeNotification, &devices));
    EXPECT_EQ(devices.requests, 2);
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0);
    EXPECT_EQ(cameras->numberOfItems(), 5);

    // A stored description without a device identifier and without a device of its name is dropped.
    set(kCapturePreferenceDefaultMovieAudioDevice,
        HXPropertyList(Dict { { "DisplayName", HXPropertyList("Gone") } }));
    // Calls the delegate method directly with no audio devices. The stored entry has no "DUID" and
    // no device is named "Gone", so the key is cleared, leaving only Automatic and a disabled
    // pop-up.
    window->captureDeviceListDidReadAudioDeviceDescriptions({}, devices.video);
    EXPECT_TRUE(stored(kCapturePreferenceDefaultMovieAudioDevice).isNull());
    EXPECT_EQ(titles(*microphones), std::vector<std::string> { automatic });
    EXPECT_FALSE(microphones->isEnabled());
}

TEST_F(PreferencesWindowTest, SaveFolderChooser)
{
    set(kCapturePreferenceDefaultSaveToLocation, HXPropertyList("~/Recordings/"));
    makeWindow();
    showPane(PreferenceToolbarItemIdentifierCapture);
    auto popUp = o()._captureSaveCapturedFilesToPopUpButton;
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Recordings");
    // The chooser is expected to start at the stored folder, with the tilde replaced by HOME and
    // the trailing slash dropped.
    std::string home = std::getenv("HOME");
    struct Case {
        std::optional<std::string> answer;
        std::string stored;
    };
    // In the first case the chooser is cancelled, so the stored folder stays and nothing is
    // posted. In the second the temporary directory is picked, stored as given, and one change is
    // posted.
    const Case cases[] = { { std::nullopt, "~/Recordings/" }, { dir.path().string(), dir.path().string() } };
    for (const auto& c : cases) {
        chooserAnswer = c.answer;
        changed.clear();
        // The last item of the pop-up opens the chooser.
        popUp->selectItemAtIndex(popUp->numberOfItems() - 1);
        window->doPreference(popUp.get());
        EXPECT_EQ(chooserStarts.back(), home + "/Recordings") << "the chooser starts in the stored folder";
        EXPECT_EQ(popUp->indexOfSelectedItem(), 0) << "whatever the outcome";
        EXPECT_EQ(stored(kCapturePreferenceDefaultSaveToLocation).stringValue(), c.stored);
        EXPECT_EQ(changed.size(), c.answer ? 1u : 0u);
    }
    // After the second case, item 0 carries the name of the folder just picked.
    EXPECT_EQ(popUp->titleOfSelectedItem(), dir.path().filename().string());
    // Item 0 shows the chosen folder's icon at 16 x 16, and the pop-up shows it before the title.
    auto folderItem = popUp->itemAtIndex(0);
    ASSERT_TRUE(folderItem->image());
    EXPECT_TRUE(folderItem->image()->isValid());
    EXPECT_EQ(folderItem->image()->size(), (HXSize { 16, 16 }));
    EXPECT_EQ(popUp->image(), folderItem->image());
}

TEST_F(PreferencesWindowTest, DeviceNamesAndToolbarItems)
{
    // Names given here come back unchanged.
    EXPECT_EQ(MVPPreferencesWindow::localizeVideoDeviceName("Some Camera"), "Some Camera");
    EXPECT_EQ(MVPPreferencesWindow::localizeAudioDeviceName("Built-in Input"), "Built-in Input");
    makeWindow();
    auto& toolbar = *window->preferencesPanel()->toolbar();
    // An unknown identifier gives no item at all, not an empty one.
    EXPECT_EQ(window->toolbarItemForItemIdentifier(toolbar, "Unknown", true), nullptr);
    auto item = window->toolbarItemForItemIdentifier(toolbar, PreferenceToolbarItemIdentifierCapture, true);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label(), HXLocalizedString("mvpPreferencesToolbarLabelCapture"));
    EXPECT_EQ(item->toolTip(), item->label());
    EXPECT_EQ(item->action(), HXSelector("doPreferenceToolbarItem:"));
    // Every default toolbar item can also be selected.
    EXPECT_EQ(
        window->toolbarSelectableItemIdentifiers(toolbar), window->toolbarDefaultItemIdentifiers(toolbar));
}

} // namespace

TEST_F(PreferencesWindowTest, TheDefaultOpenerButtonAsksAndShowsTheAnswer)
{
    makeWindow();
    auto& button = *o()._generalDefaultOpenerButton;
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.title(), HXLocalizedString("mvpPreferencesMakeDefaultOpener"));
    // The click only records a request; the test answers it by calling the stored callback.
    button.performClick(nullptr);
    ASSERT_EQ(defaultOpenerRequests.size(), 1u);
    // One request at a time: the button waits for the answer.
    EXPECT_FALSE(button.isEnabled());
    // The answer holds a success flag and a message. A failed answer still enables the button
    // again, and its message goes into the status field.
    defaultOpenerRequests[0]({ false, "No xdg-mime here." });
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(o()._generalDefaultOpenerStatus->stringValue(), "No xdg-mime here.");
    // The row sits between the last check box and the bottom of the pane.
    HXRect row = button.frame();
    // The minus 1 allows the row to overlap the check box above by one point.
    EXPECT_GE(HXMinY(row), HXMaxY(o()._generalHideSelectionIndicators->frame()) - 1);
    EXPECT_LE(HXMaxY(o()._generalDefaultOpenerStatus->frame()), o()._generalView->frame().size.height);

    // Every answer can be read whole: it wraps within the field instead of running off its end.
    auto& status = *o()._generalDefaultOpenerStatus;
    HXStringAttributes attributes;
    attributes.font = status.cell()->font();
    for (const char* key : { "mvpPreferencesDefaultOpenerNotInstalled",
             "mvpPreferencesDefaultOpenerNoXdgMime", "mvpPreferencesDefaultOpenerDone" }) {
        std::string text = HXLocalizedString(key);
        SCOPED_TRACE(text);
        double width = status.frame().size.width - 4; // the cell's insets
        // Measures each text wrapped at the field's inner width; its whole height must fit within
        // the field.
        EXPECT_LE(HXStringDrawing::boundingRectWithSize(text, { width, 0 }, 0, attributes).size.height,
            status.frame().size.height);
        // Cleared before each click so that index 0 is this click's callback. The previous answer
        // has already enabled the button again.
        defaultOpenerRequests.clear();
        button.performClick(nullptr);
        ASSERT_EQ(defaultOpenerRequests.size(), 1u);
        defaultOpenerRequests[0]({ false, text });
        EXPECT_EQ(status.stringValue(), text);
    }
}
