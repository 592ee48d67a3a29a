// Receiving: every envelope the peer network brings. A receipt is returned only once the message is
// durably in the vault (the vault's save flushes before it returns).
#include "store/PrivateStore.h"

#include "crypto/PrivateCrypto.h"
#include "crypto/PrivatePayload.h"
#include "crypto/Primitives.h"
#include "store/Uuid.h"

#include <QJsonDocument>

namespace {

// SHA-256 of the payload as JSON with every object's members in sorted order. QJsonObject keeps its
// members sorted, so a round trip through it gives that form.
std::optional<QByteArray> contentHash(const PrivatePayload& payload)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(payload.toJson(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return sha256(document.toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<QByteArray> PrivateStore::receive(const QByteArray& envelope)
{
    if (!m_state || !m_state->code)
        return std::nullopt;
    PrivateState document = *m_state;

    PrivatePayload payload;
    try {
        payload = PrivateCrypto::open(envelope, document.identity);
    } catch (...) {
        return std::nullopt; // malformed, foreign or forged: refused without a word
    }
    const auto id = storeUuid::parse(payload.id);
    if (!id)
        return std::nullopt;
    const PrivatePeer& sender = payload.sender;
    if (sender == document.selfPeer())
        return std::nullopt;
    if (!isValidText(payload.subject, 320) || !isValidText(payload.body, 30000))
        return std::nullopt;
    const auto hash = contentHash(payload);
    if (!hash)
        return std::nullopt;

    if (const auto known = document.knownPeers.find(sender.route); known != document.knownPeers.end() && *known != sender) {
        setNotice(message(PrivateStoreError::peerChanged));
        return std::nullopt;
    }
    if (const auto filed = document.received.find(*id); filed != document.received.end()) {
        // The sender missed our first receipt and sent the same payload again: acknowledge it again.
        if (filed->peer == sender && filed->contentHash == *hash)
            return PrivateCrypto::receipt(envelope, document.identity);
        return std::nullopt;
    }

    document.knownPeers.insert(sender.route, sender);
    switch (payload.kind) {
    case PrivateMessageKind::message:
    case PrivateMessageKind::friendRequest: {
        PrivateMail mail;
        mail.id = *id;
        mail.subject = payload.subject;
        mail.body = payload.body;
        mail.date = payload.sentAt;
        mail.kind = payload.kind;
        mail.isOutgoing = false;
        mail.peer = sender;
        if (payload.kind == PrivateMessageKind::friendRequest)
            mail.requestStatus = PrivateRequestStatus::pending;
        mail.isDelivered = true;
        document.inbox.prepend(mail);
        break;
    }
    case PrivateMessageKind::friendAccept:
    case PrivateMessageKind::friendDecline: {
        const auto requestID = payload.requestID ? storeUuid::parse(*payload.requestID) : std::nullopt;
        if (!requestID)
            return std::nullopt;
        const auto request = std::find_if(document.sent.begin(), document.sent.end(), [&](const PrivateMail& mail) {
            return mail.id == *requestID && mail.kind == PrivateMessageKind::friendRequest && mail.peer &&
                   *mail.peer == sender;
        });
        if (request == document.sent.end() || request->requestStatus != PrivateRequestStatus::pending)
            return std::nullopt;
        const bool accepted = payload.kind == PrivateMessageKind::friendAccept;
        request->requestStatus = accepted ? PrivateRequestStatus::accepted : PrivateRequestStatus::declined;
        if (accepted)
            addContact(sender, document);
        break;
    }
    }
    document.received.insert(*id, ReceivedRecord{sender, *hash});

    try {
        save(document);
    } catch (...) {
        setNotice(description(std::current_exception()));
        return std::nullopt;
    }
    return PrivateCrypto::receipt(envelope, document.identity);
}
