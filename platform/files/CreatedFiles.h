// Keeping a new file open between its creation and its first fork open.
//
// A copy makes a file and opens its data fork at once. While a
// FSKeepCreatedFileOpen scope is alive on a thread, FSCreateFileUnicode on
// that thread keeps the new file's descriptor (read-write) instead of closing
// it, and the next FSOpenFork of that file's data fork on the thread takes it
// rather than opening the file again: the descriptor is the object itself, so
// no name can have been given to another object in between. The fork open
// still resolves the reference first; it does not read the lock of a file
// the thread made and has held open since, which nothing here locks. At most
// one descriptor is kept per thread; it is closed when the thread creates
// another file, or when the thread's last scope ends.
#pragma once

#include <sys/types.h>

class FSKeepCreatedFileOpen {
 public:
  FSKeepCreatedFileOpen();
  ~FSKeepCreatedFileOpen();
  FSKeepCreatedFileOpen(const FSKeepCreatedFileOpen&) = delete;
  FSKeepCreatedFileOpen& operator=(const FSKeepCreatedFileOpen&) = delete;
};
