/*
 * Finds the resource folder by going up from the given executable folder into "share/quorvel", and
 * returns it only when a directory exists there, otherwise an empty string.
 */
#include "peer/ResourceDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString defaultResourceDirectory()
{
    return resourceDirectoryBeside(QCoreApplication::applicationDirPath());
}

QString resourceDirectoryBeside(const QString& executableDirectory)
{
    const QString candidate = QDir::cleanPath(executableDirectory + QStringLiteral("/../share/quorvel"));
    return QFileInfo(candidate).isDir() ? candidate : QString();
}
