// Sending: queueing what the user wrote, and delivering the outbox a few entries at a time.
#include "store/PrivateStore.h"

#include "common/Failure.h"
#include "common/Instant.h"
#include "common/MailCode.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivatePayload.h"
#include "peer/PeerProcess.h"
#include "peer/PeerProcessError.h"
#include "store/StoreTexts.h"
#include "store/Uuid.h"

namespace {

// subjectLimit and bodyLimit are UTF-8 byte limits for isValidText. outboxLimit caps undelivered
// entries, and entriesPerJob is how many one processOutbox run picks.
constexpr int subjectLimit = 320;
constexpr int bodyLimit = 30000;
constexpr int outboxLimit = 250;
constexpr int entriesPerJob = 3;

// Failures after which the entry simply waits for its next attempt, without a word to the user.
bool isQuiet(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the failure's type is inspected. Only these four PeerProcessError
        // values are quiet; every other failure, including any PrivateStoreError, is shown.
        std::rethrow_exception(error);
    } catch (const Failure<PeerProcessError>& failure) {
        return failure.error == PeerProcessError::stopped || failure.error == PeerProcessError::offline ||
               failure.error == PeerProcessError::busy || failure.error == PeerProcessError::unavailable;
    } catch (...) {
        return false;
    }
}

// The characters isValidText refuses whatever the size: C0 controls other than tab and line ends.
bool hasControlCharacter(const QString& text)
{
    // Works on UTF-16 units, so surrogates never match. It runs before isValidText, so such text
    // gets controlCharacter rather than nothingToSend.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
               c != QLatin1Char('\r');
    });
}

// Failures that the next attempt would meet again.
std::optional<Undeliverable> undeliverableReason(const std::exception_ptr& error)
{
    try {
        // Only keysChanged and refused mark an entry undeliverable. Any other failure returns
        // nothing, so the entry just waits for its retry time.
        std::rethrow_exception(error);
    } catch (const Failure<PrivateStoreError>& failure) {
        if (failure.error == PrivateStoreError::peerChanged)
            return Undeliverable::keysChanged;
    } catch (const Failure<PeerProcessError>& failure) {
        if (failure.error == PeerProcessError::rejected)
            return Undeliverable::refused;
    } catch (...) {
    }
    return std::nullopt;
}

const PrivateMail* findMail(const MailList& list, const QUuid& id)
{
    for (const auto& mail : list) {
        if (mail.id == id)
            return &mail;
    }
    return nullptr;
}

// The envelope of an outbox entry, sealed to the recipient's encryption key.
QByteArray sealedFor(const PrivateMail& entry, const PrivatePeer& selfPeer, const PrivateIdentity& identity,
                     const QByteArray& recipientKey)
{
    PrivatePayload payload;
    payload.id = storeUuid::write(entry.id);
    payload.kind = entry.kind;
    payload.sender = selfPeer;
    payload.subject = entry.subject;
    payload.body = entry.body;
    payload.sentAt = entry.date;
    // requestID is carried only when the entry has one, as friend replies do.
    if (entry.requestID)
        payload.requestID = storeUuid::write(*entry.requestID);
    return PrivateCrypto::seal(payload, identity, recipientKey);
}

} // namespace

QCoro::Task<bool> PrivateStore::send(const QString& code, const QString& subject, const QString& body,
                                     bool friendRequest)
{
    // Group separators are removed after trimming, so the same code typed with or without them
    // compares equal with m_code.
    const QString trimmed = mailCode::withoutGroupSeparators(code.trimmed());
    if (!isMailCode(trimmed)) {
        refuse(PrivateStoreError::missingRecipientCode);
        co_return false;
    }
    if (trimmed == m_code) {
        refuse(PrivateStoreError::ownCode);
        co_return false;
    }
    co_return co_await queue(std::nullopt, trimmed, subject, body,
                             friendRequest ? PrivateMessageKind::friendRequest : PrivateMessageKind::message);
}

QCoro::Task<bool> PrivateStore::send(const PrivateContact& to, const QString& subject, const QString& body)
{
    // The contact must still be in the published list, matched by route and keys through
    // contactIndex.
    if (contactIndex(m_contacts, to) < 0) {
        refuse(PrivateStoreError::contactNotFound);
        co_return false;
    }
    co_return co_await queue(to.peer, std::nullopt, subject, body, PrivateMessageKind::message);
}

