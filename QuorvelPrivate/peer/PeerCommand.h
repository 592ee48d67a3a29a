#pragma once

// Every message the application writes to the sidecar: one compact JSON object per line. `id` and
// `op` are always written; every other member only when it has a value (never as null). The four
// operations and the members each carries are built by the named constructors below.

#include "crypto/PrivatePeer.h"
#include "peer/PeerWireProfile.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

struct PeerCommand
{
    QUuid id;
    QString op;
    std::optional<QString> code;
    std::optional<PeerWireProfile> profile;
    std::optional<QString> issuerKey;
    std::optional<QString> route;
    std::optional<QString> signingKey;
    std::optional<QString> ciphertext;
    std::optional<QString> packetID;
    std::optional<bool> accepted;
    std::optional<QString> receipt;
    std::optional<QString> proofID;
    std::optional<QString> signature;

    // A fresh random id for every message.
    static QUuid newID() { return QUuid::createUuid(); }

    // "start": this device's own code and profile, and the issuer key in use.
    static PeerCommand start(const QString& code, const PeerWireProfile& profile, const QString& issuerKey);
    // "resolve": the mail code to look up (the issuer key stays here: the application checks).
    static PeerCommand resolve(const QString& code);
    // "deliver": a sealed envelope for the device at `recipient`'s route that proves it holds
    // `recipient`'s signing key; the key and the envelope travel as unpadded base64url.
    static PeerCommand deliver(const PrivatePeer& recipient, const QByteArray& envelope);
    // "ack": the answer to a packet; the receipt only when it was accepted.
    static PeerCommand ack(const QString& packetID, const std::optional<QByteArray>& receipt);

    // "proof": this device's connection proof, answering the sidecar's "prove" event.
    static PeerCommand proof(const QString& proofID, const QByteArray& signature);

    // Compact UTF-8 JSON without the line feed; the id as upper-case 8-4-4-4-12 text.
    QByteArray encode() const;
};

// How an id is written on the wire.
QString uuidText(const QUuid& id);
