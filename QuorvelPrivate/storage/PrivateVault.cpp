#include "storage/PrivateVault.h"

#include "crypto/Primitives.h"
#include "storage/DataDirectory.h"
#include "storage/DurableFile.h"
#include "storage/KeyCreationLock.h"
#include "storage/SecretServiceKeyStore.h"
#include "storage/VaultBox.h"
#include "storage/VaultLog.h"

#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcVault, "quorvel.vault", QtWarningMsg)

namespace {

[[noreturn]] void fail(PrivateVaultError error)
{
    throw Failure<PrivateVaultError>(error);
}

// Wipes the caller's copy of the key when it goes.
struct KeyCopy
{
    QByteArray bytes;
    ~KeyCopy()
    {
        if (!bytes.isEmpty() && bytes.isDetached())
            cleanse(bytes);
    }
};

QByteArray sealed(const QByteArray& key, QByteArray json)
{
    const qsizetype size = json.size();
    QByteArray box = vaultbox::seal(key, std::move(json));
    if (box.size() != size + vaultbox::minimumLength)
        fail(PrivateVaultError::invalidVault);
    return box;
}

} // namespace

struct PrivateVault::SaveBuffer
{
    std::mutex mutex;
    QByteArray bytes; // the box of the last save, or empty
};

PrivateVault::WipedOnExit::~WipedOnExit()
{
    if (bytes.isDetached())
        cleanse(bytes);
}

QString PrivateVault::defaultDirectory()
{
    return dataDirectory() + QLatin1Char('/') + folderName();
}

PrivateVault::PrivateVault() : PrivateVault(Options{}) {}

PrivateVault::PrivateVault(const QString& directory) : PrivateVault(Options{.directory = directory}) {}

PrivateVault::PrivateVault(Options options)
    : m_directory(options.directory.isEmpty() ? defaultDirectory() : options.directory),
      m_saveBuffer(std::make_shared<SaveBuffer>()),
      m_keys(options.keyStore ? std::move(options.keyStore) : std::make_shared<SecretServiceKeyStore>()),
      m_files(options.fileSystem ? std::move(options.fileSystem) : std::make_shared<FileSystem>()),
      m_creationLockPath(options.creationLockPath.isEmpty() ? KeyCreationLock::defaultPath(service())
                                                            : options.creationLockPath),
      m_creationLockTimeout(options.creationLockTimeout)
{}

QString PrivateVault::filePath() const
{
    return m_directory + QLatin1Char('/') + fileName();
}

QByteArray PrivateVault::keychainKey(bool create) const
{
    auto checked = [](const QByteArray& key) {
        if (key.size() != keyLength)
            fail(PrivateVaultError::invalidVault);
        return key;
    };

    if (const std::optional<QByteArray> key = m_keys->find(service(), account()))
        return checked(*key);
    if (!create)
        fail(PrivateVaultError::missingKey);

    // The Secret Service replaces an item with equal attributes instead of reporting a duplicate, so
    // another writer of this user may be between its own look-up and creation right now. Under the
    // per-user lock the look-up is repeated: whoever comes second finds the first one's key.
    const KeyCreationLock lock(m_creationLockPath, m_creationLockTimeout);
    if (const std::optional<QByteArray> key = m_keys->find(service(), account()))
        return checked(*key);

    KeyCopy key{randomBytes(keyLength)};
    if (m_keys->add(service(), account(), key.bytes) == VaultKeyStore::AddResult::duplicate)
        return keychainKey(false); // another writer's item won; ours is dropped
    return key.bytes;
}

std::optional<QByteArray> PrivateVault::loadJson() const
{
    const QString path = filePath();
    if (!m_files->exists(path))
        return std::nullopt;

    const KeyCopy key{keychainKey(false)};
    int error = 0;
    QByteArray box = m_files->readAll(path, error);
    if (error != 0)
        fail(PrivateVaultError::invalidVault);
    std::optional<QByteArray> json = vaultbox::open(key.bytes, std::move(box));
    if (!json)
        fail(PrivateVaultError::invalidVault);
    return json;
}

void PrivateVault::saveJson(const std::function<QByteArray(QByteArray)>& encode) const
{
    const QString path = filePath();
    const bool exists = m_files->exists(path);
    const KeyCopy key{keychainKey(!exists)};
    // The text goes into the memory of the last box. A save that finds it in use (another thread,
    // through a copy of this vault) writes into fresh memory instead of waiting.
    std::unique_lock kept(m_saveBuffer->mutex, std::try_to_lock);
    QByteArray box =
        sealed(key.bytes, encode(kept.owns_lock() ? std::exchange(m_saveBuffer->bytes, {}) : QByteArray()));
    durable::makeDirectories(*m_files, m_directory, 0700);
    // The file is owner-only from its creation on, so there is no moment at which the new content is
    // readable by others and no permission change left to fail after the rename.
    durable::replaceFile(*m_files, path, box, 0600);
    if (kept.owns_lock())
        m_saveBuffer->bytes = std::move(box);
}

int PrivateVault::removeStaleTemporaries(std::chrono::system_clock::time_point lockedAt) const
{
    int removed = 0;
    try {
        removed = durable::removeStaleTemporaries(*m_files, filePath(), lockedAt);
    } catch (const PlatformError& error) {
        // Leftovers cost space, not data: the start goes on, and the next one tries again.
        qCWarning(lcVault, "cannot look for leftover temporary copies of the vault: %s", error.what());
        return 0;
    }
    if (removed > 0)
        qCInfo(lcVault, "removed %d leftover temporary copies of the vault in %s", removed,
               qUtf8Printable(m_directory));
    return removed;
}
