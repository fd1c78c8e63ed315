// Parameter-block calls over the FSRef layer. Each stores its result in ioResult.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "ClassicNames.h"
#include "Metadata.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

// Serves the parameter-block calls by resolving the block's volume, directory ID and Pascal name
// to a ResolvedItem, making an FSRef from it and handing that to the catalog or fork call that
// does the work. Answers come back as FSCatalogInfo or FSVolumeInfo and are narrowed to the
// block's 16- and 32-bit fields and local-time dates. The Done overloads keep the returned error
// and the block's ioResult equal. Blocks serve for both input and output, so several calls
// overwrite fields they were given. The state kept between calls is the mutex-guarded set of
// device names.
OSErr Done(HParmBlkPtr pb, OSErr err) {
  pb->ioParam.ioResult = err;
  return err;
}
OSErr Done(CInfoPBPtr pb, OSErr err) {
  pb->hFileInfo.ioResult = err;
  return err;
}
OSErr Done(CMovePBPtr pb, OSErr err) {
  pb->ioResult = err;
  return err;
}

// The item a file parameter block names (ioVRefNum, ioDirID, ioNamePtr).
OSErr ItemOf(HParmBlkPtr pb, ResolvedItem* item) {
  return ResolveClassicItem(pb->fileParam.ioVRefNum, pb->fileParam.ioDirID, pb->fileParam.ioNamePtr,
                            item, nullptr, nullptr);
}

OSErr RefOf(HParmBlkPtr pb, FSRef* ref) {
  ResolvedItem item;
  if (OSErr err = ItemOf(pb, &item)) return err;
  MakeRefForItem(item, ref);
  return noErr;
}

// Folder and units of the item to create; dupFNErr when it exists.
OSErr NewItemPlace(HParmBlkPtr pb, FSRef* parentRef, HFSUniStr255* name) {
  ResolvedItem item, parent;
  std::string leaf;
  OSErr err = ResolveClassicItem(pb->fileParam.ioVRefNum, pb->fileParam.ioDirID,
                                 pb->fileParam.ioNamePtr, &item, &parent, &leaf);
  // The lookup is read in reverse: success means the name is taken, and only fnfErr, the result
  // that comes with parent and leaf filled in, lets creation go on.
  if (err == noErr) return dupFNErr;
  if (err != fnfErr) return err;
  MakeRefForItem(parent, parentRef);
  return HostNameToHFSUniStr255(leaf.data(), leaf.size(), name);
}

// Produces one UTF-16 unit per MacRoman byte, so the length byte carries over and even 255 bytes
// fit. A null or empty name, or one holding the path separator ':', gives bdNamErr.
OSErr UnitsOfPascal(ConstStr255Param s, HFSUniStr255* u) {
  if (!s || s[0] == 0) return bdNamErr;
  u->length = s[0];
  for (size_t i = 0; i < s[0]; ++i) {
    const UniChar c = MacRomanToUnicode(s[1 + i]);
    if (c == ':') return bdNamErr;
    u->unicode[i] = c;
  }
  return noErr;
}

// Caps a size at the largest SInt32: a 3 GB fork reports 2147483647 instead of wrapping to a
// negative length.
SInt32 Clamp31(UInt64 v) { return v > 0x7FFFFFFFull ? 0x7FFFFFFF : SInt32(v); }

// Cuts the bytes to max, which must not exceed 255 because the length is a single byte; out needs
// room for max + 1 bytes. A null out is ignored.
void CopyPascal(const std::string& bytes, StringPtr out, size_t max) {
  if (!out) return;
  const size_t n = std::min(bytes.size(), max);
  out[0] = UInt8(n);
  std::memcpy(out + 1, bytes.data(), n);
}

// Converts through UTF-16 units. A unit MacRoman lacks becomes '?', and a host name that cannot be
// converted gives an empty string.
std::string MacRomanOf(const std::string& hostName) {
  HFSUniStr255 u;
  std::string out;
  if (HostNameToHFSUniStr255(hostName.data(), hostName.size(), &u) != noErr) return out;
  for (size_t i = 0; i < u.length; ++i) {
    UInt8 b;
    out.push_back(UnicodeToMacRoman(u.unicode[i], &b) ? char(b) : '?');
  }
  return out;
}

