/*
 * Watches the system login manager over D-Bus and turns its sleep and shutdown preparation
 * signals, and the Active property of the current session, into workspace notifications. It also
 * holds "delay" inhibitor locks while callers hold tokens. HXLogindMonitor counts tokens and
 * reasons in _delays; its Connection owns the bus, takes and releases the locks, and works through
 * the main run loop. open adds signal matches, then asks for the login manager's unique name and
 * our session; replies come back through call, and signals through filter and handleSignal, which
 * trust only the owner learned. A sleep or shutdown lock is let go only after the will-sleep or
 * will-power-off observers have run.
 */
#include "platform/basekit/logind_monitor.h"

#include "platform/basekit/dbus_run_loop.h"
#include "platform/basekit/error.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/workspace.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// A call that fails or times out reaches no handler.
constexpr int kCallTimeoutMilliseconds = 5000;

// Turns a possibly null C string from libdbus into a string, so comparisons need no null check.
std::string stringOrEmpty(const char* s)
{
    return s ? s : "";
}

// The value of a variant that holds a boolean; nullopt for any other type.
std::optional<bool> variantBool(DBusMessageIter* variant)
{
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    DBusMessageIter inner{};
    dbus_message_iter_recurse(variant, &inner);
    if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&inner, &value);
    return value != FALSE;
}

} // namespace

// Everything tied to one bus connection; a new Connection is made each time the monitor starts,
// while the monitor's tokens outlive it.
struct HXLogindMonitor::Connection {
    // The monitor whose _delays hold the token counts and reasons that takeDelay and didInhibit
    // read.
    HXLogindMonitor* owner = nullptr;
    DBusConnection* bus = nullptr;
    std::unique_ptr<HXDBusRunLoopSource> source; // serves the connection from the main run loop
    std::string logindOwner; // unique name of whoever owns "org.freedesktop.login1" now
    // Object path of our session from GetSession; it is empty until GetSession answers, and
    // session signals are ignored until then.
    std::string sessionPath;
    std::optional<bool> sessionActive; // last known "Active" of our session
    // Set by filter on the Disconnected signal; from then on isConnected reads false, and the
    // run-loop source closes the bus.
    bool disconnected = false;
    // Each delay (sleep, shutdown): the inhibitor lock's descriptor, whether an Inhibit call is under way,
    // and whether the login manager announced what it delays (no lock is taken until it takes that back).
    struct Delay {
        int inhibitor = -1;
        bool inhibiting = false;
        bool announced = false;
    };
    // Indexed by int(kind), for Sleep and Shutdown.
    Delay delays[2];
    // Cleared when the connection goes away, so work queued on the run loop for it is dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // close finds nothing left to do when the locks and bus are already gone, so destroying a
    // connection that was closed after a disconnect repeats no work.
    ~Connection() { close(); }

    void close();
    bool open(const std::string& address);
    void post(const char* name, void (Connection::*then)() = nullptr);

    void takeDelay(Kind kind);
    void releaseDelay(Kind kind);
    void releaseSleepDelay() { releaseDelay(Kind::Sleep); }
    void releaseShutdownDelay() { releaseDelay(Kind::Shutdown); }
    void didInhibit(Kind kind, DBusMessage* reply);
    void didInhibitSleep(DBusMessage* reply) { didInhibit(Kind::Sleep, reply); }
    void didInhibitShutdown(DBusMessage* reply) { didInhibit(Kind::Shutdown, reply); }

    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data);

    // Calls whose replies come back through the run loop.
    using ReplyHandler = void (Connection::*)(DBusMessage* reply);
    void call(DBusMessage* message, ReplyHandler handler);
    void askForSession();
    void didGetNameOwner(DBusMessage* reply);
    void didGetSession(DBusMessage* reply);
    void didGetActive(DBusMessage* reply) { readActive(reply, false); }
    void didGetChangedActive(DBusMessage* reply) { readActive(reply, true); }
    void readActive(DBusMessage* reply, bool announce);

    void handleSignal(DBusMessage* message);
    void handleNameOwnerChanged(DBusMessage* message);
    void handlePrepare(Kind kind, DBusMessage* message);
    void handleSessionPropertiesChanged(DBusMessage* message);
    void sessionActiveIs(bool active, bool announce);
};

// MARK: Connecting

