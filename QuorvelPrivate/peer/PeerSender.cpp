/*
 * Parses and writes the `sender` object of a packet event, and turns a claimed profile or sender
 * into a proven one. `fromJson` reports malformed input as nothing. The verifying functions
 * instead throw `Failure{invalid}` at the first check that fails. `verifiedSender` builds on
 * `verifiedProfile` and adds the connection proof, so a sender passes every profile check before
 * its channel is looked at.
 */
#include "peer/PeerSender.h"

#include "common/Failure.h"
#include "crypto/Attestation.h"
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/PrivateCrypto.h"
#include "peer/PeerProcessError.h"

#include <QJsonObject>

namespace {

// Every refused check reports the same case, so callers cannot tell which check failed.
[[noreturn]] void fail()
{
    throw Failure{PeerProcessError::invalid};
}

} // namespace

std::optional<PeerWireSender> PeerWireSender::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue code = object.value(QLatin1String("code"));
    const QJsonValue channel = object.value(QLatin1String("channel"));
    const QJsonValue proof = object.value(QLatin1String("proof"));
    // The profile is parsed even when the other members are wrong. Any missing or mistyped part
    // makes the whole sender absent.
    auto profile = PeerWireProfile::fromJson(object.value(QLatin1String("profile")));
    if (!code.isString() || !channel.isString() || !proof.isString() || !profile)
        return std::nullopt;
    return PeerWireSender{code.toString(), std::move(*profile), channel.toString(), proof.toString()};
}

QJsonObject PeerWireSender::toJson() const
{
    return {
        {QStringLiteral("code"), code},
        {QStringLiteral("profile"), profile.toJson()},
        {QStringLiteral("channel"), channel},
        {QStringLiteral("proof"), proof},
    };
}

PrivatePeer verifiedProfile(const PeerWireProfile& profile, const QString& code, const QString& issuerKey)
{
    // The code asked about (or claimed and then checked), never one that the profile could choose.
    if (!PrivateCrypto::verifyAttestation(profile.attestation, code, profile.encryptionKey,
                                          profile.signingKey, issuerKey))
        fail();
    // `decode` throws `invalid` unless the route and both keys each decode to 32 bytes.
    PrivatePeer peer = decode(profile);
    const auto routeSignature = base64URL(profile.routeSignature);
    if (!routeSignature)
        fail();
    // The route signature is checked with the signing key that the attestation has just vouched
    // for.
    if (!PrivateCrypto::verifyRoute(*routeSignature, peer.route, profile.attestation, peer.signingKey))
        fail();
    return peer;
}

PeerSender verifiedSender(const PeerWireSender& sender, const QString& issuerKey)
{
    // The attestation is checked against the claimed code, so a sender claiming another peer's
    // code fails here.
    PrivatePeer peer = verifiedProfile(sender.profile, sender.code, issuerKey);
    const auto channel = base64URL(sender.channel);
    const auto proof = base64URL(sender.proof);
    // Both texts must decode before the proof is verified over the channel bytes under the
    // attested signing key.
    if (!channel || !proof || !PrivateCrypto::verifyConnection(*proof, *channel, peer.signingKey))
        fail();
    return PeerSender{sender.code, std::move(peer)};
}
