#pragma once

// The store's fixed user-facing texts.

#include <QString>

namespace storeText {

inline QString awaitingActivation()
{
    return QStringLiteral("Hesap etkinleştirme bekleniyor");
}
inline QString connecting()
{
    return QStringLiteral("Eş ağı açılıyor");
}
inline QString connected()
{
    return QStringLiteral("Eş ağı başlatıldı");
}
inline QString disconnected()
{
    return QStringLiteral("Eş ağı bağlantısı kesildi");
}
inline QString genericFailure()
{
    return QStringLiteral("İşlem tamamlanamadı. Tekrar dene.");
}

inline QString enterEnrolmentCode()
{
    return QStringLiteral("12 haneli hesap açma kodunu gir.");
}
inline QString enterIssuerKey()
{
    return QStringLiteral("Etkinleştirme sitesinin geçerli Ed25519 açık anahtarını gir.");
}
inline QString enterRecipientCode()
{
    return QStringLiteral("Alıcının 9 haneli posta kodunu gir.");
}
inline QString contactNotFound()
{
    return QStringLiteral("Bu kişi adres defterinde bulunamadı.");
}
inline QString writeSomething()
{
    return QStringLiteral("Bir konu veya ileti yaz. İleti boyutu en fazla 30 KB olabilir.");
}
inline QString outboxFull()
{
    return QStringLiteral("Bekleyen 250 ileti var. Önce bu iletilerin teslim edilmesini bekle.");
}
inline QString fingerprintMismatch()
{
    return QStringLiteral("Parmak izi eşleşmedi.");
}

// Another Quorvel already has this data directory open.
inline QString vaultInUse()
{
    return QStringLiteral("Posta kasası başka bir Quorvel penceresinde açık. Önce o pencereyi kapat.");
}

// A mail to one's own code: the code is fine, the recipient is not.
inline QString ownCode()
{
    return QStringLiteral("Bu senin kendi posta kodun. Alıcının posta kodunu gir.");
}
// A subject or text holding a control character, which no mail may carry whatever its size.
inline QString controlCharacter()
{
    return QStringLiteral(
        "Konu veya ileti görünmeyen bir denetim karakteri içeriyor. Bu karakteri silip tekrar dene.");
}

// A contact's name that cannot be one (store/Names.h).
inline QString nameTooLong()
{
    return QStringLiteral("Ad en fazla 64 karakter olabilir.");
}
inline QString nameControlCharacter()
{
    return QStringLiteral(
        "Ad tek satır olmalı; satır sonu, sekme veya görünmeyen denetim karakteri içeremez.");
}

} // namespace storeText
