/*
 * Makes the application's accessibility tree readable by assistive software over the AT-SPI D-Bus
 * protocol. HXAccessibilityBridge finds the accessibility bus, either straight from the
 * environment or by asking the session bus through a Lookup, and then opens a Connection on it.
 * The Connection installs a message filter that turns each object path into the application root
 * or one element. It answers Accessible, Component, Action, Value, Application and Properties
 * calls from the toolkit's accessibility attributes, and it sends AT-SPI signals when
 * notifications or its before-waiting run-loop observer report a change. Every deferred callback
 * checks a shared alive flag, which close() clears, so that nothing runs against a connection that
 * has been torn down.
 */
#include "platform/winkit/accessibility_bridge.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/dbus_run_loop.h"
#include "platform/basekit/notification_center.h"
#include "platform/basekit/process_info.h"
#include "platform/basekit/run_loop.h"
#include "platform/winkit/accessibility.h"
#include "platform/winkit/application.h"
#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/view.h"
#include "platform/winkit/window.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

// Object paths of the AT-SPI tree: the root stands for the whole application, each element gets
// the prefix plus a number, and the null path is what a missing reference points at.
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kElementPathPrefix = "/org/a11y/atspi/accessible/";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kRegistryName = "org.a11y.atspi.Registry";

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kCache = "org.a11y.atspi.Cache";
constexpr const char* kSocket = "org.a11y.atspi.Socket";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";
constexpr const char* kWindowEvents = "org.a11y.atspi.Event.Window";
constexpr const char* kFocusEvents = "org.a11y.atspi.Event.Focus";

// D-Bus signature of one cache item; GetItems answers with an empty array of this type.
constexpr const char* kCacheItemSignature = "((so)(so)(so)iiassusau)";
// Used for the asynchronous Embed and GetAddress calls, whose replies come back through
// pending-call notifications.
constexpr int kCallTimeoutMilliseconds = 5000;

// libdbus refuses text that is not UTF-8 (and may end the program over it): such bytes become '?'.
std::string validUTF8(const std::string& text)
{
    // The validator reads the C string, so it stops at an embedded NUL and would accept it; the
    // separate find catches that case. For example "caf\xC3" fails and comes back as "caf?".
    if (dbus_validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos)
        return text;
    // Only printable ASCII survives, so a string that fails as a whole also loses its valid
    // non-ASCII letters and its tabs and newlines, which all become '?'.
    std::string clean;
    for (unsigned char c : text)
        clean += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    return clean;
}

// Appends values to a message, opening containers as it goes.
class Writer {
public:
    // Starts appending at the beginning of a message's arguments; the second constructor wraps a
    // sub-iterator that open() has just opened inside a container.
    explicit Writer(DBusMessage* message) { dbus_message_iter_init_append(message, &_it); }
    explicit Writer(const DBusMessageIter& it)
        : _it(it)
    {
    }

    void string(const std::string& value)
    {
        // Every string written through Writer is made valid UTF-8 first. Object paths are not, and
        // must already be well formed.
        std::string text = validUTF8(value);
        const char* c = text.c_str();
        dbus_message_iter_append_basic(&_it, DBUS_TYPE_STRING, &c);
    }
    void path(const std::string& value)
    {
        const char* c = value.c_str();
        dbus_message_iter_append_basic(&_it, DBUS_TYPE_OBJECT_PATH, &c);
    }
    void boolean(bool value)
    {
        // D-Bus booleans are 32-bit dbus_bool_t values, so a C++ bool cannot be passed by address
        // directly.
        dbus_bool_t b = value ? TRUE : FALSE;
        dbus_message_iter_append_basic(&_it, DBUS_TYPE_BOOLEAN, &b);
    }
    void int16(int16_t value) { dbus_message_iter_append_basic(&_it, DBUS_TYPE_INT16, &value); }
    void int32(int32_t value) { dbus_message_iter_append_basic(&_it, DBUS_TYPE_INT32, &value); }
    void uint32(uint32_t value) { dbus_message_iter_append_basic(&_it, DBUS_TYPE_UINT32, &value); }
    void real(double value)
    {
        // NaN and infinities are sent as 0.0.
        double v = std::isfinite(value) ? value : 0.0;
        dbus_message_iter_append_basic(&_it, DBUS_TYPE_DOUBLE, &v);
    }

    // The container stays open while fill runs, so fill must append exactly what the signature
    // allows. The container is closed on the outer iterator with the inner writer's iterator. For
    // structures and dict entries the signature is null, as libdbus requires.
    void open(int type, const char* signature, const std::function<void(Writer&)>& fill)
    {
        DBusMessageIter sub{};
        dbus_message_iter_open_container(&_it, type, signature, &sub);
        Writer inner(sub);
        fill(inner);
        dbus_message_iter_close_container(&_it, &inner._it);
    }
    void structure(const std::function<void(Writer&)>& fill) { open(DBUS_TYPE_STRUCT, nullptr, fill); }
    void array(const char* elementSignature, const std::function<void(Writer&)>& fill)
    {
        open(DBUS_TYPE_ARRAY, elementSignature, fill);
    }
    void variant(const char* signature, const std::function<void(Writer&)>& fill)
    {
        open(DBUS_TYPE_VARIANT, signature, fill);
    }
    // Writes the (so) pair that AT-SPI uses to name an object: a bus name and an object path.
    void reference(const std::string& name, const std::string& objectPath)
    {
        structure([&](Writer& w) {
            w.string(name);
            w.path(objectPath);
        });
    }

private:
    DBusMessageIter _it{};
};

// Reads the arguments of a request; each read fails (false) on a type mismatch.
class Reader {
public:
    // _valid is false for a message without arguments. After each read it becomes false once the
    // last argument has been passed, so any read after the end fails.
    explicit Reader(DBusMessage* message) { _valid = dbus_message_iter_init(message, &_it); }
    explicit Reader(const DBusMessageIter& it)
        : _it(it)
        , _valid(true)
    {
    }

    // A failed read does not advance, so the caller can stop at the first mismatch. The handlers
    // here use the short-circuit chains of ||/&& for that.
    bool string(std::string& out)
    {
        return basic(DBUS_TYPE_STRING, [&](DBusMessageIter* it) { out = text(it); });
    }
    bool int32(int32_t& out)
    {
        return basic(DBUS_TYPE_INT32, [&](DBusMessageIter* it) { dbus_message_iter_get_basic(it, &out); });
    }
    bool uint32(uint32_t& out)
    {
        return basic(DBUS_TYPE_UINT32, [&](DBusMessageIter* it) { dbus_message_iter_get_basic(it, &out); });
    }
    // A variant holding a number of any width, as a double.
    bool variantNumber(double& out)
    {
        // Clients send Set values as variants of varying integer or floating types; all of them
        // are widened to double here.
        if (!_valid || dbus_message_iter_get_arg_type(&_it) != DBUS_TYPE_VARIANT)
            return false;
        DBusMessageIter inner{};
        dbus_message_iter_recurse(&_it, &inner);
        bool ok = true;
        switch (dbus_message_iter_get_arg_type(&inner)) {
        case DBUS_TYPE_DOUBLE:
            dbus_message_iter_get_basic(&inner, &out);
            break;
        case DBUS_TYPE_INT32: {
            int32_t v;
            dbus_message_iter_get_basic(&inner, &v);
            out = v;
            break;
        }
        case DBUS_TYPE_UINT32: {
            uint32_t v;
            dbus_message_iter_get_basic(&inner, &v);
            out = v;
            break;
        }
        case DBUS_TYPE_INT64: {
            int64_t v;
            dbus_message_iter_get_basic(&inner, &v);
            out = double(v);
            break;
        }
        case DBUS_TYPE_INT16: {
            int16_t v;
            dbus_message_iter_get_basic(&inner, &v);
            out = v;
            break;
        }
        // Any other type inside the variant, such as a boolean or uint64, fails the read, but the
        // outer iterator still moves past the variant.
        default:
            ok = false;
        }
        _valid = dbus_message_iter_next(&_it);
        return ok;
    }
    // The two strings of an object reference (a structure (so)).
    bool reference(std::string& name, std::string& objectPath)
    {
        // Reads a (so) struct through a nested Reader. Both fields must match; the outer iterator
        // advances even when they do not.
        if (!_valid || dbus_message_iter_get_arg_type(&_it) != DBUS_TYPE_STRUCT)
            return false;
        DBusMessageIter inner{};
        dbus_message_iter_recurse(&_it, &inner);
        Reader fields(inner);
        bool ok = fields.string(name)
            && fields.basic(DBUS_TYPE_OBJECT_PATH, [&](DBusMessageIter* it) { objectPath = text(it); });
        _valid = dbus_message_iter_next(&_it);
        return ok;
    }

private:
    static std::string text(DBusMessageIter* it)
    {
        const char* c = nullptr;
        dbus_message_iter_get_basic(it, &c);
        // A null pointer from libdbus becomes an empty string.
        return c ? c : "";
    }
    // Runs get only when the current argument has the expected type, then moves on and records
    // whether another argument follows.
    bool basic(int type, const std::function<void(DBusMessageIter*)>& get)
    {
        if (!_valid || dbus_message_iter_get_arg_type(&_it) != type)
            return false;
        get(&_it);
        _valid = dbus_message_iter_next(&_it);
        return true;
    }

