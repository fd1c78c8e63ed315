// The chain of open resource files: opening, creating, closing and writing.
#include "Resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "MacMemory.h"
#include "ResourceChain.h"
#include "ResourceStore.h"

namespace {

// Process-wide state of the Resource Manager, guarded by ResourceLock().
struct ChainState {
  std::vector<std::unique_ptr<OpenResFile>> chain;  // newest first, application last
  ResFileRefNum current = kSystemResFile;           // current file; 0 when none is open
  ResFileRefNum application = kResFileNotOpened;    // the application's file
  ResFileRefNum nextRefNum = 2;                     // next reference to hand out
};

// A function-local static is built on first use, so the state is ready even for calls made during
// static initialisation.
ChainState& State() {
  static ChainState state;
  return state;
}

// Kept per thread, so ResError reports on the calling thread's own last call, whatever others do
// meanwhile.
thread_local OSErr tResError = noErr;
// SetResLoad, per thread: one thread turning loading off must not hand
// another thread's Get calls empty handles.
thread_local bool tResLoad = true;

// The next unused reference; wraps within the positive 16-bit range.
ResFileRefNum NewRefNum() {
  ChainState& s = State();
  for (;;) {
    ResFileRefNum r = s.nextRefNum;
    // After 32767 the counter returns to 2. A closed file's number therefore comes up again only
    // after a full round, and numbers still in the chain are skipped.
    s.nextRefNum = r >= SHRT_MAX ? 2 : ResFileRefNum(r + 1);
    if (FindResFile(r) == nullptr) return r;
  }
}

// Builds the open-file record from a parsed image.
std::unique_ptr<OpenResFile> LiveFileFrom(ResourceFileImage&& image) {
  auto file = std::make_unique<OpenResFile>();
  file->mapAttributes = image.mapAttributes;
  file->reservedArea = std::move(image.reservedArea);
  for (ResourceFileType& t : image.types) {
    LiveType live;
    live.type = t.type;
    for (ResourceFileEntry& e : t.entries) {
      LiveResource r;
      r.id = e.id;
      r.hasName = e.hasName;
      r.name = std::move(e.name);
      // Starts without the changed bit, so a bit stored in the file cannot by itself cause a
      // write.
      r.attributes = UInt8(e.attributes & ~resChanged);
      r.data = std::move(e.data);
      live.resources.push_back(std::move(r));
    }
    file->types.push_back(std::move(live));
  }
  return file;
}

bool WantsWrite(SInt8 permission, const char* path, bool dataFork) {
  if (permission == kResPermRead) return false;
  if (permission != kResPermCurrent) return true;
  // Only kResPermCurrent asks the file system. An explicit request for writing is accepted here as
  // it is, and a lack of rights shows up when the file is written.
  return access(path, W_OK) == 0;
}

// Disposes every handle the file still owns.
void DisposeHandlesOf(OpenResFile* file) {
  for (LiveType& t : file->types) {
    for (LiveResource& r : t.resources) {
      DisposeHandle(r.handle);
      // The record may outlive this call, so it must not keep a pointer to a disposed handle.
      r.handle = nullptr;
      r.loaded = false;
    }
  }
}

bool IsChanged(const OpenResFile& file) {
  if (file.mapAttributes & mapChanged) return true;
  for (const LiveType& t : file.types) {
    for (const LiveResource& r : t.resources) {
      if (r.attributes & resChanged) return true;
    }
  }
  return false;
}

// Removes the file from the chain and picks the next current file.
void Unlink(OpenResFile* file) {
  ChainState& s = State();
  size_t at = 0;
  while (at < s.chain.size() && s.chain[at].get() != file) ++at;
  if (at == s.chain.size()) return;
  // Saved now because erasing the chain entry destroys `file`.
  ResFileRefNum closing = file->refNum;
  DisposeHandlesOf(file);
  s.chain.erase(s.chain.begin() + long(at));
  if (s.application == closing) s.application = kResFileNotOpened;
  if (s.current == closing) {
    // After the erase, the same index holds the next older file. With the chain 5, 4, 3 and 4
    // current, closing 4 makes 3 current; closing 3 when it is current and last makes 4 current.
    // An empty chain falls back to kSystemResFile.
    if (at < s.chain.size()) {
      s.current = s.chain[at]->refNum;
    } else {
      s.current = s.chain.empty() ? kSystemResFile : s.chain.back()->refNum;
    }
  }
}

// Reads and checks the file at `path`; the open-file record on success.
OSErr LoadFile(const char* path, bool dataFork, std::unique_ptr<OpenResFile>* out) {
  std::vector<UInt8> bytes;
  OSErr err = ReadResourceFileBytes(path, dataFork, &bytes);
  if (err != noErr) return err;
  ResourceFileImage image;
  // An empty file or fork ends here with eofErr, so a file without a resource map cannot be
  // opened, only created first.
  err = ParseResourceFile(bytes.data(), bytes.size(), &image);
  if (err != noErr) return err;
  *out = LiveFileFrom(std::move(image));
  struct stat st {};
  // Device and inode identify the file for FindOpenPath, which needs them to recognise a second
  // opening.
  if (lstat(path, &st) == 0) {
    (*out)->device = st.st_dev;
    (*out)->inode = st.st_ino;
  }
  (*out)->path = path;
  (*out)->dataFork = dataFork;
  return noErr;
}

// The open file that is the same file and fork as `path`, or NULL.
OpenResFile* FindOpenPath(const char* path, bool dataFork) {
  struct stat st {};
  // Comparing device and inode finds the file under a different spelling of its path as well. The
  // path text is used only when the file cannot be looked up. The fork is part of the identity, so
  // both forks of one file can be open together.
  bool known = lstat(path, &st) == 0;
  for (auto& f : State().chain) {
    if (f->dataFork != dataFork) continue;
    if (known ? (f->device == st.st_dev && f->inode == st.st_ino) : f->path == path) {
      return f.get();
    }
  }
  return nullptr;
}

}  // namespace

