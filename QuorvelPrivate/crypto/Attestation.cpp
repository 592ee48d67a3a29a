#include "crypto/Attestation.h"

#include "crypto/Base64Url.h"
#include "crypto/CryptoLog.h"
#include "crypto/Labels.h"
#include "crypto/Primitives.h"

namespace PrivateCrypto {

namespace {

bool base64URLCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'_';
}

} // namespace

bool digits(const QString& text, int count)
{
    // A non-ASCII character is never a digit here, so counting characters equals counting bytes.
    if (count < 0 || text.size() != count)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

bool validMailCode(const QString& text)
{
    return digits(text, mailCodeDigits);
}

bool validPublicKey(const QString& text)
{
    return base64URLData(text, publicKeyBytes).has_value();
}

std::optional<QByteArray> base64URLData(const QString& text, int byteCount)
{
    // The length is fixed in advance, so a wrong-length text costs nothing more than this comparison.
    if (byteCount < 0 || byteCount > (1 << 24) || text.size() != (8 * qsizetype(byteCount) + 5) / 6)
        return std::nullopt;
    for (const QChar c : text) {
        if (!base64URLCharacter(c))
            return std::nullopt;
    }
    auto bytes = base64URL(text);
    if (!bytes || bytes->size() != byteCount)
        return std::nullopt;
    return bytes;
}

bool verifyAttestation(const QString& attestation, const QString& code, const QString& encryptionKey,
                       const QString& signingKey, const QString& issuerKey)
{
    // Which part failed goes to the log, never the texts themselves.
    if (!validMailCode(code) || !validPublicKey(encryptionKey) || !validPublicKey(signingKey)) {
        qCDebug(lcCrypto, "attestation refused: a code or key is malformed");
        return false;
    }
    const auto signature = base64URLData(attestation, attestationBytes);
    const auto issuer = base64URLData(issuerKey, publicKeyBytes);
    if (!signature || !issuer) {
        qCDebug(lcCrypto, "attestation refused: the signature or the issuer key is malformed");
        return false;
    }

    // Built from the texts as given: only their canonical forms passed the checks above.
    const auto label = activationLabel;
    QByteArray statement(label.data(), qsizetype(label.size()));
    statement.append(code.toLatin1());
    statement.append('\n');
    statement.append(encryptionKey.toLatin1());
    statement.append('\n');
    statement.append(signingKey.toLatin1());
    const bool verified = ed25519Verify(*issuer, statement, *signature);
    if (!verified)
        qCDebug(lcCrypto, "attestation refused: the signature does not verify");
    return verified;
}

} // namespace PrivateCrypto
