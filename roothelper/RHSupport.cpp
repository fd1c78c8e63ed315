/*
 * Keeps at most one shared block mapped and answers the commands the application writes into it. A
 * block arrives through an open-documents event or the startup documents; the requester is checked
 * against the served user and the application bundle, then the file is checked and mapped, which
 * records the requester and publishes the helper's identity. A poll first drops a block whose
 * requester has died, then serves one command, then acts on the quit flag. The shared state is
 * plain static data without locks, so these functions belong on one thread.
 */
#include "RHSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "Aliases.h"
#include "MacMemory.h"
#include "DebugLog.h"
#include "Files.h"
#include "LogRH.h"
#include "ProcessClock.h"
#include "ShmSupport.h"
#include "ShmTempFiles.h"
#include "SysCalls.h"

SharedMemBlock* gSharedMemPtr = nullptr;

namespace {

size_t gSharedMemLength = 0;      // mapped length of gSharedMemPtr
int gSharedMemFD = -1;            // descriptor of the mapped file, -1 when none
bool gQuitFlag = false;           // set by 'quit' and RH_CMD_QUIT
// DisconnectSharedMemory leaves this alone, so the helper stays bound to its first user after a
// detach.
uid_t gServedUid = uid_t(-1);     // the user served once a block was accepted
pid_t gRequesterPid = 0;          // the application that handed over the attached block
unsigned long long gRequesterStart = 0;  // its start time, so a reused pid is not taken for it
std::map<UInt32, HelperCommandHandler> gHandlers;  // the scan and copy services

// Gives an empty string when the link cannot be read. Linux appends " (deleted)" to the link once
// the file is removed, so a helper whose own program was replaced on disk no longer matches the
// expected tail and refuses every requester.
std::string ProgramOf(pid_t pid) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, size_t(n));
}

bool RequesterAlive() {
  return gRequesterPid > 0 && ProcessStartTime(gRequesterPid) == gRequesterStart;
}

}  // namespace

void SetHelperCommandHandler(UInt32 command, HelperCommandHandler handler) {
  if (handler) gHandlers[command] = handler;
  else gHandlers.erase(command);
}

std::string EnclosingApplicationBundle(const std::string& helperProgram) {
  static const char* const kTail = "/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper";
  const size_t tail = std::strlen(kTail);
  if (helperProgram.size() <= tail || helperProgram.compare(helperProgram.size() - tail, tail, kTail) != 0)
    return {};
  std::string bundle = helperProgram.substr(0, helperProgram.size() - tail);
  // What is left must be an absolute path ending in ".app". Five characters are the least that can
  // hold a slash and the suffix, and the length test also keeps size() - 4 from wrapping around.
  if (bundle.size() < 5 || bundle.compare(bundle.size() - 4, 4, ".app") != 0 || bundle[0] != '/')
    return {};
  return bundle;
}

bool IsBundleProgram(const std::string& bundle, const std::string& requesterProgram) {
  if (bundle.empty()) return false;
  // The closing slash matters: without it a sibling folder such as Contents/MacOS2 would match as
  // a prefix.
  const std::string folder = bundle + "/Contents/MacOS/";
  if (requesterProgram.size() <= folder.size() ||
      requesterProgram.compare(0, folder.size(), folder) != 0)
    return false;
  // Only a direct child counts: for the bundle /A/X.app, /A/X.app/Contents/MacOS/X passes and
  // /A/X.app/Contents/MacOS/sub/X does not.
  return requesterProgram.find('/', folder.size()) == std::string::npos;
}

bool RequesterIsAllowed(pid_t pid, uid_t uid) {
  // The user who started this helper; a helper started by root (the daemon)
  // serves the first user it accepts.
  if (getuid() != 0 && uid != getuid()) return false;
  // A helper started by root passes the test above for every uid, so this one is what holds it to
  // a single user.
  if (gServedUid != uid_t(-1) && uid != gServedUid) return false;
  if (pid <= 0) return false;
  return IsBundleProgram(EnclosingApplicationBundle(ProgramOf(getpid())), ProgramOf(pid));
}

