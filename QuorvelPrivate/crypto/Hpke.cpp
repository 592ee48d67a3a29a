#include "crypto/Hpke.h"

#include "common/Failure.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace hpke {
namespace {

using namespace std::string_view_literals;

// Labels exactly as RFC 9180 spells them.
constexpr std::string_view versionLabel = "HPKE-v1"sv;
constexpr std::string_view eaePrkLabel = "eae_prk"sv;
constexpr std::string_view sharedSecretLabel = "shared_secret"sv;
constexpr std::string_view dkpPrkLabel = "dkp_prk"sv;
constexpr std::string_view skLabel = "sk"sv;
constexpr std::string_view pskIdHashLabel = "psk_id_hash"sv;
constexpr std::string_view infoHashLabel = "info_hash"sv;
constexpr std::string_view secretLabel = "secret"sv;
constexpr std::string_view keyLabel = "key"sv;
constexpr std::string_view baseNonceLabel = "base_nonce"sv;
constexpr std::string_view exporterLabel = "exp"sv;

// suite_id = concat("KEM", I2OSP(kem_id, 2))
constexpr std::array<unsigned char, 5> kemSuiteId{'K', 'E', 'M', kemId >> 8, kemId & 0xff};
// suite_id = concat("HPKE", I2OSP(kem_id, 2), I2OSP(kdf_id, 2), I2OSP(aead_id, 2))
constexpr std::array<unsigned char, 10> hpkeSuiteId{
    'H', 'P', 'K', 'E', kemId >> 8, kemId & 0xff, kdfId >> 8, kdfId & 0xff, aeadId >> 8, aeadId & 0xff};

// Base mode: default_psk = default_psk_id = "".
constexpr Bytes defaultPsk{};
constexpr Bytes defaultPskId{};

Bytes bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// def LabeledExtract(salt, label, ikm):
//   labeled_ikm = concat("HPKE-v1", suite_id, label, ikm)
//   return Extract(salt, labeled_ikm)
// Extract(salt, ikm) is HKDF-Extract (RFC 5869): HMAC-Hash(salt, ikm).
void labeledExtract(Bytes suiteId, Bytes salt, std::string_view label, Bytes ikm,
                    std::span<unsigned char, Nh> prk)
{
    hmacSha256(salt, {bytes(versionLabel), suiteId, bytes(label), ikm}, prk);
}

// def LabeledExpand(prk, label, info, L):
//   labeled_info = concat(I2OSP(L, 2), "HPKE-v1", suite_id, label, info)
//   return Expand(prk, labeled_info, L)
// Expand is HKDF-Expand (RFC 5869): T(i) = HMAC-Hash(PRK, T(i-1) | info | i), output T(1) | T(2) | ...
void labeledExpand(Bytes suiteId, std::span<const unsigned char, Nh> prk, std::string_view label, Bytes info,
                   std::span<unsigned char> out)
{
    if (out.size() > 255 * Nh)
        throw PlatformError(PlatformError::Domain::crypto, "HPKE: expand length too large");
    const std::array<unsigned char, 2> length{static_cast<unsigned char>(out.size() >> 8),
                                              static_cast<unsigned char>(out.size() & 0xff)};
    Secret<Nh> block;
    std::size_t done = 0;
    for (unsigned char counter = 1; done < out.size(); ++counter) {
        const Bytes previous = counter == 1 ? Bytes{} : Bytes(block.span());
        const std::array<unsigned char, 1> index{counter};
        Secret<Nh> next;
        hmacSha256(prk, {previous, length, bytes(versionLabel), suiteId, bytes(label), info, index},
                   next.span());
        block = std::move(next);
        const std::size_t take = std::min(Nh, out.size() - done);
        std::copy_n(block.data(), take, out.begin() + std::ptrdiff_t(done));
        done += take;
    }
}

// def ExtractAndExpand(dh, kem_context):
//   eae_prk = LabeledExtract("", "eae_prk", dh)
//   shared_secret = LabeledExpand(eae_prk, "shared_secret", kem_context, Nsecret)
//   return shared_secret
Secret<Nsecret> extractAndExpand(Bytes dh, Bytes kemContext)
{
    Secret<Nh> eaePrk;
    labeledExtract(kemSuiteId, {}, eaePrkLabel, dh, eaePrk.span());
    Secret<Nsecret> sharedSecret;
    labeledExpand(kemSuiteId, eaePrk.span(), sharedSecretLabel, kemContext, sharedSecret.span());
    return sharedSecret;
}

// def KeySchedule<ROLE>(mode, shared_secret, info, psk, psk_id):
//   VerifyPSKInputs(mode, psk, psk_id)
//   psk_id_hash = LabeledExtract("", "psk_id_hash", psk_id)
//   info_hash = LabeledExtract("", "info_hash", info)
//   key_schedule_context = concat(mode, psk_id_hash, info_hash)
//   secret = LabeledExtract(shared_secret, "secret", psk)
//   key = LabeledExpand(secret, "key", key_schedule_context, Nk)
//   base_nonce = LabeledExpand(secret, "base_nonce", key_schedule_context, Nn)
//   exporter_secret = LabeledExpand(secret, "exp", key_schedule_context, Nh)
//   return Context<ROLE>(key, base_nonce, 0, exporter_secret)
// Base mode only, so VerifyPSKInputs has nothing to check: psk and psk_id are both empty.
Context keySchedule(Context::Role role, const Secret<Nsecret>& sharedSecret, Bytes info)
{
    std::array<unsigned char, 1 + 2 * Nh> keyScheduleContext{modeBase};
    const auto pskIdHash = std::span(keyScheduleContext).subspan<1, Nh>();
    const auto infoHash = std::span(keyScheduleContext).subspan<1 + Nh, Nh>();
    labeledExtract(hpkeSuiteId, {}, pskIdHashLabel, defaultPskId, pskIdHash);
    labeledExtract(hpkeSuiteId, {}, infoHashLabel, info, infoHash);

    Secret<Nh> secret;
    labeledExtract(hpkeSuiteId, sharedSecret.span(), secretLabel, defaultPsk, secret.span());
    Secret<Nk> key;
    Secret<Nn> baseNonce;
    Secret<Nh> exporterSecret;
    labeledExpand(hpkeSuiteId, secret.span(), keyLabel, keyScheduleContext, key.span());
    labeledExpand(hpkeSuiteId, secret.span(), baseNonceLabel, keyScheduleContext, baseNonce.span());
    labeledExpand(hpkeSuiteId, secret.span(), exporterLabel, keyScheduleContext, exporterSecret.span());
    return Context(role, std::move(key), std::move(baseNonce), std::move(exporterSecret));
}

} // namespace

