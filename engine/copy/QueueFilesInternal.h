// Helpers shared by the queue builders' source files.
#pragma once

#include "FileArray.h"
#include "FolderArray.h"
#include "QueueFiles.h"

namespace queuefiles {

inline FileRecord* FileAt(FileArray* files, SInt32 i) { return GetFileRecord(files, i, 0); }
inline FolderRecord* FolderAt(FolderArray* folders, SInt32 i) {
  return GetFolderRecord(folders, i, 0);
}
inline SInt32 FileCount(const FileArray* files) { return FileHeader(files)->filledFileEntries; }
inline SInt32 FolderCount(const FolderArray* folders) { return FolderHeader(folders)->count; }
inline UInt64 ForkBytes(const FileRecord* r) { return r->dataSize + r->rsrcSize; }
// 1 for side A, 2 for side B, 0 for neither.
inline SInt32 FileSide(const FileRecord* r) {
  return (r->flags & kFileSideA) ? 1 : (r->flags & kFileSideB) ? 2 : 0;
}
inline UInt16 FileMode(const FileRecord* r) {
  return static_cast<UInt16>((r->flags & kFileModeMask) >> 16);
}
inline bool IsSymlink(const FileRecord* r) {
  return r->fileType == FourCC("slnk") && r->creator == FourCC("rhap");
}
// The next entry of a mixed child chain after `entry` (file index, or folder
// index tagged with 0x40000000).
SInt32 NextInChain(FolderArray* folders, FileArray* files, SInt32 entry);
// A FileToCopy with the fields the builders set most often.
FileToCopy MakeOp(SInt32 opWord, const HFSUniStr255* name, SInt32 src, const HFSUniStr255* name2,
                  SInt32 dst, UInt64 size);

}  // namespace queuefiles
