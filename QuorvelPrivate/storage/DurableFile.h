#pragma once

// Whole-file writes that survive a crash or a power loss, on top of the FileSystem seam.
//
// `replaceFile` writes a new file next to the target (same directory, so the rename cannot cross
// file systems), owner-only from its creation, flushes it to the disk, renames it over the target and
// flushes the directory. A reader sees the old content or the new, never a part; after a crash at any
// moment the target holds the old or the new content.
//
// It succeeds only once the new content is known to be on the disk, and when it fails the target
// holds the old content (or, if there was none, no file), so that what the next start reads agrees
// with what the caller was told:
//   - a failure before the rename removes the temporary file and leaves the target as it was;
//   - after the rename only the directory flush is left. A flush that could not be attempted (no
//     descriptor free, interrupted) is tried again, up to `directorySyncAttempts` times; a flush that
//     failed is not: a second fsync after a failed one can report success for entries that never
//     reached the disk. The previous content, held open since before the rename, is then written back
//     under the target's name (a first file is removed) and the failure reported.
// If putting the previous content back fails as well, the failure is still reported, with the new
// content in place: the disk is then failing twice in a row and nothing more can be promised.
//
// The replaced file's last descriptor is closed on a thread of its own once the new content is on the
// disk: freeing a large file's blocks costs about as much as a flush and is no part of durability.
//
// A crash can leave the temporary file behind, named "." + the target's name + "." + six letters
// or digits; `removeStaleTemporaries` clears such leftovers.
//
// All failures are thrown as PlatformError(Domain::file).

#include "storage/FileSystem.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace durable {

inline constexpr int directorySyncAttempts = 3;

// Creates `path` and any missing parents. Each directory created here gets exactly `mode` and is
// flushed into its parent; directories that exist already are left as they are.
void makeDirectories(FileSystem& files, const QString& path, mode_t mode);

// Replaces the file at `path` with `content`; the file has exactly `mode` (set before the first byte).
void replaceFile(FileSystem& files, const QString& path, const QByteArray& content, mode_t mode);

// Whether `name` is a temporary file that `replaceFile` makes for a target named `target`.
bool isTemporaryOf(const QString& name, const QString& target);

// Removes the regular files in the directory of `path` that are temporaries of it (see above) and
// were last modified before `before`; nothing else is touched (not a link, a directory, or a name
// that differs in any way). Returns how many were removed; fails only when the directory cannot be
// listed. The caller must know that no live writer can own such a file: it holds the directory's
// lock, taken at `before`.
int removeStaleTemporaries(FileSystem& files, const QString& path,
                           std::chrono::system_clock::time_point before);

} // namespace durable
