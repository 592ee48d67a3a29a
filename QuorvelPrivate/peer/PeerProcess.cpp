#include "peer/PeerProcess.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/PrivateCrypto.h"
#include "enrolment/ActivationClient.h"
#include "peer/BootClockTimer.h"
#include "peer/PeerLaunch.h"
#include "peer/PeerProcessError.h"
#include "peer/PeerWireProfile.h"
#include "peer/ResourceDirectory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

namespace {

constexpr qsizetype receiptLength = 64;

[[noreturn]] void fail(PeerProcessError error)
{
    throw Failure{error};
}

// The checks a resolved profile must pass before anything of it is trusted: anyone can answer for
// any mail code on the peer network.
PrivatePeer verifiedPeer(const Response& answer, const QString& code, const QString& issuerKey)
{
    if (!answer.profile)
        fail(PeerProcessError::invalid);
    const PeerWireProfile& profile = *answer.profile;
    // The code asked about, never one taken from the answer.
    if (!ActivationClient::verify(profile.attestation, code, profile.encryptionKey, profile.signingKey,
                                  issuerKey))
        fail(PeerProcessError::invalid);
    PrivatePeer peer = decode(profile);
    const auto routeSignature = base64URL(profile.routeSignature);
    if (!routeSignature)
        fail(PeerProcessError::invalid);
    if (!PrivateCrypto::verifyRoute(*routeSignature, peer.route, profile.attestation, peer.signingKey))
        fail(PeerProcessError::invalid);
    return peer;
}

// Runs `call` from the event loop, outside whatever signal or event is being handled now.
template <typename F> void later(F call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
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
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool PeerProcess::isRunning() const
{
    return (m_state == State::launching || m_state == State::running) &&
           m_process->state() == QProcess::Running;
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
    m_state = State::launching;

    m_process->setProgram(launch->runtime);
    m_process->setArguments(PeerLaunch::arguments(*launch));
    m_process->setWorkingDirectory(launch->peerDirectory);
    m_process->setProcessEnvironment(PeerLaunch::environment());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::SeparateChannels);

    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this]() { read(m_process->readAllStandardOutput()); });
    connect(m_process, &QProcess::finished, this, &PeerProcess::ended);

    // Settled by the child's start, the operating system's refusal, or `stop` and destruction.
    Pending<> launched;
    m_launched = launched;
    const auto startedConnection =
        connect(m_process, &QProcess::started, this, [launched]() mutable { launched.resolve({}); });
    const auto errorConnection =
        connect(m_process, &QProcess::errorOccurred, this,
                [launched, process = m_process](QProcess::ProcessError error) mutable {
                    if (error == QProcess::FailedToStart)
                        launched.fail(PlatformError(PlatformError::Domain::process,
                                                    process->errorString().toStdString()));
                });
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
    disconnect(startedConnection);
    disconnect(errorConnection);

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
        stop();
        std::rethrow_exception(failure);
    }
    if (m_state == State::launching)
        m_state = State::running;
}

QCoro::Task<PrivatePeer> PeerProcess::resolve(QString code, QString issuerKey, CancellationToken token)
{
    const Response answer = co_await request(PeerCommand::resolve(code), std::move(token));
    co_return verifiedPeer(answer, code, issuerKey);
}

QCoro::Task<QByteArray> PeerProcess::send(QByteArray envelope, QString to, CancellationToken token)
{
    const Response answer = co_await request(PeerCommand::deliver(to, envelope), std::move(token));
    const auto receipt = answer.receipt ? base64URL(*answer.receipt) : std::nullopt;
    if (!receipt || receipt->size() != receiptLength)
        fail(PeerProcessError::invalidReceipt);
    co_return *receipt;
}

void PeerProcess::stop()
{
    m_onStop = {};
    m_receive = {};
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        QTimer::singleShot(terminateGrace, m_process, [process = m_process]() {
            if (process->state() != QProcess::NotRunning)
                process->kill();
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
    if (response->event != QLatin1String("packet") || !response->packetID || !response->ciphertext)
        return;
    auto envelope = base64URL(*response->ciphertext);
    if (!envelope)
        return; // no "ack": the sidecar tells its sender "offline"
    queuePacket(Packet{*response->packetID, std::move(*envelope)});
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
    if (m_packets.size() >= maxQueuedPackets)
        return;
    m_packets.push_back(std::move(packet));
    if (m_answeringPackets)
        return;
    m_answeringPackets = true;
    later([self = QPointer<PeerProcess>(this)]() {
        if (self)
            self->answerPackets();
    });
}

QCoro::Task<> PeerProcess::answerPackets()
{
    QPointer<PeerProcess> self(this);
    while (self && !self->m_packets.empty()) {
        Packet packet = std::move(self->m_packets.front());
        self->m_packets.pop_front();
        std::optional<QByteArray> receipt;
        if (Receive receive = self->m_receive) {
            try {
                receipt = co_await receive(std::move(packet.envelope));
            } catch (...) {
                receipt.reset(); // a receiver that fails has not accepted the packet
            }
        }
        if (!self)
            co_return;
        if (!self->isRunning())
            break;
        try {
            self->write(PeerCommand::ack(packet.packetID, receipt));
        } catch (...) {
            // The sender's sidecar answers "offline" for a packet it hears nothing about.
        }
    }
    if (self)
        self->m_answeringPackets = false;
}
