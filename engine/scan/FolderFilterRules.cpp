// Name rules, folder lists, the fixed folder set and the folder decision.
#include "FolderFilterRules.h"

#include <cstring>
#include <string>

#include "DebugLog.h"
#include "FolderScanContext.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"

namespace {

// Answers the matching questions behind folder and file filtering: whether a name fits a rule,
// whether a folder is in a list, whether it belongs to the fixed set left out by name and place,
// and whether it is invisible. Lists arrive as handles to packed arrays, and a null or empty one
// matches nothing. Folder lists are tried by ID first and then by name, with CheckFolderPath
// climbing the real parents to compare them with a stored path. Apart from log output, the
// functions only read.
bool IncludeExcludeLogging() { return (gLoggingFlags.load() & kLogFolderIncludeExclude) != 0; }

void LogFolderLine(const char* tmpl, const HFSUniStr255* name, UInt32 dirID) {
  if (!IncludeExcludeLogging()) return;
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(0x200, tmpl, dirID);
}

// Counts whole entries only, since the division drops leftover bytes. A null handle or one whose
// block is gone counts as empty, so callers can stop before dereferencing it.
template <typename T>
SInt32 HandleEntryCount(Handle list) {
  if (list == nullptr || *list == nullptr) return 0;
  return SInt32(GetHandleSize(list) / Size(sizeof(T)));
}

}  // namespace

// Ignores the case of ASCII letters. The length test compares UTF-16 units with bytes, which only
// agree if `ascii` is pure ASCII.
Boolean NameIs(const HFSUniStr255* name, const char* ascii) {
  size_t n = std::strlen(ascii);
  if (name->length != n) return false;
  bool allAscii = true;
  for (size_t i = 0; i < n; ++i) {
    UniChar u = name->unicode[i];
    // A unit outside ASCII ends the quick loop and leaves the decision to EqualUniStr. Any
    // difference before that point has already returned false.
    if (u >= 0x80) {
      allAscii = false;
      break;
    }
    UniChar a = UniChar(UInt8(ascii[i]));
    if (u >= 'A' && u <= 'Z') u = UniChar(u + 32);
    if (a >= 'A' && a <= 'Z') a = UniChar(a + 32);
    if (u != a) return false;
  }
  if (allAscii) return true;
  HFSUniStr255 fixed;
  UTF8ToUniStr(ascii, &fixed);
  return EqualUniStr(name, &fixed, false);
}

