/*
 * Drives a libdbus connection from the program's main run loop. The connection's watches become
 * file-descriptor sources, its timeouts become delayed performs, and pending messages are
 * dispatched on a later run-loop pass. The public source owns a shared State. Every callback
 * queued on the run loop holds that state only weakly and runs only while it is attached, so
 * destroying the source, which detaches, turns still-queued work into no-ops. After each dispatch
 * round an optional callback runs.
 */
#include "platform/basekit/dbus_run_loop.h"

#include "platform/basekit/run_loop.h"

#include <dbus/dbus.h>

#include <set>

struct HXDBusRunLoopSource::State : std::enable_shared_from_this<State> {
    DBusConnection* bus = nullptr;
    std::function<void()> afterDispatch;
    std::set<HXRunLoopSourceID> sources; // run-loop sources of the connection's watches
    // True while a dispatch perform is queued, so at most one is pending at a time.
    bool dispatchScheduled = false;
    // Set by attach and cleared by detach; guarded work and the dispatch loop stop once it is
    // false.
    bool attached = false;

    void attach();
    void detach();
    void scheduleDispatch();
    void dispatch();

    static dbus_bool_t addWatch(DBusWatch* watch, void* data);
    static void removeWatch(DBusWatch* watch, void* data);
    static void toggleWatch(DBusWatch* watch, void* data);
    static dbus_bool_t addTimeout(DBusTimeout* timeout, void* data);
    static void removeTimeout(DBusTimeout* timeout, void* data);
    static void toggleTimeout(DBusTimeout* timeout, void* data);
    static void dispatchStatusChanged(DBusConnection*, DBusDispatchStatus status, void* data);
};

namespace {

// Translates the watch's libdbus flags into run-loop event bits; the handler in addWatch maps them
// back.
uint32_t runLoopEvents(DBusWatch* watch)
{
    unsigned flags = dbus_watch_get_flags(watch);
    uint32_t events = 0;
    if (flags & DBUS_WATCH_READABLE)
        events |= HXFileDescriptorReadable;
    if (flags & DBUS_WATCH_WRITABLE)
        events |= HXFileDescriptorWritable;
    return events;
}

using State = HXDBusRunLoopSource::State;

// Work queued on the run loop holds the state weakly: once the source is gone it does nothing.
template<typename F> auto guarded(const std::shared_ptr<State>& state, F fn)
{
    return [weak = std::weak_ptr<State>(state), fn](auto&&... args) {
        if (auto self = weak.lock(); self && self->attached)
            fn(*self, args...);
    };
}

} // namespace

// Passes the raw state pointer as user data with no free function; it stays valid because detach,
// run from the source's destructor, unregisters these callbacks first.
void State::attach()
{
    attached = true;
    dbus_connection_set_watch_functions(
        bus, &State::addWatch, &State::removeWatch, &State::toggleWatch, this, nullptr);
    dbus_connection_set_timeout_functions(
        bus, &State::addTimeout, &State::removeTimeout, &State::toggleTimeout, this, nullptr);
    dbus_connection_set_dispatch_status_function(bus, &State::dispatchStatusChanged, this, nullptr);
}

