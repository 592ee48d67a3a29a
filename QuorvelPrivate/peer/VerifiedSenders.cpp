/*
 * Remembers successful sender checks in a hash keyed by every text of the sender together with the
 * issuer key. The hash mixes all of those texts, and equality compares all of them.
 */
#include "peer/VerifiedSenders.h"

PeerSender VerifiedSenders::check(const PeerWireSender& sender, const QString& issuerKey)
{
    Key key{sender, issuerKey};
    if (const auto passed = m_passed.constFind(key); passed != m_passed.constEnd())
        return *passed;
    PeerSender verified = verifiedSender(sender, issuerKey); // throws for a sender that fails
    // When the memory is full, all of it is dropped rather than one entry. For example, with
    // capacity 64 the 65th new sender empties it and becomes its only entry.
    if (m_passed.size() >= m_capacity)
        m_passed.clear();
    m_passed.insert(std::move(key), verified);
    return verified;
}

size_t qHash(const VerifiedSenders::Key& key, size_t seed)
{
    const PeerWireProfile& profile = key.sender.profile;
    return qHashMulti(seed, key.issuerKey, key.sender.code, key.sender.channel, key.sender.proof,
                      profile.route, profile.encryptionKey, profile.signingKey, profile.attestation,
                      profile.routeSignature);
}
