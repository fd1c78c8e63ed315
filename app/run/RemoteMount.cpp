/*
 * Mounts a server volume by handing a description file to a separate mounter program and then
 * polling for the volume. RunRemoteMountWait owns the MountWaitContext, has InitiateVolumeMount
 * write the file and open the mounter, and then calls MountVolumeTimerCallback twice a second. The
 * file is also the way back: its first four bytes hold the process ID that KillMounterProcess
 * reads on a time-out or cancel. The context's path is non-empty only while there is a file to act
 * on.
 */
#include "RemoteMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "DebugLog.h"
#include "LaunchServicesOpen.h"
#include "MacMemory.h"
#include "MountFile.h"
#include "PrivsetUtils.h"
#include "SysCalls.h"
#include "TempFolder.h"

namespace {

RemoteMountHooks gMountHooks{};

// An empty string stands for failure; InitiateVolumeMount tests for it before it writes anything.
std::string DefaultTempFolder() {
  if (!EnsureTempFolder()) return {};
  char path[4096];
  return GetTempFolderPath(path, sizeof path) ? std::string(path) : std::string();
}

Boolean VolumeMounted(const VolumeRecord& record) {
  if (gMountHooks.volumeMounted != nullptr) return gMountHooks.volumeMounted(record);
  // Only the yes or no matters here; the reference number found is dropped.
  FSVolumeRefNum vRefNum = 0;
  return IsVolAvailable(&record.name, record.createDate, record.volumeID, &vRefNum,
                        record.isServerVolume);
}

// True when `pid` is a process of this user running the mounter.
bool IsMounterProcess(pid_t pid) {
  // A process ID can be reused after the mounter exits, so owner and command name are both checked
  // before a kill. Without a matching /proc entry the answer is false and nothing is signalled.
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) return false;
  std::ifstream comm(proc + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "Ostrabel";
}

}  // namespace

void InstallRemoteMountHooks(const RemoteMountHooks& hooks) { gMountHooks = hooks; }

SInt32 MountWaitSeconds(SInt16 preference) {
  // Zero must be tested first, since the next line would turn it into 2. A preference of -5 gives
  // 2, 45 stays 45 and 90 becomes 60.
  if (preference == 0) return 30;
  if (preference <= 1) return 2;
  return preference > 60 ? 60 : preference;
}

// Makes references for the document and then for the mounter, and passes both to Launch Services
// as one open request. True means the request was accepted, not that the volume is mounted.
Boolean LaunchRemoteMountApp(const std::string& path) {
  FSRef file;
  if (const OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr);
      err != noErr) {
    LogMessage(0x10,
               "MountRemote:LaunchRemoteMountApp: ERROR ^1 from 'FSPathMakeRef', can't get an FSRef "
               "for the mount info file.",
               err);
    return false;
  }
  const std::string mounter = GetSharedSupportToolPath("Ostrabel");
  FSRef app;
  if (mounter.empty() ||
      FSPathMakeRef(reinterpret_cast<const UInt8*>(mounter.c_str()), &app, nullptr) != noErr) {
    LogMessage(0x10,
               "MountRemote:LaunchRemoteMountApp: 'CFBundleCopyResourceURLInDirectory' returned NULL, "
               "so we can't launch the remote mounter app!");
    return false;
  }
  LSLaunchFSRefSpec spec{&app, 1, &file, nullptr, 0x110B00, nullptr};
  if (const OSStatus s = LSOpenFromRefSpec(&spec, nullptr); s != noErr) {
    LogMessage(0x10,
               "MountRemote:LaunchRemoteMountApp: ERROR ^1 from 'LSOpenFromRefSpec', so we didn't "
               "launch the remote mounter app.",
               s);
    return false;
  }
  LogMessage(0x10,
             "MountRemote:LaunchRemoteMountApp: Launch of remote mounter application was successful.");
  return true;
}

Boolean InitiateVolumeMount(const VolumeRecord& record, MountWaitContext* context) {
  if (record.mountInfo == nullptr || *record.mountInfo == nullptr) {
    LogMessage(0x10,
               "MountRemote:InitiateVolumeMount: volumeMount info is NULL, can't mount without it!");
    return false;
  }
  const UInt32 n = static_cast<UInt32>(GetHandleSize(record.mountInfo));
  // The clock is read twice: this value goes into the file, the later one into its name, so the
  // two can differ by the time spent building the image.
  const UInt64 first = gMountHooks.clockSeconds ? gMountHooks.clockSeconds() : CurrentAbsoluteSeconds();
  std::vector<UInt8> image =
      BuildMountDescription(record, reinterpret_cast<const UInt8*>(*record.mountInfo), n, first);
  const std::string folder = gMountHooks.tempFolder ? gMountHooks.tempFolder() : DefaultTempFolder();
  const UInt64 second = gMountHooks.clockSeconds ? gMountHooks.clockSeconds() : CurrentAbsoluteSeconds();
  const std::string path = folder + "/" + MountFileName(static_cast<UInt32>(second));
  ssize_t written = 0;
  const bool ok = !folder.empty() && WriteMountDescriptionFile(path, image, &written);
  // Saved at once, because the logging below may change errno.
  const int err = errno;
  std::memset(image.data(), 0, image.size());
  if (!ok) {
    // Bytes on disk mean the open worked and the write came up short, which selects the first
    // message.
    if (written > 0)
      LogMessage(0x10,
                 "MountRemote:InitiateVolumeMount: 'fwrite' returned err = ^2, trying to write mounter "
                 "file, errno = ^1!",
                 err, written);
    else
      LogMessage(0x10,
                 "MountRemote:InitiateVolumeMount: 'fopen' returned NULL, trying to open mounter file "
                 "for write, errno = ^1.!",
                 err);
    return false;
  }
  // Set before the launch, once the file exists, so that from here on a cancel can find it.
  context->path = path;
  const Boolean launched =
      gMountHooks.launchMounter ? gMountHooks.launchMounter(path) : LaunchRemoteMountApp(path);
  if (launched) return true;
  LogMessage(0x10,
             "MountRemote:InitiateVolumeMount: 'LaunchRemoteMountApp' returned ERROR  ^1, trying to "
             "execute mounter app!",
             0);
  // No mounter will pick the file up, so it goes, and the cleared path makes a later
  // KillMounterProcess stop early.
  gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0);
  context->path.clear();
  return false;
}

