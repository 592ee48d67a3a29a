// The durable replace of a file: the order of the steps that makes it survive a power loss, the
// permissions of what it creates, what a failed directory flush after the rename leaves, and the
// sweep of temporaries that a killed writer left. (That a failure of any other step keeps the old file
// is tested with the vault, in tst_vault.)

#include "storage/DurableFile.h"

#include "common/Failure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real disk, with every step written down.
class RecordingDisk final : public FileSystem
{
public:
    QStringList steps;
    QHash<int, QString> names;

    int createTemporary(const QString& directory, const QString& prefix, mode_t mode, QString& path) override
    {
        const int fd = FileSystem::createTemporary(directory, prefix, mode, path);
        names.insert(fd, QFileInfo(path).fileName());
        steps << QStringLiteral("create %1 %2")
                     .arg(QFileInfo(path).fileName().startsWith(prefix))
                     .arg(mode, 0, 8);
        return fd;
    }
    ssize_t write(int fd, const char* data, size_t size) override
    {
        if (steps.isEmpty() || !steps.last().startsWith(QStringLiteral("write")))
            steps << QStringLiteral("write");
        return FileSystem::write(fd, data, size);
    }
    int sync(int fd) override
    {
        steps << QStringLiteral("sync file");
        return FileSystem::sync(fd);
    }
    int close(int fd) override
    {
        steps << QStringLiteral("close");
        return FileSystem::close(fd);
    }
    int rename(const QString& from, const QString& to) override
    {
        steps << QStringLiteral("rename to %1").arg(QFileInfo(to).fileName());
        return FileSystem::rename(from, to);
    }
    int makeDirectory(const QString& path, mode_t mode) override
    {
        steps << QStringLiteral("mkdir %1").arg(QFileInfo(path).fileName());
        return FileSystem::makeDirectory(path, mode);
    }
    int syncDirectory(const QString& path) override
    {
        steps << QStringLiteral("sync directory %1").arg(QFileInfo(path).fileName());
        return FileSystem::syncDirectory(path);
    }
};

// The real disk whose directory flushes first return the given results, one per call.
class FlakyDirectoryDisk final : public FileSystem
{
public:
    QList<int> results;
    int directorySyncs = 0;

