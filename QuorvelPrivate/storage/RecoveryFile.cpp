/*
 * Seals the 32-byte vault key into the 88-byte recovery file under a key derived from the recovery
 * code and opens it again, and packs the recovery and vault files into one move file and splits
 * it. Both readers check the header before any key derivation, so malformed or over-costly input
 * fails cheaply with a RecoveryError. The PrivateVault operations build on these, and decode the
 * vault with the unwrapped key before anything is written to the disk or the keyring.
 */
#include "storage/RecoveryFile.h"

#include "crypto/Labels.h"
#include "crypto/Primitives.h"
#include "storage/DurableFile.h"
#include "storage/KeyCreationLock.h"
#include "storage/PrivateVault.h"
#include "storage/VaultBox.h"
#include "storage/VaultLog.h"

#include <QtEndian>

#include <cstring>

QString message(RecoveryError error)
{
    switch (error) {
    case RecoveryError::noRecoveryFile:
        return QStringLiteral(
            "Bu cihazda kurtarma kodu yok. Önce “Kurtarma kodu oluştur” ile bir kod oluştur.");
    case RecoveryError::truncated:
        return QStringLiteral("Dosya eksik: sonu kesilmiş ya da bozulmuş.");
    case RecoveryError::unknownFormat:
        return QStringLiteral("Bu dosya bir Quorvel kurtarma veya taşıma dosyası değil.");
    case RecoveryError::unsupportedVersion:
        return QStringLiteral("Bu dosya Quorvel’in başka bir sürümüyle oluşturulmuş ve burada açılamıyor.");
    case RecoveryError::unsupportedCost:
        return QStringLiteral("Dosyanın şifreleme ayarları desteklenmiyor.");
    case RecoveryError::wrongCode:
        return QStringLiteral("Kurtarma kodu yanlış. Hiçbir şey değiştirilmedi.");
    case RecoveryError::vaultMismatch:
        return QStringLiteral("Kurtarma kodu doğru, ancak posta kasası bu anahtarla açılmadı.");
    case RecoveryError::vaultExists:
        return QStringLiteral("Bu bilgisayarda zaten bir posta kasası var. Geri yükleme yapılmadı.");
    case RecoveryError::tooManyAttempts:
        return QStringLiteral("Çok fazla yanlış deneme yapıldı. Biraz bekleyip tekrar dene.");
    }
    return {};
}

namespace {

[[noreturn]] void fail(RecoveryError error)
{
    throw Failure<RecoveryError>(error);
}

constexpr char recoveryMagic[] = "QRVLRCVR";
constexpr char moveMagic[] = "QRVLMOVE";
constexpr int magicLength = 8;
constexpr int vaultKeyLength = 32;

// The accepted work factors: generous enough for stronger settings in later versions, bounded so
// that a planted file cannot ask for more memory than a desktop has.
bool acceptable(const ScryptCost& cost)
{
    // The default {17, 8, 1} passes; a file with log2N 21 or p 0 fails check as unsupportedCost.
    return cost.log2N >= 10 && cost.log2N <= 20 && cost.r >= 1 && cost.r <= 32 && cost.p >= 1 && cost.p <= 4;
}

QByteArray header(ScryptCost cost, const QByteArray& salt)
{
    // The magic, the version and the three cost bytes, then the 16-byte salt, make 28 bytes
    // (headerLength), with the cost at offsets 9 to 11 where check reads it.
    QByteArray header(recoveryMagic, magicLength);
    header.append(char(recoveryfile::version));
    header.append(char(cost.log2N));
    header.append(char(cost.r));
    header.append(char(cost.p));
    header.append(salt);
    return header;
}

QByteArray authenticatedData(const QByteArray& header)
{
    // Because the whole header is authenticated, a lowered cost or a swapped salt makes the box
    // fail to open in unwrap, reported as wrongCode.
    return QByteArray(PrivateCrypto::recoveryKeyLabel.data(),
                      qsizetype(PrivateCrypto::recoveryKeyLabel.size())) +
           header;
}

// A copy of a key that is wiped when it goes.
struct WipedKey
{
    QByteArray bytes;
    ~WipedKey()
    {
        // Only a non-empty buffer this object alone references is cleansed; one shared with
        // another QByteArray is left as is.
        if (!bytes.isEmpty() && bytes.isDetached())
            cleanse(bytes);
    }
};

} // namespace