// def DeriveKeyPair(ikm):
//   dkp_prk = LabeledExtract("", "dkp_prk", ikm)
//   sk = LabeledExpand(dkp_prk, "sk", "", Nsk)
//   return (sk, pk(sk))
ossl::Pkey deriveKeyPair(Bytes ikm)
{
    Secret<Nh> dkpPrk;
    labeledExtract(kemSuiteId, {}, dkpPrkLabel, ikm, dkpPrk.span());
    Secret<Nsk> sk;
    labeledExpand(kemSuiteId, dkpPrk.span(), skLabel, {}, sk.span());
    return x25519PrivateKey(sk.span());
}

// def Encap(pkR):
//   skE, pkE = GenerateKeyPair()
//   dh = DH(skE, pkR)
//   enc = SerializePublicKey(pkE)
//   pkRm = SerializePublicKey(pkR)
//   kem_context = concat(enc, pkRm)
//   shared_secret = ExtractAndExpand(dh, kem_context)
//   return shared_secret, enc
// The ephemeral key is drawn by setupBaseS and passed in, so that the test vectors can pass theirs.
Encapsulation encapWithEphemeral(const EVP_PKEY* pkR, const EVP_PKEY* skE)
{
    Secret<Nsecret> dh;
    x25519(skE, pkR, dh.span());
    QByteArray enc = rawPublicKey(skE);
    const QByteArray pkRm = rawPublicKey(pkR);
    const QByteArray kemContext = enc + pkRm;
    return Encapsulation{extractAndExpand(dh.span(), byteSpan(kemContext)), std::move(enc)};
}

// def Decap(enc, skR):
//   pkE = DeserializePublicKey(enc)
//   dh = DH(skR, pkE)
//   pkRm = SerializePublicKey(pk(skR))
//   kem_context = concat(enc, pkRm)
//   shared_secret = ExtractAndExpand(dh, kem_context)
//   return shared_secret
Secret<Nsecret> decap(Bytes enc, const EVP_PKEY* skR)
{
    const QByteArray encBytes(reinterpret_cast<const char*>(enc.data()), qsizetype(enc.size()));
    const ossl::Pkey pkE = x25519PublicKey(encBytes); // refuses anything but Nenc bytes
    Secret<Nsecret> dh;
    x25519(skR, pkE.get(), dh.span());
    const QByteArray kemContext = encBytes + rawPublicKey(skR);
    return extractAndExpand(dh.span(), byteSpan(kemContext));
}

