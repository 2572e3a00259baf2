// The composition document in the player's window: its transport, the scripting commands, its attribute
// rows, full screen, and saving it as a movie that takes its place.
#include "player/window/composition_window_controller.h"
#include "tests/document/composition_test_support.h"

#include "platform/mvkit/movie.h"
#include "platform/vckit/composition_movie_export.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"
#include "player/controls/button_image_set.h"
#include "player/controls/image_button.h"

#include <filesystem>

namespace movara::test::document {
namespace {

// The document's window as the player makes it.
std::shared_ptr<MVPVitrelCompController> windowController(const MVPVitrelCompDocument& doc)
{
    // Null when the document's controller is some other kind, which the tests catch with
    // ASSERT_TRUE before using it.
    return std::dynamic_pointer_cast<MVPVitrelCompController>(doc.vitrelController());
}

TEST_F(CompositionDocumentTest, PlaysInItsWindowAndTheButtonAndSpaceToggle)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto controller = windowController(*doc);
    ASSERT_TRUE(controller);
    auto view = doc->vcView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->composition(), doc->composition());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->title(), "Blue Hour");
    EXPECT_FALSE(view->isSafeMode());
    // Auto-play is off by default: rendering, paused.
    EXPECT_TRUE(view->isRendering());
    EXPECT_TRUE(view->isPausedRendering());
    EXPECT_FALSE(controller->shouldPlay());

    // Clicking the button rather than calling play checks that the button's action reaches the
    // controller.
    controller->playPauseButton()->performClick();
    EXPECT_TRUE(controller->shouldPlay());
    // Advancing the test clock by one second while playing should move the render time by about
    // the same, within 0.05.
    clock->advance(1.0);
    EXPECT_NEAR(view->renderTime(), 1.0, 0.05);
    // The button shows the Pause images while playing and the Play images once paused.
    EXPECT_EQ(controller->playPauseButton()->buttonImageSet(),
        MVPButtonImageSet::imageSetWithBaseImageName("Pause"));

    // A space typed on the document's window; processPendingEvents below delivers it before the
    // state is read.
    HXHeadlessWindowServer::postKey(controller->window(), " ", 0, 49);
    app->processPendingEvents();
    EXPECT_FALSE(controller->shouldPlay()) << "space clicks play/pause";
    EXPECT_TRUE(view->isPausedRendering());
    EXPECT_EQ(controller->playPauseButton()->buttonImageSet(),
        MVPButtonImageSet::imageSetWithBaseImageName("Play"));

    // Rewinding sets the render time to exactly 0.
    controller->rewindButtonPushed();
    EXPECT_EQ(view->renderTime(), 0);
}

TEST_F(CompositionDocumentTest, ScriptingPlayAndPauseActOnTheStateTheyChange)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto view = doc->vcView();
    ASSERT_TRUE(view->isPausedRendering());
    // Play and pause are not toggles: each sets the state it names, so repeating one leaves the
    // state as it is.
    doc->handlePauseCommand();
    EXPECT_TRUE(view->isPausedRendering()) << "pausing a paused composition changes nothing";
    doc->handlePlayCommand();
    EXPECT_FALSE(view->isPausedRendering()) << "play starts a paused composition";
    EXPECT_TRUE(windowController(*doc)->shouldPlay());
    clock->advance(2.0);
    // A second play while already playing must keep the two seconds rendered so far rather than
    // start again from zero.
    doc->handlePlayCommand();
    EXPECT_NEAR(view->renderTime(), 2.0, 0.05);
    doc->handlePauseCommand();
    EXPECT_TRUE(view->isPausedRendering()) << "pause stops a playing composition";
    doc->handleRewindCommand();
    EXPECT_EQ(view->renderTime(), 0);
}

