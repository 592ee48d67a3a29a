#include "store/StoreConfiguration.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcConfiguration, "quorvel.configuration", QtWarningMsg)

StoreConfiguration failed(StoreConfiguration::Error error, const QString& path)
{
    qCWarning(lcConfiguration, "%s: %s", qUtf8Printable(path), StoreConfiguration::describe(error));
    StoreConfiguration configuration;
    configuration.error = error;
    return configuration;
}

// Owns one descriptor.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

const char* StoreConfiguration::describe(Error error)
{
    switch (error) {
    case Error::none:
        return "read";
    case Error::notRegularFile:
        return "not a regular file; ignored";
    case Error::tooLarge:
        return "larger than a configuration file can be; ignored";
    case Error::unreadable:
        return "cannot be read; ignored";
    case Error::invalid:
        return "not a JSON object of valid text; ignored";
    }
    return "";
}

StoreConfiguration StoreConfiguration::read(const QString& resourceDirectory)
{
    if (resourceDirectory.isEmpty())
        return {};
    return readFile(QDir(resourceDirectory).filePath(QLatin1String(fileName)));
}

StoreConfiguration StoreConfiguration::readFile(const QString& path)
{
    // Without O_NONBLOCK the open itself would wait for a writer if the name is a pipe; the kind of
    // file is checked on the open descriptor, so it cannot change between the check and the read.
    const Descriptor file{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0)
        return errno == ENOENT ? StoreConfiguration{} : failed(Error::unreadable, path);
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        return failed(Error::unreadable, path);
    if (!S_ISREG(info.st_mode))
        return failed(Error::notRegularFile, path);
    if (info.st_size > maxFileBytes)
        return failed(Error::tooLarge, path);

    // One byte more than allowed tells a file that grew since the check from one that fits.
    QByteArray content(maxFileBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < content.size()) {
        const ssize_t count = ::read(file.fd, content.data() + filled, size_t(content.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failed(Error::unreadable, path);
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > maxFileBytes)
        return failed(Error::tooLarge, path);
    content.truncate(filled);

    StoreConfiguration configuration = parse(content);
    if (configuration.error != Error::none)
        return failed(configuration.error, path);
    return configuration;
}

StoreConfiguration StoreConfiguration::parse(QByteArrayView json)
{
    StoreConfiguration configuration;
    QJsonParseError parseError{};
    const auto document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        configuration.error = Error::invalid;
        return configuration;
    }
    const auto object = document.object();
    const auto text = [&](QLatin1String key) {
        const auto value = object.value(key);
        return value.isString() ? value.toString() : QString();
    };
    const QString activationURL = text(QLatin1String("QuorvelActivationURL"));
    const QString issuerKey = text(QLatin1String("QuorvelIssuerKey"));
    // Qt's reader lets a "\ud800" escape through as a lone surrogate; such a value is not text.
    if (!QStringView(activationURL).isValidUtf16() || !QStringView(issuerKey).isValidUtf16()) {
        configuration.error = Error::invalid;
        return configuration;
    }
    configuration.activationURL = activationURL;
    configuration.issuerKey = issuerKey;
    return configuration;
}
