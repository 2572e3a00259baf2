// The menu commands of the application delegate: the ones no window or document handles — opening,
// new movies and recordings, commands for all open movies at once and the shared panels — and their
// validation, which also retitles the show/hide and play/stop items and tags the open items.
#include "app/application_delegate.h"

#include "app/document_controller.h"
#include "app/favorites_controller.h"
#include "app/open_url_panel.h"
#include "core/preferences.h"
#include "app/preferences_window.h"
#include "core/alert.h"
#include "document/movie_document.h"
#include "core/movie_error.h"
#include "inspectors/movie_info.h"
#include "platform/basekit/bundle.h"
#include "platform/mvkit/movie_image_sequence.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/open_panel.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"
#include "recording/capture_document.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/time.h>

namespace {

// Carries out the application-wide menu commands and decides how their menu items look and whether
// they are enabled. Open commands take file paths from a panel and hand them to the delegate's
// opening methods. Whether a movie replaces the front player or gets a new one comes from a
// menu-item tag, which validateMenuItem sets from the preference and the Option-key alternate.
// Each "all movies" command walks the movie documents through forEveryMovie, skipping those
// without a movie. Hooks in _environment, when set, take over the URL sheet, the frame-rate
// dialog, the AV controls, preferences and software updates.
constexpr const char* kNewMovieDocumentType = "Movie-Movara";
// The frame rate the image-sequence settings propose: the one chosen last.
constexpr const char* kImageSequenceFrameRateKey = "MVPImageSequenceFramesPerSecond";
constexpr double kDefaultImageSequenceFrameRate = 30;

// `text` with its number marker "^0" replaced by `number`.
std::string withNumber(std::string text, const std::string& number)
{
    // Only the first marker is replaced; text without one comes back unchanged.
    if (auto at = text.find("^0"); at != std::string::npos)
        text.replace(at, 2, number);
    return text;
}

// The image sequence's settings dialog: how many images a second the movie shows (or, for slide shows,
// how many seconds each image stays). Nothing when the user cancels.
std::optional<double> runImageSequenceSettings(double proposed)
{
    struct Rate {
        double framesPerSecond;
        std::string title;
    };
    std::vector<Rate> rates;
    // Sixteen frame rates followed by five seconds-per-image choices make 21 items; each title is
    // the localized template with "%g" formatting, so 60 shows as "60" and 23.976 as "23.976".
    for (double fps : { 60.0, 59.94, 50.0, 30.0, 29.97, 25.0, 24.0, 23.976, 15.0, 12.0, 10.0, 6.0, 5.0, 3.0, 2.0, 1.0 }) {
        char number[16];
        std::snprintf(number, sizeof number, "%g", fps);
        rates.push_back({ fps, withNumber(HXLocalizedString("mvpImageSequenceFramesPerSecond"), number) });
    }
    // A slide-show choice is stored as a frame rate: 2 seconds per image is 0.5 frames per second,
    // and 5 seconds is 0.2.
    for (int seconds : { 2, 3, 4, 5, 10 })
        rates.push_back({ 1.0 / seconds,
            withNumber(HXLocalizedString("mvpImageSequenceSecondsPerFrame"), std::to_string(seconds)) });
    auto accessory = std::make_shared<HXView>(HXMakeRect(0, 0, 300, 26));
    auto label = HXTextField::labelWithString(HXLocalizedString("mvpImageSequenceFrameRate"), HXMakeRect(0, 4, 90, 17));
    auto popUp = std::make_shared<HXPopUpButton>(HXMakeRect(94, 0, 200, 26));
    // Starts on the first item and moves to the rate nearest the proposal. The comparison is
    // strict, so a tie keeps the earlier item. Proposing 30 selects "30"; proposing 0.4 selects 3
    // seconds per image, because 0.333 is 0.067 away while 0.5 is 0.1 away.
    long selected = 0;
    for (size_t i = 0; i < rates.size(); ++i) {
        popUp->addItemWithTitle(rates[i].title);
        if (std::abs(rates[i].framesPerSecond - proposed) < std::abs(rates[size_t(selected)].framesPerSecond - proposed))
            selected = long(i);
    }
    popUp->selectItemAtIndex(selected);
    accessory->addSubview(label);
    accessory->addSubview(popUp);
    auto alert = std::make_shared<HXAlert>();
    alert->setAlertStyle(HXInformationalAlertStyle);
    alert->setMessageText(HXLocalizedString("mvpImageSequenceSettings"));
    alert->setInformativeText(HXLocalizedString("mvpImageSequenceSettingsInfo"));
    alert->setAccessoryView(accessory);
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle(HXLocalizedString("Cancel"));
    if (alert->runModal() != HXAlertFirstButtonReturn)
        return std::nullopt;
    // An index outside the list falls back to the item that was preselected, so the returned value
    // is always one of the listed rates.
    long index = popUp->indexOfSelectedItem();
    return rates[size_t(index >= 0 && size_t(index) < rates.size() ? index : selected)].framesPerSecond;
}

// True only for a menu item tagged 1, which validateMenuItem sets when this command should open a
// new player. Any other sender, including one that is not a validated item, means "reuse the front
// player".
bool tagSaysNewPlayer(HXObject* sender)
{
    auto* item = dynamic_cast<HXValidatedUserInterfaceItem*>(sender);
    return item && item->tag() == 1;
}

bool preferenceOpensNewPlayers()
{
    return MVPPreferences::preferences().preference(kGeneralPreferenceOpenMoviesInNewPlayers).boolValue();
}

// Null when the shared document controller is not this application's subclass; callers return
// early in that case.
std::shared_ptr<MVPMovieDocumentController> documentController()
{
    return MVPMovieDocumentController::sharedController();
}

// ---- The movie document in front, whose info panel Show Movie Info toggles (none for other kinds) ----
std::shared_ptr<MVPMovieDocument> currentMovieDocumentWithInfo()
{
    if (!HXDocumentController::hasSharedDocumentController())
        return nullptr;
    return std::dynamic_pointer_cast<MVPMovieDocument>(
        HXDocumentController::sharedDocumentController()->currentDocument());
}
// ---- end of the movie info block ----

template<class Each> void forEveryMovie(Each each)
{
    // Documents without a loaded movie are skipped, so the callback always gets a movie.
    for (auto& doc : MVPApplicationDelegate::movieDocuments()) {
        if (doc->movie())
            each(doc->movie());
    }
}

} // namespace

