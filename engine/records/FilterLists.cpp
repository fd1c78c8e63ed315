// FolderSpec and FilterRule list operations.
#include "FilterLists.h"

#include <cstring>

#include "FolderPath.h"
#include "MacMemory.h"

namespace {

// The pointer holds only until the list's block moves, so call this again after any resize or
// allocation.
FolderSpec* Specs(Handle list) { return reinterpret_cast<FolderSpec*>(*list); }

// HandToHand overwrites the handle it is given with the new one, so a local variable protects the
// caller's. Null comes back both for a null input and for a failed copy.
Handle DuplicateHandle(Handle h) {
  if (h == nullptr) return nullptr;
  Handle copy = h;
  if (HandToHand(&copy) != noErr) return nullptr;
  return copy;
}

}  // namespace

SInt32 FolderSpecCount(Handle list) {
  if (list == nullptr || *list == nullptr) return 0;
  // Integer division ignores a trailing partial record.
  return SInt32(size_t(GetHandleSize(list)) / sizeof(FolderSpec));
}

SInt32 FilterRuleCount(Handle list) {
  if (list == nullptr || *list == nullptr) return 0;
  return SInt32(size_t(GetHandleSize(list)) / sizeof(FilterRule));
}

// The block copy first carries over the source's path handles. Each non-null one is then replaced
// by its own duplicate, so disposing one finished list leaves the other's paths intact.
Handle CopyFolderSpecList(Handle list) {
  if (list == nullptr) return nullptr;
  Handle copy = DuplicateHandle(list);
  if (copy == nullptr) return nullptr;
  SInt32 n = FolderSpecCount(copy);
  for (SInt32 i = 0; i < n; ++i) {
    Handle path = Specs(list)[i].pathH;
    Specs(copy)[i].pathH = nullptr;
    if (path == nullptr) continue;
    Handle dup = DuplicateHandle(path);
    if (dup == nullptr) {  // give back what was copied so far
      DisposeFolderSpecList(copy);
      return nullptr;
    }
    Specs(copy)[i].pathH = dup;
  }
  return copy;
}

void DisposeFolderSpecList(Handle list) {
  if (list == nullptr) return;
  SInt32 n = FolderSpecCount(list);
  for (SInt32 i = 0; i < n; ++i) {
    if (Specs(list)[i].pathH != nullptr) DisposeHandle(Specs(list)[i].pathH);
    Specs(list)[i].pathH = nullptr;
  }
  DisposeHandle(list);
}

// Forgets the paths without disposing them, for when something else owns them.
// DisposeFolderSpecList then frees only the list block.
void ClearFolderSpecPathHandles(Handle list) {
  SInt32 n = FolderSpecCount(list);
  for (SInt32 i = 0; i < n; ++i) Specs(list)[i].pathH = nullptr;
}

// Takes over `path` in either case: a bad index disposes it, so the caller must not use it
// afterwards.
void SetFolderSpecPathHandle(Handle list, SInt32 index, Handle path) {
  if (index < 0 || index >= FolderSpecCount(list)) {
    if (path != nullptr) DisposeHandle(path);
    return;
  }
  Specs(list)[index].pathH = path;
}

// Returns the first entry where both volume ID and path match, or -1. Entries without a path never
// match.
SInt32 FindFolderSpecByPath(Handle list, UInt32 volumeID, Handle path) {
  if (path == nullptr) return -1;
  SInt32 n = FolderSpecCount(list);
  for (SInt32 i = 0; i < n; ++i) {
    const FolderSpec& s = Specs(list)[i];
    if (s.VolumeID == volumeID && s.pathH != nullptr && EqualFolderPaths(s.pathH, path)) return i;
  }
  return -1;
}

Boolean RemoveFolderSpec(Handle list, SInt32 index) {
  SInt32 n = FolderSpecCount(list);
  if (index < 0 || index >= n) return false;
  if (Specs(list)[index].pathH != nullptr) DisposeHandle(Specs(list)[index].pathH);
  // With n = 4 and index = 1, the 2 entries after the gap move down one place. This must precede
  // the shrink, which cuts off the last slot.
  std::memmove(Specs(list) + index, Specs(list) + index + 1, size_t(n - index - 1) * sizeof(FolderSpec));
  SetHandleSize(list, Size(size_t(n - 1) * sizeof(FolderSpec)));
  return true;
}

SInt32 AppendFolderSpec(Handle* list) {
  if (list == nullptr) return -1;
  if (*list == nullptr) {
    *list = NewHandleClear(Size(sizeof(FolderSpec)));
    return *list == nullptr ? -1 : 0;
  }
  SInt32 n = FolderSpecCount(*list);
  SetHandleSize(*list, Size(size_t(n + 1) * sizeof(FolderSpec)));
  if (MemError() != noErr) return -1;
  // Growing leaves the new bytes undefined. Zeroing gives the entry a null pathH, which disposal
  // skips.
  std::memset(Specs(*list) + n, 0, sizeof(FolderSpec));
  return n;
}

void RemoveUnnamedFolderSpecs(Handle list) {
  // Runs backwards because a removal shifts later entries down: removing 2 moves entry 3, already
  // checked, into its place.
  for (SInt32 i = FolderSpecCount(list) - 1; i >= 0; --i)
    if (Specs(list)[i].Name.length == 0) (void)RemoveFolderSpec(list, i);
}

Boolean RemoveFilterRule(Handle list, SInt32 index) {
  SInt32 n = FilterRuleCount(list);
  if (index < 0 || index >= n) return false;
  auto* rules = reinterpret_cast<FilterRule*>(*list);
  std::memmove(rules + index, rules + index + 1, size_t(n - index - 1) * sizeof(FilterRule));
  SetHandleSize(list, Size(size_t(n - 1) * sizeof(FilterRule)));
  return true;
}

// The first rule creates the list and stores its handle through `list`; later rules extend that
// same handle.
Boolean AppendFilterRule(Handle* list, const FilterRule& rule) {
  if (list == nullptr) return false;
  if (*list == nullptr) return PtrToHand(&rule, list, long(sizeof rule)) == noErr;
  return PtrAndHand(&rule, *list, long(sizeof rule)) == noErr;
}

Handle CopyFilterRuleList(Handle list) { return DuplicateHandle(list); }
