/*
 * Runs the "export for the web" sheet: the user names a site, picks a folder, the targets to
 * encode for and the poster's source, and Export builds the site. startExport checks the name and
 * files, makes the site's folder, writes the poster JPEG, a ReadMe.html page filled from a bundled
 * template and a reference movie pointing at each encoding, then queues one export job per target
 * through MVPDocumentExport::queueJob. The dialog's choices are kept in the user defaults, read
 * back by windowDidLoad and written by saveDialogState on both Export and Cancel. The sheet is
 * shown with beginSheet and always closed through endSheet, which calls the caller's callback once
 * with 1 when jobs were queued and 0 otherwise.
 */
#include "export/export_ref_movie_for_web_window_controller.h"

#include "export/document_export.h"
#include "export/reference_movie_atoms.h"
#include "export/sheet_presentation.h"
#include "platform/basekit/bundle.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/bitmap_image_rep.h"
#include "platform/mvkit/export/exporter.h"
#include "platform/mvkit/export/jpeg_encoder.h"
#include "platform/mvkit/files_in_use.h"
#include "platform/mvkit/movie.h"
#include "platform/mvkit/playback/movie_frame_image.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/file_icon.h"
#include "platform/winkit/help_manager.h"
#include "platform/winkit/interface_loading.h"
#include "platform/winkit/key_view_loop.h"
#include "platform/winkit/matrix.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/open_panel.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace {

// The interface is registered under this name, and the same name is passed to the window
// controller.
constexpr const char* kInterfaceName = "ExportRefMovieForWeb";
// The user-default keys below hold the last folder, the targets that were on (an array of target
// keys) and the poster radio button's tag.
constexpr const char* kOutputFolderKey = "MVPExportRefMovieForWebOutputFolder";
constexpr const char* kExportTargetsKey = "MVPExportRefMovieForWebExportTargets";
constexpr const char* kPosterImageSourceKey = "MVPExportRefMovieForWebPosterImageSource";
// The largest frame the page and poster use; bigger movies are scaled down to fit both bounds,
// keeping the aspect ratio.
constexpr double kMaxWidth = 1128, kMaxHeight = 480;
// Tag of the "Current frame" radio button; the "Poster frame" button has tag 2, and any other tag
// also takes the movie's poster time.
constexpr long kPosterFromCurrentFrame = 1;

std::string standardizedFolder(const std::string& path)
{
    // The tilde is expanded before standardizing, so a saved "~/Movies" and its full path compare
    // equal.
    return HXString::stringByStandardizingPath(HXString::stringByExpandingTildeInPath(path));
}

bool isDirectory(const std::string& path)
{
    bool directory = false;
    // Only true when something exists at the path and it is a folder; a plain file there gives
    // false.
    return HXFileManager::defaultManager().fileExistsAtPath(path, &directory) && directory;
}

// The user's videos folder, made when it is missing: a new account may have none yet, and the first
// export must not fail for it.
std::string moviesFolder()
{
    std::string folder = standardizedFolder(HXMoviesDirectory());
    // Made with its intermediate folders (the second argument is true).
    if (!isDirectory(folder))
        HXFileManager::defaultManager().createDirectoryAtPath(folder, true);
    return folder;
}

// Why a step failed, as a sentence: the error's reason, else the system's words for a system error (the
// path it names is the folder the alert names already), else its description.
std::string reasonForError(const HXError& error)
{
    std::string reason = error.localizedFailureReason();
    // A POSIX error with a positive code and no reason gets the C library's message for that
    // errno.
    if (reason.empty() && error.domain() == HXPOSIXErrorDomain && error.code() > 0)
        reason = std::strerror(int(error.code()));
    if (reason.empty())
        reason = error.localizedDescription();
    // A period is added unless one ends the reason, since the reason is appended after another
    // sentence in showFailure; an empty reason stays empty.
    if (!reason.empty() && reason.back() != '.')
        reason += '.';
    return reason;
}

// A missing key reads as 0, so an exporter lookup without that setting passes 0 for it.
uint32_t number(const HXPropertyList::Dictionary& d, const char* key)
{
    auto found = d.find(key);
    return found == d.end() ? 0 : uint32_t(found->second.integerValue());
}

} // namespace

// Used for both the typed name and the suggested one. Example: "Q1: Plans/Draft" becomes "Q1-
// Plans-Draft"; a name with neither character is returned as is.
std::string replaceColonsAndSlashesInFileName(const std::string& name)
{
    if (name.find_first_of(":/") == std::string::npos)
        return name;
    std::string cleaned = name;
    std::replace(cleaned.begin(), cleaned.end(), ':', '-');
    std::replace(cleaned.begin(), cleaned.end(), '/', '-');
    return cleaned;
}

// Any typed text is accepted as the value; cleaning happens while typing in isPartialStringValid.
bool MVPFileNameFormatter::getObjectValue(
    HXPropertyList& value, const std::string& string, std::string*) const
{
    value = string;
    return true;
}