bool HXLogindMonitor::Connection::open(const std::string& address)
{
    // An empty address means the system bus. A private connection belongs to this object alone, so
    // close shuts no connection that other code uses.
    if (address.empty()) {
        DBusError error{};
        dbus_error_init(&error);
        bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        dbus_error_free(&error);
        // A bus that goes away must not take the program with it.
        if (bus)
            dbus_connection_set_exit_on_disconnect(bus, FALSE);
    } else {
        bus = HXDBusOpenPrivateConnection(address);
    }
    if (!bus)
        return false;

    // The filter gets this Connection as its data; close removes the filter before it closes the
    // bus.
    dbus_connection_add_filter(bus, &Connection::filter, this, nullptr);
    // Closing from inside dispatch is not allowed: a lost bus is closed once the dispatch is over.
    source = std::make_unique<HXDBusRunLoopSource>(bus, [this] {
        if (disconnected)
            close();
    });

    // The matches go out before the calls below, so by the time the login manager answers us the bus
    // already routes its signals here.
    dbus_bus_add_match(bus,
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='org.freedesktop.login1'",
        nullptr);
    dbus_bus_add_match(bus,
        "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
        "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
        nullptr);
    dbus_bus_add_match(bus,
        "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
        "interface='org.freedesktop.login1.Manager',member='PrepareForShutdown'",
        nullptr);

    // Until this reply sets logindOwner, handleSignal drops every signal from the login manager.
    DBusMessage* owner = dbus_message_new_method_call(
        DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
    const char* name = kLogindName;
    dbus_message_append_args(owner, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    call(owner, &Connection::didGetNameOwner);
    askForSession();
    source->scheduleDispatch();
    return true;
}

void HXLogindMonitor::Connection::close()
{
    // The locks go first. Then alive is cleared, so queued notifications and their follow-ups do
    // nothing, and the source stops serving the bus before the filter is removed and the bus
    // closed. The bus steps are skipped once bus is null.
    releaseDelay(Kind::Sleep);
    releaseDelay(Kind::Shutdown);
    *alive = false;
    source.reset();
    if (bus) {
        dbus_connection_remove_filter(bus, &Connection::filter, this);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    HXRunLoop::main().cancelPerformRequests(this);
}

void HXLogindMonitor::Connection::post(const char* name, void (Connection::*then)())
{
    // Observers may run a nested loop or stop us: post after this dispatch, outside libdbus. `then` runs
    // once they have, unless they stopped us.
    std::weak_ptr<bool> alive = this->alive;
    // alive is checked twice: before the notification, in case the connection went away while the
    // request was queued, and after it, in case an observer stopped the monitor. Passing this as
    // the target lets close cancel requests that are still queued.
    HXRunLoop::main().perform(
        [alive, name, then, self = this] {
            if (alive.expired() || !*alive.lock())
                return;
            HXWorkspace::sharedWorkspace().postNotificationName(name);
            if (then && !alive.expired() && *alive.lock())
                (self->*then)();
        },
        0, { HXRunLoopCommonModes }, this);
}

// MARK: The delays

void HXLogindMonitor::Connection::takeDelay(Kind kind)
{
    Delay& delay = delays[int(kind)];
    // Nothing is asked for while a lock is held, while an Inhibit reply is awaited, while the
    // login manager is already preparing, or when there is no bus or monitor.
    if (delay.inhibitor >= 0 || delay.inhibiting || delay.announced || !bus || !owner)
        return;
    DBusMessage* message
        = dbus_message_new_method_call(kLogindName, kLogindPath, kManagerInterface, "Inhibit");
    if (!message)
        return;
    const char* what = kind == Kind::Sleep ? "sleep" : "shutdown";
    const char* who = "Movara Player";
    // The reason is the one last given to delay. libdbus needs string arguments in valid UTF-8, so
    // an invalid reason is sent as empty.
    const char* why = owner->_delays[int(kind)].reason.c_str();
    const char* mode = "delay";
    if (!dbus_validate_utf8(why, nullptr))
        why = "";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
        DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    // Set before sending, so a second takeDelay while the reply is pending sends nothing.
    delay.inhibiting = true;
    call(message, kind == Kind::Sleep ? &Connection::didInhibitSleep : &Connection::didInhibitShutdown);
}

void HXLogindMonitor::Connection::didInhibit(Kind kind, DBusMessage* reply)
{
    Delay& delay = delays[int(kind)];
    delay.inhibiting = false;
    // The descriptor returned is ours to close; while it stays open, the login manager waits with
    // the delay.
    int fd = -1;
    if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID) || fd < 0)
        return;
    // The tokens went, or the login manager announced it, while the call was under way: nothing to hold.
    if (delay.inhibitor >= 0 || delay.announced || !owner || owner->_delays[int(kind)].tokens == 0) {
        ::close(fd);
        return;
    }
    delay.inhibitor = fd;
}

void HXLogindMonitor::Connection::releaseDelay(Kind kind)
{
    Delay& delay = delays[int(kind)];
    // Closing the descriptor is what releases the lock; with no lock held this only leaves
    // inhibitor at -1.
    if (delay.inhibitor >= 0)
        ::close(delay.inhibitor);
    delay.inhibitor = -1;
}

// MARK: Calls

namespace {

// Context for one pending call. It is allocated per call and freed through the free function given
// to libdbus along with it.
struct PendingReply {
    HXLogindMonitor::Connection* self;
    HXLogindMonitor::Connection::ReplyHandler handler;
};

} // namespace

void HXLogindMonitor::Connection::call(DBusMessage* message, ReplyHandler handler)
{
    DBusPendingCall* pending = nullptr;
    // Takes over message: it is unreferenced whether or not sending succeeds, and a null message,
    // from a failed allocation, sends nothing.
    if (message && dbus_connection_send_with_reply(bus, message, &pending, kCallTimeoutMilliseconds)
        && pending) {
        dbus_pending_call_set_notify(
            pending,
            [](DBusPendingCall* call, void* data) {
                auto* p = static_cast<PendingReply*>(data);
                if (DBusMessage* reply = dbus_pending_call_steal_reply(call)) {
                    // Only method returns reach the handler, so error replies, timeouts included,
                    // are dropped.
                    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
                        (p->self->*(p->handler))(reply);
                    dbus_message_unref(reply);
                }
                dbus_pending_call_unref(call);
            },
            new PendingReply { this, handler }, [](void* p) { delete static_cast<PendingReply*>(p); });
    }
    if (message)
        dbus_message_unref(message);
}

void HXLogindMonitor::Connection::askForSession()
{
    DBusMessage* message = nullptr;
    // The session named by XDG_SESSION_ID is preferred; without one, or when it is not valid
    // UTF-8, the session is looked up by this process's ID.
    std::string id = stringOrEmpty(std::getenv("XDG_SESSION_ID"));
    if (!id.empty() && dbus_validate_utf8(id.c_str(), nullptr)) {
        message = dbus_message_new_method_call(kLogindName, kLogindPath, kManagerInterface, "GetSession");
        const char* arg = id.c_str();
        dbus_message_append_args(message, DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID);
    } else {
        message
            = dbus_message_new_method_call(kLogindName, kLogindPath, kManagerInterface, "GetSessionByPID");
        dbus_uint32_t pid = dbus_uint32_t(::getpid());
        dbus_message_append_args(message, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
    }
    call(message, &Connection::didGetSession);
}

void HXLogindMonitor::Connection::didGetNameOwner(DBusMessage* reply)
{
    const char* owner = nullptr;
    // A failed reply leaves logindOwner as it was.
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID))
        logindOwner = stringOrEmpty(owner);
}

