// Receiving: what is filed, what is refused, and what the user is told.
#include "StoreFixture.h"

#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "crypto/PrivatePayload.h"

#include "storage/FileSystem.h"

#include <QSignalSpy>

namespace {

using Device = test::Correspondent;
using test::HeldDisk;

} // namespace

class TestStoreReceive : public QObject
{
    Q_OBJECT

    test::TestIssuer m_issuer;
    std::unique_ptr<test::StoreHarness> m_harness;
    std::unique_ptr<PrivateStore> m_store;
    PrivateState m_own = PrivateState::create();
    Device m_other{PrivateState::create()};
    CancellationToken m_token;

    void open(const PrivateState& state, std::shared_ptr<FileSystem> disk = {})
    {
        m_harness = std::make_unique<test::StoreHarness>();
        m_harness->fileSystem = std::move(disk);
        m_harness->writeVault(state);
        m_store = m_harness->makeStore();
        m_token = CancellationToken();
        m_token.cancel(); // restore only: no cycle, no connection attempt left waiting at exit
        auto running = m_store->start(m_token);
    }

    std::optional<QByteArray> deliver(const PrivatePayload& payload)
    {
        return Access::receive(*m_store, m_other.seal(payload, m_own), m_other.proven());
    }

    // `from` writes to this device over its own proven connection.
    std::optional<QByteArray> deliverFrom(const Device& from,
                                          PrivateMessageKind kind = PrivateMessageKind::message)
    {
        return Access::receive(*m_store, from.seal(from.payload(kind), m_own), from.proven());
    }

private Q_SLOTS:
    void init()
    {
        m_own = m_issuer.enrolled(QStringLiteral("100000001"));
        m_other = Device{m_issuer.enrolled(QStringLiteral("100000002"))};
        open(m_own);
    }

    void cleanup()
    {
        m_store.reset();
        m_harness.reset();
    }

    void messageIsFiledAndAcknowledged()
    {
        QSignalSpy inboxChanged(m_store.get(), &PrivateStore::inboxChanged);
        const auto payload = m_other.payload(PrivateMessageKind::message);
        const QByteArray envelope = m_other.seal(payload, m_own);
        const auto receipt = Access::receive(*m_store, envelope, m_other.proven());
        QVERIFY(receipt);
        QVERIFY(PrivateCrypto::verifyReceipt(*receipt, envelope, m_own.selfPeer().signingKey));
        QCOMPARE(inboxChanged.size(), 1);
        const PrivateMail& mail = m_store->inbox().first();
        QCOMPARE(mail.id, QUuid::fromString(payload.id));
        QCOMPARE(mail.subject, payload.subject);
        QCOMPARE(mail.date, payload.sentAt);
        QCOMPARE(mail.peer, std::optional(m_other.state.selfPeer()));
        QVERIFY(mail.isDelivered && !mail.isOutgoing && !mail.requestStatus);
        // On disk, not only in memory: a fresh read of the vault has it.
        const auto stored = PrivateVault(m_harness->vaultDirectory()).load<PrivateState>();
        QCOMPARE(stored->inbox.size(), 1);
        QCOMPARE(stored->knownPeers.value(m_other.state.route), m_other.state.selfPeer());
    }

