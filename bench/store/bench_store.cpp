// The store's own cost around what it cannot avoid, each against a baseline measured in the same run.
//
// Receiving: envelopes into a store whose document already holds 1,000, 10,000 and 100,000 received
// mails (each with its record in `received`), one at a time (each waiting for its own commit) and in
// a burst (the commit queue writes them together); the speed-up of the burst at 10,000 is the ratio.
// Beside them, the commit's floor: sealing the same JSON with the key in hand and replacing the file
// durably.
//
// Sending: on a loopback HyperDHT testnet (127.0.0.1 only), the time from `send` to the entry's
// committed `isDelivered` between two stores with real sidecars, with the recipient already known
// and with the recipient resolved first, against the round trip of one delivery between two bare
// supervisors on the same testnet (whose receiver only signs the receipt). Rounds of the three
// alternate.
//
// Prints `name: value` lines; each part ends with its ratio, the sending ratio last.
#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivatePayload.h"
#include "peer/PeerProcess.h"
#include "peer/PeerSender.h"
#include "peer/PeerWireProfile.h"
#include "storage/DurableFile.h"
#include "storage/FileSystem.h"
#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"
#include "storage/VaultBox.h"
#include "store/PrivateStore.h"

#include "peer/LocalNetwork.h"
#include "support/TaskWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The store's private operations, for driving them one at a time.
class PrivateStoreTestAccess
{
public:
    static std::optional<QByteArray> receive(PrivateStore& store, const QByteArray& envelope,
                                             const PeerSender& sender)
    {
        return test::waitTask(store.receive(envelope, sender));
    }
    static QCoro::Task<std::optional<QByteArray>> receiveLater(PrivateStore& store, QByteArray envelope,
                                                               PeerSender sender)
    {
        return store.receive(std::move(envelope), std::move(sender));
    }
    static QCoro::Task<void> connectIfNeeded(PrivateStore& store) { return store.connectIfNeeded(); }
    static const PrivateState& state(const PrivateStore& store) { return *store.m_state; }
    static bool isOutboxJobRunning(const PrivateStore& store) { return store.m_outboxJob; }
    // The recipient is looked up again on the next mail to its code.
    static void forgetCode(PrivateStore& store, const QString& code)
    {
        PrivateState document = *store.newest();
        document.knownCodes.remove(code);
        test::waitTask(store.commit(std::move(document)));
    }
};
using Access = PrivateStoreTestAccess;

