/*
 * Returns the fixed texts of the compose sheet, one inline function per text, so callers read each
 * text through a call and a translation can replace the bodies without touching them.
 */
#pragma once

// What the compose sheet says. One place, so that a translation can replace it later.

#include <QString>

namespace composeText {

inline QString messageHeading()
{
    return QStringLiteral("Yeni ileti");
}
// Goes with sendRequest below as the texts of the sheet when it sends a friend request instead of
// a message.
inline QString requestHeading()
{
    return QStringLiteral("Arkadaşlık isteği");
}
inline QString recipientCode()
{
    return QStringLiteral("Alıcının posta kodu");
}
inline QString recipientCodePlaceholder()
{
    // The placeholder speaks of a nine-digit code; nothing here checks the length.
    return QStringLiteral("9 haneli kod");
}
inline QString subject()
{
    return QStringLiteral("Konu");
}
inline QString subjectPlaceholder()
{
    return QStringLiteral("İleti konusu");
}
inline QString messageLabel()
{
    return QStringLiteral("İleti");
}
inline QString noteLabel()
{
    return QStringLiteral("Not (isteğe bağlı)");
}
inline QString messageEditorName()
{
    return QStringLiteral("İleti metni");
}
inline QString noteEditorName()
{
    return QStringLiteral("İstek notu");
}
inline QString encrypted()
{
    return QStringLiteral("Uçtan uca şifreli");
}
inline QString cancel()
{
    return QStringLiteral("Vazgeç");
}
inline QString send()
{
    return QStringLiteral("Gönder");
}
inline QString sendRequest()
{
    return QStringLiteral("İstek gönder");
}

} // namespace composeText
