/*
 * Shows a save dialog: a list of the current folder, a name field, an optional "Go to:" field, a
 * pop-up of enclosing folders and a New Folder button, run modally or as a sheet. build() makes
 * the views once, layout() stacks them top to bottom, and reloadList() refills the parallel
 * _entries and _isDirectory vectors that ListSource feeds to the table. ok() cleans and checks the
 * typed name, may move to a typed folder, and may ask questions as sheets on the panel before
 * finishWithPath() and finish() end the session. _running guards every way out, and an OK answer
 * stores the folder in user defaults, where the constructor reads it for the next panel.
 */
#include "platform/winkit/save_panel.h"

#include "platform/basekit/file_manager.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/user_defaults.h"
#include "platform/basekit/workspace.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/document_controller.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/scroll_view.h"
#include "platform/winkit/table_header_view.h"
#include "platform/winkit/table_view.h"
#include "platform/winkit/text_field.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr double kWidth = 480;
constexpr double kMargin = 20;

// One static appear handler shared by every save panel.
std::function<void(HXSavePanel&)>& appearHandler()
{
    static std::function<void(HXSavePanel&)> handler;
    return handler;
}

std::string lowercase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Falls back to "/" when HOME is unset or empty.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

}  // namespace

// The list of the folder's entries.
class HXSavePanel::ListSource : public HXTableViewDataSource, public HXTableViewDelegate {
public:
    // Rows are indexes into the panel's _entries; folders get a trailing "/", and rows the panel
    // disables cannot be selected. A click on the column header reverses the sort order.
    explicit ListSource(HXSavePanel& panel)
        : _panel(panel)
    {
    }
    long numberOfRowsInTableView(HXTableView&) override { return long(_panel._entries.size()); }
    HXPropertyList objectValueForTableColumn(HXTableView&, HXTableColumn*, long row) override
    {
        const auto& name = _panel._entries.at(size_t(row));
        return _panel.isListedDirectory(size_t(row)) ? name + "/" : name;
    }
    void willDisplayCell(HXTableView&, HXCell& cell, HXTableColumn*, long row) override
    {
        cell.setEnabled(_panel.isListedNameEnabled(size_t(row)));
    }
    bool shouldSelectRow(HXTableView&, long row) override { return _panel.isListedNameEnabled(size_t(row)); }
    bool shouldEditTableColumn(HXTableView&, HXTableColumn*, long) override { return false; }
    void tableViewSelectionDidChange(HXTableView&) override { _panel.listSelectionChanged(); }
    void didClickTableColumn(HXTableView&, HXTableColumn*) override
    {
        _panel.setSortsDescending(!_panel.sortsDescending());
    }

private:
    HXSavePanel& _panel;
};

HXSavePanel::HXSavePanel()
    : HXPanel(HXMakeRect(0, 0, kWidth, 380), HXTitledWindowMask | HXClosableWindowMask | HXResizableWindowMask)
{
    setTitle("Save");
    std::string last = HXUserDefaults::standardUserDefaults().objectForKey(HXNavLastRootDirectoryKey).stringValue();
    // Starts in the last folder saved to if it is still a directory, otherwise in the home folder.
    _directory = !last.empty() && HXFileManager::defaultManager().isDirectoryAtPath(last) ? last : homeFolder();
    setActionHandler("ok:", [this](HXObject* sender) { ok(sender); });
    setActionHandler("cancel:", [this](HXObject* sender) { cancel(sender); });
    setActionHandler("_pathChosen:", [this](HXObject*) { pathChosen(); });
    // The double action reports the row actually clicked; listDoubleClicked ignores a click
    // outside any row.
    setActionHandler("_listDoubleClicked:", [this](HXObject*) {
        if (_list)
            listDoubleClicked(_list->clickedRow());
    });
    setActionHandler("_newFolder:", [this](HXObject*) { askForNewFolder(); });
}

HXSavePanel::~HXSavePanel() = default;

std::shared_ptr<HXSavePanel> HXSavePanel::savePanel()
{
    auto panel = std::make_shared<HXSavePanel>();
    panel->build();
    return panel;
}

// Replaces the single handler used by all save panels.
void HXSavePanel::setPanelDidAppearHandler(std::function<void(HXSavePanel&)> handler) { appearHandler() = std::move(handler); }

std::shared_ptr<HXTableView> HXSavePanel::fileList()
{
    build();
    return _list;
}

