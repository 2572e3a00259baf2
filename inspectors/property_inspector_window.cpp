// The properties window itself: building it, the table of the movie and its tracks with its columns,
// deleting and extracting tracks, and the settings kept in the user defaults.
#include "inspectors/pane_content_view.h"
#include "inspectors/pane_host.h"
#include "inspectors/property_browser_table_view.h"
#include "inspectors/property_column_values.h"
#include "inspectors/property_inspector_browser.h"

#include "document/movie_additions.h"
#include "document/movie_document.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/undo_manager.h"
#include "platform/basekit/user_defaults.h"
#include "platform/mvkit/atoms/four_char_code.h"
#include "platform/mvkit/media.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/notifications.h"
#include "platform/mvkit/track.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/table_header_view.h"
#include "platform/winkit/text_field.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <set>

namespace {

// Used by deleteTracks: a movie with this type gets the standard controller while tracks are
// removed and goes back to this type only if a picture remains.
constexpr uint32_t kNoControllerType = 0x6E6F6E65; // 'none'
constexpr uint32_t kStandardControllerType = 0x00737464;

// Looks a key up in the "PropertyBrowser" strings table; the button titles, the window title and
// the undo action names come from here.
std::string browserString(const std::string& key)
{
    return HXLocalizedStringFromTable(key, "PropertyBrowser");
}

// A column's identifier is also its localization key in the "PropertyColumns" table; the "Columns"
// menu title is looked up the same way.
std::string columnTitle(const std::string& identifier)
{
    return HXLocalizedStringFromTable(identifier, "PropertyColumns");
}

// Reads a property list from the main bundle's resources; a missing or unreadable file gives an
// empty list, so callers see a non-array and fall back.
HXPropertyList bundleList(const std::string& name)
{
    std::string path = HXBundle::mainBundle()->pathForResource(name, "plist");
    if (path.empty())
        return {};
    return HXPropertyList::readFromFile(path).value_or(HXPropertyList());
}

// Keeps only the string elements, in order; a non-array or an array without strings gives an empty
// vector.
std::vector<std::string> stringsOf(const HXPropertyList& list)
{
    std::vector<std::string> out;
    if (list.isArray())
        for (const HXPropertyList& v : list.arrayValue())
            if (v.isString())
                out.push_back(v.stringValue());
    return out;
}

// Matches by pointer identity, not by identifier; -1 means absent, so callers test for >= 0.
long indexOf(const std::vector<std::shared_ptr<HXTableColumn>>& columns, const HXTableColumn* column)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].get() == column)
            return long(i);
    return -1;
}

} // namespace

bool MVPMovieCanBeSaved(const MVMovie* movie)
{
    // A null movie gives false, so callers such as canEditTracks can dereference the movie after
    // this check passes.
    return movie && movie->loadState() >= MVMovieLoadStatePlayable;
}

// ---- Building the window ----

