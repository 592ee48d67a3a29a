#pragma once

// Cooperative cancellation. QCoro tasks cannot be cancelled from outside, so a task that may be
// cancelled takes a `CancellationToken`, checks it after its waits, and waits only through
// awaitables that a cancellation interrupts (`Pending::until`, `sleepFor`). An interrupted wait
// raises `Cancelled`, which callers can tell apart from every other failure: it is neither a
// `QuorvelFailure` nor a `PlatformError`.
//
// Tokens are cheap shared handles; copies observe the same state. Main thread only.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>

class Cancelled final : public std::exception
{
public:
    const char* what() const noexcept override { return "cancelled"; }
};

class CancellationToken
{
    struct State
    {
        bool cancelled = false;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::function<void()>> callbacks;
    };

public:
    // Unregisters its callback when it goes away.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }
        void reset();

    private:
        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    CancellationToken() : d(std::make_shared<State>()) {}

    // Cancels once; later calls do nothing. Callbacks run synchronously, in registration order.
    void cancel();
    bool isCancelled() const { return d->cancelled; }
    void throwIfCancelled() const
    {
        if (d->cancelled)
            throw Cancelled{};
    }

    // Runs `callback` when the token is cancelled (at once if it already is) unless the returned
    // subscription has gone away first.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<State> d;
};
