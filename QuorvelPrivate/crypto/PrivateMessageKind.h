#pragma once

// The kind of a message: an ordinary message, a friend request, or the answer to one. Stored mail
// records and payloads both carry it as its raw value string.

#include <QString>

#include <optional>

enum class PrivateMessageKind { message, friendRequest, friendAccept, friendDecline };

QString rawValue(PrivateMessageKind kind);

// The kind whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
std::optional<PrivateMessageKind> messageKindFromRaw(const QString& raw);
