// Read marks and the sender's code of received mail: what a new arrival carries, how marks are
// changed (through the ordered commit queue, published only once durable), that they outlive a
// restart, and where a reply goes.
#include "StoreFixture.h"

#include "crypto/PrivatePayload.h"
#include "storage/FileSystem.h"

#include <QSignalSpy>

namespace {

using Device = test::Correspondent;
using test::HeldDisk;

PrivateMail oldReceivedMail(const PrivatePeer& peer, const QString& subject)
{
    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = subject;
    mail.date = 700'000'000;
    mail.peer = peer;
    mail.isDelivered = true;
    return mail;
}

} // namespace

class TestStoreUnread : public QObject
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
        restart();
    }

    // A new store over the same vault, as after quitting and starting again.
    void restart()
    {
        m_store.reset();
        m_store = m_harness->makeStore();
        m_token = CancellationToken();
        m_token.cancel(); // restore only: no cycle, no connection attempt left waiting at exit
        auto running = m_store->start(m_token);
    }

    std::optional<QByteArray> deliver(PrivateMessageKind kind,
                                      const QString& subject = QStringLiteral("Merhaba"))
    {
        return Access::receive(*m_store, m_other.seal(m_other.payload(kind, subject), m_own),
                               m_other.proven());
    }

    const PrivateMail* inboxMail(const QString& subject) const
    {
        for (const PrivateMail& mail : m_store->inbox()) {
            if (mail.subject == subject)
                return &mail;
        }
        return nullptr;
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

    // A message arrives unread with the code its connection proved, and is announced once filed; a
    // friend request has its own section and count, so it is announced but never unread.
    void arrivalsAreUnreadAndAnnounced()
    {
        QSignalSpy received(m_store.get(), &PrivateStore::mailReceived);
        QSignalSpy unreadChanged(m_store.get(), &PrivateStore::unreadCountChanged);
        QVERIFY(deliver(PrivateMessageKind::message, QStringLiteral("ileti")));
        QCOMPARE(m_store->unreadCount(), 1);
        QCOMPARE(unreadChanged.size(), 1);
        const PrivateMail* mail = inboxMail(QStringLiteral("ileti"));
        QVERIFY(mail && mail->isUnread);
        QCOMPARE(mail->senderCode, std::optional(QStringLiteral("100000002")));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][0].value<PrivateMail>().id, mail->id);

        QVERIFY(deliver(PrivateMessageKind::friendRequest, QStringLiteral("istek")));
        QCOMPARE(received.size(), 2);
        QVERIFY(!inboxMail(QStringLiteral("istek"))->isUnread);
        QCOMPARE(m_store->unreadCount(), 1);
        QCOMPARE(unreadChanged.size(), 1);
    }

    // A repeat of an envelope already filed is acknowledged again, but it is no new mail.
    void repeatIsNotAnnouncedAgain()
    {
        const QByteArray envelope = m_other.seal(m_other.payload(PrivateMessageKind::message), m_own);
        QSignalSpy received(m_store.get(), &PrivateStore::mailReceived);
        QVERIFY(Access::receive(*m_store, envelope, m_other.proven()));
        QVERIFY(Access::receive(*m_store, envelope, m_other.proven()));
        QCOMPARE(received.size(), 1);
        QCOMPARE(m_store->unreadCount(), 1);
    }

    void marksAreKeptAcrossARestart()
    {
        for (const char* subject : {"bir", "iki", "üç"})
            QVERIFY(deliver(PrivateMessageKind::message, QString::fromUtf8(subject)));
        QCOMPARE(m_store->unreadCount(), 3);
        const QUuid two = inboxMail(QStringLiteral("iki"))->id;
        QVERIFY(test::waitTask(m_store->setRead(two, true)));
        QCOMPARE(m_store->unreadCount(), 2);

        restart();
        QCOMPARE(m_store->inbox().size(), 3);
        QCOMPARE(m_store->unreadCount(), 2);
        QVERIFY(!inboxMail(QStringLiteral("iki"))->isUnread);
        QVERIFY(inboxMail(QStringLiteral("üç"))->isUnread);
        QCOMPARE(inboxMail(QStringLiteral("bir"))->senderCode, std::optional(QStringLiteral("100000002")));

        QVERIFY(test::waitTask(m_store->setRead(two, false)));
        QCOMPARE(m_store->unreadCount(), 3);
        restart();
        QCOMPARE(m_store->unreadCount(), 3);
    }

    // Mail filed before read marks existed counts as read; marking what already is so writes nothing.
    void oldEntriesCountAsRead()
    {
        PrivateState state = m_own;
        state.inbox = {oldReceivedMail(m_other.state.selfPeer(), QStringLiteral("eski"))};
        open(state);
        QCOMPARE(m_store->inbox().size(), 1);
        QCOMPARE(m_store->unreadCount(), 0);
        QSignalSpy inboxChanged(m_store.get(), &PrivateStore::inboxChanged);
        QVERIFY(test::waitTask(m_store->setRead(state.inbox[0].id, true)));
        Access::settle(*m_store);
        QCOMPARE(inboxChanged.size(), 0);
    }

    void unknownEntryIsRefused()
    {
        QVERIFY(!test::waitTask(m_store->setRead(QUuid::createUuid(), true)));
        QVERIFY(!m_store->notice());
    }

    // The mark goes through the commit queue: the call returns while the write is held up, and the
    // window sees the change only once it is on the disk.
    void markIsPublishedOnlyOnceDurable()
    {
        auto disk = std::make_shared<HeldDisk>();
        open(m_own, disk);
        QVERIFY(deliver(PrivateMessageKind::message, QStringLiteral("yavaş")));
        const QUuid id = inboxMail(QStringLiteral("yavaş"))->id;

        disk->hold();
        auto marking = m_store->setRead(id, true);
        QVERIFY(disk->waitUntilHeld());
        QCOMPARE(m_store->unreadCount(), 1);
        QVERIFY(inboxMail(QStringLiteral("yavaş"))->isUnread);
        disk->release();
        QVERIFY(test::waitTask(std::move(marking)));
        QCOMPARE(m_store->unreadCount(), 0);
        const auto stored = PrivateVault(m_harness->vaultDirectory()).load<PrivateState>();
        QVERIFY(!stored->inbox[0].isUnread);
    }

    // Where a reply goes: the proven code kept with the mail; for mail filed before that was kept, the
    // code under which the sender's keys are known; nowhere for a stranger's old mail or sent mail.
    void replyCode()
    {
        const PrivatePeer known = m_other.state.selfPeer();
        const PrivatePeer stranger = PrivateState::create().selfPeer();
        PrivateState state = m_own;
        state.knownCodes.insert(QStringLiteral("100000002"), known);
        PrivateMail withCode = oldReceivedMail(stranger, QStringLiteral("kodlu"));
        withCode.senderCode = QStringLiteral("100000077");
        PrivateMail outgoing = oldReceivedMail(known, QStringLiteral("giden"));
        outgoing.isOutgoing = true;
        outgoing.recipientCode = QStringLiteral("100000002");
        state.inbox = {withCode, oldReceivedMail(known, QStringLiteral("bilinen")),
                       oldReceivedMail(stranger, QStringLiteral("yabancı"))};
        state.sent = {outgoing};
        open(state);
        QCOMPARE(m_store->replyCode(*inboxMail(QStringLiteral("kodlu"))),
                 std::optional(QStringLiteral("100000077")));
        QCOMPARE(m_store->replyCode(*inboxMail(QStringLiteral("bilinen"))),
                 std::optional(QStringLiteral("100000002")));
        QCOMPARE(m_store->replyCode(*inboxMail(QStringLiteral("yabancı"))), std::nullopt);
        QCOMPARE(m_store->replyCode(m_store->sent().first()), std::nullopt);
    }

    // Last: it removes the test keyring's vault key.
    void failedWriteKeepsTheMarkAndSaysWhy()
    {
        QVERIFY(deliver(PrivateMessageKind::message, QStringLiteral("kalır")));
        test::deleteVaultKey();
        QVERIFY(!test::waitTask(m_store->setRead(inboxMail(QStringLiteral("kalır"))->id, true)));
        QVERIFY(m_store->notice());
        QCOMPARE(m_store->unreadCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStoreUnread)
#include "tst_store_unread.moc"
