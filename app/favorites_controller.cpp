/*
 * Keeps the favorites list and its panel. The list is read lazily from the user defaults as
 * dictionaries and cached. Every edit (add, insert, delete, move) is written back whole, with a
 * change notification posted. The panel is built on first show: an outline view whose items are
 * row numbers, with this controller as its data source, delegate and request data source. Opening
 * an entry tries the current player, then an open document, then a new document, and ends in an
 * alert. Drags write entries to the pasteboard; a drop from outside adds movie files, and a drop
 * from the list moves entries. One shared instance lives in a static slot until reset.
 */
#include "app/favorites_controller.h"

#include "app/application_delegate.h"
#include "app/document_controller.h"
#include "app/image_and_text_cell.h"
#include "app/open_url_panel.h"
#include "core/preferences.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/font.h"
#include "platform/drawing/image.h"
#include "platform/mvkit/movie.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/table_column.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kFavoritesTable = "Localizable";
constexpr double kListFontSize = 11.0;
// The outline's double action; the constructor maps it to doubleClickedItem and showPanel sets it
// on the outline.
const HXSelector kDoubleClickedItem("doubleClickedItem:");

// A function-local static; null means no controller exists yet, which lets hasFavoritesController
// answer without making one.
std::unique_ptr<std::shared_ptr<MVPFavoritesController>>& sharedSlot()
{
    static std::unique_ptr<std::shared_ptr<MVPFavoritesController>> slot;
    return slot;
}

std::string localized(const std::string& key)
{
    return HXLocalizedStringFromTable(key, kFavoritesTable);
}

HXFont listFont()
{
    return HXFont::fontWithName("LucidaGrande", kListFontSize);
}

// An entry without the name attribute gives the empty string.
std::string nameOf(const HXPropertyList::Dictionary& entry)
{
    auto name = entry.find(MVPFavoriteDocumentNameAttribute);
    return name == entry.end() ? std::string() : name->second.stringValue();
}

} // namespace

// The shared controller

MVPFavoritesController& MVPFavoritesController::favoritesController()
{
    // Made with make_shared because awakeFromInterface and showPanel call shared_from_this, which
    // needs a shared owner.
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<std::shared_ptr<MVPFavoritesController>>(
            std::make_shared<MVPFavoritesController>());
    return **slot;
}

bool MVPFavoritesController::hasFavoritesController()
{
    // Lets callers such as saveWindowState skip their work instead of creating a controller as a
    // side effect.
    return sharedSlot() != nullptr;
}

void MVPFavoritesController::resetFavoritesController()
{
    // The next favoritesController call makes a new controller, which reads the list from the
    // defaults again.
    sharedSlot().reset();
}

MVPFavoritesController::MVPFavoritesController()
{
    // Captures this; the handler is what the outline's double action reaches.
    setActionHandler(kDoubleClickedItem, [this](HXObject*) { doubleClickedItem(); });
}

MVPFavoritesController::~MVPFavoritesController()
{
    // Removes the three panel observers that awakeFromInterface registered, then takes a visible
    // panel off screen.
    for (auto token : _panelObservers)
        HXNotificationCenter::defaultCenter().removeObserver(token);
    if (_favoritesPanel && _favoritesPanel->isVisible())
        _favoritesPanel->orderOut();
}

// The list

MVPFavoritesController::List& MVPFavoritesController::favoriteDocuments()
{
    // Returns the cached list by reference; a caller that edits it must call writeFavorites for
    // the change to reach the defaults.
    readFavoriteDocumentsIfNecessary();
    return *_favoriteDocuments;
}

void MVPFavoritesController::readFavoriteDocumentsIfNecessary()
{
    // Read only once per controller; later changes to the defaults are not seen unless
    // setFavoriteDocuments replaces the cache.
    if (_favoriteDocuments)
        return;
    List list;
    for (auto& value : HXUserDefaults::standardUserDefaults().arrayForKey(MVPFavoriteDocumentsUserDefault)) {
        // Values that are not dictionaries are dropped, so every row read from the defaults is an
        // entry.
        if (value.isDictionary())
            list.push_back(value);
    }
    _favoriteDocuments = std::move(list);
}

void MVPFavoritesController::setFavoriteDocuments(List list)
{
    // Replaces the cache only: nothing is written to the defaults and no notification is posted.
    _favoriteDocuments = std::move(list);
}

