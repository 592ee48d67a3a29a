/*
 * Creates, prints, reads and stretches recovery codes. Creation takes four random 5-bit symbols
 * per group and solves the GF(32) check equation for the fifth. Reading skips separators, folds
 * look-alikes, and checks each group as soon as its fifth symbol arrives. recoveryKey runs scrypt
 * over the 35 symbol bytes. The copy and move operations give each object its own buffer, so
 * wiping it on assignment or destruction touches no other object.
 */
#include "crypto/RecoveryCode.h"

#include "crypto/Primitives.h"

#include <openssl/kdf.h>

#include <algorithm>
#include <array>

namespace {

// GF(32) with the reduction polynomial x^5 + x^2 + 1 (primitive, so α = x generates every non-zero
// element and its powers α^0..α^4 are distinct).
constexpr unsigned reduction = 0b100101;

// Carry-less shift-and-xor multiply, then reduction of bits 8 down to 5; for inputs below 32 the
// product fits in bits 0..8. Example: 16·2 gives 32 (bit 5), and xor with 0b100101 leaves 5, which
// is α^5.
constexpr unsigned multiply(unsigned a, unsigned b)
{
    unsigned product = 0;
    for (int bit = 0; bit < 5; ++bit) {
        if (b & (1u << bit))
            product ^= a << bit;
    }
    for (int bit = 8; bit >= 5; --bit) {
        if (product & (1u << bit))
            product ^= reduction << (bit - 5);
    }
    return product;
}

// Repeated multiplication by α = 2; the callers here use exponents of at most 31.
constexpr unsigned power(unsigned exponent)
{
    unsigned result = 1;
    for (unsigned i = 0; i < exponent; ++i)
        result = multiply(result, 2);
    return result;
}

// Brute-force search over the 31 non-zero elements; returns 0 for a = 0, which has no inverse.
constexpr unsigned inverse(unsigned a)
{
    for (unsigned b = 1; b < 32; ++b) {
        if (multiply(a, b) == 1)
            return b;
    }
    return 0;
}

static_assert(power(31) == 1 && power(5) == 0b00101, "x^5 + x^2 + 1 is the field's polynomial");

// The group's weighted sum: x0 + α·x1 + … + α^4·x4 (addition in GF(2^5) is xor).
unsigned weightedSum(const unsigned* values, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum ^= multiply(power(unsigned(i)), values[i]);
    return sum;
}

// The symbol's value, or -1. Look-alikes that people write instead of a symbol are read as it.
int valueOf(char16_t c)
{
    switch (c) {
    case u'o':
    case u'O':
        return 0;
    case u'i':
    case u'I':
    case u'l':
    case u'L':
    case u'ı': // dotless i, from a Turkish keyboard
    case u'İ': // dotted capital I, from a Turkish keyboard
        return 1;
    default:
        break;
    }
    // Lower-case ASCII is folded to upper case before the alphabet search, so 'u' becomes 'U',
    // which is not in the alphabet, and yields -1.
    const char16_t upper = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
    for (int value = 0; value < 32; ++value) {
        if (RecoveryCode::alphabet[value] == upper)
            return value;
    }
    return -1;
}

bool isSeparator(char16_t c)
{
    // Spaces, hyphens and the dashes that word processors and phones turn them into.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'-' || c == u'\u2010' ||
           c == u'\u2011' || c == u'\u2012' || c == u'\u2013' || c == u'\u2014' || c == u'\u2212' ||
           c == u'\u00a0' || c == u'\u202f' || c == u'_' || c == u'.';
}

} // namespace

RecoveryCode RecoveryCode::generate()
{
    // Seven groups of four bytes give the 28 bytes fromRandom requires; the random buffer is wiped
    // once the symbols exist.
    QByteArray random = randomBytes(groupCount * randomPerGroup);
    RecoveryCode code = fromRandom(random);
    cleanse(random);
    return code;
}

RecoveryCode RecoveryCode::fromRandom(const QByteArray& random)
{
    if (random.size() != groupCount * randomPerGroup)
        throw PlatformError(PlatformError::Domain::crypto, "a recovery code takes 28 random bytes");
    QByteArray symbols(symbolCount, '\0');
    std::array<unsigned, groupLength> values{};
    for (int group = 0; group < groupCount; ++group) {
        for (int i = 0; i < randomPerGroup; ++i)
            values[size_t(i)] = static_cast<unsigned char>(random[group * randomPerGroup + i]) & 31u;
        // α^4·x4 = (g + 1) + x0 + α·x1 + α^2·x2 + α^3·x3
        const unsigned rest = weightedSum(values.data(), randomPerGroup) ^ unsigned(group + 1);
        // Solves for x4 by multiplying the remaining sum by α^-4. Example: group 0 with random
        // symbols 1,0,0,0 has a sum of 1; 1 xor (0+1) is 0, so x4 = 0 and the group reads "10000".
        values[randomPerGroup] = multiply(inverse(power(randomPerGroup)), rest);
        for (int i = 0; i < groupLength; ++i)
            symbols[group * groupLength + i] = alphabet[values[size_t(i)]];
    }
    // Wipes the last group's symbol values before returning.
    values.fill(0);
    return RecoveryCode(std::move(symbols));
}

