// The application without its window, end to end: two stores in one process, each with its own data
// directory and its own real sidecar on a loopback HyperDHT testnet, enrolled with the reference
// issuer over TLS. Only the store's public operations and observable fields are used.
#include "peer/LocalNetwork.h"
#include "support/IssuerService.h"
#include "support/TaskWait.h"

#include "crypto/RecoveryCode.h"
#include "storage/PrivateVault.h"
#include "store/PrivateStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int networkWait = 30'000;
const QString connected = u"Eş ağı başlatıldı"_s;

// The sidecar's own bounds, well below the store's request time-out, so that an absent recipient
// is reported "offline" within seconds.
QJsonObject sidecarTimeouts()
{
    return QJsonObject{{u"start"_s, 10000}, {u"resolve"_s, 8000}, {u"deliver"_s, 5000}, {u"ack"_s, 5000}};
}

// One device: its data directory and sidecar resources outlive the store, which can be stopped and
// started again on them.
struct Device
{
    QTemporaryDir data;
    test::SidecarDirectory resources;
    const test::IssuerService& issuer;
    std::unique_ptr<PrivateStore> store;
    CancellationToken token;
    std::optional<QCoro::Task<void>> cycle;

    Device(const QJsonObject& network, const test::IssuerService& issuer)
        : resources(network, sidecarTimeouts()), issuer(issuer)
    {}

    // Empty when the sidecar's network.json does not name only 127.0.0.1: then nothing is launched.
    QString resourceDirectory() const { return resources.resourceDirectory(); }

    void launch()
    {
        PrivateStore::Options options;
        options.vaultDirectory = data.filePath(u"Quorvel Private"_s);
        options.resourceDirectory = resourceDirectory();
        options.configuration = {issuer.endpoint, issuer.issuerKey};
        options.authorities = issuer.authorities;
        options.timings.storeCycle = 1s;
        options.timings.peerRequest = 15s;
        options.timings.retry = 60s; // longer than the test: only `refresh` makes a failed entry due again
        options.recoveryCost = {10, 8, 1}; // a cheap work factor: the test is not about its cost
        store = std::make_unique<PrivateStore>(std::move(options));
        token = CancellationToken();
        cycle.emplace(store->start(token));
    }

    // The window closes: the cycle ends and the store goes, taking its sidecar and its lock with it.
    void quit()
    {
        token.cancel();
        QTest::qWait(50); // the cycle leaves its wait
        cycle.reset();
        store.reset();
        QTest::qWait(50); // the supervisor's deferred deletion kills the sidecar
    }

    bool waitConnected() const
    {
        return QTest::qWaitFor([this] { return store->connectionStatus() == connected; }, networkWait);
    }

    PrivateState onDisk() const
    {
        return *PrivateVault(data.filePath(u"Quorvel Private"_s)).load<PrivateState>();
    }
};

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, networkWait);
}

// Both devices enrol with the issuer's codes at the same time, then each waits for its mail code
// and for the network.
void enrolBoth(Device& a, Device& b, const QStringList& codes)
{
    a.store->setActivationInput(codes[0]);
    b.store->setActivationInput(codes[1]);
    a.store->activate();
    b.store->activate();
    for (Device* device : {&a, &b}) {
        QVERIFY2(waitFor([&] { return device->store->code().has_value(); }),
                 qPrintable(device->store->notice().value_or(u"no code"_s)));
        QVERIFY2(device->waitConnected(), qPrintable(device->store->connectionStatus()));
    }
}

} // namespace

class TestEndToEndStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoStoresBecomeFriendsWriteAndSurviveARestart()
    {
        test::LocalTestnet testnet;
        QVERIFY2(testnet.network(), "the loopback testnet did not start");
        test::IssuerService issuer;
        QVERIFY2(issuer.isReady(), "the reference issuer did not start");
        const QStringList codes = issuer.mint(2);
        QCOMPARE(codes.size(), 2);

        Device a(*testnet.network(), issuer);
        Device b(*testnet.network(), issuer);
        QVERIFY2(!a.resourceDirectory().isEmpty() && !b.resourceDirectory().isEmpty(),
                 "a sidecar directory does not name only 127.0.0.1");
        a.launch();
        b.launch();

        // Both enrol and join the network.
        enrolBoth(a, b, codes);
        if (QTest::currentTestFailed())
            return;
        const QString codeB = *b.store->code();

        // A asks B by code; B finds the request in its inbox, and A's request turns delivered.
        QVERIFY(
            test::waitTask(a.store->send(u" "_s + codeB + u" "_s, QString(), u"Merhaba, ben A."_s, true)));
        QVERIFY2(waitFor([&] { return b.store->inbox().size() == 1; }),
                 qPrintable(a.store->notice().value_or(QString())));
        const PrivateMail request = b.store->inbox().first();
        QCOMPARE(request.kind, PrivateMessageKind::friendRequest);
        QCOMPARE(request.body, u"Merhaba, ben A."_s);
        QCOMPARE(request.peer, std::optional(a.onDisk().selfPeer()));
        QVERIFY(waitFor([&] { return a.store->sent().first().isDelivered; }));
        QCOMPARE(a.onDisk().knownCodes.value(codeB), b.onDisk().selfPeer()); // pinned when resolved
        QCOMPARE(b.onDisk().knownCodes.value(*a.store->code()),
                 a.onDisk().selfPeer()); // pinned as the proven sender

        // B accepts: each has the other as a contact.
        b.store->accept(request);
        QVERIFY(
            waitFor([&] { return b.store->contacts().size() == 1; })); // once the acceptance is on the disk
        QVERIFY(waitFor([&] { return a.store->contacts().size() == 1; }));
        QCOMPARE(a.store->sent().first().requestStatus, std::optional(PrivateRequestStatus::accepted));
        QCOMPARE(a.store->contacts().first().peer, b.onDisk().selfPeer());
        QCOMPARE(b.store->contacts().first().peer, a.onDisk().selfPeer());

        // A writes to its new contact; B files it, and A's entry turns delivered on B's receipt.
        QVERIFY(test::waitTask(
            a.store->send(a.store->contacts().first(), u"Çay?"_s, u"Yarın dörtte uygun musun?"_s)));
        QVERIFY(waitFor([&] { return b.store->inbox().size() == 2; }));
        QCOMPARE(b.store->inbox().first().subject, u"Çay?"_s);
        QVERIFY(waitFor([&] { return a.store->sent().first().isDelivered; }));
        QVERIFY(!a.store->notice() && !b.store->notice());

        // B verifies A's fingerprint, read to it in lower case over the telephone.
        QVERIFY(
            test::waitTask(b.store->verify(b.store->contacts().first(), a.store->fingerprint()->toLower())));
        QVERIFY(b.store->contacts().first().isVerified);

        // Both restart from their vaults with everything in place.
        struct Seen
        {
            std::optional<QString> code, fingerprint;
            MailList inbox, sent;
            QList<PrivateContact> contacts;
        };
        auto seen = [](const PrivateStore& store) {
            return Seen{store.code(), store.fingerprint(), store.inbox(), store.sent(), store.contacts()};
        };
        const Seen beforeA = seen(*a.store);
        const Seen beforeB = seen(*b.store);
        a.quit();
        b.quit();
        a.launch();
        b.launch();
        for (auto [device, before] : {std::pair{&a, &beforeA}, std::pair{&b, &beforeB}}) {
            const Seen after = seen(*device->store);
            QCOMPARE(after.code, before->code);
            QCOMPARE(after.fingerprint, before->fingerprint);
            QCOMPARE(after.inbox, before->inbox);
            QCOMPARE(after.sent, before->sent);
            QCOMPARE(after.contacts, before->contacts);
            QVERIFY2(device->waitConnected(), qPrintable(device->store->connectionStatus()));
        }

        // With B stopped, A's next message waits in the outbox, quietly.
        b.quit();
        QSignalSpy syncing(a.store.get(), &PrivateStore::isSyncingChanged);
        QVERIFY2(test::waitTask(a.store->send(a.store->contacts().first(), u"Orada mısın?"_s, QString())),
                 qPrintable(a.store->notice().value_or(QString())));
        QVERIFY(waitFor([&] { return syncing.size() >= 2 && !a.store->isSyncing(); }));
        QVERIFY(!a.store->sent().first().isDelivered);
        QVERIFY(!a.store->notice());

        // B comes back; after A's refresh the message is delivered.
        b.launch();
        QVERIFY2(b.waitConnected(), qPrintable(b.store->connectionStatus()));
        QTest::qWait(1500); // several store cycles: the waiting entry is not retried by them
        QVERIFY(!a.store->sent().first().isDelivered);
        a.store->refresh();
        QVERIFY2(waitFor([&] { return a.store->sent().first().isDelivered; }),
                 qPrintable(a.store->notice().value_or(u"not delivered"_s)));
        QCOMPARE(b.store->inbox().first().subject, u"Orada mısın?"_s);
        QCOMPARE(b.store->inbox().size(), 3);

        a.quit();
        b.quit();
    }

    // A device moves to a new computer with its move file and its recovery code: the new installation
    // starts as the same device, and mail sent to its code reaches it there.
    void movedDeviceReceivesMailAtItsCode()
    {
        test::LocalTestnet testnet;
        QVERIFY2(testnet.network(), "the loopback testnet did not start");
        test::IssuerService issuer;
        QVERIFY2(issuer.isReady(), "the reference issuer did not start");
        const QStringList codes = issuer.mint(2);
        QCOMPARE(codes.size(), 2);

        Device old(*testnet.network(), issuer);
        Device b(*testnet.network(), issuer);
        QVERIFY2(!old.resourceDirectory().isEmpty() && !b.resourceDirectory().isEmpty(),
                 "a sidecar directory does not name only 127.0.0.1");
        old.launch();
        b.launch();
        enrolBoth(old, b, codes);
        if (QTest::currentTestFailed())
            return;
        const QString code = *old.store->code();

        // The old computer has mail and a recovery code, and writes its move file.
        const RecoveryCode recovery = RecoveryCode::fromRandom(QByteArray(28, 'm'));
        QVERIFY(test::waitTask(old.store->saveRecoveryCode(recovery)));
        QVERIFY(test::waitTask(b.store->send(code, u"Önce"_s, u"Eski bilgisayara."_s, false)));
        QVERIFY2(waitFor([&] { return old.store->inbox().size() == 1; }),
                 qPrintable(b.store->notice().value_or(QString())));
        QTemporaryDir outside;
        const QString path = outside.filePath(u"quorvel.move"_s);
        QVERIFY2(test::waitTask(old.store->writeMoveFile(path)),
                 qPrintable(old.store->notice().value_or(QString())));
        const PrivateState before = old.onDisk();
        old.quit();

        // The new computer restores it and joins the network as the same device.
        Device moved(*testnet.network(), issuer);
        QVERIFY(!moved.resourceDirectory().isEmpty());
        moved.launch();
        QVERIFY2(test::waitTask(moved.store->restoreMoveFile(path, recovery)),
                 qPrintable(moved.store->notice().value_or(QString())));
        QCOMPARE(moved.store->code(), std::optional(code));
        QCOMPARE(moved.store->fingerprint(), std::optional(fingerprint(before.selfPeer())));
        QCOMPARE(moved.store->inbox(), before.inbox);
        QCOMPARE(moved.onDisk().route, before.route);
        QVERIFY2(moved.waitConnected(), qPrintable(moved.store->connectionStatus()));

        // Mail to the same code now arrives on the new computer, and B gets its receipt.
        QVERIFY(test::waitTask(b.store->send(code, u"Sonra"_s, u"Yeni bilgisayara."_s, false)));
        QVERIFY2(waitFor([&] { return moved.store->inbox().size() == 2; }),
                 qPrintable(b.store->notice().value_or(u"not received"_s)));
        QCOMPARE(moved.store->inbox().first().subject, u"Sonra"_s);
        QVERIFY(waitFor([&] { return b.store->sent().first().isDelivered; }));

        moved.quit();
        b.quit();
    }
};

QTEST_GUILESS_MAIN(TestEndToEndStore)
#include "tst_e2e_store.moc"
