// The window controller base: the enabling table of its commands, the titles and check marks of its
// menu items, placing windows (remembered top-left, else a cascade), sound only in the front player,
// the pinch that ends short of full screen, and the undo bracket around a movie edit.
#include "window_test_fixture.h"

#include "core/preferences.h"
#include "player/window/movie_window_background_view.h"

#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/menu.h"

#include <functional>

namespace {

using movara::test::PlayerWindowTest;
using movara::test::windowTestMovie;
using State = MVPWindowController::MenuState;

// A local movie with picture and sound, a selection, something to paste, in a resizable window.
State everything()
{
    // Starts from a default State and sets every flag the other states then switch off one at a
    // time.
    State s;
    s.hasMovie = true;
    s.canCut = s.canCopy = s.canPaste = true;
    s.isLoopable = s.isLinear = s.saveable = true;
    s.hasVideo = s.hasAudio = s.hasPosterTime = true;
    s.windowResizable = true;
    return s;
}

TEST(WindowControllerValidation, EnablingFollowsTheMovieAndTheDocument)
{
    // Copies the full state and applies one change, so each named state differs from plain in one
    // respect only.
    auto with = [](auto change) {
        State s = everything();
        change(s);
        return s;
    };
    const State plain = everything();
    const State featured = with([](State& s) { s.reelspot = true; });
    const State mpeg = with([](State& s) { s.isMPEG = true; });
    const State mpegEditable = with([](State& s) { s.isMPEG = s.mpegEditingEnabled = true; });
    // The two streaming states differ only in movieType. The table expects loop: to be disabled
    // for the live one and enabled for the stored one.
    const State live = with([](State& s) { s.isStreaming = true, s.movieType = 3; });
    const State stored = with([](State& s) { s.isStreaming = true, s.movieType = 4; });
    const State vr = with([](State& s) { s.hasVRController = true; });
    const State soundOnly = with([](State& s) { s.hasVideo = false; });
    const State silent = with([](State& s) { s.hasAudio = false; });
    const State fixedWindow = with([](State& s) { s.windowResizable = false; });
    const State nothingSelected = with([](State& s) { s.canCut = s.canCopy = false; });
    // Left at State's defaults, with none of everything()'s flags set.
    const State noMovie;

    // Each case refers to one of the local states above, which outlive the loop.
    const struct {
        const char* action;
        const State& state;
        bool enabled;
    } cases[] = {
        { "cut:", plain, true },
        { "cut:", nothingSelected, false },
        { "trim:", featured, false },
        { "copy:", mpeg, false },
        { "copy:", mpegEditable, true },
        { "paste:", mpeg, false },
        { "add:", mpeg, true },
        { "addScaled:", featured, false },
        { "selectAll:", mpeg, true },
        { "selectNone:", vr, false },
        { "selectAll:", featured, false },
        { "selectAll:", noMovie, false },
        { "halfSize:", plain, true },
        { "doubleSize:", soundOnly, false },
        { "normalSize:", featured, false },
        { "fitToScreen:", plain, true },
        { "fitToScreen:", fixedWindow, false },
        { "loop:", plain, true },
        { "loop:", live, false },
        { "loop:", stored, true },
        { "loop:", vr, false },
        { "loopBackAndForth:", stored, false },
        { "playSelectionOnly:", live, false },
        { "playAllFrames:", stored, true },
        { "setPosterFrame:", plain, true },
        { "setPosterFrame:", featured, false },
        { "gotoPosterFrame:", soundOnly, false },
        { "showSoundControls:", plain, true },
        { "showSoundControls:", silent, false },
        { "chapterSelected:", featured, true },
        { "chapterSelected:", noMovie, false },
        { "someOtherAction:", plain, false },
    };
    // validateAction decides from the state alone, with no window or document. The last case shows
    // an unknown action is disabled.
    for (const auto& c : cases)
        EXPECT_EQ(MVPWindowController::validateAction(c.action, c.state), c.enabled) << c.action;
}

class WindowControllerBase : public PlayerWindowTest { };

TEST_F(WindowControllerBase, MenuItemsShowTheMovieState)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    // With BackAndForth set, the table expects both loop: and loopBackAndForth: to show as on.
    doc->movie()->setLoopingMode(MVMovieLoopingMode::BackAndForth);
    const struct {
        const char* action;
        int state;
        const char* title;
    } cases[] = {
        { "loop:", HXOnState, "" },
        { "loopBackAndForth:", HXOnState, "" },
        { "playSelectionOnly:", HXOffState, "" },
        // No sound: the command would show the sound controls (and is disabled).
        { "showSoundControls:", HXOffState, "Show Sound Controls" },
        { "fitToScreen:", HXOffState, "Fit to Screen" },
    };
    for (const auto& c : cases) {
        HXMenuItem item("", c.action, "");
        // Presetting the mixed state proves that validateMenuItem wrote the on or off state
        // itself.
        item.setState(HXMixedState);
        bool enabled = controller->validateMenuItem(item);
        // An empty title in a case means the case checks the state. Otherwise it checks only the
        // title.
        if (*c.title) {
            EXPECT_EQ(item.title(), c.title) << c.action;
        } else {
            EXPECT_EQ(item.state(), c.state) << c.action;
        }
        // The test movie has no sound, so this command must be disabled.
        if (std::string(c.action) == "showSoundControls:") {
            EXPECT_FALSE(enabled);
        }
    }
}

