// The installed layout, run for real: `cmake --install` into a temporary prefix, a local testnet
// named by the installation's peer/network.json, and the installed program started on an enrolled
// vault. Another device on the same testnet then finds it by its mail code, which it can only do if
// the program found its resources, its sidecar and the sidecar's runtime.
#include "peer/LocalNetwork.h"
#include "store/StoreFixture.h"

#include "peer/PeerProcess.h"
#include "peer/PeerProcessError.h"
#include "store/StoreConfiguration.h"

#include <QProcess>

class TestInstalled : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;

    QString installed(const QString& path) const { return m_prefix.filePath(path); }

    static QCoro::Task<PrivatePeer> resolveWithRetries(PeerProcess* process, QString code, QString issuerKey)
    {
        for (int attempt = 0;; ++attempt) {
            try {
                co_return co_await process->resolve(code, issuerKey);
            } catch (const Failure<PeerProcessError>&) {
                if (attempt >= 5)
                    throw;
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QProcess install;
        install.setProcessChannelMode(QProcess::ForwardedChannels);
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), QStringLiteral(QUORVEL_BINARY_DIR),
                       QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QCOMPARE(install.exitCode(), 0);
    }

    void layoutIsComplete()
    {
        for (const char* path : {"bin/quorvel", "share/quorvel/quorvel.json", "share/quorvel/peer/peer.cjs",
                                 "share/quorvel/peer/node_modules/hyperswarm/package.json",
                                 "share/applications/org.quorvel.Quorvel.desktop",
                                 "share/icons/hicolor/scalable/apps/org.quorvel.Quorvel.svg"})
            QVERIFY2(QFileInfo::exists(installed(QLatin1String(path))), path);
        QVERIFY(QFileInfo(installed(QStringLiteral("share/quorvel/peer/node"))).isExecutable());
        QVERIFY(!QFileInfo::exists(installed(QStringLiteral("share/quorvel/peer/network.json"))));
        QFile desktop(installed(QStringLiteral("share/applications/org.quorvel.Quorvel.desktop")));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        QVERIFY(desktop.readAll().contains("StartupWMClass=private-mail"));
        // The configuration file reads as the built-in (here empty) deployment values.
        const auto configuration = StoreConfiguration::read(installed(QStringLiteral("share/quorvel")));
        QCOMPARE(configuration.activationURL, QString());
        QCOMPARE(configuration.issuerKey, QString());
    }

    void installedProgramJoinsTheNetwork()
    {
        test::LocalTestnet testnet;
        QVERIFY2(testnet.network(), "no local testnet");
        {
            QFile network(installed(QStringLiteral("share/quorvel/peer/network.json")));
            QVERIFY(network.open(QIODevice::WriteOnly));
            network.write(QJsonDocument(*testnet.network()).toJson());
        }
        QVERIFY(test::namesOnlyLoopback(*testnet.network()));

        // Device A: the installed program on an enrolled vault of its own.
        test::TestIssuer issuer;
        const PrivateState deviceA = issuer.enrolled(QStringLiteral("700000001"));
        QTemporaryDir data;
        PrivateVault(data.filePath(QStringLiteral("a"))).save(deviceA);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(installed(QStringLiteral("bin/quorvel")),
                      {QStringLiteral("--data-dir"), data.filePath(QStringLiteral("a"))});
        QVERIFY(program.waitForStarted(10000));

        // Device B: a supervisor of the test's own on the same testnet looks A up by its code.
        test::SidecarDirectory sidecarB(*testnet.network());
        QVERIFY(!sidecarB.resourceDirectory().isEmpty());
        const PrivateState deviceB = issuer.enrolled(QStringLiteral("700000002"));
        Timings timings;
        timings.peerRequest = 30000ms;
        PeerProcess b(sidecarB.resourceDirectory(), timings);
        const QString signatureB =
            base64URLString(deviceB.identity.signRoute(deviceB.route, *deviceB.attestation));
        test::waitTask(b.start(
            *deviceB.code, deviceB.selfPeer(), *deviceB.attestation, signatureB, issuer.key(),
            [](QByteArray, PeerSender) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; },
            {}));
        const PrivatePeer found = test::waitTask(resolveWithRetries(&b, *deviceA.code, issuer.key()));
        QCOMPARE(found, deviceA.selfPeer());

        b.stop();
        program.terminate();
        QVERIFY(program.waitForFinished(10000) || (program.kill(), program.waitForFinished(5000)));
        QFile::remove(installed(QStringLiteral("share/quorvel/peer/network.json")));
    }
};

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
