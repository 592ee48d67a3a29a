/*
 * Gives a mail its peer's fingerprint and converts a mail to and from its object in the state
 * document. Seven members are always written and required on read. The optional members are
 * written only when set, and isUnread only when true. Enumerations pass through their raw text,
 * and an unknown raw value fails the whole read.
 */
#include "storage/PrivateMail.h"

#include "common/JsonWriter.h"
#include "storage/JsonMembers.h"
#include "storage/PeerJson.h"

QString PrivateMail::fingerprint() const
{
    // A mail without a peer gets empty text, not the fingerprint of a default peer.
    return peer ? ::fingerprint(*peer) : QString();
}

void PrivateMail::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.name("id");
    out.uuid(id);
    out.name("subject");
    out.string(subject);
    out.name("body");
    out.string(body);
    out.name("date");
    out.number(date);
    out.name("kind");
    out.string(rawValue(kind));
    out.name("isOutgoing");
    out.boolean(isOutgoing);
    if (peer) {
        out.name("peer");
        writePeer(out, *peer);
    }
    if (recipientCode) {
        out.name("recipientCode");
        out.string(*recipientCode);
    }
    if (requestID) {
        out.name("requestID");
        out.uuid(*requestID);
    }
    if (requestStatus) {
        out.name("requestStatus");
        out.string(rawValue(*requestStatus));
    }
    out.name("isDelivered");
    out.boolean(isDelivered);
    // Leaving out false loses nothing, because a missing isUnread reads back as false.
    if (isUnread) {
        out.name("isUnread");
        out.boolean(true);
    }
    if (senderCode) {
        out.name("senderCode");
        out.string(*senderCode);
    }
    out.endObject();
}

PrivateMail PrivateMail::readJson(JsonReader& in)
{
    PrivateMail mail;
    json::Required required;
    in.object([&](QByteArrayView name) {
        if (name == "id") {
            mail.id = in.uuid();
            required.seen(0);
        } else if (name == "subject") {
            mail.subject = in.string();
            required.seen(1);
        } else if (name == "body") {
            mail.body = in.string();
            required.seen(2);
        } else if (name == "date") {
            mail.date = in.number();
            required.seen(3);
        } else if (name == "kind") {
            // The read depends on fail not returning, because the optional is dereferenced on the
            // next line.
            const std::optional<PrivateMessageKind> kind = messageKindFromRaw(in.string());
            if (!kind)
                in.fail("unknown message kind");
            mail.kind = *kind;
            required.seen(4);
        } else if (name == "isOutgoing") {
            mail.isOutgoing = in.boolean();
            required.seen(5);
        } else if (name == "isDelivered") {
            mail.isDelivered = in.boolean();
            required.seen(6);
        } else if (name == "isUnread") {
            // value_or(false) turns an absent or null isUnread into a read mail.
            mail.isUnread = json::optional(in, [&] { return in.boolean(); }).value_or(false);
        } else if (name == "senderCode") {
            mail.senderCode = json::optional(in, [&] { return in.string(); });
        } else if (name == "peer") {
            mail.peer = json::optional(in, [&] { return readPeer(in); });
        } else if (name == "recipientCode") {
            mail.recipientCode = json::optional(in, [&] { return in.string(); });
        } else if (name == "requestID") {
            mail.requestID = json::optional(in, [&] { return in.uuid(); });
        } else if (name == "requestStatus") {
            mail.requestStatus = json::optional(in, [&] {
                // This follows the same rule as kind: unknown status text fails the read, while a
                // null requestStatus reads as absent.
                const std::optional<PrivateRequestStatus> status = requestStatusFromRaw(in.string());
                if (!status)
                    in.fail("unknown request status");
                return *status;
            });
        } else {
            in.skip();
        }
    });
    // Slots 0 to 6 are id, subject, body, date, kind, isOutgoing and isDelivered. The optional
    // members take no slot.
    required.check(in, 7, "mail lacks a member");
    return mail;
}
