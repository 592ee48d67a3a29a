#pragma once

// Documents for the storage tests: deterministic mail records and a document that uses every field.

#include "storage/PrivateState.h"
#include "storage/VaultKeyStore.h"

namespace samples {

// A credential store that holds one given key.
class FixedKeyStore final : public VaultKeyStore
{
public:
    explicit FixedKeyStore(QByteArray key) : m_key(std::move(key)) {}
    std::optional<QByteArray> find(const QString&, const QString&) override { return m_key; }
    AddResult add(const QString&, const QString&, const QByteArray&) override { return AddResult::duplicate; }

private:
    QByteArray m_key;
};

// A peer with the given route and keys derived from `seed` (not valid curve points; never used as keys).
PrivatePeer peer(int seed);

// Mail number `index`, the same every time; odd ones are outgoing friend requests with every
// optional field, even ones received messages without any.
PrivateMail mail(int index);

// A document with `mails` inbox entries added to `base` (mail(0) ... mail(mails - 1), newest first).
PrivateState grown(const PrivateState& base, int mails);

// A document with every optional field present and text that needs escaping.
PrivateState full();

} // namespace samples
