// The open routes of the application delegate: files, URLs and data references to documents.
#include "app/application_delegate.h"

#include "core/preferences.h"
#include "document/composition_document.h"
#include "document/movie_document.h"
#include "core/movie_error.h"
#include "platform/basekit/strings.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/streaming/url_probe.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// Takes the text after the last dot of the file name only, so a dot in a folder name never counts.
// For example, /a/b.c/clip.MOV gives MOV and archive.tar.gz gives gz, while .hidden and README
// both give an empty string.
std::string extensionOf(const std::string& path)
{
    auto name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// Compares byte by byte with std::tolower, so only single-byte letters fold: MOV equals mov.
// Strings of different length are unequal at once, and each byte goes in as unsigned char, the
// range std::tolower accepts.
bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Equal text is enough. Otherwise both paths are made weakly canonical, which resolves . and ..
// and the symlinks of the parts that exist, so /m/./a.mov matches /m/a.mov. An error on either
// side counts as different.
bool samePath(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ec1, ec2;
    auto ca = std::filesystem::weakly_canonical(a, ec1);
    auto cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

std::shared_ptr<HXDocumentController> controller()
{
    return HXDocumentController::sharedDocumentController();
}

HXURL withoutFragment(const HXURL& url)
{
    if (url.fragment().empty())
        return url;
    std::string text = url.absoluteString();
    auto hash = text.find('#');
    if (hash != std::string::npos)
        text.erase(hash);
    auto stripped = HXURL::URLWithString(text);
    return stripped ? *stripped : url;
}

} // namespace

// Files

bool MVPApplicationDelegate::applicationOpenFiles(HXApplication&, const std::vector<std::string>& items)
{
    // The preference decides whether the files open in new players. The result is always true,
    // because failures reach the user through reportOpenError instead.
    openItems(items,
        MVPPreferences::preferences().preference(kGeneralPreferenceOpenMoviesInNewPlayers).boolValue());
    return true;
}

void MVPApplicationDelegate::openItems(const std::vector<std::string>& items, bool openInNewPlayer)
{
    std::vector<std::string> paths;
    std::vector<HXURL> urls;
    for (auto& item : items) {
        auto url = item.find("://") != std::string::npos ? HXURL::URLWithString(item) : std::nullopt;
        if (url && url->isFileURL()) {
            paths.push_back(url->path());
        } else if (url && !url->scheme().empty()) {
            urls.push_back(*url);
        } else {
            // Paths from a command line are relative to the folder the program was started in.
            std::error_code ec;
            auto absolute = std::filesystem::absolute(item, ec);
            // If making it absolute fails, the item is kept as given. Otherwise clip.mov, started
            // from /home/u, becomes /home/u/clip.mov with . and .. steps removed lexically.
            paths.push_back(ec ? item : absolute.lexically_normal().string());
        }
    }
    // All paths go in one openFiles call before any location, so only the first path of a request
    // can take over the current player's movie. Each location is then opened on its own.
    if (!paths.empty())
        openFiles(paths, openInNewPlayer);
    for (auto& url : urls)
        openLocation(url, openInNewPlayer);
}

bool MVPApplicationDelegate::applicationOpenFile(HXApplication& app, const std::string& path)
{
    return applicationOpenFiles(app, { path });
}

void MVPApplicationDelegate::openFile(const std::string& path, bool openInNewPlayer)
{
    openFiles({ path }, openInNewPlayer);
}

void MVPApplicationDelegate::openFiles(const std::vector<std::string>& paths, bool openInNewPlayer)
{
    // Files open in the given order. Movies are idled after every attempt, failed ones included,
    // before the error check stops the loop, so the files before a failure stay open.
    for (size_t i = 0; i < paths.size(); ++i) {
        HXError error;
        bool ok = openOnePath(paths[i], i, openInNewPlayer, &error);
        if (_environment.idleAllMovies)
            _environment.idleAllMovies();
        if (!ok) {
            // The rest of the request is not opened.
            reportOpenError(error);
            return;
        }
    }
}

// Tries, in order: an export session, a composition, replacing the current player's movie, opening
// through the document controller, and a last try as a movie of any type. error must point at an
// HXError, since failures write to it directly.
bool MVPApplicationDelegate::openOnePath(
    const std::string& path, size_t index, bool openInNewPlayer, HXError* error)
{
    auto current = currentMovieDocumentExcludingContentGuide();
    std::string extension = extensionOf(path);

    // The extension test ignores case, so Job.EXPORTSESSION is taken as an export session too.
    if (equalsIgnoringCase(extension, "exportSession")) {
        // A saved export job, not a document. Only a readable dictionary is queued.
        HXError readError;
        auto params = HXPropertyList::readFromFile(path, &readError);
        if (!params || !params->isDictionary()) {
            // A file that parses but is not a dictionary gets an error naming it; a file that did
            // not parse keeps the reader's own error.
            if (params)
                readError = HXError::withDescription(HXBaseKitErrorDomain, HXPropertyListReadCorruptError,
                    "The export session \u201c" + std::filesystem::path(path).filename().string()
                        + "\u201d holds no job description.");
            *error = readError;
            return false;
        }
        // Without a queueExportSession hook the job is dropped, and the path still counts as
        // opened.
        if (_environment.queueExportSession)
            _environment.queueExportSession(*params);
        return true;
    }

    // A composition gets a document of its own; it never replaces a player's movie.
    if (documentClassForURL(HXURL::fileURLWithPath(path)) == DocumentClass::Composition) {
        if (createVitrelDocumentWithFile(path))
            return true;
        *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileReadCorruptFileError,
            "The composition \u201c" + std::filesystem::path(path).filename().string() + "\u201d could not be read.");
        return false;
    }

    // Only the first path of a request may replace the current movie, and only when no new player
    // is asked for. Opening three files thus replaces one movie and sends the other two through
    // the document controller.
    if (index == 0 && !openInNewPlayer && current && current->canReplaceMovieNow()) {
        // The player asks first when its movie is edited, and keeps it when the new one cannot be read.
        current->replaceWithFile(path);
        return true;
    }

    auto ctl = controller();
    if (ctl->openDocumentWithContentsOfURL(HXURL::fileURLWithPath(path), true, error))
        return true;
    // A file of a type we know failed for a reason of its own; any other file gets one more try as a movie.
    if (!ctl->typeFromFileExtension(extension).empty())
        return false;
    // The last try ignores the file's type and asks the controller for a document of
    // MVPAnythingDocumentType. Windows are made and shown only when the controller says it creates
    // UI.
    auto doc
        = ctl->makeDocumentWithContentsOfURL(HXURL::fileURLWithPath(path), MVPAnythingDocumentType, error);
    if (!doc)
        return false;
    ctl->addDocument(doc);
    if (ctl->shouldCreateUI()) {
        doc->makeWindowControllers();
        doc->showWindows();
    }
    return true;
}

