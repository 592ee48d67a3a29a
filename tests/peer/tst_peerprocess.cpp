// The supervisor against the scripted sidecar (support/FakeSidecar.h): launch, framing, matching,
// time-outs, limits, the child's end and its log, packets and the checks of resolved profiles and
// receipts.
#include "common/Failure.h"
#include "common/Sleep.h"
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/Primitives.h"
#include "peer/PeerLaunch.h"
#include "peer/PeerProcess.h"
#include "peer/PeerProcessError.h"
#include "peer/ResourceDirectory.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QTest>

#include "peer/TestDevices.h"
#include "support/FakeSidecar.h"
#include "support/LogCapture.h"
#include "support/TaskWait.h"

#include <qcorotask.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using Outcome = std::optional<PeerProcessError>; // nothing: it succeeded

// Drives the task to its end and turns a thrown Failure<PeerProcessError> into its error, so each
// case compares a single Outcome whether the call failed or returned. The task's own result is
// discarded. Any other exception, such as Cancelled, passes straight through to the caller.
template <typename T> Outcome outcomeOf(QCoro::Task<T>&& task)
{
    try {
        test::waitTask(std::move(task));
    } catch (const Failure<PeerProcessError>& failure) {
        return failure.error;
    }
    return std::nullopt;
}

// Writes the object on a single line without the indented layout. This matters because the
// supervisor reads its input line by line, and a multi-line object would reach it as separate
// lines of garbage.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Random bytes in base64url. The default of 64 bytes is the only receipt length the supervisor
// accepts, and the 63- and 65-byte rows of sendNeedsA64ByteReceipt use the other lengths.
QString receiptText(int length = 64)
{
    return base64URLString(randomBytes(length));
}

// The body of a successful answer. Cases hand it to sidecar.answer together with the command being
// answered, or pass it straight into the data rows.
QJsonObject withValue(const QJsonValue& value)
{
    return {{u"ok"_s, true}, {u"value"_s, value}};
}

// Builds one "packet" event line as the sidecar emits it on standard output. The sender member is
// optional, so the sender checks can send packets without one.
QByteArray packet(const QString& packetID, const QString& ciphertext, const QJsonValue& sender = {})
{
    QJsonObject event{{u"event"_s, u"packet"_s}, {u"packetID"_s, packetID}, {u"ciphertext"_s, ciphertext}};
    // An undefined or null sender leaves the member out entirely. This is how the "none" row of
    // packetSendersAreChecked produces a packet that names no sender at all.
    if (!sender.isUndefined() && !sender.isNull())
        event.insert(u"sender"_s, sender);
    // The trailing line feed ends the frame. Without it the supervisor would keep buffering and
    // never act on the event.
    return compact(event) + '\n';
}

// A supervisor on the puppet, and what reached the store's callbacks.
class Harness
{
public:
    // The fake sidecar is declared before `process`, so it is built first. That ordering is what
    // lets its resource directory be passed to the supervisor here. `layout` chooses which pieces
    // of the fake installation exist and how the fake child behaves.
    explicit Harness(Timings timings = {}, test::FakeSidecar::Layout layout = {})
        : sidecar(layout), process(std::make_unique<PeerProcess>(sidecar.resourceDirectory(), timings))
    {}

    // Returns the start task without waiting on it. Start only completes once the fake answers its
    // "start" command, so callers must first read that command from the sidecar and answer it, as
    // started() does.
    QCoro::Task<> launch()
    {
        return process->start(
            device.code, device.peer(), device.attestation, device.routeSignature, issuer.publicKey(),
            [this](QByteArray envelope, PeerSender sender) {
                received.append(envelope);
                senders.append(sender);
                return receive(envelope);
            },
            [this]() { ++stops; });
    }

    // Launches and answers "start" with success.
    bool started()
    {
        // The task must exist before anything is answered, because its start command only reaches
        // the fake once launch has begun.
        auto task = launch();
        // Gives up when the supervisor never connected to the fake, for example when the runtime
        // could not be launched.
        if (!sidecar.connected())
            return false;
        // Kept so launchesExactlyAsAgreed can check the members of the start command after the
        // start has finished.
        startCommand = sidecar.nextCommand();
        if (startCommand.value(u"op"_s) != u"start"_s)
            return false;
        // Only `true` as the value counts as a successful start.
        // startNotAnsweredWithSuccessStopsTheChild shows that every other answer fails the launch.
        sidecar.answer(startCommand, withValue(true));
        test::waitTask(std::move(task));
        return process->isRunning();
    }

    // Signs the attestations of both `device` and `correspondent`. Both therefore verify against
    // issuer.publicKey(), the key handed to start.
    test::TestIssuer issuer;
    // This device's own code, profile and keys. Many cases also use its peer as the recipient of a
    // send, which the fake does not check.
    test::TestDevice device{issuer, u"123456789"_s};
    test::FakeSidecar sidecar;
    std::unique_ptr<PeerProcess> process;
    // The "start" command as the supervisor wrote it, filled in by started().
    QJsonObject startCommand;
    // Number of times the supervisor reported that its child ended by itself.
    int stops = 0;
    // A packet from `correspondent` over a connection of its own, with a valid proof.
    QByteArray packet(const QString& packetID, const QString& ciphertext) const
    {
        // Every packet gets a fresh random channel of the right length, and wireSender signs it
        // with the correspondent's identity. Each packet therefore carries a valid proof for a
        // connection of its own.
        return ::packet(packetID, ciphertext,
                        correspondent.wireSender(randomBytes(PrivateCrypto::channelLength)).toJson());
    }

    // A second device attested by the same issuer with a different code. Its profile passes every
    // check, which makes it the genuine sender of incoming packets.
    test::TestDevice correspondent{issuer, u"987654321"_s};
    QList<QByteArray> received;
    QList<PeerSender> senders;
    // By default every packet is refused. Cases that need receipts replace this before calling
    // started(), because the launch captures it only through `this`.
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray)> receive =
        [](QByteArray) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
};

// Shortens the per-request limit. unknownAndLateAnswersAreIgnored then checks that at least 2400
// ms pass before an unanswered request fails as offline.
Timings quickTimeOut()
{
    Timings timings;
    timings.peerRequest = 2500ms; // long enough for Node.js to start on a loaded machine
    return timings;
}

} // namespace

