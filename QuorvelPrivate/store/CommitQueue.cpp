#include "store/CommitQueue.h"

#include "common/Cancellation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

CommitQueue::CommitQueue(Write write, Written written, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_written(std::move(written)), m_thread(new QThread),
      m_worker(new QObject)
{
    m_thread->setObjectName(QStringLiteral("quorvel-commit"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

CommitQueue::~CommitQueue()
{
    // The write under way finishes: its change was promised to no one yet, but it may already be on
    // the disk, and a half-written file is what the durable write exists to prevent.
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
    for (auto& waiter : m_inFlight)
        waiter.fail(Cancelled{});
    for (auto& waiter : m_queued)
        waiter.fail(Cancelled{});
}

void CommitQueue::adopt(const PrivateState& document)
{
    m_durable = document;
    m_newest = document;
}

QCoro::Task<void> CommitQueue::commit(PrivateState document)
{
    m_newest = std::move(document);
    return commitEdited();
}

QCoro::Task<void> CommitQueue::commitEdited()
{
    Pending<> done;
    m_queued.append(done);
    if (!m_writing)
        startWrite();
    co_await done;
}

QCoro::Task<void> CommitQueue::settled()
{
    if (isIdle())
        co_return;
    Pending<> done;
    // Behind the last change queued: with nothing queued, that is the write under way.
    (m_queued.isEmpty() ? m_inFlight : m_queued).append(done);
    co_await done;
}

void CommitQueue::startWrite()
{
    m_writing = true;
    m_inFlight = std::exchange(m_queued, {});
    const PrivateState snapshot = *m_newest; // shares its data; neither side changes it
    QPointer<CommitQueue> self(this);
    post([self, write = m_write, snapshot]() {
        std::exception_ptr error;
        try {
            write(snapshot);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, snapshot, error]() {
                if (self)
                    self->finishWrite(snapshot, error);
            },
            Qt::QueuedConnection);
    });
}

void CommitQueue::finishWrite(const PrivateState& snapshot, std::exception_ptr error)
{
    m_writing = false;
    auto waiters = std::exchange(m_inFlight, {});
    if (error) {
        // Everything queued behind the failed write was built on it: none of it may be written.
        waiters.append(std::exchange(m_queued, {}));
        m_newest = m_durable;
        for (auto& waiter : waiters)
            waiter.fail(error);
        return;
    }
    m_durable = snapshot;
    if (m_written)
        m_written(snapshot);
    for (auto& waiter : waiters)
        waiter.resolve({});
    if (!m_queued.isEmpty())
        startWrite();
}

void CommitQueue::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}
