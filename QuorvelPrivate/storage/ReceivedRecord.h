#pragma once

// Remembers one accepted payload so that a repeated delivery is recognised: the sender as the payload
// carried it and the SHA-256 of the payload re-encoded with sorted member names (computed by the
// receiving operation).

#include "crypto/PrivatePeer.h"

#include <QByteArray>

class JsonReader;
class JsonWriter;

struct ReceivedRecord
{
    PrivatePeer peer;
    QByteArray contentHash; // 32 bytes

    friend bool operator==(const ReceivedRecord&, const ReceivedRecord&) = default;

    void writeJson(JsonWriter& out) const;
    static ReceivedRecord readJson(JsonReader& in);
};
