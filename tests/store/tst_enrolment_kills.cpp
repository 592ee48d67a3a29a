// Enrolment killed with SIGKILL at each step of its disk writes (enrolment_child), then started again
// on the same vault: the device is either not enrolled, with its identity kept if it was saved and
// nothing half-written, and finishes enrolling; or enrolled and whole, its code with the attestation
// that the issuer made for its keys.
#include "StoreFixture.h"

#include "support/IssuerService.h"

#include "enrolment/ActivationClient.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

struct Killed
{
    int exitStatus = 0;
    QProcess::ExitStatus how = QProcess::NormalExit;
    QString output;
};

// Whether `state` holds a code only with the issuer's attestation of it for this device's keys.
bool wholeEnrolment(const PrivateState& state, const QString& issuerKey)
{
    if (!state.code)
        return !state.attestation;
    const PrivatePeer peer = state.selfPeer();
    return state.attestation &&
           ActivationClient::verify(*state.attestation, *state.code, base64URLString(peer.encryptionKey),
                                    base64URLString(peer.signingKey), issuerKey);
}

QStringList leftoverCopies(const QString& vaultDirectory)
{
    return QDir(vaultDirectory)
        .entryList({u"."_s + PrivateVault::fileName() + u".*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestEnrolmentKills : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::IssuerService> m_issuer;
    QTemporaryDir m_files;
    QString m_authorityFile;

    Killed runChild(const QString& vaultDirectory, const QString& code, const QString& point) const
    {
        QProcess child;
        child.setProgram(QStringLiteral(ENROLMENT_CHILD));
        child.setArguments(
            {vaultDirectory, m_issuer->endpoint, m_issuer->issuerKey, m_authorityFile, code, point});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForFinished(60'000)) {
            child.kill();
            child.waitForFinished();
        }
        return Killed{child.exitCode(), child.exitStatus(), QString::fromUtf8(child.readAllStandardOutput())};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_issuer = std::make_unique<test::IssuerService>();
        QVERIFY(m_issuer->isReady());
        m_authorityFile = m_files.filePath(u"authorities.pem"_s);
        QFile file(m_authorityFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QSslCertificate& authority : std::as_const(m_issuer->authorities))
            file.write(authority.toPem());
    }

    void cleanupTestCase() { m_issuer.reset(); }

    void restartAfterAKillIsWholeAndCanEnrol_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("identitySaved");
        QTest::addColumn<bool>("codeUsed"); // the issuer has answered: the same code is refused
        QTest::addColumn<bool>("enrolled");
        QTest::newRow("while the identity is written") << u"identity-write"_s << false << false << false;
        QTest::newRow("identity saved, before the request") << u"identity-saved"_s << true << false << false;
        QTest::newRow("receipt in hand, before the code is saved") << u"receipt"_s << true << true << false;
        QTest::newRow("while the code is written") << u"code-write"_s << true << true << false;
        QTest::newRow("code saved") << u"code-saved"_s << true << true << true;
    }

    void restartAfterAKillIsWholeAndCanEnrol()
    {
        QFETCH(QString, point);
        QFETCH(bool, identitySaved);
        QFETCH(bool, codeUsed);
        QFETCH(bool, enrolled);
        test::StoreHarness harness;
        harness.answerStart();
        harness.authorities = m_issuer->authorities;
        const QString code = m_issuer->mint(1).value(0);
        QVERIFY(!code.isEmpty());

        const Killed run = runChild(harness.vaultDirectory(), code, point);
        QVERIFY2(run.how == QProcess::CrashExit, qPrintable(u"the child was not killed: "_s + run.output));

        // What the kill left on the disk: a whole document or none, never a half-written one.
        const auto onDisk = PrivateVault(harness.vaultDirectory()).load<PrivateState>();
        QCOMPARE(onDisk.has_value(), identitySaved);
        if (onDisk) {
            QCOMPARE(onDisk->code.has_value(), enrolled);
            QVERIFY(wholeEnrolment(*onDisk, m_issuer->issuerKey));
        }

        // Started again: the same identity, the leftover copy swept, and the enrolment finished, with
        // a fresh code when the issuer had already used the first.
        const std::unique_ptr<PrivateStore> store = harness.makeStore();
        CancellationToken token;
        auto cycle = store->start(token);
        QVERIFY(QTest::qWaitFor([&] { return !store->isBusy(); }, 10'000));
        QVERIFY2(leftoverCopies(harness.vaultDirectory()).isEmpty(),
                 qPrintable(leftoverCopies(harness.vaultDirectory()).join(u' ')));
        QCOMPARE(store->code().has_value(), enrolled);
        if (!enrolled) {
            store->setActivationEndpoint(m_issuer->endpoint);
            store->setIssuerKeyInput(m_issuer->issuerKey);
            store->setActivationInput(codeUsed ? m_issuer->mint(1).value(0) : code);
            store->activate();
            QVERIFY(QTest::qWaitFor([&] { return !store->isBusy(); }, 30'000));
            QVERIFY2(store->code(), qPrintable(store->notice().value_or(u"no code"_s)));
        }
        Access::settle(*store);
        const PrivateState after = *PrivateVault(harness.vaultDirectory()).load<PrivateState>();
        QVERIFY(wholeEnrolment(after, m_issuer->issuerKey));
        QCOMPARE(after.code, store->code());
        if (onDisk) {
            QCOMPARE(after.selfPeer(), onDisk->selfPeer());
            QCOMPARE(after.identity.toJson(), onDisk->identity.toJson());
        }
        token.cancel();
    }
};

QTEST_GUILESS_MAIN(TestEnrolmentKills)
#include "tst_enrolment_kills.moc"
