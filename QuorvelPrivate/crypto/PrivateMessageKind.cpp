/*
 * One table pairs each kind with its raw string, and both conversions scan it linearly.
 */
#include "crypto/PrivateMessageKind.h"

#include <QLatin1String>

#include <array>
#include <utility>

namespace {

// The array size must match the entry count; a kind missing here makes rawValue reach
// Q_UNREACHABLE.
constexpr std::array<std::pair<PrivateMessageKind, QLatin1String>, 4> rawValues{{
    {PrivateMessageKind::message, QLatin1String("message")},
    {PrivateMessageKind::friendRequest, QLatin1String("friendRequest")},
    {PrivateMessageKind::friendAccept, QLatin1String("friendAccept")},
    {PrivateMessageKind::friendDecline, QLatin1String("friendDecline")},
}};

} // namespace

QString rawValue(PrivateMessageKind kind)
{
    for (const auto& [candidate, raw] : rawValues) {
        if (candidate == kind)
            return raw;
    }
    Q_UNREACHABLE();
    return {};
}

// QString-to-QLatin1String comparison is exact, so "Message" or " message" yields nullopt.
std::optional<PrivateMessageKind> messageKindFromRaw(const QString& raw)
{
    for (const auto& [kind, candidate] : rawValues) {
        if (raw == candidate)
            return kind;
    }
    return std::nullopt;
}