void MVPFavoritesController::noteNewFavoriteDocumentWithAttributes(const Entry& entry)
{
    // An entry missing the keys MVPRecentDocuments needs is ignored without a message.
    if (!MVPRecentDocuments::hasRequiredKeys(entry))
        return;
    auto& list = favoriteDocuments();
    // Erasing an equal entry first moves a repeat to the end instead of listing it twice. Equality
    // is of the whole dictionary, so the same movie under another name gets a second row.
    std::erase(list, HXPropertyList(entry));
    list.push_back(HXPropertyList(entry));
    writeFavorites();
}

// Example: with [A,B,C], inserting B at 0 finds B, erases it to give [A,C], sets the index to 2
// and ends with [A,C,B]. A new D at 1 gives [A,D,B,C], and an index of -1 or 9 appends.
void MVPFavoritesController::insertNewFavoriteDocumentWithAttributes(const Entry& entry, long index)
{
    if (!MVPRecentDocuments::hasRequiredKeys(entry))
        return;
    auto& list = favoriteDocuments();
    HXPropertyList value(entry);
    // An entry already listed goes to the end, wherever it was put; a new one goes where it was put.
    if (auto existing = std::find(list.begin(), list.end(), value); existing != list.end()) {
        list.erase(existing);
        index = long(list.size());
    }
    if (index < 0 || index > long(list.size()))
        index = long(list.size());
    list.insert(list.begin() + index, value);
    writeFavorites();
}

// The entry keeps the name, the reference's raw bytes as data, and its type as a four-character
// string.
MVPFavoritesController::Entry MVPFavoritesController::entryForMovie(
    const std::string& name, const MVDataReference& reference)
{
    return Entry {
        { MVPFavoriteDocumentNameAttribute, HXPropertyList(name) },
        { MVPFavoriteDocumentDataRefAttribute, HXPropertyList(HXData(reference.dataReference())) },
        { MVPFavoriteDocumentDataRefTypeAttribute,
            HXPropertyList(MVStringForOSType(reference.dataReferenceType())) },
    };
}

// Uses the movie's initial data reference, where it was opened from. Documents without a loaded
// movie, and references that are neither files nor URLs, add nothing.
void MVPFavoritesController::addFavoriteDocument(const std::shared_ptr<HXDocument>& document)
{
    auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(document);
    if (!movieDoc || !movieDoc->movie())
        return;
    const auto& movie = movieDoc->movie();
    const auto& reference = movie->initialDataReference();
    if (reference.kind() != MVDataReference::Kind::File && reference.kind() != MVDataReference::Kind::URL)
        return; // a movie made in memory has no place to come back to
    noteNewFavoriteDocumentWithAttributes(entryForMovie(movie->displayName(), reference));
    reloadFavorites();
}

void MVPFavoritesController::writeFavorites()
{
    // Writes the entire list under the favorites key and posts MVPFavoritesDidChange with this
    // controller as the object.
    HXUserDefaults::standardUserDefaults().setObject(
        HXPropertyList(favoriteDocuments()), MVPFavoriteDocumentsUserDefault);
    HXNotificationCenter::defaultCenter().postNotification(HXNotification(MVPFavoritesDidChange, this));
}

void MVPFavoritesController::reloadFavorites()
{
    // Does nothing until loadPanel has made the outline.
    if (_favoritesOutlineView)
        _favoritesOutlineView->reloadData();
}

// The text of the location column. The entry's name stands in when it has no readable reference or
// URL; a file shows its path.
std::string MVPFavoritesController::locationOfEntry(const Entry& entry)
{
    auto reference = MVPRecentDocuments::dataReferenceOfEntry(entry);
    auto url = reference ? reference->referenceURL() : std::nullopt;
    if (!url)
        return nameOf(entry);
    if (url->isFileURL())
        return url->path();
    // Shown on screen: without the user name and password, as the Open URL history keeps addresses (the
    // entry itself keeps them, to open the movie).
    return OpenURLPanel::historyStringForURLString(url->absoluteString());
}

