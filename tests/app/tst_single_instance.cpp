// One Quorvel per data directory: a second claim on the same directory reaches the first and ends;
// another directory is independent.
#include "app/SingleInstance.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondClaimRaisesTheFirst()
    {
        QTemporaryDir data;
        SingleInstance first(data.path());
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QSignalSpy raised(&first, &SingleInstance::activationRequested);

        // The second claim blocks while it hands over, so it runs on another thread while this one
        // serves the first instance's socket.
        std::atomic<int> role{-1};
        std::thread second([&] {
            SingleInstance other(data.path() + QStringLiteral("/.")); // the same directory, spelled otherwise
            role = int(other.claim(5000));
        });
        QTRY_COMPARE_WITH_TIMEOUT(role.load(), int(SingleInstance::Role::secondary), 10000);
        second.join();
        QTRY_COMPARE(raised.size(), 1);
    }

    void anotherDirectoryIsIndependent()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        SingleInstance first(a.path());
        SingleInstance second(b.path());
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QCOMPARE(second.claim(), SingleInstance::Role::primary);
        QVERIFY(SingleInstance::key(a.path()) != SingleInstance::key(b.path()));
    }

    void aPrimaryThatWentAwayLeavesNothingBehind()
    {
        QTemporaryDir data;
        {
            SingleInstance first(data.path());
            QCOMPARE(first.claim(), SingleInstance::Role::primary);
        }
        SingleInstance again(data.path());
        QCOMPARE(again.claim(), SingleInstance::Role::primary);
    }

    void anUnreachablePrimaryFails()
    {
        // A holder of the lock that never answers: the claim gives up after its time-out.
        QTemporaryDir data;
        QProcess holder;
        const QString lock = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()))
                                 .filePath(SingleInstance::key(data.path()) + QStringLiteral(".lock"));
        holder.start(QStringLiteral("flock"), {QStringLiteral("-F"), lock, QStringLiteral("-c"),
                                               QStringLiteral("echo held; exec sleep 30")});
        QVERIFY(holder.waitForReadyRead(5000));
        SingleInstance late(data.path());
        QCOMPARE(late.claim(500), SingleInstance::Role::failed);
        holder.kill();
        holder.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
