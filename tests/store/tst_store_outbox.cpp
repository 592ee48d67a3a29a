// Sending: what is queued and what is refused, and how the outbox is delivered, against a puppet
// sidecar whose far side answers look-ups with real profiles and deliveries with real receipts.
#include "StoreFixture.h"

#include "crypto/PrivatePayload.h"
#include "peer/PeerProcessError.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

using Refusal = std::optional<PrivateStoreError>; // nothing: queued

// The far side of the puppet sidecar: the devices on the "network", how they answer, what reached them.
struct FarSide
{
    // valid signs the opened envelope with the recipient's own identity; otherKey signs it with a
    // freshly created identity; otherEnvelope signs the envelope bytes with an "x" appended. The
    // last two let tests check that the store refuses a receipt it cannot verify.
    enum class Receipt { valid, otherKey, otherEnvelope };

    // resolve looks the command's code up here. A code with no entry answers "offline", which the
    // failure tests show the store treats as a quiet failure.
    QHash<QString, QJsonObject> profiles; // mail code → the profile announced under it
    // deliver finds the recipient by the command's route, so a device is only reachable once add
    // has put it here.
    QHash<QString, PrivateState> devices; // route → the device behind it
    QString deliverError;                 // when set, every "deliver" fails with this word
    bool holdDeliveries = false;          // "deliver" stays unanswered until `release`
    Receipt receipt = Receipt::valid;
    QList<PrivatePayload> delivered; // what recipients opened, in order
    // Deliver commands captured while holdDeliveries is set, oldest first, and answered only by
    // release. Clearing this list leaves those commands without any answer.
    QList<QJsonObject> held;
    // Set by open for each new Sender. release writes through it, so release is only meaningful
    // after open has run for the current test.
    test::PuppetSidecar* sidecar = nullptr;

    // Publishes a profile under the device's code and puts the device behind its route. The
    // device's code is dereferenced, so it must be enrolled. A second device on the same route
    // replaces the first.
    void add(const test::TestIssuer& issuer, const PrivateState& device)
    {
        profiles.insert(*device.code, issuer.profile(device));
        devices.insert(device.route, device);
    }

    // Returning nothing leaves the command unanswered. That is the case for held deliveries and
    // for any op other than start, resolve and deliver.
    std::optional<QJsonObject> answer(const QJsonObject& command)
    {
        const QString op = command.value(QStringLiteral("op")).toString();
        if (op == QStringLiteral("start"))
            return test::PuppetSidecar::success(command, true);
        if (op == QStringLiteral("resolve")) {
            // An unknown code is not told apart from a network failure: both answer "offline".
            const auto profile = profiles.constFind(command.value(QStringLiteral("code")).toString());
            if (profile == profiles.constEnd())
                return test::PuppetSidecar::failure(command, QStringLiteral("offline"));
            return test::PuppetSidecar::success(command, *profile);
        }
        if (op == QStringLiteral("deliver")) {
            if (holdDeliveries) {
                held.append(command);
                return std::nullopt;
            }
            return deliver(command);
        }
        return std::nullopt;
    }

    // The recipient opens the envelope and signs its receipt, as the store on the other device would.
    QJsonObject deliver(const QJsonObject& command)
    {
        // The forced error is checked before the route and key checks, so any word set here fails
        // the delivery even for a known device.
        if (!deliverError.isEmpty())
            return test::PuppetSidecar::failure(command, deliverError);
        const auto device = devices.constFind(command.value(QStringLiteral("route")).toString());
        // base64URL yields nothing when the ciphertext does not decode. An undecodable envelope
        // and an unknown route both answer "offline".
        const auto envelope = base64URL(command.value(QStringLiteral("ciphertext")).toString());
        if (device == devices.constEnd() || !envelope)
            return test::PuppetSidecar::failure(command, QStringLiteral("offline"));
        // Like the sidecar: only the device that proves the expected signing key gets the envelope.
        if (command.value(QStringLiteral("signingKey")).toString() !=
            base64URLString(device->selfPeer().signingKey))
            return test::PuppetSidecar::failure(command, QStringLiteral("offline"));
        // The payload is recorded before a receipt is made. With a bad receipt the test still sees
        // the mail arrive, and only the proof of arrival fails.
        delivered.append(PrivateCrypto::open(*envelope, device->identity));
        QByteArray signature;
        switch (receipt) {
        case Receipt::valid:
            signature = PrivateCrypto::receipt(*envelope, device->identity);
            break;
        case Receipt::otherKey:
            signature = PrivateCrypto::receipt(*envelope, PrivateIdentity::create());
            break;
        case Receipt::otherEnvelope:
            // The signature covers different bytes from the envelope that was sent, so a receipt
            // check against the sent envelope must fail.
            signature = PrivateCrypto::receipt(*envelope + "x", device->identity);
            break;
        }
        return test::PuppetSidecar::success(command, base64URLString(signature));
    }

