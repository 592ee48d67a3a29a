// Our envelopes and signed statements against an independent implementation: the @hpke packages and
// Node's own Ed25519, driven through interop.mjs. Needs `node` on PATH and `npm ci` in this folder
// (scripts/setup does it).
#include "crypto/Base64Url.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "enrolment/ActivationClient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString interopDir = QStringLiteral(QUORVEL_SOURCE_DIR "/tests/interop");
const QString route = QStringLiteral("cm91dGUtb2YtdGhlLWMtcGx1cy1wbHVzLWRldmljZSE");
const QString mailCode = QStringLiteral("305419896");

// Exports the raw 32-byte encryption private key so interop.mjs can open the envelope sealed to
// it. The QByteArray copy is cleansed after encoding, and only the base64url text is returned.
QString privateKeyText(const PrivateIdentity& identity)
{
    Secret<32> raw;
    rawPrivateKey(identity.encryptionKey(), raw.span());
    QByteArray bytes = raw.toByteArray();
    const QString text = base64URLString(bytes);
    cleanse(bytes);
    return text;
}

// If the member does not decode as base64url, this returns placeholder bytes. A comparison against
// it then fails and shows the placeholder in its output.
QByteArray bytesOf(const QJsonObject& object, const char* member)
{
    return base64URL(object.value(QLatin1String(member)).toString()).value_or(QByteArray("<not base64url>"));
}

} // namespace

// initTestCase runs interop.mjs once, sends it every input on standard input, and stores its JSON
// reply in result. Each slot then checks its own section of that reply: "opened", "sealed" or
// "statements".
class TestInterop : public QObject
{
    Q_OBJECT

    const PrivateIdentity device = PrivateIdentity::create();     // ours
    const PrivateIdentity nodeSide = PrivateIdentity::create();   // whose key Node opens with
    const QString attestation = base64URLString(randomBytes(64)); // any text: the route statement carries it
    // Kept so the payload Node decrypted can be compared byte for byte with what we sealed.
    PrivatePayload sentPayload;
    QByteArray sentEnvelope;
    // The parsed reply of interop.mjs, shared by all slots.
    QJsonObject result;

private Q_SLOTS:
    void initTestCase()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is not on PATH");
        QVERIFY2(QFileInfo::exists(interopDir + QStringLiteral("/node_modules/@hpke/core/package.json")),
                 "the interop packages are missing: run scripts/setup");

        // The payload uses non-ASCII text, a 2000-character body, quotes, U+2028, an emoji and a
        // fractional sentAt. These stress the JSON encoding on both sides.
        sentPayload = PrivatePayload{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                                     PrivateMessageKind::message,
                                     device.peer(route),
                                     QStringLiteral("Konu: çğıöşü"),
                                     QString(2000, QLatin1Char('g')) + QStringLiteral(" \"tırnak\" \u2028 😀"),
                                     789654321.25,
                                     std::nullopt};
        // Sealed to nodeSide's public key, so only the holder of nodeSide's private key, which is
        // sent to Node, can open it.
        sentEnvelope = PrivateCrypto::seal(sentPayload, device, nodeSide.encryptionPublicKey());

        const QJsonObject input{
            {QLatin1String("envelope"), base64URLString(sentEnvelope)},
            {QLatin1String("recipientPrivateKey"), privateKeyText(nodeSide)},
            {QLatin1String("recipientPublicKey"), base64URLString(nodeSide.encryptionPublicKey())},
            {QLatin1String("ourEncryptionKey"), base64URLString(device.encryptionPublicKey())},
            {QLatin1String("ourSigningKey"), base64URLString(device.signingPublicKey())},
            {QLatin1String("receipt"), base64URLString(PrivateCrypto::receipt(sentEnvelope, device))},
            {QLatin1String("route"), route},
            {QLatin1String("attestation"), attestation},
            {QLatin1String("routeSignature"), base64URLString(device.signRoute(route, attestation))},
            {QLatin1String("mailCode"), mailCode},
        };

