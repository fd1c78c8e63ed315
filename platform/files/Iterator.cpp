// Catalog iteration: a folder's names read once at open, sorted in HFS+ order,
// then described batch by batch. Per-entry memory is a fixed record plus the
// name's bytes and units in shared pools; no per-entry heap strings.
//
// One iterator is used by one thread at a time. The system calls of a large
// batch's read-ahead run partly on the read-ahead helper thread (ReadAhead.h),
// which only reads the iterator's entries and writes the read-ahead records.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "CatalogFacts.h"
#include "FilesInternal.h"
#include "MachineRoot.h"
#include "Metadata.h"
#include "ReadAhead.h"
#include "TextUtils.h"
#include "UnicodeUtilities.h"

namespace {

// One visible entry; offsets index the iterator's pools.
struct IterEntry {
  UInt32 nameOff;   // bytes in namePool
  UInt32 unitOff;   // units in unitPool (HFS form: '/' for ':')
  UInt32 foldOff;   // bytes in foldKeys (HFS+ folded units, ignorables dropped)
  UInt16 nameLen;   // byte count
  UInt16 unitLen;   // unit count
  UInt16 foldLen;   // folded unit count
  bool hasSidecar;  // a "._name" sidecar is in the same folder
};

bool IsDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// What the system calls said of one entry, read ahead for a batch.
struct Prefetched {
  struct statx x;        // statx of the entry (not following a link)
  int statErr = 0;       // its errno, 0 on success
  ItemXattrFacts facts;  // its attributes, when asked for
};

}  // namespace

struct OpaqueFSIterator {
  ResolvedItem folder;              // the folder being listed
  int dirFd = -1;                   // open folder
  bool listsVolumes = false;        // the folder is <root>/Volumes: entries are volume roots
  std::string namePool;             // every name's bytes
  std::u16string unitPool;          // every name's HFS units
  std::string foldKeys;             // every name's folded units, big-endian byte pairs
  std::vector<IterEntry> entries;   // visible entries in HFS+ order
  size_t next = 0;                  // index of the next entry to return
  ResolvedItem scratch;             // reused per entry (its strings keep their capacity)
  std::vector<Prefetched> ahead;    // facts read ahead for entries [aheadBase, aheadBase + size)
  size_t aheadBase = 0;             // index of ahead[0]
  bool aheadHasXattrs = false;      // `ahead` holds the attribute facts too
  std::vector<UInt8> batchBare;     // per item of the last batch: 1 when it had no user
                                    // attribute but the layer's own and no sidecar
                                    // (FSIteratorItemHasNoAttributes)
  ~OpaqueFSIterator() {
    if (dirFd >= 0) close(dirFd);
  }
};

namespace {

// Adds one item's entry to the pools.
void AddVisibleName(OpaqueFSIterator* it, const char* n, size_t len) {
  IterEntry en{};
  en.nameOff = UInt32(it->namePool.size());
  en.nameLen = UInt16(len);
  it->namePool.append(n, len + 1);  // with its NUL, for the *at calls
  en.unitOff = UInt32(it->unitPool.size());
  UTF8ToUTF16Escaped(n, len, &it->unitPool);
  en.unitLen = UInt16(it->unitPool.size() - en.unitOff);
  en.foldOff = UInt32(it->foldKeys.size());
  char16_t* units = it->unitPool.data() + en.unitOff;
  for (size_t i = 0; i < en.unitLen; ++i) {
    if (units[i] == u':') units[i] = u'/';
    const UniChar f = HFSFoldUnit(UniChar(units[i]));
    if (f != 0) {
      it->foldKeys.push_back(char(f >> 8));  // big-endian: memcmp orders as the units do
      it->foldKeys.push_back(char(f & 0xFF));
    }
  }
  en.foldLen = UInt16((it->foldKeys.size() - en.foldOff) / 2);
  it->entries.push_back(en);
}

// Adds one directory entry (not "." or "..") to the pools, or to
// `sidecarNames` when it has a sidecar's name.
void AddName(OpaqueFSIterator* it, const char* n, size_t len, bool atRoot,
             std::vector<std::string>* sidecarNames) {
  if (len > 2 && n[0] == '.' && n[1] == '_') {
    sidecarNames->emplace_back(n, len);  // ours or someone's file: decided once all names are in
    return;
  }
  if (IsHiddenName(std::string_view(n, len), atRoot)) return;
  AddVisibleName(it, n, len);
}

// Reads the folder's names with getdents64 straight from the open folder
// (no second descriptor, no DIR stream).
OSErr ReadNames(OpaqueFSIterator* it) {
  const bool atRoot = it->folder.nodeID == fsRtDirID;
  std::vector<std::string> sidecarNames;  // the "._x" names
  alignas(8) char buf[32768];
  for (;;) {
    const ssize_t got = getdents64(it->dirFd, buf, sizeof buf);
    if (got < 0) return LastErrno();
    if (got == 0) break;
    for (ssize_t off = 0; off < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + off);
      off += e->d_reclen;
      const char* n = e->d_name;
      if (IsDotOrDotDot(n)) continue;
      AddName(it, n, std::strlen(n), atRoot, &sidecarNames);
    }
  }
  if (!sidecarNames.empty()) {
    // A "._x" name is the sidecar of "x" only when it is one of ours and "x"
    // is there; any other is an item like every other.
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < it->entries.size(); ++i)
      byName.emplace(it->namePool.substr(it->entries[i].nameOff, it->entries[i].nameLen), i);
    std::vector<size_t> withSidecar;
    for (const std::string& name : sidecarNames) {
      auto base = byName.find(name.substr(2));
      if (base != byName.end() && MetaIsOwnSidecarAt(it->dirFd, name.c_str())) {
        withSidecar.push_back(base->second);
      } else {
        AddVisibleName(it, name.c_str(), name.size());
      }
    }
    for (size_t i : withSidecar) it->entries[i].hasSidecar = true;
  }
  return noErr;
}

