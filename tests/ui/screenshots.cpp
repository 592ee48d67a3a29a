// Renders every screen of the window to PNG files in the folder given as the only argument, over a
// real store restored from vaults written here (run it inside scripts/lib/private-session).
#include "WindowFixture.h"

#include "storage/PrivateVault.h"
#include "ui/ComposePrivateMail.h"
#include "ui/DetailColumn.h"
#include "ui/EnrolmentScreen.h"
#include "ui/ListColumn.h"
#include "ui/MailDetail.h"
#include "ui/PrivatePalette.h"
#include "ui/PrivateViewState.h"
#include "ui/RecoveryCodeSheet.h"
#include "ui/RecoveryPrompt.h"
#include "ui/RenameSheet.h"
#include "ui/Sidebar.h"
#include "ui/VerifyPrivateContact.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using namespace test;

namespace {

// Output folder, set once by main from its only argument; every picture below is written into it,
// so it must be set before any screen function runs.
QString folder;

// `settle`: let layout and pending work finish first; off for states that last only a moment.
void save(QWidget* widget, const QString& name, bool settle = true)
{
    // Waiting 120 ms lets queued layout, repaints and store work run, so the picture shows the
    // finished screen. States that may end during that wait, such as the busy enrolment, pass
    // false.
    if (settle)
        QTest::qWait(120);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // grab() renders only this widget's own window, so separate top-level windows such as sheets
    // and menus are missing from it. A failed write stops the whole run with qFatal instead of
    // leaving a gap in the set.
    if (!widget->grab().save(path))
        qFatal("cannot write %s", qPrintable(path));
    // Each written path is logged, so whoever runs this can collect the produced files from the
    // output.
    qInfo("%s", qPrintable(path));
}

// Builds the mailbox that most screens share. Dates count back from a fixed time rather than the
// clock, so relative dates come out the same on every run: for example now - 9 * day = 850,000,000
// - 777,600 = 849,222,400 for the accepted request.
PrivateState filledState()
{
    PrivateState state = enrolledState(QStringLiteral("482913706"));
    const double day = 86400;
    const double now = 850'000'000;
    // Order matters, because later code picks entries by index. Index 0 has subject and body, 1 is
    // the pending request, 2 has no subject and 3 has no body.
    state.inbox = {
        receivedMail(
            QStringLiteral("Toplantı notları"),
            QStringLiteral("Merhaba, yarınki toplantı için notları ekliyorum. Gözden geçirip düşüncelerini "
                           "yazarsan perşembeye son hali hazır olur."),
            now),
        receivedRequest(PrivateRequestStatus::pending,
                        QStringLiteral("Selam, ben Deniz. Seminerde tanışmıştık."), now - day),
        receivedMail(QString(), QStringLiteral("Kısa bir not: anahtarları kapıcıya bıraktım."),
                     now - 2 * day),
        receivedMail(QStringLiteral("Fatura"), QString(), now - 3 * day),
        receivedRequest(PrivateRequestStatus::accepted, {}, now - 9 * day),
    };
    // Sent index 0 is an undelivered mail, 1 an undelivered request and 2 a delivered mail;
    // mailboxScreens selects them by these indices.
    state.sent = {
        sentMail(QStringLiteral("Hafta sonu planı"), QStringLiteral("Cumartesi sabah çıkıyoruz, haber ver."),
                 false, true, now - 0.5 * day),
        sentRequest(false, now - day),
        sentMail(QStringLiteral("Teşekkürler"), QStringLiteral("Kitap için çok teşekkür ederim!"), true, true,
                 now - 4 * day),
    };
    // Contact 0 ('m') is verified and contact 1 ('n') is not; contact 1 is the one the failing
    // verify below uses to raise the banner.
    state.contacts = {contact('m', true), contact('n', false)};
    return state;
}

// Each window lives in its own scope, so its store, window and temporary directory are destroyed
// before the next one opens.
void enrolmentScreens()
{
    {
        // No vault is written, so the store starts unenrolled with the built-in settings and shows
        // the enrolment screen.
        auto open = openWindow(VaultContent::none);
        save(open->window.get(), QStringLiteral("enrolment"));
        // The code goes in as key events, so the field reacts as it would to real typing before
        // activate() is called.
        typeText(open->view()->enrolment()->codeField(), QStringLiteral("123456789012"));
        open->view()->enrolment()->activate();
        // Grabbed at once, without settling, to catch the busy state that activate() starts.
        save(open->window.get(), QStringLiteral("enrolment-busy"), false);
        // Waits up to 30 s for the store to finish before the scope ends and destroys it; the
        // outcome is not checked because only the picture is wanted.
        waitFor([&] { return !open->store->isBusy(); }, 30000);
    }
    {
        // builtIns(false) leaves the enrolment settings missing, which gives the variant saved as
        // "enrolment-endpoint".
        auto open = openWindow(VaultContent::none, std::nullopt, builtIns(false));
        save(open->window.get(), QStringLiteral("enrolment-endpoint"));
    }
    {
        // An unreadable vault combined with missing built-ins gives the variant saved as
        // "enrolment-notice".
        auto open = openWindow(VaultContent::garbage, std::nullopt, builtIns(false));
        save(open->window.get(), QStringLiteral("enrolment-notice"));
    }
}

void mailboxScreens()
{
    {
        // An enrolled device with no records, saved once per section. The section's integer value
        // becomes the file suffix, such as "empty-0".
        auto open = openWindow(VaultContent::document, enrolledState(QStringLiteral("482913706")));
        for (MailSection section : mailSection::all()) {
            open->view()->selectSection(section);
            save(open->window.get(), QStringLiteral("empty-%1").arg(int(section)));
        }
    }
    // Kept as a copy so its record ids can select rows in the window restored from the same
    // document.
    const PrivateState state = filledState();
    auto open = openWindow(VaultContent::document, state);
    PrivateView* view = open->view();
    PrivateViewState* page = view->page();
    save(open->window.get(), QStringLiteral("inbox"));
    // Selection goes through the page state rather than through clicks, so the detail column fills
    // without hit-testing rows.
    page->setSelectedMailID(state.inbox[0].id);
    save(open->window.get(), QStringLiteral("inbox-selected"));

    view->selectSection(MailSection::requests);
    // The pending request is stored at inbox[1], but it is selected only after switching to the
    // requests section, where it is listed.
    page->setSelectedMailID(state.inbox[1].id);
    save(open->window.get(), QStringLiteral("request-pending"));

    view->selectSection(MailSection::sent);
    save(open->window.get(), QStringLiteral("sent"));
    // The sent entries are taken in the order 2, 0, 1 (delivered, undelivered, request) to match
    // the file names.
    page->setSelectedMailID(state.sent[2].id);
    save(open->window.get(), QStringLiteral("sent-delivered"));
    page->setSelectedMailID(state.sent[0].id);
    save(open->window.get(), QStringLiteral("sent-undelivered"));
    page->setSelectedMailID(state.sent[1].id);
    save(open->window.get(), QStringLiteral("sent-request"));

    view->selectSection(MailSection::contacts);
    page->setSelectedContactID(state.contacts[0].id());
    save(open->window.get(), QStringLiteral("contact-verified"));
    page->setSelectedContactID(state.contacts[1].id());
    save(open->window.get(), QStringLiteral("contact-unverified"));

    // Verifying contact 1 with a fingerprint that cannot match makes the store raise a notice,
    // which the window shows as the banner. dismissNotice clears it so the pictures that follow
    // start without it.
    open->store->verify(state.contacts[1], QStringLiteral("yanlış"));
    save(open->window.get(), QStringLiteral("banner"));
    open->store->dismissNotice();

    // The sheets, in both modes: empty, filled, and with the store's notice.
    auto sheet = [&](const QString& name, const std::function<void()>& open_,
                     const std::function<void(QWidget*)>& fill, bool notice) {
        // The sheet must be opened before sheetWidget() is read, because that call returns
        // whichever sheet is currently open.
        open_();
        QWidget* widget = view->sheetWidget();
        save(widget, name + QStringLiteral("-empty"));
        fill(widget);
        save(widget, name + QStringLiteral("-filled"));
        // The notice is raised again while the sheet is open, to show how the sheet presents the
        // store's notice.
        if (notice) {
            open->store->verify(state.contacts[1], QStringLiteral("yanlış"));
            save(widget, name + QStringLiteral("-notice"));
        }
        // Closing the sheet and clearing the notice, then waiting 50 ms, lets the close finish
        // before the next sheet opens.
        widget->close();
        open->store->dismissNotice();
        QTest::qWait(50);
    };
    auto fillCompose = [](QWidget* widget) {
        // The compose sheet leaves out fields depending on its mode; for example it has no code
        // field when writing to a contact. The null checks let one filler serve all three compose
        // modes.
        auto* compose = static_cast<ComposePrivateMail*>(widget);
        if (compose->codeField())
            typeText(compose->codeField(), QStringLiteral("735120948"));
        if (compose->subjectField())
            typeText(compose->subjectField(), QStringLiteral("Kahve?"));
        // The body is set directly rather than typed, since only its look is wanted.
        compose->bodyEditor()->setPlainText(QStringLiteral("Yarın öğleden sonra müsait misin?"));
    };
    sheet(
        QStringLiteral("compose"), [&] { view->openCompose(); }, fillCompose, true);
    // Passing no contact together with true opens the compose sheet in its friend-request mode.
    sheet(
        QStringLiteral("friend-request"), [&] { view->openCompose(std::nullopt, true); }, fillCompose, true);
    // With a contact given, no notice variant is saved.
    sheet(
        QStringLiteral("compose-contact"), [&] { view->openCompose(state.contacts[0]); }, fillCompose, false);
    sheet(
        QStringLiteral("verify"), [&] { view->openVerify(state.contacts[1]); },
        [](QWidget* widget) {
            typeText(static_cast<VerifyPrivateContact*>(widget)->fingerprintField(),
                     QStringLiteral("1A2B3C4D 5E6F7A8B"));
        },
        true);
    // The window with its sheet over it, where the sheet is placed (a separate window-modal window).
    view->openCompose();
    // The sheet is a separate window-modal window, so it is grabbed on its own and painted over
    // the window's grab at its offset. For example, a window at (100, 80) and a sheet at (160,
    // 110) put the sheet at (60, 30).
    QTest::qWait(120);
    QPixmap composed = open->window->grab();
    QWidget* sheetWindow = view->sheetWidget();
    QPainter painter(&composed);
    painter.drawPixmap(sheetWindow->geometry().topLeft() - open->window->geometry().topLeft(),
                       sheetWindow->grab());
    painter.end();
    // Unlike save(), the result of this write is not checked.
    composed.save(QDir(folder).filePath(QStringLiteral("window-with-sheet.png")));
}

// The README's first steps, one picture each, as device A (482 913 706) and device B (735 120 948)
// of the demo see them.
void firstStepsScreens()
{
    // The window with its sheet drawn over it where the sheet is placed.
    auto saveWithSheet = [](PrivateWindow* window, QWidget* sheet, const QString& name) {
        // Waits before grabbing so the sheet has been placed and painted, then combines the two
        // pictures by the same offset rule as above.
        QTest::qWait(120);
        QPixmap composed = window->grab();
        QPainter painter(&composed);
        painter.drawPixmap(sheet->geometry().topLeft() - window->geometry().topLeft(), sheet->grab());
        painter.end();
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (!composed.save(path))
            qFatal("cannot write %s", qPrintable(path));
        qInfo("%s", qPrintable(path));
    };
    // One unverified contact that both step 4 (writing) and step 5 (verifying) use.
    const PrivateContact friendB = contact('b', false);
    {
        // 1. Enrolled: the code to give to friends under "Posta kodun".
        auto open = openWindow(VaultContent::document, enrolledState(QStringLiteral("482913706")));
        save(open->window.get(), QStringLiteral("step-1-enrolled"));
        // 2. A asks B to be friends, by B's code.
        PrivateView* view = open->view();
        // In friend-request mode the code field exists, so it is filled without a null check.
        view->openCompose(std::nullopt, true);
        auto* compose = static_cast<ComposePrivateMail*>(view->sheetWidget());
        typeText(compose->codeField(), QStringLiteral("735120948"));
        compose->bodyEditor()->setPlainText(QStringLiteral("Merhaba, ben A."));
        saveWithSheet(open->window.get(), compose, QStringLiteral("step-2-friend-request"));
        // The sheet is closed before the scope ends and the window is destroyed.
        compose->close();
    }
    {
        // 3. B accepts the request.
        PrivateState state = enrolledState(QStringLiteral("735120948"));
        // Device B's side: a single pending request carrying A's note.
        state.inbox = {
            receivedRequest(PrivateRequestStatus::pending, QStringLiteral("Merhaba, ben A."), 850'000'000)};
        auto open = openWindow(VaultContent::document, state);
        open->view()->selectSection(MailSection::requests);
        open->view()->page()->setSelectedMailID(state.inbox[0].id);
        save(open->window.get(), QStringLiteral("step-3-accept"));
    }
    // Device A again, now restored with B as an unverified contact.
    PrivateState state = enrolledState(QStringLiteral("482913706"));
    state.contacts = {friendB};
    auto open = openWindow(VaultContent::document, state);
    PrivateView* view = open->view();
    // 4. A writes to B, now a friend.
    view->selectSection(MailSection::contacts);
    view->page()->setSelectedContactID(friendB.id());
    view->openCompose(friendB);
    auto* compose = static_cast<ComposePrivateMail*>(view->sheetWidget());
    typeText(compose->subjectField(), QStringLiteral("Kahve?"));
    compose->bodyEditor()->setPlainText(QStringLiteral("Yarın öğleden sonra müsait misin?"));
    saveWithSheet(open->window.get(), compose, QStringLiteral("step-4-message"));
    compose->close();
    QTest::qWait(50);
    // 5. A compares B's fingerprint with the one B reads out, and the contact is verified.
    view->openVerify(friendB);
    auto* verify = static_cast<VerifyPrivateContact*>(view->sheetWidget());
    // The fingerprint is taken from the contact itself, so it matches, and verify() is called
    // directly instead of clicking.
    typeText(verify->fingerprintField(), friendB.fingerprint());
    verify->verify();
    // The store holds only this one contact, so front() is B. The wait uses the default 5 s and
    // its result is not checked.
    waitFor([&] { return !open->store->contacts().isEmpty() && open->store->contacts().front().isVerified; });
    QTest::qWait(50);
    save(open->window.get(), QStringLiteral("step-5-verified"));
}

// The window at twice the desktop's font size, and the focus ring that Tab brings.
void scalingAndFocusScreens()
{
    {
        // The application font is saved and restored afterwards, so later screens use the normal
        // size. The inner scope destroys the window before the font is restored.
        const QFont saved = QApplication::font();
        QFont large = saved;
        large.setPointSizeF(PrivatePalette::designPointSize * 2);
        QApplication::setFont(large);
        {
            const PrivateState state = filledState();
            auto open = openWindow(VaultContent::document, state);
            open->view()->page()->setSelectedMailID(state.inbox[0].id);
            save(open->window.get(), QStringLiteral("font-2x"));
        }
        QApplication::setFont(saved);
    }
    auto open = openWindow(VaultContent::document, filledState());
    // The focus ring needs an active window. If activation fails, only a warning is printed and
    // the picture is still saved.
    open->window->activateWindow();
    if (!QTest::qWaitForWindowActive(open->window.get()))
        qWarning("focus-ring: the window did not become active; the ring may be missing");
    QWidget* compose = open->view()->sidebar()->composeButton();
    // Starts from the sidebar's compose button. The first Tab moves focus on, and the second Tab
    // is sent to whichever widget then has focus, so the picture shows the ring two steps along.
    compose->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(compose, Qt::Key_Tab); // to "Gelen kutusu"
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    save(open->window.get(), QStringLiteral("focus-ring"));
}

// Read marks, the notification setting and reply: an inbox with unread messages (bold rows, the count
// in the sidebar and the title), the "Ayarlar" menu with "Bildirimleri göster", and a reply's sheet.
void mailFeatureScreens()
{
    PrivateState state = filledState();
    // Two unread mails give bold rows and a count. The sender code on inbox[0] is what the reply
    // sheet later addresses.
    state.inbox[0].isUnread = true;
    state.inbox[2].isUnread = true;
    state.inbox[0].senderCode = QStringLiteral("735120948");
    auto open = openWindow(VaultContent::document, state);
    PrivateView* view = open->view();
    save(open->window.get(), QStringLiteral("unread"));

    // The open menu is a window of its own: drawn over the window where it opens.
    QMenu* menu = open->window->findChild<QMenu*>(QStringLiteral("settings-menu"));
    QMenuBar* bar = open->window->menuBar();
    // Opens the menu below its entry in the menu bar. popup() takes screen coordinates, so the
    // bar-relative point is mapped to global.
    menu->popup(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).bottomLeft()));
    QTest::qWait(120);
    QPixmap withMenu = open->window->grab();
    QPainter painter(&withMenu);
    painter.drawPixmap(menu->geometry().topLeft() - open->window->geometry().topLeft(), menu->grab());
    painter.end();
    // The menu is hidden after the grab so it does not cover the pictures that follow.
    menu->hide();
    const QString path = QDir(folder).filePath(QStringLiteral("notification.png"));
    if (!withMenu.save(path))
        qFatal("cannot write %s", qPrintable(path));
    qInfo("%s", qPrintable(path));

    view->page()->setSelectedMailID(state.inbox[0].id);
    save(open->window.get(), QStringLiteral("reply-detail"));
    // Opens a compose sheet prepared as a reply to inbox[0].
    view->openReply(state.inbox[0]);
    QWidget* sheet = view->sheetWidget();
    static_cast<ComposePrivateMail*>(sheet)->bodyEditor()->setPlainText(
        QStringLiteral("Okudum, teşekkürler!"));
    QTest::qWait(120);
    QPixmap composed = open->window->grab();
    QPainter sheetPainter(&composed);
    sheetPainter.drawPixmap(sheet->geometry().topLeft() - open->window->geometry().topLeft(), sheet->grab());
    sheetPainter.end();
    // The write result is not checked here.
    composed.save(QDir(folder).filePath(QStringLiteral("reply.png")));
    sheet->close();
}

