// The peer bridge's cost on a local HyperDHT testnet (127.0.0.1 only), against a baseline measured in
// the same run: the median round trip of one delivery (supervisor → sidecar → sidecar → "packet" →
// receive → "ack" → receipt) against the median round trip of a raw hyperswarm echo between two plain
// Node processes on the same testnet (tests/network/echo.cjs). Also: how long a sidecar takes from
// launch to its "start" answer, its resident memory once started, what writing a "deliver" line costs,
// and honest delivery during a flood from another enrolled device against the same without it
// (flood.cjs).
#include "common/Failure.h"
#include "common/JsonWriter.h"
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "peer/PeerCommand.h"
#include "peer/PeerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "peer/LocalNetwork.h"
#include "peer/TestDevices.h"
#include "support/TaskWait.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int batches = 5;
constexpr int roundsPerBatch = 10;
constexpr int warmUp = 3;
constexpr int envelopeBytes = 1024;

QTextStream out(stdout);

void print(const char* name, double value, int precision = 2)
{
    out << name << ": " << QString::number(value, 'f', precision) << Qt::endl;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The sidecar running in `peerDirectory` (its working directory), found through /proc.
std::optional<double> residentMebibytes(const QString& peerDirectory)
{
    const QString wanted = QFileInfo(peerDirectory).canonicalFilePath();
    for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.front().isDigit() || QFileInfo(u"/proc/"_s + pid + u"/cwd"_s).canonicalFilePath() != wanted)
            continue;
        QFile status(u"/proc/"_s + pid + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return std::nullopt;
}

struct Sidecar
{
    Sidecar(const test::TestIssuer& issuer, const QString& code, const QJsonObject& network)
        : device(issuer, code), directory(network)
    {}

    // Launches and returns the milliseconds from launch to the "start" answer.
    double start(const test::TestIssuer& issuer)
    {
        const QString resources = directory.resourceDirectory();
        if (resources.isEmpty())
            throw std::runtime_error("network.json does not name the local testnet");
        process = std::make_unique<PeerProcess>(resources);
        process->setProver([this](const QByteArray& channel) {
            return PrivateCrypto::proveConnection(channel, device.identity);
        });
        QElapsedTimer clock;
        clock.start();
        test::waitTask(process->start(
            device.code, device.peer(), device.attestation, device.routeSignature, issuer.publicKey(),
            [this](QByteArray envelope, PeerSender) -> QCoro::Task<std::optional<QByteArray>> {
                received.start();
                co_return PrivateCrypto::receipt(envelope, device.identity);
            },
            {}));
        return double(clock.nsecsElapsed()) / 1e6;
    }

    test::TestDevice device;
    test::SidecarDirectory directory;
    std::unique_ptr<PeerProcess> process;
    QElapsedTimer received; // restarted when an envelope arrives
};

// The raw baseline: echo.cjs on the same testnet, the median of `rounds` round trips in milliseconds.
double rawEchoMedian(const QJsonObject& network, int rounds)
{
    QTemporaryDir scratch;
    const QString file = scratch.filePath(u"network.json"_s);
    QFile json(file);
    if (!json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(network).toJson()) < 0)
        throw std::runtime_error("cannot write network.json");
    json.close();
    QProcess echo;
    echo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    echo.start(test::nodeRuntime(), {QStringLiteral(QUORVEL_SOURCE_DIR "/tests/network/echo.cjs"), file,
                                     QString::number(rounds), QString::number(envelopeBytes)});
    if (!echo.waitForFinished(120000) || echo.exitCode() != 0) {
        echo.kill();
        echo.waitForFinished();
        throw std::runtime_error("the raw echo failed");
    }
    const QJsonObject result = QJsonDocument::fromJson(echo.readAllStandardOutput().trimmed()).object();
    return result.value(u"medianMs"_s).toDouble();
}

