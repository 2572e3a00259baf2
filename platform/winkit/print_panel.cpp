/*
 * Shows a print dialog, run either modally or as a sheet on a window. HXPrintingPanel holds the
 * shared flow: build() makes the Cancel and OK buttons once and then calls buildControls();
 * prepare() copies the print info, fills the controls through showPrintInfo() and sets _running;
 * ok() checks the controls through readControls() before finish() ends the modal session or the
 * sheet. The _running flag makes ok, cancel and finish no-ops once the panel has ended.
 * HXPrintPanel supplies a printer pop-up, a copies field and a page summary. The appear handler is
 * one static slot shared by every panel, called shortly after a panel starts running.
 */
#include "platform/winkit/print_panel.h"

#include "platform/basekit/run_loop.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/pop_up_button.h"
#include "platform/winkit/text_field.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kWidth = 440;
constexpr double kMargin = 20;
constexpr double kLabelWidth = 110;
constexpr double kRowHeight = 32;
constexpr double kButtonHeight = 28;

// Function-local static, so the handler exists on first use; every printing panel reads the same
// slot.
std::function<void(HXPrintingPanel&)>& appearHandler()
{
    static std::function<void(HXPrintingPanel&)> handler;
    return handler;
}

// Panel height for a number of control rows: margins, the rows, a 16-point gap and the button row.
// Three rows give 20 + 96 + 16 + 28 + 20 = 180.
double panelHeight(int rows)
{
    return kMargin + rows * kRowHeight + 16 + kButtonHeight + kMargin;
}

} // namespace

// Parses a number typed into a field: leading blanks, then a digit or '.', then an optional '%'
// and trailing blanks. " 3 % " gives 3, ".5" gives 0.5; "-1", "3x" and an empty or blank text give
// nullopt.
std::optional<double> HXParseTypedNumber(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::nullopt;
    const char* begin = text.c_str() + start;
    // The first-character check turns away signs and words such as "inf", which strtod would
    // otherwise accept.
    if (!std::isdigit(static_cast<unsigned char>(*begin)) && *begin != '.')
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // "." alone consumes nothing, so end stays at begin; "1e999" overflows to infinity and is
    // refused too.
    if (end == begin || !std::isfinite(value))
        return std::nullopt;
    std::string rest(end);
    size_t at = rest.find_first_not_of(" \t");
    // A single '%' after the number is skipped, so a percentage reads as its bare value.
    if (at != std::string::npos && rest[at] == '%')
        ++at;
    // Anything left after the optional '%' other than blanks makes the whole text invalid.
    if (at != std::string::npos && rest.find_first_not_of(" \t", at) != std::string::npos)
        return std::nullopt;
    return value;
}

// ---- The panels' common part ----

HXPrintingPanel::HXPrintingPanel(const std::string& title, const std::string& okTitle, int rows)
    : HXPanel(HXMakeRect(0, 0, kWidth, panelHeight(rows)), HXTitledWindowMask | HXClosableWindowMask)
    , _okTitle(okTitle)
    , _rows(rows)
{
    // The buttons send "ok:" and "cancel:" to this panel as target; these handlers route those
    // actions to ok() and cancel().
    setTitle(title);
    setActionHandler("ok:", [this](HXObject* sender) { ok(sender); });
    setActionHandler("cancel:", [this](HXObject* sender) { cancel(sender); });
}

HXPrintingPanel::~HXPrintingPanel() = default;

// Replaces the one handler for all printing panels; an empty function turns the call off.
void HXPrintingPanel::setPanelDidAppearHandler(std::function<void(HXPrintingPanel&)> handler)
{
    appearHandler() = std::move(handler);
}

// Safe to call repeatedly: accessors and prepare() all call it, and only the first call makes the
// views.
void HXPrintingPanel::build()
{
    if (_built)
        return;
    _built = true;
    // The buttons' target must be a shared pointer, so build() cannot run from the constructor,
    // before shared_from_this() works.
    auto self = std::static_pointer_cast<HXObject>(shared_from_this());
    auto content = contentView();
    // Two 100-point buttons right-aligned with a 12-point gap: Cancel spans x 208 to 308 and OK
    // 320 to 420 in the 440-wide panel.
    _cancelButton = std::make_shared<HXButton>(
        HXMakeRect(kWidth - kMargin - 2 * 100 - 12, kMargin, 100, kButtonHeight), "Cancel");
    _cancelButton->setTarget(self);
    _cancelButton->setAction("cancel:");
    // Escape triggers Cancel and Return triggers OK.
    _cancelButton->setKeyEquivalent("\x1b");
    _okButton = std::make_shared<HXButton>(HXMakeRect(kWidth - kMargin - 100, kMargin, 100, kButtonHeight), _okTitle);
    _okButton->setTarget(self);
    _okButton->setAction("ok:");
    _okButton->setKeyEquivalent("\r");
    content->addSubview(_cancelButton);
    content->addSubview(_okButton);
    buildControls();
}

