/*
 * Turns the save panel into a panel for picking existing files or folders. A choice comes either
 * from the selected list rows, which ok filters by _canChooseFiles and _canChooseDirectories, or
 * from a path typed into the location field, which goLocation checks. Both routes end the same
 * way: the delegate's isValidFilename must accept every path, then _filenames is stored, the first
 * path becomes the filename and the panel finishes with OK. The location field appears on
 * Command+L, or when "/" or "~" is typed over the list. runModal clears the previous answer and
 * hides the field before the base panel runs.
 */
#include "platform/winkit/open_panel.h"

#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/table_view.h"
#include "platform/winkit/text_field.h"

#include <algorithm>

HXOpenPanel::HXOpenPanel()
{
    setTitle("Open");
    setPrompt("Open");
    setCanCreateDirectories(false);
}

std::shared_ptr<HXOpenPanel> HXOpenPanel::openPanel()
{
    auto panel = std::make_shared<HXOpenPanel>();
    panel->build();
    return panel;
}

void HXOpenPanel::setCanChooseFiles(bool flag)
{
    _canChooseFiles = flag;
    // Reloaded so that each row's enabled state follows the new flag, since isEntryEnabled reads
    // it.
    reloadList();
}

void HXOpenPanel::setCanChooseDirectories(bool flag)
{
    _canChooseDirectories = flag;
    reloadList();
}

void HXOpenPanel::setAllowsMultipleSelection(bool flag)
{
    _allowsMultipleSelection = flag;
    fileList()->setAllowsMultipleSelection(flag);
}

// The result depends only on the kind of entry and the flags; the path is ignored.
bool HXOpenPanel::isEntryEnabled(const std::string& path, bool isDirectory) const
{
    if (isDirectory)
        return true;  // entered even when it cannot be chosen
    (void)path;
    return _canChooseFiles;
}

// The OK button is re-evaluated after every selection change, and again in runModal.
void HXOpenPanel::listSelectionChanged()
{
    HXSavePanel::listSelectionChanged();
    updateOkButton();
}

void HXOpenPanel::updateOkButton()
{
    // With nothing selected there is nothing to open, unless the folder shown can be chosen or a path
    // is typed.
    okButton()->setEnabled(
        fileList()->numberOfSelectedRows() > 0 || _canChooseDirectories || showsLocationField());
}

// Out-of-range rows are ignored. A folder is entered whether or not folders may be chosen. An
// enabled file goes through ok(), which reads the list's selection rather than `row`.
void HXOpenPanel::listDoubleClicked(long row)
{
    if (row < 0 || size_t(row) >= listedNames().size())
        return;
    if (isListedDirectory(size_t(row))) {
        setDirectory(pathOfListedName(listedNames()[size_t(row)]));
        return;
    }
    if (isListedNameEnabled(size_t(row)))
        ok();
}

// Each name maps to its first matching listed row, and unknown names add nothing, so names that
// are all unknown pass an empty set.
void HXOpenPanel::selectListedNames(const std::vector<std::string>& names)
{
    HXIndexSet rows;
    for (const auto& name : names) {
        auto it = std::find(listedNames().begin(), listedNames().end(), name);
        if (it != listedNames().end())
            rows.insert(long(it - listedNames().begin()));
    }
    fileList()->selectRowIndexes(rows, false);
}

bool HXOpenPanel::performKeyEquivalent(const HXEvent& event)
{
    // Only on key down, with Command as the sole modifier (Shift, Control or Alt alongside it
    // falls through) and no sheet attached. The key is lower-cased, so "L" also matches.
    uint32_t modifiers = event.modifierFlags() & (HXCommandKeyMask | HXControlKeyMask | HXAlternateKeyMask | HXShiftKeyMask);
    if (event.type() == HXKeyDown && modifiers == HXCommandKeyMask && !attachedSheet()
        && HXString::lowercaseString(event.charactersIgnoringModifiers()) == "l") {
        showLocationField({});
        return true;
    }
    return HXSavePanel::performKeyEquivalent(event);
}

// The check runs before the base class sees the event, so the typed character goes into the field
// rather than the list. Shift is not excluded because "~" usually needs it.
void HXOpenPanel::sendEvent(const HXEvent& event)
{
    // "/" or "~" typed over the list (not into a text) begins a path.
    const std::string& typed = event.characters();
    auto responder = firstResponder();
    bool overList = responder == fileList() || responder.get() == this;
    if (event.type() == HXKeyDown && !attachedSheet() && overList && (typed == "/" || typed == "~")
        && !(event.modifierFlags() & (HXCommandKeyMask | HXControlKeyMask | HXAlternateKeyMask))) {
        showLocationField(typed);
        return;
    }
    HXSavePanel::sendEvent(event);
}

