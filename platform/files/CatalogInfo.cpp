// FSGetCatalogInfo: an item's catalog fields from lstat/statx and the metadata store.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <dirent.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CatalogFacts.h"
#include "FilesInternal.h"
#include "FolderFds.h"
#include "Metadata.h"
#include "ShortcutChecks.h"
#include "TextUtils.h"

namespace {

// 66 years with 17 leap days: (66 * 365 + 17) * 86400.
constexpr SInt64 kMacEpochOffset = 2082844800;  // seconds from 1904 to 1970

UInt16 Swap16(UInt16 v) { return UInt16((v >> 8) | (v << 8)); }
UInt32 Swap32(UInt32 v) { return __builtin_bswap32(v); }

// Field widths of the 16-byte Finder records, for byte-order conversion.
constexpr int kFileInfoWidths[] = {4, 4, 2, 2, 2, 2};
constexpr int kFolderInfoWidths[] = {2, 2, 2, 2, 2, 2, 2, 2};
// The widths of a row must add up to 16, here 6 * 2 + 4, because SwapFields takes its extent from
// them and checks no buffer size.
constexpr int kExtFileInfoWidths[] = {2, 2, 2, 2, 2, 2, 4};
constexpr int kExtFolderInfoWidths[] = {2, 2, 4, 2, 2, 4};

// Reverses the bytes of each field separately; a width other than 4 is handled as 2. memcpy keeps
// unaligned buffers legal, and since a field is read whole before it is written, in and out may be
// the same buffer.
template <size_t N>
void SwapFields(const UInt8* in, UInt8* out, const int (&widths)[N]) {
  size_t off = 0;
  for (int w : widths) {
    if (w == 4) {
      UInt32 v;
      std::memcpy(&v, in + off, 4);
      v = Swap32(v);
      std::memcpy(out + off, &v, 4);
    } else {
      UInt16 v;
      std::memcpy(&v, in + off, 2);
      v = Swap16(v);
      std::memcpy(out + off, &v, 2);
    }
    off += size_t(w);
  }
}

// The kind of item must be right, because the layouts differ. A file type of 0x54455854 swapped
// with the folder's 2-byte fields would come out as 0x58545445.
void ConvertFinderInfo(const UInt8* in16, const UInt8* inExt16, bool isDirectory, UInt8* out16,
                       UInt8* outExt16) {
  if (isDirectory) {
    SwapFields(in16, out16, kFolderInfoWidths);
    SwapFields(inExt16, outExt16, kExtFolderInfoWidths);
  } else {
    SwapFields(in16, out16, kFileInfoWidths);
    SwapFields(inExt16, outExt16, kExtFileInfoWidths);
  }
}

// A link's record is made up here in host order and needs no swapping. Both records are cleared
// first, so the fields besides type and creator are zero.
void FillFinderInfoForLink(FSCatalogInfo* info) {
  std::memset(info->finderInfo, 0, sizeof info->finderInfo);
  std::memset(info->extFinderInfo, 0, sizeof info->extFinderInfo);
  FileInfo fi{};
  fi.fileType = kSymLinkFileType;
  fi.fileCreator = kSymLinkCreator;
  std::memcpy(info->finderInfo, &fi, sizeof fi);
}

// The folder's entries the catalog shows; its sidecars are told apart in
// the folder's own descriptor, opened once.
UInt32 CountVisibleItems(const std::string& path, bool atVolumeRoot) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened counts as empty; the caller gets no error.
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  if (!d) {
    // fdopendir takes over the descriptor on success, and closedir then closes it. It has to be
    // closed by hand just on this failure.
    close(fd);
    return 0;
  }
  UInt32 n = 0;
  while (dirent* e = readdir(d)) {
    const char* s = e->d_name;
    // Skips "." and ".." exactly; other names that begin with a dot are left to IsHiddenEntryAt.
    if (s[0] == '.' && (s[1] == 0 || (s[1] == '.' && s[2] == 0))) continue;
    if (!IsHiddenEntryAt(fd, s, atVolumeRoot)) ++n;
  }
  closedir(d);
  return n;
}

