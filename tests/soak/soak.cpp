// The soak run (scripts/soak): two stores in two processes of their own, each with its own vault and
// its own real sidecar on a local HyperDHT testnet (127.0.0.1 only), enrolled with the reference
// issuer. They become friends and then write to each other at random, while either process or
// either sidecar is killed with SIGKILL at random moments and started again. At the end both settle
// and quit, both vaults are read, and every message is accounted for.
//
// Two stores in separate processes rather than two windows: the store is everything the window
// shows, a process per device makes a kill -9 hit one device only, and nothing needs a display.
// Both processes use the one vault key of the session's keyring (one user, two devices' folders).
//
//   quorvel_soak <minutes>    the run; prints the figures and a verdict, exits 1 on a loss or a
//                             duplicate
//   quorvel_soak device <resources> <vault> <endpoint> <issuer key> <authorities.pem>
//                             one device, driven on standard input (see Device below)

#include "common/Cancellation.h"
#include "peer/LocalNetwork.h"
#include "storage/PrivateVault.h"
#include "store/PrivateStore.h"
#include "support/IssuerService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

#include <qcorotask.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The status text the store reports once its peer network is up; Device compares connectionStatus
// against it exactly, so "connected" is printed only on an exact match.
const QString connected = u"Eş ağı başlatıldı"_s;

// Each protocol line is flushed at once, because the parent reads the device through a pipe, where
// standard output would otherwise stay buffered and the parent's waits would time out.
void say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// One device. Commands, one a line: "enrol <code>", "befriend <mail code>", "send <subject>" (to
// its one contact), "quit". It prints "code <mail code>", "connected", "contacts <n>",
// "queued <subject>" once a message is on its disk, and "delivered <subject>" for each delivered
// message (those already delivered at its start included). Friend requests are accepted.
class Device : public QObject
{
public:
    // The store's signals are wired to protocol lines before start is called, so nothing start
    // changes goes unreported; after start, deliveries and the code already held are reported
    // directly, so a restarted device repeats them.
    Device(PrivateStore::Options options)
        : m_store(std::move(options)), m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_store, &PrivateStore::codeChanged, this, [this] {
            if (m_store.code())
                say(u"code "_s + *m_store.code());
        });
        connect(&m_store, &PrivateStore::connectionStatusChanged, this, [this] {
            if (m_store.connectionStatus() == connected)
                say(u"connected"_s);
        });
        connect(&m_store, &PrivateStore::contactsChanged, this,
                [this] { say(u"contacts "_s + QString::number(m_store.contacts().size())); });
        connect(&m_store, &PrivateStore::inboxChanged, this, &Device::acceptRequests);
        connect(&m_store, &PrivateStore::sentChanged, this, &Device::reportDelivered);
        connect(&m_input, &QSocketNotifier::activated, this, &Device::readCommands);
        // The cycle task is kept for the Device's lifetime; quit() ends it through m_token.
        m_cycle.emplace(m_store.start(m_token));
        reportDelivered();
        if (m_store.code())
            say(u"code "_s + *m_store.code());
    }

