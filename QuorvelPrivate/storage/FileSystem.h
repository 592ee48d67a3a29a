#pragma once

// The disk as the vault reaches it: the handful of POSIX calls a durable whole-file replace needs.
// This class is the real disk; tests derive from it and override one call to make it fail on purpose
// (a full disk, a sync that fails, a rename that fails) and check that nothing is lost.
//
// Every call returns 0 (or a byte count) on success and a negative errno value on failure; none of
// them throws. Paths are local file paths as QString; they are encoded with QFile::encodeName.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

class FileSystem
{
public:
    virtual ~FileSystem();

    // Whether anything exists at `path` (a dangling symbolic link counts as nothing).
    virtual bool exists(const QString& path);

    // Reads the whole file. Fails with a negative errno value in `error`.
    virtual QByteArray readAll(const QString& path, int& error);
    // Opens a file for reading: the descriptor, or a negative errno value.
    virtual int openForReading(const QString& path);
    // Reads an open regular file from its start to its end. Fails like `readAll(path)`.
    virtual QByteArray readAll(int fd, int& error);

    // Creates a new, empty file with a unique name that starts with `prefix` in `directory`, open for
    // writing, with permissions `mode` set before anything is written. Returns the descriptor (or a
    // negative errno value) and the file's path in `path`.
    virtual int createTemporary(const QString& directory, const QString& prefix, mode_t mode, QString& path);

    // One write(2) call: the number of bytes written, or a negative errno value.
    virtual ssize_t write(int fd, const char* data, size_t size);
    virtual int sync(int fd);
    virtual int close(int fd);
    virtual int rename(const QString& from, const QString& to);
    virtual int remove(const QString& path);
    // Makes one directory (its parent must exist) with exactly `mode`, whatever the umask.
    virtual int makeDirectory(const QString& path, mode_t mode);
    // Flushes a directory's entries (names created, renamed or removed in it) to the disk.
    virtual int syncDirectory(const QString& path);

    // The names in a directory, "." and ".." left out. Fails with a negative errno value in `error`.
    virtual QStringList entries(const QString& directory, int& error);
    // lstat(2): a symbolic link is described, not followed. 0 or a negative errno value.
    virtual int status(const QString& path, struct stat& info);
};
