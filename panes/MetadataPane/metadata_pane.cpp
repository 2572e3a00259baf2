/*
 * Shows and edits a movie's or track's annotation fields as a two-column table, with the field
 * name as a pop-up and the value as text, plus an Add Field pull-down and a Remove button. Rows
 * live in _keyList in display order, and their values live in _valueDict. Each edit changes both,
 * writes the object's user-data item through setAnnotationForKey or removeAnnotationForKey, and
 * registers its undo and a table reload inside one UndoStep grouping. Menus are rebuilt from the
 * field table whenever rows change, and the keys column stores pop-up item indexes. Edits made
 * elsewhere are merged back after the movie's edited notification, unless a value is being typed.
 */
#include "metadata_pane.h"

#include "pane_views.h"

#include "platform/basekit/fourcc.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/undo_manager.h"
#include "platform/mvkit/metadata.h"
#include "platform/mvkit/track.h"
#include "platform/mvkit/user_data.h"
#include "platform/winkit/application.h"
#include "platform/winkit/event.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

namespace {

// Bit tested in the current event's modifier flags; when set, the menus list every field instead
// of only the default and present ones.
constexpr uint32_t kOptionKeyMask = 0x80000;

// The language of the user's locale ("fr_CH.UTF-8" → "fr"); "en" when none is set.
std::string userLanguage()
{
    // The first variable that is set and non-empty decides, in this order of precedence.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string language(value);
        language = language.substr(0, language.find_first_of("_.@"));
        // A "C" or "POSIX" locale stops the search rather than skipping to the next variable, so a
        // later LANG is not consulted and "en" is returned.
        if (language.empty() || language == "C" || language == "POSIX")
            break;
        return language;
    }
    return "en";
}

// What one edit of the pane registers (the change, the table's reload) is undone in one step: the undo
// manager groups only what it is told to.
class UndoStep {
public:
    // A null manager, as for an object with no movie, makes both the constructor and the
    // destructor do nothing.
    explicit UndoStep(HXUndoManager* manager)
        : _manager(manager)
    {
        if (_manager)
            _manager->beginUndoGrouping();
    }
    ~UndoStep()
    {
        if (_manager)
            _manager->endUndoGrouping();
    }
    // Not copyable, so each begin is matched by exactly one end. Nested steps, such as removeKeys
    // calling removeKey, open nested groupings.
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

private:
    HXUndoManager* _manager;
};

} // namespace

// Maps a field code to the code of its user-data item. Codes not in the table, such as "year" or
// those already starting with 0xA9, come back unchanged.
uint32_t MVPUserDataCodeForField(uint32_t code)
{
    static const std::map<uint32_t, uint32_t> items {
        { MVFourCC("albm"), 0xA9616C62 }, // ©alb
        { MVFourCC("arts"), 0xA9415254 }, // ©ART
        { MVFourCC("auth"), 0xA9617574 }, // ©aut
        { MVFourCC("cmmt"), 0xA9636D74 }, // ©cmt
        { MVFourCC("comp"), 0xA9636F6D }, // ©com
        { MVFourCC("cprt"), 0xA9637079 }, // ©cpy
        { MVFourCC("cdat"), 0xA9646179 }, // ©day
        { MVFourCC("desc"), 0xA9646573 }, // ©des
        { MVFourCC("dtor"), 0xA9646972 }, // ©dir
        { MVFourCC("genr"), 0xA967656E }, // ©gen
        { MVFourCC("name"), 0xA96E616D }, // ©nam
        { MVFourCC("info"), 0xA9696E66 }, // ©inf
        { MVFourCC("keyw"), 0xA96B6579 }, // ©key
        { MVFourCC("prod"), 0xA9707264 }, // ©prd
        { MVFourCC("perf"), 0xA9707266 }, // ©prf
        { MVFourCC("oris"), 0xA9737263 }, // ©src
        { MVFourCC("orif"), 0xA9666D74 }, // ©fmt
        { MVFourCC("soft"), 0xA9737772 }, // ©swr
        { MVFourCC("wrtr"), 0xA9777274 }, // ©wrt
    };
    auto it = items.find(code);
    return it == items.end() ? code : it->second;
}