void SortEntries(OpaqueFSIterator* it) {
  const char* keys = it->foldKeys.data();
  const char16_t* units = it->unitPool.data();
  std::sort(it->entries.begin(), it->entries.end(), [&](const IterEntry& a, const IterEntry& b) {
    const size_t common = std::min(a.foldLen, b.foldLen) * size_t(2);
    const int c = std::memcmp(keys + a.foldOff, keys + b.foldOff, common);
    if (c != 0) return c < 0;
    if (a.foldLen != b.foldLen) return a.foldLen < b.foldLen;
    // Names HFS+ holds equal (possible on Linux): a fixed order by units.
    return std::u16string_view(units + a.unitOff, a.unitLen) <
           std::u16string_view(units + b.unitOff, b.unitLen);
  });
}

// Describes one entry into it->scratch; fnfErr when it vanished.
OSErr DescribeEntry(OpaqueFSIterator* it, const IterEntry& en, const Prefetched* pre,
                    ItemStatxFacts* sx) {
  ResolvedItem& item = it->scratch;
  const std::string_view name(it->namePool.data() + en.nameOff, en.nameLen);
  item.path.assign(it->folder.path);
  if (item.path != "/") item.path += '/';
  item.path.append(name);
  if (it->listsVolumes) return ResolvePath(item.path, &item);
  struct statx x;
  if (pre) {
    if (pre->statErr) return MacErrorFromErrno(pre->statErr);
    x = pre->x;
    StatFromStatx(x, &item.st);
    item.birthNs = (x.stx_mask & STATX_BTIME)
                       ? UInt64(x.stx_btime.tv_sec) * 1000000000u + x.stx_btime.tv_nsec
                       : 0;
  } else if (!StatItemAt(it->dirFd, item.path.c_str() + item.path.size() - name.size(), &item.st,
                         &item.birthNs, &x)) {
    return LastErrno();
  }
  if (S_ISDIR(item.st.st_mode) && item.st.st_dev != it->folder.st.st_dev)
    return ResolvePath(item.path, &item);  // a mount point: the root of another file system
  sx->immutable = (x.stx_attributes_mask & STATX_ATTR_IMMUTABLE) &&
                  (x.stx_attributes & STATX_ATTR_IMMUTABLE);
  sx->haveBirth = x.stx_mask & STATX_BTIME;
  sx->birth.tv_sec = x.stx_btime.tv_sec;
  sx->birth.tv_nsec = x.stx_btime.tv_nsec;
  item.statxKnown = true;
  item.immutable = sx->immutable;
  item.vol = it->folder.vol;
  item.nodeID = NodeIDFor(*item.vol, item.st.st_dev, item.st.st_ino);
  item.parentID = it->folder.nodeID;
  item.name.assign(name);
  return noErr;
}

