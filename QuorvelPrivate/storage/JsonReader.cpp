/*
 * Reads JSON as a pull parser over a borrowed byte view. The caller asks peek for the type at the
 * cursor, then calls the matching reader. Each reader skips leading whitespace, consumes exactly
 * one value and advances m_at, and containers hand control back through callbacks that must
 * consume one value each. Strings are first located raw and then decoded to UTF-16 in one pass,
 * with a fast path for runs of plain ASCII. Every error throws PlatformError with the cursor's
 * byte offset. The text must outlive the reader, and finish refuses anything left after the
 * document.
 */
#include "storage/JsonReader.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>

namespace {

// Deeper nesting than this is refused rather than followed down the stack.
constexpr int maximumDepth = 256;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Spreads one byte into all eight lanes. For example, repeated(0x20) is 0x2020202020202020.
constexpr quint64 repeated(unsigned char byte)
{
    return 0x0101010101010101ull * byte;
}

// Whether any byte of `word` is below `limit` (limit at most 0x80), or has its high bit set.
constexpr quint64 anyBelow(quint64 word, unsigned char limit)
{
    // Subtracting `limit` from each lane makes a lane below it wrap and set bit 7. The `& ~word`
    // keeps only lanes whose bit 7 was clear to begin with. plainEight tests lanes with the high
    // bit set on its own.
    return (word - repeated(limit)) & ~word & repeated(0x80);
}

// Eight bytes that are printable ASCII other than the backslash, which copy unchanged.
bool plainEight(const char* at)
{
    quint64 word;
    std::memcpy(&word, at, sizeof word);
    // Three tests are OR-ed together: any high bit (non-ASCII), any byte below 0x20 (control), and
    // any backslash. A backslash becomes a zero lane after the XOR and is then caught as "below
    // 1". Only a zero result lets the eight bytes be copied unchanged.
    return ((word & repeated(0x80)) | anyBelow(word, 0x20) | anyBelow(word ^ repeated('\\'), 1)) == 0;
}

// The byte-by-byte form of the same test. A name that passes reads the same raw as decoded, so
// object can hand it over without decoding.
bool isPlainAscii(QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '\\')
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

// Copies the run of printable ASCII other than the backslash at `in` to `out`, widened unchanged,
// sixteen bytes at a time where SSE2 is there and eight at a time otherwise. Returns where the run
// ends.
const unsigned char* widenPlainRun(const unsigned char* in, const unsigned char* end, char16_t*& out)
{
#ifdef __SSE2__
    // All 16 widened units are stored before it is known how many are plain. This stays in bounds:
    // at least 16 input bytes remain, the output never runs ahead of the input, and decode sized
    // the output to raw.size(). Units past the plain run are overwritten next.
    while (end - in >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // Signed: bytes from 0x80 up count as below 0x20 too, which is what is wanted here.
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)),
                                             _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
        const int mask = _mm_movemask_epi8(special);
        // ctz of the mask is the index of the first special byte. For example, mask 0b1000 means 3
        // plain bytes, and the loop returns there.
        const int plain = mask == 0 ? 16 : __builtin_ctz(unsigned(mask));
        in += plain;
        out += plain;
        if (plain < 16)
            return in;
    }
#endif
    // Also handles what the SSE loop leaves, which is under 16 bytes. A tail under 8 bytes is left
    // to decode's byte-by-byte branch.
    while (end - in >= 8 && plainEight(reinterpret_cast<const char*>(in))) {
        for (int k = 0; k < 8; ++k)
            out[k] = in[k];
        in += 8;
        out += 8;
    }
    return in;
}

// The four hexadecimal digits of a \u escape at `at`.
char32_t hex4(const JsonReader& reader, const unsigned char* at, const unsigned char* end)
{
    // With fewer than four bytes left, the escape runs past the string.
    if (end - at < 4)
        reader.fail("bad \\u escape");
    char32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hexValue(char(at[k]));
        if (digit < 0)
            reader.fail("bad \\u escape");
        // For example, the digits "00e9" give 0xE9.
        value = value * 16 + char32_t(digit);
    }
    return value;
}