// Tried in order: an unedited current player (not the content guide) loads the reference unless
// new players are preferred; else an open movie document with the same initial reference comes
// forward; else a new document opens. Every failure, including an unreadable reference, ends in
// the alert.
void MVPFavoritesController::openFavoriteDocument(const Entry* entry)
{
    if (!entry)
        return;
    auto reference = MVPRecentDocuments::dataReferenceOfEntry(*entry);
    if (reference) {
        bool newPlayers
            = MVPPreferences::preferences().preference(kGeneralPreferenceOpenMoviesInNewPlayers).boolValue();
        auto delegate = MVPApplicationDelegate::sharedDelegate();
        auto player = delegate ? delegate->currentMovieDocumentExcludingContentGuide() : nullptr;
        // An edited player is never replaced here; it falls through to the search and a new
        // document.
        if (!newPlayers && player && !player->isDocumentEdited()) {
            MVPReplaceWithDataReference(player, *reference);
            return;
        }
        auto controller = HXDocumentController::sharedDocumentController();
        for (auto& doc : controller->documents()) {
            auto movieDoc = std::dynamic_pointer_cast<MVPMovieDocument>(doc);
            if (movieDoc && movieDoc->movie() && movieDoc->movie()->initialDataReference() == *reference) {
                movieDoc->showWindows();
                return;
            }
        }
        if (auto doc = MVPMovieDocument::movieDocumentWithDataReference(*reference, nullptr)) {
            controller->addDocument(doc);
            doc->makeWindowControllers();
            // A freshly read document starts with no pending changes, so closing it right away
            // asks nothing.
            doc->updateChangeCount(HXChangeCleared);
            doc->showWindows();
            return;
        }
    }
    // The entry stays: the file may come back (a disk not mounted, a server away).
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText(localized("fileNotFound"));
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle(localized("mvpCancel"));
    // Both buttons only dismiss the alert; its result is not used.
    alert->runModal();
}

// One name is quoted in the question; two or more get a general message. Both end with the
// can't-be-undone line.
std::string MVPFavoritesController::deleteConfirmationMessage(const std::vector<std::string>& names)
{
    if (names.size() == 1)
        return localized("deleteConfirmation") + " \"" + names.front() + "\" " + localized("questionMark")
            + "\n\n" + localized("undoneMessage");
    return localized("deleteMultipleConfirmation") + " \n" + localized("undoneMessage");
}

// Selection and requests

const MVPFavoritesController::Entry* MVPFavoritesController::entryAtRow(long row) const
{
    // Null when the list was never read (this does not read it), when the row is out of range, or
    // when the value is not a dictionary. The pointer goes into the cache, so any edit of the list
    // invalidates it.
    if (!_favoriteDocuments || row < 0 || row >= long(_favoriteDocuments->size()))
        return nullptr;
    const auto& value = (*_favoriteDocuments)[size_t(row)];
    return value.isDictionary() ? &value.dictionaryValue() : nullptr;
}

// Copies of the entries at the selected rows; empty before the panel exists.
std::vector<MVPFavoritesController::Entry> MVPFavoritesController::allSelectedItems() const
{
    std::vector<Entry> entries;
    if (!_favoritesOutlineView)
        return entries;
    for (long row : _favoritesOutlineView->selectedRowIndexes()) {
        if (const auto* entry = entryAtRow(row))
            entries.push_back(*entry);
    }
    return entries;
}

void MVPFavoritesController::doubleClickedItem()
{
    // Opening may replace the list's entries' documents; work on copies.
    for (auto& entry : allSelectedItems())
        openFavoriteDocument(&entry);
}

// Rows the outline asks to open are handled as a double-click is: entries are copied first, then
// each is opened. Always reports the request as handled.
std::optional<bool> MVPFavoritesController::mvOutlineViewOpenObjectsAtRows(
    MVOutlineView&, const HXIndexSet& rows)
{
    std::vector<Entry> entries;
    for (long row : rows) {
        if (const auto* entry = entryAtRow(row))
            entries.push_back(*entry);
    }
    for (auto& entry : entries)
        openFavoriteDocument(&entry);
    return true;
}

// Rows out of range are skipped. Example: rows {1,3} of [A,B,C,D] erase D, then B, leaving [A,C].
// The selection is cleared before the reload so no old row index stays selected on a different
// entry.
void MVPFavoritesController::deleteRows(const HXIndexSet& rows)
{
    auto& list = favoriteDocuments();
    // From the last row up, so the earlier rows keep their places.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row >= 0 && *row < long(list.size()))
            list.erase(list.begin() + *row);
    }
    if (_favoritesOutlineView)
        _favoritesOutlineView->deselectAll();
    reloadFavorites();
    writeFavorites();
}

