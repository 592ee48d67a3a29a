// Outbox entries that will not be delivered: which they are, and removing one at the user's word.
#include "store/PrivateStore.h"

QCoro::Task<bool> PrivateStore::cancel(QUuid id)
{
    if (!newest())
        co_return false;
    PrivateState document = *newest();
    // Only what the user queued and what has not arrived; answers to friend requests are the store's.
    const auto entry = std::find_if(document.sent.begin(), document.sent.end(), [&](const PrivateMail& mail) {
        return mail.id == id && !mail.isDelivered &&
               (mail.kind == PrivateMessageKind::message || mail.kind == PrivateMessageKind::friendRequest);
    });
    if (entry == document.sent.end())
        co_return false;
    document.sent.erase(entry);
    if (!co_await commitShowingFailure(std::move(document)))
        co_return false;
    // A delivery under way finds the entry gone and ends without a word (Outbox.cpp).
    m_retries.remove(id);
    m_undeliverableDue.remove(id);
    setUndeliverable(id, std::nullopt);
    co_return true;
}

void PrivateStore::setUndeliverable(const QUuid& id, std::optional<Undeliverable> value)
{
    const auto current = m_undeliverable.constFind(id);
    if (value ? (current != m_undeliverable.constEnd() && *current == *value)
              : current == m_undeliverable.constEnd())
        return;
    if (value)
        m_undeliverable.insert(id, *value);
    else
        m_undeliverable.remove(id);
    Q_EMIT undeliverableChanged();
}

bool PrivateStore::mayRetryUndeliverable(const QUuid& id) const
{
    const auto reason = m_undeliverable.constFind(id);
    // A refusal is the recipient's word for now, not for ever: such an entry keeps its usual turns.
    return reason == m_undeliverable.constEnd() || *reason == Undeliverable::refused ||
           m_undeliverableDue.contains(id);
}