// Rejects an edit holding ':' or '/' and offers the cleaned text in its place, so typing "a/b"
// leaves "a-b" in the field. Returns true only when nothing needed replacing.
bool MVPFileNameFormatter::isPartialStringValid(
    const std::string& partialString, std::string* newString, std::string*) const
{
    std::string cleaned = replaceColonsAndSlashesInFileName(partialString);
    if (newString)
        *newString = cleaned;
    return cleaned == partialString;
}

void MVPExportRefMovieForWebWindowController::registerDefaults()
{
    // Registered defaults only apply where the user has no saved value: the folder falls back to
    // the videos folder, the two phone targets start on (the computer target off), and the poster
    // starts from the current frame.
    HXUserDefaults::standardUserDefaults().registerDefaults({
        { kOutputFolderKey, HXMoviesDirectory() },
        { kExportTargetsKey,
            HXPropertyList::Array { MVPExportRefMovieForWebExportTargetCelluma,
                MVPExportRefMovieForWebExportTargetCellumaCell } },
        { kPosterImageSourceKey, 1 },
    });
}

// A null bundle means the main bundle; it supplies the strings, the help, the target lists, the
// settings files and the page template.
MVPExportRefMovieForWebWindowController::MVPExportRefMovieForWebWindowController(
    std::shared_ptr<MVMovie> movie, std::string displayName, std::shared_ptr<HXBundle> resources)
    : HXWindowController(kInterfaceName)
    , _movie(std::move(movie))
    , _displayName(std::move(displayName))
    , _resources(resources ? std::move(resources) : HXBundle::mainBundle())
{
    // Called on every construction, which is harmless since registered defaults never override
    // saved values.
    registerDefaults();
    // The loader is registered once per process and builds the window for whichever controller
    // loads the interface; an owner of another type gets no objects.
    if (!HXInterfaceLoader::hasInterface(kInterfaceName)) {
        HXInterfaceLoader::registerInterface(kInterfaceName, [](const std::shared_ptr<HXObject>& owner) {
            auto controller = std::dynamic_pointer_cast<MVPExportRefMovieForWebWindowController>(owner);
            if (!controller)
                return std::vector<std::shared_ptr<HXObject>> {};
            controller->buildWindow();
            // The panel, reached through a control of it, is the interface's only top-level
            // object.
            return std::vector<std::shared_ptr<HXObject>> { controller->_folderField->window() };
        });
    }
    std::string saved
        = standardizedFolder(HXUserDefaults::standardUserDefaults().stringForKey(kOutputFolderKey));
    // The saved folder is used only while it is still a folder; otherwise the videos folder (made
    // if missing) is used.
    _folder = !saved.empty() && isDirectory(saved) ? saved : moviesFolder();
    // Actions sent by the controls built in buildWindow reach these methods by their selector
    // names.
    setActionHandler("showContextHelp:", [this](HXObject* s) { showContextHelp(s); });
    setActionHandler("cancel:", [this](HXObject* s) { cancel(s); });
    setActionHandler("startExport:", [this](HXObject* s) { startExport(s); });
    setActionHandler("chooseFolder:", [this](HXObject* s) { chooseFolder(s); });
    setActionHandler("toggleExportTarget:", [this](HXObject* s) { toggleExportTarget(s); });
}

MVPExportRefMovieForWebWindowController::~MVPExportRefMovieForWebWindowController() = default;

std::string MVPExportRefMovieForWebWindowController::localized(
    const std::string& key, const std::string& fallback) const
{
    // All strings come from the "Export" table; the fallback is shown where the table lacks the
    // key.
    return _resources->localizedStringForKey(key, fallback, "Export");
}

