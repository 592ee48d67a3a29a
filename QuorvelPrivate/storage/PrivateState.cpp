/*
 * Converts the whole state document to JSON and back. toJson writes the small fields anew each
 * time. It passes each mail and each received record through the shared StateJsonCache, which
 * hands back the kept text of records that still write alike. Each write runs as one cache round,
 * begun and ended under the cache's mutex. fromJson reads members in any order into locals and a
 * Collections, checks eight required slots, and then moves everything into a new PrivateState.
 */
#include "storage/PrivateState.h"

#include "common/JsonWriter.h"
#include "crypto/Base64Url.h"
#include "crypto/Primitives.h"
#include "storage/JsonMembers.h"
#include "storage/JsonTextCache.h"
#include "storage/PeerJson.h"

#include <cmath>
#include <iterator>
#include <mutex>

namespace {

constexpr int routeBytes = 32;

// Equal mails write alike, but for the sign of a zero date: 0 and -0 compare equal and write apart.
bool mailsWriteAlike(const PrivateMail& kept, const PrivateMail& mail)
{
    // signbit separates the two zeros where == cannot, so a date that changes from 0 to -0 gets
    // its text written again.
    return kept == mail && std::signbit(kept.date) == std::signbit(mail.date);
}

bool recordsWriteAlike(const ReceivedRecord& kept, const ReceivedRecord& record)
{
    return kept == record;
}

} // namespace

// The mails (inbox and sent, by id) and the received records are the bulk of a document, tens of
// megabytes for a long mailbox; the rest is small and written anew each time.
struct StateJsonCache
{
    // The mutex is held for the whole of toJson, so copies written on several threads take turns
    // on both caches.
    std::mutex mutex;
    JsonTextCache<QUuid, PrivateMail, &mailsWriteAlike> mails;
    JsonTextCache<QUuid, ReceivedRecord, &recordsWriteAlike> received;
};

StateJsonCacheRef::StateJsonCacheRef() : m_cache(std::make_shared<StateJsonCache>()) {}

qsizetype StateJsonCacheRef::size() const
{
    const std::lock_guard lock(m_cache->mutex);
    return m_cache->mails.size() + m_cache->received.size();
}

namespace {

void writeMails(JsonWriter& out, const MailList& mails, StateJsonCache& cache)
{
    out.beginArray();
    for (const PrivateMail& mail : mails)
        cache.mails.write(out, mail.id, mail, [&mail](JsonWriter& text) { mail.writeJson(text); });
    out.endArray();
}

void writePeers(JsonWriter& out, const QHash<QString, PrivatePeer>& peers)
{
    out.beginObject();
    for (auto entry = peers.cbegin(); entry != peers.cend(); ++entry) {
        // Entries come out in QHash iteration order, which is unspecified; readers ignore member
        // order.
        out.key(entry.key());
        writePeer(out, entry.value());
    }
    out.endObject();
}

void writeOptional(JsonWriter& out, std::string_view name, const std::optional<QString>& value)
{
    if (value) {
        out.name(name);
        out.string(*value);
    }
}

MailList readMails(JsonReader& in)
{
    MailList mails;
    in.array([&] { mails.append(PrivateMail::readJson(in)); });
    return mails;
}

QHash<QString, PrivatePeer> readPeers(JsonReader& in)
{
    QHash<QString, PrivatePeer> peers;
    in.map([&](const QString& key) { peers.insert(key, readPeer(in)); });
    return peers;
}

QList<PrivateContact> readContacts(JsonReader& in)
{
    QList<PrivateContact> contacts;
    in.array([&] { contacts.append(PrivateContact::readJson(in)); });
    return contacts;
}

QHash<QUuid, ReceivedRecord> readReceived(JsonReader& in)
{
    QHash<QUuid, ReceivedRecord> received;
    in.map([&](const QString& key) {
        // A key that is not UUID text fails the whole read before its record is parsed.
        const std::optional<QUuid> id = JsonReader::parseUuid(key);
        if (!id)
            in.fail("received is not keyed by UUIDs");
        received.insert(*id, ReceivedRecord::readJson(in));
    });
    return received;
}

// The six collections of the document, each a required member.
struct Collections
{
    MailList inbox, sent;
    QList<PrivateContact> contacts;
    QHash<QString, PrivatePeer> knownCodes, knownPeers;
    QHash<QUuid, ReceivedRecord> received;
};

// Reads the member `name` into `collections` when it is one of them: its number (0 to 5), or -1 for
// any other member, which is left unread.
int readCollection(JsonReader& in, QByteArrayView name, Collections& collections)
{
    using Read = void (*)(JsonReader&, Collections&);
    // Slot numbers are positions in this table, so fromJson's seen(2 + member) ties inbox to slot
    // 2 and received to slot 7. Reordering the table renumbers the slots but keeps six of them.
    static constexpr std::pair<const char*, Read> readers[] = {
        {"inbox", [](JsonReader& in, Collections& into) { into.inbox = readMails(in); }},
        {"sent", [](JsonReader& in, Collections& into) { into.sent = readMails(in); }},
        {"contacts", [](JsonReader& in, Collections& into) { into.contacts = readContacts(in); }},
        {"knownCodes", [](JsonReader& in, Collections& into) { into.knownCodes = readPeers(in); }},
        {"knownPeers", [](JsonReader& in, Collections& into) { into.knownPeers = readPeers(in); }},
        {"received", [](JsonReader& in, Collections& into) { into.received = readReceived(in); }},
    };
    for (int member = 0; member < int(std::size(readers)); ++member) {
        if (name == readers[member].first) {
            readers[member].second(in, collections);
            return member;
        }
    }
    return -1;
}

PrivateIdentity readIdentity(JsonReader& in)
{
    // Only an object is passed on. in.value() hands the whole member to PrivateIdentity::fromJson,
    // whose own failures propagate.
    if (in.peek() != JsonReader::Type::object)
        in.fail("identity is not an object");
    return PrivateIdentity::fromJson(in.value());
}

// A generous guess of the JSON size, so that the text is written without reallocating as it grows.
qsizetype expectedSize(const PrivateState& state)
{
    // Example: 10 contacts and 100 received records give 4096 + 110 × 256 = 32256 before any
    // mails. A mail with a 40-character subject and a 1000-character body adds 512 + 1040 × 5 / 4
    // = 1812.
    const qsizetype smallRecords =
        state.contacts.size() + state.knownCodes.size() + state.knownPeers.size() + state.received.size();
    qsizetype size = 4096 + smallRecords * 256;
    for (const auto* mails : {&state.inbox, &state.sent}) {
        for (const PrivateMail& mail : *mails)
            size += 512 + (mail.subject.size() + mail.body.size()) * 5 / 4;
    }
    return size;
}

} // namespace

