// Keeping a new file open from its creation until the thread makes the next.
//
// A copy makes a file, writes its data fork, sets its owner and mode and puts
// it in place. While a FSKeepCreatedFileOpen scope is alive on a thread,
// FSCreateFileUnicode on that thread keeps the new file's descriptor
// (read-write) instead of closing it. The next FSOpenFork of that file's data
// fork on the thread uses it rather than finding and opening the file again:
// the descriptor is the object itself, so no name can have been given to
// another object in between, and a file the thread made and has held open
// since was never locked. Closing that fork gives the descriptor back, and
// FSCreatedFileDescriptor hands it to the thread's own calls on the file. At
// most one descriptor is kept per thread; it is closed when the thread
// creates another file, when the layer renames, moves, exchanges, deletes,
// locks or replaces the file by a link, or when the thread's last scope ends
// (a fork still open then keeps it until it closes).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "Files.h"

class FSKeepCreatedFileOpen {
 public:
  FSKeepCreatedFileOpen();
  ~FSKeepCreatedFileOpen();
  FSKeepCreatedFileOpen(const FSKeepCreatedFileOpen&) = delete;
  FSKeepCreatedFileOpen& operator=(const FSKeepCreatedFileOpen&) = delete;
};

// The descriptor kept for the file this thread created last, when `ref`
// names that file; -1 otherwise. It stays the thread's: the caller uses it
// and never closes it, and only until the thread creates another file or its
// last scope ends. `path`, when not null, gets the host path the file was
// made at (-1 when it doesn't fit in `pathSize` bytes with its NUL); it still
// names the file unless something renamed it since. `made`, when not null,
// gets the file's owner, group and mode (st_uid, st_gid, st_mode; the rest
// zero) as read when the thread made it, the first time they are asked for,
// unless the layer set the file's permissions since; all zero otherwise
// (st_mode 0: unknown, read them through the descriptor). They are the
// asker's, who sets them next: nobody is to change them through the
// descriptor before (writing its data or its attributes leaves them).
[[nodiscard]] int FSCreatedFileDescriptor(const FSRef* ref, char* path, size_t pathSize,
                                          struct stat* made = nullptr);
