/*
 * Turns a file or folder into a portable reference made of names, finds the item again from such a
 * reference, and renders paths as colon-separated text. A reference is one handle: four 32-bit
 * fields (total size, element count, offset of the item, offset of the volume), then the elements
 * from the item up to its volume. An element holds the offset of the element before it, the offset
 * of the one after it, a name length and the name. Building climbs from the item to the root;
 * resolving and rendering start at the volume and follow the back offsets down. Readers run
 * ValidFolderPath before they use an offset.
 */
#include "FolderPath.h"

#include <cstring>
#include <vector>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FindVolumes.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"

namespace {

// The fields are in host byte order; memcpy lets them be read at any alignment.
SInt32 I32(const UInt8* p, SInt32 off) {
  SInt32 v;
  std::memcpy(&v, p + off, 4);
  return v;
}
SInt16 I16(const UInt8* p, SInt32 off) {
  SInt16 v;
  std::memcpy(&v, p + off, 2);
  return v;
}
UInt16 U16(const UInt8* p, SInt32 off) {
  UInt16 v;
  std::memcpy(&v, p + off, 2);
  return v;
}
void Put32(std::vector<UInt8>& b, size_t off, SInt32 v) { std::memcpy(&b[off], &v, 4); }
void Put16(std::vector<UInt8>& b, size_t off, UInt16 v) { std::memcpy(&b[off], &v, 2); }

const UInt8* Bytes(Handle h) { return reinterpret_cast<const UInt8*>(*h); }

// The name of the element at `off` of a valid reference.
void ElementName(FolderPathHandle path, SInt32 off, HFSUniStr255* name) {
  const UInt8* p = Bytes(path);
  name->length = U16(p, off + 4);
  std::memcpy(name->unicode, p + off + 6, 2 * size_t(name->length));
}

// A UniPathHandle holding `units`.
Handle NewUniPath(const std::vector<UniChar>& units) {
  Handle h = NewHandleClear(Size(2 * (units.size() + 1)));
  if (!h) return nullptr;
  UInt16 count = UInt16(units.size());
  std::memcpy(*h, &count, 2);
  if (!units.empty()) std::memcpy(*h + 2, units.data(), 2 * units.size());
  return h;
}

// The names from the item up to its volume root, item first.
OSErr NamesToRoot(const FSRef* ref, std::vector<HFSUniStr255>* names, const char* errorLine) {
  FSRef current = *ref;
  // Each name takes at least 6 bytes of a reference: no real chain is longer.
  for (int level = 0; level < kFolderPathMaxSize / 6; ++level) {
    FSCatalogInfo info{};
    HFSUniStr255 name{};
    FSRef parent;
    OSErr err = FSGetCatalogInfo(&current, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, &name,
                                 nullptr, &parent);
    if (err) {
      LogMessage(kLogClassError, errorLine, err);
      return err;
    }
    names->push_back(name);
    if (info.nodeID == fsRtDirID) return noErr;
    current = parent;
  }
  return paramErr;
}

void AppendUnits(std::vector<UniChar>* text, const HFSUniStr255& name) {
  text->insert(text->end(), name.unicode, name.unicode + name.length);
}

}  // namespace

// Proves that the elements lie back to back, fill the stated total exactly and are linked both
// ways, so that walks over a valid reference stay in bounds and come to an end.
Boolean ValidFolderPath(FolderPathHandle path) {
  if (!path || !*path) return false;
  Size size = GetHandleSize(path);
  if (size < kFolderPathHeaderSize + 6) return false;
  const UInt8* p = Bytes(path);
  SInt32 total = I32(p, 0), count = I32(p, 4), leaf = I32(p, 8), root = I32(p, 12);
  // The handle may be larger than the stated total; bytes past the total are ignored.
  if (total < kFolderPathHeaderSize + 6 || total > size || total > kFolderPathMaxSize) return false;
  if (count < 1 || leaf != kFolderPathHeaderSize) return false;
  SInt32 off = kFolderPathHeaderSize, previous = 0;
  for (SInt32 i = 0; i < count; ++i) {
    // The first element must have back offset 0. No element can start at 0, where the header is,
    // so 0 serves as the end mark for NextFolderPathElement.
    if (off + 6 > total || I16(p, off) != previous) return false;
    UInt16 n = U16(p, off + 4);
    SInt32 end = off + 6 + 2 * SInt32(n);
    if (n > 255 || end > total) return false;
    bool last = i == count - 1;
    // The last element must be the one the header names as the volume, have forward offset 0 and
    // end at the total. The others must point at the byte where they end.
    if (last ? (I16(p, off + 2) != 0 || off != root || end != total) : I16(p, off + 2) != end)
      return false;
    previous = off;
    off = end;
  }
  return true;
}

