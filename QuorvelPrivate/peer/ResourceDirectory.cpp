#include "peer/ResourceDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString defaultResourceDirectory()
{
    const QString candidate =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quorvel"));
    return QFileInfo(candidate).isDir() ? candidate : QString();
}