// Must cover each field that FillFileInfo and FillDirInfo read: their callers pass an
// uninitialised FSCatalogInfo, so a field not requested here would be copied out as garbage.
constexpr FSCatalogInfoBitmap kClassicInfo =
    kFSCatInfoNodeFlags | kFSCatInfoParentDirID | kFSCatInfoNodeID | kFSCatInfoCreateDate |
    kFSCatInfoContentMod | kFSCatInfoBackupDate | kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo |
    kFSCatInfoDataSizes | kFSCatInfoRsrcSizes | kFSCatInfoValence;

void FillFileInfo(const FSCatalogInfo& c, HFileInfo* f) {
  f->ioFlAttrib = SInt8((c.nodeFlags & kFSNodeLockedMask ? kioFlAttribLockedMask : 0) |
                        (c.nodeFlags & kFSNodeForkOpenMask ? kioFlAttribFileOpenMask : 0));
  std::memcpy(&f->ioFlFndrInfo, c.finderInfo, sizeof f->ioFlFndrInfo);
  std::memcpy(&f->ioFlXFndrInfo, c.extFinderInfo, sizeof f->ioFlXFndrInfo);
  f->ioDirID = SInt32(c.nodeID);
  f->ioFlParID = SInt32(c.parentDirID);
  // FSCatalogInfo has no source for the start blocks or, further down, the clump size, so they are
  // reported as 0.
  f->ioFlStBlk = f->ioFlRStBlk = 0;
  f->ioFlLgLen = Clamp31(c.dataLogicalSize);
  f->ioFlPyLen = Clamp31(c.dataPhysicalSize);
  f->ioFlRLgLen = Clamp31(c.rsrcLogicalSize);
  f->ioFlRPyLen = Clamp31(c.rsrcPhysicalSize);
  f->ioFlCrDat = LocalSecondsFromUTC(c.createDate);
  f->ioFlMdDat = LocalSecondsFromUTC(c.contentModDate);
  f->ioFlBkDat = LocalSecondsFromUTC(c.backupDate);
  // A zero date could come out of the conversion shifted by the time zone, such as 3600 one hour
  // ahead of UTC, so it is put back to 0.
  if (c.backupDate.lowSeconds == 0 && c.backupDate.highSeconds == 0) f->ioFlBkDat = 0;
  f->ioFlClpSiz = 0;
}

void FillDirInfo(const FSCatalogInfo& c, DirInfo* d) {
  // ioDirMask is how a caller tells that the folder layout of the block was filled, not the file
  // layout.
  d->ioFlAttrib = SInt8(ioDirMask | (c.nodeFlags & kFSNodeLockedMask ? kioFlAttribLockedMask : 0));
  std::memcpy(&d->ioDrUsrWds, c.finderInfo, sizeof d->ioDrUsrWds);
  std::memcpy(&d->ioDrFndrInfo, c.extFinderInfo, sizeof d->ioDrFndrInfo);
  d->ioDrDirID = SInt32(c.nodeID);
  d->ioDrParID = SInt32(c.parentDirID);
  // The field has 16 bits, so a folder of 70000 items reports 65535.
  d->ioDrNmFls = UInt16(std::min<UInt32>(c.valence, 0xFFFF));
  d->ioDrCrDat = LocalSecondsFromUTC(c.createDate);
  d->ioDrMdDat = LocalSecondsFromUTC(c.contentModDate);
  d->ioDrBkDat = (c.backupDate.lowSeconds == 0 && c.backupDate.highSeconds == 0)
                     ? 0
                     : LocalSecondsFromUTC(c.backupDate);
}

// The index-th visible item of a folder (1-based), in catalog order.
OSErr ItemAtIndex(const ResolvedItem& folder, SInt16 index, bool filesOnly, ResolvedItem* out) {
  FSRef folderRef;
  MakeRefForItem(folder, &folderRef);
  FSIterator it;
  if (OSErr err = FSOpenIterator(&folderRef, kFSIterateFlat, &it)) return err == 13 || err == 1 ? OSErr(afpAccessDenied) : err;
  SInt16 seen = 0;
  OSErr result = fnfErr;
  // Each call counts from the start of the folder, so the cost grows with the index. With entries
  // folder A, file B, file C and filesOnly set, index 2 passes over A, counts B as 1 and returns
  // C.
  for (;;) {
    ItemCount n = 0;
    FSRef ref;
    FSCatalogInfo info;
    const OSErr err = FSGetCatalogInfoBulk(it, 1, &n, nullptr, kFSCatInfoNodeFlags, &info, &ref,
                                           nullptr, nullptr);
    // The entry is handled before err is looked at, so one delivered together with
    // errFSNoMoreItems is not lost. The increment comes last in the test so that filtered entries
    // are not counted.
    if (n == 1 && !(filesOnly && (info.nodeFlags & kFSNodeIsDirectoryMask)) && ++seen == index) {
      result = ResolveRef(&ref, out);
      // Breaks instead of returning so that the iterator is still closed.
      break;
    }
    if (err != noErr) {
      // Running out of entries keeps fnfErr, which tells a caller stepping up from 1 that the
      // listing is over.
      if (err != errFSNoMoreItems) result = err;
      break;
    }
  }
  (void)FSCloseIterator(it);
  return result;
}