// The store's own attributes the item's listing did not show (Linux names).
std::vector<std::string> AbsentStoreAttrs(const ItemXattrFacts& facts) {
  // Meaningful just when facts.listed is set, because without a listing a false flag means
  // unknown, not absent.
  std::vector<std::string> absent;
  if (!facts.hasFinderInfo) absent.emplace_back("user.com.apple.FinderInfo");
  if (!facts.hasCreateDate) absent.emplace_back("user.talvane.createDate");
  if (!facts.hasBackupDate) absent.emplace_back("user.talvane.backupDate");
  if (!facts.hasLockAttr) absent.emplace_back("user.talvane.locked");
  return absent;
}

// RoundUp(5000, 4096) is (5000 + 4095) / 4096 * 4096 = 8192. Zero stays zero, and a block of 0
// leaves the value as it is.
UInt64 RoundUp(UInt64 v, UInt64 block) { return block ? (v + block - 1) / block * block : v; }

// Catalog fields that come from the file's lstat alone.
constexpr FSCatalogInfoBitmap kOpenForkInfo = kFSCatInfoContentMod | kFSCatInfoAttrMod |
                                              kFSCatInfoAccessDate | kFSCatInfoDataSizes |
                                              kFSCatInfoPermissions;

}  // namespace

UTCDateTime UTCFromTimespec(const struct timespec& ts) {
  UTCDateTime d{};
  SInt64 secs = SInt64(ts.tv_sec) + kMacEpochOffset;
  // Times before 1904 cannot be expressed and become the zero date.
  if (secs < 0) return d;
  // The 48-bit count is split into its upper 16 and lower 32 bits. The start of 1970 still fits
  // the lower part: high 0, low 2082844800.
  d.highSeconds = UInt16((UInt64(secs) >> 32) & 0xFFFF);
  d.lowSeconds = UInt32(UInt64(secs) & 0xFFFFFFFFu);
  // Nanoseconds become 65536ths of a second, cut down: 500000000 gives 32768.
  d.fraction = UInt16((UInt64(ts.tv_nsec) * 65536u) / 1000000000u);
  return d;
}

// Reverses UTCFromTimespec, but the fraction is coarser than a nanosecond: 1000000 ns is stored as
// 65 and comes back as 991821. A zero date turns into the start of 1904, not into a mark for "no
// date".
struct timespec TimespecFromUTC(const UTCDateTime& d) {
  struct timespec ts;
  const SInt64 secs = (SInt64(d.highSeconds) << 32) | SInt64(d.lowSeconds);
  ts.tv_sec = time_t(secs - kMacEpochOffset);
  ts.tv_nsec = long((UInt64(d.fraction) * 1000000000u) >> 16);
  return ts;
}

// The stored form is 32 bytes, the basic record first and the extended one after it. The bytes are
// swapped without a test, so the host is taken to be little-endian.
void FinderInfoToHost(const UInt8 be[32], bool isDirectory, UInt8 finder[16], UInt8 ext[16]) {
  ConvertFinderInfo(be, be + 16, isDirectory, finder, ext);
}

void FinderInfoToStored(const UInt8 finder[16], const UInt8 ext[16], bool isDirectory,
                        UInt8 be[32]) {
  ConvertFinderInfo(finder, ext, isDirectory, be, be + 16);  // swapping is its own inverse
}

namespace {

// listxattrat(2) (Linux 6.13): lists relative to an open folder, sparing the
// walk of the whole path that llistxattr makes for every item.
constexpr long kSysListxattrat = 465;
// Remembers for the whole process that the kernel lacks the call. Relaxed order is enough, because
// the flag guards no other data; a thread that misses it makes one more failing call.
std::atomic<bool> gNoListxattrat{false};

// Answers as llistxattr does, with a length or -1 and errno. A negative dirFd goes by the path;
// links are not followed either way.
ssize_t ListXattrs(int dirFd, const char* leaf, const std::string& path, char* buf, size_t size) {
  if (dirFd >= 0 && !gNoListxattrat.load(std::memory_order_relaxed)) {
    const long n = syscall(kSysListxattrat, dirFd, leaf, AT_SYMLINK_NOFOLLOW, buf, size);
    // An ordinary error such as ERANGE goes back to the caller with errno intact; just a missing
    // system call leads to the path version.
    if (n >= 0 || errno != ENOSYS) return ssize_t(n);
    gNoListxattrat.store(true, std::memory_order_relaxed);
  }
  return llistxattr(path.c_str(), buf, size);
}

}  // namespace

