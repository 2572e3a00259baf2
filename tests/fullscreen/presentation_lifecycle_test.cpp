// A document's movie presented full screen and taken back: the four states with their notifications,
// the player window's movie view borrowed, dressed and given back as it was, the keep-awake requests
// balanced, keys that end the presentation and go no further, the pinch, the zoom back only after a zoom
// in, a natural-size change, and the settings sheet of the present-movie command.
#include "document/movie_document.h"
#include "fullscreen/display_services.h"
#include "fullscreen/presentation_manager.h"
#include "fullscreen/presentation_modes.h"
#include "fullscreen/presentation_resize_helper.h"
#include "fullscreen/presentation_screen_view.h"
#include "fullscreen/presentation_settings_window_controller.h"
#include "fullscreen/presentation_window_controller.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/movie_view.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/event.h"
#include "platform/winkit/headless_window_server.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/window_controller.h"
#include "test_support.h"
#include "tests/platform/mvkit/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace movara::test;

namespace {

// The document's presentation as full screen makes it (null when the document has none).
std::shared_ptr<FSPresentationWindowController> presentationOf(MVPMovieDocument& doc)
{
    return std::dynamic_pointer_cast<FSPresentationWindowController>(doc.fsPresentationWindowController());
}

// The document's present-movie sheet while it is up.
std::shared_ptr<FSPresentationSettingsWindowController> settingsSheetOf(MVPMovieDocument& doc)
{
    return std::dynamic_pointer_cast<FSPresentationSettingsWindowController>(
        doc.fsPresentationSettingsWindowController());
}

// Two screens side by side. Number 1 sits at the origin, 1280 x 800, with a visible frame that
// leaves out its top 22 points. Number 7, 1024 x 768, sits to its right at x = 1280. Presentations
// are expected to cover a screen's whole frame, not its visible frame.
const std::vector<HXScreen> kScreens = { HXScreen(1, { { 0, 0 }, { 1280, 800 } }, { { 0, 0 }, { 1280, 778 } }),
    HXScreen(7, { { 1280, 0 }, { 1024, 768 } }, { { 1280, 0 }, { 1024, 768 } }) };

// Searches depth first in subview order and returns the first movie view found. A null view has no
// subviews and gives null.
std::shared_ptr<MVMovieView> findMovieView(const std::shared_ptr<HXView>& view)
{
    if (auto movieView = std::dynamic_pointer_cast<MVMovieView>(view))
        return movieView;
    for (const auto& sub : view ? view->subviews() : std::vector<std::shared_ptr<HXView>> {})
        if (auto found = findMovieView(sub))
            return found;
    return nullptr;
}

// Display services with one fixed current mode and two available modes. Each switch request is
// counted, and it succeeds only while switchWorks is set.
struct SwitchingDisplays : FSDisplayServices {
    bool switchWorks = true;
    int switches = 0;
    std::optional<FSDisplayMode> currentMode(uint32_t) override { return FSDisplayMode { 1280, 800, 24, 60 }; }
    std::vector<FSDisplayMode> availableModes(uint32_t) override
    {
        return { { 640, 480, 24, 60 }, { 1280, 800, 24, 60 } };
    }
    bool switchToMode(uint32_t, const FSDisplayMode&) override
    {
        ++switches;
        return switchWorks;
    }
};

// Each test runs on kScreens, with a manual clock behind the main run loop and SwitchingDisplays
// as the shared display services.
class PresentationLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = HXHeadlessWindowServer::install(kScreens);
        HXRunLoop::main().setClock(clock);
        FSDisplayServices::setShared(displays);
    }
    void TearDown() override
    {
        // Observers are removed before the document closes, so closing records nothing into
        // states.
        for (auto token : tokens)
            HXNotificationCenter::defaultCenter().removeObserver(token);
        // doc is null when a test skipped before opening or released the document itself.
        if (doc)
            doc->close();
        doc.reset();
        FSDisplayServices::setShared(nullptr);
        HXRunLoop::main().setClock(nullptr);
        HXApplication::setSharedApplication(nullptr);
    }

    // A shown document around a fixture movie; false (and the test skipped) without ffmpeg.
    bool open(MovieFixture fixture)
    {
        auto path = fixturePath(fixture);
        if (path.empty())
            return false;
        movie = MVMovie::movieWithFile(path.string(), nullptr);
        doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
        // Window controllers are made and the windows shown before any test presents, so the
        // player window and its movie view exist to be borrowed.
        doc->makeWindowControllers();
        doc->showWindows();
        return true;
    }
    std::shared_ptr<HXWindow> playerWindow() { return doc->movieWindow(); }
    std::shared_ptr<MVMovieView> playerView() { return findMovieView(playerWindow()->contentView()); }

    // Observes the four state notifications from the given object only, appending each name to
    // states in the order posted. The tokens are kept so that TearDown can remove them.
    void record(const void* object)
    {
        for (const char* name : { FSPresentationEnteringFullScreenStateNotification,
                 FSPresentationFullScreenStateNotification, FSPresentationExitingFullScreenStateNotification,
                 FSPresentationInactiveStateNotification })
            tokens.push_back(HXNotificationCenter::defaultCenter().addObserver(
                name, object, [this](const HXNotification& n) { states.push_back(n.name()); }));
    }

    static HXEvent key(const std::string& chars, uint32_t flags, bool repeat = false)
    {
        // The characters and the unmodified characters are the same string, and the key code is
        // unknown, so key cases differ only in characters, flags and repeat.
        return HXEvent::keyEvent(HXKeyDown, {}, flags, 0, 0, chars, chars, repeat, HXKeyCodeUnknown);
    }

    std::shared_ptr<HXHeadlessWindowServer> server;
    std::shared_ptr<HXManualClock> clock = std::make_shared<HXManualClock>();
    std::shared_ptr<SwitchingDisplays> displays = std::make_shared<SwitchingDisplays>();
    std::shared_ptr<MVMovie> movie;
    std::shared_ptr<MVPMovieDocument> doc;
    std::vector<HXObserverToken> tokens;
    std::vector<std::string> states;
};

