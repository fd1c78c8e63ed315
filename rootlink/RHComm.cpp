/*
 * Keeps one mapped shared-memory block and the link to the root helper that shares it.
 * ConnectToRootHelper reuses the block, opens the one a running daemon names in its pid file, or
 * creates a file, passes its path to the helper by a launch or an Apple event and waits for
 * `ready`. MapBlock sets shmPtr, gShmFD and gShmPath together and UnmapSharedMemFile clears them
 * together, so the three describe the same block. InitRootLink belongs before the first
 * connection, as it registers the temp folder finder and the file owner. DisconnectFromRootHelper
 * announces the end in the block before it unmaps it.
 */
#include "RHComm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Aliases.h"
#include "MacMemory.h"
#include "AppleEvents.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "Folders.h"
#include "FormatUtils.h"
#include "LaunchServicesOpen.h"
#include "MachineRoot.h"
#include "PrivsetUtils.h"
#include "RHLaunch.h"
#include "ShmSupport.h"
#include "ShmTempFiles.h"
#include "SysCalls.h"
#include "TempFolder.h"

namespace {

SharedMemBlock* shmPtr = nullptr;  // the mapped block
std::string gShmPath;              // its file's path
int gShmFD = -1;                   // its file's descriptor
// Refreshed by each reading of the pid file and cleared when the daemon turns out not to run, so
// it has to be used right after such a check.
std::string gRHBlockPath;          // the block path from the helper's pid file
UInt32 gLastUniqueSeconds = 0;     // names are never made from a smaller number

// On success the descriptor belongs to the globals; on failure they are unchanged and the caller
// still has to close it. An earlier block must be unmapped first, or its mapping and descriptor
// would be lost.
SharedMemBlock* MapBlock(int fd, const std::string& path) {
  void* map = mmap(nullptr, kSharedMemLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return nullptr;
  shmPtr = static_cast<SharedMemBlock*>(map);
  gShmFD = fd;
  gShmPath = path;
  return shmPtr;
}

std::string HostPathOf(const FSRef& ref) {
  UInt8 buf[1024];
  return FSRefMakePath(&ref, buf, sizeof buf) == noErr ? std::string(reinterpret_cast<char*>(buf))
                                                       : std::string();
}

}  // namespace

void InitRootLink() {
  SetTempFolderFinder([] { return EnsureTempFolder(); });
  SetShmFileOwner(getuid());
}

SharedMemBlock* GetSharedMemPtr() { return shmPtr; }
const std::string& GetSharedMemPath() { return gShmPath; }
const std::string& RootHelperBlockPath() { return gRHBlockPath; }

// Expects the process number on the first line and the block path on the second. The text
// "412\n<path>\n" returns 412 and sets gRHBlockPath if the path lies in the temp folder. The path
// can be set even when the number is bad, and IsRootHelperRunning clears it then.
pid_t ReadRootHelperPidFile() {
  // Only what this reading finds names the block: never a path of an earlier one.
  gRHBlockPath.clear();
  const std::string path = MachinePath(kRootHelperPidFile);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // One more try after 50 ms covers a file that is absent just for a moment.
    DelayMilliseconds(50);
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return 0;
  struct stat st;
  // Only the daemon's side (root) writes it: anything else is forged.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1 ||
      (st.st_mode & 022) != 0) {
    LogMessage(kLogClassError, "RHComm:ReadRootHelperPidFile: pid file is not a root-owned file, ignored.");
    close(fd);
    return 0;
  }
  // At most 1151 bytes are considered, and a read shorter than expected rejects the whole file, so
  // a cut-off number isn't taken for a process.
  const size_t want = st.st_size < 1151 ? size_t(st.st_size) : 1151;
  std::string text(want, '\0');
  const ssize_t got = read(fd, text.data(), want);
  close(fd);
  if (got < 0 || size_t(got) < want) return 0;
  const size_t end1 = text.find_first_of("\n\r");
  const std::string first = text.substr(0, end1);
  char* stop = nullptr;
  const long pid = std::strtol(first.c_str(), &stop, 10);
  if (end1 != std::string::npos) {
    size_t start2 = end1 + 1;
    // A CR LF pair counts as one line end. In "412\r\n<path>\n" end1 is 3 and the second line
    // starts at 5; starting at 4 would find an empty line.
    if (text[end1] == '\r' && start2 < text.size() && text[start2] == '\n') ++start2;
    const size_t end2 = text.find_first_of("\n\r", start2);
    // The second line must have its own line end, so a path still being written is not used.
    if (end2 != std::string::npos && end2 - start2 <= 255) {
      const std::string second = text.substr(start2, end2 - start2);
      if (!TempChildName(second).empty()) gRHBlockPath = second;
      else LogMessage(kLogClassError, "RHComm:ReadRootHelperPidFile: block path outside the temp folder, ignored.");
    }
  }
  // Text without a leading number parses as 0, and numbers too large for pid_t are turned into 0
  // as well, which callers read as no helper.
  return pid > 0 && pid < 0x7FFFFFFF ? pid_t(pid) : 0;
}

