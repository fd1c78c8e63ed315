// Inner layer of the File Manager: volumes, node IDs, the catalog store and
// FSRef resolution. Used by the File Manager's own sources only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "Files.h"
#include "StatxStat.h"

// ---- volumes -----------------------------------------------------------------

// Startup volume's vRefNum; the others are derived from their folder names.
inline constexpr FSVolumeRefNum kStartupVRefNum = -100;

// One volume as this process sees it. Immutable once published.
struct VolumeEntry {
  FSVolumeRefNum vRefNum;  // machine-wide reference, never 0
  std::string hostPath;    // host path of the volume root
  std::string name;        // volume name (host bytes)
  dev_t dev;               // device of the volume root
  ino_t rootIno;           // inode of the volume root
  bool isStartup;          // the machine root itself
  bool isMountPoint;       // a real mount (device differs from <root>/Volumes)
  bool readOnly;           // mounted read-only
};

// The volume with this vRefNum, or null. Rescans <root>/Volumes on a miss.
std::shared_ptr<const VolumeEntry> FindVolume(FSVolumeRefNum vRefNum);
// The index-th volume (1 = startup), or null past the end. Rescans first.
std::shared_ptr<const VolumeEntry> VolumeAtIndex(ItemCount index);
// The volume holding a host path (absolute, normalised), or null when the path
// is outside the machine root. *relative gets the path below the volume root
// ("" for the root itself, else without a leading '/').
std::shared_ptr<const VolumeEntry> VolumeForHostPath(const std::string& hostPath,
                                                     std::string* relative);
// Forgets every volume (the machine root changed).
void ResetVolumes();
// The vRefNum a volume folder name gets, given the names taken before it.
FSVolumeRefNum VRefNumForVolumeName(std::string_view name, const bool* taken /*[32768]*/);

// ---- node IDs and the catalog store ------------------------------------------

// The node ID of the object (dev, ino) on a volume: 2 for the root, the inode
// where it fits and collides with nothing reserved or assigned, else an ID
// from the volume's catalog store (assigned and recorded on first use).
UInt32 NodeIDFor(const VolumeEntry& vol, dev_t dev, ino_t ino);
// NodeIDFor and AssignedObjectForID in one look at the store: *id gets the
// node ID of (dev, ino), *assignedToIt whether `nodeID` is an ID the store
// assigned to (dev, ino) itself. False, with nothing set but *assignedToIt,
// when (dev, ino) has no ID yet (NodeIDFor assigns it one).
bool StoredIDOf(const VolumeEntry& vol, dev_t dev, ino_t ino, UInt32 nodeID, UInt32* id,
                bool* assignedToIt);
// The (dev, ino) recorded for an assigned ID; false when the ID is the inode.
bool AssignedObjectForID(const VolumeEntry& vol, UInt32 nodeID, dev_t* dev, ino_t* ino);
// Records that the layer has put nodeID at parentID/name (host bytes), for
// every process (written to the store when it is not what the store says).
void RecordLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32 parentID,
                    std::string_view name);
// Notes that a lookup found nodeID at parentID/name: kept in this process's
// memory only, so that looking at a volume never writes to it.
void NoteLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32 parentID, std::string_view name);
// The layer deleted (dev, ino), whose ID was nodeID: what the store holds of
// it (an assigned ID, a place) is released.
void ForgetNodeID(const VolumeEntry& vol, UInt32 nodeID, dev_t dev, ino_t ino);
// Looks up the known location of nodeID (noted or recorded), reading what
// other processes recorded since when this process knows none.
bool RecordedLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32* parentID, std::string* name);
// The location of nodeID as this process last noted, read or recorded it,
// without reading what other processes recorded since (a hint to be checked).
bool KnownLocation(const VolumeEntry& vol, UInt32 nodeID, UInt32* parentID, std::string* name);
// Changes whenever a recorded location changes (any volume, any thread).
UInt64 LocationGeneration();
// Gives (dev, inoA) the ID idB and (dev, inoB) the ID idA (after an exchange,
// so that IDs stay with names).
void SwapAssignedIDs(const VolumeEntry& vol, dev_t dev, ino_t inoA, UInt32 idA, ino_t inoB,
                     UInt32 idB);
