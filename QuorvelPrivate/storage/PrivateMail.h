#pragma once

// One message in the inbox or among the sent items. A plain value; only `peer`, `requestStatus`,
// `isDelivered` and `isUnread` ever change, and the store changes them by replacing the record with a
// changed copy.
//
// Made memberwise, `peer` and `requestStatus` absent unless given:
//   PrivateMail{.id = ..., .subject = ..., .body = ..., .date = ..., .kind = ..., .isOutgoing = ...,
//               .recipientCode = ..., .requestID = ..., .isDelivered = ...}
//
// `isUnread` and `senderCode` came later than the rest: a document written before them reads with every
// mail read and no sender code, and each is written only when it says something (unread; a code), so
// a document in which nothing was received since is written byte for byte as before.

#include "crypto/PrivateMessageKind.h"
#include "crypto/PrivatePeer.h"
#include "storage/PrivateRequestStatus.h"

#include <QString>
#include <QUuid>

#include <optional>

class JsonReader;
class JsonWriter;

struct PrivateMail
{
    QUuid id; // lists and selections identify messages by it
    QString subject;
    QString body;
    double date = 0; // seconds since 2001-01-01T00:00:00Z: queued (sent) or the sender's sentAt (received)
    PrivateMessageKind kind = PrivateMessageKind::message;
    bool isOutgoing = false;
    std::optional<PrivatePeer> peer;                   // the other party, when known
    std::optional<QString> recipientCode;              // sent messages addressed by mail code
    std::optional<QUuid> requestID;                    // answers: the friend request answered
    std::optional<PrivateRequestStatus> requestStatus; // friend requests only
    bool isDelivered = false;
    bool isUnread = false;             // received mail the user has not looked at yet
    std::optional<QString> senderCode; // received mail: the code its connection proved

    friend bool operator==(const PrivateMail&, const PrivateMail&) = default;

    // The fingerprint of `peer`, or the empty text when there is none.
    QString fingerprint() const;

    // The JSON object of the record inside the state document (PrivateState.h has the rules).
    void writeJson(JsonWriter& out) const;
    static PrivateMail readJson(JsonReader& in);
};