// One escape at `in` (its backslash); a high surrogate must be followed by an escaped low one.
// Returns where the escape ends.
const unsigned char* decodeEscape(const JsonReader& reader, const unsigned char* in, const unsigned char* end,
                                  char16_t*& out)
{
    // A backslash needs at least one byte after it.
    if (end - in < 2)
        reader.fail("bad escape");
    const unsigned char e = in[1];
    in += 2;
    switch (e) {
    case '"':
    case '\\':
    case '/':
        *out++ = e;
        return in;
    case 'b':
        *out++ = u'\b';
        return in;
    case 'f':
        *out++ = u'\f';
        return in;
    case 'n':
        *out++ = u'\n';
        return in;
    case 'r':
        *out++ = u'\r';
        return in;
    case 't':
        *out++ = u'\t';
        return in;
    case 'u':
        break;
    default:
        reader.fail("bad escape");
    }
    const char32_t unit = hex4(reader, in, end);
    in += 4;
    // A low surrogate on its own is refused. A high surrogate is accepted only with an escaped low
    // one right after it.
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        reader.fail("lone surrogate in \\u escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (end - in < 6 || in[0] != '\\' || in[1] != 'u')
            reader.fail("lone surrogate in \\u escape");
        const char32_t low = hex4(reader, in + 2, end);
        if (low < 0xDC00 || low > 0xDFFF)
            reader.fail("lone surrogate in \\u escape");
        in += 6;
        *out++ = char16_t(unit);
        *out++ = char16_t(low);
    } else {
        *out++ = char16_t(unit);
    }
    return in;
}

// One UTF-8 sequence of two to four bytes at `in`, checked strictly: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF. Returns where the sequence ends.
const unsigned char* decodeUtf8(const JsonReader& reader, const unsigned char* in, const unsigned char* end,
                                char16_t*& out)
{
    // Checks that the byte is inside the string and within [low, high], which is narrower for some
    // lead bytes. Returns its six payload bits.
    const auto continuation = [&](const unsigned char* at, unsigned char low, unsigned char high) {
        if (at >= end || *at < low || *at > high)
            reader.fail("string is not valid UTF-8");
        return char32_t(*at & 0x3F);
    };
    const unsigned char c = *in;
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. For example, C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
        *out++ = char16_t(((c & 0x1F) << 6) | continuation(in + 1, 0x80, 0xBF));
        return in + 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        // After E0 the second byte must be at least A0; anything lower would be an overlong
        // three-byte form.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF; // ED A0.. would be a surrogate
        const char32_t second = continuation(in + 1, low, high);
        const char32_t third = continuation(in + 2, 0x80, 0xBF);
        *out++ = char16_t(((c & 0x0F) << 12) | (second << 6) | third);
        return in + 3;
    }
    // A four-byte sequence becomes a surrogate pair. For example, F0 9F 98 80 gives U+1F600.
    // Subtracting 0x10000 leaves 0xF600, which splits into D800 + 0x3D = D83D and DC00 + 0x200 =
    // DE00.
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        const char32_t point = (char32_t(c & 0x07) << 18) | (continuation(in + 1, low, high) << 12) |
                               (continuation(in + 2, 0x80, 0xBF) << 6) | continuation(in + 3, 0x80, 0xBF);
        *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
        *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
        return in + 4;
    }
    // Leads from 80 to C1 and from F5 to FF cannot start a sequence.
    reader.fail("string is not valid UTF-8");
}

} // namespace

// Keeps only pointers into `text`; nothing is copied.
JsonReader::JsonReader(QByteArrayView text)
    : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size())
{}

void JsonReader::fail(const char* what) const
{
    // The offset is the cursor's. For a bad string the cursor is already past the closing quote.
    // For a bad number or literal it is still at the value's start, because those move the cursor
    // only on success.
    throw PlatformError(PlatformError::Domain::json,
                        std::string(what) + " at offset " + std::to_string(m_at - m_begin));
}

void JsonReader::skipSpace()
{
    // Only JSON's four whitespace bytes are skipped.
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
    // Depth counts from 0 for the value where skip or value starts. A value inside 257 containers
    // has depth 257 and fails.
    if (depth > maximumDepth)
        fail("nested too deeply");
}