// Recursive because locked calls use one another: GetIntlResource, for one, holds the lock while
// calling ApplicationResFile, which takes it again.
std::recursive_mutex& ResourceLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Returns its argument so that callers can record an error and return it in one statement.
OSErr SetResError(OSErr err) {
  tResError = err;
  return err;
}

// Hands out the chain itself without locking, so the caller must hold ResourceLock() for as long
// as it uses the reference.
std::vector<std::unique_ptr<OpenResFile>>& ResourceChain() { return State().chain; }

OpenResFile* FindResFile(ResFileRefNum refNum) {
  ChainState& s = State();
  // kSystemResFile stands for the application's file, so every call that looks up its reference
  // here accepts it too. The lock is the caller's business.
  if (refNum == kSystemResFile) refNum = s.application;
  for (auto& f : s.chain) {
    if (f->refNum == refNum) return f.get();
  }
  return nullptr;
}

// Gives the chain's size when there is no current file, so a search from this index to the end
// visits nothing.
size_t CurrentChainIndex() {
  ChainState& s = State();
  ResFileRefNum current = s.current == kSystemResFile ? s.application : s.current;
  for (size_t i = 0; i < s.chain.size(); ++i) {
    if (s.chain[i]->refNum == current) return i;
  }
  return s.chain.size();
}

bool ResLoadEnabled() { return tResLoad; }

ResourceFileImage ImageOf(const OpenResFile& file) {
  ResourceFileImage image;
  image.mapAttributes = file.mapAttributes;
  image.reservedArea = file.reservedArea;
  for (const LiveType& t : file.types) {
    ResourceFileType type;
    type.type = t.type;
    for (const LiveResource& r : t.resources) {
      ResourceFileEntry e;
      e.id = r.id;
      e.hasName = r.hasName;
      e.name = r.name;
      e.attributes = r.attributes;
      // The handle's bytes count only once the resource is marked changed and loaded. Edits made
      // in memory without that mark are left out, and the stored bytes are written again.
      bool fromHandle = (r.attributes & resChanged) && r.handle != nullptr && r.loaded;
      if (fromHandle) {
        e.data.assign(*r.handle, *r.handle + GetHandleSize(r.handle));
      } else {
        e.data = r.data;
      }
      type.entries.push_back(std::move(e));
    }
    // Types without entries are kept as well, so the image matches the file's lists index by
    // index; WriteChangedFile depends on that.
    image.types.push_back(std::move(type));
  }
  return image;
}