TEST_F(CompositionDocumentTest, AttributeRowsFollowTheView)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    // Counts the attribute-change notifications posted for this document from here on; read
    // through the pointer at the end.
    auto changes = count(kMVPMediaAttributesHaveChangedNotification, doc.get());
    doc->handlePlayCommand();
    clock->advance(1.5);
    const auto& rows = doc->attributes();
    // Four rows, of which the tests use row 1 for the frame rate, row 2 for a percentage and row 3
    // for the view's size.
    ASSERT_EQ(rows.size(), 4u);
    HXRect frame = doc->vcView()->frame();
    // The size row is the frame truncated to whole numbers, so a 200.7 by 100 frame reads "200 x
    // 100".
    EXPECT_EQ(rows[3].value,
        std::to_string(int(frame.size.width)) + " x " + std::to_string(int(frame.size.height)));
    ASSERT_TRUE(rows[1].value);
    EXPECT_NEAR(std::stod(*rows[1].value), 30, 0.1) << "the frame rate of a composition that plays on time";
    EXPECT_GT(*changes, 0);
    EXPECT_EQ(doc->information(), (std::vector<std::string> { "A square that drifts.", "Movara" }));

    // A resized view reports its new size.
    doc->vcView()->setFrameSize({ 200, 100 });
    EXPECT_EQ(doc->attributes()[3].value, "200 x 100");
    // Once rendering stops, the rate row reads "0" and the percentage row "0%".
    doc->vcView()->stopRendering();
    EXPECT_EQ(doc->attributes()[1].value, "0");
    EXPECT_EQ(doc->attributes()[2].value, "0%");
}

TEST_F(CompositionDocumentTest, NetworkCompositionsRunInSafeMode)
{
    auto url = *HXURL::URLWithString("http://127.0.0.1:9/blue.vcomp");
    // Options depend on the URL alone: a network URL asks for safe mode and carries its own
    // string, a file URL gets no options at all.
    auto options = MVPVitrelCompController::compositionLoadOptions(url);
    EXPECT_TRUE(options.at(VCViewEnableSafeModeOption).boolValue());
    EXPECT_EQ(options.at(VCViewCompositionURLOption).stringValue(), "http://127.0.0.1:9/blue.vcomp");
    EXPECT_TRUE(
        MVPVitrelCompController::compositionLoadOptions(HXURL::fileURLWithPath("/tmp/a.vcomp")).empty());

    // Built by hand so that the document reads the composition data under the network URL, the
    // case in which the view must come up in safe mode.
    auto doc = std::make_shared<MVPVitrelCompDocument>();
    ASSERT_TRUE(doc->readFromData(kComposition, url, nullptr));
    HXDocumentController::sharedDocumentController()->addDocument(doc);
    doc->makeWindowControllers();
    doc->showWindows();
    docs.push_back(doc);
    EXPECT_TRUE(doc->vcView()->isSafeMode());
}

TEST_F(CompositionDocumentTest, RenderTimeSurvivesMiniaturizing)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto view = doc->vcView();
    // Played for one second so that the time kept across miniaturizing is not zero.
    doc->vitrelController()->play();
    clock->advance(1.0);
    auto window = windowController(*doc)->window();
    window->miniaturize();
    double kept = view->renderTime();
    // A time set while miniaturized does not survive: deminiaturizing restores the time from the
    // moment of miniaturizing.
    view->setRenderTime(7);
    window->deminiaturize();
    EXPECT_NEAR(view->renderTime(), kept, 1e-9);
}

TEST_F(CompositionDocumentTest, FullScreenTogglesAndLeavesWhenTheAppGoesInactive)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto view = doc->vcView();
    doc->fullScreen();
    ASSERT_TRUE(view->isInFullScreenMode());
    HXMenuItem info("Info", HXSelector("showMovieInfo:"), "");
    // The Info command is refused while full screen.
    EXPECT_FALSE(doc->validateMenuItem(info)) << "no info panel while full screen";
    doc->fullScreen();
    EXPECT_FALSE(view->isInFullScreenMode());
    // Leaving full screen puts the view back in the controller's window.
    EXPECT_EQ(view->window(), windowController(*doc)->window());

    doc->fullScreen();
    // Losing main status does not leave at once; the 0.1 second advance lets the run loop turn and
    // do it.
    doc->fullScreenWindowDidResignMain();
    clock->advance(0.1);
    EXPECT_FALSE(view->isInFullScreenMode()) << "left on the next turn of the run loop";

    // With this preference the same sequence leaves the view in full screen, and the last call
    // toggles it out again.
    setPreference("kFullscreenPreferenceRemainInFullScreenWhenInactive", true);
    doc->fullScreen();
    doc->fullScreenWindowDidResignMain();
    clock->advance(0.1);
    EXPECT_TRUE(view->isInFullScreenMode());
    doc->fullScreen();
}

