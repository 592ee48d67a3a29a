// The recovery file and the move file against the test session's real gnome-keyring: a lost key item
// comes back with the code and only with it, a new code retires the old one, a damaged file is named
// for what is wrong with it, a write interrupted at any step leaves the old file or the new one, and
// a move file restores the same mailbox in another directory.

#include "Keyring.h"
#include "Samples.h"

#include "crypto/Primitives.h"
#include "storage/PrivateState.h"
#include "storage/PrivateVault.h"
#include "storage/RecoveryFile.h"
#include "storage/SecretServiceKeyStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

Q_DECLARE_METATYPE(RecoveryError)

namespace {

using namespace std::chrono_literals;

// Far below the product's work factor: the format and the checks are the same, the tests stay quick.
constexpr ScryptCost testCost{10, 8, 1};

SecretServiceKeyStore::Options testKeychain()
{
    return {.callTimeout = 5s, .promptTimeout = 5s, .allowPrompt = false};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void overwrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

template <typename Call> std::optional<RecoveryError> recoveryFailure(Call call)
{
    try {
        call();
    } catch (const Failure<RecoveryError>& failure) {
        return failure.error;
    }
    return std::nullopt;
}

RecoveryCode codeA()
{
    return RecoveryCode::fromRandom(QByteArray(28, 'a'));
}

RecoveryCode codeB()
{
    return RecoveryCode::fromRandom(QByteArray(28, 'b'));
}

// Stands for the process dying at one step of a write: just before the step, every file in the
// directory is copied to `snapshot` (what the disk holds if the process dies there), and the step then
// fails so that the write stops.
class CrashingDisk final : public FileSystem
{
public:
    enum class Step { createTemporary, write, sync, close, rename, syncDirectory };
    Step step;
    QString directory;
    QString snapshot;
    bool crashed = false;

    CrashingDisk(Step step, QString directory, QString snapshot)
        : step(step), directory(std::move(directory)), snapshot(std::move(snapshot))
    {}

    int createTemporary(const QString& directory, const QString& prefix, mode_t mode, QString& path) override
    {
        if (step == Step::createTemporary)
            return crash();
        return FileSystem::createTemporary(directory, prefix, mode, path);
    }
    ssize_t write(int fd, const char* data, size_t size) override
    {
        if (step == Step::write && !crashed) {
            FileSystem::write(fd, data, std::min<size_t>(size, 11)); // part of the content is out
            return crash();
        }
        return FileSystem::write(fd, data, size);
    }
    int sync(int fd) override { return step == Step::sync ? crash() : FileSystem::sync(fd); }
    int close(int fd) override
    {
        const int closed = FileSystem::close(fd);
        return step == Step::close && !crashed ? crash() : closed;
    }
    int rename(const QString& from, const QString& to) override
    {
        return step == Step::rename ? crash() : FileSystem::rename(from, to);
    }
    // The rename has happened: a crash now leaves the new file.
    int syncDirectory(const QString& path) override
    {
        return step == Step::syncDirectory && !crashed ? crash() : FileSystem::syncDirectory(path);
    }

private:
    int crash()
    {
        if (!crashed) {
            crashed = true;
            QDir().mkpath(snapshot);
            for (const QString& name : QDir(directory).entryList(QDir::Files | QDir::Hidden))
                QFile::copy(directory + QLatin1Char('/') + name, snapshot + QLatin1Char('/') + name);
        }
        return -EIO;
    }
};

} // namespace

class RecoveryFileTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_root;

    QString directory(const QString& name = QStringLiteral("one")) const
    {
        return m_root->path() + QLatin1Char('/') + name + QStringLiteral("/Quorvel Private");
    }

    PrivateVault vault(std::shared_ptr<FileSystem> disk = {},
                       const QString& name = QStringLiteral("one")) const
    {
        return PrivateVault(PrivateVault::Options{
            .directory = directory(name),
            .keyStore = std::make_shared<SecretServiceKeyStore>(testKeychain()),
            .fileSystem = std::move(disk),
        });
    }

    // An enrolled-looking vault with mail and a recovery file for `code`.
    PrivateState mailbox(const RecoveryCode& code) const
    {
        const PrivateState state = samples::grown(samples::full(), 12);
        vault().save(state);
        vault().writeRecoveryFile(code, testCost);
        return state;
    }

private Q_SLOTS:
    void init()
    {
        keyring::removeVaultItems();
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
    }

    void cleanup() { keyring::removeVaultItems(); }