SharedMemBlock* ConnectToSharedMemory(const FSRef* ref, pid_t pid, uid_t uid) {
  UInt8 path[512];
  const OSErr err = FSRefMakePath(ref, path, sizeof path);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "RHSupport:ConnectToSharedMemory: ERROR ^1 from 'FSRefMakePath' - can't make path for shared memory file!",
               SInt32(err));
    if (!RequesterIsAllowed(pid, uid)) return gSharedMemPtr;
    // Like a file that cannot be mapped: the earlier block is no longer used.
    if (gSharedMemPtr != nullptr) DisconnectSharedMemory(&gSharedMemPtr);
    return nullptr;
  }
  return ConnectToSharedMemoryWithPath(reinterpret_cast<const char*>(path), pid, uid);
}

SharedMemBlock* ConnectToSharedMemoryWithPath(const std::string& path, pid_t pid, uid_t uid) {
  if (!RequesterIsAllowed(pid, uid)) {
    // A refused requester changes nothing: the block attached before stays.
    LogMessage(kLogClassError,
               "RHSupport:ConnectToSharedMemoryWithPath: refused a block from pid ^1, uid ^2.",
               pid, SInt32(uid));
    return gSharedMemPtr;
  }
  return MapSharedMemoryFile(path, pid, uid);
}

SharedMemBlock* MapSharedMemoryFile(const std::string& path, pid_t pid, uid_t uid) {
  // The old block goes before the new file is looked at, so a file that fails below leaves the
  // helper with no block at all.
  if (gSharedMemPtr != nullptr) DisconnectSharedMemory(&gSharedMemPtr);
  const int fd = OpenTempChildChecked(path, uid, O_RDWR);
  if (fd < 0) {
    LogMessage(kLogClassError,
               "RHSupport:ConnectToSharedMemoryWithPath: ERROR ^1 from 'open' - can't open shared memory file!",
               errno);
    return nullptr;
  }
  struct stat st;
  // The size must match exactly: touching a mapped page that lies past the end of the file raises
  // SIGBUS, which would end the helper.
  if (fstat(fd, &st) != 0 || st.st_size != off_t(kSharedMemLength)) {
    LogMessage(kLogClassError,
               "RHSupport:ConnectToSharedMemoryWithPath: ERROR ^1 from 'stat' - can't get size of shared memory file!",
               errno);
    gSysCalls.close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, kSharedMemLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    LogMessage(kLogClassError,
               "RHSupport:ConnectToSharedMemoryWithPath: ERROR ^1 from 'mmap' - can't map shared memory file!",
               errno);
    gSysCalls.close(fd);
    return nullptr;
  }
  gSharedMemFD = fd;
  gSharedMemLength = kSharedMemLength;
  gSharedMemPtr = static_cast<SharedMemBlock*>(map);
  // Recorded only now that the mapping exists, so a file that failed its checks does not bind the
  // helper to its user.
  gServedUid = uid;
  gRequesterPid = pid;
  gRequesterStart = ProcessStartTime(pid);
  // The parameter and array files are that user's.
  SetShmFileOwner(uid);
  // Comes last because the application may start using the block once it sees this; the requester
  // and the file owner have to be set by then.
  PublishHelperIdentity(gSharedMemPtr, kTalvaneIdentity, UInt32(getuid()), UInt32(geteuid()));
  return gSharedMemPtr;
}

void AllocLogBuffers() {
  if (gLogLineBuffer == nullptr) gLogLineBuffer = static_cast<UniLine*>(std::calloc(1, sizeof(UniLine)));
}