// The macro ends in GTEST_SKIP, which returns from the test body, so nothing after it runs when
// the fixture movie could not be made.
#define OPEN_OR_SKIP(fixture)                                                                                \
    if (!open(fixture))                                                                                      \
    GTEST_SKIP() << "ffmpeg could not make the movie"

// Puts non-default state on the player's view and movie: a red fill, a preserved aspect ratio, a
// display hook, mute and a blue movie box. It then checks that presenting overrides each of them
// and that exiting gives every one back.
TEST_F(PresentationLifecycleTest, TheMovieViewIsBorrowedAndGivenBackAsItWas)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto view = playerView();
    ASSERT_TRUE(view);
    auto superview = view->superview();
    const HXRect frame = view->frame();
    const HXColor fill = HXColor::colorWithCalibratedRed(1, 0, 0);
    view->setFillColor(fill);
    view->setPreservesAspectRatio(true);
    bool hookCalled = false;
    // The hook returns the image unchanged and only records that it ran.
    view->willDisplayImage = [&](MVMovieView&, const std::shared_ptr<HXImage>& image) {
        hookCalled = true;
        return image;
    };
    movie->setMuted(true);
    // The movie's box is drawn in blue in the player window; a presentation shows its own colour there.
    const HXPropertyList blue = HXPropertyList::Array { 0.0, 0.0, 1.0, 1.0 };
    movie->setAttributeForKey(blue, MVMovieVisualMovieBoxBackgroundColorAttribute);
    auto drawsBox = [&] { return movie->attributeForKey(MVMovieVisualDrawsMovieBoxBackgroundColorAttribute); };
    ASSERT_TRUE(drawsBox().boolValue()) << "the player's view draws the box";
    auto controller = presentationOf(*doc);
    record(controller.get());
    auto& manager = FSPresentationManager::fsPresentationManager();

    // nullopt presents with no settings given; the view ends up letterboxed.
    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(doc->isFullScreen());
    EXPECT_FALSE(drawsBox().boolValue());
    // Entering posts exactly two state notifications from the controller, entering and then full
    // screen.
    EXPECT_EQ(states, (std::vector<std::string> { FSPresentationEnteringFullScreenStateNotification,
                          FSPresentationFullScreenStateNotification }));
    EXPECT_EQ(view->window(), controller->window()) << "the very view of the player window";
    EXPECT_EQ(view->fillColor(), HXColor::blackColor());
    EXPECT_FALSE(view->preservesAspectRatio());
    EXPECT_FALSE(movie->isMuted());
    EXPECT_FALSE(playerWindow()->isVisible());
    // The window covers screen 1's whole 1280 x 800 frame, including the 22 points outside its
    // visible frame.
    EXPECT_EQ(controller->window()->frame(), kScreens[0].frame());
    EXPECT_FALSE(controller->window()->menuBarView()) << "no menu bar over the movie";
    // A 4:3 picture 800 high would be about 1066.7 wide. The expected frame is in whole points:
    // 1068 wide and 106 in from each side, so 106 + 1068 + 106 = 1280.
    EXPECT_EQ(view->frame(), (HXRect { { 106, 0 }, { 1068, 800 } })) << "letterboxed, whole points";
    // One keep-awake request is held while presenting, and the exit must bring the count back to
    // 0.
    EXPECT_EQ(manager.systemActivityCounter(), 1u);
    EXPECT_TRUE(server->isScreenSaverInhibited()) << "kept awake";
    EXPECT_EQ(doc->currentWindowController(), controller);

    states.clear();
    doc->exitFullScreen();
    // Exiting posts the two states the entry did not: exiting, then inactive.
    EXPECT_EQ(states, (std::vector<std::string> { FSPresentationExitingFullScreenStateNotification,
                          FSPresentationInactiveStateNotification }));
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_FALSE(controller->isFullscreen());
    EXPECT_EQ(view->superview(), superview);
    EXPECT_EQ(view->frame(), frame);
    EXPECT_EQ(view->fillColor(), fill);
    EXPECT_TRUE(view->preservesAspectRatio());
    ASSERT_TRUE(view->willDisplayImage);
    // Calling the hook with a null image sets hookCalled, which shows that the view holds the very
    // hook it was given.
    view->willDisplayImage(*view, nullptr);
    EXPECT_TRUE(hookCalled);
    EXPECT_TRUE(movie->isMuted()) << "mute is given back";
    EXPECT_TRUE(drawsBox().boolValue());
    EXPECT_EQ(movie->attributeForKey(MVMovieVisualMovieBoxBackgroundColorAttribute), blue);
    EXPECT_TRUE(playerWindow()->isVisible());
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(manager.systemActivityCounter(), 0u);
    EXPECT_FALSE(server->isScreenSaverInhibited()) << "the screen saver may come again";
    EXPECT_FALSE(manager.isFullscreen());
    // presentationSettings is emptied on exit, so no settings carry over into the next entry.
    EXPECT_TRUE(controller->presentationSettings().empty()) << "the settings do not outlive the presentation";
}