    void newestArrivalComesFirst()
    {
        QVERIFY(deliver(m_other.payload(PrivateMessageKind::message, QStringLiteral("bir"))));
        QVERIFY(deliver(m_other.payload(PrivateMessageKind::friendRequest, QStringLiteral("iki"))));
        QCOMPARE(m_store->inbox()[0].subject, QStringLiteral("iki"));
        QCOMPARE(m_store->inbox()[0].requestStatus, std::optional(PrivateRequestStatus::pending));
        QCOMPARE(m_store->inbox()[1].subject, QStringLiteral("bir"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("filed");
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("body of 30000 bytes") << "" << QString(30000, QLatin1Char('b')) << uuid << true;
        QTest::newRow("body of 30001 bytes") << "" << QString(30001, QLatin1Char('b')) << uuid << false;
        QTest::newRow("subject with a tab") << "a\tb"
                                            << "" << uuid << true;
        QTest::newRow("subject with a form feed") << "a\fb"
                                                  << "" << uuid << false;
        QTest::newRow("subject with an escape") << "a\x1b"
                                                << "" << uuid << false;
        QTest::newRow("id in lower case") << "x"
                                          << "" << uuid.toLower() << true;
        QTest::newRow("id not a UUID") << "x"
                                       << ""
                                       << "not-a-uuid" << false;
        QTest::newRow("id in braces") << "x"
                                      << "" << QLatin1Char('{') + uuid + QLatin1Char('}') << false;
    }

    void refusals()
    {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, id);
        QFETCH(bool, filed);
        auto payload = m_other.payload(PrivateMessageKind::message, subject, body);
        payload.id = id;
        QCOMPARE(bool(deliver(payload)), filed);
        QCOMPARE(m_store->inbox().size(), filed ? 1 : 0);
        QVERIFY(!m_store->notice());
    }

    void refusedEnvelopes()
    {
        const auto payload = m_other.payload(PrivateMessageKind::message);
        QByteArray envelope = m_other.seal(payload, m_own);
        envelope[envelope.size() - 1] = char(envelope.back() ^ 1);
        const PeerSender other = m_other.proven();
        QVERIFY(!Access::receive(*m_store, envelope, other));               // altered
        QVERIFY(!Access::receive(*m_store, QByteArray(48, '\x01'), other)); // too short
        QVERIFY(!Access::receive(*m_store, QByteArray(), other));           // empty
        const Device stranger{m_issuer.enrolled(QStringLiteral("100000003"))};
        QVERIFY(!Access::receive(*m_store, m_other.seal(payload, stranger.state),
                                 other)); // sealed to someone else
        // Our own envelope coming back.
        const Device self{m_own};
        QVERIFY(!Access::receive(*m_store, self.seal(self.payload(PrivateMessageKind::message), m_own),
                                 self.proven()));
        QVERIFY(m_store->inbox().isEmpty());
        QVERIFY(!m_store->notice());
    }

    void notEnrolledRefusesEverything()
    {
        PrivateState unenrolled = m_own;
        unenrolled.code.reset();
        open(unenrolled);
        QVERIFY(!deliver(m_other.payload(PrivateMessageKind::message)));
        QVERIFY(!m_store->notice());
    }

    void duplicateDeliveries()
    {
        const auto payload = m_other.payload(PrivateMessageKind::message);
        QVERIFY(deliver(payload));
        // The sender missed the receipt and sends the same payload in a new envelope.
        const QByteArray again = m_other.seal(payload, m_own);
        const auto receipt = Access::receive(*m_store, again, m_other.proven());
        QVERIFY(receipt);
        QVERIFY(PrivateCrypto::verifyReceipt(*receipt, again, m_own.selfPeer().signingKey));
        QCOMPARE(m_store->inbox().size(), 1);
        // Another body under the same identifier is never filed.
        auto altered = payload;
        altered.body = QStringLiteral("başka");
        QVERIFY(!deliver(altered));
        QCOMPARE(m_store->inbox().size(), 1);
        QCOMPARE(m_store->inbox()[0].body, payload.body);
    }

    // The payload's sender must be the peer that the connection proved: a device speaks only as itself.
    void senderMustBeTheProvenPeer_data()
    {
        QTest::addColumn<QString>("claim");
        QTest::newRow("another device's proof") << "another device";
        QTest::newRow("the right keys under another route") << "another route";
        QTest::newRow("no code at all") << "no code";
    }

    void senderMustBeTheProvenPeer()
    {
        QFETCH(QString, claim);
        const Device stranger{m_issuer.enrolled(QStringLiteral("100000003"))};
        PeerSender proven = m_other.proven();
        if (claim == QStringLiteral("another device"))
            proven = stranger.proven();
        else if (claim == QStringLiteral("another route"))
            proven.peer.route = stranger.state.route;
        else
            proven.code.clear();
        const auto payload = m_other.payload(PrivateMessageKind::message);
        QVERIFY(!Access::receive(*m_store, m_other.seal(payload, m_own), proven));
        QVERIFY(!m_store->notice());
        QVERIFY(m_store->inbox().isEmpty());
        QVERIFY(Access::state(*m_store)->knownCodes.isEmpty());
    }

    // Two devices attested for different codes that claim one route collide; neither keeps the other
    // out, whichever speaks first, and nobody is told of a changed key.
    void routeCollisionIsNotAKeyChange_data()
    {
        QTest::addColumn<bool>("impostorFirst");
        QTest::newRow("the impostor speaks first") << true;
        QTest::newRow("the genuine device speaks first") << false;
    }

    void routeCollisionIsNotAKeyChange()
    {
        QFETCH(bool, impostorFirst);
        Device impostor{m_issuer.enrolled(QStringLiteral("100000009"))};
        impostor.state.route = m_other.state.route; // the impostor's own keys and code, the other's route
        const Device& first = impostorFirst ? impostor : m_other;
        const Device& second = impostorFirst ? m_other : impostor;
        QVERIFY(deliverFrom(first));
        QVERIFY(deliverFrom(second));
        QVERIFY(!m_store->notice());
        QCOMPARE(m_store->inbox().size(), 2);
        QCOMPARE(m_store->inbox()[0].peer, std::optional(second.state.selfPeer()));
        const PrivateState& state = *Access::state(*m_store);
        QCOMPARE(state.knownCodes.value(*m_other.state.code), m_other.state.selfPeer());
        QCOMPARE(state.knownCodes.value(*impostor.state.code), impostor.state.selfPeer());
        QCOMPARE(state.knownPeers.value(m_other.state.route), first.state.selfPeer()); // the first seen stays
    }

    // The same code with new keys is a key change: refused with the notice, the old keys stay pinned.
    void genuineKeyChangeIsStillRefused()
    {
        QVERIFY(deliverFrom(m_other));
        const Device rekeyed{m_issuer.rekeyed(m_other.state)};
        QVERIFY(!deliverFrom(rekeyed));
        QCOMPARE(test::noticeError<PrivateStoreError>(*m_store),
                 std::optional(PrivateStoreError::peerChanged));
        QCOMPARE(Access::state(*m_store)->knownCodes.value(*m_other.state.code), m_other.state.selfPeer());
        QCOMPARE(m_store->inbox().size(), 1);
    }

    // A stranger fills the inbox only so far; once the user answers (writes to it, or it becomes a
    // contact), its mail is filed again. Refusals past the cap write nothing.
    void unknownSenderIsCapped()
    {
        for (qsizetype i = 0; i < PrivateStore::unknownSenderLimit; ++i)
            QVERIFY(deliverFrom(m_other));
        const QFileInfo vault(m_harness->vaultDirectory() + QStringLiteral("/mail.vault"));
        const QDateTime written = vault.lastModified();
        QVERIFY(!deliverFrom(m_other));
        QVERIFY(!deliverFrom(m_other, PrivateMessageKind::friendRequest));
        QCOMPARE(m_store->inbox().size(), PrivateStore::unknownSenderLimit);
        QCOMPARE(QFileInfo(vault.filePath()).lastModified(), written);
        QVERIFY(!m_store->notice());
        // Another stranger is not held back by the first one.
        const Device stranger{m_issuer.enrolled(QStringLiteral("100000003"))};
        QVERIFY(deliverFrom(stranger));

        // The user answers: a contact with these keys lifts the cap.
        PrivateState answered = *Access::state(*m_store);
        answered.contacts.append(PrivateContact{m_other.state.selfPeer(), false});
        open(answered);
        QVERIFY(deliverFrom(m_other));
    }

    void friendAnswers()
    {
        // Our own pending request to the other device, and one to a third device.
        PrivateState own = m_own;
        const Device third{m_issuer.enrolled(QStringLiteral("100000004"))};
        auto request = [](const PrivatePeer& to) {
            PrivateMail mail;
            mail.id = QUuid::createUuid();
            mail.kind = PrivateMessageKind::friendRequest;
            mail.isOutgoing = true;
            mail.peer = to;
            mail.requestStatus = PrivateRequestStatus::pending;
            mail.isDelivered = true;
            return mail;
        };
        const PrivateMail toOther = request(m_other.state.selfPeer());
        const PrivateMail toThird = request(third.state.selfPeer());
        own.sent = {toOther, toThird};
        open(own);

        auto answer = [](const Device& from, PrivateMessageKind kind, const QUuid& requestID) {
            auto payload = from.payload(kind, QString(), QString());
            payload.requestID = requestID.toString(QUuid::WithoutBraces).toUpper();
            return payload;
        };
        // From the wrong peer: refused.
        QVERIFY(!deliver(answer(m_other, PrivateMessageKind::friendAccept, toThird.id)));
        // Without a request identifier: refused.
        auto bare = m_other.payload(PrivateMessageKind::friendAccept);
        QVERIFY(!deliver(bare));
        // The right one: accepted, one contact, no inbox entry.
        QVERIFY(deliver(answer(m_other, PrivateMessageKind::friendAccept, toOther.id)));
        QCOMPARE(m_store->sent()[0].requestStatus, std::optional(PrivateRequestStatus::accepted));
        QCOMPARE(m_store->contacts().size(), 1);
        QCOMPARE(m_store->contacts()[0].peer, m_other.state.selfPeer());
        QVERIFY(m_store->inbox().isEmpty());
        // A second, different answer to the same request: refused.
        QVERIFY(!deliver(answer(m_other, PrivateMessageKind::friendDecline, toOther.id)));
        QCOMPARE(m_store->sent()[0].requestStatus, std::optional(PrivateRequestStatus::accepted));
        // A decline adds no contact.
        QVERIFY(Access::receive(
            *m_store, third.seal(answer(third, PrivateMessageKind::friendDecline, toThird.id), m_own),
            third.proven()));
        QCOMPARE(m_store->sent()[1].requestStatus, std::optional(PrivateRequestStatus::declined));
        QCOMPARE(m_store->contacts().size(), 1);
    }

    // A "packet" as the sidecar reports it: the envelope and its sender's proven profile.
    QJsonObject packetEvent(const Device& from, const QByteArray& envelope, const QString& packetID) const
    {
        const QByteArray channel = randomBytes(PrivateCrypto::channelLength);
        const PeerWireSender sender{
            *from.state.code, *PeerWireProfile::fromJson(m_issuer.profile(from.state)),
            base64URLString(channel),
            base64URLString(PrivateCrypto::proveConnection(channel, from.state.identity))};
        return {{QStringLiteral("event"), QStringLiteral("packet")},
                {QStringLiteral("packetID"), packetID},
                {QStringLiteral("ciphertext"), base64URLString(envelope)},
                {QStringLiteral("sender"), sender.toJson()}};
    }

    QList<QJsonObject> acks() const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& command : m_harness->sidecar.commands()) {
            if (command.value(QStringLiteral("op")).toString() == QStringLiteral("ack"))
                result.append(command);
        }
        return result;
    }

    // The receipt is the promise that the mail is on this device's disk: while the write that files it
    // is held up, no "ack" leaves and nothing is shown; then all that arrived meanwhile is written
    // together and every packet gets its receipt.
    void receiptsWaitForTheDisk()
    {
        auto disk = std::make_shared<HeldDisk>();
        open(m_own, disk);
        m_harness->answerStart();
        test::waitTask(Access::connectIfNeeded(*m_store));
        disk->hold();
        QList<QByteArray> envelopes;
        for (int i = 0; i < 4; ++i) {
            envelopes.append(
                m_other.seal(m_other.payload(PrivateMessageKind::message, QString::number(i)), m_own));
            m_harness->sidecar.write(packetEvent(m_other, envelopes.last(), QStringLiteral("P-%1").arg(i)));
        }
        QVERIFY(disk->waitUntilHeld());
        QTest::qWait(300);
        QVERIFY(acks().isEmpty());
        QVERIFY(m_store->inbox().isEmpty());
        QVERIFY(!PrivateVault(m_harness->vaultDirectory()).load<PrivateState>()->inbox.size());

        disk->release();
        QVERIFY(QTest::qWaitFor([&] { return acks().size() == 4; }, 10000));
        for (const QJsonObject& ack : acks()) {
            QCOMPARE(ack.value(QStringLiteral("accepted")), QJsonValue(true));
            const int index = ack.value(QStringLiteral("packetID")).toString().mid(2).toInt();
            QVERIFY(PrivateCrypto::verifyReceipt(*base64URL(ack.value(QStringLiteral("receipt")).toString()),
                                                 envelopes[index], m_own.selfPeer().signingKey));
        }
        QCOMPARE(m_store->inbox().size(), 4);
        QCOMPARE(PrivateVault(m_harness->vaultDirectory()).load<PrivateState>()->inbox.size(), 4);
    }

    // Two operations around a slow write: the second is built on the first, so neither is lost.
    void noLostUpdateAroundASlowWrite()
    {
        auto disk = std::make_shared<HeldDisk>();
        open(m_own, disk);
        disk->hold();
        auto sending =
            m_store->send(*m_other.state.code, QStringLiteral("giden"), QStringLiteral("…"), false);
        QVERIFY(disk->waitUntilHeld());
        auto receiving = Access::receiveLater(
            *m_store, m_other.seal(m_other.payload(PrivateMessageKind::message), m_own), m_other.proven());
        disk->release();
        QVERIFY(test::waitTask(std::move(sending)));
        QVERIFY(test::waitTask(std::move(receiving)));
        const auto stored = PrivateVault(m_harness->vaultDirectory()).load<PrivateState>();
        QCOMPARE(stored->sent.size(), 1);
        QCOMPARE(stored->inbox.size(), 1);
        QCOMPARE(*stored, *Access::state(*m_store));
    }

    void failedWriteRefusesWithTheVaultsMessage()
    {
        test::deleteVaultKey();
        QVERIFY(!deliver(m_other.payload(PrivateMessageKind::message)));
        QCOMPARE(test::noticeError<PrivateVaultError>(*m_store),
                 std::optional(PrivateVaultError::missingKey));
        QVERIFY(m_store->inbox().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStoreReceive)
#include "tst_store_receive.moc"
