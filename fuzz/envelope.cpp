// The sealed envelope, opened with a fixed identity. The first byte chooses:
//   even: the rest is an envelope from outside; whatever opens is a valid payload that survives its
//         own encoding;
//   odd:  the rest is a payload's JSON; sent from the fixed identity to itself, it opens as exactly
//         that payload.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "crypto/PrivateCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const bool sealFirst = input.byte() & 1;
    const QByteArray rest = input.rest();
    const PrivateIdentity& identity = fuzz::identity();

    if (!sealFirst) {
        try {
            const PrivatePayload opened = PrivateCrypto::open(rest, identity);
            FUZZ_CHECK(!opened.sender.route.isEmpty());
            FUZZ_CHECK(PrivatePayload::fromJson(opened.toJson()) == opened);
        } catch (const PlatformError&) {
        } catch (const QuorvelFailure&) {
        }
        return 0;
    }

    PrivatePayload payload;
    try {
        payload = PrivatePayload::fromJson(rest);
    } catch (const PlatformError&) {
        return 0;
    }
    payload.sender =
        identity.peer(payload.sender.route.isEmpty() ? QStringLiteral("route") : payload.sender.route);
    QByteArray envelope;
    try {
        envelope = PrivateCrypto::seal(payload, identity, identity.encryptionPublicKey());
    } catch (const QuorvelFailure&) {
        return 0; // too large, or a route that is no route
    }
    FUZZ_CHECK(envelope.size() <= PrivateCrypto::maxEnvelopeBytes);
    FUZZ_CHECK(PrivateCrypto::open(envelope, identity) == payload);
    // One changed byte and it no longer opens.
    envelope[envelope.size() / 2] = char(envelope[envelope.size() / 2] ^ 0x01);
    bool opened = true;
    try {
        PrivateCrypto::open(envelope, identity);
    } catch (const PlatformError&) {
        opened = false;
    } catch (const QuorvelFailure&) {
        opened = false;
    }
    FUZZ_CHECK(!opened);
    return 0;
}