// Binds each selector name to its member. The lambdas capture this, so they must not outlive the
// delegate. Show Movie Info goes straight to the front document's panel, and the update command
// does nothing when no update hook is installed.
void MVPApplicationDelegate::registerMenuActions()
{
    setActionHandler("openDocument:", [this](HXObject* sender) { openDocument(sender); });
    setActionHandler("import:", [this](HXObject* sender) { importDocument(sender); });
    setActionHandler("openURL:", [this](HXObject* sender) { openURL(sender); });
    setActionHandler("openImageSequence:", [this](HXObject* sender) { openImageSequence(sender); });
    setActionHandler(
        "newDocumentWithTemplate:", [this](HXObject* sender) { newDocumentWithTemplate(sender); });
    setActionHandler("newCaptureWithTemplate:", [this](HXObject* sender) { newCaptureWithTemplate(sender); });
    setActionHandler("closeAll:", [this](HXObject* sender) { closeAll(sender); });
    setActionHandler("playPauseAll:", [this](HXObject* sender) { playPauseAll(sender); });
    setActionHandler("gotoBeginningOfAll:", [this](HXObject* sender) { gotoBeginningOfAll(sender); });
    setActionHandler("gotoEndOfAll:", [this](HXObject* sender) { gotoEndOfAll(sender); });
    setActionHandler("stepBackwardAll:", [this](HXObject* sender) { stepBackwardAll(sender); });
    setActionHandler("stepForwardAll:", [this](HXObject* sender) { stepForwardAll(sender); });
    setActionHandler("showMovieInspector:", [this](HXObject* sender) { showMovieInspector(sender); });
    setActionHandler("showAVControls:", [this](HXObject* sender) { showAVControls(sender); });
    // ---- Show Movie Info: the info panel of the front movie document (a composition answers itself) ----
    setActionHandler("showMovieInfo:", [](HXObject*) {
        if (auto doc = currentMovieDocumentWithInfo())
            doc->showMovieInfo();
    });
    // ---- end of the movie info block ----
    setActionHandler("addToFavorites:", [this](HXObject* sender) { addToFavorites(sender); });
    setActionHandler("showFavorites:", [this](HXObject* sender) { showFavorites(sender); });
    setActionHandler("showContentGuide:", [this](HXObject* sender) { showContentGuide(sender); });
    setActionHandler(
        "showApplicationPreferences:", [this](HXObject* sender) { showApplicationPreferences(sender); });
    setActionHandler("updateExistingSoftware:", [this](HXObject*) {
        if (_environment.updateExistingSoftware)
            _environment.updateExistingSoftware();
    });
}

