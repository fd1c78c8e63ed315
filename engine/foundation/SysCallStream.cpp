// Stream over a descriptor whose writes pass through gSysCalls.
#include "SysCallStream.h"

#include <unistd.h>

#include <cerrno>

#include "SysCalls.h"

namespace {

struct Cookie {
  int fd;  // the descriptor the stream owns
};

ssize_t CookieRead(void* c, char* buf, size_t n) {
  return gSysCalls.read(static_cast<Cookie*>(c)->fd, buf, n);
}

// Writes everything or fails: a short write is retried until done or an error.
ssize_t CookieWrite(void* c, const char* buf, size_t n) {
  int fd = static_cast<Cookie*>(c)->fd;
  size_t done = 0;
  while (done < n) {
    ssize_t w = gSysCalls.write(fd, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? ssize_t(done) : -1;
    }
    done += size_t(w);
  }
  return ssize_t(done);
}

int CookieSeek(void* c, off64_t* offset, int whence) {
  off64_t r = lseek64(static_cast<Cookie*>(c)->fd, *offset, whence);
  if (r < 0) return -1;
  *offset = r;
  return 0;
}

int CookieClose(void* c) {
  auto* cookie = static_cast<Cookie*>(c);
  int r = gSysCalls.close(cookie->fd);
  delete cookie;
  return r;
}

}  // namespace

FILE* OpenSysCallStream(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  auto* cookie = new Cookie{fd};
  cookie_io_functions_t io{CookieRead, CookieWrite, CookieSeek, CookieClose};
  FILE* f = fopencookie(cookie, mode, io);
  if (f == nullptr) {
    gSysCalls.close(fd);
    delete cookie;
  }
  return f;
}
