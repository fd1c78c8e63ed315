// Name-based File Manager wrappers over cleared parameter blocks.
#include "ToolboxFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DateTimeUtils.h"
#include "Folders.h"
#include "ToolboxWrappers.h"
#include "SysCalls.h"

namespace {

// A cleared file block naming (name, vRefNum, dirID).
HParamBlockRec FileBlock(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  HParamBlockRec pb;
  // Clearing matters beyond tidiness: a zero ioFDirIndex makes the File Manager look the file up
  // by name, not by position.
  ClearBytes(&pb, sizeof pb);
  // The block holds the caller's pointer, not a copy, so the name must stay alive as long as the
  // block is used.
  pb.fileParam.ioNamePtr = const_cast<StringPtr>(name);
  pb.fileParam.ioVRefNum = vRefNum;
  pb.fileParam.ioDirID = dirID;
  return pb;
}

// A cleared catalog block naming (name, vRefNum, dirID); index -1 asks for
// the folder dirID itself.
CInfoPBRec CatBlock(StringPtr name, FSVolumeRefNum vRefNum, SInt32 dirID, SInt16 index) {
  CInfoPBRec pb;
  ClearBytes(&pb, sizeof pb);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = vRefNum;
  pb.hFileInfo.ioDirID = dirID;
  // Index 0 looks up `name`, a positive index takes that item of the folder, and -1 takes dirID
  // itself. With a nonzero index the found name is written to `name`, which must then be a
  // writable Str255.
  pb.hFileInfo.ioFDirIndex = index;
  return pb;
}

OSErr OpenFork(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, SInt8 permission,
               bool resourceFork, FSIORefNum* refNum) {
  HParamBlockRec pb = FileBlock(name, vRefNum, dirID);
  pb.ioParam.ioPermssn = permission;
  OSErr err = resourceFork ? PBHOpenRFSync(&pb) : PBHOpenDFSync(&pb);
  if (err == noErr) *refNum = pb.ioParam.ioRefNum;
  return err;
}

// An FSSpec of the item with its name cut to 63 bytes.
OSErr MakeSpec(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, FSSpec* spec) {
  // An FSSpec stores its name in 64 bytes, a length byte and 63 characters, hence the cut.
  Str63 shortName;
  CopyPStr(name, shortName, 63);
  return FSMakeFSSpec(vRefNum, dirID, shortName, spec);
}

}  // namespace

// Replaces the whole block, so nothing set in it beforehand survives. After success it can be
// edited and passed to hdSetFileInfo, as hdCreateFile does.
OSErr hdGetFileInfo(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                    HParamBlockRec* pb) {
  *pb = FileBlock(name, vRefNum, dirID);
  return PBHGetFInfoSync(pb);
}

// Meant for a block that hdGetFileInfo filled. The address fields are set again because that read
// replaces ioDirID with the file's own number.
OSErr hdSetFileInfo(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                    HParamBlockRec* pb) {
  pb->fileParam.ioNamePtr = const_cast<StringPtr>(name);
  pb->fileParam.ioVRefNum = vRefNum;
  pb->fileParam.ioDirID = dirID;
  return PBHSetFInfoSync(pb);
}

OSErr hdCreateFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, OSType creator,
                   OSType type) {
  HParamBlockRec pb = FileBlock(name, vRefNum, dirID);
  // Fails when the name is already taken, so the type and creator of an existing file are not
  // changed. An error after this point leaves the new file in place.
  OSErr err = PBHCreateSync(&pb);
  if (err != noErr) return err;
  err = hdGetFileInfo(name, vRefNum, dirID, &pb);
  if (err != noErr) return err;
  pb.fileParam.ioFlFndrInfo.fdType = type;
  pb.fileParam.ioFlFndrInfo.fdCreator = creator;
  return hdSetFileInfo(name, vRefNum, dirID, &pb);
}

// Every error counts as "no file", a bad volume as much as a missing name. The call answers for
// files, so a folder of this name also gives false; hdItemExists covers both.
Boolean hdFileExists(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  HParamBlockRec pb;
  return hdGetFileInfo(name, vRefNum, dirID, &pb) == noErr;
}

