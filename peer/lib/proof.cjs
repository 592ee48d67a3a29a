'use strict'
// The connection proof: a device's signing key over the handshake hash of one hyperswarm connection and
// both of its Noise keys, prover's first. The handshake hash is unique to the connection, and the order
// of the keys fixes the direction, so a copy proves nothing on another connection nor from the other end.
//
//   statement = "quorvel/connection/v1" || 0x00 || channel
//   channel   = handshakeHash (64) || prover's Noise key (32) || verifier's Noise key (32)
const sodium = require('sodium-universal')
const { base64URLData } = require('./checks.cjs')

const CONNECTION_DOMAIN = Buffer.from('quorvel/connection/v1\u0000', 'utf8')
const HANDSHAKE_HASH_BYTES = 64
const NOISE_KEY_BYTES = 32
const CHANNEL_BYTES = HANDSHAKE_HASH_BYTES + 2 * NOISE_KEY_BYTES

function channel(handshakeHash, proverKey, verifierKey) {
  if (!handshakeHash || handshakeHash.length !== HANDSHAKE_HASH_BYTES) return null
  if (!proverKey || proverKey.length !== NOISE_KEY_BYTES) return null
  if (!verifierKey || verifierKey.length !== NOISE_KEY_BYTES) return null
  return Buffer.concat([handshakeHash, proverKey, verifierKey])
}

// The channel this end proves: its own Noise key first.
function proverChannel(conn) {
  return channel(conn.handshakeHash, conn.publicKey, conn.remotePublicKey)
}

// The channel the other end must have proved: its Noise key first, this end's second.
function verifierChannel(conn) {
  return channel(conn.handshakeHash, conn.remotePublicKey, conn.publicKey)
}

function statement(channelBytes) {
  return Buffer.concat([CONNECTION_DOMAIN, channelBytes])
}

// Whether `proofText` (unpadded base64url, 86 characters) is the signature of `signingKeyText` over the
// channel. Never throws.
function verifyProof(proofText, channelBytes, signingKeyText) {
  const signature = base64URLData(proofText, 64)
  const key = base64URLData(signingKeyText, 32)
  if (!signature || !key || !channelBytes || channelBytes.length !== CHANNEL_BYTES) return false
  try {
    return sodium.crypto_sign_verify_detached(signature, statement(channelBytes), key)
  } catch {
    return false
  }
}

module.exports = { CHANNEL_BYTES, channel, proverChannel, verifierChannel, statement, verifyProof }