void MVPExportRefMovieForWebWindowController::buildWindow()
{
    auto sheet = std::make_shared<HXPanel>(HXMakeRect(0, 0, 440, 250), HXTitledWindowMask);
    auto content = sheet->contentView();
    auto self = shared_from_this();
    // Labels are non-editable, borderless text fields without a background, added straight to the
    // panel's content.
    auto label = [&](const std::string& text, HXRect frame) {
        auto field = std::make_shared<HXTextField>(frame);
        field->setStringValue(text);
        field->setEditable(false);
        field->setSelectable(false); // a label is passed over by Tab
        field->setBezeled(false);
        field->setDrawsBackground(false);
        content->addSubview(field);
    };
    // Each button sends its action to this controller, held through a shared pointer taken from
    // this.
    auto button = [&](const std::string& title, HXRect frame, HXButtonType type, const char* action) {
        auto b = std::make_shared<HXButton>(frame);
        b->setButtonType(type);
        b->setTitle(title);
        b->setTarget(self);
        b->setAction(action);
        content->addSubview(b);
        return b;
    };
    label(localized("mvpWebName", "Name:"), HXMakeRect(20, 212, 90, 18));
    _nameField = std::make_shared<HXTextField>(HXMakeRect(115, 210, 305, 22));
    content->addSubview(_nameField);
    label(localized("mvpWebFolder", "Save in:"), HXMakeRect(20, 180, 90, 18));
    _folderField = std::make_shared<HXPopUpButton>(HXMakeRect(115, 176, 305, 26));
    _folderField->setTarget(self);
    _folderField->setAction("chooseFolder:");
    content->addSubview(_folderField);
    label(localized("mvpWebExportFor", "Export for:"), HXMakeRect(20, 148, 90, 18));
    _exportForWebCheckbox = button(localized("mvpWebTargetWeb", "Computers"), HXMakeRect(115, 146, 300, 20),
        HXSwitchButton, "toggleExportTarget:");
    _exportForCellumaCheckbox = button(localized("mvpWebTargetCelluma", "Phones over Wi-Fi"),
        HXMakeRect(115, 124, 300, 20), HXSwitchButton, "toggleExportTarget:");
    _exportForCellumaCellCheckbox
        = button(localized("mvpWebTargetCellumaCell", "Phones over a cellular network"),
            HXMakeRect(115, 102, 300, 20), HXSwitchButton, "toggleExportTarget:");
    label(localized("mvpWebPoster", "Poster:"), HXMakeRect(20, 74, 90, 18));
    // Two rows, one column, in radio mode so exactly one poster source is selected; the tags tie
    // the buttons to the saved default and to writePoster.
    _posterImageSourceRadioButtons
        = std::make_shared<HXMatrix>(HXMakeRect(115, 52, 300, 40), HXRadioModeMatrix, HXCellFactory {}, 2, 1);
    _posterImageSourceRadioButtons->cellAtRowColumn(0, 0)->setTitle(
        localized("mvpWebPosterCurrent", "Current frame"));
    _posterImageSourceRadioButtons->cellAtRowColumn(0, 0)->setTag(kPosterFromCurrentFrame);
    _posterImageSourceRadioButtons->cellAtRowColumn(1, 0)->setTitle(
        localized("mvpWebPosterFrame", "Poster frame"));
    _posterImageSourceRadioButtons->cellAtRowColumn(1, 0)->setTag(2);
    content->addSubview(_posterImageSourceRadioButtons);
    // Help, at the bottom left as in other sheets: it opens the help on exporting for the web.
    auto help = button("?", HXMakeRect(20, 14, 25, 25), HXMomentaryPushInButton, "showContextHelp:");
    help->setBezelStyle(HXRoundedBezelStyle);
    auto cancel = button(
        localized("mvpCancel", "Cancel"), HXMakeRect(230, 12, 90, 28), HXMomentaryPushInButton, "cancel:");
    // Escape triggers Cancel.
    cancel->setKeyEquivalent("\x1b");
    _exportButton = button(localized("mvpWebExport", "Export"), HXMakeRect(330, 12, 90, 28),
        HXMomentaryPushInButton, "startExport:");
    // Return triggers Export, but only while updateExportButton leaves it enabled.
    _exportButton->setKeyEquivalent("\r");
    // Worked from the keyboard as the other panels are: Tab from the name down to the buttons, Return
    // exports and Escape cancels.
    HXRecalculateKeyViewLoop(*sheet);
    setWindow(sheet);
}

void MVPExportRefMovieForWebWindowController::windowDidLoad()
{
    // The pop-up holds two items: the current folder with its icon, then "Other…" to pick another.
    _folderField->removeAllItems();
    _folderField->addItemWithTitle(HXFileManager::defaultManager().displayNameAtPath(_folder));
    _folderField->itemAtIndex(0)->setImage(HXIconForFile(_folder, 16));
    _folderField->addItemWithTitle(localized("mvpWebChooseFolder", "Other\u2026"));
    _folderField->selectItemAtIndex(0);
    // The formatter keeps ':' and '/' out of the name as it is typed; the delegate gets
    // controlTextDidChange so the Export button follows the name.
    _nameField->setFormatter(std::make_shared<MVPFileNameFormatter>());
    _nameField->setDelegate(std::dynamic_pointer_cast<HXTextFieldDelegate>(shared_from_this()));
    // The movie's name, numbered when the folder holds a site (or anything) of that name already: the
    // first offer never replaces files.
    std::string name = replaceColonsAndSlashesInFileName(HXString::stringByDeletingPathExtension(_displayName));
    if (!name.empty())
        name = HXString::lastPathComponent(HXFileManager::defaultManager().unusedPathInFolder(_folder, name, {}));
    _nameField->setStringValue(name);
    auto& defaults = HXUserDefaults::standardUserDefaults();
    auto saved = defaults.arrayForKey(kExportTargetsKey);
    // A target is on when its key appears anywhere in the saved array; keys the dialog does not
    // know are ignored.
    auto chosen = [&](const char* key) {
        return std::any_of(
            saved.begin(), saved.end(), [&](const HXPropertyList& v) { return v.stringValue() == key; });
    };
    _exportForCellumaCheckbox->setState(chosen(MVPExportRefMovieForWebExportTargetCelluma));
    _exportForCellumaCellCheckbox->setState(chosen(MVPExportRefMovieForWebExportTargetCellumaCell));
    _exportForWebCheckbox->setState(chosen(MVPExportRefMovieForWebExportTargetWeb));
    // A saved tag matching no button falls back to the current frame.
    if (!_posterImageSourceRadioButtons->selectCellWithTag(
            long(defaults.integerForKey(kPosterImageSourceKey))))
        _posterImageSourceRadioButtons->selectCellWithTag(kPosterFromCurrentFrame);
    updateExportButton();
}