// PcmWav has sound and no picture, so asking to present it leaves both the document and the
// manager out of full screen.
TEST_F(PresentationLifecycleTest, ASoundOnlyMovieNeverPresents)
{
    OPEN_OR_SKIP(MovieFixture::PcmWav);
    doc->enterFullScreenWithSettings(std::nullopt);
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_FALSE(FSPresentationManager::fsPresentationManager().isFullscreen());
}

// Bringing the player window to the front while its view is borrowed ends the presentation and
// returns it to the inactive state.
TEST_F(PresentationLifecycleTest, ShowingThePlayerWindowEndsThePresentation)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(doc->isFullScreen());
    playerWindow()->orderFront();
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_EQ(presentationOf(*doc)->state(), FSPresentationState::Inactive);
}

// The application's will-terminate notification must end the presentation at once and show the
// player window again, leaving the manager with no presentation.
TEST_F(PresentationLifecycleTest, QuittingEndsThePresentationBeforeTheProgramGoes)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(doc->isFullScreen());
    auto& manager = FSPresentationManager::fsPresentationManager();
    ASSERT_TRUE(manager.isFullscreen());
    HXNotificationCenter::defaultCenter().postNotificationName(
        HXApplicationWillTerminateNotification, HXApplication::sharedApplication().get());
    EXPECT_EQ(presentationOf(*doc)->state(), FSPresentationState::Inactive);
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_FALSE(manager.isFullscreen()) << "nothing is left for the manager to end after it is gone";
    EXPECT_TRUE(playerWindow()->isVisible());
}

TEST_F(PresentationLifecycleTest, Keys)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    // Each row gives a key's characters, its modifier flags and whether it repeats. It then says
    // whether handleEvent claims the key and whether the key ends the presentation.
    struct Case {
        const char* name;
        std::string chars;
        uint32_t flags;
        bool repeat;
        bool handled;
        bool leaves;
    };
    // Escape with or without Shift, Command-W with or without Shift (upper-case W) and
    // Command-period all end the presentation. c alone and a repeated Control-C are claimed and do
    // nothing. A single Control-C, given as C, toggles the panel. W and period without Command are
    // not claimed.
    const Case cases[] = {
        { "Escape", "\x1b", 0, false, true, true },
        { "Escape with Shift", "\x1b", HXShiftKeyMask, false, true, true },
        { "Command-W", "w", HXCommandKeyMask, false, true, true },
        { "Command-Shift-W", "W", HXCommandKeyMask | HXShiftKeyMask, false, true, true },
        { "Command-period", ".", HXCommandKeyMask, false, true, true },
        { "W alone", "w", 0, false, false, false },
        { "period alone", ".", 0, false, false, false },
        { "C alone is swallowed", "c", 0, false, true, false },
        { "a repeated Control-C is swallowed", "c", HXControlKeyMask, true, true, false },
        { "Control-C toggles the panel", "C", HXControlKeyMask, false, true, false },
        { "any other key", "x", HXCommandKeyMask, false, false, false },
        { "no characters", "", 0, false, false, false },
    };
    auto controller = presentationOf(*doc);
    // Every case enters afresh, and exitFullScreen runs after each one whether or not the key
    // already ended the presentation.
    for (const auto& c : cases) {
        doc->enterFullScreenWithSettings(std::nullopt);
        ASSERT_TRUE(doc->isFullScreen()) << c.name;
        EXPECT_EQ(controller->handleEvent(key(c.chars, c.flags, c.repeat)), c.handled) << c.name;
        EXPECT_EQ(!doc->isFullScreen(), c.leaves) << c.name;
        doc->exitFullScreen();
    }

    doc->enterFullScreenWithSettings(std::nullopt);
    auto hud = controller->fsPresentationHUDWindowController();
    ASSERT_TRUE(hud);
    // Control-c, in lower case this time, shows the panel, and the second Control-c hides it
    // again.
    controller->handleEvent(key("c", HXControlKeyMask));
    EXPECT_TRUE(hud->isVisible());
    controller->handleEvent(key("c", HXControlKeyMask));
    EXPECT_FALSE(hud->isVisible());
    doc->exitFullScreen();
}

