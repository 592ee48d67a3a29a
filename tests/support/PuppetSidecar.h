#pragma once

// A test's hand on the peer sidecar: lays out a resource directory whose peer/peer.cjs relays the
// sidecar's pipes to this object over loopback TCP, so that the test sees every command the
// application writes and writes every answer and event itself.
//
// Answers can come from `responder` (called for each command; return nothing to stay silent) or be
// written by hand with `write`. Closing the connection makes the sidecar exit.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

namespace test {

class PuppetSidecar : public QObject
{

public:
    using Responder = std::function<std::optional<QJsonObject>(const QJsonObject& command)>;

    PuppetSidecar()
    {
        QVERIFY2(m_server.listen(QHostAddress::LocalHost), "cannot listen on loopback");
        connect(&m_server, &QTcpServer::newConnection, this, &PuppetSidecar::accept);
        const QDir root(m_resources.path());
        root.mkpath(QStringLiteral("peer/node_modules/hyperswarm"));
        const QDir peer(root.filePath(QStringLiteral("peer")));
        QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/support/puppet-sidecar.cjs"),
                    peer.filePath(QStringLiteral("peer.cjs")));
        writeFile(peer.filePath(QStringLiteral("node_modules/hyperswarm/package.json")), "{\"name\":\"hyperswarm\"}");
        writeFile(peer.filePath(QStringLiteral("control.json")),
                  "{\"port\":" + QByteArray::number(m_server.serverPort()) + "}");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is not installed");
        QFile::link(node, peer.filePath(QStringLiteral("node")));
    }

    QString resourceDirectory() const { return m_resources.path(); }

    Responder responder;

    // Every command received so far, in order, across all connections.
    const QList<QJsonObject>& commands() const { return m_commands; }
    int connectionCount() const { return m_connectionCount; }
    bool isConnected() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

    // Waits until `count` commands have arrived (default time-out generous for a loaded machine).
    bool waitForCommands(int count, int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return m_commands.size() >= count; }, timeout);
    }

    void write(const QJsonObject& message) { writeLine(QJsonDocument(message).toJson(QJsonDocument::Compact)); }
    void writeLine(const QByteArray& line)
    {
        if (m_socket)
            m_socket->write(line + '\n');
    }

    // Ends the current sidecar process as if it had exited by itself.
    void exitSidecar()
    {
        if (m_socket)
            m_socket->disconnectFromHost();
    }

    // Helpers for answers.
    static QJsonObject success(const QJsonObject& command, const QJsonValue& value)
    {
        return QJsonObject{{QStringLiteral("id"), command.value(QStringLiteral("id"))},
                           {QStringLiteral("ok"), true},
                           {QStringLiteral("value"), value}};
    }
    static QJsonObject failure(const QJsonObject& command, const QString& word)
    {
        return QJsonObject{{QStringLiteral("id"), command.value(QStringLiteral("id"))},
                           {QStringLiteral("ok"), false},
                           {QStringLiteral("error"), word}};
    }

private:
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void accept()
    {
        while (auto* socket = m_server.nextPendingConnection()) {
            ++m_connectionCount;
            m_socket = socket;
            m_buffer.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    }

    void readFrom(QTcpSocket* socket)
    {
        if (socket != m_socket)
            return;
        m_buffer += socket->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const QJsonObject command = QJsonDocument::fromJson(line).object();
            m_commands.append(command);
            if (responder) {
                if (auto answer = responder(command))
                    write(*answer);
            }
        }
    }

    QTemporaryDir m_resources;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_commands;
    int m_connectionCount = 0;
};

} // namespace test
