// The commit queue on its own, with a write function that the test holds up and fails on purpose:
// order, group commit, a failing write in the middle of a batch, and waiters left when it goes away.
#include "common/Cancellation.h"
#include "common/Failure.h"
#include "store/CommitQueue.h"

#include "support/TaskWait.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A disk on the worker thread: records every document it writes, can be held before each write and
// made to fail the next one.
struct Disk
{
    QMutex mutex;
    QList<PrivateState> written; // in the order written
    QSemaphore gate{1000000};    // taken once per write; the test empties it to hold writes up
    std::atomic<int> failNext{0};
    std::atomic<int> writing{0};

    void write(const PrivateState& state)
    {
        ++writing;
        gate.acquire();
        --writing;
        if (failNext.exchange(0) > 0)
            throw std::runtime_error("disk full");
        QMutexLocker lock(&mutex);
        written.append(state);
    }

    void hold() { gate.acquire(gate.available()); }
    void release(int writes = 1000000) { gate.release(writes); }
    bool waitUntilWriting()
    {
        return QTest::qWaitFor([this] { return writing.load() > 0; }, 5000);
    }
    QList<PrivateState> documents()
    {
        QMutexLocker lock(&mutex);
        return written;
    }
};

PrivateState withSubject(PrivateState state, const QString& subject)
{
    PrivateMail mail;
    mail.id = QUuid::createUuid();
    mail.subject = subject;
    state.inbox.prepend(mail);
    return state;
}

QStringList subjects(const PrivateState& state)
{
    QStringList result;
    for (const PrivateMail& mail : state.inbox)
        result.prepend(mail.subject); // oldest first
    return result;
}

enum class Outcome { pending, done, failed, cancelled };

// Starts a commit and records how it ends, without waiting for it.
QCoro::Task<void> track(CommitQueue& queue, PrivateState state, Outcome& outcome)
{
    try {
        co_await queue.commit(std::move(state));
        outcome = Outcome::done;
    } catch (const Cancelled&) {
        outcome = Outcome::cancelled;
    } catch (...) {
        outcome = Outcome::failed;
    }
}

QCoro::Task<void> markWhenSettled(CommitQueue& queue, bool& settled)
{
    co_await queue.settled();
    settled = true;
}

} // namespace

class TestCommitQueue : public QObject
{
    Q_OBJECT

    std::unique_ptr<Disk> m_disk;
    std::unique_ptr<CommitQueue> m_queue;
    QList<PrivateState> m_published;

private Q_SLOTS:
    void init()
    {
        m_disk = std::make_unique<Disk>();
        m_published.clear();
        m_queue =
            std::make_unique<CommitQueue>([disk = m_disk.get()](const PrivateState& s) { disk->write(s); },
                                          [this](const PrivateState& s) { m_published.append(s); });
        m_queue->adopt(PrivateState::create());
    }

    void cleanup()
    {
        m_disk->release();
        m_queue.reset();
        m_disk.reset();
    }

    void commitsBecomeDurableInOrderAndArePublishedFirst()
    {
        PrivateState state = *m_queue->newest();
        for (const QString& subject : {u"bir"_s, u"iki"_s, u"üç"_s}) {
            state = withSubject(state, subject);
            test::waitTask(m_queue->commit(state));
            // Told to the caller only after the document is on the disk and published.
            QCOMPARE(subjects(m_disk->documents().last()), subjects(state));
            QCOMPARE(subjects(m_published.last()), subjects(state));
        }
        QCOMPARE(subjects(*m_queue->durable()), (QStringList{u"bir"_s, u"iki"_s, u"üç"_s}));
        QVERIFY(m_queue->isIdle());
    }

