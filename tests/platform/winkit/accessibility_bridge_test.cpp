// The accessibility bridge on a private bus daemon, asked over D-Bus the way assistive software asks: the
// application and its windows, roles and names, actions, values, positions, events, bad requests, and the
// registry's desktop as the application's parent.
#include "controls_fixture.h"

#include "platform/basekit/dbus_run_loop.h"
#include "platform/winkit/accessibility_bridge.h"
#include "platform/winkit/atspi_mapping.h"
#include "platform/winkit/button.h"
#include "platform/winkit/menu.h"
#include "platform/winkit/slider.h"
#include "private_bus.h"

#include <dbus/dbus.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

using movara::test::haveProgram;
using movara::test::PrivateBus;

// The object path of the application's root accessible, which is the destination of most calls
// below.
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

using Message = std::unique_ptr<DBusMessage, void (*)(DBusMessage*)>;

// An assistive client of our own on the private bus. Its calls block on a thread of their own while the
// test's main thread runs the loop that serves the bridge.
class Client {
public:
    // Opens a private connection to the test's bus daemon. `_bus` may be null if that fails, which
    // SetUp asserts against.
    explicit Client(const std::string& address)
        : _bus(HXDBusOpenPrivateConnection(address))
    {
    }
    // A private libdbus connection has to be closed by its owner before the last reference is
    // dropped.
    ~Client()
    {
        if (_bus) {
            dbus_connection_close(_bus);
            dbus_connection_unref(_bus);
        }
    }
    DBusConnection* bus() const { return _bus; }

    // Sends a method call and returns its reply, or null on an error or after the 5-second
    // timeout. The bridge answers only while the main run loop runs. So the blocking send runs on
    // a worker thread while this thread serves the loop until the answer is in.
    Message call(const std::string& destination, const std::string& path, const char* interface,
        const char* member, const std::function<void(DBusMessageIter*)>& fill = {})
    {
        DBusMessage* request
            = dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, member);
        if (fill) {
            DBusMessageIter args{};
            dbus_message_iter_init_append(request, &args);
            fill(&args);
        }
        // An error answer gives no message (errorOf reads those).
        auto future = std::async(std::launch::async, [this, request] {
            return dbus_connection_send_with_reply_and_block(_bus, request, 5000, nullptr);
        });
        serveUntil(
            [&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        // The worker holds the raw request pointer. It is released only after the future is ready,
        // when the worker is done with it.
        dbus_message_unref(request);
        // The deleter accepts null, so a failed call yields an empty Message and not a crash.
        return Message(future.get(), [](DBusMessage* m) {
            if (m)
                dbus_message_unref(m);
        });
    }

    // The error name of a call that failed; empty when it succeeded.
    std::string errorOf(const std::string& destination, const std::string& path, const char* interface,
        const char* member, const std::function<void(DBusMessageIter*)>& fill = {})
    {
        // Uses the same thread-and-serve pattern as `call`, but passes a DBusError so the name of
        // a failed answer can be captured.
        DBusMessage* request
            = dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, member);
        if (fill) {
            DBusMessageIter args{};
            dbus_message_iter_init_append(request, &args);
            fill(&args);
        }
        auto future = std::async(std::launch::async, [this, request] {
            DBusError error{};
            dbus_error_init(&error);
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(_bus, request, 5000, &error);
            // The name is copied into a std::string before dbus_error_free releases the error's
            // memory.
            std::string name = dbus_error_is_set(&error) ? error.name : "";
            dbus_error_free(&error);
            if (reply)
                dbus_message_unref(reply);
            return name;
        });
        serveUntil(
            [&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        dbus_message_unref(request);
        return future.get();
    }

    // Runs the main loop until `done` (at most ten seconds).
    static void serveUntil(const std::function<bool()>& done)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit)
            HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.01);
    }

private:
    DBusConnection* _bus = nullptr;
};

std::string stringOf(DBusMessage* reply)
{
    const char* text = nullptr;
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return "<none>";
    return text;
}

// Returns 0 when the reply is missing or has no uint32 argument.
uint32_t uint32Of(DBusMessage* reply)
{
    dbus_uint32_t value = 0;
    if (reply)
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
    return value;
}

bool boolOf(DBusMessage* reply)
{
    dbus_bool_t value = FALSE;
    if (reply)
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
    return value;
}

