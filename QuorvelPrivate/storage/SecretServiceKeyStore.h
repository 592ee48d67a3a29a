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
// The calls are synchronous (libsecret runs them on a private main context) and may be made from the
// main thread.

#include "storage/VaultKeyStore.h"

#include <chrono>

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

    std::optional<QByteArray> find(const QString& service, const QString& account) override;
    AddResult add(const QString& service, const QString& account, const QByteArray& secret) override;

private:
    Options m_options;
};
