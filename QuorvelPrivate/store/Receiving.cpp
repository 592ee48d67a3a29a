// Receiving: every envelope the peer network brings. A receipt is returned only once the change that
// files the message is durable; envelopes that arrive together are filed in turn and written together.
//
// The supervisor hands over each envelope with the code and peer that the sending connection proved.
// The payload must come from exactly that peer, so a device can speak only as itself. Keys are pinned
// by mail code, the one claim only the issuer can make: the same code with other keys is a key change.
// Routes are only addresses, and two devices attested for different codes may claim the same one; the
// first peer seen under a route is recorded, but a route never refuses a sender.
//
// New messages are filed unread, with the code their connection proved, which is where a reply goes.
// The read marks are changed here too: through the commit queue, in place on the newest document, so
// that marking one mail of a long inbox copies nothing but what the write still shares.
#include "store/PrivateStore.h"

#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivatePayload.h"
#include "peer/PeerSender.h"
#include "store/CommitQueue.h"
#include "store/Uuid.h"

#include <QJsonDocument>

#include <functional>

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

// Someone the user has a relation with: a contact with these keys, or a peer this device wrote to.
bool isCorrespondent(const PrivateState& document, const PrivatePeer& peer)
{
    const auto sameKeys = [&peer](const PrivatePeer& other) {
        return other.signingKey == peer.signingKey && other.encryptionKey == peer.encryptionKey;
    };
    return std::any_of(document.contacts.cbegin(), document.contacts.cend(),
                       [&](const PrivateContact& contact) { return sameKeys(contact.peer); }) ||
           std::any_of(document.sent.cbegin(), document.sent.cend(),
                       [&](const PrivateMail& mail) { return mail.peer && sameKeys(*mail.peer); });
}

qsizetype inboxEntriesFrom(const PrivateState& document, const PrivatePeer& peer)
{
    return std::count_if(document.inbox.cbegin(), document.inbox.cend(),
                         [&peer](const PrivateMail& mail) { return mail.peer && *mail.peer == peer; });
}

} // namespace

// What one accepted envelope does: the change to make on the newest document (none when the payload
// was filed before), and the receipt that may leave once that change is durable.
struct PrivateStore::Filing
{
    std::function<void(PrivateState&)> change;
    QByteArray receipt;
    std::optional<PrivateMail> filed; // a new inbox entry, announced once it is durable
};

QCoro::Task<std::optional<QByteArray>> PrivateStore::receive(QByteArray envelope, PeerSender sender)
{
    QPointer<PrivateStore> self(this);
    std::optional<Filing> filing = file(envelope, sender);
    if (!filing)
        co_return std::nullopt;
    try {
        if (filing->change) {
            // In place on the newest document: a burst of envelopes copies the mailbox once, not once
            // per envelope.
            filing->change(m_commits->edit());
            co_await m_commits->commitEdited();
            if (self && filing->filed)
                Q_EMIT mailReceived(*filing->filed);
        } else {
            co_await m_commits->settled(); // a repeat: its first filing may still be on its way to the disk
        }
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
        co_return std::nullopt;
    }
    co_return filing->receipt;
}

namespace {

// An envelope that opened with this device's keys and speaks only for the connection that brought it.
struct Opened
{
    PrivatePayload payload;
    QUuid id;
    QByteArray contentHash;
};

// Malformed, foreign, forged or impossible envelopes are refused without a word: nothing here tells
// a sender more than that no receipt came back.
std::optional<Opened> openFrom(const QByteArray& envelope, const PeerSender& proven,
                               const PrivateState& document)
{
    Opened opened;
    try {
        opened.payload = PrivateCrypto::open(envelope, document.identity);
    } catch (...) {
        return std::nullopt;
    }
    const auto id = storeUuid::parse(opened.payload.id);
    if (!id)
        return std::nullopt;
    opened.id = *id;
    const PrivatePeer& sender = opened.payload.sender;
    if (sender != proven.peer || !PrivateStore::isMailCode(proven.code))
        return std::nullopt; // a payload that claims to be from anyone but the connection's own device
    if (sender == document.selfPeer())
        return std::nullopt;
    if (!PrivateStore::isValidText(opened.payload.subject, 320) ||
        !PrivateStore::isValidText(opened.payload.body, 30000))
        return std::nullopt;
    const auto hash = contentHash(opened.payload);
    if (!hash)
        return std::nullopt;
    opened.contentHash = *hash;
    return opened;
}

// The inbox entry for a message or a friend request, filed unread with the code its connection
// proved; nothing once a stranger has as many entries as it may have.
std::optional<PrivateMail> inboxEntry(const PrivateState& document, const Opened& opened, const QString& code)
{
    const PrivatePayload& payload = opened.payload;
    // A stranger fills the inbox only so far until the user answers; past that, nothing is written
    // and the sender's device keeps the mail and tries again later.
    if (!isCorrespondent(document, payload.sender) &&
        inboxEntriesFrom(document, payload.sender) >= PrivateStore::unknownSenderLimit)
        return std::nullopt;
    PrivateMail mail;
    mail.id = opened.id;
    mail.subject = payload.subject;
    mail.body = payload.body;
    mail.date = payload.sentAt;
    mail.kind = payload.kind;
    mail.isOutgoing = false;
    mail.peer = payload.sender;
    if (payload.kind == PrivateMessageKind::friendRequest)
        mail.requestStatus = PrivateRequestStatus::pending;
    mail.isDelivered = true;
    // Friend requests wait in their own section with their own count; only messages are unread.
    mail.isUnread = payload.kind == PrivateMessageKind::message;
    mail.senderCode = code;
    return mail;
}

// The change that records the answer to one of this device's pending friend requests to the
// sender; none when there is no such request.
std::function<void(PrivateState&)> answerChange(const PrivateState& document, const PrivatePayload& payload)
{
    const auto requestID = payload.requestID ? storeUuid::parse(*payload.requestID) : std::nullopt;
    if (!requestID)
        return {};
    const PrivatePeer sender = payload.sender;
    const auto request =
        std::find_if(document.sent.cbegin(), document.sent.cend(), [&](const PrivateMail& mail) {
            return mail.id == *requestID && mail.kind == PrivateMessageKind::friendRequest && mail.peer &&
                   *mail.peer == sender;
        });
    if (request == document.sent.cend() || request->requestStatus != PrivateRequestStatus::pending)
        return {};
    const qsizetype index = request - document.sent.cbegin();
    const bool accepted = payload.kind == PrivateMessageKind::friendAccept;
    return [index, accepted, sender](PrivateState& state) {
        state.sent.edit(index).requestStatus =
            accepted ? PrivateRequestStatus::accepted : PrivateRequestStatus::declined;
        if (accepted)
            PrivateStore::addContact(sender, state);
    };
}

} // namespace

