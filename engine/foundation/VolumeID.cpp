/*
 * Gives volumes a lasting number, stored in a file in the root folder, and finds mounted volumes
 * by that number. Reading goes through ReadAndClose and ReadVolumeIDRecord, writing through
 * WriteRecordToFile and WriteVolumeIDRecord; the inner functions convert the byte order, the outer
 * ones open or close the file around them. The searches walk the mounted volumes with
 * ForEachVolume and ask GetVolumeID about each one they reach, so they go back to the files and
 * keep no cache. SetVolumeIDGlobals must run before a file is made or rewritten with a new ID, or
 * the defaults are stored.
 */
#include "VolumeID.h"

#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "Files.h"
#include "FilesClassic.h"
#include "HFSUniUtils.h"
#include "ToolboxFiles.h"

// The leading \x11 is the length byte, 17 characters. The escape ends there only because T is no
// hex digit; a name starting with A to F would be absorbed into it.
const UInt8 kVolumeIDFileName[] = "\x11Talvane Volume ID";

namespace {

constexpr SInt32 kRootDirID = 2;

// Written once at start-up by SetVolumeIDGlobals.
struct VolumeIDGlobals {
  OSType creator = kVolumeIDDefaultCreator;  // creator of new ID files
  SInt32 gmtOffset = 0;                      // this machine's offset from GMT in seconds
};
VolumeIDGlobals gVolumeIDGlobals;

// Swaps unconditionally, so the file is big-endian only on a little-endian host.
UInt32 Swap32(UInt32 v) { return __builtin_bswap32(v); }

UInt32 Now() {
  UInt32 secs = 0;
  GetDateTime(&secs);
  return secs;
}

// Calls f(vRefNum, name) for each mounted volume until FSGetVolumeInfo fails
// or f returns true.
template <typename F>
void ForEachVolume(F f) {
  for (ItemCount index = 1;; ++index) {
    FSVolumeRefNum v = 0;
    HFSUniStr255 name{};
    // With a volume reference of 0 the volume is chosen by index, counted from 1; the error past
    // the last volume ends the loop.
    if (FSGetVolumeInfo(0, index, &v, kFSVolInfoNone, nullptr, &name, nullptr) != noErr) return;
    if (f(v, name)) return;
  }
}

OSErr ReadAndClose(VolumeIDRecord* record, FSVolumeRefNum v) {
  FSIORefNum refNum = 0;
  OSErr err = ReadVolumeIDRecord(record, v, &refNum);
  // A record of the wrong size gives an error with the file already open, so refNum and not err
  // decides whether to close.
  if (refNum != 0) (void)FSClose(refNum);
  return err;
}

OSErr WriteRecordToFile(VolumeIDRecord* record, FSVolumeRefNum v) {
  FSIORefNum refNum = 0;
  OSErr err = hdOpenFile(kVolumeIDFileName, v, kRootDirID, &refNum);
  if (err) return err;
  err = WriteVolumeIDRecord(record, refNum);
  OSErr closeErr = FSClose(refNum);
  // The write error takes precedence; a close error is reported only when the write itself
  // succeeded.
  return err ? err : closeErr;
}

// Makes the ID file with a new ID; removes a half-made file on failure so
// that a later call can try again.
UInt32 CreateVolumeIDFile(FSVolumeRefNum v) {
  VolumeIDRecord record{};
  // A failed creation returns before the cleanup below, so a file that already had this name is
  // not deleted.
  if (hdCreateFile(kVolumeIDFileName, v, kRootDirID, gVolumeIDGlobals.creator, kVolumeIDFileType))
    return 0;
  HParamBlockRec pb{};
  // The existing catalog data is read first so that setting it back changes just the flag; it also
  // supplies the creation date for the record.
  OSErr err = hdGetFileInfo(kVolumeIDFileName, v, kRootDirID, &pb);
  if (!err) {
    pb.fileParam.ioFlFndrInfo.fdFlags |= 0x4000;  // invisible
    err = hdSetFileInfo(kVolumeIDFileName, v, kRootDirID, &pb);
  }
  if (!err) {
    record.timeOffsetHours = 0;
    record.volumeID = Now();
    record.fileCreated = pb.fileParam.ioFlCrDat;
    record.gmtOffset = gVolumeIDGlobals.gmtOffset;
    err = SetVolumeIDFileMode(kVolumeIDFileName, v, kRootDirID);
  }
  if (!err) err = WriteRecordToFile(&record, v);
  if (err) {
    (void)hdDeleteFile(kVolumeIDFileName, v, kRootDirID);
    return 0;
  }
  return record.volumeID;
}

// Gives the volume the ID `id`, keeping its clock offset.
OSErr RenewVolumeIDTo(UInt32 id, FSVolumeRefNum v) {
  VolumeIDRecord record;
  OSErr err = ReadAndClose(&record, v);
  if (err) return err;
  HParamBlockRec pb{};
  // This block is read and changed now but applied only after the record is written, because
  // writing would move the modification date away from `id`.
  err = hdGetFileInfo(kVolumeIDFileName, v, kRootDirID, &pb);
  if (err) return err;
  pb.fileParam.ioFlCrDat = id;
  pb.fileParam.ioFlMdDat = id;
  record.fileCreated = id;
  record.volumeID = id;
  record.gmtOffset = gVolumeIDGlobals.gmtOffset;
  err = WriteRecordToFile(&record, v);
  if (err) return err;
  return hdSetFileInfo(kVolumeIDFileName, v, kRootDirID, &pb);
}

bool OtherVolumeHasID(UInt32 id, FSVolumeRefNum self) {
  bool found = false;
  ForEachVolume([&](FSVolumeRefNum v, const HFSUniStr255&) {
    // GetVolumeID answers 0 for a volume without an ID, so `id` must not be 0 here or such volumes
    // would match.
    found = v != self && GetVolumeID(v) == id;
    return found;
  });
  return found;
}

bool IsNamedHomeOrNet(const HFSUniStr255& name) {
  HFSUniStr255 home, net;
  UTF8ToUniStr("home", &home);
  UTF8ToUniStr("net", &net);
  return EqualUniStr(&name, &home, true) || EqualUniStr(&name, &net, true);
}

}  // namespace

