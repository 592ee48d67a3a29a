// How the window names peers (ContactNames) and finds contacts in the list by what it shows.
#include "ui/ContactListModel.h"
#include "ui/ContactNames.h"
#include "ui/ViewHelpers.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a peer from one character: a 43-character route, a 32-byte signing key filled with the
// seed, and an encryption key filled with seed + 1. Different seeds therefore give different keys
// and different fingerprints.
PrivatePeer peer(char seed)
{
    PrivatePeer result;
    result.route = QString(43, QLatin1Char(seed));
    result.signingKey = QByteArray(32, seed);
    result.encryptionKey = QByteArray(32, char(seed + 1));
    return result;
}

// The shortened label expected when a code is shown next to an unnamed peer: the word "Kişi"
// followed by the first 8 characters of the fingerprint.
QString shortForm(const PrivatePeer& of)
{
    return u"Kişi "_s + fingerprint(of).left(8);
}

} // namespace

class TestContactNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownLine_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<bool>("codeKnown");
        // "#" in an expected value is replaced in the test by either the full label or the short
        // form, chosen by the rule shown in shownLine.
        QTest::addColumn<QString>("expected"); // "#" stands for the fingerprint form
        QTest::newRow("neither: the fingerprint form as before")
            << std::optional<QString>() << false << u"#"_s;
        QTest::newRow("code only") << std::optional<QString>() << true << u"# · 042 970 938"_s;
        QTest::newRow("name only") << std::optional(u"Ayşe"_s) << false << u"Ayşe"_s;
        QTest::newRow("name and code") << std::optional(u"Ayşe"_s) << true << u"Ayşe · 042 970 938"_s;
        QTest::newRow("markup stays text") << std::optional(u"<i>Ali</i>"_s) << false << u"<i>Ali</i>"_s;
        QTest::newRow("a direction override is shown, not obeyed")
            << std::optional(u"Ali\u202Eevil"_s) << false << u"Ali\\u{202E}evil"_s;
    }
    void shownLine()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(bool, codeKnown);
        QFETCH(QString, expected);
        const PrivatePeer friendPeer = peer('a');
        QHash<QString, PrivatePeer> codes;
        // A known code maps the nine digits to the peer; when shown, they appear in groups of
        // three, as in 042 970 938.
        if (codeKnown)
            codes.insert(u"042970938"_s, friendPeer);
        const ContactNames names({PrivateContact{.peer = friendPeer, .name = name}}, codes);
        // A bare "#" expects the full fingerprint label. Any line that adds a code expects the
        // short form in its place.
        const QString form =
            expected == u"#"_s ? contactLabel(fingerprint(friendPeer)) : shortForm(friendPeer);
        // Naming by peer and naming by contact must give the same line.
        QCOMPARE(names.shown(friendPeer), QString(expected).replace(u"#"_s, form));
        QCOMPARE(names.shown(PrivateContact{.peer = friendPeer, .name = name}),
                 QString(expected).replace(u"#"_s, form));
    }

    // A sent mail names the code it was addressed to, whether or not its keys are known yet.
    void recipientOfASentMail()
    {
        const PrivatePeer friendPeer = peer('b');
        const ContactNames names({PrivateContact{.peer = friendPeer, .name = u"Ayşe"_s}},
                                 {{u"111222333"_s, friendPeer}});
        PrivateMail mail;
        mail.isOutgoing = true;
        mail.recipientCode = u"987654321"_s;
        // With no peer, only the addressed code is shown, grouped in threes.
        QCOMPARE(names.recipient(mail), u"987 654 321"_s);
        mail.peer = peer('z');
        // A peer that is not a contact gets the short form, followed by the code.
        QCOMPARE(names.recipient(mail), shortForm(peer('z')) + u" · 987 654 321"_s);
        mail.peer = friendPeer;
        QCOMPARE(names.recipient(mail), u"Ayşe · 987 654 321"_s);
        mail.recipientCode.reset(); // sent to the contact: its recorded code
        // Without a recipient code, the code recorded for the peer in the codes table is used
        // instead.
        QCOMPARE(names.recipient(mail), u"Ayşe · 111 222 333"_s);
        mail.peer.reset();
        // With neither a peer nor a code, the recipient is the empty string.
        QCOMPARE(names.recipient(mail), QString());
    }

    // The same keys under another route are the same person; other keys under the same route are not.
    void aNameFollowsTheKeys()
    {
        const PrivatePeer friendPeer = peer('c');
        const ContactNames names({PrivateContact{.peer = friendPeer, .name = u"Ayşe"_s}}, {});
        PrivatePeer moved = friendPeer;
        moved.route = QString(43, QLatin1Char('m'));
        // The name is found by keys even though the route differs.
        QCOMPARE(names.name(moved), std::optional(u"Ayşe"_s));
        PrivatePeer claimed = peer('d');
        claimed.route = friendPeer.route;
        // The same route with other keys does not inherit the name.
        QVERIFY(!names.name(claimed));
        QCOMPARE(names.shown(claimed), contactLabel(fingerprint(claimed)));
    }

    void filterFindsWhatTheRowShows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows"); // names of the rows left, in order
        // Rows stay in contact order; "-" stands for the unnamed contact.
        QTest::newRow("nothing typed") << QString() << QStringList{u"Ayşe Yılmaz"_s, u"Ali"_s, u"-"_s};
        QTest::newRow("part of a name") << u"yıl"_s << QStringList{u"Ayşe Yılmaz"_s};
        QTest::newRow("another case") << u"AYŞE"_s << QStringList{u"Ayşe Yılmaz"_s};
        // Matching across the space shows that spaces in the name are ignored.
        QTest::newRow("a name across its space") << u"ayşeyıl"_s << QStringList{u"Ayşe Yılmaz"_s};
        // A code typed with separators still matches Ali's code 111222333.
        QTest::newRow("code in groups") << u"111-222 3"_s << QStringList{u"Ali"_s};
        // Replaced by the first six fingerprint characters in lower case, which only the unnamed
        // contact's label contains.
        QTest::newRow("fingerprint start, lower case") << u"#"_s << QStringList{u"-"_s};
        QTest::newRow("in every row")
            << u"i"_s << QStringList{u"Ali"_s, u"-"_s}; // "Kişi", "Ali"; not "Ayşe Yılmaz"
        QTest::newRow("nothing matches") << u"Zeynep"_s << QStringList{};
    }
    void filterFindsWhatTheRowShows()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        ContactListModel model;
        // The tester checks the model's invariants on every change that follows.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<PrivateContact> contacts = {PrivateContact{.peer = peer('e'), .name = u"Ayşe Yılmaz"_s},
                                                PrivateContact{.peer = peer('g'), .name = u"Ali"_s},
                                                PrivateContact{.peer = peer('i')}};
        model.setContacts(contacts);
        model.setNames(ContactNames(contacts, {{u"111222333"_s, peer('g')}}));
        const QString unnamedStart = fingerprint(peer('i')).left(6).toLower();
        model.setFilter(typed == u"#"_s ? unnamedStart : typed);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.contact(row).name.value_or(u"-"_s);
        QCOMPARE(shown, rows);
        // Rows are found by route among those shown only.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.rowOf(model.contact(row).id()), row);
        // Clearing the filter brings back all three rows.
        model.setFilter({});
        QCOMPARE(model.rowCount(), 3);
    }
};

QTEST_MAIN(TestContactNames)
#include "tst_contact_names.moc"