TEST_F(CompositionDocumentTest, KeysGoToTheFullScreenViewAndEscapeLeaves)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto view = doc->vcView();
    auto controller = windowController(*doc);
    doc->fullScreen();
    ASSERT_TRUE(view->isInFullScreenMode());
    auto key = app->keyWindow();
    ASSERT_TRUE(key);
    // In full screen the key window is the view's own window, while the document's window stays
    // main so its menu commands still apply.
    EXPECT_EQ(key.get(), view->window().get()) << "the keys go to the full-screen window";
    EXPECT_EQ(app->mainWindow().get(), controller->window().get()) << "the menus still reach the document";

    HXHeadlessWindowServer::postKey(app->keyWindow(), " ", 0, HXKeyCodeSpace);
    app->processPendingEvents();
    EXPECT_TRUE(controller->shouldPlay()) << "space plays in full screen";

    // Escape both leaves full screen and gives the keys back to the document's window.
    HXHeadlessWindowServer::postKey(app->keyWindow(), "\x1b", 0, HXKeyCodeEscape);
    app->processPendingEvents();
    EXPECT_FALSE(view->isInFullScreenMode()) << "Escape leaves full screen";
    EXPECT_EQ(view->window().get(), controller->window().get());
    EXPECT_EQ(app->keyWindow().get(), controller->window().get());
}

TEST_F(CompositionDocumentTest, TheSecondsTypedInTheSavePanelCountWithoutLeavingTheField)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto controller = windowController(*doc);
    auto accessory = controller->saveAccessoryView();
    std::shared_ptr<HXTextField> field;
    // The editable text field of the accessory is the seconds entry; were several editable, the
    // last would be taken.
    for (const auto& view : accessory->subviews())
        if (auto f = std::dynamic_pointer_cast<HXTextField>(view); f && f->isEditable())
            field = f;
    ASSERT_TRUE(field);
    // The accessory as the save panel shows it, the seconds being typed when Save is chosen.
    auto panel = std::make_shared<HXWindow>(HXMakeRect(0, 0, 400, 60), HXTitledWindowMask);
    panel->contentView()->addSubview(accessory);
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(panel->makeFirstResponder(field));
    // Types 4, deletes it with the Delete key code and types 7; the other characters go with an
    // unknown key code.
    for (const char* typed : { "4", "\x7f", "7" }) {
        HXHeadlessWindowServer::postKey(panel, typed, 0,
            std::string(typed) == "\x7f" ? uint16_t(HXKeyCodeDelete) : uint16_t(HXKeyCodeUnknown));
        app->processPendingEvents();
    }
    ASSERT_TRUE(field->currentEditor()) << "still editing";
    EXPECT_EQ(field->stringValue(), "7");
    // The duration follows each keystroke, so choosing Save mid-edit uses 7 without the field
    // having to lose focus.
    EXPECT_EQ(controller->saveDuration(), 7);

    // What is no duration keeps the last one, and the field shows it once editing ends.
    HXHeadlessWindowServer::postKey(panel, "\x7f", 0, HXKeyCodeDelete);
    app->processPendingEvents();
    EXPECT_EQ(controller->saveDuration(), 7);
    panel->makeFirstResponder(nullptr);
    EXPECT_EQ(field->stringValue(), "7");
    accessory->removeFromSuperview();
}

TEST_F(CompositionDocumentTest, TheSavePanelsSecondsLabelIsNotCutShort)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto accessory = windowController(*doc)->saveAccessoryView();
    std::shared_ptr<HXTextField> label, field;
    for (const auto& view : accessory->subviews())
        if (auto f = std::dynamic_pointer_cast<HXTextField>(view))
            (f->isEditable() ? field : label) = f;
    ASSERT_TRUE(label && field);
    // The label is at least as wide as its cell needs, the field starts right of the label and
    // ends inside the accessory.
    EXPECT_GE(label->frame().size.width, label->cell()->cellSize().width) << label->stringValue();
    EXPECT_GE(HXMinX(field->frame()), HXMaxX(label->frame()));
    EXPECT_LE(HXMaxX(field->frame()), accessory->bounds().size.width);
}

