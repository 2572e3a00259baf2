/*
 * Extends the document controller with the player's rules for opening, recent items and favorites.
 * A location either replaces the movie of the front player, brings an already open document
 * forward, or opens in a new document. The recent-items list is read lazily from user defaults
 * into _recentDocuments, written back after every change, and shown in a submenu. That submenu is
 * rebuilt only after menuNeedsUpdate has first built it. The favorites, subtitles and language
 * submenus also get this controller as their delegate and are refreshed each time one of them is
 * about to show.
 */
#include "app/document_controller.h"

#include "app/application_delegate.h"
#include "app/favorites_controller.h"
#include "core/preferences.h"
#include "core/movie_error.h"
#include "document/composition_document.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/user_defaults.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/open_panel.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

const HXSelector kOpenRecentDocument("openRecentDocument:");
const HXSelector kClearRecentDocuments("clearRecentDocuments:");
// Both favorite selectors lead to the same handler.
const HXSelector kOpenFavoriteDocumentProxy("openFavoriteDocumentProxy:");
const HXSelector kOpenFavoriteDocument("openFavoriteDocument:");

std::string lowercase(std::string text)
{
    // Characters go through unsigned char so that bytes above 127 do not give std::tolower a
    // negative value.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool preferenceOpensNewPlayers()
{
    return MVPPreferences::preferences().preference(kGeneralPreferenceOpenMoviesInNewPlayers).boolValue();
}

std::shared_ptr<MVPMovieDocument> currentPlayer()
{
    auto delegate = MVPApplicationDelegate::sharedDelegate();
    // Null when there is no shared delegate; the content guide never counts as the player.
    return delegate ? delegate->currentMovieDocumentExcludingContentGuide() : nullptr;
}

// The current player when its movie can be replaced now; what comes otherwise opens in a new player.
std::shared_ptr<MVPMovieDocument> replaceablePlayer()
{
    auto player = currentPlayer();
    return player && player->canReplaceMovieNow() ? player : nullptr;
}

// The entry a menu item stands for (its represented object).
const MVPRecentDocuments::Entry* entryOfSender(HXObject* sender)
{
    auto* item = dynamic_cast<HXMenuItem*>(sender);
    if (!item)
        return nullptr;
    // The pointer form of any_cast gives null when the represented object holds some other type.
    // The result points into the item's storage and is valid only while the item lives.
    return std::any_cast<MVPRecentDocuments::Entry>(&item->representedObject());
}

// Keeps screen updates off for the life of one open, so its windows appear together.
class ScreenUpdatesDisabled {
public:
    // Without a shared application it does nothing, so code running without one can still use it.
    ScreenUpdatesDisabled()
        : _app(HXApplication::hasSharedApplication() ? HXApplication::sharedApplication() : nullptr)
    {
        if (_app)
            _app->disableScreenUpdates();
    }
    ~ScreenUpdatesDisabled()
    {
        if (_app)
            _app->enableScreenUpdates();
    }
    // Copying is deleted so each disable is matched by exactly one enable.
    ScreenUpdatesDisabled(const ScreenUpdatesDisabled&) = delete;
    ScreenUpdatesDisabled& operator=(const ScreenUpdatesDisabled&) = delete;

private:
    std::shared_ptr<HXApplication> _app;
};

} // namespace

MVPMovieDocumentController::MVPMovieDocumentController()
{
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Only an unset folder is seeded, so the folder the user last browsed is kept.
    if (defaults.stringForKey(HXNavLastRootDirectoryKey).empty())
        defaults.setString(
            (std::filesystem::path(HXHomeDirectory()) / "Movies").string(), HXNavLastRootDirectoryKey);

    setActionHandler(kOpenRecentDocument, [this](HXObject* sender) { openRecentDocument(sender); });
    setActionHandler(kClearRecentDocuments, [this](HXObject* sender) { clearRecentDocuments(sender); });
    setActionHandler(kOpenFavoriteDocumentProxy, [this](HXObject* sender) { openFavoriteDocument(sender); });
    setActionHandler(kOpenFavoriteDocument, [this](HXObject* sender) { openFavoriteDocument(sender); });

    // A lowered limit trims the list at once, whether or not a menu has been opened yet.
    _preferencesObserver = HXNotificationCenter::defaultCenter().addObserver(this,
        kPreferenceChangedNotification, nullptr, [this](const HXNotification& n) { preferencesChanged(n); });

    // The default presenter; because callers test it before use, it can be replaced or cleared.
    presentOpenError = [](const HXError& error) { HXAlert::alertWithError(error)->runModal(); };
}

