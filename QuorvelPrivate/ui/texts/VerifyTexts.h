#pragma once

// What the verification sheet says. One place, so that a translation can replace it later.

#include <QString>

namespace verifyText {

inline QString heading()
{
    return QStringLiteral("Parmak izini doğrula");
}
inline QString explanation()
{
    return QStringLiteral(
        "Arkadaşından parmak izini yüz yüze veya başka bir güvenilir kanaldan al ve buraya gir.");
}
inline QString fingerprintPlaceholder()
{
    return QStringLiteral("Arkadaşının parmak izi");
}
inline QString cancel()
{
    return QStringLiteral("Vazgeç");
}
inline QString verify()
{
    return QStringLiteral("Doğrula");
}

} // namespace verifyText
