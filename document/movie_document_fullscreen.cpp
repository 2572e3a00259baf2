// MVPMovieDocument: handing the movie to a full-screen presentation and taking it back — the settings
// sheet of the present-movie command, entering with settings, and following the presentation's states
// to hide the player window while presenting and restore it, its pending syncs and the properties window
// afterwards. The presentation and the sheet are made through the makers full screen installs
// (document/document_windows.h).
#include "document/movie_document.h"

#include "core/notification_names.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/application.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Moves the movie into a full-screen presentation and back: the full-screen action, or the
// present-movie action after Play in its settings sheet, leads to enterFullScreenWithSettings. The
// presentation controller is made once, added as a window controller, and watched for four state
// notifications that fullScreenStateChanged dispatches by number. While presenting, the player
// window is hidden with its updates stopped, and its becoming visible ends the presentation. On
// the inactive state the window is shown again, pending movie syncs run, and a properties window
// hidden on entry is ordered back below it. A profiling mode driven by environment variables times
// one entry and exit, writes the timings to a file and quits.
void MVPMovieDocument::registerFullScreenActions()
{
    setActionHandler("fullScreen:", [this](HXObject* sender) { fullScreen(sender); });
    setActionHandler("presentMovie:", [this](HXObject* sender) { presentMovie(sender); });
}

namespace {

// Wall-clock, user and system time in microseconds.
struct ProfileSample {
    uint64_t wall = 0, user = 0, system = 0;
    static ProfileSample now()
    {
        ProfileSample s;
        timeval tv {};
        gettimeofday(&tv, nullptr);
        // Seconds are scaled by 1000000 and added to the microsecond part, e.g. 2 s and 500 µs
        // give 2000500.
        s.wall = uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
        rusage usage {};
        // RUSAGE_SELF counts CPU time of the calling process only.
        getrusage(RUSAGE_SELF, &usage);
        s.user = uint64_t(usage.ru_utime.tv_sec) * 1000000u + uint64_t(usage.ru_utime.tv_usec);
        s.system = uint64_t(usage.ru_stime.tv_sec) * 1000000u + uint64_t(usage.ru_stime.tv_usec);
        return s;
    }
};

} // namespace

// Runs only when both environment variables are set, and returns true when it took over the action
// so fullScreen skips its own entry; it enters and exits once in a row, timing each half.
bool MVPMovieDocument::profileFullScreen()
{
    const char* profile = std::getenv("MOVIEPLAYERFULLSCREENPROFILE");
    const char* resultsPath = std::getenv("MOVIEPLAYERRESULTSPATH");
    if (!profile || !resultsPath)
        return false;
    // The path is read as one word, as the profiling scripts give it.
    char path[256] = {};
    // %255s stops at the first whitespace and keeps at most 255 characters, leaving room for the
    // terminator; an empty or all-space value makes sscanf return something other than 1, and
    // profiling is skipped.
    if (std::sscanf(resultsPath, "%255s", path) != 1)
        return false;
    const ProfileSample beforeEntry = ProfileSample::now();
    enterFullScreenWithSettings(std::nullopt);
    const ProfileSample afterEntry = ProfileSample::now();
    // Entry can decline, e.g. for a movie without video or a presentation that could not be made;
    // _fullScreen then stays false and the failure is only reported.
    bool entered = _fullScreen;
    if (!entered)
        std::fputs("did not open\n", stderr);
    // The exit is asked of the presentation directly rather than through exitFullScreen, so it is
    // sent even when _fullScreen is already false.
    if (auto presenting = presentation())
        presenting->exitFullScreen();
    const ProfileSample afterExit = ProfileSample::now();
    // Checked right after the exit call: the message means the inactive state had not cleared
    // _fullScreen by then.
    if (entered && _fullScreen)
        std::fputs("did not close\n", stderr);
    // Six 4-byte counts of microseconds: entry wall, user, system; then the same for the exit.
    const uint32_t results[6] = { uint32_t(afterEntry.wall - beforeEntry.wall),
        uint32_t(afterEntry.user - beforeEntry.user), uint32_t(afterEntry.system - beforeEntry.system),
        uint32_t(afterExit.wall - afterEntry.wall), uint32_t(afterExit.user - afterEntry.user),
        uint32_t(afterExit.system - afterEntry.system) };
    // w+ creates or truncates the file; if it cannot be opened the timings are dropped, but the
    // application still quits below.
    if (FILE* file = std::fopen(path, "w+")) {
        std::fwrite(results, sizeof results[0], 6, file);
        std::fclose(file);
    }
    // The hook is copied now and used after a zero delay, once control is back in the main run
    // loop; with no hook the shared application is terminated, if one exists.
    auto terminate = terminateApplication;
    HXRunLoop::main().performAfterDelay(this, 0, [terminate] {
        if (terminate)
            terminate();
        else if (HXApplication::hasSharedApplication())
            HXApplication::sharedApplication()->terminate();
    });
    return true;
}