// What one read-ahead job works on.
struct PrefetchWork {
  OpaqueFSIterator* it;  // the iterator (its entries and pools are only read)
  size_t base;           // index of the job's first entry
  bool wantXattrs;       // list the attributes too
};

// Reads ahead the statx and attribute facts of the job's items [from, to)
// into it->ahead. Runs on the caller's thread and the read-ahead helper at
// once, on ranges that never overlap.
void PrefetchItems(void* context, size_t from, size_t to) {
  const PrefetchWork& work = *static_cast<const PrefetchWork*>(context);
  OpaqueFSIterator* it = work.it;
  std::string path;  // only for the fallback without listxattrat
  for (size_t i = work.base + from; i < work.base + to; ++i) {
    const IterEntry& en = it->entries[i];
    Prefetched& p = it->ahead[i - it->aheadBase];
    const char* name = it->namePool.data() + en.nameOff;
    p.statErr = statx(it->dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &p.x) == 0
                    ? 0
                    : errno;
    if (p.statErr || !work.wantXattrs) continue;
    path.assign(it->folder.path).append("/").append(name, en.nameLen);
    GatherXattrFactsAt(it->dirFd, name, path, true, en.hasSidecar, &p.facts);
  }
}

// Reads ahead the facts of entries [from, to), sharing a large range with the
// read-ahead helper.
void PrefetchRange(OpaqueFSIterator* it, size_t from, size_t to, bool wantXattrs) {
  PrefetchWork work{it, from, wantXattrs};
  RunReadAhead(ReadAheadJob{PrefetchItems, &work, to - from});
}

// Reads ahead the next `count` entries, so that a batch's system calls run
// back to back; with `shared`, a large batch partly on the read-ahead helpers.
void Prefetch(OpaqueFSIterator* it, size_t count, bool wantXattrs, bool shared = true) {
  const size_t from = it->next, to = std::min(it->entries.size(), from + count);
  it->aheadBase = from;
  it->aheadHasXattrs = wantXattrs;
  it->ahead.assign(to - from, Prefetched{});
  if (shared) {
    PrefetchRange(it, from, to, wantXattrs);
  } else {
    PrefetchWork work{it, from, wantXattrs};
    PrefetchItems(&work, 0, to - from);
  }
}

// The facts read ahead for the next entry: null when there are none, or when
// the attribute facts are wanted and were not read.
const Prefetched* Ahead(const OpaqueFSIterator* it, bool wantXattrs) {
  if (it->next < it->aheadBase || it->next >= it->aheadBase + it->ahead.size()) return nullptr;
  if (wantXattrs && !it->aheadHasXattrs) return nullptr;
  return &it->ahead[it->next - it->aheadBase];
}

bool FolderIsGone(const OpaqueFSIterator* it) {
  struct stat st;
  return fstat(it->dirFd, &st) != 0 || st.st_nlink == 0;
}

constexpr FSCatalogInfoBitmap kNeedsXattrFacts =
    kFSCatInfoNodeFlags | kFSCatInfoCreateDate | kFSCatInfoBackupDate | kFSCatInfoFinderInfo |
    kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes;

}  // namespace

