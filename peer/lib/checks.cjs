'use strict'
// The checks a resolved profile and a returned receipt must pass before the sidecar hands them to the app.
// The app checks profiles again; checking here lets one bogus announcer be skipped instead of failing a send.
const crypto = require('crypto')
const sodium = require('sodium-universal')

const ACTIVATION_LABEL = 'quorvel/activation/v1\n'
const ROUTE_LABEL = 'quorvel/route/v1\n'
const RECEIPT_DOMAIN = Buffer.from('quorvel/delivery-receipt/v1\u0000', 'utf8')
const PROFILE_MEMBERS = ['route', 'encryptionKey', 'signingKey', 'attestation', 'routeSignature']
const LINE_BREAKS = /[\n\v\f\r\u0085\u2028\u2029]/

function isMailCode(text) {
  return typeof text === 'string' && /^[0-9]{9}$/.test(text)
}

// Canonical unpadded base64url text of any length, or null.
function base64URL(text) {
  if (typeof text !== 'string' || !/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null
  const bytes = Buffer.from(text, 'base64url')
  return bytes.toString('base64url') === text ? bytes : null
}

// Exactly n bytes as canonical unpadded base64url text, or null.
function base64URLData(text, n) {
  if (typeof text !== 'string' || text.length !== Math.floor((8 * n + 5) / 6)) return null
  const bytes = base64URL(text)
  return bytes && bytes.length === n ? bytes : null
}

function ed25519Verify(keyBytes, message, signature) {
  if (!keyBytes || keyBytes.length !== 32 || !signature || signature.length !== 64) return false
  try {
    return sodium.crypto_sign_verify_detached(signature, message, keyBytes)
  } catch {
    return false
  }
}

// A plain object with the five string members, rebuilt so nothing else travels on; null otherwise.
function profileShape(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null
  const profile = {}
  for (const member of PROFILE_MEMBERS) {
    if (typeof value[member] !== 'string') return null
    profile[member] = value[member]
  }
  return profile
}

function verifyAttestation(attestation, code, encryptionKey, signingKey, issuerKey) {
  if (!isMailCode(code)) return false
  if (!base64URLData(encryptionKey, 32) || !base64URLData(signingKey, 32)) return false
  const signature = base64URLData(attestation, 64)
  const issuer = base64URLData(issuerKey, 32)
  if (!signature || !issuer) return false
  const statement = Buffer.from(ACTIVATION_LABEL + code + '\n' + encryptionKey + '\n' + signingKey, 'utf8')
  return ed25519Verify(issuer, statement, signature)
}

function verifyRoute(signature, route, attestation, signingKey) {
  if (!route || !attestation || LINE_BREAKS.test(route) || LINE_BREAKS.test(attestation)) return false
  const statement = Buffer.from(ROUTE_LABEL + route + '\n' + attestation, 'utf8')
  return ed25519Verify(signingKey, statement, signature)
}

// Profiles already checked, keyed by everything the check reads. A peer sends its profile with every
// answer, so this spares two signature checks per delivery; the cache is simply dropped when full.
const VERIFIED_CACHE_LIMIT = 256
const verifiedCache = new Set()

// The profile published under `code`, checked under the issuer key: the attested keys for that code, the
// route bound to the attestation by the profile's own signing key. Returns the clean profile or null.
function verifiedProfile(value, code, issuerKey) {
  const profile = profileShape(value)
  if (!profile) return null
  const { route, encryptionKey, signingKey, attestation, routeSignature } = profile
  const cacheKey = JSON.stringify([issuerKey, code, route, encryptionKey, signingKey, attestation, routeSignature])
  if (verifiedCache.has(cacheKey)) return profile
  if (!verifyAttestation(attestation, code, encryptionKey, signingKey, issuerKey)) return null
  if (!base64URLData(route, 32)) return null
  const signature = base64URLData(routeSignature, 64)
  if (!signature || !verifyRoute(signature, route, attestation, base64URLData(signingKey, 32))) return null
  if (verifiedCache.size >= VERIFIED_CACHE_LIMIT) verifiedCache.clear()
  verifiedCache.add(cacheKey)
  return profile
}

function verifyReceipt(receiptText, envelope, signingKeyText) {
  const signature = base64URLData(receiptText, 64)
  const key = base64URLData(signingKeyText, 32)
  if (!signature || !key) return false
  const digest = crypto.createHash('sha256').update(envelope).digest()
  return ed25519Verify(key, Buffer.concat([RECEIPT_DOMAIN, digest]), signature)
}

module.exports = {
  isMailCode,
  base64URL,
  base64URLData,
  profileShape,
  verifiedProfile,
  verifyReceipt
}