MVPMovieDocumentController::~MVPMovieDocumentController()
{
    HXNotificationCenter::defaultCenter().removeObserver(_preferencesObserver);
}

std::shared_ptr<MVPMovieDocumentController> MVPMovieDocumentController::sharedController()
{
    // Null when there is no shared controller or it is some other controller class.
    if (!hasSharedDocumentController())
        return nullptr;
    return std::dynamic_pointer_cast<MVPMovieDocumentController>(sharedDocumentController());
}

// Types

const std::vector<std::string>& MVPMovieDocumentController::movieFileTypes()
{
    // What the media layer reads, by extension: its own list, so that whatever opens also reopens.
    return MVMovie::movieFileTypes();
}

std::string MVPMovieDocumentController::typeFromFileExtension(const std::string& extension) const
{
    // The base controller's answer wins. An empty extension never falls through to the movie list.
    std::string type = HXDocumentController::typeFromFileExtension(extension);
    if (!type.empty() || extension.empty())
        return type;
    auto& types = movieFileTypes();
    // The extension is lowered before the search, so list entries must be lower case: "MOV" then
    // matches "mov".
    return std::find(types.begin(), types.end(), lowercase(extension)) != types.end()
        ? MVPAnythingDocumentType
        : std::string();
}

// The open panel

void MVPMovieDocumentController::setupOpenPanel(HXOpenPanel& panel) const
{
    panel.setAllowsMultipleSelection(true);
    panel.setCanChooseDirectories(false);
    panel.setCanChooseFiles(true);
    panel.setTreatsFilePackagesAsDirectories(false);
    auto current = currentDocument();
    auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(current);
    // The panel starts in the folder of the front document's file, except for the content guide or
    // a document that has no file yet.
    if (current && !(movieDoc && movieDoc->isReelspot()) && !current->fileName().empty()) {
        auto folder = std::filesystem::path(current->fileName()).parent_path();
        if (!folder.empty())
            panel.setDirectory(folder.string());
    }
}

std::optional<std::vector<std::string>> MVPMovieDocumentController::fileNamesFromRunningOpenPanel()
{
    auto panel = HXOpenPanel::openPanel();
    setupOpenPanel(*panel);
    // Null when the user cancels; otherwise the chosen paths, possibly several.
    if (panel->runModalForTypes({}) != HXModalResponseOK)
        return std::nullopt;
    return panel->filenames();
}

// Finding documents

