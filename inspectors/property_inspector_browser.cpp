// The properties window as the host of the pane plug-ins: the pane class list, the registry of windows by
// movie, the tabs for the selected row and the one active pane. The window itself (table, columns,
// buttons, user defaults) is in property_inspector_window.cpp.
#include "inspectors/property_inspector_browser.h"

#include "document/document_windows.h"
#include "inspectors/pane_content_view.h"
#include "inspectors/pane_host.h"
#include "inspectors/property_browser_table_view.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/undo_manager.h"
#include "platform/winkit/control.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/text_field.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Movie → its window. Neither is kept alive by the registry: a controller leaves it when it goes.
std::map<const MVMovie*, std::weak_ptr<MVPPropertyInspectorBrowser>>& registry()
{
    // Allocated once and never destroyed, so controllers whose destructors run late can still
    // reach the registry.
    static auto* windows = new std::map<const MVMovie*, std::weak_ptr<MVPPropertyInspectorBrowser>>();
    return *windows;
}

std::optional<std::vector<MVPPaneClass>>& paneClassList()
{
    // An empty optional means the list has not been built yet. inspectorClasses fills it lazily,
    // and setInspectorClasses replaces it outright.
    static auto* classes = new std::optional<std::vector<MVPPaneClass>>();
    return *classes;
}

std::string browserString(const std::string& key)
{
    return HXLocalizedStringFromTable(key, "PropertyBrowser");
}

// Depth first, children before their parent.
void recursivelyDisableViews(HXView& view)
{
    // Only controls are disabled; plain views are passed through to their children.
    for (const auto& subview : view.subviews())
        recursivelyDisableViews(*subview);
    if (auto* control = dynamic_cast<HXControl*>(&view))
        control->setEnabled(false);
}

// The view of the "unavailable" tab: a grey bold text centred in the tab area.
std::shared_ptr<HXView> makeUnavailableView(std::shared_ptr<HXTextField>& field)
{
    auto view = std::make_shared<HXView>(HXRect { {}, MVPPropertyBrowserMandatedSize });
    view->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    HXFont font = HXFont::boldSystemFontOfSize(21);
    // The field is as tall as the font's line, rounded up, plus 4, and centred in the tab area. A
    // 25.2 line gives a height of 30, and a 300 high area would place it at y 135.
    double height = std::ceil(font.lineHeight()) + 4;
    field = std::make_shared<HXTextField>(
        HXRect { { 0, std::floor((MVPPropertyBrowserMandatedSize.height - height) / 2) },
            { MVPPropertyBrowserMandatedSize.width, height } });
    field->setFont(font);
    field->setTextColor(HXColor::grayColor());
    field->setAlignment(HXCenterTextAlignment);
    // The text can be selected but not edited.
    field->setSelectable(true);
    field->setEditable(false);
    field->setDrawsBackground(false);
    field->setBezeled(false);
    field->setBordered(false);
    // Flexible margins above and below keep the text centred when the tab area is resized.
    field->setAutoresizingMask(HXViewWidthSizable | HXViewMinYMargin | HXViewMaxYMargin);
    view->addSubview(field);
    return view;
}

} // namespace

// ---- The pane class list and the registry ----

const std::vector<MVPPaneClass>& MVPPropertyInspectorBrowser::inspectorClasses()
{
    auto& list = paneClassList();
    if (!list) {
        std::vector<MVPPaneClass> classes;
        // The folders are read in search order, and a class found again in a later folder is
        // skipped. The merged list is sorted once and then cached.
        for (const std::string& folder : MVPPaneLoader::searchFolders())
            for (MVPPaneClass c : inspectorClassesAtPath(folder))
                if (std::find(classes.begin(), classes.end(), c) == classes.end())
                    classes.push_back(c);
        MVPPaneLoader::sortInspectorClasses(classes);
        list = std::move(classes);
    }
    return *list;
}

std::vector<MVPPaneClass> MVPPropertyInspectorBrowser::inspectorClassesAtPath(const std::string& path)
{
    // Classes are loaded against the shared player pane host.
    return MVPPaneLoader::inspectorClassesAtPath(path, &MVPPlayerPaneHost::shared());
}

void MVPPropertyInspectorBrowser::setInspectorClasses(std::vector<MVPPaneClass> classes)
{
    paneClassList() = std::move(classes);
}

void MVPPropertyInspectorBrowser::associateBrowser(
    const std::shared_ptr<MVPPropertyInspectorBrowser>& browser, const MVMovie* movie)
{
    // A null movie is not registered. A movie that already has an entry gets the new controller in
    // its place.
    if (movie)
        registry()[movie] = browser;
}

void MVPPropertyInspectorBrowser::disassociateBrowser(
    const MVPPropertyInspectorBrowser* browser, const MVMovie* movie)
{
    auto& windows = registry();
    auto it = windows.find(movie);
    if (it == windows.end())
        return;
    auto present = it->second.lock();
    // A controller going away removes only its own entry (or one whose controller is gone already).
    if (!present || present.get() == browser)
        windows.erase(it);
}