PrivateState PrivateState::create()
{
    return PrivateState{
        .identity = PrivateIdentity::create(),
        .route = base64URLString(randomBytes(routeBytes)),
    };
}

QByteArray PrivateState::toJson() const
{
    // An empty buffer means the writer has no memory to reuse.
    return toJson(QByteArray());
}

QByteArray PrivateState::toJson(QByteArray buffer) const
{
    StateJsonCache& cache = *jsonCache;
    const std::lock_guard lock(cache.mutex);
    // Each round frames one write, so the cache keeps only the texts of this document's records;
    // size counts at most those.
    cache.mails.beginRound();
    cache.received.beginRound();

    JsonWriter out(std::move(buffer), expectedSize(*this));
    out.beginObject();
    out.name("identity");
    // The identity is embedded as its own JSON value and is not cached.
    out.value(identity.toJson());
    out.name("route");
    out.string(route);
    writeOptional(out, "code", code);
    writeOptional(out, "activationEndpoint", activationEndpoint);
    writeOptional(out, "issuerKey", issuerKey);
    writeOptional(out, "attestation", attestation);
    out.name("inbox");
    writeMails(out, inbox, cache);
    out.name("sent");
    writeMails(out, sent, cache);
    out.name("contacts");
    // Contacts, codes and peers are small, so they are written anew each time, outside the cache.
    out.beginArray();
    for (const PrivateContact& contact : contacts)
        contact.writeJson(out);
    out.endArray();
    out.name("knownCodes");
    writePeers(out, knownCodes);
    out.name("knownPeers");
    writePeers(out, knownPeers);
    out.name("received");
    out.beginObject();
    for (auto entry = received.cbegin(); entry != received.cend(); ++entry) {
        // The key is written inside the cached text, so a reused record brings its upper-case UUID
        // key with it. The cache itself is keyed by the QUuid.
        cache.received.write(out, entry.key(), entry.value(), [&entry](JsonWriter& text) {
            text.key(entry.key().toString(QUuid::WithoutBraces).toUpper());
            entry.value().writeJson(text);
        });
    }
    out.endObject();
    out.endObject();

    cache.mails.endRound();
    cache.received.endRound();
    return out.take();
}

PrivateState PrivateState::fromJson(const QByteArray& json)
{
    JsonReader in(json);
    std::optional<PrivateIdentity> identity;
    QString route;
    std::optional<QString> code, activationEndpoint, issuerKey, attestation;
    Collections collections;

    // The four optional text fields share this reader, and for each a null reads as absent.
    auto optionalText = [&] { return json::optional(in, [&] { return in.string(); }); };
    json::Required required;
    in.object([&](QByteArrayView name) {
        if (name == "identity") {
            identity = readIdentity(in);
            required.seen(0);
        } else if (name == "route") {
            route = in.string();
            required.seen(1);
        } else if (const int member = readCollection(in, name, collections); member >= 0) {
            required.seen(2 + member);
        } else if (name == "code") {
            code = optionalText();
        } else if (name == "activationEndpoint") {
            activationEndpoint = optionalText();
        } else if (name == "issuerKey") {
            issuerKey = optionalText();
        } else if (name == "attestation") {
            attestation = optionalText();
        } else {
            in.skip();
        }
    });
    // finish ends the reading of the text before the required members are checked.
    in.finish();
    // The eight slots are identity 0, route 1, and the six collections 2 to 7. Passing this check
    // guarantees that identity is set, which the dereference below needs.
    required.check(in, 8, "state document lacks a member");

    // jsonCache is left unnamed, so the document read starts with a fresh, empty cache.
    return PrivateState{
        .identity = std::move(*identity),
        .route = std::move(route),
        .code = std::move(code),
        .activationEndpoint = std::move(activationEndpoint),
        .issuerKey = std::move(issuerKey),
        .attestation = std::move(attestation),
        .inbox = std::move(collections.inbox),
        .sent = std::move(collections.sent),
        .contacts = std::move(collections.contacts),
        .knownCodes = std::move(collections.knownCodes),
        .knownPeers = std::move(collections.knownPeers),
        .received = std::move(collections.received),
    };
}
