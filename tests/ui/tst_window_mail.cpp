// Read marks, desktop notifications and reply in the real window over a real store: the unread count
// in the sidebar and the title, bold rows, marks made by looking, by a key and by the menu and kept
// across a restart; a notification raised on the test session's notification service and its click;
// and the reply that fills the compose sheet.
#include "WindowFixture.h"
#include "support/NotificationServer.h"
#include "support/TaskWait.h"

#include "crypto/PrivateCrypto.h"
#include "crypto/PrivatePayload.h"
#include "peer/PeerSender.h"
#include "ui/ComposePrivateMail.h"
#include "ui/DetailColumn.h"
#include "ui/ListColumn.h"
#include "ui/MailDetail.h"
#include "ui/MailListModel.h"
#include "ui/NavigationItem.h"
#include "ui/Notifier.h"
#include "ui/PrivateViewState.h"
#include "ui/Sidebar.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace test;
using namespace Qt::Literals::StringLiterals;

// The store's receiving road, as the peer supervisor drives it.
class PrivateStoreTestAccess
{
public:
    static QCoro::Task<std::optional<QByteArray>> receive(PrivateStore& store, QByteArray envelope,
                                                          PeerSender sender)
    {
        return store.receive(std::move(envelope), std::move(sender));
    }
};

namespace {

const QString senderCode = u"100000002"_s;

PrivateMail unread(PrivateMail mail)
{
    mail.isUnread = true;
    return mail;
}

// The inbox of these tests: two unread messages, one read, and a pending friend request.
PrivateState mailboxState()
{
    PrivateState state = enrolledState();
    state.inbox = {
        unread(receivedMail(u"Birinci"_s, u"gövde bir"_s)), receivedRequest(PrivateRequestStatus::pending),
        unread(receivedMail(u"İkinci"_s, u"gövde iki"_s)), receivedMail(u"Okunmuş"_s, u"gövde üç"_s)};
    state.inbox[0].senderCode = senderCode;
    return state;
}

// Another device that writes to `to` over its own proven connection.
struct Sender
{
    PrivateState state = PrivateState::create();

    bool write(PrivateStore& store, const PrivateState& to, const QString& subject, const QString& body,
               PrivateMessageKind kind = PrivateMessageKind::message) const
    {
        PrivatePayload payload;
        payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        payload.kind = kind;
        payload.sender = state.selfPeer();
        payload.subject = subject;
        payload.body = body;
        payload.sentAt = 850'000'000;
        const QByteArray envelope = PrivateCrypto::seal(payload, state.identity, to.selfPeer().encryptionKey);
        return waitTask(
                   PrivateStoreTestAccess::receive(store, envelope, PeerSender{senderCode, state.selfPeer()}))
            .has_value();
    }
};

QList<bool> unreadRows(const MailListModel* model)
{
    QList<bool> rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row).data(MailListModel::UnreadRole).toBool();
    return rows;
}

void clickRow(QListView* view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    QApplication::processEvents();
}

// A new store and window over the same data directory, as after quitting and starting again.
void restart(OpenWindow& open)
{
    open.window.reset();
    open.store.reset();
    PrivateStore::Options options;
    options.vaultDirectory = open.directory.path();
    options.configuration = builtIns(true);
    open.store = std::make_unique<PrivateStore>(std::move(options));
    open.window = std::make_unique<PrivateWindow>(open.store.get());
    open.window->show();
    waitFor([&] { return open.store->code().has_value(); });
    QApplication::processEvents();
}

// Takes the focus away from the window, as another application would.
struct Elsewhere
{
    QWidget widget;
    bool take(QWidget* window)
    {
        widget.resize(200, 100);
        widget.show();
        widget.activateWindow();
        return waitFor([&] { return !window->isActiveWindow(); });
    }
};

} // namespace

