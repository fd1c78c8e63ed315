// The metadata store under the File Manager: extended attributes with Mac
// names, Finder info, the resource fork, the creation and backup dates Linux
// cannot set, the lock, and the AppleDouble sidecar files that carry whatever
// the file system refuses.
//
// Storage:
//   - A Mac attribute "x" is the Linux attribute "user.x" on the item itself.
//   - What the file system refuses there (too big, no room, no user
//     attributes on a symbolic link or on this file system) goes into the
//     AppleDouble file "._<name>" beside the item (version 2, magic
//     0x00051607, big-endian; entry 9 = Finder info followed by the "ATTR"
//     attribute header, entry 2 = resource fork). Reads merge both places.
//   - The resource fork always lives in the sidecar (entry 2), so a fork of any
//     size works on every file system. It is listed as the attribute
//     "com.apple.ResourceFork" while it is not empty.
//   - Our own bookkeeping (creation date, backup date, lock) uses attributes
//     named "user.talvane.*" (in the sidecar as "talvane.*" where the item can
//     hold none); they never show in MetaListXattrs and a caller cannot set or
//     remove them through the attribute calls.
//   - The Finder info is listed as "com.apple.FinderInfo" only while it is
//     not all zero.
//
// Every call acts on the item named by a host path and never follows a
// symbolic link in the last component: a link's own metadata is read and
// written. Every write goes through gSysCalls; a sidecar is replaced whole
// (written under a temporary name, synced, renamed over the old one), so a
// failed write (disk full, I/O error) leaves what was stored before intact.
// Nothing is dropped silently: what can be stored nowhere is an error.
//
// A file under the sidecar's name without the AppleDouble magic and version
// is not ours: it is someone's own file, never read as metadata, never
// replaced or removed; metadata that only a sidecar could hold then has no
// place, and writing it is an error.
// A sidecar of ours that is damaged (entries outside the file, a truncated
// attribute table) is never trusted past its bounds and never rewritten: the
// call fails with ioErr (errno EUCLEAN for the errno-style calls) and leaves
// the file as it is. MetaDeleteSidecar removes it when the caller decides to.
// MetaGetResourceForkSize reads only the sidecar's entry table, so it reports
// damage to that table but not to the attribute table behind it.
//
// A locked item (MetaIsLocked) refuses every metadata write but unlocking:
// such calls give fLckdErr (errno EPERM). Callers that set several fields
// together set the lock last and clear it first.
//
// Thread safety: every call may be made from any thread. Read-modify-write of
// a sidecar holds an advisory lock (flock) on the item's parent folder, which
// also serialises writers in other processes (the root helper).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "MacTypes.h"

// Mac names of the attributes the store gives a meaning to.
inline constexpr const char* kMetaFinderInfoName = "com.apple.FinderInfo";
inline constexpr const char* kMetaResourceForkName = "com.apple.ResourceFork";

// Size of the Finder info (file or folder info plus the extended info).
inline constexpr size_t kMetaFinderInfoSize = 32;

// Longest Mac attribute name in bytes, without its terminating NUL.
inline constexpr size_t kMetaMaxXattrNameLength = 127;

// Largest sidecar the store reads or writes (the resource fork and the
// attributes that overflowed together). Beyond it writes give dskFulErr and
// reads treat the sidecar as damaged.
inline constexpr UInt64 kMetaMaxSidecarSize = 256ull * 1024 * 1024;

// ---------------------------------------------------------------------------
// Extended attributes, with the errno convention of the POSIX calls the
// engine makes (-1 and errno on failure). Names are Mac names ("x", not
// "user.x"). A missing attribute is ENODATA (the Mac's ENOATTR).

// Lists the attribute names, each NUL-terminated, into `nameBuf`. With
// `size` 0 returns the bytes the list needs; ERANGE when `size` is too small.
// Lists the item's own attributes, those kept in its sidecar, and
// "com.apple.ResourceFork" while the fork is not empty.
[[nodiscard]] ssize_t MetaListXattrs(const char* path, char* nameBuf, size_t size);
// Hands this thread's next MetaListXattrs of the item the attribute list
// (Linux names, each NUL-terminated) the caller has just read of it:
// `st` is the item's lstat read before the listing began, at `listingBegan`
// (CLOCK_REALTIME). The list is used while the item's identity and change
// time are those of `st` (see Xattrs.cpp for when it is kept at all).
void MetaNoteItemXattrList(const struct stat& st, const struct timespec& listingBegan,
                           const char* list, size_t length);
// Hands this thread's next metadata call the look at an item its caller has
// just made, with nothing between: `st` is the lstat of the item at `path`,
// read just now. A MetaListXattrs of exactly that path takes it in place of
// its own look; any metadata call ends it.
void MetaNoteItemLook(const char* path, const struct stat& st);
// How many attribute lists MetaListXattrs has read from the file system on
// this thread (never decreases).
UInt64 MetaXattrListReads();