// Places a right-aligned label and its control on a row counted from the top of the content view.
void HXPrintingPanel::addRow(int row, const std::string& label, const std::shared_ptr<HXView>& control, double width)
{
    auto content = contentView();
    // Row 0 sits one row height below the top margin; with a content height of 180, row 0's top is
    // 128 and row 2's is 64.
    double top = content->bounds().size.height - kMargin - (row + 1) * kRowHeight;
    // The 20-point label is raised 4 points so it lines up with the 26-point control.
    auto title = HXTextField::labelWithString(label, HXMakeRect(kMargin, top + 4, kLabelWidth, 20));
    title->setAlignment(HXRightTextAlignment);
    content->addSubview(title);
    double x = kMargin + kLabelWidth + 8;
    // Controls start at x 138; width is capped at 282 so the control never reaches past the right
    // margin.
    control->setFrame(HXMakeRect(x, top, std::min(width, kWidth - kMargin - x), 26));
    content->addSubview(control);
}

std::shared_ptr<HXButton> HXPrintingPanel::okButton()
{
    build();
    return _okButton;
}

std::shared_ptr<HXButton> HXPrintingPanel::cancelButton()
{
    build();
    return _cancelButton;
}

// Must run before the panel is shown: it builds if needed, loads the info into the controls, and
// arms _running so ok and cancel take effect.
void HXPrintingPanel::prepare(const HXPrintInfo& info)
{
    build();
    _info = info;
    showPrintInfo();
    _running = true;
}

// Queues the appear handler for a later run loop pass. The weak pointer keeps a released panel
// from being held alive, and the _running check skips the call if the panel already ended.
void HXPrintingPanel::announce()
{
    std::weak_ptr<HXPrintingPanel> weak = std::static_pointer_cast<HXPrintingPanel>(shared_from_this());
    HXRunLoop::main().perform(
        [weak] {
            auto panel = weak.lock();
            if (panel && panel->_running && appearHandler())
                appearHandler()(*panel);
        },
        0, { HXRunLoopCommonModes });
}

long HXPrintingPanel::runModalWithPrintInfo(const HXPrintInfo& info)
{
    // In unattended mode no panel appears: the answer is recorded as Cancel and returned at once.
    if (HXUnattendedAlerts::isActive()) {
        HXUnattendedAlerts::noteAnswered(title(), "Cancel");
        return HXModalResponseCancel;
    }
    prepare(info);
    _asSheet = false;
    center();
    auto self = std::static_pointer_cast<HXWindow>(shared_from_this());
    // Queued before runModalForWindow, which does not return until finish() stops the modal
    // session.
    announce();
    long code = HXApplication::sharedApplication()->runModalForWindow(self);
    // Cleared here too, covering a modal session that ended without finish().
    _running = false;
    orderOut();
    // Any code other than OK, such as one from closing the window, is reported as Cancel.
    return code == HXModalResponseOK ? HXModalResponseOK : HXModalResponseCancel;
}

void HXPrintingPanel::beginSheetWithPrintInfo(
    const HXPrintInfo& info, const std::shared_ptr<HXWindow>& window, std::function<void(long)> handler)
{
    // Without a parent window, or when unattended, it falls back to the modal run and calls the
    // handler synchronously with its result.
    if (!window || HXUnattendedAlerts::isActive()) {
        long code = runModalWithPrintInfo(info);
        if (handler)
            handler(code);
        return;
    }
    prepare(info);
    _asSheet = true;
    auto self = std::static_pointer_cast<HXPrintingPanel>(shared_from_this());
    // The completion captures the panel strongly, keeping it alive until the sheet ends, and maps
    // every code but OK to Cancel.
    window->beginSheet(self, [self, handler = std::move(handler)](long code) {
        self->_running = false;
        if (handler)
            handler(code == HXModalResponseOK ? HXModalResponseOK : HXModalResponseCancel);
    });
    if (window->attachedSheet() != self) {
        // The window already shows a sheet: it refused this one and answered it as cancelled.
        _running = false;
        return;
    }
    announce();
}

