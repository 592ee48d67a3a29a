// The encrypted vault against the test session's real gnome-keyring: where it keeps what, how each
// fault of the key item, the keyring and the file is reported, and that a failed write loses nothing.

#include "Keyring.h"
#include "Samples.h"

#include "crypto/Labels.h"
#include "crypto/Primitives.h"
#include "storage/KeyCreationLock.h"
#include "storage/PrivateState.h"
#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Every vault built by this file's helpers uses these options, so a keyring that would need user
// input fails within the five-second limits instead of blocking the run.
SecretServiceKeyStore::Options testKeychain()
{
    // No prompt may ever appear in a test; an unanswered call fails fast.
    return {.callTimeout = 5s, .promptTimeout = 5s, .allowPrompt = false};
}

// Gives the permission bits of a path for comparison with octal literals such as 0700. A path that
// cannot be stat'ed yields 0, so a missing directory or file never matches an expected mode.
mode_t permissions(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits
    // that st_mode also carries.
    return info.st_mode & 07777;
}

// An unreadable or missing file reads as an empty array, which then compares unequal to any saved
// vault.
QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the whole file with the given bytes; the damage tests use it to plant truncated,
// extended or resealed content in place of the vault file.
void overwrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs `call` and returns the vault error it raised (the test fails if it raised none).
template <typename Call> std::optional<Failure<PrivateVaultError>> vaultFailure(Call call)
{
    // Only Failure<PrivateVaultError> is caught here; any other exception type propagates out of
    // the helper.
    try {
        call();
    } catch (const Failure<PrivateVaultError>& failure) {
        return failure;
    }
    // The call returned normally, so there is no vault error to report.
    return std::nullopt;
}

// A disk that fails one chosen step of a write.
class FailingDisk final : public FileSystem
{
public:
    // Each value except none names the single file-system call that this disk makes fail; none
    // lets every call reach the real file system.
    enum class Step {
        none,
        createTemporary,
        firstWrite,
        laterWrite,
        sync,
        close,
        rename,
        makeDirectory,
        syncDirectory
    };
    Step failing = Step::none;
    // Counts every write call over the life of this disk, including writes of later saves; a
    // reused disk therefore never fails firstWrite a second time.
    int writes = 0;

    int createTemporary(const QString& directory, const QString& prefix, mode_t mode, QString& path) override
    {
        if (failing == Step::createTemporary)
            return -ENOSPC;
        // Failures are reported as negative errno values, and the other overrides follow the same
        // convention.
        return FileSystem::createTemporary(directory, prefix, mode, path);
    }
    ssize_t write(int fd, const char* data, size_t size) override
    {
        ++writes;
        // Only the very first write call fails, so the temporary file exists but holds nothing.
        if (failing == Step::firstWrite && writes == 1)
            return -ENOSPC;
        // Every call after the first fails, so with at most 7 bytes per call the temporary file
        // holds exactly 7 bytes when the save fails.
        if (failing == Step::laterWrite && writes > 1)
            return -ENOSPC;
        // Short writes, so that a failure can strike with part of the content written.
        return FileSystem::write(fd, data, std::min<size_t>(size, 7));
    }
    int sync(int fd) override { return failing == Step::sync ? -EIO : FileSystem::sync(fd); }
    // The real close runs first in every case, so a simulated failure still releases the
    // descriptor.
    int close(int fd) override
    {
        const int closed = FileSystem::close(fd);
        return failing == Step::close ? -EIO : closed;
    }
    int rename(const QString& from, const QString& to) override
    {
        return failing == Step::rename ? -EXDEV : FileSystem::rename(from, to);
    }
    int makeDirectory(const QString& path, mode_t mode) override
    {
        return failing == Step::makeDirectory ? -EACCES : FileSystem::makeDirectory(path, mode);
    }
    int syncDirectory(const QString& path) override
    {
        return failing == Step::syncDirectory ? -EIO : FileSystem::syncDirectory(path);
    }
};

// A credential store in memory whose item another writer creates between our look-up and our add,
// the way the reference keychain reports it: as a duplicate.
class RacedKeyStore final : public VaultKeyStore
{
public:
    std::optional<QByteArray> stored;
    QByteArray othersKey = randomBytes(32);