QCoro::Task<bool> PrivateStore::queue(std::optional<PrivatePeer> peer, std::optional<QString> code,
                                      QString subject, QString body, PrivateMessageKind kind)
{
    // Only an enrolled device, one whose document has a mail code, can queue; otherwise it returns
    // false without a notice.
    if (!newest() || !newest()->code)
        co_return false;
    PrivateState document = *newest();

    const QString cleanSubject = subject.trimmed();
    const QString cleanBody = body.trimmed();
    if (hasControlCharacter(cleanSubject) || hasControlCharacter(cleanBody)) {
        refuse(PrivateStoreError::controlCharacter);
        co_return false;
    }
    // Empty subject and body are refused for a message, but a friend request may carry neither.
    if (!isValidText(cleanSubject, subjectLimit) || !isValidText(cleanBody, bodyLimit) ||
        (cleanSubject.isEmpty() && cleanBody.isEmpty() && kind != PrivateMessageKind::friendRequest)) {
        refuse(PrivateStoreError::nothingToSend);
        co_return false;
    }
    int waiting = 0;
    for (const auto& mail : document.sent) {
        // Counting stops at the limit: 249 undelivered entries still allow one more, and 250 give
        // outboxFull.
        if (!mail.isDelivered && ++waiting >= outboxLimit)
            break;
    }
    if (waiting >= outboxLimit) {
        refuse(PrivateStoreError::outboxFull);
        co_return false;
    }

    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = cleanSubject;
    mail.body = cleanBody;
    mail.date = instant::now();
    mail.kind = kind;
    mail.isOutgoing = true;
    // A code already pinned in knownCodes gives the peer now. Otherwise recipientOf resolves the
    // code when the entry is dispatched.
    if (peer)
        mail.peer = peer;
    else if (code && document.knownCodes.contains(*code))
        mail.peer = document.knownCodes.value(*code);
    mail.recipientCode = code;
    if (kind == PrivateMessageKind::friendRequest)
        mail.requestStatus = PrivateRequestStatus::pending;
    mail.isDelivered = false;
    // New entries go to the front, and processOutbox walks from the back, so the oldest are sent
    // first.
    document.sent.prepend(mail);

    if (!co_await commitShowingFailure(std::move(document)))
        co_return false;
    setNotice(std::nullopt);
    processOutbox();
    co_return true;
}

void PrivateStore::processOutbox()
{
    // One job at a time: m_outboxJob is set here and cleared when runOutboxJob finishes.
    if (!m_network || !m_network->isRunning() || m_outboxJob || !m_state)
        return;
    const auto now = std::chrono::steady_clock::now();
    QList<QUuid> picked;
    for (auto mail = m_state->sent.crbegin(); mail != m_state->sent.crend() && picked.size() < entriesPerJob;
         ++mail) {
        if (mail->isDelivered)
            continue;
        const auto retry = m_retries.constFind(mail->id);
        // An entry is picked when it has no retry time or that time has passed, and
        // mayRetryUndeliverable allows it. Removing it from m_undeliverableDue uses up the extra
        // try that refresh grants.
        if ((retry == m_retries.constEnd() || *retry <= now) && mayRetryUndeliverable(mail->id)) {
            picked.append(mail->id);
            m_undeliverableDue.remove(mail->id);
        }
    }
    if (picked.isEmpty())
        return;
    setSyncing(true);
    m_outboxJob = true;
    runOutboxJob(picked); // runs on by itself; holds the store weakly
}