void MVPPropertyInspectorBrowser::loadWindow()
{
    // A second call keeps the window already built; showWindow relies on this.
    if (_panel)
        return;
    // The delegates, button targets and the column menu get a shared pointer to this controller,
    // so it must already be owned by one.
    auto self = std::static_pointer_cast<MVPPropertyInspectorBrowser>(shared_from_this());
    HXFont smallFont = HXFont::systemFontOfSize(HXFont::smallSystemFontSize());

    _pane = std::make_shared<MVPSizeConstrainedContentView>(HXRect { {}, MVPPropertyBrowserMandatedSize });

    _tabView = std::make_shared<HXTabView>(HXRect { {}, MVPPropertyBrowserMandatedSize });
    _tabView->setControlSize(HXSmallControlSize);
    _tabView->setFont(smallFont);
    _tabView->setDelegate(std::static_pointer_cast<HXTabViewDelegate>(self));
    // Grown so that its content area is exactly the mandated size.
    HXSize chrome { _tabView->bounds().size.width - _tabView->contentRect().size.width,
        _tabView->bounds().size.height - _tabView->contentRect().size.height };
    // Worked example: if the tab view's content rect is 10 narrower and 35 shorter than its
    // bounds, the frame becomes 554 x 290 and the content area stays 544 x 255.
    HXSize tabSize { MVPPropertyBrowserMandatedSize.width + chrome.width,
        MVPPropertyBrowserMandatedSize.height + chrome.height };
    _tabView->setFrame({ {}, tabSize });

    // Each button is sized to its title and keeps that size when the window resizes; its action
    // names a method of this controller.
    auto makeButton = [&](const std::string& title, const char* action) {
        auto button = std::make_shared<HXButton>(HXRect {}, title);
        button->setControlSize(HXSmallControlSize);
        button->setFont(smallFont);
        button->setButtonType(HXMomentaryLightButton);
        button->setBezelStyle(HXShadowlessSquareBezelStyle);
        button->sizeToFit();
        button->setTarget(self);
        button->setAction(action);
        button->setAutoresizingMask(HXViewMaxXMargin | HXViewMinYMargin);
        return button;
    };
    _extractButton = makeButton(browserString("extractButtonTitle"), "extractSelectedTracks:");
    _deleteButton = makeButton(browserString("deleteButtonTitle"), "deleteSelectedTracks:");
    // Both buttons get the height of the taller one so they line up.
    double buttonHeight = std::max(_extractButton->frame().size.height, _deleteButton->frame().size.height);

    // Columns from the bundle's list.
    _columns.clear();
    _columnKeys.clear();
    // Columns start in the bundle's order; each definition is also stored under its column's
    // pointer so columnSpec can find the value and sort keys later.
    for (const MVPPropertyColumn& definition : MVPPropertyColumnsFromList(bundleList("Columns"))) {
        auto column = MVPMakeTableColumn(definition, columnTitle(definition.identifier));
        _columns.push_back(column);
        _columnKeys.emplace_back(column.get(), std::make_shared<MVPPropertyColumn>(definition));
    }

    // The table starts as wide as the tab view; its height follows from the scroll view it sits
    // in.
    _tableView = std::make_shared<MVPPropertyBrowserTableView>(HXRect { {}, { tabSize.width, 100 } });
    _tableView->setControlSize(HXSmallControlSize);
    _tableView->setFont(smallFont);
    _tableView->setRowHeight(14);
    _tableView->setAllowsColumnReordering(true);
    _tableView->setAllowsColumnResizing(true);
    _tableView->setShowsGrid(true);
    _tableView->setUsesAlternatingRowBackgroundColors(true);
    _tableView->setAllowsMultipleSelection(true);
    // With empty selection disallowed, a row is always selected, which matches movieEdited's
    // fallback of inspecting the movie.
    _tableView->setAllowsEmptySelection(false);
    for (const auto& column : _columns)
        _tableView->addTableColumn(column);
    _tableView->setDataSource(std::static_pointer_cast<HXTableViewDataSource>(self));
    _tableView->setDelegate(std::static_pointer_cast<HXTableViewDelegate>(self));
    _tableView->setCommandTarget(this);
    // Each context-menu request builds a fresh column menu, so its items always reflect the
    // current column order.
    _tableView->setMenuProvider([this] { return menuForTableColumns(); });
    // Four rows show.
    double tableHeight = HXTableHeaderView::headerHeight()
        + 4 * (_tableView->rowHeight() + _tableView->intercellSpacing().height);

    // Example: with a row height of 14 and a spacing height of 2, the visible table area is the
    // header plus 64. The scroll view starts at x = -1 and is 2 wider so its border falls just
    // outside the window's edges.
    auto scroll = std::make_shared<HXScrollView>(
        HXRect { { -1, tabSize.height + 4 }, { tabSize.width + 2, tableHeight } });
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setDrawsBorder(true);
    scroll->setDocumentView(_tableView);
    scroll->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);

    // The table takes the extra height on resize while the tab view keeps its height and only
    // widens.
    _tabView->setAutoresizingMask(HXViewWidthSizable | HXViewMaxYMargin);
    // Top to bottom: tab view, a 4 point gap, the table, another 4 point gap, then the buttons,
    // with 4 more below them.
    double buttonY = tabSize.height + 4 + tableHeight + 4;
    _extractButton->setFrame({ { 4, buttonY }, { _extractButton->frame().size.width, buttonHeight } });
    // The delete button starts one point inside the extract button so the two square bezels share
    // an edge.
    _deleteButton->setFrame({ { 4 + _extractButton->frame().size.width - 1, buttonY },
        { _deleteButton->frame().size.width, buttonHeight } });

    HXSize contentSize { tabSize.width, buttonY + buttonHeight + 4 };
    auto panel = std::make_shared<HXPanel>(HXRect { {}, contentSize },
        HXTitledWindowMask | HXClosableWindowMask | HXMiniaturizableWindowMask | HXResizableWindowMask);
    // Kept when closed, so showWindow can show the same window again; the window cannot be made
    // smaller than its built size.
    panel->setReleasedWhenClosed(false);
    panel->setHidesOnDeactivate(false);
    panel->setContentMinSize(contentSize);
    auto content = panel->contentView();
    content->addSubview(_tabView);
    content->addSubview(scroll);
    content->addSubview(_extractButton);
    content->addSubview(_deleteButton);
    panel->center();
    _panel = panel;
    // readUserDefaults uses this so a saved frame never shrinks the window below its built size.
    _initialFrameSize = panel->frame().size;

    // The observer holds only a weak pointer and listens to this movie alone, so the notification
    // never keeps the controller alive.
    std::weak_ptr<MVPPropertyInspectorBrowser> weak = self;
    _movieEditedObserver = HXNotificationCenter::defaultCenter().addObserver(
        this, MVMovieEditedNotification, _movie.get(), [weak](const HXNotification&) {
            if (auto browser = weak.lock())
                browser->movieEdited();
        });

    setWindow(panel);
    panel->setTitle(windowTitleForDocumentDisplayName(_movie ? _movie->displayName() : std::string()));
    // The last used pane is known before the first row is shown, so the window opens on it.
    HXPropertyList::Dictionary settings
        = HXUserDefaults::standardUserDefaults().dictionaryForKey(MVPPropertyBrowserDefaultsKey);
    if (auto it = settings.find("Last Factory"); it != settings.end())
        if (MVPPaneClass c = paneClassNamed(it->second.stringValue()))
            _lastFactory = c;
    // The rows and the default selection come first; readUserDefaults then reorders and hides
    // columns, re-sorts the rows, reselects them and restores the frame.
    movieEdited();
    readUserDefaults();
}

