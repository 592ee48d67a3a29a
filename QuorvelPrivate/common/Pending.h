#pragma once

// A one-shot result that a coroutine can wait for: the bridge between callbacks (a child's output,
// a timer, a network reply) and `co_await`. Settled once, by `resolve` or `fail`; later settlements
// are ignored, so a time-out and a late answer can race harmlessly.
//
// The waiting coroutine is resumed from the event loop, never from inside `resolve`/`fail`: code
// that settles a result (a reader in the middle of a buffer, say) is never re-entered by the
// coroutine it wakes. Main thread only; one waiter at a time.

#include "common/Cancellation.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>

#include <qcorotask.h>

// The value of a result that carries none.
struct Unit
{
};

template <typename T = Unit> class Pending
{
    struct State
    {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool settled = false;
    };

public:
    Pending() : d(std::make_shared<State>()) {}

    void resolve(T value)
    {
        if (d->settled)
            return;
        d->value.emplace(std::move(value));
        settle();
    }

    void fail(std::exception_ptr error)
    {
        if (d->settled)
            return;
        d->error = std::move(error);
        settle();
    }

    template <typename E> void fail(E error) { fail(std::make_exception_ptr(std::move(error))); }

    struct Awaiter
    {
        std::shared_ptr<State> d;
        bool await_ready() const noexcept { return d->settled; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { d->waiter = handle; }
        T await_resume()
        {
            if (d->error)
                std::rethrow_exception(d->error);
            return std::move(*d->value);
        }
    };

    Awaiter operator co_await() const { return Awaiter{d}; }

    // Waits for the result, or raises `Cancelled` as soon as `token` is cancelled.
    QCoro::Task<T> until(CancellationToken token) const
    {
        token.throwIfCancelled();
        Pending self = *this;
        auto subscription = token.onCancel([self]() mutable { self.fail(Cancelled{}); });
        co_return co_await self;
    }

private:
    void settle()
    {
        d->settled = true;
        if (!d->waiter)
            return;
        auto handle = std::exchange(d->waiter, {});
        // Keep the state alive until the waiter has taken its result.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle, keep = d]() { handle.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> d;
};
