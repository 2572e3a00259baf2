/*
 * Keeps the registry of document types and the list of open documents, and drives making, opening
 * and closing them. Opening a URL first looks for a document already holding it, then takes the
 * type from the file's extension, has that type's factory make a document that reads the file, and
 * registers it and notes it as recent before making windows. Closing is asynchronous: each
 * document's canCloseDocument answers a continuation, and closeNext chains those answers one
 * document at a time, stopping at the first refusal. The shared controller lives in one
 * function-local slot, which setSharedDocumentController replaces.
 */
#include "platform/winkit/document_controller.h"

#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/save_panel.h"
#include "platform/winkit/window.h"
#include "platform/winkit/window_controller.h"

#include <algorithm>
#include <cctype>

namespace {

// A function-local static, so the slot exists on first use; sharedDocumentController fills it
// lazily, so a subclass has to be installed before any caller reaches that.
std::shared_ptr<HXDocumentController>& sharedSlot()
{
    static std::shared_ptr<HXDocumentController> controller;
    return controller;
}

// Each byte goes through unsigned char because std::tolower requires a value representable as
// unsigned char.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

HXDocumentController::HXDocumentController()
{
    // "newDocument:" opens an untitled document of the default type; any failure is shown as a
    // modal alert through presentError.
    setActionHandler("newDocument:", [this](HXObject*) {
        HXError error;
        if (!openUntitledDocumentAndDisplay(true, &error))
            presentError(error);
    });
    setActionHandler("clearRecentDocuments:", [this](HXObject* sender) { clearRecentDocuments(sender); });
}

HXDocumentController::~HXDocumentController() = default;

std::shared_ptr<HXDocumentController> HXDocumentController::sharedDocumentController()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<HXDocumentController>();
    return slot;
}

void HXDocumentController::setSharedDocumentController(std::shared_ptr<HXDocumentController> controller)
{
    sharedSlot() = std::move(controller);
}

bool HXDocumentController::hasSharedDocumentController() { return sharedSlot() != nullptr; }

// Types

void HXDocumentController::registerDocumentType(HXDocumentType type)
{
    // Extensions are stored lower case and typeFromFileExtension lowers its argument too, so "MOV"
    // registered and "Mov" looked up both become "mov" and match.
    for (auto& e : type.extensions)
        e = lower(e);
    // Registering a name again replaces the earlier type rather than adding a second; the
    // replacement moves to the end of the list, which can change which type the first-match
    // searches below find.
    std::erase_if(_types, [&](const HXDocumentType& t) { return t.name == type.name; });
    _types.push_back(std::move(type));
}

std::string HXDocumentController::defaultType() const
{
    // The first type with role "Editor" wins even when others were registered before it; with
    // none, the first registered type; with no types, "", which makes makeUntitledDocumentOfType
    // fail.
    for (auto& t : _types) {
        if (t.role == "Editor")
            return t.name;
    }
    return _types.empty() ? std::string() : _types.front().name;
}

std::string HXDocumentController::typeFromFileExtension(const std::string& extension) const
{
    std::string ext = lower(extension);
    // When two types share an extension, the one earlier in the list wins.
    for (auto& t : _types) {
        if (std::find(t.extensions.begin(), t.extensions.end(), ext) != t.extensions.end())
            return t.name;
    }
    return {};
}

std::string HXDocumentController::typeForContentsOfURL(const HXURL& url, HXError* error) const
{
    // The type comes from the extension alone, without reading the file; with no match the result
    // is "", which openDocumentWithContentsOfURL treats as failure.
    std::string type = typeFromFileExtension(url.pathExtension());
    if (type.empty() && error)
        *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileReadCorruptFileError,
            "The document \u201c" + url.lastPathComponent() + "\u201d could not be opened: files of this type are not supported.");
    return type;
}

bool HXDocumentController::hasFactoryForType(const std::string& type) const
{
    return std::any_of(_types.begin(), _types.end(), [&](const HXDocumentType& t) { return t.name == type && t.factory; });
}

std::vector<std::string> HXDocumentController::fileExtensionsFromType(const std::string& type) const
{
    for (auto& t : _types) {
        if (t.name == type)
            return t.extensions;
    }
    return {};
}

// Documents

std::vector<std::shared_ptr<HXDocument>> HXDocumentController::orderedDocuments() const
{
    // Documents with windows come first, in the application's window order; a document with
    // several windows is listed once, at its frontmost one. Documents with no window follow in the
    // order they were added.
    std::vector<std::shared_ptr<HXDocument>> ordered;
    if (HXApplication::hasSharedApplication()) {
        for (auto& w : HXApplication::sharedApplication()->orderedWindows()) {
            auto doc = documentForWindow(*w);
            if (doc && std::find(ordered.begin(), ordered.end(), doc) == ordered.end())
                ordered.push_back(doc);
        }
    }
    for (auto& doc : _documents) {
        if (std::find(ordered.begin(), ordered.end(), doc) == ordered.end())
            ordered.push_back(doc);
    }
    return ordered;
}