std::shared_ptr<MVPMovieDocument> MVPMovieDocumentController::documentForDataReference(
    const MVDataReference& reference) const
{
    // Matches on the reference the movie was opened from, not on where it may have been saved
    // since; the first match wins.
    for (auto& doc : documentsOfClass<MVPMovieDocument>()) {
        if (doc->movie() && doc->movie()->initialDataReference() == reference)
            return doc;
    }
    return nullptr;
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocumentController::openNewMovieDocument(
    const MVDataReference& reference, HXError* error)
{
    auto doc = MVPMovieDocument::movieDocumentWithDataReference(reference, error);
    if (doc)
        showNewDocument(doc);
    return doc;
}

void MVPMovieDocumentController::showNewDocument(const std::shared_ptr<HXDocument>& doc)
{
    addDocument(doc);
    doc->makeWindowControllers();
    // The change count is cleared before the windows show, so the document opens unedited.
    doc->updateChangeCount(HXChangeCleared);
    doc->showWindows();
}

std::shared_ptr<MVPMovieDocument> MVPMovieDocumentController::openDataReference(
    const MVDataReference& reference)
{
    if (reference.isNone())
        return nullptr;
    // With the preference off, a replaceable player takes the reference even if it is already open
    // elsewhere. The open-document check comes only after that.
    if (!preferenceOpensNewPlayers()) {
        if (auto player = replaceablePlayer()) {
            MVPReplaceWithDataReference(player, reference);
            return player;
        }
    }
    if (auto open = documentForDataReference(reference)) {
        open->showWindows();
        return open;
    }
    // Errors are not collected here; a failure just returns null.
    return openNewMovieDocument(reference, nullptr);
}

// Recent items

void MVPMovieDocumentController::noteNewRecentDocument(const std::shared_ptr<HXDocument>& document)
{
    // A composition comes back by its file (or network) location.
    if (auto composition = std::dynamic_pointer_cast<MVPVitrelCompDocument>(document)) {
        HXURL url = composition->fileURL();
        if (url.isEmpty())
            return;
        auto reference = url.isFileURL() ? MVDataReference::dataReferenceWithReferenceToFile(url.path())
                                         : MVDataReference::dataReferenceWithReferenceToURL(url);
        noteNewRecentDocumentWithAttributes(
            MVPRecentDocuments::entryForDataReference(composition->displayName(), reference));
        return;
    }
    auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(document);
    // The content guide and documents without a movie are never remembered.
    if (!movieDoc || movieDoc->isReelspot() || !movieDoc->movie())
        return;
    // A movie that is not playable yet is left out.
    if (movieDoc->movie()->loadState() < MVMovieLoadStatePlayable)
        return;
    const MVDataReference& reference = movieDoc->movie()->initialDataReference();
    if (reference.kind() != MVDataReference::Kind::File && reference.kind() != MVDataReference::Kind::URL)
        return; // a movie made in memory has nothing to come back to
    noteNewRecentDocumentWithAttributes(
        MVPRecentDocuments::entryForDataReference(movieDoc->displayName(), reference));
}

void MVPMovieDocumentController::noteNewRecentDocumentURL(const HXURL& url)
{
    if (url.absoluteString().empty())
        return;
    // The movie document reports itself by its URL: note it with its movie's own reference and name.
    for (auto& doc : documentsOfClass<MVPMovieDocument>()) {
        // File locations are matched against the document's own file; network locations are
        // matched against its movie's URL.
        bool same = url.isFileURL() ? doc->fileURL() == url
                                    : (doc->movie() && doc->movie()->URL() && *doc->movie()->URL() == url);
        if (same) {
            noteNewRecentDocument(doc);
            return;
        }
    }
    if (auto composition = compositionDocumentForURL(url)) {
        noteNewRecentDocument(composition);
        return;
    }
    auto reference = MVDataReference::dataReferenceWithReferenceToURL(url);
    std::string name = url.absoluteString();
    // Names the entry after the last path component: a location ending in /clip.mov gives
    // "clip.mov", and one ending in a slash keeps the whole string.
    auto slash = name.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < name.size())
        name = name.substr(slash + 1);
    noteNewRecentDocumentWithAttributes(MVPRecentDocuments::entryForDataReference(name, reference));
}

size_t MVPMovieDocumentController::recentItemsLimit()
{
    return MVPRecentDocuments::clampedLimit(
        MVPPreferences::preferences().preference(kGeneralPreferenceNumberOfRecentItems).integerValue());
}

void MVPMovieDocumentController::noteNewRecentDocumentWithAttributes(const MVPRecentDocuments::Entry& entry)
{
    // Entries missing required keys are dropped before the list is even loaded.
    if (!MVPRecentDocuments::hasRequiredKeys(entry))
        return;
    readRecentDocumentsIfNecessary();
    // The limit is applied on every addition, so the list never grows past the preference.
    MVPRecentDocuments::addEntry(*_recentDocuments, entry, recentItemsLimit());
    writeRecentDocuments();
    // Before the menu has been built once, only the stored list changes.
    if (_builtRecentDocumentsMenu)
        rebuildRecentDocumentsMenu();
}

void MVPMovieDocumentController::readRecentDocumentsIfNecessary()
{
    // Loaded once; after that, changes made to user defaults elsewhere are not read back.
    if (_recentDocuments)
        return;
    MVPRecentDocuments::List list;
    for (auto& value : HXUserDefaults::standardUserDefaults().arrayForKey(MVPRecentDocumentsUserDefault)) {
        // Anything but an entry (a hand-edited or damaged file) is left out rather than shown.
        if (value.isDictionary())
            list.push_back(value);
    }
    _recentDocuments = std::move(list);
}

void MVPMovieDocumentController::setRecentDocuments(MVPRecentDocuments::List list)
{
    // Replaces the cached list only: nothing is written to user defaults and the menu is not
    // rebuilt.
    _recentDocuments = std::move(list);
}

const MVPRecentDocuments::List& MVPMovieDocumentController::recentDocuments()
{
    readRecentDocumentsIfNecessary();
    return *_recentDocuments;
}

bool MVPMovieDocumentController::recentDocumentsContainsDisplayName(const std::string& name)
{
    // True only when two or more entries carry the name; a single entry gives false.
    return MVPRecentDocuments::countOfEntriesNamed(recentDocuments(), name) > 1;
}

