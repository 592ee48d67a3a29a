// A second process for the vault tests: saves or loads a vault the way the application would, and
// tells its parent on standard output what it has done.
//
//   vault_child first <dir>                  waits for a line on standard input, then saves a new
//                                            document in <dir>; prints "saved" or
//                                            "failed <error case> <status>"
//   vault_child grow <dir> <base.json> <n> <key>
//                                            saves samples::grown(base, k) for k = n, n + 1, ... for
//                                            ever, printing k after each save; the vault key is given
//                                            (hexadecimal), not looked up, so that the kills fall on
//                                            the writing rather than on the start-up
//   vault_child load <dir> <timeout ms>      loads the vault; prints "loaded", "none" or
//                                            "failed <error case> <status>"
// Failures are printed as "error <what>" with exit status 1.

#include "Samples.h"

#include "storage/PrivateVault.h"
#include "storage/SecretServiceKeyStore.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

PrivateVault vaultIn(const char* directory, std::chrono::milliseconds timeout)
{
    return PrivateVault(PrivateVault::Options{
        .directory = QFile::decodeName(directory),
        .keyStore = std::make_shared<SecretServiceKeyStore>(SecretServiceKeyStore::Options{
            .callTimeout = timeout, .promptTimeout = timeout, .allowPrompt = false}),
    });
}

void say(const std::string& line)
{
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

int run(int argc, char** argv)
{
    using namespace std::chrono_literals;
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "first" && argc == 3) {
        const PrivateVault vault = vaultIn(argv[2], 10s);
        const PrivateState state = PrivateState::create();
        // Connect to the Secret Service first, so that both processes reach the look-up together.
        try {
            vault.keychainKey(false);
        } catch (const Failure<PrivateVaultError>&) {
        }
        std::string go;
        std::getline(std::cin, go);
        try {
            vault.save(state);
        } catch (const Failure<PrivateVaultError>& failure) {
            say("failed " + std::to_string(int(failure.error)) + ' ' + std::to_string(failure.status));
            return 1;
        }
        say("saved");
        return 0;
    }
    if (mode == "grow" && argc == 6) {
        const PrivateVault vault(PrivateVault::Options{
            .directory = QFile::decodeName(argv[2]),
            .keyStore = std::make_shared<samples::FixedKeyStore>(QByteArray::fromHex(argv[5])),
        });
        QFile file(QFile::decodeName(argv[3]));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the base document");
        const PrivateState base = PrivateState::fromJson(file.readAll());
        for (int mails = std::stoi(argv[4]);; ++mails) {
            vault.save(samples::grown(base, mails));
            say(std::to_string(mails));
        }
    }
    if (mode == "load" && argc == 4) {
        const PrivateVault vault = vaultIn(argv[2], std::chrono::milliseconds(std::stoi(argv[3])));
        try {
            say(vault.load<PrivateState>() ? "loaded" : "none");
        } catch (const Failure<PrivateVaultError>& failure) {
            say("failed " + std::to_string(int(failure.error)) + ' ' + std::to_string(failure.status));
        }
        return 0;
    }
    say("error usage");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        say(std::string("error ") + error.what());
        return 1;
    }
}
