// Runs a fuzz target over files without the fuzzing engine: every file named on the command line,
// and every file under every directory named, in name order. A broken property aborts, so a corpus
// input that shows a fault fails the run (and the test that runs it).

#include "FuzzSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(path));
        return false;
    }
    const QByteArray input = file.readAll();
    // A copy the exact size of the input, so that AddressSanitizer sees a read past its end.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    std::fprintf(stderr, "replaying %s\n", qUtf8Printable(path));
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        if (!QFileInfo(argument).isDir()) {
            ok = replay(argument) && ok;
            ++replayed;
            continue;
        }
        QStringList files;
        QDirIterator found(argument, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (found.hasNext())
            files.append(found.next());
        std::sort(files.begin(), files.end());
        for (const QString& path : files) {
            ok = replay(path) && ok;
            ++replayed;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", replayed);
    if (replayed == 0) {
        std::fprintf(stderr, "no input given\n");
        return 1;
    }
    return ok ? 0 : 1;
}