namespace recoveryfile {

QByteArray wrap(const QByteArray& vaultKey, const RecoveryCode& code, ScryptCost cost, const QByteArray& salt)
{
    // Checked before the costly derivation, and thrown as PlatformError(crypto) rather than as a
    // RecoveryError.
    if (vaultKey.size() != vaultKeyLength || salt.size() != saltLength || !acceptable(cost))
        throw PlatformError(PlatformError::Domain::crypto, "recovery file: key, salt or cost out of range");
    const QByteArray head = header(cost, salt);
    const Secret<recoveryKeyLength> key = recoveryKey(code, salt, cost);
    // The 28 header bytes plus the 60-byte sealed box give the 88 bytes that check expects.
    WipedKey wrapping{key.toByteArray()};
    return head + aes256GcmSeal(wrapping.bytes, vaultKey, authenticatedData(head));
}

QByteArray wrap(const QByteArray& vaultKey, const RecoveryCode& code, ScryptCost cost)
{
    return wrap(vaultKey, code, cost, randomBytes(saltLength));
}

ScryptCost check(const QByteArray& file)
{
    // The order fixes the reported case: wrong magic is unknownFormat even for a long file, then a
    // wrong version byte is unsupportedVersion, and only then is the length tested.
    if (file.size() >= magicLength && std::memcmp(file.constData(), recoveryMagic, magicLength) != 0)
        fail(RecoveryError::unknownFormat);
    if (file.size() > magicLength && quint8(file[magicLength]) != version)
        fail(RecoveryError::unsupportedVersion);
    if (file.size() != length)
        fail(file.size() < magicLength ? RecoveryError::unknownFormat : RecoveryError::truncated);
    const ScryptCost cost{quint8(file[9]), quint8(file[10]), quint8(file[11])};
    if (!acceptable(cost))
        fail(RecoveryError::unsupportedCost);
    return cost;
}

QByteArray unwrap(const QByteArray& file, const RecoveryCode& code)
{
    // check runs first, so a malformed file or an out-of-range cost never reaches the memory-hard
    // derivation.
    const ScryptCost cost = check(file);
    const QByteArray head = file.left(headerLength);
    // The salt is the header's last 16 bytes (offset 12); the box is everything from offset 28.
    const Secret<recoveryKeyLength> key = recoveryKey(code, head.right(saltLength), cost);
    WipedKey wrapping{key.toByteArray()};
    std::optional<QByteArray> vaultKey =
        aes256GcmOpen(wrapping.bytes, file.mid(headerLength), authenticatedData(head));
    // A wrong code and an altered file look the same: either way the box does not open.
    if (!vaultKey || vaultKey->size() != vaultKeyLength)
        fail(RecoveryError::wrongCode);
    return *vaultKey;
}

} // namespace recoveryfile

namespace movefile {

QByteArray pack(const QByteArray& recovery, const QByteArray& vault)
{
    QByteArray file(moveMagic, magicLength);
    file.append(char(version));
    // The three zero bytes put the lengths at offset 12, and the 4 + 8 length bytes end the header
    // at 24.
    file.append(3, '\0');
    char lengths[12];
    qToBigEndian(quint32(recovery.size()), lengths);
    qToBigEndian(quint64(vault.size()), lengths + 4);
    file.append(lengths, sizeof lengths);
    file.reserve(file.size() + recovery.size() + vault.size());
    file.append(recovery);
    file.append(vault);
    return file;
}

Contents unpack(const QByteArray& file)
{
    if (file.size() >= magicLength && std::memcmp(file.constData(), moveMagic, magicLength) != 0)
        fail(RecoveryError::unknownFormat);
    if (file.size() < magicLength)
        fail(RecoveryError::unknownFormat);
    if (file.size() > magicLength && quint8(file[magicLength]) != version)
        fail(RecoveryError::unsupportedVersion);
    if (file.size() < headerLength)
        fail(RecoveryError::truncated);
    const quint32 recoveryLength = qFromBigEndian<quint32>(file.constData() + 12);
    const quint64 vaultLength = qFromBigEndian<quint64>(file.constData() + 16);
    const quint64 rest = quint64(file.size() - headerLength);
    // vaultLength > rest is tested first so that the sum cannot wrap around 64 bits. Example: a
    // 212-byte file stating lengths 88 and 100 passes; one trailing byte more, or a stated vault
    // length of 101, is truncated.
    if (recoveryLength != quint32(recoveryfile::length) || vaultLength > rest ||
        rest != quint64(recoveryLength) + vaultLength)
        fail(RecoveryError::truncated);
    Contents contents{file.mid(headerLength, recoveryLength), file.mid(headerLength + recoveryLength)};
    // Only the recovery header is checked here; its box is opened later by unwrap.
    recoveryfile::check(contents.recovery);
    if (contents.vault.size() < vaultbox::minimumLength)
        fail(RecoveryError::truncated);
    return contents;
}

} // namespace movefile

// The vault's recovery operations.

namespace {

QByteArray readRecoveryFile(FileSystem& files, const QString& path)
{
    // A missing file is the user-facing noRecoveryFile; a file that exists but cannot be read is a
    // PlatformError.
    if (!files.exists(path))
        fail(RecoveryError::noRecoveryFile);
    int error = 0;
    QByteArray file = files.readAll(path, error);
    if (error != 0)
        throw PlatformError(PlatformError::Domain::file, "cannot read the recovery file");
    return file;
}

} // namespace