void DisconnectSharedMemory(SharedMemBlock** memPtr) {
  if (memPtr == nullptr || *memPtr == nullptr) return;
  if (*memPtr != gSharedMemPtr) {
    LogMessage(kLogClassError,
               "RHSupport:DisconnectSharedMemory: 'memPtr' (^x1) != 'gSharedMemPtr' (^x2), returning.",
               uintptr_t(*memPtr), uintptr_t(gSharedMemPtr));
    return;
  }
  // Written while the block is still mapped, so that an application waiting for this request is
  // released.
  ShmStore(gSharedMemPtr->request.done, UInt32(1));
  if (munmap(gSharedMemPtr, gSharedMemLength) != 0)
    LogMessage(kLogClassError,
               "RHSupport:DisconnectSharedMemory: ERROR ^1 from 'munmap' - can't unmap shared memory file!",
               errno);
  *memPtr = nullptr;
  // Callers here pass the address of gSharedMemPtr itself, so the pointers are cleared only after
  // the unmap has used the global.
  gSharedMemPtr = nullptr;
  gSharedMemLength = 0;
  gRequesterPid = 0;
  if (gSharedMemFD >= 0 && gSysCalls.close(gSharedMemFD) != 0)
    LogMessage(kLogClassError,
               "RHSupport:DisconnectSharedMemory: ERROR ^1 from 'close' - can't close shared memory file!",
               errno);
  gSharedMemFD = -1;
}

namespace {

// The file reference of one 'odoc' item: an alias record, or a file reference.
bool ItemRef(const AEDescList* list, long index, FSRef* ref) {
  AEKeyword key;
  DescType type = 0;
  Size size = 0;
  UInt8 buf[2048];
  if (AEGetNthPtr(list, index, typeWildCard, &key, &type, buf, sizeof buf, &size) != noErr) return false;
  if (type == typeAlias) {
    AliasHandle alias = reinterpret_cast<AliasHandle>(NewHandle(size));
    if (alias == nullptr) return false;
    std::memcpy(*alias, buf, size_t(size));
    Boolean changed = false;
    const OSErr e = FSResolveAlias(nullptr, alias, ref, &changed);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return e == noErr;
  }
  // The size has to be exact, since a shorter item would leave part of the reference unset.
  if (type == typeFSRef && size == Size(sizeof *ref)) {
    std::memcpy(ref, buf, sizeof *ref);
    return true;
  }
  return false;
}

}  // namespace

OSErr HandleOpenDocEvent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon) {
  AEDescList list;
  OSErr err = AEGetParamDesc(event, keyDirectObject, typeAEList, &list);
  if (err != noErr) return err;
  DescType type;
  Size size;
  char missed[4];
  // errAEDescNotFound is the good case: no required parameter was left unread. Any other result
  // means the event carries something this handler did not take, and it is declined.
  if (AEGetAttributePtr(event, keyMissedKeywordAttr, typeWildCard, &type, missed, sizeof missed, &size) !=
      errAEDescNotFound) {
    AEDisposeDesc(&list);
    return errAEEventNotHandled;
  }
  SInt32 pid = 0, uid = -1;
  if (AEGetAttributePtr(event, keySenderPIDAttr, typeSInt32, &type, &pid, 4, &size) != noErr ||
      AEGetAttributePtr(event, keySenderUIDAttr, typeSInt32, &type, &uid, 4, &size) != noErr) {
    AEDisposeDesc(&list);
    return errAEEventNotHandled;
  }
  long count = 0;
  (void)AECountItems(&list, &count);
  // Apple event lists count from 1. An accepted item replaces the block attached by the one before
  // it, so at most one stays attached.
  for (long i = 1; i <= count; ++i) {
    FSRef ref;
    if (!ItemRef(&list, i, &ref)) {
      err = errAECoercionFail;
      continue;
    }
    // Asked here as well as in the connect call, because a refused connect returns the earlier
    // block, which would be reported below as noErr.
    if (!RequesterIsAllowed(pid_t(pid), uid_t(uid))) {
      err = permErr;
      continue;
    }
    gSharedMemPtr = ConnectToSharedMemory(&ref, pid_t(pid), uid_t(uid));
    err = gSharedMemPtr != nullptr ? OSErr(noErr) : OSErr(fnfErr);
  }
  AEDisposeDesc(&list);
  return err;
}

OSErr HandleQuitEvent(const AppleEvent*, AppleEvent*, SRefCon) {
  // Only raises the flag. The next poll tells the application, detaches and has the process ended,
  // so nothing is torn down in the middle of an event.
  gQuitFlag = true;
  return noErr;
}