void MVPPropertyInspectorBrowser::showWindow(HXObject* sender)
{
    if (_panel) {
        // Shown again after a close: the pane that was stopped then starts again.
        if (_activeInspector && !_panel->isVisible())
            _activeInspector->startInspection();
    } else {
        loadWindow();
    }
    HXWindowController::showWindow(sender);
}

std::string MVPPropertyInspectorBrowser::windowTitleForDocumentDisplayName(const std::string& displayName)
{
    // An empty name becomes the localized untitled name, which is then formatted into the title
    // string.
    std::string name = displayName.empty() ? browserString("untitledMovie") : displayName;
    return HXString::format(browserString("browserTitle"), std::vector<std::string> { name });
}

void MVPPropertyInspectorBrowser::synchronizeWindowTitleWithDocumentName()
{
    // Nothing to retitle until the window exists.
    if (!_panel)
        return;
    std::string name = _movie ? _movie->displayName() : std::string();
    // The document's name is used only when the movie's own display name is empty.
    if (auto doc = document(); doc && name.empty())
        name = doc->displayName();
    _panel->setTitle(windowTitleForDocumentDisplayName(name));
}

bool MVPPropertyInspectorBrowser::commitEditing()
{
    bool committed = HXWindowController::commitEditing();
    // A hidden window's pane was already stopped in windowWillClose, so only a shown pane is
    // cycled.
    if (_activeInspector && _panel && _panel->isVisible()) {
        // A local reference keeps the pane alive for both calls even if stopping it changes
        // _activeInspector.
        auto keep = _activeInspector;
        keep->stopInspection();
        keep->startInspection();
    }
    return committed;
}

void MVPPropertyInspectorBrowser::windowWillClose(HXWindow&)
{
    // The pane stays; it is stopped now and started again when the window shows again. The document
    // keeps this window: closing it never closes the document.
    if (_activeInspector) {
        _activeInspector->stopInspection();
        // Clears the whole undo history of the movie, not only the steps that came from the pane.
        if (_movie && _movie->undoManager())
            _movie->undoManager()->removeAllActions();
    }
    // The column menu leaves the main menu and the current layout is saved.
    removeColumnMenuFromMainMenu();
    writeUserDefaults();
}

HXUndoManager* MVPPropertyInspectorBrowser::windowWillReturnUndoManager(HXWindow&)
{
    // The window shares the movie's undo manager, so table edits, pane edits and deletions all go
    // into one history.
    return _movie ? _movie->undoManager() : nullptr;
}

// ---- Validation and actions ----

bool MVPPropertyInspectorBrowser::canEditTracks() const
{
    if (!MVPMovieCanBeSaved(_movie.get()) || !_movie->isEditable())
        return false;
    // Example: movie plus one track selected gives true; a single track gives true; only the movie
    // row gives false.
    return _inspectedObjects.size() > 1
        || (_inspectedObjects.size() == 1 && _inspectedObjects.front().isTrack());
}