TEST_F(PresentationLifecycleTest, TheControlsWaitForTheMouseToMove)
{
    // Full screen entered by the keyboard: the window appearing under the resting pointer is no move of
    // the mouse, and the controls stay away until the mouse moves.
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    doc->enterFullScreenWithSettings(std::nullopt);
    auto controller = presentationOf(*doc);
    auto hud = controller->fsPresentationHUDWindowController();
    ASSERT_TRUE(hud);
    auto fsWindow = controller->window();
    // All panels are hidden first, so the panel's visibility below comes only from the mouse
    // events.
    FSPresentationManager::fsPresentationManager().hideHUDs(false);
    ASSERT_FALSE(hud->isVisible());
    // Builds a mouse-moved event from a screen point, converted to the presentation window's base
    // coordinates and carrying that window's number.
    auto moved = [&](HXPoint screen) {
        return HXEvent::mouseEvent(
            HXMouseMoved, fsWindow->convertScreenToBase(screen), 0, 0, fsWindow->windowNumber());
    };
    const HXPoint resting = HXEvent::mouseLocation();
    // A move to the point where the pointer already rests leaves the panel hidden; a move 40 right
    // and 30 up shows it.
    controller->handleEvent(moved(resting));
    EXPECT_FALSE(hud->isVisible());
    controller->handleEvent(moved({ resting.x + 40, resting.y + 30 }));
    EXPECT_TRUE(hud->isVisible());
    doc->exitFullScreen();
}

TEST_F(PresentationLifecycleTest, TheDeleteKeysLeaveAPresentedMovieAlone)
{
    // The editing menus are off while presenting; Delete and Backspace, which the movie view answers
    // itself, do not cut the selection out of the movie either. Back in the window they do.
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto movie = doc->movie();
    const int64_t length = movie->durationValue();
    // The length must exceed 2 so that half of it gives a non-empty selection starting at 0.
    ASSERT_GT(length, 2);
    movie->setSelection({ MVMakeTime(0, movie->timeScale()), MVMakeTime(length / 2, movie->timeScale()) });
    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(doc->isFullScreen());
    auto fsWindow = presentationOf(*doc)->window();
    // Delete (0x7f), backspace and the forward-delete function key are each posted to the
    // presentation window and processed. None of them may shorten the movie or end the
    // presentation.
    for (const std::string& k :
        { std::string("\x7f"), std::string("\b"), HXStringFromCharacter(HXDeleteFunctionKey) }) {
        HXHeadlessWindowServer::postKey(fsWindow, k, 0);
        HXApplication::sharedApplication()->processPendingEvents();
        EXPECT_EQ(movie->durationValue(), length);
        EXPECT_TRUE(doc->isFullScreen());
    }
    EXPECT_FALSE(doc->isDocumentEdited());
    doc->exitFullScreen();
    // The same Delete sent to the player window after the exit does cut the selection, so the key
    // works once the movie is back in its window.
    HXHeadlessWindowServer::postKey(playerWindow(), "\x7f", 0);
    HXApplication::sharedApplication()->processPendingEvents();
    EXPECT_LT(movie->durationValue(), length);
}

TEST_F(PresentationLifecycleTest, CommandWEndsThePresentationAndClosesNothing)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    // Builds a main menu whose File menu binds Command-W to performClose:, so the key has a menu
    // item to reach if the presentation passed it on.
    auto menu = std::make_shared<HXMenu>("Main");
    auto fileItem = menu->addItemWithTitle("File", HXSelector());
    auto file = std::make_shared<HXMenu>("File");
    file->addItemWithTitle("Close", HXSelector("performClose:"), "w");
    fileItem->setSubmenu(file);
    HXApplication::sharedApplication()->setMainMenu(menu);

    doc->enterFullScreenWithSettings(std::nullopt);
    auto fsWindow = presentationOf(*doc)->window();
    // The presentation window must be key for the posted key to reach it first.
    ASSERT_TRUE(fsWindow->isKeyWindow());
    HXHeadlessWindowServer::postKey(fsWindow, "w", HXCommandKeyMask);
    HXApplication::sharedApplication()->processPendingEvents();
    // The presentation ends but the Close item never runs: the player window is shown again and
    // the document stays open.
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_TRUE(playerWindow()->isVisible()) << "the key went no further than the presentation";
    EXPECT_FALSE(doc->isClosed());
}