// The stat text reads "412 (name) S ...", and the name may itself hold spaces or parentheses, so
// the state letter is looked for two places after the last ')'. A zombie (Z) or dead (X) process
// counts as not running, as does one without a stat file.
bool IsProcessOK(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return std::strchr("RSDIWTt", state) != nullptr;
}

// With the daemon, *psn is left untouched and the call has a side effect that ConnectToRootHelper
// depends on: it rereads the pid file and so refreshes gRHBlockPath. Otherwise the process list is
// searched by signature and type.
bool IsRootHelperRunning(ProcessSerialNumber* psn) {
  if (UseHelperDaemon()) {
    const bool running = IsProcessOK(ReadRootHelperPidFile());
    if (!running) gRHBlockPath.clear();
    return running;
  }
  ProcessSerialNumber p{0, kNoProcess};
  while (GetNextProcess(&p) == noErr) {
    ProcessInfoRec info{};
    // The length must be filled in before the call. The record's pointers stay null, so no name or
    // file is asked for.
    info.processInfoLength = sizeof info;
    if (GetProcessInformation(&p, &info) != noErr) continue;
    if (info.processSignature == FourCC("RHLP") && info.processType == FourCC("APPL")) {
      if (psn != nullptr) *psn = p;
      return true;
    }
  }
  return false;
}

