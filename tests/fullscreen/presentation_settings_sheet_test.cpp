// The presentation settings sheet (what it shows for which movie and displays, what it confirms, how it
// ends) and the display picker (its transform, hits, clicks and a list of screens that changes).
#include "fullscreen/presentation_manager.h"
#include "fullscreen/presentation_screen_view.h"
#include "fullscreen/presentation_settings_window_controller.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/track.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/event.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"

#include <gtest/gtest.h>

namespace {

HXScreen screen(uint32_t number, double x, double w, double h)
{
    return HXScreen(number, { { x, 0 }, { w, h } }, { { x, 0 }, { w, h } });
}

TEST(PresentationSettingsSheet, SizesAreNormalised)
{
    // The table pins that 0 through 4 and 20 come back as given, that 16 through 19 all come back
    // as 3, and that 0x10001 and 0x10011 give the same results as 1 and 17.
    const std::pair<int64_t, int64_t> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 16, 3 },
        { 17, 3 }, { 18, 3 }, { 19, 3 }, { 20, 20 }, { 0x10001, 1 }, { 0x10011, 3 } };
    for (auto [given, expected] : cases)
        EXPECT_EQ(FSPresentationSettingsWindowController::normalizedSize(given), expected) << given;
    // The static mapping is also applied by both setters: neither the whole-settings setter nor
    // the single-key setter keeps 17 or 19, and each stores 3.
    FSPresentationSettingsWindowController sheet;
    FSPresentationSettings settings;
    settings.size = 17;
    sheet.setPresentationSettings(settings);
    EXPECT_EQ(sheet.presentationSettings().size, 3);
    // The single setting arrives as a property-list value under the FullscreenPreferenceSize key
    // and is normalised like the whole-settings path.
    sheet.setPresentationSetting(HXPropertyList(int64_t(19)), FullscreenPreferenceSize);
    EXPECT_EQ(sheet.presentationSettings().size, 3);
}

// Each test calls install first, which sets up the screens, the parent window and the loaded
// sheet. It then calls begin, which shows the sheet, and every end code the sheet reports is
// appended to ended.
class SheetTest : public ::testing::Test {
protected:
    void install(std::vector<HXScreen> screens)
    {
        // The headless server is installed before any window exists, so the parent window and the
        // sheet both see exactly these screens.
        HXHeadlessWindowServer::install(std::move(screens));
        parent = std::make_shared<HXWindow>(HXRect { { 100, 100 }, { 640, 480 } }, HXTitledWindowMask);
        parent->orderFront();
        // The window is loaded here so tests can read its unshrunk height before begin changes the
        // layout.
        sheet = FSPresentationSettingsWindowController::fsPresentationSettingsWindowController();
        sheet->loadWindow();
    }
    void TearDown() override
    {
        // The sheet and the parent are released before the shared application is cleared, so no
        // window outlives the application it belongs to.
        sheet.reset();
        parent.reset();
        HXApplication::setSharedApplication(nullptr);
    }
    void begin(const FSPresentationSettings& settings, const std::shared_ptr<MVMovie>& movie)
    {
        sheet->setPresentationSettings(settings);
        // The completion block receives the end code; the tests expect 1 after Play or a
        // double-click and 0 after Cancel.
        sheet->beginSettingsSheetWithMovie(movie, parent, [this](MVPDocumentPresentationSettingsSheet&, long code) {
            ended.push_back(code);
        });
    }

    std::shared_ptr<HXWindow> parent;
    std::shared_ptr<FSPresentationSettingsWindowController> sheet;
    std::vector<long> ended;
};

