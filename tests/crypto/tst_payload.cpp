// Payload JSON: what is written, what is read back, and what is refused.
#include "crypto/PrivatePayload.h"

#include "Outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using test::Outcome;
using test::outcome;

namespace {

// The sample has no requestID, a non-ASCII body and a sentAt whose fraction .125 = 1/8 is exact in
// binary. Its sender keys are 32 bytes of 0x01 and 32 bytes of 0x02.
PrivatePayload samplePayload()
{
    return PrivatePayload{
        QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
        PrivateMessageKind::friendRequest,
        PrivatePeer{QStringLiteral("route"), QByteArray(32, '\x01'), QByteArray(32, '\x02')},
        QStringLiteral("Konu"),
        QStringLiteral("Gövde"),
        789654321.125,
        std::nullopt};
}

// Parsing the writer's own output means the helpers below edit exactly what toJson produces,
// member names included.
QJsonObject sampleObject()
{
    return QJsonDocument::fromJson(samplePayload().toJson()).object();
}

// The result is re-serialised with QJsonDocument's default indented layout, so its bytes differ
// from the compact sample even where the content is the same.
QByteArray without(const char* member)
{
    QJsonObject object = sampleObject();
    object.remove(QLatin1String(member));
    return QJsonDocument(object).toJson();
}

QByteArray with(const char* member, const QJsonValue& value)
{
    QJsonObject object = sampleObject();
    object.insert(QLatin1String(member), value);
    return QJsonDocument(object).toJson();
}

// Edits one member of the nested sender object. An Undefined value removes that member instead of
// setting it.
QByteArray withSender(const char* member, const QJsonValue& value)
{
    QJsonObject sender = sampleObject().value(QLatin1String("sender")).toObject();
    if (value.isUndefined())
        sender.remove(QLatin1String(member));
    else
        sender.insert(QLatin1String(member), value);
    return with("sender", sender);
}

} // namespace

