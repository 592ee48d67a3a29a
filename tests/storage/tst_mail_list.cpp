// The mail lists of the document: copies share their records, a change reaches only the list it was
// made on, and a copy being read on another thread never sees a change made to the original.

#include "storage/MailList.h"

#include "Samples.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace {

MailList mails(int count)
{
    MailList list;
    for (int index = 0; index < count; ++index)
        list.append(samples::mail(index));
    return list;
}

} // namespace

class TestMailList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aChangeReachesOnlyTheListItWasMadeOn()
    {
        const MailList original = mails(4);
        MailList changed = original;
        changed.edit(1).isUnread = true;
        changed[2].subject = QStringLiteral("başka");
        changed.prepend(samples::mail(9));

        QCOMPARE(original.size(), 4);
        QVERIFY(!original.at(1).isUnread);
        QCOMPARE(original.at(2).subject, samples::mail(2).subject);
        QVERIFY(changed.at(2).isUnread);
        QCOMPARE(changed.at(3).subject, QStringLiteral("başka"));
        // The untouched mails are still one record in both lists; the changed ones are not.
        QCOMPARE(&changed.at(1), &original.at(0));
        QCOMPARE(&changed.at(4), &original.at(3));
        QVERIFY(&changed.at(2) != &original.at(1));

        // A record that no other list holds is changed where it is.
        const PrivateMail* own = &changed.at(2);
        changed.edit(2).isDelivered = true;
        QCOMPARE(&changed.at(2), own);
    }

    void listsCompareByTheirMails()
    {
        const MailList one = mails(3);
        const MailList alike = mails(3); // equal mails in records of its own
        QVERIFY(one == alike);
        MailList other = one;
        QVERIFY(other == one);
        other.edit(2).isUnread = true;
        QVERIFY(other != one);
        other.edit(2).isUnread = false;
        QVERIFY(other == one);
        other.removeAt(0);
        QVERIFY(other != one);
        QVERIFY(one.sameMail(1, other, 0));
        QVERIFY(!one.sameMail(0, other, 0));
    }

    void filteringKeepsOrderAndShares()
    {
        const MailList all = mails(6);
        const MailList even = all.filtered([](const PrivateMail& mail) { return !mail.isOutgoing; });
        QCOMPARE(even.size(), 3);
        for (qsizetype index = 0; index < even.size(); ++index)
            QCOMPARE(&even.at(index), &all.at(index * 2));
        QCOMPARE(even.toList(), (QList<PrivateMail>{samples::mail(0), samples::mail(2), samples::mail(4)}));
    }

    void takingAndResizing()
    {
        MailList list = mails(3);
        const PrivateMail taken = list.takeAt(1);
        QCOMPARE(taken, samples::mail(1));
        QCOMPARE(list, (MailList{samples::mail(0), samples::mail(2)}));
        list.resize(4);
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(3), PrivateMail{});
        list.resize(1);
        QCOMPARE(list, MailList{samples::mail(0)});
    }

    // A write on the worker reads a copy while the main thread changes the newest document: the
    // copy must read as it was, whatever the original goes through.
    void aCopyReadOnAnotherThreadNeverChanges()
    {
        MailList newest = mails(200);
        const MailList snapshot = newest;
        const QList<PrivateMail> expected = snapshot.toList();
        std::atomic<bool> done = false;
        std::atomic<int> wrong = 0;
        std::thread reader([&] {
            while (!done) {
                if (snapshot.toList() != expected)
                    ++wrong;
            }
        });
        for (int round = 0; round < 50; ++round) {
            for (qsizetype index = 0; index < newest.size(); ++index) {
                PrivateMail& mail = newest.edit(index);
                mail.isUnread = !mail.isUnread;
                mail.subject += QLatin1Char('x');
            }
            newest.prepend(samples::mail(round));
            newest.removeAt(newest.size() - 1);
        }
        done = true;
        reader.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(snapshot.toList(), expected);
    }
};

QTEST_GUILESS_MAIN(TestMailList)
#include "tst_mail_list.moc"
