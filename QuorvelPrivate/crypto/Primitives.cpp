/*
 * Implements the primitives declared in Primitives.h over OpenSSL 3's EVP interface: error
 * conversion, algorithm fetches, raw key import and export, SHA-256, HMAC-SHA256, X25519, Ed25519
 * and two AEADs. A failing OpenSSL call ends in ossl::fail, which turns the error queue into a
 * PlatformError and clears the queue. The yes/no paths (ed25519Verify, AES-GCM open) clear the
 * queue themselves and report false or nullopt. The digest and cipher objects are fetched into
 * function-local statics and shared by every later call. Scratch secrets live in Secret<N> or are
 * wiped with cleanse before they are released.
 */
#include "crypto/Primitives.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

namespace ossl {

// Peeking rather than popping takes the most recent error without consuming it, and
// ERR_error_string_n truncates the text to fit the 256-byte buffer. Clearing the whole queue
// before the throw keeps stale entries out of the message of a later, unrelated failure.
void fail(const char* operation)
{
    std::string detail(operation);
    if (const unsigned long code = ERR_peek_last_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        detail += ": ";
        detail += text;
    }
    ERR_clear_error();
    throw PlatformError(PlatformError::Domain::crypto, std::move(detail));
}

namespace {

// Fetched algorithm objects are reference-counted by OpenSSL and must be released with their own
// _free functions, hence one deleter per type.
struct MdFree
{
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct CipherFree
{
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

// A null held pointer means the fetch failed, for example when no loaded provider offers the
// algorithm. The static is initialised only once, so every later call throws again rather than
// retrying the fetch or returning null.
template <typename T, typename Free> T* fetchOnce(const std::unique_ptr<T, Free>& held, const char* name)
{
    if (!held)
        fail(name);
    return held.get();
}

} // namespace

const EVP_MD* sha256Digest()
{
    // Initialising a function-local static is thread-safe, so concurrent first callers share a
    // single fetch. The object is freed at static destruction.
    static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return fetchOnce(md, "fetch SHA256");
}

const EVP_CIPHER* chacha20Poly1305Cipher()
{
    static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr));
    return fetchOnce(cipher, "fetch ChaCha20-Poly1305");
}

const EVP_CIPHER* aes256GcmCipher()
{
    static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    return fetchOnce(cipher, "fetch AES-256-GCM");
}

} // namespace ossl

namespace {

// keyLength covers both X25519 and Ed25519 raw keys. The constants are int because the OpenSSL
// length parameters they are compared with are int.
constexpr int keyLength = 32;
constexpr int signatureLength = 64;
constexpr int aeadTagLength = 16;
constexpr int gcmNonceLength = 12;

// The EVP cipher update calls take int lengths. A larger size goes to fail instead of being
// silently truncated by the cast.
int intLength(std::size_t size, const char* operation)
{
    if (size > std::size_t(INT_MAX))
        ossl::fail(operation);
    return int(size);
}

ossl::Pkey rawPrivate(const char* type, std::span<const unsigned char> raw)
{
    // The length is checked before OpenSSL sees the bytes, so the error names the key type. For
    // ED25519 these 32 bytes are the seed.
    if (raw.size() != keyLength)
        throw PlatformError(PlatformError::Domain::crypto,
                            std::string("private key is not 32 bytes: ") + type);
    ossl::Pkey key(EVP_PKEY_new_raw_private_key_ex(nullptr, type, nullptr, raw.data(), raw.size()));
    if (!key)
        ossl::fail("import private key");
    return key;
}

ossl::Pkey rawPublic(const char* type, const QByteArray& raw)
{
    if (raw.size() != keyLength)
        throw PlatformError(PlatformError::Domain::crypto,
                            std::string("public key is not 32 bytes: ") + type);
    ossl::Pkey key(EVP_PKEY_new_raw_public_key_ex(nullptr, type, nullptr,
                                                  reinterpret_cast<const unsigned char*>(raw.constData()),
                                                  std::size_t(raw.size())));
    if (!key)
        ossl::fail("import public key");
    return key;
}

ossl::Pkey generate(const char* type)
{
    ossl::Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, type));
    if (!key)
        ossl::fail("generate key");
    return key;
}

} // namespace