TEST_F(CompositionDocumentTest, TheSavePanelShowsOverTheFullScreenComposition)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    auto view = doc->vcView();
    doc->fullScreen();
    ASSERT_TRUE(view->isInFullScreenMode());
    int panelLevel = -1;
    bool visible = false;
    // Runs when the panel appears: records its level and visibility, then cancels so the save ends
    // without writing.
    HXSavePanel::setPanelDidAppearHandler([&](HXSavePanel& panel) {
        panelLevel = panel.level();
        visible = panel.isVisible();
        panel.cancel(nullptr);
    });
    doc->saveDocumentAs(nullptr);
    // A tenth of a second in the default mode gives the panel time to appear and the handler time
    // to run.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.1);
    // Cleared so that later save panels in this process are not cancelled too.
    HXSavePanel::setPanelDidAppearHandler(nullptr);
    EXPECT_TRUE(visible);
    // The panel must sit above the full-screen window's level, and cancelling it leaves full
    // screen untouched.
    EXPECT_GT(panelLevel, view->window()->level()) << "hidden behind the full-screen window";
    EXPECT_TRUE(view->isInFullScreenMode());
    // Leaves full screen before the test ends.
    doc->fullScreen();
}

TEST_F(CompositionDocumentTest, SavingRendersAMovieThatTakesTheDocumentsPlace)
{
    auto doc = openComposition();
    ASSERT_TRUE(doc);
    // One second of movie is asked for, so the saved movie's duration must come out within 0.01 of
    // 1.
    windowController(*doc)->setSaveDuration(1);
    HXRect compositionFrame = windowController(*doc)->window()->frame();
    std::string path = (dir / "saved.mov").string();
    HXError error;
    // A successful save renders a movie, closes the composition and opens the movie in its own
    // document.
    ASSERT_TRUE(doc->saveToURL(HXURL::fileURLWithPath(path), &error)) << error.localizedDescription();
    EXPECT_TRUE(doc->isClosed());
    auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc->savedMovieDocument());
    ASSERT_TRUE(movieDoc);
    docs.push_back(movieDoc);
    double seconds = 0;
    MVGetTimeInterval(movieDoc->movie()->duration(), &seconds);
    EXPECT_NEAR(seconds, 1.0, 0.01);
    HXSize natural = movieDoc->naturalSize();
    EXPECT_GT(natural.width, 0);
    auto movieWindow = movieDoc->movieWindow();
    ASSERT_TRUE(movieWindow);
    EXPECT_TRUE(movieWindow->isVisible());
    // The movie window keeps the composition window's left edge and its top, the larger Y edge.
    EXPECT_EQ(HXMinX(movieWindow->frame()), HXMinX(compositionFrame));
    EXPECT_EQ(HXMaxY(movieWindow->frame()), HXMaxY(compositionFrame))
        << "the movie window takes the top-left corner";

    // A failed render is shown and keeps the composition document.
    auto second = openComposition();
    int alerts = 0;
    // Each alert is counted and dismissed with its first button so that the failing save can
    // return.
    HXAlert::setAlertDidAppearHandler([&](HXAlert& alert) {
        ++alerts;
        alert.buttons().at(0)->performClick();
    });
    // A folder that does not exist makes the render fail: exactly one alert, the document stays
    // open and no file is left behind.
    EXPECT_FALSE(second->saveToURL(HXURL::fileURLWithPath((dir / "no/such/folder/x.mov").string()), &error));
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(second->isClosed());
    EXPECT_FALSE(std::filesystem::exists(dir / "no/such/folder/x.mov"));
    // The only type offered for saving is the movie type.
    EXPECT_EQ(second->writableTypesForSaveOperation(), (std::vector<std::string> { "Movie-Movara" }));
}

} // namespace
} // namespace movara::test::document
