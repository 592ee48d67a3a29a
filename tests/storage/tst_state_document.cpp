// The state document's JSON form: what a new document holds, the exact round trip, the rules for
// absent members, and the strict reading of broken documents.

#include "Samples.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "storage/PrivateState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Tests for how the state document is written to JSON and read back. A few helpers carry the
// tests. parsed and text move between bytes and Qt's JSON objects, so a test can edit a written
// document one member at a time. readFails counts either error type thrown by
// PrivateState::fromJson as a refusal of the whole document, and uncached writes a copy whose
// jsonCache was reset, which gives the from-scratch text. The kept-text tests share cachedDocument
// and the changes() table: each row changes a copy of a document already written, and the test
// checks that the text written through the shared cache matches a fresh write, for the copy and
// for the original, also when two threads write at once.
QJsonObject parsed(const QByteArray& json)
{
    // QVERIFY can only return from a void function. This helper returns an object, so text that
    // fails to parse ends the whole run with qFatal instead.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("not JSON: %s", qPrintable(error.errorString()));
    // For a document whose top level is an array, object() gives an empty object. Callers only
    // pass text that toJson wrote.
    return document.object();
}

QByteArray text(const QJsonObject& object)
{
    // Compact output has no white space, so rows built from it differ from the written text only
    // in the member that was changed.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool sameBits(double a, double b)
{
    // Compares the bit patterns rather than using ==. Written 0.0 and read -0.0 compare equal with
    // == but differ here in the sign bit, so a date that loses its sign fails.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether reading fails as a whole: with the JSON error or the identity's own failure.
bool readFails(const QByteArray& json)
{
    // Only these two exception types count as a refused read. Any other exception escapes, and
    // QtTest reports it as an error instead of a pass.
    try {
        PrivateState::fromJson(json);
    } catch (const PlatformError&) {
        return true;
    } catch (const QuorvelFailure&) {
        return true;
    }
    return false;
}

void compareMails(const MailList& read, const MailList& written)
{
    // Compares field by field, so a failure names the field that differs rather than just the
    // whole mail.
    QCOMPARE(read.size(), written.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        QCOMPARE(read[i].id, written[i].id);
        QCOMPARE(read[i].subject, written[i].subject);
        QCOMPARE(read[i].body, written[i].body);
        // Dates need an exact round trip, so they are compared by bits. On failure the written
        // value is printed with 17 significant digits, which is enough to show that exact double.
        QVERIFY2(sameBits(read[i].date, written[i].date),
                 qPrintable(QString::number(written[i].date, 'g', 17)));
        QCOMPARE(read[i].kind, written[i].kind);
        QCOMPARE(read[i].isOutgoing, written[i].isOutgoing);
        QCOMPARE(read[i].peer, written[i].peer);
        QCOMPARE(read[i].recipientCode, written[i].recipientCode);
        QCOMPARE(read[i].requestID, written[i].requestID);
        QCOMPARE(read[i].requestStatus, written[i].requestStatus);
        QCOMPARE(read[i].isDelivered, written[i].isDelivered);
        QCOMPARE(read[i].isUnread, written[i].isUnread);
        QCOMPARE(read[i].senderCode, written[i].senderCode);
        // fingerprint() is derived from the mail's other fields, so this also checks that the read
        // fields combine the same way.
        QCOMPARE(read[i].fingerprint(), written[i].fingerprint());
    }
}

// The text of `state` written without any kept text.
QByteArray uncached(PrivateState state)
{
    // A default StateJsonCacheRef drops the kept text. The state is taken by value, so the
    // caller's cache is left as it was.
    state.jsonCache = StateJsonCacheRef();
    return state.toJson();
}

// A document with enough of everything for the kept text to matter: mails in both lists, one dated
// exactly zero, one unread with its sender's code, and a received record per inbox mail.
PrivateState cachedDocument()
{
    // Twelve more mails on the full sample, so several records have kept text to reuse.
    PrivateState state = samples::grown(samples::full(), 12);
    // A date of exactly 0.0 lets the "zero date turned negative zero" change test whether the kept
    // text tells 0.0 from -0.0.
    state.inbox[3].date = 0;
    // Mail 6 starts unread with a sender code, so that the "marked read" change has a member to
    // remove.
    state.inbox[6].isUnread = true;
    state.inbox[6].senderCode = QStringLiteral("100000003");
    // Iterated as const, so the loop only reads the inbox. Each mail gets a received record keyed
    // by its id. A mail dated above zero gets peer 1 and the zero-dated mail 3 gets peer 2. The
    // hash is the first 32 UTF-8 bytes of the body.
    for (const PrivateMail& mail : std::as_const(state.inbox))
        state.received.insert(mail.id, ReceivedRecord{.peer = samples::peer(mail.date > 0 ? 1 : 2),
                                                      .contentHash = mail.body.toUtf8().left(32)});
    return state;
}

// Changes made to a document after it was written once, in place where the type allows it.
struct Change
{
    // Used as the data row's name in keptTextMatchesAFreshWriteAfterAChange_data.
    const char* name;
    // Changes the copy that shares the original's kept text; it must not touch the original.
    std::function<void(PrivateState&)> apply;
};

const std::vector<Change>& changes()
{
    // Built once and kept, so the _data function and the test function index the same rows by
    // position. The "in place" rows change one character or byte inside an existing string: the
    // record keeps its identity and only its content differs.
    static const std::vector<Change> all = {
        {"subject changed in place", [](PrivateState& s) { s.inbox[2].subject[1] = QLatin1Char('X'); }},
        {"body grown in place", [](PrivateState& s) { s.sent[0].body += QStringLiteral(" ek"); }},
        {"delivered", [](PrivateState& s) { s.sent[1].isDelivered = !s.sent[1].isDelivered; }},
        {"request answered",
         [](PrivateState& s) { s.sent[0].requestStatus = PrivateRequestStatus::accepted; }},
        {"peer key changed in place", [](PrivateState& s) { s.sent[2].peer->signingKey[0] = 'x'; }},
        {"zero date turned negative zero", [](PrivateState& s) { s.inbox[3].date = -0.0; }},
        {"mail replaced under the same id",
         [](PrivateState& s) {
             // The new mail keeps the old id. keptTextIsDroppedWithItsRecords shows one cache
             // entry per distinct mail id, so the new content meets the entry kept for the old
             // mail.
             const QUuid id = s.inbox[4].id;
             s.inbox[4] = samples::mail(40);
             s.inbox[4].id = id;
         }},
        {"mail moved between lists", [](PrivateState& s) { s.sent.prepend(s.inbox.takeAt(5)); }},
        {"mails removed and added",
         [](PrivateState& s) {
             // Removing four and prepending one moves every remaining mail to another position.
             s.inbox.remove(0, 4);
             s.inbox.prepend(samples::mail(41));
         }},
        {"marked unread", [](PrivateState& s) { s.inbox[2].isUnread = true; }},
        {"marked read", [](PrivateState& s) { s.inbox[6].isUnread = false; }},
        {"sender code kept", [](PrivateState& s) { s.inbox[0].senderCode = QStringLiteral("100000002"); }},
        {"contact named", [](PrivateState& s) { s.contacts[0].name = QStringLiteral("Ayşe"); }},
        {"received hash changed in place", [](PrivateState& s) { s.received.begin()->contentHash[0] = '!'; }},
        {"received record removed", [](PrivateState& s) { s.received.erase(s.received.begin()); }},
        {"received peer replaced", [](PrivateState& s) { s.received.begin()->peer = samples::peer(99); }},
        {"nothing", [](PrivateState&) {}},
    };
    // The "nothing" row checks that a write with no change still gives the same text.
    return all;
}

} // namespace

class StateDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newDocumentHoldsOnlyIdentityAndRoute()
    {
        // A new document has an identity and a route and nothing else.
        const PrivateState state = PrivateState::create();
        // 32 random bytes in unpadded base64url take 43 characters, because 32 × 4 / 3 rounds up
        // to 43. The next line decodes them back to 32 bytes.
        QCOMPARE(state.route.size(), 43);
        QCOMPARE(base64URL(state.route).value_or(QByteArray()).size(), 32);
        QVERIFY(!state.code && !state.activationEndpoint && !state.issuerKey && !state.attestation);
        QVERIFY(state.inbox.isEmpty() && state.sent.isEmpty() && state.contacts.isEmpty());
        QVERIFY(state.knownCodes.isEmpty() && state.knownPeers.isEmpty() && state.received.isEmpty());
        // The own peer is derived from the identity and the route, not stored separately.
        QCOMPARE(state.selfPeer(), state.identity.peer(state.route));

        const QJsonObject json = parsed(state.toJson());
        // Sorted, because the order of QJsonObject keys is not the order the members were written
        // in. Exactly these eight members: the absent optional ones are left out, not written as
        // null.
        QStringList members = json.keys();
        members.sort();
        QCOMPARE(members,
                 (QStringList{QStringLiteral("contacts"), QStringLiteral("identity"), QStringLiteral("inbox"),
                              QStringLiteral("knownCodes"), QStringLiteral("knownPeers"),
                              QStringLiteral("received"), QStringLiteral("route"), QStringLiteral("sent")}));
        // Empty lists and maps are written as [] and {} rather than omitted, because a missing
        // required member fails the read (see brokenDocumentFailsAsAWhole).
        QCOMPARE(json[QStringLiteral("inbox")], QJsonValue(QJsonArray()));
        QCOMPARE(json[QStringLiteral("received")], QJsonValue(QJsonObject()));

        // Two calls give different routes and identities, so create() draws fresh random values
        // each time.
        const PrivateState other = PrivateState::create();
        QVERIFY(other.route != state.route);
        QVERIFY(!(other.identity == state.identity));
    }

    void documentReadsBackFieldByField()
    {
        const PrivateState written = samples::full();
        // Uses a sample where every optional member is set, so each field below actually takes
        // part in the round trip.
        const PrivateState read = PrivateState::fromJson(written.toJson());

        QVERIFY(read.identity == written.identity);
        QCOMPARE(read.selfPeer(), written.selfPeer());
        QCOMPARE(fingerprint(read.selfPeer()), fingerprint(written.selfPeer()));
        QCOMPARE(read.route, written.route);
        QCOMPARE(read.code, written.code);
        QCOMPARE(read.activationEndpoint, written.activationEndpoint);
        QCOMPARE(read.issuerKey, written.issuerKey);
        QCOMPARE(read.attestation, written.attestation);
        compareMails(read.inbox, written.inbox);
        compareMails(read.sent, written.sent);
        QCOMPARE(read.contacts, written.contacts);
        // A contact's id is its peer's route, and that stays so after reading.
        QCOMPARE(read.contacts[0].id(), written.contacts[0].peer.route);
        QCOMPARE(read.knownCodes, written.knownCodes);
        QCOMPARE(read.knownPeers, written.knownPeers);
        QCOMPARE(read.received, written.received);
        // The fields above name the member that differs; the whole-document == catches any field
        // not listed.
        QVERIFY(read == written);
    }

    // Another parser reads the same text to the same values: the writer's escapes and numbers are
    // plain JSON, not just something our own reader accepts.
    void anotherParserReadsTheSameValues()
    {
        const PrivateState written = samples::full();
        // QJsonDocument is the other parser here. Its values must match what the writer was given.
        const QJsonObject json = parsed(written.toJson());
        const QJsonArray inbox = json[QStringLiteral("inbox")].toArray();
        QCOMPARE(inbox[0][QStringLiteral("body")].toString(), written.inbox[0].body);
        QCOMPARE(json[QStringLiteral("activationEndpoint")].toString(), *written.activationEndpoint);
        const QJsonArray sent = json[QStringLiteral("sent")].toArray();
        for (qsizetype i = 0; i < sent.size(); ++i)
            QVERIFY(sameBits(sent[i][QStringLiteral("date")].toDouble(), written.sent[i].date));
        // A key with a quote and a non-ASCII letter must be escaped correctly inside a map key
        // too, not only in string values.
        QVERIFY(json[QStringLiteral("knownCodes")].toObject().contains(QStringLiteral("anahtar \"ğ\"")));
        // Peer keys are written in standard base64, the same form as base64String.
        QCOMPARE(json[QStringLiteral("contacts")][0][QStringLiteral("peer")][QStringLiteral("encryptionKey")]
                     .toString(),
                 base64String(written.contacts[0].peer.encryptionKey));
    }

    // Text is copied in blocks where it needs no escaping; a character that does, at any position of a
    // block and at either end of the text, comes through unchanged (and as plain JSON for Qt too).
    void everyKindOfCharacterAtEveryPosition()
    {
        // Covers a quote, a backslash, a control character, a line break, DEL, characters of two
        // and three UTF-8 bytes, one outside the BMP (a UTF-16 surrogate pair), U+2028 and a
        // slash.
        const QStringList specials = {
            QStringLiteral("\""),     QStringLiteral("\\"), QString(QChar(0x01)), QStringLiteral("\n"),
            QStringLiteral("\u007f"), QStringLiteral("ğ"),  QStringLiteral("€"),  QStringLiteral("😀"),
            QStringLiteral("\u2028"), QStringLiteral("/")};
        PrivateState state = PrivateState::create();
        for (const QString& special : specials) {
            // For each special character, every length from 0 to 40 and every insert position from
            // 0 to length: 1 + 2 + … + 41 = 861 mails per character, 8610 in all. The character
            // lands at each offset of a block and at both ends of the text.
            for (int length = 0; length <= 40; ++length) {
                for (int at = 0; at <= length; ++at) {
                    PrivateMail mail = samples::mail(0);
                    mail.subject = QString(length, QLatin1Char('a'));
                    mail.subject.insert(at, special);
                    // The body holds the subject twice, so the special character also appears a
                    // fixed distance after an earlier one.
                    mail.body = mail.subject + mail.subject;
                    state.inbox.append(mail);
                }
            }
        }
        const QByteArray json = state.toJson();
        const PrivateState read = PrivateState::fromJson(json);
        QCOMPARE(read.inbox.size(), state.inbox.size());
        // The same text must read the same through Qt's parser, which shows the escapes are plain
        // JSON.
        const QJsonArray byQt = parsed(json)[QStringLiteral("inbox")].toArray();
        for (qsizetype i = 0; i < state.inbox.size(); ++i) {
            QCOMPARE(read.inbox[i].subject, state.inbox[i].subject);
            QCOMPARE(read.inbox[i].body, state.inbox[i].body);
            QCOMPARE(byQt[i][QStringLiteral("body")].toString(), state.inbox[i].body);
        }
    }

    void uuidsAreWrittenUpperCaseAndReadInEitherCase()
    {
        const PrivateState written = samples::full();
        const QByteArray json = written.toJson();
        const QString id = written.sent[0].id.toString(QUuid::WithoutBraces);
        QVERIFY(json.contains(id.toUpper().toUtf8()));
        // Skipped when the id has no hex letters, because then its lower-case and upper-case forms
        // are the same string.
        QVERIFY(!json.contains(id.toLower().toUtf8()) || id.toLower() == id.toUpper());

        QJsonObject object = parsed(json);
        QJsonArray sent = object[QStringLiteral("sent")].toArray();
        QJsonObject mail = sent[0].toObject();
        // The mail id and its requestID are both rewritten in lower case.
        mail[QStringLiteral("id")] = id.toLower();
        mail[QStringLiteral("requestID")] =
            written.sent[0].requestID->toString(QUuid::WithoutBraces).toLower();
        sent[0] = mail;
        object[QStringLiteral("sent")] = sent;
        // Rebuilds the received map under lower-case keys, each holding the value that was written
        // under the upper-case key.
        QJsonObject received;
        for (auto entry = written.received.cbegin(); entry != written.received.cend(); ++entry)
            received[entry.key().toString(QUuid::WithoutBraces).toLower()] = parsed(
                json)[QStringLiteral("received")][entry.key().toString(QUuid::WithoutBraces).toUpper()];
        object[QStringLiteral("received")] = received;
        // Reading must accept the lower-case forms and give a document equal to the one written.
        QVERIFY(PrivateState::fromJson(text(object)) == written);
    }

    void absentOptionalMembersAreLeftOut()
    {
        PrivateState state = PrivateState::create();
        PrivateMail bare = samples::mail(0);
        // Mail 0 of the samples has none of the optional members, and then its fingerprint is
        // empty.
        QVERIFY(!bare.peer && !bare.requestID && !bare.requestStatus && !bare.recipientCode);
        QCOMPARE(bare.fingerprint(), QString());
        state.inbox = {bare};
        const QByteArray json = state.toJson();
        // No member is written as null; absent ones are simply left out.
        QVERIFY(!json.contains("null"));
        const QJsonObject mail = parsed(json)[QStringLiteral("inbox")][0].toObject();
        for (const auto* member : {"peer", "recipientCode", "requestID", "requestStatus"})
            QVERIFY2(!mail.contains(QLatin1String(member)), member);
        QVERIFY(PrivateState::fromJson(json) == state);
    }

    // The read mark and the sender's code came later: a document without them reads with every mail
    // read and no code, and is written again byte for byte; each is written only when it says
    // something, and then reads back.
    void readMarkAndSenderCodeAreOptional()
    {
        PrivateState state = samples::full();
        // Written without kept text, so the bytes compared below come only from the writer.
        const QByteArray before = uncached(state);
        QVERIFY(!before.contains("isUnread") && !before.contains("senderCode"));
        const PrivateState old = PrivateState::fromJson(before);
        for (const PrivateMail& mail : old.inbox + old.sent)
            QVERIFY(!mail.isUnread && !mail.senderCode);
        // Reading a document without these members and writing it again gives the same bytes,
        // member order included.
        QCOMPARE(uncached(old), before);

        state.inbox[0].isUnread = true;
        state.inbox[0].senderCode = QStringLiteral("100000002");
        // Each member is written only while it says something: an unread mark, or a sender code
        // that is present.
        const QByteArray json = state.toJson();
        const QJsonObject mail = parsed(json)[QStringLiteral("inbox")][0].toObject();
        QCOMPARE(mail[QStringLiteral("isUnread")], QJsonValue(true));
        QCOMPARE(mail[QStringLiteral("senderCode")], QJsonValue(QStringLiteral("100000002")));
        QVERIFY(PrivateState::fromJson(json) == state);

        // Read again: the member goes, and the text is what it was.
        state.inbox[0].isUnread = false;
        state.inbox[0].senderCode.reset();
        // With the mark cleared and the code reset, the text is byte for byte what it was before
        // the members appeared.
        QCOMPARE(state.toJson(), before);
    }

    void readMarkMembersReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("hasCode");
        // Null reads like an absent member: the mail is read and has no code.
        QTest::newRow("unread") << QByteArray(R"("isUnread":true)") << true << false;
        QTest::newRow("written false by hand") << QByteArray(R"("isUnread":false)") << false << false;
        QTest::newRow("null mark") << QByteArray(R"("isUnread":null)") << false << false;
        QTest::newRow("code") << QByteArray(R"("senderCode":"100000002")") << false << true;
        QTest::newRow("null code") << QByteArray(R"("senderCode":null)") << false << false;
    }
    void readMarkMembersReadLeniently()
    {
        QFETCH(QByteArray, members);
        QFETCH(bool, unread);
        QFETCH(bool, hasCode);
        PrivateState state = PrivateState::create();
        state.inbox = {samples::mail(0)};
        QByteArray json = state.toJson();
        // The members are spliced in just before the end of mail 0's object, so first check that
        // the text ends the way the replace expects.
        QVERIFY(json.contains("\"isDelivered\":true}"));
        json.replace("\"isDelivered\":true}", "\"isDelivered\":true," + members + "}");
        const PrivateState read = PrivateState::fromJson(json);
        QCOMPARE(read.inbox[0].isUnread, unread);
        QCOMPARE(read.inbox[0].senderCode.has_value(), hasCode);
    }

    void readMarkOfTheWrongTypeFailsTheRead_data()
    {
        QTest::addColumn<QByteArray>("members");
        // Unlike null, a value of the wrong type does not read as absent; it fails the whole
        // document.
        QTest::newRow("mark as text") << QByteArray(R"("isUnread":"yes")");
        QTest::newRow("mark as number") << QByteArray(R"("isUnread":1)");
        QTest::newRow("code as number") << QByteArray(R"("senderCode":100000002)");
    }
    void readMarkOfTheWrongTypeFailsTheRead()
    {
        QFETCH(QByteArray, members);
        PrivateState state = PrivateState::create();
        state.inbox = {samples::mail(0)};
        QByteArray json = state.toJson();
        json.replace("\"isDelivered\":true}", "\"isDelivered\":true," + members + "}");
        QVERIFY(readFails(json));
    }

    // A contact's name came later: a document without it reads with every contact unnamed and is
    // written again byte for byte; the member is written only while a name is set.
    void contactNameIsOptional()
    {
        PrivateState state = samples::full();
        QVERIFY(!state.contacts.isEmpty());
        const QByteArray before = uncached(state);
        // Checks that the sample has no names yet, so the text compared later is the old form.
        QVERIFY(!before.contains("\"name\""));
        const PrivateState old = PrivateState::fromJson(before);
        for (const PrivateContact& contact : old.contacts)
            QVERIFY(!contact.name);
        QCOMPARE(uncached(old), before);

        // The name has markup characters and quotes, so escaping is tested along with presence.
        state.contacts[0].name = QStringLiteral("<b>Ayşe</b> & \"Ali\"");
        const QByteArray json = state.toJson();
        QCOMPARE(parsed(json)[QStringLiteral("contacts")][0][QStringLiteral("name")],
                 QJsonValue(QStringLiteral("<b>Ayşe</b> & \"Ali\"")));
        QVERIFY(PrivateState::fromJson(json) == state);

        state.contacts[0].name.reset();
        // Resetting the name removes the member, and the text is again the old bytes.
        QCOMPARE(state.toJson(), before);

        // Null reads as absent; another type fails the whole read.
        QByteArray nulled = before;
        // Contact 0 ends with isVerified true; the name is spliced in before the closing brace.
        QVERIFY(nulled.contains("\"isVerified\":true}"));
        nulled.replace("\"isVerified\":true}", "\"isVerified\":true,\"name\":null}");
        QVERIFY(!PrivateState::fromJson(nulled).contacts[0].name);
        QByteArray numbered = before;
        numbered.replace("\"isVerified\":true}", "\"isVerified\":true,\"name\":7}");
        QVERIFY(readFails(numbered));
    }

    // Optional members may be missing or null; unknown members and member order do not matter.
    void lenientWhereTheFormAllows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected");
        const PrivateState state = samples::full();
        const QJsonObject object = parsed(state.toJson());
        // The expected document for the two code rows: the same state with code reset.
        PrivateState withoutCode = state;
        withoutCode.code.reset();

        QJsonObject missing = object;
        missing.remove(QStringLiteral("code"));
        // Rows give the expected result as written bytes. The test reads both sides, so only the
        // read values are compared.
        QTest::newRow("missing code reads absent") << text(missing) << withoutCode.toJson();
        QJsonObject null = object;
        null[QStringLiteral("code")] = QJsonValue::Null;
        QTest::newRow("null code reads absent") << text(null) << withoutCode.toJson();
        QJsonObject unknown = object;
        // An unknown member with nested content is skipped as a whole while reading.
        unknown[QStringLiteral("futureField")] = QJsonObject{{QStringLiteral("a"), QJsonArray{1, 2}}};
        QTest::newRow("unknown member ignored") << text(unknown) << state.toJson();

        // The same members, written in reverse order and with white space around everything.
        QByteArray reversed = "{\n";
        // Each value is wrapped in a one-element array, written indented, trimmed, and stripped of
        // its brackets. For "x" that is ["x"], then "[\n    \"x\"\n]", then "\n    \"x\"\n": the
        // value with white space on both sides.
        const QStringList keys = object.keys();
        for (qsizetype i = keys.size() - 1; i >= 0; --i) {
            reversed += " \"" + keys[i].toUtf8() + "\" :\t" +
                        QJsonDocument(QJsonArray{object[keys[i]]})
                            .toJson(QJsonDocument::Indented)
                            .trimmed()
                            .mid(1)
                            .chopped(1);
            // CRLF between members and a tab after each colon add the other kinds of white space
            // JSON allows.
            reversed += i > 0 ? ",\r\n" : "\n";
        }
        reversed += "}\n";
        QTest::newRow("members in another order") << reversed << state.toJson();

        QByteArray escaped = state.toJson();
        escaped.replace("\"Konu 1:", "\"\\u004Bonu \\u0031:");
        escaped.replace("😀", "\\ud83d\\uDE00");
        escaped.replace("/slash", "\\/slash");
        // Checks that each replacement found its text in the sample, so the row really contains
        // escapes.
        QVERIFY(escaped.contains("\\ud83d") && escaped.contains("\\u004B") && escaped.contains("\\/"));
        QTest::newRow("escaped forms of characters") << escaped << state.toJson();
    }

    void lenientWhereTheFormAllows()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        // Both sides go through fromJson, so what is compared is the read values, not the texts.
        QVERIFY(PrivateState::fromJson(json) == PrivateState::fromJson(expected));
    }

    void brokenDocumentFailsAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray valid = samples::full().toJson();
        const QJsonObject object = parsed(valid);

        // Each top-level member is required: removing any one fails the read, even the lists that
        // may be empty.
        for (const char* member :
             {"identity", "route", "inbox", "sent", "contacts", "knownCodes", "knownPeers", "received"}) {
            QJsonObject broken = object;
            broken.remove(QLatin1String(member));
            QTest::newRow(qPrintable(QStringLiteral("document lacks %1").arg(QLatin1String(member))))
                << text(broken);
        }

        // Changes of one member: document member, mail record (sent[0], which has every field),
        // contact, map entries.
        auto change = [&](const char* name, const QString& path, const QJsonValue& value) {
            QJsonObject broken = object;
            const QStringList steps = path.split(QLatin1Char('/'));
            std::function<QJsonValue(QJsonValue, qsizetype)> set = [&](QJsonValue at,
                                                                       qsizetype step) -> QJsonValue {
                if (step == steps.size())
                    return value;
                if (at.isArray()) {
                    const int position = steps[step].toInt();
                    QJsonArray array = at.toArray();
                    const QJsonValue changed = set(array.at(position), step + 1);
                    array.replace(position, changed);
                    return array;
                }
                QJsonObject inner = at.toObject();
                // Removal only happens in an object. For an array the value is put at that
                // position.
                if (step + 1 == steps.size() && value.isUndefined())
                    inner.remove(steps[step]);
                else
                    inner.insert(steps[step], set(inner.value(steps[step]), step + 1));
                return inner;
            };
            broken = set(broken, 0).toObject();
            if (name)
                QTest::newRow(name) << text(broken);
            return text(broken);
        };
        const QJsonValue gone = QJsonValue::Undefined;
        // The changes reach what they aim at: the same paths with acceptable values still read.
        QVERIFY(!readFails(change(nullptr, QStringLiteral("sent/0/subject"), QStringLiteral("x"))));
        QVERIFY(!readFails(change(nullptr, QStringLiteral("sent/0/requestStatus"), gone)));
        QVERIFY(
            !readFails(change(nullptr, QStringLiteral("knownCodes/987654321/route"), QStringLiteral("r"))));
        QVERIFY(readFails(change(nullptr, QStringLiteral("knownCodes/987654321/route"), 1)));
        // The first received key, a UUID string, used as the path to one received record.
        const QString received =
            QStringLiteral("received/") + object[QStringLiteral("received")].toObject().keys()[0];
        const QString knownCode = QStringLiteral("knownCodes/987654321");

        change("identity is a string", QStringLiteral("identity"), QStringLiteral("key"));
        change("identity key of 31 bytes", QStringLiteral("identity/signingKey"),
               base64String(QByteArray(31, 'k')));
        change("identity key not base64", QStringLiteral("identity/encryptionKey"),
               QStringLiteral("not base64!"));
        change("identity lacks a key", QStringLiteral("identity/signingKey"), gone);
        change("route is a number", QStringLiteral("route"), 5);
        change("code is a number", QStringLiteral("code"), 123456789);
        change("inbox is an object", QStringLiteral("inbox"), QJsonObject());
        // Each required member of sent[0] is removed in turn. requestStatus is optional, and
        // removing it reads (checked above).
        for (const char* member : {"id", "subject", "body", "date", "kind", "isOutgoing", "isDelivered"})
            change(qPrintable(QStringLiteral("mail lacks %1").arg(QLatin1String(member))),
                   QStringLiteral("sent/0/") + QLatin1String(member), gone);
        change("mail id not a UUID", QStringLiteral("sent/0/id"), QStringLiteral("not-a-uuid"));
        // Mail ids must be plain dashed UUIDs. The forms with braces and without dashes are
        // refused.
        change("mail id in braces", QStringLiteral("sent/0/id"),
               QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"));
        change("mail id without dashes", QStringLiteral("sent/0/id"),
               QStringLiteral("6BA7B8109DAD11D180B400C04FD430C8"));
        change("mail date is a string", QStringLiteral("sent/0/date"), QStringLiteral("789000000"));
        change("mail subject is null", QStringLiteral("sent/0/subject"), QJsonValue::Null);
        change("mail kind unknown", QStringLiteral("sent/0/kind"), QStringLiteral("spam"));
        change("mail kind in other case", QStringLiteral("sent/0/kind"), QStringLiteral("FriendRequest"));
        change("mail isOutgoing is a number", QStringLiteral("sent/0/isOutgoing"), 1);
        change("mail requestStatus unknown", QStringLiteral("sent/0/requestStatus"), QStringLiteral("maybe"));
        change("mail requestStatus is a number", QStringLiteral("sent/0/requestStatus"), 0);
        change("mail requestID not a UUID", QStringLiteral("sent/0/requestID"), QStringLiteral("x"));
        change("mail recipientCode is a number", QStringLiteral("sent/0/recipientCode"), 1);
        change("mail peer is a string", QStringLiteral("sent/0/peer"), QStringLiteral("peer"));
        change("mail peer lacks signingKey", QStringLiteral("sent/0/peer/signingKey"), gone);
        change("mail peer key not base64", QStringLiteral("sent/0/peer/encryptionKey"),
               QStringLiteral("%%%%"));
        // Peer keys must be padded standard base64. Dropping the final padding character, or using
        // the URL alphabet, fails the read.
        change("mail peer key unpadded", QStringLiteral("sent/0/peer/encryptionKey"),
               base64String(QByteArray(32, 'a')).chopped(1));
        change("mail peer key base64url", QStringLiteral("sent/0/peer/encryptionKey"),
               base64URLString(QByteArray(32, char(0xff))));
        change("contact lacks isVerified", QStringLiteral("contacts/0/isVerified"), gone);
        change("contact lacks peer", QStringLiteral("contacts/0/peer"), gone);
        change("knownCodes is an array", QStringLiteral("knownCodes"), QJsonArray());
        change("knownCodes entry is a string", knownCode, QStringLiteral("peer"));
        change("knownPeers entry lacks route", QStringLiteral("knownPeers/route-11/route"), gone);
        change("received lacks contentHash", received + QStringLiteral("/contentHash"), gone);
        change("received contentHash not base64", received + QStringLiteral("/contentHash"),
               QStringLiteral("?"));
        change("received lacks peer", received + QStringLiteral("/peer"), gone);
        {
            // A copy of the first entry under a key that is not a UUID: keys of the received map
            // are read strictly.
            QJsonObject broken = object;
            QJsonObject map = broken[QStringLiteral("received")].toObject();
            map[QStringLiteral("not a uuid")] = map.begin().value();
            broken[QStringLiteral("received")] = map;
            QTest::newRow("received keyed by other text") << text(broken);
        }

        // Faults of the text itself.
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("truncated") << valid.chopped(1);
        QTest::newRow("cut in a string") << valid.left(valid.indexOf("\"body\"") + 10);
        QTest::newRow("text after the document") << valid + " {}";
        // Text that starts with a UTF-8 byte order mark is refused.
        QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + valid;
        auto replaced = [&](const QByteArray& from, const QByteArray& to) {
            QByteArray copy = valid;
            // Only the first occurrence is replaced, and only if it exists. The sample must
            // contain each searched text, or the run stops.
            const qsizetype at = copy.indexOf(from);
            if (at < 0)
                qFatal("sample lacks %s", from.constData());
            return copy.replace(at, from.size(), to);
        };
        // Each of these rows puts one bad sequence into the subject that starts with "Konu 1", so
        // the rest of the document stays valid.
        QTest::newRow("invalid UTF-8 in a string") << replaced("Konu 1", "Konu \xC3\x28");
        QTest::newRow("UTF-8 encoded surrogate") << replaced("Konu 1", "Konu \xED\xA0\x80");
        QTest::newRow("overlong UTF-8") << replaced("Konu 1", "Konu \xC0\xAF");
        QTest::newRow("lone surrogate escape") << replaced("Konu 1", "Konu \\uD800");
        QTest::newRow("reversed surrogate escapes") << replaced("Konu 1", "Konu \\uDC00\\uD800");
        QTest::newRow("unknown escape") << replaced("Konu 1", "Konu \\x41");
        QTest::newRow("short unicode escape") << replaced("Konu 1", "Konu \\u41");
        QTest::newRow("raw line break in a string") << replaced("Konu 1", "Konu\n1");
        // The bad number becomes the date, and the original date value is renamed to a new member
        // "x", so the object stays well formed apart from the number.
        QTest::newRow("number too large") << replaced("\"date\":", "\"date\":1e400,\"x\":");
        QTest::newRow("number with leading zero") << replaced("\"date\":", "\"date\":01,\"x\":");
        QTest::newRow("number with plus sign") << replaced("\"date\":", "\"date\":+1,\"x\":");
        QTest::newRow("NaN") << replaced("\"date\":", "\"date\":NaN,\"x\":");
        QTest::newRow("trailing comma") << replaced("\"isDelivered\":false}", "\"isDelivered\":false,}");
        QTest::newRow("single quotes") << replaced("\"route\"", "'route'");
        // Nesting 100000 arrays deep in an extra member must be refused as a failed read, not
        // followed without limit.
        QTest::newRow("deep nesting") << replaced(
            "{\"identity\"", "{\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + ",\"identity\"");
    }

    void brokenDocumentFailsAsAWhole()
    {
        QFETCH(QByteArray, json);
        QVERIFY(readFails(json));
    }

    // A document is written again with the kept text of its unchanged records; whatever changed,
    // and however, the text is the one written from scratch.
    void keptTextMatchesAFreshWriteAfterAChange_data()
    {
        QTest::addColumn<int>("change");
        // One row per entry of changes(), passed by index because std::function values cannot go
        // in a test column.
        for (int i = 0; i < int(changes().size()); ++i)
            QTest::newRow(changes()[size_t(i)].name) << i;
    }

    void keptTextMatchesAFreshWriteAfterAChange()
    {
        QFETCH(int, change);
        PrivateState state = cachedDocument();
        // The first write fills the cache. It must equal the uncached text, and a second write
        // through the cache must give it again.
        const QByteArray before = state.toJson();
        QCOMPARE(before, uncached(state));
        QCOMPARE(state.toJson(), before);

        // The change is made to a copy that shares the text kept for the original, and the original
        // is written again afterwards: each gets its own text.
        PrivateState changed = state;
        changes()[size_t(change)].apply(changed);
        QCOMPARE(changed.toJson(), uncached(changed));
        QCOMPARE(state.toJson(), before);
        QCOMPARE(changed.toJson(), uncached(changed));
        // The written text must also read back to the changed document.
        QVERIFY(PrivateState::fromJson(changed.toJson()) == changed);
    }

    // The kept text never outgrows the last document written.
    void keptTextIsDroppedWithItsRecords()
    {
        PrivateState state = cachedDocument();
        // The write fills the cache. Its size below is one entry per distinct mail id plus one per
        // received record.
        state.toJson();
        QSet<QUuid> mailIds;
        for (const auto* mails : {&state.inbox, &state.sent}) {
            for (const PrivateMail& mail : *mails)
                mailIds.insert(mail.id);
        }
        QCOMPARE(state.jsonCache.size(), mailIds.size() + state.received.size());

        // After the lists shrink to one inbox mail, the next write keeps exactly one entry, so
        // entries of removed records go.
        state.inbox.resize(1);
        state.sent.clear();
        state.received.clear();
        const QByteArray json = state.toJson();
        QCOMPARE(state.jsonCache.size(), qsizetype(1));
        QCOMPARE(json, uncached(state));
        // A write that fails half way leaves the kept text usable.
        state.sent = {samples::mail(1), samples::mail(3)};
        state.sent[1].date = std::numeric_limits<double>::quiet_NaN();
        QVERIFY_THROWS_EXCEPTION(PlatformError, state.toJson());
        state.sent[1].date = 1;
        // After the date is fixed, the write matches a fresh one and holds 3 entries: 1 inbox mail
        // plus 2 sent mails, with received empty.
        QCOMPARE(state.toJson(), uncached(state));
        QCOMPARE(state.jsonCache.size(), qsizetype(3));
    }

    // Copies of one document written on two threads at once (a snapshot on a writer thread while
    // the original is written elsewhere) take turns on the text they share.
    void copiesWrittenOnTwoThreadsAtOnce()
    {
        const PrivateState original = cachedDocument();
        // other shares original's kept text but differs in one subject and one received record, so
        // the two writes need different text.
        PrivateState other = original;
        other.inbox[0].subject = QStringLiteral("başka");
        other.received.erase(other.received.begin());
        const QByteArray originalJson = uncached(original);
        const QByteArray otherJson = uncached(other);

        std::atomic<int> wrong = 0;
        // Each thread writes 200 times and counts every write whose text differs from the uncached
        // text expected.
        auto write = [&wrong](const PrivateState& state, const QByteArray& expected) {
            for (int round = 0; round < 200; ++round) {
                if (state.toJson() != expected)
                    ++wrong;
            }
        };
        // std::cref passes references, because std::thread copies its arguments otherwise.
        std::thread first(write, std::cref(original), std::cref(originalJson));
        std::thread second(write, std::cref(other), std::cref(otherJson));
        first.join();
        second.join();
        // A count of zero means neither thread ever wrote the other copy's text or a mixture of
        // the two.
        QCOMPARE(wrong.load(), 0);
    }

    void dateThatIsNotANumberCannotBeWritten()
    {
        PrivateState state = PrivateState::create();
        state.inbox = {samples::mail(0)};
        // Infinity, like NaN, has no JSON number form, so the write throws PlatformError.
        state.inbox[0].date = std::numeric_limits<double>::infinity();
        QVERIFY_THROWS_EXCEPTION(PlatformError, state.toJson());
    }
};

QTEST_GUILESS_MAIN(StateDocumentTest)
#include "tst_state_document.moc"
