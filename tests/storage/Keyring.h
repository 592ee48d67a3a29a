#pragma once

// Direct access to the vault key item and the default collection of the test session's keyring, for
// setting up the cases the vault must handle (a missing item, a short item, a locked keyring).
// Every call fails the test (QFAIL-like abort via qFatal) if the Secret Service refuses it.

#include <QByteArray>

namespace keyring {

// Deletes every vault key item (locked or not).
void removeVaultItems();
// How many vault key items exist.
int vaultItemCount();
// Stores `secret` as the vault key item (replacing an existing one).
void storeVaultItem(const QByteArray& secret);

// Locks the default collection through the Secret Service's Lock method.
void lockDefaultCollection();
// Unlocks it again without a prompt, with the test session's keyring password.
void unlockDefaultCollection();
bool defaultCollectionLocked();

// Locks the default collection for the life of the guard.
struct LockedCollection
{
    LockedCollection() { lockDefaultCollection(); }
    ~LockedCollection() { unlockDefaultCollection(); }
    LockedCollection(const LockedCollection&) = delete;
    LockedCollection& operator=(const LockedCollection&) = delete;
};

} // namespace keyring