// Locations

void MVPApplicationDelegate::openLocation(const HXURL& url, bool openInNewPlayer)
{
    openLocation(url, openInNewPlayer, nullptr);
}

void MVPApplicationDelegate::openLocation(const HXURL& url, bool openInNewPlayer, LocationOpened done)
{
    // An empty URL is ignored without calling done.
    if (url.isEmpty())
        return;
    // Told to `done` when there is one, else to the user.
    auto tell = [done](MVPApplicationDelegate& delegate, bool opened, const HXError& error) {
        if (done)
            done(opened, error);
        else if (!opened)
            delegate.reportOpenError(error);
    };
    // When no probe is needed, or the URL is already open (urlExists then brings its players
    // forward), the document is made at once.
    if (!MVMovie::urlNeedsProbe(url) || urlExists(url)) {
        bool opened = createDocumentWithURL(url, openInNewPlayer);
        // awaitLoad may take over only when there is a done. It then calls done once the movie
        // plays or fails, and nothing more is said here.
        if (opened && done && awaitLoad(url, done))
            return;
        tell(*this, opened, opened ? HXError() : urlRefusal(url));
        return;
    }
    // The server is asked on a thread of the probe's; the window goes on answering meanwhile.
    std::weak_ptr<MVPApplicationDelegate> weak
        = std::static_pointer_cast<MVPApplicationDelegate>(shared_from_this());
    // The completion finds its probe (to let it go) through this; it holds no probe alive.
    auto self = std::make_shared<std::weak_ptr<MVURLProbe>>();
    auto probe = MVURLProbe::start(url.absoluteString(), kURLProbeTimeout,
        [weak, self, url, openInNewPlayer, tell, done](const MVURLProbe::Result& result) {
            // Once the delegate is gone nothing is told, and done is never called.
            auto delegate = weak.lock();
            if (!delegate)
                return;
            // Drops this request's probe from _locationProbes, which holds each running probe
            // alive until its completion gets here.
            std::erase_if(delegate->_locationProbes, [&](const auto& p) { return p == self->lock(); });
            if (!result.plays()) {
                HXError error = result.error;
                // The probe's error gains the URL under HXURLErrorKey, so the report can name the
                // location.
                error.userInfo()[HXURLErrorKey] = url.absoluteString();
                tell(*delegate, false, error);
                return;
            }
            bool opened = delegate->createDocumentWithURL(url, openInNewPlayer);
            if (opened && done && delegate->awaitLoad(url, done))
                return;
            tell(*delegate, opened, opened ? HXError() : delegate->urlRefusal(url));
        });
    *self = probe;
    _locationProbes.push_back(probe);
}

