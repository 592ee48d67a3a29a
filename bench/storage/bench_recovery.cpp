// The cost of one guess at a recovery code: one scrypt derivation with the work factor of new recovery
// files (N = 2^17, r = 8, p = 1) followed by the AES-256-GCM open that tells right from wrong. This is
// what an attacker who holds the recovery file pays per code tried, on this machine's core, and what
// a user waits for after typing the code. Also prints the cost of reading a typed code (the group
// checks that catch a typo before any derivation), for comparison.
// Prints `name: value` lines; the median of the rounds is the figure to quote.

#include "crypto/Primitives.h"
#include "crypto/RecoveryCode.h"
#include "storage/RecoveryFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    using Clock = std::chrono::steady_clock;

    const RecoveryCode code = RecoveryCode::generate();
    const RecoveryCode wrong = RecoveryCode::generate();
    const QByteArray file = recoveryfile::wrap(randomBytes(32), code);

    std::vector<double> guesses;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        try {
            recoveryfile::unwrap(file, wrong);
        } catch (const Failure<RecoveryError>&) {
            // The expected answer to a wrong guess.
        }
        guesses.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(guesses.begin(), guesses.end());

    const QString typed = code.text().toLower();
    constexpr int reads = 10'000;
    const auto start = Clock::now();
    int good = 0;
    for (int i = 0; i < reads; ++i)
        good += readRecoveryCode(typed).code ? 1 : 0;
    const double readMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / reads;

    const ScryptCost cost = recoveryfile::defaultCost;
    std::printf("scrypt log2 N: %d\nscrypt r: %d\nscrypt p: %d\n", cost.log2N, cost.r, cost.p);
    std::printf("memory per guess (MiB): %.0f\n", double(cost.memory()) / (1024.0 * 1024.0));
    std::printf("rounds: %d\n", rounds);
    std::printf("guess fastest (ms): %.1f\n", guesses.front());
    std::printf("guess median (ms): %.1f\n", guesses[guesses.size() / 2]);
    std::printf("typed code read (us): %.2f (%d read)\n", readMicros, good);
    return 0;
}