std::shared_ptr<HXTextField> HXSavePanel::nameField()
{
    build();
    return _nameField;
}

std::shared_ptr<HXTextField> HXSavePanel::locationField()
{
    build();
    return _locationField;
}

// No-op when unchanged; otherwise the OK button state and the layout are refreshed for the field's
// presence.
void HXSavePanel::setShowsLocationField(bool flag)
{
    if (flag == _showsLocationField)
        return;
    _showsLocationField = flag;
    updateOkButton();
    layout();
}

std::shared_ptr<HXButton> HXSavePanel::okButton()
{
    build();
    return _okButton;
}

std::shared_ptr<HXButton> HXSavePanel::cancelButton()
{
    build();
    return _cancelButton;
}

// _built is set first because layout() and reloadList(), called at the end, return early until it
// is true. The y origins of 0 are placeholders that layout() replaces.
void HXSavePanel::build()
{
    if (_built)
        return;
    _built = true;
    auto self = std::static_pointer_cast<HXObject>(shared_from_this());
    auto content = contentView();
    // Label texts and the OK title come from values the setters may have stored before the build.
    _messageLabel = HXTextField::labelWithString(_message, HXMakeRect(kMargin, 0, kWidth - 2 * kMargin, 18));
    _nameLabel = HXTextField::labelWithString(_nameFieldLabel, HXMakeRect(kMargin, 0, 80, 20));
    _nameLabel->setAlignment(HXRightTextAlignment);
    _nameField = std::make_shared<HXTextField>(HXMakeRect(kMargin + 86, 0, 250, 22));
    _locationLabel = HXTextField::labelWithString("Go to:", HXMakeRect(kMargin, 0, 80, 20));
    _locationLabel->setAlignment(HXRightTextAlignment);
    _locationField = std::make_shared<HXTextField>(HXMakeRect(kMargin + 86, 0, 250, 22));
    _pathPopUp = std::make_shared<HXPopUpButton>(HXMakeRect(kMargin, 0, 250, 24));
    _pathPopUp->setTarget(self);
    _pathPopUp->setAction("_pathChosen:");
    _newFolderButton = std::make_shared<HXButton>(HXMakeRect(kWidth - kMargin - 110, 0, 110, 26), "New Folder");
    _newFolderButton->setTarget(self);
    _newFolderButton->setAction("_newFolder:");
    _list = std::make_shared<HXTableView>(HXMakeRect(0, 0, kWidth - 2 * kMargin, 100));
    auto column = std::make_shared<HXTableColumn>("name");
    column->setTitle("Name \u25B2");
    // The column is 20 points narrower than the list, leaving room for the scroll bar.
    column->setWidth(kWidth - 2 * kMargin - 20);
    column->setEditable(false);
    _list->addTableColumn(column);
    _list->setAllowsMultipleSelection(false);
    _list->setTarget(self);
    _list->setDoubleAction("_listDoubleClicked:");
    _list->setAllowsTypeSelect(true);
    _scroll = std::make_shared<HXScrollView>(HXMakeRect(kMargin, 0, kWidth - 2 * kMargin, 160));
    _scroll->setAutoresizingMask(HXViewWidthSizable | HXViewHeightSizable);
    _cancelButton = std::make_shared<HXButton>(HXMakeRect(0, 0, 96, 28), "Cancel");
    _cancelButton->setTarget(self);
    _cancelButton->setAction("cancel:");
    _cancelButton->setKeyEquivalent("\x1b");
    _okButton = std::make_shared<HXButton>(HXMakeRect(0, 0, 96, 28), _prompt);
    _okButton->setTarget(self);
    _okButton->setAction("ok:");
    _okButton->setKeyEquivalent("\r");
    for (const auto& v : std::vector<std::shared_ptr<HXView>> { _messageLabel, _nameLabel, _nameField, _locationLabel,
             _locationField, _pathPopUp, _newFolderButton, _scroll, _cancelButton, _okButton })
        content->addSubview(v);
    _scroll->setDocumentView(_list);
    // The panel keeps the source in _source.
    _source = std::make_shared<ListSource>(*this);
    _list->setDelegate(_source);
    _list->setDataSource(_source);
    layout();
    reloadList();
}

