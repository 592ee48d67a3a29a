// The whole road through the real windows: two devices in one process, each with its own window,
// store and data directory, on a loopback HyperDHT testnet with the reference issuer. They enrol by
// typing their codes, become friends through the sheets and the request detail, exchange a message
// and verify a fingerprint, all through the widgets.
#include "WindowFixture.h"

#include "peer/LocalNetwork.h"
#include "support/IssuerService.h"
#include "ui/ComposePrivateMail.h"
#include "ui/ContactDetail.h"
#include "ui/DetailColumn.h"
#include "ui/EnrolmentScreen.h"
#include "ui/ListColumn.h"
#include "ui/MailDetail.h"
#include "ui/MailListModel.h"
#include "ui/MailToolbar.h"
#include "ui/NavigationItem.h"
#include "ui/PrivateViewState.h"
#include "ui/Sidebar.h"
#include "ui/VerifyPrivateContact.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Each delivery may take up to 45 s, far beyond waitFor's default of 5 s, because messages cross
// the local network with 2 s retries.
constexpr int deliveryWait = 45'000;

// Members are destroyed in reverse order: the window first, then the store, the sidecar resources,
// and last the data directory the store used.
struct Device
{
    QTemporaryDir data;
    std::unique_ptr<SidecarDirectory> resources;
    std::unique_ptr<PrivateStore> store;
    std::unique_ptr<PrivateWindow> window;
    PrivateView* view() const { return window->view(); }
};

std::unique_ptr<Device> device(const QJsonObject& network, const IssuerService& issuer)
{
    auto result = std::make_unique<Device>();
    // Each device gets its own sidecar directory built from the shared network description.
    result->resources = std::make_unique<SidecarDirectory>(network);
    PrivateStore::Options options;
    options.vaultDirectory = result->data.path();
    // Checked to name only 127.0.0.1 (empty otherwise, and then no sidecar starts).
    options.resourceDirectory = result->resources->resourceDirectory();
    options.configuration.activationURL = issuer.endpoint;
    options.configuration.issuerKey = issuer.issuerKey;
    options.authorities = issuer.authorities;
    // Short store cycles and retries let deliveries finish within deliveryWait.
    options.timings.storeCycle = 2s;
    options.timings.retry = 2s;
    options.timings.peerRequest = 15s;
    // The timings are copied before options is moved into the store, because the window needs them
    // too.
    const Timings timings = options.timings;
    result->store = std::make_unique<PrivateStore>(std::move(options));
    result->window = std::make_unique<PrivateWindow>(result->store.get(), timings);
    result->window->show();
    return result;
}