private:
    // Reads up to 4096 bytes and keeps an unfinished last line in m_pending until its newline
    // arrives. End of input or a read error counts as quit, so the device also ends when the
    // parent closes the pipe or dies.
    void readCommands()
    {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            quit();
            return;
        }
        m_pending.append(chunk, got);
        // Example: with "send x\nsen" pending, "send x" runs and "sen" waits for the next read.
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            // The first word is the command and everything after the first space is the argument;
            // a line without a space gives an empty argument.
            run(line.section(u' ', 0, 0), line.section(u' ', 1));
        }
    }

    // Unknown commands are ignored without any output.
    void run(const QString& command, const QString& argument)
    {
        if (command == u"enrol") {
            m_store.setActivationInput(argument);
            m_store.activate();
        } else if (command == u"befriend") {
            send(argument, QString(), true);
        } else if (command == u"send") {
            send(QString(), argument, false);
        } else if (command == u"quit") {
            quit();
        }
    }

    // Parameters are taken by value because the coroutine runs on after run() returns, and self
    // detects the Device being destroyed while the store's send is awaited.
    QCoro::Task<void> send(QString code, QString subject, bool friendRequest)
    {
        QPointer<Device> self(this);
        bool queued = false;
        // With no contact yet, a "send" stores nothing and prints nothing, so the parent never
        // counts that subject as queued.
        if (friendRequest)
            queued = co_await m_store.send(code, QString(), u"soak"_s, true);
        else if (!m_store.contacts().isEmpty())
            queued = co_await m_store.send(m_store.contacts().first(), subject, u"soak body "_s + subject);
        // "queued" is printed only when the store reports the message stored; the parent treats
        // each such subject as one that must be in a vault at the end.
        if (self && queued && !friendRequest)
            say(u"queued "_s + subject);
    }

    // Accepts a friend request only while there is no contact, and each request id at most once
    // across repeated inboxChanged signals.
    void acceptRequests()
    {
        for (const PrivateMail& mail : m_store.inbox()) {
            if (mail.kind == PrivateMessageKind::friendRequest && !m_accepted.contains(mail.id) &&
                m_store.contacts().isEmpty()) {
                m_accepted.insert(mail.id);
                m_store.accept(mail);
            }
        }
    }

    // Scans the whole sent list on every change and prints messages (not friend requests) newly
    // seen as delivered; m_delivered stops repeats within one process, and after a restart all are
    // printed again, which the parent's set absorbs.
    void reportDelivered()
    {
        for (const PrivateMail& mail : m_store.sent()) {
            if (mail.isDelivered && mail.kind == PrivateMessageKind::message &&
                !m_delivered.contains(mail.id)) {
                m_delivered.insert(mail.id);
                say(u"delivered "_s + mail.subject);
            }
        }
    }

    // Cancels the store's cycle, then leaves the event loop 200 ms later so the cancellation gets
    // events to run in.
    void quit()
    {
        m_token.cancel();
        QTimer::singleShot(200, qApp, [] { qApp->exit(0); });
    }

    PrivateStore m_store;
    QSocketNotifier m_input;
    CancellationToken m_token;
    std::optional<QCoro::Task<void>> m_cycle;
    QByteArray m_pending;
    QSet<QUuid> m_accepted;
    QSet<QUuid> m_delivered;
};

// Device mode: arguments 2 to 6 are the resource directory, vault, issuer endpoint, issuer key and
// authorities file; the sidecar configuration is checked before any store exists, and failure
// exits with 2.
int runDevice(const QStringList& arguments)
{
    // Never a sidecar whose network.json names anything but the loopback testnet.
    QFile network(QDir(arguments[2]).filePath(u"peer/network.json"_s));
    if (!network.open(QIODevice::ReadOnly) ||
        !test::namesOnlyLoopback(QJsonDocument::fromJson(network.readAll()).object())) {
        say(u"error the sidecar's network.json is not the local testnet"_s);
        return 2;
    }
    PrivateStore::Options options;
    options.resourceDirectory = arguments[2];
    options.vaultDirectory = arguments[3];
    options.configuration = {arguments[4], arguments[5]};
    options.authorities = QSslCertificate::fromPath(arguments[6]);
    // Short timings, so that kills and restarts play out many times within a run of a few minutes.
    options.timings.storeCycle = 1s;
    options.timings.peerRequest = 15s;
    options.timings.retry = 5s;
    Device device(std::move(options));
    return qApp->exec();
}

// ---- The run ----

struct Side
{
    // The parent's view of one device; code, connected and contacts are filled only from the
    // child's output in Soak::read.
    QString name;
    test::SidecarDirectory resources;
    QTemporaryDir vault;
    // Replaced by a new QProcess on every start, which destroys the previous one.
    std::unique_ptr<QProcess> process;
    QString code;
    bool connected = false;
    int contacts = 0;

    // The second object gives per-phase timings in milliseconds to the sidecar directory along
    // with the testnet description.
    Side(QString name, const QJsonObject& network)
        : name(std::move(name)),
          resources(
              network,
              QJsonObject{{u"start"_s, 10000}, {u"resolve"_s, 8000}, {u"deliver"_s, 5000}, {u"ack"_s, 5000}})
    {}

    // The vault folder lives in a temporary directory held by the Side, so it survives every kill
    // and restart of the device and is removed when the Side is destroyed.
    QString vaultDirectory() const { return vault.filePath(u"Quorvel Private"_s); }
    bool running() const { return process && process->state() == QProcess::Running; }
};

