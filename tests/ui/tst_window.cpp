// The window over a real store: the enrolment screen, the shell (menu, actions, banner, sidebar)
// and the lists with their detail panes.
#include "WindowFixture.h"
#include "support/TaskWait.h"

#include "storage/PrivateVault.h"

#include "ui/Accessibility.h"
#include "ui/CodeBox.h"
#include "ui/ContactDetail.h"
#include "ui/ContactListModel.h"
#include "ui/DetailColumn.h"
#include "ui/ElidedLabel.h"
#include "ui/EnrolmentScreen.h"
#include "ui/ListColumn.h"
#include "ui/MailDetail.h"
#include "ui/MailListModel.h"
#include "ui/MailToolbar.h"
#include "ui/NavigationItem.h"
#include "ui/NoticeBanner.h"
#include "ui/PrivateViewState.h"
#include "ui/RenameSheet.h"
#include "ui/Sidebar.h"
#include "ui/ViewPieces.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace test;

using namespace Qt::Literals::StringLiterals;

namespace {

// The notice the store raises when a typed fingerprint does not match the contact's.
const QString fingerprintMismatch = QStringLiteral("Parmak izi eşleşmedi.");

// Clicks a row the way a user would. Scrolling first keeps `visualRect` inside the viewport.
// Processing events afterwards lets the selection handlers run before the caller checks the page.
void clickRow(QListView* view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    QApplication::processEvents();
}

// Reads `IdRole` from the first selected index, so it suits mail lists only. It gives no value
// when nothing is selected.
std::optional<QUuid> selectedRowID(QListView* view)
{
    const QModelIndexList rows = view->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().data(MailListModel::IdRole).toUuid();
}

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Asks `widget` for its tooltip as a hovering mouse would, and returns what the tooltip shows: the
// accessible name of a label is its text as drawn, with any markup already applied.
QString shownToolTip(QWidget* widget)
{
    // A hover-style help event at the widget's centre makes it show its tooltip. The tooltip
    // appears as a top-level QTipLabel window, and its accessible name is what was drawn. Hiding
    // it afterwards leaves nothing for the next call to find. When no tooltip opens, the result is
    // empty.
    const QPoint centre = widget->rect().center();
    QHelpEvent event(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
    QString shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            shown = accessible(top)->text(QAccessible::Name);
    }
    QToolTip::hideText();
    return shown;
}

// The first label under `root` that Qt could take markup from, or "" when every label shows plain text.
QString labelReadingMarkup(QWidget* root)
{
    // Any text format other than plain counts, automatic included, because Qt may then take the
    // text as markup. The class, object name and text returned let a failing comparison name the
    // label.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText)
            return QString::fromLatin1(label->metaObject()->className()) + QLatin1Char(' ') +
                   label->objectName() + QLatin1Char(' ') + label->text();
    }
    return {};
}

} // namespace