OSErr WriteChangedFile(OpenResFile* file) {
  // Comes before the permission check, so an unchanged read-only file succeeds rather than giving
  // wrPermErr.
  if (!IsChanged(*file)) return noErr;
  if (!file->writable || (file->mapAttributes & mapReadOnly)) return wrPermErr;
  ResourceFileImage image = ImageOf(*file);
  std::vector<UInt8> bytes;
  OSErr err = SerializeResourceFile(image, &bytes);
  if (err == noErr) err = WriteResourceFileBytes(file->path, file->dataFork, bytes, false);
  // Up to here the record is untouched: after a failed write the changed bits remain, and a later
  // call tries again.
  if (err != noErr) return err;
  // Written: the stored bytes are now the image's, and nothing awaits writing.
  size_t ti = 0;
  // Walks the file and the image in step and takes over the written bytes, so that `data` again
  // equals what is stored.
  for (LiveType& t : file->types) {
    for (size_t i = 0; i < t.resources.size(); ++i) {
      LiveResource& r = t.resources[i];
      r.data = std::move(image.types[ti].entries[i].data);
      r.attributes = UInt8(r.attributes & ~resChanged);
    }
    ++ti;
  }
  file->mapAttributes = UInt16(file->mapAttributes & ~(mapChanged | mapCompact));
  struct stat st {};
  // Replacing a data file renames a new file into place, which gives it a new inode. Without this
  // refresh, FindOpenPath would miss the file and a second opening would load a separate map.
  if (file->dataFork && lstat(file->path.c_str(), &st) == 0) {
    file->device = st.st_dev;
    file->inode = st.st_ino;
  }
  return noErr;
}

// ---------------------------------------------------------------------------

OSErr OpenResourceFileAtPath(const char* hostPath, SInt8 permission, bool dataFork,
                             ResFileRefNum* refNum) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  *refNum = kResFileNotOpened;
  if (hostPath == nullptr || *hostPath == 0) return SetResError(paramErr);
  // Opening a file again returns the existing reference and makes it current, so two openers share
  // their changes.
  if (OpenResFile* open = FindOpenPath(hostPath, dataFork)) {
    // One file, one map: a later opener asking for writing gets it too.
    if (!open->writable && State().application != open->refNum) {
      open->writable = WantsWrite(permission, hostPath, dataFork);
    }
    *refNum = open->refNum;
    State().current = open->refNum;
    return SetResError(noErr);
  }
  std::unique_ptr<OpenResFile> file;
  OSErr err = LoadFile(hostPath, dataFork, &file);
  if (err != noErr) return SetResError(err);
  file->writable = WantsWrite(permission, hostPath, dataFork);
  file->refNum = NewRefNum();
  *refNum = file->refNum;
  State().current = file->refNum;
  // New files go to the front, keeping the chain newest first. Each step that can return an error
  // lies above, so a failed opening leaves the chain and the current file as they were.
  State().chain.insert(State().chain.begin(), std::move(file));
  return SetResError(noErr);
}

OSErr CreateResourceFileAtPath(const char* hostPath, bool dataFork) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  if (hostPath == nullptr || *hostPath == 0) return SetResError(paramErr);
  std::vector<UInt8> empty = EmptyResourceFileBytes();
  // The last argument demands that the file not exist yet, so an existing data file gives
  // dupFNErr.
  if (dataFork) return SetResError(WriteResourceFileBytes(hostPath, true, empty, true));
  OSErr err = EnsureFileExists(hostPath);
  std::vector<UInt8> fork;
  // The file may already exist, so its fork is read first: a fork with content gives dupFNErr and
  // is not overwritten, while an absent one reads as empty and gets the map.
  if (err == noErr) err = ReadResourceFileBytes(hostPath, false, &fork);
  if (err == noErr && !fork.empty()) err = dupFNErr;
  if (err == noErr) err = WriteResourceFileBytes(hostPath, false, empty, false);
  return SetResError(err);
}