namespace {

uint32_t userDataCode(uint32_t code)
{
    return MVPUserDataCodeForField(code);
}

} // namespace

// The fixed list of editable fields in menu order. It also sets the order in which rows are first
// listed and in which fields found elsewhere are appended.
const std::vector<MVPAnnotationField>& MVPAnnotationFields()
{
    static const std::vector<MVPAnnotationField> fields {
        { "Album", MVFourCC("albm") },
        { "Artist", MVFourCC("arts") },
        { "Author", MVFourCC("auth") },
        { "Comment", MVFourCC("cmmt") },
        { "Composer", MVFourCC("comp") },
        { "Copyright", MVFourCC("cprt") },
        { "Creation date", MVFourCC("cdat") },
        { "Description", MVFourCC("desc") },
        { "Director", MVFourCC("dtor") },
        { "Disclaimer", 0xA9646973 },
        { "Encoded By", 0xA9656E63 },
        { "Genre", MVFourCC("genr") },
        { "Title", MVFourCC("name") },
        { "Information", MVFourCC("info") },
        { "Keywords", MVFourCC("keyw") },
        { "Producer", MVFourCC("prod") },
        { "Track Number", 0xA974726B },
        { "Performers", MVFourCC("perf") },
        { "URL Link", 0xA975726C },
        { "Playback Requirements", 0xA9726571 },
        { "Original Artist", 0xA96F7065 },
        { "Original Source", MVFourCC("oris") },
        { "Original Format", MVFourCC("orif") },
        { "Software", MVFourCC("soft") },
        { "Product", 0xA9505244 },
        { "Warning", 0xA977726E },
        { "Writer", MVFourCC("wrtr") },
        { "Year", MVFourCC("year") },
    };
    return fields;
}

// The fields offered in the menus without the option key; other fields appear there only once they
// have a row.
bool IsDefaultAnnotation(const std::string& field)
{
    static const std::vector<std::string> defaults { "Album", "Artist", "Author", "Comment", "Copyright",
        "Creation date", "Description", "Director", "Information", "Keywords", "Title", "Producer", "Software",
        "Year" };
    return std::find(defaults.begin(), defaults.end(), field) != defaults.end();
}

uint32_t GetAnnotationTypeForKey(const std::string& field)
{
    for (const auto& f : MVPAnnotationFields())
        if (field == f.name)
            return f.code;
    // Zero means the name is not a known field, and every reader and writer below then does
    // nothing.
    return 0;
}

uint32_t MVPAnnotationKeyFormat(uint32_t code)
{
    // The top byte picks the storage format: 0xA9646973 shifted right by 24 gives 0xA9, so it
    // takes the user-data format, while the other codes take the common format.
    return (code >> 24) == 0xA9 ? MVMetadataKeyFormatUserData : MVMetadataKeyFormatCommon;
}

MVPMetadataPane::MVPMetadataPane(const MVPInspectedObject& object, std::shared_ptr<HXBundle> bundle)
    : _object(object)
    , _bundle(std::move(bundle))
    , _mvLocale(userLanguage())
{
    // Only fields with a non-empty stored value become initial rows, in field-table order.
    for (const auto& field : MVPAnnotationFields()) {
        auto value = annotationForKey(field.name);
        if (value && !value->empty()) {
            _keyList.push_back(field.name);
            _valueDict[field.name] = *value;
        }
    }
}

MVPMetadataPane::~MVPMetadataPane()
{
    if (_editedObserver)
        HXNotificationCenter::defaultCenter().removeObserver(_editedObserver);
    // Cancels the pending "follow" pass, which targets this pane's address.
    HXRunLoop::main().cancelPerformRequests(this);
    // Undo closures capture the raw pane pointer and the table, so they are dropped before the
    // pane goes.
    if (auto* manager = undoManager()) {
        if (_table)
            manager->removeAllActionsWithTarget(_table.get());
        manager->removeAllActionsWithTarget(this);
    }
}

HXUndoManager* MVPMetadataPane::undoManager() const
{
    // Editing without a movie still works but registers no undo.
    return _object.movie() ? _object.movie()->undoManager() : nullptr;
}