// Returns true when it hands done to a document to call later, and false when the caller must
// answer itself.
bool MVPApplicationDelegate::awaitLoad(const HXURL& url, const LocationOpened& done)
{
    // The movie of that location that is still on its way (a stream connects, a file is fetched): the
    // location counts as opened only once it plays, and the reason why not is told otherwise.
    auto tell = [done, url](bool playable, const HXError& error) {
        if (playable) {
            done(true, HXError());
            return;
        }
        HXError reason = error;
        // A reason that already names its URL keeps it; only a missing key is filled with the
        // requested URL.
        if (reason.userInfo().find(HXURLErrorKey) == reason.userInfo().end())
            reason.userInfo()[HXURLErrorKey] = url.absoluteString();
        done(false, reason);
    };
    for (const auto& doc : movieDocuments()) {
        // A player's replacement movie, which takes the player's place only once it plays.
        if (auto incoming = doc->replacementMovie()) {
            auto incomingURL = incoming->URL();
            if (incomingURL && incomingURL->absoluteString() == url.absoluteString()) {
                doc->setReplacementOutcomeHandler(tell);
                return true;
            }
        }
        auto movie = doc->movie();
        // Only movies still loading count. No movie, a load error, or a state at or past playable
        // is passed over.
        if (!movie || movie->loadState() == MVMovieLoadStateError
            || movie->loadState() >= MVMovieLoadStatePlayable)
            continue;
        auto movieURL = movie->URL();
        if (!movieURL || movieURL->absoluteString() != url.absoluteString())
            continue;
        // Someone else waits for it already: this request is answered as opened at once.
        if (doc->hasLoadOutcomeHandler())
            return false;
        doc->setLoadOutcomeHandler(tell);
        return true;
    }
    return false;
}

HXError MVPApplicationDelegate::urlRefusal(const HXURL& url)
{
    std::string reason;
    if (MVMovie::canInitWithURL(url, &reason) || reason.empty())
        reason = "Nothing at " + url.absoluteString() + " can be opened.";
    HXError error = HXError::withDescription(HXOSStatusErrorDomain, -2102, reason);
    // The refused URL goes under HXURLErrorKey, as the probe's errors do.
    error.userInfo()[HXURLErrorKey] = url.absoluteString();
    return error;
}

void MVPApplicationDelegate::reportURLRefusal(const HXURL& url)
{
    reportOpenError(urlRefusal(url));
}

void MVPApplicationDelegate::reportOpenError(const HXError& error)
{
    // A script learns of the failure in its reply; nobody is there to read an alert.
    if (MVPFailCurrentScriptCommand(error))
        return;
    // The error is wrapped as a could-not-open-movie error with no subject, carrying the original
    // error. It is then shown only if presentOpenError is set.
    HXError wrapped
        = MVPMovieErrorWithCode(MVPMovieErrorCouldNotOpenMovie, std::optional<MVPMovieErrorSubject>(), error);
    if (_environment.presentOpenError)
        _environment.presentOpenError(wrapped);
}

// Movie documents

bool MVPApplicationDelegate::createMovieDocumentWithFile(const std::string& path, bool openInNewPlayer)
{
    return createMovieDocumentWithFile(path, openInNewPlayer, false);
}

bool MVPApplicationDelegate::createMovieDocumentWithFile(
    const std::string& path, bool openInNewPlayer, bool isReelspot)
{
    if (path.empty())
        return false;
    // A file already playing counts as opened, without a new player and without bringing the
    // existing one forward.
    if (fileExists(path))
        return true;
    auto current = currentMovieDocumentExcludingContentGuide();
    // A reelspot document never replaces a movie. Others replace only when not told to open a new
    // player and when the current player can replace now.
    if (!openInNewPlayer && !isReelspot && current && current->canReplaceMovieNow()) {
        current->replaceWithFile(path);
        return true;
    }
    auto doc
        = MVPMovieDocument::documentWithContentsOfFile(path, MVPAnythingDocumentType, isReelspot, nullptr);
    return doc && initializeDocument(doc);
}

