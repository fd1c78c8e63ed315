#include "VolumeInfo.h"

#include <cstring>

#include "Aliases.h"
#include "AppHooks.h"
#include "DebugLog.h"
#include "FindVolumes.h"
#include "Files.h"
#include "FilesClassic.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "StoredForm.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

namespace {

// The application's answerer, from its hook table; null when it has none.
VolumeAskUI* AskUI() { return GetAppHooks().volumeAskUI; }

bool FindingLog() { return (gLoggingFlags.load(std::memory_order_relaxed) & kLogFindingADisk) != 0; }

// The "Can't find the disk" dialog's once-a-second look for the volume.
struct DialogPoll {
  const VolumeRecord* record;  // the volume sought
  UInt64 startNanos;           // when the dialog was shown
  UInt32 waitLimit;            // seconds; 0 none
  UInt64 lastSecond;           // the clock's second at the last look
  FSVolumeRefNum vRefNum;      // the volume once found
};

SInt16 PollForVolume(void* context) {
  auto* poll = static_cast<DialogPoll*>(context);
  UInt64 second = ProcessMonotonicNanos() / 1000000000u;
  if (second == poll->lastSecond) return 0;
  poll->lastSecond = second;
  const VolumeRecord* r = poll->record;
  if (IsVolAvailable(&r->name, r->createDate, r->volumeID, &poll->vRefNum, r->isServerVolume))
    return kVolumeDialogFound;
  if (poll->waitLimit != 0 &&
      ProcessMonotonicNanos() - poll->startNanos >= UInt64(poll->waitLimit) * 1000000000u)
    return kVolumeDialogDeadline;
  return 0;
}

}  // namespace

void PackVolumeRecord(const VolumeRecord& r, UInt8* stored, StoredOrder order, Boolean withPassword) {
  std::memset(stored, 0, kVolumeRecordStoredSize);
  FormWriter w(stored, order);
  w.Uni(0, r.name);
  w.S16(512, r.vRefNum);
  w.U32(516, r.createDate);
  w.U32(520, r.volumeID);
  w.PStr(532, r.account, 32);
  if (withPassword) w.PStr(564, r.password, 32);
  w.U8(596, r.autoMount);
  w.U8(597, r.isServerVolume);
  w.U8(598, r.found);
  w.U8(599, r.mountSwitch);
  w.S16(600, r.waitSetting1);
  w.S16(602, r.retryMode);
  w.S32(604, r.waitSetting2);
}

void UnpackVolumeRecord(const UInt8* stored, VolumeRecord* r, StoredOrder order) {
  *r = VolumeRecord{};
  FormReader rd(stored, order);
  rd.Uni(0, r->name);
  rd.S16(512, r->vRefNum);
  rd.U32(516, r->createDate);
  rd.U32(520, r->volumeID);
  rd.PStr(532, r->account, 32);
  rd.PStr(564, r->password, 32);
  rd.U8(596, r->autoMount);
  rd.U8(597, r->isServerVolume);
  rd.U8(598, r->found);
  rd.U8(599, r->mountSwitch);
  rd.S16(600, r->waitSetting1);
  rd.S16(602, r->retryMode);
  rd.S32(604, r->waitSetting2);
}

namespace {

// The FSSpec that names folder dirID of vRefNum: the root as (v, 2, empty
// name); another folder by its parent and name, read from its catalog
// information. *name gets the name (at most 31 bytes) when asked.
OSErr AliasTargetSpec(FSVolumeRefNum vRefNum, SInt32 dirID, StringPtr name, FSSpec* spec) {
  *spec = FSSpec{};
  spec->vRefNum = vRefNum;
  spec->parID = fsRtDirID;
  if (dirID == fsRtDirID) return noErr;
  Str255 folderName;
  folderName[0] = 0;
  CInfoPBRec pb{};
  pb.dirInfo.ioNamePtr = folderName;
  pb.dirInfo.ioVRefNum = vRefNum;
  pb.dirInfo.ioFDirIndex = -1;
  pb.dirInfo.ioDrDirID = dirID;
  if (OSErr err = PBGetCatInfoSync(&pb)) return err;
  spec->parID = pb.dirInfo.ioDrParID;
  UInt8 n = folderName[0] > 63 ? 63 : folderName[0];
  std::memcpy(spec->name, folderName, n + 1u);
  spec->name[0] = n;
  if (name) {
    UInt8 m = folderName[0] > 31 ? 31 : folderName[0];
    std::memcpy(name, folderName, m + 1u);
    name[0] = m;
  }
  return noErr;
}

}  // namespace