bool MVPPropertyInspectorBrowser::validateUserInterfaceItem(const HXValidatedUserInterfaceItem& item)
{
    // The delete keys and both button actions all follow canEditTracks.
    const std::string& name = item.action().name();
    if (name == "delete:" || name == "deleteBackward:" || name == "deleteForward:"
        || name == "extractSelectedTracks:" || name == "deleteSelectedTracks:")
        return canEditTracks();
    // Of the actions this controller responds to, only these three are enabled here; every other
    // action goes to the base class.
    if (respondsToAction(item.action()))
        return name == "moveLeft:" || name == "moveRight:" || name == "toggleTableColumn:";
    return HXWindowController::validateUserInterfaceItem(item);
}

bool MVPPropertyInspectorBrowser::validateMenuItem(HXMenuItem& item)
{
    // Only column items carry a column; every other item goes through the general validation.
    if (item.tag() != MVPColumnMenuItemTag)
        return validateUserInterfaceItem(item);
    // The pointer form of any_cast gives null when the represented object holds some other type.
    auto column = item.representedObject().has_value()
        ? std::any_cast<std::shared_ptr<HXTableColumn>>(&item.representedObject())
        : nullptr;
    bool visible = column && _tableView && indexOf(_tableView->tableColumns(), column->get()) >= 0;
    // Checked means the column is currently in the table.
    item.setState(visible ? 1 : 0);
    // The last column shown stays.
    return !(visible && _tableView->numberOfColumns() == 1);
}

void MVPPropertyInspectorBrowser::updateButtons()
{
    // Both buttons follow the same rule as the menu items and the delete keys.
    bool enabled = canEditTracks();
    if (_extractButton)
        _extractButton->setEnabled(enabled);
    if (_deleteButton)
        _deleteButton->setEnabled(enabled);
}

std::vector<std::shared_ptr<MVTrack>> MVPPropertyInspectorBrowser::inspectedTracks() const
{
    std::vector<std::shared_ptr<MVTrack>> tracks;
    // The movie row is skipped, so a selection of the movie and two tracks deletes just the two
    // tracks.
    for (const MVPInspectedObject& o : _inspectedObjects)
        if (o.isTrack() && o.track()->movie() == _movie)
            tracks.push_back(o.track());
    return tracks;
}

void MVPPropertyInspectorBrowser::deleteSelectedTracks(HXObject*)
{
    // The delete keys reach here without the menu's validation.
    if (canEditTracks())
        deleteTracks(inspectedTracks());
}

void MVPPropertyInspectorBrowser::extractSelectedTracks(HXObject*)
{
    // The whole selection is passed, including the movie row, because that row decides whether the
    // metadata is kept.
    if (canEditTracks())
        extractTracks(_inspectedObjects);
}

namespace {

// The movie's own controller type, undoably (when no document shows the movie).
void setControllerTypeWithUndo(const std::shared_ptr<MVMovie>& movie, uint32_t type)
{
    uint32_t old = movie->controllerType();
    // An unchanged type registers no undo step.
    if (old == type)
        return;
    if (HXUndoManager* undo = movie->undoManager()) {
        std::weak_ptr<MVMovie> weak = movie;
        // The undo sets the old type back through this same function, which registers the reverse
        // step in turn.
        undo->registerUndo(movie.get(), [weak, old] {
            if (auto m = weak.lock())
                setControllerTypeWithUndo(m, old);
        });
    }
    movie->setControllerType(type);
}

// Returns the movie to `state` and tells everyone showing it (the undo of a deletion).
void restoreEditState(const std::weak_ptr<MVMovie>& weak, const MVPMovieEditState& state)
{
    // Nothing happens once the movie is gone.
    if (auto movie = weak.lock()) {
        MVPMovieAdditions::useEditState(movie, state);
        movie->movieChanged();
    }
}

} // namespace