OSErr MakeFolderPathFSRef(FolderPathHandle* out, const FSRef* ref) {
  *out = nullptr;
  std::vector<HFSUniStr255> names;
  OSErr err = NamesToRoot(ref, &names,
                          "FolderPath:MakeFolderPathFSRef: ERROR ^1 from 'FSGetCatalogInfo' getting "
                          "the parent of a folder.");
  if (err) return err;
  std::vector<UInt8> block(kFolderPathHeaderSize);
  SInt32 previous = 0;
  for (const HFSUniStr255& name : names) {
    SInt32 at = SInt32(block.size());
    // Covers the length word and the units; the two link words add 4 more. The name "ab" gives b =
    // 6 and an element of 10 bytes, so the next one starts at at + 10.
    SInt32 b = 2 + 2 * SInt32(name.length);
    if (at + b + 4 > kFolderPathMaxSize) {
      // The 16-bit offsets cannot hold a longer reference.
      LogMessage(kLogClassError,
                 "FolderPath:MakeFolderPathFSRef: ERROR ^1 from 'SetHandleSize', new size = ^2, "
                 "string length = ^3.",
                 paramErr, at + b + 4, b);
      return paramErr;
    }
    block.resize(size_t(at + b + 4));
    Put16(block, size_t(at), UInt16(previous));
    // Written as if another element follows; for the volume, the last one, this is put back to 0
    // after the loop.
    Put16(block, size_t(at + 2), UInt16(at + b + 4));
    Put16(block, size_t(at + 4), name.length);
    std::memcpy(&block[size_t(at + 6)], name.unicode, 2 * size_t(name.length));
    previous = at;
  }
  // After the loop `previous` is the offset of the last element, the volume. It also goes into the
  // header as the starting point for walks.
  Put16(block, size_t(previous + 2), 0);
  Put32(block, 0, SInt32(block.size()));
  Put32(block, 4, SInt32(names.size()));
  Put32(block, 8, kFolderPathHeaderSize);
  Put32(block, 12, previous);
  Handle h = nullptr;
  // PtrToHand copies the block into a new handle, which the caller owns.
  err = PtrToHand(block.data(), &h, long(block.size()));
  if (err) return err;
  *out = h;
  return noErr;
}

OSErr MakeFolderPath(FolderPathHandle* out, UInt32 dirID, FSVolumeRefNum vRefNum) {
  FSRef ref;
  OSErr err = GetDirFSRef(vRefNum, SInt32(dirID), &ref);
  if (err) {
    LogMessage(kLogClassError,
               "FolderPath:MakeFolderPath: ERROR ^1 getting FSRef for folder w/ dirID = ^2, vRef = ^3",
               err, dirID, vRefNum);
    return err;
  }
  return MakeFolderPathFSRef(out, &ref);
}

// Moves the cursor one element down, from the volume toward the item. At the item it returns false
// and leaves the cursor where it is.
Boolean NextFolderPathElement(FolderPathHandle path, SInt32* cursor) {
  if (!cursor || !ValidFolderPath(path)) return false;
  const UInt8* p = Bytes(path);
  // This only keeps the reads inside the reference. The cursor must already be the start of an
  // element: the volume offset from the header or the result of an earlier call.
  if (*cursor < kFolderPathHeaderSize || *cursor + 6 > I32(p, 0)) return false;
  SInt16 back = I16(p, *cursor);
  if (back == 0) return false;
  *cursor = back;
  return true;
}

