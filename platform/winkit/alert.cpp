/*
 * Builds alert panels that show a message, an explanation, an optional icon and an optional
 * accessory view above a row of buttons, and runs them as an application-modal window or as a
 * sheet on a window. Each button targets the alert through the "alertButtonPressed:" action, which
 * maps the button to its code by index in the parallel _buttons and _codes vectors; buttonPressed
 * then ends the modal session or the sheet with that code. Three pieces of process-wide state sit
 * behind the alerts: the did-appear handler, a weak slot for the alert now up, and a chain of
 * unattended scopes. While any unattended scope is in force, runModal shows nothing and answers
 * with the first button. window() must have made the panel before layout() does anything, and
 * runModal and sheets lay the panel out again each time.
 */
#include "platform/winkit/alert.h"

#include "platform/winkit/accessibility.h"
#include "platform/winkit/application.h"
#include "platform/winkit/image_view.h"
#include "platform/winkit/text_drawing.h"

#include <algorithm>

namespace {

// The content width is fixed; only the height follows from the texts, icon and accessory.
constexpr double kAlertWidth = 420;
constexpr double kMargin = 20;
constexpr double kButtonHeight = 28;
constexpr double kIconSide = 64;

// One handler serves every alert; it is called a run-loop pass after an alert has come up.
std::function<void(HXAlert&)>& didAppearHandler()
{
    static std::function<void(HXAlert&)> handler;
    return handler;
}

// Head of a chain of scopes: each scope saves the previous head in _outer and restores it when
// destroyed, so scopes must end in the reverse order they began.
HXUnattendedAlerts*& innermostUnattended()
{
    static HXUnattendedAlerts* scope = nullptr;
    return scope;
}

// Weak, so it never keeps a finished alert alive; filled only while runModal or a sheet of the
// alert is up.
std::weak_ptr<HXAlert>& currentAlertSlot()
{
    static std::weak_ptr<HXAlert> alert;
    return alert;
}

// The alert's texts. A screen reader reads them as the label they look like: the message, then the reason
// under it.
class AlertTextView : public HXView, public HXAccessibilityElement {
public:
    AlertTextView(HXRect frame, std::string message, std::string informative)
        : HXView(frame)
        , _message(std::move(message))
        , _informative(std::move(informative))
    {
    }
    bool isFlipped() const override { return true; }
    // The view is flipped, so y grows downward: the bold message sits at the top and the 11-point
    // text 8 points under it. layout() measures with the same styles and width, so the frame fits
    // what is drawn here.
    void drawRect(HXRect) override
    {
        winkit::TextStyle bold;
        bold.bold = true;
        bold.wrap = true;
        double width = bounds().size.width;
        HXSize messageSize = winkit::measureText(_message, bold, width);
        winkit::drawText(_message, { { 0, 0 }, { width, messageSize.height } }, bold);
        winkit::TextStyle plain;
        plain.wrap = true;
        plain.size = 11;
        HXSize infoSize = winkit::measureText(_informative, plain, width);
        winkit::drawText(_informative, { { 0, messageSize.height + 8 }, { width, infoSize.height } }, plain);
    }
    HXAccessibilityValue accessibilityAttributeValue(const std::string& attribute) const override
    {
        if (attribute == HXAccessibilityRoleAttribute)
            return HXAccessibilityStaticTextRole;
        // For example, "Save?" with "Changes will be lost." reads "Save? Changes will be lost.";
        // without informative text only the message is read.
        if (attribute == HXAccessibilityValueAttribute)
            return _informative.empty() ? _message : _message + " " + _informative;
        return HXAccessibilityElement::accessibilityAttributeValue(attribute);
    }

private:
    std::string _message;
    std::string _informative;
};

}  // namespace

HXAlert::HXAlert()
{
    // The sender is looked up by identity in _buttons, and the code at the same index is used. A
    // sender that is not a button is ignored.
    setActionHandler("alertButtonPressed:", [this](HXObject* sender) {
        auto* button = dynamic_cast<HXButton*>(sender);
        if (!button)
            return;
        for (size_t i = 0; i < _buttons.size(); ++i) {
            if (_buttons[i].get() == button)
                buttonPressed(_codes[i]);
        }
    });
}

