// Cost of sealing and opening against the cost of the primitives they are made of. Prints
// `name: value` lines (microseconds of CPU time per operation) and, last, the ratio of one seal plus
// one open of a 2 KB message to the sum of the primitive operations those two must perform:
//   seal: X25519 key generation, X25519, Ed25519 sign, ChaCha20-Poly1305 seal
//   open: X25519, ChaCha20-Poly1305 open, Ed25519 verify
// Everything else (JSON, base64, HKDF, copying, key import) is overhead that the ratio exposes.
// Operations and primitives are measured in interleaved rounds and the ratio is the median of the
// per-round ratios, so that a busy machine slows both sides alike.
#include "crypto/Primitives.h"
#include "crypto/PrivateCrypto.h"
#include "crypto/SignedPayload.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

volatile std::size_t sink; // keeps results alive

// CPU time of this thread in microseconds: time spent descheduled on a shared machine is not ours.
double cpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double median(std::vector<double> samples)
{
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

struct Operation
{
    const char* name;
    std::function<void()> run;
    double weight = 1; // how often one seal+open performs it (for primitives)
    std::vector<double> samples;

    double batch(int calls)
    {
        const double start = cpuMicroseconds();
        for (int i = 0; i < calls; ++i)
            run();
        return (cpuMicroseconds() - start) / calls;
    }
};

// Runs `rounds` rounds; in each, every operation runs `calls` times. Returns the per-round ratio of
// the sum of `measured` to the weighted sum of `baseline`, and fills each operation's samples.
double interleaved(std::vector<Operation>& measured, std::vector<Operation>& baseline, int rounds, int calls)
{
    for (auto* group : {&measured, &baseline})
        for (auto& operation : *group)
            operation.batch(calls / 4 + 1); // warm-up
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double top = 0;
        double bottom = 0;
        for (auto& operation : measured) {
            operation.samples.push_back(operation.batch(calls));
            top += operation.samples.back();
        }
        for (auto& operation : baseline) {
            operation.samples.push_back(operation.batch(calls));
            bottom += operation.weight * operation.samples.back();
        }
        ratios.push_back(top / bottom);
    }
    return median(ratios);
}

void print(const char* name, double value)
{
    std::printf("%s: %.2f\n", name, value);
}

void printAll(const char* prefix, const std::vector<Operation>& operations)
{
    for (const auto& operation : operations)
        std::printf("%s%s us: %.2f\n", prefix, operation.name, median(operation.samples));
}

PrivatePayload message(const PrivateIdentity& sender, int bodyBytes)
{
    return PrivatePayload{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                          PrivateMessageKind::message,
                          sender.peer(QStringLiteral("cm91dGUtb2YtdGhlLXNlbmRlci0zMi1ieXRlcy1sb25n")),
                          QStringLiteral("Haftalık toplantı notları"),
                          QString(bodyBytes, QLatin1Char('x')),
                          789654321.25,
                          std::nullopt};
}

// Keys and inputs of the primitive operations, of the sizes one seal and one open handle.
struct PrimitiveInputs
{
    ossl::Pkey ephemeral = x25519Generate();
    ossl::Pkey recipientPublic = x25519PublicKey(rawPublicKey(x25519Generate().get()));
    ossl::Pkey signer = ed25519Generate();
    ossl::Pkey verifier = ed25519PublicKey(rawPublicKey(signer.get()));
    QByteArray signed_;
    QByteArray signature;
    QByteArray plaintext;
    QByteArray aad = QByteArray(PrivateCrypto::headerLength, 'h');
    QByteArray sealed;
    Secret<32> key;
    Secret<12> nonce;

    PrimitiveInputs(qsizetype signedBytes, qsizetype encryptedBytes)
        : signed_(signedBytes, 'm'), plaintext(encryptedBytes, 'p')
    {
        signature = ed25519Sign(signer.get(), byteSpan(signed_));
        sealed = chacha20Poly1305Seal(key.span(), nonce.span(), byteSpan(aad), byteSpan(plaintext));
    }
};

