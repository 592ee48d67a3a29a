#include "storage/DurableFile.h"

#include "common/Failure.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace durable {
namespace {

[[noreturn]] void fail(const char* step, const QString& path, int error)
{
    throw PlatformError(PlatformError::Domain::file, std::string(step) + ' ' +
                                                         QFile::encodeName(path).toStdString() + ": " +
                                                         std::strerror(-error));
}

QString temporaryPrefix(const QFileInfo& target)
{
    return QLatin1Char('.') + target.fileName() + QLatin1Char('.');
}

// The steps up to the rename: a new file with `content`, on the disk, renamed over `path`. On failure
// the temporary file is gone, the target untouched, and the error is returned.
struct Written
{
    int error = 0;
    const char* step = nullptr;
    QString name;
};

Written writeAndRename(FileSystem& files, const QString& path, const QByteArray& content, mode_t mode)
{
    const QFileInfo target(path);
    const QString directory = target.absolutePath();
    Written result;
    const int fd = files.createTemporary(directory, temporaryPrefix(target), mode, result.name);
    if (fd < 0)
        return {fd, "create temporary in", directory};

    auto abandon = [&](const char* step, int error) {
        files.close(fd);
        files.remove(result.name);
        return Written{error, step, result.name};
    };

    const char* data = content.constData();
    size_t left = size_t(content.size());
    while (left > 0) {
        const ssize_t written = files.write(fd, data, left);
        if (written == -EINTR)
            continue;
        if (written < 0)
            return abandon("write", int(written));
        if (written == 0)
            return abandon("write", -EIO);
        data += written;
        left -= size_t(written);
    }
    // The data must be on the disk before the name points at it, or a power loss right after the
    // rename can leave an empty or partial file under the vault's name.
    if (const int synced = files.sync(fd); synced != 0)
        return abandon("fsync", synced);
    if (const int closed = files.close(fd); closed != 0) {
        files.remove(result.name);
        return {closed, "close", result.name};
    }
    if (const int renamed = files.rename(result.name, path); renamed != 0) {
        files.remove(result.name);
        return {renamed, "rename", result.name};
    }
    return result;
}

// A flush that never reached the disk (the directory could not be opened for want of a descriptor or
// memory, or a signal came) may be tried again; any other failure is final.
bool worthRetrying(int error)
{
    return error == -EINTR || error == -EMFILE || error == -ENFILE || error == -ENOMEM || error == -EAGAIN;
}

int syncDirectory(FileSystem& files, const QString& directory)
{
    int synced = 0;
    for (int attempt = 0; attempt < directorySyncAttempts; ++attempt) {
        synced = files.syncDirectory(directory);
        if (synced == 0 || !worthRetrying(synced))
            break;
    }
    return synced;
}

// Owns a descriptor of the FileSystem.
struct Held
{
    FileSystem& files;
    int fd;
    ~Held()
    {
        if (fd >= 0)
            files.close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Closes the last descriptor of a replaced file on a thread of its own. Its name is gone, so the close
// frees its blocks and drops its cached pages: for a file of tens of megabytes that costs about as much
// as flushing the new one, and nothing of it is needed for the new content to be durable.
void closeInBackground(FileSystem& files, int fd)
{
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        files.close(fd); // no thread to be had: the caller pays
    }
}

} // namespace

void makeDirectories(FileSystem& files, const QString& path, mode_t mode)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (files.exists(clean))
        return;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        makeDirectories(files, parent, mode);
    const int made = files.makeDirectory(clean, mode);
    if (made == -EEXIST)
        return; // another writer made it in between
    if (made != 0)
        fail("mkdir", clean, made);
    // The new name lives in the parent's entries; without this a power loss can lose the directory.
    if (const int synced = files.syncDirectory(parent); synced != 0)
        fail("fsync", parent, synced);
}

void replaceFile(FileSystem& files, const QString& path, const QByteArray& content, mode_t mode)
{
    const QString directory = QFileInfo(path).absolutePath();
    // The previous content stays reachable through this descriptor after the rename, until the new
    // name is known to be on the disk: it is what goes back if that never becomes known.
    Held previous{files, files.openForReading(path)};
    if (previous.fd < 0 && previous.fd != -ENOENT)
        fail("open", path, previous.fd);

    if (const Written written = writeAndRename(files, path, content, mode); written.error != 0)
        fail(written.step, written.name, written.error);

    const int synced = syncDirectory(files, directory);
    if (synced == 0) {
        if (previous.fd >= 0)
            closeInBackground(files, previous.release());
        return;
    }

    // The new content is in place but perhaps not on the disk. Reporting the failure with it in place
    // would show the next start a change the user was told had failed; so the previous state goes
    // back. Its own flush can only be tried: the previous content was on the disk already.
    bool restored = false;
    if (previous.fd < 0) {
        restored = files.remove(path) == 0;
    } else {
        int error = 0;
        const QByteArray old = files.readAll(previous.fd, error);
        restored = error == 0 && writeAndRename(files, path, old, mode).error == 0;
    }
    if (restored)
        files.syncDirectory(directory);
    fail("fsync", directory, synced);
}

bool isTemporaryOf(const QString& name, const QString& target)
{
    // mkostemp's six characters are ASCII letters and digits.
    const QString prefix = QLatin1Char('.') + target + QLatin1Char('.');
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (const QChar c : QStringView(name).sliced(prefix.size())) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

int removeStaleTemporaries(FileSystem& files, const QString& path,
                           std::chrono::system_clock::time_point before)
{
    const QFileInfo target(path);
    const QString directory = target.absolutePath();
    int error = 0;
    const QStringList names = files.entries(directory, error);
    if (error != 0)
        fail("list", directory, error);
    const auto limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
    int removed = 0;
    for (const QString& name : names) {
        if (!isTemporaryOf(name, target.fileName()))
            continue;
        const QString candidate = directory + QLatin1Char('/') + name;
        struct stat info;
        if (files.status(candidate, info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const auto modified = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        if (modified >= limit)
            continue;
        if (files.remove(candidate) == 0)
            ++removed;
    }
    return removed;
}

} // namespace durable
