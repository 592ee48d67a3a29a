#include "peer/PeerProcess.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "crypto/PrivateCrypto.h"
#include "peer/BootClockTimer.h"
#include "peer/PeerLaunch.h"
#include "peer/PeerLog.h"
#include "peer/PeerProcessError.h"
#include "peer/PeerWireProfile.h"
#include "peer/ResourceDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

constexpr qsizetype receiptLength = 64;

[[noreturn]] void fail(PeerProcessError error)
{
    throw Failure{error};
}

// Runs `call` from the event loop, outside whatever signal or event is being handled now.
template <typename F> void later(F call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

// One line of the sidecar's standard error; the part of a longer line beyond the cap is left out here.
void logDiagnostic(const QByteArray& line)
{
    if (line.size() > PeerProcess::diagnosticLineLimit)
        qCDebug(lcPeer, "sidecar: %s…", line.first(PeerProcess::diagnosticLineLimit).constData());
    else
        qCDebug(lcPeer, "sidecar: %s", line.constData());
}

// One word for how a request ended, for the log: the error's name, never its details.
const char* outcomeWord(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure<PeerProcessError>& failure) {
        return errorWord(failure.error);
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (const PlatformError&) {
        return "platform error";
    } catch (...) {
        return "failed";
    }
}

} // namespace

PeerProcess::PeerProcess(QString resourceDirectory, Timings timings, QObject* parent)
    : QObject(parent), m_resourceDirectory(std::move(resourceDirectory)), m_timings(timings),
      m_process(new QProcess(this))
{}

PeerProcess::PeerProcess() : PeerProcess(defaultResourceDirectory()) {}

PeerProcess::~PeerProcess()
{
    m_onStop = {};
    m_receive = {};
    disconnect(m_process, nullptr, this, nullptr);
    m_launched.fail(Failure{PeerProcessError::stopped});
    auto pending = std::exchange(m_pending, {});
    for (auto& [id, waiting] : pending)
        waiting.continuation.fail(Failure{PeerProcessError::stopped});
    if (m_process->state() != QProcess::NotRunning)
        endChildNow();
}

// Destruction cannot wait on timers, and killing the sidecar would leave its announcements on the
// DHT until they expire: the child gets the steps of `stop`, waited for here. The sidecar bounds its
// own leaving, so this normally returns within about two seconds of closing the input.
void PeerProcess::endChildNow()
{
    if (!std::exchange(m_inputClosed, true)) {
        qCInfo(lcPeer, "supervisor going away: closing the sidecar's input");
        m_process->closeWriteChannel();
    }
    if (m_process->waitForFinished(int(leaveGrace.count())))
        return;
    qCInfo(lcPeer, "sidecar still running after its input closed: terminating it");
    m_process->terminate();
    if (m_process->waitForFinished(int(terminateGrace.count())))
        return;
    qCWarning(lcPeer, "sidecar ignored termination: killing it");
    m_process->kill();
    m_process->waitForFinished(1000);
}

bool PeerProcess::isRunning() const
{
    return (m_state == State::launching || m_state == State::running) &&
           m_process->state() == QProcess::Running;
}

// The child's program and environment, and what the bridge does with its output and its end.
void PeerProcess::prepareChild(const PeerLaunch& launch)
{
    m_process->setProgram(launch.runtime);
    m_process->setArguments(PeerLaunch::arguments(launch));
    m_process->setWorkingDirectory(launch.peerDirectory);
    m_process->setProcessEnvironment(PeerLaunch::environment());
    m_process->setProcessChannelMode(QProcess::SeparateChannels);

    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this]() { read(m_process->readAllStandardOutput()); });
    // Read for as long as the child lives, after `stop` too: its last lines say how it left.
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this]() { readDiagnostics(m_process->readAllStandardError()); });
    connect(m_process, &QProcess::finished, this, [](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit)
            qCInfo(lcPeer, "sidecar ended by a signal");
        else
            qCInfo(lcPeer, "sidecar exited with status %d", exitCode);
    });
    connect(m_process, &QProcess::finished, this, &PeerProcess::ended);
}