void HXLogindMonitor::Connection::didGetSession(DBusMessage* reply)
{
    const char* path = nullptr;
    if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) || !path)
        return;
    sessionPath = path;
    // PropertiesChanged is matched by the session's path, so this match can only be added once the
    // path is known.
    std::string rule
        = "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
          "member='PropertiesChanged',arg0='org.freedesktop.login1.Session',path='"
        + sessionPath + "'";
    dbus_bus_add_match(bus, rule.c_str(), nullptr);

    // Where we start from, so that only real changes are announced.
    DBusMessage* get = dbus_message_new_method_call(kLogindName, path, kPropertiesInterface, "Get");
    const char* interface = kSessionInterface;
    const char* property = "Active";
    dbus_message_append_args(
        get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    call(get, &Connection::didGetActive);
}

void HXLogindMonitor::Connection::readActive(DBusMessage* reply, bool announce)
{
    DBusMessageIter args{};
    if (!dbus_message_iter_init(reply, &args))
        return;
    if (auto active = variantBool(&args))
        sessionActiveIs(*active, announce);
}

// MARK: Signals

DBusHandlerResult HXLogindMonitor::Connection::filter(DBusConnection*, DBusMessage* message, void* data)
{
    auto* self = static_cast<Connection*>(data);
    // libdbus itself sends Disconnected on the local interface; it does not come from the bus.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        // Closing from inside dispatch is not allowed; the run-loop source closes it when dispatch returns.
        self->disconnected = true;
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL)
        self->handleSignal(message);
    // Other signals are left unhandled, so the rest of libdbus's processing still sees them.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void HXLogindMonitor::Connection::handleSignal(DBusMessage* message)
{
    // Signals carry the sender's unique name, not "org.freedesktop.login1", which is why the owner
    // is tracked and compared below.
    std::string sender = stringOrEmpty(dbus_message_get_sender(message));
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        // Only the bus daemon may report owner changes; the same signal from any other sender is
        // ignored.
        if (sender == DBUS_SERVICE_DBUS)
            handleNameOwnerChanged(message);
        return;
    }
    // Anyone may send us a signal directly; only the login manager's count.
    if (logindOwner.empty() || sender != logindOwner)
        return;
    std::string path = stringOrEmpty(dbus_message_get_path(message));
    if (path == kLogindPath && dbus_message_is_signal(message, kManagerInterface, "PrepareForSleep"))
        handlePrepare(Kind::Sleep, message);
    else if (path == kLogindPath && dbus_message_is_signal(message, kManagerInterface, "PrepareForShutdown"))
        handlePrepare(Kind::Shutdown, message);
    else if (!sessionPath.empty() && path == sessionPath
        && dbus_message_is_signal(message, kPropertiesInterface, "PropertiesChanged"))
        handleSessionPropertiesChanged(message);
}

