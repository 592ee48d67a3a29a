// Sealing and opening envelopes: layout, the order of the checks, and hostile envelopes.
#include "crypto/Hpke.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/SignedPayload.h"

#include "Outcome.h"

#include <QTest>

using test::Outcome;
using test::outcome;

namespace {

// Sender route put into every payload by payloadFrom and compared back after opening.
const QString route = QStringLiteral("cm91dGUtb2YtdGhlLXNlbmRlci0zMi1ieXRlcy1sb25n");

// Every field except the body is fixed. Two calls with the same sender and body therefore build
// equal payloads, and the later equality checks on opened or parsed payloads rely on this.
PrivatePayload payloadFrom(const PrivateIdentity& sender, QString body = QStringLiteral("Merhaba, dünya!"))
{
    return PrivatePayload{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                          PrivateMessageKind::friendAccept,
                          sender.peer(route),
                          QStringLiteral("Konu"),
                          std::move(body),
                          789654321.125,
                          QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7")};
}

// Builds an envelope around arbitrary SignedPayload bytes with the documented layout, as a foreign
// sender would.
QByteArray envelopeAround(const QByteArray& signedJson, const QByteArray& recipientKey)
{
    // The version byte and the encapsulated key form the header. The header is also the seal's
    // associated data, so changing either one makes decryption fail.
    const auto recipient = x25519PublicKey(recipientKey);
    const auto info = PrivateCrypto::hpkeInfo;
    auto setup =
        hpke::setupBaseS(recipient.get(), {reinterpret_cast<const unsigned char*>(info.data()), info.size()});
    const QByteArray header = QByteArray(1, char(PrivateCrypto::version)) + setup.enc;
    return header + setup.context.seal(byteSpan(header), byteSpan(signedJson));
}

QByteArray signedJson(const PrivateIdentity& signer, const QByteArray& payloadJson, const QByteArray& forKey)
{
    // The signature covers signatureInput of these exact payload bytes and the recipient's key,
    // not any re-encoding of them.
    return SignedPayload{payloadJson, signer.sign(signatureInput(payloadJson, forKey))}.toJson();
}

// The payload body length that makes the envelope exactly `size` bytes, or -1 when no body does:
// base64 grows in steps of four characters, so only every fourth size is reachable.
int bodyLengthForEnvelope(const PrivateIdentity& sender, int size)
{
    // Sizes with an empty body. Each body character 'a' adds one byte to the payload JSON.
    const int emptyJson = int(payloadFrom(sender, QString()).toJson().size());
    // Only the signature's 64-byte size matters here, because its bytes don't change its encoded
    // length.
    const int emptySigned = int(SignedPayload{QByteArray(), QByteArray(64, 'x')}.toJson().size());
    for (int body = 0; body < size; ++body) {
        // Base64 length 4·ceil(n/3). For example, n = 30 gives 40 and n = 31 gives 44, so the
        // envelope size jumps by 4 every third body length.
        const int base64 = 4 * ((emptyJson + body + 2) / 3);
        const int envelope =
            PrivateCrypto::headerLength + emptySigned + base64 + PrivateCrypto::minimumCiphertextLength;
        if (envelope == size)
            return body;
        // Sizes only grow with the body, so once the envelope passes the target no later body can
        // reach it.
        if (envelope > size)
            return -1;
    }
    return -1;
}

} // namespace

class TestEnvelope : public QObject
{
    Q_OBJECT

    const PrivateIdentity sender = PrivateIdentity::create();
    const PrivateIdentity recipient = PrivateIdentity::create();
    const PrivateIdentity stranger = PrivateIdentity::create();

private Q_SLOTS:
    void sealedEnvelopeHasItsLayoutAndOpens_data()
    {
        QTest::addColumn<bool>("withRequestID");
        QTest::newRow("requestID present") << true;
        QTest::newRow("requestID absent") << false;
    }