TEST_F(WindowControllerBase, WindowsCascadeUnlessTheMovieRemembersItsPlace)
{
    auto first = openDocument(windowTestMovie());
    auto second = openDocument(windowTestMovie());
    HXRect a = first->movieWindow()->frame(), b = second->movieWindow()->frame();
    HXRect visible = HXScreen::screens().front().visibleFrame();
    // The first sits one step in from the corner of the screen, the next one more step on.
    EXPECT_EQ(HXMinX(a), HXMinX(visible) + HXWindowTitleBarHeight);
    EXPECT_EQ(HXMaxY(a), HXMaxY(visible) - HXWindowTitleBarHeight);
    EXPECT_EQ(HXMinX(b), HXMinX(a) + HXWindowTitleBarHeight);
    EXPECT_EQ(HXMaxY(b), HXMaxY(a) - HXWindowTitleBarHeight);

    // Top-left at (100, 700): 200 below the top of the 900-point screen.
    auto movie = windowTestMovie();
    // The movie's user data carries the remembered top-left point, which the new window uses
    // instead of the cascade.
    MVUserDataAddItem(movie->userData(), MVFourCC("WLOC"), MVBytes { 0, 200, 0, 100 });
    auto placed = openDocument(movie);
    HXRect c = placed->movieWindow()->frame();
    EXPECT_EQ(HXMinX(c), 100);
    EXPECT_EQ(HXMaxY(c), 700);
}

// Many windows: each one is wholly on the screen with the desktop's decoration (a title bar taller than
// ours and a handle at the bottom), steps on from the one before, and the cascade starts again at the top
// left before a window would leave the screen, rather than piling the last ones up at its bottom edge.
TEST_F(WindowControllerBase, CascadedWindowsStayOnTheScreenAndStartAgainAtTheTopLeft)
{
    // The screen is 1000 by 600 and wholly visible. The decoration set next makes the desktop's
    // frame around each window larger than the window's own frame.
    server->setScreens({ HXScreen(1, HXMakeRect(0, 0, 1000, 600), HXMakeRect(0, 0, 1000, 600)) });
    server->setDecoration({ 1, 3, 1, 5 });
    const HXRect visible = HXScreen::screens().front().visibleFrame();
    std::vector<HXRect> frames;
    int wraps = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        auto window = openDocument(windowTestMovie(320, 240))->movieWindow();
        HXRect frame = window->frame();
        // The decorated rect includes the desktop's title bar and handle, so the whole decorated
        // window must fit on screen.
        EXPECT_TRUE(HXContainsRect(visible, window->decoratedFrameRect(frame))) << HXStringFromRect(frame);
        if (!frames.empty()) {
            HXRect before = frames.back();
            // A top edge higher than the previous window's means the cascade started again.
            if (HXMaxY(frame) > HXMaxY(before)) {
                ++wraps;
                // frameAreaOfScreen gives the top-left corner a restarted cascade must land on.
                HXRect area = window->frameAreaOfScreen(HXScreen::screens().front());
                EXPECT_EQ(HXMaxY(frame), HXMaxY(area)) << "started again elsewhere than at the top left";
                EXPECT_EQ(HXMinX(frame), HXMinX(area));
            } else {
                EXPECT_EQ(HXMaxY(frame), HXMaxY(before) - HXWindowTitleBarHeight) << "not one step on";
                EXPECT_EQ(HXMinX(frame), HXMinX(before) + HXWindowTitleBarHeight);
            }
        }
        frames.push_back(frame);
    }
    EXPECT_GE(wraps, 1);
}

