/*
 * Implements each FileSystem call as one direct POSIX call on a path encoded with
 * QFile::encodeName. A failure becomes a negated errno through a single helper, so callers only
 * test for a value below zero. Files opened here carry close-on-exec. Reading by path chains
 * openForReading and the descriptor reader. createTemporary, write, sync, close and rename are the
 * steps durable::replaceFile takes in that order, with syncDirectory after them.
 */
#include "storage/FileSystem.h"

#include <QFile>

#include <memory>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns errno negated, so the result is below zero. If errno is not positive, -EIO is returned
// instead, so that a failure can never read as success.
int failure()
{
    return errno > 0 ? -errno : -EIO;
}

} // namespace

FileSystem::~FileSystem() = default;

bool FileSystem::exists(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QByteArray FileSystem::readAll(const QString& path, int& error)
{
    const int fd = openForReading(path);
    if (fd < 0) {
        error = fd;
        return {};
    }
    // The descriptor is closed whatever the read reported. An error from that close is not
    // reported; the read's result stands.
    QByteArray content = readAll(fd, error);
    ::close(fd);
    return content;
}

int FileSystem::openForReading(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? failure() : fd;
}

QByteArray FileSystem::readAll(int fd, int& error)
{
    error = 0;
    QByteArray content;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        error = failure();
    } else if (!S_ISREG(info.st_mode)) {
        error = -EINVAL;
    } else {
        // The size is a hint: read until the end, whatever it is now.
        content.resize(qsizetype(info.st_size) + 1);
        qsizetype filled = 0;
        // The buffer starts one byte larger than the stat size, so a file that did not change ends
        // without a resize. For example, a 100-byte file gets 101 bytes: the first pread returns
        // 100 and the second returns 0 at offset 100. A file that grew fills the buffer, which
        // then doubles.
        for (;;) {
            if (filled == content.size())
                content.resize(content.size() * 2);
            const ssize_t count =
                ::pread(fd, content.data() + filled, size_t(content.size() - filled), off_t(filled));
            // An interrupted read is repeated at the same offset.
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                error = failure();
                break;
            }
            if (count == 0)
                break;
            filled += count;
        }
        // Drops the unused tail, including the spare byte.
        content.truncate(filled);
    }
    // On any failure an empty array comes back with `error` set, never a partial read.
    if (error != 0)
        return {};
    return content;
}

int FileSystem::createTemporary(const QString& directory, const QString& prefix, mode_t mode, QString& path)
{
    // mkostemp replaces the trailing six X's and creates the file exclusively, so the name is new.
    // The caller's `path` is written only on success.
    QByteArray name = QFile::encodeName(directory + QLatin1Char('/') + prefix) + QByteArrayLiteral("XXXXXX");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return failure();
    // The mode is set on the open descriptor before any byte is written. If setting it fails, the
    // error is taken before close and unlink can change errno, and the half-made file is removed.
    if (::fchmod(fd, mode) != 0) {
        const int error = failure();
        ::close(fd);
        ::unlink(name.constData());
        return error;
    }
    path = QFile::decodeName(name);
    return fd;
}

ssize_t FileSystem::write(int fd, const char* data, size_t size)
{
    // Makes exactly one call, so a short count is returned as it is and the caller loops for the
    // rest.
    const ssize_t count = ::write(fd, data, size);
    return count < 0 ? failure() : count;
}

int FileSystem::sync(int fd)
{
    return ::fsync(fd) == 0 ? 0 : failure();
}

int FileSystem::close(int fd)
{
    return ::close(fd) == 0 ? 0 : failure();
}

int FileSystem::rename(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0
                                                                                                 : failure();
}

int FileSystem::remove(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : failure();
}

int FileSystem::makeDirectory(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), mode) != 0)
        return failure();
    // mkdir applies the umask; the mode asked for is the mode meant.
    return ::chmod(name.constData(), mode) == 0 ? 0 : failure();
}

int FileSystem::syncDirectory(const QString& path)
{
    // O_DIRECTORY makes the open fail on anything that is not a directory. An fsync on the
    // directory descriptor flushes the directory's entries.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure();
    // The descriptor is closed whether or not the fsync worked; the fsync's result is the one
    // returned.
    const int result = ::fsync(fd) == 0 ? 0 : failure();
    ::close(fd);
    return result;
}

QStringList FileSystem::entries(const QString& directory, int& error)
{
    error = 0;
    // The unique_ptr runs closedir on every return path.
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(QFile::encodeName(directory).constData()),
                                                     ::closedir);
    if (!stream) {
        error = failure();
        return {};
    }
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on an error. Clearing errno before each call is
        // what tells the two apart afterwards.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    // A read error discards the names gathered so far.
    if (errno != 0) {
        error = failure();
        return {};
    }
    return names;
}

int FileSystem::status(const QString& path, struct stat& info)
{
    // lstat lets removeStaleTemporaries see a link as a link, so S_ISREG fails for it and the link
    // is left alone.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? 0 : failure();
}