    void sealedEnvelopeHasItsLayoutAndOpens()
    {
        QFETCH(bool, withRequestID);
        PrivatePayload payload = payloadFrom(sender);
        if (!withRequestID)
            payload.requestID.reset();
        const QByteArray envelope = PrivateCrypto::seal(payload, sender, recipient.encryptionPublicKey());
        const QByteArray payloadJson = payload.toJson();
        // Zero bytes suffice because the signature's encoded length depends only on its 64-byte
        // size.
        const int signedLength = int(SignedPayload{payloadJson, QByteArray(64, 0)}.toJson().size());
        // The envelope is the SignedPayload JSON plus 49 fixed bytes. The version byte 0x01 comes
        // first, and the tests below read the next 32 bytes as the encapsulated key.
        QCOMPARE(envelope.size(), 49 + signedLength);
        QCOMPARE(envelope.at(0), char(0x01));
        // Opening returns a payload equal to the sealed one, with or without requestID.
        QCOMPARE(PrivateCrypto::open(envelope, recipient), payload);
    }

    void sealingTwiceGivesDifferentEnvelopes()
    {
        const PrivatePayload payload = payloadFrom(sender);
        const QByteArray first = PrivateCrypto::seal(payload, sender, recipient.encryptionPublicKey());
        const QByteArray second = PrivateCrypto::seal(payload, sender, recipient.encryptionPublicKey());
        // Bytes 1 to 32 hold the encapsulated key, which differs because each seal draws a fresh
        // ephemeral key.
        QVERIFY(first.mid(1, 32) != second.mid(1, 32));
        QVERIFY(first != second);
    }

    void sealingChecksSenderAndRecipient_data()
    {
        QTest::addColumn<QString>("senderRoute");
        QTest::addColumn<bool>("foreignKeys");
        QTest::addColumn<int>("recipientKeyLength");
        QTest::addColumn<Outcome>("expected");
        // The route in payload.sender need not equal the fixed route. Opening returns whatever
        // route was sealed.
        QTest::newRow("own keys, another route")
            << QStringLiteral("another-route") << false << 32 << Outcome::ok;
        QTest::newRow("another device's keys") << route << true << 32 << Outcome::invalidIdentity;
        QTest::newRow("empty route") << QString() << false << 32 << Outcome::invalidIdentity;
        QTest::newRow("31-byte recipient key") << route << false << 31 << Outcome::cryptoError;
        QTest::newRow("33-byte recipient key") << route << false << 33 << Outcome::cryptoError;
        QTest::newRow("empty recipient key") << route << false << 0 << Outcome::cryptoError;
        // A foreign identity with a 31-byte key still gives invalidIdentity, so the sender is
        // checked before the recipient key is used.
        QTest::newRow("identity checked before recipient key")
            << route << true << 31 << Outcome::invalidIdentity;
    }

    void sealingChecksSenderAndRecipient()
    {
        QFETCH(QString, senderRoute);
        QFETCH(bool, foreignKeys);
        QFETCH(int, recipientKeyLength);
        QFETCH(Outcome, expected);
        PrivatePayload payload = payloadFrom(sender);
        payload.sender = (foreignKeys ? stranger : sender).peer(senderRoute);
        // leftJustified with truncate set cuts the key to the given length or pads it with 'k'. A
        // length of 0 gives an empty key.
        const QByteArray recipientKey =
            recipient.encryptionPublicKey().leftJustified(recipientKeyLength, 'k', true);
        QByteArray envelope;
        QCOMPARE(outcome([&] { envelope = PrivateCrypto::seal(payload, sender, recipientKey); }), expected);
        if (expected == Outcome::ok)
            QCOMPARE(PrivateCrypto::open(envelope, recipient).sender.route, senderRoute);
    }

    void sizeLimitIsCheckedBeforeEncryption_data()
    {
        QTest::addColumn<int>("envelopeSize");
        QTest::addColumn<Outcome>("expected");
        // 196608 itself is not reachable with this layout (see bodyLengthForEnvelope): the largest
        // envelope is 196606 bytes, the next possible size 196610.
        QTest::newRow("largest possible envelope") << 196606 << Outcome::ok;
        QTest::newRow("next larger envelope") << 196610 << Outcome::messageTooLarge;
    }