TEST_F(WindowControllerBase, AWindowOpenedInFrontOfOneNotCascadedStepsOnFromIt)
{
    // The featured movie's window is placed by its own rules, not cascaded.
    auto first = openDocument(windowTestMovie());
    auto front = first->movieWindow();
    // The front window is placed by hand. resetCascade then makes the next window step on from the
    // front window, not from a stored cascade point.
    front->setFrameTopLeftPoint({ 300, 600 });
    front->makeKeyAndOrderFront();
    MVPWindowController::resetCascade();
    auto second = openDocument(windowTestMovie());
    HXRect b = second->movieWindow()->frame();
    EXPECT_EQ(HXMinX(b), 300 + HXWindowTitleBarHeight);
    EXPECT_EQ(HXMaxY(b), 600 - HXWindowTitleBarHeight);
}

TEST_F(WindowControllerBase, OnlyTheFrontPlayerMakesSound)
{
    // Turns on the rule that only the front player plays sound.
    MVPPreferences::preferences().setPreference(HXPropertyList(true), kGeneralPreferencePlaySoundInFrontPlayerOnly, false);
    auto front = openDocument(windowTestMovie());
    // A movie the person muted (or that was saved muted) stays muted when its window comes to the front.
    front->movie()->setMuted(true);
    // Becoming main does not unmute a movie that was muted before the rule touched it.
    controllerOf(front)->mainWindowChanged(true);
    EXPECT_TRUE(front->movie()->isMuted());
    front->movie()->setMuted(false);

    auto back = openDocument(windowTestMovie());
    // Opening the back document took main status from front. Making front main again mutes back
    // and leaves front audible.
    controllerOf(front)->mainWindowChanged(true);
    EXPECT_TRUE(back->movie()->isMuted());
    EXPECT_FALSE(front->movie()->isMuted());
    // Resigning changes nothing.
    controllerOf(front)->mainWindowChanged(false);
    EXPECT_TRUE(back->movie()->isMuted());
    // The one in front gets back the sound this rule took from it.
    controllerOf(back)->mainWindowChanged(true);
    EXPECT_FALSE(back->movie()->isMuted());
    EXPECT_TRUE(front->movie()->isMuted());
    controllerOf(front)->mainWindowChanged(true);
    EXPECT_FALSE(front->movie()->isMuted());
    EXPECT_TRUE(back->movie()->isMuted());

    MVPPreferences::preferences().setPreference(HXPropertyList(false), kGeneralPreferencePlaySoundInFrontPlayerOnly, false);
    // With the rule off, becoming main does not unmute the back movie.
    controllerOf(back)->mainWindowChanged(true);
    EXPECT_TRUE(back->movie()->isMuted()) << "without the preference nothing changes";
}

TEST_F(WindowControllerBase, APinchShortOfTheThresholdChangesNothingAndIsDrained)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    auto window = controller->window();
    auto& app = HXApp();
    app.postEvent(HXEvent::magnifyEvent({}, 0, window->windowNumber(), 0.1), false);
    app.postEvent(HXEvent::otherEvent(HXEventTypeEndGesture, {}, 0, 0, window->windowNumber(), 0, 0, 0), false);
    app.postEvent(HXEvent::swipeEvent({}, 0, window->windowNumber(), -1, 0), false);
    // The pinch of 0.1 does not reach the full-screen threshold, so the document stays out of full
    // screen.
    controller->magnifyWithEvent(HXEvent::magnifyEvent({}, 0, window->windowNumber(), 0.1));
    EXPECT_FALSE(doc->isFullScreen());
    EXPECT_FALSE(window->nextEventMatchingMask(HXAnyEventMask, 0, HXDefaultRunLoopMode, true));

    // A pinch whose end never comes gives up after the time-out.
    controller->magnifyWithEvent(HXEvent::magnifyEvent({}, 0, window->windowNumber(), 0.05));
    EXPECT_FALSE(doc->isFullScreen());
}

