// Receiving: what is filed, what is refused, and what the user is told.
#include "StoreFixture.h"

#include "crypto/PrivatePayload.h"

#include <QSignalSpy>

namespace {

struct Device
{
    PrivateState state;
    PrivatePayload payload(PrivateMessageKind kind, QString subject = QStringLiteral("Merhaba"),
                           QString body = QStringLiteral("Nasılsın?")) const
    {
        PrivatePayload payload;
        payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        payload.kind = kind;
        payload.sender = state.selfPeer();
        payload.subject = subject;
        payload.body = body;
        payload.sentAt = 123456.25;
        return payload;
    }
    QByteArray seal(const PrivatePayload& payload, const PrivateState& to) const
    {
        return PrivateCrypto::seal(payload, state.identity, to.selfPeer().encryptionKey);
    }
};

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

    void open(const PrivateState& state)
    {
        m_harness = std::make_unique<test::StoreHarness>();
        m_harness->writeVault(state);
        m_store = m_harness->makeStore();
        m_token = CancellationToken();
        m_token.cancel(); // restore only: no cycle, no connection attempt left waiting at exit
        auto running = m_store->start(m_token);
    }

    std::optional<QByteArray> deliver(const PrivatePayload& payload)
    {
        return Access::receive(*m_store, m_other.seal(payload, m_own));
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
        const auto receipt = Access::receive(*m_store, envelope);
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
        QTest::newRow("subject with a tab") << "a\tb" << "" << uuid << true;
        QTest::newRow("subject with a form feed") << "a\fb" << "" << uuid << false;
        QTest::newRow("subject with an escape") << "a\x1b" << "" << uuid << false;
        QTest::newRow("id in lower case") << "x" << "" << uuid.toLower() << true;
        QTest::newRow("id not a UUID") << "x" << "" << "not-a-uuid" << false;
        QTest::newRow("id in braces") << "x" << "" << QLatin1Char('{') + uuid + QLatin1Char('}') << false;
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
        QVERIFY(!Access::receive(*m_store, envelope));                                // altered
        QVERIFY(!Access::receive(*m_store, QByteArray(48, '\x01')));                  // too short
        QVERIFY(!Access::receive(*m_store, QByteArray()));                            // empty
        const Device stranger{m_issuer.enrolled(QStringLiteral("100000003"))};
        QVERIFY(!Access::receive(*m_store, m_other.seal(payload, stranger.state)));  // sealed to someone else
        // Our own envelope coming back.
        const Device self{m_own};
        QVERIFY(!Access::receive(*m_store, self.seal(self.payload(PrivateMessageKind::message), m_own)));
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
        const auto receipt = Access::receive(*m_store, again);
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

    void changedKeysForAKnownRoute()
    {
        QVERIFY(deliver(m_other.payload(PrivateMessageKind::message)));
        // Someone else claims the same route with other keys.
        Device impostor{PrivateState::create()};
        impostor.state.route = m_other.state.route;
        QVERIFY(!Access::receive(*m_store, impostor.seal(impostor.payload(PrivateMessageKind::message), m_own)));
        QCOMPARE(m_store->notice(), std::optional(QStringLiteral("Alıcının güvenlik anahtarı değişti. İleti beklemede tutuluyor.")));
        QCOMPARE(Access::state(*m_store)->knownPeers.value(m_other.state.route), m_other.state.selfPeer());
        QCOMPARE(m_store->inbox().size(), 1);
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
        QVERIFY(Access::receive(*m_store, third.seal(answer(third, PrivateMessageKind::friendDecline, toThird.id), m_own)));
        QCOMPARE(m_store->sent()[1].requestStatus, std::optional(PrivateRequestStatus::declined));
        QCOMPARE(m_store->contacts().size(), 1);
    }

    void failedWriteRefusesWithTheVaultsMessage()
    {
        test::deleteVaultKey();
        QVERIFY(!deliver(m_other.payload(PrivateMessageKind::message)));
        QCOMPARE(m_store->notice(),
                 std::optional(QStringLiteral("Bu cihazdaki posta kasasının anahtarı Anahtar Zinciri’nde bulunamadı.")));
        QVERIFY(m_store->inbox().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStoreReceive)
#include "tst_store_receive.moc"
