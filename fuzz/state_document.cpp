// The state document reader: an accepted document is written back to a text that reads as the same
// document and is written again byte for byte.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "storage/PrivateState.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<PrivateState> read;
    try {
        read = PrivateState::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const PlatformError&) {
        return 0;
    } catch (const QuorvelFailure&) {
        return 0;
    }
    const PrivateState& state = *read;
    const QByteArray json = state.toJson();
    const PrivateState again = PrivateState::fromJson(json);
    FUZZ_CHECK(again == state);
    FUZZ_CHECK(again.toJson() == json);
    return 0;
}
