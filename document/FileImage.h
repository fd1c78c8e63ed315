// Whole-file reads and crash-safe whole-file replacement of the record files
// (document data file, preferences).
//
// A save never leaves a half-written file in place of a good one: the new
// contents go to a new file beside the old one, are flushed, and the new file
// is renamed over the old one; then the folder is flushed so the rename
// itself survives a crash. Every write, flush and rename goes through
// gSysCalls, so tests can make any step fail. Host paths (machine root
// already applied). Any thread, one caller per path at a time.
#pragma once

#include <sys/types.h>

#include "MacErrors.h"
#include "MacTypes.h"

// Replaces the file at `path` by `size` bytes at `data`, created with `mode`
// when new (an existing file keeps its mode and its Finder info). With
// `fileType` not 0 the file gets that type and `creator`. On any failure the
// old file is untouched, the new one removed, and the File Manager error
// returned (dskFulErr for a full disk, ioErr for an I/O error ...).
[[nodiscard]] OSErr SaveFileImage(const char* path, const void* data, size_t size, mode_t mode,
                                  OSType fileType = 0, OSType creator = 0);

// Reads the whole file at `path` into a new handle. fnfErr when it is
// missing; kFileTooLargeErr when it holds more than `maxSize` bytes (nothing
// is allocated); memFullErr, ioErr ... otherwise.
[[nodiscard]] OSErr ReadFileImage(const char* path, Size maxSize, Handle* image);

// The file is larger than any file of its kind can be.
constexpr OSErr kFileTooLargeErr = -1309;  // fileBoundsErr
