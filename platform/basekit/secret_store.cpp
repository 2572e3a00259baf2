/*
 * Stores, looks up and clears passwords in the desktop Secret Service through libsecret, after
 * checking over the D-Bus session bus that the service is running or can be started. Each public
 * method goes through secretCall, which first asks isRunning, then builds a Request (schema plus
 * attribute table) and hands a start lambda to runCall. runCall spins a private GMainContext until
 * the completion callback stores the result, or until a timer cancels the call. A finish lambda
 * turns that result into a Status, and failure maps D-Bus errors for a missing service to
 * NoService and fills the optional message.
 */
#include "platform/basekit/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Compared with NameHasOwner's argument and with each entry of ListActivatableNames' reply.
constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

// A session bus is only used where the session names one: asking GLib for it otherwise may start a
// bus of its own for the display, which would outlive the player.
bool sessionBusNamed()
{
    // A non-empty DBUS_SESSION_BUS_ADDRESS is enough; an empty value counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    struct stat st { };
    // Otherwise the bus counts as named only when $XDG_RUNTIME_DIR/bus exists and is a socket,
    // e.g. XDG_RUNTIME_DIR=/run/user/N means /run/user/N/bus is checked.
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

GDBusConnection* sessionBus()
{
    GError* error = nullptr;
    // g_bus_get_sync hands back the process-wide shared connection with a new reference, which
    // isRunning drops after use.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        // The error text is not needed: callers only test for null.
        g_clear_error(&error);
        return nullptr;
    }
    // The shared connection would end the whole program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// Whether `call` on the bus daemon answers a list or a boolean that names the Secret Service.
bool busAnswers(GDBusConnection* bus, const char* method, GVariant* parameters)
{
    GError* error = nullptr;
    // Each daemon call waits at most 2000 ms, so a hung daemon makes isRunning return false after
    // up to two seconds per call.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    bool found = false;
    // NameHasOwner answers (b) and ListActivatableNames answers (as); a reply of any other shape
    // counts as not found.
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
    } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* names = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        // Stops at the first match; "&s" borrows each string from the reply, so nothing is freed
        // per name.
        while (!found && g_variant_iter_loop(names, "&s", &name))
            found = g_strcmp0(name, kSecretsBusName) == 0;
        g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    return found;
}

// The context on which the store's calls finish: the caller waits on it, not on the program's run loop.
GMainContext* storeContext()
{
    // Made once and never freed; the static initialiser runs once even with several threads.
    static GMainContext* context = g_main_context_new();
    return context;
}

// A null result means the call is still running; runCall's loop waits on exactly this field.
struct Call {
    GAsyncResult* result = nullptr;
};