std::optional<bool> MVPFavoritesController::mvOutlineViewDeleteObjectsAtRows(
    MVOutlineView&, const HXIndexSet& rows)
{
    deleteRows(rows);
    return true;
}

// Without confirmation this deletes at once. With it, false is returned and nothing changes when
// no row holds an entry or when Cancel is chosen; only the first button deletes.
std::optional<bool> MVPFavoritesController::mvOutlineViewDeleteObjectsAtRows(
    MVOutlineView& view, const HXIndexSet& rows, bool confirmDialog)
{
    if (!confirmDialog)
        return mvOutlineViewDeleteObjectsAtRows(view, rows);
    std::vector<std::string> names;
    for (long row : rows) {
        if (const auto* entry = entryAtRow(row))
            names.push_back(nameOf(*entry));
    }
    if (names.empty())
        return false;
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText(deleteConfirmationMessage(names));
    alert->addButtonWithTitle("OK");
    alert->addButtonWithTitle(localized("cancelTitle"));
    if (alert->runModal() != HXAlertFirstButtonReturn)
        return false;
    deleteRows(rows);
    return true;
}

// The outline's data source and delegate

long MVPFavoritesController::numberOfChildrenOfItem(HXOutlineView&, const HXOutlineItem& item)
{
    // A null item is the root, holding every entry; a row item has no children, so the outline
    // stays one level deep.
    return item ? 0 : long(favoriteDocuments().size());
}

HXOutlineItem MVPFavoritesController::child(HXOutlineView&, long index, const HXOutlineItem&)
{
    // One level: an item is its row number.
    return std::make_shared<long>(index);
}

bool MVPFavoritesController::isItemExpandable(HXOutlineView&, const HXOutlineItem&)
{
    return false;
}

// The name column shows the entry's name and the url column its location; any other column, or a
// row with no entry, shows nothing.
HXPropertyList MVPFavoritesController::objectValueForTableColumn(
    HXOutlineView&, HXTableColumn* column, const HXOutlineItem& item)
{
    const Entry* entry = item ? entryAtRow(*std::static_pointer_cast<long>(item)) : nullptr;
    if (!entry || !column)
        return {};
    if (column->identifier() == iconColumn)
        return HXPropertyList(nameOf(*entry));
    if (column->identifier() == urlColumn)
        return HXPropertyList(locationOfEntry(*entry));
    return {};
}

// No cell is edited in place, although the name cell is made editable.
bool MVPFavoritesController::shouldEditTableColumn(HXTableView&, HXTableColumn*, long)
{
    return false;
}

// Every cell gets the list font. Only the name column gets an icon: the file icon for file
// references, the URL icon for any other reference, and none without one.
void MVPFavoritesController::willDisplayCell(HXTableView&, HXCell& cell, HXTableColumn* column, long row)
{
    cell.setFont(listFont());
    if (!column || column->identifier() != iconColumn)
        return;
    const Entry* entry = entryAtRow(row);
    auto reference = entry ? MVPRecentDocuments::dataReferenceOfEntry(*entry) : std::nullopt;
    if (!reference) {
        cell.setImage(nullptr);
        return;
    }
    bool file = reference->kind() == MVDataReference::Kind::File;
    cell.setImage(HXImage::imageNamed(file ? "FileIcon.tiff" : "URLIcon.tiff"));
}

// Dragging

bool MVPFavoritesController::writeItems(
    HXOutlineView&, const std::vector<HXOutlineItem>& items, HXPasteboard& pasteboard)
{
    // The copies kept in _draggedNodes let a drop back onto the list find which entries moved.
    // Returns true even when no item maps to an entry.
    std::vector<Entry> entries;
    for (auto& item : items) {
        if (const auto* entry = item ? entryAtRow(*std::static_pointer_cast<long>(item)) : nullptr)
            entries.push_back(*entry);
    }
    _draggedNodes = entries;
    writeEntries(entries, pasteboard);
    return true;
}

