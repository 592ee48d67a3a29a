// Answering friend requests and verifying contacts.
#include "StoreFixture.h"

#include "crypto/PrivatePayload.h"

#include <QFile>

namespace {

// The notice a failed verify leaves: each verify row expects this exactly when the typed text is
// not accepted.
const auto mismatch = std::optional(PrivateStoreError::fingerprintMismatch);
// The notice the tests provoke first with a send to the code "1" and no subject; when it is still
// there afterwards, the action under test set no notice of its own.
const auto enterCode = std::optional(PrivateStoreError::missingRecipientCode);

// Gives each test its own store on its own harness; members are destroyed in reverse order, so the
// start task goes first, then the store, then the harness and its sidecar.
struct Device
{
    test::StoreHarness harness;
    std::unique_ptr<PrivateStore> store;
    CancellationToken token; // cancelled: restored, no cycle
    // Keeps the task returned by start alive for as long as the device lives.
    std::optional<QCoro::Task<void>> restored;
    // Filled by the sidecar responder through a raw pointer to this device, one payload per
    // successful deliver command.
    QList<PrivatePayload> delivered; // what the requester opened

    // Reads the store's full document, including the sent answers that the store's own lists leave
    // out; the reference is only valid while the store lives.
    const PrivateState& document() const { return *Access::state(*store); }
    QByteArray vaultBytes() const
    {
        // Reads the vault file itself rather than loading it, so a test can compare two writes
        // byte for byte; gives an empty array when the file cannot be opened.
        QFile file(QDir(harness.vaultDirectory()).filePath(PrivateVault::fileName()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Counts every deliver command the sidecar recorded, whatever it answered.
    int deliveries() const
    {
        return int(std::count_if(
            harness.sidecar.commands().begin(), harness.sidecar.commands().end(),
            [](const QJsonObject& c) { return c.value(QStringLiteral("op")) == QStringLiteral("deliver"); }));
    }
};

} // namespace

// Covers answering a friend request (accept, decline, repeats, stale copies, a failed write) and
// verifying a contact by a typed fingerprint.
class TestStoreFriends : public QObject
{
    Q_OBJECT

    test::TestIssuer m_issuer;
    // Placeholders only: init replaces both with enrolled identities before each test.
    PrivateState m_own = PrivateState::create();
    PrivateState m_friend = PrivateState::create();

    // A store restored from `state`. With `connect`, its network runs on a puppet sidecar behind which
    // the friend opens what arrives and signs its receipt.
    std::unique_ptr<Device> open(const PrivateState& state, bool connect = false)
    {
        // The responder captures a raw pointer to the device it fills and a copy of the friend as
        // it was at open time, so a later init does not change whom it answers as.
        auto device = std::make_unique<Device>();
        auto* raw = device.get();
        const PrivateState recipient = m_friend;
        device->harness.sidecar.responder =
            [raw, recipient](const QJsonObject& command) -> std::optional<QJsonObject> {
            const QString op = command.value(QStringLiteral("op")).toString();
            // Start always succeeds, so connecting needs no further setup.
            if (op == QStringLiteral("start"))
                return test::PuppetSidecar::success(command, true);
            // Only a delivery to the friend's route reaches anyone; any other command or route
            // fails as offline.
            if (op != QStringLiteral("deliver") ||
                command.value(QStringLiteral("route")).toString() != recipient.route)
                return test::PuppetSidecar::failure(command, QStringLiteral("offline"));
            // The ciphertext is expected to be valid base64url; a bad value here would end the
            // test at the dereference.
            const QByteArray envelope = *base64URL(command.value(QStringLiteral("ciphertext")).toString());
            // Opens the envelope with the friend's identity, which is what the tests then check as
            // "what the requester opened".
            raw->delivered.append(PrivateCrypto::open(envelope, recipient.identity));
            // Answers with the friend's signed receipt over the exact envelope; the test then
            // expects the store to mark the answer as delivered.
            return test::PuppetSidecar::success(
                command, base64URLString(PrivateCrypto::receipt(envelope, recipient.identity)));
        };
        // The vault is written before the store exists, so start restores this state.
        device->harness.writeVault(state);
        device->store = device->harness.makeStore();
        // Because the token is already cancelled, start restores the document and runs no cycle,
        // so nothing is delivered until a test asks for it.
        device->token.cancel();
        device->restored.emplace(device->store->start(device->token));
        if (connect)
            test::waitTask(Access::connectIfNeeded(*device->store));
        return device;
    }

    // A friend request from `from` arrives through the store's own receiving path.
    static PrivateMail receiveRequest(Device& device, const PrivateState& from, const PrivateState& to)
    {
        PrivatePayload payload;
        // The id goes out as an upper-case UUID without braces; the accept test expects this same
        // form back in the answer's requestID.
        payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        payload.kind = PrivateMessageKind::friendRequest;
        payload.sender = from.selfPeer();
        payload.subject = QStringLiteral("Merhaba");
        payload.sentAt = 1000;
        // Sealed by the sender's identity to the receiver's encryption key, as a real request
        // would be.
        const QByteArray envelope = PrivateCrypto::seal(payload, from.identity, to.selfPeer().encryptionKey);
        // A rejected envelope yields a default mail, which the checks that follow then fail on.
        if (!Access::receive(*device.store, envelope, test::provenSender(from)))
            return {};
        // Each caller starts with an empty inbox, so the one mail in it is the request just
        // received.
        return device.store->inbox().first();
    }

    // Collects accept and decline answers from the document, because the store's sent list never
    // shows them.
    static QList<PrivateMail> answers(const PrivateState& state)
    {
        QList<PrivateMail> result;
        for (const PrivateMail& mail : state.sent) {
            if (mail.kind == PrivateMessageKind::friendAccept ||
                mail.kind == PrivateMessageKind::friendDecline)
                result.append(mail);
        }
        return result;
    }

private Q_SLOTS:
    void init()
    {
        // Fresh enrolled identities with different codes for each test, so no state is carried
        // from one test to the next.
        m_own = m_issuer.enrolled(QStringLiteral("400000001"));
        m_friend = m_issuer.enrolled(QStringLiteral("400000002"));
    }

    void acceptingTwice()
    {
        // Connected, so the answer can be delivered during the test.
        auto device = open(m_own, true);
        const PrivateMail request = receiveRequest(*device, m_friend, m_own);
        QCOMPARE(request.requestStatus, std::optional(PrivateRequestStatus::pending));

        device->store->accept(request);

        // Waits until the accept has been handled and written before its effects are read.
        Access::settle(*device->store);
        QCOMPARE(device->store->inbox().first().requestStatus, std::optional(PrivateRequestStatus::accepted));
        // The requester becomes a contact, unverified.
        QCOMPARE(device->store->contacts(), (QList<PrivateContact>{{m_friend.selfPeer(), false}}));
        const auto queued = answers(device->document());
        QCOMPARE(queued.size(), 1);
        const PrivateMail& answer = queued.first();
        QCOMPARE(answer.kind, PrivateMessageKind::friendAccept);
        QCOMPARE(answer.peer, std::optional(m_friend.selfPeer()));
        // The answer keeps the request's id as a UUID; on the wire it becomes the upper-case
        // string checked further on.
        QCOMPARE(answer.requestID, std::optional(request.id));
        QVERIFY(answer.isOutgoing && answer.subject.isEmpty() && answer.body.isEmpty());
        // An answer carries no recipient code and no request status of its own.
        QVERIFY(!answer.recipientCode && !answer.requestStatus);
        QVERIFY(device->store->sent().isEmpty()); // answers are never listed

        // Delivered to the requester at once, naming the request.
        QVERIFY(QTest::qWaitFor(
            [&] { return device->delivered.size() == 1 && !Access::isOutboxJobRunning(*device->store); },
            15000));
        QCOMPARE(device->delivered[0].kind, PrivateMessageKind::friendAccept);
        QCOMPARE(device->delivered[0].requestID,
                 std::optional(request.id.toString(QUuid::WithoutBraces).toUpper()));
        QVERIFY(device->delivered[0].subject.isEmpty() && device->delivered[0].body.isEmpty());
        // The friend's receipt marks the stored answer as delivered.
        QVERIFY(answers(device->document()).first().isDelivered);

        // The second time (with the stale copy the window still holds) nothing happens at all.
        const PrivateState before = device->document();
        // The passed copy still says pending, but the stored request is accepted, so neither the
        // second accept nor the decline changes anything.
        device->store->accept(request);
        Access::settle(*device->store);
        device->store->decline(request);
        Access::settle(*device->store);
        QCOMPARE(device->document(), before);
        // Leaves a short time for any stray delivery to be sent before the commands are counted.
        QTest::qWait(100);
        QCOMPARE(device->deliveries(), 1);
    }

    void declining()
    {
        // Not connected: the decline is only stored and queued here.
        auto device = open(m_own);
        const PrivateMail request = receiveRequest(*device, m_friend, m_own);
        device->store->decline(request);
        Access::settle(*device->store);
        // Loads the vault from disk to show the decision was written, not only held in memory.
        const PrivateState stored = *PrivateVault(device->harness.vaultDirectory()).load<PrivateState>();
        QCOMPARE(stored.inbox.first().requestStatus, std::optional(PrivateRequestStatus::declined));
        QCOMPARE(answers(stored).size(), 1);
        QCOMPARE(answers(stored).first().kind, PrivateMessageKind::friendDecline);
        QCOMPARE(answers(stored).first().requestID, std::optional(request.id));
        // A declined requester is not added as a contact.
        QVERIFY(stored.contacts.isEmpty());
        QVERIFY(device->store->contacts().isEmpty());
    }

    // A contact under the same route with other keys is another device that claimed the route: the
    // genuine requester still becomes a contact, and the earlier one stays as it was.
    void acceptingFromARouteThatAnotherContactClaims()
    {
        PrivateState state = m_own;
        // A verified contact on the friend's route but with fresh keys stands for the other
        // device.
        const PrivateContact earlier{PrivateState::create().identity.peer(m_friend.route), true};
        state.contacts.append(earlier);
        auto device = open(state);
        const PrivateMail request = receiveRequest(*device, m_friend, m_own);
        device->store->accept(request);
        Access::settle(*device->store);
        QCOMPARE(device->store->inbox().first().requestStatus, std::optional(PrivateRequestStatus::accepted));
        QCOMPARE(answers(device->document()).size(), 1);
        QCOMPARE(answers(device->document()).first().peer, std::optional(m_friend.selfPeer()));
        // The earlier contact keeps its place and its verified flag; the requester is appended
        // after it, unverified.
        QCOMPARE(device->store->contacts(),
                 (QList<PrivateContact>{earlier, PrivateContact{m_friend.selfPeer(), false}}));
        // Accepting again adds nothing: the same keys are the same contact.
        PrivateState twice = device->document();
        // Calls the static helper on a copy of the document, so the store itself is not touched.
        PrivateStore::addContact(m_friend.selfPeer(), twice);
        QCOMPARE(twice.contacts.size(), 2);
    }

    // Each row names a way the stored entry is not a pending request received from a peer.
    void onlyPendingReceivedRequestsAreAnswered_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::newRow("a received message") << "message";
        QTest::newRow("a request without a peer") << "no peer";
        QTest::newRow("a request not in the inbox") << "unknown";
        QTest::newRow("this device's own request") << "own";
    }

    void onlyPendingReceivedRequestsAreAnswered()
    {
        QFETCH(QString, mail);
        PrivateState state = m_own;
        PrivateMail entry;
        entry.id = QUuid::createUuid();
        entry.kind = mail == QStringLiteral("message") ? PrivateMessageKind::message
                                                       : PrivateMessageKind::friendRequest;
        // Only the "own" row marks the entry as sent by this device.
        entry.isOutgoing = mail == QStringLiteral("own");
        entry.peer = m_friend.selfPeer();
        // A request starts out pending; a plain message has no request status.
        entry.requestStatus = entry.kind == PrivateMessageKind::friendRequest
                                  ? std::optional(PrivateRequestStatus::pending)
                                  : std::nullopt;
        entry.isDelivered = true;
        if (mail == QStringLiteral("no peer"))
            entry.peer.reset();
        // The own request goes to the sent list, the unknown one nowhere, and every other row into
        // the inbox.
        if (mail == QStringLiteral("own"))
            state.sent.append(entry);
        else if (mail != QStringLiteral("unknown"))
            state.inbox.append(entry);
        auto device = open(state);
        // Sets the missing-code notice that is checked at the end.
        QVERIFY(!test::waitTask(device->store->send(QStringLiteral("1"), QString(), QString(), false)));

        // The copy the window passes always looks like a pending request with a peer, so only the
        // store's own entry can make it refuse.
        PrivateMail passed = entry;
        passed.kind = PrivateMessageKind::friendRequest; // what the window passes does not decide
        passed.requestStatus = PrivateRequestStatus::pending;
        passed.peer = m_friend.selfPeer();
        device->store->accept(passed);
        Access::settle(*device->store);
        device->store->decline(passed);
        Access::settle(*device->store);
        // Neither answer changed the document: no status, no contact, no queued answer.
        QCOMPARE(device->document(), state);
        QCOMPARE(test::noticeError<PrivateStoreError>(*device->store), enterCode); // untouched
    }

    void failedWriteLeavesTheRequestPending()
    {
        auto device = open(m_own);
        const PrivateMail request = receiveRequest(*device, m_friend, m_own);
        // Without the vault key the write fails; the test expects the store to leave its state as
        // it was.
        test::deleteVaultKey();
        device->store->accept(request);
        Access::settle(*device->store);
        // The write failure is reported as a vault notice, not a store one.
        QCOMPARE(test::noticeError<PrivateVaultError>(*device->store),
                 std::optional(PrivateVaultError::missingKey));
        // The request stays pending, with no answer and no contact, so the user can try again.
        QCOMPARE(device->store->inbox().first().requestStatus, std::optional(PrivateRequestStatus::pending));
        QVERIFY(answers(device->document()).isEmpty());
        QVERIFY(device->store->contacts().isEmpty());
    }

    void verify_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("verified");
        // The rows name a transformation of the friend's fingerprint, applied in the test.
        QTest::newRow("as shown") << "shown" << true;
        QTest::newRow("lower case without spaces") << "lower, no spaces" << true;
        QTest::newRow("with hyphens between the groups") << "hyphens" << true;
        QTest::newRow("with tabs, line breaks and no-break spaces") << "white space" << true;
        // Refused: nothing typed, separators only, another separator, one character changed, and
        // this device's own fingerprint.
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("white space and hyphens only") << "blank" << false;
        QTest::newRow("a dot between the groups") << "dot" << false;
        QTest::newRow("one digit different") << "digit" << false;
        QTest::newRow("this device's own fingerprint") << "own" << false;
    }