// The window with a sheet open over it: the sheet is a window of its own, drawn where it stands.
void saveWithSheet(QWidget* window, QWidget* sheet, const QString& name)
{
    // Waits first so the sheet has been placed and painted before both windows are grabbed.
    QTest::qWait(120);
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(sheet->geometry().topLeft() - window->geometry().topLeft(), sheet->grab());
    painter.end();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!picture.save(path))
        qFatal("cannot write %s", qPrintable(path));
    qInfo("%s", qPrintable(path));
}

// A named contact, the rename sheet, and a sent mail that cannot be delivered.
void namesAndStuckScreens()
{
    PrivateState state = filledState();
    // Naming contact 0 and recording its code in knownCodes lets the rows show a name and a code.
    // Pointing inbox[0] at the same peer makes that mail show the name.
    state.contacts[0].name = QStringLiteral("Ayşe Yılmaz");
    state.knownCodes.insert(QStringLiteral("735120948"), state.contacts[0].peer);
    state.inbox[0].peer = state.contacts[0].peer;
    // Leaves sent[0] with no peer, so it is known only by its code.
    state.sent[0].peer.reset(); // queued by code, its recipient not yet resolved
    auto open = openWindow(VaultContent::document, state);
    PrivateView* view = open->view();

    view->selectSection(MailSection::contacts);
    view->page()->setSelectedContactID(state.contacts[1].id());
    // The rename sheet is reached through renameSheet(), not sheetWidget().
    view->openRename(state.contacts[1]);
    auto* sheet = static_cast<RenameSheet*>(view->renameSheet());
    // The name is set directly rather than typed.
    sheet->nameField()->setText(QStringLiteral("Deniz Kaya"));
    saveWithSheet(open->window.get(), sheet, QStringLiteral("rename"));
    sheet->close();

    // Found undeliverable by a delivery attempt, which needs the peer network: shown as it would be.
    view->selectSection(MailSection::sent);
    // The undeliverable state would normally come from a delivery attempt. Here it is handed to
    // both the list and the detail so the two agree.
    const QHash<QUuid, Undeliverable> stuck{{state.sent[0].id, Undeliverable::keysChanged}};
    view->listing()->setUndeliverable(stuck);
    view->inspector()->mailDetail()->setUndeliverable(stuck);
    view->page()->setSelectedMailID(state.sent[0].id);
    save(open->window.get(), QStringLiteral("stuck-message"));
}