// The object path of a reference (so), at `it`.
std::string referencePath(DBusMessageIter* it)
{
    DBusMessageIter fields{};
    dbus_message_iter_recurse(it, &fields);
    dbus_message_iter_next(&fields);
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    return path ? path : "";
}

// Collects the path of each reference in a reply whose first argument is an array of (so). Returns
// an empty vector for a null reply or any other shape.
std::vector<std::string> referencePaths(DBusMessage* reply)
{
    std::vector<std::string> paths;
    DBusMessageIter args{}, list{};
    if (!reply || !dbus_message_iter_init(reply, &args)
        || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return paths;
    for (dbus_message_iter_recurse(&args, &list); dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&list))
        paths.push_back(referencePath(&list));
    return paths;
}

// The object path of the reference a reply holds, directly (a method's answer) or in a variant (a property).
std::string firstReferencePath(DBusMessage* reply)
{
    DBusMessageIter args{}, inner{};
    if (!reply || !dbus_message_iter_init(reply, &args))
        return "<none>";
    DBusMessageIter* it = &args;
    if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &inner);
        it = &inner;
    }
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT)
        return "<none>";
    return referencePath(it);
}

// The value of a property (Get's reply holds one variant).
template<class T> T variantOf(DBusMessage* reply, int type)
{
    // `value` stays default-initialised unless the variant holds exactly `type`. T must match that
    // D-Bus type's layout: const char* for STRING, int32_t for INT32, double for DOUBLE.
    T value {};
    DBusMessageIter args{}, inner{};
    if (reply && dbus_message_iter_init(reply, &args)
        && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &inner);
        if (dbus_message_iter_get_arg_type(&inner) == type)
            dbus_message_iter_get_basic(&inner, &value);
    }
    return value;
}

std::function<void(DBusMessageIter*)> strings(std::vector<std::string> values)
{
    // The vector is captured by value, so the c_str pointers are still valid when the fill runs
    // later inside `call`. Each string becomes a separate argument.
    return [values](DBusMessageIter* it) {
        for (const auto& v : values) {
            const char* c = v.c_str();
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &c);
        }
    };
}

std::function<void(DBusMessageIter*)> int32s(std::vector<int32_t> values)
{
    return [values](DBusMessageIter* it) {
        // `v` is a per-iteration copy, and its address is what libdbus reads the value from.
        for (auto v : values)
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v);
    };
}

} // namespace

class AccessibilityBridgeTest : public ControlsTest {
protected:
    std::vector<HXScreen> screens() override
    {
        // One 1280×1024 screen whose visible area is 1000 high. Screen positions below are flipped
        // against the full 1024.
        return { HXScreen(1, HXMakeRect(0, 0, 1280, 1024), HXMakeRect(0, 0, 1280, 1000)) };
    }

