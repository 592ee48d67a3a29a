#pragma once

// Thin owners of OpenSSL objects and the few primitives the rest of the program is built from.
//
// Every OpenSSL object is held by a std::unique_ptr with its own free function, so nothing leaks
// on an exception. Secret bytes that we hold ourselves live in `Secret<N>`, which wipes itself with
// OPENSSL_cleanse; private keys live inside EVP_PKEY objects, which OpenSSL wipes when freed.
//
// Failures of the library (a key of the wrong length, an allocation failure, a failed derivation)
// throw PlatformError(Domain::crypto). The yes/no checks (`ed25519Verify`) never throw.

#include "common/Failure.h"

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace ossl {

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Throws PlatformError(crypto) naming the operation and OpenSSL's last error; clears the error queue.
[[noreturn]] void fail(const char* operation);

// Algorithms fetched once for the process (fetching on every call is measurably slow in OpenSSL 3).
const EVP_MD* sha256Digest();
const EVP_CIPHER* chacha20Poly1305Cipher();
const EVP_CIPHER* aes256GcmCipher();

} // namespace ossl

// A fixed-size secret that is wiped when it goes. Moving copies the bytes and wipes the source.
template <std::size_t N> class Secret
{
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : m_bytes(other.m_bytes) { other.wipe(); }
    Secret& operator=(Secret&& other) noexcept
    {
        if (this != &other) {
            m_bytes = other.m_bytes;
            other.wipe();
        }
        return *this;
    }
    ~Secret() { wipe(); }

    static constexpr std::size_t size() { return N; }
    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    std::span<unsigned char, N> span() { return m_bytes; }
    std::span<const unsigned char, N> span() const { return m_bytes; }
    // A copy the caller is then responsible for (tests, and keys handed to OpenSSL).
    QByteArray toByteArray() const { return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), N); }

private:
    void wipe() { OPENSSL_cleanse(m_bytes.data(), N); }
    std::array<unsigned char, N> m_bytes{};
};

// Wipes a QByteArray that held a secret. It must not share its data with another QByteArray.
void cleanse(QByteArray& bytes);

inline std::span<const unsigned char> byteSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
}

// SHA-256 (FIPS 180-4).
QByteArray sha256(const QByteArray& data);
void sha256(std::span<const unsigned char> data, std::span<unsigned char, 32> digest);

// `count` bytes from OpenSSL's cryptographically secure generator. count must not be negative.
QByteArray randomBytes(int count);

// Raw 32-byte key import and export (RFC 7748, RFC 8032 encodings). Imports throw PlatformError when
// the key is not 32 bytes.
ossl::Pkey x25519Generate();
ossl::Pkey x25519PrivateKey(std::span<const unsigned char> raw);
ossl::Pkey x25519PublicKey(const QByteArray& raw);
ossl::Pkey ed25519Generate();
ossl::Pkey ed25519PrivateKey(std::span<const unsigned char> seed);
ossl::Pkey ed25519PublicKey(const QByteArray& raw);
QByteArray rawPublicKey(const EVP_PKEY* key);
void rawPrivateKey(const EVP_PKEY* key, std::span<unsigned char, 32> out);

// X25519(privateKey, peerKey). Throws PlatformError when the result is all zeros (a small-order peer
// key), which RFC 7748 section 6.1 and RFC 9180 section 7.1.4 require callers to refuse.
void x25519(const EVP_PKEY* privateKey, const EVP_PKEY* peerKey, std::span<unsigned char, 32> shared);

// Ed25519 (RFC 8032, pure): 64-byte signatures.
QByteArray ed25519Sign(const EVP_PKEY* privateKey, std::span<const unsigned char> message);
bool ed25519Verify(const EVP_PKEY* publicKey, std::span<const unsigned char> message,
                   std::span<const unsigned char> signature);
// False for a key that is not 32 bytes or a signature that is not 64 bytes; never throws.
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// HMAC-SHA256 (RFC 2104) over the concatenation of `parts`; any key length.
void hmacSha256(std::span<const unsigned char> key,
                std::initializer_list<std::span<const unsigned char>> parts,
                std::span<unsigned char, 32> out);

// ChaCha20-Poly1305 (RFC 8439) with a 32-byte key and a 12-byte nonce. Sealing returns
// ciphertext|tag; opening returns nothing when authentication fails.
QByteArray chacha20Poly1305Seal(std::span<const unsigned char, 32> key,
                                std::span<const unsigned char, 12> nonce, std::span<const unsigned char> aad,
                                std::span<const unsigned char> plaintext);
// The same, writing ciphertext|tag into `out`, which must be exactly plaintext.size() + 16 bytes.
void chacha20Poly1305Seal(std::span<const unsigned char, 32> key, std::span<const unsigned char, 12> nonce,
                          std::span<const unsigned char> aad, std::span<const unsigned char> plaintext,
                          std::span<unsigned char> out);
std::optional<QByteArray> chacha20Poly1305Open(std::span<const unsigned char, 32> key,
                                               std::span<const unsigned char, 12> nonce,
                                               std::span<const unsigned char> aad,
                                               std::span<const unsigned char> sealed);

// AES-256-GCM in combined form: a fresh random 12-byte nonce | ciphertext | 16-byte tag. The key must
// be 32 bytes (PlatformError otherwise). Opening returns nothing for any fault of `sealed`.
QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& aad);
std::optional<QByteArray> aes256GcmOpen(const QByteArray& key, const QByteArray& sealed,
                                        const QByteArray& aad);
