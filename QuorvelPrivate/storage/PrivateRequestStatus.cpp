/*
 * Maps each request status to its raw text and back. The reverse lookup calls rawValue, so the two
 * directions cannot disagree.
 */
#include "storage/PrivateRequestStatus.h"

QString rawValue(PrivateRequestStatus status)
{
    switch (status) {
    case PrivateRequestStatus::pending:
        return QStringLiteral("pending");
    case PrivateRequestStatus::accepted:
        return QStringLiteral("accepted");
    case PrivateRequestStatus::declined:
        return QStringLiteral("declined");
    }
    // Only a value outside the three enumerators gets this far.
    return {};
}

std::optional<PrivateRequestStatus> requestStatusFromRaw(const QString& raw)
{
    for (const auto status :
         {PrivateRequestStatus::pending, PrivateRequestStatus::accepted, PrivateRequestStatus::declined}) {
        if (raw == rawValue(status))
            return status;
    }
    return std::nullopt;
}
