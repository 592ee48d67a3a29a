// The route statement and the delivery receipt.
#include "crypto/PrivateCrypto.h"

#include "common/Failure.h"
#include "crypto/Primitives.h"

namespace {

// Catches more than "\n": CR, the vertical tab and form feed, NEL and the two Unicode separators
// are all read as line ends by some readers, so a part holding any of them could shift text across
// the separator.
bool isLineBreak(char16_t c)
{
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Refuses what would let one statement read as another: an empty part, or a line break that could
// move text across the "\n" separator.
bool statementPart(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (isLineBreak(c.unicode()))
            return false;
    }
    return true;
}

void appendLabel(QByteArray& bytes, std::string_view label)
{
    bytes.append(label.data(), qsizetype(label.size()));
}

} // namespace

namespace PrivateCrypto {

// Builds the label, then the route, "\n", then the attestation, all in UTF-8; for route "r" and
// attestation "a" that is the label followed by "r\na". The parts are never empty and hold no line
// break, so the single "\n" splits the data in only one way.
QByteArray routeData(const QString& route, const QString& attestation)
{
    if (!statementPart(route) || !statementPart(attestation))
        throw Failure<PrivateCryptoError>{PrivateCryptoError::invalidRoute};
    QByteArray data;
    appendLabel(data, routeLabel);
    data.append(route.toUtf8());
    data.append('\n');
    data.append(attestation.toUtf8());
    return data;
}

// Never throws: a key that is not 32 bytes, or a part that routeData refuses, gives false instead.
bool verifyRoute(const QByteArray& signature, const QString& route, const QString& attestation,
                 const QByteArray& signingKey)
{
    if (signingKey.size() != 32)
        return false;
    QByteArray data;
    try {
        data = routeData(route, attestation);
    } catch (const Failure<PrivateCryptoError>&) {
        return false;
    }
    return ed25519Verify(signingKey, data, signature);
}

// The receipt domain plus the 32-byte SHA-256 of the envelope, so the input has the same length
// for any envelope size and the reserve is exact.
QByteArray receiptInput(const QByteArray& envelope)
{
    QByteArray input;
    input.reserve(qsizetype(receiptDomain.size()) + 32);
    appendLabel(input, receiptDomain);
    input.append(sha256(envelope));
    return input;
}

// Signs the same input that verifyReceipt checks, so the two agree.
QByteArray receipt(const QByteArray& envelope, const PrivateIdentity& identity)
{
    return identity.sign(receiptInput(envelope));
}

bool verifyReceipt(const QByteArray& signature, const QByteArray& envelope, const QByteArray& signingKey)
{
    return ed25519Verify(signingKey, receiptInput(envelope), signature);
}

} // namespace PrivateCrypto