void cleanse(QByteArray& bytes)
{
    // On a shared QByteArray, data() detaches first, so only the fresh copy would be wiped. That
    // is why the header forbids sharing. Clearing afterwards leaves the array empty.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

QByteArray sha256(const QByteArray& data)
{
    // Allocates the 32 bytes uninitialised and lets the span overload fill them.
    QByteArray digest(32, Qt::Uninitialized);
    sha256(byteSpan(data), std::span<unsigned char, 32>(reinterpret_cast<unsigned char*>(digest.data()), 32));
    return digest;
}

void sha256(std::span<const unsigned char> data, std::span<unsigned char, 32> digest)
{
    unsigned int length = 0;
    // Beyond the return code, the reported length must be exactly 32 before the digest is trusted.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, ossl::sha256Digest(), nullptr) != 1 ||
        length != 32)
        ossl::fail("SHA-256");
}

QByteArray randomBytes(int count)
{
    if (count < 0)
        throw PlatformError(PlatformError::Domain::crypto, "negative random byte count");
    QByteArray bytes(count, Qt::Uninitialized);
    // A count of zero returns an empty array without calling RAND_bytes.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        ossl::fail("random bytes");
    return bytes;
}

ossl::Pkey x25519Generate()
{
    return generate("X25519");
}
ossl::Pkey x25519PrivateKey(std::span<const unsigned char> raw)
{
    return rawPrivate("X25519", raw);
}
ossl::Pkey x25519PublicKey(const QByteArray& raw)
{
    return rawPublic("X25519", raw);
}
ossl::Pkey ed25519Generate()
{
    return generate("ED25519");
}
ossl::Pkey ed25519PrivateKey(std::span<const unsigned char> seed)
{
    return rawPrivate("ED25519", seed);
}
ossl::Pkey ed25519PublicKey(const QByteArray& raw)
{
    return rawPublic("ED25519", raw);
}

QByteArray rawPublicKey(const EVP_PKEY* key)
{
    QByteArray raw(keyLength, Qt::Uninitialized);
    // length is in/out: it carries the buffer size in and the written size back, and anything
    // other than 32 fails.
    std::size_t length = std::size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
        length != keyLength)
        ossl::fail("export public key");
    return raw;
}

void rawPrivateKey(const EVP_PKEY* key, std::span<unsigned char, 32> out)
{
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_private_key(key, out.data(), &length) != 1 || length != keyLength)
        ossl::fail("export private key");
}

void x25519(const EVP_PKEY* privateKey, const EVP_PKEY* peerKey, std::span<unsigned char, 32> shared)
{
    // OpenSSL's derive refuses an all-zero result itself; the context needs a non-const key.
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(privateKey), nullptr));
    // On any failure the output buffer is wiped before throwing, so no partial shared secret is
    // left in the caller's memory.
    std::size_t length = shared.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(ctx.get(), const_cast<EVP_PKEY*>(peerKey), 0) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != keyLength) {
        OPENSSL_cleanse(shared.data(), shared.size());
        ossl::fail("X25519");
    }
}

QByteArray ed25519Sign(const EVP_PKEY* privateKey, std::span<const unsigned char> message)
{
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    QByteArray signature(signatureLength, Qt::Uninitialized);
    std::size_t length = std::size_t(signature.size());
    // Ed25519 in its pure form takes no digest, so the digest name is null and signing is the
    // one-shot EVP_DigestSign. const_cast is needed because OpenSSL's init takes a non-const key.
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr,
                              const_cast<EVP_PKEY*>(privateKey), nullptr) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, message.data(),
                       message.size()) != 1 ||
        length != signatureLength)
        ossl::fail("Ed25519 sign");
    return signature;
}

bool ed25519Verify(const EVP_PKEY* publicKey, std::span<const unsigned char> message,
                   std::span<const unsigned char> signature)
{
    // A wrong-length signature is refused without calling OpenSSL. After a real check, the queue
    // is cleared because a failed verification leaves errors that a later fail() would otherwise
    // report.
    if (signature.size() != signatureLength)
        return false;
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    const bool valid =
        ctx &&
        EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr,
                                const_cast<EVP_PKEY*>(publicKey), nullptr) == 1 &&
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    ERR_clear_error();
    return valid;
}

bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    if (publicKey.size() != keyLength || signature.size() != signatureLength)
        return false;
    // A PlatformError from importing the key, such as an invalid point, becomes false instead of
    // propagating.
    try {
        const ossl::Pkey key = ed25519PublicKey(publicKey);
        return ed25519Verify(key.get(), byteSpan(message), byteSpan(signature));
    } catch (const PlatformError&) {
        return false;
    }
}