// The sign of the magnification decides. A positive 0.8 opens the fingers and keeps the
// presentation, while closing steps end it.
TEST_F(PresentationLifecycleTest, APinchThatClosesLeavesOneThatOpensStays)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto controller = presentationOf(*doc);
    doc->enterFullScreenWithSettings(std::nullopt);
    // Times the handling on the manual clock: waiting for the gesture's end must give up within
    // FSPresentationGestureTimeout, with 0.1 s to spare.
    double start = clock->now();
    controller->handleEvent(HXEvent::magnifyEvent({}, 0, 0, 0.8));
    EXPECT_TRUE(doc->isFullScreen()) << "opening the fingers";
    EXPECT_LE(clock->now() - start, FSPresentationGestureTimeout + 0.1) << "a gesture without its end times out";

    auto fsWindow = controller->window();
    // The -0.2 step is queued before the -0.15 step is handled, and together, at -0.35, they end
    // the presentation.
    HXApplication::sharedApplication()->postEvent(HXEvent::magnifyEvent({}, 0, fsWindow->windowNumber(), -0.2), false);
    controller->handleEvent(HXEvent::magnifyEvent({}, 0, fsWindow->windowNumber(), -0.15));
    EXPECT_FALSE(doc->isFullScreen()) << "closing beyond the threshold in two steps";
}

// Three entries in turn: one where the resolution switch fails, one where it works, and one with
// no switch asked for. Only the last zooms, and only then must a resize helper exist.
TEST_F(PresentationLifecycleTest, TheZoomBackFollowsOnlyAZoomIn)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto controller = presentationOf(*doc);
    FSPresentationSettings settings;
    settings.changeResolution = true;
    // Switching is made to fail, so the single attempt leaves the display as it is.
    displays->switchWorks = false;
    doc->enterFullScreenWithSettings(settings);
    ASSERT_TRUE(doc->isFullScreen());
    EXPECT_EQ(displays->switches, 1);
    EXPECT_FALSE(controller->switchedResolution()) << "the switch failed: the display stays";
    EXPECT_TRUE(controller->animates());
    EXPECT_FALSE(controller->fsPresentationResizeHelper()) << "no zoom on the way in";
    doc->exitFullScreen();
    EXPECT_FALSE(controller->fsPresentationResizeHelper()) << "and none on the way back";
    EXPECT_FALSE(doc->isFullScreen());

    displays->switchWorks = true;
    doc->enterFullScreenWithSettings(settings);
    EXPECT_TRUE(controller->switchedResolution());
    doc->exitFullScreen();
    // Three switches are counted: the one that failed, the one that worked and the restore on
    // exit.
    EXPECT_EQ(displays->switches, 3) << "switched, then restored";
    EXPECT_FALSE(controller->fsPresentationResizeHelper());

    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(controller->fsPresentationResizeHelper()) << "a plain entry zooms";
    // After the zoom, the window still ends at screen 1's whole frame.
    EXPECT_EQ(controller->window()->frame(), kScreens[0].frame());
    doc->exitFullScreen();
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_TRUE(playerWindow()->isVisible());
}

// The natural-size notification re-lays out the view only while it is presented. In the player
// window it changes neither the view nor the stored settings.
TEST_F(PresentationLifecycleTest, ANaturalSizeChangeReLaysOutOnlyWhilePresenting)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto controller = presentationOf(*doc);
    auto view = playerView();
    const HXRect frame = view->frame();
    auto post = [&] {
        HXNotificationCenter::defaultCenter().postNotification(
            HXNotification(MVPMovieDocumentDidChangeNaturalSizeNotification, doc));
    };
    post();
    EXPECT_EQ(view->frame(), frame) << "the player window's view is left alone";
    // size is optional and stays unset, since no mode is stored while nothing is presented.
    EXPECT_FALSE(controller->presentationSettings().size) << "no mode is stored for the player window";

    FSPresentationSettings settings;
    settings.size = FSPresentationModeStretch;
    doc->enterFullScreenWithSettings(settings);
    // Stretch fills screen 1's whole 1280 x 800 frame, whatever the picture's shape.
    EXPECT_EQ(view->frame(), (HXRect { { 0, 0 }, { 1280, 800 } }));
    // The view is moved by hand so that the notification can be seen putting it back.
    view->setFrame({ { 5, 5 }, { 10, 10 } });
    post();
    EXPECT_EQ(view->frame(), (HXRect { { 0, 0 }, { 1280, 800 } }));
    doc->exitFullScreen();
    // Exiting gives back the frame the view had in the player window, not the stretched one.
    EXPECT_EQ(view->frame(), frame);
}

