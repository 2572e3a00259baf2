#pragma once
// A login manager stand-in on a private bus (tests/support/private_bus.h): it owns
// "org.freedesktop.login1", answers what a client asks of the manager and of our session, hands out
// inhibitor locks (the write end of a pipe, which it watches), and announces sleep, wake and session
// changes when the test says. Peer is one connection to the bus, served by hand (serve()) or, for a test
// that waits on another process, from a thread of its own (serveInBackground()).
#include "platform/basekit/dbus_run_loop.h"

#include <dbus/dbus.h>

#include <fcntl.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace movara::test {

inline constexpr const char* kLogind = "org.freedesktop.login1";
inline constexpr const char* kManagerPath = "/org/freedesktop/login1";
inline constexpr const char* kManager = "org.freedesktop.login1.Manager";
inline constexpr const char* kSession = "org.freedesktop.login1.Session";
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// One connection to the private bus, driven by hand (never by the run loop under test).
class Peer {
public:
    explicit Peer(const std::string& address)
        : _bus(HXDBusOpenPrivateConnection(address))
    {
    }
    virtual ~Peer()
    {
        stopServing();
        if (_bus) {
            dbus_connection_close(_bus);
            dbus_connection_unref(_bus);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    DBusConnection* bus() const { return _bus; }
    void serve() const
    {
        if (_bus)
            dbus_connection_read_write_dispatch(_bus, 0);
    }
    // Serves the connection from a thread of its own until stopServing() (or the peer goes); emit() may
    // then be called from the test's thread.
    void serveInBackground()
    {
        if (!_bus || _server.joinable())
            return;
        _serving = true;
        _server = std::thread([this] {
            while (_serving)
                dbus_connection_read_write_dispatch(_bus, 50);
        });
    }
    void stopServing()
    {
        _serving = false;
        if (_server.joinable())
            _server.join();
    }

    // Sends a signal built by `fill` (arguments), to everyone or to `destination`, then waits for a reply
    // from the daemon, so that the signal has been routed before anything sent afterwards.
    void emit(const std::string& path, const std::string& interface, const std::string& member,
        const std::function<void(DBusMessageIter*)>& fill, const std::string& destination = {}) const
    {
        DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface.c_str(), member.c_str());
        if (!destination.empty())
            dbus_message_set_destination(signal, destination.c_str());
        DBusMessageIter args{};
        dbus_message_iter_init_append(signal, &args);
        if (fill)
            fill(&args);
        dbus_connection_send(_bus, signal, nullptr);
        dbus_message_unref(signal);
        DBusMessage* ping = dbus_message_new_method_call(
            DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, "org.freedesktop.DBus.Peer", "Ping");
        if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(_bus, ping, 5000, nullptr))
            dbus_message_unref(reply);
        dbus_message_unref(ping);
    }

private:
    DBusConnection* _bus = nullptr;
    std::thread _server;
    std::atomic<bool> _serving { false };
};

// Argument writers for emit().
inline void appendBool(DBusMessageIter* args, bool value)
{
    dbus_bool_t b = value;
    dbus_message_iter_append_basic(args, DBUS_TYPE_BOOLEAN, &b);
}

inline void appendString(DBusMessageIter* args, const char* value)
{
    dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &value);
}

// The PropertiesChanged arguments "sa{sv}as" with one changed property of the variant type `type`.
inline void appendPropertiesChanged(DBusMessageIter* args, const char* interface, const char* property, int type,
    const void* value, const char* invalidated = nullptr)
{
    appendString(args, interface);
    DBusMessageIter dict{}, entry{}, variant{}, list{};
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    if (property) {
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &property);
        char signature[2] = { char(type), 0 };
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic(&variant, type, value);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(args, &dict);
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "s", &list);
    if (invalidated)
        dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &invalidated);
    dbus_message_iter_close_container(args, &list);
}

