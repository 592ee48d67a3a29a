// The endpoint address check: the text kept of an accepted address passes the same check, means the
// same URL, and is kept unchanged when checked again.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "enrolment/ActivationClient.h"

#include <optional>

namespace {

std::optional<QUrl> checked(const QString& text)
{
    try {
        return ActivationClient::endpointURL(text);
    } catch (const Failure<ActivationError>& failure) {
        FUZZ_CHECK(failure.error == ActivationError::invalidEndpoint);
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QUrl> url = checked(text);
    if (!url)
        return 0;
    FUZZ_CHECK(url->scheme() == QLatin1String("https") && !url->host().isEmpty());
    const QString kept = ActivationClient::endpointText(text);
    const std::optional<QUrl> again = checked(kept);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *url);
    FUZZ_CHECK(ActivationClient::endpointText(kept) == kept);
    return 0;
}
