#pragma once

// A device's two private keys: X25519 for key agreement, Ed25519 (the 32-byte RFC 8032 seed) for
// signatures. A value type: copies share the same immutable OpenSSL key objects, which wipe the key
// material when the last copy goes. It is created once with the device's state and never replaced.

#include "crypto/PrivatePeer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <openssl/types.h>

#include <memory>

class PrivateIdentity
{
public:
    // Fresh keys from the cryptographically secure generator. Throws PlatformError only if OpenSSL
    // itself fails.
    static PrivateIdentity create();

    QByteArray encryptionPublicKey() const; // 32 bytes
    QByteArray signingPublicKey() const;    // 32 bytes

    // The peer made of `route` (not checked) and this identity's two public keys.
    PrivatePeer peer(const QString& route) const;

    // Ed25519 signature over the route statement; Failure<PrivateCryptoError> invalidRoute when the
    // statement cannot be built (empty text or a line break).
    QByteArray signRoute(const QString& route, const QString& attestation) const;

    // Raw Ed25519 signature of `message`, 64 bytes.
    QByteArray sign(const QByteArray& message) const;

    // {encryptionKey, signingKey}: the raw private keys as standard padded base64. For the state
    // document only, which lives inside the encrypted vault.
    QJsonObject toJson() const;
    // Strict: both members present, strings, canonical padded base64 of exactly 32 bytes.
    // Throws PlatformError(json) on any fault.
    static PrivateIdentity fromJson(const QJsonValue& value);

    // Same private keys (compared in constant time).
    friend bool operator==(const PrivateIdentity& a, const PrivateIdentity& b);

    // The OpenSSL key objects, for sealing and opening. Owned by this identity, never null.
    const EVP_PKEY* encryptionKey() const { return m_encryption.get(); }
    const EVP_PKEY* signingKey() const { return m_signing.get(); }

private:
    PrivateIdentity(std::shared_ptr<EVP_PKEY> encryption, std::shared_ptr<EVP_PKEY> signing);

    std::shared_ptr<EVP_PKEY> m_encryption;
    std::shared_ptr<EVP_PKEY> m_signing;
};