void HXLogindMonitor::Connection::handleNameOwnerChanged(DBusMessage* message)
{
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
            DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID))
        return;
    if (stringOrEmpty(name) != kLogindName)
        return;
    // An empty new owner means the login manager left, and its signals are dropped until another
    // process takes the name. A session path already known is kept.
    logindOwner = stringOrEmpty(newOwner);
    // A restarted login manager knows our session afresh.
    if (!logindOwner.empty() && sessionPath.empty())
        askForSession();
}

void HXLogindMonitor::Connection::handlePrepare(Kind kind, DBusMessage* message)
{
    // The signature check guarantees a single boolean argument.
    if (!dbus_message_has_signature(message, "b"))
        return;
    dbus_bool_t starting = FALSE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &starting, DBUS_TYPE_INVALID))
        return;
    // announced is updated before takeDelay below, which refuses while it is set.
    const bool wasAnnounced = delays[int(kind)].announced;
    delays[int(kind)].announced = starting;
    if (starting) {
        // The lock goes once the observers have done what they had to first.
        if (kind == Kind::Sleep)
            post(HXWorkspaceWillSleepNotification, &Connection::releaseSleepDelay);
        else
            post(HXWorkspaceWillPowerOffNotification, &Connection::releaseShutdownDelay);
        return;
    }
    // Taken back (a wake, or a shutdown called off).
    if (kind == Kind::Sleep)
        post(HXWorkspaceDidWakeNotification);
    else if (wasAnnounced)
        post(HXWorkspaceDidCancelPowerOffNotification);
    // Did-wake has been posted even without an earlier announcement, while a cancelled power-off
    // is posted only after one. With one token still held, a new Inhibit goes out here, so the
    // next sleep is delayed too.
    if (owner && owner->_delays[int(kind)].tokens > 0)
        takeDelay(kind);
}

void HXLogindMonitor::Connection::handleSessionPropertiesChanged(DBusMessage* message)
{
    // The signature check lets the iterator reads below take the string, dict and array types as
    // given.
    if (!dbus_message_has_signature(message, "sa{sv}as"))
        return;
    DBusMessageIter args{};
    dbus_message_iter_init(message, &args);
    const char* interface = nullptr;
    dbus_message_iter_get_basic(&args, &interface);
    if (stringOrEmpty(interface) != kSessionInterface)
        return;
    dbus_message_iter_next(&args);

    DBusMessageIter changed{};
    dbus_message_iter_recurse(&args, &changed);
    for (; dbus_message_iter_get_arg_type(&changed) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&changed)) {
        DBusMessageIter entry{};
        dbus_message_iter_recurse(&changed, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        if (stringOrEmpty(key) != "Active")
            continue;
        dbus_message_iter_next(&entry);
        if (auto active = variantBool(&entry))
            sessionActiveIs(*active, true);
        // Once Active is found the scan ends, even when its value was not a boolean.
        return;
    }

    // Changed without a value: ask for it.
    dbus_message_iter_next(&args);
    // The invalidated names are the third argument; an Active found there is fetched and then
    // announced through didGetChangedActive.
    DBusMessageIter invalidated{};
    dbus_message_iter_recurse(&args, &invalidated);
    for (; dbus_message_iter_get_arg_type(&invalidated) == DBUS_TYPE_STRING;
         dbus_message_iter_next(&invalidated)) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&invalidated, &name);
        if (stringOrEmpty(name) != "Active")
            continue;
        DBusMessage* get
            = dbus_message_new_method_call(kLogindName, sessionPath.c_str(), kPropertiesInterface, "Get");
        const char* sessionInterface = kSessionInterface;
        const char* property = "Active";
        dbus_message_append_args(
            get, DBUS_TYPE_STRING, &sessionInterface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        call(get, &Connection::didGetChangedActive);
        return;
    }
}