void MVPExportRefMovieForWebWindowController::beginSheet(
    const std::shared_ptr<HXWindow>& window, std::function<void(long)> didEnd)
{
    // Replaces any earlier callback; it is held until endSheet.
    _didEnd = std::move(didEnd);
    MVPBeginSheet(this->window(), window);
}

void MVPExportRefMovieForWebWindowController::endSheet(long returnCode)
{
    auto sheet = window();
    // The sheet is ended, then ordered out so it leaves the screen even if ending did not hide it.
    MVPEndSheet(sheet, returnCode);
    sheet->orderOut();
    // The callback is taken out before it is called, so a second endSheet cannot report again.
    if (auto ended = std::exchange(_didEnd, nullptr))
        ended(returnCode);
}

void MVPExportRefMovieForWebWindowController::showContextHelp(HXObject*)
{
    // The program's help book, at its page on exporting for the web.
    if (!HXHelpManager::sharedHelpManager().openHelpAnchor("mvphoneweb", {}, _resources))
        HXBeep();
}

void MVPExportRefMovieForWebWindowController::cancel(HXObject*)
{
    // The choices are kept even when the user cancels.
    saveDialogState();
    endSheet(0);
}

void MVPExportRefMovieForWebWindowController::chooseFolder(HXObject*)
{
    auto panel = HXOpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    panel->setCanCreateDirectories(true);
    panel->setPrompt(localized("mvpPreferencesChoose", "Choose"));
    // Runs the panel modally, starting in the current folder, and hands the result on at once.
    long code = panel->runModalForDirectory(_folder, std::string(), std::vector<std::string> {});
    chooseFolderDidEnd(code, panel->filename());
}

void MVPExportRefMovieForWebWindowController::chooseFolderDidEnd(long returnCode, const std::string& path)
{
    // The window is fetched first, as the dialog's controls are made along with it by buildWindow.
    window();
    // Return code 1 is taken as a confirmed choice; only then does the folder change, and the
    // first item shows its name and icon.
    if (returnCode == 1 && !path.empty()) {
        _folder = standardizedFolder(path);
        _folderField->itemAtIndex(0)->setTitle(HXFileManager::defaultManager().displayNameAtPath(_folder));
        _folderField->itemAtIndex(0)->setImage(HXIconForFile(_folder, 16));
    }
    // The first item is selected again in every case, so "Other…" never stays shown as the choice.
    _folderField->selectItemAtIndex(0);
}

void MVPExportRefMovieForWebWindowController::toggleExportTarget(HXObject*)
{
    updateExportButton();
}

void MVPExportRefMovieForWebWindowController::controlTextDidChange(HXTextField&)
{
    updateExportButton();
}

void MVPExportRefMovieForWebWindowController::updateExportButton()
{
    window();
    // A checkbox counts as on only at state 1, so a mixed state counts as off.
    bool anyTarget = _exportForCellumaCheckbox->state() == 1 || _exportForCellumaCellCheckbox->state() == 1
        || _exportForWebCheckbox->state() == 1;
    // A name of blanks enables the button too; startExport trims it and refuses it then.
    _exportButton->setEnabled(!_nameField->stringValue().empty() && anyTarget);
}

void MVPExportRefMovieForWebWindowController::saveDialogState()
{
    window();
    auto& defaults = HXUserDefaults::standardUserDefaults();
    // Saved even when the export then fails, so the next sheet starts from the same choices.
    defaults.setString(_folder, kOutputFolderKey);
    // Only the targets that are on are stored, in the order Celluma, CellumaCell, Web.
    HXPropertyList::Array targets;
    if (_exportForCellumaCheckbox->state() == 1)
        targets.push_back(MVPExportRefMovieForWebExportTargetCelluma);
    if (_exportForCellumaCellCheckbox->state() == 1)
        targets.push_back(MVPExportRefMovieForWebExportTargetCellumaCell);
    if (_exportForWebCheckbox->state() == 1)
        targets.push_back(MVPExportRefMovieForWebExportTargetWeb);
    defaults.setObject(targets, kExportTargetsKey);
    defaults.setInteger(_posterImageSourceRadioButtons->selectedTag(), kPosterImageSourceKey);
}

// Never enlarges. For 1920×1080 the factor is min(1128/1920, 480/1080) = 0.444…, giving about
// 853×480; 640×360 is returned unchanged, as is any size with a zero or negative side.
std::pair<double, double> MVPExportRefMovieForWebWindowController::exportSize(double width, double height)
{
    if ((width > kMaxWidth || height > kMaxHeight) && width > 0 && height > 0) {
        double k = std::min(kMaxWidth / width, kMaxHeight / height);
        return { width * k, height * k };
    }
    return { width, height };
}

