// Launching the program twice on one data directory: the second launch hands over to the first and
// ends; a launch on another directory starts a window of its own.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestLaunch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_resources; // empty: no sidecar, no built-in issuer

    std::unique_ptr<QProcess> launch(const QString& dataDirectory)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(
            QStringLiteral(QUORVEL_BINARY_DIR "/bin/quorvel"),
            {QStringLiteral("--resources"), m_resources.path(), QStringLiteral("--data-dir"), dataDirectory});
        return process;
    }

    static void end(QProcess& process)
    {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private Q_SLOTS:
    void secondLaunchHandsOverAndEnds()
    {
        QTemporaryDir data;
        auto first = launch(data.path());
        QVERIFY(first->waitForStarted(10000));
        QTest::qWait(1500); // let it claim the directory
        QCOMPARE(first->state(), QProcess::Running);

        auto second = launch(data.path());
        QVERIFY(second->waitForFinished(15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        QTemporaryDir other;
        auto third = launch(other.path());
        QVERIFY(third->waitForStarted(10000));
        QVERIFY(!third->waitForFinished(3000)); // still running: a window of its own
        end(*third);
        end(*first);
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
