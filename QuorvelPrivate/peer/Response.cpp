#include "peer/Response.h"

#include "common/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <type_traits>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads one optional member; `ok` turns false when it is present with another type.
template <typename T> std::optional<T> member(const QJsonObject& object, QLatin1String name, bool& ok)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (value.isBool())
            return value.toBool();
    } else {
        // A text with a lone surrogate has no UTF-8 form; kept, it would come back as another text.
        if (value.isString() && isScalarText(value.toString()))
            return value.toString();
    }
    ok = false;
    return std::nullopt;
}

} // namespace

std::optional<QUuid> uuidFromText(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<Response> Response::decode(const QByteArray& line)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    bool ok = true;
    Response response;
    const auto idText = member<QString>(object, QLatin1String("id"), ok);
    response.ok = member<bool>(object, QLatin1String("ok"), ok);
    response.error = member<QString>(object, QLatin1String("error"), ok);
    response.event = member<QString>(object, QLatin1String("event"), ok);
    response.packetID = member<QString>(object, QLatin1String("packetID"), ok);
    response.ciphertext = member<QString>(object, QLatin1String("ciphertext"), ok);
    if (!ok)
        return std::nullopt;
    if (idText) {
        response.id = uuidFromText(*idText);
        if (!response.id)
            return std::nullopt;
    }

    // The readings below come from other devices (profiles, claimed codes, routes) and are stored or
    // compared; one holding a lone surrogate anywhere stays empty like any reading that does not fit.
    const QJsonValue value = object.value(QLatin1String("value"));
    if (holdsOnlyScalarText(value)) {
        response.profile = PeerWireProfile::fromJson(value);
        if (value.isString())
            response.receipt = value.toString();
    }
    if (value.isBool())
        response.success = value.toBool();

    const auto optionalText = [&object](QLatin1String name) -> std::optional<QString> {
        const QJsonValue member = object.value(name);
        return member.isString() && isScalarText(member.toString()) ? std::optional(member.toString())
                                                                    : std::nullopt;
    };
    response.proofID = optionalText(QLatin1String("proofID"));
    response.channel = optionalText(QLatin1String("channel"));
    const QJsonValue sender = object.value(QLatin1String("sender"));
    if (holdsOnlyScalarText(sender))
        response.sender = PeerWireSender::fromJson(sender);
    return response;
}