// Outbox entries are found undeliverable only by a delivery attempt, which needs a peer network;
// these window tests have none, so the store is told directly.
class PrivateStoreTestAccess
{
public:
    // Forwards a reason straight to the store, so the tests can watch the list and detail react to
    // an undeliverable mail without a delivery attempt.
    static void markUndeliverable(PrivateStore& store, const QUuid& id, Undeliverable reason)
    {
        store.setUndeliverable(id, reason);
    }
};

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the window's fixed identity: title, object name, default size of 1140 by 740, a
    // minimum of at least 800 by 540, and a fixed light window colour.
    void windowIdentity()
    {
        auto open = openWindow(VaultContent::none);
        QCOMPARE(open->window->windowTitle(), QStringLiteral("Quorvel"));
        QCOMPARE(open->window->objectName(), QStringLiteral("private-mail"));
        QCOMPARE(open->window->size(), QSize(1140, 740));
        QVERIFY(open->view()->minimumWidth() >= 800 && open->view()->minimumHeight() >= 540);
        // The light palette, whatever the desktop says.
        QCOMPARE(open->view()->palette().color(QPalette::Window), QColor(0xFA, 0xFC, 0xFF));
    }

    // Enrolment screen.

    void enrolmentButtonCountsUserPerceivedCharacters_data()
    {
        // The button is enabled when the typed code, after group separators are removed, is
        // exactly twelve user-perceived characters. For example, " 123456789012" keeps its leading
        // space and counts 13. "12345678901 " counts 12. "1234 5678 9012 " keeps every separator
        // and counts 15. Twelve "e" plus acute pairs are 24 code units but 12 characters.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("eleven digits") << u"12345678901"_s << false;
        QTest::newRow("twelve digits") << u"123456789012"_s << true;
        QTest::newRow("thirteen digits") << u"1234567890123"_s << false;
        QTest::newRow("twelve digits with a space before") << u" 123456789012"_s << false;
        QTest::newRow("twelve digits with a space after") << u"123456789012 "_s << false;
        QTest::newRow("eleven digits and a space") << u"12345678901 "_s << true;
        QTest::newRow("twelve digits in groups of four") << u"1234 5678 9012"_s << true;
        QTest::newRow("twelve digits in groups with hyphens") << u"1234-5678-9012"_s << true;
        QTest::newRow("twelve digits in groups of three") << u"123 456 789 012"_s << true;
        QTest::newRow("groups with a space after") << u"1234 5678 9012 "_s << false;
        QTest::newRow("groups of eleven digits") << u"1234 5678 901"_s << false;
        QTest::newRow("twelve digits of another script") << QStringLiteral("١٢٣٤٥٦٧٨٩٠١٢") << true;
        QTest::newRow("twelve accented letters")
            << QStringLiteral(
                   "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301")
            << true;
    }
    void enrolmentButtonCountsUserPerceivedCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        auto open = openWindow(VaultContent::none);
        EnrolmentScreen* screen = open->view()->enrolment();
        QVERIFY(screen->isVisible());
        // The store receives the text exactly as typed, separators and spaces included, and the
        // field stays masked.
        typeText(screen->codeField(), typed);
        QCOMPARE(open->store->activationInput(), typed);
        QCOMPARE(screen->activateButton()->isEnabled(), enabled);
        QCOMPARE(screen->codeField()->echoMode(), QLineEdit::Password);
    }

    void enrolmentAsksForEndpointOnlyWithoutBuiltIns_data()
    {
        QTest::addColumn<bool>("builtIns");
        QTest::newRow("built-in settings present") << true;
        QTest::newRow("built-in settings missing") << false;
    }
    void enrolmentAsksForEndpointOnlyWithoutBuiltIns()
    {
        QFETCH(bool, builtIns);
        // A document left by an interrupted enrolment: its typed settings come back into the fields.
        PrivateState state = PrivateState::create();
        // A saved enrolment that had reached the settings step: the document carries a typed
        // endpoint and issuer key.
        state.activationEndpoint = QStringLiteral("https://issuer.example/activate");
        state.issuerKey = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
        auto open = openWindow(VaultContent::document, state, test::builtIns(builtIns));
        // The store reads the document asynchronously, so the test waits until the saved endpoint
        // has arrived before looking at the fields.
        QVERIFY(waitFor([&] { return open->store->activationEndpoint() == *state.activationEndpoint; }));
        EnrolmentScreen* screen = open->view()->enrolment();
        // The endpoint and key fields appear only when there are no built-in settings. The code
        // field is always shown.
        QCOMPARE(screen->endpointField()->isVisible(), !builtIns);
        QCOMPARE(screen->issuerKeyField()->isVisible(), !builtIns);
        QVERIFY(screen->codeField()->isVisible());
        if (!builtIns) {
            QCOMPARE(screen->endpointField()->text(), *state.activationEndpoint);
            QCOMPARE(screen->issuerKeyField()->text(), *state.issuerKey);
            // Typing goes to the end of the restored text, and the store follows each edit, so the
            // saved endpoint now ends in "x".
            typeText(screen->endpointField(), QStringLiteral("x"));
            QCOMPARE(open->store->activationEndpoint(), *state.activationEndpoint + QLatin1Char('x'));
        }
    }

    void enrolmentShowsBusyFaceThenTheFailure()
    {
        // The built-in endpoint is a closed local port: the exchange fails at once.
        auto open = openWindow(VaultContent::none);
        EnrolmentScreen* screen = open->view()->enrolment();
        typeText(screen->codeField(), QStringLiteral("123456789012"));
        QVERIFY(screen->activateButton()->isEnabled());
        // Return in the code field submits, just like clicking the button.
        pressKey(screen->codeField(), Qt::Key_Return);
        // The store is busy as soon as the code is submitted. If it is not, the failure message
        // shows any notice it raised.
        QVERIFY2(open->store->isBusy(), qPrintable(open->store->notice().value_or(QString())));
        // While busy, the button shows a progress name and is disabled, and the field is emptied.
        QCOMPARE(screen->activateButton()->accessibleName(), QStringLiteral("Etkinleştiriliyor…"));
        QVERIFY(!screen->activateButton()->isEnabled());
        QVERIFY(screen->codeField()->text().isEmpty());
        // Allows up to 30 seconds for the failed exchange to finish.
        QVERIFY(waitFor([&] { return !open->store->isBusy(); }, 30000));
        QCOMPARE(screen->activateButton()->accessibleName(), QStringLiteral("Etkinleştir"));
        // The code stays in the masked field for the next attempt.
        QCOMPARE(screen->codeField()->text(), QStringLiteral("123456789012"));
        QVERIFY(screen->activateButton()->isEnabled());
        QVERIFY(open->store->notice());
        // Enrolment failures appear in the screen's own red line, not in the banner.
        QCOMPARE(screen->errorLine()->message(), *open->store->notice());
        QVERIFY(screen->errorLine()->isVisible());
        QVERIFY(!open->view()->banner()->isVisible());
    }

    // "12345678901 " counts twelve characters, so the button is enabled. The store then refuses
    // the code itself, shows the reason on the screen, and never becomes busy.
    void enrolmentRefusalShownAsRedLine()
    {
        auto open = openWindow(VaultContent::none);
        EnrolmentScreen* screen = open->view()->enrolment();
        typeText(screen->codeField(), QStringLiteral("12345678901 "));
        QTest::mouseClick(screen->activateButton(), Qt::LeftButton);
        QCOMPARE(screen->errorLine()->message(), QStringLiteral("12 haneli hesap açma kodunu gir."));
        QVERIFY(!open->store->isBusy());
    }

    // A vault that cannot be read raises its notice at load. The notice is shown on the enrolment
    // screen before anything is typed, and the banner stays hidden.
    void vaultFailureShownBeforeTyping()
    {
        auto open = openWindow(VaultContent::garbage);
        EnrolmentScreen* screen = open->view()->enrolment();
        QVERIFY(screen->isVisible());
        QVERIFY(open->store->notice());
        QCOMPARE(screen->errorLine()->message(), *open->store->notice());
        QVERIFY(screen->errorLine()->isVisible());
        QVERIFY(!open->view()->banner()->isVisible());
    }

    // The shell.

    void commandsNeedACode()
    {
        auto open = openWindow(VaultContent::none);
        QMenu* menu = open->window->menuBar()->findChild<QMenu*>(QStringLiteral("mail-menu"));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Posta"));
        QCOMPARE(menu->actions().size(), 1);
        QAction* sync = menu->actions().first();
        QCOMPARE(sync->text(), QStringLiteral("Eşlerle eşitle"));
        QCOMPARE(sync->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QVERIFY(!sync->isEnabled());
        QVERIFY(!open->view()->composeAction()->isEnabled());

        auto enrolled = openWindow(VaultContent::document, enrolledState());
        QVERIFY(enrolled->view()->mailbox()->isVisible());
        QVERIFY(enrolled->view()->refreshAction()->isEnabled());
        // The menu item and the toolbar button are one action.
        QCOMPARE(enrolled->view()->toolbar()->refreshButton()->defaultAction(),
                 enrolled->view()->refreshAction());
    }

    void shortcutsReachTheirOneAction()
    {
        auto open = openWindow(VaultContent::document, enrolledState());
        // Shortcuts reach only an active window, so the test waits for activation before sending
        // keys.
        QVERIFY(QTest::qWaitForWindowActive(open->window.get()));
        QSignalSpy refreshed(open->view()->refreshAction(), &QAction::triggered);
        QTest::keyClick(open->window.get(), Qt::Key_R, Qt::ControlModifier);
        // Ctrl+R fires the one refresh action exactly once, whatever other widgets show it.
        QCOMPARE(refreshed.size(), 1);
        // Ctrl+N opens the compose sheet with no contact and no friend-request flag, hence the id
        // "compose".
        QTest::keyClick(open->window.get(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(open->view()->page()->sheet());
        QCOMPARE(open->view()->page()->sheet()->id(), QStringLiteral("compose"));
    }

    // The banner shows only while the store holds a notice and no sheet is open. It sits 20 pixels
    // in from the view's bottom-right corner and is at most 390 pixels wide.
    void bannerNeedsCodeNoticeAndNoSheet()
    {
        PrivateState state = enrolledState();
        state.contacts = {contact('c', false)};
        auto open = openWindow(VaultContent::document, state);
        NoticeBanner* banner = open->view()->banner();
        QVERIFY(!banner->isVisible());

        // Verifying with a wrong fingerprint fails, which raises the mismatch notice.
        QVERIFY(!test::waitTask(open->store->verify(state.contacts.first(), QStringLiteral("yanlış"))));
        QCOMPARE(*open->store->notice(), fingerprintMismatch);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), fingerprintMismatch);
        const QRect area = open->view()->rect();
        // Both edges are compared in the view's coordinates: right and bottom each 20 pixels in
        // from the view's own edges.
        QCOMPARE(banner->geometry().right(), area.right() - 20);
        QCOMPARE(banner->geometry().bottom(), area.bottom() - 20);
        QVERIFY(banner->width() <= 390);

        // Opening a sheet clears the notice; one raised meanwhile stays in the sheet.
        open->view()->openCompose();
        QVERIFY(!open->store->notice());
        QVERIFY(!banner->isVisible());
        QVERIFY(!test::waitTask(open->store->verify(state.contacts.first(), QStringLiteral("yanlış"))));
        QVERIFY(!banner->isVisible());
        QVERIFY(open->view()->sheetWidget());
        open->view()->sheetWidget()->close();
        // The sheet closes asynchronously, and only once it is gone does the held notice reach the
        // banner.
        QVERIFY(waitFor([&] { return !open->view()->page()->sheet(); }));
        QVERIFY(banner->isVisible());

        QCOMPARE(banner->closeButton()->accessibleName(), QStringLiteral("Bildirimi kapat"));
        // Closing the banner clears the notice in the store, not just the widget.
        QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
        QVERIFY(!open->store->notice());
        QVERIFY(!banner->isVisible());
    }

    // The badge counts received requests that are still pending. Here that is 2: the accepted
    // request, the plain mail and the sent request are not counted. Answering each pending request
    // lowers the count, and at zero the badge is empty rather than "0".
    void requestBadgeCountsPendingReceivedRequests()
    {
        PrivateState state = enrolledState();
        const PrivateMail first = receivedRequest(PrivateRequestStatus::pending);
        const PrivateMail second = receivedRequest(PrivateRequestStatus::pending);
        state.inbox = {first, receivedRequest(PrivateRequestStatus::accepted), second,
                       receivedMail(QStringLiteral("Merhaba"), {})};
        state.sent = {sentRequest(false)};
        auto open = openWindow(VaultContent::document, state);
        NavigationItem* requests = open->view()->sidebar()->item(MailSection::requests);
        QCOMPARE(requests->badgeText(), QStringLiteral("2"));
        open->store->decline(first);
        // Answers are processed asynchronously, so the badge is polled.
        QVERIFY(waitFor([&] { return requests->badgeText() == QStringLiteral("1"); }));
        open->store->accept(second);
        QVERIFY(waitFor([&] { return requests->badgeText().isEmpty(); }));
        // With nothing pending, assistive technology hears no badge description either.
        QVERIFY(requests->accessibleDescription().isEmpty());
    }

    void sectionClickClearsBothSelections()
    {
        PrivateState state = enrolledState();
        state.inbox = {receivedMail(QStringLiteral("Konu"), QStringLiteral("Metin"))};
        state.contacts = {contact('c', false)};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        clickRow(view->listing()->mailView(), 0);
        QCOMPARE(view->page()->selectedMailID(), state.inbox.first().id);
        QCOMPARE(view->inspector()->currentWidget(), view->inspector()->mailDetail());
        // Sets a contact selection directly, so both a mail and a contact are selected at once
        // before the section click.
        view->page()->setSelectedContactID(state.contacts.first().id());

        // The section that is already selected.
        QTest::mouseClick(view->sidebar()->item(MailSection::inbox), Qt::LeftButton);
        QVERIFY(!view->page()->selectedMailID());
        QVERIFY(!view->page()->selectedContactID());
        QCOMPARE(view->inspector()->placeholderText(), QStringLiteral("Bir ileti seç"));

        QTest::mouseClick(view->sidebar()->item(MailSection::contacts), Qt::LeftButton);
        clickRow(view->listing()->contactView(), 0);
        QCOMPARE(view->inspector()->currentWidget(), view->inspector()->contactDetail());
        // Going to another section and back also clears the contact selection, so the contacts
        // placeholder shows.
        QTest::mouseClick(view->sidebar()->item(MailSection::inbox), Qt::LeftButton);
        QTest::mouseClick(view->sidebar()->item(MailSection::contacts), Qt::LeftButton);
        QCOMPARE(view->inspector()->placeholderText(), QStringLiteral("Bir arkadaş seç"));
        QCOMPARE(view->toolbar()->title()->text(), QStringLiteral("Arkadaşlar"));
    }

    // Each section has its own empty-list sentence. The data rows pair each section with the
    // sentence it must show.
    void emptySectionsSayWhatIsMissing_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("line");
        QTest::newRow("inbox") << int(MailSection::inbox) << QStringLiteral("Gelen kutusu boş.");
        QTest::newRow("sent") << int(MailSection::sent) << QStringLiteral("Henüz bir ileti göndermedin.");
        QTest::newRow("requests") << int(MailSection::requests)
                                  << QStringLiteral("Yanıt bekleyen istek yok.");
        QTest::newRow("contacts") << int(MailSection::contacts) << QStringLiteral("Henüz arkadaş eklenmedi.");
    }
    void emptySectionsSayWhatIsMissing()
    {
        QFETCH(int, section);
        QFETCH(QString, line);
        // Only answers and a handled request in the inbox: nothing is listed anywhere.
        PrivateState state = enrolledState();
        // An empty received mail turned into an acceptance. The inbox leaves answers out, just as
        // the requests section leaves out the declined request.
        PrivateMail acceptance = receivedMail({}, {});
        acceptance.kind = PrivateMessageKind::friendAccept;
        state.inbox = {acceptance, receivedRequest(PrivateRequestStatus::declined)};
        auto open = openWindow(VaultContent::document, state);
        open->view()->selectSection(MailSection(section));
        QCOMPARE(open->view()->listing()->emptyText(), line);
    }

    // Sent rows end their accessible text with the delivery state. The detail shows a different
    // set of lines for a delivered mail, a queued mail and an outgoing request.
    void sentRowsAndDetailTellTheDelivery()
    {
        PrivateState state = enrolledState();
        const PrivateMail delivered = sentMail(QStringLiteral("Teslim"), QStringLiteral("Metin"), true);
        const PrivateMail waiting = sentMail(QStringLiteral("Bekleyen"), {}, false, false);
        const PrivateMail request = sentRequest(false);
        // Rows follow the stored order: the request at 0, the waiting mail at 1, the delivered
        // mail at 2.
        state.sent = {request, waiting, delivered};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        QTest::mouseClick(view->sidebar()->item(MailSection::sent), Qt::LeftButton);
        QListView* list = view->listing()->mailView();
        QCOMPARE(list->model()->rowCount(), 3);
        QVERIFY(list->model()
                    ->index(2, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral("Teslim edildi")));
        QVERIFY(list->model()
                    ->index(1, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral("Bekliyor")));
        MailDetail* detail = view->inspector()->mailDetail();

        clickRow(list, 2);
        QCOMPARE(detail->title()->text(), QStringLiteral("Teslim"));
        // For an outgoing mail the sender line says "Gönderilen", and the fingerprint box names
        // the recipient.
        QCOMPARE(detail->sender()->text(), QStringLiteral("Gönderilen"));
        QVERIFY(detail->pendingLine()->isHidden());
        QVERIFY(detail->requestLine()->isHidden());
        QVERIFY(!detail->fingerprintBox()->isHidden());
        QCOMPARE(detail->fingerprintBox()->title(), QStringLiteral("Alıcının parmak izi"));

        // Queued by mail code: no keys known yet, so no fingerprint box.
        clickRow(list, 1);
        QVERIFY(!detail->pendingLine()->isHidden());
        QVERIFY(detail->fingerprintBox()->isHidden());
        // The waiting mail was stored with an empty body, and its body label is hidden.
        QVERIFY(detail->body()->isHidden());

        clickRow(list, 0);
        QCOMPARE(detail->title()->text(), QStringLiteral("Arkadaşlık isteği"));
        QCOMPARE(detail->requestLine()->text(), QStringLiteral("Arkadaşlık isteğine yanıt bekleniyor"));
        QVERIFY(!detail->requestLine()->isHidden());
        QCOMPARE(detail->pendingLine()->text(),
                 QStringLiteral("İleti, alıcı çevrimiçi olduğunda gönderilir."));
        QVERIFY(!detail->pendingLine()->isHidden());
        // Accept and decline buttons sit in one container, which stays hidden for a request the
        // user sent.
        QVERIFY(detail->acceptButton()->parentWidget()->isHidden());
    }

    // An incoming mail with no subject: the title is "(Konu yok)", the sender is "Kişi " and the
    // first nine fingerprint characters, and the fingerprint box shows the sender's full
    // fingerprint. The title is exposed to assistive technology as a heading.
    void receivedMailDetail()
    {
        PrivateState state = enrolledState();
        const PrivateMail mail = receivedMail(QString(), QStringLiteral("Gövde"));
        state.inbox = {mail};
        auto open = openWindow(VaultContent::document, state);
        clickRow(open->view()->listing()->mailView(), 0);
        MailDetail* detail = open->view()->inspector()->mailDetail();
        QCOMPARE(detail->title()->text(), QStringLiteral("(Konu yok)"));
        QCOMPARE(detail->sender()->text(), QStringLiteral("Kişi ") + fingerprint(*mail.peer).left(9));
        QCOMPARE(detail->fingerprintBox()->title(), QStringLiteral("Gönderenin parmak izi"));
        QCOMPARE(detail->fingerprintBox()->fingerprint(), fingerprint(*mail.peer));
        QVERIFY(detail->pendingLine()->isHidden());
        QVERIFY(detail->requestLine()->isHidden());
        QCOMPARE(accessible(detail->title())->role(), QAccessible::Heading);
    }

    // The row names are the labels of the two buttons.
    void answeringARequestFromTheDetail_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("Kabul et") << true;
        QTest::newRow("Reddet") << false;
    }
    void answeringARequestFromTheDetail()
    {
        QFETCH(bool, accept);
        PrivateState state = enrolledState();
        const PrivateMail request =
            receivedRequest(PrivateRequestStatus::pending, QStringLiteral("Tanışalım"));
        state.inbox = {request};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        QTest::mouseClick(view->sidebar()->item(MailSection::requests), Qt::LeftButton);
        clickRow(view->listing()->mailView(), 0);
        MailDetail* detail = view->inspector()->mailDetail();
        QVERIFY(detail->acceptButton()->isVisible());
        QVERIFY(detail->declineButton()->isVisible());
        QTest::mouseClick(accept ? detail->acceptButton() : detail->declineButton(), Qt::LeftButton);
        // Once answered, the request is no longer pending, so the requests list empties. The store
        // answers asynchronously, so the row count is polled.
        QVERIFY(waitFor([&] { return view->listing()->mailModel()->rowCount() == 0; }));
        // The page still holds the answered request; the detail shows the placeholder.
        QCOMPARE(view->page()->selectedMailID(), request.id);
        QCOMPARE(view->inspector()->placeholderText(), QStringLiteral("Bir ileti seç"));
        QCOMPARE(view->listing()->emptyText(), QStringLiteral("Yanıt bekleyen istek yok."));
        // Accepting adds the sender as one contact; declining adds none.
        QCOMPARE(open->store->contacts().size(), accept ? 1 : 0);
    }

    void contactDetailButtons_data()
    {
        QTest::addColumn<bool>("verified");
        QTest::newRow("verified: one button") << true;
        QTest::newRow("not verified: two buttons") << false;
    }
    // The verify button shows only for a contact that is not verified, and the status line changes
    // with it. "Write" opens a compose sheet for that contact, not a friend request.
    void contactDetailButtons()
    {
        QFETCH(bool, verified);
        PrivateState state = enrolledState();
        state.contacts = {contact('v', verified)};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        QTest::mouseClick(view->sidebar()->item(MailSection::contacts), Qt::LeftButton);
        clickRow(view->listing()->contactView(), 0);
        ContactDetail* detail = view->inspector()->contactDetail();
        QCOMPARE(view->inspector()->currentWidget(), detail);
        QVERIFY(detail->writeButton()->isVisible());
        QCOMPARE(detail->verifyButton()->isVisible(), !verified);
        QCOMPARE(detail->status()->text(), verified
                                               ? QStringLiteral("Parmak izi doğrulandı.")
                                               : QStringLiteral("Parmak izini arkadaşınla karşılaştır."));
        QCOMPARE(detail->fingerprintBox()->title(), QStringLiteral("Arkadaşın parmak izi"));
        QTest::mouseClick(detail->writeButton(), Qt::LeftButton);
        QVERIFY(view->page()->sheet());
        QCOMPARE(view->page()->sheet()->contact, state.contacts.first());
        QVERIFY(!view->page()->sheet()->friendRequest);
    }

    // The inbox lists only messages, so it shows "Üstte" at row 0 and "Kalır" at row 1. The
    // request is not listed, but answering it makes the store publish a new inbox. The selection
    // must stay on the same mail by id, not by row.
    void selectionFollowsItsMailAcrossRefreshes()
    {
        PrivateState state = enrolledState();
        const PrivateMail request = receivedRequest(PrivateRequestStatus::pending);
        const PrivateMail message = receivedMail(QStringLiteral("Kalır"), {});
        state.inbox = {request, receivedMail(QStringLiteral("Üstte"), {}), message};
        auto open = openWindow(VaultContent::document, state);
        QListView* list = open->view()->listing()->mailView();
        clickRow(list, 1);
        QCOMPARE(selectedRowID(list), message.id);
        // Assistive technology hears which row is the selected one.
        QAccessibleTableInterface* table = accessible(list)->tableInterface();
        QVERIFY(table);
        QVERIFY(table->cellAt(1, 0)->state().selected);
        QVERIFY(!table->cellAt(0, 0)->state().selected);
        QVERIFY(table->cellAt(1, 0)->text(QAccessible::Name).startsWith(QStringLiteral("Kalır")));
        // The store republishes its inbox; the same mail stays selected and shown.
        open->store->accept(request);
        // Waits until the republished inbox shows the request as accepted, so the check below runs
        // after the refresh.
        QVERIFY(waitFor(
            [&] { return open->store->inbox().first().requestStatus == PrivateRequestStatus::accepted; }));
        QCOMPARE(selectedRowID(list), message.id);
        QCOMPARE(open->view()->inspector()->mailDetail()->title()->text(), QStringLiteral("Kalır"));
    }

    // Text that came from another device.

    void remoteMarkupShownLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << u"<b>Acil</b> ödeme"_s;
        QTest::newRow("image from the user's disk")
            << u"<img src=\"/usr/share/pixmaps/debian-logo.png\"> resim"_s;
        QTest::newRow("link") << u"<a href=\"https://example.invalid/\">Buraya tıkla</a>"_s;
        QTest::newRow("styled span") << u"<span style=\"font-size:120px; color:red\">DEV</span> yazı"_s;
    }
    void remoteMarkupShownLiterally()
    {
        QFETCH(QString, text);
        PrivateState state = enrolledState();
        state.inbox = {receivedMail(text, text)};
        auto open = openWindow(VaultContent::document, state);
        QListView* list = open->view()->listing()->mailView();
        const QModelIndex row = list->model()->index(0, 0);
        // The row shows the markup characters as stored and has no tooltip.
        QCOMPARE(row.data().toString(), text);
        QVERIFY(row.data(Qt::AccessibleTextRole).toString().startsWith(text));
        QVERIFY(row.data(Qt::ToolTipRole).toString().isEmpty());

        clickRow(list, 0);
        MailDetail* detail = open->view()->inspector()->mailDetail();
        // The cast gives both list elements one type, so the braced list deduces QLabel pointers.
        for (QLabel* label : {static_cast<QLabel*>(detail->title()), detail->body()}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
            // What the user selects is what the label draws: the markup itself, not what it renders.
            label->setSelection(0, int(text.size()));
            QCOMPARE(label->selectedText(), text);
            QVERIFY(label->toolTip().isEmpty());
        }
        // Assistive technology hears the body's raw markup too.
        QCOMPARE(accessible(detail->body())->text(QAccessible::Name), text);
    }

    // The connection status may carry text from elsewhere. The label and its tooltip must both
    // draw it literally, including the image tag, the bold tag and the run of three spaces.
    void toolTipsShowRemoteTextLiterally()
    {
        auto open = openWindow(VaultContent::document, enrolledState());
        MailToolbar* toolbar = open->view()->toolbar();
        // A failure's description reaches the status line and its tooltip.
        const QString status = u"<img src=\"/usr/share/pixmaps/debian-logo.png\"><b>Bağlantı</b>   koptu"_s;
        toolbar->setConnectionStatus(status);
        QCOMPARE(toolbar->status()->text(), status);
        QCOMPARE(shownToolTip(toolbar->status()), status);
        // A plain tooltip is shown as it is.
        toolbar->setConnectionStatus(u"Bağlı"_s);
        QCOMPARE(shownToolTip(toolbar->status()), u"Bağlı"_s);
    }

    void invisibleCharactersShownAsEscapes()
    {
        PrivateState state = enrolledState();
        // The subject holds a right-to-left override and a line break. The body holds isolates, a
        // CR LF and a zero-width space.
        const QString subject = u"Fatura\u202Efdp.exe\nikinci satır"_s;
        const QString body = u"Merhaba,\nekte \u2066fatura\u2069 var.\r\nSelam\u200B"_s;
        state.inbox = {receivedMail(subject, body)};
        auto open = openWindow(VaultContent::document, state);
        // In the list row and the title, the override and the line feed both become escapes, so
        // the subject stays one visible line.
        const QString shownSubject = u"Fatura\\u{202E}fdp.exe\\u{A}ikinci satır"_s;
        QListView* list = open->view()->listing()->mailView();
        QCOMPARE(list->model()->index(0, 0).data().toString(), shownSubject);
        QVERIFY(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString().startsWith(shownSubject));

        clickRow(list, 0);
        MailDetail* detail = open->view()->inspector()->mailDetail();
        QCOMPARE(detail->title()->text(), shownSubject);
        QCOMPARE(accessible(detail->title())->text(QAccessible::Name), shownSubject);
        // The body keeps its lines.
        QCOMPARE(detail->body()->text(), u"Merhaba,\nekte \\u{2066}fatura\\u{2069} var.\nSelam\\u{200B}"_s);
    }

    // Sweeps every label in the window, then in the compose sheet and the verify sheet, for any
    // that could read markup.
    void everyLabelShowsPlainText()
    {
        PrivateState state = enrolledState();
        state.inbox = {receivedMail(u"Konu"_s, u"Metin"_s), receivedRequest(PrivateRequestStatus::pending)};
        state.contacts = {contact('c', false)};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        // Selecting a mail first fills the detail labels, so those are swept too.
        clickRow(view->listing()->mailView(), 0);
        // The enrolment screen stays in the window behind the mailbox, so it is swept too.
        QCOMPARE(labelReadingMarkup(open->window.get()), QString());

        view->openCompose(state.contacts.first());
        QVERIFY(view->sheetWidget());
        QCOMPARE(labelReadingMarkup(view->sheetWidget()), QString());
        view->sheetWidget()->close();
        // The compose sheet must be gone before the verify sheet opens.
        QVERIFY(waitFor([&] { return !view->page()->sheet(); }));
        view->openVerify(state.contacts.first());
        QVERIFY(view->sheetWidget());
        QCOMPARE(labelReadingMarkup(view->sheetWidget()), QString());
    }

    void copyingTheCodeShowsACheckmarkOnce()
    {
        Timings timings;
        // A 600 ms checkmark. If the second click restarted the timer, the mark would last until
        // about 900 ms (300 plus 600). Without a restart it ends near 600 ms, under the 850 ms
        // bound.
        timings.copyCheckmark = std::chrono::milliseconds(600);
        auto open = openWindow(VaultContent::document, enrolledState(), builtIns(true), timings);
        CodeBox* box = open->view()->sidebar()->codeBox();
        // The code box shows the nine-digit code in groups. Copying puts the digits on the
        // clipboard without spaces.
        QCOMPARE(box->shownCode(), QStringLiteral("123 456 789"));
        QToolButton* button = box->copyButton();
        QCOMPARE(button->accessibleName(), QStringLiteral("Posta kodunu kopyala"));
        QCOMPARE(button->toolTip(), QStringLiteral("9 haneli posta kodunu kopyala"));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("123456789"));
        // The button's symbol property switches to the checkmark while the copy is confirmed.
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("checkmark"));
        QTest::qWait(300);
        QTest::mouseClick(button, Qt::LeftButton);
        // The first timer ends the checkmark; the second click does not extend it.
        QVERIFY(waitFor([&] { return !open->view()->page()->codeCopied(); }, 3000));
        // Measured from the first click: the checkmark ended on the first timer, not 600 ms after
        // the second click.
        QVERIFY2(clock.elapsed() < 850, qPrintable(QString::number(clock.elapsed())));
        // After the checkmark, the button shows its copy symbol again.
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("doc.on.doc"));
    }

    // The refresh button has a name and tooltip, the toolbar title is a heading named after the
    // section, sidebar items report selection as the section changes, and decorative icons are
    // hidden from assistive technology.
    void accessibilityOfTheShell()
    {
        PrivateState state = enrolledState();
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        QCOMPARE(view->toolbar()->refreshButton()->accessibleName(), QStringLiteral("Yenile"));
        QCOMPARE(view->toolbar()->refreshButton()->toolTip(),
                 QStringLiteral("Eş ağını ve gönderim kuyruğunu yenile"));
        QCOMPARE(accessible(view->toolbar()->title())->role(), QAccessible::Heading);
        QCOMPARE(accessible(view->toolbar()->title())->text(QAccessible::Name),
                 QStringLiteral("Gelen kutusu"));
        QVERIFY(accessible(view->sidebar()->item(MailSection::inbox))->state().selected);
        QVERIFY(!accessible(view->sidebar()->item(MailSection::sent))->state().selected);
        view->selectSection(MailSection::sent);
        QVERIFY(accessible(view->sidebar()->item(MailSection::sent))->state().selected);
        const auto icons = view->findChildren<DecorativeIcon*>();
        QVERIFY(!icons.isEmpty());
        // Every decorative icon must report itself invisible, so screen readers skip it.
        for (DecorativeIcon* icon : icons)
            QVERIFY(accessible(icon)->state().invisible);
        // The fingerprint menu is there exactly when the store has a fingerprint.
        QVERIFY(view->sidebar()->fingerprintMenu()->isVisible());
        QCOMPARE(view->sidebar()->fingerprintMenu()->toolTip(), *open->store->fingerprint());
    }

    // Names.

    // The user names a contact from its detail, sees the name with the code wherever the contact
    // appears (markup shown as typed), finds it by name, and clears it again from the list's menu.
    void renamingAContact()
    {
        PrivateState state = enrolledState();
        const PrivateContact friendContact = contact('n', false);
        state.contacts = {friendContact, contact('o', true)};
        // The known code ties "111 222 333" to the contact's peer, so the contact is shown with
        // that code after its label.
        state.knownCodes.insert(u"111222333"_s, friendContact.peer);
        PrivateMail fromFriend = receivedMail(u"Selam"_s, u"Metin"_s);
        fromFriend.peer = friendContact.peer;
        PrivateMail toFriend = sentMail(u"Giden"_s, {}, true);
        toFriend.peer = friendContact.peer;
        // With no recipient code, the sent mail is linked to the contact only through its peer.
        toFriend.recipientCode.reset();
        state.inbox = {fromFriend};
        state.sent = {toFriend};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        // The label the contact has before it is named: "Kişi " and the first eight fingerprint
        // characters.
        const QString shortForm = u"Kişi "_s + fingerprint(friendContact.peer).left(8);

        QTest::mouseClick(view->sidebar()->item(MailSection::contacts), Qt::LeftButton);
        QListView* list = view->listing()->contactView();
        QCOMPARE(list->model()->index(0, 0).data().toString(), shortForm + u" · 111 222 333"_s);
        clickRow(list, 0);
        ContactDetail* detail = view->inspector()->contactDetail();
        QCOMPARE(detail->title()->text(), shortForm + u" · 111 222 333"_s);
        QTest::mouseClick(detail->renameButton(), Qt::LeftButton);
        auto* sheet = qobject_cast<RenameSheet*>(view->renameSheet());
        QVERIFY(sheet);
        QVERIFY(sheet->nameField()->text().isEmpty());
        const QString name = u"<b>Ayşe</b> & Co"_s;
        // Two leading spaces are typed, but the saved name is the name without them, so leading
        // whitespace is trimmed.
        typeText(sheet->nameField(), u"  "_s + name);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !view->renameSheet(); }));
        QCOMPARE(open->store->contacts().first().name, std::optional(name));

        const QString shown = name + u" · 111 222 333"_s;
        QCOMPARE(detail->title()->text(), shown);
        // The name contains markup and an ampersand. A plain-text title shows them as typed.
        QCOMPARE(detail->title()->textFormat(), Qt::PlainText);
        QCOMPARE(list->model()->index(0, 0).data().toString(), shown);
        QCOMPARE(labelReadingMarkup(open->window.get()), QString());

        // The filter finds it by name, in any case, and says when nothing matches.
        QLineEdit* filter = view->listing()->contactFilter();
        QVERIFY(filter->isVisible());
        // The filter ignores case, including the Turkish Ş, and matches the saved name.
        typeText(filter, u"ayŞE"_s);
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), shown);
        filter->clear();
        // A hyphenated part of the code also matches, so the filter compares codes without their
        // group separators.
        typeText(filter, u"111-222"_s);
        QCOMPARE(list->model()->rowCount(), 1);
        filter->clear();
        typeText(filter, u"Zeynep"_s);
        QCOMPARE(list->model()->rowCount(), 0);
        // When the filter leaves no rows, the empty line says no contact matches, rather than that
        // there are none.
        QCOMPARE(view->listing()->emptyText(), u"Aramayla eşleşen arkadaş yok."_s);
        filter->clear();
        // Clearing the filter brings back both contacts.
        QCOMPARE(list->model()->rowCount(), 2);

        // Mail from and to the contact is named after it; compose to it too.
        view->selectSection(MailSection::inbox);
        clickRow(view->listing()->mailView(), 0);
        MailDetail* mailDetail = view->inspector()->mailDetail();
        // Mail from the contact shows its name as sender and offers renaming from the mail detail.
        QCOMPARE(mailDetail->sender()->text(), shown);
        QVERIFY(mailDetail->renameButton()->isVisible());
        view->selectSection(MailSection::sent);
        clickRow(view->listing()->mailView(), 0);
        // The sent mail has no recipient code, yet it still names the contact as its recipient
        // through its peer.
        QCOMPARE(mailDetail->recipient()->text(), u"· Alıcı: "_s + shown);
        view->openCompose(open->store->contacts().first());
        QVERIFY(view->sheetWidget());
        // The compose sheet's recipient label is found by its object name.
        auto* recipient = view->sheetWidget()->findChild<QLabel*>(u"recipient"_s);
        QVERIFY(recipient);
        QCOMPARE(recipient->text(), shown);
        view->sheetWidget()->close();
        QVERIFY(waitFor([&] { return !view->page()->sheet(); }));

        // Cleared from the list's context menu: back to the fingerprint form.
        view->selectSection(MailSection::contacts);
        // The test owns the menu and deletes it when the test ends.
        std::unique_ptr<QMenu> menu(view->listing()->contactMenu(list->model()->index(0, 0)));
        QVERIFY(menu);
        QAction* rename = menu->findChild<QAction*>(u"rename"_s);
        QVERIFY(rename);
        QCOMPARE(rename->text(), u"Yeniden adlandır"_s);
        // The rename action opens the sheet with the current name already filled in.
        rename->trigger();
        sheet = qobject_cast<RenameSheet*>(view->renameSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->nameField()->text(), name);
        sheet->nameField()->clear();
        // Submitting an empty name with Return clears the name, and the row goes back to the
        // fingerprint form with its code.
        pressKey(sheet->nameField(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return !view->renameSheet(); }));
        QVERIFY(!open->store->contacts().first().name);
        QCOMPARE(list->model()->index(0, 0).data().toString(), shortForm + u" · 111 222 333"_s);
    }

    // A refused name keeps the sheet open with the reason, and the typed text for correction.
    void aRefusedNameKeepsTheSheetOpen()
    {
        PrivateState state = enrolledState();
        state.contacts = {contact('r', false)};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        view->openRename(state.contacts.first());
        auto* sheet = qobject_cast<RenameSheet*>(view->renameSheet());
        QVERIFY(sheet);
        // 65 characters, one more than the limit the refusal names.
        const QString typed(65, QLatin1Char('a'));
        typeText(sheet->nameField(), typed);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        // The save is refused asynchronously, and the refusal arrives as a store notice.
        QVERIFY(waitFor([&] { return open->store->notice().has_value(); }));
        QVERIFY(view->renameSheet());
        QCOMPARE(sheet->errorLine()->message(), u"Ad en fazla 64 karakter olabilir."_s);
        // The sheet stays open with the typed text, so the user can shorten it instead of starting
        // over.
        QCOMPARE(sheet->nameField()->text(), typed);
        QVERIFY(view->banner()->isHidden()); // said once, in the sheet
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !view->renameSheet(); }));
        // Cancelling closes the sheet and clears the notice. The contact stays unnamed.
        QVERIFY(!open->store->notice());
        QVERIFY(!open->store->contacts().first().name);
    }

    // Stuck messages.

    // A sent mail names the code it was queued for, in the row and the detail; one that cannot be
    // delivered says so, and the user cancels it after a confirmation. It is gone for good.
    void cancellingAStuckMessage()
    {
        PrivateState state = enrolledState();
        const PrivateMail stuck = sentMail(u"Takıldı"_s, u"Metin"_s, false, false);
        const PrivateMail other = sentMail(u"Bekleyen"_s, {}, false, false, 800'000'100);
        // With the stored order, `other` is row 0 and `stuck` is row 1. Both are waiting mails
        // queued by code.
        state.sent = {other, stuck};
        auto open = openWindow(VaultContent::document, state);
        PrivateView* view = open->view();
        view->selectSection(MailSection::sent);
        QListView* list = view->listing()->mailView();
        // The recipient role gives the code the mail was queued for, in groups.
        QCOMPARE(list->model()->index(1, 0).data(MailListModel::RecipientRole).toString(), u"987 654 321"_s);
        QVERIFY(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString().endsWith(u"Bekliyor"_s));
        clickRow(list, 1);
        MailDetail* detail = view->inspector()->mailDetail();
        QCOMPARE(detail->sender()->text(), u"Gönderilen"_s);
        QCOMPARE(detail->recipient()->text(), u"· Alıcı: 987 654 321"_s);
        QVERIFY(detail->undeliverableLine()->isHidden());
        // The cancel button is offered before anything has failed.
        QVERIFY(detail->cancelButton()->isVisible()); // any waiting mail may be called back

        // Marking the mail undeliverable updates its row's delivery role and accessible text. The
        // other waiting row is unchanged.
        PrivateStoreTestAccess::markUndeliverable(*open->store, stuck.id, Undeliverable::keysChanged);
        QCOMPARE(list->model()->index(1, 0).data(MailListModel::DeliveryRole).toInt(),
                 int(MailListModel::Delivery::undeliverable));
        QVERIFY(
            list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString().endsWith(u"Gönderilemiyor"_s));
        QCOMPARE(list->model()->index(0, 0).data(MailListModel::DeliveryRole).toInt(),
                 int(MailListModel::Delivery::waiting));
        // The open detail follows the change: the pending line is replaced by an undeliverable
        // line that gives the reason.
        QVERIFY(detail->isVisible());
        QVERIFY(detail->pendingLine()->isHidden());
        QVERIFY(detail->undeliverableLine()->isVisible());
        QCOMPARE(detail->undeliverableLine()->text(),
                 u"Alıcının güvenlik anahtarı değişti. Bu ileti bu alıcıya teslim edilemez."_s);

        // "Vazgeç" keeps it.
        QTest::mouseClick(detail->cancelButton(), Qt::LeftButton);
        // Clicking cancel opens a confirmation question instead of acting at once.
        auto* question = qobject_cast<QMessageBox*>(view->cancelQuestion());
        QVERIFY(question);
        QVERIFY(waitFor([&] { return question->isVisible(); }));
        QCOMPARE(question->text(),
                 u"Bu ileti gönderilmeyecek ve gönderilenlerden silinecek. Bu işlem geri alınamaz."_s);
        // The "keep" button closes the question and leaves both sent mails in place.
        QTest::mouseClick(question->findChild<QPushButton*>(u"keep"_s), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !view->cancelQuestion(); }));
        QCOMPARE(open->store->sent().size(), 2);

        // "Gönderimi iptal et" removes it from the list, the outbox and the disk.
        QTest::mouseClick(detail->cancelButton(), Qt::LeftButton);
        question = qobject_cast<QMessageBox*>(view->cancelQuestion());
        QVERIFY(question);
        QPushButton* confirm = question->findChild<QPushButton*>(u"confirm"_s);
        QCOMPARE(confirm->text(), u"Gönderimi iptal et"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        // Confirming removes the mail from the store's sent list, from the list view and from the
        // undeliverable set, and the inspector falls back to its placeholder.
        QVERIFY(waitFor([&] { return open->store->sent().size() == 1; }));
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(open->store->sent().first().id, other.id);
        QVERIFY(open->store->undeliverable().isEmpty());
        QCOMPARE(view->inspector()->placeholderText(), u"Bir ileti seç"_s);
        // Reading the vault again from its directory checks that the cancellation was written to
        // disk, independent of the running store.
        const auto onDisk = PrivateVault(open->directory.path()).load<PrivateState>();
        QVERIFY(onDisk);
        QCOMPARE(onDisk->sent.size(), 1);
        QCOMPARE(onDisk->sent.first().id, other.id);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