namespace {

// The real user of process `pid`; -1 when it cannot be read.
uid_t RealUserOf(pid_t pid) {
  // The Uid line lists the real, effective, saved and file system ids in that order, and the first
  // is taken: "Uid: 501 0 0 0" gives 501. strtoul skips the white space after the colon.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Uid:", 0) == 0) return uid_t(std::strtoul(line.c_str() + 4, nullptr, 10));
  return uid_t(-1);
}

}  // namespace

void OpenStartupDocuments(int count, const char* const* paths, pid_t requester) {
  const bool byRoot = getuid() == 0;
  if (byRoot && requester <= 0) return;  // nobody to serve
  const pid_t pid = byRoot ? requester : getppid();
  const uid_t uid = byRoot ? RealUserOf(requester) : getuid();
  if (uid == uid_t(-1)) return;
  for (int i = 0; i < count; ++i) gSharedMemPtr = ConnectToSharedMemoryWithPath(paths[i], pid, uid);
}

bool HelperShouldStopWaiting() {
  // With no block attached there is nobody to wait for, so a wait ends at once.
  if (gSharedMemPtr == nullptr) return true;
  return !RequesterAlive() || ShmLoad(gSharedMemPtr->request.cancel) != 0;
}

bool HelperQuitRequested() { return gQuitFlag; }

bool PollSharedMemoryCommand() {
  if (gSharedMemPtr != nullptr && !RequesterAlive()) {
    // Nobody is left to answer or to delete the block: let it go.
    LogMessage(kLogClassError, "RHSupport:PollSharedMemoryCommand: application ^1 has gone, detaching.",
               gRequesterPid);
    DisconnectSharedMemory(&gSharedMemPtr);
  }
  if (gSharedMemPtr != nullptr && ShmLoad(gSharedMemPtr->request.command) != 0 &&
      ShmLoad(gSharedMemPtr->request.done) == 0) {
    // The block's user must still be the one served.
    const SInt32 owner = ShmLoad(gSharedMemPtr->ownerUid);
    // Read once into a local, since the application can change the word while the branches below
    // compare it.
    const UInt32 command = ShmLoad(gSharedMemPtr->request.command);
    if (owner != -1 && uid_t(owner) != gServedUid) {
      LogMessage(kLogClassError, "RHSupport:PollSharedMemoryCommand: block claimed by uid ^1, served uid is ^2.",
                 owner, SInt32(gServedUid));
      DisconnectSharedMemory(&gSharedMemPtr);
    } else if (command == RH_CMD_QUIT) {
      gQuitFlag = true;
    } else if (command == RH_CMD_DISCONNECT) {
      // Cleared before the detach, because the block cannot be written afterwards.
      ShmStore(gSharedMemPtr->request.command, UInt32(0));
      DisconnectSharedMemory(&gSharedMemPtr);
    } else if (auto it = gHandlers.find(command); it != gHandlers.end()) {
      // The handler runs to its end inside this poll, so no further command is taken until it
      // returns. Long work has to ask HelperShouldStopWaiting itself to notice a cancel or a dead
      // application.
      it->second(gSharedMemPtr);
    }
    // Frees the slot for the next command, also after one without a handler, which would otherwise
    // be met again at the next poll. The test is needed because a branch above may have detached
    // the block.
    if (gSharedMemPtr != nullptr) ShmStore(gSharedMemPtr->request.command, UInt32(0));
  }
  if (gQuitFlag) {
    if (gSharedMemPtr != nullptr) {
      // Has to precede the detach, which unmaps the block.
      ShmStore(gSharedMemPtr->request.helperQuitting, UInt32(1));
      DisconnectSharedMemory(&gSharedMemPtr);
    }
    return false;
  }
  return true;
}

void ResetHelperStateForTesting() {
  if (gSharedMemPtr != nullptr) DisconnectSharedMemory(&gSharedMemPtr);
  ResetShmStreams();
  gQuitFlag = false;
  gServedUid = uid_t(-1);
  gRequesterPid = 0;
  gHandlers.clear();
}
