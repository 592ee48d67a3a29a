// What the peer bridge and two real sidecars on a local HyperDHT testnet (127.0.0.1 only) log while
// they start, resolve a code and deliver a sealed message, with every logging category switched on:
// events, outcomes, counts and timings, and never a key, the code looked up, the envelope or the body.
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/PrivateCrypto.h"
#include "peer/PeerProcess.h"

#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include "peer/LocalNetwork.h"
#include "peer/TestDevices.h"
#include "support/LogCapture.h"
#include "support/TaskWait.h"

using namespace Qt::StringLiterals;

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
};

QTEST_GUILESS_MAIN(TestPeerLog)
#include "tst_peerlog.moc"