void MakeFolderAliasAndMountInfo(FSVolumeRefNum vRefNum, SInt32 dirID, StringPtr name, Handle* alias,
                                 UInt8* isServer, Handle* mountInfo) {
  if (name) name[0] = 0;
  if (alias) {
    if (*alias) DisposeHandle(*alias);
    *alias = nullptr;
    FSSpec target;
    AliasHandle made = nullptr;
    if (AliasTargetSpec(vRefNum, dirID, name, &target) == noErr && NewAlias(nullptr, &target, &made) == noErr)
      *alias = reinterpret_cast<Handle>(made);
    else if (made)
      DisposeHandle(reinterpret_cast<Handle>(made));  // left empty on failure
  } else if (name) {
    FSSpec ignored;
    (void)AliasTargetSpec(vRefNum, dirID, name, &ignored);
  }
  GetVolParmsInfoBuffer parms{};
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = vRefNum;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  pb.ioParam.ioReqCount = sizeof parms;
  bool server = PBHGetVolParmsSync(&pb) == noErr && parms.vMServerAdr != 0;
  if (isServer) *isServer = server ? 1 : 0;
  // The platform keeps no server mount information (volumes are mounted by
  // the host, not by this system): the handle stays empty.
  if (mountInfo && *mountInfo) {
    DisposeHandle(*mountInfo);
    *mountInfo = nullptr;
  }
}

OSErr ResolveVolumeRootAlias(const VolumeRecord* record, FSRef* root) {
  if (record == nullptr || record->rootAlias == nullptr) return paramErr;
  FSRef target;
  Boolean changed = false;
  OSErr err = FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(record->rootAlias), &target, &changed);
  if (err == noErr && root) *root = target;
  return err;
}

void MakeVolumeRecord(FSVolumeRefNum vRefNum, VolumeRecord* record) {
  *record = VolumeRecord{};
  HFSUniStr255 name{};
  FSVolumeInfo info{};
  if (FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoCreateDate, &info, &name, nullptr) != noErr) return;
  record->vRefNum = vRefNum;
  CopyUniStr(&name, &record->name);
  record->volumeID = MakeVolumeID(vRefNum);
  record->createDate = GetVolumeCreationDate(vRefNum);
  MakeFolderAliasAndMountInfo(vRefNum, fsRtDirID, nullptr, &record->rootAlias, &record->isServerVolume,
                              &record->mountInfo);
}

void DisposeVolumeRecord(VolumeRecord* record) {
  record->vRefNum = 0;
  DisposeHandle(record->rootAlias);
  record->rootAlias = nullptr;
  DisposeHandle(record->mountInfo);
  record->mountInfo = nullptr;
  // The credentials do not outlive the record's use.
  volatile UInt8* p = record->password;
  for (size_t i = 0; i < sizeof record->password; ++i) p[i] = 0;
  volatile UInt8* a = record->account;
  for (size_t i = 0; i < sizeof record->account; ++i) a[i] = 0;
}

Boolean IsVolumeEjectable(FSVolumeRefNum vRefNum) {
  GetVolParmsInfoBuffer parms{};
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = vRefNum;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  pb.ioParam.ioReqCount = 32;
  return PBHGetVolParmsSync(&pb) == noErr && (parms.vMExtendedAttributes & 1) != 0;
}

void ListVolumes() {
  LogMessage(kLogFindingADisk, "VolumeInfo:ListVolumes: ");
  for (ItemCount i = 1;; ++i) {
    FSVolumeRefNum v = 0;
    HFSUniStr255 name{};
    FSVolumeInfo info{};
    if (FSGetVolumeInfo(0, i, &v, kFSVolInfoCreateDate, &info, &name, nullptr) != noErr) return;
    LogUniStrings(&name, nullptr, nullptr);
    LogMessage(kLogFindingADisk, "   volume name = '^v1', crDate = ^u1, vol ID = ^u2, vRef = ^3",
               info.createDate.lowSeconds, GetVolumeID(v), v);
  }
}

Boolean IsVolAvailable(const HFSUniStr255* name, UInt32 createDate, UInt32 volumeID,
                       FSVolumeRefNum* vRefNum, Boolean isServer) {
  if (FindingLog()) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogFindingADisk,
               "VolumeInfo:IsVolAvailable: Finding volume name = '^v1', crDate = ^u1, vol ID = ^u2.",
               createDate, volumeID);
    ListVolumes();
  }
  Boolean found = FindUniVolume(name, createDate, volumeID, vRefNum);
  if (found && FindingLog()) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogFindingADisk,
               "VolumeInfo:IsVolAvailable: Found volume name = '^v1', crDate = ^u1, vol ID = ^u2, "
               "vRef = ^3.",
               createDate, volumeID, *vRefNum);
  }
  return found;
}

