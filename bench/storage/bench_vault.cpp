// Cost of saving and loading the state document through the vault against the floor that no vault
// can go below: for a save, sealing that many bytes in place with VaultBox (AES-256-GCM) and writing
// them to a new file in the same directory, with the file and the directory flushed, the key in hand;
// for a load, reading that many bytes back and opening the seal.
// Everything else (the JSON text, the key look-up on the Secret Service, the rename of the durable
// replace) is the vault's overhead, which the ratios expose.
//
// Documents hold 1,000 and 10,000 mails with bodies of about 2 KB of mixed Turkish and English text.
// Each timed save writes the document of the round before with one mail more, as a commit after a
// mail arrived does, through the same vault (which keeps its Secret Service connection) and from a
// copy of the document (which keeps the JSON text of its unchanged mails). The floor writes the same
// bytes.
// Vault operations and floors run in interleaved rounds (wall-clock time: the disk is part of the
// cost); each ratio is the median of the per-round ratios, so a busy disk slows both sides alike.
// A save lets go of the file it replaced on a thread of its own (DurableFile.h); the floor is timed
// only once that is done, so that it never pays for the save before it.
// Before each timed operation freed memory goes back to the system, as it has in a freshly started
// application (the one load happens at start-up), so every side pays for the memory it touches.
// The extra memory of one save and one load is the growth of the resident set while it runs (a
// load's includes the document it returns; the first save's the text it keeps for the next).
// `json encode` is a document's whole text written from nothing (the first save after a start),
// `json encode of one change` the same with the text of all other mails kept from the save before.
// The `save step` lines time the parts of a save one by one, the text written into the buffer of the
// step before (see `stepsRatio` below): where the time of a save goes.
// Qt's own JSON parse and serialisation of the same text are printed for comparison. Prints
// `name: value` lines, the two save ratios last.

#include "crypto/Primitives.h"
#include "storage/DurableFile.h"
#include "storage/PrivateState.h"
#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"
#include "storage/VaultBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// How many descriptors the process holds.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Waits until the process holds no more descriptors than `before`: the file that a save replaced is
// then closed and freed.
void waitForRelease(int before)
{
    for (int i = 0; i < 100'000 && openDescriptors() > before; ++i)
        ::usleep(100);
}

// How much the resident memory grows at most while `run` runs, in MiB.
template <typename Run> double extraMemory(Run run)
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
        QStringLiteral("merhaba"),
        QStringLiteral("çalışma"),
        QStringLiteral("İstanbul"),
        QStringLiteral("ğüşıöç"),
        QStringLiteral("toplantı"),
        QStringLiteral("yarın"),
        QStringLiteral("saat"),
        QStringLiteral("14:30'da"),
        QStringLiteral("görüşürüz"),
        QStringLiteral("the"),
        QStringLiteral("report"),
        QStringLiteral("is"),
        QStringLiteral("attached"),
        QStringLiteral("Şükrü"),
        QStringLiteral("Çağlar"),
        QStringLiteral("Ömer"),
        QStringLiteral("ılık"),
        QStringLiteral("\"alıntı\""),
        QStringLiteral("teşekkürler,"),
        QStringLiteral("lütfen"),
        QStringLiteral("kontrol"),
        QStringLiteral("et."),
        QStringLiteral("2024"),
        QStringLiteral("€120"),
        QStringLiteral("👍"),
        QStringLiteral("ve"),
        QStringLiteral("bir"),
        QStringLiteral("şey"),
        QStringLiteral("daha:\n"),
        QStringLiteral("\n\n"),
    };
    QString text;
    text.reserve(2100);
    while (text.size() < 2000) {
        text += words[random.bounded(qsizetype(words.size()))];
        text += QLatin1Char(' ');
    }
    return text;
}

PrivatePeer peerNumber(int i)
{
    return PrivatePeer{
        .route = QStringLiteral("route%1").arg(i % 50),
        .encryptionKey = sha256(QByteArray::number(i % 50)),
        .signingKey = sha256(QByteArray::number(i % 50 + 1000)),
    };
}

// Mail number `i`: every third one sent, the others received (with their received record).
void addMail(PrivateState& state, QRandomGenerator& random, int i)
{
    const bool outgoing = i % 3 == 0;
    const PrivatePeer peer = peerNumber(i);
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
    if (!outgoing)
        state.received.insert(mail.id,
                              ReceivedRecord{.peer = peer, .contentHash = sha256(mail.body.toUtf8())});
    (outgoing ? state.sent : state.inbox).prepend(std::move(mail));
}