// Opening

void MVPApplicationDelegate::openDocument(HXObject* sender)
{
    auto controller = documentController();
    if (!controller)
        return;
    // The tag is read before the panel runs, because it reflects the menu item the user actually
    // chose.
    bool newPlayer = tagSaysNewPlayer(sender);
    if (auto paths = controller->fileNamesFromRunningOpenPanel())
        openFiles(*paths, newPlayer);
}

void MVPApplicationDelegate::importDocument(HXObject*)
{
    auto controller = documentController();
    if (!controller)
        return;
    // Import ignores the menu tag and always follows the preference.
    if (auto paths = controller->fileNamesFromRunningOpenPanel())
        openFiles(*paths, preferenceOpensNewPlayers());
}

void MVPApplicationDelegate::openURL(HXObject* sender)
{
    bool newPlayer = tagSaysNewPlayer(sender);
    // An environment hook, when installed, replaces the built-in panel completely.
    if (_environment.beginOpenURLSheet) {
        _environment.beginOpenURLSheet(newPlayer);
        return;
    }
    // The panel is created once and then reused, so the URLs it remembers carry over between uses.
    if (!_openURLPanel)
        setOpenURLPanel(OpenURLPanel::openURLPanelWithUserDefaultsKey(MVPOpenURLPanelUserDefaultsKey));
    // shared_from_this requires the delegate to be owned by a shared_ptr. The weak pointer makes a
    // sheet that ends after the delegate is gone do nothing.
    std::weak_ptr<MVPApplicationDelegate> weak
        = std::static_pointer_cast<MVPApplicationDelegate>(shared_from_this());
    _openURLPanel->beginSheetWithWindow(nullptr, [weak, newPlayer](OpenURLPanel& panel, long returnCode) {
        if (auto self = weak.lock())
            self->openURLPanelDidEnd(panel, returnCode, newPlayer);
    });
}

void MVPApplicationDelegate::openURLPanelDidEnd(OpenURLPanel& panel, long returnCode, bool newPlayer)
{
    // Return code 1 is the only one that opens anything; the panel is closed on every outcome.
    if (returnCode == 1) {
        // A location refused says why.
        if (auto url = panel.url())
            openLocation(*url, newPlayer);
    }
    panel.close();
}

void MVPApplicationDelegate::setOpenURLPanel(std::shared_ptr<OpenURLPanel> panel)
{
    // The outgoing panel saves its URLs before it is dropped. Setting the same panel again, or
    // setting one when there was none, saves nothing.
    if (_openURLPanel && _openURLPanel != panel)
        _openURLPanel->writeURLs();
    _openURLPanel = std::move(panel);
}

void MVPApplicationDelegate::openImageSequence(HXObject* sender)
{
    auto panel = HXOpenPanel::openPanel();
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(false);
    // Cancelling, or ending with no file chosen, stops the command; only the first chosen file is
    // used.
    if (panel->runModalForTypes(MVImageSequenceFileTypes()) != HXModalResponseOK || panel->filenames().empty())
        return;
    // The settings come next; a cancel there ends the command without a word.
    auto& defaults = HXUserDefaults::standardUserDefaults();
    HXPropertyList stored = defaults.objectForKey(kImageSequenceFrameRateKey);
    // A stored value is used only if it is a positive number; otherwise 30 is proposed.
    double proposed = stored.isNumber() && stored.realValue() > 0 ? stored.realValue() : kDefaultImageSequenceFrameRate;
    auto rate = _environment.chooseImageSequenceFrameRate ? _environment.chooseImageSequenceFrameRate(proposed)
                                                          : runImageSequenceSettings(proposed);
    // The negated comparison also rejects NaN, as well as zero and negative rates.
    if (!rate || !(*rate > 0))
        return;
    // The rate is remembered before opening, so it stays proposed even if the sequence then fails
    // to open.
    defaults.setObject(HXPropertyList(*rate), kImageSequenceFrameRateKey);
    openImageSequenceAtPath(panel->filenames().front(), tagSaysNewPlayer(sender), *rate);
}

