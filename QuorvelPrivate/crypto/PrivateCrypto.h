#pragma once

// Sealed envelopes and the signed statements about routes and deliveries.
//
// Envelope layout (all of it opaque to everything outside this module):
//   offset 0   1 byte     version (0x01)
//   offset 1   32 bytes   HPKE encapsulated key (the sender's ephemeral X25519 public key)
//   offset 33  n + 16     HPKE ciphertext of the SignedPayload JSON, ChaCha20-Poly1305 tag included
// The 33-byte header is also the HPKE additional data, so neither part of it can be changed.
// SignedPayload = {"payload": base64(P), "signature": base64(Ed25519(signatureDomain | R | P))}, where P
// is the payload's JSON bytes and R the recipient's X25519 public key.
//
// All functions are pure and keep nothing. Domain failures throw Failure<PrivateCryptoError>; key
// imports, HPKE set-up, authentication and JSON decoding throw PlatformError. The verify* checks
// return false for every malformed input and never throw.

#include "crypto/Labels.h"
#include "crypto/PrivateCryptoError.h"
#include "crypto/PrivateIdentity.h"
#include "crypto/PrivatePayload.h"

#include <QByteArray>
#include <QString>

namespace PrivateCrypto {

constexpr quint8 version = 1;
constexpr int encapsulatedKeyLength = 32;
constexpr int headerLength = 1 + encapsulatedKeyLength;
constexpr int minimumCiphertextLength = 16;
constexpr int maxEnvelopeBytes = 196608;
constexpr int minimumEnvelopeBytes = headerLength + minimumCiphertextLength;

// Signs the payload for `recipientKey` and seals it to that key. Checks, in order: the payload's
// sender carries this identity's keys and a non-empty route (invalidIdentity), the recipient key is
// 32 bytes (PlatformError), the envelope fits maxEnvelopeBytes (messageTooLarge, before encrypting).
QByteArray seal(const PrivatePayload& payload, const PrivateIdentity& sender, const QByteArray& recipientKey);

// Opens an envelope sealed to `recipient`. Version and length are checked before anything is
// decrypted or parsed (invalidEnvelope); decryption and JSON faults are PlatformErrors; the signature
// must verify over the received payload bytes under the payload's own sender key (invalidSignature);
// the sender's route must not be empty (invalidIdentity).
PrivatePayload open(const QByteArray& envelope, const PrivateIdentity& recipient);

// routeLabel | route | "\n" | attestation, UTF-8. invalidRoute when either text is empty or holds a
// line break (U+000A-U+000D, U+0085, U+2028, U+2029).
QByteArray routeData(const QString& route, const QString& attestation);
bool verifyRoute(const QByteArray& signature, const QString& route, const QString& attestation,
                 const QByteArray& signingKey);

// receiptDomain | SHA-256(envelope): what a recipient signs to confirm one envelope.
QByteArray receiptInput(const QByteArray& envelope);
QByteArray receipt(const QByteArray& envelope, const PrivateIdentity& identity); // 64 bytes
bool verifyReceipt(const QByteArray& signature, const QByteArray& envelope, const QByteArray& signingKey);

} // namespace PrivateCrypto
