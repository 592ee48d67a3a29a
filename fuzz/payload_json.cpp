// The payload reader: what it accepts is valid text throughout, and encodes back to a text that
// reads as the same payload and encodes to itself.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "crypto/PrivatePayload.h"

namespace {

bool scalarText(const PrivatePayload& payload)
{
    for (const QString* text : {&payload.id, &payload.sender.route, &payload.subject, &payload.body}) {
        if (!QStringView(*text).isValidUtf16())
            return false;
    }
    return !payload.requestID || QStringView(*payload.requestID).isValidUtf16();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PrivatePayload payload;
    try {
        payload = PrivatePayload::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const PlatformError&) {
        return 0;
    }
    FUZZ_CHECK(scalarText(payload));
    const QByteArray json = payload.toJson();
    const PrivatePayload again = PrivatePayload::fromJson(json);
    FUZZ_CHECK(again == payload);
    FUZZ_CHECK(again.toJson() == json);
    return 0;
}