void MVPPropertyInspectorBrowser::installDocumentPropertiesWindowMaker()
{
    // Requests for a document's properties window go through browserForMovie, so a movie with a
    // live window gets that window back.
    MVPDocumentPropertiesWindow::setMaker(
        [](const std::shared_ptr<MVMovie>& movie) -> std::shared_ptr<HXWindowController> {
            return browserForMovie(movie);
        });
}

std::shared_ptr<MVPPropertyInspectorBrowser> MVPPropertyInspectorBrowser::browserForMovie(
    const std::shared_ptr<MVMovie>& movie)
{
    if (!movie)
        return nullptr;
    // An entry whose controller has expired counts as absent and is replaced by the new
    // controller.
    if (auto it = registry().find(movie.get()); it != registry().end())
        if (auto browser = it->second.lock())
            return browser;
    auto browser = std::make_shared<MVPPropertyInspectorBrowser>(movie);
    associateBrowser(browser, movie.get());
    return browser;
}

MVPPropertyInspectorBrowser::MVPPropertyInspectorBrowser(std::shared_ptr<MVMovie> movie)
    : _movie(std::move(movie))
{
    // Builds the pane class list now, if it is not cached yet.
    inspectorClasses();
    // The properties window never closes its document.
    setShouldCloseDocument(false);
    setShouldCascadeWindows(false);
    // The helper drops the sender. The four delete commands all lead to the same deletion.
    auto action = [this](const char* name, std::function<void()> f) {
        setActionHandler(name, [f = std::move(f)](HXObject*) { f(); });
    };
    action("deleteSelectedTracks:", [this] { deleteSelectedTracks(); });
    action("delete:", [this] { deleteSelectedTracks(); });
    action("deleteBackward:", [this] { deleteSelectedTracks(); });
    action("deleteForward:", [this] { deleteSelectedTracks(); });
    action("extractSelectedTracks:", [this] { extractSelectedTracks(); });
    action("moveLeft:", [this] { moveLeft(); });
    action("moveRight:", [this] { moveRight(); });
    // Column toggling needs the menu item that sent it; any other sender is ignored.
    setActionHandler("toggleTableColumn:", [this](HXObject* sender) {
        if (auto* item = dynamic_cast<HXMenuItem*>(sender))
            toggleTableColumn(*item);
    });
}

MVPPropertyInspectorBrowser::~MVPPropertyInspectorBrowser()
{
    // Going away closes the window as the close box would; a closed window has done that already (its
    // pane was stopped then and is only released now).
    if (_panel && _panel->isVisible()) {
        stopActiveInspector(true);
        writeUserDefaults();
        removeColumnMenuFromMainMenu();
        _panel->close();
    }
    if (_movieEditedObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_movieEditedObserver);
    if (_tableView) {
        // The table holds this controller as a raw command target. Clearing it, and the menu
        // provider, stops a table that outlives the controller from calling into it.
        _tableView->setCommandTarget(nullptr);
        _tableView->setMenuProvider(nullptr);
    }
    disassociateBrowser(this, _movie.get());
    if (_pane)
        _pane->setContentView(nullptr);
    _activeInspector.reset();
}

// ---- Inspected objects and tabs ----

MVPPaneClass MVPPropertyInspectorBrowser::paneClassNamed(const std::string& name) const
{
    // The unavailable tab has an empty identifier, so it maps to no pane class.
    if (name.empty())
        return nullptr;
    for (MVPPaneClass c : inspectorClasses())
        if (c && c->className() == name)
            return c;
    return nullptr;
}

void MVPPropertyInspectorBrowser::setInspectedObjects(const std::vector<MVPInspectedObject>& objects)
{
    // An equal list changes nothing.
    if (objects == _inspectedObjects)
        return;
    size_t oldCount = _inspectedObjects.size();
    size_t newCount = objects.size();
    _inspectedObjects = objects;
    // The tabs depend only on a single inspected object. Moving between zero and several objects,
    // say from 3 to 5, keeps the unavailable tab and only rewrites its count; any change to or
    // from exactly one rebuilds.
    if (oldCount == 1 || newCount == 1)
        updateTabView();
    if (newCount > 1 && _unavailableField)
        _unavailableField->setStringValue(HXString::format(browserString("multipleObjectsSelected"),
            std::vector<HXPropertyList> { HXPropertyList(int64_t(newCount)) }));
    updateButtons();
}

std::vector<std::shared_ptr<HXTabViewItem>> MVPPropertyInspectorBrowser::tabViewItemsForObject(
    const MVPInspectedObject& object) const
{
    std::vector<std::shared_ptr<HXTabViewItem>> items;
    // Each class that accepts the object gets one tab, in class order, named by its class. All the
    // tabs share the one pane container.
    for (MVPPaneClass c : inspectorClasses()) {
        if (!c || !c->canInspectObject(object))
            continue;
        auto item = std::make_shared<HXTabViewItem>(c->className());
        item->setLabel(c->propertyInspectorNameForObject(object));
        item->setView(_pane);
        items.push_back(item);
    }
    return items;
}

