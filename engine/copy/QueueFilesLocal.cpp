// QueueFilesToCopyLocal: makes the copy engine, builds its queue and starts it.
#include <unistd.h>

#include "DebugLog.h"
#include "MPCopyInterface.h"
#include "QueueFiles.h"
#include "SyncInfoArray.h"

namespace {
constexpr UInt32 kCopyRingSize = 0x1400000;  // 20 MB
}

MPCopyContext* QueueFilesToCopyLocal(FolderArray* folders, FileArray* files, CopyJob* job,
                                     SyncInfoArray** syncInfo, SInt32 sysVersionNo) {
  if (syncInfo != nullptr) *syncInfo = nullptr;
  LogMessage(kLogClassProgress, "QueueFiles:QueueFilesToCopyLocal: sysVersionNo = ^x1",
             sysVersionNo);
  MPCopyContext* context = nullptr;
  AliasUpdateEntry** aliasList = nullptr;
  OSStatus status = InitMPCopy(&context, kCopyRingSize, &aliasList);
  if (status != 0 || context == nullptr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFilesToCopyLocal: InitMPCopy ERROR ^1 - couldn't initialize MP "
               "copy !",
               status);
    return nullptr;
  }
  SetMPCopySysVersion(context, sysVersionNo);
  SetBootVolumeRefs(job, folders);
  // The engine keeps no alias list for fix-ups yet (DoCopyAliasFile): an
  // alias file is copied as an ordinary file, as it is when it cannot be put
  // on the list.
  QueueBuildContext ctx{GetMPCopyQueue(context), job, folders, files, aliasList, nullptr,
                        sysVersionNo, geteuid()};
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
    DisposeSyncInfo(&info);
    (void)DisposeMPCopy(context);
    return nullptr;
  }
  if (syncInfo != nullptr) *syncInfo = info;
  return context;
}
