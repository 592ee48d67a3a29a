#pragma once

// Who sent an incoming packet. The sidecar that received it reports the sending connection's proven
// profile: the mail code it claims, its public profile and its proof over that connection
// (ConnectionProof.h). The supervisor believes none of it until `verifiedSender` has checked the
// attestation for that code, the route signature and the connection proof; only then does the store
// get the code and peer, and a payload must then come from exactly that peer.

#include "crypto/PrivatePeer.h"
#include "peer/PeerWireProfile.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// The proven sender as the store sees it.
struct PeerSender
{
    QString code;
    PrivatePeer peer;

    friend bool operator==(const PeerSender&, const PeerSender&) = default;
};

// The `sender` member of a "packet" event, as it travels.
struct PeerWireSender
{
    QString code;
    PeerWireProfile profile;
    QString channel; // base64url of the channel bytes, the sender being the prover
    QString proof;   // base64url of the sender's 64-byte connection proof

    friend bool operator==(const PeerWireSender&, const PeerWireSender&) = default;

    // Nothing when `value` is not an object with the four members of the right types.
    static std::optional<PeerWireSender> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The peer behind a profile published under `code`, after every check a stranger's profile must pass:
// the issuer's attestation for exactly this code and the profile's keys, canonical keys and route, and
// the route signature. Failure<PeerProcessError>{invalid} otherwise.
PrivatePeer verifiedProfile(const PeerWireProfile& profile, const QString& code, const QString& issuerKey);

// The sender after `verifiedProfile` for its claimed code and the connection proof over its channel
// under the profile's signing key. Failure<PeerProcessError>{invalid} otherwise.
PeerSender verifiedSender(const PeerWireSender& sender, const QString& issuerKey);
