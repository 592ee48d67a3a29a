#pragma once

// The four sections of the mailbox, in the order of the sidebar.

#include <QList>
#include <QString>

#include <optional>

enum class MailSection { inbox, sent, requests, contacts };

namespace mailSection {

QList<MailSection> all();
QString title(MailSection section);     // also the raw value
QString icon(MailSection section);      // a symbol of PrivateIcons
QString emptyText(MailSection section); // the line of an empty list
std::optional<MailSection> fromTitle(const QString& title);

} // namespace mailSection
