// The kept descriptor of the file this thread created last.
#include "CreatedFiles.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "FilesInternal.h"
#include "Metadata.h"
#include "ShortcutChecks.h"
#include "SysCalls.h"

namespace {

struct KeptFile {
  int scopes = 0;     // FSKeepCreatedFileOpen scopes alive on this thread
  int fd = -1;        // the kept descriptor, -1 when none
  bool lent = false;  // a fork holds fd (and closes it unless given back)
  dev_t dev = 0;      // its file's device
  ino_t ino = 0;      // and inode
  std::string path;   // host path the file was made at
  dev_t dirDev = 0;   // the folder it was made in
  ino_t dirIno = 0;
  UInt64 dirVersion = 0;  // that folder's index version once it was made (0: none)
  // Its owner, group and mode as read when it was made; false once handed
  // out (their taker changes them next) or once the layer set them.
  bool madeKnown = false;
  uid_t madeUid = 0;
  gid_t madeGid = 0;
  mode_t madeMode = 0;
};

thread_local KeptFile tKept;

// The look the kept descriptor saves, made by the checking builds: the file
// was never locked since the thread made it (the layer lets go of it when it
// locks it; a lock set behind its back is what this catches).
void CheckKeptUnlocked() {
  if (ShortcutChecksOn() && MetaDescriptorShowsLock(tKept.fd))
    ShortcutBroken("kept created file", "the file is locked", tKept.path.c_str());
}

// Lets go of the kept descriptor: closed, unless a fork holds it (the fork
// then closes it itself).
void ReleaseKept() {
  if (tKept.fd >= 0 && !tKept.lent) (void)gSysCalls.close(tKept.fd);
  tKept.fd = -1;
  tKept.lent = false;
  tKept.madeKnown = false;
  tKept.path.clear();
  tKept.dirVersion = 0;
}

// The look the kept owner and mode save, made by the checking builds: the
// descriptor shows them still.
void CheckKeptOwnerAndMode() {
  struct stat now {};
  if (ShortcutChecksOn() && (fstat(tKept.fd, &now) != 0 || now.st_uid != tKept.madeUid ||
                             now.st_gid != tKept.madeGid || now.st_mode != tKept.madeMode))
    ShortcutBroken("kept created file", "its owner or mode changed", tKept.path.c_str());
}

}  // namespace

FSKeepCreatedFileOpen::FSKeepCreatedFileOpen() { ++tKept.scopes; }

FSKeepCreatedFileOpen::~FSKeepCreatedFileOpen() {
  if (--tKept.scopes == 0) ReleaseKept();
}

bool KeepingCreatedFiles() { return tKept.scopes > 0; }

void KeepCreatedFile(int fd, const struct stat& made, const std::string& path,
                     const struct stat& folder, UInt64 folderVersion) {
  ReleaseKept();
  tKept.fd = fd;
  tKept.dev = made.st_dev;
  tKept.ino = made.st_ino;
  tKept.path = path;
  tKept.dirDev = folder.st_dev;
  tKept.dirIno = folder.st_ino;
  tKept.dirVersion = folderVersion;
  tKept.madeKnown = true;
  tKept.madeUid = made.st_uid;
  tKept.madeGid = made.st_gid;
  tKept.madeMode = made.st_mode;
}

bool KeptFileStillNamed(dev_t dev, ino_t ino, const struct stat& folderNow) {
  if (!KeptCreatedFile(dev, ino) || tKept.dirVersion == 0 || folderNow.st_dev != tKept.dirDev ||
      folderNow.st_ino != tKept.dirIno || !FolderIndexStillAt(folderNow, tKept.dirVersion))
    return false;
  // The look this saves, made by the checking builds: the name is the file's.
  struct stat named {};
  if (ShortcutChecksOn() && (::lstat(tKept.path.c_str(), &named) != 0 || named.st_dev != dev ||
                             named.st_ino != ino))
    ShortcutBroken("kept created file", "its name names another item", tKept.path.c_str());
  return true;
}

void ForgetCreatedFileOwnerAndMode(dev_t dev, ino_t ino) {
  if (KeptCreatedFile(dev, ino)) tKept.madeKnown = false;
}

bool KeptCreatedFile(dev_t dev, ino_t ino) {
  return tKept.fd >= 0 && tKept.dev == dev && tKept.ino == ino;
}

void ForgetCreatedFile(dev_t dev, ino_t ino) {
  if (KeptCreatedFile(dev, ino)) ReleaseKept();
}

int LendCreatedFile(dev_t dev, ino_t ino) {
  if (!KeptCreatedFile(dev, ino) || tKept.lent) return -1;
  CheckKeptUnlocked();
  tKept.lent = true;
  return tKept.fd;
}

bool ReturnCreatedFile(int fd) {
  if (fd < 0 || tKept.fd != fd || !tKept.lent) return false;
  tKept.lent = false;
  return true;
}

namespace {

// True when `ref` names the kept file; *d gets what the reference holds.
bool KeptFileNamedBy(const FSRef* ref, RefData* d) {
  return tKept.fd >= 0 && ref && UnpackRef(ref, d) && KeptCreatedFile(d->dev, d->ino);
}

}  // namespace

bool ResolveKeptFile(const FSRef* ref, ResolvedItem* out, int* fd, bool readFacts) {
  RefData d;
  if (!KeptFileNamedBy(ref, &d)) return false;
  std::shared_ptr<const VolumeEntry> vol = FindVolume(d.vRefNum);
  if (!vol) return false;
  if (readFacts) {
    if (fstat(tKept.fd, &out->st) != 0) return false;
  } else {
    // Made by FSCreateFileUnicode: a regular file, whose inode keeps its type.
    out->st = {};
    out->st.st_dev = tKept.dev;
    out->st.st_ino = tKept.ino;
    out->st.st_mode = S_IFREG;
  }
  CheckKeptUnlocked();
  out->vol = std::move(vol);
  out->path = tKept.path;
  out->birthNs = d.birthNs;
  out->statxKnown = false;
  out->nodeID = d.nodeID;
  out->parentID = d.parentID;
  out->name = tKept.path.substr(tKept.path.rfind('/') + 1);
  *fd = tKept.fd;
  return true;
}

int FSCreatedFileDescriptor(const FSRef* ref, char* path, size_t pathSize, struct stat* made) {
  if (made) *made = {};
  RefData d;
  if (!KeptFileNamedBy(ref, &d)) return -1;
  CheckKeptUnlocked();
  if (path) {
    if (tKept.path.size() >= pathSize) return -1;
    std::memcpy(path, tKept.path.c_str(), tKept.path.size() + 1);
  }
  if (made && tKept.madeKnown) {
    CheckKeptOwnerAndMode();
    made->st_uid = tKept.madeUid;
    made->st_gid = tKept.madeGid;
    made->st_mode = tKept.madeMode;
    tKept.madeKnown = false;  // the caller changes them next, and knows its changes
  }
  return tKept.fd;
}