// Gives (dev, ino) the ID nodeID (an object replaced in place keeps its ID).
void AssignNodeID(const VolumeEntry& vol, dev_t dev, ino_t ino, UInt32 nodeID);
// Reads what other processes appended to the volume's catalog store (one
// statx of the store file when they appended nothing).
void RefreshCatalogStore(const VolumeEntry& vol);
// Forgets every loaded store (the machine root changed).
void ResetCatalogStores();
// Leaf name of the store file in each volume root (hidden from iteration).
inline constexpr const char* kCatalogStoreName = ".talvane_catalog";
// Leaf name of the store's rewrite in progress beside it (hidden as well).
inline constexpr const char* kCatalogStoreTempName = ".talvane_catalog.new";

// ---- FSRef --------------------------------------------------------------------

// What an FSRef holds, unpacked.
struct RefData {
  FSVolumeRefNum vRefNum = 0;  // volume
  bool isDirectory = false;    // a folder
  UInt32 nodeID = 0;           // the object's ID
  UInt32 parentID = 0;         // its folder's ID when the reference was made
  dev_t dev = 0;               // device
  ino_t ino = 0;               // inode when the reference was made
  UInt8 type = 0;              // file type bits (S_IFMT >> 12)
  UInt64 birthNs = 0;          // birth time in ns, 0 when the file system keeps none
  std::string nameHint;        // name when made (host bytes), may be cut
  bool nameCut = false;        // nameHint is not the whole name
};

void PackRef(const RefData& d, FSRef* ref);
[[nodiscard]] bool UnpackRef(const FSRef* ref, RefData* d);

// A resolved object: its host path and lstat facts.
struct ResolvedItem {
  std::shared_ptr<const VolumeEntry> vol;  // its volume
  std::string path;                        // host path
  struct stat st;                          // lstat of path
  UInt64 birthNs = 0;                      // birth time in ns (0: unknown)
  bool statxKnown = false;                 // st came from statx: `immutable` is known
  bool immutable = false;                  // its immutable flag, when statxKnown
  UInt32 nodeID = 0;                       // its ID
  UInt32 parentID = 0;                     // its folder's ID (1 for a root)
  std::string name;                        // leaf name, host bytes (volume name for a root)
};

// Finds the object an FSRef names: fnfErr when it is gone or replaced,
// errFSBadFSRef for a reference that was never made by this layer, nsvErr when
// its volume is gone.
[[nodiscard]] OSErr ResolveRef(const FSRef* ref, ResolvedItem* out);
// Host path of a folder by ID: dirNFErr when unknown.
[[nodiscard]] OSErr DirPathForID(const VolumeEntry& vol, UInt32 dirID, std::string* path);
// Makes the item at a host path (not following a link in the last element).
[[nodiscard]] OSErr ResolvePath(const std::string& hostPath, ResolvedItem* out);
// Makes the item `name` (host bytes, exact) inside folder `parent`. `fd`: a
// descriptor of that item when the caller holds one (its facts are read from
// it), else -1.
[[nodiscard]] OSErr ResolveChild(const ResolvedItem& parent, std::string_view name,
                                 ResolvedItem* out, int fd = -1);
// ResolveChild for an item looked at in `parentFd`, the parent's open
// descriptor, rather than by its host path.
[[nodiscard]] OSErr ResolveChildAt(const ResolvedItem& parent, int parentFd, std::string_view name,
                                   ResolvedItem* out);
// The child `name` (host bytes) of a folder: the exact name first, then the one
// HFS+ holds equal. Hidden names are never found.
[[nodiscard]] OSErr LookUpChild(const ResolvedItem& parent, const std::string& name,
                                ResolvedItem* out);
