// The pure pieces of read marks, notifications and reply: the reply subject, what a notification
// says, and the mail list model's read state and in-place changes.
#include "WindowFixture.h"

#include "ui/MailListModel.h"
#include "ui/Notifier.h"
#include "ui/texts/MailTexts.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestMailFeatures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a subject with its expected reply subject. The prefix counts as already there
    // only at the very start, after optional blanks, in any letter case, with or without the
    // space. "Yntem" and a prefix found later in the text still get one added.
    void replySubjectIsPrefixedOnce_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("reply");
        QTest::newRow("plain") << u"Çay?"_s << u"Ynt: Çay?"_s;
        // A null QString subject gives the bare prefix with its trailing space.
        QTest::newRow("empty") << QString() << u"Ynt: "_s;
        QTest::newRow("already a reply") << u"Ynt: Çay?"_s << u"Ynt: Çay?"_s;
        QTest::newRow("already, other case") << u"YNT: Çay?"_s << u"YNT: Çay?"_s;
        QTest::newRow("already, no space") << u"Ynt:Çay?"_s << u"Ynt:Çay?"_s;
        QTest::newRow("already, after blanks") << u"  Ynt: Çay?"_s << u"  Ynt: Çay?"_s;
        QTest::newRow("word that only starts alike") << u"Yntem"_s << u"Ynt: Yntem"_s;
        QTest::newRow("prefix later in the subject") << u"Re Ynt: x"_s << u"Ynt: Re Ynt: x"_s;
    }
    // Checks both the first reply and a reply to that reply, so applying replySubject twice must
    // equal applying it once; for example, "Çay?" becomes "Ynt: Çay?" and stays that way.
    void replySubjectIsPrefixedOnce()
    {
        QFETCH(QString, subject);
        QFETCH(QString, reply);
        QCOMPARE(mailText::replySubject(subject), reply);
        QCOMPARE(mailText::replySubject(mailText::replySubject(subject)), reply);
    }

    // Rows cover a title with neither count nor device, a count in brackets, a device name after a
    // dash, and a device followed by its code after a middle dot. A zero count leaves the brackets
    // out entirely.
    void windowTitleCountsUnread_data()
    {
        QTest::addColumn<qsizetype>("unread");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << qsizetype(0) << QString() << QString() << u"Quorvel"_s;
        QTest::newRow("three") << qsizetype(3) << QString() << QString() << u"Quorvel (3)"_s;
        QTest::newRow("device before enrolment") << qsizetype(0) << u"A"_s << QString() << u"Quorvel — A"_s;
        QTest::newRow("device with code and unread")
            << qsizetype(12) << u"B"_s << u"482 913 706"_s << u"Quorvel (12) — B · 482 913 706"_s;
    }
    void windowTitleCountsUnread()
    {
        QFETCH(qsizetype, unread);
        QFETCH(QString, device);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QCOMPARE(mailText::windowTitle(unread, device, code), title);
    }

    // A notification names the sender and shows the subject as plain text, never the body.
    void notificationText_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << u"Çay?"_s << true << u"Çay?"_s;
        QTest::newRow("markup escaped") << u"<b>a</b> & <a href=\"x\">"_s << true
                                        << u"&lt;b&gt;a&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;"_s;
        QTest::newRow("no markup service: as typed") << u"<b>a</b>"_s << false << u"<b>a</b>"_s;
        QTest::newRow("empty subject") << QString() << true << u"(Konu yok)"_s;
        QTest::newRow("hidden override shown") << u"a\u202Eb"_s << false << u"a\\u{202E}b"_s;
    }
    // The mail is built with the body "gizli içerik", and neither summary nor body may contain it.
    // The summary is the sender text passed in, unchanged. The markup flag decides whether the
    // subject is HTML-escaped. With markup off, an invisible direction override in the subject is
    // written out as an escape rather than passed through.
    void notificationText()
    {
        QFETCH(QString, subject);
        QFETCH(bool, markup);
        QFETCH(QString, body);
        const PrivateMail mail = test::receivedMail(subject, u"gizli içerik"_s);
        const auto text = DesktopNotifier::content(mail, u"Ayşe · 987 654 321"_s, markup);
        QCOMPARE(text.summary, u"Ayşe · 987 654 321"_s);
        QCOMPARE(text.body, body);
        QVERIFY(!text.summary.contains(u"gizli"_s) && !text.body.contains(u"gizli"_s));
    }

    // A pending friend request gets its own summary, with the sender text after the fixed words,
    // and a fixed body; the request's note "not" does not appear.
    void friendRequestNotificationSaysSo()
    {
        const PrivateMail request = test::receivedRequest(PrivateRequestStatus::pending, u"not"_s);
        const auto text = DesktopNotifier::content(request, u"123 456 789"_s, true);
        QCOMPARE(text.summary, u"Yeni arkadaşlık isteği: 123 456 789"_s);
        QCOMPARE(text.body, u"Arkadaşlık isteği"_s);
    }

    void unreadRole()
    {
        MailListModel model;
        // The tester checks the model's consistency on every change and reports a broken rule as a
        // QtTest failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        PrivateMail unread = test::receivedMail(u"yeni"_s, {});
        unread.isUnread = true;
        const PrivateMail read = test::receivedMail(u"eski"_s, {});
        PrivateMail sent = test::sentMail(u"giden"_s, {}, true);
        // The row built from this sent mail must still report false for UnreadRole, and its
        // accessible text is not checked.
        sent.isUnread = true; // never shown as unread: it is ours
        model.setMails({unread, read, sent});
        QCOMPARE(model.index(0).data(MailListModel::UnreadRole).toBool(), true);
        QCOMPARE(model.index(1).data(MailListModel::UnreadRole).toBool(), false);
        QCOMPARE(model.index(2).data(MailListModel::UnreadRole).toBool(), false);
        // Only an unread row's accessible text gains the unread suffix; a read row's text must not
        // contain the word at all.
        QVERIFY(model.index(0).data(Qt::AccessibleTextRole).toString().endsWith(u", okunmadı"_s));
        QVERIFY(!model.index(1).data(Qt::AccessibleTextRole).toString().contains(u"okunmadı"_s));
    }

    // A read mark changes one row where it is: no reset, so a long list keeps its layout, its
    // scroll position and its selection.
    void markChangesTheRowInPlace()
    {
        MailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        MailList mails;
        // A thousand unread rows make a one-row change clearly different from a full reset.
        for (int i = 0; i < 1000; ++i) {
            mails.append(test::receivedMail(QString::number(i), {}));
            mails.last().isUnread = true;
        }
        model.setMails(mails);
        // The spies are created after the first setMails, so they count only what the later calls
        // emit.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        mails[500].isUnread = false;
        // The same ids in the same order with one field changed: setMails must emit exactly one
        // dataChanged whose top-left and bottom-right are both row 500, and no modelReset.
        model.setMails(mails);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 500);
        QCOMPARE(changed[0][1].toModelIndex().row(), 500);
        QCOMPARE(model.index(500).data(MailListModel::UnreadRole).toBool(), false);

        // Another mail in the same place is another list.
        mails[10] = test::receivedMail(u"başka"_s, {});
        // Replacing row 10 with a mail of another id makes setMails reset the model once; rowOf
        // then finds the new id at row 10.
        model.setMails(mails);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowOf(mails[10].id), std::optional(10));
    }
};

// QTEST_MAIN creates the application and runs every private slot in turn; the moc include is
// needed because a Q_OBJECT class is declared inside this .cpp file.
QTEST_MAIN(TestMailFeatures)
#include "tst_mail_features.moc"
