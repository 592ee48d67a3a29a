#pragma once

// The vault read early, on a thread of its own, while the toolkit starts and the window is built: a
// large mailbox then costs about the larger of the two at start-up, not their sum. The store takes the
// result once it holds the data directory's lock; if the file changed in between (another Quorvel
// wrote it and quit), the store reads it again.

#include "storage/PrivateState.h"

#include <QDateTime>
#include <QString>

#include <future>
#include <optional>

struct PreloadedVault
{
    std::optional<PrivateState> document; // nothing: no vault file yet
    qint64 size = -1;                     // of the file that was read; -1 when there was none
    QDateTime modified;
};

using VaultPreload = std::shared_future<PreloadedVault>;

// Starts reading the vault in `directory` (empty: the default directory). A failure of the read is
// kept and raised again where the result is taken.
VaultPreload preloadVault(const QString& directory);

// Whether the file is still the one that `preloaded` read.
bool isCurrent(const PreloadedVault& preloaded, const QString& directory);