QCoro::Task<void> PrivateStore::runOutboxJob(QList<QUuid> ids)
{
    QPointer<PrivateStore> self(this);
    // The entries run one after another. A failed entry is recorded and the rest still run.
    for (const QUuid& id : ids) {
        std::exception_ptr failure;
        try {
            co_await dispatch(id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // A failed entry is skipped by processOutbox until the retry interval has passed.
            m_retries.insert(id, std::chrono::steady_clock::now() + m_options.timings.retry);
            if (const auto reason = undeliverableReason(failure))
                setUndeliverable(id, reason);
            if (!isQuiet(failure))
                showFailure(failure);
        }
    }
    setSyncing(false);
    m_outboxJob = false;
}

QCoro::Task<void> PrivateStore::dispatch(QUuid id)
{
    QPointer<PrivateStore> self(this);
    const std::shared_ptr<PeerProcess> network = m_network; // kept alive across the waits below
    // A supervisor whose child has ended counts as absent even before its stop callback has run: the
    // requests it failed with `stopped` resume first, and the rest of the job must not fail against it
    // (and wait out a retry time) when it should simply be picked again once the network is back.
    if (!network || !network->isRunning() || !m_state)
        co_return;
    // The entry is looked up again by id, because the document may have changed since it was
    // picked; removed or delivered entries are skipped.
    const PrivateMail* found = findMail(m_state->sent, id);
    if (!found || found->isDelivered)
        co_return;
    // Copied before the waits below, because a commit during them replaces m_state and would leave
    // `found` pointing into the old list.
    const PrivateMail entry = *found;
    const PrivateIdentity identity = m_state->identity;
    const PrivatePeer selfPeer = m_state->selfPeer();

    const std::optional<PrivatePeer> recipient = co_await recipientOf(entry, network);
    if (!self || !recipient)
        co_return;
    const QByteArray envelope = sealedFor(entry, selfPeer, identity, recipient->encryptionKey);
    // Only the device that proves the recipient's signing key on its connection gets the envelope.
    const QByteArray receipt = co_await network->send(envelope, *recipient);
    if (!self)
        co_return;
    // A receipt that does not verify against the recipient's signing key throws invalidReceipt.
    // That failure is shown and retried, not marked undeliverable.
    if (!PrivateCrypto::verifyReceipt(receipt, envelope, recipient->signingKey))
        throw Failure{PeerProcessError::invalidReceipt};
    co_await markDelivered(id);
}

QCoro::Task<std::optional<PrivatePeer>> PrivateStore::recipientOf(PrivateMail entry,
                                                                  std::shared_ptr<PeerProcess> network)
{
    // A pinned peer needs no lookup.
    if (entry.peer)
        co_return *entry.peer;
    QPointer<PrivateStore> self(this);
    const QUuid id = entry.id;
    // Without a code or a stored issuer key, the entry cannot be resolved. It is marked
    // noRecipient and thrown as invalid, which is not quiet, so the user sees it.
    if (!entry.recipientCode || !m_state->issuerKey) {
        setUndeliverable(id, Undeliverable::noRecipient);
        throw Failure{PeerProcessError::invalid};
    }
    const QString code = *entry.recipientCode;
    const PrivatePeer resolved = co_await network->resolve(code, *m_state->issuerKey);
    if (!self)
        co_return std::nullopt;
    // After the wait, the edit starts from the newest document, not from the state read before
    // resolving.
    if (!newest())
        throw Failure{PeerProcessError::invalid};
    PrivateState document = *newest();
    const auto index = std::find_if(document.sent.begin(), document.sent.end(),
                                    [&](const PrivateMail& mail) { return mail.id == id; });
    if (index == document.sent.end())
        co_return std::nullopt; // cancelled meanwhile
    // A code that resolves to this device's own keys is marked noRecipient.
    if (resolved == document.selfPeer()) {
        setUndeliverable(id, Undeliverable::noRecipient);
        throw Failure{PeerProcessError::invalid};
    }
    // The code's keys are the pin. A route recorded with other keys is another device that claimed
    // the same route (anyone can), not a key change of this one.
    if (const auto known = document.knownCodes.find(code);
        known != document.knownCodes.end() && *known != resolved)
        throw Failure{PrivateStoreError::peerChanged};
    // The first resolution pins the code. An existing knownPeers entry for the route is kept as it
    // was.
    document.knownCodes.insert(code, resolved);
    if (!document.knownPeers.contains(resolved.route))
        document.knownPeers.insert(resolved.route, resolved);
    document.sent.edit(index).peer = resolved;
    // The pin and the entry's peer are committed before the envelope is sealed; a failing commit
    // throws out of dispatch, so nothing is sent.
    co_await commit(std::move(document));
    if (!self)
        co_return std::nullopt;
    co_return resolved;
}

QCoro::Task<void> PrivateStore::markDelivered(QUuid id)
{
    QPointer<PrivateStore> self(this);
    if (!newest())
        co_return;
    PrivateState document = *newest();
    const auto index = std::find_if(document.sent.begin(), document.sent.end(),
                                    [&](const PrivateMail& mail) { return mail.id == id; });
    if (index == document.sent.end())
        co_return; // cancelled while it was on its way
    // Only the copy in the newest document is changed and committed, and m_state follows once the
    // vault has written it.
    document.sent.edit(index).isDelivered = true;
    co_await commit(std::move(document));
    if (!self)
        co_return;
    // Retry and undeliverable state are cleared only after the delivered flag is saved.
    m_retries.remove(id);
    setUndeliverable(id, std::nullopt);
}