// The reason and the recovery suggestion are joined with a newline, or either one stands alone.
// Each string among the recovery options becomes a button, in order, and other entries are
// skipped. With no usable option the alert gets a single OK.
std::shared_ptr<HXAlert> HXAlert::alertWithError(const HXError& error)
{
    auto alert = std::make_shared<HXAlert>();
    alert->setMessageText(error.localizedDescription());
    std::string info = error.localizedFailureReason();
    std::string suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.empty())
        info = info.empty() ? suggestion : info + "\n" + suggestion;
    alert->setInformativeText(info);
    auto options = error.userInfo().find(HXLocalizedRecoveryOptionsErrorKey);
    bool added = false;
    if (options != error.userInfo().end() && options->second.isArray()) {
        for (const auto& option : options->second.arrayValue()) {
            if (option.isString()) {
                alert->addButtonWithTitle(option.stringValue());
                added = true;
            }
        }
    }
    if (!added)
        alert->addButtonWithTitle("OK");
    return alert;
}

std::shared_ptr<HXAlert> HXAlert::alertWithMessageText(const std::string& message, const std::string& defaultButton,
    const std::string& alternateButton, const std::string& otherButton, const std::string& informativeText)
{
    auto alert = std::make_shared<HXAlert>();
    // The codes are overwritten below, so the buttons answer the default, alternate and other
    // returns rather than the first-button sequence. Their tags keep the sequence.
    alert->_classicCodes = true;
    alert->setMessageText(message);
    alert->setInformativeText(informativeText);
    // An empty default title becomes "OK"; the alternate and other buttons exist only when their
    // titles are non-empty.
    alert->addButtonWithTitle(defaultButton.empty() ? "OK" : defaultButton);
    alert->_codes.back() = HXAlertDefaultReturn;
    if (!alternateButton.empty()) {
        alert->addButtonWithTitle(alternateButton);
        alert->_codes.back() = HXAlertAlternateReturn;
    }
    if (!otherButton.empty()) {
        alert->addButtonWithTitle(otherButton);
        alert->_codes.back() = HXAlertOtherReturn;
    }
    return alert;
}

// Needs the alert to be owned by a shared_ptr, since the button's target comes from
// shared_from_this. The first button takes Return, a "Cancel" button Escape, and a "Don't Save"
// button Command-D.
std::shared_ptr<HXButton> HXAlert::addButtonWithTitle(const std::string& title)
{
    auto button = std::make_shared<HXButton>(HXZeroRect, title);
    button->setAction("alertButtonPressed:");
    button->setTarget(std::static_pointer_cast<HXObject>(shared_from_this()));
    if (_buttons.empty()) {
        button->setKeyEquivalent("\r");
    } else if (title == "Cancel") {
        button->setKeyEquivalent("\x1b");
    } else if (title == "Don't Save") {
        button->setKeyEquivalent("d");
        button->setKeyEquivalentModifierMask(HXCommandKeyMask);
    }
    // Tag and code both equal HXAlertFirstButtonReturn plus the button's index: the third button
    // added gets HXAlertFirstButtonReturn + 2.
    button->setTag(long(HXAlertFirstButtonReturn + long(_buttons.size())));
    _buttons.push_back(button);
    _codes.push_back(HXAlertFirstButtonReturn + long(_codes.size()));
    return button;
}

std::shared_ptr<HXPanel> HXAlert::window()
{
    // The panel is made once; later calls return the same panel.
    if (!_panel) {
        _panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, kAlertWidth, 140), HXTitledWindowMask);
        _panel->setHidesOnDeactivate(false);
        _panel->setExcludedFromWindowsMenu(true);
        _panel->setLevel(HXModalPanelWindowLevel);
        layout();
    }
    return _panel;
}

