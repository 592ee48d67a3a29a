// Route statements and delivery receipts.
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"

#include "Outcome.h"

#include <QTest>

using namespace Qt::StringLiterals;

using test::Outcome;
using test::outcome;

namespace {
const QString route = QStringLiteral("cm91dGUtb2YtdGhlLXNlbmRlci0zMi1ieXRlcy1sb25n");
// A fixed attestation shared by the rows and tests; rows that need a different one append to it or
// use a string of another letter.
const QString attestation = QString(86, QLatin1Char('A'));
} // namespace

// Checks the byte layout of each signed statement (route, delivery receipt, connection), and that
// each signature verifies only for the exact statement, key and length it was made for.
class TestStatements : public QObject
{
    Q_OBJECT

    const PrivateIdentity device = PrivateIdentity::create();
    // A second, unrelated identity: its key must never verify what device signed, and it signs a
    // receipt for the wrong-signer check.
    const PrivateIdentity other = PrivateIdentity::create();

private Q_SLOTS:
    void routeDataIsLabelRouteAndAttestation()
    {
        // The signed bytes are the versioned label, a newline, the route, a newline and the
        // attestation, with no trailing newline. The second case shows the text is encoded as
        // UTF-8, so ğ becomes the two bytes C4 9F.
        QCOMPARE(PrivateCrypto::routeData(QStringLiteral("route"), QStringLiteral("att")),
                 QByteArray("quorvel/route/v1\nroute\natt"));
        QCOMPARE(PrivateCrypto::routeData(QStringLiteral("ğ"), QStringLiteral("x")),
                 QByteArray("quorvel/route/v1\n\xc4\x9f\nx"));
    }

