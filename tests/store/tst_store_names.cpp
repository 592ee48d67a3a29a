// The user's names for contacts, and outbox entries that cannot be delivered: naming and clearing,
// what a name may be, that it stays on this device, cancelling a sending, and which failures mark an
// entry undeliverable.
#include "StoreFixture.h"

#include "support/LogCapture.h"

#include "crypto/PrivatePayload.h"
#include "store/Names.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

using Refusal = std::optional<PrivateStoreError>; // nothing: stored
// The refusal expected for a name longer than 64 characters once trimmed.
const Refusal tooLong(PrivateStoreError::nameTooLong);
// The refusal expected for any control, line-separator or lone-surrogate character inside a name.
const Refusal notOneLine(PrivateStoreError::nameControlCharacter);

// Gives each test its own store, sidecar responder and record of what reached the friend.
struct Device
{
    test::StoreHarness harness;
    std::unique_ptr<PrivateStore> store;
    CancellationToken token; // cancelled: restored, no cycle; the tests offer the outbox themselves
    std::optional<QCoro::Task<void>> restored;
    QString deliverError;            // when set, every "deliver" fails with this word
    QList<QByteArray> envelopes;     // what reached the friend, as sealed
    QList<PrivatePayload> delivered; // the same, opened

    const PrivateState& document() const { return *Access::state(*store); }
    // Loads the vault afresh from disk, so a test sees what was written, not the store's memory.
    PrivateState onDisk() const { return *PrivateVault(harness.vaultDirectory()).load<PrivateState>(); }
    // Counts every recorded sidecar command with this op, whatever its answer.
    int count(const QString& op) const
    {
        return int(std::count_if(
            harness.sidecar.commands().begin(), harness.sidecar.commands().end(),
            [&](const QJsonObject& c) { return c.value(QStringLiteral("op")).toString() == op; }));
    }
    // Waits up to 15 s for the outbox job to end; returns at once when no job is running and false
    // on timeout.
    bool waitForJobEnd() const
    {
        return QTest::qWaitFor([this] { return !Access::isOutboxJobRunning(*store); }, 15000);
    }
};

// Builds an outgoing message that is not delivered yet; callers add a peer, a recipient code or
// neither, and the date sets its place among the entries.
PrivateMail waiting(const QString& subject, const std::optional<PrivatePeer>& peer, double date)
{
    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = subject;
    mail.date = date;
    mail.kind = PrivateMessageKind::message;
    mail.isOutgoing = true;
    mail.peer = peer;
    return mail;
}

} // namespace

// Covers contact names (storage, rules, privacy, lookup), cancelling waiting mail, and which
// delivery failures mark an entry undeliverable.
class TestStoreNames : public QObject
{
    Q_OBJECT

    test::TestIssuer m_issuer;
    PrivateState m_own = PrivateState::create();
    PrivateState m_friend = PrivateState::create();

    // A store restored from `state`; its puppet sidecar resolves the friend's code and hands what is
    // delivered to the friend, who signs the receipt.
    std::unique_ptr<Device> open(const PrivateState& state, bool connect = false)
    {
        auto device = std::make_unique<Device>();
        auto* raw = device.get();
        const PrivateState recipient = m_friend;
        // The profile a resolve of the friend's code answers with.
        const QJsonObject profile = m_issuer.profile(m_friend);
        device->harness.timings.retry = 0ms; // a failed entry is due again at once
        device->harness.sidecar.responder =
            [raw, recipient, profile](const QJsonObject& command) -> std::optional<QJsonObject> {
            const QString op = command.value(QStringLiteral("op")).toString();
            if (op == QStringLiteral("start"))
                return test::PuppetSidecar::success(command, true);
            if (op == QStringLiteral("resolve")) {
                // Only the friend's code resolves; any other code fails as offline.
                if (command.value(QStringLiteral("code")).toString() == *recipient.code)
                    return test::PuppetSidecar::success(command, profile);
                return test::PuppetSidecar::failure(command, QStringLiteral("offline"));
            }
            if (op != QStringLiteral("deliver") ||
                command.value(QStringLiteral("route")).toString() != recipient.route)
                return test::PuppetSidecar::failure(command, QStringLiteral("offline"));
            // Read at each command, so a test can switch the failure on or off between rounds.
            if (!raw->deliverError.isEmpty())
                return test::PuppetSidecar::failure(command, raw->deliverError);
            const QByteArray envelope = *base64URL(command.value(QStringLiteral("ciphertext")).toString());
            // Keeps the sealed bytes as well, so the tests can search them for a name.
            raw->envelopes.append(envelope);
            raw->delivered.append(PrivateCrypto::open(envelope, recipient.identity));
            return test::PuppetSidecar::success(
                command, base64URLString(PrivateCrypto::receipt(envelope, recipient.identity)));
        };
        device->harness.writeVault(state);
        device->store = device->harness.makeStore();
        device->token.cancel();
        device->restored.emplace(device->store->start(device->token));
        if (connect)
            test::waitTask(Access::connectIfNeeded(*device->store));
        return device;
    }

