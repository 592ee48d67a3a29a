#pragma once

// The user-visible texts of the read marks, the desktop notifications and the reply: one place, so
// that a translation can be added later.

#include <QString>

namespace mailText {

// The window's title: the number of unread messages when there are any; then, when several devices
// share one desktop, the device's name and, once enrolled, its code as shown ("Quorvel (3) — A · 482
// 913 706").
inline QString windowTitle(qsizetype unread, const QString& device = {}, const QString& shownCode = {})
{
    QString title = unread > 0 ? QStringLiteral("Quorvel (%1)").arg(unread) : QStringLiteral("Quorvel");
    if (!device.isEmpty()) {
        title += QStringLiteral(" — ") + device;
        if (!shownCode.isEmpty())
            title += QStringLiteral(" · ") + shownCode;
    }
    return title;
}

inline QString messageMenu()
{
    return QStringLiteral("İleti");
}
inline QString settingsMenu()
{
    return QStringLiteral("Ayarlar");
}

inline QString markUnread()
{
    return QStringLiteral("Okunmadı olarak işaretle");
}
inline QString markRead()
{
    return QStringLiteral("Okundu olarak işaretle");
}
inline QString unreadSuffix()
{
    return QStringLiteral(", okunmadı");
} // appended to a row's spoken text

inline QString showNotifications()
{
    return QStringLiteral("Bildirimleri göster");
}
inline QString applicationName()
{
    return QStringLiteral("Quorvel");
}
inline QString openMail()
{
    return QStringLiteral("Aç");
}
inline QString newFriendRequest()
{
    return QStringLiteral("Yeni arkadaşlık isteği");
}

inline QString reply()
{
    return QStringLiteral("Yanıtla");
}
inline QString replyTip()
{
    return QStringLiteral("Gönderene yanıt yaz (%1)");
}
// Put once in front of the subject of a reply.
inline QString replyPrefix()
{
    return QStringLiteral("Ynt: ");
}

// The subject of a reply to `subject`: prefixed once. A subject that already starts with the prefix
// (in any case, after leading blanks) is kept as it is, so a long exchange does not grow "Ynt: Ynt: ".
inline QString replySubject(const QString& subject)
{
    const QString bare = replyPrefix().trimmed();
    QStringView rest(subject);
    while (!rest.isEmpty() && rest.front().isSpace())
        rest = rest.sliced(1);
    if (rest.startsWith(bare, Qt::CaseInsensitive))
        return subject;
    return replyPrefix() + subject;
}

} // namespace mailText
