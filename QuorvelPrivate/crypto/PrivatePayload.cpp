#include "crypto/PrivatePayload.h"

#include "common/Failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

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

// Qt's reader refuses malformed UTF-8 but turns a "\ud800" escape into a lone surrogate. Such a
// text has no UTF-8 form: written to the vault it would come back as U+FFFD, and in a content hash it
// would be "?", so the same record would exist in three versions. Every text, names included, must
// be Unicode scalar values.
void requireScalarText(const QJsonValue& value)
{
    if (value.isString()) {
        if (!QStringView(value.toString()).isValidUtf16())
            invalid("text with a lone surrogate");
    } else if (value.isArray()) {
        for (const QJsonValue element : value.toArray())
            requireScalarText(element);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            if (!QStringView(member.key()).isValidUtf16())
                invalid("name with a lone surrogate");
            requireScalarText(member.value());
        }
    }
}

} // namespace

// The payload is written by hand rather than through QJsonObject: it is produced once per message,
// its shape is fixed, and building a QJsonObject around a 30000-byte body costs more than the
// signature. Any JSON reader reads it; member order carries no meaning.
namespace {

// A JSON string (RFC 8259 section 7): quotation mark, reverse solidus and control characters are
// escaped, everything else is written as its UTF-8 bytes.
void appendString(QByteArray& json, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    json.append('"');
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* at = run; at != end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        json.append(run, at - run);
        run = at + 1;
        switch (c) {
        case '"':
            json.append("\\\"");
            break;
        case '\\':
            json.append("\\\\");
            break;
        case '\n':
            json.append("\\n");
            break;
        case '\r':
            json.append("\\r");
            break;
        case '\t':
            json.append("\\t");
            break;
        default:
            json.append("\\u00").append(hex[c >> 4]).append(hex[c & 0xf]);
        }
    }
    json.append(run, end - run);
    json.append('"');
}

void appendMember(QByteArray& json, std::string_view name)
{
    json.append('"').append(name.data(), qsizetype(name.size())).append("\":");
}

// The shortest text that reads back as the same double. JSON has no infinities or NaN; like Qt's own
// writer we write null, which no reader accepts as a time.
void appendNumber(QByteArray& json, double value)
{
    if (!std::isfinite(value)) {
        json.append("null");
        return;
    }
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    json.append(text, result.ptr - text);
}

} // namespace

QByteArray PrivatePayload::toJson() const
{
    QByteArray json;
    appendJson(json);
    return json;
}

void PrivatePayload::appendJson(QByteArray& json) const
{
    // Room for the common case (ASCII or Latin text, few escapes); a longer text grows the buffer once.
    json.reserve(json.size() + 256 + id.size() + subject.size() + body.size() + sender.route.size() +
                 (requestID ? requestID->size() : 0));
    json.append('{');
    appendMember(json, "id");
    appendString(json, id);
    json.append(',');
    appendMember(json, "kind");
    appendString(json, rawValue(kind));
    json.append(',');
    appendMember(json, "sender");
    json.append('{');
    appendMember(json, "route");
    appendString(json, sender.route);
    json.append(',');
    appendMember(json, "encryptionKey");
    json.append('"').append(sender.encryptionKey.toBase64()).append('"');
    json.append(',');
    appendMember(json, "signingKey");
    json.append('"').append(sender.signingKey.toBase64()).append('"');
    json.append("},");
    appendMember(json, "subject");
    appendString(json, subject);
    json.append(',');
    appendMember(json, "body");
    appendString(json, body);
    json.append(',');
    appendMember(json, "sentAt");
    appendNumber(json, sentAt);
    if (requestID) {
        json.append(',');
        appendMember(json, "requestID");
        appendString(json, *requestID);
    }
    json.append('}');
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
    requireScalarText(object);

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
