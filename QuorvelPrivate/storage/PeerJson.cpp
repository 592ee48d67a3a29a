/*
 * Writes a peer as a JSON object of its route and its two keys in base64, and reads one back. The
 * read requires all three members and skips any other name. PrivateContact, PrivateMail and the
 * state document's peer maps all embed this object.
 */
#include "storage/PeerJson.h"

#include "common/JsonWriter.h"
#include "storage/JsonMembers.h"

void writePeer(JsonWriter& out, const PrivatePeer& peer)
{
    out.beginObject();
    out.name("route");
    out.string(peer.route);
    out.name("encryptionKey");
    out.base64(peer.encryptionKey);
    out.name("signingKey");
    out.base64(peer.signingKey);
    out.endObject();
}

PrivatePeer readPeer(JsonReader& in)
{
    PrivatePeer peer;
    json::Required required;
    in.object([&](QByteArrayView name) {
        if (name == "route") {
            peer.route = in.string();
            required.seen(0);
        } else if (name == "encryptionKey") {
            peer.encryptionKey = in.base64();
            required.seen(1);
        } else if (name == "signingKey") {
            peer.signingKey = in.base64();
            required.seen(2);
        } else {
            in.skip();
        }
    });
    // Slots 0 to 2 match the count 3. A new required member needs both a new slot and a higher
    // count.
    required.check(in, 3, "peer lacks a member");
    return peer;
}