void MVPMovieDocument::fullScreen(HXObject*)
{
    if (profileFullScreen())
        return;
    enterFullScreenWithSettings(std::nullopt);
}

MVPDocumentPresentation* MVPMovieDocument::presentation() const
{
    // Null when there is no presentation controller or it is of another type; the pointer does not
    // own.
    return dynamic_cast<MVPDocumentPresentation*>(_fsPresentationWindowController.get());
}

std::shared_ptr<MVPDocumentPresentation> MVPMovieDocument::fsPresentationWindowController()
{
    // Aliasing shared_ptr: it shares ownership with the stored controller but points at its
    // presentation type.
    if (_fsPresentationWindowController)
        return { _fsPresentationWindowController, presentation() };
    auto made = MVPDocumentPresentation::make();
    // A maker that yields nothing or another controller type makes this return null, which
    // enterFullScreenWithSettings treats as "do nothing".
    if (!dynamic_cast<MVPDocumentPresentation*>(made.get()))
        return nullptr;
    setFSPresentationWindowController(made);
    // The observers hold only a weak reference, so a notification arriving after the document is
    // gone does nothing.
    std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
    auto& center = HXNotificationCenter::defaultCenter();
    // Each number matches a case in fullScreenStateChanged; inactive is 0 and reaches its default
    // branch.
    const std::pair<const char*, int> states[] = {
        { FSPresentationEnteringFullScreenStateNotification, 1 },
        { FSPresentationFullScreenStateNotification, 2 },
        { FSPresentationExitingFullScreenStateNotification, 3 },
        { FSPresentationInactiveStateNotification, 0 },
    };
    for (auto [name, state] : states) {
        // Each observer listens only to this controller as sender and is kept in
        // _fullScreenObservers; they are added each time a controller is made here.
        _fullScreenObservers.push_back(center.addObserver(
            this, name, _fsPresentationWindowController.get(), [weak, state = state](const HXNotification&) {
                if (auto doc = weak.lock())
                    doc->fullScreenStateChanged(state);
            }));
    }
    return { _fsPresentationWindowController, presentation() };
}

void MVPMovieDocument::setFSPresentationWindowController(const std::shared_ptr<HXWindowController>& controller)
{
    // Setting the same controller again neither removes nor re-adds it; otherwise the old one
    // leaves the document before the new one is stored and added.
    if (controller == _fsPresentationWindowController)
        return;
    auto old = _fsPresentationWindowController;
    if (old)
        removeWindowController(old);
    _fsPresentationWindowController = controller;
    if (controller)
        addWindowController(controller);
}

void MVPMovieDocument::fullScreenStateChanged(int state)
{
    switch (state) {
    case 1:
        fsPresentationEnteringFullScreen();
        break;
    case 2:
        fsPresentationFullScreen();
        break;
    case 3:
        fsPresentationExitingFullScreen();
        break;
    // Any number other than 1, 2 or 3 counts as inactive.
    default:
        fsPresentationInactive();
        break;
    }
}

void MVPMovieDocument::enterFullScreenWithSettings(const std::optional<FSPresentationSettings>& settings)
{
    // Does nothing while presenting, with no movie, or with a movie without video; empty settings
    // keep whatever the presentation already has.
    if (_fullScreen || !_movie || !_movie->hasVideo())
        return;
    auto controller = fsPresentationWindowController();
    if (!controller)
        return;
    // Set before entering so state notifications sent during enterFullScreen, the inactive one
    // above all, find the document presenting.
    _fullScreen = true;
    // The properties window is hidden only if loaded and visible, and the flag records that it
    // must come back.
    if (_moviePropertyBrowser && _moviePropertyBrowser->isWindowLoaded()
        && _moviePropertyBrowser->window()->isVisible()) {
        _moviePropertyBrowser->window()->orderOut();
        _hidMoviePropertiesForFullScreen = true;
    }
    if (settings)
        controller->setPresentationSettings(*settings);
    controller->syncToNewMovie();
    controller->enterFullScreen();
    // If the controller is not full screen right after the call, the entry is rolled back: the
    // flag is cleared and a properties window hidden here is shown again.
    if (!controller->isFullscreen()) {
        _fullScreen = false;
        if (_hidMoviePropertiesForFullScreen && _moviePropertyBrowser)
            _moviePropertyBrowser->showWindow();
        _hidMoviePropertiesForFullScreen = false;
    }
}

