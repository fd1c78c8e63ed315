// Finding, storing, freeing and ordering the listed documents.
#include "ListedDocs.h"

#include <cstring>

#include "HFSUniUtils.h"
#include "MacMemory.h"

namespace {

// Keeps the listed documents as an array that sits in the preferences handle right behind its
// header, with positions counted from 1. Storing searches for a match first, then reuses a slot or
// grows the handle, and sorts only after a new slot was filled; removing just clears the flags and
// leaves the slot for reuse. Growing can move the block, so entry pointers are fetched afresh
// through the handle and must not be kept across a call that may resize it.
ListedDocEntry* Entries() { return reinterpret_cast<ListedDocEntry*>(*PrefsArrayH + kPrefsHeaderSize); }

SInt16 Count() { return PrefsArrayH == nullptr ? 0 : GetPrefsRecord()->listedDocCount; }

}  // namespace

SInt16 FindListedDocument(const ListedDocEntry& entry, UInt32 mask) {
  for (SInt16 n = 1; n <= Count(); ++n) {
    const ListedDocEntry& e = Entries()[n - 1];
    if ((e.flags & mask) == 0) continue;
    if (e.volCreateDate == entry.volCreateDate && e.dirID == entry.dirID &&
        EqualUniStr(&e.name, &entry.name, false)) {
      return n;
    }
  }
  return 0;
}

SInt16 AddListedDocSlot(UInt32 mask) {
  if (PrefsArrayH == nullptr) return 0;
  SInt16 count = Count();
  for (SInt16 n = 1; n <= count; ++n) {
    ListedDocEntry& e = Entries()[n - 1];
    if ((e.flags & mask) == 0) {
      // The stored path of a freed entry is released only here or on replacement, so it has to go
      // before the memset wipes the handle.
      DisposeHandle(e.pathH);
      std::memset(&e, 0, sizeof e);
      return n;
    }
  }
  // 0x7FFF is the largest SInt16; one more entry would turn the count negative.
  if (count == 0x7FFF) return 0;
  Size newSize = Size(kPrefsHeaderSize + sizeof(ListedDocEntry) * size_t(count + 1));
  SetHandleSize(PrefsArrayH, newSize);
  if (MemError() != noErr) return 0;
  // SetHandleSize leaves added bytes undefined, and SetListedDocEntry would otherwise take garbage
  // in pathH for an old path to dispose.
  std::memset(&Entries()[count], 0, sizeof(ListedDocEntry));
  // Raised only after the growth succeeded, so a failure leaves the list as it was.
  GetPrefsRecord()->listedDocCount = SInt16(count + 1);
  return SInt16(count + 1);
}

void SetListedDocEntry(SInt16 n, const ListedDocEntry& entry, UInt32 flags) {
  ListedDocEntry* slot = GetListedDocEntry(n);
  if (slot == nullptr) return;
  // When both hold the same handle it must survive, because the slot keeps using it.
  if (slot->pathH != entry.pathH) DisposeHandle(slot->pathH);
  *slot = entry;
  slot->flags = flags;
}

void SortListedDocuments() {
  SInt16 count = Count();
  bool swapped = true;
  while (swapped) {
    swapped = false;
    // With flagged entries C, A, B the first pass gives A, C, B and then A, B, C; the second pass
    // swaps nothing and ends the loop. Equal names are not swapped, which also guarantees an end.
    for (SInt16 n = 1; n < count; ++n) {
      ListedDocEntry& a = Entries()[n - 1];
      ListedDocEntry& b = Entries()[n];
      if (b.flags != 0 && CompareUniStr(&a.name, &b.name) > 0) {
        std::swap(a, b);
        swapped = true;
      }
    }
  }
}

void StoreListedDocument(ListedDocEntry& entry, UInt32 flags) {
  if (PrefsArrayH == nullptr) {
    DisposeHandle(entry.pathH);
    entry.pathH = nullptr;
    return;
  }
  SInt16 n = FindListedDocument(entry, kListedAnyMask);
  if (n != 0) {
    SetListedDocEntry(n, entry, flags);
  } else if ((n = AddListedDocSlot(kListedAnyMask)) != 0) {
    SetListedDocEntry(n, entry, flags);
    // Sorting may move the new entry, so n no longer identifies it from here on.
    SortListedDocuments();
  } else {
    DisposeHandle(entry.pathH);  // no slot: the document is not listed, nothing else changes
    entry.pathH = nullptr;
    return;
  }
  gPrefsChanged = true;
}

void RemoveListedDocument(const ListedDocEntry& entry, UInt32 mask) {
  SInt16 n = FindListedDocument(entry, mask);
  if (n == 0) return;
  // The name and path stay in the slot; only the cleared flags hide it from searches.
  GetListedDocEntry(n)->flags = 0;
  gPrefsChanged = true;
}

void UpdateListedDocument(const DocWinInfo* doc, ListedDocEntry& entry) {
  bool listed = doc->openAtLaunch || doc->startOptionListed1 || doc->startOptionListed2;
  if (doc->dataForkRef != 0 && listed) {
    StoreListedDocument(entry, doc->openAtLaunch ? UInt32(kListedOpenAtLaunch) : 0u);
  } else {
    RemoveListedDocument(entry, kListedAnyMask);
    DisposeHandle(entry.pathH);
    entry.pathH = nullptr;
  }
  SavePrefs();
}
