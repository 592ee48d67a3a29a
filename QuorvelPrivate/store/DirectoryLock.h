#pragma once

// An exclusive lock on a data directory, held for the life of the object. The whole-document commit
// model loses data when two processes write one vault, so a store holds this for as long as it lives.
// The lock is an flock on the directory's own lock file: the kernel releases it when the process
// dies, so there is nothing stale to clean up.

#include <QString>

#include <memory>

class DirectoryLock
{
public:
    // Creates the directory (0700) if needed and takes the lock without waiting.
    // Returns nothing when another holder has it or the directory cannot be used.
    static std::unique_ptr<DirectoryLock> tryAcquire(const QString& directory);
    ~DirectoryLock();

    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    static constexpr const char* fileName = ".quorvel.lock";

private:
    explicit DirectoryLock(int descriptor) : m_descriptor(descriptor) {}
    int m_descriptor;
};
