#pragma once

// A strict pull reader of JSON text (RFC 8259) for documents read into typed values.
//
// The caller walks the text in the shape it expects: `object` calls back for every member name and
// the callback reads (or `skip`s) exactly that member's value; `array` calls back for every element.
// Anything that is not valid JSON, or a value of another type than the one asked for, throws
// PlatformError(json), and with it the whole read fails. Strings must be valid UTF-8; numbers must
// fit a double (read correctly rounded, so a double written in its shortest form reads back exactly).
//
// The reader works on the bytes in place; it does not copy the text.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class JsonReader
{
public:
    enum class Type { null, boolean, number, string, array, object };

    explicit JsonReader(QByteArrayView text);

    // The type of the next value (after white space), without reading it.
    Type peek();

    // Calls `member(name)` for every member of the object that comes next; the callback must read
    // the member's value. `name` is only valid during the call.
    void object(const std::function<void(QByteArrayView name)>& member);
    // The same with the name decoded (for maps keyed by text).
    void map(const std::function<void(const QString& name)>& member);
    void array(const std::function<void()>& element);

    QString string();
    bool boolean();
    double number();
    void null();
    // 8-4-4-4-12 hexadecimal text, either case.
    QUuid uuid();
    // The same check for text already read (map keys); nothing for any other text.
    static std::optional<QUuid> parseUuid(const QString& text);
    // Standard base64 with padding, canonical form only.
    QByteArray base64();
    // Any value, as a QJsonValue (for the small parts that other code reads from Qt's JSON types).
    QJsonValue value();
    // Reads over the next value, whatever it is.
    void skip();

    // Fails unless only white space is left.
    void finish();

    [[noreturn]] void fail(const char* what) const;

private:
    void skipSpace();
    void expect(char c);
    // The bytes between the quotes of the next string, as they are.
    QByteArrayView rawString();
    // Those bytes as text: escapes resolved, UTF-8 checked.
    QString decode(QByteArrayView raw) const;
    void skipValue(int depth);
    QJsonValue readValue(int depth);
    void enter(int depth) const;

    const char* m_begin;
    const char* m_at;
    const char* m_end;
};
