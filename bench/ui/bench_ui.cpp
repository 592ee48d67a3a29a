// How fast the window opens and answers with a vault of 10,000 mails.
//
//   first paint: process start to the first painted mailbox list, in a child process
//   vault load:  process start to the vault read, in a child process (the baseline)
//   empty window: process start to the first paint of an empty window (the toolkit's own cost)
//   section switch / select mail: median time to switch sections and to select a mail, including
//   the repaint, in the opened window
//
// Run it inside scripts/lib/private-session (scripts/bench ui does): the vault key lives on the
// session's throwaway keyring.
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivatePayload.h"
#include "peer/PeerSender.h"
#include "storage/PrivateState.h"
#include "storage/PrivateVault.h"
#include "store/PrivateStore.h"
#include "store/VaultPreload.h"
#include "ui/ListColumn.h"
#include "ui/MailListModel.h"
#include "ui/PrivateView.h"
#include "ui/PrivateViewState.h"
#include "ui/PrivateWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

// The store's receiving path, as the peer supervisor calls it.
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

constexpr int mailCount = 10'000;
constexpr int childRuns = 5;
constexpr int interactionRuns = 41;

PrivatePeer peer(int n)
{
    const char seed = char('a' + n % 26);
    return PrivatePeer{QString(43, QLatin1Char(seed)), QByteArray(32, seed), QByteArray(32, char(seed + 1))};
}

// A friend of the big mailbox's owner, who writes to it during the stall measurement.
PrivateState correspondent()
{
    static const PrivateState state = [] {
        PrivateState friendState = PrivateState::create();
        friendState.code = QStringLiteral("555000111");
        return friendState;
    }();
    return state;
}

PrivateState bigState()
{
    PrivateState state = PrivateState::create();
    state.code = QStringLiteral("123456789");
    const QString words = QStringLiteral(
        "Merhaba, bu bir deneme iletisidir; içinde biraz uzunca bir metin var ki satırlar dolsun. ");
    for (int n = 0; n < mailCount; ++n) {
        PrivateMail mail;
        mail.id = QUuid::createUuid();
        mail.subject = QStringLiteral("İleti %1").arg(n);
        mail.body = n % 3 == 0 ? QString() : words.repeated(1 + n % 7);
        mail.date = 800'000'000.0 - n * 600.0;
        mail.kind = n % 50 == 0 ? PrivateMessageKind::friendRequest : PrivateMessageKind::message;
        if (mail.kind == PrivateMessageKind::friendRequest)
            mail.requestStatus = PrivateRequestStatus::pending;
        mail.peer = peer(n);
        mail.isDelivered = true;
        // What the store keeps of every envelope it filed.
        state.received.insert(mail.id, ReceivedRecord{*mail.peer, QByteArray(32, char(n))});
        state.inbox.append(mail);
    }
    state.contacts.append(PrivateContact{correspondent().selfPeer(), true});
    for (int n = 0; n < 200; ++n) {
        PrivateMail mail;
        mail.id = QUuid::createUuid();
        mail.subject = QStringLiteral("Giden %1").arg(n);
        mail.body = words;
        mail.date = 800'000'000.0 - n * 900.0;
        mail.isOutgoing = true;
        mail.isDelivered = n % 2 == 0;
        mail.recipientCode = QStringLiteral("987654321");
        state.sent.append(mail);
    }
    return state;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The child that only reads the vault.
int childLoad(const QString& directory)
{
    const auto state = PrivateVault(directory).load<PrivateState>();
    std::printf("ready %lld\n", qlonglong(state ? state->inbox.size() : -1));
    std::fflush(stdout);
    return 0;
}

// Watches the mailbox list for its first paint with rows in it.
class FirstPaint : public QObject
{
public:
    FirstPaint(PrivateView* view) : m_view(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done && m_view->listing()->mailModel()->rowCount() > 0) {
            m_done = true;
            // Report once this paint has been delivered.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::printf("ready painted\n");
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PrivateView* m_view;
    bool m_done = false;
};

// The child that opens the window and ends at the first painted mailbox.
int childWindow(const QString& directory, QApplication& application)
{
    PrivateAppearance::apply(application);
    // As the application does: the vault read starts first, on a thread of its own.
    PrivateStore::Options options;
    options.vaultDirectory = directory;
    options.preloaded = preloadVault(directory);
    PrivateStore store(options);
    PrivateWindow window(&store);
    FirstPaint watcher(window.view());
    window.view()->listing()->mailView()->viewport()->installEventFilter(&watcher);
    window.show();
    return application.exec();
}

// The child that shows an empty window: what the toolkit costs before any of ours.
class PaintReporter : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (std::exchange(m_done, true))
            return;
        std::printf("ready painted\n");
        std::fflush(stdout);
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }

private:
    bool m_done = false;
};