// Reads attribute `name` into `value`. With `size` 0 returns its length;
// ERANGE when `size` is too small.
[[nodiscard]] ssize_t MetaGetXattr(const char* path, const char* name, void* value, size_t size);

// Sets attribute `name`. `options` is 0, XATTR_CREATE (EEXIST when present) or
// XATTR_REPLACE (ENODATA when absent). A value the file system refuses goes to
// the sidecar. Setting "com.apple.ResourceFork" writes the whole fork;
// "com.apple.FinderInfo" must be exactly 32 bytes (EINVAL otherwise). Names
// of the store's own bookkeeping are refused with EPERM, empty or over-long
// names with EINVAL / ENAMETOOLONG.
[[nodiscard]] int MetaSetXattr(const char* path, const char* name, const void* value, size_t size,
                               int options);

// Removes attribute `name` wherever it is kept; ENODATA when absent.
[[nodiscard]] int MetaRemoveXattr(const char* path, const char* name);

// ---------------------------------------------------------------------------
// Finder info: the 32 bytes of "com.apple.FinderInfo", big-endian as the Mac
// stores them. All zero when absent; setting all zero removes the attribute.

[[nodiscard]] OSErr MetaGetFinderInfo(const char* path, UInt8 out[kMetaFinderInfoSize]);
[[nodiscard]] OSErr MetaSetFinderInfo(const char* path, const UInt8 in[kMetaFinderInfoSize]);

// ---------------------------------------------------------------------------
// Resource fork, kept in the sidecar. An absent fork reads as empty.

// Logical size of the fork; 0 when there is none.
[[nodiscard]] OSErr MetaGetResourceForkSize(const char* path, UInt64* size);
// The same for an item the caller has just found at `path`: its presence is
// not looked at again (an item gone since has no fork: 0).
[[nodiscard]] OSErr MetaGetFoundItemResourceForkSize(const char* path, UInt64* size);
// The same for the item at `path` whose folder the caller holds open as
// `dirFd` (-1: none): its sidecar is looked for in that folder, without
// walking the path.
[[nodiscard]] OSErr MetaGetFoundItemResourceForkSizeAt(int dirFd, const char* path, UInt64* size);

// Reads up to `len` bytes at `offset` into `buf`; `*actual` gets the count
// read. Gives eofErr when fewer than `len` bytes were there (also when
// `offset` is at or past the end), noErr otherwise.
[[nodiscard]] OSErr MetaReadResourceFork(const char* path, UInt64 offset, void* buf,
                                         ByteCount len, ByteCount* actual);

// Writes `len` bytes at `offset`, growing the fork as needed (a gap reads as
// zeros). Each call rewrites the sidecar whole: callers writing a fork in
// pieces should gather them and write once.
[[nodiscard]] OSErr MetaWriteResourceFork(const char* path, UInt64 offset, const void* buf,
                                          ByteCount len);

// Sets the fork's logical size, cutting it or padding with zeros. Size 0 with
// nothing else in the sidecar removes the sidecar.
[[nodiscard]] OSErr MetaSetResourceForkSize(const char* path, UInt64 size);

// The whole fork in one call; `out` is replaced.
[[nodiscard]] OSErr MetaReadWholeResourceFork(const char* path, std::vector<UInt8>* out);
// The same for an item the caller has just found at `path`: its presence is
// not looked at again (an item gone since has no fork: empty).
[[nodiscard]] OSErr MetaReadFoundItemWholeResourceFork(const char* path, std::vector<UInt8>* out);
[[nodiscard]] OSErr MetaWriteWholeResourceFork(const char* path, const void* data, size_t len);

// ---------------------------------------------------------------------------
// Dates Linux cannot set, as UTCDateTime (seconds since 1904, UTC).

// The stored creation date; without one the birth time (statx), and without
// that the content modification time.
[[nodiscard]] OSErr MetaGetCreateDate(const char* path, UTCDateTime* out);
// The stored creation date alone: *stored false (and `out` all zero) when
// none was stored; the birth time is not looked at.
[[nodiscard]] OSErr MetaGetStoredCreateDate(const char* path, UTCDateTime* out, bool* stored);
// Setting either date of a symbolic link that has no sidecar is accepted and
// not kept (Linux holds no user attributes on a link, and a sidecar is never
// made for dates alone): the link keeps the dates its file system gives it.
[[nodiscard]] OSErr MetaSetCreateDate(const char* path, const UTCDateTime& date);

