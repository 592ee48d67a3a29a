#pragma once

// What the store tests share: a store with its own data directory on the test keyring, a puppet
// sidecar, short timings, and documents made to order (an enrolled device with a real attestation
// from a test issuer key).

#include "support/PuppetSidecar.h"
#include "support/TaskWait.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/PrivateIdentity.h"
#include "crypto/PrivatePayload.h"
#include "peer/PeerSender.h"
#include "peer/PeerWireProfile.h"
#include "storage/FileSystem.h"
#include "storage/PrivateVault.h"
#include "store/CommitQueue.h"
#include "store/PrivateStore.h"

#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

// The store's private operations, for the tests that drive them one by one.
class PrivateStoreTestAccess
{
public:
    // `sender` is what the supervisor vouches for: the code and peer the sending connection proved.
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
    // Waits until every change queued so far is on the disk (or failed).
    static void settle(PrivateStore& store)
    {
        try {
            test::waitTask(store.m_commits->settled());
        } catch (...) {
        }
    }
    static QCoro::Task<void> connectIfNeeded(PrivateStore& store) { return store.connectIfNeeded(); }
    static void processOutbox(PrivateStore& store) { store.processOutbox(); }
    static const std::optional<PrivateState>& state(const PrivateStore& store) { return store.m_state; }
    static bool hasNetwork(const PrivateStore& store) { return bool(store.m_network); }
    static bool isVaultFailure(const PrivateStore& store) { return store.m_vaultFailure; }
    static bool isOutboxJobRunning(const PrivateStore& store) { return store.m_outboxJob; }
    static int retryCount(const PrivateStore& store) { return int(store.m_retries.size()); }
};
using Access = PrivateStoreTestAccess;

namespace test {

// The case of the store's notice when the failure behind it is an `E`; nothing otherwise.
template <typename E> std::optional<E> noticeError(const PrivateStore& store)
{
    return errorOf<E>(store.noticeFailure());
}

// An issuer key of the tests' own, and attestations made with it.
struct TestIssuer
{
    PrivateIdentity keys = PrivateIdentity::create();

    QString key() const { return base64URLString(keys.signingPublicKey()); }

    QString attest(const QString& code, const PrivatePeer& peer) const
    {
        const QString statement = QStringLiteral("quorvel/activation/v1\n") + code + QLatin1Char('\n') +
                                  base64URLString(peer.encryptionKey) + QLatin1Char('\n') +
                                  base64URLString(peer.signingKey);
        return base64URLString(keys.sign(statement.toUtf8()));
    }

    // A device enrolled with this issuer: code, attestation, issuer key.
    PrivateState enrolled(const QString& code) const
    {
        PrivateState state = PrivateState::create();
        state.code = code;
        state.issuerKey = key();
        state.attestation = attest(code, state.selfPeer());
        return state;
    }

    // The same device's code attested for new keys: a genuine key change.
    PrivateState rekeyed(const PrivateState& device) const
    {
        PrivateState state = PrivateState::create();
        state.route = device.route;
        state.code = device.code;
        state.issuerKey = key();
        state.attestation = attest(*device.code, state.selfPeer());
        return state;
    }

    // The profile another device publishes under its code.
    QJsonObject profile(const PrivateState& device) const
    {
        const QString signature =
            base64URLString(device.identity.signRoute(device.route, *device.attestation));
        return PeerWireProfile::from(device.selfPeer(), *device.attestation, signature).toJson();
    }
};

// What a proven connection from `device` tells the store.
inline PeerSender provenSender(const PrivateState& device)
{
    return PeerSender{device.code.value_or(QString()), device.selfPeer()};
}

// Timings short enough for tests; the retry stays long so that "not picked again" can be seen.
inline Timings shortTimings()
{
    Timings timings;
    timings.peerRequest = 3000ms;
    timings.storeCycle = 300ms;
    timings.retry = 40000ms;
    timings.httpsInactivity = 5000ms;
    timings.httpsTotal = 8000ms;
    return timings;
}

struct StoreHarness
{
    QTemporaryDir data;
    PuppetSidecar sidecar;
    Timings timings = shortTimings();
    StoreConfiguration configuration;
    QList<QSslCertificate> authorities;
    std::shared_ptr<FileSystem> fileSystem; // null: the real disk
    QString resources = sidecar.resourceDirectory();

    QString vaultDirectory() const { return data.filePath(QStringLiteral("Quorvel Private")); }

    void writeVault(const PrivateState& state) const { PrivateVault(vaultDirectory()).save(state); }

    std::unique_ptr<PrivateStore> makeStore() const
    {
        return std::make_unique<PrivateStore>(PrivateStore::Options{
            vaultDirectory(), resources, configuration, timings, authorities, fileSystem});
    }

    // Starts the store's task and lets its restore run; the task runs on until `token` is cancelled.
    QCoro::Task<void> start(PrivateStore& store, CancellationToken token) const { return store.start(token); }

    // Answers "start" with success and stays silent otherwise.
    void answerStart()
    {
        sidecar.responder = [](const QJsonObject& command) -> std::optional<QJsonObject> {
            if (command.value(QStringLiteral("op")).toString() == QStringLiteral("start"))
                return PuppetSidecar::success(command, true);
            return std::nullopt;
        };
    }
};

// Removes the test keyring's vault key, so that the next save fails with `missingKey`.
inline void deleteVaultKey()
{
    QProcess::execute(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("service"), PrivateVault::service(),
                       QStringLiteral("account"), PrivateVault::account()});
}

// A device that writes to the store under test: its payloads, sealed to the store's device, and the
// sender its connection proves.
struct Correspondent
{
    PrivateState state;
    PrivatePayload payload(PrivateMessageKind kind, QString subject = QStringLiteral("Merhaba"),
                           QString body = QStringLiteral("Nasılsın?")) const
    {
        PrivatePayload payload;
        payload.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        payload.kind = kind;
        payload.sender = state.selfPeer();
        payload.subject = subject;
        payload.body = body;
        payload.sentAt = 123456.25;
        return payload;
    }
    QByteArray seal(const PrivatePayload& payload, const PrivateState& to) const
    {
        return PrivateCrypto::seal(payload, state.identity, to.selfPeer().encryptionKey);
    }
    PeerSender proven() const { return test::provenSender(state); }
};

// The real disk, except that syncs can be held up (on the commit worker) until the test lets them go.
class HeldDisk : public FileSystem
{
public:
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        m_gate.release(1000);
    }
    bool waitUntilHeld()
    {
        return QTest::qWaitFor([this] { return m_waiting.load() > 0; }, 10000);
    }

    int sync(int fd) override
    {
        if (m_held) {
            ++m_waiting;
            m_gate.acquire();
            --m_waiting;
        }
        return FileSystem::sync(fd);
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<int> m_waiting{0};
    QSemaphore m_gate;
};

} // namespace test
