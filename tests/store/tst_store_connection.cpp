// The store's connection to the peer network and its store cycle, against a puppet sidecar.
#include "StoreFixture.h"

#include <QSignalSpy>

// Each test restores a store from a vault the harness wrote, then judges its connection only by
// what the puppet sidecar recorded (commands, connection count) and by the store's status text.
class TestStoreConnection : public QObject
{
    Q_OBJECT

    test::TestIssuer m_issuer;

    struct Running
    {
        // Declared before store, so it is built first and destroyed after the store that makeStore
        // built from it.
        std::unique_ptr<test::StoreHarness> harness = std::make_unique<test::StoreHarness>();
        std::unique_ptr<PrivateStore> store;
        CancellationToken token;
        // Holds the coroutine returned by start for the life of the test; optional because it
        // exists only once start has been called.
        std::optional<QCoro::Task<void>> task;
    };

    // A store restored from `state`, its cycle running.
    std::unique_ptr<Running> run(const PrivateState& state, bool answerStart = true)
    {
        auto running = std::make_unique<Running>();
        // The sidecar must already answer start before the store exists; passing false lets a test
        // install its own responder, as startWithoutSuccessIsInvalid does.
        if (answerStart)
            running->harness->answerStart();
        // Written before makeStore so that start restores exactly this state.
        running->harness->writeVault(state);
        running->store = running->harness->makeStore();
        // The cycle keeps running until each test calls token.cancel at its end.
        running->task.emplace(running->store->start(running->token));
        return running;
    }