MVUserData* MVPMetadataPane::userData() const
{
    // A track's own data takes precedence over the movie's. Without a track or a movie the result
    // is null and edits are ignored.
    if (_object.isTrack())
        return &_object.track()->userData();
    return _object.movie() ? &_object.movie()->userData() : nullptr;
}

MVMetadata* MVPMetadataPane::metadata() const
{
    if (_object.isTrack())
        return &_object.track()->metadata();
    return _object.movie() ? &_object.movie()->metadata() : nullptr;
}

// Both the track and its movie are told, so the movie's edited notification fires for the pane and
// for other observers.
void MVPMetadataPane::objectChanged()
{
    if (_object.isTrack())
        _object.track()->noteUserDataChanged();
    if (_object.movie())
        _object.movie()->movieChanged();
}

std::optional<std::string> MVPMetadataPane::annotationForKey(const std::string& field) const
{
    auto* ud = userData();
    auto* md = metadata();
    uint32_t code = GetAnnotationTypeForKey(field);
    if (!ud || !md || !code)
        return std::nullopt;
    // The user-data item at the mapped code wins, and the metadata items are only a fallback for
    // objects that keep the field there.
    if (auto text = MVUserDataGetText(*ud, userDataCode(code)))
        return text;
    return MVAnnotationValue(*ud, *md, MVMetadataStorageMetadata, MVPAnnotationKeyFormat(code), MVMetadataKeyBytes(code));
}

// A field lives in one place of the object, where the movie's file keeps it (a classic user-data item, the
// item list other writers use): the entry read is replaced in its own language, so that other programs
// read the new value alone, and a new field goes where the object keeps its others. It is not written a
// second time as metadata: that would show other programs two titles.
void MVPMetadataPane::setAnnotationForKey(const std::string& field, const std::string& annotation)
{
    auto* ud = userData();
    auto* md = metadata();
    uint32_t code = GetAnnotationTypeForKey(field);
    // An empty value writes nothing; clearing a field goes through removeAnnotationForKey instead.
    if (!ud || !md || !code || annotation.empty())
        return;
    // The entry is written in the language of the user's locale and tagged as belonging to the
    // track or the movie.
    MVUserDataReplaceText(*ud, userDataCode(code), annotation, MVLanguageForLocale(_mvLocale),
        _object.isTrack() ? MVUserDataOwner::Track : MVUserDataOwner::Movie);
    // Runs after the write, so once a field is saved only the user-data entry remains for readers.
    removeMetadataCopy(*md, code);
    objectChanged();
}

void MVPMetadataPane::removeAnnotationForKey(const std::string& field)
{
    auto* ud = userData();
    auto* md = metadata();
    uint32_t code = GetAnnotationTypeForKey(field);
    if (!ud || !md || !code)
        return;
    // Every language's entry of the item goes: the row shows one value for the field.
    MVUserDataRemoveText(*ud, userDataCode(code));
    removeMetadataCopy(*md, code);
    objectChanged();
}

// Earlier versions kept a copy of the common fields among the metadata items, keyed by the field's code,
// which no other program reads; it goes once the field is changed.
void MVPMetadataPane::removeMetadataCopy(MVMetadata& metadata, uint32_t code)
{
    // Codes in the user-data format never had a metadata copy, so only common-format codes are
    // looked up under the "udta" key.
    if (MVPAnnotationKeyFormat(code) == MVMetadataKeyFormatCommon)
        MVMetadataRemoveItems(metadata, MVMetadataKey { MVFourCC("udta"), MVMetadataKeyBytes(code) });
}

// Returning nullopt for no entry keeps it apart from an empty string, which marks a row still
// waiting for a value.
std::optional<std::string> MVPMetadataPane::objectForKey(const std::string& field) const
{
    auto it = _valueDict.find(field);
    if (it == _valueDict.end())
        return std::nullopt;
    return it->second;
}

void MVPMetadataPane::registerReload()
{
    auto* manager = undoManager();
    if (!manager || !_table)
        return;
    // The closure holds the table weakly, so a pending undo neither keeps it alive nor reloads one
    // that is gone.
    std::weak_ptr<HXTableView> table = _table;
    manager->registerUndo(_table.get(), [table] {
        if (auto t = table.lock())
            t->reloadData();
    });
}

