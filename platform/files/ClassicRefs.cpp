// Classic names and FSSpecs over the FSRef layer.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CatalogFacts.h"
#include "ClassicNames.h"
#include "TextUtils.h"

namespace {

// Host bytes of a MacRoman name element ('/' in it is ':' on disk).
OSErr HostNameFromMacRoman(const unsigned char* bytes, size_t len, std::string* out) {
  HFSUniStr255 u;
  // The length comes from a Str255 length byte, so it is at most 255 and fits the 255 units of u.
  u.length = UInt16(len);
  for (size_t i = 0; i < len; ++i) u.unicode[i] = MacRomanToUnicode(bytes[i]);
  return HFSUniStr255ToHostName(u, out);
}

// The node ID of a mangled name "<prefix>#<hex>", or 0.
UInt32 MangledID(const std::string& name) {
  const size_t hash = name.rfind('#');
  if (hash == std::string::npos || hash + 1 >= name.size()) return 0;
  char* end = nullptr;
  const unsigned long id = std::strtoul(name.c_str() + hash + 1, &end, 16);
  // The digits must run to the end of the name and fit 32 bits: "Report#1A" gives 26, while
  // "Report#1A.txt" stops at the dot and gives 0. IDs below 2 name no item inside a folder, so 0
  // can mean "not mangled".
  return (*end == 0 && id >= fsRtDirID && id <= 0xFFFFFFFFul) ? UInt32(id) : 0;
}

// Scans the folder entry by entry, since the host file system can't look a child up by node ID.
// Entries that fail to resolve are passed over, and a full scan without a match leaves fnfErr.
OSErr FindByID(const ResolvedItem& parent, UInt32 id, ResolvedItem* out) {
  DIR* d = opendir(parent.path.c_str());
  if (!d) return LastErrno();
  OSErr err = fnfErr;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    if (IsHiddenEntry(parent.path, n, parent.nodeID == fsRtDirID)) continue;
    ResolvedItem candidate;
    if (ResolveChild(parent, n, &candidate) == noErr && candidate.nodeID == id) {
      *out = std::move(candidate);
      err = noErr;
      break;
    }
  }
  closedir(d);
  return err;
}

// The literal name goes first, so a file really called "a#1A" wins over the item whose ID is 0x1A.
// In the fallback the ID alone decides; the prefix isn't compared.
OSErr LookUpClassicChild(const ResolvedItem& parent, const std::string& name, ResolvedItem* out) {
  OSErr err = LookUpChild(parent, name, out);
  if (err == fnfErr)
    if (UInt32 id = MangledID(name)) err = FindByID(parent, id, out);
  return err;
}

}  // namespace

OSErr ResolveClassicFolder(FSVolumeRefNum vRefNum, SInt32 dirID, ResolvedItem* out) {
  if (vRefNum == 0) return nsvErr;  // never "the startup volume" by default
  auto vol = FindVolume(vRefNum);
  if (!vol) return nsvErr;
  std::string path;
  // IDs travel as signed in the classic calls; the cast restores those above 0x7FFFFFFF.
  const UInt32 id = dirID == 0 ? fsRtDirID : UInt32(dirID);
  if (OSErr err = DirPathForID(*vol, id, &path)) return err;
  if (OSErr err = ResolvePath(path, out)) return err == fnfErr ? OSErr(dirNFErr) : err;
  // The path is resolved afresh, so what is there now must still be a folder on the volume asked
  // for.
  if (!S_ISDIR(out->st.st_mode) || out->vol->vRefNum != vRefNum) return dirNFErr;
  return noErr;
}

// Walks a partial path down from the folder; a null or empty name yields the folder itself. fnfErr
// from the walk means only the last element is missing, and then parent and leaf are filled. For
// ":a:b", a missing b gives fnfErr with parent a and leaf "b", but a missing a gives dirNFErr.
OSErr ResolveClassicItem(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param name,
                         ResolvedItem* out, ResolvedItem* parent, std::string* leaf) {
  const size_t len = name ? name[0] : 0;
  const unsigned char* p = name ? name + 1 : nullptr;
  ResolvedItem current;
  if (dirID == SInt32(fsRtParID) && len > 0) {
    // Parent ID 1: the name is the volume's.
    if (OSErr err = ResolveClassicFolder(vRefNum, fsRtDirID, out)) return err;
    return noErr;
  }
  if (OSErr err = ResolveClassicFolder(vRefNum, dirID, &current)) return err;
  size_t i = (len > 0 && p[0] == ':') ? 1 : 0;
  if (len > 0 && p[0] != ':' && std::memchr(p, ':', len)) return bdNamErr;  // full paths unsupported
  while (i < len) {
    size_t j = i;
    while (j < len && p[j] != ':') ++j;
    std::string element;
    if (j == i) return bdNamErr;  // "::" (parent) is not supported
    if (OSErr err = HostNameFromMacRoman(p + i, j - i, &element)) return err;
    ResolvedItem next;
    OSErr err = LookUpClassicChild(current, element, &next);
    if (err == fnfErr && j >= len) {
      if (parent) *parent = current;
      if (leaf) *leaf = element;
      return fnfErr;
    }
    if (err == fnfErr) return dirNFErr;
    if (err) return err;
    current = std::move(next);
    i = j + 1;
  }
  *out = std::move(current);
  return noErr;
}

