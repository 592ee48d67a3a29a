#include "storage/SecretServiceKeyStore.h"

#include "storage/PrivateVaultError.h"
#include "storage/VaultKeySchema.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

const SecretSchema* vaultKeySchema()
{
    static const SecretSchema schema = {
        "org.quorvel.Quorvel.VaultKey",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

VaultKeyStore::~VaultKeyStore() = default;

namespace {

struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree
{
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref
{
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Cancels one libsecret call when it takes longer than its time-out. libsecret's synchronous calls
// run their own main loop, so the cancellation has to come from another thread; GCancellable is
// thread-safe.
class Deadline
{
public:
    explicit Deadline(std::chrono::milliseconds timeout) : m_cancellable(g_cancellable_new())
    {
        m_watch = std::thread([this, timeout] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, timeout, [this] { return m_finished; })) {
                m_expired = true;
                g_cancellable_cancel(m_cancellable.get());
            }
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_watch.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable.get(); }

    // Throws the keychain failure for `error` (which it frees): a cancellation by this deadline is
    // the time-out status, anything else the error's own code.
    [[noreturn]] void fail(GError* error)
    {
        bool expired;
        {
            std::lock_guard lock(m_mutex);
            expired = m_expired;
        }
        const bool timedOut = expired && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        const qint32 status = timedOut ? keychainTimedOut : error ? error->code : 0;
        if (error)
            g_error_free(error);
        throw Failure<PrivateVaultError>(PrivateVaultError::keychain, status);
    }

private:
    GObjectPtr<GCancellable> m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_expired = false;
    std::thread m_watch;
};

[[noreturn]] void failLocked()
{
    throw Failure<PrivateVaultError>(PrivateVaultError::keychain, keychainLocked);
}

GObjectPtr<SecretService> connect(std::chrono::milliseconds timeout)
{
    Deadline deadline(timeout);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    if (!service)
        deadline.fail(error);
    return GObjectPtr<SecretService>(service);
}

std::unique_ptr<GHashTable, HashTableUnref> attributesFor(const QString& service, const QString& account)
{
    return std::unique_ptr<GHashTable, HashTableUnref>(secret_attributes_build(
        vaultKeySchema(), "service", service.toUtf8().constData(), "account", account.toUtf8().constData(),
        nullptr));
}

// Offers `object` (a locked item or collection) to the desktop's unlock prompt; true when it is
// unlocked afterwards.
bool unlock(SecretService* service, gpointer object, std::chrono::milliseconds timeout)
{
    Deadline deadline(timeout);
    GList objects{object, nullptr, nullptr};
    GList* unlocked = nullptr;
    GError* error = nullptr;
    secret_service_unlock_sync(service, &objects, deadline.cancellable(), &unlocked, &error);
    if (error)
        deadline.fail(error);
    const bool done = g_list_length(unlocked) > 0;
    g_list_free_full(unlocked, g_object_unref);
    return done;
}

} // namespace

SecretServiceKeyStore::SecretServiceKeyStore() = default;

SecretServiceKeyStore::SecretServiceKeyStore(Options options) : m_options(options) {}

std::optional<QByteArray> SecretServiceKeyStore::find(const QString& service, const QString& account)
{
    const auto secretService = connect(m_options.callTimeout);
    const auto attributes = attributesFor(service, account);

    // A plain look-up skips locked items and reports nothing, exactly as for a missing item. Asking
    // for all items, locked ones included, and checking their state tells the two apart.
    std::unique_ptr<GList, ItemListFree> items;
    {
        Deadline deadline(m_options.callTimeout);
        GError* error = nullptr;
        items.reset(secret_service_search_sync(secretService.get(), vaultKeySchema(), attributes.get(),
                                               SECRET_SEARCH_ALL, deadline.cancellable(), &error));
        if (error)
            deadline.fail(error);
    }
    if (!items)
        return std::nullopt;

    // Several items can match when other programs wrote some; like a look-up limited to one match,
    // the first readable one is the key.
    SecretItem* item = nullptr;
    for (GList* entry = items.get(); entry && !item; entry = entry->next) {
        if (!secret_item_get_locked(SECRET_ITEM(entry->data)))
            item = SECRET_ITEM(entry->data);
    }
    if (!item) {
        item = SECRET_ITEM(items->data);
        if (!m_options.allowPrompt || !unlock(secretService.get(), item, m_options.promptTimeout))
            failLocked();
    }

    {
        Deadline deadline(m_options.callTimeout);
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, deadline.cancellable(), &error))
            deadline.fail(error);
    }
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value)
        failLocked(); // the item was locked again in between
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return QByteArray(bytes, qsizetype(length));
}

VaultKeyStore::AddResult SecretServiceKeyStore::add(const QString& service, const QString& account,
                                                    const QByteArray& secret)
{
    const auto secretService = connect(m_options.callTimeout);
    const auto attributes = attributesFor(service, account);

    // Storing into a locked collection would make libsecret raise the unlock prompt on its own;
    // whether a prompt may appear is decided here instead.
    GObjectPtr<SecretCollection> collection;
    {
        Deadline deadline(m_options.callTimeout);
        GError* error = nullptr;
        collection.reset(secret_collection_for_alias_sync(secretService.get(), SECRET_COLLECTION_DEFAULT,
                                                          SECRET_COLLECTION_NONE, deadline.cancellable(),
                                                          &error));
        if (error)
            deadline.fail(error);
    }
    // Without a default collection, libsecret would ask the user to create one.
    if (!collection && !m_options.allowPrompt)
        throw Failure<PrivateVaultError>(PrivateVaultError::keychain, keychainNoCollection);
    if (collection && secret_collection_get_locked(collection.get())) {
        if (!m_options.allowPrompt || !unlock(secretService.get(), collection.get(), m_options.promptTimeout))
            failLocked();
    }
    const gchar* target = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()))
                                     : SECRET_COLLECTION_DEFAULT;

    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.constData(), secret.size(), "application/octet-stream"));
    // The Secret Service requires a label; the service name says what the item is for.
    const QByteArray label = service.toUtf8();
    Deadline deadline(m_options.callTimeout);
    GError* error = nullptr;
    if (!secret_service_store_sync(secretService.get(), vaultKeySchema(), attributes.get(), target,
                                   label.constData(), value.get(), deadline.cancellable(), &error))
        deadline.fail(error);
    return AddResult::added;
}