    void sizeLimitIsCheckedBeforeEncryption()
    {
        QFETCH(int, envelopeSize);
        QFETCH(Outcome, expected);
        // Confirms 196608 has no body length, so the rows really straddle the limit.
        QCOMPARE(bodyLengthForEnvelope(sender, 196608), -1);
        const int bodyLength = bodyLengthForEnvelope(sender, envelopeSize);
        QVERIFY(bodyLength > 0);
        const PrivatePayload payload = payloadFrom(sender, QString(bodyLength, QLatin1Char('a')));
        QByteArray envelope;
        QCOMPARE(outcome([&] {
                     envelope = PrivateCrypto::seal(payload, sender, recipient.encryptionPublicKey());
                 }),
                 expected);
        if (expected == Outcome::ok) {
            QCOMPARE(envelope.size(), envelopeSize);
            QCOMPARE(PrivateCrypto::open(envelope, recipient), payload);
        }
    }

    void openingRefusesChangedEnvelopes_data()
    {
        QTest::addColumn<int>("index"); // negative counts from the end
        QTest::addColumn<char>("mask");
        QTest::addColumn<Outcome>("expected");
        // 0x01 ^ 0x03 gives 0x02 and 0x01 ^ 0x01 gives 0x00. Both are unknown versions, refused
        // before any decryption.
        QTest::newRow("version 0x02") << 0 << char(0x03) << Outcome::invalidEnvelope;
        QTest::newRow("version 0x00") << 0 << char(0x01) << Outcome::invalidEnvelope;
        // Any flipped bit in the encapsulated key, ciphertext or tag reaches decryption and fails
        // there as cryptoError.
        QTest::newRow("first byte of encapsulated key") << 1 << char(0x01) << Outcome::cryptoError;
        QTest::newRow("last byte of encapsulated key") << 32 << char(0x40) << Outcome::cryptoError;
        QTest::newRow("first ciphertext byte") << 33 << char(0x01) << Outcome::cryptoError;
        QTest::newRow("middle ciphertext byte") << 200 << char(0x80) << Outcome::cryptoError;
        QTest::newRow("last tag byte") << -1 << char(0x01) << Outcome::cryptoError;
    }

    void openingRefusesChangedEnvelopes()
    {
        QFETCH(int, index);
        QFETCH(char, mask);
        QFETCH(Outcome, expected);
        QByteArray envelope =
            PrivateCrypto::seal(payloadFrom(sender), sender, recipient.encryptionPublicKey());
        // Negative index -1 addresses the last byte, the end of the tag.
        const int at = index < 0 ? int(envelope.size()) + index : index;
        envelope[at] = char(envelope.at(at) ^ mask);
        QCOMPARE(outcome([&] { PrivateCrypto::open(envelope, recipient); }), expected);
    }

    void openingRefusesWrongLengths_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<Outcome>("expected");
        QTest::newRow("empty") << QByteArray() << Outcome::invalidEnvelope;
        QTest::newRow("version byte only") << QByteArray(1, 0x01) << Outcome::invalidEnvelope;
        // Below 49 bytes the result is invalidEnvelope whatever the version. At 49 bytes, version
        // 1 reaches decryption and fails there, while version 2 is still refused as
        // invalidEnvelope.
        QTest::newRow("48 bytes") << QByteArray(48, 0x01) << Outcome::invalidEnvelope;
        QTest::newRow("49 bytes, version 1")
            << (QByteArray(1, 0x01) + QByteArray(48, 0x09)) << Outcome::cryptoError;
        QTest::newRow("49 bytes, version 2")
            << (QByteArray(1, 0x02) + QByteArray(48, 0x09)) << Outcome::invalidEnvelope;
        // 196608 bytes is the longest envelope passed on to decryption; one more byte is refused
        // before it.
        QTest::newRow("196608 bytes, version 1")
            << (QByteArray(1, 0x01) + QByteArray(196607, 0x09)) << Outcome::cryptoError;
        QTest::newRow("196609 bytes, version 1")
            << (QByteArray(1, 0x01) + QByteArray(196608, 0x09)) << Outcome::invalidEnvelope;
    }