    // The same data directory opened again by a new store, as after a restart.
    static void restart(Device& device)
    {
        // The old store goes first, then a new one starts on the same directory with the
        // still-cancelled token, so it only restores.
        device.store.reset();
        device.store = device.harness.makeStore();
        device.restored.emplace(device.store->start(device.token));
    }

    // The own state with the friend as an unnamed, unverified contact and the friend's code pinned
    // to its peer; tests also compare with it to show nothing was left behind.
    PrivateState withFriend() const
    {
        PrivateState state = m_own;
        state.contacts = {PrivateContact{.peer = m_friend.selfPeer(), .isVerified = false}};
        state.knownCodes.insert(*m_friend.code, m_friend.selfPeer());
        return state;
    }

private Q_SLOTS:
    void init()
    {
        // Codes on a different prefix from the other test file's identities.
        m_own = m_issuer.enrolled(QStringLiteral("500000001"));
        m_friend = m_issuer.enrolled(QStringLiteral("500000002"));
    }

    // Names.

    void namingAndClearingAreKeptAcrossARestart()
    {
        auto device = open(withFriend());
        const PrivateContact contact = device->store->contacts().first();
        // Counts contact list changes made by the rename.
        QSignalSpy contactsChanged(device->store.get(), &PrivateStore::contactsChanged);

        // Surrounding white space is trimmed: "  Ayşe Yılmaz \t" is stored as "Ayşe Yılmaz".
        QVERIFY(test::waitTask(device->store->rename(contact, QStringLiteral("  Ayşe Yılmaz \t"))));
        QCOMPARE(device->store->contacts().first().name, std::optional(QStringLiteral("Ayşe Yılmaz")));
        QCOMPARE(contactsChanged.size(), 1);
        QVERIFY(!device->store->notice());
        restart(*device);
        // Contacts come back only once start has restored the vault.
        QVERIFY(QTest::qWaitFor([&] { return !device->store->contacts().isEmpty(); }, 10000));
        QCOMPARE(device->store->contacts().first().name, std::optional(QStringLiteral("Ayşe Yılmaz")));

        // The same name again writes nothing; an empty one (or only spaces) clears it.
        const PrivateContact named = device->store->contacts().first();
        // Naming with the current name still returns true.
        QVERIFY(test::waitTask(device->store->rename(named, QStringLiteral("Ayşe Yılmaz"))));
        // A name of spaces only trims to empty and clears the name.
        QVERIFY(test::waitTask(device->store->rename(named, QStringLiteral("   "))));
        QVERIFY(!device->store->contacts().first().name);
        restart(*device);
        QVERIFY(QTest::qWaitFor([&] { return !device->store->contacts().isEmpty(); }, 10000));
        QVERIFY(!device->store->contacts().first().name);
        // A cleared name leaves no trace: the stored document equals the one first written.
        QCOMPARE(device->onDisk(), withFriend()); // back to the document it was
    }