std::shared_ptr<HXDocument> HXDocumentController::currentDocument() const
{
    if (!HXApplication::hasSharedApplication())
        return nullptr;
    auto main = HXApplication::sharedApplication()->mainWindow();
    return main ? documentForWindow(*main) : nullptr;
}

std::string HXDocumentController::currentDirectory() const
{
    auto& files = HXFileManager::defaultManager();
    // An untitled document (empty fileName) or a folder that no longer exists falls through to the
    // last panel folder.
    if (auto current = currentDocument(); current && !current->fileName().empty()) {
        std::string folder = HXString::stringByDeletingLastPathComponent(current->fileName());
        if (files.isDirectoryAtPath(folder))
            return folder;
    }
    return lastPanelDirectory();
}

std::string HXDocumentController::lastPanelDirectory()
{
    std::string last = HXUserDefaults::standardUserDefaults().objectForKey(HXNavLastRootDirectoryKey).stringValue();
    if (!last.empty() && HXFileManager::defaultManager().isDirectoryAtPath(last))
        return last;
    return HXHomeDirectory();
}

void HXDocumentController::addDocument(const std::shared_ptr<HXDocument>& document)
{
    // Null and already listed documents are ignored, so adding twice keeps one entry.
    if (document && std::find(_documents.begin(), _documents.end(), document) == _documents.end())
        _documents.push_back(document);
}

void HXDocumentController::removeDocument(const std::shared_ptr<HXDocument>& document) { std::erase(_documents, document); }

std::shared_ptr<HXDocument> HXDocumentController::documentForURL(const HXURL& url) const
{
    // An empty URL matches nothing, so untitled documents, whose fileURL is empty, are never
    // returned here.
    if (url.isEmpty())
        return nullptr;
    for (auto& doc : _documents) {
        if (!doc->fileURL().isEmpty() && doc->fileURL() == url)
            return doc;
    }
    return nullptr;
}

std::shared_ptr<HXDocument> HXDocumentController::documentForWindow(const HXWindow& window) const
{
    auto controller = window.windowController();
    if (!controller)
        return nullptr;
    auto doc = controller->document();
    // A window whose controller still points at a document no longer in the list (closed and
    // removed) counts as having none.
    return doc && std::find(_documents.begin(), _documents.end(), doc) != _documents.end() ? doc : nullptr;
}

bool HXDocumentController::hasEditedDocuments() const
{
    return std::any_of(_documents.begin(), _documents.end(), [](const auto& d) { return d->isDocumentEdited(); });
}

// Making and opening

std::shared_ptr<HXDocument> HXDocumentController::makeUntitledDocumentOfType(const std::string& type, HXError* error)
{
    // The counter rises only when a factory actually makes a document, and numbers are never
    // reused: after "Untitled 1" and "Untitled 2", closing 2 and making another gives 3.
    for (auto& t : _types) {
        if (t.name == type && t.factory) {
            auto doc = t.factory();
            if (doc) {
                doc->setFileType(type);
                doc->setUntitledNumber(++_untitledCount);
                return doc;
            }
        }
    }
    if (error)
        *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileReadUnknownError,
            "No document could be created of type \u201c" + type + "\u201d.");
    return nullptr;
}

std::shared_ptr<HXDocument> HXDocumentController::makeDocumentWithContentsOfURL(const HXURL& url,
    const std::string& type, HXError* error)
{
    // Only the first type with this name and a factory is tried; a null from the factory ends the
    // search with the generic error. A failed read returns null with the error readFromURL set,
    // and fileURL and type are set only after a successful read.
    for (auto& t : _types) {
        if (t.name != type || !t.factory)
            continue;
        auto doc = t.factory();
        if (!doc)
            break;
        if (!doc->readFromURL(url, type, error))
            return nullptr;
        doc->setFileURL(url);
        doc->setFileType(type);
        return doc;
    }
    if (error)
        *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileReadUnknownError,
            "The document \u201c" + url.lastPathComponent() + "\u201d could not be opened.");
    return nullptr;
}

std::shared_ptr<HXDocument> HXDocumentController::openDocumentWithContentsOfURL(const HXURL& url, bool display,
    HXError* error)
{
    // The check comes before the type lookup, so an open file is never read twice, and a reopen
    // adds no recent entry.
    if (auto existing = documentForURL(url)) {
        if (display)
            existing->showWindows();
        return existing;
    }
    std::string type = typeForContentsOfURL(url, error);
    if (type.empty())
        return nullptr;
    auto doc = makeDocumentWithContentsOfURL(url, type, error);
    if (!doc)
        return nullptr;
    // With shouldCreateUI false the document is still registered and noted as recent, but has no
    // windows.
    addDocument(doc);
    noteNewRecentDocumentURL(url);
    if (shouldCreateUI()) {
        doc->makeWindowControllers();
        if (display)
            doc->showWindows();
    }
    return doc;
}