// The FSRef of a resolved item (records a folder's location in the store).
void MakeRefForItem(const ResolvedItem& item, FSRef* ref);
// Whether the object looked at as `st` (birth time `birth`, 0 when unknown)
// is the one `d` names, by the tests finding it by its reference makes: its
// ID, its type, and its birth time where both are known.
bool IsReferencedObject(const VolumeEntry& vol, const RefData& d, const struct stat& st,
                        UInt64 birth);

// lstat through statx, with the birth time (0 when unknown). False on failure
// (errno set). StatItemAt with an empty name looks at dirFd itself.
bool StatItem(const std::string& path, struct stat* st, UInt64* birthNs);
bool StatItemAt(int dirFd, const char* name, struct stat* st, UInt64* birthNs, struct statx* raw);

// ---- names --------------------------------------------------------------------

// Host bytes of an HFS name given as units: bdNamErr / errFSNameTooLong on a
// bad or too long name, paramErr for a null pointer with a length.
[[nodiscard]] OSErr HostNameFromUnits(const UniChar* units, UniCharCount count, std::string* out);
// HFS+ equality of two names given as host bytes.
bool HFSNamesEqual(std::string_view a, std::string_view b);
// Finds the entry of folder `dirPath` named `name` exactly, else the one HFS+
// holds equal (never a sidecar); *found gets its host bytes. fnfErr when none.
// `known`: the caller's lstat of the folder, just read (null: read it here).
[[nodiscard]] OSErr FindNameInFolder(const std::string& dirPath, const std::string& name,
                                     std::string* found, const struct stat* known = nullptr);
// FindNameInFolder's answer (*answer: noErr with *found, or fnfErr) when
// folder `dirPath`, whose lstat `known` the caller has just read, has a
// trusted index that is free to be read at once; false, with nothing read
// from the file system, when it has none.
[[nodiscard]] bool FindNameInTrustedIndex(const std::string& dirPath, const std::string& name,
                                          const struct stat& known, std::string* found,
                                          OSErr* answer);
// True for names the layer may hide: sidecar names, and the store's files
// at a root (whether a sidecar name is hidden: IsHiddenEntry).
bool IsHiddenName(std::string_view name, bool atVolumeRoot);
// True when the entry `name` of the folder at the host path `folder` is hidden
// from the catalog: one of our sidecars (the AppleDouble header, with its item
// beside it), or the catalog store at a volume root. Any other "._" name is
// an ordinary item.
bool IsHiddenEntry(const std::string& folder, std::string_view name, bool atVolumeRoot);
// IsHiddenEntry for the entry `name` of the folder open as `dirFd`.
bool IsHiddenEntryAt(int dirFd, std::string_view name, bool atVolumeRoot);

// ---- folded-name index --------------------------------------------------------
// FindNameInFolder answers from a per-folder index of folded names, kept
// process-wide and shared by all threads. An index is trusted only while the
// folder's change stamp (inode, mtime, ctime) is the one it was read or last
// brought up to date at, and for at most a second, so a change made outside
// this layer is seen at the next lookup (at the latest a second later on a
// file system whose timestamps are coarser than its changes). The layer's own
// changes to a folder's names go between BeginFolderChange and
// EndFolderChange, which bring the index up to date instead of dropping it.
// The indexes' lock is held from Begin to End (it is recursive, so a change
// may nest another), which orders this process's changes and lookups; every
// Begin must be matched by exactly one End on the same thread.

// What BeginFolderChange saw; handed back to EndFolderChange.
struct FolderChangeToken {
  dev_t dev = 0;            // the folder's device
  ino_t ino = 0;            // the folder's inode
  UInt64 generation = 0;    // the index that was current, 0 when none was
  bool noSidecars = false;  // that index, still trusted, saw no sidecar in the folder
  bool sidecarChange = false;  // the change is a sidecar's (set by the caller)
  int dirFd = -1;           // the folder's descriptor, open until EndFolderChange; -1: none
  std::string dirPath;      // the folder's host path, when dirFd is -1
};
// Call before changing the names in folder `dirPath` (any thread). `known`:
// the caller's lstat of the folder, just read (null: read it here); a stale
// one only costs the index, which is then read again. `dirFd`: a descriptor
// of the folder that stays open until EndFolderChange (-1: none); the
// folder's stamps are then read through it instead of by its path.
// `readIndex`: a folder with no index gets one read first (given `known`), so
// that the change keeps it up to date, for a caller that looks names up in
// the folder next.
FolderChangeToken BeginFolderChange(const std::string& dirPath, const struct stat* known = nullptr,
                                    int dirFd = -1, bool readIndex = false);