void MVPPropertyInspectorBrowser::stopActiveInspector(bool clearUndo)
{
    if (!_activeInspector)
        return;
    // The pane's view leaves the window before the pane itself goes.
    auto pane = std::move(_activeInspector);
    _activeInspector.reset();
    pane->stopInspection();
    // The undo history is cleared only when the caller asks for it.
    if (clearUndo && _movie && _movie->undoManager())
        _movie->undoManager()->removeAllActions();
    if (_pane)
        _pane->setContentView(nullptr);
}

void MVPPropertyInspectorBrowser::updateTabView()
{
    if (!_tabView || !_pane)
        return;
    // Keeps the controller alive through the rebuild, in case removing tabs releases the last
    // outside reference.
    auto keep = shared_from_this();
    // Detach the present tabs from the shared container.
    for (const auto& item : _tabView->tabViewItems()) {
        // The old tabs lose their identifiers and get throwaway views, so removing them does not
        // act on the shared pane.
        item->setIdentifier({});
        item->setView(std::make_shared<HXView>());
    }
    _pane->setContentView(nullptr);
    // A rebuild drops the pane but keeps the undo history.
    if (_activeInspector) {
        auto pane = std::move(_activeInspector);
        _activeInspector.reset();
        pane->stopInspection();
    }

    // While frozen, willSelectTabViewItem starts no pane, so the removals and additions below
    // leave no pane half-started.
    _freezeInspectors = true;
    std::vector<std::shared_ptr<HXTabViewItem>> items;
    long index = 0;
    if (_inspectedObjects.size() == 1)
        items = tabViewItemsForObject(_inspectedObjects.front());
    if (items.empty()) {
        // Several objects, none, or one that no pane accepts: one greyed tab that says so.
        auto item = std::make_shared<HXTabViewItem>();
        item->setLabel(browserString("inspectorUnavailable"));
        item->setView(makeUnavailableView(_unavailableField));
        item->setColor(HXColor::disabledControlTextColor());
        items.push_back(item);
        _tabView->setControlTint(HXClearControlTint);
    } else {
        _tabView->setControlTint(HXDefaultControlTint);
        _unavailableField.reset();
        // With a pane class used before, its tab is selected again if the object offers it;
        // otherwise the first tab is used.
        if (_lastFactory) {
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i]->identifier() == _lastFactory->className())
                    index = long(i);
        }
    }
    while (!_tabView->tabViewItems().empty())
        _tabView->removeTabViewItem(_tabView->tabViewItems().back());
    for (const auto& item : items)
        _tabView->addTabViewItem(item);
    _freezeInspectors = false;

    auto item = _tabView->tabViewItemAtIndex(index);
    if (!item)
        return;
    // When the wanted tab is already selected, its pane is started directly instead of through a
    // selection change.
    if (item == _tabView->selectedTabViewItem())
        runTabSelection(*item);
    else
        _tabView->selectTabViewItem(item);
}

void MVPPropertyInspectorBrowser::willSelectTabViewItem(HXTabView&, HXTabViewItem& item)
{
    // Selections made during a rebuild are ignored.
    if (_freezeInspectors)
        return;
    runTabSelection(item);
}

void MVPPropertyInspectorBrowser::runTabSelection(HXTabViewItem& item)
{
    // A tab change ends the old pane's edits for good: the document's history is cleared.
    stopActiveInspector(true);
    // The unavailable tab has no class, so it starts no pane. Only the first inspected object is
    // handed to the pane.
    MVPPaneClass paneClass = paneClassNamed(item.identifier());
    if (!paneClass || _inspectedObjects.empty())
        return;
    auto inspector = paneClass->propertyInspectorForObject(_inspectedObjects.front());
    if (!inspector)
        return;
    _activeInspector = inspector;
    // The pane container's size limits come from the new pane before its view is installed.
    _pane->setMinSize(inspector->minViewSize());
    _pane->setMaxSize(inspector->maxViewSize());
    auto view = inspector->view();
    _pane->setContentView(view);
    inspector->startInspection();
    // When the movie cannot be saved, the pane's controls are shown disabled.
    if (view && !MVPMovieCanBeSaved(_movie.get()))
        recursivelyDisableViews(*view);
    // Tab walks the pane's controls along with the rest of the window.
    if (auto window = _pane->window())
        HXRecalculateKeyViewLoop(*window);
    // Remembered so the next rebuild reselects this pane's tab.
    _lastFactory = paneClass;
}

void MVPPropertyInspectorBrowser::moveLeft(HXObject*)
{
    if (!_tabView || !_tabView->selectedTabViewItem())
        return;
    long index = _tabView->indexOfTabViewItem(_tabView->selectedTabViewItem());
    // At the first tab this does nothing; there is no wrap-around.
    if (index > 0)
        _tabView->selectTabViewItemAtIndex(index - 1);
}

void MVPPropertyInspectorBrowser::moveRight(HXObject*)
{
    if (!_tabView || !_tabView->selectedTabViewItem())
        return;
    long index = _tabView->indexOfTabViewItem(_tabView->selectedTabViewItem());
    // At the last tab this does nothing.
    if (index + 1 < _tabView->numberOfTabViewItems())
        _tabView->selectTabViewItemAtIndex(index + 1);
}
