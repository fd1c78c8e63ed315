// Small steps of the edit-conflict check shared by its source files.
// Private to the check; main thread only.
#pragma once

#include <cstring>

#include "ArrayWalk.h"
#include "EditConflict.h"
#include "SyncInfo.h"

inline void CopyName(const HFSUniStr255* from, HFSUniStr255* to) {
  UInt16 n = from->length > 255 ? 255 : from->length;
  to->length = n;
  std::memcpy(to->unicode, from->unicode, n * sizeof(UniChar));
}

// Equal high and low seconds; the fraction is ignored.
inline bool SameSeconds(const UTCDateTime& a, const UTCDateTime& b) {
  return a.highSeconds == b.highSeconds && a.lowSeconds == b.lowSeconds;
}

inline void SetRecordDate(FileRecord* r, const UTCDateTime& d) {
  r->modDateHigh = d.highSeconds;
  r->modDateLow = d.lowSeconds;
  r->modDateFraction = d.fraction;
}

// Handling 1: neither file is copied and both take their stored dates, so
// the conflict is found again at the next run.
inline void LeaveBothAsTheyAre(FileRecord* a, FileRecord* b, const SyncInfoEntry* e) {
  a->flags &= ~kFileCopy;
  b->flags &= ~kFileCopy;
  SetRecordDate(a, e->modDateA);
  SetRecordDate(b, e->modDateB);
}

// Handling 1 for a pair the database did not know (made on both sides):
// neither file is copied and both take the date 0, which no file of theirs
// has, so the database made after the run counts both as changed and the
// conflict is found again at the next run.
inline void LeaveBothUndated(FileRecord* a, FileRecord* b) {
  a->flags &= ~kFileCopy;
  b->flags &= ~kFileCopy;
  SetRecordDate(a, UTCDateTime{});
  SetRecordDate(b, UTCDateTime{});
}

// The entry of `name` in the stored folder's run of entries, or -1. The walk
// ends at -1, at an index out of range, or after as many steps as the array
// has records.
SInt32 FindStoredEntry(ConflictState* s, SInt32 storedFolder, const HFSUniStr255* name);

// The stored folder that describes a scan folder: its own match for a side-A
// folder, its counterpart's for a side-B folder; -1 none.
SInt32 StoredFolderOf(ConflictState* s, SInt32 scanFolder);

// Logs a template with two dates as local text (^v1, ^v2) and seconds (^u1, ^u2).
void LogDatePair(const char* tmpl, const UTCDateTime& was, const UTCDateTime& now);
