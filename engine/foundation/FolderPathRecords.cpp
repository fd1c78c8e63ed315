// The full path text of a folder record.
#include <cstring>
#include <vector>

#include "FolderArray.h"
#include "FolderPath.h"
#include "MacMemory.h"

// Climbs from the record through parentIndex, putting each name in front of the text gathered so
// far, until it reaches a record without a parent. If that record is its volume's root, its own
// name completes the path; otherwise MakeUniPath supplies everything from the volume down to it
// from the live FSRef. When that fails, the names gathered below it are still returned along with
// the error, so the caller may own a handle in *out even when the result is not noErr.
OSErr MakeFolderRecordUniPath(UniPathHandle* out, FolderArray* folders, SInt32 index) {
  std::vector<UniChar> text;
  auto prepend = [&](const HFSUniStr255* name) {
    std::vector<UniChar> joined(name->unicode, name->unicode + name->length);
    // The colon goes only between names: "Sub" and then "Folder" gives "Folder:Sub", with no
    // trailing colon.
    if (!text.empty()) joined.push_back(':');
    joined.insert(joined.end(), text.begin(), text.end());
    text.swap(joined);
  };
  auto toHandle = [&](OSErr err) -> OSErr {
    Handle h = NewHandleClear(Size(2 * (text.size() + 1)));
    if (!h) return memFullErr;
    // The count word has 16 bits, so a longer text is cut after 65535 units, at its leaf end.
    UInt16 count = UInt16(text.size() > 0xFFFF ? 0xFFFF : text.size());
    std::memcpy(*h, &count, 2);
    if (count) std::memcpy(*h + 2, text.data(), 2 * size_t(count));
    *out = h;
    return err;
  };
  *out = nullptr;
  SInt32 count = FolderHeader(folders)->count;
  FolderRecord* record = GetFolderRecord(folders, index, -1401);
  // A damaged parent chain may loop: no walk is longer than the array.
  for (SInt32 steps = 0; record->parentIndex >= 0 && steps < count; ++steps) {
    prepend(GetFolderName(folders, record));
    record = GetFolderRecord(folders, record->parentIndex, -1402);
  }
  if (record->dirID == fsRtDirID) {
    prepend(GetFolderName(folders, record));
    return toHandle(noErr);
  }
  // The loop did not prepend this record's name, because the text from MakeUniPath already ends
  // with it.
  UniPathHandle top = nullptr;
  OSErr err = MakeUniPath(&record->ref, &top);
  if (!top) return toHandle(err);
  UInt16 topCount;
  std::memcpy(&topCount, *top, 2);
  if (err || topCount == 0) {
    DisposeHandle(top);
    return toHandle(err);
  }
  std::vector<UniChar> joined(topCount);
  std::memcpy(joined.data(), *top + 2, 2 * size_t(topCount));
  DisposeHandle(top);
  if (!text.empty()) {
    joined.push_back(':');
    joined.insert(joined.end(), text.begin(), text.end());
  }
  text.swap(joined);
  return toHandle(noErr);
}