namespace {

QTextStream out(stdout);

void print(const QString& name, double value, int precision = 2)
{
    out << name << ": " << QString::number(value, 'f', precision) << Qt::endl;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// An issuer key of the benchmark's own.
struct Issuer
{
    PrivateIdentity keys = PrivateIdentity::create();

    QString key() const { return base64URLString(keys.signingPublicKey()); }

    PrivateState enrolled(const QString& code) const
    {
        PrivateState state = PrivateState::create();
        const PrivatePeer peer = state.selfPeer();
        const QString statement = u"quorvel/activation/v1\n"_s + code + u'\n' +
                                  base64URLString(peer.encryptionKey) + u'\n' +
                                  base64URLString(peer.signingKey);
        state.code = code;
        state.issuerKey = key();
        state.attestation = base64URLString(keys.sign(statement.toUtf8()));
        return state;
    }
};

// About 600 bytes of mixed text, like a short letter.
QString letter(int n)
{
    QString body = u"Merhaba, yarın dörtte çay içelim mi? "_s;
    while (body.size() < 560)
        body += u"Geçen hafta konuştuğumuz konu hakkında birkaç düşüncem var; görüşünce anlatırım. "_s;
    return body + QString::number(n);
}

struct OpenStore
{
    QString vaultDirectory;
    std::unique_ptr<PrivateStore> store;
    CancellationToken token; // cancelled: restored, without the cycle
    std::optional<QCoro::Task<void>> restored;

    OpenStore(const QString& directory, const QString& resources, Timings timings = {})
        : vaultDirectory(directory)
    {
        store = std::make_unique<PrivateStore>(PrivateStore::Options{directory, resources, {}, timings, {}});
        token.cancel();
        restored.emplace(store->start(token));
        if (!store->code())
            throw std::runtime_error("the store did not restore its document");
    }
};

// The floor of one commit: seal the same JSON text with the key in hand and replace the file
// durably (file and directory synced), nothing else.
double floorMs(const QString& directory, const QByteArray& json)
{
    static const QByteArray key = randomBytes(PrivateVault::keyLength);
    FileSystem disk;
    QElapsedTimer clock;
    clock.start();
    const QByteArray box = vaultbox::seal(key, json);
    durable::replaceFile(disk, directory + u"/floor.vault"_s, box, 0600);
    return elapsedMs(clock);
}

struct ReceiveFigures
{
    double oneByOneMs = 0; // every envelope waits for its own commit before the next arrives
    double burstMs = 0;    // the same number arriving at once, written together
};

// Receiving at one size: `envelopes` envelopes from a contact into a store whose document already holds
// `existing` received mails (each with its record in `received`), first one at a time, each waiting
// for its own commit, then as many again all at once. Bare vault saves of the same document alternate
// with the single receives, so a busy disk slows both alike.
// `own` with `existing` received mails from `sender`, each with its record in `received`, and the
// sender as a friend: no cap on what it sends.
void fillMailbox(PrivateState& own, const PrivateState& sender, int existing)
{
    for (int i = 0; i < existing; ++i) {
        PrivateMail mail;
        mail.id = QUuid::createUuid();
        mail.subject = u"Konu "_s + QString::number(i);
        mail.body = letter(i);
        mail.date = 700000000 + i;
        mail.peer = sender.selfPeer();
        mail.isDelivered = true;
        own.inbox.prepend(mail);
        own.received.insert(mail.id, ReceivedRecord{sender.selfPeer(), QByteArray(32, char(i))});
    }
    own.knownPeers.insert(sender.route, sender.selfPeer());
    own.knownCodes.insert(*sender.code, sender.selfPeer());
    own.contacts.append(PrivateContact{sender.selfPeer(), true});
}

std::vector<QByteArray> envelopesFrom(const PrivateState& sender, const PrivateState& to, int count)
{
    std::vector<QByteArray> sealed;
    sealed.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        PrivatePayload payload;
        payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        payload.sender = sender.selfPeer();
        payload.subject = u"Yeni "_s + QString::number(i);
        payload.body = letter(i);
        payload.sentAt = 800000000 + i;
        sealed.push_back(PrivateCrypto::seal(payload, sender.identity, to.selfPeer().encryptionKey));
    }
    return sealed;
}

// The envelopes from `first` on, all arriving at once; the time until the last is filed.
double burstMs(PrivateStore& store, const std::vector<QByteArray>& sealed, std::size_t first,
               const PeerSender& proven)
{
    QElapsedTimer burst;
    burst.start();
    std::vector<QCoro::Task<std::optional<QByteArray>>> arriving;
    for (std::size_t i = first; i < sealed.size(); ++i)
        arriving.push_back(Access::receiveLater(store, sealed[i], proven));
    for (auto& task : arriving) {
        if (!test::waitTask(std::move(task)))
            throw std::runtime_error("an envelope of the burst was refused");
    }
    return elapsedMs(burst);
}

// Receiving at one size: `envelopes` envelopes from a contact into a store whose document already holds
// `existing` received mails, first one at a time, each waiting for its own commit, then as many again
// all at once. Bare vault saves of the same document alternate with the single receives, so a busy
// disk slows both alike.
ReceiveFigures receiving(const Issuer& issuer, int existing, int envelopes)
{
    constexpr int saveEvery = 5;
    QTemporaryDir data;
    const QString directory = data.filePath(u"Quorvel Private"_s);
    PrivateState own = issuer.enrolled(u"500000001"_s);
    const PrivateState sender = issuer.enrolled(u"500000002"_s);
    fillMailbox(own, sender, existing);
    PrivateVault(directory).save(own);
    const PeerSender proven{*sender.code, sender.selfPeer()};
    const std::vector<QByteArray> sealed = envelopesFrom(sender, own, 2 * envelopes);

    OpenStore open(directory, QString());
    const PrivateVault bare(directory);
    std::vector<double> receives, saves, floors;
    ReceiveFigures figures;
    for (int i = 0; i < envelopes; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!Access::receive(*open.store, sealed[std::size_t(i)], proven))
            throw std::runtime_error("an envelope was refused");
        receives.push_back(elapsedMs(clock));
        figures.oneByOneMs += receives.back();
        if (i % saveEvery == 0) {
            // The same document the receive just committed, written again by the vault alone.
            const PrivateState& document = Access::state(*open.store);
            QElapsedTimer saveClock;
            saveClock.start();
            bare.save(document);
            saves.push_back(elapsedMs(saveClock));
            floors.push_back(floorMs(data.path(), document.toJson()));
        }
    }

