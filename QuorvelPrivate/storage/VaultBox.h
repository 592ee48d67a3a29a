#pragma once

// The vault file's format: exactly one AES-256-GCM sealed box in combined form, nothing around it.
//
//   offset 0        12 bytes  nonce, fresh random for every save
//   offset 12       n bytes   ciphertext of the document's JSON text (n = its length)
//   offset 12 + n   16 bytes  authentication tag
//
// The key is the 32-byte vault key; the additional authenticated data is the label
// "Quorvel local vault 1", which ties the box to this use (a box sealed for anything else under the
// same key does not open). A fresh random nonce per save is safe with one key for the life of a
// device: at 2^-32 collision risk GCM allows about 2^32 random nonces, far more saves than a mail
// vault makes.

#include <QByteArray>

#include <optional>

namespace vaultbox {

inline constexpr int nonceLength = 12;
inline constexpr int tagLength = 16;
inline constexpr int minimumLength = nonceLength + tagLength; // a shorter file cannot be valid

// Throws PlatformError(crypto) if the key is not 32 bytes or the library fails.
QByteArray seal(const QByteArray& key, const QByteArray& plaintext);

// The plaintext, or nothing for a box that is too short, was altered, or was sealed under another
// key or label.
std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box);

} // namespace vaultbox
