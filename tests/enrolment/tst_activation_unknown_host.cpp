// An unknown host gives networkUnavailable. The host is under the reserved ".invalid" name, and
// the lookup is made only where it cannot reach any name server: the test starts itself again in
// a network namespace of its own (`unshare --net`, nothing but a loopback interface, and that one
// down) and checks the outcome there. Where namespaces are not available it skips rather than ask
// a name server.
#include "Outcome.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

class TestActivationUnknownHost : public QObject
{
    Q_OBJECT

    // No interface but loopback is up with an address: no packet can leave.
    static bool isolated()
    {
        for (const auto& interface : QNetworkInterface::allInterfaces()) {
            const bool up = interface.flags().testFlag(QNetworkInterface::IsUp);
            const bool loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
            if (up && !loopback && !interface.addressEntries().isEmpty())
                return false;
        }
        return true;
    }

    // Set in the isolated copy, so that it never starts another one.
    static constexpr const char* isolatedCopy = "QUORVEL_TEST_ISOLATED_COPY";

private Q_SLOTS:
    void unknownHost()
    {
        if (!isolated()) {
            if (qEnvironmentVariableIsSet(isolatedCopy))
                QFAIL("the network namespace still has interfaces other than loopback");
            QProcess probe;
            probe.start(QStringLiteral("unshare"),
                        {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--net"),
                         QStringLiteral("true")});
            if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
                probe.exitCode() != 0)
                QSKIP("no network namespace available: a lookup would reach a name server");

            QProcess copy;
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(isolatedCopy), QStringLiteral("1"));
            copy.setProcessEnvironment(environment);
            copy.setProcessChannelMode(QProcess::MergedChannels);
            copy.start(QStringLiteral("unshare"),
                       {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--net"),
                        QCoreApplication::applicationFilePath(), QStringLiteral("unknownHost")});
            QVERIFY(copy.waitForFinished(60000));
            const QString output = QString::fromUtf8(copy.readAll());
            QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, qPrintable(output));
            QVERIFY2(output.contains(QStringLiteral("PASS   : TestActivationUnknownHost::unknownHost()")),
                     qPrintable(output));
            return;
        }
        Timings timings;
        timings.httpsInactivity = 5000ms;
        timings.httpsTotal = 10000ms;
        const ActivationClient client(QUrl(QStringLiteral("https://quorvel-issuer.invalid/v1/activate")),
                                      timings);
        const auto result = test::outcome(client.activate(
            QStringLiteral("123456789012"), QStringLiteral("V63lwaAqIdryPsrBj4YrH9bRf--wQ_Ror0LsLZWQrpg"),
            QStringLiteral("oGzeJMmGt0zJWp5R_PIKbnU5hg5paiBomqbFHi_H_kE")));
        QCOMPARE(result.word, QStringLiteral("networkUnavailable"));
        QVERIFY(isolated());
    }
};

QTEST_GUILESS_MAIN(TestActivationUnknownHost)
#include "tst_activation_unknown_host.moc"
