#pragma once

// The state document on disk: one file, "mail.vault", sealed with AES-256-GCM (see VaultBox.h) under
// a random 256-bit key that lives in the user's Secret Service as the item with service
// "org.quorvel.Quorvel.private.vault" and account "device". The file holds no key material.
//
// The vault is a value that holds its directory and the memory of its last save; every `load` and
// `save` goes to the credential store and the disk. The kept memory holds the last sealed box (never
// plaintext between saves) and is where the next save writes its text: a document of tens of
// megabytes written into fresh memory pays a page fault per page, which costs as much as sealing it.
// Copies of a vault share it. It stores any type T with `QByteArray T::toJson() const` and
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
// replaced, and neither is the file, with one exception: recovery and restoring from a move file
// store a key that has just been shown to open the vault file (see `recover` and `restore`).
//
// Calls are synchronous; the store makes them on its commit worker. The vault has no lock of its own
// for the disk; the one race it handles is the creation of the key by two writers at once
// (KeyCreationLock.h). Saves through copies of one vault on several threads are safe: one of them
// uses the kept memory, the others fresh memory.

#include "storage/FileSystem.h"
#include "storage/PrivateVaultError.h"
#include "storage/RecoveryFile.h"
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
        if constexpr (requires { value.toJson(QByteArray()); })
            saveJson([&value](QByteArray buffer) { return value.toJson(std::move(buffer)); });
        else
            saveJson([&value](QByteArray) { return value.toJson(); });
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

    // Recovery and moving (RecoveryFile.h; these are defined in RecoveryFile.cpp). The recovery file is
    // "mail.recovery" beside the vault file, owner-only, replaced durably like the vault file.
    static QString recoveryFileName() { return QStringLiteral("mail.recovery"); }
    QString recoveryFilePath() const;
    bool hasRecoveryFile() const;

    // Wraps the vault key under `code` and replaces the recovery file: afterwards only `code` opens
    // it, and a failure leaves the previous file (and code) in place. Fails like `keychainKey(false)`,
    // or with PlatformError(file).
    void writeRecoveryFile(const RecoveryCode& code, ScryptCost cost = recoveryfile::defaultCost) const;

    // Unwraps the key in the recovery file with `code`, opens the vault file with it and decodes the
    // value; only then stores the key in the credential store as the vault's key item (replacing an
    // item that held another key) and returns the value. Fails with Failure<RecoveryError>
    // (noRecoveryFile, the file's own cases, wrongCode, vaultMismatch) before anything is changed, or
    // like `keychainKey` when storing the key fails.
    template <typename T> T recover(const RecoveryCode& code) const
    {
        std::optional<T> value;
        recoverJson(code, [&value](const QByteArray& json) { value = T::fromJson(json); });
        return std::move(*value);
    }

    // The move file (RecoveryFile.h): the recovery file and the vault file as they are on the disk.
    // Failure<RecoveryError>{noRecoveryFile} without a recovery file; PlatformError(file) otherwise.
    QByteArray moveFile() const;

    // Installs the vault of a move file on a computer that has none: checks the file, opens the key
    // with `code` and the vault with the key, decodes the value, then writes the recovery file and the
    // vault file and stores the key as a new key item. Fails with Failure<RecoveryError> (the move
    // file's cases, wrongCode, vaultMismatch, and vaultExists when a vault file exists and
    // `replaceExisting` is false) before anything is written. The caller allows replacing only a
    // vault it has read and found never enrolled. Should the key
    // not be stored after the files were written, the next start finds a vault without its key and
    // offers recovery with the same code.
    template <typename T>
    T restore(const QByteArray& moveFile, const RecoveryCode& code, bool replaceExisting = false) const
    {
        std::optional<T> value;
        restoreJson(moveFile, code, replaceExisting,
                    [&value](const QByteArray& json) { value = T::fromJson(json); });
        return std::move(*value);
    }

    void recoverJson(const RecoveryCode& code, const std::function<void(const QByteArray&)>& decode) const;
    void restoreJson(const QByteArray& moveFile, const RecoveryCode& code, bool replaceExisting,
                     const std::function<void(const QByteArray&)>& decode) const;

    // The untyped steps of `load` and `save`: the JSON text inside the vault. `encode` returns the
    // text, written into the memory of the buffer it is given where it can (JsonWriter(QByteArray, …)).
    std::optional<QByteArray> loadJson() const;
    void saveJson(const std::function<QByteArray(QByteArray)>& encode) const;

private:
    struct WipedOnExit
    {
        QByteArray& bytes;
        ~WipedOnExit();
    };

    // Stores a key proven to open the vault as the key item (RecoveryFile.cpp).
    void storeRecoveredKey(const QByteArray& key) const;
    // Opens the sealed vault `box` with a recovered key and decodes it; any failure on the way means
    // that the key is not this vault's (RecoveryFile.cpp). The plaintext is wiped whatever happens.
    static void decodeRecovered(const QByteArray& key, QByteArray box,
                                const std::function<void(const QByteArray&)>& decode);

    struct SaveBuffer;

    QString m_directory;
    std::shared_ptr<SaveBuffer> m_saveBuffer;
    std::shared_ptr<VaultKeyStore> m_keys;
    std::shared_ptr<FileSystem> m_files;
    QString m_creationLockPath;
    std::chrono::milliseconds m_creationLockTimeout;
};