namespace {

void Log(const char* line, LogArg a1 = {}) {
  if (FindingLog()) LogMessage(kLogFindingADisk, line, a1);
}

// The automatic mount; sets *giveUp when the record says to stop after it.
bool TryAutoMount(VolumeRecord* r, FSVolumeRefNum* v, Boolean* cancelled, bool* giveUp) {
  Log("VolumeInfo:AskVolume: Trying to mount the volume automatically.");
  if (AskUI() && AskUI()->RunRemoteMountWindow(r, cancelled) &&
      IsVolAvailable(&r->name, r->createDate, r->volumeID, v, r->isServerVolume)) {
    Log("VolumeInfo:AskVolume: Successfully mounted volume, vRef = ^1", *v);
    return true;
  }
  Log("VolumeInfo:AskVolume: Couldn't mount the volume automatically.");
  if (r->retryMode == kRetryQuitAfterAutoMount) {
    Log("VolumeInfo:AskVolume: We're supposed to quit trying.");
    *giveUp = true;
  }
  return false;
}

bool TryAliasMount(VolumeRecord* r, FSVolumeRefNum* v, bool* giveUp) {
  Log("VolumeInfo:AskVolume: Trying to mount the volume with an alias record.");
  OSErr err = AskUI()->ResolveRootAlias(r);
  Log("VolumeInfo:AskVolume: 'ResolveAlias' returned error = ^1.", err);
  bool found = false;
  if (err == noErr) {
    found = IsVolAvailable(&r->name, r->createDate, r->volumeID, v, r->isServerVolume);
    if (found)
      Log("VolumeInfo:AskVolume: volume is available now, vRef = ^1", *v);
    else
      Log("VolumeInfo:AskVolume: 'IsVolAvailable' claims the volume still isn't available!");
  }
  if (!found && r->retryMode == kRetryQuitAfterAlias) {
    Log("VolumeInfo:AskVolume: Time to quit trying.");
    *giveUp = true;
  }
  return found;
}

bool AskUser(VolumeRecord* r, UInt32 waitLimit, FSVolumeRefNum* v) {
  Log("VolumeInfo:AskVolume: Show the user a dialog, 'Can't find the disk'.");
  if (!AskUI()) return false;
  DialogPoll poll{r, ProcessMonotonicNanos(), waitLimit, ProcessMonotonicNanos() / 1000000000u, 0};
  SInt16 item = AskUI()->RunCantFindDiskDialog(&r->name, r->isServerVolume, PollForVolume, &poll);
  bool found = item == kVolumeDialogFound;
  if (found) {
    *v = poll.vRefNum;
    Log("VolumeInfo:AskVolume: Dialog dismissed, found the volume, vRef = ^1.", *v);
  } else {
    Log("VolumeInfo:AskVolume: Dialog dismissed, no volume found.");
  }
  return found;
}

}  // namespace

Boolean AskVolume(VolumeRecord* r, UInt32 waitLimit, SInt16 syncKind) {
  if (FindingLog()) {
    LogUniStrings(&r->name, nullptr, nullptr);
    LogMessage(kLogFindingADisk, "VolumeInfo:AskVolume: Finding volume '^v1', crDate = ^u1, vol ID = ^u2",
               r->createDate, r->volumeID);
  }
  FSVolumeRefNum v = 0;
  bool found = IsVolAvailable(&r->name, r->createDate, r->volumeID, &v, r->isServerVolume);
  r->found = found ? 1 : 0;
  if (found) {
    Log("VolumeInfo:AskVolume: Found volume, vRef = ^1", v);
  } else {
    Log("VolumeInfo:AskVolume: The volume isn't currently mounted.");
    if (FindingLog()) ListVolumes();
  }
  bool giveUp = false;
  Boolean cancelled = false;
  if (!found && r->autoMount) found = TryAutoMount(r, &v, &cancelled, &giveUp);
  if (!found && !giveUp && !cancelled && AskUI() && AskUI()->AliasManagerPresent() &&
      (!r->mountSwitch || r->autoMount) && r->retryMode <= kRetryQuitAfterAlias && r->isServerVolume &&
      r->rootAlias)
    found = TryAliasMount(r, &v, &giveUp);
  if (!found && !giveUp && !cancelled) found = AskUser(r, waitLimit, &v);
  if (found) {
    r->vRefNum = v;
    if (FindingLog()) {
      LogUniStrings(&r->name, nullptr, nullptr);
      LogMessage(kLogFindingADisk, "VolumeInfo:AskVolume: Found the volume, name = '^v1', vRef = ^1.", v);
    }
  } else if (cancelled) {
    LogSyncCancelled(syncKind);
    Log("VolumeInfo:AskVolume: The user cancelled the operation.");
  } else {
    Str255 name;
    UniStrToPString(&r->name, name);
    LogMessageByNumberP(11, 0, 0, name, nullptr, nullptr);
    Log("VolumeInfo:AskVolume: The volume was not found.");
  }
  return found;
}