class TestWindowMail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().remove(PrivateWindow::notificationsKey()); }

    void unreadCountBadgeTitleAndBoldRows()
    {
        auto open = openWindow(VaultContent::document, mailboxState());
        QCOMPARE(open->store->unreadCount(), 2);
        QCOMPARE(open->window->windowTitle(), u"Quorvel (2)"_s);
        QCOMPARE(open->view()->sidebar()->item(MailSection::inbox)->badgeText(), u"2"_s);
        // The request keeps its own count.
        QCOMPARE(open->view()->sidebar()->item(MailSection::requests)->badgeText(), u"1"_s);
        QCOMPARE(unreadRows(open->view()->listing()->mailModel()), (QList<bool>{true, true, false}));
    }

    // Selected for a moment, a message turns read; the mark outlives a restart, and the menu turns it
    // unread again, which also outlives a restart.
    void lookingMarksReadAndTheMenuUnread()
    {
        auto open = openWindow(VaultContent::document, mailboxState());
        QListView* list = open->view()->listing()->mailView();
        clickRow(list, 1);
        QVERIFY(open->view()->listing()->mailModel()->index(1).data(MailListModel::UnreadRole).toBool());
        QVERIFY(waitFor([&] { return open->store->unreadCount() == 1; }));
        QCOMPARE(open->window->windowTitle(), u"Quorvel (1)"_s);
        QCOMPARE(unreadRows(open->view()->listing()->mailModel()), (QList<bool>{true, false, false}));
        // The list was changed in place: the selection is still there.
        QCOMPARE(open->view()->page()->selectedMailID(), std::optional(open->store->inbox()[2].id));

        restart(*open);
        QCOMPARE(open->store->unreadCount(), 1);
        QCOMPARE(open->view()->sidebar()->item(MailSection::inbox)->badgeText(), u"1"_s);
        QCOMPARE(unreadRows(open->view()->listing()->mailModel()), (QList<bool>{true, false, false}));

        open->view()->page()->setSelectedMailID(open->store->inbox()[3].id); // "Okunmuş"
        QAction* mark = open->window->markUnreadAction();
        QVERIFY(mark->isEnabled());
        QCOMPARE(mark->text(), u"Okunmadı olarak işaretle"_s);
        QVERIFY(open->window->menuBar()->findChild<QMenu*>(u"message-menu"_s)->actions().contains(mark));
        mark->trigger();
        QVERIFY(waitFor([&] { return open->store->unreadCount() == 2; }));
        QCOMPARE(mark->text(), u"Okundu olarak işaretle"_s);
        restart(*open);
        QCOMPARE(open->store->unreadCount(), 2);
        QCOMPARE(open->window->windowTitle(), u"Quorvel (2)"_s);
    }

    // Space or Return on the selected row marks it read at once. The mark is made unread with the
    // selection unchanged first, so no selection timer is running that could do it instead.
    void keyOnTheRowMarksRead_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
    }
    void keyOnTheRowMarksRead()
    {
        QFETCH(int, key);
        auto open = openWindow(VaultContent::document, mailboxState());
        QListView* list = open->view()->listing()->mailView();
        clickRow(list, 0);
        QVERIFY(waitFor([&] { return open->store->unreadCount() == 1; }));
        open->window->markUnreadAction()->trigger();
        QVERIFY(waitFor([&] { return open->store->unreadCount() == 2; }));
        list->setFocus();
        pressKey(list, Qt::Key(key));
        QVERIFY(waitFor([&] { return open->store->unreadCount() == 1; }));
        QVERIFY(!open->store->inbox()[0].isUnread);
    }

    void sentMailHasNoReadMark()
    {
        PrivateState state = mailboxState();
        state.sent = {sentMail(u"Giden"_s, u"x"_s, true)};
        auto open = openWindow(VaultContent::document, state);
        open->view()->selectSection(MailSection::sent);
        open->view()->page()->setSelectedMailID(state.sent[0].id);
        QVERIFY(!open->window->markUnreadAction()->isEnabled());
        QVERIFY(!open->window->replyAction()->isEnabled());
    }

    // While the user is elsewhere, a new message raises a notification with the sender's code and the
    // subject as plain text; its click brings the window up on that mail.
    void notificationIsRaisedAndItsClickOpensTheMail()
    {
        NotificationServer server;
        QVERIFY(server.isRegistered());
        const PrivateState state = mailboxState();
        auto open = openWindow(VaultContent::document, state);
        Elsewhere elsewhere;
        QVERIFY(elsewhere.take(open->window.get()));
        open->view()->selectSection(MailSection::sent);

        QVERIFY(Sender().write(*open->store, state, u"<b>Acil</b> & önemli"_s, u"gizli gövde"_s));
        QVERIFY(waitFor([&] { return server.shown().size() == 1; }));
        const NotificationServer::Shown shown = server.shown().first();
        QCOMPARE(shown.application, u"Quorvel"_s);
        // Named as the window names the sender: not a contact, so by its keys' short name and its code.
        QVERIFY2(shown.summary.startsWith(u"Kişi "_s) && shown.summary.endsWith(u"100 000 002"_s),
                 qPrintable(shown.summary));
        QCOMPARE(shown.body, u"&lt;b&gt;Acil&lt;/b&gt; &amp; önemli"_s);
        QVERIFY(shown.actions.contains(u"default"_s));
        QCOMPARE(shown.hints.value(u"desktop-entry"_s).toString(), u"private-mail"_s);
        QCOMPARE(open->store->unreadCount(), 3);

        server.click(shown.id);
        const QUuid id = open->store->inbox().first().id;
        QVERIFY(waitFor([&] { return open->view()->page()->selectedMailID() == id; }));
        QCOMPARE(open->view()->page()->section(), MailSection::inbox);
        QCOMPARE(open->view()->inspector()->mailDetail()->mail()->id, id);
        QVERIFY(open->window->isVisible());
        // Seen now: it turns read like any selected message.
        QVERIFY(waitFor([&] { return open->store->unreadCount() == 2; }));
    }

    void friendRequestIsNotifiedAndOpensInItsSection()
    {
        NotificationServer server;
        QVERIFY(server.isRegistered());
        const PrivateState state = mailboxState();
        auto open = openWindow(VaultContent::document, state);
        Elsewhere elsewhere;
        QVERIFY(elsewhere.take(open->window.get()));
        QVERIFY(Sender().write(*open->store, state, QString(), u"not"_s, PrivateMessageKind::friendRequest));
        QVERIFY(waitFor([&] { return server.shown().size() == 1; }));
        QVERIFY2(server.shown().first().summary.startsWith(u"Yeni arkadaşlık isteği: "_s),
                 qPrintable(server.shown().first().summary));
        server.click(server.shown().first().id);
        QVERIFY(waitFor([&] { return open->view()->page()->section() == MailSection::requests; }));
        QCOMPARE(open->view()->page()->selectedMailID(), std::optional(open->store->inbox().first().id));
    }

    // Nothing is raised while the user looks at the window, nor when the setting is off; the setting
    // is kept for the next start.
    void noNotificationWhenActiveOrSwitchedOff()
    {
        NotificationServer server;
        QVERIFY(server.isRegistered());
        const PrivateState state = mailboxState();
        auto open = openWindow(VaultContent::document, state);
        const Sender sender;
        open->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(open->window.get()));
        QVERIFY(sender.write(*open->store, state, u"görülüyor"_s, {}));

        Elsewhere elsewhere;
        QVERIFY(elsewhere.take(open->window.get()));
        QAction* setting = open->window->notificationsAction();
        QVERIFY(setting->isCheckable() && setting->isChecked());
        QCOMPARE(setting->text(), u"Bildirimleri göster"_s);
        setting->trigger();
        QVERIFY(!setting->isChecked());
        QVERIFY(sender.write(*open->store, state, u"kapalı"_s, {}));

        restart(*open);
        QVERIFY(!open->window->notificationsAction()->isChecked());
        QVERIFY(elsewhere.take(open->window.get()));
        QVERIFY(sender.write(*open->store, state, u"yine kapalı"_s, {}));

        // A round trip on the bus: anything sent before this has arrived.
        open->window->notificationsAction()->trigger();
        QVERIFY(sender.write(*open->store, state, u"açık"_s, {}));
        QVERIFY(waitFor([&] { return server.shown().size() == 1; }));
        QCOMPARE(server.shown().first().body, u"açık"_s);
        QVERIFY(QSettings().value(PrivateWindow::notificationsKey()).toBool());
    }

    // "Yanıtla" in the detail, and the shortcut, open compose to the sender's code with "Ynt: ".
    void replyFillsCompose()
    {
        const PrivateState state = mailboxState();
        auto open = openWindow(VaultContent::document, state);
        open->view()->page()->setSelectedMailID(state.inbox[0].id);
        MailDetail* detail = open->view()->inspector()->mailDetail();
        QVERIFY(detail->replyButton()->isVisible());
        QCOMPARE(detail->replyButton()->text(), u"Yanıtla"_s);
        QTest::mouseClick(detail->replyButton(), Qt::LeftButton);
        auto* compose = qobject_cast<ComposePrivateMail*>(open->view()->sheetWidget());
        QVERIFY(compose);
        QCOMPARE(compose->codeField()->text(), senderCode);
        QCOMPARE(compose->subjectField()->text(), u"Ynt: Birinci"_s);
        QVERIFY(compose->sendButton()->isEnabled());
        compose->cancel();
        QVERIFY(waitFor([&] { return !open->view()->page()->sheet(); }));

        // The shortcut, on a reply to a reply: the prefix is not doubled.
        PrivateState again = state;
        again.inbox[0].subject = u"Ynt: Birinci"_s;
        auto second = openWindow(VaultContent::document, again);
        second->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second->window.get()));
        second->view()->page()->setSelectedMailID(again.inbox[0].id);
        QVERIFY(second->window->replyAction()->isEnabled());
        QTest::keyClick(second->window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(waitFor([&] { return second->view()->sheetWidget() != nullptr; }));
        compose = qobject_cast<ComposePrivateMail*>(second->view()->sheetWidget());
        QVERIFY(compose);
        QCOMPARE(compose->subjectField()->text(), u"Ynt: Birinci"_s);
        QCOMPARE(compose->codeField()->text(), senderCode);
    }

    // A message whose sender's code is not known (filed before codes were kept, from keys known under
    // no code) offers no reply.
    void noReplyWithoutTheSendersCode()
    {
        const PrivateState state = mailboxState();
        auto open = openWindow(VaultContent::document, state);
        open->view()->page()->setSelectedMailID(state.inbox[2].id);
        QCOMPARE(open->view()->inspector()->mailDetail()->mail()->id, state.inbox[2].id);
        QVERIFY(!open->view()->inspector()->mailDetail()->replyButton()->isVisible());
        QVERIFY(!open->window->replyAction()->isEnabled());
        open->window->replyAction()->trigger();
        QVERIFY(!open->view()->page()->sheet());
    }
};

QTEST_MAIN(TestWindowMail)
#include "tst_window_mail.moc"