// Drives the whole run from the parent: launches both devices, records their protocol lines in
// sets of subjects, kills them at random and finally compares those sets with both vaults.
class Soak
{
public:
    explicit Soak(int minutes) : m_minutes(minutes) {}

    // Testnet and issuer are locals of run(), so m_issuer is valid only until run() returns; the
    // sides are locals too, and m_sides points at them.
    int run()
    {
        test::LocalTestnet testnet;
        if (!testnet.network())
            return failed(u"the local testnet did not start"_s);
        test::IssuerService issuer;
        if (!issuer.isReady())
            return failed(u"the reference issuer did not start"_s);
        m_issuer = &issuer;
        m_authorities = m_files.filePath(u"authorities.pem"_s);
        QFile pem(m_authorities);
        if (!pem.open(QIODevice::WriteOnly))
            return failed(u"cannot write the authorities"_s);
        // All issuer authorities go into one PEM file, which each device loads with
        // QSslCertificate::fromPath.
        for (const QSslCertificate& authority : std::as_const(issuer.authorities))
            pem.write(authority.toPem());
        pem.close();

        Side a(u"a"_s, *testnet.network());
        Side b(u"b"_s, *testnet.network());
        m_sides = {&a, &b};
        // An empty resource directory means SidecarDirectory refused a network that names anything
        // but 127.0.0.1.
        if (a.resources.resourceDirectory().isEmpty() || b.resources.resourceDirectory().isEmpty())
            return failed(u"a sidecar directory does not name only 127.0.0.1"_s);
        if (!befriend(issuer))
            return failed(u"the devices did not enrol and become friends"_s);
        // Memory is first measured after enrolment and befriending, so start-up does not count
        // toward growth.
        const double memoryStart = memory();

        writeAtRandom();
        settle();
        const double memoryEnd = memory();
        // Both devices quit before account() because the vaults are read from disk.
        for (Side* side : m_sides)
            quit(*side);
        return account(memoryStart, memoryEnd);
    }

private:
    static int failed(const QString& why)
    {
        say(u"verdict: FAIL ("_s + why + u')');
        return 1;
    }