// The stored backup date; all zero (never backed up) when none was set.
[[nodiscard]] OSErr MetaGetBackupDate(const char* path, UTCDateTime* out);
[[nodiscard]] OSErr MetaSetBackupDate(const char* path, const UTCDateTime& date);

// ---------------------------------------------------------------------------
// Lock. Locking sets the file system's immutable flag where the process may
// (regular files and folders, with CAP_LINUX_IMMUTABLE), else records the lock
// in a bookkeeping attribute the store honours. Either counts as locked.

[[nodiscard]] OSErr MetaIsLocked(const char* path, Boolean* locked);
// The lock the store keeps in its attribute (on the item or in its
// sidecar) alone, for a caller that has read the immutable flag itself.
[[nodiscard]] OSErr MetaGetStoredLock(const char* path, Boolean* locked);
[[nodiscard]] OSErr MetaSetLocked(const char* path, Boolean locked);
// True when the item open on `fd` shows a lock through the descriptor alone
// (the immutable flag, or the bookkeeping attribute on the item itself; a
// lock kept in a sidecar is found by name only).
[[nodiscard]] bool MetaDescriptorShowsLock(int fd);

// While alive, the calling thread's metadata writes to exactly `path` skip
// their own lock check: the caller has just seen the item unlocked (or
// unlocked it, or made it and never locked it) and writes several fields in a
// row. MetaIsLocked reports such a path unlocked and MetaSetLocked(path, 0)
// does nothing, neither touching the item; MetaSetLocked(path, 1) locks it and
// ends the vouch until the innermost scope closes (an outer scope for the same
// path must not outlive the lock). `path` must outlive the scope.
// Scopes nest (the innermost counts); other threads are not affected.
class MetaAssumeUnlocked {
 public:
  explicit MetaAssumeUnlocked(const char* path);
  ~MetaAssumeUnlocked();
  MetaAssumeUnlocked(const MetaAssumeUnlocked&) = delete;
  MetaAssumeUnlocked& operator=(const MetaAssumeUnlocked&) = delete;

 private:
  const char* previous_;  // the hint this one replaced (restored at the end)
};

// While alive, the calling thread's metadata reads of exactly `path` take it
// to have no sidecar and open none: the caller made the item (making it
// removed any stale sidecar of ours), saw MetaSidecarWriteCount unchanged
// since, and reads and writes several fields in a row. A sidecar the store
// writes or moves to the item's sidecar name on this thread ends the vouch
// until the innermost scope closes. `path` is copied. Scopes nest (the
// innermost counts); other threads are not affected.
class MetaAssumeNoSidecar {
 public:
  explicit MetaAssumeNoSidecar(const char* path);
  ~MetaAssumeNoSidecar();
  MetaAssumeNoSidecar(const MetaAssumeNoSidecar&) = delete;
  MetaAssumeNoSidecar& operator=(const MetaAssumeNoSidecar&) = delete;

 private:
  std::string previous_;  // the sidecar path this one replaced (restored at the end)
};

// How many sidecars the calling thread has written, moved or swapped through
// the store so far (never decreases).
UInt64 MetaSidecarWriteCount();

// While alive, the calling thread's metadata reads of exactly `path` look for
// its sidecar once: the first read that looks keeps what it found (the
// sidecar's contents, or that there is none), and the later reads in the
// scope take that instead of opening the sidecar again. For a caller that
// reads several fields of one item in one call and changes nothing
// meanwhile; a sidecar the store writes, moves or removes on this thread ends
// the reuse (the next read looks again). Reads after the scope always look.
// `path` is copied. Scopes don't nest (a new one replaces the look and its
// end ends any); other threads are not affected.
class MetaOneSidecarLook {
 public:
  explicit MetaOneSidecarLook(const char* path);
  ~MetaOneSidecarLook();
  MetaOneSidecarLook(const MetaOneSidecarLook&) = delete;
  MetaOneSidecarLook& operator=(const MetaOneSidecarLook&) = delete;
};

// How many times the calling thread has opened a sidecar's name to read it
// (never decreases).
UInt64 MetaSidecarLooks();

// While alive, the calling thread's reads of the attributes named in
// `absent` (Linux names, "user.x") on the item at exactly `path` find none
// without a look: the caller has just listed the item's attributes in the
// same call and found none of them. A write to the item's own attributes
// through the store on this thread ends the scope's knowledge. `path` is
// copied. Scopes don't nest; other threads are not affected.
class MetaKnownItemAttrs {
 public:
  MetaKnownItemAttrs(const char* path, std::vector<std::string> absent);
  ~MetaKnownItemAttrs();
  MetaKnownItemAttrs(const MetaKnownItemAttrs&) = delete;
  MetaKnownItemAttrs& operator=(const MetaKnownItemAttrs&) = delete;
};