// Finds the helper through the alias to the application in the Preferences folder, then descends
// into the bundle. True means that the helper was already running or that its start was accepted,
// not that it has opened the block.
bool LaunchRootHelper(const std::string& blockPath) {
  if (IsRootHelperRunning(nullptr)) return true;
  FSRef prefs;
  if (FSFindFolder(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &prefs) != noErr) {
    LogMessage(kLogClassError, "RHComm:LaunchRootHelper: alias to the application is missing.");
    return false;
  }
  const std::string aliasPath = HostPathOf(prefs) + "/Talvane alias.app";
  FSRef app;
  Boolean isDir = false, wasAliased = false;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(aliasPath.c_str()), &app, &isDir) != noErr) {
    LogMessage(kLogClassError, "RHComm:LaunchRootHelper: alias to the application is missing.");
    return false;
  }
  // Replaces `app` in place with the alias's target; a file that is no alias is left as it is.
  OSErr e = FSResolveAliasFile(&app, true, &isDir, &wasAliased);
  if (e != noErr) {
    LogMessage(kLogClassError, "RHComm:LaunchRootHelper: ERROR ^1 resolving the alias to the application.", e);
    return false;
  }
  std::string helper = HostPathOf(app);
  FSRef ref;
  // A reference is made at each level, so the log names the first missing one. After the loop
  // `ref` is the helper bundle itself, which the launch below uses.
  for (const char* part : {"/Contents", "/SharedSupport", "/TalvaneHelper.app"}) {
    helper += part;
    e = FSPathMakeRef(reinterpret_cast<const UInt8*>(helper.c_str()), &ref, &isDir);
    if (e != noErr) {
      LogCStrings(helper.c_str(), nullptr, nullptr);
      LogMessage(kLogClassError, "RHComm:LaunchRootHelper: ERROR ^1 making FSRef of '^v1'.", e);
      return false;
    }
  }
  // The daemon's start returns from here, ahead of the set-user-ID check and the Launch Services
  // start.
  if (UseHelperDaemon()) {
    const OSStatus s = LaunchTLVHelper(helper, blockPath);
    if (s != noErr) {
      LogMessage(kLogClassError, "RHComm:LaunchRootHelper: ERROR ^1 from 'LaunchTLVHelper'.", s);
      return false;
    }
    LogMessage(0, "RHComm:LaunchRootHelper: Launch of Root Helper application was successful.");
    return true;
  }
  (void)VerifyRootHelperPerms(true);
  FSRef doc;
  bool haveDoc = false;
  if (!blockPath.empty()) {
    // A failure here doesn't stop the launch: the helper starts without a document, and the wait
    // for `ready` in ConnectToRootHelper decides whether the link came up.
    haveDoc = FSPathMakeRef(reinterpret_cast<const UInt8*>(blockPath.c_str()), &doc, nullptr) == noErr;
    if (!haveDoc) LogMessage(kLogClassError, "RHComm:LaunchRootHelper: can't make FSRef of the shared memory file.");
  }
  LSLaunchFSRefSpec spec{&ref, haveDoc ? 1u : 0u, haveDoc ? &doc : nullptr, nullptr, 0x110B00, nullptr};
  const OSStatus s = LSOpenFromRefSpec(&spec, nullptr);
  if (s != noErr) {
    LogMessage(kLogClassError,
               "RHComm:LaunchRootHelper: ERROR ^1 from 'LSOpenFromRefSpec', so we can't start the RootHelper app.", s);
    return false;
  }
  LogMessage(0, "RHComm:LaunchRootHelper: Launch of Root Helper application was successful.");
  return true;
}

// Names are numbers of seconds. If 5000 was just handed out, the next call in the same second
// starts at 5001, and a clock set back can't bring old names round again. The file isn't created
// here, so the name may be taken before the caller uses it.
bool MakeUniqueFile(std::string* path) {
  UInt32 now = 0;
  GetDateTime(&now);
  if (now < gLastUniqueSeconds) now = gLastUniqueSeconds;
  if (!FindShmTempFolder()) return false;
  const std::string folder = TempFolderHostPath();
  int last = 0;
  for (int i = 0; i < 100; ++i, ++now) {
    const std::string candidate = folder + "/" + std::to_string(now);
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0) {
      *path = candidate;
      gLastUniqueSeconds = now + 1;
      return true;
    }
    last = errno;
  }
  LogMessage(kLogClassError,
             "RHComm:MakeUniqueFile: All the shared memory file names we tried already exist. Error # ^1.", last);
  return false;
}

SharedMemBlock* CreateSharedMemFile() {
  // A name can be taken between the look and the create: the create is
  // exclusive, so try the next name then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string path;
    if (!MakeUniqueFile(&path)) {
      LogMessage(kLogClassError, "RHComm:CreateSharedMemFile: Couldn't create a unique shared memory file!");
      return nullptr;
    }
    const int fd = CreateTempChild(TempChildName(path));
    // Just a taken name is worth another round; MakeUniqueFile has moved past it by then. Other
    // errors end the attempt.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      LogMessage(kLogClassError, "RHComm:CreateSharedMemFile: ERROR ^1 from 'open'.", errno);
      return nullptr;
    }
    // The file gets its full length before it is mapped, since touching mapped pages past the end
    // of a file raises SIGBUS. A full disk also shows up here as a failed write. kSharedMemLength
    // has to be a multiple of 4096, or the file would come out longer than the size
    // OpenSharedMemFile accepts.
    static const UInt8 zeros[4096] = {};
    bool ok = true;
    for (UInt32 done = 0; ok && done < kSharedMemLength; done += sizeof zeros)
      ok = gSysCalls.write(fd, zeros, sizeof zeros) == ssize_t(sizeof zeros);
    SharedMemBlock* block = ok ? MapBlock(fd, path) : nullptr;
    if (block == nullptr) {
      LogMessage(kLogClassError, "RHComm:CreateSharedMemFile: ERROR ^1 writing or mapping the file.", errno);
      // The descriptor hasn't passed to the globals at this point, so it is closed and the file
      // removed here.
      gSysCalls.close(fd);
      (void)UnlinkTempChild(path);
      return nullptr;
    }
    ZeroNewSharedMem(block, kSharedMemLength);
    return block;
  }
  LogMessage(kLogClassError, "RHComm:CreateSharedMemFile: Couldn't create a unique shared memory file!");
  return nullptr;
}

