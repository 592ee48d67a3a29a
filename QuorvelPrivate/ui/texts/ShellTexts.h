#pragma once

// What the window's frame says: the product mark, the toolbar, the code box and the shared
// pieces of the lists and details. One place, so that a translation can replace it later.

#include <QString>

namespace shellText {

inline QString product()
{
    return QStringLiteral("Quorvel");
}
inline QString inProgress()
{
    return QStringLiteral("Sürüyor");
}

// The sidebar.
inline QString compose()
{
    return QStringLiteral("Yeni ileti");
}
inline QString composeToolTip(const QString& shortcut)
{
    return QStringLiteral("Yeni ileti (%1)").arg(shortcut);
}
inline QString deviceFingerprint()
{
    return QStringLiteral("Cihaz parmak izi");
}
inline QString copyFingerprint()
{
    return QStringLiteral("Parmak izini kopyala");
}

// The toolbar.
inline QString friendRequest()
{
    return QStringLiteral("Arkadaşlık isteği");
}
inline QString refreshToolTip()
{
    return QStringLiteral("Eş ağını ve gönderim kuyruğunu yenile");
}
inline QString refreshName()
{
    return QStringLiteral("Yenile");
}

// The code box.
inline QString yourCode()
{
    return QStringLiteral("Posta kodun");
}
inline QString copyCodeToolTip()
{
    return QStringLiteral("9 haneli posta kodunu kopyala");
}
inline QString copyCodeName()
{
    return QStringLiteral("Posta kodunu kopyala");
}

// Mails and peers as the lists and details name them.
inline QString unknownSender()
{
    return QStringLiteral("Gönderen");
}
inline QString personPrefix()
{
    return QStringLiteral("Kişi ");
}
inline QString untitledRequest()
{
    return QStringLiteral("Arkadaşlık isteği");
}
inline QString untitledMail()
{
    return QStringLiteral("(Konu yok)");
}
inline QString requestPending()
{
    return QStringLiteral("Arkadaşlık isteğine yanıt bekleniyor");
}
inline QString requestAccepted()
{
    return QStringLiteral("Arkadaşlık isteği kabul edildi");
}
inline QString requestDeclined()
{
    return QStringLiteral("Arkadaşlık isteği reddedildi");
}

} // namespace shellText