bool MVPApplicationDelegate::openImageSequenceAtPath(
    const std::string& firstPath, bool newPlayer, double framesPerSecond)
{
    constexpr int32_t kTimeScale = 600;
    // The time scale is 600 units per second: 30 fps gives 20 units per frame, 29.97 rounds to 20,
    // 23.976 rounds to 25, and 0.5 (2 seconds per image) gives 1200. Rates are floored at 0.01 and
    // the duration at 1 unit, so the division never fails.
    int64_t frameDuration = std::max<int64_t>(1, std::llround(kTimeScale / std::max(framesPerSecond, 0.01)));
    HXError error;
    auto movie = MVMovieWithImageSequence(firstPath, frameDuration, kTimeScale, &error);
    if (!movie) {
        MVPAlert::alertWithError(MVPMovieErrorWithCode(MVPMovieErrorCouldNotOpenMovie, nullptr, error))
            ->runModal();
        return false;
    }
    // The imported pictures are saved nowhere yet: the movie counts as changed, as its document does.
    movie->setChanged(true);
    // The front player is reused unless a new player was asked for or there is none. The content
    // guide is never reused.
    auto player = currentMovieDocumentExcludingContentGuide();
    if (!newPlayer && player) {
        // The front player takes the sequence as an unsaved change.
        player->replaceWithMovie(movie, true);
        return true;
    }
    auto doc = MVPMovieDocument::movieDocumentWithMVMovie(movie);
    if (!doc)
        return false;
    doc->setFileType(kNewMovieDocumentType);
    auto controller = HXDocumentController::sharedDocumentController();
    controller->addDocument(doc);
    doc->makeWindowControllers();
    doc->showWindows();
    // Marked as edited after the windows show, so closing the new document asks to save the
    // imported pictures.
    doc->updateChangeCount(HXChangeDone);
    return true;
}

// The sender is ignored. The untitled movie gets the new-movie file type and is shown unedited.
std::shared_ptr<MVPMovieDocument> MVPApplicationDelegate::newDocumentWithTemplate(HXObject*)
{
    auto doc = MVPMovieDocument::document(nullptr);
    if (!doc)
        return nullptr;
    doc->setFileType(kNewMovieDocumentType);
    auto controller = HXDocumentController::sharedDocumentController();
    controller->addDocument(doc);
    doc->makeWindowControllers();
    doc->showWindows();
    return doc;
}

namespace {

// The capture profile: how long making a recording window takes. On with "MOVIEPLAYERCAPTUREPROFILE" and
// "MOVIEPLAYERRESULTSPATH" both set; the results go to the first word of the latter.
struct CaptureProfile {
    // First whitespace-delimited word of the results variable, cut to 255 characters. When it is
    // empty, end() reports that it did not open.
    std::string resultsPath;
    // Wall-clock start time, used for the seconds and microseconds that are written.
    timeval wallStart {};
    // The process's CPU times at the start.
    rusage usageStart {};
    // Monotonic start time; the load is CPU time divided by this elapsed time.
    std::chrono::steady_clock::time_point clockStart;

    static std::optional<CaptureProfile> begin()
    {
        const char* on = std::getenv("MOVIEPLAYERCAPTUREPROFILE");
        const char* results = std::getenv("MOVIEPLAYERRESULTSPATH");
        if (!on || !results)
            return std::nullopt;
        CaptureProfile profile;
        std::istringstream words(results);
        words >> profile.resultsPath;
        profile.resultsPath = profile.resultsPath.substr(0, 255);
        gettimeofday(&profile.wallStart, nullptr);
        getrusage(RUSAGE_SELF, &profile.usageStart);
        profile.clockStart = std::chrono::steady_clock::now();
        return profile;
    }

