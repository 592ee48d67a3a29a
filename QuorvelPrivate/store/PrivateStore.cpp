/*
 * Holds the device's private document and exposes it to the window as properties. Every change
 * goes through a CommitQueue, which saves to the vault and only then sets m_state and publishes
 * it. start restores the vault once under a directory lock, then loops every storeCycle,
 * connecting the peer network and offering the outbox while a code exists. Setters emit only when
 * the value differs, and failures become the notice text through showFailure. Awaiting methods
 * hold a QPointer and stop when the store was destroyed during a wait.
 */
#include "store/PrivateStore.h"

#include "common/Failure.h"
#include "common/Sleep.h"
#include "crypto/PrivatePeer.h"
#include "peer/PeerProcess.h"
#include "storage/PrivateVault.h"
#include "store/CommitQueue.h"
#include "store/DirectoryLock.h"
#include "store/StoreTexts.h"

// m_isRestoring starts true only when a preload future was given; start clears it after the first
// restore.
PrivateStore::PrivateStore(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_vault(std::make_shared<PrivateVault>(
          PrivateVault::Options{m_options.vaultDirectory, {}, m_options.fileSystem})),
      m_embeddedEndpoint(m_options.configuration.activationURL),
      m_embeddedIssuer(m_options.configuration.issuerKey),
      m_connectionStatus(storeText::awaitingActivation()), m_isRestoring(m_options.preloaded.valid())
{
    // The save runs first, and only its success reaches the second callback, which sets m_state
    // and publishes. The save lambda holds its own shared pointer to the vault.
    m_commits =
        std::make_unique<CommitQueue>([vault = m_vault](const PrivateState& state) { vault->save(state); },
                                      [this](const PrivateState& state) {
                                          m_state = state;
                                          publish(state);
                                      });
}

// The peer supervisor ends its sidecar gracefully once the last holder lets it go (PeerProcess.h); an
// outbox job still waiting holds it until then.
PrivateStore::~PrivateStore() = default;

bool PrivateStore::needsActivationEndpoint() const
{
    // When either embedded value is empty, the user types the endpoint and the issuer key.
    return m_embeddedEndpoint.isEmpty() || m_embeddedIssuer.isEmpty();
}

QString PrivateStore::description(const std::exception_ptr& error)
{
    const QString text = failureMessage(error);
    // A null text means failureMessage has no message for this error, so the generic one is used.
    return text.isNull() ? storeText::genericFailure() : text;
}

void PrivateStore::dismissNotice()
{
    setNotice(std::nullopt);
}

void PrivateStore::publish(const PrivateState& state)
{
    setCode(state.code);
    setFingerprint(state.code ? std::optional<QString>(::fingerprint(state.selfPeer())) : std::nullopt);
    if (m_inbox != state.inbox) {
        m_inbox = state.inbox;
        // Only incoming unread messages count; friend requests and their replies do not.
        const qsizetype unread = std::count_if(m_inbox.cbegin(), m_inbox.cend(), [](const PrivateMail& mail) {
            return mail.isUnread && !mail.isOutgoing && mail.kind == PrivateMessageKind::message;
        });
        // std::exchange returns the old count, so the signal fires only when the number changed.
        const bool unreadChanged = std::exchange(m_unreadCount, unread) != unread;
        Q_EMIT inboxChanged();
        if (unreadChanged)
            Q_EMIT unreadCountChanged();
    }
    // The sent view shows only messages and friend requests. Friend accept and decline replies
    // stay in the document but are hidden.
    MailList sent = state.sent.filtered([](const PrivateMail& mail) {
        return mail.kind == PrivateMessageKind::message || mail.kind == PrivateMessageKind::friendRequest;
    });
    if (m_sent != sent) {
        m_sent = std::move(sent);
        Q_EMIT sentChanged();
    }
    if (m_contacts != state.contacts) {
        m_contacts = state.contacts;
        Q_EMIT contactsChanged();
    }
}

const std::optional<PrivateState>& PrivateStore::newest() const
{
    // Edits start from this document, while picking and display read m_state, which changes only
    // after a save.
    return m_commits->newest();
}

QCoro::Task<void> PrivateStore::commit(PrivateState state)
{
    // A failure leaves memory as it was: `m_state` only ever takes what the vault wrote.
    co_await m_commits->commit(std::move(state));
}

QCoro::Task<bool> PrivateStore::commitShowingFailure(PrivateState state)
{
    // Returns false both when the save fails, after showing the failure, and when the store was
    // destroyed during the wait.
    QPointer<PrivateStore> self(this);
    std::exception_ptr failure;
    try {
        co_await commit(std::move(state));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        showFailure(failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> PrivateStore::start(CancellationToken token)
{
    QPointer<PrivateStore> self(this);
    // std::exchange makes restore run only on the first start, even when start is called again
    // after a cancellation.
    if (!std::exchange(m_restored, true)) {
        co_await restore();
        if (!self)
            co_return;
        if (std::exchange(m_isRestoring, false))
            Q_EMIT isRestoringChanged();
    }

    // The store cycle: keep the peer network up and offer the outbox, every storeCycle.
    while (!token.isCancelled()) {
        // Before enrolment there is nothing to connect or send.
        if (m_code) {
            co_await connectIfNeeded();
            if (!self)
                co_return;
            processOutbox();
        }
        try {
            co_await sleepFor(m_options.timings.storeCycle, token);
        } catch (const Cancelled&) {
            co_return;
        }
        if (!self)
            co_return;
    }
}

QCoro::Task<void> PrivateStore::restore()
{
    QPointer<PrivateStore> self(this);
    // The lock is taken before any read. Without it the vault stays unread, and m_vaultFailure
    // keeps activate from running.
    m_directoryLock = DirectoryLock::tryAcquire(m_vault->directory());
    const auto lockedAt = std::chrono::system_clock::now();
    if (!m_directoryLock) {
        m_vaultFailure = true;
        refuse(PrivateStoreError::vaultInUse);
        co_return;
    }
    // Copies that a writer killed in the middle of a save left behind; ours alone, under the lock.
    m_vault->removeStaleTemporaries(lockedAt);
    try {
        const std::optional<PrivateState> document = co_await readVault();
        if (!self)
            co_return;
        // An empty vault leaves the store unenrolled. A read document also fills the endpoint and
        // issuer inputs before publish sets the window's properties.
        if (document) {
            m_state = *document;
            m_commits->adopt(*document);
            setActivationEndpoint(document->activationEndpoint.value_or(QString()));
            setIssuerKeyInput(document->issuerKey.value_or(QString()));
            publish(*document);
        }
    } catch (...) {
        if (!self)
            co_return;
        // A read failure sets m_vaultFailure, shows the failure and passes it on to offerRecovery.
        m_vaultFailure = true;
        showFailure(std::current_exception());
        offerRecovery(std::current_exception());
    }
}

QCoro::Task<std::optional<PrivateState>> PrivateStore::readVault()
{
    // Without a preload, the vault is read here on the calling thread.
    if (!m_options.preloaded.valid())
        co_return m_vault->load<PrivateState>();
    const bool readAlready =
        m_options.preloaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (readAlready && isCurrent(m_options.preloaded.get(), m_vault->directory()))
        co_return m_options.preloaded.get().document; // published before the window's first paint
    // Taken on the worker, so the window keeps painting while the read finishes.
    const VaultPreload preloaded = m_options.preloaded;
    const QString directory = m_vault->directory();
    // Named and moved in, not written inside the awaited call: GCC 12 destroyed such a temporary
    // twice, freeing the shared read under the window.
    std::function<std::optional<PrivateState>()> work = [preloaded, directory] {
        const PreloadedVault& read = preloaded.get();
        if (isCurrent(read, directory))
            return read.document;
        // A document that isCurrent rejects is read again from the directory through a fresh
        // vault.
        return PrivateVault(directory).load<PrivateState>();
    };
    std::optional<PrivateState> document =
        co_await m_commits->run<std::optional<PrivateState>>(std::move(work));
    co_return document;
}

void PrivateStore::refresh()
{
    // Only an enrolled device has an outbox to offer.
    if (!m_code)
        return;
    // Clearing every retry time makes all undelivered entries due at once.
    m_retries.clear();
    // The user asked: entries that cannot be delivered get one more try each.
    for (auto entry = m_undeliverable.cbegin(); entry != m_undeliverable.cend(); ++entry)
        m_undeliverableDue.insert(entry.key());
    connectAndOffer(); // runs on by itself; holds the store weakly
}

QCoro::Task<void> PrivateStore::connectAndOffer()
{
    QPointer<PrivateStore> self(this);
    co_await connectIfNeeded();
    if (self)
        processOutbox();
}

bool PrivateStore::isMailCode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // Exactly nine ASCII digits: "123456789" passes, while "12345678" or any non-ASCII character,
    // which takes more than one UTF-8 byte or is not a digit, fails.
    if (utf8.size() != 9)
        return false;
    return std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PrivateStore::isValidText(const QString& text, int byteLimit)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text.at(i).unicode();
        if (QChar::isHighSurrogate(scalar)) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        } else if (QChar::isLowSurrogate(scalar)) {
            return false; // not a Unicode scalar
        }
        // Controls below 32 are refused except tab (9), line feed (10) and carriage return (13).
        if (scalar < 32 && scalar != 9 && scalar != 10 && scalar != 13)
            return false;
        // Counts the UTF-8 bytes of each scalar: "a" takes 1, U+00E9 takes 2, U+20AC takes 3 and
        // U+1F600 takes 4. Empty text passes, and the loop stops once the limit is passed.
        bytes += scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
        if (bytes > byteLimit)
            return false;
    }
    return true;
}

void PrivateStore::addContact(const PrivatePeer& peer, PrivateState& state)
{
    // The same keys are the same person. Another device under the same route is another person: a
    // route anyone may claim must not keep the genuine device out of the contacts.
    for (const auto& contact : state.contacts) {
        if (contact.peer == peer)
            return;
    }
    // A new contact starts unverified; a peer already listed is not added twice.
    state.contacts.append(PrivateContact{peer, false});
}

qsizetype PrivateStore::contactIndex(const QList<PrivateContact>& contacts, const PrivateContact& contact)
{
    for (qsizetype index = 0; index < contacts.size(); ++index) {
        const PrivatePeer& listed = contacts.at(index).peer;
        // Both the route and the whole peer must match, so another device under the same route is
        // not found.
        if (listed.route == contact.peer.route && listed == contact.peer)
            return index;
    }
    return -1;
}

void PrivateStore::setActivationInput(const QString& value)
{
    if (m_activationInput == value)
        return;
    m_activationInput = value;
    Q_EMIT activationInputChanged();
}

void PrivateStore::setActivationEndpoint(const QString& value)
{
    if (m_activationEndpoint == value)
        return;
    m_activationEndpoint = value;
    Q_EMIT activationEndpointChanged();
}

void PrivateStore::setIssuerKeyInput(const QString& value)
{
    if (m_issuerKeyInput == value)
        return;
    m_issuerKeyInput = value;
    Q_EMIT issuerKeyInputChanged();
}

void PrivateStore::setCode(const std::optional<QString>& value)
{
    if (m_code == value)
        return;
    m_code = value;
    Q_EMIT codeChanged();
}

void PrivateStore::setFingerprint(const std::optional<QString>& value)
{
    if (m_fingerprint == value)
        return;
    m_fingerprint = value;
    Q_EMIT fingerprintChanged();
}

void PrivateStore::setConnectionStatus(const QString& value)
{
    if (m_connectionStatus == value)
        return;
    m_connectionStatus = value;
    Q_EMIT connectionStatusChanged();
}

void PrivateStore::setBusy(bool value)
{
    if (m_isBusy == value)
        return;
    m_isBusy = value;
    Q_EMIT isBusyChanged();
}

void PrivateStore::setSyncing(bool value)
{
    if (m_isSyncing == value)
        return;
    m_isSyncing = value;
    Q_EMIT isSyncingChanged();
}

void PrivateStore::setNotice(const std::optional<QString>& value)
{
    // The stored failure is cleared even when the text is unchanged.
    m_noticeFailure = nullptr;
    if (m_notice == value)
        return;
    m_notice = value;
    Q_EMIT noticeChanged();
}

void PrivateStore::refuse(PrivateStoreError error)
{
    showFailure(std::make_exception_ptr(Failure{error}));
}

void PrivateStore::showFailure(const std::exception_ptr& failure)
{
    const QString text = description(failure);
    // The failure is stored before the text is compared, so a repeated message still records the
    // latest failure, without a signal.
    m_noticeFailure = failure;
    if (m_notice == text)
        return;
    m_notice = text;
    Q_EMIT noticeChanged();
}
