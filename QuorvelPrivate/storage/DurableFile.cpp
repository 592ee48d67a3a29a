#include "storage/DurableFile.h"

#include "common/Failure.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace durable {
namespace {

[[noreturn]] void fail(const char* step, const QString& path, int error)
{
    throw PlatformError(PlatformError::Domain::file,
                        std::string(step) + ' ' + QFile::encodeName(path).toStdString() + ": " +
                            std::strerror(-error));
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
    const QFileInfo target(path);
    const QString directory = target.absolutePath();
    QString temporary;
    const int fd = files.createTemporary(directory, QLatin1Char('.') + target.fileName() + QLatin1Char('.'),
                                         mode, temporary);
    if (fd < 0)
        fail("create temporary in", directory, fd);

    auto abandon = [&](const char* step, int error) {
        files.close(fd);
        files.remove(temporary);
        fail(step, temporary, error);
    };

    const char* data = content.constData();
    size_t left = size_t(content.size());
    while (left > 0) {
        const ssize_t written = files.write(fd, data, left);
        if (written == -EINTR)
            continue;
        if (written < 0)
            abandon("write", int(written));
        if (written == 0)
            abandon("write", -EIO);
        data += written;
        left -= size_t(written);
    }
    // The data must be on the disk before the name points at it, or a power loss right after the
    // rename can leave an empty or partial file under the vault's name.
    if (const int synced = files.sync(fd); synced != 0)
        abandon("fsync", synced);
    if (const int closed = files.close(fd); closed != 0) {
        files.remove(temporary);
        fail("close", temporary, closed);
    }
    if (const int renamed = files.rename(temporary, path); renamed != 0) {
        files.remove(temporary);
        fail("rename", temporary, renamed);
    }
    // The rename itself is durable only once the directory is flushed.
    if (const int synced = files.syncDirectory(directory); synced != 0)
        fail("fsync", directory, synced);
}

} // namespace durable
