#include "store/StoreConfiguration.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

StoreConfiguration StoreConfiguration::read(const QString& resourceDirectory)
{
    StoreConfiguration configuration;
    if (resourceDirectory.isEmpty())
        return configuration;
    QFile file(QDir(resourceDirectory).filePath(QLatin1String(fileName)));
    // The file is a few hundred bytes; anything much larger is not ours.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return configuration;
    const auto document = QJsonDocument::fromJson(file.readAll());
    const auto object = document.object();
    const auto text = [&](QLatin1String key) {
        const auto value = object.value(key);
        return value.isString() ? value.toString() : QString();
    };
    configuration.activationURL = text(QLatin1String("QuorvelActivationURL"));
    configuration.issuerKey = text(QLatin1String("QuorvelIssuerKey"));
    return configuration;
}