void MVPPropertyInspectorBrowser::deleteTracks(const std::vector<std::shared_ptr<MVTrack>>& tracks)
{
    // An empty list or a missing movie does nothing and opens no undo group.
    if (tracks.empty() || !_movie)
        return;
    auto keep = shared_from_this();
    auto movie = _movie;
    auto document = MVPPlayerPaneHost::documentForMovie(movie);
    HXUndoManager* undo = movie->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    // When a document shows the movie, its controller type is read and set through the document;
    // otherwise the movie's own type is used.
    uint32_t type = document ? document->movieControllerType() : movie->controllerType();
    auto setType = [&](uint32_t t) {
        if (document)
            document->setMovieControllerType(t);
        else
            setControllerTypeWithUndo(movie, t);
    };
    if (type == kNoControllerType)
        setType(kStandardControllerType);
    if (undo) {
        std::weak_ptr<MVMovie> weak = movie;
        // A snapshot of the whole edit state taken before removal; undoing restores it at once and
        // announces the change.
        undo->registerUndo(movie.get(),
            [weak, state = MVPMovieAdditions::editState(*movie)] { restoreEditState(weak, state); });
        undo->setActionName(
            browserString(tracks.size() == 1 ? "deleteTrackOperation" : "deleteTracksOperation"));
    }
    for (const auto& track : tracks)
        movie->removeTrack(track);
    // Without a controller a movie needs a picture; one whose last picture went keeps the standard one.
    auto [width, height] = movie->naturalSize();
    // Example: deleting the only video track of a 'none' movie leaves a 0 x 0 natural size, so the
    // standard controller stays; deleting an audio track leaves a picture, so the type returns to
    // 'none'. Both changes sit in the same undo group.
    if (type == kNoControllerType && width > 0 && height > 0)
        setType(kNoControllerType);
    if (undo)
        undo->endUndoGrouping();
    // Announced after the group is closed, so observers such as movieEdited see the final movie.
    movie->movieChanged();
}

void MVPPropertyInspectorBrowser::extractTracks(const std::vector<MVPInspectedObject>& objects)
{
    if (!_movie)
        return;
    // An empty serialized form means no copy can be made, so nothing happens.
    MVBytes data = _movie->movieFormatRepresentation();
    if (data.empty())
        return;
    // The copy gets the original's file name, and its tracks keep their IDs, which the removal
    // loop below relies on.
    auto extracted = MVMovie::movieWithData(data, nullptr, _movie->fileName());
    if (!extracted)
        return;
    bool withMovie = std::any_of(
        objects.begin(), objects.end(), [](const MVPInspectedObject& o) { return o.isMovie(); });
    // The movie's metadata is carried over only when the movie row itself was among the objects.
    if (!withMovie)
        MVPMovieAdditions::clearMetaData(*extracted);
    // The new movie reads its samples from the files the movie reads them from, as they are now: renamed,
    // moved or removed afterwards, they still play and save.
    MVHeldFiles held;
    const auto references = _movie->dataReferences();
    for (const auto& track : extracted->tracks())
        if (auto media = track->media())
            media->takeHeldFiles(references, {}, held);
    // IDs of the tracks to keep; every other track of the original is removed from the copy by
    // matching ID.
    std::set<uint32_t> kept;
    for (const MVPInspectedObject& o : objects)
        if (o.isTrack())
            kept.insert(o.track()->trackID());
    for (const auto& track : _movie->tracks())
        if (!kept.count(track->trackID()))
            if (auto copy = extracted->trackByID(track->trackID()))
                extracted->removeTrack(copy);
    auto document = MVPMovieDocument::movieDocumentWithMVMovie(extracted);
    if (!document)
        return;
    HXDocumentController::sharedDocumentController()->addDocument(document);
    document->makeWindowControllers();
    // Marked as changed so the new document counts as unsaved.
    document->updateChangeCount(HXChangeDone);
    document->showWindows();
}

// ---- Column menu ----

std::shared_ptr<HXMenu> MVPPropertyInspectorBrowser::menuForTableColumns()
{
    // Lists every column in the user's order, shown or hidden; validateMenuItem sets the
    // checkmarks when the menu is shown.
    auto menu = std::make_shared<HXMenu>(columnTitle("Columns"));
    auto self = shared_from_this();
    for (const auto& column : _columns) {
        auto item = std::make_shared<HXMenuItem>(columnTitle(column->identifier()), "toggleTableColumn:", "");
        item->setTag(MVPColumnMenuItemTag);
        item->setRepresentedObject(column);
        item->setTarget(self);
        menu->addItem(item);
    }
    return menu;
}

void MVPPropertyInspectorBrowser::toggleTableColumn(HXMenuItem& item)
{
    if (!_tableView || !item.representedObject().has_value())
        return;
    auto column = std::any_cast<std::shared_ptr<HXTableColumn>>(&item.representedObject());
    if (!column || !*column)
        return;
    const auto& shown = _tableView->tableColumns();
    if (indexOf(shown, column->get()) >= 0) {
        // The last shown column is never removed.
        if (_tableView->numberOfColumns() > 1)
            _tableView->removeTableColumn(*column);
        return;
    }
    // Back at its place in the user's order: before the first shown column that follows it there.
    long position = _tableView->numberOfColumns();
    long start = indexOf(_columns, column->get());
    for (size_t i = size_t(start + 1); start >= 0 && i < _columns.size(); ++i) {
        long at = indexOf(shown, _columns[i].get());
        if (at >= 0) {
            position = at;
            break;
        }
    }
    // The flag keeps columnDidMove from treating this move as a user drag and reordering _columns.
    _ignoreColumnMoves = true;
    _tableView->addTableColumn(*column);
    _tableView->moveColumn(_tableView->numberOfColumns() - 1, position);
    _ignoreColumnMoves = false;
}

