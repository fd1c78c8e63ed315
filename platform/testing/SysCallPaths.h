// For tests that steer the system call table by path: the host path an *at
// call names.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

// `path` itself when it is absolute or `dirfd` is AT_FDCWD; else the path of
// the folder `dirfd` is open on, joined with `path` ("" when it is unknown).
inline std::string PathAt(int dirfd, const char* path) {
  if (dirfd == AT_FDCWD || path[0] == '/') return path;
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0) return {};
  std::string dir(buf, size_t(n));
  if (path[0] == 0 || (path[0] == '.' && path[1] == 0)) return dir;
  return dir == "/" ? "/" + std::string(path) : dir + "/" + path;
}