namespace {

bool Logging() { return (gLoggingFlags.load(std::memory_order_relaxed) & kLogFindingADisk) != 0; }

// Looks `name` up in the folder `current`; on success `current` becomes the
// item and dirID the folder's ID, or the parent's for a file.
bool FindElement(FSRef* current, const HFSUniStr255& name, UInt32* dirID, OSErr* error) {
  // The lookup goes into a separate FSRef, so `current` still names the folder when the element is
  // not found.
  FSRef child;
  *error = FSMakeFSRefUnicode(current, name.length, name.unicode, 0, &child);
  if (*error != noErr) {
    // A false return with noErr thus means the element is missing, and a false return with an
    // error means the lookup itself failed; FindUniDirectory logs only the second.
    if (*error == fnfErr) *error = noErr;  // simply not there
    return false;
  }
  FSCatalogInfo info{};
  *error = FSGetCatalogInfo(&child, kFSCatInfoNodeFlags | kFSCatInfoNodeID | kFSCatInfoParentDirID,
                            &info, nullptr, nullptr, nullptr);
  if (*error) return false;
  bool isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  *dirID = isFolder ? info.nodeID : info.parentDirID;
  *current = child;
  if (Logging()) {
    LogUniStrings(&name, nullptr, nullptr);
    LogMessage(kLogClassProgress,
               isFolder ? "FolderPath:FindUniDirectory: Found the path element '^v1', dir ID = ^1"
                        : "FolderPath:FindUniDirectory: Found the file '^v1', dir ID = ^1",
               *dirID);
  }
  return true;
}

}  // namespace

// Finds the volume first, then descends one name at a time. On false, outRef stays zeroed, but
// *dirID may hold the ID of the last level reached, so the IDs count only when the result is true.
// For a reference to a file, *dirID is the folder that contains it and outRef the file itself.
Boolean FindUniDirectory(FolderPathHandle path, UInt32 volumeID, UInt32 createDate, UInt32* dirID,
                         FSVolumeRefNum* vRefNum, FSRef* outRef) {
  if (outRef) std::memset(outRef, 0, sizeof *outRef);
  if (!ValidFolderPath(path)) return false;
  SInt32 cursor = I32(Bytes(path), 12);
  HFSUniStr255 volumeName;
  ElementName(path, cursor, &volumeName);
  if (Logging()) {
    LogUniStrings(&volumeName, nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "FolderPath:FindUniDirectory: Finding the volume '^v1', volumeID = ^u1, ^k2",
               volumeID, TickCount());
  }
  bool found = FindUniVolume(&volumeName, createDate, volumeID, vRefNum);
  FSRef current;
  if (found) {
    if (Logging())
      LogMessage(kLogClassProgress, "FolderPath:FindUniDirectory: Found volume, vRef = ^1.", *vRefNum);
    *dirID = fsRtDirID;
    // A reference that holds only the volume never enters the loop below, so the result is the
    // root folder.
    OSErr err = GetDirFSRef(*vRefNum, fsRtDirID, &current);
    if (err) {
      found = false;
      if (Logging())
        LogMessage(kLogClassProgress,
                   "FolderPath:FindUniDirectory: Error ^1 getting top-level FSRef for the volume.",
                   err);
    }
  }
  // Every level must be found: a reference whose middle folder is gone names
  // no folder, and passing over the gap could name a different one.
  while (found && NextFolderPathElement(path, &cursor)) {
    HFSUniStr255 name;
    ElementName(path, cursor, &name);
    if (Logging()) {
      LogUniStrings(&name, nullptr, nullptr);
      LogMessage(kLogClassProgress,
                 "FolderPath:FindUniDirectory: Searching for the path element '^v1'...");
    }
    OSErr err = noErr;
    found = FindElement(&current, name, dirID, &err);
    if (err) {
      LogUniStrings(&name, nullptr, nullptr);
      LogMessage(kLogClassProgress,
                 "FolderPath:FindUniDirectory: Unexpected ERROR ^1 encountered while looking for "
                 "path element '^v1'.",
                 err);
    }
  }
  if (found) {
    if (Logging())
      LogMessage(kLogClassProgress, "FolderPath:FindUniDirectory: Dir found - vRef = ^2, dir ID = ^1",
                 *dirID, *vRefNum);
    if (outRef) *outRef = current;
  } else if (Logging()) {
    LogMessage(kLogClassProgress, "FolderPath:FindUniDirectory: *** Dir not found.");
  }
  return found;
}

