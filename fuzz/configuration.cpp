// The configuration file. The first byte chooses what stands under the file's name: the rest of the
// input as a regular file, or a link to /dev/zero, a pipe, a directory. Only a regular file is read;
// what it gives reads the same when written back as JSON.

#include "FuzzSupport.h"

#include "store/StoreConfiguration.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The directory lives for the whole process and is shared by every input.
    static QTemporaryDir directory;
    // The filter rules are set once, on the first call, so the configuration warnings do not flood
    // the run's output.
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.configuration.warning=false"));
        return true;
    }();
    (void)quiet;
    const QString path = directory.filePath(QLatin1String(StoreConfiguration::fileName));
    // Whatever the previous input left under the name is cleared first: remove takes a file, link
    // or pipe, and rmdir takes a directory. The link, mkfifo and mkdir checks below would fail on
    // a name that already exists.
    QFile::remove(path);
    QDir(directory.path()).rmdir(QLatin1String(StoreConfiguration::fileName));

    fuzz::Input input(data, size);
    // For example, a first byte of 0x07 gives kind 3, a directory; an empty input gives kind 0, an
    // empty regular file.
    const quint8 kind = input.byte() % 4;
    const QByteArray content = input.rest();
    switch (kind) {
    case 0: {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        break;
    }
    case 1:
        FUZZ_CHECK(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case 2:
        FUZZ_CHECK(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    default:
        FUZZ_CHECK(QDir(directory.path()).mkdir(QLatin1String(StoreConfiguration::fileName)));
    }

    const StoreConfiguration read = StoreConfiguration::read(directory.path());
    // Each non-regular kind must be refused as notRegularFile, with both fields left empty.
    if (kind != 0) {
        FUZZ_CHECK(read.error == StoreConfiguration::Error::notRegularFile);
        FUZZ_CHECK(read.activationURL.isEmpty() && read.issuerKey.isEmpty());
        return 0;
    }
    FUZZ_CHECK(read.error != StoreConfiguration::Error::notRegularFile);
    // Content over the limit must be refused as tooLarge; content within it may still fail for
    // other reasons, and those runs stop at the next check.
    if (content.size() > StoreConfiguration::maxFileBytes)
        FUZZ_CHECK(read.error == StoreConfiguration::Error::tooLarge);
    if (read.error != StoreConfiguration::Error::none)
        return 0;
    // Both values must be well-formed UTF-16, with no unpaired surrogates, before they are written
    // back as JSON under the two keys and parsed again to the same strings.
    FUZZ_CHECK(QStringView(read.activationURL).isValidUtf16() && QStringView(read.issuerKey).isValidUtf16());
    const QByteArray written =
        QJsonDocument(QJsonObject{{QStringLiteral("QuorvelActivationURL"), read.activationURL},
                                  {QStringLiteral("QuorvelIssuerKey"), read.issuerKey}})
            .toJson();
    const StoreConfiguration again = StoreConfiguration::parse(written);
    FUZZ_CHECK(again.error == StoreConfiguration::Error::none);
    FUZZ_CHECK(again.activationURL == read.activationURL && again.issuerKey == read.issuerKey);
    return 0;
}
