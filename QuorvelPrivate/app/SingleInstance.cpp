/*
 * Decides whether this process is the one running for a data directory, using a lock file and a
 * local socket in the runtime folder, both named by the key. claim tries the lock first. When it
 * wins, serve listens on the socket and turns each well-formed request into activationRequested;
 * when it loses, claim connects to the holder, sends the request and waits for the reply. The lock
 * descriptor stays open in m_lock, so the directory stays claimed until the destructor closes it
 * or the process ends.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A request is complete once its line feed arrives; claim waits for the three bytes of the reply.
constexpr char request[] = "raise\n";
constexpr char reply[] = "ok\n";

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_key(key(dataDirectory)), m_folder(runtimeFolder())
{}

SingleInstance::~SingleInstance()
{
    // The server goes first, while the lock is still held, so the socket is shut down before
    // another launch can take the directory.
    m_server.reset();
    if (m_lock >= 0)
        ::close(m_lock);
}

QString SingleInstance::key(const QString& dataDirectory)
{
    // A relative path and a path with '.' or '..' segments give the same cleaned absolute path,
    // and so the same key: "quorvel-" and the first 32 hex digits of its SHA-256.
    const QString canonical = QDir::cleanPath(QFileInfo(dataDirectory).absoluteFilePath());
    const QByteArray digest =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("quorvel-") + QString::fromLatin1(digest);
}

SingleInstance::Role SingleInstance::claim(int handOverTimeoutMs)
{
    const QByteArray lockPath = QFile::encodeName(QDir(m_folder).filePath(m_key + QStringLiteral(".lock")));
    // O_NOFOLLOW refuses a symbolic link in the lock file's place, and O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of programs this process starts.
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) {
        serve();
        // Holding the lock alone is not enough: without a listening socket, later launches could
        // not reach this one, so that case counts as failed.
        return m_server ? Role::primary : Role::failed;
    }
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }

    // Another process holds the directory. It may still be starting: try until the time-out.
    const QString socketPath = QDir(m_folder).filePath(m_key + QStringLiteral(".socket"));
    QDeadlineTimer deadline(handOverTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        // Each connection attempt waits at most one second, so a primary that is still starting is
        // tried again after a 100 ms pause until the time-out, five seconds by default.
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            socket.write(request);
            socket.flush();
            // Reads until all three reply bytes are there, or until the deadline ends the wait.
            while (socket.bytesAvailable() < qint64(sizeof(reply) - 1) &&
                   socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            }
            if (socket.readAll() == reply)
                return Role::secondary;
        }
        QThread::msleep(100);
    }
    return Role::failed;
}

void SingleInstance::serve()
{
    // The lock is ours, so any socket file left behind is stale.
    const QString socketPath = QDir(m_folder).filePath(m_key + QStringLiteral(".socket"));
    QLocalServer::removeServer(socketPath);
    m_server = std::make_unique<QLocalServer>();
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        m_server.reset();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A short, fixed request; anything longer is not one of ours.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                // A request split over several reads waits here for its line feed.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == request) {
                    socket->write(reply);
                    socket->flush();
                    Q_EMIT activationRequested();
                }
                // Every line, right or not, ends the connection; the disconnected handler then
                // deletes the socket.
                socket->disconnectFromServer();
            });
        }
    });
}