// File locations go out as file names, the others as one string. Entries with no URL are skipped,
// and only the types that have content are declared.
void MVPFavoritesController::writeEntries(const std::vector<Entry>& entries, HXPasteboard& pasteboard)
{
    std::vector<std::string> paths;
    std::string urls;
    for (auto& entry : entries) {
        auto reference = MVPRecentDocuments::dataReferenceOfEntry(entry);
        auto url = reference ? reference->referenceURL() : std::nullopt;
        if (!url)
            continue;
        if (url->isFileURL()) {
            paths.push_back(url->path());
        } else {
            // Every location travels, one a line.
            if (!urls.empty())
                urls += "\n";
            urls += url->absoluteString();
        }
    }
    std::vector<std::string> types;
    if (!paths.empty())
        types.push_back(HXFilenamesPboardType);
    if (!urls.empty())
        types.push_back(HXStringPboardType);
    pasteboard.declareTypes(types, nullptr);
    if (!paths.empty())
        pasteboard.setFileNames(paths);
    if (!urls.empty())
        pasteboard.setString(urls, HXStringPboardType);
}

void MVPFavoritesController::pasteboardProvideDataForType(HXPasteboard&, const std::string&)
{
    // Everything is written when the drag starts.
}

// Only drags that carry file names are taken. Link wins over copy: a mask of link and copy gives
// link.
unsigned MVPFavoritesController::draggingEntered(HXDraggingInfo& info)
{
    auto pasteboard = info.draggingPasteboard();
    if (!pasteboard || pasteboard->availableTypeFromArray({ HXFilenamesPboardType }).empty())
        return HXDragOperationNone;
    unsigned mask = info.draggingSourceOperationMask();
    if (mask & HXDragOperationLink)
        return HXDragOperationLink;
    if (mask & HXDragOperationCopy)
        return HXDragOperationCopy;
    return HXDragOperationNone;
}

// Generic is allowed when the list is empty or when the drop falls between rows; a drop onto an
// existing row is refused.
unsigned MVPFavoritesController::validateDrop(
    HXOutlineView&, HXDraggingInfo&, const HXOutlineItem&, long childIndex)
{
    if (favoriteDocuments().empty() || childIndex != HXOutlineViewDropOnItemIndex)
        return HXDragOperationGeneric;
    return HXDragOperationNone;
}

// Always reports success, even when performDropOperation adds or moves nothing.
bool MVPFavoritesController::acceptDrop(
    HXOutlineView&, HXDraggingInfo& info, const HXOutlineItem&, long childIndex)
{
    performDropOperation(info, childIndex);
    return true;
}

void MVPFavoritesController::performDropOperation(HXDraggingInfo& info, long index)
{
    auto pasteboard = info.draggingPasteboard();
    auto* source = info.draggingSource();
    // A drag counts as coming from the list only when its source is this outline view itself.
    bool fromList = source && _favoritesOutlineView
        && source == static_cast<HXDraggingSource*>(_favoritesOutlineView.get());
    bool hasFiles = pasteboard && !pasteboard->availableTypeFromArray({ HXFilenamesPboardType }).empty();

    if (!fromList && hasFiles) {
        // Files from elsewhere are added only when the source offers a link; a copy-only drag adds
        // nothing.
        if (!(info.draggingSourceOperationMask() & HXDragOperationLink))
            return;
        for (auto& path : pasteboard->fileNames()) {
            // Paths the media layer cannot read are left out of the list.
            if (!MVMovie::canInitWithFile(path))
                continue; // not a movie
            // Links lead to the file itself (this system's form of an alias).
            std::error_code ec;
            std::string resolved = path;
            if (std::filesystem::is_symlink(path, ec)) {
                auto target = std::filesystem::canonical(path, ec);
                if (!ec && std::filesystem::is_regular_file(target, ec))
                    resolved = target.string();
            }
            HXError error;
            auto movie = MVMovie::movieWithFile(resolved, &error);
            if (!movie)
                continue;
            // Every file of one drop goes in at the drop index.
            insertNewFavoriteDocumentWithAttributes(
                entryForMovie(movie->displayName(), movie->initialDataReference()), index);
            reloadFavorites();
        }
    } else if (fromList && !_draggedNodes.empty() && index != HXOutlineViewDropOnItemIndex) {
        moveDraggedNodesToIndex(index);
    }
    // Cleared on every path so a later drop never moves entries from an earlier drag.
    _draggedNodes.clear();
}

