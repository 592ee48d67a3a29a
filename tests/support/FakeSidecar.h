#pragma once

// The one scripted stand-in for the peer sidecar, for every C++ test that needs exact answers. It lays
// out a resource directory whose "peer/peer.cjs" is the puppet (support/puppet-sidecar.cjs), with the
// package marker and a "node" link to the system's Node.js, and listens on the puppet's control socket
// ("peer/control.sock"). Each puppet that starts calls in, first sends one line describing how it was
// launched, then relays its standard input here and writes what the test sends to its standard output,
// write by write, so the test also decides how output is cut into chunks.
//
// A test drives it in one of two ways, or both:
// - step by step: `connected`, then `nextCommand` and `answer` (or raw `output`);
// - by a `responder` called for each command, with `commands` recording all of them across puppets
//   (a store restarts its sidecar, and each restart is a new connection).
// Closing the connection (`hangUp`) makes the puppet exit as if the sidecar had died. What the puppet
// noticed of its own end (its input ending, a SIGTERM) is in `events`.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <functional>
#include <optional>

namespace test {

// The system's Node.js, preferably from the fixed places the application itself looks in.
inline QString systemNode()
{
    const QString fixed = QStandardPaths::findExecutable(
        QStringLiteral("node"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return fixed.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("node")) : fixed;
}

// Which pieces the resource directory holds, and how the puppet behaves.
struct SidecarLayout
{
    bool script = true;
    bool marker = true;
    bool runtime = true;
    bool executableRuntime = true;
    bool ignoreTerm = false;     // SIGTERM is noted and otherwise ignored
    bool ignoreInputEnd = false; // the end of standard input is noted, and the puppet stays
    QByteArray diagnostics;      // written to standard error once the puppet has called in
};

class FakeSidecar : public QObject
{
public:
    using Layout = SidecarLayout;
    // Called for each command; return nothing to stay silent.
    using Responder = std::function<std::optional<QJsonObject>(const QJsonObject& command)>;

    explicit FakeSidecar(Layout layout = {})
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("peer/node_modules/hyperswarm"));
        const QString peer = peerDirectory();
        if (layout.script)
            QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/tests/support/puppet-sidecar.cjs"),
                        peer + QStringLiteral("/peer.cjs"));
        if (layout.marker)
            writeFile(peer + QStringLiteral("/node_modules/hyperswarm/package.json"),
                      "{\"name\":\"hyperswarm\"}\n");
        if (layout.runtime && layout.executableRuntime)
            QFile::link(systemNode(), peer + QStringLiteral("/node"));
        else if (layout.runtime)
            writeFile(peer + QStringLiteral("/node"), "#!/bin/sh\n"); // present but not executable
        QJsonObject options{{QStringLiteral("ignoreTerm"), layout.ignoreTerm},
                            {QStringLiteral("ignoreInputEnd"), layout.ignoreInputEnd},
                            {QStringLiteral("diagnostics"), QString::fromUtf8(layout.diagnostics)}};
        writeFile(peer + QStringLiteral("/puppet.json"),
                  QJsonDocument(options).toJson(QJsonDocument::Compact));
        QLocalServer::removeServer(peer + QStringLiteral("/control.sock"));
        m_server.listen(peer + QStringLiteral("/control.sock"));
        connect(&m_server, &QLocalServer::newConnection, this, &FakeSidecar::accept);
    }

    // A supervisor may still wait for the current puppet, for example when a store was dropped while
    // its sidecar was starting. Ending the puppet and letting the event loop run lets that supervisor
    // see the end and its waits finish, so that nothing is left suspended (and leaked) at exit.
    ~FakeSidecar() override
    {
        if (m_socket && m_socket->state() != QLocalSocket::UnconnectedState) {
            m_socket->disconnectFromServer();
            // Whether it went in time or not, the test is over: there is nothing left to check.
            [[maybe_unused]] const bool ended = QTest::qWaitFor(
                [&] { return !m_socket || m_socket->state() == QLocalSocket::UnconnectedState; }, 5000);
        }
        QTest::qWait(200);
    }
    FakeSidecar(const FakeSidecar&) = delete;
    FakeSidecar& operator=(const FakeSidecar&) = delete;

    QString resourceDirectory() const { return m_dir.path(); }
    QString peerDirectory() const { return m_dir.path() + QStringLiteral("/peer"); }
    bool listening() const { return m_server.isListening(); }

    // Step by step.

    // Waits for a puppet to call in and describe its launch.
    bool connected(int timeout = 10000)
    {
        return QTest::qWaitFor([&]() { return m_socket && m_launchRead; }, timeout);
    }

    // Whether a puppet ever called in (after giving it `timeout` to do so).
    bool launched(int timeout) { return connected(timeout); }

    // How the current puppet was launched: argv, execArgv, env, cwd and what its stderr is.
    QJsonObject launch() const { return m_launch; }

    // The next line the supervisor wrote to the current puppet, without its line feed.
    std::optional<QByteArray> nextLine(int timeout = 10000)
    {
        if (!m_socket)
            return std::nullopt;
        if (!QTest::qWaitFor([&]() { return !m_unread.empty(); }, timeout))
            return std::nullopt;
        QByteArray line = std::move(m_unread.front());
        m_unread.pop_front();
        return line;
    }

    QJsonObject nextCommand(int timeout = 10000)
    {
        const auto line = nextLine(timeout);
        return line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
    }

    // Lines the supervisor wrote to the current puppet so far, read or not, after letting the event
    // loop run for `settle`.
    int linesWritten(int settle = 200)
    {
        QTest::qWait(settle);
        return m_linesReceived;
    }

    // Raw bytes as the sidecar's output, in one write.
    void output(const QByteArray& bytes)
    {
        if (!m_socket)
            return;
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
    void hangUp()
    {
        if (m_socket)
            m_socket->disconnectFromServer();
    }

    // The current puppet's process has gone (its end of the socket closed).
    bool gone(int timeout = 10000)
    {
        return m_socket &&
               QTest::qWaitFor([&]() { return m_socket->state() == QLocalSocket::UnconnectedState; },
                               timeout);
    }

    // What the puppets noticed of their own end, in order: "input end", "SIGTERM".
    QStringList events() const
    {
        QFile file(peerDirectory() + QStringLiteral("/puppet-events"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // By a responder.

    Responder responder;

    // Every command received so far, in order, across all puppets.
    const QList<QJsonObject>& commands() const { return m_commands; }
    int connectionCount() const { return m_connectionCount; }
    bool isConnected() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }

    // Waits until `count` commands have arrived (default time-out generous for a loaded machine).
    bool waitForCommands(int count, int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return m_commands.size() >= count; }, timeout);
    }

    void write(const QJsonObject& message)
    {
        writeLine(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
    void writeLine(const QByteArray& line)
    {
        if (m_socket)
            m_socket->write(line + '\n');
    }

    // Ends the current puppet as if it had exited by itself.
    void exitSidecar() { hangUp(); }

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
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    // A new puppet: it becomes the current one, and the step-by-step state starts afresh.
    void accept()
    {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            ++m_connectionCount;
            m_socket = socket;
            m_buffer.clear();
            m_unread.clear();
            m_launch = {};
            m_launchRead = false;
            m_linesReceived = 0;
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    }

    void readFrom(QLocalSocket* socket)
    {
        if (socket != m_socket)
            return;
        m_buffer += socket->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (!m_launchRead) { // the puppet's own first line
                m_launch = QJsonDocument::fromJson(line).object();
                m_launchRead = true;
                continue;
            }
            ++m_linesReceived;
            m_unread.push_back(line);
            const QJsonObject command = QJsonDocument::fromJson(line).object();
            m_commands.append(command);
            if (responder) {
                if (auto answer = responder(command))
                    write(*answer);
            }
        }
    }

    QTemporaryDir m_dir;
    QLocalServer m_server;
    QPointer<QLocalSocket> m_socket;
    QByteArray m_buffer;
    QJsonObject m_launch;
    bool m_launchRead = false;
    std::deque<QByteArray> m_unread;
    int m_linesReceived = 0;
    QList<QJsonObject> m_commands;
    int m_connectionCount = 0;
};

} // namespace test