PrivateState document(int mails)
{
    QRandomGenerator random(42);
    PrivateState state = PrivateState::create();
    state.code = QStringLiteral("123456789");
    for (int i = 0; i < mails; ++i)
        addMail(state, random, i);
    for (int i = 0; i < 50; ++i) {
        const PrivatePeer peer = peerNumber(i);
        state.contacts.append(PrivateContact{.peer = peer, .isVerified = i % 2 == 0});
        state.knownPeers.insert(peer.route, peer);
        state.knownCodes.insert(QStringLiteral("1000000%1").arg(i, 2, 10, QLatin1Char('0')), peer);
    }
    return state;
}

// The whole text of `state`, none of it kept from an earlier write.
QByteArray freshJson(PrivateState state)
{
    state.jsonCache = StateJsonCacheRef();
    return state.toJson();
}

// The floor of a save: seal the text in place, then write it to a new file and flush the file and
// the directory. The file is removed afterwards by the caller, outside the timing.
void floorSave(const QByteArray& key, QByteArray plaintext, const QString& path)
{
    const QByteArray box = vaultbox::seal(key, std::move(plaintext));
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        qFatal("floor open failed");
    qsizetype written = 0;
    while (written < box.size()) {
        const ssize_t count = ::write(fd, box.constData() + written, size_t(box.size() - written));
        if (count <= 0)
            qFatal("floor write failed");
        written += count;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        qFatal("floor fsync failed");
    const int directory =
        ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || ::fsync(directory) != 0)
        qFatal("floor directory fsync failed");
    ::close(directory);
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
    double encode = 0, encodeOneChange = 0, decode = 0;
    // The steps of one save, each timed on its own: the key look-up through the kept connection, the
    // text of one change into a buffer kept from the save before (memory the process already has),
    // the seal in place, and the durable replace of a file of that size.
    double stepLookUp = 0, stepKeptBuffer = 0, stepSeal = 0, stepReplace = 0;
    // Their sum against the floor of the same round: what a save costs once the vault hands the
    // buffer of one save to the text of the next, instead of writing each text into fresh memory.
    double stepsRatio = 0;
    double saveMemory = 0, loadMemory = 0;
    qsizetype bytes = 0;
};

// Every round's figures, one series each; the result is their medians.
struct Series
{
    std::vector<double> saves, saveFloors, saveRatios, loads, loadFloors, loadRatios, encodes,
        encodesOneChange, decodes, lookUps, keptBuffers, seals, replaces, stepsRatios;
};

// What the rounds over one vault share.
struct Bench
{
    const PrivateVault& vault;
    SecretServiceKeyStore& keys;
    QByteArray key;
    QString floorPath;
    QString stepsPath;
    FileSystem disk;
    QByteArray kept; // the buffer of the step-by-step save before
};

// What one save and one load need on top of the document in memory (a load's result is a second
// document), measured while freed memory is handed back to the system.
void measureMemory(const PrivateVault& vault, const PrivateState& state, Result& result)
{
    malloc_trim(0);
    result.saveMemory = extraMemory([&] { vault.save(state); });
    malloc_trim(0);
    result.loadMemory = extraMemory([&] { vault.load<PrivateState>(); });
    malloc_trim(0);
}

// A save of `next` through the vault against the floor: the same bytes in hand (checked against a
// write from nothing), sealed and written.
void timeSave(Bench& bench, const PrivateState& next, Series& series, Result& result)
{
    malloc_trim(0);
    const int descriptors = openDescriptors();
    auto start = Clock::now();
    bench.vault.save(next);
    series.saves.push_back(millisecondsSince(start));
    waitForRelease(descriptors);

    QByteArray json = next.toJson();
    if (json != freshJson(next))
        qFatal("the kept text differs from a fresh write");
    result.bytes = json.size();
    malloc_trim(0);
    start = Clock::now();
    floorSave(bench.key, std::move(json), bench.floorPath);
    series.saveFloors.push_back(millisecondsSince(start));
    series.saveRatios.push_back(series.saves.back() / series.saveFloors.back());
    ::unlink(QFile::encodeName(bench.floorPath).constData());
}

struct Encoded
{
    QByteArray json;      // the whole text, written from nothing
    PrivateState changed; // the document after one change
};

// The whole text from nothing, and the text after one change.
Encoded timeEncodings(const PrivateState& state, int round, Series& series)
{
    malloc_trim(0);
    auto start = Clock::now();
    QByteArray json = freshJson(state);
    series.encodes.push_back(millisecondsSince(start));

    PrivateState changed = state;
    changed.inbox.edit(round % changed.inbox.size()).isDelivered = false;
    malloc_trim(0);
    start = Clock::now();
    const QByteArray changedJson = changed.toJson();
    series.encodesOneChange.push_back(millisecondsSince(start));
    return {std::move(json), std::move(changed)};
}