void MVPMovieDocumentController::writeRecentDocuments()
{
    // Must only run once the list is loaded, since it dereferences the cache.
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList(*_recentDocuments), MVPRecentDocumentsUserDefault);
}

void MVPMovieDocumentController::rebuildRecentDocumentsMenu()
{
    // Does nothing until a recent-items submenu has been set.
    auto menu = _recentDocumentsSubMenu;
    if (!menu)
        return;
    menu->removeAllItems();
    const auto& list = recentDocuments();
    for (auto& value : list) {
        const auto& entry = value.dictionaryValue();
        auto item
            = menu->addItemWithTitle(MVPRecentDocuments::menuTitleOfEntry(list, entry), kOpenRecentDocument);
        item->setRepresentedObject(entry);
    }
    // The separator appears only above at least one entry; Clear Menu is always last.
    if (!list.empty())
        menu->addItem(HXMenuItem::separatorItem());
    menu->addItemWithTitle(HXLocalizedString("mvpClearMenu"), kClearRecentDocuments);
}

void MVPMovieDocumentController::openRecentDocument(HXObject* sender)
{
    if (const auto* entry = entryOfSender(sender)) {
        auto copy = *entry; // the menu item goes away when the list is rebuilt
        openRecentEntry(copy);
    }
}

bool MVPMovieDocumentController::opensAsMovie(const MVDataReference& reference) const
{
    auto url = reference.referenceURL();
    if (!url)
        return false;
    // A missing URL or a composition type never opens as a movie.
    std::string type = typeForURL(*url);
    if (type == MVPVitrelCompositionDocumentType)
        return false;
    // Network locations open as movies whatever their name says; the media layer decides what it reads.
    if (!url->isFileURL())
        return true;
    // A file opens only when its type is known and a document factory exists for it.
    return !type.empty() && hasFactoryForType(type);
}

std::string MVPMovieDocumentController::typeForURL(const HXURL& url) const
{
    // Files are typed by their contents; other locations by the extension of their relative
    // string, falling back to the full URL when that string does not parse.
    if (url.isFileURL())
        return typeForContentsOfURL(url, nullptr);
    auto relative = HXURL::URLWithString(url.relativeString());
    return typeFromFileExtension(relative.value_or(url).pathExtension());
}

std::shared_ptr<MVPVitrelCompDocument> MVPMovieDocumentController::compositionDocumentForURL(const HXURL& url) const
{
    // Documents without a file are skipped.
    for (auto& doc : documentsOfClass<MVPVitrelCompDocument>()) {
        HXURL shown = doc->fileURL();
        if (shown.isEmpty())
            continue;
        if (url.isFileURL() && shown.isFileURL()) {
            // Files are compared by filesystem equivalence, so two paths to one file match. The
            // error_code overload makes a missing file a non-match instead of an exception.
            std::error_code ec;
            if (std::filesystem::equivalent(shown.path(), url.path(), ec))
                return doc;
        } else if (shown.absoluteString() == url.absoluteString()) {
            return doc;
        }
    }
    return nullptr;
}

bool MVPMovieDocumentController::openRecentComposition(const HXURL& url)
{
    HXError error;
    auto doc = MVPVitrelCompDocument::documentWithContentsOfURL(url, MVPVitrelCompositionDocumentType, &error);
    if (!doc) {
        // The reported error carries no subject and no underlying error.
        if (presentOpenError)
            presentOpenError(MVPMovieErrorWithCode(
                MVPMovieErrorCouldNotOpenMovie, std::optional<MVPMovieErrorSubject>(), std::nullopt));
        return false;
    }
    showNewDocument(doc);
    return true;
}