Boolean NameIsExactly(const HFSUniStr255* name, const char* ascii) {
  size_t n = std::strlen(ascii);
  if (name->length != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (name->unicode[i] != UniChar(UInt8(ascii[i]))) return false;
  return true;
}

UInt16 CatalogFinderFlags(const FSCatalogInfo* info) {
  // FileInfo and FolderInfo both keep finderFlags at byte 8.
  UInt16 flags = 0;
  std::memcpy(&flags, info->finderInfo + 8, sizeof flags);
  return flags;
}

Boolean MatchNameFilter(const HFSUniStr255* name, const HFSUniStr255* pattern, SInt16 kind) {
  // An empty pattern would otherwise be the beginning and end of every name, and a blank rule
  // would match everything.
  if (pattern->length == 0) return false;
  switch (kind) {
    case kRuleBeginsWith: {
      if (name->length < pattern->length) return false;
      HFSUniStr255 head;
      CopyUniSubstring(&head, name, 1, pattern->length);
      return EqualUniStr(&head, pattern, false);
    }
    case kRuleContains:
      return UniStrContains(name, pattern);
    case kRuleEndsWith: {
      // Also protects the start position below: a name of 3 and a pattern of 5 would give -1,
      // which wraps in UInt16.
      if (name->length < pattern->length) return false;
      HFSUniStr255 tail;
      // Positions count from 1, so a name of 8 units and a pattern of 4 start at 5 and take units
      // 5 to 8.
      CopyUniSubstring(&tail, name, UInt16(name->length - pattern->length + 1), pattern->length);
      return EqualUniStr(&tail, pattern, false);
    }
    case kRuleEquals:
      return EqualUniStr(name, pattern, false);
    default:
      return false;
  }
}

Boolean MatchFolderNameList(const HFSUniStr255* name, Handle list, SInt16 defaultKind) {
  SInt32 n = HandleEntryCount<FilterRule>(list);
  if (n == 0) return false;
  const FilterRule* rules = reinterpret_cast<const FilterRule*>(*list);
  for (SInt32 i = 0; i < n; ++i) {
    // Only a Kind of 0 falls back to the default. Any other unknown kind goes through and matches
    // nothing in MatchNameFilter.
    SInt16 kind = rules[i].Kind == 0 ? defaultKind : SInt16(rules[i].Kind);
    if (MatchNameFilter(name, &rules[i].Pattern, kind)) return true;
  }
  return false;
}

Boolean MatchFileNameList(const HFSUniStr255* name, Handle list, SInt16 defaultKind) {
  SInt32 n = HandleEntryCount<FilterRule>(list);
  if (n == 0) return false;
  const FilterRule* rules = reinterpret_cast<const FilterRule*>(*list);
  for (SInt32 i = 0; i < n; ++i) {
    SInt32 k = rules[i].Kind;
    // Unlike in MatchFolderNameList, any kind outside the known range takes the default, not just
    // 0.
    SInt16 kind = (k < kRuleBeginsWith || k > kRuleEquals) ? defaultKind : SInt16(k);
    if (MatchNameFilter(name, &rules[i].Pattern, kind)) return true;
  }
  return false;
}

// The label number sits in bits 1 to 3 of the Finder flags and selects one bit of the mask. Flags
// of 0x000C give label 6, which matches a mask containing 0x40; an item without a label tests bit
// 0.
Boolean LabelInMask(UInt16 mask, UInt16 finderFlags) {
  return ((mask >> ((finderFlags >> 1) & 7)) & 1) != 0;
}

// Accepts `path` either as the full path or as a path below the root of the folder's own volume.
// For "/private/tmp", a folder at /Volumes/Disk/private/tmp matches as well. Any File Manager
// error, including a path too long for the buffer, counts as no match.
Boolean FolderPathIs(const FSRef* ref, const char* path) {
  UInt8 itemPath[512];
  if (ref == nullptr || FSRefMakePath(ref, itemPath, sizeof itemPath) != noErr) return false;
  const char* item = reinterpret_cast<const char*>(itemPath);
  if (std::strcmp(item, path) == 0) return true;
  // A full path that doesn't contain `path` can't end with it either, so the volume lookups are
  // spared.
  if (std::strstr(item, path) == nullptr) return false;
  FSCatalogInfo info;
  if (FSGetCatalogInfo(ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  FSRef root;
  if (FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root) != noErr)
    return false;
  UInt8 rootPath[512];
  if (FSRefMakePath(&root, rootPath, sizeof rootPath) != noErr) return false;
  std::string full(reinterpret_cast<const char*>(rootPath));
  // The startup volume's root is "/", and keeping that slash would produce a double one when
  // `path` is appended.
  if (!full.empty() && full.back() == '/') full.pop_back();
  full += path;
  return full == item;
}

Boolean IsFixedRootFolderName(const HFSUniStr255* name) {
  // "dev" is compared with exact case, so a folder named "Dev" at the root stays in the scan.
  return NameIs(name, "Volumes") || NameIsExactly(name, "dev") || NameIs(name, "Network") ||
         NameIs(name, "automount") || NameIs(name, ".Spotlight-V100") || NameIs(name, ".fseventsd") ||
         NameIs(name, "Backups.backupdb");
}

Boolean ExcludeFixedFolderSet(const FSRef* ref, const HFSUniStr255* name, UInt32 parentDirID) {
  // These names count only directly below a volume root; a folder called "Network" deeper down is
  // not affected. The names tested after this block are excluded at any depth.
  if (parentDirID == fsRtDirID) {
    if (IsFixedRootFolderName(name)) {
      LogFolderLine("FolderSearchRH:ExcludeFixedFolderSet: Folder '^v1' is not included because "
                    "it's /Volumes, /dev or /automount.",
                    name, 0);
      return true;
    }
  }
  if (NameIs(name, ".vol")) {
    LogFolderLine(
        "FolderSearchRH:ExcludeFixedFolderSet: Folder '^v1' is not included because its name is "
        "'.vol'.",
        name, 0);
    return true;
  }
  UInt32 dirID = 0;
  if (NameIs(name, "Network Trash Folder")) {
    LogFolderLine("FolderSearchRH:ExcludeFixedFolderSet: Folder '^v1' (dir ID = ^1) is not "
                  "included because its name is 'Network Trash Folder'.",
                  name, dirID);
    return true;
  }
  if (NameIs(name, ".FBCLockFolder")) {
    LogFolderLine("FolderSearchRH:ExcludeFixedFolderSet: Folder '^v1' (dir ID = ^1) is not "
                  "included because its name is 'FBCLockFolder'.",
                  name, dirID);
    return true;
  }
  // The name alone is too common to exclude, so the path decides. Testing the name first keeps the
  // costly path lookup away from all other folders.
  if (NameIs(name, "tmp")) {
    if (FolderPathIs(ref, "/private/var/tmp")) {
      LogFolderLine("FolderSearchRH:ExcludeFixedFolderSet: Folder '^v1' (dir ID = ^1) is not "
                    "included because its path starts with '/private/var/tmp'.",
                    name, dirID);
      return true;
    }
    if (FolderPathIs(ref, "/private/tmp")) {
      LogFolderLine("FolderSearchRH:ExcludeFixedFolderSet: Folder '^v1' (dir ID = ^1) is not "
                    "included because its path starts with '/private/tmp'.",
                    name, dirID);
      return true;
    }
  }
  return false;
}

Boolean IsFolderInvisible(const HFSUniStr255* name, const FSCatalogInfo* info) {
  if (name->length > 0 && name->unicode[0] == '.') return true;
  return (CatalogFinderFlags(info) & kIsInvisible) != 0;
}

namespace {

// One element of a FolderPathHandle: back offset, forward offset, name.
struct PathElement {
  SInt16 back;
  SInt16 forward;
  HFSUniStr255 name;
};

// Reads the element at `offset`, checking that it lies inside the handle.
bool ReadPathElement(Handle pathH, SInt32 offset, PathElement* element) {
  Size size = GetHandleSize(pathH);
  // Elements begin after a 16-byte header, and each has 6 fixed bytes: two offsets and the name
  // length. This ensures those can be read before the length is used.
  if (offset < 16 || offset + 6 > size) return false;
  const UInt8* p = reinterpret_cast<const UInt8*>(*pathH) + offset;
  UInt16 n;
  std::memcpy(&element->back, p, 2);
  std::memcpy(&element->forward, p + 2, 2);
  std::memcpy(&n, p + 4, 2);
  // The limit of 255 keeps the copy inside HFSUniStr255. A name of 5 units at offset 16 needs 16 +
  // 6 + 10 = 32 bytes in the handle.
  if (n > 255 || offset + 6 + 2 * SInt32(n) > size) return false;
  element->name.length = n;
  std::memcpy(element->name.unicode, p + 6, 2 * size_t(n));
  return true;
}

bool IsTop(UInt32 nodeID, FSVolumeRefNum volume, UInt32 topDirID, FSVolumeRefNum topVRefNum) {
  return nodeID == topDirID && volume == topVRefNum;
}

Boolean MatchFolderListCommon(const HFSUniStr255* name, const FSCatalogInfo* info, Handle list,
                              UInt32 topDirID, FSVolumeRefNum topVRefNum, bool parentOnly) {
  SInt32 n = HandleEntryCount<FolderSpec>(list);
  if (n == 0) return false;
  bool isTop = IsTop(info->nodeID, info->volume, topDirID, topVRefNum);
  // In a parent-only list the top folder matches as soon as the list has one entry, whatever that
  // entry names.
  if (parentOnly && isTop) return true;
  for (SInt32 i = 0; i < n; ++i) {
    const FolderSpec* spec = reinterpret_cast<const FolderSpec*>(*list) + i;
    // An ID match needs no name comparison, so a renamed folder is still found. Entries with an
    // empty name are left out of it.
    if (spec->Name.length > 0 && spec->DirID == info->nodeID && spec->VRefNum == info->volume)
      return true;
    // The top folder can match an ordinary list by ID only, not by its name.
    if (isTop && !parentOnly) continue;
    if (!EqualUniStr(&spec->Name, name, false)) continue;
    // An entry without an ID is a plain name rule and applies wherever the name occurs.
    if (spec->DirID == 0) return true;
    // Same name but another ID: the folder may have been replaced, so its position in the tree
    // decides.
    if (CheckFolderPath(spec->pathH, info->nodeID, info->volume, topDirID, topVRefNum,
                        spec->PathLevel))
      return true;
  }
  return false;
}

}  // namespace

// Climbs from the folder towards the root while following the stored elements, the first of which
// names the folder itself. Each level must have the stored name, until the chain ends or the
// scan's top is reached at the expected height.
Boolean CheckFolderPath(Handle pathH, UInt32 dirID, FSVolumeRefNum vRefNum, UInt32 topDirID,
                        FSVolumeRefNum topVRefNum, UInt16 levels) {
  if (pathH == nullptr) {
    LogMessage(0x100, "* FolderSearchRH:CheckFolderPath: INTERNAL ERROR - Invalid 'pathH' - "
                      "handle is NULL !");
    return false;
  }
  if (*pathH == nullptr) {
    LogMessage(0x100, "* FolderSearchRH:CheckFolderPath: INTERNAL ERROR - Invalid 'pathH' - ptr "
                      "(*pathH) is NULL !");
    return false;
  }
  Size size = GetHandleSize(pathH);
  // The smallest usable handle is the 16-byte header plus one element with an empty name, 22
  // bytes.
  if (size <= 21) {
    LogMessage(0x100, "* FolderSearchRH:CheckFolderPath: INTERNAL ERROR - Invalid 'pathH' handle "
                      "- size is ^1, should be >= ^2 bytes!",
               size, 22);
    return false;
  }
  FSRef ref;
  if (GetDirFSRef(vRefNum, SInt32(dirID), &ref) != noErr) return false;
  SInt32 count = 0;
  std::memcpy(&count, *pathH + 4, 4);
  SInt32 offset = 16;
  // Each element names one level; at most `count` of them, each checked.
  for (SInt32 matched = 0; matched < count && matched < 4096; ++matched) {
    FSCatalogInfo info;
    HFSUniStr255 levelName;
    FSRef parent;
    if (FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoParentDirID,
                         &info, &levelName, nullptr, &parent) != noErr)
      return false;
    // Checked before the names, so the top folder itself may be called something else. With
    // `levels` at 2, /T/a/b matches b, then a, and succeeds on reaching T with `matched` at 2.
    if (IsTop(info.nodeID, info.volume, topDirID, topVRefNum) && matched == SInt32(levels))
      return true;
    PathElement element;
    if (!ReadPathElement(pathH, offset, &element)) return false;
    if (!EqualUniStr(&levelName, &element.name, false)) return false;
    if (element.forward == 0) return true;  // every element matched
    if (element.forward <= offset) return false;  // a damaged chain never loops
    offset = element.forward;
    // Elements are left over but the volume root has no parent to compare them with.
    if (info.nodeID == fsRtDirID) return false;
    ref = parent;
  }
  return true;
}

Boolean MatchFolderList(const HFSUniStr255* name, const FSCatalogInfo* info, Handle list,
                        UInt32 topDirID, FSVolumeRefNum topVRefNum) {
  return MatchFolderListCommon(name, info, list, topDirID, topVRefNum, false);
}

Boolean MatchParentOnlyList(const HFSUniStr255* name, const FSCatalogInfo* info, Handle list,
                            UInt32 topDirID, FSVolumeRefNum topVRefNum) {
  return MatchFolderListCommon(name, info, list, topDirID, topVRefNum, true);
}
