#pragma once

// One entry of the contact list, identified by its peer's route.

#include "crypto/PrivatePeer.h"

#include <QString>

class JsonReader;
class JsonWriter;

struct PrivateContact
{
    PrivatePeer peer;
    bool isVerified = false; // the user confirmed the fingerprint

    friend bool operator==(const PrivateContact&, const PrivateContact&) = default;

    const QString& id() const { return peer.route; }
    QString fingerprint() const { return ::fingerprint(peer); }

    void writeJson(JsonWriter& out) const;
    static PrivateContact readJson(JsonReader& in);
};