void SetVolumeIDGlobals(OSType creator, SInt32 gmtOffset) {
  gVolumeIDGlobals.creator = creator;
  gVolumeIDGlobals.gmtOffset = gmtOffset;
}

// Swapping twice restores the record, so the same function serves reading and writing. It treats
// the record as twelve 32-bit words; a field of another width would be scrambled.
void SwapVolumeIDRecord(VolumeIDRecord* record) {
  auto* words = reinterpret_cast<UInt32*>(record);
  for (size_t i = 0; i < kVolumeIDRecordSize / 4; ++i) words[i] = Swap32(words[i]);
}

Boolean IsVolumeWithoutIDFile(FSVolumeRefNum vRefNum) {
  FSVolumeInfo info{};
  // A volume that cannot be queried counts as an ordinary one, and the caller then meets the error
  // of its own file call.
  if (FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoFSInfo, &info, nullptr, nullptr) != noErr)
    return false;
  return info.filesystemID == 0x6375 && info.signature == 0x4341;
}

Boolean VolumeIDFileExists(FSVolumeRefNum vRefNum) {
  return hdFileExists(kVolumeIDFileName, vRefNum, kRootDirID);
}

OSErr SetVolumeIDFileMode(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  return hdChmodFile(name, vRefNum, dirID, kVolumeIDFileMode);
}