// HMAC (RFC 2104) over OpenSSL's SHA-256, with the digest fetched once. OpenSSL's own HMAC looks the
// digest up by name on every initialisation, which costs more than the hashing itself for the short
// inputs of HKDF; this is the same construction over the same SHA-256:
//   K0 = K padded with zeros to the block size B (a key longer than B is hashed first)
//   HMAC(K, m) = H((K0 ^ opad) | H((K0 ^ ipad) | m)),  ipad = 0x36..., opad = 0x5c...
void hmacSha256(std::span<const unsigned char> key,
                std::initializer_list<std::span<const unsigned char>> parts, std::span<unsigned char, 32> out)
{
    constexpr std::size_t blockSize = 64;
    const EVP_MD* md = ossl::sha256Digest();
    // Secret zero-initialises its bytes, which supplies the padding. A 20-byte key becomes key
    // plus 44 zeros. A 100-byte key becomes its 32-byte SHA-256 plus 32 zeros. A 64-byte key is
    // used as is.
    Secret<blockSize> k0;
    if (key.size() > blockSize)
        sha256(key, k0.span().first<32>());
    else
        std::copy(key.begin(), key.end(), k0.data());

    // pad holds K0^ipad and is then overwritten with K0^opad. pad, inner and k0 are Secrets, so
    // they are wiped on every exit, including a throw from fail.
    Secret<blockSize> pad;
    Secret<32> inner;
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        ossl::fail("HMAC-SHA256");
    for (std::size_t i = 0; i < blockSize; ++i)
        pad.data()[i] = k0.data()[i] ^ 0x36;
    // The ok chain short-circuits, so after the first failure no more OpenSSL calls run, and a
    // single fail at the end reports it. Empty parts are skipped, so no null pointer from an empty
    // span reaches EVP_DigestUpdate.
    bool ok = EVP_DigestInit_ex2(ctx.get(), md, nullptr) == 1 &&
              EVP_DigestUpdate(ctx.get(), pad.data(), blockSize) == 1;
    for (const auto& part : parts)
        ok = ok && (part.empty() || EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1);
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx.get(), inner.data(), &length) == 1 && length == 32;

    for (std::size_t i = 0; i < blockSize; ++i)
        pad.data()[i] = k0.data()[i] ^ 0x5c;
    // The outer hash restarts the same context with the same digest, over K0^opad followed by the
    // 32-byte inner hash.
    ok = ok && EVP_DigestInit_ex2(ctx.get(), md, nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), pad.data(), blockSize) == 1 &&
         EVP_DigestUpdate(ctx.get(), inner.data(), inner.size()) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1 && length == 32;
    if (!ok)
        ossl::fail("HMAC-SHA256");
}

QByteArray chacha20Poly1305Seal(std::span<const unsigned char, 32> key,
                                std::span<const unsigned char, 12> nonce, std::span<const unsigned char> aad,
                                std::span<const unsigned char> plaintext)
{
    // The length check happens before the tag length is added. The result is then handed to the
    // span overload, which does the work.
    QByteArray sealed(intLength(plaintext.size(), "ChaCha20-Poly1305 length") + aeadTagLength,
                      Qt::Uninitialized);
    chacha20Poly1305Seal(key, nonce, aad, plaintext,
                         {reinterpret_cast<unsigned char*>(sealed.data()), std::size_t(sealed.size())});
    return sealed;
}

void chacha20Poly1305Seal(std::span<const unsigned char, 32> key, std::span<const unsigned char, 12> nonce,
                          std::span<const unsigned char> aad, std::span<const unsigned char> plaintext,
                          std::span<unsigned char> out)
{
    const int plaintextLength = intLength(plaintext.size(), "ChaCha20-Poly1305 length");
    // ChaCha20 is a stream cipher, so the ciphertext is as long as the plaintext, and the tag goes
    // right after it. A 5-byte plaintext needs exactly 21 bytes, with the tag at offset 5.
    if (out.size() != plaintext.size() + aeadTagLength)
        throw PlatformError(PlatformError::Domain::crypto, "ChaCha20-Poly1305: output of the wrong size");
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The AAD is passed with a null output before any plaintext and skipped when empty. The final
    // call writes nothing for this cipher, but the sum check confirms that every plaintext byte
    // was emitted.
    if (!ctx ||
        EVP_EncryptInit_ex2(ctx.get(), ossl::chacha20Poly1305Cipher(), key.data(), nonce.data(), nullptr) !=
            1 ||
        (!aad.empty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.data(), intLength(aad.size(), "aad")) != 1) ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &length, plaintext.data(), plaintextLength) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &finalLength) != 1 ||
        length + finalLength != plaintextLength ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, aeadTagLength, out.data() + plaintextLength) !=
            1)
        ossl::fail("ChaCha20-Poly1305 seal");
}