void MVPPropertyInspectorBrowser::addColumnMenuToMainMenu()
{
    // Added only once, and only when an application exists; the items go into the submenu of the
    // main menu's fourth item.
    if (_mainMenuColumnsItem || !HXApplication::hasSharedApplication())
        return;
    auto main = HXApp().mainMenu();
    auto target = main ? main->itemAtIndex(3) : nullptr;
    auto submenu = target ? target->submenu() : nullptr;
    if (!submenu)
        return;
    // Both items are kept so removeColumnMenuFromMainMenu can take them out again.
    _mainMenuSeparator = HXMenuItem::separatorItem();
    _mainMenuColumnsItem = std::make_shared<HXMenuItem>(columnTitle("Columns"), HXSelector(), "");
    _mainMenuColumnsItem->setTag(MVPColumnMenuItemTag);
    _mainMenuColumnsItem->setSubmenu(menuForTableColumns());
    submenu->addItem(_mainMenuSeparator);
    submenu->addItem(_mainMenuColumnsItem);
}

void MVPPropertyInspectorBrowser::removeColumnMenuFromMainMenu()
{
    if (!_mainMenuColumnsItem)
        return;
    // Removed from whichever menu holds them now, then forgotten so a later focus can add them
    // again.
    if (auto menu = _mainMenuColumnsItem->menu()) {
        menu->removeItem(_mainMenuColumnsItem);
        menu->removeItem(_mainMenuSeparator);
    }
    _mainMenuColumnsItem.reset();
    _mainMenuSeparator.reset();
}

void MVPPropertyInspectorBrowser::panelGainedFocus()
{
    addColumnMenuToMainMenu();
}

void MVPPropertyInspectorBrowser::panelLostFocus()
{
    removeColumnMenuFromMainMenu();
    writeUserDefaults();
}

// ---- Rows ----

std::shared_ptr<MVPPropertyColumn> MVPPropertyInspectorBrowser::columnSpec(const HXTableColumn* column) const
{
    // A linear search by pointer identity.
    for (const auto& [c, definition] : _columnKeys)
        if (c == column)
            return definition;
    return nullptr;
}

void MVPPropertyInspectorBrowser::sortObjects()
{
    // With no descriptors the rows keep movieEdited's order: the movie first, then the tracks in
    // movie order.
    if (_sortDescriptors.empty())
        return;
    // Stable, so rows with equal values keep their order. Descriptors are tried in turn and the
    // first one that tells two rows apart decides, with descending reversing the comparison.
    std::stable_sort(
        _objects.begin(), _objects.end(), [this](const MVPInspectedObject& a, const MVPInspectedObject& b) {
            for (const MVPSortDescriptor& d : _sortDescriptors) {
                int r = MVPComparePropertyValues(
                    MVPPropertyValueForKey(a, d.key), MVPPropertyValueForKey(b, d.key));
                if (r != 0)
                    return d.ascending ? r < 0 : r > 0;
            }
            return false;
        });
}

void MVPPropertyInspectorBrowser::selectInspectedRows()
{
    if (!_tableView)
        return;
    HXIndexSet rows;
    // Rows are found by equality with the inspected objects, so the selection follows them after a
    // sort or reload.
    for (size_t i = 0; i < _objects.size(); ++i)
        if (std::find(_inspectedObjects.begin(), _inspectedObjects.end(), _objects[i])
            != _inspectedObjects.end())
            rows.insert(long(i));
    // The flag makes tableViewSelectionDidChange ignore this change, so the inspected objects are
    // not set a second time.
    _selectingRows = true;
    _tableView->selectRowIndexes(rows, false);
    _selectingRows = false;
}

