#pragma once

// A compact JSON text (RFC 8259) written straight into UTF-8 bytes.
//
// The state document can hold tens of megabytes of mail; building a QJsonDocument first and then
// serialising it costs several times what sealing and writing the same bytes cost, so the document is
// written directly. Numbers are written in the shortest form that reads back to the same double
// (std::to_chars), strings are converted from UTF-16 and escaped in one pass. The caller is
// responsible for the structure: each member name is followed by exactly one value.

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <string_view>

class JsonWriter
{
public:
    explicit JsonWriter(qsizetype expectedSize = 4096);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name. `name` must be plain ASCII that needs no escaping (the field names).
    void name(std::string_view name);
    // A member name of any text (the keys of maps).
    void key(const QString& name);

    void string(const QString& text);
    // ASCII text that needs no escaping (base64, UUIDs, raw values).
    void asciiString(std::string_view text);
    // The bytes as standard padded base64.
    void base64(const QByteArray& bytes);
    // 8-4-4-4-12 hexadecimal, upper case.
    void uuid(const QUuid& id);
    void boolean(bool value);
    // Throws PlatformError(json) for infinity and NaN, which JSON cannot hold.
    void number(double value);

    // Any Qt JSON value (for the small parts that other code produces as Qt JSON types).
    void value(const QJsonValue& value);

    // The text written so far; the writer is empty afterwards.
    QByteArray take();

private:
    char* reserve(qsizetype count);
    void separate();
    void commit(char* end) { m_size = end - m_buffer.data(); }

    QByteArray m_buffer;
    qsizetype m_size = 0;
    bool m_needsComma = false;
};