// Works byte by byte, so UTF-8 text outside these five characters passes through unchanged; the
// result is safe inside element text and quoted attributes.
std::string MVPExportRefMovieForWebWindowController::escapeEntities(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MVPExportRefMovieForWebWindowController::pageFromTemplate(const std::string& page,
    const std::string& baseName, double width, double height, const std::vector<std::string>& movieFileNames,
    const std::vector<std::string>& sourceFileNames)
{
    // Puts a backslash before each backslash and single quote, for values placed inside
    // single-quoted JavaScript strings; it is applied after URL escaping.
    auto jsEscaped = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '\\' || c == '\'')
                out += '\\';
            out += c;
        }
        return out;
    };
    // These two names must match the files startExport writes.
    std::string poster = baseName + "-poster.jpg";
    std::string reference = baseName + ".mov";
    std::string names;
    for (const auto& name : movieFileNames)
        names += "\n\t\t<li><a href=\"" + MVPRefMovieCreateFullyEscapedURLString(name) + "\">"
            + escapeEntities(name) + "</a></li>";
    // Browsers play the encoded movies themselves (none reads a reference movie): the video element
    // offers them all, and the browser plays the first it can.
    std::string sources;
    for (const auto& name : sourceFileNames)
        sources += "<source src=\"" + MVPRefMovieCreateFullyEscapedURLString(name) + "\" type=\"video/mp4\">";
    // Placeholders are written "$(NAME)" in the template; the same file is offered escaped for
    // URLs, for JavaScript and for HTML so each place in the page uses the form it needs.
    const std::map<std::string, std::string> values = {
        { "TITLE", escapeEntities(baseName) },
        { "VIDEO_SOURCES", sources },
        { "POSTER_IMAGE_URL_ESCAPED", MVPRefMovieCreateFullyEscapedURLString(poster) },
        { "POSTER_IMAGE_JS_ESCAPED", jsEscaped(MVPRefMovieCreateFullyEscapedURLString(poster)) },
        { "POSTER_IMAGE_HTML_ESCAPED", escapeEntities(poster) },
        { "REF_MOVIE_URL_ESCAPED", MVPRefMovieCreateFullyEscapedURLString(reference) },
        { "REF_MOVIE_JS_ESCAPED", jsEscaped(MVPRefMovieCreateFullyEscapedURLString(reference)) },
        { "REF_MOVIE_HTML_ESCAPED", escapeEntities(reference) },
        { "WIDTH", std::to_string(static_cast<unsigned long>(width)) },
        { "HEIGHT", std::to_string(static_cast<unsigned long>(height)) },
        { "EXPORT_NAMES", names },
    };
    std::string out;
    size_t at = 0;
    // Scans for "$(" and the next ')': a known name is replaced and scanning resumes after the
    // ')'. With WIDTH 853, "w=$(WIDTH)px" gives "w=853px".
    while (at < page.size()) {
        size_t open = page.find("$(", at);
        size_t close = open == std::string::npos ? std::string::npos : page.find(')', open);
        auto value = close == std::string::npos ? values.end()
                                                : values.find(page.substr(open + 2, close - open - 2));
        // An unknown or unclosed placeholder copies its "$(" as is and scanning resumes right
        // after it, so the rest of it stays in the page literally; with no "$(" left, the
        // remaining text is copied and the loop ends.
        if (value == values.end()) {
            size_t end = open == std::string::npos ? page.size() : open + 2;
            out.append(page, at, end - at);
            at = end;
            continue;
        }
        out.append(page, at, open - at);
        out += value->second;
        at = close + 1;
    }
    return out;
}

void MVPExportRefMovieForWebWindowController::showFailure(const std::string& informativeKey,
    const std::string& informativeFallback, const std::string& argument, const HXError* error)
{
    // Always the export's title and what could not be done, then why, when the error tells.
    std::string text = HXString::format(
        localized(informativeKey, informativeFallback), std::vector<std::string> { argument });
    // An error with code 0 adds nothing, so the alert says only what could not be done.
    if (error && error->code() != 0) {
        std::string reason = reasonForError(*error);
        // For mvpUnknownError the reason, when known, replaces the generic sentence instead of
        // following it.
        text = informativeKey == "mvpUnknownError" ? reason : text + " " + reason;
    }
    auto alert = HXAlert::alertWithMessageText(
        localized("mvpExportFailed", "Export Failed"), localized("mvpOK", "OK"), {}, {}, text);
    alert->runModal();
}

