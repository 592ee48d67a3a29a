#pragma once

// One run of the peer sidecar. The supervisor launches "peer.cjs" (see PeerLaunch.h), writes one
// JSON command per line to its standard input, cuts its standard output into lines, matches each
// answer to the request that waits for it by id, times requests out, hands incoming packets to
// `receive` and answers them with "ack", and reports the child's own end through `onStop`.
//
// Main thread only. Every wait is a coroutine that resumes on the main thread; nothing here blocks.
// The child's output and exit arrive as QProcess signals, which are delivered on the main thread, so
// the reading and the clean-up run there directly. What runs later (time-outs, the packet queue,
// cancellations, `onStop`) holds the supervisor through a QPointer and does nothing once it is gone.
//
// Lifecycle: created → launching (in `start`) → running → ended. A supervisor is started once; the
// store makes a new one for each connection attempt. Destroying a supervisor fails every waiting
// request with `stopped` and kills the child; prefer `deleteLater` from inside a coroutine that
// this supervisor resumed.
//
// Failures are Failure<PeerProcessError>, except that a launch refused by the operating system and a
// failed write to the pipe arrive as PlatformError(process), and a cancelled caller gets Cancelled.

#include "common/Cancellation.h"
#include "common/Pending.h"
#include "common/Timings.h"
#include "crypto/PrivatePeer.h"
#include "peer/PeerCommand.h"
#include "peer/Response.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcorotask.h>

class BootClockTimer;
class QProcess;

class PeerProcess final : public QObject
{
    Q_OBJECT

public:
    // Called for every incoming envelope; gives the receipt to send back, or nothing to refuse it.
    // Packets are handed over one at a time, in arrival order.
    using Receive = std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray envelope)>;
    // Called once, from the event loop, when the child has ended by itself (never after `stop`).
    using OnStop = std::function<void()>;

    // Every line in either direction is shorter than this, line feed not counted.
    static constexpr qsizetype lineLimit = 163840;
    // Requests waiting for their answer at once; one more fails with `busy`.
    static constexpr std::size_t maxWaiting = 16;
    // Packets taken in but not yet answered. Beyond this a packet gets no "ack", and the sidecar
    // answers its sender "offline", which is retried later.
    static constexpr std::size_t maxQueuedPackets = 64;
    // How long a child asked to terminate has before it is killed.
    static constexpr std::chrono::milliseconds terminateGrace{3000};

    // `resourceDirectory` holds "peer/"; empty means none (start fails with `runtimeMissing`).
    explicit PeerProcess(QString resourceDirectory, Timings timings = {}, QObject* parent = nullptr);
    // The application's own resource directory (ResourceDirectory.h) and the product's timings.
    PeerProcess();
    ~PeerProcess() override;

    // The child is running and has not been stopped.
    bool isRunning() const;

    // Launches the sidecar and sends it "start" with this device's code, profile and issuer key.
    // Fails with `runtimeMissing` (nothing launched, nothing stored), the operating system's error,
    // or the error of the "start" request (`invalid` when it was not answered with success); on any
    // failure after the launch the child is terminated and `onStop` is not called.
    QCoro::Task<> start(QString code, PrivatePeer profile, QString attestation, QString routeSignature,
                        QString issuerKey, Receive receive, OnStop onStop, CancellationToken token = {});

    // The verified peer published under `code`: its attestation must be the issuer's for exactly this
    // code and its keys, and its route signature must verify. Otherwise `invalid`.
    QCoro::Task<PrivatePeer> resolve(QString code, QString issuerKey, CancellationToken token = {});

    // Delivers a sealed envelope to a route; the recipient's 64-byte receipt, or `invalidReceipt`.
    QCoro::Task<QByteArray> send(QByteArray envelope, QString to, CancellationToken token = {});

    // Ends this run: forgets both callbacks, asks the child to terminate (it is killed if it is still
    // there after `terminateGrace`) and fails every waiting request with `stopped`. Never reports
    // itself through `onStop`. Safe to call at any time, more than once.
    void stop();

private:
    enum class State { created, launching, running, ended };

    struct Waiting
    {
        Pending<Response> continuation;
        std::unique_ptr<BootClockTimer> timeout;
    };

    struct Packet
    {
        QString packetID;
        QByteArray envelope;
    };

    QCoro::Task<Response> request(PeerCommand command, CancellationToken token);
    void write(const PeerCommand& command);
    void read(const QByteArray& chunk);
    void take(const QByteArray& line);
    void finish(const QUuid& id, Response response);
    void finish(const QUuid& id, std::exception_ptr error);
    void ended();
    void queuePacket(Packet packet);
    QCoro::Task<> answerPackets();

    QString m_resourceDirectory;
    Timings m_timings;
    State m_state = State::created;
    QProcess* m_process;     // owned as a child
    Pending<> m_launched;    // the launch `start` waits for
    QByteArray m_buffer;     // output not yet cut into lines; never reaches lineLimit
    qsizetype m_scanned = 0; // bytes of m_buffer known to hold no line feed
    std::map<QUuid, Waiting> m_pending;
    Receive m_receive;
    OnStop m_onStop;
    std::deque<Packet> m_packets;
    bool m_answeringPackets = false;
};