    void wrappedKeyOpensOnlyWithItsCode()
    {
        const QByteArray key = randomBytes(32);
        const QByteArray file = recoveryfile::wrap(key, codeA(), testCost);
        QCOMPARE(file.size(), recoveryfile::length);
        QCOMPARE(recoveryfile::unwrap(file, codeA()), key);
        QCOMPARE(recoveryFailure([&] { recoveryfile::unwrap(file, codeB()); }), RecoveryError::wrongCode);
        QCOMPARE(recoveryfile::check(file), testCost);
    }

    // The file alone: no part of the key shows, and two files of one key and code share nothing but
    // the header's fixed part.
    void fileRevealsNothingOfTheKey()
    {
        const QByteArray key = randomBytes(32);
        const QByteArray first = recoveryfile::wrap(key, codeA(), testCost);
        const QByteArray second = recoveryfile::wrap(key, codeA(), testCost);
        QVERIFY(!first.contains(key.left(8)) && !first.contains(key.right(8)));
        QCOMPARE(first.left(12), second.left(12));
        for (int i = 12; i < recoveryfile::length; i += 4)
            QVERIFY2(first.mid(i, 4) != second.mid(i, 4), "salt, nonce and box must all be fresh");
        QVERIFY(!first.contains(codeA().symbols()));
    }

    void damagedFileIsNamed_data()
    {
        QTest::addColumn<int>("offset"); // the byte changed, or the length cut to, below
        QTest::addColumn<int>("value");  // -1: cut the file at `offset`
        QTest::addColumn<RecoveryError>("error");
        QTest::newRow("empty") << 0 << -1 << RecoveryError::unknownFormat;
        QTest::newRow("cut in the format") << 5 << -1 << RecoveryError::unknownFormat;
        QTest::newRow("cut after the header") << recoveryfile::headerLength << -1 << RecoveryError::truncated;
        QTest::newRow("last byte missing") << recoveryfile::length - 1 << -1 << RecoveryError::truncated;
        QTest::newRow("other format") << 0 << int('X') << RecoveryError::unknownFormat;
        QTest::newRow("next version") << 8 << 2 << RecoveryError::unsupportedVersion;
        QTest::newRow("version zero") << 8 << 0 << RecoveryError::unsupportedVersion;
        QTest::newRow("work factor lowered") << 9 << 11 << RecoveryError::wrongCode;
        QTest::newRow("work factor beyond the cap") << 9 << 40 << RecoveryError::unsupportedCost;
        QTest::newRow("r of zero") << 10 << 0 << RecoveryError::unsupportedCost;
        QTest::newRow("salt") << 20 << 0x55 << RecoveryError::wrongCode;
        QTest::newRow("nonce") << 30 << 0x55 << RecoveryError::wrongCode;
        QTest::newRow("wrapped key") << 50 << 0x55 << RecoveryError::wrongCode;
        QTest::newRow("tag") << recoveryfile::length - 1 << 0x55 << RecoveryError::wrongCode;
    }

