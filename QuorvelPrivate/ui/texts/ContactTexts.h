#pragma once

// The fixed texts of the contact names (the rename sheet, the contact filter) and of outbox entries
// that cannot be delivered (their state and their cancelling).

#include <QString>

namespace contactText {

// Names.
inline QString rename()
{
    return QStringLiteral("Yeniden adlandır");
}
inline QString renameExplanation()
{
    return QStringLiteral("Bu ad yalnızca bu cihazda kalır; arkadaşına gönderilmez. "
                          "Boş bırakırsan parmak izinin başı gösterilir.");
}
inline QString nameField()
{
    return QStringLiteral("Ad");
}
inline QString save()
{
    return QStringLiteral("Kaydet");
}
inline QString cancel()
{
    return QStringLiteral("Vazgeç");
}
inline QString filterField()
{
    return QStringLiteral("Arkadaşlarda ara");
}
inline QString noMatches()
{
    return QStringLiteral("Aramayla eşleşen arkadaş yok.");
}
// "Ayşe · 123 456 789": a name and the mail code beside it.
inline QString nameAndCode(const QString& name, const QString& code)
{
    return name + QStringLiteral(" · ") + code;
}
// The recipient of a sent mail in its detail.
inline QString sentTo(const QString& recipient)
{
    return QStringLiteral("Gönderilen · Alıcı: ") + recipient;
}

// Outbox entries that cannot be delivered.
inline QString undeliverableBadge()
{
    return QStringLiteral("Gönderilemiyor");
}
inline QString keysChanged()
{
    return QStringLiteral("Alıcının güvenlik anahtarı değişti. Bu ileti bu alıcıya teslim edilemez.");
}
inline QString refused()
{
    return QStringLiteral("Alıcının cihazı bu iletiyi kabul etmedi. Uygulama ara sıra yeniden deneyecek.");
}
inline QString noRecipient()
{
    return QStringLiteral("Bu ileti için gönderilebilecek bir alıcı yok.");
}
inline QString cancelSending()
{
    return QStringLiteral("Gönderimi iptal et");
}
inline QString cancelQuestion()
{
    return QStringLiteral("Bu ileti gönderilmeyecek ve gönderilenlerden silinecek. Bu işlem geri alınamaz.");
}
inline QString keepSending()
{
    return QStringLiteral("Vazgeç");
}

} // namespace contactText
