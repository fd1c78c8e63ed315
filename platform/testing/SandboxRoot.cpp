// Test fixture: a throw-away machine root.
#include "SandboxRoot.h"

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "MachineRoot.h"

namespace {

// Takes the home folder from the password database, not from the environment. A missing entry or a
// path that is not absolute falls back to /root.
std::string HomeMacPath() {
  struct passwd pw;
  struct passwd* found = nullptr;
  // The strings in pw point into this buffer, so the result is copied into a std::string before
  // the buffer goes.
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir &&
      pw.pw_dir[0] == '/')
    return pw.pw_dir;
  return "/root";
}

// Creates each missing parent in turn: "/a/b" makes "/a", then "/a/b". A folder that exists just
// makes mkdir fail, which is ignored.
void MakeAll(const std::string& path, mode_t mode) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  // mkdir's mode is cut by the umask, so the last folder gets its exact mode here; 01777 depends
  // on it.
  chmod(path.c_str(), mode);
}

// Clears the immutable flag a test may have left, so the item can go.
void ClearImmutable(const char* path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW keeps it off a link's target.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  close(fd);
}

int RemoveOne(const char* path, const struct stat* st, int, struct FTW*) {
  if (remove(path) != 0 && !S_ISLNK(st->st_mode)) {
    ClearImmutable(path);
    remove(path);
  }
  return 0;  // keep going: remove as much as possible
}

}  // namespace

SandboxRoot::SandboxRoot() : previousRoot_(GetMachineRoot()) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/talvane-root-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) std::abort();
  root_ = buf.data();
  for (const char* sub : {"/Volumes", "/System", "/Applications", "/Library"})
    MakeAll(root_ + sub, 0755);
  MakeAll(root_ + "/.talvane_tmp", 01777);
  MakeAll(Home(), 0755);
  SetMachineRoot(root_);
}

SandboxRoot::~SandboxRoot() {
  // Mounts go in reverse order, so one inside another is detached first. This must come before the
  // tree walk, which FTW_MOUNT keeps on the root's own file system.
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  // Depth first, never following links; the lock flag is cleared first where set.
  nftw(root_.c_str(), RemoveOne, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  SetMachineRoot(previousRoot_);
}

std::string SandboxRoot::Path(const std::string& macPath) const {
  return macPath == "/" ? root_ : root_ + macPath;
}

std::string SandboxRoot::Home() const { return root_ + HomeMacPath(); }

std::string SandboxRoot::AddFolderVolume(const std::string& name) {
  const std::string path = root_ + "/Volumes/" + name;
  MakeAll(path, 0755);
  return path;
}

std::string SandboxRoot::AddMountedVolume(const std::string& name, bool* mounted, int megabytes,
                                          bool readOnly) {
  const std::string path = AddFolderVolume(name);
  const std::string opts = "size=" + std::to_string(megabytes) + "m";
  *mounted = mount("tmpfs", path.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, opts.c_str()) == 0;
  // Only a mount that succeeded is noted for unmounting; otherwise the plain folder stays and goes
  // with the tree.
  if (*mounted) mounts_.push_back(path);
  return path;
}

// The result is zeroed first, so a path that cannot be resolved leaves no old values in it.
OSErr LookUpSandboxFolder(const std::string& hostPath, SandboxFolder* out) {
  *out = SandboxFolder{};
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &out->ref, nullptr);
  if (err != noErr) return err;
  FSCatalogInfo info{};
  err = FSGetCatalogInfo(&out->ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                         nullptr);
  out->vRefNum = info.volume;
  out->dirID = info.nodeID;
  return err;
}
