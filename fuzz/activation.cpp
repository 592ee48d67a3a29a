// The issuer's answer and the attestation over it. The first byte chooses:
//   even: the rest is the answer's body; an accepted receipt holds a mail code and an attestation of
//         the documented forms;
//   odd:  lines of an attestation, a code, two public keys and the issuer's key; the checks never
//         throw, and an accepted key is the canonical text of its bytes.

#include "FuzzSupport.h"

#include "crypto/Base64Url.h"
#include "enrolment/ActivationClient.h"
#include "enrolment/ActivationReceipt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    if (!(input.byte() & 1)) {
        if (const auto receipt = ActivationReceipt::fromJson(input.rest())) {
            FUZZ_CHECK(ActivationClient::validMailCode(receipt->mailCode));
            FUZZ_CHECK(ActivationClient::base64URLData(receipt->attestation, 64).has_value());
        }
        return 0;
    }
    const QString attestation = QString::fromUtf8(input.line());
    const QString code = QString::fromUtf8(input.line());
    const QString encryptionKey = QString::fromUtf8(input.line());
    const QString signingKey = QString::fromUtf8(input.line());
    const QString issuerKey = QString::fromUtf8(input.rest());

    const bool verified = ActivationClient::verify(attestation, code, encryptionKey, signingKey, issuerKey);
    if (verified)
        FUZZ_CHECK(ActivationClient::validIssuerKey(issuerKey) && attestation.size() == 86);
    for (const QString& key : {encryptionKey, signingKey, issuerKey}) {
        const auto bytes = ActivationClient::base64URLData(key, 32);
        FUZZ_CHECK(bytes.has_value() == ActivationClient::validPublicKey(key));
        if (bytes)
            FUZZ_CHECK(base64URLString(*bytes) == key);
    }
    if (ActivationClient::validCode(code))
        FUZZ_CHECK(code.size() == 12 && ActivationClient::digits(code, 12));
    return 0;
}
