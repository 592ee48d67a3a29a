// The text checks of ActivationClient and the attestation check: forwards to the crypto layer, which
// the peer bridge shares without depending on enrolment.
#include "enrolment/ActivationClient.h"

#include "crypto/Attestation.h"

bool ActivationClient::digits(const QString& text, int count)
{
    return PrivateCrypto::digits(text, count);
}

bool ActivationClient::validMailCode(const QString& text)
{
    return PrivateCrypto::validMailCode(text);
}

bool ActivationClient::validPublicKey(const QString& text)
{
    return PrivateCrypto::validPublicKey(text);
}

std::optional<QByteArray> ActivationClient::base64URLData(const QString& text, int byteCount)
{
    return PrivateCrypto::base64URLData(text, byteCount);
}

bool ActivationClient::verify(const QString& attestation, const QString& code, const QString& encryptionKey,
                              const QString& signingKey, const QString& issuerKey)
{
    return PrivateCrypto::verifyAttestation(attestation, code, encryptionKey, signingKey, issuerKey);
}
