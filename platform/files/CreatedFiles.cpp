// The kept descriptor of the file this thread created last.
#include "CreatedFiles.h"

#include "FilesInternal.h"
#include "SysCalls.h"

namespace {

struct KeptFile {
  int scopes = 0;  // FSKeepCreatedFileOpen scopes alive on this thread
  int fd = -1;     // the kept descriptor, -1 when none
  dev_t dev = 0;   // its file's device
  ino_t ino = 0;   // and inode
};

thread_local KeptFile tKept;

void CloseKept() {
  if (tKept.fd >= 0) (void)gSysCalls.close(tKept.fd);
  tKept.fd = -1;
}

}  // namespace

FSKeepCreatedFileOpen::FSKeepCreatedFileOpen() { ++tKept.scopes; }

FSKeepCreatedFileOpen::~FSKeepCreatedFileOpen() {
  if (--tKept.scopes == 0) CloseKept();
}

bool KeepingCreatedFiles() { return tKept.scopes > 0; }

void KeepCreatedFile(int fd, dev_t dev, ino_t ino) {
  CloseKept();
  tKept.fd = fd;
  tKept.dev = dev;
  tKept.ino = ino;
}

bool KeptCreatedFile(dev_t dev, ino_t ino) {
  return tKept.fd >= 0 && tKept.dev == dev && tKept.ino == ino;
}

int TakeCreatedFile(dev_t dev, ino_t ino) {
  if (tKept.fd < 0 || tKept.dev != dev || tKept.ino != ino) return -1;
  const int fd = tKept.fd;
  tKept.fd = -1;
  return fd;
}
