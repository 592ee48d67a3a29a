#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The issuer's answer to an enrolment: the device's mail code and the issuer's attestation over it
// and the device's two public keys. Format-checked only; the signature is checked by
// ActivationClient::verify.
struct ActivationReceipt
{
    QString mailCode;    // nine ASCII digits
    QString attestation; // canonical unpadded base64url of 64 bytes (86 characters)

    friend bool operator==(const ActivationReceipt&, const ActivationReceipt&) = default;

    // The receipt in a JSON body, or nothing unless the body is a JSON object whose "mailCode" and
    // "attestation" are strings of the forms above. Other members are ignored.
    static std::optional<ActivationReceipt> fromJson(const QByteArray& body);
};
