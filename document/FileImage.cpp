// Write-new, flush, rename-over saves and bounded whole-file reads.
#include "FileImage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "ByteOrder.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPrefixOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".<16 hex digits of the file name's hash>.tmp-": the start of every
// temporary name of a save of `path`. Short whatever the file's name, so a
// file whose name is as long as a name may be still saves.
std::string TempPrefix(const std::string& path) {
  UInt64 h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : LeafOf(path)) h = (h ^ c) * 1099511628211ull;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, ".%016llx.tmp-", static_cast<unsigned long long>(h));
  return prefix;
}

// A name beside `path` that no other process can guess or have prepared.
std::string TempNameBeside(const std::string& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return FolderPrefixOf(path) + TempPrefix(path) + suffix;
}

// Removes what a save of `path` killed before its rename left beside it (the
// temporary and its sidecar), so interrupted saves leave nothing behind once
// the next save of the same file runs. Temporaries of earlier versions,
// ".<leaf>.tmp-<16 hex digits>", go too.
void RemoveStaleTemps(const std::string& path) {
  std::string folder = FolderPrefixOf(path);
  if (folder.empty()) folder = "./";
  const std::string prefixes[] = {TempPrefix(path), "." + LeafOf(path) + ".tmp-"};
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name(entry->d_name);
    for (const std::string& prefix : prefixes) {
      if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) continue;
      if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
      std::string stale = folder + name;
      (void)MetaDeleteSidecar(stale.c_str());
      gSysCalls.unlinkat(AT_FDCWD, stale.c_str(), 0);
      break;
    }
  }
  ::closedir(dir);
}

OSErr WriteAll(int fd, const UInt8* p, size_t n) {
  while (n > 0) {
    ssize_t done = gSysCalls.write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return MacErrorFromErrno(errno);
    }
    if (done == 0) return ioErr;
    p += done;
    n -= size_t(done);
  }
  return noErr;
}

OSErr FlushFolder(const std::string& folder) {
  int dfd = gSysCalls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return MacErrorFromErrno(errno);
  OSErr err = noErr;
  if (gSysCalls.fsync(dfd) != 0) err = MacErrorFromErrno(errno);
  gSysCalls.close(dfd);
  return err;
}

// Writes and flushes the new file; the caller removes it on failure.
OSErr WriteNewFile(const std::string& temp, const void* data, size_t size, mode_t mode) {
  int fd = gSysCalls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return MacErrorFromErrno(errno);
  OSErr err = WriteAll(fd, static_cast<const UInt8*>(data), size);
  // Flush before the rename: the rename must never expose unwritten data.
  if (err == noErr && gSysCalls.fsync(fd) != 0) err = MacErrorFromErrno(errno);
  if (gSysCalls.close(fd) != 0 && err == noErr) err = MacErrorFromErrno(errno);
  return err;
}

// The new file takes the old one's Finder info (type, creator, flags, label),
// with the type and creator given when there are.
OSErr CarryFinderInfo(const char* oldPath, bool oldExists, const std::string& temp, OSType fileType,
                      OSType creator) {
  UInt8 info[kMetaFinderInfoSize] = {};
  if (oldExists && MetaGetFinderInfo(oldPath, info) != noErr) std::memset(info, 0, sizeof info);
  if (fileType != 0) {
    PutBE32(info, 0, fileType);
    PutBE32(info, 4, creator);
  }
  for (UInt8 b : info) {
    if (b != 0) return MetaSetFinderInfo(temp.c_str(), info);
  }
  return noErr;
}

}  // namespace

OSErr SaveFileImage(const char* path, const void* data, size_t size, mode_t mode, OSType fileType,
                    OSType creator) {
  std::string target(path);
  struct stat old;
  // An existing file keeps its permissions.
  bool oldExists = ::stat(path, &old) == 0;
  if (oldExists) mode = old.st_mode & 07777;
  RemoveStaleTemps(target);
  std::string temp = TempNameBeside(target);
  OSErr err = WriteNewFile(temp, data, size, mode);
  // Metadata goes on before the rename, so the file never appears without it.
  if (err == noErr) err = CarryFinderInfo(path, oldExists, temp, fileType, creator);
  if (err == noErr && gSysCalls.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path, 0) != 0) {
    err = MacErrorFromErrno(errno);
  }
  if (err != noErr) {
    (void)MetaDeleteSidecar(temp.c_str());
    gSysCalls.unlinkat(AT_FDCWD, temp.c_str(), 0);
    return err;
  }
  // Metadata kept beside the file (where the file system holds no extended
  // attributes) follows it; the old file's is replaced with it.
  (void)MetaRenameSidecar(temp.c_str(), path);
  return FlushFolder(FolderOf(target));
}

OSErr ReadFileImage(const char* path, Size maxSize, Handle* image) {
  *image = nullptr;
  int fd = gSysCalls.open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    OSErr err = MacErrorFromErrno(errno);
    gSysCalls.close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    gSysCalls.close(fd);
    return paramErr;
  }
  if (st.st_size > maxSize) {
    gSysCalls.close(fd);
    return kFileTooLargeErr;
  }
  Handle h = NewHandle(Size(st.st_size));
  if (h == nullptr) {
    gSysCalls.close(fd);
    return memFullErr;
  }
  Size got = 0;
  OSErr err = noErr;
  while (got < st.st_size) {
    ssize_t n = gSysCalls.read(fd, *h + got, size_t(st.st_size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { err = MacErrorFromErrno(errno); break; }
    if (n == 0) break;  // the file shrank while being read: keep what is there
    got += n;
  }
  gSysCalls.close(fd);
  if (err != noErr) {
    DisposeHandle(h);
    return err;
  }
  SetHandleSize(h, got);
  *image = h;
  return noErr;
}
