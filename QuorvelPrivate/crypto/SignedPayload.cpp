#include "crypto/SignedPayload.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/Labels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <string>

namespace {

[[noreturn]] void invalid(const std::string& what)
{
    throw PlatformError(PlatformError::Domain::json, "signed payload: " + what);
}

QByteArray requiredBytes(const QJsonObject& object, QLatin1String name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        invalid(std::string(name.data(), std::size_t(name.size())) + " missing or not a string");
    auto bytes = base64Data(value.toString());
    if (!bytes)
        invalid(std::string(name.data(), std::size_t(name.size())) + " is not valid base64");
    return std::move(*bytes);
}

} // namespace

QByteArray SignedPayload::toJson() const
{
    // Written directly rather than through QJsonDocument: base64 text never needs escaping, and the
    // bytes are exactly what QJsonDocument would write (compact, members sorted), at a fraction of the
    // cost for a large payload.
    static constexpr char head[] = R"({"payload":")";
    static constexpr char middle[] = R"(",)"
                                     R"("signature":")";
    static constexpr char tail[] = R"("})";
    const QByteArray payloadText = payload.toBase64();
    const QByteArray signatureText = signature.toBase64();
    QByteArray json;
    json.reserve(qsizetype(sizeof head + sizeof middle + sizeof tail) + payloadText.size() +
                 signatureText.size());
    json.append(head).append(payloadText).append(middle).append(signatureText).append(tail);
    return json;
}

SignedPayload SignedPayload::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        invalid(error.errorString().toStdString());
    if (!document.isObject())
        invalid("not an object");
    const QJsonObject object = document.object();
    return SignedPayload{requiredBytes(object, QLatin1String("payload")),
                         requiredBytes(object, QLatin1String("signature"))};
}

QByteArray signatureInput(const QByteArray& payload, const QByteArray& recipientKey)
{
    const auto domain = PrivateCrypto::signatureDomain;
    QByteArray input;
    input.reserve(qsizetype(domain.size()) + recipientKey.size() + payload.size());
    input.append(domain.data(), qsizetype(domain.size()));
    input.append(recipientKey);
    input.append(payload);
    return input;
}