    DBusMessageIter _it {};
    bool _valid = false;
};

// An unset variable and one set to an empty value both come back as "".
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket of the runtime folder.
// Never an address that would start a bus of its own.
std::string sessionBusAddress()
{
    std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.empty())
        return address;
    std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat info { };
    // The fallback is used only when $XDG_RUNTIME_DIR/bus exists and is a socket; otherwise the
    // empty result tells start() that there is no session bus to ask.
    if (!runtime.empty() && ::stat((runtime + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        return "unix:path=" + runtime + "/bus";
    return {};
}

// The application's name for the root element: the bundle's name entry, or the process name when
// that entry is empty.
std::string applicationName()
{
    auto name = HXBundle::mainBundle()->objectForInfoDictionaryKey(kHFBundleNameKey).stringValue();
    return name.empty() ? HXProcessInfo::processInfo().processName() : name;
}

std::string localeName()
{
    // Passing nullptr only queries the current LC_MESSAGES locale without changing it. A null or
    // empty answer counts as "C", and "C" and "POSIX" are reported as "en_US". Any other name,
    // such as "de_DE.UTF-8", is passed through unchanged.
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    std::string name = locale && *locale ? locale : "C";
    return name == "C" || name == "POSIX" ? "en_US" : name;
}

// The children of the root: visible windows, in the application's window order. The result is
// empty before a shared application exists.
std::vector<std::shared_ptr<HXWindow>> shownWindows()
{
    std::vector<std::shared_ptr<HXWindow>> shown;
    if (!HXApplication::hasSharedApplication())
        return shown;
    // A menu's pop-up is no window of its own to assistive software: a menu bar's menu is read where the bar
    // holds it.
    for (auto& window : HXApplication::sharedApplication()->windows())
        if (window && window->isVisible() && window->level() != HXPopUpMenuWindowLevel)
            shown.push_back(window);
    return shown;
}

} // namespace

// MARK: The connection to the accessibility bus

struct HXAccessibilityBridge::Connection {
    // A private connection owned by this object; close() removes the filter, closes it and drops
    // the reference.
    DBusConnection* bus = nullptr;
    // Hooks the connection into the run loop. Its callback runs after dispatching and closes
    // everything once the bus has reported Disconnected.
    std::unique_ptr<HXDBusRunLoopSource> source;
    std::string uniqueName;
    // Filled only from a successful Embed reply. Until then the root's parent is reported with our
    // own name and desktopPath stays the null path.
    std::string desktopName; // the registry's desktop, our application's parent
    std::string desktopPath = kNullPath;
    // Set by clients through the Application interface's Id property and reported back on Get.
    int32_t applicationId = 0;
    // Set by the filter on the local Disconnected signal; isConnected() reads it before close()
    // has run.
    bool disconnected = false;
    // Deferred callbacks hold weak copies of this flag. close() sets it to false, and the control
    // block outlives the Connection, so a late callback can tell the connection is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Paths of the elements: numbers given out in order, never reused.
    uint64_t nextId = 1;
    // Maps a raw address to its number. An address can be reused by a new object after the old one
    // dies, so every lookup is checked against the weak pointer in elements.
    std::unordered_map<const HXObject*, uint64_t> ids;
    // The only table targetAt consults. Weak pointers keep it from holding elements alive; dead
    // entries are removed only by prune().
    std::map<uint64_t, std::weak_ptr<HXObject>> elements;
    // Element count at which prune() next sweeps; it starts at 256 and is reset after each sweep.
    size_t pruneAt = 256;

    std::vector<HXObserverToken> observers;
    // Identifier of the before-waiting run-loop observer that runs checkWindows(); 0 means none is
    // installed.
    HXRunLoopSourceID passObserver = 0;
    // The windows last reported as children of the root. checkWindows() compares this list with
    // the current one to send add and remove events.
    std::vector<std::weak_ptr<HXWindow>> announcedWindows;
    // The element that last got focus, so that its loss of focus can be announced when another
    // element gains it.
    std::weak_ptr<HXObject> focused;
    std::vector<std::weak_ptr<HXObject>> selected; // announced as selected along with the focus

    // What a request is addressed to: the application, or one element.
    struct Target {
        // When isRoot is true, element is null; otherwise element is a live element, locked from
        // its weak entry.
        bool isRoot = false;
        std::shared_ptr<HXObject> element;
    };

    // Closing in the destructor also tears down a connection whose open() failed partway.
    ~Connection() { close(); }
    bool open(const std::string& address);
    void close();

    // Paths and references.
    std::string pathFor(const std::shared_ptr<HXObject>& element);
    bool hasPath(const HXObject* element) const;
    std::optional<Target> targetAt(const std::string& objectPath);
    void writeReference(Writer& w, const std::shared_ptr<HXObject>& element);
    void writeRootReference(Writer& w) { w.reference(uniqueName, kRootPath); }
    void writeParent(Writer& w, const Target& target);
    void prune();

    // The tree.
    std::vector<std::shared_ptr<HXObject>> children(const Target& target);
    std::shared_ptr<HXObject> parentElement(HXObject& element);
    int32_t indexInParent(const Target& target);
    std::vector<std::string> interfaces(const Target& target);
    std::vector<std::string> actions(const Target& target);

    // Requests.
    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data);
    DBusHandlerResult handle(DBusMessage* message);
    DBusMessage* handleProperties(DBusMessage* message, const Target& target, const std::string& member);
    bool writeProperty(
        Writer& w, const Target& target, const std::string& interface, const std::string& name);
    std::vector<std::string> propertyNames(const Target& target, const std::string& interface);
    DBusMessage* handleAccessible(DBusMessage* message, const Target& target, const std::string& member);
    DBusMessage* handleComponent(DBusMessage* message, const Target& target, const std::string& member);
    DBusMessage* handleAction(DBusMessage* message, const Target& target, const std::string& member);
    DBusMessage* handleApplication(DBusMessage* message, const Target& target, const std::string& member);
    DBusMessage* handleIntrospect(DBusMessage* message, const Target* target);
    HXRect extents(const Target& target, uint32_t coordinateType);

    // Registration and events.
    void embed();
    void didEmbed(DBusMessage* reply);
    void observe();
    void emit(const std::string& objectPath, const char* interface, const char* member,
        const std::string& detail, int32_t detail1, int32_t detail2, const char* variantSignature,
        const std::function<void(Writer&)>& value);
    void emitEmpty(const std::string& objectPath, const char* interface, const char* member,
        const std::string& detail, int32_t detail1 = 0, int32_t detail2 = 0);
    void valueChanged(const std::shared_ptr<HXObject>& element);
    void titleChanged(const std::shared_ptr<HXObject>& element);
    void focusChanged(const std::shared_ptr<HXObject>& element);
    void windowKeyChanged(const void* window, bool active);
    void checkWindows();
};

