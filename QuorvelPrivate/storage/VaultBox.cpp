/*
 * Seals and opens the vault box with AES-256-GCM through OpenSSL, inside the caller's buffer.
 * `seal` moves the text right by the nonce length, writes a fresh random nonce in front, feeds the
 * vault label as additional data, encrypts in place and writes the tag behind. `open` copies the
 * tag out, decrypts in place, checks the tag, and then moves the text back to offset 0. Both pass
 * the text to OpenSSL through `inPieces`, which cuts it to int-sized lengths.
 */
#include "storage/VaultBox.h"

#include "crypto/Labels.h"
#include "crypto/Primitives.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>

namespace vaultbox {
namespace {

const unsigned char* bytes(const char* data)
{
    return reinterpret_cast<const unsigned char*>(data);
}

unsigned char* bytes(char* data)
{
    return reinterpret_cast<unsigned char*>(data);
}

constexpr int keyLength = 32;

// GCM encrypts and decrypts in place when input and output are the same buffer. Lengths are passed
// to OpenSSL in pieces, since its calls take int lengths.
template <typename Update> bool inPieces(unsigned char* data, qsizetype size, Update update)
{
    // Each piece is at most 1 GiB, which fits an int: 2.5 GiB of text goes as 1 GiB, 1 GiB and 0.5
    // GiB. GCM writes exactly as many bytes as it reads, so any other count fails.
    constexpr qsizetype piece = 1 << 30;
    for (qsizetype done = 0; done < size; done += piece) {
        const int length = int(std::min(piece, size - done));
        int written = 0;
        if (!update(data + done, length, &written) || written != length)
            return false;
    }
    return true;
}

} // namespace

QByteArray seal(const QByteArray& key, QByteArray plaintext)
{
    if (key.size() != keyLength)
        throw PlatformError(PlatformError::Domain::crypto, "vault key is not 32 bytes");
    const qsizetype size = plaintext.size();
    // Make room for the nonce in front and the tag behind, then encrypt where the text now lies.
    plaintext.resize(size + minimumLength);
    char* const box = plaintext.data();
    std::memmove(box + nonceLength, box, size_t(size));
    const QByteArray nonce = randomBytes(nonceLength);
    std::memcpy(box, nonce.constData(), nonceLength);

    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // An update with a null output feeds the label as additional data only. The final call must
    // write nothing for GCM.
    const bool sealed =
        ctx &&
        EVP_EncryptInit_ex2(ctx.get(), ossl::aes256GcmCipher(), bytes(key.constData()), bytes(box),
                            nullptr) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(PrivateCrypto::vaultLabel.data()),
                          int(PrivateCrypto::vaultLabel.size())) == 1 &&
        inPieces(bytes(box + nonceLength), size,
                 [&](unsigned char* at, int count, int* written) {
                     return EVP_EncryptUpdate(ctx.get(), at, written, at, count) == 1;
                 }) &&
        EVP_EncryptFinal_ex(ctx.get(), bytes(box + nonceLength + size), &length) == 1 && length == 0 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, tagLength, box + nonceLength + size) == 1;
    if (!sealed) {
        // The buffer may still hold plaintext, so it is wiped before the error is reported.
        cleanse(plaintext);
        ossl::fail("seal the vault");
    }
    return plaintext;
}

std::optional<QByteArray> open(const QByteArray& key, QByteArray box)
{
    // Unlike `seal`, a wrong key length here gives nothing rather than a throw.
    if (key.size() != keyLength || box.size() < minimumLength)
        return std::nullopt;
    const qsizetype size = box.size() - minimumLength;
    char* const data = box.data();
    char tag[tagLength];
    // For a 128-byte box the text is 100 bytes at 12..111, and the tag is the last 16 bytes.
    std::memcpy(tag, data + nonceLength + size, tagLength);

    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    const bool opened =
        ctx &&
        EVP_DecryptInit_ex2(ctx.get(), ossl::aes256GcmCipher(), bytes(key.constData()), bytes(data),
                            nullptr) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(PrivateCrypto::vaultLabel.data()),
                          int(PrivateCrypto::vaultLabel.size())) == 1 &&
        inPieces(bytes(data + nonceLength), size,
                 [&](unsigned char* at, int count, int* written) {
                     return EVP_DecryptUpdate(ctx.get(), at, written, at, count) == 1;
                 }) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, tagLength, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), bytes(data + nonceLength + size), &length) == 1;
    // A box that fails to open is an expected outcome, so the OpenSSL error queue is emptied
    // either way.
    ERR_clear_error();
    if (!opened) {
        // Whatever was decrypted is unauthenticated: it goes unread.
        cleanse(box);
        return std::nullopt;
    }
    // The plaintext moves back to the front and the buffer is cut to its length.
    std::memmove(data, data + nonceLength, size_t(size));
    box.truncate(size);
    return box;
}

} // namespace vaultbox
