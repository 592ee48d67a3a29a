#include "storage/JsonReader.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

#include <charconv>
#include <cstring>

namespace {

// Deeper nesting than this is refused rather than followed down the stack.
constexpr int maximumDepth = 256;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAscii(QByteArrayView text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

JsonReader::JsonReader(QByteArrayView text)
    : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size())
{
}

void JsonReader::fail(const char* what) const
{
    throw PlatformError(PlatformError::Domain::json,
                        std::string(what) + " at offset " + std::to_string(m_at - m_begin));
}

void JsonReader::skipSpace()
{
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
        ++m_at;
}

void JsonReader::expect(char c)
{
    skipSpace();
    if (m_at == m_end || *m_at != c)
        fail(c == '"' ? "expected a string" : "unexpected character");
    ++m_at;
}

void JsonReader::enter(int depth) const
{
    if (depth > maximumDepth)
        fail("nested too deeply");
}

JsonReader::Type JsonReader::peek()
{
    skipSpace();
    if (m_at == m_end)
        fail("unexpected end");
    switch (*m_at) {
    case '{':
        return Type::object;
    case '[':
        return Type::array;
    case '"':
        return Type::string;
    case 't':
    case 'f':
        return Type::boolean;
    case 'n':
        return Type::null;
    default:
        if (*m_at == '-' || isDigit(*m_at))
            return Type::number;
        fail("unexpected character");
    }
}

void JsonReader::object(const std::function<void(QByteArrayView)>& member)
{
    expect('{');
    skipSpace();
    if (m_at < m_end && *m_at == '}') {
        ++m_at;
        return;
    }
    for (;;) {
        bool escaped = false;
        const QByteArrayView raw = rawString(escaped);
        expect(':');
        if (escaped || !isAscii(raw)) {
            const QByteArray name = decode(raw, escaped).toUtf8();
            member(name);
        } else {
            member(raw);
        }
        skipSpace();
        if (m_at < m_end && *m_at == ',') {
            ++m_at;
            continue;
        }
        expect('}');
        return;
    }
}

void JsonReader::map(const std::function<void(const QString&)>& member)
{
    expect('{');
    skipSpace();
    if (m_at < m_end && *m_at == '}') {
        ++m_at;
        return;
    }
    for (;;) {
        bool escaped = false;
        const QByteArrayView raw = rawString(escaped);
        const QString name = decode(raw, escaped);
        expect(':');
        member(name);
        skipSpace();
        if (m_at < m_end && *m_at == ',') {
            ++m_at;
            continue;
        }
        expect('}');
        return;
    }
}

void JsonReader::array(const std::function<void()>& element)
{
    expect('[');
    skipSpace();
    if (m_at < m_end && *m_at == ']') {
        ++m_at;
        return;
    }
    for (;;) {
        element();
        skipSpace();
        if (m_at < m_end && *m_at == ',') {
            ++m_at;
            continue;
        }
        expect(']');
        return;
    }
}

QByteArrayView JsonReader::rawString(bool& escaped)
{
    expect('"');
    const char* const start = m_at;
    // Usually there is no escape: find the closing quote, then make sure that nothing before it is a
    // backslash or a control character.
    const void* quote = std::memchr(m_at, '"', size_t(m_end - m_at));
    if (!quote)
        fail("unterminated string");
    const char* stop = static_cast<const char*>(quote);
    escaped = std::memchr(m_at, '\\', size_t(stop - m_at)) != nullptr;
    if (escaped) {
        // The first quote may be an escaped one: walk to the real end of the string.
        for (stop = start; stop < m_end && *stop != '"'; ++stop) {
            if (*stop == '\\' && ++stop == m_end)
                break;
        }
        if (stop >= m_end)
            fail("unterminated string");
    }
    for (const char* c = start; c < stop; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            fail("control character in string");
    }
    m_at = stop + 1;
    return QByteArrayView(start, stop - start);
}

QString JsonReader::decode(QByteArrayView raw, bool escaped) const
{
    QByteArray unescaped;
    if (escaped) {
        unescaped.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c != '\\') {
                unescaped.append(c);
                continue;
            }
            const char e = raw[++i];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                unescaped.append(e);
                break;
            case 'b':
                unescaped.append('\b');
                break;
            case 'f':
                unescaped.append('\f');
                break;
            case 'n':
                unescaped.append('\n');
                break;
            case 'r':
                unescaped.append('\r');
                break;
            case 't':
                unescaped.append('\t');
                break;
            case 'u': {
                auto unit = [&](qsizetype at) {
                    if (at + 4 > raw.size())
                        fail("bad \\u escape");
                    int value = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int digit = hexValue(raw[at + k]);
                        if (digit < 0)
                            fail("bad \\u escape");
                        value = value * 16 + digit;
                    }
                    return char32_t(value);
                };
                char32_t point = unit(i + 1);
                i += 4;
                if (point >= 0xD800 && point <= 0xDBFF) {
                    // A high surrogate must be followed by an escaped low one.
                    if (i + 6 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u')
                        fail("lone surrogate in \\u escape");
                    const char32_t low = unit(i + 3);
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("lone surrogate in \\u escape");
                    point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else if (point >= 0xDC00 && point <= 0xDFFF) {
                    fail("lone surrogate in \\u escape");
                }
                const QByteArray utf8 = QString::fromUcs4(&point, 1).toUtf8();
                unescaped.append(utf8);
                break;
            }
            default:
                fail("bad escape");
            }
        }
        raw = unescaped;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(raw);
    if (decoder.hasError())
        fail("string is not valid UTF-8");
    return text;
}

