// Cost of saving and loading the state document through the vault against the floor that no vault
// can go below: for a save, sealing that many bytes with AES-256-GCM and writing and fsyncing them to
// a new file in the same directory; for a load, reading that many bytes back and opening the seal.
// Everything else (the JSON text, the key look-up on the Secret Service, the rename and the directory
// sync of the durable replace) is the vault's overhead, which the ratios expose.
//
// Documents hold 1,000 and 10,000 mails with bodies of about 2 KB of mixed Turkish and English text.
// Vault operations and floors run in interleaved rounds (wall-clock time: the disk is part of the
// cost); each ratio is the median of the per-round ratios, so a busy disk slows both sides alike.
// Before each timed operation freed memory goes back to the system, as it has in a freshly started
// application (the one load happens at start-up), so every side pays for the memory it touches.
// The extra memory of one save and one load is the growth of the resident set while it runs (a
// load's includes the document it returns). Qt's own JSON parse and serialisation of the same text
// are printed for comparison. Prints `name: value` lines, the save ratio for 10,000 mails last.

#include "crypto/Primitives.h"
#include "storage/PrivateState.h"
#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Resident memory now and at its peak since the last reset (/proc/self/status, in MiB).
double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// How much the resident memory grows at most while `run` runs, in MiB.
template <typename Run>
double extraMemory(Run run)
{
    resetPeak();
    const double before = statusMegabytes("VmRSS:");
    run();
    return statusMegabytes("VmHWM:") - before;
}

// About 2 KB of mixed text: Turkish words with their special letters, English, digits, punctuation,
// quotes, line breaks and now and then a character beyond the basic plane.
QString body(QRandomGenerator& random)
{
    static const QStringList words = {
        QStringLiteral("merhaba"),   QStringLiteral("çalışma"),    QStringLiteral("İstanbul"),
        QStringLiteral("ğüşıöç"),    QStringLiteral("toplantı"),   QStringLiteral("yarın"),
        QStringLiteral("saat"),      QStringLiteral("14:30'da"),   QStringLiteral("görüşürüz"),
        QStringLiteral("the"),       QStringLiteral("report"),     QStringLiteral("is"),
        QStringLiteral("attached"),  QStringLiteral("Şükrü"),      QStringLiteral("Çağlar"),
        QStringLiteral("Ömer"),      QStringLiteral("ılık"),       QStringLiteral("\"alıntı\""),
        QStringLiteral("teşekkürler,"), QStringLiteral("lütfen"),  QStringLiteral("kontrol"),
        QStringLiteral("et."),       QStringLiteral("2024"),       QStringLiteral("€120"),
        QStringLiteral("👍"),        QStringLiteral("ve"),         QStringLiteral("bir"),
        QStringLiteral("şey"),       QStringLiteral("daha:\n"),    QStringLiteral("\n\n"),
    };
    QString text;
    text.reserve(2100);
    while (text.size() < 2000) {
        text += words[random.bounded(qsizetype(words.size()))];
        text += QLatin1Char(' ');
    }
    return text;
}

PrivateState document(int mails)
{
    QRandomGenerator random(42);
    PrivateState state = PrivateState::create();
    state.code = QStringLiteral("123456789");
    for (int i = 0; i < mails; ++i) {
        const bool outgoing = i % 3 == 0;
        const PrivatePeer peer{
            .route = QStringLiteral("route%1").arg(i % 50),
            .encryptionKey = sha256(QByteArray::number(i % 50)),
            .signingKey = sha256(QByteArray::number(i % 50 + 1000)),
        };
        PrivateMail mail{
            .id = QUuid::createUuid(),
            .subject = QStringLiteral("Konu %1: haftalık özet ve çalışma planı").arg(i),
            .body = body(random),
            .date = 780'000'000.0 + i * 61.123456789,
            .kind = PrivateMessageKind::message,
            .isOutgoing = outgoing,
            .peer = peer,
            .isDelivered = true,
        };
        if (outgoing)
            mail.recipientCode = QStringLiteral("98765432%1").arg(i % 10);
        (outgoing ? state.sent : state.inbox).append(mail);
        if (!outgoing)
            state.received.insert(mail.id, ReceivedRecord{.peer = peer, .contentHash = sha256(mail.body.toUtf8())});
    }
    for (int i = 0; i < 50; ++i) {
        const PrivatePeer peer{.route = QStringLiteral("route%1").arg(i),
                               .encryptionKey = sha256(QByteArray::number(i)),
                               .signingKey = sha256(QByteArray::number(i + 1000))};
        state.contacts.append(PrivateContact{.peer = peer, .isVerified = i % 2 == 0});
        state.knownPeers.insert(peer.route, peer);
        state.knownCodes.insert(QStringLiteral("1000000%1").arg(i, 2, 10, QLatin1Char('0')), peer);
    }
    return state;
}

