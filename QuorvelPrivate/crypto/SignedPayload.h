#pragma once

// The plaintext inside an envelope's HPKE layer: the payload's JSON bytes exactly as the sender
// produced them, and the sender's signature over them, bound to one recipient.
//   {"payload": standard padded base64 of P, "signature": standard padded base64 of 64 bytes}

#include <QByteArray>
#include <QByteArrayView>

struct SignedPayload
{
    QByteArray payload;   // P: the payload JSON bytes, never re-encoded
    QByteArray signature; // Ed25519 over signatureInput(P, recipient key)

    // Compact JSON with the members in sorted order.
    QByteArray toJson() const;
    // Both members required, strings, canonical padded base64. Nothing else is checked here (the
    // signature's length is the verifier's business). Throws PlatformError(json).
    static SignedPayload fromJson(const QByteArray& json);
};

// The JSON text of a SignedPayload, from views of its two byte strings.
QByteArray signedPayloadJson(QByteArrayView payload, QByteArrayView signature);

// signatureDomain (zero byte included) | recipientKey (32 raw bytes) | payload.
QByteArray signatureInput(const QByteArray& payload, const QByteArray& recipientKey);
