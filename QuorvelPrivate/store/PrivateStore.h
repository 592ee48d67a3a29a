#pragma once

// The application object: owns the state document, its vault, the peer supervisor and the outbox
// job, and publishes what the window shows. One instance for the life of the process, on the main
// thread. Every observable field has a change signal that fires only when the value changed.
//
// The window writes only the three input fields and otherwise calls the operations below; it keeps
// no mail data of its own.

#include "common/Cancellation.h"
#include "common/Timings.h"
#include "crypto/RecoveryCode.h"
#include "storage/PrivateState.h"
#include "store/StoreConfiguration.h"
#include "store/StoreError.h"
#include "store/VaultPreload.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include <optional>

#include <qcorotask.h>

class CommitQueue;
class DirectoryLock;
class FileSystem;
class PeerProcess;
class PrivateVault;
struct PeerSender;

// Why an outbox entry will not be delivered however often it is tried (store/Cancel.cpp).
enum class Undeliverable {
    keysChanged, // the recipient's code now resolves to keys other than the pinned ones
    refused,     // the recipient's device refused it (it may accept it later, so it is still tried)
    noRecipient, // no recipient to seal it for: no code and no keys, no issuer key, or this device
};

class PrivateStore : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString vaultDirectory;    // empty: the default application-support directory
        QString resourceDirectory; // where "peer/" and the configuration file are
        StoreConfiguration configuration;
        Timings timings;
        QList<QSslCertificate> authorities;     // trusted for enrolment besides the system's roots
        std::shared_ptr<FileSystem> fileSystem; // null: the real disk (tests hold writes up through it)
        VaultPreload preloaded; // the vault read early (VaultPreload.h); invalid: `start` reads it
        // Recovery (Recovery.cpp): the wait after the first failed code, doubled after each further one.
        std::chrono::milliseconds recoveryBackoff{2'000};
        ScryptCost recoveryCost{17, 8, 1}; // the work factor of new recovery files
    };

    explicit PrivateStore(Options options, QObject* parent = nullptr);
    ~PrivateStore() override;

    // Observable fields.
    const QString& activationInput() const { return m_activationInput; }
    void setActivationInput(const QString& value);
    const QString& activationEndpoint() const { return m_activationEndpoint; }
    void setActivationEndpoint(const QString& value);
    const QString& issuerKeyInput() const { return m_issuerKeyInput; }
    void setIssuerKeyInput(const QString& value);
    const std::optional<QString>& code() const { return m_code; }
    const std::optional<QString>& fingerprint() const { return m_fingerprint; }
    const QString& connectionStatus() const { return m_connectionStatus; }
    const MailList& inbox() const { return m_inbox; }
    const MailList& sent() const { return m_sent; }
    const QList<PrivateContact>& contacts() const { return m_contacts; }
    // Received messages (kind `message`) of the inbox that are still unread.
    qsizetype unreadCount() const { return m_unreadCount; }
    bool isBusy() const { return m_isBusy; }
    // True while a vault read started early is still being taken in: the window shows an empty
    // mailbox meanwhile rather than the enrolment screen.
    bool isRestoring() const { return m_isRestoring; }
    bool isSyncing() const { return m_isSyncing; }
    const std::optional<QString>& notice() const { return m_notice; }
    // The failure that `notice` describes: a `Failure<PrivateStoreError>` for the store's own
    // refusals, the failure of the subsystem below for the rest (see common/Failure.h). Null when
    // there is no notice or it reports something done.
    const std::exception_ptr& noticeFailure() const { return m_noticeFailure; }

    // True when the built-in endpoint or issuer key is missing: the enrolment screen asks for both.
    bool needsActivationEndpoint() const;

    // Operations of the window.
    QCoro::Task<void> start(CancellationToken token);
    void refresh();
    void dismissNotice();
    void activate();
    QCoro::Task<bool> send(const QString& code, const QString& subject, const QString& body,
                           bool friendRequest);
    QCoro::Task<bool> send(const PrivateContact& to, const QString& subject, const QString& body);
    void accept(const PrivateMail& mail);
    void decline(const PrivateMail& mail);
    // True once the contact is durably marked verified; false with `notice` set otherwise.
    QCoro::Task<bool> verify(PrivateContact contact, QString fingerprint);
    // Gives the contact with the same route and keys as `contact` the user's name `name`, trimmed;
    // an empty name clears it. True once that is durable; false with `notice` set for a name that
    // cannot be one (store/Names.h) or a failed write; false without a word when there is no such
    // contact. The name never leaves this device.
    QCoro::Task<bool> rename(PrivateContact contact, QString name);
    // Removes the undelivered sent entry `id` (a message or a friend request) from the outbox, so
    // that it is never sent and no longer counts towards the limit. True once that is durable; false
    // with `notice` set when the write failed; false without a word when there is no such entry.
    QCoro::Task<bool> cancel(QUuid id);
    // Outbox entries known in this run to be undeliverable, by identifier. Kept in memory only: after
    // a start the first attempt finds out again. Only `refresh` tries the ones other than `refused`.
    const QHash<QUuid, Undeliverable>& undeliverable() const { return m_undeliverable; }
    // The peers learned by mail code (`knownCodes` of the document); empty before a document.
    const QHash<QString, PrivatePeer>& knownCodes() const;
    // Marks the inbox entry `id` read or unread through the commit queue; true once that is durable
    // (or nothing needed to change), false with `notice` set when the write failed or there is no
    // such entry.
    QCoro::Task<bool> setRead(QUuid id, bool read);
    // The mail code a reply to `mail` goes to: the code its sending connection proved, or for mail
    // filed before that was kept, the code known for its sender's keys. Absent when unknown.
    std::optional<QString> replyCode(const PrivateMail& mail) const;

    // Recovery, moving and the recovery code (Recovery.cpp). Each returns true on success and
    // otherwise sets `notice` to what went wrong; none of them logs the code.
    //
    // True when the vault exists but did not open with the key item (missing, or not the vault's key)
    // and a recovery file lies beside it: the window then asks for the recovery code.
    bool isRecoveryOffered() const { return m_isRecoveryOffered; }
    // Makes the recovery file for `code` (the code the user has just typed back), replacing any
    // earlier one, whose code stops working. Needs an enrolled device.
    QCoro::Task<bool> saveRecoveryCode(RecoveryCode code);
    // With the recovery offered: unwraps the key with `code`, checks that it opens the vault, stores it
    // in the keyring and opens the mailbox as `start` would have. A wrong code changes nothing, and
    // the next try is refused until a delay has passed that doubles with each failure.
    QCoro::Task<bool> recover(RecoveryCode code);
    // Writes the move file (the vault and the recovery file, both encrypted) to `path`, owner-only.
    QCoro::Task<bool> writeMoveFile(QString path);
    // On a device without a vault: installs the vault of the move file at `path` with `code` and
    // starts as the device that made it. Failed attempts are delayed like `recover`.
    QCoro::Task<bool> restoreMoveFile(QString path, RecoveryCode code);

    // The user-facing text of any failure.
    static QString description(const std::exception_ptr& error);

    // Inbox entries that one sender who is not a correspondent (no contact with its keys, never
    // written to) may have before more of its mail is refused without a write.
    static constexpr qsizetype unknownSenderLimit = 20;

    // Shared checks.
    static bool isMailCode(const QString& text);
    static bool isValidText(const QString& text, int byteLimit);
    static void addContact(const PrivatePeer& peer, PrivateState& state);
    // Where `contact` stands in `contacts`: the entry with the same route and keys; -1 when none.
    static qsizetype contactIndex(const QList<PrivateContact>& contacts, const PrivateContact& contact);

