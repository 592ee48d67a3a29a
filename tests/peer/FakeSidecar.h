#pragma once

// A resource directory whose "peer/peer.cjs" is the puppet (fakes/puppet.cjs), with the package
// marker and a "node" link to the system's Node.js, and the test's end of the puppet's control socket.
// The test reads the commands the supervisor wrote and writes raw bytes as the sidecar's output.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace test {

inline QString systemNode()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Which pieces the resource directory holds, and how the puppet behaves.
struct SidecarLayout
{
    bool script = true;
    bool marker = true;
    bool runtime = true;
    bool executableRuntime = true;
    bool ignoreTerm = false;
};

class FakeSidecar
{
public:
    using Layout = SidecarLayout;

    explicit FakeSidecar(Layout layout = {})
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("peer/node_modules/hyperswarm"));
        const QString peer = peerDirectory();
        if (layout.script)
            QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/peer/fakes/puppet.cjs"),
                        peer + QStringLiteral("/peer.cjs"));
        if (layout.marker)
            write(peer + QStringLiteral("/node_modules/hyperswarm/package.json"),
                  "{\"name\":\"hyperswarm\"}\n");
        if (layout.runtime && layout.executableRuntime)
            QFile::link(systemNode(), peer + QStringLiteral("/node"));
        else if (layout.runtime)
            write(peer + QStringLiteral("/node"), "#!/bin/sh\n"); // present but not executable
        if (layout.ignoreTerm)
            write(peer + QStringLiteral("/puppet.json"), "{\"ignoreTerm\":true}\n");
        QLocalServer::removeServer(peer + QStringLiteral("/control.sock"));
        m_server.listen(peer + QStringLiteral("/control.sock"));
    }

    QString resourceDirectory() const { return m_dir.path(); }
    QString peerDirectory() const { return m_dir.path() + QStringLiteral("/peer"); }
    bool listening() const { return m_server.isListening(); }

    // Waits for the puppet to call in; reads its launch description.
    bool connected(int timeout = 10000)
    {
        if (m_socket)
            return true;
        if (!QTest::qWaitFor([&]() { return m_server.hasPendingConnections(); }, timeout))
            return false;
        m_socket.reset(m_server.nextPendingConnection());
        m_socket->setParent(nullptr);
        const auto line = nextLine(timeout);
        if (!line)
            return false;
        m_launch = QJsonDocument::fromJson(*line).object();
        m_linesRead = 0; // that line was the puppet's own
        return true;
    }

    // Whether a puppet ever called in (after giving it `timeout` to do so).
    bool launched(int timeout) { return connected(timeout); }

    QJsonObject launch() const { return m_launch; }

    // The next line the supervisor wrote, without its line feed.
    std::optional<QByteArray> nextLine(int timeout = 10000)
    {
        if (!m_socket)
            return std::nullopt;
        const auto has = [&]() {
            m_input += m_socket->readAll();
            return m_input.contains('\n');
        };
        if (!QTest::qWaitFor(has, timeout))
            return std::nullopt;
        const qsizetype end = m_input.indexOf('\n');
        QByteArray line = m_input.left(end);
        m_input.remove(0, end + 1);
        ++m_linesRead;
        return line;
    }

    QJsonObject nextCommand(int timeout = 10000)
    {
        const auto line = nextLine(timeout);
        return line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
    }

    // Lines the supervisor wrote so far, read or not, after letting the event loop run for `settle`.
    int linesWritten(int settle = 200)
    {
        QTest::qWait(settle);
        if (m_socket)
            m_input += m_socket->readAll();
        return m_linesRead + int(m_input.count('\n'));
    }

    // Raw bytes as the sidecar's output, in one write.
    void output(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
        QTest::qWait(50); // let them arrive as a chunk of their own
    }

    void answer(const QJsonObject& command, QJsonObject answer)
    {
        answer.insert(QStringLiteral("id"), command.value(QStringLiteral("id")));
        output(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    }

    // The puppet exits, as if the sidecar had died.
    void hangUp() { m_socket->disconnectFromServer(); }

    // The puppet's process has gone (its end of the socket closed).
    bool gone(int timeout = 10000)
    {
        return m_socket &&
               QTest::qWaitFor([&]() { return m_socket->state() == QLocalSocket::UnconnectedState; },
                               timeout);
    }

private:
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QTemporaryDir m_dir;
    QLocalServer m_server;
    std::unique_ptr<QLocalSocket> m_socket;
    QJsonObject m_launch;
    QByteArray m_input;
    int m_linesRead = 0;
};

} // namespace test