    // Changes made while a write runs are written together by the next one, and every waiter resumes
    // once that write is durable. Each change is built on the newest document, so none is lost.
    void changesDuringAWriteAreWrittenTogether()
    {
        m_disk->hold();
        Outcome first = Outcome::pending;
        auto a = track(*m_queue, withSubject(*m_queue->newest(), u"a"_s), first);
        QVERIFY(m_disk->waitUntilWriting());
        Outcome outcomes[5] = {};
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 5; ++i)
            tasks.push_back(
                track(*m_queue, withSubject(*m_queue->newest(), QString::number(i)), outcomes[i]));
        QCOMPARE(subjects(*m_queue->newest()), (QStringList{u"a"_s, u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
        QVERIFY(subjects(*m_queue->durable()).isEmpty()); // nothing shown before it is written
        QVERIFY(m_published.isEmpty());
        m_disk->release();
        QVERIFY(QTest::qWaitFor([&] { return m_queue->isIdle() && outcomes[4] != Outcome::pending; }, 5000));
        QCOMPARE(first, Outcome::done);
        for (const Outcome outcome : outcomes)
            QCOMPARE(outcome, Outcome::done);
        const auto documents = m_disk->documents();
        QCOMPARE(documents.size(), 2); // the first change alone, then the five together
        QCOMPARE(subjects(documents[1]), subjects(*m_queue->newest()));
        QCOMPARE(m_published.size(), 2);
    }

    // A failed write fails its own changes and every change queued behind it; the newest document
    // falls back to the durable one, and the next change is built on that.
    void aFailedWriteFailsItsBatchAndWhatFollows()
    {
        test::waitTask(m_queue->commit(withSubject(*m_queue->newest(), u"kept"_s)));
        m_disk->hold();
        m_disk->failNext = 1;
        Outcome failing = Outcome::pending;
        auto a = track(*m_queue, withSubject(*m_queue->newest(), u"lost-1"_s), failing);
        QVERIFY(m_disk->waitUntilWriting());
        Outcome behind = Outcome::pending;
        auto b = track(*m_queue, withSubject(*m_queue->newest(), u"lost-2"_s), behind);
        m_disk->release();
        QVERIFY(QTest::qWaitFor([&] { return behind != Outcome::pending; }, 5000));
        QCOMPARE(failing, Outcome::failed);
        QCOMPARE(behind, Outcome::failed);
        QCOMPARE(subjects(*m_queue->newest()), QStringList{u"kept"_s});
        QCOMPARE(subjects(*m_queue->durable()), QStringList{u"kept"_s});
        QCOMPARE(m_published.size(), 1);

        test::waitTask(m_queue->commit(withSubject(*m_queue->newest(), u"after"_s)));
        QCOMPARE(subjects(m_disk->documents().last()), (QStringList{u"kept"_s, u"after"_s}));
    }

    // `settled` waits for what is queued so far, and returns at once when nothing is.
    void settledWaitsForWhatIsQueued()
    {
        test::waitTask(m_queue->settled());
        m_disk->hold();
        Outcome outcome = Outcome::pending;
        auto a = track(*m_queue, withSubject(*m_queue->newest(), u"x"_s), outcome);
        QVERIFY(m_disk->waitUntilWriting());
        bool settled = false;
        auto waiter = markWhenSettled(*m_queue, settled);
        QTest::qWait(50);
        QVERIFY(!settled);
        m_disk->release();
        QVERIFY(QTest::qWaitFor([&] { return settled; }, 5000));
        QCOMPARE(outcome, Outcome::done);
    }

    // The queue going away with a write under way lets the write finish and fails the waiters left.
    void goingAwayFinishesTheWriteAndCancelsTheWaiters()
    {
        m_disk->hold();
        Outcome inFlight = Outcome::pending;
        Outcome queued = Outcome::pending;
        auto a = track(*m_queue, withSubject(*m_queue->newest(), u"under way"_s), inFlight);
        QVERIFY(m_disk->waitUntilWriting());
        auto b = track(*m_queue, withSubject(*m_queue->newest(), u"queued"_s), queued);
        std::thread releaser([disk = m_disk.get()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            disk->release();
        });
        m_queue.reset(); // waits for the write under way
        releaser.join();
        QCOMPARE(subjects(m_disk->documents().last()), QStringList{u"under way"_s});
        QVERIFY(QTest::qWaitFor([&] { return inFlight != Outcome::pending && queued != Outcome::pending; },
                                5000));
        QCOMPARE(inFlight, Outcome::cancelled);
        QCOMPARE(queued, Outcome::cancelled);
    }

    // Work run on the worker comes back on the main thread with its result or its failure.
    void workRunsOnTheWorker()
    {
        QThread* worker = nullptr;
        const int value = test::waitTask(m_queue->run<int>([&worker] {
            worker = QThread::currentThread();
            return 42;
        }));
        QCOMPARE(value, 42);
        QVERIFY(worker && worker != QThread::currentThread());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::waitTask(m_queue->run<int>(
                                                         []() -> int { throw std::runtime_error("no"); })));
    }
};

QTEST_GUILESS_MAIN(TestCommitQueue)
#include "tst_commit_queue.moc"