    // Answers the deliveries held so far; later ones are held as long as `holdDeliveries` is set.
    void release()
    {
        // std::exchange empties held before the loop. Each answer may lead the store to send its
        // next deliver; while holdDeliveries is set, that command lands in the fresh list, not the
        // one being iterated, so release answers exactly one round.
        for (const QJsonObject& command : std::exchange(held, {}))
            sidecar->write(deliver(command));
    }
};

// One test's store together with its harness, its cancellation token and the pending start task.
// open builds these in the order the store needs.
struct Sender
{
    test::StoreHarness harness;
    std::unique_ptr<PrivateStore> store;
    CancellationToken token; // cancelled: restored, but no cycle; the tests offer the outbox themselves
    // Keeps the task returned by start alive for the Sender's lifetime. It is an optional because
    // the task only exists after the store has been made.
    std::optional<QCoro::Task<void>> restored;

    // Filters every command the puppet sidecar recorded by its op, keeping the order in which they
    // were sent. Tests count resolve and deliver commands this way.
    QList<QJsonObject> commands(const QString& op) const
    {
        QList<QJsonObject> matching;
        for (const QJsonObject& command : harness.sidecar.commands()) {
            if (command.value(QStringLiteral("op")).toString() == op)
                matching.append(command);
        }
        return matching;
    }

    bool waitForJobEnd() const
    {
        // Polls for up to 15 seconds until the outbox job flag clears. It returns false on
        // timeout, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] { return !Access::isOutboxJobRunning(*store); }, 15000);
    }

    // document reads the store's in-memory state, while onDisk reloads the vault from disk.
    // Comparing the two shows whether a change was actually written.
    const PrivateState& document() const { return *Access::state(*store); }
    // The load result is dereferenced directly, so the vault must hold a readable state when this
    // is called.
    PrivateState onDisk() const { return *PrivateVault(harness.vaultDirectory()).load<PrivateState>(); }
};

// Builds an outgoing message with a fresh id. date is the ordering key the delivery tests rely on,
// for example 1001 to 1005 for mails "1" to "5". Mails addressed by code pass no peer and set
// recipientCode afterwards.
PrivateMail outgoing(const QString& subject, const std::optional<PrivatePeer>& peer, double date,
                     bool delivered = false)
{
    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = subject;
    // The body carries a non-ASCII prefix, so payload comparisons also cover non-ASCII text.
    mail.body = QStringLiteral("gövde ") + subject;
    mail.date = date;
    mail.kind = PrivateMessageKind::message;
    mail.isOutgoing = true;
    mail.peer = peer;
    mail.isDelivered = delivered;
    return mail;
}

// Subjects in the order recipients opened them, so a test can assert both which mails were
// delivered and in what order.
QStringList subjects(const QList<PrivatePayload>& payloads)
{
    QStringList result;
    for (const auto& payload : payloads)
        result.append(payload.subject);
    return result;
}

} // namespace

// Each test gets newly enrolled own and friend states from init, plus a FarSide that knows only
// the friend. Own code is 300000001 and the friend's is 300000002.
class TestStoreOutbox : public QObject
{
    Q_OBJECT

    test::TestIssuer m_issuer;
    PrivateState m_own = PrivateState::create();
    PrivateState m_friend = PrivateState::create();
    // Shared by every Sender one test opens. Each open rebinds its sidecar pointer to the newest
    // harness.
    FarSide m_far;

    // A store restored from `state`; with `connect`, its peer network runs on the puppet sidecar.
    std::unique_ptr<Sender> open(const PrivateState& state, bool connect = true)
    {
        auto sender = std::make_unique<Sender>();
        m_far.sidecar = &sender->harness.sidecar;
        // Captures this rather than a copy of m_far, so settings a test changes after open, such
        // as deliverError or holdDeliveries, affect the answers that follow.
        sender->harness.sidecar.responder = [this](const QJsonObject& command) {
            return m_far.answer(command);
        };
        sender->harness.writeVault(state);
        sender->store = sender->harness.makeStore();
        // The token is cancelled before start is called, so start already sees the cancellation
        // when it runs.
        sender->token.cancel();
        sender->restored.emplace(sender->store->start(sender->token));
        if (connect)
            test::waitTask(Access::connectIfNeeded(*sender->store));
        return sender;
    }

private Q_SLOTS:
    void init()
    {
        m_own = m_issuer.enrolled(QStringLiteral("300000001"));
        m_friend = m_issuer.enrolled(QStringLiteral("300000002"));
        // Reset before add so that held commands, delivered payloads and forced errors from an
        // earlier test do not carry over.
        m_far = FarSide{};
        m_far.add(m_issuer, m_friend);
    }

