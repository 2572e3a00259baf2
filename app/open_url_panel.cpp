/*
 * Implements the open-location sheet: the constructor loads the history from user defaults and
 * wires the three action selectors to member functions, and beginSheetWithWindow builds the panel
 * on first use, fills the pop-up from the history and starts two service browsers. The pop-up's
 * items run in a fixed order: history entries first, then a separator and the Clear item, then,
 * once services are found, another separator and one item per service carrying that service as its
 * represented object. The add, clear and service handlers locate these blocks by counting from
 * historyCount, so they depend on that order. OK checks the typed text through url(), records its
 * credential-free form at the front of the history, and then calls the did-end continuation, which
 * _awaitingEnd limits to once. Picking a service starts an asynchronous resolve whose answer fills
 * the field and acts as OK.
 */
#include "app/open_url_panel.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/strings.h"
#include "platform/basekit/user_defaults.h"
#include "platform/drawing/image.h"
#include "platform/winkit/alert.h"
#include "platform/winkit/application.h"
#include "platform/winkit/button.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/window.h"
#include "player/controls/image_pop_up_button.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

// These are the selectors sent by the pop-up, the Clear item and both buttons; the constructor
// maps each one to a member function.
const HXSelector kSelectURL("selectURL:");
const HXSelector kClearURLs("clearURLs:");
const HXSelector kOpenURL("openURL:");

// std::any_cast on a pointer yields null when the held type differs, so history, separator and
// Clear items give null here and service items give their service.
const MVPNetService* serviceOf(const HXMenuItem& item)
{
    return std::any_cast<MVPNetService>(&item.representedObject());
}