// Top to bottom: message, name, path and New Folder, the list, the accessory view, the buttons.
void HXSavePanel::layout()
{
    // Does nothing before build(); the setters rely on this, and build() calls it once the views
    // exist. Each visible row moves y down by its height plus a gap.
    if (!_built)
        return;
    auto content = contentView();
    double width = content->bounds().size.width;
    // Worked case in a 480 by 380 content area with no message, a name field and no location
    // field: the name row lands at y 338, the pop-up at 300, and y ends at 292.
    double y = content->bounds().size.height - kMargin;
    bool hasMessage = !_message.empty();
    _messageLabel->setHidden(!hasMessage);
    if (hasMessage) {
        _messageLabel->setStringValue(_message);
        y -= 18;
        _messageLabel->setFrame({ { kMargin, y }, { width - 2 * kMargin, 18 } });
        y -= 10;
    }
    bool name = showsNameField();
    _nameLabel->setHidden(!name);
    _nameField->setHidden(!name);
    if (name) {
        y -= 22;
        _nameLabel->setStringValue(_nameFieldLabel);
        _nameLabel->setFrame({ { kMargin, y + 1 }, { 80, 20 } });
        // The name field is at most 260 wide; in that case, min(260, 354) keeps 260.
        _nameField->setFrame({ { kMargin + 86, y }, { std::min(260.0, width - 2 * kMargin - 86), 22 } });
        y -= 12;
    }
    _locationLabel->setHidden(!_showsLocationField);
    _locationField->setHidden(!_showsLocationField);
    if (_showsLocationField) {
        y -= 22;
        _locationLabel->setFrame({ { kMargin, y + 1 }, { 80, 20 } });
        _locationField->setFrame({ { kMargin + 86, y }, { std::max(60.0, width - 2 * kMargin - 86), 22 } });
        y -= 12;
    }
    // The pop-up and New Folder button always take a row, even when the button is hidden.
    y -= 26;
    _pathPopUp->setFrame({ { kMargin, y }, { std::min(260.0, width - 2 * kMargin - 120), 26 } });
    _newFolderButton->setHidden(!_canCreateDirectories);
    _newFolderButton->setFrame({ { width - kMargin - 110, y }, { 110, 26 } });
    y -= 8;
    // 60 points: the bottom margin, the 28-point buttons and a 12-point gap; the accessory view
    // sits right above, centred but never left of the margin.
    double buttonsTop = kMargin + 28 + 12;
    double accessoryHeight = _accessoryView ? _accessoryView->frame().size.height + 10 : 0;
    if (_accessoryView) {
        _accessoryView->setFrameOrigin({ std::max(kMargin, (width - _accessoryView->frame().size.width) / 2), buttonsTop });
        if (_accessoryView->superview() != content)
            content->addSubview(_accessoryView);
    }
    double listBottom = buttonsTop + accessoryHeight;
    // The list fills what remains and never shrinks below 60: in the case above, 292 - 60 = 232
    // points high.
    _scroll->setFrame({ { kMargin, listBottom }, { width - 2 * kMargin, std::max(60.0, y - listBottom) } });
    _okButton->setTitle(_prompt);
    // OK sits at the right edge, x 364 in a 480-wide panel, with Cancel 8 points to its left at x
    // 260.
    _okButton->setFrame({ { width - kMargin - 96, kMargin }, { 96, 28 } });
    _cancelButton->setFrame({ { width - kMargin - 96 - 8 - 96, kMargin }, { 96, 28 } });
    // Fields were hidden or shown above, so the Tab order is worked out again.
    HXRecalculateKeyViewLoop(*content);
    setInitialFirstResponder(name ? std::static_pointer_cast<HXView>(_nameField) : std::static_pointer_cast<HXView>(_list));
}

void HXSavePanel::setPrompt(const std::string& prompt)
{
    _prompt = prompt;
    layout();
}

void HXSavePanel::setMessage(const std::string& message)
{
    _message = message;
    layout();
}

void HXSavePanel::setNameFieldLabel(const std::string& label)
{
    _nameFieldLabel = label;
    layout();
}

// Empty before build(), as there is no field yet.
std::string HXSavePanel::nameFieldStringValue() const { return _nameField ? _nameField->stringValue() : std::string(); }

void HXSavePanel::setNameFieldStringValue(const std::string& name)
{
    build();
    _nameField->setStringValue(name);
    // A name with a slash is a path; only plain names are remembered, and ok() restores this one
    // when a typed path names only a folder.
    if (name.find('/') == std::string::npos)
        _givenName = name;
}