    void damagedFileIsNamed()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(RecoveryError, error);
        QByteArray file = recoveryfile::wrap(randomBytes(32), codeA(), testCost);
        if (value < 0)
            file.truncate(offset);
        else
            file[offset] = char(file[offset] == char(value) ? value ^ 1 : value);
        QCOMPARE(recoveryFailure([&] { recoveryfile::unwrap(file, codeA()); }), error);
        // Appending is as wrong as cutting.
        if (value < 0 && offset == recoveryfile::length - 1)
            QCOMPARE(recoveryFailure([&] { recoveryfile::unwrap(file + "xy", codeA()); }),
                     RecoveryError::truncated);
    }

    void deletedKeyItemComesBackWithTheCode()
    {
        const PrivateState state = mailbox(codeA());
        QCOMPARE(QFileInfo(vault().recoveryFilePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        keyring::removeVaultItems();
        try {
            vault().load<PrivateState>();
            QFAIL("the vault opened without its key");
        } catch (const Failure<PrivateVaultError>& failure) {
            QCOMPARE(failure.error, PrivateVaultError::missingKey);
        }

        QCOMPARE(vault().recover<PrivateState>(codeA()), state);
        QCOMPARE(keyring::vaultItemCount(), 1);
        QCOMPARE(vault().load<PrivateState>(), state);
        // The vault goes on as before: saving works with the key that came back.
        PrivateState later = state;
        later.inbox.removeFirst();
        vault().save(later);
        QCOMPARE(vault().load<PrivateState>(), later);
    }

    void wrongCodeChangesNothing()
    {
        mailbox(codeA());
        keyring::removeVaultItems();
        const QByteArray vaultBefore = contents(vault().filePath());
        const QByteArray recoveryBefore = contents(vault().recoveryFilePath());
        QCOMPARE(recoveryFailure([&] { vault().recover<PrivateState>(codeB()); }), RecoveryError::wrongCode);
        QCOMPARE(keyring::vaultItemCount(), 0);
        QCOMPARE(contents(vault().filePath()), vaultBefore);
        QCOMPARE(contents(vault().recoveryFilePath()), recoveryBefore);
    }

    // A key item that holds another key (the keyring was replaced) is replaced by the right one.
    void keyThatDoesNotOpenTheVaultIsReplaced()
    {
        const PrivateState state = mailbox(codeA());
        keyring::removeVaultItems();
        keyring::storeVaultItem(randomBytes(32));
        QVERIFY_THROWS_EXCEPTION(Failure<PrivateVaultError>, vault().load<PrivateState>());
        QCOMPARE(vault().recover<PrivateState>(codeA()), state);
        QCOMPARE(keyring::vaultItemCount(), 1);
        QCOMPARE(vault().load<PrivateState>(), state);
    }

    void newCodeRetiresTheOld()
    {
        const PrivateState state = mailbox(codeA());
        vault().writeRecoveryFile(codeB(), testCost);
        keyring::removeVaultItems();
        QCOMPARE(recoveryFailure([&] { vault().recover<PrivateState>(codeA()); }), RecoveryError::wrongCode);
        QCOMPARE(vault().recover<PrivateState>(codeB()), state);
    }

    void recoveryFileOfAnotherVaultIsNoKey()
    {
        mailbox(codeA());
        const QByteArray other = recoveryfile::wrap(randomBytes(32), codeA(), testCost);
        overwrite(vault().recoveryFilePath(), other);
        keyring::removeVaultItems();
        QCOMPARE(recoveryFailure([&] { vault().recover<PrivateState>(codeA()); }),
                 RecoveryError::vaultMismatch);
        QCOMPARE(keyring::vaultItemCount(), 0);
    }

    void withoutRecoveryFileThereIsNothingToTry()
    {
        vault().save(samples::full());
        QVERIFY(!vault().hasRecoveryFile());
        keyring::removeVaultItems();
        QCOMPARE(recoveryFailure([&] { vault().recover<PrivateState>(codeA()); }),
                 RecoveryError::noRecoveryFile);
        QCOMPARE(recoveryFailure([&] { vault().moveFile(); }), RecoveryError::noRecoveryFile);
    }

    void corruptRecoveryFileOnDiskIsRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<RecoveryError>("error");
        QTest::newRow("truncated") << 40 << RecoveryError::truncated;
        QTest::newRow("empty") << 0 << RecoveryError::unknownFormat;
    }

    void corruptRecoveryFileOnDiskIsRefused()
    {
        QFETCH(int, length);
        QFETCH(RecoveryError, error);
        mailbox(codeA());
        overwrite(vault().recoveryFilePath(), contents(vault().recoveryFilePath()).left(length));
        keyring::removeVaultItems();
        QCOMPARE(recoveryFailure([&] { vault().recover<PrivateState>(codeA()); }), error);
        QCOMPARE(keyring::vaultItemCount(), 0);
    }

    // A new code that is being written when the process dies: afterwards exactly one of the two codes
    // opens the file, never neither.
    void crashWhileReplacingLeavesOldOrNew_data()
    {
        QTest::addColumn<CrashingDisk::Step>("step");
        QTest::addColumn<bool>("newInPlace");
        QTest::newRow("creating the copy") << CrashingDisk::Step::createTemporary << false;
        QTest::newRow("writing the copy") << CrashingDisk::Step::write << false;
        QTest::newRow("flushing the copy") << CrashingDisk::Step::sync << false;
        QTest::newRow("closing the copy") << CrashingDisk::Step::close << false;
        QTest::newRow("renaming") << CrashingDisk::Step::rename << false;
        QTest::newRow("flushing the directory") << CrashingDisk::Step::syncDirectory << true;
    }

    void crashWhileReplacingLeavesOldOrNew()
    {
        QFETCH(CrashingDisk::Step, step);
        QFETCH(bool, newInPlace);
        const PrivateState state = mailbox(codeA());
        auto disk = std::make_shared<CrashingDisk>(step, directory(), directory(QStringLiteral("crash")));
        QVERIFY_THROWS_EXCEPTION(PlatformError, vault(disk).writeRecoveryFile(codeB(), testCost));
        QVERIFY(disk->crashed);

        // What the disk held at the moment of the crash.
        keyring::removeVaultItems();
        const PrivateVault crashed = vault({}, QStringLiteral("crash"));
        const RecoveryCode& opening = newInPlace ? codeB() : codeA();
        const RecoveryCode& retired = newInPlace ? codeA() : codeB();
        QCOMPARE(recoveryFailure([&] { crashed.recover<PrivateState>(retired); }), RecoveryError::wrongCode);
        QCOMPARE(crashed.recover<PrivateState>(opening), state);
    }

    void failedWriteKeepsTheOldCode()
    {
        // Not a crash: the write reports its failure and puts the old file back.
        class FullDisk final : public FileSystem
        {
            ssize_t write(int, const char*, size_t) override { return -ENOSPC; }
        };
        const PrivateState state = mailbox(codeA());
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 vault(std::make_shared<FullDisk>()).writeRecoveryFile(codeB(), testCost));
        keyring::removeVaultItems();
        QCOMPARE(vault().recover<PrivateState>(codeA()), state);
    }

    void moveFileRestoresTheSameMailboxElsewhere()
    {
        const PrivateState state = mailbox(codeA());
        const QByteArray move = vault().moveFile();
        QVERIFY(!move.contains(state.toJson().left(40)));

        // The new computer: another directory, and a keyring without the key.
        keyring::removeVaultItems();
        const PrivateVault arrived = vault({}, QStringLiteral("two"));
        QCOMPARE(recoveryFailure([&] { arrived.restore<PrivateState>(move, codeB()); }),
                 RecoveryError::wrongCode);
        QVERIFY(!QFile::exists(arrived.filePath()));
        QCOMPARE(keyring::vaultItemCount(), 0);

        QCOMPARE(arrived.restore<PrivateState>(move, codeA()), state);
        QCOMPARE(keyring::vaultItemCount(), 1);
        QCOMPARE(arrived.load<PrivateState>(), state);
        // The same code keeps working there.
        keyring::removeVaultItems();
        QCOMPARE(arrived.recover<PrivateState>(codeA()), state);
        // And a second restore over it is refused.
        QCOMPARE(recoveryFailure([&] { arrived.restore<PrivateState>(move, codeA()); }),
                 RecoveryError::vaultExists);
    }

    void damagedMoveFileIsNamed_data()
    {
        QTest::addColumn<int>("cut");    // the length the file is cut to, or -1
        QTest::addColumn<int>("offset"); // a byte changed, or -1
        QTest::addColumn<RecoveryError>("error");
        QTest::newRow("empty") << 0 << -1 << RecoveryError::unknownFormat;
        QTest::newRow("header only") << movefile::headerLength << -1 << RecoveryError::truncated;
        QTest::newRow("inside the recovery file") << 60 << -1 << RecoveryError::truncated;
        QTest::newRow("inside the vault") << 200 << -1 << RecoveryError::truncated;
        QTest::newRow("last byte missing") << -2 << -1 << RecoveryError::truncated;
        QTest::newRow("a recovery file instead") << -1 << 4 << RecoveryError::unknownFormat;
        QTest::newRow("next version") << -1 << 8 << RecoveryError::unsupportedVersion;
        QTest::newRow("recovery file's version")
            << -1 << movefile::headerLength + 8 << RecoveryError::unsupportedVersion;
        QTest::newRow("vault byte") << -1 << 300 << RecoveryError::vaultMismatch;
    }

    void damagedMoveFileIsNamed()
    {
        QFETCH(int, cut);
        QFETCH(int, offset);
        QFETCH(RecoveryError, error);
        mailbox(codeA());
        QByteArray move = vault().moveFile();
        if (cut == -2)
            move.chop(1);
        else if (cut >= 0)
            move.truncate(cut);
        if (offset >= 0)
            move[offset] = char(move[offset] ^ 0x20);
        keyring::removeVaultItems();
        const PrivateVault arrived = vault({}, QStringLiteral("two"));
        QCOMPARE(recoveryFailure([&] { arrived.restore<PrivateState>(move, codeA()); }), error);
        QVERIFY(!QFile::exists(arrived.filePath()));
        QVERIFY(!QFile::exists(arrived.recoveryFilePath()));
        QCOMPARE(keyring::vaultItemCount(), 0);
    }
};

QTEST_GUILESS_MAIN(RecoveryFileTest)
#include "tst_recovery_file.moc"