void GatherXattrFacts(const std::string& path, bool sidecarKnown, bool hasSidecar,
                      ItemXattrFacts* facts, const struct stat* st) {
  // -1 and the null leaf select listing by path.
  GatherXattrFactsAt(-1, nullptr, path, sidecarKnown, hasSidecar, facts, st);
}

void GatherXattrFactsAt(int dirFd, const char* leaf, const std::string& path, bool sidecarKnown,
                        bool hasSidecar, ItemXattrFacts* facts, const struct stat* st) {
  char buf[1024];
  char* list = buf;
  std::string big;
  struct timespec began {};
  // Taken before the listing starts, so a change that the list misses cannot be older than this
  // time.
  if (st) (void)clock_gettime(CLOCK_REALTIME, &began);
  ssize_t n = ListXattrs(dirFd, leaf, path, buf, sizeof buf);
  // The list exceeds the 1024 bytes on the stack, so its size is asked for with a null buffer and
  // it is read again. If it grows in between, the second read fails too and the item counts as not
  // listed.
  if (n < 0 && errno == ERANGE) {
    n = ListXattrs(dirFd, leaf, path, nullptr, 0);
    if (n > 0) {
      big.resize(size_t(n));
      n = ListXattrs(dirFd, leaf, path, big.data(), big.size());
      list = big.data();
    }
  }
  *facts = ItemXattrFacts{};
  // A file system without extended attributes answers ENOTSUP. That is a definite "none", so the
  // flags count as known; after other errors they do not.
  facts->listed = n >= 0 || errno == ENOTSUP;
  // The engine lists the same item's attributes again through the store.
  if (st && n >= 0) MetaNoteItemXattrList(*st, began, list, size_t(n));
  // The buffer holds names that end in a zero byte, one after another, so a step is the name's
  // length plus one. The test on n keeps a failed listing out of the loop.
  for (ssize_t i = 0; n > 0 && i < n;) {
    const char* name = list + i;
    const size_t len = std::strlen(name);
    if (std::strncmp(name, "user.", 5) == 0) {
      facts->hasUserXattr = true;
      // "user.com.apple.FinderInfo" sets both flags, since it lies outside the "user.talvane."
      // prefix; "user.talvane.locked" sets hasUserXattr alone.
      if (std::strncmp(name, "user.talvane.", 13) != 0) facts->hasListedXattr = true;
    }
    if (std::strcmp(name, "user.com.apple.FinderInfo") == 0) facts->hasFinderInfo = true;
    else if (std::strcmp(name, "user.talvane.createDate") == 0) facts->hasCreateDate = true;
    else if (std::strcmp(name, "user.talvane.backupDate") == 0) facts->hasBackupDate = true;
    else if (std::strcmp(name, "user.talvane.locked") == 0) facts->hasLockAttr = true;
    i += ssize_t(len) + 1;
  }
  if (sidecarKnown) {
    facts->hasSidecar = hasSidecar;
  } else {
    const std::string sidecar = MetaSidecarPath(path.c_str());
    // Hides the parameter of the same name; the caller's lstat is not touched.
    struct stat st;
    facts->hasSidecar = !sidecar.empty() && lstat(sidecar.c_str(), &st) == 0;
  }
}

