// QueueFilesToCopyLocal: makes the copy engine, builds its queue and starts it.
#include <unistd.h>

#include "BootOps.h"
#include "DebugLog.h"
#include "EndOfRun.h"
#include "MPCopyInterface.h"
#include "QueueFiles.h"
#include "SyncInfoArray.h"

namespace {
// Creates the copy engine, builds its whole queue and only then starts it. A failure at any of
// these steps returns null, and once the engine exists it is disposed of first. On success the
// caller receives the running context and, if asked for, the sync-info array.
constexpr UInt32 kCopyRingSize = 0x1400000;  // 20 MB
}

MPCopyContext* QueueFilesToCopyLocal(FolderArray* folders, FileArray* files, CopyJob* job,
                                     SyncInfoArray** syncInfo, SInt32 sysVersionNo) {
  // Cleared at once, so every early return leaves the caller with null instead of an old pointer.
  if (syncInfo != nullptr) *syncInfo = nullptr;
  LogMessage(kLogClassProgress, "QueueFiles:QueueFilesToCopyLocal: sysVersionNo = ^x1",
             sysVersionNo);
  // The programs the bootable-copy steps run, where this platform has none.
  RegisterBootCommandStandIns();
  RegisterEndOfRunCommandStandIns();
  MPCopyContext* context = nullptr;
  AliasUpdateEntry** aliasList = nullptr;
  OSStatus status = InitMPCopy(&context, kCopyRingSize, &aliasList);
  // Both are tested because all later calls need a usable context.
  if (status != 0 || context == nullptr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: InitMPCopy ERROR ^1 - couldn't initialize MP "
               "copy !",
               status);
    return nullptr;
  }
  SetMPCopySysVersion(context, sysVersionNo);
  SetBootVolumeRefs(job, folders);
  // Each alias copied goes on the engine's list, to be retargeted after the run.
  QueueBuildContext ctx{GetMPCopyQueue(context), job, folders, files, aliasList, DoCopyAliasFile,
                        sysVersionNo, geteuid()};
  // Kept in a local variable so that the caller sees the array only after a successful start.
  // Passing null to the build means that no sync information is wanted.
  SyncInfoArray* info = nullptr;
  OSErr err = BuildCopyQueue(&ctx, syncInfo != nullptr ? &info : nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: 'err' = ^1, calling 'DisposeMPCopy' ...", err);
    FlushDebugFile();
    (void)DisposeMPCopy(context);
    return nullptr;
  }
  status = StartMPCopy(context, folders, info, job);
  if (status != 0) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: StartMPCopy ERROR ^1 - couldn't start MP copy !",
               status);
    // The build succeeded, so the array exists but has not been handed out yet; it must be
    // released here.
    DisposeSyncInfo(&info);
    (void)DisposeMPCopy(context);
    return nullptr;
  }
  // The engine was given the same array at the start, so both sides now refer to it.
  if (syncInfo != nullptr) *syncInfo = info;
  return context;
}
