/*
 * Reads the program's accessibility tree from an AT-SPI bus through libdbus, one blocking method
 * call at a time. The constructor opens and registers a private connection, and every query then
 * goes through `call`, which takes over the request and gives back the reply or nullptr.
 * `findProgram` picks the unique bus name whose root element has children and keeps it in
 * `_program`. `windows` and `elements` both start from that name and read references (bus name
 * plus object path) with `children`, `name`, `role` and `extents`. `elements` descends through
 * `walk`, depth first.
 */
#include "user_accessibility.h"

#include <dbus/dbus.h>

#include <cstdint>

namespace movara::test {

namespace {

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// A child that points here stands for no element and is left out of the lists that `children`
// returns.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// Coordinate kinds for GetExtents: windows are measured on the screen, the elements inside them
// relative to their window.
constexpr uint32_t kScreenCoordinates = 0;
constexpr uint32_t kWindowCoordinates = 1;
// A program that is busy (loading a movie, an alert) answers within this; a name on the bus that is no
// accessibility server at all never does.
constexpr int kTimeoutMilliseconds = 2000;

// Sends a method call and answers its reply, or nullptr on an error or a time-out.
DBusMessage* call(DBusConnection* bus, DBusMessage* message, int timeout = kTimeoutMilliseconds)
{
    DBusError error{};
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, timeout, &error);
    // The request is released here whether or not a reply came, so callers hand it over and never
    // use it again.
    dbus_message_unref(message);
    // The error's details are dropped: a failure shows only as a null reply.
    dbus_error_free(&error);
    return reply;
}

DBusMessage* request(
    const std::string& owner, const std::string& path, const char* interface, const char* member)
{
    return dbus_message_new_method_call(owner.c_str(), path.c_str(), interface, member);
}

} // namespace

UserAccessibility::UserAccessibility(const std::string& busAddress)
{
    DBusError error{};
    dbus_error_init(&error);
    // A private connection has no unique name and can make no calls until it is registered with
    // the bus.
    _bus = dbus_connection_open_private(busAddress.c_str(), &error);
    // When registration fails the connection is closed and dropped, leaving `_bus` null so
    // `isConnected` reports false and `findProgram` returns false.
    if (_bus && !dbus_bus_register(_bus, &error)) {
        dbus_connection_close(_bus);
        dbus_connection_unref(_bus);
        _bus = nullptr;
    }
    dbus_error_free(&error);
}

UserAccessibility::~UserAccessibility()
{
    if (!_bus)
        return;
    dbus_connection_close(_bus);
    dbus_connection_unref(_bus);
}

bool UserAccessibility::findProgram()
{
    if (!_bus)
        return false;
    // A remembered name still counts while its root answers with at least one child; otherwise the
    // search starts over from the full list of names.
    if (!_program.empty() && !children({ _program, kRootPath }).empty())
        return true;
    _program.clear();
    DBusMessage* reply = call(_bus,
        dbus_message_new_method_call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
    if (!reply)
        return false;
    std::vector<std::string> names;
    DBusMessageIter it{}, list{};
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&it, &list);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&list, &name);
            // Only unique names (starting with ':') are candidates, and this connection's own name
            // is skipped so it never queries itself.
            if (name[0] == ':' && std::string(name) != dbus_bus_get_unique_name(_bus))
                names.push_back(name);
        }
    }
    dbus_message_unref(reply);
    // The newest connection first: a program started again replaces the one before it.
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        if (!children({ *name, kRootPath }).empty()) {
            _program = *name;
            return true;
        }
    return false;
}

std::vector<UserAccessibility::Reference> UserAccessibility::children(const Reference& element)
{
    std::vector<Reference> list;
    // A missing reply gives an empty list, the same answer as an element with no children.
    DBusMessage* reply = call(_bus, request(element.owner, element.path, kAccessible, "GetChildren"));
    if (!reply)
        return list;
    DBusMessageIter it{}, array{}, item{};
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&it, &array);
        for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
            dbus_message_iter_recurse(&array, &item);
            const char* owner = nullptr;
            const char* path = nullptr;
            // Each child is a struct of bus name then object path; only those two fields are read.
            dbus_message_iter_get_basic(&item, &owner);
            dbus_message_iter_next(&item);
            dbus_message_iter_get_basic(&item, &path);
            if (std::string(path) != kNullPath)
                list.push_back({ owner, path });
        }
    }
    dbus_message_unref(reply);
    return list;
}

std::string UserAccessibility::name(const Reference& element)
{
    // The name is read through Properties.Get, whose reply is a variant; anything but a string
    // inside it leaves the result empty.
    DBusMessage* message = request(element.owner, element.path, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = kAccessible;
    const char* property = "Name";
    dbus_message_append_args(
        message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(_bus, message);
    std::string value;
    DBusMessageIter it{}, variant{};
    if (reply && dbus_message_iter_init(reply, &it)
        && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&variant, &text);
            value = text;
        }
    }
    if (reply)
        dbus_message_unref(reply);
    return value;
}

std::string UserAccessibility::role(const Reference& element)
{
    DBusMessage* reply = call(_bus, request(element.owner, element.path, kAccessible, "GetRoleName"));
    std::string value;
    const char* text = nullptr;
    // A reply whose first argument is not a string leaves the role empty.
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        value = text;
    if (reply)
        dbus_message_unref(reply);
    return value;
}

ScreenRect UserAccessibility::extents(const Reference& element, uint32_t coordinates)
{
    DBusMessage* message = request(element.owner, element.path, "org.a11y.atspi.Component", "GetExtents");
    dbus_message_append_args(message, DBUS_TYPE_UINT32, &coordinates, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(_bus, message);
    ScreenRect rect;
    DBusMessageIter it{}, fields{};
    if (reply && dbus_message_iter_init(reply, &it)
        && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
        dbus_message_iter_recurse(&it, &fields);
        int32_t values[4] {};
        // Up to four int32 fields (x, y, width, height) are read; a shorter struct leaves the rest
        // zero, so two ints 5 and 7 give {5, 7, 0, 0}.
        for (int i = 0; i < 4 && dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32; ++i) {
            dbus_message_iter_get_basic(&fields, &values[i]);
            dbus_message_iter_next(&fields);
        }
        // A reply that is not a struct leaves the default rectangle.
        rect = { values[0], values[1], values[2], values[3] };
    }
    if (reply)
        dbus_message_unref(reply);
    return rect;
}

std::vector<AccessibleElement> UserAccessibility::windows()
{
    std::vector<AccessibleElement> list;
    if (!findProgram())
        return list;
    for (auto& window : children({ _program, kRootPath }))
        list.push_back({ name(window), role(window), extents(window, kScreenCoordinates), 0 });
    return list;
}

std::vector<AccessibleElement> UserAccessibility::elements(const std::string& title)
{
    std::vector<AccessibleElement> list;
    if (!findProgram())
        return list;
    for (auto& window : children({ _program, kRootPath }))
        if (name(window) == title) {
            walk(window, 0, list);
            break;
        }
    return list;
}

void UserAccessibility::walk(const Reference& element, int depth, std::vector<AccessibleElement>& into)
{
    // Each element is added before its children, so a window at depth 0 is followed by its whole
    // subtree, each level one deeper.
    into.push_back({ name(element), role(element), extents(element, kWindowCoordinates), depth });
    for (auto& child : children(element))
        walk(child, depth + 1, into);
}

} // namespace movara::test