// Fills the requested fields from facts gathered beforehand and leaves other fields alone, apart
// from the reserved ones. info must not be null. Reading Finder information is the one step that
// can fail, and the fields filled before it then keep their new values.
OSErr FillCatalogInfoWithFacts(const ResolvedItem& item, const ItemStatxFacts& sx,
                               const ItemXattrFacts& facts, FSCatalogInfoBitmap whichInfo,
                               FSCatalogInfo* info) {
  const struct stat& st = item.st;
  const bool isDir = S_ISDIR(st.st_mode), isLink = S_ISLNK(st.st_mode);
  const char* path = item.path.c_str();
  // The fields the sidecar holds are read from one look at it, and the
  // store's attributes the listing did not show are not looked for on the
  // item.
  std::optional<MetaOneSidecarLook> oneLook;
  std::optional<MetaKnownItemAttrs> known;
  if (facts.hasSidecar) {
    oneLook.emplace(path);
    // Made just after a successful listing: without one, unset flags would wrongly pass for absent
    // attributes. Both helpers live until the function returns, so they cover the metadata reads
    // below.
    if (facts.listed) known.emplace(path, AbsentStoreAttrs(facts));
  }
  if (whichInfo & kFSCatInfoTextEncoding) info->textEncodingHint = 0;
  if (whichInfo & kFSCatInfoNodeFlags) {
    UInt16 flags = isDir ? kFSNodeIsDirectoryMask : 0;
    bool locked = sx.immutable || facts.hasLockAttr;
    // The store is asked last, and just when neither cheaper sign already shows a lock.
    if (!locked && facts.hasSidecar) {  // the immutable flag is in sx
      Boolean l = 0;
      locked = MetaGetStoredLock(path, &l) == noErr && l;
    }
    if (locked) flags |= kFSNodeLockedMask;
    // Open forks are found by device and inode, so the name used to open the file plays no part.
    // Folders are left out.
    if (!isDir && ForkIsOpen(st.st_dev, st.st_ino)) flags |= kFSNodeForkOpenMask | kFSNodeDataOpenMask;
    info->nodeFlags = flags;
  }
  if (whichInfo & kFSCatInfoVolume) info->volume = item.vol->vRefNum;
  if (whichInfo & kFSCatInfoParentDirID) info->parentDirID = item.parentID;
  if (whichInfo & kFSCatInfoNodeID) info->nodeID = item.nodeID;
  if (whichInfo & (kFSCatInfoSharingFlags | kFSCatInfoUserPrivs)) {
    info->sharingFlags = 0;
    info->userPrivileges = 0;
  }
  // Cleared whatever was asked for.
  info->reserved1 = info->reserved2 = 0;
  if (whichInfo & kFSCatInfoCreateDate) {
    // Without a stored date, the birth time the look that found the item read.
    bool stored = false;
    if (facts.hasCreateDate || facts.hasSidecar) {
      // A sidecar may exist without holding a date, so a successful call is not enough. The order
      // is stored date, then birth time, then modification time.
      if (MetaGetStoredCreateDate(path, &info->createDate, &stored) != noErr || !stored)
        info->createDate = UTCFromTimespec(sx.haveBirth ? sx.birth : st.st_mtim);
    } else {
      info->createDate = UTCFromTimespec(sx.haveBirth ? sx.birth : st.st_mtim);
    }
  }
  if (whichInfo & kFSCatInfoContentMod) info->contentModDate = UTCFromTimespec(st.st_mtim);
  if (whichInfo & kFSCatInfoAttrMod) info->attributeModDate = UTCFromTimespec(st.st_ctim);
  if (whichInfo & kFSCatInfoAccessDate) info->accessDate = UTCFromTimespec(st.st_atim);
  if (whichInfo & kFSCatInfoBackupDate) {
    // Cleared first, so an item with no backup date shows the zero date.
    info->backupDate = UTCDateTime{};
    if (facts.hasBackupDate || facts.hasSidecar) (void)MetaGetBackupDate(path, &info->backupDate);
  }
  if (whichInfo & kFSCatInfoPermissions) {
    FSPermissionInfo p{};
    p.userID = st.st_uid;
    p.groupID = st.st_gid;
    p.mode = UInt16(st.st_mode);
    std::memcpy(info->permissions, &p, sizeof p);
  }
  if (whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
    // The conversion writes both records at once. When just one was asked for, it goes into this
    // local and the wanted half is copied out, so the caller's other half stays unchanged.
    FSCatalogInfo local;
    FSCatalogInfo* target = info;
    if ((whichInfo & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) !=
        (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo))
      target = &local;
    if (isLink) {
      FillFinderInfoForLink(target);
    } else {
      UInt8 be[32] = {};
      if (facts.hasSidecar) {
        // ioErr is passed over and the fill goes on; other errors end the call.
        if (OSErr err = MetaGetFinderInfo(path, be); err != noErr && err != ioErr) return err;
      } else if (facts.hasFinderInfo) {
        // An attribute of another length is not used: a longer one makes the call fail and a
        // shorter one returns less than 32, and both give a zero record.
        if (lgetxattr(path, "user.com.apple.FinderInfo", be, sizeof be) != 32)
          std::memset(be, 0, sizeof be);
      }
      FinderInfoToHost(be, isDir, target->finderInfo, target->extFinderInfo);
    }
    if (target == &local) {
      if (whichInfo & kFSCatInfoFinderInfo)
        std::memcpy(info->finderInfo, local.finderInfo, 16);
      else
        std::memcpy(info->extFinderInfo, local.extFinderInfo, 16);
    }
  }
  if (whichInfo & kFSCatInfoDataSizes) {
    info->dataLogicalSize = isDir ? 0 : UInt64(st.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size, so a sparse file
    // can have a physical size below its logical one.
    info->dataPhysicalSize = isDir ? 0 : UInt64(st.st_blocks) * 512u;
  }
  if (whichInfo & kFSCatInfoRsrcSizes) {
    UInt64 size = 0;
    // Without a sidecar the size stays 0 and the store is not asked.
    if (facts.hasSidecar && !isDir && !isLink)
      (void)MetaGetFoundItemResourceForkSize(path, &size);
    info->rsrcLogicalSize = size;
    info->rsrcPhysicalSize = RoundUp(size, UInt64(st.st_blksize));
  }
  if (whichInfo & kFSCatInfoValence)
    info->valence = isDir ? CountVisibleItems(item.path, item.nodeID == fsRtDirID) : 0;
  return noErr;
}

ItemStatxFacts StatxFactsForPath(const std::string& path, bool wantBirth) {
  ItemStatxFacts sx;
  struct statx x;
  // Attribute flags are returned even with a request mask of 0, so the birth time is requested
  // just when needed. A failed call leaves the result at its defaults: not immutable, no birth
  // time.
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, wantBirth ? STATX_BTIME : 0, &x) == 0) {
    // The flag counts only where the file system says it supports it.
    sx.immutable = (x.stx_attributes_mask & STATX_ATTR_IMMUTABLE) &&
                   (x.stx_attributes & STATX_ATTR_IMMUTABLE);
    // A file system may leave out the birth time although it was asked for, so the answer's mask
    // decides.
    if (x.stx_mask & STATX_BTIME) {
      sx.haveBirth = true;
      sx.birth.tv_sec = x.stx_btime.tv_sec;
      sx.birth.tv_nsec = x.stx_btime.tv_nsec;
    }
  }
  return sx;
}