JsonReader::Type JsonReader::peek()
{
    skipSpace();
    if (m_at == m_end)
        fail("unexpected end");
    // Looks at the first byte only. The literal or number is checked by the reader called next, so
    // "nul" passes here as null and then fails in null().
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

// The callback must consume the member's value, while this loop handles the colon, comma and
// brace. A plain-ASCII name is passed as a view into the text; any other is decoded into a local
// UTF-8 copy that lives only through the callback. A trailing comma, as in {"a":1,}, fails in
// rawString.
void JsonReader::object(const std::function<void(QByteArrayView)>& member)
{
    expect('{');
    skipSpace();
    if (m_at < m_end && *m_at == '}') {
        ++m_at;
        return;
    }
    for (;;) {
        const QByteArrayView raw = rawString();
        expect(':');
        if (isPlainAscii(raw)) {
            member(raw);
        } else {
            const QByteArray name = decode(raw).toUtf8();
            member(name);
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

// Like object, but every name is decoded to a QString and the names are handed over in order. A
// repeated name is passed each time it appears.
void JsonReader::map(const std::function<void(const QString&)>& member)
{
    expect('{');
    skipSpace();
    if (m_at < m_end && *m_at == '}') {
        ++m_at;
        return;
    }
    for (;;) {
        const QString name = decode(rawString());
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

// The callback must consume exactly one element. In [1,] the element after the comma fails in
// peek.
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

// Finds the string's extent without checking its contents. Escapes, control characters and UTF-8
// are checked later in decode.
QByteArrayView JsonReader::rawString()
{
    expect('"');
    const char* const start = m_at;
    // The closing quote is the first one not escaped, that is not preceded by an odd number of
    // backslashes.
    const char* from = start;
    for (;;) {
        const void* found = std::memchr(from, '"', size_t(m_end - from));
        if (!found)
            fail("unterminated string");
        const char* const quote = static_cast<const char*>(found);
        const char* before = quote;
        while (before > start && before[-1] == '\\')
            --before;
        if ((quote - before) % 2 == 0) {
            m_at = quote + 1;
            return QByteArrayView(start, quote - start);
        }
        from = quote + 1;
    }
}

// Allocates raw.size() units uninitialised, fills them in one pass, then truncates to what was
// written.
QString JsonReader::decode(QByteArrayView raw) const
{
    // One pass from the JSON bytes to UTF-16: escapes resolved, UTF-8 checked strictly (no overlong
    // forms, no encoded surrogates, nothing above U+10FFFF), control characters refused. A string never
    // has more UTF-16 units than its JSON text has bytes.
    QString text(raw.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    const auto* const end = in + raw.size();
    while (in < end) {
        in = widenPlainRun(in, end, out);
        if (in == end)
            break;
        const unsigned char c = *in;
        // A single plain byte left over from widenPlainRun's tail.
        if (c >= 0x20 && c < 0x80 && c != '\\') {
            *out++ = c;
            ++in;
        } else if (c == '\\') {
            in = decodeEscape(*this, in, end, out);
        } else if (c < 0x20) {
            fail("control character in string");
        } else {
            in = decodeUtf8(*this, in, end, out);
        }
    }
    text.truncate(out - reinterpret_cast<const char16_t*>(text.constData()));
    return text;
}

QString JsonReader::string()
{
    // peek skips whitespace and checks for the opening quote, so the error here reads as a missing
    // string.
    if (peek() != Type::string)
        fail("expected a string");
    return decode(rawString());
}

bool JsonReader::boolean()
{
    skipSpace();
    // Nothing checks what follows the literal. "trueX" reads as true and leaves X for the next
    // step, which then fails.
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
    // A leading zero ends the integer part. "01" reads as 0 and leaves "1" to fail at the next
    // separator.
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
    // from_chars accepts what the grammar above allowed, but can still report a range error. For
    // example, "1e400" does not fit a double and fails here.
    const auto result = std::from_chars(start, c, value);
    if (result.ec != std::errc() || result.ptr != c)
        fail("number out of range");
    // The cursor moves only now, so an error's offset is the number's start.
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
        // The unit is tested against 0x80 before it is narrowed to char. Otherwise U+0661 would
        // narrow to 0x61, which is 'a', and pass as a hex digit.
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
    // Anything base64Data refuses fails with the cursor past the string.
    const std::optional<QByteArray> bytes = base64Data(string());
    if (!bytes)
        fail("expected standard base64");
    return *bytes;
}

void JsonReader::skip()
{
    skipValue(0);
}

// Each level down passes depth + 1, so enter bounds the recursion.
void JsonReader::skipValue(int depth)
{
    enter(depth);
    switch (peek()) {
    case Type::object:
        // Member names are ignored; only the values are skipped.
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
        // map gives QString names, which QJsonObject needs. insert replaces an existing key, so
        // the last of a repeated name wins.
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
    // Not reached, because peek returns one of the six types or throws.
    return {};
}

// Only whitespace may follow the document.
void JsonReader::finish()
{
    skipSpace();
    if (m_at != m_end)
        fail("unexpected text after the document");
}