Q_SIGNALS:
    void activationInputChanged();
    void activationEndpointChanged();
    void issuerKeyInputChanged();
    void codeChanged();
    void fingerprintChanged();
    void connectionStatusChanged();
    void inboxChanged();
    void sentChanged();
    void contactsChanged();
    void isBusyChanged();
    void isRestoringChanged();
    void isSyncingChanged();
    void noticeChanged();
    void recoveryOfferedChanged();
    void undeliverableChanged();
    void unreadCountChanged();
    // A received message or friend request, once it is durably filed (and published).
    void mailReceived(const PrivateMail& mail);

private:
    friend class PrivateStoreTestAccess;

    // Commit path. Changes are built on `newest()` and handed to `commit` without a wait in between;
    // `m_state` and the observable fields follow only what is durable (CommitQueue.h).
    void publish(const PrivateState& state);
    const std::optional<PrivateState>& newest() const;
    QCoro::Task<void> commit(PrivateState state);
    // `commit`, with a failed write's message as the notice. False when the write failed or the store
    // went away meanwhile; the caller then returns without touching the store.
    QCoro::Task<bool> commitShowingFailure(PrivateState state);

    // Start-up: takes the data directory and reads the vault in it (or takes the read started early).
    QCoro::Task<void> restore();
    QCoro::Task<std::optional<PrivateState>> readVault();

    // Enrolment.
    QCoro::Task<void> enrol(QUrl endpoint, QString endpointText, QString issuerKey, QString enrolmentCode);

    // Peer connection.
    QCoro::Task<void> connectIfNeeded();
    QCoro::Task<std::optional<QByteArray>> receive(QByteArray envelope, PeerSender sender);
    struct Filing;
    std::optional<Filing> file(const QByteArray& envelope, const PeerSender& sender);

    // Sending and the outbox.
    QCoro::Task<bool> queue(std::optional<PrivatePeer> peer, std::optional<QString> code, QString subject,
                            QString body, PrivateMessageKind kind);
    void processOutbox();
    QCoro::Task<void> runOutboxJob(QList<QUuid> ids);
    QCoro::Task<void> dispatch(QUuid id);
    // The entry's recipient: its pinned peer, or the peer its code resolves to, pinned durably before
    // anything is sent. Nothing when the store went away or the entry was cancelled meanwhile.
    QCoro::Task<std::optional<PrivatePeer>> recipientOf(PrivateMail entry,
                                                        std::shared_ptr<PeerProcess> network);
    QCoro::Task<void> markDelivered(QUuid id);

    // Friend requests.
    QCoro::Task<void> answer(PrivateMail mail, bool accept);

    // The cycle.
    QCoro::Task<void> connectAndOffer();

    // Recovery (Recovery.cpp).
    void offerRecovery(const std::exception_ptr& failure);
    bool recoveryWaitPassed();
    void recoveryFailed();
    void adoptRecovered(const PrivateState& document);
    // Runs `work`, which writes `what` (named in the log line of a failure), on the worker after any
    // write under way; true once it is done, false with its failure shown (or when the store went
    // away meanwhile).
    QCoro::Task<bool> runShowingFailure(std::function<void()> work, const char* what);
    // Runs a recovery or a restore on the worker; a document it gives is adopted, a failure shown.
    QCoro::Task<bool> adoptFromWorker(std::function<PrivateState()> work, const char* done);

    void setCode(const std::optional<QString>& value);
    void setFingerprint(const std::optional<QString>& value);
    void setConnectionStatus(const QString& value);
    void setBusy(bool value);
    void setSyncing(bool value);
    // A notice that reports, or clears, without a failure behind it.
    void setNotice(const std::optional<QString>& value);
    // The notice of a refusal of the store, or of any failure (`description`).
    void refuse(PrivateStoreError error);
    void showFailure(const std::exception_ptr& failure);
    void setUndeliverable(const QUuid& id, std::optional<Undeliverable> value);
    // Whether `processOutbox` may pick the undeliverable entry `id` now.
    bool mayRetryUndeliverable(const QUuid& id) const;

    Options m_options;
    std::shared_ptr<PrivateVault> m_vault; // shared with the commit worker
    std::unique_ptr<CommitQueue> m_commits;
    std::unique_ptr<DirectoryLock> m_directoryLock;
    QString m_embeddedEndpoint;
    QString m_embeddedIssuer;
    std::optional<PrivateState> m_state;
    bool m_vaultFailure = false;
    bool m_restored = false;
    std::shared_ptr<PeerProcess> m_network;
    bool m_connecting = false;
    bool m_outboxJob = false;
    QHash<QUuid, std::chrono::steady_clock::time_point> m_retries;
    QHash<QUuid, Undeliverable> m_undeliverable;
    QSet<QUuid> m_undeliverableDue; // undeliverable entries that `refresh` made due once more

    QString m_activationInput;
    QString m_activationEndpoint;
    QString m_issuerKeyInput;
    std::optional<QString> m_code;
    std::optional<QString> m_fingerprint;
    QString m_connectionStatus;
    MailList m_inbox;
    MailList m_sent;
    QList<PrivateContact> m_contacts;
    qsizetype m_unreadCount = 0;
    bool m_isBusy = false;
    bool m_isRestoring = false;
    bool m_isSyncing = false;
    std::optional<QString> m_notice;
    std::exception_ptr m_noticeFailure;
    bool m_isRecoveryOffered = false;
    bool m_recoveryRunning = false;
    int m_recoveryFailures = 0;
    std::chrono::steady_clock::time_point m_recoveryNotBefore;
};
