/*
 * Builds deterministic storage fixtures: peers and mails derived from an integer through sha256,
 * so equal arguments always give equal records. grown() stacks mails onto an existing document.
 * full() fills every field with edge values: escapes, non-BMP text, extreme doubles and each
 * request status.
 */
#include "Samples.h"

#include "crypto/Primitives.h"

namespace samples {

PrivatePeer peer(int seed)
{
    // For example, seed 7 gives route "route-7", encryptionKey sha256("enc7") and signingKey
    // sha256("sig7").
    const QByteArray tag = QByteArray::number(seed);
    return PrivatePeer{
        .route = QStringLiteral("route-") + QString::number(seed),
        .encryptionKey = sha256("enc" + tag),
        .signingKey = sha256("sig" + tag),
    };
}

PrivateMail mail(int index)
{
    // The id comes from the first 16 bytes of sha256("mail<index>"), read in RFC 4122 byte order,
    // so mail(4) has the same id on every call.
    QByteArray raw = sha256("mail" + QByteArray::number(index)).left(16);
    const QUuid id = QUuid::fromRfc4122(raw);
    PrivateMail record{
        .id = id,
        .subject = QStringLiteral("Konu %1: şöyle böyle").arg(index),
        .body = QStringLiteral("Merhaba, ileti %1. Çalışıyor mu? \"tırnak\" ve \\ ters bölü\n").arg(index),
        .date = 789'000'000.0 + index + 0.123456789,
        .kind = PrivateMessageKind::message,
        .isOutgoing = false,
        .isDelivered = true,
    };
    // Odd indexes become outgoing, undelivered, pending friend requests; mail(3), for instance,
    // carries peer(3) and a request id derived from "request3".
    if (index % 2 == 1) {
        record.kind = PrivateMessageKind::friendRequest;
        record.isOutgoing = true;
        record.peer = peer(index);
        record.recipientCode = QStringLiteral("123456789");
        record.requestID = QUuid::fromRfc4122(sha256("request" + QByteArray::number(index)).left(16));
        record.requestStatus = PrivateRequestStatus::pending;
        record.isDelivered = false;
    }
    return record;
}

PrivateState grown(const PrivateState& base, int mails)
{
    PrivateState state = base;
    // Prepending puts the last mail first: mails = 3 gives mail(2), mail(1), mail(0) ahead of
    // base's inbox. Zero or a negative count returns an unchanged copy.
    for (int index = 0; index < mails; ++index)
        state.inbox.prepend(mail(index));
    return state;
}

PrivateState full()
{
    PrivateState state = PrivateState::create();
    state.code = QStringLiteral("123456789");
    state.activationEndpoint = QStringLiteral("https://issuer.example/activate?x=1&y=\"2\"");
    state.issuerKey = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    state.attestation = QString(86, QLatin1Char('B'));
    // The inbox holds only even, received mails, and `sent` below holds only odd ones with every
    // optional field.
    state.inbox = {mail(0), mail(2)};
    // Text that needs every kind of escape, characters beyond the BMP and the line separators.
    state.inbox.edit(0).body = QStringLiteral("tab\t nl\n cr\r bs\\ quote\" nul") + QChar(0) +
                               QStringLiteral(" bell\u0007 del\u007f ğüşıöç İ \u2028\u2029 😀 𝄞 /slash");
    state.inbox.edit(0).subject = QString();
    // This gives a negative date, and the sent dates below cover the smallest subnormal, the
    // largest finite double and an inexact sum.
    state.inbox.edit(1).date = -0.5;
    state.sent = {mail(1), mail(3), mail(5)};
    state.sent.edit(0).date = 5e-324; // the smallest subnormal
    state.sent.edit(1).date = 1.7976931348623157e308;
    state.sent.edit(2).date = 0.1 + 0.2; // not a short decimal
    state.sent.edit(2).requestStatus = PrivateRequestStatus::declined;
    // The three sent mails end up pending, accepted (also made a friendAccept) and declined.
    state.sent.edit(1).requestStatus = PrivateRequestStatus::accepted;
    state.sent.edit(1).kind = PrivateMessageKind::friendAccept;
    state.contacts = {PrivateContact{.peer = peer(7), .isVerified = true},
                      PrivateContact{.peer = peer(8), .isVerified = false}};
    state.knownCodes.insert(QStringLiteral("987654321"), peer(9));
    // This map key needs escaping: it has a quote and non-ASCII text.
    state.knownCodes.insert(QStringLiteral("anahtar \"ğ\""), peer(10));
    state.knownPeers.insert(peer(11).route, peer(11));
    // The keys are the ids of mail(4) and mail(6), which appear in neither the inbox nor `sent`.
    state.received.insert(mail(4).id, ReceivedRecord{.peer = peer(12), .contentHash = sha256("payload")});
    state.received.insert(mail(6).id, ReceivedRecord{.peer = peer(13), .contentHash = sha256("other")});
    return state;
}

} // namespace samples
