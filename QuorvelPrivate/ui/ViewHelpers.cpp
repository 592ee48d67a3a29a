#include "ui/ViewHelpers.h"

#include <QTimeZone> // common/Instant.h uses it without including it

#include "common/Instant.h"
#include "crypto/PrivatePeer.h"
#include "ui/texts/ShellTexts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocument>

QString groupedCode(const QString& code)
{
    if (code.size() != 9)
        return code;
    return code.left(3) + QLatin1Char(' ') + code.mid(3, 3) + QLatin1Char(' ') + code.mid(6, 3);
}

QString contactLabel(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return shellText::unknownSender();
    return shellText::personPrefix() + fingerprint.left(9);
}

bool isPlainEnter(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           event->modifiers() == Qt::NoModifier;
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
    return mail.kind == PrivateMessageKind::friendRequest &&
           mail.requestStatus == PrivateRequestStatus::pending;
}
} // namespace

MailList pendingRequests(const MailList& inbox)
{
    return inbox.filtered(isPendingRequest);
}

qsizetype pendingRequestCount(const MailList& inbox)
{
    return std::count_if(inbox.cbegin(), inbox.cend(), isPendingRequest);
}

MailList shownMail(MailSection section, const MailList& inbox, const MailList& sent)
{
    // The lists share their records with the store's: a long inbox is filtered, never copied.
    switch (section) {
    case MailSection::inbox:
        return inbox.filtered(
            [](const PrivateMail& mail) { return mail.kind == PrivateMessageKind::message; });
    case MailSection::sent:
        return sent.filtered([](const PrivateMail& mail) {
            return mail.kind == PrivateMessageKind::message || mail.kind == PrivateMessageKind::friendRequest;
        });
    case MailSection::requests:
        return pendingRequests(inbox);
    case MailSection::contacts:
        break;
    }
    return {};
}

QString mailTitle(const PrivateMail& mail)
{
    if (!mail.subject.isEmpty())
        return mail.subject;
    if (mail.kind == PrivateMessageKind::friendRequest)
        return shellText::untitledRequest();
    return shellText::untitledMail();
}

QString shownTitle(const PrivateMail& mail)
{
    return visibleText(mailTitle(mail), true);
}

namespace {

bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == 0x2028 || c == 0x2029;
}

bool isVariationSelector(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180D) ||
           c == 0x180F;
}

bool isJoiner(char32_t c)
{
    return c == 0x200C || c == 0x200D;
}

// Characters that draw nothing or steer the ordering and shaping of their neighbours. Line
// breaks and tabs are among them; multi-line texts let them through before asking.
bool isHidden(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true; // C0, DEL, C1
    switch (QChar::category(c)) {
    case QChar::Other_Format:    // bidi controls, zero-width spaces and joiners, BOM, tags, soft hyphen
    case QChar::Other_Surrogate: // half of a pair without the other half
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    switch (c) {
    case 0x034F: // combining grapheme joiner
    case 0x115F: // Hangul fillers: letters drawn as nothing, used for blank names
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
    case 0x17B4: // Khmer inherent vowels, not drawn
    case 0x17B5:
        return true;
    default:
        return false;
    }
}

// A character that shows as something and that joiners and selectors may act on.
bool isVisibleNonAscii(char32_t c)
{
    return c > 0x7F && !isHidden(c) && !isVariationSelector(c);
}

bool isFlagTag(char32_t c)
{
    return (c >= 0xE0030 && c <= 0xE0039) || (c >= 0xE0061 && c <= 0xE007A);
}

// The length of the tag run that completes a subdivision flag (black flag, then a region and
// subdivision in tag letters, then the cancel tag) at `start`, or 0. The cap keeps a run from
// carrying hidden text behind a flag.
qsizetype flagTagLength(const QList<char32_t>& points, qsizetype start)
{
    constexpr qsizetype longestSubdivision = 7;
    qsizetype end = start;
    while (end < points.size() && end - start < longestSubdivision && isFlagTag(points.at(end)))
        ++end;
    if (end == start || end >= points.size() || points.at(end) != 0xE007F)
        return 0;
    return end + 1 - start;
}

// Code points, with a lone surrogate kept as its own value so that it is escaped, not lost.
QList<char32_t> codePoints(const QString& text)
{
    QList<char32_t> points;
    points.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            points.append(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else {
            points.append(unit);
        }
    }
    return points;
}

void appendEscape(QString& out, char32_t c)
{
    out += QLatin1String("\\u{") + QString::number(uint(c), 16).toUpper() + QLatin1Char('}');
}

void appendPoint(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

} // namespace

QString visibleText(const QString& text, bool oneLine)
{
    const QList<char32_t> points = codePoints(text);
    QString out;
    out.reserve(text.size());
    bool previousShown = false; // the previous code point went out as itself
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points.at(i);
        const char32_t previous = i > 0 ? points.at(i - 1) : 0;
        const char32_t next = i + 1 < points.size() ? points.at(i + 1) : 0;
        bool keep = false;
        if (!oneLine && c == u'\r' && next == u'\n') {
            previousShown = false; // a Windows line end: its line feed follows
            continue;
        }
        if (!oneLine && (c == u'\t' || isLineBreak(c)))
            keep = true;
        else if (isJoiner(c))
            keep = previousShown && (isVisibleNonAscii(previous) || isVariationSelector(previous)) &&
                   isVisibleNonAscii(next);
        else if (isVariationSelector(c))
            keep = previousShown && isVisibleNonAscii(previous);
        else
            keep = !isHidden(c);

        if (keep) {
            appendPoint(out, c);
            if (c == 0x1F3F4) { // black flag: a subdivision's tags may follow
                const qsizetype tags = flagTagLength(points, i + 1);
                for (qsizetype t = 1; t <= tags; ++t)
                    appendPoint(out, points.at(i + t));
                i += tags;
            }
        } else {
            appendEscape(out, c);
        }
        previousShown = keep;
    }
    return out;
}

QString plainToolTip(const QString& text)
{
    const QString shown = visibleText(text, true);
    if (!Qt::mightBeRichText(shown))
        return shown;
    // Pre keeps runs of spaces; the escaping makes every character literal.
    return Qt::convertFromPlainText(shown, Qt::WhiteSpacePre);
}

QString requestLabel(PrivateRequestStatus status)
{
    switch (status) {
    case PrivateRequestStatus::pending:
        return shellText::requestPending();
    case PrivateRequestStatus::accepted:
        return shellText::requestAccepted();
    case PrivateRequestStatus::declined:
        return shellText::requestDeclined();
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
