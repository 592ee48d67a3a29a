#include "storage/KeyCreationLock.h"

#include "storage/DataDirectory.h"
#include "storage/DurableFile.h"
#include "storage/PrivateVaultError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

QString KeyCreationLock::defaultPath(const QString& service)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString directory = QFileInfo(runtime).isAbsolute() ? runtime : dataDirectory();
    return directory + QLatin1Char('/') + service + QStringLiteral(".lock");
}

KeyCreationLock::KeyCreationLock(const QString& path, std::chrono::milliseconds timeout)
{
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0 && errno == ENOENT) {
        FileSystem files;
        durable::makeDirectories(files, QFileInfo(path).absolutePath(), 0700);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (m_fd < 0)
        throw PlatformError(PlatformError::Domain::file,
                            "open " + name.toStdString() + ": " + std::strerror(errno));

    // Polled rather than blocking so that a holder that hangs cannot hang us for longer than the
    // time-out; the holder keeps it only for one look-up and one store.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            ::close(m_fd);
            throw PlatformError(PlatformError::Domain::file,
                                "flock " + name.toStdString() + ": " + std::strerror(error));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            throw Failure<PrivateVaultError>(PrivateVaultError::keychain, keychainTimedOut);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

KeyCreationLock::~KeyCreationLock()
{
    // Closing the only descriptor of the open file releases the lock.
    ::close(m_fd);
}