// Owns "org.freedesktop.login1" and answers what the monitor asks: our session, whether it is active, and
// inhibitor locks.
class FakeLogind : public Peer {
public:
    explicit FakeLogind(const std::string& address)
        : Peer(address)
    {
        if (!bus())
            return;
        dbus_bus_request_name(bus(), kLogind, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
        dbus_connection_add_filter(bus(), &FakeLogind::filter, this, nullptr);
    }

    std::string sessionPath = "/org/freedesktop/login1/session/_31";
    bool active = true; // answered to Get("Active")
    std::string askedFor; // "GetSession <id>" or "GetSessionByPID <pid>"
    std::string client; // unique name of whoever asked
    int activeQueries = 0;

    // The inhibitor locks handed out: "what who why mode" of each, and how many are still held (the
    // client keeps a lock until it closes the descriptor it got).
    std::vector<std::string> inhibitions() const
    {
        std::lock_guard lock(_locksMutex);
        return _inhibitions;
    }
    int heldLocks() const
    {
        std::lock_guard lock(_locksMutex);
        int held = 0;
        for (int fd : _lockEnds) {
            pollfd p { fd, 0, 0 };
            if (::poll(&p, 1, 0) == 0)
                ++held;
        }
        return held;
    }
    ~FakeLogind() override
    {
        stopServing();
        if (bus())
            dbus_connection_remove_filter(bus(), &FakeLogind::filter, this);
        for (int fd : _lockEnds)
            ::close(fd);
    }

    void sleep(bool sleeping) const
    {
        emit(kManagerPath, kManager, "PrepareForSleep", [&](DBusMessageIter* a) { appendBool(a, sleeping); });
    }
    void shutdown(bool starting) const
    {
        emit(kManagerPath, kManager, "PrepareForShutdown", [&](DBusMessageIter* a) { appendBool(a, starting); });
    }
    void sessionActive(bool value, const std::string& path = {}) const
    {
        dbus_bool_t b = value;
        emit(path.empty() ? sessionPath : path, kProperties, "PropertiesChanged", [&](DBusMessageIter* a) {
            appendPropertiesChanged(a, kSession, "Active", DBUS_TYPE_BOOLEAN, &b);
        });
    }

private:
    mutable std::mutex _locksMutex;
    std::vector<int> _lockEnds; // the read ends of the locks' pipes
    std::vector<std::string> _inhibitions;

    static DBusHandlerResult filter(DBusConnection* bus, DBusMessage* message, void* data)
    {
        auto* self = static_cast<FakeLogind*>(data);
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        self->client = dbus_message_get_sender(message);
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* path = self->sessionPath.c_str();
        if (dbus_message_is_method_call(message, kManager, "GetSession")) {
            const char* id = "";
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &id, DBUS_TYPE_INVALID);
            self->askedFor = std::string("GetSession ") + id;
            dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        } else if (dbus_message_is_method_call(message, kManager, "GetSessionByPID")) {
            dbus_uint32_t pid = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
            self->askedFor = "GetSessionByPID " + std::to_string(pid);
            dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        } else if (dbus_message_is_method_call(message, kProperties, "Get")) {
            ++self->activeQueries;
            DBusMessageIter args{}, variant{};
            dbus_message_iter_init_append(reply, &args);
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "b", &variant);
            dbus_bool_t b = self->active;
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &b);
            dbus_message_iter_close_container(&args, &variant);
        } else if (dbus_message_is_method_call(message, kManager, "Inhibit")) {
            const char *what = "", *who = "", *why = "", *mode = "";
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                DBUS_TYPE_STRING, &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
            int ends[2] = { -1, -1 };
            if (::pipe2(ends, O_CLOEXEC) == 0) {
                dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
                ::close(ends[1]); // the message holds its own copy
                std::lock_guard lock(self->_locksMutex);
                self->_lockEnds.push_back(ends[0]);
                self->_inhibitions.push_back(
                    std::string(what) + " " + who + " " + why + " " + mode);
            }
        } else {
            dbus_message_unref(reply);
            reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
        }
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
};

} // namespace movara::test