    void openingRefusesWrongLengths()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(Outcome, expected);
        QCOMPARE(outcome([&] { PrivateCrypto::open(envelope, recipient); }), expected);
    }

    void truncatedEnvelopesNeverOpen()
    {
        const QByteArray envelope =
            PrivateCrypto::seal(payloadFrom(sender), sender, recipient.encryptionPublicKey());
        // Every prefix is tried, from empty up to one byte short. From 49 bytes on, the tag no
        // longer matches.
        for (qsizetype length = 0; length < envelope.size(); ++length) {
            const Outcome result = outcome([&] { PrivateCrypto::open(envelope.left(length), recipient); });
            QCOMPARE(result, length < 49 ? Outcome::invalidEnvelope : Outcome::cryptoError);
        }
    }

    void openingWithAnotherIdentityFailsToDecrypt()
    {
        const QByteArray envelope =
            PrivateCrypto::seal(payloadFrom(sender), sender, recipient.encryptionPublicKey());
        // The stranger's private key yields another shared secret, so decryption fails rather than
        // the signature check.
        QCOMPARE(outcome([&] { PrivateCrypto::open(envelope, stranger); }), Outcome::cryptoError);
    }

    // Envelopes that decrypt, with a SignedPayload built by hand.
    void openingChecksTheSignedPayload_data()
    {
        QTest::addColumn<QByteArray>("signedJson");
        QTest::addColumn<Outcome>("expected");

        const QByteArray ownKey = recipient.encryptionPublicKey();
        const QByteArray payload = payloadFrom(sender).toJson();
        // Applies a change to a fresh payload and returns its JSON, which the rows then sign with
        // whichever identity they choose.
        const auto with = [&](auto change) {
            PrivatePayload changed = payloadFrom(sender);
            change(changed);
            return changed.toJson();
        };

        QTest::newRow("properly signed") << signedJson(sender, payload, ownKey) << Outcome::ok;
        // The signature covers the bytes as sent: another encoder's formatting verifies as it is.
        QByteArray spaced = payload; // same members and values, other white space
        // Puts white space around each comma that precedes a member name, giving bytes that differ
        // but parse to the same payload, as checked next.
        spaced.replace(",\"", " ,\n \"");
        QCOMPARE(PrivatePayload::fromJson(spaced), payloadFrom(sender));
        QTest::newRow("foreign formatting, signed as sent")
            << signedJson(sender, spaced, ownKey) << Outcome::ok;
        // The signature input includes the recipient's key, so a signature made for the stranger's
        // key fails at this recipient.
        QTest::newRow("signed for another recipient")
            << signedJson(sender, payload, stranger.encryptionPublicKey()) << Outcome::invalidSignature;
        QTest::newRow("altered and re-signed by someone else")
            << signedJson(stranger, with([](PrivatePayload& p) { p.body = QStringLiteral("sahte"); }), ownKey)
            << Outcome::invalidSignature;
        // Signed over the compact bytes but sent as the spaced bytes, so verification over the
        // bytes as sent fails.
        QTest::newRow("re-encoded after signing")
            << SignedPayload{spaced, sender.sign(signatureInput(payload, ownKey))}.toJson()
            << Outcome::invalidSignature;
        QTest::newRow("signature of 63 bytes")
            << SignedPayload{payload, sender.sign(signatureInput(payload, ownKey)).left(63)}.toJson()
            << Outcome::invalidSignature;
        QTest::newRow("empty signature")
            << SignedPayload{payload, QByteArray()}.toJson() << Outcome::invalidSignature;

        // Outer JSON that is malformed, is not an object, lacks the signature, or holds a payload
        // that is not padded standard base64 fails as jsonError.
        QTest::newRow("not JSON") << QByteArray("not json") << Outcome::jsonError;
        QTest::newRow("JSON array") << QByteArray("[]") << Outcome::jsonError;
        QTest::newRow("signature missing")
            << QByteArray(R"({"payload":")" + payload.toBase64() + R"("})") << Outcome::jsonError;
        QTest::newRow("payload unpadded base64") << QByteArray(R"({"payload":"e30","signature":"")"
                                                               R"(})")
                                                 << Outcome::jsonError;
        QTest::newRow("payload base64url")
            << QByteArray(R"({"payload":"-_-_","signature":""})") << Outcome::jsonError;
        // Properly signed bytes that don't form a whole payload object still fail as jsonError.
        QTest::newRow("payload not an object") << signedJson(sender, "[1]", ownKey) << Outcome::jsonError;
        QTest::newRow("payload truncated")
            << signedJson(sender, payload.chopped(1), ownKey) << Outcome::jsonError;

        // Signed by the real sender, but the payload declares a truncated key, which can't be
        // used, so the result is cryptoError.
        QTest::newRow("31-byte sender signing key")
            << signedJson(sender, with([](PrivatePayload& p) { p.sender.signingKey.chop(1); }), ownKey)
            << Outcome::cryptoError;
        QTest::newRow("empty sender route")
            << signedJson(sender, with([](PrivatePayload& p) { p.sender.route.clear(); }), ownKey)
            << Outcome::invalidIdentity;
        // The same empty route signed for the stranger's key gives invalidSignature, so the
        // signature is checked before the route.
        QTest::newRow("empty sender route, signature checked first")
            << signedJson(sender, with([](PrivatePayload& p) { p.sender.route.clear(); }),
                          stranger.encryptionPublicKey())
            << Outcome::invalidSignature;
        QTest::newRow("31-byte sender encryption key")
            << signedJson(sender, with([](PrivatePayload& p) { p.sender.encryptionKey.chop(1); }), ownKey)
            << Outcome::cryptoError;
    }

    void openingChecksTheSignedPayload()
    {
        QFETCH(QByteArray, signedJson);
        QFETCH(Outcome, expected);
        const QByteArray envelope = envelopeAround(signedJson, recipient.encryptionPublicKey());
        QCOMPARE(outcome([&] { PrivateCrypto::open(envelope, recipient); }), expected);
    }

    void errorsHaveTheirMessages()
    {
        QCOMPARE(message(PrivateCryptoError::invalidIdentity),
                 QStringLiteral("İleti kimliği doğrulanamadı."));
        QCOMPARE(message(PrivateCryptoError::invalidEnvelope),
                 QStringLiteral("Şifreli ileti biçimi doğrulanamadı."));
        QCOMPARE(message(PrivateCryptoError::invalidSignature),
                 QStringLiteral("İletinin imzası doğrulanamadı."));
        QCOMPARE(message(PrivateCryptoError::messageTooLarge),
                 QStringLiteral("İleti şifreleme sınırını aşıyor."));
        QCOMPARE(message(PrivateCryptoError::invalidRoute), QStringLiteral("Posta adresi doğrulanamadı."));
        // Library failures must stay apart from these: the store shows only the latter.
        const QByteArray envelope = QByteArray(1, 0x01) + QByteArray(60, 0x00);
        // A decryption failure must surface as a PlatformError in the crypto domain, not as the
        // failure type caught first, whose messages are listed above.
        try {
            PrivateCrypto::open(envelope, recipient);
            QFAIL("opened garbage");
        } catch (const QuorvelFailure&) {
            QFAIL("a decryption failure must not be a QuorvelFailure");
        } catch (const PlatformError& error) {
            QCOMPARE(error.domain, PlatformError::Domain::crypto);
        }
    }
};

QTEST_GUILESS_MAIN(TestEnvelope)
#include "tst_envelope.moc"
