#pragma once

// The issuer's attestation: the signed statement that ties a mail code to a device's two public keys,
// and the text checks it rests on. Enrolment checks the issuer's receipt with it, and the peer bridge
// checks every stranger's profile with it, so it lives here, below both.
//
// Every check answers yes or no and never throws; malformed input is no.

#include <QByteArray>
#include <QString>

#include <optional>

namespace PrivateCrypto {

constexpr int mailCodeDigits = 9;
constexpr int publicKeyBytes = 32;
constexpr int attestationBytes = 64;

// Exactly `count` UTF-8 bytes, each an ASCII digit. Nothing is trimmed.
bool digits(const QString& text, int count);
// Nine ASCII digits.
bool validMailCode(const QString& text);
// Canonical unpadded base64url of exactly 32 bytes (43 characters).
bool validPublicKey(const QString& text);
// Canonical unpadded base64url of exactly `byteCount` bytes, or nothing.
std::optional<QByteArray> base64URLData(const QString& text, int byteCount);

// The issuer's Ed25519 signature (`attestation`, 86 characters) over
// "quorvel/activation/v1\n" code "\n" encryptionKey "\n" signingKey, built from the texts exactly
// as given, checked under `issuerKey` (43 characters).
bool verifyAttestation(const QString& attestation, const QString& code, const QString& encryptionKey,
                       const QString& signingKey, const QString& issuerKey);

} // namespace PrivateCrypto
