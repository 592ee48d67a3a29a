#include "crypto/Base64Url.h"

namespace {

// Decodes with Qt, then accepts the bytes only if encoding them again gives back exactly the text.
// That single comparison refuses every non-canonical form, whatever Qt's decoder tolerates.
std::optional<QByteArray> canonicalDecode(const QString& text, QByteArray::Base64Options options)
{
    QByteArray ascii(text.size(), Qt::Uninitialized);
    char* out = ascii.data();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return std::nullopt;
        *out++ = char(c.unicode());
    }
    auto decoded = QByteArray::fromBase64Encoding(ascii, options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    if (decoded.decoded.toBase64(options) != ascii)
        return std::nullopt;
    return std::move(decoded.decoded);
}

constexpr auto urlOptions = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString base64URLString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(urlOptions));
}

std::optional<QByteArray> base64URL(const QString& text)
{
    return canonicalDecode(text, urlOptions);
}

QString base64String(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> base64Data(const QString& text)
{
    return canonicalDecode(text, QByteArray::Base64Encoding);
}