    int syncDirectory(const QString& path) override
    {
        ++directorySyncs;
        return results.isEmpty() ? FileSystem::syncDirectory(path) : results.takeFirst();
    }
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Sets the modification time of `path` (not of what it links to).
void touch(const QString& path, std::chrono::system_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec time{seconds.count(),
                        long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    const timespec times[2] = {time, time};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QStringList entries(const QString& directory)
{
    QStringList names =
        QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

mode_t permissions(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class DurableFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The content is on the disk before the name points at it, and the new name is on the disk
    // before the replace reports success; new directories are flushed into their parents.
    void stepsComeInTheOrderThatSurvivesAPowerLoss()
    {
        QTemporaryDir root;
        RecordingDisk disk;
        const QString directory = root.path() + QStringLiteral("/a/b");
        durable::makeDirectories(disk, directory, 0700);
        durable::replaceFile(disk, directory + QStringLiteral("/mail.vault"), QByteArray(100'000, 'x'), 0600);
        QCOMPARE(disk.steps, (QStringList{
                                 QStringLiteral("mkdir a"),
                                 QStringLiteral("sync directory %1").arg(QFileInfo(root.path()).fileName()),
                                 QStringLiteral("mkdir b"),
                                 QStringLiteral("sync directory a"),
                                 QStringLiteral("create 1 600"),
                                 QStringLiteral("write"),
                                 QStringLiteral("sync file"),
                                 QStringLiteral("close"),
                                 QStringLiteral("rename to mail.vault"),
                                 QStringLiteral("sync directory b"),
                             }));
        QCOMPARE(QFile(directory + QStringLiteral("/mail.vault")).size(), 100'000);
    }

    void createdThingsHaveExactlyTheirModesWhateverTheUmask()
    {
        QTemporaryDir root;
        FileSystem disk;
        const mode_t previous = ::umask(0077 | 0200); // would strip the owner's write bit too
        const QString directory = root.path() + QStringLiteral("/x/y");
        durable::makeDirectories(disk, directory, 0700);
        durable::replaceFile(disk, directory + QStringLiteral("/f"), "content", 0600);
        ::umask(previous);
        QCOMPARE(permissions(root.path() + QStringLiteral("/x")), mode_t(0700));
        QCOMPARE(permissions(directory), mode_t(0700));
        QCOMPARE(permissions(directory + QStringLiteral("/f")), mode_t(0600));

        // Replacing a file that others could read leaves an owner-only one.
        QVERIFY(QFile::setPermissions(directory + QStringLiteral("/f"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        durable::replaceFile(disk, directory + QStringLiteral("/f"), "new", 0600);
        QCOMPARE(permissions(directory + QStringLiteral("/f")), mode_t(0600));
        QCOMPARE(QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("f")});
    }

    // After the rename only the directory flush is left. When it cannot be made, the caller is told
    // "failed", so the next start must read what was there before, not the new content. A flush that
    // failed is not tried again (a second fsync can report success for what never reached the disk);
    // one that could not start is.
    void failedDirectoryFlushLeavesWhatTheCallerWasTold_data()
    {
        QTest::addColumn<bool>("previousExists");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("directorySyncs");
        QTest::newRow("flush fails: the previous content goes back")
            << true << QList<int>{-EIO} << false << 2;
        QTest::newRow("flush fails on a first file: no file") << false << QList<int>{-EIO} << false << 2;
        QTest::newRow("flush fails, and so does the one after putting back")
            << true << QList<int>{-EIO, -EIO} << false << 2;
        QTest::newRow("no descriptor free at first: tried again and saved")
            << true << QList<int>{-EMFILE} << true << 2;
        QTest::newRow("interrupted every time: given up")
            << true << QList<int>{-EINTR, -EINTR, -EINTR} << false << durable::directorySyncAttempts + 1;
    }

    void failedDirectoryFlushLeavesWhatTheCallerWasTold()
    {
        QFETCH(bool, previousExists);
        QFETCH(QList<int>, results);
        QFETCH(bool, saved);
        QFETCH(int, directorySyncs);

        QTemporaryDir root;
        const QString file = root.path() + QStringLiteral("/mail.vault");
        if (previousExists) {
            write(file, "previous");
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        }
        FlakyDirectoryDisk disk;
        disk.results = results;
        bool reported = true;
        try {
            durable::replaceFile(disk, file, "next", 0600);
        } catch (const PlatformError&) {
            reported = false;
        }
        QCOMPARE(reported, saved);
        QCOMPARE(disk.directorySyncs, directorySyncs);
        const QByteArray expected = saved            ? QByteArray("next")
                                    : previousExists ? QByteArray("previous")
                                                     : QByteArray("(none)");
        QCOMPARE(contents(file), expected);
        QCOMPARE(entries(root.path()),
                 expected == "(none)" ? QStringList{} : QStringList{QStringLiteral("mail.vault")});
        if (expected != "(none)")
            QCOMPARE(permissions(file), mode_t(0600));
    }

    // What a writer killed in the middle of a save leaves goes at the next start; nothing else does,
    // however much it looks like a leftover.
    void staleTemporariesGoAndNothingElse()
    {
        QTemporaryDir root;
        const QString directory = root.path();
        const auto lockedAt = std::chrono::system_clock::now() - std::chrono::minutes(1);
        const auto before = lockedAt - std::chrono::seconds(5);
        const auto after = lockedAt + std::chrono::seconds(5);
        const QStringList stale = {QStringLiteral(".mail.vault.a1B2c3"),
                                   QStringLiteral(".mail.vault.ZZZZZZ")};
        const QStringList kept = {
            QStringLiteral("mail.vault"),          QStringLiteral(".quorvel.lock"),
            QStringLiteral(".mail.vault.abc12"),   QStringLiteral(".mail.vault.abc1234"),
            QStringLiteral(".mail.vault.ab-123"),  QStringLiteral(".mail.vault.ab.123"),
            QStringLiteral(".mail.vaultx.abc123"), QStringLiteral("mail.vault.abc123"),
            QStringLiteral(".other.vault.abc123"), QStringLiteral("notes.txt"),
        };
        for (const QString& name : stale + kept) {
            write(directory + QLatin1Char('/') + name, "x");
            touch(directory + QLatin1Char('/') + name, before);
        }
        // A temporary written after the lock was taken is someone's live write.
        write(directory + QStringLiteral("/.mail.vault.n3wer0"), "x");
        touch(directory + QStringLiteral("/.mail.vault.n3wer0"), after);
        // Right names, wrong kinds: a link (to a file outside that must stay too) and a directory.
        QTemporaryDir elsewhere;
        write(elsewhere.path() + QStringLiteral("/target"), "x");
        QVERIFY(QFile::link(elsewhere.path() + QStringLiteral("/target"),
                            directory + QStringLiteral("/.mail.vault.l1nk00")));
        touch(directory + QStringLiteral("/.mail.vault.l1nk00"), before);
        QVERIFY(QDir(directory).mkdir(QStringLiteral(".mail.vault.d1r000")));
        touch(directory + QStringLiteral("/.mail.vault.d1r000"), before);

        FileSystem disk;
        QCOMPARE(durable::removeStaleTemporaries(disk, directory + QStringLiteral("/mail.vault"), lockedAt),
                 2);

        QStringList left =
            kept + QStringList{QStringLiteral(".mail.vault.n3wer0"), QStringLiteral(".mail.vault.l1nk00"),
                               QStringLiteral(".mail.vault.d1r000")};
        left.sort();
        QCOMPARE(entries(directory), left);
        QVERIFY(QFileInfo::exists(elsewhere.path() + QStringLiteral("/target")));
        // A second start finds nothing more to do.
        QCOMPARE(durable::removeStaleTemporaries(disk, directory + QStringLiteral("/mail.vault"), lockedAt),
                 0);
    }

    // The names the sweep looks for are the names the replace makes.
    void replaceMakesTheTemporariesTheSweepKnows()
    {
        class NamingDisk final : public FileSystem
        {
        public:
            QString made;
            int createTemporary(const QString& directory, const QString& prefix, mode_t mode,
                                QString& path) override
            {
                const int fd = FileSystem::createTemporary(directory, prefix, mode, path);
                made = QFileInfo(path).fileName();
                return fd;
            }
        };
        QTemporaryDir root;
        NamingDisk disk;
        for (int i = 0; i < 20; ++i) {
            durable::replaceFile(disk, root.path() + QStringLiteral("/mail.vault"), "x", 0600);
            QVERIFY2(durable::isTemporaryOf(disk.made, QStringLiteral("mail.vault")), qPrintable(disk.made));
        }
    }
};

QTEST_GUILESS_MAIN(DurableFileTest)
#include "tst_durable_file.moc"
