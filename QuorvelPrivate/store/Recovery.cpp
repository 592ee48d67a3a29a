// Recovery of a lost vault key with the recovery code, making the code, and moving the mailbox to a
// new computer. The key derivation costs a noticeable fraction of a second on purpose, so every step
// that runs it goes to the commit worker and the window keeps painting.
#include "store/PrivateStore.h"

#include "common/Failure.h"
#include "storage/DurableFile.h"
#include "storage/FileSystem.h"
#include "storage/PrivateVault.h"
#include "store/CommitQueue.h"
#include "store/StoreLog.h"
#include "store/StoreTexts.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace {

// A move file is the vault plus 112 bytes; this is far above any mailbox and keeps a wrong pick (a
// film, a disk image) from being read into memory whole.
constexpr qint64 moveFileLimit = qint64(1) << 30;

bool isWrongCode(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Failure<RecoveryError>& error) {
        return error.error == RecoveryError::wrongCode;
    } catch (...) {
    }
    return false;
}

QByteArray readMoveFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(PlatformError::Domain::file, "cannot open the move file");
    if (file.size() > moveFileLimit)
        throw Failure<RecoveryError>(RecoveryError::unknownFormat);
    QByteArray bytes = file.read(moveFileLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(PlatformError::Domain::file, "cannot read the move file");
    return bytes;
}

} // namespace

void PrivateStore::offerRecovery(const std::exception_ptr& failure)
{
    bool keyTrouble = false;
    try {
        std::rethrow_exception(failure);
    } catch (const Failure<PrivateVaultError>& error) {
        // A locked or unreachable keyring is not a lost key: the recovery code is no answer to it.
        keyTrouble =
            error.error == PrivateVaultError::missingKey || error.error == PrivateVaultError::invalidVault;
    } catch (...) {
    }
    if (!keyTrouble || !m_vault->hasRecoveryFile() || m_isRecoveryOffered)
        return;
    m_isRecoveryOffered = true;
    Q_EMIT recoveryOfferedChanged();
}

bool PrivateStore::recoveryWaitPassed()
{
    if (std::chrono::steady_clock::now() >= m_recoveryNotBefore)
        return true;
    showFailure(std::make_exception_ptr(Failure{RecoveryError::tooManyAttempts}));
    return false;
}

void PrivateStore::recoveryFailed()
{
    // 2 s, 4 s, 8 s … up to about 8.5 minutes: harmless for a person who mistyped, and on top of the
    // key derivation's own cost for anything that guesses. Kept in memory: a restart forgets it, which
    // costs a guesser a restart per attempt and leaves the code's 140 bits as the real barrier.
    ++m_recoveryFailures;
    const int doublings = std::min(m_recoveryFailures - 1, 8);
    m_recoveryNotBefore = std::chrono::steady_clock::now() + m_options.recoveryBackoff * (1 << doublings);
}

void PrivateStore::adoptRecovered(const PrivateState& document)
{
    m_vaultFailure = false;
    m_recoveryFailures = 0;
    if (std::exchange(m_isRecoveryOffered, false))
        Q_EMIT recoveryOfferedChanged();
    m_state = document;
    m_commits->adopt(document);
    setActivationEndpoint(document.activationEndpoint.value_or(QString()));
    setIssuerKeyInput(document.issuerKey.value_or(QString()));
    setNotice(std::nullopt);
    publish(document);
    if (m_code)
        connectAndOffer(); // runs on by itself; the store cycle keeps it up afterwards
}

QCoro::Task<bool> PrivateStore::saveRecoveryCode(RecoveryCode code)
{
    if (!m_code || m_vaultFailure)
        co_return false;
    // A vault of its own, made on the worker: its keyring connection then belongs to that thread.
    const PrivateVault::Options where{m_vault->directory(), {}, m_options.fileSystem};
    const ScryptCost cost = m_options.recoveryCost;
    // Each job is a named function moved into the awaited call, never a lambda written inside it:
    // GCC 12 destroyed such a temporary twice (AddressSanitizer caught the freed code).
    std::function<void()> work = [where, code, cost] { PrivateVault(where).writeRecoveryFile(code, cost); };
    co_return co_await runShowingFailure(std::move(work), "the recovery file");
}

QCoro::Task<bool> PrivateStore::runShowingFailure(std::function<void()> work, const char* what)
{
    QPointer<PrivateStore> self(this);
    std::function<bool()> job = [work = std::move(work)] {
        work();
        return true;
    };
    std::exception_ptr failure;
    try {
        co_await m_commits->run<bool>(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        qCWarning(lcStore, "%s was not written", what);
        showFailure(failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> PrivateStore::recover(RecoveryCode code)
{
    if (!m_isRecoveryOffered || m_recoveryRunning || !recoveryWaitPassed())
        co_return false;
    // A vault of its own, made on the worker: its keyring connection then belongs to that thread.
    const PrivateVault::Options where{m_vault->directory(), {}, m_options.fileSystem};
    std::function<PrivateState()> work = [where, code] {
        return PrivateVault(where).recover<PrivateState>(code);
    };
    co_return co_await adoptFromWorker(std::move(work), "the vault key was recovered with the recovery code");
}

QCoro::Task<bool> PrivateStore::adoptFromWorker(std::function<PrivateState()> work, const char* done)
{
    QPointer<PrivateStore> self(this);
    m_recoveryRunning = true;
    std::optional<PrivateState> document;
    std::exception_ptr failure;
    try {
        document = co_await m_commits->run<PrivateState>(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    m_recoveryRunning = false;
    if (failure) {
        if (isWrongCode(failure))
            recoveryFailed();
        showFailure(failure);
        co_return false;
    }
    qCInfo(lcStore, "%s", done);
    adoptRecovered(*document);
    co_return true;
}

QCoro::Task<bool> PrivateStore::writeMoveFile(QString path)
{
    if (!m_code || m_vaultFailure)
        co_return false;
    QPointer<PrivateStore> self(this);
    // A vault of its own, made on the worker: its keyring connection then belongs to that thread.
    const PrivateVault::Options where{m_vault->directory(), {}, m_options.fileSystem};
    const std::shared_ptr<FileSystem> disk =
        m_options.fileSystem ? m_options.fileSystem : std::make_shared<FileSystem>();
    // On the worker, after any write under way: the vault file read is a whole, current one.
    std::function<void()> work = [where, disk, path] {
        durable::replaceFile(*disk, path, PrivateVault(where).moveFile(), 0600);
    };
    if (!co_await runShowingFailure(std::move(work), "the move file") || !self)
        co_return false;
    setNotice(storeText::moveFileWritten());
    co_return true;
}

QCoro::Task<bool> PrivateStore::restoreMoveFile(QString path, RecoveryCode code)
{
    // Only a device without a mailbox of its own: one that never enrolled (its vault, if any, holds
    // only an identity that no issuer has seen) and whose vault opened.
    if (m_code || m_isBusy || m_vaultFailure || !m_directoryLock || m_recoveryRunning ||
        !recoveryWaitPassed())
        co_return false;
    setNotice(std::nullopt);
    // A vault of its own, made on the worker: its keyring connection then belongs to that thread.
    const PrivateVault::Options where{m_vault->directory(), {}, m_options.fileSystem};
    const bool replaceUnenrolled = m_state.has_value();
    std::function<PrivateState()> work = [where, path, code, replaceUnenrolled] {
        return PrivateVault(where).restore<PrivateState>(readMoveFile(path), code, replaceUnenrolled);
    };
    co_return co_await adoptFromWorker(std::move(work), "the mailbox was restored from a move file");
}
