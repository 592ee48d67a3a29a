#pragma once

// The store's one road to the disk: an ordered queue of whole-document commits, written by one worker
// thread, with group commit.
//
// An operation builds its changed document on `newest()` (the last durable document with every change
// queued since) and hands it to `commit`, without waiting in between, so no change is ever built on a
// document that misses an earlier one. `commit` resolves once a write that holds the change is durable.
// While one write runs, the changes that arrive are written together by the next one: a burst costs a
// few writes, not one per change. Writes happen in the order the changes were made.
//
// A failed write fails its own changes and every change queued after it, with the write's error;
// `newest()` falls back to the last durable document, so nothing that failed is built on. `durable()`
// and the `written` callback only ever see what is on the disk.
//
// Main thread, except the `write` function, which runs on the worker with an immutable snapshot. The
// callers resume on the main thread, after `written` has published the document. Destroying the queue
// lets the write under way finish (what was promised durable stays so) and fails the waiters left with
// Cancelled.

#include "common/Pending.h"
#include "storage/PrivateState.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <qcorotask.h>

class QThread;

class CommitQueue final : public QObject
{
    Q_OBJECT

public:
    // Writes one document durably, or throws; runs on the worker thread.
    using Write = std::function<void(const PrivateState&)>;
    // Told of every document once it is durable, in order, before its waiters resume.
    using Written = std::function<void(const PrivateState&)>;

    CommitQueue(Write write, Written written, QObject* parent = nullptr);
    ~CommitQueue() override;

    // What is on the disk as far as this process knows; nothing before the first load or commit.
    const std::optional<PrivateState>& durable() const { return m_durable; }
    // The document that the next change must be built on.
    const std::optional<PrivateState>& newest() const { return m_newest; }
    bool isIdle() const { return !m_writing && m_queued.isEmpty(); }

    // Takes a document read from the disk as the durable one (start-up); nothing is written.
    void adopt(const PrivateState& document);

    // Queues `document` as the newest and waits until it is durable, or fails with the write's error
    // (or the error of an earlier write it was queued behind).
    QCoro::Task<void> commit(PrivateState document);

    // The same for a change made in place on `edit()`, which must come right before, with no wait in
    // between. In a burst this spares a copy of the document per change: only the first change after a
    // write has started copies what the write still shares.
    PrivateState& edit() { return *m_newest; }
    QCoro::Task<void> commitEdited();

    // Waits until every change queued so far is durable; at once when nothing is queued. Fails like
    // `commit` when one of those writes fails.
    QCoro::Task<void> settled();

    // Runs `work` on the worker thread, after any write under way, and resumes on the main thread with
    // its result (start-up reads the vault this way, off the main thread).
    template <typename T> QCoro::Task<T> run(std::function<T()> work);

private:
    void startWrite();
    void finishWrite(const PrivateState& snapshot, std::exception_ptr error);
    void post(std::function<void()> job);

    Write m_write;
    Written m_written;
    QThread* m_thread;
    QObject* m_worker; // lives on m_thread
    std::optional<PrivateState> m_durable;
    std::optional<PrivateState> m_newest;
    bool m_writing = false;
    QList<Pending<>> m_inFlight; // waiters of the write under way
    QList<Pending<>> m_queued;   // waiters of the next write
};

template <typename T> QCoro::Task<T> CommitQueue::run(std::function<T()> work)
{
    Pending<std::shared_ptr<T>> result;
    post([work = std::move(work), result]() mutable {
        std::shared_ptr<T> value;
        std::exception_ptr error;
        try {
            value = std::make_shared<T>(work());
        } catch (...) {
            error = std::current_exception();
        }
        // Pending settles on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [result, value, error]() mutable {
                if (error)
                    result.fail(error);
                else
                    result.resolve(value);
            },
            Qt::QueuedConnection);
    });
    std::shared_ptr<T> value = co_await result;
    co_return std::move(*value);
}