void HXOpenPanel::showLocationField(const std::string& text)
{
    auto field = locationField();
    setShowsLocationField(true);
    field->setStringValue(text);
    makeFirstResponder(field);
    // The caret after what is there, so that typing goes on from it.
    if (auto editor = field->currentEditor())
        editor->setSelectedRange({ text.size(), 0 });
}

// The order of checks is: missing path (problem shown), unchoosable folder (entered), then
// openability, a delegate veto with a beep, and finally isValidFilename, which refuses without a
// beep and leaves the panel open.
bool HXOpenPanel::goToLocation(const std::string& typed)
{
    // Spaces and tabs are trimmed, e.g. "  docs\t" gives a=2 and b=5, so substr(2, 4) is "docs".
    // An all-blank entry leaves a at npos, so the path is empty and the call returns false.
    size_t a = typed.find_first_not_of(" \t"), b = typed.find_last_not_of(" \t");
    std::string path = a == std::string::npos ? std::string() : typed.substr(a, b - a + 1);
    if (path.empty())
        return false;
    path = HXString::stringByExpandingTildeInPath(path);
    // A relative name is resolved against the folder shown, through pathOfListedName.
    if (!HXString::isAbsolutePath(path))
        path = pathOfListedName(path);
    path = HXString::stringByStandardizingPath(path);
    bool isDirectory = false;
    if (!HXFileManager::defaultManager().fileExistsAtPath(path, &isDirectory)) {
        // Said on the panel, which stays with the path typed for the user to mend it.
        showProblem("\u201C" + HXString::lastPathComponent(path) + "\u201D does not exist.",
            "Check the name and its folder, or choose the file from the list.");
        return false;
    }
    if (isDirectory && !_canChooseDirectories) {
        if (!setDirectory(path)) {
            HXBeep();
            return false;
        }
        locationField()->setStringValue({});
        makeFirstResponder(fileList());
        return true;
    }
    std::string name = HXString::lastPathComponent(path);
    bool openable = isDirectory ? _canChooseDirectories
                                : _canChooseFiles && (hasAllowedExtension(name) || allowsOtherFileTypes());
    if (auto d = panelDelegate(); openable && d && !d->shouldShowFilename(*this, path))
        openable = false;
    if (!openable) {
        HXBeep();
        return false;
    }
    if (auto d = panelDelegate(); d && !d->isValidFilename(*this, path))
        return false;
    _filenames = { path };
    setFilename(path);
    finish(HXModalResponseOK);
    return true;
}

// Text in the location field takes precedence over the list selection.
void HXOpenPanel::ok(HXObject*)
{
    if (showsLocationField() && !locationField()->stringValue().empty()) {
        goToLocation(locationField()->stringValue());
        return;
    }
    auto list = fileList();
    std::vector<std::string> chosen;
    for (long row : list->selectedRowIndexes()) {
        bool isDirectory = isListedDirectory(size_t(row));
        if (isDirectory && !_canChooseDirectories) {
            // A folder that cannot be chosen is opened instead (one at a time).
            if (list->numberOfSelectedRows() == 1) {
                setDirectory(pathOfListedName(listedNames()[size_t(row)]));
                return;
            }
            continue;
        }
        if (!isDirectory && !_canChooseFiles)
            continue;
        chosen.push_back(pathOfListedName(listedNames()[size_t(row)]));
    }
    // With nothing selected and folders choosable, the folder being shown is the answer.
    if (chosen.empty() && _canChooseDirectories && list->numberOfSelectedRows() == 0)
        chosen.push_back(directory());
    if (chosen.empty()) {
        HXBeep();
        return;
    }
    // A single rejection keeps the panel open, and nothing is stored.
    if (auto d = panelDelegate())
        for (const auto& path : chosen)
            if (!d->isValidFilename(*this, path))
                return;
    _filenames = chosen;
    setFilename(chosen.front());
    finish(HXModalResponseOK);
}

// Each run starts with no answer and no location field, and the OK button is re-evaluated for the
// current flags.
long HXOpenPanel::runModal()
{
    _filenames.clear();
    setShowsLocationField(false);
    updateOkButton();
    return HXSavePanel::runModal();
}

long HXOpenPanel::runModalForTypes(const std::vector<std::string>& types)
{
    setAllowedFileTypes(types);
    _filenames.clear();
    return runModal();
}

long HXOpenPanel::runModalForDirectory(const std::string& path, const std::string& name, const std::vector<std::string>& types)
{
    setAllowedFileTypes(types);
    // The folder is set before the name is selected, so the name is looked up in that folder's
    // list. Empty arguments keep the current folder or selection.
    if (!path.empty())
        setDirectory(path);
    if (!name.empty())
        selectListedNames({ name });
    _filenames.clear();
    return runModal();
}
