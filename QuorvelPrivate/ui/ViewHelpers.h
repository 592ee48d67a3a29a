#pragma once

// Small pure helpers that the screens share: how codes, peers, titles and dates are shown, and
// which mails a section lists. They read records only; the window keeps no mail data of its own.

#include "storage/PrivateState.h"
#include "ui/MailSection.h"

#include <QList>
#include <QString>

class QKeyEvent;

// "123 456 789" for a nine-character code; any other text unchanged.
QString groupedCode(const QString& code);

// "Gönderen" for an empty fingerprint, otherwise "Kişi " and the first nine characters of it.
QString contactLabel(const QString& fingerprint);

// Puts `text` on the clipboard as plain text, replacing whatever was there.
void copy(const QString& text);

// Return or Enter without a modifier: what confirms a sheet.
bool isPlainEnter(const QKeyEvent* event);

// The fingerprint of a mail's peer, or "" when the mail has none.
QString mailFingerprint(const PrivateMail& mail);
// Contacts are identified by their peer's route.
QString contactID(const PrivateContact& contact);
QString contactFingerprint(const PrivateContact& contact);

// Received friend requests still waiting for an answer, in the inbox's order.
MailList pendingRequests(const MailList& inbox);
qsizetype pendingRequestCount(const MailList& inbox);

// The mails listed in `section`, in the store's order (newest first).
MailList shownMail(MailSection section, const MailList& inbox, const MailList& sent);

// The subject, or a stand-in when it is empty; a subject is never trimmed.
QString mailTitle(const PrivateMail& mail);
// The title as the list and the detail show it: mailTitle() as one line of visibleText().
QString shownTitle(const PrivateMail& mail);

// `text` with every character that draws nothing, or that reorders, joins or hides the text
// around it, replaced by a visible escape such as "\u{202E}": C0 and C1 controls, bidirectional
// marks, embeddings, overrides and isolates, zero-width and other format characters, lone
// surrogates and characters that draw as blanks. A sender cannot make a subject, a code or a name
// read differently from the characters it holds.
//
// A multi-line text (`oneLine` false) keeps its tabs and line breaks, and a CR LF pair becomes
// one line break; a one-line text shows them as escapes too. Joiners and variation selectors stay
// where they act on the non-ASCII character beside them (emoji sequences, Persian and Indic
// words), and so do the tags of a subdivision flag; anywhere else, and always next to ASCII, they
// are escaped, so codes and fingerprints cannot carry them unseen.
//
// The result is still text: show it with Qt::PlainText, never as markup.
QString visibleText(const QString& text, bool oneLine);

// A tooltip that shows `text` literally, as one line of visibleText(). Qt takes a tooltip that
// looks like markup for rich text; such a text is escaped and wrapped so that it shows as typed.
// Any other text comes back as it is, which Qt already shows as plain text.
QString plainToolTip(const QString& text);

QString requestLabel(PrivateRequestStatus status);

// User-perceived characters (grapheme clusters) in `text`.
int graphemeCount(const QString& text);

// A mail's date for the list (date only) and for the detail (abbreviated date with hours and
// minutes), in the user's locale and time zone.
QString rowDate(double date);
QString detailDate(double date);
