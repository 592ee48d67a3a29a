/*
 * Maps each of the four mailbox sections to its Turkish title, its icon symbol name and the line
 * shown when its list is empty, and maps a title back to its section. The titles also serve as the
 * raw value, so `fromTitle` walks `all()` in sidebar order and returns the first section whose
 * title matches.
 */
#include "ui/MailSection.h"

namespace mailSection {

QList<MailSection> all()
{
    // `fromTitle` searches only this list, so a section left out here could never be found by its
    // title.
    return {MailSection::inbox, MailSection::sent, MailSection::requests, MailSection::contacts};
}

QString title(MailSection section)
{
    switch (section) {
    case MailSection::inbox:
        return QStringLiteral("Gelen kutusu");
    case MailSection::sent:
        return QStringLiteral("Gönderilen");
    case MailSection::requests:
        return QStringLiteral("Arkadaşlık istekleri");
    case MailSection::contacts:
        return QStringLiteral("Arkadaşlar");
    }
    // Reached only by a value outside the four enumerators; it then yields an empty string, as the
    // other two switches do.
    return {};
}

QString icon(MailSection section)
{
    switch (section) {
    case MailSection::inbox:
        return QStringLiteral("tray");
    case MailSection::sent:
        return QStringLiteral("paperplane");
    case MailSection::requests:
        return QStringLiteral("person.badge.plus");
    case MailSection::contacts:
        return QStringLiteral("person.2");
    }
    return {};
}

QString emptyText(MailSection section)
{
    switch (section) {
    case MailSection::inbox:
        return QStringLiteral("Gelen kutusu boş.");
    case MailSection::sent:
        return QStringLiteral("Henüz bir ileti göndermedin.");
    case MailSection::requests:
        return QStringLiteral("Yanıt bekleyen istek yok.");
    case MailSection::contacts:
        return QStringLiteral("Henüz arkadaş eklenmedi.");
    }
    return {};
}

// The comparison is exact and case-sensitive: "Gönderilen" gives `sent`, while "gönderilen" or a
// title with extra spaces gives nothing.
std::optional<MailSection> fromTitle(const QString& text)
{
    for (MailSection section : all()) {
        if (title(section) == text)
            return section;
    }
    return std::nullopt;
}

} // namespace mailSection
