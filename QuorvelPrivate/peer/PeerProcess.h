#pragma once

// One run of the peer sidecar. The supervisor launches "peer.cjs" (see PeerLaunch.h), writes one
// JSON command per line to its standard input, cuts its standard output into lines, matches each
// answer to the request that waits for it by id, times requests out, hands incoming packets to
// `receive` and answers them with "ack", and reports the child's own end through `onStop`. The
// child's standard error is cut into lines that go to the "quorvel.peer" logging category (PeerLog.h).
//
// Main thread only. Every wait is a coroutine that resumes on the main thread; nothing here blocks.
// The child's output and exit arrive as QProcess signals, which are delivered on the main thread, so
// the reading and the clean-up run there directly. What runs later (time-outs, the packet queue,
// cancellations, `onStop`) holds the supervisor through a QPointer and does nothing once it is gone.
//
// Lifecycle: created → launching (in `start`) → running → ended. A supervisor is started once; the
// store makes a new one for each connection attempt. Destroying a supervisor fails every waiting
// request with `stopped` and ends the child as `stop` would, but waiting for it: the input closed,
// then a terminate, then a kill. Prefer `deleteLater` from inside a coroutine that this supervisor
// resumed.
//
// Failures are Failure<PeerProcessError>, except that a launch refused by the operating system and a
// failed write to the pipe arrive as PlatformError(process), and a cancelled caller gets Cancelled.

#include "common/Cancellation.h"
#include "common/Pending.h"
#include "common/Timings.h"
#include "crypto/PrivatePeer.h"
#include "peer/PeerCommand.h"
#include "peer/PeerSender.h"
#include "peer/Response.h"
#include "peer/VerifiedSenders.h"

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
struct PeerLaunch;
class QProcess;

class PeerProcess final : public QObject
{
    Q_OBJECT

public:
    // Called for every incoming envelope with its proven sender; gives the receipt to send back, or
    // nothing to refuse it. Packets are handed over one at a time, in arrival order. A packet whose
    // sender does not pass `verifiedSender` is refused without a call.
    using Receive =
        std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray envelope, PeerSender sender)>;
    // Signs the channel bytes of one connection (ConnectionProof.h) with this device's signing key.
    using ProveConnection = std::function<QByteArray(const QByteArray& channel)>;
    // Called once, from the event loop, when the child has ended by itself (never after `stop`).
    using OnStop = std::function<void()>;

    // Every line in either direction is shorter than this, line feed not counted.
    static constexpr qsizetype lineLimit = 163840;
    // Requests waiting for their answer at once; one more fails with `busy`.
    static constexpr std::size_t maxWaiting = 16;
    // Packets taken in but not yet answered, waiting or in `receive`. Beyond this a packet gets no
    // "ack", and the sidecar answers its sender "offline", which is retried later.
    static constexpr std::size_t maxQueuedPackets = 64;
    // How long a child whose standard input was closed has to leave the network and exit by itself
    // before it is asked to terminate: the sidecar gives its own leaving at most 2 s.
    static constexpr std::chrono::milliseconds leaveGrace{3000};
    // How long a child asked to terminate has before it is killed.
    static constexpr std::chrono::milliseconds terminateGrace{3000};
    // A line of the child's standard error is logged up to this many bytes; the rest of a longer line
    // is logged as lines of its own. Unlogged standard error never holds more than this.
    static constexpr qsizetype diagnosticLineLimit = 1024;

    // `resourceDirectory` holds "peer/"; empty means none (start fails with `runtimeMissing`).
    explicit PeerProcess(QString resourceDirectory, Timings timings = {}, QObject* parent = nullptr);
    // The application's own resource directory (ResourceDirectory.h) and the product's timings.
    PeerProcess();
    ~PeerProcess() override;

    // How this device proves its signing key on a connection when the sidecar asks. Set before
    // `start`; without it, "prove" events go unanswered and the sidecar cannot deliver or answer.
    void setProver(ProveConnection prove) { m_prove = std::move(prove); }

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

    // Delivers a sealed envelope to the device at `to`'s route that proves it holds `to`'s signing
    // key; the recipient's 64-byte receipt, or `invalidReceipt`. The caller checks the receipt.
    QCoro::Task<QByteArray> send(QByteArray envelope, PrivatePeer to, CancellationToken token = {});

    // Ends this run: forgets the callbacks, closes the child's standard input (on which the sidecar
    // leaves the network and exits), asks a child still there after `leaveGrace` to terminate, kills
    // one still there `terminateGrace` later, and fails every waiting request with `stopped`. Returns
    // at once: the escalation runs on timers. Never reports itself through `onStop`. Safe to call at
    // any time, more than once; a run whose start failed is stopped the same way.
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
        std::optional<PeerSender> sender; // absent: the claims did not verify, and the packet is refused
    };

    void prepareChild(const PeerLaunch& launch);
    Pending<> watchLaunch(QMetaObject::Connection (&connections)[2]);
    QCoro::Task<Response> request(PeerCommand command, CancellationToken token);
    void write(const PeerCommand& command);
    void read(const QByteArray& chunk);
    void readDiagnostics(const QByteArray& chunk);
    void take(const QByteArray& line);
    void prove(const Response& event);
    void takePacket(const Response& event);
    void finish(const QUuid& id, Response response);
    void finish(const QUuid& id, std::exception_ptr error);
    void ended();
    void endChildNow(); // for the destructor: `stop`'s steps, waited for
    void queuePacket(Packet packet);
    void handOverPackets();
    QCoro::Task<> answerPacket(Packet packet);

    QString m_resourceDirectory;
    Timings m_timings;
    State m_state = State::created;
    QProcess* m_process;      // owned as a child
    Pending<> m_launched;     // the launch `start` waits for
    QByteArray m_buffer;      // output not yet cut into lines; never reaches lineLimit
    qsizetype m_scanned = 0;  // bytes of m_buffer known to hold no line feed
    QByteArray m_diagnostics; // standard error not yet logged; shorter than diagnosticLineLimit
    std::map<QUuid, Waiting> m_pending;
    Receive m_receive;
    ProveConnection m_prove;
    QString m_issuerKey;
    VerifiedSenders m_senders; // checked senders of earlier packets
    OnStop m_onStop;
    std::deque<Packet> m_packets; // taken in, not yet handed to `receive`
    std::size_t m_answering = 0;  // handed to `receive`, not yet answered
    bool m_handingOver = false;
    bool m_inputClosed = false; // `stop` closed the child's input and set its timers
};
