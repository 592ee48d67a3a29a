#pragma once

// A device's public profile as it travels on the peer network: five texts, all required. The keys
// are unpadded base64url of 32 raw bytes; the attestation and the route signature are unpadded
// base64url of 64-byte signatures and are carried exactly as received (signatures cover the texts).

#include "crypto/PrivatePeer.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

struct PeerWireProfile
{
    QString route;
    QString encryptionKey;
    QString signingKey;
    QString attestation;
    QString routeSignature;

    // The profile of `peer`: its route as it is, its keys as base64url, the two signatures as given.
    static PeerWireProfile from(const PrivatePeer& peer, const QString& attestation,
                                const QString& routeSignature);

    QJsonObject toJson() const;

    // Nothing when `value` is not an object, lacks a member or has a member that is not a string.
    static std::optional<PeerWireProfile> fromJson(const QJsonValue& value);

    friend bool operator==(const PeerWireProfile&, const PeerWireProfile&) = default;
};

// The peer behind a profile: the route and both keys must be canonical base64url of exactly 32 bytes
// (checked in that order), else Failure<PeerProcessError>{invalid}. The signatures are not looked at
// here; the supervisor checks them when it resolves a profile.
PrivatePeer decode(const PeerWireProfile& profile);
