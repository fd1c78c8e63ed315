// List operations on FolderSpec lists (folder lists and specific-files
// lists) and FilterRule lists. A list is a handle of entries back to back;
// a missing handle is an empty list. Every FolderSpec owns the stored
// reference in its pathH: copying a list copies them, removing an entry or
// disposing of a list disposes of them. Main thread only.
#pragma once

#include "FilterRecords.h"
#include "MacTypes.h"

// Entries in a list (0 for none).
[[nodiscard]] SInt32 FolderSpecCount(Handle list);
[[nodiscard]] SInt32 FilterRuleCount(Handle list);

// A new list with the same entries, each owning a duplicate of its pathH;
// none for none, and none when the memory can't be had (nothing leaks).
[[nodiscard]] Handle CopyFolderSpecList(Handle list);
// Disposes of every entry's pathH, then of the list; nothing for none.
void DisposeFolderSpecList(Handle list);
// Sets every entry's pathH to none without disposing of anything (a list
// just read from a file holds meaningless words there).
void ClearFolderSpecPathHandles(Handle list);
// Stores `path` as entry `index`'s pathH; disposes of it instead when the
// list is missing or the index is not within 0..count-1.
void SetFolderSpecPathHandle(Handle list, SInt32 index, Handle path);

// Index of the first entry whose VolumeID equals `volumeID` and whose stored
// reference equals `path` (EqualFolderPaths); -1 when none.
[[nodiscard]] SInt32 FindFolderSpecByPath(Handle list, UInt32 volumeID, Handle path);

// Removes entry `index` (disposing of its pathH) and shrinks the list;
// false when the index is outside the list.
Boolean RemoveFolderSpec(Handle list, SInt32 index);
// Appends a zeroed entry; its index, or -1 when the memory can't be had.
[[nodiscard]] SInt32 AppendFolderSpec(Handle* list);
// Drops the entries whose Name is empty (disposing of their pathH).
void RemoveUnnamedFolderSpecs(Handle list);

// Removes rule `index`, shifting the later ones down; false when outside.
Boolean RemoveFilterRule(Handle list, SInt32 index);
// Appends `rule`, making the list when there is none; false when the memory
// can't be had.
[[nodiscard]] Boolean AppendFilterRule(Handle* list, const FilterRule& rule);
// A duplicate of a rule list (a plain handle copy); none for none.
[[nodiscard]] Handle CopyFilterRuleList(Handle list);