OSErr GetResourceFilePath(ResFileRefNum refNum, std::string* hostPath, bool* dataFork) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  OpenResFile* file = FindResFile(refNum);
  if (file == nullptr) return SetResError(rfNumErr);
  *hostPath = file->path;
  *dataFork = file->dataFork;
  return SetResError(noErr);
}

OSErr OpenApplicationResources(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  if (path == nullptr || *path == 0) return SetResError(paramErr);
  std::unique_ptr<OpenResFile> file;
  // Loaded before the old file is let go, so a failure leaves the previous application resources
  // in use.
  OSErr err = LoadFile(path, true, &file);
  if (err != noErr) return SetResError(err);
  ChainState& s = State();
  // Disposes the old file's handles too; handles obtained from it are invalid after this.
  if (OpenResFile* old = FindResFile(s.application)) Unlink(old);
  file->writable = false;
  file->refNum = NewRefNum();
  s.application = file->refNum;
  s.current = file->refNum;
  // Goes to the end, so files opened later come ahead of it in the chain.
  s.chain.push_back(std::move(file));
  return SetResError(noErr);
}

std::string DefaultApplicationResourcesPath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the string below is built from the returned length. A program
  // at /bin/tool yields /bin/tool.rsrc.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string exe(buf, size_t(n));
  return exe + ".rsrc";
}

OSErr OpenDefaultApplicationResources() {
  std::string path = DefaultApplicationResourcesPath();
  if (path.empty()) return SetResError(fnfErr);
  return OpenApplicationResources(path.c_str());
}

ResFileRefNum ApplicationResFile() {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  return State().application;
}

// ---------------------------------------------------------------------------

OSErr ResError() { return tResError; }

ResFileRefNum CurResFile() {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  SetResError(noErr);
  return State().current;
}

void UseResFile(ResFileRefNum refNum) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  OpenResFile* file = FindResFile(refNum);
  if (file == nullptr) {
    SetResError(resFNotFound);
    return;
  }
  // Stores the number found rather than the argument: passing kSystemResFile records the
  // application file's real reference.
  State().current = file->refNum;
  SetResError(noErr);
}

void CloseResFile(ResFileRefNum refNum) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  OpenResFile* file = FindResFile(refNum);
  if (file == nullptr) {
    SetResError(rfNumErr);
    return;
  }
  // The file closes even when the write fails; the old file then stays as it was.
  OSErr err = file->writable ? WriteChangedFile(file) : OSErr(noErr);
  // Destroys the record and disposes its handles, so the write has to come first and `file` must
  // not be used afterwards.
  Unlink(file);
  SetResError(err);
}

void UpdateResFile(ResFileRefNum refNum) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  OpenResFile* file = FindResFile(refNum);
  if (file == nullptr) {
    SetResError(rfNumErr);
    return;
  }
  // Unlike CloseResFile, this does not skip a file opened without write access: if it has changes,
  // the caller gets wrPermErr.
  SetResError(WriteChangedFile(file));
}

ResFileAttributes GetResFileAttrs(ResFileRefNum refNum) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  OpenResFile* file = FindResFile(refNum);
  if (file == nullptr) {
    SetResError(rfNumErr);
    // Zero is also a valid attribute value, so only ResError tells the two cases apart.
    return 0;
  }
  SetResError(noErr);
  return ResFileAttributes(file->mapAttributes);
}

void SetResFileAttrs(ResFileRefNum refNum, ResFileAttributes attrs) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  OpenResFile* file = FindResFile(refNum);
  if (file == nullptr) {
    SetResError(rfNumErr);
    return;
  }
  // Replaces the whole set of bits. Setting mapChanged makes the next update write the file even
  // if no resource changed, and mapReadOnly makes WriteChangedFile refuse; clearing mapChanged
  // does not hide resources that are marked changed.
  file->mapAttributes = UInt16(attrs);
  SetResError(noErr);
}

void SetResLoad(Boolean load) {
  // Needs no lock because the flag belongs to the calling thread; ResError is left as it was.
  tResLoad = load != 0;
}
