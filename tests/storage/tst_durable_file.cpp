// The durable replace of a file: the order of the steps that makes it survive a power loss, and the
// permissions of what it creates. (That a failure of any step keeps the old file is tested with the
// vault, in tst_vault.)

#include "storage/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
        steps << QStringLiteral("create %1 %2").arg(QFileInfo(path).fileName().startsWith(prefix)).arg(mode, 0, 8);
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
};

QTEST_GUILESS_MAIN(DurableFileTest)
#include "tst_durable_file.moc"