// Updates the cached value, then the object. For example, old "A" and value "B" stores "B",
// registers an undo setting "A", and writes "B". A value of "" keeps the row but removes the
// stored "A" from the object.
void MVPMetadataPane::setObjectForKey(const std::optional<std::string>& value, const std::string& field)
{
    UndoStep step(undoManager());
    auto old = objectForKey(field);
    if (value)
        _valueDict[field] = *value;
    else
        _valueDict.erase(field);
    // With no earlier entry, nothing is registered for the value here.
    if (old) {
        registerReload();
        if (auto* manager = undoManager())
            manager->registerUndo(this, [this, old, field] { setObjectForKey(old, field); });
    }
    // Only a non-empty old value leads to a removal, so clearing an already empty row leaves the
    // object untouched.
    if (value && !value->empty())
        setAnnotationForKey(field, *value);
    else if (old && !old->empty())
        removeAnnotationForKey(field);
}

// Renames a row in place. The value moves to the new field both in the cache and in the object,
// and the row keeps its position in _keyList.
void MVPMetadataPane::replaceKey(const std::string& oldField, const std::string& newField)
{
    UndoStep step(undoManager());
    auto value = objectForKey(oldField);
    if (value) {
        _valueDict.erase(oldField);
        _valueDict[newField] = *value;
        // An empty value exists only in the cache, so the object has nothing to move.
        if (!value->empty()) {
            removeAnnotationForKey(oldField);
            setAnnotationForKey(newField, *value);
        }
    }
    auto it = std::find(_keyList.begin(), _keyList.end(), oldField);
    if (it != _keyList.end())
        *it = newField;
    registerReload();
    // Undo is the same rename in reverse, which restores both the row and the stored value.
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this, oldField, newField] { replaceKey(newField, oldField); });
    updatePopUpMenu();
}

// Appends a row with no value entry; it shows empty until a value is typed.
void MVPMetadataPane::addKey(const std::string& field)
{
    UndoStep step(undoManager());
    _keyList.push_back(field);
    registerReload();
    if (auto* manager = undoManager())
        manager->registerUndo(this, [this, field] { removeKey(field); });
    updatePopUpMenu();
}

void MVPMetadataPane::removeKey(const std::string& field)
{
    UndoStep step(undoManager());
    auto value = objectForKey(field);
    _keyList.erase(std::remove(_keyList.begin(), _keyList.end(), field), _keyList.end());
    _valueDict.erase(field);
    removeAnnotationForKey(field);
    registerReload();
    // Both the value restore and the re-add are registered only when a manager exists. A row
    // without an entry registers only the re-add.
    if (auto* manager = undoManager()) {
        if (value)
            manager->registerUndo(this, [this, value, field] { setObjectForKey(value, field); });
        manager->registerUndo(this, [this, field] { addKey(field); });
    }
    updatePopUpMenu();
}

// One outer grouping wraps all the removals, so removing several selected rows is a single undo
// step.
void MVPMetadataPane::removeKeys(const std::vector<std::string>& fields)
{
    UndoStep step(undoManager());
    for (const auto& field : fields)
        removeKey(field);
}

// The chosen menu item carries the field name. A name already shown as a row is ignored, which
// keeps rows unique.
void MVPMetadataPane::addField(HXObject* sender)
{
    auto* item = dynamic_cast<HXMenuItem*>(sender);
    if (!item || !item->representedObject().has_value())
        return;
    const auto* field = std::any_cast<std::string>(&item->representedObject());
    if (!field || std::find(_keyList.begin(), _keyList.end(), *field) != _keyList.end())
        return;
    addKey(*field);
    if (!_table)
        return;
    _table->reloadData();
    // addKey appends, so the new row is the last one: with three rows before, row index 3 is
    // selected.
    long row = long(_keyList.size()) - 1;
    _table->selectRow(row);
    // Finds the values column by identifier; editing starts only if it exists and the table is in
    // a window.
    long column = -1;
    for (size_t i = 0; i < _table->tableColumns().size(); ++i)
        if (_table->tableColumns()[i]->identifier() == "values")
            column = long(i);
    if (column >= 0 && _table->window())
        _table->editColumn(column, row, nullptr, true);
}

