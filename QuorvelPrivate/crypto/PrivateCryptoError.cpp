/*
 * Maps each PrivateCryptoError to its fixed user-facing text; the switch covers every enumerator,
 * so control only leaves it through a return.
 */
#include "crypto/PrivateCryptoError.h"

QString message(PrivateCryptoError error)
{
    switch (error) {
    case PrivateCryptoError::invalidIdentity:
        return QStringLiteral("İleti kimliği doğrulanamadı.");
    case PrivateCryptoError::invalidEnvelope:
        return QStringLiteral("Şifreli ileti biçimi doğrulanamadı.");
    case PrivateCryptoError::invalidSignature:
        return QStringLiteral("İletinin imzası doğrulanamadı.");
    case PrivateCryptoError::messageTooLarge:
        return QStringLiteral("İleti şifreleme sınırını aşıyor.");
    case PrivateCryptoError::invalidRoute:
        return QStringLiteral("Posta adresi doğrulanamadı.");
    }
    // Reached only if an enumerator is added without a case here; the following return keeps
    // compilers that require one satisfied.
    Q_UNREACHABLE();
    return {};
}
