#include "storage/VaultBox.h"

#include "crypto/Labels.h"
#include "crypto/Primitives.h"

namespace vaultbox {
namespace {

QByteArray context()
{
    return QByteArray::fromRawData(PrivateCrypto::vaultLabel.data(), qsizetype(PrivateCrypto::vaultLabel.size()));
}

} // namespace

QByteArray seal(const QByteArray& key, const QByteArray& plaintext)
{
    return aes256GcmSeal(key, plaintext, context());
}

std::optional<QByteArray> open(const QByteArray& key, const QByteArray& box)
{
    if (box.size() < minimumLength)
        return std::nullopt;
    return aes256GcmOpen(key, box, context());
}

} // namespace vaultbox