// A leading dot is dropped and empty types ignored: ".mov" and "mov" both store "mov", "." stores
// nothing.
void HXSavePanel::setAllowedFileTypes(const std::vector<std::string>& types)
{
    _allowedFileTypes.clear();
    for (auto t : types) {
        if (!t.empty() && t.front() == '.')
            t.erase(t.begin());
        if (!t.empty())
            _allowedFileTypes.push_back(t);
    }
    reloadList();
}

void HXSavePanel::setCanCreateDirectories(bool flag)
{
    _canCreateDirectories = flag;
    layout();
}

void HXSavePanel::setShowsHiddenFiles(bool flag)
{
    _showsHiddenFiles = flag;
    reloadList();
}

void HXSavePanel::setAccessoryView(const std::shared_ptr<HXView>& view)
{
    // The old view leaves the content view; layout() adds the new one if it is not already there.
    if (_accessoryView && _accessoryView != view)
        _accessoryView->removeFromSuperview();
    _accessoryView = view;
    layout();
}

// ---- Browsing ----------------------------------------------------------------------------------------------------

bool HXSavePanel::setDirectory(const std::string& path)
{
    // Refuses empty paths, non-folders and folders whose contents cannot be read, leaving the
    // current folder in place; on success the list is reloaded before the delegate hears of the
    // change.
    std::string standard = HXString::stringByStandardizingPath(path);
    if (standard.empty() || !HXFileManager::defaultManager().isDirectoryAtPath(standard)
        || !HXFileManager::defaultManager().contentsOfDirectoryAtPath(standard))
        return false;
    _directory = standard;
    reloadList();
    if (auto d = panelDelegate())
        d->directoryDidChange(*this, _directory);
    return true;
}

std::string HXSavePanel::pathOfListedName(const std::string& name) const { return HXString::stringByAppendingPathComponent(_directory, name); }

// Case-insensitive and open to any name when no types are set: with "mov" allowed, "Clip.MOV"
// passes and "Clip" fails.
bool HXSavePanel::hasAllowedExtension(const std::string& name) const
{
    if (_allowedFileTypes.empty())
        return true;
    std::string ext = lowercase(HXString::pathExtension(name));
    for (const auto& t : _allowedFileTypes)
        if (lowercase(t) == ext)
            return true;
    return false;
}

bool HXSavePanel::isEntryEnabled(const std::string& path, bool isDirectory) const
{
    // Saving: folders can be entered; files are shown for reference only.
    (void)path;
    return isDirectory;
}

// Out-of-range rows count as disabled, so the table never indexes past the entries.
bool HXSavePanel::isListedNameEnabled(size_t index) const
{
    if (index >= _entries.size())
        return false;
    return isEntryEnabled(pathOfListedName(_entries[index]), _isDirectory[index]);
}

void HXSavePanel::reloadList()
{
    if (!_built)
        return;
    _entries.clear();
    _isDirectory.clear();
    auto& fm = HXFileManager::defaultManager();
    // A folder that cannot be read lists as empty.
    auto names = fm.contentsOfDirectoryAtPath(_directory).value_or(std::vector<std::string> {});
    std::vector<std::pair<std::string, bool>> listed;
    auto d = panelDelegate();
    for (const auto& name : names) {
        if (!_showsHiddenFiles && !name.empty() && name.front() == '.')
            continue;
        std::string path = pathOfListedName(name);
        bool isDirectory = fm.isDirectoryAtPath(path);
        // Files are filtered by type only when other types are not allowed and there is no name
        // field.
        if (!isDirectory && !hasAllowedExtension(name) && !_allowsOtherFileTypes && !showsNameField())
            continue;  // an open panel lists only what can be opened
        if (d && !d->shouldShowFilename(*this, path))
            continue;
        listed.push_back({ name, isDirectory });
    }
    // Folders first, each group by name in the order the Name header shows.
    std::stable_sort(listed.begin(), listed.end(), [this](const auto& a, const auto& b) {
        // Folders first: when exactly one of the two is a folder, a is ahead exactly when it is
        // the folder.
        if (a.second != b.second)
            return a.second;
        // Names compare case-insensitively; stable_sort keeps the directory's own order for names
        // differing only in case, such as "Readme" and "README".
        return _sortsDescending ? lowercase(b.first) < lowercase(a.first)
                                : lowercase(a.first) < lowercase(b.first);
    });
    for (const auto& [name, isDirectory] : listed) {
        _entries.push_back(name);
        _isDirectory.push_back(isDirectory);
    }
    // Row indexes refer to the old entries, so the selection is cleared before the table reloads.
    _list->deselectAll();
    _list->reloadData();
    // A folder shows from its first entry.
    _scroll->scrollToPoint(HXZeroPoint);
    // The pop-up and OK button follow the folder and listing just loaded.
    rebuildPathPopUp();
    updateOkButton();
}

