// Renders every screen of the window to PNG files in the folder given as the only argument, over a
// real store restored from vaults written here (run it inside scripts/lib/private-session).
#include "WindowFixture.h"

#include "ui/ComposePrivateMail.h"
#include "ui/EnrolmentScreen.h"
#include "ui/PrivateViewState.h"
#include "ui/VerifyPrivateContact.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>

using namespace test;

namespace {

QString folder;

// `settle`: let layout and pending work finish first; off for states that last only a moment.
void save(QWidget* widget, const QString& name, bool settle = true)
{
    if (settle)
        QTest::qWait(120);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path))
        qFatal("cannot write %s", qPrintable(path));
    qInfo("%s", qPrintable(path));
}

PrivateState filledState()
{
    PrivateState state = enrolledState(QStringLiteral("482913706"));
    const double day = 86400;
    const double now = 850'000'000;
    state.inbox = {
        receivedMail(QStringLiteral("Toplantı notları"),
                     QStringLiteral("Merhaba, yarınki toplantı için notları ekliyorum. Gözden geçirip düşüncelerini "
                                    "yazarsan perşembeye son hali hazır olur."),
                     now),
        receivedRequest(PrivateRequestStatus::pending, QStringLiteral("Selam, ben Deniz. Seminerde tanışmıştık."), now - day),
        receivedMail(QString(), QStringLiteral("Kısa bir not: anahtarları kapıcıya bıraktım."), now - 2 * day),
        receivedMail(QStringLiteral("Fatura"), QString(), now - 3 * day),
        receivedRequest(PrivateRequestStatus::accepted, {}, now - 9 * day),
    };
    state.sent = {
        sentMail(QStringLiteral("Hafta sonu planı"), QStringLiteral("Cumartesi sabah çıkıyoruz, haber ver."), false, true,
                 now - 0.5 * day),
        sentRequest(false, now - day),
        sentMail(QStringLiteral("Teşekkürler"), QStringLiteral("Kitap için çok teşekkür ederim!"), true, true, now - 4 * day),
    };
    state.contacts = {contact('m', true), contact('n', false)};
    return state;
}

void enrolmentScreens()
{
    {
        auto open = openWindow(VaultContent::none);
        save(open->window.get(), QStringLiteral("enrolment"));
        typeText(open->view()->enrolment()->codeField(), QStringLiteral("123456789012"));
        open->view()->enrolment()->activate();
        save(open->window.get(), QStringLiteral("enrolment-busy"), false);
        waitFor([&] { return !open->store->isBusy(); }, 30000);
    }
    {
        auto open = openWindow(VaultContent::none, std::nullopt, builtIns(false));
        save(open->window.get(), QStringLiteral("enrolment-endpoint"));
    }
    {
        auto open = openWindow(VaultContent::garbage, std::nullopt, builtIns(false));
        save(open->window.get(), QStringLiteral("enrolment-notice"));
    }
}

void mailboxScreens()
{
    {
        auto open = openWindow(VaultContent::document, enrolledState(QStringLiteral("482913706")));
        for (MailSection section : mailSection::all()) {
            open->view()->selectSection(section);
            save(open->window.get(), QStringLiteral("empty-%1").arg(int(section)));
        }
    }
    const PrivateState state = filledState();
    auto open = openWindow(VaultContent::document, state);
    PrivateView* view = open->view();
    PrivateViewState* page = view->page();
    save(open->window.get(), QStringLiteral("inbox"));
    page->setSelectedMailID(state.inbox[0].id);
    save(open->window.get(), QStringLiteral("inbox-selected"));

    view->selectSection(MailSection::requests);
    page->setSelectedMailID(state.inbox[1].id);
    save(open->window.get(), QStringLiteral("request-pending"));

    view->selectSection(MailSection::sent);
    save(open->window.get(), QStringLiteral("sent"));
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

    open->store->verify(state.contacts[1], QStringLiteral("yanlış"));
    save(open->window.get(), QStringLiteral("banner"));
    open->store->dismissNotice();

    // The sheets, in both modes: empty, filled, and with the store's notice.
    auto sheet = [&](const QString& name, const std::function<void()>& open_, const std::function<void(QWidget*)>& fill,
                     bool notice) {
        open_();
        QWidget* widget = view->sheetWidget();
        save(widget, name + QStringLiteral("-empty"));
        fill(widget);
        save(widget, name + QStringLiteral("-filled"));
        if (notice) {
            open->store->verify(state.contacts[1], QStringLiteral("yanlış"));
            save(widget, name + QStringLiteral("-notice"));
        }
        widget->close();
        open->store->dismissNotice();
        QTest::qWait(50);
    };
    auto fillCompose = [](QWidget* widget) {
        auto* compose = static_cast<ComposePrivateMail*>(widget);
        if (compose->codeField())
            typeText(compose->codeField(), QStringLiteral("735120948"));
        if (compose->subjectField())
            typeText(compose->subjectField(), QStringLiteral("Kahve?"));
        compose->bodyEditor()->setPlainText(QStringLiteral("Yarın öğleden sonra müsait misin?"));
    };
    sheet(QStringLiteral("compose"), [&] { view->openCompose(); }, fillCompose, true);
    sheet(QStringLiteral("friend-request"), [&] { view->openCompose(std::nullopt, true); }, fillCompose, true);
    sheet(QStringLiteral("compose-contact"), [&] { view->openCompose(state.contacts[0]); }, fillCompose, false);
    sheet(
        QStringLiteral("verify"), [&] { view->openVerify(state.contacts[1]); },
        [](QWidget* widget) {
            typeText(static_cast<VerifyPrivateContact*>(widget)->fingerprintField(), QStringLiteral("1A2B3C4D 5E6F7A8B"));
        },
        true);
    // The window with its sheet over it, where the sheet is placed (a separate window-modal window).
    view->openCompose();
    QTest::qWait(120);
    QPixmap composed = open->window->grab();
    QWidget* sheetWindow = view->sheetWidget();
    QPainter painter(&composed);
    painter.drawPixmap(sheetWindow->geometry().topLeft() - open->window->geometry().topLeft(), sheetWindow->grab());
    painter.end();
    composed.save(QDir(folder).filePath(QStringLiteral("window-with-sheet.png")));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    PrivateAppearance::apply(application);
    if (argc != 2) {
        qCritical("usage: quorvel_screenshots FOLDER");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    enrolmentScreens();
    mailboxScreens();
    return 0;
}
