#pragma once

// The store's fixed user-facing status texts. Its refusals are `PrivateStoreError` cases, whose texts
// are in StoreTexts.cpp.

#include "store/StoreError.h"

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

// The notice after a move file was written: where it opens, and what the old computer must stop doing.
inline QString moveFileWritten()
{
    return QStringLiteral(
        "Taşıma dosyası kaydedildi. Yeni bilgisayarda kurtarma kodunla açılır. Geri yükledikten "
        "sonra bu bilgisayarda Quorvel’i artık kullanma.");
}

} // namespace storeText
