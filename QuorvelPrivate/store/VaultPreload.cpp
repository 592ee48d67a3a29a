/*
 * Reads the vault on its own thread and records the file's size and modification time taken just
 * before that read. isCurrent later compares those against the file as it is now, so a stale
 * result can be detected and read again.
 */
#include "store/VaultPreload.h"

#include "storage/PrivateVault.h"

#include <QFileInfo>

namespace {

QFileInfo vaultFile(const QString& directory)
{
    QFileInfo file(PrivateVault(directory).filePath());
    // Without caching, each query reads the file system again rather than reusing earlier answers.
    file.setCaching(false);
    return file;
}

} // namespace

VaultPreload preloadVault(const QString& directory)
{
    return std::async(std::launch::async,
                      [directory] {
                          PreloadedVault preloaded;
                          // The stamp is taken before the load, so a write during or after the
                          // load leaves a different time or size and isCurrent then reports false.
                          const QFileInfo before = vaultFile(directory);
                          if (before.exists()) {
                              preloaded.size = before.size();
                              preloaded.modified = before.lastModified();
                          }
                          // An exception thrown by load is stored in the future and thrown again
                          // by get().
                          preloaded.document = PrivateVault(directory).load<PrivateState>();
                          return preloaded;
                      })
        .share();
}

bool isCurrent(const PreloadedVault& preloaded, const QString& directory)
{
    const QFileInfo now = vaultFile(directory);
    // If there is no file now, the result is current only if there was none when it was read (size
    // still -1).
    if (!now.exists())
        return preloaded.size < 0;
    return now.size() == preloaded.size && now.lastModified() == preloaded.modified;
}
