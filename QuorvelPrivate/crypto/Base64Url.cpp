/*
 * Encodes and decodes base64 in both alphabets through one pair of templates, over UTF-16 or ASCII
 * characters. Decoding refuses non-canonical text in the same pass: characters outside the
 * alphabet, misplaced padding, a lone trailing digit, and non-zero bits below the last byte.
 * Encoding writes straight into a buffer sized by encodedLength, so the two must agree on every
 * length.
 */
#include "crypto/Base64Url.h"

#include <array>
#include <cstdint>

// Our own codec rather than Qt's: decoding must accept exactly the canonical text of each byte string,
// and checking that in the same pass (instead of decoding, encoding again and comparing) keeps opening
// a large envelope cheap.

namespace {

enum class Alphabet { standard, url };

constexpr char standardDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Above every digit value, so one `> 63` test on the OR of several values catches any invalid
// character.
constexpr std::uint8_t invalid = 0xff;

// Maps each ASCII code to its digit value; every other code, '=' included, stays invalid.
constexpr std::array<std::uint8_t, 128> decodingTable(const char* digits)
{
    std::array<std::uint8_t, 128> table{};
    for (auto& entry : table)
        entry = invalid;
    for (std::uint8_t value = 0; value < 64; ++value)
        table[std::size_t(digits[value])] = value;
    return table;
}

constexpr auto standardTable = decodingTable(standardDigits);
constexpr auto urlTable = decodingTable(urlDigits);

template <typename Char>
std::optional<QByteArray> decode(const Char* text, qsizetype length, Alphabet alphabet, bool padded)
{
    const auto& table = alphabet == Alphabet::url ? urlTable : standardTable;
    // The padded form always comes in whole groups of four, with one or two "=" only at the very end;
    // any other "=" is not a digit and is refused below.
    qsizetype digits = length;
    // Padding is only stripped from the digit count here: "QQ==" leaves two digits, a tail of two
    // and one byte, while a third '=' stays a digit and fails the table.
    if (padded) {
        if (length % 4 != 0)
            return std::nullopt;
        if (length > 0 && text[length - 1] == Char('=')) {
            --digits;
            if (text[length - 2] == Char('='))
                --digits;
        }
    }
    const qsizetype tail = digits % 4;
    if (tail == 1)
        return std::nullopt; // one digit cannot carry a whole byte

    // Three bytes per whole group and tail - 1 for the last: 43 digits give 10 * 3 + 2 = 32 bytes.
    QByteArray bytes(digits / 4 * 3 + (tail == 0 ? 0 : tail - 1), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    // Anything outside ASCII, a negative char included, converts to 128 or more and reads as
    // invalid.
    const auto value = [&](qsizetype at) -> std::uint32_t {
        const auto c = std::uint32_t(text[at]);
        return c < 128 ? table[c] : invalid;
    };
    qsizetype at = 0;
    for (; at + 4 <= digits; at += 4) {
        const std::uint32_t a = value(at), b = value(at + 1), c = value(at + 2), d = value(at + 3);
        if ((a | b | c | d) > 63)
            return std::nullopt;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        *out++ = std::uint8_t(group >> 16);
        *out++ = std::uint8_t(group >> 8);
        *out++ = std::uint8_t(group);
    }
    // With tail 2 only 8 of the 12 bits are used: "QQ" passes, but "QR" leaves a set bit and
    // fails.
    if (tail > 0) {
        const std::uint32_t a = value(at), b = value(at + 1), c = tail == 3 ? value(at + 2) : 0;
        if ((a | b | c) > 63)
            return std::nullopt;
        const std::uint32_t group = a << 18 | b << 12 | c << 6;
        // The bits below the last whole byte must be zero, or two texts would give the same bytes.
        if ((tail == 2 && (group & 0xffff)) || (tail == 3 && (group & 0xff)))
            return std::nullopt;
        *out++ = std::uint8_t(group >> 16);
        if (tail == 3)
            *out++ = std::uint8_t(group >> 8);
    }
    return bytes;
}

// Four characters per three bytes; a partial group takes four when padded, else rest + 1, so 32
// bytes unpadded take 40 + 3 = 43.
constexpr qsizetype encodedLength(qsizetype byteCount, bool padded)
{
    const qsizetype rest = byteCount % 3;
    return byteCount / 3 * 4 + (rest == 0 ? 0 : padded ? 4 : rest + 1);
}

// Writes exactly encodedLength(bytes.size(), padded) characters; the caller sizes `out`
// beforehand.
template <typename Char> void encode(QByteArrayView bytes, Alphabet alphabet, bool padded, Char* out)
{
    const char* digits = alphabet == Alphabet::url ? urlDigits : standardDigits;
    const qsizetype whole = bytes.size() / 3;
    const qsizetype rest = bytes.size() % 3;
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (qsizetype i = 0; i < whole; ++i, in += 3) {
        const std::uint32_t group = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        *out++ = Char(digits[group >> 18]);
        *out++ = Char(digits[(group >> 12) & 63]);
        *out++ = Char(digits[(group >> 6) & 63]);
        *out++ = Char(digits[group & 63]);
    }
    if (rest > 0) {
        // Missing bytes count as zero, so the unused bits of the last digit are zero, the form
        // decode accepts.
        const std::uint32_t group = std::uint32_t(in[0]) << 16 | (rest == 2 ? std::uint32_t(in[1]) << 8 : 0);
        *out++ = Char(digits[group >> 18]);
        *out++ = Char(digits[(group >> 12) & 63]);
        if (rest == 2)
            *out++ = Char(digits[(group >> 6) & 63]);
        if (padded) {
            // One byte left needs two '=', two bytes need one.
            if (rest == 1)
                *out++ = Char('=');
            *out++ = Char('=');
        }
    }
}

QString encodeText(const QByteArray& bytes, Alphabet alphabet, bool padded)
{
    QString text(encodedLength(bytes.size(), padded), Qt::Uninitialized);
    encode(bytes, alphabet, padded, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

} // namespace

QString base64URLString(const QByteArray& bytes)
{
    return encodeText(bytes, Alphabet::url, false);
}

std::optional<QByteArray> base64URL(const QString& text)
{
    return decode(reinterpret_cast<const char16_t*>(text.constData()), text.size(), Alphabet::url, false);
}

QString base64String(const QByteArray& bytes)
{
    return encodeText(bytes, Alphabet::standard, true);
}

std::optional<QByteArray> base64Data(const QString& text)
{
    return decode(reinterpret_cast<const char16_t*>(text.constData()), text.size(), Alphabet::standard, true);
}

std::optional<QByteArray> base64Data(QByteArrayView text)
{
    return decode(text.data(), text.size(), Alphabet::standard, true);
}

void appendBase64(QByteArray& text, QByteArrayView bytes)
{
    // The encoded text goes after what `text` already holds.
    const qsizetype start = text.size();
    text.resize(start + encodedLength(bytes.size(), true));
    encode(bytes, Alphabet::standard, true, text.data() + start);
}