// Call after the change, whether it worked or not: `removed` and `added` are
// the names (host bytes) that left and entered the folder (empty: none).
// Returns the index's version after the change, 0 when the folder has no
// index that the change brought up to date.
UInt64 EndFolderChange(const FolderChangeToken& token, std::string_view removed,
                       std::string_view added);
// True when the folder whose lstat `known` the caller has just read has a
// trusted index still at `version` (from EndFolderChange): nothing of this
// process changed the folder's entries since, and its stamp shows no change
// from outside either.
bool FolderIndexStillAt(const struct stat& known, UInt64 version);
// Drops the index of the folder (dev, ino) (a folder that was deleted).
void ForgetFolderIndex(dev_t dev, ino_t ino);
// How many folders have an index (tests).
size_t FolderIndexCount();

// ---- catalog information ------------------------------------------------------

// Fills the fields of whichInfo for an item. `meta` names what is known of its
// extended attributes (null: find out).
[[nodiscard]] OSErr FillCatalogInfo(const ResolvedItem& item, FSCatalogInfoBitmap whichInfo,
                                    FSCatalogInfo* info);
// UTCDateTime of a timespec and back.
UTCDateTime UTCFromTimespec(const struct timespec& ts);
struct timespec TimespecFromUTC(const UTCDateTime& d);
// Finder info (32 bytes) between host-order records and the stored big-endian form.
void FinderInfoToHost(const UInt8 be[32], bool isDirectory, UInt8 finder[16], UInt8 ext[16]);
void FinderInfoToStored(const UInt8 finder[16], const UInt8 ext[16], bool isDirectory,
                        UInt8 be[32]);
// True when this process has a fork of (dev, ino) open.
bool ForkIsOpen(dev_t dev, ino_t ino);
// Notes where this thread found the item `ref` names (a regular file only):
// the fork calls that follow for the same reference look there first, and
// take what they find there only when it is that very object.
void NoteFoundFile(const FSRef* ref, const ResolvedItem& item);
// Notes what the catalog information of the file just found for `ref`
// (NoteFoundFile) listed of its attributes: `noneOfItsOwn` when the listing,
// begun at `listingBegan` (CLOCK_REALTIME) after the look `st` at the file,
// showed none of its own (FSFoundFileHasNoAttributes).
void NoteFoundFileAttributes(const FSRef* ref, const struct stat& st,
                             const struct timespec& listingBegan, bool noneOfItsOwn);
// The lstat facts of the file `ref` names, read through the data fork this
// thread opened on it for reading and still holds: false when it holds none,
// or when the file opened has no name left (deleted or replaced since: the
// caller then finds the reference's object itself).
bool OpenReadForkFacts(const FSRef* ref, struct stat* st);
class FolderFd;
// Notes that this thread's lookup in the kept folder `dir`, whose lstat
// `folder` it read before, found `child` under `leaf`: a later look at the
// item's sidecar goes to that folder, and is known to be what the folder
// held after `folder` was read. `stampedFrom`: a time before `folder` was
// read, when it was not read just before the lookup (null: it was).
void NoteLookupFolder(const std::shared_ptr<const FolderFd>& dir, const struct stat& folder,
                      std::string_view leaf, const struct stat& child,
                      const struct timespec* stampedFrom = nullptr);
