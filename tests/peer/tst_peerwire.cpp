// The sidecar's line messages: commands written, answers and events read, profiles, error words.
#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "peer/PeerCommand.h"
#include "peer/PeerProcessError.h"
#include "peer/PeerWireProfile.h"
#include "peer/Response.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Returns count copies of one fill byte. The tests give each key its own fill letter so a decoded
// value shows which field it came from: 'e' is the encryption key and 's' is the signing key.
QByteArray bytes(int count, char fill = 'k')
{
    return QByteArray(count, fill);
}

// Parses one encoded line and takes its top-level object. Malformed JSON or an array gives an
// empty object, so the key checks that follow fail instead of crashing.
QJsonObject objectOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds the valid profile used as the baseline. The three 32-byte fields filled with 'r', 'e' and
// 's' come back as route, encryption key and signing key in profilesDecodeToPeers. The two 64-byte
// fields are signatures, which decode does not check.
PeerWireProfile sampleProfile()
{
    return {base64URLString(bytes(32, 'r')), base64URLString(bytes(32, 'e')), base64URLString(bytes(32, 's')),
            base64URLString(bytes(64, 'a')), base64URLString(bytes(64, 'g'))};
}

// Compact JSON output contains no line feed, so each object fits on the single line the sidecar
// reads.
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Upper-case UUID text with no braces. Rows compare it against its lower-case form and against
// brace-wrapped or non-UUID ids.
const QString someID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

} // namespace

