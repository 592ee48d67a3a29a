/*
 * Takes an exclusive, non-waiting flock on a lock file inside a data directory, and creates the
 * directory first if it is missing. The returned object owns the open descriptor, and closing it
 * in the destructor releases the lock.
 */
#include "store/DirectoryLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<DirectoryLock> DirectoryLock::tryAcquire(const QString& directory)
{
    const QByteArray path = QFile::encodeName(directory);
    // EEXIST counts as success, so an existing directory keeps its current mode; only a newly made
    // one gets 0700.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // A missing parent: create it the usual way, then our own folder with 0700.
        if (!QDir().mkpath(QFileInfo(directory).absolutePath()) ||
            (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST))
            return nullptr;
    }
    const QByteArray lockPath = path + '/' + fileName;
    // O_NOFOLLOW makes the open fail when the lock file is a symbolic link. O_CLOEXEC keeps the
    // descriptor out of started child processes, which would otherwise share the lock.
    const int descriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return nullptr;
    // LOCK_NB fails at once when another holder has the lock. The descriptor is then closed so it
    // does not stay open.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<DirectoryLock>(new DirectoryLock(descriptor));
}

DirectoryLock::~DirectoryLock()
{
    ::close(m_descriptor);
}