// Notes the birth time (non-zero) of the kept folder `dir`, read through it.
void NoteKeptFolderBirth(const std::shared_ptr<const FolderFd>& dir, UInt64 birth);
// The last look at the kept folder `dir` this thread took at a fork's last
// step, when its birth was noted before (NoteKeptFolderBirth), for a lookup
// in it: *folder gets its identity, type and times (its other fields zero,
// its link count 1), *birth its birth time and *readFrom a time before the
// look. Each look is handed on once; false when there is none for `dir`.
bool TakeFolderStampAhead(const std::shared_ptr<const FolderFd>& dir, struct stat* folder,
                          UInt64* birth, struct timespec* readFrom);
// Looks for the sidecar of the file this thread has just found for `ref`
// (NoteFoundFile) in the folder its lookup found it in (NoteLookupFolder),
// and keeps the answer with that folder's stamp for the forks' later steps
// (when the folder's last change was long enough before it was stamped that
// a change since would move the stamp).
// True with *hasSidecar, the folder (*dir) and the file's name there
// (*leaf); false, with nothing looked at, when the file was not found that
// way.
bool LookForFoundFileSidecar(const FSRef* ref, bool* hasSidecar,
                             std::shared_ptr<const FolderFd>* dir, std::string* leaf);

// ---- created files kept open (see CreatedFiles.h) ------------------------------

// True while a FSKeepCreatedFileOpen scope is alive on this thread.
bool KeepingCreatedFiles();
// Keeps fd, the descriptor of the file just created at `path`, whose facts
// `made` were read through fd after any setting-up (closing the one kept
// before unless a fork holds it). `folder`: the lstat of the folder it was
// made in; `folderVersion`: that folder's index version once the file was
// made and set up (0: none).
void KeepCreatedFile(int fd, const struct stat& made, const std::string& path,
                     const struct stat& folder, UInt64 folderVersion);
// True when (dev, ino) is the kept file and the folder it was made in is
// the one `folderNow` (an lstat of the kept path's folder, just read) shows,
// with no change to its entries since the file was made there: the name it
// was made under still names it.
bool KeptFileStillNamed(dev_t dev, ino_t ino, const struct stat& folderNow);
// The kept file's owner and mode, as read when it was made, may have
// changed: they are read again where needed. For (dev, ino) only.
void ForgetCreatedFileOwnerAndMode(dev_t dev, ino_t ino);
// True when the kept descriptor is that of (dev, ino).
bool KeptCreatedFile(dev_t dev, ino_t ino);
// The kept descriptor when it is that of (dev, ino) and no fork holds it
// yet, lent to the caller's fork; else -1. The fork gives it back with
// ReturnCreatedFile when it closes.
int LendCreatedFile(dev_t dev, ino_t ino);
// Lets go of the kept descriptor when it is that of (dev, ino) (closed
// unless a fork holds it).
void ForgetCreatedFile(dev_t dev, ino_t ino);
// FSSetCatalogInfo for an item the caller has just made (and resolved into
// *item): nothing of the store's is looked for on it. `fd`: its descriptor,
// through which it is changed, or -1 to go by its path.
[[nodiscard]] OSErr SetNewItemCatalogInfo(const FSRef* ref, ResolvedItem* item,
                                          FSCatalogInfoBitmap whichInfo,
                                          const FSCatalogInfo* catalogInfo, int fd);
// The file this thread made and keeps open, when `ref` names it: its facts
// (read through the descriptor), the path it was made at, and its descriptor
// (*fd, still the kept one's). False, with nothing read, for any other file.
// `readFacts` false: nothing is read; out->st then holds only what cannot
// change for a file made as a regular file: its device, inode and type.
bool ResolveKeptFile(const FSRef* ref, ResolvedItem* out, int* fd, bool readFacts = true);
// Takes back `fd` from a closing fork: true when it is the kept descriptor
// (it stays open), false when the caller is to close it (the thread kept
// another file since, or its last scope ended).
bool ReturnCreatedFile(int fd);

// ---- misc ---------------------------------------------------------------------

// Folder part and leaf of a host path.
std::string ParentPath(const std::string& path);
std::string LeafName(const std::string& path);
// errno of the last failure as a Mac error.
OSErr LastErrno();
