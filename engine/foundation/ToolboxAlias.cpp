// Resource-file wrappers and alias files.
#include "Aliases.h"
#include "Resources.h"
#include "ToolboxFiles.h"
#include "MacMemory.h"
#include "ToolboxWrappers.h"

// HCreateResFile returns nothing, so its outcome is read from ResError before another Resource
// Manager call can replace it. Type and creator go in by reading the Finder info and writing it
// back, which keeps its other fields.
OSErr hdCreateResFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, OSType creator,
                      OSType type) {
  HCreateResFile(vRefNum, dirID, name);
  OSErr err = ResError();
  if (err != noErr) return err;
  HParamBlockRec pb;
  err = hdGetFileInfo(name, vRefNum, dirID, &pb);
  if (err != noErr) return err;
  pb.fileParam.ioFlFndrInfo.fdType = type;
  pb.fileParam.ioFlFndrInfo.fdCreator = creator;
  return hdSetFileInfo(name, vRefNum, dirID, &pb);
}

OSErr hdOpenResFile(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID, SInt16* refNum) {
  ResFileRefNum ref = HOpenResFile(vRefNum, dirID, name, 3);
  OSErr err = ResError();
  if (err == noErr) *refNum = ref;
  return err;
}

OSErr MakeAliasFile(const FSSpec* target, FSVolumeRefNum vRefNum, SInt32 dirID,
                    ConstStr255Param suffix) {
  AliasHandle alias = nullptr;
  OSErr err = NewAlias(nullptr, target, &alias);
  if (err != noErr) return err;
  Str255 name;
  CopyPStr(target->name, name, 255);
  AppendPStr(name, suffix);
  CInfoPBRec info;
  err = hdGetCatInfo(target->name, target->vRefNum, target->parID, &info);
  // From here each step runs just when err is still noErr, instead of returning, so that control
  // reaches the DisposeHandle below.
  if (err == noErr)
    err = hdCreateResFile(name, vRefNum, dirID, info.hFileInfo.ioFlFndrInfo.fdCreator,
                          info.hFileInfo.ioFlFndrInfo.fdType);
  SInt16 refNum = -1;
  // Opening a resource file makes it the current one, which is also where AddResource puts the
  // alias; the earlier choice is kept here and restored after the close.
  ResFileRefNum saved = CurResFile();
  if (err == noErr) err = hdOpenResFile(name, vRefNum, dirID, &refNum);
  if (err == noErr) {
    Handle data = reinterpret_cast<Handle>(alias);
    AddResource(data, FourCC("alis"), 0, reinterpret_cast<const UInt8*>(""));
    err = ResError();
    if (err == noErr) {
      alias = nullptr;  // the resource file owns it now
      ChangedResource(data);
      // Written at once, so that ResError reports a failed write before the file is closed.
      WriteResource(data);
      err = ResError();
    }
    CloseResFile(refNum);
    UseResFile(saved);
  }
  // Non-null here means the resource file did not take the handle. After a successful AddResource,
  // CloseResFile has already released it, and disposing it again would free it twice.
  if (alias != nullptr) DisposeHandle(reinterpret_cast<Handle>(alias));
  if (err != noErr) return err;
  err = hdGetCatInfo(name, vRefNum, dirID, &info);
  if (err != noErr) return err;
  info.hFileInfo.ioFlFndrInfo.fdFlags |= 0x8000;  // the Finder's alias flag
  // The read leaves the file's own number in ioDirID, so name, parent folder and index are set
  // again to address the item for the write.
  info.hFileInfo.ioNamePtr = name;
  info.hFileInfo.ioDirID = dirID;
  info.hFileInfo.ioFDirIndex = 0;
  return PBSetCatInfoSync(&info);
}
