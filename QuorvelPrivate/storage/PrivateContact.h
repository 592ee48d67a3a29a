#pragma once

// One entry of the contact list, identified by its peer's route.
//
// `name` is the user's own name for the contact. It stays on this device: no payload carries it and
// no log line names it. It came later than the rest, so a document written before it reads with no
// name, and it is written only when set, so an unnamed contact is written byte for byte as before.

#include "crypto/PrivatePeer.h"

#include <QString>

#include <optional>

class JsonReader;
class JsonWriter;

struct PrivateContact
{
    PrivatePeer peer;
    bool isVerified = false;     // the user confirmed the fingerprint
    std::optional<QString> name; // the user's name for it: one line, trimmed, never empty

    friend bool operator==(const PrivateContact&, const PrivateContact&) = default;

    const QString& id() const { return peer.route; }
    QString fingerprint() const { return ::fingerprint(peer); }

    void writeJson(JsonWriter& out) const;
    static PrivateContact readJson(JsonReader& in);
};
