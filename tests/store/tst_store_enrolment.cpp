// Enrolment through the store, against the reference issuer over TLS.
#include "StoreFixture.h"

#include "enrolment/ActivationError.h"

#include "support/IssuerService.h"

#include "enrolment/ActivationClient.h"

#include <QSignalSpy>

// Enrolment runs against one issuer service started in initTestCase and shared by every test.
class TestStoreEnrolment : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::IssuerService> m_issuer;

    struct Device
    {
        // Declared before store, so it is built first and destroyed after the store made from it.
        test::StoreHarness harness;
        std::unique_ptr<PrivateStore> store;
        CancellationToken token;
        std::optional<QCoro::Task<void>> task;
    };

    std::unique_ptr<Device> device(bool builtIn = false)
    {
        auto device = std::make_unique<Device>();
        // The issuer's authorities let the store's TLS client accept the test issuer.
        device->harness.authorities = m_issuer->authorities;
        device->harness.answerStart();
        // With builtIn the endpoint and issuer key come from configuration; otherwise they are
        // typed into the store's inputs after start.
        if (builtIn)
            device->harness.configuration = {m_issuer->endpoint, m_issuer->issuerKey};
        device->store = device->harness.makeStore();
        device->task.emplace(device->store->start(device->token));
        if (!builtIn) {
            device->store->setActivationEndpoint(m_issuer->endpoint);
            device->store->setIssuerKeyInput(m_issuer->issuerKey);
        }
        return device;
    }

    static bool waitIdle(PrivateStore& store)
    {
        // Polls for up to 30 s; returns false if the store is still busy by then.
        return QTest::qWaitFor([&] { return !store.isBusy(); }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_issuer = std::make_unique<test::IssuerService>();
        // Every test depends on this service, so a failed start stops the run here.
        QVERIFY(m_issuer->isReady());
    }

    void cleanupTestCase() { m_issuer.reset(); }

    void enrolmentStoresTheCodeAndJoinsTheNetwork()
    {
        auto d = device();
        QSignalSpy busy(d->store.get(), &PrivateStore::isBusyChanged);
        // The minted code is wrapped in spaces and a newline, which activate must trim before
        // using it.
        d->store->setActivationInput(QStringLiteral("  ") + m_issuer->mint(1).first() + QStringLiteral("\n"));
        d->store->activate();
        QVERIFY(d->store->isBusy());
        // The input is cleared as soon as the attempt starts.
        QCOMPARE(d->store->activationInput(), QString());
        QVERIFY(waitIdle(*d->store));
        QVERIFY(d->store->code());
        QVERIFY(PrivateStore::isMailCode(*d->store->code()));
        QVERIFY(d->store->fingerprint());
        QVERIFY(!d->store->notice());
        // isBusy lasted until the first connection attempt had ended.
        QCOMPARE(d->harness.sidecar.connectionCount(), 1);
        QCOMPARE(d->store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"));
        // Exactly two busy changes: on at activate and off once the first connection attempt had
        // ended.
        QCOMPARE(busy.size(), 2);

        // The vault must now hold the code, issuer key and endpoint, and the stored attestation
        // must verify against the device's own two public keys and that issuer key.
        const auto stored = PrivateVault(d->harness.vaultDirectory()).load<PrivateState>();
        QCOMPARE(stored->code, d->store->code());
        QCOMPARE(stored->issuerKey, std::optional(m_issuer->issuerKey));
        QCOMPARE(stored->activationEndpoint, std::optional(m_issuer->endpoint));
        QVERIFY(ActivationClient::verify(
            *stored->attestation, *stored->code, base64URLString(stored->selfPeer().encryptionKey),
            base64URLString(stored->selfPeer().signingKey), m_issuer->issuerKey));

        // Enrolled: activate does nothing any more.
        d->store->setActivationInput(m_issuer->mint(1).first());
        // An enrolled store ignores activate, so it never becomes busy again.
        d->store->activate();
        QVERIFY(!d->store->isBusy());
        d->token.cancel();
    }

    void builtInValuesWinOverTypedOnes()
    {
        auto d = device(true);
        // Typed values that would fail; with built-in configuration they are ignored and the
        // exchange succeeds.
        d->store->setActivationEndpoint(QStringLiteral("https://127.0.0.1:1/elsewhere"));
        d->store->setIssuerKeyInput(QStringLiteral("not a key"));
        d->store->setActivationInput(m_issuer->mint(1).first());
        d->store->activate();
        QVERIFY(waitIdle(*d->store));
        QVERIFY(d->store->code());
        const auto stored = PrivateVault(d->harness.vaultDirectory()).load<PrivateState>();
        // Built-in values are not copied into the vault, so no endpoint is stored.
        QVERIFY(!stored->activationEndpoint);
        d->token.cancel();
    }

    void inputRefusals_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("issuerKey");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<std::optional<PrivateStoreError>>("refusal");
        QTest::addColumn<std::optional<ActivationError>>("failure"); // of the enrolment client
        const auto badCode = std::optional(PrivateStoreError::missingEnrolmentCode);
        const auto badKey = std::optional(PrivateStoreError::missingIssuerKey);
        const std::optional<ActivationError> none;
        // Only twelve ASCII digits pass the code check. When both code and key are bad, the code
        // is reported, and the http endpoint is refused by the enrolment client rather than by the
        // store.
        QTest::newRow("space inside the code") << "123456 789012"
                                               << ""
                                               << "" << badCode << none;
        QTest::newRow("eleven digits") << "12345678901"
                                       << ""
                                       << "" << badCode << none;
        QTest::newRow("arabic-indic digits") << QStringLiteral("١٢٣٤٥٦٧٨٩٠١٢") << ""
                                             << "" << badCode << none;
        QTest::newRow("bad code and bad key: the code first") << "1"
                                                              << "bad"
                                                              << "" << badCode << none;
        QTest::newRow("padded issuer key") << "123456789012"
                                           << "pad="
                                           << "" << badKey << none;
        QTest::newRow("http endpoint") << "123456789012"
                                       << ""
                                       << "http://127.0.0.1/v1" << std::optional<PrivateStoreError>()
                                       << std::optional(ActivationError::invalidEndpoint);
    }

    void inputRefusals()
    {
        QFETCH(QString, code);
        QFETCH(QString, issuerKey);
        QFETCH(QString, endpoint);
        QFETCH(std::optional<PrivateStoreError>, refusal);
        QFETCH(std::optional<ActivationError>, failure);
        auto d = device();
        // The pad= marker stands for the real issuer key with one trailing =, so padding is the
        // only fault.
        if (issuerKey == QStringLiteral("pad="))
            d->store->setIssuerKeyInput(m_issuer->issuerKey + QLatin1Char('='));
        else if (!issuerKey.isEmpty())
            d->store->setIssuerKeyInput(issuerKey);
        if (!endpoint.isEmpty())
            d->store->setActivationEndpoint(endpoint);
        d->store->setActivationInput(code);
        d->store->activate();
        QCOMPARE(test::noticeError<PrivateStoreError>(*d->store), refusal);
        QCOMPARE(test::noticeError<ActivationError>(*d->store), failure);
        QVERIFY(d->store->notice());
        QVERIFY(!d->store->isBusy());
        QCOMPARE(d->store->activationInput(), code); // kept as typed
        // For every row no vault file is written.
        QVERIFY(!QFile::exists(QDir(d->harness.vaultDirectory()).filePath(PrivateVault::fileName())));
        d->token.cancel();
    }

    void failedExchangeKeepsTheIdentityForTheNextAttempt()
    {
        auto d = device();
        // Never minted, so the issuer rejects it with codeRejected.
        d->store->setActivationInput(QStringLiteral("000000000000")); // never minted
        d->store->activate();
        QVERIFY(waitIdle(*d->store));
        QCOMPARE(test::noticeError<ActivationError>(*d->store), std::optional(ActivationError::codeRejected));
        QVERIFY(!d->store->code());
        QCOMPARE(d->store->activationInput(), QStringLiteral("000000000000")); // kept for the next attempt
        const auto first = PrivateVault(d->harness.vaultDirectory()).load<PrivateState>();
        // The failed attempt still saved an identity, but no code.
        QVERIFY(first && !first->code);

        d->store->setActivationInput(m_issuer->mint(1).first());
        d->store->activate();
        QVERIFY(waitIdle(*d->store));
        QVERIFY(d->store->code());
        const auto second = PrivateVault(d->harness.vaultDirectory()).load<PrivateState>();
        // The second attempt reused the saved keys instead of making new ones.
        QCOMPARE(second->selfPeer(), first->selfPeer()); // the same keys were sent
        d->token.cancel();
    }

    void attestationFromAnotherIssuerIsRefused()
    {
        auto d = device();
        // The typed key is not the issuer's: the exchange succeeds, the attestation does not verify.
        d->store->setIssuerKeyInput(test::TestIssuer().key());
        d->store->setActivationInput(m_issuer->mint(1).first());
        d->store->activate();
        QVERIFY(waitIdle(*d->store));
        QCOMPARE(test::noticeError<PrivateStoreError>(*d->store),
                 std::optional(PrivateStoreError::invalidAttestation));
        QVERIFY(!d->store->code());
        // A refused attestation leaves the store unenrolled and never starts the network.
        QCOMPARE(d->harness.sidecar.connectionCount(), 0);
        d->token.cancel();
    }

    void activateWhileBusyDoesNothing()
    {
        auto d = device();
        d->store->setActivationInput(m_issuer->mint(1).first());
        d->store->activate();
        QVERIFY(d->store->isBusy());
        d->store->setActivationInput(QStringLiteral("bad"));
        // Sent while the first attempt is still busy: ignored, with no notice, and the typed bad
        // input kept; the first attempt still finishes with a code.
        d->store->activate();
        QVERIFY(!d->store->notice());
        QCOMPARE(d->store->activationInput(), QStringLiteral("bad"));
        QVERIFY(waitIdle(*d->store));
        QVERIFY(d->store->code());
        d->token.cancel();
    }
};

QTEST_GUILESS_MAIN(TestStoreEnrolment)
#include "tst_store_enrolment.moc"