void State::detach()
{
    if (!attached)
        return;
    attached = false;
    dbus_connection_set_dispatch_status_function(bus, nullptr, nullptr, nullptr);
    dbus_connection_set_watch_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(bus, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Removes any watch sources libdbus has not removed itself, then cancels the queued dispatch,
    // which was queued with this state as its target.
    for (auto id : sources)
        HXRunLoop::main().removeSource(id);
    sources.clear();
    HXRunLoop::main().cancelPerformRequests(this);
}

dbus_bool_t State::addWatch(DBusWatch* watch, void* data)
{
    auto* self = static_cast<State*>(data);
    // A disabled watch is still registered, with no events, so toggleWatch can enable it later by
    // changing only the event mask.
    auto id = HXRunLoop::main().addFileDescriptor(dbus_watch_get_unix_fd(watch),
        dbus_watch_get_enabled(watch) ? runLoopEvents(watch) : 0,
        guarded(self->shared_from_this(), [watch](State& state, int, uint32_t events) {
            unsigned flags = 0;
            if (events & HXFileDescriptorReadable)
                flags |= DBUS_WATCH_READABLE;
            if (events & HXFileDescriptorWritable)
                flags |= DBUS_WATCH_WRITABLE;
            dbus_watch_handle(watch, flags);
            state.scheduleDispatch();
        }));
    self->sources.insert(id);
    // The run-loop ID travels with the watch so removeWatch and toggleWatch can find its source.
    dbus_watch_set_data(
        watch, new HXRunLoopSourceID(id), [](void* p) { delete static_cast<HXRunLoopSourceID*>(p); });
    return TRUE;
}

void State::removeWatch(DBusWatch* watch, void* data)
{
    auto* self = static_cast<State*>(data);
    if (auto* id = static_cast<HXRunLoopSourceID*>(dbus_watch_get_data(watch))) {
        HXRunLoop::main().removeSource(*id);
        self->sources.erase(*id);
        dbus_watch_set_data(watch, nullptr, nullptr);
    }
}

void State::toggleWatch(DBusWatch* watch, void*)
{
    if (auto* id = static_cast<HXRunLoopSourceID*>(dbus_watch_get_data(watch)))
        HXRunLoop::main().setFileDescriptorEvents(
            *id, dbus_watch_get_enabled(watch) ? runLoopEvents(watch) : 0);
}

dbus_bool_t State::addTimeout(DBusTimeout* timeout, void* data)
{
    // A disabled timeout is accepted but schedules nothing; toggleTimeout adds it again when
    // libdbus enables it.
    if (!dbus_timeout_get_enabled(timeout))
        return TRUE;
    auto* self = static_cast<State*>(data);
    // libdbus gives milliseconds: an interval of 25000 becomes 25.0 seconds.
    double seconds = dbus_timeout_get_interval(timeout) / 1000.0;
    // A timeout stays registered until libdbus removes it; it fires at each interval.
    struct Rearm {
        static void schedule(const std::shared_ptr<State>& state, DBusTimeout* timeout, double seconds)
        {
            // The timeout pointer is the perform's target, which is what removeTimeout cancels by.
            HXRunLoop::main().performAfterDelay(timeout, seconds,
                guarded(state,
                    [timeout, seconds](State& self) {
                        // Rescheduled before it is handled, so it fires again one interval later
                        // until removeTimeout cancels it.
                        schedule(self.shared_from_this(), timeout, seconds);
                        dbus_timeout_handle(timeout);
                        self.scheduleDispatch();
                    }),
                { HXRunLoopCommonModes });
        }
    };
    Rearm::schedule(self->shared_from_this(), timeout, seconds);
    return TRUE;
}

void State::removeTimeout(DBusTimeout* timeout, void*)
{
    HXRunLoop::main().cancelPerformRequests(timeout);
}

void State::toggleTimeout(DBusTimeout* timeout, void* data)
{
    // Cancelling and then re-adding makes disabling stop the timer and enabling restart its full
    // interval from now.
    removeTimeout(timeout, data);
    addTimeout(timeout, data);
}

void State::dispatchStatusChanged(DBusConnection*, DBusDispatchStatus status, void* data)
{
    // libdbus must not be re-entered from here: dispatch on a later pass.
    if (status == DBUS_DISPATCH_DATA_REMAINS)
        static_cast<State*>(data)->scheduleDispatch();
}

void State::scheduleDispatch()
{
    // Coalesces requests: while one dispatch is queued, further calls do nothing.
    if (dispatchScheduled || !attached)
        return;
    dispatchScheduled = true;
    // Queued with this state as target so detach's cancelPerformRequests can drop it.
    HXRunLoop::main().perform(guarded(shared_from_this(),
                                  [](State& self) {
                                      // Cleared before dispatching so that status changes during
                                      // dispatch can queue the next round.
                                      self.dispatchScheduled = false;
                                      self.dispatch();
                                  }),
        0, { HXRunLoopCommonModes }, this);
}

void State::dispatch()
{
    // Holds a strong reference so the state outlives the loop even if a handler run by the
    // dispatch drops the source.
    auto keep = shared_from_this();
    // Dispatches one message per call until libdbus reports nothing left or the state is detached.
    while (attached && dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) { }
    if (!attached || !afterDispatch)
        return;
    // The callback may drop the source that owns this state: call a copy, and touch nothing after it.
    auto after = afterDispatch;
    after();
}

DBusConnection* HXDBusOpenPrivateConnection(const std::string& address)
{
    DBusError error{};
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    // If registration on the bus fails, the private connection is closed before its last reference
    // is dropped, and null is returned.
    if (bus && !dbus_bus_register(bus, &error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    // The error is freed on both paths; its message is not passed to the caller.
    dbus_error_free(&error);
    // Without this, losing the bus would end the whole process.
    if (bus)
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

HXDBusRunLoopSource::HXDBusRunLoopSource(DBusConnection* connection, std::function<void()> afterDispatch)
    : _state(std::make_shared<State>())
{
    _state->bus = connection;
    _state->afterDispatch = std::move(afterDispatch);
    // With a null connection the state never attaches, so scheduleDispatch and the destructor do
    // nothing. The first dispatch drains messages that arrived before the callbacks were set.
    if (connection) {
        _state->attach();
        _state->scheduleDispatch();
    }
}

HXDBusRunLoopSource::~HXDBusRunLoopSource()
{
    _state->detach();
}

void HXDBusRunLoopSource::scheduleDispatch()
{
    _state->scheduleDispatch();
}
