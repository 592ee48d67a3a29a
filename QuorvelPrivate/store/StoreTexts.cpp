/*
 * Maps each PrivateStoreError case to its one fixed Turkish text for the user. Callers compare the
 * enum cases, so a wording can change here without touching any caller.
 */
#include "store/StoreError.h"

QString message(PrivateStoreError error)
{
    // The switch has no default, so a value that matches no case falls through to the empty text
    // at the end.
    switch (error) {
    case PrivateStoreError::missingEnrolmentCode:
        return QStringLiteral("12 haneli hesap açma kodunu gir.");
    case PrivateStoreError::missingIssuerKey:
        return QStringLiteral("Etkinleştirme sitesinin geçerli Ed25519 açık anahtarını gir.");
    case PrivateStoreError::missingRecipientCode:
        return QStringLiteral("Alıcının 9 haneli posta kodunu gir.");
    case PrivateStoreError::ownCode:
        return QStringLiteral("Bu senin kendi posta kodun. Alıcının posta kodunu gir.");
    case PrivateStoreError::contactNotFound:
        return QStringLiteral("Bu kişi adres defterinde bulunamadı.");
    case PrivateStoreError::controlCharacter:
        return QStringLiteral(
            "Konu veya ileti görünmeyen bir denetim karakteri içeriyor. Bu karakteri silip tekrar dene.");
    case PrivateStoreError::nothingToSend:
        // The numbers written into these texts (12 and 9 digits, 30 KB, 250 mails, 64 characters)
        // are plain literals, not read from any constant, so changing a limit also means changing
        // its text here.
        return QStringLiteral("Bir konu veya ileti yaz. İleti boyutu en fazla 30 KB olabilir.");
    case PrivateStoreError::outboxFull:
        return QStringLiteral("Bekleyen 250 ileti var. Önce bu iletilerin teslim edilmesini bekle.");
    case PrivateStoreError::fingerprintMismatch:
        return QStringLiteral("Parmak izi eşleşmedi.");
    case PrivateStoreError::vaultInUse:
        return QStringLiteral("Posta kasası başka bir Quorvel penceresinde açık. Önce o pencereyi kapat.");
    case PrivateStoreError::nameTooLong:
        return QStringLiteral("Ad en fazla 64 karakter olabilir.");
    case PrivateStoreError::nameControlCharacter:
        return QStringLiteral(
            "Ad tek satır olmalı; satır sonu, sekme veya görünmeyen denetim karakteri içeremez.");
    case PrivateStoreError::peerChanged:
        return QStringLiteral("Alıcının güvenlik anahtarı değişti. İleti beklemede tutuluyor.");
    case PrivateStoreError::invalidAttestation:
        return QStringLiteral("Etkinleştirme sitesinin posta kodu imzası doğrulanamadı.");
    }
    // Reached only for a value outside the listed cases; the caller then gets an empty string.
    return {};
}