void MVPMovieDocumentController::openRecentEntry(const MVPRecentDocuments::Entry& entry)
{
    auto reference = MVPRecentDocuments::dataReferenceOfEntry(entry);
    // A missing reference, or one without a URL, gives no URL; the later branches depend on this.
    auto url = reference ? reference->referenceURL() : std::nullopt;
    // A composition opens as one and never replaces the movie of a player.
    bool composition = url && typeForURL(*url) == MVPVitrelCompositionDocumentType;
    {
        // Screen updates stay off only for this block and come back on before the entry is noted.
        ScreenUpdatesDisabled screenUpdates;
        // Branches run in order: unreadable entry, already open movie, open composition, new
        // composition, replacing an unedited front player, then a new movie document. A reference
        // that fits none of these opens nothing and reports nothing.
        if (!reference) {
            if (presentOpenError)
                presentOpenError(MVPMovieErrorWithCode(
                    MVPMovieErrorCouldNotOpenMovie, std::optional<MVPMovieErrorSubject>(), std::nullopt));
        } else if (auto open = documentForDataReference(*reference)) {
            open->showWindows();
        } else if (auto openComposition = url ? compositionDocumentForURL(*url) : nullptr) {
            openComposition->showWindows();
        } else if (composition) {
            openRecentComposition(*url);
        } else if (auto player = replaceablePlayer();
                   player && !preferenceOpensNewPlayers() && !player->isDocumentEdited()) {
            MVPReplaceWithDataReference(player, *reference);
        } else if (opensAsMovie(*reference)) {
            HXError error;
            if (!openNewMovieDocument(*reference, &error) && presentOpenError)
                presentOpenError(MVPMovieErrorWithCode(
                    MVPMovieErrorCouldNotOpenMovie, std::optional<MVPMovieErrorSubject>(), error));
        }
    }
    // The entry is noted on every path, including failures.
    noteNewRecentDocumentWithAttributes(entry);
}

void MVPMovieDocumentController::clearRecentDocuments(HXObject*)
{
    readRecentDocumentsIfNecessary();
    _recentDocuments->clear();
    // The key is removed rather than set to an empty list.
    HXUserDefaults::standardUserDefaults().removeObjectForKey(MVPRecentDocumentsUserDefault);
    if (_builtRecentDocumentsMenu)
        rebuildRecentDocumentsMenu();
}

void MVPMovieDocumentController::preferencesChanged(const HXNotification& notification)
{
    auto key = notification.userInfo().find(kPreferenceChangedUserInfo);
    // Reacts only to a change of the recent-items limit.
    if (key == notification.userInfo().end()
        || key->second.stringValue() != kGeneralPreferenceNumberOfRecentItems)
        return;
    readRecentDocumentsIfNecessary();
    // Nothing is written or rebuilt unless trimming actually removed entries.
    if (!MVPRecentDocuments::trimToLimit(*_recentDocuments, recentItemsLimit()))
        return;
    writeRecentDocuments();
    if (_builtRecentDocumentsMenu)
        rebuildRecentDocumentsMenu();
}

// Favorites

void MVPMovieDocumentController::rebuildFavoriteDocumentsMenu()
{
    auto menu = _favoriteDocumentsSubMenu;
    if (!menu)
        return;
    auto& favorites = MVPFavoritesController::favoritesController();
    // A separator is added at the end, and then the item just before the last is removed while
    // more than three items remain. Starting from Add, Show, a separator, two favorites and the
    // new separator, this removes the two favorites and the old separator, leaving Add, Show and
    // one separator. A menu with just the two fixed items keeps the separator and removes nothing.
    favorites.readFavoriteDocumentsIfNecessary();
    // The first two items are fixed (Add to Favorites, Show Favorites); then one separator and the list.
    menu->addItem(HXMenuItem::separatorItem());
    while (menu->numberOfItems() > 3)
        menu->removeItemAtIndex(menu->numberOfItems() - 2);
    for (auto& value : favorites.favoriteDocuments()) {
        // Entries that are not dictionaries are skipped, and an entry without a name gets an empty
        // title.
        if (!value.isDictionary())
            continue;
        const auto& entry = value.dictionaryValue();
        auto name = entry.find(MVPFavoriteDocumentNameAttribute);
        auto item = menu->addItemWithTitle(
            name == entry.end() ? std::string() : name->second.stringValue(), kOpenFavoriteDocumentProxy);
        item->setRepresentedObject(entry);
    }
}

void MVPMovieDocumentController::openFavoriteDocument(HXObject* sender)
{
    if (const auto* entry = entryOfSender(sender)) {
        // The entry is copied before opening, as with recent items, since opening may rebuild the
        // menu that owns it.
        auto copy = *entry;
        MVPFavoritesController::favoritesController().openFavoriteDocument(&copy);
    }
}

// Submenus

void MVPMovieDocumentController::setRecentDocumentsSubMenu(const std::shared_ptr<HXMenu>& menu)
{
    _recentDocumentsSubMenu = menu;
    // Needs shared ownership and the HXMenuDelegate base; otherwise the cast gives null.
    if (menu)
        menu->setDelegate(std::dynamic_pointer_cast<HXMenuDelegate>(shared_from_this()));
}

