// HPKE against the RFC 9180 known-answer vector (read from the shared vectors directory), round
// trips, and refused misuse.
#include "crypto/Hpke.h"

#include "common/Failure.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A missing member gives an empty array, since an undefined value's toString is empty.
QByteArray hex(const QJsonObject& object, const char* name)
{
    return QByteArray::fromHex(object.value(QLatin1String(name)).toString().toLatin1());
}

// Reads the raw 32-byte private key into a Secret buffer and returns it as bytes for the hex
// comparisons.
QByteArray privateBytes(const EVP_PKEY* key)
{
    Secret<32> raw;
    rawPrivateKey(key, raw.span());
    return raw.toByteArray();
}

} // namespace

class TestHpke : public QObject
{
    Q_OBJECT

    QJsonObject vector;

private Q_SLOTS:
    // Runs once before the test functions. If the file isn't valid JSON, object() is empty and
    // every id reads as 0. A vector for another suite fails on these id checks instead of as
    // confusing mismatches later.
    void initTestCase()
    {
        QFile file(QStringLiteral(QUORVEL_SOURCE_DIR
                                  "/tests/crypto/data/rfc9180-x25519-sha256-chacha20poly1305-base.json"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        vector = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(vector.value(QLatin1String("mode")).toInt(), int(hpke::modeBase));
        QCOMPARE(vector.value(QLatin1String("kem_id")).toInt(), int(hpke::kemId));
        QCOMPARE(vector.value(QLatin1String("kdf_id")).toInt(), int(hpke::kdfId));
        QCOMPARE(vector.value(QLatin1String("aead_id")).toInt(), int(hpke::aeadId));
    }

    void deriveKeyPairMatchesVector()
    {
        const auto skE = hpke::deriveKeyPair(byteSpan(hex(vector, "ikmE")));
        // Comparing hex gives readable diffs when a key differs.
        QCOMPARE(privateBytes(skE.get()).toHex(), hex(vector, "skEm").toHex());
        QCOMPARE(rawPublicKey(skE.get()).toHex(), hex(vector, "pkEm").toHex());
        const auto skR = hpke::deriveKeyPair(byteSpan(hex(vector, "ikmR")));
        QCOMPARE(privateBytes(skR.get()).toHex(), hex(vector, "skRm").toHex());
        QCOMPARE(rawPublicKey(skR.get()).toHex(), hex(vector, "pkRm").toHex());
    }

    void senderMatchesVector()
    {
        const QByteArray skEm = hex(vector, "skEm");
        const auto skE = x25519PrivateKey(byteSpan(skEm));
        const auto pkR = x25519PublicKey(hex(vector, "pkRm"));
        const QByteArray info = hex(vector, "info");

        // Uses the vector's ephemeral private key instead of a random one, so enc and every
        // derived value are reproducible.
        const auto encapsulation = hpke::encapWithEphemeral(pkR.get(), skE.get());
        QCOMPARE(encapsulation.enc.toHex(), hex(vector, "enc").toHex());
        QCOMPARE(encapsulation.sharedSecret.toByteArray().toHex(), hex(vector, "shared_secret").toHex());

        auto setup = hpke::setupBaseSWithEphemeral(pkR.get(), byteSpan(info), skE.get());
        QCOMPARE(setup.enc.toHex(), hex(vector, "enc").toHex());
        QCOMPARE(setup.context.key().toByteArray().toHex(), hex(vector, "key").toHex());
        QCOMPARE(setup.context.baseNonce().toByteArray().toHex(), hex(vector, "base_nonce").toHex());
        QCOMPARE(setup.context.exporterSecret().toByteArray().toHex(),
                 hex(vector, "exporter_secret").toHex());

        // Every listed encryption, advancing the sequence number through the unlisted ones.
        const QJsonArray encryptions = vector.value(QLatin1String("encryptions")).toArray();
        QVERIFY(!encryptions.isEmpty());
        for (const QJsonValue& entry : encryptions) {
            const QJsonObject encryption = entry.toObject();
            const auto seq = std::uint64_t(encryption.value(QLatin1String("seq")).toInteger());
            // Sealing empty associated data and plaintext only advances the sequence number. The
            // entries must come in rising seq order, because this loop can't go back.
            while (setup.context.sequence() < seq)
                setup.context.seal({}, {});
            const QByteArray ct =
                setup.context.seal(byteSpan(hex(encryption, "aad")), byteSpan(hex(encryption, "pt")));
            QCOMPARE(ct.toHex(), hex(encryption, "ct").toHex());
        }
    }

    void recipientMatchesVector()
    {
        const QByteArray skRm = hex(vector, "skRm");
        const auto skR = x25519PrivateKey(byteSpan(skRm));
        const QByteArray enc = hex(vector, "enc");
        const QByteArray info = hex(vector, "info");
        QCOMPARE(hpke::decap(byteSpan(enc), skR.get()).toByteArray().toHex(),
                 hex(vector, "shared_secret").toHex());

        // A fresh recipient context starts at sequence 0, so it can open only the seq-0 entry,
        // which is checked first.
        auto context = hpke::setupBaseR(byteSpan(enc), skR.get(), byteSpan(info));
        const QJsonObject first = vector.value(QLatin1String("encryptions")).toArray().first().toObject();
        QCOMPARE(first.value(QLatin1String("seq")).toInt(), 0);
        QCOMPARE(context.open(byteSpan(hex(first, "aad")), byteSpan(hex(first, "ct"))).toHex(),
                 hex(first, "pt").toHex());
    }

    void changedInputFailsToOpen_data()
    {
        QTest::addColumn<int>("part"); // 0 = enc, 1 = info, 2 = aad, 3 = ciphertext
        QTest::addColumn<int>("index");
        QTest::newRow("encapsulated key") << 0 << 5;
        QTest::newRow("info") << 1 << 0;
        QTest::newRow("aad") << 2 << 0;
        QTest::newRow("ciphertext body") << 3 << 0;
        QTest::newRow("ciphertext tag") << 3 << 40;
    }

    void changedInputFailsToOpen()
    {
        QFETCH(int, part);
        QFETCH(int, index);
        const auto recipient = x25519Generate();
        // The plaintext has 26 characters, so ciphertext index 0 falls in the body and index 40
        // lies past it, in the tag.
        QByteArray info("info"), aad("aad"), plaintext("a plaintext of some length");
        auto setup = hpke::setupBaseS(recipient.get(), byteSpan(info));
        QByteArray ciphertext = setup.context.seal(byteSpan(aad), byteSpan(plaintext));
        QByteArray enc = setup.enc;
        // Flips the low bit of one byte in the chosen input. The PlatformError may come from
        // setupBaseR or from open.
        QByteArray* target[] = {&enc, &info, &aad, &ciphertext};
        (*target[part])[index] = char((*target[part])[index] ^ 0x01);
        QVERIFY_THROWS_EXCEPTION(PlatformError, {
            auto context = hpke::setupBaseR(byteSpan(enc), recipient.get(), byteSpan(info));
            context.open(byteSpan(aad), byteSpan(ciphertext));
        });
    }

    void roundTripWithFreshEphemeralKeys()
    {
        const auto recipient = x25519Generate();
        const QByteArray info("info"), aad("header"), plaintext(3000, 'x');
        auto first = hpke::setupBaseS(recipient.get(), byteSpan(info));
        auto second = hpke::setupBaseS(recipient.get(), byteSpan(info));
        // Each sender setup draws a fresh ephemeral key, so the two encapsulated keys differ.
        QVERIFY(first.enc != second.enc);
        const QByteArray ciphertext = first.context.seal(byteSpan(aad), byteSpan(plaintext));
        // Sealing adds exactly Nt tag bytes to the plaintext.
        QCOMPARE(ciphertext.size(), plaintext.size() + qsizetype(hpke::Nt));
        auto context = hpke::setupBaseR(byteSpan(first.enc), recipient.get(), byteSpan(info));
        QCOMPARE(context.open(byteSpan(aad), byteSpan(ciphertext)), plaintext);
    }

    void badEncapsulatedKeyIsRefused_data()
    {
        QTest::addColumn<QByteArray>("enc");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("31 bytes") << QByteArray(31, 'k');
        QTest::newRow("33 bytes") << QByteArray(33, 'k');
        // Small-order points make the X25519 result all zeros, which DHKEM must refuse.
        QTest::newRow("zero point") << QByteArray(32, '\0');
        QTest::newRow("order-1 point")
            << QByteArray::fromHex("0100000000000000000000000000000000000000000000000000000000000000");
    }

    void badEncapsulatedKeyIsRefused()
    {
        QFETCH(QByteArray, enc);
        const auto recipient = x25519Generate();
        // Empty info is enough here, because the refusal must come from the encapsulated key
        // alone.
        QVERIFY_THROWS_EXCEPTION(PlatformError, hpke::setupBaseR(byteSpan(enc), recipient.get(), {}));
    }

    void wrongRoleIsRefused()
    {
        const auto recipient = x25519Generate();
        auto setup = hpke::setupBaseS(recipient.get(), {});
        const QByteArray ciphertext = setup.context.seal({}, {});
        // A sender context refuses to open, and a recipient context refuses to seal.
        QVERIFY_THROWS_EXCEPTION(PlatformError, setup.context.open({}, byteSpan(ciphertext)));
        auto context = hpke::setupBaseR(byteSpan(setup.enc), recipient.get(), {});
        QVERIFY_THROWS_EXCEPTION(PlatformError, context.seal({}, {}));
    }
};

QTEST_GUILESS_MAIN(TestHpke)
#include "tst_hpke.moc"
