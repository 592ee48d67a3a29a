/*
 * Keeps a token's callbacks in a map keyed by increasing ids, so cancel runs them in registration
 * order. A Subscription removes its own entry by id through a weak pointer, so a subscription that
 * outlives its token does nothing.
 */
#include "common/Cancellation.h"

#include <vector>

CancellationToken::Subscription::Subscription(Subscription&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id)
{
    // Emptied so that the moved-from subscription's destructor does not remove the callback it
    // handed over.
    other.m_state.reset();
}

CancellationToken::Subscription& CancellationToken::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_state.reset();
    }
    return *this;
}

void CancellationToken::Subscription::reset()
{
    if (auto state = m_state.lock())
        state->callbacks.erase(m_id);
    m_state.reset();
}

void CancellationToken::cancel()
{
    if (d->cancelled)
        return;
    d->cancelled = true;
    // Callbacks may drop other subscriptions while we run them: take them out first.
    std::vector<std::function<void()>> callbacks;
    for (auto& [id, callback] : d->callbacks)
        callbacks.push_back(std::move(callback));
    d->callbacks.clear();
    for (auto& callback : callbacks)
        callback();
}

CancellationToken::Subscription CancellationToken::onCancel(std::function<void()> callback) const
{
    if (d->cancelled) {
        callback();
        return {};
    }
    // Ids start at 1 and are never reused.
    const auto id = ++d->nextId;
    d->callbacks.emplace(id, std::move(callback));
    return Subscription(d, id);
}