    void SetUp() override
    {
        // The bridge needs a bus daemon of its own. Without the program the whole suite is skipped
        // and not failed.
        if (!haveProgram("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed";
        ControlsTest::SetUp();
        // Real time: the client's calls wait on another thread.
        HXRunLoop::main().setClock(nullptr);
        window->setTitle("Movie");
        play = add(std::make_shared<HXButton>(HXMakeRect(20, 30, 60, 24), "Play"));
        volume = add(std::make_shared<HXSlider>(HXMakeRect(100, 30, 150, 20)), nullptr);
        volume->setMinValue(0);
        volume->setMaxValue(10);
        // The slider runs from 0 to 10 and starts at 3, the values the Value interface tests read
        // back.
        volume->setDoubleValue(3);
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty());
        client = std::make_unique<Client>(bus->address());
        ASSERT_NE(client->bus(), nullptr);
    }

    void TearDown() override
    {
        // The bridge stops first, while the bus it is connected to still exists. Then the client
        // and the daemon go away.
        bridge.stop();
        client.reset();
        bus.reset();
        ControlsTest::TearDown();
    }

    // The bridge joins the private bus. Its unique name then becomes the destination of every
    // call.
    void connect() { ASSERT_TRUE(bridge.startWithAddress(bus->address())); }
    std::string name() const { return bridge.uniqueName(); }

    // Properties.Get takes an interface name and a property name and answers with one variant.
    Message get(const std::string& path, const char* interface, const char* property)
    {
        return client->call(name(), path, kProperties, "Get", strings({ interface, property }));
    }
    std::string stringProperty(const std::string& path, const char* property)
    {
        // `text` points into the reply. It is copied into the returned std::string before `reply`
        // is destroyed at the end of the function.
        auto reply = get(path, kAccessible, property);
        const char* text = variantOf<const char*>(reply.get(), DBUS_TYPE_STRING);
        return text ? text : "<none>";
    }

    std::shared_ptr<HXButton> play;
    std::shared_ptr<HXSlider> volume;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Client> client;
    HXAccessibilityBridge bridge;
};

TEST_F(AccessibilityBridgeTest, TheApplicationShowsItsWindowsAndTheirControls)
{
    connect();
    // The root must answer as the application, with exactly one child: the test window, at the
    // path the bridge gives for it.
    EXPECT_EQ(uint32Of(client->call(name(), kRoot, kAccessible, "GetRole").get()), HXATSPI::RoleApplication);
    auto windows = referencePaths(client->call(name(), kRoot, kAccessible, "GetChildren").get());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], bridge.pathForElement(window));
    EXPECT_EQ(stringProperty(windows[0], "Name"), "Movie");
    EXPECT_EQ(uint32Of(client->call(name(), windows[0], kAccessible, "GetRole").get()), HXATSPI::RoleFrame);
    EXPECT_EQ(firstReferencePath(get(windows[0], kAccessible, "Parent").get()), kRoot);

    auto controls = referencePaths(client->call(name(), windows[0], kAccessible, "GetChildren").get());
    std::string playPath = bridge.pathForElement(play);
    // Only the presence of the button is checked, not its position among the window's children.
    ASSERT_NE(std::find(controls.begin(), controls.end(), playPath), controls.end());
    EXPECT_EQ(stringProperty(playPath, "Name"), "Play");
    EXPECT_EQ(
        uint32Of(client->call(name(), playPath, kAccessible, "GetRole").get()), HXATSPI::RolePushButton);
    EXPECT_EQ(stringOf(client->call(name(), playPath, kAccessible, "GetRoleName").get()), "push button");
    EXPECT_EQ(firstReferencePath(get(playPath, kAccessible, "Parent").get()), windows[0]);
    // ChildCount must agree with the number of references GetChildren returned.
    EXPECT_EQ(variantOf<int32_t>(get(windows[0], kAccessible, "ChildCount").get(), DBUS_TYPE_INT32),
        int32_t(controls.size()));
}

TEST_F(AccessibilityBridgeTest, ActionsRunAfterTheirReply)
{
    connect();
    std::string path = bridge.pathForElement(play);
    // Action index 0 of the button is "click", and the button has exactly one action.
    auto actionName = client->call(name(), path, "org.a11y.atspi.Action", "GetName", int32s({ 0 }));
    EXPECT_EQ(stringOf(actionName.get()), "click");
    EXPECT_EQ(variantOf<int32_t>(get(path, "org.a11y.atspi.Action", "NActions").get(), DBUS_TYPE_INT32), 1);

    // DoAction answers true before the click takes effect. The loop is then served until the
    // target has counted it.
    auto done = client->call(name(), path, "org.a11y.atspi.Action", "DoAction", int32s({ 0 }));
    EXPECT_TRUE(boolOf(done.get()));
    Client::serveUntil([&] { return target->count() == 1; });
    EXPECT_EQ(target->count(), 1u);

    // Index 4 is out of range and is refused. Running the loop for 50 ms shows no second click was
    // queued.
    EXPECT_FALSE(
        boolOf(client->call(name(), path, "org.a11y.atspi.Action", "DoAction", int32s({ 4 })).get()));
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.05);
    EXPECT_EQ(target->count(), 1u);
}

TEST_F(AccessibilityBridgeTest, SlidersShowAndTakeTheirValue)
{
    connect();
    std::string path = bridge.pathForElement(volume);
    const char* value = "org.a11y.atspi.Value";
    // These values come from the slider's setup: current value 3, maximum 10.
    EXPECT_EQ(variantOf<double>(get(path, value, "CurrentValue").get(), DBUS_TYPE_DOUBLE), 3.0);
    EXPECT_EQ(variantOf<double>(get(path, value, "MaximumValue").get(), DBUS_TYPE_DOUBLE), 10.0);

    // Properties.Set takes interface, property and a variant. The variant's signature "d" marks a
    // double.
    auto set = client->call(name(), path, kProperties, "Set", [value](DBusMessageIter* it) {
        strings({ value, "CurrentValue" })(it);
        DBusMessageIter variant{};
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "d", &variant);
        double seven = 7;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, &seven);
        dbus_message_iter_close_container(it, &variant);
    });
    ASSERT_NE(set, nullptr);
    // The slider holds the new value as soon as the Set reply has arrived.
    EXPECT_EQ(volume->doubleValue(), 7.0);
    // A button has no value to read.
    EXPECT_EQ(client->errorOf(name(), bridge.pathForElement(play), kProperties, "Get",
                  strings({ value, "CurrentValue" })),
        DBUS_ERROR_UNKNOWN_PROPERTY);
}

