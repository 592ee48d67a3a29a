/*
 * Converts peers to and from JSON with base64 keys, hashes them for Qt containers and derives a
 * human-checkable fingerprint. fromJson checks only member types and base64 validity; the
 * fingerprint covers the keys but not the route.
 */
#include "crypto/PrivatePeer.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/Labels.h"
#include "crypto/Primitives.h"

#include <string>

namespace {

[[noreturn]] void invalid(const char* what)
{
    throw PlatformError(PlatformError::Domain::json, std::string("peer: ") + what);
}

// Returns the decoded bytes at any length, including empty, leaving length checks to where keys
// are imported.
QByteArray requiredKey(const QJsonObject& object, QLatin1String name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        invalid("key member missing or not a string");
    auto bytes = base64Data(value.toString());
    if (!bytes)
        invalid("key member is not valid base64");
    return *bytes;
}

} // namespace

QJsonObject PrivatePeer::toJson() const
{
    return QJsonObject{
        {QLatin1String("route"), route},
        {QLatin1String("encryptionKey"), base64String(encryptionKey)},
        {QLatin1String("signingKey"), base64String(signingKey)},
    };
}

PrivatePeer PrivatePeer::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        invalid("not an object");
    const QJsonObject object = value.toObject();
    const QJsonValue route = object.value(QLatin1String("route"));
    if (!route.isString())
        invalid("route missing or not a string");
    // A braced initializer evaluates left to right, so a bad encryptionKey is reported before
    // signingKey is examined.
    return PrivatePeer{route.toString(), requiredKey(object, QLatin1String("encryptionKey")),
                       requiredKey(object, QLatin1String("signingKey"))};
}

// Hashes exactly the members that the defaulted operator== compares, so equal peers hash alike.
size_t qHash(const PrivatePeer& peer, size_t seed)
{
    return qHashMulti(seed, peer.route, peer.encryptionKey, peer.signingKey);
}

// The identity label is prepended to both keys; because the route is left out, the same keys on a
// new route keep their fingerprint.
QString fingerprint(const PrivatePeer& peer)
{
    QByteArray input;
    input.reserve(qsizetype(PrivateCrypto::identityLabel.size()) + peer.encryptionKey.size() +
                  peer.signingKey.size());
    input.append(PrivateCrypto::identityLabel.data(), qsizetype(PrivateCrypto::identityLabel.size()));
    input.append(peer.encryptionKey);
    input.append(peer.signingKey);
    // A SHA-256 digest is 32 bytes, so hex holds 64 upper-case digits, enough for eight groups of
    // eight.
    const QByteArray hex = sha256(input).toHex().toUpper();

    QString text;
    // Eight groups of 8 digits plus 7 spaces make 71 characters.
    text.reserve(71);
    for (int group = 0; group < 8; ++group) {
        if (group > 0)
            text += QLatin1Char(' ');
        text += QLatin1String(hex.constData() + group * 8, 8);
    }
    return text;
}