// MVMovieDidEndNotification ends the presentation only when the movie's looping mode is None; a
// looping movie goes on.
TEST_F(PresentationLifecycleTest, ANonLoopingMovieEndsThePresentationAtItsEnd)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    doc->enterFullScreenWithSettings(std::nullopt);
    movie->setLoopingMode(MVMovieLoopingMode::Loop);
    HXNotificationCenter::defaultCenter().postNotification(HXNotification(MVMovieDidEndNotification, movie));
    EXPECT_TRUE(doc->isFullScreen()) << "a looping movie goes on";
    movie->setLoopingMode(MVMovieLoopingMode::None);
    HXNotificationCenter::defaultCenter().postNotification(HXNotification(MVMovieDidEndNotification, movie));
    EXPECT_FALSE(doc->isFullScreen());
}

// The sheet is used three times. First it is cancelled with nothing saved. Next it is played on
// screen 7 at double size. Last it is reopened to show that choice, then cancelled again.
TEST_F(PresentationLifecycleTest, ThePresentMovieSheet)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    ASSERT_TRUE(doc->persistentFullscreenSettings().empty());
    doc->presentMovie();
    auto sheet = settingsSheetOf(*doc);
    ASSERT_TRUE(sheet);
    // The sheet is attached to the player window.
    EXPECT_EQ(playerWindow()->attachedSheet(), sheet->window());
    ASSERT_TRUE(sheet->presentationSettings().screen) << "the preferences stand in";
    // savePanelSettings is given the button that ended the sheet, here the cancel button.
    sheet->savePanelSettings(sheet->cancelButton().get());
    EXPECT_TRUE(doc->persistentFullscreenSettings().empty()) << "cancelling leaves the movie without settings";
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_FALSE(settingsSheetOf(*doc));

    doc->presentMovie();
    sheet = settingsSheetOf(*doc);
    // Screen 7 (1024 x 768) and double size are chosen, and Play presents at once on that screen's
    // whole frame.
    sheet->fsScreenView()->setSelectedScreen(kScreens[1]);
    sheet->movieSizePopUpButton()->selectItemWithTag(FSPresentationModeDoubleSize);
    sheet->savePanelSettings(sheet->playButton().get());
    ASSERT_TRUE(doc->isFullScreen());
    EXPECT_EQ(presentationOf(*doc)->presentationScreen()->screenNumber(), 7u);
    EXPECT_EQ(presentationOf(*doc)->window()->frame(), kScreens[1].frame());
    doc->exitFullScreen();

    // The sheet comes back with the choice made last.
    doc->presentMovie();
    sheet = settingsSheetOf(*doc);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->movieSizePopUpButton()->selectedTag(), FSPresentationModeDoubleSize);
    EXPECT_EQ(sheet->fsScreenView()->selectedScreen()->screenNumber(), 7u);
    sheet->savePanelSettings(sheet->cancelButton().get());
    // The double size saved by the earlier Play survives a later cancel.
    EXPECT_EQ(doc->persistentFullscreenSettings().size, int64_t(FSPresentationModeDoubleSize))
        << "a cancel keeps it";
}

// Each case runs fullScreen with the two profiling variables set and standard error captured. It
// expects six 4-byte counts in the results file and one call to terminateApplication once the
// clock has moved. Only the sound-only movie reports that it did not open.
TEST_F(PresentationLifecycleTest, TheProfiledFullScreenCommandTimesEntryAndExitThenQuits)
{
    const struct {
        const char* name;
        MovieFixture fixture;
        bool doesNotOpen;
    } cases[] = { { "a movie with video", MovieFixture::MjpegPcmMov, false },
        { "a sound-only movie", MovieFixture::PcmWav, true } };
    TempDir dir;
    const auto results = dir / "results";
    ::setenv("MOVIEPLAYERFULLSCREENPROFILE", "1", 1);
    ::setenv("MOVIEPLAYERRESULTSPATH", results.c_str(), 1);
    // The guard's destructor clears both variables when the test's scope ends, including after an
    // early return from a skip.
    struct Unset {
        ~Unset()
        {
            ::unsetenv("MOVIEPLAYERFULLSCREENPROFILE");
            ::unsetenv("MOVIEPLAYERRESULTSPATH");
        }
    } unset;
    for (const auto& c : cases) {
        // A skip here ends the whole test, later cases included.
        if (!open(c.fixture))
            GTEST_SKIP() << "ffmpeg could not make the movie";
        int quits = 0;
        // This hook is called in place of quitting the program, and only counts its calls.
        doc->terminateApplication = [&] { ++quits; };
        testing::internal::CaptureStderr();
        doc->fullScreen();
        // (The decoders may write to standard error too.)
        const std::string said = testing::internal::GetCapturedStderr();
        // Only whether each phrase appears is checked. "did not open" must appear for the
        // sound-only movie alone, and "did not close" must never appear.
        EXPECT_EQ(said.find("did not open\n") != std::string::npos, c.doesNotOpen) << c.name;
        EXPECT_EQ(said.find("did not close"), std::string::npos) << c.name;
        EXPECT_FALSE(doc->isFullScreen()) << c.name;
        EXPECT_EQ(readFile(results).size(), 24u) << c.name << ": six 4-byte counts";
        // quits is checked only after the clock has moved 0.1 s past the return from fullScreen.
        clock->advance(0.1);
        EXPECT_EQ(quits, 1) << c.name;
        // Closing and releasing the document lets the next case open its own and leaves doc null
        // for TearDown.
        doc->close();
        doc.reset();
    }
}

