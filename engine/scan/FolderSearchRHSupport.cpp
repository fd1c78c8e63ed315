// Volume facts, iterator retries, permissions by stat and the record marks of the walk.
#include <sys/stat.h>

#include <cstring>

#include "DebugLog.h"
#include "FilesClassic.h"
#include "FolderSearchRH.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LaunchServices.h"
#include "ProcessClock.h"

// Both globals start out neutral: no cancellation, and a folder name of length 0.
Boolean gScanCancelled = false;
HFSUniStr255 gConflictsFolderName = {};

// The settings are derived from the document here, once; a null document yields default settings,
// so nothing from an earlier document lingers in the context.
void SetScanDocument(FolderScanContext* c, DocWinInfo* doc) {
  c->docWinInfo = doc;
  c->settings = doc ? ScanSettingsFromDocument(*doc) : ScanSettings{};
}

// Resets what belongs to one side of a scan. The document pointer and settings from
// SetScanDocument are left alone, so they survive from one side to the next.
void ZeroPerSideFields(FolderScanContext* c) {
  c->volInfo = FSVolumeInfo{};
  c->smallBatches = 0;
  std::memset(c->volNameUTF8, 0, sizeof c->volNameUTF8);
  c->volName = HFSUniStr255{};
  c->topFolderName = HFSUniStr255{};
  c->scanVRefNum = 0;
  c->cacheVRefNum = 0;
  c->topDirID = 0;
  c->vmDirID = c->tmpDirID = c->varTmpDirID = c->networkDirID = c->automountDirID = 0;
  c->fileInclusionFlags = 0;
  // The iterator is forgotten, not closed, so an open one has to be closed before this runs.
  c->iterator = nullptr;
  c->currentDirID = 0;
  c->currentPerms = FSPermissionInfo{};
  c->logSeconds = 0;
  c->currentRef = FSRef{};
  c->currentFolderName = HFSUniStr255{};
  std::memset(c->reportBuffer, 0, sizeof c->reportBuffer);
  c->archiveVRef = 0;
  c->archiveDirID = 0;
  c->archiveOn = 0;
  c->volHasFileIDs = 0;
  c->iteratorOpen = 0;
  c->stopScan = 0;
  c->noAliasTopQuestion = 0;
  c->archiveSubfolders = 0;
  c->archiveSubfoldersResult = 0;
  c->currentFinderFlags = 0;
  // Ending the string at its first byte is enough here, because these buffers are read as C
  // strings; the report buffer above is cleared whole.
  c->pathBuffer[0] = 0;
  c->linkBuffer[0] = 0;
  c->fastScanSide = 0;
  // fastScanParents are written before they are read (fastScanParentLast says how many).
  c->fastScanParentLast = -1;
  c->fastScanParentIndex = 0;
  c->fastScanDepth = 0;
  c->fastScanArchive = 0;
}

// Fills the volume fields from scanVRefNum, which must be set first. False means the volume could
// not be read, and then the name, batch and file ID fields keep their earlier values.
Boolean GetVolInfo(FolderScanContext* context) {
  OSErr err = FSGetVolumeInfo(context->scanVRefNum, 0, nullptr,
                              kFSVolInfoCreateDate | kFSVolInfoSizes | kFSVolInfoBlocks |
                                  kFSVolInfoFSInfo,
                              &context->volInfo, &context->volName, nullptr);
  if (err != noErr) {
    LogMessage(0x100,
               "FolderSearchRH:GetVolInfo: ERROR ^1 from FSGetVolumeInfo when trying to get "
               "parameters for volume with vRef = ^2.",
               err, context->scanVRefNum);
    return false;
  }
  UniStrToUTF8PString(&context->volName, context->volNameUTF8);
  UInt16 fsID = context->volInfo.filesystemID;
  // Just these two file system IDs select small batches; every other one leaves the field 0.
  context->smallBatches = (fsID == 0x6173 || fsID == 0x6375) ? 1 : 0;
  // Zeroed first, so attributes that the call does not fill in read as absent.
  GetVolParmsInfoBuffer parms{};
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = context->scanVRefNum;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  pb.ioParam.ioReqCount = sizeof parms;
  // A failed query is no error for the caller: the volume then counts as having no file IDs. The
  // shift and mask reduce the attribute bit to exactly 0 or 1.
  context->volHasFileIDs =
      PBHGetVolParmsSync(&pb) == noErr ? UInt8((parms.vMAttrib >> bHasFileIDs) & 1) : 0;
  return true;
}

