/*
 * Gives the storage tests direct control over the vault key item and the default collection of the
 * session keyring, through libsecret's synchronous calls and plain D-Bus calls. Each public
 * function opens its own Secret Service connection with service(), works on the item found by
 * attributes() under vaultKeySchema(), and releases every object it took. Any GError ends the
 * process through check(). Locking uses libsecret. Unlocking skips the prompting Unlock: it opens
 * a "plain" session, passes the keyring password to an internal interface, then confirms the
 * change through defaultCollectionLocked().
 */
#include "Keyring.h"

#include "storage/PrivateVault.h"
#include "storage/VaultKeySchema.h"

#include <QtGlobal>

namespace keyring {
namespace {

// The password scripts/lib/private-session gives the throwaway keyring.
constexpr char sessionPassword[] = "quorvel-session";
constexpr char busName[] = "org.freedesktop.secrets";

// Call this after each synchronous call. A null error returns, and any set error aborts with the
// step name and the GLib message.
void check(GError* error, const char* what)
{
    if (error)
        qFatal("keyring: %s: %s", what, error->message);
}

SecretService* service()
{
    GError* error = nullptr;
    // The session is opened so that secrets can travel when items are stored or read. The caller
    // owns the returned reference and must g_object_unref it.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    check(error, "connect");
    return service;
}

GHashTable* attributes()
{
    // The toUtf8() temporaries live until the end of the full call, so the constData() pointers
    // stay valid while the table is built. The trailing nullptr ends the argument list, and the
    // caller unrefs the table.
    return secret_attributes_build(vaultKeySchema(), "service", PrivateVault::service().toUtf8().constData(),
                                   "account", PrivateVault::account().toUtf8().constData(), nullptr);
}

GList* vaultItems(SecretService* secretService)
{
    GHashTable* query = attributes();
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match, not only the first. Without SECRET_SEARCH_UNLOCK,
    // locked items are still listed, which lets removeVaultItems delete them. The caller frees the
    // list with g_list_free_full.
    GList* items = secret_service_search_sync(secretService, vaultKeySchema(), query, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(query);
    check(error, "search");
    return items;
}

SecretCollection* defaultCollection(SecretService* secretService)
{
    GError* error = nullptr;
    // A null result with no error means no collection carries the default alias, so that case gets
    // its own abort.
    SecretCollection* collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    check(error, "default collection");
    if (!collection)
        qFatal("keyring: no default collection");
    return collection;
}

QByteArray defaultCollectionPath(SecretService* secretService)
{
    SecretCollection* collection = defaultCollection(secretService);
    // The path is copied into a QByteArray before the proxy is released, so it outlives the
    // collection object.
    const QByteArray path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);
    return path;
}

} // namespace

void removeVaultItems()
{
    SecretService* secretService = service();
    GList* items = vaultItems(secretService);
    // Each deletion is checked on its own; the first failure aborts and leaves the remaining items
    // in place.
    for (GList* entry = items; entry; entry = entry->next) {
        GError* error = nullptr;
        secret_item_delete_sync(SECRET_ITEM(entry->data), nullptr, &error);
        check(error, "delete");
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(secretService);
}

int vaultItemCount()
{
    SecretService* secretService = service();
    GList* items = vaultItems(secretService);
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_object_unref(secretService);
    return count;
}

void storeVaultItem(const QByteArray& secret)
{
    SecretService* secretService = service();
    GHashTable* query = attributes();
    // The secret is stored as raw bytes, with its full size, so embedded zero bytes are kept.
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    secret_service_store_sync(secretService, vaultKeySchema(), query, SECRET_COLLECTION_DEFAULT, "test item",
                              value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(query);
    g_object_unref(secretService);
    check(error, "store");
}

void lockDefaultCollection()
{
    SecretService* secretService = service();
    SecretCollection* collection = defaultCollection(secretService);
    // A single list node on the stack passes the one collection without allocating a GList, so it
    // must never be freed.
    GList objects{collection, nullptr, nullptr};
    GError* error = nullptr;
    secret_service_lock_sync(secretService, &objects, nullptr, nullptr, &error);
    g_object_unref(collection);
    g_object_unref(secretService);
    check(error, "lock");
}

void unlockDefaultCollection()
{
    // The Secret Service's own Unlock method asks the user through a prompt; gnome-keyring's
    // internal interface takes the password directly, in a session with the "plain" algorithm.
    SecretService* secretService = service();
    // The collection's object path is the target argument of the internal unlock call below.
    const QByteArray path = defaultCollectionPath(secretService);
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(secretService));
    GError* error = nullptr;
    // The "plain" algorithm takes an empty string as input and needs no key exchange. The reply is
    // the algorithm output and the new session's object path.
    GVariant* opened = g_dbus_connection_call_sync(
        bus, busName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    check(error, "open session");
    const gchar* session = nullptr;
    GVariant* output = nullptr;
    // "&o" borrows the path string from `opened`, so `opened` is released only after the Close
    // call has used `session`.
    g_variant_get(opened, "(v&o)", &output, &session);

    // This builds the Secret struct: the session, empty parameters (plain needs none), the
    // password bytes without the terminating NUL (sizeof minus one) and a content type.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, sessionPassword, sizeof sessionPassword - 1, 1),
        "text/plain");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, busName, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", path.constData(), secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    check(error, "unlock");
    g_variant_unref(reply);

    // `error` is still null here, because check() aborted on any earlier failure. The session is
    // closed before anything is released, and `closed` is null when the call fails.
    GVariant* closed =
        g_dbus_connection_call_sync(bus, busName, session, "org.freedesktop.Secret.Session", "Close", nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (closed)
        g_variant_unref(closed);
    g_variant_unref(output);
    g_variant_unref(opened);
    g_object_unref(secretService);
    // The failure is checked only after every object is released, as in storeVaultItem and
    // lockDefaultCollection.
    check(error, "close session");

    // libsecret caches the Locked property of its proxies; make sure the service reports the change.
    if (defaultCollectionLocked())
        qFatal("keyring: the default collection stays locked");
}

bool defaultCollectionLocked()
{
    SecretService* secretService = service();
    SecretCollection* collection = defaultCollection(secretService);
    // The collection object is fetched fresh on each call, over a new connection.
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    g_object_unref(secretService);
    return locked;
}

} // namespace keyring