Context keyScheduleS(const Secret<Nsecret>& sharedSecret, Bytes info)
{
    return keySchedule(Context::Role::sender, sharedSecret, info);
}

Context keyScheduleR(const Secret<Nsecret>& sharedSecret, Bytes info)
{
    return keySchedule(Context::Role::recipient, sharedSecret, info);
}

// def SetupBaseS(pkR, info):
//   shared_secret, enc = Encap(pkR)
//   return enc, KeyScheduleS(mode_base, shared_secret, info, default_psk, default_psk_id)
SenderSetup setupBaseS(const EVP_PKEY* pkR, Bytes info)
{
    const ossl::Pkey skE = x25519Generate();
    return setupBaseSWithEphemeral(pkR, info, skE.get());
}

SenderSetup setupBaseSWithEphemeral(const EVP_PKEY* pkR, Bytes info, const EVP_PKEY* skE)
{
    Encapsulation encapsulation = encapWithEphemeral(pkR, skE);
    return SenderSetup{std::move(encapsulation.enc), keyScheduleS(encapsulation.sharedSecret, info)};
}

// def SetupBaseR(enc, skR, info):
//   shared_secret = Decap(enc, skR)
//   return KeyScheduleR(mode_base, shared_secret, info, default_psk, default_psk_id)
Context setupBaseR(Bytes enc, const EVP_PKEY* skR, Bytes info)
{
    return keyScheduleR(decap(enc, skR), info);
}

Context::Context(Role role, Secret<Nk> key, Secret<Nn> baseNonce, Secret<Nh> exporterSecret)
    : m_role(role), m_key(std::move(key)), m_baseNonce(std::move(baseNonce)),
      m_exporterSecret(std::move(exporterSecret))
{}

// def ComputeNonce(self, seq):
//   seq_bytes = I2OSP(seq, Nn)
//   return xor(self.base_nonce, seq_bytes)
Secret<Nn> Context::computeNonce() const
{
    Secret<Nn> nonce;
    std::copy_n(m_baseNonce.data(), Nn, nonce.data());
    for (std::size_t i = 0; i < sizeof m_seq; ++i)
        nonce.data()[Nn - 1 - i] ^= static_cast<unsigned char>(m_seq >> (8 * i));
    return nonce;
}

// def IncrementSeq(self):
//   if self.seq >= (1 << (8*Nn)) - 1:
//     raise MessageLimitReachedError
//   self.seq += 1
// Our counter is 64 bits wide, a stricter limit than 2^96 - 1 that no real exchange reaches.
void Context::incrementSeq()
{
    if (m_seq == std::numeric_limits<std::uint64_t>::max())
        throw PlatformError(PlatformError::Domain::crypto, "HPKE: message limit reached");
    ++m_seq;
}

// def ContextS.Seal(aad, pt):
//   ct = Seal(self.key, self.ComputeNonce(self.seq), aad, pt)
//   self.IncrementSeq()
//   return ct
QByteArray Context::seal(Bytes aad, Bytes plaintext)
{
    QByteArray ciphertext(qsizetype(plaintext.size() + Nt), Qt::Uninitialized);
    seal(aad, plaintext,
         {reinterpret_cast<unsigned char*>(ciphertext.data()), std::size_t(ciphertext.size())});
    return ciphertext;
}

void Context::seal(Bytes aad, Bytes plaintext, std::span<unsigned char> out)
{
    if (m_role != Role::sender)
        throw PlatformError(PlatformError::Domain::crypto, "HPKE: seal on a recipient context");
    const Secret<Nn> nonce = computeNonce();
    chacha20Poly1305Seal(m_key.span(), nonce.span(), aad, plaintext, out);
    incrementSeq();
}

// def ContextR.Open(aad, ct):
//   pt = Open(self.key, self.ComputeNonce(self.seq), aad, ct)
//   if pt == OpenError:
//     raise OpenError
//   self.IncrementSeq()
//   return pt
QByteArray Context::open(Bytes aad, Bytes ciphertext)
{
    if (m_role != Role::recipient)
        throw PlatformError(PlatformError::Domain::crypto, "HPKE: open on a sender context");
    const Secret<Nn> nonce = computeNonce();
    auto plaintext = chacha20Poly1305Open(m_key.span(), nonce.span(), aad, ciphertext);
    if (!plaintext)
        throw PlatformError(PlatformError::Domain::crypto, "HPKE: authentication failed");
    incrementSeq();
    return std::move(*plaintext);
}

} // namespace hpke
