#pragma once

// What one device says to another: the innermost, signed layer of every transmission.
//
// The sender encodes a payload once; those exact bytes are signed and sealed. A receiver verifies
// the bytes it received and decodes them only afterwards; it never re-encodes a payload to check a
// signature.

#include "crypto/PrivateMessageKind.h"
#include "crypto/PrivatePeer.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct PrivatePayload
{
    QString id; // upper-case UUID text of the sender's mail record (not checked here)
    PrivateMessageKind kind = PrivateMessageKind::message;
    PrivatePeer sender; // the sender's route and public keys
    QString subject;
    QString body;
    double sentAt = 0;                // seconds since 2001-01-01T00:00:00Z
    std::optional<QString> requestID; // the answered friend request; absent for other kinds

    friend bool operator==(const PrivatePayload&, const PrivatePayload&) = default;

    // Compact UTF-8 JSON (written by JsonWriter, whose bytes are fixed); `requestID` is left out when
    // absent. Throws PlatformError(json) for a text with a lone surrogate, which has no UTF-8 form: a
    // replacement character would sign another text than the one the user wrote.
    QByteArray toJson() const;
    // The same bytes, appended to `json` (sealing writes them straight after the signature prefix).
    // After a throw `json` is left in an unspecified state.
    void appendJson(QByteArray& json) const;
    // Every member but `requestID` required with its JSON type, the kind exactly one of the raw
    // values, unknown members ignored, nothing else checked. Throws PlatformError(json).
    static PrivatePayload fromJson(const QByteArray& json);
};
