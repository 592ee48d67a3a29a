// The window's pure helpers and list models: how codes, peers, titles and sections are shown, which
// mails a section lists, and that every icon the screens name has artwork.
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

using namespace Qt::Literals::StringLiterals;

namespace {

PrivatePeer peer(char seed)
{
    return PrivatePeer{QString(43, QLatin1Char(seed)), QByteArray(32, seed), QByteArray(32, char(seed + 1))};
}

PrivateMail mail(PrivateMessageKind kind, bool outgoing, std::optional<PrivateRequestStatus> status = std::nullopt,
                 const QString& subject = {})
{
    PrivateMail result;
    result.id = QUuid::createUuid();
    result.subject = subject;
    result.kind = kind;
    result.isOutgoing = outgoing;
    result.requestStatus = status;
    result.peer = peer('p');
    return result;
}

QList<QUuid> ids(const QList<PrivateMail>& mails)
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
        QCOMPARE(::groupedCode(code), shown);
    }

    void contactLabel_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("label");
        const QString real = fingerprint(peer('a'));
        QTest::newRow("empty fingerprint is the sender") << u""_s << QStringLiteral("Gönderen");
        QTest::newRow("first group and its space") << real << QStringLiteral("Kişi ") + real.left(8) + QLatin1Char(' ');
        QTest::newRow("short text taken whole") << u"ABC"_s << QStringLiteral("Kişi ABC");
    }
    void contactLabel()
    {
        QFETCH(QString, fingerprint);
        QFETCH(QString, label);
        QCOMPARE(::contactLabel(fingerprint), label);
        if (fingerprint.size() == 71)
            QVERIFY(label.endsWith(QLatin1Char(' ')));
    }

    void mailTitle_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::newRow("message without subject") << int(PrivateMessageKind::message) << u""_s << QStringLiteral("(Konu yok)");
        QTest::newRow("request without subject")
            << int(PrivateMessageKind::friendRequest) << u""_s << QStringLiteral("Arkadaşlık isteği");
        QTest::newRow("answer without subject") << int(PrivateMessageKind::friendAccept) << u""_s << QStringLiteral("(Konu yok)");
        QTest::newRow("spaces kept as they are") << int(PrivateMessageKind::message) << u"   "_s << u"   "_s;
        QTest::newRow("subject as it is") << int(PrivateMessageKind::friendRequest) << u" Selam"_s << u" Selam"_s;
    }
    void mailTitle()
    {
        QFETCH(int, kind);
        QFETCH(QString, subject);
        QFETCH(QString, title);
        QCOMPARE(::mailTitle(mail(PrivateMessageKind(kind), false, std::nullopt, subject)), title);
    }

    void sectionsListTheirMails()
    {
        const PrivateMail message = mail(PrivateMessageKind::message, false);
        const PrivateMail pending = mail(PrivateMessageKind::friendRequest, false, PrivateRequestStatus::pending);
        const PrivateMail accepted = mail(PrivateMessageKind::friendRequest, false, PrivateRequestStatus::accepted);
        const PrivateMail noStatus = mail(PrivateMessageKind::friendRequest, false);
        const PrivateMail acceptance = mail(PrivateMessageKind::friendAccept, false);
        const PrivateMail decline = mail(PrivateMessageKind::friendDecline, false);
        const PrivateMail later = mail(PrivateMessageKind::message, false);
        const QList<PrivateMail> inbox{later, pending, accepted, message, noStatus, acceptance, decline};
        const PrivateMail sentMessage = mail(PrivateMessageKind::message, true);
        const PrivateMail sentRequest = mail(PrivateMessageKind::friendRequest, true, PrivateRequestStatus::pending);
        const PrivateMail sentAnswer = mail(PrivateMessageKind::friendAccept, true);
        const QList<PrivateMail> sent{sentRequest, sentAnswer, sentMessage};

        QCOMPARE(ids(shownMail(MailSection::inbox, inbox, sent)), (QList<QUuid>{later.id, message.id}));
        QCOMPARE(ids(shownMail(MailSection::sent, inbox, sent)), (QList<QUuid>{sentRequest.id, sentMessage.id}));
        QCOMPARE(ids(shownMail(MailSection::requests, inbox, sent)), (QList<QUuid>{pending.id}));
        QVERIFY(shownMail(MailSection::contacts, inbox, sent).isEmpty());
        QCOMPARE(pendingRequestCount(inbox), 1);
        // Only requests and answers: the inbox lists nothing.
        QVERIFY(shownMail(MailSection::inbox, {pending, acceptance}, {}).isEmpty());
    }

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

    void sheetIdentityLeavesTheContactOut()
    {
        const PrivateContact contact{peer('c'), false};
        QCOMPARE(PrivateSheet::compose(std::nullopt, false).id(), QStringLiteral("compose"));
        QCOMPARE(PrivateSheet::compose(contact, false).id(), QStringLiteral("compose"));
        QCOMPARE(PrivateSheet::compose(std::nullopt, true).id(), QStringLiteral("friend-request"));
        QCOMPARE(PrivateSheet::verify(contact).id(), QStringLiteral("verify"));
    }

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

    void everySymbolHasArtwork()
    {
        const QStringList named{u"tray"_s, u"paperplane"_s, u"person.badge.plus"_s, u"person.2"_s, u"square.and.pencil"_s, u"doc.on.doc"_s,
                                u"checkmark"_s, u"key"_s, u"info.circle"_s, u"xmark"_s, u"arrow.clockwise"_s, u"exclamationmark.circle"_s,
                                u"envelope"_s, u"envelope.fill"_s, u"person.crop.circle"_s, u"checkmark.shield.fill"_s,
                                u"checkmark.circle"_s, u"clock"_s, u"person.text.rectangle"_s, u"lock"_s};
        for (const QString& symbol : named) {
            QVERIFY2(!PrivateIcons::resourcePath(symbol).isEmpty(), qPrintable(symbol));
            const QImage image = PrivateIcons::pixmap(symbol, Qt::red, 16, 1.0).toImage();
            QCOMPARE(image.size(), QSize(16, 16));
            // Drawn, and drawn in the colour asked for.
            bool tinted = false;
            for (int y = 0; y < 16 && !tinted; ++y)
                for (int x = 0; x < 16 && !tinted; ++x)
                    tinted = qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 40;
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
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(rowDate(800'000'000), row);
        QCOMPARE(detailDate(800'000'000), detail);
        QLocale::setDefault(QLocale::c());
    }

    void copyReplacesTheClipboard()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("eski"));
        copy(QStringLiteral("123456789"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("123456789"));
    }

    void mailModelFindsRowsByIdentifier()
    {
        MailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const PrivateMail first = mail(PrivateMessageKind::message, false);
        const PrivateMail second = mail(PrivateMessageKind::message, true);
        model.setMails({first, second});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowOf(second.id), 1);
        // New mail arrives above: the same mail is found at its new row.
        const PrivateMail newer = mail(PrivateMessageKind::message, false);
        model.setMails({newer, first, second});
        QCOMPARE(model.rowOf(second.id), 2);
        QVERIFY(!model.rowOf(QUuid::createUuid()));
        QCOMPARE(model.index(2).data(MailListModel::IdRole).toUuid(), second.id);
        QVERIFY(model.index(2).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Bekliyor")));
        model.setMails({});
        QCOMPARE(model.rowCount(), 0);
    }

    void contactModelFindsRowsByRoute()
    {
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const PrivateContact a{peer('a'), true};
        const PrivateContact b{peer('b'), false};
        model.setContacts({a, b});
        QCOMPARE(model.rowOf(b.peer.route), 1);
        QCOMPARE(model.index(0).data().toString(), ::contactLabel(fingerprint(a.peer)));
        QVERIFY(model.index(0).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("doğrulandı")));
    }
};

QTEST_MAIN(TestViewHelpers)
#include "tst_view_helpers.moc"
