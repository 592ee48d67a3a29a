// Friend requests and the verification of contacts.
#include "store/PrivateStore.h"

#include "common/Instant.h"
#include "crypto/PrivatePeer.h"
#include "store/StoreTexts.h"

void PrivateStore::accept(const PrivateMail& mail)
{
    answer(mail, true);
}

void PrivateStore::decline(const PrivateMail& mail)
{
    answer(mail, false);
}

void PrivateStore::answer(const PrivateMail& mail, bool accept)
{
    if (!m_state)
        return;
    PrivateState document = *m_state;
    const auto entry = std::find_if(document.inbox.begin(), document.inbox.end(),
                                    [&](const PrivateMail& candidate) { return candidate.id == mail.id; });
    // The stored entry decides, not the copy the window passed in: a request is answered once.
    if (entry == document.inbox.end() || entry->kind != PrivateMessageKind::friendRequest ||
        entry->requestStatus != PrivateRequestStatus::pending || !entry->peer)
        return;
    entry->requestStatus = accept ? PrivateRequestStatus::accepted : PrivateRequestStatus::declined;
    const PrivatePeer requester = *entry->peer;
    const QUuid requestID = entry->id;
    if (accept)
        addContact(requester, document);

    PrivateMail reply;
    reply.id = QUuid::createUuid();
    reply.date = instant::now();
    reply.kind = accept ? PrivateMessageKind::friendAccept : PrivateMessageKind::friendDecline;
    reply.isOutgoing = true;
    reply.peer = requester;
    reply.requestID = requestID;
    reply.isDelivered = false;
    document.sent.prepend(reply);

    try {
        save(document);
    } catch (...) {
        setNotice(description(std::current_exception()));
        return;
    }
    processOutbox();
}

namespace {

QString normalisedFingerprint(const QString& text)
{
    QString result;
    const QString upper = text.toUpper();
    result.reserve(upper.size());
    for (const QChar c : upper) {
        if (!c.isSpace() && c != QLatin1Char('-'))
            result.append(c);
    }
    return result;
}

} // namespace

bool PrivateStore::verify(const PrivateContact& contact, const QString& typed)
{
    if (!m_state)
        return false;
    PrivateState document = *m_state;
    const auto entry = std::find_if(document.contacts.begin(), document.contacts.end(), [&](const PrivateContact& candidate) {
        return candidate.peer.route == contact.peer.route && candidate.peer == contact.peer;
    });
    if (entry == document.contacts.end())
        return false;
    const QString expected = normalisedFingerprint(::fingerprint(entry->peer));
    if (expected.isEmpty() || normalisedFingerprint(typed) != expected) {
        setNotice(storeText::fingerprintMismatch());
        return false;
    }
    entry->isVerified = true;
    try {
        save(document);
    } catch (...) {
        setNotice(description(std::current_exception()));
        return false;
    }
    return true;
}