void HXSavePanel::setSortsDescending(bool flag)
{
    // Stored before the build check, so a list built later sorts this way from its first load.
    _sortsDescending = flag;
    if (!_built)
        return;
    if (auto column = _list->tableColumnWithIdentifier("name"))
        column->setTitle(flag ? "Name \u25BC" : "Name \u25B2");
    // The entry selected stays selected, wherever it goes.
    std::string selected = _list->selectedRow() >= 0 && size_t(_list->selectedRow()) < _entries.size()
        ? _entries[size_t(_list->selectedRow())]
        : std::string();
    // reloadList() clears the selection, so the name was saved above to be selected again after
    // the reorder.
    reloadList();
    if (auto it = std::find(_entries.begin(), _entries.end(), selected);
        !selected.empty() && it != _entries.end()) {
        _list->selectRow(long(it - _entries.begin()));
        _list->scrollRowToVisible(long(it - _entries.begin()));
    }
    // The header is redrawn to show the new arrow.
    if (auto header = _list->headerView())
        header->setNeedsDisplay(true);
}

void HXSavePanel::rebuildPathPopUp()
{
    _pathPopUp->removeAllItems();
    auto components = HXString::pathComponents(_directory);
    // The current folder first, then each folder above it.
    std::string path = _directory;
    // Walks the components from last to first; each item's path is the previous one with its last
    // component removed, and an empty result becomes "/". Components "/", "usr" and "share" give
    // items share for /usr/share, usr for /usr and / for /.
    for (size_t i = components.size(); i-- > 0;) {
        std::string title = components[i];
        _pathPopUp->addItemWithTitle(title == "/" ? "/" : title);
        _pathPopUp->lastItem()->setRepresentedObject(path);
        path = HXString::stringByDeletingLastPathComponent(path);
        if (path.empty())
            path = "/";
    }
    // The current folder, item 0, is shown as chosen.
    _pathPopUp->selectItemAtIndex(0);
}

void HXSavePanel::pathChosen()
{
    auto item = _pathPopUp->selectedItem();
    if (!item)
        return;
    // Items whose represented object is not a string are ignored.
    if (auto* path = std::any_cast<std::string>(&item->representedObject()))
        setDirectory(*path);
}

bool HXSavePanel::openListedFolder(const std::string& name)
{
    auto it = std::find(_entries.begin(), _entries.end(), name);
    // Only names in the current listing that are folders can be opened.
    if (it == _entries.end() || !_isDirectory[size_t(it - _entries.begin())])
        return false;
    return setDirectory(pathOfListedName(name));
}

bool HXSavePanel::newFolder(const std::string& name)
{
    // Refused with a beep when creation is off or the name is empty or has a slash.
    if (!_canCreateDirectories || name.empty() || name.find('/') != std::string::npos) {
        HXBeep();
        return false;
    }
    // If "untitled folder" exists, "untitled folder 2", "3" and so on are tried; after 999 the
    // last name is tried anyway and creation fails if it exists.
    std::string path = pathOfListedName(name);
    // "untitled folder", "untitled folder 2" ... : never over something that is there.
    for (int n = 2; HXFileManager::defaultManager().fileExistsAtPath(path) && n < 1000; ++n)
        path = pathOfListedName(name + " " + std::to_string(n));
    if (!HXFileManager::defaultManager().createDirectoryAtPath(path, false)) {
        HXBeep();
        return false;
    }
    // The panel moves into the new folder.
    return setDirectory(path);
}