TEST_F(AccessibilityBridgeTest, PositionsAreInScreenCoordinatesFromTheTop)
{
    connect();
    // GetExtents takes one uint32, here the `screen` value 0. It answers with one struct of four
    // int32 values: x, y, width and height.
    auto reply = client->call(name(), bridge.pathForElement(play), "org.a11y.atspi.Component", "GetExtents",
        [](DBusMessageIter* it) {
            dbus_uint32_t screen = 0;
            dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &screen);
        });
    ASSERT_NE(reply, nullptr);
    DBusMessageIter args{}, box{};
    ASSERT_TRUE(dbus_message_iter_init(reply.get(), &args));
    dbus_message_iter_recurse(&args, &box);
    int32_t r[4] {};
    for (auto& v : r) {
        dbus_message_iter_get_basic(&box, &v);
        dbus_message_iter_next(&box);
    }
    HXRect onScreen = play->convertRectToScreen(play->bounds());
    EXPECT_EQ(r[0], int32_t(onScreen.origin.x));
    // The window system's y grows upward, while the answer's y counts down from the top of the
    // 1024-high screen. A button whose bottom edge is at 500 and whose height is 24 therefore
    // reports 1024 − 524 = 500.
    EXPECT_EQ(r[1], int32_t(1024 - (onScreen.origin.y + onScreen.size.height)));
    EXPECT_EQ(r[2], 60);
    EXPECT_EQ(r[3], 24);
}

TEST_F(AccessibilityBridgeTest, BadRequestsGetErrors)
{
    connect();
    struct Case {
        std::string path;
        const char* interface;
        const char* member;
        std::function<void(DBusMessageIter*)> args;
        std::string error;
    };
    std::string playPath = bridge.pathForElement(play);
    // The cases are: a numeric id that names no element, an id that is not a number, wrong
    // argument types, a missing argument, an unknown property and an unknown method. Each must
    // give the matching standard error name.
    std::vector<Case> cases {
        { "/org/a11y/atspi/accessible/999999", kAccessible, "GetRole", {},
            "org.freedesktop.DBus.Error.UnknownObject" },
        { "/org/a11y/atspi/accessible/x1", kAccessible, "GetRole", {},
            "org.freedesktop.DBus.Error.UnknownObject" },
        { playPath, kAccessible, "GetChildAtIndex", strings({ "one" }), DBUS_ERROR_INVALID_ARGS },
        { playPath, kProperties, "Get", int32s({ 1, 2 }), DBUS_ERROR_INVALID_ARGS },
        { playPath, kProperties, "Get", strings({ kAccessible, "Colour" }), DBUS_ERROR_UNKNOWN_PROPERTY },
        { playPath, kAccessible, "Explode", {}, DBUS_ERROR_UNKNOWN_METHOD },
        { playPath, "org.a11y.atspi.Action", "DoAction", {}, DBUS_ERROR_INVALID_ARGS },
    };
    for (const auto& c : cases)
        EXPECT_EQ(client->errorOf(name(), c.path, c.interface, c.member, c.args), c.error)
            << c.path << " " << c.member;
    // A child that does not exist is the null element.
    EXPECT_EQ(
        firstReferencePath(client->call(name(), kRoot, kAccessible, "GetChildAtIndex", int32s({ 7 })).get()),
        "/org/a11y/atspi/null");
    // An element that went away is unknown from then on.
    auto gone = std::make_shared<HXButton>(HXMakeRect(0, 0, 10, 10), "Gone");
    std::string gonePath = bridge.pathForElement(gone);
    // The test drops the only shared_ptr it holds. The test expects the bridge to hold no strong
    // reference, so the path stops resolving once the button is gone.
    gone.reset();
    EXPECT_EQ(client->errorOf(name(), gonePath, kAccessible, "GetRole"),
        "org.freedesktop.DBus.Error.UnknownObject");
}

