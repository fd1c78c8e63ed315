// The read task's per-element steps (read task only).
#pragma once

#include <cstddef>
#include <vector>

#include "MPCopy.h"

void DoThisOperation(MPCopyContext* ctx);
void DoStartCopyingFile(MPCopyContext* ctx);
void DoOpenNextForkForRead(MPCopyContext* ctx);
void DoReadFork(MPCopyContext* ctx);
void DoFileReadIsDone(MPCopyContext* ctx);
void CloseReadFork(MPCopyContext* ctx);
void WaitForWriteComplete(MPCopyContext* ctx);

// ---- extended attributes of the file being read (read task only) ----------
// An ordinary file's attributes follow its last fork (START_WRITING_FILE_XATTRS,
// then WRITE_XATTR_KEYS_MSG) and end in DoFileReadIsDone; a symbolic link's
// follow its FILE_IS_DONE_MSG (START_COPYING_FILE_XATTRS with its description,
// then WRITE_XATTR_KEYS_MSG) and end with the next element.

// True when files carry their extended attributes in this run (10.4 and
// later, and the job's mode is not 1).
[[nodiscard]] Boolean CopyXAttrsWithFiles(const MPCopyContext* ctx);
// True when the description's Finder type and creator mark a symbolic link.
[[nodiscard]] Boolean IsSymLinkDescription(FileDescription* d);
// After the last fork of an ordinary file.
void DoStartReadingFileXAttrList(MPCopyContext* ctx);
// State 26: after FILE_IS_DONE_MSG of a symbolic link.
void DoStartCopyingFileXAttrs(MPCopyContext* ctx);
// State 27: every attribute in one WRITE_XATTR_KEYS_MSG when they fit in half
// the ring; else on to state 28.
void DoReadXAttrList(MPCopyContext* ctx);
// State 28: one attribute per WRITE_XATTR_KEYS_MSG from xattrNameCursor.
void DoReadXAttrsOneByOne(MPCopyContext* ctx);

// Name-list cursor routines over xattrNameList (NUL-separated names; a
// blanked name is a run of zero bytes).
// The offset of the first non-zero byte at or after `cursor` (`end` if none).
[[nodiscard]] size_t SkipZeroBytes(const std::vector<char>& list, size_t cursor, size_t end);
// Zeroes the name at `cursor` (so a later pass skips it); the offset after its NUL.
size_t BlankNameAndAdvance(std::vector<char>* list, size_t cursor);
