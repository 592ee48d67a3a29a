// Enrolment: checks the input, creates the device's document, runs the exchange with the issuer,
// verifies the attestation, stores the mail code and joins the peer network.
#include "store/PrivateStore.h"

#include "common/Failure.h"
#include "common/MailCode.h"
#include "crypto/Base64Url.h"
#include "enrolment/ActivationClient.h"
#include "storage/PrivateVault.h"
#include "store/StoreTexts.h"

void PrivateStore::activate()
{
    if (m_isBusy || m_code || m_vaultFailure)
        return;

    const QString enrolmentCode = mailCode::withoutGroupSeparators(m_activationInput.trimmed());
    if (!ActivationClient::validCode(enrolmentCode)) {
        refuse(PrivateStoreError::missingEnrolmentCode);
        return;
    }
    const bool typed = needsActivationEndpoint();
    const QString endpointText = typed ? m_activationEndpoint : m_embeddedEndpoint;
    const QString issuerKey = (typed ? m_issuerKeyInput : m_embeddedIssuer).trimmed();
    if (!ActivationClient::validIssuerKey(issuerKey)) {
        refuse(PrivateStoreError::missingIssuerKey);
        return;
    }
    QUrl endpoint;
    try {
        endpoint = ActivationClient::endpointURL(endpointText);
        ActivationClient probe(endpoint, m_options.timings,
                               m_options.authorities); // the constructor checks the address once more
    } catch (...) {
        showFailure(std::current_exception());
        return;
    }

    setActivationInput(QString());
    setBusy(true);
    setNotice(std::nullopt);
    enrol(endpoint, endpointText, issuerKey, enrolmentCode); // runs on by itself
}

QCoro::Task<void> PrivateStore::enrol(QUrl endpoint, QString endpointText, QString issuerKey,
                                      QString enrolmentCode)
{
    QPointer<PrivateStore> self(this);
    try {
        // Nothing else changes the document while the device has no mail code, so this copy is
        // safe to keep across the exchange.
        PrivateState document = newest() ? *newest() : PrivateState::create();
        document.activationEndpoint =
            needsActivationEndpoint() ? std::optional<QString>(ActivationClient::endpointText(endpointText))
                                      : std::nullopt;
        document.issuerKey = issuerKey;
        // The identity is on disk before anything is sent, so a failed attempt is retried with it.
        co_await commit(document);
        if (!self)
            co_return;

        const PrivatePeer self_peer = document.selfPeer();
        const QString encryptionKey = base64URLString(self_peer.encryptionKey);
        const QString signingKey = base64URLString(self_peer.signingKey);

        ActivationClient client(endpoint, m_options.timings, m_options.authorities);
        const ActivationReceipt receipt = co_await client.activate(enrolmentCode, encryptionKey, signingKey);
        if (!self)
            co_return;
        if (!ActivationClient::verify(receipt.attestation, receipt.mailCode, encryptionKey, signingKey,
                                      issuerKey))
            throw Failure{PrivateStoreError::invalidAttestation};

        document.code = receipt.mailCode;
        document.attestation = receipt.attestation;
        co_await commit(document);
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        // The user fixes what went wrong and tries again without retyping twelve digits, unless
        // a new code was typed meanwhile.
        if (m_activationInput.isEmpty())
            setActivationInput(enrolmentCode);
        showFailure(std::current_exception());
        setBusy(false);
        co_return;
    }

    setActivationInput(QString());
    setConnectionStatus(storeText::connecting());
    co_await connectIfNeeded();
    if (self)
        setBusy(false);
}
