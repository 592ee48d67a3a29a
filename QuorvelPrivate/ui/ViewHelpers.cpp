#include "ui/ViewHelpers.h"

#include <QTimeZone> // common/Instant.h uses it without including it

#include "common/Instant.h"
#include "crypto/PrivatePeer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

QString groupedCode(const QString& code)
{
    if (code.size() != 9)
        return code;
    return code.left(3) + QLatin1Char(' ') + code.mid(3, 3) + QLatin1Char(' ') + code.mid(6, 3);
}

QString contactLabel(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return QStringLiteral("Gönderen");
    return QStringLiteral("Kişi ") + fingerprint.left(9);
}

void copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data); // the clipboard owns it
}

QString mailFingerprint(const PrivateMail& mail)
{
    return mail.peer ? fingerprint(*mail.peer) : QString();
}

QString contactID(const PrivateContact& contact)
{
    return contact.peer.route;
}

QString contactFingerprint(const PrivateContact& contact)
{
    return fingerprint(contact.peer);
}

namespace {
bool isPendingRequest(const PrivateMail& mail)
{
    return mail.kind == PrivateMessageKind::friendRequest && mail.requestStatus == PrivateRequestStatus::pending;
}
} // namespace

QList<PrivateMail> pendingRequests(const QList<PrivateMail>& inbox)
{
    QList<PrivateMail> result;
    for (const PrivateMail& mail : inbox) {
        if (isPendingRequest(mail))
            result.append(mail);
    }
    return result;
}

qsizetype pendingRequestCount(const QList<PrivateMail>& inbox)
{
    return std::count_if(inbox.cbegin(), inbox.cend(), isPendingRequest);
}

QList<PrivateMail> shownMail(MailSection section, const QList<PrivateMail>& inbox, const QList<PrivateMail>& sent)
{
    QList<PrivateMail> result;
    result.reserve(section == MailSection::sent ? sent.size() : section == MailSection::contacts ? 0 : inbox.size());
    switch (section) {
    case MailSection::inbox:
        for (const PrivateMail& mail : inbox) {
            if (mail.kind == PrivateMessageKind::message)
                result.append(mail);
        }
        break;
    case MailSection::sent:
        for (const PrivateMail& mail : sent) {
            if (mail.kind == PrivateMessageKind::message || mail.kind == PrivateMessageKind::friendRequest)
                result.append(mail);
        }
        break;
    case MailSection::requests:
        result = pendingRequests(inbox);
        break;
    case MailSection::contacts:
        break;
    }
    return result;
}

QString mailTitle(const PrivateMail& mail)
{
    if (!mail.subject.isEmpty())
        return mail.subject;
    if (mail.kind == PrivateMessageKind::friendRequest)
        return QStringLiteral("Arkadaşlık isteği");
    return QStringLiteral("(Konu yok)");
}

QString requestLabel(PrivateRequestStatus status)
{
    switch (status) {
    case PrivateRequestStatus::pending:
        return QStringLiteral("Arkadaşlık isteğine yanıt bekleniyor");
    case PrivateRequestStatus::accepted:
        return QStringLiteral("Arkadaşlık isteği kabul edildi");
    case PrivateRequestStatus::declined:
        return QStringLiteral("Arkadaşlık isteği reddedildi");
    }
    return {};
}

int graphemeCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString rowDate(double date)
{
    return QLocale().toString(instant::toDateTime(date).toLocalTime().date(), QLocale::ShortFormat);
}

QString detailDate(double date)
{
    const QLocale locale;
    // The locale's long date pattern with the month abbreviated and the weekday left out, and its
    // short time pattern without seconds.
    QString datePattern = locale.dateFormat(QLocale::LongFormat);
    datePattern.replace(QRegularExpression(QStringLiteral("d{4},?\\s*")), QString());
    datePattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    QString timePattern = locale.timeFormat(QLocale::ShortFormat);
    timePattern.replace(QRegularExpression(QStringLiteral("[:.]?ss?")), QString());
    const QDateTime local = instant::toDateTime(date).toLocalTime();
    return locale.toString(local.date(), datePattern.trimmed()) + QLatin1Char(' ') +
           locale.toString(local.time(), timePattern.trimmed());
}
