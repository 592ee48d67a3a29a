// The route statement and the delivery receipt checks. Lines of the input: a signature, a key, a
// route, an attestation, and the rest an envelope. The checks never throw; a statement the fixed
// identity signs verifies, and under any other signature or key it does not.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "crypto/PrivateCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const QByteArray signature = input.line();
    const QByteArray key = input.line();
    const QString route = QString::fromUtf8(input.line());
    const QString attestation = QString::fromUtf8(input.line());
    const QByteArray envelope = input.rest();
    const PrivateIdentity& identity = fuzz::identity();
    const QByteArray signingKey = identity.signingPublicKey();

    const bool routeVerified = PrivateCrypto::verifyRoute(signature, route, attestation, key);
    const bool receiptVerified = PrivateCrypto::verifyReceipt(signature, envelope, key);
    // Only a 32-byte key and a 64-byte signature can verify anything.
    if (routeVerified || receiptVerified)
        FUZZ_CHECK(key.size() == 32 && signature.size() == 64);

    try {
        const QByteArray signedRoute = identity.signRoute(route, attestation);
        FUZZ_CHECK(PrivateCrypto::verifyRoute(signedRoute, route, attestation, signingKey));
        FUZZ_CHECK(
            !PrivateCrypto::verifyRoute(signedRoute, route + QLatin1Char('x'), attestation, signingKey));
        if (signature != signedRoute)
            FUZZ_CHECK(!PrivateCrypto::verifyRoute(signature, route, attestation, signingKey));
    } catch (const QuorvelFailure&) {
        // No statement for an empty text or one with a line break; then nothing verifies either.
        FUZZ_CHECK(!PrivateCrypto::verifyRoute(signature, route, attestation, signingKey));
    }

    const QByteArray receipt = PrivateCrypto::receipt(envelope, identity);
    FUZZ_CHECK(receipt.size() == 64);
    FUZZ_CHECK(PrivateCrypto::verifyReceipt(receipt, envelope, signingKey));
    FUZZ_CHECK(!PrivateCrypto::verifyReceipt(receipt, envelope + 'x', signingKey));
    if (signature != receipt)
        FUZZ_CHECK(!PrivateCrypto::verifyReceipt(signature, envelope, signingKey));
    return 0;
}
