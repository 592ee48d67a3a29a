/*
 * Writes a received record as a JSON object with the peer and the base64 content hash, and reads
 * one back.
 */
#include "storage/ReceivedRecord.h"

#include "common/JsonWriter.h"
#include "storage/JsonMembers.h"
#include "storage/PeerJson.h"

void ReceivedRecord::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.name("peer");
    writePeer(out, peer);
    out.name("contentHash");
    out.base64(contentHash);
    out.endObject();
}

ReceivedRecord ReceivedRecord::readJson(JsonReader& in)
{
    ReceivedRecord record;
    json::Required required;
    // Members may arrive in any order, and unknown names are skipped rather than rejected.
    in.object([&](QByteArrayView name) {
        if (name == "peer") {
            record.peer = readPeer(in);
            required.seen(0);
        } else if (name == "contentHash") {
            record.contentHash = in.base64();
            required.seen(1);
        } else {
            in.skip();
        }
    });
    // Throws unless both the peer (slot 0) and the content hash (slot 1) were seen.
    required.check(in, 2, "received record lacks a member");
    return record;
}