bool MVPExportRefMovieForWebWindowController::collectTargets(
    const std::string& baseName, std::vector<Target>& targets)
{
    // The targets' list maps each target key to an entry naming its settings file and file suffix,
    // with optional data rate and version.
    auto list = HXPropertyList::readFromFile(_resources->pathForResource("exportForWebTargets", "plist"));
    if (!list || !list->isDictionary())
        return false;
    // Targets are collected in this order, Web, CellumaCell then Celluma, which is the order of
    // the page's list and of the jobs.
    std::vector<std::pair<const char*, bool>> chosen = {
        { MVPExportRefMovieForWebExportTargetWeb, _exportForWebCheckbox->state() == 1 },
        { MVPExportRefMovieForWebExportTargetCellumaCell, _exportForCellumaCellCheckbox->state() == 1 },
        { MVPExportRefMovieForWebExportTargetCelluma, _exportForCellumaCheckbox->state() == 1 },
    };
    for (const auto& [key, on] : chosen) {
        if (!on)
            continue;
        Target target;
        target.key = key;
        const auto& entry = (*list)[key];
        // Any missing entry, settings file or exporter fails the whole collection, even if other
        // targets were already added.
        if (!entry.isDictionary())
            return false;
        target.entry = entry.dictionaryValue();
        auto settings = HXPropertyList::readFromFile(
            _resources->pathForResource(entry["SettingsFile"].stringValue(), "plist"));
        if (!settings || !settings->isDictionary())
            return false;
        target.settings = settings->dictionaryValue();
        // The exporter is looked up by the component numbers in the settings; a missing number is
        // passed as 0.
        auto exporter = MVExporter::findExporter(number(target.settings, "MVExpComponentType"),
            number(target.settings, "MVExpComponentSubType"),
            number(target.settings, "MVExpComponentManufacture"),
            number(target.settings, "MVExpComponentFlags"),
            number(target.settings, "MVExpComponentFlagsMask"));
        if (!exporter || exporter->fileNameExtension().empty())
            return false;
        // The file is the base name, the entry's suffix, then the exporter's extension; an
        // exporter with no extension fails the collection.
        target.fileName = baseName + entry["FileSuffix"].stringValue() + "." + exporter->fileNameExtension();
        targets.push_back(std::move(target));
    }
    return true;
}

bool MVPExportRefMovieForWebWindowController::mayWriteFiles(
    const std::string& folderPath, const std::vector<std::string>& names)
{
    // Stops at the first file another part of the program is using, with a critical alert
    // explaining the refusal.
    for (const auto& name : names) {
        std::string path = HXString::stringByAppendingPathComponent(folderPath, name);
        if (auto use = MVFilesInUse::useOfFile(path)) {
            auto alert = HXAlert::alertWithMessageText(localized("mvpExportFailed", "Export Failed"),
                localized("mvpOK", "OK"), {}, {}, MVFilesInUse::refusalText(path, *use));
            alert->setAlertStyle(HXCriticalAlertStyle);
            alert->runModal();
            return false;
        }
    }
    return true;
}

bool MVPExportRefMovieForWebWindowController::confirmReplacing(
    const std::string& folderPath, const std::vector<std::string>& names)
{
    auto& files = HXFileManager::defaultManager();
    std::vector<std::string> existing;
    // Only files already present are listed in the alert, one per line.
    for (const auto& name : names)
        if (files.fileExistsAtPath(HXString::stringByAppendingPathComponent(folderPath, name)))
            existing.push_back(name);
    if (existing.empty())
        return true;
    std::string folderName = files.displayNameAtPath(folderPath);
    auto alert = HXAlert::alertWithMessageText(
        HXString::format(localized("mvpFilesExist", "Some files already exist in \u201C%@\u201D."),
            std::vector<std::string> { folderName }),
        localized("mvpReplace", "Replace"), localized("mvpCancel", "Cancel"), {},
        HXString::format(localized("mvpFilesExistExplanation",
                             "%@\n\nReplacing them overwrites their contents in \u201C%@\u201D."),
            std::vector<std::string> { HXString::componentsJoinedByString(existing, "\n"), folderName }));
    alert->setAlertStyle(HXCriticalAlertStyle);
    // Replace is the default button; Cancel or any other answer stops the export.
    return alert->runModal() == HXAlertDefaultReturn;
}

std::string MVPExportRefMovieForWebWindowController::trimmedName(const std::string& typed)
{
    // Only spaces, tabs, carriage returns and line feeds are trimmed; a name of those alone
    // becomes empty.
    size_t first = typed.find_first_not_of(" \t\r\n"), last = typed.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
}

// The site's folder is made inside the chosen one: a name of blanks only, "." or ".." (which would put
// the files beside the chosen folder, or into it loose) or one that hides the folder is refused.
bool MVPExportRefMovieForWebWindowController::isUsableName(const std::string& baseName)
{
    // Any non-empty name not starting with '.' passes; empty names get their own message and no
    // explanation.
    if (!baseName.empty() && baseName.front() != '.')
        return true;
    std::string message = baseName.empty()
        ? localized("mvpWebNameEmpty", "Type a name for the folder of the web page.")
        : HXString::format(localized("mvpWebNameWithDot", "The name \u201C%@\u201D cannot be used."),
            std::vector<std::string> { baseName });
    auto alert = HXAlert::alertWithMessageText(message, localized("mvpOK", "OK"), {}, {},
        baseName.empty() ? std::string()
                         : localized("mvpWebNameWithDotSuggestion",
                             "A name that begins with a dot is kept for the system. Choose another name."));
    alert->runModal();
    return false;
}

