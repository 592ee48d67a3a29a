// The signed payload's two readers (our own exact form, and any JSON): what either accepts encodes
// back to our form, which reads as the same two byte strings.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "crypto/SignedPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SignedPayload read;
    try {
        read = SignedPayload::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const PlatformError&) {
        return 0;
    }
    const QByteArray json = read.toJson();
    const SignedPayload again = SignedPayload::fromJson(json);
    FUZZ_CHECK(again.payload == read.payload);
    FUZZ_CHECK(again.signature == read.signature);
    FUZZ_CHECK(again.toJson() == json);
    return 0;
}
