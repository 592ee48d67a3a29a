#pragma once

// Devices for the peer tests: real keys, an issuer that signs attestations, real route signatures.

#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateIdentity.h"
#include "peer/PeerSender.h"
#include "peer/PeerWireProfile.h"

#include <QString>

namespace test {

// The issuer service's part: an Ed25519 key that attests mail codes.
struct TestIssuer
{
    PrivateIdentity key = PrivateIdentity::create();

    QString publicKey() const { return base64URLString(key.signingPublicKey()); }

    QString attest(const QString& code, const QString& encryptionKey, const QString& signingKey) const
    {
        const QString statement =
            QStringLiteral("quorvel/activation/v1\n") + code + u'\n' + encryptionKey + u'\n' + signingKey;
        return base64URLString(key.sign(statement.toUtf8()));
    }
};

struct TestDevice
{
    QString code;
    PrivateIdentity identity = PrivateIdentity::create();
    QString route = base64URLString(randomBytes(32));
    QString attestation;
    QString routeSignature;

    TestDevice(const TestIssuer& issuer, QString mailCode) : code(std::move(mailCode))
    {
        attestation = issuer.attest(code, base64URLString(identity.encryptionPublicKey()),
                                    base64URLString(identity.signingPublicKey()));
        routeSignature = base64URLString(identity.signRoute(route, attestation));
    }

    PrivatePeer peer() const { return identity.peer(route); }
    PeerWireProfile profile() const { return PeerWireProfile::from(peer(), attestation, routeSignature); }

    // What a receiving sidecar reports of this device as the sender on a connection with `channel`.
    PeerWireSender wireSender(const QByteArray& channel) const
    {
        return PeerWireSender{code, profile(), base64URLString(channel),
                              base64URLString(PrivateCrypto::proveConnection(channel, identity))};
    }
};

} // namespace test