// Rebuilds the list with the dragged entries in drag order. Entries no longer listed and repeats
// are ignored. Example: [A,B,C,D] with A and C dragged to 3 gives positions [0,2] and insertAt 1,
// so the result is [B,A,C,D] and D still follows the drop point.
void MVPFavoritesController::moveDraggedNodesToIndex(long index)
{
    // A copy, so the positions found stay valid while the new list is assembled.
    const List original = favoriteDocuments();
    index = std::clamp(index, 0L, long(original.size()));
    // Where the dragged entries are now, in drag order.
    std::vector<size_t> positions;
    for (auto& entry : _draggedNodes) {
        auto at = std::find(original.begin(), original.end(), HXPropertyList(entry));
        size_t position = size_t(at - original.begin());
        if (at != original.end()
            && std::find(positions.begin(), positions.end(), position) == positions.end())
            positions.push_back(position);
    }
    _draggedNodes.clear();
    if (positions.empty())
        return;
    // They go back in before what was at the drop index, which moves up by the entries taken from above it.
    long insertAt = index;
    List list;
    List moved;
    for (size_t i = 0; i < original.size(); ++i) {
        if (std::find(positions.begin(), positions.end(), i) == positions.end())
            list.push_back(original[i]);
        else if (long(i) < index)
            --insertAt;
    }
    for (size_t position : positions)
        moved.push_back(original[position]);
    list.insert(list.begin() + insertAt, moved.begin(), moved.end());
    *_favoriteDocuments = std::move(list);
    writeFavorites();
    reloadFavorites();
    // Selects the moved entries in their new rows, insertAt up to one short of insertAt plus their
    // count; rows 1 and 2 in the example.
    if (_favoritesOutlineView) {
        _favoritesOutlineView->deselectAll();
        HXIndexSet rows;
        for (long row = insertAt; row < insertAt + long(moved.size()); ++row)
            rows.insert(row);
        _favoritesOutlineView->selectRowIndexes(rows, false);
    }
}

// The panel

void MVPFavoritesController::loadPanel()
{
    // Built once; later calls keep the existing panel and outline.
    if (_favoritesPanel)
        return;
    HXRect contentRect { { 0, 0 }, { 420, 260 } };
    auto panel = std::make_shared<HXPanel>(
        contentRect, HXTitledWindowMask | HXClosableWindowMask | HXResizableWindowMask | HXUtilityWindowMask);
    auto scroll = std::make_shared<HXScrollView>(contentRect);
    scroll->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    auto outline = std::make_shared<MVOutlineView>(HXRect { { 0, 0 }, contentRect.size });
    auto nameColumn = std::make_shared<HXTableColumn>(iconColumn);
    nameColumn->setWidth(160);
    auto locationColumn = std::make_shared<HXTableColumn>(urlColumn);
    locationColumn->setWidth(240);
    outline->addTableColumn(nameColumn);
    outline->addTableColumn(locationColumn);
    // The name column is the outline column, so any disclosure space goes there;
    // awakeFromInterface sets the indentation to zero.
    outline->setOutlineTableColumn(nameColumn);
    scroll->setDocumentView(outline);
    panel->setContentView(scroll);
    _favoritesPanel = panel;
    _favoritesOutlineView = outline;
    awakeFromInterface();
}

