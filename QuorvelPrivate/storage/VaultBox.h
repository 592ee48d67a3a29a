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
// device: GCM allows about 2^32 random nonces under one key, far more saves than a mail vault makes.
//
// Both directions work in place, in the buffer they are given: a document can be tens of megabytes,
// and a second buffer of that size costs as much as the encryption itself. As a side effect the
// plaintext (which holds the device's private keys) does not outlive the seal in memory.

#include <QByteArray>

#include <optional>

namespace vaultbox {

inline constexpr int nonceLength = 12;
inline constexpr int tagLength = 16;
inline constexpr int minimumLength = nonceLength + tagLength; // a shorter file cannot be valid

// Turns `plaintext` into the box. Throws PlatformError(crypto) if the key is not 32 bytes or the
// library fails.
QByteArray seal(const QByteArray& key, QByteArray plaintext);

// Turns `box` back into the plaintext, or nothing for a box that is too short, was altered, or was
// sealed under another key or label (the buffer is then wiped).
std::optional<QByteArray> open(const QByteArray& key, QByteArray box);

} // namespace vaultbox