OSErr hdIsLocked(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, Boolean* locked) {
  CInfoPBRec pb;
  OSErr err = hdGetCatInfo(name, vRefNum, dirID, &pb);
  if (err == noErr) *locked = (pb.hFileInfo.ioFlAttrib & kioFlAttribLockedMask) != 0;
  return err;
}

OSErr hdSetLock(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, Boolean lock) {
  HParamBlockRec pb = FileBlock(name, vRefNum, dirID);
  return lock ? PBHSetFLockSync(&pb) : PBHRstFLockSync(&pb);
}

OSErr hdRenameFile(ConstStr255Param name, ConstStr255Param newName, FSVolumeRefNum vRefNum,
                   SInt32 dirID) {
  HParamBlockRec pb = FileBlock(name, vRefNum, dirID);
  // The rename call takes the new name through ioMisc, a general-purpose pointer field. The file
  // stays in its folder.
  pb.ioParam.ioMisc = reinterpret_cast<Ptr>(const_cast<StringPtr>(newName));
  return PBHRenameSync(&pb);
}

// Swaps the contents of two files while the names stay put. Source and destination get the same
// dirID, so both files must be in one folder.
OSErr hdExchangeFiles(ConstStr255Param name, ConstStr255Param name2, FSVolumeRefNum vRefNum,
                      SInt32 dirID) {
  HParamBlockRec pb;
  ClearBytes(&pb, sizeof pb);
  pb.fidParam.ioNamePtr = const_cast<StringPtr>(name);
  pb.fidParam.ioVRefNum = vRefNum;
  pb.fidParam.ioSrcDirID = dirID;
  pb.fidParam.ioDestNamePtr = const_cast<StringPtr>(name2);
  pb.fidParam.ioDestDirID = dirID;
  return PBExchangeFilesSync(&pb);
}

OSErr hdOpenFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, FSIORefNum* refNum) {
  return OpenFork(name, vRefNum, dirID, 3, false, refNum);
}

OSErr hdOpenFileRead(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                     FSIORefNum* refNum) {
  return OpenFork(name, vRefNum, dirID, 1, false, refNum);
}

OSErr hdOpenRsrcFork(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                     FSIORefNum* refNum) {
  return OpenFork(name, vRefNum, dirID, 3, true, refNum);
}

OSErr hdFlushFile(FSIORefNum refNum) {
  ParamBlockRec pb;
  ClearBytes(&pb, sizeof pb);
  pb.ioParam.ioRefNum = refNum;
  return PBFlushFileSync(&pb);
}

OSErr hdDeleteFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  HParamBlockRec pb = FileBlock(name, vRefNum, dirID);
  return PBHDeleteSync(&pb);
}

OSErr hdMoveItem(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID,
                 SInt32 newParentDirID) {
  // ioNewName stays null from the clearing, so the destination is given by ioNewDirID alone, on
  // the same volume.
  CMovePBRec pb;
  ClearBytes(&pb, sizeof pb);
  pb.ioNamePtr = const_cast<StringPtr>(name);
  pb.ioVRefNum = vRefNum;
  pb.ioDirID = dirID;
  pb.ioNewDirID = newParentDirID;
  return PBCatMoveSync(&pb);
}

OSErr hdGetCatInfo(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, CInfoPBRec* pb) {
  *pb = CatBlock(const_cast<StringPtr>(name), vRefNum, dirID, 0);
  return PBGetCatInfoSync(pb);
}

Boolean hdGetItemLocation(ConstStr255Param name, FSVolumeRefNum* vRefNum, SInt32* dirID) {
  // Works for files and folders alike, since ioFlParID and the folder form's ioDrParID share one
  // place in the union.
  CInfoPBRec pb;
  if (hdGetCatInfo(name, *vRefNum, *dirID, &pb) != noErr) return false;
  *vRefNum = pb.hFileInfo.ioVRefNum;
  *dirID = pb.hFileInfo.ioFlParID;
  return true;
}

OSErr hdCreateFolder(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32* dirID) {
  HParamBlockRec pb = FileBlock(name, vRefNum, *dirID);
  OSErr err = PBDirCreateSync(&pb);
  // PBDirCreateSync returns the new folder's ID in the field that carried the parent's.
  if (err == noErr) *dirID = pb.fileParam.ioDirID;
  return err;
}

