#pragma once

// A local HyperDHT testnet (tests/network/testnet.cjs, bound to 127.0.0.1) and resource directories
// whose "peer/" is the real sidecar with a network.json naming that testnet. Nothing here may ever
// let a sidecar reach a public address: every resource directory is checked before it is handed out.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

namespace test {

inline const QString loopback = QStringLiteral("127.0.0.1");

// The network names only the loopback address: every bootstrap host and the bind address.
inline bool namesOnlyLoopback(const QJsonObject& network)
{
    const QJsonArray bootstrap = network.value(QStringLiteral("bootstrap")).toArray();
    if (bootstrap.isEmpty() || network.value(QStringLiteral("bind")).toString() != loopback)
        return false;
    for (const QJsonValue& entry : bootstrap) {
        const QString text = entry.toString();
        if (text.first(std::max<qsizetype>(0, text.lastIndexOf(u':'))) != loopback)
            return false;
    }
    return true;
}

inline QString nodeRuntime()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// The testnet runs while this object lives; its standard input is held open, and closing it ends it.
class LocalTestnet
{
public:
    explicit LocalTestnet(int nodes = 3)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(nodeRuntime(), {QStringLiteral(QUORVEL_SOURCE_DIR "/tests/network/testnet.cjs"),
                                        QString::number(nodes)});
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
        }
        const QJsonObject network = QJsonDocument::fromJson(m_process.readLine()).object();
        if (namesOnlyLoopback(network))
            m_network = network;
    }

    ~LocalTestnet()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(8000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    LocalTestnet(const LocalTestnet&) = delete;
    LocalTestnet& operator=(const LocalTestnet&) = delete;

    // Set only when the testnet is up and names nothing but 127.0.0.1.
    const std::optional<QJsonObject>& network() const { return m_network; }

private:
    QProcess m_process;
    std::optional<QJsonObject> m_network;
};

// A resource directory for one real sidecar: "peer/" links the source tree's peer.cjs, lib and
// node_modules, links the system's Node.js as "node", and holds its own network.json.
class SidecarDirectory
{
public:
    SidecarDirectory(const QJsonObject& network, const QJsonObject& timeouts = {})
    {
        const QString source = QStringLiteral(QUORVEL_SOURCE_DIR "/peer");
        const QString peer = m_dir.path() + QStringLiteral("/peer");
        QDir().mkpath(peer);
        for (const char* entry : {"peer.cjs", "lib", "node_modules", "package.json"})
            QFile::link(source + u'/' + QLatin1String(entry), peer + u'/' + QLatin1String(entry));
        QFile::link(nodeRuntime(), peer + QStringLiteral("/node"));
        QJsonObject contents = network;
        if (!timeouts.isEmpty())
            contents.insert(QStringLiteral("timeouts"), timeouts);
        QFile file(peer + QStringLiteral("/network.json"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(contents).toJson());
    }

    // Empty unless the network.json on disk names only 127.0.0.1: check before every launch.
    QString resourceDirectory() const
    {
        QFile file(m_dir.path() + QStringLiteral("/peer/network.json"));
        if (!file.open(QIODevice::ReadOnly) ||
            !namesOnlyLoopback(QJsonDocument::fromJson(file.readAll()).object()))
            return {};
        return m_dir.path();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace test
