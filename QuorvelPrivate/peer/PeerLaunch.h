#pragma once

// How the sidecar is found and launched. The peer directory is "peer" in the resource directory; it
// must hold a readable "peer.cjs" and a readable "node_modules/hyperswarm/package.json". The runtime
// is the first executable of "<peer directory>/node", "/opt/homebrew/bin/node" and
// "/usr/local/bin/node": no other place and no search path, so that nothing on the user's PATH
// decides what runs. The child gets the script's full path as its only argument, runs in the peer
// directory, and sees exactly PATH=/usr/bin:/bin and NODE_ENV=production.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

struct PeerLaunch
{
    QString peerDirectory;
    QString script;
    QString runtime;

    // Nothing when the resource directory is empty or a file or the runtime is missing.
    static std::optional<PeerLaunch> find(const QString& resourceDirectory);

    // The places a runtime is looked for, in order.
    static QStringList runtimeCandidates(const QString& peerDirectory);

    static QStringList arguments(const PeerLaunch& launch) { return {launch.script}; }
    static QProcessEnvironment environment();
};