// While alive, the calling thread takes the item at exactly `path` to hold
// nothing of the store's but what it stores while the scope lasts: no other
// attribute on the item, and no sidecar. The caller made the item and has
// stored nothing on it since (MetaItemWriteCount unchanged), and now sets
// several fields in a row. Removing an attribute or the Finder info it has
// not stored then finds nothing without looking, and a zero backup date (what
// an absent one reads as) is not written. A sidecar arriving at the item's
// sidecar name through the store on this thread ends the vouch. `path` is
// copied. Scopes don't nest (a new one replaces the vouch and its end ends
// any); other threads are not affected.
class MetaAssumeBare {
 public:
  explicit MetaAssumeBare(const char* path);
  ~MetaAssumeBare();
  MetaAssumeBare(const MetaAssumeBare&) = delete;
  MetaAssumeBare& operator=(const MetaAssumeBare&) = delete;
};

// While alive, the calling thread's reads, writes and removals of the
// attributes of exactly `path` go to descriptor `fd`, open on that item,
// instead of the name: the caller holds the item open and means that object,
// whatever the name names now. Sidecars are still found by the name. `path`
// is copied; `fd` stays the caller's. Scopes don't nest.
class MetaThroughDescriptor {
 public:
  MetaThroughDescriptor(const char* path, int fd);
  ~MetaThroughDescriptor();
  MetaThroughDescriptor(const MetaThroughDescriptor&) = delete;
  MetaThroughDescriptor& operator=(const MetaThroughDescriptor&) = delete;
};

// How many writes the calling thread has made through the store so far:
// attributes set or removed, Finder info, dates, locks and sidecars (never
// decreases).
UInt64 MetaItemWriteCount();

// ---------------------------------------------------------------------------
// Folder changes. The store adds, replaces and removes sidecars in an item's
// folder; a layer that keeps something per folder (the File Manager's name
// indexes) installs hooks that run around each such change: `begin` with the
// folder's path before it, `end` with what `begin` returned after it, on the
// same thread. Install once, before other threads use the store; either hook
// may be null.
struct MetaFolderChangeHooks {
  void* (*begin)(const char* dirPath);  // before a change; returns a token for `end`
  void (*end)(void* token);             // after it, whether it worked or not
};
void MetaSetFolderChangeHooks(const MetaFolderChangeHooks& hooks);

// ---------------------------------------------------------------------------
// Sidecars travelling with their item. The File Manager calls these after it
// has renamed, moved, exchanged or deleted the item itself. Only a regular
// file with the AppleDouble magic counts as a sidecar here: any other file
// under a "._" name (a link, a folder, someone's own file) is never moved or
// removed by these calls.

// Host path of the item's sidecar ("<dir>/._<name>"); empty when the item can
// have none (a root folder, "." or "..", a name too long for the prefix).
[[nodiscard]] std::string MetaSidecarPath(const char* path);

// True when the leaf name could be a sidecar's ("._" followed by at least
// one byte). Only one of ours (MetaIsOwnSidecarAt) is hidden from the catalog.
[[nodiscard]] bool IsSidecarName(const char* name);

// True when `leaf` in the folder open as `dirFd` (or the folder at the host
// path `dir`) is one of our sidecars: a "._<x>" regular file, not a link,
// that starts with the AppleDouble magic and version, with an item "<x>"
// beside it. Any other "._" file is an ordinary file of its owner.
[[nodiscard]] bool MetaIsOwnSidecarAt(int dirFd, const char* leaf);
[[nodiscard]] bool MetaIsOwnSidecar(const std::string& dir, const char* leaf);

// Moves the sidecar of `oldPath` to be that of `newPath` (same volume). With
// no sidecar at the old place, a stale sidecar at the new place (left by an
// item no longer there) is removed so it cannot attach to the moved item.
// When the new name leaves no room for a sidecar (254 and 255 bytes), or
// someone's own file has the new sidecar's name (it is never replaced), what
// the sidecar held goes onto the item itself where its file system takes it;
// the rest is dropped and noted (MetaTakeDroppedMetadata), the move succeeds.
[[nodiscard]] OSErr MetaRenameSidecar(const char* oldPath, const char* newPath);

// What this thread's moves had to drop since the last call, one
// "<item name>: <attribute>" each (our own dates are never listed: an item
// that cannot keep them keeps its file system's); empties the list.
[[nodiscard]] std::vector<std::string> MetaTakeDroppedMetadata();

// Removes the item's sidecar; noErr when it has none. A damaged sidecar (with
// the magic) is removed too: the caller decides when to drop one.
[[nodiscard]] OSErr MetaDeleteSidecar(const char* path);

// Swaps the sidecars of `a` and `b` (either may have none).
[[nodiscard]] OSErr MetaExchangeSidecars(const char* a, const char* b);
