// The documents the application opens by itself, kept in the preferences
// record as ListedDocEntry records (KPPrefsCore.h). An entry whose flags
// share no bit with a mask is a free slot for it; the list never shrinks.
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "KPPrefsCore.h"

// The first entry (from 1) whose flags share a bit with `mask` and whose name
// (HFS+ comparison), volume creation date and folder ID equal `entry`'s; 0
// when none. The volume ID is not compared.
SInt16 FindListedDocument(const ListedDocEntry& entry, UInt32 mask);

// The first entry whose flags share no bit with `mask`, else a new entry at
// the end; the slot is cleared. 0 when the record cannot grow.
SInt16 AddListedDocSlot(UInt32 mask);

// Replaces entry n by `entry` with `flags`; the old stored path is disposed
// and `entry.pathH` now belongs to the list.
void SetListedDocEntry(SInt16 n, const ListedDocEntry& entry, UInt32 flags);

// Orders the entries by name (HFS+ order), moving an entry only past a
// neighbour that has flags.
void SortListedDocuments();

// Lists the document described by `entry` (name and location filled by the
// caller) with `flags`: replaces its entry in place when listed, else takes a
// slot and sorts the list. Sets gPrefsChanged. The stored path belongs to the
// list afterwards (disposed when there is no record or no slot).
void StoreListedDocument(ListedDocEntry& entry, UInt32 flags);

// Frees the entry of the document described by `entry` when one matches `mask`.
// Sets gPrefsChanged when one was freed.
void RemoveListedDocument(const ListedDocEntry& entry, UInt32 mask);

// Keeps the document's entry in line with its start options: a saved
// document (dataForkRef not 0) with openAtLaunch, startOptionListed1 or
// startOptionListed2 is listed (flags 0x100 when openAtLaunch, else 0),
// otherwise its entry is freed; then the preferences are saved. `entry`
// describes the document's name and location.
void UpdateListedDocument(const DocWinInfo* doc, ListedDocEntry& entry);
