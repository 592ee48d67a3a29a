// The activation text checks and the attestation check.
#include "enrolment/ActivationClient.h"

#include "crypto/Base64Url.h"
#include "crypto/PrivateIdentity.h"

#include <QTest>

using MaybeBytes = std::optional<QByteArray>;
// This is registered so that an optional byte array can be a QTest column.
Q_DECLARE_METATYPE(MaybeBytes)

namespace {

// This is the nine-digit mail code used by all valid rows.
const QString code = QStringLiteral("123456789");

// A device key text that contains "-" (about half do), so that "+ for -" is a real change.
QString keyTextWithDash(QByteArray (PrivateIdentity::*key)() const)
{
    // Each round makes a fresh identity. Since about half of key texts contain '-', the loop ends
    // after a few rounds.
    for (;;) {
        const QString text = base64URLString((PrivateIdentity::create().*key)());
        if (text.contains(QLatin1Char('-')))
            return text;
    }
}

// The attestation signs a fixed header line followed by the code and the two key texts, joined by
// line feeds with no trailing one. What it covers are the texts, not the decoded key bytes.
QByteArray statement(const QString& mailCode, const QString& encryption, const QString& signing)
{
    return QByteArray("quorvel/activation/v1\n") + mailCode.toUtf8() + "\n" + encryption.toUtf8() + "\n" +
           signing.toUtf8();
}

} // namespace

class TestActivationChecks : public QObject
{
    Q_OBJECT

