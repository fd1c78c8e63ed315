// Queueing of the bootable-copy steps.
#include "BootOps.h"
#include "DebugLog.h"
#include "HFSUniUtils.h"

namespace {

inline constexpr SInt32 kRootDir = 2;

// Whether the root of `vRefNum` holds an item named `name`.
Boolean RootHas(FSVolumeRefNum vRefNum, const HFSUniStr255* name) {
  FSRef root, item;
  return GetDirFSRef(vRefNum, kRootDir, &root) == noErr &&
         FSMakeFSRefUnicode(&root, name->length, name->unicode, 0, &item) == noErr;
}

HFSUniStr255 AsciiName(const char* text) {
  HFSUniStr255 n{};
  while (text[n.length]) {
    n.unicode[n.length] = UniChar(text[n.length]);
    ++n.length;
  }
  return n;
}

}  // namespace

OSErr QueueCopyBootFolders(MPQueue* queue, FSVolumeRefNum srcVRefNum, FSVolumeRefNum dstVRefNum,
                           const HFSUniStr255* srcVolumeName, const HFSUniStr255* dstVolumeName) {
  // Volume 0 would mean the startup disk: the steps need two real roots.
  if (srcVRefNum == 0 || dstVRefNum == 0 || srcVRefNum == dstVRefNum) {
    LogMessage(0, "QueueFiles:QueueCopyBootFolders: volume refs ^1 and ^2 are not two volumes, no boot steps queued!",
               srcVRefNum, dstVRefNum);
    return paramErr;
  }
  FileToCopy op{};
  op.opWord = COPY_BOOT_SRC_DISK_PERMS;
  op.name = srcVolumeName;
  op.name2 = dstVolumeName;
  op.srcDirID = kRootDir;
  op.srcVRefNum = srcVRefNum;
  op.dstDirID = kRootDir;
  op.dstVRefNum = dstVRefNum;
  op.extra = 0xFFFFFFFFu;
  if (OSErr err = SaveFileToCopy(queue, &op)) {
    LogMessage(0, "QueueFiles:QueueCopyBootFolders: ERROR ^1 saving copy of src disk perms !", err);
    return err;
  }
  for (const char* text : kBootFolderNames) {
    const HFSUniStr255 name = AsciiName(text);
    if (!RootHas(srcVRefNum, &name) || RootHas(dstVRefNum, &name)) continue;
    op.opWord = COPY_BOOT_FOLDER;
    op.name = &name;
    op.name2 = &name;
    if (OSErr err = SaveFileToCopy(queue, &op)) {
      LogMessage(0, "QueueFiles:QueueCopyBootFolders: ERROR ^1 saving boot folder to copy !", err);
      return err;
    }
  }
  return noErr;
}

OSErr QueueFileRemoval(MPQueue* queue, SInt32 syncKind, SInt32 destTopIndex, const HFSUniStr255* destTopName) {
  if (syncKind != 4) return noErr;
  FileToCopy op{};
  op.opWord = DELETE_EXTRANEOUS_FILES;
  op.name = destTopName;
  op.srcDirID = destTopIndex;
  op.dstDirID = -1;
  op.extra = 0xFFFFFFFFu;
  const OSErr err = SaveFileToCopy(queue, &op);
  if (err) LogMessage(0, "QueueFiles:QueueFileRemoval: ERROR ^1 queuing deletion of extraneous files !", err);
  return err;
}