void MVPMovieDocument::exitFullScreen()
{
    if (auto presenting = presentation(); _fullScreen && presenting)
        presenting->exitFullScreen();
}

// Entering needs no work; the player window is hidden only once the full-screen state is reached.
void MVPMovieDocument::fsPresentationEnteringFullScreen() { }

void MVPMovieDocument::fsPresentationFullScreen()
{
    auto window = movieWindow();
    // Without a player window nothing is hidden and no visibility observer is installed.
    if (!window)
        return;
    window->orderOut();
    if (auto player = playerWindow())
        player->stopWindowUpdates();
    updateCurrentSizeAttribute();
    // Anything that shows the player window while presenting ends the presentation.
    std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
    // An earlier observer is removed first, so at most one is registered.
    if (_playerWindowVisibleObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_playerWindowVisibleObserver);
    _playerWindowVisibleObserver = HXNotificationCenter::defaultCenter().addObserver(
        this, HXWindowWillBecomeVisible, window.get(), [weak](const HXNotification&) {
            if (auto doc = weak.lock())
                doc->movieWindowWillBecomeVisible();
        });
}

void MVPMovieDocument::movieWindowWillBecomeVisible()
{
    exitFullScreen();
}

void MVPMovieDocument::fsPresentationExitingFullScreen()
{
    // The observer goes before fsPresentationInactive shows the window again while _fullScreen is
    // still true, so showing it does not ask the presentation to exit a second time; 0 marks that
    // none is registered.
    if (_playerWindowVisibleObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_playerWindowVisibleObserver);
    _playerWindowVisibleObserver = 0;
    if (auto player = playerWindow())
        player->startWindowUpdates();
    if (auto presenting = presentation())
        presenting->setPresentationSettingsToDefaults();
    if (auto player = playerWindow())
        player->updateMovieAndVolumeControls();
}

void MVPMovieDocument::fsPresentationInactive()
{
    // Ignored unless the document was presenting, e.g. an inactive state reported after a
    // rolled-back entry.
    if (!_fullScreen)
        return;
    if (auto presenting = presentation())
        presenting->setPresentationSettingsToDefaults();
    bool app = HXApplication::hasSharedApplication();
    // Updates are disabled only with a shared application and enabled at the end under the same
    // test, so the pair stays matched.
    if (app)
        HXDisableScreenUpdates();
    if (auto window = movieWindow())
        window->orderFront();
    // Back from full screen: the player window catches up with what changed meanwhile. A window of another
    // kind asked for meanwhile (a skin or controller type set while presenting) takes its place once the
    // presentation has finished telling its end (the swap lets the presentation go).
    _fullScreen = false;
    // Either pending flag leads to one sync; both flags are cleared afterwards whether or not a
    // sync ran.
    if (_playerWindowControllerNeedsMovieSync || _playerWindowControllerNeedsMovieContentSync)
        syncWindowControllerToNewMovie();
    std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
    // The swap runs later from the run loop and is skipped if the document is gone or presenting
    // again by then.
    HXRunLoop::main().perform([weak] {
        if (auto document = weak.lock(); document && !document->_fullScreen)
            document->changeWindowControllerIfNecessary();
    });
    _playerWindowControllerNeedsMovieSync = false;
    _playerWindowControllerNeedsMovieContentSync = false;
    if (_playerWindowController)
        _playerWindowController->synchronizeWindowTitleWithDocumentName();
    // The properties window returns only if this entry hid it and it is still loaded: just below
    // the player window, or to the front when there is none.
    if (_hidMoviePropertiesForFullScreen && _moviePropertyBrowser && _moviePropertyBrowser->isWindowLoaded()) {
        auto properties = _moviePropertyBrowser->window();
        if (auto player = movieWindow())
            properties->orderWindow(HXWindowBelow, player->windowNumber());
        else
            properties->orderFront();
    }
    _hidMoviePropertiesForFullScreen = false;
    // Measured again now that the player window is back on screen.
    updateCurrentSizeAttribute();
    if (app)
        HXEnableScreenUpdates();
}

