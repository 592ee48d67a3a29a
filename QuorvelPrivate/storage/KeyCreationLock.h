#pragma once

// The per-user lock that makes the creation of the vault key race-free.
//
// The Secret Service does not report a duplicate item: storing an item whose attributes equal an
// existing one's silently replaces it. Two processes of one user that both find no key and both
// create one would therefore each seal a vault with its own key, and one of the two vaults would be
// lost with the replaced key. The vault key is one per user (its service and account name it,
// whatever the vault directory), so its creation is serialised per user: the look-up that precedes
// a creation and the creation itself run while this lock is held.
//
// It is an flock(2) on a file of its own. It is not the store's single-writer lock: a second flock
// on one file blocks even inside one process, so the two must never share a file.

#include <QString>

#include <chrono>

class KeyCreationLock
{
public:
    // "<service>.lock" in $XDG_RUNTIME_DIR (per user, private, cleared at log-out), or, where that
    // is not set, in the root of the user's data directory ($XDG_DATA_HOME, default ~/.local/share).
    static QString defaultPath(const QString& service);

    // Waits for the lock at `path` for at most `timeout`. Creates the file (0600) and, when the lock
    // lives in the data directory, that directory (0700) if missing. Throws
    // Failure<PrivateVaultError>{keychain, keychainTimedOut} when the lock stays taken, and
    // PlatformError(file) when the file cannot be opened.
    KeyCreationLock(const QString& path, std::chrono::milliseconds timeout);
    ~KeyCreationLock();

    KeyCreationLock(const KeyCreationLock&) = delete;
    KeyCreationLock& operator=(const KeyCreationLock&) = delete;

private:
    int m_fd = -1;
};
