/*
 * Turns an activation answer's body into a receipt: the body must parse as a JSON object whose two
 * members are strings, and each string must then pass ActivationClient's format checks; any
 * failure yields nothing rather than an error.
 */
#include "enrolment/ActivationReceipt.h"

#include "enrolment/ActivationClient.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<ActivationReceipt> ActivationReceipt::fromJson(const QByteArray& body)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto object = document.object();
    const auto mailCode = object.value(QLatin1String("mailCode"));
    const auto attestation = object.value(QLatin1String("attestation"));
    // A missing member reads as undefined, so it is refused here just like a number or null would
    // be.
    if (!mailCode.isString() || !attestation.isString())
        return std::nullopt;
    ActivationReceipt receipt{mailCode.toString(), attestation.toString()};
    if (!ActivationClient::validMailCode(receipt.mailCode) ||
        !ActivationClient::base64URLData(receipt.attestation, ActivationClient::attestationBytes))
        return std::nullopt;
    return receipt;
}