bool MVPApplicationDelegate::isFeaturedMovieURL(const HXURL& url)
{
    return equalsIgnoringCase(url.host(), MVPFeaturedMovieServerHost);
}

bool MVPApplicationDelegate::createMovieDocumentWithURL(const HXURL& url, bool openInNewPlayer)
{
    // A URL is reelspot when its host equals MVPFeaturedMovieServerHost, with letters compared
    // without case.
    return createMovieDocumentWithURL(url, openInNewPlayer, isFeaturedMovieURL(url));
}

bool MVPApplicationDelegate::createMovieDocumentWithURL(
    const HXURL& url, bool openInNewPlayer, bool isReelspot)
{
    if (url.isEmpty())
        return false;
    // Already open counts as opened; urlExists has brought its players forward.
    if (urlExists(url))
        return true;
    auto current = currentMovieDocumentExcludingContentGuide();
    if (!openInNewPlayer && !isReelspot && current && current->canReplaceMovieNow()) {
        current->replaceWithURL(url);
        return true;
    }
    auto doc = MVPMovieDocument::documentWithContentsOfURL(url, MVPAnythingDocumentType, isReelspot, nullptr);
    return doc && initializeDocument(doc);
}

bool MVPApplicationDelegate::createMovieDocumentWithDataRef(
    const MVDataReference& dataRef, bool openInNewPlayer)
{
    return createMovieDocumentWithDataRef(dataRef, openInNewPlayer, false);
}

bool MVPApplicationDelegate::createMovieDocumentWithDataRef(
    const MVDataReference& dataRef, bool openInNewPlayer, bool isReelspot)
{
    if (dataRef.isNone())
        return false;
    if (dataRefExists(dataRef))
        return true;
    auto current = currentMovieDocumentExcludingContentGuide();
    if (!openInNewPlayer && !isReelspot && current && current->canReplaceMovieNow()) {
        current->replaceWithDataReference(dataRef);
        return true;
    }
    // Here isReelspot only decides about replacing; the new document is made from the reference
    // alone.
    auto doc = MVPMovieDocument::movieDocumentWithDataReference(dataRef, nullptr);
    return doc && initializeDocument(doc);
}

// Choosing the class

MVPApplicationDelegate::DocumentClass MVPApplicationDelegate::documentClassForURL(const HXURL& url) const
{
    // The class follows from a type. For file URLs the controller reads the contents, and when
    // that yields nothing the path extension is used. A composition type gives Composition, any
    // type the controller has a factory for gives Movie, and everything else gives None. A file
    // with no known type is never asked of the media layer.
    auto ctl = controller();
    std::string type;
    if (url.isFileURL())
        type = ctl->typeForContentsOfURL(url, nullptr);
    if (type.empty())
        type = ctl->typeFromFileExtension(
            HXURL::URLWithString(url.relativeString()).value_or(url).pathExtension());
    // A network location whose name says nothing ("rtsp://host/live", "http://host/stream") is asked
    // of the media layer, which knows the protocols it plays.
    if (type.empty() && !url.isFileURL() && MVMovie::canInitWithURL(url))
        return DocumentClass::Movie;
    if (type.empty())
        return DocumentClass::None;
    if (type == MVPVitrelCompositionDocumentType)
        return DocumentClass::Composition;
    return ctl->hasFactoryForType(type) ? DocumentClass::Movie : DocumentClass::None;
}

bool MVPApplicationDelegate::createDocumentWithFile(const std::string& path, bool openInNewPlayer)
{
    switch (documentClassForURL(HXURL::fileURLWithPath(path))) {
    case DocumentClass::Movie:
        return createMovieDocumentWithFile(path, openInNewPlayer);
    case DocumentClass::Composition:
        return createVitrelDocumentWithFile(path);
    default:
        return false;
    }
}

bool MVPApplicationDelegate::createDocumentWithURL(const HXURL& url, bool openInNewPlayer)
{
    switch (documentClassForURL(url)) {
    case DocumentClass::Movie:
        return createMovieDocumentWithURL(url, openInNewPlayer);
    case DocumentClass::Composition:
        return createVitrelDocumentWithURL(url);
    default:
        return false;
    }
}

bool MVPApplicationDelegate::createDocumentWithDataRef(const MVDataReference& dataRef, bool openInNewPlayer)
{
    auto url = dataRef.referenceURL();
    // A reference with no URL cannot be classed and opens nothing.
    if (!url)
        return false;
    // A reference whose kind is unknown is not taken for a composition.
    switch (documentClassForURL(*url)) {
    case DocumentClass::Movie:
        return createMovieDocumentWithDataRef(dataRef, openInNewPlayer);
    case DocumentClass::Composition:
        return createVitrelDocumentWithDataRef(dataRef);
    default:
        return false;
    }
}