    std::optional<QByteArray> find(const QString&, const QString&) override { return stored; }
    // Ignores the key the vault offers: it stores the other writer's key and reports a duplicate,
    // so the vault has to look the item up again and use what it finds there.
    AddResult add(const QString&, const QString&, const QByteArray&) override
    {
        stored = othersKey;
        return AddResult::duplicate;
    }
};

} // namespace

// Every slot runs against the session keyring; init and cleanup keep the vault item count at zero
// between slots, so counts such as 1 after a save mean exactly one key was created.
class VaultTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_root;

    // Two levels that do not exist yet, so that a save has parents to create.
    QString directory() const { return m_root->path() + QStringLiteral("/data/Quorvel Private"); }
    QString file() const { return directory() + QStringLiteral("/mail.vault"); }

    // Each call builds a new vault with its own key store, so nothing cached in one instance can
    // make a later load succeed. An empty disk pointer is passed through unchanged.
    PrivateVault vault(std::shared_ptr<FileSystem> disk = {}, QString where = {}) const
    {
        return PrivateVault(PrivateVault::Options{
            .directory = where.isEmpty() ? directory() : where,
            .keyStore = std::make_shared<SecretServiceKeyStore>(testKeychain()),
            .fileSystem = std::move(disk),
        });
    }

    // The secret of the key item as it is stored, whatever its length.
    QByteArray storedKey() const
    {
        // A missing item reads as an empty array, so a size check of 0 or a mismatch with a saved
        // key also catches absence.
        return SecretServiceKeyStore(testKeychain())
            .find(PrivateVault::service(), PrivateVault::account())
            .value_or(QByteArray());
    }

    // The vault file written for `state` in the given directory.
    PrivateState saved(const PrivateState& state) const
    {
        // Returns the same state it was given, letting a test save and keep the expected document
        // in one statement.
        vault().save(state);
        return state;
    }