// Reads what GetVolInfo stored, so it belongs after a successful call of it.
void LogVolFSType(FolderScanContext* context) {
  UInt16 fsID = context->volInfo.filesystemID;
  UInt16 sig = context->volInfo.signature;
  // Each 16-bit code is shown as two characters, high byte first: 0x4142 would give "AB". The
  // third byte ends the string.
  char fsText[3] = {char(fsID >> 8), char(fsID & 0xFF), 0};
  char sigText[3] = {char(sig >> 8), char(sig & 0xFF), 0};
  LogCStrings(nullptr, fsText, sigText);
  LogUniStrings(&context->volName, nullptr, nullptr);
  LogMessage(0x200,
             "FolderSearchRH:LogVolFSType: The volume '^v1' (vRef = ^2) has the file system type "
             "'^v2' (^x1) & volume signature '^v3' (^x3).",
             fsID, context->scanVRefNum, sig);
}

namespace {
// One tick is about a sixtieth of a second: 50,000,001 ns on the clock gives 3. Integer division
// drops the rest.
UInt32 Ticks() { return UInt32(ProcessMonotonicNanos() / 16666667ull); }
}  // namespace

// Tries again to open the iterator of currentRef after a failed open, blocking the calling thread
// while it waits. The last error is returned, and on noErr the iterator is in the context.
OSErr RetryOpeningIterator(FolderScanContext* context) {
  LogUniStrings(&context->currentFolderName, nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "FolderSearch:RetryOpeningIterator: Retrying open of iterator for folder '^v1', ^k1",
             Ticks());
  DelayMilliseconds(5);
  SInt32 wait = 5;
  // Any value other than noErr will do; it lets the loop make its first attempt.
  OSErr error = 1;
  while (error != noErr && wait <= 999) {
    error = FSOpenIterator(&context->currentRef, kFSIterateFlat, &context->iterator);
    if (error != noErr) {
      LogMessage(kLogClassProgress,
                 "FolderSearch:RetryOpeningIterator: ERROR ^3 from 'FSOpenIterator', msWaitTime = "
                 "'^2', ^k1",
                 Ticks(), wait, error);
      // Short steps come first, for a brief hindrance, then long ones. The waits before the
      // attempts are 5, 10, 15, 415 and 815 ms, so there are at most five attempts; the next
      // value, 1215, exceeds 999 and ends the loop.
      wait += wait <= 14 ? 5 : 400;
      DelayMilliseconds(wait);
    } else {
      LogMessage(kLogClassProgress,
                 "FolderSearch:RetryOpeningIterator: Iterator opened with no error, msWaitTime = "
                 "'^2', ^k1",
                 Ticks(), wait);
    }
  }
  if (error != noErr) {
    LogMessage(kLogClassProgress,
               "FolderSearch:RetryOpeningIterator: Iterator still unopened with error ^3, "
               "msWaitTime = '^2', ^k1",
               Ticks(), wait, error);
  }
  return error;
}