// Clicks the centre of the row's rectangle on the viewport, so the row must be laid out and
// visible.
void clickRow(QListView* view, int row)
{
    const QModelIndex index = view->model()->index(row, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

void clickSection(PrivateView* view, MailSection section)
{
    QTest::mouseClick(view->sidebar()->item(section), Qt::LeftButton);
}

// Types the enrolment code and waits until the device has its mail code and the peer network is up.
bool enrol(Device* device, const QString& code)
{
    // Enrols by typing the code and clicking the activate button.
    EnrolmentScreen* screen = device->view()->enrolment();
    typeText(screen->codeField(), code);
    QTest::mouseClick(screen->activateButton(), Qt::LeftButton);
    // Fails if either 30 s wait runs out. The second wait is skipped when no code arrives.
    return waitFor([&] { return device->store->code().has_value(); }, 30'000) &&
           waitFor([&] { return device->store->connectionStatus() == u"Eş ağı başlatıldı"_s; }, 30'000);
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoWindowsBecomeFriendsAndWrite()
    {
        // The testnet and issuer are declared before the devices, so they outlive them.
        LocalTestnet testnet;
        QVERIFY2(testnet.network(), "the loopback testnet did not start");
        IssuerService issuer;
        QVERIFY2(issuer.isReady(), "the reference issuer did not start");
        const QStringList codes = issuer.mint(2);
        QCOMPARE(codes.size(), 2);

        auto a = device(*testnet.network(), issuer);
        auto b = device(*testnet.network(), issuer);
        // The issuer supplies the activation endpoint, so the store does not need to ask for one.
        QVERIFY(!a->store->needsActivationEndpoint());

        // Enrol both by typing the codes.
        for (auto [one, code] : {std::pair{a.get(), codes[0]}, std::pair{b.get(), codes[1]}}) {
            EnrolmentScreen* screen = one->view()->enrolment();
            typeText(screen->codeField(), code);
            QVERIFY(screen->activateButton()->isEnabled());
            QTest::mouseClick(screen->activateButton(), Qt::LeftButton);
        }
        for (Device* one : {a.get(), b.get()}) {
            // On failure, the store's notice is printed, or "no code" if it has none.
            QVERIFY2(waitFor([&] { return one->store->code().has_value(); }, 30'000),
                     qPrintable(one->store->notice().value_or(u"no code"_s)));
            QVERIFY(one->view()->mailbox()->isVisible());
            QVERIFY2(
                waitFor([&] { return one->store->connectionStatus() == u"Eş ağı başlatıldı"_s; }, 30'000),
                qPrintable(one->store->connectionStatus()));
        }

        // A asks B through the toolbar's sheet.
        QTest::mouseClick(a->view()->toolbar()->friendRequestButton(), Qt::LeftButton);
        auto* request = qobject_cast<ComposePrivateMail*>(a->view()->sheetWidget());
        QVERIFY(request);
        typeText(request->codeField(), *b->store->code());
        typeText(request->bodyEditor(), u"Merhaba, ben A."_s);
        QTest::mouseClick(request->sendButton(), Qt::LeftButton);
        // The sheet closing is taken as the request having been accepted for sending.
        QVERIFY(waitFor([&] { return !a->view()->page()->sheet(); }));

        // B accepts it in "Arkadaşlık istekleri".
        clickSection(b->view(), MailSection::requests);
        // On timeout, A's notice or connection status is printed, since A is the sending side.
        QVERIFY2(waitFor([&] { return b->view()->listing()->mailModel()->rowCount() == 1; }, deliveryWait),
                 qPrintable(a->store->notice().value_or(a->store->connectionStatus())));
        // The pending request shows as a sidebar badge of 1.
        QCOMPARE(b->view()->sidebar()->item(MailSection::requests)->badgeText(), u"1"_s);
        clickRow(b->view()->listing()->mailView(), 0);
        MailDetail* requestDetail = b->view()->inspector()->mailDetail();
        QCOMPARE(requestDetail->body()->text(), u"Merhaba, ben A."_s);
        QTest::mouseClick(requestDetail->acceptButton(), Qt::LeftButton);
        // Accepting takes the request off the list, and the detail falls back to its placeholder.
        QVERIFY(waitFor([&] { return b->view()->listing()->mailModel()->rowCount() == 0; }));
        QCOMPARE(b->view()->inspector()->placeholderText(), u"Bir ileti seç"_s);

        // Both see the contact.
        QVERIFY(waitFor([&] { return b->store->contacts().size() == 1; }));
        // A sees the contact only after B's acceptance reaches it, hence the delivery wait.
        QVERIFY(waitFor([&] { return a->store->contacts().size() == 1; }, deliveryWait));

        // A writes from the contact detail.
        clickSection(a->view(), MailSection::contacts);
        clickRow(a->view()->listing()->contactView(), 0);
        QTest::mouseClick(a->view()->inspector()->contactDetail()->writeButton(), Qt::LeftButton);
        auto* compose = qobject_cast<ComposePrivateMail*>(a->view()->sheetWidget());
        QVERIFY(compose);
        // Writing from a contact's detail shows no code field.
        QVERIFY(!compose->codeField());
        typeText(compose->subjectField(), u"Çay?"_s);
        typeText(compose->bodyEditor(), u"Yarın dörtte uygun musun?"_s);
        QTest::mouseClick(compose->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !a->view()->page()->sheet(); }));

        // B's inbox shows it; A's row turns "Teslim edildi".
        clickSection(b->view(), MailSection::inbox);
        QVERIFY(waitFor([&] { return b->view()->listing()->mailModel()->rowCount() == 1; }, deliveryWait));
        QCOMPARE(b->view()->listing()->mailModel()->mail(0).subject, u"Çay?"_s);
        clickSection(a->view(), MailSection::sent);
        // A's sent list holds two rows, the friend request and this message. The wait ends once
        // the first row's accessible text reports delivery.
        QVERIFY(waitFor(
            [&] {
                auto* model = a->view()->listing()->mailModel();
                return model->rowCount() == 2 &&
                       model->index(0).data(Qt::AccessibleTextRole).toString().endsWith(u"Teslim edildi"_s);
            },
            deliveryWait));

        // B verifies A's fingerprint through the sheet.
        clickSection(b->view(), MailSection::contacts);
        clickRow(b->view()->listing()->contactView(), 0);
        ContactDetail* contact = b->view()->inspector()->contactDetail();
        QTest::mouseClick(contact->verifyButton(), Qt::LeftButton);
        auto* verify = qobject_cast<VerifyPrivateContact*>(b->view()->sheetWidget());
        QVERIFY(verify);
        // A's own fingerprint is typed into B's sheet, so verification succeeds.
        typeText(verify->fingerprintField(), *a->store->fingerprint());
        QTest::mouseClick(verify->verifyButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !b->view()->page()->sheet(); }));
        QCOMPARE(contact->status()->text(), u"Parmak izi doğrulandı."_s);
        // A verified contact hides the verify button.
        QVERIFY(contact->verifyButton()->isHidden());
    }

    // A writes to B's code without being friends; B answers with "Yanıtla", which addresses the code
    // that A's connection proved, and A receives the reply, unread.
    void replyGoesBackToTheSender()
    {
        // Each test starts from a fresh testnet and issuer with new codes.
        LocalTestnet testnet;
        QVERIFY2(testnet.network(), "the loopback testnet did not start");
        IssuerService issuer;
        QVERIFY2(issuer.isReady(), "the reference issuer did not start");
        const QStringList codes = issuer.mint(2);
        QCOMPARE(codes.size(), 2);
        auto a = device(*testnet.network(), issuer);
        auto b = device(*testnet.network(), issuer);
        QVERIFY2(enrol(a.get(), codes[0]),
                 qPrintable(a->store->notice().value_or(a->store->connectionStatus())));
        QVERIFY2(enrol(b.get(), codes[1]),
                 qPrintable(b->store->notice().value_or(b->store->connectionStatus())));

        // Opened with no contact, so the sheet has a code field for B's code.
        a->view()->openCompose();
        auto* compose = qobject_cast<ComposePrivateMail*>(a->view()->sheetWidget());
        QVERIFY(compose);
        typeText(compose->codeField(), *b->store->code());
        typeText(compose->subjectField(), u"Kitap"_s);
        typeText(compose->bodyEditor(), u"Geri getirir misin?"_s);
        QTest::mouseClick(compose->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !a->view()->page()->sheet(); }));

        QVERIFY2(waitFor([&] { return b->view()->listing()->mailModel()->rowCount() == 1; }, deliveryWait),
                 qPrintable(a->store->notice().value_or(a->store->connectionStatus())));
        // The received mail counts as unread on B.
        QCOMPARE(b->store->unreadCount(), 1);
        clickRow(b->view()->listing()->mailView(), 0);
        MailDetail* detail = b->view()->inspector()->mailDetail();
        QVERIFY(detail->replyButton()->isVisible());
        QTest::mouseClick(detail->replyButton(), Qt::LeftButton);
        auto* reply = qobject_cast<ComposePrivateMail*>(b->view()->sheetWidget());
        QVERIFY(reply);
        // The reply is prefilled with A's code and a prefixed subject.
        QCOMPARE(reply->codeField()->text(), *a->store->code());
        QCOMPARE(reply->subjectField()->text(), u"Ynt: Kitap"_s);
        typeText(reply->bodyEditor(), u"Yarın getiririm."_s);
        QTest::mouseClick(reply->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !b->view()->page()->sheet(); }));

        QVERIFY2(waitFor([&] { return a->view()->listing()->mailModel()->rowCount() == 1; }, deliveryWait),
                 qPrintable(b->store->notice().value_or(b->store->connectionStatus())));
        const PrivateMail received = a->view()->listing()->mailModel()->mail(0);
        QCOMPARE(received.subject, u"Ynt: Kitap"_s);
        QCOMPARE(received.body, u"Yarın getiririm."_s);
        // The reply carries B's code as its sender, so A can answer in turn.
        QCOMPARE(received.senderCode, b->store->code());
        QVERIFY(received.isUnread);
        // A's window title begins with the app name and an unread count of one.
        QVERIFY(a->window->windowTitle().startsWith(u"Quorvel (1)"_s));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e_window.moc"