    // Arguments, not lambda captures: a coroutine lambda's captures die with the temporary lambda.
    static QCoro::Task<void> runThenMark(PrivateStore* store, CancellationToken token, bool* ended)
    {
        co_await store->start(token);
        *ended = true;
    }

private Q_SLOTS:
    void enrolledStoreConnectsWithItsProfile()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000001"));
        auto running = run(state);
        // Polls for up to 15 s until the status the store reaches once a start command has
        // succeeded.
        QTRY_COMPARE_WITH_TIMEOUT(running->store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"),
                                  15000);
        // The first recorded command must be the start, carrying the restored code and issuer key
        // and the profile the issuer derives from the same state.
        const QJsonObject start = running->harness->sidecar.commands().first();
        QCOMPARE(start.value(QStringLiteral("op")).toString(), QStringLiteral("start"));
        QCOMPARE(start.value(QStringLiteral("code")).toString(), *state.code);
        QCOMPARE(start.value(QStringLiteral("issuerKey")).toString(), *state.issuerKey);
        QCOMPARE(start.value(QStringLiteral("profile")).toObject(), m_issuer.profile(state));
        // Further rounds of the cycle leave a running network alone.
        QTest::qWait(int(running->harness->timings.storeCycle.count()) * 3);
        QCOMPARE(running->harness->sidecar.connectionCount(), 1);
        running->token.cancel();
    }

    // Each row removes one of the three fields an enrolled state carries, so each is shown to be
    // required on its own.
    void incompleteDocumentsNeverConnect_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("code") << "code";
        QTest::newRow("attestation") << "attestation";
        QTest::newRow("issuer key") << "issuerKey";
    }

    void incompleteDocumentsNeverConnect()
    {
        QFETCH(QString, missing);
        PrivateState state = m_issuer.enrolled(QStringLiteral("200000002"));
        if (missing == QStringLiteral("code"))
            state.code.reset();
        else if (missing == QStringLiteral("attestation"))
            state.attestation.reset();
        else
            state.issuerKey.reset();
        // run answers start, so a missing connection can only come from the incomplete state, not
        // from the sidecar.
        auto running = run(state);
        QTest::qWait(int(running->harness->timings.storeCycle.count()) * 3);
        // Calling connectIfNeeded directly as well as letting cycle rounds pass shows that neither
        // path connects.
        test::waitTask(Access::connectIfNeeded(*running->store));
        QCOMPARE(running->harness->sidecar.connectionCount(), 0);
        QCOMPARE(running->store->connectionStatus(), QStringLiteral("Hesap etkinleştirme bekleniyor"));
        // An incomplete document is not an error: the status stays on waiting for activation and
        // no notice is raised.
        QVERIFY(!running->store->notice());
        running->token.cancel();
    }

    void twoCallsAtOnceStartOneSupervisor()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000003"));
        test::StoreHarness harness;
        harness.answerStart();
        harness.writeVault(state);
        auto store = harness.makeStore();
        CancellationToken token;
        // A token cancelled before start restores the vault but runs no cycle, so the only
        // connection attempts are the two made below.
        token.cancel(); // restore only, no cycle
        auto restored = store->start(token);
        // Both tasks are created before either is awaited, so the second call arrives while the
        // first is under way; a single connection afterwards shows it opened no second one.
        auto first = Access::connectIfNeeded(*store);
        auto second = Access::connectIfNeeded(*store);
        test::waitTask(std::move(first));
        test::waitTask(std::move(second));
        QCOMPARE(store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"));
        QCOMPARE(harness.sidecar.connectionCount(), 1);
    }

    void missingRuntimeIsShownAndRetried()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000004"));
        // Built by hand instead of through run because resources must change before makeStore.
        Running running;
        // A subdirectory that is never created, so the store finds no sidecar runtime to launch.
        running.harness->resources =
            QDir(running.harness->data.path()).filePath(QStringLiteral("no-resources"));
        running.harness->writeVault(state);
        running.store = running.harness->makeStore();
        // Attached before start so that status changes from the very first round are counted.
        QSignalSpy statusChanged(running.store.get(), &PrivateStore::connectionStatusChanged);
        running.task.emplace(running.store->start(running.token));
        QTRY_COMPARE_WITH_TIMEOUT(running.store->connectionStatus(),
                                  QStringLiteral("Eş ağı bileşeni kurulu değil."), 5000);
        QVERIFY(!Access::hasNetwork(*running.store));
        // The next rounds try again from the beginning.
        QTRY_VERIFY_WITH_TIMEOUT(statusChanged.size() >= 4, 5000);
        QVERIFY(!running.store->notice());
        running.token.cancel();
    }

    void startWithoutSuccessIsInvalid()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000005"));
        auto running = run(state, false);
        // Every command, the start included, is answered with just its id and ok true, so the
        // start answer lacks whatever a successful start must carry and the store ends with no
        // network.
        running->harness->sidecar.responder = [](const QJsonObject& command) -> std::optional<QJsonObject> {
            return QJsonObject{{QStringLiteral("id"), command.value(QStringLiteral("id"))},
                               {QStringLiteral("ok"), true}};
        };
        QTRY_COMPARE_WITH_TIMEOUT(running->store->connectionStatus(),
                                  QStringLiteral("Eş ağı beklenmeyen bir yanıt verdi."), 15000);
        QVERIFY(!Access::hasNetwork(*running->store));
        running->token.cancel();
    }

    void stoppedProcessIsReplacedByTheNextRound()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000006"));
        auto running = run(state);
        auto& sidecar = running->harness->sidecar;
        QTRY_COMPARE_WITH_TIMEOUT(running->store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"),
                                  15000);
        // Attached only after the first connection, so it sees nothing but the changes caused by
        // the exit.
        QSignalSpy statusChanged(running->store.get(), &PrivateStore::connectionStatusChanged);
        sidecar.exitSidecar();
        QTRY_VERIFY_WITH_TIMEOUT(!statusChanged.isEmpty(), 10000);
        QCOMPARE(statusChanged.size() >= 1, true);
        // The first change after the exit is the disconnection, without a full stop.
        QTRY_COMPARE_WITH_TIMEOUT(sidecar.connectionCount(), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(running->store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"),
                                  15000);
        running->token.cancel();
    }

    void disconnectionIsReported()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000007"));
        test::StoreHarness harness;
        harness.answerStart();
        harness.writeVault(state);
        auto store = harness.makeStore();
        CancellationToken token;
        // With no cycle to replace the process, the disconnected status stays in place long enough
        // to be observed.
        token.cancel(); // restore only: no cycle to reconnect
        auto restored = store->start(token);
        test::waitTask(Access::connectIfNeeded(*store));
        QCOMPARE(store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"));
        harness.sidecar.exitSidecar();
        QTRY_COMPARE_WITH_TIMEOUT(store->connectionStatus(), QStringLiteral("Eş ağı bağlantısı kesildi"),
                                  10000);
        QVERIFY(!Access::hasNetwork(*store));
    }

    void cancellingTheCycleEndsItAtOnce()
    {
        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000008"));
        test::StoreHarness harness;
        // A 60 s cycle makes the 1 s wait for ended pass only if cancelling cuts short the wait
        // between rounds.
        harness.timings.storeCycle = 60000ms;
        harness.answerStart();
        harness.writeVault(state);
        auto store = harness.makeStore();
        CancellationToken token;
        bool ended = false;
        // runThenMark sets ended only after start's coroutine has returned.
        auto cycle = runThenMark(store.get(), token, &ended);
        QTRY_COMPARE_WITH_TIMEOUT(store->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"), 15000);
        QVERIFY(!ended);
        token.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 1000);
        // Still one connection: cancelling stopped the cycle without another round starting the
        // network.
        QCOMPARE(harness.sidecar.connectionCount(), 1);
    }

    void refreshClearsRetriesAndReturnsAtOnce()
    {
        test::StoreHarness harness;
        auto store = harness.makeStore();
        // A fresh harness with no vault: there is no code, so refresh starts no connection.
        store->refresh(); // no code: nothing at all
        QCOMPARE(harness.sidecar.connectionCount(), 0);

        const PrivateState state = m_issuer.enrolled(QStringLiteral("200000009"));
        test::StoreHarness enrolled;
        enrolled.answerStart();
        enrolled.writeVault(state);
        auto store2 = enrolled.makeStore();
        CancellationToken token;
        token.cancel();
        auto restored = store2->start(token);
        // The cycle is cancelled, so only refresh can start the network here.
        store2->refresh();
        // refresh returns before the sidecar has answered: the opening status is already set, and
        // the started status follows only later.
        QCOMPARE(store2->connectionStatus(), QStringLiteral("Eş ağı açılıyor")); // returned before any answer
        QTRY_COMPARE_WITH_TIMEOUT(store2->connectionStatus(), QStringLiteral("Eş ağı başlatıldı"), 15000);
    }
};

QTEST_GUILESS_MAIN(TestStoreConnection)
#include "tst_store_connection.moc"