RecoveryCode::RecoveryCode(QByteArray symbols) : m_symbols(std::move(symbols)) {}

// detach forces a private buffer, so this object's destructor can wipe it without touching the
// source.
RecoveryCode::RecoveryCode(const RecoveryCode& other) : m_symbols(other.m_symbols)
{
    m_symbols.detach();
}

RecoveryCode& RecoveryCode::operator=(const RecoveryCode& other)
{
    if (this != &other) {
        // The old symbols are wiped before the buffer is replaced.
        cleanse(m_symbols);
        m_symbols = other.m_symbols;
        m_symbols.detach();
    }
    return *this;
}

RecoveryCode::RecoveryCode(RecoveryCode&& other) noexcept : m_symbols(std::move(other.m_symbols)) {}

RecoveryCode& RecoveryCode::operator=(RecoveryCode&& other) noexcept
{
    if (this != &other) {
        cleanse(m_symbols);
        m_symbols = std::move(other.m_symbols);
    }
    return *this;
}

// A moved-from object holds an empty array and is skipped; a buffer still shared with another
// QByteArray, such as a caller's copy of symbols(), is left alone because wiping it would rewrite
// that holder's bytes.
RecoveryCode::~RecoveryCode()
{
    // Each object holds its own copy (see the copy operations), so wiping it leaves others intact.
    if (!m_symbols.isEmpty() && m_symbols.isDetached())
        cleanse(m_symbols);
}

QString RecoveryCode::group(int index) const
{
    // An out-of-range index yields an empty string; text() only asks for indices 0..6.
    if (index < 0 || index >= groupCount)
        return {};
    return QString::fromLatin1(m_symbols.mid(index * groupLength, groupLength));
}

QString RecoveryCode::text() const
{
    QString text;
    // 35 symbols plus 6 hyphens reserve exactly 41 characters.
    text.reserve(symbolCount + groupCount - 1);
    for (int group = 0; group < groupCount; ++group) {
        if (group > 0)
            text.append(QLatin1Char('-'));
        text.append(this->group(group));
    }
    return text;
}

RecoveryCodeReading readRecoveryCode(const QString& typed)
{
    using Problem = RecoveryCodeReading::Problem;
    RecoveryCodeReading reading;
    QByteArray symbols;
    symbols.reserve(RecoveryCode::symbolCount);
    std::array<unsigned, RecoveryCode::groupLength> values{};
    // Every failure path goes through here, so partial symbols and values are wiped before the
    // reading returns.
    auto done = [&](Problem problem, int group) {
        cleanse(symbols);
        values.fill(0);
        reading.problem = problem;
        reading.group = group;
        return reading;
    };

    for (const QChar character : typed) {
        const char16_t c = character.unicode();
        if (isSeparator(c))
            continue;
        // An unknown character is reported before the length check. At position 35 its group index
        // would be 7, so it is capped at the last group, 6.
        const int value = valueOf(c);
        const int position = int(symbols.size());
        if (value < 0)
            return done(Problem::unknownCharacter,
                        std::min(position / RecoveryCode::groupLength, RecoveryCode::groupCount - 1));
        // Reaching position 35 means a 36th symbol.
        if (position == RecoveryCode::symbolCount)
            return done(Problem::tooLong, -1);
        symbols.append(RecoveryCode::alphabet[value]);
        values[size_t(position % RecoveryCode::groupLength)] = unsigned(value);
        // A group is checked the moment its fifth symbol arrives, so a mistyped group is reported
        // before any later character is examined.
        if (position % RecoveryCode::groupLength == RecoveryCode::groupLength - 1) {
            const int group = position / RecoveryCode::groupLength;
            if (weightedSum(values.data(), RecoveryCode::groupLength) != unsigned(group + 1))
                return done(Problem::mistypedGroup, group);
        }
    }
    // A trailing partial group is never checked, so it ends as tooShort rather than mistypedGroup.
    if (symbols.isEmpty())
        return done(Problem::empty, -1);
    if (symbols.size() < RecoveryCode::symbolCount)
        return done(Problem::tooShort, -1);
    values.fill(0);
    reading.code = RecoveryCode(std::move(symbols));
    reading.problem = Problem::none;
    return reading;
}

Secret<recoveryKeyLength> recoveryKey(const RecoveryCode& code, const QByteArray& salt, ScryptCost cost)
{
    // Capping log2N at 30 keeps N = 2^log2N and the memory product well inside 64 bits.
    if (cost.log2N < 1 || cost.log2N > 30 || cost.r < 1 || cost.p < 1)
        throw PlatformError(PlatformError::Domain::crypto, "scrypt parameters out of range");
    Secret<recoveryKeyLength> key;
    const QByteArray& password = code.symbols();
    // OpenSSL refuses a derivation that needs more than `maxmem`; allow exactly what the cost needs.
    const quint64 memory = cost.memory() + (1u << 20);
    // EVP_PBE_scrypt returns 1 on success; any other result throws through ossl::fail, and the key
    // buffer is not returned.
    if (EVP_PBE_scrypt(password.constData(), size_t(password.size()),
                       reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size()),
                       quint64(1) << cost.log2N, quint64(cost.r), quint64(cost.p), memory, key.data(),
                       key.size()) != 1)
        ossl::fail("derive the recovery key");
    return key;
}
