#pragma once

// The recovery file, "mail.recovery" beside the vault: the vault key wrapped under a key that only the
// recovery code (crypto/RecoveryCode.h) gives. With the code, a device whose keyring lost the vault
// key gets it back; without the code the file reveals nothing about the key or the mail.
//
//   offset 0    8 bytes  "QRVLRCVR", the format
//   offset 8    1 byte   version, 1
//   offset 9    1 byte   scrypt log2(N)
//   offset 10   1 byte   scrypt r
//   offset 11   1 byte   scrypt p
//   offset 12  16 bytes  salt, fresh random for every file
//   offset 28  60 bytes  AES-256-GCM combined box (12-byte nonce | 32-byte vault key | 16-byte tag)
//
// The box's key is scrypt(code symbols, salt, N, r, p) (32 bytes); its additional authenticated data
// is the label "quorvel/recovery-key/v1" followed by the 28 header bytes, so a header changed in any
// byte (a lower work factor, another salt) makes the box fail to open, exactly like a wrong code.
//
// The work factor: N = 2^17, r = 8, p = 1, which makes every guess cost 128 MiB of memory and a few
// hundred milliseconds of one core (bench_recovery measures it; docs/threat-model.md gives the figure).
// The code's 140 random bits are what keeps a stolen file closed; the memory-hard work factor keeps
// it closed as well when part of the code leaked (a photo of half the paper). Reading accepts
// 2^10 ≤ N ≤ 2^20, r ≤ 32 and p ≤ 4 only, so that a planted file cannot make the application ask for
// gigabytes of memory.
//
// The move file, made for moving to a new computer, holds the recovery file and the vault file as they
// are on the disk; both stay encrypted, so the move file is as closed as the recovery file:
//
//   offset 0    8 bytes  "QRVLMOVE"
//   offset 8    1 byte   version, 1
//   offset 9    3 bytes  zero
//   offset 12   4 bytes  length of the recovery file, big-endian (exactly 88)
//   offset 16   8 bytes  length of the vault file, big-endian
//   offset 24            the recovery file, then the vault file; nothing after them

#include "common/Failure.h"
#include "crypto/RecoveryCode.h"

#include <QByteArray>
#include <QString>

// How recovery and moving fail; each case with its fixed text.
enum class RecoveryError {
    noRecoveryFile,     // there is no recovery file (no code was ever made on this device)
    truncated,          // the file ends early, or is longer than it says
    unknownFormat,      // not a recovery or move file
    unsupportedVersion, // a version this application does not read
    unsupportedCost,    // a work factor outside the accepted range
    wrongCode,          // the code does not open the file
    vaultMismatch,      // the code opened the key, but the key does not open the vault
    vaultExists,        // restoring would overwrite the mailbox of this computer
    tooManyAttempts,    // a failed attempt was made too recently
};
QString message(RecoveryError error);

namespace recoveryfile {

inline constexpr int headerLength = 28;
inline constexpr int saltLength = 16;
inline constexpr int length = headerLength + 12 + 32 + 16;
inline constexpr quint8 version = 1;
inline constexpr ScryptCost defaultCost{17, 8, 1};

// The file for `vaultKey` (32 bytes) under `code`. The deterministic twin takes the salt; the other
// draws it. Throws PlatformError(crypto) for a key or salt of the wrong length or a library failure.
QByteArray wrap(const QByteArray& vaultKey, const RecoveryCode& code, ScryptCost cost,
                const QByteArray& salt);
QByteArray wrap(const QByteArray& vaultKey, const RecoveryCode& code, ScryptCost cost = defaultCost);

// Checks the header without deriving anything: throws Failure<RecoveryError> (truncated,
// unknownFormat, unsupportedVersion, unsupportedCost) and returns the work factor.
ScryptCost check(const QByteArray& file);

// The vault key, or Failure<RecoveryError> (the cases of `check`, or wrongCode).
QByteArray unwrap(const QByteArray& file, const RecoveryCode& code);

} // namespace recoveryfile

namespace movefile {

inline constexpr quint8 version = 1;
inline constexpr int headerLength = 24;

struct Contents
{
    QByteArray recovery;
    QByteArray vault;
};

QByteArray pack(const QByteArray& recovery, const QByteArray& vault);
// Splits a move file; Failure<RecoveryError> (truncated, unknownFormat, unsupportedVersion) otherwise.
// The recovery file inside is checked as by recoveryfile::check.
Contents unpack(const QByteArray& file);

} // namespace movefile