// Elements are compared as raw bytes, so names that differ only in case or in Unicode composition
// are unequal. The header's count and volume offset need no comparison: in a valid reference they
// follow from the elements.
Boolean EqualFolderPaths(FolderPathHandle a, FolderPathHandle b) {
  if (!ValidFolderPath(a) || !ValidFolderPath(b)) return false;
  SInt32 total = I32(Bytes(a), 0);
  if (total != I32(Bytes(b), 0)) return false;
  return std::memcmp(Bytes(a) + kFolderPathHeaderSize, Bytes(b) + kFolderPathHeaderSize,
                     size_t(total - kFolderPathHeaderSize) & ~size_t(1)) == 0;
}

// Either output may be null, and an invalid reference gives empty names. When the reference is to
// a volume itself, both names are the same element.
void GetFolderPathNames(FolderPathHandle path, HFSUniStr255* volumeName, HFSUniStr255* itemName) {
  if (volumeName) volumeName->length = 0;
  if (itemName) itemName->length = 0;
  if (!ValidFolderPath(path)) return;
  if (volumeName) ElementName(path, I32(Bytes(path), 12), volumeName);
  if (itemName) ElementName(path, kFolderPathHeaderSize, itemName);
}

// Puts a colon after each name, the last included: "HD" and "Docs" give "HD:Docs:". Text past
// 2,047 units is cut off without a mark. An invalid reference gives a handle with a count of 0, so
// null means only that the allocation failed. The caller disposes of the handle.
UniPathHandle MakeUniPathFromFolderPath(FolderPathHandle path) {
  constexpr size_t kMaxUnits = 2047;
  std::vector<UniChar> text;
  if (ValidFolderPath(path)) {
    SInt32 cursor = I32(Bytes(path), 12);
    do {
      HFSUniStr255 name;
      ElementName(path, cursor, &name);
      for (UInt16 i = 0; i < name.length && text.size() < kMaxUnits; ++i) text.push_back(name.unicode[i]);
      if (text.size() < kMaxUnits) text.push_back(':');
    } while (NextFolderPathElement(path, &cursor));
  }
  return NewUniPath(text);
}

void ShortUniPathName(UniPathHandle text, HFSUniStr255* out) {
  out->length = 0;
  if (!text || GetHandleSize(text) < 2) return;
  UInt16 count = U16(Bytes(text), 0);
  // A count that claims more units than the handle holds gives an empty name instead of a read
  // past the end.
  if (2 + 2 * Size(count) > GetHandleSize(text)) return;
  const UInt8* units = Bytes(text) + 2;
  if (count <= 255) {
    out->length = count;
    std::memcpy(out->unicode, units, 2 * size_t(count));
  } else {
    // Keeps the first 123 and the last 129 units around three dots: 123 + 3 + 129 = 255. With 300
    // units, units 0 to 122 and 171 to 299 remain.
    std::memcpy(out->unicode, units, 2 * 123);
    out->unicode[123] = out->unicode[124] = out->unicode[125] = '.';
    std::memcpy(out->unicode + 126, units + 2 * (count - 129), 2 * 129);
    out->length = 255;
  }
}

void MakeShortUniPathFromFolderPath(FolderPathHandle path, HFSUniStr255* out) {
  UniPathHandle text = MakeUniPathFromFolderPath(path);
  // A null text is fine here: ShortUniPathName then leaves the name empty.
  ShortUniPathName(text, out);
  if (text) DisposeHandle(text);
}