// Each case builds its own Harness, so each has its own fake child and supervisor, and no state
// carries over between cases.
class TestPeerProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The scripted sidecar is itself run by Node.js, so every case below needs a system
        // runtime.
        QVERIFY2(!test::systemNode().isEmpty(), "Node.js is needed for the scripted sidecar");
    }

    // Launch.

    void launchesExactlyAsAgreed()
    {
        Harness harness;
        QVERIFY(harness.started());
        // The fake records how it was started: its argument vector, the runtime's own options,
        // working directory, environment and where standard error goes.
        const QJsonObject launch = harness.sidecar.launch();
        // Paths are compared in canonical form, so a symbolic link in the temporary directory does
        // not make equal paths differ.
        const QString peer = QFileInfo(harness.sidecar.peerDirectory()).canonicalFilePath();
        QCOMPARE(launch.value(u"argv"_s).toArray().size(), 2); // the runtime and exactly one argument
        QCOMPARE(launch.value(u"argv"_s).toArray().at(1).toString(), peer + u"/peer.cjs"_s);
        QCOMPARE(launch.value(u"execArgv"_s).toArray().size(), 0);
        QCOMPARE(launch.value(u"cwd"_s).toString(), peer);
        // The environment is exactly these two variables. Nothing else from the test's environment
        // reaches the child.
        QCOMPARE(launch.value(u"env"_s).toObject(),
                 QJsonObject({{u"PATH"_s, u"/usr/bin:/bin"_s}, {u"NODE_ENV"_s, u"production"_s}}));
        // Standard error is read into the log (`diagnosticsGoToThePeerLog`), never left to the terminal.
        QVERIFY2(launch.value(u"stderr"_s).toString().startsWith(u"pipe:"_s),
                 qPrintable(launch.value(u"stderr"_s).toString()));

        const QJsonObject start = harness.startCommand;
        // Sorting makes the comparison independent of member order. Any extra member, such as a
        // separate attestation, would make the list differ.
        QStringList members = start.keys();
        members.sort();
        QCOMPARE(members, QStringList({u"code"_s, u"id"_s, u"issuerKey"_s, u"op"_s, u"profile"_s}));
        QCOMPARE(start.value(u"code"_s).toString(), harness.device.code);
        QCOMPARE(start.value(u"issuerKey"_s).toString(), harness.issuer.publicKey());
        // The profile round-trips through its JSON form and must equal the one built from the
        // device's attestation and route signature.
        QCOMPARE(PeerWireProfile::fromJson(start.value(u"profile"_s)), harness.device.profile());
    }

    void missingPiecesLaunchNothing_data()
    {
        QTest::addColumn<bool>("script");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("runtime");
        QTest::addColumn<bool>("executable");
        // Each row removes exactly one piece of the installation: the package marker, the script,
        // the bundled runtime, or the runtime's execute permission.
        QTest::newRow("no package marker") << true << false << true << true;
        QTest::newRow("no script") << false << true << true << true;
        QTest::newRow("no runtime") << true << true << false << true;
        QTest::newRow("runtime not executable") << true << true << true << false;
    }

    void missingPiecesLaunchNothing()
    {
        QFETCH(bool, script);
        QFETCH(bool, marker);
        QFETCH(bool, runtime);
        QFETCH(bool, executable);
        // runtimeCandidates tries these fixed places after the bundled runtime. Where one of them
        // exists and is executable, a missing or unusable bundled runtime is replaced by it, so
        // the launch would succeed and the row cannot be tested.
        for (const QString& fixed : {u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s}) {
            if (QFileInfo(fixed).isExecutable() && (!runtime || !executable))
                QSKIP("a runtime at a fixed place would be used");
        }
        Harness harness({}, {script, marker, runtime, executable});
        // The launch fails before any child is created, and the missing piece is reported as
        // runtimeMissing whatever that piece is.
        QCOMPARE(outcomeOf(harness.launch()), Outcome(PeerProcessError::runtimeMissing));
        QVERIFY(!harness.sidecar.launched(500));
        QVERIFY(!harness.process->isRunning());
    }

    void noResourceDirectoryIsAMissingRuntime()
    {
        // An empty resource directory. The receiver and end callbacks are left empty because start
        // fails before it could use them.
        PeerProcess process(QString{});
        test::TestIssuer issuer;
        test::TestDevice device(issuer, u"123456789"_s);
        QCOMPARE(outcomeOf(process.start(device.code, device.peer(), device.attestation,
                                         device.routeSignature, issuer.publicKey(), {}, {})),
                 Outcome(PeerProcessError::runtimeMissing));
    }

    void runtimeIsLookedForInTheFixedPlacesOnly()
    {
        // Only the bundled runtime and two fixed paths are candidates, in that order, and PATH is
        // never searched.
        QCOMPARE(PeerLaunch::runtimeCandidates(u"/res/peer"_s),
                 QStringList({u"/res/peer/node"_s, u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s}));
    }

    void buildTreeIsLaidOutLikeAnInstallation()
    {
        // A bin directory maps to its sibling share/quorvel. The build tree copies that layout, so
        // the installed lookup works unchanged during tests.
        const QString resources = resourceDirectoryBeside(QStringLiteral(QUORVEL_BINARY_DIR "/bin"));
        QCOMPARE(resources, QStringLiteral(QUORVEL_BINARY_DIR "/share/quorvel"));
        const auto launch = PeerLaunch::find(resources);
        QVERIFY2(
            launch,
            "the build tree's peer folder lacks peer.cjs, its packages or the node link (scripts/setup)");
        QCOMPARE(QFileInfo(launch->script).canonicalFilePath(),
                 QFileInfo(QStringLiteral(QUORVEL_SOURCE_DIR "/peer/peer.cjs")).canonicalFilePath());
        QCOMPARE(launch->runtime, resources + u"/peer/node"_s);
        // A bin directory whose sibling share/quorvel does not exist gives an empty result, not a
        // guessed path.
        QVERIFY(resourceDirectoryBeside(QStringLiteral(QUORVEL_BINARY_DIR "/nowhere/bin")).isEmpty());
    }

    void startNotAnsweredWithSuccessStopsTheChild_data()
    {
        // Each row pairs an answer body with the error it must produce. A start answer must carry
        // exactly `true` as its value.
        QTest::addColumn<QByteArray>("answer"); // empty: the child exits instead
        QTest::addColumn<PeerProcessError>("error");
        QTest::newRow("ok without value") << QByteArray(R"({"ok":true})") << PeerProcessError::invalid;
        QTest::newRow("value false") << QByteArray(R"({"ok":true,"value":false})")
                                     << PeerProcessError::invalid;
        QTest::newRow("value a string")
            << QByteArray(R"({"ok":true,"value":"yes"})") << PeerProcessError::invalid;
        QTest::newRow("unavailable") << QByteArray(R"({"ok":false,"error":"unavailable"})")
                                     << PeerProcessError::unavailable;
        // The child exits before answering. That is reported as stopped, not as an invalid answer.
        QTest::newRow("child exits") << QByteArray() << PeerProcessError::stopped;
    }

    void startNotAnsweredWithSuccessStopsTheChild()
    {
        QFETCH(QByteArray, answer);
        QFETCH(PeerProcessError, error);
        Harness harness;
        auto task = harness.launch();
        QVERIFY(harness.sidecar.connected());
        const QJsonObject start = harness.sidecar.nextCommand();
        // The fake child exits without answering the start command.
        if (answer.isEmpty())
            harness.sidecar.hangUp();
        else
            harness.sidecar.answer(start, QJsonDocument::fromJson(answer).object());
        QCOMPARE(outcomeOf(std::move(task)), Outcome(error));
        QVERIFY(!harness.process->isRunning());
        // Whatever the cause, the child is gone once the start has failed.
        QVERIFY(harness.sidecar.gone());
        // A failed start is stopped like any run: its input closes, and it leaves by itself.
        if (!answer.isEmpty())
            QCOMPARE(harness.sidecar.events(), QStringList{u"input end"_s});
        // Gives a late end callback time to arrive. None must come, because a failed start is
        // reported through the task alone.
        QTest::qWait(200);
        QCOMPARE(harness.stops, 0);
    }

    void endedWhileLaunching_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stopped") << false;
        QTest::newRow("destroyed") << true;
    }

    void endedWhileLaunching()
    {
        QFETCH(bool, destroy);
        Harness harness;
        auto task = harness.launch();
        // Not ready, because the fake has not answered the start command yet.
        QVERIFY(!task.isReady());
        if (destroy)
            harness.process.reset();
        else
            harness.process->stop();
        // Stopping or destroying the supervisor during a launch fails the launch with stopped
        // rather than leaving it waiting.
        QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::stopped));
        // The child may not have been launched at all by the time of the stop. Only when it was
        // must it also be gone.
        if (harness.sidecar.launched(1000))
            QVERIFY(harness.sidecar.gone());
        QCOMPARE(harness.stops, 0);
    }

    // Framing.

    void answerInThreeChunksIsTakenWhenItsLineEnds()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("envelope", harness.device.peer());
        const QJsonObject deliver = harness.sidecar.nextCommand();
        const QString receipt = receiptText();
        const QByteArray line =
            compact({{u"id"_s, deliver.value(u"id"_s)}, {u"ok"_s, true}, {u"value"_s, receipt}}) + '\n';
        // The first 20 bytes end inside the JSON, so nothing can be decoded yet.
        harness.sidecar.output(line.first(20)); // inside the JSON
        QVERIFY(!task.isReady());
        // sliced(20, size - 21) sends everything except the final byte, the line feed. Even a
        // complete object is not taken until its line ends.
        harness.sidecar.output(line.sliced(20, line.size() - 21)); // up to just before the line feed
        QVERIFY(!task.isReady());
        harness.sidecar.output("\n");
        // The receipt is returned as the decoded bytes, not the base64url text the sidecar sent.
        QCOMPARE(test::waitTask(std::move(task)), *base64URL(receipt));
    }

    void twoAnswersInOneChunkAreBothTaken()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto first = harness.process->send("one", harness.device.peer());
        auto second = harness.process->send("two", harness.device.peer());
        const QJsonObject a = harness.sidecar.nextCommand();
        const QJsonObject b = harness.sidecar.nextCommand();
        const QString receiptA = receiptText();
        const QString receiptB = receiptText();
        // Both answers come in one write, in the reverse order of the requests. Each must still
        // reach its own task, so answers are matched by id and not by order.
        harness.sidecar.output(
            compact({{u"id"_s, b.value(u"id"_s)}, {u"ok"_s, true}, {u"value"_s, receiptB}}) + '\n' +
            compact({{u"id"_s, a.value(u"id"_s)}, {u"ok"_s, true}, {u"value"_s, receiptA}}) + '\n');
        QCOMPARE(test::waitTask(std::move(first)), *base64URL(receiptA));
        QCOMPARE(test::waitTask(std::move(second)), *base64URL(receiptB));
    }

    void garbageLinesAreDroppedAndReadingGoesOn()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("envelope", harness.device.peer());
        const QJsonObject deliver = harness.sidecar.nextCommand();
        const QString receipt = receiptText();
        // The lines are: not JSON, empty, an array, an answer to the unknown id "x" with no value,
        // and an unknown event. None of them fails the delivery or stops the child, and the real
        // answer after them is still matched.
        harness.sidecar.output("not json\n\n[1]\n{\"id\":\"x\",\"ok\":true}\n{\"event\":\"hello\"}\n");
        harness.sidecar.answer(deliver, withValue(receipt));
        QCOMPARE(test::waitTask(std::move(task)), *base64URL(receipt));
    }

    void linesAtTheLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("lineFeed");
        QTest::addColumn<bool>("taken");
        // The limit is on a line's length without its line feed. 163839 bytes is the longest line
        // accepted, and 163840 bytes already stops the child.
        QTest::newRow("163839 bytes are decoded") << 163839 << true << true;
        QTest::newRow("163840 bytes stop the child") << 163840 << true << false;
        // Without a line feed the child is still stopped. The supervisor judges the length while
        // buffering, without waiting for the line to end.
        QTest::newRow("163840 bytes without a line feed stop the child") << 163840 << false << false;
    }

    void linesAtTheLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, lineFeed);
        QFETCH(bool, taken);
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("envelope", harness.device.peer());
        const QJsonObject deliver = harness.sidecar.nextCommand();
        const QString receipt = receiptText();
        // chopped(1) drops the closing brace so that a "pad" member can be appended to the real
        // answer.
        const QByteArray head =
            compact({{u"id"_s, deliver.value(u"id"_s)}, {u"ok"_s, true}, {u"value"_s, receipt}}).chopped(1) +
            ",\"pad\":\"";
        // The pad is `length - head.size() - 2` characters, leaving room for the closing quote and
        // brace. For a 120-byte head and a length of 163839, that is 163717 x's, giving a line of
        // exactly 163839 bytes.
        QByteArray line = head + QByteArray(length - head.size() - 2, 'x') + "\"}";
        QCOMPARE(line.size(), length);
        if (lineFeed)
            line += '\n';
        harness.sidecar.output(line);
        if (taken) {
            QCOMPARE(test::waitTask(std::move(task)), *base64URL(receipt));
            QVERIFY(harness.process->isRunning());
        } else {
            QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::stopped));
            QVERIFY(!harness.process->isRunning());
            // A line over the limit makes the supervisor end the child itself. The pending request
            // fails as stopped, and no end is reported.
            QVERIFY(harness.sidecar.gone());
            QTest::qWait(200);
            QCOMPARE(harness.stops, 0);
        }
    }

    void tooLongToSendIsInvalidAndNothingIsWritten()
    {
        Harness harness;
        QVERIFY(harness.started());
        // The line count before sending, so that the count afterwards shows whether anything was
        // written.
        const int before = harness.sidecar.linesWritten(0);
        // base64url makes 4 characters of every 3 bytes: this envelope alone passes the line limit
        QCOMPARE(outcomeOf(harness.process->send(QByteArray(123000, 'e'), harness.device.peer())),
                 Outcome(PeerProcessError::invalid));
        QCOMPARE(harness.sidecar.linesWritten(), before);
        // A refused send leaves the supervisor and its child running.
        QVERIFY(harness.process->isRunning());
    }

    // Matching and time-outs.

    void unknownAndLateAnswersAreIgnored()
    {
        Harness harness(quickTimeOut());
        QVERIFY(harness.started());
        QElapsedTimer clock;
        clock.start();
        auto task = harness.process->send("envelope", harness.device.peer());
        const QJsonObject deliver = harness.sidecar.nextCommand();
        // An answer carrying a fresh random id matches no request and is dropped. The real request
        // still times out, and that is reported as offline.
        harness.sidecar.output(
            compact(
                {{u"id"_s, uuidText(QUuid::createUuid())}, {u"ok"_s, true}, {u"value"_s, receiptText()}}) +
            '\n');
        QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::offline));
        // Checks the failure came from the 2500 ms limit, with a 100 ms margin, and not from the
        // stray answer.
        QVERIFY(clock.elapsed() >= 2400);

        // An answer to a request that has already timed out is ignored. It neither stops the child
        // nor reaches anyone.
        harness.sidecar.answer(deliver, withValue(receiptText())); // late
        QVERIFY(harness.process->isRunning());
        // A later request on the same supervisor is still matched normally after the stray and
        // late answers.
        auto next = harness.process->send("again", harness.device.peer());
        const QJsonObject again = harness.sidecar.nextCommand();
        const QString receipt = receiptText();
        harness.sidecar.answer(again, withValue(receipt));
        QCOMPARE(test::waitTask(std::move(next)), *base64URL(receipt));
    }

    void answerIdsCompareByValue()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("envelope", harness.device.peer());
        const QJsonObject deliver = harness.sidecar.nextCommand();
        const QString receipt = receiptText();
        // The id comes back in lower case and must still match. Ids are compared as UUID values,
        // not as exact text.
        harness.sidecar.output(compact({{u"id"_s, deliver.value(u"id"_s).toString().toLower()},
                                        {u"ok"_s, true},
                                        {u"value"_s, receipt}}) +
                               '\n');
        QCOMPARE(test::waitTask(std::move(task)), *base64URL(receipt));
    }

    void seventeenthRequestIsBusyAndNotWritten()
    {
        Harness harness;
        QVERIFY(harness.started());
        std::vector<QCoro::Task<QByteArray>> waiting;
        // Sixteen deliveries wait at once, which fills every place for outstanding requests.
        for (int i = 0; i < 16; ++i)
            waiting.push_back(harness.process->send(QByteArray::number(i), harness.device.peer()));
        // The seventeenth fails at once as busy, and it is never written to the child.
        QCOMPARE(outcomeOf(harness.process->send("seventeenth", harness.device.peer())),
                 Outcome(PeerProcessError::busy));
        // One line for "start" and one for each of the sixteen deliveries. The refused seventeenth
        // added none.
        QCOMPARE(harness.sidecar.linesWritten(), 1 + 16); // "start" and sixteen deliveries
        for (int i = 0; i < 16; ++i)
            harness.sidecar.answer(harness.sidecar.nextCommand(), withValue(receiptText()));
        for (auto& task : waiting)
            QCOMPARE(test::waitTask(std::move(task)).size(), 64);
    }

    void timedOutRequestsLeaveRoomForOthers()
    {
        Harness harness(quickTimeOut());
        QVERIFY(harness.started());
        std::vector<QCoro::Task<QByteArray>> waiting;
        for (int i = 0; i < 16; ++i)
            waiting.push_back(harness.process->send(QByteArray::number(i), harness.device.peer()));
        for (auto& task : waiting)
            QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::offline));
        auto task = harness.process->send("after", harness.device.peer());
        // Not ready, and not busy: the request was written and is waiting, because the expired
        // requests no longer count against the limit. It then expires in turn.
        QVERIFY(!task.isReady());
        QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::offline));
    }

    void failedAnswersMapTheirErrorWord_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<PeerProcessError>("error");
        // Only the exact lower-case words map to their errors. Any other word, a missing word, or
        // an `ok` that is not true falls back to invalid.
        QTest::newRow("offline") << QByteArray(R"({"ok":false,"error":"offline"})")
                                 << PeerProcessError::offline;
        QTest::newRow("busy") << QByteArray(R"({"ok":false,"error":"busy"})") << PeerProcessError::busy;
        QTest::newRow("Busy capitalised")
            << QByteArray(R"({"ok":false,"error":"Busy"})") << PeerProcessError::invalid;
        QTest::newRow("rejected") << QByteArray(R"({"ok":false,"error":"rejected"})")
                                  << PeerProcessError::rejected;
        QTest::newRow("unavailable") << QByteArray(R"({"ok":false,"error":"unavailable"})")
                                     << PeerProcessError::unavailable;
        QTest::newRow("no word") << QByteArray(R"({"ok":false})") << PeerProcessError::invalid;
        // `ok` is missing but an error word is present, so the word is used. Only `ok: true`
        // counts as success.
        QTest::newRow("no ok at all") << QByteArray(R"({"error":"busy"})") << PeerProcessError::busy;
        // `ok: null` with a value is not success, and with no error word it becomes invalid.
        QTest::newRow("ok null") << QByteArray(R"({"ok":null,"value":"x"})") << PeerProcessError::invalid;
    }

    void failedAnswersMapTheirErrorWord()
    {
        QFETCH(QByteArray, answer);
        QFETCH(PeerProcessError, error);
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("envelope", harness.device.peer());
        harness.sidecar.answer(harness.sidecar.nextCommand(), QJsonDocument::fromJson(answer).object());
        QCOMPARE(outcomeOf(std::move(task)), Outcome(error));
    }

    void cancelledCallerStopsWaiting()
    {
        Harness harness;
        QVERIFY(harness.started());
        CancellationToken token;
        auto task = harness.process->send("envelope", harness.device.peer(), token);
        const QJsonObject deliver = harness.sidecar.nextCommand();
        token.cancel();
        // Cancelling the token ends the wait with Cancelled, not a PeerProcessError.
        QVERIFY_THROWS_EXCEPTION(Cancelled, test::waitTask(std::move(task)));
        // The answer that comes after the cancellation is dropped, and the child keeps running.
        harness.sidecar.answer(deliver, withValue(receiptText())); // ignored
        QVERIFY(harness.process->isRunning());

        CancellationToken early;
        // A token already cancelled before the call fails the send before anything is written.
        early.cancel();
        const int before = harness.sidecar.linesWritten();
        QVERIFY_THROWS_EXCEPTION(
            Cancelled, test::waitTask(harness.process->send("envelope", harness.device.peer(), early)));
        QCOMPARE(harness.sidecar.linesWritten(), before);
    }

    // The child's end.

    void childExitFailsWaitingRequestsAndReportsOnce()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto first = harness.process->send("one", harness.device.peer());
        // A resolve is pending alongside the delivery. Every kind of waiting request must fail
        // when the child goes.
        auto second = harness.process->resolve(u"987654321"_s, harness.issuer.publicKey());
        harness.sidecar.nextCommand();
        harness.sidecar.nextCommand();
        harness.sidecar.hangUp(); // the puppet exits
        // Both pending requests fail as stopped once the child exits on its own.
        QCOMPARE(outcomeOf(std::move(first)), Outcome(PeerProcessError::stopped));
        QCOMPARE(outcomeOf(std::move(second)), Outcome(PeerProcessError::stopped));
        // The end callback may come after the requests have failed, so the check retries until it
        // has been called.
        QTRY_COMPARE(harness.stops, 1);
        QVERIFY(!harness.process->isRunning());
        // After the child has gone, a new request fails as stopped immediately.
        QCOMPARE(outcomeOf(harness.process->send("late", harness.device.peer())),
                 Outcome(PeerProcessError::stopped));
        // Waits to make sure a second end report never follows the first.
        QTest::qWait(300);
        QCOMPARE(harness.stops, 1);
    }

    void stopFailsWaitingRequestsWithoutReporting()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("one", harness.device.peer());
        harness.sidecar.nextCommand();
        harness.process->stop();
        // stop() fails the waiting request as stopped, the same error an unexpected exit gives,
        // but it does not call the end callback.
        QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::stopped));
        QVERIFY(!harness.process->isRunning());
        QVERIFY(harness.sidecar.gone());
        QTest::qWait(300);
        QCOMPARE(harness.stops, 0);
    }

    void stopClosesTheInputAndTheChildLeavesWithoutASignal()
    {
        Harness harness;
        QVERIFY(harness.started());
        QElapsedTimer clock;
        clock.start();
        // The fake child leaves as soon as its input closes. Its exit, observed within leaveGrace,
        // shows that closing standard input is the first and, for this child, only step.
        harness.process->stop(); // returns at once; the escalation runs on timers
        QVERIFY(!harness.process->isRunning());
        QVERIFY(harness.sidecar.gone(int(PeerProcess::leaveGrace.count())));
        // The whole stop, including the child leaving, finished within leaveGrace, so the
        // termination timer never fired.
        QVERIFY(clock.elapsed() < PeerProcess::leaveGrace.count());
        QTest::qWait(300);
        QCOMPARE(harness.sidecar.events(), QStringList{u"input end"_s}); // no SIGTERM, no kill
        QCOMPARE(harness.stops, 0);
    }

    // A supervisor that goes away (the store closing with the application) ends its child the same
    // graceful way, before the destructor returns.
    void destructionClosesTheInputAndWaitsForTheChild()
    {
        Harness harness;
        QVERIFY(harness.started());
        QElapsedTimer clock;
        clock.start();
        harness.process.reset();
        // Destruction returns within leaveGrace, which means it waited only for the child to leave
        // on its own.
        QVERIFY(clock.elapsed() < PeerProcess::leaveGrace.count());
        QVERIFY(harness.sidecar.gone(1000));
        QCOMPARE(harness.sidecar.events(), QStringList{u"input end"_s}); // no SIGTERM, no kill
        QCOMPARE(harness.stops, 0);
    }

    void childStayingAfterItsInputEndedIsTerminated()
    {
        // This child stays after its input closes, so the next step of the escalation is needed.
        Harness harness({}, {.ignoreInputEnd = true});
        QVERIFY(harness.started());
        harness.process->stop();
        QVERIFY(!harness.process->isRunning());
        // The child is still there half a second before leaveGrace runs out, which shows SIGTERM
        // is not sent early.
        QVERIFY(!harness.sidecar.gone(int(PeerProcess::leaveGrace.count()) - 500));
        QVERIFY(harness.sidecar.gone(3000));
        // The fake records SIGTERM and then exits.
        QCOMPARE(harness.sidecar.events(), QStringList({u"input end"_s, u"SIGTERM"_s}));
        QCOMPARE(harness.stops, 0);
    }

    void childIgnoringTerminationIsKilled()
    {
        // This child ignores both its input closing and SIGTERM, so only a kill can end it.
        Harness harness({}, {.ignoreTerm = true, .ignoreInputEnd = true});
        QVERIFY(harness.started());
        harness.process->stop();
        QVERIFY(!harness.process->isRunning());
        // The child survives until shortly before leaveGrace plus terminateGrace, so the kill
        // comes only after both graces have run out.
        QVERIFY(!harness.sidecar.gone(int((PeerProcess::leaveGrace + PeerProcess::terminateGrace).count()) -
                                      500));
        QVERIFY(harness.sidecar.gone(3000));
        // No kill is listed, because a killed process cannot handle or record the signal. Being
        // gone is the only sign that it was sent.
        QCOMPARE(harness.sidecar.events(), QStringList({u"input end"_s, u"SIGTERM"_s}));
        QCOMPARE(harness.stops, 0);
    }

    // The child's standard error goes to "quorvel.peer" line by line, each line capped.
    void diagnosticsGoToThePeerLog()
    {
        const QByteArray longLine(3000, 'x');
        // The fake writes this to standard error: a short line, a 3000-byte line, and a tail with
        // no line feed.
        Harness harness({}, {.diagnostics = "joined in 12 ms\n" + longLine + "\nno line feed yet"});
        // The capture is created before launch, so it sees every standard-error line the child
        // writes.
        test::LogCapture log(u"quorvel.peer"_s);
        QVERIFY(harness.started());
        // Every standard-error line is logged with a "sidecar: " prefix on the peer category.
        QTRY_VERIFY(log.lines().contains(u"sidecar: joined in 12 ms"_s));
        // A line over diagnosticLineLimit is cut to that many characters and ends in an ellipsis.
        const QString capped = u"sidecar: "_s + QString(PeerProcess::diagnosticLineLimit, u'x') + u"…"_s;
        QTRY_VERIFY(log.lines().contains(capped));
        for (const QString& line : log.lines())
            QVERIFY2(line.size() <= capped.size(), qPrintable(line.left(80)));
        // Text without a line feed is held back, not logged as a partial line.
        QVERIFY(!log.lines().join(u'\n').contains(u"no line feed yet"_s));
    }

    void destroyingTheSupervisorFailsWaitersAndEndsTheChild()
    {
        Harness harness;
        QVERIFY(harness.started());
        auto task = harness.process->send("one", harness.device.peer());
        harness.sidecar.nextCommand();
        // Destroying the supervisor with a delivery pending fails it as stopped and ends the
        // child, without calling the end callback.
        harness.process.reset();
        QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::stopped));
        QVERIFY(harness.sidecar.gone());
        QCOMPARE(harness.stops, 0);
    }

    // Packets.

    void packetsAreAcknowledged_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("accepted");
        // The rows are: a receipt at once, a receipt after a wait, a refusal, and a receiver that
        // throws.
        QTest::newRow("accepted with a receipt") << u"receipt"_s << true;
        QTest::newRow("accepted later") << u"slow receipt"_s << true;
        QTest::newRow("refused") << u"refuse"_s << false;
        QTest::newRow("receiver fails") << u"throw"_s << false;
    }

    void packetsAreAcknowledged()
    {
        QFETCH(QString, behaviour);
        QFETCH(bool, accepted);
        Harness harness;
        const QByteArray receipt = randomBytes(64);
        harness.receive = [behaviour, receipt](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
            if (behaviour == u"slow receipt"_s)
                co_await sleepFor(200ms);
            if (behaviour == u"throw"_s)
                throw std::runtime_error("store failed");
            if (behaviour == u"refuse"_s)
                co_return std::nullopt;
            co_return receipt;
        };
        QVERIFY(harness.started());
        const QByteArray envelope = randomBytes(300);
        // The packet comes from the correspondent with a valid proof, so it passes the sender
        // checks and reaches the receiver.
        harness.sidecar.output(harness.packet(u"P-1"_s, base64URLString(envelope)));
        // The acknowledgement is the next line written after the start command.
        const QJsonObject ack = harness.sidecar.nextCommand();
        QCOMPARE(harness.received, QList<QByteArray>{envelope});
        QCOMPARE(ack.value(u"op"_s).toString(), u"ack"_s);
        QCOMPARE(ack.value(u"packetID"_s).toString(), u"P-1"_s);
        // A thrown exception is answered exactly like a refusal: `accepted` is false and there is
        // no receipt member.
        QCOMPARE(ack.value(u"accepted"_s), QJsonValue(accepted));
        if (accepted)
            QCOMPARE(ack.value(u"receipt"_s).toString(), base64URLString(receipt));
        else
            QVERIFY(!ack.contains(u"receipt"_s));
        // Every ack is written with a UUID id of its own, like any other command.
        QVERIFY(uuidFromText(ack.value(u"id"_s).toString()));
    }

    void packetsWithoutUsableCiphertextGetNoAck()
    {
        Harness harness;
        QVERIFY(harness.started());
        harness.sidecar.output(harness.packet(u"BAD"_s, u"AB"_s)); // non-zero unused bits: not canonical
        // Padded base64url is refused as well, even though it decodes to the same byte.
        harness.sidecar.output(harness.packet(u"PADDED"_s, u"AA=="_s));
        // A packet with no packetID cannot be acknowledged, so it is dropped.
        harness.sidecar.output(compact({{u"event"_s, u"packet"_s}, {u"ciphertext"_s, u"AA"_s}}) + '\n');
        // An unknown event name is ignored, even though it has the members of a packet.
        harness.sidecar.output(
            compact({{u"event"_s, u"parcel"_s}, {u"packetID"_s, u"X"_s}, {u"ciphertext"_s, u"AA"_s}}) + '\n');
        harness.sidecar.output(harness.packet(u"GOOD"_s, u"AA"_s));
        // The first command after all five events is the ack for "GOOD". None of the four bad
        // packets got any answer.
        QCOMPARE(harness.sidecar.nextCommand().value(u"packetID"_s).toString(), u"GOOD"_s);
        QCOMPARE(harness.sidecar.linesWritten(), 2); // "start" and the one "ack"
        // "AA" decodes to a single zero byte. Only that envelope reached the receiver.
        QCOMPARE(harness.received, QList<QByteArray>{QByteArray(1, '\0')});
    }

    // Packets reach the store in arrival order, each call running up to its first wait before the
    // next is made, and then wait for their receipts together (so that the store can write a burst
    // at once); every one is answered with its own receipt.
    void packetsAreHandedOverInOrderAndAnsweredTogether()
    {
        Harness harness;
        int inside = 0;
        int most = 0;
        QByteArray order;
        harness.receive = [&](QByteArray envelope) -> QCoro::Task<std::optional<QByteArray>> {
            // The order is recorded when each receiver starts, before its wait. This shows the
            // calls begin in arrival order.
            order += envelope;
            // Counts how many receivers are inside their wait at once. A peak of 5 means all five
            // were waiting together, not one after another.
            most = std::max(most, ++inside);
            co_await sleepFor(30ms);
            --inside;
            // Each receipt is the envelope's single byte repeated 64 times; for example, packet
            // "c" gets 64 'c' bytes. This lets the loop check that each ack carries its own
            // receipt.
            co_return envelope.repeated(64).first(64);
        };
        QVERIFY(harness.started());
        QByteArray burst;
        for (char c = 'a'; c <= 'e'; ++c)
            burst += harness.packet(QString(QLatin1Char(c)), base64URLString(QByteArray(1, c)));
        harness.sidecar.output(burst);
        QSet<QString> answered;
        for (int i = 0; i < 5; ++i) {
            const QJsonObject ack = harness.sidecar.nextCommand();
            const QString id = ack.value(u"packetID"_s).toString();
            QCOMPARE(ack.value(u"receipt"_s).toString(),
                     base64URLString(QByteArray(64, id.at(0).toLatin1())));
            answered.insert(id);
        }
        QCOMPARE(answered.size(), 5);
        QCOMPARE(order, QByteArray("abcde"));
        QCOMPARE(most, 5);
    }

    // Who sent a packet: only a sender whose attestation, route signature and connection proof all
    // verify is handed to the store; any other packet is refused without reaching it. The genuine
    // sender's packet comes first each time: a sender checked before must not vouch for changed texts.
    void packetSendersAreChecked_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("proven sender") << u"good"_s << true;
        QTest::newRow("no sender") << u"none"_s << false;
        QTest::newRow("proof by another key") << u"wrong key"_s << false;
        QTest::newRow("proof for another connection") << u"wrong connection"_s << false;
        QTest::newRow("proof from an earlier connection") << u"stale"_s << false;
        QTest::newRow("proof in the other direction") << u"reflected"_s << false;
        QTest::newRow("truncated proof") << u"truncated"_s << false;
        QTest::newRow("channel one byte short") << u"short channel"_s << false;
        QTest::newRow("attestation for another code") << u"other code"_s << false;
        QTest::newRow("attestation by another issuer") << u"other issuer"_s << false;
        QTest::newRow("route signature over another route") << u"bad route signature"_s << false;
        QTest::newRow("sender not an object") << u"string"_s << false;
    }

    void packetSendersAreChecked()
    {
        QFETCH(QString, variant);
        QFETCH(bool, handedOver);
        Harness harness;
        const QByteArray receipt = randomBytes(64);
        harness.receive = [receipt](QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
            co_return receipt;
        };
        QVERIFY(harness.started());

        const test::TestDevice& from = harness.correspondent;
        const QByteArray channel = randomBytes(PrivateCrypto::channelLength);
        PeerWireSender sender = from.wireSender(channel);
        // A genuine packet first. The supervisor has then already accepted this sender once, and
        // the variant below must still be judged on its own.
        harness.sidecar.output(packet(u"P-0"_s, base64URLString(randomBytes(200)), sender.toJson()));
        QCOMPARE(harness.sidecar.nextCommand().value(u"accepted"_s), QJsonValue(true));
        QJsonValue value;
        if (variant == u"wrong key"_s) {
            // A valid signature over the right channel, made by a fresh key that is not the one in
            // the sender's profile.
            sender.proof =
                base64URLString(PrivateCrypto::proveConnection(channel, PrivateIdentity::create()));
        } else if (variant == u"wrong connection"_s) {
            // A valid proof by the right key, but made for a different random channel.
            sender.proof = from.wireSender(randomBytes(PrivateCrypto::channelLength)).proof;
        } else if (variant == u"stale"_s) {
            // The same handshake and keys would give the same channel; an earlier connection of the
            // same two nodes has another handshake hash.
            QByteArray earlier = channel;
            earlier.replace(0, PrivateCrypto::handshakeHashLength,
                            randomBytes(PrivateCrypto::handshakeHashLength));
            sender.proof = from.wireSender(earlier).proof;
        } else if (variant == u"reflected"_s) {
            // The receiver's own view of the channel: the two Noise keys swapped.
            const QByteArray hash = channel.first(PrivateCrypto::handshakeHashLength);
            const QByteArray keys = channel.sliced(PrivateCrypto::handshakeHashLength);
            const QByteArray swapped =
                hash + keys.sliced(PrivateCrypto::noiseKeyLength) + keys.first(PrivateCrypto::noiseKeyLength);
            sender.proof = from.wireSender(swapped).proof;
        } else if (variant == u"truncated"_s) {
            // The proof is cut to 63 bytes, so it is no longer a complete signature.
            sender.proof = base64URLString(base64URL(sender.proof)->first(63));
        } else if (variant == u"short channel"_s) {
            // A sender whose channel is one byte short. Its proof is a plain signature over those
            // bytes, so only the length is wrong.
            sender = from.wireSender(channel.first(PrivateCrypto::channelLength - 1));
            sender.proof =
                base64URLString(from.identity.sign(channel.first(PrivateCrypto::channelLength - 1)));
        } else if (variant == u"other code"_s) {
            // The code changes while the attestation still names the original code.
            sender.code = u"987654322"_s;
        } else if (variant == u"other issuer"_s) {
            // A complete, consistent device whose attestation comes from a fresh issuer, not the
            // key given at start.
            sender = test::TestDevice(test::TestIssuer(), from.code).wireSender(channel);
        } else if (variant == u"bad route signature"_s) {
            // A new route that the existing route signature does not cover.
            sender.profile.route = base64URLString(randomBytes(32));
        }
        if (variant == u"string"_s)
            value = u"987654321"_s;
        else if (variant != u"none"_s)
            value = sender.toJson();

        const QByteArray envelope = randomBytes(200);
        harness.sidecar.output(packet(u"P-1"_s, base64URLString(envelope), value));
        const QJsonObject ack = harness.sidecar.nextCommand();
        QCOMPARE(ack.value(u"op"_s).toString(), u"ack"_s);
        QCOMPARE(ack.value(u"accepted"_s), QJsonValue(handedOver));
        // A handed-over packet adds a second envelope after P-0. A refused one adds nothing.
        QCOMPARE(harness.received.size(), handedOver ? 2 : 1);
        // In both cases the last sender recorded is the genuine correspondent: from P-1 when
        // accepted, or still from P-0 when refused.
        QCOMPARE(harness.senders.last(), (PeerSender{from.code, from.peer()}));
    }

    // The sidecar asks for this device's proof on a connection; only well-formed channels are signed.
    void connectionsAreProvedOnRequest_data()
    {
        QTest::addColumn<int>("channelBytes");
        QTest::addColumn<bool>("proved");
        // Only a channel of exactly channelLength bytes is signed. One byte too few or too many
        // gets no proof.
        QTest::newRow("a channel") << int(PrivateCrypto::channelLength) << true;
        QTest::newRow("one byte short") << int(PrivateCrypto::channelLength - 1) << false;
        QTest::newRow("one byte long") << int(PrivateCrypto::channelLength + 1) << false;
    }

    void connectionsAreProvedOnRequest()
    {
        QFETCH(int, channelBytes);
        QFETCH(bool, proved);
        Harness harness;
        // The prover signs with this device's identity, so the proof must verify against the
        // device's own signing key.
        harness.process->setProver([&harness](const QByteArray& channel) {
            return PrivateCrypto::proveConnection(channel, harness.device.identity);
        });
        QVERIFY(harness.started());
        const QByteArray channel = randomBytes(channelBytes);
        // The sidecar asks for a proof by sending a "prove" event with an id and the channel in
        // base64url.
        harness.sidecar.output(compact({{u"event"_s, u"prove"_s},
                                        {u"proofID"_s, u"C-1"_s},
                                        {u"channel"_s, base64URLString(channel)}}) +
                               '\n');
        // A packet behind it shows whether the "prove" was answered first.
        harness.sidecar.output(harness.packet(u"P-1"_s, u"AA"_s));
        const QJsonObject first = harness.sidecar.nextCommand();
        if (!proved) {
            // A channel of the wrong length is not answered at all. The first line written is the
            // ack of the packet that followed it.
            QCOMPARE(first.value(u"op"_s).toString(), u"ack"_s);
            return;
        }
        QCOMPARE(first.value(u"op"_s).toString(), u"proof"_s);
        QCOMPARE(first.value(u"proofID"_s).toString(), u"C-1"_s);
        const auto signature = base64URL(first.value(u"signature"_s).toString());
        QVERIFY(signature);
        // The proof is returned as a base64url signature over the channel exactly as received,
        // made by this device's key.
        QVERIFY(PrivateCrypto::verifyConnection(*signature, channel, harness.device.peer().signingKey));
    }

    // Resolving and sending.

    void resolvedProfilesAreChecked_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("verified profile") << u"good"_s << true;
        QTest::newRow("attestation for another code") << u"other code"_s << false;
        QTest::newRow("attestation by another issuer") << u"other issuer"_s << false;
        QTest::newRow("route signature over another route") << u"bad route signature"_s << false;
        QTest::newRow("route signature not base64url") << u"garbled route signature"_s << false;
        QTest::newRow("profile missing a member") << u"missing member"_s << false;
        QTest::newRow("route of 31 bytes") << u"short route"_s << false;
        QTest::newRow("no profile") << u"string value"_s << false;
    }

    void resolvedProfilesAreChecked()
    {
        QFETCH(QString, variant);
        QFETCH(bool, accepted);
        Harness harness;
        QVERIFY(harness.started());
        // The code asked for. Every variant except "good" answers with a profile that must not be
        // accepted for it.
        const QString code = u"555000111"_s;
        test::TestDevice peer(harness.issuer, code);
        QJsonValue value = peer.profile().toJson();
        if (variant == u"other code"_s) {
            value = test::TestDevice(harness.issuer, u"555000112"_s).profile().toJson();
        } else if (variant == u"other issuer"_s) {
            value = test::TestDevice(test::TestIssuer(), code).profile().toJson();
        } else if (variant == u"bad route signature"_s) {
            PeerWireProfile profile = peer.profile();
            // A valid route signature by the peer's own key, but over a different random route
            // than the one in the profile.
            profile.routeSignature =
                base64URLString(peer.identity.signRoute(base64URLString(randomBytes(32)), peer.attestation));
            value = profile.toJson();
        } else if (variant == u"garbled route signature"_s) {
            PeerWireProfile profile = peer.profile();
            // The trailing '=' makes the signature text non-canonical base64url, so it is refused
            // even before any signature check.
            profile.routeSignature += u'=';
            value = profile.toJson();
        } else if (variant == u"missing member"_s) {
            QJsonObject object = peer.profile().toJson();
            object.remove(u"routeSignature"_s);
            value = object;
        } else if (variant == u"short route"_s) {
            // A 31-byte route with a correct signature over it. It is still refused, because of
            // its length.
            peer.route = base64URLString(randomBytes(31));
            peer.routeSignature = base64URLString(peer.identity.signRoute(peer.route, peer.attestation));
            value = peer.profile().toJson();
        } else if (variant == u"string value"_s) {
            // The value is a string, not a profile object.
            value = receiptText();
        }
        auto task = harness.process->resolve(code, harness.issuer.publicKey());
        const QJsonObject resolve = harness.sidecar.nextCommand();
        QStringList members = resolve.keys();
        members.sort();
        QCOMPARE(members, QStringList({u"code"_s, u"id"_s, u"op"_s})); // the issuer key is not sent
        QCOMPARE(resolve.value(u"code"_s).toString(), code);
        // The answer carries the chosen value, either a good profile or one of the broken ones
        // above.
        harness.sidecar.answer(resolve, withValue(value));
        if (accepted) {
            // An accepted profile resolves to exactly the peer the device would build for itself.
            QCOMPARE(test::waitTask(std::move(task)), peer.peer());
        } else {
            // Every broken profile is reported as invalid, never as offline.
            QCOMPARE(outcomeOf(std::move(task)), Outcome(PeerProcessError::invalid));
        }
    }

    void sendNeedsA64ByteReceipt_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<Outcome>("outcome");
        // A receipt must be exactly 64 bytes of unpadded base64url text. Anything else fails as
        // invalidReceipt, not as invalid.
        QTest::newRow("64 bytes") << withValue(receiptText(64)) << Outcome();
        QTest::newRow("63 bytes") << withValue(receiptText(63)) << Outcome(PeerProcessError::invalidReceipt);
        QTest::newRow("65 bytes") << withValue(receiptText(65)) << Outcome(PeerProcessError::invalidReceipt);
        QTest::newRow("padded") << withValue(receiptText(64) + u"=="_s)
                                << Outcome(PeerProcessError::invalidReceipt);
        QTest::newRow("no value") << QJsonObject{{u"ok"_s, true}}
                                  << Outcome(PeerProcessError::invalidReceipt);
        QTest::newRow("value true") << withValue(true) << Outcome(PeerProcessError::invalidReceipt);
    }

    void sendNeedsA64ByteReceipt()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(Outcome, outcome);
        Harness harness;
        QVERIFY(harness.started());
        const QByteArray envelope = randomBytes(500);
        const test::TestDevice recipient(harness.issuer, u"555000222"_s);
        auto task = harness.process->send(envelope, recipient.peer());
        const QJsonObject deliver = harness.sidecar.nextCommand();
        QCOMPARE(deliver.value(u"op"_s).toString(), u"deliver"_s);
        // The delivery is addressed by the recipient's route, as written in its profile.
        QCOMPARE(deliver.value(u"route"_s).toString(), recipient.route);
        // The sidecar gives the envelope only to the device that proves this key on its connection.
        QCOMPARE(deliver.value(u"signingKey"_s).toString(), base64URLString(recipient.peer().signingKey));
        // The envelope travels as unpadded base64url inside the deliver command.
        QCOMPARE(deliver.value(u"ciphertext"_s).toString(), base64URLString(envelope));
        harness.sidecar.answer(deliver, answer);
        QCOMPARE(outcomeOf(std::move(task)), outcome);
    }
};

// Runs the cases without a GUI application.
QTEST_GUILESS_MAIN(TestPeerProcess)
#include "tst_peerprocess.moc"
