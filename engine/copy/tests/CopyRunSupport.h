// Watching a copy engine run from a test: polling its status as the run
// controller does, reading the error it posted, and looking at the files it
// left.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "MPCopy.h"
#include "MacMemory.h"

// Polls `ctx` until a flag of `mask` shows, the last status left in
// `*status`; the flags of that poll (0 if it never came).
inline UInt32 PollCopyUntil(MPCopyContext* ctx, CopyStatus* status, UInt32 mask) {
  for (int i = 0; i < 20000; ++i) {
    const UInt32 flags = GetCopyStatus(ctx, status);
    if (flags & mask) return flags;
    usleep(1000);
  }
  return 0;
}

// The code and number of the error a copy engine posted.
struct PostedCopyError {
  SInt32 code = 0;    // the OSErr or errno behind the error
  SInt32 number = 0;  // which step failed, as the error alert numbers it
};

// The error `ctx` posted last; the path it names is read and freed.
inline PostedCopyError GetPostedCopyError(MPCopyContext* ctx) {
  PostedCopyError e;
  Handle path = nullptr;
  Boolean isFile = false;
  GetMPCopyErrors(ctx, &e.code, &e.number, &path, &isFile);
  if (path) DisposeHandle(path);
  return e;
}

// In a namespace of their own: several tests define helpers of these names.
namespace copy_test {

// The whole data fork of `path` ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether anything, a symbolic link included, is at `path`.
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace copy_test