TEST_F(AccessibilityBridgeTest, ValueChangesOfKnownElementsAreAnnounced)
{
    connect();
    std::string path = bridge.pathForElement(volume);
    std::string rule = "type='signal',sender='" + name() + "'";
    // With an error to fill the match is in place before the call returns.
    DBusError error{};
    dbus_error_init(&error);
    // A non-null error makes dbus_bus_add_match wait for the daemon's answer. The match is
    // therefore active before the value change below is announced.
    dbus_bus_add_match(client->bus(), rule.c_str(), &error);
    ASSERT_FALSE(dbus_error_is_set(&error)) << error.message;
    volume->setDoubleValue(5);
    // Setting the value alone is not enough here: the notification is posted explicitly, and it is
    // what the bridge turns into a signal.
    HXAccessibility::postNotification(*volume, HXAccessibilityValueChangedNotification);

    std::string seen;
    Client::serveUntil([&] {
        // Messages are read without blocking and popped one at a time. The loop waits only for a
        // PropertyChange signal on the slider's path. Every other message is released and skipped.
        dbus_connection_read_write(client->bus(), 0);
        while (DBusMessage* m = dbus_connection_pop_message(client->bus())) {
            if (dbus_message_is_signal(m, "org.a11y.atspi.Event.Object", "PropertyChange")
                && dbus_message_get_path(m) == path) {
                const char* detail = nullptr;
                // The signal's first argument is the detail naming which property changed.
                dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &detail, DBUS_TYPE_INVALID);
                seen = detail ? detail : "";
            }
            dbus_message_unref(m);
        }
        return !seen.empty();
    });
    EXPECT_EQ(seen, "accessible-value");
}

