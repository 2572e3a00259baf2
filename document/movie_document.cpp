/*
 * Implements the movie player's document: it makes one empty, from a file, from a URL, from a data
 * reference or around an existing movie, installs its movie, follows that movie's notifications,
 * owns its windows, and applies the start-up settings a movie keeps in its user data. Each factory
 * goes through make(), then commonInit(); when reading from a file or URL, commonInit runs only
 * after the read succeeds. setMovie unhooks the outgoing movie before it hooks up the new one and
 * calls syncToNewMovie. Every notification handler, timer and delayed block holds a weak
 * reference, so work that arrives after the document is gone does nothing. Flags such as
 * _appliedStoredMovieSettings, _checkedMovieStatus, _toldOfMissingFiles and the start-up
 * read/apply flags keep one-time steps from repeating.
 */
#include "document/movie_document.h"

#include "platform/mvkit/aperture.h"
#include "platform/mvkit/movie_view.h"

#include "core/alert.h"
#include "core/movie_error.h"
#include "core/program_mutes.h"
#include "diagnostics/perf_collector.h"
#include "document/movie_document_profiling.h"
#include "document/movie_progress_window_controller.h"
#include "document/persistence.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/timer.h"
#include "platform/basekit/undo_manager.h"
#include "platform/basekit/user_defaults.h"
#include "platform/basekit/workspace.h"
#include "platform/mvkit/aperture.h"
#include "platform/mvkit/atoms/atom_reader.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/movie_view.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/startup_settings.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/screen.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Feeds every document's _movieID: the value is taken, then the counter moves on.
int gNextMovieID = 0;

// The player's preferences are user defaults (with registered defaults that are all NO for the keys the
// document reads).
bool preferenceIsOn(const char* key)
{
    return HXUserDefaults::standardUserDefaults().objectForKey(key).boolValue();
}

uint32_t bigEndian32(const MVBytes& bytes, size_t offset)
{
    // An input that is too short reads as 0 rather than reading past the end; for example, a
    // 3-byte item read at offset 0 gives 0.
    if (bytes.size() < offset + 4)
        return 0;
    // The most significant byte comes first, so the bytes 00 00 01 2C give 300.
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16
        | uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

int16_t bigEndian16(const MVBytes& bytes, size_t offset)
{
    if (bytes.size() < offset + 2)
        return 0;
    // The two bytes are joined unsigned and then reinterpreted as signed, so FF FE gives -2 and 00
    // 64 gives 100.
    return int16_t(uint16_t(bytes[offset]) << 8 | bytes[offset + 1]);
}

std::optional<MVBytes> userDataItem(const MVMovie& movie, const char (&code)[5])
{
    // Asks for the item of this code at index 1. An absent item gives nullopt, and every caller
    // treats that as "no stored setting".
    return MVUserDataGetItem(movie.userData(), MVFourCC(code), 1);
}

// The first byte of an item, 0 when the item is empty.
uint8_t firstByte(const MVBytes& bytes)
{
    return bytes.empty() ? 0 : bytes[0];
}

bool envSet(const char* name)
{
    // Any value counts, even an empty one; only an unset variable gives false.
    return std::getenv(name) != nullptr;
}

bool envIsOne(const char* name)
{
    const char* value = std::getenv(name);
    int number = 0;
    // Only a value that parses as the integer 1 counts: "1", "01" and "1abc" pass, because sscanf
    // stops at the first non-digit, while "2", "yes" and an unset variable fail.
    return value && std::sscanf(value, "%d", &number) == 1 && number == 1;
}

} // namespace

// ---- Creation ----