TEST_F(WindowControllerBase, UndoBracketReturnsToTheStateBeforeTheEdit)
{
    auto doc = openDocument(windowTestMovie());
    auto controller = controllerOf(doc);
    auto movie = doc->movie();
    int64_t before = movie->durationValue();
    controller->commitUndoOperation("mvpDelete"); // nothing open: nothing registered
    controller->beginUndoOperation();
    ASSERT_TRUE(controller->hasUndoOperation());
    // The delete runs with no undo manager on the movie, so the undo checked below can only come
    // from the controller's bracket. The manager is restored afterwards.
    movie->setUndoManager(nullptr);
    // Removes 100 units at scale 600, one sixth of a second.
    ASSERT_TRUE(movie->deleteSegment(MVMakeTimeRange(MVMakeTime(0, 600), MVMakeTime(100, 600))));
    movie->setUndoManager(doc->undoManager());
    controller->commitUndoOperation("mvpDelete");
    EXPECT_FALSE(controller->hasUndoOperation());
    ASSERT_TRUE(doc->undoManager()->canUndo());
    EXPECT_EQ(doc->undoManager()->undoActionName(), "mvpDelete");
    doc->undoManager()->undo();
    EXPECT_EQ(movie->durationValue(), before);
}

} // namespace

namespace {

using movara::test::PlayerWindowTest;
using movara::test::windowTestMovie;

class WindowControllerActions : public PlayerWindowTest { };

TEST_F(WindowControllerActions, MenuCommandsActOnTheDocumentsMovie)
{
    auto doc = openDocument(windowTestMovie(160, 120, 30)); // 600 units
    auto controller = controllerOf(doc);
    auto movie = doc->movie();
    auto perform = [&](const char* action) { ASSERT_TRUE(controller->performAction(action, nullptr)) << action; };

    perform("selectAll:");
    // selectAll covers the movie's whole 600 units.
    EXPECT_EQ(MVTimeInScale(movie->selection().duration, 600).timeValue, 600);
    movie->setCurrentTime(MVMakeTime(120, 600));
    // selectNone leaves an empty selection at the current time, 120 units.
    perform("selectNone:");
    EXPECT_EQ(MVTimeInScale(movie->selection().time, 600).timeValue, 120);
    EXPECT_EQ(movie->selection().duration.timeValue, 0);

    const struct {
        const char* action;
        std::function<bool()> state;
    } toggles[] = {
        { "loop:", [&] { return movie->loopingMode() == MVMovieLoopingMode::Loop; } },
        { "loopBackAndForth:", [&] { return movie->loopingMode() == MVMovieLoopingMode::BackAndForth; } },
        { "playSelectionOnly:", [&] { return movie->playsSelectionOnly(); } },
        { "playAllFrames:", [&] { return movie->playsAllFrames(); } },
    };
    // Each toggle is performed twice: it must flip the state once and then restore it.
    for (const auto& t : toggles) {
        bool before = t.state();
        perform(t.action);
        EXPECT_NE(t.state(), before) << t.action;
        perform(t.action);
        EXPECT_EQ(t.state(), before) << t.action;
    }

    movie->setCurrentTime(MVMakeTime(300, 600));
    perform("setPosterFrame:");
    // The poster frame takes the current time, 300 units or half a second.
    EXPECT_EQ(MVTimeInScale(movie->posterTime(), 600).timeValue, 300);

    // Edit commands go to the movie view: a cut takes the selection out.
    movie->setSelection(MVMakeTimeRange(MVMakeTime(0, 600), MVMakeTime(200, 600)));
    perform("cut:");
    // Cutting 200 of 600 units leaves 400.
    EXPECT_EQ(movie->durationValue(), 400);
}

TEST_F(WindowControllerActions, ANewNaturalSizeResizesTheWindowAtTheSameScale)
{
    auto doc = openDocument(windowTestMovie(160, 120));
    auto controller = controllerOf(doc);
    // A scale of 2 doubles the 160 by 120 picture to 320 by 240.
    controller->setScale(HXMakeSize(2, 2), false);
    EXPECT_EQ(controller->movieSize(), HXMakeSize(320, 240));
    // A larger picture track arrives: the window shows it at the user's scale, in its proportions.
    auto movie = doc->movie();
    // A 400 by 200 track at scale 600 is given one sample and one second of media. movieChanged
    // then makes the document see the new natural size.
    auto track = movie->newTrack(MVFourCC("vide"), 600, 400, 200);
    MVSampleDescription d;
    d.format = MVFourCC("mp4v");
    d.data = { 0, 0, 0, 0 };
    track->media()->addSample(MVBytes(1, 0), 600, 1, MVSampleDescriptionBytes(d), 0);
    track->insertMedia(0, 0, 600);
    movie->movieChanged();
    EXPECT_EQ(doc->naturalSize(), HXMakeSize(400, 200));
    EXPECT_EQ(controller->backgroundView()->aspectRatio(), HXMakeSize(400, 200));
    // The user's scale of 2 is kept: 400 by 200 becomes 800 by 400.
    EXPECT_EQ(controller->movieSize(), HXMakeSize(800, 400));
}

} // namespace

