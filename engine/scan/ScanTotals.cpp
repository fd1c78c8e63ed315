// The scan totals.
#include "ScanTotals.h"

#include <cstring>

#include "DebugLog.h"
#include "HFSUniUtils.h"

namespace {

// Sums a scanned file array into totals for each side and counts the replacements that would lose
// a newer file. ComputeScanTotals passes over the array once and uses the counterpart index to
// find the file that a copy would overwrite. When SecondsLater finds that file newer,
// CheckForReplacement counts and logs it unless its name is on a short list of exceptions.
HFSUniStr255 AsciiName(const char* text) {
  HFSUniStr255 n{};
  n.length = UInt16(std::strlen(text));
  for (UInt16 i = 0; i < n.length; ++i) n.unicode[i] = UniChar(text[i]);
  return n;
}

// Whole seconds of x later than y's, as unsigned numbers (the fraction ignored).
Boolean SecondsLater(const FileRecord* x, const FileRecord* y) {
  // The high halves decide unless they are equal: high 1 with low 0 is later than high 0 with low
  // 4294967295.
  if (x->modDateHigh != y->modDateHigh) return x->modDateHigh > y->modDateHigh;
  return x->modDateLow > y->modDateLow;
}

}  // namespace

void CheckForReplacement(FileArray* files, const FileRecord* file, SInt32* count) {
  // The table is built on the first call and reused after that.
  static const HFSUniStr255 kFinderNames[] = {AsciiName(".DS_Store"), AsciiName("Desktop DB"),
                                              AsciiName("Desktop DF")};
  const HFSUniStr255* name = GetFileName(files, file);
  for (const HFSUniStr255& n : kFinderNames)
    if (EqualUniStr(name, &n, false)) return;
  *count += 1;
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "FolderSearchRH:CheckForReplacement: A newer file '^v1' will be replaced by an older "
             "version.");
}

void ComputeScanTotals(FileArray* files, ScanTotals* totals) {
  std::memset(totals, 0, sizeof(*totals));
  if (!files) return;
  SInt32 count = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < count; ++i) {
    const FileRecord* r = GetFileRecord(files, i, -321);
    Boolean sideA = (r->flags & kFileSideA) != 0;
    UInt64 bytes = r->dataSize + r->rsrcSize;
    // the record is packed (its 64-bit fields may be misaligned): no references into it
    if (r->flags & kFilePresent) {
      if (sideA) {
        totals->filesPresentA += 1;
        totals->bytesPresentA += bytes;
      } else {
        totals->filesPresentB += 1;
        totals->bytesPresentB += bytes;
      }
    }
    // A file to delete was already counted as present if it has that flag too, but it never counts
    // as a replacement.
    if (r->flags & kFileDelete) {
      if (sideA) {
        totals->filesToDeleteA += 1;
        totals->bytesToDeleteA += bytes;
      } else {
        totals->filesToDeleteB += 1;
        totals->bytesToDeleteB += bytes;
      }
      continue;
    }
    if (!(r->flags & kFileCopy) || r->counterpart < 0) continue;
    const FileRecord* cp = GetFileRecord(files, r->counterpart, -322);
    // A counterpart that is not present means the copy creates a file and replaces none.
    if (!(cp->flags & kFilePresent)) continue;
    // The flag tells the side of the copied file, so the replaced one lies on the opposite side.
    if (sideA) totals->filesReplacedOnB += 1;
    else totals->filesReplacedOnA += 1;
    if (SecondsLater(cp, r)) {
      SInt32 newer = totals->newerReplaced;
      CheckForReplacement(files, cp, &newer);
      totals->newerReplaced = newer;
    }
  }
}