void HXSavePanel::askForNewFolder()
{
    if (!_canCreateDirectories) {
        HXBeep();
        return;
    }
    auto field = std::make_shared<HXTextField>(HXMakeRect(0, 0, 260, 22));
    field->setStringValue("untitled folder");
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText("New Folder");
    alert->setInformativeText("Name of the new folder:");
    alert->setAccessoryView(field);
    alert->addButtonWithTitle("Create");
    alert->addButtonWithTitle("Cancel");
    // The alert's completion holds the panel weakly, so a panel released meanwhile is not kept
    // alive; the field is held strongly so its text can be read.
    std::weak_ptr<HXSavePanel> weak = std::static_pointer_cast<HXSavePanel>(shared_from_this());
    alert->beginSheetModalForWindow(weak.lock(), [weak, field](long answer) {
        auto panel = weak.lock();
        if (!panel || answer != HXAlertFirstButtonReturn)
            return;
        std::string name = HXString::trimWhitespace(field->stringValue());
        // Blank, "." and ".." and names with a slash are refused, each with a problem sheet that
        // leaves the panel open for another try.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            panel->showProblem("The name \u201C" + name + "\u201D cannot be used for a folder.",
                "Choose a name without a slash \u201C/\u201D.");
            return;
        }
        // A taken name is reported here rather than numbered, so newFolder's numbering only
        // applies when it is called directly.
        if (HXFileManager::defaultManager().fileExistsAtPath(panel->pathOfListedName(name))) {
            panel->showProblem("The name \u201C" + name + "\u201D is already taken.", "Choose another name.");
            return;
        }
        if (!panel->newFolder(name))
            panel->showProblem("The folder \u201C" + name + "\u201D could not be made.",
                "Choose a folder that you may write in.");
    });
    // The name ready to be typed over.
    if (auto sheet = alert->window())
        sheet->makeFirstResponder(field);
}

void HXSavePanel::listSelectionChanged()
{
    if (auto d = panelDelegate())
        d->selectionDidChange(*this);
}

void HXSavePanel::listDoubleClicked(long row)
{
    // clickedRow can be -1 or out of range; only folders are entered.
    if (row >= 0 && size_t(row) < _entries.size() && _isDirectory[size_t(row)])
        setDirectory(pathOfListedName(_entries[size_t(row)]));
}

// ---- Running --------------------------------------------------------------------------------------------------------

void HXSavePanel::ok(HXObject*)
{
    build();
    // Returns while any sheet is on the panel, so Return cannot start a second question.
    if (attachedSheet())
        return;  // the replace question is up
    std::string name = _nameField->stringValue();
    // Surrounding blanks are typing slips.
    size_t a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
    // " clip.mov " becomes "clip.mov"; an all-blank name becomes empty.
    name = a == std::string::npos ? std::string() : name.substr(a, b - a + 1);
    // A name with slashes is a path ("/tmp/clip.mov", "~/Movies/clip.mov", "Old/clip.mov"): its folder is
    // chosen first, and must be one. A path that ends with a slash only goes to its folder.
    if (size_t slash = name.rfind('/'); slash != std::string::npos) {
        std::string folder = name.substr(0, slash + 1);
        // A relative folder is joined to the current one: "Old/clip.mov" looks in the "Old"
        // subfolder.
        if (folder[0] != '/' && folder[0] != '~')
            folder = pathOfListedName(folder);
        if (!setDirectory(folder)) {
            // On failure the folder is examined again to say whether it is missing, a file, or
            // unreadable.
            std::string standard = HXString::stringByStandardizingPath(folder);
            bool isDirectory = false;
            bool exists = HXFileManager::defaultManager().fileExistsAtPath(standard, &isDirectory);
            showProblem("The folder \u201C" + HXString::lastPathComponent(standard) + "\u201D "
                    + (!exists ? "does not exist." : !isDirectory ? "is a file, not a folder." : "cannot be opened."),
                "Choose a folder that exists and that you may write in.");
            return;
        }
        name = name.substr(slash + 1);
        // A path that only names a folder goes there and gives back the name the field held before the
        // path was typed over it.
        _nameField->setStringValue(name.empty() ? _givenName : name);
        if (name.empty())
            return;
        // After "Old/clip.mov" the field holds "clip.mov", which becomes the remembered name.
        _givenName = name;
    }
    // Empty, "." and ".." only beep; the panel stays.
    if (name.empty() || name == "." || name == "..") {
        HXBeep();
        return;
    }
    // A name that begins with a dot (".mov" alone among them) makes a hidden file, which no folder shows:
    // the saved movie would seem lost.
    if (name.front() == '.') {
        showProblem("You cannot use a name that begins with a dot \u201C.\u201D",
            "Files whose names begin with a dot are hidden, and do not show in folders. Choose another "
            "name.");
        return;
    }
    // With other types allowed, any name that already has an extension is kept as typed; otherwise
    // a name without an allowed extension either gets a question or the required extension: "clip"
    // becomes "clip.mov".
    if (!hasAllowedExtension(name) && !(_allowsOtherFileTypes && !HXString::pathExtension(name).empty())) {
        // A name ending in another known kind's extension ("clip.mp4" where the file is to be a .mov) is
        // asked about: either extension alone would mislead, so the person chooses. Any other dot stays part
        // of the name ("Dr. Who" becomes "Dr. Who.mov").
        std::string typed = HXString::pathExtension(name);
        if (!typed.empty() && !requiredFileType().empty() && isKnownExtension(typed)) {
            askAboutExtension(name);
            return;
        }
        name = HXString::stringByAppendingPathExtension(name, requiredFileType());
    }
    // From here the name is final.
    std::string path = pathOfListedName(name);
    bool isDirectory = false;
    bool exists = HXFileManager::defaultManager().fileExistsAtPath(path, &isDirectory);
    // The delegate's refusal comes first: a name it refuses is not offered for replacing.
    if (auto d = panelDelegate(); d && !isDirectory && !d->isValidFilename(*this, path))
        return;
    // An existing folder is refused; an existing file is only replaced after the person confirms.
    if (exists) {
        if (isDirectory) {
            showProblem("\u201C" + name + "\u201D is a folder, which the file cannot replace.", "Choose another name.");
            return;
        }
        // Asked on the panel itself, which waits for the answer.
        auto alert = std::make_shared<HXAlert>();
        alert->setMessageText("\u201C" + name + "\u201D already exists. Do you want to replace it?");
        alert->setInformativeText("A file with the same name already exists in \u201C" + HXString::lastPathComponent(_directory)
            + "\u201D. Replacing it will overwrite its current contents.");
        alert->addButtonWithTitle("Replace");
        alert->addButtonWithTitle("Cancel");
        std::weak_ptr<HXSavePanel> weak = std::static_pointer_cast<HXSavePanel>(shared_from_this());
        // The path is captured as computed now; the file is replaced only on the first button,
        // Replace.
        alert->beginSheetModalForWindow(weak.lock(), [weak, path](long answer) {
            auto panel = weak.lock();
            if (panel && answer == HXAlertFirstButtonReturn)
                panel->finishWithPath(path);
        });
        return;
    }
    // A new name ends the panel at once.
    finishWithPath(path);
}