void MVPMetadataPane::removeSelection(HXObject*)
{
    if (!_table)
        return;
    // Names are collected before any removal, because each removal shifts the rows after it.
    // Out-of-range indexes are skipped.
    std::vector<std::string> fields;
    for (long row : _table->selectedRowIndexes())
        if (row >= 0 && size_t(row) < _keyList.size())
            fields.push_back(_keyList[size_t(row)]);
    removeKeys(fields);
    // Reloads, then refreshes the Remove button for the now-smaller selection.
    _table->reloadData();
    tableViewSelectionDidChange(*_table);
}

// Rebuilds a menu from the field table. The pull-down keeps its first item, the "Add Field" title,
// while the pop-up is cleared entirely, so pop-up item indexes match the filtered field order.
void MVPMetadataPane::fillMenu(HXMenu& menu, uint32_t modifierFlags, bool pullDown)
{
    if (pullDown) {
        while (menu.numberOfItems() > 1)
            menu.removeItemAtIndex(menu.numberOfItems() - 1);
    } else {
        menu.removeAllItems();
    }
    bool option = modifierFlags & kOptionKeyMask;
    auto self = shared_from_this();
    for (const auto& field : MVPAnnotationFields()) {
        bool present = std::find(_keyList.begin(), _keyList.end(), field.name) != _keyList.end();
        // Fields that already have a row are always listed, so every row's name can be shown in
        // its pop-up cell.
        if (!option && !present && !IsDefaultAnnotation(field.name))
            continue;
        auto item = std::make_shared<HXMenuItem>(MVPLocalizedString(_bundle, field.name), HXSelector(), "");
        item->setRepresentedObject(std::string(field.name));
        // Present fields are disabled so a field cannot get two rows. Autoenabling is turned off
        // below so these flags are not overridden.
        item->setEnabled(!present);
        // Only pull-down items act directly. A pop-up choice comes back as an item index through
        // setObjectValue.
        if (pullDown) {
            item->setTarget(self);
            item->setAction("addField:");
        }
        menu.addItem(item);
    }
    menu.setAutoenablesItems(false);
}

void MVPMetadataPane::updatePopUpMenu(uint32_t modifierFlags)
{
    if (_popUpMenu)
        fillMenu(*_popUpMenu, modifierFlags, false);
}

void MVPMetadataPane::updatePullDownMenu(uint32_t modifierFlags)
{
    if (_pullDownMenu)
        fillMenu(*_pullDownMenu, modifierFlags, true);
}

// Rebuilds the menu just before it opens, so holding the option key at that moment reveals the
// non-default fields.
void MVPMetadataPane::menuNeedsUpdate(HXMenu& menu)
{
    const HXEvent* event = HXApplication::sharedApplication()->currentEvent();
    uint32_t flags = event ? event->modifierFlags() : 0;
    if (&menu == _popUpMenu.get())
        updatePopUpMenu(flags);
    else if (&menu == _pullDownMenu.get())
        updatePullDownMenu(flags);
}