void callFinished(GObject*, GAsyncResult* result, gpointer data)
{
    // The reference keeps the result valid after this callback returns; runCall's caller releases
    // it.
    static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean cancelCall(gpointer cancellable)
{
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    // The timer fires at most once.
    return G_SOURCE_REMOVE;
}

// Starts one asynchronous call and waits for its end, cancelling it after `timeout` seconds. The result
// is the caller's to finish and release.
template <typename Start>
GAsyncResult* runCall(Start start, double timeout, bool* timedOut)
{
    GMainContext* context = storeContext();
    // While this context is the thread default, libsecret delivers its completion to it, so
    // iterating it here receives the result without running the program's main loop.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    // Seconds become milliseconds and truncate, e.g. 2.5 gives 2500.
    GSource* timer = g_timeout_source_new(guint(timeout * 1000));
    g_source_set_callback(timer, cancelCall, cancellable, nullptr);
    g_source_attach(timer, context);
    Call call;
    // A cancelled call still completes with an error, so the loop below ends soon after the
    // timeout.
    start(cancellable, callFinished, &call);
    // Blocks this thread; each iteration dispatches the timer, the completion or other sources
    // attached to this context.
    while (!call.result)
        g_main_context_iteration(context, TRUE);
    *timedOut = g_cancellable_is_cancelled(cancellable);
    // The timer must go before the cancellable is released, since its callback holds the
    // cancellable with no destroy notify.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    // Must be popped on the same thread that pushed it.
    g_main_context_pop_thread_default(context);
    return call.result;
}

// The schema and attribute table libsecret takes, alive as long as this object.
struct Request {
    // Every attribute is declared as a string in a schema named after the caller's schema string.
    SecretSchema* schema{};
    GHashTable* attributes{};
    Request(const std::string& name, const HXSecretStore::Attributes& values)
    {
        // Both tables borrow the key and value strings from `values`, so those must outlive the
        // Request; secretCall keeps the caller's attributes alive for the whole call.
        GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
        attributes = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& [key, value] : values) {
            g_hash_table_insert(types, const_cast<char*>(key.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
            g_hash_table_insert(attributes, const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()));
        }
        // Without SECRET_SCHEMA_DONT_MATCH_NAME, stored items are also matched by the schema name.
        schema = secret_schema_newv(name.c_str(), SECRET_SCHEMA_NONE, types);
        // secret_schema_newv keeps its own copy of the names and types, so the table can go now.
        g_hash_table_unref(types);
    }
    ~Request()
    {
        g_hash_table_unref(attributes);
        secret_schema_unref(schema);
    }
    // A copy would release the same schema and table twice.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

HXSecretStore::Status failure(GError* error, bool timedOut, std::string* message)
{
    HXSecretStore::Status status = HXSecretStore::Status::Failed;
    // The service vanished between isRunning and the call: reported as NoService; every other
    // error is Failed.
    if (error && error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        status = HXSecretStore::Status::NoService;
    if (message)
        *message = timedOut ? std::string("The keyring did not answer in time.")
                            : std::string(error && error->message ? error->message : "The keyring refused.");
    // Takes ownership of the error and frees it.
    g_clear_error(&error);
    return status;
}

// One call to the Secret Service: `start` begins it, `finish` reads its result (an error it sets wins).
template <typename Start, typename Finish>
HXSecretStore::Status secretCall(const std::string& schema, const HXSecretStore::Attributes& attributes,
    double timeout, std::string* message, Start start, Finish finish)
{
    // Checked on every call, so a missing keyring answers NoService without any libsecret call.
    if (!HXSecretStore::isRunning())
        return HXSecretStore::Status::NoService;
    // Lives to the end of the function, past the wait, so the schema and attributes outlive the
    // asynchronous call.
    Request request(schema, attributes);
    bool timedOut = false;
    GAsyncResult* result = runCall(
        [&](GCancellable* c, GAsyncReadyCallback done, gpointer data) { start(request, c, done, data); }, timeout,
        &timedOut);
    GError* error = nullptr;
    HXSecretStore::Status status = finish(result, &error);
    g_object_unref(result);
    // An error set by finish overrides whatever status it returned.
    if (error || status == HXSecretStore::Status::Failed)
        return failure(error, timedOut, message);
    return status;
}

} // namespace

bool HXSecretStore::isRunning()
{
    if (!sessionBusNamed())
        return false;
    GDBusConnection* bus = sessionBus();
    if (!bus)
        return false;
    // Running when the name is owned now, or when the bus can start it on demand;
    // ListActivatableNames takes no parameters.
    bool running = busAnswers(bus, "NameHasOwner", g_variant_new("(s)", kSecretsBusName))
        || busAnswers(bus, "ListActivatableNames", nullptr);
    g_object_unref(bus);
    return running;
}

HXSecretStore::Status HXSecretStore::lookupPassword(const std::string& schema, const Attributes& attributes,
    std::string& password, std::string* message, double timeout)
{
    return secretCall(
        schema, attributes, timeout, message,
        [](const Request& r, GCancellable* c, GAsyncReadyCallback done, gpointer data) {
            secret_password_lookupv(r.schema, r.attributes, c, done, data);
        },
        [&password](GAsyncResult* result, GError** error) {
            // Null with no error means no item matched; null with an error becomes a failure in
            // secretCall.
            gchar* found = secret_password_lookup_finish(result, error);
            if (!found)
                return Status::NotFound;
            // `password` is only written when an item was found.
            password = found;
            // secret_password_free clears the memory before freeing it.
            secret_password_free(found);
            return Status::Done;
        });
}

HXSecretStore::Status HXSecretStore::storePassword(const std::string& schema, const Attributes& attributes,
    const std::string& label, const std::string& password, std::string* message, double timeout)
{
    return secretCall(
        schema, attributes, timeout, message,
        [&](const Request& r, GCancellable* c, GAsyncReadyCallback done, gpointer data) {
            // Stored in the default collection; label and password are captured by reference and
            // stay alive through secretCall.
            secret_password_storev(
                r.schema, r.attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), c, done, data);
        },
        [](GAsyncResult* result, GError** error) {
            // False without an error still yields Failed, with the generic message.
            return secret_password_store_finish(result, error) ? Status::Done : Status::Failed;
        });
}

HXSecretStore::Status HXSecretStore::clearPassword(
    const std::string& schema, const Attributes& attributes, std::string* message, double timeout)
{
    return secretCall(
        schema, attributes, timeout, message,
        [](const Request& r, GCancellable* c, GAsyncReadyCallback done, gpointer data) {
            secret_password_clearv(r.schema, r.attributes, c, done, data);
        },
        [](GAsyncResult* result, GError** error) {
            // False without an error means nothing matched, reported as NotFound rather than a
            // failure.
            return secret_password_clear_finish(result, error) ? Status::Done : Status::NotFound;
        });
}