private Q_SLOTS:
    void init()
    {
        // Removes any key item left by an earlier run before this slot starts, so every test
        // begins without a key.
        keyring::removeVaultItems();
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
    }

    void cleanup()
    {
        // A test that fails while holding a locked collection would leave it locked for the rest
        // of the run; unlocking first lets the next slot start with a usable keyring.
        if (keyring::defaultCollectionLocked())
            keyring::unlockDefaultCollection();
        keyring::removeVaultItems();
    }

    void defaultPlaceIsInTheDataDirectory()
    {
        const PrivateVault vault;
        // The default directory is a fixed subdirectory of XDG_DATA_HOME, and an empty directory
        // string falls back to the same default.
        QCOMPARE(vault.directory(),
                 qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quorvel Private"));
        QCOMPARE(vault.filePath(), vault.directory() + QStringLiteral("/mail.vault"));
        QCOMPARE(PrivateVault::service(), QStringLiteral("org.quorvel.Quorvel.private.vault"));
        QCOMPARE(PrivateVault(QString()).directory(), vault.directory());
        QCOMPARE(PrivateVault(QStringLiteral("/elsewhere")).filePath(),
                 QStringLiteral("/elsewhere/mail.vault"));
    }

    // Loading when no file exists returns nothing and must neither create a key nor create the
    // directory chain.
    void loadWithoutFileTouchesNothing()
    {
        QCOMPARE(vault().load<PrivateState>(), std::nullopt);
        QCOMPARE(keyring::vaultItemCount(), 0);
        QVERIFY(!QFileInfo::exists(m_root->path() + QStringLiteral("/data")));
    }

    void firstSaveCreatesFolderFileAndKey()
    {
        const PrivateState state = saved(samples::full());

        // Both missing levels, the vault directory and its parent data directory, are created as
        // 0700, and the file itself as 0600.
        QCOMPARE(permissions(directory()), mode_t(0700));
        QCOMPARE(permissions(m_root->path() + QStringLiteral("/data")), mode_t(0700));
        QCOMPARE(permissions(file()), mode_t(0600));
        QCOMPARE(keyring::vaultItemCount(), 1);
        QCOMPARE(storedKey().size(), 32);
        // Only the vault file remains in the directory, so no temporary file from the write
        // survives a successful save.
        QCOMPARE(QDir(directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("mail.vault")});

        // The file is nonce | ciphertext | tag under the stored key, with the vault label as AAD.
        const QByteArray box = contents(file());
        const QByteArray json = state.toJson();
        // For example, a 500-byte JSON document gives a 528-byte file: 12 bytes of nonce and a
        // 16-byte tag around ciphertext of the same length as the plaintext.
        QCOMPARE(box.size(), 12 + json.size() + 16);
        // Exactly 21 bytes of the label are taken as associated data, and opening with the stored
        // key must give back the JSON byte for byte.
        QCOMPARE(aes256GcmOpen(storedKey(), box, QByteArray(PrivateCrypto::vaultLabel.data(), 21)), json);

        const std::optional<PrivateState> loaded = vault().load<PrivateState>();
        QVERIFY(loaded);
        QVERIFY(*loaded == state);
    }

    void existingDirectoryKeepsItsPermissions()
    {
        QVERIFY(QDir().mkpath(directory()));
        // The directory already exists with mode 0750 (owner rwx, group r-x) before the first
        // save.
        QVERIFY(QFile::setPermissions(directory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup));
        saved(PrivateState::create());
        // A save must not tighten a directory it did not create; only the file it writes gets
        // 0600.
        QCOMPARE(permissions(directory()), mode_t(0750));
        QCOMPARE(permissions(file()), mode_t(0600));
    }

    void everySaveUsesAFreshNonce()
    {
        const PrivateState state = saved(samples::full());
        const QByteArray first = contents(file());
        vault().save(state);
        const QByteArray second = contents(file());
        QCOMPARE(second.size(), first.size());
        // The first 12 bytes are the nonce, so a repeated save of the same state must still differ
        // in them.
        QVERIFY(first.left(12) != second.left(12));
        QVERIFY(first != second);
        QVERIFY(*vault().load<PrivateState>() == state);
        // Putting the older file back still loads, which shows the second save reused the same key
        // rather than rotating it.
        overwrite(file(), first);
        QVERIFY(*vault().load<PrivateState>() == state);
        QCOMPARE(keyring::vaultItemCount(), 1);
    }

    void missingKeyFailsLoadAndSaveAndKeepsTheFile()
    {
        saved(samples::full());
        const QByteArray before = contents(file());
        // The vault file stays on disk while its key item is gone.
        keyring::removeVaultItems();

        auto failure = vaultFailure([&] { vault().load<PrivateState>(); });
        QVERIFY(failure);
        QCOMPARE(failure->error, PrivateVaultError::missingKey);
        QCOMPARE(failure->description(),
                 QStringLiteral("Bu cihazdaki posta kasasının anahtarı Anahtar Zinciri’nde bulunamadı."));

        // A save with an existing file but no key is refused instead of creating a new key, which
        // would leave the existing file unreadable.
        failure = vaultFailure([&] { vault().save(PrivateState::create()); });
        QVERIFY(failure);
        QCOMPARE(failure->error, PrivateVaultError::missingKey);
        QCOMPARE(contents(file()), before);
        QCOMPARE(keyring::vaultItemCount(), 0); // no new key for an existing vault
    }

    void keyOfWrongLengthIsInvalidVault()
    {
        saved(samples::full());
        const QByteArray before = contents(file());
        // Replaces the item with a 16-byte secret while the file stays sealed under the old
        // 32-byte key.
        keyring::storeVaultItem(randomBytes(16));
        QCOMPARE(keyring::vaultItemCount(), 1);

        // Load and save must both reject the short key with the same error and text.
        for (const bool saving : {false, true}) {
            const auto failure = vaultFailure([&] {
                if (saving)
                    vault().save(PrivateState::create());
                else
                    vault().load<PrivateState>();
            });
            QVERIFY(failure);
            QCOMPARE(failure->error, PrivateVaultError::invalidVault);
            QCOMPARE(failure->description(), QStringLiteral("Bu cihazdaki posta kasası doğrulanamadı."));
        }
        QCOMPARE(contents(file()), before);
        QCOMPARE(storedKey().size(), 16); // the item was left as it was
    }

    // Each row's number selects one case in the switch of the test below.
    void damagedFileIsInvalidVault_data()
    {
        // An intact file is 12 + n + 16 bytes; rows 1 and 2 sit just below and exactly at the
        // 28-byte minimum of nonce and tag.
        QTest::addColumn<int>("damage");
        QTest::newRow("empty file") << 0;
        QTest::newRow("27 bytes") << 1;
        QTest::newRow("28 bytes") << 2;
        QTest::newRow("last byte cut off") << 3;
        QTest::newRow("a byte appended") << 4;
        QTest::newRow("sealed with another label") << 5;
        QTest::newRow("sealed under another key") << 6;
        QTest::newRow("a directory instead of the file") << 7;
    }

    void damagedFileIsInvalidVault()
    {
        QFETCH(int, damage);
        saved(samples::full());
        const QByteArray box = contents(file());
        const QByteArray json = samples::full().toJson();
        switch (damage) {
        case 0:
            overwrite(file(), {});
            break;
        case 1:
            overwrite(file(), box.left(27));
            break;
        case 2:
            // 28 bytes hold a nonce and a tag with no ciphertext, so the length alone cannot be
            // what rejects it.
            overwrite(file(), box.left(28));
            break;
        case 3:
            overwrite(file(), box.chopped(1));
            break;
        case 4:
            overwrite(file(), box + '\0');
            break;
        case 5:
            // Correct key, different associated data: authentication must fail on the label alone.
            overwrite(file(), aes256GcmSeal(storedKey(), json, QByteArrayLiteral("Quorvel local vault 2")));
            break;
        case 6:
            // Correct label, different key: authentication must fail on the key alone.
            overwrite(file(),
                      aes256GcmSeal(randomBytes(32), json, QByteArrayLiteral("Quorvel local vault 1")));
            break;
        case 7:
            // A directory at the file's path makes reading fail before any decryption, and that is
            // still reported as invalidVault.
            QVERIFY(QFile::remove(file()));
            QVERIFY(QDir().mkdir(file()));
            break;
        }
        const auto failure = vaultFailure([&] { vault().load<PrivateState>(); });
        QVERIFY(failure);
        QCOMPARE(failure->error, PrivateVaultError::invalidVault);
    }

    // Every single bit of the nonce, the ciphertext and the tag is covered by authentication.
    void anyFlippedBitIsInvalidVault()
    {
        // The smallest document keeps the loop short while every nonce and tag bit is still
        // flipped.
        PrivateState small = PrivateState::create();
        saved(small);
        const QByteArray box = contents(file());
        // One vault instance is reused for every load so that only the file changes between tries.
        const PrivateVault subject = vault();
        const QByteArray key = storedKey();
        int checked = 0;
        for (qsizetype byte = 0; byte < box.size(); ++byte) {
            // All bits of the nonce and the tag, one bit of every other ciphertext byte.
            const bool edge = byte < 12 || byte >= box.size() - 16;
            for (int bit = 0; bit < 8; ++bit) {
                // For a middle byte only bit byte % 8 is flipped: byte 12 tries bit 4, byte 13 bit
                // 5, and so on, so every bit position is still reached across the ciphertext.
                if (!edge && bit != byte % 8)
                    continue;
                QByteArray flipped = box;
                // Each try starts from the intact box, so exactly one bit differs from the saved
                // file.
                flipped[byte] = char(flipped[byte] ^ (1 << bit));
                overwrite(file(), flipped);
                const auto failure = vaultFailure([&] { subject.load<PrivateState>(); });
                QVERIFY2(failure && failure->error == PrivateVaultError::invalidVault,
                         qPrintable(QStringLiteral("byte %1 bit %2").arg(byte).arg(bit)));
                ++checked;
            }
        }
        // The nonce and the tag alone give 8 × 28 = 224 flips, so more than that proves some
        // ciphertext bytes were also tried.
        QVERIFY(checked > 8 * 28);
        Q_UNUSED(key);
    }

    void documentWithoutInboxIsInvalidVault()
    {
        saved(samples::full());
        QByteArray json = samples::full().toJson();
        const qsizetype at = json.indexOf("\"inbox\"");
        QVERIFY(at > 0);
        // The replacement has the same seven characters, so only the key name changes.
        json.replace(at, 7, "\"inbix\"");
        // The document is resealed correctly under the stored key, so authentication passes and
        // the rejection must come from the document itself lacking an inbox.
        overwrite(file(), aes256GcmSeal(storedKey(), json, QByteArrayLiteral("Quorvel local vault 1")));
        const auto failure = vaultFailure([&] { vault().load<PrivateState>(); });
        QVERIFY(failure);
        QCOMPARE(failure->error, PrivateVaultError::invalidVault);
    }

    void lockedKeyringFailsWithKeychainAndMakesNoSecondKey()
    {
        const PrivateState state = saved(samples::full());
        const QByteArray key = storedKey();
        const QByteArray before = contents(file());
        {
            // The collection stays locked until the end of this block; afterwards the earlier
            // state must load as before.
            const keyring::LockedCollection locked;
            for (const bool saving : {false, true}) {
                const auto failure = vaultFailure([&] {
                    if (saving)
                        vault().save(PrivateState::create());
                    else
                        vault().load<PrivateState>();
                });
                QVERIFY(failure);
                QCOMPARE(failure->error, PrivateVaultError::keychain);
                QCOMPARE(failure->status, keychainLocked);
                QCOMPARE(failure->description(),
                         QStringLiteral("Anahtar Zinciri açılamadı. Oturumunun kilidini kontrol et."));
                // The text shown to the user contains no digits, so no status code or number leaks
                // into it.
                QVERIFY(!failure->description().contains(QRegularExpression(QStringLiteral("\\d"))));
            }
            // A first vault elsewhere must not take the locked item for a missing one either.
            const auto failure =
                vaultFailure([&] { vault({}, m_root->path() + QStringLiteral("/other")).save(state); });
            QVERIFY(failure);
            QCOMPARE(failure->error, PrivateVaultError::keychain);
            QVERIFY(!QFileInfo::exists(m_root->path() + QStringLiteral("/other/mail.vault")));
        }
        // After unlocking, the original item, key, file and document are all unchanged.
        QCOMPARE(keyring::vaultItemCount(), 1);
        QCOMPARE(storedKey(), key);
        QCOMPARE(contents(file()), before);
        QVERIFY(*vault().load<PrivateState>() == state);
    }

    // Locked collection with no key item at all: the save fails with the locked status and writes
    // no file.
    void lockedKeyringWithoutKeyCreatesNothing()
    {
        const keyring::LockedCollection locked;
        const auto failure = vaultFailure([&] { vault().save(PrivateState::create()); });
        QVERIFY(failure);
        QCOMPARE(failure->error, PrivateVaultError::keychain);
        QCOMPARE(failure->status, keychainLocked);
        QVERIFY(!QFileInfo::exists(file()));
    }

    // Each row's value is converted back to FailingDisk::Step by the test below.
    void failedWriteKeepsThePreviousVault_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("no temporary file") << int(FailingDisk::Step::createTemporary);
        QTest::newRow("disk full at once") << int(FailingDisk::Step::firstWrite);
        QTest::newRow("disk full halfway") << int(FailingDisk::Step::laterWrite);
        QTest::newRow("sync fails") << int(FailingDisk::Step::sync);
        QTest::newRow("close fails") << int(FailingDisk::Step::close);
        QTest::newRow("rename fails") << int(FailingDisk::Step::rename);
        // The new file was in place already: it must not be what the next start reads.
        QTest::newRow("directory sync after the rename fails") << int(FailingDisk::Step::syncDirectory);
    }

    void failedWriteKeepsThePreviousVault()
    {
        QFETCH(int, step);
        // The new document has 40 more mails than the saved one, so its writes take many 7-byte
        // calls and a laterWrite failure strikes partway through.
        const PrivateState previous = saved(samples::grown(PrivateState::create(), 3));
        const QByteArray before = contents(file());

        auto disk = std::make_shared<FailingDisk>();
        disk->failing = FailingDisk::Step(step);
        const PrivateState next = samples::grown(previous, 40);
        // Disk faults surface as PlatformError, not as a vault error.
        QVERIFY_THROWS_EXCEPTION(PlatformError, vault(disk).save(next));

        // The file keeps its previous content and mode after every failing step, including a
        // failed directory sync that comes after the rename.
        QCOMPARE(contents(file()), before);
        QCOMPARE(permissions(file()), mode_t(0600));
        QVERIFY(*vault().load<PrivateState>() == previous);
        // Nothing is left behind.
        QCOMPARE(QDir(directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("mail.vault")});

        // The same disk, healthy again, writes the new document.
        disk->failing = FailingDisk::Step::none;
        // The same disk object, now passing every call through, must be able to complete the save.
        vault(disk).save(next);
        QVERIFY(*vault().load<PrivateState>() == next);
    }

    // A writer killed in the middle of a save leaves a full copy of the mailbox beside the vault. The
    // next start, holding the directory's lock, removes such copies, says so in the log without naming
    // anything inside them, and leaves everything else alone.
    void startUpRemovesLeftoverCopiesAndNothingElse()
    {
        const PrivateState state = saved(samples::grown(PrivateState::create(), 2));
        const QStringList leftovers{QStringLiteral(".mail.vault.Ab12Cd"),
                                    QStringLiteral(".mail.vault.000000")};
        for (const QString& name : leftovers)
            overwrite(directory() + QLatin1Char('/') + name, contents(file()));
        // A name that shares the prefix but is not a leftover copy, and a lock file, both of which
        // must survive.
        overwrite(directory() + QStringLiteral("/.mail.vault.notes"), "mine");
        overwrite(directory() + QStringLiteral("/.quorvel.lock"), {});
        // Taken after every file above was written, so all of them are older than the given
        // moment.
        const auto lockedAt = std::chrono::system_clock::now();

        // Enables the vault's info messages just for this call, so the removal message is actually
        // emitted and can be matched.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.vault.info=true"));
        // Matching only the count and the prefix ensures the message says how many copies were
        // removed; the slot fails if no such message arrives.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                            "^removed 2 leftover temporary copies of the vault in .*")));
        const int removed = vault().removeStaleTemporaries(lockedAt);
        QLoggingCategory::setFilterRules({});
        QCOMPARE(removed, 2);

        QStringList left =
            QDir(directory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Sorted, because the directory listing order is not compared.
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral(".mail.vault.notes"), QStringLiteral(".quorvel.lock"),
                                    QStringLiteral("mail.vault")}));
        QVERIFY(*vault().load<PrivateState>() == state);
    }

    void failedDirectoryCreationIsAFileError()
    {
        auto disk = std::make_shared<FailingDisk>();
        disk->failing = FailingDisk::Step::makeDirectory;
        // The directory cannot be created, so the save fails as a disk error and nothing appears
        // on disk.
        QVERIFY_THROWS_EXCEPTION(PlatformError, vault(disk).save(PrivateState::create()));
        QVERIFY(!QFileInfo::exists(directory()));
        // The key was made before the write, as it must be for a first save; the next save uses it.
        QCOMPARE(keyring::vaultItemCount(), 1);
        const QByteArray key = storedKey();
        // Saving again with a healthy disk must find and reuse the key made by the failed attempt,
        // not replace it.
        saved(PrivateState::create());
        QCOMPARE(storedKey(), key);
    }

    void secondDirectoryUsesTheSameKey()
    {
        const PrivateState first = saved(samples::full());
        const QString other = m_root->path() + QStringLiteral("/second");
        const PrivateState second = PrivateState::create();
        // A vault in another directory shares the single key item: the count stays 1 and both
        // documents load.
        vault({}, other).save(second);
        QCOMPARE(keyring::vaultItemCount(), 1);
        QVERIFY(*vault({}, other).load<PrivateState>() == second);
        QVERIFY(*vault().load<PrivateState>() == first);
    }

    void keyCreatedByAnotherWriterMeanwhileIsUsed()
    {
        auto keys = std::make_shared<RacedKeyStore>();
        // The vault is given the in-memory store above instead of the keyring.
        const PrivateVault raced(PrivateVault::Options{.directory = directory(), .keyStore = keys});
        const PrivateState state = PrivateState::create();
        raced.save(state);
        // The key that ended up stored is the other writer's, and the file must be sealed under
        // that key rather than the one this vault generated.
        QCOMPARE(keys->stored, keys->othersKey);
        QCOMPARE(aes256GcmOpen(keys->othersKey, contents(file()), QByteArrayLiteral("Quorvel local vault 1")),
                 state.toJson());
        QVERIFY(*raced.load<PrivateState>() == state);
    }

    void creationLockKeepsOutASecondHolder()
    {
        const QString path = m_root->path() + QStringLiteral("/locks/vault.lock");
        {
            // Holds the lock for the rest of this block; the lock file is created with mode 0600.
            const KeyCreationLock held(path, 1s);
            QCOMPARE(permissions(path), mode_t(0600));
            // A second holder on the same path waits 50 ms and then fails as a keychain timeout.
            const auto failure = vaultFailure([&] { KeyCreationLock(path, 50ms); });
            QVERIFY(failure);
            QCOMPARE(failure->error, PrivateVaultError::keychain);
            QCOMPARE(failure->status, keychainTimedOut);
        }
        // Once the first holder leaves scope the lock is free again, so the same short wait
        // succeeds.
        const KeyCreationLock again(path, 50ms);
        // The default lock path for the service lies under XDG_RUNTIME_DIR.
        QVERIFY(KeyCreationLock::defaultPath(PrivateVault::service())
                    .startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')));
    }
};

QTEST_GUILESS_MAIN(VaultTest)
#include "tst_vault.moc"
