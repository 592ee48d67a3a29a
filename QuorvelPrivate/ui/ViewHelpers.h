#pragma once

// Small pure helpers that the screens share: how codes, peers, titles and dates are shown, and
// which mails a section lists. They read records only; the window keeps no mail data of its own.

#include "storage/PrivateState.h"
#include "ui/MailSection.h"

#include <QList>
#include <QString>

// "123 456 789" for a nine-character code; any other text unchanged.
QString groupedCode(const QString& code);

// "Gönderen" for an empty fingerprint, otherwise "Kişi " and the first nine characters of it.
QString contactLabel(const QString& fingerprint);

// Puts `text` on the clipboard as plain text, replacing whatever was there.
void copy(const QString& text);

// The fingerprint of a mail's peer, or "" when the mail has none.
QString mailFingerprint(const PrivateMail& mail);
// Contacts are identified by their peer's route.
QString contactID(const PrivateContact& contact);
QString contactFingerprint(const PrivateContact& contact);

// Received friend requests still waiting for an answer, in the inbox's order.
QList<PrivateMail> pendingRequests(const QList<PrivateMail>& inbox);
qsizetype pendingRequestCount(const QList<PrivateMail>& inbox);

// The mails listed in `section`, in the store's order (newest first).
QList<PrivateMail> shownMail(MailSection section, const QList<PrivateMail>& inbox, const QList<PrivateMail>& sent);

// The subject, or a stand-in when it is empty; a subject is never trimmed.
QString mailTitle(const PrivateMail& mail);
QString requestLabel(PrivateRequestStatus status);

// User-perceived characters (grapheme clusters) in `text`.
int graphemeCount(const QString& text);

// A mail's date for the list (date only) and for the detail (abbreviated date with hours and
// minutes), in the user's locale and time zone.
QString rowDate(double date);
QString detailDate(double date);
