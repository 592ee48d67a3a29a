#pragma once

// One Quorvel per data directory. The first launch on a directory becomes its primary instance: it
// holds a lock file and listens on a local socket, both named after the directory. A later launch
// on the same directory finds the lock taken, asks the primary over the socket to bring its window
// to the front, and ends. The store's own lock on the vault directory stays the last guard.
//
// Both files live in $XDG_RUNTIME_DIR (private to the user), or the temporary folder without it.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role { primary, secondary, failed };

    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the primary role, or hands over to the running primary (which raises its window).
    // `secondary` means the request was delivered and this process should end; `failed` means
    // another primary holds the directory but could not be reached.
    Role claim(int handOverTimeoutMs = 5000);

    // The key both files are named after.
    static QString key(const QString& dataDirectory);

Q_SIGNALS:
    // A later launch on the same directory asked for the window.
    void activationRequested();

private:
    void serve();

    QString m_key;
    QString m_folder;
    int m_lock = -1;
    std::unique_ptr<QLocalServer> m_server;
};