void MVPMovieDocumentController::setFavoriteDocumentsSubMenu(const std::shared_ptr<HXMenu>& menu)
{
    _favoriteDocumentsSubMenu = menu;
    if (menu)
        menu->setDelegate(std::dynamic_pointer_cast<HXMenuDelegate>(shared_from_this()));
}

void MVPMovieDocumentController::setSubtitlesSubMenu(const std::shared_ptr<HXMenu>& menu)
{
    _subtitlesSubMenu = menu;
    if (menu)
        menu->setDelegate(std::dynamic_pointer_cast<HXMenuDelegate>(shared_from_this()));
}

void MVPMovieDocumentController::setChooseLanguageSubMenu(const std::shared_ptr<HXMenu>& menu)
{
    _chooseLanguageSubMenu = menu;
    if (menu)
        menu->setDelegate(std::dynamic_pointer_cast<HXMenuDelegate>(shared_from_this()));
}

void MVPMovieDocumentController::menuNeedsUpdate(HXMenu& menu)
{
    // The first time any delegated submenu opens, the recent list is loaded and its menu built;
    // after that, changes rebuild it directly.
    if (!_builtRecentDocumentsMenu) {
        readRecentDocumentsIfNecessary();
        _builtRecentDocumentsMenu = true;
        rebuildRecentDocumentsMenu();
    }
    // Favorites are rebuilt on every opening of any delegated submenu.
    rebuildFavoriteDocumentsMenu();
    // Both lists' items are validated anew (Clear Menu, say, follows a modal window), whichever opens.
    for (const auto& list : { _favoriteDocumentsSubMenu, _recentDocumentsSubMenu })
        if (list && list->autoenablesItems())
            for (long i = 0; i < list->numberOfItems(); ++i)
                if (auto item = list->itemAtIndex(i); item && !item->isSeparatorItem())
                    item->setEnabled(HXMenu::validateItem(*item));

    // The subtitles and language menus are filled only when a movie document is in front.
    auto document = std::dynamic_pointer_cast<MVPMovieDocument>(currentDocument());
    if (!document)
        return;
    if (&menu == _subtitlesSubMenu.get())
        document->updateSubtitlesMenuItems(menu);
    else if (&menu == _chooseLanguageSubMenu.get())
        document->updateChooseLanguageMenuItems(menu);
}

bool MVPMovieDocumentController::validateMenuItem(HXMenuItem& item)
{
    if (item.action() == kClearRecentDocuments) {
        // Clear Menu stays disabled while a modal window is up, as well as when the list is empty.
        bool modal
            = HXApplication::hasSharedApplication() && HXApplication::sharedApplication()->modalWindow();
        return !recentDocuments().empty() && !modal;
    }
    return HXDocumentController::validateMenuItem(item);
}

// Launch

void MVPMovieDocumentController::autoreopenDocuments(std::optional<bool> featuredMovieFlag)
{
    // Without a flag the content-guide setting is left as it is.
    if (!featuredMovieFlag)
        return;
    if (auto delegate = MVPApplicationDelegate::sharedDelegate())
        delegate->setSuppressReelspot(!*featuredMovieFlag);
}

void MVPMovieDocumentController::autoreopenDocuments(const HXPropertyList::Dictionary& launchEventParameters)
{
    auto flag = launchEventParameters.find(MVPLaunchEventFeaturedMovieKey);
    // A value that is missing or not a boolean counts as no flag at all.
    if (flag == launchEventParameters.end() || !flag->second.isBoolean())
        autoreopenDocuments(std::optional<bool>());
    else
        autoreopenDocuments(std::optional<bool>(flag->second.boolValue()));
}

// Free functions

void MVPMenu::removeItemsInRange(HXMenu& menu, long location, long length)
{
    (void)length; // callers' ranges always run to the last item
    // Removes every item from location onward: with 7 items and location 3, indices 3 to 6 go. A
    // negative location removes nothing.
    if (location < 0)
        return;
    while (menu.numberOfItems() > location)
        menu.removeItemAtIndex(location);
}

void MVPReplaceWithDataReference(
    const std::shared_ptr<MVPMovieDocument>& player, const MVDataReference& reference)
{
    // A null player does nothing.
    if (player)
        player->replaceWithDataReference(reference);
}
