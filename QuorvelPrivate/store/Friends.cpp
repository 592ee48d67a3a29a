// Friend requests and the verification of contacts.
#include "store/PrivateStore.h"

#include "common/Instant.h"
#include "crypto/PrivatePeer.h"
#include "store/StoreTexts.h"

void PrivateStore::accept(const PrivateMail& mail)
{
    answer(mail, true); // runs on by itself; holds the store weakly
}

void PrivateStore::decline(const PrivateMail& mail)
{
    answer(mail, false);
}

QCoro::Task<void> PrivateStore::answer(PrivateMail mail, bool accept)
{
    if (!newest())
        co_return;
    PrivateState document = *newest();
    const auto entry = std::find_if(document.inbox.begin(), document.inbox.end(),
                                    [&](const PrivateMail& candidate) { return candidate.id == mail.id; });
    // The stored entry decides, not the copy the window passed in: a request is answered once.
    if (entry == document.inbox.end() || entry->kind != PrivateMessageKind::friendRequest ||
        entry->requestStatus != PrivateRequestStatus::pending || !entry->peer)
        co_return;
    const PrivatePeer requester = *entry->peer;
    const QUuid requestID = entry->id;
    // Read before the change: it may give the list a record of its own in place of the one `entry` shows.
    document.inbox.edit(entry).requestStatus =
        accept ? PrivateRequestStatus::accepted : PrivateRequestStatus::declined;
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

    if (!co_await commitShowingFailure(std::move(document)))
        co_return;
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

QCoro::Task<bool> PrivateStore::verify(PrivateContact contact, QString typed)
{
    if (!newest())
        co_return false;
    PrivateState document = *newest();
    const qsizetype index = contactIndex(document.contacts, contact);
    if (index < 0)
        co_return false;
    PrivateContact* entry = &document.contacts[index];
    const QString expected = normalisedFingerprint(::fingerprint(entry->peer));
    if (expected.isEmpty() || normalisedFingerprint(typed) != expected) {
        refuse(PrivateStoreError::fingerprintMismatch);
        co_return false;
    }
    entry->isVerified = true;
    if (!co_await commitShowingFailure(std::move(document)))
        co_return false;
    co_return true;
}