    void routeStatementRefusesEmptyTextAndLineBreaks_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("attestation");
        QTest::newRow("empty route") << QString() << attestation;
        QTest::newRow("empty attestation") << route << QString();
        // Each break character yields two rows, one with it inside the route after the fifth
        // character and one with it ending the attestation. Seven characters give fourteen rows,
        // and with the two empty-text rows and the CR LF row the table has seventeen. Because
        // fields are joined by newlines, a break inside a field would shift the statement's lines.
        const std::pair<const char*, char16_t> breaks[] = {{"LF", 0x0A},  {"VT", 0x0B},    {"FF", 0x0C},
                                                           {"CR", 0x0D},  {"NEL", 0x0085}, {"LS", 0x2028},
                                                           {"PS", 0x2029}};
        for (const auto& [name, c] : breaks) {
            QTest::newRow(qPrintable(QStringLiteral("%1 in route").arg(QLatin1String(name))))
                << route.left(5) + QChar(c) + route.mid(5) << attestation;
            QTest::newRow(qPrintable(QStringLiteral("%1 ending attestation").arg(QLatin1String(name))))
                << route << attestation + QChar(c);
        }
        QTest::newRow("CR LF in route") << route + QStringLiteral("\r\n") << attestation;
    }

    void routeStatementRefusesEmptyTextAndLineBreaks()
    {
        QFETCH(QString, route);
        QFETCH(QString, attestation);
        // The statement builder and signing refuse the same inputs, so no route signature can be
        // made over them.
        QCOMPARE(outcome([&] { PrivateCrypto::routeData(route, attestation); }), Outcome::invalidRoute);
        QCOMPARE(outcome([&] { device.signRoute(route, attestation); }), Outcome::invalidRoute);
        // Even a signature over the raw bytes is refused: the statement cannot exist.
        const QByteArray raw =
            QByteArray("quorvel/route/v1\n") + route.toUtf8() + "\n" + attestation.toUtf8();
        // device.sign signs arbitrary bytes, so this signature covers exactly the bytes the
        // statement would have had. verifyRoute must still return false, which means it checks the
        // texts, not only the signature.
        QVERIFY(!PrivateCrypto::verifyRoute(device.sign(raw), route, attestation, device.signingPublicKey()));
    }

    void routeSignatureVerifiesOnlyForItsStatement_data()
    {
        QTest::addColumn<QString>("checkedRoute");
        QTest::addColumn<QString>("checkedAttestation");
        QTest::addColumn<int>("keyChoice"); // 0 device, 1 other device, 2 device key cut to 31 bytes
        QTest::addColumn<int>("signatureLength");
        QTest::addColumn<bool>("valid");
        QTest::newRow("as signed") << route << attestation << 0 << 64 << true;
        QTest::newRow("another route") << QStringLiteral("another") << attestation << 0 << 64 << false;
        QTest::newRow("another attestation") << route << QString(86, QLatin1Char('B')) << 0 << 64 << false;
        QTest::newRow("another device's key") << route << attestation << 1 << 64 << false;
        QTest::newRow("31-byte key") << route << attestation << 2 << 64 << false;
        QTest::newRow("63-byte signature") << route << attestation << 0 << 63 << false;
        QTest::newRow("empty signature") << route << attestation << 0 << 0 << false;
        QTest::newRow("empty route") << QString() << attestation << 0 << 64 << false;
    }

    void routeSignatureVerifiesOnlyForItsStatement()
    {
        QFETCH(QString, checkedRoute);
        QFETCH(QString, checkedAttestation);
        QFETCH(int, keyChoice);
        QFETCH(int, signatureLength);
        QFETCH(bool, valid);
        // The signature is always made over the file's route and attestation; each row changes
        // only what is checked against it.
        const QByteArray signature = device.signRoute(route, attestation);
        QCOMPARE(signature.size(), 64);
        const QByteArray key = keyChoice == 1   ? other.signingPublicKey()
                               : keyChoice == 2 ? device.signingPublicKey().left(31)
                                                : device.signingPublicKey();
        // left(64) keeps the whole signature, while 63 and 0 give a truncated and an empty one.
        QCOMPARE(PrivateCrypto::verifyRoute(signature.left(signatureLength), checkedRoute, checkedAttestation,
                                            key),
                 valid);
    }

    void receiptInputIsLabelAndDigest()
    {
        // Empty, short and large envelopes all yield the same input size, because only the
        // envelope's digest enters it.
        for (const QByteArray& envelope : {QByteArray(), QByteArray("envelope"), QByteArray(196608, 'e')}) {
            const QByteArray input = PrivateCrypto::receiptInput(envelope);
            // The label is 27 characters, the NUL at index 27 ends it, and the 32-byte SHA-256
            // digest follows: 28 + 32 = 60 bytes.
            QCOMPARE(input.size(), 28 + 32);
            QVERIFY(input.startsWith("quorvel/delivery-receipt/v1"));
            QCOMPARE(input.at(27), '\0');
            QCOMPARE(input.mid(28), sha256(envelope));
        }
    }

    void receiptConfirmsOneEnvelopeUnderOneKey()
    {
        const PrivateIdentity sender = PrivateIdentity::create();
        const PrivatePayload payload{QStringLiteral("ID"), PrivateMessageKind::message, sender.peer(route),
                                     QStringLiteral("s"),  QStringLiteral("b"),         1.0,
                                     std::nullopt};
        const QByteArray envelope = PrivateCrypto::seal(payload, sender, device.encryptionPublicKey());
        // Sealing the same payload again must give other bytes, since the receipt for envelope is
        // expected to fail for again below.
        const QByteArray again = PrivateCrypto::seal(payload, sender, device.encryptionPublicKey());
        const QByteArray receipt = PrivateCrypto::receipt(envelope, device);
        QCOMPARE(receipt.size(), 64);
        QVERIFY(PrivateCrypto::verifyReceipt(receipt, envelope, device.signingPublicKey()));
        QVERIFY(!PrivateCrypto::verifyReceipt(receipt, again, device.signingPublicKey()));
        // A receipt made by other is checked under device's key, so it must fail.
        QVERIFY(!PrivateCrypto::verifyReceipt(PrivateCrypto::receipt(envelope, other), envelope,
                                              device.signingPublicKey()));
        // The encryption key is not the signing key and must not verify; the next two checks show
        // that 31- and 33-byte keys are refused.
        QVERIFY(!PrivateCrypto::verifyReceipt(receipt, envelope, device.encryptionPublicKey()));
        QVERIFY(!PrivateCrypto::verifyReceipt(receipt, envelope, device.signingPublicKey().left(31)));
        QVERIFY(!PrivateCrypto::verifyReceipt(receipt, envelope, device.signingPublicKey() + 'x'));
        // A 63-byte or empty receipt is refused whatever the envelope.
        QVERIFY(!PrivateCrypto::verifyReceipt(receipt.left(63), envelope, device.signingPublicKey()));
        QVERIFY(!PrivateCrypto::verifyReceipt(QByteArray(), envelope, device.signingPublicKey()));
        // Flips one bit at each of 14 positions 0, 37, …, 481 across the 64-byte receipt. Bit 37,
        // for example, is byte 4 with mask 1 << 5.
        for (int bit = 0; bit < 512; bit += 37) {
            QByteArray changed = receipt;
            changed[bit / 8] = char(changed.at(bit / 8) ^ (1 << (bit % 8)));
            QVERIFY(!PrivateCrypto::verifyReceipt(changed, envelope, device.signingPublicKey()));
        }
        // The envelope as received by the recipient is what it signs: one changed byte breaks it.
        QByteArray changed = envelope;
        // Assumes the sealed envelope is longer than 40 bytes.
        changed[40] = char(changed.at(40) ^ 1);
        QVERIFY(!PrivateCrypto::verifyReceipt(receipt, changed, device.signingPublicKey()));
    }

    void connectionInputIsLabelAndChannel()
    {
        const QByteArray channel = randomBytes(PrivateCrypto::channelLength);
        const QByteArray input = PrivateCrypto::connectionInput(channel);
        // The label is 21 characters plus a NUL, 22 bytes, followed directly by the channel.
        QCOMPARE(input, QByteArray("quorvel/connection/v1\0", 22) + channel);
        // A channel one byte short or one byte long gives an empty input, and proving over a short
        // channel gives an empty proof, so a wrong length shows up as emptiness.
        QVERIFY(PrivateCrypto::connectionInput(channel.chopped(1)).isEmpty());
        QVERIFY(PrivateCrypto::connectionInput(channel + 'x').isEmpty());
        QVERIFY(PrivateCrypto::proveConnection(channel.chopped(1), PrivateIdentity::create()).isEmpty());
    }

    // A proof holds for one key on one connection in one direction, and for nothing else.
    void connectionProofHoldsForOneConnection_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("the prover's key on its channel") << u"good"_s << true;
        QTest::newRow("another key") << u"other key"_s << false;
        QTest::newRow("another handshake") << u"other handshake"_s << false;
        QTest::newRow("the verifier's direction") << u"reflected"_s << false;
        QTest::newRow("truncated signature") << u"truncated"_s << false;
        QTest::newRow("a receipt's signature over the same bytes") << u"receipt"_s << false;
        QTest::newRow("31-byte key") << u"short key"_s << false;
    }

    void connectionProofHoldsForOneConnection()
    {
        QFETCH(QString, variant);
        QFETCH(bool, verifies);
        const PrivateIdentity prover = PrivateIdentity::create();
        // Each row gets a fresh prover and a random channel, so rows share no state; each variant
        // changes exactly one input after the proof is made.
        QByteArray channel = randomBytes(PrivateCrypto::channelLength);
        QByteArray proof = PrivateCrypto::proveConnection(channel, prover);
        QByteArray key = prover.signingPublicKey();
        if (variant == u"other key"_s)
            key = PrivateIdentity::create().signingPublicKey();
        else if (variant == u"other handshake"_s)
            channel[0] = char(channel[0] ^ 1);
        else if (variant == u"reflected"_s)
            channel = channel.first(64) + channel.sliced(96) + channel.sliced(64, 32);
        else if (variant == u"truncated"_s)
            proof.chop(1);
        else if (variant == u"receipt"_s)
            proof = PrivateCrypto::receipt(channel, prover);
        else if (variant == u"short key"_s)
            key.chop(1);
        QCOMPARE(PrivateCrypto::verifyConnection(proof, channel, key), verifies);
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