std::optional<QByteArray> chacha20Poly1305Open(std::span<const unsigned char, 32> key,
                                               std::span<const unsigned char, 12> nonce,
                                               std::span<const unsigned char> aad,
                                               std::span<const unsigned char> sealed)
{
    // Anything shorter than a tag cannot be authentic and is refused, as is a size an int cannot
    // hold. For 21 sealed bytes, plaintextLength is 5 and the tag is the last 16 bytes.
    if (sealed.size() < aeadTagLength || sealed.size() > std::size_t(INT_MAX))
        return std::nullopt;
    const int plaintextLength = int(sealed.size()) - aeadTagLength;
    QByteArray plaintext(plaintextLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    // The tag is read from a copy: the ctrl takes a non-const pointer.
    std::array<unsigned char, aeadTagLength> tag;
    std::copy(sealed.end() - aeadTagLength, sealed.end(), tag.begin());
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // Failures while setting up the context still throw. Only the tag check below is treated as an
    // authentication failure.
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), ossl::chacha20Poly1305Cipher(), key.data(), nonce.data(), nullptr) !=
            1 ||
        (!aad.empty() &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data(), intLength(aad.size(), "aad")) != 1) ||
        EVP_DecryptUpdate(ctx.get(), out, &length, sealed.data(), plaintextLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, aeadTagLength, tag.data()) != 1)
        ossl::fail("ChaCha20-Poly1305 open");
    // EVP_DecryptFinal_ex is where the tag set above is compared, so its failure means the
    // ciphertext, AAD, key or nonce did not match.
    if (EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) != 1) {
        // Authentication failed: nothing of the unauthenticated plaintext leaves this function.
        ERR_clear_error();
        cleanse(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& aad)
{
    if (key.size() != keyLength)
        throw PlatformError(PlatformError::Domain::crypto, "AES-256-GCM key is not 32 bytes");
    const int plaintextLength = intLength(std::size_t(plaintext.size()), "AES-256-GCM length");
    // Layout is nonce|ciphertext|tag. A 10-byte plaintext gives 38 bytes, with the ciphertext at
    // offset 12 and the tag at 22. The random nonce is drawn first, and resize grows the buffer
    // behind it.
    QByteArray sealed = randomBytes(gcmNonceLength);
    sealed.resize(gcmNonceLength + plaintextLength + aeadTagLength);
    // These pointers are taken only after resize, because resizing may reallocate and would
    // invalidate earlier ones.
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    auto* out = nonce + gcmNonceLength;
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    if (!ctx ||
        EVP_EncryptInit_ex2(ctx.get(), ossl::aes256GcmCipher(),
                            reinterpret_cast<const unsigned char*>(key.constData()), nonce, nullptr) != 1 ||
        (!aad.isEmpty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &length,
                           reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), out, &length,
                          reinterpret_cast<const unsigned char*>(plaintext.constData()),
                          plaintextLength) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + length, &finalLength) != 1 ||
        length + finalLength != plaintextLength ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, aeadTagLength, out + plaintextLength) != 1)
        ossl::fail("AES-256-GCM seal");
    return sealed;
}

std::optional<QByteArray> aes256GcmOpen(const QByteArray& key, const QByteArray& sealed,
                                        const QByteArray& aad)
{
    // The minimum is 28 bytes, nonce plus tag. A 28-byte input opens to an empty plaintext, with
    // the tag read from offset 12.
    if (key.size() != keyLength || sealed.size() < gcmNonceLength + aeadTagLength)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* in = nonce + gcmNonceLength;
    const int plaintextLength = int(sealed.size()) - gcmNonceLength - aeadTagLength;
    std::array<unsigned char, aeadTagLength> tag;
    std::copy(in + plaintextLength, in + plaintextLength + aeadTagLength, tag.begin());
    QByteArray plaintext(plaintextLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // Unlike chacha20Poly1305Open, every failure here returns nullopt, including context creation
    // and setup. The error queue is cleared on success and on failure alike.
    const bool opened =
        ctx &&
        EVP_DecryptInit_ex2(ctx.get(), ossl::aes256GcmCipher(),
                            reinterpret_cast<const unsigned char*>(key.constData()), nonce, nullptr) == 1 &&
        (aad.isEmpty() ||
         EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                           reinterpret_cast<const unsigned char*>(aad.constData()), int(aad.size())) == 1) &&
        EVP_DecryptUpdate(ctx.get(), out, &length, in, plaintextLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, aeadTagLength, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) == 1;
    ERR_clear_error();
    if (!opened) {
        cleanse(plaintext);
        return std::nullopt;
    }
    return plaintext;
}
