#pragma once

// Hybrid Public Key Encryption (RFC 9180), for exactly one suite, in base mode:
//   KEM  DHKEM(X25519, HKDF-SHA256)  0x0020
//   KDF  HKDF-SHA256                  0x0001
//   AEAD ChaCha20-Poly1305            0x0003
// OpenSSL 3.0 has no HPKE, so this module builds it from OpenSSL's X25519, HMAC-SHA256 and
// ChaCha20-Poly1305, following the RFC's pseudo-code step by step (quoted above each function in
// Hpke.cpp). Names follow the RFC.
//
// The randomised entry point (setupBaseS) only draws the ephemeral key and calls its deterministic
// twin (setupBaseSWithEphemeral), which the known-answer tests drive. Contexts refuse misuse at run
// time: a sender context cannot open, a recipient context cannot seal, and the sequence number
// cannot wrap. Authentication failures and key faults throw PlatformError(crypto).

#include "crypto/Primitives.h"

#include <QByteArray>

#include <cstdint>
#include <span>

namespace hpke {

inline constexpr std::uint16_t kemId = 0x0020;
inline constexpr std::uint16_t kdfId = 0x0001;
inline constexpr std::uint16_t aeadId = 0x0003;
inline constexpr std::uint8_t modeBase = 0x00;

inline constexpr std::size_t Nsecret = 32; // KEM shared secret
inline constexpr std::size_t Nenc = 32;    // encapsulated key
inline constexpr std::size_t Npk = 32;
inline constexpr std::size_t Nsk = 32;
inline constexpr std::size_t Nh = 32; // KDF output
inline constexpr std::size_t Nk = 32; // AEAD key
inline constexpr std::size_t Nn = 12; // AEAD nonce
inline constexpr std::size_t Nt = 16; // AEAD tag

using Bytes = std::span<const unsigned char>;

// The encryption context of one HPKE exchange (RFC 9180 section 5.2). Holds secrets; move-only.
class Context
{
public:
    enum class Role { sender, recipient };

    Context(Role role, Secret<Nk> key, Secret<Nn> baseNonce, Secret<Nh> exporterSecret);
    Context(Context&&) noexcept = default;
    Context& operator=(Context&&) noexcept = default;

    // Sender only: ciphertext with its Nt-byte tag appended.
    QByteArray seal(Bytes aad, Bytes plaintext);
    // The same, written into `out`, which must be exactly plaintext.size() + Nt bytes.
    void seal(Bytes aad, Bytes plaintext, std::span<unsigned char> out);
    // Recipient only: the plaintext; PlatformError when authentication fails.
    QByteArray open(Bytes aad, Bytes ciphertext);

    // For the known-answer tests.
    const Secret<Nk>& key() const { return m_key; }
    const Secret<Nn>& baseNonce() const { return m_baseNonce; }
    const Secret<Nh>& exporterSecret() const { return m_exporterSecret; }
    std::uint64_t sequence() const { return m_seq; }

private:
    Secret<Nn> computeNonce() const;
    void incrementSeq();

    Role m_role;
    Secret<Nk> m_key;
    Secret<Nn> m_baseNonce;
    Secret<Nh> m_exporterSecret;
    std::uint64_t m_seq = 0;
};

struct Encapsulation
{
    Secret<Nsecret> sharedSecret;
    QByteArray enc; // Nenc bytes
};

struct SenderSetup
{
    QByteArray enc; // Nenc bytes, sent to the recipient
    Context context;
};

// DHKEM (RFC 9180 section 4.1).
ossl::Pkey deriveKeyPair(Bytes ikm);
Encapsulation encapWithEphemeral(const EVP_PKEY* pkR, const EVP_PKEY* skE);
Secret<Nsecret> decap(Bytes enc, const EVP_PKEY* skR);

// Key schedule (section 5.1), base mode.
Context keyScheduleS(const Secret<Nsecret>& sharedSecret, Bytes info);
Context keyScheduleR(const Secret<Nsecret>& sharedSecret, Bytes info);

// Base mode set-up (section 5.1.1).
SenderSetup setupBaseS(const EVP_PKEY* pkR, Bytes info);
SenderSetup setupBaseSWithEphemeral(const EVP_PKEY* pkR, Bytes info, const EVP_PKEY* skE);
Context setupBaseR(Bytes enc, const EVP_PKEY* skR, Bytes info);

} // namespace hpke