OSErr hdGetFolderName(FSVolumeRefNum vRefNum, SInt32 dirID, StringPtr name) {
  name[0] = 0;
  // The call writes into this local buffer, so `name` stays empty unless the lookup succeeds.
  Str255 found;
  found[0] = 0;
  CInfoPBRec pb = CatBlock(found, vRefNum, dirID, -1);
  OSErr err = PBGetCatInfoSync(&pb);
  if (err == noErr) CopyPStr(found, name, 255);
  return err;
}

SInt32 hdGetFolderDirID(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  CInfoPBRec pb;
  // 0 can stand for failure because no HFS folder has that ID: the root folder is 2 and its parent
  // is 1. FindPrefsSubfolder relies on this.
  if (hdGetCatInfo(name, vRefNum, dirID, &pb) != noErr) return 0;
  return pb.dirInfo.ioDrDirID;
}

Boolean hdFolderExists(FSVolumeRefNum vRefNum, SInt32 dirID) {
  Str255 found;
  found[0] = 0;
  CInfoPBRec pb = CatBlock(found, vRefNum, dirID, -1);
  return PBGetCatInfoSync(&pb) == noErr;
}

Boolean hdItemExists(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  CInfoPBRec pb;
  return hdGetCatInfo(name, vRefNum, dirID, &pb) == noErr;
}

// For the root folder, ID 2, the parent is 1, which is not a real folder.
OSErr hdGetParentDirID(FSVolumeRefNum vRefNum, SInt32 dirID, SInt32* parentID) {
  Str255 found;
  found[0] = 0;
  CInfoPBRec pb = CatBlock(found, vRefNum, dirID, -1);
  OSErr err = PBGetCatInfoSync(&pb);
  *parentID = err == noErr ? pb.dirInfo.ioDrParID : 0;
  return err;
}

OSErr hdTouchFolder(FSVolumeRefNum vRefNum, SInt32 dirID) {
  Str255 name;
  name[0] = 0;
  CInfoPBRec pb = CatBlock(name, vRefNum, dirID, -1);
  // Fills `name` with the folder's name and pb with its present info. Both are needed below: the
  // info goes back whole, so that just the date changes.
  OSErr err = PBGetCatInfoSync(&pb);
  if (err != noErr) return err;
  UInt32 now;
  GetDateTime(&now);
  pb.dirInfo.ioDrMdDat = now;
  // Written back by its name in its parent.
  pb.dirInfo.ioDrDirID = pb.dirInfo.ioDrParID;
  // Clears the -1 left from the read, to match the lookup by name.
  pb.dirInfo.ioFDirIndex = 0;
  return PBSetCatInfoSync(&pb);
}

// Walks the folder by 1-based index, which moves on just past items that stay. With A and B of the
// type and C of another: A is deleted at 1, B slides to 1 and is deleted, C slides to 1 and is
// skipped, and index 2 ends the loop.
OSErr hdDeleteFilesOfType(OSType type, FSVolumeRefNum vRefNum, SInt32 dirID,
                          Boolean stopAtFirstError) {
  OSErr result = noErr;
  for (SInt16 index = 1;;) {
    Str255 name;
    name[0] = 0;
    CInfoPBRec pb = CatBlock(name, vRefNum, dirID, index);
    if (PBGetCatInfoSync(&pb) != noErr) break;  // the end of the folder
    // Tested before the type, because for a folder the same bytes hold folder info and not a file
    // type.
    bool isFile = (pb.hFileInfo.ioFlAttrib & ioDirMask) == 0;
    if (!isFile || pb.hFileInfo.ioFlFndrInfo.fdType != type) {
      ++index;
      continue;
    }
    OSErr err = hdDeleteFile(name, vRefNum, dirID);
    if (err == noErr) continue;  // the folder shifted: read the same index again
    result = err;
    if (stopAtFirstError) break;
    // Steps over the file that could not be deleted; staying on its index would retry it forever.
    ++index;
  }
  return result;
}

// Goes from name to FSSpec to FSRef to path. An FSRef can be made just for an existing item, so
// the file must be created first, as OpenLogFileForWrite does.
OSErr hdMakePath(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, char* buffer,
                 UInt32 bufferSize) {
  FSSpec spec;
  OSErr err = MakeSpec(name, vRefNum, dirID, &spec);
  if (err != noErr) return err;
  FSRef ref;
  err = FSpMakeFSRef(&spec, &ref);
  if (err != noErr) return err;
  return FSRefMakePath(&ref, reinterpret_cast<UInt8*>(buffer), bufferSize);
}

