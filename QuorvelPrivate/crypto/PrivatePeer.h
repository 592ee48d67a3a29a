#pragma once

// What other devices know of a device: its route (its address on the peer network) and its two
// public keys. A plain value; equal peers hash alike. Nothing here checks key lengths or the route's
// form: that happens where a peer enters from the network and where a key is imported for use.

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

struct PrivatePeer
{
    QString route;
    QByteArray encryptionKey; // X25519 public key, 32 bytes when valid
    QByteArray signingKey;    // Ed25519 public key, 32 bytes when valid

    friend bool operator==(const PrivatePeer&, const PrivatePeer&) = default;

    // {route, encryptionKey, signingKey}, the keys as standard padded base64.
    QJsonObject toJson() const;
    // Requires the three members as strings and the two keys as valid base64; checks no lengths.
    // Throws PlatformError(json) otherwise.
    static PrivatePeer fromJson(const QJsonValue& value);
};

size_t qHash(const PrivatePeer& peer, size_t seed = 0);

// Eight groups of eight upper-case hexadecimal digits joined by single spaces (71 characters): the
// SHA-256 of the identity label and both keys. The route does not enter it. Never fails.
QString fingerprint(const PrivatePeer& peer);
