// The sidecar's line parser: any line either decodes or is dropped, and never throws. A decoded
// request id is one the strict UUID reader gives back from its own text, and every text that comes
// out is Unicode scalar values (a "\ud800" escape never reaches a route, a code or a stored text).

#include "FuzzSupport.h"

#include "common/JsonText.h"
#include "peer/Response.h"

namespace {

bool scalar(const std::optional<QString>& text)
{
    return !text || isScalarText(*text);
}

bool scalar(const PeerWireProfile& profile)
{
    return isScalarText(profile.route) && isScalarText(profile.encryptionKey) &&
           isScalarText(profile.signingKey) && isScalarText(profile.attestation) &&
           isScalarText(profile.routeSignature);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto response = Response::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!response)
        return 0;
    if (response->id)
        FUZZ_CHECK(uuidFromText(response->id->toString(QUuid::WithoutBraces)) == response->id);
    for (const auto* text : {&response->error, &response->event, &response->packetID, &response->ciphertext,
                             &response->receipt, &response->proofID, &response->channel})
        FUZZ_CHECK(scalar(*text));
    if (response->profile)
        FUZZ_CHECK(scalar(*response->profile));
    if (const auto& sender = response->sender) {
        FUZZ_CHECK(isScalarText(sender->code) && isScalarText(sender->channel) &&
                   isScalarText(sender->proof));
        FUZZ_CHECK(scalar(sender->profile));
    }
    return 0;
}
