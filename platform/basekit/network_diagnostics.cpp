/*
 * Reports what NetworkManager on the system bus knows about the network, in sentences a user can
 * read. Each public call opens its own private system-bus connection, asks through blocking calls
 * that time out, and the connection is closed when its Bus goes out of scope. readStatus reads the
 * manager's State, Connectivity and PrimaryConnection through Properties.GetAll, then the primary
 * connection's Id, and describe turns them into a sentence. diagnoseProblem first asks for a fresh
 * connectivity check, then appends one line per device that is not a loopback. When the bus or the
 * manager's properties cannot be read, the public calls answer std::nullopt.
 */
#include "platform/basekit/network_diagnostics.h"

#include "platform/basekit/dbus_run_loop.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <variant>

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kInterface = "org.freedesktop.NetworkManager";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// The longest any ordinary blocking call below waits for its reply.
constexpr int kCallMilliseconds = 2000;
// A connectivity test goes out to the internet: it may take longer.
constexpr int kCheckMilliseconds = 8000;
// Devices that report this DeviceType are left out of the diagnosis.
constexpr long kDeviceTypeLoopback = 32;

// A private libdbus connection must be closed before its last reference goes, so the deleter
// closes it and then drops the reference.
struct Close {
    void operator()(DBusConnection* bus) const
    {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
using Bus = std::unique_ptr<DBusConnection, Close>;

struct Unref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

Bus systemBus()
{
    // An empty $DBUS_SYSTEM_BUS_ADDRESS counts as unset, and the usual socket path is used
    // instead.
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return Bus(HXDBusOpenPrivateConnection(
        address && *address ? address : "unix:path=/var/run/dbus/system_bus_socket"));
}

// A call and its reply; null when the call failed or no reply came in time.
Message call(DBusConnection* bus, Message request, int milliseconds = kCallMilliseconds)
{
    // A request that could not be built, such as a null message from dbus_message_new_method_call,
    // yields a null reply without touching the bus.
    if (!request)
        return nullptr;
    // Never started for us: where the service does not run, there is nothing to ask.
    dbus_message_set_auto_start(request.get(), FALSE);
    DBusError error{};
    dbus_error_init(&error);
    // Blocks the calling thread for up to `milliseconds`; the reply may be an error message, so
    // callers check its type or shape before reading it.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, request.get(), milliseconds, &error);
    // The error's details are not kept: a failed call is only seen as a null reply.
    dbus_error_free(&error);
    return Message(reply);
}

using Value = std::variant<std::monostate, long, std::string, std::vector<std::string>>;

// The value inside a variant: integers, strings and object paths, arrays of object paths.
Value readVariant(DBusMessageIter* variant)
{
    DBusMessageIter inner{};
    dbus_message_iter_recurse(variant, &inner);
    switch (dbus_message_iter_get_arg_type(&inner)) {
    // Signed and unsigned 32-bit integers are both widened to long, so callers read either one
    // with integer().
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t v = 0;
        dbus_message_iter_get_basic(&inner, &v);
        return long(v);
    }
    case DBUS_TYPE_INT32: {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&inner, &v);
        return long(v);
    }
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
        const char* v = nullptr;
        dbus_message_iter_get_basic(&inner, &v);
        return std::string(v ? v : "");
    }
    // Only the leading run of object paths is collected; reading stops at the first element of any
    // other type, so an array of strings yields an empty vector.
    case DBUS_TYPE_ARRAY: {
        std::vector<std::string> paths;
        DBusMessageIter items{};
        dbus_message_iter_recurse(&inner, &items);
        while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_OBJECT_PATH) {
            const char* v = nullptr;
            dbus_message_iter_get_basic(&items, &v);
            paths.emplace_back(v ? v : "");
            dbus_message_iter_next(&items);
        }
        return paths;
    }
    // Booleans, doubles, 64-bit integers and every other type come back as std::monostate, which
    // integer() and text() read as 0 and "".
    default:
        return {};
    }
}

// Properties.GetAll of `interface` on `path`: the properties we can read, by name.
std::optional<std::map<std::string, Value>> allProperties(
    DBusConnection* bus, const char* path, const char* interface)
{
    Message request(dbus_message_new_method_call(kService, path, kProperties, "GetAll"));
    if (!request)
        return std::nullopt;
    // GetAll takes the interface name as its one string argument.
    dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    Message reply = call(bus, std::move(request));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return std::nullopt;
    DBusMessageIter args{}, entries{};
    if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    std::map<std::string, Value> properties;
    dbus_message_iter_recurse(&args, &entries);
    // An entry whose name is not a string is skipped; when a name comes twice, the later value
    // wins.
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry{};
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&entry, &name);
            dbus_message_iter_next(&entry);
            if (name && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT)
                properties[name] = readVariant(&entry);
        }
        dbus_message_iter_next(&entries);
    }
    return properties;
}

// Answers 0 both for a missing property and for one that is not an integer, so callers cannot tell
// those apart from a real 0.
long integer(const std::map<std::string, Value>& properties, const char* name)
{
    auto it = properties.find(name);
    const long* v = it == properties.end() ? nullptr : std::get_if<long>(&it->second);
    return v ? *v : 0;
}

std::string text(const std::map<std::string, Value>& properties, const char* name)
{
    auto it = properties.find(name);
    const std::string* v = it == properties.end() ? nullptr : std::get_if<std::string>(&it->second);
    return v ? *v : std::string();
}

