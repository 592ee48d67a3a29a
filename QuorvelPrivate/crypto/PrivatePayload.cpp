#include "crypto/PrivatePayload.h"

#include "common/Failure.h"
#include "common/JsonText.h"
#include "common/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <string>
#include <utility>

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
    QByteArray json;
    appendJson(json);
    return json;
}

// Written directly rather than through a QJsonObject: the payload is produced once per message, its
// shape is fixed, and a QJsonObject around a 30000-byte body costs more than the signature. Any JSON
// reader reads it; member order carries no meaning.
void PrivatePayload::appendJson(QByteArray& json) const
{
    // Room for the worst case, three bytes per UTF-16 unit, which the writer asks for before each
    // text: with it the buffer never grows. Growing a 30000-byte body's buffer means fresh memory of
    // more than 100 KiB, a page fault per page, which costs more than writing the text.
    const qsizetype texts =
        id.size() + subject.size() + body.size() + sender.route.size() + (requestID ? requestID->size() : 0);
    const qsizetype expected = 256 + 3 * texts;
    JsonWriter out = JsonWriter::after(std::move(json), expected);
    out.beginObject();
    out.name("id");
    out.string(id);
    out.name("kind");
    out.string(rawValue(kind));
    out.name("sender");
    out.beginObject();
    out.name("route");
    out.string(sender.route);
    out.name("encryptionKey");
    out.base64(sender.encryptionKey);
    out.name("signingKey");
    out.base64(sender.signingKey);
    out.endObject();
    out.name("subject");
    out.string(subject);
    out.name("body");
    out.string(body);
    out.name("sentAt");
    // JSON has no infinities or NaN; like Qt's own writer we write null, which no reader accepts as
    // a time.
    if (std::isfinite(sentAt))
        out.number(sentAt);
    else
        out.value(QJsonValue::Null);
    if (requestID) {
        out.name("requestID");
        out.string(*requestID);
    }
    out.endObject();
    json = out.take();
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
    // Every text, names included: a lone surrogate would be stored and hashed as different texts.
    if (!holdsOnlyScalarText(object))
        invalid("text with a lone surrogate");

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