// Every file's name, and the site's folder, within what the file system takes (255 bytes a name): a name
// too long is said before anything is made.
bool MVPExportRefMovieForWebWindowController::namesFit(
    const std::string& folderPath, const std::vector<std::string>& names)
{
    constexpr size_t kLongestName = 255;
    // Lengths are in bytes, so a UTF-8 name of fewer than 255 characters can still be too long;
    // all names start with the base name, so a long base name fails here first.
    bool fit = HXString::lastPathComponent(folderPath).size() <= kLongestName;
    for (const auto& name : names)
        fit = fit && name.size() <= kLongestName;
    if (fit)
        return true;
    auto alert = HXAlert::alertWithMessageText(localized("mvpWebNameTooLong", "The name is too long."),
        localized("mvpOK", "OK"), {}, {},
        localized("mvpWebNameTooLongSuggestion",
            "The names of the files of the web page begin with it and would be longer than the disk allows. "
            "Choose a shorter name."));
    alert->runModal();
    return false;
}

bool MVPExportRefMovieForWebWindowController::makeFolder(const std::string& folderPath)
{
    auto& files = HXFileManager::defaultManager();
    bool directory = false;
    // An existing folder is reused as is, with the replacing of its files already confirmed; a
    // file of that name stops the export with an alert.
    if (files.fileExistsAtPath(folderPath, &directory)) {
        if (directory)
            return true;
        std::string name = files.displayNameAtPath(folderPath);
        auto alert = HXAlert::alertWithMessageText(
            HXString::format(localized("mvpCannotReplaceFileWithFolder", "\u201C%@\u201D is a file."),
                std::vector<std::string> { name }),
            localized("mvpOK", "OK"), {}, {},
            HXString::format(
                localized("mvpCannotReplaceFileWithFolderSuggestion",
                    "A folder named \u201C%@\u201D cannot be made in its place. Choose another name."),
                std::vector<std::string> { name }));
        alert->runModal();
        return false;
    }
    HXError error;
    // Not made with intermediate folders, so the chosen folder must exist; the failure names the
    // chosen folder, not the site's.
    if (!files.createDirectoryAtPath(folderPath, false, &error)) {
        showFailure("mvpCouldNotSaveToFolder", "The files cannot be saved in \u201C%@\u201D.",
            files.displayNameAtPath(_folder), &error);
        return false;
    }
    return true;
}

bool MVPExportRefMovieForWebWindowController::writePoster(
    const std::string& path, double width, double height)
{
    long tag = _posterImageSourceRadioButtons->selectedTag();
    // Tag 1 takes the frame at the current time; any other tag takes the movie's poster time.
    MVTime time = tag == kPosterFromCurrentFrame ? _movie->currentTime() : _movie->posterTime();
    HXError error;
    // The frame is drawn at the export size with the clean aperture, then encoded as JPEG at
    // quality 0.8.
    auto image
        = MVMovieFrameImageAtTime(_movie, time, HXSize { width, height }, MVApertureMode::Clean, &error);
    auto bitmap = image ? image->bitmapImageRep() : nullptr;
    auto jpeg = bitmap ? MVJPEGRepresentationOfBitmap(*bitmap, 0.8) : std::nullopt;
    if (!jpeg) {
        // Any step failing, including the frame, gives one message, replaced by the error's reason
        // when it has a code.
        showFailure("mvpUnknownError", "The poster image cannot be made.", {}, &error);
        return false;
    }
    if (!HXFileManager::defaultManager().writeToFile(path, jpeg->view(), true, &error)) {
        showFailure("mvpCouldNotSaveToFolder", "The files cannot be saved in \u201C%@\u201D.",
            HXFileManager::defaultManager().displayNameAtPath(
                HXString::stringByDeletingLastPathComponent(path)),
            &error);
        return false;
    }
    return true;
}

