/*
 * Converts a peer between `PrivatePeer` with raw key bytes and the five base64url text members
 * used on the wire. `from` and `toJson` produce the wire form. `fromJson` checks only that each
 * member is a string and yields nothing otherwise. `decode` then requires 32 decoded bytes for the
 * route and for each key, throwing `Failure{invalid}` on anything else.
 */
#include "peer/PeerWireProfile.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "peer/PeerProcessError.h"

namespace {

constexpr qsizetype keyLength = 32;

QByteArray decodeKey(const QString& text)
{
    // Text that does not decode and a wrong length, such as 31 or 33 bytes, both throw `invalid`.
    const auto bytes = base64URL(text);
    if (!bytes || bytes->size() != keyLength)
        throw Failure{PeerProcessError::invalid};
    return *bytes;
}

} // namespace

PeerWireProfile PeerWireProfile::from(const PrivatePeer& peer, const QString& attestation,
                                      const QString& routeSignature)
{
    // Only the two keys are encoded. The route, attestation and signature are already text and
    // pass through.
    return {peer.route, base64URLString(peer.encryptionKey), base64URLString(peer.signingKey), attestation,
            routeSignature};
}

QJsonObject PeerWireProfile::toJson() const
{
    return {
        {QStringLiteral("route"), route},
        {QStringLiteral("encryptionKey"), encryptionKey},
        {QStringLiteral("signingKey"), signingKey},
        {QStringLiteral("attestation"), attestation},
        {QStringLiteral("routeSignature"), routeSignature},
    };
}

std::optional<PeerWireProfile> PeerWireProfile::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    bool complete = true;
    // A missing member yields an empty string and clears `complete` instead of returning early. A
    // single check after all five reads decides the result.
    const auto text = [&](QLatin1String name) {
        const QJsonValue member = object.value(name);
        complete = complete && member.isString();
        return member.toString();
    };
    PeerWireProfile profile{text(QLatin1String("route")), text(QLatin1String("encryptionKey")),
                            text(QLatin1String("signingKey")), text(QLatin1String("attestation")),
                            text(QLatin1String("routeSignature"))};
    if (!complete)
        return std::nullopt;
    return profile;
}

PrivatePeer decode(const PeerWireProfile& profile)
{
    // The route is decoded only to check its length. The decoded bytes are discarded and its
    // original text is kept.
    decodeKey(profile.route); // a route is 32 random bytes; the peer keeps its text unchanged
    QByteArray encryptionKey = decodeKey(profile.encryptionKey);
    QByteArray signingKey = decodeKey(profile.signingKey);
    return PrivatePeer{profile.route, std::move(encryptionKey), std::move(signingKey)};
}
