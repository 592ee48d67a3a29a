// Identities, peers and fingerprints.
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivateIdentity.h"
#include "crypto/PrivatePeer.h"

#include "Outcome.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using test::Outcome;
using test::outcome;

namespace {

// Builds the two-member object that PrivateIdentity reads and writes, with each raw key in
// standard padded base64. The same helper makes both the input and the expected toJson output, so
// any change in member names or encoding shows up in both directions.
QJsonObject identityJson(const QByteArray& encryption, const QByteArray& signing)
{
    return QJsonObject{{QLatin1String("encryptionKey"), QString::fromLatin1(encryption.toBase64())},
                       {QLatin1String("signingKey"), QString::fromLatin1(signing.toBase64())}};
}

// RFC 7748 section 6.1 (Alice) and RFC 8032 section 7.1 (test 1).
const QByteArray x25519Private =
    QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray x25519Public =
    QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray ed25519Seed =
    QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray ed25519Public =
    QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// Expected signature over an empty message with the seed above. Ed25519 signing is deterministic,
// so sign(QByteArray()) has to reproduce these exact 64 bytes rather than just some valid
// signature.
const QByteArray ed25519EmptySignature =
    QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e"
                        "39701cf9b46bd25bf5f0595bbe24655141438e7a100b");