// Writes the MacRoman name, or a shortened one ending in "#" and the node ID in hex, which
// MangledID reads back. A name "ab", an unmappable character, then "c" with ID 0x2F becomes
// "ab#2F".
void ClassicNameForItem(const ResolvedItem& item, Str63 out) {
  HFSUniStr255 u;
  u.length = 0;
  bool mangle = HostNameToHFSUniStr255(item.name.data(), item.name.size(), &u) != noErr;
  std::string bytes;
  for (size_t i = 0; !mangle && i < u.length; ++i) {
    UInt8 b;
    if (!UnicodeToMacRoman(u.unicode[i], &b)) mangle = true;  // keep the prefix that maps
    else bytes.push_back(char(b));
  }
  if (mangle || bytes.size() > kClassicNameMax) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%X", item.nodeID);
    // The prefix gives way, never the suffix, because a cut ID would find another item or none.
    const size_t keep = kClassicNameMax - std::strlen(suffix);
    bytes = bytes.substr(0, std::min(keep, bytes.size())) + suffix;
  }
  out[0] = UInt8(bytes.size());
  std::memcpy(out + 1, bytes.data(), bytes.size());
}

OSErr MakeSpecForItem(const ResolvedItem& item, FSSpec* spec) {
  // Clears the bytes after the name too, so no stale memory stays in the record.
  std::memset(spec, 0, sizeof *spec);
  spec->vRefNum = item.vol->vRefNum;
  spec->parID = SInt32(item.parentID);
  ClassicNameForItem(item, spec->name);
  return noErr;
}

// Adds the zone offset in force now, not the one at the date itself. At one hour east of UTC, 1000
// becomes 4600. UTCFromLocalSeconds subtracts the same offset, so a round trip is exact while the
// offset stays put.
UInt32 LocalSecondsFromUTC(const UTCDateTime& d) {
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return UInt32(SInt64(d.lowSeconds) + tm.tm_gmtoff);
}

UTCDateTime UTCFromLocalSeconds(UInt32 secs) {
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  UTCDateTime d{};
  d.lowSeconds = UInt32(SInt64(secs) - tm.tm_gmtoff);
  return d;
}

OSErr FSMakeFSSpec(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec) {
  if (!spec) return paramErr;
  ResolvedItem item, parent;
  std::string leaf;
  OSErr err = ResolveClassicItem(vRefNum, dirID, fileName, &item, &parent, &leaf);
  if (err == fnfErr) {
    // The folder exists: the FSSpec names the item to be made there.
    std::memset(spec, 0, sizeof *spec);
    // The parent is the folder the walk reached, which for a partial path is deeper than dirID.
    spec->vRefNum = vRefNum;
    spec->parID = SInt32(parent.nodeID);
    const size_t len = fileName[0];
    const unsigned char* start = fileName + 1;
    // Only the text after the last colon is the item's name; the caller's MacRoman bytes are kept
    // as they came.
    const unsigned char* colon = static_cast<const unsigned char*>(memrchr(start, ':', len));
    const unsigned char* last = colon ? colon + 1 : start;
    const size_t n = std::min<size_t>(size_t(start + len - last), 63);
    spec->name[0] = UInt8(n);
    std::memcpy(spec->name + 1, last, n);
    return fnfErr;
  }
  if (err) return err;
  return MakeSpecForItem(item, spec);
}

OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef) {
  if (!source || !newRef) return paramErr;
  ResolvedItem item;
  // Nothing is to be created here, so a missing item is a plain error and newRef stays untouched.
  if (OSErr err = ResolveClassicItem(source->vRefNum, source->parID, source->name, &item, nullptr,
                                     nullptr))
    return err;
  MakeRefForItem(item, newRef);
  return noErr;
}

OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo) {
  FSRef ref;
  if (OSErr err = FSpMakeFSRef(spec, &ref)) return err;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags, &info, nullptr,
                                   nullptr, nullptr))
    return err;
  // A folder's finderInfo holds window bounds where a file has type and creator, so it must not be
  // handed out as an FInfo.
  if (info.nodeFlags & kFSNodeIsDirectoryMask) return fnfErr;
  std::memcpy(fndrInfo, info.finderInfo, sizeof *fndrInfo);
  return noErr;
}

OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo) {
  FSRef ref;
  if (OSErr err = FSpMakeFSRef(spec, &ref)) return err;
  FSCatalogInfo info{};
  std::memcpy(info.finderInfo, fndrInfo, sizeof *fndrInfo);
  // The bitmap names Finder information alone, so the zeroed dates and permissions in info are not
  // applied. Type 'slnk' with creator 'rhap' makes this call turn a regular file into a symbolic
  // link.
  return FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
}

OSErr FSpDelete(const FSSpec* spec) {
  FSRef ref;
  if (OSErr err = FSpMakeFSRef(spec, &ref)) return err;
  return FSDeleteObject(&ref);
}