    // The lambda captures the Side by reference, which is sound because the Side owns the process.
    // Resetting connected makes waits require a fresh "connected" from the new process; stderr
    // passes through to the parent's.
    void start(Side& side)
    {
        side.process = std::make_unique<QProcess>();
        side.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(side.process.get(), &QProcess::readyReadStandardOutput, side.process.get(),
                         [this, &side] { read(side); });
        side.connected = false;
        side.process->start(QCoreApplication::applicationFilePath(),
                            {u"device"_s, side.resources.resourceDirectory(), side.vaultDirectory(),
                             m_issuer->endpoint, m_issuer->issuerKey, m_authorities});
        side.process->waitForStarted(10'000);
    }

    // Only complete lines are parsed; a partial line stays in QProcess's buffer until the next
    // readyRead. Subjects go into sets, so lines repeated after a restart count once.
    void read(Side& side)
    {
        while (side.process->canReadLine()) {
            const QString line = QString::fromUtf8(side.process->readLine()).trimmed();
            const QString word = line.section(u' ', 0, 0);
            const QString rest = line.section(u' ', 1);
            if (word == u"code")
                side.code = rest;
            else if (word == u"connected")
                side.connected = true;
            else if (word == u"contacts")
                side.contacts = rest.toInt();
            else if (word == u"queued")
                m_queued.insert(rest);
            else if (word == u"delivered")
                m_delivered.insert(rest);
            else if (word == u"error")
                say(side.name + u": "_s + line);
        }
    }

    // Writes to a stopped device are dropped silently.
    void command(Side& side, const QString& line)
    {
        if (side.running())
            side.process->write((line + u'\n').toUtf8());
    }

    // qWaitFor processes events while it polls, so read() keeps updating the sides during a wait;
    // it returns false on timeout, 60 s by default.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 60'000)
    {
        return QTest::qWaitFor(condition, milliseconds);
    }

    // One minted code per side; both must report a mail code and connected before a befriends b
    // using b's code, and success means each then reports exactly one contact.
    bool befriend(test::IssuerService& issuer)
    {
        const QStringList codes = issuer.mint(2);
        if (codes.size() != 2)
            return false;
        for (int i = 0; i < 2; ++i) {
            start(*m_sides[i]);
            command(*m_sides[i], u"enrol "_s + codes[i]);
        }
        for (Side* side : m_sides) {
            if (!waitFor([side] { return !side->code.isEmpty() && side->connected; }))
                return false;
        }
        command(*m_sides[0], u"befriend "_s + m_sides[1]->code);
        return waitFor([this] { return m_sides[0]->contacts == 1 && m_sides[1]->contacts == 1; });
    }

    // Until the time is up: a message from either side every few hundred milliseconds, and now and
    // then a process or a sidecar killed with SIGKILL; a killed process comes back a little later.
    void writeAtRandom()
    {
        QElapsedTimer clock;
        clock.start();
        auto* random = QRandomGenerator::global();
        int number = 0;
        // Minutes become milliseconds in qint64 before comparing with the elapsed time.
        while (clock.elapsed() < qint64(m_minutes) * 60'000) {
            // Each step waits 200 to 799 ms, one side is chosen at random, and a stopped side is
            // restarted instead of acting.
            QTest::qWait(200 + int(random->bounded(600)));
            Side& side = *m_sides[random->bounded(2)];
            // Of 100 rolls, 0–79 send, 80–87 kill the device, 88–95 kill its sidecar and 96–99 do
            // nothing.
            const int roll = int(random->bounded(100));
            if (!side.running()) {
                start(side);
            } else if (roll < 80) {
                // The counter is shared by both sides, so subjects are unique across the run: the
                // seventh message overall, sent by b, is "soak-b-7".
                const QString subject = u"soak-"_s + side.name + u'-' + QString::number(++number);
                m_tried.insert(subject);
                command(side, u"send "_s + subject);
            } else if (roll < 88) {
                // QProcess::kill sends SIGKILL on Unix; waiting for the end makes running() false,
                // so a later step restarts the device.
                side.process->kill();
                side.process->waitForFinished(5000);
                ++m_appKills;
            } else if (roll < 96) {
                m_sidecarKills += killSidecar(side);
            }
        }
    }

    // SIGKILL to the sidecar of `side`: the node process that its store launched from its own
    // resource directory, found by its parent and its script path.
    static int killSidecar(const Side& side)
    {
        // The script path is matched as an exact argument of the command line, and only a process
        // whose parent is this side's device counts, so the other side's sidecar is never hit.
        const QString script = side.resources.resourceDirectory() + u"/peer/peer.cjs"_s;
        const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number)
                continue;
            QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
            QFile stat(u"/proc/"_s + entry + u"/stat"_s);
            if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            // /proc/<pid>/cmdline separates arguments with NUL bytes.
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            const QByteArray status = stat.readAll();
            // stat reads "pid (comm) state ppid ..."; cutting after the last ')' plus two skips ")
            // " even if the name holds a parenthesis, leaving the state in fields[0] and the
            // parent pid in fields[1].
            const QList<QByteArray> fields = status.mid(status.lastIndexOf(')') + 2).split(' ');
            const bool child = fields.size() > 1 && fields[1].toLongLong() == side.process->processId();
            if (child && arguments.contains(QFile::encodeName(script)) && ::kill(pid, SIGKILL) == 0)
                return 1;
        }
        // Returns 1 only after a kill succeeded, so m_sidecarKills counts real kills.
        return 0;
    }

    // Both sides running and every message on a disk delivered, or two minutes gone.
    void settle()
    {
        // Stopped devices restart first, since only running ones can deliver what is still queued.
        for (Side* side : m_sides) {
            if (!side->running())
                start(*side);
        }
        waitFor([this] { return m_sides[0]->connected && m_sides[1]->connected; });
        // QSet::contains with a set tests for a subset: every queued subject reported delivered.
        // Both waits' results are ignored; account() judges the run from the vaults.
        waitFor([this] { return m_delivered.contains(m_queued); }, 120'000);
    }

    // A device that has not ended 10 s after "quit" is killed so the vaults can be read.
    void quit(Side& side)
    {
        command(side, u"quit"_s);
        if (side.process && !side.process->waitForFinished(10'000)) {
            side.process->kill();
            side.process->waitForFinished(5000);
        }
    }

    // Resident memory of both device processes together, without their sidecars.
    double memory() const
    {
        double kib = 0;
        for (const Side* side : m_sides) {
            if (!side->running())
                continue;
            QFile status(u"/proc/"_s + QString::number(side->process->processId()) + u"/status"_s);
            if (!status.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:"))
                    kib += line.simplified().split(' ').value(1).toDouble();
            }
        }
        return kib / 1024;
    }

    // Each direction compares the sender's sent list with the recipient's inbox by subject, which
    // works because subjects are unique.
    int account(double memoryStart, double memoryEnd) const
    {
        std::optional<PrivateState> states[2];
        for (int i = 0; i < 2; ++i) {
            states[i] = PrivateVault(m_sides[i]->vaultDirectory()).load<PrivateState>();
            if (!states[i])
                return failed(u"a vault cannot be read"_s);
        }
        int sent = 0, delivered = 0, lost = 0, duplicated = 0, pending = 0;
        QSet<QString> onDisk;
        for (int i = 0; i < 2; ++i) {
            const PrivateState& from = *states[i];
            const PrivateState& to = *states[1 - i];
            QHash<QString, int> filed;
            for (const PrivateMail& mail : to.inbox) {
                if (mail.kind == PrivateMessageKind::message)
                    ++filed[mail.subject];
            }
            // A subject filed three times in one inbox adds two duplicates.
            for (auto entry = filed.cbegin(); entry != filed.cend(); ++entry)
                duplicated += entry.value() - 1;
            for (const PrivateMail& mail : from.sent) {
                if (mail.kind != PrivateMessageKind::message)
                    continue;
                ++sent;
                onDisk.insert(mail.subject);
                if (mail.isDelivered) {
                    ++delivered;
                    if (!filed.contains(mail.subject))
                        ++lost; // acknowledged as delivered, not in the recipient's vault
                } else if (!filed.contains(mail.subject)) {
                    ++pending;
                }
            }
            for (auto entry = filed.cbegin(); entry != filed.cend(); ++entry)
                onDisk.insert(entry.key());
        }
        // A subject the device once reported queued but which neither vault holds as sent or filed
        // is lost.
        for (const QString& subject : m_queued) {
            if (!onDisk.contains(subject))
                ++lost; // queued, then in neither vault
        }
        say(u"minutes: "_s + QString::number(m_minutes));
        say(u"tried: "_s + QString::number(m_tried.size()) + u", queued: "_s +
            QString::number(m_queued.size()));
        say(u"kills: app "_s + QString::number(m_appKills) + u", sidecar "_s +
            QString::number(m_sidecarKills));
        say(u"sent: "_s + QString::number(sent));
        say(u"delivered: "_s + QString::number(delivered));
        say(u"still queued: "_s + QString::number(pending));
        say(u"lost: "_s + QString::number(lost));
        say(u"duplicated: "_s + QString::number(duplicated));
        say(u"memory start/end: "_s + QString::number(memoryStart, 'f', 1) + u'/' +
            QString::number(memoryEnd, 'f', 1) + u" MiB"_s);
        if (lost || duplicated)
            return failed(QString::number(lost) + u" lost, "_s + QString::number(duplicated) +
                          u" duplicated"_s);
        say(u"verdict: PASS"_s);
        return 0;
    }

    const int m_minutes;
    QTemporaryDir m_files;
    QString m_authorities;
    test::IssuerService* m_issuer = nullptr;
    QList<Side*> m_sides;
    QSet<QString> m_tried;
    QSet<QString> m_queued;
    QSet<QString> m_delivered;
    int m_appKills = 0;
    int m_sidecarKills = 0;
};

} // namespace

// Exactly six arguments after the program name, starting with "device", select device mode;
// otherwise the only argument is the minutes, 2 by default, and anything else exits with 2.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 7 && arguments[1] == u"device")
        return runDevice(arguments);
    bool ok = false;
    const int minutes = arguments.value(1, u"2"_s).toInt(&ok);
    if (arguments.size() > 2 || !ok || minutes < 1) {
        std::fputs("usage: quorvel_soak [MINUTES]\n", stderr);
        return 2;
    }
    return Soak(minutes).run();
}
