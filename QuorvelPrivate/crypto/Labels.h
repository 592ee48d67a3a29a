#pragma once

// Every signed, hashed or sealed input of the system starts with (or is bound to) its own fixed,
// versioned label, so that a signature or digest made for one purpose never verifies for another.
// The bytes are fixed forever: changing one breaks every device and every stored vault.
// A label that ends in a zero byte carries it as part of the label (the `sv` literals keep it).

#include <string_view>

namespace PrivateCrypto {

using namespace std::string_view_literals;

// Attestation statement, signed by the issuer: label, mail code, "\n", key text, "\n", key text.
inline constexpr std::string_view activationLabel = "quorvel/activation/v1\n"sv;
// Route statement, signed by the device: label, route, "\n", attestation.
inline constexpr std::string_view routeLabel = "quorvel/route/v1\n"sv;
// Delivery receipt input: label (zero byte included), SHA-256 of the envelope.
inline constexpr std::string_view receiptDomain = "quorvel/delivery-receipt/v1\0"sv;
// Connection proof input: label (zero byte included), the connection's channel bytes (ConnectionProof.h).
inline constexpr std::string_view connectionDomain = "quorvel/connection/v1\0"sv;
// Payload signature input: label (zero byte included), recipient X25519 key, payload JSON.
inline constexpr std::string_view signatureDomain = "quorvel/message-signature/v1\0"sv;
// The HPKE `info` of every envelope.
inline constexpr std::string_view hpkeInfo = "quorvel/hpke/x25519-chachapoly/v1"sv;
// Fingerprint input: label, X25519 public key, Ed25519 public key.
inline constexpr std::string_view identityLabel = "quorvel/identity/v1"sv;
// Additional authenticated data of the local vault.
inline constexpr std::string_view vaultLabel = "Quorvel local vault 1"sv;
// Additional authenticated data of the vault key wrapped in the recovery file: label, then the file's
// header (format, version, work factor, salt), so that no header byte can be changed unnoticed.
inline constexpr std::string_view recoveryKeyLabel = "quorvel/recovery-key/v1"sv;

static_assert(receiptDomain.size() == 28 && receiptDomain.back() == '\0');
static_assert(connectionDomain.size() == 22 && connectionDomain.back() == '\0');
static_assert(signatureDomain.size() == 29 && signatureDomain.back() == '\0');

} // namespace PrivateCrypto
