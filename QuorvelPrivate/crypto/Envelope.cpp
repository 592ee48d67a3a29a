// Sealing and opening envelopes.
#include "crypto/PrivateCrypto.h"

#include "common/Failure.h"

namespace PrivateCrypto {

QByteArray seal(const PrivatePayload&, const PrivateIdentity&, const QByteArray&)
{
    throw PlatformError(PlatformError::Domain::crypto, "sealing is not available yet");
}

PrivatePayload open(const QByteArray&, const PrivateIdentity&)
{
    throw PlatformError(PlatformError::Domain::crypto, "opening is not available yet");
}

} // namespace PrivateCrypto
