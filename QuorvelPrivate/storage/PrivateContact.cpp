/*
 * Writes a contact as an object with its embedded peer, the verified flag and the optional name,
 * and reads one back. The read requires peer and isVerified and skips unknown members.
 */
#include "storage/PrivateContact.h"

#include "common/JsonWriter.h"
#include "storage/JsonMembers.h"
#include "storage/PeerJson.h"

void PrivateContact::writeJson(JsonWriter& out) const
{
    out.beginObject();
    out.name("peer");
    writePeer(out, peer);
    out.name("isVerified");
    out.boolean(isVerified);
    if (name) {
        out.name("name");
        out.string(*name);
    }
    out.endObject();
}

PrivateContact PrivateContact::readJson(JsonReader& in)
{
    PrivateContact contact;
    json::Required required;
    in.object([&](QByteArrayView name) {
        if (name == "peer") {
            contact.peer = readPeer(in);
            required.seen(0);
        } else if (name == "isVerified") {
            contact.isVerified = in.boolean();
            required.seen(1);
        } else if (name == "name") {
            // The name takes no required slot, so a contact whose name is absent or null reads as
            // unnamed.
            contact.name = json::optional(in, [&] { return in.string(); });
        } else {
            in.skip();
        }
    });
    required.check(in, 2, "contact lacks a member");
    return contact;
}