    figures.burstMs = burstMs(*open.store, sealed, std::size_t(envelopes), proven);

    const QString size = QString::number(existing);
    print(u"commit cost: receive median ms ("_s + size + u" mails)"_s, median(receives), 3);
    print(u"bare vault save median ms ("_s + size + u" mails)"_s, median(saves), 3);
    print(u"encrypt and durable write floor median ms ("_s + size + u" mails)"_s, median(floors), 3);
    print(u"burst of "_s + QString::number(envelopes) + u" receives ms ("_s + size + u" mails)"_s,
          figures.burstMs, 1);
    return figures;
}

// Sending between two stores, against two bare supervisors.
struct Peer
{
    test::SidecarDirectory directory;
    QTemporaryDir data;
    PrivateState state;

    Peer(const QJsonObject& network, PrivateState device)
        : directory(network, timeouts()), state(std::move(device))
    {}

    static QJsonObject timeouts()
    {
        return QJsonObject{
            {u"start"_s, 15000}, {u"resolve"_s, 15000}, {u"deliver"_s, 15000}, {u"ack"_s, 10000}};
    }

    QString resources() const
    {
        const QString checked = directory.resourceDirectory();
        if (checked.isEmpty())
            throw std::runtime_error("a sidecar directory does not name only 127.0.0.1");
        return checked;
    }
};

struct BareSupervisor
{
    Peer peer;
    std::unique_ptr<PeerProcess> process;

    BareSupervisor(const QJsonObject& network, PrivateState device, const QString& issuerKey)
        : peer(network, std::move(device))
    {
        process = std::make_unique<PeerProcess>(peer.resources());
        const PrivateState& s = peer.state;
        const QString signature = base64URLString(s.identity.signRoute(s.route, *s.attestation));
        const PrivateIdentity identity = s.identity;
        process->setProver([identity](const QByteArray& channel) {
            return PrivateCrypto::proveConnection(channel, identity);
        });
        test::waitTask(process->start(
            *s.code, s.selfPeer(), *s.attestation, signature, issuerKey,
            [identity](QByteArray envelope, PeerSender) -> QCoro::Task<std::optional<QByteArray>> {
                co_return PrivateCrypto::receipt(envelope, identity);
            },
            {}));
    }
};

// One mail from `send` on `from` to its committed `isDelivered`, in milliseconds since the call: when
// the sender's queueing commit was published, when the recipient's commit of the mail was, and when
// the sender's commit of the receipt was.
struct Timeline
{
    double queued = 0;
    double filed = 0;
    double delivered = 0;
};