SharedMemBlock* OpenSharedMemFile(const std::string& path) {
  int fd = OpenTempChildChecked(path, getuid(), O_RDWR);
  // EPERM is taken to mean that the file has another owner, so root is tried as the second
  // accepted owner.
  if (fd < 0 && errno == EPERM) fd = OpenTempChildChecked(path, 0, O_RDWR);
  if (fd < 0) {
    LogMessage(kLogClassError, "RHComm:OpenSharedMemFile: ERROR ^1 from 'open' - can't open shared memory file!",
               errno);
    return nullptr;
  }
  struct stat st;
  // The size must match exactly: a shorter file would fault when its missing part is touched, and
  // another size means another layout.
  if (fstat(fd, &st) != 0 || st.st_size != off_t(kSharedMemLength)) {
    LogMessage(kLogClassError,
               "RHComm:OpenSharedMemFile: ERROR ^1 from 'stat' - can't get size of shared memory file!", errno);
    gSysCalls.close(fd);
    return nullptr;
  }
  SharedMemBlock* block = MapBlock(fd, path);
  if (block == nullptr) {
    LogMessage(kLogClassError, "RHComm:OpenSharedMemFile: ERROR ^1 from 'mmap' - can't map shared memory file!",
               errno);
    gSysCalls.close(fd);
  }
  return block;
}

// A path sends an open-document event carrying an alias to the block's file; an empty path sends a
// quit event instead.
OSErr SendODoc(const std::string& blockPath) {
  const OSType sig = FourCC("RHLP");
  AEAddressDesc target;
  OSErr e = AECreateDesc(typeApplSignature, &sig, sizeof sig, &target);
  if (e != noErr) return e;
  AppleEvent event;
  // Made empty first, so the disposal at the end works even when an earlier step failed and no
  // event was created.
  AEInitializeDesc(&event);
  if (!blockPath.empty()) {
    FSRef ref;
    AliasHandle alias = nullptr;
    e = FSPathMakeRef(reinterpret_cast<const UInt8*>(blockPath.c_str()), &ref, nullptr);
    if (e != noErr) {
      LogMessage(kLogClassError, "RHComm: SendODoc: ERROR ^1 from 'FSPathMakeRef', can't send 'odoc'!", e);
    } else if ((e = FSNewAlias(nullptr, &ref, &alias)) != noErr) {
      LogMessage(kLogClassError,
                 "RHComm: SendODoc: ERROR ^1 from 'FSNewAlias', can't make alias to shared memory file!", e);
    } else {
      AEDescList list;
      e = AECreateList(nullptr, 0, false, &list);
      // Index 0 appends to the list. The list and the event take copies, so the list and the alias
      // can be freed before sending.
      if (e == noErr) e = AEPutPtr(&list, 0, typeAlias, *alias, Size(GetAliasSize(alias)));
      if (e == noErr)
        e = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &target, kAutoGenerateReturnID, kAnyTransactionID,
                               &event);
      if (e == noErr) e = AEPutParamDesc(&event, keyDirectObject, &list);
      AEDisposeDesc(&list);
    }
    if (alias != nullptr) DisposeHandle(reinterpret_cast<Handle>(alias));
  } else {
    e = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &target, kAutoGenerateReturnID, kAnyTransactionID,
                           &event);
  }
  if (e == noErr) {
    AppleEvent reply;
    AEInitializeDesc(&reply);
    // No reply is requested, so noErr means that the event was sent, not that the helper acted on
    // it; ConnectToRootHelper polls `ready` for that.
    e = AESend(&event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    AEDisposeDesc(&reply);
    if (e != noErr) LogMessage(kLogClassError, "RHComm: SendODoc: ERROR ^1 sending event '' to Root Helper.", e);
  }
  AEDisposeDesc(&event);
  AEDisposeDesc(&target);
  return e;
}

