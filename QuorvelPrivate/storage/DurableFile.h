#pragma once

// Whole-file writes that survive a crash or a power loss, on top of the FileSystem seam.
//
// `replaceFile` writes a new file next to the target (same directory, so the rename cannot cross
// file systems), owner-only from its creation, flushes it to the disk, renames it over the target and
// flushes the directory. A reader sees the old content or the new, never a part; after a crash at any
// moment the target holds the old or the new content. On failure the temporary file is removed and
// the target is as it was (a failure of the final directory flush is reported although the new
// content is already in place: it is then not known to be on the disk).
//
// All failures are thrown as PlatformError(Domain::file).

#include "storage/FileSystem.h"

#include <QByteArray>
#include <QString>

namespace durable {

// Creates `path` and any missing parents. Each directory created here gets exactly `mode` and is
// flushed into its parent; directories that exist already are left as they are.
void makeDirectories(FileSystem& files, const QString& path, mode_t mode);

// Replaces the file at `path` with `content`; the file has exactly `mode` (set before the first byte).
void replaceFile(FileSystem& files, const QString& path, const QByteArray& content, mode_t mode);

} // namespace durable
