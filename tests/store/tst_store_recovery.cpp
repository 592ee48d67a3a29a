// The store's side of recovery: a lost key item offers the recovery code instead of only an error,
// the right code opens the same mailbox and joins the network, a wrong one changes nothing and makes
// the next try wait, and a move file starts a fresh installation as the same device.
#include "StoreFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

// The same cost is given to writeRecoveryFile in lostKey and to options.recoveryCost in makeStore,
// so the store derives its key with the cost the recovery file was written with.
constexpr ScryptCost testCost{10, 8, 1};

// Fixed 28-byte inputs make every call return the same code, and rightCode and wrongCode differ
// only in their fill byte.
RecoveryCode rightCode()
{
    return RecoveryCode::fromRandom(QByteArray(28, 'r'));
}

RecoveryCode wrongCode()
{
    return RecoveryCode::fromRandom(QByteArray(28, 'w'));
}

// Asked through secret-tool, a process of its own: libsecret in this process belongs to the store.
int keyItems()
{
    // The lookup matches the vault's service and account attributes. Exit code 0 with non-empty
    // output counts as a found item, so the result is only ever 0 or 1, never a count of several
    // matching items.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("service"), PrivateVault::service(),
                  QStringLiteral("account"), PrivateVault::account()});
    lookup.waitForFinished();
    return lookup.exitCode() == 0 && !lookup.readAllStandardOutput().isEmpty() ? 1 : 0;
}

// Built from the harness's own options, so it opens the same vault directory and file system. The
// backoff defaults to zero so that repeated tries never wait unless a test asks for a delay.
std::unique_ptr<PrivateStore> makeStore(const test::StoreHarness& harness,
                                        std::chrono::milliseconds backoff = 0ms)
{
    PrivateStore::Options options{harness.vaultDirectory(), harness.resources,   harness.configuration,
                                  harness.timings,          harness.authorities, harness.fileSystem};
    options.recoveryBackoff = backoff;
    options.recoveryCost = testCost;
    return std::make_unique<PrivateStore>(std::move(options));
}

// An enrolled device with mail and a recovery file for rightCode(), whose key item is then lost.
PrivateState lostKey(test::StoreHarness& harness)
{
    test::TestIssuer issuer;
    PrivateState state = issuer.enrolled(QStringLiteral("123456789"));
    for (int i = 0; i < 3; ++i) {
        PrivateMail mail;
        mail.id = QUuid::createUuid();
        mail.subject = QStringLiteral("Konu %1").arg(i);
        mail.body = QStringLiteral("Gövde");
        mail.senderCode = QStringLiteral("987654321");
        state.inbox.append(mail);
    }
    // The order matters: the vault is written and the recovery file made while the key item still
    // exists. Deleting the key item last leaves a vault that only the recovery code can open.
    harness.writeVault(state);
    PrivateVault(harness.vaultDirectory()).writeRecoveryFile(rightCode(), testCost);
    test::deleteVaultKey();
    return state;
}

} // namespace

class TestStoreRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test that loses or restores the key item leaves the keyring without it, so the next
    // test starts from the same keyring state.
    void cleanup() { test::deleteVaultKey(); }

    void lostKeyIsRecoveredWithTheCode()
    {
        test::StoreHarness harness;
        harness.answerStart();
        const PrivateState state = lostKey(harness);
        auto store = makeStore(harness);
        QSignalSpy offered(store.get(), &PrivateStore::recoveryOfferedChanged);
        CancellationToken token;
        // Start finds the key missing, so the store raises the offer once, keeps missingKey as its
        // notice and has no code.
        auto running = store->start(token);
        QVERIFY(store->isRecoveryOffered());
        QCOMPARE(offered.count(), 1);
        QCOMPARE(test::noticeError<PrivateVaultError>(*store), std::optional(PrivateVaultError::missingKey));
        QVERIFY(!store->code());

        // A successful recovery clears the offer, the vault failure and the notice. It restores
        // the code and mail and writes a fresh key item, which keyItems then finds.
        QVERIFY(test::waitTask(store->recover(rightCode())));
        QVERIFY(!store->isRecoveryOffered());
        QVERIFY(!Access::isVaultFailure(*store));
        QVERIFY(!store->notice());
        QCOMPARE(store->code(), state.code);
        QCOMPARE(store->inbox(), state.inbox);
        QCOMPARE(keyItems(), 1);
        // The mailbox goes on as before: it joins the network, and the vault opens with the stored key.
        QTRY_VERIFY(Access::hasNetwork(*store));
        // Loading without any code shows the vault now opens with the key item alone, and holds
        // exactly the state written before the key was lost.
        QCOMPARE(PrivateVault(harness.vaultDirectory()).load<PrivateState>(), state);
        token.cancel();
    }

    void wrongCodeChangesNothingAndDelaysTheNext()
    {
        test::StoreHarness harness;
        lostKey(harness);
        // Raw bytes are captured before the store starts. An unreadable file yields an empty
        // array, and the later comparison then fails.
        const QByteArray vaultBefore = [&] {
            QFile file(PrivateVault(harness.vaultDirectory()).filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // A one-hour backoff puts the second attempt inside the waiting period after the wrong
        // one.
        auto store = makeStore(harness, std::chrono::hours(1));
        CancellationToken token;
        auto running = store->start(token);

        // A wrong code writes no key item and leaves the vault bytes unchanged, while the offer
        // stays open for another try.
        QVERIFY(!test::waitTask(store->recover(wrongCode())));
        QCOMPARE(test::noticeError<RecoveryError>(*store), std::optional(RecoveryError::wrongCode));
        QVERIFY(store->isRecoveryOffered());
        QCOMPARE(keyItems(), 0);
        QFile file(PrivateVault(harness.vaultDirectory()).filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), vaultBefore);

        // Even the right code waits until the delay has passed.
        QVERIFY(!test::waitTask(store->recover(rightCode())));
        // tooManyAttempts takes the place of wrongCode even though the code is right, and the
        // store still has no code.
        QCOMPARE(test::noticeError<RecoveryError>(*store), std::optional(RecoveryError::tooManyAttempts));
        QVERIFY(!store->code());
        QCOMPARE(keyItems(), 0);
        token.cancel();
    }

    void recoveryIsOfferedOnlyWhereItCanHelp_data()
    {
        QTest::addColumn<bool>("recoveryFile");
        QTest::addColumn<bool>("keyLost");
        QTest::addColumn<bool>("offered");
        // Recovery is offered only in the row where the key item is gone and a recovery file
        // exists.
        QTest::newRow("key lost, recovery file") << true << true << true;
        QTest::newRow("key lost, no recovery file") << false << true << false;
        QTest::newRow("key present, recovery file") << true << false << false;
    }

    void recoveryIsOfferedOnlyWhereItCanHelp()
    {
        QFETCH(bool, recoveryFile);
        QFETCH(bool, keyLost);
        QFETCH(bool, offered);
        test::StoreHarness harness;
        harness.writeVault(test::TestIssuer().enrolled(QStringLiteral("123456789")));
        if (recoveryFile)
            PrivateVault(harness.vaultDirectory()).writeRecoveryFile(rightCode(), testCost);
        if (keyLost)
            test::deleteVaultKey();
        auto store = makeStore(harness);
        CancellationToken token;
        auto running = store->start(token);
        QCOMPARE(store->isRecoveryOffered(), offered);
        // The store has a code exactly when its key item survived, whether or not a recovery file
        // exists.
        QCOMPARE(store->code().has_value(), !keyLost);
        // Nothing to recover: the operation refuses without touching anything.
        if (!offered)
            QVERIFY(!test::waitTask(store->recover(rightCode())));
        token.cancel();
    }

    void newCodeIsWrittenOnlyForAnEnrolledDevice()
    {
        test::StoreHarness harness;
        // No vault is written for this harness, so the store starts unenrolled and has nothing to
        // protect with a code.
        auto fresh = makeStore(harness);
        CancellationToken token;
        auto running = fresh->start(token);
        QVERIFY(!test::waitTask(fresh->saveRecoveryCode(rightCode())));
        QVERIFY(!QFile::exists(PrivateVault(harness.vaultDirectory()).recoveryFilePath()));
        token.cancel();
        fresh.reset(); // closes the data directory for the next store

        const PrivateState state = test::TestIssuer().enrolled(QStringLiteral("123456789"));
        // The same directory now holds an enrolled state, which lets saveRecoveryCode succeed.
        harness.writeVault(state);
        auto store = makeStore(harness);
        CancellationToken second;
        auto again = store->start(second);
        QVERIFY2(test::waitTask(store->saveRecoveryCode(rightCode())),
                 qPrintable(store->notice().value_or(QString())));
        const QString path = PrivateVault(harness.vaultDirectory()).recoveryFilePath();
        QVERIFY(QFile::exists(path));
        // The file's group and other read bits must both be clear.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QVERIFY(test::waitTask(store->saveRecoveryCode(wrongCode())));
        second.cancel();

        // The second code replaced the first.
        test::deleteVaultKey();
        // With the key item deleted, only the recovery file can open the vault, and it opens with
        // the second code given to saveRecoveryCode.
        QCOMPARE(PrivateVault(harness.vaultDirectory()).recover<PrivateState>(wrongCode()), state);
    }

    void moveFileStartsAFreshInstallationAsTheSameDevice()
    {
        test::StoreHarness old;
        const PrivateState state = lostKey(old);
        PrivateVault(old.vaultDirectory()).recover<PrivateState>(rightCode()); // the key is back
        auto source = makeStore(old);
        CancellationToken token;
        auto running = source->start(token);
        QTemporaryDir outside;
        // The move file goes to a directory outside the vault directory, so a fresh harness can
        // read it later.
        const QString path = outside.filePath(QStringLiteral("quorvel.move"));
        QVERIFY(test::waitTask(source->writeMoveFile(path)));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        token.cancel();
        // Resetting the store releases the old data directory before the fresh installation
        // starts.
        source.reset();

        // The new computer's keyring has no key for it.
        test::deleteVaultKey();
        test::StoreHarness fresh;
        fresh.answerStart();
        auto store = makeStore(fresh);
        CancellationToken second;
        auto again = store->start(second);
        // A wrong code is refused before anything is written: the fresh directory still has no
        // vault file.
        QVERIFY(!test::waitTask(store->restoreMoveFile(path, wrongCode())));
        QCOMPARE(test::noticeError<RecoveryError>(*store), std::optional(RecoveryError::wrongCode));
        QVERIFY(!QFile::exists(PrivateVault(fresh.vaultDirectory()).filePath()));

        // The restored store carries over the old device's code, fingerprint, mail and route, so
        // it joins the network as that device.
        QVERIFY(test::waitTask(store->restoreMoveFile(path, rightCode())));
        QCOMPARE(store->code(), state.code);
        QCOMPARE(store->fingerprint(), std::optional(fingerprint(state.selfPeer())));
        QCOMPARE(store->inbox(), state.inbox);
        QCOMPARE(Access::state(*store)->route, state.route);
        QTRY_VERIFY(Access::hasNetwork(*store));
        // Enrolled now: a second restore is refused.
        QVERIFY(!test::waitTask(store->restoreMoveFile(path, rightCode())));
        second.cancel();
    }

    void moveFileReplacesAnUnenrolledIdentityOnly()
    {
        test::StoreHarness old;
        lostKey(old);
        PrivateVault(old.vaultDirectory()).recover<PrivateState>(rightCode());
        // The move file's bytes are taken straight from the vault, with no store running, and
        // written out by hand.
        const QByteArray move = PrivateVault(old.vaultDirectory()).moveFile();
        QTemporaryDir outside;
        const QString path = outside.filePath(QStringLiteral("quorvel.move"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(move);
        file.close();

        // A new computer where an enrolment was tried first: its identity was never attested.
        test::deleteVaultKey();
        test::StoreHarness fresh;
        // A fresh, never-attested state stands in for an enrolment that was tried first. The
        // restore may overwrite it, so afterwards the code is the one from the move file.
        fresh.writeVault(PrivateState::create());
        auto store = makeStore(fresh);
        CancellationToken token;
        auto running = store->start(token);
        QVERIFY(test::waitTask(store->restoreMoveFile(path, rightCode())));
        QCOMPARE(store->code(), std::optional(QStringLiteral("123456789")));
        token.cancel();
    }

    void damagedMoveFileIsRefusedWithItsReason()
    {
        test::StoreHarness old;
        lostKey(old);
        PrivateVault(old.vaultDirectory()).recover<PrivateState>(rightCode());
        const QByteArray move = PrivateVault(old.vaultDirectory()).moveFile();
        QTemporaryDir outside;
        const QString path = outside.filePath(QStringLiteral("quorvel.move"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the first half of the bytes is written, which the store reports as truncated rather
        // than as a wrong code.
        file.write(move.left(move.size() / 2));
        file.close();

        test::deleteVaultKey();
        test::StoreHarness fresh;
        auto store = makeStore(fresh);
        CancellationToken token;
        auto running = store->start(token);
        QVERIFY(!test::waitTask(store->restoreMoveFile(path, rightCode())));
        QCOMPARE(test::noticeError<RecoveryError>(*store), std::optional(RecoveryError::truncated));
        // A path with no file behind it is refused too. Only a notice is checked for here, not its
        // reason.
        QVERIFY(!test::waitTask(
            store->restoreMoveFile(outside.filePath(QStringLiteral("nothing")), rightCode())));
        QVERIFY(store->notice());
        QVERIFY(!store->code());
        token.cancel();
    }
};

// QTEST_GUILESS_MAIN provides a core application with an event loop, which the signal spies, the
// QTRY_VERIFY polling and the asynchronous tasks need.
QTEST_GUILESS_MAIN(TestStoreRecovery)
#include "tst_store_recovery.moc"
