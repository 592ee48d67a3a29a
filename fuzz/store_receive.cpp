// The store's receive path up to its save, on a memory file system (the vault key comes from the
// session's keyring, as in the store tests). The first byte scripts the receiving device's document:
//   bit 0: the sender is a contact;           bit 1: the sender's code is pinned to its keys;
//   bit 2: the proving connection is another device's;   bit 3: a friend request to the sender waits.
//   bit 4: the payload's own sender route is kept (with the sender's keys, which sealing requires).
// The second byte chooses the envelope:
//   even: the rest is an envelope from outside;
//   odd:  the rest is a payload's JSON, signed and sealed by the sender.
// Properties: receiving never crashes; a refusal changes nothing; an acceptance answers with a
// receipt that verifies, files at most one entry, leaves a document that reads back as itself, and
// the same envelope again is acknowledged with the same receipt and changes nothing more.

#include "FuzzSupport.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/PrivateCrypto.h"
#include "peer/PeerSender.h"
#include "storage/FileSystem.h"
#include "store/CommitQueue.h"
#include "store/PrivateStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonObject>
#include <QMutex>

#include <cerrno>

#include <qcorotask.h>

// The store's private operations for this target (the store names this class its friend).
class PrivateStoreTestAccess
{
public:
    static void adopt(PrivateStore& store, const PrivateState& document) { store.m_commits->adopt(document); }
    static const std::optional<PrivateState>& newest(const PrivateStore& store) { return store.newest(); }
    static QCoro::Task<std::optional<QByteArray>> receive(PrivateStore& store, QByteArray envelope,
                                                          PeerSender sender)
    {
        return store.receive(std::move(envelope), std::move(sender));
    }
};

namespace {

using Access = PrivateStoreTestAccess;

// Files in memory: the handful of calls a durable replace makes, nothing on the disk.
class MemoryFileSystem final : public FileSystem
{
public:
    bool exists(const QString& path) override
    {
        const QMutexLocker lock(&m_mutex);
        return m_files.contains(path) || m_directories.contains(path);
    }
    QByteArray readAll(const QString& path, int& error) override
    {
        const QMutexLocker lock(&m_mutex);
        error = m_files.contains(path) ? 0 : -ENOENT;
        return m_files.value(path);
    }
    int openForReading(const QString& path) override
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_files.contains(path))
            return -ENOENT;
        m_open.insert(++m_lastFd, m_files.value(path));
        return m_lastFd;
    }
    QByteArray readAll(int fd, int& error) override
    {
        const QMutexLocker lock(&m_mutex);
        error = m_open.contains(fd) ? 0 : -EBADF;
        return m_open.value(fd);
    }
    int createTemporary(const QString& directory, const QString& prefix, mode_t, QString& path) override
    {
        const QMutexLocker lock(&m_mutex);
        path = directory + u'/' + prefix + QString::number(100000 + ++m_lastFd);
        m_files.insert(path, QByteArray());
        m_writing.insert(m_lastFd, path);
        return m_lastFd;
    }
    ssize_t write(int fd, const char* data, size_t size) override
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_writing.contains(fd))
            return -EBADF;
        m_files[m_writing.value(fd)].append(data, qsizetype(size));
        return ssize_t(size);
    }
    int sync(int) override { return 0; }
    int close(int fd) override
    {
        const QMutexLocker lock(&m_mutex);
        return m_writing.remove(fd) || m_open.remove(fd) ? 0 : -EBADF;
    }
    int rename(const QString& from, const QString& to) override
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_files.contains(from))
            return -ENOENT;
        m_files.insert(to, m_files.take(from));
        return 0;
    }
    int remove(const QString& path) override
    {
        const QMutexLocker lock(&m_mutex);
        return m_files.remove(path) ? 0 : -ENOENT;
    }
    int makeDirectory(const QString& path, mode_t) override
    {
        const QMutexLocker lock(&m_mutex);
        if (m_directories.contains(path))
            return -EEXIST;
        m_directories.insert(path, true);
        return 0;
    }
    int syncDirectory(const QString&) override { return 0; }
    QStringList entries(const QString& directory, int& error) override
    {
        const QMutexLocker lock(&m_mutex);
        error = 0;
        QStringList names;
        for (auto file = m_files.cbegin(); file != m_files.cend(); ++file) {
            if (file.key().startsWith(directory + u'/'))
                names.append(file.key().mid(directory.size() + 1));
        }
        return names;
    }
    int status(const QString& path, struct stat& info) override
    {
        const QMutexLocker lock(&m_mutex);
        info = {};
        if (m_directories.contains(path))
            info.st_mode = S_IFDIR | 0700;
        else if (m_files.contains(path))
            info.st_mode = S_IFREG | 0600, info.st_size = m_files.value(path).size();
        else
            return -ENOENT;
        return 0;
    }