int childEmpty(QApplication& application)
{
    PaintReporter window;
    window.resize(1140, 740);
    window.show();
    return application.exec();
}

// Milliseconds from starting a child of this program until it says "ready".
double timeChild(const QString& mode, const QString& directory)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {mode, directory});
    while (child.waitForReadyRead(60'000)) {
        if (child.readAll().contains("ready")) {
            const double elapsed = clock.nsecsElapsed() / 1e6;
            child.waitForFinished(10'000);
            return elapsed;
        }
    }
    qFatal("bench_ui: the %s child did not report", qPrintable(mode));
}

// Runs the pending layout and paints what changed, as the next frame would.
void repaintNow(QWidget* window)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(window->windowHandle(), QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

struct StartUp
{
    double load = 0;  // median vault load, the baseline
    double paint = 0; // median first paint
    double empty = 0; // median first paint of an empty window
};

// Each child runs in turn, so that one's start-up does not slow another's.
StartUp measureStartUp(const QString& directory)
{
    QList<double> loads;
    QList<double> paints;
    QList<double> empties;
    for (int run = 0; run < childRuns; ++run) {
        empties << timeChild(QStringLiteral("--empty"), directory);
        loads << timeChild(QStringLiteral("--load"), directory);
        paints << timeChild(QStringLiteral("--window"), directory);
    }
    return {median(loads), median(paints), median(empties)};
}

struct Interactions
{
    double sectionSwitch = 0;
    double selection = 0;
};

Interactions measureInteractions(PrivateWindow& window)
{
    PrivateView* view = window.view();
    QList<double> switches;
    QList<double> selections;
    QElapsedTimer clock;
    for (int run = 0; run < interactionRuns; ++run) {
        const MailSection target = run % 2 == 0 ? MailSection::sent : MailSection::inbox;
        clock.start();
        view->selectSection(target);
        repaintNow(&window);
        switches << clock.nsecsElapsed() / 1e6;
    }
    view->selectSection(MailSection::inbox);
    repaintNow(&window);
    // Let the list finish laying out its rows in the background, as it does while the user reads.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    MailListModel* model = view->listing()->mailModel();
    for (int run = 0; run < interactionRuns; ++run) {
        const QUuid id = model->mail((run * 37) % 20).id;
        clock.start();
        view->page()->setSelectedMailID(id);
        repaintNow(&window);
        selections << clock.nsecsElapsed() / 1e6;
    }
    return {median(switches), median(selections)};
}

// The 200 envelopes of the stall run, from `from` to the big mailbox's owner.
QList<QByteArray> burstEnvelopes(const PrivateState& from, const PrivateState& to)
{
    QList<QByteArray> envelopes;
    for (int n = 0; n < 200; ++n) {
        PrivatePayload payload;
        payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        payload.sender = from.selfPeer();
        payload.subject = QStringLiteral("Yeni %1").arg(n);
        payload.body = QStringLiteral("Kısa bir ileti.");
        payload.sentAt = 800'100'000.0 + n;
        envelopes << PrivateCrypto::seal(payload, from.identity, to.selfPeer().encryptionKey);
    }
    return envelopes;
}

struct Stall
{
    double longest = 0; // ms
    int received = 0;
    int sent = 0;
};

// The longest gap between two turns of the event loop while 200 envelopes arrive (two every 10 ms)
// and 20 mails are sent (one every 50 ms): what the person at the window would feel as a stall.
Stall measureStall(PrivateStore& store, const PrivateState& state)
{
    const PrivateState from = correspondent();
    const QList<QByteArray> envelopes = burstEnvelopes(from, state);
    const PeerSender sender{*from.code, from.selfPeer()};
    Stall stall;
    int arrived = 0;
    int queued = 0;
    auto arrive = [&](QByteArray envelope) -> QCoro::Task<void> {
        if (co_await PrivateStoreTestAccess::receive(store, std::move(envelope), sender))
            ++stall.received;
    };
    auto sendOne = [&](int n) -> QCoro::Task<void> {
        if (co_await store.send(QStringLiteral("987654321"), QStringLiteral("Giden %1").arg(n),
                                QStringLiteral("…"), false))
            ++stall.sent;
    };
    std::vector<QCoro::Task<void>> running;
    QElapsedTimer sinceTurn;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        stall.longest = std::max(stall.longest, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    QTimer arrivals;
    arrivals.setInterval(10);
    QObject::connect(&arrivals, &QTimer::timeout, [&] {
        for (int i = 0; i < 2 && arrived < envelopes.size(); ++i)
            running.push_back(arrive(envelopes.at(arrived++)));
    });
    QTimer sends;
    sends.setInterval(50);
    QObject::connect(&sends, &QTimer::timeout, [&] {
        if (queued < 20)
            running.push_back(sendOne(queued++));
    });
    sinceTurn.start();
    ticker.start();
    arrivals.start();
    sends.start();
    QElapsedTimer stallRun;
    stallRun.start();
    while ((stall.received < envelopes.size() || stall.sent < 20) && stallRun.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return stall;
}

// The child processes that `timeChild` starts; -1 when this is not one of them.
int runAsChild(int argc, char** argv, QApplication& application)
{
    if (argc != 3)
        return -1;
    const QString directory = QString::fromLocal8Bit(argv[2]);
    if (qstrcmp(argv[1], "--prepare") == 0) {
        PrivateVault(directory).save(bigState());
        return 0;
    }
    if (qstrcmp(argv[1], "--empty") == 0)
        return childEmpty(application);
    if (qstrcmp(argv[1], "--window") == 0)
        return childWindow(directory, application);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--load") == 0) {
        QCoreApplication application(argc, argv);
        return childLoad(QString::fromLocal8Bit(argv[2]));
    }
    QApplication application(argc, argv);
    if (const int child = runAsChild(argc, argv, application); child >= 0)
        return child;

    QTemporaryDir directory;
    const PrivateState state = bigState();
    PrivateVault(directory.path()).save(state);
    const StartUp startUp = measureStartUp(directory.path());

    // Interactions in a window of our own over the same vault.
    PrivateAppearance::apply(application);
    PrivateStore::Options options;
    options.vaultDirectory = directory.path();
    PrivateStore store(options);
    PrivateWindow window(&store);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (!store.code() && wait.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    repaintNow(&window);
    const Interactions interactions = measureInteractions(window);
    const Stall stall = measureStall(store, state);

    QTextStream out(stdout);
    out << "mails: " << mailCount << "\n";
    out << "envelopes filed / mails queued during the stall run: " << stall.received << " / " << stall.sent
        << "\n";
    out << "longest stall during burst and sends (10k) ms: " << stall.longest << "\n";
    out << "vault load (10k) ms: " << startUp.load << "\n";
    out << "first paint (10k) ms: " << startUp.paint << "\n";
    out << "empty window first paint ms: " << startUp.empty << "\n";
    out << "first paint minus empty window vs vault load (10k): "
        << (startUp.paint - startUp.empty) / startUp.load << "\n";
    out << "section switch median ms: " << interactions.sectionSwitch << "\n";
    out << "select mail median ms: " << interactions.selection << "\n";
    out << "first paint vs vault load (10k): " << startUp.paint / startUp.load << "\n";
    return 0;
}
