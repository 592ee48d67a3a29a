#pragma once

// The two text forms of bytes. Each place uses exactly one:
// - unpadded base64url (RFC 4648 section 5) for everything exchanged with the peer sidecar or the
//   issuer service and inside signed statements;
// - standard base64 with padding (RFC 4648 section 4) for byte strings inside our own JSON documents.
//
// Both decoders accept exactly one text per byte string, the canonical one: anything else (padding
// where there should be none or the reverse, characters of the other alphabet, white space, non-zero
// unused bits in the last character) gives nothing. They never throw. No byte count is checked here.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

QString base64URLString(const QByteArray& bytes);
std::optional<QByteArray> base64URL(const QString& text);

QString base64String(const QByteArray& bytes);
std::optional<QByteArray> base64Data(const QString& text);
// Appends the standard padded base64 of `bytes` to `text` as ASCII (for JSON written by hand).
void appendBase64(QByteArray& text, QByteArrayView bytes);
// The same, over ASCII bytes (any byte outside the alphabet gives nothing).
std::optional<QByteArray> base64Data(QByteArrayView text);