    void whatANameMayBe_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Refusal>("refusal");
        // 64 non-ASCII characters are allowed.
        QTest::newRow("64 characters") << QString(64, QChar(u'ş')) << Refusal();
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << tooLong;
        // 64 emoji take 128 UTF-16 units yet are allowed, so the limit counts code points.
        QTest::newRow("64 characters outside the BMP")
            << QString::fromUcs4(std::u32string(64, U'\U0001F600').c_str(), 64) << Refusal();
        // 69 characters with spaces, 64 after trimming: allowed.
        QTest::newRow("spaces around do not count")
            << QStringLiteral("   ") + QString(64, QLatin1Char('a')) + QStringLiteral("  ") << Refusal();
        // Markup is stored as plain text and not refused.
        QTest::newRow("markup is only text") << QStringLiteral("<b>Ali</b> & <img src=x>") << Refusal();
        QTest::newRow("a line break inside") << QStringLiteral("Ali\nVeli") << notOneLine;
        QTest::newRow("a tab inside") << QStringLiteral("Ali\tVeli") << notOneLine;
        // An ESC character inside the name is refused.
        QTest::newRow("an escape character") << QStringLiteral("Ali\x1b[31m") << notOneLine;
        // U+009B is a C1 control and is refused like C0 controls.
        QTest::newRow("a C1 control")
            << QStringLiteral("Ali") + QChar(0x9B) + QStringLiteral("Veli") << notOneLine;
        QTest::newRow("a line separator")
            << QStringLiteral("Ali") + QChar(0x2028) + QStringLiteral("Veli") << notOneLine;
        // An unpaired high surrogate is refused the same way.
        QTest::newRow("a lone surrogate") << QStringLiteral("Ali") + QChar(0xD800) << notOneLine;
    }

    void whatANameMayBe()
    {
        QFETCH(QString, typed);
        QFETCH(Refusal, refusal);
        auto device = open(withFriend());
        const PrivateContact contact = device->store->contacts().first();
        // True exactly when the row expects no refusal.
        const bool stored = test::waitTask(device->store->rename(contact, typed));
        QCOMPARE(stored, !refusal);
        QCOMPARE(test::noticeError<PrivateStoreError>(*device->store), refusal);
        // A stored name sets no notice; a refusal sets exactly the expected one.
        QCOMPARE(device->store->notice().has_value(), refusal.has_value());
        // On disk: the trimmed name when stored, and none at all when refused.
        QCOMPARE(device->onDisk().contacts.first().name,
                 !refusal ? std::optional(typed.trimmed()) : std::nullopt);
    }

    // The window may hold a copy from before a change; only the contact with the same route and keys
    // is named.
    void onlyTheListedContactIsNamed()
    {
        auto device = open(withFriend());
        PrivateContact other = device->store->contacts().first();
        // Same route, new keys: no listed contact matches this copy.
        other.peer = PrivateState::create().identity.peer(other.peer.route);
        // Refused without a notice, and nothing written.
        QVERIFY(!test::waitTask(device->store->rename(other, QStringLiteral("Başkası"))));
        QVERIFY(!device->store->notice());
        QCOMPARE(device->onDisk(), withFriend());
    }

    // A name is the user's note: it is in no envelope, payload, sidecar command or log line.
    void aNameNeverLeavesTheDevice()
    {
        const QString name = QStringLiteral("Gizli Ad Zeynep");
        // Captures log output for the whole test, from opening onward.
        test::LogCapture log;
        auto device = open(withFriend(), true);
        PrivateContact contact = device->store->contacts().first();
        QVERIFY(test::waitTask(device->store->rename(contact, name)));
        // Reads the contact again so the copy passed to send carries the name.
        contact = device->store->contacts().first();
        QVERIFY(
            test::waitTask(device->store->send(contact, QStringLiteral("Konu"), QStringLiteral("Metin"))));
        QVERIFY(device->waitForJobEnd());
        // A second mail, addressed by code this time, so both sending paths are covered.
        QVERIFY(
            test::waitTask(device->store->send(*m_friend.code, QStringLiteral("Konu 2"), QString(), false)));
        QVERIFY(device->waitForJobEnd());
        // One more round, then a wait for its job, before both deliveries are expected.
        Access::processOutbox(*device->store);
        QVERIFY(device->waitForJobEnd());
        QCOMPARE(device->delivered.size(), 2);

        const QByteArray utf8 = name.toUtf8();
        // The name's raw UTF-16 bytes, to catch it in either encoding inside an envelope.
        const QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
        for (const PrivatePayload& payload : std::as_const(device->delivered)) {
            QVERIFY(!payload.toJson().contains(utf8));
            // The sender is only this device's peer, with nothing about the friend's name.
            QCOMPARE(payload.sender, m_own.selfPeer());
        }
        for (const QByteArray& envelope : std::as_const(device->envelopes))
            QVERIFY(!envelope.contains(utf8) && !envelope.contains(utf16));
        for (const QJsonObject& command : device->harness.sidecar.commands())
            QVERIFY(!QJsonDocument(command).toJson().contains(utf8));
        // Prints the offending log line when one holds the name.
        for (const QString& entry : log.entries())
            QVERIFY2(!entry.contains(name), qPrintable(entry));
        // Only the vault holds it, and that is encrypted.
        QCOMPARE(device->onDisk().contacts.first().name, std::optional(name));
        // The raw vault file must not show the name, although loading it yields the name.
        QFile vault(QDir(device->harness.vaultDirectory()).filePath(PrivateVault::fileName()));
        QVERIFY(vault.open(QIODevice::ReadOnly));
        QVERIFY(!vault.readAll().contains(utf8));
    }

    void contactAndCodeOfAPeer()
    {
        const PrivatePeer friendPeer = m_friend.selfPeer();
        // Same keys under another route: the same person.
        const PrivatePeer moved = m_friend.identity.peer(PrivateState::create().route);
        const QList<PrivateContact> contacts = {
            PrivateContact{.peer = friendPeer, .name = QStringLiteral("Ayşe")}};
        // A contact is found by its keys, whatever the route, so the moved peer still finds the
        // name.
        QCOMPARE(contactName::contactOf(contacts, moved)->name, std::optional(QStringLiteral("Ayşe")));
        QVERIFY(!contactName::contactOf(contacts, m_own.selfPeer()));

        // Two codes point at the friend's peer and one at this device.
        QHash<QString, PrivatePeer> codes{{QStringLiteral("500000009"), friendPeer},
                                          {QStringLiteral("500000002"), friendPeer},
                                          {QStringLiteral("500000001"), m_own.selfPeer()}};
        // With both codes pinned to the same peer, the expected answer is "500000002".
        QCOMPARE(contactName::codeOf(codes, friendPeer), std::optional(QStringLiteral("500000002")));
        // A code belongs to the exact peer, route included, so the moved peer has none.
        QVERIFY(!contactName::codeOf(codes, moved)); // a code is pinned to the exact peer
    }

    // Cancelling.

    // A cancelled entry is gone for good: it no longer counts towards the limit, and it is not back
    // after a restart.
    void cancellingFreesARoomInTheOutbox()
    {
        PrivateState state = m_own;
        // Fills the outbox with 250 waiting entries; prepending puts the newest first.
        for (int i = 0; i < 250; ++i) {
            PrivateMail mail = waiting(QString::number(i), std::nullopt, 1000 + i);
            mail.recipientCode = QStringLiteral("500000003");
            state.sent.prepend(mail);
        }
        auto device = open(state);
        // A 251st mail is refused as outbox full.
        QVERIFY(!test::waitTask(
            device->store->send(*m_friend.code, QStringLiteral("Bir fazla"), QString(), false)));
        QCOMPARE(test::noticeError<PrivateStoreError>(*device->store),
                 std::optional(PrivateStoreError::outboxFull));

        // Picks one entry from the middle of the list.
        const QUuid cancelled = device->store->sent().at(7).id;
        QVERIFY(test::waitTask(device->store->cancel(cancelled)));
        // The cancelled entry is removed outright, not marked.
        QCOMPARE(device->store->sent().size(), 249);
        QVERIFY(std::none_of(device->store->sent().begin(), device->store->sent().end(),
                             [&](const PrivateMail& mail) { return mail.id == cancelled; }));
        // The freed room takes a new mail, bringing the count back to 250.
        QVERIFY(test::waitTask(
            device->store->send(*m_friend.code, QStringLiteral("Bir fazla"), QString(), false)));
        QCOMPARE(device->store->sent().size(), 250);

        restart(*device);
        // The restored outbox has 250 entries, and the cancelled one is not among them.
        QVERIFY(QTest::qWaitFor([&] { return device->store->sent().size() == 250; }, 10000));
        QVERIFY(std::none_of(device->store->sent().begin(), device->store->sent().end(),
                             [&](const PrivateMail& mail) { return mail.id == cancelled; }));
        // The newest mail is listed first.
        QCOMPARE(device->store->sent().first().subject, QStringLiteral("Bir fazla"));
    }

    void onlyWaitingMailTheUserSentIsCancelled_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("delivered mail") << 0;
        QTest::newRow("an answer to a friend request") << 1;
        QTest::newRow("received mail") << 2;
        QTest::newRow("no such mail") << 3;
    }

    void onlyWaitingMailTheUserSentIsCancelled()
    {
        QFETCH(int, which);
        PrivateState state = withFriend();
        PrivateMail delivered = waiting(QStringLiteral("Gitti"), m_friend.selfPeer(), 1000);
        delivered.isDelivered = true;
        PrivateMail answer = waiting(QString(), m_friend.selfPeer(), 1001);
        answer.kind = PrivateMessageKind::friendAccept;
        answer.requestID = QUuid::createUuid();
        PrivateMail received = waiting(QStringLiteral("Geldi"), m_friend.selfPeer(), 1002);
        received.isOutgoing = false;
        received.isDelivered = true;
        // Sent holds an answer and a delivered mail; the received mail is in the inbox.
        state.sent = {answer, delivered};
        state.inbox = {received};
        auto device = open(state);
        const QUuid id = which == 0   ? delivered.id
                         : which == 1 ? answer.id
                         : which == 2 ? received.id
                                      : QUuid::createUuid();
        // Each case is refused without a notice, and the vault is left as written.
        QVERIFY(!test::waitTask(device->store->cancel(id)));
        QVERIFY(!device->store->notice());
        QCOMPARE(device->onDisk(), state);
    }

    // Cancelled while its recipient is being looked up: the delivery ends without a word or a send.
    void cancelledDuringItsDelivery()
    {
        PrivateState state = m_own;
        PrivateMail mail = waiting(QStringLiteral("Geri al"), std::nullopt, 1000);
        // Addressed only by code, so delivery must first resolve it.
        mail.recipientCode = m_friend.code;
        state.sent = {mail};
        auto device = open(state, true);
        // Keeps the usual responder to answer the held command with later.
        auto answer = device->harness.sidecar.responder;
        QList<QJsonObject> held;
        // Holds each resolve unanswered, which leaves the delivery waiting on it.
        device->harness.sidecar.responder = [&](const QJsonObject& command) -> std::optional<QJsonObject> {
            if (command.value(QStringLiteral("op")).toString() == QStringLiteral("resolve")) {
                held.append(command);
                return std::nullopt;
            }
            return answer(command);
        };
        Access::processOutbox(*device->store);
        // Waits until the delivery is inside its lookup.
        QVERIFY(QTest::qWaitFor([&] { return !held.isEmpty(); }, 10000));
        // Cancelling succeeds while the lookup is still open.
        QVERIFY(test::waitTask(device->store->cancel(mail.id)));
        // Releases the held resolve with the usual answer, so the delivery carries on after the
        // cancel.
        device->harness.sidecar.write(*answer(held.first()));
        QVERIFY(device->waitForJobEnd());
        QVERIFY(!device->store->notice());
        // No deliver command was sent, and the entry is gone from disk.
        QCOMPARE(device->count(QStringLiteral("deliver")), 0);
        QVERIFY(device->onDisk().sent.isEmpty());
    }

    // Undeliverable entries.

    void failuresThatMarkAnEntryUndeliverable_data()
    {
        QTest::addColumn<int>("kind");        // 0: keys changed, 1: refused, 2: no recipient, 3: offline
        QTest::addColumn<int>("reason");      // an Undeliverable, or -1 for none
        QTest::addColumn<bool>("triedAgain"); // picked again by the next round without a refresh
        // The code is pinned to other keys than the ones the resolve returns.
        QTest::newRow("the code's keys changed") << 0 << int(Undeliverable::keysChanged) << false;
        // The friend's peer, with every delivery answered by "rejected".
        QTest::newRow("the recipient refused it") << 1 << int(Undeliverable::refused) << true;
        // Neither a peer nor a code.
        QTest::newRow("neither keys nor a code") << 2 << int(Undeliverable::noRecipient) << false;
        // A fresh peer on an unknown route, which the sidecar answers as offline; offline sets no
        // mark.
        QTest::newRow("the recipient is offline") << 3 << -1 << true;
    }

    void failuresThatMarkAnEntryUndeliverable()
    {
        QFETCH(int, kind);
        QFETCH(int, reason);
        QFETCH(bool, triedAgain);
        PrivateState state = m_own;
        PrivateMail mail = waiting(QStringLiteral("Konu"), std::nullopt, 1000);
        if (kind == 0) {
            // Pins the friend's code to a peer with fresh keys on the friend's route, while the
            // resolve returns the friend's real profile.
            state.knownCodes.insert(*m_friend.code, PrivateState::create().identity.peer(m_friend.route));
            mail.recipientCode = m_friend.code;
        } else if (kind == 1 || kind == 3) {
            // Kind 1 sends to the friend, who refuses; kind 3 sends to a stranger, who is offline.
            mail.peer = kind == 1 ? m_friend.selfPeer() : PrivateState::create().selfPeer();
        }
        state.sent = {mail};
        auto device = open(state, true);
        device->deliverError = kind == 1 ? QStringLiteral("rejected") : QString();
        QSignalSpy changed(device->store.get(), &PrivateStore::undeliverableChanged);

        Access::processOutbox(*device->store);
        QVERIFY(device->waitForJobEnd());
        // Offline is a passing failure: nothing is marked.
        if (reason < 0) {
            QVERIFY(device->store->undeliverable().isEmpty());
        } else {
            // The default of -1 makes a missing mark fail the comparison.
            QCOMPARE(device->store->undeliverable().value(mail.id, Undeliverable(-1)), Undeliverable(reason));
            QCOMPARE(changed.size(), 1);
        }
        QCOMPARE(device->onDisk().sent.size(), 1); // kept in the document until the user says otherwise

        // The retry time is zero here: the next round takes it again only when it may still arrive.
        // A round that takes an entry runs a job, and the job is what `isSyncing` shows.
        QSignalSpy syncing(device->store.get(), &PrivateStore::isSyncingChanged);
        Access::processOutbox(*device->store);
        QVERIFY(device->waitForJobEnd());
        // Keys changed and no recipient are not tried again; a refused entry and an offline one
        // are.
        QCOMPARE(syncing.size() == 2, triedAgain);

        // Asked by the user, every entry is tried once more, and what fails for good is marked again.
        syncing.clear();
        // Refresh offers every entry once more, including marked ones.
        device->store->refresh();
        QVERIFY(QTest::qWaitFor([&] { return syncing.size() == 2; }, 10000));
        // The permanent failures are marked again after the retry; offline stays unmarked.
        QCOMPARE(device->store->undeliverable().contains(mail.id), reason >= 0);
    }

    // Delivered after all (the recipient accepted it later): the mark goes.
    void aRefusedEntryDeliveredLaterLosesItsMark()
    {
        PrivateState state = m_own;
        const PrivateMail mail = waiting(QStringLiteral("Konu"), m_friend.selfPeer(), 1000);
        state.sent = {mail};
        auto device = open(state, true);
        // The first round is refused and marks the entry.
        device->deliverError = QStringLiteral("rejected");
        Access::processOutbox(*device->store);
        QVERIFY(device->waitForJobEnd());
        QVERIFY(device->store->undeliverable().contains(mail.id));
        // The next round is accepted by the friend.
        device->deliverError.clear();
        Access::processOutbox(*device->store);
        QVERIFY(device->waitForJobEnd());
        // The entry is delivered on disk and its mark has gone.
        QVERIFY(device->onDisk().sent.first().isDelivered);
        QVERIFY(device->store->undeliverable().isEmpty());
    }

    void cancellingAnUndeliverableEntryDropsItsMark()
    {
        PrivateState state = m_own;
        // Pins the friend's code to other keys, so delivery fails as keys changed.
        state.knownCodes.insert(*m_friend.code, PrivateState::create().identity.peer(m_friend.route));
        PrivateMail mail = waiting(QStringLiteral("Konu"), std::nullopt, 1000);
        mail.recipientCode = m_friend.code;
        state.sent = {mail};
        auto device = open(state, true);
        Access::processOutbox(*device->store);
        QVERIFY(device->waitForJobEnd());
        QVERIFY(device->store->undeliverable().contains(mail.id));
        // A marked entry can still be cancelled.
        QVERIFY(test::waitTask(device->store->cancel(mail.id)));
        QVERIFY(device->store->undeliverable().isEmpty());
        QVERIFY(device->store->sent().isEmpty());
        // Cancelling also leaves no retry counted for the removed entry.
        QCOMPARE(Access::retryCount(*device->store), 0);
    }
};

// Runs the tests on a core application with no GUI.
QTEST_GUILESS_MAIN(TestStoreNames)
#include "tst_store_names.moc"
