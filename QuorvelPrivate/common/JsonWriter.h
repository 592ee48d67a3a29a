#pragma once

// A compact JSON text (RFC 8259) written straight into UTF-8 bytes: the one JSON writer of the
// signed payload and of the state document.
//
// The state document can hold tens of megabytes of mail, and a payload is written once per message
// with a body of up to 30000 bytes; building a QJsonDocument first and then serialising it costs
// several times what sealing and writing the same bytes cost, so both are written directly. Numbers
// are written in the shortest form that reads back to the same double (std::to_chars), strings are
// converted from UTF-16 and escaped in one pass. The caller is responsible for the structure: each
// member name is followed by exactly one value.
//
// The bytes are fixed, because a payload's bytes are what its signature covers: a string escapes
// only the quotation mark, the reverse solidus and the control characters; line feed, carriage
// return and tab as \n, \r and \t, every other control character as \u00xx with lower-case digits;
// everything else is written as its UTF-8 bytes ("/" included).

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <string_view>

class JsonWriter
{
public:
    explicit JsonWriter(qsizetype expectedSize = 4096);
    // Writes into the memory of `buffer` (its content is dropped), growing it only when the text
    // needs more. A caller that writes large texts often keeps one buffer and hands it back each
    // time: memory the process already has costs nothing more, fresh memory costs a page fault per
    // page. `buffer` must not be shared, or it is copied first.
    JsonWriter(QByteArray buffer, qsizetype expectedSize);
    // Writes after the bytes already in `prefix`, which stay in front of the text (`take` returns
    // both; `size` and `textSince` count them). Sealing writes the payload straight after the
    // signature's prefix this way, without a copy.
    static JsonWriter after(QByteArray prefix, qsizetype expectedSize);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name. `name` must be plain ASCII that needs no escaping (the field names).
    void name(std::string_view name);
    // A member name of any text (the keys of maps).
    void key(const QString& name);

    // Throws PlatformError(json) for a text with a lone surrogate: it has no UTF-8 form, and writing
    // a replacement would store another text than the one in memory.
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

    // Text that this class wrote before, written again as it is: one whole value, or one or more
    // whole members (name and value) inside an object. The reuse of unchanged records rests on these
    // two: `textSince(size())`, taken around the writing of a value or member, is exactly what `raw`
    // needs to write the same bytes again in another place.
    void raw(QByteArrayView text);
    // How many bytes were written so far.
    qsizetype size() const { return m_size; }
    // The text written after the first `offset` bytes, without the comma that separated it from what
    // came before.
    QByteArray textSince(qsizetype offset) const;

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
