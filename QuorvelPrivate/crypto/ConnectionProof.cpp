/*
 * Builds the connection statement and signs or checks it; both sides go through connectionInput,
 * so a wrong-length channel is refused in one place.
 */
#include "crypto/ConnectionProof.h"

#include "crypto/Labels.h"
#include "crypto/Primitives.h"

namespace PrivateCrypto {

QByteArray connectionInput(const QByteArray& channel)
{
    if (channel.size() != channelLength)
        return {};
    QByteArray input;
    input.reserve(qsizetype(connectionDomain.size()) + channelLength);
    input.append(connectionDomain.data(), qsizetype(connectionDomain.size()));
    input.append(channel);
    return input;
}

QByteArray proveConnection(const QByteArray& channel, const PrivateIdentity& identity)
{
    const QByteArray input = connectionInput(channel);
    // An empty input means a wrong-length channel, so nothing is signed.
    if (input.isEmpty())
        return {};
    return identity.sign(input);
}

bool verifyConnection(const QByteArray& signature, const QByteArray& channel, const QByteArray& signingKey)
{
    const QByteArray input = connectionInput(channel);
    // Ed25519 signatures are 64 bytes and public keys 32; other lengths fail before verifying.
    if (input.isEmpty() || signature.size() != 64 || signingKey.size() != 32)
        return false;
    return ed25519Verify(signingKey, input, signature);
}

} // namespace PrivateCrypto