// Replaces the mode, owner and group in `info` by those lstat reports, logging each difference.
// When the path or the lstat call fails, `info` keeps the catalog's values. The context's
// pathBuffer serves as scratch space and is overwritten.
void FSGetCatInfoPermissions(FolderScanContext* context, const FSRef* ref, FSCatalogInfo* info,
                             const HFSUniStr255* name) {
  OSErr err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(context->pathBuffer),
                            sizeof context->pathBuffer);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:FSGetCatInfoPermissions: ERROR ^1 from 'FSRefMakePath' trying to "
               "get the path for the item '^v1'.",
               err);
    return;
  }
  struct stat st;
  // lstat does not follow symbolic links, so a link gets its own permissions and not its target's.
  if (lstat(context->pathBuffer, &st) != 0) return;
  FSPermissionInfo perms;
  // Copying the whole record out, and back at the end, preserves the fields that lstat does not
  // supply.
  std::memcpy(&perms, info->permissions, sizeof perms);
  // The mode is cut to 16 bits, the width of the catalog's field, before comparing.
  bool modeDiffers = perms.mode != UInt16(st.st_mode);
  bool uidDiffers = perms.userID != st.st_uid;
  bool gidDiffers = perms.groupID != st.st_gid;
  if (modeDiffers || uidDiffers || gidDiffers) {
    LogCStrings(context->pathBuffer, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:FSGetCatInfoPermissions: ERROR: 'FSCatInfoBulk' for item at path "
               "'^v1' different than results from 'stat'.");
    if (modeDiffers)
      LogMessage(0x100,
                 "FolderSearchRH:FSGetCatInfoPermissions: 'FSCatInfoBulk' perm = ^o1, 'stat' "
                 "perm = ^o2.",
                 perms.mode, UInt32(st.st_mode));
    if (uidDiffers)
      LogMessage(0x100,
                 "FolderSearchRH:FSGetCatInfoPermissions: 'FSCatInfoBulk' uid = ^o1, 'stat' uid "
                 "= ^o2.",
                 perms.userID, UInt32(st.st_uid));
    if (gidDiffers)
      LogMessage(0x100,
                 "FolderSearchRH:FSGetCatInfoPermissions: 'FSCatInfoBulk' gid = ^o1, 'stat' gid "
                 "= ^o2.",
                 perms.groupID, UInt32(st.st_gid));
  }
  perms.mode = UInt16(st.st_mode);
  perms.userID = st.st_uid;
  perms.groupID = st.st_gid;
  std::memcpy(info->permissions, &perms, sizeof perms);
}

void ShiftUTCSeconds(UTCDateTime* date, SInt32 seconds) {
  // Unsigned arithmetic makes negative shifts work: -3600 becomes 4294963696, and adding that to
  // 10000 wraps round to 6400. Only lowSeconds changes, with no carry into the high part.
  date->lowSeconds = UInt32(date->lowSeconds + UInt32(seconds));
}

// Only ever sets the flag: a failed lookup, or an item that is no package, leaves `flags` as it
// was.
void MarkIfPackage(const FSRef* ref, UInt32* flags) {
  LSItemInfoRecord info{};
  if (LSCopyItemInfoForRef(ref, kLSRequestBasicFlagsOnly, &info) == noErr &&
      (info.flags & kLSItemInfoIsPackage))
    *flags |= kAddFolderPackage;
}

void MarkIfLocked(const FSRef* ref, UInt32* flags) {
  FSCatalogInfo info;
  // `info` is uninitialised until the call succeeds, so the result has to be tested before
  // nodeFlags is read.
  if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr &&
      (info.nodeFlags & kFSNodeLockedMask))
    *flags |= kAddFolderLocked;
}

// Does the work of the two functions above from a name and flags already in hand, without asking
// the system about the item again.
void MarkIfPackageOrLocked(const HFSUniStr255* name, UInt16 finderFlags, UInt16 nodeFlags,
                           UInt32* flags) {
  // Large enough for any name: 255 UTF-16 units take at most 765 bytes in UTF-8.
  char utf8[1024];
  ByteCount n = UniStrToUTF8Bytes(name, utf8, sizeof utf8);
  // The package rule of Launch Services: the bundle bit or a package extension.
  if ((finderFlags & kHasBundle) || IsPackageExtension(std::string_view(utf8, n)))
    *flags |= kAddFolderPackage;
  if (nodeFlags & kFSNodeLockedMask) *flags |= kAddFolderLocked;
}

void MarkFolderNotFullyRead(FolderArray* folders, SInt32 folderIndex) {
  // A negative index means there is no record to mark.
  if (folderIndex < 0) return;
  GetFolderRecord(folders, folderIndex, -2102)->flags2 |= kFolder2NotFullyRead;
}