QString JsonReader::string()
{
    if (peek() != Type::string)
        fail("expected a string");
    bool escaped = false;
    const QByteArrayView raw = rawString(escaped);
    return decode(raw, escaped);
}

bool JsonReader::boolean()
{
    skipSpace();
    if (m_end - m_at >= 4 && std::memcmp(m_at, "true", 4) == 0) {
        m_at += 4;
        return true;
    }
    if (m_end - m_at >= 5 && std::memcmp(m_at, "false", 5) == 0) {
        m_at += 5;
        return false;
    }
    fail("expected true or false");
}

void JsonReader::null()
{
    skipSpace();
    if (m_end - m_at >= 4 && std::memcmp(m_at, "null", 4) == 0) {
        m_at += 4;
        return;
    }
    fail("expected null");
}

double JsonReader::number()
{
    skipSpace();
    // The grammar of RFC 8259 section 6, checked before the conversion (which is more lenient).
    const char* const start = m_at;
    const char* c = m_at;
    if (c < m_end && *c == '-')
        ++c;
    if (c < m_end && *c == '0') {
        ++c;
    } else if (c < m_end && *c >= '1' && *c <= '9') {
        while (c < m_end && isDigit(*c))
            ++c;
    } else {
        fail("expected a number");
    }
    if (c < m_end && *c == '.') {
        ++c;
        if (c == m_end || !isDigit(*c))
            fail("bad number");
        while (c < m_end && isDigit(*c))
            ++c;
    }
    if (c < m_end && (*c == 'e' || *c == 'E')) {
        ++c;
        if (c < m_end && (*c == '+' || *c == '-'))
            ++c;
        if (c == m_end || !isDigit(*c))
            fail("bad number");
        while (c < m_end && isDigit(*c))
            ++c;
    }
    double value = 0;
    const auto result = std::from_chars(start, c, value);
    if (result.ec != std::errc() || result.ptr != c)
        fail("number out of range");
    m_at = c;
    return value;
}

std::optional<QUuid> JsonReader::parseUuid(const QString& text)
{
    // Exactly 8-4-4-4-12 hexadecimal digits: no braces, none of the other forms QUuid accepts.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : (c >= 0x80 || hexValue(char(c)) < 0))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QUuid JsonReader::uuid()
{
    const std::optional<QUuid> id = parseUuid(string());
    if (!id)
        fail("expected a UUID");
    return *id;
}

QByteArray JsonReader::base64()
{
    const std::optional<QByteArray> bytes = base64Data(string());
    if (!bytes)
        fail("expected standard base64");
    return *bytes;
}

void JsonReader::skip()
{
    skipValue(0);
}

void JsonReader::skipValue(int depth)
{
    enter(depth);
    switch (peek()) {
    case Type::object:
        object([&](QByteArrayView) { skipValue(depth + 1); });
        break;
    case Type::array:
        array([&] { skipValue(depth + 1); });
        break;
    case Type::string:
        string();
        break;
    case Type::number:
        number();
        break;
    case Type::boolean:
        boolean();
        break;
    case Type::null:
        null();
        break;
    }
}

QJsonValue JsonReader::value()
{
    return readValue(0);
}

QJsonValue JsonReader::readValue(int depth)
{
    enter(depth);
    switch (peek()) {
    case Type::object: {
        QJsonObject object;
        map([&](const QString& name) { object.insert(name, readValue(depth + 1)); });
        return object;
    }
    case Type::array: {
        QJsonArray array;
        this->array([&] { array.append(readValue(depth + 1)); });
        return array;
    }
    case Type::string:
        return string();
    case Type::number:
        return number();
    case Type::boolean:
        return boolean();
    case Type::null:
        null();
        return QJsonValue::Null;
    }
    return {};
}

void JsonReader::finish()
{
    skipSpace();
    if (m_at != m_end)
        fail("unexpected text after the document");
}
