// Helpers shared by the queue builders.
#include "QueueFilesInternal.h"

namespace queuefiles {

// Gives the queue builders one way to step through chains that mix files and folders, with the tag
// bit choosing which record holds the next link, and one way to fill an operation.
SInt32 NextInChain(FolderArray* folders, FileArray* files, SInt32 entry) {
  if (entry < 0) return -1;
  if (entry & kFolderChainTag) return FolderAt(folders, entry & ~kFolderChainTag)->nextInParent;
  return FileAt(files, entry)->nextInChain;
}

FileToCopy MakeOp(SInt32 opWord, const HFSUniStr255* name, SInt32 src, const HFSUniStr255* name2,
                  SInt32 dst, UInt64 size) {
  // Zeroes every field not set below, including extra. The names are kept as pointers, so their
  // storage must last until the operation is saved.
  FileToCopy op{};
  op.opWord = opWord;
  op.name = name;
  op.srcDirID = src;
  op.name2 = name2;
  op.dstDirID = dst;
  op.size = size;
  return op;
}

}  // namespace queuefiles
