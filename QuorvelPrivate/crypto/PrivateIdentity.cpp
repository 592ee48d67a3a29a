/*
 * Holds a device's X25519 and Ed25519 private keys as shared OpenSSL objects. create generates
 * both keys, and fromJson imports both from base64 text; each then goes through the private
 * constructor. toJson exports them as the same text. Signing, public-key export and equality all
 * read the two keys.
 */
#include "crypto/PrivateIdentity.h"

#include "common/Failure.h"
#include "crypto/Base64Url.h"
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"

#include <string>

namespace {

// Moves the single-owner key into a shared_ptr with the OpenSSL free function as its deleter, so
// copies of an identity share one key object.
std::shared_ptr<EVP_PKEY> shared(ossl::Pkey key)
{
    return std::shared_ptr<EVP_PKEY>(key.release(), ossl::PkeyFree());
}

// Every decoding fault in this file becomes a json-domain PlatformError prefixed "identity: ".
[[noreturn]] void invalid(const char* what)
{
    throw PlatformError(PlatformError::Domain::json, std::string("identity: ") + what);
}

// Reads one private key member; the decoded bytes are wiped as soon as OpenSSL holds the key.
std::shared_ptr<EVP_PKEY> privateKey(const QJsonObject& object, QLatin1String name,
                                     ossl::Pkey (*import)(std::span<const unsigned char>))
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        invalid("key member missing or not a string");
    auto raw = base64Data(value.toString());
    if (!raw)
        invalid("key member is not valid base64");
    // Length is checked before import, and the decoded bytes are wiped on every exit path, this
    // one included.
    if (raw->size() != 32) {
        cleanse(*raw);
        invalid("key member is not 32 bytes");
    }
    // An import failure is rethrown as a json error, so fromJson callers see one error kind for
    // any bad member; raw is wiped on both the success and failure paths.
    try {
        auto key = import(byteSpan(*raw));
        cleanse(*raw);
        return shared(std::move(key));
    } catch (const PlatformError&) {
        cleanse(*raw);
        invalid("key member is not a valid private key");
    }
}

// Reads the raw private key into a 32-byte Secret buffer and copies it into a QByteArray for
// encoding; that copy is wiped once the base64 text exists.
QString privateKeyText(const EVP_PKEY* key)
{
    Secret<32> raw;
    rawPrivateKey(key, raw.span());
    QByteArray bytes = raw.toByteArray();
    QString text = base64String(bytes);
    cleanse(bytes);
    return text;
}

} // namespace

// Private: only create and fromJson build identities, so both pointers always come from key
// generation or import.
PrivateIdentity::PrivateIdentity(std::shared_ptr<EVP_PKEY> encryption, std::shared_ptr<EVP_PKEY> signing)
    : m_encryption(std::move(encryption)), m_signing(std::move(signing))
{}

PrivateIdentity PrivateIdentity::create()
{
    return PrivateIdentity(shared(x25519Generate()), shared(ed25519Generate()));
}

QByteArray PrivateIdentity::encryptionPublicKey() const
{
    return rawPublicKey(m_encryption.get());
}

QByteArray PrivateIdentity::signingPublicKey() const
{
    return rawPublicKey(m_signing.get());
}

PrivatePeer PrivateIdentity::peer(const QString& route) const
{
    return PrivatePeer{route, encryptionPublicKey(), signingPublicKey()};
}

// routeData throws invalidRoute before anything is signed, so no signature is produced over an
// invalid statement.
QByteArray PrivateIdentity::signRoute(const QString& route, const QString& attestation) const
{
    return sign(PrivateCrypto::routeData(route, attestation));
}

QByteArray PrivateIdentity::sign(const QByteArray& message) const
{
    return ed25519Sign(m_signing.get(), byteSpan(message));
}

QJsonObject PrivateIdentity::toJson() const
{
    return QJsonObject{
        {QLatin1String("encryptionKey"), privateKeyText(m_encryption.get())},
        {QLatin1String("signingKey"), privateKeyText(m_signing.get())},
    };
}

// The encryption key is read first, so a fault in it is reported before the signing key is looked
// at; if the signing key then fails, the already imported encryption key is released with its
// shared_ptr.
PrivateIdentity PrivateIdentity::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        invalid("not an object");
    const QJsonObject object = value.toObject();
    auto encryption = privateKey(object, QLatin1String("encryptionKey"), x25519PrivateKey);
    auto signing = privateKey(object, QLatin1String("signingKey"), ed25519PrivateKey);
    return PrivateIdentity(std::move(encryption), std::move(signing));
}

// Both key pairs are always compared, and the memcmp stands left of the &&, so it runs even when
// the first pair differed; the two Secret buffers are reused for the second pair.
bool operator==(const PrivateIdentity& a, const PrivateIdentity& b)
{
    Secret<32> left;
    Secret<32> right;
    rawPrivateKey(a.encryptionKey(), left.span());
    rawPrivateKey(b.encryptionKey(), right.span());
    bool same = CRYPTO_memcmp(left.data(), right.data(), 32) == 0;
    rawPrivateKey(a.signingKey(), left.span());
    rawPrivateKey(b.signingKey(), right.span());
    same = (CRYPTO_memcmp(left.data(), right.data(), 32) == 0) && same;
    return same;
}
