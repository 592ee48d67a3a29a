#pragma once

// The vault key on the freedesktop Secret Service (gnome-keyring, KWallet and others), via libsecret.
//
// Items carry the schema "org.quorvel.Quorvel.VaultKey" with the attributes `service` and `account`;
// the secret is the raw key bytes (content type application/octet-stream). New items go to the
// default collection. The Secret Service has no duplicate status of its own (a second item with equal
// attributes replaces the first), so `add` never reports `duplicate`; PrivateVault serialises
// creation with KeyCreationLock instead.
//
// A locked collection hides nothing from this class: the look-up includes locked items and checks
// their state, so a locked keyring is a `keychain` failure with status `keychainLocked`, never a
// missing item (which would lead to a second key). When prompts are allowed, a locked item or
// collection is first offered to the desktop's own unlock prompt, and a missing default collection is
// created through the desktop's prompt; otherwise both fail without asking anyone.
//
// Every call is bounded: a call that the Secret Service does not answer within `callTimeout` (an
// unlock prompt: `promptTimeout`) is cancelled and fails with status `keychainTimedOut`.
//
// One look-up per save: the object keeps its own connection to the Secret Service, with an open
// session, and the item that the last `find` read. A later `find` for the same service and account
// asks that item for its secret and nothing else (one D-Bus round trip). When that fails in any way
// other than a time-out (the item was deleted, it or its collection is locked, the service was
// restarted), the kept connection and item are dropped and the full look-up above runs once, so a
// deleted, locked or replaced item is reported on the next `find` exactly as without the shortcut.
// Only the item's D-Bus object is kept, never the key: the secret is read anew every time.
//
// The calls are synchronous (libsecret runs each one on a private main context of the calling
// thread) and may be made from any thread; calls from two threads at once are serialised.

#include "storage/VaultKeyStore.h"

#include <chrono>
#include <memory>
#include <mutex>

class SecretServiceKeyStore final : public VaultKeyStore
{
public:
    struct Options
    {
        std::chrono::milliseconds callTimeout{15'000};
        std::chrono::milliseconds promptTimeout{120'000};
        // Tests set this to false: no prompt may ever appear there.
        bool allowPrompt = true;
    };

    SecretServiceKeyStore();
    explicit SecretServiceKeyStore(Options options);
    ~SecretServiceKeyStore() override;
    SecretServiceKeyStore(const SecretServiceKeyStore&) = delete;
    SecretServiceKeyStore& operator=(const SecretServiceKeyStore&) = delete;

    std::optional<QByteArray> find(const QString& service, const QString& account) override;
    AddResult add(const QString& service, const QString& account, const QByteArray& secret) override;

private:
    struct Kept; // the libsecret objects kept between calls

    std::optional<QByteArray> search(const QString& service, const QString& account);

    Options m_options;
    std::mutex m_mutex;
    std::unique_ptr<Kept> m_kept;
};