// Builds the views once and returns the same view afterwards. Table, menus and handlers are all
// created here, so the other methods see a null _table or menu before the first call.
std::shared_ptr<HXView> MVPMetadataPane::view()
{
    if (_view)
        return _view;
    auto self = shared_from_this();
    auto asDelegate = std::dynamic_pointer_cast<MVPMetadataPane>(self);
    _view = std::make_shared<HXView>(HXRect { {}, { 544, 255 } });
    _view->setAutoresizesSubviews(true);
    // The table fills the view above a 40-point strip that holds the Add Field pull-down and the
    // Remove button.
    _table = MVPMakeTable(_view, HXRect { { 8, 40 }, { 528, 207 } }, { "keys", "values" },
        { MVPLocalizedString(_bundle, "keys"), MVPLocalizedString(_bundle, "values") });
    _table->setAllowsMultipleSelection(true);
    _table->setDataSource(asDelegate);
    _table->setDelegate(asDelegate);

    auto keysCell = std::make_shared<HXPopUpButtonCell>();
    keysCell->setBordered(false);
    keysCell->setAlignment(HXRightTextAlignment);
    _popUpMenu = std::make_shared<HXMenu>();
    keysCell->setMenu(_popUpMenu);
    _popUpMenu->setDelegate(asDelegate);
    MVPTableColumn(*_table, "keys")->setDataCell(keysCell);
    MVPTableColumn(*_table, "keys")->setEditable(true);
    MVPTableColumn(*_table, "values")->setEditable(true);

    _popup = std::make_shared<HXPopUpButton>(HXRect { { 8, 8 }, { 140, 24 } }, true);
    _pullDownMenu = std::make_shared<HXMenu>();
    _pullDownMenu->addItem(std::make_shared<HXMenuItem>(MVPLocalizedString(_bundle, "Add Field"), HXSelector(), ""));
    _popup->setMenu(_pullDownMenu);
    _pullDownMenu->setDelegate(asDelegate);
    _view->addSubview(_popup);

    _button = MVPMakePushButton(HXRect { { 156, 8 }, { 100, 24 } }, MVPLocalizedString(_bundle, "Remove"));
    _button->setTarget(self);
    _button->setAction("removeSelection:");
    _button->setEnabled(false);
    _view->addSubview(_button);
    // The pane handles the action names set on its button and pull-down items.
    setActionHandler("removeSelection:", [this](HXObject* sender) { removeSelection(sender); });
    setActionHandler("addField:", [this](HXObject* sender) { addField(sender); });
    // The delete keys in the list remove the selected rows, as the Remove button does (and only when it
    // may: the object can be changed and rows are selected).
    std::weak_ptr<MVPMetadataPane> weakPane = asDelegate;
    // Each handler holds the pane weakly and checks the button's enabled state, so keys do nothing
    // when Remove would be unavailable.
    for (const char* command : { "deleteBackward:", "deleteForward:", "delete:" })
        _table->setActionHandler(command, [weakPane](HXObject* sender) {
            auto pane = weakPane.lock();
            if (pane && pane->_button && pane->_button->isEnabled())
                pane->removeSelection(sender);
        });

    updatePopUpMenu();
    updatePullDownMenu();
    _table->reloadData();
    // Looked at once the change is complete (an edit of the pane's own posts in the middle of it).
    if (_object.movie())
        _editedObserver = HXNotificationCenter::defaultCenter().addObserver(
            MVMovieEditedNotification, _object.movie().get(), [weakPane](const HXNotification&) {
                auto pane = weakPane.lock();
                if (!pane)
                    return;
                auto& loop = HXRunLoop::main();
                // Cancelling first coalesces a burst of notifications into a single pass, which
                // runs after a zero delay on the main loop.
                loop.cancelPerformRequests(pane.get(), "follow");
                loop.performAfterDelay(pane.get(), "follow", 0, [weakPane] {
                    if (auto pane = weakPane.lock())
                        pane->followChangesMadeElsewhere();
                });
            });
    return _view;
}

// Merges values changed outside the pane into the rows while keeping the pane's pending empty
// rows.
void MVPMetadataPane::followChangesMadeElsewhere()
{
    // A value being typed is the person's: the rows are looked at again after the next change.
    if (!_table || _table->editedRow() >= 0)
        return;
    // Compares only non-empty values on both sides, so empty rows alone never count as a change.
    std::map<std::string, std::string> now, shown;
    for (const auto& field : MVPAnnotationFields())
        if (auto value = annotationForKey(field.name); value && !value->empty())
            now[field.name] = *value;
    for (const auto& [field, value] : _valueDict)
        if (!value.empty())
            shown[field] = value;
    if (now == shown)
        return;
    // The rows shown stay in their order while they have a value, or are waiting for one typed here;
    // fields that got a value elsewhere come after them.
    std::vector<std::string> keys;
    // For example, rows [Title="A", Album="B", Genre with no entry], with Album removed elsewhere
    // and Year set, keep Title and Genre, drop Album, and then append Year.
    for (const auto& field : _keyList) {
        auto held = _valueDict.find(field);
        if (now.count(field) || held == _valueDict.end() || held->second.empty())
            keys.push_back(field);
    }
    // New fields are appended in field-table order, and fields already in the list are skipped.
    for (const auto& field : MVPAnnotationFields())
        if (now.count(field.name) && std::find(keys.begin(), keys.end(), field.name) == keys.end())
            keys.push_back(field.name);
    _keyList = std::move(keys);
    // Drops cached non-empty values that are gone from the object; empty entries stay for their
    // pending rows.
    for (auto it = _valueDict.begin(); it != _valueDict.end();)
        it = it->second.empty() || now.count(it->first) ? std::next(it) : _valueDict.erase(it);
    for (const auto& [field, value] : now)
        _valueDict[field] = value;
    updatePopUpMenu();
    _table->reloadData();
    // Rows may have moved or gone, so the Remove button is recomputed from the current selection.
    if (_button)
        _button->setEnabled(!_table->selectedRowIndexes().empty());
}

