// Start-up, publishing, the commit path and the shared checks.
#include "StoreFixture.h"

#include "store/DirectoryLock.h"
#include "store/VaultPreload.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <future>

class TestStoreCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With no vault the store publishes nothing and waits for enrolment; no cycle round may try
    // the network.
    void firstRunWaitsForEnrolment()
    {
        test::StoreHarness harness;
        auto store = harness.makeStore();
        CancellationToken token;
        auto running = store->start(token);
        // Three store-cycle intervals let several rounds pass before the checks.
        QTest::qWait(harness.timings.storeCycle.count() * 3);
        QVERIFY(!Access::state(*store));
        QVERIFY(!store->code());
        QVERIFY(!store->fingerprint());
        QVERIFY(store->inbox().isEmpty() && store->sent().isEmpty() && store->contacts().isEmpty());
        QCOMPARE(store->connectionStatus(), QStringLiteral("Hesap etkinleştirme bekleniyor"));
        QVERIFY(!store->notice());
        QCOMPARE(harness.sidecar.connectionCount(), 0); // the cycle never starts the network
        token.cancel();
    }

    void unreadableVaultBlocksEnrolment()
    {
        test::StoreHarness harness;
        // Writing a fresh state first ensures the vault key exists, so the 64 bytes of x written
        // over the file make the read fail on its contents, giving invalidVault rather than
        // missingKey.
        harness.writeVault(PrivateState::create()); // makes sure the key exists
        QFile file(QDir(harness.vaultDirectory()).filePath(PrivateVault::fileName()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(64, 'x'));
        file.close();

        auto store = harness.makeStore();
        CancellationToken token;
        auto running = store->start(token);
        QCOMPARE(test::noticeError<PrivateVaultError>(*store),
                 std::optional(PrivateVaultError::invalidVault));
        QVERIFY(Access::isVaultFailure(*store));

        store->dismissNotice();
        store->setActivationInput(QStringLiteral("123456789012"));
        // Port 1 on the loopback address; the test shows activate makes no attempt at all, since
        // it never becomes busy.
        store->setActivationEndpoint(QStringLiteral("https://127.0.0.1:1/v1/activate"));
        store->setIssuerKeyInput(test::TestIssuer().key());
        // After a vault failure activate is refused without a notice and leaves the typed code
        // untouched, so enrolment cannot overwrite an unreadable vault.
        store->activate();
        QVERIFY(!store->isBusy());
        QVERIFY(!store->notice());
        QCOMPARE(store->activationInput(), QStringLiteral("123456789012"));

        // A second start does not read the vault again.
        auto again = store->start(token);
        QVERIFY(!store->notice());
        token.cancel();
    }

    // A vault with an identity but no code: start copies the saved endpoint and issuer key into
    // the inputs, but publishes neither code nor fingerprint.
    void restoreWithoutCodeFillsTheInputs()
    {
        test::StoreHarness harness;
        PrivateState state = PrivateState::create();
        state.activationEndpoint = QStringLiteral("https://issuer.example/v1/activate");
        state.issuerKey = test::TestIssuer().key();
        harness.writeVault(state);

        auto store = harness.makeStore();
        CancellationToken token;
        auto running = store->start(token);
        QCOMPARE(store->activationEndpoint(), *state.activationEndpoint);
        QCOMPARE(store->issuerKeyInput(), *state.issuerKey);
        QVERIFY(!store->code());
        QVERIFY(!store->fingerprint()); // an identity, but no code yet
        token.cancel();
    }

    void restorePublishesListedMailOnly()
    {
        test::StoreHarness harness;
        test::TestIssuer issuer;
        PrivateState state = issuer.enrolled(QStringLiteral("111111111"));
        const auto kinds = {PrivateMessageKind::message, PrivateMessageKind::friendAccept,
                            PrivateMessageKind::friendRequest, PrivateMessageKind::friendDecline};
        // Four sent items, one of each kind; after restore only message and friendRequest are
        // published, in their stored order.
        for (const auto kind : kinds) {
            PrivateMail mail;
            mail.id = QUuid::createUuid();
            mail.kind = kind;
            mail.isOutgoing = true;
            mail.isDelivered = true;
            state.sent.append(mail);
        }
        harness.writeVault(state);

        auto store = harness.makeStore();
        QSignalSpy codeChanged(store.get(), &PrivateStore::codeChanged);
        CancellationToken token;
        auto running = store->start(token);
        // Cancelled right after start returns; the checks below show the restored state was
        // already published by then, with codeChanged emitted exactly once.
        token.cancel();
        QCOMPARE(store->code(), state.code);
        QCOMPARE(store->fingerprint(), std::optional(fingerprint(state.selfPeer())));
        QCOMPARE(store->sent().size(), 2);
        QCOMPARE(store->sent()[0].kind, PrivateMessageKind::message);
        QCOMPARE(store->sent()[1].kind, PrivateMessageKind::friendRequest);
        QCOMPARE(codeChanged.size(), 1);
        // The endpoint input stays empty after restoring this enrolled state.
        QCOMPARE(store->activationEndpoint(), QString());
    }

    // The window painted before the early read finished: the store takes the read on its worker,
    // and the shared read is released exactly once (the store is the last to hold it).
    void startTakesAReadStillUnderWay()
    {
        test::StoreHarness harness;
        test::TestIssuer issuer;
        const PrivateState state = issuer.enrolled(QStringLiteral("222222222"));
        harness.writeVault(state);
        // On the heap so it can be reset below, dropping the test's hold on the shared read and
        // leaving the store as its last holder.
        auto reading = std::make_unique<std::promise<PreloadedVault>>();
        PrivateStore::Options options{harness.vaultDirectory(), harness.resources,   harness.configuration,
                                      harness.timings,          harness.authorities, harness.fileSystem};
        // A shared future, so the store can wait on it from its worker while other holders keep it
        // too.
        options.preloaded = reading->get_future().share();
        auto store = std::make_unique<PrivateStore>(std::move(options));
        CancellationToken token;
        auto running = store->start(token);
        // start has returned but the read has not finished, so nothing is published yet.
        QVERIFY(!store->code()); // waiting on the worker for the read

        // The read finishes with the file as it is now: the store takes it without reading again.
        const QFileInfo file(PrivateVault(harness.vaultDirectory()).filePath());
        // Size and modification time match the file on disk, so the store takes the preloaded
        // state without reading the vault again.
        reading->set_value(PreloadedVault{state, file.size(), file.lastModified()});
        reading.reset();
        // QTRY because the state reaches the store through its worker, not synchronously.
        QTRY_COMPARE(store->code(), state.code);
        QCOMPARE(store->fingerprint(), std::optional(fingerprint(state.selfPeer())));
        token.cancel();
        // Reset explicitly while the harness is still alive.
        store.reset();
    }

    void directoryHeldByAnotherProcessIsRefused()
    {
        test::StoreHarness harness;
        harness.writeVault(test::TestIssuer().enrolled(QStringLiteral("222222222")));
        QProcess holder;
        // flock -n -F takes the lock file in a separate process; it prints held once the lock is
        // taken, and waitForReadyRead waits for that line.
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("-n"), QStringLiteral("-F"),
                      QDir(harness.vaultDirectory()).filePath(QLatin1String(DirectoryLock::fileName)),
                      QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 30")});
        QVERIFY(holder.waitForReadyRead(5000));

        auto store = harness.makeStore();
        CancellationToken token;
        auto running = store->start(token);
        QCOMPARE(test::noticeError<PrivateStoreError>(*store), std::optional(PrivateStoreError::vaultInUse));
        QVERIFY(!store->code()); // nothing published
        QVERIFY(Access::isVaultFailure(*store));
        token.cancel();
        // Killing the holder frees the lock for the in-process checks that follow.
        holder.kill();
        holder.waitForFinished();

        // In one process too: a second store on the same directory is refused while the first lives.
        auto first = harness.makeStore();
        auto firstRunning = first->start(token);
        QVERIFY(first->code());
        auto second = harness.makeStore();
        auto secondRunning = second->start(token);
        QVERIFY(!second->code());
        QCOMPARE(test::noticeError<PrivateStoreError>(*second), std::optional(PrivateStoreError::vaultInUse));
    }

    void failedSaveChangesNothing()
    {
        test::StoreHarness harness;
        test::TestIssuer issuer;
        harness.writeVault(issuer.enrolled(QStringLiteral("333333333")));
        auto store = harness.makeStore();
        CancellationToken token;
        auto running = store->start(token);
        token.cancel();
        QVERIFY(store->code());

        // With the vault key gone, the next save fails, so send's commit must leave everything as
        // it was.
        test::deleteVaultKey();
        QSignalSpy sentChanged(store.get(), &PrivateStore::sentChanged);
        // waitTask yields a false result for the failed send.
        QVERIFY(!test::waitTask(
            store->send(QStringLiteral("444444444"), QStringLiteral("Konu"), QString(), false)));
        QCOMPARE(test::noticeError<PrivateVaultError>(*store), std::optional(PrivateVaultError::missingKey));
        QVERIFY(store->sent().isEmpty());
        // Neither the published list, nor the store's state, nor any signal shows the message.
        QVERIFY(Access::state(*store)->sent.isEmpty());
        QCOMPARE(sentChanged.size(), 0);
    }

    // A store needs a typed endpoint when either built-in value is empty; only an empty string
    // counts, so a lone space is taken as given.
    void needsActivationEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<bool>("needs");
        QTest::newRow("both built in") << "https://a.example/x"
                                       << "key" << false;
        QTest::newRow("endpoint missing") << ""
                                          << "key" << true;
        QTest::newRow("issuer missing") << "https://a.example/x"
                                        << "" << true;
        QTest::newRow("white space is not empty") << " "
                                                  << "key" << false;
    }

    void needsActivationEndpoint()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, issuer);
        QFETCH(bool, needs);
        test::StoreHarness harness;
        // Built-in configuration as {endpoint, issuer key}.
        harness.configuration = {endpoint, issuer};
        QCOMPARE(harness.makeStore()->needsActivationEndpoint(), needs);
    }

    // A mail code is exactly nine ASCII digits: no surrounding spaces are trimmed, and other
    // scripts' digits are refused.
    void isMailCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("nine digits") << "012345678" << true;
        QTest::newRow("eight") << "01234567" << false;
        QTest::newRow("ten") << "0123456789" << false;
        QTest::newRow("space around") << " 012345678" << false;
        QTest::newRow("arabic-indic digits") << QStringLiteral("٠١٢٣٤٥٦٧٨") << false;
        QTest::newRow("letter") << "01234567a" << false;
    }

    void isMailCode()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(PrivateStore::isMailCode(text), valid);
    }

    // The limit counts UTF-8 bytes: U+011F takes two, so 160 of them make 320 and fit while 161
    // make 322; the emoji takes four, more than 3. Tab, line feed and carriage return are the only
    // controls allowed besides delete, and a lone surrogate is refused.
    void isValidText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << 320 << true;
        QTest::newRow("tab, line feed, carriage return") << "a\tb\nc\rd" << 320 << true;
        QTest::newRow("form feed") << "a\fb" << 320 << false;
        QTest::newRow("escape") << "a\x1b" << 320 << false;
        QTest::newRow("delete is allowed") << "a\x7f" << 320 << true;
        QTest::newRow("320 bytes") << QString(320, QLatin1Char('a')) << 320 << true;
        QTest::newRow("321 bytes") << QString(321, QLatin1Char('a')) << 320 << false;
        QTest::newRow("two-byte letters at the limit") << QString(160, QChar(0x011F)) << 320 << true;
        QTest::newRow("two-byte letters past the limit") << QString(161, QChar(0x011F)) << 320 << false;
        QTest::newRow("astral scalar counts four bytes") << QStringLiteral("😀") << 3 << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << 320 << false;
    }

    void isValidText()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(bool, valid);
        QCOMPARE(PrivateStore::isValidText(text, limit), valid);
    }

    // A contact is its keys: the same peer is added once; another device that claims the same route
    // is another contact, and the first keeps its place.
    void addContactAddsEachPeerOnce()
    {
        PrivateState state = PrivateState::create();
        const PrivatePeer a = PrivateIdentity::create().peer(QStringLiteral("route-a"));
        const PrivatePeer otherKeys = PrivateIdentity::create().peer(QStringLiteral("route-a"));
        // Adding the same peer twice leaves one contact.
        PrivateStore::addContact(a, state);
        PrivateStore::addContact(a, state);
        // Another identity with the same route differs in its keys, so it becomes a second contact
        // after the first.
        PrivateStore::addContact(otherKeys, state);
        QCOMPARE(state.contacts.size(), 2);
        QCOMPARE(state.contacts[0].peer, a);
        QCOMPARE(state.contacts[1].peer, otherKeys);
        // A newly added contact starts unverified.
        QVERIFY(!state.contacts[0].isVerified);
    }

    void descriptionFallsBackToTheGenericText()
    {
        // A Failure with a known store error maps to that error's own text.
        QCOMPARE(PrivateStore::description(std::make_exception_ptr(Failure{PrivateStoreError::peerChanged})),
                 QStringLiteral("Alıcının güvenlik anahtarı değişti. İleti beklemede tutuluyor."));
        // Any other exception falls back to the generic text.
        QCOMPARE(PrivateStore::description(std::make_exception_ptr(std::runtime_error("x"))),
                 QStringLiteral("İşlem tamamlanamadı. Tekrar dene."));
    }
};

QTEST_GUILESS_MAIN(TestStoreCore)
#include "tst_store_core.moc"