std::mutex gDeviceNamesMutex;
// Set nodes do not move on insert, so pointers already handed out stay valid as names are added;
// erasing a name would leave its callers with a dangling pointer. Hold gDeviceNamesMutex while
// using the set.
std::set<std::string>& DeviceNames() {  // interned names handed out in vMDeviceID
  static std::set<std::string> names;
  return names;
}

}  // namespace

OSErr PBHCreateSync(HParmBlkPtr pb) {
  FSRef parent;
  HFSUniStr255 name;
  if (OSErr err = NewItemPlace(pb, &parent, &name)) return Done(pb, err);
  return Done(pb, FSCreateFileUnicode(&parent, name.length, name.unicode, kFSCatInfoNone, nullptr,
                                      nullptr, nullptr));
}

OSErr PBDirCreateSync(HParmBlkPtr pb) {
  FSRef parent;
  HFSUniStr255 name;
  if (OSErr err = NewItemPlace(pb, &parent, &name)) return Done(pb, err);
  UInt32 id = 0;
  const OSErr err = FSCreateDirectoryUnicode(&parent, name.length, name.unicode, kFSCatInfoNone,
                                             nullptr, nullptr, nullptr, &id);
  // Replaces the parent's ID with the new folder's, so a caller creating several siblings with one
  // block must set ioDirID again each time.
  if (err == noErr) pb->fileParam.ioDirID = SInt32(id);
  return Done(pb, err);
}

OSErr PBHDeleteSync(HParmBlkPtr pb) {
  FSRef ref;
  if (OSErr err = RefOf(pb, &ref)) return Done(pb, err);
  return Done(pb, FSDeleteObject(&ref));
}

OSErr PBHGetFInfoSync(HParmBlkPtr pb) {
  ResolvedItem item;
  OSErr err;
  // A positive index picks the n-th file, passing over folders, and writes its name back.
  // Otherwise ioNamePtr is the input, and a folder found that way ends in fnfErr below.
  if (pb->fileParam.ioFDirIndex > 0) {
    ResolvedItem folder;
    err = ResolveClassicFolder(pb->fileParam.ioVRefNum, pb->fileParam.ioDirID, &folder);
    if (!err) err = ItemAtIndex(folder, pb->fileParam.ioFDirIndex, true, &item);
    if (!err && pb->fileParam.ioNamePtr) ClassicNameForItem(item, pb->fileParam.ioNamePtr);
  } else {
    err = ItemOf(pb, &item);
  }
  if (err) return Done(pb, err);
  if (S_ISDIR(item.st.st_mode)) return Done(pb, fnfErr);
  FSRef ref;
  MakeRefForItem(item, &ref);
  FSCatalogInfo c;
  if ((err = FSGetCatalogInfo(&ref, kClassicInfo, &c, nullptr, nullptr, nullptr))) return Done(pb, err);
  // The scratch HFileInfo lets this call share FillFileInfo with PBGetCatInfoSync; the fields
  // HFileParam also has are then copied across.
  HFileInfo f;
  std::memset(&f, 0, sizeof f);
  FillFileInfo(c, &f);
  HFileParam& p = pb->fileParam;
  p.ioFlAttrib = f.ioFlAttrib;
  p.ioFlFndrInfo = f.ioFlFndrInfo;
  p.ioDirID = f.ioDirID;
  p.ioFlStBlk = p.ioFlRStBlk = 0;
  p.ioFlLgLen = f.ioFlLgLen;
  p.ioFlPyLen = f.ioFlPyLen;
  p.ioFlRLgLen = f.ioFlRLgLen;
  p.ioFlRPyLen = f.ioFlRPyLen;
  p.ioFlCrDat = f.ioFlCrDat;
  p.ioFlMdDat = f.ioFlMdDat;
  return Done(pb, noErr);
}

