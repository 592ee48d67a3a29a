/*
 * Picks the per-user data folder: XDG_DATA_HOME cleaned when it is absolute, otherwise the home
 * folder's ".local/share".
 */
#include "storage/DataDirectory.h"

#include <QDir>
#include <QFileInfo>

QString dataDirectory()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (QFileInfo(configured).isAbsolute())
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.local/share");
}
