/*
 * Locates the sidecar's files and describes how it is started. find resolves the peer directory
 * under the resource directory, requires the script and a dependency's package file to be
 * readable, then takes the first executable runtime candidate; any failed step gives nothing.
 */
#include "peer/PeerLaunch.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isReadableFile(const QString& path)
{
    const QFileInfo info(path);
    // A directory with the right name fails isFile, so it never passes as the script or package
    // file.
    return info.isFile() && info.isReadable();
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QStringList PeerLaunch::runtimeCandidates(const QString& peerDirectory)
{
    return {QDir(peerDirectory).filePath(QStringLiteral("node")), QStringLiteral("/opt/homebrew/bin/node"),
            QStringLiteral("/usr/local/bin/node")};
}

std::optional<PeerLaunch> PeerLaunch::find(const QString& resourceDirectory)
{
    if (resourceDirectory.isEmpty())
        return std::nullopt;
    const QDir peer(QDir(resourceDirectory).absoluteFilePath(QStringLiteral("peer")));
    // The runtime stays empty until a candidate passes the check below.
    PeerLaunch launch{peer.absolutePath(), peer.absoluteFilePath(QStringLiteral("peer.cjs")), {}};
    if (!isReadableFile(launch.script) ||
        !isReadableFile(peer.absoluteFilePath(QStringLiteral("node_modules/hyperswarm/package.json"))))
        return std::nullopt;
    for (const QString& candidate : runtimeCandidates(launch.peerDirectory)) {
        if (isExecutableFile(candidate)) {
            launch.runtime = candidate;
            return launch;
        }
    }
    return std::nullopt;
}

QProcessEnvironment PeerLaunch::environment()
{
    // A default-constructed environment is empty, so the child receives only the two variables
    // inserted here.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("NODE_ENV"), QStringLiteral("production"));
    return environment;
}
