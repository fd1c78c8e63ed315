// The fast scan's preparation: the stored state, the per-pair records and the
// reading of each top folder's history.
#include "FastScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "DebugLog.h"
#include "FolderPath.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "MultipleItemsSearch.h"
#include "ScanCallbacks.h"
#include "ScanSettings.h"
#include "SysCalls.h"

namespace {

// Saves the change-history position and device UUIDs of a folder pair's volumes, and later uses
// them to decide whether that history can replace a full walk. MakeFastScanState writes the
// big-endian state, and BuildFastScanLists reads it back, prepares one record per pair and hands
// it to FastScanTopFolders. That function compares UUIDs, runs the live self-test and only then
// has the history read into the side lists. A failed step clears an enabled flag, and the caller
// reads that flag to go on or stop. InitCBInfo must run first on a record, because the later steps
// rely on its zeroed lists and stored paths.
bool Detailed() { return (gLoggingFlags.load() & kLogFSEvents) != 0; }

// Progress messages are dropped unless the kLogFSEvents flag is on, while other classes go through
// regardless. LogCStrings has to come before LogMessage, because it supplies the text for the ^v1
// placeholder.
void LogPath(UInt32 cls, const char* tmpl, const char* path, LogArg a1 = {}) {
  if (cls == kLogClassProgress && !Detailed()) return;
  LogCStrings(path, nullptr, nullptr);
  LogMessage(cls, tmpl, a1);
}

// Sides fast-scanned: both, unless a one-way document asks only for its master.
SInt16 FastScanSides(const DocWinInfo* doc) {
  // The result is a bit mask, 1 for side A and 2 for side B, so a master side number doubles as
  // its own bit. With masterSide 2 and fastScanBothSides off the result is 2 and only B's history
  // is read; with the setting on, or without a master, it is 3.
  if ((doc->masterSide == 1 || doc->masterSide == 2) &&
      !ScanSettingsFromDocument(*doc).fastScanBothSides)
    return SInt16(doc->masterSide);
  return 3;
}

bool IsTwoWay(const DocWinInfo* doc) { return doc->masterSide == 0 || doc->syncKind == 5; }

// The size test keeps the root path "/" whole, while "/a//" becomes "/a".
std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// --- byte order --------------------------------------------------------------------------

void PutU64BigEndian(UInt8* at, UInt64 value) {
  // Filling from the last byte backwards puts the lowest byte at the highest address whatever the
  // host's byte order: 0x0102 leaves 1 in at[6] and 2 in at[7].
  for (int i = 7; i >= 0; --i) {
    at[i] = UInt8(value & 0xFF);
    value >>= 8;
  }
}

void PutU32BigEndian(UInt8* at, UInt32 value) {
  for (int i = 3; i >= 0; --i) {
    at[i] = UInt8(value & 0xFF);
    value >>= 8;
  }
}

UInt64 GetU64BigEndian(const UInt8* at) {
  UInt64 v = 0;
  // Each step moves the earlier bytes up by eight bits, so at[0] ends as the top byte. This is the
  // exact reverse of PutU64BigEndian.
  for (int i = 0; i < 8; ++i) v = (v << 8) | at[i];
  return v;
}

namespace {
UInt32 GetU32BigEndian(const UInt8* at) {
  // The casts come before the shifts because a UInt8 is promoted to a signed int, and a first byte
  // of 0x80 or more shifted by 24 would reach its sign bit.
  return (UInt32(at[0]) << 24) | (UInt32(at[1]) << 16) | (UInt32(at[2]) << 8) | at[3];
}
}  // namespace

// --- records -------------------------------------------------------------------------------

OSErr InitCBInfo(FastScanPairRecord* record, const FSRef* refA, const FSRef* refB) {
  // Zeroing the whole record makes both lists empty and leaves current and other NULL until
  // FastScanTopFolders sets them. It also drops any list items without freeing them, so a record
  // with filled lists must be freed before it comes here again.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->enabled = 1;
  record->checkDirection = 1;
  record->sideA.enabled = 1;
  record->sideB.enabled = 1;
  record->sideA.topRef = *refA;
  record->sideB.topRef = *refB;
  // A failure on side A returns before side B's path is made, so on an error the paths may be only
  // partly filled in.
  OSErr err = FSRefMakePath(refA, reinterpret_cast<UInt8*>(record->sideA.path), kFastScanPathSize);
  if (err != noErr) {
    LogMessage(0x100,
               "FastScan:InitCBInfo: ERROR ^1 from 'FSRefMakePath' getting path for top-level "
               "folder A.",
               err);
    return err;
  }
  err = FSRefMakePath(refB, reinterpret_cast<UInt8*>(record->sideB.path), kFastScanPathSize);
  if (err != noErr) {
    LogMessage(0x100,
               "FastScan:InitCBInfo: ERROR ^1 from 'FSRefMakePath' getting path for top-level "
               "folder B.",
               err);
  }
  return err;
}

// Finds the volume by calling stat on the stored path, keeps its device number in the side and
// asks for that device's UUID. Either failure clears side->enabled as well as returning false. The
// quiet flag changes only the wording of the message, for sides where a failure does not rule out
// the fast scan.
Boolean GetFolderDeviceUUIDBytes(FastScanSideState* side, UInt8* out, Boolean quiet) {
  struct stat st;
  if (stat(side->path, &st) != 0) {
    LogPath(0x100,
            quiet ? "FastScan:GetFolderDeviceUUIDBytes: Error ^1 from 'stat'- couldn't get info "
                    "for folder at path '^v1'"
                  : "FastScan:GetFolderDeviceUUIDBytes: FAST SCAN NOT OK - ERROR ^1 from 'stat'- "
                    "couldn't get info for folder at path '^v1'",
            side->path, errno);
    side->enabled = 0;
    return false;
  }
  side->device = UInt64(st.st_dev);
  if (!FSEventsCopyUUIDForDevice(side->device, out)) {
    LogPath(0x100,
            quiet ? "FastScan:GetFolderDeviceUUIDBytes: Couldn't get device UUID for folder at "
                    "path '^v1'"
                  : "FastScan:GetFolderDeviceUUIDBytes: FAST SCAN NOT OK - couldn't get device "
                    "UUID for folder at path '^v1'",
            side->path);
    side->enabled = 0;
    return false;
  }
  return true;
}

void CheckUUIDForFolderDevice(FastScanSideState* side, const UInt8* savedUUID, Boolean quiet) {
  // Both fields are reset first, so the outcome depends on this check alone and not on an earlier
  // one. GetFolderDeviceUUIDBytes clears enabled itself when it fails, which is why a plain return
  // is enough below.
  side->device = 0;
  side->enabled = 1;
  UInt8 current[16];
  if (!GetFolderDeviceUUIDBytes(side, current, quiet)) return;
  // An event ID has meaning only within the history it was taken from. A different UUID means the
  // device now has another history, so the saved ID cannot serve as a starting point.
  if (std::memcmp(current, savedUUID, 16) != 0) {
    LogPath(kLogClassProgress | 0,
            quiet ? "FastScan:CheckUUIDForFolderDevice: Saved and current UUID's didn't match for "
                    "folder at path '^v1'."
                  : "FastScan:CheckUUIDForFolderDevice: FAST SCAN NOT OK - saved and current "
                    "UUID's didn't match for folder at path '^v1'.",
            side->path);
    side->enabled = 0;
  }
}

Handle MakeFastScanState(DocWinInfo* doc, const FSRef* refA, const FSRef* refB) {
  bool multiple = doc->syncMultipleItems && doc->multItemsArrayH != nullptr;
  UInt32 pairs = multiple ? MultipleItemsPairCount(doc->multItemsArrayH) : 1;
  // The handle is sized for the case where all pairs resolve and is shortened at the end. Three
  // pairs take 4 + 3 * 48 = 148 bytes.
  Handle state = NewHandleClear(Size(4 + kFastScanStateEntrySize * pairs));
  if (state == nullptr) return nullptr;
  // The ID is read once, before the loop, so all entries share the same position. A change made
  // while the loop runs has a later ID and is still found when the state is used.
  FSEventStreamEventId now = FSEventsGetCurrentEventId();
  SInt16 sides = FastScanSides(doc);
  UInt32 written = 0;
  // One record serves all pairs in turn. InitCBInfo wipes it each time, and nothing in this loop
  // puts items in its lists, so there is nothing to free between pairs.
  auto* record = new (std::nothrow) FastScanPairRecord;
  if (record == nullptr) {
    DisposeHandle(state);
    return nullptr;
  }
  for (UInt32 i = 0; i < pairs; ++i) {
    FSRef a = *refA;
    FSRef b = *refB;
    // A pair that does not resolve takes up no entry, so entries are packed by the count of
    // resolved pairs and not by i. BuildFastScanLists skips and counts in the same way, and the
    // two loops must stay in step.
    if (multiple && !ResolvePairFolders(doc->multItemsArrayH, i, &a, &b)) continue;
    if (InitCBInfo(record, &a, &b) != noErr) {
      delete record;
      DisposeHandle(state);
      return nullptr;
    }
    // Within an entry, A's ID is at 0 and its UUID at 8, B's ID at 24 and its UUID at 32. The
    // second entry starts at byte 4 + 48 = 52.
    UInt8* entry = reinterpret_cast<UInt8*>(*state) + 4 + kFastScanStateEntrySize * written;
    if (!GetFolderDeviceUUIDBytes(&record->sideA, entry + 8, !(sides & 1))) {
      std::memset(entry + 8, 0, 16);
      // With a single pair, a wanted side without a UUID makes the whole state useless, so none is
      // returned. With multiple items the entry stays, with its UUID bytes cleared, so that the
      // other pairs keep their state.
      if ((sides & 1) && !multiple) {
        delete record;
        DisposeHandle(state);
        return nullptr;
      }
    }
    PutU64BigEndian(entry, now);
    if (!GetFolderDeviceUUIDBytes(&record->sideB, entry + 32, !(sides & 2))) {
      std::memset(entry + 32, 0, 16);
      if ((sides & 2) && !multiple) {
        delete record;
        DisposeHandle(state);
        return nullptr;
      }
    }
    PutU64BigEndian(entry + 24, now);
    written += 1;
  }
  delete record;
  // The count goes in last because only now is it known how many pairs resolved. The handle is
  // then cut to match it, since the reader checks the count against the handle's size.
  PutU32BigEndian(reinterpret_cast<UInt8*>(*state), written);
  SetHandleSize(state, Size(4 + kFastScanStateEntrySize * written));
  return state;
}

void FastScanTopFolders(FastScanPairRecord* record, const UInt8* entry, SInt16 sides) {
  // Both top folders are queued even when only one side's history is read, because changes found
  // on one side also add folders to the other side's list.
  AddTopFolderToQueueList(&record->sideA.list, &record->sideA.topRef, record->sideA.path);
  AddTopFolderToQueueList(&record->sideB.list, &record->sideB.topRef, record->sideB.path);
  struct Pass {
    SInt16 bit;
    FastScanSideState* current;
    FastScanSideState* other;
    const UInt8* saved;
  };
  // Each pass gets its own 24-byte half of the entry, with the event ID at 0 and the UUID at 8.
  // The second pass swaps current and other, so the same history code serves both sides.
  const Pass passes[2] = {{1, &record->sideA, &record->sideB, entry},
                          {2, &record->sideB, &record->sideA, entry + 24}};
  for (const Pass& p : passes) {
    if (!(sides & p.bit)) continue;
    record->current = p.current;
    record->other = p.other;
    record->checkDirection = 1;
    CheckUUIDForFolderDevice(p.current, p.saved + 8, false);
    record->enabled = p.current->enabled;
    // One unusable side ends the work for the pair, and the other side's history is not read after
    // that. Items already queued stay in the lists until DisposeFastScanLists frees them.
    if (record->enabled == 0) return;
    if (!CheckFSEventsIsWorking(record)) {
      p.current->enabled = 0;
      record->enabled = 0;
      return;
    }
    GetFSEventsForOneFolder(record, p.saved);
    // The history may have been read only in part by now, so both lists are emptied and the pair
    // is left to be walked in full.
    if (record->enabled == 0) {
      FreeFastScanList(&record->sideA.list);
      FreeFastScanList(&record->sideB.list);
      return;
    }
  }
  record->enabled = 1;
}

void BuildFastScanLists(FolderScanContext* context, DocWinInfo* doc, const FSRef* refA,
                        const FSRef* refB) {
  context->fastScanOK = 1;
  const char* refusal = nullptr;
  if (doc->fastScanInfoH == nullptr) {
    refusal = "FolderSearchRH:BuildFastScanLists: FAST SCAN NOT OK - 'docWinInfo->fastScanInfoH' "
              "is NULL.";
  } else if (IsTwoWay(doc) && doc->masterSide == 0 && doc->syncDeletedFiles) {
    refusal = "FolderSearchRH:BuildFastScanLists: FAST SCAN NOT OK - 'Sync deleted files' is "
              "checked.";
  } else if (IsTwoWay(doc) && doc->masterSide == 0 && !doc->dontCheckConflicts) {
    refusal = "FolderSearchRH:BuildFastScanLists: FAST SCAN NOT OK - conflict checking is "
              "enabled.";
  } else if (doc->syncKind == 5) {
    refusal = "FolderSearchRH:BuildFastScanLists: FAST SCAN NOT OK - this is a 'Verify' "
              "operation.";
  }
  // Only the first matching reason is logged. Returning here leaves the pair records unallocated,
  // and fastScanOK alone tells the caller to walk everything.
  if (refusal != nullptr) {
    LogMessage(kLogClassProgress, refusal);
    context->fastScanOK = 0;
    return;
  }
  Handle state = doc->fastScanInfoH;
  Size stateSize = GetHandleSize(state);
  UInt32 entries = stateSize >= 4 ? GetU32BigEndian(reinterpret_cast<UInt8*>(*state)) : 0;
  // A count that claims more entries than the handle holds is treated as zero. A count of 2 needs
  // 100 bytes, so with a 52-byte handle no entry is read and the pairs are walked in full. The
  // UInt64 cast keeps a huge count from wrapping in the multiplication.
  if (Size(4 + UInt64(kFastScanStateEntrySize) * entries) > stateSize) entries = 0;
  bool multiple = doc->syncMultipleItems && doc->multItemsArrayH != nullptr;
  UInt32 pairs = multiple ? MultipleItemsPairCount(doc->multItemsArrayH) : 1;
  context->fastScanPairs = new (std::nothrow) FastScanPairRecord[pairs];
  if (context->fastScanPairs == nullptr) {
    context->fastScanOK = 0;
    return;
  }
  context->fastScanPairCount = 0;
  SInt16 sides = FastScanSides(doc);
  for (UInt32 i = 0; i < pairs; ++i) {
    FSRef a = *refA;
    FSRef b = *refB;
    if (multiple && !ResolvePairFolders(doc->multItemsArrayH, i, &a, &b)) continue;
    UInt32 n = context->fastScanPairCount;
    FastScanPairRecord* record = &context->fastScanPairs[n];
    if (InitCBInfo(record, &a, &b) != noErr) {
      // The failed record is counted before the disposal. InitCBInfo had already zeroed its lists,
      // so freeing them finds nothing.
      context->fastScanPairCount = n + 1;
      DisposeFastScanLists(context);
      context->fastScanOK = 0;
      return;
    }
    context->fastScanPairCount = n + 1;
    // More pairs than saved entries means that the extra ones have no starting point. They keep
    // their place in the array but are switched off.
    if (n >= entries) {
      record->enabled = 0;
      continue;
    }
    const UInt8* entry = reinterpret_cast<UInt8*>(*state) + 4 + kFastScanStateEntrySize * n;
    FastScanTopFolders(record, entry, sides);
  }
  // With a single pair its result decides the whole scan. With multiple items fastScanOK stays 1
  // and each record's own enabled field decides.
  if (!multiple) context->fastScanOK = context->fastScanPairs[0].enabled;
  context->fastScanCursor = context->fastScanPairs;
  context->fastScanPairNumber = 0;
}

void DisposeFastScanLists(FolderScanContext* context) {
  if (context->fastScanPairs != nullptr) {
    // Only counted records are visited, because those beyond the count have not been through
    // InitCBInfo and their list pointers are not set. Clearing the fields afterwards lets a second
    // call find nothing to do.
    for (UInt32 i = 0; i < context->fastScanPairCount; ++i) {
      FreeFastScanList(&context->fastScanPairs[i].sideA.list);
      FreeFastScanList(&context->fastScanPairs[i].sideB.list);
    }
    delete[] context->fastScanPairs;
  }
  context->fastScanPairs = nullptr;
  context->fastScanPairCount = 0;
  context->fastScanCursor = nullptr;
  context->fastScanPairNumber = 0;
}

// --- the self-test -------------------------------------------------------------------

namespace {

void CheckFSEventsWorkingCallback(FSEventStreamRef, void* info, size_t count,
                                  const char* const* paths, const FSEventStreamEventFlags* flags,
                                  const FSEventStreamEventId* ids) {
  auto* record = static_cast<FastScanPairRecord*>(info);
  for (size_t i = 0; i < count; ++i) {
    record->current->lastEventID = ids[i];
    std::string path = StripTrailingSlash(paths[i]);
    if (flags[i] & kFSEventStreamEventFlagHistoryDone) {
      LogPath(kLogClassProgress,
              "FastScan:CheckFSEventsWorkingCallback: Event = ^x1 (HistoryDone), folder path = "
              "'^v1'.",
              path.c_str(), flags[i]);
      break;
    }
    LogPath(kLogClassProgress,
            (flags[i] & kFSEventStreamEventFlagMustScanSubDirs)
                ? "FastScan:CheckFSEventsWorkingCallback: Event = ^x1 (MustScanSubDirs), folder "
                  "path = '^v1'."
                : "FastScan:CheckFSEventsWorkingCallback: Event = ^x1 (general event), folder "
                  "path = '^v1'.",
            path.c_str(), flags[i]);
    // Only events before the HistoryDone marker are counted. The marker shows that the stream
    // runs, not that a change in the folder was noticed.
    record->eventCount += 1;
  }
}

}  // namespace

// Proves that events really arrive for the side's folder: it opens a stream from the present
// moment, makes and removes a small file there, and counts what the callback receives. It needs
// record->current to be set, since both this method and the callback work through it.
Boolean CheckFSEventsIsWorking(FastScanPairRecord* record) {
  FastScanSideState* side = record->current;
  FSEventStreamEventId now = FSEventsGetCurrentEventId();
  FSEventStreamRef stream = FSEventStreamCreate(CheckFSEventsWorkingCallback, record,
                                                {std::string(side->path)}, now, 0.05, 0);
  record->eventCount = 0;
  if (stream == nullptr) return false;
  FSEventStreamScheduleWithRunLoop(stream);
  if (!FSEventStreamStart(stream)) {
    FSEventStreamRelease(stream);
    LogMessage(kLogClassProgress,
               "FastScan:CheckFSEventsIsWorking: FAST SCAN NOT OK - 'FSEventStreamStart' returned "
               "FALSE.");
    return false;
  }
  // The test file: a new file only, never through a link, readable by its owner only.
  std::string file = side->path;
  if (file.empty() || file.back() != '/') file += '/';
  file += "Talvane_FSEvents_test_file_" + std::to_string(now);
  bool madeFile = false;
  int fd = gSysCalls.open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    madeFile = true;
    // Creating and removing the file both change the watched folder, which is what should raise
    // the events. The file is gone before the events are collected.
    gSysCalls.close(fd);
    (void)gSysCalls.unlinkat(AT_FDCWD, file.c_str(), 0);
  } else {
    LogMessage(kLogClassProgress,
               "FastScan:CheckFSEventsIsWorking: CAN'T CHECK IF FAST SCAN IS OK - 'fopen' returned "
               "ERROR = ^1.",
               errno);
  }
  // The pause is longer than the stream's 0.05 second latency, and the flush then delivers what is
  // still pending before the stream is torn down and the count is read.
  DelayMilliseconds(100);
  FSEventStreamFlushSync(stream);
  FSEventStreamStop(stream);
  FSEventStreamUnscheduleFromRunLoop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  // If the file could not be made, as in a read-only folder, silence proves nothing and the test
  // counts as passed. Only a file that was made without raising any event turns the fast scan off.
  if (record->eventCount > 0 || !madeFile) {
    LogPath(kLogClassProgress,
            "FastScan:CheckFSEventsIsWorking: Fast Scan OK for folder '^v1' - Got ^1 events.",
            side->path, record->eventCount);
    return true;
  }
  LogPath(kLogClassProgress,
          "FastScan:CheckFSEventsIsWorking: FAST SCAN NOT OK - No events occurred for folder "
          "'^v1'.",
          side->path);
  return false;
}