// An extension is known when the document controller maps it to a type or the workspace recognises
// it.
bool HXSavePanel::isKnownExtension(const std::string& extension)
{
    if (auto controller = HXDocumentController::sharedDocumentController();
        controller && !controller->typeFromFileExtension(extension).empty())
        return true;
    return HXWorkspace::sharedWorkspace().isFileExtensionOfKnownType(extension);
}

void HXSavePanel::askAboutExtension(const std::string& name)
{
    const std::string typed = HXString::pathExtension(name);
    const std::string required = requiredFileType();
    // With "clip.mp4" and a required "mov": replaced is "clip.mov" and both is "clip.mp4.mov".
    const std::string replaced
        = HXString::stringByAppendingPathExtension(HXString::stringByDeletingPathExtension(name), required);
    const std::string both = HXString::stringByAppendingPathExtension(name, required);
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText("You cannot save this document with extension \u201C." + typed
        + "\u201D at the end of the name. The required extension is \u201C." + required + "\u201D.");
    alert->setInformativeText("You can choose to use both, so that your file name ends in \u201C." + typed
        + "." + required + "\u201D.");
    // Button order sets the answers: first is the required extension, second Cancel, third both.
    alert->addButtonWithTitle("Use ." + required);
    alert->addButtonWithTitle("Cancel");
    alert->addButtonWithTitle("Use both");
    std::weak_ptr<HXSavePanel> weak = std::static_pointer_cast<HXSavePanel>(shared_from_this());
    alert->beginSheetModalForWindow(weak.lock(), [weak, replaced, both](long answer) {
        auto panel = weak.lock();
        // Ignored if the panel is gone, has ended, or the answer was Cancel.
        if (!panel || !panel->_running || answer == HXAlertSecondButtonReturn)
            return;
        panel->_nameField->setStringValue(answer == HXAlertFirstButtonReturn ? replaced : both);
        // The chosen name goes through ok() again, so the replace question and delegate check
        // still apply.
        panel->ok();
    });
}