    void verify()
    {
        QFETCH(QString, typed);
        QFETCH(bool, verified);
        PrivateState state = m_own;
        // The friend starts as an unverified contact.
        state.contacts.append(PrivateContact{m_friend.selfPeer(), false});
        auto device = open(state);
        // Provokes the missing-code notice, so each row can show whether verify replaced it.
        QVERIFY(!test::waitTask(device->store->send(QStringLiteral("1"), QString(), QString(), false)));

        const QString shown = ::fingerprint(m_friend.selfPeer());
        QString text = shown;
        if (typed == QStringLiteral("lower, no spaces"))
            text = shown.toLower().remove(u' ');
        else if (typed == QStringLiteral("hyphens"))
            text = QString(shown).replace(u' ', u'-');
        else if (typed == QStringLiteral("white space"))
            text = QStringLiteral("\t ") + QString(shown).replace(u' ', QStringLiteral("\r\n")) +
                   QChar(0x00A0) + QChar(0x2003);
        else if (typed == QStringLiteral("empty"))
            text = QString();
        else if (typed == QStringLiteral("blank"))
            text = QStringLiteral(" - \t-");
        else if (typed == QStringLiteral("dot"))
            text = QString(shown).replace(u' ', u'.');
        else if (typed == QStringLiteral("digit"))
            text = QString(shown).replace(0, 1, shown.at(0) == u'0' ? u'1' : u'0');
        else if (typed == QStringLiteral("own"))
            text = *device->store->fingerprint();

        // The result, the contact in memory and the vault on disk must all agree with the row.
        QCOMPARE(test::waitTask(device->store->verify(PrivateContact{m_friend.selfPeer(), false}, text)),
                 verified);
        QCOMPARE(device->store->contacts().first().isVerified, verified);
        const PrivateState stored = *PrivateVault(device->harness.vaultDirectory()).load<PrivateState>();
        QCOMPARE(stored.contacts.first().isVerified, verified);
        // Success leaves the earlier notice as it was; a mismatch replaces it.
        QCOMPARE(test::noticeError<PrivateStoreError>(*device->store), verified ? enterCode : mismatch);
    }