    // Queueing.

    void recipientCodes_data()
    {
        // The rows require exactly nine ASCII digits after outer white space is trimmed. The own
        // code is recognised even when written in groups of three, while groups of four and five
        // are refused as missingRecipientCode.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Refusal>("refusal");
        QTest::newRow("nine digits with white space around") << " \t300000002 \n" << Refusal();
        QTest::newRow("eight digits") << "30000000" << Refusal(PrivateStoreError::missingRecipientCode);
        QTest::newRow("ten digits") << "3000000020" << Refusal(PrivateStoreError::missingRecipientCode);
        QTest::newRow("a space inside, groups of four and five")
            << "3000 00002" << Refusal(PrivateStoreError::missingRecipientCode);
        QTest::newRow("Arabic-Indic digits")
            << "٣٠٠٠٠٠٠٠٢" << Refusal(PrivateStoreError::missingRecipientCode);
        QTest::newRow("own code") << "300000001" << Refusal(PrivateStoreError::ownCode);
        QTest::newRow("own code with spaces around") << "  300000001 " << Refusal(PrivateStoreError::ownCode);
        QTest::newRow("own code in groups") << "300 000 001" << Refusal(PrivateStoreError::ownCode);
    }

    // Opened without a network, so only queueing is observed. The returned flag, the notice and
    // the number of entries on disk must all agree for each row.
    void recipientCodes()
    {
        QFETCH(QString, typed);
        QFETCH(Refusal, refusal);
        const bool queued = !refusal;
        auto sender = open(m_own, false);
        QCOMPARE(test::waitTask(sender->store->send(typed, QStringLiteral("Konu"), QString(), false)),
                 queued);
        QCOMPARE(test::noticeError<PrivateStoreError>(*sender->store), refusal);
        QCOMPARE(sender->store->notice().has_value(), !queued);
        QCOMPARE(sender->onDisk().sent.size(), queued ? 1 : 0);
        if (!queued)
            return;
        const PrivateMail& mail = sender->store->sent().first();
        // The stored code is the trimmed form of what was typed, e.g. " \t300000002 \n" becomes
        // 300000002.
        QCOMPARE(mail.recipientCode, std::optional(QStringLiteral("300000002")));
        QVERIFY(!mail.peer); // not known yet: delivery resolves it
        QVERIFY(mail.isOutgoing && !mail.isDelivered && !mail.requestID && !mail.requestStatus);
        QCOMPARE(mail.kind, PrivateMessageKind::message);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("friendRequest");
        QTest::addColumn<Refusal>("refusal");
        // ş takes two bytes in UTF-8, so 160 of them are 320 bytes. The 321-byte row adds one
        // ASCII 'a', which shows the limit is counted in bytes, not characters.
        const QString s320 = QString(160, u'ş'); // two bytes each
        QTest::newRow("friend request with empty subject and body") << ""
                                                                    << "" << true << Refusal();
        // A friend request may be empty or white space only; a message needs text left after
        // trimming.
        QTest::newRow("friend request of white space only") << " "
                                                            << "\n\t" << true << Refusal();
        QTest::newRow("message with empty subject and body")
            << ""
            << "" << false << Refusal(PrivateStoreError::nothingToSend);
        QTest::newRow("message of white space only")
            << "  \t "
            << " \r\n " << false << Refusal(PrivateStoreError::nothingToSend);
        QTest::newRow("body of tabs and line breaks only")
            << ""
            << "\t\n\t\r\n"
            << false << Refusal(PrivateStoreError::nothingToSend);
        QTest::newRow("subject of 320 bytes") << s320 << "" << false << Refusal();
        // An over-long subject or body is reported as nothingToSend; no separate length error is
        // used.
        QTest::newRow("subject of 321 bytes")
            << s320 + u'a' << "" << false << Refusal(PrivateStoreError::nothingToSend);
        // Trimming happens before the length is measured, so 320 bytes of text wrapped in white
        // space are still accepted.
        QTest::newRow("subject of 320 bytes inside white space")
            << QStringLiteral(" \n") + s320 + QStringLiteral("\t ") << "" << false << Refusal();
        QTest::newRow("body of 30000 bytes") << "" << QString(30000, u'b') << false << Refusal();
        QTest::newRow("body of 30001 bytes")
            << "" << QString(30001, u'b') << false << Refusal(PrivateStoreError::nothingToSend);
        // A tab inside a subject is accepted, while a form feed or an escape is refused as
        // controlCharacter.
        QTest::newRow("subject with a tab inside") << "a\tb"
                                                   << "" << false << Refusal();
        QTest::newRow("subject with a form feed")
            << "a\fb"
            << "x" << false << Refusal(PrivateStoreError::controlCharacter);
        QTest::newRow("body with an escape")
            << "x"
            << "a\x1b" << false << Refusal(PrivateStoreError::controlCharacter);
    }

