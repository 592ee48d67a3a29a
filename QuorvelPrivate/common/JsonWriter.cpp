#include "common/JsonWriter.h"

#include "common/Failure.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cmath>
#include <sys/mman.h>

namespace {

constexpr char upperHexDigits[] = "0123456789ABCDEF";
constexpr char lowerHexDigits[] = "0123456789abcdef";

// What a byte below 0x80 becomes inside a JSON string: 0 for itself, otherwise the letter after the
// backslash ('u' for \u00xx).
constexpr auto escapes = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

constexpr quint64 lanes(char16_t unit)
{
    return 0x0001000100010001ull * unit;
}

// Whether any 16-bit lane of `word` is below `limit` (limit at most 0x8000).
constexpr quint64 anyBelow(quint64 word, char16_t limit)
{
    return (word - lanes(limit)) & ~word & lanes(0x8000);
}

// Four UTF-16 units that are printable ASCII needing no escape, which become one byte each.
bool plainFour(const char16_t* at)
{
    quint64 word;
    std::memcpy(&word, at, sizeof word);
    return ((word & lanes(0xFF80)) | anyBelow(word, 0x20) | anyBelow(word ^ lanes(u'"'), 1) |
            anyBelow(word ^ lanes(u'\\'), 1)) == 0;
}

// Copies the run of printable ASCII that needs no escape at `in` to `out`, one byte per unit, eight
// units at a time where SSE2 is there and four at a time otherwise. Returns where the run ends.
const char16_t* narrowPlainRun(const char16_t* in, const char16_t* end, char*& out)
{
#ifdef __SSE2__
    while (end - in >= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i zero = _mm_setzero_si128();
        const __m128i special = _mm_or_si128(
            _mm_or_si128(
                _mm_cmpeq_epi16(_mm_cmpeq_epi16(_mm_and_si128(chunk, _mm_set1_epi16(short(0xFF80))), zero),
                                zero),
                _mm_cmplt_epi16(chunk, _mm_set1_epi16(0x20))),
            _mm_or_si128(_mm_cmpeq_epi16(chunk, _mm_set1_epi16('"')),
                         _mm_cmpeq_epi16(chunk, _mm_set1_epi16('\\'))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(chunk, chunk));
        const int mask = _mm_movemask_epi8(special);
        const int plain = mask == 0 ? 8 : __builtin_ctz(unsigned(mask)) / 2;
        in += plain;
        out += plain;
        if (plain < 8)
            return in;
    }
#endif
    while (end - in >= 4 && plainFour(in)) {
        for (int k = 0; k < 4; ++k)
            out[k] = char(in[k]);
        in += 4;
        out += 4;
    }
    return in;
}

// The UTF-8 bytes of `c` (at least 0x80), which takes the low surrogate after it from `in` when it
// is a high one. Returns the end of what was written.
char* writeUtf8(char16_t c, const char16_t*& in, const char16_t* end, char* out)
{
    if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
        const char32_t point = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*in++) - 0xDC00);
        *out++ = char(0xF0 | (point >> 18));
        *out++ = char(0x80 | ((point >> 12) & 0x3F));
        *out++ = char(0x80 | ((point >> 6) & 0x3F));
        *out++ = char(0x80 | (point & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        // A lone surrogate has no UTF-8 form. Writing U+FFFD in its place would store a text other
        // than the one in memory, and the record would no longer match itself after a restart.
        throw PlatformError(PlatformError::Domain::json, "a text with a lone surrogate cannot be written");
    } else {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// Asks for a large buffer to be backed by 2 MiB pages. The first write to each page of fresh memory
// is a page fault; a document of tens of megabytes takes thousands of them, which cost more than
// writing the text itself (in a virtual machine, many times more). With huge pages it takes a few
// dozen. Only advice: where the kernel declines, nothing changes.
void adviseHugePages(QByteArray& buffer)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr hugePage = quintptr(2) << 20;
    if (buffer.size() < qsizetype(hugePage))
        return;
    // Only the whole huge pages inside the buffer: the advice never reaches memory of anyone else.
    const auto start = reinterpret_cast<quintptr>(buffer.data());
    const quintptr begin = (start + hugePage - 1) & ~(hugePage - 1);
    const quintptr end = (start + quintptr(buffer.size())) & ~(hugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(buffer);
#endif
}

} // namespace

JsonWriter::JsonWriter(qsizetype expectedSize) : JsonWriter(QByteArray(), expectedSize) {}

JsonWriter::JsonWriter(QByteArray buffer, qsizetype expectedSize) : m_buffer(std::move(buffer))
{
    // Within its capacity a byte array that is not shared changes size in place.
    m_buffer.resize(std::max({expectedSize, m_buffer.capacity(), qsizetype(64)}));
    adviseHugePages(m_buffer);
}

JsonWriter JsonWriter::after(QByteArray prefix, qsizetype expectedSize)
{
    const qsizetype prefixSize = prefix.size();
    JsonWriter writer(std::move(prefix), prefixSize + expectedSize);
    writer.m_size = prefixSize;
    return writer;
}

char* JsonWriter::reserve(qsizetype count)
{
    if (m_buffer.size() - m_size < count) {
        m_buffer.resize(qMax(m_buffer.size() + m_buffer.size() / 2, m_size + count));
        adviseHugePages(m_buffer);
    }
    return m_buffer.data() + m_size;
}

void JsonWriter::separate()
{
    if (m_needsComma)
        *reserve(1) = ',', ++m_size;
}

void JsonWriter::beginObject()
{
    separate();
    *reserve(1) = '{', ++m_size;
    m_needsComma = false;
}

void JsonWriter::endObject()
{
    *reserve(1) = '}', ++m_size;
    m_needsComma = true;
}

void JsonWriter::beginArray()
{
    separate();
    *reserve(1) = '[', ++m_size;
    m_needsComma = false;
}

void JsonWriter::endArray()
{
    *reserve(1) = ']', ++m_size;
    m_needsComma = true;
}

void JsonWriter::name(std::string_view name)
{
    asciiString(name);
    *reserve(1) = ':', ++m_size;
    m_needsComma = false;
}

void JsonWriter::key(const QString& name)
{
    string(name);
    *reserve(1) = ':', ++m_size;
    m_needsComma = false;
}

void JsonWriter::asciiString(std::string_view text)
{
    separate();
    char* out = reserve(qsizetype(text.size()) + 2);
    *out++ = '"';
    out = std::copy(text.begin(), text.end(), out);
    *out++ = '"';
    commit(out);
    m_needsComma = true;
}

void JsonWriter::string(const QString& text)
{
    separate();
    // A UTF-16 unit becomes at most three bytes; the rare control character written as \u00xx (six
    // bytes) makes room for itself.
    char* out = reserve(text.size() * 3 + 2);
    *out++ = '"';
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = in + text.size();
    while (in < end) {
        in = narrowPlainRun(in, end, out);
        if (in == end)
            break;
        const char16_t c = *in++;
        if (c >= 0x80) {
            out = writeUtf8(c, in, end, out);
            continue;
        }
        const char escape = escapes[c];
        if (!escape) {
            *out++ = char(c);
        } else if (escape != 'u') {
            *out++ = '\\';
            *out++ = escape;
        } else {
            commit(out);
            out = reserve((end - in) * 3 + 7);
            out = std::copy_n("\\u00", 4, out);
            *out++ = lowerHexDigits[c >> 4];
            *out++ = lowerHexDigits[c & 0xF];
        }
    }
    *out++ = '"';
    commit(out);
    m_needsComma = true;
}

void JsonWriter::base64(const QByteArray& bytes)
{
    const QByteArray text = bytes.toBase64();
    asciiString(std::string_view(text.constData(), size_t(text.size())));
}

void JsonWriter::uuid(const QUuid& id)
{
    const QByteArray raw = id.toRfc4122();
    char text[36];
    char* out = text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        const auto byte = static_cast<unsigned char>(raw[i]);
        *out++ = upperHexDigits[byte >> 4];
        *out++ = upperHexDigits[byte & 0xF];
    }
    asciiString(std::string_view(text, sizeof text));
}

void JsonWriter::boolean(bool value)
{
    separate();
    const std::string_view text = value ? "true" : "false";
    commit(std::copy(text.begin(), text.end(), reserve(5)));
    m_needsComma = true;
}

void JsonWriter::number(double value)
{
    if (!std::isfinite(value))
        throw PlatformError(PlatformError::Domain::json,
                            "a number that is not finite cannot be written as JSON");
    separate();
    char* out = reserve(32);
    // The shortest text that reads back as exactly this double.
    const auto result = std::to_chars(out, out + 32, value);
    commit(result.ptr);
    m_needsComma = true;
}

void JsonWriter::value(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        separate();
        commit(std::copy_n("null", 4, reserve(4)));
        m_needsComma = true;
        break;
    case QJsonValue::Bool:
        boolean(value.toBool());
        break;
    case QJsonValue::Double:
        number(value.toDouble());
        break;
    case QJsonValue::String:
        string(value.toString());
        break;
    case QJsonValue::Array:
        beginArray();
        for (const QJsonValue& element : value.toArray())
            this->value(element);
        endArray();
        break;
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            key(member.key());
            this->value(member.value());
        }
        endObject();
        break;
    }
    }
}

void JsonWriter::raw(QByteArrayView text)
{
    separate();
    commit(std::copy(text.begin(), text.end(), reserve(text.size())));
    m_needsComma = true;
}

QByteArray JsonWriter::textSince(qsizetype offset) const
{
    // No value or member begins with a comma, so a leading one is the separator.
    if (offset < m_size && m_buffer[offset] == ',')
        ++offset;
    return QByteArray(m_buffer.constData() + offset, m_size - offset);
}

QByteArray JsonWriter::take()
{
    m_buffer.resize(m_size);
    m_size = 0;
    m_needsComma = false;
    return std::exchange(m_buffer, QByteArray());
}
