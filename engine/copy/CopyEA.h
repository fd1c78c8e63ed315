// Extended attributes copied path to path, and the packed attribute list
// that carries an item's attributes through the ring.
//
// Every call works on the item itself, never through a symbolic link (the
// metadata layer's no-follow calls). "com.apple.ResourceFork" is never
// listed, removed or written here: the resource fork travels as a fork.
// May be called from any thread; each call uses only the buffers it is given.
#pragma once

#include <cstddef>
#include <functional>

#include "Files.h"
#include "MacTypes.h"

// The attribute the fork copy carries instead.
inline constexpr const char kResourceForkXattrName[] = "com.apple.ResourceFork";
// Values up to this size are copied through one fixed buffer.
inline constexpr size_t kXAttrFixedBufferSize = 4096;

// Removes every attribute of `path` (results ignored; a failed listing logged).
void RemoveAllXAttrs(const char* path);
// Copies every attribute of `source` to `dest` (failures logged, the next
// attribute follows).
void CopyAllXAttrs(const char* source, const char* dest);
// CopyAllXAttrs to a destination whose path is made only when `source` has an
// attribute to copy: `dest` is called once, before the first, and gives the
// path (nullptr: there is none, and nothing is copied).
void CopyAllXAttrsTo(const char* source, const std::function<const char*()>& dest);
// Copies the attributes of one item to another: the destination's own are
// removed first unless `keepExisting`. `pathBuffer` (NULL: one of the call's
// own) receives the source's path.
void CopyFolderXAttrs(const FSRef* source, const FSRef* dest, char* pathBuffer, UInt32 bufferSize,
                      Boolean keepExisting);

// ---- PackedXAttrList (host order, in the ring only) ---------------------------
//   u32 count; count x { u32 name length incl. NUL; name; NUL; u32 value length; value }
// Bytes after the last counted entry are ignored.

// Packs the attributes of `path` into `out` (`capacity` bytes). Sets
// `*length` to the bytes used. Returns 0, or -1 when the list does not fit
// (nothing usable in `out`), or an errno of the listing.
[[nodiscard]] int PackXAttrList(const char* path, UInt8* out, size_t capacity, size_t* length);
// Sets each entry of a packed list on `path` (failures logged, the next entry
// follows). An entry that runs past `length` ends the walk; the number of
// entries set.
SInt32 WritePackedXAttrList(const char* path, const UInt8* list, size_t length);