    void texts()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, friendRequest);
        QFETCH(Refusal, refusal);
        const bool queued = !refusal;
        auto sender = open(m_own, false);
        // A notice left from before is cleared by a mail that is queued.
        QVERIFY(!test::waitTask(sender->store->send(QStringLiteral("1"), QString(), QString(), false)));
        QCOMPARE(
            test::waitTask(sender->store->send(QStringLiteral("300000002"), subject, body, friendRequest)),
            queued);
        QCOMPARE(test::noticeError<PrivateStoreError>(*sender->store), refusal);
        // For a queued mail this proves that the notice left by the send to code "1" is gone.
        QCOMPARE(sender->store->notice().has_value(), !queued);
        QCOMPARE(sender->onDisk().sent.size(), queued ? 1 : 0);
        if (!queued)
            return;
        const PrivateMail& mail = sender->store->sent().first();
        // Subject and body are stored trimmed.
        QCOMPARE(mail.subject, subject.trimmed());
        QCOMPARE(mail.body, body.trimmed());
        QCOMPARE(mail.kind, friendRequest ? PrivateMessageKind::friendRequest : PrivateMessageKind::message);
        // Only friend requests get a status, and it starts as pending.
        QCOMPARE(mail.requestStatus,
                 friendRequest ? std::optional(PrivateRequestStatus::pending) : std::nullopt);
    }

    // Five delivered plus 249 waiting entries make 254. Only waiting entries count toward the cap
    // of 250, so mail "250." is accepted, giving 255 entries, and "251." is refused. The refusal
    // applies even though that mail is a friend request.
    void outboxHoldsAtMost250()
    {
        PrivateState state = m_own;
        for (int i = 0; i < 5; ++i)
            state.sent.append(outgoing(QStringLiteral("teslim edildi"), m_friend.selfPeer(), i, true));
        for (int i = 0; i < 249; ++i)
            state.sent.append(outgoing(QStringLiteral("bekliyor"), m_friend.selfPeer(), i));
        auto sender = open(state, false);
        // 249 waiting (delivered entries do not count): the 250th is queued.
        QVERIFY(test::waitTask(
            sender->store->send(QStringLiteral("300000002"), QStringLiteral("250."), QString(), false)));
        QVERIFY(!sender->store->notice());
        // 250 waiting: refused, nothing stored.
        QVERIFY(!test::waitTask(
            sender->store->send(QStringLiteral("300000002"), QStringLiteral("251."), QString(), true)));
        QCOMPARE(test::noticeError<PrivateStoreError>(*sender->store),
                 std::optional(PrivateStoreError::outboxFull));
        QCOMPARE(sender->onDisk().sent.size(), 255);
        // New mails go to the front of sent, so first() is the newest.
        QCOMPARE(sender->store->sent().first().subject, QStringLiteral("250."));
    }

    // Sending to a contact matches the list entry's peer, route and keys alike; the verified flag
    // is ignored.
    void sendingToAContact()
    {
        PrivateState state = m_own;
        state.contacts.append(PrivateContact{m_friend.selfPeer(), false});
        auto sender = open(state, false);

        // Not in the list: a stranger, or the contact's route with other keys.
        const PrivateContact stranger{PrivateState::create().selfPeer(), false};
        // The friend's route combined with a new identity's keys. It is refused, so matching a
        // contact compares keys, not the route alone.
        PrivateContact forged{PrivateState::create().identity.peer(m_friend.route), false};
        for (const PrivateContact& contact : {stranger, forged}) {
            // Dismissed before each attempt, so the notice checked afterwards comes from that
            // attempt alone.
            sender->store->dismissNotice();
            QVERIFY(!test::waitTask(sender->store->send(contact, QStringLiteral("Konu"), QString())));
            QCOMPARE(test::noticeError<PrivateStoreError>(*sender->store),
                     std::optional(PrivateStoreError::contactNotFound));
        }
        QVERIFY(sender->onDisk().sent.isEmpty());

        // The listed contact (its verified flag plays no part): queued for its peer, without a code.
        QVERIFY(test::waitTask(sender->store->send(PrivateContact{m_friend.selfPeer(), true},
                                                   QStringLiteral("Konu"), QString())));
        const PrivateMail& mail = sender->store->sent().first();
        QCOMPARE(mail.peer, std::optional(m_friend.selfPeer()));
        QVERIFY(!mail.recipientCode);
        QCOMPARE(mail.kind, PrivateMessageKind::message);
    }

    // With its code removed the device counts as not enrolled. send returns false, raises no
    // notice and writes nothing.
    void notEnrolledQueuesNothingAndSaysNothing()
    {
        PrivateState state = m_own;
        state.code.reset();
        auto sender = open(state, false);
        QVERIFY(!test::waitTask(
            sender->store->send(QStringLiteral("300000002"), QStringLiteral("Konu"), QString(), false)));
        QVERIFY(!sender->store->notice());
        QVERIFY(sender->onDisk().sent.isEmpty());
    }

    // Delivery.

    void knownCodeIsDeliveredWithoutAResolution()
    {
        PrivateState state = m_own;
        state.knownCodes.insert(*m_friend.code, m_friend.selfPeer());
        state.knownPeers.insert(m_friend.route, m_friend.selfPeer());
        auto sender = open(state);
        // Two changes are expected: syncing turns on when the job starts and off when it ends.
        QSignalSpy syncing(sender->store.get(), &PrivateStore::isSyncingChanged);
        QVERIFY(test::waitTask(sender->store->send(QStringLiteral("300000002"), QStringLiteral("Konu"),
                                                   QStringLiteral("Gövde"), false)));
        const PrivateMail queued = sender->store->sent().first();
        QCOMPARE(queued.peer, std::optional(m_friend.selfPeer()));
        // The job has already begun when send returns, because the store was opened connected.
        QVERIFY(sender->store->isSyncing());
        QVERIFY(sender->waitForJobEnd());

        QVERIFY(sender->commands(QStringLiteral("resolve")).isEmpty());
        const auto deliveries = sender->commands(QStringLiteral("deliver"));
        QCOMPARE(deliveries.size(), 1);
        QCOMPARE(deliveries[0].value(QStringLiteral("route")).toString(), m_friend.route);
        QCOMPARE(m_far.delivered.size(), 1);
        const PrivatePayload& payload = m_far.delivered[0];
        // The payload id is the mail's UUID in upper case, without braces.
        QCOMPARE(payload.id, queued.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(payload.kind, PrivateMessageKind::message);
        QCOMPARE(payload.sender, m_own.selfPeer());
        QCOMPARE(payload.subject, QStringLiteral("Konu"));
        QCOMPARE(payload.body, QStringLiteral("Gövde"));
        QCOMPARE(payload.sentAt, queued.date);
        QVERIFY(!payload.requestID);

        QVERIFY(sender->store->sent().first().isDelivered);
        QVERIFY(sender->onDisk().sent.first().isDelivered);
        QVERIFY(!sender->store->isSyncing());
        QCOMPARE(syncing.size(), 2);
        // A successful delivery leaves the retry count at zero.
        QCOMPARE(Access::retryCount(*sender->store), 0);
        QVERIFY(!sender->store->notice());
    }

    // The first mail, a friend request, is addressed only by code. One resolve pins code to peer
    // and route to peer on disk, and the sent entry keeps both its peer and its code.
    void resolvedRecipientIsPinned()
    {
        auto sender = open(m_own);
        QVERIFY(test::waitTask(
            sender->store->send(QStringLiteral("300000002"), QStringLiteral("İlk"), QString(), true)));
        QVERIFY(sender->waitForJobEnd());
        const auto resolves = sender->commands(QStringLiteral("resolve"));
        QCOMPARE(resolves.size(), 1);
        QCOMPARE(resolves[0].value(QStringLiteral("code")).toString(), QStringLiteral("300000002"));
        QCOMPARE(m_far.delivered.size(), 1);
        QCOMPARE(m_far.delivered[0].kind, PrivateMessageKind::friendRequest);

        const PrivateState stored = sender->onDisk();
        QCOMPARE(stored.knownCodes.value(QStringLiteral("300000002")), m_friend.selfPeer());
        QCOMPARE(stored.knownPeers.value(m_friend.route), m_friend.selfPeer());
        QCOMPARE(stored.sent.first().peer, std::optional(m_friend.selfPeer()));
        QCOMPARE(stored.sent.first().recipientCode, std::optional(QStringLiteral("300000002")));
        QVERIFY(stored.sent.first().isDelivered);

        // The next mail to the code carries the pinned peer and is not looked up again.
        QVERIFY(test::waitTask(
            sender->store->send(QStringLiteral("300000002"), QStringLiteral("İkinci"), QString(), false)));
        QCOMPARE(sender->store->sent().first().peer, std::optional(m_friend.selfPeer()));
        QVERIFY(sender->waitForJobEnd());
        QCOMPARE(sender->commands(QStringLiteral("resolve")).size(), 1);
        QCOMPARE(m_far.delivered.size(), 2);
    }

    // prepend leaves sent as 5,4,3,2,1. Inserting at index 2 gives 5,4,D,3,2,1, where D is a
    // delivered entry dated 1003.5. A job picks the three oldest waiting entries by date, skipping
    // D, and delivers them one at a time.
    void oldestThreeFirstAndOneJobAtATime()
    {
        PrivateState state = m_own;
        for (int i = 1; i <= 5; ++i)
            state.sent.prepend(
                outgoing(QString::number(i), m_friend.selfPeer(), 1000 + i)); // "1" is the oldest
        state.sent.insert(2, outgoing(QStringLiteral("teslim edildi"), m_friend.selfPeer(), 1003.5, true));
        auto sender = open(state);

        // Holding every delivery lets the test watch each step of the job and offer the outbox
        // again while a job is running.
        m_far.holdDeliveries = true;
        Access::processOutbox(*sender->store);
        QVERIFY(sender->store->isSyncing());
        QVERIFY(sender->harness.sidecar.waitForCommands(2)); // "start", then the first "deliver"
        // A second offer while the job runs does nothing.
        Access::processOutbox(*sender->store);
        // Gives a duplicate job 200 ms in which it could send a second deliver, which the next
        // line must not find.
        QTest::qWait(200);
        QCOMPARE(sender->commands(QStringLiteral("deliver")).size(), 1);
        // Answering the held delivery lets the job send its next one, which is held again; the
        // wait below waits for it.
        m_far.release();
        // The job delivers the three oldest, one after the other, and then ends.
        QTRY_COMPARE_WITH_TIMEOUT(m_far.held.size(), 1, 10000);
        m_far.release();
        QTRY_COMPARE_WITH_TIMEOUT(m_far.held.size(), 1, 10000);
        // The hold is lifted before the last release, so the later offer for mails 4 and 5 is
        // answered at once.
        m_far.holdDeliveries = false;
        m_far.release();
        QVERIFY(sender->waitForJobEnd());
        QVERIFY(!sender->store->isSyncing());
        QCOMPARE(subjects(m_far.delivered), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(sender->commands(QStringLiteral("deliver")).size(), 3);

        // The other two wait for the next offer.
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        QCOMPARE(subjects(m_far.delivered), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        for (const PrivateMail& mail : sender->onDisk().sent)
            QVERIFY(mail.isDelivered);
    }

    // A delivery failing with "offline" raises no notice, sets the retry count to one and leaves
    // the entry waiting. A plain offer before the retry time starts no job; refresh does start
    // one.
    void quietFailureWaitsUntilRefresh()
    {
        PrivateState state = m_own;
        state.sent.append(outgoing(QStringLiteral("Konu"), m_friend.selfPeer(), 1000));
        auto sender = open(state);
        m_far.deliverError = QStringLiteral("offline");
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        QVERIFY(!sender->store->notice());
        QCOMPARE(Access::retryCount(*sender->store), 1);
        QVERIFY(!sender->onDisk().sent.first().isDelivered);

        // Not due again before its retry time.
        m_far.deliverError.clear();
        Access::processOutbox(*sender->store);
        QVERIFY(!Access::isOutboxJobRunning(*sender->store));
        QCOMPARE(sender->commands(QStringLiteral("deliver")).size(), 1);

        // `refresh` makes it due at once.
        sender->store->refresh();
        // Polls the in-memory document, since delivery happens asynchronously after refresh.
        QVERIFY(QTest::qWaitFor([&] { return sender->document().sent.first().isDelivered; }, 10000));
        QCOMPARE(sender->commands(QStringLiteral("deliver")).size(), 2);
        QCOMPARE(Access::retryCount(*sender->store), 0);
    }

    // The rows show that offline, busy and unavailable fail without a notice, while rejected and
    // invalid are shown. Words are matched exactly, so "Busy" is unknown and shown as invalid.
    // Every row counts one retry.
    void failuresShownOrQuiet_data()
    {
        QTest::addColumn<QString>("word");
        using Shown = std::optional<PeerProcessError>; // nothing: no notice
        QTest::addColumn<Shown>("shown");
        QTest::newRow("offline") << "offline" << Shown();
        QTest::newRow("busy") << "busy" << Shown();
        QTest::newRow("unavailable") << "unavailable" << Shown();
        QTest::newRow("rejected") << "rejected" << Shown(PeerProcessError::rejected);
        QTest::newRow("invalid") << "invalid" << Shown(PeerProcessError::invalid);
        QTest::newRow("unknown word") << "Busy" << Shown(PeerProcessError::invalid);
    }

    void failuresShownOrQuiet()
    {
        QFETCH(QString, word);
        QFETCH(std::optional<PeerProcessError>, shown);
        PrivateState state = m_own;
        state.sent.append(outgoing(QStringLiteral("Konu"), m_friend.selfPeer(), 1000));
        auto sender = open(state);
        m_far.deliverError = word;
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        QCOMPARE(test::noticeError<PeerProcessError>(*sender->store), shown);
        QCOMPARE(sender->store->notice().has_value(), shown.has_value());
        QCOMPARE(Access::retryCount(*sender->store), 1);
        QVERIFY(!sender->onDisk().sent.first().isDelivered);
    }

    // A profile that claimed the friend's route earlier, under another code, was another device: it
    // does not keep the genuine owner of the code from being resolved, pinned and written to.
    void routeClaimedEarlierByAnotherDevice()
    {
        // The impostor has its own code, 300000008, but the friend's route. It is recorded under
        // both its code and that route before the mail, addressed only by the friend's code, is
        // processed.
        PrivateState state = m_own;
        PrivateState impostor = m_issuer.enrolled(QStringLiteral("300000008"));
        impostor.route = m_friend.route;
        state.knownCodes.insert(*impostor.code, impostor.selfPeer());
        state.knownPeers.insert(m_friend.route, impostor.selfPeer());
        PrivateMail mail = outgoing(QStringLiteral("Konu"), std::nullopt, 1000);
        mail.recipientCode = m_friend.code;
        state.sent.append(mail);
        auto sender = open(state);
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        QVERIFY(!sender->store->notice());
        const PrivateState stored = sender->onDisk();
        QVERIFY(stored.sent.first().isDelivered);
        QCOMPARE(stored.sent.first().peer, std::optional(m_friend.selfPeer()));
        // The resolved friend is pinned under the friend's code, and the deliver command carries
        // the friend's signing key, which FarSide requires before it opens the envelope.
        QCOMPARE(stored.knownCodes.value(*m_friend.code), m_friend.selfPeer());
        QCOMPARE(stored.knownPeers.value(m_friend.route), impostor.selfPeer()); // a record, not a pin
        const auto deliveries = sender->commands(QStringLiteral("deliver"));
        QCOMPARE(deliveries.size(), 1);
        QCOMPARE(deliveries[0].value(QStringLiteral("signingKey")).toString(),
                 base64URLString(m_friend.selfPeer().signingKey));
    }

    // The same code with other keys is a key change, refused at every attempt.
    void changedKeysAreRefused()
    {
        // The friend's code is already pinned to a peer on the friend's route but with other keys,
        // so the resolve answer carries different keys from the pinned ones.
        PrivateState state = m_own;
        const PrivatePeer earlier = PrivateState::create().identity.peer(m_friend.route);
        state.knownCodes.insert(*m_friend.code, earlier);
        PrivateMail mail = outgoing(QStringLiteral("Konu"), std::nullopt, 1000);
        mail.recipientCode = m_friend.code;
        state.sent.append(mail);
        auto sender = open(state);

        // Refused at every attempt, with the notice each time; nothing about the new keys is kept.
        for (int attempt = 0; attempt < 2; ++attempt) {
            sender->store->dismissNotice();
            // refresh makes the entry due at once, so each loop pass causes a new resolve and a
            // new refusal.
            sender->store->refresh();
            QVERIFY(QTest::qWaitFor([&] { return sender->store->notice().has_value(); }, 10000));
            QVERIFY(sender->waitForJobEnd());
            QCOMPARE(test::noticeError<PrivateStoreError>(*sender->store),
                     std::optional(PrivateStoreError::peerChanged));
            // The state on disk equals the original exactly: neither the new keys nor any delivery
            // mark were written.
            QCOMPARE(sender->onDisk(), state);
            QCOMPARE(Access::retryCount(*sender->store), 1);
        }
        // Two resolves, one per attempt, and no deliver: the key change stops each attempt before
        // sending.
        QCOMPARE(sender->commands(QStringLiteral("resolve")).size(), 2);
        QVERIFY(sender->commands(QStringLiteral("deliver")).isEmpty());
    }

    void unusableRecipientsAreInvalid_data()
    {
        QTest::addColumn<bool>("toSelf");
        QTest::newRow("the code resolves to this device") << true;
        QTest::newRow("neither a peer nor a code") << false;
    }

    void unusableRecipientsAreInvalid()
    {
        QFETCH(bool, toSelf);
        PrivateState state = m_own;
        PrivateMail mail = outgoing(QStringLiteral("Konu"), std::nullopt, 1000);
        if (toSelf) {
            // This device's own keys and route, validly attested under another code.
            PrivateState twin = m_own;
            twin.code = QStringLiteral("300000009");
            twin.attestation = m_issuer.attest(*twin.code, twin.selfPeer());
            m_far.add(m_issuer, twin);
            mail.recipientCode = twin.code;
        }
        // Without toSelf, the mail has neither a peer nor a code, so no resolve is sent at all;
        // both cases end in the invalid notice.
        state.sent.append(mail);
        auto sender = open(state);
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        QCOMPARE(test::noticeError<PeerProcessError>(*sender->store),
                 std::optional(PeerProcessError::invalid));
        QCOMPARE(sender->onDisk(), state); // nothing recorded about the resolved peer
        QCOMPARE(sender->commands(QStringLiteral("resolve")).size(), toSelf ? 1 : 0);
        QVERIFY(sender->commands(QStringLiteral("deliver")).isEmpty());
    }

    void badReceiptsLeaveTheEntryWaiting_data()
    {
        QTest::addColumn<int>("receipt");
        QTest::newRow("signed by another key") << int(FarSide::Receipt::otherKey);
        QTest::newRow("over another envelope") << int(FarSide::Receipt::otherEnvelope);
    }

    void badReceiptsLeaveTheEntryWaiting()
    {
        QFETCH(int, receipt);
        PrivateState state = m_own;
        state.sent.append(outgoing(QStringLiteral("Konu"), m_friend.selfPeer(), 1000));
        auto sender = open(state);
        // The data column holds an int, which is cast back to the enum here.
        m_far.receipt = FarSide::Receipt(receipt);
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        // A delivery counts only when its receipt verifies. Here the entry stays waiting with one
        // retry and an invalidReceipt notice.
        QCOMPARE(m_far.delivered.size(), 1); // it did arrive; the proof of it did not hold
        QCOMPARE(test::noticeError<PeerProcessError>(*sender->store),
                 std::optional(PeerProcessError::invalidReceipt));
        QVERIFY(!sender->onDisk().sent.first().isDelivered);
        QCOMPARE(Access::retryCount(*sender->store), 1);
    }

    void failedWriteWhenQueueingStoresNothing()
    {
        auto sender = open(m_own, false);
        // Removing the vault key makes the write done while queueing fail with missingKey.
        test::deleteVaultKey();
        QVERIFY(!test::waitTask(
            sender->store->send(QStringLiteral("300000002"), QStringLiteral("Konu"), QString(), false)));
        QCOMPARE(test::noticeError<PrivateVaultError>(*sender->store),
                 std::optional(PrivateVaultError::missingKey));
        QVERIFY(sender->store->sent().isEmpty());
        // Neither the public list nor the internal state keeps the mail, so a failed write leaves
        // memory unchanged as well.
        QVERIFY(Access::state(*sender->store)->sent.isEmpty());
    }

    void processStoppingInTheMiddleOfAJob()
    {
        PrivateState state = m_own;
        // prepend leaves sent as 3,2,1, so index 2 is mail "1", the oldest.
        for (int i = 1; i <= 3; ++i)
            state.sent.prepend(outgoing(QString::number(i), m_friend.selfPeer(), 1000 + i));
        auto sender = open(state);
        m_far.holdDeliveries = true;
        Access::processOutbox(*sender->store);
        QVERIFY(sender->harness.sidecar.waitForCommands(2));
        // Clearing the held command means nothing will ever answer it; the sidecar then exits
        // while that delivery is still under way.
        m_far.held.clear();
        sender->harness.sidecar.exitSidecar();
        QVERIFY(sender->waitForJobEnd());

        // The entry under way failed quietly and waits; the other two found no network and did not fail.
        QVERIFY(!sender->store->notice());
        QCOMPARE(Access::retryCount(*sender->store), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sender->store->connectionStatus(),
                                  QStringLiteral("Eş ağı bağlantısı kesildi"), 10000);
        // Only mail "1" was ever sent, so the other two never reached the network.
        QCOMPARE(sender->commands(QStringLiteral("deliver")).size(), 1);

        // As soon as the network is back, the other two are picked; the first waits out its time.
        m_far.holdDeliveries = false;
        test::waitTask(Access::connectIfNeeded(*sender->store));
        // A second connection shows that the store reconnected to a new sidecar process after the
        // exit.
        QCOMPARE(sender->harness.sidecar.connectionCount(), 2);
        Access::processOutbox(*sender->store);
        QVERIFY(sender->waitForJobEnd());
        QCOMPARE(subjects(m_far.delivered), (QStringList{u"2"_s, u"3"_s}));
        const PrivateState stored = sender->onDisk();
        // Index 2 is mail "1", which is still not due after its failure; indices 1 and 0 are mails
        // "2" and "3", delivered after the reconnect.
        QVERIFY(!stored.sent[2].isDelivered);
        QVERIFY(stored.sent[1].isDelivered && stored.sent[0].isDelivered);
        QVERIFY(!sender->store->notice());
    }
};

// Runs the tests without a GUI application. The moc include below is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStoreOutbox)
#include "tst_store_outbox.moc"
