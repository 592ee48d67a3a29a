#pragma once

// The credential store as the vault sees it: one secret per (service, account) pair for the current
// user, with a missing item and a duplicate item told apart. The vault reaches the store only through
// this seam; the product uses SecretServiceKeyStore, tests may put a store of their own in its place.
//
// Both calls throw Failure<PrivateVaultError>{keychain, status} when the store fails (see
// PrivateVaultError.h for the statuses), and nothing else.

#include <QByteArray>
#include <QString>

#include <optional>

class VaultKeyStore
{
public:
    enum class AddResult { added, duplicate };

    virtual ~VaultKeyStore();

    // The secret of the item, or nothing when no such item exists. An item that exists but cannot be
    // read (locked, for example) is a failure, never "nothing".
    virtual std::optional<QByteArray> find(const QString& service, const QString& account) = 0;

    // Adds a new item. `duplicate` when the store knows that one exists already and kept it.
    virtual AddResult add(const QString& service, const QString& account, const QByteArray& secret) = 0;
};