// Eight groups of eight upper-case hex digits separated by single spaces. That is 8 × 8 + 7 = 71
// characters, which the size check in fingerprintDependsOnKeysOnly expects.
const QRegularExpression fingerprintForm(QStringLiteral("^[0-9A-F]{8}( [0-9A-F]{8}){7}$"));

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixed private keys go in through fromJson, and the test checks the derived public keys, a
    // signature and the object toJson writes. Reading and writing must therefore agree member for
    // member, and the public keys must come from the stored private keys, not from anything else
    // in the JSON.
    void knownKeysGiveTheStandardPublicKeysAndSignature()
    {
        const auto identity = PrivateIdentity::fromJson(identityJson(x25519Private, ed25519Seed));
        QCOMPARE(identity.encryptionPublicKey().toHex(), x25519Public.toHex());
        QCOMPARE(identity.signingPublicKey().toHex(), ed25519Public.toHex());
        QCOMPARE(identity.sign(QByteArray()).toHex(), ed25519EmptySignature.toHex());
        QCOMPARE(identity.toJson(), identityJson(x25519Private, ed25519Seed));
    }

    // create() must draw fresh key material on each call, so the two identities share neither key.
    // Equality is tested through operator== alone, both for different identities and for a copy.
    void createdIdentitiesDiffer()
    {
        const auto a = PrivateIdentity::create();
        const auto b = PrivateIdentity::create();
        QCOMPARE(a.encryptionPublicKey().size(), 32);
        QCOMPARE(a.signingPublicKey().size(), 32);
        QVERIFY(a.encryptionPublicKey() != b.encryptionPublicKey());
        QVERIFY(a.signingPublicKey() != b.signingPublicKey());
        QVERIFY(!(a == b));
        const PrivateIdentity copy = a;
        QVERIFY(copy == a);
    }

    void jsonRoundTripKeepsKeysAndFingerprint()
    {
        const auto identity = PrivateIdentity::create();
        const QJsonObject json = identity.toJson();
        // The object holds exactly the two members. 32 bytes in base64 take ceil(32 / 3) × 4 = 44
        // characters, and 32 mod 3 = 2 leaves one '=' of padding, which the two checks below pin.
        QCOMPARE(json.size(), 2);
        for (const QString& member : {QStringLiteral("encryptionKey"), QStringLiteral("signingKey")}) {
            const QString text = json.value(member).toString();
            QCOMPARE(text.size(), 44);
            QVERIFY(text.endsWith(QLatin1Char('=')));
        }
        const auto back = PrivateIdentity::fromJson(json);
        QVERIFY(back == identity);
        QCOMPARE(back.encryptionPublicKey(), identity.encryptionPublicKey());
        QCOMPARE(back.signingPublicKey(), identity.signingPublicKey());
        // The route string is the same on both sides, so any difference here would come from the
        // keys read back by fromJson.
        QCOMPARE(fingerprint(back.peer(QStringLiteral("r"))),
                 fingerprint(identity.peer(QStringLiteral("r"))));
    }

    // Every row must make PrivateIdentity::fromJson fail with jsonError. The rows cover the wrong
    // top-level shape, missing or mistyped members, key lengths other than 32 bytes, and base64
    // that is not in the standard padded form.
    void readingRefusesBadKeys_data()
    {
        QTest::addColumn<QJsonValue>("json");
        const QByteArray key(32, 'k');
        const QString keyText = QString::fromLatin1(key.toBase64());
        QTest::newRow("not an object") << QJsonValue(keyText);
        QTest::newRow("empty object") << QJsonValue(QJsonObject{});
        QTest::newRow("signingKey missing")
            << QJsonValue(QJsonObject{{QLatin1String("encryptionKey"), keyText}});
        QTest::newRow("encryptionKey missing")
            << QJsonValue(QJsonObject{{QLatin1String("signingKey"), keyText}});
        QTest::newRow("number") << QJsonValue(
            QJsonObject{{QLatin1String("encryptionKey"), 1}, {QLatin1String("signingKey"), keyText}});
        // 31- and 33-byte keys sit one byte either side of the only length accepted, and each is
        // placed in a different member so that both members are length-checked.
        QTest::newRow("31 bytes") << QJsonValue(identityJson(QByteArray(31, 'k'), key));
        QTest::newRow("33 bytes") << QJsonValue(identityJson(key, QByteArray(33, 'k')));
        QTest::newRow("empty key") << QJsonValue(identityJson(QByteArray(), key));
        // Dropping the final '=' leaves 43 characters that would still decode under a lenient
        // reader.
        QTest::newRow("unpadded") << QJsonValue(QJsonObject{
            {QLatin1String("encryptionKey"), keyText.chopped(1)}, {QLatin1String("signingKey"), keyText}});
        // Bytes of 0xfb put the alphabet values 62 and 63 into the encoding. The URL alphabet
        // writes those as '-' and '_' instead of '+' and '/', so this row is refused only if the
        // reader sticks to the standard alphabet.
        QTest::newRow("base64url") << QJsonValue(
            QJsonObject{{QLatin1String("encryptionKey"),
                         QString::fromLatin1(QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding))},
                        {QLatin1String("signingKey"), keyText}});
        // A trailing newline must also be refused, so the reader may not skip whitespace around
        // the base64 text.
        QTest::newRow("line break") << QJsonValue(
            QJsonObject{{QLatin1String("encryptionKey"), keyText + QLatin1Char('\n')},
                        {QLatin1String("signingKey"), keyText}});
    }

    void readingRefusesBadKeys()
    {
        QFETCH(QJsonValue, json);
        // Whatever is wrong with the row, the failure must be reported as a JSON error rather than
        // as a crypto error or a crash.
        QCOMPARE(outcome([&] { PrivateIdentity::fromJson(json); }), Outcome::jsonError);
    }

    // The expected strings pin the exact bytes fed to the hash: the label, then the encryption
    // key, then the signing key, with no length prefixes. Changing the label, the order or the
    // grouping breaks both comparisons.
    void fingerprintIsTheDigestOfLabelAndKeys()
    {
        // SHA-256("quorvel/identity/v1" | 32 x 0x01 | 32 x 0x02), grouped.
        const PrivatePeer peer{QStringLiteral("route"), QByteArray(32, '\x01'), QByteArray(32, '\x02')};
        QCOMPARE(fingerprint(peer),
                 QStringLiteral("CD27288A D166DDCB 3E87687F 40AAF583 5C271958 A484D21B 315AE0BE 56674F46"));
        // Any byte strings, even empty ones: SHA-256("quorvel/identity/v1").
        QCOMPARE(fingerprint(PrivatePeer{}),
                 QStringLiteral("D49628B9 8B4CB16C 3A0A0244 105D9F9B 8B4924B0 EE181192 A28DE568 97DDF9B7"));
    }

    // The fingerprint ignores the route but covers every bit of both keys, in their order.
    void fingerprintDependsOnKeysOnly()
    {
        const PrivatePeer peer = PrivateIdentity::create().peer(QStringLiteral("route"));
        const QString print = fingerprint(peer);
        QVERIFY(fingerprintForm.match(print).hasMatch());
        QCOMPARE(print.size(), 71);

        PrivatePeer moved = peer;
        moved.route = QStringLiteral("another");
        QCOMPARE(fingerprint(moved), print);

        // The same two keys in the other order must print differently, so the hash input cannot
        // simply be the set of keys.
        const PrivatePeer swapped{peer.route, peer.signingKey, peer.encryptionKey};
        QVERIFY(fingerprint(swapped) != print);

        QSet<QString> prints{print};
        // Bits 0–255 fall in the encryption key and 256–511 in the signing key. For example, bit
        // 259 goes to signingKey byte (259 % 256) / 8 = 0 with mask 1 << (259 % 8) = 8. The 512
        // single-bit changes plus the original must give 513 distinct prints.
        for (int bit = 0; bit < 512; ++bit) {
            PrivatePeer changed = peer;
            QByteArray& key = bit < 256 ? changed.encryptionKey : changed.signingKey;
            key[(bit % 256) / 8] = char(key.at((bit % 256) / 8) ^ (1 << (bit % 8)));
            prints.insert(fingerprint(changed));
        }
        QCOMPARE(prints.size(), 513);
    }

    // Equality and qHash must both take the route and both keys into account. Otherwise QSet would
    // merge peers that differ only in route.
    void peersCompareAndHashByAllThreeFields()
    {
        const PrivatePeer peer = PrivateIdentity::create().peer(QStringLiteral("route"));
        PrivatePeer same = peer;
        QVERIFY(same == peer);
        // Equal peers must hash equally under the same seed, or QSet lookups would miss.
        QCOMPARE(qHash(same, 7), qHash(peer, 7));
        same.route = QStringLiteral("other");
        QVERIFY(!(same == peer));
        PrivatePeer otherKey = peer;
        otherKey.signingKey[0] = char(otherKey.signingKey.at(0) ^ 1);
        QVERIFY(!(otherKey == peer));
        QSet<PrivatePeer> set{peer, same, otherKey, peer};
        // Four insertions with peer repeated leave three elements: peer, same and otherKey.
        QCOMPARE(set.size(), 3);
    }

    // PrivatePeer::fromJson is looser than the identity reader. It checks that each member is
    // present, is a string and is padded base64, but it does not check key length, so a 31-byte
    // key and an empty route are both accepted.
    void peerJsonChecksPresenceAndBase64Only_data()
    {
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<Outcome>("expected");
        const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
        const QString shortKey = QString::fromLatin1(QByteArray(31, 'k').toBase64());
        // Any argument passed as an Undefined value is left out of the object, so a row can drop
        // exactly one member and keep the other two.
        const auto peer = [](const QJsonValue& route, const QJsonValue& encryption,
                             const QJsonValue& signing) {
            QJsonObject object;
            if (!route.isUndefined())
                object.insert(QLatin1String("route"), route);
            if (!encryption.isUndefined())
                object.insert(QLatin1String("encryptionKey"), encryption);
            if (!signing.isUndefined())
                object.insert(QLatin1String("signingKey"), signing);
            return QJsonValue(object);
        };
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("complete") << peer(QStringLiteral("r"), key, key) << Outcome::ok;
        QTest::newRow("31-byte key and empty route") << peer(QString(), shortKey, key) << Outcome::ok;
        QTest::newRow("route missing") << peer(none, key, key) << Outcome::jsonError;
        QTest::newRow("route a number") << peer(5, key, key) << Outcome::jsonError;
        QTest::newRow("encryptionKey missing") << peer(QStringLiteral("r"), none, key) << Outcome::jsonError;
        QTest::newRow("signingKey null")
            << peer(QStringLiteral("r"), key, QJsonValue::Null) << Outcome::jsonError;
        QTest::newRow("key not base64")
            << peer(QStringLiteral("r"), key, QStringLiteral("*")) << Outcome::jsonError;
        QTest::newRow("key unpadded") << peer(QStringLiteral("r"), key.chopped(1), key) << Outcome::jsonError;
        QTest::newRow("not an object") << QJsonValue(QStringLiteral("peer")) << Outcome::jsonError;
    }

    void peerJsonChecksPresenceAndBase64Only()
    {
        QFETCH(QJsonValue, json);
        QFETCH(Outcome, expected);
        PrivatePeer peer;
        // On success, the peer is also written with toJson and read back, and the result must
        // equal the first reading.
        QCOMPARE(outcome([&] { peer = PrivatePeer::fromJson(json); }), expected);
        if (expected == Outcome::ok)
            QCOMPARE(PrivatePeer::fromJson(peer.toJson()), peer);
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