namespace {

// Catalog fields that need the item's attribute list or its sidecar.
constexpr FSCatalogInfoBitmap kXattrFactsInfo = kFSCatInfoNodeFlags | kFSCatInfoCreateDate |
                                                kFSCatInfoBackupDate | kFSCatInfoFinderInfo |
                                                kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes;

// What statx adds to the item's lstat, for the fields asked.
ItemStatxFacts StatxFactsOf(const ResolvedItem& item, FSCatalogInfoBitmap whichInfo) {
  ItemStatxFacts sx;
  if (item.statxKnown) {  // the look that found the item read them
    sx.immutable = item.immutable;
    // Zero stands for no birth time. Otherwise the count is split: 1700000000500000000 gives
    // 1700000000 seconds and 500000000 nanoseconds.
    sx.haveBirth = item.birthNs != 0;
    sx.birth.tv_sec = time_t(item.birthNs / 1000000000u);
    sx.birth.tv_nsec = long(item.birthNs % 1000000000u);
  } else if (whichInfo & (kFSCatInfoNodeFlags | kFSCatInfoCreateDate)) {
    sx = StatxFactsForPath(item.path, whichInfo & kFSCatInfoCreateDate);
  }
  return sx;
}

// FillCatalogInfo for the file just found for `ref`: when it was looked up
// in a kept folder, its attributes are listed and its sidecar looked for in
// that folder's descriptor (no walk of its path), and the sidecar's answer
// is kept for the forks' later steps.
OSErr FillFoundItemCatalogInfo(const FSRef* ref, const ResolvedItem& item,
                               FSCatalogInfoBitmap whichInfo, FSCatalogInfo* info) {
  FolderFdRef dir;
  std::string leaf;
  bool hasSidecar = false;
  // The folder is searched just when a requested field depends on attributes or the sidecar. If
  // the file was not found through a kept folder, the version that works by path takes over.
  if (!(whichInfo & kXattrFactsInfo) || !LookForFoundFileSidecar(ref, &hasSidecar, &dir, &leaf))
    return FillCatalogInfo(item, whichInfo, info);
  ItemXattrFacts facts;
  struct timespec began {};
  (void)clock_gettime(CLOCK_REALTIME, &began);
  GatherXattrFactsAt(dir->fd(), leaf.c_str(), item.path, true, hasSidecar, &facts, &item.st);
  // The last argument is true just when the list was really read and held no user attribute; a
  // failed listing must not pass for an empty one.
  NoteFoundFileAttributes(ref, item.st, began, facts.listed && !facts.hasUserXattr);
  return FillCatalogInfoWithFacts(item, StatxFactsOf(item, whichInfo), facts, whichInfo, info);
}

}  // namespace

