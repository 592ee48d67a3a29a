// The peer wire profile: an accepted profile survives its own JSON, and one whose keys decode is
// rebuilt exactly from the peer it names.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "peer/PeerWireProfile.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const auto profile =
        PeerWireProfile::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    if (!profile)
        return 0;
    FUZZ_CHECK(PeerWireProfile::fromJson(profile->toJson()) == profile);
    try {
        const PrivatePeer peer = decode(*profile);
        FUZZ_CHECK(peer.encryptionKey.size() == 32 && peer.signingKey.size() == 32);
        FUZZ_CHECK(PeerWireProfile::from(peer, profile->attestation, profile->routeSignature) == *profile);
    } catch (const QuorvelFailure&) {
    }
    return 0;
}
