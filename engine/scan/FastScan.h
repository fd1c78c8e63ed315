// The fast scan: the change history of each top folder since the last
// successful run, turned into per-side lists of the folders to walk.
//
// FastScanState (the document's 'Fast' 1000 resource and root helper
// parameter 'FAST') is big-endian in every form: a u32 entry count, then per
// folder pair 48 bytes: side A's u64 event ID and 16 device UUID bytes, side
// B's u64 event ID and 16 UUID bytes.
//
// Every failure here turns the fast scan off for the pair concerned (or the
// whole scan), which is then walked in full; nothing fails the scan itself.
// Everything runs on the scanning thread.
#pragma once

#include "ChangeHistory.h"
#include "FolderScanContext.h"
#include "FolderSearchRH.h"
#include "MacTypes.h"

inline constexpr SInt32 kFastScanStateEntrySize = 48;
inline constexpr SInt32 kFastScanPathSize = 1024;

// One folder of a side's list.
struct FastScanListItem {
  SInt32 topFolder;          // 1 only for the list's first item, the side's top folder
  ScanFolderEntry entry;     // name, dirID, vRefNum, ref and scanFlags of the folder
  FastScanListItem* prev;    // previous item
  FastScanListItem* next;    // next item
};

// A side's list of folders to walk, in walk order.
struct FastScanList {
  FastScanListItem* first;   // first item; NULL when empty
  FastScanListItem* last;    // last item
  UInt32 count;              // items
};

// One side of a folder pair while its history is read.
struct FastScanSideState {
  FSRef topRef;              // the top folder
  SInt32 enabled;            // 1: this side can be fast-scanned
  UInt64 device;             // st_dev of the top folder
  FastScanList list;         // the folders to walk
  UInt64 lastEventID;        // the last event ID seen
  char path[kFastScanPathSize];      // the top folder's POSIX path
  char rootPath[kFastScanPathSize];  // the POSIX path of the root of its volume
};

// One folder pair of the scan.
struct FastScanPairRecord {
  SInt32 enabled;            // 1: the pair's folders are walked by their lists; 0: in full
  SInt32 checkDirection;     // direction of the missing-subfolder check (1 or 2)
  SInt32 stop;               // the event callback stops
  SInt32 eventCount;         // events seen by the self-test
  FastScanSideState* current;  // the side whose history is read
  FastScanSideState* other;    // the other side
  FastScanSideState sideA;   // side A
  FastScanSideState sideB;   // side B
  SInt32 bothParentsFull;    // both parents are scanned in full
  char pathBuffer[kFastScanPathSize];  // scratch
};

// --- the state ---------------------------------------------------------------------

// A new state from the current event IDs (NULL when it cannot be made).
[[nodiscard]] Handle MakeFastScanState(DocWinInfo* document, const FSRef* refA, const FSRef* refB);
void PutU64BigEndian(UInt8* at, UInt64 value);
void PutU32BigEndian(UInt8* at, UInt32 value);
[[nodiscard]] UInt64 GetU64BigEndian(const UInt8* at);

// --- the preparation ---------------------------------------------------------------

void BuildFastScanLists(FolderScanContext* context, DocWinInfo* document, const FSRef* refA,
                        const FSRef* refB);
void DisposeFastScanLists(FolderScanContext* context);
[[nodiscard]] OSErr InitCBInfo(FastScanPairRecord* record, const FSRef* refA, const FSRef* refB);
// entry: the pair's 48 bytes of the state; sides: bit 0 A, bit 1 B.
void FastScanTopFolders(FastScanPairRecord* record, const UInt8* entry, SInt16 sides);
void CheckUUIDForFolderDevice(FastScanSideState* side, const UInt8* savedUUID, Boolean quiet);
[[nodiscard]] Boolean GetFolderDeviceUUIDBytes(FastScanSideState* side, UInt8* out,
                                               Boolean quiet);
[[nodiscard]] Boolean CheckFSEventsIsWorking(FastScanPairRecord* record);
void GetFSEventsForOneFolder(FastScanPairRecord* record, const UInt8* savedSide);
void ScanThisFolder(FastScanPairRecord* record, const char* path, Boolean withSubfolders);
void CheckCorrespondingFolder(FastScanPairRecord* record, const char* path,
                              Boolean withSubfolders);

// --- the lists ---------------------------------------------------------------------------

void AddTopFolderToQueueList(FastScanList* list, const FSRef* ref, const char* path);
void AddThisFolder(FastScanList* list, const char* path, Boolean scanSubfolders);
void AddThisFolderToList(FastScanList* list, FastScanListItem* item, const char* path);
[[nodiscard]] FastScanListItem* TakeFirstListItem(FastScanList* list);
void InsertListItemAfter(FastScanList* list, FastScanListItem* item, FastScanListItem* after);
[[nodiscard]] FastScanListItem* NewFastScanListItem();
void FreeFastScanListItem(FastScanListItem** item);
void FreeFastScanList(FastScanList* list);