OSErr ReadVolumeIDRecord(VolumeIDRecord* record, FSVolumeRefNum vRefNum, FSIORefNum* refNum) {
  *refNum = 0;
  // Reported as a missing file, so callers handle these volumes like ones that have no ID yet.
  if (IsVolumeWithoutIDFile(vRefNum)) return fnfErr;
  OSErr err = hdOpenFileRead(kVolumeIDFileName, vRefNum, kRootDirID, refNum);
  if (err) {
    *refNum = 0;
    return err;
  }
  SInt32 eof = 0;
  err = GetEOF(*refNum, &eof);
  if (err) return err;
  if (eof != SInt32(kVolumeIDRecordSize)) return eof < SInt32(kVolumeIDRecordSize) ? eofErr : paramErr;
  SInt32 count = SInt32(kVolumeIDRecordSize);
  err = FSRead(*refNum, &count, record);
  if (!err && count != SInt32(kVolumeIDRecordSize)) err = eofErr;
  SwapVolumeIDRecord(record);
  return err;
}

OSErr WriteVolumeIDRecord(VolumeIDRecord* record, FSIORefNum refNum) {
  OSErr err = SetFPos(refNum, fsFromStart, 0);
  if (err) return err;
  SwapVolumeIDRecord(record);
  SInt32 count = SInt32(kVolumeIDRecordSize);
  err = FSWrite(refNum, &count, record);
  // Swapped back before the result is examined, so the caller's record is in host order again even
  // after a failed write.
  SwapVolumeIDRecord(record);
  if (!err && count != SInt32(kVolumeIDRecordSize)) err = ioErr;
  return err;
}

UInt32 MakeVolumeID(FSVolumeRefNum vRefNum) {
  if (IsVolumeWithoutIDFile(vRefNum)) return 0;
  // Only a missing file is created. One that exists but cannot be read gives 0 and is left as it
  // is.
  if (VolumeIDFileExists(vRefNum)) {
    VolumeIDRecord record;
    return ReadAndClose(&record, vRefNum) == noErr ? record.volumeID : 0;
  }
  return CreateVolumeIDFile(vRefNum);
}

UInt32 MakeUniqueVolumeID(FSVolumeRefNum vRefNum) {
  if (IsVolumeWithoutIDFile(vRefNum)) return 0;
  UInt32 id = MakeVolumeID(vRefNum);
  if (id == 0 || !OtherVolumeHasID(id, vRefNum)) return id;
  // The new ID is the current time; when a clone made in this same second
  // already holds it, the next free second is taken.
  UInt32 candidate = Now();
  // If the time is 1000 and other volumes hold 1000 and 1001, the loop stops at 1002. It steps
  // over 0, which means no ID, and the limit bounds the work, as each try may read the file of
  // every other volume.
  for (int tries = 0; tries < 1000 && (candidate == 0 || OtherVolumeHasID(candidate, vRefNum)); ++tries)
    ++candidate;
  // When the renewal fails the caller gets the old ID, which another volume still shares.
  return RenewVolumeIDTo(candidate, vRefNum) == noErr ? candidate : id;
}

OSErr RenewVolumeID(UInt32* newID, FSVolumeRefNum vRefNum) {
  UInt32 id = Now();
  OSErr err = RenewVolumeIDTo(id, vRefNum);
  if (!err && newID) *newID = id;
  return err;
}

UInt32 GetVolumeID(FSVolumeRefNum vRefNum) {
  HFSUniStr255 name{};
  if (FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, &name, nullptr) != noErr) return 0;
  // Volumes with these names are reported as having no ID before their root folder is searched for
  // the file.
  if (IsNamedHomeOrNet(name)) return 0;
  VolumeIDRecord record;
  return ReadAndClose(&record, vRefNum) == noErr ? record.volumeID : 0;
}

// `vRefNum` is written only on a match; after a false result it keeps the caller's value.
Boolean FindVolumeByID(UInt32 volumeID, FSVolumeRefNum* vRefNum) {
  Boolean found = false;
  ForEachVolume([&](FSVolumeRefNum v, const HFSUniStr255&) {
    if (GetVolumeID(v) != volumeID) return false;
    *vRefNum = v;
    found = true;
    return true;
  });
  return found;
}