// One exchange with a sidecar that answers at once (answer.cjs): the pipes and both sides' JSON.
double scriptedRoundTripMedian(const test::TestIssuer& issuer)
{
    QTemporaryDir resources;
    const QString peer = resources.filePath(u"peer"_s);
    QDir().mkpath(peer + u"/node_modules/hyperswarm"_s);
    QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/bench/peer/answer.cjs"), peer + u"/peer.cjs"_s);
    QFile marker(peer + u"/node_modules/hyperswarm/package.json"_s);
    if (!marker.open(QIODevice::WriteOnly) || marker.write("{}") < 0)
        throw std::runtime_error("cannot write the package marker");
    marker.close();
    QFile::link(test::nodeRuntime(), peer + u"/node"_s);

    const test::TestDevice device(issuer, u"200000009"_s);
    PeerProcess process(resources.path());
    test::waitTask(process.start(device.code, device.peer(), device.attestation, device.routeSignature,
                                 issuer.publicKey(), {}, {}));
    std::vector<double> trips;
    for (int i = 0; i < warmUp + batches * roundsPerBatch; ++i) {
        QElapsedTimer clock;
        clock.start();
        test::waitTask(process.send(randomBytes(envelopeBytes), device.peer()));
        if (i >= warmUp)
            trips.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(trips);
}

// Honest delivery while one enrolled device floods the recipient (flood.cjs, with its own loopback
// testnet and sidecars): its lines are printed as they are.
void floodLines()
{
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(test::nodeRuntime(), {QStringLiteral(QUORVEL_SOURCE_DIR "/bench/peer/flood.cjs")});
    if (!flood.waitForFinished(300000) || flood.exitCode() != 0) {
        flood.kill();
        flood.waitForFinished();
        throw std::runtime_error("the flood measurement failed");
    }
    out << QString::fromUtf8(flood.readAllStandardOutput()).trimmed() << Qt::endl;
}

// What writing one "deliver" line costs: through QJsonDocument, as the bridge does, and with the
// store's own writer, for the bench's envelope and for the largest a mail can make.
void lineEncoding(const PrivatePeer& recipient)
{
    constexpr int rounds = 2000;
    for (const int bytes : {envelopeBytes, 41'000}) {
        const QByteArray envelope = randomBytes(bytes);
        std::vector<double> documents, writers;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray line = PeerCommand::deliver(recipient, envelope).encode();
            documents.push_back(double(clock.nsecsElapsed()) / 1e3);

            clock.restart();
            const PeerCommand command = PeerCommand::deliver(recipient, envelope);
            JsonWriter writer(line.size() + 16);
            writer.beginObject();
            writer.name("id");
            writer.string(uuidText(command.id));
            writer.name("op");
            writer.asciiString("deliver");
            writer.name("route");
            writer.string(*command.route);
            writer.name("signingKey");
            writer.string(*command.signingKey);
            writer.name("ciphertext");
            writer.string(*command.ciphertext);
            writer.endObject();
            const QByteArray written = writer.take();
            writers.push_back(double(clock.nsecsElapsed()) / 1e3);
            if (written.size() != line.size())
                throw std::runtime_error("the two lines differ in size");
        }
        const QString size = QString::number(bytes);
        out << "deliver line of a " << size
            << "-byte envelope via QJsonDocument median us: " << QString::number(median(documents), 'f', 1)
            << Qt::endl;
        out << "deliver line of a " << size
            << "-byte envelope via JsonWriter median us: " << QString::number(median(writers), 'f', 1)
            << Qt::endl;
    }
}

int run()
{
    test::LocalTestnet testnet;
    if (!testnet.network())
        throw std::runtime_error("no local testnet on 127.0.0.1");
    const QJsonObject network = *testnet.network();
    const test::TestIssuer issuer;
    Sidecar a(issuer, u"200000001"_s, network);
    Sidecar b(issuer, u"200000002"_s, network);

    const double startA = a.start(issuer);
    const double startB = b.start(issuer);
    const auto memory = residentMebibytes(a.directory.resourceDirectory() + u"/peer"_s);

    // Deliveries and the raw echo take turns, so that both see the same load on a shared machine.
    std::vector<double> trips;
    std::vector<double> backs; // from B's receive to A's receipt
    std::vector<double> raws;
    for (int batch = 0; batch < batches; ++batch) {
        for (int i = 0; i < (batch == 0 ? warmUp : 0) + roundsPerBatch; ++i) {
            const QByteArray envelope = randomBytes(envelopeBytes);
            QElapsedTimer clock;
            clock.start();
            const QByteArray receipt = test::waitTask(a.process->send(envelope, b.device.peer()));
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            if (!PrivateCrypto::verifyReceipt(receipt, envelope, b.device.identity.signingPublicKey()))
                throw std::runtime_error("a receipt did not verify");
            if (batch > 0 || i >= warmUp) {
                trips.push_back(elapsed);
                backs.push_back(double(b.received.nsecsElapsed()) / 1e6);
            }
        }
        raws.push_back(rawEchoMedian(network, roundsPerBatch));
    }
    const double deliver = median(trips);
    const double raw = median(raws);
    a.process.reset();
    b.process.reset();
    const double scripted = scriptedRoundTripMedian(issuer);

    print("sidecar launch to start answer ms", median({startA, startB}), 0);
    if (memory)
        print("sidecar resident memory after start MiB", *memory, 1);
    print("envelope bytes", envelopeBytes, 0);
    print("application to scripted sidecar round trip median ms", scripted, 3);
    print("deliver round trip median ms", deliver);
    print("deliver from receive to receipt median ms", median(backs));
    print("raw hyperswarm echo round trip median ms", raw, 3);
    print("deliver vs raw round trip", deliver / raw);
    lineEncoding(b.device.peer());
    floodLines();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception& error) {
        QTextStream(stderr) << "bench_peer: " << error.what() << Qt::endl;
        return 1;
    }
}
