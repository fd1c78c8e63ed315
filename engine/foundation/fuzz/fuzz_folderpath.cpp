// Feeds arbitrary bytes to the stored-reference readers as a FolderPathHandle
// and to the array readers as a stored file array with one name-pool block:
// nothing may read outside the blocks or loop, whatever the offsets say.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FileArray.h"
#include "FolderPath.h"
#include "MacMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Handle path = nullptr;
  if (PtrToHand(data, &path, long(size)) == noErr && path) {
    HFSUniStr255 volume, item, shortPath;
    GetFolderPathNames(path, &volume, &item);
    MakeShortUniPathFromFolderPath(path, &shortPath);
    SInt32 cursor = size >= 16 ? SInt32(data[12] | data[13] << 8) : 16;
    for (int i = 0; i < 512 && NextFolderPathElement(path, &cursor); ++i) {
    }
    Handle text = MakeUniPathFromFolderPath(path);
    if (text) {
      HFSUniStr255 leaf;
      (void)GetLeafNameFromUniPath(text, &leaf);
      DisposeHandle(text);
    }
    (void)EqualFolderPaths(path, path);
    DisposeHandle(path);
  }
  // The same bytes as an array block followed by a pool block: the first
  // four bytes say where the pool starts.
  if (size < 4) return 0;
  uint32_t split = (uint32_t(data[0]) | uint32_t(data[1]) << 8) % uint32_t(size - 3);
  const uint8_t* body = data + 4;
  size_t bodySize = size - 4;
  if (split > bodySize) split = uint32_t(bodySize);
  FileArray* files = nullptr;
  if (NewFileArrayFromStored(body, split, &files) == noErr) {
    (void)AppendStoredFileNameBlock(files, (data[2] & 1) != 0, body + split, bodySize - split);
    ConvertFileNameOffsetsToPtrs(files);
    for (SInt32 i = 0; i < FileHeader(files)->filledFileEntries; ++i) {
      const HFSUniStr255* name = GetFileName(files, GetFileRecord(files, i, -1));
      volatile UniChar sink = name->length ? name->unicode[name->length - 1] : 0;
      (void)sink;
    }
    DisposeFileArray(&files);
  }
  return 0;
}
