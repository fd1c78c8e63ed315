// Where the bytes of a resource file live: the resource fork of a file (the
// metadata store) or the data of a file. Used by the Resource Manager and the
// resource compiler only. Any thread; no shared state.
#pragma once

#include <string>
#include <vector>

#include "MacErrors.h"
#include "MacTypes.h"

// Reads the whole resource file at `hostPath` into `out`. The item must be a
// regular file reached without following a symbolic link in the last
// component. An absent resource fork reads as empty. fnfErr when the file is
// missing, the mapped errno otherwise.
[[nodiscard]] OSErr ReadResourceFileBytes(const std::string& hostPath, bool dataFork,
                                          std::vector<UInt8>* out);

// Replaces the resource file at `hostPath` with `bytes` whole: a data file is
// written under a temporary name in the same folder, synced, given the old
// file's mode, owner and user attributes, and renamed over the old file, the
// folder then synced; a resource fork is handed to the metadata store, which
// does the same with the sidecar. On failure the old file is untouched and
// the temporary file removed. With `createNew` a data file must not exist yet
// (dupFNErr), and is created with mode 0666 less the umask.
[[nodiscard]] OSErr WriteResourceFileBytes(const std::string& hostPath, bool dataFork,
                                           const std::vector<UInt8>& bytes, bool createNew);

// Writes `bytes` into the empty regular file at `hostPath` in place, keeping
// its identity (a File Manager reference made when it was created stays
// valid), and syncs it. dupFNErr when the file is not empty; on a failed
// write the file is cut back to empty.
[[nodiscard]] OSErr FillEmptyDataFile(const std::string& hostPath, const std::vector<UInt8>& bytes);

// Creates an empty regular file at `hostPath` when none is there (for a
// resource fork, whose file must exist). noErr when it exists already.
[[nodiscard]] OSErr EnsureFileExists(const std::string& hostPath);