std::shared_ptr<HXDocument> HXDocumentController::openUntitledDocumentAndDisplay(bool display, HXError* error)
{
    auto doc = makeUntitledDocumentOfType(defaultType(), error);
    if (!doc)
        return nullptr;
    addDocument(doc);
    if (shouldCreateUI()) {
        doc->makeWindowControllers();
        if (display)
            doc->showWindows();
    }
    return doc;
}

// Closing

void HXDocumentController::closeAllDocuments(std::function<void(bool)> completion)
{
    // The list is taken once, front first; documents opened while the questions are up are not
    // asked.
    closeNext(orderedDocuments(), std::move(completion));
}

void HXDocumentController::closeNext(std::vector<std::shared_ptr<HXDocument>> pending, std::function<void(bool)> completion)
{
    // An empty list answers true, so with no documents the continuation runs at once. A refusal
    // ends with false: documents already closed stay closed, later ones stay open.
    if (pending.empty()) {
        completion(true);
        return;
    }
    auto doc = pending.front();
    pending.erase(pending.begin());
    // The continuation holds the controller so it outlives a sheet that answers later;
    // shared_from_this needs the controller to be owned by a shared_ptr, as the shared slot does.
    auto self = std::static_pointer_cast<HXDocumentController>(shared_from_this());
    doc->canCloseDocument([self, doc, pending, completion](bool shouldClose) {
        if (!shouldClose) {
            completion(false);
            return;
        }
        doc->close();
        self->closeNext(pending, completion);
    });
}

namespace {

// Asks `pending` in turn whether the quit goes on, up to the first No.
void askWhetherToQuitInTurn(
    std::vector<std::shared_ptr<HXDocument>> pending, std::function<void(bool)> completion)
{
    // Same chaining as closeNext, but nothing is closed here.
    if (pending.empty()) {
        completion(true);
        return;
    }
    auto doc = pending.front();
    pending.erase(pending.begin());
    doc->askWhetherToQuit([pending, completion](bool quit) {
        if (!quit) {
            completion(false);
            return;
        }
        askWhetherToQuitInTurn(pending, completion);
    });
}

} // namespace

void HXDocumentController::reviewUnsavedDocuments(std::function<void(bool)> completion)
{
    // With nothing edited the quit goes on without asking anyone; no document is closed here.
    if (!hasEditedDocuments()) {
        completion(true);
        return;
    }
    // Only the edited ones need asking; the others close with the program.
    std::vector<std::shared_ptr<HXDocument>> edited;
    for (auto& doc : orderedDocuments()) {
        if (doc->isDocumentEdited())
            edited.push_back(doc);
    }
    // stable_partition keeps front-to-back order within each group and moves the documents asked
    // last to the end: edited [A, B(last), C] becomes [A, C, B], and askFirst is [B].
    auto last = std::stable_partition(
        edited.begin(), edited.end(), [](const auto& doc) { return !doc->isAskedLastOnQuit(); });
    // Those asked last say first whether the quit goes on (a No leaves every document open); the review
    // and the closing follow.
    std::vector<std::shared_ptr<HXDocument>> askFirst(last, edited.end());
    auto self = std::static_pointer_cast<HXDocumentController>(shared_from_this());
    // closeNext runs only after every last-asked document agreed, so one No leaves all documents
    // open; it then reaches the last-asked ones at the end of the list.
    askWhetherToQuitInTurn(askFirst, [self, edited, completion](bool quit) {
        if (!quit) {
            completion(false);
            return;
        }
        self->closeNext(edited, completion);
    });
}

// Recent documents

void HXDocumentController::noteNewRecentDocument(const std::shared_ptr<HXDocument>& document)
{
    // A document without a URL string (untitled) is not noted.
    if (document && !document->fileURL().absoluteString().empty())
        noteNewRecentDocumentURL(document->fileURL());
}

void HXDocumentController::noteNewRecentDocumentURL(const HXURL& url)
{
    // Removing before inserting keeps each URL once and moves a reopened one to the front; past 10
    // entries the oldest are dropped.
    std::erase(_recent, url);
    _recent.insert(_recent.begin(), url);
    if (_recent.size() > maximumRecentDocumentCount())
        _recent.resize(maximumRecentDocumentCount());
}

void HXDocumentController::clearRecentDocuments(HXObject*) { _recent.clear(); }

bool HXDocumentController::presentError(const HXError& error)
{
    // runModal blocks until the alert is dismissed; false, because nothing was recovered.
    HXAlert::alertWithError(error)->runModal();
    return false;
}