// The recovery code sheet after enrolment, and the recovery screen of a vault whose key item is gone.
void recoveryScreens()
{
    {
        // Shows the recovery code sheet over a filled mailbox.
        auto open = openWindow(VaultContent::document, filledState());
        open->view()->openRecoveryCode();
        QWidget* sheet = open->view()->recoverySheet();
        saveWithSheet(open->window.get(), sheet, QStringLiteral("recovery-code"));
        sheet->close();
    }
    // This vault is written here instead of through openWindow, so its keyring item can be removed
    // after writing.
    QTemporaryDir directory;
    PrivateVault(directory.path()).save(filledState());
    // Writes a recovery file with a freshly generated code.
    PrivateVault(directory.path()).writeRecoveryFile(RecoveryCode::generate(), ScryptCost{10, 8, 1});
    // Clears the keyring item under the vault's service and account, so the store cannot open the
    // vault with its key and must offer recovery. The exit status is not checked.
    QProcess::execute(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("service"), PrivateVault::service(),
                       QStringLiteral("account"), PrivateVault::account()});
    PrivateStore::Options options;
    options.vaultDirectory = directory.path();
    options.configuration = builtIns(true);
    PrivateStore store(std::move(options));
    PrivateWindow window(&store);
    window.show();
    // Waits with the default 5 s, and the result is not checked.
    waitFor([&] { return store.isRecoveryOffered(); });
    // The typed text comes from a newly generated code, not the one written to the file; only its
    // partly typed look is wanted.
    window.view()->recoveryPrompt()->codeField()->setText(
        RecoveryCode::generate().text().left(11)); // two groups typed
    save(&window, QStringLiteral("recovery-prompt"));
}

} // namespace

int main(int argc, char** argv)
{
    // The application is created and styled before the argument check. A wrong argument count
    // exits with status 2.
    QApplication application(argc, argv);
    PrivateAppearance::apply(application);
    if (argc != 2) {
        qCritical("usage: quorvel_screenshots FOLDER");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    // Creates the folder and any missing parents; save() stops the run if a picture still cannot
    // be written.
    QDir().mkpath(folder);
    // Each screen function builds and destroys its own windows, so their order only decides the
    // order of the output.
    enrolmentScreens();
    mailboxScreens();
    firstStepsScreens();
    scalingAndFocusScreens();
    mailFeatureScreens();
    namesAndStuckScreens();
    recoveryScreens();
    return 0;
}