// The steps of one save of `changed`, each timed on its own, and their sum against the floor.
void timeSaveSteps(Bench& bench, PrivateState changed, int round, Series& series)
{
    malloc_trim(0);
    auto start = Clock::now();
    bench.keys.find(PrivateVault::service(), PrivateVault::account());
    series.lookUps.push_back(millisecondsSince(start));
    changed.inbox.edit(round % changed.inbox.size()).isDelivered = true;
    start = Clock::now();
    QByteArray text = changed.toJson(std::move(bench.kept));
    series.keptBuffers.push_back(millisecondsSince(start));
    start = Clock::now();
    QByteArray box = vaultbox::seal(bench.key, std::move(text));
    series.seals.push_back(millisecondsSince(start));
    const int beforeReplace = openDescriptors();
    start = Clock::now();
    durable::replaceFile(bench.disk, bench.stepsPath, box, 0600);
    series.replaces.push_back(millisecondsSince(start));
    waitForRelease(beforeReplace);
    bench.kept = std::move(box);
    series.stepsRatios.push_back(
        (series.lookUps.back() + series.keptBuffers.back() + series.seals.back() + series.replaces.back()) /
        series.saveFloors.back());
}

// A load through the vault against the floor, and the decoding of `json` alone.
void timeLoads(const Bench& bench, const QByteArray& json, Series& series)
{
    malloc_trim(0);
    auto start = Clock::now();
    const std::optional<PrivateState> loaded = bench.vault.load<PrivateState>();
    series.loads.push_back(millisecondsSince(start));

    malloc_trim(0);
    start = Clock::now();
    floorLoad(bench.key, bench.vault.filePath());
    series.loadFloors.push_back(millisecondsSince(start));
    series.loadRatios.push_back(series.loads.back() / series.loadFloors.back());

    malloc_trim(0);
    start = Clock::now();
    const PrivateState decoded = PrivateState::fromJson(json);
    series.decodes.push_back(millisecondsSince(start));
}

void takeMedians(const Series& series, Result& result)
{
    result.save = median(series.saves);
    result.saveFloor = median(series.saveFloors);
    result.saveRatio = median(series.saveRatios);
    result.load = median(series.loads);
    result.loadFloor = median(series.loadFloors);
    result.loadRatio = median(series.loadRatios);
    result.encode = median(series.encodes);
    result.encodeOneChange = median(series.encodesOneChange);
    result.stepLookUp = median(series.lookUps);
    result.stepKeptBuffer = median(series.keptBuffers);
    result.stepSeal = median(series.seals);
    result.stepReplace = median(series.replaces);
    result.stepsRatio = median(series.stepsRatios);
    result.decode = median(series.decodes);
}

Result measure(int mails, int rounds, const QString& directory)
{
    QRandomGenerator random(7);
    PrivateState state = document(mails);
    const auto keys =
        std::make_shared<SecretServiceKeyStore>(SecretServiceKeyStore::Options{.allowPrompt = false});
    const PrivateVault vault(PrivateVault::Options{.directory = directory, .keyStore = keys});
    Result result;
    measureMemory(vault, state, result); // first, while freed memory is handed back to the system

    vault.save(state); // warms everything up
    Bench bench{vault,
                *keys,
                vault.keychainKey(false),
                directory + QStringLiteral("/floor.bin"),
                directory + QStringLiteral("/steps.vault"),
                {},
                {}};
    if (!(*vault.load<PrivateState>() == state))
        qFatal("the document did not read back");
    Series series;
    for (int round = 0; round < rounds; ++round) {
        PrivateState next = state;
        addMail(next, random, mails + round);
        timeSave(bench, next, series, result);
        state = std::move(next);
        Encoded encoded = timeEncodings(state, round, series);
        timeSaveSteps(bench, std::move(encoded.changed), round, series);
        timeLoads(bench, encoded.json, series);
    }
    takeMedians(series, result);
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
        std::printf("json encode of one change (%s): %.2f ms\n", label, result.encodeOneChange);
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
        std::printf("save step key look-up (%s): %.3f ms\n", label, result.stepLookUp);
        std::printf("save step json of one change into a kept buffer (%s): %.2f ms\n", label,
                    result.stepKeptBuffer);
        std::printf("save step seal (%s): %.2f ms\n", label, result.stepSeal);
        std::printf("save step durable replace (%s): %.2f ms\n", label, result.stepReplace);
        std::printf("save steps with a kept buffer vs floor (%s): %.2f\n", label, result.stepsRatio);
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
    std::printf("vault save vs floor (1k): %.2f\n", small.saveRatio);
    std::printf("vault save vs floor (10k): %.2f\n", large.saveRatio);
    return 0;
}