OSErr PBHSetFInfoSync(HParmBlkPtr pb) {
  FSRef ref;
  if (OSErr err = RefOf(pb, &ref)) return Done(pb, err);
  FSCatalogInfo c{};
  std::memcpy(c.finderInfo, &pb->fileParam.ioFlFndrInfo, sizeof c.finderInfo);
  // Both dates are written whether or not the caller changed them, so the block should hold values
  // from an earlier PBHGetFInfoSync.
  c.createDate = UTCFromLocalSeconds(pb->fileParam.ioFlCrDat);
  c.contentModDate = UTCFromLocalSeconds(pb->fileParam.ioFlMdDat);
  return Done(pb, FSSetCatalogInfo(&ref,
                                   kFSCatInfoFinderInfo | kFSCatInfoCreateDate | kFSCatInfoContentMod,
                                   &c));
}

static OSErr SetLock(HParmBlkPtr pb, bool locked) {
  ResolvedItem item;
  if (OSErr err = ItemOf(pb, &item)) return Done(pb, err);
  // A symbolic link is left as it is and the call still succeeds.
  if (S_ISLNK(item.st.st_mode)) return Done(pb, noErr);
  return Done(pb, MetaSetLocked(item.path.c_str(), locked ? 1 : 0));
}

OSErr PBHSetFLockSync(HParmBlkPtr pb) { return SetLock(pb, true); }
OSErr PBHRstFLockSync(HParmBlkPtr pb) { return SetLock(pb, false); }

OSErr PBHRenameSync(HParmBlkPtr pb) {
  FSRef ref;
  if (OSErr err = RefOf(pb, &ref)) return Done(pb, err);
  HFSUniStr255 name;
  // ioMisc carries a pointer to the new Pascal name. It must be a plain name, since UnitsOfPascal
  // refuses ':', so a rename cannot move the item.
  if (OSErr err = UnitsOfPascal(reinterpret_cast<ConstStr255Param>(pb->ioParam.ioMisc), &name))
    return Done(pb, err);
  return Done(pb, FSRenameUnicode(&ref, name.length, name.unicode, 0, nullptr));
}

OSErr PBExchangeFilesSync(HParmBlkPtr pb) {
  const FIDParam& p = pb->fidParam;
  ResolvedItem a, b;
  if (OSErr err = ResolveClassicItem(p.ioVRefNum, p.ioSrcDirID, p.ioNamePtr, &a, nullptr, nullptr))
    return Done(pb, err);
  // Both names are resolved before anything is exchanged, so a missing second file leaves the
  // first untouched. The block has one volume field, which serves for both.
  if (OSErr err = ResolveClassicItem(p.ioVRefNum, p.ioDestDirID, p.ioDestNamePtr, &b, nullptr, nullptr))
    return Done(pb, err);
  FSRef ra, rb;
  MakeRefForItem(a, &ra);
  MakeRefForItem(b, &rb);
  return Done(pb, FSExchangeObjects(&ra, &rb));
}

static OSErr OpenFork(HParmBlkPtr pb, bool resource) {
  FSRef ref;
  if (OSErr err = RefOf(pb, &ref)) return Done(pb, err);
  HFSUniStr255 forkName;
  if (resource) (void)FSGetResourceForkName(&forkName);
  else (void)FSGetDataForkName(&forkName);
  // ioRefNum is stored even when the open fails, so this starts at 0 to keep stack garbage out of
  // the block.
  FSIORefNum refNum = 0;
  const OSErr err = FSOpenFork(&ref, forkName.length, forkName.unicode, pb->ioParam.ioPermssn, &refNum);
  pb->ioParam.ioRefNum = refNum;
  return Done(pb, err);
}

OSErr PBHOpenDFSync(HParmBlkPtr pb) { return OpenFork(pb, false); }
OSErr PBHOpenRFSync(HParmBlkPtr pb) { return OpenFork(pb, true); }