void MVPExportRefMovieForWebWindowController::startExport(HXObject*)
{
    // Saved before any check, so choices survive a refused name.
    saveDialogState();
    // Surrounding blanks are typing slips; what is left names the site's folder inside the chosen one.
    std::string baseName = replaceColonsAndSlashesInFileName(trimmedName(_nameField->stringValue()));
    // Checks that only need another name keep the sheet open; failures after the folder exists end
    // it with 0.
    if (!isUsableName(baseName))
        return; // the sheet stays for another name
    std::string folderPath = HXString::stringByAppendingPathComponent(_folder, baseName);
    auto& files = HXFileManager::defaultManager();

    std::vector<Target> targets;
    // No targets on, or a broken target list, is reported as an unknown error and ends the sheet.
    if (!collectTargets(baseName, targets) || targets.empty()) {
        showFailure("mvpUnknownError", "An unknown error occurred.", {}, nullptr);
        endSheet(0);
        return;
    }
    std::string poster = baseName + "-poster.jpg";
    std::string reference = baseName + ".mov";
    // Every file the site will hold, checked together before the folder is made.
    std::vector<std::string> names = { "ReadMe.html", poster, reference };
    for (const auto& t : targets)
        names.push_back(t.fileName);
    if (!namesFit(folderPath, names) || !mayWriteFiles(folderPath, names)
        || !confirmReplacing(folderPath, names) || !makeFolder(folderPath))
        return; // the sheet stays for another name or folder

    // The movie at the size it is shown at, its own matrix included.
    auto current = _movie->currentSize();
    auto [width, height] = exportSize(current.first, current.second);
    // A movie without video gets no poster, though the page still names one.
    if (_movie->hasVideo()
        && !writePoster(HXString::stringByAppendingPathComponent(folderPath, poster), width, height)) {
        endSheet(0);
        return;
    }

    std::ifstream templateFile(
        _resources->pathForResource("ExportRefMovieForWebTemplate", "html"), std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(templateFile)), std::istreambuf_iterator<char>());
    // An unreadable or empty template ends the export before the page is written.
    if (!templateFile || page.empty()) {
        showFailure("mvpUnknownError", "An unknown error occurred.", {}, nullptr);
        endSheet(0);
        return;
    }
    std::vector<std::string> movieNames;
    for (const auto& t : targets)
        movieNames.push_back(t.fileName);
    // A computer's browser gets the best version first: the one of the highest data rate.
    auto byRate = targets;
    // Highest data rate first; a missing rate counts as 0 and sorts last, and equal rates keep the
    // collected order.
    std::stable_sort(byRate.begin(), byRate.end(), [](const Target& a, const Target& b) {
        auto rate = [](const Target& t) {
            auto found = t.entry.find("DataRate");
            return found == t.entry.end() ? int64_t(0) : found->second.integerValue();
        };
        return rate(a) > rate(b);
    });
    std::vector<std::string> sourceNames;
    for (const auto& t : byRate)
        sourceNames.push_back(t.fileName);
    HXError error;
    if (!files.writeToFile(HXString::stringByAppendingPathComponent(folderPath, "ReadMe.html"),
            pageFromTemplate(page, baseName, width, height, movieNames, sourceNames), true, &error)) {
        showFailure("mvpCouldNotSaveToFolder", "The files cannot be saved in \u201C%@\u201D.",
            files.displayNameAtPath(folderPath), &error);
        endSheet(0);
        return;
    }

    // The reference movie is written before any job is queued: a site whose reference movie could not
    // be written gets no encodings either.
    HXPropertyList::Array* records = nullptr;
    // The records pointer is filled to point inside the tree, so descriptors pushed onto it become
    // part of the reference movie.
    auto tree = MVPRefMovieDictionaryCreateEmpty(&records);
    std::vector<HXPropertyList::Dictionary> jobs;
    // The movie's representation is taken once and set into every job.
    HXData movieData(_movie->movieFormatRepresentation());
    for (const auto& t : targets) {
        HXPropertyList::Dictionary attributes
            = { { "URL", MVPRefMovieCreateFullyEscapedURLString(t.fileName) } };
        if (auto rate = t.entry.find("DataRate"); rate != t.entry.end())
            attributes["dataRate"] = rate->second;
        if (auto version = t.entry.find("Version"); version != t.entry.end())
            attributes["version"] = version->second;
        // A target whose descriptor cannot be made is left out of the reference movie but still
        // gets its job.
        if (auto descriptor = MVPRefMovieDescriptorDictionaryCreateWithAttributes(attributes))
            records->push_back(*descriptor);
        // Each job starts from the target's settings and adds the movie, the output path in the
        // site's folder, the job type and a description naming the file.
        auto job = t.settings;
        job["MVExpMovieIn"] = movieData;
        job["MVExpNameOut"] = HXString::stringByAppendingPathComponent(folderPath, t.fileName);
        job["MVExpType"] = "Export";
        job["description"]
            = HXString::format(localized("mvpExport", "Export %@"), std::vector<std::string> { t.fileName });
        jobs.push_back(std::move(job));
    }
    auto bytes = MVPMovieAtomDataCreateFromDictionary(*tree);
    if (!bytes
        || !files.writeToFile(
            HXString::stringByAppendingPathComponent(folderPath, reference), bytes->view(), true, &error)) {
        // When the atom data cannot be made there is no error to explain, so only the folder is
        // named.
        showFailure("mvpCouldNotSaveToFolder", "The files cannot be saved in \u201C%@\u201D.",
            files.displayNameAtPath(folderPath), bytes ? &error : nullptr);
        endSheet(0);
        return;
    }
    // Jobs are queued only after every file of the site was written, then the sheet ends with 1.
    for (const auto& job : jobs)
        MVPDocumentExport::queueJob(job);
    endSheet(1);
}