namespace {

// "Volume:...:Item" from the names, item first.
std::vector<UniChar> JoinNames(const std::vector<HFSUniStr255>& names) {
  std::vector<UniChar> text;
  // The test compares before it decrements, so the unsigned index runs from the last name (the
  // volume) down to 0 without wrapping below zero. No colon follows the item, unlike in
  // MakeUniPathFromFolderPath.
  for (size_t i = names.size(); i-- > 0;) {
    AppendUnits(&text, names[i]);
    if (i > 0) text.push_back(':');
  }
  return text;
}

}  // namespace

OSErr MakeUniPath(const FSRef* ref, UniPathHandle* out) {
  *out = nullptr;
  std::vector<HFSUniStr255> names;
  OSErr err = NamesToRoot(ref, &names,
                          "FolderPath:MakeUniPath: ERROR ^1 from 'FSGetCatalogInfo' getting the "
                          "parent of a folder.");
  if (err) return err;
  std::vector<UniChar> text = JoinNames(names);
  // The count in front of the text has 16 bits, so longer text could not be described.
  if (text.size() > 0xFFFF) return memFullErr;
  *out = NewUniPath(text);
  return *out ? noErr : memFullErr;
}

// The buffer receives a count word followed by the units, as in a UniPathHandle. On memFullErr
// from the space check it holds the lower part of the path, from the item up to the last whole
// name that fitted; after a catalog error the count is 0.
OSErr MakeUniPathToBuffer(const FSRef* ref, UInt16* buffer, SInt32 bufferWords) {
  if (bufferWords < 1) return memFullErr;
  buffer[0] = 0;
  std::vector<HFSUniStr255> names;
  OSErr err = NamesToRoot(ref, &names,
                          "FolderPath:MakeUniPathToBuffer: ERROR ^1 from 'FSGetCatalogInfo' getting "
                          "the parent of a folder.");
  if (err) return err;
  // Built from the item upward; what fits stays in the buffer.
  std::vector<UniChar> text;
  for (const HFSUniStr255& name : names) {
    // The 4 extra bytes are the count word and one colon, which is reckoned even for the first
    // name. With 8 words (16 bytes), "ab" needs 8, then "Disk" needs 2 * (2 + 4) + 4 = 16 and just
    // fits as "Disk:ab".
    SInt64 needed = 2 * (SInt64(text.size()) + name.length) + 4;
    if (needed > SInt64(bufferWords) * 2) {
      LogMessage(kLogClassError,
                 "FolderPath:MakeUniPathToBuffer: NOT ENOUGH SPACE - buffer size = ^2 bytes, "
                 "addt'l string length = ^3 bytes.",
                 0, bufferWords * 2, 2 * name.length);
      err = memFullErr;
      break;
    }
    std::vector<UniChar> joined(name.unicode, name.unicode + name.length);
    if (!text.empty()) joined.push_back(':');
    joined.insert(joined.end(), text.begin(), text.end());
    text.swap(joined);
  }
  buffer[0] = UInt16(text.size());
  if (!text.empty()) std::memcpy(buffer + 1, text.data(), 2 * text.size());
  return err;
}

// Returns the text after the last colon, ignoring one colon at the very end. "HD:Docs" and
// "HD:Docs:" both give "Docs".
Boolean GetLeafNameFromUniPath(UniPathHandle path, HFSUniStr255* leaf) {
  leaf->length = 0;
  if (!path || !*path || GetHandleSize(path) < 2) return false;
  UInt16 count = U16(Bytes(path), 0);
  if (2 + 2 * Size(count) > GetHandleSize(path)) return false;
  std::vector<UniChar> units(count);
  if (count) std::memcpy(units.data(), Bytes(path) + 2, 2 * size_t(count));
  size_t end = units.size();
  if (end > 0 && units[end - 1] == ':') --end;
  size_t colon = end;
  while (colon > 0 && units[colon - 1] != ':') --colon;
  // Without a colon before the last name the text is a volume alone, such as "HD" or "HD:", and
  // has no leaf.
  if (colon == 0) return false;
  // A longer leaf is cut to the 255 units the name can hold, and the result is still true.
  size_t n = end - colon > 255 ? 255 : end - colon;
  leaf->length = UInt16(n);
  std::memcpy(leaf->unicode, units.data() + colon, 2 * n);
  return true;
}
