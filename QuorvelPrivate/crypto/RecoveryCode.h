#pragma once

// The recovery code: what a person writes on paper so that a lost keyring does not lose the mailbox.
//
// Form. Seven groups of five symbols from Crockford's base32 alphabet ("0123456789ABCDEFGHJKMNPQRSTVWXYZ":
// no I, L, O or U, so nothing reads as another symbol aloud or on paper), joined by hyphens:
//
//   7KQ2M-W9DXA-…  (35 symbols, 41 characters with the hyphens)
//
// The first four symbols of every group are random (5 bits each: 7 × 4 × 5 = 140 bits in all); the
// fifth is the group's check symbol. Symbols are elements of GF(32) (polynomial x^5 + x^2 + 1, α = x),
// and a group x0..x4 at position g (0-based) is valid when
//
//   x0 + α·x1 + α^2·x2 + α^3·x3 + α^4·x4 = g + 1
//
// Because every weight α^i is non-zero, any single changed symbol changes the sum, so every
// one-symbol typo in a group is caught; because α^i ≠ α^(i+1), so is any swap of two neighbouring
// different symbols; and because the right side names the position, a group typed twice, skipped or
// moved is caught as well. All of this is checked before any expensive key derivation runs.
//
// Reading is tolerant where a person is likely to differ from the printed form: lower case, spaces,
// hyphens and other dashes anywhere; O read as 0, I and L (also the Turkish ı and İ) read as 1.
//
// The code's text is a secret: it is never logged, and the object wipes it when it goes.

#include "crypto/Primitives.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct RecoveryCodeReading;

class RecoveryCode
{
public:
    static constexpr int groupCount = 7;
    static constexpr int randomPerGroup = 4;
    static constexpr int groupLength = randomPerGroup + 1;
    static constexpr int symbolCount = groupCount * groupLength;
    static constexpr int entropyBits = groupCount * randomPerGroup * 5;
    static constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    static_assert(entropyBits >= 128);

    // A new code from the system's secure generator.
    static RecoveryCode generate();
    // The deterministic twin, for tests: the low five bits of each of exactly 28 bytes are the
    // random symbols, in order. Throws PlatformError(crypto) for any other length.
    static RecoveryCode fromRandom(const QByteArray& random);

    RecoveryCode(const RecoveryCode& other);
    RecoveryCode& operator=(const RecoveryCode& other);
    RecoveryCode(RecoveryCode&& other) noexcept;
    RecoveryCode& operator=(RecoveryCode&& other) noexcept;
    ~RecoveryCode();

    // The printed form: groups joined by hyphens, upper case.
    QString text() const;
    // The 35 symbols without separators, as bytes: what the key derivation takes as its password.
    const QByteArray& symbols() const { return m_symbols; }
    // The printed form of one group.
    QString group(int index) const;

    friend bool operator==(const RecoveryCode& a, const RecoveryCode& b)
    {
        return a.m_symbols == b.m_symbols;
    }

private:
    friend RecoveryCodeReading readRecoveryCode(const QString& typed);
    explicit RecoveryCode(QByteArray symbols);
    QByteArray m_symbols;
};

// What reading a typed code found.
struct RecoveryCodeReading
{
    enum class Problem {
        none,             // `code` holds the code
        empty,            // nothing typed
        unknownCharacter, // a character that is no symbol, separator or accepted look-alike
        tooShort,         // fewer than 35 symbols (the groups typed so far are all valid)
        tooLong,          // more than 35 symbols
        mistypedGroup,    // `group` fails its check
    };

    std::optional<RecoveryCode> code;
    Problem problem = Problem::empty;
    int group = -1; // mistypedGroup: the first failing group (0-based); unknownCharacter: its group
};

// Reads a code as a person typed it. Never throws.
RecoveryCodeReading readRecoveryCode(const QString& typed);

// The key that a recovery code opens: scrypt (RFC 7914) over the code's 35 symbols, with a salt and
// a work factor that the recovery file records beside the wrapped key.
struct ScryptCost
{
    int log2N = 17; // N = 2^17: 128 MiB of memory per guess with r = 8
    int r = 8;
    int p = 1;

    // The memory one derivation needs, in bytes (128 · r · N, plus the small rest).
    quint64 memory() const
    {
        return 128ull * quint64(r) * (quint64(1) << log2N) + 128ull * quint64(r) * quint64(p);
    }
    friend bool operator==(const ScryptCost&, const ScryptCost&) = default;
};

inline constexpr int recoveryKeyLength = 32;

// Throws PlatformError(crypto) when the library refuses the parameters or fails (out of memory).
Secret<recoveryKeyLength> recoveryKey(const RecoveryCode& code, const QByteArray& salt, ScryptCost cost);
