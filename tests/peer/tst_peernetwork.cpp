// Supervisors driving real sidecars on a local HyperDHT testnet (127.0.0.1 only): resolving a code,
// delivering an envelope and getting the recipient's receipt, refusals, absent peers, and a recipient
// that dies in the middle of a delivery.
#include "common/Failure.h"
#include "common/Sleep.h"
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "peer/PeerProcess.h"
#include "peer/PeerProcessError.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "peer/LocalNetwork.h"
#include "peer/TestDevices.h"
#include "support/TaskWait.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using Outcome = std::optional<PeerProcessError>;

template <typename T> Outcome outcomeOf(QCoro::Task<T>&& task)
{
    try {
        test::waitTask(std::move(task));
    } catch (const Failure<PeerProcessError>& failure) {
        return failure.error;
    }
    return std::nullopt;
}

// The sidecar's own bounds, shortened so that the failures below come quickly.
constexpr int resolveBound = 5000;
constexpr int deliverBound = 6000;

QJsonObject shortBounds()
{
    return {{u"resolve"_s, resolveBound}, {u"deliver"_s, deliverBound}, {u"ack"_s, 5000}};
}

// One device: its keys, attested by the test's issuer, and its own running sidecar.
struct Device
{
    enum class Answer { receipt, refuse, hang };

    Device(const test::TestIssuer& issuer, const QString& code, const QJsonObject& network)
        : data(issuer, code), directory(network, shortBounds())
    {}

    bool start(const test::TestIssuer& issuer)
    {
        const QString resources = directory.resourceDirectory();
        if (resources.isEmpty())
            return false; // never launch a sidecar whose network.json is not the local testnet
        process = std::make_unique<PeerProcess>(resources);
        process->setProver([this](const QByteArray& channel) {
            return PrivateCrypto::proveConnection(channel, data.identity);
        });
        test::waitTask(process->start(
            data.code, data.peer(), data.attestation, data.routeSignature, issuer.publicKey(),
            [this](QByteArray envelope, PeerSender sender) -> QCoro::Task<std::optional<QByteArray>> {
                received.append(envelope);
                senders.append(sender);
                if (answer == Answer::refuse)
                    co_return std::nullopt;
                if (answer == Answer::hang)
                    co_await sleepFor(60s, hangUp); // until the test ends

                co_return PrivateCrypto::receipt(envelope, data.identity);
            },
            [this]() { ++stops; }));
        return process->isRunning();
    }

    test::TestDevice data;
    test::SidecarDirectory directory;
    std::unique_ptr<PeerProcess> process;
    Answer answer = Answer::receipt;
    QList<QByteArray> received;
    QList<PeerSender> senders;
    int stops = 0;
    CancellationToken hangUp;
};

} // namespace

class TestPeerNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!test::nodeRuntime().isEmpty(), "Node.js is needed for the sidecar");
        QVERIFY2(QFileInfo::exists(
                     QStringLiteral(QUORVEL_SOURCE_DIR "/peer/node_modules/hyperswarm/package.json")),
                 "run scripts/setup: the sidecar's packages are missing");
        m_testnet = std::make_unique<test::LocalTestnet>();
        QVERIFY2(m_testnet->network(), "no local testnet on 127.0.0.1");
        m_a = std::make_unique<Device>(m_issuer, u"100000001"_s, *m_testnet->network());
        m_b = std::make_unique<Device>(m_issuer, u"100000002"_s, *m_testnet->network());
        QVERIFY(m_a->start(m_issuer));
        QVERIFY(m_b->start(m_issuer));
    }

    void cleanupTestCase()
    {
        if (m_b) {
            m_b->hangUp.cancel();
            QTest::qWait(100); // let the hanging receive and the task that called it finish
        }
        m_a.reset();
        m_b.reset();
        m_testnet.reset();
    }

    void resolvesAnotherDevicesVerifiedProfile()
    {
        QCOMPARE(test::waitTask(m_a->process->resolve(m_b->data.code, m_issuer.publicKey())),
                 m_b->data.peer());
    }

    void deliversAndGetsTheRecipientsReceipt()
    {
        m_b->answer = Device::Answer::receipt;
        const QByteArray envelope = randomBytes(2000);
        const QByteArray receipt = test::waitTask(m_a->process->send(envelope, m_b->data.peer()));
        QCOMPARE(m_b->received.last(), envelope);
        QCOMPARE(m_b->senders.last(), (PeerSender{m_a->data.code, m_a->data.peer()})); // the proven sender
        QVERIFY(PrivateCrypto::verifyReceipt(receipt, envelope, m_b->data.identity.signingPublicKey()));
    }

    void refusalIsRejected()
    {
        m_b->answer = Device::Answer::refuse;
        const QByteArray envelope = randomBytes(100);
        QCOMPARE(outcomeOf(m_a->process->send(envelope, m_b->data.peer())),
                 Outcome(PeerProcessError::rejected));
        QCOMPARE(m_b->received.last(), envelope);
        m_b->answer = Device::Answer::receipt;
    }

    void absentDeviceIsOfflineWithinTheBound()
    {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(outcomeOf(m_a->process->resolve(u"100000003"_s, m_issuer.publicKey())),
                 Outcome(PeerProcessError::offline));
        QVERIFY2(clock.elapsed() < resolveBound + 3000, qPrintable(QString::number(clock.elapsed())));

        clock.restart();
        QCOMPARE(outcomeOf(
                     m_a->process->send(randomBytes(100), test::TestDevice(m_issuer, u"100000099"_s).peer())),
                 Outcome(PeerProcessError::offline));
        QVERIFY2(clock.elapsed() < deliverBound + 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_a->process->isRunning());
    }

    // Another enrolled device announces B's route with its own attested keys and a valid route
    // signature of its own, and answers at once: every envelope for B still reaches B, none reaches it,
    // and it cannot speak as B either.
    void aDeviceThatClaimsAnotherRouteGetsNothing()
    {
        Device mallory(m_issuer, u"100000066"_s, *m_testnet->network());
        mallory.data.route = m_b->data.route;
        mallory.data.routeSignature =
            base64URLString(mallory.data.identity.signRoute(mallory.data.route, mallory.data.attestation));
        QVERIFY(mallory.start(m_issuer));
        m_b->answer = Device::Answer::receipt;
        const qsizetype before = m_b->received.size();
        for (int i = 0; i < 4; ++i) {
            const QByteArray envelope = randomBytes(300);
            const QByteArray receipt = test::waitTask(m_a->process->send(envelope, m_b->data.peer()));
            QVERIFY(PrivateCrypto::verifyReceipt(receipt, envelope, m_b->data.identity.signingPublicKey()));
        }
        QCOMPARE(m_b->received.size(), before + 4);
        QVERIFY(mallory.received.isEmpty());
        // Mail for the device that owns the keys mallory announces still reaches mallory.
        QVERIFY(test::waitTask(m_a->process->send(randomBytes(100), mallory.data.peer())).size() == 64);
        QCOMPARE(mallory.received.size(), 1);
        QCOMPARE(mallory.senders.first(), (PeerSender{m_a->data.code, m_a->data.peer()}));
    }

    // Runs last: B does not come back.
    void recipientKilledDuringADelivery()
    {
        m_b->answer = Device::Answer::hang;
        const int before = int(m_b->received.size());
        auto delivery = m_a->process->send(randomBytes(100), m_b->data.peer());
        QVERIFY(QTest::qWaitFor([&]() { return m_b->received.size() > before; }, 15000));
        m_b->process.reset(); // kills B's sidecar while its "ack" is outstanding
        QElapsedTimer clock;
        clock.start();
        // Retried later, not shown to the user as a refusal.
        QCOMPARE(outcomeOf(std::move(delivery)), Outcome(PeerProcessError::offline));
        qInfo("offline %lld ms after the recipient died", qint64(clock.elapsed()));
        QVERIFY(clock.elapsed() < deliverBound + 3000);
        QVERIFY(m_a->process->isRunning());
        QCOMPARE(m_a->stops, 0);
    }

private:
    test::TestIssuer m_issuer;
    std::unique_ptr<test::LocalTestnet> m_testnet;
    std::unique_ptr<Device> m_a;
    std::unique_ptr<Device> m_b;
};

QTEST_GUILESS_MAIN(TestPeerNetwork)
#include "tst_peernetwork.moc"