void HXAlert::layout()
{
    if (!_panel)
        return;
    // An alert without buttons gets OK so that it can always be answered.
    if (_buttons.empty())
        addButtonWithTitle("OK");
    // An icon stands at the top left, the texts to its right.
    const double iconSide = _icon ? kIconSide : 0;
    const double textLeft = kMargin + (_icon ? iconSide + kMargin : 0);
    double textWidth = kAlertWidth - textLeft - kMargin;
    winkit::TextStyle bold;
    bold.bold = true;
    bold.wrap = true;
    winkit::TextStyle plain;
    plain.wrap = true;
    plain.size = 11;
    double textHeight = winkit::measureText(_messageText, bold, textWidth).height + 8
        + winkit::measureText(_informativeText, plain, textWidth).height;
    // The accessory view stands under the texts, above the buttons.
    double accessoryHeight = _accessoryView ? _accessoryView->frame().size.height + 12 : 0;
    // Example with no icon, no accessory and 40 points of text: 20 + 40 + 0 + 16 + 28 + 20 = 124.
    double height = kMargin + std::max(textHeight, iconSide) + accessoryHeight + 16 + kButtonHeight + kMargin;
    _panel->setContentSize({ kAlertWidth, height });
    // The content view is rebuilt on every layout. The accessory and the buttons are detached from
    // the old content first, so that they can be added again.
    auto content = std::make_shared<HXView>(HXRect { {}, { kAlertWidth, height } });
    // Coordinates here count from the bottom: the texts' top edge lies one margin below the
    // panel's top.
    content->addSubview(std::make_shared<AlertTextView>(
        HXRect { { textLeft, height - kMargin - textHeight }, { textWidth, textHeight } }, _messageText, _informativeText));
    if (_icon) {
        auto iconView = std::make_shared<HXImageView>(HXRect { { kMargin, height - kMargin - iconSide }, { iconSide, iconSide } });
        iconView->setImageScaling(HXImageScaleProportionallyUpOrDown);
        iconView->setImage(_icon);
        content->addSubview(iconView);
    }
    if (_accessoryView) {
        if (_accessoryView->superview())
            _accessoryView->removeFromSuperview();
        HXSize size = _accessoryView->frame().size;
        // The accessory sits 16 points above the button row, and its width is clipped to the text
        // column.
        _accessoryView->setFrameOrigin({ textLeft, kMargin + kButtonHeight + 16 });
        _accessoryView->setFrameSize({ std::min(size.width, textWidth), size.height });
        content->addSubview(_accessoryView);
    }
    // Buttons from the right: the first (default) button rightmost.
    double x = kAlertWidth - kMargin;
    // Example: x starts at 400, and an 80-point first button lands at 320. The next button ends 10
    // points further left.
    for (auto& button : _buttons) {
        double width = button->naturalWidth();
        x -= width;
        if (button->superview())
            button->removeFromSuperview();
        button->setFrame({ { x, kMargin }, { width, kButtonHeight } });
        content->addSubview(button);
        x -= 10;
    }
    _panel->setContentView(content);
    // Escape answers an alert of one button (its OK) as Return does: there is no other answer to give.
    std::weak_ptr<HXAlert> weak = std::static_pointer_cast<HXAlert>(shared_from_this());
    _panel->setActionHandler("cancelOperation:", [weak](HXObject*) {
        auto alert = weak.lock();
        if (alert && alert->_buttons.size() == 1 && alert->_buttons.front()->isEnabled())
            alert->_buttons.front()->performClick();
        else
            HXBeep();
    });
}

void HXAlert::setAlertDidAppearHandler(std::function<void(HXAlert&)> handler) { didAppearHandler() = std::move(handler); }

std::shared_ptr<HXAlert> HXAlert::currentAlert() { return currentAlertSlot().lock(); }

HXUnattendedAlerts::HXUnattendedAlerts(Report report)
    : _report(std::move(report))
    , _outer(innermostUnattended())
{
    innermostUnattended() = this;
}

HXUnattendedAlerts::~HXUnattendedAlerts()
{
    innermostUnattended() = _outer;
}

HXAttendedAlerts::HXAttendedAlerts()
    : _outer(innermostUnattended())
{
    innermostUnattended() = nullptr;
}

HXAttendedAlerts::~HXAttendedAlerts()
{
    innermostUnattended() = _outer;
}

bool HXUnattendedAlerts::isActive()
{
    return innermostUnattended() != nullptr;
}

void HXUnattendedAlerts::noteAnswered(const std::string& message, const std::string& answer)
{
    if (auto* scope = innermostUnattended(); scope && scope->_report)
        scope->_report(message, answer);
}

// What an alert said, for whoever answers it without seeing it: the message and the reason under it.
std::string HXAlert::reportedText() const
{
    return _informativeText.empty() ? _messageText : _messageText + " " + _informativeText;
}

// Reports the message and the first button's title to the innermost scope, and returns that
// button's code without showing a panel.
long HXAlert::answerUnattended()
{
    if (_buttons.empty())
        addButtonWithTitle("OK");
    HXUnattendedAlerts::noteAnswered(reportedText(), _buttons.front()->title());
    return _codes.front();
}

