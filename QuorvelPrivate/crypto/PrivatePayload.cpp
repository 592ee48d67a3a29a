#include "crypto/PrivatePayload.h"

#include "common/Failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <string>

namespace {

[[noreturn]] void invalid(const std::string& what)
{
    throw PlatformError(PlatformError::Domain::json, "payload: " + what);
}

QString requiredString(const QJsonObject& object, QLatin1String name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        invalid(std::string(name.data(), std::size_t(name.size())) + " missing or not a string");
    return value.toString();
}

} // namespace

QByteArray PrivatePayload::toJson() const
{
    QJsonObject object{
        {QLatin1String("id"), id},
        {QLatin1String("kind"), rawValue(kind)},
        {QLatin1String("sender"), sender.toJson()},
        {QLatin1String("subject"), subject},
        {QLatin1String("body"), body},
        {QLatin1String("sentAt"), sentAt},
    };
    if (requestID)
        object.insert(QLatin1String("requestID"), *requestID);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

PrivatePayload PrivatePayload::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        invalid(error.errorString().toStdString());
    if (!document.isObject())
        invalid("not an object");
    const QJsonObject object = document.object();

    PrivatePayload payload;
    payload.id = requiredString(object, QLatin1String("id"));
    const auto kind = messageKindFromRaw(requiredString(object, QLatin1String("kind")));
    if (!kind)
        invalid("unknown kind");
    payload.kind = *kind;
    payload.sender = PrivatePeer::fromJson(object.value(QLatin1String("sender")));
    payload.subject = requiredString(object, QLatin1String("subject"));
    payload.body = requiredString(object, QLatin1String("body"));
    const QJsonValue sentAt = object.value(QLatin1String("sentAt"));
    if (!sentAt.isDouble())
        invalid("sentAt missing or not a number");
    payload.sentAt = sentAt.toDouble();
    if (object.contains(QLatin1String("requestID")))
        payload.requestID = requiredString(object, QLatin1String("requestID"));
    return payload;
}