// Ignored unless running, so a second Return after the panel ended does nothing.
void HXPrintingPanel::ok(HXObject*)
{
    if (!_running)
        return;
    // Controls are read into a copy, so a rejected entry leaves _info unchanged and the panel
    // stays open after the alert.
    HXPrintInfo chosen = _info;
    std::string problem;
    if (!readControls(chosen, problem)) {
        auto alert = std::make_shared<HXAlert>();
        alert->setMessageText(problem);
        alert->addButtonWithTitle("OK");
        alert->runModal();
        return;
    }
    _info = chosen;
    finish(HXModalResponseOK);
}

void HXPrintingPanel::cancel(HXObject*)
{
    finish(HXModalResponseCancel);
}

// Only the first call acts. A sheet is ended through its parent window, which runs the completion
// set in beginSheetWithPrintInfo; a modal panel stops the application's modal session with the
// code.
void HXPrintingPanel::finish(long code)
{
    if (!_running)
        return;
    _running = false;
    if (_asSheet) {
        if (auto parent = sheetParent())
            parent->endSheet(std::static_pointer_cast<HXWindow>(shared_from_this()), code);
        return;
    }
    HXApplication::sharedApplication()->stopModalWithCode(code);
}

// ---- Print panel ----

HXPrintPanel::HXPrintPanel()
    : HXPrintingPanel("Print", "Print", 3)
{
}

// Built at once so the accessors return ready controls.
std::shared_ptr<HXPrintPanel> HXPrintPanel::printPanel()
{
    auto panel = std::make_shared<HXPrintPanel>();
    panel->build();
    return panel;
}

std::shared_ptr<HXPopUpButton> HXPrintPanel::printerPopUp()
{
    build();
    return _printerPopUp;
}

std::shared_ptr<HXTextField> HXPrintPanel::copiesField()
{
    build();
    return _copiesField;
}

std::shared_ptr<HXTextField> HXPrintPanel::summaryField()
{
    build();
    return _summaryField;
}

void HXPrintPanel::buildControls()
{
    _printerPopUp = std::make_shared<HXPopUpButton>();
    _copiesField = std::make_shared<HXTextField>();
    _summaryField = HXTextField::labelWithString("");
    addRow(0, "Printer:", _printerPopUp, 280);
    addRow(1, "Copies:", _copiesField, 60);
    addRow(2, "Page:", _summaryField, 280);
    // The copies field takes the keyboard first when the panel opens.
    setInitialFirstResponder(_copiesField);
}

void HXPrintPanel::showPrintInfo()
{
    const HXPrintInfo& info = printInfo();
    // The printer list is asked for afresh each time the panel is prepared, so printers added
    // meanwhile appear.
    _printers = HXPrinter::printerNames();
    _printerPopUp->removeAllItems();
    if (_printers.empty()) {
        // Nothing to print to: the panel says so and cannot be confirmed.
        _printerPopUp->addItemWithTitle("No Printers");
        _printerPopUp->setEnabled(false);
        okButton()->setEnabled(false);
    } else {
        _printerPopUp->addItemsWithTitles(_printers);
        _printerPopUp->setEnabled(true);
        okButton()->setEnabled(true);
        auto it = std::find(_printers.begin(), _printers.end(), info.printerName());
        // Selects the info's printer if it is still listed, else the first entry, which
        // printerNames() puts as the default printer when it has one.
        _printerPopUp->selectItemAtIndex(it == _printers.end() ? 0 : long(it - _printers.begin()));
    }
    _copiesField->setStringValue(std::to_string(info.copies()));
    _summaryField->setStringValue(info.summary());
}

// Writes into info only when both the printer and the copies are valid; otherwise sets problem for
// the alert in ok().
bool HXPrintPanel::readControls(HXPrintInfo& info, std::string& problem)
{
    long index = _printerPopUp->indexOfSelectedItem();
    if (_printers.empty() || index < 0 || size_t(index) >= _printers.size()) {
        problem = "No printer is set up. Add one in the desktop's printer settings.";
        return false;
    }
    auto copies = HXParseTypedNumber(_copiesField->stringValue());
    // Copies must be whole and within 1 to kMaximumCopies: "2.5" and "0" fail, while "3%" passes
    // as 3 because the parser allows the sign.
    if (!copies || *copies != std::floor(*copies) || *copies < 1 || *copies > HXPrintInfo::kMaximumCopies) {
        problem = "The number of copies must be a whole number from 1 to "
            + std::to_string(HXPrintInfo::kMaximumCopies) + ".";
        return false;
    }
    info.setPrinterName(_printers[size_t(index)]);
    info.setCopies(int(*copies));
    return true;
}