std::vector<Operation> primitives(PrimitiveInputs& in)
{
    return {
        {"x25519 keygen", [&] { sink = std::size_t(x25519Generate() != nullptr); }},
        {"x25519 derive",
         [&] {
             Secret<32> shared;
             x25519(in.ephemeral.get(), in.recipientPublic.get(), shared.span());
         },
         2},
        {"ed25519 sign",
         [&] { sink = std::size_t(ed25519Sign(in.signer.get(), byteSpan(in.signed_)).size()); }},
        {"ed25519 verify",
         [&] {
             sink =
                 std::size_t(ed25519Verify(in.verifier.get(), byteSpan(in.signed_), byteSpan(in.signature)));
         }},
        {"chacha20-poly1305 seal",
         [&] {
             sink = std::size_t(chacha20Poly1305Seal(in.key.span(), in.nonce.span(), byteSpan(in.aad),
                                                     byteSpan(in.plaintext))
                                    .size());
         }},
        {"chacha20-poly1305 open",
         [&] {
             sink = std::size_t(
                 chacha20Poly1305Open(in.key.span(), in.nonce.span(), byteSpan(in.aad), byteSpan(in.sealed))
                     ->size());
         }},
    };
}

double sealAndOpen(const PrivateIdentity& sender, const PrivateIdentity& recipient, int body,
                   const char* label)
{
    const QByteArray recipientKey = recipient.encryptionPublicKey();
    const PrivatePayload payload = message(sender, body);
    const QByteArray envelope = PrivateCrypto::seal(payload, sender, recipientKey);
    const QByteArray payloadJson = payload.toJson();
    const qsizetype signedJson = SignedPayload{payloadJson, QByteArray(64, 0)}.toJson().size();
    PrimitiveInputs inputs(signatureInput(payloadJson, recipientKey).size(), signedJson);

    std::vector<Operation> operations{
        {"seal", [&] { sink = std::size_t(PrivateCrypto::seal(payload, sender, recipientKey).size()); }},
        {"open", [&] { sink = std::size_t(PrivateCrypto::open(envelope, recipient).body.size()); }},
    };
    std::vector<Operation> parts = primitives(inputs);
    const double ratio = interleaved(operations, parts, 15, 60);

    std::printf("# %s body: signed input %lld bytes, encrypted %lld bytes, envelope %lld bytes\n", label,
                static_cast<long long>(inputs.signed_.size()), static_cast<long long>(signedJson),
                static_cast<long long>(envelope.size()));
    const std::string prefix = std::string(label) + " ";
    printAll(prefix.c_str(), operations);
    printAll(prefix.c_str(), parts);
    return ratio;
}

} // namespace

int main()
{
    const PrivateIdentity sender = PrivateIdentity::create();
    const PrivateIdentity recipient = PrivateIdentity::create();

    const double ratio2k = sealAndOpen(sender, recipient, 2048, "2KB");
    const double ratio30k = sealAndOpen(sender, recipient, 30000, "30000B");
    print("30000B seal+open vs primitives", ratio30k);

    // Receipts over the 2 KB envelope: SHA-256 of the envelope, then Ed25519 over 60 bytes.
    const QByteArray envelope =
        PrivateCrypto::seal(message(sender, 2048), sender, recipient.encryptionPublicKey());
    const QByteArray receipt = PrivateCrypto::receipt(envelope, recipient);
    const QByteArray signingKey = recipient.signingPublicKey();
    const QByteArray input = PrivateCrypto::receiptInput(envelope);
    const auto verifier = ed25519PublicKey(signingKey);
    std::vector<Operation> receipts{
        {"receipt", [&] { sink = std::size_t(PrivateCrypto::receipt(envelope, recipient).size()); }},
        {"verifyReceipt",
         [&] { sink = std::size_t(PrivateCrypto::verifyReceipt(receipt, envelope, signingKey)); }},
    };
    std::vector<Operation> receiptParts{
        {"sha256 of envelope", [&] { sink = std::size_t(sha256(envelope).size()); }, 2},
        {"ed25519 sign", [&] { sink = std::size_t(recipient.sign(input).size()); }},
        {"ed25519 verify",
         [&] { sink = std::size_t(ed25519Verify(verifier.get(), byteSpan(input), byteSpan(receipt))); }},
    };
    const double receiptRatio = interleaved(receipts, receiptParts, 15, 60);
    printAll("receipt: ", receipts);
    printAll("receipt: ", receiptParts);
    print("receipt+verifyReceipt vs primitives", receiptRatio);

    print("seal+open vs primitives", ratio2k);
    return 0;
}
