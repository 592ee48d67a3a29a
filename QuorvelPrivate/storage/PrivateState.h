#pragma once

// The state document: all local state of a device in one value, which the vault writes as one JSON
// text. The store holds the current document, changes a copy and replaces it as a whole after the
// vault has written the copy.
//
// JSON form: an object whose member names are the field names. Optional fields are left out when
// absent, never written as null (a null reads as absent); the six collections are always written,
// empty ones included. Reading is strict and whole: a missing required member (`identity`, `route` or
// any collection), a wrong JSON type, a bad UUID, bad base64, an unknown enumeration value or an
// invalid private key fails the whole read with PlatformError(json) (or the identity's own failure);
// there is no default and no repair. Unknown members are ignored; member order carries no meaning.
// Values: UUIDs as 8-4-4-4-12 hexadecimal text, written upper case and read in either case; points in
// time as JSON numbers of seconds since 2001-01-01T00:00:00Z, written in the shortest form that reads
// back as the same double; bytes as standard padded base64; enumerations as their raw values; the
// maps as objects keyed by their text (`received` by the UUID's upper-case text).

#include "crypto/PrivateIdentity.h"
#include "crypto/PrivatePeer.h"
#include "storage/MailList.h"
#include "storage/PrivateContact.h"
#include "storage/PrivateMail.h"
#include "storage/PrivateRequestStatus.h"
#include "storage/ReceivedRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

struct StateJsonCache; // PrivateState.cpp

// The JSON text of the document's records as `toJson` last wrote them, reused for the records that
// are still equal (JsonTextCache.h), so that writing a document that changed in one place costs about
// a copy of its text. A document and all its copies share one cache, which stays correct whichever of
// them is written and however they were changed; a new document (`create`, `fromJson`, a default one)
// starts an empty one. It is no part of the document's value: any two compare equal. `toJson` may run
// on several copies on several threads at once; they take turns on the cache.
class StateJsonCacheRef
{
public:
    StateJsonCacheRef();
    StateJsonCache& operator*() const { return *m_cache; }
    // How many records have their text kept (at most those of the last document written).
    qsizetype size() const;

    friend bool operator==(const StateJsonCacheRef&, const StateJsonCacheRef&) { return true; }

private:
    std::shared_ptr<StateJsonCache> m_cache;
};

struct PrivateState
{
    PrivateIdentity identity;                  // never changes
    QString route;                             // unpadded base64url of 32 random bytes; never changes
    std::optional<QString> code;               // own nine-digit mail code, once enrolled
    std::optional<QString> activationEndpoint; // enrolment endpoint used (absolute URL text)
    std::optional<QString> issuerKey;          // issuer's Ed25519 key, unpadded base64url
    std::optional<QString> attestation;        // issuer's attestation, unpadded base64url
    MailList inbox;                            // newest first
    MailList sent;                             // newest first
    QList<PrivateContact> contacts;            // new contacts at the end
    QHash<QString, PrivatePeer> knownCodes;    // mail code → peer learned by looking it up
    QHash<QString, PrivatePeer> knownPeers;    // route → the keys first recorded for it
    QHash<QUuid, ReceivedRecord> received;     // payload id → what was accepted
    StateJsonCacheRef jsonCache;               // not stored; see above

    friend bool operator==(const PrivateState&, const PrivateState&) = default;

    // A new document: fresh identity, a route from 32 random bytes, nothing else.
    static PrivateState create();

    // The device's own peer: its route and the identity's public keys.
    PrivatePeer selfPeer() const { return identity.peer(route); }

    // The JSON text (UTF-8). Throws PlatformError(json) for a date that is not a finite number.
    QByteArray toJson() const;
    // The same, written into the memory of `buffer` (see JsonWriter(QByteArray, qsizetype)).
    QByteArray toJson(QByteArray buffer) const;
    static PrivateState fromJson(const QByteArray& json);
};