// Every check reads the newest document and changes nothing; only an envelope that passes them all
// yields a change.
std::optional<PrivateStore::Filing> PrivateStore::file(const QByteArray& envelope, const PeerSender& proven)
{
    if (!newest() || !newest()->code)
        return std::nullopt;
    const PrivateState& document = *newest();
    const std::optional<Opened> opened = openFrom(envelope, proven, document);
    if (!opened)
        return std::nullopt;
    const PrivatePeer sender = opened->payload.sender;

    if (const auto known = document.knownCodes.find(proven.code);
        known != document.knownCodes.end() && *known != sender) {
        refuse(PrivateStoreError::peerChanged);
        return std::nullopt;
    }
    if (const auto filed = document.received.find(opened->id); filed != document.received.end()) {
        // The sender missed our first receipt and sent the same payload again: acknowledge it again.
        if (filed->peer == sender && filed->contentHash == opened->contentHash)
            return Filing{{}, PrivateCrypto::receipt(envelope, document.identity), std::nullopt};
        return std::nullopt;
    }

    std::function<void(PrivateState&)> fileIt;
    std::optional<PrivateMail> filed;
    switch (opened->payload.kind) {
    case PrivateMessageKind::message:
    case PrivateMessageKind::friendRequest:
        filed = inboxEntry(document, *opened, proven.code);
        if (filed)
            fileIt = [mail = *filed](PrivateState& state) { state.inbox.prepend(mail); };
        break;
    case PrivateMessageKind::friendAccept:
    case PrivateMessageKind::friendDecline:
        fileIt = answerChange(document, opened->payload);
        break;
    }
    if (!fileIt)
        return std::nullopt;
    auto change = [fileIt = std::move(fileIt), code = proven.code, sender, mailID = opened->id,
                   record = ReceivedRecord{sender, opened->contentHash}](PrivateState& state) {
        state.knownCodes.insert(code, sender);
        if (!state.knownPeers.contains(sender.route))
            state.knownPeers.insert(sender.route, sender);
        fileIt(state);
        state.received.insert(mailID, record);
    };
    // Signed only once nothing refuses the envelope: a refused flood costs no signature.
    return Filing{std::move(change), PrivateCrypto::receipt(envelope, document.identity), std::move(filed)};
}

QCoro::Task<bool> PrivateStore::setRead(QUuid id, bool read)
{
    QPointer<PrivateStore> self(this);
    if (!newest())
        co_return false;
    const MailList& inbox = newest()->inbox;
    const auto found =
        std::find_if(inbox.cbegin(), inbox.cend(), [&id](const PrivateMail& mail) { return mail.id == id; });
    if (found == inbox.cend())
        co_return false;
    if (found->isUnread == !read)
        co_return true; // already so, or an earlier change on its way makes it so
    const qsizetype index = found - inbox.cbegin();
    try {
        m_commits->edit().inbox.edit(index).isUnread = !read;
        co_await m_commits->commitEdited();
    } catch (...) {
        if (self)
            showFailure(std::current_exception());
        co_return false;
    }
    co_return bool(self);
}

std::optional<QString> PrivateStore::replyCode(const PrivateMail& mail) const
{
    if (mail.isOutgoing)
        return std::nullopt;
    if (mail.senderCode)
        return mail.senderCode;
    if (!mail.peer || !m_state)
        return std::nullopt;
    // Keys are pinned by code (see above), so the code under which these keys are known is theirs.
    for (auto known = m_state->knownCodes.cbegin(); known != m_state->knownCodes.cend(); ++known) {
        if (*known == *mail.peer)
            return known.key();
    }
    return std::nullopt;
}
