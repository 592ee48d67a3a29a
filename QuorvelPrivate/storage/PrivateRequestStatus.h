#pragma once

// The state of a friend request, stored as its raw value: "pending", "accepted" or "declined".

#include <QString>

#include <optional>

enum class PrivateRequestStatus { pending, accepted, declined };

QString rawValue(PrivateRequestStatus status);

// The status whose raw value is exactly `raw`; nothing for any other text.
std::optional<PrivateRequestStatus> requestStatusFromRaw(const QString& raw);