UInt32 GetVolumeIDFromPath(const char* path, FSVolumeRefNum* vRefNum) {
  *vRefNum = 0;
  LogCStrings(path, nullptr, nullptr);
  FSRef ref;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr);
  if (err) {
    LogMessage(kLogClassError,
               "VolumeID:GetVolumeIDFromPath: ERROR ^1 from 'FSPathMakeRef' getting fsRef from "
               "path '^v1'",
               err);
    return 0;
  }
  FSCatalogInfo info{};
  err = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
  if (err) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError,
               "VolumeID:GetVolumeIDFromPath: ERROR ^1 from 'FSGetCatalogInfo' getting vRefNum from "
               "path '^v1'",
               err);
    return 0;
  }
  *vRefNum = info.volume;
  // The volume reference is already set at this point, so a result of 0 can come with a valid
  // `vRefNum` when the volume has no ID.
  UInt32 id = GetVolumeID(info.volume);
  LogCStrings(path, nullptr, nullptr);
  LogMessage(kLogClassProgress, "VolumeID:GetVolumeIDFromPath: VolumeID for path '^v1' = ^u1.", id);
  return id;
}

void CountVolumesWithIDs(UInt32 idA, UInt32 idB, SInt32* countA, SInt32* countB) {
  SInt32 a = 0, b = 0;
  ForEachVolume([&](FSVolumeRefNum v, const HFSUniStr255&) {
    UInt32 id = GetVolumeID(v);
    // Without the test for 0, volumes that have no ID would be counted as carriers of ID 0. When
    // idA equals idB, a matching volume counts in both.
    if (idA != 0 && id == idA) ++a;
    if (idB != 0 && id == idB) ++b;
    return false;
  });
  if (countA) *countA = a;
  if (countB) *countB = b;
}

void ListVolumeIDs() {
  ForEachVolume([&](FSVolumeRefNum v, const HFSUniStr255& name) {
    LogUniStrings(&name, nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "VolumeID:ListVolumeIDs: VolumeID for volume '^v1', vRef = ^2' is ^u1.",
               GetVolumeID(v), v);
    return false;
  });
}

void RemoveVolumeIDs(UInt32 volumeID, FSVolumeRefNum keep) {
  ForEachVolume([&](FSVolumeRefNum v, const HFSUniStr255& name) {
    // The test for 0 matters: GetVolumeID gives 0 for unreadable ID files too, and these would
    // otherwise be deleted.
    if (v == keep || volumeID == 0 || GetVolumeID(v) != volumeID) return false;
    OSErr err = hdDeleteFile(kVolumeIDFileName, v, kRootDirID);
    LogUniStrings(&name, nullptr, nullptr);
    if (err == noErr)
      LogMessage(kLogClassProgress,
                 "VolumeID:RemoveVolumeIDs: Successfully removed Volume ID file for volume '^v1', "
                 "vRef = ^1, volumeID = ^u2.",
                 v, volumeID);
    else
      LogMessage(kLogClassProgress,
                 "VolumeID:RemoveVolumeIDs: ERROR removing Volume ID file for volume '^v1', vRef = "
                 "^1, volumeID = ^u2, volume name = '^v1'.",
                 v, volumeID);
    // Going on after a match removes the file from further clones as well.
    return false;
  });
}

OSErr GetVolumeTimeOffset(SInt32* hours, FSVolumeRefNum vRefNum) {
  *hours = 0;
  VolumeIDRecord record;
  OSErr err = ReadAndClose(&record, vRefNum);
  if (!err) *hours = record.timeOffsetHours;
  return err;
}

OSErr SetVolumeTimeOffset(SInt32 hours, FSVolumeRefNum vRefNum) {
  VolumeIDRecord record;
  // The whole record is read and rewritten so that the ID and dates survive. A volume without an
  // ID file gives an error here; none is created.
  OSErr err = ReadAndClose(&record, vRefNum);
  if (err) return err;
  record.timeOffsetHours = hours;
  return WriteRecordToFile(&record, vRefNum);
}