// Why the name typed cannot be saved to, asked on the panel, which stays for another name.
void HXSavePanel::showProblem(const std::string& message, const std::string& information)
{
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText(message);
    alert->setInformativeText(information);
    alert->addButtonWithTitle("OK");
    // The completion does nothing: the panel simply stays for another name.
    alert->beginSheetModalForWindow(std::static_pointer_cast<HXSavePanel>(shared_from_this()), [](long) {});
}

// The delegate has vetted the path already (before any question whether to replace it).
void HXSavePanel::finishWithPath(const std::string& path)
{
    // A replace answer arriving after the panel ended does nothing.
    if (!_running)
        return;
    _filename = path;
    finish(HXModalResponseOK);
}

void HXSavePanel::cancel(HXObject*) { finish(HXModalResponseCancel); }

// OK stores the folder for the next panel to start in; Cancel clears the filename so the caller
// gets no path. Only the first call acts.
void HXSavePanel::finish(long code)
{
    if (!_running)
        return;
    if (code == HXModalResponseOK)
        HXUserDefaults::standardUserDefaults().setObject(HXPropertyList(_directory), HXNavLastRootDirectoryKey);
    else
        _filename.clear();
    _running = false;
    if (_asSheet) {
        if (auto parent = sheetParent())
            parent->endSheet(std::static_pointer_cast<HXWindow>(shared_from_this()), code);
        return;
    }
    HXApplication::sharedApplication()->stopModalWithCode(code);
}

// An empty path or name leaves the current folder or name; a folder that cannot be entered is
// ignored.
long HXSavePanel::runModalForDirectory(const std::string& path, const std::string& name)
{
    build();
    if (!path.empty())
        setDirectory(path);
    if (!name.empty())
        setNameFieldStringValue(name);
    return runModal();
}

long HXSavePanel::runModal()
{
    // Unattended, the panel records Cancel under its title, or "Save" when untitled, and returns
    // without showing.
    if (HXUnattendedAlerts::isActive()) {
        HXUnattendedAlerts::noteAnswered(title().empty() ? "Save" : title(), "Cancel");
        return HXModalResponseCancel;
    }
    build();
    auto self = std::static_pointer_cast<HXSavePanel>(shared_from_this());
    layout();
    center();
    _asSheet = false;
    // State is reset before the modal loop starts so the filename from an earlier run cannot leak
    // through.
    _running = true;
    _filename.clear();
    std::weak_ptr<HXSavePanel> weak = self;
    // Queued in the modal panel mode, unlike the sheet path below, which uses the common modes.
    HXRunLoop::main().perform(
        [weak] {
            auto panel = weak.lock();
            if (panel && panel->_running && appearHandler())
                appearHandler()(*panel);
        },
        0, { HXModalPanelRunLoopMode });
    makeFirstResponder(initialFirstResponder());
    // Blocks until finish() stops the session; any code other than OK is returned as Cancel.
    long code = HXApplication::sharedApplication()->runModalForWindow(self);
    _running = false;
    orderOut();
    return code == HXModalResponseOK ? HXModalResponseOK : HXModalResponseCancel;
}

void HXSavePanel::beginSheetModalForWindow(const std::shared_ptr<HXWindow>& window, std::function<void(long)> handler)
{
    // Without a window, or unattended, it runs modally and hands the result to the handler
    // synchronously.
    if (!window || HXUnattendedAlerts::isActive()) {
        long code = runModal();
        if (handler)
            handler(code);
        return;
    }
    build();
    auto self = std::static_pointer_cast<HXSavePanel>(shared_from_this());
    layout();
    _asSheet = true;
    _running = true;
    _filename.clear();
    // The completion keeps the panel alive until the sheet ends and passes only OK or Cancel to
    // the handler.
    window->beginSheet(self, [self, handler = std::move(handler)](long code) {
        self->_running = false;
        if (handler)
            handler(code == HXModalResponseOK ? HXModalResponseOK : HXModalResponseCancel);
    });
    // A window already showing a sheet does not attach this one; the panel stops running and no
    // appear handler is queued.
    if (window->attachedSheet() != self) {
        _running = false;
        return;  // the window already had a sheet
    }
    makeFirstResponder(initialFirstResponder());
    std::weak_ptr<HXSavePanel> weak = self;
    HXRunLoop::main().perform(
        [weak] {
            auto panel = weak.lock();
            if (panel && panel->_running && appearHandler())
                appearHandler()(*panel);
        },
        0, { HXRunLoopCommonModes });
}