Timeline queueToDelivered(PrivateStore& from, PrivateStore& to, const QString& code, int n)
{
    QEventLoop loop;
    Timeline timeline;
    bool delivered = false;
    QElapsedTimer clock;
    const auto sent = QObject::connect(&from, &PrivateStore::sentChanged, &loop, [&] {
        if (timeline.queued == 0)
            timeline.queued = elapsedMs(clock);
        if (!delivered && !from.sent().isEmpty() && from.sent().first().isDelivered) {
            timeline.delivered = elapsedMs(clock);
            delivered = true;
            loop.quit();
        }
    });
    const auto filed = QObject::connect(&to, &PrivateStore::inboxChanged, &loop, [&] {
        if (timeline.filed == 0)
            timeline.filed = elapsedMs(clock);
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    clock.start();
    const bool queued = test::waitTask(from.send(code, u"Ölçüm"_s, letter(n), false));
    if (queued && !delivered)
        loop.exec();
    QObject::disconnect(sent);
    QObject::disconnect(filed);
    if (!delivered)
        throw std::runtime_error(
            (u"a mail was not delivered: "_s + from.notice().value_or(u"no notice"_s)).toStdString());
    // The job ends right after its commit; the next mail starts a new one.
    while (Access::isOutboxJobRunning(from))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return timeline;
}

// How many descriptors the process holds.
int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size());
}