OSErr PBHGetVInfoSync(HParmBlkPtr pb) {
  HVolumeParam& v = pb->volumeParam;
  FSVolumeRefNum actual = 0;
  FSVolumeInfo info;
  HFSUniStr255 name;
  OSErr err;
  // A positive index selects a volume by position, so callers can step from 1 until an error;
  // otherwise ioVRefNum selects it. The actual reference number is written back either way.
  if (v.ioVolIndex > 0) {
    err = FSGetVolumeInfo(0, ItemCount(v.ioVolIndex), &actual, kFSVolInfoGettableInfo, &info, &name, nullptr);
  } else {
    err = FSGetVolumeInfo(v.ioVRefNum, 0, &actual, kFSVolInfoGettableInfo, &info, &name, nullptr);
  }
  if (err) return Done(pb, err);
  v.ioVRefNum = actual;
  v.ioVCrDate = LocalSecondsFromUTC(info.createDate);
  v.ioVLsMod = LocalSecondsFromUTC(info.modifyDate);
  v.ioVAtrb = SInt16(info.flags & kFSVolFlagHardwareLockedMask ? 0x0080 : 0);
  // Block counts are capped while the block size stays real, so size times count understates a
  // large volume: 1000000 blocks of 4096 bytes are reported as 65535, or 268431360 bytes.
  v.ioVNmAlBlks = UInt16(std::min<UInt32>(info.totalBlocks, 0xFFFF));
  v.ioVFrBlk = UInt16(std::min<UInt32>(info.freeBlocks, 0xFFFF));
  v.ioVAlBlkSiz = info.blockSize;
  v.ioVClpSiz = info.blockSize;
  v.ioVSigWord = kHFSPlusSigWord;
  v.ioVFSID = SInt16(kFSVolumeFilesystemID);
  v.ioVBkUp = 0;
  v.ioVFilCnt = v.ioVDirCnt = 0;
  if (v.ioNamePtr) {
    std::string host;
    // MacRomanOf takes a host name, hence the detour from Unicode. A name over 27 bytes loses its
    // tail and, unlike classic file names, gets no ID suffix.
    if (HFSUniStr255ToHostName(name, &host) == noErr) CopyPascal(MacRomanOf(host), v.ioNamePtr, 27);
  }
  return Done(pb, noErr);
}

OSErr PBHGetVolParmsSync(HParmBlkPtr pb) {
  auto vol = FindVolume(pb->ioParam.ioVRefNum);
  if (!vol) return Done(pb, nsvErr);
  if (!pb->ioParam.ioBuffer || pb->ioParam.ioReqCount <= 0) return Done(pb, paramErr);
  GetVolParmsInfoBuffer b{};
  b.vMVersion = 4;
  b.vMAttrib = SInt32(1u << bHasFileIDs);
  b.vMExtendedAttributes = (1 << bSupportsHFSPlusAPIs) | (vol->isStartup ? 0 : (1 << bIsEjectable));
  char dev[256];
  // Without a disk ID, vMDeviceID stays null from the zeroed buffer.
  if (FSGetDiskIDForVolume(vol->vRefNum, dev, sizeof dev) == noErr) {
    std::lock_guard<std::mutex> lock(gDeviceNamesMutex);
    // Inserting a known name returns the existing element, so repeated calls for one device give
    // the same pointer. The string belongs to the set: callers must neither free it nor write to
    // it.
    b.vMDeviceID = const_cast<char*>(DeviceNames().insert(dev).first->c_str());
  }
  // Copies no more than the caller asked for, so a shorter buffer receives a prefix of the
  // structure and ioActCount tells how much.
  const size_t n = std::min(size_t(pb->ioParam.ioReqCount), sizeof b);
  std::memcpy(pb->ioParam.ioBuffer, &b, n);
  pb->ioParam.ioActCount = SInt32(n);
  return Done(pb, noErr);
}

OSErr PBHMapIDSync(HParmBlkPtr pb) {
  ObjParam& o = pb->objParam;
  if (!o.ioObjNamePtr) return Done(pb, paramErr);
  // Holds the strings that pw and gr point into, so it must live until the name is copied. A
  // record too large for it fails the lookup and ends as fnfErr.
  std::vector<char> buf(16384);
  std::string name;
  if (o.ioObjType == 1) {
    struct passwd pw, *found = nullptr;
    // The lookup can return 0 without a match, so found has to be checked as well.
    if (getpwuid_r(uid_t(o.ioObjID), &pw, buf.data(), buf.size(), &found) == 0 && found) name = pw.pw_name;
  } else if (o.ioObjType == 2) {
    struct group gr, *found = nullptr;
    if (getgrgid_r(gid_t(o.ioObjID), &gr, buf.data(), buf.size(), &found) == 0 && found) name = gr.gr_name;
  } else {
    return Done(pb, paramErr);
  }
  if (name.empty()) return Done(pb, fnfErr);
  CopyPascal(name, o.ioObjNamePtr, 31);
  return Done(pb, noErr);
}

OSErr PBFlushFileSync(ParmBlkPtr pb) {
  const OSErr err = FSFlushFork(pb->ioParam.ioRefNum);
  // No Done overload takes this block type, so the result is stored by hand.
  pb->ioParam.ioResult = err;
  return err;
}