OSErr hdChmodFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, UInt16 mode) {
  // A path that does not fit in 512 bytes makes hdMakePath fail, and the mode is then left alone.
  char path[512];
  OSErr err = hdMakePath(name, vRefNum, dirID, path, sizeof path);
  if (err != noErr) return err;
  if (gSysCalls.fchmodat(AT_FDCWD, path, mode, 0) != 0) return MacErrorFromErrno(errno);
  return noErr;
}

Boolean FindPrefsSubfolder(ConstStr255Param folderName, FSVolumeRefNum* vRefNum, SInt32* dirID) {
  FSVolumeRefNum prefsVol;
  SInt32 prefsDir;
  if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &prefsVol, &prefsDir) !=
      noErr)
    return false;
  SInt32 found = hdGetFolderDirID(folderName, prefsVol, prefsDir);
  if (found == 0) {
    // hdCreateFolder reads the parent from `found` and replaces it with the new folder's ID, so it
    // is loaded with the Preferences folder first.
    found = prefsDir;
    if (hdCreateFolder(folderName, prefsVol, &found) != noErr) return false;
  }
  *vRefNum = prefsVol;
  *dirID = found;
  return true;
}

UInt32 GetVolumeCreationDate(FSVolumeRefNum vRefNum) {
  HParamBlockRec pb;
  // Leaves ioVolIndex at 0, which selects the volume by ioVRefNum.
  ClearBytes(&pb, sizeof pb);
  pb.volumeParam.ioVRefNum = vRefNum;
  return PBHGetVInfoSync(&pb) == noErr ? pb.volumeParam.ioVCrDate : 0;
}

void GetVolumeName(FSVolumeRefNum vRefNum, StringPtr name) {
  Str255 found;
  found[0] = 0;
  HParamBlockRec pb;
  ClearBytes(&pb, sizeof pb);
  pb.volumeParam.ioVRefNum = vRefNum;
  pb.volumeParam.ioNamePtr = found;
  name[0] = 0;
  // Copies at most 31 characters, so the caller's buffer needs 32 bytes with the length byte.
  if (PBHGetVInfoSync(&pb) == noErr) CopyPStr(found, name, 31);
}

UInt32 GetSystemVolumeInfo(StringPtr name) {
  if (name != nullptr) name[0] = 0;
  FSVolumeRefNum vRefNum;
  SInt32 dirID;
  if (FindFolder(kOnSystemDisk, kSystemFolderType, kDontCreateFolder, &vRefNum, &dirID) != noErr)
    return 0;
  // GetVolumeName reports no error; if it fails, the name is empty while the date still comes from
  // its own call.
  if (name != nullptr) GetVolumeName(vRefNum, name);
  return GetVolumeCreationDate(vRefNum);
}

Boolean MakeUniqueFileName(StringPtr name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  for (int i = 0; i < 100; ++i) {
    Str255 candidate;
    // Starts again from the caller's name each round, so digits of earlier tries do not pile up.
    CopyPStr(name, candidate, 31);
    if (i > 0) {
      Str255 digits;
      digits[0] = UInt8(std::snprintf(reinterpret_cast<char*>(digits + 1), 8, "%d", i));
      // Cuts the name so that digits and "~" fit in 31 bytes. A 31-byte name gets no plain "~"
      // try; at i = 1 it is cut to 29, and "1" and "~" bring it back to 31. At i = 10 it is cut to
      // 28.
      if (candidate[0] + digits[0] + 1 > 31) candidate[0] = UInt8(30 - digits[0]);
      AppendPStr(candidate, digits);
    }
    if (candidate[0] > 30) continue;  // no room for the "~"
    // A Pascal string: the length byte 1, then "~".
    AppendPStr(candidate, reinterpret_cast<const UInt8*>("\x01~"));
    if (!hdFileExists(candidate, vRefNum, dirID)) {
      // The result can be up to three bytes longer than the name passed in, as with "99~", so the
      // buffer must hold 32 bytes. If all 100 tries are taken, `name` is unchanged.
      CopyPStr(candidate, name, 31);
      return true;
    }
  }
  return false;
}