// A change is announced once: the same value reported again (or the state we started in) posts nothing.
void HXLogindMonitor::Connection::sessionActiveIs(bool active, bool announce)
{
    // Example: the first Get answers true, which is stored silently; a later signal with true
    // posts nothing, and one with false posts resign-active.
    bool changed = !sessionActive || *sessionActive != active;
    sessionActive = active;
    if (!changed || !announce)
        return;
    post(active ? HXWorkspaceSessionDidBecomeActiveNotification
                : HXWorkspaceSessionDidResignActiveNotification);
}

// MARK: HXLogindMonitor

HXLogindMonitor::HXLogindMonitor(std::string address)
    : _address(std::move(address))
{
}

HXLogindMonitor::~HXLogindMonitor()
{
    stop();
}

bool HXLogindMonitor::start()
{
    // A connection that was closed or cut off is discarded by stop before a new one opens.
    if (isConnected())
        return true;
    stop();
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    // On failure the new connection is destroyed and _connection stays empty, so a later start or
    // delay tries again.
    if (!connection->open(_address))
        return false;
    _connection = std::move(connection);
    // Tokens taken while there was no connection get their locks now.
    for (Kind kind : { Kind::Sleep, Kind::Shutdown })
        if (_delays[int(kind)].tokens > 0)
            _connection->takeDelay(kind);
    return true;
}

void HXLogindMonitor::stop()
{
    _connection.reset();
}

bool HXLogindMonitor::isConnected() const
{
    return _connection && _connection->bus && !_connection->disconnected;
}

std::string HXLogindMonitor::sessionPath() const
{
    return _connection ? _connection->sessionPath : std::string();
}

std::shared_ptr<void> HXLogindMonitor::delay(Kind kind, const std::string& why)
{
    auto& delay = _delays[int(kind)];
    // Each call replaces the reason, and the next Inhibit sent carries the latest one.
    delay.reason = why;
    // Only the first token asks for a lock, and later ones share it. Starting here lets delay work
    // even before start is called.
    if (++delay.tokens == 1) {
        if (!isConnected())
            start();
        if (_connection)
            _connection->takeDelay(kind);
    }
    std::weak_ptr<bool> alive = _alive;
    // The handle holds no pointer, but its deleter still runs when the last copy is released and
    // gives back the token, unless _alive has expired by then.
    return std::shared_ptr<void>(nullptr, [this, alive, kind](void*) {
        if (!alive.expired())
            releaseDelayToken(kind);
    });
}

void HXLogindMonitor::releaseDelayToken(Kind kind)
{
    auto& delay = _delays[int(kind)];
    // The count never goes below zero. The last token closes the lock; an Inhibit still pending is
    // then thrown away by didInhibit, which sees zero tokens.
    if (delay.tokens > 0 && --delay.tokens == 0 && _connection)
        _connection->releaseDelay(kind);
}

bool HXLogindMonitor::holdsDelay(Kind kind) const
{
    // False while an Inhibit reply is awaited, and after the lock was given up for an announced
    // sleep or shutdown.
    return _connection && _connection->delays[int(kind)].inhibitor >= 0;
}

HXLogindMonitor& HXLogindMonitor::shared()
{
    // Created and started on first use and never destroyed. A failed start is not reported, and a
    // later delay call retries it.
    static HXLogindMonitor* monitor = [] {
        auto* m = new HXLogindMonitor();
        m->start();
        return m;
    }();
    return *monitor;
}