TEST_F(AccessibilityBridgeTest, TheApplicationJoinsTheRegistrysDesktop)
{
    // A registry of our own that takes the embedding and names its desktop.
    ASSERT_EQ(dbus_bus_request_name(client->bus(), "org.a11y.atspi.Registry", 0, nullptr),
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    connect();
    std::string embedded;
    Client::serveUntil([&] {
        dbus_connection_read_write(client->bus(), 0);
        while (DBusMessage* m = dbus_connection_pop_message(client->bus())) {
            // The Embed call carries the application's root reference, and its path is recorded.
            // The reply names the client itself, with a desktop path, as the reference the
            // application joins.
            if (dbus_message_is_method_call(m, "org.a11y.atspi.Socket", "Embed")) {
                DBusMessageIter args{};
                if (dbus_message_iter_init(m, &args)
                    && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRUCT)
                    embedded = referencePath(&args);
                DBusMessage* reply = dbus_message_new_method_return(m);
                DBusMessageIter out{}, ref{};
                dbus_message_iter_init_append(reply, &out);
                dbus_message_iter_open_container(&out, DBUS_TYPE_STRUCT, nullptr, &ref);
                const char* me = dbus_bus_get_unique_name(client->bus());
                const char* desktop = "/org/a11y/atspi/accessible/root";
                dbus_message_iter_append_basic(&ref, DBUS_TYPE_STRING, &me);
                dbus_message_iter_append_basic(&ref, DBUS_TYPE_OBJECT_PATH, &desktop);
                dbus_message_iter_close_container(&out, &ref);
                dbus_connection_send(client->bus(), reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(m);
        }
        return !embedded.empty();
    });
    EXPECT_EQ(embedded, kRoot);
    // The desktop's answer arrives on a later pass.
    HXRunLoop::main().runInMode(HXDefaultRunLoopMode, 0.1);
    auto parent = get(kRoot, kAccessible, "Parent");
    DBusMessageIter args{}, inner{}, fields{};
    ASSERT_TRUE(parent && dbus_message_iter_init(parent.get(), &args));
    // The reply is a variant holding a (so) struct. The first field, the owner's bus name, must be
    // the client's unique name.
    dbus_message_iter_recurse(&args, &inner);
    dbus_message_iter_recurse(&inner, &fields);
    const char* owner = nullptr;
    dbus_message_iter_get_basic(&fields, &owner);
    EXPECT_STREQ(owner, dbus_bus_get_unique_name(client->bus()));
}

TEST_F(AccessibilityBridgeTest, AWindowsMenuBarShowsItsMenusAndTheirItems)
{
    auto mainMenu = std::make_shared<HXMenu>("Main");
    auto fileItem = mainMenu->addItemWithTitle("File", HXSelector(), "");
    auto file = std::make_shared<HXMenu>("File");
    mainMenu->setSubmenu(file, fileItem);
    file->addItemWithTitle("Open\u2026", "hit:", "o")->setTarget(target);
    file->addItem(HXMenuItem::separatorItem());
    // The target handles "hit:" but not "export:". The test expects Export to show as disabled and
    // to refuse its action for that reason.
    file->addItemWithTitle("Export", "export:", "e")->setTarget(target); // the target does not export
    app->setMainMenu(mainMenu);
    // The menu bar mask gives this window the application's main menu as the first child of its
    // accessible.
    auto player = makeWindow(HXMakeRect(500, 100, 300, 200), HXTitledWindowMask | HXMenuBarWindowMask);
    player->setTitle("Player");
    player->orderFront();
    connect();

    const char* action = "org.a11y.atspi.Action";
    auto role = [&](const std::string& path) {
        return uint32Of(client->call(name(), path, kAccessible, "GetRole").get());
    };
    auto children = [&](const std::string& path) {
        return referencePaths(client->call(name(), path, kAccessible, "GetChildren").get());
    };
    std::string windowPath = bridge.pathForElement(player);
    auto top = children(windowPath);
    ASSERT_FALSE(top.empty());
    std::string barPath = top.front();
    EXPECT_EQ(role(barPath), HXATSPI::RoleMenuBar);
    EXPECT_EQ(stringOf(client->call(name(), barPath, kAccessible, "GetRoleName").get()), "menu bar");
    EXPECT_EQ(firstReferencePath(get(barPath, kAccessible, "Parent").get()), windowPath);

    auto menus = children(barPath);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(stringProperty(menus[0], "Name"), "File");
    EXPECT_EQ(role(menus[0]), HXATSPI::RoleMenu);
    // A menu's key binding has only its first part filled (<Alt>f), while the items below have
    // only their last part (<Control> plus the key).
    EXPECT_EQ(
        stringOf(client->call(name(), menus[0], action, "GetKeyBinding", int32s({ 0 })).get()), "<Alt>f;;");

    auto items = children(menus[0]);
    ASSERT_EQ(items.size(), 3u);
    struct Row {
        std::string name;
        uint32_t role;
        std::string keyBinding;
        bool enabled;
    };
    const Row rows[] = {
        { "Open\u2026", HXATSPI::RoleMenuItem, ";;<Control>o", true },
        { "", HXATSPI::RoleSeparator, "", false },
        { "Export", HXATSPI::RoleMenuItem, ";;<Control>e", false },
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(stringProperty(items[i], "Name"), row.name) << i;
        EXPECT_EQ(role(items[i]), row.role) << i;
        EXPECT_EQ(firstReferencePath(get(items[i], kAccessible, "Parent").get()), menus[0]) << i;
        auto states = client->call(name(), items[i], kAccessible, "GetState");
        DBusMessageIter args {}, list {};
        // GetState answers an array of uint32. The first word holds state bits 0 to 31, and the
        // sensitive bit there stands for an enabled item.
        ASSERT_TRUE(states && dbus_message_iter_init(states.get(), &args));
        dbus_message_iter_recurse(&args, &list);
        dbus_uint32_t low = 0;
        dbus_message_iter_get_basic(&list, &low);
        EXPECT_EQ(bool(low & (1u << HXATSPI::StateSensitive)), row.enabled) << i;
        // Separators have no key binding, so the check is skipped for them.
        if (row.role != HXATSPI::RoleSeparator) {
            EXPECT_EQ(stringOf(client->call(name(), items[i], action, "GetKeyBinding", int32s({ 0 })).get()),
                row.keyBinding)
                << i;
        }
    }

    // Export is refused; Open\u2026 runs its command once the answer has gone.
    EXPECT_FALSE(boolOf(client->call(name(), items[2], action, "DoAction", int32s({ 0 })).get()));
    // The enabled item answers true at once, and its command runs only after the reply has been
    // sent. The loop is served until the target counts it.
    EXPECT_TRUE(boolOf(client->call(name(), items[0], action, "DoAction", int32s({ 0 })).get()));
    Client::serveUntil([&] { return target->count() == 1; });
    EXPECT_EQ(target->count(), 1u);
    // The extra window is closed here, so it is gone before the fixture's TearDown runs.
    player->close();
}