TEST_F(SheetTest, TwoDisplaysShowThePickerAndConfirmTheChoice)
{
    install({ screen(1, 0, 1280, 800), screen(7, 1280, 1024, 768) });
    // The height is taken before begin, so each later comparison shows how much begin removed from
    // the layout.
    double fullHeight = sheet->window()->frame().size.height;
    FSPresentationSettings settings;
    settings.size = 17;
    settings.slideShowMode = true;
    settings.screen = screen(7, 1280, 1024, 768);
    settings.captureAllDisplays = true;
    settings.color = HXColor::colorWithCalibratedRed(0.2, 0.4, 0.6);
    begin(settings, MVMovie::movie());
    // With two displays nothing is hidden, so the sheet keeps its loaded height.
    EXPECT_EQ(sheet->window()->frame().size.height, fullHeight);
    EXPECT_FALSE(sheet->fsScreenView()->isHidden());
    // Size 17 is normalised to 3 before the pop-up is filled, so the item tagged 3 is the one
    // selected.
    EXPECT_EQ(sheet->movieSizePopUpButton()->selectedItem()->tag(), 3) << "crop shows as the screen-filling size";
    // slideShowMode set to true shows as the mode cell tagged 1.
    EXPECT_EQ(sheet->modeMatrix()->selectedTag(), 1);
    // Each of the two mode cells must fit inside the matrix's cell width, so neither title is
    // clipped.
    for (long row = 0; row < 2; ++row) {
        auto cell = sheet->modeMatrix()->cellAtRowColumn(row, 0);
        ASSERT_TRUE(cell);
        EXPECT_LE(cell->cellSize().width, sheet->modeMatrix()->cellSize().width)
            << "\"" << cell->title() << "\" is shown whole";
    }
    EXPECT_EQ(sheet->captureAllDisplaysCheckBox()->state(), HXOnState);
    ASSERT_TRUE(sheet->fsScreenView()->selectedScreen());
    EXPECT_EQ(sheet->fsScreenView()->selectedScreen()->screenNumber(), 7u);

    // Changes made in the controls reach presentationSettings only when the sheet is confirmed.
    sheet->movieSizePopUpButton()->selectItemWithTag(1);
    sheet->captureAllDisplaysCheckBox()->setState(HXOffState);
    // The sender decides the outcome: the Play button ends with code 1 and reads the controls
    // back, while the Cancel button ends with code 0 and keeps the settings.
    sheet->savePanelSettings(sheet->playButton().get());
    EXPECT_EQ(ended, (std::vector<long> { 1 }));
    const auto& chosen = sheet->presentationSettings();
    EXPECT_EQ(chosen.size, 1);
    EXPECT_EQ(chosen.slideShowMode, true);
    EXPECT_EQ(chosen.captureAllDisplays, false);
    EXPECT_EQ(chosen.screen->screenNumber(), 7u);
    // Colour has no control touched here and comes through the confirm unchanged.
    EXPECT_EQ(chosen.color, settings.color);
    EXPECT_FALSE(sheet->window()->isVisible());
}

TEST_F(SheetTest, OneDisplayHidesThePickerAndNamesThatDisplay)
{
    install({ screen(3, 0, 1280, 800) });
    double fullHeight = sheet->window()->frame().size.height;
    begin({}, MVMovie::movie());
    // With a single display, both the picker and the capture checkbox are hidden, and the window
    // loses 100 points of height.
    EXPECT_TRUE(sheet->fsScreenView()->isHidden());
    EXPECT_TRUE(sheet->captureAllDisplaysCheckBox()->isHidden());
    EXPECT_EQ(sheet->window()->frame().size.height, fullHeight - 100);
    sheet->savePanelSettings(sheet->playButton().get());
    // The default settings name no screen, so confirming fills in the only display, number 3.
    ASSERT_TRUE(sheet->presentationSettings().screen);
    EXPECT_EQ(sheet->presentationSettings().screen->screenNumber(), 3u);
}

TEST_F(SheetTest, NoFreeDisplayConfirmsNoScreen)
{
    install({ screen(3, 0, 1280, 800) });
    // Display 3 is already presenting through the shared manager, which leaves no free display for
    // this sheet.
    FSPresentationManager::fsPresentationManager().beginPresentationOnScreen(screen(3, 0, 1280, 800));
    FSPresentationSettings settings;
    settings.screen = screen(3, 0, 1280, 800);
    begin(settings, MVMovie::movie());
    sheet->savePanelSettings(sheet->playButton().get());
    // Ending the presentation restores the shared manager for later tests. The settings checked
    // next were stored at confirm time.
    FSPresentationManager::fsPresentationManager().endPresentationOnScreen(screen(3, 0, 1280, 800));
    // Even though display 3 was asked for, the confirmed settings carry no screen.
    EXPECT_FALSE(sheet->presentationSettings().screen);
}

TEST_F(SheetTest, InteractiveMoviesHaveNoModeAndNeverSlideShow)
{
    install({ screen(1, 0, 1280, 800), screen(7, 1280, 1024, 768) });
    double fullHeight = sheet->window()->frame().size.height;
    FSPresentationSettings settings;
    settings.slideShowMode = true;
    sheet->setPresentationSettings(settings);
    // The flag passed as true marks the content as interactive without a movie.
    sheet->beginSettingsSheet(true, parent, [this](MVPDocumentPresentationSettingsSheet&, long code) {
        ended.push_back(code);
    });
    EXPECT_TRUE(sheet->modeView()->isHidden());
    // The window shrinks by exactly the height of the hidden mode box.
    EXPECT_EQ(sheet->window()->frame().size.height, fullHeight - sheet->modeView()->frame().size.height);
    sheet->savePanelSettings(sheet->playButton().get());
    // slideShowMode was set to true, yet it comes back false.
    EXPECT_EQ(sheet->presentationSettings().slideShowMode, false);
}

