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
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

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

// A connection of this object's own, not libsecret's shared one, so that dropping it after a failure
// (a restarted service invalidates the session) touches no other user of libsecret in the process.
GObjectPtr<SecretService> connect(std::chrono::milliseconds timeout)
{
    Deadline deadline(timeout);
    GError* error = nullptr;
    SecretService* service = secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    if (!service)
        deadline.fail(error);
    return GObjectPtr<SecretService>(service);
}

// One asynchronous libsecret call run to its end on a main context of its own, pushed as this thread's
// default for the call (which is what libsecret's synchronous calls do, so it works on any thread),
// with the time-out as a source of that context. Unlike Deadline, no second thread is started, woken
// or joined: on the path that runs for every save, that would cost more than the call.
class BoundedCall
{
public:
    explicit BoundedCall(std::chrono::milliseconds timeout)
        : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()),
          m_timer(g_timeout_source_new(guint(timeout.count())))
    {
        g_main_context_push_thread_default(m_context);
        g_source_set_callback(m_timer, &BoundedCall::expire, this, nullptr);
        g_source_attach(m_timer, m_context);
    }
    ~BoundedCall()
    {
        g_source_destroy(m_timer);
        g_source_unref(m_timer);
        if (m_result)
            g_object_unref(m_result);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return m_cancellable.get(); }
    static void finished(GObject*, GAsyncResult* result, gpointer call)
    {
        static_cast<BoundedCall*>(call)->m_result = G_ASYNC_RESULT(g_object_ref(result));
    }
    // Runs the context until the call has finished (a cancelled call finishes too) and returns its
    // result for the call's `_finish` function.
    GAsyncResult* wait()
    {
        while (!m_result)
            g_main_context_iteration(m_context, TRUE);
        return m_result;
    }
    bool timedOut(const GError* error) const
    {
        return m_expired && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    }

private:
    static gboolean expire(gpointer call)
    {
        auto* self = static_cast<BoundedCall*>(call);
        self->m_expired = true;
        g_cancellable_cancel(self->m_cancellable.get());
        return G_SOURCE_REMOVE;
    }

    GMainContext* m_context;
    GObjectPtr<GCancellable> m_cancellable;
    GSource* m_timer;
    GAsyncResult* m_result = nullptr;
    bool m_expired = false;
};

// The secret that `item` holds now, read with its one GetSecret call. Nothing when it cannot be read
// that way for any reason but a time-out (which fails): the caller then looks the item up afresh.
std::optional<QByteArray> readSecret(SecretItem* item, std::chrono::milliseconds timeout)
{
    {
        BoundedCall call(timeout);
        secret_item_load_secret(item, call.cancellable(), &BoundedCall::finished, &call);
        GError* error = nullptr;
        if (!secret_item_load_secret_finish(item, call.wait(), &error)) {
            const bool timedOut = call.timedOut(error);
            g_clear_error(&error);
            if (timedOut)
                throw Failure<PrivateVaultError>(PrivateVaultError::keychain, keychainTimedOut);
            return std::nullopt;
        }
    }
    // libsecret holds the value in its own locked memory and wipes it when the last reference goes;
    // the only other copy is the caller's.
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return QByteArray(bytes, qsizetype(length));
}

std::unique_ptr<GHashTable, HashTableUnref> attributesFor(const QString& service, const QString& account)
{
    return std::unique_ptr<GHashTable, HashTableUnref>(
        secret_attributes_build(vaultKeySchema(), "service", service.toUtf8().constData(), "account",
                                account.toUtf8().constData(), nullptr));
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

struct SecretServiceKeyStore::Kept
{
    GObjectPtr<SecretService> service; // with its session open
    // The item the last look-up read, and the service and account it was found for.
    GObjectPtr<SecretItem> item;
    QString itemService;
    QString itemAccount;
};

SecretServiceKeyStore::SecretServiceKeyStore() : SecretServiceKeyStore(Options{}) {}

SecretServiceKeyStore::SecretServiceKeyStore(Options options) : m_options(options) {}

SecretServiceKeyStore::~SecretServiceKeyStore() = default;

std::optional<QByteArray> SecretServiceKeyStore::find(const QString& service, const QString& account)
{
    const std::lock_guard lock(m_mutex);
    try {
        if (m_kept && m_kept->item && m_kept->itemService == service && m_kept->itemAccount == account) {
            if (std::optional<QByteArray> secret = readSecret(m_kept->item.get(), m_options.callTimeout))
                return secret;
            // Deleted, locked, or the session is gone with a restarted service: start over, so that
            // the full look-up reports it as it would have without the kept item.
            m_kept.reset();
        }
        return search(service, account);
    } catch (...) {
        // Whatever failed may have been the connection itself; the next call makes a new one.
        m_kept.reset();
        throw;
    }
}

std::optional<QByteArray> SecretServiceKeyStore::search(const QString& service, const QString& account)
{
    if (!m_kept)
        m_kept = std::make_unique<Kept>(Kept{.service = connect(m_options.callTimeout)});
    m_kept->item.reset();
    SecretService* const secretService = m_kept->service.get();
    const auto attributes = attributesFor(service, account);

    // A plain look-up skips locked items and reports nothing, exactly as for a missing item. Asking
    // for all items, locked ones included, and checking their state tells the two apart.
    std::unique_ptr<GList, ItemListFree> items;
    {
        Deadline deadline(m_options.callTimeout);
        GError* error = nullptr;
        items.reset(secret_service_search_sync(secretService, vaultKeySchema(), attributes.get(),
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
        if (!m_options.allowPrompt || !unlock(secretService, item, m_options.promptTimeout))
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
    std::optional<QByteArray> secret(std::in_place, bytes, qsizetype(length));

    m_kept->item.reset(SECRET_ITEM(g_object_ref(item)));
    m_kept->itemService = service;
    m_kept->itemAccount = account;
    return secret;
}

VaultKeyStore::AddResult SecretServiceKeyStore::add(const QString& service, const QString& account,
                                                    const QByteArray& secret)
{
    const std::lock_guard lock(m_mutex);
    try {
        if (!m_kept)
            m_kept = std::make_unique<Kept>(Kept{.service = connect(m_options.callTimeout)});
        // The new item may replace the kept one or stand beside it; the next `find` looks it up.
        m_kept->item.reset();
        SecretService* const secretService = m_kept->service.get();
        const auto attributes = attributesFor(service, account);

        // Storing into a locked collection would make libsecret raise the unlock prompt on its own;
        // whether a prompt may appear is decided here instead.
        GObjectPtr<SecretCollection> collection;
        {
            Deadline deadline(m_options.callTimeout);
            GError* error = nullptr;
            collection.reset(secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, deadline.cancellable(),
                                                              &error));
            if (error)
                deadline.fail(error);
        }
        // Without a default collection, libsecret would ask the user to create one.
        if (!collection && !m_options.allowPrompt)
            throw Failure<PrivateVaultError>(PrivateVaultError::keychain, keychainNoCollection);
        if (collection && secret_collection_get_locked(collection.get())) {
            if (!m_options.allowPrompt || !unlock(secretService, collection.get(), m_options.promptTimeout))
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
        if (!secret_service_store_sync(secretService, vaultKeySchema(), attributes.get(), target,
                                       label.constData(), value.get(), deadline.cancellable(), &error))
            deadline.fail(error);
        return AddResult::added;
    } catch (...) {
        m_kept.reset();
        throw;
    }
}
