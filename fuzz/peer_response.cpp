// The sidecar's line parser: any line either decodes or is dropped, and never throws. A decoded
// request id is one the strict UUID reader gives back from its own text.

#include "FuzzSupport.h"

#include "peer/Response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto response = Response::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (response && response->id)
        FUZZ_CHECK(uuidFromText(response->id->toString(QUuid::WithoutBraces)) == response->id);
    return 0;
}
