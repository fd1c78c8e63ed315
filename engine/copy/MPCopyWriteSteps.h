// The write task's file steps (write task only).
#pragma once

#include "MPCopy.h"

// Free space on the destination is enough for the file (may delete the
// file it replaces as a last resort, logged).
[[nodiscard]] Boolean CopyDestSpaceOK(MPCopyContext* ctx, FileDescription* d, const FSRef* folder);
// Makes the temporary file, unlocking or opening up the folder once when it
// refuses with -5000; posts write error 'e' on failure.
void CreateTempFileUnlockingParent(MPCopyContext* ctx);
[[nodiscard]] OSErr CreateTemporaryDestFile(MPCopyContext* ctx);
// Marks the folder (and its package parents) to get its dates back at the end.
void MarkFolderDatesToRestore(MPCopyContext* ctx, FolderRecord* folder);