        QProcess process;
        process.setWorkingDirectory(interopDir);
        process.setProgram(node);
        process.setArguments({QStringLiteral("interop.mjs")});
        process.start();
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        process.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
        // Closing the write channel ends the script's standard input. This marks the end of the
        // JSON request.
        process.closeWriteChannel();
        // If the script does not finish in time, it is killed and briefly waited for, so no Node
        // process outlives the test.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            QFAIL("interop.mjs did not finish within 60 s");
        }
        // On failure, the script's standard error becomes the message.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
        QJsonParseError error{};
        result = QJsonDocument::fromJson(process.readAllStandardOutput(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    }

    void nodeOpensOurEnvelope()
    {
        const QJsonObject opened = result.value(QLatin1String("opened")).toObject();
        QCOMPARE(bytesOf(opened, "payload"), sentPayload.toJson());
        QVERIFY(opened.value(QLatin1String("signatureValid")).toBool());
        // The default of true makes a missing "changedHeaderOpens" fail the check instead of
        // passing as false.
        QVERIFY(!opened.value(QLatin1String("changedHeaderOpens")).toBool(true));
    }

    void weOpenNodesEnvelope()
    {
        const QJsonObject sealed = result.value(QLatin1String("sealed")).toObject();
        const QByteArray envelope = bytesOf(sealed, "envelope");
        // Opened with our own identity, since Node sealed this envelope to the device.
        const PrivatePayload payload = PrivateCrypto::open(envelope, device);
        QCOMPARE(payload, PrivatePayload::fromJson(bytesOf(sealed, "payload")));
        QCOMPARE(payload.kind, PrivateMessageKind::friendRequest);
        QCOMPARE(payload.body, QStringLiteral("Gövde: çğıöşü \u2028 😀"));
        // An exact comparison is sound here because 789654321.5 is exactly representable as a
        // double.
        QCOMPARE(payload.sentAt, 789654321.5);
        QCOMPARE(payload.sender.signingKey, bytesOf(sealed, "senderSigningKey"));
        // Sealed to us, so nobody else opens it.
        QVERIFY_THROWS_EXCEPTION(PlatformError, PrivateCrypto::open(envelope, nodeSide));
    }

    void nodeVerifiesOurReceiptAndRouteSignature()
    {
        const QJsonObject statements = result.value(QLatin1String("statements")).toObject();
        QVERIFY(statements.value(QLatin1String("receiptValid")).toBool());
        // The negative checks also default to true, so a missing member counts as a failure.
        QVERIFY(!statements.value(QLatin1String("changedReceiptValid")).toBool(true));
        QVERIFY(statements.value(QLatin1String("routeValid")).toBool());
        QVERIFY(!statements.value(QLatin1String("otherRouteValid")).toBool(true));
    }

    // The attestation was made by Node under its own issuer key. It must verify for our keys and
    // mail code, and fail when the mail code differs by one or the two keys are swapped.
    void weVerifyNodesAttestation()
    {
        const QJsonObject statements = result.value(QLatin1String("statements")).toObject();
        const QString attestationText = statements.value(QLatin1String("attestation")).toString();
        const QString issuerKey = statements.value(QLatin1String("issuerKey")).toString();
        const QString encryptionKey = base64URLString(device.encryptionPublicKey());
        const QString signingKey = base64URLString(device.signingPublicKey());
        QVERIFY(ActivationClient::verify(attestationText, mailCode, encryptionKey, signingKey, issuerKey));
        QVERIFY(!ActivationClient::verify(attestationText, QStringLiteral("305419897"), encryptionKey,
                                          signingKey, issuerKey));
        QVERIFY(!ActivationClient::verify(attestationText, mailCode, signingKey, encryptionKey, issuerKey));
    }
};

QTEST_GUILESS_MAIN(TestInterop)
#include "tst_interop.moc"