void MVPFavoritesController::awakeFromInterface()
{
    // Valid only because the shared slot owns this controller through a shared_ptr.
    auto self = std::static_pointer_cast<MVPFavoritesController>(shared_from_this());
    auto& outline = *_favoritesOutlineView;
    outline.setIndentationPerLevel(0);
    outline.setDataSource(self);
    outline.setDelegate(self);
    outline.setRequestDataSource(self);
    auto nameCell = std::make_shared<ImageAndTextCell>();
    nameCell->setAlignment(HXLeftTextAlignment);
    nameCell->setEditable(true);
    nameCell->setBezeled(false);
    nameCell->setDrawsBackground(false);
    nameCell->setFont(listFont());
    outline.tableColumnWithIdentifier(iconColumn)->setDataCell(nameCell);
    outline.tableColumnWithIdentifier(iconColumn)->setTitle(localized("iconColumnTitle"));
    outline.tableColumnWithIdentifier(urlColumn)->setTitle(localized("urlColumnTitle"));
    _favoritesPanel->setExcludedFromWindowsMenu(true);
    _favoritesPanel->setTitle(localized("favoritesTitle"));
    // String drags are registered as well, but draggingEntered accepts only drags with file names.
    outline.registerForDraggedTypes({ HXStringPboardType, HXFilenamesPboardType });

    auto& center = HXNotificationCenter::defaultCenter();
    const void* panel = _favoritesPanel.get();
    // Weak captures keep the observers from holding the controller alive; the destructor removes
    // them by token.
    std::weak_ptr<MVPFavoritesController> weak = self;
    auto selected = [weak](const HXNotification& n) {
        if (auto me = weak.lock())
            me->favoritesWindowSelected(n);
    };
    // Both key changes go to favoritesWindowSelected, which tells them apart by notification name.
    _panelObservers.push_back(center.addObserver(this, HXWindowDidBecomeKeyNotification, panel, selected));
    _panelObservers.push_back(center.addObserver(this, HXWindowDidResignKeyNotification, panel, selected));
    _panelObservers.push_back(
        center.addObserver(this, HXWindowWillCloseNotification, panel, [weak](const HXNotification& n) {
            if (auto me = weak.lock())
                me->windowWillClose(n);
        }));
}

void MVPFavoritesController::showPanel()
{
    // On first show the frame saved as a string is restored; an empty string or a zero size
    // centers the panel instead.
    if (!_favoritesPanel) {
        loadPanel();
        std::string saved = HXUserDefaults::standardUserDefaults().stringForKey(MVPFavoritesWindowLocation);
        HXRect frame = saved.empty() ? HXZeroRect : HXRectFromString(saved);
        if (frame.size.width > 0 && frame.size.height > 0)
            _favoritesPanel->setFrame(frame, false);
        else
            _favoritesPanel->center();
    }
    // The target and double action are set again each time the panel is shown, and the list is
    // read before the reload.
    readFavoriteDocumentsIfNecessary();
    _favoritesPanel->makeKeyAndOrderFront();
    _favoritesPanel->makeFirstResponder(_favoritesOutlineView);
    _favoritesOutlineView->setTarget(shared_from_this());
    _favoritesOutlineView->setDoubleAction(kDoubleClickedItem);
    reloadFavorites();
}

void MVPFavoritesController::hidePanel()
{
    // Closing posts the will-close notification, whose observer writes the list.
    if (_favoritesPanel)
        _favoritesPanel->close();
}

bool MVPFavoritesController::isVisible() const
{
    return _favoritesPanel && _favoritesPanel->isVisible();
}

bool MVPFavoritesController::isKey() const
{
    return _favoritesPanel && _favoritesPanel->isKeyWindow();
}

void MVPFavoritesController::saveWindowState()
{
    // Does nothing when no controller or no panel exists, so quitting never builds one just to
    // save it.
    if (!hasFavoritesController())
        return;
    auto panel = favoritesController().favoritesPanel();
    if (!panel)
        return;
    auto& defaults = HXUserDefaults::standardUserDefaults();
    defaults.setString(HXStringFromRect(panel->frame()), MVPFavoritesWindowLocation);
    // Saves the whole frame under one key and its height again under another.
    defaults.setFloat(float(panel->frame().size.height), kFavoritesPanelHeight);
}

void MVPFavoritesController::favoritesWindowSelected(const HXNotification& notification)
{
    if (!HXApplication::hasSharedApplication())
        return;
    auto mainMenu = HXApplication::sharedApplication()->mainMenu();
    if (!mainMenu)
        return;
    // The Edit and View menus are disabled while the panel is key and enabled again when it
    // resigns. They are found by title, and the search stops once both are seen.
    bool becameKey = notification.name() == HXWindowDidBecomeKeyNotification;
    int found = 0;
    for (auto& item : mainMenu->itemArray()) {
        if (item->title() == "Edit" || item->title() == "View") {
            item->setEnabled(!becameKey);
            if (++found == 2)
                break;
        }
    }
}

void MVPFavoritesController::windowWillClose(const HXNotification&)
{
    // Writing posts the change notification again, even when nothing was edited.
    writeFavorites();
}