// Presented on screen 7, the window follows that screen when it grows to 1600 x 900. When the
// server's screen list loses it, the presentation ends and the player window comes back.
TEST_F(PresentationLifecycleTest, ScreensThatChangeOrGoAway)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto controller = presentationOf(*doc);
    FSPresentationSettings settings;
    settings.screen = kScreens[1];
    doc->enterFullScreenWithSettings(settings);
    ASSERT_TRUE(doc->isFullScreen());
    const HXScreen larger(7, { { 1280, 0 }, { 1600, 900 } }, { { 1280, 0 }, { 1600, 900 } });
    server->setScreens({ kScreens[0], larger });
    EXPECT_TRUE(doc->isFullScreen());
    EXPECT_EQ(controller->window()->frame(), larger.frame()) << "the window follows its screen";
    server->setScreens({ kScreens[0] });
    EXPECT_FALSE(doc->isFullScreen()) << "its screen went away and nothing stands in for it";
    EXPECT_TRUE(playerWindow()->isVisible());
}

// While presenting, the size the movie is shown at is the presentation's, not the hidden player window's;
// back in the window it is the window's again.
TEST_F(PresentationLifecycleTest, TheShownSizeIsThePresentationsWhilePresenting)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    const HXSize inWindow = doc->displayedMovieSize();
    ASSERT_GT(inWindow.width, 0);
    FSPresentationSettings settings;
    settings.screen = kScreens[1];
    settings.size = FSPresentationModeLetterbox;
    doc->enterFullScreenWithSettings(settings);
    ASSERT_TRUE(doc->isFullScreen());
    // On screen 7, at 1024 x 768, letterboxing the 4:3 movie fills the whole screen, so the shown
    // size is the screen's.
    EXPECT_EQ(doc->displayedMovieSize(), (HXSize { 1024, 768 })) << "the 4:3 movie fills the 4:3 screen";
    doc->exitFullScreen();
    EXPECT_EQ(doc->displayedMovieSize(), inWindow);
}

// A kind of window asked for while presenting (here the controller type 'none') cannot replace the player
// window the presentation borrowed from; it is made once the presentation has ended.
TEST_F(PresentationLifecycleTest, AKindOfWindowAskedForWhilePresentingIsMadeOnTheWayBack)
{
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    // Reads the kind of the player window controller again on each call, so a replacement
    // controller is seen.
    auto kind = [&] { return MVPMovieDocument::windowControllerKindOf(*doc->playerWindowController()); };
    ASSERT_EQ(kind(), MVPPlayerWindowKind::Standard);
    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(doc->isFullScreen());
    // Asks for the controller type none, whose window kind is ControllerLess, while the
    // presentation still holds the movie view.
    doc->setMovieControllerType(MVFourCC("none"));
    EXPECT_EQ(kind(), MVPPlayerWindowKind::Standard) << "not while the presentation has the movie";
    EXPECT_TRUE(doc->isFullScreen());
    doc->exitFullScreen();
    ASSERT_FALSE(doc->isFullScreen());
    // One pass of the main run loop; the new kind is checked only after it.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0, true);
    EXPECT_EQ(kind(), MVPPlayerWindowKind::ControllerLess);
    ASSERT_TRUE(doc->movieWindow());
    EXPECT_TRUE(doc->movieWindow()->isVisible());
}

// A panorama is looked around in, not played: presented, it is not started, and its size mode is the one
// of a movie that is not linear.
TEST_F(PresentationLifecycleTest, APanoramaIsPresentedWithoutPlaying)
{
    // The sample panorama lives in the built bundle's resources; without it the test is skipped.
    const std::string sample = std::string(MOVARA_BUNDLE_DIR) + "/Resources/Panorama.mov";
    if (!std::filesystem::exists(sample))
        GTEST_SKIP() << "the sample panorama is not built";
    movie = MVMovie::movieWithFile(sample, nullptr);
    ASSERT_TRUE(movie && movie->isVRMovie());
    EXPECT_FALSE(movie->isLinear());
    // A movie that is not linear is classed as FSPresentationMovieClassOther, and presenting it
    // must not start playback.
    EXPECT_EQ(FSPresentationGetMovieClassification(movie.get()), FSPresentationMovieClassOther);
    doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
    doc->makeWindowControllers();
    doc->showWindows();
    doc->enterFullScreenWithSettings(std::nullopt);
    ASSERT_TRUE(doc->isFullScreen());
    EXPECT_FALSE(movie->isPlaying());
    doc->exitFullScreen();
}