// Waits until the process holds no more descriptors than `before`: a file that a save replaced, which
// it lets go of on a thread of its own (DurableFile.h), is then closed.
void waitForRelease(int before)
{
    for (int i = 0; i < 100'000 && openDescriptors() > before; ++i)
        QThread::usleep(100);
}

// What one commit of a small document costs here: the whole vault save, and its key look-up on the
// Secret Service alone (the rest is sealing and the durable replace of the file). Each is timed once
// the one before has let go of the file it replaced.
double commitCost(const PrivateState& document)
{
    QTemporaryDir data;
    const PrivateVault vault(data.filePath(u"v"_s));
    vault.save(document);
    SecretServiceKeyStore keys;
    std::vector<double> saves, lookups, floors;
    for (int i = 0; i < 40; ++i) {
        const int descriptors = openDescriptors();
        QElapsedTimer clock;
        clock.start();
        vault.save(document);
        saves.push_back(elapsedMs(clock));
        waitForRelease(descriptors);
        clock.restart();
        keys.find(PrivateVault::service(), PrivateVault::account());
        lookups.push_back(elapsedMs(clock));
        floors.push_back(floorMs(data.path(), document.toJson()));
        waitForRelease(descriptors);
    }
    print(u"vault save of a small document median ms"_s, median(saves), 3);
    print(u"of which the key look-up, median ms"_s, median(lookups), 3);
    print(u"small save vs floor"_s, median(saves) / median(floors));
    return median(saves);
}

// One delivery between the bare supervisors: the send, timed, and its receipt checked.
double bareRoundTrip(BareSupervisor& from, BareSupervisor& to, int n)
{
    PrivatePayload payload;
    payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    payload.sender = from.peer.state.selfPeer();
    payload.subject = u"Ölçüm"_s;
    payload.body = letter(n);
    const PrivatePeer recipient = to.peer.state.selfPeer();
    const QByteArray envelope =
        PrivateCrypto::seal(payload, from.peer.state.identity, recipient.encryptionKey);
    QElapsedTimer clock;
    clock.start();
    const QByteArray receipt = test::waitTask(from.process->send(envelope, recipient));
    const double trip = elapsedMs(clock);
    if (!PrivateCrypto::verifyReceipt(receipt, envelope, recipient.signingKey))
        throw std::runtime_error("a bare receipt did not verify");
    return trip;
}

struct SendSeries
{
    std::vector<double> known, resolved, trips, queueing, filing, receipting;
};

// Prints the rounds' figures and the target lines, with the saves of `document` for the floor; returns
// queue to delivered against the bare round trip.
double printSending(const SendSeries& series, const PrivateState& document)
{
    const double trip = median(series.trips);
    print(u"supervisor delivery round trip median ms"_s, trip, 3);
    print(u"queue to delivered, recipient known, median ms"_s, median(series.known), 3);
    print(u"  of which queueing (the sender's commit) median ms"_s, median(series.queueing), 3);
    print(u"  of which to the recipient's commit median ms"_s, median(series.filing), 3);
    print(u"  of which receipt back and the sender's commit median ms"_s, median(series.receipting), 3);
    print(u"queue to delivered, recipient resolved first, median ms"_s, median(series.resolved), 3);
    const double save = commitCost(document);
    print(u"queue to delivered (resolved first) vs supervisor round trip"_s, median(series.resolved) / trip);
    // Sender's queueing commit, recipient's filing commit, sender's delivered commit: three saves that
    // no implementation can skip, around one delivery round trip.
    print(u"queue to delivered vs round trip plus three saves"_s, median(series.known) / (trip + 3 * save));
    return median(series.known) / trip;
}

double sending(const Issuer& issuer)
{
    // 54 mails from one device to another in all: within the burst that a recipient's sidecar grants
    // one sender (64) before it answers "busy" and the mail waits for its retry.
    constexpr int batches = 3;
    constexpr int roundsPerBatch = 8;
    constexpr int warmUp = 3;
    test::LocalTestnet testnet;
    if (!testnet.network())
        throw std::runtime_error("no local testnet on 127.0.0.1");
    const QJsonObject network = *testnet.network();

    BareSupervisor bareA(network, issuer.enrolled(u"510000001"_s), issuer.key());
    BareSupervisor bareB(network, issuer.enrolled(u"510000002"_s), issuer.key());

    Peer a(network, issuer.enrolled(u"520000001"_s));
    Peer b(network, issuer.enrolled(u"520000002"_s));
    Timings timings;
    timings.peerRequest = 30s;
    // Friends already: a stranger may fill the inbox only so far, and the rounds send more than that.
    a.state.contacts.append(PrivateContact{b.state.selfPeer(), true});
    b.state.contacts.append(PrivateContact{a.state.selfPeer(), true});
    PrivateVault(a.data.filePath(u"v"_s)).save(a.state);
    PrivateVault(b.data.filePath(u"v"_s)).save(b.state);
    OpenStore storeA(a.data.filePath(u"v"_s), a.resources(), timings);
    OpenStore storeB(b.data.filePath(u"v"_s), b.resources(), timings);
    test::waitTask(Access::connectIfNeeded(*storeA.store));
    test::waitTask(Access::connectIfNeeded(*storeB.store));
    if (storeA.store->connectionStatus() != u"Eş ağı başlatıldı"_s ||
        storeB.store->connectionStatus() != u"Eş ağı başlatıldı"_s)
        throw std::runtime_error("a store did not join the testnet");
    const QString codeB = *b.state.code;

    SendSeries series;
    int n = 0;
    for (int round = 0; round < warmUp + batches * roundsPerBatch; ++round) {
        const double trip = bareRoundTrip(bareA, bareB, n);
        // The store with the recipient resolved first, then with it known.
        Access::forgetCode(*storeA.store, codeB);
        const Timeline first = queueToDelivered(*storeA.store, *storeB.store, codeB, ++n);
        const Timeline again = queueToDelivered(*storeA.store, *storeB.store, codeB, ++n);
        if (round < warmUp)
            continue;
        series.trips.push_back(trip);
        series.resolved.push_back(first.delivered);
        series.known.push_back(again.delivered);
        series.queueing.push_back(again.queued);
        series.filing.push_back(again.filed - again.queued);
        series.receipting.push_back(again.delivered - again.filed);
    }
    const double ratio = printSending(series, Access::state(*storeA.store));
    storeA.store.reset();
    storeB.store.reset();
    QCoreApplication::sendPostedEvents(nullptr,
                                       QEvent::DeferredDelete); // the supervisors stop their sidecars
    return ratio;
}

int run()
{
    const Issuer issuer;
    // The commit cost grows with the document; 100k is printed to show how, with fewer envelopes.
    receiving(issuer, 1000, 100);
    const ReceiveFigures tenThousand = receiving(issuer, 10000, 100);
    receiving(issuer, 100000, 10);
    print(u"burst receive vs one commit per envelope (10k)"_s, tenThousand.oneByOneMs / tenThousand.burstMs);
    print(u"queue to delivered vs supervisor round trip"_s, sending(issuer));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception& error) {
        QTextStream(stderr) << "bench_store: " << error.what() << Qt::endl;
        return 1;
    }
}