// A stream (tracks of the stream media type) is presented as it arrives: no mode box, no slide show. A
// movie file is not, wherever it came from: where it was opened from plays no part.
TEST(PresentationSettingsSheet, OnlyStreamsAndInteractiveMoviesCountAsInteractive)
{
    auto file = MVMovie::movie();
    file->newTrack(MVFourCC("vide"), 600, 160, 120);
    auto stream = MVMovie::movie();
    stream->newTrack(MVMediaTypeStream, 600);
    // A null movie counts as not interactive.
    EXPECT_FALSE(FSPresentationSettingsWindowController::movieIsInteractive(nullptr));
    EXPECT_FALSE(FSPresentationSettingsWindowController::movieIsInteractive(file.get()));
    EXPECT_TRUE(FSPresentationSettingsWindowController::movieIsInteractive(stream.get()));
}

TEST_F(SheetTest, CancelLeavesTheSettingsAndStillEnds)
{
    install({ screen(1, 0, 1280, 800), screen(7, 1280, 1024, 768) });
    FSPresentationSettings settings;
    settings.size = 2;
    begin(settings, MVMovie::movie());
    // This pop-up change must be thrown away by the cancel below.
    sheet->movieSizePopUpButton()->selectItemWithTag(0);
    sheet->savePanelSettings(sheet->cancelButton().get());
    EXPECT_EQ(ended, (std::vector<long> { 0 }));
    // The whole settings value compares equal to the one given, so cancel stored nothing from the
    // controls.
    EXPECT_EQ(sheet->presentationSettings(), settings);
    // After ending, the sheet is no longer attached to the parent.
    EXPECT_FALSE(parent->attachedSheet());
}

TEST_F(SheetTest, DoubleClickingADisplayConfirms)
{
    install({ screen(1, 0, 1280, 800), screen(7, 1280, 1024, 768) });
    begin({}, MVMovie::movie());
    // A double-click on a display ends the sheet with code 1, the same code as Play.
    sheet->presentationMonitorDoubleClicked();
    EXPECT_EQ(ended, (std::vector<long> { 1 }));
}

TEST(PresentationScreenView, TransformCentresTheArrangement)
{
    // Two screens side by side, 2304 x 800 in all, in a 200 x 120 view: inset 184 x 104, s = 184/2304.
    auto t = FSPresentationScreenViewTransform(
        { { { 0, 0 }, { 1280, 800 } }, { { 1280, 0 }, { 1024, 768 } } }, { { 0, 0 }, { 200, 120 } });
    ASSERT_TRUE(t);
    // The view's margins are 8 points on each side: 200 − 184 = 16 and 120 − 104 = 16. Here
    // 184/2304 ≈ 0.08 is below 104/800 = 0.13, so the width sets the scale. The 800 points of
    // height then span about 63.9 points, centred from y ≈ 28.05.
    double s = 184.0 / 2304;
    HXPoint origin = t->transformPoint({ 0, 0 });
    HXPoint far = t->transformPoint({ 2304, 800 });
    EXPECT_NEAR(origin.x, 8, 1e-9);
    EXPECT_NEAR(far.x, 192, 1e-9);
    EXPECT_NEAR(origin.y, (120 - s * 800) / 2, 1e-9) << "centred up and down";
    EXPECT_NEAR(far.y - origin.y, s * 800, 1e-9);

    // No screens, a screen of zero area, and a view narrower than its margins each give no
    // transform.
    EXPECT_FALSE(FSPresentationScreenViewTransform({}, { { 0, 0 }, { 200, 120 } })) << "no screens";
    EXPECT_FALSE(FSPresentationScreenViewTransform({ { { 0, 0 }, { 0, 0 } } }, { { 0, 0 }, { 200, 120 } }))
        << "a screen without area";
    EXPECT_FALSE(FSPresentationScreenViewTransform({ { { 0, 0 }, { 1280, 800 } } }, { { 0, 0 }, { 10, 10 } }))
        << "a view too small for the margins";
}