// The floor of a save: seal, then write and fsync a new file of that size.
void floorSave(const QByteArray& key, const QByteArray& plaintext, const QString& directory)
{
    const QByteArray box = aes256GcmSeal(key, plaintext, QByteArrayLiteral("Quorvel local vault 1"));
    const QByteArray path = QFile::encodeName(directory + QStringLiteral("/floor.bin"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    qsizetype written = 0;
    while (written < box.size()) {
        const ssize_t count = ::write(fd, box.constData() + written, size_t(box.size() - written));
        if (count <= 0)
            qFatal("floor write failed");
        written += count;
    }
    ::fsync(fd);
    ::close(fd);
    ::unlink(path.constData());
}

// The floor of a load: read the file, open the seal.
void floorLoad(const QByteArray& key, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("floor read failed");
    const QByteArray box = file.readAll();
    if (!aes256GcmOpen(key, box, QByteArrayLiteral("Quorvel local vault 1")))
        qFatal("floor open failed");
}

struct Result
{
    double save = 0, saveFloor = 0, saveRatio = 0;
    double load = 0, loadFloor = 0, loadRatio = 0;
    double encode = 0, decode = 0;
    double saveMemory = 0, loadMemory = 0;
    qsizetype bytes = 0;
};

Result measure(int mails, int rounds, const QString& directory)
{
    const PrivateState state = document(mails);
    const PrivateVault vault(PrivateVault::Options{
        .directory = directory,
        .keyStore = std::make_shared<SecretServiceKeyStore>(SecretServiceKeyStore::Options{.allowPrompt = false}),
    });
    // Memory first, while freed memory is handed back to the system: what one save and one load
    // need on top of the document in memory (a load's result is a second document).
    Result result;
    malloc_trim(0);
    result.saveMemory = extraMemory([&] { vault.save(state); });
    malloc_trim(0);
    result.loadMemory = extraMemory([&] { vault.load<PrivateState>(); });
    malloc_trim(0);

    vault.save(state); // warms everything up
    const QByteArray key = vault.keychainKey(false);
    if (!(*vault.load<PrivateState>() == state))
        qFatal("the document did not read back");

    std::vector<double> saves, saveFloors, saveRatios, loads, loadFloors, loadRatios, encodes, decodes;
    for (int round = 0; round < rounds; ++round) {
        malloc_trim(0);
        auto start = Clock::now();
        vault.save(state);
        saves.push_back(millisecondsSince(start));

        malloc_trim(0);
        start = Clock::now();
        const QByteArray json = state.toJson();
        encodes.push_back(millisecondsSince(start));
        result.bytes = json.size();

        malloc_trim(0);
        start = Clock::now();
        floorSave(key, json, directory);
        saveFloors.push_back(millisecondsSince(start));
        saveRatios.push_back(saves.back() / saveFloors.back());

        malloc_trim(0);
        start = Clock::now();
        const std::optional<PrivateState> loaded = vault.load<PrivateState>();
        loads.push_back(millisecondsSince(start));

        malloc_trim(0);
        start = Clock::now();
        floorLoad(key, vault.filePath());
        loadFloors.push_back(millisecondsSince(start));
        loadRatios.push_back(loads.back() / loadFloors.back());

        malloc_trim(0);
        start = Clock::now();
        const PrivateState decoded = PrivateState::fromJson(json);
        decodes.push_back(millisecondsSince(start));
    }
    result.save = median(saves);
    result.saveFloor = median(saveFloors);
    result.saveRatio = median(saveRatios);
    result.load = median(loads);
    result.loadFloor = median(loadFloors);
    result.loadRatio = median(loadRatios);
    result.encode = median(encodes);
    result.decode = median(decodes);
    return result;
}

} // namespace

int main()
{
    // In the data directory, where the vault lives (the test session's private one under scripts/bench).
    QTemporaryDir directory(PrivateVault::defaultDirectory() + QStringLiteral("-bench-XXXXXX"));
    if (!directory.isValid())
        qFatal("no directory for the benchmark");

    const Result small = measure(1'000, 15, directory.path() + QStringLiteral("/1k"));
    const Result large = measure(10'000, 7, directory.path() + QStringLiteral("/10k"));

    for (const auto& [label, result] : {std::pair{"1k", small}, std::pair{"10k", large}}) {
        const double megabytes = double(result.bytes) / (1024.0 * 1024.0);
        std::printf("document size (%s): %.2f MiB\n", label, megabytes);
        std::printf("json encode (%s): %.2f ms\n", label, result.encode);
        std::printf("json decode (%s): %.2f ms\n", label, result.decode);
        std::printf("vault save (%s): %.2f ms\n", label, result.save);
        std::printf("floor save (%s): %.2f ms\n", label, result.saveFloor);
        std::printf("vault load (%s): %.2f ms\n", label, result.load);
        std::printf("floor load (%s): %.2f ms\n", label, result.loadFloor);
        std::printf("vault save per MiB (%s): %.2f ms\n", label, result.save / megabytes);
        std::printf("vault load per MiB (%s): %.2f ms\n", label, result.load / megabytes);
        std::printf("vault save extra memory (%s): %.1f MiB\n", label, result.saveMemory);
        std::printf("vault load extra memory (%s): %.1f MiB\n", label, result.loadMemory);
        std::printf("vault load vs floor (%s): %.2f\n", label, result.loadRatio);
        std::printf("vault save vs floor (%s): %.2f\n", label, result.saveRatio);
    }

    // Qt's own JSON of the same text, for comparison with the document's direct writer and reader.
    const QByteArray json = document(10'000).toJson();
    auto start = Clock::now();
    const QJsonDocument parsed = QJsonDocument::fromJson(json);
    std::printf("qt json parse (10k): %.2f ms\n", millisecondsSince(start));
    start = Clock::now();
    const QByteArray again = parsed.toJson(QJsonDocument::Compact);
    std::printf("qt json serialise (10k): %.2f ms\n", millisecondsSince(start));

    const double perMiBSmall = small.save / double(small.bytes);
    const double perMiBLarge = large.save / double(large.bytes);
    std::printf("save time per byte, 10k vs 1k: %.2f\n", perMiBLarge / perMiBSmall);
    std::printf("load time per byte, 10k vs 1k: %.2f\n",
                (large.load / double(large.bytes)) / (small.load / double(small.bytes)));
    std::printf("peak memory: %.1f MiB\n", peakMegabytes());
    std::printf("vault save vs floor (10k): %.2f\n", large.saveRatio);
    return 0;
}
