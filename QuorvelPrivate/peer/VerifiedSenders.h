#pragma once

// The packet senders that passed `verifiedSender` lately, by the very texts that passed. Every packet
// on a connection names the same sender with the same texts, and checking them again costs three
// signature verifications per packet, the largest part of what the supervisor adds to a delivery.
// Only texts identical in every member, under the same issuer key, are taken from memory: any other
// sender is checked in full. Failures are never remembered. At most `capacity` senders are kept;
// the memory starts over when it is full.

#include "peer/PeerSender.h"

#include <QHash>

class VerifiedSenders
{
public:
    explicit VerifiedSenders(qsizetype capacity = 64) : m_capacity(capacity) {}

    // `verifiedSender(sender, issuerKey)`, or what it gave for the same texts before.
    PeerSender check(const PeerWireSender& sender, const QString& issuerKey);
    qsizetype size() const { return m_passed.size(); }

    struct Key
    {
        PeerWireSender sender;
        QString issuerKey;
        friend bool operator==(const Key&, const Key&) = default;
    };

private:
    qsizetype m_capacity;
    QHash<Key, PeerSender> m_passed;
};

size_t qHash(const VerifiedSenders::Key& key, size_t seed = 0);