void KillMounterProcess(MountWaitContext* context) {
  // The flag is raised before the early returns, so a cancel is recorded even when no file was
  // written.
  if (context->cancelled != nullptr) *context->cancelled = true;
  if (context->path.empty()) return;
  const int fd = gSysCalls.open(context->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    LogMessage(0x10,
               "MountRemote:KillMounterProcess: Couldn't open mount description file to read pid, "
               "errno = '^1'.",
               errno);
    return;
  }
  UInt8 bytes[4] = {};
  const ssize_t got = gSysCalls.read(fd, bytes, 4);
  // Kept before close, which may replace errno.
  const int readErr = errno;
  gSysCalls.close(fd);
  if (got != 4) {
    LogMessage(0x10,
               "MountRemote:KillMounterProcess: Couldn't read mount description file for pid, errno = "
               "'^1'.",
               readErr);
    return;
  }
  // Big-endian, unlike the rest of the file: bytes 00 00 12 34 give process 4660. The application
  // writes zeros here, so 0 means the mounter has not yet reported itself.
  const pid_t pid = static_cast<pid_t>((UInt32{bytes[0]} << 24) | (UInt32{bytes[1]} << 16) |
                                       (UInt32{bytes[2]} << 8) | UInt32{bytes[3]});
  // The test for a positive ID must come first: kill with 0 or a negative number signals whole
  // process groups. When nothing qualifies, the file is still removed below.
  if (pid > 0 && IsMounterProcess(pid) && kill(pid, SIGKILL) != 0)
    LogMessage(0x10,
               "MountRemote:KillMounterProcess: Couldn't kill remote mount process with pid = ^2, err = "
               "'^1'.",
               errno, pid);
  gSysCalls.unlinkat(AT_FDCWD, context->path.c_str(), 0);
  context->path.clear();
}

Boolean MountVolumeTimerCallback(MountWaitContext* context) {
  // The volume is looked for before the count goes down, so one that appears at the last poll
  // still counts as a success.
  if (VolumeMounted(*context->record)) {
    if ((gLoggingFlags.load() & kLogFindingADisk) != 0) {
      LogUniStrings(&context->record->name, nullptr, nullptr);
      LogMessage(0x10,
                 "MountRemote:MountVolumeTimerCallback: Found volume name = '^v1', crDate = ^u1, vol ID "
                 "= ^u2.",
                 context->record->createDate, context->record->volumeID);
    }
    *context->result = true;
    return true;
  }
  // With a limit of 2 seconds the count starts at 4: three polls return false and the fourth times
  // out.
  if (--context->remainingPolls > 0) return false;
  LogUniStrings(&context->record->name, nullptr, nullptr);
  LogMessage(0x10,
             "MountRemote:MountVolumeTimerCallback: Timed out waiting for mount of volume named '^v1'.");
  // KillMounterProcess raises the cancelled flag, so it is lowered again afterwards; the caller
  // can then tell a time-out (result and cancelled both false) from a user's cancel.
  KillMounterProcess(context);
  *context->cancelled = false;
  return true;
}

Boolean RunRemoteMountWait(const VolumeRecord& record, SInt16 timeLimitPreference,
                           Boolean* cancelled, Boolean (*userCancelled)(),
                           void (*sleepHalfSecond)()) {
  Boolean result = false;
  *cancelled = false;
  MountWaitContext context;
  // Two polls a second: a limit of 30 seconds gives 60 polls.
  context.remainingPolls = 2 * MountWaitSeconds(timeLimitPreference);
  context.cancelled = cancelled;
  context.result = &result;
  context.record = &record;
  (void)InitiateVolumeMount(record, &context);
  // The outcome of the start is not looked at: even after a failed launch the loop polls until the
  // limit, and a volume mounted by other means still ends it with true.
  for (;;) {
    if (sleepHalfSecond != nullptr) sleepHalfSecond();
    else usleep(500000);
    // Asked before the poll, so a cancel wins even if the volume appeared during the same half
    // second.
    if (userCancelled != nullptr && userCancelled()) {
      KillMounterProcess(&context);
      break;
    }
    if (MountVolumeTimerCallback(&context)) break;
  }
  return result;
}