HXSize MVPMetadataPane::maxViewSize()
{
    return { FLT_MAX, FLT_MAX };
}

// Ends a value edit still in progress, and only when the table is shown in a window and a row is
// being edited.
void MVPMetadataPane::stopInspection()
{
    if (_table && _table->window() && _table->editedRow() >= 0)
        _table->endEditing(true);
}

long MVPMetadataPane::numberOfRowsInTableView(HXTableView&)
{
    return long(_keyList.size());
}

// Out-of-range rows and unknown columns yield an empty string rather than failing.
HXPropertyList MVPMetadataPane::objectValueForTableColumn(HXTableView&, HXTableColumn* column, long row)
{
    if (!column || row < 0 || size_t(row) >= _keyList.size())
        return HXPropertyList(std::string());
    const std::string& field = _keyList[size_t(row)];
    // The keys column's value is the index of the pop-up item naming the row's field, which is
    // what the pop-up cell selects.
    if (column->identifier() == "keys" && _popUpMenu) {
        const auto& items = _popUpMenu->itemArray();
        for (size_t i = 0; i < items.size(); ++i) {
            const auto* f = std::any_cast<std::string>(&items[i]->representedObject());
            if (f && *f == field)
                return HXPropertyList(int64_t(i));
        }
        return HXPropertyList(std::string());
    }
    if (column->identifier() == "values") {
        auto value = objectForKey(field);
        return HXPropertyList(value ? *value : std::string());
    }
    return HXPropertyList(std::string());
}

void MVPMetadataPane::setObjectValue(HXTableView&, const HXPropertyList& value, HXTableColumn* column, long row)
{
    if (!column || row < 0 || size_t(row) >= _keyList.size())
        return;
    // Copied by value, because replaceKey overwrites this entry of _keyList while the name is
    // still needed.
    std::string field = _keyList[size_t(row)];
    // The keys cell reports the chosen item index. Picking the field the row already has does
    // nothing.
    if (column->identifier() == "keys" && _popUpMenu && value.isNumber()) {
        auto item = _popUpMenu->itemAtIndex(long(value.integerValue()));
        const auto* newField = item ? std::any_cast<std::string>(&item->representedObject()) : nullptr;
        if (newField && *newField != field)
            replaceKey(field, *newField);
    } else if (column->identifier() == "values") {
        // Any typed string, including an empty one, goes through setObjectForKey, so an edit is
        // undoable and an empty one clears the stored value.
        setObjectForKey(value.stringValue(), field);
    }
}

// Sets each pop-up cell to its row's field before drawing; a row whose field has no menu item
// leaves the cell as it is.
void MVPMetadataPane::willDisplayCell(HXTableView& table, HXCell& cell, HXTableColumn* column, long row)
{
    auto* popup = dynamic_cast<HXPopUpButtonCell*>(&cell);
    if (!popup || !column || column->identifier() != "keys")
        return;
    HXPropertyList index = objectValueForTableColumn(table, column, row);
    if (index.isInteger())
        popup->selectItemAtIndex(long(index.integerValue()));
}

// Remove is enabled only while at least one row is selected.
void MVPMetadataPane::tableViewSelectionDidChange(HXTableView& table)
{
    if (_button)
        _button->setEnabled(!table.selectedRowIndexes().empty());
}

// An empty object gets no pane.
std::shared_ptr<MVPPropertyInspector> MVPMetadataPaneFactory::propertyInspectorForObject(const MVPInspectedObject& object)
{
    if (!object)
        return nullptr;
    return std::make_shared<MVPMetadataPane>(object, bundle());
}