private:
    QMutex m_mutex;
    QHash<QString, QByteArray> m_files;
    QHash<QString, bool> m_directories;
    QHash<int, QByteArray> m_open;
    QHash<int, QString> m_writing;
    int m_lastFd = 2;
};

template <typename T> T wait(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::optional<T> result;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        result.emplace(co_await std::move(inner));
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!result)
        loop.exec();
    return std::move(*result);
}

// A device of fixed keys (any 32 bytes are an X25519 key and an Ed25519 seed), enrolled by a fixed
// issuer under `code`.
struct Device
{
    PrivateState state = PrivateState::create();

    Device(char seed, const QString& code)
    {
        state.identity = PrivateIdentity::fromJson(QJsonObject{
            {QStringLiteral("encryptionKey"), QString::fromLatin1(QByteArray(32, seed).toBase64())},
            {QStringLiteral("signingKey"), QString::fromLatin1(QByteArray(32, char(seed + 1)).toBase64())},
        });
        state.route = base64URLString(QByteArray(32, char(seed + 2)));
        state.code = code;
        state.issuerKey = base64URLString(issuer().signingPublicKey());
        const PrivatePeer peer = state.selfPeer();
        const QString statement = QStringLiteral("quorvel/activation/v1\n") + code + u'\n' +
                                  base64URLString(peer.encryptionKey) + u'\n' +
                                  base64URLString(peer.signingKey);
        state.attestation = base64URLString(issuer().sign(statement.toUtf8()));
    }

    static const PrivateIdentity& issuer()
    {
        static const PrivateIdentity keys = PrivateIdentity::fromJson(QJsonObject{
            {QStringLiteral("encryptionKey"), QString::fromLatin1(QByteArray(32, '\x71').toBase64())},
            {QStringLiteral("signingKey"), QString::fromLatin1(QByteArray(32, '\x72').toBase64())},
        });
        return keys;
    }
};

PrivateState scripted(quint8 script, const Device& receiver, const Device& sender)
{
    PrivateState document = receiver.state;
    if (script & 1)
        document.contacts.append(PrivateContact{sender.state.selfPeer(), false});
    if (script & 2)
        document.knownCodes.insert(*sender.state.code, sender.state.selfPeer());
    if (script & 8) {
        PrivateMail request;
        request.id = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
        request.kind = PrivateMessageKind::friendRequest;
        request.isOutgoing = true;
        request.recipientCode = sender.state.code;
        request.peer = sender.state.selfPeer();
        request.requestStatus = PrivateRequestStatus::pending;
        request.isDelivered = true;
        document.sent.append(request);
    }
    return document;
}

std::optional<QByteArray> envelopeFrom(fuzz::Input& input, bool keepRoute, const Device& sender,
                                       const Device& receiver)
{
    const bool sealFirst = input.byte() & 1;
    const QByteArray rest = input.rest();
    if (!sealFirst)
        return rest;
    try {
        PrivatePayload payload = PrivatePayload::fromJson(rest);
        payload.sender =
            keepRoute ? sender.state.identity.peer(payload.sender.route) : sender.state.selfPeer();
        return PrivateCrypto::seal(payload, sender.state.identity,
                                   receiver.state.identity.encryptionPublicKey());
    } catch (const PlatformError&) {
    } catch (const QuorvelFailure&) {
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_store_receive";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const Device receiver('\x41', QStringLiteral("123456789"));
    static const Device sender('\x51', QStringLiteral("987654321"));
    static const Device other('\x61', QStringLiteral("555555555"));

    fuzz::Input input(data, size);
    const quint8 script = input.byte();
    const std::optional<QByteArray> envelope = envelopeFrom(input, script & 16, sender, receiver);
    if (!envelope)
        return 0;
    const Device& prover = (script & 4) ? other : sender;
    const PeerSender proven{*prover.state.code, prover.state.selfPeer()};

    PrivateStore::Options options;
    options.vaultDirectory = QStringLiteral("/memory/Quorvel Private");
    options.fileSystem = std::make_shared<MemoryFileSystem>();
    PrivateStore store(std::move(options));
    Access::adopt(store, scripted(script, receiver, sender));
    const PrivateState before = *Access::newest(store);

    const std::optional<QByteArray> receipt = wait(Access::receive(store, *envelope, proven));
    const PrivateState after = *Access::newest(store);
    if (!receipt) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    FUZZ_CHECK(PrivateCrypto::verifyReceipt(*receipt, *envelope, receiver.state.identity.signingPublicKey()));
    FUZZ_CHECK(after.inbox.size() <= before.inbox.size() + 1);
    FUZZ_CHECK(PrivateState::fromJson(after.toJson()) == after);

    const std::optional<QByteArray> again = wait(Access::receive(store, *envelope, proven));
    FUZZ_CHECK(again == receipt);
    FUZZ_CHECK(*Access::newest(store) == after);
    return 0;
}