void MVPMovieDocument::presentMovie(HXObject*)
{
    // Refused while presenting or without a movie; a movie without video still opens the sheet,
    // and enterFullScreenWithSettings then declines.
    if (_fullScreen || !_movie)
        return;
    // The sheet controller is made once and kept; a maker giving anything but a settings sheet
    // leaves the command doing nothing.
    if (!_fsPresentationSettingsWindowController) {
        auto made = MVPDocumentPresentationSettingsSheet::make();
        if (!dynamic_cast<MVPDocumentPresentationSettingsSheet*>(made.get()))
            return;
        _fsPresentationSettingsWindowController = made;
    }
    // Remembered so a Cancel can tell whether the settings existed before the preferences filled
    // them in.
    _hadPersistentFullscreenSettings = !_persistentFullscreenSettings.empty();
    if (!_hadPersistentFullscreenSettings) {
        // The preferences stand in for settings the movie does not keep.
        FSPresentationSettings defaults;
        HXPropertyList number = FSPresentationPreference("FullscreenPreferenceScreenNumber");
        // Only a number from 0 to UINT32_MAX names a screen; anything else, or a number with no
        // matching screen, falls back to the first screen, and with no screens the field stays
        // unset.
        if (number.isNumber() && number.integerValue() >= 0 && number.integerValue() <= int64_t(UINT32_MAX))
            defaults.screen = HXScreen::screenWithNumber(uint32_t(number.integerValue()));
        if (!defaults.screen) {
            auto screens = HXScreen::screens();
            if (!screens.empty())
                defaults.screen = screens.front();
        }
        HXPropertyList size = FSPresentationPreference(FullscreenPreferenceSize);
        if (size.isNumber())
            defaults.size = size.integerValue();
        HXPropertyList slideShow = FSPresentationPreference(FullscreenPreferenceSlideShowMode);
        // A null preference leaves the FSPresentationSettings default for that field; only a
        // number sets the size and only data sets the color.
        if (!slideShow.isNull())
            defaults.slideShowMode = slideShow.boolValue();
        HXPropertyList color = FSPresentationPreference("FullscreenPreferenceBackgroundColorData");
        if (color.isData())
            defaults.color = HXColor::colorWithArchivedData(color.dataValue());
        HXPropertyList capture = FSPresentationPreference(FullscreenPreferenceCaptureAllDisplays);
        if (!capture.isNull())
            defaults.captureAllDisplays = capture.boolValue();
        _persistentFullscreenSettings = defaults;
    }
    auto sheet = fsPresentationSettingsWindowController();
    sheet->setPresentationSettings(_persistentFullscreenSettings);
    // The sheet counts as one of the document's window controllers until
    // dropPresentationSettingsSheet removes it.
    addWindowController(_fsPresentationSettingsWindowController);
    std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
    sheet->beginSettingsSheetWithMovie(
        _movie, movieWindow(), [weak](MVPDocumentPresentationSettingsSheet& ended, long returnCode) {
            if (auto doc = weak.lock())
                doc->fsPresentationSettingsSheetDidEnd(ended, returnCode);
        });
}

std::shared_ptr<MVPDocumentPresentationSettingsSheet> MVPMovieDocument::fsPresentationSettingsWindowController() const
{
    // Aliasing pointer as in fsPresentationWindowController; null when no sheet is stored or it is
    // of another type.
    auto sheet = dynamic_cast<MVPDocumentPresentationSettingsSheet*>(_fsPresentationSettingsWindowController.get());
    if (!sheet)
        return nullptr;
    return { _fsPresentationSettingsWindowController, sheet };
}

void MVPMovieDocument::fsPresentationSettingsSheetDidEnd(MVPDocumentPresentationSettingsSheet& sheet, long returnCode)
{
    // Play keeps the chosen settings and enters with them; Cancel clears them only if they came
    // from preferences; any other code keeps them. The sheet is dropped in every case.
    if (returnCode == MVPDocumentPresentationSettingsSheet::kPlayTag) {
        // The next time the sheet shows what was chosen this time.
        _persistentFullscreenSettings = sheet.presentationSettings();
        enterFullScreenWithSettings(sheet.presentationSettings());
    } else if (returnCode == MVPDocumentPresentationSettingsSheet::kCancelTag
        && !_hadPersistentFullscreenSettings) {
        // The preferences filled in for the sheet are not the movie's settings.
        _persistentFullscreenSettings = {};
    }
    dropPresentationSettingsSheet();
}

void MVPMovieDocument::dropPresentationSettingsSheet()
{
    if (_fsPresentationSettingsWindowController) {
        // The member is copied and reset before removal, so it is already empty while the document
        // removes the controller.
        auto controller = _fsPresentationSettingsWindowController;
        _fsPresentationSettingsWindowController.reset();
        // The qualified call runs HXDocument's version even if this class overrides
        // removeWindowController.
        HXDocument::removeWindowController(controller);
    }
}