// Escapes the characters that may not stand in a URL as they are; delimiters and escapes stay.
std::string addingURLEscapes(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    static const std::string_view kept = "-._~:/?#[]@!$&'()*+,;=";
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and the kept set pass through unchanged. Any other byte becomes % and
        // two upper-case hex digits, so a space becomes %20 and a bare % becomes %25.
        if (std::isalnum(c) || kept.find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// The panel must be owned by a shared_ptr, because its methods call shared_from_this to make
// itself the controls' target and to take weak references for callbacks.
std::shared_ptr<OpenURLPanel> OpenURLPanel::openURLPanelWithUserDefaultsKey(const std::string& key)
{
    return std::make_shared<OpenURLPanel>(key);
}

OpenURLPanel::OpenURLPanel(const std::string& userDefaultsKey)
    : _userDefaultsKey(userDefaultsKey)
{
    _urlArray.reserve(10);
    // Each stored entry loses any user name and password before it enters the list, and stored
    // values that are not strings are skipped.
    for (auto& value : HXUserDefaults::standardUserDefaults().arrayForKey(userDefaultsKey)) {
        // A longer stored list (written by hand) is read as far as the history keeps.
        if (value.isString() && _urlArray.size() < kHistorySize)
            _urlArray.push_back(historyStringForURLString(value.stringValue()));
    }
    setActionHandler(kSelectURL, [this](HXObject* sender) { selectURL(sender); });
    setActionHandler(kClearURLs, [this](HXObject* sender) { clearURLs(sender); });
    // A sender that is not a validated interface item counts as tag 0, which is Cancel.
    setActionHandler(kOpenURL, [this](HXObject* sender) {
        auto* control = dynamic_cast<HXValidatedUserInterfaceItem*>(sender);
        openURL(control ? control->tag() : 0);
    });
}

OpenURLPanel::~OpenURLPanel()
{
    cancelResolve();
    _mvtpBrowser.reset();
    _rtspBrowser.reset();
    // The sheet does not outlive the object that answers its buttons.
    if (_panel) {
        auto sheet = _panel;
        if (auto parent = sheet->sheetParent())
            parent->endSheet(sheet);
        sheet->orderOut();
    }
    // The history is written back when the panel is destroyed, so entries added while it was alive
    // are stored.
    writeURLs();
}

// The history is replaced as a whole; the pop-up shows the new list only after the next
// rebuildPopUp, which runs when a sheet begins.
void OpenURLPanel::setURLArray(std::vector<std::string> urls)
{
    _urlArray = std::move(urls);
}

// ---- The sheet ---------------------------------------------------------------------------------------

void OpenURLPanel::loadPanel()
{
    auto panel = std::make_shared<HXPanel>(HXMakeRect(0, 0, 480, 112), HXTitledWindowMask);
    panel->setTitle(HXLocalizedString("mvpOpenURLTitle"));
    auto content = panel->contentView();
    // self becomes the target of every control, so loadPanel needs the panel already owned by a
    // shared_ptr.
    auto self = shared_from_this();
    content->addSubview(
        HXTextField::labelWithString(HXLocalizedString("mvpOpenURLLabel"), HXMakeRect(18, 76, 300, 18)));
    _urlTextField = std::make_shared<HXTextField>(HXMakeRect(20, 48, 408, 22));
    // As the field's delegate, the panel's controlTextDidChange keeps the OK button's enabled
    // state in step with the typed text.
    _urlTextField->setDelegate(std::dynamic_pointer_cast<HXTextFieldDelegate>(self));
    content->addSubview(_urlTextField);
    _urlPopUpButton = ImagePopUpButton::imagePopUpButtonWithFrame(HXMakeRect(434, 48, 28, 22));
    _urlPopUpButton->setTarget(self);
    _urlPopUpButton->setAction(kSelectURL);
    // Items are enabled by hand, not through automatic validation.
    _urlPopUpButton->setAutoenablesItems(false);
    content->addSubview(_urlPopUpButton);
    auto cancel = std::make_shared<HXButton>(HXMakeRect(282, 10, 90, 28), HXLocalizedString("cancelTitle"));
    // openURL reads these tags: 0 cancels and 1 opens. Escape and Return are the two buttons'
    // keys.
    cancel->setTag(0);
    cancel->setTarget(self);
    cancel->setAction(kOpenURL);
    cancel->setKeyEquivalent("\x1b");
    content->addSubview(cancel);
    _okButton = std::make_shared<HXButton>(HXMakeRect(376, 10, 90, 28), "OK");
    _okButton->setTag(1);
    _okButton->setTarget(self);
    _okButton->setAction(kOpenURL);
    _okButton->setKeyEquivalent("\r");
    content->addSubview(_okButton);
    panel->setInitialFirstResponder(_urlTextField);
    _panel = panel;
    _urlPopUpButton->setImage(HXImage::imageNamed("doublearrows.tif"));
}

void OpenURLPanel::rebuildPopUp()
{
    // Any service items are dropped here; only the history is listed until the browsers report
    // services again.
    _urlPopUpButton->removeAllItems();
    for (auto& url : _urlArray)
        _urlPopUpButton->addItemWithTitle(url);
    if (!_urlArray.empty()) {
        _urlPopUpButton->selectItemAtIndex(0);
        setURLString(_urlArray.front());
        // The separator and the Clear item exist only alongside history, so with n entries the
        // menu then has n+2 items, and the service handlers check for exactly that count.
        _urlPopUpButton->menu()->addItem(HXMenuItem::separatorItem());
        auto clear = _urlPopUpButton->menu()->addItemWithTitle(HXLocalizedString("mvpClearMenu"), kClearURLs);
        clear->setTarget(shared_from_this());
    }
    _urlPopUpButton->setEnabled(_urlPopUpButton->numberOfItems() > 0);
}

void OpenURLPanel::beginSheetWithWindow(const std::shared_ptr<HXWindow>& window, DidEnd didEnd)
{
    // A null window shows the panel on its own; _isSheet later decides how an invalid-location
    // alert is shown.
    _isSheet = window != nullptr;
    _didEnd = std::move(didEnd);
    if (!_panel)
        loadPanel();
    rebuildPopUp();

    auto self = std::static_pointer_cast<OpenURLPanel>(shared_from_this());
    std::weak_ptr<OpenURLPanel> weak = self;
    // weak is captured by reference only for the two immediate calls below; each callback keeps
    // its own copy, so a callback that runs after the panel is gone calls nothing.
    auto makeBrowser = [&weak](const char* type) {
        auto browser = std::make_unique<MVPNetServiceBrowser>();
        browser->didFindService = [weak](const MVPNetService& service, bool more) {
            if (auto panel = weak.lock())
                panel->netServiceBrowserDidFindService(service, more);
        };
        browser->didRemoveService = [weak](const MVPNetService& service, bool more) {
            if (auto panel = weak.lock())
                panel->netServiceBrowserDidRemoveService(service, more);
        };
        // Without a discovery service the pop-up lists the history alone.
        browser->searchForServicesOfType(type, "");
        return browser;
    };
    _mvtpBrowser = makeBrowser(kMVTPServiceType);
    _rtspBrowser = makeBrowser(kRTSPServiceType);

    // Rewriting the field with its trimmed text also sets the OK button's state; empty text
    // disables it.
    setURLString(urlString().value_or(""));
    _urlTextField->selectText();
    // This is set before the sheet appears, so a button press or a resolve answer can finish it.
    _awaitingEnd = true;
    _sheetWindow = window;
    if (window) {
        window->beginSheet(_panel, nullptr);
    } else {
        // Without a window to hang from, the panel comes up in the middle of the screen.
        _panel->center();
        _panel->makeKeyAndOrderFront();
    }
}

void OpenURLPanel::close()
{
    _mvtpBrowser.reset();
    _rtspBrowser.reset();
    // A resolve still running would open a location after the user has moved on.
    cancelResolve();
    // With this cleared, a later button press or resolve answer no longer reaches the did-end
    // continuation.
    _awaitingEnd = false;
    if (!_panel)
        return;
    auto sheet = _panel;
    if (auto parent = sheet->sheetParent())
        parent->endSheet(sheet);
    _sheetWindow = nullptr;
    _panel->orderOut();
}

// ---- The location -------------------------------------------------------------------------------------

std::optional<std::string> OpenURLPanel::urlString() const
{
    // Before the panel is loaded there is no field, and so no location.
    if (!_urlTextField)
        return std::nullopt;
    std::string text = HXString::trimWhitespace(_urlTextField->stringValue());
    if (text.empty())
        return std::nullopt;
    return text;
}

void OpenURLPanel::setURLString(const std::string& string)
{
    if (!_urlTextField)
        return;
    _urlTextField->setStringValue(string);
    // OK follows the untrimmed string here, while controlTextDidChange tests the trimmed text.
    if (_okButton)
        _okButton->setEnabled(!string.empty());
}

void OpenURLPanel::controlTextDidChange(HXTextField&)
{
    if (_okButton)
        _okButton->setEnabled(urlString().has_value());
}

std::string OpenURLPanel::withAssumedScheme(const std::string& string)
{
    // As a browser does: a location typed without a scheme that begins with a host name or address (and
    // maybe a port) followed by a path is an http location. "localhost:8000/live" is one too, though it
    // would parse as the scheme "localhost".
    static const std::regex hostAndPort(
        R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*)(:[0-9]{1,5})?$)");
    // Text that already names a scheme with "://" is left as it is.
    if (string.find("://") != std::string::npos)
        return string;
    // A host name is at most 253 characters; only that much is matched.
    const size_t slash = string.find('/');
    // No slash, or a slash at the very start, means there is no host-then-path shape. The length
    // cap keeps the pattern off very long prefixes.
    if (slash == std::string::npos || slash == 0 || slash > 270)
        return string;
    if (!std::regex_match(string.substr(0, slash), hostAndPort))
        return string;
    return "http://" + string;
}

std::optional<HXURL> OpenURLPanel::url() const
{
    auto typed = urlString();
    if (!typed)
        return std::nullopt;
    auto string = std::optional<std::string>(withAssumedScheme(*typed));
    // The query and the fragment are kept as typed; only what comes before them is escaped, once.
    size_t tail = string->find_first_of("?#");
    std::string head = string->substr(0, tail);
    std::string rest = tail == std::string::npos ? std::string() : string->substr(tail);
    // Unescaping before escaping keeps a typed "%20" from turning into "%2520". A head the
    // unescape rejects gives no URL.
    auto unescaped = HXURL::removingPercentEscapes(head);
    if (!unescaped)
        return std::nullopt;
    auto url = HXURL::URLWithString(addingURLEscapes(*unescaped) + rest);
    // Text that parses without a scheme, even after the http guess, is refused.
    if (!url || url->scheme().empty())
        return std::nullopt;
    return url;
}

std::string OpenURLPanel::historyStringForURLString(const std::string& string)
{
    size_t scheme = string.find("://");
    if (scheme == std::string::npos)
        return string;
    size_t authority = scheme + 3;
    size_t end = string.find_first_of("/?#", authority);
    std::string_view host
        = std::string_view(string).substr(authority, end == std::string::npos ? end : end - authority);
    size_t at = host.rfind('@');
    if (at == std::string_view::npos)
        return string;
    return string.substr(0, authority) + string.substr(authority + at + 1);
}

// ---- Finishing ----------------------------------------------------------------------------------------

void OpenURLPanel::addToHistory(const std::string& string)
{
    // An entry already in the history is moved to the front instead of added again, so the list
    // holds no duplicates.
    bool known = std::find(_urlArray.begin(), _urlArray.end(), string) != _urlArray.end();
    if (!known) {
        while (_urlArray.size() > kMaximumURLs) {
            // History items lead the menu, so the last entry's index in the history is also its
            // index in the pop-up.
            long last = historyCount() - 1;
            _urlArray.pop_back();
            if (_urlPopUpButton && last < _urlPopUpButton->numberOfItems())
                _urlPopUpButton->removeItemAtIndex(last);
        }
    }
    if (_urlPopUpButton) {
        if (known) {
            // A known entry's item is removed at its history index and inserted again at the top
            // below.
            _urlPopUpButton->removeItemAtIndex(
                long(std::find(_urlArray.begin(), _urlArray.end(), string) - _urlArray.begin()));
        } else if (_urlArray.empty()) {
            // The first entry brings the separator and the Clear item, and the services' separator when
            // services are listed.
            bool services = _urlPopUpButton->numberOfItems() > 0;
            auto menu = _urlPopUpButton->menu();
            menu->insertItem(HXMenuItem::separatorItem(), 0);
            auto clear = std::make_shared<HXMenuItem>(HXLocalizedString("mvpClearMenu"), kClearURLs, "");
            clear->setTarget(shared_from_this());
            menu->insertItem(clear, 1);
            if (services)
                menu->insertItem(HXMenuItem::separatorItem(), 2);
        }
        // The entry goes in at index 0, above the separator, the Clear item and any services.
        _urlPopUpButton->menu()->insertItem(std::make_shared<HXMenuItem>(string, HXSelector(), ""), 0);
        _urlPopUpButton->selectItemAtIndex(0);
        _urlPopUpButton->setEnabled(true);
    }
    // Erasing and inserting at the front keeps the newest entry first, in the same order as the
    // pop-up.
    std::erase(_urlArray, string);
    _urlArray.insert(_urlArray.begin(), string);
}

void OpenURLPanel::openURL(long tag)
{
    // Only OK checks the location. An invalid one shows an alert and leaves the sheet up with
    // _awaitingEnd still set, so the user can edit and try again.
    if (tag == 1) {
        auto location = url();
        if (!location) {
            std::string message = HXLocalizedString("mvpInvalidURLError");
            // When the panel is itself a sheet, or not loaded, the alert runs app-modally; a
            // free-standing panel gets the alert as a sheet of its own.
            if (_isSheet || !_panel) {
                HXRunAlertPanel(message, "", "OK");
            } else {
                auto alert = HXAlert::alertWithMessageText(message, "OK", "", "", "");
                alert->beginSheetModalForWindow(_panel, [](long) {});
            }
            return;
        }
        addToHistory(historyStringForURLString(withAssumedScheme(*urlString())));
    }
    if (!_awaitingEnd)
        return;
    _awaitingEnd = false;
    if (_didEnd) {
        // The continuation may close and drop this panel.
        auto keep = shared_from_this();
        // The continuation is copied so the call runs on its own copy even if the callee replaces
        // _didEnd.
        auto didEnd = _didEnd;
        didEnd(*this, tag);
    }
}

// ---- History pop-up -----------------------------------------------------------------------------------

void OpenURLPanel::selectURL(HXObject* sender)
{
    if (!_urlPopUpButton)
        return;
    std::shared_ptr<HXMenuItem> item;
    // A menu item sender is used directly; any other sender, such as the pop-up itself, falls back
    // to the selected item.
    if (auto* chosen = dynamic_cast<HXMenuItem*>(sender))
        item = std::static_pointer_cast<HXMenuItem>(chosen->shared_from_this());
    else
        item = _urlPopUpButton->selectedItem();
    if (!item)
        return;
    if (item->action() == kClearURLs) {
        clearURLs();
        return;
    }
    if (auto service = serviceOf(*item))
        resolveNetService(*service);
    else
        setURLString(item->title());
}

void OpenURLPanel::clearURLs(HXObject*)
{
    auto alert = HXAlert::alertWithMessageText(
        HXLocalizedString("clearURLsConfirmation"), "OK", HXLocalizedString("cancelTitle"), "", "");
    std::weak_ptr<OpenURLPanel> weak = std::static_pointer_cast<OpenURLPanel>(shared_from_this());
    auto answer = [weak](long code) {
        if (auto panel = weak.lock())
            panel->sheetDidEnd(code == HXAlertDefaultReturn ? 1 : 0);
    };
    if (_panel && _panel->isVisible())
        alert->beginSheetModalForWindow(_panel, answer);
    else
        answer(alert->runModal());
}

void OpenURLPanel::sheetDidEnd(long returnCode)
{
    // On cancel, the pop-up's selection returns to the item titled with the field's text, undoing
    // the Clear pick.
    if (returnCode != 1) {
        if (_urlPopUpButton && _urlTextField)
            _urlPopUpButton->selectItemWithTitle(_urlTextField->stringValue());
        return;
    }
    long n = historyCount();
    if (_urlPopUpButton && n > 0) {
        // This removes the leading block: n entries plus the separator and Clear, plus the
        // services' separator when there are more than n+2 items. For example, 3 entries and 2
        // services make 8 items; 6 are removed and the 2 services stay.
        long remove = _urlPopUpButton->numberOfItems() > n + 2 ? n + 3 : n + 2;
        for (long i = 0; i < remove && _urlPopUpButton->numberOfItems() > 0; ++i)
            _urlPopUpButton->removeItemAtIndex(0);
        _urlPopUpButton->setEnabled(_urlPopUpButton->numberOfItems() > 0);
    }
    _urlArray.clear();
    setURLString("");
}

void OpenURLPanel::writeURLs()
{
    // An empty key turns storage off.
    if (_userDefaultsKey.empty())
        return;
    HXPropertyList::Array array;
    for (auto& url : _urlArray)
        array.push_back(HXPropertyList(url));
    auto& defaults = HXUserDefaults::standardUserDefaults();
    defaults.setObject(HXPropertyList(array), _userDefaultsKey);
    defaults.synchronize();
}

// ---- Discovered services ------------------------------------------------------------------------------

long OpenURLPanel::serviceItemCount() const
{
    long count = 0;
    if (_urlPopUpButton)
        for (auto& item : _urlPopUpButton->itemArray())
            if (serviceOf(*item))
                ++count;
    return count;
}

void OpenURLPanel::netServiceBrowserDidFindService(const MVPNetService& service, bool)
{
    // If any item already bears the service's name, history entry or service, nothing is added.
    if (!_urlPopUpButton || _urlPopUpButton->itemWithTitle(service.name))
        return;
    auto item = std::make_shared<HXMenuItem>(service.name, HXSelector(), "");
    item->setRepresentedObject(service);
    long n = historyCount();
    // A count of exactly n+2 means history, separator and Clear with no services yet, so the first
    // service brings its separator. With no history, services are listed alone.
    if (n > 0 && _urlPopUpButton->numberOfItems() == n + 2)
        _urlPopUpButton->menu()->addItem(HXMenuItem::separatorItem());
    _urlPopUpButton->menu()->addItem(item);
    _urlPopUpButton->setEnabled(_urlPopUpButton->numberOfItems() > 0);
}

void OpenURLPanel::netServiceBrowserDidRemoveService(const MVPNetService& service, bool)
{
    if (!_urlPopUpButton)
        return;
    auto& items = _urlPopUpButton->itemArray();
    for (long i = 0; i < long(items.size()); ++i) {
        auto* listed = serviceOf(*items[size_t(i)]);
        if (listed && *listed == service) {
            _urlPopUpButton->removeItemAtIndex(i);
            break;
        }
    }
    long n = historyCount();
    // Once the last service leaves, n+3 items remain, and the now-unneeded separator at index n+2
    // is dropped.
    if (n > 0 && _urlPopUpButton->numberOfItems() == n + 3)
        _urlPopUpButton->removeItemAtIndex(n + 2);
    _urlPopUpButton->setEnabled(_urlPopUpButton->numberOfItems() > 0);
}

void OpenURLPanel::resolveNetService(const MVPNetService& service)
{
    // A later pick replaces an earlier one that has not answered yet: only the last pick may open.
    cancelResolve();
    std::weak_ptr<OpenURLPanel> weak = std::static_pointer_cast<OpenURLPanel>(shared_from_this());
    // The state pointer sits in a shared cell filled after the call returns, so resolveDidEnd can
    // tell this resolve's answer from a later one's.
    auto state = std::make_shared<MyDNSServiceState*>(nullptr);
    _resolveRef = MVPResolveNetService(
        service, kResolveTimeout, [weak, state](const MyDNSServiceState::Answer* answer) {
            if (auto panel = weak.lock())
                panel->resolveDidEnd(*state, answer);
        });
    *state = _resolveRef.get();
}

void OpenURLPanel::cancelResolve()
{
    if (!_resolveRef)
        return;
    MyDNSServiceFree(*_resolveRef);
    _resolveRef.reset();
}

void OpenURLPanel::resolveDidEnd(MyDNSServiceState* state, const MyDNSServiceState::Answer* answer)
{
    // An answer from a cancelled or replaced resolve no longer matches _resolveRef and is ignored.
    if (!state || state != _resolveRef.get())
        return;
    // The type is copied before the state is released below.
    std::string type = state->type;
    // The state was freed when the resolve ended; dropping it here ends it for good.
    auto finished = std::move(_resolveRef);
    // A resolve without an answer leaves the field as it is. After close, _awaitingEnd is false
    // and the answer is dropped.
    if (!answer || !_awaitingEnd)
        return;
    setURLTextFieldWithType(type, answer->hostName, answer->portString, answer->txt);
    // The resolved location is opened as if OK were pressed, so it goes through the same
    // validation and history.
    openURL(1);
}

void OpenURLPanel::setURLTextFieldWithType(const std::string& type, const std::string& hostName,
    const std::string& portString, const MVPTXTDictionary& txt)
{
    // MVPServiceURLString builds the location from type, host, port and TXT record; the OK button
    // is enabled only when that text is not empty.
    setURLString(MVPServiceURLString(type, hostName, portString, txt));
}