    // Writes the elapsed seconds and microseconds (32-bit integers) and the processor load in percent (a
    // 32-bit float), in the machine's byte order.
    void end() const
    {
        timeval wallEnd {};
        rusage usageEnd {};
        gettimeofday(&wallEnd, nullptr);
        getrusage(RUSAGE_SELF, &usageEnd);
        double clock = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
        int32_t seconds = int32_t(wallEnd.tv_sec - wallStart.tv_sec);
        // The microseconds borrow from the seconds: going from 5.900000 to 7.100000 gives 2 and
        // −800000, which becomes 1 and 200000.
        int32_t microseconds = int32_t(wallEnd.tv_usec - wallStart.tv_usec);
        if (microseconds < 0) {
            --seconds;
            microseconds += 1000000;
        }
        auto cpu = [](const rusage& u) {
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
                + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        // The change in user plus system CPU seconds over elapsed seconds, as a percentage; it is
        // 0 when no time was measured.
        float load = clock > 0 ? float((cpu(usageEnd) - cpu(usageStart)) / clock * 100) : 0.0f;
        FILE* file = resultsPath.empty() ? nullptr : std::fopen(resultsPath.c_str(), "wb");
        if (!file) {
            std::fputs("did not open\n", stderr);
            return;
        }
        std::fwrite(&seconds, sizeof seconds, 1, file);
        std::fwrite(&microseconds, sizeof microseconds, 1, file);
        std::fwrite(&load, sizeof load, 1, file);
        if (std::fclose(file) != 0)
            std::fputs("did not close\n", stderr);
    }
};

} // namespace

void MVPApplicationDelegate::newCaptureWithTemplate(HXObject* sender)
{
    auto* item = dynamic_cast<HXValidatedUserInterfaceItem*>(sender);
    // Profiling starts before the document exists, so the measured time covers creating the
    // recording window and showing it.
    auto profile = CaptureProfile::begin();
    // The template type comes from the menu item's tag; any other sender gets template 0.
    auto doc = MVPCaptureDocument::initWithTemplateType(item ? int32_t(item->tag()) : 0);
    if (doc) {
        HXDocumentController::sharedDocumentController()->addDocument(doc);
        doc->makeWindowControllers();
        doc->showWindows();
    }
    // A profiled run exists only to be measured: the results are written and the application
    // quits, even if no document was made.
    if (profile) {
        profile->end();
        HXApp().terminate();
    }
}

void MVPApplicationDelegate::closeAll(HXObject*)
{
    // The result of the close is ignored.
    HXDocumentController::sharedDocumentController()->closeAllDocuments([](bool) {});
}

// All movies

bool MVPApplicationDelegate::hasMovieDocument() const
{
    // True when at least one movie document has a loaded movie, which is the same set
    // forEveryMovie visits.
    for (auto& doc : movieDocuments()) {
        if (doc->movie())
            return true;
    }
    return false;
}

bool MVPApplicationDelegate::isAnyMoviePlaying() const
{
    bool playing = false;
    forEveryMovie([&](const std::shared_ptr<MVMovie>& movie) {
        // A rate that is not a number counts as playing.
        if (movie->rate() != 0 || std::isnan(movie->rate()))
            playing = true;
    });
    return playing;
}

void MVPApplicationDelegate::playPauseAll(HXObject*)
{
    // One decision covers every movie: if any of them plays, all stop; only when none plays do all
    // start.
    bool stop = isAnyMoviePlaying();
    forEveryMovie([stop](const std::shared_ptr<MVMovie>& movie) {
        if (stop)
            movie->stop();
        else
            movie->play();
    });
}

void MVPApplicationDelegate::gotoBeginningOfAll(HXObject*)
{
    forEveryMovie([](const std::shared_ptr<MVMovie>& movie) {
        movie->gotoBeginning();
    });
}

void MVPApplicationDelegate::gotoEndOfAll(HXObject*)
{
    forEveryMovie(
        [](const std::shared_ptr<MVMovie>& movie) { movie->gotoEnd(); });
}

void MVPApplicationDelegate::stepBackwardAll(HXObject*)
{
    forEveryMovie([](const std::shared_ptr<MVMovie>& movie) {
        movie->stepBackward();
    });
}

void MVPApplicationDelegate::stepForwardAll(HXObject*)
{
    forEveryMovie([](const std::shared_ptr<MVMovie>& movie) {
        movie->stepForward();
    });
}

// Panels

void MVPApplicationDelegate::showMovieInspector(HXObject*)
{
    MovieInfo::movieInspector()->showHidePanel();
}

void MVPApplicationDelegate::showAVControls(HXObject*)
{
    if (_environment.showAVControls)
        _environment.showAVControls();
}

void MVPApplicationDelegate::addToFavorites(HXObject*)
{
    // Works on whatever document is in front; validation enables this only for a movie document
    // whose movie has a URL.
    auto current = HXDocumentController::sharedDocumentController()->currentDocument();
    MVPFavoritesController::favoritesController().addFavoriteDocument(current);
    if (auto controller = documentController())
        controller->rebuildFavoriteDocumentsMenu();
}

void MVPApplicationDelegate::showFavorites(HXObject*)
{
    MVPFavoritesController::favoritesController().showPanel();
}

std::shared_ptr<MVPMovieDocument> MVPApplicationDelegate::contentGuide() const
{
    // The first movie document marked as the content guide, or null when none is open.
    for (auto& doc : movieDocuments()) {
        if (doc->isReelspot())
            return doc;
    }
    return nullptr;
}

void MVPApplicationDelegate::showContentGuide(HXObject*)
{
    // An open guide is brought forward; otherwise a new one is opened rather than reusing the
    // front player.
    if (auto guide = contentGuide())
        guide->showWindows();
    else
        openReelspotMovie(false);
}

void MVPApplicationDelegate::showApplicationPreferences(HXObject*)
{
    if (_environment.showPreferencesWindow)
        _environment.showPreferencesWindow();
    else
        MVPPreferencesWindow::sharedPreferencesWindow()->showPreferences();
}

// Validation

bool MVPApplicationDelegate::validateMenuItem(HXMenuItem& item)
{
    // Compares by selector name; each branch returns the enabled state and may also retitle or
    // retag the item.
    const std::string& action = item.action().name();
    auto localized = [](const char* key) { return HXLocalizedString(key); };

    if (action == "openDocument:" || action == "openURL:" || action == "openImageSequence:") {
        // The alternate item (shown while Option is held) does the opposite of the preference.
        item.setTag(preferenceOpensNewPlayers() != item.isAlternate() ? 1 : 0);
        return true;
    }
    if (action == "newCaptureWithTemplate:")
        return !recording();
    if (action == "playPauseAll:") {
        // The title follows the action playPauseAll will take: Stop when any movie plays, Play
        // otherwise.
        item.setTitle(localized(isAnyMoviePlaying() ? "mvpStopAllMovies" : "mvpPlayAllMovies"));
        return hasMovieDocument();
    }
    if (action == "gotoBeginningOfAll:" || action == "gotoEndOfAll:" || action == "stepBackwardAll:"
        || action == "stepForwardAll:")
        return hasMovieDocument();
    if (action == "showMovieInspector:") {
        auto inspector = MovieInfo::movieInspector();
        item.setTitle(localized(inspector->isVisible() ? "mvpHideMovieInspector" : "mvpShowMovieInspector"));
        return inspector->shouldMenuItemBeValid();
    }
    if (action == "showAVControls:") {
        // Without a visibility hook the controls count as hidden.
        bool visible = _environment.avControlsVisible && _environment.avControlsVisible();
        item.setTitle(localized(visible ? "mvpHideAVControls" : "mvpShowAVControls"));
        return true;
    }
    if (action == "showMovieInfo:") {
        // ---- the front movie document's info panel ----
        auto doc = currentMovieDocumentWithInfo();
        auto info = doc ? doc->movieInfo() : nullptr;
        // With no movie document in front, or one without an info panel, the item reads Show and
        // is disabled.
        item.setTitle(localized(info && info->isVisible() ? "mvpHideMovieInfo" : "mvpShowMovieInfo"));
        return info && info->shouldMenuItemBeValid();
    }
    if (action == "addToFavorites:") {
        auto current = std::dynamic_pointer_cast<MVPMovieDocument>(
            HXDocumentController::sharedDocumentController()->currentDocument());
        // Only a movie with a URL can become a favorite.
        return current && current->movie() && current->movie()->URL().has_value();
    }
    if (action == "showContentGuide:") {
        auto guide = contentGuide();
        if (!guide)
            return true;
        // Disabled only while one of the guide's loaded windows is the key window; a hidden or
        // background guide can still be brought forward.
        for (auto& controller : guide->windowControllers()) {
            if (controller->isWindowLoaded() && controller->window() && controller->window()->isKeyWindow())
                return false;
        }
        return true;
    }
    // Always offered: without an updater the command says so.
    if (action == "updateExistingSoftware:")
        return true;
    // Any other action is enabled exactly when this delegate handles it.
    return respondsToAction(item.action());
}

bool MVPApplicationDelegate::performKeyEquivalent(const HXEvent& event)
{
    // Command-Space toggles all movies even when no menu item does; other modifier keys held with
    // Command do not stop it.
    if (event.type() == HXKeyDown && event.keyCode() == HXKeyCodeSpace
        && (event.modifierFlags() & HXCommandKeyMask)) {
        playPauseAll(this);
        // Returning true consumes the key even when there are no movies.
        return true;
    }
    return false;
}
