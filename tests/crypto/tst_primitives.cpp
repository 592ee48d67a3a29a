// The shared primitives others build on: AES-256-GCM in combined form, X25519, SHA-256, randomness.
#include "crypto/Primitives.h"

#include "Outcome.h"

#include <QTest>

using test::Outcome;
using test::outcome;

class TestPrimitives : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sha256MatchesStandard()
    {
        QCOMPARE(sha256("abc").toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(sha256(QByteArray()).toHex(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void hmacSha256MatchesStandard_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("mac");
        // RFC 4231 test cases 1, 2 and 6 (a key longer than the block is hashed first), and the edges.
        QTest::newRow("RFC 4231 case 1")
            << QByteArray(20, '\x0b') << QByteArray("Hi There")
            << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("RFC 4231 case 2")
            << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
            << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("RFC 4231 case 6")
            << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
            << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        QTest::newRow("empty key and data")
            << QByteArray() << QByteArray()
            << QByteArray("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
        // A 64-byte key is exactly the SHA-256 block size, the boundary between padding the key
        // with zeros and hashing it first.
        QTest::newRow("key of one block")
            << QByteArray(64, 'k') << QByteArray("abc")
            << QByteArray("ae0c0e4a2340cf50185eb46aaa8723f4769153661612e212fb0d1fa3170c6202");
    }

    // The expected MACs are in lower-case hex, which is the form toHex writes.
    void hmacSha256MatchesStandard()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, mac);
        // The same Secret<32> is reused for the second computation and fully overwritten by it.
        Secret<32> out;
        hmacSha256(byteSpan(key), {byteSpan(data)}, out.span());
        QCOMPARE(out.toByteArray().toHex(), mac);
        // Split input gives the same result.
        hmacSha256(byteSpan(key), {byteSpan(data.left(3)), {}, byteSpan(data.mid(3))}, out.span());
        QCOMPARE(out.toByteArray().toHex(), mac);
    }

    void x25519MatchesStandard()
    {
        // RFC 7748 section 6.1.
        const QByteArray alice =
            QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        const QByteArray bob =
            QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
        const auto privateKey = x25519PrivateKey(byteSpan(alice));
        const auto publicKey = x25519PublicKey(bob);
        Secret<32> shared;
        // Alice's private key with Bob's public key gives the shared secret, which the expected
        // value pins.
        x25519(privateKey.get(), publicKey.get(), shared.span());
        QCOMPARE(shared.toByteArray().toHex(),
                 QByteArray("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"));
    }

    // A length of 0 gives an empty array and a negative length is a crypto error. Two 32-byte
    // draws must differ.
    void randomBytesHaveTheirCount()
    {
        QCOMPARE(randomBytes(0).size(), 0);
        QCOMPARE(randomBytes(33).size(), 33);
        QVERIFY(randomBytes(32) != randomBytes(32));
        QCOMPARE(outcome([] { randomBytes(-1); }), Outcome::cryptoError);
    }

    void keyImportsWantExactly32Bytes_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 0;
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
    }

    // Each of the four key imports throws cryptoError for any length other than 32. ed25519Verify
    // instead reports a bad key by returning false.
    void keyImportsWantExactly32Bytes()
    {
        QFETCH(int, length);
        const QByteArray raw(length, 'k');
        QCOMPARE(outcome([&] { x25519PublicKey(raw); }), Outcome::cryptoError);
        QCOMPARE(outcome([&] { ed25519PublicKey(raw); }), Outcome::cryptoError);
        QCOMPARE(outcome([&] { x25519PrivateKey(byteSpan(raw)); }), Outcome::cryptoError);
        QCOMPARE(outcome([&] { ed25519PrivateKey(byteSpan(raw)); }), Outcome::cryptoError);
        QVERIFY(!ed25519Verify(raw, QByteArray("m"), QByteArray(64, 's')));
    }

    // A sealed message is the 12-byte nonce, then ciphertext as long as the plaintext, then a
    // 16-byte tag; for "state" that is 12 + 5 + 16 = 33 bytes. A fresh nonce is drawn on each
    // call, so two seals of the same input differ in their first 12 bytes.
    void aesGcmRoundTripsWithFreshNonces()
    {
        const QByteArray key = randomBytes(32);
        for (const QByteArray& plaintext : {QByteArray(), QByteArray("state"), QByteArray(100000, 'x')}) {
            const QByteArray sealed = aes256GcmSeal(key, plaintext, "aad");
            QCOMPARE(sealed.size(), 12 + plaintext.size() + 16);
            QCOMPARE(aes256GcmOpen(key, sealed, "aad"), std::optional<QByteArray>(plaintext));
            QVERIFY(sealed.left(12) != aes256GcmSeal(key, plaintext, "aad").left(12));
        }
    }

    void aesGcmRefusesEveryChange_data()
    {
        QTest::addColumn<int>(
            "change"); // 0 nonce, 1 ciphertext, 2 tag, 3 aad, 4 key, 5 truncated, 6 short key
        QTest::newRow("nonce") << 0;
        QTest::newRow("ciphertext") << 1;
        QTest::newRow("tag") << 2;
        QTest::newRow("additional data") << 3;
        QTest::newRow("another key") << 4;
        QTest::newRow("cut below nonce and tag") << 5;
        QTest::newRow("31-byte key") << 6;
    }

    // The 18-byte plaintext seals to 46 bytes: nonce 0–11, ciphertext 12–29, tag 30–45. Offset 3
    // falls in the nonce, 14 in the ciphertext and the last byte in the tag. Truncating to 27
    // leaves one byte less than the 28-byte minimum of nonce plus tag.
    void aesGcmRefusesEveryChange()
    {
        QFETCH(int, change);
        QByteArray key = randomBytes(32);
        QByteArray sealed = aes256GcmSeal(key, "the state document", "Quorvel local vault 1");
        QByteArray aad("Quorvel local vault 1");
        // XOR with 0x20 changes a single bit, the smallest change the tag must still catch.
        const auto flip = [&](qsizetype at) { sealed[at] = char(sealed.at(at) ^ 0x20); };
        switch (change) {
        case 0:
            flip(3);
            break;
        case 1:
            flip(14);
            break;
        case 2:
            flip(sealed.size() - 1);
            break;
        case 3:
            aad = "Quorvel local vault 2";
            break;
        case 4:
            key = randomBytes(32);
            break;
        case 5:
            sealed.truncate(27);
            break;
        case 6:
            key.chop(1);
            break;
        }
        QCOMPARE(aes256GcmOpen(key, sealed, aad), std::nullopt);
        // Every input shorter than nonce plus tag must be refused too, whatever the change above
        // was.
        for (qsizetype length = 0; length < 28; ++length)
            QCOMPARE(aes256GcmOpen(key, sealed.left(length), aad), std::nullopt);
    }

    // Sealing with a short key throws, while opening with one (the "31-byte key" row) returns
    // nullopt.
    void aesGcmSealWantsA32ByteKey()
    {
        QCOMPARE(outcome([] { aes256GcmSeal(QByteArray(31, 'k'), "x", {}); }), Outcome::cryptoError);
    }
};

QTEST_GUILESS_MAIN(TestPrimitives)
#include "tst_primitives.moc"