// Settled by the child's start, the operating system's refusal, or `stop` and destruction. The
// caller drops the two connections once it is settled.
Pending<> PeerProcess::watchLaunch(QMetaObject::Connection (&connections)[2])
{
    Pending<> launched;
    m_launched = launched;
    connections[0] =
        connect(m_process, &QProcess::started, this, [launched]() mutable { launched.resolve({}); });
    connections[1] = connect(m_process, &QProcess::errorOccurred, this,
                             [launched, process = m_process](QProcess::ProcessError error) mutable {
                                 if (error == QProcess::FailedToStart)
                                     launched.fail(PlatformError(PlatformError::Domain::process,
                                                                 process->errorString().toStdString()));
                             });
    return launched;
}

QCoro::Task<> PeerProcess::start(QString code, PrivatePeer profile, QString attestation,
                                 QString routeSignature, QString issuerKey, Receive receive, OnStop onStop,
                                 CancellationToken token)
{
    if (m_state != State::created)
        fail(PeerProcessError::stopped);
    const auto launch = PeerLaunch::find(m_resourceDirectory);
    if (!launch)
        fail(PeerProcessError::runtimeMissing);

    m_receive = std::move(receive);
    m_onStop = std::move(onStop);
    m_issuerKey = issuerKey;
    m_state = State::launching;

    prepareChild(*launch);

    QMetaObject::Connection watching[2];
    const Pending<> launched = watchLaunch(watching);
    qCInfo(lcPeer, "launching the sidecar in %s", qUtf8Printable(launch->peerDirectory));
    QElapsedTimer clock;
    clock.start();
    m_process->start(QIODevice::ReadWrite);

    QPointer<PeerProcess> self(this);
    std::exception_ptr failure;
    try {
        co_await launched.until(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        fail(PeerProcessError::stopped);
    disconnect(watching[0]);
    disconnect(watching[1]);

    std::optional<Response> answer;
    if (!failure) {
        try {
            const PeerWireProfile wire = PeerWireProfile::from(profile, attestation, routeSignature);
            answer = co_await request(PeerCommand::start(code, wire, issuerKey), token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            fail(PeerProcessError::stopped);
    }
    if (!failure && answer->success != true)
        failure = std::make_exception_ptr(Failure{PeerProcessError::invalid});
    if (failure) {
        qCInfo(lcPeer, "start: %s after %lld ms", outcomeWord(failure), qint64(clock.elapsed()));
        stop();
        std::rethrow_exception(failure);
    }
    qCInfo(lcPeer, "start: joined in %lld ms", qint64(clock.elapsed()));
    if (m_state == State::launching)
        m_state = State::running;
}

// Only the outcome and the time are logged: the code looked up and the envelope stay out of the log.
QCoro::Task<PrivatePeer> PeerProcess::resolve(QString code, QString issuerKey, CancellationToken token)
{
    QElapsedTimer clock;
    clock.start();
    try {
        const Response answer = co_await request(PeerCommand::resolve(code), std::move(token));
        if (!answer.profile)
            fail(PeerProcessError::invalid);
        PrivatePeer peer = verifiedProfile(*answer.profile, code, issuerKey);
        qCInfo(lcPeer, "resolve: found in %lld ms", qint64(clock.elapsed()));
        co_return peer;
    } catch (...) {
        qCInfo(lcPeer, "resolve: %s after %lld ms", outcomeWord(std::current_exception()),
               qint64(clock.elapsed()));
        throw;
    }
}

QCoro::Task<QByteArray> PeerProcess::send(QByteArray envelope, PrivatePeer to, CancellationToken token)
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype size = envelope.size();
    try {
        const Response answer = co_await request(PeerCommand::deliver(to, envelope), std::move(token));
        const auto receipt = answer.receipt ? base64URL(*answer.receipt) : std::nullopt;
        if (!receipt || receipt->size() != receiptLength)
            fail(PeerProcessError::invalidReceipt);
        qCInfo(lcPeer, "deliver: %lld bytes delivered in %lld ms", qint64(size), qint64(clock.elapsed()));
        co_return *receipt;
    } catch (...) {
        qCInfo(lcPeer, "deliver: %s after %lld ms", outcomeWord(std::current_exception()),
               qint64(clock.elapsed()));
        throw;
    }
}

void PeerProcess::stop()
{
    m_onStop = {};
    m_receive = {};
    m_prove = {};
    if (m_process->state() != QProcess::NotRunning && !std::exchange(m_inputClosed, true)) {
        qCInfo(lcPeer, "stopping the sidecar: closing its input");
        // The sidecar leaves the DHT and exits on the end of its input; the signals are for one that
        // cannot. The timers belong to the process object, so they end with it.
        m_process->closeWriteChannel();
        QTimer::singleShot(leaveGrace, m_process, [process = m_process]() {
            if (process->state() == QProcess::NotRunning)
                return;
            qCInfo(lcPeer, "sidecar still running after its input closed: terminating it");
            process->terminate();
            QTimer::singleShot(terminateGrace, process, [process]() {
                if (process->state() == QProcess::NotRunning)
                    return;
                qCWarning(lcPeer, "sidecar ignored termination: killing it");
                process->kill();
            });
        });
    }
    ended();
}

QCoro::Task<Response> PeerProcess::request(PeerCommand command, CancellationToken token)
{
    if (!isRunning())
        fail(PeerProcessError::stopped);
    if (m_pending.size() >= maxWaiting)
        fail(PeerProcessError::busy);
    token.throwIfCancelled();

    const QUuid id = command.id;
    QPointer<PeerProcess> self(this);
    Pending<Response> answer;
    auto timeout = std::make_unique<BootClockTimer>(m_timings.peerRequest, [self, id]() {
        if (self)
            self->finish(id, std::make_exception_ptr(Failure{PeerProcessError::offline}));
    });
    m_pending.emplace(id, Waiting{answer, std::move(timeout)});
    try {
        write(command);
    } catch (...) {
        finish(id, std::current_exception());
    }
    const auto cancellation = token.onCancel([self, id]() {
        if (self)
            self->finish(id, std::make_exception_ptr(Cancelled{}));
    });
    // Nothing of the supervisor is touched after this wait: it may be gone by then.
    co_return co_await answer;
}

void PeerProcess::write(const PeerCommand& command)
{
    QByteArray line = command.encode();
    if (line.size() >= lineLimit)
        fail(PeerProcessError::invalid);
    line.append('\n');
    // QProcess queues what the pipe cannot take at once and writes it, in order, as the child reads.
    if (m_process->write(line) != line.size())
        throw PlatformError(PlatformError::Domain::process, m_process->errorString().toStdString());
}

void PeerProcess::read(const QByteArray& chunk)
{
    if (m_state == State::ended)
        return;
    m_buffer.append(chunk);
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype lineEnd = m_buffer.indexOf('\n', std::max(lineStart, m_scanned));
        if (lineEnd < 0)
            break;
        if (lineEnd - lineStart >= lineLimit) {
            stop();
            return;
        }
        const QByteArray line = m_buffer.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        take(line);
    }
    m_buffer.remove(0, lineStart);
    m_scanned = m_buffer.size();
    if (m_buffer.size() >= lineLimit)
        stop();
}

void PeerProcess::readDiagnostics(const QByteArray& chunk)
{
    // Lines of the sidecar's own log, each capped, so that a runaway child cannot grow memory or the
    // log without bound.
    m_diagnostics.append(chunk);
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype lineEnd = m_diagnostics.indexOf('\n', lineStart);
        if (lineEnd < 0)
            break;
        logDiagnostic(m_diagnostics.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
    }
    m_diagnostics.remove(0, lineStart);
    while (m_diagnostics.size() >= diagnosticLineLimit) {
        logDiagnostic(m_diagnostics.first(diagnosticLineLimit + 1));
        m_diagnostics.remove(0, diagnosticLineLimit);
    }
}

void PeerProcess::take(const QByteArray& line)
{
    const auto response = Response::decode(line);
    if (!response)
        return;
    if (response->id) {
        if (response->ok == true)
            finish(*response->id, *response);
        else
            finish(*response->id, std::make_exception_ptr(Failure{workerError(response->error)}));
        return;
    }
    if (response->event == QLatin1String("packet"))
        takePacket(*response);
    else if (response->event == QLatin1String("prove"))
        prove(*response);
}

void PeerProcess::takePacket(const Response& event)
{
    if (!event.packetID || !event.ciphertext)
        return;
    auto envelope = base64URL(*event.ciphertext);
    if (!envelope)
        return; // no "ack": the sidecar tells its sender "offline"
    std::optional<PeerSender> sender;
    if (event.sender) {
        try {
            sender = m_senders.check(*event.sender, m_issuerKey);
        } catch (const Failure<PeerProcessError>&) {
            // Refused below, in its turn: a packet nobody can vouch for is never filed.
        }
    }
    qCInfo(lcPeer, "packet in: %s sender, %zu waiting", sender ? "proven" : "unproven",
           m_packets.size() + m_answering);
    queuePacket(Packet{*event.packetID, std::move(*envelope), std::move(sender)});
}

void PeerProcess::prove(const Response& event)
{
    if (!m_prove || !event.proofID || !event.channel || m_state == State::ended)
        return;
    const auto channel = base64URL(*event.channel);
    if (!channel || channel->size() != PrivateCrypto::channelLength)
        return;
    const QByteArray signature = m_prove(*channel);
    if (signature.isEmpty())
        return;
    try {
        write(PeerCommand::proof(*event.proofID, signature));
    } catch (...) {
        // The sidecar gives up on the proof after its own time-out.
    }
}

void PeerProcess::finish(const QUuid& id, Response response)
{
    auto entry = m_pending.extract(id);
    if (entry.empty())
        return; // late answer, second time-out, cancellation after the answer
    entry.mapped().timeout.reset();
    entry.mapped().continuation.resolve(std::move(response));
}

void PeerProcess::finish(const QUuid& id, std::exception_ptr error)
{
    auto entry = m_pending.extract(id);
    if (entry.empty())
        return;
    entry.mapped().timeout.reset();
    entry.mapped().continuation.fail(std::move(error));
}

void PeerProcess::ended()
{
    if (m_state != State::ended) {
        m_state = State::ended;
        // The reader goes: output after this point is not ours to read.
        disconnect(m_process, &QProcess::readyReadStandardOutput, this, nullptr);
        m_buffer.clear();
        m_scanned = 0;
        m_packets.clear();
    }
    m_launched.fail(Failure{PeerProcessError::stopped});
    auto pending = std::exchange(m_pending, {});
    for (auto& [id, waiting] : pending) {
        waiting.timeout.reset();
        waiting.continuation.fail(Failure{PeerProcessError::stopped});
    }
    // Reported from the event loop, after the waiting requests have resumed, so that a "start"
    // that fails on the child's end stops the supervisor first, and so that the store may drop the
    // supervisor from inside its callback. `stop` in between clears it.
    if (m_onStop) {
        later([self = QPointer<PeerProcess>(this)]() {
            if (!self)
                return;
            if (auto onStop = std::exchange(self->m_onStop, {}))
                onStop();
        });
    }
}

void PeerProcess::queuePacket(Packet packet)
{
    if (m_packets.size() + m_answering >= maxQueuedPackets)
        return; // no "ack": the sidecar tells the sender "offline", and it tries again later
    m_packets.push_back(std::move(packet));
    if (m_handingOver)
        return;
    m_handingOver = true;
    // From the event loop, never from inside `read`: the store may call back into the supervisor.
    later([self = QPointer<PeerProcess>(this)]() {
        if (self)
            self->handOverPackets();
    });
}

void PeerProcess::handOverPackets()
{
    m_handingOver = false;
    // Each packet reaches `receive` in arrival order, and each `receive` runs up to its first wait
    // before the next one starts, so the store files them in order. They wait for their receipts
    // together: envelopes that arrive in a burst are written to the disk together.
    while (!m_packets.empty() && m_state != State::ended) {
        Packet packet = std::move(m_packets.front());
        m_packets.pop_front();
        ++m_answering;
        answerPacket(std::move(packet)); // runs on by itself; holds the supervisor weakly
    }
}

QCoro::Task<> PeerProcess::answerPacket(Packet packet)
{
    QPointer<PeerProcess> self(this);
    std::optional<QByteArray> receipt;
    Receive receive = m_receive;
    if (receive && packet.sender) {
        try {
            receipt = co_await receive(std::move(packet.envelope), std::move(*packet.sender));
        } catch (...) {
            receipt.reset(); // a receiver that fails has not accepted the packet
        }
    }
    if (!self)
        co_return;
    --m_answering;
    qCInfo(lcPeer, "packet %s", receipt ? "accepted" : "refused");
    if (!isRunning())
        co_return;
    try {
        write(PeerCommand::ack(packet.packetID, receipt));
    } catch (...) {
        // The sender's sidecar answers "offline" for a packet it hears nothing about.
    }
}
