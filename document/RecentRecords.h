// The preferences' recent-documents records: 'RCN2' (table index 1) holds
// every entry of the list in 536-byte big-endian form; 'RCNA' with table
// index i holds entry i's alias record as the Alias Manager made it, and
// 'RHFP' with table index i entry i's stored folder reference (big-endian).
//
// The list itself is the application's (its recent menu). As with the window
// positions, the preferences file code does not know it: the application
// registers a keeper, the reader hands it the records it read, in file order,
// and the writer asks it for the records to write. Without a keeper the
// records read are carried as they are and written back, and a keeper
// registered later is handed the carried records. Main thread only.
#pragma once

#include <cstddef>

#include "MacTypes.h"

inline constexpr size_t kRecentStoredSize = 536;  // one entry of 'RCN2'

// The stored fields of one entry (the alias slot is always written as zero).
struct RecentStoredEntry {
  HFSUniStr255 name;      // 0: unit count and 255 UTF-16 units
  UInt32 groupFlags;      // 512: kRecentRemembered, kRecentAutomatic
  UInt32 volumeID;        // 516: volume ID of the document's volume
  UInt16 menuPosition;    // 520: item number in the recent menu, 0 none
  UInt16 listIndex;       // 522: row last shown in the edit dialog
  SInt64 lastUsed;        // 524: LongDateTime of the last add or refresh
};

// Writes `entry` as 536 big-endian bytes at `out` (bytes 532-535 zero).
void PackRecentEntry(const RecentStoredEntry& entry, UInt8* out);
// Reads 536 big-endian bytes.
void UnpackRecentEntry(const UInt8* in, RecentStoredEntry* entry);

// What the application gives the preferences for the recent list.
struct RecentRecordsKeeper {
  // Replaces the list with the stored 'RCN2' payload (ownership passes; NULL: no list).
  void (*loadList)(Handle stored);
  // Gives entry i its alias / host-order folder reference (ownership passes;
  // an index outside the list disposes of it).
  void (*setAlias)(SInt16 index, Handle alias);
  void (*setPath)(SInt16 index, Handle path);
  // Called after every record of a file was handed over.
  void (*loaded)();
  // The 'RCN2' payload to write (caller disposes) and the entry count; NULL when no list.
  Handle (*listForSave)(SInt16* count);
  // Entry i's own alias (not a copy; NULL past the end or without one).
  Handle (*alias)(SInt16 index);
  // A new copy of entry i's folder reference in host order (caller disposes); NULL when none.
  Handle (*copyPath)(SInt16 index);
};

// Registers the keeper (null: none); carried records go to the new keeper.
void SetRecentRecordsKeeper(const RecentRecordsKeeper* keeper);
// For the preferences reader: the 'RCN2', 'RCNA' and 'RHFP' records of one
// file, as tagged records in file order (ownership passes; NULL: none read,
// which empties the list).
void AdoptRecentRecords(Handle tagged);
// For the preferences writer: appends the records to `image`.
[[nodiscard]] OSErr WriteRecentRecords(Handle image);