OSErr FillCatalogInfo(const ResolvedItem& item, FSCatalogInfoBitmap whichInfo,
                      FSCatalogInfo* info) {
  // Left at its defaults when no requested field depends on it; the fields outside kXattrFactsInfo
  // do not read it.
  ItemXattrFacts facts;
  if (whichInfo & kXattrFactsInfo) GatherXattrFacts(item.path, false, false, &facts, &item.st);
  return FillCatalogInfoWithFacts(item, StatxFactsOf(item, whichInfo), facts, whichInfo, info);
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSSpec* fsSpec, FSRef* parentRef) {
  // A null result is accepted just when no field is asked for; the name, spec and parent can still
  // be requested that way.
  if (catalogInfo == nullptr && whichInfo != kFSCatInfoNone) return paramErr;
  // Facts of the file alone, asked while this thread reads it: read through
  // the open fork, which is the file the reference names.
  if (whichInfo != kFSCatInfoNone && !(whichInfo & ~kOpenForkInfo) && !outName && !fsSpec &&
      !parentRef) {
    // Just st gets filled here, with no path, volume or ids. A field added to kOpenForkInfo must
    // therefore need nothing but lstat data, or it would be read from an empty item.
    ResolvedItem open;
    if (OpenReadForkFacts(ref, &open.st)) {
      // Checking mode resolves the reference after all and compares inode and device, giving up
      // the path walk this branch saves. A failed resolve is not reported.
      if (ShortcutChecksOn()) {
        ResolvedItem now;
        if (ResolveRef(ref, &now) == noErr &&
            (now.st.st_ino != open.st.st_ino || now.st.st_dev != open.st.st_dev))
          ShortcutBroken("open fork facts", "the fork's file is not the one the reference names",
                         now.path.c_str());
      }
      return FillCatalogInfoWithFacts(open, ItemStatxFacts{}, ItemXattrFacts{}, whichInfo,
                                      catalogInfo);
    }
  }
  ResolvedItem item;
  // From here on the outputs are filled in order, and an error returns at once, leaving those
  // already written in place.
  if (OSErr err = ResolveRef(ref, &item)) return err;
  NoteFoundFile(ref, item);
  if (catalogInfo)
    if (OSErr err = FillFoundItemCatalogInfo(ref, item, whichInfo, catalogInfo)) return err;
  if (outName)
    if (OSErr err = HostNameToHFSUniStr255(item.name.data(), item.name.size(), outName)) return err;
  if (fsSpec)
    if (OSErr err = MakeSpecForItem(item, fsSpec)) return err;
  if (parentRef) {
    // The root folder has no parent, so its parent reference is all zeros and the call still
    // succeeds.
    if (item.nodeID == fsRtDirID) {
      std::memset(parentRef, 0, sizeof *parentRef);
    } else {
      ResolvedItem parent;
      if (OSErr err = ResolvePath(ParentPath(item.path), &parent)) return err;
      MakeRefForItem(parent, parentRef);
    }
  }
  return noErr;
}
