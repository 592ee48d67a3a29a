// The Secret Service key store as one vault uses it, one object for the life of the store: whatever
// happens to the key item between two look-ups, the second look-up reports it exactly as a first
// look-up by a new object would, and a look-up works from a thread other than the one that made the
// object.

#include "Keyring.h"

#include "crypto/Primitives.h"
#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"

#include <QTest>

#include <thread>

namespace {

using namespace std::chrono_literals;

SecretServiceKeyStore::Options testKeychain()
{
    // No prompt may ever appear in a test; an unanswered call fails fast.
    return {.callTimeout = 5s, .promptTimeout = 5s, .allowPrompt = false};
}

// What a look-up gave: the secret, nothing, or the status of a keychain failure.
struct Outcome
{
    std::optional<QByteArray> secret;
    std::optional<qint32> failure;
};

Outcome lookUp(SecretServiceKeyStore& keys)
{
    try {
        return {keys.find(PrivateVault::service(), PrivateVault::account()), std::nullopt};
    } catch (const Failure<PrivateVaultError>& failure) {
        if (failure.error != PrivateVaultError::keychain)
            qFatal("a look-up failed with another error than keychain");
        return {std::nullopt, failure.status};
    }
}

enum class Change { none, deleted, replacedSecret, deletedAndStoredAgain, locked };

} // namespace

class KeyStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { keyring::removeVaultItems(); }

    void cleanup()
    {
        if (keyring::defaultCollectionLocked())
            keyring::unlockDefaultCollection();
        keyring::removeVaultItems();
    }

    // The object that read the item once sees the next change of it on its next look-up.
    void nextLookUpSeesWhatHappenedToTheItem_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("unchanged item is read again") << int(Change::none);
        QTest::newRow("deleted item is missing") << int(Change::deleted);
        QTest::newRow("replaced secret is the new one") << int(Change::replacedSecret);
        QTest::newRow("item made anew is found") << int(Change::deletedAndStoredAgain);
        QTest::newRow("locked keyring fails as locked") << int(Change::locked);
    }

    void nextLookUpSeesWhatHappenedToTheItem()
    {
        QFETCH(int, change);
        const QByteArray first = randomBytes(32);
        const QByteArray second = randomBytes(32);
        keyring::storeVaultItem(first);
        SecretServiceKeyStore keys(testKeychain());
        QCOMPARE(lookUp(keys).secret, first);
        QCOMPARE(lookUp(keys).secret, first);

        std::optional<QByteArray> expected = first;
        switch (Change(change)) {
        case Change::none:
            break;
        case Change::deleted:
            keyring::removeVaultItems();
            expected.reset();
            break;
        case Change::replacedSecret:
            keyring::storeVaultItem(second);
            expected = second;
            break;
        case Change::deletedAndStoredAgain:
            keyring::removeVaultItems();
            keyring::storeVaultItem(second);
            expected = second;
            break;
        case Change::locked: {
            const keyring::LockedCollection locked;
            const Outcome outcome = lookUp(keys);
            QVERIFY(!outcome.secret);
            QCOMPARE(outcome.failure, std::optional<qint32>(keychainLocked));
            // Still locked: the failure is not a missing item the second time either.
            QCOMPARE(lookUp(keys).failure, std::optional<qint32>(keychainLocked));
            break;
        }
        }
        const Outcome outcome = lookUp(keys);
        QCOMPARE(outcome.failure, std::nullopt);
        QCOMPARE(outcome.secret, expected);
        QCOMPARE(lookUp(keys).secret, expected); // and the look-up after that agrees
        QCOMPARE(keyring::vaultItemCount(), expected ? 1 : 0);
    }

    // An item stored through the object replaces what the object had read.
    void addedItemIsFoundByTheSameObject()
    {
        SecretServiceKeyStore keys(testKeychain());
        QCOMPARE(lookUp(keys).secret, std::nullopt);
        const QByteArray key = randomBytes(32);
        QCOMPARE(keys.add(PrivateVault::service(), PrivateVault::account(), key),
                 VaultKeyStore::AddResult::added);
        QCOMPARE(lookUp(keys).secret, key);
        const QByteArray other = randomBytes(32);
        keys.add(PrivateVault::service(), PrivateVault::account(), other);
        QCOMPARE(lookUp(keys).secret, other);
    }

    // The object is made on one thread and used on another, as a store's writer thread uses the
    // vault, and back.
    void lookUpFromAWriterThread()
    {
        const QByteArray key = randomBytes(32);
        keyring::storeVaultItem(key);
        SecretServiceKeyStore keys(testKeychain());
        QCOMPARE(lookUp(keys).secret, key);

        Outcome onWriter, lockedOnWriter;
        std::thread([&] { onWriter = lookUp(keys); }).join();
        QCOMPARE(onWriter.secret, key);
        {
            const keyring::LockedCollection locked;
            std::thread([&] { lockedOnWriter = lookUp(keys); }).join();
        }
        QCOMPARE(lockedOnWriter.failure, std::optional<qint32>(keychainLocked));
        std::thread([&] { onWriter = lookUp(keys); }).join();
        QCOMPARE(onWriter.secret, key);
        QCOMPARE(lookUp(keys).secret, key);
    }
};

QTEST_GUILESS_MAIN(KeyStoreTest)
#include "tst_keystore.moc"