#include "core/string_additions.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/text_field.h"

namespace {

class SaveAsOptions : public movara::test::PlayerWindowTest { };

TEST_F(SaveAsOptions, TheAccessoryShowsBothSizesAndChoosesTheKindOfSave)
{
    auto doc = openDocument(movara::test::windowTestMovie());
    auto controller = controllerOf(doc);
    // The two arguments are the normal and the self-contained file sizes, shown through
    // stringForDataSize.
    auto view = controller->saveAsAccessoryView(2048, 5 * 1024 * 1024);
    ASSERT_TRUE(view);
    EXPECT_EQ(controller->saveAsNormalFileSizeTextField()->stringValue(), HXString_MVAdditions::stringForDataSize(2048));
    EXPECT_EQ(controller->saveAsSelfContainedFileSizeTextField()->stringValue(),
        HXString_MVAdditions::stringForDataSize(5 * 1024 * 1024));
    // A second call returns the same view but rewrites both size strings.
    EXPECT_EQ(controller->saveAsAccessoryView(10, 20), view) << "made once, sizes written again";
    EXPECT_EQ(controller->saveAsNormalFileSizeTextField()->stringValue(), HXString_MVAdditions::stringForDataSize(10));

    auto matrix = controller->saveAsFileFlattenMatrix();
    // Tag 1 means flatten, tag 0 means not.
    EXPECT_EQ(matrix->selectedCell()->tag(), doc->flatten() ? 1 : 0) << "the document's choice shows";
    // The sequence 0, 1, 0 checks flattenOption in both directions, copying the matrix's choice
    // into the document each time.
    for (long tag : { 0L, 1L, 0L }) {
        matrix->selectCellWithTag(tag);
        controller->flattenOption();
        EXPECT_EQ(doc->flatten(), tag == 1) << tag;
    }

    std::vector<double> heights { view->frame().size.height };
    for (int i = 0; i < 2; ++i) {
        controller->tiltSaveOptions();
        heights.push_back(view->frame().size.height);
    }
    // Each tiltSaveOptions call switches the view's height between 58 and 160.
    EXPECT_EQ(heights, (std::vector<double> { 58, 160, 58 }));
}

} // namespace

#include "platform/winkit/pasteboard.h"

#include "test_support.h"

namespace {

class MovieHandOver : public movara::test::PlayerWindowTest { };

TEST_F(MovieHandOver, FileNamesForAFileTextForAFileOrAnAddress)
{
    movara::test::TempDir dir;
    auto path = dir.path() / "clip.mov";
    auto movie = movara::test::windowTestMovie();
    ASSERT_TRUE(movie->writeToFile(path.string(), {}, nullptr));
    HXError error;
    // The document is opened from a real file so it has a path to hand over. It is registered with
    // the shared controller and kept in the fixture's list.
    auto doc = MVPMovieDocument::documentWithContentsOfFile(path.string(), "Movie", false, &error);
    ASSERT_TRUE(doc);
    HXDocumentController::sharedDocumentController()->addDocument(doc);
    doc->makeWindowControllers();
    documents.push_back(doc);
    auto controller = controllerOf(doc);
    auto pasteboard = HXPasteboard::pasteboardWithUniqueName();

    // File names and plain text can be sent; the movie pasteboard type cannot.
    EXPECT_TRUE(controller->isValidRequestorForSendType(HXFilenamesPboardType));
    EXPECT_TRUE(controller->isValidRequestorForSendType(HXStringPboardType));
    EXPECT_FALSE(controller->isValidRequestorForSendType(HXMoviePboardType));

    // When both types are asked for, the file names list holds exactly the one saved path.
    ASSERT_TRUE(controller->writeSelectionToPasteboard(*pasteboard, { HXStringPboardType, HXFilenamesPboardType }));
    auto names = pasteboard->propertyListForType(HXFilenamesPboardType);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->arrayValue().size(), 1u);
    EXPECT_EQ(names->arrayValue()[0].stringValue(), path.string());