class TestPayload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without a requestID the object has six members: id, kind, sender, subject, body and sentAt.
    // Kinds are written as their names, and keys are written in padded base64.
    void writesRequestIDOnlyWhenPresent()
    {
        PrivatePayload payload = samplePayload();
        QJsonObject object = QJsonDocument::fromJson(payload.toJson()).object();
        QVERIFY(!object.contains(QLatin1String("requestID")));
        QCOMPARE(object.value(QLatin1String("kind")).toString(), QStringLiteral("friendRequest"));
        QCOMPARE(
            object.value(QLatin1String("sender")).toObject().value(QLatin1String("signingKey")).toString(),
            QStringLiteral("AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI="));
        QCOMPARE(object.size(), 6);

        payload.requestID = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
        object = QJsonDocument::fromJson(payload.toJson()).object();
        QCOMPARE(object.value(QLatin1String("requestID")).toString(), *payload.requestID);
        // The writer must produce compact JSON, with no line breaks anywhere in the output.
        QVERIFY(!payload.toJson().contains('\n')); // compact
    }

    // The rows stress the number and string writers. They cover many fractional digits, a negative
    // value, the smallest subnormal, the largest double, zero, every short JSON escape, control
    // characters including NUL, and non-ASCII text that includes a surrogate pair and U+2028.
    void roundTripsExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("sentAt");
        QTest::addColumn<bool>("withRequestID");
        QTest::newRow("plain") << QStringLiteral("Merhaba") << 789654321.125 << true;
        QTest::newRow("many decimals") << QStringLiteral("x") << 789654321.123456789 << false;
        QTest::newRow("negative time") << QStringLiteral("x") << -31.0000001 << false;
        QTest::newRow("tiny time") << QStringLiteral("x") << 4.9e-324 << false;
        QTest::newRow("huge time") << QStringLiteral("x") << std::numeric_limits<double>::max() << false;
        QTest::newRow("zero") << QStringLiteral("x") << 0.0 << false;
        QTest::newRow("quotes and escapes") << QStringLiteral("\"\\/\b\f\n\r\t") << 1.0 << false;
        QTest::newRow("control and NUL") << QString::fromUtf16(u"a\u0000b\u0001\u001f") << 1.0 << false;
        QTest::newRow("non-ASCII") << QStringLiteral("çğıöşü ÇĞİÖŞÜ 😀 \u2028") << 1.0 << true;
        QTest::newRow("empty") << QString() << 1.0 << true;
    }

    void roundTripsExactly()
    {
        QFETCH(QString, text);
        QFETCH(double, sentAt);
        QFETCH(bool, withRequestID);
        PrivatePayload payload = samplePayload();
        // The same text goes into every string field, and the body gets it twice, so escaping is
        // exercised in the top-level members and inside sender as well.
        payload.id = text;
        payload.subject = text;
        payload.body = text + text;
        payload.sender.route = text;
        payload.sentAt = sentAt;
        if (withRequestID)
            payload.requestID = text;
        const PrivatePayload back = PrivatePayload::fromJson(payload.toJson());
        QCOMPARE(back, payload);
        // QCOMPARE on doubles is a fuzzy comparison, so memcmp is used to require bit-identical
        // values. A writer that drops the last significant digit would fail here.
        QVERIFY(std::memcmp(&back.sentAt, &payload.sentAt, sizeof(double)) == 0);
    }

    void readsEveryKind_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << QStringLiteral("message") << int(PrivateMessageKind::message);
        QTest::newRow("friendRequest")
            << QStringLiteral("friendRequest") << int(PrivateMessageKind::friendRequest);
        QTest::newRow("friendAccept")
            << QStringLiteral("friendAccept") << int(PrivateMessageKind::friendAccept);
        QTest::newRow("friendDecline")
            << QStringLiteral("friendDecline") << int(PrivateMessageKind::friendDecline);
    }

    // Parsing each kind name and passing it back through rawValue must give the same string, so
    // the two mappings stay inverse.
    void readsEveryKind()
    {
        QFETCH(QString, raw);
        QFETCH(int, kind);
        QCOMPARE(int(PrivatePayload::fromJson(with("kind", raw)).kind), kind);
        QCOMPARE(rawValue(PrivateMessageKind(kind)), raw);
    }

    // The reader accepts unknown members, a free-form id, an integer sentAt and keys of any
    // length. It refuses other spellings of kind, missing or mistyped members, a null requestID,
    // non-strict base64 and malformed documents.
    void decodingChecksMembersAndTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Outcome>("expected");
        QTest::newRow("sample") << samplePayload().toJson() << Outcome::ok;
        QTest::newRow("unknown member") << with("extra", QJsonObject{{QLatin1String("x"), 1}}) << Outcome::ok;
        QTest::newRow("id not a UUID") << with("id", QStringLiteral("not a uuid")) << Outcome::ok;
        QTest::newRow("integer sentAt") << with("sentAt", 12) << Outcome::ok;
        QTest::newRow("31-byte sender key")
            << withSender("encryptionKey", QString::fromLatin1(QByteArray(31, 'k').toBase64()))
            << Outcome::ok;
        // Empty key strings and a different member order are accepted, which shows that sender
        // keys are not length-checked here and that member order is not significant.
        QTest::newRow("members reordered")
            << QByteArray(
                   R"({"sentAt":1,"body":"b","subject":"s","sender":{"signingKey":"","encryptionKey":"","route":""},"kind":"message","id":"i"})")
            << Outcome::ok;

        QTest::newRow("kind in other case") << with("kind", QStringLiteral("Message")) << Outcome::jsonError;
        QTest::newRow("kind friendrequest")
            << with("kind", QStringLiteral("friendrequest")) << Outcome::jsonError;
        QTest::newRow("kind with space") << with("kind", QStringLiteral("message ")) << Outcome::jsonError;
        QTest::newRow("kind not a string") << with("kind", 0) << Outcome::jsonError;
        // Adds one "without" row per required member. requestID is not in the list because it may
        // be absent.
        for (const char* member : {"id", "kind", "sender", "subject", "body", "sentAt"})
            QTest::newRow(qPrintable(QStringLiteral("without %1").arg(QLatin1String(member))))
                << without(member) << Outcome::jsonError;
        QTest::newRow("sentAt as text") << with("sentAt", QStringLiteral("1")) << Outcome::jsonError;
        QTest::newRow("sentAt null") << with("sentAt", QJsonValue::Null) << Outcome::jsonError;
        QTest::newRow("id as number") << with("id", 7) << Outcome::jsonError;
        QTest::newRow("body as array") << with("body", QJsonArray{}) << Outcome::jsonError;
        // An absent requestID is allowed, but an explicit null is not: the member is either a
        // string or missing.
        QTest::newRow("requestID null") << with("requestID", QJsonValue::Null) << Outcome::jsonError;
        QTest::newRow("requestID number") << with("requestID", 1) << Outcome::jsonError;
        QTest::newRow("sender as text") << with("sender", QStringLiteral("x")) << Outcome::jsonError;
        QTest::newRow("sender without signingKey")
            << withSender("signingKey", QJsonValue::Undefined) << Outcome::jsonError;
        QTest::newRow("sender without route")
            << withSender("route", QJsonValue::Undefined) << Outcome::jsonError;
        QTest::newRow("sender route as number") << withSender("route", 3) << Outcome::jsonError;
        QTest::newRow("sender key unpadded")
            << withSender("signingKey", QStringLiteral("AA")) << Outcome::jsonError;
        QTest::newRow("sender key base64url")
            << withSender("signingKey", QStringLiteral("-_-_")) << Outcome::jsonError;

        const QByteArray sample = samplePayload().toJson();
        QTest::newRow("empty input") << QByteArray() << Outcome::jsonError;
        QTest::newRow("truncated") << sample.chopped(1) << Outcome::jsonError;
        QTest::newRow("trailing garbage") << sample + "x" << Outcome::jsonError;
        QTest::newRow("array") << QByteArray("[]") << Outcome::jsonError;
        QTest::newRow("string") << QByteArray(R"("message")") << Outcome::jsonError;
        // 0xff and 0xfe never occur in valid UTF-8, so this makes the text of a string member
        // undecodable.
        QTest::newRow("invalid UTF-8")
            << QByteArray(sample).replace("Konu", "K\xff\xfeu") << Outcome::jsonError;
        // The unknown member nests 100000 arrays. Unknown members are otherwise ignored, but this
        // one must still end in jsonError rather than being accepted.
        QTest::newRow("deeply nested unknown member")
            << QByteArray(sample).replace("\"subject\":", "\"x\":" + QByteArray(100000, '[') +
                                                              QByteArray(100000, ']') + ",\"subject\":")
            << Outcome::jsonError;
    }

    void decodingChecksMembersAndTypes()
    {
        QFETCH(QByteArray, json);
        // Guards the data rows: every row except "sample" must actually differ from the sample's
        // bytes, so no edit silently did nothing.
        QVERIFY(json != samplePayload().toJson() || QByteArray(QTest::currentDataTag()) == "sample");
        QFETCH(Outcome, expected);
        QCOMPARE(outcome([&] { PrivatePayload::fromJson(json); }), expected);
    }

    void truncatedJsonNeverDecodes()
    {
        const QByteArray json = samplePayload().toJson();
        // Every proper prefix, from the empty one up to one byte short of the full text, must be
        // refused.
        for (qsizetype length = 0; length < json.size(); ++length)
            QCOMPARE(outcome([&] { PrivatePayload::fromJson(json.left(length)); }), Outcome::jsonError);
    }
};

QTEST_GUILESS_MAIN(TestPayload)
#include "tst_payload.moc"
