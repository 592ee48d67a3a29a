/*
 * Maps each vault failure case to its fixed user-facing text; the keychain status is never part of
 * it.
 */
#include "storage/PrivateVaultError.h"

QString message(PrivateVaultError error)
{
    switch (error) {
    case PrivateVaultError::keychain:
        return QStringLiteral("Anahtar Zinciri açılamadı. Oturumunun kilidini kontrol et.");
    case PrivateVaultError::missingKey:
        return QStringLiteral("Bu cihazdaki posta kasasının anahtarı Anahtar Zinciri’nde bulunamadı.");
    case PrivateVaultError::invalidVault:
        return QStringLiteral("Bu cihazdaki posta kasası doğrulanamadı.");
    }
    // Reached only for a value outside the three cases, giving an empty string.
    return {};
}