    void verifyingAContactWithOtherKeys()
    {
        PrivateState state = m_own;
        state.contacts.append(PrivateContact{m_friend.selfPeer(), false});
        auto device = open(state);
        // The same route with other keys: not the stored contact, even with its own fingerprint typed.
        const PrivatePeer other = PrivateState::create().identity.peer(m_friend.route);
        // Refused even with a matching fingerprint, because the contact is looked up by keys as
        // well as route.
        QVERIFY(!test::waitTask(device->store->verify(PrivateContact{other, false}, ::fingerprint(other))));
        QVERIFY(!test::waitTask(
            device->store->verify(PrivateContact{other, false}, ::fingerprint(m_friend.selfPeer()))));
        // Unlike a mismatch, a contact that is not on the list sets no notice at all.
        QVERIFY(!device->store->notice());
        QCOMPARE(device->document(), state);
    }

    void verifyingAgainWritesAgain()
    {
        PrivateState state = m_own;
        state.contacts.append(PrivateContact{m_friend.selfPeer(), false});
        auto device = open(state);
        const QString shown = ::fingerprint(m_friend.selfPeer());
        QVERIFY(test::waitTask(device->store->verify(device->store->contacts().first(), shown)));
        // Captures the vault as written by the first verify.
        const QByteArray first = device->vaultBytes();
        // Already verified (the flag in the passed contact plays no part): true again, written again.
        QVERIFY(test::waitTask(device->store->verify(device->store->contacts().first(), shown)));
        // The file changed, so the second verify wrote the vault again.
        QVERIFY(device->vaultBytes() != first);
        QVERIFY(device->store->contacts().first().isVerified);
        QVERIFY(!device->store->notice());
    }

    void failedWriteLeavesTheContactUnverified()
    {
        PrivateState state = m_own;
        state.contacts.append(PrivateContact{m_friend.selfPeer(), false});
        auto device = open(state);
        // Makes the next vault write fail.
        test::deleteVaultKey();
        QVERIFY(!test::waitTask(
            device->store->verify(device->store->contacts().first(), ::fingerprint(m_friend.selfPeer()))));
        QCOMPARE(test::noticeError<PrivateVaultError>(*device->store),
                 std::optional(PrivateVaultError::missingKey));
        // The flag stays unset in memory as well, since the write did not happen.
        QVERIFY(!device->store->contacts().first().isVerified);
    }
};

// Runs the tests on a core application with no GUI.
QTEST_GUILESS_MAIN(TestStoreFriends)
#include "tst_store_friends.moc"
