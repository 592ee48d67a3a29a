#pragma once

// The state document on disk: one file, "mail.vault", sealed with AES-256-GCM (see VaultBox.h) under
// a random 256-bit key that lives in the user's Secret Service as the item with service
// "org.quorvel.Quorvel.private.vault" and account "device". The file holds no key material.
//
// The vault is a value that holds only its directory; every `load` and `save` goes to the credential
// store and the disk. It stores any type T with `QByteArray T::toJson() const` and
// `static T T::fromJson(const QByteArray&)` (the system stores exactly one, PrivateState).
//
// Failures:
//   - Failure<PrivateVaultError>: `keychain` (with a status, see PrivateVaultError.h), `missingKey`
//     (the key is needed, missing, and may not be created), `invalidVault` (the key item does not hold
//     exactly 32 bytes, or the file cannot be read, unsealed or decoded);
//   - PlatformError(file) when creating the directory or writing the file fails;
//   - whatever the type's `toJson` throws when encoding fails.
// A failed `load` changes nothing. A failed `save` leaves the previous file in place: the file is
// written last, after the key, the encoding and the seal succeeded, and it is replaced durably
// (DurableFile.h); a save succeeds only once the new file is known to be on the disk, and if that
// never becomes known the previous file is put back before the failure is reported, so the next
// `load` agrees with what the caller was told. The key item, once created, is never deleted or
// replaced, and neither is the file.
//
// Calls are synchronous, for the main thread. The vault has no lock of its own; the one race it
// handles is the creation of the key by two writers at once (KeyCreationLock.h).

#include "storage/FileSystem.h"
#include "storage/PrivateVaultError.h"
#include "storage/VaultKeyStore.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PrivateVault
{
public:
    struct Options
    {
        // Empty: defaultDirectory().
        QString directory;
        // Null: the Secret Service with the product's time-outs and unlock prompt.
        std::shared_ptr<VaultKeyStore> keyStore;
        // Null: the real disk.
        std::shared_ptr<FileSystem> fileSystem;
        // Empty: KeyCreationLock::defaultPath(service()).
        QString creationLockPath;
        std::chrono::milliseconds creationLockTimeout{15'000};
    };

    static QString fileName() { return QStringLiteral("mail.vault"); }
    static QString folderName() { return QStringLiteral("Quorvel Private"); }
    // The application's reverse-DNS identifier followed by ".private.vault".
    static QString service() { return QStringLiteral("org.quorvel.Quorvel.private.vault"); }
    static QString account() { return QStringLiteral("device"); }
    static constexpr int keyLength = 32;

    // The user's data directory (DataDirectory.h) followed by "Quorvel Private".
    static QString defaultDirectory();

    // No file system access.
    PrivateVault();
    explicit PrivateVault(const QString& directory); // empty: the default directory
    explicit PrivateVault(Options options);

    const QString& directory() const { return m_directory; }
    QString filePath() const;

    // The stored value, or nothing when no vault file exists (the credential store is then not
    // touched and no key is made).
    template <typename T> std::optional<T> load() const
    {
        std::optional<QByteArray> json = loadJson();
        if (!json)
            return std::nullopt;
        // The text holds the device's private keys: it is wiped once it has been read.
        const WipedOnExit wipe{*json};
        try {
            return T::fromJson(*json);
        } catch (const PlatformError&) {
            throw Failure<PrivateVaultError>(PrivateVaultError::invalidVault);
        } catch (const QuorvelFailure&) {
            throw Failure<PrivateVaultError>(PrivateVaultError::invalidVault);
        }
    }

    // Writes the whole value. A new key is made only together with a new vault file: if the file
    // exists and its key is gone, this fails with `missingKey` and the file stays as it was.
    template <typename T> void save(const T& value) const
    {
        saveJson([&value] { return value.toJson(); });
    }

    // The 32-byte vault key. When none exists: `missingKey` unless `create`, in which case a new key
    // is drawn and stored (or the key that another writer stored meanwhile is returned).
    QByteArray keychainKey(bool create) const;

    // Removes the temporary copies of the vault file that a writer killed in the middle of a save left
    // in the directory (".mail.vault." and six letters or digits, last changed before `lockedAt`), and
    // logs how many on "quorvel.vault". Nothing else in the directory is touched. Only for the holder
    // of the directory's lock, taken at `lockedAt`: no other writer can own such a file then. Returns
    // the number removed. Never throws: a directory that cannot be listed is logged as a warning.
    int removeStaleTemporaries(std::chrono::system_clock::time_point lockedAt) const;

    // The untyped steps of `load` and `save`: the JSON text inside the vault.
    std::optional<QByteArray> loadJson() const;
    void saveJson(const std::function<QByteArray()>& encode) const;

private:
    struct WipedOnExit
    {
        QByteArray& bytes;
        ~WipedOnExit();
    };

    QString m_directory;
    std::shared_ptr<VaultKeyStore> m_keys;
    std::shared_ptr<FileSystem> m_files;
    QString m_creationLockPath;
    std::chrono::milliseconds m_creationLockTimeout;
};