// Reads the manager's state and describes it. A missing primary connection leaves its name empty,
// and describe then leaves out the parenthesis.
std::optional<HXNetworkStatus> readStatus(DBusConnection* bus)
{
    auto manager = allProperties(bus, kPath, kInterface);
    if (!manager)
        return std::nullopt;
    HXNetworkStatus status;
    status.state = integer(*manager, "State");
    status.connectivity = integer(*manager, "Connectivity");
    std::string primary = text(*manager, "PrimaryConnection");
    // "/" is the path the manager gives when there is no primary connection, so it is not looked
    // up.
    if (!primary.empty() && primary != "/")
        if (auto active = allProperties(bus, primary.c_str(), kActiveInterface))
            status.primaryConnection = text(*active, "Id");
    status.description = HXNetworkDiagnostics::describe(status.state, status.connectivity, status.primaryConnection);
    return status;
}

// Maps the DeviceType numbers handled here to words for the report; any other number reads as
// "network".
const char* deviceTypeName(long type)
{
    switch (type) {
    case 1: return "Ethernet";
    case 2: return "Wi-Fi";
    case 5: return "Bluetooth";
    case 8: return "mobile broadband";
    case 13: return "bridge";
    case 14: return "VLAN";
    case 16: return "tunnel";
    case 29: return "WireGuard";
    default: return "network";
    }
}

// States 40 to 99 all read as "connecting"; the exact values are tested before the range, so 100,
// 110 and 120 get their own words.
const char* deviceStateName(long state)
{
    if (state == 100)
        return "connected";
    if (state == 120)
        return "failed to connect";
    if (state == 110)
        return "disconnecting";
    if (state >= 40 && state < 100)
        return "connecting";
    if (state == 30)
        return "disconnected";
    if (state == 20)
        return "unavailable (no cable, no network in reach, or switched off)";
    if (state == 10)
        return "not managed";
    return "in an unknown state";
}

} // namespace

// Example: state 50 with connection "Home" gives "The computer is connected to the local network
// only (Home): the internet cannot be reached."
std::string HXNetworkDiagnostics::describe(long state, long connectivity, const std::string& connection)
{
    std::string via = connection.empty() ? std::string() : " (" + connection + ")";
    switch (state) {
    case 10:
        return "Networking is turned off.";
    case 20:
        return "The computer is not connected to any network.";
    case 30:
        return "The computer is disconnecting from its network" + via + ".";
    case 40:
        return "The computer is still connecting to a network" + via + ".";
    case 50:
        return "The computer is connected to the local network only" + via + ": the internet cannot be reached.";
    case 60:
        return "The computer is connected to a network" + via + " from which the internet cannot be reached.";
    case 70:
        // Only state 70 looks at the connectivity value: 2 gives the sign-in sentence, 1 or 3 the
        // partial one, and any other value blames the server.
        if (connectivity == 2)
            return "The network" + via + " asks for a sign-in page before it lets anything reach the internet.";
        if (connectivity == 3 || connectivity == 1)
            return "The network" + via + " reaches the internet only in part.";
        return "The computer is connected to the internet" + via
            + ": the movie's server may be down, or it refuses the connection.";
    default:
        return "The state of the network is not known.";
    }
}

// Only reads what the service already knows; unlike diagnoseProblem it never asks for a new
// connectivity check.
std::optional<HXNetworkStatus> HXNetworkDiagnostics::copyNetworkStatusPassively()
{
    Bus bus = systemBus();
    if (!bus)
        return std::nullopt;
    return readStatus(bus.get());
}

std::optional<HXNetworkDiagnostics::Diagnosis> HXNetworkDiagnostics::diagnoseProblem()
{
    Bus bus = systemBus();
    if (!bus)
        return std::nullopt;
    // A fresh test of the way out, whose answer lands in the state read below. A service that does not
    // let us ask (or has testing turned off) still tells what it last knew.
    Message check(dbus_message_new_method_call(kService, kPath, kInterface, "CheckConnectivity"));
    // The reply is not looked at: whether the check ran, failed or timed out, the state is read
    // next either way.
    call(bus.get(), std::move(check), kCheckMilliseconds);
    auto status = readStatus(bus.get());
    if (!status)
        return std::nullopt;
    Diagnosis diagnosis;
    diagnosis.status = *status;
    diagnosis.report = status->description;
    // The device list is optional; if GetDevices fails, the diagnosis still carries the manager's
    // status and its description.
    Message request(dbus_message_new_method_call(kService, kPath, kInterface, "GetDevices"));
    Message reply = call(bus.get(), std::move(request));
    DBusMessageIter args{}, items{};
    if (reply && dbus_message_iter_init(reply.get(), &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&args, &items);
        std::vector<std::string> paths;
        while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_OBJECT_PATH) {
            const char* path = nullptr;
            dbus_message_iter_get_basic(&items, &path);
            if (path)
                paths.emplace_back(path);
            dbus_message_iter_next(&items);
        }
        // The paths are copied out first, because reading each device makes another call on the
        // same bus while the reply is still held.
        for (const auto& path : paths) {
            auto properties = allProperties(bus.get(), path.c_str(), kDeviceInterface);
            // A device whose properties cannot be read is left out of the report without failing
            // the diagnosis.
            if (!properties)
                continue;
            HXNetworkDevice device;
            device.interface = text(*properties, "Interface");
            device.type = integer(*properties, "DeviceType");
            device.state = integer(*properties, "State");
            if (device.type == kDeviceTypeLoopback)
                continue;
            device.description = device.interface + " (" + deviceTypeName(device.type) + "): " + deviceStateName(device.state);
            // Each device adds one line such as "eth0 (Ethernet): connected" below the description
            // of the status.
            diagnosis.report += "\n" + device.description;
            diagnosis.devices.push_back(std::move(device));
        }
    }
    return diagnosis;
}
