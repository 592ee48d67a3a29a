// The connection to the peer network: one supervisor while the device is enrolled.
#include "store/PrivateStore.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/ConnectionProof.h"
#include "peer/PeerProcess.h"
#include "peer/PeerProcessError.h"
#include "store/StoreTexts.h"

QCoro::Task<void> PrivateStore::connectIfNeeded()
{
    // A connection needs the code, the attestation and the issuer key. Without any one of them,
    // nothing starts and the status stays as it is.
    if (!m_state || !m_state->code || !m_state->attestation || !m_state->issuerKey)
        co_return;
    // A start that is still being awaited must not get a second supervisor beside it.
    if (m_connecting)
        co_return;
    if (m_network && m_network->isRunning())
        co_return;

    QPointer<PrivateStore> self(this);
    // The document is copied before any await, so this attempt uses one consistent state.
    const PrivateState document = *m_state;
    m_connecting = true;
    setConnectionStatus(storeText::connecting());

    // Deleted later, never under a coroutine that still waits on it.
    std::shared_ptr<PeerProcess> supervisor(new PeerProcess(m_options.resourceDirectory, m_options.timings),
                                            [](PeerProcess* process) { process->deleteLater(); });
    // The stop callback holds only a weak reference and does not own the supervisor it compares
    // with.
    std::weak_ptr<PeerProcess> weakSupervisor = supervisor;
    try {
        const QString routeSignature =
            base64URLString(document.identity.signRoute(document.route, *document.attestation));
        auto receiveCallback = [self](QByteArray envelope,
                                      PeerSender sender) -> QCoro::Task<std::optional<QByteArray>> {
            // Envelopes can still arrive after the store is gone. They get no answer then.
            if (!self)
                co_return std::nullopt;
            co_return co_await self->receive(std::move(envelope), std::move(sender));
        };
        supervisor->setProver([identity = document.identity](const QByteArray& channel) {
            return PrivateCrypto::proveConnection(channel, identity);
        });
        auto stopCallback = [self, weakSupervisor]() {
            // Only the supervisor that stopped is dropped: a late stop of an old one must not take
            // down a newer, running one.
            if (!self)
                return;
            const auto stopped = weakSupervisor.lock();
            if (self->m_network && self->m_network == stopped) {
                self->m_network.reset();
                self->setConnectionStatus(storeText::disconnected());
            }
        };
        co_await supervisor->start(*document.code, document.selfPeer(), *document.attestation, routeSignature,
                                   *document.issuerKey, receiveCallback, stopCallback);
        // The store may have been destroyed during the start, so no member is touched.
        if (!self)
            co_return;
        // A start that returns without a running process goes to the catch below as `stopped`.
        if (!supervisor->isRunning())
            throw Failure{PeerProcessError::stopped};
        m_network = supervisor;
        setConnectionStatus(storeText::connected());
    } catch (...) {
        if (!self)
            co_return;
        m_network.reset();
        setConnectionStatus(description(std::current_exception()));
    }
    // This is reached after success or a caught failure, but not when the store is gone.
    m_connecting = false;
}
