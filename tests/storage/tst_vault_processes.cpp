// The vault between processes: two processes that create the first vault of a user at the same
// moment, a writer killed at random moments, and a Secret Service that never answers.

#include "Keyring.h"
#include "Samples.h"

#include "crypto/Primitives.h"
#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Same keyring options as the single-process tests: short timeouts and no prompts.
PrivateVault vaultIn(const QString& directory)
{
    return PrivateVault(PrivateVault::Options{
        .directory = directory,
        .keyStore = std::make_shared<SecretServiceKeyStore>(
            SecretServiceKeyStore::Options{.callTimeout = 5s, .promptTimeout = 5s, .allowPrompt = false}),
    });
}

// The child program's path comes from VAULT_CHILD; its error output is forwarded to the test's
// own, and a child that fails to start within 10 seconds aborts the run.
std::unique_ptr<QProcess> startChild(const QStringList& arguments)
{
    auto child = std::make_unique<QProcess>();
    child->setProgram(QStringLiteral(VAULT_CHILD));
    child->setArguments(arguments);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start();
    if (!child->waitForStarted(10'000))
        qFatal("vault_child did not start");
    return child;
}

} // namespace

class VaultProcessesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { keyring::removeVaultItems(); }
    void cleanup() { keyring::removeVaultItems(); }

    // Both find no key; without a guard each would store its own and one vault would be sealed under a
    // key that the other then replaced.
    void twoProcessesCreatingTheFirstVaultShareOneKey()
    {
        // Eight rounds, each with a fresh keyring state and new directories, raise the chance of
        // hitting the moment both children find no key.
        for (int round = 0; round < 8; ++round) {
            keyring::removeVaultItems();
            QTemporaryDir root;
            const QString first = root.path() + QStringLiteral("/a");
            const QString second = root.path() + QStringLiteral("/b");
            // Both children start first and then wait for the go line, so their saves begin as
            // close together as possible.
            const auto one = startChild({QStringLiteral("first"), first});
            const auto two = startChild({QStringLiteral("first"), second});
            // QProcess writes from its event loop; flush both before waiting for either.
            one->write("go\n");
            two->write("go\n");
            QVERIFY(one->waitForBytesWritten(5000));
            QVERIFY(two->waitForBytesWritten(5000));
            for (QProcess* child : {one.get(), two.get()}) {
                QVERIFY(child->waitForFinished(30'000));
                QCOMPARE(child->readAllStandardOutput(), QByteArray("saved\n"));
                QCOMPARE(child->exitCode(), 0);
            }
            // However the two saves interleave, exactly one key item exists, and both files must
            // open under it.
            QCOMPARE(keyring::vaultItemCount(), 1);
            for (const QString& directory : {first, second}) {
                try {
                    QVERIFY(vaultIn(directory).load<PrivateState>());
                } catch (const Failure<PrivateVaultError>& failure) {
                    QFAIL(qPrintable(QStringLiteral("round %1: %2 does not load: %3")
                                         .arg(round)
                                         .arg(directory, failure.description())));
                }
            }
        }
    }

    // A writer killed at any moment leaves the document before or after its last save, never a mix,
    // an empty file or nothing.
    void writerKilledAtRandomLeavesAWholeDocument()
    {
        QTemporaryDir root;
        const QString directory = root.path() + QStringLiteral("/vault");
        const QString basePath = root.path() + QStringLiteral("/base.json");
        // The base document is written to a file so that the child can grow the same document from
        // it.
        const PrivateState base = PrivateState::create();
        {
            QFile file(basePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(base.toJson());
        }
        // A fixed key held in memory keeps the keyring out of this test; the child gets the same
        // key as hex.
        const QByteArray key = randomBytes(32);
        const PrivateVault vault(PrivateVault::Options{
            .directory = directory, .keyStore = std::make_shared<samples::FixedKeyStore>(key)});
        vault.save(samples::grown(base, 0));

        // The seed is logged so that a failing sequence of kill times can be replayed.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);
        int onDisk = 0;
        int killedMidway = 0;
        qint64 perSave = 5;
        for (int kill = 0; kill < 200; ++kill) {
            // The child continues counting from the document already on disk, starting at onDisk +
            // 1.
            const auto child = startChild({QStringLiteral("grow"), directory, basePath,
                                           QString::number(onDisk + 1), QString::fromLatin1(key.toHex())});
            // Kill while it saves: after its first save, within the next few.
            QVERIFY(child->waitForReadyRead(10'000));
            QElapsedTimer clock;
            clock.start();
            // Sleeps up to three measured save durations in microseconds: with perSave at 5 ms the
            // bound is 15000 µs, about three saves.
            QThread::usleep(random.bounded(quint32(3000 * perSave)));
            // Killed at a random point after its first report.
            child->kill();
            QVERIFY(child->waitForFinished(10'000));

            int lastSaved = onDisk;
            int saves = 0;
            for (const QByteArray& line : child->readAllStandardOutput().split('\n')) {
                if (!line.isEmpty())
                    lastSaved = line.toInt(), ++saves;
            }
            if (saves > 1)
                perSave = qMax<qint64>(1, clock.elapsed() / (saves - 1));
            const std::optional<PrivateState> loaded = vault.load<PrivateState>();
            QVERIFY(loaded);
            const int mails = int(loaded->inbox.size());
            // lastSaved + 1 means a save had replaced the file but was killed before it could
            // report; any other count would mean a mixed or lost document.
            QVERIFY2(
                mails == lastSaved || mails == lastSaved + 1,
                qPrintable(
                    QStringLiteral("kill %1: %2 mails, last save %3").arg(kill).arg(mails).arg(lastSaved)));
            // The loaded state must equal the base grown by exactly that many mails, not merely
            // have the right count.
            QVERIFY(*loaded == samples::grown(base, mails));
            killedMidway += mails == lastSaved + 1 ? 1 : 0;
            // The next child continues from what is actually on disk.
            onDisk = mails;
        }
        qInfo("the document grew to %d mails; %d of 200 kills fell after a rename and before its report",
              onDisk, killedMidway);
    }

    // A keyring that has no default collection (a fresh one, started on demand by its own session
    // bus) would need the user to create one: without prompts the save fails and asks nobody.
    void keyringWithoutDefaultCollectionAsksNobody()
    {
        QTemporaryDir root;
        QProcess child;
        // Without a display and a session bus address, the child can reach only the bus that
        // dbus-run-session starts for it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Its own runtime directory too, or the new keyring finds the test session's one there.
        const QString runtime = root.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // dbus-run-session gives the child a private session bus, on which a fresh keyring starts
        // on demand with no default collection.
        child.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QStringLiteral(VAULT_CHILD), QStringLiteral("first"),
                     root.path() + QStringLiteral("/vault")});
        QVERIFY(child.waitForStarted(10'000));
        child.write("go\n");
        QVERIFY(child.waitForBytesWritten(5000));
        QVERIFY(child.waitForFinished(30'000));
        // The child reports the failure as the error and status numbers on one line.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("failed ") +
                                                    QByteArray::number(int(PrivateVaultError::keychain)) +
                                                    ' ' + QByteArray::number(keychainNoCollection) + '\n');
        QVERIFY(!QFile::exists(root.path() + QStringLiteral("/vault/mail.vault")));
    }

    // A Secret Service that accepts the connection and then never answers.
    void unansweredKeyringTimesOut()
    {
        QTemporaryDir root;
        const QByteArray socketPath = QFile::encodeName(root.path() + QStringLiteral("/mute-bus"));
        // A socket that is listened on but never accepted or answered, standing in for a mute
        // session bus.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 8), 0);

        const QString directory = root.path() + QStringLiteral("/vault");
        // The vault file is created first with the real keyring, so the child's load reaches the
        // key lookup.
        vaultIn(directory).save(PrivateState::create());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the child's bus address points at the mute socket.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + QFile::decodeName(socketPath));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        child.start(QStringLiteral(VAULT_CHILD), {QStringLiteral("load"), directory, QStringLiteral("300")});
        QVERIFY(child.waitForFinished(20'000));
        const qint64 elapsed = clock.elapsed();
        ::close(listener);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("failed ") +
                                                    QByteArray::number(int(PrivateVaultError::keychain)) +
                                                    ' ' + QByteArray::number(keychainTimedOut) + '\n');
        // The child must give up well before the 5-second call timeout.
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    }
};

QTEST_GUILESS_MAIN(VaultProcessesTest)
#include "tst_vault_processes.moc"