void HXAlert::answerWithDefault()
{
    // Acts only while the panel is on screen, so a call before the alert appears or after it is
    // answered does nothing.
    if (_buttons.empty() || !_panel || !_panel->isVisible())
        return;
    HXUnattendedAlerts::noteAnswered(reportedText(), _buttons.front()->title());
    buttonPressed(_codes.front());
}

void HXAlert::dismiss()
{
    if (!_panel || !_panel->isVisible())
        return;
    // Holds the alert alive while the sheet or modal session ends, because the completion may drop
    // the last other reference. Abort is returned instead of a button code.
    auto keep = shared_from_this();
    if (_asSheet) {
        if (auto parent = _panel->sheetParent())
            parent->endSheet(_panel, HXModalResponseAbort);
    } else {
        HXApplication::sharedApplication()->stopModalForWindow(_panel, HXModalResponseAbort);
    }
}

void HXAlert::answerWithButton(long code)
{
    if (!_panel || !_panel->isVisible())
        return;
    buttonPressed(code);
}

long HXAlert::runModal()
{
    if (HXUnattendedAlerts::isActive())
        return answerUnattended();
    auto self = std::static_pointer_cast<HXAlert>(shared_from_this());
    auto panel = window();
    layout();  // the texts or buttons may have changed since the panel was made
    panel->center();
    _asSheet = false;
    currentAlertSlot() = self;
    std::weak_ptr<HXAlert> weak = self;
    // Scheduled in the modal panel mode, so it runs inside the modal session started below, once
    // the panel is up.
    HXRunLoop::main().perform(
        [weak] {
            auto alert = weak.lock();
            if (alert && didAppearHandler())
                didAppearHandler()(*alert);
        },
        0, { HXModalPanelRunLoopMode });
    // Blocks until buttonPressed or dismiss stops the session with a code.
    long code = HXApplication::sharedApplication()->runModalForWindow(panel);
    panel->orderOut();
    currentAlertSlot().reset();
    return code;
}

void HXAlert::beginSheetModalForWindow(const std::shared_ptr<HXWindow>& window, std::function<void(long)> handler)
{
    // Without a window, or under an unattended scope, runModal answers, and the handler is called
    // before this returns.
    if (!window || HXUnattendedAlerts::isActive()) {
        long code = runModal();
        if (handler)
            handler(code);
        return;
    }
    auto self = std::static_pointer_cast<HXAlert>(shared_from_this());
    auto panel = this->window();
    layout();
    _asSheet = true;
    if (window->attachedSheet()) {
        // The window shows a sheet already: it refuses this one and answers it at once; the alert up (if
        // that is one) stays the current alert.
        window->beginSheet(panel, std::move(handler));
        return;
    }
    currentAlertSlot() = self;
    // The completion keeps the alert alive until the sheet ends and clears the current-alert slot
    // before calling the handler.
    window->beginSheet(panel, [self, handler = std::move(handler)](long code) {
        currentAlertSlot().reset();
        if (handler)
            handler(code);
    });
    std::weak_ptr<HXAlert> weak = self;
    HXRunLoop::main().perform(
        [weak] {
            auto alert = weak.lock();
            // The sheet may already be answered by the time this pass runs, so visibility is
            // checked.
            if (alert && didAppearHandler() && alert->_panel && alert->_panel->isVisible())
                didAppearHandler()(*alert);
        },
        0, { HXRunLoopCommonModes });
}

void HXAlert::buttonPressed(long code)
{
    if (!_panel)
        return;
    // The reference keeps the alert alive while endSheet or stopModalWithCode runs completion code
    // that may release it.
    auto keep = shared_from_this();
    if (_asSheet) {
        if (auto parent = _panel->sheetParent())
            parent->endSheet(_panel, code);
    } else {
        HXApplication::sharedApplication()->stopModalWithCode(code);
    }
}

long HXRunAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
    const std::string& alternateButton, const std::string& otherButton)
{
    // Note the order: the title becomes the alert's message text and `message` its informative
    // text.
    auto alert = HXAlert::alertWithMessageText(title, defaultButton, alternateButton, otherButton, message);
    return alert->runModal();
}

void HXBeginAlertSheet(const std::string& title, const std::string& defaultButton, const std::string& alternateButton,
    const std::string& otherButton, const std::shared_ptr<HXWindow>& docWindow, std::function<void(long)> handler,
    const std::string& message)
{
    auto alert = HXAlert::alertWithMessageText(title, defaultButton, alternateButton, otherButton, message);
    alert->beginSheetModalForWindow(docWindow, std::move(handler));
}