bool HXAccessibilityBridge::Connection::open(const std::string& address)
{
    // Nothing else is set up when the bus cannot be reached, so the caller can simply discard the
    // Connection.
    bus = HXDBusOpenPrivateConnection(address);
    if (!bus)
        return false;
    // Our unique bus name goes into every (so) reference we write, because clients reach each
    // element through it.
    const char* name = dbus_bus_get_unique_name(bus);
    uniqueName = name ? name : "";
    // The filter sees every incoming message before any other handler. this is the filter's data,
    // so the filter must be removed before the Connection dies, which close() does.
    dbus_connection_add_filter(bus, &Connection::filter, this, nullptr);
    source = std::make_unique<HXDBusRunLoopSource>(bus, [this] {
        if (disconnected)
            close();
    });
    // Observers are installed before Embed is sent, so that changes which happen while the
    // registry is answering are already tracked.
    observe();
    embed();
    // Dispatches anything already queued on the connection, such as messages that arrived while it
    // was being opened.
    source->scheduleDispatch();
    return true;
}

void HXAccessibilityBridge::Connection::close()
{
    *alive = false;
    auto& center = HXNotificationCenter::defaultCenter();
    for (auto token : observers)
        center.removeObserver(token);
    observers.clear();
    if (passObserver) {
        HXRunLoop::main().removeSource(passObserver);
        passObserver = 0;
    }
    // The run-loop source is dropped before the connection is closed and unreferenced, so it
    // cannot dispatch on a released connection.
    source.reset();
    if (bus) {
        dbus_connection_remove_filter(bus, &Connection::filter, this);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    // Cancels the DoAction requests that were posted with this Connection as their target.
    HXRunLoop::main().cancelPerformRequests(this);
}

// MARK: Paths

std::string HXAccessibilityBridge::Connection::pathFor(const std::shared_ptr<HXObject>& element)
{
    // A null element maps to the null path without taking a number.
    if (!element)
        return kNullPath;
    auto it = ids.find(element.get());
    if (it != ids.end()) {
        auto known = elements.find(it->second);
        // A path is reused only when the stored weak pointer still locks to this very object.
        if (known != elements.end() && known->second.lock() == element)
            return kElementPathPrefix + std::to_string(it->second);
        // A new object at the address of one that is gone: it is a new element.
        if (known != elements.end())
            elements.erase(known);
    }
    // Numbers only go up, so a path once given out never names a different element later. A client
    // that holds an old path gets an UnknownObject error instead of the wrong element.
    uint64_t id = nextId++;
    ids[element.get()] = id;
    elements[id] = element;
    return kElementPathPrefix + std::to_string(id);
}

// Tells whether a client could have met this element, that is, whether it has a live path, without
// handing out a new number. The event handlers use it to stay quiet about unseen elements.
bool HXAccessibilityBridge::Connection::hasPath(const HXObject* element) const
{
    auto it = ids.find(element);
    if (it == ids.end())
        return false;
    auto known = elements.find(it->second);
    return known != elements.end() && known->second.lock().get() == element;
}

std::optional<HXAccessibilityBridge::Connection::Target> HXAccessibilityBridge::Connection::targetAt(
    const std::string& objectPath)
{
    // The root path stands for the application itself and needs no lookup.
    if (objectPath == kRootPath)
        return Target { true, nullptr };
    std::string prefix = kElementPathPrefix;
    if (objectPath.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string number = objectPath.substr(prefix.size());
    // At most 19 digits, so std::stoull cannot throw: the largest such number,
    // 9999999999999999999, is below the uint64_t maximum. An empty suffix or one with any
    // non-digit is rejected.
    if (number.empty() || number.size() > 19
        || !std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    auto known = elements.find(std::stoull(number));
    if (known == elements.end())
        return std::nullopt;
    // A number whose element has died since gives no target, so handle() answers UnknownObject.
    auto element = known->second.lock();
    if (!element)
        return std::nullopt;
    return Target { false, element };
}

void HXAccessibilityBridge::Connection::writeReference(Writer& w, const std::shared_ptr<HXObject>& element)
{
    // Writes our bus name together with the null path, the AT-SPI way of saying "no object".
    if (!element)
        w.reference(uniqueName, kNullPath);
    else
        w.reference(uniqueName, pathFor(element));
}

// Removes entries of dead elements and then the address entries that pointed at them. The
// threshold afterwards is twice the survivors, but at least 256. For example, 300 live elements
// leave pruneAt at 600, and 50 leave it at 256, so the cost of a sweep is spread over the paths
// given out between sweeps.
void HXAccessibilityBridge::Connection::prune()
{
    if (elements.size() < pruneAt)
        return;
    for (auto it = elements.begin(); it != elements.end();) {
        if (it->second.expired())
            it = elements.erase(it);
        else
            ++it;
    }
    for (auto it = ids.begin(); it != ids.end();) {
        if (!elements.count(it->second))
            it = ids.erase(it);
        else
            ++it;
    }
    pruneAt = std::max<size_t>(256, elements.size() * 2);
}

// MARK: The tree

std::vector<std::shared_ptr<HXObject>> HXAccessibilityBridge::Connection::children(const Target& target)
{
    std::vector<std::shared_ptr<HXObject>> list;
    // Windows are the children of the root; their own parent is reported as the root by
    // parentElement and writeParent.
    if (target.isRoot) {
        for (auto& window : shownWindows())
            list.push_back(window);
        return list;
    }
    for (auto& child :
        HXAccessibility::attributeValue(*target.element, HXAccessibilityChildrenAttribute).elements()) {
        if (!child)
            continue;
        // A view may pass up an element that another one claims as its own (the timeline's knobs belong to
        // its track): it is listed under that parent only, so a client meets each element once.
        auto parent = parentElement(*child);
        // The child is skipped here only if the other parent really lists it among its own
        // children. A parent attribute alone does not move a child.
        if (parent && parent != target.element) {
            auto claimed = HXAccessibility::attributeValue(*parent, HXAccessibilityChildrenAttribute).elements();
            if (std::find(claimed.begin(), claimed.end(), child) != claimed.end())
                continue;
        }
        list.push_back(child);
    }
    return list;
}

std::shared_ptr<HXObject> HXAccessibilityBridge::Connection::parentElement(HXObject& element)
{
    // Windows are always treated as top-level, whatever their parent attribute says, so they hang
    // under the application root.
    if (dynamic_cast<HXWindow*>(&element))
        return nullptr;
    return HXAccessibility::attributeValue(element, HXAccessibilityParentAttribute).element();
}

void HXAccessibilityBridge::Connection::writeParent(Writer& w, const Target& target)
{
    if (target.isRoot) {
        // Before Embed has answered, desktopName is empty and desktopPath is the null path, so the
        // parent reference points at nothing.
        w.reference(desktopName.empty() ? uniqueName : desktopName, desktopPath);
        return;
    }
    auto parent = parentElement(*target.element);
    if (parent)
        writeReference(w, parent);
    else
        writeRootReference(w);
}

// Finds the element's position in the same children() list that its parent serves, so the index
// agrees with GetChildAtIndex. An element missing from that list, such as one filtered out as
// claimed elsewhere, gets -1, and so does the root.
int32_t HXAccessibilityBridge::Connection::indexInParent(const Target& target)
{
    if (target.isRoot)
        return -1;
    auto parent = parentElement(*target.element);
    // An element without a parent is looked up among the shown windows.
    auto siblings = children(parent ? Target { false, parent } : Target { true, nullptr });
    auto it = std::find(siblings.begin(), siblings.end(), target.element);
    return it == siblings.end() ? -1 : int32_t(it - siblings.begin());
}

// The root has no actions; elements report the toolkit's action names, which HXATSPI maps to
// AT-SPI names where needed.
std::vector<std::string> HXAccessibilityBridge::Connection::actions(const Target& target)
{
    if (target.isRoot)
        return {};
    return HXAccessibility::actionNames(*target.element);
}

std::vector<std::string> HXAccessibilityBridge::Connection::interfaces(const Target& target)
{
    // These lists decide both which property names Get and GetAll accept and what Introspect
    // announces.
    if (target.isRoot)
        return { kAccessible, kApplication };
    // Every element offers Component. Action is added only when there is at least one action, and
    // Value only when HXATSPI reports a value for the element.
    std::vector<std::string> list { kAccessible, kComponent };
    if (!actions(target).empty())
        list.push_back(kAction);
    if (HXATSPI::hasValue(*target.element))
        list.push_back(kValue);
    return list;
}

HXRect HXAccessibilityBridge::Connection::extents(const Target& target, uint32_t coordinateType)
{
    // The root has no geometry and reports an empty rectangle.
    if (target.isRoot)
        return {};
    // Screen extents are measured against the top of the primary screen, the reference for the
    // screen coordinates reported here.
    double top = HXATSPI::primaryScreenTop();
    HXRect frame = HXATSPI::screenExtents(*target.element, top);
    // Window coordinates are taken relative to the element's window. A view asks for its window
    // directly; any other element uses its window attribute.
    if (coordinateType == HXATSPI::CoordinatesWindow) {
        std::shared_ptr<HXObject> window;
        if (auto* view = dynamic_cast<HXView*>(target.element.get()))
            window = view->window();
        else
            window
                = HXAccessibility::attributeValue(*target.element, HXAccessibilityWindowAttribute).element();
        if (window && window != target.element)
            return HXATSPI::relativeExtents(frame, HXATSPI::screenExtents(*window, top));
        // A window asked for window coordinates is measured against itself.
        if (window == target.element)
            return HXATSPI::relativeExtents(frame, frame);
    } else if (coordinateType == HXATSPI::CoordinatesParent) {
        if (auto parent = parentElement(*target.element))
            return HXATSPI::relativeExtents(frame, HXATSPI::screenExtents(*parent, top));
    }
    // Screen coordinates, and also the fallback for an element without a window or a parent, or
    // for an unknown coordinate type.
    return frame;
}

// MARK: Requests

DBusHandlerResult HXAccessibilityBridge::Connection::filter(DBusConnection*, DBusMessage* message, void* data)
{
    auto* self = static_cast<Connection*>(data);
    // libdbus sends this local signal when the bus goes away. The flag is only recorded here, and
    // the source's after-dispatch callback closes the connection outside the filter.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        self->disconnected = true;
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    // Signals and replies are passed on, since only method calls are served here.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    return self->handle(message);
}

DBusHandlerResult HXAccessibilityBridge::Connection::handle(DBusMessage* message)
{
    // libdbus can return null for a missing path, interface or member, so each is made an empty
    // string first.
    std::string objectPath = dbus_message_get_path(message) ? dbus_message_get_path(message) : "";
    std::string interface = dbus_message_get_interface(message) ? dbus_message_get_interface(message) : "";
    std::string member = dbus_message_get_member(message) ? dbus_message_get_member(message) : "";

    DBusMessage* reply = nullptr;
    // The cache object is separate from the tree: it only serves GetItems and Introspect.
    if (objectPath == kCachePath) {
        if (interface == kCache && member == "GetItems") {
            // Nothing is pushed ahead of time: clients ask for what they need.
            reply = dbus_message_new_method_return(message);
            Writer(reply).array(kCacheItemSignature, [](Writer&) {});
        } else if (interface == kIntrospectable && member == "Introspect") {
            reply = handleIntrospect(message, nullptr);
        }
    } else if (auto target = targetAt(objectPath)) {
        // The Properties and Introspectable interfaces are matched first. A call with no interface
        // is then offered to each handler in turn: Accessible, then Component or Action for
        // elements, then Application for the root. The first non-null reply wins.
        if (interface == kProperties)
            reply = handleProperties(message, *target, member);
        else if (interface == kIntrospectable && member == "Introspect")
            reply = handleIntrospect(message, &*target);
        else if (interface == kAccessible || interface.empty())
            reply = handleAccessible(message, *target, member);
        if (!reply && (interface == kComponent || interface.empty()) && !target->isRoot)
            reply = handleComponent(message, *target, member);
        if (!reply && (interface == kAction || interface.empty()) && !target->isRoot)
            reply = handleAction(message, *target, member);
        if (!reply && (interface == kApplication || interface.empty()) && target->isRoot)
            reply = handleApplication(message, *target, member);
    } else if (objectPath.compare(0, std::string(kElementPathPrefix).size(), kElementPathPrefix) == 0) {
        reply = dbus_message_new_error(
            message, "org.freedesktop.DBus.Error.UnknownObject", "The element is gone.");
    } else {
        // Paths outside the AT-SPI tree are left to any other handler on the connection.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    // A recognized object with an unknown member, or one whose handler returned nothing, gets
    // UnknownMethod naming the member.
    if (!reply)
        reply = dbus_message_new_error(
            message, DBUS_ERROR_UNKNOWN_METHOD, ("No method " + member + ".").c_str());
    if (reply) {
        // A caller that asked for no reply gets none, but the reply is still built and released.
        if (!dbus_message_get_no_reply(message))
            dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Returns nothing for an interface the target does not offer, so Get fails and GetAll returns an
// empty dictionary. Component is offered but has no properties listed here.
std::vector<std::string> HXAccessibilityBridge::Connection::propertyNames(
    const Target& target, const std::string& interface)
{
    auto supported = interfaces(target);
    if (std::find(supported.begin(), supported.end(), interface) == supported.end())
        return {};
    if (interface == kAccessible)
        return { "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText" };
    if (interface == kApplication)
        return { "ToolkitName", "Version", "AtspiVersion", "Id" };
    if (interface == kAction)
        return { "NActions" };
    if (interface == kValue)
        return { "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text" };
    return {};
}

bool HXAccessibilityBridge::Connection::writeProperty(
    Writer& w, const Target& target, const std::string& interface, const std::string& name)
{
    // The name must belong to the interface's list for this target. For example, asking for
    // CurrentValue on an element without a value fails here, because Value is not among its
    // interfaces.
    auto names = propertyNames(target, interface);
    if (std::find(names.begin(), names.end(), name) == names.end())
        return false;
    // Null for the root. The branches below dereference it only for elements, because root-only
    // properties never reach them.
    HXObject* element = target.element.get();
    // Each property value is wrapped in a variant of the matching type, as Properties.Get and
    // GetAll require.
    auto text = [&](const std::string& value) { w.variant("s", [&](Writer& v) { v.string(value); }); };
    auto number = [&](double value) { w.variant("d", [&](Writer& v) { v.real(value); }); };
    auto integer = [&](int32_t value) { w.variant("i", [&](Writer& v) { v.int32(value); }); };
    if (interface == kAccessible) {
        if (name == "Name")
            text(target.isRoot ? applicationName() : HXATSPI::name(*element));
        else if (name == "Description")
            text(target.isRoot ? std::string() : HXATSPI::description(*element));
        else if (name == "HelpText")
            text(target.isRoot
                    ? std::string()
                    : HXAccessibility::attributeValue(*element, HXAccessibilityHelpAttribute).stringValue());
        else if (name == "Parent")
            w.variant("(so)", [&](Writer& v) { writeParent(v, target); });
        else if (name == "ChildCount")
            integer(int32_t(children(target).size()));
        else if (name == "Locale")
            text(localeName());
        else if (name == "AccessibleId")
            text({});
    } else if (interface == kApplication) {
        if (name == "ToolkitName")
            text("winkit");
        else if (name == "Version")
            text(MOVARA_VERSION);
        else if (name == "AtspiVersion")
            text("2.1");
        else if (name == "Id")
            integer(applicationId);
    } else if (interface == kAction) {
        // NActions is the only Action property, so the name is not checked again.
        integer(int32_t(actions(target).size()));
    } else if (interface == kValue) {
        if (name == "MinimumValue")
            number(HXAccessibility::attributeValue(*element, HXAccessibilityMinValueAttribute).doubleValue());
        else if (name == "MaximumValue")
            number(HXAccessibility::attributeValue(*element, HXAccessibilityMaxValueAttribute).doubleValue());
        else if (name == "MinimumIncrement")
            number(0);
        else if (name == "CurrentValue")
            number(HXAccessibility::attributeValue(*element, HXAccessibilityValueAttribute).doubleValue());
        else if (name == "Text")
            text(HXATSPI::valueText(*element));
    }
    return true;
}

DBusMessage* HXAccessibilityBridge::Connection::handleProperties(
    DBusMessage* message, const Target& target, const std::string& member)
{
    // Reads the arguments in the order D-Bus Properties defines: the interface, then the property
    // name, then for Set a variant value.
    Reader args(message);
    std::string interface, name;
    if (member == "Get") {
        if (!args.string(interface) || !args.string(name))
            return dbus_message_new_error(
                message, DBUS_ERROR_INVALID_ARGS, "Get takes an interface and a name.");
        DBusMessage* reply = dbus_message_new_method_return(message);
        Writer w(reply);
        if (!writeProperty(w, target, interface, name)) {
            // The half-built reply is discarded so that the client gets UnknownProperty instead of
            // an empty return.
            dbus_message_unref(reply);
            return dbus_message_new_error(
                message, DBUS_ERROR_UNKNOWN_PROPERTY, ("No property " + name + ".").c_str());
        }
        return reply;
    }
    if (member == "GetAll") {
        if (!args.string(interface))
            return dbus_message_new_error(message, DBUS_ERROR_INVALID_ARGS, "GetAll takes an interface.");
        DBusMessage* reply = dbus_message_new_method_return(message);
        // Each property becomes a dict entry of name and variant. writeProperty's result is
        // ignored, because every name listed here is one it accepts.
        Writer(reply).array("{sv}", [&](Writer& list) {
            for (const auto& property : propertyNames(target, interface))
                list.open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](Writer& entry) {
                    entry.string(property);
                    writeProperty(entry, target, interface, property);
                });
        });
        return reply;
    }
    if (member == "Set") {
        double value = 0;
        if (!args.string(interface) || !args.string(name) || !args.variantNumber(value))
            return dbus_message_new_error(
                message, DBUS_ERROR_INVALID_ARGS, "Set takes an interface, a name and a number.");
        if (target.isRoot && interface == kApplication && name == "Id") {
            // A double that is out of the int32 range makes this conversion undefined behaviour.
            applicationId = int32_t(value);
            return dbus_message_new_method_return(message);
        }
        if (!target.isRoot && interface == kValue && name == "CurrentValue"
            && HXATSPI::hasValue(*target.element)) {
            // The value is offered to the toolkit as CurrentValue; if the toolkit refuses, the
            // client hears the property is read-only.
            if (!HXAccessibility::setValue(*target.element, value, HXAccessibilityValueAttribute))
                return dbus_message_new_error(
                    message, DBUS_ERROR_PROPERTY_READ_ONLY, "The value cannot be set.");
            return dbus_message_new_method_return(message);
        }
        return dbus_message_new_error(
            message, DBUS_ERROR_PROPERTY_READ_ONLY, ("Cannot set " + name + ".").c_str());
    }
    // Other Properties members give no reply here, so handle() answers UnknownMethod.
    return nullptr;
}

DBusMessage* HXAccessibilityBridge::Connection::handleAccessible(
    DBusMessage* message, const Target& target, const std::string& member)
{
    DBusMessage* reply = nullptr;
    // Builds a method return, lets fill append the body, and both stores and returns it.
    auto answer = [&](const std::function<void(Writer&)>& fill) {
        reply = dbus_message_new_method_return(message);
        Writer w(reply);
        fill(w);
        return reply;
    };
    if (member == "GetChildAtIndex") {
        int32_t index = -1;
        if (!Reader(message).int32(index))
            return dbus_message_new_error(
                message, DBUS_ERROR_INVALID_ARGS, "GetChildAtIndex takes an index.");
        auto list = children(target);
        return answer([&](Writer& w) {
            // An index outside the list, including any negative index, gives a null reference
            // instead of an error.
            writeReference(w, index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : nullptr);
        });
    }
    if (member == "GetChildren") {
        auto list = children(target);
        return answer([&](Writer& w) {
            w.array("(so)", [&](Writer& a) {
                for (auto& child : list)
                    writeReference(a, child);
            });
        });
    }
    if (member == "GetIndexInParent")
        return answer([&](Writer& w) { w.int32(indexInParent(target)); });
    // No relations are reported: always an empty array of (relation type, targets).
    if (member == "GetRelationSet")
        return answer([&](Writer& w) { w.array("(ua(so))", [](Writer&) {}); });
    if (member == "GetRole")
        return answer([&](Writer& w) {
            // The root is always an application; elements get their role from the toolkit through
            // HXATSPI.
            w.uint32(target.isRoot ? HXATSPI::RoleApplication : HXATSPI::role(*target.element));
        });
    // The localized name is the same as the plain role name.
    if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
        uint32_t role = target.isRoot ? HXATSPI::RoleApplication : HXATSPI::role(*target.element);
        return answer([&](Writer& w) { w.string(HXATSPI::roleName(role)); });
    }
    if (member == "GetState") {
        // AT-SPI states are a 64-bit set sent as two 32-bit words. The root sends both words as
        // zero.
        std::array<uint32_t, 2> set {};
        if (!target.isRoot)
            set = HXATSPI::states(*target.element);
        return answer([&](Writer& w) {
            w.array("u", [&](Writer& a) {
                a.uint32(set[0]);
                a.uint32(set[1]);
            });
        });
    }
    if (member == "GetAttributes") {
        // std::map writes the attributes in key order; valuetext is added only when the element
        // has a non-empty value text.
        std::map<std::string, std::string> attributes { { "toolkit", "winkit" } };
        if (!target.isRoot) {
            if (auto text = HXATSPI::valueText(*target.element); !text.empty())
                attributes["valuetext"] = text;
        }
        return answer([&](Writer& w) {
            w.array("{ss}", [&](Writer& a) {
                for (const auto& attribute : attributes)
                    a.open(DBUS_TYPE_DICT_ENTRY, nullptr, [&](Writer& entry) {
                        entry.string(attribute.first);
                        entry.string(attribute.second);
                    });
            });
        });
    }
    if (member == "GetApplication")
        return answer([&](Writer& w) { writeRootReference(w); });
    // The same list used by the property and Introspect code, so what GetInterfaces says and what
    // is served agree.
    if (member == "GetInterfaces") {
        auto list = interfaces(target);
        return answer([&](Writer& w) {
            w.array("s", [&](Writer& a) {
                for (const auto& name : list)
                    a.string(name);
            });
        });
    }
    return nullptr;
}

DBusMessage* HXAccessibilityBridge::Connection::handleComponent(
    DBusMessage* message, const Target& target, const std::string& member)
{
    auto answer = [&](const std::function<void(Writer&)>& fill) {
        DBusMessage* reply = dbus_message_new_method_return(message);
        Writer w(reply);
        fill(w);
        return reply;
    };
    // Rounds each edge value to the nearest integer before it becomes an int32 on the wire.
    auto roundedRect = [](HXRect r) {
        return std::array<int32_t, 4> { int32_t(std::lround(r.origin.x)), int32_t(std::lround(r.origin.y)),
            int32_t(std::lround(r.size.width)), int32_t(std::lround(r.size.height)) };
    };
    Reader args(message);
    if (member == "GetExtents") {
        uint32_t type = 0;
        // A missing coordinate type leaves type at 0, and the call still succeeds.
        args.uint32(type);
        auto r = roundedRect(extents(target, type));
        return answer([&](Writer& w) {
            w.structure([&](Writer& s) {
                for (int32_t v : r)
                    s.int32(v);
            });
        });
    }
    if (member == "GetPosition" || member == "GetSize") {
        // GetSize takes no argument and always measures with type 0, since the size does not
        // depend on the origin used.
        uint32_t type = 0;
        if (member == "GetPosition")
            args.uint32(type);
        auto r = roundedRect(extents(target, type));
        bool position = member == "GetPosition";
        return answer([&](Writer& w) {
            w.int32(position ? r[0] : r[2]);
            w.int32(position ? r[1] : r[3]);
        });
    }
    if (member == "Contains" || member == "GetAccessibleAtPoint") {
        int32_t x = 0, y = 0;
        uint32_t type = 0;
        if (!args.int32(x) || !args.int32(y) || !args.uint32(type))
            return dbus_message_new_error(
                message, DBUS_ERROR_INVALID_ARGS, "Expected x, y and a coordinate type.");
        // The point on the screen, in X coordinates.
        HXRect frame = extents(target, type);
        HXRect onScreen = extents(target, HXATSPI::CoordinatesScreen);
        double sx = x + (onScreen.origin.x - frame.origin.x);
        double sy = y + (onScreen.origin.y - frame.origin.y);
        // Right and bottom edges are exclusive: a point exactly at origin + width is outside.
        bool inside = sx >= onScreen.origin.x && sy >= onScreen.origin.y
            && sx < onScreen.origin.x + onScreen.size.width && sy < onScreen.origin.y + onScreen.size.height;
        if (member == "Contains")
            return answer([&](Writer& w) { w.boolean(inside); });
        std::shared_ptr<HXObject> hit;
        if (inside) {
            // The toolkit's hit test takes y mirrored against the top of the primary screen, the
            // reverse of how screen extents are measured.
            HXPoint point { sx, HXATSPI::primaryScreenTop() - sy };
            hit = HXAccessibility::hitTest(*target.element, point);
            if (hit == target.element)
                hit = nullptr; // the element itself is no child at that point
        }
        return answer([&](Writer& w) { writeReference(w, hit); });
    }
    if (member == "GetLayer") {
        // Windows report the window layer; everything else reports the widget layer.
        bool window = dynamic_cast<HXWindow*>(target.element.get()) != nullptr;
        return answer([&](Writer& w) { w.uint32(window ? HXATSPI::LayerWindow : HXATSPI::LayerWidget); });
    }
    if (member == "GetMDIZOrder")
        return answer([&](Writer& w) { w.int16(0); });
    if (member == "GetAlpha")
        return answer([&](Writer& w) { w.real(1.0); });
    if (member == "GrabFocus") {
        // Focus is requested by setting the focused attribute; the reply passes on whether the
        // toolkit accepted it.
        bool ok = HXAccessibility::setValue(*target.element, true, HXAccessibilityFocusedAttribute);
        return answer([&](Writer& w) { w.boolean(ok); });
    }
    // Moving, resizing and scrolling are not supported; each call answers false without changing
    // anything.
    if (member == "SetExtents" || member == "SetPosition" || member == "SetSize" || member == "ScrollTo"
        || member == "ScrollToPoint")
        return answer([&](Writer& w) { w.boolean(false); });
    return nullptr;
}

DBusMessage* HXAccessibilityBridge::Connection::handleAction(
    DBusMessage* message, const Target& target, const std::string& member)
{
    // An element without actions does not serve the Action interface at all, so every Action call
    // on it falls through to UnknownMethod.
    auto list = actions(target);
    if (list.empty())
        return nullptr;
    auto answer = [&](const std::function<void(Writer&)>& fill) {
        DBusMessage* reply = dbus_message_new_method_return(message);
        Writer w(reply);
        fill(w);
        return reply;
    };
    if (member == "GetActions") {
        return answer([&](Writer& w) {
            w.array("(sss)", [&](Writer& a) {
                for (size_t i = 0; i < list.size(); ++i)
                    a.structure([&](Writer& s) {
                        s.string(HXATSPI::actionName(list[i]));
                        s.string(HXAccessibility::actionDescription(*target.element, list[i]));
                        // Only the first action carries the element's key binding; the rest get an
                        // empty string.
                        s.string(i == 0 ? HXATSPI::keyBinding(*target.element) : std::string());
                    });
            });
        });
    }
    // Any other member name is not an Action method, so it is handed back before an index argument
    // is read.
    if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription"
        && member != "GetKeyBinding" && member != "DoAction")
        return nullptr;
    int32_t index = -1;
    if (!Reader(message).int32(index))
        return dbus_message_new_error(
            message, DBUS_ERROR_INVALID_ARGS, (member + " takes an index.").c_str());
    // An index out of range is not an error: names come back empty and DoAction answers false.
    bool valid = index >= 0 && size_t(index) < list.size();
    std::string action = valid ? list[size_t(index)] : std::string();
    if (member == "DoAction") {
        // A disabled element does nothing, and the answer says so.
        auto enabled = HXAccessibility::attributeValue(*target.element, HXAccessibilityEnabledAttribute);
        // Only an enabled attribute that is a boolean and false blocks the action; an element that
        // has no such attribute counts as enabled.
        valid = valid && !(enabled.isBool() && !enabled.boolValue());
        if (valid) {
            // After the reply: the action may run a modal loop of its own.
            std::weak_ptr<HXObject> weak = target.element;
            std::weak_ptr<bool> live = alive;
            // The action runs on a later turn of the main loop, after this reply has gone out. The
            // weak pointers drop the request if the element or the connection is gone by then, and
            // the request is tagged with this so that close() cancels it.
            HXRunLoop::main().perform(
                [weak, action, live] {
                    auto element = weak.lock();
                    if (element && !live.expired() && *live.lock())
                        HXAccessibility::performAction(*element, action);
                },
                0, { HXRunLoopCommonModes }, this);
        }
        return answer([&](Writer& w) { w.boolean(valid); });
    }
    std::string text;
    if (valid && member == "GetName")
        text = HXATSPI::actionName(action);
    else if (valid && member == "GetKeyBinding" && index == 0)
        text = HXATSPI::keyBinding(*target.element);
    else if (valid && (member == "GetLocalizedName" || member == "GetDescription"))
        text = HXAccessibility::actionDescription(*target.element, action);
    return answer([&](Writer& w) { w.string(text); });
}

DBusMessage* HXAccessibilityBridge::Connection::handleApplication(
    DBusMessage* message, const Target&, const std::string& member)
{
    // Only these two Application methods are served; others give no reply here, so handle()
    // answers UnknownMethod.
    if (member != "GetLocale" && member != "GetApplicationBusAddress")
        return nullptr;
    DBusMessage* reply = dbus_message_new_method_return(message);
    // No private peer-to-peer bus: clients talk to us on the accessibility bus.
    Writer(reply).string(member == "GetLocale" ? localeName() : std::string());
    return reply;
}

DBusMessage* HXAccessibilityBridge::Connection::handleIntrospect(DBusMessage* message, const Target* target)
{
    // Only interface names are listed, without methods or signals; clients learn the rest from the
    // AT-SPI interfaces themselves.
    std::string xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n"
                      "  <interface name=\"org.freedesktop.DBus.Introspectable\"/>\n";
    // A null target means the cache object, which offers only Introspectable and Cache.
    if (target) {
        xml += "  <interface name=\"org.freedesktop.DBus.Properties\"/>\n";
        for (const auto& name : interfaces(*target))
            xml += "  <interface name=\"" + name + "\"/>\n";
    } else {
        xml += "  <interface name=\"org.a11y.atspi.Cache\"/>\n";
    }
    xml += "</node>\n";
    DBusMessage* reply = dbus_message_new_method_return(message);
    Writer(reply).string(xml);
    return reply;
}

// MARK: Registration

namespace {

// Context handed to the Embed reply callback. libdbus owns it and deletes it through the free
// function given to dbus_pending_call_set_notify.
struct PendingEmbed {
    // Lets the reply callback skip didEmbed when the connection has closed before the registry
    // answered.
    std::weak_ptr<bool> alive;
    HXAccessibilityBridge::Connection* connection;
};

} // namespace

// Asks the registry to adopt our root under its desktop. The reply arrives later through the
// pending call and is handled by didEmbed. If sending fails, nothing else happens and the root
// keeps a null parent.
void HXAccessibilityBridge::Connection::embed()
{
    DBusMessage* call = dbus_message_new_method_call(kRegistryName, kRootPath, kSocket, "Embed");
    Writer(call).reference(uniqueName, kRootPath);
    DBusPendingCall* pending = nullptr;
    if (dbus_connection_send_with_reply(bus, call, &pending, kCallTimeoutMilliseconds) && pending) {
        dbus_pending_call_set_notify(
            pending,
            [](DBusPendingCall* done, void* data) {
                auto* p = static_cast<PendingEmbed*>(data);
                // Stealing the reply gives this callback its reference, so it is released whether
                // or not the connection is still alive.
                if (DBusMessage* reply = dbus_pending_call_steal_reply(done)) {
                    if (auto live = p->alive.lock(); live && *live)
                        p->connection->didEmbed(reply);
                    dbus_message_unref(reply);
                }
                // Drops the reference that send_with_reply handed over; libdbus then frees the
                // PendingEmbed through its free function.
                dbus_pending_call_unref(done);
            },
            new PendingEmbed { alive, this }, [](void* p) { delete static_cast<PendingEmbed*>(p); });
    }
    dbus_message_unref(call);
}

void HXAccessibilityBridge::Connection::didEmbed(DBusMessage* reply)
{
    // Without a registry (a bare bus) the application is simply not on any desktop.
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return;
    std::string name, objectPath;
    // A well-formed reply names the desktop; the root's Parent reports it from then on.
    if (Reader(reply).reference(name, objectPath)) {
        desktopName = name;
        desktopPath = objectPath;
    }
}

// MARK: Events

void HXAccessibilityBridge::Connection::emit(const std::string& objectPath, const char* interface,
    const char* member, const std::string& detail, int32_t detail1, int32_t detail2,
    const char* variantSignature, const std::function<void(Writer&)>& value)
{
    // Signals after close() are dropped.
    if (!bus)
        return;
    DBusMessage* signal = dbus_message_new_signal(objectPath.c_str(), interface, member);
    Writer w(signal);
    // Every AT-SPI event carries the same body: a detail string, two integers, one variant value
    // and an empty properties dictionary.
    w.string(detail);
    w.int32(detail1);
    w.int32(detail2);
    w.variant(variantSignature, value);
    w.array("{sv}", [](Writer&) {});
    dbus_connection_send(bus, signal, nullptr);
    dbus_message_unref(signal);
}

void HXAccessibilityBridge::Connection::emitEmpty(const std::string& objectPath, const char* interface,
    const char* member, const std::string& detail, int32_t detail1, int32_t detail2)
{
    // For events whose meaning lies in the detail and the integers; the variant carries the
    // integer 0.
    emit(objectPath, interface, member, detail, detail1, detail2, "i", [](Writer& w) { w.int32(0); });
}

void HXAccessibilityBridge::Connection::valueChanged(const std::shared_ptr<HXObject>& element)
{
    // Only elements a client has met are announced: the rest change unseen (the timeline moves all the time).
    if (!element || !hasPath(element.get()))
        return;
    // The element is known to have a path here, so this reuses its number instead of creating one.
    std::string objectPath = pathFor(element);
    if (HXATSPI::hasValue(*element)) {
        double value = HXAccessibility::attributeValue(*element, HXAccessibilityValueAttribute).doubleValue();
        // Elements with a value report it directly, so that clients need not ask again.
        emit(objectPath, kObjectEvents, "PropertyChange", "accessible-value", 0, 0, "d",
            [value](Writer& w) { w.real(value); });
        return;
    }
    auto set = HXATSPI::states(*element);
    // Without a value, a change is read as a change of the checkbox state, sent as "checked" with
    // detail1 1 or 0. An element that is not checkable is not announced at all.
    if (HXATSPI::hasState(set, HXATSPI::StateCheckable))
        emitEmpty(objectPath, kObjectEvents, "StateChanged", "checked",
            HXATSPI::hasState(set, HXATSPI::StateChecked));
}

void HXAccessibilityBridge::Connection::titleChanged(const std::shared_ptr<HXObject>& element)
{
    if (!element || !hasPath(element.get()))
        return;
    // The new name travels with the event, computed the same way the Name property computes it.
    std::string name = HXATSPI::name(*element);
    emit(pathFor(element), kObjectEvents, "PropertyChange", "accessible-name", 0, 0, "s",
        [&name](Writer& w) { w.string(name); });
}

void HXAccessibilityBridge::Connection::focusChanged(const std::shared_ptr<HXObject>& element)
{
    if (!element)
        return;
    // The element losing focus is told about it only when a client has met it; a repeat focus on
    // the same element sends no loss.
    if (auto previous = focused.lock(); previous && previous != element && hasPath(previous.get()))
        emitEmpty(pathFor(previous), kObjectEvents, "StateChanged", "focused", 0);
    focused = element;
    // Focus is announced whether or not a client has met the element: that is how a screen reader meets it.
    std::string objectPath = pathFor(element);
    // Selection goes with the focus in menus: the highlighted item is selected, and so is the menu of the bar
    // that holds it. What is selected no more is told first.
    for (auto it = selected.begin(); it != selected.end();) {
        auto was = it->lock();
        if (was && was != element && HXATSPI::hasState(HXATSPI::states(*was), HXATSPI::StateSelected)) {
            ++it;
            continue;
        }
        if (was && was != element)
            emitEmpty(pathFor(was), kObjectEvents, "StateChanged", "selected", 0);
        it = selected.erase(it);
    }
    // The newly focused element is then re-added if it is selected. This sends "selected" 1 again
    // even if it was already in the list, since the loop above removed it.
    if (HXATSPI::hasState(HXATSPI::states(*element), HXATSPI::StateSelected)) {
        emitEmpty(objectPath, kObjectEvents, "StateChanged", "selected", 1);
        selected.push_back(element);
    }
    // The state change comes before the Focus event, and each carries the element's path.
    emitEmpty(objectPath, kObjectEvents, "StateChanged", "focused", 1);
    emitEmpty(objectPath, kFocusEvents, "Focus", {});
}

void HXAccessibilityBridge::Connection::windowKeyChanged(const void* object, bool active)
{
    // The notification's object is compared by address with the shown windows only; a key change
    // of a hidden window, or of a menu pop-up, is not announced.
    for (auto& window : shownWindows()) {
        if (window.get() != object)
            continue;
        std::string objectPath = pathFor(window);
        emitEmpty(objectPath, kObjectEvents, "StateChanged", "active", active ? 1 : 0);
        emit(objectPath, kWindowEvents, active ? "Activate" : "Deactivate", {}, 0, 0, "s",
            [&window](Writer& w) { w.string(window->shownTitle()); });
        return;
    }
}

void HXAccessibilityBridge::Connection::checkWindows()
{
    // Announced windows that have died since are dropped from before without a remove event,
    // because there is no object left to describe.
    auto shown = shownWindows();
    std::vector<std::shared_ptr<HXWindow>> before;
    for (auto& weak : announcedWindows)
        if (auto window = weak.lock())
            before.push_back(window);
    // A removed window's index is its position in the old list, the order in which the client last
    // saw the root's children.
    for (size_t i = 0; i < before.size(); ++i) {
        auto& window = before[i];
        if (std::find(shown.begin(), shown.end(), window) != shown.end())
            continue;
        std::string objectPath = pathFor(window);
        emit(kRootPath, kObjectEvents, "ChildrenChanged", "remove", int32_t(i), 0, "(so)",
            [&](Writer& w) { w.reference(uniqueName, objectPath); });
        emit(objectPath, kWindowEvents, "Destroy", {}, 0, 0, "s",
            [&](Writer& w) { w.string(window->shownTitle()); });
    }
    // An added window's index is its position in the current list, matching what GetChildAtIndex
    // on the root now returns.
    for (size_t i = 0; i < shown.size(); ++i) {
        auto& window = shown[i];
        if (std::find(before.begin(), before.end(), window) != before.end())
            continue;
        std::string objectPath = pathFor(window);
        emit(kRootPath, kObjectEvents, "ChildrenChanged", "add", int32_t(i), 0, "(so)",
            [&](Writer& w) { w.reference(uniqueName, objectPath); });
        emit(objectPath, kWindowEvents, "Create", {}, 0, 0, "s",
            [&](Writer& w) { w.string(window->shownTitle()); });
    }
    // Weak pointers keep the remembered list from holding closed windows alive.
    announcedWindows.assign(shown.begin(), shown.end());
    // Pruning happens here only, once per pass before the loop sleeps; prune() returns at once
    // below its threshold.
    prune();
}

void HXAccessibilityBridge::Connection::observe()
{
    auto& center = HXNotificationCenter::defaultCenter();
    std::weak_ptr<bool> live = alive;
    // Wraps each handler so that it runs only while the connection is alive and still has a bus.
    // The lambda captures this, so the observers must be removed before the Connection is freed,
    // which close() does.
    auto guard = [this, live](auto fn) {
        return [this, live, fn](const HXNotification& note) {
            if (auto l = live.lock(); l && *l && bus)
                fn(this, note);
        };
    };
    observers.push_back(center.addObserver(HXAccessibilityValueChangedNotification, nullptr,
        guard([](Connection* self, const HXNotification& note) {
            // The notification's object is passed as an HXObject pointer; each handler returns
            // early for null.
            self->valueChanged(note.objectAs<HXObject>());
        })));
    observers.push_back(center.addObserver(HXAccessibilityTitleChangedNotification, nullptr,
        guard([](Connection* self, const HXNotification& note) {
            self->titleChanged(note.objectAs<HXObject>());
        })));
    observers.push_back(center.addObserver(HXAccessibilityFocusedUIElementChangedNotification, nullptr,
        guard([](Connection* self, const HXNotification& note) {
            self->focusChanged(note.objectAs<HXObject>());
        })));
    observers.push_back(center.addObserver(
        HXWindowDidBecomeKeyNotification, nullptr, guard([](Connection* self, const HXNotification& note) {
            // Window key notifications pass their raw object, which windowKeyChanged matches
            // against the shown windows by address.
            self->windowKeyChanged(note.object(), true);
        })));
    observers.push_back(center.addObserver(
        HXWindowDidResignKeyNotification, nullptr, guard([](Connection* self, const HXNotification& note) {
            self->windowKeyChanged(note.object(), false);
        })));
    // Windows come and go in many ways; the list is compared before the loop sleeps.
    announcedWindows.clear();
    for (auto& window : shownWindows())
        announcedWindows.push_back(window);
    passObserver = HXRunLoop::main().addObserver(HXRunLoopBeforeWaiting, [this, live](HXRunLoopActivity) {
        if (auto l = live.lock(); l && *l && bus)
            checkWindows();
    });
}

// MARK: Finding the bus through the session

struct HXAccessibilityBridge::Lookup {
    DBusConnection* bus = nullptr;
    std::unique_ptr<HXDBusRunLoopSource> source;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::function<void(const std::string&)> found;

    // Clears the flag first, so that a GetAddress reply arriving during teardown is ignored, and
    // then cancels the found request posted with this Lookup as its target.
    ~Lookup()
    {
        *alive = false;
        source.reset();
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
        HXRunLoop::main().cancelPerformRequests(this);
    }

    // Opens a private session-bus connection and asks the accessibility bus launcher for its
    // address. It returns false when the session bus cannot be reached or the call cannot be sent;
    // a true result means the answer will arrive later through found.
    bool start(const std::string& sessionAddress)
    {
        bus = HXDBusOpenPrivateConnection(sessionAddress);
        if (!bus)
            return false;
        // This source has no after-dispatch callback; it only keeps the session connection
        // dispatching so that the reply gets delivered.
        source = std::make_unique<HXDBusRunLoopSource>(bus);
        DBusMessage* call
            = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        DBusPendingCall* pending = nullptr;
        bool sent = dbus_connection_send_with_reply(bus, call, &pending, kCallTimeoutMilliseconds) && pending;
        dbus_message_unref(call);
        if (!sent)
            return false;
        // Context for the reply callback, owned by libdbus and deleted through the free function
        // below.
        struct Pending {
            std::weak_ptr<bool> alive;
            Lookup* lookup;
        };
        dbus_pending_call_set_notify(
            pending,
            [](DBusPendingCall* done, void* data) {
                auto* p = static_cast<Pending*>(data);
                DBusMessage* reply = dbus_pending_call_steal_reply(done);
                std::string address;
                // An error reply or a timeout leaves the address empty; found is still called with
                // the empty string, so the lookup ends either way.
                if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
                    Reader(reply).string(address);
                if (reply)
                    dbus_message_unref(reply);
                dbus_pending_call_unref(done);
                auto live = p->alive.lock();
                if (!live || !*live)
                    return;
                // Not from inside the session connection's dispatch: the answer may end the lookup.
                Lookup* lookup = p->lookup;
                std::weak_ptr<bool> weak = live;
                // found is posted to the main loop with this Lookup as target, so its destructor
                // cancels the request.
                HXRunLoop::main().perform(
                    [lookup, weak, address] {
                        if (auto l = weak.lock(); l && *l && lookup->found)
                            lookup->found(address);
                    },
                    0, { HXRunLoopCommonModes }, lookup);
            },
            new Pending { alive, this }, [](void* p) { delete static_cast<Pending*>(p); });
        return true;
    }
};

// MARK: HXAccessibilityBridge

HXAccessibilityBridge::HXAccessibilityBridge() = default;

HXAccessibilityBridge::~HXAccessibilityBridge()
{
    stop();
}

// Created once and never deleted, so the bridge is never destroyed at program exit.
HXAccessibilityBridge& HXAccessibilityBridge::shared()
{
    static auto* bridge = new HXAccessibilityBridge();
    return *bridge;
}

bool HXAccessibilityBridge::start()
{
    // A running connection or a lookup in flight counts as started; calling again changes nothing.
    if (_connection || _lookup)
        return true;
    // Setting NO_AT_BRIDGE to exactly "1" turns the bridge off.
    if (environment("NO_AT_BRIDGE") == "1")
        return false;
    // An address given in AT_SPI_BUS_ADDRESS is used directly, without asking the session bus.
    std::string direct = environment("AT_SPI_BUS_ADDRESS");
    if (!direct.empty())
        return startWithAddress(direct);
    std::string session = sessionBusAddress();
    if (session.empty())
        return false;
    auto lookup = std::make_unique<Lookup>();
    // Runs inside a request the Lookup itself posted, so the Lookup must not be destroyed yet.
    // Moving it out of _lookup first keeps the stop() inside startWithAddress from deleting it.
    // The empty request below then holds it until a later turn of the loop and destroys it there.
    lookup->found = [this](const std::string& address) {
        // The session connection has done its work; the accessibility bus is joined in its stead.
        auto done = std::move(_lookup);
        // An empty address, from an error or a timeout, ends the lookup without a connection.
        if (!address.empty())
            startWithAddress(address);
        HXRunLoop::main().perform(
            [keep = std::shared_ptr<Lookup>(std::move(done))] {}, 0, { HXRunLoopCommonModes });
    };
    // On failure the local Lookup is destroyed here and _lookup stays empty, so a later start()
    // will try again.
    if (!lookup->start(session))
        return false;
    _lookup = std::move(lookup);
    return true;
}

bool HXAccessibilityBridge::startWithAddress(const std::string& address)
{
    // Any previous connection or lookup is dropped first, so at most one of each exists at a time.
    stop();
    auto connection = std::make_unique<Connection>();
    // A failed open() still destroys the new Connection, whose destructor undoes whatever open()
    // had set up.
    if (address.empty() || !connection->open(address))
        return false;
    _connection = std::move(connection);
    return true;
}

void HXAccessibilityBridge::stop()
{
    // Destroying the Lookup cancels its posted found request; destroying the Connection closes the
    // bus and removes its observers.
    _lookup.reset();
    _connection.reset();
}

bool HXAccessibilityBridge::isConnected() const
{
    // False once the bus has reported Disconnected, even before close() has run.
    return _connection && _connection->bus && !_connection->disconnected;
}

std::string HXAccessibilityBridge::uniqueName() const
{
    return isConnected() ? _connection->uniqueName : std::string();
}

std::string HXAccessibilityBridge::pathForElement(const std::shared_ptr<HXObject>& element)
{
    // With a connection, this hands out a new path for an element not seen before; without one, it
    // returns the null path.
    return _connection ? _connection->pathFor(element) : std::string(kNullPath);
}
