// The two text forms of bytes: canonical unpadded base64url and strict padded base64.
#include "crypto/Base64Url.h"
#include "crypto/Primitives.h"

#include <QRandomGenerator>
#include <QTest>

using MaybeBytes = std::optional<QByteArray>;
Q_DECLARE_METATYPE(MaybeBytes)

namespace {
// urlDecodingAcceptsOnlyTheCanonicalForm checks that this 43-character text contains '-', so the
// row that swaps '-' for '+' really changes the text.
const QString key43 =
    base64URLString(QByteArray::fromHex("fb0f3e9a00ff7c11223344556677889900aabbccddeeff102030405060708090"));
} // namespace

class TestBase64 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Unpadded length is ceil(4n/3). For example, 32 bytes are ten 3-byte groups (40 characters)
    // plus two leftover bytes (3 characters), which gives 43; 64 bytes give 86.
    void urlStringHasItsLength_data()
    {
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<int>("textLength");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("1 byte") << 1 << 2;
        QTest::newRow("2 bytes") << 2 << 3;
        QTest::newRow("3 bytes") << 3 << 4;
        QTest::newRow("key") << 32 << 43;
        QTest::newRow("signature") << 64 << 86;
    }

    void urlStringHasItsLength()
    {
        QFETCH(int, byteCount);
        QFETCH(int, textLength);
        // Twenty random inputs per row, because which characters appear depends on the bytes
        // encoded.
        for (int round = 0; round < 20; ++round) {
            const QString text = base64URLString(randomBytes(byteCount));
            QCOMPARE(text.size(), textLength);
            QVERIFY(!text.contains(QLatin1Char('=')) && !text.contains(QLatin1Char('+')) &&
                    !text.contains(QLatin1Char('/')));
        }
    }

    void urlDecodingAcceptsOnlyTheCanonicalForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MaybeBytes>("expected");
        // An empty optional is the expected result for every text the decoder must refuse.
        const MaybeBytes nothing;
        QTest::newRow("empty") << QString() << MaybeBytes(QByteArray());
        QTest::newRow("AA") << QStringLiteral("AA") << MaybeBytes(QByteArray(1, '\0'));
        // Two characters carry 12 bits, and one byte uses only 8 of them. 'B' sets one of the 4
        // leftover bits, so no encoder would produce this text.
        QTest::newRow("AB: unused bits set") << QStringLiteral("AB") << nothing;
        QTest::newRow("AAA") << QStringLiteral("AAA") << MaybeBytes(QByteArray(2, '\0'));
        QTest::newRow("AAB: unused bits set") << QStringLiteral("AAB") << nothing;
        // In the URL alphabet '-' is 62 and 'w' is 48. 62<<2 | 48>>4 gives 0xfb, and 48's low four
        // bits are zero, so the text is canonical.
        QTest::newRow("-w") << QStringLiteral("-w") << MaybeBytes(QByteArray("\xfb"));
        QTest::newRow("____") << QStringLiteral("____") << MaybeBytes(QByteArray("\xff\xff\xff"));
        // A length of 1 mod 4 can't come from any byte count, so both lengths are refused.
        QTest::newRow("length 1") << QStringLiteral("A") << nothing;
        QTest::newRow("length 5") << QStringLiteral("AAAAA") << nothing;
        QTest::newRow("padded") << QStringLiteral("AA==") << nothing;
        QTest::newRow("padding inside") << QStringLiteral("AA=A") << nothing;
        QTest::newRow("standard alphabet") << QStringLiteral("+/+/") << nothing;
        QTest::newRow("key") << key43 << base64URL(key43);
        QTest::newRow("key with =") << key43 + QLatin1Char('=') << nothing;
        QTest::newRow("key with + for -")
            << QString(key43).replace(QLatin1Char('-'), QLatin1Char('+')) << nothing;
        QTest::newRow("key with line break") << key43 + QLatin1Char('\n') << nothing;
        QTest::newRow("key with leading space") << QLatin1Char(' ') + key43 << nothing;
        // left(4) keeps the embedded NUL and the character after it in the text.
        QTest::newRow("NUL inside") << QStringLiteral("AA\0A").left(4) << nothing;
        QTest::newRow("non-ASCII letter") << QStringLiteral("AAé") << nothing;
        QTest::newRow("fullwidth A") << QStringLiteral("ＡＡ") << nothing;
    }

    void urlDecodingAcceptsOnlyTheCanonicalForm()
    {
        QFETCH(QString, text);
        QFETCH(MaybeBytes, expected);
        QVERIFY(key43.contains(QLatin1Char('-')));
        QCOMPARE(base64URL(text), expected);
    }

    void paddedDecodingAcceptsOnlyTheCanonicalForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MaybeBytes>("expected");
        const MaybeBytes nothing;
        QTest::newRow("empty") << QString() << MaybeBytes(QByteArray());
        QTest::newRow("AA==") << QStringLiteral("AA==") << MaybeBytes(QByteArray(1, '\0'));
        QTest::newRow("AAA=") << QStringLiteral("AAA=") << MaybeBytes(QByteArray(2, '\0'));
        QTest::newRow("++//") << QStringLiteral("++//") << MaybeBytes(QByteArray::fromHex("fbefff"));
        QTest::newRow("unpadded") << QStringLiteral("AA") << nothing;
        QTest::newRow("half padded") << QStringLiteral("AA=") << nothing;
        QTest::newRow("too much padding") << QStringLiteral("A===") << nothing;
        QTest::newRow("AB==: unused bits set") << QStringLiteral("AB==") << nothing;
        QTest::newRow("url alphabet") << QStringLiteral("-_-_") << nothing;
        QTest::newRow("padding then more") << QStringLiteral("AA==AA==") << nothing;
        QTest::newRow("leading space") << QStringLiteral(" AA==") << nothing;
        QTest::newRow("trailing line break") << QStringLiteral("AA==\n") << nothing;
        QTest::newRow("line break inside") << QStringLiteral("AAAA\nAAAA") << nothing;
        QTest::newRow("non-ASCII") << QStringLiteral("AAÄ=") << nothing;
    }

    void paddedDecodingAcceptsOnlyTheCanonicalForm()
    {
        QFETCH(QString, text);
        QFETCH(MaybeBytes, expected);
        // The padded decoder refuses the URL alphabet and unpadded text, the mirror image of the
        // URL rows.
        QCOMPARE(base64Data(text), expected);
    }

    void bothFormsRoundTrip()
    {
        // Lengths 0 to 99 cover every remainder mod 3, so every padding case is exercised.
        for (int length = 0; length < 100; ++length) {
            const QByteArray bytes = randomBytes(length);
            QCOMPARE(base64URL(base64URLString(bytes)), MaybeBytes(bytes));
            QCOMPARE(base64Data(base64String(bytes)), MaybeBytes(bytes));
            // Padded output always fills whole 4-character groups.
            QCOMPARE(base64String(bytes).size() % 4, 0);
        }
    }

    // Random short texts over both alphabets and some junk. Our decoders must agree with a reference
    // made of Qt's decoder plus "encode again and compare", and nothing may crash or read out of
    // bounds (the sanitizer build runs this too).
    void arbitraryTextDecodesLikeTheReference()
    {
        // left(12) keeps the trailing NUL as the twelfth alphabet character, next to the other
        // characters neither decoder accepts.
        static const QString alphabet = QStringLiteral("AB_-+/=\n zé\0").left(12);
        const auto reference = [](const QString& text, QByteArray::Base64Options options) -> MaybeBytes {
            // Non-ASCII characters are refused before toLatin1, which could otherwise turn them
            // into bytes Qt's decoder sees differently.
            for (const QChar c : text) {
                if (c.unicode() >= 0x80)
                    return std::nullopt;
            }
            const QByteArray ascii = text.toLatin1();
            auto decoded =
                QByteArray::fromBase64Encoding(ascii, options | QByteArray::AbortOnBase64DecodingErrors);
            // Re-encoding and comparing rejects any text Qt decodes that isn't exactly the
            // encoder's output: nonzero unused bits, missing or extra padding, or the other
            // alphabet.
            if (!decoded || decoded.decoded.toBase64(options) != ascii)
                return std::nullopt;
            return decoded.decoded;
        };
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 50000; ++round) {
            QString text;
            // Lengths 0 to 13, so every remainder mod 4 appears, including the impossible 1.
            const int length = int(random->bounded(14));
            for (int i = 0; i < length; ++i)
                text += alphabet.at(int(random->bounded(alphabet.size())));
            QCOMPARE(base64URL(text),
                     reference(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            QCOMPARE(base64Data(text), reference(text, QByteArray::Base64Encoding));
            // Through the UTF-8 view, 'é' becomes two bytes of 0x80 or above. The reference still
            // refuses such text, so the byte overload must refuse it too.
            QCOMPARE(base64Data(QByteArrayView(text.toUtf8())), reference(text, QByteArray::Base64Encoding));
        }
    }
};

QTEST_GUILESS_MAIN(TestBase64)
#include "tst_base64.moc"