class TestPeerWire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs one encoded command with the exact set of top-level keys it must have.
    // Missing keys and extra keys both fail the comparison.
    void commandsCarryOnlyTheirMembers_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QStringList>("members");
        const PeerWireProfile profile = sampleProfile();
        QTest::newRow("start")
            << PeerCommand::start(QStringLiteral("123456789"), profile, QStringLiteral("KEY")).encode()
            << QStringList{u"id"_s, u"op"_s, u"code"_s, u"profile"_s, u"issuerKey"_s};
        QTest::newRow("resolve") << PeerCommand::resolve(QStringLiteral("123456789")).encode()
                                 << QStringList{u"id"_s, u"op"_s, u"code"_s};
        // The recipient holds a route, an encryption key and a signing key. The "deliver" row
        // expects only route and signingKey on the wire, so the encryption key must not be
        // written.
        const PrivatePeer recipient{QStringLiteral("ROUTE"), bytes(32, 'e'), bytes(32, 's')};
        QTest::newRow("deliver") << PeerCommand::deliver(recipient, bytes(10)).encode()
                                 << QStringList{u"id"_s, u"op"_s, u"route"_s, u"signingKey"_s,
                                                u"ciphertext"_s};
        QTest::newRow("proof") << PeerCommand::proof(QStringLiteral("C"), bytes(64)).encode()
                               << QStringList{u"id"_s, u"op"_s, u"proofID"_s, u"signature"_s};
        QTest::newRow("ack accepted")
            << PeerCommand::ack(QStringLiteral("P"), bytes(64)).encode()
            << QStringList{u"id"_s, u"op"_s, u"packetID"_s, u"accepted"_s, u"receipt"_s};
        QTest::newRow("ack refused has no receipt")
            << PeerCommand::ack(QStringLiteral("P"), std::nullopt).encode()
            << QStringList{u"id"_s, u"op"_s, u"packetID"_s, u"accepted"_s};
    }

    void commandsCarryOnlyTheirMembers()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QStringList, members);
        // One command per line: a line feed in the output would split it into two messages for the
        // reader.
        QVERIFY(!encoded.contains('\n'));
        QVERIFY(!encoded.contains("null"));
        const QJsonObject object = objectOf(encoded);
        QStringList keys = object.keys();
        keys.sort();
        members.sort();
        // Both lists are sorted first because QJsonObject key order and the order of the expected
        // list need not match.
        QCOMPARE(keys, members);
        // The id must be upper-case hex with hyphens and no braces, so a lower-case or braced UUID
        // from the encoder fails here.
        static const QRegularExpression upperUuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(upperUuid.match(object.value(QStringLiteral("id")).toString()).hasMatch());
    }

    void commandValuesAreWrittenAsTheSidecarReadsThem()
    {
        const PeerWireProfile profile = sampleProfile();
        const QJsonObject start = objectOf(
            PeerCommand::start(QStringLiteral("123456789"), profile, QStringLiteral("KEY")).encode());
        QCOMPARE(start.value(QStringLiteral("op")).toString(), QStringLiteral("start"));
        // Reading the written profile back with fromJson must give the original, which pins the
        // member names and their encoding.
        QCOMPARE(PeerWireProfile::fromJson(start.value(QStringLiteral("profile"))), profile);
        QCOMPARE(start.value(QStringLiteral("issuerKey")).toString(), QStringLiteral("KEY"));

        // The byte 0xfb repeated gives 6-bit groups 62 and 63. Their characters differ between
        // standard base64 and base64url, so this comparison pins the URL-safe alphabet.
        const QByteArray envelope = bytes(100, '\xfb');
        const PrivatePeer recipient{QStringLiteral("ROUTE"), bytes(32, 'e'), bytes(32, 's')};
        const QJsonObject deliver = objectOf(PeerCommand::deliver(recipient, envelope).encode());
        QCOMPARE(deliver.value(QStringLiteral("route")).toString(), QStringLiteral("ROUTE"));
        QCOMPARE(deliver.value(QStringLiteral("signingKey")).toString(), base64URLString(bytes(32, 's')));
        QCOMPARE(deliver.value(QStringLiteral("ciphertext")).toString(), base64URLString(envelope));

        const QJsonObject proof =
            objectOf(PeerCommand::proof(QStringLiteral("C-1"), bytes(64, 'p')).encode());
        QCOMPARE(proof.value(QStringLiteral("proofID")).toString(), QStringLiteral("C-1"));
        QCOMPARE(proof.value(QStringLiteral("signature")).toString(), base64URLString(bytes(64, 'p')));

        const QJsonObject ack = objectOf(PeerCommand::ack(QStringLiteral("P-1"), bytes(64, 'z')).encode());
        // Passing a receipt sets "accepted" to true. Passing nullopt, checked below, sets it to
        // false, so acceptance is derived only from whether a receipt is present.
        QCOMPARE(ack.value(QStringLiteral("accepted")), QJsonValue(true));
        QCOMPARE(ack.value(QStringLiteral("receipt")).toString(), base64URLString(bytes(64, 'z')));
        QCOMPARE(objectOf(PeerCommand::ack(QStringLiteral("P-1"), std::nullopt).encode())
                     .value(QStringLiteral("accepted")),
                 QJsonValue(false));
    }

    void lineFeedsInsideTextsAreEscaped()
    {
        // A resolve code holding line feed, carriage return and U+2028 must come out escaped. The
        // encoded line stays single and the text round-trips unchanged.
        const QByteArray encoded = PeerCommand::resolve(QStringLiteral("12\n34\r\u2028")).encode();
        QVERIFY(!encoded.contains('\n'));
        QCOMPARE(objectOf(encoded).value(QStringLiteral("code")).toString(),
                 QStringLiteral("12\n34\r\u2028"));
    }

    // Two commands built with identical arguments must still get different ids, so each answer can
    // be matched to its own command.
    void idsAreFresh() { QVERIFY(PeerCommand::resolve({}).id != PeerCommand::resolve({}).id); }

    void responsesAreDecodedByTheRules_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("valid");
        // The names are listed in the order the test function checks the fields: id ok error event
        // packetID ciphertext profile receipt success.
        QTest::addColumn<QString>("fields"); // which optional fields come out set

        const QJsonObject profile = sampleProfile().toJson();
        // The object is taken by value, so every row starts from an unmodified copy of answer or
        // profile.
        const auto with = [](QJsonObject object, const char* key, QJsonValue value) {
            object.insert(QLatin1String(key), value);
            return object;
        };
        const QJsonObject answer{{u"id"_s, someID}, {u"ok"_s, true}};

        // The JSON type of "value" decides which field is set: true sets success, a string sets
        // receipt and an object sets profile.
        QTest::newRow("answer with true") << line(with(answer, "value", true)) << true << u"id ok success"_s;
        QTest::newRow("answer with a string")
            << line(with(answer, "value", u"R"_s)) << true << u"id ok receipt"_s;
        QTest::newRow("answer with a profile")
            << line(with(answer, "value", profile)) << true << u"id ok profile"_s;
        // A profile missing a member, or holding a non-string member, leaves profile unset. The
        // line itself still decodes, unlike a wrongly typed top-level member.
        QJsonObject partial = profile;
        partial.remove(QStringLiteral("routeSignature"));
        QTest::newRow("profile missing routeSignature reads nothing")
            << line(with(answer, "value", partial)) << true << u"id ok"_s;
        QTest::newRow("profile member not a string")
            << line(with(answer, "value", with(profile, "route", 7))) << true << u"id ok"_s;
        QTest::newRow("value of another type")
            << line(with(answer, "value", QJsonArray{1})) << true << u"id ok"_s;
        // A lower-case id is accepted on input even though commands always write upper case.
        QTest::newRow("lower-case id")
            << line(QJsonObject{{u"id"_s, someID.toLower()}, {u"ok"_s, true}}) << true << u"id ok"_s;
        // A null "ok" counts as absent, not as a type error.
        QTest::newRow("ok null reads as absent")
            << line(QJsonObject{{u"id"_s, someID}, {u"ok"_s, QJsonValue::Null}}) << true << u"id"_s;
        QTest::newRow("failure word")
            << line(QJsonObject{{u"id"_s, someID}, {u"ok"_s, false}, {u"error"_s, u"busy"_s}}) << true
            << u"id ok error"_s;
        QTest::newRow("packet event")
            << line(QJsonObject{
                   {u"event"_s, u"packet"_s}, {u"packetID"_s, u"P"_s}, {u"ciphertext"_s, u"AA"_s}})
            << true << u"event packetID ciphertext"_s;
        QTest::newRow("unknown members ignored")
            << line(QJsonObject{{u"x"_s, 1}, {u"event"_s, u"hello"_s}}) << true << u"event"_s;

        // An id that does not parse as a plain UUID, whether short text, brace-wrapped or a
        // number, rejects the whole line even when "ok" is true.
        QTest::newRow("id not UUID text drops the line even with ok")
            << line(QJsonObject{{u"id"_s, u"1234"_s}, {u"ok"_s, true}}) << false << u""_s;
        QTest::newRow("id in braces")
            << line(QJsonObject{{u"id"_s, u"{"_s + someID + u"}"_s}, {u"ok"_s, true}}) << false << u""_s;
        QTest::newRow("id a number") << line(QJsonObject{{u"id"_s, 5}, {u"ok"_s, true}}) << false << u""_s;
        // Any top-level member of the wrong JSON type rejects the line. This covers ok, error,
        // event, packetID and ciphertext.
        QTest::newRow("ok a string") << line(QJsonObject{{u"id"_s, someID}, {u"ok"_s, u"true"_s}}) << false
                                     << u""_s;
        QTest::newRow("error a number")
            << line(QJsonObject{{u"id"_s, someID}, {u"error"_s, 1}}) << false << u""_s;
        QTest::newRow("event an object") << line(QJsonObject{{u"event"_s, QJsonObject{}}}) << false << u""_s;
        QTest::newRow("packetID a boolean") << line(QJsonObject{{u"packetID"_s, true}}) << false << u""_s;
        QTest::newRow("ciphertext an array")
            << line(QJsonObject{{u"ciphertext"_s, QJsonArray{}}}) << false << u""_s;
        // Input that is not a JSON object, or not valid UTF-8, is rejected outright.
        QTest::newRow("not JSON") << QByteArray("{\"id\":") << false << u""_s;
        QTest::newRow("an array") << QByteArray("[1,2]") << false << u""_s;
        QTest::newRow("not UTF-8") << QByteArray("{\"event\":\"\xff\"}") << false << u""_s;

        // A "\ud800" escape is valid JSON but no text: it has no UTF-8 form.
        const auto lone = [](QJsonObject object) { return line(object).replace("LONE", "\\ud800"); };
        QTest::newRow("lone surrogate in the error word drops the line")
            << lone(QJsonObject{{u"id"_s, someID}, {u"ok"_s, false}, {u"error"_s, u"LONE"_s}}) << false
            << u""_s;
        QTest::newRow("lone low surrogate in the event drops the line")
            << QByteArray("{\"event\":\"a\\udc00\"}") << false << u""_s;
        // A correctly paired high and low surrogate forms one character and is accepted.
        QTest::newRow("surrogate pair is text")
            << QByteArray("{\"event\":\"\\ud83d\\ude00\"}") << true << u"event"_s;
        // Inside "value" a lone surrogate only clears that value, even in a profile member the
        // reader otherwise ignores. The rest of the line survives.
        QTest::newRow("lone surrogate in a profile route reads nothing")
            << lone(with(answer, "value", with(profile, "route", u"LONE"_s))) << true << u"id ok"_s;
        QTest::newRow("lone surrogate in an unknown profile member reads nothing")
            << lone(with(answer, "value", with(profile, "note", u"LONE"_s))) << true << u"id ok"_s;
        QTest::newRow("lone surrogate as a receipt reads nothing")
            << lone(with(answer, "value", u"LONE"_s)) << true << u"id ok"_s;
    }

    void responsesAreDecodedByTheRules()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, valid);
        QFETCH(QString, fields);
        // decode returns an empty optional when it rejects the line. Otherwise it returns a
        // Response whose optional fields are checked below.
        const auto response = Response::decode(input);
        QCOMPARE(response.has_value(), valid);
        if (!response)
            return;
        // Collects the names of the fields that came out set and joins them with spaces. Unset or
        // wrongly expected fields show up as a text mismatch naming the row.
        QStringList set;
        if (response->id)
            set << u"id"_s;
        if (response->ok)
            set << u"ok"_s;
        if (response->error)
            set << u"error"_s;
        if (response->event)
            set << u"event"_s;
        if (response->packetID)
            set << u"packetID"_s;
        if (response->ciphertext)
            set << u"ciphertext"_s;
        if (response->profile)
            set << u"profile"_s;
        if (response->receipt)
            set << u"receipt"_s;
        if (response->success)
            set << u"success"_s;
        QCOMPARE(set.join(u' '), fields);
    }

    // The members of "prove" and "packet" events never drop the line: a malformed one stays empty,
    // and the supervisor then ignores the proof request or refuses the packet.
    void eventMembersAreReadOnTheirOwn_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("hasSender");
        QTest::addColumn<QString>("proofID");
        QTest::addColumn<QString>("channel");
        const QJsonObject profile = sampleProfile().toJson();
        // A valid sender needs a string code, a decodable profile, a channel and a proof. The
        // packet lambda wraps any value as the "sender" of an otherwise valid packet event.
        const QJsonObject sender{{u"code"_s, u"123456789"_s},
                                 {u"profile"_s, profile},
                                 {u"channel"_s, u"CH"_s},
                                 {u"proof"_s, u"PR"_s}};
        const auto packet = [](const QJsonValue& from) {
            return QJsonDocument(QJsonObject{{u"event"_s, u"packet"_s},
                                             {u"packetID"_s, u"P"_s},
                                             {u"ciphertext"_s, u"AA"_s},
                                             {u"sender"_s, from}})
                .toJson(QJsonDocument::Compact);
        };
        // Each copy breaks exactly one member: proof removed, code as a number, or a profile cut
        // down to a route. Any one of these leaves sender unset without rejecting the line.
        QJsonObject withoutProof = sender;
        withoutProof.remove(u"proof"_s);
        QJsonObject numericCode = sender;
        numericCode.insert(u"code"_s, 123456789);
        QJsonObject brokenProfile = sender;
        brokenProfile.insert(u"profile"_s, QJsonObject{{u"route"_s, u"R"_s}});
        QTest::newRow("packet with a sender") << packet(sender) << true << QString() << QString();
        QTest::newRow("sender without a proof") << packet(withoutProof) << false << QString() << QString();
        QTest::newRow("sender with a numeric code") << packet(numericCode) << false << QString() << QString();
        QTest::newRow("sender with a broken profile")
            << packet(brokenProfile) << false << QString() << QString();
        // A sender given as plain text instead of an object also leaves sender unset.
        QTest::newRow("sender as text") << packet(u"123456789"_s) << false << QString() << QString();
        // proofID and channel are read independently of each other. A numeric proofID clears only
        // proofID, and channel is still read.
        QTest::newRow("prove") << QByteArray(R"({"event":"prove","proofID":"C","channel":"AAAA"})") << false
                               << u"C"_s << u"AAAA"_s;
        QTest::newRow("prove with a numeric id")
            << QByteArray(R"({"event":"prove","proofID":7,"channel":"AAAA"})") << false << QString()
            << u"AAAA"_s;
        QJsonObject loneCode = sender;
        loneCode.insert(u"code"_s, u"LONE"_s);
        // The code becomes eight digits followed by a lone high surrogate. That drops sender only,
        // matching how surrogates are handled inside "value".
        QTest::newRow("sender with a lone surrogate in its code")
            << packet(loneCode).replace("LONE", "12345678\\udbff") << false << QString() << QString();
        QTest::newRow("prove with a lone surrogate in the channel")
            << QByteArray("{\"event\":\"prove\",\"proofID\":\"C\",\"channel\":\"AA\\ud800\"}") << false
            << u"C"_s << QString();
    }

    void eventMembersAreReadOnTheirOwn()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, hasSender);
        QFETCH(QString, proofID);
        QFETCH(QString, channel);
        const auto response = Response::decode(line);
        // No row here may reject the line. A malformed event member must only clear that member.
        QVERIFY(response);
        QCOMPARE(response->sender.has_value(), hasSender);
        if (hasSender) {
            QCOMPARE(response->sender->code, u"123456789"_s);
            QCOMPARE(response->sender->profile, sampleProfile());
            QCOMPARE(response->sender->channel, u"CH"_s);
            QCOMPARE(response->sender->proof, u"PR"_s);
        }
        // value_or(QString()) turns an unset member into empty text, so an empty expected column
        // means the member must be unset.
        QCOMPARE(response->proofID.value_or(QString()), proofID);
        QCOMPARE(response->channel.value_or(QString()), channel);
    }

    void idsCompareByValue()
    {
        // Both lines carry only an id, which is enough for decode to succeed.
        const auto upper = Response::decode(line(QJsonObject{{u"id"_s, someID}}));
        const auto lower = Response::decode(line(QJsonObject{{u"id"_s, someID.toLower()}}));
        QVERIFY(upper && lower);
        // Ids are compared as parsed values, so upper-case and lower-case text give equal ids.
        // uuidText writes the id back in the upper-case form commands use.
        QCOMPARE(*upper->id, *lower->id);
        QCOMPARE(uuidText(*lower->id), someID);
    }

    void errorWordsMapExactly_data()
    {
        // Maps an optional error word from the sidecar to a PeerProcessError. Only the four exact
        // lower-case words match.
        QTest::addColumn<std::optional<QString>>("word");
        QTest::addColumn<PeerProcessError>("error");
        QTest::newRow("offline") << std::optional<QString>(QStringLiteral("offline"))
                                 << PeerProcessError::offline;
        QTest::newRow("busy") << std::optional<QString>(QStringLiteral("busy")) << PeerProcessError::busy;
        QTest::newRow("unavailable") << std::optional<QString>(QStringLiteral("unavailable"))
                                     << PeerProcessError::unavailable;
        QTest::newRow("rejected") << std::optional<QString>(QStringLiteral("rejected"))
                                  << PeerProcessError::rejected;
        // Matching is exact: a capital letter, a trailing space, an unknown word or no word at all
        // each map to invalid.
        QTest::newRow("Busy with a capital")
            << std::optional<QString>(QStringLiteral("Busy")) << PeerProcessError::invalid;
        QTest::newRow("padded word") << std::optional<QString>(QStringLiteral("busy "))
                                     << PeerProcessError::invalid;
        QTest::newRow("unknown word")
            << std::optional<QString>(QStringLiteral("invalid")) << PeerProcessError::invalid;
        QTest::newRow("no word") << std::optional<QString>() << PeerProcessError::invalid;
    }

    void errorWordsMapExactly()
    {
        QFETCH(std::optional<QString>, word);
        QFETCH(PeerProcessError, error);
        QCOMPARE(workerError(word), error);
    }

    void everyErrorHasItsMessage()
    {
        // Every error has one fixed user-facing text. message() and Failure::description() must
        // both return it.
        const std::pair<PeerProcessError, const char*> cases[] = {
            {PeerProcessError::runtimeMissing, "Eş ağı bileşeni kurulu değil."},
            {PeerProcessError::stopped, "Eş ağı bağlantısı kesildi."},
            {PeerProcessError::invalid, "Eş ağı beklenmeyen bir yanıt verdi."},
            {PeerProcessError::offline, "Alıcıya ulaşılamadı. İleti bu cihazda bekliyor."},
            {PeerProcessError::busy, "Eş ağı meşgul. Uygulama tekrar deneyecek."},
            {PeerProcessError::unavailable, "Eş ağına şu anda ulaşılamıyor."},
            {PeerProcessError::rejected, "Alıcı iletinin kaydedildiğini doğrulayamadı."},
            {PeerProcessError::invalidReceipt, "İletinin teslim imzası doğrulanamadı."},
        };
        for (const auto& [error, text] : cases) {
            // The literals contain non-ASCII letters, so they are read as UTF-8 to match the
            // QString the code returns.
            QCOMPARE(message(error), QString::fromUtf8(text));
            QCOMPARE(Failure{error}.description(), QString::fromUtf8(text));
        }
    }

    void profilesDecodeToPeers_data()
    {
        QTest::addColumn<PeerWireProfile>("profile");
        QTest::addColumn<bool>("decodes");
        const PeerWireProfile good = sampleProfile();
        QTest::newRow("good") << good << true;
        // Copies the good profile and replaces one QString member, chosen through a
        // pointer-to-member, so each row differs from good in exactly one field.
        const auto changed = [&](QString PeerWireProfile::*member, QString text) {
            PeerWireProfile profile = good;
            profile.*member = std::move(text);
            return profile;
        };
        // Route, encryption key and signing key must decode to exactly 32 bytes, so 31 and 33
        // bytes are both refused.
        QTest::newRow("route of 31 bytes")
            << changed(&PeerWireProfile::route, base64URLString(bytes(31))) << false;
        QTest::newRow("route of 33 bytes")
            << changed(&PeerWireProfile::route, base64URLString(bytes(33))) << false;
        // A trailing '=' pad is refused, so base64url text must come unpadded.
        QTest::newRow("route padded") << changed(&PeerWireProfile::route, good.route + u'=') << false;
        QTest::newRow("encryption key of 31 bytes")
            << changed(&PeerWireProfile::encryptionKey, base64URLString(bytes(31))) << false;
        QTest::newRow("signing key not base64url")
            << changed(&PeerWireProfile::signingKey, QStringLiteral("not base64url!")) << false;
        // With 0xfb bytes the URL-safe text contains '-'. Replacing it with the standard '+' must
        // make decoding fail.
        QTest::newRow("signing key in standard alphabet")
            << changed(&PeerWireProfile::signingKey, base64URLString(bytes(32, '\xfb')).replace(u'-', u'+'))
            << false;
        // An attestation of "?" still decodes, showing the signature fields are not validated
        // here.
        QTest::newRow("signatures are not looked at")
            << changed(&PeerWireProfile::attestation, QStringLiteral("?")) << true;
    }

    void profilesDecodeToPeers()
    {
        QFETCH(PeerWireProfile, profile);
        QFETCH(bool, decodes);
        // decode either returns a peer or throws Failure<PeerProcessError>. For bad profiles the
        // error must be invalid, and any other exception escapes and fails the test.
        try {
            const PrivatePeer peer = decode(profile);
            QVERIFY(decodes);
            // The route is kept as its base64url text, while both keys come back as raw bytes.
            QCOMPARE(peer.route, profile.route);
            QCOMPARE(peer.encryptionKey, bytes(32, 'e'));
            QCOMPARE(peer.signingKey, bytes(32, 's'));
        } catch (const Failure<PeerProcessError>& failure) {
            QVERIFY(!decodes);
            QCOMPARE(failure.error, PeerProcessError::invalid);
        }
    }

    void profilesTravelBothWays()
    {
        const PrivatePeer peer{base64URLString(bytes(32, 'r')), bytes(32, 'e'), bytes(32, 's')};
        // from keeps the peer's keys and adds the two given signature texts. The profile then
        // survives toJson/fromJson, and decode returns the original peer.
        const PeerWireProfile profile = PeerWireProfile::from(peer, QStringLiteral("A"), QStringLiteral("S"));
        QCOMPARE(profile.encryptionKey, base64URLString(bytes(32, 'e')));
        QCOMPARE(profile.attestation, QStringLiteral("A"));
        QCOMPARE(PeerWireProfile::fromJson(profile.toJson()), profile);
        QCOMPARE(decode(profile), peer);
        // fromJson of a JSON string, not an object, yields an empty optional.
        QVERIFY(!PeerWireProfile::fromJson(QJsonValue(QStringLiteral("profile"))));
    }
};

// The test builds no widgets, so the main function does not need a GUI application object.
QTEST_GUILESS_MAIN(TestPeerWire)
#include "tst_peerwire.moc"