QString PrivateVault::recoveryFilePath() const
{
    return m_directory + QLatin1Char('/') + recoveryFileName();
}

bool PrivateVault::hasRecoveryFile() const
{
    return m_files->exists(recoveryFilePath());
}

void PrivateVault::writeRecoveryFile(const RecoveryCode& code, ScryptCost cost) const
{
    const WipedKey key{keychainKey(false)};
    const QByteArray file = recoveryfile::wrap(key.bytes, code, cost);
    // The directory is made with mode 0700 before the file is replaced with mode 0600.
    durable::makeDirectories(*m_files, m_directory, 0700);
    durable::replaceFile(*m_files, recoveryFilePath(), file, 0600);
    qCInfo(lcVault, "wrote a new recovery file");
}

void PrivateVault::recoverJson(const RecoveryCode& code,
                               const std::function<void(const QByteArray&)>& decode) const
{
    // A wrong code fails here, before the vault file is even read.
    const WipedKey key{recoveryfile::unwrap(readRecoveryFile(*m_files, recoveryFilePath()), code)};
    int error = 0;
    QByteArray box = m_files->readAll(filePath(), error);
    // An unreadable vault file is reported as vaultMismatch, like a vault the key does not open.
    if (error != 0)
        fail(RecoveryError::vaultMismatch);
    decodeRecovered(key.bytes, std::move(box), decode);
    // Stored only after the vault opened and decoded, so the keyring never receives a key that
    // fails to open this vault.
    storeRecoveredKey(key.bytes);
    qCInfo(lcVault, "recovered the vault key from the recovery file");
}

QByteArray PrivateVault::moveFile() const
{
    const QByteArray recovery = readRecoveryFile(*m_files, recoveryFilePath());
    // Checked before packing, so a recovery file with a bad header is not exported.
    recoveryfile::check(recovery);
    int error = 0;
    const QByteArray vault = m_files->readAll(filePath(), error);
    if (error != 0)
        throw PlatformError(PlatformError::Domain::file, "cannot read the vault file");
    return movefile::pack(recovery, vault);
}

void PrivateVault::restoreJson(const QByteArray& moveFile, const RecoveryCode& code, bool replaceExisting,
                               const std::function<void(const QByteArray&)>& decode) const
{
    const movefile::Contents contents = movefile::unpack(moveFile);
    // Unwrapping and decoding come before any disk check or write, so a wrong code or a damaged
    // move file changes nothing, and a wrong code is reported even when a vault exists.
    const WipedKey key{recoveryfile::unwrap(contents.recovery, code)};
    decodeRecovered(key.bytes, contents.vault, decode);
    if (!replaceExisting && m_files->exists(filePath()))
        fail(RecoveryError::vaultExists);
    durable::makeDirectories(*m_files, m_directory, 0700);
    // The recovery file first: a vault on the disk is then never without the means to open it again.
    durable::replaceFile(*m_files, recoveryFilePath(), contents.recovery, 0600);
    durable::replaceFile(*m_files, filePath(), contents.vault, 0600);
    storeRecoveredKey(key.bytes);
    qCInfo(lcVault, "restored the vault from a move file");
}

void PrivateVault::decodeRecovered(const QByteArray& key, QByteArray box,
                                   const std::function<void(const QByteArray&)>& decode)
{
    std::optional<QByteArray> json = vaultbox::open(key, std::move(box));
    if (!json)
        fail(RecoveryError::vaultMismatch);
    const WipedOnExit wipe{*json};
    // A PlatformError or QuorvelFailure from decode becomes vaultMismatch; other exception types
    // pass through unchanged.
    try {
        decode(*json);
    } catch (const PlatformError&) {
        fail(RecoveryError::vaultMismatch);
    } catch (const QuorvelFailure&) {
        fail(RecoveryError::vaultMismatch);
    }
}

void PrivateVault::storeRecoveredKey(const QByteArray& key) const
{
    // Under the per-user creation lock, so that no other writer creates a key of its own meanwhile.
    // The Secret Service replaces an item with equal attributes, which is what is wanted here: any
    // item there holds a key that does not open this vault.
    const KeyCreationLock lock(m_creationLockPath, m_creationLockTimeout);
    m_keys->add(service(), account(), key);
    // Reading the item back confirms the keyring returns this exact key; nothing found or
    // different bytes throw a keychain failure with status 0.
    const std::optional<QByteArray> stored = m_keys->find(service(), account());
    const WipedKey storedKey{stored.value_or(QByteArray())};
    if (storedKey.bytes != key)
        throw Failure<PrivateVaultError>(PrivateVaultError::keychain);
}