MVPMovieDocument::MVPMovieDocument(Token)
    : _ownUndoManager(std::make_unique<HXUndoManager>())
{
    // The document owns its undo manager through _ownUndoManager, so the pointer handed to the
    // base class lives exactly as long as the document.
    setUndoManager(_ownUndoManager.get());
    // The time-code preference is read once, at creation. Later switches reach the document
    // through docTimeModeDidChange.
    _timeModeTC = preferenceIsOn("GeneralPreferenceShowTimeCode");
    registerReplacingAndLanguageActions();
    registerSavingActions();
    registerPrintingActions();
    registerFindActions();
    registerFullScreenActions();
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::make()
{
    // Documents must live in a shared_ptr, because observers, timers and delayed work all take
    // weak references through shared_from_this.
    return std::make_shared<MVPMovieDocument>(Token {});
}

void MVPMovieDocument::commonInit()
{
    // Assigning the ID is all the shared set-up does. Readers call it only after a successful
    // read, so a failed open uses up no ID.
    assignUniqueMovieID();
}

void MVPMovieDocument::assignUniqueMovieID()
{
    // The counter is read and then advanced, so the first document gets 0, the next 1, and so on.
    _movieID = gNextMovieID++;
}

HXPropertyList::Dictionary MVPMovieDocument::movieAttributes(const char* sourceKey, HXPropertyList source)
{
    // Every movie is opened in clean aperture mode. Once the movie is installed, applyApertureMode
    // may switch it to the mode the movie stores.
    HXPropertyList::Dictionary attributes { { MVMovieApertureModeAttribute, MVMovieApertureModeClean } };
    // With no source (an untitled movie) only the aperture attribute is passed, and no
    // preferred-language request is made.
    if (sourceKey) {
        attributes[sourceKey] = std::move(source);
        attributes[MVMovieUsesPreferredLanguageAttribute] = true;
    }
    return attributes;
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::document(HXError* outError)
{
    auto doc = make();
    doc->commonInit();
    HXError error;
    // With no source attribute, the movie made here starts out empty.
    auto movie = MVMovie::movieWithAttributes(movieAttributes(nullptr, {}), &error);
    if (!movie) {
        // The failure is reported twice: through outError for the caller and in a modal alert for
        // the person. The function then returns null, and the new document is dropped.
        HXError wrapped = MVPMovieErrorWithCode(MVPMovieErrorCouldNotCreateMovie, nullptr, error);
        if (outError)
            *outError = wrapped;
        auto alert = MVPAlert::alertWithError(wrapped);
        alert->runModal();
        return nullptr;
    }
    doc->setMovie(movie);
    // An untitled movie takes the catch-all document type until it is saved under a real one.
    doc->setFileType(MVPAnythingDocumentType);
    // An untitled movie keeps new media in memory until it is saved.
    movie->setDefaultDataReference(
        MVDataReference::dataReferenceWithReferenceToData(std::make_shared<std::vector<uint8_t>>()));
    return doc;
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::documentWithContentsOfFile(
    const std::string& path, const std::string& type, bool isReelspot, HXError* outError)
{
    auto doc = make();
    doc->_isReelspot = isReelspot;
    // The file is read first: on failure the half-made document is released with no ID assigned
    // and is never noted as recent.
    if (!doc->readFromFile(path, type, outError))
        return nullptr;
    doc->commonInit();
    // Now with its file's name: noted as the file it is.
    if (!isReelspot)
        doc->noteRecentDocument();
    return doc;
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::documentWithContentsOfURL(
    const HXURL& url, const std::string& type, bool isReelspot, HXError* outError)
{
    auto doc = make();
    doc->_isReelspot = isReelspot;
    // Unlike a file, a movie opened from a URL is not noted as recent here; monitorMovieLoadState
    // notes it once it becomes playable.
    if (!doc->readFromURL(url, type, outError))
        return nullptr;
    doc->commonInit();
    return doc;
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::documentWithContentsOfURL(
    const HXURL& url, const std::string& type, HXError* outError)
{
    // File URLs take the path reader so the document gets its file name and is noted as recent;
    // other URLs take the URL reader. Both routes open the movie as not Reelspot.
    if (url.isFileURL())
        return documentWithContentsOfFile(url.path(), type, false, outError);
    return documentWithContentsOfURL(url, type, false, outError);
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::movieDocumentWithMVMovie(
    const std::shared_ptr<MVMovie>& movie)
{
    // With no movie there is no document; a null movie gives a null result.
    if (!movie)
        return nullptr;
    auto doc = make();
    doc->commonInit();
    // The type is set before the movie is installed. The file name comes after it, because
    // setFileNameFromMovie reads it from the installed _movie.
    doc->setFileType(MVPAnythingDocumentType);
    doc->setMovie(movie);
    doc->setFileNameFromMovie();
    return doc;
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocument::movieDocumentWithDataReference(
    const MVDataReference& reference, HXError* outError)
{
    auto doc = make();
    doc->commonInit();
    // commonInit ran before this read, so unlike the file and URL paths, a failed data-reference
    // open still uses up an ID.
    if (!doc->readFromDataReference(reference, MVPAnythingDocumentType, outError))
        return nullptr;
    return doc;
}

MVPMovieDocument::~MVPMovieDocument()
{
    // Cancels the delayed run-loop work registered with this document as its target, so none of it
    // runs against a destroyed object.
    HXRunLoop::main().cancelPerformRequests(this);
    stopObservingEverything();
    if (_replacementObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_replacementObserver);
    // The full-screen settings and the presentation controller are dropped before the movie is.
    _persistentFullscreenSettings = {};
    _fsPresentationWindowController.reset();
    // setMovie(nullptr) runs last. It takes the undo manager and delegate off the movie, empties
    // the undo stack and clears _tracks, and with no new movie it stops there.
    setMovie(nullptr);
}

// ---- Reading ----

bool MVPMovieDocument::installReadMovie(
    const std::shared_ptr<MVMovie>& movie, const HXError& error, HXError* outError, const std::string& name)
{
    if (!movie) {
        // The document keeps what it had: a failed open never leaves it without its movie. The alert
        // names the file, as those for a missing file or a folder do.
        if (outError) {
            // The subject stays empty when no name is known, as with a data reference that has no
            // URL, so the error then names no file.
            std::optional<MVPMovieErrorSubject> subject;
            if (!name.empty())
                subject = MVPMovieErrorSubject { name };
            *outError = MVPMovieErrorWithCode(MVPMovieErrorCouldNotOpenMovie, subject, error);
        }
        return false;
    }
    // On success, clears any error the caller left in outError, so a stale error is not mistaken
    // for this read's.
    if (outError)
        *outError = HXError();
    setMovie(movie);
    return true;
}

bool MVPMovieDocument::readFromFile(const std::string& path, const std::string& type, HXError* outError)
{
    HXError error;
    // The path goes in as the file-name attribute, and movieAttributes adds the clean aperture and
    // the preferred-language request.
    auto movie = MVMovie::movieWithAttributes(movieAttributes(MVMovieFileNameAttribute, path), &error);
    // Only the last path component names the file in an error: for /Movies/clip.mov it is
    // clip.mov.
    if (!installReadMovie(movie, error, outError, HXString::lastPathComponent(path)))
        return false;
    // The name and type are set only after the movie is installed, so a failed read leaves both as
    // they were.
    setFileName(path);
    setFileType(type);
    return true;
}

std::shared_ptr<MVMovie> MVPMovieDocument::movieForURL(const HXURL& url, HXError* error) const
{
    // The URL is passed as its absolute string under the URL attribute, with the same aperture and
    // language attributes as a file.
    return MVMovie::movieWithAttributes(movieAttributes(MVMovieURLAttribute, url.absoluteString()), error);
}

std::shared_ptr<MVMovie> MVPMovieDocument::movieForDataReference(
    const MVDataReference& reference, HXError* error) const
{
    // The movie is built from the reference itself. The other attributes of movieAttributes (the
    // aperture mode and the preferred language) are then set one by one, skipping the
    // data-reference key, which is passed here with no value.
    auto movie = MVMovie::movieWithDataReference(reference, error);
    if (movie) {
        for (const auto& [key, value] : movieAttributes(MVMovieDataReferenceAttribute, {}))
            if (key != MVMovieDataReferenceAttribute)
                movie->setAttributeForKey(value, key);
    }
    return movie;
}

bool MVPMovieDocument::readFromURL(const HXURL& url, const std::string& type, HXError* outError)
{
    HXError error;
    auto movie = movieForURL(url, &error);
    if (!installReadMovie(movie, error, outError, url.lastPathComponent()))
        return false;
    // Only a file URL yields a file name. A remote movie keeps none, and its shown name comes from
    // the movie through displayName.
    if (url.isFileURL())
        setFileName(url.path());
    setFileType(type);
    return true;
}

bool MVPMovieDocument::readFromDataReference(
    const MVDataReference& reference, const std::string& type, HXError* outError)
{
    HXError error;
    auto movie = movieForDataReference(reference, &error);
    // A reference with no URL gives an empty name, so a failed open's error carries no subject.
    auto url = reference.referenceURL();
    if (!installReadMovie(movie, error, outError, url ? url->lastPathComponent() : std::string()))
        return false;
    // The file type is set only when the movie reported a file name; a movie held only in memory
    // gets no new type.
    setFileNameFromMovie();
    if (!fileName().empty())
        setFileType(type);
    return true;
}

// ---- Installing a movie ----

void MVPMovieDocument::setMovie(const std::shared_ptr<MVMovie>& movie)
{
    // Unhooks the outgoing movie first: its notifications, its undo manager and delegate, and the
    // undo stack are all removed before anything points at the new movie.
    if (_movie) {
        stopObservingMovie();
        _movie->setUndoManager(nullptr);
        _movie->setDelegate(nullptr);
        if (undoManager())
            undoManager()->removeAllActions();
        invalidateAttributeTimer();
    }
    // Cleared even when no new movie follows, so a detached document lists no tracks.
    _tracks.clear();
    _movie = movie;
    // Reset so that the next movie's stored playback modes and metadata are applied to it anew.
    _appliedStoredMovieSettings = false;
    // A null movie only detaches the old one; the destructor relies on this.
    if (!_movie)
        return;
    _rebuildSubtitlesMenu = true;
    _rebuildLanguageMenu = true;
    // _tracks is a snapshot taken now. movieEdited appends tracks that appear later but never
    // removes any.
    _tracks = _movie->tracks();
    // Starting from the current state means monitorMovieLoadState reacts only to changes that
    // happen after the movie is installed.
    _lastLoadState = _movie->loadState();
    // Edits to the movie register their undo actions with the document's manager.
    _movie->setUndoManager(undoManager());
    observeMovie();
    // What the preferences set up here (subtitles shown or not, the aperture, skins) is how this program
    // shows the movie, not a change the user made to it.
    const bool changed = _movie->hasChanged();
    if (preferenceIsOn("GeneralPreferenceHighQualityVideo")) {
        // The high-quality attribute is set only on tracks of the "vide" media type, and only when
        // the preference is on.
        for (const auto& track : _movie->tracksOfMediaType(MVFourCC("vide")))
            track->setAttributeForKey(true, MVTrackHighQualityVideoAttribute);
    }
    applyApertureMode();
    // Tracks of the "skin" media type are disabled on every install. The saved changed flag
    // restores the movie's edited state afterwards.
    for (const auto& track : _movie->tracksOfMediaType(MVFourCC("skin")))
        track->setEnabled(false);
    syncToNewMovie();
    // Restores the flag read before the preference steps. This also covers syncToNewMovie's stored
    // playback modes, metadata and caption settings, so an unedited movie still reports unchanged
    // afterwards.
    _movie->setChanged(changed);
    updateAttributes();
}

void MVPMovieDocument::applyApertureMode()
{
    // The default when nothing decides otherwise: a movie with no stored mode and no tracks stays
    // clean.
    uint32_t code = MVFourCC("clea");
    // A stored item of at least 4 bytes wins, and its first four bytes, read big-endian, form the
    // code compared below. A shorter item is ignored, and the track test decides instead.
    if (auto stored = userDataItem(*_movie, "apmd"); stored && stored->size() >= 4) {
        code = bigEndian32(*stored, 0);
    } else if (!_movie->tracks().empty()) {
        // A movie that carries track aperture dimensions has been conformed to the clean aperture.
        bool conformed = std::any_of(_movie->tracks().begin(), _movie->tracks().end(), [](const auto& track) {
            const auto& children = track->storedDescription().unknownChildren;
            return std::any_of(children.begin(), children.end(),
                [](const MVRawAtom& atom) { return atom.type == MVFourCC("tapt"); });
        });
        // A movie with no track carrying that atom is taken as classic.
        code = conformed ? MVFourCC("clea") : MVFourCC("clas");
    }
    // Any code other than the three listed, including a stored one that matches none of them, maps
    // to clean.
    std::string mode = MVMovieApertureModeClean;
    if (code == MVFourCC("clas"))
        mode = MVMovieApertureModeClassic;
    else if (code == MVFourCC("prod"))
        mode = MVMovieApertureModeProduction;
    else if (code == MVFourCC("enco"))
        mode = MVMovieApertureModeEncodedPixels;
    _movie->setAttributeForKey(mode, MVMovieApertureModeAttribute);
}

void MVPMovieDocument::observeMovie()
{
    auto& center = HXNotificationCenter::defaultCenter();
    // The handlers hold a weak reference, so the notification center never keeps the document
    // alive, and a handler that fires after release does nothing.
    std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
    // observe listens only to notifications posted by this movie, and keeps each token in
    // _movieObservers so stopObservingMovie can remove them when the movie is replaced.
    auto observe
        = [&](const char* name, std::function<void(MVPMovieDocument&, const HXNotification&)> handler) {
              _movieObservers.push_back(center.addObserver(
                  this, name, _movie.get(), [weak, handler = std::move(handler)](const HXNotification& n) {
                      if (auto doc = weak.lock())
                          handler(*doc, n);
                  }));
          };
    // An edit first updates tracks, size and window (movieEdited), then runs the document's
    // follow-up for edits.
    observe(MVMovieEditedNotification, [](MVPMovieDocument& d, const HXNotification&) {
        d.movieEdited();
        d.movieEditFollowUp();
    });
    observe(MVMovieNaturalSizeDidChangeNotification,
        [](MVPMovieDocument& d, const HXNotification&) { d.movieNaturalSizeChanged(); });
    observe(MVMovieSizeDidChangeNotification,
        [](MVPMovieDocument& d, const HXNotification&) { d.updateCurrentSizeAttribute(); });
    observe(MVMovieControllerDidChangeNotification,
        [](MVPMovieDocument& d, const HXNotification&) { d.movieControllerChanged(); });
    observe(MVMovieDidEndNotification, [](MVPMovieDocument& d, const HXNotification&) { d.movieEnded(); });
    observe(MVMovieLoadStateDidChangeNotification,
        [](MVPMovieDocument& d, const HXNotification&) { d.monitorMovieLoadState(); });
    observe(MVMovieStatusStringPostedNotification,
        [](MVPMovieDocument& d, const HXNotification& n) { d.statusStringPosted(n); });
    observe(MVMovieRateDidChangeNotification,
        [](MVPMovieDocument& d, const HXNotification& n) { d.movieRateChanged(n); });
    observe(MVMovieTimeDidChangeNotification,
        [](MVPMovieDocument& d, const HXNotification&) { d.updateDynamicAttributes(); });
    // A track's settings changed with undo (the properties window's panes) change the document as an
    // edit does. Tracks post from themselves: listen to all, keep those of this movie.
    for (const char* name : { MVTrackPropertyDidChangeNotification, MVTrackAudioPropertyDidChangeNotification })
        _movieObservers.push_back(center.addObserver(this, name, nullptr, [weak](const HXNotification& n) {
            auto doc = weak.lock();
            auto track = n.objectAs<MVTrack>();
            // A notification from a track that has no movie, or that arrives when the document has
            // no movie, is ignored.
            if (doc && track && doc->_movie && track->movie() == doc->_movie)
                doc->movieEditFollowUp();
        }));
    for (const char* name : { MVMovieVolumeDidChangeNotification, MVMovieMutedDidChangeNotification,
             MVMovieBalanceDidChangeNotification, MVMovieBassDidChangeNotification,
             MVMovieTrebleDidChangeNotification, MVMovieGainDidChangeNotification })
        observe(name, [](MVPMovieDocument& d, const HXNotification&) { d.movieSoundSettingChanged(); });
    // Requests of the movie itself: close its window, enter or leave full screen.
    for (const char* request : { MVMovieCloseWindowRequestNotification,
             MVMovieEnterFullScreenRequestNotification, MVMovieExitFullScreenRequestNotification })
        observe(request, [](MVPMovieDocument& d, const HXNotification& n) { d.handleMovieRequest(n); });
    // The time-mode observer is tied to no movie. It is added once and survives setMovie; only
    // stopObservingEverything removes it.
    if (!_timeModeObserver) {
        _timeModeObserver
            = center.addObserver(this, MVPTimeCodeModeDidChange, nullptr, [weak](const HXNotification& n) {
                  if (auto doc = weak.lock())
                      doc->docTimeModeDidChange(n);
              });
    }
}

void MVPMovieDocument::stopObservingMovie()
{
    for (auto token : _movieObservers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    _movieObservers.clear();
}

void MVPMovieDocument::stopObservingEverything()
{
    stopObservingMovie();
    auto& center = HXNotificationCenter::defaultCenter();
    if (_timeModeObserver)
        center.removeObserver(_timeModeObserver);
    // Each token goes back to 0 after removal, so observeMovie and makeWindowControllers can
    // register again.
    _timeModeObserver = 0;
    for (auto token : _fullScreenObservers)
        center.removeObserver(token);
    _fullScreenObservers.clear();
    if (_sleepObserver)
        HXWorkspace::notificationCenter().removeObserver(_sleepObserver);
    _sleepObserver = 0;
    invalidateAttributeTimer();
}

void MVPMovieDocument::refreshNaturalSize()
{
    if (!_movie) {
        _naturalSize = {};
        _userScale = { 1, 1 };
        return;
    }
    // Scale is the displayed size over the natural size: natural 640x480 shown at 1280x960 gives
    // 2x2. An unknown displayed size falls back to the natural size and gives 1x1, and so does a
    // zero natural size.
    auto [width, height] = _movie->naturalSize();
    HXSize current = displayedMovieSize();
    if (current.width <= 0 || current.height <= 0)
        current = { width, height };
    _naturalSize = { width, height };
    if (width > 0 && height > 0 && current.width > 0 && current.height > 0)
        _userScale = { current.width / width, current.height / height };
    else
        _userScale = { 1, 1 };
}

void MVPMovieDocument::syncToNewMovie()
{
    // The size and scale are refreshed first so the window sync below sees the new movie's
    // dimensions.
    refreshNaturalSize();
    if (_movie)
        _movie->setEditable(true);
    // The new movie's stored start-up settings are read again the next time start-up attributes
    // are applied.
    setNeedsToReadStartupAttributes(true);
    // A freshly installed movie starts the document with no unsaved changes.
    updateChangeCount(HXChangeCleared);
    syncProgressSheetToMovie();
    syncLanguagesAndLinksToMovie();

    // A movie of another kind (a skin, no controller) gets the window made for it.
    if (!changeWindowControllerIfNecessary()) {
        // The current controller is synced only when it was not replaced. In full screen, the
        // player window's own sync is put off through a flag until it is needed.
        syncWindowControllerToNewMovie();
        if (_fullScreen)
            _playerWindowControllerNeedsMovieSync = true;
    }
    if (!_isReelspot)
        noteRecentDocument();

    // The properties window is rebuilt for the new movie rather than re-pointed. A new one is
    // shown only if the old one was visible, and screen updates stay off during the swap.
    if (_moviePropertyBrowser && _movie) {
        std::shared_ptr<HXApplication> app
            = HXApplication::hasSharedApplication() ? HXApplication::sharedApplication() : nullptr;
        if (app)
            app->disableScreenUpdates();
        bool visible
            = _moviePropertyBrowser->isWindowLoaded() && _moviePropertyBrowser->window()->isVisible();
        // A copy is kept because removeWindowController resets _moviePropertyBrowser.
        auto old = _moviePropertyBrowser;
        removeWindowController(old);
        old->close();
        _moviePropertyBrowser = MVPDocumentPropertiesWindow::windowForMovie(_movie);
        if (_moviePropertyBrowser) {
            addWindowController(_moviePropertyBrowser);
            if (visible)
                _moviePropertyBrowser->showWindow();
        }
        if (app)
            app->enableScreenUpdates();
    }

    // Stored settings apply here only if the movie is already playable; otherwise
    // monitorMovieLoadState applies them later.
    applyStoredMovieSettingsIfPossible();
    // Caption and subtitle visibility follow the preferences, and only for a movie that has them.
    if (_movie && _movie->hasClosedCaptions())
        _movie->setClosedCaptionsVisible(preferenceIsOn("GeneralPreferenceShowClosedCaptioning"));
    if (_movie && _movie->hasSubtitles())
        _movie->setSubtitlesVisible(preferenceIsOn("GeneralPreferenceShowSubtitles"));
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVPMovieDocumentSetMovieNotification, shared_from_this()));
}

void MVPMovieDocument::applyStoredMovieSettingsIfPossible()
{
    // A movie still loading over the network has no settings yet: they apply once it is playable.
    if (!_movie || _appliedStoredMovieSettings || _movie->loadState() < MVMovieLoadStatePlayable)
        return;
    // The flag is set so the settings apply once per installed movie; setMovie clears it for the
    // next one.
    _appliedStoredMovieSettings = true;
    MVPPersistence::applyStoredPlaybackModes(*_movie);
    MVPPersistence::applyMetaDataItemsToMovie(*this);
}

void MVPMovieDocument::noteRecentDocument()
{
    // As the document itself, not by a URL made of it: the controller notes it with its movie's own
    // reference and name once the movie has loaded, and never a movie that did not open.
    if (HXDocumentController::hasSharedDocumentController())
        HXDocumentController::sharedDocumentController()->noteNewRecentDocument(
            std::static_pointer_cast<MVPMovieDocument>(shared_from_this()));
}

void MVPMovieDocument::movieChanged()
{
    if (_movie)
        _movie->movieChanged();
}

void MVPMovieDocument::movieEdited()
{
    if (!_movie)
        return;
    // New tracks are found by pointer comparison and appended. Tracks removed from the movie stay
    // in the list.
    for (const auto& track : _movie->tracks())
        if (std::find(_tracks.begin(), _tracks.end(), track) == _tracks.end())
            _tracks.push_back(track);
    // In full screen the presentation is synced now, and the player window is only flagged for a
    // later content sync.
    if (_fullScreen) {
        _playerWindowControllerNeedsMovieContentSync = true;
        if (auto presenting = presentation())
            presenting->syncToChangeInMovieContent();
    }
    // If the size differs from the cached one, movieNaturalSizeChanged updates the cache and calls
    // movieEdited again. That second pass finds the sizes equal, so the recursion stops after one
    // level.
    auto [width, height] = _movie->naturalSize();
    if (width != _naturalSize.width || height != _naturalSize.height)
        movieNaturalSizeChanged();
    // An edit that adds or removes a skin, or a picture, calls for the other kind of window.
    if (!changeWindowControllerIfNecessary() && !_fullScreen)
        syncWindowControllerToChangeInMovieContent();
    updateAttributes();
}

void MVPMovieDocument::movieNaturalSizeChanged()
{
    if (!_movie)
        return;
    auto [width, height] = _movie->naturalSize();
    // An unchanged size returns early, so a size notification that follows an edit already handled
    // does nothing.
    if (width == _naturalSize.width && height == _naturalSize.height)
        return;
    // Keeps the document alive while observers of the notifications below run.
    auto self = shared_from_this();
    auto& center = HXNotificationCenter::defaultCenter();
    // The cache changes between the two notifications, so "will" observers still see the old size
    // and "did" observers see the new one.
    center.postNotification(HXNotification(MVPMovieDocumentWillChangeNaturalSizeNotification, self));
    _naturalSize = { width, height };
    center.postNotification(HXNotification(MVPMovieDocumentDidChangeNaturalSizeNotification, self));
    movieEdited();
}

void MVPMovieDocument::movieControllerChanged()
{
    // When the change calls for another kind of window, the replacement has done the work and
    // nothing more is synced.
    if (changeWindowControllerIfNecessary())
        return;
    if (_movie)
        _movie->setEditable(true);
    syncWindowControllerToChangeInMovieContent();
    syncWindowControllerToNewMovie();
    if (auto presenting = presentation()) {
        presenting->syncToChangeInMovieContent();
        presenting->syncToNewMovie();
    }
    // In full screen the player window is hidden, so both of its syncs are flagged for later.
    if (_fullScreen) {
        _playerWindowControllerNeedsMovieContentSync = true;
        _playerWindowControllerNeedsMovieSync = true;
    }
}

// ---- Names and sizes ----

std::string MVPMovieDocument::displayName() const
{
    // The movie's own name is preferred, and an empty one falls back to the base document's name.
    if (_movie) {
        std::string name = _movie->displayName();
        if (!name.empty())
            return name;
    }
    return HXDocument::displayName();
}

std::string MVPMovieDocument::safeDisplayName() const
{
    std::string name = displayName();
    // Every colon becomes a hyphen, so "Clip: Part 1" gives "Clip- Part 1".
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

void MVPMovieDocument::setFileNameFromMovie()
{
    if (!_movie)
        return;
    auto name = _movie->attributeForKey(MVMovieFileNameAttribute);
    // A missing, non-string or empty name leaves the file name as it was.
    if (name.isString() && !name.stringValue().empty())
        setFileName(name.stringValue());
}

void MVPMovieDocument::setUserScale(HXSize scale)
{
    // Non-positive scales, or a zero natural size, leave _userScale as it was, but the size
    // attribute is refreshed either way.
    if (scale.width > 0 && scale.height > 0 && _naturalSize.width > 0 && _naturalSize.height > 0)
        _userScale = scale;
    updateCurrentSizeAttribute();
}

void MVPMovieDocument::setUserSize(HXSize size)
{
    if (size.width > 0 && size.height > 0 && _naturalSize.width > 0 && _naturalSize.height > 0)
        _userScale = { size.width / _naturalSize.width, size.height / _naturalSize.height };
    updateCurrentSizeAttribute();
}

uint32_t MVPMovieDocument::movieControllerType() const
{
    // With no movie, the standard controller type is reported.
    return _movie ? _movie->controllerType() : MVMovieControllerTypeStandard;
}

void MVPMovieDocument::setMovieControllerType(uint32_t type)
{
    uint32_t old = movieControllerType();
    // With no movie or an unchanged type, nothing is set and no undo action is registered.
    if (!_movie || old == type)
        return;
    if (undoManager()) {
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        // The undo action calls this method with the old type, and that call registers its own
        // inverse in turn.
        undoManager()->registerUndo(this, [weak, old] {
            if (auto doc = weak.lock())
                doc->setMovieControllerType(old);
        });
    }
    // The movie announces the change; the document follows it from there.
    _movie->setControllerType(type);
}

// ---- Windows ----

// The player window controller itself and its kind: movie_document_windows.cpp.

void MVPMovieDocument::makeWindowControllers()
{
    _playerWindowController = makePlayerWindowController();
    addWindowController(_playerWindowController);
    // A stored position of exactly (0, 0) counts as none, and the window then cascades as usual.
    if (HXPoint topLeft = persistentTopLeftPoint(); topLeft.x != 0 || topLeft.y != 0) {
        // The window goes where the movie was last shown, not to the next cascade position.
        _playerWindowController->window()->setFrameTopLeftPoint(topLeft);
        _playerWindowController->setShouldCascadeWindows(false);
    }
    // The title is synchronised once the controller belongs to the document, whose name it shows.
    _playerWindowController->synchronizeWindowTitleWithDocumentName();
    // The progress sheet belongs to the player window: it is made with it and goes with it.
    setMovieProgressWindowController(
        MVPMovieProgressWindowController::movieProgressWindowControllerWithMovie(_movie, movieWindow()));
    // Both controllers are registered with the base document, so removeWindowController later
    // drops the document's own references to them.
    addWindowController(_movieProgressWindowController);
    if (_movie)
        _movie->setEditable(true);
    // One sleep observer per document: before the system sleeps, the movie is stopped.
    if (!_sleepObserver) {
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        _sleepObserver = HXWorkspace::notificationCenter().addObserver(
            this, HXWorkspaceWillSleepNotification, nullptr, [weak](const HXNotification&) {
                if (auto doc = weak.lock())
                    doc->systemWillSleep();
            });
    }
    // The resize profile counts the player window's resizes.
    if (envSet("MVPLAYERRESIZEPROFILE"))
        MVPProfilingHooks::observeWindowResizes(*this);
}

void MVPMovieDocument::showWindows()
{
    // The window is shown before the visibility-dependent steps. Start-up attributes, the idle
    // check and the missing-files sheet each need the window up.
    if (_playerWindowController)
        _playerWindowController->showWindow();
    windowDidBecomeVisible();
    scheduleIdleCheck();
    tellOfMissingFiles();

    // The open profile runs only when the collector is created from that variable; otherwise this
    // block is skipped.
    if (auto collector = MVPerfCollector::initTestingEnvVar("MOVIEPLAYEROPENPROFILE")) {
        collector->setResultsPathFromEnvVar("MOVIEPLAYERRESULTSPATH");
        MVPerfCollector::setCollectorForTest(collector, "MOVIEPLAYEROPENPROFILE");
        collector->startMeasurementOfMainTaskFromEnvVar("MOVIEPLAYERBEFORESECONDS");
        collector->stopMeasurementOfMainTask();
        collector->startMeasurementOfTaskFromEnvVar("total_launch", "MOVIEPLAYERBEFORESECONDS");
        collector->collectMemoryUsageWithLabel("resident_memory_showWindows");
    }
    // The profiling variables act only when set, and the full-screen and loop ones only when set
    // to 1.
    if (envIsOne("MVPLAYERFULLSCREENPROFILE"))
        enterFullScreenWithSettings(std::nullopt);
    if (envIsOne("MVPLAYERLOOPPROFILE") && _movie)
        _movie->setLoopingMode(MVMovieLoopingMode::Loop);
    if (envSet("MVPLAYERPLAYBACKPROFILE") && _movie) {
        if (auto window = movieWindow())
            window->makeKeyAndOrderFront();
        if (HXApplication::hasSharedApplication())
            HXApp().activateIgnoringOtherApps(true);
        _movie->play();
    }
    // ---- The resize profile: the window in front, then the run (once launching is over) ----
    if (envSet("MVPLAYERRESIZEPROFILE") && _movie) {
        if (auto window = movieWindow())
            window->makeKeyAndOrderFront();
        if (HXApplication::hasSharedApplication())
            HXApp().activateIgnoringOtherApps(true);
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        HXRunLoop::main().perform([weak] {
            if (auto doc = weak.lock())
                MVPProfilingHooks::playerResizeTest(*doc);
        });
    }
    // ---- end of the resize profile ----
}

std::shared_ptr<HXWindowController> MVPMovieDocument::currentWindowController() const
{
    // While in full screen, the presentation controller stands for the document's window.
    if (_fullScreen && _fsPresentationWindowController)
        return _fsPresentationWindowController;
    return _playerWindowController;
}

std::shared_ptr<HXWindow> MVPMovieDocument::movieWindow() const
{
    // With no player controller, there is no movie window.
    return _playerWindowController ? _playerWindowController->window() : nullptr;
}

void MVPMovieDocument::removeWindowController(const std::shared_ptr<HXWindowController>& controller)
{
    // Each of the document's own references that matches the controller being removed is dropped.
    // The presentation controller takes the full-screen observers with it. The base class removal
    // comes last.
    if (controller && controller == _playerWindowController)
        _playerWindowController.reset();
    if (controller && controller == _movieProgressWindowController)
        setMovieProgressWindowController(nullptr);
    if (controller && controller == _moviePropertyBrowser)
        _moviePropertyBrowser.reset();
    if (controller && controller == _fsPresentationWindowController) {
        for (auto token : _fullScreenObservers)
            HXNotificationCenter::defaultCenter().removeObserver(token);
        _fullScreenObservers.clear();
        _fsPresentationWindowController.reset();
    }
    HXDocument::removeWindowController(controller);
}

HXPoint MVPMovieDocument::persistentTopLeftPoint()
{
    // A cached non-zero point is returned as it is; (0, 0) means none has been found yet.
    if ((_persistentTopLeftPoint.x != 0 || _persistentTopLeftPoint.y != 0) || !_movie)
        return _persistentTopLeftPoint;
    // The item holds two big-endian 16-bit values, top then left, in display coordinates.
    auto stored = userDataItem(*_movie, "WLOC");
    auto screens = HXScreen::screens();
    if (!stored || stored->size() < 4 || screens.empty())
        return _persistentTopLeftPoint;
    double top = bigEndian16(*stored, 0);
    double left = bigEndian16(*stored, 2);
    // Display coordinates have their origin at the top left of the first screen, y growing downwards.
    HXRect first = screens.front().frame();
    // Flipping around the first screen's top: a first screen of 1440x900 at (0, 0) gives a base of
    // 900. A stored top 100 and left 200 falls on that screen, so y = 800 and the point is (200,
    // 800).
    double flipBase = first.origin.y + first.size.height;
    for (const auto& screen : screens) {
        HXRect f = screen.frame();
        double displayTop = flipBase - (f.origin.y + f.size.height);
        bool holds = left >= f.origin.x && left < f.origin.x + f.size.width && top >= displayTop
            && top < displayTop + f.size.height;
        if (!holds)
            continue;
        double y = flipBase - top;
        // The point is kept only if it lies at least 30 above the screen's bottom edge. On that
        // screen a stored top of 880 gives y = 20, and no point is kept.
        if (y - f.origin.y >= 30)
            _persistentTopLeftPoint = { left, y };
        // The search stops at the first screen holding the point, even when that point was
        // rejected.
        break;
    }
    return _persistentTopLeftPoint;
}

void MVPMovieDocument::close()
{
    // A second close does nothing.
    if (isClosed())
        return;
    // Keeps the document alive through the notifications and callbacks below, any of which may
    // drop the last other reference.
    auto self = shared_from_this();
    if (_movieInfo) {
        _movieInfo->hidePanel();
        _movieInfo.reset();
    }
    HXNotificationCenter::defaultCenter().postNotification(
        HXNotification(MVPMovieDocumentWillCloseNotification, self));
    // Whoever waits for the movie to load hears that it never will.
    if (_loadOutcome)
        std::exchange(_loadOutcome, nullptr)(false,
            HXError::withDescription(HXOSStatusErrorDomain, -128, "The movie was closed before it opened."));
    dropReplacement("The movie was closed before the new one opened.");
    // An alert of this document still waiting for an answer (its load failed, say) goes with it: left
    // behind, its modal loop would hold the whole program in it.
    if (auto alert = _shownAlert.lock())
        alert->dismiss();
    if (_sleepObserver)
        HXWorkspace::notificationCenter().removeObserver(_sleepObserver);
    _sleepObserver = 0;
    // The movie is stopped and full screen left before the base class closes the windows.
    if (_movie)
        _movie->stop();
    if (_fullScreen)
        exitFullScreen();
    // A closed document hears nothing more from its movie, its timers or its delayed work.
    HXRunLoop::main().cancelPerformRequests(this);
    stopObservingEverything();
    HXDocument::close();
    // The controllers are reset after the base close, which still works through them.
    _playerWindowController.reset();
    _moviePropertyBrowser.reset();
    _fsPresentationWindowController.reset();
}

// ---- Full screen: movie_document_fullscreen.cpp ----

// ---- Info panel and properties window ----

std::shared_ptr<MVPDocumentInfoPanel> MVPMovieDocument::movieInfo()
{
    // Made on first use and kept until close hides and drops it.
    if (!_movieInfo)
        _movieInfo = MVPDocumentInfoPanel::panelForDocument(std::static_pointer_cast<HXDocument>(shared_from_this()));
    return _movieInfo;
}

void MVPMovieDocument::showMovieInfo(HXObject*)
{
    if (auto info = movieInfo())
        info->showHidePanel();
}

void MVPMovieDocument::openMovieProperties(HXObject*)
{
    // The window is made on first use. If the factory gives nothing, for example with no movie,
    // nothing is shown.
    if (!_moviePropertyBrowser) {
        _moviePropertyBrowser = MVPDocumentPropertiesWindow::windowForMovie(_movie);
        if (!_moviePropertyBrowser)
            return;
        addWindowController(_moviePropertyBrowser);
    }
    _moviePropertyBrowser->showWindow();
}

// ---- Load state and start-up settings ----

long MVPMovieDocument::showAlert(const std::string& message, const std::string& informative,
    const std::string& defaultButton, const std::string& alternateButton)
{
    // When runAlert is set it replaces the modal alert entirely, and its answer is returned as the
    // alert's would be.
    if (runAlert)
        return runAlert(message, informative, defaultButton, alternateButton);
    auto alert = HXAlert::alertWithMessageText(message, defaultButton, alternateButton, {}, informative);
    // Closing the document (a script may, while the alert waits) takes the alert away with it.
    _shownAlert = alert;
    long answer = alert->runModal();
    // The weak reference lasts only while the modal loop runs, so close can dismiss only an alert
    // still on screen.
    _shownAlert.reset();
    return answer;
}

void MVPMovieDocument::tellOfMissingFiles()
{
    // A reference movie whose media file was moved or removed opens black or silent: the person is told
    // why, once, in a sheet (nothing waits on it: a script that opened the movie has its answer).
    if (_toldOfMissingFiles || !_movie || _movie->missingFiles().empty())
        return;
    auto window = movieWindow();
    // Without a visible window free of sheets, nothing is marked told, so a later call can still
    // show the sheet.
    if (!window || !window->isVisible() || window->attachedSheet())
        return;
    _toldOfMissingFiles = true;
    std::string files;
    const auto& missing = _movie->missingFiles();
    // Names are joined with commas and a final "and": three files give “a.mov”, “b.mov” and
    // “c.mov”, two give “a.mov” and “b.mov”, and one gives “a.mov”.
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0)
            files += i + 1 == missing.size() ? " and " : ", ";
        files += "\u201c" + missing[i] + "\u201d";
    }
    auto alert
        = HXAlert::alertWithMessageText(HXString::format(HXLocalizedString("mvpMissingMediaFilesMessage"),
                                            std::vector<std::string> { displayName() }),
            {}, {}, {},
            HXString::format(
                HXLocalizedString("mvpMissingMediaFilesInformative"), std::vector<std::string> { files }));
    alert->beginSheetModalForWindow(window, [](long) {});
}

void MVPMovieDocument::monitorMovieLoadState()
{
    if (!_movie)
        return;
    int64_t state = _movie->loadState();
    // Repeated notifications of the same state are ignored.
    if (state == _lastLoadState)
        return;
    _lastLoadState = state;
    // With an opener waiting, the failure goes to its callback and no alert is shown.
    if (state == MVMovieLoadStateError && _loadOutcome) {
        // The opener reports the failure; the document goes without a word.
        hideWindows();
        std::exchange(_loadOutcome, nullptr)(false, _movie->loadError());
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        // The close runs on a later turn of the run loop rather than inside this notification
        // handler.
        HXRunLoop::main().performAfterDelay(this, 0, [weak] {
            if (auto doc = weak.lock())
                doc->close();
        });
        return;
    }
    if (state == MVMovieLoadStateError) {
        // While the network diagnostic sheet is up, the failure is left to it.
        if (_netDiagnosticSheetVisible)
            return;
        std::string informative = _movie->loadError().localizedDescription();
        // The document closes after the alert: its window goes first rather than stand empty behind it.
        hideWindows();
        // The network diagnosis's alert said why already.
        long answer = std::exchange(_loadErrorTold, false)
            ? HXAlertDefaultReturn
            : showAlert(HXLocalizedString("mvpInvalidURLError"), informative, {}, {});
        // Only the default answer closes the document; any other answer leaves it open with its
        // windows hidden.
        if (answer == HXAlertDefaultReturn) {
            std::weak_ptr<MVPMovieDocument> weak
                = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
            HXRunLoop::main().performAfterDelay(this, 0, [weak] {
                if (auto doc = weak.lock())
                    doc->close();
            });
        }
        return;
    }
    // Every state from playable up settles a waiting opener, retitles the window, notes the
    // document as recent and applies the pending settings. States between an error and playable
    // change nothing but _lastLoadState.
    if (state >= MVMovieLoadStatePlayable) {
        if (_loadOutcome)
            std::exchange(_loadOutcome, nullptr)(true, HXError());
        if (auto controller = currentWindowController())
            controller->synchronizeWindowTitleWithDocumentName();
        if (!_isReelspot)
            noteRecentDocument();
        refreshNaturalSize();
        applyStoredMovieSettingsIfPossible();
        applyStartupAttributesIfNeeded();
        scheduleIdleCheck();
        updateAttributes();
    }
}

void MVPMovieDocument::hideWindows()
{
    // Controllers whose window was never loaded are skipped rather than made to load one.
    for (const auto& controller : windowControllers())
        if (controller->isWindowLoaded())
            controller->window()->orderOut();
}

void MVPMovieDocument::windowDidBecomeVisible()
{
    // Reelspot documents, movies not yet playable and documents with nothing pending skip this
    // step; the load-state path applies start-up attributes later.
    if (!needsToApplyStartupAttributes() || _isReelspot || !_movie)
        return;
    if (_movie->loadState() >= MVMovieLoadStatePlayable)
        applyStartupAttributesIfNeeded();
}

void MVPMovieDocument::applyStartupAttributesIfNeeded()
{
    if (needsToApplyStartupAttributes())
        applyStartupAttributes();
}

void MVPMovieDocument::applyStartupAttributes()
{
    // The settings are read (if a new movie asked for it) before they are applied. Clearing the
    // apply flag last makes this a one-time step.
    readStartupAttributesIfNeeded();
    applyMovieStartupAttributes();
    setNeedsToApplyStartupAttributes(false);
}

void MVPMovieDocument::readStartupAttributesIfNeeded()
{
    if (!needsToReadStartupAttributes())
        return;
    readMovieStartupAttributes();
    setNeedsToReadStartupAttributes(false);
}

void MVPMovieDocument::readMovieStartupAttributes()
{
    // The defaults are reset first, so a movie without these items neither plays nor enters full
    // screen. _closeWhenDone and _quitWhenDone are not reset and keep their earlier values when
    // their items are absent.
    _autoPlay = false;
    _goFullScreen = false;
    _persistentFullscreenSettings = {};
    if (!_movie)
        return;
    const MVMovie& movie = *_movie;
    // The ignore preference blocks auto-play entirely. Otherwise the auto-play preference outranks
    // the movie's own item, whose first byte decides.
    if (!preferenceIsOn("ZantrelScriptPreferenceIgnoreAutoPlay")) {
        if (preferenceIsOn("GeneralPreferenceAutoPlayMoviesWhenOpened"))
            _autoPlay = true;
        else if (auto play = userDataItem(movie, "play"))
            _autoPlay = firstByte(*play) != 0;
    }
    // Needs 8 bytes: bytes 0–1 are a signed size, byte 6 the slide-show flag and byte 7
    // auto-present. Bytes 2–5 are not read.
    if (auto ptv = userDataItem(movie, "ptv "); ptv && ptv->size() >= 8) {
        _persistentFullscreenSettings.size = int64_t(bigEndian16(*ptv, 0));
        _persistentFullscreenSettings.slideShowMode = (*ptv)[6] != 0;
        _persistentFullscreenSettings.autoPresent = (*ptv)[7] != 0;
        // The recorded auto-present flag is kept as it is, but entering full screen also requires
        // that the ignore preference is off.
        if ((*ptv)[7] != 0 && !preferenceIsOn("ZantrelScriptPreferenceIgnoreAutoPresent"))
            _goFullScreen = true;
    }
    if (auto ptvc = userDataItem(movie, "ptvc"); ptvc && ptvc->size() >= 6) {
        // Each component is an unsigned 16-bit value scaled to 0–1: FFFF gives 1.0 and 8000 about
        // 0.5. The cast undoes the signed read.
        auto component = [&](size_t offset) { return uint16_t(bigEndian16(*ptvc, offset)) / 65535.0; };
        _persistentFullscreenSettings.color
            = HXColor::colorWithCalibratedRed(component(0), component(2), component(4), 1.0);
    }
    // Needs 12 bytes: the display number is in bytes 0–3 and a screen index in bytes 8–11. The
    // number is tried first, then the index if it is in range; a negative index is ignored.
    if (auto ptvd = userDataItem(movie, "ptvd"); ptvd && ptvd->size() >= 12) {
        // Both words are read big-endian, like every other number the player keeps in a movie.
        uint32_t displayNumber = bigEndian32(*ptvd, 0);
        auto index = int32_t(bigEndian32(*ptvd, 8));
        auto screens = HXScreen::screens();
        if (auto screen = HXScreen::screenWithNumber(displayNumber))
            _persistentFullscreenSettings.screen = *screen;
        else if (index >= 0 && size_t(index) < screens.size())
            _persistentFullscreenSettings.screen = screens[size_t(index)];
    }
    if (auto ptva = userDataItem(movie, "ptva"); ptva && !ptva->empty())
        _persistentFullscreenSettings.captureAllDisplays = firstByte(*ptva) != 0;
    if (auto ptvs = userDataItem(movie, "ptvs"); ptvs && !ptvs->empty())
        _persistentFullscreenSettings.changeResolution = firstByte(*ptvs) != 0;
    if (auto aclo = userDataItem(movie, "aclo"); aclo && !aclo->empty())
        _closeWhenDone = firstByte(*aclo) != 0;
    if (auto aqui = userDataItem(movie, "aqui"); aqui && !aqui->empty())
        _quitWhenDone = firstByte(*aqui) != 0;
    // Records the movie's own auto-close and auto-quit values at read time, so closeWhenDone and
    // quitWhenDone can tell when they later change.
    _closeWhenDoneSetting = MVMovieAutoCloseWhenDone(movie);
    _quitWhenDoneSetting = MVMovieAutoQuitWhenDone(movie);
    _hadPersistentFullscreenSettings = !_persistentFullscreenSettings.empty();
}

void MVPMovieDocument::applyMovieStartupAttributes()
{
    if (!_movie)
        return;
    // Full screen, only for a movie with video, takes the place of auto-play here.
    if (_goFullScreen && _movie->hasVideo()) {
        enterFullScreenWithSettings(_persistentFullscreenSettings);
        return;
    }
    if (_autoPlay)
        _movie->play();
}

HXPropertyList MVPMovieDocument::persistentFullscreenSettingForKey(const std::string& key) const
{
    return _persistentFullscreenSettings.valueForKey(key);
}

void MVPMovieDocument::setPersistentFullscreenSetting(const HXPropertyList& value, const std::string& key)
{
    _persistentFullscreenSettings.setValueForKey(value, key);
}

// ---- Playback followers ----

void MVPMovieDocument::movieRateChanged(const HXNotification& notification)
{
    bool playing = false;
    auto it = notification.userInfo().find(MVMovieRateDidChangeNotificationParameter);
    if (it != notification.userInfo().end()) {
        double rate = it->second.realValue();
        // A rate that is not a number counts as playing. When the notification carries no rate,
        // the movie is asked directly.
        playing = rate != 0 || std::isnan(rate);
    } else {
        playing = _movie && _movie->isPlaying();
    }
    // The playback profile starts at a play and ends at the following stop.
    if (envSet("MVPLAYERPLAYBACKPROFILE"))
        MVPProfilingHooks::playerPlaybackTest(*this, notification);
    // Any streaming status is cleared whenever the rate changes.
    _streamingStatusCode = 0;
    _streamingStatusMessage.clear();
    updatePlaybackAttributesTimer();
    // The timer is created or kept while playing and dropped once playback stops.
    if (!playing)
        invalidateAttributeTimer();
}

void MVPMovieDocument::invalidateAttributeTimer()
{
    if (_attributeTimer)
        _attributeTimer->invalidate();
    _attributeTimer.reset();
}

void MVPMovieDocument::updatePlaybackAttributesTimer()
{
    // A stopped movie gets one update and no timer.
    if (!_movie || _movie->rate() == 0) {
        updateDynamicAttributes();
        return;
    }
    if (!_attributeTimer) {
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        // One repeating one-second timer at most, scheduled in the common modes so it also fires
        // while the run loop runs in another mode.
        _attributeTimer = HXTimer::scheduledTimer(1.0, true,
            [weak](HXTimer&) {
                if (auto doc = weak.lock())
                    doc->updateDynamicAttributes();
            },
            { HXRunLoopCommonModes });
    }
    updateDynamicAttributes();
}

void MVPMovieDocument::statusStringPosted(const HXNotification& notification)
{
    const auto& info = notification.userInfo();
    auto value = [&info](const char* key) {
        auto it = info.find(key);
        return it == info.end() ? HXPropertyList() : it->second;
    };
    int64_t flags = value(MVMovieStatusFlagsNotificationParameter).integerValue();
    std::string text = value(MVMovieStatusStringNotificationParameter).stringValue();
    long code = long(value(MVMovieStatusCodeNotificationParameter).integerValue());
    // With flag 4 set, the status is ignored unless flag 8 is also set, and code 5 is ignored too.
    // A non-zero code is stored with its text; code 0 stores the text only while the movie plays
    // and otherwise leaves the status as it was.
    if (flags & 4) {
        if (!(flags & 8) || code == 5)
            return;
        if (code != 0) {
            _streamingStatusCode = code;
            _streamingStatusMessage = text;
        } else if (_movie && _movie->isPlaying()) {
            _streamingStatusCode = 0;
            _streamingStatusMessage = text;
        }
        return;
    }
    if (flags & 16) {
        std::string message;
        message.reserve(50);
        // With flag 8 the code leads the text: flags 24, code 3 and text "x" give "3: x", while
        // flags 16 alone give "x".
        if (flags & 8) {
            message += std::to_string(code);
            if (!text.empty())
                message += ": ";
        }
        message += text;
        _streamingStatusMessage = message;
        _streamingStatusCode = 0;
        return;
    }
    _streamingStatusMessage = text;
    _streamingStatusCode = 0;
}

bool MVPMovieDocument::closeWhenDone() const
{
    // If the movie's own value has changed since it was recorded, that new value wins: recorded
    // false and now true gives true. Otherwise the document's flag decides.
    if (_movie && MVMovieAutoCloseWhenDone(*_movie) != _closeWhenDoneSetting)
        return !_closeWhenDoneSetting;
    return _closeWhenDone;
}

void MVPMovieDocument::setCloseWhenDone(bool flag)
{
    _closeWhenDone = flag;
    // Records the movie's current value, so the flag set here holds until the movie's own value
    // changes again.
    _closeWhenDoneSetting = _movie && MVMovieAutoCloseWhenDone(*_movie);
}

bool MVPMovieDocument::quitWhenDone() const
{
    if (_movie && MVMovieAutoQuitWhenDone(*_movie) != _quitWhenDoneSetting)
        return !_quitWhenDoneSetting;
    return _quitWhenDone;
}

void MVPMovieDocument::setQuitWhenDone(bool flag)
{
    _quitWhenDone = flag;
    _quitWhenDoneSetting = _movie && MVMovieAutoQuitWhenDone(*_movie);
}

void MVPMovieDocument::movieEnded()
{
    if (closeWhenDone()) {
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        // canCloseDocument settles any unsaved changes first, and the document closes only on a
        // yes.
        canCloseDocument([weak](bool shouldClose) {
            if (auto doc = weak.lock(); doc && shouldClose)
                doc->close();
        });
    }
    if (quitWhenDone()) {
        // The hook is copied now and the quit runs on a later turn. Without a hook, the shared
        // application terminates, if one exists.
        auto terminate = terminateApplication;
        HXRunLoop::main().performAfterDelay(this, 0, [terminate] {
            if (terminate)
                terminate();
            else if (HXApplication::hasSharedApplication())
                HXApplication::sharedApplication()->terminate();
        });
    }
}

void MVPMovieDocument::scheduleIdleCheck()
{
    // Once the window is up and the movie can play in it, its status is looked at (on the next turn of
    // the run loop, when the playback has taken the tracks over): the user hears what of the file cannot
    // be played. A movie still arriving is looked at when it becomes playable; one that fails to load
    // has its own alert.
    if (!_movie || _checkedMovieStatus || _movie->loadState() < MVMovieLoadStatePlayable)
        return;
    auto window = movieWindow();
    if (!window || !window->isVisible())
        return;
    std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
    // The request is registered with this document as its target, so close's cancelPerformRequests
    // removes it if it has not run yet.
    HXRunLoop::main().performAfterDelay(this, "handleIdleEvent", 0, [weak] {
        if (auto doc = weak.lock())
            doc->handleIdleEvent();
    });
}

bool MVPMovieDocument::handleIdleEvent()
{
    if (_checkedMovieStatus || !_movie)
        return false;
    // Marked before the alert is shown, so a second idle event during or after the alert does
    // nothing.
    _checkedMovieStatus = true;
    HXError status = _movie->status();
    // A successful open that skipped streams becomes an unsupported-import error whose text lists
    // each warning on its own line.
    if (status.code() == 0 && !_movie->openWarnings().empty()) {
        // Streams the movie opened without: say which and why.
        std::string text = "Some of the movie\u2019s streams cannot be played:";
        for (const auto& warning : _movie->openWarnings())
            text += "\n" + warning;
        status = HXError::withDescription(HXOSStatusErrorDomain, MVStatusUnsupportedImport, text);
    }
    if (status.code() == 0)
        return false;
    HXError error = MVPMovieErrorWithCode(MVPMovieErrorMightExperiencePlaybackProblems, _movie, status);
    auto alert = MVPAlert::alertWithError(error);
    // "Continue" is the default button and "Close" the alternate; only the alternate closes, on a
    // later turn.
    long answer = showAlert(alert->messageText(), alert->informativeText(), HXLocalizedString("continue"),
        HXLocalizedString("close"));
    if (answer == HXAlertAlternateReturn) {
        std::weak_ptr<MVPMovieDocument> weak = std::static_pointer_cast<MVPMovieDocument>(shared_from_this());
        HXRunLoop::main().performAfterDelay(this, 0, [weak] {
            if (auto doc = weak.lock())
                doc->close();
        });
    }
    // Every path returns false.
    return false;
}

void MVPMovieDocument::suspend()
{
    // A second suspend before the resume keeps what the first one saw.
    if (!_movie || _suspended)
        return;
    _suspended = true;
    // For a movie playing at rate 1 and not muted, the rate goes to 0 and the program mutes it;
    // resume unmutes it and restores rate 1. A movie the person had muted is left muted and is not
    // unmuted on resume.
    _savedRate = _movie->rate();
    _savedMuted = _movie->isMuted();
    if (_savedRate != 0)
        _movie->setRate(0);
    // The program's mute, not the person's: a save meanwhile does not keep it.
    if (!_savedMuted)
        MVPProgramMutes::mute(_movie);
}

void MVPMovieDocument::resume()
{
    if (!_movie || !_suspended)
        return;
    _suspended = false;
    // Only a mute this document's suspend added is undone.
    if (!_savedMuted)
        MVPProgramMutes::unmute(_movie);
    if (_savedRate != 0)
        _movie->setRate(_savedRate);
}

void MVPMovieDocument::systemWillSleep()
{
    if (_movie)
        _movie->stop();
}

void MVPMovieDocument::docTimeModeDidChange(const HXNotification& notification)
{
    const auto& info = notification.userInfo();
    auto movieIt = info.find(MVPLCDTimeModeMovieKey);
    // Only notifications for this movie count; their movie value must equal timeModeMovieValue of
    // the installed movie.
    if (!_movie || movieIt == info.end()
        || movieIt->second.integerValue() != timeModeMovieValue(_movie.get()))
        return;
    auto modeIt = info.find(MVPLCDTimeModeKey);
    int64_t mode = modeIt == info.end() ? 0 : modeIt->second.integerValue();
    // Mode 1 turns time code off. Modes 2–4 turn it on only if the movie has tracks of the "tmcd"
    // media type. Any other mode, including a missing one (read as 0), leaves the setting
    // unchanged.
    if (mode == 1)
        _timeModeTC = false;
    else if (mode >= 2 && mode <= 4)
        _timeModeTC = !_movie->tracksOfMediaType(MVFourCC("tmcd")).empty();
    updateDynamicAttributes();
}