// Displays that know which monitor each number shows, and which numbers stand for one that moved.
struct MonitorDisplays : SwitchingDisplays {
    // The monitor name for each display number; a number missing from the map has no known
    // monitor.
    std::map<uint32_t, std::string> monitors;
    // For each display number, the older numbers that now stand for it; a missing number has none.
    std::map<uint32_t, std::vector<uint32_t>> aliases;
    std::vector<uint32_t> aliasList(uint32_t display) override
    {
        auto it = aliases.find(display);
        return it == aliases.end() ? std::vector<uint32_t> {} : it->second;
    }
    std::optional<std::string> monitorOfDisplay(uint32_t display) override
    {
        auto it = monitors.find(display);
        return it == monitors.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// The monitor presented on keeps the presentation when the displays are numbered anew: its old number gone
// or given to another monitor, the display that now shows it (of which the old number is an alias) takes
// the presentation.
TEST_F(PresentationLifecycleTest, APresentationFollowsItsMonitorWhenTheDisplaysAreRenumbered)
{
    // Set before the document opens; the fixture's displays are put back at the end of the test.
    auto monitorDisplays = std::make_shared<MonitorDisplays>();
    FSDisplayServices::setShared(monitorDisplays);
    OPEN_OR_SKIP(MovieFixture::MjpegPcmMov);
    auto controller = presentationOf(*doc);
    // second is the same screen as kScreens[1]. secondAs9 is that monitor's frame under number 9,
    // and firstAs7 is screen 1's frame under the old number 7.
    const HXScreen second(7, { { 1280, 0 }, { 1024, 768 } }, { { 1280, 0 }, { 1024, 768 } });
    const HXScreen secondAs9(9, second.frame(), second.visibleFrame());
    const HXScreen firstAs7(7, kScreens[0].frame(), kScreens[0].visibleFrame());
    struct Case {
        const char* name;
        std::vector<HXScreen> screens;
        std::map<uint32_t, std::string> monitors;
        std::map<uint32_t, std::vector<uint32_t>> aliases;
        uint32_t presentedOn;
    };
    // In both cases number 9 shows HDMI, the monitor presented on, and lists 7 as an alias. In the
    // first case 7 is gone; in the second, 7 shows the DP monitor's frame. Either way the
    // presentation must move to 9.
    const Case cases[] = {
        { "its number went, another shows it", { kScreens[0], secondAs9 }, { { 1, "DP" }, { 9, "HDMI" } },
            { { 9, { 7 } } }, 9 },
        { "its number shows another monitor now", { firstAs7, secondAs9 }, { { 7, "DP" }, { 9, "HDMI" } },
            { { 9, { 7 } } }, 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from kScreens with 7 showing HDMI, and presents on 7 before the
        // displays are renumbered.
        server->setScreens(kScreens);
        monitorDisplays->monitors = { { 1, "DP" }, { 7, "HDMI" } };
        monitorDisplays->aliases = {};
        FSPresentationSettings settings;
        settings.screen = second;
        doc->enterFullScreenWithSettings(settings);
        ASSERT_TRUE(doc->isFullScreen());
        monitorDisplays->monitors = c.monitors;
        monitorDisplays->aliases = c.aliases;
        server->setScreens(c.screens);
        EXPECT_TRUE(doc->isFullScreen()) << "the presentation goes on";
        ASSERT_TRUE(controller->presentationScreen());
        EXPECT_EQ(controller->presentationScreen()->screenNumber(), c.presentedOn);
        // The window keeps the frame of the monitor it was on, whatever that monitor's number is
        // now.
        EXPECT_EQ(controller->window()->frame(), second.frame()) << "on the same monitor";
        doc->exitFullScreen();
    }
    FSDisplayServices::setShared(displays);
}

// A controller with no document or movie. Asked for panoramic, it presents in stretch mode and
// reports no panoramic stretch.
TEST(PresentationWithoutMovie, PanoramicWithoutAFilterablePictureIsAStretch)
{
    // This test has no fixture, so it installs the screens itself and clears the shared
    // application at its end.
    HXHeadlessWindowServer::install(kScreens);
    auto controller = std::make_shared<FSPresentationWindowController>();
    FSPresentationSettings settings;
    settings.size = FSPresentationModePanoramic;
    controller->setPresentationSettings(settings);
    controller->enterFullScreen();
    ASSERT_TRUE(controller->isFullscreen());
    EXPECT_EQ(controller->presentationMode(), FSPresentationModeStretch);
    EXPECT_FALSE(controller->doesPanoramicStretch());
    controller->exitFullScreen();
    HXApplication::setSharedApplication(nullptr);
}

} // namespace