OSErr PBGetCatInfoSync(CInfoPBPtr pb) {
  HFileInfo& f = pb->hFileInfo;
  ResolvedItem item;
  OSErr err;
  // Zero index with a non-empty name looks up that name. A positive index takes the n-th entry,
  // files and folders alike. Anything else, including a negative index, describes the folder
  // itself.
  const bool named = f.ioFDirIndex == 0 && f.ioNamePtr && f.ioNamePtr[0] > 0;
  if (f.ioFDirIndex > 0) {
    ResolvedItem folder;
    err = ResolveClassicFolder(f.ioVRefNum, f.ioDirID, &folder);
    if (!err) err = ItemAtIndex(folder, f.ioFDirIndex, false, &item);
  } else if (named) {
    err = ResolveClassicItem(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item, nullptr, nullptr);
  } else {
    err = ResolveClassicFolder(f.ioVRefNum, f.ioDirID, &item);
  }
  if (err) return Done(pb, err);
  // With index 0 the name is input and stays as given; a negative index returns the folder's own
  // name.
  if (f.ioFDirIndex != 0 && f.ioNamePtr) ClassicNameForItem(item, f.ioNamePtr);
  FSRef ref;
  MakeRefForItem(item, &ref);
  FSCatalogInfo c;
  if ((err = FSGetCatalogInfo(&ref, kClassicInfo, &c, nullptr, nullptr, nullptr))) return Done(pb, err);
  f.ioVRefNum = item.vol->vRefNum;
  // Both layouts share the block's memory, and either fill replaces the input directory ID with
  // the item's own. If index 1 returns folder 57, raising only the index to 2 would list folder
  // 57, so callers must restore ioDirID before each indexed call.
  if (c.nodeFlags & kFSNodeIsDirectoryMask) FillDirInfo(c, &pb->dirInfo);
  else FillFileInfo(c, &f);
  return Done(pb, noErr);
}

OSErr PBSetCatInfoSync(CInfoPBPtr pb) {
  HFileInfo& f = pb->hFileInfo;
  ResolvedItem item;
  // The index is not consulted here, unlike in PBGetCatInfoSync; an empty or null name means the
  // folder ioDirID.
  if (OSErr err = ResolveClassicItem(f.ioVRefNum, f.ioDirID, f.ioNamePtr, &item, nullptr, nullptr))
    return Done(pb, err);
  FSRef ref;
  MakeRefForItem(item, &ref);
  FSCatalogInfo c{};
  // The item found on disk, not the attribute bits in the block, decides which layout is read.
  if (S_ISDIR(item.st.st_mode)) {
    const DirInfo& d = pb->dirInfo;
    std::memcpy(c.finderInfo, &d.ioDrUsrWds, 16);
    std::memcpy(c.extFinderInfo, &d.ioDrFndrInfo, 16);
    c.createDate = UTCFromLocalSeconds(d.ioDrCrDat);
    c.contentModDate = UTCFromLocalSeconds(d.ioDrMdDat);
  } else {
    std::memcpy(c.finderInfo, &f.ioFlFndrInfo, 16);
    std::memcpy(c.extFinderInfo, &f.ioFlXFndrInfo, 16);
    c.createDate = UTCFromLocalSeconds(f.ioFlCrDat);
    c.contentModDate = UTCFromLocalSeconds(f.ioFlMdDat);
  }
  // The mask names just the fields filled above, so the zeros in the rest of c are not applied. A
  // changed lock bit in the block has no effect; locking goes through SetLock.
  return Done(pb, FSSetCatalogInfo(&ref,
                                   kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo |
                                       kFSCatInfoCreateDate | kFSCatInfoContentMod,
                                   &c));
}

OSErr PBCatMoveSync(CMovePBPtr pb) {
  ResolvedItem item, dest;
  if (OSErr err = ResolveClassicItem(pb->ioVRefNum, pb->ioDirID, pb->ioNamePtr, &item, nullptr, nullptr))
    return Done(pb, err);
  // ioNewName names the destination folder, not a new name for the item; when null or empty,
  // ioNewDirID itself is the destination.
  if (OSErr err = ResolveClassicItem(pb->ioVRefNum, pb->ioNewDirID, pb->ioNewName, &dest, nullptr, nullptr))
    return Done(pb, err);
  FSRef ref, destRef;
  MakeRefForItem(item, &ref);
  MakeRefForItem(dest, &destRef);
  return Done(pb, FSMoveObject(&ref, &destRef, nullptr));
}
