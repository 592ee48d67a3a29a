// The window's pure helpers and list models: how codes, peers, titles and sections are shown, which
// mails a section lists, and that every icon the screens name has artwork.
#include "common/MailCode.h"
#include "ui/ContactListModel.h"
#include "ui/MailListModel.h"
#include "ui/MailSection.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivateSheet.h"
#include "ui/ViewHelpers.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a peer whose three fields are filled from the one seed character: 43 copies of it, 32
// bytes of it, and 32 bytes of the next character. With seed 'a' that is 43 'a's, 32 'a' bytes and
// 32 'b' bytes, so different seeds give peers that differ in every field.
PrivatePeer peer(char seed)
{
    return PrivatePeer{QString(43, QLatin1Char(seed)), QByteArray(32, seed), QByteArray(32, char(seed + 1))};
}

// Builds a mail with the given kind, direction, request status and subject. Every mail made here
// has the same peer, built from seed 'p', so tests tell mails apart only by their ids.
PrivateMail mail(PrivateMessageKind kind, bool outgoing,
                 std::optional<PrivateRequestStatus> status = std::nullopt, const QString& subject = {})
{
    PrivateMail result;
    // A fresh random id on each call, so two mails built with the same arguments are still
    // different rows when `ids()` compares lists.
    result.id = QUuid::createUuid();
    result.subject = subject;
    result.kind = kind;
    result.isOutgoing = outgoing;
    result.requestStatus = status;
    result.peer = peer('p');
    return result;
}

// The text a QLabel with Qt's automatic format, as a tooltip is, draws for `text`.
QString drawnByAutomaticLabel(const QString& text)
{
    // Mirrors Qt::AutoText: text that Qt's heuristic does not take for markup is drawn as it
    // stands. Anything else is parsed as HTML, and its plain text is what the user sees, so tags
    // vanish and entities are decoded.
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Keeps the order of `mails`, so comparing these lists checks both which mails a section lists and
// the order it lists them in.
QList<QUuid> ids(const MailList& mails)
{
    QList<QUuid> result;
    for (const PrivateMail& mail : mails)
        result << mail.id;
    return result;
}

} // namespace

class TestViewHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only a code of exactly nine characters is split into three groups of three. Eight, ten and
    // zero characters pass through unchanged. Letters are grouped as well, so the length decides,
    // not whether the characters are digits.
    void groupedCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nine digits in three groups") << u"123456789"_s << u"123 456 789"_s;
        QTest::newRow("eight digits unchanged") << u"12345678"_s << u"12345678"_s;
        QTest::newRow("ten digits unchanged") << u"1234567890"_s << u"1234567890"_s;
        QTest::newRow("empty unchanged") << u""_s << u""_s;
        QTest::newRow("nine letters grouped too") << u"abcdefghi"_s << u"abc def ghi"_s;
    }
    void groupedCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        // The `::` picks the free function; inside this class the bare name would be this slot.
        QCOMPARE(::groupedCode(code), shown);
    }

    // Separators go only from between digit groups as codes are printed; any other text is left
    // for the checks to refuse.
    void codesLoseTheirGroupSeparators_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("mail code, spaces") << u"042 970 938"_s << u"042970938"_s;
        QTest::newRow("mail code, hyphens") << u"042-970-938"_s << u"042970938"_s;
        QTest::newRow("mail code, mixed") << u"042 970-938"_s << u"042970938"_s;
        QTest::newRow("mail code, no groups") << u"042970938"_s << u"042970938"_s;
        QTest::newRow("enrolment code, fours") << u"1234 5678 9012"_s << u"123456789012"_s;
        QTest::newRow("enrolment code, hyphens") << u"1234-5678-9012"_s << u"123456789012"_s;
        QTest::newRow("enrolment code, threes") << u"123 456 789 012"_s << u"123456789012"_s;
        // Each row from here down keeps the whole typed text as it was. A separator at either end,
        // two separators in a row, a group shorter than three digits, letters, digits of another
        // script and a non-breaking space all stop the separators from being removed.
        QTest::newRow("separator at the start") << u" 042 970 938"_s << u" 042 970 938"_s;
        QTest::newRow("separator at the end") << u"042-970-938-"_s << u"042-970-938-"_s;
        QTest::newRow("two separators in a row") << u"042 - 970 938"_s << u"042 - 970 938"_s;
        QTest::newRow("group of two") << u"04 2970938"_s << u"04 2970938"_s;
        QTest::newRow("last group of one") << u"04297093 8"_s << u"04297093 8"_s;
        QTest::newRow("letters") << u"abc def ghi"_s << u"abc def ghi"_s;
        QTest::newRow("digits of another script") << u"٠٤٢ ٩٧٠ ٩٣٨"_s << u"٠٤٢ ٩٧٠ ٩٣٨"_s;
        QTest::newRow("non-breaking space") << u"042\u00A0970\u00A0938"_s << u"042\u00A0970\u00A0938"_s;
        // A null string gives back a null string, which QCOMPARE treats as equal to it.
        QTest::newRow("empty") << QString() << QString();
    }
    void codesLoseTheirGroupSeparators()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QCOMPARE(mailCode::withoutGroupSeparators(typed), result);
    }

    // `contactLabel` turns a fingerprint into a row label. An empty fingerprint names the sender.
    // A real one gives "Kişi " followed by its first eight characters and a space, as the row name
    // says: the first group and its space. Text shorter than that is taken whole, with no space
    // added.
    void contactLabel_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("label");
        // A real fingerprint, so the cut is tested at the width the windows use.
        const QString real = fingerprint(peer('a'));
        QTest::newRow("empty fingerprint is the sender") << u""_s << QStringLiteral("Gönderen");
        QTest::newRow("first group and its space")
            << real << QStringLiteral("Kişi ") + real.left(8) + QLatin1Char(' ');
        QTest::newRow("short text taken whole") << u"ABC"_s << QStringLiteral("Kişi ABC");
    }
    void contactLabel()
    {
        QFETCH(QString, fingerprint);
        QFETCH(QString, label);
        QCOMPARE(::contactLabel(fingerprint), label);
        // Only the real fingerprint, which is 71 characters long, is also checked for its trailing
        // space. The shorter rows skip this check.
        if (fingerprint.size() == 71)
            QVERIFY(label.endsWith(QLatin1Char(' ')));
    }

    // The kind travels through the data table as an int and is cast back in the test. An empty
    // subject becomes "(Konu yok)", except on a friend request, which gets its own title. A
    // subject that is not empty is shown exactly, so neither spaces-only text nor a leading space
    // is trimmed.
    void mailTitle_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::newRow("message without subject")
            << int(PrivateMessageKind::message) << u""_s << QStringLiteral("(Konu yok)");
        QTest::newRow("request without subject")
            << int(PrivateMessageKind::friendRequest) << u""_s << QStringLiteral("Arkadaşlık isteği");
        QTest::newRow("answer without subject")
            << int(PrivateMessageKind::friendAccept) << u""_s << QStringLiteral("(Konu yok)");
        QTest::newRow("spaces kept as they are") << int(PrivateMessageKind::message) << u"   "_s << u"   "_s;
        QTest::newRow("subject as it is")
            << int(PrivateMessageKind::friendRequest) << u" Selam"_s << u" Selam"_s;
    }
    void mailTitle()
    {
        QFETCH(int, kind);
        QFETCH(QString, subject);
        QFETCH(QString, title);
        // An incoming mail with no request status, so only the kind and the subject can change the
        // title.
        QCOMPARE(::mailTitle(mail(PrivateMessageKind(kind), false, std::nullopt, subject)), title);
    }

    void visibleTextEscapesWhatHidesOrReorders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inBody");
        QTest::addColumn<QString>("inLine");
        QTest::newRow("plain text unchanged") << u"Selam dünya"_s << u"Selam dünya"_s << u"Selam dünya"_s;
        const QString markup = u"<b>kalın</b> <img src=\"/usr/share/pixmaps/x.png\"> &amp;"_s;
        QTest::newRow("markup is only characters") << markup << markup << markup;
        QTest::newRow("empty") << u""_s << u""_s << u""_s;

        // Every mark, embedding, override and isolate that reorders text.
        for (char16_t c : {u'\u200E', u'\u200F', u'\u061C', u'\u202A', u'\u202B', u'\u202C', u'\u202D',
                           u'\u202E', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) {
            // Upper-case hex with no padding, so U+200E becomes "200E". Row names and expected
            // strings are built from the same value.
            const QString hex = QString::number(uint(c), 16).toUpper();
            const QString escaped = u"ab\\u{"_s + hex + u"}cd"_s;
            // `addRow` formats the row name, so each of the twelve controls has its own row.
            QTest::addRow("bidi control U+%s", qPrintable(hex))
                << u"ab"_s + QChar(c) + u"cd"_s << escaped << escaped;
        }
        // Unescaped, the override would draw the tail of the name reversed, which would make an
        // executable name look like a document.
        QTest::newRow("override that turns a name around")
            << u"fatura\u202Efdp.exe"_s << u"fatura\\u{202E}fdp.exe"_s << u"fatura\\u{202E}fdp.exe"_s;

        QTest::newRow("line feed kept in a body only") << u"bir\niki"_s << u"bir\niki"_s << u"bir\\u{A}iki"_s;
        // In a body, CR LF collapses to one LF. In a line both characters are escaped. A lone CR
        // is escaped in both modes.
        QTest::newRow("Windows line end is one line break")
            << u"bir\r\niki"_s << u"bir\niki"_s << u"bir\\u{D}\\u{A}iki"_s;
        QTest::newRow("lone carriage return") << u"bir\riki"_s << u"bir\\u{D}iki"_s << u"bir\\u{D}iki"_s;
        QTest::newRow("tab kept in a body only") << u"a\tb"_s << u"a\tb"_s << u"a\\u{9}b"_s;
        QTest::newRow("line and paragraph separators kept in a body only")
            << u"a\u2028b\u2029c"_s << u"a\u2028b\u2029c"_s << u"a\\u{2028}b\\u{2029}c"_s;
        QTest::newRow("NUL, terminal escape and DEL")
            << u"a\0b\x1B[31mc\x7F"_s << u"a\\u{0}b\\u{1B}[31mc\\u{7F}"_s << u"a\\u{0}b\\u{1B}[31mc\\u{7F}"_s;
        QTest::newRow("C1 controls, next line among them")
            << u"a\u0085b\u009Bc"_s << u"a\\u{85}b\\u{9B}c"_s << u"a\\u{85}b\\u{9B}c"_s;

        QTest::newRow("zero-width space inside a code")
            << u"123\u200B456789"_s << u"123\\u{200B}456789"_s << u"123\\u{200B}456789"_s;
        QTest::newRow("byte order mark and word joiner")
            << u"\uFEFFa\u2060b"_s << u"\\u{FEFF}a\\u{2060}b"_s << u"\\u{FEFF}a\\u{2060}b"_s;
        QTest::newRow("soft hyphen") << u"a\u00ADb"_s << u"a\\u{AD}b"_s << u"a\\u{AD}b"_s;
        QTest::newRow("Hangul filler that draws a blank name")
            << u"\u3164"_s << u"\\u{3164}"_s << u"\\u{3164}"_s;
        // A lone high surrogate is not a valid character and is escaped by its code unit.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) + u"x"_s << u"\\u{D800}x"_s << u"\\u{D800}x"_s;

        // Joiners and selectors where they shape the character beside them stay; elsewhere not.
        const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // The zero-width joiners inside a family emoji are kept, because they join the figures
        // into one glyph.
        QTest::newRow("joiners of an emoji sequence kept") << family << family << family;
        const QString persian = u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_s;
        QTest::newRow("non-joiner in a Persian word kept") << persian << persian << persian;
        // A joiner between digits or after the last character shapes nothing, so it is escaped in
        // both modes.
        QTest::newRow("joiner between digits") << u"12\u200D34"_s << u"12\\u{200D}34"_s << u"12\\u{200D}34"_s;
        const QString grin = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("joiner at the end")
            << grin + u"\u200D"_s << grin + u"\\u{200D}"_s << grin + u"\\u{200D}"_s;
        // A selector right after the heart is kept; after a digit it is escaped.
        QTest::newRow("variation selector of an emoji kept")
            << u"\u2764\uFE0F"_s << u"\u2764\uFE0F"_s << u"\u2764\uFE0F"_s;
        QTest::newRow("variation selector after a digit")
            << u"1\uFE0F2"_s << u"1\\u{FE0F}2"_s << u"1\\u{FE0F}2"_s;
        // `selected` is an emoji plus one supplementary selector, which is kept. The two selectors
        // that follow it are escaped, so a hidden run of selectors cannot carry data unseen.
        const QString selected = grin + QString::fromUcs4(U"\U000E0100");
        QTest::newRow("run of variation selectors that carries data")
            << selected + QString::fromUcs4(U"\U000E0101\U000E0102") << selected + u"\\u{E0101}\\u{E0102}"_s
            << selected + u"\\u{E0101}\\u{E0102}"_s;
        // A black flag, then tag letters, then a cancel tag: this sequence draws a subdivision
        // flag, so it is kept whole.
        const QString scotland =
            QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F");
        QTest::newRow("flag of a subdivision kept") << scotland << scotland << scotland;
        // The same tag characters after an ordinary letter draw nothing and are escaped.
        QTest::newRow("tags that hide text") << u"a"_s + QString::fromUcs4(U"\U000E0068\U000E0069")
                                             << u"a\\u{E0068}\\u{E0069}"_s << u"a\\u{E0068}\\u{E0069}"_s;
    }
    void visibleTextEscapesWhatHidesOrReorders()
    {
        QFETCH(QString, text);
        QFETCH(QString, inBody);
        QFETCH(QString, inLine);
        // Each row checks both modes on the same input: false is the body form, true the
        // single-line form.
        QCOMPARE(visibleText(text, false), inBody);
        QCOMPARE(visibleText(text, true), inLine);
    }

    // Rows are tooltip texts, many of them markup, whose characters must be shown literally. The
    // runs-of-spaces row matters because HTML would collapse the spaces.
    void toolTipsShowTheirTextLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain status") << u"Eş ağına bağlanılıyor"_s;
        QTest::newRow("bold") << u"<b>kalın</b> yazı"_s;
        QTest::newRow("image from the user's disk") << u"<img src=\"/usr/share/pixmaps/x.png\">"_s;
        QTest::newRow("link") << u"<a href=\"https://example.invalid/\">tıkla</a>"_s;
        QTest::newRow("styled span") << u"<span style=\"font-size:120px\">büyük</span>"_s;
        QTest::newRow("entities without a tag") << u"&lt;b&gt; &amp; &#65;"_s;
        QTest::newRow("runs of spaces in markup") << u"<i>a   b</i>  c"_s;
        QTest::newRow("markup with an override and a line break") << u"<b>a\u202Eb</b>\nc"_s;
    }
    void toolTipsShowTheirTextLiterally()
    {
        QFETCH(QString, text);
        // Whatever `plainToolTip` produces must, once a tooltip label has interpreted it, draw
        // exactly the single-line form of the text, with markup literal and controls escaped.
        QCOMPARE(drawnByAutomaticLabel(plainToolTip(text)), visibleText(text, true));
        // Text that Qt would not read as markup passes through unchanged.
        if (!Qt::mightBeRichText(text))
            QCOMPARE(plainToolTip(text), text);
    }

    // Which mails each section lists and in what order: the inbox lists only received messages, in
    // stored order; the requests section lists only received requests that are still pending; the
    // sent section lists outgoing messages and requests but not answers.
    void sectionsListTheirMails()
    {
        const PrivateMail message = mail(PrivateMessageKind::message, false);
        const PrivateMail pending =
            mail(PrivateMessageKind::friendRequest, false, PrivateRequestStatus::pending);
        const PrivateMail accepted =
            mail(PrivateMessageKind::friendRequest, false, PrivateRequestStatus::accepted);
        const PrivateMail noStatus = mail(PrivateMessageKind::friendRequest, false);
        const PrivateMail acceptance = mail(PrivateMessageKind::friendAccept, false);
        const PrivateMail decline = mail(PrivateMessageKind::friendDecline, false);
        const PrivateMail later = mail(PrivateMessageKind::message, false);
        // `later` is stored first and is listed first, so the inbox keeps the stored order rather
        // than sorting.
        const MailList inbox{later, pending, accepted, message, noStatus, acceptance, decline};
        const PrivateMail sentMessage = mail(PrivateMessageKind::message, true);
        const PrivateMail sentRequest =
            mail(PrivateMessageKind::friendRequest, true, PrivateRequestStatus::pending);
        const PrivateMail sentAnswer = mail(PrivateMessageKind::friendAccept, true);
        const MailList sent{sentRequest, sentAnswer, sentMessage};

        QCOMPARE(ids(shownMail(MailSection::inbox, inbox, sent)), (QList<QUuid>{later.id, message.id}));
        QCOMPARE(ids(shownMail(MailSection::sent, inbox, sent)),
                 (QList<QUuid>{sentRequest.id, sentMessage.id}));
        // Of the three received requests, only the pending one is listed. The accepted one and the
        // one with no status are left out, and so are answers.
        QCOMPARE(ids(shownMail(MailSection::requests, inbox, sent)), (QList<QUuid>{pending.id}));
        QVERIFY(shownMail(MailSection::contacts, inbox, sent).isEmpty());
        // The same rule as the requests section: only pending received requests count, so the
        // count here is 1.
        QCOMPARE(pendingRequestCount(inbox), 1);
        // Only requests and answers: the inbox lists nothing.
        QVERIFY(shownMail(MailSection::inbox, {pending, acceptance}, {}).isEmpty());
    }

    // Four sections, inbox first. Every title maps back to its section. The lookup is case
    // sensitive, and an empty title matches nothing.
    void sectionsInSidebarOrderWithTitles()
    {
        QCOMPARE(mailSection::all().size(), 4);
        QCOMPARE(mailSection::all().first(), MailSection::inbox);
        for (MailSection section : mailSection::all())
            QCOMPARE(mailSection::fromTitle(mailSection::title(section)), section);
        QCOMPARE(mailSection::fromTitle(QStringLiteral("Arkadaşlar")), MailSection::contacts);
        QVERIFY(!mailSection::fromTitle(QStringLiteral("arkadaşlar")));
        QVERIFY(!mailSection::fromTitle(QString()));
        QCOMPARE(mailSection::emptyText(MailSection::inbox), QStringLiteral("Gelen kutusu boş."));
    }

    // A sheet's id names its kind but not its contact: a compose sheet has the same id with or
    // without a contact. Only the friend-request flag changes it.
    void sheetIdentityLeavesTheContactOut()
    {
        const PrivateContact contact{peer('c'), false};
        QCOMPARE(PrivateSheet::compose(std::nullopt, false).id(), QStringLiteral("compose"));
        QCOMPARE(PrivateSheet::compose(contact, false).id(), QStringLiteral("compose"));
        QCOMPARE(PrivateSheet::compose(std::nullopt, true).id(), QStringLiteral("friend-request"));
        QCOMPARE(PrivateSheet::verify(contact).id(), QStringLiteral("verify"));
    }

    // Counts user-perceived characters rather than code units. "e" plus a combining acute is one.
    // Two regional indicators draw one flag, so they count as one. Spaces count, and empty text
    // counts zero.
    void graphemesAreUserPerceivedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("ascii") << u"123456789012"_s << 12;
        QTest::newRow("combining accent is one") << QStringLiteral("e\u0301") << 1;
        QTest::newRow("flag is one") << QStringLiteral("\U0001F1F9\U0001F1F7") << 1;
        QTest::newRow("spaces count") << u" 12 "_s << 4;
        QTest::newRow("empty") << u""_s << 0;
    }
    void graphemesAreUserPerceivedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(graphemeCount(text), count);
    }

    // Every icon name the screens use must have a resource path and draw a 16 by 16 pixmap at
    // scale 1.0 in the colour asked for. An unknown name has no path.
    void everySymbolHasArtwork()
    {
        const QStringList named{u"tray"_s,
                                u"paperplane"_s,
                                u"person.badge.plus"_s,
                                u"person.2"_s,
                                u"square.and.pencil"_s,
                                u"doc.on.doc"_s,
                                u"checkmark"_s,
                                u"key"_s,
                                u"info.circle"_s,
                                u"xmark"_s,
                                u"arrow.clockwise"_s,
                                u"exclamationmark.circle"_s,
                                u"envelope"_s,
                                u"envelope.fill"_s,
                                u"person.crop.circle"_s,
                                u"checkmark.shield.fill"_s,
                                u"checkmark.circle"_s,
                                u"clock"_s,
                                u"person.text.rectangle"_s,
                                u"lock"_s};
        for (const QString& symbol : named) {
            QVERIFY2(!PrivateIcons::resourcePath(symbol).isEmpty(), qPrintable(symbol));
            const QImage image = PrivateIcons::pixmap(symbol, Qt::red, 16, 1.0).toImage();
            // At scale 1.0 the pixmap is exactly the requested 16 pixels square.
            QCOMPARE(image.size(), QSize(16, 16));
            // Drawn, and drawn in the colour asked for.
            bool tinted = false;
            // The search stops at the first pixel that is opaque, strongly red and low in green,
            // which shows the artwork was drawn and tinted red rather than left blank or black.
            for (int y = 0; y < 16 && !tinted; ++y)
                for (int x = 0; x < 16 && !tinted; ++x)
                    tinted = qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 200 &&
                             qGreen(image.pixel(x, y)) < 40;
            QVERIFY2(tinted, qPrintable(symbol));
        }
        QVERIFY(PrivateIcons::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
    }

    void datesFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("detail");
        // 2001-01-01 + 800,000,000 s = 2026-05-09 06:13:20 UTC; the time zone is pinned to UTC.
        QTest::newRow("Turkish") << u"tr_TR"_s << u"9.05.2026"_s << u"9 May 2026 06:13"_s;
        QTest::newRow("American English") << u"en_US"_s << u"5/9/26"_s << u"May 9, 2026 6:13 AM"_s;
        QTest::newRow("German") << u"de_DE"_s << u"09.05.26"_s << u"9. Mai 2026 06:13"_s;
    }
    void datesFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, row);
        QFETCH(QString, detail);
        // Sets the process-wide default locale, which `rowDate` and `detailDate` are expected to
        // follow.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(rowDate(800'000'000), row);
        QCOMPARE(detailDate(800'000'000), detail);
        // Puts the C locale back so later tests do not format dates in the last row's locale.
        QLocale::setDefault(QLocale::c());
    }

    // Starts with other text on the clipboard, so the check proves `copy` replaced it instead of
    // finding it already there.
    void copyReplacesTheClipboard()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("eski"));
        copy(QStringLiteral("123456789"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("123456789"));
    }

    // `rowOf` finds a mail's row by its id. The checks show that lookup keeps working after the
    // list is replaced in a new order. The tester watches the model's signals and reports any
    // inconsistency as a test failure.
    void mailModelFindsRowsByIdentifier()
    {
        MailListModel model;
        // QtTest mode makes any model inconsistency the tester finds fail this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const PrivateMail first = mail(PrivateMessageKind::message, false);
        const PrivateMail second = mail(PrivateMessageKind::message, true);
        model.setMails({first, second});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowOf(second.id), 1);
        // New mail arrives above: the same mail is found at its new row.
        const PrivateMail newer = mail(PrivateMessageKind::message, false);
        // `second` moves from row 1 to row 2 because a newer mail is placed above it.
        model.setMails({newer, first, second});
        QCOMPARE(model.rowOf(second.id), 2);
        // An id the model has never held gives no row.
        QVERIFY(!model.rowOf(QUuid::createUuid()));
        QCOMPARE(model.index(2).data(MailListModel::IdRole).toUuid(), second.id);
        // Row 2 holds the outgoing mail, whose accessible text includes the waiting state.
        QVERIFY(model.index(2).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Bekliyor")));
        model.setMails({});
        QCOMPARE(model.rowCount(), 0);
    }

    // Contacts are found by their peer's route. Each row shows the same label `contactLabel` gives
    // for the contact's fingerprint, and the verified contact's accessible text says that it is
    // verified.
    void contactModelFindsRowsByRoute()
    {
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const PrivateContact a{peer('a'), true};
        const PrivateContact b{peer('b'), false};
        model.setContacts({a, b});
        QCOMPARE(model.rowOf(b.peer.route), 1);
        QCOMPARE(model.index(0).data().toString(), ::contactLabel(fingerprint(a.peer)));
        QVERIFY(
            model.index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("doğrulandı")));
    }
};

QTEST_MAIN(TestViewHelpers)
#include "tst_view_helpers.moc"
