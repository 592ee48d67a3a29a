#pragma once

// The client of the issuer service. The static checks below need no network: they judge the texts
// that enrolment and profile resolution handle, and the issuer's attestation over a mail code and a
// device's two public keys. Every check answers yes or no and never throws; malformed input is no.

#include <QByteArray>
#include <QString>

#include <optional>

class ActivationClient
{
public:
    // Exactly `count` UTF-8 bytes, each an ASCII digit. Nothing is trimmed.
    static bool digits(const QString& text, int count);
    // Nine ASCII digits.
    static bool validMailCode(const QString& text);
    // Canonical unpadded base64url of exactly 32 bytes (43 characters).
    static bool validPublicKey(const QString& text);
    // Canonical unpadded base64url of exactly `byteCount` bytes, or nothing.
    static std::optional<QByteArray> base64URLData(const QString& text, int byteCount);
    // The issuer's Ed25519 signature (`attestation`, 86 characters) over
    // "quorvel/activation/v1\n" code "\n" encryptionKey "\n" signingKey, built from the texts exactly
    // as given, checked under `issuerKey` (43 characters).
    static bool verify(const QString& attestation, const QString& code, const QString& encryptionKey,
                       const QString& signingKey, const QString& issuerKey);
};