// Composition documents

bool MVPApplicationDelegate::createVitrelDocumentWithDataRef(const MVDataReference& dataRef)
{
    auto url = dataRef.referenceURL();
    return url && createVitrelDocumentWithURL(*url);
}

namespace {

// An open composition document showing `url` (compared as files when both are files).
std::shared_ptr<HXDocument> openCompositionDocument(HXDocumentController& controller, const HXURL& url)
{
    for (const auto& doc : controller.documents()) {
        // Only composition documents are matched; movie documents showing the same file are
        // skipped.
        if (!std::dynamic_pointer_cast<MVPVitrelCompDocument>(doc))
            continue;
        if (url.isFileURL() && !doc->fileName().empty()) {
            std::error_code ec;
            // std::filesystem::equivalent matches the same file under different paths. An error,
            // such as a path that no longer exists, is no match, and the search goes on.
            if (std::filesystem::equivalent(doc->fileName(), url.path(), ec))
                return doc;
        } else if (!doc->fileURL().isEmpty() && doc->fileURL().absoluteString() == url.absoluteString()) {
            return doc;
        }
    }
    return nullptr;
}

}  // namespace

bool MVPApplicationDelegate::createVitrelDocumentWithFile(const std::string& path)
{
    if (path.empty())
        return false;
    // An open composition is brought forward instead of opened twice, and is not noted again among
    // recent documents.
    if (auto open = openCompositionDocument(*controller(), HXURL::fileURLWithPath(path))) {
        open->showWindows();
        return true;
    }
    auto doc = MVPVitrelCompDocument::documentWithContentsOfFile(path, MVPAnythingDocumentType, nullptr);
    if (!doc || !initializeDocument(doc))
        return false;
    controller()->noteNewRecentDocument(doc);
    return true;
}

bool MVPApplicationDelegate::createVitrelDocumentWithURL(const HXURL& url)
{
    if (url.isEmpty())
        return false;
    // File URLs take the file route, so they are matched by file identity rather than by text.
    if (url.isFileURL())
        return createVitrelDocumentWithFile(url.path());
    if (auto open = openCompositionDocument(*controller(), url)) {
        open->showWindows();
        return true;
    }
    auto doc = MVPVitrelCompDocument::documentWithContentsOfURL(url, MVPAnythingDocumentType, nullptr);
    if (!doc || !initializeDocument(doc))
        return false;
    controller()->noteNewRecentDocument(doc);
    return true;
}

// Registers the document with the controller before making and showing its windows; the result is
// always true.
bool MVPApplicationDelegate::initializeDocument(const std::shared_ptr<HXDocument>& document)
{
    controller()->addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    return true;
}

// Already open

bool MVPApplicationDelegate::fileExists(const std::string& path) const
{
    for (auto& doc : movieDocuments()) {
        // Documents without a movie, or whose movie has no file name, never match; the others are
        // compared with samePath.
        if (doc->movie() && !doc->movie()->fileName().empty() && samePath(doc->movie()->fileName(), path))
            return true;
    }
    return false;
}

bool MVPApplicationDelegate::dataRefExists(const MVDataReference& dataRef) const
{
    for (auto& doc : movieDocuments()) {
        if (doc->movie() && doc->movie()->initialDataReference() == dataRef)
            return true;
    }
    return false;
}

bool MVPApplicationDelegate::urlExists(const HXURL& url) const
{
    HXURL wanted = withoutFragment(url);
    bool found = false;
    for (auto& doc : movieDocuments()) {
        auto movieURL = doc->movie() ? doc->movie()->URL() : std::nullopt;
        if (movieURL && *movieURL == wanted) {
            doc->showWindows();
            found = true;
        }
    }
    return found;
}

// The current player

std::shared_ptr<MVPMovieDocument> MVPApplicationDelegate::currentMovieDocumentExcludingContentGuide() const
{
    // Prefers the current document when it is a movie document that is not reelspot; otherwise it
    // takes the first non-reelspot movie document. With no current document at all, the result is
    // null even when movie documents are open.
    auto ctl = controller();
    auto current = ctl->currentDocument();
    if (!current)
        return nullptr;
    if (auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(current);
        movieDoc && !movieDoc->isReelspot())
        return movieDoc;
    for (auto& doc : movieDocuments()) {
        if (!doc->isReelspot())
            return doc;
    }
    return nullptr;
}