    const PrivateIdentity issuer = PrivateIdentity::create();
    const QString issuerKey = base64URLString(issuer.signingPublicKey());
    const QString encryptionKey = keyTextWithDash(&PrivateIdentity::encryptionPublicKey);
    const QString signingKey = keyTextWithDash(&PrivateIdentity::signingPublicKey);
    // Members are initialised in declaration order, so issuer and both key texts exist before this
    // signature is made over them.
    const QString attestation = base64URLString(issuer.sign(statement(code, encryptionKey, signingKey)));

private Q_SLOTS:
    // The text must be exactly `count` characters, each an ASCII 0–9. Arabic-Indic and fullwidth
    // digits are refused even though Unicode counts them as digits. A count of 0 accepts the empty
    // text, and a negative count accepts nothing.
    void digitsCountsAsciiDigitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nine digits") << code << 9 << true;
        QTest::newRow("twelve digits") << QStringLiteral("000000000000") << 12 << true;
        QTest::newRow("eight digits") << code.left(8) << 9 << false;
        QTest::newRow("ten digits") << code + QLatin1Char('0') << 9 << false;
        QTest::newRow("leading space") << QLatin1Char(' ') + code.left(8) << 9 << false;
        QTest::newRow("trailing line break") << code.left(8) + QLatin1Char('\n') << 9 << false;
        QTest::newRow("letter") << QStringLiteral("12345678a") << 9 << false;
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣٤٥٦٧٨٩") << 9 << false;
        QTest::newRow("fullwidth digits") << QStringLiteral("１２３４５６７８９") << 9 << false;
        QTest::newRow("empty, count 0") << QString() << 0 << true;
        QTest::newRow("negative count") << QString() << -1 << false;
    }

    void digitsCountsAsciiDigitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(bool, expected);
        QCOMPARE(ActivationClient::digits(text, count), expected);
        // validMailCode must agree with a nine-digit check.
        if (count == 9)
            QCOMPARE(ActivationClient::validMailCode(text), expected);
    }

    // 32 bytes take 43 unpadded characters, and the last character carries 2 unused bits. 'R' sets
    // one of those bits, so the text decodes to the same bytes but is not canonical and is
    // refused. Lengths of 42 and 44 characters, padding, '+', spaces and non-ASCII letters are all
    // refused. INT_MAX as the count must give nothing.
    void base64URLDataWantsExactLengthAndCanonicalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<MaybeBytes>("expected");
        const QByteArray key =
            QByteArray::fromHex("fb0f3e9a00ff7c11223344556677889900aabbccddeeff102030405060708091");
        const QString keyText = base64URLString(key);
        const MaybeBytes nothing;
        QTest::newRow("32 bytes") << keyText << 32 << MaybeBytes(key);
        QTest::newRow("64 bytes") << base64URLString(key + key) << 64 << MaybeBytes(key + key);
        QTest::newRow("unused bits set") << keyText.chopped(1) + QLatin1Char('R') << 32 << nothing;
        QTest::newRow("44 characters") << keyText + QLatin1Char('A') << 32 << nothing;
        QTest::newRow("42 characters") << keyText.chopped(1) << 32 << nothing;
        QTest::newRow("padded") << keyText + QLatin1Char('=') << 32 << nothing;
        QTest::newRow("= inside") << keyText.left(20) + QLatin1Char('=') + keyText.mid(21) << 32 << nothing;
        QTest::newRow("+ for -") << QString(keyText).replace(QLatin1Char('-'), QLatin1Char('+')) << 32
                                 << nothing;
        QTest::newRow("space inside")
            << keyText.left(20) + QLatin1Char(' ') + keyText.mid(21) << 32 << nothing;
        QTest::newRow("non-ASCII letter")
            << keyText.left(20) + QStringLiteral("é") + keyText.mid(21) << 32 << nothing;
        QTest::newRow("wrong count") << keyText << 31 << nothing;
        QTest::newRow("empty, count 0") << QString() << 0 << MaybeBytes(QByteArray());
        QTest::newRow("negative count") << QString() << -1 << nothing;
        QTest::newRow("huge count") << keyText << std::numeric_limits<int>::max() << nothing;
    }

    void base64URLDataWantsExactLengthAndCanonicalText()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(MaybeBytes, expected);
        QCOMPARE(ActivationClient::base64URLData(text, count), expected);
        // validPublicKey must accept exactly the texts that decode to 32 bytes.
        if (count == 32)
            QCOMPARE(ActivationClient::validPublicKey(text), expected.has_value());
    }

    // The rows break one text's shape at a time: code length, the 86-character attestation,
    // padding, or '+'. Other rows keep every shape valid and leave only the signature to fail:
    // another code, swapped keys, another issuer, a self-signed statement, or a changed character.
    void verifyChecksTextsThenSignature_data()
    {
        QTest::addColumn<QString>("attestationText");
        QTest::addColumn<QString>("mailCode");
        QTest::addColumn<QString>("encryptionText");
        QTest::addColumn<QString>("signingText");
        QTest::addColumn<QString>("issuerText");
        QTest::addColumn<bool>("expected");
        const QString a = attestation, c = code, e = encryptionKey, s = signingKey, i = issuerKey;
        QTest::newRow("as issued") << a << c << e << s << i << true;
        QTest::newRow("eight-digit code") << a << c.left(8) << e << s << i << false;
        QTest::newRow("ten-digit code") << a << c + QLatin1Char('0') << e << s << i << false;
        QTest::newRow("code with leading space") << a << QLatin1Char(' ') + c << e << s << i << false;
        QTest::newRow("code with trailing space") << a << c + QLatin1Char(' ') << e << s << i << false;
        QTest::newRow("85-character attestation") << a.chopped(1) << c << e << s << i << false;
        QTest::newRow("87-character attestation") << a + QLatin1Char('A') << c << e << s << i << false;
        QTest::newRow("padded encryption key") << a << c << e + QLatin1Char('=') << s << i << false;
        QTest::newRow("+ for - in signing key")
            << a << c << e << QString(s).replace(QLatin1Char('-'), QLatin1Char('+')) << i << false;
        QTest::newRow("another mail code") << a << QStringLiteral("987654321") << e << s << i << false;
        QTest::newRow("keys swapped") << a << c << s << e << i << false;
        QTest::newRow("another issuer")
            << a << c << e << s << base64URLString(PrivateIdentity::create().signingPublicKey()) << false;
        QTest::newRow("issuer key of 42 characters") << a << c << e << s << i.chopped(1) << false;
        QTest::newRow("attestation by the device itself")
            << base64URLString(PrivateIdentity::create().sign(statement(c, e, s))) << c << e << s << i
            << false;
        QString flipped = a;
        // Character 10 is swapped between 'A' and 'B', so the text changes whatever it was.
        flipped[10] = flipped.at(10) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QTest::newRow("changed attestation") << flipped << c << e << s << i << false;
    }

    void verifyChecksTextsThenSignature()
    {
        QFETCH(QString, attestationText);
        QFETCH(QString, mailCode);
        QFETCH(QString, encryptionText);
        QFETCH(QString, signingText);
        QFETCH(QString, issuerText);
        QFETCH(bool, expected);
        QCOMPARE(ActivationClient::verify(attestationText, mailCode, encryptionText, signingText, issuerText),
                 expected);
    }

    // A signature over a non-canonical key text is refused even though it verifies as bytes: only the
    // canonical texts pass the checks before the signature is looked at.
    void signatureOverNonCanonicalTextIsRefused()
    {
        const QString padded = encryptionKey + QLatin1Char('=');
        // The issuer signs exactly the statement that would be built from these texts.
        const QString signature = base64URLString(issuer.sign(statement(code, padded, signingKey)));
        QVERIFY(!ActivationClient::verify(signature, code, padded, signingKey, issuerKey));
    }
};

QTEST_GUILESS_MAIN(TestActivationChecks)
#include "tst_activation_checks.moc"