void MVPPropertyInspectorBrowser::movieEdited()
{
    auto keep = shared_from_this();
    // Any edit in progress is abandoned because the rows under it are about to be replaced.
    if (_tableView)
        _tableView->abortEditing();
    _objects.clear();
    if (_movie) {
        _objects.emplace_back(_movie);
        for (const auto& track : _movie->tracks())
            _objects.emplace_back(track);
    }
    sortObjects();
    std::vector<MVPInspectedObject> inspected;
    // Keeps only the inspected objects still in the movie; if none remain, the movie row is
    // inspected, as when the only selected track is deleted.
    for (const MVPInspectedObject& o : _inspectedObjects)
        if (std::find(_objects.begin(), _objects.end(), o) != _objects.end())
            inspected.push_back(o);
    if (inspected.empty() && _movie)
        inspected.emplace_back(_movie);
    setInspectedObjects(inspected);
    if (_tableView) {
        // Rows that went (a deleted last track) leave the table's selection: what is inspected is decided
        // above, not by what the table keeps of its old rows.
        _selectingRows = true;
        _tableView->reloadData();
        _selectingRows = false;
        selectInspectedRows();
    }
    // The title follows a possible rename of the movie.
    synchronizeWindowTitleWithDocumentName();
}

void MVPPropertyInspectorBrowser::setSortDescriptors(const std::vector<MVPSortDescriptor>& descriptors)
{
    _sortDescriptors = descriptors;
    sortObjects();
    if (_tableView) {
        _tableView->reloadData();
        selectInspectedRows();
    }
}

long MVPPropertyInspectorBrowser::numberOfRowsInTableView(HXTableView&)
{
    return long(_objects.size());
}

HXPropertyList MVPPropertyInspectorBrowser::objectValueForTableColumn(
    HXTableView&, HXTableColumn* column, long row)
{
    auto definition = columnSpec(column);
    // An unknown column or a row out of range gives an empty value.
    if (!definition || row < 0 || size_t(row) >= _objects.size())
        return {};
    return MVPPropertyValueForKey(_objects[size_t(row)], definition->key);
}

void MVPPropertyInspectorBrowser::setObjectValue(
    HXTableView& table, const HXPropertyList& value, HXTableColumn* column, long row)
{
    auto definition = columnSpec(column);
    // Editability is checked again here, since the movie may have stopped being saveable since
    // editing began.
    if (!definition || row < 0 || size_t(row) >= _objects.size() || !shouldEditTableColumn(table, column, row))
        return;
    // Redraws only when the value was actually set.
    if (MVPSetPropertyValueForKey(_objects[size_t(row)], value, definition->key))
        table.setNeedsDisplay(true);
}

bool MVPPropertyInspectorBrowser::shouldEditTableColumn(HXTableView&, HXTableColumn* column, long)
{
    // Cells can be edited only in a saveable movie and only in columns marked editable.
    return MVPMovieCanBeSaved(_movie.get()) && column && column->isEditable();
}

void MVPPropertyInspectorBrowser::tableViewSelectionDidChange(HXTableView& table)
{
    // Changes made by selectInspectedRows or by a reload are ignored.
    if (_selectingRows)
        return;
    std::vector<MVPInspectedObject> selected;
    // The selected rows, in index order, become the inspected objects.
    for (long row : table.selectedRowIndexes())
        if (row >= 0 && size_t(row) < _objects.size())
            selected.push_back(_objects[size_t(row)]);
    setInspectedObjects(selected);
}

void MVPPropertyInspectorBrowser::columnDidMove(HXTableView& table, long, long newIndex)
{
    // This mirrors a user drag into _columns so hidden columns keep their place; moves the
    // controller makes itself are skipped.
    if (_ignoreColumnMoves || newIndex < 0 || newIndex >= table.numberOfColumns())
        return;
    auto moved = table.tableColumns()[size_t(newIndex)];
    long from = indexOf(_columns, moved.get());
    if (from < 0)
        return;
    // Example: with [A,B,C,D] in order and [A,C,D] shown, dragging D to the front shows [D,A,C]; D
    // comes out of the list and goes before A, giving [D,A,B,C]. A drop in the last place appends.
    _columns.erase(_columns.begin() + from);
    if (newIndex + 1 < table.numberOfColumns()) {
        long before = indexOf(_columns, table.tableColumns()[size_t(newIndex + 1)].get());
        _columns.insert(before >= 0 ? _columns.begin() + before : _columns.end(), moved);
    } else {
        _columns.push_back(moved);
    }
}

void MVPPropertyInspectorBrowser::didClickTableColumn(HXTableView&, HXTableColumn* column)
{
    auto definition = columnSpec(column);
    // Only columns with a sort key react to a header click.
    if (!definition || definition->sortKey.empty())
        return;
    std::vector<MVPSortDescriptor> descriptors = _sortDescriptors;
    // Clicking the primary key flips its direction; any other key moves to the front ascending,
    // and the older keys stay behind it as tie-breakers.
    if (!descriptors.empty() && descriptors.front().key == definition->sortKey) {
        descriptors.front().ascending = !descriptors.front().ascending;
    } else {
        std::erase_if(descriptors, [&](const MVPSortDescriptor& d) { return d.key == definition->sortKey; });
        descriptors.insert(descriptors.begin(), { definition->sortKey, true });
    }
    setSortDescriptors(descriptors);
}

