#pragma once

// The connection proof: a device's Ed25519 signature that binds its signing key to one peer-network
// connection. Hyperswarm's Noise handshake authenticates each end's Noise key and gives both ends a
// handshake hash unique to the connection; signing that hash together with both Noise keys, under a
// label of its own, shows that the holder of the signing key is at the other end of this very
// connection. A copy proves nothing on any other connection, nor in the other direction, because the
// prover's Noise key comes first.
//
//   channel   = handshake hash (64) | prover's Noise public key (32) | verifier's Noise public key (32)
//   statement = connectionDomain | channel
//
// The sidecar knows the connection, the application holds the key: the sidecar hands over the channel
// bytes and the application signs them. Because the label is fixed here, nothing the sidecar sends can
// turn the signature into a payload signature, a receipt or a route statement.

#include "crypto/PrivateIdentity.h"

#include <QByteArray>

namespace PrivateCrypto {

constexpr qsizetype handshakeHashLength = 64;
constexpr qsizetype noiseKeyLength = 32;
constexpr qsizetype channelLength = handshakeHashLength + 2 * noiseKeyLength;

// connectionDomain | channel. Empty when the channel is not exactly channelLength bytes.
QByteArray connectionInput(const QByteArray& channel);

// The 64-byte proof for `channel`. A channel of any other length than channelLength gives an empty
// result and nothing is signed.
QByteArray proveConnection(const QByteArray& channel, const PrivateIdentity& identity);

// True when `signature` is the proof of the holder of `signingKey` for `channel`. False for every
// malformed input (wrong lengths included).
bool verifyConnection(const QByteArray& signature, const QByteArray& channel, const QByteArray& signingKey);

} // namespace PrivateCrypto