    ASSERT_TRUE(controller->writeSelectionToPasteboard(*pasteboard, { HXStringPboardType }));
    // When only text is asked for, the path itself is written as the string.
    EXPECT_EQ(pasteboard->stringForType(HXStringPboardType), path.string());
    EXPECT_FALSE(controller->writeSelectionToPasteboard(*pasteboard, { HXMoviePboardType }));

    // A movie made in memory has neither a file nor an address: nothing to hand over.
    auto unsaved = openDocument(movara::test::windowTestMovie());
    EXPECT_FALSE(controllerOf(unsaved)->isValidRequestorForSendType(HXFilenamesPboardType));
    EXPECT_FALSE(controllerOf(unsaved)->writeSelectionToPasteboard(*pasteboard, { HXStringPboardType }));
}

} // namespace

#include "core/application_services.h"

namespace {

// The application as the player window sees it: it keeps the sound controls, which its
// "showAVControls:" shows or hides.
class SoundControlsApplication : public HXObject,
                                 public HXApplicationDelegate,
                                 public MVPApplicationServices {
public:
    SoundControlsApplication()
    {
        // The application's showAVControls: action flips the flag that soundControlsVisible
        // reports.
        setActionHandler("showAVControls:", [this](HXObject*) { visible = !visible; });
    }
    // The other services this test does not use are answered with false.
    bool createMovieDocumentWithURL(const HXURL&, bool) override { return false; }
    bool createMovieDocumentWithURL(const HXURL&, bool, bool) override { return false; }
    bool createMovieDocumentWithDataRef(const MVDataReference&, bool) override { return false; }
    bool proAppsAreInstalled() override { return false; }
    bool soundControlsVisible() override { return visible; }
    bool visible = false;
};

class SoundControls : public movara::test::PlayerWindowTest { };

// View > Show Sound Controls shows the application's sound controls and, once they show, reads Hide Sound
// Controls and hides them; a movie without sound has none to show.
TEST_F(SoundControls, TheViewMenuShowsAndHidesTheSoundControls)
{
    auto application = std::make_shared<SoundControlsApplication>();
    HXApplication::sharedApplication()->setDelegate(application);
    auto movie = movara::test::windowTestMovie();
    // A one-sample sound track makes the command enabled. Without sound, the earlier table
    // disables it.
    auto sound = movie->newTrack(MVFourCC("soun"), 44100);
    MVSampleDescription d;
    d.format = MVFourCC("sowt");
    sound->media()->addSample(MVBytes(4, 0), 1, 1, MVSampleDescriptionBytes(d), 0);
    sound->insertMedia(0, 0, 1);
    auto doc = openDocument(movie);
    doc->movieWindow()->makeKeyAndOrderFront();
    auto controller = controllerOf(doc);
    HXMenuItem item("", "showSoundControls:", "");
    struct Step {
        bool visibleBefore;
        const char* title;
    };
    // Two steps: the title follows whether the controls show, and each showSoundControls call
    // flips the application's flag.
    for (const auto& step : { Step { false, "Show Sound Controls" }, Step { true, "Hide Sound Controls" } }) {
        SCOPED_TRACE(step.title);
        EXPECT_EQ(application->visible, step.visibleBefore);
        EXPECT_TRUE(controller->validateMenuItem(item));
        EXPECT_EQ(item.title(), step.title);
        controller->showSoundControls(&item);
        EXPECT_EQ(application->visible, !step.visibleBefore);
    }
    HXApplication::sharedApplication()->setDelegate(nullptr);
}

} // namespace
