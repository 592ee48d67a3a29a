// A second process for the enrolment kill-point test: a store that enrols with the reference issuer
// the way the application does, and kills itself with SIGKILL at one chosen step of its disk writes.
//
//   enrolment_child <vault directory> <endpoint> <issuer key> <authority PEM> <enrolment code> <point>
//
// The enrolment writes the vault twice: first the new identity (before anything is sent), then the
// mail code with its attestation (after the issuer's receipt). <point> is one of
//   identity-write   half of the first vault copy written, then killed
//   identity-saved   the first vault copy in place and flushed, then killed: the request is not sent
//   receipt          the receipt checked, killed before the second copy is begun
//   code-write       half of the second vault copy written, then killed
//   code-saved       the second vault copy in place and flushed, then killed
//   none             not killed; prints "enrolled" once the code is in place
// Anything else on the way is printed as "error <what>" with exit status 1.

#include "common/Cancellation.h"
#include "storage/FileSystem.h"
#include "storage/PrivateVault.h"
#include "store/PrivateStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

[[noreturn]] void killed()
{
    std::raise(SIGKILL);
    std::abort(); // never reached
}

enum class Point { identityWrite, identitySaved, receipt, codeWrite, codeSaved, none, unknown };

Point pointNamed(const QString& name)
{
    static const QHash<QString, Point> points{{u"identity-write"_s, Point::identityWrite},
                                              {u"identity-saved"_s, Point::identitySaved},
                                              {u"receipt"_s, Point::receipt},
                                              {u"code-write"_s, Point::codeWrite},
                                              {u"code-saved"_s, Point::codeSaved},
                                              {u"none"_s, Point::none}};
    return points.value(name, Point::unknown);
}

// The real disk, with a kill at one step of the first or second write of the vault.
class KillingFileSystem final : public FileSystem
{
public:
    explicit KillingFileSystem(Point point) : m_point(point) {}

    int createTemporary(const QString& directory, const QString& prefix, mode_t mode, QString& path) override
    {
        if (prefix != u'.' + PrivateVault::fileName() + u'.')
            return FileSystem::createTemporary(directory, prefix, mode, path);
        if (++m_saves == 2 && m_point == Point::receipt)
            killed();
        const int fd = FileSystem::createTemporary(directory, prefix, mode, path);
        m_vaultCopy = fd;
        return fd;
    }

    ssize_t write(int fd, const char* data, size_t size) override
    {
        if (fd == m_vaultCopy && at(Point::identityWrite, Point::codeWrite)) {
            FileSystem::write(fd, data, size / 2);
            killed();
        }
        return FileSystem::write(fd, data, size);
    }

    int syncDirectory(const QString& path) override
    {
        const int synced = FileSystem::syncDirectory(path);
        if (m_vaultCopy >= 0 && at(Point::identitySaved, Point::codeSaved))
            killed();
        return synced;
    }

private:
    // Whether this is the first write and `first` the point, or the second and `second` the point.
    bool at(Point first, Point second) const
    {
        return (m_saves == 1 && m_point == first) || (m_saves == 2 && m_point == second);
    }

    const Point m_point;
    // The disk is reached from the commit thread only; atomic all the same, as the store is threaded.
    std::atomic<int> m_saves = 0;
    std::atomic<int> m_vaultCopy = -1;
};

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 7) {
        say("error usage");
        return 1;
    }
    const Point point = pointNamed(arguments[6]);
    if (point == Point::unknown) {
        say("error unknown point");
        return 1;
    }
    const QTemporaryDir noSidecar; // no "peer/" in it: the store never launches a sidecar
    PrivateStore::Options options;
    options.vaultDirectory = arguments[1];
    options.resourceDirectory = noSidecar.path();
    options.authorities = QSslCertificate::fromPath(arguments[4]);
    options.timings.httpsTotal = 8s;
    options.fileSystem = std::make_shared<KillingFileSystem>(point);
    PrivateStore store(std::move(options));
    CancellationToken token;
    auto cycle = store.start(token);

    QObject::connect(&store, &PrivateStore::codeChanged, &app, [&] {
        if (store.code()) {
            say("enrolled");
            token.cancel();
            QTimer::singleShot(50, &app, [&app] { app.exit(0); });
        }
    });
    QObject::connect(&store, &PrivateStore::isBusyChanged, &app, [&] {
        if (!store.isBusy() && !store.code()) {
            say(qPrintable(u"error "_s + store.notice().value_or(u"no code"_s)));
            app.exit(1);
        }
    });
    QTimer::singleShot(30s, &app, [&app] {
        say("error time-out");
        app.exit(1);
    });
    store.setActivationEndpoint(arguments[2]);
    store.setIssuerKeyInput(arguments[3]);
    store.setActivationInput(arguments[5]);
    store.activate();
    return app.exec();
}