// Returns the mapped block or null. A block returned by the first two exits isn't tested for
// `ready`; a new one is returned once the helper has set it.
SharedMemBlock* ConnectToRootHelper() {
  const bool running = IsRootHelperRunning(nullptr);
  if (shmPtr != nullptr && running) return shmPtr;
  // A running daemon already has its block, so a new one is not made: without a path in the pid
  // file the connection fails.
  if (running && UseHelperDaemon()) {
    if (gRHBlockPath.empty()) return nullptr;
    return OpenSharedMemFile(gRHBlockPath);
  }
  // Still mapped here means that the helper has gone, so the block has no partner and is replaced.
  if (shmPtr != nullptr) UnmapSharedMemFile();
  SharedMemBlock* block = CreateSharedMemFile();
  if (block == nullptr) return nullptr;
  // Must come before the helper learns of the file, or this store could wipe out its answer.
  ShmStore(block->ready, UInt32(0));
  if (!running) {
    if (!LaunchRootHelper(gShmPath)) {
      UnmapSharedMemFile();
      return nullptr;
    }
  } else if (SendODoc(gShmPath) != noErr) {
    UnmapSharedMemFile();
    return nullptr;
  }
  // 50 rounds of 100 ms make the 5 seconds named in the message.
  for (int i = 0; i < 50; ++i) {
    if (ShmLoad(block->ready) == 1) return block;
    DelayMilliseconds(100);
  }
  LogMessage(kLogClassError, "RHComm:ConnectToRootHelper: No 'ready' response from Root Helper in 5 seconds!");
  // A helper that didn't answer is told to quit rather than just to disconnect, and `block` is
  // unmapped by the call.
  DisconnectFromRootHelper(block, true);
  return nullptr;
}

// Also deletes the file's name. A mapping that the helper still holds stays usable until it lets
// go, but nobody can open the file by its path any more.
void UnmapSharedMemFile() {
  if (shmPtr == nullptr) return;
  munmap(shmPtr, kSharedMemLength);
  shmPtr = nullptr;
  if (gShmFD >= 0) gSysCalls.close(gShmFD);
  gShmFD = -1;
  if (UnlinkTempChild(gShmPath) != 0)
    LogMessage(kLogClassError, "RHComm:UnmapSharedMemFile: ERROR ^1 deleting the shared memory file.", errno);
  gShmPath.clear();
}

void DisconnectFromRootHelper(SharedMemBlock* block, bool quit) {
  // A pointer that isn't the current block, such as one kept from before an unmap, is ignored
  // instead of being written to.
  if (block == nullptr || block != shmPtr) return;
  AnnounceShmCommand(block, quit ? RH_CMD_QUIT : RH_CMD_DISCONNECT);
  if (IsRootHelperRunning(nullptr)) {
    // Waits up to 2.5 seconds (50 times 50 ms) for the helper's answer, then a further 100 ms once
    // it has come. The block is unmapped either way, so the caller must drop its pointer.
    for (int i = 0; i < 50; ++i) {
      if (ShmLoad(block->request.done) != 0 || ShmLoad(block->request.helperQuitting) != 0) {
        DelayMilliseconds(100);
        break;
      }
      DelayMilliseconds(50);
    }
  }
  UnmapSharedMemFile();
}

// With a block the request goes through it; without one, a running helper gets the quit event,
// which is addressed by signature and needs no shared memory.
void QuitRootHelper() {
  if (shmPtr != nullptr) {
    DisconnectFromRootHelper(shmPtr, true);
  } else if (IsRootHelperRunning(nullptr)) {
    (void)SendODoc("");
  }
}
