#pragma once

// The JSON form of a PrivatePeer inside the state document, written and read directly (a document can
// hold one peer per mail). Same rules as PrivatePeer::toJson/fromJson: the three members required,
// the route any string, the keys valid standard base64 of any length.

#include "crypto/PrivatePeer.h"

class JsonReader;
class JsonWriter;

void writePeer(JsonWriter& out, const PrivatePeer& peer);
PrivatePeer readPeer(JsonReader& in);