// Two side-by-side screens are shown in a picker that fills a 200 × 120 window. The target records
// "picked" for the single-click action and "confirmed" for the double action.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server is kept so a test can change the list of screens afterwards.
        server = HXHeadlessWindowServer::install({ screen(1, 0, 1280, 800), screen(7, 1280, 1024, 768) });
        window = std::make_shared<HXWindow>(HXRect { { 0, 0 }, { 200, 120 } }, HXBorderlessWindowMask);
        picker = std::make_shared<FSPresentationScreenView>(HXRect { { 0, 0 }, { 200, 120 } });
        window->contentView()->addSubview(picker);
        target = std::make_shared<HXObject>();
        target->setActionHandler(HXSelector("picked:"), [this](HXObject*) { actions.push_back("picked"); });
        target->setActionHandler(HXSelector("confirmed:"), [this](HXObject*) { actions.push_back("confirmed"); });
        picker->setTarget(target);
        picker->setAction(HXSelector("picked:"));
        picker->setDoubleAction(HXSelector("confirmed:"));
    }
    void TearDown() override
    {
        picker.reset();
        window.reset();
        HXApplication::setSharedApplication(nullptr);
    }
    // The view point of a screen point.
    HXPoint at(HXPoint screenPoint) { return picker->affineTransform()->transformPoint(screenPoint); }
    // A click is sent as a press and a release at the same view point, both carrying the click
    // count, so a count of 2 acts as a double-click.
    void click(HXPoint viewPoint, int clicks = 1)
    {
        picker->mouseDown(HXEvent::mouseEvent(HXLeftMouseDown, viewPoint, 0, 0, window->windowNumber(), 0, clicks));
        picker->mouseUp(HXEvent::mouseEvent(HXLeftMouseUp, viewPoint, 0, 0, window->windowNumber(), 0, clicks));
    }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXWindow> window;
    std::shared_ptr<FSPresentationScreenView> picker;
    std::shared_ptr<HXObject> target;
    std::vector<std::string> actions;
};

TEST_F(PickerTest, ClicksChooseDisplays)
{
    // updateScreens reads the current screens from the installed server.
    picker->updateScreens();
    ASSERT_EQ(picker->screens().size(), 2u);
    EXPECT_EQ(picker->selectedScreen()->screenNumber(), 1u) << "the first screen until one is chosen";
    // The result of this call is discarded; the transform is checked only after a hit test has
    // run.
    picker->screenAtPoint({ 0, 0 });
    ASSERT_TRUE(picker->affineTransform());

    // Screen points go through the picker's own transform. The point (2000, 790) lies past screen
    // 1's right edge at x = 1280 and above screen 7's 768-point height, so it hits nothing.
    EXPECT_EQ(picker->screenAtPoint(at({ 1500, 300 }))->screenNumber(), 7u);
    EXPECT_EQ(picker->screenAtPoint(at({ 10, 10 }))->screenNumber(), 1u);
    EXPECT_FALSE(picker->screenAtPoint(at({ 2000, 790 }))) << "above the shorter screen";

    click(at({ 1500, 300 }));
    EXPECT_EQ(picker->selectedScreen()->screenNumber(), 7u);
    click(at({ 2000, 790 }));
    EXPECT_EQ(picker->selectedScreen()->screenNumber(), 7u) << "a release between screens keeps the choice";
    click(at({ 10, 10 }), 2);
    EXPECT_EQ(picker->selectedScreen()->screenNumber(), 1u);
    // The three clicks together produce exactly these two actions, in this order.
    EXPECT_EQ(actions, (std::vector<std::string> { "picked", "confirmed" }));
    // No screen is left highlighted once the mouse is released.
    EXPECT_FALSE(picker->highlightedScreen());
}

TEST_F(PickerTest, ScreensThatGoAwayMoveTheSelection)
{
    picker->updateScreens();
    picker->setSelectedScreen(screen(7, 1280, 1024, 768));
    // Display 7 disappears while it is selected, so the next update moves the selection to the
    // remaining display.
    server->setScreens({ screen(1, 0, 1280, 800) });
    picker->updateScreens();
    ASSERT_TRUE(picker->selectedScreen());
    EXPECT_EQ(picker->selectedScreen()->screenNumber(), 1u);

    // With no screens and no selection, no point in the view hits anything.
    picker->setScreens({});
    picker->setSelectedScreen(std::nullopt);
    EXPECT_FALSE(picker->screenAtPoint({ 100, 60 }));
    // Nothing to draw but the empty background.
    EXPECT_EQ(window->renderedPixelRGBA(100, 60), 0xFFFFFFFFu);
}

} // namespace
