// Stored folder references (FolderPathHandle): the chain of names from an item
// up to its volume's root, which finds the item again after the volume was
// unmounted, renamed or remounted; and the colon-separated path texts
// (UniPathHandle) made from references and live FSRefs.
//
// FolderPathHandle layout, host order in memory (documents hold it
// big-endian; the document code swaps it), offsets from the block's start:
//   0 i32 total size, 4 i32 element count, 8 i32 leaf offset (16),
//   12 i32 root offset, 16.. the elements, leaf first, packed without gaps.
// Element: i16 back offset (toward the leaf; 0 in the leaf), i16 forward
// offset (toward the root; 0 in the root), u16 unit count n, 2n bytes of name.
//
// Every operation checks a reference before it reads it (ValidFolderPath):
// one whose sizes, counts or offsets disagree with its chain is refused.
// The operations hold no shared state; a reference must not change while
// another thread reads it.
#pragma once

#include "Files.h"
#include "MacTypes.h"

using FolderPathHandle = Handle;
using UniPathHandle = Handle;  // u16 count, then that many UTF-16 units

struct FolderArray;

inline constexpr SInt32 kFolderPathHeaderSize = 16;
// Offsets are 16-bit: no reference may grow past this size.
inline constexpr SInt32 kFolderPathMaxSize = 32767;

// True when the reference is whole: a block of at least its total size, a
// leaf at 16, count elements chained leaf to root by exact offsets, each
// name of at most 255 units inside the block, the root where the header says.
[[nodiscard]] Boolean ValidFolderPath(FolderPathHandle path);

// A new reference to the item (folder or file). On failure *out is NULL.
[[nodiscard]] OSErr MakeFolderPathFSRef(FolderPathHandle* out, const FSRef* ref);
// The same for the folder (vRefNum, dirID); *out untouched when its FSRef
// cannot be made.
[[nodiscard]] OSErr MakeFolderPath(FolderPathHandle* out, UInt32 dirID, FSVolumeRefNum vRefNum);

// Finds the item again: the volume by FindUniVolume, then each name from the
// root down. A missing level anywhere means "not found"; a damaged reference
// too. outRef may be NULL.
[[nodiscard]] Boolean FindUniDirectory(FolderPathHandle path, UInt32 volumeID, UInt32 createDate,
                                       UInt32* dirID, FSVolumeRefNum* vRefNum, FSRef* outRef);

// Moves *cursor (an offset into the block) to the element one level nearer
// the leaf; false, cursor unchanged, at the leaf or for a NULL cursor.
[[nodiscard]] Boolean NextFolderPathElement(FolderPathHandle path, SInt32* cursor);
// Same total size and the same words after the header (names exact).
[[nodiscard]] Boolean EqualFolderPaths(FolderPathHandle a, FolderPathHandle b);
// The volume (root element) and item (leaf element) names; empty for NULL.
void GetFolderPathNames(FolderPathHandle path, HFSUniStr255* volumeName, HFSUniStr255* itemName);

// "Volume:Folder:Sub:" (every name followed by ':'); empty for NULL or damaged.
[[nodiscard]] UniPathHandle MakeUniPathFromFolderPath(FolderPathHandle path);
// That text cut to 123 units + "..." + the last 129 when over 255 units.
void MakeShortUniPathFromFolderPath(FolderPathHandle path, HFSUniStr255* out);
// Any path text cut that way; empty for NULL or a damaged text.
void ShortUniPathName(UniPathHandle text, HFSUniStr255* out);
// "Volume:Folder:Item" of a live item.
[[nodiscard]] OSErr MakeUniPath(const FSRef* ref, UniPathHandle* out);
// The same into a buffer of `bufferWords` 16-bit words (count word included);
// memFullErr when it does not fit.
[[nodiscard]] OSErr MakeUniPathToBuffer(const FSRef* ref, UInt16* buffer, SInt32 bufferWords);
// The last component of a path text (one trailing ':' ignored).
[[nodiscard]] Boolean GetLeafNameFromUniPath(UniPathHandle path, HFSUniStr255* leaf);
// The full path of a folder record.
[[nodiscard]] OSErr MakeFolderRecordUniPath(UniPathHandle* out, FolderArray* folders, SInt32 index);
