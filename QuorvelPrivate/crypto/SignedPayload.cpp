#include "crypto/SignedPayload.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/Labels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <optional>
#include <string>
#include <string_view>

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
    return signedPayloadJson(payload, signature);
}

QByteArray signedPayloadJson(QByteArrayView payload, QByteArrayView signature)
{
    // Written directly rather than through QJsonDocument: base64 text never needs escaping, and the
    // bytes are exactly what QJsonDocument would write (compact, members sorted), at a fraction of the
    // cost for a large payload.
    static constexpr char head[] = R"({"payload":")";
    static constexpr char middle[] = R"(",)"
                                     R"("signature":")";
    static constexpr char tail[] = R"("})";
    QByteArray json;
    json.reserve(qsizetype(sizeof head + sizeof middle + sizeof tail) + (payload.size() + 2) / 3 * 4 +
                 (signature.size() + 2) / 3 * 4);
    json.append(head);
    appendBase64(json, payload);
    json.append(middle);
    appendBase64(json, signature);
    json.append(tail);
    return json;
}

namespace {

// The exact text our own writer produces, read without a general JSON parser: for a large payload the
// parser's copies cost more than the decryption. Any other text (other member order, white space,
// escapes) takes the general path; where this one answers, the general one gives the same values.
std::optional<SignedPayload> readOwnForm(QByteArrayView json)
{
    using namespace std::string_view_literals;
    constexpr auto head = R"({"payload":")"sv;
    constexpr auto middle = R"(",)"
                            R"("signature":")"sv;
    constexpr auto tail = R"("})"sv;
    const QByteArrayView headView(head.data(), qsizetype(head.size()));
    const QByteArrayView middleView(middle.data(), qsizetype(middle.size()));
    const QByteArrayView tailView(tail.data(), qsizetype(tail.size()));
    if (!json.startsWith(headView) || !json.endsWith(tailView))
        return std::nullopt;
    const qsizetype payloadEnd = json.indexOf('"', headView.size());
    if (payloadEnd < 0 || !json.sliced(payloadEnd).startsWith(middleView))
        return std::nullopt;
    const qsizetype signatureStart = payloadEnd + middleView.size();
    const qsizetype signatureEnd = json.size() - tailView.size();
    if (signatureEnd < signatureStart)
        return std::nullopt;
    // Base64 digits need no escaping, so a strict base64 decoding of the raw text between the quotes
    // is the member's value; anything else (a quote, a backslash) fails it and goes the general way.
    auto payload = base64Data(json.sliced(headView.size(), payloadEnd - headView.size()));
    auto signature = base64Data(json.sliced(signatureStart, signatureEnd - signatureStart));
    if (!payload || !signature)
        return std::nullopt;
    return SignedPayload{std::move(*payload), std::move(*signature)};
}

} // namespace

SignedPayload SignedPayload::fromJson(const QByteArray& json)
{
    if (auto own = readOwnForm(json))
        return std::move(*own);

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
