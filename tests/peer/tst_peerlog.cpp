// What the application and its sidecars log on a local HyperDHT testnet (127.0.0.1 only), with every
// logging category switched on and the sidecars' standard error read into the peer category: events,
// outcomes, counts and timings, and never a key, a code, an envelope, a subject or a body. First the
// bridge alone (start, resolve, deliver), then the whole road of two stores: enrol with the reference
// issuer, ask to be friends, accept, write.
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/PrivateCrypto.h"
#include "peer/PeerProcess.h"
#include "storage/PrivateVault.h"
#include "store/PrivateStore.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "peer/LocalNetwork.h"
#include "peer/TestDevices.h"
#include "support/IssuerService.h"
#include "support/LogCapture.h"
#include "support/TaskWait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Every text form in which a secret could reach a log line.
QStringList textForms(const QByteArray& bytes)
{
    return {base64URLString(bytes), base64String(bytes), QString::fromLatin1(bytes.toHex())};
}

// The private keys (as the state document holds them) and the public keys.
QStringList keyTexts(const PrivateIdentity& identity)
{
    QStringList texts;
    const QJsonObject keys = identity.toJson();
    for (const QString& member : keys.keys())
        texts += textForms(base64Data(keys.value(member).toString()).value_or(QByteArray()));
    texts += textForms(identity.encryptionPublicKey());
    texts += textForms(identity.signingPublicKey());
    return texts;
}

struct Device
{
    Device(const test::TestIssuer& issuer, const QString& code, const QJsonObject& network)
        : data(issuer, code), directory(network)
    {}

    bool start(const test::TestIssuer& issuer)
    {
        const QString resources = directory.resourceDirectory();
        if (resources.isEmpty())
            return false; // never launch a sidecar whose network.json is not the local testnet
        process = std::make_unique<PeerProcess>(resources);
        process->setProver([this](const QByteArray& channel) {
            return PrivateCrypto::proveConnection(channel, data.identity);
        });
        test::waitTask(process->start(
            data.code, data.peer(), data.attestation, data.routeSignature, issuer.publicKey(),
            [this](QByteArray envelope, PeerSender) -> QCoro::Task<std::optional<QByteArray>> {
                received.append(envelope);
                co_return PrivateCrypto::receipt(envelope, data.identity);
            },
            [] {}));
        return process->isRunning();
    }

    test::TestDevice data;
    test::SidecarDirectory directory;
    std::unique_ptr<PeerProcess> process;
    QList<QByteArray> received;
};

// One device of the whole road: a store with its own data directory and sidecar resources.
struct StoreDevice
{
    QTemporaryDir data;
    test::SidecarDirectory resources;
    std::unique_ptr<PrivateStore> store;
    CancellationToken token;
    std::optional<QCoro::Task<void>> cycle;

    StoreDevice(const QJsonObject& network, const test::IssuerService& issuer)
        : resources(
              network,
              QJsonObject{{u"start"_s, 10000}, {u"resolve"_s, 8000}, {u"deliver"_s, 5000}, {u"ack"_s, 5000}})
    {
        if (resources.resourceDirectory().isEmpty())
            return; // never launch a sidecar whose network.json is not the local testnet
        PrivateStore::Options options;
        options.vaultDirectory = data.filePath(u"Quorvel Private"_s);
        options.resourceDirectory = resources.resourceDirectory();
        options.configuration = {issuer.endpoint, issuer.issuerKey};
        options.authorities = issuer.authorities;
        options.timings.storeCycle = 1s;
        options.timings.peerRequest = 15s;
        store = std::make_unique<PrivateStore>(std::move(options));
        cycle.emplace(store->start(token));
    }

    void quit()
    {
        token.cancel();
        QTest::qWait(50); // the cycle leaves its wait
        cycle.reset();
        store.reset();
    }

    PrivateState onDisk() const
    {
        return *PrivateVault(data.filePath(u"Quorvel Private"_s)).load<PrivateState>();
    }
};

bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 30'000);
}

// The secrets of an enrolled device: its private and public keys and the issuer's attestation.
QStringList deviceSecrets(const PrivateState& state)
{
    QStringList secrets = keyTexts(state.identity);
    if (state.attestation)
        secrets += *state.attestation;
    return secrets;
}

// The log of the whole road is worth reading (the enrolment and both sidecars speak in it) and
// holds none of `secrets`, nor any long run of encoded bytes.
void checkRoadLog(const QStringList& entries, const QStringList& secrets)
{
    const QString all = entries.join(u'\n');
    for (const QString& expected : {u"quorvel.enrolment: activation: receipt"_s, u"quorvel.peer: sidecar: "_s,
                                    u"quorvel.peer: deliver: "_s, u"quorvel.peer: resolve: found"_s})
        QVERIFY2(all.contains(expected), qPrintable(expected + u" missing from:\n"_s + all));

    for (const QString& secret : secrets) {
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!all.contains(secret), qPrintable(u"the log holds "_s + secret.left(6) + u"…"_s));
    }
    // Envelopes, receipts, proofs and signatures are never seen by the test; any of them, whole or
    // as a key, is a long run of base64 or hex characters, which none of our lines (the sidecars'
    // included) needs.
    static const QRegularExpression encoded(u"[A-Za-z0-9+/=_-]{43,}"_s);
    for (const QString& entry : entries) {
        if (entry.startsWith(u"quorvel."_s))
            QVERIFY2(!encoded.match(entry).hasMatch(), qPrintable(u"encoded bytes in: "_s + entry.left(80)));
    }
}

} // namespace

class TestPeerLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aMessageBetweenTwoSidecarsLogsNoSecret()
    {
        QVERIFY2(!test::nodeRuntime().isEmpty(), "Node.js is needed for the sidecar");
        test::LocalTestnet testnet;
        QVERIFY2(testnet.network(), "no local testnet on 127.0.0.1");
        test::TestIssuer issuer;
        const QString body = u"the body of a message nobody else may read"_s;

        std::optional<test::LogCapture> log(std::in_place);
        Device a(issuer, u"731942608"_s, *testnet.network());
        Device b(issuer, u"864205317"_s, *testnet.network());
        QVERIFY(a.start(issuer));
        QVERIFY(b.start(issuer));
        const PrivatePeer resolved = test::waitTask(a.process->resolve(b.data.code, issuer.publicKey()));
        QCOMPARE(resolved, b.data.peer());
        const PrivatePayload payload{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                                     PrivateMessageKind::message,
                                     a.data.peer(),
                                     u"a subject"_s,
                                     body,
                                     0,
                                     std::nullopt};
        const QByteArray envelope = PrivateCrypto::seal(payload, a.data.identity, resolved.encryptionKey);
        const QByteArray receipt = test::waitTask(a.process->send(envelope, resolved));
        QVERIFY(PrivateCrypto::verifyReceipt(receipt, envelope, b.data.identity.signingPublicKey()));
        QCOMPARE(b.received, QList<QByteArray>{envelope});
        a.process->stop();
        b.process->stop();
        QTest::qWait(1500); // the sidecars' last lines, about leaving the network
        const QStringList entries = log->entries();
        log.reset();

        // The log is worth reading: it says what happened, on the peer category.
        const QString all = entries.join(u'\n');
        QVERIFY2(all.contains(u"quorvel.peer: resolve: found"_s), qPrintable(all));
        QVERIFY2(all.contains(u"quorvel.peer: deliver: "_s), qPrintable(all));
        QVERIFY2(all.contains(u"quorvel.peer: sidecar: "_s), qPrintable(all));

        QStringList secrets = keyTexts(a.data.identity) + keyTexts(b.data.identity) + keyTexts(issuer.key);
        secrets += {b.data.code, a.data.code, body, payload.subject};
        secrets += textForms(envelope);
        secrets += textForms(receipt);
        for (const QString& secret : std::as_const(secrets)) {
            QVERIFY(!secret.isEmpty());
            QVERIFY2(!all.contains(secret), qPrintable(u"the log holds "_s + secret.left(12) + u"…"_s));
        }
    }

    void theWholeRoadOfTwoStoresLogsNoSecret()
    {
        QVERIFY2(!test::nodeRuntime().isEmpty(), "Node.js is needed for the sidecar");
        test::LocalTestnet testnet;
        QVERIFY2(testnet.network(), "no local testnet on 127.0.0.1");
        test::IssuerService issuer;
        QVERIFY2(issuer.isReady(), "the reference issuer did not start");
        const QStringList enrolmentCodes = issuer.mint(2);
        QCOMPARE(enrolmentCodes.size(), 2);
        const QString requestText = u"Merhaba, bu isteği yalnız B okuyabilir."_s;
        const QString subject = u"Gizli konu satırı"_s;
        const QString body = u"Yarın dörtte, her zamanki yerde; kimseye söyleme."_s;

        std::optional<test::LogCapture> log(std::in_place);
        StoreDevice a(*testnet.network(), issuer);
        StoreDevice b(*testnet.network(), issuer);
        QVERIFY2(a.store && b.store, "a sidecar directory does not name only 127.0.0.1");

        // Both enrol and join the network.
        a.store->setActivationInput(enrolmentCodes[0]);
        b.store->setActivationInput(enrolmentCodes[1]);
        a.store->activate();
        b.store->activate();
        for (StoreDevice* device : {&a, &b})
            QVERIFY2(waitFor([&] { return device->store->code().has_value(); }),
                     qPrintable(device->store->notice().value_or(u"no code"_s)));
        const QString codeA = *a.store->code();
        const QString codeB = *b.store->code();

        // A asks B to be friends, B accepts, A writes and B files it.
        QVERIFY(test::waitTask(a.store->send(codeB, QString(), requestText, true)));
        QVERIFY2(waitFor([&] { return b.store->inbox().size() == 1; }),
                 qPrintable(a.store->notice().value_or(QString())));
        b.store->accept(b.store->inbox().first());
        QVERIFY(waitFor([&] { return a.store->contacts().size() == 1; }));
        QVERIFY(test::waitTask(a.store->send(a.store->contacts().first(), subject, body)));
        QVERIFY(waitFor([&] { return b.store->inbox().size() == 2; }));
        QVERIFY(waitFor([&] { return a.store->sent().first().isDelivered; }));
        const QStringList secrets = deviceSecrets(a.onDisk()) + deviceSecrets(b.onDisk()) + enrolmentCodes +
                                    QStringList{codeA, codeB, requestText, subject, body};
        a.quit();
        b.quit();
        QTest::qWait(1500); // the sidecars' last lines, about leaving the network
        const QStringList entries = log->entries();
        log.reset();

        checkRoadLog(entries, secrets);
    }
};

QTEST_GUILESS_MAIN(TestPeerLog)
#include "tst_peerlog.moc"
