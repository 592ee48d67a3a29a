// Sealing and opening envelopes. The order of the steps is part of the contract: it decides which
// error wins when an input has several faults, and it keeps oversized or foreign envelopes from
// costing more than a length check.
#include "crypto/PrivateCrypto.h"

#include "common/Failure.h"
#include "crypto/Hpke.h"
#include "crypto/Primitives.h"
#include "crypto/SignedPayload.h"

namespace PrivateCrypto {
namespace {

const hpke::Bytes info{reinterpret_cast<const unsigned char*>(hpkeInfo.data()), hpkeInfo.size()};

[[noreturn]] void fail(PrivateCryptoError error)
{
    throw Failure<PrivateCryptoError>{error};
}

} // namespace

QByteArray seal(const PrivatePayload& payload, const PrivateIdentity& sender, const QByteArray& recipientKey)
{
    // Only the holder of the sender's keys may speak for it; the route comes from the payload.
    if (payload.sender.route.isEmpty() || payload.sender != sender.peer(payload.sender.route))
        fail(PrivateCryptoError::invalidIdentity);
    // Anything but 32 bytes is the library's error.
    const ossl::Pkey recipient = x25519PublicKey(recipientKey);
    // The payload bytes are produced once, straight after the signature prefix, and signed
    // together with this recipient's key.
    QByteArray signedBytes = signatureInput(QByteArray(), recipientKey);
    const qsizetype prefixLength = signedBytes.size();
    payload.appendJson(signedBytes);
    const QByteArray signature = sender.sign(signedBytes);
    const QByteArray signedJson =
        signedPayloadJson(QByteArrayView(signedBytes).sliced(prefixLength), signature);
    signedBytes = QByteArray();
    // The size is checked before any encryption.
    if (qsizetype(headerLength) + signedJson.size() + minimumCiphertextLength > maxEnvelopeBytes)
        fail(PrivateCryptoError::messageTooLarge);
    // One HPKE context per envelope, one encryption per context; the header is the aad.
    auto setup = hpke::setupBaseS(recipient.get(), info);
    QByteArray envelope(headerLength + signedJson.size() + minimumCiphertextLength, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(envelope.data());
    bytes[0] = version;
    std::copy_n(setup.enc.constData(), encapsulatedKeyLength, envelope.data() + 1);
    const std::span<unsigned char> all(bytes, std::size_t(envelope.size()));
    setup.context.seal(all.first(headerLength), byteSpan(signedJson), all.subspan(headerLength));
    return envelope;
}

PrivatePayload open(const QByteArray& envelope, const PrivateIdentity& recipient)
{
    // Version and length before any decryption or parsing; length first, so that an empty envelope is never
    // indexed.
    if (envelope.size() < minimumEnvelopeBytes || envelope.size() > maxEnvelopeBytes ||
        quint8(envelope.at(0)) != version)
        fail(PrivateCryptoError::invalidEnvelope);
    // A changed header, key or ciphertext fails here as the library's authentication error.
    const auto bytes = byteSpan(envelope);
    const auto header = bytes.first(headerLength);
    auto context = hpke::setupBaseR(header.subspan(1), recipient.encryptionKey(), info);
    const QByteArray signedJson = context.open(header, bytes.subspan(headerLength));
    // JSON faults are the decoder's errors.
    const SignedPayload signedPayload = SignedPayload::fromJson(signedJson);
    PrivatePayload payload = PrivatePayload::fromJson(signedPayload.payload);
    // Verified over the bytes as received, under the key the payload itself names, bound to
    // our own key: a signed payload lifted from an envelope for someone else does not verify.
    const ossl::Pkey signingKey = ed25519PublicKey(payload.sender.signingKey);
    if (!ed25519Verify(signingKey.get(),
                       byteSpan(signatureInput(signedPayload.payload, recipient.encryptionPublicKey())),
                       byteSpan(signedPayload.signature)))
        fail(PrivateCryptoError::invalidSignature);
    // Only then the sender's route and encryption key.
    if (payload.sender.route.isEmpty())
        fail(PrivateCryptoError::invalidIdentity);
    // Every 32-byte string is an X25519 public key (RFC 7748 section 5), so importing it can fail on
    // its length alone; checking the length is the import without the allocation.
    if (payload.sender.encryptionKey.size() != 32)
        throw PlatformError(PlatformError::Domain::crypto, "sender encryption key is not 32 bytes");
    return payload;
}

} // namespace PrivateCrypto