// ---- User defaults ----

void MVPPropertyInspectorBrowser::readUserDefaults()
{
    HXPropertyList settings(
        HXUserDefaults::standardUserDefaults().dictionaryForKey(MVPPropertyBrowserDefaultsKey));
    // An unknown or missing class name leaves _lastFactory unchanged.
    if (MVPPaneClass c = paneClassNamed(settings["Last Factory"].stringValue()))
        _lastFactory = c;
    if (!_tableView)
        return;

    std::vector<std::string> ordered;
    if (settings["Ordered Columns"].isArray()) {
        ordered = stringsOf(settings["Ordered Columns"]);
        // Each one to the front, from the last to the first: the table ends in the saved order, and
        // every move brings the full column list along with it.
        for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
            // A column already at the front or missing from the table is skipped. Example: with a
            // saved order of [C,A,B] and a table of [A,B,C], B moves to the front, then A, then C,
            // ending as [C,A,B].
            long at = _tableView->columnWithIdentifier(*it);
            if (at > 0)
                _tableView->moveColumn(at, 0);
        }
    } else {
        // With no saved order, the bundle's order is used.
        for (const auto& column : _columns)
            ordered.push_back(column->identifier());
    }

    // Widths apply only to identifiers the table still has.
    for (const auto& [identifier, width] : settings["Column Widths"].dictionaryValue())
        if (auto column = _tableView->tableColumnWithIdentifier(identifier); column && width.isNumber())
            column->setWidth(width.realValue());

    HXPropertyList visibleList = settings["Visible Columns"];
    // With no saved list, the bundle's default list decides which columns show.
    if (!visibleList.isArray())
        visibleList = bundleList("DefaultColumns");
    if (visibleList.isArray()) {
        std::vector<std::string> visible = stringsOf(visibleList);
        // Only identifiers in the order are candidates for hiding, and at least one column always
        // stays.
        for (const std::string& identifier : ordered)
            if (std::find(visible.begin(), visible.end(), identifier) == visible.end())
                if (auto column = _tableView->tableColumnWithIdentifier(identifier);
                    column && _tableView->numberOfColumns() > 1)
                    _tableView->removeTableColumn(column);
    }

    if (settings["Sort Descriptors"].isArray()) {
        std::vector<MVPSortDescriptor> descriptors;
        for (const HXPropertyList& d : settings["Sort Descriptors"].arrayValue())
            if (d["key"].isString())
                descriptors.push_back(
                    { d["key"].stringValue(), !d.contains("ascending") || d["ascending"].boolValue() });
        setSortDescriptors(descriptors);
    }

    // A saved frame is applied but never made smaller than the built size.
    if (settings["Frame"].isString() && _panel) {
        HXRect frame = HXRectFromString(settings["Frame"].stringValue());
        frame.size.width = std::max(frame.size.width, _initialFrameSize.width);
        frame.size.height = std::max(frame.size.height, _initialFrameSize.height);
        _panel->setFrame(frame, true);
    }
}

void MVPPropertyInspectorBrowser::writeUserDefaults()
{
    // Written on window close and when the window loses focus; readUserDefaults reads the same
    // keys back.
    HXPropertyList::Dictionary settings;
    if (_lastFactory)
        settings["Last Factory"] = _lastFactory->className();
    if (_panel)
        settings["Frame"] = HXStringFromRect(_panel->frame());
    if (!_sortDescriptors.empty()) {
        HXPropertyList::Array descriptors;
        for (const MVPSortDescriptor& d : _sortDescriptors)
            descriptors.push_back(
                HXPropertyList::Dictionary { { "key", d.key }, { "ascending", d.ascending } });
        settings["Sort Descriptors"] = descriptors;
    }
    HXPropertyList::Array ordered, visible;
    HXPropertyList::Dictionary widths;
    // The order and the widths cover every column, hidden ones too; the visible list below takes
    // the table's current columns in their order.
    for (const auto& column : _columns) {
        ordered.push_back(column->identifier());
        widths[column->identifier()] = column->width();
    }
    if (_tableView)
        for (const auto& column : _tableView->tableColumns())
            visible.push_back(column->identifier());
    settings["Ordered Columns"] = ordered;
    settings["Visible Columns"] = visible;
    settings["Column Widths"] = widths;
    HXUserDefaults::standardUserDefaults().setObject(settings, MVPPropertyBrowserDefaultsKey);
}