OSErr FSOpenIterator(const FSRef* container, FSIteratorFlags iteratorFlags, FSIterator* iterator) {
  if (!iterator) return paramErr;
  *iterator = nullptr;
  if (iteratorFlags != kFSIterateFlat) return errFSIteratorNotSupported;
  auto it = std::make_unique<OpaqueFSIterator>();
  if (OSErr err = ResolveRef(container, &it->folder)) return err;
  if (!S_ISDIR(it->folder.st.st_mode)) return errFSNotAFolder;
  it->dirFd = open(it->folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (it->dirFd < 0) {
    // The folder walk tells permission failures by the errno itself.
    if (errno == EACCES || errno == EPERM) return OSErr(errno);
    return LastErrno();
  }
  it->listsVolumes = it->folder.vol->isStartup && it->folder.path == MachinePath("/Volumes");
  RefreshCatalogStore(*it->folder.vol);
  if (OSErr err = ReadNames(it.get())) return err;
  SortEntries(it.get());
  *iterator = it.release();
  return noErr;
}

OSErr FSReadIteratorAhead(FSIterator iterator, ItemCount maximumObjects,
                          FSCatalogInfoBitmap whichInfo) {
  if (!iterator) return paramErr;
  if (maximumObjects == 0) return errFSBadItemCount;
  OpaqueFSIterator* it = iterator;
  // Volume roots are described afresh by every batch: nothing to read ahead.
  if (it->listsVolumes || it->next >= it->entries.size()) return noErr;
  const bool wantXattrs = (whichInfo & kNeedsXattrFacts) != 0;
  // The caller is off the path of the thread that waits for the batch: its
  // system calls stay on it rather than keep the helpers busy.
  if (!Ahead(it, wantXattrs)) Prefetch(it, maximumObjects, wantXattrs, false);
  return noErr;
}

Boolean FSIteratorItemHasNoAttributes(FSIterator iterator, ItemCount index) {
  if (!iterator || index >= iterator->batchBare.size()) return false;
  return iterator->batchBare[index] != 0;
}

OSErr FSCloseIterator(FSIterator iterator) {
  if (!iterator) return errFSBadIteratorFlags;
  delete iterator;
  return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount* actualObjects,
                           Boolean* containerChanged, FSCatalogInfoBitmap whichInfo,
                           FSCatalogInfo* catalogInfos, FSRef* refs, FSSpec* specs,
                           HFSUniStr255* names) {
  if (actualObjects) *actualObjects = 0;
  if (containerChanged) *containerChanged = 0;
  if (!iterator || !actualObjects) return paramErr;
  if (maximumObjects == 0) return errFSBadItemCount;
  if (whichInfo != kFSCatInfoNone && !catalogInfos) return paramErr;
  OpaqueFSIterator* it = iterator;
  // A folder removed since the open has lost its entries too (only an empty
  // folder can be removed): the batch comes back empty and the check below
  // answers fnfErr, with no look at the folder before every batch.
  ItemCount count = 0;
  const bool wantXattrs = catalogInfos && (whichInfo & kNeedsXattrFacts);
  it->batchBare.clear();
  while (count < maximumObjects && it->next < it->entries.size()) {
    const IterEntry& en = it->entries[it->next];
    FSCatalogInfo* info = catalogInfos ? &catalogInfos[count] : nullptr;
    if (!it->listsVolumes && !Ahead(it, wantXattrs))
      Prefetch(it, maximumObjects - count, wantXattrs);
    const Prefetched* pre = it->listsVolumes ? nullptr : Ahead(it, wantXattrs);
    ItemStatxFacts sx;
    OSErr err = DescribeEntry(it, en, pre, &sx);
    if (err == fnfErr) {  // removed since the open: not an item any more
      ++it->next;
      continue;
    }
    if (err != noErr) return err;
    // Facts read ahead describe this entry only when it is on the folder's own
    // file system (DescribeEntry resolved a mount point afresh).
    const bool ownFacts = pre && wantXattrs && it->scratch.st.st_dev == it->folder.st.st_dev;
    it->batchBare.push_back(ownFacts && pre->facts.listed && !pre->facts.hasListedXattr &&
                            !pre->facts.hasSidecar);
    if (info && whichInfo != kFSCatInfoNone) {
      ItemXattrFacts facts;
      if (pre && !S_ISDIR(it->scratch.st.st_mode)) {
        facts = pre->facts;
      } else if (pre && it->scratch.st.st_dev == it->folder.st.st_dev) {
        facts = pre->facts;
      } else if (whichInfo & kNeedsXattrFacts) {
        GatherXattrFacts(it->scratch.path, false, false, &facts);  // a volume root
      }
      if (it->listsVolumes) sx = StatxFactsForPath(it->scratch.path, whichInfo & kFSCatInfoCreateDate);
      if ((err = FillCatalogInfoWithFacts(it->scratch, sx, facts, whichInfo, info))) return err;
    }
    if (refs) MakeRefForItem(it->scratch, &refs[count]);
    if (specs)
      if ((err = MakeSpecForItem(it->scratch, &specs[count]))) return err;
    if (names) {
      if (en.unitLen > 255) return errFSNameTooLong;
      names[count].length = en.unitLen;
      std::memcpy(names[count].unicode, it->unitPool.data() + en.unitOff, en.unitLen * 2u);
    }
    ++count;
    ++it->next;
  }
  *actualObjects = count;
  if (count == 0 && FolderIsGone(it)) return fnfErr;
  return it->next >= it->entries.size() ? OSErr(errFSNoMoreItems) : OSErr(noErr);
}
